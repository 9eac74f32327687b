// Whether a typed text is a whole command or needs more lines.
//
// The terminal collects typed lines until the text is complete by the
// language's rules: no block left open (for, while, if, switch and try closed
// by end, repeat by until, a function by endfunction), no bracket left open,
// no comment block left open and no continuation ("...") on the last line.
// A function written on one line (statements after its header on the
// header's line) is whole at that line's end, as a function without
// endfunction ends where its text ends. The scan reads the text as the compiler does, with the compiler's
// lexer for names, reserved words and string literals, so that a keyword or
// a bracket inside a string or a comment is not counted. A keyword counts
// only outside brackets (`x(end)` is an index) and not after a '.' (a field).
// A text that the compiler will refuse anyway (an unterminated string, a
// stray `end`) counts as complete, so that its error is reported at once.
#include <cstring>

#include "compiler/introspect.h"
#include "compiler/lexer.h"
#include "engine/status.h"
#include "host/host.h"

namespace {

const char* const kBlockOpeners[] = {"for", "while", "if", "switch", "try", "repeat"};
const char* const kBlockClosers[] = {"end", "endfunction", "until"};

bool isWord(const char* text, int32_t from, int32_t to, const char* word) {
  return int32_t(std::strlen(word)) == to - from && std::memcmp(text + from, word, size_t(to - from)) == 0;
}

template <size_t N>
bool isOneOf(const char* text, int32_t from, int32_t to, const char* const (&words)[N]) {
  for (const char* w : words)
    if (isWord(text, from, to, w)) return true;
  return false;
}

// The position after the next line end at or after p; -1 when none follows.
int32_t afterLineEnd(const char* text, int32_t length, int32_t p) {
  while (p < length && !isLineEndChar(text[p])) ++p;
  if (p >= length) return -1;
  if (text[p] == '\r' && p + 1 < length && text[p + 1] == '\n') ++p;
  return p + 1;
}

}  // namespace

bool commandTextComplete(EngineContext* ctx, const char* text, int32_t length) {
  CommandScan scan;
  return commandTextCompleteFrom(ctx, text, length, &scan);
}

bool commandTextCompleteFrom(EngineContext* ctx, const char* text, int32_t length, CommandScan* scan) {
  int32_t blocks = scan->blocks, brackets = scan->brackets;
  char previous = scan->previous;  // the last character that decides the quote rule
  // A function header on the current line: a ',' or ';' after it, and a
  // statement after that (a one-line function).
  bool headerLine = scan->headerLine, headerEnded = scan->headerEnded, bodyOnLine = scan->bodyOnLine;
  auto keep = [&](int32_t at) {
    *scan = CommandScan{at, blocks, brackets, previous, headerLine, headerEnded, bodyOnLine};
  };
  auto lineEnds = [&] {
    if (headerLine && bodyOnLine && blocks > 0) --blocks;
    headerLine = headerEnded = bodyOnLine = false;
  };
  int32_t p = scan->resume > 0 && scan->resume <= length ? scan->resume : 0;
  if (p == 0) {
    blocks = brackets = 0;
    previous = 0;
    headerLine = headerEnded = bodyOnLine = false;
  }
  while (p < length) {
    const char c = text[p];
    if (isBlankChar(c)) {
      if (brackets > 0) previous = ' ';  // inside brackets a blank separates elements
      ++p;
      continue;
    }
    if (c == '%' || (c == '/' && p + 1 < length && text[p + 1] == '/')) {
      while (p < length && !isLineEndChar(text[p])) ++p;
      continue;
    }
    if (c == '/' && p + 1 < length && text[p + 1] == '*') {
      const char* end = nullptr;
      for (int32_t k = p + 3; k <= length && end == nullptr; ++k)
        if (text[k - 2] == '*' && text[k - 1] == '/') end = text + k;
      if (end == nullptr) return false;  // the comment goes on
      p = int32_t(end - text);
      continue;
    }
    if (c == '.' && length - p >= 3 && text[p + 1] == '.' && text[p + 2] == '.') {
      p = afterLineEnd(text, length, p);
      if (p < 0) return false;  // continued on the next line
      keep(p);                  // the statement goes on in the next line
      continue;
    }
    if (isLineEndChar(c)) {
      lineEnds();
      previous = 0;
      ++p;
      keep(p);
      continue;
    }
    if (headerLine && brackets == 0 && (c == ',' || c == ';')) {
      headerEnded = true;
      previous = c;
      ++p;
      continue;
    }
    if (headerEnded) bodyOnLine = true;
    if (c == '\'' && !quoteIsTranspose(previous)) {
      int32_t count = 0;
      bool wide = false;
      if (readStringLiteral(ctx, text, length, &p, nullptr, 0, &count, &wide, nullptr) != stOk) return true;
      previous = ']';  // a quote after a string transposes it
      continue;
    }
    if (isNameStart(c)) {
      const int32_t start = p;
      while (p < length && isNameChar(text[p])) ++p;
      if (brackets == 0 && previous != '.' && isReservedWord(text + start, p - start)) {
        if (isOneOf(text, start, p, kBlockOpeners)) {
          ++blocks;
        } else if (isWord(text, start, p, "function")) {
          ++blocks;
          headerLine = true;
          headerEnded = bodyOnLine = false;
        } else if (isOneOf(text, start, p, kBlockClosers) && blocks > 0) {
          --blocks;
        }
      }
      previous = text[p - 1];
      continue;
    }
    if (isDigitChar(c)) {
      // A '.' continues the literal unless "..." begins there.
      while (p < length && (isNameChar(text[p]) || (text[p] == '.' && !(p + 1 < length && text[p + 1] == '.'))))
        ++p;
      previous = '0';
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++brackets;
    if ((c == ')' || c == ']' || c == '}') && brackets > 0) --brackets;
    previous = c;
    ++p;
  }
  lineEnds();
  return blocks == 0 && brackets == 0;
}

bool completeTypedName(EngineContext* ctx, const std::string& prefix, std::string* completion) {
  completion->clear();
  if (!ctx || prefix.empty()) return false;
  const char* first = prefix.c_str();
  int32_t length = int32_t(prefix.size());
  const bool whole = completeName(ctx, &first, &length) == 1;
  if (length > int32_t(prefix.size())) completion->assign(first + prefix.size(), size_t(length) - prefix.size());
  return whole;
}
