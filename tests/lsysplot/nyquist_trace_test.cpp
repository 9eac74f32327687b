// The Nyquist and Nichols tracers on textbook loops, against closed forms of
// their responses: every stored point is the response at its stored
// frequency, the curves pass through the points the closed forms give
// (circles, axis crossings), a curve that starts far outside the view starts
// at its edge, runs outside collapse, poles on the circle do not stop the
// trace, and the room (with guards around it) is all a trace touches.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "lsysplot/nyquist_trace.h"

namespace {

using Cx = std::complex<double>;
using Vec = std::vector<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kGuard = -12345.678;
const TraceWindow kDefaultWindow{-50, 50, -50, 50};

// A traced curve: its n points (x, y) and angles or frequencies (w).
struct Curve {
  int32_t length = 0;
  Vec x, y, w;
  size_t n() const { return x.size(); }
};

// Runs a tracer over a room of `room` doubles with guards before and after
// it, checks the guards and the payload length, and reads the curve.
Curve runTrace(int32_t room, bool store, const std::function<int32_t(double*, int32_t)>& tracer) {
  Vec area(size_t(room) + 16, kGuard);
  double* p = area.data() + 8;
  Curve c;
  c.length = tracer(p, room);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(area[k], kGuard) << "before the room, " << k;
    EXPECT_EQ(area[size_t(room) + 8 + k], kGuard) << "after the room, " << k;
  }
  const int32_t n = int32_t(p[0]);
  EXPECT_EQ(c.length, (store ? 3 : 2) * n + 1);
  c.x.assign(p + 1, p + 1 + n);
  c.y.assign(p + 1 + n, p + 1 + 2 * n);
  if (store) c.w.assign(p + 1 + 2 * n, p + 1 + 3 * n);
  return c;
}

Curve nyquistContinuous(const Vec& num, const Vec& den, bool store = true, TraceWindow w = kDefaultWindow,
                        double tol = 0.05, int32_t room = 20000) {
  const int32_t nd = int32_t(num.size()) - 1, dd = int32_t(den.size()) - 1;
  return runTrace(room, store, [&](double* p, int32_t r) {
    return traceNyquistCurveContinuous(den.data(), dd, num.data(), nd, tol, store, w, p, r, 400 * dd);
  });
}

Curve nyquistDiscrete(const Vec& num, const Vec& den, bool store = true, TraceWindow w = kDefaultWindow,
                      double tol = 0.05, int32_t room = 20000) {
  const int32_t nd = int32_t(num.size()) - 1, dd = int32_t(den.size()) - 1;
  return runTrace(room, store, [&](double* p, int32_t r) {
    return traceNyquistCurve(den.data(), dd, num.data(), nd, tol, store, w, p, r, 400 * dd);
  });
}

Curve nicholsContinuous(const Vec& num, const Vec& den, bool logarithmic = false, int32_t room = 20000) {
  const int32_t nd = int32_t(num.size()) - 1, dd = int32_t(den.size()) - 1;
  const TraceWindow w{-1e18, 1e18, -1e18, 1e18};
  return runTrace(room, true, [&](double* p, int32_t r) {
    return traceNicholsCurveContinuous(den.data(), dd, num.data(), nd, 0.05, 0.05, logarithmic, true, w, p, r,
                                       100 * dd);
  });
}

Curve nicholsDiscrete(const Vec& num, const Vec& den, int32_t room = 20000) {
  const int32_t nd = int32_t(num.size()) - 1, dd = int32_t(den.size()) - 1;
  const TraceWindow w{-1e18, 1e18, -1e18, 1e18};
  return runTrace(room, true, [&](double* p, int32_t r) {
    return traceNicholsCurve(den.data(), dd, num.data(), nd, 0.05, 0.05, false, true, w, p, r, 100 * dd);
  });
}

Cx polyAt(const Vec& c, Cx s) {
  Cx v = 0;
  for (double a : c) v = v * s + a;
  return v;
}
Cx responseAt(const Vec& num, const Vec& den, Cx s) { return polyAt(num, s) / polyAt(den, s); }

// Every point but the last (at infinite frequency) is G(j w) at its stored
// frequency, the frequencies rise from 0 and end at tan(pi/2).
void expectContinuousPoints(const Curve& c, const Vec& num, const Vec& den) {
  ASSERT_GE(c.n(), 2u);
  EXPECT_EQ(c.w.back(), std::tan(kPi / 2));
  EXPECT_GT(c.w.back(), 1.6e16);
  for (size_t k = 0; k + 1 < c.n(); ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      EXPECT_GE(c.w[k], c.w[k - 1]);
    }
    const Cx g = responseAt(num, den, Cx(0, c.w[k]));
    const double scale = std::max(1.0, std::abs(g));
    EXPECT_NEAR(c.x[k], g.real(), 1e-9 * scale);
    EXPECT_NEAR(c.y[k], g.imag(), 1e-9 * scale);
  }
}

TEST(NyquistTrace, FirstOrderLagIsTheLowerHalfCircle) {
  // 1/(s + 1): the circle through 1 and 0 with centre 0.5, below the axis.
  const Vec num{1}, den{1, 1};
  const Curve c = nyquistContinuous(num, den);
  expectContinuousPoints(c, num, den);
  EXPECT_EQ(c.w[0], 0);
  EXPECT_NEAR(c.x[0], 1, 1e-15);
  EXPECT_NEAR(c.y[0], 0, 1e-15);
  EXPECT_NEAR(c.x.back(), 0, 1e-15);
  EXPECT_NEAR(c.y.back(), 0, 1e-15);
  for (size_t k = 0; k < c.n(); ++k) {
    EXPECT_NEAR(std::hypot(c.x[k] - 0.5, c.y[k]), 0.5, 1e-12) << k;
    EXPECT_LE(c.y[k], 1e-15) << k;
  }
  // The base steps alone: the circle needs no refinement at 0.05, 63 steps
  // up to pi, the step that reaches pi and the end point.
  EXPECT_EQ(c.n(), 65u);
  // Without frequencies the same points.
  const Curve bare = nyquistContinuous(num, den, false);
  EXPECT_EQ(bare.x, c.x);
  EXPECT_EQ(bare.y, c.y);
}

TEST(NyquistTrace, ThirdOrderLoopCrossesTheNegativeAxisAtMinusOneSixth) {
  // 1/(s (s + 1)(s + 2)) = 1/(s^3 + 3 s^2 + 2 s): an integrator, so G(1)
  // lies at infinity and the curve comes in from Re -3/4, Im -inf through
  // the bottom edge; it crosses the negative real axis at -1/6, at w = 2^0.5.
  const Vec num{1}, den{1, 3, 2, 0};
  const Curve c = nyquistContinuous(num, den);
  ASSERT_GE(c.n(), 3u);
  // Starts at the last point before the window, close to its bottom edge.
  EXPECT_LT(c.y[0], -50);
  EXPECT_GT(c.y[0], -51);
  EXPECT_NEAR(c.x[0], -0.75, 0.01);
  EXPECT_GT(c.w[0], 0);
  EXPECT_GE(c.y[1], -50);
  expectContinuousPoints(c, num, den);
  int32_t crossings = 0;
  for (size_t k = 1; k < c.n(); ++k) {
    // (the points at w = inf, where the rounding of sin(pi) decides the
    // sign of a zero, take no part)
    if (!(c.y[k - 1] < 0 && c.y[k] >= 0) || c.w[k] > 1e16) continue;
    ++crossings;
    const double f = c.y[k - 1] / (c.y[k - 1] - c.y[k]);
    EXPECT_NEAR(c.x[k - 1] + f * (c.x[k] - c.x[k - 1]), -1.0 / 6, 0.01);
    EXPECT_LE(c.w[k - 1], std::sqrt(2.0));
    EXPECT_GE(c.w[k], std::sqrt(2.0));
  }
  EXPECT_EQ(crossings, 1);
  // Refinement where the curve bends inside the window: steps far below the
  // base step occur.
  double smallest = 1;
  for (size_t k = 1; k + 1 < c.n(); ++k)
    smallest = std::min(smallest, 2 * std::atan(c.w[k]) - 2 * std::atan(c.w[k - 1]));
  EXPECT_LT(smallest, 0.05 / 4);
}

TEST(NyquistTrace, WindowSearchAcceptsAJumpAcrossRegions) {
  // 1/(z - 1) = -1/2 - j cot(theta/2)/2: G(1) lies at +inf on the real axis
  // (right of the window), the first step already far below it; the search
  // bisects that jump down to its smallest step, accepts it, and follows the
  // curve up to the window [-1, 1]^2, which it enters at theta = 2 atan(1/2).
  const Vec num{1}, den{1, -1};
  const Curve c = nyquistDiscrete(num, den, true, TraceWindow{-1, 1, -1, 1}, 0.01);
  ASSERT_GE(c.n(), 3u);
  EXPECT_NEAR(c.x[0], -0.5, 1e-12);
  EXPECT_LT(c.y[0], -1);
  EXPECT_GT(c.y[0], -1.01);
  EXPECT_LT(c.w[0], 2 * std::atan(0.5));
  EXPECT_GT(c.w[0], 2 * std::atan(0.5) - 0.01);
  for (size_t k = 1; k + 1 < c.n(); ++k) {
    EXPECT_NEAR(c.x[k], -0.5, 1e-9) << k;
    EXPECT_NEAR(c.y[k], -0.5 / std::tan(c.w[k] / 2), 1e-9) << k;
  }
}

TEST(NyquistTrace, UnstablePoleAtOneStillTraces) {
  // 1/(s - 1): the substituted denominator loses its leading term; the
  // curve is the circle through -1 and 0 with centre -0.5.
  const Vec num{1}, den{1, -1};
  const Curve c = nyquistContinuous(num, den);
  expectContinuousPoints(c, num, den);
  for (size_t k = 0; k < c.n(); ++k) EXPECT_NEAR(std::hypot(c.x[k] + 0.5, c.y[k]), 0.5, 1e-12) << k;
}

TEST(NyquistTrace, DiscreteLoopsAgreeWithTheUnitCircle) {
  struct Case {
    Vec num, den;
  };
  const Case cases[] = {
      {{0.5}, {1, -0.5}},                  // a first-order lag
      {{1, 0.5}, {1, -1.2, 0.5}},          // complex poles inside the circle
      {{0.1, 0.2, 0.1}, {1, -1.5, 0.7, -0.1}},
      {{2, -1}, {1, 0, 0}},                // poles at the origin
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.den.size());
    const Curve c = nyquistDiscrete(k.num, k.den);
    ASSERT_GE(c.n(), 3u);
    EXPECT_EQ(c.w[0], 0);
    EXPECT_EQ(c.w.back(), kPi);
    for (size_t j = 0; j < c.n(); ++j) {
      if (j > 0) {
        EXPECT_GE(c.w[j], c.w[j - 1]);
      }
      const Cx g = responseAt(k.num, k.den, std::polar(1.0, c.w[j]));
      EXPECT_NEAR(c.x[j], g.real(), 1e-12 * std::max(1.0, std::abs(g))) << j;
      EXPECT_NEAR(c.y[j], g.imag(), 1e-12 * std::max(1.0, std::abs(g))) << j;
    }
    const Cx end = responseAt(k.num, k.den, -1.0);
    EXPECT_EQ(c.x.back(), end.real());
    EXPECT_EQ(c.y.back(), end.imag());
  }
}

TEST(NyquistTrace, CurveOutsideTheWindowKeepsFewPoints) {
  // 1000/(z - 0.5) keeps |G| >= 666 on the circle: it never enters the
  // window, and the runs in each outside region collapse to their ends.
  const Curve c = nyquistDiscrete({1000}, {1, -0.5});
  ASSERT_GE(c.n(), 2u);
  EXPECT_LT(c.n(), 12u);
  for (size_t k = 0; k < c.n(); ++k) EXPECT_GT(std::hypot(c.x[k], c.y[k]), 600) << k;
  EXPECT_EQ(c.w.back(), kPi);
  // The window search ended at pi: no stored angle lies beyond it.
  for (double w : c.w) EXPECT_LE(w, kPi);
}

TEST(NyquistTrace, PoleOnTheImaginaryAxisDoesNotStopTheCurve) {
  // 1/((s^2 + 1)(s + 1)) = (1 - j w)/((1 - w^2)(1 + w^2)): towards w = 1 it
  // runs off to infinity along 1 - j, and comes back from -1 + j beyond it.
  const Vec num{1}, den{1, 1, 1, 1};
  const Curve c = nyquistContinuous(num, den);
  expectContinuousPoints(c, num, den);
  // Refinement along the line of the last points stops where the curve
  // runs off along it, and the trace goes on past the pole: the first point
  // beyond the upper left corner lies past w = 1.
  size_t back = c.n();
  for (size_t k = 0; k < c.n() && back == c.n(); ++k)
    if (c.x[k] < -50 && c.y[k] > 50) back = k;
  ASSERT_LT(back, c.n());
  EXPECT_GT(c.w[back], 1);
  EXPECT_LT(c.w[back - 1], 1);
  EXPECT_GT(c.n() - back, 20u);  // the far side is traced on to w = inf
  EXPECT_NEAR(c.x.back(), 0, 1e-12);
  // A curve along the real axis (1/(s^2 + 1) is real) has no deviation
  // from the line of its last points, so its step across the pole stays
  // one segment along the axis.
  const Curve real = nyquistContinuous(num, {1, 0, 1});
  EXPECT_EQ(real.n(), 65u);
}

TEST(NyquistTrace, SmallRoomGivesTheEmptyCurveAndTheCapLimitsTheRest) {
  const Vec num{1}, den{1, 1};
  // cap = (room - 32)/2, or /3 with frequencies; below 5 the curve is empty.
  struct Case {
    int32_t room;
    bool store;
    bool empty;
  };
  const Case cases[] = {{41, false, true}, {42, false, false}, {46, true, true}, {47, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.room);
    const Curve c = runTrace(k.room, k.store, [&](double* p, int32_t r) {
      return traceNyquistCurve(den.data(), 1, num.data(), 0, 0.05, k.store, kDefaultWindow, p, r, 400);
    });
    if (k.empty) {
      EXPECT_EQ(c.length, 1);
      EXPECT_EQ(c.n(), 0u);
    } else {
      // cap 5: points up to cap - 3, then the end point.
      EXPECT_EQ(c.n(), 3u);
    }
  }
  // A maximum of 0 (a denominator of degree 0) gives the empty curve.
  const Vec one{1};
  const Curve none = nyquistContinuous(one, one);
  EXPECT_EQ(none.length, 1);
  // Continuous: the substituted polynomials share the room's end; too
  // little room for them and the trace gives the empty curve, a tight room
  // a short curve that still ends at infinity.
  EXPECT_EQ(nyquistContinuous(num, den, true, kDefaultWindow, 0.05, 40).length, 1);
  const Curve tight = nyquistContinuous(num, den, true, kDefaultWindow, 0.05, 60);
  EXPECT_EQ(tight.n(), 5u);
  EXPECT_EQ(tight.w.back(), std::tan(kPi / 2));
  // An improper system has no substituted form: empty.
  EXPECT_EQ(nyquistContinuous({1, 0, 0}, den).length, 1);
}

TEST(NyquistTrace, NarrowWindowRefinesOnlyInside) {
  // The same lag seen through a window on part of the circle with a fine
  // tolerance: refinement happens inside only, where consecutive points stay
  // within a few tolerances of each other.
  const Vec num{1}, den{1, 1};
  const TraceWindow w{0.4, 0.6, -0.6, -0.4};
  const Curve c = nyquistContinuous(num, den, true, w, 0.002);
  expectContinuousPoints(c, num, den);
  int32_t inside = 0;
  for (size_t k = 1; k < c.n(); ++k) {
    const bool in = c.x[k] >= 0.4 && c.x[k] <= 0.6 && c.y[k] >= -0.6 && c.y[k] <= -0.4;
    const bool prevIn = c.x[k - 1] >= 0.4 && c.x[k - 1] <= 0.6 && c.y[k - 1] >= -0.6 && c.y[k - 1] <= -0.4;
    if (in && prevIn) {
      ++inside;
      EXPECT_LT(std::hypot(c.x[k] - c.x[k - 1], c.y[k] - c.y[k - 1]), 0.02) << k;
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_LT(c.n(), 200u);
}

TEST(NicholsTrace, FirstOrderLagPhaseAndMagnitude) {
  // 1/(s + 1): phase -atan(w) from 0 towards -pi/2, magnitude 1/sqrt(1 + w^2);
  // the end point has |G| = 0 and keeps the phase before it.
  const Vec num{1}, den{1, 1};
  const Curve c = nicholsContinuous(num, den);
  ASSERT_GE(c.n(), 3u);
  EXPECT_EQ(c.x[0], 0);
  EXPECT_EQ(c.y[0], 1);
  // (where |G| <= 1e-9 the phase is held, so only the magnitude is checked)
  for (size_t k = 0; k + 1 < c.n(); ++k) {
    if (c.y[k] > 1e-9) {
      EXPECT_NEAR(c.x[k], -std::atan(c.w[k]), 1e-12) << k;
    }
    EXPECT_NEAR(c.y[k], 1 / std::sqrt(1 + c.w[k] * c.w[k]), 1e-12) << k;
  }
  EXPECT_EQ(c.y.back(), 0);
  EXPECT_EQ(c.x.back(), c.x[c.n() - 2]);
}

TEST(NicholsTrace, PhaseIsUnwrappedAlongTheCurve) {
  // 1/(s + 1)^3 turns through -3 pi/2: the phase falls steadily past -pi
  // instead of jumping to +pi.
  const Vec num{1}, den{1, 3, 3, 1};
  const Curve c = nicholsContinuous(num, den, true);
  ASSERT_GE(c.n(), 10u);
  for (size_t k = 1; k < c.n(); ++k) EXPECT_LE(c.x[k], c.x[k - 1] + 1e-12) << k;
  EXPECT_NEAR(c.x.back(), -1.5 * kPi, 1e-2);  // held where |G| <= 1e-9
  for (size_t k = 0; k + 1 < c.n(); ++k) {
    const Cx g = responseAt(num, den, Cx(0, c.w[k]));
    EXPECT_NEAR(c.y[k], std::abs(g), 1e-12) << k;
    if (c.y[k] > 1e-9) {
      EXPECT_NEAR(std::remainder(c.x[k] - std::arg(g), 2 * kPi), 0, 1e-6) << k;
    }
  }
}

TEST(NicholsTrace, DiscreteZeroAtMinusOneHoldsThePhase) {
  // (z + 1)/(z - 0.5): G(1) = 4 gives phase 0; the zero at z = -1 (the end
  // point) keeps the phase of the point before it.
  const Vec num{1, 1}, den{1, -0.5};
  const Curve c = nicholsDiscrete(num, den);
  ASSERT_GE(c.n(), 3u);
  EXPECT_EQ(c.x[0], 0);
  EXPECT_EQ(c.y[0], 4);
  EXPECT_EQ(c.w.back(), kPi);
  EXPECT_EQ(c.y.back(), 0);
  EXPECT_EQ(c.x.back(), c.x[c.n() - 2]);
  for (size_t k = 0; k + 1 < c.n(); ++k) {
    const Cx g = responseAt(num, den, std::polar(1.0, c.w[k]));
    EXPECT_NEAR(c.y[k], std::abs(g), 1e-12) << k;
    if (c.y[k] > 1e-9) {
      EXPECT_NEAR(c.x[k], std::arg(g), 1e-12) << k;
    }
  }
  // A negative static gain starts at phase pi.
  const Curve neg = nicholsDiscrete({-1}, {1, -0.5});
  EXPECT_EQ(neg.x[0], kPi);
  EXPECT_EQ(neg.y[0], 2);
  // A small room: an empty curve, not a write past it.
  EXPECT_EQ(nicholsDiscrete(num, den, 20).length, 1);
}

TEST(TracePhase, UnwrapMovesByWholeTurnsAtMostTwentyEach) {
  EXPECT_EQ(unwrapPhase(3.0, -3.0), 3.0 - 2 * kPi);
  EXPECT_EQ(unwrapPhase(-3.0, 3.0), -3.0 + 2 * kPi);
  EXPECT_EQ(unwrapPhase(1.0, 0.5), 1.0);
  EXPECT_NEAR(unwrapPhase(0.0, 100 * kPi), 40 * kPi, 1e-9);  // 20 turns, no more
  EXPECT_TRUE(std::isnan(unwrapPhase(NAN, 0.0)));
  EXPECT_EQ(unwrapPhase(2.0, NAN), 2.0);
}

}  // namespace
