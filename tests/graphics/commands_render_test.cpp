// Rendering the draw buffer into the 240 x 232 figure: the blank figure, the
// frame, a curve's pixels, a filled shape, tick label glyph boxes, the
// title, hand-built Text and SetFont elements, and the refresh protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/draw_buffer.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRedPixel = 0xFF0000;

// Non-white pixels outside the rectangle x0..x1 x y0..y1.
int32_t inkOutside(const GraphicsEngine& g, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  int32_t n = 0;
  for (int32_t y = 0; y < GraphicsEngine::kHeight; ++y)
    for (int32_t x = 0; x < GraphicsEngine::kWidth; ++x)
      if ((x < x0 || x > x1 || y < y0 || y > y1) && g.pixel(x, y) != kWhite) ++n;
  return n;
}

TEST(Render, FigureAfterClfIsWhiteApartFromTheTitle) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10]); clf"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kWhite), 240 * 232);
  // The title: left-aligned at the plot area's x0 = 30, centred on row
  // (0 + 16.5) / 2: the monospace glyph rows 4 .. 12.
  ASSERT_EQ(g.run("title('Hello')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(inkOutside(g, 30, 59, 4, 12), 0);
  EXPECT_GT(g.countColour(30, 59, 4, 12, kBlack), 0);
  // Without the "label" option the title is not drawn.
  graphicsState.options &= ~kOptTitle;
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kWhite), 240 * 232);
}

// plot([0 10], [0 10]) in 240 x 232: plot area x 30 .. 237, y 16.5 .. 215.5;
// x = 34.14 + 19.872 v, y = 211.52 - 19.104 v.
TEST(Render, FrameCurveAndTickLabels) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10]); plot([0 10], [2.5 2.5], 'r')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(viewUpdateRequest, kViewNothing);
  EXPECT_EQ(graphicsState.plotArea[0], 30);
  EXPECT_EQ(graphicsState.plotArea[1], 237);
  // The four edges.
  for (int32_t y = 17; y <= 214; y += 7) {
    EXPECT_EQ(g.pixel(30, y), kBlack) << y;
    EXPECT_EQ(g.pixel(237, y), kBlack) << y;
  }
  for (int32_t x = 40; x <= 230; x += 10) {
    EXPECT_EQ(g.pixel(x, 16), kBlack) << x;
    EXPECT_EQ(g.pixel(x, 215), kBlack) << x;
  }
  EXPECT_EQ(g.pixel(29, 100), kWhite);
  EXPECT_EQ(g.pixel(238, 100), kWhite);
  // The red curve on row trunc(163.76), from column 34 to 232.
  for (int32_t x = 35; x <= 231; ++x) EXPECT_EQ(g.pixel(x, 163), kRedPixel) << x;
  EXPECT_NE(g.pixel(233, 163), kRedPixel);
  // The diagonal's ends.
  EXPECT_EQ(g.pixel(34, 211), kBlack);
  EXPECT_EQ(g.pixel(232, 20), kBlack);
  // x ticks point up from the bottom edge: a minor one (2 pixels) at v = 1,
  // a major one (4 pixels) at v = 0.
  EXPECT_EQ(g.pixel(54, 214), kBlack);
  EXPECT_EQ(g.pixel(54, 213), kBlack);
  EXPECT_EQ(g.pixel(54, 212), kWhite);
  EXPECT_EQ(g.pixel(34, 212), kBlack);
  // The x label "0": centred at column 34 (6 wide: 31 .. 36), glyph rows
  // trunc(215.5 + 1.65) + 1 = 218 .. 226.
  EXPECT_GT(g.countColour(31, 36, 218, 226, kBlack), 0);
  EXPECT_EQ(g.countColour(37, 60, 218, 226, kWhite), 24 * 9);
  EXPECT_EQ(g.countColour(31, 36, 227, 231, kWhite), 6 * 5);
  // The y label "5" (v = 5 at row 116): right-aligned ending at column 29.
  EXPECT_GT(g.countColour(24, 29, 112, 120, kBlack), 0);
  EXPECT_EQ(g.countColour(0, 23, 112, 120, kWhite), 24 * 9);
}

TEST(Render, FilledCircleAndInfiniteLine) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10]); circle(2.5, 2.5, 0.5, 'rf'); line([1 1], 10)"), 0);
  ASSERT_EQ(g.render(), 0);
  // The filled circle about (83.82, 163.76), radii 9.94 and 9.55 pixels.
  EXPECT_EQ(g.pixel(83, 163), kRedPixel);
  EXPECT_EQ(g.pixel(78, 160), kRedPixel);
  EXPECT_EQ(g.pixel(83, 150), kWhite);
  EXPECT_EQ(g.pixel(70, 163), kWhite);
  // x + y = 10 passes (7.5, 2.5), the pixel (183.18, 163.76).
  EXPECT_GT(g.countColour(182, 184, 162, 165, kBlack), 0);
  EXPECT_EQ(g.countColour(150, 170, 162, 165, kBlack), 0);
}

TEST(Render, LogarithmicXSkipsCirclesAndLinesThatReachZero) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale('loglin'); plot([1 100], [0 10])"), 0);
  ASSERT_EQ(g.run("circle(10, 5, 1, 'r'); line([1 1], 1, 'r'); line([1 0], 10, 'g')"), 0);
  ASSERT_EQ(g.render(), 0);
  // x + y = 1 needs x <= 0 somewhere in the visible y range: not drawn;
  // no circle on a logarithmic axis; x = 10 is drawn, a vertical line.
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kRedPixel), 0);
  EXPECT_GT(g.countColour(0, 239, 0, 231, 0x00FF00), 150);
}

TEST(Render, NoAxesWithoutTheFrameOptionOrInThreeD) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10])"), 0);
  graphicsState.options &= ~kOptFrame;
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.pixel(30, 100), kWhite);
  EXPECT_EQ(g.countColour(0, 239, 216, 231, kBlack), 0);  // no x labels
  EXPECT_EQ(g.pixel(34, 211), kBlack);                    // the curve is drawn
  // A 3-D figure: the curve without 2-D axes.
  ASSERT_EQ(g.run("clf; plot([0 1], [0 1], [0 1])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.pixel(30, 100), kWhite);
  EXPECT_EQ(g.countColour(0, 239, 216, 231, kBlack), 0);
  EXPECT_GT(g.countColour(0, 239, 0, 231, kBlack), 20);
}

// Appends a hand-built element to the draw buffer.
void appendElement(int32_t kind, double colour, const std::vector<double>& payload) {
  double* h = drawBuffer + drawBufferUsed;
  const double header[6] = {double(kind), -1, -1, 0, colour, double(payload.size())};
  std::memcpy(h, header, sizeof header);
  if (!payload.empty()) std::memcpy(h + 6, payload.data(), payload.size() * sizeof(double));
  drawBufferUsed += 6 + int32_t(payload.size());
}

std::vector<double> packed(const char* text, int32_t bytes) {
  std::vector<double> v(size_t((bytes + 7) / 8), 0.0);
  std::memcpy(v.data(), text, size_t(bytes));
  return v;
}

TEST(Render, SetFontColoursLaterTextUntilResetFont) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10])"), 0);
  // SetFont: size 10, bold, "monospace", red.
  std::vector<double> font = {10, 1};
  for (double d : packed("monospace", 10)) font.push_back(d);
  appendElement(kElemSetFont, 0xFF0000, font);
  // Text "X" at (2.5, 2.5), left and top: pen at column 83, glyph rows 164 .. 172.
  std::vector<double> text = {2.5, 2.5, 0, kTextAlignLeft | kTextAlignTop, 1};
  for (double d : packed("X", 1)) text.push_back(d);
  appendElement(kElemText, 0, text);
  appendElement(kElemResetFont, 0, {});
  // The same text lower, after the reset: black, not bold.
  text[1] = 0.5;
  appendElement(kElemText, 0, text);
  // Kinds that are never drawn are stepped over.
  appendElement(10, 0, {1, 0, 0, 0, 0, 1, 0, 0});
  appendElement(57, 0, {1, 2, 3});
  ASSERT_EQ(g.render(), 0);
  EXPECT_GT(g.countColour(83, 90, 164, 172, kRedPixel), 0);
  EXPECT_EQ(g.countColour(83, 90, 164, 172, kBlack), 0);
  EXPECT_EQ(g.countColour(91, 100, 164, 172, kWhite), 10 * 9);
  // y = 0.5: row 201.97, glyph rows 202 .. 210, 6 columns from 83.
  EXPECT_GT(g.countColour(83, 88, 202, 210, kBlack), 0);
  EXPECT_EQ(g.countColour(83, 90, 202, 210, kRedPixel), 0);
  // The axes after the elements use the font in force: the reset one.
  EXPECT_EQ(g.countColour(0, 239, 216, 231, kRedPixel), 0);
}

TEST(Render, ElementPointingPastUsedEndsTheWalk) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10])"), 0);
  appendElement(kElemPolyline, 0xFF0000, {2, 0, 10, 10, 0});
  drawBuffer[drawBufferUsed - 7] = 1e9;  // L far beyond used
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kRedPixel), 0);
  EXPECT_EQ(g.pixel(34, 211), kBlack);  // the earlier element is drawn
}

struct ViewLog {
  std::vector<std::string> calls;
  bool shown = false;
};

TEST(Render, RefreshTellsTheWindow) {
  GraphicsEngine g;
  ViewLog log;
  static ViewLog* current = nullptr;
  current = &log;
  static const FigureViewOps recording = {
      [](void*) { return true; },
      [](void*, bool graphics) {
        current->calls.push_back(graphics ? "graphics" : "text");
        current->shown = graphics;
      },
      [](void*) { return current->shown; },
      [](void*) { current->calls.push_back("invalidate"); },
      [](void*) { current->calls.push_back("update"); },
  };
  setFigureView(&recording, &log);
  ASSERT_EQ(g.run("plot(1:3)"), 0);
  ASSERT_EQ(refreshFigure(g.ctx, 0, 0), 0);  // after a resize: the view stays the text view
  EXPECT_TRUE(log.calls.empty());
  ASSERT_EQ(g.run("drawnow"), 0);            // show the graphics view, repaint at once
  EXPECT_EQ(log.calls, (std::vector<std::string>{"graphics", "invalidate", "update"}));
  log.calls.clear();
  ASSERT_EQ(g.render(), 0);                  // the host after a command: (1, 0)
  EXPECT_EQ(log.calls, (std::vector<std::string>{"graphics", "invalidate"}));
  setFigureView(nullptr, nullptr);
  current = nullptr;
}

TEST(Render, ResizedBitmapKeepsTheElements) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10], 'r')"), 0);
  ASSERT_TRUE(resizeGraphicsBitmap(320, 200));
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(figureSurface.width, 320);
  EXPECT_EQ(graphicsState.plotArea[1], 320 - 3);
  EXPECT_EQ(g.used(), 7 + 6 + 5);
  // The red diagonal is drawn again, across the wider figure.
  int32_t red = 0;
  const uint8_t* px = getSurfacePixels(&figureSurface);
  for (int32_t i = 0; i < 320 * 200; ++i) red += px[3 * i + 2] == 255 && px[3 * i] == 0 && px[3 * i + 1] == 0;
  EXPECT_GT(red, 150);
}

}  // namespace
