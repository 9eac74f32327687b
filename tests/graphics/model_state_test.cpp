// The graphics state: reset defaults, the plot area from the figure
// rectangle and the margins, locked axes on resize, title and labels, and the
// option accessors.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "tests/graphics/model_fixture.h"

TEST(ModelState, ResetGivesTheDefaults) {
  GraphicsState gs = renderedState();
  // Spoil everything the reset restores.
  gs.mappingValid = 1;
  gs.scaleFlagsSet = 1;
  for (int32_t& m : gs.limitMode) m = kLimitLocked;
  for (double& v : gs.limits) v = 3;
  gs.scaleFlags = 0xFF;
  gs.threeD = 1;
  gs.cameraAuto = 0;
  gs.orthographicView = 0;
  gs.viewScale = 5;
  gs.xScaleFactor = 2;
  gs.tickSpacing = 3;
  gs.axisParts[2] = 0;
  gs.frameEdges[1] = 0;
  gs.majorTickLength = 9;
  gs.options = 0;
  gs.impliedOptions = 0x2000;
  gs.gridLevelFixed = 1;
  storeTitle(&gs, "title", -1);
  storeAxisLabels(&gs, "x", 1, "y", 1, "z", 1);
  gs.zoomBoundsSet[0] = 1;
  gs.mappingFlags = 4;

  resetGraphics(&gs, true);
  EXPECT_EQ(gs.mappingValid, 0);
  EXPECT_EQ(gs.scaleFlagsSet, 0);
  for (int32_t a = 0; a < 3; ++a) {
    EXPECT_EQ(gs.limitMode[a], kLimitNone);
    EXPECT_EQ(gs.limits[2 * a], 1e30);
    EXPECT_EQ(gs.limits[2 * a + 1], -1e30);
    EXPECT_EQ(gs.initialLimits[2 * a], 1e30);
    EXPECT_EQ(gs.initialLimits[2 * a + 1], -1e30);
  }
  EXPECT_EQ(gs.scaleFlags, 0);
  EXPECT_EQ(gs.threeD, 0);
  EXPECT_EQ(gs.mappingFlags, 0);
  EXPECT_EQ(gs.cameraAuto, 7);
  EXPECT_EQ(gs.orthographicView, 1);
  EXPECT_EQ(gs.viewScale, 1.0);
  EXPECT_EQ(gs.cameraPosition[0], 3.0);
  EXPECT_EQ(gs.cameraUp[2], 1.0);
  EXPECT_EQ(gs.xScaleFactor, 1.0);
  EXPECT_EQ(gs.yScaleFactor, 1.0);
  EXPECT_EQ(gs.tickSpacing, 10.0);
  for (uint8_t p : gs.axisParts) EXPECT_EQ(p, 1);
  EXPECT_EQ(gs.frameEdges[0], 1);
  EXPECT_EQ(gs.frameEdges[1], 1);
  EXPECT_EQ(gs.majorTickLength, 4.0);
  EXPECT_EQ(gs.minorTickLength, 2.0);
  EXPECT_EQ(gs.options, 0x38BBB);
  EXPECT_EQ(gs.impliedOptions, 0);
  EXPECT_EQ(gs.gridLevelFixed, 0);
  EXPECT_EQ(gs.zoomBoundsSet[0], 0);
  EXPECT_EQ(gs.titleText[0], 0);
  EXPECT_EQ(gs.xLabelText[0], 0);
  EXPECT_EQ(gs.yLabelText[0], 0);
  EXPECT_STREQ(gs.zLabelText, "z");  // the z label is kept
  // The rectangles and the character size stay; the mapping is the 3-D
  // centre mapping of the plot area (autoCamera at the end of the reset).
  EXPECT_EQ(gs.plotArea[0], 30.0);
  EXPECT_EQ(gs.charWidth, 6.0);
  EXPECT_EQ(gs.xOffset, (30.0 + 237.0) / 2);
  EXPECT_EQ(gs.yOffset, (16.5 + 215.5) / 2);

  // Without resetOptions the option words stay.
  gs.options = 0x1234;
  gs.impliedOptions = 0x2000;
  resetGraphics(&gs, false);
  EXPECT_EQ(gs.options, 0x1234);
  EXPECT_EQ(gs.impliedOptions, 0x2000);
}

TEST(ModelState, PlotAreaFromMargins) {
  GraphicsState gs = renderedState();
  EXPECT_EQ(gs.plotArea[0], 30.0);
  EXPECT_EQ(gs.plotArea[1], 237.0);
  EXPECT_EQ(gs.plotArea[2], 16.5);
  EXPECT_EQ(gs.plotArea[3], 215.5);
  EXPECT_EQ(gs.figureRect[1], 240.0);
  EXPECT_EQ(gs.figureRect[3], 232.0);
  EXPECT_EQ(gs.charHeight, 11.0);
  // Before the first render the plot area is the whole figure.
  GraphicsState fresh = freshState();
  EXPECT_EQ(fresh.plotArea[1], 240.0);
  EXPECT_EQ(fresh.plotArea[3], 232.0);
  // The no-margin flag makes the plot area the figure rectangle.
  gs.scaleFlags = kScaleNoMargin;
  setFigureRect(&gs, 0, 240, 0, 232);
  EXPECT_EQ(gs.plotArea[0], 0.0);
  EXPECT_EQ(gs.plotArea[1], 240.0);
  EXPECT_EQ(gs.plotArea[2], 0.0);
  EXPECT_EQ(gs.plotArea[3], 232.0);
}

TEST(ModelState, FlippedRowsKeepTheMarginsInside) {
  GraphicsState gs = renderedState();
  setFigureRect(&gs, 0, 240, 232, 0);
  EXPECT_EQ(gs.charHeight, -11.0);
  EXPECT_EQ(gs.plotArea[2], 232 - 16.5);
  EXPECT_EQ(gs.plotArea[3], 16.5);
  EXPECT_FALSE(isPlotAreaTopDown(&gs));
  // setCharSize gives the height the sign of the plot area's rows.
  setCharSize(&gs, 6, 11);
  EXPECT_EQ(gs.charHeight, -11.0);
  setFigureRect(&gs, 0, 240, 0, 232);
  EXPECT_EQ(gs.charHeight, 11.0);
  EXPECT_EQ(gs.plotArea[2], 16.5);
  EXPECT_TRUE(isPlotAreaTopDown(&gs));
}

TEST(ModelState, LockedAxisKeepsItsCentreOnResize) {
  GraphicsState gs = renderedState();
  resetLimits(&gs);
  const double x[] = {0, 10}, y[] = {0, 4};
  widenAutoScale(&gs, x, y, nullptr, 2);
  lockAllLimits(&gs);
  double cx, cy;
  unmapPoint(&gs, (30 + 237) / 2.0, (16.5 + 215.5) / 2, &cx, &cy);
  const double sx = gs.xScale, sy = gs.yScale;
  setFigureRect(&gs, 0, 480, 0, 332);  // plot area 30..477 x 16.5..315.5
  double nx, ny;
  unmapPoint(&gs, (30 + 477) / 2.0, (16.5 + 315.5) / 2, &nx, &ny);
  EXPECT_NEAR(nx, cx, 1e-12);
  EXPECT_NEAR(ny, cy, 1e-12);
  EXPECT_DOUBLE_EQ(gs.xScale, sx * (447.0 / 207.0));
  EXPECT_DOUBLE_EQ(gs.yScale, sy * (299.0 / 199.0));
}

TEST(ModelState, LockedAxisSurvivesAPlotAreaOfNoSize) {
  // A figure 33 pixels wide and high leaves a plot area of no width and no
  // height (30 .. 30 x 16.5 .. 16.5); the way back must find the old mapping.
  for (int32_t flags : {0, kScaleEqual}) {
    GraphicsState gs = renderedState();
    gs.scaleFlags = flags;
    lockLimits(&gs, 0, 10, 0, 4);
    const double ox = gs.xOffset, sx = gs.xScale, oy = gs.yOffset, sy = gs.yScale;
    setFigureRect(&gs, 0, 33, 0, 33);
    EXPECT_EQ(gs.plotArea[0], gs.plotArea[1]);
    EXPECT_EQ(gs.plotArea[2], gs.plotArea[3]);
    EXPECT_EQ(gs.xScale, sx) << flags;
    EXPECT_EQ(gs.yScale, sy) << flags;
    setFigureRect(&gs, 0, 240, 0, 232);
    EXPECT_EQ(gs.xScale, sx) << flags;
    EXPECT_EQ(gs.yScale, sy) << flags;
    EXPECT_NEAR(gs.xOffset, ox, 1e-12) << flags;
    EXPECT_NEAR(gs.yOffset, oy, 1e-12) << flags;
  }
}

TEST(ModelState, TitleAndLabels) {
  GraphicsState gs = freshState();
  char seventy[70];
  for (int i = 0; i < 70; ++i) seventy[i] = char('A' + i % 26);
  storeTitle(&gs, seventy, 70);
  EXPECT_EQ(std::memcmp(gs.titleText, seventy, 64), 0);  // 64 bytes, no terminator
  EXPECT_TRUE(hasTitle(&gs));
  storeTitle(&gs, "ab\0cd", -1);
  EXPECT_EQ(std::memcmp(gs.titleText, "ab\0\0\0", 5), 0);
  for (int i = 2; i < 64; ++i) ASSERT_EQ(gs.titleText[i], 0) << i;
  storeTitle(&gs, "ab\0cd", 5);  // an explicit length copies the zero too
  EXPECT_EQ(std::memcmp(gs.titleText, "ab\0cd\0", 6), 0);
  storeTitle(&gs, nullptr, 5);
  EXPECT_FALSE(hasTitle(&gs));
  EXPECT_EQ(gs.titleText[3], 0);

  storeAxisLabels(&gs, "time [s] and more text", 22, "volt", 4, "z", 1);
  EXPECT_EQ(std::memcmp(gs.xLabelText, "time [s] and mor", 16), 0);
  EXPECT_EQ(std::memcmp(gs.yLabelText, "volt\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  // Null leaves a label alone; a length of 0 or less zeroes it.
  storeAxisLabels(&gs, nullptr, 0, "v", 0, nullptr, 0);
  EXPECT_EQ(gs.xLabelText[0], 't');
  EXPECT_EQ(gs.yLabelText[0], 0);
  EXPECT_EQ(gs.zLabelText[0], 'z');
}

TEST(ModelState, OptionAccessors) {
  GraphicsState gs = freshState();
  EXPECT_EQ(impliedOptionsNow(&gs), 0);
  gs.impliedOptions = 0x3FFFF;
  EXPECT_EQ(impliedOptionsNow(&gs), 0x27000);
  storeTitle(&gs, "t", 1);
  gs.mappingValid = 1;
  EXPECT_EQ(impliedOptionsNow(&gs), 0x27000 + 0x10000 + 0x8044);

  // The grid level is taken once after a reset.
  setGridLevelOnce(&gs, 0x2000, 0x4000);
  EXPECT_EQ(gs.impliedOptions, 0x2000);
  EXPECT_EQ(gs.options, (0x38BBB & ~0x7000) | 0x4000);
  setGridLevelOnce(&gs, 0x1000, 0x2000);
  EXPECT_EQ(gs.impliedOptions, 0x1000);
  EXPECT_EQ(gs.options & 0x7000, 0x4000);

  // effectiveOptions hides the frame without a mapping and the title without text.
  gs.options = 0x38BBB;
  EXPECT_EQ(effectiveOptions(&gs), 0x38BBB);
  gs.mappingValid = 0;
  storeTitle(&gs, nullptr, 0);
  EXPECT_EQ(effectiveOptions(&gs), 0x38BBB & ~0x18000);

  EXPECT_EQ(setOptionBits(&gs, 0x4, 0x44), (0x38BBB & ~0x44) | 0x4);
  EXPECT_EQ(setScaleFlagBits(&gs, 0xFF, 0x40), 0x40);

  set3D(&gs, true);
  EXPECT_TRUE(is3D(&gs));
  for (uint8_t p : gs.axisParts) EXPECT_EQ(p, 0);
  set3D(&gs, false);
  for (uint8_t p : gs.axisParts) EXPECT_EQ(p, 1);

  setScaleFactors(&gs, 2, -3);
  double fx = 0, fy = 0;
  getScaleFactors(&gs, &fx, nullptr);
  getScaleFactors(&gs, nullptr, &fy);
  EXPECT_EQ(fx, 2);
  EXPECT_EQ(fy, -3);

  gs.margins[0] = 5, gs.margins[1] = 0.5, gs.margins[2] = 1.5, gs.margins[3] = 1.5;
  gs.charWidth = 6, gs.charHeight = -11;
  double w, h;
  marginExtent(&gs, &w, &h);
  EXPECT_EQ(w, 66.0);
  EXPECT_EQ(h, 66.0);
}

TEST(ModelState, InitGraphicsState) {
  GraphicsState gs;
  std::memset(&gs, 0x5A, sizeof gs);
  initGraphicsState(&gs);
  EXPECT_EQ(gs.plotArea[1], 1000.0);
  EXPECT_EQ(gs.figureRect[3], 1000.0);
  EXPECT_EQ(gs.margins[2], 0.0);
  EXPECT_EQ(gs.charWidth, 12.0);
  EXPECT_EQ(gs.charHeight, 20.0);
  EXPECT_EQ(gs.options, 0x38BBB);
  EXPECT_EQ(gs.xOffset, 500.0);
  EXPECT_EQ(gs.xScale, 0.7 * 1000);
}
