// scalefactor, plotoption, label and legend: what each command changes in
// the graphics state or writes into the draw buffer, their errors, and the
// legend box as the renderer draws it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/draw_buffer.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

TEST(ScaleFactorCommand, SetsAndReturnsTheFactors) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scalefactor"), 0);
  EXPECT_EQ(g.out(), "ans =\n     1     1\n");
  ASSERT_EQ(g.run("scalefactor(2)"), 0);
  EXPECT_EQ(g.out(), "");
  EXPECT_EQ(graphicsState.xScaleFactor, 2);
  EXPECT_EQ(graphicsState.yScaleFactor, 2);
  ASSERT_EQ(g.run("f = scalefactor([3 0.5])"), 0);
  EXPECT_EQ(g.out(), "f =\n         3       0.5\n");
  EXPECT_EQ(g.used(), 0);  // nothing is drawn
  EXPECT_EQ(g.run("scalefactor([1 2 3])"), 21);
  EXPECT_EQ(g.run("scalefactor('a')"), 43);
  EXPECT_EQ(g.run("scalefactor(int8(2))"), 43);
  EXPECT_EQ(graphicsState.xScaleFactor, 3);
  EXPECT_EQ(graphicsState.yScaleFactor, 0.5);
}

TEST(PlotOptionCommand, NamesAndTheirPrefix) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t mask;
    int32_t expected;
  };
  const Case cases[] = {
      {"plotoption('nolegend')", kOptLegend, 0},        {"plotoption('legend')", kOptLegend, kOptLegend},
      {"plotoption('noframe')", kOptFrame, 0},          {"plotoption('frame')", kOptFrame, kOptFrame},
      {"plotoption('nolabel')", kOptTitle, 0},          {"plotoption('xygrid')", 0x44, 0x44},
      {"plotoption('noxgrid')", 0x44, 0x40},            {"plotoption('noygrid')", 0x44, 0},
      {"plotoption('fullgrid')", 0x7000, 0x4000},       {"plotoption('grid')", 0x7000, 0x2000},
      {"plotoption('nogrid')", 0x7000, 0x1000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(g.run(c.line), 0) << c.line;
    EXPECT_EQ(graphicsState.options & c.mask, c.expected) << c.line;
  }
  EXPECT_EQ(graphicsState.gridLevelFixed, 1);
  ASSERT_EQ(g.run("plotoption('nomargin')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags & kScaleNoMargin, kScaleNoMargin);
  ASSERT_EQ(g.run("plotoption('margin')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags & kScaleNoMargin, 0);
  const int32_t before = graphicsState.options;
  for (const char* bad : {"plotoption('no')", "plotoption('')", "plotoption('Frame')", "plotoption('nofullgrid')",
                          "plotoption('frames')"})
    EXPECT_EQ(g.run(bad), 52) << bad;
  EXPECT_EQ(g.run("plotoption(1)"), 43);
  EXPECT_EQ(graphicsState.options, before);
}

TEST(LabelCommand, StoresUpToSixteenBytes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("label('time', 'volts')"), 0);
  EXPECT_STREQ(graphicsState.xLabelText, "time");
  EXPECT_STREQ(graphicsState.yLabelText, "volts");
  ASSERT_EQ(g.run("label('x axis of twenty bytes')"), 0);  // the y label keeps its text
  EXPECT_EQ(std::string(graphicsState.xLabelText, 16), "x axis of twenty");
  EXPECT_STREQ(graphicsState.yLabelText, "volts");
  ASSERT_EQ(g.run("label('', 'v', 'height')"), 0);
  EXPECT_EQ(graphicsState.xLabelText[0], 0);
  EXPECT_STREQ(graphicsState.zLabelText, "height");
  // A failing argument changes no label.
  EXPECT_EQ(g.run("label('a', 2)"), 43);
  EXPECT_STREQ(graphicsState.yLabelText, "v");
  EXPECT_EQ(g.used(), 0);
}

TEST(LegendCommand, WritesTheElement) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("legend(sprintf('a\\nbc\\n'), 'r-,b:')"), 0);
  // The marker, then {52, -1, -1, 0, 0, L}: 0, lines, length, pairs, bytes.
  ASSERT_EQ(g.used(), 7 + 6 + 3 + 4 + 1);
  EXPECT_EQ(g.word(0), 63);
  const std::vector<double> head = g.words(7, 6);
  EXPECT_EQ(head, (std::vector<double>{52, -1, -1, 0, 0, 8}));
  EXPECT_EQ(g.word(13), 0);
  EXPECT_EQ(g.word(14), 2);  // the final newline ends the last line
  EXPECT_EQ(g.word(15), 5);
  EXPECT_EQ(g.word(16), 4 + 0x20);  // red, dashed
  EXPECT_EQ(g.word(17), 0xFF0000);
  EXPECT_EQ(g.word(18), 1 + 0x40);  // blue, dotted
  EXPECT_EQ(g.word(19), 0x0000FF);
  char bytes[8];
  std::memcpy(bytes, drawBuffer + 20, 8);
  EXPECT_EQ(std::string(bytes, 5), "a\nbc\n");
  EXPECT_EQ(std::string(bytes + 5, 3), std::string(3, '\0'));
  EXPECT_EQ(graphicsState.impliedOptions & kOptLegend, kOptLegend);

  // An empty text is one line of no text; without a style the curves are black.
  ASSERT_EQ(g.run("clf; legend('')"), 0);
  EXPECT_EQ(g.words(7, 9), (std::vector<double>{52, -1, -1, 0, 0, 5, 0, 1, 0}));
  EXPECT_EQ(g.words(16, 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(g.run("legend('a', 'h(12)')"), 52);
  EXPECT_EQ(g.run("legend(3)"), 42);
  EXPECT_EQ(g.used(), 18);
}

TEST(LegendCommand, NoRoomLeavesTheBuffer) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot(1:10)"), 0);
  const int32_t used = g.used();
  drawBufferUsed = drawBufferCapacity - 12;  // 2 lines + 1 byte + 9 reach it
  EXPECT_EQ(g.run("legend(sprintf('a\\nb'))"), 10001);
  EXPECT_EQ(g.used(), drawBufferCapacity - 12);
  drawBufferUsed = used;
}

// Two lines, red dashed and blue dotted, with the frame: plot area x 30 ..
// 237 and y 16.5 .. 215.5; legend units 8; the monospace line 11 pixels
// high, "M" 11 high (sample L = 5.5), widest text 12: the box 29.5 wide from
// x 199.5 to 229 and from y 24.5 to 54.5; the lines centred on rows 34, 45.
TEST(LegendRender, BoxSamplesAndTexts) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10], 'r-'); legend(sprintf('ab\\ncd'), 'r-,b:')"), 0);
  ASSERT_EQ(g.render(), 0);
  // The outline: right edge at column 229, top edge at row 24.
  for (int32_t y = 25; y <= 53; ++y) EXPECT_EQ(g.pixel(229, y), kBlack) << y;
  for (int32_t y = 25; y <= 53; ++y) EXPECT_EQ(g.pixel(199, y), kBlack) << y;
  for (int32_t x = 200; x <= 228; ++x) EXPECT_EQ(g.pixel(x, 24), kBlack) << x;
  for (int32_t x = 200; x <= 228; ++x) EXPECT_EQ(g.pixel(x, 54), kBlack) << x;
  // The box hides the curve under it, and nothing of it is outside.
  EXPECT_EQ(g.countColour(230, 232, 22, 60, kBlack), 0);  // between the box and the ticks
  // Samples: from Q - 2.75 to Q + 2.75 with Q = 206.25.
  EXPECT_GT(g.countColour(203, 209, 34, 34, 0xFF0000), 0);
  EXPECT_GT(g.countColour(203, 209, 45, 45, 0x0000FF), 0);
  EXPECT_EQ(g.countColour(200, 228, 25, 53, 0xFF0000), g.countColour(203, 209, 34, 34, 0xFF0000));
  // The texts left-aligned from (cw + L) / 2 + Q = 213: black glyph ink.
  EXPECT_GT(g.countColour(213, 225, 29, 39, kBlack), 0);
  EXPECT_GT(g.countColour(213, 225, 40, 50, kBlack), 0);
  EXPECT_EQ(g.countColour(200, 212, 26, 52, kBlack), 0);

  // Without the frame the box sits 1 pixel inside the corner; without the
  // option "legend" it is not drawn.
  ASSERT_EQ(g.run("plotoption('noframe')"), 0);
  ASSERT_EQ(g.render(), 0);
  for (int32_t y = 18; y <= 45; ++y) EXPECT_EQ(g.pixel(236, y), kBlack) << y;
  ASSERT_EQ(g.run("plotoption('frame'); plotoption('nolegend')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(213, 225, 29, 50, kBlack), 0);
}

TEST(LegendRender, FilledAndMarkerSamples) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10]); legend(sprintf('a\\nb'), 'gf,mo')"), 0);
  ASSERT_EQ(g.render(), 0);
  // Texts one character wide: the box is 23.5 wide, Q = 212.25. The green
  // square of side L = 5.5 about (212.25, 34) is filled.
  EXPECT_EQ(g.countColour(209, 215, 31, 36, 0x00FF00), 42);
  // One circle marker about (212.25, 45) in a 7 x 7 box.
  EXPECT_GT(g.countColour(209, 215, 42, 48, 0xFF00FF), 0);
  EXPECT_EQ(g.countColour(200, 228, 25, 40, 0xFF00FF), 0);
}

}  // namespace
