// Limits and auto-scaling: widening by data, the filter on given limits of
// the other axis, scale flags, given and locked limits, zoom and pan.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "tests/graphics/model_fixture.h"

namespace {
GraphicsState started() {
  GraphicsState gs = renderedState();
  resetLimits(&gs);
  return gs;
}
}  // namespace

TEST(ModelLimits, WidenByTheData) {
  GraphicsState gs = renderedState();
  EXPECT_EQ(gs.limitMode[0], kLimitNone);
  resetLimits(&gs);
  for (int32_t m : gs.limitMode) EXPECT_EQ(m, kLimitAuto);
  const double x[] = {1, 3}, y[] = {5, -2};
  widenAutoScale(&gs, x, y, nullptr, 2);
  double l[6];
  getLimits(&gs, l, l + 1, l + 2, l + 3, l + 4, l + 5);
  EXPECT_EQ(l[0], 1);
  EXPECT_EQ(l[1], 3);
  EXPECT_EQ(l[2], -2);
  EXPECT_EQ(l[3], 5);
  EXPECT_EQ(l[4], 0);  // no z: the z range includes 0
  EXPECT_EQ(l[5], 0);
  for (int32_t m : gs.limitMode) EXPECT_EQ(m, kLimitAuto);
  // A second curve widens; NaN never counts; +Inf does.
  const double x2[] = {0, NAN, 10}, y2[] = {NAN, 1, INFINITY};
  widenAutoScale(&gs, x2, y2, nullptr, 3);
  EXPECT_EQ(gs.limits[0], 0);
  EXPECT_EQ(gs.limits[1], 10);
  EXPECT_EQ(gs.limits[2], -2);
  EXPECT_EQ(gs.limits[3], INFINITY);
  // z data widen z without a filter.
  const double z[] = {-4, 2, NAN};
  widenAutoScale(&gs, nullptr, nullptr, z, 3);
  EXPECT_EQ(gs.limits[4], -4);
  EXPECT_EQ(gs.limits[5], 2);
}

TEST(ModelLimits, GivenLimitsFilterTheOtherAxis) {
  GraphicsState gs = started();
  setLimits(&gs, 0, 1, 1, 0);  // x given, y range reversed: not taken
  EXPECT_EQ(gs.limitMode[0], kLimitGiven);
  EXPECT_EQ(gs.limitMode[1], kLimitAuto);
  const double x[] = {0.5, 2}, y[] = {7, 100};
  widenAutoScale(&gs, x, y, nullptr, 2);
  EXPECT_EQ(gs.limits[0], 0);  // x is given: not widened
  EXPECT_EQ(gs.limits[1], 1);
  EXPECT_EQ(gs.limits[2], 7);  // 100 lies at x = 2, outside [0, 1]
  EXPECT_EQ(gs.limits[3], 7);
  EXPECT_EQ(gs.limitMode[0], kLimitGiven);
  // resetLimits restarts given axes from the (empty) initial limits.
  resetLimits(&gs);
  EXPECT_EQ(gs.limitMode[0], kLimitAuto);
  EXPECT_EQ(gs.limits[0], 1e30);
}

TEST(ModelLimits, ScaleFlagsAreStickyAfterTheFirstCall) {
  GraphicsState gs = started();
  setScaleFlags(&gs, 5, kScaleLogX | kScaleLogY);
  EXPECT_EQ(gs.scaleFlags, 3);
  EXPECT_EQ(gs.mappingFlags, 5);
  EXPECT_EQ(gs.scaleFlagsSet, 1);
  setScaleFlags(&gs, 0, 0);  // linlin: the log bits stay
  EXPECT_EQ(gs.scaleFlags, 3);
  setScaleFlags(&gs, 0, kScaleNoMargin);
  EXPECT_EQ(gs.scaleFlags, 3 | 0x80);
  setScaleFlags(&gs, 0, kScaleEqual | kScaleDbX | kScaleDbY);  // dB y is sticky, dB x is not
  EXPECT_EQ(gs.scaleFlags, 3 | 0x40 | 0x8);
  // The later calls do not recompute the mapping.
  const double x[] = {1, 10}, y[] = {1, 10};
  widenAutoScale(&gs, x, y, nullptr, 2);
  const double sx = gs.xScale;
  setScaleFlags(&gs, 0, 0);
  EXPECT_EQ(gs.xScale, sx);
  // Until the next reset.
  resetGraphics(&gs, true);
  setScaleFlags(&gs, 0, 0);
  EXPECT_EQ(gs.scaleFlags, 0);
}

TEST(ModelLimits, SetLimitsWithAnEmptyRangeKeepsThatMapping) {
  GraphicsState gs = started();
  const double x[] = {0, 10}, y[] = {0, 10};
  widenAutoScale(&gs, x, y, nullptr, 2);
  const double ox = gs.xOffset, sx = gs.xScale, sy = gs.yScale;
  setLimits(&gs, 3, 3, 0, 20);
  EXPECT_EQ(gs.limits[0], 0);
  EXPECT_EQ(gs.limits[1], 10);
  EXPECT_EQ(gs.limitMode[0], kLimitAuto);  // restored after the update
  EXPECT_EQ(gs.xOffset, ox);
  EXPECT_EQ(gs.xScale, sx);
  EXPECT_EQ(gs.limitMode[1], kLimitGiven);
  EXPECT_DOUBLE_EQ(gs.yScale, sy / 2);
  // NaN ranges are not taken either and keep their mapping.
  setLimits(&gs, NAN, 5, 0, 20);
  EXPECT_EQ(gs.xScale, sx);
  // A locked axis ignores given limits.
  lockLimits(&gs, 0, 4, 0, 0);
  setLimits(&gs, 1, 2, 0, 20);
  EXPECT_EQ(gs.limits[1], 4);
  EXPECT_EQ(gs.limitMode[0], kLimitLocked);
}

TEST(ModelLimits, LockAndUnlock) {
  GraphicsState gs = renderedState();
  // Without a mapping lockAllLimits changes nothing.
  lockAllLimits(&gs);
  EXPECT_EQ(gs.limitMode[0], kLimitNone);
  EXPECT_FALSE(isXLocked(&gs));
  lockLimits(&gs, 0, 10, 5, 5);  // y range empty: y untouched
  EXPECT_EQ(gs.limitMode[0], kLimitLocked);
  EXPECT_EQ(gs.limitMode[1], kLimitNone);
  EXPECT_TRUE(isXLocked(&gs));
  EXPECT_FALSE(areXYLocked(&gs));
  EXPECT_DOUBLE_EQ(gs.xScale, 20.7);  // no margin
  EXPECT_DOUBLE_EQ(gs.xOffset, 30);
  // Data do not widen a locked axis, and its mapping stays.
  const double x[] = {-50, 50}, y[] = {1, 2};
  widenAutoScale(&gs, x, y, nullptr, 2);
  EXPECT_EQ(gs.limits[1], 10);
  EXPECT_DOUBLE_EQ(gs.xScale, 20.7);
  lockAllLimits(&gs);
  EXPECT_TRUE(areXYLocked(&gs));
  EXPECT_EQ(gs.limitMode[2], kLimitLocked);
  unlockLimits(&gs);
  for (int32_t m : gs.limitMode) EXPECT_EQ(m, kLimitGiven);
  lockLimits3(&gs, 0, 1, 0, 1, -1, 1);
  for (int32_t m : gs.limitMode) EXPECT_EQ(m, kLimitLocked);
  EXPECT_EQ(gs.limits[4], -1);
  double x0, x1, y0, y1;
  getLockedRanges(&gs, &x0, &x1, &y0, &y1);
  EXPECT_NEAR(x0, 0, 1e-12);
  EXPECT_NEAR(x1, 1, 1e-12);
  EXPECT_NEAR(y0, 0, 1e-12);
  EXPECT_NEAR(y1, 1, 1e-12);
  unlockLimits(&gs);
  getLockedRanges(&gs, &x0, &x1, nullptr, nullptr);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 0);
}

TEST(ModelLimits, InitialLimitsAndWidening) {
  GraphicsState gs = renderedState();
  setInitialLimits(&gs, 0, 10, -1, 1);
  EXPECT_DOUBLE_EQ(gs.zoomMinRange[0], 0.5);
  EXPECT_DOUBLE_EQ(gs.zoomMaxRange[1], 40);
  resetLimits(&gs);
  EXPECT_EQ(gs.limits[1], 10);
  widenXLimits(&gs, -3, 5);
  widenYLimits(&gs, 0, 4);
  EXPECT_EQ(gs.limits[0], -3);
  EXPECT_EQ(gs.limits[1], 10);
  EXPECT_EQ(gs.limits[2], -1);
  EXPECT_EQ(gs.limits[3], 4);
}

TEST(ModelLimits, ZoomAndPan) {
  GraphicsState none = renderedState();
  EXPECT_FALSE(canZoomView(&none, true));
  EXPECT_EQ(zoomViewIn(&none, 0, 100, 0, 100), 0);
  EXPECT_EQ(panView(&none, 1, 1), 0);

  GraphicsState gs = started();
  const double x[] = {0, 10}, y[] = {0, 10};
  widenAutoScale(&gs, x, y, nullptr, 2);
  EXPECT_TRUE(canZoomView(&gs, true));
  EXPECT_EQ(gs.zoomBoundsSet[0], 1);
  EXPECT_DOUBLE_EQ(gs.zoomMaxRange[0], 200);
  EXPECT_DOUBLE_EQ(gs.zoomMinRange[1], 0.5);
  // A large rectangle becomes the new limits, locked, without margin.
  double px[2], py[2];
  const double cx[] = {2, 6}, cy[] = {8, 3};
  mapPoints(&gs, cx, cy, nullptr, 2, px, py);
  EXPECT_EQ(zoomViewIn(&gs, px[0], px[1], py[0], py[1]), 1);
  EXPECT_NEAR(gs.limits[0], 2, 1e-12);
  EXPECT_NEAR(gs.limits[1], 6, 1e-12);
  EXPECT_NEAR(gs.limits[2], 3, 1e-12);
  EXPECT_NEAR(gs.limits[3], 8, 1e-12);
  EXPECT_TRUE(areXYLocked(&gs));
  EXPECT_DOUBLE_EQ(gs.xScale, 207.0 / (gs.limits[1] - gs.limits[0]));
  // A tiny rectangle moves each limit halfway to its centre.
  mapPoints(&gs, cx, cy, nullptr, 1, px, py);
  double c;
  unmapPoint(&gs, px[0] + 0.5, 0, &c, nullptr);
  EXPECT_EQ(zoomViewIn(&gs, px[0], px[0] + 1, py[0], py[0] + 1), 1);
  EXPECT_NEAR(c, 2 + 0.5 * 4 / 207.0, 1e-12);
  EXPECT_NEAR(gs.limits[0], (2 + c) / 2, 1e-12);
  EXPECT_NEAR(gs.limits[1], (6 + c) / 2, 1e-12);
  // Zooming out about a point doubles the visible range.
  double lo, hi;
  visibleRangeX(&gs, &lo, &hi);
  const double mid = (gs.plotArea[0] + gs.plotArea[1]) / 2;
  EXPECT_EQ(zoomViewOutX(&gs, mid), 1);
  EXPECT_NEAR(gs.limits[1] - gs.limits[0], 2 * (hi - lo), 1e-9);
  // Zooming in stops at the recorded bound.
  for (int i = 0; i < 20; ++i) zoomViewInX(&gs, 100, 101);
  EXPECT_FALSE(canZoomViewX(&gs, true));
  EXPECT_GT(gs.limits[1] - gs.limits[0], 0.5 * 0.99 * 0.4);
  // Pan moves the offsets and the limits together and locks.
  GraphicsState p = started();
  widenAutoScale(&p, x, y, nullptr, 2);
  const double ox = p.xOffset;
  EXPECT_EQ(panView(&p, 19.872, 0), 3);
  EXPECT_DOUBLE_EQ(p.xOffset, ox + 19.872);
  EXPECT_DOUBLE_EQ(p.limits[0], -1);
  EXPECT_DOUBLE_EQ(p.limits[1], 9);
  EXPECT_TRUE(areXYLocked(&p));
}

TEST(ModelLimits, LogarithmicZoom) {
  GraphicsState gs = renderedState();
  setScaleFlags(&gs, 0, kScaleLogX);
  resetLimits(&gs);
  const double x[] = {1, 10000}, y[] = {0, 1};
  widenAutoScale(&gs, x, y, nullptr, 2);
  lockLimits(&gs, 1, 10000, 0, 1);
  const double c[] = {100};
  double px;
  mapPoints(&gs, c, nullptr, nullptr, 1, &px, nullptr);
  EXPECT_EQ(zoomViewInX(&gs, px - 0.5, px + 0.5), 1);
  EXPECT_NEAR(gs.limits[0], 10, 1e-9);  // sqrt(1 * 100)
  EXPECT_NEAR(gs.limits[1], 1000, 1e-6);
  EXPECT_EQ(zoomViewOutX(&gs, px), 1);
  EXPECT_NEAR(gs.limits[0], 1, 1e-9);  // 10^2 / 100
  EXPECT_NEAR(gs.limits[1], 10000, 1e-5);
  const double f = std::exp(-10 / gs.xScale);
  const double l0 = gs.limits[0];
  EXPECT_EQ(panViewX(&gs, 10), 3);
  EXPECT_DOUBLE_EQ(gs.limits[0], l0 * f);
}
