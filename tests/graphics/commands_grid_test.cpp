// The chart-grid commands sgrid, zgrid, hgrid and ngrid: the elements they
// write, the default area of an empty figure, the grid level, their errors;
// and the background grid of plotoption "xygrid".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/draw_buffer.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCyan = 0x00FFFF;

TEST(GridCommands, DefaultElementAndArea) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("sgrid"), 0);
  ASSERT_EQ(g.used(), 13);
  EXPECT_EQ(g.word(0), 63);
  EXPECT_EQ(g.words(7, 6), (std::vector<double>{42, -1, -1, 131, 0, 0}));
  EXPECT_EQ(graphicsState.limits[0], -0.001);
  EXPECT_EQ(graphicsState.limits[1], 0.001);
  EXPECT_EQ(graphicsState.limits[2], -0.001);
  EXPECT_EQ(graphicsState.limits[3], 0.001);
  EXPECT_EQ(graphicsState.options & 0x7000, 0x2000);
  EXPECT_EQ(graphicsState.impliedOptions, 0x7000);

  struct Case {
    const char* line;
    double kind;
    double x0, x1, y0, y1;
  };
  const double pi = 3.14159265358979323846;
  const Case cases[] = {
      {"clf; zgrid", 41, -1.1, 1.1, -1.1, 1.1},
      {"clf; hgrid", 43, -1.1, 1.1, -1.1, 1.1},
      {"clf; ngrid", 44, -2 * pi, 0, 0.1, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(g.run(c.line), 0) << c.line;
    EXPECT_EQ(g.used(), 13) << c.line;
    EXPECT_EQ(g.word(7), c.kind) << c.line;
    EXPECT_EQ(graphicsState.limits[0], c.x0) << c.line;
    EXPECT_EQ(graphicsState.limits[1], c.x1) << c.line;
    EXPECT_EQ(graphicsState.limits[2], c.y0) << c.line;
    EXPECT_EQ(graphicsState.limits[3], c.y1) << c.line;
  }
  // A figure with data keeps its limits.
  ASSERT_EQ(g.run("clf; plot([0 5], [0 3]); zgrid"), 0);
  EXPECT_EQ(graphicsState.limits[0], 0);
  EXPECT_EQ(graphicsState.limits[1], 5);
}

TEST(GridCommands, ValueElementsAndStyle) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("zgrid([0.1 0.5], [1 2 3])"), 0);
  // Frequencies first (kind 45), then dampings (46); no ZGrid element.
  ASSERT_EQ(g.used(), 7 + 5 * 7);
  const double kinds[5] = {45, 45, 45, 46, 46};
  const double values[5] = {1, 2, 3, 0.1, 0.5};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g.words(7 + 7 * i, 7), (std::vector<double>{kinds[i], -1, -1, 131, 0, 1, values[i]})) << i;
  }
  ASSERT_EQ(g.run("clf; ngrid('r')"), 0);
  EXPECT_EQ(g.words(7, 6), (std::vector<double>{44, -1, -1, 4 + 0x80, 0xFF0000, 0}));  // red, "n" kept
  ASSERT_EQ(g.run("clf; sgrid(0.7, [], 'b-')"), 0);
  EXPECT_EQ(g.words(7, 7), (std::vector<double>{48, -1, -1, 1 + 0x20, 0x0000FF, 1, 0.7}));
  EXPECT_EQ(g.used(), 14);
  // Errors.
  EXPECT_EQ(g.run("sgrid(3)"), 42);                 // a style must be text
  EXPECT_EQ(g.run("sgrid('q')"), 52);
  EXPECT_EQ(g.run("hgrid(1, 2)"), 98);              // the table's limit
  EXPECT_EQ(g.used(), 14);
  // Values must be plain matrices; the frequencies are written before the
  // dampings are read.
  EXPECT_EQ(g.run("zgrid('a', 1)"), 42);
  EXPECT_EQ(g.used(), 21);
  // Room: the frequencies stay when only the dampings do not fit.
  ASSERT_EQ(g.run("clf; plot(1)"), 0);
  drawBufferUsed = drawBufferCapacity - 20;
  EXPECT_EQ(g.run("sgrid([0.1 0.2], 1)"), 10001);
  EXPECT_EQ(g.used(), drawBufferCapacity - 13);
  EXPECT_EQ(g.word(drawBufferCapacity - 20), 47);
  drawBufferUsed = 0;
}

TEST(GridCommands, GridLevelFixedOnce) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plotoption('nogrid'); sgrid"), 0);
  EXPECT_EQ(graphicsState.options & 0x7000, 0x1000);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kCyan), 0);  // hidden
  ASSERT_EQ(g.run("clf; sgrid"), 0);  // clf lets the next grid command set it
  EXPECT_EQ(graphicsState.options & 0x7000, 0x2000);
  ASSERT_EQ(g.render(), 0);
  // The level "grid" draws the imaginary axis alone: x = 0 in the middle.
  const int32_t column = int32_t(graphicsState.xOffset);
  EXPECT_EQ(g.countColour(column, column, 17, 214, kCyan), 190);
  EXPECT_EQ(g.countColour(31, column - 1, 17, 214, kCyan) + g.countColour(column + 1, 236, 17, 214, kCyan), 0);
  // Value elements are drawn whatever the level.
  ASSERT_EQ(g.run("clf; plotoption('nogrid'); scale([-2 2 -2 2]); sgrid(0.5, 1)"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_GT(g.countColour(31, 236, 17, 214, kCyan), 100);
}

TEST(GridRender, FullZGridAndLogAxes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("zgrid"), 0);
  ASSERT_EQ(g.render(), 0);
  const int32_t circleOnly = g.countColour(31, 236, 17, 214, kCyan);
  EXPECT_GT(circleOnly, 300);
  ASSERT_EQ(g.run("plotoption('fullgrid')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_GT(g.countColour(31, 236, 17, 214, kCyan), 2 * circleOnly);
  // A damping curve of 1.2 draws nothing; of 1 the segment from 0 to 1.
  ASSERT_EQ(g.run("clf; plotoption('nogrid'); zgrid(1.2, [])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kCyan), 0);
  ASSERT_EQ(g.run("clf; plotoption('nogrid'); zgrid([0 1], [])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_GT(g.countColour(31, 236, 17, 214, kCyan), 300);
}

TEST(GridRender, BackgroundGridAtMinorTicks) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(0, 239, 0, 231, kCyan), 0);  // off by default
  ASSERT_EQ(g.run("plotoption('xgrid')"), 0);
  ASSERT_EQ(g.render(), 0);
  // x = 34.14 + 19.872 v: a vertical line at every minor tick (v = 1, 2, ...).
  for (int32_t v = 1; v <= 9; ++v) {
    const int32_t X = int32_t(34.14 + 19.872 * v);
    EXPECT_GT(g.countColour(X, X, 17, 214, kCyan), 150) << v;
  }
  EXPECT_EQ(g.countColour(31, 236, 100, 100, kCyan), 11);  // v = 0 .. 10
  ASSERT_EQ(g.run("plotoption('noxgrid'); plotoption('ygrid')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(100, 100, 17, 214, kCyan), 11);
  // A logarithmic axis: lines at 1, 2 and 5 times each decade (the minor
  // ticks of a decade 58 pixels high).
  ASSERT_EQ(g.run("clf; scale('linlog'); plot([0 1], [1 1000]); plotoption('ygrid')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(100, 100, 17, 214, kCyan), 9);
}

}  // namespace
