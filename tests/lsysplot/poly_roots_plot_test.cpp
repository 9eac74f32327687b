// plotroots as typed: the SystemElement and the roots Polyline of each row
// (real and complex polynomials, leading zeros, a row of zeros), styles by
// row, the id, what draws nothing, its errors, a nearly full draw buffer,
// and the figure it renders: the markers of plot at the roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/graphics/graphics_fixture.h"

namespace {

using Words = std::vector<double>;

// The roots of a roots Polyline at index, sorted.
std::vector<std::pair<double, double>> rootsAt(const GraphicsEngine& g, int32_t index) {
  const int32_t d = int32_t(g.word(index + 6));
  std::vector<std::pair<double, double>> r;
  for (int32_t k = 0; k < d; ++k) r.push_back({g.word(index + 7 + k), g.word(index + 7 + d + k)});
  std::sort(r.begin(), r.end());
  return r;
}

TEST(PlotRootsCommand, WritesThePolynomialThenItsRoots) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plotroots([1 0 -1])"), 0);
  EXPECT_EQ(g.words(0, 7), (Words{63, -1, -1, 0, 0, 1, 0}));
  EXPECT_EQ(g.words(7, 10), (Words{37, -1, 1, 224, 0, 4, 2, 1, 0, -1}));
  EXPECT_EQ(g.words(17, 7), (Words{1, -1, 1, 224, 0, 5, 2}));
  EXPECT_EQ(rootsAt(g, 17), (std::vector<std::pair<double, double>>{{-1, 0}, {1, 0}}));
  EXPECT_EQ(g.used(), 17 + 11);
  // The roots are in the automatic limits.
  EXPECT_EQ(graphicsState.limits[0], -1);
  EXPECT_EQ(graphicsState.limits[1], 1);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);

  // A complex polynomial: kind 38, the imaginary parts after the real ones;
  // z + 1i has the root -1i.
  ASSERT_EQ(g.run("clf; plotroots([1 1i])"), 0);
  EXPECT_EQ(g.words(7, 11), (Words{38, -1, 1, 224, 0, 5, 1, 1, 0, 0, 1}));
  EXPECT_EQ(g.words(18, 9), (Words{1, -1, 1, 224, 0, 3, 1, 0, -1}));

  // Leading zeros are skipped; a row of zeros keeps its last coefficient
  // and has no roots.
  ASSERT_EQ(g.run("clf; plotroots([0 0 1 2; 0 0 0 0])"), 0);
  EXPECT_EQ(g.words(7, 9), (Words{37, -1, 1, 224, 0, 3, 1, 1, 2}));
  EXPECT_EQ(g.words(16, 9), (Words{1, -1, 1, 224, 0, 3, 1, -2, 0}));
  EXPECT_EQ(g.words(25, 8), (Words{37, -1, 2, 224, 0, 2, 0, 0}));
  EXPECT_EQ(g.words(33, 7), (Words{1, -1, 2, 224, 0, 1, 0}));
  EXPECT_EQ(g.used(), 40);
}

TEST(PlotRootsCommand, StylesByRowAndTheId) {
  GraphicsEngine g;
  // Entries repeat modulo their count: 'o', '+', 'o' (with red on row 2).
  ASSERT_EQ(g.run("plotroots([1 1; 1 2; 1 3], 'o,r+', 7)"), 0);
  const double styles[3] = {192, 256 + 4, 192};
  const double colours[3] = {0, 0xFF0000, 0};
  int32_t index = 7;
  for (int32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(g.words(index, 6), (Words{37, 7, double(row + 1), styles[row], colours[row], 3}));
    index += 9;
    EXPECT_EQ(g.words(index, 9), (Words{1, 7, double(row + 1), styles[row], colours[row], 3, 1, -double(row + 1), 0}));
    index += 9;
  }
  EXPECT_EQ(g.used(), index);
}

TEST(PlotRootsCommand, WhatDrawsNothingAndTheErrors) {
  GraphicsEngine g;
  // A single column, or no rows: nothing, not even the BeginMarker.
  ASSERT_EQ(g.run("plotroots([1; 2; 3])"), 0);
  ASSERT_EQ(g.run("plotroots(zeros(0, 3))"), 0);
  EXPECT_EQ(g.used(), 0);
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"plotroots([1 2], 'x', [1 2])", 51},  // an id that is not 1 x 1
      {"plotroots([1 2], 5)", 42},           // a style that is not text
      {"plotroots([1 2], 'q')", 52},         // a style that does not parse
      {"plotroots('ab')", 42},               // not a double matrix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g.run(c.line), c.status);
    EXPECT_EQ(viewUpdateRequest, kViewFigure);
  }
}

TEST(PlotRootsCommand, NearlyFullBufferKeepsTheRowsThatFit) {
  GraphicsEngine g;
  g.fillBufferLeaving(40);
  // Row 1 (degree 2) needs 10 + 11 doubles and its copy (3) and work (6):
  // it fits; row 2 then has its SystemElement (10 doubles) but not its
  // roots, copy and work (11 + 3 + 6), and answers 10001.
  EXPECT_EQ(g.run("plotroots([1 0 -1; 1 0 -4])"), 10001);
  EXPECT_EQ(g.used(), kDrawBufferCapacity - 40 + 21 + 10);
  EXPECT_EQ(g.word(kDrawBufferCapacity - 40 + 21), 37);
  // A degree too high for any room.
  EXPECT_EQ(g.run("clf; plotroots(ones(1, 400))"), 10001);
  EXPECT_EQ(g.used(), 7 + 6 + 401);
}

// The whole figure, row by row.
std::vector<uint32_t> figurePixels(const GraphicsEngine& g) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < GraphicsEngine::kHeight; ++y)
    for (int32_t x = 0; x < GraphicsEngine::kWidth; ++x) p.push_back(g.pixel(x, y));
  return p;
}

std::string numbers(const Words& v) {
  std::string s = "[";
  char text[40];
  for (double x : v) {
    std::snprintf(text, sizeof text, " %.17g", x);
    s += text;
  }
  return s + "]";
}

TEST(PlotRootsCommand, RendersAsMarkersOfPlotAtTheRoots) {
  // The SystemElements draw nothing: the figure is the one of plot with the
  // same points in the same markers.
  std::vector<uint32_t> roots;
  std::string plots;
  {
    GraphicsEngine a;
    ASSERT_EQ(a.run("plotroots([1 0 -1; 1 -1 2], 'o,x')"), 0);
    ASSERT_EQ(a.render(), 0);
    roots = figurePixels(a);
    const char* markers[2] = {"o", "x"};
    int32_t index = 7;
    for (int32_t row = 0; row < 2; ++row) {
      index += 6 + int32_t(a.word(index + 5));  // the SystemElement
      const int32_t d = int32_t(a.word(index + 6));
      plots += "plot(" + numbers(a.words(index + 7, d)) + ", " + numbers(a.words(index + 7 + d, d)) + ", '" +
               markers[row] + "');";
      index += 6 + int32_t(a.word(index + 5));
    }
  }
  GraphicsEngine b;
  ASSERT_EQ(b.run(plots), 0) << plots;
  ASSERT_EQ(b.render(), 0);
  EXPECT_GT(b.countColour(0, GraphicsEngine::kWidth - 1, 0, GraphicsEngine::kHeight - 1, 0x000000), 100);
  EXPECT_TRUE(figurePixels(b) == roots) << plots;
}

}  // namespace
