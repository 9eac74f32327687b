// The hold discretisations on systems with closed-form answers, each run
// with exactly its ...Work size of work and guard values behind it.
#include "mathlib/discretize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Vec = std::vector<double>;
using namespace mathlib;
constexpr double kGuard = -4321.25;

struct Work {
  Vec v;
  size_t size;
  explicit Work(int64_t n) : v(size_t(n) + 4, 777.0), size(size_t(n)) {
    for (size_t k = 0; k < 4; ++k) v[size + k] = kGuard;
  }
  double* data() { return v.data(); }
  bool intact() const {
    for (size_t k = 0; k < 4; ++k)
      if (v[size + k] != kGuard) return false;
    return true;
  }
};

void expectNear(const Vec& got, const Vec& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

TEST(C2dZohTf, Table) {
  struct Case {
    const char* name;
    Vec num, den;
    double Ts;
    Vec numOut, denOut;
  };
  const double e1 = std::exp(-1.0), eh = std::exp(-0.5), eq = std::exp(-0.25);
  const Case cases[] = {
      {"1/(s + 1)", {1}, {1, 1}, 1, {1 - e1}, {1, -e1}},
      {"n = 0", {3}, {4}, 0.5, {0.75}, {1}},
      // 2/(2s + 1) (pole -0.5) with Ts = 1: the denominator is made monic.
      {"den not monic", {2}, {2, 1}, 1, {2 * (1 - eh)}, {1, -eh}},
      // (s + 3)/(s + 1) = 1 + 2/(s + 1): (z - e + 2(1 - e)).
      {"proper", {1, 3}, {1, 1}, 0.25, {1, 2 * (1 - eq) - eq}, {1, -eq}},
      // 1/s^2 with Ts = 1: (z + 1)/(2(z - 1)^2).
      {"double integrator", {1}, {1, 0, 0}, 1, {0.5, 0.5}, {1, -2, 1}},
      // 1/((s + 1)(s + 2)) with Ts = 0.5, from the partial fractions
      // 1/(s + 1) - 1/(s + 2): (1 - a)/(z - a) - (1 - b)/(2(z - b)).
      {"second order", {1}, {1, 3, 2}, 0.5,
       {(1 - eh) - (1 - e1) / 2, -(1 - eh) * e1 + (1 - e1) / 2 * eh}, {1, -(eh + e1), eh * e1}},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.den.size()) - 1, nd = int32_t(c.num.size()) - 1;
    ASSERT_EQ(c2dZohTfNumLength(nd, n), int32_t(c.numOut.size())) << c.name;
    Vec numOut(c.numOut.size(), 99), denOut(size_t(n) + 1, 99);
    Work w(c2dZohTfWork(n));
    c2dZohTf(c.num.data(), nd, c.den.data(), n, c.Ts, numOut.data(), denOut.data(), w.data());
    expectNear(denOut, c.denOut, 1e-14, c.name);
    expectNear(numOut, c.numOut, 1e-14, c.name);
    EXPECT_TRUE(w.intact()) << c.name;
    Vec denOnly(size_t(n) + 1, 99);
    c2dZohTf(c.num.data(), nd, c.den.data(), n, c.Ts, nullptr, denOnly.data(), w.data());
    expectNear(denOnly, denOut, 0, c.name);
  }
}

TEST(C2dZohSs, IntegratorAndDiagonalSystem) {
  {
    const double A[] = {0}, B[] = {1};
    Vec Ad(1), Bd(1);
    Work w(c2dZohSsWork(1, 1));
    c2dZohSs(A, B, 1, 1, 0.3, Ad.data(), Bd.data(), w.data());
    expectNear(Ad, {1}, 0, "Ad");
    expectNear(Bd, {0.3}, 1e-16, "Bd");
    EXPECT_TRUE(w.intact());
  }
  // A = diag(-1, -2), two inputs: Bd = diag((1 - e^-T), (1 - e^-2T)/2) * B.
  const double A[] = {-1, 0, 0, -2}, B[] = {1, 2, 3, 4}, T = 0.2;
  Vec Ad(4), Bd(4);
  Work w(c2dZohSsWork(2, 2));
  c2dZohSs(A, B, 2, 2, T, Ad.data(), Bd.data(), w.data());
  const double a = std::exp(-T), b = std::exp(-2 * T);
  expectNear(Ad, {a, 0, 0, b}, 1e-15, "Ad");
  expectNear(Bd, {(1 - a), 2 * (1 - a), 3 * (1 - b) / 2, 4 * (1 - b) / 2}, 1e-15, "Bd");
  EXPECT_TRUE(w.intact());
}

TEST(C2dFohSs, IntegratorAndFirstOrder) {
  // 1/s: Phi = 1, G1 = T, G2 = T/2, so Bd = T and Dd = D + T/2.
  const double A[] = {0}, B[] = {1}, C[] = {1}, D[] = {0.5};
  Vec Ad(1), Bd(1), Dd(1);
  Work w(c2dFohSsWork(1, 1));
  c2dFohSs(A, B, C, D, 1, 1, 1, 0.4, Ad.data(), Bd.data(), Dd.data(), w.data());
  expectNear(Ad, {1}, 0, "Ad");
  expectNear(Bd, {0.4}, 1e-16, "Bd");
  expectNear(Dd, {0.7}, 1e-15, "Dd");
  EXPECT_TRUE(w.intact());
  // -a x + u, y = x: G1 = (1 - e)/a, G2 = (aT - 1 + e)/(a^2 T), e = e^(-aT).
  const double a = 2, T = 0.3, e = std::exp(-a * T);
  const double A2[] = {-a}, D2[] = {0};
  const double g1 = (1 - e) / a, g2 = (a * T - 1 + e) / (a * a * T);
  c2dFohSs(A2, B, C, D2, 1, 1, 1, T, Ad.data(), Bd.data(), Dd.data(), w.data());
  expectNear(Ad, {e}, 1e-15, "Ad");
  expectNear(Bd, {g1 - g2 + e * g2}, 1e-15, "Bd");
  expectNear(Dd, {g2}, 1e-15, "Dd");
  EXPECT_TRUE(w.intact());
}

TEST(C2dFohTf, AgreesWithTheStateSpaceHold) {
  // a/(s + a): the triangle hold gives (b0 z + b1)/(z - e) with
  // b0 = a*Dd and, from the realisation x' = -a x + u, y = a x,
  // numerator a*(Bd + Dd*(z - e))/... written out: num = [a*g2, a*(Bd - e*g2)].
  const double a = 2, T = 0.3, e = std::exp(-a * T);
  const double g1 = (1 - e) / a, g2 = (a * T - 1 + e) / (a * a * T), bd = g1 - g2 + e * g2;
  const Vec num = {a}, den = {1, a};
  Vec numOut(2, 99), denOut(2, 99);
  Work w(c2dFohTfWork(1));
  c2dFohTf(num.data(), 0, den.data(), 1, T, numOut.data(), denOut.data(), w.data());
  expectNear(denOut, {1, -e}, 1e-15, "den");
  expectNear(numOut, {a * g2, a * (bd - e * g2)}, 1e-14, "num");
  EXPECT_TRUE(w.intact());
  // The gain at z = 1 equals the continuous gain at s = 0 (1 here).
  EXPECT_NEAR((numOut[0] + numOut[1]) / (denOut[0] + denOut[1]), 1, 1e-13);
  // n = 0: the direct term alone.
  Vec n0(1), d0(1);
  Work w0(c2dFohTfWork(0));
  const Vec k = {3}, kd = {2};
  c2dFohTf(k.data(), 0, kd.data(), 0, T, n0.data(), d0.data(), w0.data());
  expectNear(n0, {1.5}, 1e-15, "n = 0 num");
  expectNear(d0, {1}, 0, "n = 0 den");
  EXPECT_TRUE(w0.intact());
}

}  // namespace
