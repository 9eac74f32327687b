// The software rasteriser.
//
// Every operation subtracts the surface origin, prepares its colour once and
// writes pixel by pixel, testing each pixel against the clip rectangle. The
// arithmetic is done in 64 bits (the error terms of the ellipses in 128
// bits), so that no coordinate the int32 interface admits can overflow; the
// loops that would otherwise walk far outside the clip are cut to the clip
// rectangle where that leaves the drawn pixels unchanged.
#include "graphics/raster.h"

#include <cstring>

namespace {

using i64 = int64_t;
using i128 = __int128;

// Boxes of ellipses wider or taller than this draw nothing: their loops would
// run for billions of steps, and no figure pixel lies near such a shape's
// computed outline in a way worth that cost.
constexpr i64 kMaxEllipseExtent = i64{1} << 22;

inline i64 floorMod(i64 v, i64 m) {
  i64 r = v % m;
  return r < 0 ? r + m : r;
}

inline i64 min64(i64 a, i64 b) { return a < b ? a : b; }
inline i64 max64(i64 a, i64 b) { return a > b ? a : b; }

inline bool insideClip(const DrawingSurface* s, i64 x, i64 y) {
  return x >= s->clipXMin && x <= s->clipXMax && y >= s->clipYMin && y <= s->clipYMax;
}

inline void bump(DrawingSurface* s) { s->primitiveCounter += 1; }

inline void writePixelUnchecked(DrawingSurface* s, i64 x, i64 y, const SurfaceColor& c) {
  const i64 off = x * s->pixelStep + y * s->rowStep;
  const bool blend = !s->palette && c.channels >= 4 && c.alpha < 255;
  const uint8_t bytes[3] = {c.red, c.green, c.blue};
  const int n = s->channels < 3 ? 1 : 3;
  for (int k = 0; k < n; ++k) {
    uint8_t* p = s->channel[k];
    if (!p) continue;
    if (blend) {
      const unsigned old = p[off];
      p[off] = static_cast<uint8_t>(((256u - c.alpha) * old + unsigned(c.alpha) * bytes[k]) >> 8);
    } else {
      p[off] = bytes[k];
    }
  }
  if (s->channels >= 4 && s->channel[3]) {
    uint8_t* p = s->channel[3] + off;
    if (blend) *p = static_cast<uint8_t>(((256u - c.alpha) * unsigned(*p) + 256u * c.alpha) >> 8);
    else *p = 255;
  }
}

inline void plot(DrawingSurface* s, i64 x, i64 y, const SurfaceColor& c) {
  if (insideClip(s, x, y)) writePixelUnchecked(s, x, y, c);
}

// Span without the primitive counter (shared by rasterSpan and the filled ellipse).
void spanPrepared(DrawingSurface* s, i64 x, i64 y, i64 count, const SurfaceColor& c) {
  if (count <= 0 || x + count <= s->clipXMin || x > s->clipXMax) return;
  if (y < s->clipYMin || y > s->clipYMax) return;
  if (x < s->clipXMin) {
    count -= s->clipXMin - x;
    x = s->clipXMin;
  }
  const i64 end = min64(x + count - 1, s->clipXMax);
  for (i64 xi = x; xi <= end; ++xi) writePixelUnchecked(s, xi, y, c);
}

// The rectangle with the corners (xa, ya) and (xb, yb), in either order,
// less the origin and limited to the clip (empty when x0 > x1 or y0 > y1).
void clippedRect(const DrawingSurface* s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, i64* x0, i64* x1, i64* y0,
                 i64* y1) {
  const i64 ax = i64{xa} - s->originX, bx = i64{xb} - s->originX;
  const i64 ay = i64{ya} - s->originY, by = i64{yb} - s->originY;
  *x0 = max64(min64(ax, bx), s->clipXMin);
  *x1 = min64(max64(ax, bx), s->clipXMax);
  *y0 = max64(min64(ay, by), s->clipYMin);
  *y1 = min64(max64(ay, by), s->clipYMax);
}

// The box of an ellipse less the origin, its corners in order, with its
// width a and height b. False when it lies wholly outside the clip, or is
// too large for its loops to be walked.
struct EllipseBox {
  i64 xmin, xmax, ymin, ymax, a, b;
};

bool ellipseBox(const DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, EllipseBox* box) {
  i64 xmin = i64{x0} - s->originX, xmax = i64{x1} - s->originX;
  i64 ymin = i64{y0} - s->originY, ymax = i64{y1} - s->originY;
  if (xmin > xmax) {
    const i64 t = xmin;
    xmin = xmax;
    xmax = t;
  }
  if (ymin > ymax) {
    const i64 t = ymin;
    ymin = ymax;
    ymax = t;
  }
  if (xmax < s->clipXMin || xmin > s->clipXMax || ymax < s->clipYMin || ymin > s->clipYMax) return false;
  const i64 a = xmax - xmin, b = ymax - ymin;
  if (a > kMaxEllipseExtent || b > kMaxEllipseExtent) return false;
  *box = EllipseBox{xmin, xmax, ymin, ymax, a, b};
  return true;
}

void linePrepared(DrawingSurface* s, i64 x0, i64 y0, i64 x1, i64 y1, int32_t width, char dash,
                  const SurfaceColor& c) {
  if ((x0 < s->clipXMin && x1 < s->clipXMin) || (x0 > s->clipXMax && x1 > s->clipXMax) ||
      (y0 < s->clipYMin && y1 < s->clipYMin) || (y0 > s->clipYMax && y1 > s->clipYMax))
    return;
  const i64 dx = x1 >= x0 ? x1 - x0 : x0 - x1;
  const i64 dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const i64 sx = x1 >= x0 ? 1 : -1;
  const i64 sy = y1 >= y0 ? 1 : -1;
  const bool xMajor = dy < dx;
  const i64 major = xMajor ? dx : dy;
  const i64 minor = xMajor ? dy : dx;
  const i64 ox = xMajor ? 0 : 1;  // width offset
  const i64 oy = xMajor ? 1 : 0;
  const i64 err0 = -(major / 2);
  // A pixel and its width neighbours share the major coordinate, so only the
  // steps whose major coordinate lies inside the clip can draw. The walk
  // starts at the first of them with the position and error term the
  // recurrence has there (after i steps the minor coordinate has moved
  // ceil((err0 + i*minor) / major) times, the error staying in -major+1 .. 0).
  const i64 m0 = xMajor ? x0 : y0;
  const i64 ms = xMajor ? sx : sy;
  const i64 cmin = xMajor ? s->clipXMin : s->clipYMin;
  const i64 cmax = xMajor ? s->clipXMax : s->clipYMax;
  i64 iStart = ms > 0 ? cmin - m0 : m0 - cmax;
  i64 iEnd = ms > 0 ? cmax - m0 : m0 - cmin;
  if (iStart < 0) iStart = 0;
  if (iEnd > major) iEnd = major;
  if (iStart > iEnd) return;
  i64 err = err0, minorSteps = 0;
  if (iStart > 0 && major > 0) {
    const i128 num = i128(err0) + i128(iStart) * minor;
    if (num > 0) minorSteps = i64((num + major - 1) / major);
    err = i64(num - i128(minorSteps) * major);
  }
  i64 x = xMajor ? x0 + sx * iStart : x0 + sx * minorSteps;
  i64 y = xMajor ? y0 + sy * minorSteps : y0 + sy * iStart;
  for (i64 i = iStart; i <= iEnd; ++i) {
    const i64 sum = x + y;
    bool draw;
    switch (dash) {
      case '-': draw = floorMod(sum, 10) <= 4; break;
      case '.': draw = floorMod(sum, 5) <= 1; break;
      case '!': {
        const i64 r = floorMod(sum, 15);
        draw = r <= 4 || r == 10 || r == 11;
        break;
      }
      default: draw = true; break;
    }
    if (draw) {
      plot(s, x, y, c);
      if (width >= 2) plot(s, x + ox, y + oy, c);
      if (width >= 3) plot(s, x - ox, y - oy, c);
    }
    err += minor;
    if (err > 0) {
      if (xMajor) y += sy;
      else x += sx;
      err -= major;
    }
    if (xMajor) x += sx;
    else y += sy;
  }
}

}  // namespace

SurfaceColor prepareSurfaceColor(const DrawingSurface* s, const SurfaceColor* color) {
  SurfaceColor c = color ? *color : fixedColors[kColorBlack];
  if (s->palette) {
    quantizeColor(&c);
    return c;
  }
  if (c.channels < 3) {
    c.green = c.red;
    c.blue = c.red;
  }
  if (c.channels < 4) c.alpha = 255;
  return c;
}

void putSurfacePixel(DrawingSurface* s, int64_t x, int64_t y, const SurfaceColor& prepared) {
  plot(s, x, y, prepared);
}

void quantizeColor(SurfaceColor* color) {
  auto q = [](unsigned v) { return int32_t((v + 25) / 51); };
  int32_t index;
  if (color->channels >= 4 && color->alpha == 0) index = 216;
  else if (color->channels < 3) index = 43 * q(color->red);
  else index = 36 * q(color->red) + 6 * q(color->green) + q(color->blue);
  color->channels = 1;
  color->red = static_cast<uint8_t>(index);
  color->green = 0;
  color->blue = 0;
  color->alpha = 255;
}

void rasterResetClip(DrawingSurface* s) {
  s->clipXMin = 0;
  s->clipXMax = s->width - 1;
  s->clipYMin = 0;
  s->clipYMax = s->height - 1;
}

void rasterSetClip(DrawingSurface* s, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // A surface without pixels in one direction (a window narrower than the
  // width step) keeps the empty clip: nothing may be written.
  if (s->width <= 0 || s->height <= 0) {
    rasterResetClip(s);
    return;
  }
  auto limit = [](i64 v, i64 hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  const i64 w1 = s->width - 1, h1 = s->height - 1;
  const i64 xmin = limit(i64{x0} - s->originX, w1);
  const i64 ymin = limit(i64{y0} - s->originY, h1);
  const i64 xmax = max64(xmin, min64(i64{x1} - s->originX, w1));
  const i64 ymax = max64(ymin, min64(i64{y1} - s->originY, h1));
  s->clipXMin = int32_t(xmin);
  s->clipXMax = int32_t(xmax);
  s->clipYMin = int32_t(ymin);
  s->clipYMax = int32_t(ymax);
}

void clearSurface(DrawingSurface* s, const SurfaceColor* color) {
  SurfaceColor c = color ? *color : fixedColors[kColorWhite];
  if (s->palette) {
    quantizeColor(&c);
  } else {
    if (c.channels < 3) c.green = c.blue = c.red;
    if (c.channels < 4) c.alpha = 255;
  }
  bump(s);
  if (!s->channel[0]) return;
  const uint8_t bytes[4] = {c.red, c.green, c.blue, c.alpha};
  const int n = s->channels < 1 ? 1 : (s->channels > 4 ? 4 : s->channels);
  for (i64 y = s->clipYMin; y <= s->clipYMax; ++y)
    for (i64 x = s->clipXMin; x <= s->clipXMax; ++x) {
      const i64 off = x * s->pixelStep + y * s->rowStep;
      for (int k = 0; k < n; ++k)
        if (s->channel[k]) s->channel[k][off] = bytes[k];
    }
}

void rasterPixel(DrawingSurface* s, int32_t x, int32_t y, const SurfaceColor* color) {
  const SurfaceColor c = prepareSurfaceColor(s, color);
  bump(s);
  plot(s, i64{x} - s->originX, i64{y} - s->originY, c);
}

void rasterFillRect(DrawingSurface* s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, const SurfaceColor* color) {
  const SurfaceColor c = prepareSurfaceColor(s, color);
  i64 x0, x1, y0, y1;
  clippedRect(s, xa, ya, xb, yb, &x0, &x1, &y0, &y1);
  bump(s);
  for (i64 y = y0; y <= y1; ++y)
    for (i64 x = x0; x <= x1; ++x) writePixelUnchecked(s, x, y, c);
}

void rasterLine(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                const SurfaceColor* color) {
  const SurfaceColor c = prepareSurfaceColor(s, color);
  bump(s);
  linePrepared(s, i64{x0} - s->originX, i64{y0} - s->originY, i64{x1} - s->originX, i64{y1} - s->originY, width,
               dashChar, c);
}

void rasterRect(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                const SurfaceColor* color) {
  rasterLine(s, x0, y0, x0, y1, width, dashChar, color);
  rasterLine(s, x0, y1, x1, y1, width, dashChar, color);
  rasterLine(s, x1, y1, x1, y0, width, dashChar, color);
  rasterLine(s, x1, y0, x0, y0, width, dashChar, color);
}

void rasterInvertRect(DrawingSurface* s, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  i64 x0, x1, y0, y1;
  clippedRect(s, xa, ya, xb, yb, &x0, &x1, &y0, &y1);
  bump(s);
  const int n = s->channels < 3 ? s->channels : 3;
  for (i64 y = y0; y <= y1; ++y)
    for (i64 x = x0; x <= x1; ++x) {
      const i64 off = x * s->pixelStep + y * s->rowStep;
      for (int k = 0; k < n; ++k)
        if (s->channel[k]) s->channel[k][off] ^= 0x40;
    }
}

void rasterEllipse(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, char dashChar,
                   const SurfaceColor* color) {
  (void)dashChar;
  const SurfaceColor c = prepareSurfaceColor(s, color);
  EllipseBox box;
  if (!ellipseBox(s, x0, y0, x1, y1, &box)) return;
  const i64 xmin = box.xmin, xmax = box.xmax, ymin = box.ymin, ymax = box.ymax, a = box.a, b = box.b;
  bump(s);
  const i64 k0 = (1 - i64{width}) / 2;
  const i64 k1 = (i64{width} + 2) / 2;
  const i128 aa = i128(a) * a, bb = i128(b) * b;
  i64 o = 0, m = b / 2;
  i128 err = 2 * bb * (1 - a);
  for (;;) {
    for (i64 k = k0; k < k1; ++k) {
      plot(s, xmin + o + k, ymin + m, c);
      plot(s, xmin + o + k, ymax - m, c);
      plot(s, xmax - o - k, ymin + m, c);
      plot(s, xmax - o - k, ymax - m, c);
    }
    err += 4 * aa * (b - 2 * m + 1);
    m -= 1;
    if (err > 0) {
      err += 4 * bb * (2 * o - a + 1);
      o += 1;
    }
    if (aa * (b - 2 * m + 1) >= bb * (a - 2 * o - 1)) break;
  }
  for (;;) {
    for (i64 k = k0; k < k1; ++k) {
      plot(s, xmin + o, ymin + m + k, c);
      plot(s, xmin + o, ymax - m - k, c);
      plot(s, xmax - o, ymin + m + k, c);
      plot(s, xmax - o, ymax - m - k, c);
    }
    err += 4 * bb * (2 * o - a + 1);
    o += 1;
    if (err < 0) {
      err += 4 * aa * (b - 2 * m + 1);
      m -= 1;
    }
    if (2 * o - 1 >= a) break;
  }
}

void rasterFillEllipse(DrawingSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       const SurfaceColor* color) {
  const SurfaceColor col = prepareSurfaceColor(s, color);
  EllipseBox box;
  if (!ellipseBox(s, x0, y0, x1, y1, &box)) return;
  const i64 xmin = box.xmin, ymin = box.ymin, ymax = box.ymax, a = box.a, b = box.b;
  bump(s);
  const i128 aa = i128(a) * a, bb = i128(b) * b;
  i64 l = b / 2;
  i128 h = aa * (b % 2 + 1);
  i128 m = 4 * h;
  i128 t = bb * (a - 1);
  i128 o = (4 - 4 * i128(a)) * bb;
  i128 err = 2 * (1 - i128(a)) * bb;
  i64 c = a + 1, x = xmin, yb = ymax - l, i = 0;
  do {
    spanPrepared(s, x, ymin + l, c, col);
    spanPrepared(s, x, yb, c, col);
    err += m;
    const bool step = err > 0;
    h += 2 * aa;
    if (step) {
      t -= 2 * bb;
      err += o;
    }
    m += 8 * aa;
    if (step) {
      o += 8 * bb;
      c -= 2;
      x += 1;
      i += 1;
    }
    yb += 1;
    l -= 1;
  } while (h < t);
  x = xmin + i;
  c = a - 2 * i + 1;
  spanPrepared(s, x, ymin + l, c, col);
  spanPrepared(s, x, ymax - l, c, col);
  i128 B = 4 * aa * (b - 2 * l + 1);
  i128 C = -4 * bb * (c - 2);
  i = 2 * i;
  i64 yt = ymin + l;
  yb = ymax - l;
  do {
    err += C;
    C += 8 * bb;
    x += 1;
    c -= 2;
    if (err < 0) {
      yt -= 1;
      spanPrepared(s, x, yt, c, col);
      yb += 1;
      spanPrepared(s, x, yb, c, col);
      err += B;
      B += 8 * aa;
    }
    i += 2;
  } while (i < a);
}

void rasterSpan(DrawingSurface* s, int32_t x, int32_t y, int32_t count, const SurfaceColor* color) {
  const SurfaceColor c = prepareSurfaceColor(s, color);
  bump(s);
  spanPrepared(s, i64{x} - s->originX, i64{y} - s->originY, count, c);
}

void rasterFillPolygon(DrawingSurface* s, const int32_t* X, const int32_t* Y, int32_t n,
                       const SurfaceColor* color) {
  if (!s->coverageMask || n <= 0 || !X || !Y) return;
  const SurfaceColor c = prepareSurfaceColor(s, color);
  const i64 w = s->width;
  uint8_t* mask = s->coverageMask;
  std::memset(mask, 0, size_t(s->width) * size_t(s->height));
  const i64 cxmin = s->clipXMin, cxmax = s->clipXMax, cymin = s->clipYMin, cymax = s->clipYMax;
  i64 minx = cxmax, maxx = cxmin, miny = cymax, maxy = cymin;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t k1 = (k + 1) % n;
    const i64 xa = i64{X[k]} - s->originX, ya = i64{Y[k]} - s->originY;
    const i64 xb = i64{X[k1]} - s->originX, yb = i64{Y[k1]} - s->originY;
    minx = min64(minx, xa);
    maxx = max64(maxx, xa);
    miny = min64(miny, ya);
    maxy = max64(maxy, ya);
    if ((xa > cxmax && xb > cxmax) || (ya < cymin && yb < cymin) || (ya > cymax && yb > cymax)) continue;
    // Walk from the upper end over |dy| rows, the lower end's row excluded.
    i64 ux = xa, uy = ya, lx = xb, ly = yb;
    if (yb < ya) {
      ux = xb;
      uy = yb;
      lx = xa;
      ly = ya;
    }
    const i64 dy = ly - uy;
    const i64 dx = lx >= ux ? lx - ux : ux - lx;
    const i64 sx = lx >= ux ? 1 : -1;
    // Rows above the clip toggle nothing: start at the first row inside it
    // with the x and error term the walk has there, and stop below the clip.
    const i64 err0 = -(dy / 2);
    const i64 rStart = max64(uy, cymin);
    const i64 rEnd = min64(ly, cymax + 1);
    if (rStart >= rEnd) continue;
    i64 x = ux, err = err0;
    if (rStart > uy) {
      const i128 num = i128(err0) + i128(rStart - uy) * dx;
      i128 steps = 0;
      if (num > 0) steps = (num + dy - 1) / dy;
      err = i64(num - steps * dy);
      x = ux + sx * i64(steps);
    }
    for (i64 r = rStart; r < rEnd; ++r) {
      if (x <= cxmax) mask[r * w + max64(x, cxmin)] ^= 1;
      err += dx;
      if (err > 0) {
        // As many one-pixel moves as bring err back to 0 or below.
        const i64 steps = (err + dy - 1) / dy;
        err -= steps * dy;
        x += sx * steps;
      }
    }
  }
  minx = max64(minx, cxmin);
  maxx = min64(maxx, cxmax);
  miny = max64(miny, cymin);
  maxy = min64(maxy, cymax);
  for (i64 y = miny; y < maxy; ++y) {
    int parity = 0;
    for (i64 x = minx; x < maxx; ++x) {
      parity ^= mask[y * w + x];
      if (parity & 1) writePixelUnchecked(s, x, y, c);
    }
  }
}

void rasterBlit(DrawingSurface* s, int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight, const uint8_t* r,
                const uint8_t* g, const uint8_t* b, const uint8_t* a, int32_t columns, int32_t rows,
                int32_t columnStep, int32_t rowStep) {
  if (!r || columns <= 0 || rows <= 0 || cellWidth <= 0 || cellHeight <= 0) return;
  bump(s);
  const int32_t channels = a ? 4 : (b ? 3 : 1);
  if (!g) g = r;
  if (!b) b = r;
  const i64 bx = i64{x} - s->originX, by = i64{y} - s->originY;
  for (i64 col = 0; col < columns; ++col) {
    const i64 left = bx + col * cellWidth;
    if (left > s->clipXMax) break;
    const i64 right = left + cellWidth - 1;
    if (right < s->clipXMin) continue;
    for (i64 row = 0; row < rows; ++row) {
      const i64 top = by + row * cellHeight;
      if (top > s->clipYMax) break;
      const i64 bottom = top + cellHeight - 1;
      if (bottom < s->clipYMin) continue;
      const i64 off = col * columnStep + row * rowStep;
      SurfaceColor src{channels, r[off], g[off], b[off], a ? a[off] : uint8_t(255)};
      const SurfaceColor c = prepareSurfaceColor(s, &src);
      const i64 x0 = max64(left, s->clipXMin), x1 = min64(right, s->clipXMax);
      const i64 y0 = max64(top, s->clipYMin), y1 = min64(bottom, s->clipYMax);
      for (i64 py = y0; py <= y1; ++py)
        for (i64 px = x0; px <= x1; ++px) writePixelUnchecked(s, px, py, c);
    }
  }
}
