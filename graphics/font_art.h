// Compile-time packing of glyph drawings into BitmapFont bit rows.
//
// A font is drawn as text, one glyph after the other in character order from
// '!': each glyph is `Rows` lines as wide as the glyph, '#' ink and '.'
// paper, row 0 (the top) first. Lines that are empty or start with ':' (used
// to name the glyph below) are skipped. A drawing whose glyph rows disagree
// with the width table, or that holds too few or too many glyphs, does not
// compile.
#pragma once
#include <cstdint>

namespace fontart {

constexpr int kGlyphs = 94;  // '!' .. '~'

template <int Rows, int RowBytes>
struct PackedFont {
  uint8_t bits[Rows * RowBytes] = {};
  int32_t widths[kGlyphs] = {};
  int32_t offsets[kGlyphs] = {};
};

template <int Rows, int RowBytes>
consteval PackedFont<Rows, RowBytes> pack(const char* art, const int32_t (&widths)[kGlyphs]) {
  PackedFont<Rows, RowBytes> font;
  int32_t offset = 0;
  for (int g = 0; g < kGlyphs; ++g) {
    font.widths[g] = widths[g];
    font.offsets[g] = offset;
    offset += widths[g];
  }
  if (offset > RowBytes * 8) throw "glyph widths exceed the row";

  // Split the text into art lines.
  const char* lineStart[2048] = {};
  int lineLength[2048] = {};
  int lines = 0;
  for (const char* p = art; *p;) {
    const char* q = p;
    while (*q && *q != '\n') ++q;
    if (q != p && *p != ':') {
      if (lines == 2048) throw "too many art lines";
      lineStart[lines] = p;
      lineLength[lines] = int(q - p);
      ++lines;
    }
    p = *q ? q + 1 : q;
  }

  if (lines != kGlyphs * Rows) throw "the drawing does not hold one glyph per character";
  for (int line = 0; line < lines; ++line) {
    const int g = line / Rows, row = line % Rows;
    const char* p = lineStart[line];
    if (lineLength[line] != widths[g]) throw "glyph row width differs from the glyph width";
    for (int col = 0; col < lineLength[line]; ++col) {
      if (p[col] != '#' && p[col] != '.') throw "unexpected character in glyph art";
      if (p[col] == '#') {
        const int bit = font.offsets[g] + col;
        font.bits[row * RowBytes + bit / 8] |= uint8_t(1u << (bit % 8));
      }
    }
  }
  return font;
}

}  // namespace fontart
