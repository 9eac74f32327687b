// The bodies that no table row carries: the real n-th root, and the
// random-draw mode of the distributions' body (data word 'r', which no
// table row carries): gamma draws from the rand state of the running
// thread, by Johnk's method below shape 1, -log(u) at 1 and Best's
// rejection method above, checked by the mean and variance of many draws
// (a b and a b^2); and the arity rules of the mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/special.h"
#include "tests/engine/engine_fixture.h"

namespace {

struct DrawTest : ::testing::Test {
  EngineBlock engine{8 << 20};
  EngineContext* c = engine.ctx;
  void SetUp() override { ASSERT_EQ(engine.status, 0); }
  // n draws of gamma(a, b) (b as an n-element row, so one draw each).
  std::vector<double> draws(double a, double b, int32_t n) {
    EXPECT_EQ(pushText(c, -1, "gamma"), 0);
    EXPECT_EQ(pushRealScalar(c, a), 0);
    double* re = nullptr;
    EXPECT_EQ(pushNewMatrix(c, 1, n, &re, nullptr), 0);
    for (int32_t i = 0; i < n; ++i) re[i] = b;
    EXPECT_EQ(distributionBuiltin(c, 3, 1, 'r'), 0);
    int32_t rows = 0, cols = 0;
    double* out = nullptr;
    EXPECT_EQ(popMatrix(c, &rows, &cols, &out, nullptr), 0);
    return std::vector<double>(out, out + int64_t(rows) * cols);
  }
};

TEST_F(DrawTest, GammaDrawsHaveTheMeanAndVarianceOfTheirParameters) {
  const int32_t n = 20000;
  for (const double a : {0.3, 1.0, 2.5, 40.0}) {
    const double b = 1.5;
    const std::vector<double> x = draws(a, b, n);
    double mean = 0, var = 0;
    for (double v : x) {
      ASSERT_GE(v, 0);
      mean += v;
    }
    mean /= n;
    for (double v : x) var += (v - mean) * (v - mean);
    var /= n - 1;
    // Five standard errors of the mean, and 10% of the variance.
    EXPECT_NEAR(mean, a * b, 5 * std::sqrt(a * b * b / n)) << "shape " << a;
    EXPECT_NEAR(var, a * b * b, 0.1 * a * b * b) << "shape " << a;
  }
  // Invalid parameters give NaN.
  EXPECT_TRUE(std::isnan(draws(-1, 1, 1)[0]));
}

TEST_F(DrawTest, TheModeTakesExactlyTheTwoGammaParameters) {
  struct Case {
    const char* name;
    int32_t nargin;
    int32_t status;
  };
  for (const Case& k : {Case{"gamma", 2, stTooFewArgin}, Case{"gamma", 4, stTooManyArgin},
                        Case{"norm", 3, stNotSupported}, Case{"exp", 2, stTooFewArgin}}) {
    ASSERT_EQ(pushText(c, -1, k.name), 0);
    for (int32_t i = 1; i < k.nargin; ++i) ASSERT_EQ(pushRealScalar(c, 1), 0);
    EXPECT_EQ(distributionBuiltin(c, k.nargin, 1, 'r'), k.status) << k.name << " " << k.nargin;
    dropValues(c, 0, k.nargin);
  }
}

TEST_F(DrawTest, TheRealNthRootKeepsTheSignForOddRoots) {
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1, 4, &re, nullptr), 0);
  const double x[4] = {-8, 16, -16, 0};
  for (int i = 0; i < 4; ++i) re[i] = x[i];
  ASSERT_EQ(pushRealScalar(c, 3), 0);
  ASSERT_EQ(nthRootReal(c, 2, 1, 0), 0);
  ASSERT_EQ(pushRealScalar(c, 4), 0);  // and a scalar x with an array n
  ASSERT_EQ(pushNewMatrix(c, 1, 2, &re, nullptr), 0);
  re[0] = 2;
  re[1] = -2;
  ASSERT_EQ(nthRootReal(c, 2, 1, 0), 0);
  int32_t rows = 0, cols = 0;
  double* out = nullptr;
  ASSERT_EQ(popMatrix(c, &rows, &cols, &out, nullptr), 0);
  ASSERT_EQ(cols, 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0.5);
  ASSERT_EQ(popMatrix(c, &rows, &cols, &out, nullptr), 0);
  ASSERT_EQ(cols, 4);
  EXPECT_EQ(out[0], -2);
  EXPECT_NEAR(out[1], std::cbrt(16.0), 1e-15);
  EXPECT_NEAR(out[2], -std::cbrt(16.0), 1e-15);
  EXPECT_EQ(out[3], 0);
  // An even root of a negative number is not real.
  ASSERT_EQ(pushRealScalar(c, -4), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(nthRootReal(c, 2, 1, 0), 0);
  EXPECT_TRUE(std::isnan(scalarAt(c, 0)));
}

}  // namespace
