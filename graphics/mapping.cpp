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
  if (gs->limitMode[0] != kLimitLocked) {
    const double xmin = L[0], xmax = L[1];
    if (gs->scaleFlags & kScaleMappedLogX) {
      const double lo = xmin < xmax * eps ? xmax * eps : xmin;
      const double hi = xmax <= lo * 1.000001 ? lo * 1.000001 : xmax;
      gs->xScale = (1 - m) * (x1 - x0) / std::log(hi / lo);
      gs->xOffset = (1 - m / 2) * x0 + (m / 2) * x1 - gs->xScale * std::log(lo);
    } else {
      const double hi = xmax < xmin + eps ? xmin + eps : xmax;
      gs->xScale = (x1 - x0) * (1 - m) / (hi - xmin);
      if (gs->xScale + 1 == gs->xScale) {
        gs->xOffset = 0.0;
        gs->xScale = 1e6;
      } else {
        gs->xOffset = (1 - m / 2) * x0 + (m / 2) * x1 - gs->xScale * xmin;
      }
    }
  }
  if (gs->limitMode[1] != kLimitLocked) {
    const double ymin = L[2], ymax = L[3];
    if (gs->scaleFlags & kScaleMappedLogY) {
      const double lo = ymin < ymax * eps ? ymax * eps : ymin;
      const double hi = ymax <= lo * 1.000001 ? lo * 1.000001 : ymax;
      gs->yScale = (1 - m) * (y0 - y1) / std::log(hi / lo);
      gs->yOffset = (1 - m / 2) * y1 + (m / 2) * y0 - gs->yScale * std::log(lo);
    } else {
      const double hi = ymax < ymin + eps ? ymin + eps : ymax;
      gs->yScale = (y0 - y1) * (1 - m) / (hi - ymin);
      if (gs->yScale + 1 == gs->yScale) {
        gs->yOffset = 0.0;
        gs->yScale = 1e6;
      } else {
        gs->yOffset = (1 - m / 2) * y1 + (m / 2) * y0 - gs->yScale * ymin;
      }
    }
  }
  if (gs->xScale == 0) gs->xScale = 1e-30;
  if (gs->yScale == 0) gs->yScale = 1e-30;
  gs->mappingValid = 1;
  if (gs->scaleFlags & kScaleEqual) equalizeScales(gs);
}

void equalizeScales(GraphicsState* gs) {
  if (gs->limitMode[0] == kLimitLocked || gs->limitMode[1] == kLimitLocked) return;
  const double ax = std::fabs(gs->xScale), ay = std::fabs(gs->yScale);
  if (ax > ay) {
    const double old = gs->xScale;
    const double now = old > 0 ? ay : -ay;
    const double cx = (gs->plotArea[0] + gs->plotArea[1]) / 2;
    gs->xOffset = cx - ((cx - gs->xOffset) / old) * now;
    gs->xScale = now;
  } else {
    const double old = gs->yScale;
    const double now = old > 0 ? ax : -ax;
    const double cy = (gs->plotArea[2] + gs->plotArea[3]) / 2;
    gs->yOffset = cy - ((cy - gs->yOffset) / old) * now;
    gs->yScale = now;
  }
}

void mapPoints(const GraphicsState* gs, const double* x, const double* y, const double* z, int32_t n,
               double* outX, double* outY) {
  if (n <= 0) return;
  if (!gs->threeD) {
    if (x && outX) {
      if (gs->scaleFlags & kScaleMappedLogX) {
        for (int32_t i = 0; i < n; ++i) {
          const double v = x[i];
          outX[i] = (i > 0 && v <= 0) ? outX[i - 1] : gs->xOffset + gs->xScale * std::log(v);
        }
      } else {
        for (int32_t i = 0; i < n; ++i) outX[i] = gs->xOffset + gs->xScale * x[i];
      }
    }
    if (y && outY) {
      if (gs->scaleFlags & kScaleMappedLogY) {
        for (int32_t i = 0; i < n; ++i) {
          const double v = y[i];
          outY[i] = (i > 0 && v <= 0) ? outY[i - 1] : gs->yOffset + gs->yScale * std::log(v);
        }
      } else {
        for (int32_t i = 0; i < n; ++i) outY[i] = gs->yOffset + gs->yScale * y[i];
      }
    }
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
    if (dx && outX) {
      const bool lg = (gs->scaleFlags & kScaleMappedLogX) != 0;
      for (int32_t i = 0; i < n; ++i) outX[i] = lg ? gs->xScale * std::log(dx[i]) : gs->xScale * dx[i];
    }
    if (dy && outY) {
      const bool lg = (gs->scaleFlags & kScaleMappedLogY) != 0;
      for (int32_t i = 0; i < n; ++i) outY[i] = lg ? gs->yScale * std::log(dy[i]) : gs->yScale * dy[i];
    }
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
  if (x) {
    const double v = (px - gs->xOffset) / gs->xScale;
    *x = (gs->scaleFlags & kScaleMappedLogX) ? std::exp(v) : v;
  }
  if (y) {
    const double v = (py - gs->yOffset) / gs->yScale;
    *y = (gs->scaleFlags & kScaleMappedLogY) ? std::exp(v) : v;
  }
}

void unmapLengths(const GraphicsState* gs, double dpx, double dpy, double* dx, double* dy) {
  if (dx) {
    const double v = dpx / gs->xScale;
    *dx = (gs->scaleFlags & kScaleMappedLogX) ? std::exp(v) : v;
  }
  if (dy) {
    const double v = dpy / gs->yScale;
    *dy = (gs->scaleFlags & kScaleMappedLogY) ? std::exp(v) : v;
  }
}

void visibleRangeX(const GraphicsState* gs, double* lo, double* hi) {
  double a, b;
  if (std::fabs(gs->xScale) > 1e9) {
    a = gs->limits[0], b = gs->limits[1];
  } else {
    a = (gs->plotArea[0] - gs->xOffset) / gs->xScale;
    b = (gs->plotArea[1] - gs->xOffset) / gs->xScale;
    if (gs->scaleFlags & kScaleMappedLogX) a = std::exp(a), b = std::exp(b);
    if (std::isnan(a)) a = gs->limits[0];
    if (std::isnan(b)) b = gs->limits[1];
  }
  if (lo) *lo = a;
  if (hi) *hi = b;
}

void visibleRangeY(const GraphicsState* gs, double* lo, double* hi) {
  double a, b;
  if (std::fabs(gs->yScale) > 1e9) {
    a = gs->limits[2], b = gs->limits[3];
  } else {
    a = (gs->plotArea[3] - gs->yOffset) / gs->yScale;
    b = (gs->plotArea[2] - gs->yOffset) / gs->yScale;
    if (gs->scaleFlags & kScaleMappedLogY) a = std::exp(a), b = std::exp(b);
    if (std::isnan(a)) a = gs->limits[2];
    if (std::isnan(b)) b = gs->limits[3];
  }
  if (lo) *lo = a;
  if (hi) *hi = b;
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
