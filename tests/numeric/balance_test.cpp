/*
 * Runs balanceMatrix on small hand-worked matrices, random wide-range ones and extreme values, and
 * checks both the scaled matrix and the factors it writes to scale. Balancing overwrites its
 * input, so the tests keep copies of the original where they must compare against it. The table
 * and limit tests expect exact results, while the random ones go through checkBalanced, which
 * accepts any factors that meet its conditions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numeric/balance.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Both limits are exclusive, so the extreme factors allowed are 2^48 and 2^-48.
const double kHigh = std::ldexp(1.0, 49), kLow = std::ldexp(1.0, -49);

struct BalanceCase {
  const char* name;
  std::vector<double> a, aim;  // aim empty: real matrix
  // The length of wantScale also sets the order n, so a must hold its square in elements, row by
  // row.
  std::vector<double> wantScale, wantA, wantAim;
};

TEST(BalanceMatrix, Table) {
  // Element (i, j) becomes a * scale[j] / scale[i]: with factors 16 and 0.25, 100 becomes 100 *
  // 0.25 / 16 = 1.5625 and 0.01 becomes 0.01 * 16 / 0.25 = 0.64.
  const BalanceCase cases[] = {
      {"already balanced", {1, 2, 3, 4}, {}, {1, 1}, {1, 2, 3, 4}, {}},
      {"three sweeps", {1, 100, 0.01, 1}, {}, {16, 0.25}, {1, 1.5625, 0.64, 1}, {}},
      {"diagonal counts in the sums", {1, 0, 5, 2}, {}, {0.25, 2}, {1, 0, 0.625, 2}, {}},
      {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"zero row and column left alone", {0, 0, 0, 1}, {}, {1, 1}, {0, 0, 0, 1}, {}},
      {"imaginary block scaled alike and counted",
       {1, 0, 0, 1},
       {0, 100, 0.01, 0},
       {16, 0.25},
       {1, 0, 0, 1},
       {0, 1.5625, 0.64, 0}},
  };
  for (const BalanceCase& c : cases) {
    const int n = static_cast<int>(c.wantScale.size());
    // The extra element at the end keeps its -1 unless the kernel writes past n factors.
    std::vector<double> a = c.a, aim = c.aim, scale(n + 1, -1.0);
    balanceMatrix(a.data(), aim.empty() ? nullptr : aim.data(), n, scale.data());
    EXPECT_EQ(std::vector<double>(scale.begin(), scale.begin() + n), c.wantScale) << c.name;
    EXPECT_EQ(scale[n], -1.0) << c.name;
    EXPECT_EQ(a, c.wantA) << c.name;
    EXPECT_EQ(aim, c.wantAim) << c.name;
  }
}

TEST(BalanceMatrix, EmptyDoesNothing) {
  double scale = -1.0, a = 5.0;
  balanceMatrix(&a, nullptr, 0, &scale);
  EXPECT_EQ(scale, -1.0);
  EXPECT_EQ(a, 5.0);
}

// The result must be inv(D) A D exactly (powers of two), every factor a
// power of two inside (2^-49, 2^49), and every row and column within a
// factor of two of each other unless a limit stopped the scaling.
void checkBalanced(const std::vector<double>& a0, const std::vector<double>& aim0, const std::vector<double>& a,
                   const std::vector<double>& aim, const std::vector<double>& scale, int n) {
  for (int i = 0; i < n; ++i) {
    int e;
    // frexp gives a mantissa of exactly 0.5 only for a positive power of two, such as 16 = 0.5 *
    // 2^5.
    EXPECT_EQ(std::frexp(scale[i], &e), 0.5) << i;
    EXPECT_GT(scale[i], kLow);
    EXPECT_LT(scale[i], kHigh);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(a[i * n + j], a0[i * n + j] * scale[j] / scale[i]);
      if (!aim.empty()) {
        EXPECT_EQ(aim[i * n + j], aim0[i * n + j] * scale[j] / scale[i]);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    double c = 0, r = 0;
    for (int k = 0; k < n; ++k) {
      // A complex element weighs |re| + |im| here, not its modulus, and the diagonal is included.
      c += std::fabs(a[k * n + i]) + (aim.empty() ? 0.0 : std::fabs(aim[k * n + i]));
      r += std::fabs(a[i * n + k]) + (aim.empty() ? 0.0 : std::fabs(aim[i * n + k]));
    }
    // No scaling can bring a zero sum within a factor of two of a nonzero one.
    if (c == 0 || r == 0) continue;
    // A factor one doubling or halving away from a limit, such as 2^48, could not move further, so
    // its row and column may stay unbalanced.
    const bool limited = scale[i] * 2 >= kHigh || scale[i] / 2 <= kLow;
    if (!limited) {
      // The small slack absorbs rounding in the two sums, which add their terms in different
      // orders.
      EXPECT_LE(c, 2 * r * 1.0000001) << i;
      EXPECT_LE(r, 2 * c * 1.0000001) << i;
    }
  }
}

TEST(BalanceMatrix, RandomWideRangeMatrices) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-30, 30);
  for (int n : {3, 6, 15}) {
    for (bool complexMatrix : {false, true}) {
      std::vector<double> a(n * n), aim;
      // Magnitudes stay below 2^30, so scaling by factors inside the limits cannot overflow and
      // the exact comparison holds.
      for (auto& x : a) x = std::ldexp(mant(gen), expo(gen));
      if (complexMatrix) {
        aim.resize(n * n);
        for (auto& x : aim) x = std::ldexp(mant(gen), expo(gen));
      }
      const std::vector<double> a0 = a, aim0 = aim;
      std::vector<double> scale(n);
      balanceMatrix(a.data(), complexMatrix ? aim.data() : nullptr, n, scale.data());
      checkBalanced(a0, aim0, a, aim, scale, n);
    }
  }
}

TEST(BalanceMatrix, FactorsStayInsideTheLimits) {
  // Balancing 1e40 against 1e-40 would need a factor beyond 2^49: the
  // doubling stops at the limit and the factor is not applied at all.
  std::vector<double> a = {1, 1e40, 1e-40, 1}, scale(2);
  balanceMatrix(a.data(), nullptr, 2, scale.data());
  EXPECT_EQ(scale, (std::vector<double>{1, 1}));
  EXPECT_EQ(a, (std::vector<double>{1, 1e40, 1e-40, 1}));
  // 2^40 against 2^-40 is balanced by 2^-40 and 2^40 (within the limits).
  std::vector<double> b = {1, std::ldexp(1.0, 40), std::ldexp(1.0, -40), 1};
  // The factors themselves are left open here, unlike above; checkBalanced judges them against
  // this copy.
  const std::vector<double> b0 = b;
  balanceMatrix(b.data(), nullptr, 2, scale.data());
  checkBalanced(b0, {}, b, {}, scale, 2);
  EXPECT_NE(scale[0], 1.0);
}

// Returning at all is part of the check, since a sweep that waits for convergence could loop
// forever on NaN sums. The matrix contents are not examined, only that each factor is within the
// limits; a NaN factor would fail both comparisons.
TEST(BalanceMatrix, InfinitiesAndNaNsEnd) {
  for (double bad : {kInf, -kInf, kNaN, 1e308}) {
    std::vector<double> a = {1, bad, 3, 4, 5, 6, 7, 8, 1e-300}, scale(3);
    balanceMatrix(a.data(), nullptr, 3, scale.data());
    for (double s : scale) {
      EXPECT_GT(s, kLow);
      EXPECT_LT(s, kHigh);
    }
  }
}

}  // namespace
