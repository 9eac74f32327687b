// Style strings: entry splitting, the letters' effect on the StyleWord and
// colour bytes, and the style of each curve.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/style.h"

namespace {

int32_t count(const char* s) {
  int32_t n = -1;
  const int32_t st = countStyleEntries(s, int32_t(std::strlen(s)), &n);
  return st != 0 ? -st : n;
}

struct CurveCase {
  const char* text;
  uint32_t curve;
  int32_t defaultWord;
  bool withDefaultRgb;  // default colour bytes 10, 20, 30
  int32_t status;
  int32_t word;
  uint8_t red, green, blue;
};

}  // namespace

TEST(ModelStyle, EntryCounts) {
  struct {
    const char* text;
    int32_t entries;  // negative: that status
  } cases[] = {
      {"", 1},
      {"r", 1},
      {"rg", 2},
      {"r,g", 2},
      {"r-", 1},
      {"-r", 1},
      {"b-o", 2},
      {"r,", 1},
      {"r,,g", 2},
      {"r,g,b", 3},
      {"--", 2},
      {"h(FF8000)x", 1},
      {"xh(FF8000)", 1},
      {"h(FF8000)H(00ff00)", 2},
      {"Go", 1},
      {"qz", 2},
      {",r", -52},
      {",", -52},
      {"h(12345)", -52},
      {"h(1234567", -52},
      {"r,h(12345)", -52},
      {"h(12345g)", -52},
      {"h[123456]", -52},
      {"H", -52},
  };
  for (const auto& c : cases) EXPECT_EQ(count(c.text), c.entries) << c.text;
}

TEST(ModelStyle, LengthBoundsTheScan) {
  // Only the given length is scanned: the malformed colour after it is not seen.
  int32_t n = 0;
  EXPECT_EQ(countStyleEntries("r-h(12", 2, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(countStyleEntries("r-h(12", 6, &n), 52);
  // A colour cut by the length is truncated.
  EXPECT_EQ(countStyleEntries("h(00FF00)", 8, &n), 52);
}

TEST(ModelStyle, StyleForCurve) {
  const CurveCase cases[] = {
      // 'r,g,b' cycles over four curves.
      {"r,g,b", 0, 0, false, 0, 4, 255, 0, 0},
      {"r,g,b", 1, 0, false, 0, 2, 0, 255, 0},
      {"r,g,b", 2, 0, false, 0, 1, 0, 0, 255},
      {"r,g,b", 3, 0, false, 0, 4, 255, 0, 0},
      // 'b-o': the second curve keeps the default colour, circle markers.
      {"b-o", 0, 0, true, 0, 1 | 32, 0, 0, 255},
      {"b-o", 1, 0, true, 0, 6 * 32, 10, 20, 30},
      // Explicit colours: index 0, own bytes; H is bold.
      {"h(00FF00)", 0, 0, false, 0, 0, 0, 255, 0},
      {"H(00FF00)", 0, 0, false, 0, 8, 0, 255, 0},
      {"h(1a2B3c)", 0, 0, true, 0, 0, 0x1A, 0x2B, 0x3C},
      // A marker alone keeps the default colour; K keeps the bytes and sets bold.
      {"x", 0, 0, true, 0, 7 * 32, 10, 20, 30},
      {"K", 0, 0, true, 0, 8, 10, 20, 30},
      // k is black; R sets the pure red and bold.
      {"k", 0, 0, true, 0, 0, 0, 0, 0},
      {"R", 0, 0, true, 0, 12, 255, 0, 0},
      // The order of two characters matters only for the fill bit.
      {"fR", 0, 0, false, 0, 12, 255, 0, 0},
      {"Rf", 0, 0, false, 0, 0x1C, 255, 0, 0},
      // Colour letters keep bold and fill of the default and clear bit 9.
      {"r", 0, 0x21B, false, 0, 0x1C, 255, 0, 0},
      // The grid default (cyan, code 4) recoloured.
      {"r", 0, 131, false, 0, 132, 255, 0, 0},
      // Other letters replace bits 4 and up, keeping colour and bold.
      {"-", 0, 0x1F, false, 0, 0x2F, 255, 255, 255},
      {"s", 0, 0x1E0 | 5, false, 0, 0x405, 255, 0, 255},
      {"a", 0, 0, false, 0, 0x1000, 0, 0, 0},
      {"A", 0, 0, false, 0, 0x1800, 0, 0, 0},
      {"<", 0, 0, false, 0, 13 * 32, 0, 0, 0},
      {"_", 0, 0x2F, false, 0, 0xF, 255, 255, 255},
      // The empty string keeps the default.
      {"", 5, 0x25, true, 0, 0x25, 10, 20, 30},
      // An unknown letter matters only in the selected entry.
      {"r,q", 0, 0, false, 0, 4, 255, 0, 0},
      {"r,q", 1, 0, false, 52, 0, 0, 0, 0},
      {"q", 0, 0, false, 52, 0, 0, 0, 0},
      // Malformed colours fail in any entry; a leading comma fails.
      {"r,h(12345)", 0, 0, false, 52, 0, 0, 0, 0},
      {",r", 0, 0, false, 52, 0, 0, 0, 0},
      // The curve number is taken modulo the entry count, unsigned.
      {"r,g,b", 0xFFFFFFFFu, 0, false, 0, 4, 255, 0, 0},
      {"r,g", 0xFFFFFFFFu, 0, false, 0, 2, 0, 255, 0},
  };
  const uint8_t rgb[3] = {10, 20, 30};
  for (const auto& c : cases) {
    DrawStyle s{};
    const int32_t st = styleForCurve(c.text, int32_t(std::strlen(c.text)), c.curve, c.defaultWord,
                                     c.withDefaultRgb ? rgb : nullptr, &s);
    EXPECT_EQ(st, c.status) << c.text << " curve " << c.curve;
    if (st != 0 || c.status != 0) continue;
    EXPECT_EQ(s.styleWord, c.word) << c.text << " curve " << c.curve;
    EXPECT_EQ(s.red, c.red) << c.text;
    EXPECT_EQ(s.green, c.green) << c.text;
    EXPECT_EQ(s.blue, c.blue) << c.text;
  }
}

TEST(ModelStyle, SetStyleFromStringAppliesOneEntryOnly) {
  DrawStyle s{0, 1, 2, 3};
  EXPECT_EQ(setStyleFromString("r-,Go,x", 7, 1, nullptr, &s), 0);
  EXPECT_EQ(s.styleWord, 8 | 2 | 6 * 32);
  // Upper-case letters leave the bytes; styleForCurve would replace them.
  EXPECT_EQ(s.red, 1);
  EXPECT_EQ(s.green, 2);
  EXPECT_EQ(s.blue, 3);
  // An index past the last entry changes nothing.
  DrawStyle t{7, 0, 0, 0};
  EXPECT_EQ(setStyleFromString("r-", 2, 3, nullptr, &t), 0);
  EXPECT_EQ(t.styleWord, 7);
}

TEST(ModelStyle, ColorWordAndPureColours) {
  DrawStyle s{0, 0x12, 0x34, 0x56};
  EXPECT_EQ(styleColorWord(&s), double(0x123456));
  const uint8_t expect[8][3] = {{0, 0, 0},   {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int32_t i = 0; i < 8; ++i) {
    uint8_t rgb[3];
    colorIndexRgb(i, rgb);
    EXPECT_EQ(rgb[0], expect[i][0]) << i;
    EXPECT_EQ(rgb[1], expect[i][1]) << i;
    EXPECT_EQ(rgb[2], expect[i][2]) << i;
  }
}
