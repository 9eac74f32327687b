// Mapping and projection: the per-axis affine mapping from data to pixels,
// computed from the limits and the plot area, and its conversions.
#include "graphics/mapping.h"

#include <cmath>

#include "graphics/camera.h"
#include "graphics/state.h"

namespace {

// A NaN computed at run time as 0/0, as the projection's "behind the camera".
double zeroByZero() {
  volatile double zero = 0.0;
  return zero / zero;
}

// The mapping of one axis from its limits: the minimum is drawn at pixel a,
// the maximum at pixel b (x: a = x0, b = x1; y: a = y1, b = y0), m/2 of the
// distance left free at each end, eps the smallest range.
void mapAxis(double vmin, double vmax, bool logarithmic, double a, double b, double eps, double m, double* offset,
             double* scale) {
  if (logarithmic) {
    const double lo = vmin < vmax * eps ? vmax * eps : vmin;
    const double hi = vmax <= lo * 1.000001 ? lo * 1.000001 : vmax;
    *scale = (1 - m) * (b - a) / std::log(hi / lo);
    *offset = (1 - m / 2) * a + (m / 2) * b - *scale * std::log(lo);
    return;
  }
  const double hi = vmax < vmin + eps ? vmin + eps : vmax;
  *scale = (b - a) * (1 - m) / (hi - vmin);
  if (*scale + 1 == *scale) {
    *offset = 0.0;
    *scale = 1e6;
  } else {
    *offset = (1 - m / 2) * a + (m / 2) * b - *scale * vmin;
  }
}

// n values of one axis to pixels. On a logarithmic axis a value at or
// below 0 after the first stays at the previous pixel.
void mapAxisValues(const double* v, int32_t n, bool logarithmic, double offset, double scale, double* out) {
  if (!logarithmic) {
    for (int32_t i = 0; i < n; ++i) out[i] = offset + scale * v[i];
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const double value = v[i];
    out[i] = (i > 0 && value <= 0) ? out[i - 1] : offset + scale * std::log(value);
  }
}

// n lengths of one axis to pixel lengths (ratios on a logarithmic axis).
void mapAxisLengths(const double* d, int32_t n, bool logarithmic, double scale, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = logarithmic ? scale * std::log(d[i]) : scale * d[i];
}

// A value in axis units (the logarithm on a logarithmic axis) back to data.
double fromAxisUnits(double v, bool logarithmic) { return logarithmic ? std::exp(v) : v; }

// The data range between the pixels a (the minimum's side) and b, or the
// limits when the scale is above 1e9; NaN ends become the limits.
void visibleAxisRange(double a, double b, double offset, double scale, bool logarithmic, double vmin, double vmax,
                      double* lo, double* hi) {
  double l, h;
  if (std::fabs(scale) > 1e9) {
    l = vmin, h = vmax;
  } else {
    l = (a - offset) / scale;
    h = (b - offset) / scale;
    l = fromAxisUnits(l, logarithmic);
    h = fromAxisUnits(h, logarithmic);
    if (std::isnan(l)) l = vmin;
    if (std::isnan(h)) h = vmax;
  }
  if (lo) *lo = l;
  if (hi) *hi = h;
}

bool logX(const GraphicsState* gs) { return (gs->scaleFlags & kScaleMappedLogX) != 0; }
bool logY(const GraphicsState* gs) { return (gs->scaleFlags & kScaleMappedLogY) != 0; }

}  // namespace

void updateMapping(GraphicsState* gs, bool automatic, double m) {
  const double eps = automatic ? kAutoMappingRange : kExplicitMappingRange;
  const double* L = gs->limits;
  if (L[1] < L[0]) {
    gs->xOffset = 0.0;
    gs->xScale = 1e-9;
    gs->yOffset = 0.0;
    gs->yScale = 1e-9;
    return;
  }
  if (gs->threeD && gs->limitMode[2] < kLimitLocked) {
    autoCamera(gs);
    gs->mappingValid = 1;
    return;
  }
  const double x0 = gs->plotArea[0], x1 = gs->plotArea[1], y0 = gs->plotArea[2], y1 = gs->plotArea[3];
  if (gs->limitMode[0] != kLimitLocked) mapAxis(L[0], L[1], logX(gs), x0, x1, eps, m, &gs->xOffset, &gs->xScale);
  if (gs->limitMode[1] != kLimitLocked) mapAxis(L[2], L[3], logY(gs), y1, y0, eps, m, &gs->yOffset, &gs->yScale);
  if (gs->xScale == 0) gs->xScale = 1e-30;
  if (gs->yScale == 0) gs->yScale = 1e-30;
  gs->mappingValid = 1;
  if (gs->scaleFlags & kScaleEqual) equalizeScales(gs);
}

namespace {
// Gives the axis the scale of magnitude size (with its old sign, negative
// unless the old one was above 0) so that the value at pixel centre stays.
void shrinkAxis(double* offset, double* scale, double centre, double size) {
  const double old = *scale;
  const double now = old > 0 ? size : -size;
  *offset = centre - ((centre - *offset) / old) * now;
  *scale = now;
}
}  // namespace

void equalizeScales(GraphicsState* gs) {
  if (gs->limitMode[0] == kLimitLocked || gs->limitMode[1] == kLimitLocked) return;
  const double ax = std::fabs(gs->xScale), ay = std::fabs(gs->yScale);
  if (ax > ay) {
    shrinkAxis(&gs->xOffset, &gs->xScale, (gs->plotArea[0] + gs->plotArea[1]) / 2, ay);
  } else {
    shrinkAxis(&gs->yOffset, &gs->yScale, (gs->plotArea[2] + gs->plotArea[3]) / 2, ax);
  }
}

void mapPoints(const GraphicsState* gs, const double* x, const double* y, const double* z, int32_t n, double* outX,
               double* outY) {
  if (n <= 0) return;
  if (!gs->threeD) {
    if (x && outX) mapAxisValues(x, n, logX(gs), gs->xOffset, gs->xScale, outX);
    if (y && outY) mapAxisValues(y, n, logY(gs), gs->yOffset, gs->yScale, outY);
    return;
  }
  if (!x || !y || !outX || !outY) return;
  const double* P = gs->projection;
  for (int32_t i = 0; i < n; ++i) {
    const double px = x[i], py = y[i];
    double X, Y, W;
    if (z) {
      const double pz = z[i];
      X = P[0] * px + P[1] * py + P[2] * pz + P[3];
      Y = P[4] * px + P[5] * py + P[6] * pz + P[7];
      W = P[8] * px + P[9] * py + P[10] * pz + P[11];
    } else {
      X = P[0] * px + P[1] * py + P[3];
      Y = P[4] * px + P[5] * py + P[7];
      W = P[8] * px + P[9] * py + P[11];
    }
    if (W >= 0) {
      outX[i] = outY[i] = zeroByZero();
    } else {
      outX[i] = gs->xOffset - (gs->xScale / W) * X;
      outY[i] = gs->yOffset - (gs->yScale / W) * Y;
    }
  }
}

void mapLengths(const GraphicsState* gs, const double* dx, const double* dy, const double* dz, int32_t n,
                double* outX, double* outY) {
  if (n <= 0) return;
  if (!gs->threeD) {
    if (dx && outX) mapAxisLengths(dx, n, logX(gs), gs->xScale, outX);
    if (dy && outY) mapAxisLengths(dy, n, logY(gs), gs->yScale, outY);
    return;
  }
  if (!dx || !dy || !dz || !outX || !outY) return;
  const double* P = gs->projection;
  for (int32_t i = 0; i < n; ++i) {
    const double px = dx[i], py = dy[i], pz = dz[i];
    const double X = P[0] * px + P[1] * py + P[2] * pz + P[3];
    const double Y = P[4] * px + P[5] * py + P[6] * pz + P[7];
    const double W = P[8] * px + P[9] * py + P[10] * pz + P[11];
    outX[i] = gs->xScale * X / W;
    outY[i] = gs->yScale * Y / W;
  }
}

void unmapPoint(const GraphicsState* gs, double px, double py, double* x, double* y) {
  if (x) *x = fromAxisUnits((px - gs->xOffset) / gs->xScale, logX(gs));
  if (y) *y = fromAxisUnits((py - gs->yOffset) / gs->yScale, logY(gs));
}

void unmapLengths(const GraphicsState* gs, double dpx, double dpy, double* dx, double* dy) {
  if (dx) *dx = fromAxisUnits(dpx / gs->xScale, logX(gs));
  if (dy) *dy = fromAxisUnits(dpy / gs->yScale, logY(gs));
}

void visibleRangeX(const GraphicsState* gs, double* lo, double* hi) {
  visibleAxisRange(gs->plotArea[0], gs->plotArea[1], gs->xOffset, gs->xScale, logX(gs), gs->limits[0],
                   gs->limits[1], lo, hi);
}

void visibleRangeY(const GraphicsState* gs, double* lo, double* hi) {
  visibleAxisRange(gs->plotArea[3], gs->plotArea[2], gs->yOffset, gs->yScale, logY(gs), gs->limits[2],
                   gs->limits[3], lo, hi);
}

void mapLine(const GraphicsState* gs, double a, double b, double c, double* A, double* B, double* C) {
  double ra, rb, rc;
  if (a == 0) {
    const double v = c / b;
    ra = 0.0, rb = 1.0;
    rc = gs->yOffset + gs->yScale * ((gs->scaleFlags & kScaleMappedLogY) ? std::log(v) : v);
  } else if (b == 0) {
    const double v = c / a;
    ra = 1.0, rb = 0.0;
    rc = gs->xOffset + gs->xScale * ((gs->scaleFlags & kScaleMappedLogX) ? std::log(v) : v);
  } else {
    ra = a / gs->xScale;
    rb = b / gs->yScale;
    rc = gs->xOffset * ra + gs->yOffset * rb + c;
  }
  if (A) *A = ra;
  if (B) *B = rb;
  if (C) *C = rc;
}

bool mappingsMatch(const GraphicsState* gs, const GraphicsState* other, bool xOnly) {
  if (((gs->scaleFlags ^ other->scaleFlags) & (kScaleMappedLogX | kScaleEqual)) != 0) return false;
  if (std::fabs(gs->xScale / other->xScale - 1) > 0.001) return false;
  if (std::fabs((gs->xOffset - gs->plotArea[0]) - (other->xOffset - other->plotArea[0])) > 0.1) return false;
  if (xOnly) return true;
  if (((gs->scaleFlags ^ other->scaleFlags) & (kScaleMappedLogY | kScaleEqual)) != 0) return false;
  if (std::fabs(gs->yScale / other->yScale - 1) > 0.001) return false;
  if (std::fabs((gs->yOffset - gs->plotArea[2]) - (other->yOffset - other->plotArea[2])) > 0.1) return false;
  return true;
}

void addOriginShift(const GraphicsState* gs, const GraphicsState* other, double* dx, double* dy) {
  if (dx) *dx += other->plotArea[0] - gs->plotArea[0];
  if (dy) *dy += other->plotArea[2] - gs->plotArea[2];
}
