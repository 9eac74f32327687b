// lsim, dlsim, initial and dinitial typed as ORV lines: the curves they
// draw (grids, refinement, samples used directly, the input's end, the
// times of the input, stairs), their results, the SystemElements of the
// initial-state responses, the recurrences on small closed cases, and the
// statuses of bad arguments and a full buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/lsysplot/curve_reader.h"
#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Words = std::vector<double>;

using Curve = PolylineCurve;

TEST(Simulation, TransferFunctionGridAndInputTimes) {
  LsysEngine g;
  // 201 grid points over the given times, after the marker; no SystemElement.
  ASSERT_EQ(g.run("lsim(1, [1 1], ones(1, 11), 0:10)"), 0);
  EXPECT_EQ(g.word(0), 63);
  Curve c = curveAt(g, 7);
  EXPECT_EQ(c.n, 201);
  EXPECT_EQ(c.t[0], 0);
  EXPECT_NEAR(c.t[1], 0.05, 1e-15);
  EXPECT_NEAR(c.t[200], 10, 1e-12);
  EXPECT_EQ(c.curve, 1);
  EXPECT_EQ(c.id, -1);
  EXPECT_EQ(c.end(), g.used());
  // The input rises from 0 over the step before the first time (the
  // recurrence starts from rest), then the response approaches 1.
  EXPECT_NEAR(c.y[100], 1 - std::exp(-5.0), 1e-3);
  // At the input's times: 11 points at 0 ... 10, the values interpolated.
  ASSERT_EQ(g.run("clf; lsim(1, [1 1], ones(1, 11), 0:10, true, 'r', 7)"), 0);
  c = curveAt(g, 7);
  EXPECT_EQ(c.n, 11);
  EXPECT_EQ(c.t, (Words{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(c.style, 4);
  // The data form returns the same points.
  ASSERT_EQ(g.run("clf; [y, t] = lsim(1, [1 1], ones(1, 11), 0:10, true); keep(y); keep(t)"), 0);
  EXPECT_EQ(g.used(), 0);
  EXPECT_EQ(kept()[1].data, c.t);
  EXPECT_EQ(kept()[0].data, c.y);
  EXPECT_EQ(kept()[0].cols, 1);
}

TEST(Simulation, StateSpaceGridRefinement) {
  LsysEngine g;
  // The smallest input interval 0.004 is below span*0.005: 251 steps of it.
  ASSERT_EQ(g.run("[y, t] = lsim(-1, 1, 1, 0, [0 1 1], [0 0.004 1]); keep(t)"), 0);
  EXPECT_EQ(kept()[0].rows, 251);
  EXPECT_EQ(kept()[0].data[1], 0.004);
  EXPECT_NEAR(kept()[0].data[250], 1, 1e-12);
  // 2/0.001 + 1 steps would exceed 1000: 1000 steps of 2/999.
  ASSERT_EQ(g.run("[y, t] = lsim(-1, 1, 1, 0, [0 1 1 1], [0 0.001 1 2]); keep(t)"), 0);
  EXPECT_EQ(kept()[1].rows, 1000);
  EXPECT_EQ(kept()[1].data[1], 2.0 / 999);
  // Intervals no shorter than the grid step keep the 201 steps.
  ASSERT_EQ(g.run("[y, t] = lsim(-1, 1, 1, 0, [0 1 1], [0 0.5 1]); keep(t)"), 0);
  EXPECT_EQ(kept()[2].rows, 201);
  // With 3015 free doubles or fewer the grid is not refined.
  g.fillBufferLeaving(3000);
  const int32_t used = g.used();
  ASSERT_EQ(g.run("lsim(-1, 1, 1, 0, [0 1 1], [0 0.004 1])"), 0);
  EXPECT_EQ(curveAt(g, used).n, 201);
}

TEST(Simulation, SamplesUsedDirectlyAndTheInputsEnd) {
  LsysEngine g;
  // 250 samples from 0.5 every 0.01 (the later ones farther apart) are
  // simulated as they are with the step t(2) - t(1), from t(1) to t(L).
  ASSERT_EQ(g.run("t = 0.5 + (0:249) * 0.01; t(250) = 3.5; [y, tt] = lsim(1, 1, 1:250, t); keep(y); keep(tt)"), 0);
  const KeptMatrix& y = kept()[0];
  const KeptMatrix& t = kept()[1];
  EXPECT_EQ(t.rows, int32_t(std::ceil(3.0 / 0.01 + 1)));
  EXPECT_EQ(t.data[0], 0.5);
  EXPECT_NEAR(t.data[1] - t.data[0], 0.01, 1e-15);
  // A gain passes the samples through; the grid past the last sample sees 0.
  EXPECT_EQ(y.data[0], 1);
  EXPECT_EQ(y.data[249], 250);
  EXPECT_EQ(y.data[250], 0);
  EXPECT_EQ(y.data[t.rows - 1], 0);
  // Resampled onto the grid: a gain shows the interpolated input, and grid
  // times at or after the last input time see 0.
  ASSERT_EQ(g.run("clf; scale([0 4 -1 3]); [y, tt] = lsim(-1, 0, 0, 1, [2 2 2], [0 1 2]); keep(y); keep(tt)"), 0);
  const KeptMatrix& y2 = kept()[2];
  const KeptMatrix& t2 = kept()[3];
  ASSERT_EQ(y2.rows, t2.rows);
  for (int32_t k = 0; k < t2.rows; ++k) {
    const double tau = t2.data[k];
    const double expected = tau >= 0 && tau < 2 ? 2 : 0;
    EXPECT_NEAR(y2.data[k], expected, 1e-12) << "at " << tau;
  }
  EXPECT_LT(t2.data[0], 0);
  EXPECT_GT(t2.data[t2.rows - 1], 2);
}

TEST(Simulation, DiscreteRecurrences) {
  LsysEngine g;
  // z/(z - 0.5) driven by a unit step: 1, 1.5, 1.75, ...
  ASSERT_EQ(g.run("[y, t] = dlsim([1 0], [1 -0.5], ones(1, 5), 1); keep(y); keep(t)"), 0);
  EXPECT_EQ(kept()[0].data, (Words{1, 1.5, 1.75, 1.875, 1.9375}));
  EXPECT_EQ(kept()[1].data, (Words{0, 1, 2, 3, 4}));
  // Three outputs, Ts = 1: y N-by-3 with N the input rows, t N-by-1.
  ASSERT_EQ(g.run("[y, t] = dlsim(0.5, 1, [1; 2; 3], [0; 0; 1], [1; 0; 0; 0]', 1); keep(y); keep(t)"), 0);
  const KeptMatrix& y = kept()[2];
  EXPECT_EQ(y.rows, 4);
  EXPECT_EQ(y.cols, 3);
  EXPECT_EQ(y.data, (Words{0, 0, 1, 1, 2, 3, 0.5, 1, 1.5, 0.25, 0.5, 0.75}));
  EXPECT_EQ(kept()[3].rows, 4);
  EXPECT_EQ(kept()[3].cols, 1);
  // Stairs: every sample held for one period, 2N points.
  ASSERT_EQ(g.run("clf; dlsim([1 0], [1 -0.5], ones(1, 3), 0.5, 's')"), 0);
  const Curve c = curveAt(g, 7);
  EXPECT_EQ(c.t, (Words{0, 0.5, 0.5, 1, 1, 1.5}));
  EXPECT_EQ(c.y, (Words{1, 1, 1.5, 1.5, 1.75, 1.75}));
  // Several numerator rows draw one curve each, each with curve index 1
  // (2/(z - 0.5) delays by one sample).
  ASSERT_EQ(g.run("clf; dlsim([1; 2], [1 -0.5], ones(1, 3), 1, 'r,g')"), 0);
  const Curve c1 = curveAt(g, 7), c2 = curveAt(g, c1.end());
  EXPECT_EQ(c1.y, (Words{0, 1, 1.5}));
  EXPECT_EQ(c2.y, (Words{0, 2, 3}));
  EXPECT_EQ(c1.curve, 1);
  EXPECT_EQ(c2.curve, 1);
  EXPECT_EQ(c1.style, 4);
  EXPECT_EQ(c2.style, 2);
  EXPECT_EQ(c2.end(), g.used());
}

TEST(Simulation, StateSpaceCurvesShareTheTimes) {
  LsysEngine g;
  ASSERT_EQ(g.run("lsim(-1, 1, [1; 2], [0; 0], [0 1 1], [0 1 2], 'b,r', 3)"), 0);
  const Curve c1 = curveAt(g, 7), c2 = curveAt(g, c1.end());
  EXPECT_EQ(c1.n, 201);
  EXPECT_EQ(c1.t, c2.t);
  EXPECT_EQ(c1.curve, 1);
  EXPECT_EQ(c2.curve, 2);
  EXPECT_EQ(c1.id, 3);
  EXPECT_EQ(c2.style, 4);
  for (int32_t k = 0; k < c1.n; ++k) EXPECT_NEAR(c2.y[k], 2 * c1.y[k], 1e-12);
  EXPECT_EQ(c2.end(), g.used());
}

TEST(Simulation, InitialStateResponses) {
  LsysEngine g;
  // Kind 35: id, curve 1, payload n, p, A, C, x0; then 203 points from the
  // two leading ones, y = C e^(At) x0.
  ASSERT_EQ(g.run("initial(-1, 2, 3)"), 0);
  EXPECT_EQ(g.words(7, 11), (Words{35, -1, 1, 0, 0, 5, 1, 1, -1, 2, 3}));
  const Curve c = curveAt(g, 18);
  EXPECT_EQ(c.n, 203);
  EXPECT_EQ((Words{c.t[0], c.t[1], c.t[2], c.y[0], c.y[1]}), (Words{0, 0, 0, 0, 0}));
  for (int32_t k = 2; k < c.n; ++k) EXPECT_NEAR(c.y[k], 6 * std::exp(-c.t[k]), 1e-12) << k;
  // Kind 36 leads with Ts; y(0) = 0 and the state shows from k = 1.
  ASSERT_EQ(g.run("clf; dinitial(0.5, 1, 0.25, 2, 'o', 4)"), 0);
  EXPECT_EQ(g.words(7, 12), (Words{36, 4, 1, 0, 0, 6, 0.25, 1, 1, 0.5, 1, 2}));
  EXPECT_EQ(curveAt(g, 19).id, 4);
  ASSERT_EQ(g.run("clf; [y, t] = dinitial(0.5, 1, 1, 2); keep(y); keep(t)"), 0);
  const Words y = kept()[0].data;
  EXPECT_EQ((Words{y[0], y[1], y[2], y[3], y[4]}), (Words{0, 0, 2, 1, 0.5}));
  EXPECT_EQ(kept()[1].data[0], 0);
  EXPECT_EQ(kept()[1].data[2], 1);
  // The four-matrix form reads only the sizes of B and D.
  ASSERT_EQ(g.run("[y1, t1] = initial(-1, 5, 2, 7, 3); [y2, t2] = initial(-1, 2, 3); keep(y1 - y2); keep(t1 - t2)"), 0);
  EXPECT_EQ(kept()[2].data, Words(203, 0.0));
  EXPECT_EQ(kept()[3].data, Words(203, 0.0));
}

TEST(Simulation, ArgumentErrors) {
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      // t's count differs from u's rows and u is no row of that length.
      {"lsim(1, [1 1], ones(3, 2), 0:1)", stIncompSize},
      {"lsim(1, [1 1], ones(1, 3), 0:3)", stIncompSize},
      // Row counts of num and den, a numerator wider than the denominator.
      {"lsim([1; 2], [1 1; 1 2; 1 3], ones(1, 3), 0:2)", stIncompSize},
      {"dlsim([1 2 3], [1 1], ones(1, 3), 1)", stIncompSize},
      // A denominator whose leading zeros leave the system improper.
      {"dlsim([1 2], [0 1], ones(1, 3), 1)", stIncompSize},
      // State-space sizes: A square, C p-by-n, B n-by-m, u of m columns.
      {"lsim(ones(2, 3), [1; 1], [1 1], 0, ones(3, 1), 0:2)", stIncompSize},
      {"lsim(-1, 1, [1 1], 0, ones(3, 1), 0:2)", stIncompSize},
      {"lsim(-1, [1 1], 1, 0, ones(3, 1), 0:2)", stIncompSize},
      {"dlsim(0.5, 1, 1, [0 0], ones(3, 1), 1)", stIncompSize},
      // Outputs of several transfer functions.
      {"y = lsim([1; 2], [1 1], ones(1, 3), 0:2)", stBadSize},
      // A zero time step: equal first times of 200 samples, T1 = T0 of a
      // state-space lsim, Ts = 0.
      {"lsim(1, [1 1], ones(1, 200), zeros(1, 200))", stDrawBufferTooSmall},
      {"lsim(-1, 1, 1, 0, [1 1], [2 2])", stDrawBufferTooSmall},
      {"dlsim([1 0], [1 -0.5], ones(1, 3), 0)", stDrawBufferTooSmall},
      // A step so small beside fixed x limits that the grid's count leaves
      // the 64-bit range.
      {"scale([0 10 -1 1]); dlsim([1 0], [1 -0.5], ones(1, 3), 1e-320)", stDrawBufferTooSmall},
      {"scale([0 10 -1 1]); dlsim(0.5, 1, 1, 0, ones(3, 1), 1e-320)", stDrawBufferTooSmall},
      // The style string must be text; more arguments than any form.
      {"lsim(1, [1 1], ones(1, 3), 0:2, true, 5)", stWrongType},
      // A fifth argument that is a number makes the state-space form.
      {"lsim(1, [1 1], ones(1, 3), 0:2, 5, 6)", stIncompSize},
      {"lsim(1, [1 1], ones(1, 3), 0:2, 'r', 6, 7)", stTooManyArgin},
      {"lsim(-1, 1, 1, 0, ones(3, 1))", stTooFewArgin},
      // initial: x0 a column, C and B sized by x0, A n-by-n, a text style.
      {"initial(-1, 1, [1 2])", stNonColumnVector},
      {"initial(-1, [1 1], 1)", stIncompSize},
      {"initial(-1, [1 2], 1, 0, 1)", stIncompSize},
      {"initial(-eye(2), [1 1], [1; 1])", 0},
      {"initial(-1, 1, 1, 0, 1)", 0},
      {"initial(-1, 1, 1, 3)", stWrongType},
      {"dinitial(0.5, 1, [1 2], 1)", stNonScalarArg},
  };
  for (const Case& c : cases) {
    LsysEngine g;
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
  }
}

TEST(Simulation, NegativeStepsGiveEmptyCurves) {
  LsysEngine g;
  ASSERT_EQ(g.run("[y, t] = dlsim([1 0], [1 -0.5], ones(1, 3), -1); keep(y); keep(t)"), 0);
  EXPECT_EQ(kept()[0].rows, 0);
  EXPECT_EQ(kept()[1].rows, 0);
  ASSERT_EQ(g.run("lsim(-1, 1, 1, 0, [1 1 1], [2 1 0])"), 0);
  EXPECT_EQ(curveAt(g, 7).n, 0);
}

TEST(Simulation, FullBufferAnswers10001AndKeepsUsed) {
  LsysEngine g;
  g.fillBufferLeaving(300);
  const int32_t used = g.used();
  EXPECT_EQ(g.run("lsim(1, [1 1], ones(1, 11), 0:10)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.run("lsim(-1, 1, 1, 0, ones(1, 11), 0:10)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.run("dlsim([1 0], [1 -0.5], ones(1, 200), 1)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), used);
  // A short one still fits.
  EXPECT_EQ(g.run("dlsim([1 0], [1 -0.5], ones(1, 20), 1)"), 0);
  EXPECT_EQ(curveAt(g, used).n, 20);
  // The SystemElement of initial, complete before its curve, stays.
  const int32_t before = g.used();
  EXPECT_EQ(g.run("initial(-1, 1, 1)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.word(before), 35);
  EXPECT_EQ(g.used(), before + 11);
}

}  // namespace
