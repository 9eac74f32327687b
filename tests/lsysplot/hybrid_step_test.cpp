// hstep typed as ORV lines: the fine grid and the chain's curve, the
// choice of sub steps, several systems with their ids, set x limits, and
// the refusals (mismatched row lists, arguments that are not 1 x 1).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/lsysplot/curve_reader.h"
#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Words = std::vector<double>;

using Curve = PolylineCurve;

TEST(HybridStep, UnitGainFollowsTheContinuousStepResponse) {
  LsysEngine g;
  // T = 10 + 10, K = 20 periods, sub = 10, M = 200, h = 0.1: the leading
  // points and 201 fine samples of 1 - e^-t.
  ASSERT_EQ(g.run("hstep(1, 1, 1, 1, [1 1])"), 0);
  EXPECT_EQ(g.word(0), 63);
  const Curve c = curveAt(g, 7);
  EXPECT_EQ(c.n, 203);
  EXPECT_EQ((Words{c.t[0], c.t[1], c.y[0], c.y[1]}), (Words{0, 0, 0, 0}));
  for (int32_t k = 0; k <= 200; ++k) {
    EXPECT_EQ(c.t[2 + k], k / 10.0);
    EXPECT_NEAR(c.y[2 + k], 1 - std::exp(-c.t[2 + k]), 1e-12) << k;
  }
  EXPECT_EQ(c.curve, 1);
  EXPECT_EQ(c.id, -1);
  EXPECT_EQ(g.used(), 7 + 7 + 2 * 203);
  // 100 periods: 200 div 100 = 2 is raised to 6 fine steps a period.
  ASSERT_EQ(g.run("clf; hstep(1, 1, 0.2, 1, [1 1])"), 0);
  const Curve c6 = curveAt(g, 7);
  EXPECT_EQ(c6.n, 600 + 1 + 2);
  EXPECT_EQ(c6.t[3], 0.2 / 6);
}

TEST(HybridStep, HeldDiscreteOutputAndNormalisation) {
  LsysEngine g;
  // A delay of one period (1/z) holds 0 over the first period, then the
  // continuous part sees the step from t = 1.
  ASSERT_EQ(g.run("hstep(1, [1 0], 1, 1, [1 1])"), 0);
  const Curve d = curveAt(g, 7);
  for (int32_t k = 0; k < d.n - 2; ++k) {
    const double t = d.t[2 + k];
    EXPECT_NEAR(d.y[2 + k], t <= 1 ? 0 : 1 - std::exp(-(t - 1)), 1e-12) << t;
  }
  // A leading coefficient 2 in denD draws the curve of the system divided by 2.
  ASSERT_EQ(g.run("clf; hstep(1, [2 -1], 1, 1, [1 1]); hstep(0.5, [1 -0.5], 1, 1, [1 1])"), 0);
  const Curve a = curveAt(g, 7), b = curveAt(g, a.end());
  ASSERT_EQ(a.n, b.n);
  EXPECT_EQ(a.t, b.t);
  for (int32_t k = 0; k < a.n; ++k) EXPECT_NEAR(a.y[k], b.y[k], 1e-12);
}

TEST(HybridStep, SeveralSystemsAndIds) {
  LsysEngine g;
  // Two discrete rows with one continuous row: curve indices 1 and 2, ids
  // 5 and 6, styles by entry.
  ASSERT_EQ(g.run("hstep([1; 2], [1; 1], 1, 1, [1 1], 'r,g', 5)"), 0);
  const Curve a = curveAt(g, 7), b = curveAt(g, a.end());
  EXPECT_EQ((Words{a.curve, a.id, a.style, b.curve, b.id, b.style}), (Words{1, 5, 4, 2, 6, 2}));
  for (int32_t k = 0; k < a.n; ++k) EXPECT_NEAR(b.y[k], 2 * a.y[k], 1e-12);
  // A negative id stays for every system.
  ASSERT_EQ(g.run("clf; hstep(1, 1, 1, [1; 2], [1 1; 1 2], 'b', -3)"), 0);
  const Curve c = curveAt(g, 7), d = curveAt(g, c.end());
  EXPECT_EQ((Words{c.id, d.id, d.curve}), (Words{-3, -3, 2}));
}

TEST(HybridStep, SetLimitsStartTheCurve) {
  LsysEngine g;
  ASSERT_EQ(g.run("scale([-5 5 -1 2]); hstep(1, 1, 1, 1, [1 1])"), 0);
  const Curve c = curveAt(g, 7);
  EXPECT_LE(c.t[0], -5);
  EXPECT_EQ((Words{c.t[1], c.y[0], c.y[1], c.t[2], c.y[2]}), (Words{0, 0, 0, 0, 0}));
  EXPECT_GE(c.t[c.n - 1], 5);
}

TEST(HybridStep, DegenerateRangesAndRefusals) {
  struct Case {
    const char* line;
    int32_t status;
    int32_t used;  // after a refusal: the argument checks come before the marker
  };
  const Case cases[] = {
      // No whole period in the range (Ts = Inf gives K = 0): one period is
      // assumed, the curve drawn.
      {"hstep(1, 1, Inf, 1, [1 1])", 0, 0},
      // Both lists with several rows of different counts.
      {"hstep([1; 1], [1; 1], 1, [1; 1; 1], [1 1; 1 2; 1 3])", stIncompSize, 0},
      // Row counts within a pair.
      {"hstep([1; 1], 1, 1, 1, [1 1])", stIncompSize, 0},
      {"hstep(1, 1, 1, [1; 1], [1 1])", stIncompSize, 0},
      // Ts and the id must be 1 x 1.
      {"hstep(1, 1, [1 2], 1, [1 1])", stBadArg, 0},
      {"hstep(1, 1, 1, 1, [1 1], 'r', [1 2])", stBadArg, 0},
      // A continuous part that is not proper has no zero-order hold.
      {"hstep(1, 1, 1, [1 1], 1)", stIncompSize, 0},
      // More than 100000 fine steps: the marker is already written.
      {"hstep(1, 1, 1e-5, 1, [1 1])", stObjTooLarge, 7},
      // No rows: nothing to draw.
      {"hstep(zeros(0, 1), zeros(0, 1), 1, 1, [1 1])", 0, 0},
  };
  for (const Case& c : cases) {
    LsysEngine g;
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
    if (c.status != 0) {
      EXPECT_EQ(g.used(), c.used) << c.line;
    }
  }
  LsysEngine g;
  ASSERT_EQ(g.run("hstep(1, 1, Inf, 1, [1 1])"), 0);
  EXPECT_EQ(curveAt(g, 7).n, 3);
}

}  // namespace
