// Text and number helpers: the formatters against their table of cases, the
// UTF-8 codec of 16-bit characters, and the capacity rule of every appender.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/format.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
// Negating this only flips the sign bit, so -kNaN still tests as a NaN. The tables use it to show
// that no minus sign is written for it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Flags as letters: '-' left, 'U' upper, '+' plus, ' ' space, '0' zero pad,
// '#' alternate.
struct Flags {
  // These are 0 or 1 because the formatters take every flag as a separate number. Complex
  // formatting has no zero-pad argument, so `zero` is read only by doubleWriter.
  uint8_t left = 0, upper = 0, plus = 0, space = 0, zero = 0, alt = 0;
  // A letter outside the list is skipped without an error, so a mistyped flag in a table row runs
  // as if it were absent. Order and repetition don't matter, and the text must not be null.
  explicit Flags(const char* s) {
    for (; *s; ++s) {
      switch (*s) {
        case '-': left = 1; break;
        case 'U': upper = 1; break;
        case '+': plus = 1; break;
        case ' ': space = 1; break;
        case '0': zero = 1; break;
        case '#': alt = 1; break;
      }
    }
  }
};

// Runs a writer into a buffer larger than the capacity, prefilled with a
// sentinel, from position `start`. Fails when anything lands at or beyond the
// capacity, when the position passes the capacity or moves back, or when a
// byte inside [start, pos) was left unwritten.
using Writer = std::function<void(char* dst, int32_t* pos, int32_t capacity)>;
// No expected text may contain this byte, because runWriter would then report a correctly written
// character as unwritten.
constexpr char kSentinel = '\x7f';

// The returned text begins at `start`, not at 0, so results from different starting positions can
// be compared directly. The checks are EXPECTs, so a failing writer still returns its text and the
// caller's comparison runs too.
std::string runWriter(const Writer& w, int32_t capacity, int32_t start = 0) {
  // The 64 extra bytes are real memory, so a writer that overruns by up to that much is reported
  // by the loop below instead of corrupting the heap.
  std::vector<char> buf(size_t(capacity) + 64, kSentinel);
  int32_t pos = start;
  w(buf.data(), &pos, capacity);
  EXPECT_GE(pos, start);
  // The larger of the two is the limit because a position that starts at or beyond the capacity
  // may stay where it was.
  EXPECT_LE(pos, std::max(capacity, start));
  for (size_t k = size_t(std::max(capacity, 0)); k < buf.size(); ++k) {
    EXPECT_EQ(buf[k], kSentinel) << "byte " << k << " written past capacity " << capacity;
    // One report per run is enough, since a long overrun would otherwise repeat the message for
    // each byte of the tail.
    if (buf[k] != kSentinel) break;
  }
  // Text already in front of the starting position belongs to the caller and must survive.
  for (int32_t k = 0; k < start && k < capacity; ++k) EXPECT_EQ(buf[size_t(k)], kSentinel);
  std::string s;
  // The bound on capacity is needed besides `pos`: if the position check above has failed, `pos`
  // may lie outside the vector.
  for (int32_t k = start; k < pos && k < capacity; ++k) {
    EXPECT_NE(buf[size_t(k)], kSentinel) << "unwritten byte " << k << " counted";
    s += buf[size_t(k)];
  }
  return s;
}

// Full text in a roomy buffer, and the capacity rule for every tighter one
// (also from a position other than 0).
std::string checkWriter(const Writer& w) {
  // 400 has to stay larger than any text passed through here, plus the bytes that the formatters
  // keep free, or `full` would itself be a cut text.
  std::string full = runWriter(w, 400);
  // Starting at 3 with 403 leaves the same 400 bytes of room, so the output must be identical.
  EXPECT_EQ(runWriter(w, 403, 3), full) << "the text depends on where it starts";
  // Going from 0 to a little past the full length makes the room run out at each point of the text
  // in turn. The cut texts are not compared here; only the guards inside runWriter apply. Exact
  // cut results are listed in the TightCapacity tests.
  for (int32_t cap = 0; cap <= int32_t(full.size()) + 4; ++cap) {
    runWriter(w, cap);
    // This gives the same room as the line above but from position 3, which exposes a writer that
    // compares its character count, rather than its position, with the capacity.
    runWriter(w, cap + 3, 3);
  }
  return full;
}

// The flag letters are parsed once here and the closure holds copies, so the returned writer can
// be run many times and does not depend on the `flags` pointer afterwards.
Writer doubleWriter(double x, int32_t prec, char conv, int32_t width, const char* flags) {
  Flags f(flags);
  return [=](char* d, int32_t* p, int32_t c) {
    formatDouble(d, p, x, prec, conv, width, f.left, f.upper, f.plus, f.space, f.zero, f.alt, c);
  };
}

std::string fmtDouble(double x, int32_t prec, char conv, int32_t width = 0, const char* flags = "") {
  return checkWriter(doubleWriter(x, prec, conv, width, flags));
}

// Rows are filled in by position: the first five fields follow the parameters of fmtDouble, and
// the expected text comes last.
struct DoubleCase {
  double x;
  int32_t prec;
  char conv;
  int32_t width;
  const char* flags;
  const char* expected;
};

void expectDoubles(const std::vector<DoubleCase>& cases) {
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(fmtDouble(c.x, c.prec, c.conv, c.width, c.flags), c.expected)
        << "x=" << c.x << " p=" << c.prec << " conv=" << c.conv << " width=" << c.width << " flags='" << c.flags
        << "'";
  }
}

// For 'g' the precision counts digits after the point, not significant digits as in printf:
// 123.456 at 4 stays whole and pi gives 3.1416. Trailing zeros are dropped, so 1.00001 becomes 1.
// The rows pin both ends of fixed notation: 0.1 stays fixed but 0.09 becomes 9e-2, and 1999999999
// stays fixed but 2e9 does not. 'f' keeps its zeros, rounds the tie 2.5 up to 3, and changes to an
// exponent for 1e20 though not for 1e18.
TEST(FormatDouble, DisplayAndConversionCases) {
  // 'k' picks the shorter of fixed notation and a whole-number mantissa with an exponent. 1.5e5
  // gives 15e4, four characters against six; 0.05 and 5e-2 are equally long, and the tie goes to
  // fixed. 'K' lets fixed be one character longer: 1000 beats 1e3, but 10000 loses to 1e4. For
  // both, the precision means p + 1 significant digits, as 0.123456 at 4 gives 0.12346, while
  // integer digits in fixed notation stay whole, as in 1234567.
  expectDoubles({
      // 'g' precision 4
      {123.456, 4, 'g', 0, "", "123.456"},
      {1.0 / 3, 4, 'g', 0, "", "0.3333"},
      {100, 4, 'g', 0, "", "100"},
      {2.5e9, 4, 'g', 0, "", "2.5e9"},
      {0.05, 4, 'g', 0, "", "5e-2"},
      {0, 4, 'g', 0, "", "0"},
      {3.14159265358979, 4, 'g', 0, "", "3.1416"},
      {1.5, 4, 'g', 0, "", "1.5"},
      {-2.75, 4, 'g', 0, "", "-2.75"},
      {2e-7, 4, 'g', 0, "", "2e-7"},
      {12345678901.0, 4, 'g', 0, "", "1.2346e10"},
      {0.1, 4, 'g', 0, "", "0.1"},
      {0.09, 4, 'g', 0, "", "9e-2"},
      {1999999999, 4, 'g', 0, "", "1999999999"},
      {2e9, 4, 'g', 0, "", "2e9"},
      {0.5, 4, 'g', 0, "", "0.5"},
      {1.00001, 4, 'g', 0, "", "1"},
      {1.0000001, 4, 'g', 0, "", "1"},
      // 'f'
      {3.14159, 2, 'f', 0, "", "3.14"},
      {1e20, 2, 'f', 0, "", "1.00e20"},
      {1e18, 0, 'f', 0, "", "1000000000000000000"},
      {0.001, 3, 'f', 0, "", "0.001"},
      {2.5, 0, 'f', 0, "", "3"},
      {3.14159265358979, 4, 'f', 0, "", "3.1416"},
      {1e-30, 2, 'f', 0, "", "0.00"},
      // 'e'
      {1234.56, 3, 'e', 0, "", "1.235e3"},
      {0, 3, 'e', 0, "", "0.000e0"},
      {1.5, 2, 'e', 0, "", "1.50e0"},
      {12345, 4, 'e', 0, "", "1.2345e4"},
      {1.5e-7, 1, 'e', 0, "", "1.5e-7"},
      {-0.00025, 2, 'e', 0, "", "-2.50e-4"},
      // A rounding that carries into a second integer digit moves the point.
      {9.9996, 3, 'e', 0, "", "1.000e1"},
      {-9.96, 1, 'e', 0, "", "-1.0e1"},
      {9.99996e-5, 3, 'e', 0, "", "1.000e-4"},
      {9.6, 0, 'e', 0, "", "1e1"},
      {9.9996e22, 3, 'e', 0, "", "1.000e23"},
      // 'k' precision 4
      {1.5e5, 4, 'k', 0, "", "15e4"},
      {0.001234, 4, 'k', 0, "", "1234e-6"},
      {1234567, 4, 'k', 0, "", "1234567"},
      {2, 4, 'k', 0, "", "2"},
      {0, 4, 'k', 0, "", "0"},
      {-1.5e5, 4, 'k', 0, "", "-15e4"},
      {0.05, 4, 'k', 0, "", "0.05"},
      {0.123456, 4, 'k', 0, "", "0.12346"},
      {1000, 3, 'k', 0, "", "1e3"},
      {0.001, 3, 'k', 0, "", "1e-3"},
      {999999.99, 4, 'k', 0, "", "1e6"},
      // 'K' prefers fixed notation by one character
      {1000, 3, 'K', 0, "", "1000"},
      {10000, 3, 'K', 0, "", "1e4"},
      {0.001, 3, 'K', 0, "", "0.001"},
      {0.5, 1, 'K', 0, "", "0.5"},
      {2.5, 3, 'K', 0, "", "2.5"},
  });
}

// Zero padding goes between the sign and the digits: -3.5 in width 8 takes the minus, four zeros
// and 3.5. Blank padding goes in front of the sign, or behind the text with '-'. Width is a
// minimum, so longer text is not cut, and the negative width adds nothing.
TEST(FormatDouble, FlagsAndWidth) {
  // When both '+' and ' ' are given, plus wins. '#' keeps the point even if no digit follows it,
  // as in 100. and 3.
  expectDoubles({
      {-3.5, 1, 'f', 8, "0", "-00003.5"},
      {-3.5, 1, 'f', 8, "", "    -3.5"},
      {-3.5, 1, 'f', 8, "-", "-3.5    "},
      {3.5, 1, 'f', 8, "0", "000003.5"},
      {3.5, 1, 'f', 8, "+0", "+00003.5"},
      {3.5, 1, 'f', 8, " 0", " 00003.5"},
      {3.5, 4, 'g', 0, "+", "+3.5"},
      {3.5, 4, 'g', 0, " ", " 3.5"},
      {3.5, 4, 'g', 0, "+ ", "+3.5"},
      {1.5e3, 1, 'e', 0, "U", "1.5E3"},
      {2.5e-9, 4, 'g', 8, "0", "002.5e-9"},
      {100, 4, 'g', 0, "#", "100."},
      {3, 0, 'f', 0, "#", "3."},
      {3, 0, 'f', 0, "", "3"},
      {3.14159, 4, 'g', 3, "", "3.1416"},  // wider than the width
      {1, 4, 'g', -5, "", "1"},
      // pi in the default display: width p + 5, right-justified
      {3.14159265358979, 4, 'g', 9, "", "   3.1416"},
  });
}

// These texts ignore precision and conversion but still honour width and justification. A NaN
// carries no sign even with '+', whereas infinity follows the usual sign flags. Upper case changes
// only some letters: NaN and Inf.
TEST(FormatDouble, NonFinite) {
  expectDoubles({
      {kNaN, 4, 'g', 0, "", "nan"},
      {kNaN, 4, 'g', 0, "U", "NaN"},
      {-kNaN, 4, 'g', 0, "+", "nan"},
      {kNaN, 4, 'g', 5, "", "  nan"},
      {kNaN, 4, 'g', 5, "-", "nan  "},
      {kInf, 4, 'g', 0, "", "inf"},
      {kInf, 4, 'e', 0, "U", "Inf"},
      {-kInf, 4, 'f', 0, "", "-inf"},
      {-kInf, 4, 'f', 0, "U+", "-Inf"},
      {kInf, 4, 'g', 0, "+", "+inf"},
      {kInf, 4, 'g', 0, "U+", "+Inf"},
      {kInf, 4, 'g', 0, " ", " inf"},
      {kInf, 4, 'g', 0, "+ ", "+inf"},
      {kInf, 4, 'g', 6, "0", "   inf"},  // zero padding does not apply
      {-kInf, 2, 'f', 8, "0", "    -inf"},
  });
}

// The sign bit of -0.0 must not reach the text, and '+' must treat the value as an ordinary
// nonnegative zero.
TEST(FormatDouble, NegativeZeroIsZero) {
  expectDoubles({
      {-0.0, 4, 'g', 0, "", "0"},
      {-0.0, 2, 'f', 0, "", "0.00"},
      {-0.0, 3, 'e', 0, "", "0.000e0"},
      {-0.0, 4, 'k', 0, "", "0"},
      {-0.0, 4, 'g', 0, "+", "+0"},
  });
}

// The last digits look odd for subnormals because the stored value is a multiple of about
// 4.9407e-324. 1e-320 is stored as 2024 such steps, or 9.99989e-321, so 9.9999e-321 is the correct
// rounding. In the same way 3e-322 is 61 steps and prints as 3.01e-322.
TEST(FormatDouble, HugeAndTinyValues) {
  expectDoubles({
      {DBL_MAX, 4, 'g', 0, "", "1.7977e308"},
      {-DBL_MAX, 2, 'f', 0, "", "-1.80e308"},
      {1e300, 2, 'f', 0, "", "1.00e300"},
      {DBL_MIN, 4, 'g', 0, "", "2.2251e-308"},
      {5e-324, 4, 'g', 0, "", "4.9407e-324"},  // 10^E underflows: scaled in two halves
      {5e-324, 2, 'e', 0, "", "4.94e-324"},
      {1e-310, 3, 'e', 0, "", "1.000e-310"},
      {1e-320, 4, 'g', 0, "", "9.9999e-321"},  // 10^E itself subnormal: scaled up first
      {1.5e-315, 4, 'g', 0, "", "1.5e-315"},
      {3e-322, 2, 'e', 0, "", "3.01e-322"},
      {-1e-321, 3, 'e', 0, "", "-9.980e-322"},
      {1e23, 4, 'g', 0, "", "1e23"},
      {1e-5, 4, 'k', 0, "", "1e-5"},
  });
}

// The early stop of the fraction digits uses 1e-6 up to precision 4 and
// 10^-(p+2) above it, so high precisions keep their digits.
TEST(FormatDouble, EarlyStopThresholdFollowsPrecision) {
  // For 2.0000001 the fraction left after the 2 is 1e-7. At precision 4 that is under 1e-6, so the
  // text ends at 2; at precision 10 the limit is 1e-12 and the digits are kept. The 0.1 and
  // 123.456 rows guard the other side: at precision 15 the binary error of the stored value must
  // not appear as extra digits.
  expectDoubles({
      {2.0000001, 10, 'g', 0, "", "2.0000001"},
      {2.0000001, 15, 'g', 0, "", "2.0000001"},
      {2.0000001, 4, 'g', 0, "", "2"},
      {1.9999999, 10, 'g', 0, "", "1.9999999"},
      {1.9999999, 4, 'g', 0, "", "2"},
      {0.1, 15, 'g', 0, "", "0.1"},
      {0.5, 15, 'g', 0, "", "0.5"},
      {123.456, 15, 'g', 0, "", "123.456"},
      {3.14159265358979, 15, 'g', 0, "", "3.14159265358979"},
      {1.0000001e-3, 10, 'k', 0, "", "0.0010000001"},
      {1.0000001e5, 10, 'k', 0, "", "100000.01"},
      {1.0000001e-3, 4, 'k', 0, "", "1e-3"},
  });
}

// Plain runWriter is used because checkWriter expects the complete text to fit in its roomy
// buffer, which such a precision can't do.
TEST(FormatDouble, HugePrecisionStaysBounded) {
  // Precision far beyond the buffer: the digits stop at the capacity.
  std::string s = runWriter(doubleWriter(1.0 / 3, 2000000000, 'f', 0, ""), 40);
  // A digit is written only if two bytes remain free after it, so 40 bytes hold 38 characters.
  EXPECT_EQ(s.size(), 38u);
  EXPECT_EQ(s.substr(0, 6), "0.3333");
  // Here the precision, not the capacity, ends the text: 40 decimals make 42 characters, with 29
  // zeros ahead of the 1 and ten behind it.
  s = runWriter(doubleWriter(1e-30, 40, 'f', 0, ""), 100);
  EXPECT_EQ(s, "0.0000000000000000000000000000010000000000");
  // A huge width pads up to the capacity (left) or not at all (right).
  EXPECT_EQ(runWriter(doubleWriter(1, 4, 'g', INT32_MAX, "-"), 6), "1     ");
  // Right-justified padding is all or nothing, because the blanks would have to come before the
  // number. INT32_MAX also overflows a 32-bit sum with any positive length or position, so the fit
  // test must not rely on such a sum.
  EXPECT_EQ(runWriter(doubleWriter(1, 4, 'g', INT32_MAX, ""), 6), "1");
}

TEST(FormatDouble, TightCapacityStopsEarly) {
  struct Case {
    double x;
    int32_t prec;
    char conv;
    int32_t width;
    const char* flags;
    int32_t capacity;
    const char* expected;
  };
  // Traced for 123.456: at capacity 8 the text stops at 123.45, since one more digit would leave
  // one byte free instead of two. At capacity 5 the point may still go in after 123, as it needs
  // only one byte left over. The exponent is written whole or not at all: 1.235 in 9 bytes leaves
  // four, so e3 is dropped and the mantissa stands alone.
  const Case cases[] = {
      // digits need two free bytes, the point one, the exponent six
      {123.456, 4, 'g', 0, "", 5, "123."},
      {123.456, 4, 'g', 0, "", 9, "123.456"},
      {123.456, 4, 'g', 0, "", 8, "123.45"},
      {1234.56, 3, 'e', 0, "", 9, "1.235"},
      {1234.56, 3, 'e', 0, "", 13, "1.235e3"},
      {-1, 4, 'g', 0, "", 2, "-"},
      {-1, 4, 'g', 0, "", 3, "-"},
      {-1, 4, 'g', 0, "", 4, "-1"},
      // right-justified padding only when the padded text leaves two bytes free
      {1, 4, 'g', 4, "", 5, "1"},
      {1, 4, 'g', 4, "", 7, "   1"},
      // left-justified padding fills up to the capacity
      {1, 4, 'g', 4, "-", 3, "1  "},
      {kNaN, 4, 'g', 0, "", 3, "na"},
  };
  // The cases go through runWriter directly because their expected texts hold for one capacity
  // only.
  for (const Case& c : cases) {
    EXPECT_EQ(runWriter(doubleWriter(c.x, c.prec, c.conv, c.width, c.flags), c.capacity), c.expected)
        << c.x << " capacity " << c.capacity;
  }
}

// formatComplex takes the unit letter between the upper and plus flags and has no zero padding, so
// a '0' in `flags` has no effect here.
std::string fmtComplex(double re, double im, int32_t prec, char conv, int32_t width, const char* flags, char unit) {
  Flags f(flags);
  return checkWriter([=](char* d, int32_t* p, int32_t c) {
    formatComplex(d, p, re, im, prec, conv, width, f.left, f.upper, unit, f.plus, f.space, f.alt, c);
  });
}

// Width 16 without '-' splits 14 columns into 7 and 7, then adds a blank, the sign and the unit,
// so the text is 17 long, one more than the width. Width 15 leaves 13 columns, of which the real
// part gets 6 and the imaginary part 7. With '-' the parts are joined without blanks and any
// padding follows at the end.
TEST(FormatComplex, Cases) {
  struct Case {
    double re, im;
    int32_t prec;
    char conv;
    int32_t width;
    const char* flags;
    char unit;
    const char* expected;
  };
  // The imaginary part shows its own sign regardless of flags, and '+' affects only the real part.
  // The unit is i for the unknown letter x, and 'U' capitalises it. Negative zero counts as zero,
  // so that part is left out.
  const Case cases[] = {
      {1, 2, 4, 'g', 0, "-", 'i', "1+2i"},
      {1, 0, 4, 'g', 0, "-", 'i', "1"},
      {1, -0.0, 4, 'g', 0, "-", 'i', "1"},
      // the imaginary part shows whenever it is not exactly zero
      {1e20, 1, 4, 'g', 0, "-", 'i', "1e20+1i"},
      {1, 1e-30, 4, 'g', 0, "-", 'j', "1+1e-30j"},
      {1, -2.5, 4, 'g', 0, "-", 'j', "1-2.5j"},
      {1, 2, 4, 'g', 0, "-U", 'j', "1+2J"},
      {1, 2, 4, 'g', 0, "-U", 'i', "1+2I"},
      {1, 2, 4, 'g', 0, "-", 'x', "1+2i"},
      {1, kNaN, 4, 'g', 0, "-", 'i', "1+nani"},
      {1, -kInf, 4, 'g', 0, "-", 'i', "1-infi"},
      {-1, 2, 4, 'g', 0, "-+", 'i', "-1+2i"},
      {1, 2, 4, 'g', 0, "-+", 'i', "+1+2i"},
      // padded form of the display: parts in (width - 2) / 2
      {1, 2, 4, 'g', 16, "", 'i', "      1 +      2i"},
      {1.5, -2.25, 4, 'g', 16, "", 'j', "    1.5 -   2.25j"},
      {1, 2, 4, 'g', 15, "", 'i', "     1 +      2i"},
      {1, 0, 4, 'g', 16, "", 'i', "      1         "},
      {1, 0, 4, 'g', 6, "-", 'i', "1     "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmtComplex(c.re, c.im, c.prec, c.conv, c.width, c.flags, c.unit), c.expected)
        << c.re << " + " << c.im << "i width " << c.width;
  }
}

TEST(FormatComplex, NoRoomLeavesImaginaryPartOut) {
  auto w = [](char* d, int32_t* p, int32_t c) { formatComplex(d, p, 1, 2, 4, 'g', 0, 1, 0, 'i', 0, 0, 0, c); };
  // After the 1, capacities 4, 5 and 6 leave three, four and five bytes. Three are too few for the
  // imaginary part to start, four allow a sign and unit, and five allow the whole of it.
  EXPECT_EQ(runWriter(w, 4), "1");
  // Room for the sign but not the magnitude: the unit letter still follows.
  EXPECT_EQ(runWriter(w, 5), "1+i");
  EXPECT_EQ(runWriter(w, 6), "1+2i");
}

// The integer formatters have different parameter lists, so a row stores a ready-made call instead
// of its arguments. The helpers below build these rows and bind everything except buffer, position
// and capacity.
struct IntCase {
  std::function<void(char*, int32_t*, int32_t)> write;
  const char* expected;
};

void expectInts(const std::vector<IntCase>& cases) {
  // Closures can't be printed, so the row's index, counted from 0, identifies a failure.
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(checkWriter(cases[k].write), cases[k].expected) << "case " << k;
}

// Decimal: (value, unsigned, width, left, plus, space, precision).
IntCase dec32(int32_t v, uint8_t u, int32_t w, uint8_t l, uint8_t pl, uint8_t sp, int32_t pr, const char* e) {
  // The value stays signed even when `u` is set: the formatter then reads the same bits as
  // unsigned, so -1 comes out as 4294967295.
  return {[=](char* d, int32_t* p, int32_t c) { formatInt32(d, p, v, u, w, l, pl, sp, pr, c); }, e};
}
IntCase dec64(int64_t v, uint8_t u, int32_t w, uint8_t l, uint8_t pl, uint8_t sp, int32_t pr, const char* e) {
  return {[=](char* d, int32_t* p, int32_t c) { formatInt64(d, p, v, u, w, l, pl, sp, pr, c); }, e};
}
// Hexadecimal: (value, width, left, upper, alternate, precision).
IntCase hex32(uint32_t v, int32_t w, uint8_t l, uint8_t up, uint8_t alt, int32_t pr, const char* e) {
  return {[=](char* d, int32_t* p, int32_t c) { formatHex32(d, p, v, w, l, up, alt, pr, c); }, e};
}
IntCase hex64(uint64_t v, int32_t w, uint8_t l, uint8_t up, uint8_t alt, int32_t pr, const char* e) {
  return {[=](char* d, int32_t* p, int32_t c) { formatHex64(d, p, v, w, l, up, alt, pr, c); }, e};
}
// Octal: (value, width, left, alternate, precision).
IntCase oct32(uint32_t v, int32_t w, uint8_t l, uint8_t alt, int32_t pr, const char* e) {
  return {[=](char* d, int32_t* p, int32_t c) { formatOct32(d, p, v, w, l, alt, pr, c); }, e};
}
IntCase oct64(uint64_t v, int32_t w, uint8_t l, uint8_t alt, int32_t pr, const char* e) {
  return {[=](char* d, int32_t* p, int32_t c) { formatOct64(d, p, v, w, l, alt, pr, c); }, e};
}

// Precision is the minimum number of digits and excludes the sign, while width covers the whole
// text: -42 with precision 5 is -00042, and width 8 adds two blanks. Zero with precision 0 has no
// digits at all, as in printf, though width still pads. The most negative values matter because
// their magnitude doesn't fit the signed type.
TEST(FormatInteger, Decimal) {
  expectInts({
      dec32(-42, 0, 6, 0, 0, 0, 0, "   -42"),
      dec32(-42, 0, 0, 0, 0, 0, 5, "-00042"),
      dec32(-42, 0, 8, 0, 0, 0, 5, "  -00042"),
      dec32(-42, 0, 6, 1, 0, 0, 0, "-42   "),
      dec32(0, 0, 0, 0, 0, 0, 0, ""),
      dec32(0, 0, 3, 0, 0, 0, 0, "   "),
      dec32(0, 0, 0, 0, 0, 0, 1, "0"),
      dec32(7, 0, 0, 0, 1, 0, 0, "+7"),
      dec32(7, 0, 0, 0, 0, 1, 0, " 7"),
      dec32(7, 0, 0, 0, 1, 1, 0, "+7"),
      dec32(-7, 0, 0, 0, 1, 0, 0, "-7"),
      dec32(INT32_MIN, 0, 0, 0, 0, 0, 0, "-2147483648"),
      dec32(INT32_MAX, 0, 0, 0, 0, 0, 0, "2147483647"),
      dec32(-1, 1, 0, 0, 0, 0, 0, "4294967295"),
      dec64(INT64_MIN, 0, 0, 0, 0, 0, 0, "-9223372036854775808"),
      dec64(-1, 1, 0, 0, 0, 0, 0, "18446744073709551615"),
      dec64(-5, 0, 22, 0, 0, 0, 0, "                    -5"),
      dec64(123456789012LL, 0, 0, 1, 0, 0, 14, "00123456789012"),
  });
}

// The 0x prefix counts towards width but not precision, stays lower case when the digits are upper
// case, and is omitted for zero. The octal prefix is just a leading zero that precision may
// already supply: 8 gives 010 at precision 3 and 0010 at precision 4, not 00010. Unlike printf,
// alternate octal zero with precision 0 writes nothing.
TEST(FormatInteger, HexadecimalAndOctal) {
  expectInts({
      hex32(255, 6, 0, 0, 1, 0, "  0xff"),
      hex32(255, 6, 0, 1, 1, 0, "  0xFF"),
      hex32(255, 0, 0, 0, 0, 0, "ff"),
      hex32(255, 0, 0, 0, 1, 4, "0x00ff"),
      hex32(255, 7, 1, 0, 1, 0, "0xff   "),
      hex32(0, 0, 0, 0, 1, 0, ""),
      hex32(0, 0, 0, 0, 1, 1, "0"),
      hex32(0xDEADBEEF, 0, 0, 1, 0, 0, "DEADBEEF"),
      hex64(0xFEDCBA9876543210ULL, 0, 0, 0, 1, 0, "0xfedcba9876543210"),
      oct32(8, 0, 0, 0, 0, "10"),
      oct32(0x80000000u, 0, 0, 0, 0, "20000000000"),
      oct32(8, 0, 0, 1, 0, "010"),
      oct32(8, 0, 0, 1, 3, "010"),
      oct32(8, 0, 0, 1, 4, "0010"),
      oct32(0, 0, 0, 1, 0, ""),
      oct32(8, 5, 0, 1, 0, "  010"),
      oct32(8, 5, 1, 0, 0, "10   "),
      oct64(UINT64_MAX, 0, 0, 0, 0, "1777777777777777777777"),
  });
}

TEST(FormatInteger, TightCapacity) {
  // Characters go in while one byte stays free; huge widths and precisions
  // stop at the capacity.
  auto w = [](char* d, int32_t* p, int32_t c) { formatInt32(d, p, -42, 0, 6, 0, 0, 0, 0, c); };
  // The full text is six characters, so capacity 7 is the smallest that holds it. At 5 it is cut
  // after the sign, because padding and sign count like digits.
  EXPECT_EQ(runWriter(w, 5), "   -");
  EXPECT_EQ(runWriter(w, 7), "   -42");
  auto wide = [](char* d, int32_t* p, int32_t c) { formatInt32(d, p, 5, 0, INT32_MAX, 0, 0, 0, 0, c); };
  EXPECT_EQ(runWriter(wide, 4), "   ");
  auto zeros = [](char* d, int32_t* p, int32_t c) { formatHex64(d, p, 1, 0, 0, 0, 1, INT32_MAX, c); };
  // The prefix takes two of the five usable bytes and padding zeros the other three, so the digit
  // 1 is not reached.
  EXPECT_EQ(runWriter(zeros, 6), "0x000");
}

// The rules differ on purpose of use: appendText and appendChars keep one byte free, so hello in 4
// bytes gives hel, while appendRepeat fills the buffer to its last byte. Negative counts write
// nothing.
TEST(TextHelpers, AppendersKeepTheirCapacityRules) {
  auto text = [](const char* s) { return [=](char* d, int32_t* p, int32_t c) { appendText(d, p, s, c); }; };
  EXPECT_EQ(runWriter(text("hello"), 4), "hel");
  EXPECT_EQ(runWriter(text("hello"), 6), "hello");
  EXPECT_EQ(checkWriter(text("")), "");
  auto chars = [](const char* s, int32_t n) {
    return [=](char* d, int32_t* p, int32_t c) { appendChars(d, p, s, n, c); };
  };
  // The explicit lengths are needed on both sides, since a plain C string would end at the
  // embedded NUL and hide whether cd was copied.
  EXPECT_EQ(runWriter(chars("ab\0cd", 5), 10), std::string("ab\0cd", 5));
  EXPECT_EQ(runWriter(chars("abcd", 4), 3), "ab");
  EXPECT_EQ(runWriter(chars("abcd", -1), 10), "");
  auto repeat = [](int32_t n) { return [=](char* d, int32_t* p, int32_t c) { appendRepeat(d, p, ' ', n, c); }; };
  EXPECT_EQ(runWriter(repeat(8), 5), "     ");
  EXPECT_EQ(runWriter(repeat(3), 5), "   ");
  EXPECT_EQ(runWriter(repeat(-2), 5), "");
  EXPECT_EQ(checkWriter(repeat(4)), "    ");
  // The appenders continue where the position stands.
  char buf[16] = {};
  // One position is threaded through three calls: it goes from 0 to 4 after the text, 7 after 2.5
  // and 8 after the single semicolon. None of the calls has to end the text, so the string is
  // built from `pos`.
  int32_t pos = 0;
  appendText(buf, &pos, "x = ", 16);
  formatDouble(buf, &pos, 2.5, 4, 'g', 0, 1, 0, 0, 0, 0, 0, 16);
  appendChars(buf, &pos, ";;", 1, 16);
  EXPECT_EQ(std::string(buf, size_t(pos)), "x = 2.5;");
  // A position outside the buffer writes nothing.
  pos = -1;
  appendText(buf, &pos, "abc", 16);
  EXPECT_EQ(pos, -1);
  // The array has only 16 elements, so writing at 20 would be outside it; the position must also
  // stay at 20 rather than be pulled back to the capacity.
  pos = 20;
  appendRepeat(buf, &pos, 'a', 3, 16);
  EXPECT_EQ(pos, 20);
}

TEST(TextHelpers, AppendRepeatWide) {
  uint16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), uint16_t(0xAAAA));
  int32_t pos = 1;
  // Capacity and position count 16-bit units, not bytes. From 1 with capacity 5 there is room for
  // four of the eight, and elements 0 and 5 must keep their fill value.
  appendRepeatWide(buf, &pos, 0x263A, 8, 5);
  EXPECT_EQ(pos, 5);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(buf[k], 0x263A);
  EXPECT_EQ(buf[0], 0xAAAA);
  EXPECT_EQ(buf[5], 0xAAAA);
  // The capacity is raised to 8 so that the zero count, not a lack of room, is what prevents
  // writing.
  appendRepeatWide(buf, &pos, 0x41, 0, 8);
  EXPECT_EQ(pos, 5);
}

// A length of -1 means up to the NUL. The refill with z before the first three copies shows
// exactly which bytes changed.
TEST(TextHelpers, CopyText) {
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  copyText(buf, 8, "abc", -1);
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, 'z', sizeof buf);
  copyText(buf, 3, "abcdef", -1);  // exactly capacity bytes: no NUL
  EXPECT_EQ(std::string(buf, 4), "abcz");
  std::memset(buf, 'z', sizeof buf);
  // With length 2 a terminator follows the ab, and the z behind it shows that the rest of the
  // buffer isn't cleared.
  copyText(buf, 8, "abcdef", 2);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0z", 4));
  // Overlapping areas, both directions.
  std::memcpy(buf, "0123456789", 11);
  // The destination starts inside the source, so a plain front-to-back copy would reread bytes it
  // had just overwritten and repeat 01 throughout.
  copyText(buf + 2, 12, buf, 6);
  EXPECT_STREQ(buf, "01012345");
  std::memcpy(buf, "0123456789", 11);
  // Now the source lies behind the destination, where a back-to-front copy would do the damage.
  // The terminator is inside the overlapping area as well.
  copyText(buf, 12, buf + 3, -1);
  EXPECT_STREQ(buf, "3456789");
  copyText(buf, 0, "abc", -1);  // no room: nothing
  EXPECT_EQ(buf[0], '3');
}

TEST(TextHelpers, TextEqualsAndLength) {
  struct Case {
    const char* a;
    int32_t la;
    const char* b;
    int32_t lb;
    uint8_t fold;
    int32_t expected;
  };
  // A length of -1 runs to the NUL, and either side may mix it with an explicit length. Explicit
  // lengths limit the comparison, so abx and abc match on two characters, and they let a NUL
  // inside the text count. The nonletter pairs differ by 0x20, just as A and a do, so folding by
  // that bit alone would wrongly match them.
  const Case cases[] = {
      {"ABC", -1, "abc", 3, 1, 1},
      {"ABC", -1, "abc", 3, 0, 0},
      {"abc", 2, "abc", 3, 0, 0},
      {"abx", 2, "abc", 2, 0, 1},
      {"abc", -1, "abc", -1, 0, 1},
      {"abc", -1, "ab", -1, 0, 0},
      {"ab", -1, "abc", 3, 0, 0},
      {"", -1, "", 0, 0, 1},
      {"MixedCase_9", -1, "mIXEDcASE_9", -1, 1, 1},
      // only A-Z fold: '[' / '{', '@' / '`' and bytes above 0x7f differ
      {"[", -1, "{", -1, 1, 0},
      {"@", -1, "`", -1, 1, 0},
      {"\xC0", -1, "\xE0", -1, 1, 0},
      {"a\0b", 3, "a\0b", 3, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textEquals(c.a, c.la, c.b, c.lb, c.fold), c.expected) << c.a << " / " << c.b;
    // Swapping the sides must not change the answer, which also tests the unequal lengths in both
    // orders.
    EXPECT_EQ(textEquals(c.b, c.lb, c.a, c.la, c.fold), c.expected) << c.b << " / " << c.a;
  }
  EXPECT_EQ(textLength(""), 0);
  EXPECT_EQ(textLength("abc"), 3);
  EXPECT_EQ(textLength(nullptr), 0);
}

// The loop ends only because the decoder moves the position forward even when it fails. An EXPECT
// does not stop the loop, so a decoder that stood still would keep it running.
std::vector<uint16_t> decodeAll(const std::vector<uint8_t>& bytes, std::vector<int32_t>* answers = nullptr) {
  std::vector<uint16_t> out;
  int32_t pos = 0;
  const int32_t len = int32_t(bytes.size());
  while (pos < len) {
    // The preset differs from 0, so the 0 expected for a failed decode proves that the decoder
    // stored it.
    uint16_t ch = 0xFFFF;
    int32_t before = pos;
    int32_t ok = decodeUtf8Char(bytes.data(), len, &pos, &ch);
    EXPECT_GT(pos, before);
    out.push_back(ch);
    if (answers) answers->push_back(ok);
  }
  return out;
}

TEST(Utf8, DecodeCases) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> chars;
    std::vector<int32_t> answers;
  };
  // For E2 82 AC the payload bits give 2 * 4096 + 2 * 64 + 44 = 8364. A failure consumes one byte
  // only, so decoding recovers at the next lead byte: C3 C3 A9 yields a failure and then 233. The
  // answers are needed to tell a real NUL, with answer 1, from a failure, which also yields
  // character 0.
  const Case cases[] = {
      {{0xC3, 0xA9, 0x41}, {233, 65}, {1, 1}},
      {{0xE2, 0x82, 0xAC}, {8364}, {1}},
      {{0xFF}, {0}, {0}},
      {{0xE2, 0x82}, {0, 0}, {0, 0}},  // cut sequence: one byte at a time
      {{0xE2, 0x41, 0x42}, {0, 65, 66}, {0, 1, 1}},
      {{0xC3, 0xC3, 0xA9}, {0, 233}, {0, 1}},
      {{0x80, 0x41}, {0, 65}, {0, 1}},  // lone continuation byte
      {{0xC0, 0x80}, {0}, {1}},         // overlong forms are accepted
      {{0xE0, 0x81, 0x81}, {0x41}, {1}},
      {{0xED, 0xA0, 0x80}, {0xD800}, {1}},  // surrogate codes are accepted
      {{0xEF, 0xBF, 0xBF}, {0xFFFF}, {1}},
      {{0xF0, 0x9F, 0x98, 0x80}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // beyond 3 bytes
      {{0x00, 0x7F}, {0, 127}, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> answers;
    EXPECT_EQ(decodeAll(c.bytes, &answers), c.chars);
    EXPECT_EQ(answers, c.answers);
  }
}

TEST(Utf8, DecodeEdgeArguments) {
  const uint8_t bytes[] = {0xE2, 0x82, 0xAC, 0x41};
  uint16_t ch = 1;
  // Without a position: the character at 0, nothing advanced.
  EXPECT_EQ(decodeUtf8Char(bytes, 4, nullptr, &ch), 1);
  EXPECT_EQ(ch, 8364);
  // E2 82 with len 2: 0, one byte consumed, character 0.
  int32_t pos = 0;
  ch = 1;
  EXPECT_EQ(decodeUtf8Char(bytes, 2, &pos, &ch), 0);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(ch, 0);
  // At or past the end nothing is read, and the position still advances.
  pos = 4;
  ch = 1;
  EXPECT_EQ(decodeUtf8Char(bytes, 4, &pos, &ch), 0);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ch, 0);
  // A negative position is treated like one past the end: nothing is read, yet it moves from -3 to
  // -2.
  pos = -3;
  EXPECT_EQ(decodeUtf8Char(bytes, 4, &pos, &ch), 0);
  EXPECT_EQ(pos, -2);
  pos = 0;
  EXPECT_EQ(decodeUtf8Char(nullptr, 4, &pos, &ch), 0);
  EXPECT_EQ(pos, 1);
}

TEST(Utf8, EncodeCasesAndCapacity) {
  struct Case {
    uint16_t ch;
    std::vector<uint8_t> bytes;
  };
  // The values sit on both sides of the length changes: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three.
  const Case cases[] = {
      {65, {0x41}},
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {233, {0xC3, 0xA9}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {8364, {0xE2, 0x82, 0xAC}},
      {0xD800, {0xED, 0xA0, 0x80}},
      {0xDFFF, {0xED, 0xBF, 0xBF}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    for (int32_t cap = 0; cap <= 5; ++cap) {
      uint8_t buf[8];
      std::memset(buf, 0x55, sizeof buf);
      int32_t pos = 0;
      appendUtf8(buf, &pos, c.ch, cap);
      // Nothing at all unless three bytes are free, whatever the character.
      if (cap < 3) {
        EXPECT_EQ(pos, 0) << c.ch << " capacity " << cap;
      } else {
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + pos), c.bytes) << c.ch;
      }
      // Checking from the position to the end of the array also catches bytes written within the
      // capacity but not counted in `pos`.
      for (int32_t k = std::max(pos, 0); k < 8; ++k) EXPECT_EQ(buf[k], 0x55);
    }
  }
  // 65, 8364 and a NUL, as an encoder loop writes them.
  uint8_t buf[8];
  int32_t pos = 0;
  // The position goes 0, 1, 4, 5. The last character needs just one byte, yet is written only
  // because four of the eight are still free.
  for (uint16_t ch : {uint16_t(65), uint16_t(8364), uint16_t(0)}) appendUtf8(buf, &pos, ch, 8);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + pos), (std::vector<uint8_t>{65, 226, 130, 172, 0}));
  // From position 2 of a 4-byte buffer: fewer than 3 free, nothing written.
  pos = 2;
  appendUtf8(buf, &pos, 65, 4);
  EXPECT_EQ(pos, 2);
}

// Every 16-bit unit, surrogate halves included, survives encoding and
// decoding unchanged, alone and in one long run.
TEST(Utf8, EveryUnitRoundTrips) {
  // Three bytes per unit is the upper bound. The run really takes 194432 of the 196608 bytes, so
  // the need for three free bytes doesn't cut off its last units.
  std::vector<uint8_t> all(3 * 65536);
  int32_t pos = 0;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    uint8_t one[3];
    int32_t n = 0;
    // Capacity 3 is the smallest at which anything is written, and the array is exactly that long.
    appendUtf8(one, &n, uint16_t(u), 3);
    // ASSERT ends the test at the first bad unit, where EXPECT could produce tens of thousands of
    // messages.
    ASSERT_EQ(n, u < 0x80 ? 1 : u < 0x800 ? 2 : 3) << u;
    int32_t at = 0;
    uint16_t ch = 0;
    ASSERT_EQ(decodeUtf8Char(one, n, &at, &ch), 1) << u;
    ASSERT_EQ(ch, u);
    ASSERT_EQ(at, n);
    appendUtf8(all.data(), &pos, uint16_t(u), int32_t(all.size()));
  }
  std::vector<uint16_t> back = decodeAll(std::vector<uint8_t>(all.begin(), all.begin() + pos));
  ASSERT_EQ(back.size(), 65536u);
  for (uint32_t u = 0; u <= 0xFFFF; ++u) ASSERT_EQ(back[u], u);
  // A surrogate pair goes out as two 3-byte forms and comes back as the pair.
  std::vector<uint8_t> pair;
  uint8_t buf[6];
  pos = 0;
  appendUtf8(buf, &pos, 0xD83D, 6);
  appendUtf8(buf, &pos, 0xDE00, 6);
  pair.assign(buf, buf + pos);
  EXPECT_EQ(pair, (std::vector<uint8_t>{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
  EXPECT_EQ(decodeAll(pair), (std::vector<uint16_t>{0xD83D, 0xDE00}));
}

TEST(ParseDecimal, Cases) {
  struct Case {
    const char* text;
    int32_t len;
    int32_t start;
    int32_t answer;
    double value;
    int32_t end;
  };
  // The end is the index after the last character used: the first row skips two blanks, reads
  // -12.5e2 and stops at 9, before the x. A point without digits is accepted as zero, but a lone
  // sign is not. 9007199254740993 is 2^53 + 1, halfway between two doubles, so it goes to the even
  // one unless a later digit breaks the tie. The twenty-digit exponents exceed 64 bits and must
  // still lead to infinity, or to 0 when the mantissa is 0.
  const Case cases[] = {
      {"  -12.5e2x", -1, 0, 1, -1250, 9},
      {"\t+3", -1, 0, 1, 3, 3},
      {"0.1", -1, 0, 1, 0.1, 3},
      {"1e23", -1, 0, 1, 1e23, 4},
      {"2.2250738585072011e-308", -1, 0, 1, 2.2250738585072011e-308, 23},
      {"4.9406564584124654e-324", -1, 0, 1, 4.9406564584124654e-324, 23},
      {"1.7976931348623157e308", -1, 0, 1, DBL_MAX, 22},
      {"123.456", -1, 0, 1, 123.456, 7},
      {".5", -1, 0, 1, 0.5, 2},
      {"5.", -1, 0, 1, 5, 2},
      {".", -1, 0, 1, 0, 1},
      {"-.", -1, 0, 1, -0.0, 2},
      {"1e", -1, 0, 1, 1, 1},  // an exponent needs a digit
      {"1e+", -1, 0, 1, 1, 1},
      {"1E-2", -1, 0, 1, 0.01, 4},
      {"1e400", -1, 0, 1, kInf, 5},
      {"-1e400", -1, 0, 1, -kInf, 6},
      {"1e-400", -1, 0, 1, 0, 6},
      {"1e99999999999999999999", -1, 0, 1, kInf, 22},
      {"0e99999999999999999999", -1, 0, 1, 0, 22},
      {"000000.000012e3", -1, 0, 1, 0.012, 15},
      {"9007199254740993", -1, 0, 1, 9007199254740992.0, 16},  // a tie, to even
      {"9007199254740993.0000000001", -1, 0, 1, 9007199254740994.0, 27},
      {"12345", 3, 0, 1, 123, 3},
      {"ab 42", -1, 2, 1, 42, 5},
      {"x", -1, 0, 0, 0, 0},
      {"-", -1, 0, 0, 0, 0},
      {"  e5", -1, 0, 0, 0, 0},
      {"", -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t pos = c.start;
    double v = 99;
    EXPECT_EQ(parseDecimal(c.text, c.len, &pos, &v), c.answer) << c.text;
    if (c.answer) {
      EXPECT_EQ(pos, c.end) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
      // Equality can't tell -0.0 from 0.0, so the sign is compared separately for the row that
      // expects negative zero.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    } else {
      // A failed parse must give the position back unchanged, even if blanks or a sign were
      // already passed over.
      EXPECT_EQ(pos, c.start) << c.text;
    }
  }
}

TEST(ParseDecimal, LongTextsRoundCorrectly) {
  // The exact binary value of 0.1 and of a tie, written out in full, then a
  // tie broken by a nonzero digit far beyond 800 significant digits.
  std::string exact01 = "0.1000000000000000055511151231257827021181583404541015625";
  double v = 0;
  EXPECT_EQ(parseDecimal(exact01.c_str(), -1, nullptr, &v), 1);
  EXPECT_EQ(v, 0.1);
  // The zeros don't change the value, so this is still the tie that goes to the even neighbour,
  // and the position must nevertheless pass over every one of them.
  std::string tie = "9007199254740993." + std::string(1000, '0');
  int32_t pos = 0;
  EXPECT_EQ(parseDecimal(tie.c_str(), int32_t(tie.size()), &pos, &v), 1);
  EXPECT_EQ(v, 9007199254740992.0);
  EXPECT_EQ(pos, int32_t(tie.size()));
  // The final 1 is the 1017th significant digit. It is far too small to store, but it puts the
  // value above the halfway point, so the result must move up to the next double.
  std::string above = tie + "1";
  EXPECT_EQ(parseDecimal(above.c_str(), -1, nullptr, &v), 1);
  EXPECT_EQ(v, 9007199254740994.0);
  // Many integer digits: the dropped ones still scale the value.
  std::string big = "1" + std::string(400, '0');
  EXPECT_EQ(parseDecimal(big.c_str(), -1, nullptr, &v), 1);
  EXPECT_EQ(v, kInf);
  // Neither 1e900 nor 1e-880 fits in a double, so the digit count and the exponent must be
  // combined, 900 - 880 = 20, before deciding on overflow or underflow.
  std::string mid = "1" + std::string(900, '0') + "e-880";
  EXPECT_EQ(parseDecimal(mid.c_str(), -1, nullptr, &v), 1);
  EXPECT_EQ(v, 1e20);
  // Tiny with many leading fraction zeros.
  std::string tiny = "0." + std::string(322, '0') + "5";
  EXPECT_EQ(parseDecimal(tiny.c_str(), -1, nullptr, &v), 1);
  EXPECT_EQ(v, 5e-323);
  // Every value the formatter writes with 17 digits reads back exactly.
  for (double x : {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 123456.789, 6.02214076e23, 5e-324}) {
    char buf[64];
    // The standard library writes the text here, so the parser is checked independently of
    // formatDouble. Seventeen significant digits are enough to identify any double, which is why
    // exact equality can be required.
    snprintf(buf, sizeof buf, "%.17g", x);
    EXPECT_EQ(parseDecimal(buf, -1, nullptr, &v), 1);
    EXPECT_EQ(v, x) << buf;
  }
}

}  // namespace
