// lyap and dlyap against an independent reference and by their residuals:
// 72 random real equations (Sylvester for every pair of orders 1 to 6,
// continuous and discrete Lyapunov for orders 1 to 6) with the solutions
// that scipy.linalg's solve_sylvester, solve_continuous_lyapunov and
// solve_discrete_lyapunov gave. The data are lyap_reference.inc, written by
// lyap_reference.py beside this test (run it with /usr/bin/python3 to write
// it again); the test runs no python. Agreement within 1e-10 relative to
// the solution's size; the residuals A*X + X*B + C (or A*X*A' - X + C)
// within 1e-12 relative to |A| |X| + |C|.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "numeric/sylvester.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Vec = std::vector<double>;

struct LyapCase {
  int kind, m, n;
  Vec a, b, c, x;
};

const LyapCase kCases[] = {
#include "tests/mathlib/lyap_reference.inc"
};

double largest(const Vec& v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// r = a (p-by-q) * b (q-by-s), or b transposed (s-by-q) with bt.
Vec product(const Vec& a, const Vec& b, int p, int q, int s, bool bt = false) {
  Vec r(size_t(p) * s, 0.0);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < s; ++j)
      for (int k = 0; k < q; ++k) r[size_t(i * s + j)] += a[size_t(i * q + k)] * (bt ? b[size_t(j * q + k)] : b[size_t(k * s + j)]);
  return r;
}

TEST(LyapReference, LyapAndDlyapAgreeWithScipyAndHaveSmallResiduals) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  ASSERT_GE(std::size(kCases), 70u);
  for (const LyapCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.m << "x" << c.n);
    const int m = c.m, n = c.n;
    double* p = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, m, m, &p, nullptr), stOk);
    std::copy(c.a.begin(), c.a.end(), p);
    if (c.kind == 1) {
      ASSERT_EQ(pushNewMatrix(ctx, n, n, &p, nullptr), stOk);
      std::copy(c.b.begin(), c.b.end(), p);
    }
    ASSERT_EQ(pushNewMatrix(ctx, m, n, &p, nullptr), stOk);
    std::copy(c.c.begin(), c.c.end(), p);
    const int32_t nargin = c.kind == 1 ? 3 : 2;
    ASSERT_EQ(c.kind == 2 ? mathlib::dlyapBuiltin(ctx, 2, 1, 0) : mathlib::lyapBuiltin(ctx, nargin, 1, 0), stOk);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(getPlainMatrix(ctx, 0, &rows, &cols, &re, &im), stOk);
    ASSERT_EQ(rows, m);
    ASSERT_EQ(cols, n);
    const Vec x(re, re + size_t(m) * n);
    dropValues(ctx, 0, 1);
    EXPECT_EQ(ctx->descUsed, 0);
    const double scale = std::max(1.0, largest(c.x));
    for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], c.x[k], 1e-10 * scale) << k;
    Vec r;
    if (c.kind == 2) {
      r = product(product(c.a, x, m, m, m), c.a, m, m, m, true);
      for (size_t k = 0; k < r.size(); ++k) r[k] += c.c[k] - x[k];
    } else {
      r = product(c.a, x, m, m, n);
      const Vec xb = c.kind == 1 ? product(x, c.b, m, n, n) : product(x, c.a, m, m, m, true);
      for (size_t k = 0; k < r.size(); ++k) r[k] += xb[k] + c.c[k];
    }
    const double rs = largest(c.a) * largest(x) * std::max(m, n) + largest(c.c);
    EXPECT_LT(largest(r), 1e-12 * rs);
  }
}

TEST(LyapunovKernels, SmallCasesAndWorkSizes) {
  EXPECT_EQ(lyapunovWorkSize(1, 1), 11);
  EXPECT_EQ(lyapunovWorkSize(2, 3), 43);
  EXPECT_EQ(lyapunovWorkSize(1, 10), 121);
  Vec work(64);
  double a = 1, b = 3, c = 8;
  ASSERT_TRUE(solveSylvester(&a, 1, &b, 1, &c, work.data()));
  EXPECT_EQ(c, -2);
  a = 2, c = 8;
  ASSERT_TRUE(solveSylvester(&a, 1, nullptr, 1, &c, work.data()));
  EXPECT_EQ(c, -2);
  a = 0.5, c = 3;
  ASSERT_TRUE(solveDiscreteLyapunov(&a, 1, &c, work.data()));
  EXPECT_NEAR(c, 4, 1e-15);
  // B = [0 1; -1 0] keeps a 2-by-2 block: its two columns are one system.
  Vec A = {1, 2, 0, 3}, B = {0, 1, -1, 0}, C = {1, 2, 3, 4}, X = C;
  Vec A0 = A, B0 = B;
  ASSERT_TRUE(solveSylvester(A.data(), 2, B.data(), 2, X.data(), work.data()));
  const Vec r1 = product(A0, X, 2, 2, 2), r2 = product(X, B0, 2, 2, 2);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(r1[k] + r2[k] + C[k], 0, 1e-14);
}

}  // namespace
