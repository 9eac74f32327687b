// The edge cases of the frequency-response kernels and of the default
// ranges and time spans: the branches of the complex division and its zero
// denominator, a missing D, the single-input single-output singular value,
// the exact work sizes, the degenerate poles of the range and span rules
// and the defaults that replace them. freq_reference_test.cpp compares the
// same kernels with numpy on random systems.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "numeric/default_ranges.h"
#include "numeric/freq_response.h"

namespace {

using Vec = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RationalEdge {
  const char* what;
  Vec num, den;
  double sRe, sIm, re, im;  // NaN: the part must be NaN
};

TEST(FreqKernels, RationalDivisionBranchesAndZeroDenominators) {
  const RationalEdge cases[] = {
      {"degrees 0/0", {3}, {4}, 1.5, -2, 0.75, 0},
      {"|Re w| = |Im w|", {2}, {1, 0}, 1, 1, 1, -1},
      {"pole at 0, real numerator", {1}, {1, 0}, 0, 0, kInf, 0},
      {"pole at i, numerator value 1 + 2i", {2, 1}, {1, 0, 1}, 0, 1, kNaN, kNaN},
      {"pole at i, numerator value 1", {1}, {1, 0, 1}, 0, 1, kInf, 0},
      {"pole at i, numerator value i", {1, 0}, {1, 0, 1}, 0, 1, kNaN, kNaN},
      {"0/0 at a real point", {1, 0}, {1, 0}, 0, 0, kNaN, 0},
  };
  for (const RationalEdge& c : cases) {
    SCOPED_TRACE(c.what);
    double re = 7, im = 7;
    evalRationalAtComplex(c.num.data(), int32_t(c.num.size()) - 1, c.den.data(), int32_t(c.den.size()) - 1, c.sRe,
                          c.sIm, &re, &im);
    if (std::isnan(c.re)) EXPECT_TRUE(std::isnan(re)) << re;
    else EXPECT_EQ(re, c.re);
    if (std::isnan(c.im)) EXPECT_TRUE(std::isnan(im)) << im;
    else EXPECT_EQ(im, c.im);
  }
  // |Re w| < |Im w|: s/(s^2 + 1) at s = 0.5 + 2i.
  const Vec num = {1, 0}, den = {1, 0, 1};
  const std::complex<double> s(0.5, 2), want = s / (s * s + 1.0);
  double re = 0, im = 0;
  evalRationalAtComplex(num.data(), 1, den.data(), 2, 0.5, 2, &re, &im);
  EXPECT_NEAR(re, want.real(), 1e-15);
  EXPECT_NEAR(im, want.imag(), 1e-15);
}

TEST(FreqKernels, WorkSizesAreTheKernelsOwn) {
  // sI - A, the copy of C, and n int32 pivots in (n + 1)/2 doubles.
  EXPECT_EQ(freqResponseSsWork(3, 2), 18 + 12 + 2);
  EXPECT_EQ(freqResponseSsWork(0, 4), 0);
  // One state, three inputs, one output: the svd's work dominates, 34
  // doubles, far more than the 2n(n + p) + n of the single-input kernel.
  EXPECT_EQ(freqResponseSingularValuesWork(1, 3, 1), 34);
  EXPECT_EQ(freqResponseSingularValuesWork(4, 1, 2), 2 * 16 + 16 + 2);
  EXPECT_EQ(polyRootRangeWork(4), 13);
  EXPECT_EQ(polyRootRangeWork(0), 1);
  EXPECT_EQ(eigenvalueRangeWork(3), 18);
}

TEST(FreqKernels, StateSpaceWithoutDAndTheSingleValueOfOneInputAndOutput) {
  // x' = [-1 2; -3 -4] x + [1; 0.5] u, y = [1 0; 0.25 -1] x: D null, D zero
  // and the modulus of each output's response as its one singular value.
  const Vec A = {-1, 2, -3, -4}, B = {1, 0.5}, C = {1, 0, 0.25, -1}, Dzero = {0, 0};
  Vec work(size_t(freqResponseSingularValuesWork(2, 1, 2)));
  for (const double w : {0.0, 0.3, 2.0, 50.0}) {
    double re1[2], im1[2], re2[2], im2[2];
    freqResponseSs(A.data(), B.data(), C.data(), nullptr, 2, 2, 0, w, re1, im1, work.data());
    freqResponseSs(A.data(), B.data(), C.data(), Dzero.data(), 2, 2, 0, w, re2, im2, work.data());
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(re1[i], re2[i]);
      EXPECT_EQ(im1[i], im2[i]);
      double sv = -1;
      freqResponseSingularValues(A.data(), B.data(), C.data() + 2 * i, nullptr, 2, 1, 1, 0, w, &sv, work.data());
      EXPECT_NEAR(sv, std::hypot(re1[i], im1[i]), 1e-15 * (1 + sv));
    }
  }
  // No states: the response is D itself, its singular values those of D;
  // no outputs: zeros.
  const Vec D = {3, 0, 0, -4};
  double sv[2] = {-1, -1};
  work.resize(size_t(freqResponseSingularValuesWork(0, 2, 2)));
  freqResponseSingularValues(nullptr, nullptr, nullptr, D.data(), 0, 2, 2, 0, 1, sv, work.data());
  EXPECT_DOUBLE_EQ(sv[0], 4);
  EXPECT_DOUBLE_EQ(sv[1], 3);
  freqResponseSingularValues(A.data(), B.data(), nullptr, nullptr, 2, 2, 0, 0, 1, sv, work.data());
  EXPECT_EQ(sv[0], 0);
  EXPECT_EQ(sv[1], 0);
}

struct RangeEdge {
  const char* what;
  Vec den;
  double logLo, logHi, linLo, linHi, T;
};

TEST(FreqKernels, RangesAndSpansOfDegeneratePoles) {
  const RangeEdge cases[] = {
      {"no pole", {5}, 1, 10, 1, 10, 10},
      {"pole at -1", {1, 1}, 0.1, 10, 0, 10, 10},
      // An integrator alone: no pole passes the span's threshold, so the
      // span is the default of a system without poles.
      {"pole at 0", {1, 0}, 1e-3, 10, 0, 10, 10},
      {"degree 7, pole of modulus 1e7", {1, 1e7, 0, 0, 0, 0, 0, 0}, 100, 1e6, 0, 1e6, 10 / 1e7},
      {"degree 6, pole of modulus 1e7", {1, 1e7, 0, 0, 0, 0, 0}, 1e4, 1e8, 0, 1e8, 10 / 1e7},
      {"pole at -2e-3", {1, 2e-3}, 2e-4, 2e-2, 0, 2e-2, 5000},
      {"pole at -1e-4 below the threshold", {1, 1e-4}, 1e-5, 1e-3, 0, 1e-3, 10},
      {"NaN poles", {1, kNaN, 1}, 1e30, 10, 1e30, 10, 10},
  };
  for (const RangeEdge& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t d = int32_t(c.den.size()) - 1;
    Vec work(size_t(polyRootRangeWork(d)));
    double lo = -1, hi = -1, T = -1;
    freqRangeFromPolyRoots(c.den.data(), d, 1, work.data(), &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, c.logLo);
    EXPECT_DOUBLE_EQ(hi, c.logHi);
    freqRangeFromPolyRoots(c.den.data(), d, 0, work.data(), &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, c.linLo);
    EXPECT_DOUBLE_EQ(hi, c.linHi);
    timeSpanFromPolyRoots(c.den.data(), d, work.data(), &T);
    EXPECT_DOUBLE_EQ(T, c.T);
  }
}

TEST(FreqKernels, DiscreteSpansMapThePolesToContinuousOnes) {
  struct Case {
    const char* what;
    Vec den;
    double Ts, T;
  } const cases[] = {
      {"pole at z = 1 adds nothing", {1, -1}, 1, 10},
      {"pole at z = 0 adds nothing", {1, 0}, 1, 10},
      {"poles at 0 and 0.5", {1, -0.5, 0}, 1, 10 / std::log(2.0)},
      {"pole at 0.5, Ts = 0.1", {1, -0.5}, 0.1, 1 / std::log(2.0)},
      {"pole at -0.5", {1, 0.5}, 1, 10 / std::hypot(std::log(0.5), M_PI)},
      {"no pole", {2}, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t d = int32_t(c.den.size()) - 1;
    Vec work(size_t(polyRootRangeWork(d)));
    double T = -1;
    timeSpanFromPolyRootsDiscrete(c.den.data(), d, c.Ts, work.data(), &T);
    EXPECT_NEAR(T, c.T, 1e-12 * c.T);
  }
}

TEST(FreqKernels, StateMatrixSpansAndTheirFailures) {
  // 120 poles at -1.1e-3 add 1.09e6: the span stops at 1e6.
  const int32_t n = 120;
  Vec A(size_t(n * n), 0.0);
  for (int32_t k = 0; k < n; ++k) A[size_t(k * n + k)] = -1.1e-3;
  Vec work(size_t(eigenvalueRangeWork(n)));
  double T = -1, lo = -1, hi = -1;
  timeSpanFromEigenvalues(A.data(), n, work.data(), &T);
  EXPECT_EQ(T, 1e6);
  // NaN eigenvalues pass no test: the range of NaN poles and the default
  // span.
  const Vec bad = {kNaN, 1, 2, 3};
  timeSpanFromEigenvalues(bad.data(), 2, work.data(), &T);
  EXPECT_EQ(T, 10);
  timeSpanFromEigenvaluesDiscrete(bad.data(), 2, 0.5, work.data(), &T);
  EXPECT_EQ(T, 10);
  freqRangeFromEigenvalues(bad.data(), 2, 1, work.data(), &lo, &hi);
  EXPECT_EQ(lo, 1e30);
  EXPECT_EQ(hi, 10);
  // No states.
  freqRangeFromEigenvalues(nullptr, 0, 0, work.data(), &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 10);
  timeSpanFromEigenvaluesDiscrete(nullptr, 0, 1, work.data(), &T);
  EXPECT_EQ(T, 10);
  // A rotation by 90 degrees every sample: |z| = 1, so only the angle counts.
  const Vec rot = {0, -1, 1, 0};
  timeSpanFromEigenvaluesDiscrete(rot.data(), 2, 2, work.data(), &T);
  EXPECT_NEAR(T, 2 * 10 / (M_PI / 2 / 2), 1e-12);
}

TEST(FreqKernels, SumOfRootMagnitudes) {
  struct Case {
    Vec p;
    double sum;
  } const cases[] = {{{1, 0, 4}, 4}, {{1, -3, 2}, 3}, {{2, 0, 0}, 0}, {{7}, 0}};
  for (const Case& c : cases) {
    const int32_t d = int32_t(c.p.size()) - 1;
    Vec work(size_t(polyRootRangeWork(d)));
    double s = -1;
    sumRootMagnitudes(c.p.data(), d, work.data(), &s);
    EXPECT_NEAR(s, c.sum, 1e-12);
  }
}

}  // namespace
