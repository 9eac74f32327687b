// Formatted input and line reading: sscanf, fscanf, fgetl, fgets.
//
// The scanner works on 16-bit characters. Two positions advance together,
// one in the format and one in the input, and the format starts again at its
// beginning until the input is used up or a step fails. Scanned values are
// written as doubles straight into the free data space above the stack and
// become one value at the end: a column of numbers, or a char row when only
// characters were read.
//
// Line reading keeps the line in a char array reserved on the data stack.
// When the device is not ready in the middle of a line the handler leaves
// that buffer with a Token above it (the bytes read so far) and answers
// stRetryLater; the instruction, run again, finds the token and continues the
// line.
#include "ops/scan.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// ---------------------------------------------------------------------------
// Characters

inline bool isBlank(uint16_t c) { return c == ' ' || c == '\t'; }
inline bool isDigit(uint16_t c) { return c >= '0' && c <= '9'; }
inline bool isOctal(uint16_t c) { return c >= '0' && c <= '7'; }
inline int32_t hexValue(uint16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of a char array at depth; false for any other value.
bool charsAt(EngineContext* ctx, int32_t depth, const uint16_t** chars, int32_t* count) {
  if (3 * (int64_t(depth) + 1) > ctx->descUsed || !isCharArray(ctx, depth)) return false;
  void* data = nullptr;
  int32_t n = 0;
  if (getIntegerArray(ctx, depth, nullptr, nullptr, &n, nullptr, nullptr, &data) != stOk) return false;
  *chars = static_cast<const uint16_t*>(data);
  *count = n;
  return true;
}

// ---------------------------------------------------------------------------
// Number accumulators

// Decimal digits gathered for one correctly rounded conversion: the
// significant digits (as many as rounding can need), a decimal scale, and
// whether a nonzero digit was dropped beyond the kept ones.
struct DecimalDigits {
  static constexpr int32_t kKept = 800;
  char digits[kKept];
  int32_t kept = 0;
  bool dropped = false;
  bool significant = false;
  int64_t scale = 0;

  void addInteger(uint16_t c) {
    if (!significant && c == '0') return;
    significant = true;
    if (kept < kKept) {
      digits[kept++] = char(c);
    } else {
      if (c != '0') dropped = true;
      if (scale < INT32_MAX) ++scale;
    }
  }
  void addFraction(uint16_t c) {
    if (!significant && c == '0') {
      if (scale > INT32_MIN) --scale;
      return;
    }
    significant = true;
    if (kept < kKept) {
      digits[kept++] = char(c);
      if (scale > INT32_MIN) --scale;
    } else if (c != '0') {
      dropped = true;
    }
  }

  // The value times 10^exponent, negated with `negative`.
  double value(bool negative, int64_t exponent) const {
    char text[kKept + 40];
    int32_t pos = 0;
    if (negative) text[pos++] = '-';
    int64_t s = scale;
    if (kept == 0) {
      text[pos++] = '0';
      s = 0;
    } else {
      std::memcpy(text + pos, digits, size_t(kept));
      pos += kept;
      if (dropped) {  // a sticky digit: the value lies above the kept digits
        text[pos++] = '1';
        --s;
      }
      s += exponent;
    }
    if (s > 2000000000) s = 2000000000;
    if (s < -2000000000) s = -2000000000;
    text[pos++] = 'e';
    formatInt64(text, &pos, s, 0, 0, 0, 0, 0, 1, int32_t(sizeof text));
    double v = 0;
    parseDecimal(text, pos, nullptr, &v);
    return v;
  }
};

// Octal or hexadecimal digits: the leading 64 bits, a binary exponent for the
// digits beyond them and a sticky bit, so that the conversion to double
// rounds correctly however many digits there are.
struct BinaryDigits {
  int32_t bits;  // per digit: 3 or 4
  uint64_t mantissa = 0;
  int64_t exponent = 0;
  bool sticky = false;

  explicit BinaryDigits(int32_t b) : bits(b) {}
  void add(int32_t d) {
    if (mantissa >> (64 - bits)) {
      if (exponent < 100000) exponent += bits;
      if (d != 0) sticky = true;
    } else {
      mantissa = (mantissa << bits) | uint64_t(d);
    }
  }
  double value(bool negative) const {
    uint64_t m = mantissa;
    if (sticky) m |= 1;  // below the rounding position: mantissa has 61 bits or more
    double v = std::ldexp(double(m), int32_t(exponent));
    return negative ? -v : v;
  }
};

// ---------------------------------------------------------------------------
// The scanner

struct Scanner {
  EngineContext* ctx;
  const uint16_t* in;
  int32_t length;
  int32_t p = 0;
  double* values;  // the free data space above the stack
  int64_t stored = 0;
  int32_t count = 0;
  bool foundDigits = false;
  int32_t status = stOk;

  // Room for one more value in the free data space.
  bool room() {
    if (!dataRoom(ctx, int64_t(stored) + 1, srMayFill)) {
      status = stDataOverflow;
      return false;
    }
    return true;
  }
  bool store(double v) {
    if (!room()) return false;
    values[stored++] = v;
    return true;
  }
  void skipBlanks() {
    while (p < length && isBlank(in[p])) ++p;
  }
  bool at(uint16_t c) const { return p < length && in[p] == c; }
  // An optional sign, which takes one character of the width.
  bool sign(int64_t* left) {
    if (*left > 0 && p < length && (in[p] == '-' || in[p] == '+')) {
      const bool negative = in[p] == '-';
      ++p;
      --*left;
      return negative;
    }
    return false;
  }
};

// One number conversion ('d', 'i', 'o', 'x', 'e', 'f', 'g'). Answers false
// when it fails; blanks and a sign it read stay consumed.
bool scanNumber(Scanner* s, uint16_t conversion, int64_t width, double* out) {
  int64_t left = width > 0 ? width : INT64_MAX;
  s->skipBlanks();
  const uint16_t* in = s->in;
  const int32_t n = s->length;
  int32_t& p = s->p;

  if (conversion == 'o' || conversion == 'x') {
    const int32_t bits = conversion == 'o' ? 3 : 4;
    BinaryDigits acc(bits);
    int32_t digits = 0;
    while (left > 0 && p < n) {
      const int32_t d = hexValue(in[p]);
      if (d < 0 || d >= (1 << bits)) break;
      acc.add(d);
      ++p;
      --left;
      ++digits;
    }
    if (digits == 0) return false;
    *out = acc.value(false);
    return true;
  }

  const bool negative = s->sign(&left);

  if (conversion == 'd' || conversion == 'i') {
    if (left <= 0) return false;
    if (conversion == 'i' && p + 2 < n && in[p] == '0' && (in[p + 1] == 'x' || in[p + 1] == 'X') &&
        hexValue(in[p + 2]) >= 0) {
      p += 2;  // the prefix takes none of the width
      BinaryDigits acc(4);
      while (left > 0 && p < n && hexValue(in[p]) >= 0) {
        acc.add(hexValue(in[p]));
        ++p;
        --left;
      }
      *out = acc.value(negative);
      return true;
    }
    if (conversion == 'i' && p < n && in[p] == '0') {
      BinaryDigits acc(3);
      while (left > 0 && p < n && isOctal(in[p])) {
        acc.add(in[p] - '0');
        ++p;
        --left;
      }
      *out = acc.value(negative);
      return true;
    }
    DecimalDigits acc;
    int32_t digits = 0;
    while (left > 0 && p < n && isDigit(in[p])) {
      acc.addInteger(in[p]);
      ++p;
      --left;
      ++digits;
    }
    if (digits == 0) return false;
    *out = acc.value(negative, 0);
    return true;
  }

  // 'e', 'f', 'g': the width limits the sign and the integer digits; the
  // point and the fraction digits are read in full (the digits counting
  // toward the width), and the exponent only while width is left.
  if (left <= 0 || p >= n || !(isDigit(in[p]) || in[p] == '.')) return false;
  DecimalDigits acc;
  int32_t digits = 0;
  while (left > 0 && p < n && isDigit(in[p])) {
    acc.addInteger(in[p]);
    ++p;
    --left;
    ++digits;
  }
  int64_t exponent = 0;
  if (left > 0) {
    if (p < n && in[p] == '.') {
      ++p;
      while (p < n && isDigit(in[p])) {
        acc.addFraction(in[p]);
        ++p;
        if (left > 0) --left;
        ++digits;
      }
    }
    if (left > 0 && p < n && (in[p] == 'e' || in[p] == 'E')) {
      int32_t q = p + 1;
      bool expNegative = false;
      if (q < n && (in[q] == '-' || in[q] == '+')) {
        expNegative = in[q] == '-';
        ++q;
      }
      if (q < n && isDigit(in[q])) {  // an "e" without digits is not part of the number
        while (q < n && isDigit(in[q])) {
          if (exponent < 1000000000) exponent = exponent * 10 + (in[q] - '0');
          ++q;
        }
        if (expNegative) exponent = -exponent;
        p = q;
      }
    }
  }
  if (digits > 0) s->foundDigits = true;
  *out = acc.value(negative, exponent);
  return true;
}

// Scans in[0, length) with fmt[0, fmtLength); the values go to the free
// data space. Answers 0 or 3.
int32_t runScanner(Scanner* s, const uint16_t* fmt, int32_t fmtLength) {
  const int32_t m = fmtLength;
  int32_t f = 0;
  int32_t lastUnknown = -1;
  int32_t passStart = 0;
  while (s->p < s->length) {
    const uint16_t c = fmt[f];
    if (isBlank(c)) {
      s->skipBlanks();
      ++f;
    } else if (c != '%' || f + 1 >= m) {
      if (s->in[s->p] != c) break;
      ++s->p;
      ++f;
    } else {
      // A conversion: "%", an optional "*", an optional width, the letter.
      int32_t q = f + 1;
      bool suppress = false;
      if (fmt[q] == '*' && q + 1 < m) {
        suppress = true;
        ++q;
      }
      int64_t width = 0;
      while (q + 1 < m && isDigit(fmt[q])) {
        if (width < INT32_MAX) width = width * 10 + (fmt[q] - '0');
        ++q;
      }
      const uint16_t letter = fmt[q];
      f = q + 1;
      if (letter != '%' && !s->room()) return s->status;
      bool ok = true;
      switch (letter) {
        case '%':
          if (!s->at('%')) {
            ok = false;
            break;
          }
          ++s->p;
          break;
        case 'c':
          if (!suppress && !s->store(s->in[s->p])) return s->status;
          ++s->p;
          ++s->count;
          break;
        case 's': {
          int64_t left = width > 0 ? width : INT64_MAX;
          s->skipBlanks();
          while (left > 0 && s->p < s->length && !isBlank(s->in[s->p])) {
            if (!suppress && !s->store(s->in[s->p])) return s->status;
            ++s->p;
            --left;
          }
          ++s->count;
          break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'e':
        case 'f':
        case 'g': {
          double v = 0;
          ok = scanNumber(s, letter, width, &v);
          if (ok) {
            if (letter != 'e' && letter != 'f' && letter != 'g') s->foundDigits = true;
            if (!suppress && !s->store(v)) return s->status;
            ++s->count;
          }
          break;
        }
        default:
          // An unknown conversion is passed over; it ends the scan at the
          // start of the input or where the previous one was met.
          if (s->p == 0 || s->p == lastUnknown) {
            ok = false;
            break;
          }
          lastUnknown = s->p;
          break;
      }
      if (!ok) break;
    }
    if (f >= m) {
      f = 0;
      // A whole pass that consumed nothing would repeat for ever.
      if (s->p == passStart) break;
      passStart = s->p;
    }
  }
  return stOk;
}

// Turns the `n` doubles at the top of the free data space into a 1 x n char
// row of their codes.
int32_t pushCodesAsText(EngineContext* ctx, double* values, int64_t n) {
  const int64_t units = arrayHeaderUnits(2) + unitsForBytes(2 * n);
  if (!dataRoom(ctx, units)) return stDataOverflow;
  // The codes are packed to the front in place: code k overwrites only
  // bytes of values already read. Byte copies keep the order of the reads
  // and writes.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(values);
  for (int64_t k = 0; k < n; ++k) {
    double v;
    std::memcpy(&v, bytes + 8 * k, 8);
    const uint16_t code = uint16_t(doubleToIntegerBits(v, 2, true));
    std::memcpy(bytes + 2 * k, &code, 2);
  }
  uint8_t* elements = bytes + 8 * arrayHeaderUnits(2);
  std::memmove(elements, bytes, size_t(2 * n));
  // The push clears the last unit (the padding); the codes in it are kept.
  uint64_t* last = ctx->dataBase + ctx->dataTop + units - 1;
  const uint64_t kept = *last;
  const int32_t dims[2] = {1, int32_t(n)};
  uint16_t* out = nullptr;
  int32_t st = pushNewCharArray(ctx, 2, dims, &out);
  if (st != stOk) return st;
  *last = kept;
  uint8_t* end = reinterpret_cast<uint8_t*>(out + n);
  std::memset(end, 0, size_t(reinterpret_cast<uint8_t*>(last + 1) - end));
  return stOk;
}

// The scanner with the format given: pushes the results (see scanFormatted).
int32_t scanWithFormat(EngineContext* ctx, const uint16_t* text, int32_t length, const uint16_t* fmt,
                       int32_t fmtLength, int32_t nargout) {
  if (nargout > 3) return stTooManyArgout;
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  int32_t st = stOk;
  // Placeholders for the consumed characters (deepest) and the count.
  for (int32_t k = outputs; k >= 2; --k) {
    if ((st = pushRealScalar(ctx, 0.0)) != stOk) {
      dropValues(ctx, 0, outputs - k);
      return st;
    }
  }
  Scanner s{ctx, text, length, 0, reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop)};
  if (fmtLength > 0 && text != nullptr) st = runScanner(&s, fmt, fmtLength);
  if (st != stOk) {
    dropValues(ctx, 0, outputs - 1);
    return st;
  }
  if (s.stored == 0) {
    st = pushEmpty(ctx);
  } else if (!s.foundDigits) {
    st = pushCodesAsText(ctx, s.values, s.stored);
  } else {
    double* re = nullptr;
    st = pushNewMatrix(ctx, int32_t(s.stored), 1, &re, nullptr);  // the values are its data
  }
  if (st != stOk) {
    dropValues(ctx, 0, outputs - 1);
    return st;
  }
  if (outputs >= 2) *reinterpret_cast<double*>(valueDataAt(ctx, 1)) = s.count;
  if (outputs >= 3) *reinterpret_cast<double*>(valueDataAt(ctx, 2)) = s.p;
  return stOk;
}

// ---------------------------------------------------------------------------
// Arguments

// A descriptor or length argument: a real scalar, truncated; a value of
// another kind answers stWrongTypeArg, a non-scalar 48.
int32_t scalarArg(EngineContext* ctx, int32_t depth, int32_t* n) {
  double x = 0;
  int32_t st = getRealScalar(ctx, depth, &x);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  *n = clampToInt32(x);
  return stOk;
}

// The line buffer on top of the stack: its characters and capacity.
bool topBuffer(EngineContext* ctx, uint16_t** buffer, int32_t* capacity) {
  const uint16_t* chars = nullptr;
  if (!charsAt(ctx, 0, &chars, capacity)) return false;
  *buffer = const_cast<uint16_t*>(chars);
  return true;
}

// Reads one line into the buffer on top of the stack, or a fresh buffer
// reserved with half the free data space. With a Token on top (removed
// first: the caller saw it) `start` bytes are already in the buffer. On
// success the buffer has become the 1 x n char row of the line. When the
// device is not ready a Token with the bytes read so far is pushed above the
// buffer and stRetryLater answered; a stWaitInput after some bytes is kept the
// same way, so that nothing read is lost. Any other status removes the buffer.
int32_t readLineIntoBuffer(EngineContext* ctx, int32_t fd, bool removeNewline, bool resuming, int32_t start,
                           int32_t maximum) {
  uint16_t* buffer = nullptr;
  int32_t size = 0;
  int32_t st;
  if (resuming) {
    if (!topBuffer(ctx, &buffer, &size)) return stIllegal;
  } else {
    size = -2;  // half the free data space
    if ((st = reserveWideCharArray(ctx, &size, &buffer)) != stOk) return st;
    start = 0;
    if (size <= 0) {  // no room for a single character: not an empty line
      dropValues(ctx, 0, 1);
      return stDataOverflow;
    }
  }
  int32_t capacity = size;
  if (maximum >= 0 && maximum < capacity) capacity = maximum;
  int32_t count = 0;
  st = readTextLine(ctx, fd, removeNewline, buffer, start, capacity, &count);
  if (st == stRetryLater || (st == stWaitInput && count > 0)) {
    int32_t pst = pushToken(ctx, count);
    return pst != stOk ? pst : st;
  }
  if (st != stOk) {
    dropValues(ctx, 0, 1);
    return st;
  }
  return finishWideCharArray(ctx, count);
}

// ---------------------------------------------------------------------------
// Handlers

int32_t sscanfStep(EngineContext* ctx, VmStep* step) { return opSscanf(ctx, operandWord(step, 0)); }
int32_t fscanfStep(EngineContext* ctx, VmStep* step) {
  return opFscanf(ctx, operandWord(step, 0), operandWord(step, 1));
}
int32_t fgetlStep(EngineContext* ctx, VmStep* step) { return opFgetl(ctx, operandWord(step, 0), true); }
int32_t fgetsStep(EngineContext* ctx, VmStep* step) { return opFgetl(ctx, operandWord(step, 0), false); }
int32_t freadStep(EngineContext* ctx, VmStep* step) {
  return opFread(ctx, 0, operandWord(step, 0), operandWord(step, 1));
}
int32_t sreadStep(EngineContext* ctx, VmStep* step) {
  return opFread(ctx, 1, operandWord(step, 0), operandWord(step, 1));
}
int32_t fwriteStep(EngineContext* ctx, VmStep* step) { return opFwrite(ctx, 'f', operandWord(step, 0)); }
int32_t swriteStep(EngineContext* ctx, VmStep* step) { return opFwrite(ctx, 's', operandWord(step, 0)); }
int32_t bwriteStep(EngineContext* ctx, VmStep* step) { return opFwrite(ctx, 'b', operandWord(step, 0)); }

// Decodes n bytes with the context's decoder into at most capacity units at
// out; answers the units written. The units may overwrite bytes already
// decoded (out may lie below bytes), never one still to be read.
int32_t decodeBytes(EngineContext* ctx, const uint8_t* bytes, int32_t n, uint16_t* out, int32_t capacity) {
  int32_t pos = 0, units = 0;
  while (pos < n && units < capacity) {
    uint16_t ch = 0;
    const int32_t before = pos;
    ctx->textCodec.decode(bytes, &ch, &pos, n);
    if (pos <= before) pos = before + 1;
    out[units++] = ch;
  }
  return units;
}

// The longest character the decoders read: a 4-byte UTF-8 sequence.
constexpr int32_t kLongestCharacter = 4;

// Where the run of bytes the decoder refuses at the end of n bytes begins,
// when that run is shorter than a character (the start of a character that
// the cut split); n otherwise.
int32_t undecodedTail(EngineContext* ctx, const uint8_t* bytes, int32_t n) {
  int32_t pos = 0, failedFrom = -1;
  while (pos < n) {
    uint16_t ch = 0;
    const int32_t before = pos;
    const int32_t ok = ctx->textCodec.decode(bytes, &ch, &pos, n);
    if (pos <= before) pos = before + 1;
    if (ok) failedFrom = -1;
    else if (failedFrom < 0) failedFrom = before;
  }
  return failedFrom >= 0 && n - failedFrom < kLongestCharacter ? failedFrom : n;
}

// The bytes of a character that a cut line split (k of them): reads the
// rest, one byte at a time, until the decoder takes them all, a line end
// comes or the stream has nothing more, and decodes them into at most room
// units at out. Answers the units written.
int32_t completeCutCharacter(EngineContext* ctx, int32_t fd, const uint8_t* tail, int32_t k, uint16_t* out,
                             int32_t room) {
  uint8_t bytes[2 * kLongestCharacter];
  std::memcpy(bytes, tail, size_t(k));
  int32_t n = k;
  while (n < k + kLongestCharacter - 1 && undecodedTail(ctx, bytes, n) < n && bytes[n - 1] != '\n') {
    int32_t got = 0;
    if (streamRead(ctx, fd, reinterpret_cast<char*>(bytes) + n, 1, 1, &got) != stOk || got != 1) break;
    ++n;
  }
  return decodeBytes(ctx, bytes, n, out, room);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

int32_t scanFormatted(EngineContext* ctx, const uint16_t* text, int32_t length, int32_t nargout) {
  const uint16_t* fmt = nullptr;
  int32_t fmtLength = 0;
  if (!charsAt(ctx, 0, &fmt, &fmtLength)) return stBadArg;
  return scanWithFormat(ctx, text, length, fmt, fmtLength, nargout);
}

int32_t readTextLine(EngineContext* ctx, int32_t fd, bool removeNewline, uint16_t* buffer, int32_t start,
                     int32_t capacity, int32_t* count) {
  *count = 0;
  if (capacity < 0) capacity = 0;
  const bool decoding = ctx->textCodec.decode != nullptr;
  // Without a decoder the bytes go to the start of the buffer and are
  // widened in place; with one they go to the upper half and are decoded
  // from the start (a character never takes fewer bytes than its unit).
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer) + (decoding ? capacity : 0);
  const int32_t byteCapacity = capacity;
  if (start < 0) start = 0;
  if (start > byteCapacity) start = byteCapacity;
  int32_t got = 0;
  int32_t st = streamRead(ctx, fd, reinterpret_cast<char*>(bytes) + start, byteCapacity - start, 1, &got);
  if (got < 0) got = 0;
  const int32_t total = start + got;
  if (st == stEof && total > 0) st = stOk;  // the stream ended after an earlier part of the line
  if (st != stOk) {
    *count = total;
    return st;
  }
  int32_t chars = 0;
  if (!decoding) {
    for (int32_t i = total - 1; i >= 0; --i) buffer[i] = bytes[i];
    chars = total;
  } else {
    // A line cut at the buffer's end may stop inside a character: its bytes
    // are set apart, completed from the stream and decoded after the rest.
    // Standard input hands over a whole line at once and drops the rest of a
    // longer one, so there is nothing to complete the character from (a
    // further read would wait for the next line): it goes with the rest.
    const bool cut = total == byteCapacity && total > 0 && bytes[total - 1] != '\n';
    const int32_t end = cut ? undecodedTail(ctx, bytes, total) : total;
    chars = decodeBytes(ctx, bytes, end, buffer, capacity);
    if (end < total && fd != 0)
      chars += completeCutCharacter(ctx, fd, bytes + end, total - end, buffer + chars, capacity - chars);
  }
  if (removeNewline && chars > 0 && buffer[chars - 1] == '\n') --chars;
  *count = chars;
  return stOk;
}

int32_t opSscanf(EngineContext* ctx, int32_t nargout) {
  int32_t st = checkArgs(ctx, 2, "SS");
  if (st != stOk) return st;
  const uint16_t* text = nullptr;
  int32_t length = 0;
  if (!charsAt(ctx, 1, &text, &length)) return stWrongTypeArg;
  st = scanFormatted(ctx, text, length, nargout);
  if (st != stOk) return st;
  dropValues(ctx, nargout < 1 ? 1 : nargout, 2);
  return stOk;
}

int32_t opFscanf(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  int32_t start = 0;
  const bool resuming = getToken(ctx, 0, &start) != 0;
  if (resuming) dropValues(ctx, 0, 1);
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  if (nargout > 2) return stTooManyArgout;
  // Depths of the arguments: the line buffer lies above them on a resumption.
  const int32_t above = resuming ? 1 : 0;
  const uint16_t* fmt = nullptr;
  int32_t fmtLength = 0;
  // The format is checked before any input is taken.
  if (!charsAt(ctx, above, &fmt, &fmtLength)) return stBadArg;
  int32_t fd = 0;
  int32_t st;
  if (nargin == 2 && (st = scalarArg(ctx, above + 1, &fd)) != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  // Room for the scanner's own pushes stays free: the buffer takes half.
  if ((st = readLineIntoBuffer(ctx, fd, true, resuming, start, -1)) != stOk) return st;
  const uint16_t* line = nullptr;
  int32_t lineLength = 0;
  charsAt(ctx, 0, &line, &lineLength);
  charsAt(ctx, 1, &fmt, &fmtLength);
  st = scanWithFormat(ctx, line, lineLength, fmt, fmtLength, nargout);
  if (st != stOk) return st;
  dropValues(ctx, nargout < 1 ? 1 : nargout, nargin + 1);
  return stOk;
}

int32_t opFgetl(EngineContext* ctx, int32_t nargin, bool removeNewline) {
  int32_t start = 0;
  const bool resuming = getToken(ctx, 0, &start) != 0;
  if (resuming) dropValues(ctx, 0, 1);
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  const int32_t above = resuming ? 1 : 0;
  int32_t fd = 0, maximum = -1;
  int32_t st;
  if (nargin == 2) {
    if ((st = scalarArg(ctx, above, &maximum)) != stOk) return st;
    if (maximum < 0) maximum = 0;
  }
  if ((st = scalarArg(ctx, above + nargin - 1, &fd)) != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  if ((st = readLineIntoBuffer(ctx, fd, removeNewline, resuming, start, maximum)) != stOk) return st;
  dropValues(ctx, 1, nargin);
  return stOk;
}

void registerFormattedInputOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_sscanf] = &sscanfStep;
  table->handler[RUX_op_fscanf] = &fscanfStep;
  table->handler[RUX_op_fgetl] = &fgetlStep;
  table->handler[RUX_op_fgets] = &fgetsStep;
  table->handler[RUX_op_fread] = &freadStep;
  table->handler[RUX_op_sread] = &sreadStep;
  table->handler[RUX_op_fwrite] = &fwriteStep;
  table->handler[RUX_op_swrite] = &swriteStep;
  table->handler[RUX_op_bwrite] = &bwriteStep;
}
