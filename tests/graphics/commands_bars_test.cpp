// bar and barh: grouped, stacked and interval series, their geometry,
// styles, limits and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graphics/graphics_fixture.h"

namespace {

TEST(BarCommand, OneSeries) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("bar([1 2 3])"), 0);
  // {6, -1, 1, blue + fill, 0, 9}: flags 0, width 0.8, 3 bars (the default
  // colours are the StyleWord's colour index).
  EXPECT_EQ(g.words(7, 15), (std::vector<double>{6, -1, 1, 1 + 0x10, 0, 9, 0, 0.8, 3, 1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(g.used(), 22);
  EXPECT_EQ(graphicsState.limits[2], 0);  // the value axis includes 0
  EXPECT_EQ(graphicsState.limits[3], 3);
  EXPECT_EQ(graphicsState.limits[0], 0.6);
  EXPECT_EQ(graphicsState.limits[1], 3.4);
  ASSERT_EQ(g.run("clf; barh([5 10 15], [1 2 3], 0.5, '', 'r', 7)"), 0);
  // The width is relative to the spacing 5 of the positions: 2.5.
  EXPECT_EQ(g.words(7, 15), (std::vector<double>{6, 7, 1, 4 + 0x10, 0xFF0000, 9, 1, 2.5, 3, 5, 10, 15, 1, 2, 3}));
  EXPECT_EQ(graphicsState.limits[0], 0);  // values on x for barh
  EXPECT_EQ(graphicsState.limits[2], 3.75);
  EXPECT_EQ(graphicsState.limits[3], 16.25);
}

TEST(BarCommand, GroupedStackedAndIntervals) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("bar([1 2; 3 4])"), 0);
  const double step = 0.8 / 1.8, w = step * 0.8, offset = w / 2 - 0.4;
  EXPECT_EQ(g.words(13, 7), (std::vector<double>{0, w, 2, 1 + offset, 2 + offset, 1, 2}));
  EXPECT_EQ(g.words(20, 3), (std::vector<double>{6, -1, 2}));
  EXPECT_EQ(g.word(23), 4 + 0x10);  // the second series is red
  EXPECT_EQ(g.words(26, 7), (std::vector<double>{0, w, 2, 1 + offset + step, 2 + offset + step, 3, 4}));
  // Stacked: the sums first, each with the style entry of its row.
  ASSERT_EQ(g.run("clf; y = [1 2; 3 4]; bar(y, 's', 'g,m')"), 0);
  EXPECT_EQ(g.words(7, 13), (std::vector<double>{6, -1, 2, 5 + 0x10, 0xFF00FF, 7, 0, 0.8, 2, 1, 2, 4, 6}));
  EXPECT_EQ(g.words(20, 13), (std::vector<double>{6, -1, 1, 2 + 0x10, 0x00FF00, 7, 0, 0.8, 2, 1, 2, 1, 2}));
  ASSERT_EQ(g.run("disp(y)"), 0);  // the variable is left as it was
  EXPECT_EQ(g.out(), "     1     2\n     3     4\n");
  EXPECT_EQ(graphicsState.limits[3], 6);
  // Intervals: bases 0 0, values 1 2, curve index 1.
  ASSERT_EQ(g.run("clf; bar([0 0; 1 2], 'i')"), 0);
  EXPECT_EQ(g.words(7, 15), (std::vector<double>{6, -1, 1, 1 + 0x10, 0, 9, 2, 0.8, 2, 1, 2, 1, 2, 0, 0}));
  // x positions and a spacing of 2.
  ASSERT_EQ(g.run("clf; bar([0 2 4], [1 1 1], [0.5 1])"), 0);
  EXPECT_EQ(g.words(13, 6), (std::vector<double>{0, 1.0, 3, 0, 2, 4}));
}

TEST(BarCommand, Errors) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"bar('g')", 51},
      {"bar(1, 2, 3, 4)", 51},
      {"bar([1 2], 'q')", 52},
      {"bar([1 2 3], [1 2])", 20},
      {"bar([1 2; 3 4; 5 6], 'i')", 21},
      {"bar(1, 2, [1 2 3])", 21},
      {"bar([1 2], 'g', 'r', 'b')", 51},
      {"bar([1 2], 'g', 'h(12)')", 52},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run(c.line), c.status) << c.line;
  EXPECT_EQ(g.used(), 0);
  // An id right after the option string: no style string.
  ASSERT_EQ(g.run("bar([1 2], 'g', 4)"), 0);
  EXPECT_EQ(g.words(7, 5), (std::vector<double>{6, 4, 1, 1 + 0x10, 0}));
  drawBufferUsed = drawBufferCapacity - 20;
  EXPECT_EQ(g.run("bar([1 2 3 4])"), 10001);
  EXPECT_EQ(g.used(), drawBufferCapacity - 20);
  drawBufferUsed = 0;
}

}  // namespace

namespace {

TEST(QuiverCommand, ShaftsAndHeads) {
  GraphicsEngine g;
  // A 1 x 2 field at x = 1, 2, y = 1: the spacing 1 in x (and y takes it);
  // the longest arrow (length 2) becomes 0.9 long, the head a third of it.
  ASSERT_EQ(g.run("quiver([2 0], [0 1])"), 0);
  ASSERT_EQ(g.used(), 7 + 2 * (11 + 13));
  EXPECT_EQ(g.words(7, 11), (std::vector<double>{1, -1, -1, 0, 0, 5, 2, 1, 1 + 0.45 * 2, 1, 1}));
  const double h = 0.3 / 2, x1 = 1 + 0.9;
  EXPECT_EQ(g.words(18, 13),
            (std::vector<double>{1, -1, -1, 0, 0, 7, 3, x1 - h * 2, x1, x1 - h * 2, 1 + h, 1, 1 - h}));
  EXPECT_EQ(graphicsState.limits[0], 0);
  EXPECT_EQ(graphicsState.limits[1], 3);
  EXPECT_EQ(graphicsState.limits[2], 0);
  // s = 0: the arrows keep their length, heads a third of it; a style.
  ASSERT_EQ(g.run("clf; quiver([5 6], [7], [3 0], [0 3], 0, 'r')"), 0);
  EXPECT_EQ(g.words(7, 11), (std::vector<double>{1, -1, -1, 4, 0xFF0000, 5, 2, 5, 8, 7, 7}));
  EXPECT_EQ(g.words(18, 13), (std::vector<double>{1, -1, -1, 4, 0xFF0000, 7, 3, 7, 8, 7, 7.5, 7, 6.5}));
  // An empty field draws nothing; errors.
  ASSERT_EQ(g.run("clf; quiver([], [])"), 0);
  EXPECT_EQ(g.used(), 0);
  EXPECT_EQ(g.run("quiver([1 2], [1 2 3])"), 20);
  EXPECT_EQ(g.run("quiver([1 2 3], 1, [1 2], [1 2])"), 20);
  EXPECT_EQ(g.run("quiver(1, 1, 'q')"), 42);
  EXPECT_EQ(g.run("quiver(1, 1, 1, 'h(1)')"), 52);
  // A 50 x 50 field needs 60,000 doubles.
  EXPECT_EQ(g.run("quiver(ones(50), ones(50))"), 10001);
  EXPECT_EQ(g.used(), 0);
}

}  // namespace

namespace {

// The vertex numbers of a Triangles element whose count word is at index at.
std::vector<int32_t> triangleVertices(const GraphicsEngine& g, int32_t at, int32_t count) {
  std::vector<int32_t> v(size_t(3 * count));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(drawBuffer + at + 1);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24);
  (void)g;
  return v;
}

TEST(PlottriCommand, ExplicitStripAndFan) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plottri([0 1 0], [0 0 1], [1 2 3], [1 2 3])"), 0);
  // {11, -1, 1, style 0, colour 0, L = 9 + 4 + 1}: flags 1, n 3, x, y, z, k 1.
  EXPECT_EQ(g.words(7, 18), (std::vector<double>{11, -1, 1, 0, 0, 14, 1, 3, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1}));
  EXPECT_EQ(triangleVertices(g, 24, 1), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(g.used(), 7 + 6 + 14);
  EXPECT_TRUE(is3D(&graphicsState));
  EXPECT_EQ(graphicsState.limits[4], 1);
  EXPECT_EQ(graphicsState.limits[5], 3);
  // Five vertices: a fan and a strip of three triangles each.
  ASSERT_EQ(g.run("clf; v = 1:5; plottri(v, v, v, 'fan')"), 0);
  EXPECT_EQ(g.word(7 + 5), 15 + 4 + 4);
  EXPECT_EQ(g.word(30), 3);
  EXPECT_EQ(triangleVertices(g, 30, 3), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  ASSERT_EQ(g.run("clf; plottri(v, v, v, 'strip', 'fb', 'r', 9)"), 0);
  EXPECT_EQ(g.words(7, 7), (std::vector<double>{11, 9, 1, 4, 0xFF0000, 23, 3}));
  EXPECT_EQ(triangleVertices(g, 30, 3), (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  // A colour matrix is checked and not recorded; an option string of 'b'.
  ASSERT_EQ(g.run("clf; plottri(v, v, v, [1 2 3; 3 4 5], ones(5, 3), 'b')"), 0);
  EXPECT_EQ(g.word(13), 2);
  EXPECT_EQ(triangleVertices(g, 30, 2), (std::vector<int32_t>{0, 1, 2, 2, 3, 4}));
}

TEST(PlottriCommand, ShortStripsAndErrors) {
  GraphicsEngine g;
  // A strip or fan of fewer than three vertices has no triangles (not a
  // negative count that would disagree with the element's length).
  for (const char* line : {"plottri(1, 1, 1, 'strip')", "plottri([], [], [], 'fan')", "plottri(1:2, 1:2, 1:2, 'fan')"}) {
    ASSERT_EQ(g.run(std::string("clf; ") + line), 0) << line;
    const int32_t n = int32_t(g.word(14));
    EXPECT_EQ(g.word(15 + 3 * n), 0) << line;
    EXPECT_EQ(g.word(12), 3 * n + 4) << line;
    EXPECT_EQ(g.used(), 7 + 6 + 3 * n + 4) << line;
  }
  ASSERT_EQ(g.run("clf; plottri(1:3, 1:3, 1:3, zeros(0, 3))"), 0);
  EXPECT_EQ(g.word(15 + 9), 0);
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"plottri(1:3, 1:3, 1:3, [0 1 2])", 29},
      {"plottri(1:3, 1:3, 1:3, [1 2 4])", 29},
      {"plottri(1:3, 1:3, 1:3, [1 2 2.5])", 28},
      {"plottri(1:3, 1:3, 1:3, [1 2 NaN])", 28},
      {"plottri(1:3, 1:3, 1:3, [1 2])", 21},
      {"plottri(1:3, 1:3, 1:2, [1 2 3])", 20},
      {"plottri(1:3, 1:3, 1:3, 'ring')", 52},
      {"plottri(1:3, 1:3, 1:3, 'fan', 'q')", 52},
      {"plottri(1:3, 1:3, 1:3, 'fan', ones(3, 2))", 21},
      {"plottri(1:3, 1:3, 1:3, 'fan', ones(2, 3))", 20},
      {"plottri(1:3, 1:3, 1:3, 'fan', '', 'h(1)')", 52},
      {"plottri('abc', 1:3, 1:3, 'fan')", 43},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run("clf; " + std::string(c.line)), c.status) << c.line;
  EXPECT_EQ(g.used(), 0);
  // Nearly full buffers: the estimate, and a first element whose marker the
  // estimate leaves out.
  drawBufferUsed = drawBufferCapacity - 30;
  EXPECT_EQ(g.run("plottri(1:5, 1:5, 1:5, 'fan')"), 10001);
  EXPECT_EQ(g.used(), drawBufferCapacity - 30);
  drawBufferUsed = 0;
  ASSERT_EQ(g.run("n = floor((" + std::to_string(drawBufferCapacity) + " - 12) / 3); v = zeros(1, n);"), 0);
  EXPECT_EQ(g.run("plottri(v, v, v, zeros(0, 3))"), 10001);
  EXPECT_LE(g.used(), drawBufferCapacity);
  drawBufferUsed = 0;
}

}  // namespace
