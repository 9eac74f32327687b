// Bitmap fonts and text.
//
// Three built-in fonts of one fixed size each: "sans-serif", "serif" and
// "monospace", with glyphs for '!' .. '~'. A glyph is a run of bit columns in
// one long bitmap: column j of row k is bit (j mod 8), least significant
// first, of byte k*rowBytes + j/8; a set bit is ink. Any other character
// advances by the width of 'i' and draws nothing. Bold doubles every glyph
// one pixel to the right.
#pragma once
#include <cstdint>

#include "graphics/surface.h"

struct BitmapFont {
  char first, last;           // '!' .. '~'
  int32_t rowBytes;           // bytes of one bitmap row
  int32_t rows;               // bitmap rows (ascent + descent)
  int32_t ascent;             // rows above the text position
  int32_t descent;            // rows from the text position downwards
  int32_t constant;           // 1; not read
  const uint8_t* bits;        // rows * rowBytes bytes
  const int32_t* widths;      // last - first + 1 glyph widths
  const int32_t* bitOffsets;  // starting bit column of each glyph
};

extern const BitmapFont sansSerifFont;  // 11 rows, ascent 9, descent 2
extern const BitmapFont serifFont;      // 10 rows, ascent 8, descent 2
extern const BitmapFont monospaceFont;  // 9 rows, ascent 7, descent 2, 6 pixels a glyph

// Case-blind comparison: every character with bit 0x20 set on both sides;
// both names must end together.
bool familyNameEquals(const char* a, const char* b);
// null or "sans-serif" -> sans-serif; "serif"; "monospace"; anything else -> sans-serif.
const BitmapFont* fontForFamily(const char* name);
int32_t glyphAdvance(char c, const BitmapFont* font);
// Sum of the advances, plus length in bold (fontFlags & kFontFlagBold).
int32_t textWidth(const char* text, int32_t length, const BitmapFont* font, int32_t fontFlags);
// ascent + descent; either out-pointer may be null.
int32_t fontMetrics(const BitmapFont* font, int32_t* ascent, int32_t* descent);
// Draws the text with its pen starting at x and glyph row k at y - ascent + k.
void rasterText(DrawingSurface* s, int32_t x, int32_t y, const char* text, int32_t length, const BitmapFont* font,
                int32_t fontFlags, const SurfaceColor* color);
