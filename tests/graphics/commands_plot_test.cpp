// plot, line and circle: the exact element words they write, their
// argument and size errors, and the limits they widen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graphics/graphics_fixture.h"

namespace {

using Words = std::vector<double>;

constexpr double kRed = 0xFF0000;
constexpr double kGreen = 0x00FF00;

// The words after the BeginMarker of a fresh figure.
Words afterMarker(const GraphicsEngine& g) {
  EXPECT_GE(g.used(), 7);
  EXPECT_EQ(g.word(0), 63);
  return g.words(7, g.used() - 7);
}

TEST(PlotCommand, RowsAreCurves) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([1 2 3; 4 5 6])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0, 0, 7, 3, 1, 2, 3, 1, 2, 3,  //
                                   1, -1, 2, 0, 0, 7, 3, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(graphicsState.limitMode[0], kLimitAuto);
  EXPECT_EQ(graphicsState.limits[0], 1);
  EXPECT_EQ(graphicsState.limits[1], 3);
  EXPECT_EQ(graphicsState.limits[2], 1);
  EXPECT_EQ(graphicsState.limits[3], 6);
  EXPECT_EQ(graphicsState.threeD, 0);
}

TEST(PlotCommand, SharedRowOfXAndIncompatibleSizes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 1], [5 6; 7 8; 9 10])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0, 0, 5, 2, 0, 1, 5, 6,  //
                                   1, -1, 2, 0, 0, 5, 2, 0, 1, 7, 8,  //
                                   1, -1, 3, 0, 0, 5, 2, 0, 1, 9, 10}));
  // One row of y against several rows of x.
  ASSERT_EQ(g.run("clf; plot([0 1; 2 3], [5 6])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0, 0, 5, 2, 0, 1, 5, 6,  //
                                   1, -1, 2, 0, 0, 5, 2, 2, 3, 5, 6}));
  ASSERT_EQ(g.run("clf"), 0);
  EXPECT_EQ(g.run("plot(ones(2, 5), ones(3, 5))"), stIncompSize);
  EXPECT_EQ(g.run("plot(1:4, 1:5)"), stIncompSize);
  EXPECT_EQ(g.run("plot(1:3, 1:3, ones(2, 3))"), stIncompSize);
  EXPECT_EQ(g.used(), 0);
}

TEST(PlotCommand, StyleColoursAndId) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([1 2], [3 4], 'r', 7)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, 7, 1, 4, kRed, 5, 2, 1, 2, 3, 4}));
  ASSERT_EQ(g.run("clf; plot([1 2; 3 4], 'h(00FF00),Bo')"), 0);
  // Entry 1 'Bo': blue bold (8 + 1) with circle markers (6 x 32).
  EXPECT_EQ(afterMarker(g), (Words{1,        -1, 1, 0,
                                   kGreen,   5,  2, 1,
                                   2,        1,  2,  //
                                   1,        -1, 2, 8 + 1 + 6 * 32,
                                   0x0000FF, 5,  2, 1,
                                   2,        3,  4}));
  // plot(x, y, 7): the 7 is a z of one element, repeated at every point.
  ASSERT_EQ(g.run("clf; plot([1 2], [3 4], 7)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{9, -1, 1, 0, 0, 7, 2, 1, 2, 3, 4, 7, 7}));
  EXPECT_EQ(graphicsState.threeD, 1);
}

TEST(PlotCommand, BadStyleOfALaterCurveKeepsTheEarlierOnes) {
  GraphicsEngine g;
  EXPECT_EQ(g.run("plot([1 2; 3 4], 'r,q')"), stUnknownOpt);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 4, kRed, 5, 2, 1, 2, 1, 2}));
  // One curve only uses the first entry: accepted.
  EXPECT_EQ(g.run("plot([1 2], 'r,q')"), 0);
  EXPECT_EQ(g.run("plot([1 2], ',r')"), stUnknownOpt);
}

TEST(PlotCommand, Stairs) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([1 2 3], [4 5 6], 's')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0x400, 0, 11, 5, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}));
  // One point: the point alone. (Empty data are 0 x 0 and draw no curve.)
  ASSERT_EQ(g.run("clf; plot(2, 9, 's'); plot([], [], 's')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0x400, 0, 3, 1, 2, 9}));
  // With z the stairs bit stays but the curve is not expanded.
  ASSERT_EQ(g.run("clf; plot([1 2], [3 4], [5 6], 's')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{9, -1, 1, 0x400, 0, 7, 2, 1, 2, 3, 4, 5, 6}));
  // Stairs together with another bit of 10..15 is a plain curve ('A' sets 0x1800).
  ASSERT_EQ(g.run("clf; plot([1 2], [3 4], 'A')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{1, -1, 1, 0x1800, 0, 5, 2, 1, 2, 3, 4}));
}

TEST(PlotCommand, EmptyDataDrawNoCurve) {
  // An empty matrix is 0 x 0 whatever the dimensions asked for, so
  // zeros(8000, 0) has no rows: no curve, only the marker of the empty
  // figure, and nothing is written past the buffer.
  GraphicsEngine g;
  for (const char* line :
       {"plot(zeros(8000, 0))", "plot(zeros(1, 0), zeros(8000, 0), 's')", "plot(1:0, 1:0, zeros(3, 0))"}) {
    SCOPED_TRACE(line);
    ASSERT_EQ(g.run("clf"), 0);
    EXPECT_EQ(g.run(line), 0);
    EXPECT_EQ(g.words(0, g.used()), (Words{63, -1, -1, 0, 0, 1, 0}));
  }
}

TEST(PlotCommand, ArgumentPlaces) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"plot('r')", stBadArg},              // a style string needs data before it
      {"plot(1, 2, 3, 4, 'r')", stBadArg},  // more than three numeric arguments
      {"plot(1, 2, 3, 4)", stBadArg},       // four numeric arguments, no style
      {"plot(1:3, 'r', 1, 2)", stBadArg},   // more than the id after the style
      {"plot(1:3, 'r', [1 2])", stNonScalarArg},
      {"plot(int8(1:3))", stWrongType},
      {"plot(1:3, 'r', 'g')", stWrongType},  // the id is read as a real scalar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g.run(c.line), c.status);
    EXPECT_EQ(g.used(), 0);
  }
}

TEST(LineCommand, InfiniteLinesAndPlanePairs) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("line([1 1], 2)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{3, -1, 1, 0, 0, 3, 1, 1, 2}));
  // Lines take no part in automatic scaling.
  EXPECT_EQ(graphicsState.limits[0], kEmptyRangeMin);
  EXPECT_EQ(graphicsState.limits[1], kEmptyRangeMax);

  ASSERT_EQ(g.run("clf; line([1 0; 0 1], [2; 3], 'r,g', 5)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{3, 5, 1, 4, kRed, 3, 1, 0, 2,  //
                                   3, 5, 2, 2, kGreen, 3, 0, 1, 3}));

  ASSERT_EQ(g.run("clf; line([1 0 0; 0 1 0], [0; 0])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{10, -1, 1, 0, 0, 8, 1, 0, 0, 0, 0, 1, 0, 0}));
  // Both of one row: the second plane is empty.
  ASSERT_EQ(g.run("clf; line([1 2 3], 4)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{10, -1, 1, 0, 0, 8, 1, 2, 3, 4, 0, 0, 0, 0}));
  // One row of M serves every row of c.
  ASSERT_EQ(g.run("clf; line([1 2 3], [4; 5])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{10, -1, 1, 0, 0, 8, 1, 2, 3, 4, 1, 2, 3, 5}));
}

TEST(LineCommand, Errors) {
  GraphicsEngine g;
  EXPECT_EQ(g.run("line(eye(3), [0; 0; 0])"), stBadSize);  // three 3-column rows
  EXPECT_EQ(g.run("line([1 1], [1 2])"), stBadSize);       // c of two columns
  EXPECT_EQ(g.run("line([1 2 3 4], 1)"), stBadSize);       // M of four columns
  EXPECT_EQ(g.run("line(ones(2, 2), ones(3, 1))"), stIncompSize);
  EXPECT_EQ(g.run("line([1 1], 2, 'r', [1 2])"), stBadArg);
  EXPECT_EQ(g.run("line([1 1], 2, 3)"), stWrongType);
  EXPECT_EQ(g.used(), 0);
  // No rows against one row: nothing at all, not even the marker.
  EXPECT_EQ(g.run("line(zeros(0, 2), 1)"), 0);
  EXPECT_EQ(g.used(), 0);
}

TEST(CircleCommand, OneElementOrOnePerCircle) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("circle(0, 0, [1 2 3])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{4, -1, -1, 0, 0, 10, 3, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(graphicsState.limits[0], -3);
  EXPECT_EQ(graphicsState.limits[1], 3);
  EXPECT_EQ(graphicsState.limits[2], -3);
  EXPECT_EQ(graphicsState.limits[3], 3);

  ASSERT_EQ(g.run("clf; circle([1 2 3], 0, 1, 'r,g', 9)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{4, 9, 1, 4, kRed,   4, 1, 1, 0, 1,  //
                                   4, 9, 2, 2, kGreen, 4, 1, 2, 0, 1,  //
                                   4, 9, 3, 4, kRed,   4, 1, 3, 0, 1}));
  EXPECT_EQ(graphicsState.limits[0], 0);
  EXPECT_EQ(graphicsState.limits[1], 4);

  ASSERT_EQ(g.run("clf"), 0);
  EXPECT_EQ(g.run("circle([1 2], [1 2 3], 1)"), stIncompSize);
  EXPECT_EQ(g.run("circle(0, 0, 1, 'r', [1 2])"), stBadArg);
  EXPECT_EQ(g.run("circle(0, 0, 1, 'q')"), stUnknownOpt);
  EXPECT_EQ(g.run("circle([], [], [])"), 0);  // no circles: nothing written
  EXPECT_EQ(g.used(), 7);                     // only the marker of the failing 'q' call
}

}  // namespace
