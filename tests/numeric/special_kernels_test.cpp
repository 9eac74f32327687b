// Edges of the special-function kernels that no built-in reaches or that
// the reference table does not pin: gamma's factorial mode, gamma below
// machine epsilon (1/x, not +Inf), the round limits of the elliptic
// kernels (a tolerance below eps is eps; a sequence that cannot end answers
// false), E for a negative parameter, and the dilogarithm of NaN.
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/bits.h"
#include "numeric/special.h"

namespace {

TEST(SpecialKernels, GammaFactorialModeAndTinyArguments) {
  EXPECT_EQ(gammaKernel(5, true), 120);
  EXPECT_EQ(gammaKernel(0, true), 1);
  EXPECT_EQ(gammaKernel(20, true), 2432902008176640000.0);
  EXPECT_TRUE(std::isnan(gammaKernel(-1, true)));
  EXPECT_TRUE(std::isnan(gammaKernel(2.5, true)));
  EXPECT_EQ(gammaKernel(INFINITY, true), INFINITY);
  // Gamma(x) = 1/x - 0.5772... + O(x): below eps 1/x is the double.
  EXPECT_EQ(gammaKernel(1e-17, false), 1e17);
  EXPECT_EQ(gammaKernel(1e-300, false), 1 / 1e-300);
  EXPECT_NEAR(gammaKernel(1e-10, false), std::tgamma(1e-10), 1e-15 * std::tgamma(1e-10));
  EXPECT_NEAR(gammaKernel(0.3, false), std::tgamma(0.3), 1e-15 * std::tgamma(0.3));
}

TEST(SpecialKernels, EllipticRoundLimits) {
  double K = 0, E = 0;
  // Any tolerance below eps (negative, zero, NaN) is eps: the mean ends.
  for (double tol : {-1.0, 0.0, double(NAN), 1e-300}) {
    ASSERT_TRUE(completeEllipticKE(0.5, tol, &K, &E)) << tol;
    EXPECT_NEAR(K, 1.8540746773013719, 1e-15);
    EXPECT_NEAR(E, 1.3506438810476755, 1e-15);
  }
  EXPECT_FALSE(completeEllipticKE(2, 0, &K, &E));
  EXPECT_FALSE(completeEllipticKE(NAN, 0, &K, &E));
  // A Gauss sequence that cannot end within the work arrays answers false.
  double work[4 * 8];
  double sn = 0;
  EXPECT_FALSE(jacobiElliptic(0.5, 0.5, -1, nullptr, &sn, nullptr, nullptr, work, 8));
  EXPECT_TRUE(jacobiElliptic(0.5, 0.5, 2.220446049250313e-16, nullptr, &sn, nullptr, nullptr, work, 8));
  // E of a negative parameter has a value: the integral of
  // sqrt(1 + 1.5 sin^2) over [0, 0.7], 0.7715542823... (mpmath).
  double e = NAN;
  ASSERT_TRUE(ellipticE(0.7, -1.5, &e));
  EXPECT_NEAR(e, 0.77155428233, 1e-10);
  EXPECT_TRUE(std::isnan(dilogarithm(NAN)));
}

TEST(SpecialKernels, GrayCodeRoundTripsAndShiftsPastTheWidth) {
  for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u})
    EXPECT_EQ(grayDecode32(grayEncode32(v)), v) << v;
  for (uint64_t v : {uint64_t{0}, uint64_t{1} << 63, ~uint64_t{0}, uint64_t{0x123456789abcdef0}})
    EXPECT_EQ(grayDecode64(grayEncode64(v)), v) << v;
  EXPECT_EQ(shiftWord(1, 8, 8, false), 0u);
  EXPECT_EQ(shiftWord(0x80, -10, 8, true), 0xFFu);
  EXPECT_EQ(shiftWord(0x80, -10, 8, false), 0u);
  EXPECT_EQ(shiftWord(1, 64, 64, false), 0u);
  EXPECT_EQ(shiftWord(uint64_t{1} << 63, -64, 64, true), ~uint64_t{0});
  EXPECT_EQ(shiftWord(5, INT32_MIN, 32, false), 0u);
  EXPECT_EQ(lowBitsMask(0, 32), 0u);
  EXPECT_EQ(lowBitsMask(40, 32), 0xFFFFFFFFu);
  EXPECT_EQ(lowBitsMask(64, 64), ~uint64_t{0});
}

}  // namespace
