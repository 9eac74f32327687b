// contour: the chains of each level as the element words give them (open
// chains from edge to edge, closed chains with their second round), the
// levels it chooses, its styles and errors, a grid too small to trace and a
// nearly full draw buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graphics/graphics_fixture.h"

namespace {

using Words = std::vector<double>;

// Walks the elements from the start: each one's kind, and whether the walk
// lands exactly on the used count.
std::vector<int32_t> elementKinds(const GraphicsEngine& g, bool* landsOnUsed) {
  std::vector<int32_t> kinds;
  int32_t index = 0, next = 0;
  DrawElement e{};
  while (readElement(drawBuffer, g.used(), index, &e, &next)) {
    kinds.push_back(e.kind);
    index = next;
  }
  *landsOnUsed = index == g.used();
  return kinds;
}

TEST(ContourCommand, ClosedChainRunsASecondRound) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])"), 0);
  // One level (the two equal values), one chain of nine points from the
  // interior start (2, 2.5) round the peak twice to the marked start edge.
  EXPECT_EQ(g.words(7, g.used() - 7),
            (Words{7, -1, -1, 0, 0, 20,  //
                   9, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2, 2.5, -1}));
  EXPECT_EQ(graphicsState.limits[0], 1);
  EXPECT_EQ(graphicsState.limits[1], 3);
  EXPECT_EQ(graphicsState.limits[2], 1);
  EXPECT_EQ(graphicsState.limits[3], 3);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
}

TEST(ContourCommand, PlaneGivesOneStraightChainPerLevel) {
  GraphicsEngine g;
  // Z(i, j) = j - 1 over 3 rows and 5 columns: 7 levels 0.5 .. 3.5, each a
  // chain from the bottom edge to the top one, in the colour indices of the
  // default sequence (none, blue, red, magenta, green, cyan, yellow; the
  // colour word stays 0).
  ASSERT_EQ(g.run("contour(ones(3, 1) * (0:4))"), 0);
  const double styles[7] = {0, 1, 4, 5, 2, 3, 6};
  for (int32_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    const double x = 1 + 0.5 * (k + 1);  // the level k + 1 sits at column (k + 1) / 2
    EXPECT_EQ(g.words(7 + 14 * k, 14), (Words{7, -1, -1, styles[k], 0, 8, 3, x, x, x, 1, 2, 3, -1}));
  }
  EXPECT_EQ(g.used(), 7 + 7 * 14);
  // With pos the grid spans it: columns at 10 .. 18, rows at 0 and 4 .. 8.
  ASSERT_EQ(g.run("clf; contour(ones(3, 1) * (0:4), [10 18 0 8], [2 2])"), 0);
  EXPECT_EQ(g.words(7, 14), (Words{7, -1, -1, 0, 0, 8, 3, 14, 14, 14, 0, 4, 8, -1}));
  EXPECT_EQ(graphicsState.limits[0], 10);
  EXPECT_EQ(graphicsState.limits[1], 18);
  EXPECT_EQ(graphicsState.limits[3], 8);
  // A pos of equal x ends (or an empty one) falls back to the grid numbers.
  ASSERT_EQ(g.run("clf; contour(ones(3, 1) * (0:4), [2 2 0 8], [2 2])"), 0);
  EXPECT_EQ(g.words(13, 7), (Words{3, 3, 3, 3, 1, 2, 3}));
}

TEST(ContourCommand, LevelsChosenAutomaticallyOrGiven) {
  // The crossing of each level with the bottom row 0 1 ... 8 of a plane
  // gives the level itself as x - 1.
  struct Case {
    const char* line;
    Words levels;
  };
  const Case cases[] = {
      {"contour(ones(2, 1) * (0:8))", {1, 2, 3, 4, 5, 6, 7}},  // the default 7 of 0 .. 8
      {"contour(ones(2, 1) * (0:8), [], 3)", {2, 4, 6}},       // quarter points
      {"contour(ones(2, 1) * (0:8), [], 1.9)", {4}},           // the count truncated
      {"contour(ones(2, 1) * (0:8), [], [6.5 0.25 3])", {6.5, 0.25, 3}},
      {"contour(ones(2, 1) * (0:8), [], [])", {1, 2, 3, 4, 5, 6, 7}},
      {"contour(ones(2, 1) * (0:8), [], 0)", {}},
      {"contour(ones(2, 1) * (0:8), [], -3)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    GraphicsEngine g;
    ASSERT_EQ(g.run(c.line), 0);
    ASSERT_EQ(g.used(), 7 + 12 * int32_t(c.levels.size()));
    for (size_t k = 0; k < c.levels.size(); ++k) {
      EXPECT_EQ(g.word(7 + 12 * int32_t(k) + 6), 2);  // one chain of two points
      EXPECT_EQ(g.word(7 + 12 * int32_t(k) + 7), c.levels[k] + 1);
    }
  }
  // At most 100 automatic levels.
  GraphicsEngine g;
  ASSERT_EQ(g.run("contour(ones(2, 1) * (0:8), [], 500)"), 0);
  EXPECT_EQ(g.used(), 7 + 12 * 100);
  EXPECT_DOUBLE_EQ(g.word(7 + 12 * 99 + 7), 1 + 8.0 * 100 / 101);
}

TEST(ContourCommand, ChainsStartOnEveryEdgeWithTheHighSideOnTheRight) {
  GraphicsEngine g;
  // A valley: high on the left and right edges, low in the middle column.
  // The level 1 crosses twice: the chain on the left runs down from the
  // top edge, the one on the right up from the bottom edge.
  ASSERT_EQ(g.run("contour([2 0 2; 2 0 2], [], [1 1])"), 0);
  EXPECT_EQ(g.words(7, g.used() - 7), (Words{7, -1, -1, 0, 0, 11,     //
                                             2, 2.5, 2.5, 1, 2,        // bottom edge, upwards
                                             2, 1.5, 1.5, 2, 1, -1}));  // top edge, downwards
  // Turned on its side: the chains start on the left and right edges.
  ASSERT_EQ(g.run("clf; contour([2 2; 0 0; 2 2], [], [1 1])"), 0);
  EXPECT_EQ(g.words(7, g.used() - 7), (Words{7, -1, -1, 0, 0, 11,     //
                                             2, 1, 2, 1.5, 1.5,        // left edge, to the right
                                             2, 2, 1, 2.5, 2.5, -1}));  // right edge, to the left
}

TEST(ContourCommand, StyleStringAndArgumentErrors) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("contour(ones(2, 1) * (0:8), [], [2 4], 'r:')"), 0);
  EXPECT_EQ(g.word(7 + 3), 4 + 0x40);  // red, dotted, for every level
  EXPECT_EQ(g.word(7 + 4), 0xFF0000);
  EXPECT_EQ(g.word(19 + 3), 4 + 0x40);
  // A bad entry fails at its level: the levels before it stay.
  ASSERT_EQ(g.run("clf; contour(ones(2, 1) * (0:8), [], [2 4 6], 'g,q')"), stUnknownOpt);
  EXPECT_EQ(g.used(), 7 + 12);
  EXPECT_EQ(g.word(7 + 4), 0x00FF00);
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"contour(ones(3), [1 2 3])", stBadSize},
      {"contour(ones(3), [1 2 3 4 5])", stBadSize},
      {"contour('abc')", stWrongType},
      {"contour(ones(3), 'ab')", stWrongType},
      {"contour(ones(3), [], 'ab')", stWrongType},
      {"contour(ones(3), [], [], 5)", stWrongType},
      {"contour({1})", stWrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(g.run("clf"), 0);
    viewUpdateRequest = kViewNothing;
    EXPECT_EQ(g.run(c.line), c.status);
    EXPECT_EQ(g.used(), 0);
    EXPECT_EQ(viewUpdateRequest, kViewFigure);
  }
  // The visited map needs a byte for each grid point beyond the heights
  // themselves on the data stack: 3 when that space is short.
  ASSERT_EQ(g.run("Z = zeros(245, 245);"), 0);
  EXPECT_EQ(g.run("contour(Z)"), stDataOverflow);
}

TEST(ContourCommand, GridOfOneRowOrColumnHasNoChains) {
  // Nothing outside the grid is read: each level is an element with the
  // terminator only.
  for (const char* line : {"contour(1:5)", "contour((1:5)')", "contour(zeros(0, 3))", "contour(7, [], [1 2])"}) {
    SCOPED_TRACE(line);
    GraphicsEngine g;
    ASSERT_EQ(g.run(line), 0);
    const int32_t levels = (g.used() - 7) / 7;
    EXPECT_GE(levels, 2);
    for (int32_t k = 0; k < levels; ++k) {
      EXPECT_EQ(g.word(7 + 7 * k), 7);
      EXPECT_EQ(g.words(7 + 7 * k + 5, 2), (Words{1, -1}));
    }
    EXPECT_EQ(g.render(), 0);
  }
}

TEST(ContourCommand, NearlyFullBufferEndsTheElementInsideTheCapacity) {
  // Fill the buffer to within a few doubles of its end, then trace many
  // chains: each element keeps its count words, terminator and header
  // inside the capacity, and the walk over the buffer lands on used.
  for (int32_t left : {6, 7, 8, 9, 12, 20, 41, 300, 2001}) {
    SCOPED_TRACE(left);
    GraphicsEngine g;
    g.fillBufferLeaving(left);
    const int32_t st = g.run("v = 0:0.25:6.25; contour(sin(v') * cos(v), [], 9)");
    EXPECT_LE(g.used(), kDrawBufferCapacity);
    bool lands = false;
    const std::vector<int32_t> kinds = elementKinds(g, &lands);
    EXPECT_TRUE(lands);
    if (left < 7) {
      EXPECT_EQ(st, stDrawBufferTooSmall);
      EXPECT_EQ(g.used(), kDrawBufferCapacity - left);
    } else {
      // The elements that fit; the first level at least, its header and
      // terminator fit.
      EXPECT_GT(g.used(), kDrawBufferCapacity - left);
      EXPECT_EQ(kinds.back(), 7);
      EXPECT_EQ(g.word(g.used() - 1), -1);
    }
    EXPECT_EQ(g.render(), 0);
  }
}

TEST(ContourCommand, RenderedChainsFollowTheLevels) {
  GraphicsEngine g;
  // The level 5 of a plane rising along x: one vertical line over the
  // whole height of the plot area, in blue, and nothing else blue.
  ASSERT_EQ(g.run("scale([0 10 0 10]); contour(ones(3, 1) * (0:10), [0 10 0 10], [5 5], 'b')"), 0);
  ASSERT_EQ(g.render(), 0);
  constexpr uint32_t kBlue = 0x0000FF;
  int32_t columns = 0, tallest = 0, at = -1;
  for (int32_t x = 0; x < GraphicsEngine::kWidth; ++x) {
    const int32_t n = g.countColour(x, x, 0, GraphicsEngine::kHeight - 1, kBlue);
    if (n == 0) continue;
    ++columns;
    if (n > tallest) tallest = n, at = x;
  }
  EXPECT_EQ(columns, 1);
  EXPECT_GT(tallest, 180);
  EXPECT_NEAR(at, (30 + 237) / 2, 2);
}

}  // namespace
