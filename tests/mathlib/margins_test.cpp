// Gain and phase margins: the Schur-Cohn test, textbook loops, the edge
// cases of the sweep, the body's outputs and errors, and a reference of
// continuous and discrete loops (zero-order-hold discretisations among them)
// whose crossings were found independently by scipy (margins_reference.inc,
// written by margins_reference.py beside this test: run it with
// /usr/bin/python3 to write it again; the test runs no python).
//
// The sweep bisects each crossing 20 times within a step of pi/200, so an
// angle is known to about 1.5e-8: angles and frequencies agree within 1e-6
// relative (1e-7 absolute), margins within 1e-6 relative; infinite margins
// and frequencies must be exactly so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/margins.h"
#include "numeric/margins.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Vec = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double inf = kInf;  // the spelling of the reference data

struct MarginCase {
  const char* what;
  Vec num, den;
  int discrete, stable;
  Vec gm, wgm, pm, wpm;  // pm and wpm empty when no phase margin exists
};

#include "tests/mathlib/margins_reference.inc"

struct Margins {
  bool stable = false;
  double pm = 0, wpm = 0, gm[2] = {0, 0}, wgm[2] = {0, 0};
};

Margins sweep(const Vec& num, const Vec& den, bool discrete) {
  const int32_t n = int32_t(den.size()) - 1, nd = int32_t(num.size()) - 1;
  const int64_t size = discrete ? stabilityMarginsDiscreteWork(n) : stabilityMarginsContinuousWork(n);
  Vec work(size_t(size) + 1, -777.0);
  Margins m;
  m.stable = discrete ? stabilityMarginsDiscrete(den.data(), n, num.data(), nd, &m.pm, &m.wpm, m.gm, m.wgm, work.data())
                      : stabilityMarginsContinuous(den.data(), n, num.data(), nd, &m.pm, &m.wpm, m.gm, m.wgm,
                                                   work.data());
  EXPECT_EQ(work.back(), -777.0) << "wrote past its work";
  return m;
}

void expectClose(double got, double want, double rel, double abs, const char* what) {
  if (std::isinf(want)) {
    EXPECT_EQ(got, want) << what;
    return;
  }
  EXPECT_LE(std::fabs(got - want), std::max(abs, rel * std::fabs(want))) << what << " got " << got << " want " << want;
}

TEST(StableDiscrete, SchurCohnAgainstKnownRoots) {
  struct Case {
    Vec p;
    bool stable;
  } const cases[] = {
      {{1, -0.5}, true},             {{1, 2.5}, false},        {{1, -1}, false},  // a root on the circle
      {{1, 0, 0.81}, true},          {{1, 0, 1.21}, false},    {{-2, 1}, true},   // negated first
      {{0, 0, 1, 0.3}, true},        {{1, -1.5, 0.7}, true},   {{1, -2, 1}, false},
      {{1, 0.1, -0.2, 0.05}, true},  {{1, 3, 3, 1}, false},    {{5}, true},
      {{0, 0, 0}, false},            {{1, std::nan(""), 0}, false},
  };
  for (const Case& c : cases) {
    Vec p = c.p;
    EXPECT_EQ(isStableDiscrete(p.data(), int32_t(p.size()) - 1), c.stable) << "p[0] " << c.p[0] << " size " << c.p.size();
  }
}

TEST(Margins, TextbookContinuousLoops) {
  // 1/(s(s+1)(s+2)): gain margin 6 at the phase crossover sqrt(2); the lower
  // one is -Inf (the integrator); phase margin 53.4 degrees at 0.446 rad/s.
  Margins m = sweep({1}, {1, 3, 2, 0}, false);
  ASSERT_TRUE(m.stable);
  EXPECT_EQ(m.gm[0], -kInf);
  EXPECT_EQ(m.wgm[0], 0);
  expectClose(m.gm[1], 6, 1e-6, 0, "gain margin");
  expectClose(m.wgm[1], std::sqrt(2.0), 1e-6, 0, "phase crossover");
  expectClose(m.pm, 0.9321940748795281, 0, 1e-7, "phase margin");
  expectClose(m.wpm, 0.4457479596318945, 1e-6, 0, "gain crossover");
  // 1/(s(s+1)): the phase never reaches -180 degrees, so both gain margins
  // are infinite; the phase margin is 51.8 degrees at w^2 = (sqrt 5 - 1)/2.
  m = sweep({1}, {1, 1, 0}, false);
  EXPECT_EQ(m.gm[0], -kInf);
  EXPECT_EQ(m.gm[1], kInf);
  EXPECT_EQ(m.wgm[1], kInf);
  const double wc = std::sqrt((std::sqrt(5.0) - 1) / 2);
  expectClose(m.wpm, wc, 1e-6, 0, "gain crossover");
  expectClose(m.pm, M_PI / 2 - std::atan(wc), 0, 1e-7, "phase margin");
  // 4/(s+1)^3: L(0) = 4 gives the lower margin -1/4; -180 degrees at sqrt 3
  // where |L| = 1/2.
  m = sweep({4}, {1, 3, 3, 1}, false);
  EXPECT_EQ(m.gm[0], -0.25);
  EXPECT_EQ(m.wgm[0], 0);
  expectClose(m.gm[1], 2, 1e-6, 0, "gain margin");
  expectClose(m.wgm[1], std::sqrt(3.0), 1e-6, 0, "phase crossover");
  // 5000/(s(s+1)): the gain crossover lies at 70.7 rad/s, beyond the angle
  // 0.99*pi of the sweep, which meets its mirror image past pi as well: the
  // frequency is that of the crossing, not its negative.
  m = sweep({5000}, {1, 1, 0}, false);
  const double wx = std::sqrt((std::sqrt(1 + 4 * 5000.0 * 5000.0) - 1) / 2);
  expectClose(m.wpm, wx, 1e-5, 0, "high gain crossover");
  expectClose(m.pm, std::atan(1 / wx), 0, 1e-7, "its phase margin");
  // 8/(s+1)^3 is on the stability boundary, 9/(s+1)^3 beyond it.
  EXPECT_FALSE(sweep({9}, {1, 3, 3, 1}, false).stable);
}

TEST(Margins, EdgeCasesOfTheDiscreteSweep) {
  // 0.5/z: margins [-2, 2] at [0, pi]; |L| = 0.5 everywhere, no phase margin.
  Margins m = sweep({0.5}, {1, 0}, true);
  ASSERT_TRUE(m.stable);
  EXPECT_EQ(m.gm[0], -2);
  EXPECT_EQ(m.gm[1], 2);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], M_PI);
  EXPECT_EQ(m.pm, 10);
  // 1/(z - 1): the pole at z = 1 starts the margins at [-Inf, +Inf]; the
  // crossing at z = -1 (L = -0.5) lowers the upper one to 2; |L| = 1 at pi/3
  // with a phase margin of pi/3.
  m = sweep({1}, {1, -1}, true);
  EXPECT_EQ(m.gm[0], -kInf);
  EXPECT_EQ(m.gm[1], 2);
  EXPECT_EQ(m.wgm[1], M_PI);
  expectClose(m.pm, M_PI / 3, 0, 1e-7, "phase margin");
  expectClose(m.wpm, M_PI / 3, 0, 1e-7, "its angle");
  // An unstable closed loop (pole at -2.5): nothing is written.
  m.gm[0] = 123;
  EXPECT_FALSE(stabilityMarginsDiscrete(Vec{1, 0.5}.data(), 1, Vec{2}.data(), 0, &m.pm, &m.wpm, m.gm, m.wgm,
                                        Vec(2).data()));
  EXPECT_EQ(m.gm[0], 123);
  // A margin of magnitude below 2^-52 (and below den[0]*2^-52) is reported
  // as 0: L = K(z - 0.5)/z with K = 1e17 crosses the real axis only at
  // L(1) = K/2 and L(-1) = 3K/2, and its closed loop has the pole
  // 0.5K/(1 + K). Scaled by den[0] = 1e-3 the margins are left alone.
  m = sweep({1e17, -0.5e17}, {1, 0}, true);
  ASSERT_TRUE(m.stable);
  EXPECT_EQ(m.gm[0], 0);
  EXPECT_EQ(m.gm[1], 0);
  m = sweep({1e14, -0.5e14}, {1e-3, 0}, true);
  ASSERT_TRUE(m.stable);
  EXPECT_DOUBLE_EQ(m.gm[0], -2e-17);
  EXPECT_DOUBLE_EQ(m.gm[1], -2e-17);
}

TEST(Margins, AgreeWithCrossingsFoundByScipy) {
  ASSERT_GE(std::size(kMarginCases), 40u);
  for (const MarginCase& c : kMarginCases) {
    SCOPED_TRACE(c.what);
    const Margins m = sweep(c.num, c.den, c.discrete != 0);
    ASSERT_EQ(m.stable, c.stable != 0);
    if (!c.stable) continue;
    for (int k = 0; k < 2; ++k) {
      expectClose(m.gm[k], c.gm[size_t(k)], 1e-6, 1e-9, k ? "gHigh" : "gLow");
      expectClose(m.wgm[k], c.wgm[size_t(k)], 1e-6, 1e-7, k ? "its frequency (high)" : "its frequency (low)");
    }
    if (c.pm.empty()) {
      EXPECT_GE(m.pm, 5);
    } else {
      expectClose(m.pm, c.pm[0], 0, 1e-6, "phase margin");
      expectClose(m.wpm, c.wpm[0], 1e-6, 1e-7, "its frequency");
    }
  }
}

class MarginsBody : public testing::Test {
 protected:
  EngineBlock block{int64_t(1) << 20};
  EngineContext* ctx = block.ctx;

  void pushRow(const Vec& v, int32_t rows = 1) {
    double* re = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, rows, int32_t(v.size()) / rows, &re, nullptr), stOk);
    std::copy(v.begin(), v.end(), re);
  }
  // The value at depth as a row of doubles (empty for an empty matrix).
  Vec at(int32_t depth) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(getPlainMatrix(ctx, depth, &m, &n, &re, &im), stOk);
    return Vec(re, re + int64_t(m) * n);
  }
};

TEST_F(MarginsBody, OutputsFirstOnTopWithTheSampleTime) {
  // 0.5/z with Ts = 0.25: output 3 is [0, pi/Ts]; no phase margin, so
  // outputs 2 and 4 are empty.
  pushRow({0.5});
  pushRow({1, 0});
  pushRow({0.25});
  ASSERT_EQ(mathlib::discreteMarginsBody(ctx, 3, 4, 0), stOk);
  ASSERT_EQ(ctx->descUsed, 3 * 4);
  EXPECT_EQ(at(0), (Vec{-2, 2}));
  EXPECT_EQ(at(1), Vec{});
  EXPECT_EQ(at(2), (Vec{0, 4 * M_PI}));
  EXPECT_EQ(at(3), Vec{});
  dropValues(ctx, 0, 4);
  // 1/(z - 1), Ts defaults to 1: the phase margin and its frequency exist.
  pushRow({1});
  pushRow({1, -1});
  ASSERT_EQ(mathlib::discreteMarginsBody(ctx, 2, 4, 0), stOk);
  EXPECT_EQ(at(0)[0], -kInf);
  EXPECT_NEAR(at(1)[0], M_PI / 3, 1e-7);
  EXPECT_NEAR(at(3)[0], M_PI / 3, 1e-7);
  dropValues(ctx, 0, 4);
  // A continuous loop with one output: the gain margins alone.
  pushRow({1});
  pushRow({1, 3, 2, 0});
  ASSERT_EQ(mathlib::continuousMarginsBody(ctx, 2, 1, 0), stOk);
  ASSERT_EQ(ctx->descUsed, 3);
  EXPECT_NEAR(at(0)[1], 6, 1e-6);
  dropValues(ctx, 0, 1);
  // An unstable closed loop: one empty matrix per output.
  pushRow({2});
  pushRow({1, 0.5});
  ASSERT_EQ(mathlib::discreteMarginsBody(ctx, 2, 3, 0), stOk);
  ASSERT_EQ(ctx->descUsed, 3 * 3);
  for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(at(d), Vec{});
  dropValues(ctx, 0, 3);
}

TEST_F(MarginsBody, Errors) {
  struct Case {
    const char* what;
    Vec num;
    int32_t numRows;
    Vec den;
    int32_t denRows;
    Vec Ts;  // empty: not given
    int32_t status;
  } const cases[] = {
      {"Ts not 1-by-1", {1}, 1, {1, 0}, 1, {1, 2}, stNonSquareSize},
      {"den of two rows", {1}, 1, {1, 0, 1, 0}, 2, {}, stNonRowVector},
      {"num of two rows", {1, 2}, 2, {1, 0}, 1, {}, stNonRowVector},
      {"num longer than den", {1, 2, 3}, 1, {1, 0}, 1, {}, stIncompSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pushRow(c.num, c.numRows);
    pushRow(c.den, c.denRows);
    if (!c.Ts.empty()) pushRow(c.Ts);
    const int32_t nargin = c.Ts.empty() ? 2 : 3;
    EXPECT_EQ(mathlib::stabilityMargins(ctx, nargin, 2, true), c.status);
    dropValues(ctx, 0, nargin);
    EXPECT_EQ(ctx->descUsed, 0);
  }
  pushRow({1});
  ASSERT_EQ(pushEmpty(ctx), stOk);
  uint16_t* text = nullptr;
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(pushNewCharArray(ctx, 2, dims, &text), stOk);
  text[0] = 'a';
  text[1] = 'b';
  EXPECT_EQ(mathlib::stabilityMargins(ctx, 3, 1, false), stWrongTypeArg);  // a text as Ts
  EXPECT_EQ(mathlib::stabilityMargins(ctx, 1, 1, false), stIncorrectNargin);
  EXPECT_EQ(mathlib::stabilityMargins(ctx, 2, 5, false), stIncorrectNargout);
}

}  // namespace
