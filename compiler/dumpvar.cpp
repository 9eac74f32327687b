// The value-to-source writer and dumpvar.
//
// The walk over a value is not recursive: a list being written stays on the
// stack below its spread elements, so that its field names, class name and
// cell dimensions are at hand when they are needed, and the nesting is kept
// in a small array of element counters and three bit words.
//
// Every number is written so that reading it back gives the same bits: the
// display formatter's text at the caller's precision when it reads back
// exactly, else the shortest text of up to 17 significant digits that does.
// Runs and ranges are only used where the rebuilt elements are the written
// ones bit for bit. Texts, field names and class names are quoted with
// escapes decided on what is finally written, so that no value turns into
// code when the text runs.
#include "compiler/dumpvar.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/loops.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/value.h"

// ---------------------------------------------------------------------------
// The 16-bit buffer

void appendAsciiToWide(uint16_t* buffer, int32_t* position, const char* text, int32_t capacity) {
  if (buffer == nullptr || position == nullptr || text == nullptr) return;
  while (*text != 0 && *position < capacity) buffer[(*position)++] = static_cast<uint8_t>(*text++);
}

void widenInPlace(uint16_t* buffer, int32_t* position, int32_t n, int32_t capacity) {
  if (buffer == nullptr || position == nullptr || n <= 0) return;
  if (int64_t(*position) + n > capacity) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer) + 2 * int64_t(*position);
  // Last byte first: character i covers bytes 2i and 2i + 1, never a byte
  // before i that is still to be read.
  for (int32_t i = n - 1; i >= 0; --i) buffer[*position + i] = bytes[i];
  *position += n;
}

int32_t flushWideBuffer(EngineContext* ctx, int32_t fd, const uint16_t* text, int32_t n, int32_t capacity) {
  if (text == nullptr || n <= 0) return stOk;
  uint8_t local[16];
  uint8_t* scratch = local;
  int32_t size = 16;
  const int64_t tail = (int64_t(capacity) - n) * 2;
  if (tail > 16) {
    scratch = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(text) + n);
    size = tail > 0x40000000 ? 0x40000000 : int32_t(tail);
  }
  int32_t fill = 0;
  if (ctx->textCodec.encode != nullptr) {
    int32_t i = 0;
    while (i < n) {
      if (fill + 3 >= size) {
        // TODO: answer the write's status; a dump to a descriptor that refuses it still answers 0 (here and below)
        (void)streamWrite(ctx, fd, reinterpret_cast<const char*>(scratch), fill);
        fill = 0;
      }
      if (encodeCodecCharacter(ctx, text, n, &i, scratch, &fill, size) == 0) {
        if (fill == 0) {
          ++i;  // a character that fits nowhere is dropped rather than looped on
        } else {
          (void)streamWrite(ctx, fd, reinterpret_cast<const char*>(scratch), fill);
          fill = 0;
        }
      }
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (fill >= size) {
        (void)streamWrite(ctx, fd, reinterpret_cast<const char*>(scratch), fill);
        fill = 0;
      }
      scratch[fill++] = static_cast<uint8_t>(text[i]);
    }
  }
  if (fill > 0) (void)streamWrite(ctx, fd, reinterpret_cast<const char*>(scratch), fill);
  return stOk;
}

namespace {

// ---------------------------------------------------------------------------
// Numbers

bool sameDoubleBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameFloatBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The double a literal text gives as the compiler reads it.
bool readBack(const char* text, int32_t len, double* out) {
  int32_t q = 0;
  return parseDecimal(text, len, &q, out) == 1 && q == len;
}

// True when the text reads back as x (as a double, or once rounded to
// single precision).
bool readsBackAs(const char* text, int32_t len, double x, bool single) {
  double y = 0;
  if (!readBack(text, len, &y)) return false;
  if (single) return sameFloatBits(static_cast<float>(y), static_cast<float>(x));
  return sameDoubleBits(y, x);
}

// The exponent "e+05" / "e-07" in the form the formatters use: "e5", "e-7".
int32_t tidyExponent(char* text, int32_t len) {
  char* e = std::strchr(text, 'e');
  if (e == nullptr) return len;
  char* src = e + 1;
  char* dst = e + 1;
  if (*src == '+') ++src;
  else if (*src == '-') *dst++ = *src++;
  while (*src == '0' && src[1] != 0) ++src;
  while (*src != 0) *dst++ = *src++;
  *dst = 0;
  return int32_t(dst - text);
}

constexpr int32_t kNumberText = 48;

// Zeros at the end of a fraction (before any exponent) say nothing: the
// formatter keeps them when its digits come from a long fraction.
int32_t dropFractionZeros(char* text, int32_t len) {
  char* dot = std::strchr(text, '.');
  if (dot == nullptr) return len;
  char* e = std::strchr(text, 'e');
  char* end = e != nullptr ? e : text + len;
  char* last = end;
  while (last > dot + 1 && last[-1] == '0') --last;
  if (last == dot + 1) --last;  // no fraction digit left: the point goes too
  if (last == end) return len;
  std::memmove(last, end, size_t(text + len - end) + 1);
  return len - int32_t(end - last);
}

// The text of a real number: the formatter's 'g' text at the precision when
// it reads back exactly, else the shortest one of up to 17 significant
// digits that does. NaN and the infinities as the formatter writes them.
int32_t numberText(double x, bool single, int32_t precision, char* out) {
  int32_t p = 0;
  formatDouble(out, &p, x, precision, 'g', 0, 0, 0, 0, 0, 0, 0, kNumberText);
  out[p] = 0;
  if (!std::isfinite(x)) return p;
  p = dropFractionZeros(out, p);
  if (readsBackAs(out, p, x, single)) return p;
  // Correctly rounded digits, whatever the locale.
  int32_t n = 0;
  for (int32_t digits = 1; digits <= 17; ++digits) {
    const std::to_chars_result r = std::to_chars(out, out + kNumberText - 1, x, std::chars_format::general, digits);
    if (r.ec != std::errc()) continue;
    *r.ptr = 0;
    n = tidyExponent(out, int32_t(r.ptr - out));
    if (readsBackAs(out, n, x, single)) return n;
  }
  return n;  // 17 digits always read back
}

bool isPositiveZero(double x) { return x == 0 && !std::signbit(x); }

// ---------------------------------------------------------------------------
// Output of the array writer

struct ArrayOut {
  EngineContext* ctx;
  int32_t fd;
  bool stringMode;
  uint16_t* buf;
  int32_t cap;
  int32_t* pos;
  int32_t half;       // H: the tests are made against half the capacity
  int64_t lineChars;  // characters of the current line
  bool cut;           // a character did not fit the buffer
  bool encoder;       // the context encodes characters for output
};

void put(ArrayOut* o, uint16_t ch) {
  if (*o->pos < o->cap) {
    o->buf[(*o->pos)++] = ch;
  } else {
    o->cut = true;
  }
  ++o->lineChars;
}

void putAscii(ArrayOut* o, const char* text) {
  while (*text != 0) put(o, static_cast<uint8_t>(*text++));
}

// The decimal digits of a signed integer, NUL-terminated, in t.
const char* decimalText(int64_t v, char (&t)[24]) {
  int32_t p = 0;
  formatInt64(t, &p, v, 0, 0, 0, 0, 0, 1, sizeof t);
  t[p] = 0;
  return t;
}

void putInt(ArrayOut* o, int64_t v) {
  char t[24];
  putAscii(o, decimalText(v, t));
}

void flushOut(ArrayOut* o) {
  if (o->stringMode) return;
  // TODO: answer the write's status; a dump to a descriptor that refuses it still answers 0
  (void)flushWideBuffer(o->ctx, o->fd, o->buf, *o->pos, o->cap);
  *o->pos = 0;
}

// A line break inside an array: LF in string mode; else the scratch is
// flushed, the stream's line end written and the interrupt polled.
int32_t lineBreak(ArrayOut* o) {
  o->lineChars = 0;
  if (o->stringMode) {
    if (*o->pos < o->cap) o->buf[(*o->pos)++] = 10;
    else o->cut = true;
    return stOk;
  }
  flushOut(o);
  (void)streamNewline(o->ctx, o->fd);
  return pollInterrupt(o->ctx) ? stHalted : stOk;
}

// The escape that stands for one character inside quotes, written to out
// (NUL-terminated); 0 when the character is written as it is. A backslash
// and one letter for the codes 7 to 13, a backslash before an apostrophe or
// a backslash, \xNN for the other codes below 32 and 127 (and, with
// escapeHigh, for 128 to 255), \uNNNN above 255 unless encoded: without an
// encoder only the low byte would reach the output, which could be a quote.
int32_t quotedEscape(uint16_t ch, bool encoded, bool escapeHigh, char (&out)[8]) {
  static const char kLetters[] = "abtnvfr";  // codes 7 to 13
  static const char kHex[] = "0123456789abcdef";
  int32_t n = 0;
  if (ch >= 7 && ch <= 13) {
    out[n++] = '\\';
    out[n++] = kLetters[ch - 7];
  } else if (ch == '\'' || ch == '\\') {
    out[n++] = '\\';
    out[n++] = char(ch);
  } else if (ch < 32 || ch == 127 || (escapeHigh && ch >= 128 && ch <= 255)) {
    out[n++] = '\\';
    out[n++] = 'x';
    out[n++] = kHex[(ch >> 4) & 15];
    out[n++] = kHex[ch & 15];
  } else if (ch > 255 && !encoded) {
    out[n++] = '\\';
    out[n++] = 'u';
    for (int32_t shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(ch >> shift) & 15];
  }
  out[n] = 0;
  return n;
}

// One character of a quoted text.
void putChar(ArrayOut* o, uint16_t ch) {
  char escape[8];
  if (quotedEscape(ch, o->encoder, false, escape) > 0) putAscii(o, escape);
  else put(o, ch);
}

int32_t writeCharRows(ArrayOut* o, const uint16_t* chars, int32_t rows, int32_t cols) {
  if (rows == 0) {
    putAscii(o, "''");
    return stOk;
  }
  if (rows > 1) put(o, '[');
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) {
      int32_t st = lineBreak(o);
      if (st != stOk) return st;
    }
    put(o, '\'');
    for (int32_t c = 0; c < cols; ++c) {
      putChar(o, chars[int64_t(r) * cols + c]);
      if (*o->pos + 10 >= o->half) {
        if (o->stringMode) return stDataOverflow;
        flushOut(o);
      }
    }
    put(o, '\'');
    flushOut(o);
  }
  if (rows > 1) put(o, ']');
  return stOk;
}

// ---------------------------------------------------------------------------
// Element access of the numeric writer

struct Elements {
  const void* re;
  const void* im;
  int32_t cols;
  bool isDouble, isSingle, isLogical;
  int32_t size;  // integer classes: 1, 2, 4, 8
  bool isUnsigned;
};

double realAt(const Elements& e, int64_t i) {
  if (e.isSingle) return static_cast<const float*>(e.re)[i];
  return static_cast<const double*>(e.re)[i];
}
double imagAt(const Elements& e, int64_t i) {
  if (e.im == nullptr) return 0;
  if (e.isSingle) return static_cast<const float*>(e.im)[i];
  return static_cast<const double*>(e.im)[i];
}

// Same bits in the element's precision.
bool sameElementValue(const Elements& e, double a, double b) {
  if (e.isSingle) return sameFloatBits(static_cast<float>(a), static_cast<float>(b));
  return sameDoubleBits(a, b);
}

// The bits of an integer element, sign-extended for signed classes.
int64_t integerAt(const Elements& e, int64_t i) {
  const auto* bytes = static_cast<const uint8_t*>(e.re) + i * e.size;
  switch (e.size) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, bytes, 1);
      return e.isUnsigned ? int64_t(v) : int64_t(int8_t(v));
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, bytes, 2);
      return e.isUnsigned ? int64_t(v) : int64_t(int16_t(v));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, bytes, 4);
      return e.isUnsigned ? int64_t(v) : int64_t(int32_t(v));
    }
    default: {
      int64_t v;
      std::memcpy(&v, bytes, 8);
      return v;
    }
  }
}

const char* integerClassName(int32_t size, bool isUnsigned) {
  switch (size) {
    case 1: return isUnsigned ? "uint8" : "int8";
    case 2: return isUnsigned ? "uint16" : "int16";
    case 4: return isUnsigned ? "uint32" : "int32";
    default: return isUnsigned ? "uint64" : "int64";
  }
}

// An integer value; the class suffix when asked. The lowest value of a
// signed class cannot be a negated literal (its magnitude does not fit the
// class), so it is written as a conversion of the exact double instead.
void putIntegerValue(ArrayOut* o, int64_t v, int32_t size, bool isUnsigned, bool suffix) {
  const char* cls = integerClassName(size, isUnsigned);
  const bool lowest = !isUnsigned && size < 8 ? v == -(int64_t{1} << (8 * size - 1))
                                              : (!isUnsigned && v == INT64_MIN);
  if (suffix && lowest) {
    putAscii(o, cls);
    put(o, '(');
    putInt(o, v);
    put(o, ')');
    return;
  }
  char t[24];
  int32_t p = 0;
  formatInt64(t, &p, v, isUnsigned ? 1 : 0, 0, 0, 0, 0, 1, sizeof t);
  t[p] = 0;
  putAscii(o, t);
  if (suffix) putAscii(o, cls);
}

void putNumber(ArrayOut* o, double x, bool single, int32_t precision) {
  char t[kNumberText];
  numberText(x, single, precision, t);
  putAscii(o, t);
}

// A complex element with its imaginary part always present: re+imj when
// that reads back exactly, else complex(re,im).
void putComplex(ArrayOut* o, double re, double im, bool single, int32_t precision) {
  const bool compact = std::isfinite(re) && std::isfinite(im) && im != 0 && !(re == 0 && std::signbit(re));
  if (!compact) {
    putAscii(o, "complex(");
    putNumber(o, re, single, precision);
    put(o, ',');
    putNumber(o, im, single, precision);
    put(o, ')');
    return;
  }
  putNumber(o, re, single, precision);
  put(o, im < 0 ? '-' : '+');
  putNumber(o, std::fabs(im), single, precision);
  put(o, 'j');
}

// Elements c, c+1, ... of the row that a written range v:w rebuilds bit for
// bit: the range value starts at the start's value and adds 1 at each step,
// and has as many elements as its count rule gives. Answers the run length.
int32_t rangeRun(const Elements& e, int64_t rowStart, int32_t c, int32_t precision) {
  const double v = realAt(e, rowStart + c);
  if (!std::isfinite(v)) return 0;
  char t[kNumberText];
  double start = 0;
  int32_t len = numberText(v, e.isSingle, precision, t);
  if (!readBack(t, len, &start)) return 0;
  int32_t n = 1;
  double element = v;  // v + k in the element's precision
  double rebuilt = start;
  while (c + n < e.cols) {
    element = e.isSingle ? double(static_cast<float>(element) + 1.0f) : element + 1.0;
    rebuilt = rebuilt + 1.0;
    const double x = realAt(e, rowStart + c + n);
    if (!sameElementValue(e, x, element) || !sameElementValue(e, x, rebuilt)) break;
    ++n;
  }
  // The count rule of the range must agree with the run.
  while (n >= 3) {
    double stop = 0;
    len = numberText(realAt(e, rowStart + c + n - 1), e.isSingle, precision, t);
    int32_t count = 0;
    if (readBack(t, len, &stop) && doubleRangeCount(start, stop, 1.0, &count) == stOk && count == n) break;
    --n;
  }
  return n;
}

int32_t writeNumericRows(ArrayOut* o, const Elements& e, int32_t rows, int32_t precision) {
  const int32_t cols = e.cols;
  const bool integer = !e.isDouble && !e.isSingle && !e.isLogical;
  const int32_t P = e.isSingle ? 7 : precision;
  // A complex array whose every element is zero would come back real from
  // a run of zeros.
  bool zeroRuns = true;
  if (e.im != nullptr) {
    zeroRuns = false;
    for (int64_t i = 0; i < int64_t(rows) * cols && !zeroRuns; ++i)
      zeroRuns = !isPositiveZero(realAt(e, i)) || !isPositiveZero(imagAt(e, i));
  }
  for (int32_t r = 0; r < rows; ++r) {
    const int64_t base = int64_t(r) * cols;
    int32_t c = 0;
    while (c < cols) {
      int32_t n = 1;
      if (integer) {
        const int64_t v = integerAt(e, base + c);
        int32_t m = 1;
        while (c + m < cols && integerAt(e, base + c + m) == v) ++m;
        const bool wide = e.size == 8;
        bool exactAsDouble = true;
        if (wide) {
          const double d = e.isUnsigned ? double(uint64_t(v)) : double(v);
          exactAsDouble = e.isUnsigned ? clampToUint64(d) == uint64_t(v) && d < 18446744073709551616.0
                                       : clampToInt64(d) == v && d < 9223372036854775808.0;
        }
        // 8-byte arrays have no class wrapper: their runs carry the class
        // (a product with a double would be a double).
        const char* runClass = wide ? (e.isUnsigned ? ",'uint64')" : ",'int64')") : ")";
        if (v == 0 && m >= 5) {
          putAscii(o, "zeros(1,");
          putInt(o, m);
          putAscii(o, runClass);
          n = m;
        } else if (m >= 5 && exactAsDouble) {
          if (v != 1) {
            putIntegerValue(o, v, e.size, e.isUnsigned, wide);
            put(o, '*');
          }
          putAscii(o, "ones(1,");
          putInt(o, m);
          putAscii(o, runClass);
          n = m;
        } else {
          putIntegerValue(o, v, e.size, e.isUnsigned, wide || (rows == 1 && cols == 1));
        }
      } else if (e.isLogical) {
        const uint8_t* b = static_cast<const uint8_t*>(e.re);
        const bool v = b[base + c] != 0;
        int32_t m = 1;
        while (c + m < cols && (b[base + c + m] != 0) == v) ++m;
        putAscii(o, v ? "true" : "false");
        if (m >= 2) {
          putAscii(o, "(1,");
          putInt(o, m);
          put(o, ')');
        }
        n = m;
      } else {
        const double v = realAt(e, base + c);
        const double vi = imagAt(e, base + c);
        bool done = false;
        auto isZeroAt = [&](int64_t i) { return isPositiveZero(realAt(e, i)) && isPositiveZero(imagAt(e, i)); };
        if (zeroRuns && c + 5 < cols && isZeroAt(base + c)) {
          int32_t m = 1;
          while (c + m < cols && isZeroAt(base + c + m)) ++m;
          if (m >= 5) {
            putAscii(o, "zeros(1,");
            putInt(o, m);
            put(o, ')');
            n = m;
            done = true;
          }
        }
        if (!done && e.im != nullptr) {
          putComplex(o, v, vi, e.isSingle, P);
          done = true;
        }
        if (!done && c + 3 < cols && !std::isnan(v)) {
          int32_t m = 1;
          while (c + m < cols && sameElementValue(e, realAt(e, base + c + m), v)) ++m;
          if (m >= 5 || (m >= 3 && v != 1)) {
            if (isPositiveZero(v)) {
              putAscii(o, "zeros(1,");
            } else if (v == 1) {
              putAscii(o, "ones(1,");
            } else {
              putNumber(o, v, e.isSingle, P);
              putAscii(o, "*ones(1,");
            }
            putInt(o, m);
            put(o, ')');
            n = m;
            done = true;
          }
        }
        if (!done && c + 2 < cols && std::fabs(v) * 0x1p-52 < 0.1) {
          const int32_t m = rangeRun(e, base, c, P);
          if (m >= 3) {
            putNumber(o, v, e.isSingle, P);
            put(o, ':');
            putNumber(o, realAt(e, base + c + m - 1), e.isSingle, P);
            n = m;
            done = true;
          }
        }
        if (!done) putNumber(o, v, e.isSingle, P);
      }
      c += n;
      const bool last = c >= cols;
      if (!last) put(o, ',');
      if (*o->pos + 50 >= o->half) {
        if (o->stringMode) return stDataOverflow;
        flushOut(o);
      }
      if (o->lineChars >= 60 && !last) {
        if (o->stringMode) {
          putAscii(o, "...");
          int32_t st = lineBreak(o);
          if (st != stOk) return st;
        } else {
          flushOut(o);
          putAscii(o, "...");
          flushOut(o);
          o->lineChars = 0;
          (void)streamNewline(o->ctx, o->fd);
          if (pollInterrupt(o->ctx)) return stHalted;
        }
      }
    }
    flushOut(o);
    if (r + 1 < rows) {
      int32_t st = lineBreak(o);
      if (st != stOk) return st;
    }
  }
  return stOk;
}

int32_t writeArrayBody(ArrayOut* o, const char* name, int32_t nameLength, const void* re, const void* im,
                       int32_t rows, int32_t cols, bool isDouble, bool isSingle, bool isChar, bool isLogical,
                       int32_t elementSize, bool isUnsigned, int32_t precision) {
  if (name != nullptr && nameLength > 0) {
    for (int32_t i = 0; i < nameLength; ++i) put(o, static_cast<uint8_t>(name[i]));
    putAscii(o, " = ");
  }
  const int64_t count = int64_t(rows) * cols;
  int32_t st = stOk;
  if (isChar) {
    if (count == 0 && !(rows == 0 && cols == 0)) {
      // '' is 0 x 0: other empty shapes are built.
      putAscii(o, "char(zeros(");
      putInt(o, rows);
      put(o, ',');
      putInt(o, cols);
      putAscii(o, "))");
    } else {
      st = writeCharRows(o, static_cast<const uint16_t*>(re), rows, cols);
    }
  } else {
    const bool scalar = rows == 1 && cols == 1;
    const bool integer = !isDouble && !isSingle && !isLogical;
    bool owed = false;
    if (isSingle && (!scalar || im != nullptr || !std::isfinite(*static_cast<const float*>(re)))) {
      // A scalar takes the literal suffix, which only finite real numbers have.
      putAscii(o, "single(");
      owed = true;
    } else if (integer && !scalar && (elementSize != 8 || count == 0)) {
      putAscii(o, integerClassName(elementSize, isUnsigned));
      put(o, '(');
      owed = true;
    } else if (isLogical && count == 0) {
      putAscii(o, "logical(");
      owed = true;
    }
    const bool bracket = !scalar && (count > 0 || (rows == 0 && cols == 0));
    if (count == 0 && !bracket) {
      // [] is 0 x 0: other empty shapes are built.
      putAscii(o, "zeros(");
      putInt(o, rows);
      put(o, ',');
      putInt(o, cols);
      put(o, ')');
    } else {
      if (bracket) put(o, '[');
      Elements e{re, im, cols, isDouble, isSingle, isLogical, elementSize, isUnsigned};
      st = writeNumericRows(o, e, rows, precision);
      if (st == stOk && bracket) put(o, ']');
    }
    if (st == stOk) {
      if (owed) put(o, ')');
      else if (isSingle && scalar) putAscii(o, "single");
    }
  }
  if (st == stOk && name != nullptr && nameLength > 0) put(o, ';');
  if (st == stOk && o->cut) st = stDataOverflow;
  flushOut(o);
  return st;
}

}  // namespace

int32_t writeArrayAsSource(EngineContext* ctx, uint16_t* buffer, int32_t capacity, int32_t* position, int32_t fd,
                           const char* name, int32_t nameLength, const void* re, const void* im, int32_t rows,
                           int32_t cols, uint8_t isDouble, uint8_t isSingle, uint8_t isChar, uint8_t isLogical,
                           int32_t elementSize, uint8_t isUnsigned, int32_t precision) {
  const bool stringMode = fd < 0;
  if (stringMode && buffer == nullptr) return stOk;
  if (rows < 0 || cols < 0 || (re == nullptr && int64_t(rows) * cols > 0)) return stBadArg;
  if (!stringMode && buffer == nullptr) {
    int32_t bytes = 0;
    void* p = nullptr;
    freeDataSpace(ctx, &bytes, &p);
    buffer = static_cast<uint16_t*>(p);
    capacity = bytes / 2;
  }
  if (capacity < 50) return stDataOverflow;
  int32_t local = 0;
  int32_t* pos = position != nullptr ? position : &local;
  if (!stringMode) *pos = 0;
  ArrayOut o{ctx,          fd,
             stringMode,   buffer,
             capacity,     pos,
             capacity / 2, stringMode ? *pos : 0,
             false,        ctx->textCodec.encode != nullptr};
  if (!stringMode) (void)streamBuffering(ctx, fd, 1);  // buffering is only a hint
  int32_t st = writeArrayBody(&o, name, nameLength, re, im, rows, cols, isDouble != 0, isSingle != 0, isChar != 0,
                              isLogical != 0, elementSize, isUnsigned != 0, precision);
  if (!stringMode) (void)streamBuffering(ctx, fd, 0);
  return st;
}

// ---------------------------------------------------------------------------
// The walk

namespace {

constexpr int32_t kWalkLevels = 31;

struct Walk {
  EngineContext* ctx;
  uint16_t* buffer;
  int32_t capacity;
  int32_t* pos;
  int32_t fd;
  bool stringMode;
  int32_t precision;
};

// Walk text (ASCII): appended in string mode, written in descriptor mode.
int32_t emit(Walk* w, const char* text, int32_t len = -1) {
  if (w->stringMode) {
    if (len < 0) {
      appendAsciiToWide(w->buffer, w->pos, text, w->capacity);
    } else {
      for (int32_t i = 0; i < len && *w->pos < w->capacity; ++i)
        w->buffer[(*w->pos)++] = static_cast<uint8_t>(text[i]);
    }
    return stOk;
  }
  return streamWrite(w->ctx, w->fd, text, len < 0 ? textLength(text) : len);
}

// A field or class name between apostrophes. Names are bytes: any byte
// that could end the quotes, break the line or change when decoded is
// escaped, so that no name turns into code when the text is run.
void emitQuotedName(Walk* w, const char* name, int32_t len) {
  emit(w, "'");
  int32_t plain = 0;  // bytes not yet written that need no escape
  for (int32_t i = 0; i < len; ++i) {
    char escape[8];
    if (quotedEscape(static_cast<uint8_t>(name[i]), false, true, escape) == 0) {
      ++plain;
      continue;
    }
    if (plain > 0) emit(w, name + i - plain, plain);
    plain = 0;
    emit(w, escape);
  }
  if (plain > 0) emit(w, name + len - plain, plain);
  emit(w, "'");
}

void emitInt(Walk* w, int64_t v) {
  char t[24];
  emit(w, decimalText(v, t));
}

void emitDims(Walk* w, int32_t ndims, const int32_t* dims) {
  emit(w, ",[");
  for (int32_t i = 0; i < ndims; ++i) {
    if (i > 0) emit(w, ",");
    emitInt(w, dims[i]);
  }
  emit(w, "])");
}

// The array of view a as rows x cols elements.
int32_t writeArray(Walk* w, const ArrayPlanes& a, int32_t rows, int32_t cols) {
  return writeArrayAsSource(w->ctx, w->buffer, w->capacity, w->stringMode ? w->pos : nullptr, w->fd, nullptr, 0,
                            a.re, a.im, rows, cols, a.kind == akDouble, a.kind == akSingle, a.isChar, a.isLogical,
                            a.elementSize, a.isUnsigned, w->precision);
}

// The top value when it is an array: written and popped. stWrongType when it is
// not one.
int32_t writeArrayValue(Walk* w) {
  EngineContext* ctx = w->ctx;
  ArrayPlanes a;
  if (readArray(ctx, 0, &a) != stOk) return stWrongType;
  int32_t st;
  if (a.ndims <= 2) {
    st = writeArray(w, a, a.dims[0], a.dims[1]);
  } else {
    // The view's dimensions are a copy, independent of the descriptor mode's
    // scratch (which may be the free space, never the value itself).
    emit(w, "reshape(");
    st = writeArray(w, a, 1, int32_t(a.count));
    if (st == stOk) emitDims(w, a.ndims, a.dims);
  }
  if (st == stOk) dropValues(ctx, 0, 1);
  return st;
}

int32_t writeInline(Walk* w) {
  EngineContext* ctx = w->ctx;
  const char* text = nullptr;
  int32_t len = 0;
  int32_t st = getInlineFunctionText(ctx, 0, &text, &len);
  if (st != stOk) return st;
  // The source text is kept encoded; as a string it is decoded again.
  st = textEncodingCode(ctx) == 'u' ? pushUtf8Text(ctx, len, text) : pushText(ctx, len, text);
  if (st != stOk) return st;
  ArrayPlanes chars;
  st = readArray(ctx, 0, &chars);
  if (st != stOk) return st;
  const int32_t count = int32_t(chars.count);
  emit(w, "inline(");
  st = writeArray(w, chars, count > 0 ? 1 : 0, count);
  if (st != stOk) return st;
  emit(w, ")");
  dropValues(ctx, 0, 2);
  return stOk;
}

// An extension value through its class's +wdump or +dump entry.
int32_t writeByHook(Walk* w, int32_t kind) {
  EngineContext* ctx = w->ctx;
  const BuiltinEntry* row = findBuiltinEntry(ctx, "+wdump", nullptr, kind, nullptr);
  const bool wide = row != nullptr && row->fn.wideDump != nullptr;
  if (!wide) {
    row = findBuiltinEntry(ctx, "+dump", nullptr, kind, nullptr);
    if (row == nullptr || row->fn.dump == nullptr) return stWrongType;
  }
  const EntryData data = entryData(ctx, row);
  ctx->runningClassId = kind;
  int32_t count = 0;
  // A hook pops the value it writes and nothing else: the walk must find the
  // rest of the stack where it left it, else the hook's answer is refused.
  if (w->stringMode) {
    const int32_t wordsAfterHook = ctx->descUsed - 3;
    const int32_t room = w->capacity - *w->pos;
    int32_t st;
    if (wide) {
      st = entryFunction<WideDumpHook>(row)(ctx, w->buffer + *w->pos, room, &count, data);
      if (st != stOk) return st;
      if (ctx->descUsed != wordsAfterHook) return stIllegal;
      if (count < 0 || count > room) return stDataOverflow;
      *w->pos += count;
    } else {
      st = entryFunction<DumpHook>(row)(ctx, reinterpret_cast<char*>(w->buffer + *w->pos), room, &count, data);
      if (st != stOk) return st;
      if (ctx->descUsed != wordsAfterHook) return stIllegal;
      if (count < 0 || count > room) return stDataOverflow;
      widenInPlace(w->buffer, w->pos, count, w->capacity);
    }
    return stOk;
  }
  int32_t freeBytes = 0;
  freeDataSpace(ctx, &freeBytes, nullptr);
  void* scratch = nullptr;
  int32_t st = pushTypedBlock(ctx, bkNumericArray, freeBytes / 4, &scratch);
  if (st != stOk) return st;
  rollValues(ctx, 2, 1);
  const int32_t scratchOnTop = ctx->descUsed - 3;  // once the hook has popped the value
  int32_t kindOut = 0, nbytes = 0;
  st = getTypedBlock(ctx, 1, &kindOut, &nbytes, &scratch);
  if (st != stOk) return st;
  nbytes = freeBytes / 4;
  if (wide) {
    const int32_t room = nbytes / 2;
    st = entryFunction<WideDumpHook>(row)(ctx, static_cast<uint16_t*>(scratch), room, &count, data);
    if (st != stOk) return st;
    if (ctx->descUsed != scratchOnTop) return stIllegal;
    if (count < 0 || count > room) return stDataOverflow;
    // TODO: answer the write's status; a dump to a descriptor that refuses it still answers 0
    (void)flushWideBuffer(ctx, w->fd, static_cast<const uint16_t*>(scratch), count, room);
  } else {
    st = entryFunction<DumpHook>(row)(ctx, static_cast<char*>(scratch), nbytes, &count, data);
    if (st != stOk) return st;
    if (ctx->descUsed != scratchOnTop) return stIllegal;
    if (count < 0 || count > nbytes) return stDataOverflow;
    (void)streamWrite(ctx, w->fd, static_cast<const char*>(scratch), count);
  }
  dropValues(ctx, 0, 1);  // the scratch block, now on top
  return stOk;
}

// A name that "@" can take as it stands: a letter or '_', then letters,
// digits and '_'.
bool isPlainName(const char* name, int32_t len) {
  if (name == nullptr || len <= 0) return false;
  for (int32_t i = 0; i < len; ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The top value, which is not a list: written and popped.
int32_t writeLeaf(Walk* w) {
  EngineContext* ctx = w->ctx;
  int32_t st = writeArrayValue(w);
  if (st != stWrongType) return st;
  ValueHeader* h = valueHeaderAt(ctx, 0);
  if (h->flags == vfTyped && h->w2 == bkInlineFunction) return writeInline(w);
  if (h->flags == vfTyped && h->w2 == bkFunctionRef) {
    const void* ref = functionReferenceAt(ctx, 0);
    if (ref == nullptr) return stWrongType;
    const char* name = nullptr;
    int32_t len = 0;
    readFunctionReference(ref, &name, &len);
    if (isPlainName(name, len)) {
      emit(w, "@");
      emit(w, name, len);
    } else {
      // Any other text (str2fun takes every text) is rebuilt the way it
      // was made, as a quoted string, never written as code.
      emit(w, "str2fun(");
      emitQuotedName(w, name, len);
      emit(w, ")");
    }
    dropValues(ctx, 0, 1);
    return stOk;
  }
  if ((h->flags & vfTyped) && h->w2 >= bkFirstExtension) return writeByHook(w, h->w2);
  return stWrongType;
}

int32_t separator(Walk* w) {
  if (w->stringMode) {
    emit(w, ", ...\n");
    return stOk;
  }
  emit(w, ", ...");
  (void)streamNewline(w->ctx, w->fd);
  return pollInterrupt(w->ctx) ? stHalted : stOk;
}

int32_t walk(Walk* w) {
  EngineContext* ctx = w->ctx;
  int32_t counters[kWalkLevels + 1] = {};
  uint32_t structBits = 0, cellBits = 0, objectBits = 0;
  int32_t level = 1;
  counters[1] = 1;
  while (level < kWalkLevels) {
    if (w->stringMode && int64_t(*w->pos) + 50 > w->capacity) return stDataOverflow;
    const int32_t k = counters[level];
    if (k > 0 && (structBits & 1)) {
      int32_t n = 0;
      int32_t st = getList(ctx, k, &n, nullptr);
      if (st != stOk) return st;
      const char* field = nullptr;
      int32_t flen = 0;
      st = getFieldNameAt(ctx, k, n - k + 1, &field, &flen);
      if (st != stOk) return st;
      emitQuotedName(w, field, field != nullptr ? flen : 0);
      emit(w, ",");
    }
    if (k == 0) {
      --level;
      if (level < 1) break;
      emit(w, (structBits & 1) ? ")" : "}");
      const int32_t kind = valueHeaderAt(ctx, 0)->w2;
      if (objectBits & 1) {
        int32_t len = 0;
        const char* cls = pooledNameText(ctx, kind, &len);
        emit(w, ", ");
        emitQuotedName(w, cls, cls != nullptr ? len : 0);
        emit(w, ")");
      }
      if (cellBits & 1) {
        int32_t ndims = 0;
        const int32_t* dims = nullptr;
        int32_t st = getCellArray(ctx, 0, &ndims, &dims, nullptr, nullptr);
        if (st != stOk) return st;
        int32_t saved[kMaxDims];
        const int32_t nd = ndims > kMaxDims ? kMaxDims : ndims;
        if (dims != nullptr) std::memcpy(saved, dims, sizeof(int32_t) * size_t(nd));
        emitDims(w, dims != nullptr ? nd : 0, saved);
      }
      dropValues(ctx, 0, 1);
      structBits >>= 1;
      cellBits >>= 1;
      objectBits >>= 1;
      if (--counters[level] > 0) {
        int32_t st = separator(w);
        if (st != stOk) return st;
      }
      continue;
    }
    ValueHeader* h = valueHeaderAt(ctx, 0);
    if (h->flags & vfList) {
      // A list nested deeper than the walk's state cannot be written.
      if (level + 1 >= kWalkLevels) return stObjTooLarge;
      const int32_t kind = h->w2;
      const bool object = isObjectKind(kind);
      int32_t st = pickValues(ctx, 0, 1);
      if (st != stOk) return st;
      if (object) emit(w, "class(");
      emit(w, kind == lkPlainList ? "{" : kind == lkCellArray ? "reshape({" : "struct(");
      int32_t count = 0;
      st = spreadList(ctx, &count);
      if (st != stOk) return st;
      reverseValues(ctx, count);
      ++level;
      structBits = (structBits << 1) | ((kind == lkStruct || object) ? 1u : 0u);
      cellBits = (cellBits << 1) | (kind == lkCellArray ? 1u : 0u);
      objectBits = (objectBits << 1) | (object ? 1u : 0u);
      counters[level] = count;
      continue;
    }
    int32_t st = writeLeaf(w);
    if (st != stOk) return st;
    if (--counters[level] > 0) {
      st = separator(w);
      if (st != stOk) return st;
    }
  }
  return stOk;
}

}  // namespace

int32_t writeValueAsSource(EngineContext* ctx, uint16_t* buffer, int32_t capacity, int32_t* position, int32_t fd,
                           const char* name, int32_t nameLength, int32_t precision) {
  const bool stringMode = fd < 0;
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t local = 0;
  int32_t* pos = position != nullptr ? position : &local;
  *pos = 0;
  const bool named = name != nullptr && nameLength > 0;
  Walk w{ctx, buffer, capacity, pos, fd, stringMode, precision};
  // Whatever happens, the value is consumed: on failure the walk's
  // leftovers go with it, so the caller finds the stack as below the value.
  const int32_t baseWords = ctx->descUsed - 3;
  auto fail = [&](int32_t st) {
    if (ctx->descUsed > baseWords) dropValues(ctx, 0, (ctx->descUsed - baseWords) / 3);
    return st;
  };
  if (stringMode && (buffer == nullptr || capacity < 50)) return fail(stDataOverflow);
  if (named) {
    int32_t st = emit(&w, name, nameLength);
    if (st == stOk) st = emit(&w, " = ");
    if (st != stOk) return fail(st);
  }
  int32_t st = walk(&w);
  if (st != stOk) return fail(st);
  if (named) {
    if (stringMode) {
      emit(&w, ";\n");
    } else {
      st = streamWrite(ctx, fd, ";", 1);
      if (st == stOk) st = streamNewline(ctx, fd);
      if (st != stOk) return fail(st);
    }
  }
  if (stringMode && *pos >= capacity) return fail(stDataOverflow);
  return stOk;
}

// ---------------------------------------------------------------------------
// dumpvar

int32_t dumpvarBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t fd = 1;
  if (nargin == 3) {
    if (nargout == 1) return stTooManyArgout;
    double x = 0;
    if (getRealScalar(ctx, 2, &x) != stOk) return stWrongTypeArg;
    if (!(x >= 0) || x != std::floor(x) || x > 2147483647.0) return stBadFileID;
    fd = clampToInt32(x);
    // Sandboxed code writes only to the standard descriptors and the sink.
    int32_t st = checkSandboxedDescriptor(ctx, fd);
    if (st != stOk) return st;
  }
  char* name = nullptr;
  int32_t nameLength = 0;
  if (nargout < 1) {
    if (nargin >= 2) {
      int32_t st = toCString(ctx, 1, &name, &nameLength);
      if (st != stOk) return st;
    }
    int32_t st = writeValueAsSource(ctx, nullptr, 0, nullptr, fd, name, nameLength, 15);
    dropValues(ctx, 0, nargin - 1);
    if (st != stOk) return st;
    return nargout < 0 ? pushVoid(ctx) : stOk;
  }
  int32_t freeBytes = 0;
  freeDataSpace(ctx, &freeBytes, nullptr);
  const int32_t dims[2] = {1, freeBytes / 4};
  int32_t st = pushNewTypedArray(ctx, 2, dims, 2, 1, nullptr);
  if (st != stOk) return st;
  rollValues(ctx, nargin + 1, nargin);
  void* work = nullptr;
  st = getIntegerArray(ctx, nargin, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
  if (st != stOk) return st;
  uint16_t* buffer = static_cast<uint16_t*>(work) + freeBytes / 8;
  const int32_t capacity = freeBytes / 8;
  if (nargin >= 2) {
    st = toCString(ctx, 1, &name, &nameLength);
    if (st != stOk) return st;
  }
  int32_t n = 0;
  st = writeValueAsSource(ctx, buffer, capacity, &n, -1, name, nameLength, 15);
  dropValues(ctx, 0, nargin);  // the remaining arguments and the work block
  if (st != stOk) return st;
  // The text lies in the upper half of the work block, above the place
  // where the new array's characters go.
  return pushWideText(ctx, n, buffer);
}
