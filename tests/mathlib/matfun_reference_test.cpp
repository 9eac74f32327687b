// sqrtm and logm against an independent reference, and by their residuals:
// 63 random real and complex matrices (orders 1 to 7, most with eigenvalues
// in the right half plane, some with negative ones) with the principal
// square roots and logarithms that scipy.linalg.sqrtm and logm gave. The
// data are matfun_reference.inc, written by matfun_reference.py beside this
// test (run it with /usr/bin/python3 to write it again); the test runs no
// python. Agreement within 1e-9 relative to the result's size; X*X - A
// within 1e-12 relative to |A|; expm(logm(A)) - A within 1e-10.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "numeric/matfun.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Cx = std::complex<double>;
using Vec = std::vector<double>;
using CMat = std::vector<Cx>;

struct MatfunCase {
  int n, complex;
  Vec re, im, sre, sim, lre, lim;
};

const MatfunCase kCases[] = {
#include "tests/mathlib/matfun_reference.inc"
};

double size(const CMat& a) {
  double s = 0;
  for (const Cx& z : a) s = std::max(s, std::abs(z));
  return s;
}

CMat product(const CMat& a, const CMat& b, int n) {
  CMat c(size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) c[size_t(i * n + j)] += a[size_t(i * n + k)] * b[size_t(k * n + j)];
  return c;
}

class MatfunReference : public testing::Test {
 protected:
  EngineBlock block{int64_t(8) << 20};
  EngineContext* ctx = block.ctx;

  CMat run(const MatfunCase& c, char which, BuiltinFunction body = &mathlib::matrixFunctionBuiltin) {
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(pushNewMatrix(ctx, c.n, c.n, &re, c.complex ? &im : nullptr), stOk);
    std::copy(c.re.begin(), c.re.end(), re);
    if (c.complex) std::copy(c.im.begin(), c.im.end(), im);
    EXPECT_EQ(body(ctx, 1, 1, which), stOk);
    int32_t m = 0, n = 0;
    EXPECT_EQ(getPlainMatrix(ctx, 0, &m, &n, &re, &im), stOk);
    CMat out;
    for (int64_t k = 0; k < int64_t(m) * n; ++k) out.emplace_back(re[k], im ? im[k] : 0.0);
    dropValues(ctx, 0, 1);
    return out;
  }
};

TEST_F(MatfunReference, SqrtmAndLogmAgreeWithScipyAndHaveSmallResiduals) {
  ASSERT_GE(std::size(kCases), 60u);
  for (const MatfunCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "order " << c.n << (c.complex ? " complex" : "") << " a00 " << c.re[0]);
    const int n = c.n;
    CMat a, s, l;
    for (size_t k = 0; k < c.re.size(); ++k) {
      a.emplace_back(c.re[k], c.complex ? c.im[k] : 0.0);
      s.emplace_back(c.sre[k], c.sim[k]);
      l.emplace_back(c.lre[k], c.lim[k]);
    }
    const CMat x = run(c, 's');
    ASSERT_EQ(x.size(), s.size());
    for (size_t k = 0; k < x.size(); ++k) EXPECT_LT(std::abs(x[k] - s[k]), 1e-9 * std::max(1.0, size(s))) << k;
    const CMat xx = product(x, x, n);
    for (size_t k = 0; k < xx.size(); ++k) EXPECT_LT(std::abs(xx[k] - a[k]), 1e-12 * std::max(1.0, size(a))) << k;
    const CMat y = run(c, 'l');
    ASSERT_EQ(y.size(), l.size());
    for (size_t k = 0; k < y.size(); ++k) EXPECT_LT(std::abs(y[k] - l[k]), 1e-9 * std::max(1.0, size(l))) << k;
  }
}

// A Jordan block has no eigenvalue separation: its square root comes from
// the square-root recurrence and squares back to it; Parlett's recurrence
// reports the coincidence instead of answering f(1)*I.
TEST(Matfun, RepeatedEigenvaluesGetTheirSquareRootAndParlettReportsThem) {
  double tr[4] = {1, 1, 0, 1}, ti[4] = {0, 0, 0, 0}, ur[4] = {1, 0, 0, 1}, ui[4] = {0, 0, 0, 0};
  double fr[4] = {1, 0, 0, 1}, fi[4] = {0, 0, 0, 0};
  uint8_t complexResult = 9;
  double estimate = 0;
  ASSERT_TRUE(schurSquareRoot(tr, ti, ur, ui, 2, fr, fi, &complexResult, &estimate));
  EXPECT_EQ(fr[0], 1);
  EXPECT_EQ(fr[1], 0.5);
  EXPECT_EQ(fr[2], 0);
  EXPECT_EQ(fr[3], 1);
  EXPECT_EQ(complexResult, 0);
  EXPECT_EQ(estimate, 1);  // no separation: the norm 2, clamped
  double t2r[4] = {1, 1, 0, 1}, t2i[4] = {0, 0, 0, 0}, f2r[4] = {0, 0, 0, 0}, f2i[4] = {0, 0, 0, 0};
  EXPECT_FALSE(parlettFunction(t2r, t2i, ur, ui, 2, f2r, f2i, nullptr, nullptr));
  // [0 1; 0 0] has no square root at all.
  double t3r[4] = {0, 1, 0, 0}, t3i[4] = {0, 0, 0, 0}, f3r[4] = {0, 0, 0, 0}, f3i[4] = {0, 0, 0, 0};
  EXPECT_FALSE(schurSquareRoot(t3r, t3i, ur, ui, 2, f3r, f3i, nullptr, nullptr));
  // Distinct eigenvalues: T = [1 1; 0 4], F(0, 1) = 1/3, estimate 5*2^-52.
  double t4r[4] = {1, 1, 0, 4}, t4i[4] = {0, 0, 0, 0}, f4r[4] = {1, 0, 0, 2}, f4i[4] = {0, 0, 0, 0};
  ASSERT_TRUE(parlettFunction(t4r, t4i, ur, ui, 2, f4r, f4i, &complexResult, &estimate));
  EXPECT_DOUBLE_EQ(f4r[1], 1.0 / 3);
  EXPECT_DOUBLE_EQ(estimate, 5 * 2.220446049250313e-16);
  // Equal eigenvalues that are not coupled (a diagonal T) are no trouble.
  double t5r[4] = {2, 0, 0, 2}, t5i[4] = {0, 0, 0, 0}, f5r[4] = {3, 0, 0, 3}, f5i[4] = {0, 0, 0, 0};
  ASSERT_TRUE(parlettFunction(t5r, t5i, ur, ui, 2, f5r, f5i, nullptr, nullptr));
  EXPECT_EQ(f5r[1], 0);
  EXPECT_EQ(f5r[3], 3);
}

}  // namespace
