// Style strings, style words and draw styles.
//
// Every drawing command takes an optional style string ('r', 'b-', 'Go',
// 'h(FF8000)x', 'r,g,b' ...). The string is split into entries; a command
// that draws several curves takes entry (curve mod count) for each curve.
// A parsed entry changes a StyleWord (colour index, bold, fill, line code,
// stairs) and the colour bytes of a DrawStyle; writers store the word and the
// colour in each DrawElement header, the drawing device reads them back.
#pragma once
#include <cstdint>

// The style of an element: low 13 bits used.
using StyleWord = int32_t;

// StyleWord bits.
constexpr int32_t kStyleColorMask = 0x0007;  // ColorIndex, 0 = the DrawStyle's own bytes
constexpr int32_t kStyleBold = 0x0008;       // heavier lines
constexpr int32_t kStyleFill = 0x0010;       // fill the shape (only without bold)
constexpr int32_t kStyleLineMask = 0x01E0;   // LineCode x 32
constexpr int32_t kStyleLineShift = 5;
constexpr int32_t kStyleBit9 = 0x0200;    // cleared by every colour letter
constexpr int32_t kStyleStairs = 0x0400;  // the writer draws the curve as steps
constexpr int32_t kStyleA = 0x1000;       // letter 'a'
constexpr int32_t kStyleUpperA = 0x1800;  // letter 'A'

// ColorIndex values (k b g c r m y w).
enum ColorIndex : int32_t {
  kColorIndexNone = 0,
  kColorIndexBlue = 1,
  kColorIndexGreen = 2,
  kColorIndexCyan = 3,
  kColorIndexRed = 4,
  kColorIndexMagenta = 5,
  kColorIndexYellow = 6,
  kColorIndexWhite = 7,
};

// LineCode values, in the order of their letters _ - : ! n . o x + * ^ v [ <.
enum LineCode : int32_t {
  kLineSolid = 0,            // '_'
  kLineDashed = 1,           // '-'
  kLineDotted = 2,           // ':'
  kLineDashDot = 3,          // '!'
  kLineN = 4,                // 'n': no pattern of its own, drawn solid
  kMarkerPoint = 5,          // '.'
  kMarkerCircle = 6,         // 'o'
  kMarkerCross = 7,          // 'x'
  kMarkerPlus = 8,           // '+'
  kMarkerStar = 9,           // '*'
  kMarkerTriangleUp = 10,    // '^'
  kMarkerTriangleDown = 11,  // 'v'
  kMarkerSquare = 12,        // '['
  kMarkerDiamond = 13,       // '<'
};

inline int32_t styleLineCode(StyleWord w) { return (w & kStyleLineMask) >> kStyleLineShift; }
inline int32_t styleColorIndex(StyleWord w) { return w & kStyleColorMask; }

// The style of one element while it is written and while it is drawn.
struct DrawStyle {
  int32_t styleWord;  // StyleWord
  uint8_t red, green, blue;
};

// The colour word of an element header: red * 65536 + green * 256 + blue.
inline double styleColorWord(const DrawStyle* style) {
  const uint32_t c = (uint32_t(style->red) << 16) | (uint32_t(style->green) << 8) | uint32_t(style->blue);
  return double(c);
}

// The pure colour of a ColorIndex (255 in the channels it has): rgb[3].
void colorIndexRgb(int32_t index, uint8_t* rgb);

// entryIndex -1: count the entries into *entryCount (when not null).
// entryIndex >= 0: apply the letters of that entry to *style.
// 0, or stUnknownOpt for a leading comma, a malformed h(...)/H(...)
// anywhere, or an unknown character in the selected entry.
[[nodiscard]] int32_t setStyleFromString(const char* text, int32_t length, int32_t entryIndex, int32_t* entryCount,
                                         DrawStyle* style);

// setStyleFromString with entryIndex -1.
int32_t countStyleEntries(const char* text, int32_t length, int32_t* count);

// The style of curve curveIndex (0-based): the default word and bytes (black
// without defaultRgb), then entry (curveIndex mod count) applied, then a
// non-zero ColorIndex replaces the bytes by its pure colour. 0 or 52.
[[nodiscard]] int32_t styleForCurve(const char* text, int32_t length, uint32_t curveIndex, int32_t defaultStyleWord,
                                    const uint8_t* defaultRgb, DrawStyle* out);
