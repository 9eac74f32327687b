// drawAxes against a recording device: frame edges, tick segments, label
// texts and places on linear, logarithmic and dB axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/axes.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "graphics/surface.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

struct Segment {
  double xa, ya, xb, yb;
  int32_t styleWord;
};
struct Label {
  double x, y;
  std::string text;
  int32_t alignment;
};

struct Recorder {
  std::vector<Segment> segments;
  std::vector<Label> labels;
};
Recorder* gRec = nullptr;

void recordPolyline(const double* x, const double* y, int32_t n, const DrawStyle* style, DrawingSurface*) {
  ASSERT_EQ(n, 2);
  gRec->segments.push_back({x[0], y[0], x[1], y[1], style->styleWord});
}
void recordText(double x, double y, const char* text, int32_t length, int32_t alignment, const uint8_t* rgb,
                DrawingSurface*) {
  EXPECT_EQ(rgb, nullptr);
  if (length > 0) gRec->labels.push_back({x, y, std::string(text, size_t(length)), alignment});
}

DrawingDevice recordingDevice() {
  DrawingDevice d{};
  d.drawPolyline = &recordPolyline;
  d.drawText = &recordText;
  return d;
}

// A 2-D state: plot area x 35..235, y 10 (top) .. 210 (bottom), x 0..10 at
// 20 pixels a unit, y 0..10 upward at 20 pixels a unit, 6 x 11 characters,
// the figure from (0, 0).
GraphicsState linearState() {
  GraphicsState gs;
  std::memset(static_cast<void*>(&gs), 0, sizeof gs);
  const double area[4] = {35, 235, 10, 210};
  const double figure[4] = {0, 240, 0, 232};
  std::memcpy(gs.plotArea, area, sizeof area);
  std::memcpy(gs.figureRect, figure, sizeof figure);
  gs.charWidth = 6;
  gs.charHeight = 11;
  gs.xOffset = 35;
  gs.xScale = 20;
  gs.yOffset = 210;
  gs.yScale = -20;
  gs.mappingValid = 1;
  gs.xScaleFactor = gs.yScaleFactor = 1;
  gs.frameEdges[0] = gs.frameEdges[1] = 1;
  std::memset(gs.axisParts, 1, sizeof gs.axisParts);
  gs.tickSpacing = 10;
  gs.majorTickLength = 4;
  gs.minorTickLength = 2;
  for (int i = 0; i < 6; ++i) gs.limits[i] = i % 2 ? 10 : 0;
  gs.limitMode[0] = gs.limitMode[1] = kLimitAuto;
  return gs;
}

struct AxesRun {
  Recorder rec;
  explicit AxesRun(const GraphicsState& gs, int32_t highlight = 0) {
    gRec = &rec;
    const DrawingDevice d = recordingDevice();
    drawAxes(&gs, highlight, &d, nullptr);
    gRec = nullptr;
  }
  // Segments that start on the bottom edge (row y) and are vertical.
  std::vector<Segment> verticalFrom(double y) const {
    std::vector<Segment> v;
    for (const Segment& s : rec.segments)
      if (s.xa == s.xb && s.ya == y && s.yb != y && std::fabs(s.yb - s.ya) < 10) v.push_back(s);
    return v;
  }
  std::vector<std::string> texts(int32_t alignment) const {
    std::vector<std::string> v;
    for (const Label& l : rec.labels)
      if (l.alignment == alignment) v.push_back(l.text);
    return v;
  }
};

TEST(Axes, LinearTicksAndLabelsOfTheExample) {
  // Visible x 0..10 at 20 pixels a unit, left margin 35: linearTicks(0, 10,
  // 10, 0.5, 7) gives minor ticks 0..9, one major tick at 0, labels 0 and 5.
  const AxesRun r(linearState());
  ASSERT_GE(r.rec.segments.size(), 4u);
  // The frame first: bottom, top, left, right.
  EXPECT_EQ(r.rec.segments[0].ya, 210);
  EXPECT_EQ(r.rec.segments[1].ya, 10);
  EXPECT_EQ(r.rec.segments[2].xa, 35);
  EXPECT_EQ(r.rec.segments[3].xa, 235);
  std::vector<double> minor, major;
  for (const Segment& s : r.verticalFrom(210)) {
    EXPECT_EQ(s.styleWord, 0);
    (s.yb == 208 ? minor : major).push_back(s.xa);
    EXPECT_TRUE(s.yb == 208 || s.yb == 206) << s.yb;  // pointing up into the area
  }
  EXPECT_EQ(minor, (std::vector<double>{35, 55, 75, 95, 115, 135, 155, 175, 195, 215}));
  EXPECT_EQ(major, (std::vector<double>{35}));
  // x labels below the bottom edge, centred, top-aligned.
  std::vector<Label> xLabels;
  for (const Label& l : r.rec.labels)
    if (l.alignment == kAlignTop) xLabels.push_back(l);
  ASSERT_EQ(xLabels.size(), 2u);
  EXPECT_EQ(xLabels[0].text, "0");
  EXPECT_EQ(xLabels[1].text, "5");
  EXPECT_EQ(xLabels[0].x, 35);
  EXPECT_EQ(xLabels[1].x, 135);
  EXPECT_EQ(xLabels[0].y, 210 + 0.15 * 11);
  // y labels right-aligned at the left edge: spacing 1.5 takes the 2 step.
  EXPECT_EQ(r.texts(kAlignRight), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
  for (const Label& l : r.rec.labels) {
    if (l.alignment == kAlignRight) {
      EXPECT_EQ(l.x, 35);
    }
  }
}

TEST(Axes, XLabelKeepsRoomAndIsWrittenAtTheRight) {
  GraphicsState gs = linearState();
  gs.xScale = 200.0 / 12;  // x 0..12
  AxesRun plain(gs);
  EXPECT_EQ(plain.texts(kAlignTop), (std::vector<std::string>{"0", "10"}));
  std::strcpy(gs.xLabelText, "time");
  AxesRun labelled(gs);
  // The labels end one left-margin width before the right end: 10 no longer fits.
  EXPECT_EQ(labelled.texts(kAlignTop), (std::vector<std::string>{"0", "5"}));
  bool found = false;
  for (const Label& l : labelled.rec.labels) {
    if (l.text != "time") continue;
    found = true;
    EXPECT_EQ(l.x, 235);
    EXPECT_EQ(l.y, 210 + 0.15 * 11);
    EXPECT_EQ(l.alignment, kAlignRight | kAlignTop);
  }
  EXPECT_TRUE(found);
}

TEST(Axes, LabelAtZeroAfterRepeatedAdditionReadsZero) {
  GraphicsState gs = linearState();
  // Visible x -0.35 .. 0.85 and a left margin of 4 pixels: labels every 0.1
  // from -0.3, the fourth of which is 2.8e-17 by addition.
  gs.figureRect[0] = 31;
  gs.xScale = 200.0 / 1.2;
  gs.xOffset = 35 + 0.35 * gs.xScale;
  const AxesRun r(gs);
  EXPECT_EQ(r.texts(kAlignTop), (std::vector<std::string>{"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4",
                                                          "0.5", "0.6", "0.7", "0.8"}));
}

TEST(Axes, UpwardRowsTurnTheXTicks) {
  GraphicsState gs = linearState();
  gs.plotArea[2] = 210;  // y0 below y1
  gs.plotArea[3] = 10;
  gs.yOffset = 10;
  gs.yScale = 20;
  const AxesRun r(gs);
  bool bottom = false, top = false;
  for (const Segment& s : r.rec.segments) {
    if (s.xa != 35 || s.xb != 35) continue;
    if (s.ya == 10 && s.yb == 14) bottom = true;  // from y1 = 10 upward into the area
    if (s.ya == 210 && s.yb == 206) top = true;   // from y0 = 210 downward
  }
  EXPECT_TRUE(bottom);
  EXPECT_TRUE(top);
}

TEST(Axes, LogYLabelsLeftOfTheEdge) {
  GraphicsState gs = linearState();
  gs.scaleFlags = kScaleLogY;
  gs.limits[2] = 1;
  gs.limits[3] = 1000;
  gs.yScale = -200 / std::log(1000.0);
  gs.yOffset = 210;
  const AxesRun r(gs);
  EXPECT_EQ(r.texts(kAlignRight), (std::vector<std::string>{"1", "10", "100"}));
  for (const Label& l : r.rec.labels) {
    if (l.alignment == kAlignRight) {
      EXPECT_EQ(l.x, 35 - 0.3 * 6);
    }
  }
}

TEST(Axes, DecibelUnitPlaces) {
  GraphicsState gs = linearState();
  gs.scaleFlags = kScaleDbY;  // 0.1 .. 10 is -20 .. 20 dB
  gs.limits[2] = 0.1;
  gs.limits[3] = 10;
  gs.yScale = -200 / std::log(100.0);
  gs.yOffset = 210 - gs.yScale * std::log(0.1);
  const auto unitAt = [](const AxesRun& r, double* y) {
    for (const Label& l : r.rec.labels)
      if (l.text == "[dB]") {
        EXPECT_EQ(l.x, 35);
        EXPECT_EQ(l.alignment, kAlignRight | kAlignTop);
        *y = l.y;
        return true;
      }
    return false;
  };
  double y = 0;
  {
    const AxesRun r(gs);
    ASSERT_TRUE(unitAt(r, &y));
    EXPECT_EQ(y, 10);  // the top-left place
    // Labels in decibels, every 10 dB.
    const std::vector<std::string> t = r.texts(kAlignRight);
    EXPECT_NE(std::find(t.begin(), t.end(), "-10"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "10"), t.end());
    EXPECT_EQ(std::find(t.begin(), t.end(), "5"), t.end());
  }
  std::strcpy(gs.yLabelText, "gain");
  {
    const AxesRun r(gs);
    ASSERT_TRUE(unitAt(r, &y));
    EXPECT_EQ(y, 10 * 2 - 0);  // one top margin below the label
  }
  // A visible maximum not above 0 draws nothing of the y axis.
  gs.yScaleFactor = -1;
  gs.limits[3] = -1;
  gs.yScale = 1e10;  // the stored limits stand for the visible range
  const AxesRun none(gs);
  EXPECT_TRUE(none.texts(kAlignRight).empty());
}

TEST(Axes, DegenerateXRangeStillDrawsY) {
  GraphicsState gs = linearState();
  gs.xScale = 2e9;  // visible x from the limits, 5 .. 5
  gs.limits[0] = gs.limits[1] = 5;
  const AxesRun r(gs);
  EXPECT_TRUE(r.texts(kAlignTop).empty());
  EXPECT_TRUE(r.verticalFrom(210).empty());
  EXPECT_EQ(r.texts(kAlignRight), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
}

TEST(Axes, LogAxisWithoutPositiveStartEnds) {
  GraphicsState gs = linearState();
  gs.scaleFlags = kScaleLogX;
  gs.xScale = 200 / std::log(100.0);
  for (const double factor : {-1.0, 0.0}) {
    gs.xScaleFactor = factor;
    const AxesRun r(gs);
    EXPECT_TRUE(r.verticalFrom(210).empty());
  }
}

TEST(Axes, HighlightAndMissingSlots) {
  const AxesRun red(linearState(), 1);
  for (const Segment& s : red.rec.segments) EXPECT_EQ(s.styleWord, 4);
  // Without drawText: ticks, no labels; without drawPolyline: nothing.
  Recorder rec;
  gRec = &rec;
  DrawingDevice d = recordingDevice();
  d.drawText = nullptr;
  const GraphicsState gs = linearState();
  drawAxes(&gs, 0, &d, nullptr);
  EXPECT_FALSE(rec.segments.empty());
  EXPECT_TRUE(rec.labels.empty());
  rec.segments.clear();
  d = recordingDevice();
  d.drawPolyline = nullptr;
  drawAxes(&gs, 0, &d, nullptr);
  EXPECT_TRUE(rec.segments.empty());
  EXPECT_TRUE(rec.labels.empty());
  gRec = nullptr;
}

TEST(Axes, ScaleFactorLabelsDisplayValues) {
  // plot([0 0.005], [0 1]) in the 240 x 232 figure, then x shown in
  // thousandths: visible -0.0001 .. 0.0051 is labelled in display units,
  // linearTicks(-0.1, 5.1, 5.1, 0.25, 3.01): the labels 0 and 5 (T / 2),
  // placed at the data values they stand for.
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 0.005], [0 1])"), 0);
  ASSERT_EQ(g.render(), 0);
  graphicsState.xScaleFactor = 1000;
  const AxesRun r(graphicsState);
  EXPECT_EQ(r.texts(kAlignTop), (std::vector<std::string>{"0", "5"}));
  for (const Label& l : r.rec.labels) {
    if (l.alignment != kAlignTop) continue;
    const double v = std::stod(l.text) / 1000;
    EXPECT_NEAR(l.x, graphicsState.xOffset + graphicsState.xScale * v, 1e-9) << l.text;
  }
  // Minor ticks every 0.5 display units: 0.0005 in data.
  std::vector<double> minor;
  for (const Segment& s : r.verticalFrom(graphicsState.plotArea[3]))
    if (std::fabs(s.yb - s.ya) == 2) minor.push_back(s.xa);
  ASSERT_EQ(minor.size(), 11u);  // 0, 0.5, ..., 5
  EXPECT_NEAR(minor[1] - minor[0], graphicsState.xScale * 0.0005, 1e-9);
}

TEST(Axes, LogXTicksAndLabels) {
  // x 1 .. 3000 over 200 pixels: minRatio e^(10 / (200 / ln 3000)) = 1.49
  // takes tick pattern 7 (1, 2, 5: 6/4 passes, 8/6 does not), major ticks
  // every decade, labels at the decades (pattern 6 counts 10 and 100).
  GraphicsState gs = linearState();
  gs.scaleFlags = kScaleLogX;
  gs.xScale = 200 / std::log(3000.0);
  gs.xOffset = 35;
  const AxesRun r(gs);
  std::vector<double> minor, major;
  for (const Segment& s : r.verticalFrom(210)) (s.yb == 208 ? minor : major).push_back(s.xa);
  const double values[11] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000};
  ASSERT_EQ(minor.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(minor[size_t(i)], 35 + gs.xScale * std::log(values[i]), 1e-9) << i;
  ASSERT_EQ(major.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(major[size_t(i)], 35 + gs.xScale * std::log(std::pow(10.0, i)), 1e-9);
  EXPECT_EQ(r.texts(kAlignTop), (std::vector<std::string>{"1", "10", "100", "1000"}));
  // With an x label the labels end at e^(-35 / xScale) x 3000 = 739, and
  // the label is written at the right end.
  std::strcpy(gs.xLabelText, "f");
  const AxesRun labelled(gs);
  EXPECT_EQ(labelled.texts(kAlignTop), (std::vector<std::string>{"1", "10", "100"}));
  EXPECT_EQ(labelled.texts(kAlignRight | kAlignTop), (std::vector<std::string>{"f"}));
}

TEST(Axes, TickLabelText) {
  char buffer[kTickLabelBytes];
  struct Case {
    double v;
    int32_t precision;
    const char* text;
  };
  const Case cases[] = {
      {1.25, 1, "1.3"}, {0.001, 3, "0.001"}, {1e-5, 3, "1e-5"}, {-20, 1, "-20"}, {1000, 3, "1000"}};
  for (const Case& c : cases) {
    const int32_t n = formatTickLabel(c.v, c.precision, buffer);
    EXPECT_EQ(std::string(buffer, size_t(n)), c.text) << c.v;
  }
}

}  // namespace
