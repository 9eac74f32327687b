// Bitmap fonts: the fixed metrics, family lookup, measuring, and drawing text
// (placement, bold doubling, characters outside the glyph range, clipping).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/graphics/pixels_fixture.h"

namespace {

struct FontCase {
  const char* family;
  const BitmapFont* font;
  int rowBytes, rows, ascent, descent;
  const char* widths;  // '!' .. '~'
};

const FontCase kFonts[] = {
    {"sans-serif", &sansSerifFont, 71, 11, 9, 2,
     "4 5 9 7 10 8 3 6 6 7 8 4 7 3 6 7 7 7 7 7 7 7 7 7 7 3 4 5 7 5 7 9 6 7 6 7 6 6 6 7 4 6 7 6 9 7 6 7 "
     "6 7 6 6 7 6 10 6 6 6 5 5 5 5 7 4 5 6 5 5 5 4 5 6 4 5 6 4 9 6 5 6 5 6 5 4 6 6 8 6 6 5 5 4 5 7"},
    {"serif", &serifFont, 72, 10, 8, 2,
     "4 5 6 6 10 9 4 4 4 6 7 4 4 4 3 6 6 6 6 6 6 6 6 6 6 3 3 7 7 7 5 11 8 8 8 8 7 7 9 9 4 5 9 7 10 9 8 "
     "7 8 8 7 7 9 8 11 9 8 7 4 3 4 6 6 4 5 6 5 6 5 4 6 6 3 3 6 3 9 6 6 6 6 4 5 3 6 6 9 6 6 5 6 2 6 6"},
    {"monospace", &monospaceFont, 72, 9, 7, 2, nullptr},
};

bool bit(const BitmapFont* f, int column, int row) {
  return (f->bits[row * f->rowBytes + column / 8] >> (column % 8)) & 1;
}

TEST(PixelsFonts, MetricsAndGlyphTablesAreTheFixedOnes) {
  for (const FontCase& k : kFonts) {
    const BitmapFont* f = k.font;
    SCOPED_TRACE(k.family);
    EXPECT_EQ(f->first, '!');
    EXPECT_EQ(f->last, '~');
    EXPECT_EQ(f->rowBytes, k.rowBytes);
    EXPECT_EQ(f->rows, k.rows);
    EXPECT_EQ(f->ascent, k.ascent);
    EXPECT_EQ(f->descent, k.descent);
    EXPECT_EQ(f->ascent + f->descent, f->rows);
    EXPECT_EQ(f->constant, 1);
    std::istringstream widths(k.widths ? k.widths : "");
    int offset = 0;
    for (int g = 0; g < 94; ++g) {
      int w = 6;
      if (k.widths) widths >> w;
      EXPECT_EQ(f->widths[g], w) << char('!' + g);
      EXPECT_EQ(f->bitOffsets[g], offset) << char('!' + g);
      // Every glyph is drawn: some ink within its own columns.
      bool any = false;
      for (int r = 0; r < f->rows; ++r)
        for (int c = 0; c < w; ++c) any = any || bit(f, offset + c, r);
      EXPECT_TRUE(any) << char('!' + g);
      offset += w;
    }
    // No ink past the last glyph.
    for (int r = 0; r < f->rows; ++r)
      for (int c = offset; c < f->rowBytes * 8; ++c) EXPECT_FALSE(bit(f, c, r)) << r << "," << c;
    int a = -1, d = -1;
    EXPECT_EQ(fontMetrics(f, &a, &d), k.ascent + k.descent);
    EXPECT_EQ(a, k.ascent);
    EXPECT_EQ(d, k.descent);
    EXPECT_EQ(fontMetrics(f, nullptr, nullptr), k.ascent + k.descent);
  }
}

TEST(PixelsFonts, FamilyNamesIgnoreCaseAndFallBackToSansSerif) {
  struct Case {
    const char* name;
    const BitmapFont* font;
  };
  const Case cases[] = {
      {nullptr, &sansSerifFont},      {"sans-serif", &sansSerifFont}, {"SANS-SERIF", &sansSerifFont},
      {"serif", &serifFont},          {"Serif", &serifFont},          {"sErIf", &serifFont},
      {"MONOSPACE", &monospaceFont},  {"monospace", &monospaceFont},  {"sans serif", &sansSerifFont},
      {"monospaced", &sansSerifFont}, {"mono", &sansSerifFont},       {"", &sansSerifFont},
      {"Courier", &sansSerifFont},
  };
  for (const Case& k : cases) EXPECT_EQ(fontForFamily(k.name), k.font) << (k.name ? k.name : "null");
  EXPECT_TRUE(familyNameEquals("Serif", "sERIF"));
  EXPECT_FALSE(familyNameEquals("serif", "serifs"));
  EXPECT_FALSE(familyNameEquals("serifs", "serif"));
}

TEST(PixelsFonts, AdvancesAndTextWidth) {
  // Characters outside '!'..'~' advance by the width of 'i'.
  struct Case {
    const BitmapFont* font;
    int space;
  };
  for (const Case k : {Case{&sansSerifFont, 4}, Case{&serifFont, 3}, Case{&monospaceFont, 6}}) {
    EXPECT_EQ(glyphAdvance(' ', k.font), k.space);
    EXPECT_EQ(glyphAdvance('\x7f', k.font), k.space);
    EXPECT_EQ(glyphAdvance('\xc3', k.font), k.space);  // UTF-8 bytes of non-ASCII text
    EXPECT_EQ(glyphAdvance('\0', k.font), k.space);
    EXPECT_EQ(glyphAdvance('~', k.font), k.font->widths[93]);
  }
  EXPECT_EQ(textWidth("A b", 3, &monospaceFont, kFontFlagBold), 21);
  EXPECT_EQ(textWidth("A b", 3, &monospaceFont, 0), 18);
  EXPECT_EQ(textWidth("A b", 3, &sansSerifFont, 0), 6 + 4 + 6);
  EXPECT_EQ(textWidth("W\xc3\xa9", 3, &serifFont, 0), 11 + 3 + 3);
  EXPECT_EQ(textWidth("Wx", 1, &serifFont, 0), 11);  // the length given, not a terminator
  EXPECT_EQ(textWidth("", 0, &serifFont, kFontFlagBold), 0);
  EXPECT_EQ(textWidth(nullptr, 5, &serifFont, 0), 0);
}

TEST(PixelsFonts, GlyphBitsAreLeastSignificantFirst) {
  // Monospace '!' has its stem in column 2; '"' (bit columns 6..11) has ink in
  // its columns 1 and 3, bits 7 and 9.
  const BitmapFont* f = &monospaceFont;
  EXPECT_EQ(f->bits[0] & 0x04, 0x04);
  EXPECT_EQ(f->bits[0] & 0x80, 0x80);
  EXPECT_EQ(f->bits[1] & 0x02, 0x02);
  EXPECT_EQ(f->bits[0] & 0x40, 0);
}

TEST(PixelsFonts, GlyphRowsArePlacedFromTheAscent) {
  for (const FontCase& k : kFonts) {
    SCOPED_TRACE(k.family);
    const BitmapFont* f = k.font;
    PixelCanvas c(60, 40);
    rasterText(&c.s, 10, 20, "|", 1, f, 0, nullptr);
    // Row k of the glyph lies at y - ascent + k; compare with the bitmap.
    const int off = f->bitOffsets['|' - '!'], w = f->widths['|' - '!'];
    for (int r = 0; r < f->rows; ++r)
      for (int col = 0; col < w; ++col) EXPECT_EQ(c.ink(10 + col, 20 - f->ascent + r), bit(f, off + col, r));
    EXPECT_EQ(c.countInk() > 0, true);
    const auto b = c.inkBox();
    EXPECT_GE(b.ymin, 20 - f->ascent);
    EXPECT_LE(b.ymax, 20 + f->descent - 1);
  }
}

TEST(PixelsFonts, BoldDoublesEveryGlyphOnePixelToTheRight) {
  for (const FontCase& k : kFonts) {
    SCOPED_TRACE(k.family);
    PixelCanvas plain(80, 20), bold(80, 20);
    const char* text = "Mg#2";
    rasterText(&plain.s, 3, 12, text, 4, k.font, 0, nullptr);
    rasterText(&bold.s, 3, 12, text, 4, k.font, kFontFlagBold, nullptr);
    // Glyph i is shifted right by i pixels in bold; its ink is the plain ink
    // ORed with the plain ink moved one column right.
    int penPlain = 3, penBold = 3;
    for (int i = 0; i < 4; ++i) {
      const int wd = glyphAdvance(text[i], k.font);
      for (int y = 0; y < 20; ++y)
        for (int o = 0; o <= wd; ++o) {
          const bool here = o < wd && plain.ink(penPlain + o, y);
          const bool left = o > 0 && plain.ink(penPlain + o - 1, y);
          EXPECT_EQ(bold.ink(penBold + o, y), here || left) << text[i] << " o=" << o << " y=" << y;
        }
      penPlain += wd;
      penBold += wd + 1;
    }
  }
}

TEST(PixelsFonts, CharactersOutsideTheRangeDrawNothingAndAdvanceByI) {
  PixelCanvas a(80, 20), b(80, 20);
  rasterText(&a.s, 2, 12, "A\xe2\x82\xac B", 6, &serifFont, kFontFlagBold, nullptr);
  // 'A' (8 + 1 in bold), then four characters of 3 each without the bold pixel.
  rasterText(&b.s, 2, 12, "A", 1, &serifFont, kFontFlagBold, nullptr);
  rasterText(&b.s, 2 + 9 + 4 * 3, 12, "B", 1, &serifFont, kFontFlagBold, nullptr);
  EXPECT_EQ(a.picture(0, 0, 80, 20), b.picture(0, 0, 80, 20));
}

TEST(PixelsFonts, TextIsClipped) {
  PixelCanvas c(40, 30);
  rasterSetClip(&c.s, 8, 15, 0, 29);
  // Glyph 'A' at pen 4 ends at column 9: its columns 8 and 9 are drawn.
  rasterText(&c.s, 4, 10, "AAAA", 4, &monospaceFont, 0, nullptr);
  const auto b = c.inkBox();
  EXPECT_EQ(b.xmin, 8);
  EXPECT_EQ(b.xmax, 14);     // the second 'A' (pen 10); the third starts at 16, past the clip
  EXPECT_TRUE(c.ink(8, 6));  // 'A' has ink in its column 4 below its top row
  // Text that starts right of the clip, or lies wholly above or below it, draws nothing.
  PixelCanvas d(40, 30);
  rasterSetClip(&d.s, 0, 20, 10, 20);
  rasterText(&d.s, 21, 15, "AAA", 3, &monospaceFont, 0, nullptr);
  rasterText(&d.s, 0, 7, "gggg", 4, &monospaceFont, 0, nullptr);   // 7 + 2 < 10
  rasterText(&d.s, 0, 28, "AAAA", 4, &monospaceFont, 0, nullptr);  // 28 - 7 > 20
  EXPECT_EQ(d.countInk(), 0);
  rasterText(&d.s, 0, 8, "gggg", 4, &monospaceFont, 0, nullptr);  // last row 9: nothing visible
  EXPECT_EQ(d.countInk(), 0);
  rasterText(&d.s, 0, 9, "gggg", 4, &monospaceFont, 0, nullptr);  // descender reaches row 10
  EXPECT_GT(d.countInk(), 0);
  // Extreme positions are rejected or clipped without overflow.
  PixelCanvas e(40, 30);
  rasterText(&e.s, INT32_MIN, INT32_MIN, "AAAA", 4, &monospaceFont, 0, nullptr);
  rasterText(&e.s, INT32_MAX, 10, "AAAA", 4, &monospaceFont, 0, nullptr);
  rasterText(&e.s, INT32_MIN + 2, 10, "AAAA", 4, &monospaceFont, kFontFlagBold, nullptr);
  EXPECT_EQ(e.countInk(), 0);
}

TEST(PixelsFonts, TextOnAPaletteSurfaceWritesTheCubeIndex) {
  uint8_t mem[32 * 16] = {};
  DrawingSurface s{};
  initSurface(&s, nullptr, 0, nullptr, 32, 16, kLayoutPalette, 0, mem);
  const SurfaceColor blue{3, 0, 0, 255, 255};
  rasterText(&s, 0, 9, "l", 1, &monospaceFont, 0, &blue);
  int blueCount = 0, other = 0;
  for (uint8_t v : mem) {
    blueCount += v == 5;
    other += v != 5 && v != 215;
  }
  EXPECT_GT(blueCount, 0);
  EXPECT_EQ(other, 0);
}

}  // namespace
