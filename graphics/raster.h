// The software rasteriser: integer drawing operations on a DrawingSurface.
//
// Coordinates are int32 surface pixels, x to the right and y downwards; every
// operation first subtracts the surface origin. Each pixel is tested against
// the clip rectangle. A null colour means black. Nothing allocates: the
// polygon fill works in the surface's coverage mask.
#pragma once
#include <cstdint>

#include "graphics/surface.h"

// Dash characters of rasterLine: '_' solid, '-' dashed, '.' dotted, '!' dash-dot;
// any other character draws solid.
constexpr char kDashSolid = '_';
constexpr char kDashDashed = '-';
constexpr char kDashDotted = '.';
constexpr char kDashDashDot = '!';

void rasterResetClip(DrawingSurface* s);
// Clip = x0..x1 x y0..y1 (less the origin), limited to the surface; never empty.
void rasterSetClip(DrawingSurface* s, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
void rasterPixel(DrawingSurface* s, int32_t x, int32_t y, const SurfaceColor* color);
// Every pixel between the two corners, both included, in either order.
void rasterFillRect(DrawingSurface* s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, const SurfaceColor* color);
// Line with both end points, width 1..3 and a dash pattern tied to x + y.
void rasterLine(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                const SurfaceColor* color);
// Four lines: (x0,y0)-(x0,y1), (x0,y1)-(x1,y1), (x1,y1)-(x1,y0), (x1,y0)-(x0,y0).
void rasterRect(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                const SurfaceColor* color);
// XOR 0x40 into the colour channels of every pixel of the rectangle.
void rasterInvertRect(DrawingSurface* s, int32_t xa, int32_t ya, int32_t xb, int32_t yb);
// Ellipse outline in the box with the two corners (the dash character is not used).
void rasterEllipse(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                   const SurfaceColor* color);
// Filled ellipse in the box, drawn as spans.
void rasterFillEllipse(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       const SurfaceColor* color);
// Pixels x .. x + count - 1 of row y.
void rasterSpan(DrawingSurface* s, int32_t x, int32_t y, int32_t count, const SurfaceColor* color);
// Filled polygon of n vertices, even-odd rule, top and left edges included;
// nothing without a coverage mask.
void rasterFillPolygon(DrawingSurface* s, const int32_t* X, const int32_t* Y, int32_t n, const SurfaceColor* color);
// Image pixels as blocks of cellWidth x cellHeight: source pixel (column c,
// row r) is at offset c*columnStep + r*rowStep of each array; g, b, a may be
// null (a missing g or b repeats r; the colour has 4 channels with a, else 3
// with b, else 1).
void rasterBlit(DrawingSurface* s, int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight, const uint8_t* r,
                const uint8_t* g, const uint8_t* b, const uint8_t* a, int32_t columns, int32_t rows,
                int32_t columnStep, int32_t rowStep);
// Replaces the colour by one channel holding its index in the 6 x 6 x 6 cube
// (216 for a transparent colour).
void quantizeColor(SurfaceColor* color);

// Colour preparation shared by the rasteriser and the text drawer: palette
// index on a palette surface, else grey expansion and opaque alpha.
SurfaceColor prepareSurfaceColor(const DrawingSurface* s, const SurfaceColor* color);
// Writes one prepared colour at (x, y) when it lies inside the clip
// (coordinates already relative to the origin).
void putSurfacePixel(DrawingSurface* s, int64_t x, int64_t y, const SurfaceColor& prepared);
