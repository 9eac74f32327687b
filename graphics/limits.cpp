// Limits and auto-scaling: automatic limits from the data, given and locked
// limits, and zoom and pan in figure pixels.
#include "graphics/limits.h"

#include <cmath>

#include "graphics/mapping.h"
#include "graphics/state.h"

// Keeps the data range of the three axes in limits and, in limitMode, who may change it; the modes
// are ordered none, automatic, given, locked. Data widen an axis only up to automatic, setLimits
// replaces any range that is not locked, and resetLimits returns those to their initial values.
// Changing a range does not move the picture until updateMapping runs, so most setters end with
// it, with a margin for automatic scaling and none for locking. Zooming reads data positions
// through the old mapping, changes the limits, then remaps and locks; panning shifts mapping and
// limits together.
void resetLimits(GraphicsState* gs) {
  for (int32_t a = 0; a < 3; ++a) {
    if (gs->limitMode[a] >= kLimitLocked) continue;
    gs->limits[2 * a] = gs->initialLimits[2 * a];
    gs->limits[2 * a + 1] = gs->initialLimits[2 * a + 1];
    gs->limitMode[a] = kLimitAuto;
  }
}

namespace {

// Extends axis a by the values v, counting v[i] only when the other axis's
// value o[i] lies in its limits (when o is given and that axis is given or
// locked).
void widenAxis(GraphicsState* gs, int32_t a, const double* v, const double* o, int32_t n) {
  // The other axis of the pair, so this works for x and y only.
  const int32_t b = 1 - a;
  const bool filter = o && gs->limitMode[b] >= kLimitGiven;
  const double omin = gs->limits[2 * b], omax = gs->limits[2 * b + 1];
  double lo = gs->limits[2 * a], hi = gs->limits[2 * a + 1];
  for (int32_t i = 0; i < n; ++i) {
    // With x given as 0 to 10, a point at x = 12 and y = 500 does not stretch y. The negated test
    // also leaves out a NaN in o.
    if (filter && !(omin <= o[i] && o[i] <= omax)) continue;
    const double x = v[i];
    // Comparisons with NaN are false, so gaps in the data leave the range alone.
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  gs->limits[2 * a] = lo;
  gs->limits[2 * a + 1] = hi;
  gs->limitMode[a] = kLimitAuto;
}

}  // namespace

void widenAutoScale(GraphicsState* gs, const double* x, const double* y, const double* z, int32_t n) {
  if (x && gs->limitMode[0] <= kLimitAuto) widenAxis(gs, 0, x, y, n);
  if (y && gs->limitMode[1] <= kLimitAuto) widenAxis(gs, 1, y, x, n);
  // z is handled apart because it has no partner axis to filter by. Data without z count as lying
  // at 0, so the range is stretched to include it: 2..5 becomes 0..5.
  if (gs->limitMode[2] <= kLimitAuto) {
    double lo = gs->limits[4], hi = gs->limits[5];
    if (z) {
      for (int32_t i = 0; i < n; ++i) {
        if (z[i] < lo) lo = z[i];
        if (z[i] > hi) hi = z[i];
      }
    } else {
      if (lo > 0) lo = 0.0;
      if (hi < 0) hi = 0.0;
    }
    gs->limits[4] = lo;
    gs->limits[5] = hi;
    gs->limitMode[2] = kLimitAuto;
  }
  // Runs even when no axis was widened.
  updateMapping(gs, true, kAutoMappingMargin);
}

void setScaleFlags(GraphicsState* gs, int32_t mappingFlags, int32_t flags) {
  gs->mappingFlags = mappingFlags;
  if (!gs->scaleFlagsSet) {
    gs->scaleFlags = flags;
    updateMapping(gs, true, kAutoMappingMargin);
    gs->scaleFlagsSet = 1;
  } else {
    // The logarithmic x and y and the dB y bits stay as the first call set them.
    gs->scaleFlags = (gs->scaleFlags & 0x13) | (flags & ~0x13);
  }
}

void setLimits(GraphicsState* gs, double x0, double x1, double y0, double y1) {
  const double lo[2] = {x0, y0}, hi[2] = {x1, y1};
  int32_t saved[2];
  for (int32_t a = 0; a < 2; ++a) {
    // An empty, reversed or NaN range fails the comparison and leaves the axis as it is.
    if (gs->limitMode[a] < kLimitLocked && lo[a] < hi[a]) {
      gs->limits[2 * a] = lo[a];
      gs->limits[2 * a + 1] = hi[a];
      gs->limitMode[a] = kLimitGiven;
      // The zoom bounds belong to the old range; clearing the mark makes canZoomAxis derive them
      // anew.
      gs->zoomBoundsSet[a] = 0;
    }
  }
  // An axis whose range was not taken keeps its mapping for the moment.
  for (int32_t a = 0; a < 2; ++a) {
    // Saved after the first loop, so an axis just set comes back as given. The lock lasts only for
    // the updateMapping call.
    saved[a] = gs->limitMode[a];
    if (!(lo[a] < hi[a])) gs->limitMode[a] = kLimitLocked;
  }
  updateMapping(gs, true, kAutoMappingMargin);
  gs->limitMode[0] = saved[0];
  gs->limitMode[1] = saved[1];
}

namespace {
void lockAxes(GraphicsState* gs, const double* lo, const double* hi, int32_t axes) {
  for (int32_t a = 0; a < axes; ++a) {
    // An axis without a proper range keeps its limits and mode.
    if (lo[a] < hi[a]) {
      gs->limits[2 * a] = lo[a];
      gs->limits[2 * a + 1] = hi[a];
      gs->limitMode[a] = kLimitGiven;
    }
  }
  // The axes must still be given here, because a locked axis keeps its old mapping; they are
  // locked only afterwards.
  updateMapping(gs, false, 0.0);
  for (int32_t a = 0; a < axes; ++a)
    if (lo[a] < hi[a]) gs->limitMode[a] = kLimitLocked;
}
}  // namespace

void lockLimits(GraphicsState* gs, double x0, double x1, double y0, double y1) {
  const double lo[2] = {x0, y0}, hi[2] = {x1, y1};
  lockAxes(gs, lo, hi, 2);
}

void lockLimits3(GraphicsState* gs, double x0, double x1, double y0, double y1, double z0, double z1) {
  const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  lockAxes(gs, lo, hi, 3);
}

void lockAllLimits(GraphicsState* gs) {
  // Locking before a mapping exists would freeze axes that have never been scaled.
  if (!gs->mappingValid) return;
  for (int32_t& m : gs->limitMode) m = kLimitLocked;
}

// Unlocked axes become given, not automatic, so their ranges stay and new data do not widen them.
void unlockLimits(GraphicsState* gs) {
  for (int32_t& m : gs->limitMode)
    if (m == kLimitLocked) m = kLimitGiven;
}

bool areXYLocked(const GraphicsState* gs) {
  return gs->limitMode[0] == kLimitLocked && gs->limitMode[1] == kLimitLocked;
}

bool isXLocked(const GraphicsState* gs) { return gs->limitMode[0] == kLimitLocked; }

// Returns the stored limits, whatever the mode; getLockedRanges asks for the visible range
// instead.
void getLimits(const GraphicsState* gs, double* xmin, double* xmax, double* ymin, double* ymax, double* zmin,
               double* zmax) {
  if (xmin) *xmin = gs->limits[0];
  if (xmax) *xmax = gs->limits[1];
  if (ymin) *ymin = gs->limits[2];
  if (ymax) *ymax = gs->limits[3];
  if (zmin) *zmin = gs->limits[4];
  if (zmax) *zmax = gs->limits[5];
}

void getLockedRanges(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1) {
  // Each pair is filled only if both pointers are present; 0, 0 reports an axis that is not
  // locked.
  if (x0 && x1) {
    if (gs->limitMode[0] == kLimitLocked) {
      visibleRangeX(gs, x0, x1);
    } else {
      *x0 = *x1 = 0.0;
    }
  }
  if (y0 && y1) {
    if (gs->limitMode[1] == kLimitLocked) {
      visibleRangeY(gs, y0, y1);
    } else {
      *y0 = *y1 = 0.0;
    }
  }
}

// Ignores the mode, so even a locked axis is widened, and leaves the mapping as it was until
// someone updates it.
void widenXLimits(GraphicsState* gs, double lo, double hi) {
  if (lo < gs->limits[0]) gs->limits[0] = lo;
  if (hi > gs->limits[1]) gs->limits[1] = hi;
}

void widenYLimits(GraphicsState* gs, double lo, double hi) {
  if (lo < gs->limits[2]) gs->limits[2] = lo;
  if (hi > gs->limits[3]) gs->limits[3] = hi;
}

void setInitialLimits(GraphicsState* gs, double x0, double x1, double y0, double y1) {
  gs->initialLimits[0] = x0, gs->initialLimits[1] = x1;
  gs->initialLimits[2] = y0, gs->initialLimits[3] = y1;
  gs->zoomMinRange[0] = 0.05 * (x1 - x0);
  gs->zoomMinRange[1] = 0.05 * (y1 - y0);
  gs->zoomMaxRange[0] = 20 * (x1 - x0);
  gs->zoomMaxRange[1] = 20 * (y1 - y0);
}

// ---------------------------------------------------------------------------
// Zoom and pan

namespace {

// Whether axis a may zoom in (or out); records its bounds the first time an
// axis with limits is seen.
bool canZoomAxis(GraphicsState* gs, int32_t a, bool in) {
  double range = gs->limits[2 * a + 1] - gs->limits[2 * a];
  // Equal limits give no range to judge by, so the visible one is used.
  if (gs->limits[2 * a + 1] == gs->limits[2 * a]) {
    double lo, hi;
    if (a == 0) {
      visibleRangeX(gs, &lo, &hi);
    } else {
      visibleRangeY(gs, &lo, &hi);
    }
    range = hi - lo;
  }
  if (!gs->zoomBoundsSet[a]) {
    if (gs->limitMode[a] <= kLimitNone) return false;
    gs->zoomMaxRange[a] = 20 * range;
    gs->zoomMinRange[a] = 0.05 * range;
    gs->zoomBoundsSet[a] = 1;
  }
  // The test looks at the range before the zoom. With bounds from a range of 10, halving is still
  // allowed at 0.625 and yields 0.3125, where it is refused. The one percent keeps rounding from
  // deciding at the bound.
  return in ? range * 0.99 > gs->zoomMinRange[a] : range * 1.01 < gs->zoomMaxRange[a];
}

// Both axes of the figure given by (axes) are locked at their new limits:
// modes 2, the explicit mapping, modes 3.
void lockZoomed(GraphicsState* gs, int32_t axes) {
  for (int32_t a = 0; a < axes; ++a) gs->limitMode[a] = kLimitGiven;
  updateMapping(gs, false, 0.0);
  for (int32_t a = 0; a < axes; ++a) gs->limitMode[a] = kLimitLocked;
}

// The geometric mean is the middle on a logarithmic axis: 1 and 100 give 10. It needs limit and
// centre of the same sign.
double halfway(double lim, double c, bool logarithmic) { return logarithmic ? std::sqrt(lim * c) : (lim + c) / 2; }

// Zooms axis a into the pixel interval p0..p1 (its centre in data c).
void zoomAxisIn(GraphicsState* gs, int32_t a, double d0, double d1, bool corners, double c) {
  const bool lg = (gs->scaleFlags & (a == 0 ? kScaleMappedLogX : kScaleMappedLogY)) != 0;
  double* L = gs->limits + 2 * a;
  // Corners become the limits in rising order, whichever way they were given. Otherwise the range
  // is halved around c: 0 to 10 with c = 4 becomes 2 to 7.
  if (corners) {
    L[0] = d0 < d1 ? d0 : d1;
    L[1] = d0 < d1 ? d1 : d0;
  } else {
    L[0] = halfway(L[0], c, lg);
    L[1] = halfway(L[1], c, lg);
  }
}

void zoomAxisOut(GraphicsState* gs, int32_t a, double edgeLo, double edgeHi, double c) {
  const bool lg = (gs->scaleFlags & (a == 0 ? kScaleMappedLogX : kScaleMappedLogY)) != 0;
  double* L = gs->limits + 2 * a;
  // Inverse of halfway: 1 to 100 around 10 becomes 0.1 to 1000. The linear case doubles the
  // visible edges: 0 to 10 around 4 becomes -4 to 16.
  if (lg) {
    L[0] = L[0] * L[0] / c;
    L[1] = L[1] * L[1] / c;
  } else {
    L[0] = 2 * edgeLo - c;
    L[1] = 2 * edgeHi - c;
  }
}

}  // namespace

bool canZoomView(GraphicsState* gs, bool in) {
  if (!gs->mappingValid) return false;
  // Both axes are asked before combining, so that y records its bounds even when x refuses.
  const bool x = canZoomAxis(gs, 0, in);
  const bool y = canZoomAxis(gs, 1, in);
  return x && y;
}

bool canZoomViewX(GraphicsState* gs, bool in) {
  if (!gs->mappingValid) return false;
  return canZoomAxis(gs, 0, in);
}

int32_t zoomViewIn(GraphicsState* gs, double px0, double px1, double py0, double py1) {
  if (!gs->mappingValid || !canZoomView(gs, true)) return 0;
  const double w = std::fabs(gs->plotArea[1] - gs->plotArea[0]);
  const double h = std::fabs(gs->plotArea[3] - gs->plotArea[2]);
  // The rectangle counts only if it covers at least a fiftieth of the plot area both ways, 10
  // pixels of 500; a smaller one acts as a click at its centre.
  const bool corners = std::fabs(px1 - px0) * 50 >= w && std::fabs(py1 - py0) * 50 >= h;
  double ax, ay, bx, by, cx, cy;
  // The pixels are converted before the limits change, as they refer to the picture now shown.
  unmapPoint(gs, px0, py0, &ax, &ay);
  unmapPoint(gs, px1, py1, &bx, &by);
  unmapPoint(gs, (px0 + px1) / 2, (py0 + py1) / 2, &cx, &cy);
  zoomAxisIn(gs, 0, ax, bx, corners, cx);
  zoomAxisIn(gs, 1, ay, by, corners, cy);
  lockZoomed(gs, 2);
  return 1;
}

int32_t zoomViewInX(GraphicsState* gs, double px0, double px1) {
  if (!gs->mappingValid || !canZoomViewX(gs, true)) return 0;
  const double w = std::fabs(gs->plotArea[1] - gs->plotArea[0]);
  const bool corners = std::fabs(px1 - px0) * 50 >= w;
  double ax, bx, cx;
  unmapPoint(gs, px0, 0, &ax, nullptr);
  unmapPoint(gs, px1, 0, &bx, nullptr);
  unmapPoint(gs, (px0 + px1) / 2, 0, &cx, nullptr);
  zoomAxisIn(gs, 0, ax, bx, corners, cx);
  // One axis: y keeps its limits and mode.
  lockZoomed(gs, 1);
  return 1;
}

int32_t zoomViewOut(GraphicsState* gs, double px, double py) {
  if (!gs->mappingValid || !canZoomView(gs, false)) return 0;
  double cx, cy, left, right, bottom, top;
  unmapPoint(gs, px, py, &cx, &cy);
  // The lower left and upper right corners of the plot area give the visible edges, which can lie
  // outside the limits when a margin was applied.
  unmapPoint(gs, gs->plotArea[0], gs->plotArea[3], &left, &bottom);
  unmapPoint(gs, gs->plotArea[1], gs->plotArea[2], &right, &top);
  zoomAxisOut(gs, 0, left, right, cx);
  zoomAxisOut(gs, 1, bottom, top, cy);
  lockZoomed(gs, 2);
  return 1;
}

int32_t zoomViewOutX(GraphicsState* gs, double px) {
  if (!gs->mappingValid || !canZoomViewX(gs, false)) return 0;
  double cx, left, right;
  unmapPoint(gs, px, 0, &cx, nullptr);
  unmapPoint(gs, gs->plotArea[0], 0, &left, nullptr);
  unmapPoint(gs, gs->plotArea[1], 0, &right, nullptr);
  zoomAxisOut(gs, 0, left, right, cx);
  lockZoomed(gs, 1);
  return 1;
}

namespace {
void panAxis(GraphicsState* gs, int32_t a, double d) {
  double& offset = a == 0 ? gs->xOffset : gs->yOffset;
  const double scale = a == 0 ? gs->xScale : gs->yScale;
  const bool lg = (gs->scaleFlags & (a == 0 ? kScaleMappedLogX : kScaleMappedLogY)) != 0;
  // Offset and limits move by the same distance, so they agree without updateMapping and the axis
  // can be locked at once. At 50 pixels a unit, d = 100 turns 0..10 into -2..8.
  offset += d;
  double* L = gs->limits + 2 * a;
  if (lg) {
    // On a logarithmic axis a shift is a factor; here scale counts pixels per unit of the natural
    // logarithm.
    const double f = std::exp(-d / scale);
    L[0] *= f;
    L[1] *= f;
  } else {
    const double s = d / scale;
    L[0] -= s;
    L[1] -= s;
  }
  gs->limitMode[a] = kLimitLocked;
}
}  // namespace

// The zoom bounds are not consulted, since on a linear axis the width of the range stays the same.
int32_t panView(GraphicsState* gs, double dx, double dy) {
  if (!gs->mappingValid) return 0;
  panAxis(gs, 0, dx);
  panAxis(gs, 1, dy);
  return 3;
}

int32_t panViewX(GraphicsState* gs, double dx) {
  if (!gs->mappingValid) return 0;
  panAxis(gs, 0, dx);
  return 3;
}
