// Formatted input and line reading: the scanner of sscanf with its three
// outputs, correctly rounded number conversions, and fgetl, fgets and fscanf
// on devices that are not ready in the middle of a line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "ops/scan.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/ops/ops_fixture.h"

namespace {

using Values = std::vector<double>;

using opsfix::sameBits;

class ScanTest : public opsfix::HandlerTest {
 protected:
  OpcodeDispatch table{};

  ScanTest() : HandlerTest(table) { registerFormattedInputOpcodes(&table); }

  void clear() {
    c->descUsed = 0;
    c->dataTop = 0;
  }

  void pushStr(const std::string& s) { ASSERT_EQ(opsfix::pushStr(c, s), 0); }
  void pushNum(double x) { ASSERT_EQ(pushRealScalar(c, x), 0); }

  bool topIsText() { return isCharArray(c, 0) != 0; }
  std::u16string topCodes(int32_t depth = 0) { return opsfix::topCodes(c, depth); }
  std::string topText(int32_t depth = 0) { return opsfix::topText(c, depth); }
  Values topRe(int32_t depth = 0) { return opsfix::topRe(c, depth); }

  // sscanf(text, format) with three outputs through the opcode.
  int32_t sscanf3(const std::string& text, const std::string& format) {
    clear();
    pushStr(text);
    pushStr(format);
    return exec(RUX_op_sscanf, 3);
  }
};

// ===========================================================================
// The scanner

struct ScanCase {
  const char* text;
  const char* format;
  bool isText;    // the first output is a char row
  Values values;  // the column (or the codes of the text)
  int32_t count;
  int32_t consumed;
};

TEST_F(ScanTest, SscanfGivesValuesCountAndConsumedForEveryConversion) {
  const std::vector<ScanCase> cases = {
      // The format is reused until the input is used up or a step fails.
      {"3 4 5", "%d", false, {3, 4, 5}, 3, 5},
      {"12abc", "%d", false, {12}, 1, 2},
      {"-7 +8", "%d", false, {-7, 8}, 2, 5},
      {"12345", "%2d", false, {12, 34, 5}, 3, 5},
      {"-5", "%1d", false, {}, 0, 1},  // the sign uses up the width: no digit; the sign stays consumed
      {"1,2", "%d,", false, {1, 2}, 2, 3},
      {"1,2", "%*d,%d", false, {2}, 2, 3},
      {"1 2 3", "%*d %d", false, {2}, 3, 5},  // suppressed conversions count
      // %i: hexadecimal after 0x (the prefix takes no width), octal after 0.
      {"0x1F 017 9", "%i", false, {31, 15, 9}, 3, 10},
      {"-0x10 +010", "%i", false, {-16, 8}, 2, 10},
      {"09", "%i", false, {0, 9}, 2, 2},
      {"0xg", "%i", false, {0}, 1, 1},
      {"0x123", "%3i", false, {0x123}, 1, 5},
      // %o and %x: digits only, no sign, no prefix.
      {"17 8", "%o", false, {15}, 1, 3},
      {"ff 1A", "%x", false, {255, 26}, 2, 5},
      {"-1", "%x", false, {}, 0, 0},
      // %e %f %g.
      {"-1.5e2", "%f", false, {-150}, 1, 6},
      {".5", "%f", false, {0.5}, 1, 2},
      {"x", "%f", false, {}, 0, 0},
      {"1e3 2.5E-1", "%e", false, {1000, 0.25}, 2, 10},
      {"7", "%g", false, {7}, 1, 1},
      {"2e", "%f", false, {2}, 1, 1},                    // an "e" without digits is not taken
      {"12345.678", "%3f", false, {123, 45.678}, 2, 9},  // the width limits the integer digits
      {"1.5e2", "%2f", false, {1.5}, 1, 3},              // width used up by the digits: no exponent
      {"1.5e2", "%4f", false, {150}, 1, 5},
      // %s and %c: one value per character; a text when no digits were found.
      {"abc", "%s", true, {'a', 'b', 'c'}, 1, 3},
      {"ab 12", "%s %d", false, {'a', 'b', 12}, 2, 5},
      {"abcdef", "%3s", true, {'a', 'b', 'c', 'd', 'e', 'f'}, 2, 6},
      {"a b", "%c", true, {'a', ' ', 'b'}, 3, 3},  // %c skips no blanks
      {"12ab", "%d%s", false, {12, 'a', 'b'}, 2, 4},
      {"12ab", "%*d%s", false, {'a', 'b'}, 2, 4},  // the suppressed number still found digits
      {"ab  ", "%s", true, {'a', 'b'}, 2, 4},      // at the final blanks "%s" reads none and counts
      // Literal characters, %% and a final "%".
      {"a=1", "a=%d", false, {1}, 1, 3},
      {"b=1", "a=%d", false, {}, 0, 0},
      {"50%", "%d%%", false, {50}, 1, 3},
      {"5%", "%d%", false, {5}, 1, 2},
      // Unknown conversions: passed over, but never twice at one place or at
      // the start; a format of blanks alone ends.
      {"5", "%q%d", false, {}, 0, 0},
      {"1 2", "%d%q", false, {1, 2}, 2, 3},
      {"x", " ", false, {}, 0, 0},
      // Empty text and empty format.
      {"", "%d", false, {}, 0, 0},
      {"abc", "", false, {}, 0, 0},
  };
  for (const ScanCase& k : cases) {
    SCOPED_TRACE(std::string("sscanf('") + k.text + "', '" + k.format + "')");
    ASSERT_EQ(sscanf3(k.text, k.format), stOk);
    ASSERT_EQ(values(), 3);
    EXPECT_EQ(scalarAt(c, 1), k.count);
    EXPECT_EQ(scalarAt(c, 2), k.consumed);
    if (k.isText) {
      ASSERT_TRUE(topIsText());
      EXPECT_EQ(topDims(), (std::vector<int32_t>{1, int32_t(k.values.size())}));
      std::u16string want;
      for (double v : k.values) want.push_back(char16_t(v));
      EXPECT_EQ(topCodes(), want);
    } else {
      ASSERT_FALSE(topIsText());
      if (k.values.empty()) {
        EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
      } else {
        EXPECT_EQ(topDims(), (std::vector<int32_t>{int32_t(k.values.size()), 1}));
        EXPECT_EQ(topRe(), k.values);
      }
    }
  }
}

TEST_F(ScanTest, OutputCountsAndTheArgumentsAreReplaced) {
  for (int32_t nargout : {-1, 1, 2, 3}) {
    SCOPED_TRACE(nargout);
    clear();
    pushNum(42);  // below the arguments: stays
    pushStr("4 5");
    pushStr("%d");
    ASSERT_EQ(exec(RUX_op_sscanf, nargout), stOk);
    const int32_t outputs = nargout < 1 ? 1 : nargout;
    ASSERT_EQ(values(), 1 + outputs);
    EXPECT_EQ(topRe(), (Values{4, 5}));
    if (outputs >= 2) {
      EXPECT_EQ(scalarAt(c, 1), 2);
    }
    if (outputs >= 3) {
      EXPECT_EQ(scalarAt(c, 2), 3);
    }
    EXPECT_EQ(scalarAt(c, outputs), 42);
  }
}

TEST_F(ScanTest, ScannerErrors) {
  // Arguments that are not text: 43, nothing removed.
  clear();
  pushNum(1);
  pushStr("%d");
  EXPECT_EQ(exec(RUX_op_sscanf, 1), stWrongTypeArg);
  EXPECT_EQ(values(), 2);
  clear();
  pushStr("1");
  pushNum(1);
  EXPECT_EQ(exec(RUX_op_sscanf, 1), stWrongTypeArg);

  // scanFormatted itself: a format that is not text is a bad argument.
  clear();
  pushNum(1);
  const uint16_t one[1] = {'1'};
  EXPECT_EQ(scanFormatted(c, one, 1, 1), stBadArg);
  EXPECT_EQ(values(), 1);

  // No room for one more value: 3, and the stack as before.
  EngineBlock small(1 << 16);
  EngineContext* s = small.ctx;
  const int32_t freeUnits = s->dataCapacity - s->dataTop;
  const std::string text(size_t(freeUnits) * 9 / 10, 'x');
  ASSERT_EQ(pushText(s, int32_t(text.size()), text.data()), 0);
  ASSERT_EQ(pushText(s, 2, "%c"), 0);
  const int32_t top = s->dataTop, desc = s->descUsed;
  const uint16_t* chars = nullptr;
  void* data = nullptr;
  ASSERT_EQ(getIntegerArray(s, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &data), 0);
  chars = static_cast<const uint16_t*>(data);
  EXPECT_EQ(scanFormatted(s, chars, int32_t(text.size()), 3), stDataOverflow);
  EXPECT_EQ(s->dataTop, top);
  EXPECT_EQ(s->descUsed, desc);
}

TEST_F(ScanTest, NumberConversionsRoundCorrectly) {
  // sscanf('0.3', '%f') is the literal 0.3 (digit sums would give
  // 0.30000000000000004); every decimal text converts as strtod does.
  ASSERT_EQ(sscanf3("0.3", "%f"), stOk);
  EXPECT_TRUE(sameBits(topRe()[0], 0.3));

  std::string longFraction = "0.";
  for (int i = 0; i < 1200; ++i) longFraction += char('0' + (i * 7 + 3) % 10);
  std::string longInteger(400, '9');
  const std::vector<std::string> texts = {
      "0.1",
      "0.7",
      "1.1",
      "123.456",
      "-2.5e-3",
      "9007199254740993",         // 2^53 + 1: the tie goes to the even neighbour
      "2.2250738585072011e-308",  // just below the smallest normal number
      "4.9406564584124654e-324",  // the smallest subnormal
      "2e-324",                   // rounds to zero
      "1.7976931348623157e308",
      "1.7976931348623159e308",  // rounds up to infinity
      "1e400",
      "0.000000000000000000000000000000000001234",
      "123456789012345678901234567890",
      longFraction,
      longInteger,
      longInteger + ".5e-390",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    const double want = std::strtod(t.c_str(), nullptr);
    for (const char* fmt : {"%f", "%e", "%g"}) {
      ASSERT_EQ(sscanf3(t, fmt), stOk);
      ASSERT_EQ(scalarAt(c, 1), 1);
      EXPECT_EQ(scalarAt(c, 2), double(t.size()));
      EXPECT_TRUE(sameBits(topRe()[0], want)) << fmt << " gives " << topRe()[0];
    }
  }

  // Decimal integers of %d and %i.
  for (const char* t : {"9007199254740993", "18446744073709551617", "-123456789012345678901"}) {
    SCOPED_TRACE(t);
    const double want = std::strtod(t, nullptr);
    for (const char* fmt : {"%d", "%i"}) {
      ASSERT_EQ(sscanf3(t, fmt), stOk);
      EXPECT_TRUE(sameBits(topRe()[0], want)) << fmt;
    }
  }

  // Hexadecimal and octal beyond 64 bits round to nearest (ties to even).
  ASSERT_EQ(sscanf3("1fffffffffffffffff", "%x"), stOk);  // 2^69 - 1
  EXPECT_EQ(topRe()[0], std::ldexp(1.0, 69));
  const double p93 = std::ldexp(1.0, 93), ulp = std::ldexp(1.0, 41);  // ulp of 2^93
  const std::vector<std::pair<const char*, double>> hex = {
      {"200000000000020000000000", p93 + ulp},      // exact
      {"200000000000010000000000", p93},            // half an ulp: to even
      {"200000000000010000000001", p93 + ulp},      // above half (a digit far beyond 64 bits)
      {"200000000000030000000000", p93 + 2 * ulp},  // half an ulp above an odd one: to even
  };
  for (const auto& [t, want] : hex) {
    ASSERT_EQ(sscanf3(t, "%x"), stOk);
    EXPECT_EQ(topRe()[0], want) << t;
  }
  ASSERT_EQ(sscanf3("7777777777777777777777", "%o"), stOk);  // 2^66 - 1
  EXPECT_EQ(topRe()[0], std::ldexp(1.0, 66));
  ASSERT_EQ(sscanf3("-0X7fffffffffffffff", "%i"), stOk);
  EXPECT_EQ(topRe()[0], -std::ldexp(1.0, 63));
}

// ===========================================================================
// Line reading

class LineTest : public ScanTest {
 protected:
  TestHost host{c};
  ByteDevice dev{c, 2};
  int32_t fd = dev.first;

  int32_t base = 0, baseDesc = 0, baseTop = 0;
  LineTest() {
    initBaseWorkspace(c);
    baseDesc = c->descUsed;
    baseTop = c->dataTop;
    base = values();
  }
  // Back to the fresh workspace.
  void start() {
    c->descUsed = baseDesc;
    c->dataTop = baseTop;
  }
  int32_t stacked() { return values() - base; }

  // fgetl / fgets of fd (with a maximum length when given).
  int32_t getLine(int32_t opcode, int32_t maximum = -1) { return exec(opcode, maximum >= 0 ? 2 : 1); }
};

TEST_F(LineTest, FgetlAndFgetsResumeAcross222WithoutLosingBytes) {
  for (int32_t opcode : {RUX_op_fgetl, RUX_op_fgets}) {
    SCOPED_TRACE(opcode == RUX_op_fgetl ? "fgetl" : "fgets");
    start();
    ByteDevice::Stream& s = dev.at(fd);
    s.input = "abcd\nnext\n";
    s.position = 0;
    s.ready = 2;
    pushNum(fd);
    // "ab", then not ready: the buffer and a Token with the 2 bytes stay.
    ASSERT_EQ(getLine(opcode), stRetryLater);
    ASSERT_EQ(stacked(), 3);
    int32_t n = -1;
    ASSERT_TRUE(getToken(c, 0, &n));
    EXPECT_EQ(n, 2);
    // One byte per attempt: still not ready, the count grows.
    s.ready = 1;
    ASSERT_EQ(getLine(opcode), stRetryLater);
    ASSERT_TRUE(getToken(c, 0, &n));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(stacked(), 3);
    s.ready = -1;
    ASSERT_EQ(getLine(opcode), stOk);
    ASSERT_EQ(stacked(), 1);
    EXPECT_EQ(topText(), opcode == RUX_op_fgetl ? "abcd" : "abcd\n");
    EXPECT_EQ(topDims(), (std::vector<int32_t>{1, opcode == RUX_op_fgetl ? 4 : 5}));
    // The next line starts right after.
    pushNum(fd);
    ASSERT_EQ(getLine(opcode), stOk);
    EXPECT_EQ(topText(), opcode == RUX_op_fgetl ? "next" : "next\n");
  }
}

TEST_F(LineTest, LineEndsLastLinesMaximumLengthsAndStatuses) {
  ByteDevice::Stream& s = dev.at(fd);
  // CR, LF and CR LF all end a line; a last line without one is returned,
  // and the next read answers 205 with the buffer removed.
  start();
  s.input = "ab\r\ncd\re\nlast";
  s.position = 0;
  for (const char* want : {"ab", "cd", "e", "last"}) {
    pushNum(fd);
    ASSERT_EQ(getLine(RUX_op_fgetl), stOk);
    EXPECT_EQ(topText(), want);
    dropValues(c, 0, 1);
  }
  pushNum(fd);
  EXPECT_EQ(getLine(RUX_op_fgetl), stEof);
  EXPECT_EQ(stacked(), 1);

  // A partial last line finished by the end of the data after a 222.
  start();
  s.input = "xy";
  s.position = 0;
  s.ready = 1;
  pushNum(fd);
  ASSERT_EQ(getLine(RUX_op_fgets), stRetryLater);
  s.ready = -1;
  ASSERT_EQ(getLine(RUX_op_fgets), stOk);
  EXPECT_EQ(topText(), "xy");

  // A maximum length ends the read early; the rest stays for the next one.
  start();
  s.input = "abcdef\n";
  s.position = 0;
  pushNum(fd);
  pushNum(4);
  ASSERT_EQ(getLine(RUX_op_fgetl, 4), stOk);
  EXPECT_EQ(stacked(), 1);
  EXPECT_EQ(topText(), "abcd");
  pushNum(fd);
  ASSERT_EQ(getLine(RUX_op_fgetl), stOk);
  EXPECT_EQ(topText(), "ef");
  pushNum(fd);
  pushNum(0);
  ASSERT_EQ(getLine(RUX_op_fgetl, 0), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));

  // The console: a queued line, then 223 while none is there (the buffer is
  // removed and the instruction starts afresh).
  start();
  host.queueLine("typed");
  pushNum(0);
  ASSERT_EQ(getLine(RUX_op_fgetl), stOk);
  EXPECT_EQ(topText(), "typed");
  pushNum(0);
  EXPECT_EQ(getLine(RUX_op_fgetl), stWaitInput);
  EXPECT_EQ(stacked(), 2);
  EXPECT_FALSE(getToken(c, 0, nullptr));

  // A descriptor nobody serves.
  start();
  pushNum(fd + 100);
  EXPECT_EQ(getLine(RUX_op_fgetl), stBadFileID);
  EXPECT_EQ(stacked(), 1);
}

TEST_F(LineTest, ArgumentErrorsAndTheSandbox) {
  start();
  pushStr("x");
  EXPECT_EQ(getLine(RUX_op_fgetl), stWrongTypeArg);
  start();
  ASSERT_EQ(pushZeroMatrix(c, 1, 2, false), 0);
  EXPECT_EQ(getLine(RUX_op_fgets), stNonScalarArg);
  start();
  pushNum(fd);
  pushStr("4");
  EXPECT_EQ(getLine(RUX_op_fgetl, 4), stWrongTypeArg);
  start();
  pushNum(fd);
  pushStr("%d");
  pushStr("%d");
  EXPECT_EQ(exec(RUX_op_fscanf, 3, 1), stTooManyArgin);

  // Sandboxed code reaches only the standard descriptors.
  start();
  currentFrame(c)->sandbox = 1;
  dev.at(fd).input = "1\n";
  dev.at(fd).position = 0;
  pushNum(fd);
  EXPECT_EQ(getLine(RUX_op_fgetl), stSecViolation);
  pushStr("%d");
  EXPECT_EQ(exec(RUX_op_fscanf, 2, 1), stSecViolation);
  EXPECT_EQ(dev.readCalls, 0);
  currentFrame(c)->sandbox = 0;
}

TEST_F(LineTest, DecodedLinesKeepCharactersSplitBy222) {
  setTextEncoding(c, 'u');
  start();
  ByteDevice::Stream& s = dev.at(fd);
  s.input =
      "a\xC3\xA9\xE2\x82\xAC"
      "b\n";  // a, e acute, euro sign, b
  s.position = 0;
  s.ready = 2;  // stops between the two bytes of the e acute
  pushNum(fd);
  ASSERT_EQ(getLine(RUX_op_fgetl), stRetryLater);
  s.ready = 2;  // and inside the euro sign
  ASSERT_EQ(getLine(RUX_op_fgetl), stRetryLater);
  s.ready = -1;
  ASSERT_EQ(getLine(RUX_op_fgetl), stOk);
  EXPECT_EQ(topCodes(), (std::u16string{u'a', u'\u00e9', u'\u20ac', u'b'}));
  // fscanf decodes the same way.
  s.input = "\xC3\xA9z\n";
  s.position = 0;
  pushNum(fd);
  pushStr("%c");
  ASSERT_EQ(exec(RUX_op_fscanf, 2, 1), stOk);
  EXPECT_EQ(topCodes(), (std::u16string{u'\u00e9', u'z'}));
}

TEST_F(LineTest, FscanfReadsOneLinePerCallAndKeepsAPartialLine) {
  ByteDevice::Stream& s = dev.at(fd);
  start();
  s.input = "1 2\n3\n";
  s.position = 0;
  s.ready = 2;  // "1 " then not ready
  pushNum(fd);
  pushStr("%d");
  ASSERT_EQ(exec(RUX_op_fscanf, 2, 2), stRetryLater);
  int32_t n = -1;
  ASSERT_TRUE(getToken(c, 0, &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(stacked(), 4);  // fd, format, the line so far, the token
  s.ready = -1;
  ASSERT_EQ(exec(RUX_op_fscanf, 2, 2), stOk);
  ASSERT_EQ(stacked(), 2);
  EXPECT_EQ(topRe(), (Values{1, 2}));
  EXPECT_EQ(scalarAt(c, 1), 2);
  dropValues(c, 0, 2);
  // The second line on the second call, the format alone naming the console
  // in the other case.
  pushNum(fd);
  pushStr("%d");
  ASSERT_EQ(exec(RUX_op_fscanf, 2, 1), stOk);
  EXPECT_EQ(topRe(), (Values{3}));
  dropValues(c, 0, 1);
  pushNum(fd);
  pushStr("%d");
  EXPECT_EQ(exec(RUX_op_fscanf, 2, 1), stEof);

  host.queueLine("7 8");
  pushStr("%d");
  ASSERT_EQ(exec(RUX_op_fscanf, 1, 1), stOk);
  EXPECT_EQ(topRe(), (Values{7, 8}));

  // A format that is not text is refused before any byte is read.
  start();
  s.input = "5\n";
  s.position = 0;
  pushNum(fd);
  pushNum(1);
  EXPECT_EQ(exec(RUX_op_fscanf, 2, 1), stBadArg);
  EXPECT_EQ(s.position, 0);
  start();
  pushStr("1");
  pushStr("%d");
  EXPECT_EQ(exec(RUX_op_fscanf, 2, 1), stWrongTypeArg);
}

TEST(ScanRegistration, TheHandlersOfTheGroup) {
  OpcodeDispatch table{};
  registerFormattedInputOpcodes(&table);
  std::vector<int32_t> set;
  for (int32_t op = 0; op < kOpcodeCount; ++op)
    if (table.handler[op]) set.push_back(op);
  EXPECT_EQ(set, (std::vector<int32_t>{RUX_op_sscanf, RUX_op_fscanf, RUX_op_fgetl, RUX_op_fgets, RUX_op_fread,
                                       RUX_op_sread, RUX_op_fwrite, RUX_op_swrite, RUX_op_bwrite}));
}

}  // namespace
