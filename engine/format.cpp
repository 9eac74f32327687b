// Context-free text and number helpers: bounded appenders, the UTF-8 codec
// for 16-bit characters and the number formatters behind every number the
// system prints.
#include "engine/format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/convert.h"

namespace {

// True when the appender may write at dst[*pos].
bool canWrite(const void* dst, const int32_t* pos, int32_t capacity) {
  return dst != nullptr && pos != nullptr && *pos >= 0 && *pos < capacity;
}

// Pads the field that starts at `start` to `width` characters. Left-justified
// text gets spaces after it, up to the capacity. Otherwise the text is moved
// right and the gap filled, when the padded text keeps two bytes free; with
// zero padding the gap is filled with '0' and lies after a leading sign.
void padField(char* dst, int32_t* pos, int32_t start, int32_t width, bool left, bool zeroPad, int32_t capacity) {
  int64_t p = *pos;
  int64_t pad = int64_t(width) - (p - start);
  if (pad <= 0) return;
  if (left) {
    while (pad > 0 && p < capacity) {
      dst[p++] = ' ';
      --pad;
    }
  } else if (p + pad + 2 < capacity) {
    int64_t from = start;
    if (zeroPad && p > start && (dst[start] == '+' || dst[start] == '-' || dst[start] == ' ')) from = start + 1;
    std::memmove(dst + from + pad, dst + from, size_t(p - from));
    std::memset(dst + from, zeroPad ? '0' : ' ', size_t(pad));
    p += pad;
  }
  *pos = int32_t(p);
}

// 10^k for an integer k, as the formatter's steps use it.
double powerOfTen(int64_t k) { return std::pow(10.0, double(k)); }

// Writes one character of an integer field while pos + 1 < capacity.
struct FieldWriter {
  char* dst;
  int64_t pos;
  int32_t capacity;
  bool full = false;
  void put(char c) {
    if (full || pos + 1 >= capacity) {
      full = true;
      return;
    }
    dst[pos++] = c;
  }
  void repeat(char c, int64_t n) {
    for (int64_t k = 0; k < n && !full; ++k) put(c);
  }
};

// An integer field: padding, sign, prefix, zeros up to the precision, digits.
// `digits` holds the nd digits of the magnitude, most significant first.
void writeIntegerField(char* dst, int32_t* pos, int32_t capacity, char sign, const char* prefix, const char* digits,
                       int32_t nd, int32_t precision, int32_t width, bool left) {
  if (!canWrite(dst, pos, capacity)) return;
  int64_t prefixLen = int64_t(std::strlen(prefix));
  int64_t zeros = int64_t(precision) > nd ? int64_t(precision) - nd : 0;
  int64_t len = (sign ? 1 : 0) + prefixLen + zeros + nd;
  int64_t pad = int64_t(width) - len;
  FieldWriter w{dst, *pos, capacity};
  if (!left) w.repeat(' ', pad);
  if (sign) w.put(sign);
  for (int64_t k = 0; k < prefixLen; ++k) w.put(prefix[k]);
  w.repeat('0', zeros);
  for (int32_t k = 0; k < nd; ++k) w.put(digits[k]);
  if (left) w.repeat(' ', pad);
  *pos = int32_t(w.pos);
}

// Digits of v in the given base (2 to 16), most significant first; none for 0.
int32_t unsignedDigits(uint64_t v, uint32_t base, bool upper, char* out) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[64];
  int32_t n = 0;
  while (v != 0) {
    tmp[n++] = set[v % base];
    v /= base;
  }
  for (int32_t k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
  return n;
}

void formatDecimal(char* dst, int32_t* pos, uint64_t magnitude, bool negative, int32_t width, uint8_t left,
                   uint8_t plus, uint8_t space, int32_t precision, int32_t capacity) {
  char digits[64];
  int32_t nd = unsignedDigits(magnitude, 10, false, digits);
  char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
  writeIntegerField(dst, pos, capacity, sign, "", digits, nd, precision, width, left != 0);
}

void formatHex(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t upper,
               uint8_t alternate, int32_t precision, int32_t capacity) {
  char digits[64];
  int32_t nd = unsignedDigits(value, 16, upper != 0, digits);
  const char* prefix = (alternate && value != 0) ? "0x" : "";
  writeIntegerField(dst, pos, capacity, 0, prefix, digits, nd, precision, width, left != 0);
}

void formatOct(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t alternate,
               int32_t precision, int32_t capacity) {
  char digits[64];
  int32_t nd = unsignedDigits(value, 8, false, digits);
  // The alternate form's extra '0' is a digit of its own, in front of the others.
  const char* prefix = (alternate && precision < 1 && value != 0) ? "0" : "";
  writeIntegerField(dst, pos, capacity, 0, prefix, digits, nd, precision, width, left != 0);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void copyText(char* dst, int32_t capacity, const char* src, int32_t len) {
  if (dst == nullptr || capacity <= 0) return;
  if (src == nullptr) len = 0;
  else if (len < 0) len = textLength(src);
  int32_t n = len < capacity ? len : capacity;
  if (n > 0) std::memmove(dst, src, size_t(n));
  if (n < capacity) dst[n] = 0;
}

int32_t textLength(const char* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (n < INT32_MAX && text[n] != 0) ++n;
  return n;
}

int32_t textEquals(const char* a, int32_t lenA, const char* b, int32_t lenB, uint8_t ignoreCase) {
  if (lenA >= 0 && lenB >= 0 && lenA != lenB) return 0;
  if (a == nullptr) lenA = 0;
  else if (lenA < 0) lenA = textLength(a);
  if (b == nullptr) lenB = 0;
  else if (lenB < 0) lenB = textLength(b);
  if (lenA != lenB) return 0;
  for (int32_t k = 0; k < lenA; ++k) {
    unsigned char ca = static_cast<unsigned char>(a[k]);
    unsigned char cb = static_cast<unsigned char>(b[k]);
    if (ignoreCase) {
      if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + ('a' - 'A'));
      if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + ('a' - 'A'));
    }
    if (ca != cb) return 0;
  }
  return 1;
}

void appendText(char* dst, int32_t* pos, const char* text, int32_t capacity) {
  if (!canWrite(dst, pos, capacity) || text == nullptr) return;
  int32_t p = *pos;
  while (*text != 0 && p + 1 < capacity) dst[p++] = *text++;
  *pos = p;
}

void appendChars(char* dst, int32_t* pos, const char* bytes, int32_t n, int32_t capacity) {
  if (!canWrite(dst, pos, capacity) || bytes == nullptr) return;
  int32_t p = *pos;
  for (int32_t k = 0; k < n && p + 1 < capacity; ++k) dst[p++] = bytes[k];
  *pos = p;
}

void appendRepeat(char* dst, int32_t* pos, char byte, int32_t n, int32_t capacity) {
  if (!canWrite(dst, pos, capacity)) return;
  int32_t p = *pos;
  for (int32_t k = 0; k < n && p < capacity; ++k) dst[p++] = byte;
  *pos = p;
}

void appendRepeatWide(uint16_t* dst, int32_t* pos, uint16_t ch, int32_t n, int32_t capacity) {
  if (!canWrite(dst, pos, capacity)) return;
  int32_t p = *pos;
  for (int32_t k = 0; k < n && p < capacity; ++k) dst[p++] = ch;
  *pos = p;
}

void appendUtf8(uint8_t* dst, int32_t* pos, uint16_t ch, int32_t capacity) {
  if (!canWrite(dst, pos, capacity)) return;
  int32_t p = *pos;
  if (int64_t(p) + 3 > capacity) return;
  if (ch < 0x80) {
    dst[p++] = uint8_t(ch);
  } else if (ch < 0x800) {
    dst[p++] = uint8_t(0xC0 | (ch >> 6));
    dst[p++] = uint8_t(0x80 | (ch & 0x3F));
  } else {
    dst[p++] = uint8_t(0xE0 | (ch >> 12));
    dst[p++] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
    dst[p++] = uint8_t(0x80 | (ch & 0x3F));
  }
  *pos = p;
}

int32_t decodeUtf8Char(const uint8_t* bytes, int32_t len, int32_t* pos, uint16_t* ch) {
  int64_t p = pos ? *pos : 0;
  uint16_t c = 0;
  int32_t used = 1;
  int32_t ok = 0;
  auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
  if (bytes != nullptr && p >= 0 && p < len) {
    uint8_t b0 = bytes[p];
    if (b0 < 0x80) {
      c = b0;
      ok = 1;
    } else if (b0 >= 0xC0 && b0 <= 0xDF) {
      if (p + 1 < len && continuation(bytes[p + 1])) {
        c = uint16_t(((b0 & 0x1F) << 6) | (bytes[p + 1] & 0x3F));
        used = 2;
        ok = 1;
      }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (p + 2 < len && continuation(bytes[p + 1]) && continuation(bytes[p + 2])) {
        c = uint16_t(((b0 & 0x0F) << 12) | ((bytes[p + 1] & 0x3F) << 6) | (bytes[p + 2] & 0x3F));
        used = 3;
        ok = 1;
      }
    }
  }
  if (pos != nullptr && p + used <= INT32_MAX) *pos = int32_t(p + used);
  if (ch != nullptr) *ch = c;
  return ok;
}

void formatDouble(char* dst, int32_t* pos, double x, int32_t precision, char conversion, int32_t width,
                  uint8_t left, uint8_t upper, uint8_t plus, uint8_t space, uint8_t zeroPad, uint8_t alternate,
                  int32_t capacity) {
  if (!canWrite(dst, pos, capacity)) return;
  const int32_t start = *pos;
  int32_t p = start;

  if (!std::isfinite(x)) {
    const char* text;
    if (std::isnan(x)) text = upper ? "NaN" : "nan";
    else if (x < 0) text = upper ? "-Inf" : "-inf";
    else if (plus) text = upper ? "+Inf" : "+inf";
    else if (space) text = upper ? " Inf" : " inf";
    else text = upper ? "Inf" : "inf";
    appendText(dst, &p, text, capacity);
    padField(dst, &p, start, width, left != 0, false, capacity);
    *pos = p;
    return;
  }

  // Sign. A negative zero counts as zero.
  char sign = x < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
  if (sign && p + 1 < capacity) dst[p++] = sign;
  const double a = std::fabs(x);

  // Notation, exponent and mantissa.
  const bool trims = conversion == 'g' || conversion == 'k' || conversion == 'K';
  const bool shortest = conversion == 'k' || conversion == 'K';
  bool exponential = conversion == 'e' || shortest || a > 1e18 ||
                     (conversion != 'f' && (a >= 2e9 || (a > 0 && a < 0.1)));
  // The mantissa |x| / 10^exponent.
  auto mantissaOf = [a](int32_t exponent) {
    // Below 1e-300 the power of ten would be subnormal, short of digits of
    // its own: the value is scaled up into the normal range first.
    double m = exponent < -300 ? (a * 1e300) / powerOfTen(int64_t(exponent) + 300) : a / powerOfTen(exponent);
    if (std::isinf(m)) {
      int32_t half = exponent / 2;
      m = a / powerOfTen(half) / powerOfTen(int64_t(exponent) - half);
      if (std::isinf(m)) m = 0;
    }
    return m;
  };
  int32_t e = 0;
  double y = a;
  if (exponential) {
    if (a != 0) e = clampToInt32(std::floor(std::log10(a)) * 1.0001);
    y = mantissaOf(e);
  }

  // Fraction digits. 'g', 'k' and 'K' stop once the rest of the fraction is
  // within a small threshold of an integer: 1e-6 for precisions up to 4, and
  // 10^-(p+2) above, so that the digits asked for are not lost.
  int64_t prec = precision < 0 ? 0 : precision;
  // More digits than the buffer holds change nothing once the rounding term
  // has underflowed; the bound keeps huge precisions from looping for long.
  const int64_t usefulDigits = int64_t(capacity) + 400;
  if (prec > usefulDigits) prec = usefulDigits;
  const double nearInt = prec <= 4 ? 1e-6 : powerOfTen(-(prec + 2));
  const double farInt = 1.0 - nearInt;
  int32_t n = 0;
  double z = 0;
  // The decimals of the mantissa and its rounded value: half a unit of the
  // last decimal added.
  auto roundMantissa = [&] {
    n = 0;
    double r = 0.5;
    double f = y - std::floor(y);
    while (n < prec) {
      if (trims && (f <= nearInt || f >= farInt)) break;
      n += 1;
      double g = 10 * f;
      f = g - std::floor(g);
      r = r * 0.1;
    }
    z = y + r;
  };
  roundMantissa();
  // A rounding that carries into a second integer digit (9.96 to one
  // decimal) moves the point, so that the mantissa stays below 10.
  if (exponential && z >= 10 && y < 10) {
    e += 1;
    y = mantissaOf(e);
    roundMantissa();
  }

  // Trailing zeros of the rounded value.
  if (trims) {
    double t = z;
    for (int32_t k = 0; k < n; ++k) t = t * 10;
    t = std::floor(t);
    for (;;) {
      double u = t * 0.1;
      if (!(u == std::floor(u) && n >= 0)) break;
      n -= 1;
      t = std::floor(u);
    }
  }

  // The shortest of fixed, exponential and integer-mantissa forms.
  if (shortest) {
    auto expDigits = [](int32_t v) { return (v < -9 || v > 9) ? 2 : 1; };
    int32_t lengthFixed = e >= n ? e : (e < 0 ? n - e + 1 : n + 1);
    if (conversion == 'K') lengthFixed -= 1;
    int32_t lengthExp = n + 2 + (e < 0 ? 1 : 0) + expDigits(e);
    int32_t lengthInt = n + 1 + (e - n < 0 ? 1 : 0) + expDigits(e - n);
    if (lengthExp < lengthFixed || lengthInt < lengthFixed) {
      if (lengthInt < lengthExp) {
        z = powerOfTen(n) * z;
        e = e - n;
        n = 0;
      }
    } else {
      n = n - e > 0 ? n - e : 0;
      z = 0.5 * powerOfTen(-int64_t(n)) + a;
      exponential = false;
    }
  }

  // Integer digits.
  int32_t digits = 0;
  double t = 1;
  for (double power = 1; z >= power && std::isfinite(power); power = power * 10) {
    ++digits;
    t = power;
  }
  if (digits == 0) {
    if (p + 2 < capacity) dst[p++] = '0';
  } else {
    for (int32_t k = 0; k < digits && p + 2 < capacity; ++k) {
      dst[p++] = char('0' + clampToInt32(std::fmod(std::floor(z / t), 10)));
      t = t * 0.1;
    }
  }

  // Fraction.
  if ((n > 0 || alternate) && p + 1 < capacity) {
    dst[p++] = '.';
    double g = (z - std::floor(z)) * 10;
    for (int32_t k = 0; k < n && p + 2 < capacity; ++k) {
      dst[p++] = char('0' + clampToInt32(std::floor(g)));
      g = (g - std::floor(g)) * 10;
    }
  }

  // Exponent: no '+', no leading zeros.
  if (exponential && p + 5 < capacity) {
    dst[p++] = upper ? 'E' : 'e';
    if (e < 0) dst[p++] = '-';
    char expText[16];
    int32_t nd = unsignedDigits(uint64_t(e < 0 ? -int64_t(e) : int64_t(e)), 10, false, expText);
    if (nd == 0) expText[nd++] = '0';
    for (int32_t k = 0; k < nd && p < capacity; ++k) dst[p++] = expText[k];
  }

  padField(dst, &p, start, width, left != 0, zeroPad != 0, capacity);
  *pos = p;
}

void formatComplex(char* dst, int32_t* pos, double re, double im, int32_t precision, char conversion, int32_t width,
                   uint8_t left, uint8_t upper, char unit, uint8_t plus, uint8_t space, uint8_t alternate,
                   int32_t capacity) {
  if (!canWrite(dst, pos, capacity)) return;
  const int32_t start = *pos;
  const int32_t partWidth = left ? 0 : (width - 2) / 2;
  int32_t p = start;
  formatDouble(dst, &p, re, precision, conversion, partWidth, left, upper, plus, space, 0, alternate, capacity);

  // The imaginary part is left out only when it is exactly zero (or there is
  // no room for it), never because adding it would not change the real part.
  if (im == 0 || int64_t(capacity) - p < 4) {
    int64_t end = int64_t(start) + width;
    while (p < end && p < capacity) dst[p++] = ' ';
    *pos = p;
    return;
  }
  if (!left) dst[p++] = ' ';
  dst[p++] = im < 0 ? '-' : '+';
  if (!left && width > 0 && width % 2 != 0) dst[p++] = ' ';
  formatDouble(dst, &p, std::fabs(im), precision, conversion, partWidth, left, upper, 0, 0, 0, alternate,
               capacity - 1);
  if (p < capacity) dst[p++] = unit == 'j' ? (upper ? 'J' : 'j') : (upper ? 'I' : 'i');
  *pos = p;
}

void formatInt32(char* dst, int32_t* pos, int32_t value, uint8_t isUnsigned, int32_t width, uint8_t left,
                 uint8_t plus, uint8_t space, int32_t precision, int32_t capacity) {
  uint32_t bits = static_cast<uint32_t>(value);
  bool negative = !isUnsigned && value < 0;
  uint32_t magnitude = negative ? 0u - bits : bits;
  formatDecimal(dst, pos, magnitude, negative, width, left, plus, space, precision, capacity);
}

void formatInt64(char* dst, int32_t* pos, int64_t value, uint8_t isUnsigned, int32_t width, uint8_t left,
                 uint8_t plus, uint8_t space, int32_t precision, int32_t capacity) {
  uint64_t bits = static_cast<uint64_t>(value);
  bool negative = !isUnsigned && value < 0;
  uint64_t magnitude = negative ? 0u - bits : bits;
  formatDecimal(dst, pos, magnitude, negative, width, left, plus, space, precision, capacity);
}

void formatHex32(char* dst, int32_t* pos, uint32_t value, int32_t width, uint8_t left, uint8_t upper,
                 uint8_t alternate, int32_t precision, int32_t capacity) {
  formatHex(dst, pos, value, width, left, upper, alternate, precision, capacity);
}

void formatHex64(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t upper,
                 uint8_t alternate, int32_t precision, int32_t capacity) {
  formatHex(dst, pos, value, width, left, upper, alternate, precision, capacity);
}

void formatOct32(char* dst, int32_t* pos, uint32_t value, int32_t width, uint8_t left, uint8_t alternate,
                 int32_t precision, int32_t capacity) {
  formatOct(dst, pos, value, width, left, alternate, precision, capacity);
}

void formatOct64(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t alternate,
                 int32_t precision, int32_t capacity) {
  formatOct(dst, pos, value, width, left, alternate, precision, capacity);
}

int32_t parseDecimal(const char* text, int32_t len, int32_t* pos, double* out) {
  if (out != nullptr) *out = 0;
  if (text == nullptr) return 0;
  if (len < 0) len = textLength(text);
  int64_t p = pos ? *pos : 0;
  if (p < 0) return 0;
  while (p < len && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < len && (text[p] == '-' || text[p] == '+')) {
    negative = text[p] == '-';
    ++p;
  }
  if (!(p < len && (isDigit(text[p]) || text[p] == '.'))) return 0;

  // The significant digits as an integer D and a decimal exponent, so that
  // the value is D x 10^scale. Digits past the kept ones only mark that the
  // value lies above D (a sticky digit), which is all correct rounding needs.
  constexpr int32_t kKeptDigits = 800;
  char number[kKeptDigits + 40];
  int32_t kept = 0;
  bool dropped = false;
  bool significant = false;
  int64_t scale = 0;
  auto addDigit = [&](char c, bool fraction) {
    if (!significant && c == '0') {
      if (fraction) scale -= 1;
      return;
    }
    significant = true;
    if (kept < kKeptDigits) {
      number[kept++] = c;
      if (fraction) scale -= 1;
    } else {
      if (c != '0') dropped = true;
      if (!fraction) scale += 1;
    }
  };
  while (p < len && isDigit(text[p])) addDigit(text[p++], false);
  if (p < len && text[p] == '.') {
    ++p;
    while (p < len && isDigit(text[p])) addDigit(text[p++], true);
  }
  if (p < len && (text[p] == 'e' || text[p] == 'E')) {
    int64_t q = p + 1;
    bool expNegative = false;
    if (q < len && (text[q] == '-' || text[q] == '+')) {
      expNegative = text[q] == '-';
      ++q;
    }
    if (q < len && isDigit(text[q])) {
      int64_t exponent = 0;
      while (q < len && isDigit(text[q])) {
        if (exponent < 1000000000) exponent = exponent * 10 + (text[q] - '0');
        ++q;
      }
      scale += expNegative ? -exponent : exponent;
      p = q;
    }
  }

  double value = 0;
  if (kept > 0) {
    if (dropped) {
      number[kept++] = '1';
      scale -= 1;
    }
    // Far outside the double range either way; keeps the text short.
    if (scale > 100000) scale = 100000;
    if (scale < -100000) scale = -100000;
    int32_t k = kept;
    number[k++] = 'e';
    char expText[24];
    int32_t nd = unsignedDigits(uint64_t(scale < 0 ? -scale : scale), 10, false, expText);
    if (scale < 0) number[k++] = '-';
    if (nd == 0) number[k++] = '0';
    for (int32_t d = 0; d < nd; ++d) number[k++] = expText[d];
    number[k] = 0;
    int savedErrno = errno;
    value = std::strtod(number, nullptr);
    errno = savedErrno;
  }
  if (negative) value = -value;
  if (out != nullptr) *out = value;
  if (pos != nullptr) *pos = int32_t(p);
  return 1;
}
