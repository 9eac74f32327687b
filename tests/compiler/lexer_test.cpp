// Lexical rules: blanks, comments and continuations, keywords, number
// literals (every form, values compared bit for bit), string literals and
// their escapes, the UTF-8 codec, and verbatim text blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "engine/errors.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/value.h"
#include "tests/engine/engine_fixture.h"

namespace {

uint64_t bitsOf(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

class LexerTest : public ::testing::Test {
 protected:
  EngineBlock engine{1 << 20};
  EngineContext* ctx = engine.ctx;

  void SetUp() override { ASSERT_EQ(engine.status, 0); }

  std::string pendingText() {
    return ctx->pendingError > 0 ? std::string(errorBlockText(ctx, ctx->pendingError)) : std::string("<none>");
  }
};

// ---------------------------------------------------------------------------
// skipBlanks

struct SkipCase {
  const char* text;
  bool endsStatement;
  int32_t result;
  int32_t position;  // where it stops
  int32_t lines;     // line ends counted
};

TEST_F(LexerTest, SkipBlanksTable) {
  const SkipCase cases[] = {
      {"x", false, 0, 0, 0},
      {"  \tx", false, 1, 3, 0},
      {"% note\nx", false, 2, 7, 1},
      {"// note\r\nx", false, 2, 9, 1},
      {"/* a\nb\r\nc\r */x", false, 1, 13, 3},
      {"/*/ y", false, 1, 4, 0},  // "/*/" is a whole comment
      {"/**/y", false, 1, 4, 0},
      {"/* never closed", false, 2, 15, 0},
      {"\r\n\r\nx", false, 2, 4, 2},  // CR LF is one line end
      {"\r\rx", false, 2, 2, 2},
      {"... comment\n  + b", false, 1, 14, 1},
      {"...\n\n\n  y", false, 1, 8, 3},  // empty lines after a continuation are joined
      {"..", false, 0, 0, 0},            // two dots are no continuation
      {", ;x", false, 0, 0, 0},
      {", ;x", true, 2, 3, 0},
      {" ,x", true, 2, 2, 0},
      {"   ", false, 2, 3, 0},  // the end of the text is always a statement end
      {"", true, 2, 0, 0},
      {"x ... \n", false, 0, 0, 0},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t pos = 0;
    int32_t line = 10;
    const int32_t n = int32_t(std::strlen(c.text));
    EXPECT_EQ(skipBlanks(ctx, c.text, n, &pos, c.endsStatement, &line), c.result);
    EXPECT_EQ(pos, c.position);
    EXPECT_EQ(line, 10 + c.lines);
  }
  // The line counter is optional.
  int32_t pos = 0;
  EXPECT_EQ(skipBlanks(ctx, "%a\nb", 4, &pos, false, nullptr), 2);
  EXPECT_EQ(pos, 3);
}

TEST_F(LexerTest, SkipBlanksStopsAtVerbatimMarkerThatLooksLikeAComment) {
  std::strcpy(ctx->textBlockStart, "%{");
  std::strcpy(ctx->textBlockEnd, "%}");
  int32_t pos = 0;
  EXPECT_EQ(skipBlanks(ctx, "  %{text%}", 10, &pos, false, nullptr), 1);
  EXPECT_EQ(pos, 2);
  // A lone '%' is still a comment, and so is a marker cut by the text end.
  pos = 0;
  EXPECT_EQ(skipBlanks(ctx, "% x\ny", 5, &pos, false, nullptr), 2);
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(skipBlanks(ctx, "%", 1, &pos, false, nullptr), 2);
  EXPECT_EQ(pos, 1);
}

// ---------------------------------------------------------------------------
// Keywords

TEST_F(LexerTest, MatchKeyword) {
  struct Case {
    const char* text;
    const char* keyword;
    bool match;
    int32_t position;
  };
  const Case cases[] = {
      {"end", "end", true, 3},    {"end;", "end", true, 3},        {"endfunction", "end", false, 0},
      {"end_x", "end", false, 0}, {"end2", "end", false, 0},       {"if(", "if", true, 2},
      {"if x", "if", true, 2},    {"iffy", "if", false, 0},        {"If", "if", false, 0},
      {"en", "end", false, 0},    {"end\xc3\xa9", "end", true, 3},  // a high byte is no name character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t pos = 0;
    EXPECT_EQ(matchKeyword(c.text, int32_t(std::strlen(c.text)), &pos, c.keyword), c.match);
    EXPECT_EQ(pos, c.position);
  }
  // Matching starts at the position and needs no NUL after the text.
  const char buffer[] = {'x', 'f', 'o', 'r'};
  int32_t pos = 1;
  EXPECT_TRUE(matchKeyword(buffer, 4, &pos, "for"));
  EXPECT_EQ(pos, 4);
}

TEST_F(LexerTest, KeywordTableOrder) {
  const std::vector<std::string> expected = {"break",   "case",   "catch",       "continue",    "else",
                                             "elseif",  "end",    "endfunction", "for",         "function",
                                             "global",  "if",     "include",     "otherwise",   "persistent",
                                             "private", "public", "repeat",      "return",      "switch",
                                             "try",     "until",  "use",         "useifexists", "while"};
  std::vector<std::string> got;
  for (const char* k = keywordAt(nullptr); k != nullptr; k = keywordAt(k)) got.push_back(k);
  EXPECT_EQ(got, expected);
  // Identity, not text: an equal text elsewhere is no table entry.
  const char other[] = "break";
  EXPECT_EQ(keywordAt(other), nullptr);
  EXPECT_TRUE(isReservedWord("useifexists", 11));
  EXPECT_FALSE(isReservedWord("define", 6));
  EXPECT_FALSE(isReservedWord("End", 3));
}

// ---------------------------------------------------------------------------
// Number literals

struct NumberCase {
  const char* text;
  double value;
  bool imaginary;
  bool single;
  bool decimalPoint;
  int32_t consumed;
};

TEST_F(LexerTest, FloatingLiteralsBitExact) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {"12", 12, false, false, false, 2},
      {"1.5", 1.5, false, false, true, 3},
      {".5", 0.5, false, false, true, 2},
      {"1.", 1, false, false, true, 2},
      {"1e3", 1000, false, false, false, 3},
      {"2.5E-3", 0.0025, false, false, true, 6},
      {"1e+2", 100, false, false, false, 4},
      {"1e", 1, false, false, false, 2},  // no exponent digits: exponent 0
      {"1e-", 1, false, false, false, 3},
      {"0.3", 0.3, false, false, true, 3},  // the nearest double, not 3 x 0.1
      {"0.1", 0.1, false, false, true, 3},
      {"0.2", 0.2, false, false, true, 3},
      {"123.456e-2", 1.23456, false, false, true, 10},
      {"1.7976931348623157e308", 1.7976931348623157e308, false, false, true, 22},
      {"1e400", inf, false, false, false, 5},
      {"4.9e-324", 4.9e-324, false, false, true, 8},
      {"1e-400", 0, false, false, false, 6},
      {"9007199254740993", 9007199254740992.0, false, false, false, 16},  // ties to even
      {"0x1F", 31, false, false, false, 4},
      {"0xff", 255, false, false, false, 4},
      {"0b101", 5, false, false, false, 5},
      {"017", 15, false, false, false, 3},
      {"019", 1, false, false, false, 2},  // octal 1, then a stray '9'
      {"08", 0, false, false, false, 1},
      {"0", 0, false, false, false, 1},
      {"0.5", 0.5, false, false, true, 3},
      {"2i", 2, true, false, false, 2},
      {"1.5j", 1.5, true, false, true, 4},
      {"0x10i", 16, true, false, false, 5},
      {"2.5single", 2.5, false, true, true, 9},
      {"2isingle", 2, true, true, false, 8},
      {"2.^x", 2, false, false, false, 1},  // the '.' belongs to the operator
      {"2.*x", 2, false, false, false, 1},
      {"2./x", 2, false, false, false, 1},
      {"2.\\x", 2, false, false, false, 1},
      {"2.'", 2, false, false, true, 2},   // a transpose after a decimal point
      {"5int", 5, true, false, false, 2},  // "int" too near the end: 5i, then "nt"
      {"3+4", 3, false, false, false, 1},
      {"1.5e3i", 1500, true, false, true, 6},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    NumberLiteral lit;
    int32_t pos = 0;
    const int32_t n = int32_t(std::strlen(c.text));
    ASSERT_TRUE(numberLiteralAt(c.text, n, 0));
    ASSERT_EQ(readNumberLiteral(ctx, c.text, n, &pos, &lit), stOk);
    EXPECT_EQ(bitsOf(lit.value), bitsOf(c.value)) << lit.value;
    EXPECT_EQ(lit.integerClass, 0);
    EXPECT_EQ(lit.imaginary != 0, c.imaginary);
    EXPECT_EQ(lit.single != 0, c.single);
    EXPECT_EQ(lit.decimalPoint != 0, c.decimalPoint);
    EXPECT_EQ(pos, c.consumed);
  }
}

TEST_F(LexerTest, DecimalLiteralsAreCorrectlyRounded) {
  // 0.1 + 0.2 == 0.3 is false, as in every IEEE system.
  auto value = [&](const char* t) {
    NumberLiteral lit;
    int32_t pos = 0;
    EXPECT_EQ(readNumberLiteral(ctx, t, int32_t(std::strlen(t)), &pos, &lit), stOk);
    return lit.value;
  };
  const double a = value("0.1"), b = value("0.2"), c = value("0.3");
  EXPECT_NE(a + b, c);
  EXPECT_EQ(bitsOf(c), 0x3FD3333333333333ull);
  EXPECT_EQ(c, 3.0 / 10.0);
  // Many digits still round once.
  EXPECT_EQ(bitsOf(value("0.30000000000000001665")), bitsOf(0.3));
  EXPECT_EQ(bitsOf(value("2.2250738585072011e-308")), bitsOf(2.2250738585072011e-308));
}

TEST_F(LexerTest, NumberLiteralStart) {
  EXPECT_TRUE(numberLiteralAt("7", 1, 0));
  EXPECT_TRUE(numberLiteralAt(".5", 2, 0));
  EXPECT_FALSE(numberLiteralAt(".x", 2, 0));
  EXPECT_FALSE(numberLiteralAt(".", 1, 0));
  EXPECT_FALSE(numberLiteralAt("x1", 2, 0));
}

TEST_F(LexerTest, IntegerClassLiterals) {
  struct Case {
    const char* text;
    uint32_t cls;
    uint64_t bits;
    int32_t consumed;
  };
  const Case cases[] = {
      {"255uint8", ccUint8, 255, 8},
      {"0x7fffint16", ccInt16, 0x7fff, 11},
      {"10int64", ccInt64, 10, 7},
      {"0x1Fuint8", ccUint8, 31, 9},
      {"0b101int8", ccInt8, 5, 9},
      {"017int32", ccInt32, 15, 8},
      {"300uint8", ccUint8, 300, 8},  // the instruction keeps the low bits
      {"65535uint16", ccUint16, 65535, 11},
      {"4294967295uint32", ccUint32, 4294967295ull, 16},
      {"18446744073709551615uint64", ccUint64, 18446744073709551615ull, 26},
      {"18446744073709551617uint64", ccUint64, 1, 26},  // wraps modulo 2^64
      {"7int8+1", ccInt8, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumberLiteral lit;
    int32_t pos = 0;
    ASSERT_EQ(readNumberLiteral(ctx, c.text, int32_t(std::strlen(c.text)), &pos, &lit), stOk);
    EXPECT_EQ(uint32_t(lit.integerClass), c.cls);
    EXPECT_EQ(lit.integer, c.bits);
    EXPECT_EQ(pos, c.consumed);
    EXPECT_EQ(lit.imaginary, 0);
  }
}

TEST_F(LexerTest, IntegerClassLiteralErrors) {
  struct Case {
    const char* text;
    int32_t status;
    const char* message;  // of the raised error, or null
  };
  const Case cases[] = {
      {"5int12", stUnsupportedIntSize, nullptr},
      {"5intx", stUnsupportedIntSize, nullptr},
      {"5uint7", stUnsupportedIntSize, nullptr},
      {"5uint", stOk, nullptr},  // too near the end for the test: 5, then "uint"
      {"5xint8", stUnrecognizedToken, "Unrecognized token 'x'"},
      {"1e5int8", stUnrecognizedToken, "Unrecognized token 'e'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumberLiteral lit;
    int32_t pos = 0;
    EXPECT_EQ(readNumberLiteral(ctx, c.text, int32_t(std::strlen(c.text)), &pos, &lit), c.status);
    if (c.message != nullptr) {
      EXPECT_EQ(pendingText(), c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// String literals

struct StringResult {
  int32_t status;
  std::vector<uint16_t> chars;
  bool wide;
  int32_t end;
};

StringResult readString(EngineContext* ctx, const std::string& text) {
  StringResult r{};
  int32_t pos = 0, count = 0;
  bool wide = false;
  // Measure, then read.
  r.status = readStringLiteral(ctx, text.data(), int32_t(text.size()), &pos, nullptr, 0, &count, &wide, nullptr);
  if (r.status != stOk) return r;
  r.chars.assign(size_t(count), 0xffff);
  pos = 0;
  int32_t n = 0;
  r.status = readStringLiteral(ctx, text.data(), int32_t(text.size()), &pos, r.chars.data(), count, &n, &wide,
                               nullptr);
  EXPECT_EQ(n, count);
  r.wide = wide;
  r.end = pos;
  return r;
}

std::vector<uint16_t> units(const std::string& s) {
  std::vector<uint16_t> u;
  for (unsigned char c : s) u.push_back(c);
  return u;
}

TEST_F(LexerTest, StringLiteralsAndEscapes) {
  struct Case {
    std::string text;
    std::vector<uint16_t> chars;
    bool wide;
    int32_t end;
  };
  const Case cases[] = {
      {"'text'", units("text"), false, 6},
      {"''", {}, false, 2},
      {"'it''s'", units("it's"), false, 7},
      {"''''", units("'"), false, 4},
      {"'a'+1", units("a"), false, 3},
      {"'\\n\\r\\t\\v\\a\\b\\f'", {10, 13, 9, 11, 7, 8, 12}, false, 16},
      {"'\\\"\\'\\\\'", {34, 39, 92}, false, 8},
      {"'\\x41\\u00e9'", {0x41, 0xe9}, false, 12},  // still 8-bit
      {"'\\u20ac'", {0x20ac}, true, 8},             // a character above 255 makes it 16-bit
      {"'\\x4'", {4}, false, 5},
      {"'\\x414'", {0x41, '4'}, false, 7},     // at most two hex digits
      {"'\\u12345'", {0x1234, '5'}, true, 9},  // at most four
      {"'\\u'", {0}, false, 4},                // no digit gives character 0
      {"'\\xg'", {0, 'g'}, false, 5},
      {"'\\101'", {'A'}, false, 6},
      {"'\\0'", {0}, false, 4},
      {"'\\1012'", {'A', '2'}, false, 7},  // at most three octal digits
      {"'\\400'", {0}, false, 6},          // modulo 256
      {"'\\777'", {0xff}, false, 6},
      {"'%// /* ...'", units("%// /* ..."), false, 12},  // no comments inside strings
      {"'\xc3\xa9'", {0xc3, 0xa9}, false, 4},            // without a codec each byte is a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringResult r = readString(ctx, c.text);
    ASSERT_EQ(r.status, stOk);
    EXPECT_EQ(r.chars, c.chars);
    EXPECT_EQ(r.wide, c.wide);
    EXPECT_EQ(r.end, c.end);
  }
}

TEST_F(LexerTest, StringLiteralErrors) {
  EXPECT_EQ(readString(ctx, "'abc").status, stUnterminatedString);
  EXPECT_EQ(readString(ctx, "'").status, stUnterminatedString);
  EXPECT_EQ(readString(ctx, "'ab''").status, stUnterminatedString);
  EXPECT_EQ(readString(ctx, "'a\\q'").status, stUnknownEscape);
  EXPECT_EQ(readString(ctx, "'a\\8'").status, stUnknownEscape);
  // A backslash that is the text's last byte is an ordinary character; the
  // string is then still open.
  EXPECT_EQ(readString(ctx, "'a\\").status, stUnterminatedString);
  // Characters beyond the capacity are counted, not written.
  uint16_t two[2] = {7, 7};
  int32_t pos = 0, count = 0;
  bool wide = false;
  ASSERT_EQ(readStringLiteral(ctx, "'abcd'", 6, &pos, two, 1, &count, &wide, nullptr), stOk);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 7);
}

TEST_F(LexerTest, StringLiteralsThroughTheUtf8Codec) {
  setTextEncoding(ctx, 'u');
  StringResult r = readString(ctx, "'\xc3\xa9t\xc3\xa9'");
  ASSERT_EQ(r.status, stOk);
  EXPECT_EQ(r.chars, (std::vector<uint16_t>{0xe9, 't', 0xe9}));
  EXPECT_FALSE(r.wide);
  r = readString(ctx, "'\xe2\x82\xac'");  // the euro sign
  ASSERT_EQ(r.status, stOk);
  EXPECT_EQ(r.chars, (std::vector<uint16_t>{0x20ac}));
  EXPECT_TRUE(r.wide);
  r = readString(ctx, "'\xf0\x9f\x98\x80'");  // beyond 16 bits: a surrogate pair
  ASSERT_EQ(r.status, stOk);
  EXPECT_EQ(r.chars, (std::vector<uint16_t>{0xd83d, 0xde00}));
  // An invalid sequence is consumed and gives no character.
  r = readString(ctx,
                 "'a\xff"
                 "b'");
  ASSERT_EQ(r.status, stOk);
  EXPECT_EQ(r.chars, (std::vector<uint16_t>{'a', 'b'}));
  // A cut sequence before the closing quote.
  r = readString(ctx, "'\xe2\x82'");
  EXPECT_TRUE(r.status == stOk || r.status == stUnterminatedString);
}

TEST_F(LexerTest, WideStringLiteralsOption) {
  ctx->wideStringLiterals = 1;
  StringResult r = readString(ctx, "'ab'");
  ASSERT_EQ(r.status, stOk);
  EXPECT_TRUE(r.wide);
  EXPECT_EQ(r.chars, units("ab"));
}

TEST_F(LexerTest, LineEndsInsideStringsAreCounted) {
  int32_t pos = 0, count = 0, line = 1;
  bool wide = false;
  ASSERT_EQ(readStringLiteral(ctx, "'a\r\nb\nc'", 9, &pos, nullptr, 0, &count, &wide, &line), stOk);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(count, 6);
}

TEST_F(LexerTest, TransposeRule) {
  for (char c : std::string(".aZ09)]}_")) EXPECT_TRUE(quoteIsTranspose(c)) << c;
  for (char c : std::string("{( ,;=+[\'")) EXPECT_FALSE(quoteIsTranspose(c)) << c;
  EXPECT_FALSE(quoteIsTranspose(0));
  EXPECT_FALSE(quoteIsTranspose(char(0xe9)));
}

// ---------------------------------------------------------------------------
// Verbatim text blocks

TEST_F(LexerTest, VerbatimBlocks) {
  const std::string text = "<<a 'b'\\n\r\nc>>rest";
  // Off while the begin marker is empty.
  ctx->textBlockStart[0] = 0;
  EXPECT_FALSE(textBlockAt(ctx, text.data(), int32_t(text.size()), 0));
  std::strcpy(ctx->textBlockStart, "<<");
  std::strcpy(ctx->textBlockEnd, ">>");
  ASSERT_TRUE(textBlockAt(ctx, text.data(), int32_t(text.size()), 0));
  EXPECT_FALSE(textBlockAt(ctx, text.data(), 1, 0));  // cut by the text end
  int32_t pos = 0, start = 0, n = 0, line = 1;
  ASSERT_EQ(readTextBlock(ctx, text.data(), int32_t(text.size()), &pos, &start, &n, &line), stOk);
  EXPECT_EQ(text.substr(size_t(start), size_t(n)), "a 'b'\\n\r\nc");
  EXPECT_EQ(pos, int32_t(text.size()) - 4);
  EXPECT_EQ(line, 2);
  // Without an end marker.
  pos = 0;
  EXPECT_EQ(readTextBlock(ctx, "<<abc", 5, &pos, &start, &n, &line), stUnterminatedString);
}

}  // namespace
