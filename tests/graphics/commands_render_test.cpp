// Rendering the draw buffer into the 240 x 232 figure: the blank figure, the
// frame, a curve's pixels, a filled shape, tick label glyph boxes, the
// title, hand-built Text and SetFont elements, and the refresh protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/convert.h"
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

// Packs int32 vertex numbers into doubles, as Triangles and Quads hold them.
std::vector<double> packedInts(const std::vector<int32_t>& v) {
  std::vector<double> out((v.size() * 4 + 7) / 8, 0.0);
  std::memcpy(out.data(), v.data(), v.size() * 4);
  return out;
}

// Elements that no command of this build writes yet, drawn from hand-built
// payloads on the figure of plot([0 10], [0 10], 'w'): x = 34.14 + 19.872 v,
// y = 211.52 - 19.104 v.
TEST(Render, BarsContoursAndMeshes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10], 'w')"), 0);
  constexpr uint32_t kGreenPixel = 0x00FF00, kBluePixel = 0x0000FF, kMagenta = 0xFF00FF, kCyan = 0x00FFFF;
  // A vertical bar at 5, 2 wide, from 0 to 5: the outline (4, 0) .. (6, 5),
  // columns 113 and 153, rows 116 .. 211.
  appendElement(kElemBars, 0xFF0000, {0, 2, 1, 5, 5});
  // A horizontal bar with its base given: y 7.5 .. 8.5 from x = 7 to 9.
  appendElement(kElemBars, 0x00FF00, {3, 1, 1, 8, 9, 7});
  // A contour level: the chain y = 9.5 from x = 1 to 3, the terminator, then
  // a chain that must not be read; and a level whose first count is negative.
  appendElement(kElemContourLevel, 0x0000FF, {2, 1, 3, 9.5, 9.5, -1, 2, 3, 8, 5, 5});
  appendElement(kElemContourLevel, 0x0000FF, {-1, 2, 3, 8, 5, 5});
  // Triangles over 5 vertices: (1, 2), (3.5, 2), (1, 4) drawn; the second
  // triangle has a vertex whose x is NaN, the third a vertex number out of
  // range: both are skipped whole (their edge (3.5, 2) - (7, 7) stays white).
  std::vector<double> tri = {0, 5, 1, 3.5, 1, 7, NAN, 2, 2, 4, 7, 9, 0, 0, 0, 0, 0, 3};
  for (double d : packedInts({0, 1, 2, 1, 3, 4, 1, 3, 9})) tri.push_back(d);
  appendElement(kElemTriangles, 0xFF00FF, tri);
  // One quad, the rectangle (6.5, 0.5) .. (9, 1.5).
  std::vector<double> quad = {0, 4, 6.5, 9, 9, 6.5, 0.5, 0.5, 1.5, 1.5, 0, 0, 0, 0, 1};
  for (double d : packedInts({0, 1, 2, 3})) quad.push_back(d);
  appendElement(kElemQuads, 0x00FFFF, quad);
  ASSERT_EQ(g.render(), 0);

  for (int32_t y = 118; y <= 209; ++y) {
    EXPECT_EQ(g.pixel(113, y), kRedPixel) << y;
    EXPECT_EQ(g.pixel(153, y), kRedPixel) << y;
  }
  EXPECT_EQ(g.countColour(114, 152, 117, 210, kRedPixel), 0);   // outlined, not filled
  EXPECT_GT(g.countColour(114, 152, 115, 116, kRedPixel), 30);  // the top edge
  // Horizontal bar: x 173.244 .. 212.988, y 68.24 .. 49.136.
  for (int32_t y = 50; y <= 67; ++y) EXPECT_EQ(g.pixel(173, y), kGreenPixel) << y;
  EXPECT_EQ(g.countColour(174, 211, 50, 67, kGreenPixel), 0);
  // Contour: row 30 from column 54 to 93; nothing of the unread chains.
  EXPECT_EQ(g.countColour(54, 93, 30, 30, kBluePixel), 40);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kBluePixel), 40);
  // Triangle (54, 173.31) - (103.69, 173.31) - (54, 135.1), closed.
  EXPECT_EQ(g.countColour(54, 103, 173, 173, kMagenta), 50);
  EXPECT_EQ(g.countColour(54, 54, 136, 172, kMagenta), 37);
  EXPECT_GT(g.countColour(55, 102, 136, 172, kMagenta), 40);  // the closing diagonal
  EXPECT_EQ(g.countColour(110, 175, 0, 231, kMagenta), 0);
  // Quad: x 163.308 .. 212.988, y 201.97 .. 182.86.
  EXPECT_EQ(g.countColour(163, 212, 201, 201, kCyan), 50);
  EXPECT_EQ(g.countColour(163, 212, 182, 182, kCyan), 50);
  EXPECT_EQ(g.pixel(163, 190), kCyan);
  EXPECT_EQ(g.pixel(212, 190), kCyan);
}

TEST(Render, NonFiniteAndHugeDataDrawWhatIsFinite) {
  // A NaN point breaks a curve without drawing to it; circles of infinite,
  // NaN or enormous radius, and lines 0 x + 0 y = 1 or with a NaN
  // coefficient, are left out; the rest of the figure is drawn.
  // Given limits, so that the circles' corners widen nothing.
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([0 10 0 10]); plot([1 2 NaN 4 5], [1 2 3 4 5], 'r')"), 0);
  ASSERT_EQ(g.run("circle(5, 5, [Inf NaN 1e12], 'g'); line([0 0; NaN 1], [1; 0], 'g')"), 0);
  ASSERT_EQ(g.render(), 0);
  const auto px = [](double v) { return clampToInt32(graphicsState.xOffset + graphicsState.xScale * v); };
  const auto py = [](double v) { return clampToInt32(graphicsState.yOffset + graphicsState.yScale * v); };
  // The segment (1, 1) - (2, 2) is drawn, nothing between (2, 2) and (4, 4).
  EXPECT_EQ(g.pixel(px(1), py(1)), kRedPixel);
  EXPECT_EQ(g.pixel(px(2), py(2)), kRedPixel);
  EXPECT_EQ(g.countColour(px(2.2), px(3.8), py(3.8), py(2.2), kRedPixel), 0);
  EXPECT_EQ(g.pixel(px(4), py(4)), kRedPixel);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, 0x00FF00), 0);
  // Infinite data widen the limits to infinity: the mapping has no finite
  // scale then, and the render still ends with nothing drawn from them.
  ASSERT_EQ(g.run("clf; plot([1 Inf -Inf 5], [1 2 3 4], 'r')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kRedPixel), 0);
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
  ASSERT_EQ(g.run("drawnow"), 0);  // show the graphics view, repaint at once
  EXPECT_EQ(log.calls, (std::vector<std::string>{"graphics", "invalidate", "update"}));
  log.calls.clear();
  ASSERT_EQ(g.render(), 0);  // the host after a command: (1, 0)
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
