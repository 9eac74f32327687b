// care and dare against an independent reference: 60 random equations
// (orders 1 to 5, 1 to 3 inputs, positive definite Q and R) with the
// stabilising solutions that scipy.linalg.solve_continuous_are and
// solve_discrete_are gave. The data are riccati_reference.inc, written by
// riccati_reference.py beside this test (run it with /usr/bin/python3 to
// write it again); the test runs no python. Agreement within 1e-7 relative
// to the solution's size (the Schur vectors of the 2n-by-2n matrix carry its
// conditioning into X). A case whose Schur iteration does not converge
// (the real Schur kernel has no exceptional shifts) must answer 9 and is
// counted; nearly all must converge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Vec = std::vector<double>;

struct RiccatiCase {
  int discrete, n, m;
  Vec a, b, q, r, x;
};

const RiccatiCase kCases[] = {
#include "tests/mathlib/riccati_reference.inc"
};

TEST(RiccatiReference, CareAndDareAgreeWithScipy) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  int failed = 0;
  for (const RiccatiCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.discrete ? "dare " : "care ") << c.n << "x" << c.m << " a00 " << c.a[0]);
    const Vec* args[] = {&c.a, &c.b, &c.q, &c.r};
    const int rows[] = {c.n, c.n, c.n, c.m}, cols[] = {c.n, c.m, c.n, c.m};
    for (int k = 0; k < 4; ++k) {
      double* p = nullptr;
      ASSERT_EQ(pushNewMatrix(ctx, rows[k], cols[k], &p, nullptr), stOk);
      std::copy(args[k]->begin(), args[k]->end(), p);
    }
    const int32_t st = mathlib::riccatiBuiltin(ctx, 4, 1, c.discrete ? 'd' : 'c');
    if (st == stNoConvergence) {
      ++failed;
      ctx->descUsed = 0;
      ctx->dataTop = 0;
      continue;
    }
    ASSERT_EQ(st, stOk);
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(getPlainMatrix(ctx, 0, &m, &n, &re, &im), stOk);
    ASSERT_EQ(m, c.n);
    ASSERT_EQ(n, c.n);
    EXPECT_EQ(im, nullptr);
    double scale = 1;
    for (double v : c.x) scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(re[k], c.x[k], 1e-7 * scale) << k;
    dropValues(ctx, 0, 1);
    EXPECT_EQ(ctx->descUsed, 0);
  }
  EXPECT_LE(failed, 3);
}

}  // namespace
