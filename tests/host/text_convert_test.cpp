// UTF-8 <-> UTF-16 conversions between the window and the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text_convert.h"

namespace {

// Takes int values because 0xC3 in a braced list of char would be a narrowing error where char is
// signed.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(char(x));
  return s;
}

struct DecodeCase {
  const char* what;
  std::string in;
  std::u16string out;
};

// A sequence that fails costs only its first byte: that byte becomes U+FFFD and decoding resumes
// at the next one. So E2 82 'A' gives U+FFFD for E2, another for the now lone 82, then 'A'.
// Overlong forms of two and three bytes are decoded, but F0 8F BF BF, which would be U+FFFF, falls
// below the four-byte range and gives four replacements.
TEST(TextConvert, DecodesUtf8ReplacingInvalidBytesOneAtATime) {
  const std::vector<DecodeCase> cases = {
      {"ASCII", "Ab1", u"Ab1"},
      {"two bytes", bytes({0xC3, 0xA9}), u"\u00E9"},
      {"lone continuation byte", bytes({0xA9}), u"\uFFFD"},
      {"three bytes", bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
      {"overlong two-byte NUL accepted", bytes({0xC0, 0x80}), std::u16string(1, u'\0')},
      {"overlong three-byte '/' accepted", bytes({0xE0, 0x80, 0xAF}), u"/"},
      {"lead cut by the end", bytes({'a', 0xC3}), u"a\uFFFD"},
      {"lead not continued", bytes({0xC3, 'A'}), u"\uFFFDA"},
      {"three-byte lead with one continuation", bytes({0xE2, 0x82, 'A'}), u"\uFFFD\uFFFDA"},
      {"four bytes give a surrogate pair", bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {"four bytes cut short", bytes({0xF0, 0x9F, 0x98}), u"\uFFFD\uFFFD\uFFFD"},
      {"lead above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80, 'z'}), u"\uFFFD\uFFFD\uFFFD\uFFFDz"},
      {"overlong four bytes", bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5-FF never lead", bytes({0xF5, 0x80, 0x80, 0x80, 0xFF, 'q'}), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDq"},
      {"encoded surrogate unit kept as a unit", bytes({0xED, 0xA0, 0x80}), std::u16string(1, char16_t(0xD800))},
      {"invalid bytes inside text", bytes({'x', 0x80, 0xBF, 'y'}), u"x\uFFFD\uFFFDy"},
  };
  for (const DecodeCase& c : cases) {
    std::u16string out;
    utf8ToWideString(c.in.data(), int32_t(c.in.size()), &out);
    EXPECT_EQ(out, c.out) << c.what;
  }
  // A length of -1 makes the terminating zero end the text.
  std::u16string terminated;
  utf8ToWideString("h\xC3\xA9", -1, &terminated);
  EXPECT_EQ(terminated, u"h\u00E9");
}

struct EncodeCase {
  const char* what;
  std::u16string in;
  std::string out;
};

// The limits are tested on both sides: 0x7F takes one byte and 0x80 two, 0x7FF two and 0x800
// three. A lone surrogate becomes EF BF BD, the encoding of U+FFFD, whereas the decoder lets an
// encoded D800 through as a unit.
TEST(TextConvert, EncodesEachUnitAndPairsAsValidUtf8) {
  const std::vector<EncodeCase> cases = {
      {"e acute and euro", u"\u00E9\u20AC", bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
      {"one-byte limit", u"\u007F", bytes({0x7F})},
      {"two-byte range", std::u16string{char16_t(0x80), char16_t(0x7FF)}, bytes({0xC2, 0x80, 0xDF, 0xBF})},
      {"three-byte range", std::u16string{char16_t(0x800), char16_t(0xFFFF)},
       bytes({0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
      {"surrogate pair", u"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"lone high surrogate", std::u16string{u'A', char16_t(0xD800), u'B'}, bytes({'A', 0xEF, 0xBF, 0xBD, 'B'})},
      {"low before high is two lone units", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
      {"NUL unit", std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  // The explicit size lets the NUL unit come out as one zero byte instead of ending the text.
  for (const EncodeCase& c : cases) EXPECT_EQ(wideToUtf8(c.in.data(), int32_t(c.in.size())), c.out) << c.what;
  EXPECT_EQ(wideToUtf8(u"ab\u00E9", -1), bytes({'a', 'b', 0xC3, 0xA9}));
}

TEST(TextConvert, ValidTextSurvivesTheRoundTripAndInvalidBytesAreReplaced) {
  const std::string text = "x = '\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'";
  EXPECT_EQ(utf8Cleaned(text), text);
  // FF and C3 are replaced separately, and the 'b' after C3 is kept. The expected literal is split
  // because 'b' is a hex digit and would otherwise join the \xBD escape.
  EXPECT_EQ(utf8Cleaned(bytes({'a', 0xFF, 0xC3, 'b'})),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // An encoded surrogate pair (two 3-byte forms) comes out as one 4-byte character.
  EXPECT_EQ(utf8Cleaned(bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})), bytes({0xF0, 0x9F, 0x98, 0x80}));
}

}  // namespace

// A CR that ends a text cannot be judged until the next byte is known, so it is held back in the
// pending flag. In "\r\r\n" the first CR is followed by another CR and stays, while the second
// folds into the LF, giving "\r\n".
TEST(TextConvert, FoldCrLfGivesLfLineEndsAcrossTexts) {
  struct Case {
    std::vector<std::string> texts;  // appended one after the other
    std::string shown;               // what the text control gets in all
    bool pending;                    // a CR held back at the end
  };
  const std::vector<Case> cases = {
      {{"a\r\nb\n"}, "a\nb\n", false},   {{"a\rb"}, "a\rb", false},  // a CR on its own stays
      {{"a\r", "\nb"}, "a\nb", false},                               // a pair split between two texts
      {{"a\r", "b"}, "a\rb", false},                                 // the held CR comes out in front
      {{"a\r", "", "\n"}, "a\n", false},                             // an empty text holds it further
      {{"\r\r\n"}, "\r\n", false},       {{"x\r"}, "x", true},
  };
  for (const Case& c : cases) {
    // The flag must live across all texts of one case and start false for the next, or a held CR
    // would leak into it.
    bool pending = false;
    std::string shown;
    for (const std::string& t : c.texts) shown += foldCrLf(t.data(), int32_t(t.size()), &pending);
    EXPECT_EQ(shown, c.shown) << c.texts[0];
    EXPECT_EQ(pending, c.pending) << c.texts[0];
  }
}
