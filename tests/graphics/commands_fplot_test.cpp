// fplot: the samples it takes (range, step control, extra arguments, id and
// style) as the element words give them, its errors, and the busy mark
// through every way its pending call can end: an error in the user
// function, a break, an fplot inside the user function, and a user function
// that draws into the buffer under the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/context.h"
#include "graphics/mapping.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

using Words = std::vector<double>;

// The polyline that starts at index at: its x and y values.
struct Curve {
  int32_t n = 0;
  Words x, y;
};
Curve curveAt(const GraphicsEngine& g, int32_t at) {
  Curve c;
  EXPECT_EQ(g.word(at), 1);
  c.n = int32_t(g.word(at + 6));
  EXPECT_EQ(g.word(at + 5), 2 * c.n + 1);
  c.x = g.words(at + 7, c.n);
  c.y = g.words(at + 7 + c.n, c.n);
  return c;
}

TEST(FplotCommand, StraightLineKeepsTheLargestStep) {
  GraphicsEngine g;
  // A fresh figure: -5 .. 5, every sample accepted at steps of 0.1, the
  // last one at b itself.
  ASSERT_EQ(g.run("fplot(inline('2*x+1'))"), 0);
  EXPECT_EQ(g.word(0), 63);
  const Curve c = curveAt(g, 7);
  ASSERT_GE(c.n, 101);
  ASSERT_LE(c.n, 102);
  EXPECT_EQ(c.x.front(), -5);
  EXPECT_EQ(c.x.back(), 5);
  for (int32_t i = 0; i < c.n; ++i) {
    EXPECT_EQ(c.y[size_t(i)], 2 * c.x[size_t(i)] + 1) << i;
    if (i > 0 && i + 1 < c.n) {
      EXPECT_NEAR(c.x[size_t(i)] - c.x[size_t(i - 1)], 0.1, 1e-12) << i;
    }
  }
  EXPECT_EQ(g.words(7, 5), (Words{1, -1, 1, 0, 0}));
  EXPECT_EQ(g.used(), 7 + 6 + 2 * c.n + 1);
  // The limits take the curve in.
  EXPECT_EQ(graphicsState.limits[0], -5);
  EXPECT_EQ(graphicsState.limits[1], 5);
  EXPECT_EQ(graphicsState.limits[2], -9);
  EXPECT_EQ(graphicsState.limits[3], 11);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  EXPECT_EQ(fplotBusy, 0);
}

TEST(FplotCommand, StepsShrinkWhereTheCurveBends) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([0.02 0.4 -1.1 1.1]); fplot(inline('sin(1/x)'), [0.02 0.4])"), 0);
  const Curve c = curveAt(g, 7);
  EXPECT_EQ(c.x.front(), 0.02);
  EXPECT_EQ(c.x.back(), 0.4);
  // Steps between hmin and hmax of the range 0.38; small near 0.02, where
  // the function swings fastest, and the largest towards 0.4.
  double smallest = 1, largest = 0;
  for (int32_t i = 1; i < c.n; ++i) {
    const double step = c.x[size_t(i)] - c.x[size_t(i - 1)];
    EXPECT_EQ(c.y[size_t(i)], std::sin(1 / c.x[size_t(i)])) << i;
    smallest = std::min(smallest, step);
    if (i + 1 < c.n) largest = std::max(largest, step);
  }
  EXPECT_NEAR(smallest, 0.00038, 1e-12);
  EXPECT_NEAR(largest, 0.0038, 1e-12);
  EXPECT_NEAR(c.x[1] - c.x[0], 0.0038, 1e-12);  // the first two samples are always taken
  EXPECT_GT(c.n, 200);
}

TEST(FplotCommand, RangeComesFromTheGivenLimits) {
  GraphicsEngine g;
  // Given x limits: the visible range (the limits widened by the mapping's
  // margin) is sampled, and a range argument is cut to it.
  ASSERT_EQ(g.run("scale([0 2 -1 1]); fplot(inline('x'))"), 0);
  double lo = 0, hi = 0;
  visibleRangeX(&graphicsState, &lo, &hi);
  ASSERT_LT(lo, 0);
  Curve c = curveAt(g, 7);
  EXPECT_EQ(c.x.front(), lo);
  EXPECT_EQ(c.x.back(), hi);
  int32_t at = g.used();
  ASSERT_EQ(g.run("fplot(inline('x'), [1 5])"), 0);
  c = curveAt(g, at);
  EXPECT_EQ(c.x.front(), 1);
  EXPECT_EQ(c.x.back(), hi);
  // Wholly to the right of the visible range: nothing drawn, answer 0.
  at = g.used();
  ASSERT_EQ(g.run("fplot(inline('x'), [5 6])"), 0);
  EXPECT_EQ(g.used(), at);
  EXPECT_EQ(fplotBusy, 0);
  // An empty range counts as absent; a range of one point is one sample.
  ASSERT_EQ(g.run("clf; fplot(inline('x'), [])"), 0);
  EXPECT_EQ(curveAt(g, 7).x.front(), -5);
  ASSERT_EQ(g.run("clf; fplot(inline('x'), [2 2])"), 0);
  EXPECT_EQ(g.words(7, 9), (Words{1, -1, 1, 0, 0, 3, 1, 2, 2}));
}

TEST(FplotCommand, ExtraArgumentsStyleAndId) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("function y = scaled(x, c, d), y = c * x + d;"), 0);
  ASSERT_EQ(g.run("fplot(@scaled, [0 1], 'r', 3, 10, 0.5)"), 0);
  // f(x, 10, 0.5) for every sample; id 3, red.
  EXPECT_EQ(g.words(7, 5), (Words{1, 3, 1, 4, 0xFF0000}));
  const Curve c = curveAt(g, 7);
  for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(c.y[size_t(i)], 10 * c.x[size_t(i)] + 0.5) << i;
  // A function reference to a built-in, and an inline function of two
  // inputs with its parameter.
  ASSERT_EQ(g.run("clf; fplot(@sin, [0 1])"), 0);
  EXPECT_EQ(curveAt(g, 7).y.back(), std::sin(1.0));
  ASSERT_EQ(g.run("clf; fplot(inline('x + p', 'x', 'p'), [0 1], '', -1, 4)"), 0);
  EXPECT_EQ(curveAt(g, 7).y.front(), 4);
  EXPECT_EQ(g.word(8), -1);
}

TEST(FplotCommand, ArgumentAndResultErrors) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("function y = pair(x), y = [x x];"), 0);
  ASSERT_EQ(g.run("function y = cplx(x), y = x + 1j;"), 0);
  ASSERT_EQ(g.run("function y = chars(x), y = 'ab';"), 0);
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"fplot(5)", stWrongTypeArg},
      {"fplot('sin')", stWrongTypeArg},
      {"fplot(@sin, 'ab')", stWrongTypeArg},
      {"fplot(@sin, [0 1], 3)", stWrongTypeArg},
      {"fplot(@sin, [0 1], 'r', 'x')", stWrongTypeArg},
      {"fplot(@sin, [0 1 2])", stBadSize},
      {"fplot(@sin, [NaN 1])", stBadArg},
      {"fplot(@sin, [0 Inf])", stBadArg},
      {"fplot(@pair)", stNonScalarArg},
      {"fplot(@cplx)", stWrongType},
      {"fplot(@chars)", stWrongType},
      {"fplot(@nosuchfunction)", -1},  // whatever the call answers
      // A bad style entry is found at the end: nothing is written.
      {"fplot(@sin, [0 1], 'q')", stUnknownOpt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(g.run("clf"), 0);
    viewUpdateRequest = kViewNothing;
    const int32_t st = g.run(c.line);
    if (c.status >= 0) {
      EXPECT_EQ(st, c.status);
    }
    EXPECT_NE(st, 0);
    EXPECT_LE(g.used(), 7);  // the marker at most
    EXPECT_EQ(fplotBusy, 0);
    EXPECT_EQ(viewUpdateRequest, kViewFigure);
    // The next fplot runs.
    EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
  }
}

TEST(FplotCommand, ErrorInTheUserFunctionClearsTheBusyMark) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("function y = late(x), if x > 0, error('too far'), end, y = x;"), 0);
  // The error unwinds the pending call; the next fplot is not refused.
  EXPECT_NE(g.run("fplot(@late, [-1 1])"), 0);
  EXPECT_NE(g.err().find("too far"), std::string::npos) << g.err();
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
  EXPECT_EQ(fplotBusy, 0);
  // Caught on the same command line: the fplot after it runs as well.
  ASSERT_EQ(g.run("clf; try, fplot(@late, [-1 1]), catch, disp(lasterr), end, fplot(@sin, [0 1])"), 0);
  EXPECT_NE(g.out().find("too far"), std::string::npos) << g.out();
  EXPECT_EQ(curveAt(g, 7).y.back(), std::sin(1.0));
  EXPECT_EQ(fplotBusy, 0);
}

TEST(FplotCommand, FplotInsideTheUserFunctionIsRefused) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("function y = nested(x), fplot(@sin, [0 1]); y = x;"), 0);
  EXPECT_EQ(g.run("fplot(@nested, [0 1])"), stBadContext);
  EXPECT_EQ(g.used(), 7);
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
  // Caught inside the user function, the refusal leaves the outer fplot
  // running to its end.
  ASSERT_EQ(g.run("function y = careful(x), try, fplot(@sin, [0 1]); catch, end, y = 2 * x;"), 0);
  ASSERT_EQ(g.run("clf; fplot(@careful, [0 1])"), 0);
  const Curve c = curveAt(g, 7);
  EXPECT_EQ(c.y.back(), 2);
  EXPECT_EQ(g.used(), 7 + 6 + 2 * c.n + 1);
  EXPECT_EQ(fplotBusy, 0);
}

TEST(FplotCommand, UserFunctionThatDrawsEndsTheCommand) {
  // The user function's plot writes where the samples lie: the command
  // ends with 210 and writes nothing of its own; the plot's element stays.
  GraphicsEngine g;
  ASSERT_EQ(g.run("function y = drawing(x), plot([0 1]); y = x;"), 0);
  EXPECT_EQ(g.run("fplot(@drawing, [0 1])"), stBadContext);
  EXPECT_EQ(g.used(), 7 + 6 + 5);
  EXPECT_EQ(g.word(7), 1);
  EXPECT_EQ(g.word(12), 5);
  EXPECT_EQ(fplotBusy, 0);
  // So does one that empties the buffer.
  ASSERT_EQ(g.run("function y = clearing(x), clf; y = x;"), 0);
  EXPECT_EQ(g.run("clf; fplot(@clearing, [0 1])"), stBadContext);
  EXPECT_EQ(g.used(), 0);
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
}

// A break test that asks to stop from its n-th poll on.
struct BreakAfter {
  int32_t polls = 0;
  int32_t at = 0;
  static bool poll(void* arg) {
    auto* b = static_cast<BreakAfter*>(arg);
    return ++b->polls >= b->at;
  }
};

TEST(FplotCommand, BreakEndsTheCommand) {
  GraphicsEngine g;
  // The break asked for before a call of the user function: the call is
  // not made, the command ends with 221.
  BreakAfter b;
  b.at = 5;
  setAbortPoll(g.ctx, &BreakAfter::poll, &b);
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), stHalted);
  setAbortPoll(g.ctx, nullptr, nullptr);
  EXPECT_EQ(fplotBusy, 0);
  EXPECT_EQ(g.used(), 7);
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
  // A break inside a loop of the user function unwinds the pending call.
  ASSERT_EQ(g.run("function y = slow(x), y = 0; for i = 1:1000, y = y + x; end"), 0);
  BreakAfter inLoop;
  inLoop.at = 50;
  setAbortPoll(g.ctx, &BreakAfter::poll, &inLoop);
  const int32_t st = g.run("clf; fplot(@slow, [0 1])");
  setAbortPoll(g.ctx, nullptr, nullptr);
  EXPECT_EQ(st, stHalted);
  EXPECT_EQ(g.run("fplot(@sin, [0 1])"), 0);
  EXPECT_EQ(fplotBusy, 0);
}

TEST(FplotCommand, SamplesStopWhenTheRoomIsFull) {
  // The room of N samples runs out before the range ends: the curve is drawn
  // with the N samples taken.
  for (int32_t left : {16, 17, 40, 41}) {
    SCOPED_TRACE(left);
    GraphicsEngine g;
    g.fillBufferLeaving(left);
    const int32_t st = g.run("fplot(inline('x'))");
    if (left <= 16) {
      EXPECT_EQ(st, stDrawBufferTooSmall);
      EXPECT_EQ(g.used(), kDrawBufferCapacity - left);
      continue;
    }
    ASSERT_EQ(st, 0);
    const int32_t room = (left - 7) / 2;
    const Curve c = curveAt(g, kDrawBufferCapacity - left);
    EXPECT_EQ(c.n, room);
    EXPECT_EQ(c.x.front(), -5);
    EXPECT_NEAR(c.x.back(), -5 + 0.1 * (room - 1), 1e-12);
    EXPECT_EQ(g.used(), kDrawBufferCapacity - left + 7 + 2 * room);
    EXPECT_LE(g.used(), kDrawBufferCapacity);
    EXPECT_EQ(fplotBusy, 0);
    EXPECT_EQ(g.render(), 0);
  }
}

}  // namespace
