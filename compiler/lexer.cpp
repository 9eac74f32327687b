// Lexical rules: blanks, comments, continuations, keywords, literals.
#include "compiler/lexer.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/format.h"
#include "engine/status.h"
#include "engine/value.h"

namespace {

// The reserved words, in their fixed order, then the end entry.
const char* const kKeywords[kKeywordCount + 1] = {"break",   "case",   "catch",       "continue",    "else",
                                                  "elseif",  "end",    "endfunction", "for",         "function",
                                                  "global",  "if",     "include",     "otherwise",   "persistent",
                                                  "private", "public", "repeat",      "return",      "switch",
                                                  "try",     "until",  "use",         "useifexists", "while",
                                                  nullptr};

// Length of a verbatim marker (at most 7 characters).
int32_t markerLength(const char* marker) {
  // The cap also ends the scan when all seven bytes are used and no NUL follows, so a full marker
  // needs no terminator.
  int32_t n = 0;
  while (n < 7 && marker[n] != 0) ++n;
  return n;
}

// Compares whole markers only. A length of 0, which markerLength gives for an unset marker, never
// matches, so an empty marker cannot match at every position. The room left is tested before
// memcmp so that the comparison stays inside the text.
bool markerAt(const char* marker, int32_t n, const char* text, int32_t length, int32_t position) {
  if (n <= 0 || position < 0 || length - position < n) return false;
  return std::memcmp(text + position, marker, size_t(n)) == 0;
}

// Steps over the line end at *p (CR LF as one) and counts it.
void stepLineEnd(const char* text, int32_t length, int32_t* p, int32_t* line) {
  // *p must stand on a line end character. For CR LF this step moves to the LF and the next one
  // passes it, so the pair adds one line, not two.
  if (text[*p] == '\r' && *p + 1 < length && text[*p + 1] == '\n') ++*p;
  ++*p;
  if (line != nullptr) ++*line;
}

// The -1 doubles as the "not a hex digit" answer: the digit loops below run while the result is >=
// 0. For example 'b' and 'B' both give 11.
int32_t hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWith(const char* text, int32_t length, int32_t p, const char* word) {
  const int32_t n = int32_t(std::strlen(word));
  return p >= 0 && length - p >= n && std::memcmp(text + p, word, size_t(n)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blanks, comments, continuations

int32_t skipBlanks(EngineContext* ctx, const char* text, int32_t length, int32_t* position, bool endsStatement,
                   int32_t* line) {
  // The result is kept across the whole run: blanks and comments only raise skNothing to
  // skSkipped, so a statement end seen earlier survives the blanks that follow it.
  int32_t result = skNothing;
  int32_t p = *position;
  if (p < 0) p = 0;
  // Without a context the length is 0, which also keeps the marker test below from reading through
  // a null ctx.
  const int32_t beginLength = ctx != nullptr ? markerLength(ctx->textBlockStart) : 0;
  while (p < length) {
    const char c = text[p];
    if (isBlankChar(c)) {
      while (p < length && isBlankChar(text[p])) ++p;
      if (result == skNothing) result = skSkipped;
      continue;
    }
    // The comment is skipped up to its line end but not past it. The next turn of the loop sees
    // that line end, counts it and reports skStatementEnd.
    if (c == '%' || (c == '/' && p + 1 < length && text[p + 1] == '/')) {
      // A verbatim block whose marker looks like a comment belongs to the statement.
      if (beginLength > 0 && ctx->textBlockStart[0] == c &&
          markerAt(ctx->textBlockStart, beginLength, text, length, p))
        break;
      while (p < length && !isLineEndChar(text[p])) ++p;
      if (result == skNothing) result = skSkipped;
      continue;
    }
    if (c == '/' && p + 1 < length && text[p + 1] == '*') {
      // The end is searched from two bytes after the '/', looking back two
      // bytes at each position, so "/*/" is already a whole comment.
      int32_t q = p + 2;
      int32_t end = -1;
      for (int32_t k = p + 3; k <= length; ++k) {
        if (text[k - 2] == '*' && text[k - 1] == '/') {
          end = k;
          break;
        }
      }
      // An unclosed block comment runs to the end of the text and is not an error here.
      if (end < 0) end = length;
      for (; q < end; ++q) {
        // A CR directly before a LF is passed over and the LF counts instead, so CR LF inside a
        // comment is one line. Line ends in a block comment add to the counter but do not end the
        // statement.
        if (text[q] == '\n' || (text[q] == '\r' && !(q + 1 < length && text[q + 1] == '\n'))) {
          if (line != nullptr) ++*line;
        }
      }
      p = end;
      if (result == skNothing) result = skSkipped;
      continue;
    }
    if (isLineEndChar(c)) {
      stepLineEnd(text, length, &p, line);
      result = skStatementEnd;
      continue;
    }
    // The dots and the rest of their line are dropped, then the line end and any blank lines or
    // indentation after it. This must consume the line end itself, or the next turn would report
    // it as a statement end.
    if (c == '.' && length - p >= 3 && text[p + 1] == '.' && text[p + 2] == '.') {
      while (p < length && !isLineEndChar(text[p])) ++p;
      while (p < length && (isLineEndChar(text[p]) || isBlankChar(text[p]))) {
        if (isLineEndChar(text[p])) {
          stepLineEnd(text, length, &p, line);
        } else {
          ++p;
        }
      }
      // Assigned without a test, unlike the blank and comment cases: a continuation replaces even
      // a skStatementEnd noted earlier in the same run.
      result = skSkipped;
      continue;
    }
    // Without endsStatement the separator stays unread, so the caller finds it at *position and
    // can decide what it means.
    if (endsStatement && (c == ',' || c == ';')) {
      ++p;
      result = skStatementEnd;
      continue;
    }
    break;
  }
  *position = p;
  if (p >= length) result = skStatementEnd;
  return result;
}

bool matchKeyword(const char* text, int32_t length, int32_t* position, const char* keyword) {
  const int32_t p = *position;
  const int32_t n = int32_t(std::strlen(keyword));
  if (p < 0 || length - p < n) return false;
  if (std::memcmp(text + p, keyword, size_t(n)) != 0) return false;
  // Keeps a keyword from matching the front of a longer word: "end" does not match in
  // "endfunction" because 'f' follows. The byte before *position is not examined, so the caller
  // must stand at the start of a word.
  if (p + n < length && isNameChar(text[p + n])) return false;
  *position = p + n;
  return true;
}

const char* keywordAt(const char* previous) {
  if (previous == nullptr) return kKeywords[0];
  // The null end entry makes i + 1 valid for the last word too, and gives the null that finishes
  // the iteration. The same spelling at another address is not found and also answers null.
  for (int32_t i = 0; i < kKeywordCount; ++i)
    if (kKeywords[i] == previous) return kKeywords[i + 1];
  return nullptr;
}

bool isReservedWord(const char* name, int32_t length) {
  for (int32_t i = 0; i < kKeywordCount; ++i) {
    const char* k = kKeywords[i];
    // The lengths are compared first, so memcmp reads no more than either word holds and "ends"
    // does not pass as "end".
    if (int32_t(std::strlen(k)) == length && std::memcmp(k, name, size_t(length)) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Number literals

bool numberLiteralAt(const char* text, int32_t length, int32_t position) {
  if (position < 0 || position >= length) return false;
  if (isDigitChar(text[position])) return true;
  return text[position] == '.' && position + 1 < length && isDigitChar(text[position + 1]);
}

namespace {

// The integer-class test: "int" among the name characters from the start,
// with at least one byte of text after it.
bool integerClassLiteral(const char* text, int32_t length, int32_t p) {
  // In "255uint8" the "int" is found after the 'u'. In "3+int8(x)" the scan stops at '+', so the 3
  // stays a floating literal. A text that ends right after "3int" fails the length test and is
  // read as floating too.
  for (int32_t q = p; length - q >= 4 && isNameChar(text[q]); ++q)
    if (text[q] == 'i' && text[q + 1] == 'n' && text[q + 2] == 't') return true;
  return false;
}

// Reads the digits, then "int" or "uint", then the size. Digits that do not fit the chosen base
// stop the first step: in "08int8" the leading 0 selects octal, the 8 is no octal digit, and the
// error names that 8.
int32_t readIntegerClassLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                NumberLiteral* literal) {
  int32_t p = *position;
  uint64_t v = 0;
  if (length - p >= 2 && text[p] == '0' && text[p + 1] == 'x') {
    p += 2;
    while (p < length && hexDigitValue(text[p]) >= 0) v = v * 16 + uint64_t(hexDigitValue(text[p++]));
  } else if (length - p >= 2 && text[p] == '0' && text[p + 1] == 'b') {
    p += 2;
    while (p < length && (text[p] == '0' || text[p] == '1')) v = v * 2 + uint64_t(text[p++] - '0');
  } else if (length - p >= 2 && text[p] == '0' && isDigitChar(text[p + 1])) {
    p += 1;
    while (p < length && text[p] >= '0' && text[p] <= '7') v = v * 8 + uint64_t(text[p++] - '0');
  } else {
    while (p < length && isDigitChar(text[p])) v = v * 10 + uint64_t(text[p++] - '0');
  }
  bool isSigned = true;
  if (startsWith(text, length, p, "int")) {
    p += 3;
  } else if (startsWith(text, length, p, "uint")) {
    isSigned = false;
    p += 4;
  } else {
    *position = p;
    // The integer passed on is the code of the offending byte, or -1 when the text ended.
    // *position is left on that byte.
    return raiseError(ctx, stUnrecognizedToken, -1, 0, p < length ? int32_t(uint8_t(text[p])) : -1, nullptr);
  }
  int32_t size = 0;
  int32_t digits = 0;
  while (p < length && isDigitChar(text[p])) {
    // Once size reaches 1000 it stops growing, so a long run of digits cannot overflow it, yet the
    // loop still consumes them all. Leading zeros are harmless: "int08" gives 8.
    if (size < 1000) size = size * 10 + (text[p] - '0');
    ++p;
    ++digits;
  }
  *position = p;
  uint32_t cls = 0;
  if (digits > 0) {
    switch (size) {
      case 8: cls = isSigned ? ccInt8 : ccUint8; break;
      case 16: cls = isSigned ? ccInt16 : ccUint16; break;
      case 32: cls = isSigned ? ccInt32 : ccUint32; break;
      case 64: cls = isSigned ? ccInt64 : ccUint64; break;
      default: break;
    }
  }
  // Reached with 0 both for a size outside the four cases and for no size digits at all. *position
  // is already past the suffix.
  if (cls == 0) return stUnsupportedIntSize;
  // The value is not checked against the class: "300uint8" leaves 300 here with the class ccUint8.
  literal->integer = v;
  literal->integerClass = int32_t(cls);
  literal->value = 0;
  return stOk;
}

}  // namespace

int32_t readNumberLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                          NumberLiteral* literal) {
  // Clears the flags first, since the paths below set only those that apply, and a zero
  // integerClass marks a floating literal.
  std::memset(literal, 0, sizeof *literal);
  const int32_t start = *position;
  if (!numberLiteralAt(text, length, start)) return stSyntaxErr;
  if (integerClassLiteral(text, length, start))
    return readIntegerClassLiteral(ctx, text, length, position, literal);

  int32_t p = start;
  double value = 0;
  // A digit must follow the prefix. Otherwise "0x" falls through to the decimal branch, which
  // reads just the 0 and leaves *position on the 'x'.
  if (length - p >= 3 && text[p] == '0' && text[p + 1] == 'x' && hexDigitValue(text[p + 2]) >= 0) {
    p += 2;
    while (p < length && hexDigitValue(text[p]) >= 0) value = value * 16 + hexDigitValue(text[p++]);
  } else if (length - p >= 3 && text[p] == '0' && text[p + 1] == 'b' &&
             (text[p + 2] == '0' || text[p + 2] == '1')) {
    p += 2;
    while (p < length && (text[p] == '0' || text[p] == '1')) value = value * 2 + (text[p++] - '0');
  } else if (length - p >= 2 && text[p] == '0' && isDigitChar(text[p + 1])) {
    p += 1;
    while (p < length && text[p] >= '0' && text[p] <= '7') value = value * 8 + (text[p++] - '0');
  } else {
    // Decimal: the extent follows the literal's rules; the value is the
    // correctly rounded conversion of the digits written.
    while (p < length && isDigitChar(text[p])) ++p;
    if (p < length && text[p] == '.') {
      const char next = p + 1 < length ? text[p + 1] : 0;
      // "3.*x" ends after the 3 and leaves ".*" for the operator, while "3.5" and a final "3."
      // take the point into the literal.
      if (next != '*' && next != '/' && next != '\\' && next != '^') {
        literal->decimalPoint = 1;
        ++p;
        while (p < length && isDigitChar(text[p])) ++p;
      }
    }
    // valueEnd marks what is converted and p what is consumed. They differ for "2e+": all three
    // characters are consumed, but only "2" is converted.
    int32_t valueEnd = p;
    if (p < length && (text[p] == 'e' || text[p] == 'E')) {
      ++p;
      if (p < length && (text[p] == '+' || text[p] == '-')) ++p;
      const int32_t digitsStart = p;
      while (p < length && isDigitChar(text[p])) ++p;
      if (p > digitsStart) valueEnd = p;  // no exponent digits: exponent 0
    }
    int32_t q = 0;
    if (parseDecimal(text + start, valueEnd - start, &q, &value) != 1) value = 0;
  }
  if (p < length && (text[p] == 'i' || text[p] == 'j')) {
    literal->imaginary = 1;
    ++p;
  }
  // Tested after the imaginary suffix, so "2isingle" sets both flags, while "2singlei" stops
  // before the 'i'.
  if (startsWith(text, length, p, "single")) {
    literal->single = 1;
    p += 6;
  }
  literal->value = value;
  *position = p;
  return stOk;
}

// ---------------------------------------------------------------------------
// String literals

int32_t readStringLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position, uint16_t* chars,
                          int32_t capacity, int32_t* count, bool* wide, int32_t* line) {
  int32_t p = *position + 1;
  int32_t n = 0;
  bool w = ctx != nullptr && ctx->wideStringLiterals != 0;
  // Characters beyond capacity are still counted, so a first call with null chars measures the
  // size a second call needs.
  auto put = [&](uint32_t ch) {
    if (ch > 255) w = true;
    if (chars != nullptr && n < capacity) chars[n] = uint16_t(ch);
    ++n;
  };
  for (;;) {
    // *position stays on the opening quote here, although line ends passed so far have already
    // been added to *line.
    if (p >= length) {
      if (count != nullptr) *count = n;
      if (wide != nullptr) *wide = w;
      return stUnterminatedString;
    }
    const char c = text[p];
    if (c == '\'') {
      // Must be tested before the closing quote is accepted: in 'a''b' the pair gives one quote
      // and the string goes on, for three characters in all.
      if (p + 1 < length && text[p + 1] == '\'') {
        put('\'');
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    // Handled before an ordinary byte is stored, and a quote after the backslash is consumed with
    // it, so \' cannot close the string.
    if (c == '\\' && p + 1 < length) {
      const char e = text[p + 1];
      p += 2;
      switch (e) {
        case 'n': put(10); break;
        case 'r': put(13); break;
        case 't': put(9); break;
        case 'v': put(11); break;
        case 'a': put(7); break;
        case 'b': put(8); break;
        case 'f': put(12); break;
        case '"': put(34); break;
        case '\'': put(39); break;
        case '\\': put(92); break;
        case 'x':
        case 'u': {
          const int32_t most = e == 'x' ? 2 : 4;
          uint32_t v = 0;
          // Stops at the first byte that is no hex digit, so \x4 followed by 'g' gives character 4
          // and leaves the 'g' as text.
          for (int32_t k = 0; k < most && p < length && hexDigitValue(text[p]) >= 0; ++k)
            v = v * 16 + uint32_t(hexDigitValue(text[p++]));
          put(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            uint32_t v = uint32_t(e - '0');
            for (int32_t k = 1; k < 3 && p < length && text[p] >= '0' && text[p] <= '7'; ++k)
              v = v * 8 + uint32_t(text[p++] - '0');
            // Three octal digits can reach 511; the mask keeps the low 8 bits, so \101 gives 65
            // and \400 gives 0.
            put(v & 0xff);
            break;
          }
          *position = p;
          if (count != nullptr) *count = n;
          if (wide != nullptr) *wide = w;
          return stUnknownEscape;
      }
      continue;
    }
    if (isHighByte(c) && ctx != nullptr && ctx->textCodec.decode != nullptr) {
      uint16_t ch = 0;
      int32_t q = p;
      const int32_t ok = ctx->textCodec.decode(reinterpret_cast<const uint8_t*>(text), &ch, &q, length);
      // Moves on by at least one byte even when the decoder leaves q where it was, since the loop
      // would otherwise never end.
      p = q > p ? q : p + 1;
      if (ok) put(ch);
      continue;
    }
    if (isLineEndChar(c) && line != nullptr) {
      // Only the counter treats CR LF as one: both characters are still stored in the string.
      if (!(c == '\r' && p + 1 < length && text[p + 1] == '\n')) ++*line;
    }
    put(uint8_t(c));
    ++p;
  }
  *position = p;
  if (count != nullptr) *count = n;
  if (wide != nullptr) *wide = w;
  return stOk;
}

// ---------------------------------------------------------------------------
// Verbatim text blocks

bool textBlockAt(EngineContext* ctx, const char* text, int32_t length, int32_t position) {
  if (ctx == nullptr) return false;
  return markerAt(ctx->textBlockStart, markerLength(ctx->textBlockStart), text, length, position);
}

// ctx must not be null and the begin marker must stand at *position, as textBlockAt tests, because
// neither is checked again here. The first end marker closes the block, so blocks do not nest.
int32_t readTextBlock(EngineContext* ctx, const char* text, int32_t length, int32_t* position, int32_t* start,
                      int32_t* blockLength, int32_t* line) {
  const int32_t beginLength = markerLength(ctx->textBlockStart);
  const int32_t endLength = markerLength(ctx->textBlockEnd);
  const int32_t from = *position + beginLength;
  int32_t p = from;
  int32_t lines = 0;
  while (true) {
    // Without an end marker set no block can close. On this return *position, *start, *blockLength
    // and *line are all unchanged.
    if (p >= length || endLength == 0) return stUnterminatedString;
    if (markerAt(ctx->textBlockEnd, endLength, text, length, p)) break;
    if (text[p] == '\n' || (text[p] == '\r' && !(p + 1 < length && text[p + 1] == '\n'))) ++lines;
    ++p;
  }
  // Lines are gathered in a local and added only on success, unlike in readStringLiteral, which
  // counts as it goes.
  if (line != nullptr) *line += lines;
  *start = from;
  *blockLength = p - from;
  *position = p + endLength;
  return stOk;
}
