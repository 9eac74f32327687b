// step, impulse, dstep and dimpulse: the elements they draw, the grid and
// its leading points, the discrete layouts, the results, and the guards
// (sizes beyond 1,000,000 steps, a full draw buffer, degenerate systems).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Words = std::vector<double>;

// The element at index i of the draw buffer: {kind, L} and its start.
struct Element {
  int32_t at;
  int32_t kind;
  int32_t length;
};
std::vector<Element> elements(const GraphicsEngine& g) {
  std::vector<Element> out;
  for (int32_t i = 0; i < g.used();) {
    out.push_back({i, int32_t(g.word(i)), int32_t(g.word(i + 5))});
    i += 6 + int32_t(g.word(i + 5));
  }
  return out;
}

TEST(TimeResponse, StepOfAFirstOrderSystem) {
  LsysEngine g;
  ASSERT_EQ(g.run("step(1, [1 1], 'r')"), 0);
  const std::vector<Element> e = elements(g);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].kind, 63);
  EXPECT_EQ(e[1].kind, 28);
  // One Polyline of 203 points in the row's style.
  const int32_t p = e[2].at;
  EXPECT_EQ(g.words(p, 7), (Words{1, -1, 1, 4, 0xFF0000, 407, 203}));
  const double* t = drawBuffer + p + 7;
  const double* y = t + 203;
  EXPECT_EQ((Words{t[0], t[1], t[2]}), (Words{0, 0, 0}));
  EXPECT_EQ((Words{y[0], y[1], y[2]}), (Words{0, 0, 0}));
  EXPECT_DOUBLE_EQ(t[3], 0.05);
  EXPECT_DOUBLE_EQ(t[202], 10);
  EXPECT_NEAR(y[3], 1 - std::exp(-0.05), 1e-14);
  EXPECT_NEAR(y[202], 1 - std::exp(-10.0), 1e-13);
  // The automatic limits took the curve.
  EXPECT_EQ(graphicsState.limitMode[0], kLimitAuto);
  EXPECT_EQ(graphicsState.limits[0], 0);
  EXPECT_DOUBLE_EQ(graphicsState.limits[1], 10);

  // The data form: the same 203 points, leading ones included; nothing drawn.
  ASSERT_EQ(g.run("clf; [y, t] = step(1, [1 1]); keep(y); keep(t); y1 = step(1, [1 1]); keep(y1)"), 0);
  EXPECT_EQ(g.used(), 0);
  ASSERT_EQ(kept().size(), 3u);
  EXPECT_EQ(kept()[0].rows, 203);
  EXPECT_EQ(kept()[0].cols, 1);
  EXPECT_EQ(kept()[1].rows, 203);
  EXPECT_EQ((Words{kept()[1].data[0], kept()[1].data[1], kept()[1].data[2]}), (Words{0, 0, 0}));
  EXPECT_NEAR(kept()[0].data[202], 1 - std::exp(-10.0), 1e-13);
  EXPECT_EQ(kept()[2].data, kept()[0].data);
}

TEST(TimeResponse, StateSpaceOutputsShareTheirGrid) {
  LsysEngine g;
  ASSERT_EQ(g.run("step(-1, 1, [1; 2; 3], [0; 0; 0], 'r,g,b')"), 0);
  const std::vector<Element> e = elements(g);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[1].kind, 32);
  const double colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int32_t j = 0; j < 3; ++j) {
    const int32_t p = e[2 + j].at;
    EXPECT_EQ(g.word(p), 1);
    EXPECT_EQ(g.word(p + 2), 1) << "curve index of every output";
    EXPECT_EQ(g.word(p + 4), colours[j]);
    EXPECT_EQ(g.words(p + 7, 203), g.words(e[2].at + 7, 203)) << "times of output " << j;
    EXPECT_NEAR(g.word(p + 7 + 203 + 202), (j + 1) * (1 - std::exp(-10.0)), 1e-12);
  }
  // Results: one column an output, row k at time k.
  ASSERT_EQ(g.run("clf; [y, t] = step(-1, 1, [1; 2; 3], [0; 0; 1]); keep(y)"), 0);
  const KeptMatrix& y = kept()[0];
  ASSERT_EQ(y.rows, 203);
  ASSERT_EQ(y.cols, 3);
  EXPECT_EQ(y.at(2, 2), 1);  // D at t = 0
  EXPECT_NEAR(y.at(202, 1), 2 * (1 - std::exp(-10.0)), 1e-12);
}

TEST(TimeResponse, ImpulseResponses) {
  LsysEngine g;
  // A pole at 0: the constant coefficient is dropped, 1/(s(s+1)) has the
  // impulse response 1 - e^-t (its span counts the pole at -1 only).
  ASSERT_EQ(g.run("[y, t] = impulse(1, [1 1 0]); keep(y); keep(t)"), 0);
  EXPECT_DOUBLE_EQ(kept()[1].data[202], 10);
  EXPECT_NEAR(kept()[0].data[202], 1 - std::exp(-10.0), 1e-12);
  EXPECT_NEAR(kept()[0].data[3], 1 - std::exp(-0.05), 1e-14);
  // Otherwise the numerator is multiplied by s: 1/(s+1) gives e^-t.
  ASSERT_EQ(g.run("[y, t] = impulse(1, [1 1]); keep(y)"), 0);
  EXPECT_EQ(kept()[2].data[1], 0);
  EXPECT_NEAR(kept()[2].data[2], 1, 1e-14);
  EXPECT_NEAR(kept()[2].data[202], std::exp(-10.0), 1e-14);
  // A state-space model: C A x + C B.
  ASSERT_EQ(g.run("[y, t] = impulse(-2, 1, 3, 0); keep(y)"), 0);
  EXPECT_NEAR(kept()[3].data[2], 3, 1e-14);
  EXPECT_NEAR(kept()[3].data[202], 3 * std::exp(-10.0), 1e-14);
  // dimpulse of equal degrees starts at num[0]/den[0].
  ASSERT_EQ(g.run("[y, t] = dimpulse([2 1], [4 1], 1); keep(y); keep(t)"), 0);
  EXPECT_EQ(kept()[5].data[0], 0);  // the leading point at T0 = 0
  EXPECT_EQ(kept()[5].data[1], 0);
  EXPECT_EQ(kept()[4].data[1], 0.5);
  EXPECT_EQ(kept()[4].data[2], (1 - 0.5) / 4);  // y1 = (num[1] - den[1] y0) / 4
}

// The layouts of the discrete samples: 1/(z - 0.5) with Ts = 1 has the span
// 10/ln 2 = 14.4, so Ns = 15 and the samples 0, 1, 1.5, 1.75 ...
TEST(TimeResponse, DiscreteLayouts) {
  LsysEngine g;
  ASSERT_EQ(g.run("[y, t] = dstep(1, [1 -0.5], 1, 's'); keep(y); keep(t)"), 0);
  ASSERT_EQ(kept()[0].rows, 2 + 2 * 15 + 1);
  EXPECT_EQ(Words(kept()[1].data.begin(), kept()[1].data.begin() + 8), (Words{0, 0, 0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(Words(kept()[0].data.begin(), kept()[0].data.begin() + 8), (Words{0, 0, 0, 0, 1, 1, 1.5, 1.5}));
  EXPECT_EQ(kept()[1].data.back(), 15);
  // Line: one leading point at T0 = 0, then the 16 samples.
  ASSERT_EQ(g.run("[y, t] = dstep(1, [1 -0.5], 1); keep(y); keep(t)"), 0);
  ASSERT_EQ(kept()[2].rows, 17);
  EXPECT_EQ(Words(kept()[3].data.begin(), kept()[3].data.begin() + 4), (Words{0, 0, 1, 2}));
  EXPECT_EQ(Words(kept()[2].data.begin(), kept()[2].data.begin() + 4), (Words{0, 0, 1, 1.5}));
  // Locked limits from -2.5: markers from floor(-2.5) = -3 with zeros before
  // 0; a line gets a second leading point at -Ts.
  ASSERT_EQ(g.run("clf; scale('lock', [-2.5 10 0 2]);"), 0);
  ASSERT_EQ(g.run("[y, t] = dstep(1, [1 -0.5], 1, 'o'); keep(y); keep(t)"), 0);
  EXPECT_EQ(Words(kept()[5].data.begin(), kept()[5].data.begin() + 5), (Words{-3, -2, -1, 0, 1}));
  EXPECT_EQ(Words(kept()[4].data.begin(), kept()[4].data.begin() + 5), (Words{0, 0, 0, 0, 1}));
  EXPECT_EQ(kept()[5].data.back(), 10);
  ASSERT_EQ(g.run("[y, t] = dstep(1, [1 -0.5], 1); keep(t)"), 0);
  EXPECT_EQ(Words(kept()[6].data.begin(), kept()[6].data.begin() + 4), (Words{-2.5, -1, 0, 1}));
  // The first curve's style decides for every output of a model: a discrete
  // state-space model with two outputs, stairs.
  ASSERT_EQ(g.run("clf; dstep(0.5, 1, [1; 2], [0; 0], 1, 's,o')"), 0);
  const std::vector<Element> e = elements(g);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(g.word(e[2].at + 6), 2 + 2 * 15 + 1);
  EXPECT_EQ(g.word(e[3].at + 6), 2 + 2 * 15 + 1);
}

TEST(TimeResponse, ViewsStartingRightOfZero) {
  LsysEngine g;
  ASSERT_EQ(g.run("scale('lock', [2 12 0 1]); [y, t] = step(1, [1 1]); keep(y); keep(t)"), 0);
  const KeptMatrix& y = kept()[0];
  const KeptMatrix& t = kept()[1];
  // No leading points; T0 lies on a sample (k0 = trunc(2/0.05), dt = 2/k0).
  ASSERT_EQ(t.rows, 201);
  EXPECT_NEAR(t.data[0], 2, 1e-14);
  EXPECT_NEAR(y.data[0], 1 - std::exp(-2.0), 1e-12);
  EXPECT_NEAR(y.data[200], 1 - std::exp(-t.data[200]), 1e-12);
  // A state-space model far to the right would take more than 1,000,000
  // steps, a transfer function too; so would a discrete span.
  EXPECT_EQ(g.run("clf; scale('lock', [1e7 1.00001e7 0 1]); step(-1, 1, 1, 0)"), stObjTooLarge);
  EXPECT_EQ(g.run("step(1, [1 1])"), stObjTooLarge);
  EXPECT_EQ(g.run("clf; scale([0 2e6]); [y, t] = dstep(1, [1 -0.5], 1)"), stObjTooLarge);
}

TEST(TimeResponse, AnIntegratorDrawsItsRamp) {
  LsysEngine g;
  // The pole at 0 gives no span: the response runs over the default 10.
  ASSERT_EQ(g.run("[y, t] = step(1, [1 0]); keep(y); keep(t)"), 0);
  ASSERT_EQ(kept()[0].rows, 203);
  EXPECT_DOUBLE_EQ(kept()[1].data[202], 10);
  EXPECT_NEAR(kept()[0].data[202], 10, 1e-12);
  EXPECT_NEAR(kept()[0].data[102], 5, 1e-12);
  ASSERT_EQ(g.run("clf; step(1, [1 0])"), 0);
  EXPECT_EQ(elements(g).size(), 3u);
  EXPECT_NEAR(graphicsState.limits[3], 10, 1e-12);
}

TEST(TimeResponse, RefusedSystemsAndTheRoom) {
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      // Improper once the leading zeros are gone.
      {"step([1 1], [0 1])", stIncompSize},
      {"impulse([0 1], [0 0 1])", stIncompSize},
      {"dimpulse([1 1], [0 1], 1)", stIncompSize},
      // A zero denominator, sampling times that are not positive numbers.
      {"step(1, [0 0])", stBadArg},
      {"dstep(1, [1 0.5], -1)", stBadArg},
      {"dstep(1, [1 0.5], 0)", stBadArg},
      {"dimpulse(1, [1 0.5], NaN)", stBadArg},
      // A gain without dynamics.
      {"step(2, 4)", 0},
      {"dstep(zeros(0, 0), zeros(0, 0), zeros(1, 0), 3, 0.5)", 0},
  };
  for (const Case& c : cases) {
    LsysEngine g;
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
  }
  // The curve fits but the work arrays do not: 10001, used unchanged by the
  // generator (the SystemElement of 11 doubles stays).
  LsysEngine g;
  drawBufferUsed = drawBufferCapacity - 11 - 413 - 10;
  EXPECT_EQ(g.run("step(1, [1 1])"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), drawBufferCapacity - 413 - 10);
  drawBufferUsed = drawBufferCapacity - 11 - 413 - 22;
  EXPECT_EQ(g.run("step(1, [1 1])"), 0);
  EXPECT_EQ(g.used(), drawBufferCapacity - 22);
}

}  // namespace

namespace {

// The rows' wrapper: the table's limits first, and a request to redraw
// after every call, also after a data form and after a failure.
TEST(TimeResponse, RowLimitsAndTheRedrawRequest) {
  LsysEngine g;
  EXPECT_EQ(g.run("dstep(1, [1 1])"), stIncorrectNargin);  // fewer inputs than the row allows
  EXPECT_EQ(g.run("[a, b, c] = step(1, [1 1])"), stIncorrectNargout);
  viewUpdateRequest = kViewNothing;
  ASSERT_EQ(g.run("[y, t] = step(1, [1 1]);"), 0);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  viewUpdateRequest = kViewNothing;
  EXPECT_EQ(g.run("step([0 0 1], [1 1])"), stIncompSize);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
}

}  // namespace
