// The frequency-response kernels and the default ranges and time spans
// against an independent reference: transfer functions and state-space
// models evaluated directly by numpy (num(s)/den(s); C (sI - A)^-1 B + D by
// numpy.linalg.solve, cross-checked against scipy.signal.freqresp on the
// imaginary axis), singular values by numpy.linalg.svd, and the ranges and
// spans that the poles of numpy.roots and numpy.linalg.eigvals give. The
// data are freq_reference.inc, written by freq_reference.py beside this test
// (run it with /usr/bin/python3 to write it again); the test runs no python.
//
// Every kernel runs in a work area of exactly the size its work function
// names, between guard values that must survive, and must leave its inputs
// as they were. Responses agree within 1e-9 of max(1, |value|); ranges and
// spans from eigenvalues within 1e-6 relative, those from polynomial roots
// within 1e-4: Laguerre's roots are not polished against the original
// polynomial, and after the deflation by large roots small ones of a
// polynomial whose roots span eight decades keep only about five digits
// (high-precision roots of such a case agree with numpy's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "numeric/default_ranges.h"
#include "numeric/freq_response.h"

namespace {

using Cx = std::complex<double>;
using Vec = std::vector<double>;

struct RationalCase {
  Vec num, den, sre, sim, vre, vim;
};
struct StateSpaceCase {
  int n, m, p;
  Vec A, B, C;
  int hasD;
  Vec D, sre, sim, Gre, Gim, sv;
};
struct PolyRangeCase {
  Vec den, logRange, linRange;
  double T;
  Vec zden;
  double Ts, zT;
};
struct EigenRangeCase {
  int n;
  Vec A, logRange, linRange;
  double T;
  Vec Az;
  double Ts, zT;
};

#include "tests/mathlib/freq_reference.inc"

// A work area of `size` doubles between guards of a pattern no kernel writes.
class GuardedWork {
 public:
  explicit GuardedWork(int64_t size) : size_(size), buf_(size_t(size + 2 * kGuard), kPattern) {}
  double* data() { return buf_.data() + kGuard; }
  bool guardsIntact() const {
    for (int64_t k = 0; k < kGuard; ++k)
      if (buf_[size_t(k)] != kPattern || buf_[size_t(kGuard + size_ + k)] != kPattern) return false;
    return true;
  }

 private:
  static constexpr int64_t kGuard = 16;
  static constexpr double kPattern = -1234.5678;
  int64_t size_;
  Vec buf_;
};

void expectNear(Cx got, Cx want, double tol, const char* what) {
  EXPECT_LE(std::abs(got - want), tol * std::max(1.0, std::abs(want))) << what << " got " << got << " want " << want;
}

void expectRelative(double got, double want, const char* what, double tol = 1e-6) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << " got " << got << " want " << want;
}

TEST(FreqReference, RationalValuesAgreeWithNumpy) {
  for (const RationalCase& c : kRationalCases) {
    const int32_t nd = int32_t(c.num.size()) - 1, dd = int32_t(c.den.size()) - 1;
    for (size_t k = 0; k < c.sre.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "degrees " << nd << "/" << dd << " s " << Cx(c.sre[k], c.sim[k]));
      double re = 0, im = 0;
      evalRationalAtComplex(c.num.data(), nd, c.den.data(), dd, c.sre[k], c.sim[k], &re, &im);
      expectNear(Cx(re, im), Cx(c.vre[k], c.vim[k]), 1e-9, "num/den");
    }
  }
}

TEST(FreqReference, StateSpaceResponsesAndSingularValuesAgreeWithNumpy) {
  for (const StateSpaceCase& c : kStateSpaceCases) {
    const int32_t n = c.n, m = c.m, p = c.p;
    const size_t P = size_t(p), M = size_t(m), N = size_t(n);
    // The single-input kernel takes each input column on its own.
    for (size_t k = 0; k < c.sre.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "n " << n << " m " << m << " p " << p << (c.hasD ? " D" : " no D")
                                      << " s " << Cx(c.sre[k], c.sim[k]));
      const Vec A = c.A, B = c.B, C = c.C, D = c.D;
      for (size_t j = 0; j < M; ++j) {
        Vec b(N), d(P), re(P), im(P);
        for (size_t i = 0; i < N; ++i) b[i] = c.B[i * M + j];
        for (size_t i = 0; i < P; ++i) d[i] = c.D[i * M + j];
        GuardedWork work(freqResponseSsWork(n, p));
        freqResponseSs(c.A.data(), b.data(), c.C.data(), c.hasD ? d.data() : nullptr, n, p, c.sre[k], c.sim[k],
                       re.data(), im.data(), work.data());
        EXPECT_TRUE(work.guardsIntact());
        for (size_t i = 0; i < P; ++i) {
          const size_t at = k * P * M + i * M + j;
          expectNear(Cx(re[i], im[i]), Cx(c.Gre[at], c.Gim[at]), 1e-9, "response");
        }
      }
      Vec sv(M, -1.0);
      GuardedWork work(freqResponseSingularValuesWork(n, m, p));
      freqResponseSingularValues(c.A.data(), c.B.data(), c.C.data(), c.hasD ? c.D.data() : nullptr, n, m, p,
                                 c.sre[k], c.sim[k], sv.data(), work.data());
      EXPECT_TRUE(work.guardsIntact());
      for (size_t j = 0; j < M; ++j) {
        EXPECT_LE(std::fabs(sv[j] - c.sv[k * M + j]), 1e-9 * std::max(1.0, c.sv[k * M])) << "value " << j;
        if (j > 0) {
          EXPECT_LE(sv[j], sv[j - 1]);
        }
      }
      EXPECT_EQ(A, c.A);
      EXPECT_EQ(B, c.B);
      EXPECT_EQ(C, c.C);
      EXPECT_EQ(D, c.D);
    }
  }
}

TEST(FreqReference, PolynomialRangesAndSpansFollowThePolesOfNumpy) {
  for (const PolyRangeCase& c : kPolyRangeCases) {
    const int32_t d = int32_t(c.den.size()) - 1;
    SCOPED_TRACE(testing::Message() << "degree " << d << " den[last] " << c.den.back());
    GuardedWork work(polyRootRangeWork(d));
    double lo = 0, hi = 0, T = 0;
    freqRangeFromPolyRoots(c.den.data(), d, 1, work.data(), &lo, &hi);
    expectRelative(lo, c.logRange[0], "log wmin", 1e-4);
    expectRelative(hi, c.logRange[1], "log wmax", 1e-4);
    freqRangeFromPolyRoots(c.den.data(), d, 0x100, work.data(), &lo, &hi);  // only the low byte counts
    expectRelative(lo, c.linRange[0], "linear wmin", 1e-4);
    expectRelative(hi, c.linRange[1], "linear wmax", 1e-4);
    timeSpanFromPolyRoots(c.den.data(), d, work.data(), &T);
    expectRelative(T, c.T, "T", 1e-4);
    const int32_t zd = int32_t(c.zden.size()) - 1;
    GuardedWork zwork(polyRootRangeWork(zd));
    timeSpanFromPolyRootsDiscrete(c.zden.data(), zd, c.Ts, zwork.data(), &T);
    expectRelative(T, c.zT, "discrete T", 1e-4);
    EXPECT_TRUE(work.guardsIntact());
    EXPECT_TRUE(zwork.guardsIntact());
  }
}

TEST(FreqReference, StateMatrixRangesAndSpansFollowTheEigenvaluesOfNumpy) {
  for (const EigenRangeCase& c : kEigenRangeCases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " A[0] " << c.A[0]);
    const Vec A = c.A;
    GuardedWork work(eigenvalueRangeWork(c.n));
    double lo = 0, hi = 0, T = 0;
    freqRangeFromEigenvalues(c.A.data(), c.n, 1, work.data(), &lo, &hi);
    expectRelative(lo, c.logRange[0], "log wmin");
    expectRelative(hi, c.logRange[1], "log wmax");
    freqRangeFromEigenvalues(c.A.data(), c.n, 0, work.data(), &lo, &hi);
    expectRelative(lo, c.linRange[0], "linear wmin");
    expectRelative(hi, c.linRange[1], "linear wmax");
    timeSpanFromEigenvalues(c.A.data(), c.n, work.data(), &T);
    expectRelative(T, c.T, "T");
    timeSpanFromEigenvaluesDiscrete(c.Az.data(), c.n, c.Ts, work.data(), &T);
    expectRelative(T, c.zT, "discrete T");
    EXPECT_TRUE(work.guardsIntact());
    EXPECT_EQ(A, c.A);
  }
}

}  // namespace
