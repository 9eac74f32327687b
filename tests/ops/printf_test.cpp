// The printf engine: sprintf's text for every conversion, flag, width and
// precision and the reuse of the format; fprintf's descriptors, byte counts
// and line ends; the 8-bit text that error and warning messages are made of.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine/list.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/display.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/ops/ops_fixture.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;

// One argument: pushes itself.
using Arg = std::function<void(EngineContext*)>;

// Each maker below returns a closure, so nothing is pushed until a helper calls it with the
// engine. Arguments therefore reach the stack in the order of the list, above the format that was
// pushed first. A failed ASSERT_EQ leaves only the closure: the test goes on with that value
// missing, and later stack checks may fail as a consequence.
Arg num(double x) {
  return [x](EngineContext* c) { ASSERT_EQ(pushRealScalar(c, x), stOk); };
}
Arg row(std::vector<double> v) {
  return [v](EngineContext* c) {
    double* r = nullptr;
    ASSERT_EQ(pushNewMatrix(c, 1, int32_t(v.size()), &r, nullptr), stOk);
    for (size_t k = 0; k < v.size(); ++k) r[k] = v[k];
  };
}
// The values are written straight through in storage order, without a check against the shape, so
// v must not hold more than rows * cols elements. mat(2, 2, {1, 2, 3, 4}) stores 1 2 as its first
// row.
Arg mat(int32_t rows, int32_t cols, std::vector<double> v) {
  return [=](EngineContext* c) {
    double* r = nullptr;
    ASSERT_EQ(pushNewMatrix(c, rows, cols, &r, nullptr), stOk);
    for (size_t k = 0; k < v.size(); ++k) r[k] = v[k];
  };
}
Arg cplx(double re, double im) {
  return [=](EngineContext* c) { ASSERT_EQ(pushComplexScalar(c, re, im), stOk); };
}
// The closure keeps the pointer, not a copy, so the text must outlive it. String literals do.
Arg str(const char* s) {
  return [s](EngineContext* c) { ASSERT_EQ(pushText(c, -1, s), stOk); };
}
// The length is passed explicitly and the 16-bit codes go in unchanged, so codes above 255, such
// as U+4E0A, reach the formatter whole.
Arg wide(std::u16string s) {
  return [s](EngineContext* c) {
    ASSERT_EQ(pushWideText(c, int32_t(s.size()), reinterpret_cast<const uint16_t*>(s.data())), stOk);
  };
}
Arg empty() {
  return [](EngineContext* c) { ASSERT_EQ(pushEmpty(c), stOk); };
}
// A row of integers of size bytes each, signed or unsigned.
Arg ints(int32_t size, bool isUnsigned, std::vector<int64_t> v) {
  return [=](EngineContext* c) {
    const int32_t dims[2] = {1, int32_t(v.size())};
    void* p = nullptr;
    ASSERT_EQ(pushNewTypedArray(c, 2, dims, size, isUnsigned ? 1 : 0, &p), stOk);
    // Copies the low size bytes of each 64-bit value, which relies on the least significant byte
    // coming first in memory. With size 1, -5 becomes the byte 0xFB; with size 4, 4294967295
    // becomes four 0xFF bytes; with size 8 and isUnsigned, -1 stands for 18446744073709551615.
    for (size_t k = 0; k < v.size(); ++k) std::memcpy(static_cast<char*>(p) + k * size, &v[k], size_t(size));
  };
}
Arg singles(std::vector<double> v) {
  return [v](EngineContext* c) {
    const int32_t dims[2] = {1, int32_t(v.size())};
    float* r = nullptr;
    ASSERT_EQ(pushNewSingleArray(c, 2, dims, &r, nullptr), stOk);
    for (size_t k = 0; k < v.size(); ++k) r[k] = float(v[k]);
  };
}
Arg logicals(std::vector<int> v) {
  return [v](EngineContext* c) {
    const int32_t dims[2] = {1, int32_t(v.size())};
    uint8_t* p = nullptr;
    ASSERT_EQ(pushNewLogicalArray(c, 2, dims, &p), stOk);
    for (size_t k = 0; k < v.size(); ++k) p[k] = uint8_t(v[k]);
  };
}
// The argument that no conversion can open. makeList takes the pushed 2 into the list, so the net
// effect is one value, as the descriptor counts in sprintfStatus require.
Arg list() {
  return [](EngineContext* c) {
    ASSERT_EQ(pushRealScalar(c, 2), stOk);
    ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  };
}

// Keeps the low byte of each code, so two different wide codes can compare equal afterwards. Tests
// of codes above 255 call sprintfStatus and compare the u16string instead.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t ch : s) out += char(ch);
  return out;
}

// Calls the printf functions directly rather than through a dispatch table, so it does not grow
// from HandlerTest. The members depend on their order: c is read from e, and host is built on c,
// so e must be declared first and is destroyed last. Being a struct, it keeps sprintf public for
// the free function runCases.
struct PrintfTest : ::testing::Test {
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  TestHost host{c};

  void SetUp() override { initBaseWorkspace(c); }

  // sprintf(format, args...): the status and the text.
  int32_t sprintfStatus(const char* format, const std::vector<Arg>& args, std::u16string* text) {
    // Both stack marks are taken before the format is pushed, so the checks below cover the
    // format, the arguments and the result together.
    const int32_t used = c->descUsed;
    const int32_t top = c->dataTop;
    EXPECT_EQ(pushText(c, -1, format), stOk);
    for (const Arg& a : args) a(c);
    // The count includes the format, hence the + 1.
    const int32_t st = opSprintf(c, int32_t(args.size()) + 1);
    if (st == stOk) {
      // On success one result replaces the format and all arguments. A value takes 3 descriptor
      // units, so the stack stands at used + 3 however many arguments there were.
      EXPECT_EQ(c->descUsed, used + 3) << format;
      *text = opsfix::topCodes(c);
      dropValues(c, 0, 1);
    } else {
      // On failure nothing may have been popped: with two arguments, 9 units are still in use. The
      // caller's text is left as it was.
      EXPECT_EQ(c->descUsed, used + 3 * (int32_t(args.size()) + 1)) << format;  // the arguments stay
      dropValues(c, 0, int32_t(args.size()) + 1);
    }
    // Once the values are dropped, the data area must be back at its old top on both paths; a
    // difference means that a call left working data behind.
    EXPECT_EQ(c->dataTop, top);
    return st;
  }
  std::string sprintf(const char* format, const std::vector<Arg>& args = {}) {
    std::u16string text;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT_EQ.
    // After a failure the text is empty and the comparison in runCases fails as well.
    EXPECT_EQ(sprintfStatus(format, args, &text), stOk) << format;
    return narrow(text);
  }
};

// ---------------------------------------------------------------------------
// sprintf

struct Case {
  const char* format;
  std::vector<Arg> args;
  // Compared as a terminated string, so an expected result cannot contain a zero code.
  const char* text;
};

// A failing case does not stop the ones after it. Failures are all reported at this one line, so
// the format is added to the message to tell them apart.
void runCases(PrintfTest* t, const std::vector<Case>& cases) {
  for (const Case& k : cases) EXPECT_EQ(t->sprintf(k.format, k.args), k.text) << k.format;
}

// For doubles, %d rounds halves upwards: 2.5 gives 3, -2.5 gives -2, -2.6 gives -3. It then
// saturates to the 32-bit range, and NaN gives 0. The 0 flag pads %d with blanks; leading zeros
// come from the precision. %x and %o take non-negative finite values modulo 2^32, so 2^32 + 26
// prints as 1a, but they write negative, infinite and NaN doubles as ordinary numbers, in the
// letter case of the conversion.
TEST_F(PrintfTest, IntegerConversions) {
  runCases(this, {
                     {"%5.2f|%-6d|%x", {num(kPi), num(42), num(255)}, " 3.14|42    |ff"},
                     {"%d", {num(2.5)}, "3"},
                     {"%d", {num(-2.5)}, "-2"},
                     {"%i", {num(-2.6)}, "-3"},
                     {"%05d", {num(42)}, "   42"},
                     {"%.5d", {num(42)}, "00042"},
                     {"%-5d|", {num(-42)}, "-42  |"},
                     {"%+d % d", {num(5), num(5)}, "+5  5"},
                     {"%.0d|", {num(0)}, "|"},
                     {"%x %X %#x %#X", {num(255), num(255), num(255), num(255)}, "ff FF 0xff 0xFF"},
                     {"%#x", {num(0)}, "0"},
                     {"%6.3x|", {num(10)}, "   00a|"},
                     {"%x", {num(4294967296.0 + 26)}, "1a"},  // modulo 2^32
                     {"%x", {num(-1)}, "-1"},
                     {"%X", {num(-1e10)}, "-1E10"},
                     {"%x", {num(kNaN)}, "nan"},
                     {"%x", {num(kInf)}, "inf"},
                     {"%o", {num(8)}, "10"},
                     {"%#o", {num(8)}, "10"},
                     {"%#.0o", {num(8)}, "010"},
                     {"%o", {num(-8.5)}, "-8.5"},
                     {"%d", {num(kNaN)}, "0"},
                     {"%d", {num(kInf)}, "2147483647"},
                     {"%d", {num(-1e300)}, "-2147483648"},
                 });
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so this case fails if the element
// passes through a double on its way to the text. Integer classes also escape the 32-bit
// saturation that doubles get under %d. A negative element prints as a signed decimal under %x
// (-5, not fb), while an unsigned one prints all its digits.
TEST_F(PrintfTest, IntegerClassesArePrintedExactly) {
  runCases(this, {
                     {"%d", {ints(8, false, {9007199254740993LL})}, "9007199254740993"},
                     {"%d", {ints(8, false, {INT64_MIN})}, "-9223372036854775808"},
                     {"%d", {ints(8, true, {-1})}, "18446744073709551615"},
                     {"%x", {ints(8, true, {-1})}, "ffffffffffffffff"},
                     {"%o", {ints(8, false, {64})}, "100"},
                     {"%x", {ints(8, false, {-5})}, "-5"},
                     {"%d", {ints(4, true, {4294967295LL})}, "4294967295"},
                     {"%x", {ints(4, true, {4294967295LL})}, "ffffffff"},
                     {"%d,", {ints(1, false, {-5, 7})}, "-5,7,"},
                     {"%x", {ints(1, false, {-5})}, "-5"},
                     {"%d%d", {logicals({1, 0})}, "10"},
                     {"%d,", {str("AB")}, "65,66,"},
                     {"%.2f", {singles({0.5})}, "0.50"},
                     // A complex argument gives its real parts.
                     {"%g", {cplx(1.5, 2)}, "1.5"},
                 });
}

// Several results differ from C. The default precision of %f is 4, exponents have no plus sign or
// leading zero, %.0f of 2.5 is 3, and %f of 1e20 switches to exponent form. %k writes the digits
// as a whole number: 0.001234 is 1234e-6. Zero padding goes between sign and digits and fills the
// whole field: 1.23e3 has 6 characters, so %010.2e puts four zeros before it.
TEST_F(PrintfTest, FloatConversions) {
  runCases(this, {
                     {"%f", {num(kPi)}, "3.1416"},
                     {"%e", {num(12345)}, "1.2345e4"},
                     {"%E", {num(12345)}, "1.2345E4"},
                     {"%g", {num(0.5)}, "0.5"},
                     {"%g", {num(0.05)}, "5e-2"},
                     {"%G", {num(1e10)}, "1E10"},
                     {"%k", {num(1.5e5)}, "15e4"},
                     {"%k", {num(0.001234)}, "1234e-6"},
                     {"%K", {num(1.5e5)}, "15E4"},
                     {"%08.3f", {num(-kPi)}, "-003.142"},
                     {"%010.2e", {num(1234.5)}, "00001.23e3"},
                     {"%-8.1f|", {num(2.26)}, "2.3     |"},
                     {"%+.1f % .1f", {num(1), num(1)}, "+1.0  1.0"},
                     {"%#.0f", {num(3)}, "3."},
                     {"%.0f", {num(2.5)}, "3"},
                     {"%.10f", {num(0.1)}, "0.1000000000"},
                     {"%f", {num(1e20)}, "1.0000e20"},
                     {"%f", {num(kInf)}, "inf"},
                     {"%F", {num(kInf)}, "Inf"},
                     {"%+f", {num(kInf)}, "+inf"},
                     {"%f", {num(-kInf)}, "-inf"},
                     {"%e", {num(kNaN)}, "nan"},
                     {"%E", {num(kNaN)}, "NaN"},
                     {"%06f", {num(kInf)}, "   inf"},  // never zero-padded
                     {"%05g", {num(1)}, "00001"},
                     {"%05s", {str("ab")}, "   ab"},  // a leading 0 pads only numbers
                 });
}

// Here a number is a character code and is truncated, not rounded: 72.9 gives H (72), not I (73).
// An empty argument counts as text for %s, which uses it up and prints nothing, whereas %d skips
// it and takes the next element.
TEST_F(PrintfTest, CharactersAndText) {
  runCases(this, {
                     {"%c", {num(65)}, "A"},
                     {"%3c|%-3c|", {num(65), num(66)}, "  A|B  |"},
                     {"%c%c%c", {str("abc")}, "abc"},
                     {"%s", {num(65)}, "A"},
                     {"%s", {row({72, 105})}, "Hi"},
                     {"%s", {num(72.9)}, "H"},
                     {"%.3s|%d", {str("hello"), num(7)}, "hel|7"},
                     {"%5s|%-5s|", {str("ab"), str("cd")}, "   ab|cd   |"},
                     {"%2s|", {str("abcd")}, "abcd|"},
                     {"%s|%d", {str(""), num(5)}, "|5"},
                     {"%d|%d", {empty(), num(1), num(2)}, "1|2"},
                     // %s takes the rest of the open argument.
                     {"%d %s", {row({65, 66, 67})}, "65 BC"},
                     {"%s-", {str("ab"), str("cd")}, "ab-cd-"},
                 });
  std::u16string text;
  // Codes are reduced modulo 2^16: -1 becomes U+FFFF, and 65536 + 66 becomes 66, the letter B. The
  // results are compared as 16-bit text because narrow would drop the high bytes.
  ASSERT_EQ(sprintfStatus("%c|%s", {num(-1), wide(u"\u00e9\u4e0a")}, &text), stOk);
  EXPECT_EQ(text, u"\uffff|\u00e9\u4e0a");
  ASSERT_EQ(sprintfStatus("%c", {num(65536 + 66)}, &text), stOk);
  EXPECT_EQ(text, u"B");
}

// An unknown conversion letter is written after a bare percent sign, without its flags or width,
// and uses no argument: %5q gives %q. A directive cut off by the end of the format leaves only its
// last character, so ab%-5 gives ab5. A format that uses up no element is written once, whatever
// arguments remain.
TEST_F(PrintfTest, OrdinaryTextAndMalformedDirectives) {
  runCases(this, {
                     {"plain text", {}, "plain text"},
                     {"abc", {num(1), num(2)}, "abc"},  // written once
                     {"%q", {}, "%q"},
                     {"%5q", {num(1)}, "%q"},
                     {"%%", {}, "%"},
                     {"100%%", {num(1)}, "100%"},
                     {"ab%", {}, "ab%"},
                     {"ab%-", {}, "ab-"},
                     {"ab%-5", {}, "ab5"},
                     {"ab%5.", {}, "ab."},
                     {"abc%d", {}, "abc"},
                     {"a\\nb", {}, "a\\nb"},  // a backslash is ordinary text
                     {"%ld", {num(3)}, "%ld"},
                     {"", {num(1)}, ""},
                 });
  // A line feed stays a line feed in sprintf; an empty result is 0 x 0.
  EXPECT_EQ(sprintf("a\nb"), "a\nb");
  (void)pushText(c, -1, "");  // setup: the engine has room for it (here and below)
  // Called directly because the sprintf helper drops the result, and the shape is what matters
  // here: no text must mean 0 x 0, not 1 x 0.
  ASSERT_EQ(opSprintf(c, 1), stOk);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfTyped);
  int32_t nd = 0;
  const int32_t* dims = nullptr;
  ASSERT_EQ(getDims(c, 0, &nd, &dims, nullptr), stOk);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  dropValues(c, 0, 1);
}

// Width and precision are taken from the arguments ahead of the value, in the order they stand in
// the directive. For %*.*f with 8, 3 and pi, the number is rounded to 3.142 and then padded with
// three blanks to 8 characters.
TEST_F(PrintfTest, StarWidthsAndPrecisions) {
  runCases(this, {
                     {"%*d|", {num(5), num(42)}, "   42|"},
                     {"%-*d|", {num(5), num(42)}, "42   |"},
                     {"%*d|", {num(-5), num(42)}, "42|"},  // a negative width means none
                     {"%.*f", {num(2), num(kPi)}, "3.14"},
                     {"%*.*f|", {num(8), num(3), num(kPi)}, "   3.142|"},
                     {"%*.*s|", {num(4), num(2), str("abc")}, "  ab|"},
                     {"%*d", {num(5)}, ""},  // the value is missing: the output ends
                     {"ab%*d", {}, "ab"},
                 });
  // A '*' that meets an argument that cannot be opened is an error.
  std::u16string text;
  // The list stands first, where the width is read; in the next line it stands where the precision
  // is read. This is stricter than a list met as the value itself, which ends the output with
  // stOk.
  EXPECT_EQ(sprintfStatus("%*d", {list(), num(1)}, &text), stWrongType);
  EXPECT_EQ(sprintfStatus("%.*f", {list()}, &text), stWrongType);
}

// A new pass starts only while elements remain, and a pass stops at the first conversion that
// finds none, keeping the text already written. Three numbers under "%d, %d\n" thus end in "3, ".
// Empty strings have no elements, so two of them under "%s|" make one pass and give a single bar,
// while %c finds nothing to print and stops after "<".
TEST_F(PrintfTest, TheFormatIsReusedWhileElementsRemain) {
  runCases(this, {
                     {"%d, %d\n", {num(1), num(2), num(3)}, "1, 2\n3, "},
                     {"%d,", {mat(2, 2, {1, 2, 3, 4})}, "1,2,3,4,"},  // storage order: row by row
                     {"%d,", {row({1, 2}), empty(), num(3)}, "1,2,3,"},
                     {"[%s]", {str("ab"), str("cd")}, "[ab][cd]"},
                     {"x%dy", {row({1, 2})}, "x1yx2y"},
                     {"%d %", {num(1), num(2)}, "1 %2 %"},
                     // A conversion that meets an argument it cannot open ends the output.
                     {"a%db", {list()}, "a"},
                     {"a%sb", {list()}, "a"},
                     {"%d|", {num(1), list(), num(3)}, "1|"},
                     // Elements left only in arguments that cannot be opened end the reuse.
                     {"%d.", {num(1), list()}, "1."},
                     {"<%c>", {str("")}, "<"},
                     {"%s|", {str(""), str("")}, "|"},
                 });
}

TEST_F(PrintfTest, Refusals) {
  std::u16string text;
  EXPECT_EQ(opSprintf(c, 0), stTooFewArgin);
  EXPECT_EQ(sprintfStatus("", {}, &text), stOk);
  // The format must be text.
  const int32_t used = c->descUsed;
  (void)pushRealScalar(c, 1);
  // A number in the place of the format is refused and stays on the stack, so it has to be dropped
  // here.
  EXPECT_EQ(opSprintf(c, 1), stBadArg);
  EXPECT_EQ(c->descUsed, used + 3);
  dropValues(c, 0, 1);
  // No room on the descriptor stack for the result.
  (void)pushText(c, -1, "x");
  const int32_t capacity = c->descCapacity;
  // Leaves room for one more descriptor of 3 units, which is still too little for opSprintf. The
  // true capacity is put back before the values are dropped, so the shortage touches this one call
  // only.
  c->descCapacity = c->descUsed + 3;
  EXPECT_EQ(opSprintf(c, 1), stStackOverflow);
  c->descCapacity = capacity;
  dropValues(c, 0, 1);
}

TEST_F(PrintfTest, OutputThatDoesNotFitIsADataOverflow) {
  // Leave 10 units of free data space: 28 characters of output at most.
  (void)pushText(c, -1, "%s");
  double* r = nullptr;
  // The format is already on the stack and counted in dataTop. Taking off 10 and 3 leaves 13 free
  // units after the filler; the eight characters pushed next use 3 of them, which leaves the 10.
  const int32_t filler = c->dataCapacity - c->dataTop - 10 - 3;  // a char row of 8 takes 3 units
  ASSERT_EQ(pushNewMatrix(c, 1, filler, &r, nullptr), stOk);
  // Swaps filler and format. formatPrintf takes the top two values, so the format must lie
  // directly under its argument, with the filler out of the way below.
  rollValues(c, 2, 1);
  (void)pushText(c, -1, "abcdefgh");
  int32_t length = 0;
  EXPECT_EQ(formatPrintf(c, 2, 0, nullptr, &length), stOk);
  EXPECT_EQ(length, 8);
  dropValues(c, 0, 1);
  dropValues(c, 0, 1);
  (void)pushText(c, -1, "%40s");
  rollValues(c, 2, 1);
  EXPECT_EQ(formatPrintf(c, 2, 0, nullptr, &length), stDataOverflow);
  dropValues(c, 0, 2);
  // A number whose field does not fit is not written unpadded either.
  for (const char* format : {"%40f", "%-40f", "%40d", "%-40x"}) {
    (void)pushText(c, -1, format);
    (void)pushRealScalar(c, 1);
    EXPECT_EQ(formatPrintf(c, 2, 0, nullptr, &length), stDataOverflow) << format;
    dropValues(c, 0, 2);
  }
  dropValues(c, 0, 1);
}

TEST_F(PrintfTest, TheCursorOpensArgumentsInOrder) {
  (void)pushText(c, -1, "fmt");
  (void)pushEmpty(c);
  (void)pushRealScalar(c, 7);
  (void)pushText(c, -1, "ab");
  // The first number is the count of arguments above the format and the second the depth of the
  // first of them: three values with the empty one at depth 2 here, one value at depth 0 for the
  // second cursor below. The cursor carries the position from call to call, so the order of the
  // reads matters.
  PrintfCursor cursor{3, 2, false, false, nullptr, 0, 0, 0};
  double x = 0;
  // Numeric reads skip the empty argument.
  ASSERT_EQ(printfArgElement(c, 0, &cursor, &x, nullptr), stOk);
  EXPECT_EQ(x, 7);
  // Starts at a value no count can have, so a call that reports stOk without storing a result is
  // noticed.
  int64_t left = -1;
  ASSERT_EQ(remainingPrintfElements(c, &cursor, &left), stOk);
  EXPECT_EQ(left, 2);  // the next argument was opened
  ASSERT_EQ(printfArgElement(c, 1, &cursor, &x, nullptr), stOk);
  EXPECT_EQ(x, 'a');
  ASSERT_EQ(printfArgElement(c, 1, &cursor, &x, nullptr), stOk);
  EXPECT_EQ(x, 'b');
  // With all arguments used up, reading an element and opening the next argument both answer
  // stIndexOutOfRange; that is the end of the data, not a damaged cursor.
  EXPECT_EQ(printfArgElement(c, 0, &cursor, &x, nullptr), stIndexOutOfRange);
  EXPECT_EQ(nextPrintfArg(c, &cursor), stIndexOutOfRange);
  dropValues(c, 0, 4);
  // An int64 element is read exactly through raw64.
  (void)pushText(c, -1, "fmt");
  // The maker is called on the spot, since no helper pushes the arguments here.
  ints(8, false, {-3})(c);
  PrintfCursor wide{1, 0, false, false, nullptr, 0, 0, 0};
  uint64_t raw = 0;
  ASSERT_EQ(printfArgElement(c, 0, &wide, &x, &raw), stOk);
  EXPECT_EQ(x, -3);
  // The raw value is the 64-bit two's complement pattern, so -3 appears as 2^64 - 3.
  EXPECT_EQ(raw, uint64_t(-3));
  dropValues(c, 0, 2);
}

// ---------------------------------------------------------------------------
// fprintf and the text of messages

struct FprintfTest : PrintfTest {
  // fprintf(args...) with nargout; the status.
  int32_t fprintf(const std::vector<Arg>& args, int32_t nargout) {
    // No format is pushed separately, because the first argument may be a descriptor. What remains
    // afterwards is the caller's to drop: the byte count for nargout 1, nothing for 0, a void
    // value for -1, and all the arguments when the call fails.
    for (const Arg& a : args) a(c);
    return opFprintf(c, int32_t(args.size()), nargout);
  }
};

TEST_F(FprintfTest, WritesToDescriptorOneWithTheConsoleLineEnd) {
  const int32_t used = c->descUsed;
  // The test host's console ends lines with CR LF: 'ab\n' is 4 bytes.
  ASSERT_EQ(fprintf({str("ab\n")}, 1), stOk);
  EXPECT_EQ(host.raw[1], "ab\r\n");
  EXPECT_EQ(scalarAt(c, 0), 4);
  dropValues(c, 0, 1);
  EXPECT_EQ(c->descUsed, used);
  // A line feed from %c or %s becomes the pair too.
  host.clearOutput();
  // 10 is the code of a line feed, so the pair has to be made in the finished output and not just
  // in the format's own text. The earlier bytes were cleared first, since this compares everything
  // written to descriptor 1.
  ASSERT_EQ(fprintf({str("%c%s"), num(10), str("x\ny")}, 0), stOk);
  EXPECT_EQ(host.raw[1], "\r\nx\r\ny");
  EXPECT_EQ(c->descUsed, used);
  // As a statement the void value is left.
  ASSERT_EQ(fprintf({str("z")}, -1), stOk);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfVoid);
  dropValues(c, 0, 1);
  EXPECT_EQ(c->descUsed, used);
}

TEST_F(FprintfTest, DescriptorArguments) {
  const int32_t used = c->descUsed;
  ASSERT_EQ(fprintf({num(2), str("%d!"), num(5)}, 1), stOk);
  EXPECT_EQ(host.raw[2], "5!");
  // The count is of the bytes written, "5!", and not the descriptor, which happens to be 2 as
  // well.
  EXPECT_EQ(scalarAt(c, 0), 2);
  dropValues(c, 0, 1);
  // Truncated: 1.9 is descriptor 1.
  host.clearOutput();
  ASSERT_EQ(fprintf({num(1.9), str("x")}, 0), stOk);
  EXPECT_EQ(host.raw[1], "x");
  // A descriptor that is not a real scalar.
  EXPECT_EQ(fprintf({row({1, 2}), str("x")}, 0), stNonScalarArg);
  // Two values of 3 units: a refused call leaves descriptor and format in place. Each refusal in
  // this test is therefore followed by a drop of as many values as were passed, and the last check
  // proves the balance.
  EXPECT_EQ(c->descUsed, used + 6);
  dropValues(c, 0, 2);
  EXPECT_EQ(fprintf({cplx(1, 1), str("x")}, 0), stNonScalarArg);
  dropValues(c, 0, 2);
  // A descriptor followed by something that is not a format.
  EXPECT_EQ(fprintf({num(1), num(2)}, 0), stBadArg);
  dropValues(c, 0, 2);
  // A lone number is read as a descriptor without a format, hence too few arguments instead of a
  // bad one.
  EXPECT_EQ(fprintf({num(1)}, 0), stTooFewArgin);
  dropValues(c, 0, 1);
  EXPECT_EQ(opFprintf(c, 0, 0), stTooFewArgin);
  // A descriptor nobody serves: the stream's answer, the arguments stay.
  EXPECT_EQ(fprintf({num(4000), str("x")}, 0), stBadFileID);
  EXPECT_EQ(c->descUsed, used + 6);
  dropValues(c, 0, 2);
  EXPECT_EQ(c->descUsed, used);
}

TEST_F(FprintfTest, DevicesGetTheConsolePairAndSandboxesOnlyTheStandardDescriptors) {
  ByteDevice dev(c, 2);  // its own line end is LF, the console's CR LF
  const int32_t used = c->descUsed;
  ASSERT_EQ(fprintf({num(dev.first), str("a\n")}, 1), stOk);
  EXPECT_EQ(dev.at(dev.first).written, "a\r\n");
  // Three bytes for two characters: the count is taken after the line feed has become CR LF, even
  // for a device.
  EXPECT_EQ(scalarAt(c, 0), 3);
  dropValues(c, 0, 1);
  // The flag belongs to the current frame. With it set, the device's descriptor is refused while
  // descriptor 2 still works; it is cleared again before the test ends.
  currentFrame(c)->sandbox = 1;
  EXPECT_EQ(fprintf({num(dev.first), str("b")}, 0), stSecViolation);
  dropValues(c, 0, 2);
  ASSERT_EQ(fprintf({num(2), str("c")}, 0), stOk);
  EXPECT_EQ(host.raw[2], "c");
  currentFrame(c)->sandbox = 0;
  EXPECT_EQ(c->descUsed, used);
}

// One character, two bytes: U+00E9 is C3 A9 in UTF-8, and the returned count is of encoded bytes,
// not of characters.
TEST_F(FprintfTest, TheCodecEncodesTheBytes) {
  setTextEncoding(c, 'u');
  ASSERT_EQ(fprintf({str("%s"), wide(u"\u00e9")}, 1), stOk);
  EXPECT_EQ(host.raw[1], "\xc3\xa9");
  EXPECT_EQ(scalarAt(c, 0), 2);
  dropValues(c, 0, 1);
}

// Uses a bare engine, because PrintfTest brings a TestHost that would already answer for
// descriptor 1. The order of construction is the test: first no row, then a device that does not
// take descriptor 1, then the host that does. Until the host arrives, the answer is a single line
// feed.
TEST(LineEnd, TheFirstRowThatTakesDescriptorOneDecides) {
  EngineBlock e(1 << 18);
  char pair[2];
  int32_t length = 0;
  lineEndOfWriteHook(e.ctx, pair, &length);  // no row at all
  EXPECT_EQ(length, 1);
  EXPECT_EQ(pair[0], '\n');
  ByteDevice dev(e.ctx, 1);  // answers 201 for descriptor 1
  lineEndOfWriteHook(e.ctx, pair, &length);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(pair[0], '\n');
  TestHost host(e.ctx);
  lineEndOfWriteHook(e.ctx, pair, &length);
  // ASSERT, since the second character is set only when the length is 2; otherwise pair[1] would
  // be read without ever having been written.
  ASSERT_EQ(length, 2);
  EXPECT_EQ(pair[0], '\r');
  EXPECT_EQ(pair[1], '\n');
}

TEST_F(PrintfTest, MessageTextForErrorsAndWarnings) {
  // Text mode: 8-bit bytes with the console's line end; the values stay.
  (void)pushText(c, -1, "x=%d\n");
  (void)pushRealScalar(c, 5);
  const int32_t used = c->descUsed;
  const int32_t top = c->dataTop;
  const char* text = nullptr;
  int32_t length = 0;
  // The third argument selects text mode, where the result comes back as a pointer and a length.
  // Nothing is popped or pushed, as the two stack checks below show, so the format and its
  // argument are still there to be dropped.
  ASSERT_EQ(formatPrintf(c, 2, 1, &text, &length), stOk);
  EXPECT_EQ(std::string(text, size_t(length)), "x=5\r\n");
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, top);
  dropValues(c, 0, 2);
  // A missing format and a format that is not text are told apart here just as in sprintf.
  EXPECT_EQ(formatPrintf(c, 0, 1, &text, &length), stTooFewArgin);
  (void)pushRealScalar(c, 5);
  EXPECT_EQ(formatPrintf(c, 1, 1, &text, &length), stBadArg);
  dropValues(c, 0, 1);
}

}  // namespace
