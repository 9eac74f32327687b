// Mapping and projection: automatic and explicit mappings on linear and
// logarithmic axes, equal scales, point and length conversions, the visible
// range and the 3-D projection.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/camera.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "tests/graphics/model_fixture.h"

namespace {

// A rendered 240 x 232 state with automatic limits from the points.
GraphicsState plotted(const double* x, const double* y, int32_t n, int32_t scaleFlags = 0) {
  GraphicsState gs = renderedState();
  if (scaleFlags) setScaleFlags(&gs, 0, scaleFlags);
  resetLimits(&gs);
  widenAutoScale(&gs, x, y, nullptr, n);
  return gs;
}

}  // namespace

TEST(ModelMapping, AutomaticLinearAxis) {
  const double x[] = {0, 10}, y[] = {-1, 3};
  GraphicsState gs = plotted(x, y, 2);
  EXPECT_EQ(gs.mappingValid, 1);
  EXPECT_DOUBLE_EQ(gs.xScale, 19.872);
  EXPECT_DOUBLE_EQ(gs.xOffset, 34.14);
  double px[2];
  mapPoints(&gs, x, nullptr, nullptr, 2, px, nullptr);
  EXPECT_DOUBLE_EQ(px[0], 34.14);
  EXPECT_DOUBLE_EQ(px[1], 232.86);
  // y runs upward: the minimum 2 % above the bottom edge.
  double py[2];
  mapPoints(&gs, nullptr, y, nullptr, 2, nullptr, py);
  EXPECT_DOUBLE_EQ(gs.yScale, (16.5 - 215.5) * 0.96 / 4);
  EXPECT_NEAR(py[0], 215.5 - 0.02 * 199, 1e-12);
  EXPECT_NEAR(py[1], 16.5 + 0.02 * 199, 1e-12);
  // Back from pixels.
  double ux, uy;
  unmapPoint(&gs, px[1], py[0], &ux, &uy);
  EXPECT_NEAR(ux, 10, 1e-12);
  EXPECT_NEAR(uy, -1, 1e-12);
  double lx, ly;
  mapLengths(&gs, x + 1, y + 1, nullptr, 1, &lx, &ly);
  EXPECT_DOUBLE_EQ(lx, 198.72);
  unmapLengths(&gs, lx, ly, &ux, &uy);
  EXPECT_NEAR(ux, 10, 1e-12);
  EXPECT_NEAR(uy, 3, 1e-12);
  // The visible range includes the margins.
  double lo, hi;
  visibleRangeX(&gs, &lo, &hi);
  EXPECT_NEAR(lo, -4.14 / 19.872, 1e-12);
  EXPECT_NEAR(hi, 10 + 4.14 / 19.872, 1e-12);
  visibleRangeY(&gs, &lo, &hi);
  EXPECT_NEAR(lo, -1 - 4 * 0.02 / 0.96, 1e-12);
  EXPECT_NEAR(hi, 3 + 4 * 0.02 / 0.96, 1e-12);
}

TEST(ModelMapping, OneValueIsWidenedOnTheMaxSide) {
  const double x[] = {5}, y[] = {5};
  GraphicsState gs = plotted(x, y, 1);
  double px;
  mapPoints(&gs, x, nullptr, nullptr, 1, &px, nullptr);
  EXPECT_NEAR(px, 30 + 0.02 * 207, 1e-6);
  EXPECT_DOUBLE_EQ(gs.xScale, 207 * 0.96 / ((5 + 1e-6) - 5));
}

TEST(ModelMapping, LogarithmicAxisStartsAtMaxTimesEpsilon) {
  const double x[] = {0, 100}, y[] = {1, 2};
  GraphicsState gs = plotted(x, y, 2, kScaleLogX);
  const double ends[] = {1e-4, 100};
  double px[2];
  mapPoints(&gs, ends, nullptr, nullptr, 2, px, nullptr);
  EXPECT_NEAR(px[0], 34.14, 1e-9);
  EXPECT_NEAR(px[1], 232.86, 1e-9);
  EXPECT_DOUBLE_EQ(gs.xScale, 0.96 * 207 / std::log(100 / 1e-4));
  // A dB axis is mapped logarithmically too.
  GraphicsState db = plotted(x, y, 2, kScaleDbX);
  EXPECT_DOUBLE_EQ(db.xScale, gs.xScale);
  // Points at or below zero repeat the previous pixel; the first gives NaN.
  const double pts[] = {-1, 10, 0, 100};
  double out[4];
  mapPoints(&gs, pts, nullptr, nullptr, 4, out, nullptr);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[2], out[1]);
  EXPECT_NEAR(out[3], 232.86, 1e-9);
  const double zero[] = {0};
  mapPoints(&gs, zero, nullptr, nullptr, 1, out, nullptr);
  EXPECT_EQ(out[0], -INFINITY);  // xScale > 0 times ln 0
  // Lengths are ratios; unmapping reverses them.
  const double ratio[] = {10};
  mapLengths(&gs, ratio, nullptr, nullptr, 1, out, nullptr);
  EXPECT_DOUBLE_EQ(out[0], gs.xScale * std::log(10.0));
  double back;
  unmapLengths(&gs, out[0], 0, &back, nullptr);
  EXPECT_NEAR(back, 10, 1e-12);
  double v;
  unmapPoint(&gs, 232.86, 0, &v, nullptr);
  EXPECT_NEAR(v, 100, 1e-9);
  double lo, hi;
  visibleRangeX(&gs, &lo, &hi);
  EXPECT_NEAR(lo, 1e-4 * std::pow(1e6, -0.02 / 0.96), 1e-12);
}

TEST(ModelMapping, OutputsMayAliasInputs) {
  const double x[] = {0, 10}, y[] = {0, 1};
  GraphicsState gs = plotted(x, y, 2, kScaleLogY);
  double a[] = {0, 5, 10};
  double b[] = {1, -3, 10};
  mapPoints(&gs, a, b, nullptr, 3, a, b);
  EXPECT_DOUBLE_EQ(a[1], 34.14 + 19.872 * 5);
  EXPECT_EQ(b[1], b[0]);  // the log y point -3 stays at the previous pixel
}

TEST(ModelMapping, EmptyLimitsGiveTheFallbackMapping) {
  GraphicsState gs = renderedState();
  updateMapping(&gs, true, 0.04);
  EXPECT_EQ(gs.xOffset, 0.0);
  EXPECT_EQ(gs.yOffset, 0.0);
  EXPECT_EQ(gs.xScale, 1e-9);
  EXPECT_EQ(gs.yScale, 1e-9);
  EXPECT_EQ(gs.mappingValid, 0);
  // All-NaN x data leave the limits empty: the same fallback.
  const double x[] = {NAN, NAN}, y[] = {1, 2};
  resetLimits(&gs);
  widenAutoScale(&gs, x, y, nullptr, 2);
  EXPECT_EQ(gs.limitMode[0], kLimitAuto);
  EXPECT_EQ(gs.limits[0], 1e30);
  EXPECT_EQ(gs.xScale, 1e-9);
  EXPECT_EQ(gs.mappingValid, 0);
}

TEST(ModelMapping, ExplicitMappingHasNoMargin) {
  GraphicsState gs = renderedState();
  lockLimits(&gs, 0, 10, -1, 1);
  double px[2];
  const double x[] = {0, 10};
  mapPoints(&gs, x, nullptr, nullptr, 2, px, nullptr);
  EXPECT_DOUBLE_EQ(px[0], 30);
  EXPECT_DOUBLE_EQ(px[1], 237);
  const double y[] = {-1, 1};
  double py[2];
  mapPoints(&gs, nullptr, y, nullptr, 2, nullptr, py);
  EXPECT_DOUBLE_EQ(py[0], 215.5);
  EXPECT_DOUBLE_EQ(py[1], 16.5);
}

TEST(ModelMapping, HugeScaleFallsBackAndZeroScaleIsAvoided) {
  GraphicsState gs = renderedState();
  // A range far below the smallest range of an explicit mapping.
  gs.limits[0] = 0, gs.limits[1] = 1e-300;
  gs.limits[2] = 0, gs.limits[3] = 1;
  updateMapping(&gs, false, 0);
  EXPECT_EQ(gs.xOffset, 0.0);
  EXPECT_EQ(gs.xScale, 1e6);
  // A zero-width plot area would give a zero scale.
  gs.plotArea[1] = gs.plotArea[0];
  gs.limits[1] = 10;
  updateMapping(&gs, true, 0.04);
  EXPECT_EQ(gs.xScale, 1e-30);
}

TEST(ModelMapping, EqualScalesShrinkTheDenserAxis) {
  GraphicsState gs = bareState(400, 100);
  setScaleFlags(&gs, 0, kScaleEqual);
  resetLimits(&gs);
  const double x[] = {0, 10}, y[] = {0, 10};
  widenAutoScale(&gs, x, y, nullptr, 2);
  EXPECT_DOUBLE_EQ(gs.yScale, -9.6);
  EXPECT_DOUBLE_EQ(gs.xScale, 9.6);
  EXPECT_DOUBLE_EQ(gs.xOffset, 200 - 5 * 9.6);  // the data centre stays at the pixel centre
  // A tall area shrinks y instead, keeping its sign.
  GraphicsState tall = bareState(100, 400);
  setScaleFlags(&tall, 0, kScaleEqual);
  resetLimits(&tall);
  widenAutoScale(&tall, x, y, nullptr, 2);
  EXPECT_DOUBLE_EQ(tall.xScale, 9.6);
  EXPECT_DOUBLE_EQ(tall.yScale, -9.6);
  EXPECT_DOUBLE_EQ(tall.yOffset, 200 + 5 * 9.6);
  // Nothing changes when an axis is locked.
  GraphicsState locked = bareState(400, 100);
  lockLimits(&locked, 0, 10, 0, 10);
  const double sx = locked.xScale;
  locked.scaleFlags = kScaleEqual;
  equalizeScales(&locked);
  EXPECT_EQ(locked.xScale, sx);
}

TEST(ModelMapping, VisibleRangeOfAHugeScaleIsTheLimits) {
  GraphicsState gs = renderedState();
  lockLimits(&gs, 2, 3, 4, 5);
  gs.xScale = 2e9;
  gs.yScale = -2e9;
  double lo, hi;
  visibleRangeX(&gs, &lo, &hi);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 3);
  visibleRangeY(&gs, &lo, nullptr);
  EXPECT_EQ(lo, 4);
  // NaN ends are replaced by the limits.
  gs.xScale = NAN;
  visibleRangeX(&gs, &lo, &hi);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 3);
}

TEST(ModelMapping, ThreeDProjection) {
  GraphicsState gs = boxFigure();
  EXPECT_EQ(gs.mappingValid, 1);
  // The target (the centre of the box) maps to the centre of the plot area.
  const double tx[] = {0.5}, ty[] = {1}, tz[] = {2};
  double px, py;
  mapPoints(&gs, tx, ty, tz, 1, &px, &py);
  EXPECT_NEAR(px, 100, 1e-12);
  EXPECT_NEAR(py, 75, 1e-12);
  // Up is up on the screen: a point above the target has a smaller row.
  const double uz[] = {3};
  mapPoints(&gs, tx, ty, uz, 1, &px, &py);
  EXPECT_NEAR(px, 100, 1e-12);
  EXPECT_LT(py, 75);
  // Without z the z terms are dropped (z = 0).
  double qx, qy, rx, ry;
  const double zero[] = {0};
  mapPoints(&gs, tx, ty, nullptr, 1, &qx, &qy);
  mapPoints(&gs, tx, ty, zero, 1, &rx, &ry);
  EXPECT_EQ(qx, rx);
  EXPECT_EQ(qy, ry);
  // Only x and y together are mapped.
  double keep = 42;
  mapPoints(&gs, tx, nullptr, tz, 1, &keep, &keep);
  EXPECT_EQ(keep, 42);
  // In perspective a point behind the camera maps to NaN.
  switchProjection(&gs, false);
  const double bx[] = {300}, by[] = {200}, bz[] = {100};
  mapPoints(&gs, bx, by, bz, 1, &px, &py);
  EXPECT_TRUE(std::isnan(px));
  EXPECT_TRUE(std::isnan(py));
  mapPoints(&gs, tx, ty, tz, 1, &px, &py);
  EXPECT_NEAR(px, 100, 1e-9);
  EXPECT_NEAR(py, 75, 1e-9);
}

TEST(ModelMapping, LockedZSendsTheUpdateDownTheTwoDSteps) {
  GraphicsState gs = boxFigure();
  lockAllLimits(&gs);
  const double ox = gs.xOffset, sx = gs.xScale;
  const double more[] = {10};
  widenAutoScale(&gs, more, more, more, 1);  // locked: nothing widens, nothing moves
  EXPECT_EQ(gs.xOffset, ox);
  EXPECT_EQ(gs.xScale, sx);
  EXPECT_EQ(gs.limits[1], 1);
}

TEST(ModelMapping, LinesAndComparisons) {
  const double x[] = {0, 10}, y[] = {0, 10};
  GraphicsState gs = plotted(x, y, 2);
  double A, B, C;
  // y = 5 is a horizontal pixel line at the row of 5.
  mapLine(&gs, 0, 2, 10, &A, &B, &C);
  double py;
  const double five[] = {5};
  mapPoints(&gs, nullptr, five, nullptr, 1, nullptr, &py);
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 1);
  EXPECT_DOUBLE_EQ(C, py);
  mapLine(&gs, 4, 0, 8, &A, &B, &C);
  EXPECT_EQ(A, 1);
  EXPECT_DOUBLE_EQ(C, 34.14 + 19.872 * 2);
  // x + y = 10 through two mapped points.
  mapLine(&gs, 1, 1, 10, &A, &B, &C);
  double p[2], q[2];
  const double xs[] = {2, 7}, ys[] = {8, 3};
  mapPoints(&gs, xs, ys, nullptr, 2, p, q);
  EXPECT_NEAR(A * p[0] + B * q[0], C, 1e-9);
  EXPECT_NEAR(A * p[1] + B * q[1], C, 1e-9);

  GraphicsState other = gs;
  EXPECT_TRUE(mappingsMatch(&gs, &other, false));
  other.yScale *= 1.01;
  EXPECT_TRUE(mappingsMatch(&gs, &other, true));
  EXPECT_FALSE(mappingsMatch(&gs, &other, false));
  other = gs;
  other.scaleFlags |= kScaleLogX;
  EXPECT_FALSE(mappingsMatch(&gs, &other, true));
  other = gs;
  other.plotArea[0] += 5;
  other.plotArea[2] += 3;
  EXPECT_FALSE(mappingsMatch(&gs, &other, true));
  double dx = 1, dy = 1;
  addOriginShift(&gs, &other, &dx, &dy);
  EXPECT_EQ(dx, 6);
  EXPECT_EQ(dy, 4);
}
