// Bitmap fonts: family lookup, measuring and drawing text.
#include "graphics/fonts.h"

#include "graphics/raster.h"

namespace {

// Finds a bitmap font by family name, measures text with it and draws text into a surface. Glyphs
// lie side by side in shared bit rows, so a character is reached by its distance from the font's
// first character, then by its bit offset and width. Measuring and drawing both take the advance
// of a character outside the font from glyphAdvance, and drawing leaves such a character blank.
inline bool inFontRange(unsigned char c, const BitmapFont* font) {
  return c >= static_cast<unsigned char>(font->first) && c <= static_cast<unsigned char>(font->last);
}

inline bool glyphBit(const BitmapFont* font, int32_t column, int32_t row) {
  // The lowest bit is the leftmost pixel, the order in which font_art.h packs: column 10 is bit 2
  // of byte 1.
  const uint8_t byte = font->bits[row * font->rowBytes + column / 8];
  return (byte >> (column % 8)) & 1;
}

}  // namespace

bool familyNameEquals(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    // Testing for the end before comparing keeps a prefix such as "sans" from matching
    // "sans-serif".
    if (*a == 0 || *b == 0) return *a == 0 && *b == 0;
    if ((static_cast<unsigned char>(*a) | 0x20) != (static_cast<unsigned char>(*b) | 0x20)) return false;
  }
}

const BitmapFont* fontForFamily(const char* name) {
  if (!name || familyNameEquals(name, "sans-serif")) return &sansSerifFont;
  if (familyNameEquals(name, "serif")) return &serifFont;
  if (familyNameEquals(name, "monospace")) return &monospaceFont;
  return &sansSerifFont;
}

int32_t glyphAdvance(char c, const BitmapFont* font) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (inFontRange(u, font)) return font->widths[u - static_cast<unsigned char>(font->first)];
  // A character outside the font is as wide as an 'i'; in a font that starts at '!' this gives the
  // space its width.
  if (inFontRange('i', font)) return font->widths['i' - static_cast<unsigned char>(font->first)];
  return 0;
}

int32_t textWidth(const char* text, int32_t length, const BitmapFont* font, int32_t fontFlags) {
  if (!text || length <= 0) return 0;
  int32_t width = 0;
  for (int32_t i = 0; i < length; ++i) width += glyphAdvance(text[i], font);
  if (fontFlags & kFontFlagBold) width += length;
  return width;
}

int32_t fontMetrics(const BitmapFont* font, int32_t* ascent, int32_t* descent) {
  if (ascent) *ascent = font->ascent;
  if (descent) *descent = font->descent;
  return font->ascent + font->descent;
}

void rasterText(DrawingSurface* s, int32_t x, int32_t y, const char* text, int32_t length, const BitmapFont* font,
                int32_t fontFlags, const SurfaceColor* color) {
  if (!text || length <= 0 || !font) return;
  const int64_t px = int64_t{x} - s->originX;
  const int64_t py = int64_t{y} - s->originY;
  // There is no such test on the left, because text that starts left of the clip area can still
  // run into it.
  if (py + font->descent < s->clipYMin || py - font->ascent > s->clipYMax || px > s->clipXMax) return;
  const SurfaceColor c = prepareSurfaceColor(s, color);
  const bool bold = (fontFlags & kFontFlagBold) != 0;
  const int32_t rows = font->ascent + font->descent;
  const int64_t top = py - font->ascent;
  const unsigned char first = static_cast<unsigned char>(font->first);
  int64_t pen = px;
  for (int32_t i = 0; i < length; ++i) {
    // The pen moves only rightwards, so nothing after this point could be visible.
    if (pen > s->clipXMax) break;
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (!inFontRange(ch, font)) {
      pen += glyphAdvance(static_cast<char>(ch), font);
      continue;
    }
    const int32_t wd = font->widths[ch - first];
    const int32_t offset = font->bitOffsets[ch - first];
    const int32_t advance = wd + (bold ? 1 : 0);
    const int64_t next = pen + advance;
    if (next >= s->clipXMin) {
      for (int32_t o = 0; o < advance; ++o) {
        for (int32_t k = 0; k < rows; ++k) {
          // Bold is the glyph joined with itself shifted one pixel right. For a width of 5, column
          // 5 takes only the shifted column 4; the o < wd test keeps the neighbouring glyph's
          // first column out.
          const bool ink = (o < wd && glyphBit(font, offset + o, k)) ||
                           (bold && o > 0 && glyphBit(font, offset + o - 1, k));
          if (ink) putSurfacePixel(s, pen + o, top + k, c);
        }
      }
    }
    pen = next;
  }
}
