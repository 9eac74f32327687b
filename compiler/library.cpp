#include "compiler/library.h"

#include <algorithm>
#include <cstring>

#include "compiler/entry.h"
#include "compiler/lexer.h"
#include "compiler/sandbox.h"
#include "compiler/str2obj.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"

namespace {

// Longest message built for an error of a source text (the printed text is
// cut by the error printer anyway).
constexpr int32_t kMessageCapacity = 256;

// Where a text being scanned comes from: a library file (its name), or
// other text such as a typed line (no name).
struct TextOrigin {
  const char* name = nullptr;
  int32_t length = 0;
};

// A name found by the header scan, pointing into the text.
struct HeaderName {
  const char* name = nullptr;
  int32_t nameLength = 0;
  const char* className = nullptr;
  int32_t classLength = 0;
};

void putText(char* buffer, int32_t capacity, int32_t* n, const char* text, int32_t length) {
  for (int32_t i = 0; i < length && *n < capacity; ++i) buffer[(*n)++] = text[i];
}

void putDecimal(char* buffer, int32_t capacity, int32_t* n, int32_t value) {
  char digits[12];
  int32_t d = 0;
  uint32_t v = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (value < 0 && *n < capacity) buffer[(*n)++] = '-';
  while (d > 0 && *n < capacity) buffer[(*n)++] = digits[--d];
}

// Raises code as raiseError builds its message (integer and text fill the
// placeholders), located in a source text: " (name;line)" for a library
// file, " (;line)" for other text when the line is above 1. The error line
// becomes line and the error function -1 (no function holds the error).
int32_t raiseInText(EngineContext* ctx, const TextOrigin* origin, int32_t line, int32_t code, int32_t integer,
                    const char* text) {
  if (ctx == nullptr || code == stOk) return code;
  // The message alone: the running frame's line must not place it.
  FrameRecord* frame = currentFrame(ctx);
  int32_t frameLine = 0;
  if (frame) {
    frameLine = frame->line;
    frame->line = 0;
  }
  raiseError(ctx, code, -1, 0, integer, text);
  if (frame) frame->line = frameLine;

  char message[kMessageCapacity];
  int32_t n = 0;
  const char* stored = errorBlockText(ctx, ctx->pendingError);
  putText(message, kMessageCapacity - 48, &n, stored, int32_t(std::strlen(stored)));
  const bool file = origin != nullptr && origin->name != nullptr && origin->length > 0;
  if (file ? line >= 1 : line > 1) {
    putText(message, kMessageCapacity, &n, " (", 2);
    if (file) putText(message, kMessageCapacity, &n, origin->name, std::min(origin->length, kMaxNameLength));
    putText(message, kMessageCapacity, &n, ";", 1);
    putDecimal(message, kMessageCapacity, &n, line);
    putText(message, kMessageCapacity, &n, ")", 1);
  }
  (void)storeError(ctx, code, message, n, false);  // the code stands even when its message cannot be stored
  ctx->errorFunction = -1;
  ctx->errorLine = line;
  return code;
}

// An error of the header scan: stored (with its location) unless only the
// code is to be answered; without a context only answered.
int32_t scanFailure(EngineContext* ctx, const TextOrigin* origin, int32_t line, int32_t code, bool store) {
  if (ctx == nullptr) return code;
  if (store) return raiseInText(ctx, origin, line, code, 0, nullptr);
  ctx->errorFunction = -1;
  ctx->errorLine = line;
  return code;
}

// ---------------------------------------------------------------------------
// Statements

inline void passLineEnd(const char* t, int32_t len, int32_t* p, int32_t* line) {
  if (t[*p] == '\r' && *p + 1 < len && t[*p + 1] == '\n') ++*p;
  ++*p;
  if (line) ++*line;
}

// The end of a block comment whose "/*" stands at p, found as the lexer
// finds it ("/*/" is already a whole comment); the lines inside are counted.
int32_t blockCommentEnd(const char* t, int32_t len, int32_t p, int32_t* line) {
  int32_t end = len;
  for (int32_t k = p + 3; k <= len; ++k) {
    if (t[k - 2] == '*' && t[k - 1] == '/') {
      end = k;
      break;
    }
  }
  if (line)
    for (int32_t q = p + 2; q < end; ++q)
      if (t[q] == '\n' || (t[q] == '\r' && !(q + 1 < len && t[q + 1] == '\n'))) ++*line;
  return end;
}

// From p, inside a statement, the position where the statement ends: a line
// end outside '[' (inside '[' line ends separate rows), a ';' and, with
// commaEnds, a ',' outside brackets, or the end of the text; the ending
// character is not consumed. Strings, comments and continuations are passed
// as the compiler reads them, and the lines they hold are counted.
int32_t statementEnd(const char* t, int32_t len, int32_t p, int32_t* line, bool commaEnds) {
  constexpr int32_t kDepthKept = 64;
  char open[kDepthKept];
  int32_t depth = 0;
  char previous = 0;     // the last character outside blanks, strings and comments
  char previousRaw = 0;  // the character just before
  auto innermost = [&]() -> char { return depth > 0 ? open[std::min(depth, kDepthKept) - 1] : 0; };
  while (p < len) {
    const char c = t[p];
    if (isLineEndChar(c)) {
      if (innermost() != '[') return p;
      passLineEnd(t, len, &p, line);
      previousRaw = ' ';
      continue;
    }
    if (c == '%' || (c == '/' && p + 1 < len && t[p + 1] == '/')) {
      while (p < len && !isLineEndChar(t[p])) ++p;
      continue;
    }
    if (c == '/' && p + 1 < len && t[p + 1] == '*') {
      p = blockCommentEnd(t, len, p, line);
      previousRaw = ' ';
      continue;
    }
    if (c == '.' && len - p >= 3 && t[p + 1] == '.' && t[p + 2] == '.') {
      // A continuation: the rest of the line is ignored, the statement goes on.
      while (p < len && !isLineEndChar(t[p])) ++p;
      while (p < len && (isLineEndChar(t[p]) || isBlankChar(t[p]))) {
        if (isLineEndChar(t[p])) passLineEnd(t, len, &p, line);
        else ++p;
      }
      previousRaw = ' ';
      continue;
    }
    if (c == '\'') {
      // Inside a matrix or cell row a blank separates elements, so only the
      // character right before counts there.
      const char inner = innermost();
      const char before = (inner == '[' || inner == '{') ? previousRaw : previous;
      if (quoteIsTranspose(before)) {
        previous = previousRaw = c;
        ++p;
        continue;
      }
      ++p;
      while (p < len && !isLineEndChar(t[p])) {
        if (t[p] == '\\' && p + 1 < len && !isLineEndChar(t[p + 1])) {
          p += 2;
          continue;
        }
        if (t[p] == '\'') {
          if (p + 1 < len && t[p + 1] == '\'') {
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        ++p;
      }
      previous = previousRaw = '\'';
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (depth < kDepthKept) open[depth] = c;
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (depth == 0 && (c == ';' || (commaEnds && c == ','))) {
      return p;
    }
    if (!isBlankChar(c)) previous = c;
    previousRaw = c;
    ++p;
  }
  return p;
}

// Blanks, comments and continuations inside a header; true when the
// statement ends there (a line end, ',' or ';', or the end of the text).
bool headerEnds(EngineContext* ctx, const char* t, int32_t len, int32_t* q) {
  int32_t lines = 0;
  if (skipBlanks(ctx, t, len, q, false, &lines) == skStatementEnd) return true;
  return *q >= len || t[*q] == ',' || t[*q] == ';';
}

// An identifier at *q, or class "::" name; false when no name starts there
// (or after the "::").
bool readQualifiedName(const char* t, int32_t len, int32_t* q, HeaderName* out) {
  if (*q >= len || !isNameStart(t[*q])) return false;
  const int32_t start = *q;
  while (*q < len && isNameChar(t[*q])) ++*q;
  out->name = t + start;
  out->nameLength = *q - start;
  out->className = nullptr;
  out->classLength = 0;
  if (*q + 1 < len && t[*q] == ':' && t[*q + 1] == ':') {
    int32_t r = *q + 2;
    if (r >= len || !isNameStart(t[r])) return false;
    const int32_t second = r;
    while (r < len && isNameChar(t[r])) ++r;
    out->className = t + start;
    out->classLength = *q - start;
    out->name = t + second;
    out->nameLength = r - second;
    *q = r;
  }
  return true;
}

// The name of a "function" header, q just past the keyword. *store tells
// whether the error is to be stored (a malformed output list only answers).
int32_t parseHeaderName(EngineContext* ctx, const char* t, int32_t len, int32_t q, HeaderName* out, bool* store) {
  *store = true;
  if (headerEnds(ctx, t, len, &q)) return stBadFunHeader;
  const char first = t[q];
  if (first == '(' || first == '[') {
    // The output list runs to the first ')' or ']'.
    ++q;
    while (q < len && t[q] != ')' && t[q] != ']') {
      if (t[q] == '.' && len - q >= 3 && t[q + 1] == '.' && t[q + 2] == '.') {
        int32_t lines = 0;
        skipBlanks(ctx, t, len, &q, false, &lines);
        continue;
      }
      if (isLineEndChar(t[q])) break;
      ++q;
    }
    *store = false;
    if (q >= len || (t[q] != ')' && t[q] != ']')) return stBadFunHeader;
    ++q;
    if (headerEnds(ctx, t, len, &q) || t[q] != '=' || (q + 1 < len && t[q + 1] == '=')) return stBadFunHeader;
    ++q;
    *store = true;
    if (headerEnds(ctx, t, len, &q) || !readQualifiedName(t, len, &q, out)) return stBadFunHeader;
    return stOk;
  }
  if (!readQualifiedName(t, len, &q, out)) return stBadFunHeader;
  int32_t r = q;
  if (!headerEnds(ctx, t, len, &r) && t[r] == '=' && !(r + 1 < len && t[r + 1] == '=')) {
    // The identifier was the output: the name follows the '='.
    ++r;
    if (headerEnds(ctx, t, len, &r) || !readQualifiedName(t, len, &r, out)) return stBadFunHeader;
  }
  return stOk;
}

// The name of a "define" statement, q just past the keyword.
int32_t parseDefineName(EngineContext* ctx, const char* t, int32_t len, int32_t q, HeaderName* out) {
  if (headerEnds(ctx, t, len, &q) || !isNameStart(t[q])) return stBadDefinition;
  const int32_t start = q;
  while (q < len && isNameChar(t[q])) ++q;
  *out = HeaderName{t + start, q - start, nullptr, 0};
  return stOk;
}

// findFunctionHeader with the origin that locates its errors.
int32_t scanHeaders(EngineContext* ctx, const TextOrigin* origin, const char* t, int32_t len, int32_t* position,
                    int32_t* lineIo, HeaderName* out, bool* isPrivate, bool requireHeaders) {
  if (t == nullptr || len < 0) len = 0;
  int32_t line = lineIo ? *lineIo : 1;
  bool privateFlag = isPrivate ? *isPrivate : false;
  bool inside = false;
  int32_t p = *position;
  if (p < 0 || p > len) {
    p = 0;
  } else {
    int32_t q = p;
    if (matchKeyword(t, len, &q, "function")) {
      p = statementEnd(t, len, q, &line, true);
      inside = true;
    } else if (matchKeyword(t, len, &q, "define")) {
      p = statementEnd(t, len, q, &line, true);
    }
  }
  auto found = [&](int32_t at, int32_t atLine) {
    *position = at;
    if (lineIo) *lineIo = atLine;
    if (isPrivate) *isPrivate = privateFlag;
    return stOk;
  };
  for (;;) {
    skipBlanks(ctx, t, len, &p, true, &line);
    if (p >= len) {
      *position = len;
      if (lineIo) *lineIo = line;
      if (isPrivate) *isPrivate = privateFlag;
      return stEof;
    }
    const int32_t at = p;
    const int32_t atLine = line;
    int32_t q = p;
    if (matchKeyword(t, len, &q, "function")) {
      bool store = true;
      int32_t st = parseHeaderName(ctx, t, len, q, out, &store);
      if (st != stOk) return scanFailure(ctx, origin, atLine, st, store || (origin && origin->name));
      return found(at, atLine);
    }
    if (matchKeyword(t, len, &q, "define")) {
      int32_t st = parseDefineName(ctx, t, len, q, out);
      if (st != stOk) return scanFailure(ctx, origin, atLine, st, true);
      return found(at, atLine);
    }
    if (matchKeyword(t, len, &q, "useifexists") || matchKeyword(t, len, &q, "use")) {
      p = statementEnd(t, len, q, &line, false);
      continue;
    }
    if (matchKeyword(t, len, &q, "include")) return scanFailure(ctx, origin, atLine, stIncludeNotPermitted, true);
    // "private", "public" and "endfunction" mark what follows; the statement
    // goes on after the keyword (normally with a header).
    const bool privateLine = matchKeyword(t, len, &q, "private");
    if (privateLine || matchKeyword(t, len, &q, "public")) {
      privateFlag = privateLine;
      inside = false;
      p = q;
      continue;
    }
    if (matchKeyword(t, len, &q, "endfunction")) {
      inside = false;
      p = q;
      continue;
    }
    if (requireHeaders && !inside) return scanFailure(ctx, origin, atLine, stExpectedFunHeader, true);
    p = statementEnd(t, len, p, &line, true);
  }
}

// ---------------------------------------------------------------------------
// Source hooks

inline const char* sourceHookName(bool isLibrary) { return isLibrary ? "+readlib" : "+readfn"; }

// At most 32 characters of a name, NUL-terminated (stops at a NUL).
int32_t copyHookName(const char* name, int32_t length, char* out) {
  int32_t n = 0;
  if (name)
    while ((length < 0 || n < length) && n < kMaxNameLength && name[n] != 0) {
      out[n] = name[n];
      ++n;
    }
  out[n] = 0;
  return n;
}

// Whether some source hook has the file: 0, 200 when none has it, or the
// error a hook answers. Nothing is raised.
int32_t probeSourceFile(EngineContext* ctx, const char* name, int32_t length, const char* extension,
                        bool isLibrary) {
  char hookName[kMaxNameLength + 1];
  copyHookName(name, length, hookName);
  const char* hook = sourceHookName(isLibrary);
  int32_t st = stFileNotFound;
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, hook, nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, hook, row, 0, nullptr)) {
    int32_t n = 0, firstLine = 1;
    st = callSourceHook(ctx, row, hookName, extension, nullptr, 0, &n, &firstLine);
    if (st != stFileNotFound) break;
  }
  return st;
}

// The end of an include statement whose name ends at q: the position after
// its line end or ';' (the end of the text), or -1 when something else
// follows the name. Blanks and comments may stand between.
int32_t includeStatementEnd(const char* t, int32_t len, int32_t q) {
  for (;;) {
    while (q < len && isBlankChar(t[q])) ++q;
    if (q < len && (t[q] == '%' || (t[q] == '/' && q + 1 < len && t[q + 1] == '/'))) {
      while (q < len && !isLineEndChar(t[q])) ++q;
      continue;
    }
    if (q + 1 < len && t[q] == '/' && t[q + 1] == '*') {
      q = blockCommentEnd(t, len, q, nullptr);
      continue;
    }
    break;
  }
  if (q >= len) return len;
  if (t[q] == ';') return q + 1;
  if (isLineEndChar(t[q])) {
    passLineEnd(t, len, &q, nullptr);
    return q;
  }
  return -1;
}

int32_t countLineEnds(const char* t, int32_t from, int32_t to) {
  int32_t n = 0;
  for (int32_t i = from; i < to; ++i)
    if (t[i] == '\n' || (t[i] == '\r' && !(i + 1 < to && t[i + 1] == '\n'))) ++n;
  return n;
}

// Replaces every include statement of the text in destination[0, *length)
// by the text of the file it names (read with the same hook kind at depth
// - 1, so that its own includes are expanded).
int32_t expandIncludes(EngineContext* ctx, const char* fileName, int32_t fileNameLength, const char* extension,
                       bool isLibrary, int32_t depth, char* text, int32_t capacity, int32_t* length) {
  const TextOrigin origin{fileName, fileNameLength};
  int32_t n = *length;
  int32_t p = 0;
  int32_t line = 1;
  for (;;) {
    skipBlanks(ctx, text, n, &p, true, &line);
    if (p >= n) break;
    const int32_t start = p;
    int32_t q = p;
    if (!matchKeyword(text, n, &q, "include")) {
      p = statementEnd(text, n, p, &line, true);
      continue;
    }
    while (q < n && isBlankChar(text[q])) ++q;
    if (q >= n || !isNameChar(text[q]))
      return raiseInText(ctx, &origin, line, stIncludeSyntax, fileNameLength, fileName);
    const int32_t nameStart = q;
    while (q < n && isNameChar(text[q])) ++q;
    const int32_t nameLength = q - nameStart;
    if (depth <= 0) return raiseInText(ctx, &origin, line, stIncludeDepth, fileNameLength, fileName);
    // The included file goes into the space after the text.
    char* into = text + n;
    const int32_t room = capacity - n;
    int32_t m = 0, firstLine = 1;
    char includedName[kMaxNameLength + 1];
    const int32_t includedLength = copyHookName(text + nameStart, nameLength, includedName);
    int32_t st = readSourceFile(ctx, includedName, includedLength, extension, isLibrary, depth - 1, into, room, &m,
                                &firstLine);
    if (st != stOk) return st;
    const int32_t end = includeStatementEnd(text, n, q);
    if (end < 0) return raiseInText(ctx, &origin, line, stIncludeSyntax, fileNameLength, fileName);
    // The rest of the text goes behind the included text, then both move
    // down to where the statement began.
    const int32_t rest = n - end;
    if (int64_t(n) + m + rest > capacity) return stDataOverflow;
    std::memcpy(text + n + m, text + end, size_t(rest));
    std::memmove(text + start, text + n, size_t(m) + size_t(rest));
    n = start + m + rest;
    p = start + m;
    line += countLineEnds(text, start, p);
  }
  *length = n;
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registering

namespace {

// Registers one header of library; a row that is new becomes not compiled.
int32_t registerHeader(EngineContext* ctx, const TextOrigin* origin, int32_t line, int32_t library,
                       const HeaderName& h, bool isPrivate, int32_t* index) {
  if (h.nameLength > kMaxNameLength) return raiseInText(ctx, origin, line, stNameTooLong, h.nameLength, h.name);
  if (h.classLength > kMaxNameLength)
    return raiseInText(ctx, origin, line, stNameTooLong, h.classLength, h.className);
  const int32_t before = ctx->functionCount;
  int32_t row = -1;
  int32_t st = addFunctionEntry(ctx, h.name, h.nameLength, h.className, h.classLength, library, isPrivate, &row);
  if (st != stOk) return raiseInText(ctx, origin, line, st, h.nameLength, h.name);
  if (ctx->functionCount > before) functionEntry(ctx, row)->word2 = 0;
  if (index) *index = row;
  return stOk;
}

int32_t registerHeaders(EngineContext* ctx, const TextOrigin* origin, int32_t library, const char* t, int32_t len,
                        int32_t firstLine, bool requireHeaders) {
  int32_t position = -1;
  int32_t line = firstLine;
  bool isPrivate = false;
  for (;;) {
    HeaderName h;
    int32_t st = scanHeaders(ctx, origin, t, len, &position, &line, &h, &isPrivate, requireHeaders);
    if (st == stEof) return stOk;
    if (st != stOk) return st;
    st = registerHeader(ctx, origin, line, library, h, isPrivate, nullptr);
    if (st != stOk) return st;
  }
}

// One library named by a use statement of library.
int32_t useLibrary(EngineContext* ctx, const TextOrigin* origin, int32_t line, int32_t library, const char* name,
                   int32_t length, bool ifExists, bool uncompileUsed, bool reloadUsed) {
  if (length > kMaxNameLength) return raiseInText(ctx, origin, line, stNameTooLong, length, name);
  if (ifExists) {
    int32_t st = probeSourceFile(ctx, name, length, ".orl", true);
    if (st == stFileNotFound || st == stLibNotFound) return stOk;
    if (st != stOk) return raiseInText(ctx, origin, line, st, length, name);
  }
  int32_t used = -1;
  int32_t st = addLibraryEntry(ctx, name, length, false, &used);
  if (st != stOk) return raiseInText(ctx, origin, line, st, length, name);
  st = addToUseList(ctx, library, used);
  if (st != stOk) return raiseInText(ctx, origin, line, st, length, name);
  if (!uncompileUsed || isCommandLineLibraryName(name, length)) return stOk;
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = functionEntry(ctx, r);
    if (!isFunctionEntry(e) || entryLibrary(e) != used || e->word2 <= 0) continue;
    st = uncompileFunction(ctx, r);
    if (st != stOk) return raiseInText(ctx, origin, line, st, length, name);
  }
  if (reloadUsed) functionEntry(ctx, used)->word2 = kLoadPending;
  return stOk;
}

// One use or useifexists statement, *position just past its keyword; on
// return past the statement.
int32_t useStatement(EngineContext* ctx, const TextOrigin* origin, int32_t library, const char* t, int32_t len,
                     int32_t* position, int32_t* lineIo, bool ifExists, bool uncompileUsed, bool reloadUsed) {
  int32_t q = *position;
  int32_t line = *lineIo;
  int32_t r = skipBlanks(ctx, t, len, &q, false, &line);
  if (r == skStatementEnd || q >= len || t[q] == ';') {  // a bare "use" is ignored
    if (q < len && t[q] == ';') ++q;
    *position = q;
    *lineIo = line;
    return stOk;
  }
  for (;;) {
    if (!isNameStart(t[q])) return raiseInText(ctx, origin, line, stBadLibName, 0, nullptr);
    const int32_t start = q;
    while (q < len && isNameChar(t[q])) ++q;
    int32_t st = useLibrary(ctx, origin, line, library, t + start, q - start, ifExists, uncompileUsed, reloadUsed);
    if (st != stOk) return st;
    r = skipBlanks(ctx, t, len, &q, false, &line);
    if (r == skStatementEnd || q >= len) break;
    if (t[q] == ';') {
      ++q;
      break;
    }
    if (t[q] != ',') return raiseInText(ctx, origin, line, stBadLibName, 0, nullptr);
    ++q;
    const int32_t commaLine = line;
    r = skipBlanks(ctx, t, len, &q, false, &line);
    if (r == skStatementEnd || q >= len) return raiseInText(ctx, origin, commaLine, stBadLibName, 0, nullptr);
  }
  *position = q;
  *lineIo = line;
  return stOk;
}

int32_t processUses(EngineContext* ctx, const TextOrigin* origin, int32_t library, const char* t, int32_t len,
                    int32_t firstLine, bool uncompileUsed, bool reloadUsed) {
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  if (!isLibraryEntry(functionEntry(ctx, library))) return stBadLibName;
  if (t == nullptr || len < 0) len = 0;
  int32_t p = 0;
  int32_t line = firstLine;
  for (;;) {
    skipBlanks(ctx, t, len, &p, true, &line);
    if (p >= len) break;
    int32_t q = p;
    const bool ifExists = matchKeyword(t, len, &q, "useifexists");
    if (!ifExists && !matchKeyword(t, len, &q, "use")) {
      p = statementEnd(t, len, p, &line, true);
      continue;
    }
    int32_t st = useStatement(ctx, origin, library, t, len, &q, &line, ifExists, uncompileUsed, reloadUsed);
    if (st != stOk) return st;
    p = q;
  }
  FunctionTableEntry* e = functionEntry(ctx, library);
  if (e->word2 == kLoadPending) e->word2 = 0;
  return stOk;
}

// The free DataStack space as a byte buffer.
char* freeDataBytes(EngineContext* ctx, int32_t* capacity) {
  const int64_t bytes = 8 * (int64_t(ctx->dataCapacity) - ctx->dataTop);
  *capacity = int32_t(std::clamp<int64_t>(bytes, 0, INT32_MAX));
  return reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
}

}  // namespace

// ---------------------------------------------------------------------------
// Header scan

int32_t findFunctionHeader(EngineContext* ctx, const char* text, int32_t length, int32_t* position, int32_t* line,
                           const char** name, int32_t* nameLength, const char** className, int32_t* classLength,
                           bool* isPrivate, bool requireHeaders) {
  int32_t start = -1;
  if (!position) position = &start;
  HeaderName h;
  int32_t st = scanHeaders(ctx, nullptr, text, length, position, line, &h, isPrivate, requireHeaders);
  if (st == stOk) {
    if (name) *name = h.name;
    if (nameLength) *nameLength = h.nameLength;
    if (className) *className = h.className;
    if (classLength) *classLength = h.classLength;
  }
  return st;
}

int32_t isScriptText(EngineContext* ctx, const char* text, int32_t length) {
  if (!text || length < 0) length = 0;
  int32_t p = 0;
  for (;;) {
    skipBlanks(ctx, text, length, &p, true, nullptr);
    if (p >= length) return 1;
    int32_t q = p;
    if (matchKeyword(text, length, &q, "useifexists") || matchKeyword(text, length, &q, "use")) {
      p = statementEnd(text, length, q, nullptr, false);
      continue;
    }
    if (matchKeyword(text, length, &q, "include")) {
      p = statementEnd(text, length, q, nullptr, true);
      continue;
    }
    if (matchKeyword(text, length, &q, "function") || matchKeyword(text, length, &q, "define") ||
        matchKeyword(text, length, &q, "public") || matchKeyword(text, length, &q, "private"))
      return 0;
    return 1;
  }
}

// ---------------------------------------------------------------------------
// Loading

int32_t processUseLines(EngineContext* ctx, int32_t library, const char* text, int32_t length, int32_t firstLine,
                        bool uncompileUsed, bool reloadUsed) {
  return processUses(ctx, nullptr, library, text, length, firstLine, uncompileUsed, reloadUsed);
}

int32_t loadSourceLibrary(EngineContext* ctx, int32_t library, const char* text, int32_t length, int32_t firstLine,
                          bool uncompileUsed, bool requireHeaders) {
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  if (!text || length < 0) length = 0;
  int32_t current = library;
  const char* t = text;
  int32_t len = length;
  int32_t line = firstLine;
  TextOrigin file;  // the library file being scanned; none for the caller's text
  const TextOrigin* origin = nullptr;
  int32_t lastFailure = stOk;
  for (;;) {
    // Only the caller's text reloads the libraries it uses: a library read
    // from a file never sends those it uses back to be read again.
    int32_t st = processUses(ctx, origin, current, t, len, line, uncompileUsed, origin == nullptr);
    if (st != stOk) {
      FunctionTableEntry* e = functionEntry(ctx, current);
      if (isLibraryEntry(e) && e->word2 == kLoadPending) e->word2 = 0;
      return st;
    }
    st = registerHeaders(ctx, origin, current, t, len, line, origin != nullptr || requireHeaders);
    if (st != stOk) return st;

    // The first library waiting to be read, if any.
    bool next = false;
    for (int32_t r = 0; r < ctx->functionCount && !next; ++r) {
      FunctionTableEntry* e = functionEntry(ctx, r);
      if (!isLibraryEntry(e) || e->word2 != kLoadPending) continue;
      int32_t nameLength = 0;
      const char* name = pooledNameText(ctx, e->word1, &nameLength);
      if (!name || nameLength <= 0) {
        e->word2 = 0;
        continue;
      }
      int32_t capacity = 0;
      char* destination = freeDataBytes(ctx, &capacity);
      int32_t n = 0, fileLine = 1;
      st = readSourceFile(ctx, name, nameLength, ".orl", true, kLibraryIncludeDepth, destination, capacity, &n,
                          &fileLine);
      if (st != stOk) {
        lastFailure = st;
        e->word2 = 0;
        continue;
      }
      current = r;
      t = destination;
      len = n;
      line = fileLine;
      file = TextOrigin{name, nameLength};
      origin = &file;
      next = true;
    }
    if (!next) return lastFailure;
  }
}

int32_t defineFunctionsInText(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                              int32_t firstLine, bool uncompileFirst, bool headersOptional) {
  if (!text || length < 0) length = 0;
  int32_t st = loadSourceLibrary(ctx, library, text, length, firstLine, uncompileFirst, !headersOptional);
  if (st != stOk) return st;
  int32_t position = -1;
  int32_t line = firstLine;
  bool isPrivate = false;
  bool any = false;
  for (;;) {
    HeaderName h;
    st = scanHeaders(ctx, nullptr, text, length, &position, &line, &h, &isPrivate, !headersOptional);
    if (st == stEof) break;
    if (st != stOk) return st;
    any = true;
    int32_t index = -1;
    st = registerHeader(ctx, nullptr, line, library, h, isPrivate, &index);
    if (st != stOk) return st;
    if (uncompileFirst && functionEntry(ctx, index)->word2 > 0) {
      st = uncompileFunction(ctx, index);
      if (st != stOk) return raiseInText(ctx, nullptr, line, st, h.nameLength, h.name);
    }
    st = compileFunction(ctx, index, text + position, length - position, true, line, false);
    if (st != stOk) return st;
  }
  if (!any) return stOk;
  return compilePendingFunctions(ctx, false);
}

// ---------------------------------------------------------------------------
// Reading sources

int32_t readSourceFile(EngineContext* ctx, const char* name, int32_t nameLength, const char* extension,
                       bool isLibrary, int32_t includeDepth, char* destination, int32_t capacity, int32_t* length,
                       int32_t* firstLine) {
  char hookName[kMaxNameLength + 1];
  const int32_t hookNameLength = copyHookName(name, nameLength, hookName);
  int32_t n = 0;
  int32_t fileLine = 1;
  if (length) *length = 0;
  if (firstLine) *firstLine = 1;
  if (capacity < 0) capacity = 0;

  const char* hook = sourceHookName(isLibrary);
  int32_t st = stFileNotFound;
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, hook, nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, hook, row, 0, nullptr)) {
    n = 0;
    fileLine = 1;
    st = callSourceHook(ctx, row, hookName, extension, destination, capacity, &n, &fileLine);
    if (st != stFileNotFound) break;
  }
  if (st == stFileNotFound)
    return raiseError(ctx, isLibrary ? stLibNotFound : stSrcNotFound, -1, 0, hookNameLength, hookName);
  if (st != stOk) return st;
  if (!destination) return stOk;  // only asked whether it exists
  // A reader stops at the buffer's end: a full buffer may hold a cut text.
  // (Only answered: a caller may try again with a larger buffer.)
  if (n < 0 || n >= capacity) return stDataOverflow;

  if (n >= 1) {
    if (includeDepth >= 0 && !isLineEndChar(destination[n - 1])) destination[n++] = '\n';
    if (ctx->textCodec.skipPrefix) {
      const int32_t k = ctx->textCodec.skipPrefix(reinterpret_cast<const uint8_t*>(destination), n);
      if (k > 0 && k <= n) {
        std::memmove(destination, destination + k, size_t(n - k));
        n -= k;
      }
    }
  }
  if (includeDepth >= 0) {
    st = expandIncludes(ctx, hookName, hookNameLength, extension, isLibrary, includeDepth, destination, capacity,
                        &n);
    if (st != stOk) return st;
  }
  if (length) *length = n;
  if (firstLine) *firstLine = fileLine;
  return stOk;
}

int32_t getFunctionSource(EngineContext* ctx, int32_t function, char* destination, int32_t capacity,
                          int32_t* length, int32_t* firstLine) {
  const FunctionTableEntry* e = functionEntry(ctx, function);
  if (!isFunctionEntry(e)) return stUndefFunOrVar;
  if (firstLine) *firstLine = 1;
  if (length) *length = 0;
  int32_t nameLength = 0, classLength = 0;
  const char* name = pooledNameText(ctx, e->kind, &nameLength);
  const char* className = entryClassText(ctx, function, &classLength);
  if (!name) return stUndefFunOrVar;
  const int32_t library = entryLibrary(e);
  if (library == 0)
    return readSourceFile(ctx, name, nameLength, ".m", false, -1, destination, capacity, length, firstLine);

  const char* libraryName = nullptr;
  int32_t libraryLength = 0;
  // A command-line library is never read from a file: its functions keep
  // no source.
  if (functionLibraryName(ctx, function, &libraryName, &libraryLength) != stOk ||
      isCommandLineLibraryName(libraryName, libraryLength))
    return raiseError(ctx, stSrcNotFound, -1, 0, nameLength, name);
  int32_t n = 0, fileLine = 1;
  int32_t st = readSourceFile(ctx, libraryName, libraryLength, ".orl", true, kLibraryIncludeDepth, destination,
                              capacity, &n, &fileLine);
  if (st != stOk) return st;

  const TextOrigin origin{libraryName, libraryLength};
  int32_t position = -1;
  int32_t line = 1;
  bool isPrivate = false;
  for (;;) {
    HeaderName h;
    st = scanHeaders(ctx, &origin, destination, n, &position, &line, &h, &isPrivate, true);
    if (st == stEof) return raiseError(ctx, stSrcNotFound, -1, 0, nameLength, name);
    if (st != stOk) return st;
    if (h.nameLength == nameLength && std::memcmp(h.name, name, size_t(nameLength)) == 0 &&
        h.classLength == classLength &&
        (classLength == 0 || std::memcmp(h.className, className, size_t(classLength)) == 0))
      break;
  }
  std::memmove(destination, destination + position, size_t(n - position));
  if (length) *length = n - position;
  if (firstLine) *firstLine = line + fileLine - 1;
  return stOk;
}


namespace {

BuiltinEntry tableRow(const char* name, BuiltinFn fn, EntryData data, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                      uint8_t maxOut) {
  return makeBuiltinEntry(name, fn, data, minIn, maxIn, minOut, maxOut);
}

}  // namespace

const BuiltinEntry* libraryBuiltinTable() {
  static const BuiltinEntry table[] = {
      tableRow("!ORV", BuiltinFn{}, 0, 0, 0, 0, 0),
      tableRow("sandbox", entryFn(&sandboxBuiltin), 0, 1, 2, 0, 1),
      tableRow("sandboxtrust", entryFn(&sandboxtrustBuiltin), 0, 1, 1, 0, 0),
      tableRow("str2obj", entryFn(&str2objBuiltin), 0, 1, 1, 1, kAnyCount),
      BuiltinEntry{},
  };
  return table;
}

const BuiltinEntry* librarySourceTable() {
  static const BuiltinEntry table[] = {
      tableRow("+readlib", entryFn(SourceHook(&readLibraryHook)),
               EntryData(reinterpret_cast<intptr_t>(&readSourceFileFromDisk)), 0, 0, 0, 0),
      tableRow("path", entryFn(&pathBuiltin), 0, 0, 2, 0, 1),
      BuiltinEntry{},
  };
  return table;
}
