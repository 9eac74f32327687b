// help and lookfor.
#include "compiler/help.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "compiler/compile.h"
#include "compiler/lexer.h"
#include "compiler/library.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"

namespace {

// Values above the current frame (on the whole stack without one).
int32_t valuesOnStack(EngineContext* ctx) { return ctx->frameIndex < 0 ? ctx->descUsed / 3 : frameValueCount(ctx); }

constexpr int32_t kOut = 1;
constexpr const char kEngineHelpFile[] = "ORV";

// console output; a failed write has nowhere to go
void put(EngineContext* ctx, const char* text) { (void)streamWrite(ctx, kOut, text, -1); }
void putN(EngineContext* ctx, const char* text, int32_t n) {
  if (n > 0) (void)streamWrite(ctx, kOut, text, n);
}
void newline(EngineContext* ctx) { (void)streamNewline(ctx, kOut); }

// ---------------------------------------------------------------------------
// Lines of a text

struct Text {
  const char* p;
  int32_t n;
};

int32_t lineEnd(Text t, int32_t pos) {
  while (pos < t.n && !isLineEndChar(t.p[pos])) ++pos;
  return pos;
}
// The start of the line after the line end at pos (CR, LF or CR LF).
int32_t nextLine(Text t, int32_t pos) {
  if (pos < t.n && t.p[pos] == '\r') ++pos;
  if (pos < t.n && t.p[pos] == '\n') ++pos;
  return pos;
}
int32_t skipBlankChars(Text t, int32_t pos, int32_t end) {
  while (pos < end && isBlankChar(t.p[pos])) ++pos;
  return pos;
}
bool startsWith(Text t, int32_t pos, int32_t end, const char* s) {
  const int32_t n = int32_t(std::strlen(s));
  return end - pos >= n && std::memcmp(t.p + pos, s, size_t(n)) == 0;
}
// Position of "*/" in [pos, end); -1 when absent.
int32_t findBlockEnd(Text t, int32_t pos, int32_t end) {
  for (int32_t i = pos; i + 1 < end; ++i)
    if (t.p[i] == '*' && t.p[i + 1] == '/') return i;
  return -1;
}

// Walks the comment block that starts at pos (blanks and tabs skipped at the
// start of each line): emit(text, length) for each line it shows, an empty
// text for a run of empty lines inside a "/*" block. Answers whether there
// is a comment block.
template <typename Emit>
bool walkCommentBlock(Text t, int32_t pos, Emit&& emit) {
  int32_t q = skipBlankChars(t, pos, t.n);
  int32_t end = lineEnd(t, q);
  if (startsWith(t, q, end, "/*")) {
    bool printed = false, emptyPending = false;
    int32_t from = q + 2;
    for (;;) {
      const int32_t close = findBlockEnd(t, from, end);
      const int32_t stop = close >= 0 ? close : end;
      const int32_t first = skipBlankChars(t, from, stop);
      if (first >= stop) {
        emptyPending = printed;
      } else {
        if (emptyPending) emit(t.p + first, 0);
        emptyPending = false;
        // Trailing blanks are kept out of the line.
        int32_t last = stop;
        while (last > first && isBlankChar(t.p[last - 1])) --last;
        emit(t.p + first, last - first);
        printed = true;
      }
      if (close >= 0 || end >= t.n) break;
      from = nextLine(t, end);
      end = lineEnd(t, from);
    }
    return true;
  }
  bool any = false;
  for (;;) {
    int32_t content;
    if (q < end && t.p[q] == '%') content = q + 1;
    else if (startsWith(t, q, end, "//")) content = q + 2;
    else break;
    emit(t.p + content, end - content);
    any = true;
    if (end >= t.n) break;
    pos = nextLine(t, end);
    q = skipBlankChars(t, pos, t.n);
    end = lineEnd(t, q);
  }
  return any;
}

// The start of the line after a function's header line and its "..."
// continuation lines; the header starts at pos. Three dots inside a comment
// that ends the line continue nothing; empty lines after a continued line
// are skipped as the lexer skips them.
int32_t afterHeader(Text t, int32_t pos) {
  for (;;) {
    const int32_t end = lineEnd(t, pos);
    bool continued = false;
    for (int32_t i = pos; i < end; ++i) {
      if (t.p[i] == '%' || startsWith(t, i, end, "//")) break;
      if (startsWith(t, i, end, "/*")) {
        const int32_t close = findBlockEnd(t, i + 2, end);
        if (close < 0) break;
        i = close + 1;
        continue;
      }
      if (startsWith(t, i, end, "...")) {
        continued = true;
        break;
      }
    }
    pos = nextLine(t, end);
    if (!continued) return pos;
    // The continuation joins the next line that is not empty.
    while (pos < t.n && skipBlankChars(t, pos, lineEnd(t, pos)) == lineEnd(t, pos))
      pos = nextLine(t, lineEnd(t, pos));
    if (pos >= t.n) return pos;
  }
}

// Prints a comment block on descriptor 1 inside a buffered block, followed
// by an empty line. Answers whether there was one.
bool printCommentBlock(EngineContext* ctx, Text t, int32_t pos) {
  (void)streamBuffering(ctx, kOut, 1);  // buffering is only a hint
  const bool found = walkCommentBlock(t, pos, [&](const char* s, int32_t n) {
    putN(ctx, s, n);
    newline(ctx);
  });
  if (found) newline(ctx);
  (void)streamBuffering(ctx, kOut, 0);  // buffering is only a hint
  return found;
}

// The first non-empty line of the comment block at pos, without leading
// blanks; empty when there is none.
std::string_view firstCommentLine(Text t, int32_t pos) {
  std::string_view line;
  bool done = false;
  walkCommentBlock(t, pos, [&](const char* s, int32_t n) {
    if (done) return;
    int32_t i = 0;
    while (i < n && isBlankChar(s[i])) ++i;
    while (n > i && isBlankChar(s[n - 1])) --n;
    if (i < n) {
      line = std::string_view(s + i, size_t(n - i));
      done = true;
    }
  });
  return line;
}

// ---------------------------------------------------------------------------
// Help files

// The scratch space above the data stack's top.
char* scratch(EngineContext* ctx, int32_t* capacity) {
  const int64_t free = int64_t(ctx->dataCapacity) - ctx->dataTop - 1;
  *capacity = int32_t(std::clamp<int64_t>(free * 8, 0, INT32_MAX));
  return reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
}

// Reads name + extension into the scratch space. 0 and the text; stLibNotFound
// or stSrcNotFound (not found: the stored error is dropped, *missing set);
// other statuses.
int32_t readFile(EngineContext* ctx, const char* name, int32_t nameLength, const char* extension, bool expand,
                 Text* text, bool* missing) {
  int32_t capacity = 0;
  char* destination = scratch(ctx, &capacity);
  int32_t n = 0, line = 1;
  *missing = false;
  const int32_t st = readSourceFile(ctx, name, nameLength, extension, true, expand ? 4 : -1, destination, capacity,
                                    &n, &line);
  if (st == stLibNotFound || st == stSrcNotFound) {
    discardPendingError(ctx);
    *missing = true;
    return st;
  }
  if (st != stOk) return st;
  *text = Text{destination, std::clamp(n, 0, capacity)};
  return stOk;
}

// One entry of a help file: its name (class part separate), the position of
// its first line and of the first comment sign on that line (-1: none).
struct HelpEntry {
  std::string_view className;
  std::string_view name;
  int32_t line;
  int32_t comment;
};

// Calls visit(entry) for each entry of a help file text; stops when it
// answers false.
template <typename Visit>
void forEachHelpEntry(Text t, Visit&& visit) {
  bool inBlock = false;
  for (int32_t pos = 0; pos < t.n;) {
    const int32_t end = lineEnd(t, pos);
    const bool startsEntry = !inBlock && pos < end && !isBlankChar(t.p[pos]) && !startsWith(t, pos, end, "//") &&
                             !startsWith(t, pos, end, "/*");
    // Comment state at the end of the line.
    int32_t comment = -1;
    for (int32_t i = pos; i < end; ++i) {
      if (inBlock) {
        if (i + 1 < end && t.p[i] == '*' && t.p[i + 1] == '/') {
          inBlock = false;
          ++i;
        }
        continue;
      }
      if (t.p[i] == '%' || (i + 1 < end && t.p[i] == '/' && t.p[i + 1] == '/')) {
        if (comment < 0) comment = i;
        break;
      }
      if (i + 1 < end && t.p[i] == '/' && t.p[i + 1] == '*') {
        if (comment < 0) comment = i;
        inBlock = true;
        ++i;
      }
    }
    if (startsEntry) {
      int32_t w = pos;
      while (w < end && !isBlankChar(t.p[w]) && t.p[w] != '%' && !startsWith(t, w, end, "//") &&
             !startsWith(t, w, end, "/*"))
        ++w;
      std::string_view word(t.p + pos, size_t(w - pos));
      HelpEntry e{{}, word, pos, comment};
      if (const size_t c = word.find("::"); c != std::string_view::npos && c > 0) {
        e.className = word.substr(0, c);
        e.name = word.substr(c + 2);
      }
      if (!visit(e)) return;
    }
    pos = nextLine(t, end);
  }
}

// Searches the help file file + ".hlp" for name and prints its entry.
// *found tells whether it was printed, *missing whether the file is absent.
int32_t printHelpEntry(EngineContext* ctx, std::string_view file, std::string_view name, bool* found,
                       bool* missing) {
  *found = false;
  Text t{};
  const int32_t st = readFile(ctx, file.data(), int32_t(file.size()), ".hlp", false, &t, missing);
  if (*missing) return stOk;
  if (st != stOk) return st;
  forEachHelpEntry(t, [&](const HelpEntry& e) {
    const bool same = e.name == name ||
                      (!e.className.empty() &&
                       std::string_view(e.className.data(), e.className.size() + 2 + e.name.size()) == name);
    if (!same) return true;
    *found = true;
    if (e.comment >= 0) printCommentBlock(ctx, t, e.comment);
    return false;
  });
  return stOk;
}

// The help file of a registered row: its group's name; "ORV" without one.
std::string_view groupFile(EngineContext* ctx, const BuiltinEntry* row) {
  const char* g = groupOfEntry(ctx, row);
  return g && g[0] ? std::string_view(g) : std::string_view(kEngineHelpFile);
}

int32_t helpOn(EngineContext* ctx, std::string_view name, bool* found) {
  *found = false;
  std::string_view file = kEngineHelpFile;
  char libraryName[kMaxFunctionName + 1] = {};

  // 1. A user function: the comment block after its header.
  const int32_t row = findQualifiedFunction(ctx, name.data(), int32_t(name.size()), currentLibrary(ctx));
  if (isFunctionEntry(functionEntry(ctx, row))) {
    int32_t capacity = 0;
    char* destination = scratch(ctx, &capacity);
    int32_t n = 0, line = 1;
    const int32_t st = getFunctionSource(ctx, row, destination, capacity, &n, &line);
    if (st == stOk) {
      const Text t{destination, std::clamp(n, 0, capacity)};
      if (printCommentBlock(ctx, t, afterHeader(t, 0))) {
        *found = true;
        return stOk;
      }
    } else {
      discardPendingError(ctx);
    }
    const char* lib = nullptr;
    int32_t libLength = 0;
    if (functionLibraryName(ctx, row, &lib, &libLength) == stOk && lib && libLength > 0) {
      libLength = std::min(libLength, kMaxFunctionName);
      std::memcpy(libraryName, lib, size_t(libLength));
      file = std::string_view(libraryName, size_t(libLength));
    }
  } else {
    // 2. A registered row of that name without class, an opcode function,
    // a name known only as a method.
    char key[kEntryNameBytes] = {};
    std::memcpy(key, name.data(), std::min(name.size(), sizeof key - 1));
    const BuiltinEntry* plain = nullptr;
    const BuiltinEntry* method = nullptr;
    for (const BuiltinEntry* r = findBuiltinEntry(ctx, key, nullptr, 0, nullptr); r;
         r = findBuiltinEntry(ctx, key, r, 0, nullptr)) {
      if (r->classWord == 0) {
        plain = r;
        break;
      }
      if (!method) method = r;
    }
    if (name.size() >= sizeof key) plain = method = nullptr;
    if (plain) file = groupFile(ctx, plain);
    else if (findOpcodeFunctionRow(key, -1) >= 0) file = kEngineHelpFile;
    else if (method) file = groupFile(ctx, method);
  }

  // 3. The help file, then the engine's when the entry is missing there.
  bool missing = false;
  int32_t st = printHelpEntry(ctx, file, name, found, &missing);
  if (st != stOk || *found || missing || file == kEngineHelpFile) return st;
  return printHelpEntry(ctx, kEngineHelpFile, name, found, &missing);
}

// ---------------------------------------------------------------------------
// lookfor

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  if (word.empty()) return true;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == lower(word[k])) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

struct Lookfor {
  EngineContext* ctx;
  std::string_view word;
  bool stopped = false;

  // Polls the break keys; true when the search must stop.
  bool stop() {
    if (!stopped && pollInterrupt(ctx)) stopped = true;
    return stopped;
  }

  void match(std::string_view className, std::string_view name, std::string_view comment) {
    const bool hit = containsIgnoringCase(name, word) || containsIgnoringCase(comment, word) ||
                     (!className.empty() && containsIgnoringCase(className, word));
    if (!hit) return;
    int32_t column = 0;
    if (!className.empty()) {
      putN(ctx, className.data(), int32_t(className.size()));
      put(ctx, "::");
      column += int32_t(className.size()) + 2;
    }
    putN(ctx, name.data(), int32_t(name.size()));
    column += int32_t(name.size());
    int32_t target = 10;
    if (column >= 10) {
      target = 14;
      while (target <= column) target += 4;
    }
    for (; column < target; ++column) put(ctx, " ");
    putN(ctx, comment.data(), int32_t(comment.size()));
    newline(ctx);
  }

  // Every entry of file + ".hlp"; a missing file is skipped.
  int32_t helpFile(std::string_view file) {
    Text t{};
    bool missing = false;
    const int32_t st = readFile(ctx, file.data(), int32_t(file.size()), ".hlp", false, &t, &missing);
    if (missing) return stOk;
    if (st != stOk) return st;
    forEachHelpEntry(t, [&](const HelpEntry& e) {
      if (stop()) return false;
      match(e.className, e.name, e.comment >= 0 ? firstCommentLine(t, e.comment) : std::string_view());
      return true;
    });
    return stOk;
  }

  // The public functions of a library's text, read again.
  int32_t library(std::string_view name) {
    Text t{};
    bool missing = false;
    const int32_t st = readFile(ctx, name.data(), int32_t(name.size()), ".orl", true, &t, &missing);
    if (st != stOk) {
      discardPendingError(ctx);
      return stOk;  // a library whose text cannot be read again has nothing to show
    }
    bool isPrivate = false;
    int32_t position = -1;
    for (;;) {
      if (stop()) return stOk;
      const char* fn = nullptr;
      const char* cls = nullptr;
      int32_t fnLength = 0, clsLength = 0;
      if (findFunctionHeader(nullptr, t.p, t.n, &position, nullptr, &fn, &fnLength, &cls, &clsLength, &isPrivate,
                             false) != stOk)
        break;
      if (isPrivate) continue;
      const std::string_view comment = firstCommentLine(t, afterHeader(t, position));
      match(std::string_view(cls ? cls : "", size_t(cls ? clsLength : 0)), std::string_view(fn, size_t(fnLength)),
            comment);
    }
    return stOk;
  }
};

// Whether an earlier group header of the registered tables has the same name.
bool groupSeenBefore(EngineContext* ctx, int32_t table, int32_t row, const char* group) {
  for (int32_t i = 0; i <= table; ++i) {
    const RegisteredTable& rt = ctx->tables[i];
    const int32_t last = i == table ? row : rt.entryCount;
    for (int32_t j = 0; j < last; ++j) {
      const BuiltinEntry& e = rt.entries[j];
      if (isGroupHeader(&e) && std::strncmp(e.name + 1, group, kEntryNameBytes - 1) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int32_t helpBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin <= 0) {
    if (nargout > 0) return pushLogicalScalar(ctx, 1);
    put(ctx, "Type \"help fn\" to get help on function fn or \"help('op')\" to get help on operator op.");
    newline(ctx);
    put(ctx, "Type \"lookfor str\" to get a list of functions whose short description contains \"str\".");
    newline(ctx);
    return nargout < 0 ? pushVoid(ctx) : stOk;
  }
  if (valuesOnStack(ctx) < nargin) return stIllegal;
  char name[128];
  int32_t length = 0;
  int32_t st = getText(ctx, 0, name, int32_t(sizeof name) - 1, &length);
  if (st != stOk) return st;
  name[length] = 0;
  dropValues(ctx, 0, nargin);
  bool found = false;
  st = helpOn(ctx, std::string_view(name, size_t(length)), &found);
  if (st != stOk) return st;
  if (!found && nargout <= 0) {
    put(ctx, "Sorry, no help about ");
    putN(ctx, name, length);
    newline(ctx);
  }
  if (nargout > 0) return pushLogicalScalar(ctx, found ? 1 : 0);
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

int32_t lookforBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 1 || valuesOnStack(ctx) < nargin) return stIllegal;
  char word[128];
  int32_t length = 0;
  int32_t st = getText(ctx, 0, word, int32_t(sizeof word) - 1, &length);
  if (st != stOk) return st;
  dropValues(ctx, 0, nargin);
  Lookfor l{ctx, std::string_view(word, size_t(length))};
  (void)streamBuffering(ctx, kOut, 1);  // buffering is only a hint

  // The loaded libraries' public functions, then their help files.
  for (int32_t pass = 0; pass < 2 && st == stOk; ++pass) {
    for (int32_t row = 0; row < ctx->functionCount && st == stOk && !l.stop(); ++row) {
      const FunctionTableEntry* e = functionEntry(ctx, row);
      if (!isLibraryEntry(e) || e->word2 == kLoadPending) continue;
      int32_t n = 0;
      const char* name = entryNameText(ctx, row, &n);
      if (!name || n <= 0) continue;
      // Copied: reading files may pool nothing, but the text must not be
      // read from the pool while the scratch space is rewritten.
      char copy[kMaxFunctionName + 1] = {};
      n = std::min(n, kMaxFunctionName);
      std::memcpy(copy, name, size_t(n));
      st = pass == 0 ? l.library(std::string_view(copy, size_t(n))) : l.helpFile(std::string_view(copy, size_t(n)));
    }
  }
  // The groups' help files, each once, the engine's own last.
  for (int32_t i = 0; i < ctx->tableCount && st == stOk && !l.stop(); ++i) {
    const RegisteredTable& rt = ctx->tables[i];
    for (int32_t j = 0; j < rt.entryCount && st == stOk && !l.stop(); ++j) {
      const BuiltinEntry& e = rt.entries[j];
      if (!isGroupHeader(&e)) continue;
      char group[kEntryNameBytes] = {};
      std::strncpy(group, e.name + 1, sizeof group - 1);
      if (group[0] == 0 || std::strcmp(group, kEngineHelpFile) == 0 || groupSeenBefore(ctx, i, j, group)) continue;
      st = l.helpFile(group);
    }
  }
  if (st == stOk && !l.stop()) st = l.helpFile(kEngineHelpFile);
  (void)streamBuffering(ctx, kOut, 0);  // buffering is only a hint
  if (st != stOk) return st;
  return nargout < 0 ? pushVoid(ctx) : stOk;
}
