// The drawing surface and the bitmap drawing device.
#include "graphics/surface.h"

#include <cmath>

#include "engine/convert.h"
#include "graphics/fonts.h"
#include "graphics/raster.h"
#include "graphics/style.h"

// Describes a block of pixel memory as channel pointers and steps, and draws on it by turning
// double-precision device calls into integer raster calls. initSurface sets font, text colour,
// draw buffer and layout, then clears; setSurfaceLayout alone points the surface at other pixels
// and resets its clip. The dev functions are reached through the bitmapDevice table. They share
// the surface's clip, font and text colour, so a clip or font call governs the drawing calls after
// it. Style words are decoded here into colour, line width, dash, marker or fill.
DrawingSurface figureSurface = {};

// Entries 0 to 7 follow the bit order of colorIndexRgb (4 red, 2 green, 1 blue), so a colour index
// gives the same colour whether it is looked up here or turned into bytes.
const SurfaceColor fixedColors[9] = {
    {3, 0, 0, 0, 255},     {3, 0, 0, 255, 255},     {3, 0, 255, 0, 255},
    {3, 0, 255, 255, 255}, {3, 255, 0, 0, 255},     {3, 255, 0, 255, 255},
    {3, 255, 255, 0, 255}, {3, 255, 255, 255, 255}, {4, 255, 255, 255, 0},
};

// ---------------------------------------------------------------------------
// Surface operations

void setSurfaceLayout(DrawingSurface* s, int32_t width, int32_t height, int32_t layout, int32_t withMask,
                      uint8_t* pixels) {
  s->width = width;
  s->height = height;
  // Old pointers are dropped first, so a call with null pixels leaves a surface without pixel
  // memory.
  s->channel[0] = s->channel[1] = s->channel[2] = s->channel[3] = nullptr;
  s->palette = layout == kLayoutPalette ? 1 : 0;
  // The products are formed in 64 bits because plane offsets such as 3 * n can exceed the 32-bit
  // range.
  const int64_t w = width, n = int64_t{width} * height;
  // Channel offsets from the start of the pixel memory, per layout.
  int64_t off[4] = {0, -1, -1, -1};
  int32_t pixelStep = 1, channels = 1;
  int64_t rowStep = w;
  switch (layout) {
    case kLayoutRgb:
      off[1] = 1;
      off[2] = 2;
      pixelStep = 3;
      rowStep = 3 * w;
      channels = 3;
      break;
    case kLayoutBgr:
      // Channel 0 is red in each colour layout, so reversed layouts only change the offsets. For a
      // BGR bitmap 100 pixels wide, red starts at byte 2, blue at byte 0, and a row takes 300
      // bytes.
      off[0] = 2;
      off[1] = 1;
      off[2] = 0;
      pixelStep = 3;
      rowStep = 3 * w;
      channels = 3;
      break;
    case kLayoutRgba:
      off[1] = 1;
      off[2] = 2;
      off[3] = 3;
      pixelStep = 4;
      rowStep = 4 * w;
      channels = 4;
      break;
    case kLayoutAbgr:
      off[0] = 3;
      off[1] = 2;
      off[2] = 1;
      off[3] = 0;
      pixelStep = 4;
      rowStep = 4 * w;
      channels = 4;
      break;
    case kLayoutRgbPlanes:
      // In planar layouts each channel fills its own block of n bytes, so pixelStep stays 1 and
      // rowStep stays the width.
      off[1] = n;
      off[2] = 2 * n;
      channels = 3;
      break;
    case kLayoutBgrPlanes:
      off[0] = 2 * n;
      off[1] = n;
      off[2] = 0;
      channels = 3;
      break;
    case kLayoutRgbaPlanes:
      off[1] = n;
      off[2] = 2 * n;
      off[3] = 3 * n;
      channels = 4;
      break;
    case kLayoutAbgrPlanes:
      off[0] = 3 * n;
      off[1] = 2 * n;
      off[2] = n;
      off[3] = 0;
      channels = 4;
      break;
    default: break;  // palette index or grey: one channel
  }
  s->pixelStep = pixelStep;
  s->rowStep = static_cast<int32_t>(rowStep);
  s->channels = channels;
  if (pixels) {
    for (int k = 0; k < 4; ++k)
      if (off[k] >= 0) s->channel[k] = pixels + off[k];
  }
  // The mask follows the last channel, so the caller's memory must hold n further bytes when
  // withMask is set. A 100 x 50 BGR surface has its mask at byte 15000.
  s->coverageMask = (withMask && pixels) ? pixels + n * channels : nullptr;
  s->originX = 0;
  s->originY = 0;
  // The clip becomes the whole surface, so width and height must be set before this call.
  rasterResetClip(s);
  s->primitiveCounter = 1;
}

void initSurface(DrawingSurface* s, double* drawBuffer, int32_t capacity, int32_t* used, int32_t width,
                 int32_t height, int32_t layout, int32_t withMask, uint8_t* pixels) {
  s->defaultFont = fontForFamily("monospace");
  s->currentFont = s->defaultFont;
  s->fontFlags = 0;
  s->textColor = fixedColors[kColorBlack];
  s->drawBuffer = drawBuffer;
  s->drawBufferCapacity = capacity;
  s->drawBufferUsed = used;
  // Resetting the count discards whatever the draw buffer held.
  if (used) *used = 0;
  setSurfaceLayout(s, width, height, layout, withMask, pixels);
  // Clearing comes last because it needs the channel pointers and the clip from setSurfaceLayout.
  clearSurface(s, layout == kLayoutRgba ? &fixedColors[kColorTransparentWhite] : &fixedColors[kColorWhite]);
}

// Returns the start of the pixel memory, which is the lower of the first and last channel
// pointers. In reversed layouts channel 0 is not the lowest: for BGR it points at byte 2 and
// channel 2 at byte 0. The result is null when both pointers are null.
uint8_t* getSurfacePixels(const DrawingSurface* s) {
  uint8_t* p0 = s->channel[0];
  const int last = s->channels >= 1 && s->channels <= 4 ? s->channels - 1 : 0;
  uint8_t* pl = s->channel[last];
  if (!p0) return pl;
  if (!pl) return p0;
  return pl < p0 ? pl : p0;
}

bool surfaceHasPixels(const DrawingSurface* s) { return s->channel[0] != nullptr; }
// Forgets the pixel memory: every channel and the mask, so that nothing
// keeps pointing into memory the host frees.
void detachSurfacePixels(DrawingSurface* s) {
  for (uint8_t*& c : s->channel) c = nullptr;
  s->coverageMask = nullptr;
}
void setSurfaceOrigin(DrawingSurface* s, int32_t x, int32_t y) {
  s->originX = x;
  s->originY = y;
}
int32_t primitiveCounter(const DrawingSurface* s) { return s->primitiveCounter; }
// Returns the value from before the increment.
int32_t nextPrimitiveCounter(DrawingSurface* s) { return s->primitiveCounter++; }
void resetPrimitiveCounter(DrawingSurface* s) { s->primitiveCounter = 0; }

// ---------------------------------------------------------------------------
// The bitmap device

namespace {

inline bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }
inline bool withinLimit(double v) { return v >= -kDeviceCoordinateLimit && v <= kDeviceCoordinateLimit; }
inline int32_t trunc32(double v) { return clampToInt32(v); }

// Colour of a DrawStyle: the fixed colour of its index, or its own bytes.
SurfaceColor styleColor(const DrawStyle* style) {
  // A non-zero index wins over the bytes, so the bytes matter only for index 0.
  const int32_t index = style->styleWord & 7;
  if (index != 0) return fixedColors[index];
  return SurfaceColor{3, style->red, style->green, style->blue, 255};
}

// A line between two figure points. Non-finite end points draw nothing. A
// line whose coordinates stay within the coordinate limit is truncated and
// drawn as given; a longer one is first cut to the clip rectangle (widened by
// two pixels so that the cut ends lie outside it), which bounds the work.
void deviceLine(DrawingSurface* s, double xa, double ya, double xb, double yb, int32_t width, char dash,
                const SurfaceColor& c) {
  if (!finite2(xa, ya) || !finite2(xb, yb)) return;
  if (!(withinLimit(xa) && withinLimit(ya) && withinLimit(xb) && withinLimit(yb))) {
    // Operations subtract the origin from what they receive, so adding it here moves the clip
    // rectangle into the coordinates of the line's end points.
    const double left = double(s->clipXMin) + s->originX - 2.0;
    const double right = double(s->clipXMax) + s->originX + 2.0;
    const double top = double(s->clipYMin) + s->originY - 2.0;
    const double bottom = double(s->clipYMax) + s->originY + 2.0;
    const double dx = xb - xa, dy = yb - ya;
    // The visible part of the line is the range t0 to t1, where 0 is the first end and 1 the
    // second. Each clip side can only narrow it.
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {xa - left, right - xa, ya - top, bottom - ya};
    for (int i = 0; i < 4; ++i) {
      // The line runs parallel to this side: it is either wholly outside, or the side does not
      // limit it.
      if (p[i] == 0.0) {
        if (q[i] < 0.0) return;
        continue;
      }
      const double r = q[i] / p[i];
      // A negative p means the line enters across this side and may raise t0; a positive p means
      // it leaves and may lower t1. If the range becomes empty, nothing is drawn. With left at -2,
      // a line from x = -2000000 to 100 gets t0 = 1999998 / 2000100, which puts its new start at x
      // = -2.
      if (p[i] < 0.0) {
        if (r > t1) return;
        if (r > t0) t0 = r;
      } else {
        if (r < t0) return;
        if (r < t1) t1 = r;
      }
    }
    // Both new ends are computed from the original start, so xa and ya must not be overwritten
    // before the second end is known.
    const double nxa = xa + t0 * dx, nya = ya + t0 * dy;
    const double nxb = xa + t1 * dx, nyb = ya + t1 * dy;
    xa = nxa;
    ya = nya;
    xb = nxb;
    yb = nyb;
  }
  rasterLine(s, trunc32(xa), trunc32(ya), trunc32(xb), trunc32(yb), width, dash, &c);
}

// The code is the line field of the style word, still in place: LineCode times 32, so 0xC0 is 6 *
// 32, the circle. Shapes reach 3 pixels from the centre, and y grows downwards, so the upward
// triangle has its tip at Y - 3.
void drawMarker(DrawingSurface* s, int32_t code, int32_t X, int32_t Y, int32_t width, const SurfaceColor& c) {
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    rasterLine(s, x0, y0, x1, y1, width, kDashSolid, &c);
  };
  switch (code) {
    case 0xA0: rasterPixel(s, X, Y, &c); break;
    case 0xC0: rasterEllipse(s, X - 3, Y - 3, X + 3, Y + 3, width, kDashSolid, &c); break;
    case 0xE0:
      line(X - 3, Y - 3, X + 3, Y + 3);
      line(X - 3, Y + 3, X + 3, Y - 3);
      break;
    case 0x100:
      line(X - 3, Y, X + 3, Y);
      line(X, Y + 3, X, Y - 3);
      break;
    case 0x120:
      line(X, Y, X, Y - 3);
      line(X, Y, X + 2, Y + 3);
      line(X, Y, X - 2, Y + 3);
      line(X, Y, X - 3, Y - 1);
      line(X, Y, X + 3, Y + 1);
      break;
    case 0x140:
      line(X, Y - 3, X + 3, Y + 2);
      line(X + 3, Y + 2, X - 3, Y + 2);
      line(X - 3, Y + 2, X, Y - 3);
      break;
    case 0x160:
      line(X, Y + 3, X + 3, Y - 2);
      line(X + 3, Y - 2, X - 3, Y - 2);
      line(X - 3, Y - 2, X, Y + 3);
      break;
    case 0x180: rasterRect(s, X - 3, Y - 3, X + 3, Y + 3, width, kDashSolid, &c); break;
    case 0x1A0:
      line(X, Y + 3, X + 3, Y);
      line(X + 3, Y, X, Y - 3);
      line(X, Y - 3, X - 3, Y);
      line(X - 3, Y, X, Y + 3);
      break;
    default: break;  // 0x1C0, 0x1E0: no shape
  }
}

// Accepts four corners in order, or five when the last repeats the first, starting along either
// axis. The points (0,0), (0,5), (9,5), (9,0) pass the first test. Points 0 and 2 are then
// opposite corners, which the caller relies on to fill the rectangle.
bool isAxisRectangle(const double* x, const double* y, int32_t n) {
  if (n != 4 && n != 5) return false;
  if (n == 5 && !(x[4] == x[0] && y[4] == y[0])) return false;
  return (x[0] == x[1] && x[2] == x[3] && y[1] == y[2] && y[3] == y[0]) ||
         (y[0] == y[1] && y[2] == y[3] && x[1] == x[2] && x[3] == x[0]);
}

// Holds polygon corners within 20000 pixels of zero on each axis, so 35000 becomes 20000. NaN
// fails both comparisons and goes on to trunc32.
int32_t polygonCoordinate(double v) {
  if (v < -20000.0) return -20000;
  if (v > 20000.0) return 20000;
  return trunc32(v);
}

void devSetClip(double x0, double x1, double y0, double y1, DrawingSurface* s) {
  rasterSetClip(s, trunc32(x0), trunc32(x1), trunc32(y0), trunc32(y1));
}

void devResetClip(DrawingSurface* s) { rasterResetClip(s); }

// The cases are tried in a fixed order: filled rectangle, markers, filled polygon, then lines. A
// fill that cannot borrow buffer space falls through to the lines and is drawn as an outline.
void devDrawPolyline(const double* x, const double* y, int32_t n, const DrawStyle* style, DrawingSurface* s) {
  if (!style || !x || !y || n <= 0) return;
  const SurfaceColor c = styleColor(style);
  const int32_t sw = style->styleWord;
  // Fill counts only when the bold bit is clear. With both bits set the weight is 0x18, which is
  // no fill and gives width 0.
  const int32_t weight = sw & 0x18;
  const bool fill = weight == 0x10;
  if (fill && isAxisRectangle(x, y, n)) {
    rasterFillRect(s, trunc32(x[0]), trunc32(y[0]), trunc32(x[2]), trunc32(y[2]), &c);
    return;
  }
  const int32_t width = weight == 0 ? 1 : (weight == 8 ? 2 : 0);
  const int32_t code = sw & 0x1E0;
  // Codes from 5 * 32 upwards are markers, so the points are not joined.
  if (code >= 0xA0) {
    for (int32_t i = 0; i < n; ++i) {
      // Each point is tested by itself, so a bad one leaves out its own marker and the rest are
      // still drawn.
      if (!finite2(x[i], y[i]) || !withinLimit(x[i]) || !withinLimit(y[i])) continue;
      drawMarker(s, code, trunc32(x[i]), trunc32(y[i]), width, c);
    }
    return;
  }
  if (fill && n <= 1024 && s->drawBuffer && s->drawBufferUsed) {
    const int64_t used = *s->drawBufferUsed;
    // Subtracting in 64 bits avoids overflow, and a negative count is refused before it can form a
    // pointer.
    if (used >= 0 && n <= int64_t{s->drawBufferCapacity} - used) {
      // One double has room for two int32 values, so n free doubles hold the n X values followed
      // by the n Y values. The used count is not raised: the space is scratch and must not be
      // relied on after the call.
      int32_t* X = reinterpret_cast<int32_t*>(s->drawBuffer + used);
      int32_t* Y = X + n;
      for (int32_t i = 0; i < n; ++i) {
        X[i] = polygonCoordinate(x[i]);
        Y[i] = polygonCoordinate(y[i]);
      }
      rasterFillPolygon(s, X, Y, n, &c);
      return;
    }
  }
  const char dash = code == 0x20   ? kDashDashed
                    : code == 0x40 ? kDashDotted
                    : code == 0x60 ? kDashDashDot
                                   : kDashSolid;
  // A single point draws no line. A non-finite point leaves a gap, because deviceLine drops both
  // segments that touch it.
  for (int32_t i = 1; i < n; ++i) deviceLine(s, x[i - 1], y[i - 1], x[i], y[i], width, dash, c);
}

void devDrawEllipse(double cx, double cy, double rx, double ry, const DrawStyle* style, DrawingSurface* s) {
  if (!style) return;
  const double x0 = cx - rx, y0 = cy - ry, x1 = cx + rx, y1 = cy + ry;
  // Testing the box corners rather than the centre also catches a radius that is infinite or too
  // large.
  if (!finite2(x0, y0) || !finite2(x1, y1)) return;
  if (!withinLimit(x0) || !withinLimit(y0) || !withinLimit(x1) || !withinLimit(y1)) return;
  const SurfaceColor c = styleColor(style);
  const int32_t weight = style->styleWord & 0x18;
  if (weight == 0x10) rasterFillEllipse(s, trunc32(x0), trunc32(y0), trunc32(x1), trunc32(y1), &c);
  else rasterEllipse(s, trunc32(x0), trunc32(y0), trunc32(x1), trunc32(y1), weight == 8 ? 2 : 1, kDashSolid, &c);
}

void devDrawText(double x, double y, const char* text, int32_t length, int32_t alignment, const uint8_t* rgb,
                 DrawingSurface* s) {
  if (!text || length <= 0 || !s->currentFont) return;
  if (!finite2(x, y) || !withinLimit(x) || !withinLimit(y)) return;
  const BitmapFont* font = s->currentFont;
  const int32_t w = textWidth(text, length, font, s->fontFlags);
  const int32_t a = font->ascent;
  const SurfaceColor c = rgb ? SurfaceColor{3, rgb[0], rgb[1], rgb[2], 255} : s->textColor;
  // Left wins if both horizontal flags are set, and with neither the text is centred: a width of
  // 21 shifts it by -10.
  const int32_t dx = (alignment & kAlignLeft) ? 0 : (alignment & kAlignRight) ? -w : -(w / 2);
  // y grows downwards, so top alignment moves the text down by the ascent plus 1. With an ascent
  // of 11 the shift is 12 for top, 0 for bottom and 5 when neither flag is set.
  const int32_t dy = (alignment & kAlignTop) ? a + 1 : (alignment & kAlignBottom) ? 0 : a / 2;
  rasterText(s, trunc32(x) + dx, trunc32(y) + dy, text, length, font, s->fontFlags, &c);
}

void devMeasureText(const char* text, int32_t length, double* width, double* height, DrawingSurface* s) {
  // Measuring works without a current font by using the monospace one, while devDrawText draws
  // nothing in that case.
  const BitmapFont* font = s->currentFont ? s->currentFont : fontForFamily("monospace");
  if (width) *width = textWidth(text, length, font, s->fontFlags);
  if (height) *height = font->ascent + font->descent + 2;
}

void devSelectFont(const char* family, double size, uint32_t flags, const uint8_t* rgb, DrawingSurface* s) {
  (void)size;
  if (!family) {
    s->currentFont = s->defaultFont;
    s->fontFlags = 0;
    s->textColor = fixedColors[kColorBlack];
    return;
  }
  s->currentFont = fontForFamily(family);
  // The caller's bold flag is bit 0, but the surface's is kFontFlagBold, value 2, so it is
  // translated rather than copied.
  s->fontFlags = (flags & 1) ? kFontFlagBold : 0;
  s->textColor = rgb ? SurfaceColor{3, rgb[0], rgb[1], rgb[2], 255} : fixedColors[kColorBlack];
}

void devInvertRect(double xa, double ya, double xb, double yb, DrawingSurface* s) {
  rasterInvertRect(s, trunc32(xa), trunc32(ya), trunc32(xb), trunc32(yb));
}

void devDrawImage(double x, double y, int32_t count, int32_t rows, const uint8_t* r, const uint8_t* g,
                  const uint8_t* b, DrawingSurface* s) {
  // Only r is required; g and b may be null, and r then serves for them too.
  if (count < 1 || !r || !finite2(x, y)) return;
  rasterBlit(s, trunc32(x), trunc32(y), 1, rows, r, g, b, nullptr, count, 1, 1, 0);
}

void devPixelSize(double* px, double* py, DrawingSurface* s) {
  (void)s;
  if (px) *px = 1.0;
  if (py) *py = 1.0;
}

void devEraseRect(double x0, double x1, double y0, double y1, int32_t mode, DrawingSurface* s) {
  if (mode != kEraseFill) return;
  // The arguments arrive as x0, x1, y0, y1 but rasterFillRect takes corner pairs, so the middle
  // two change places.
  rasterFillRect(s, trunc32(x0), trunc32(y0), trunc32(x1), trunc32(y1), &fixedColors[kColorWhite]);
}

}  // namespace

// The initialiser is positional, so its order must match the fields of DrawingDevice. The nullptr
// fills the unused slot 8 and keeps later entries in place. The six numbers are the left, right,
// top and bottom margins, then the legend's character width and line height.
const DrawingDevice bitmapDevice = {
    devSetClip,
    devResetClip,
    devDrawPolyline,
    devDrawEllipse,
    devDrawText,
    devMeasureText,
    devSelectFont,
    devInvertRect,
    nullptr,
    devDrawImage,
    devPixelSize,
    devEraseRect,
    5.0,
    0.5,
    1.5,
    1.5,
    8.0,
    8.0,
};
