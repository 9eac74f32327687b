#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/det.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;


const double kInf = std::numeric_limits<double>::infinity();


struct DetCase {
  const char* name;
  int32_t n;
  std::vector<double> A;
  double det;
};

TEST(DeterminantReal, EdgeCases) {
  const DetCase cases[] = {
      {"one exchange, pivots 3 and 2/3", 2, {1, 2, 3, 4}, -2.0},
      {"equal candidates, no exchange", 2, {2, 1, 2, 5}, 8.0},
      {"zero matrix", 2, {0, 0, 0, 0}, 0.0},
      {"exchange matrix", 2, {0, 1, 1, 0}, -1.0},
      {"empty", 0, {}, 1.0},
      {"1x1", 1, {-3.5}, -3.5},
      // Step-by-step elimination of a 4x4 matrix with decimal entries.
      {"4x4",
       4,
       {0.1, 0.7, -1.3, 2.0, 0.9, 0.0, 0.3, -0.5, 0.0, 1.1, 0.25, 0.6, -0.95, 0.4, 1.7, 0.35},
       -0x1.4d8fc504816efp+1},
  };
  for (const DetCase& c : cases) {
    std::vector<double> A = c.A;
    std::vector<int32_t> perm(c.n);
    double det = 12345;
    determinantReal(A.data(), &det, c.n, perm.data());
    EXPECT_EQ(bits(det), bits(c.det)) << c.name << ": " << det;
    if (std::string(c.name) == "equal candidates, no exchange") {
      EXPECT_EQ(perm[0], 0);
    }
  }
}

TEST(DeterminantReal, StopsAtTheFirstZeroPivot) {
  // First column zero: +0 at once, whatever the rest holds (even NaN and Inf).
  double A[] = {0, kInf, 0, std::nan("")};
  double det;
  int32_t perm[2];
  determinantReal(A, &det, 2, perm);
  EXPECT_EQ(bits(det), bits(0.0));
  EXPECT_EQ(A[1], kInf);  // the elimination stopped before touching row 0


  // Zero pivots met later: the sign of the zero is the sign the exchanges
  // left (two exchanges here, one in the next case).
  int32_t perm3[3];
  double B[] = {1, 2, 3, 3, 6, 9, 0, 5, 1};
  determinantReal(B, &det, 3, perm3);
  EXPECT_EQ(bits(det), bits(0.0));

  double C[] = {0, 1, 2, 2, 3, 4, 0, 0, 0};
  determinantReal(C, &det, 3, perm3);
  EXPECT_EQ(bits(det), bits(-0.0));
}

TEST(DeterminantReal, NegativeZeroAfterAnExchange) {
  // [0 1 0; 1 0 0; 0 0 0]: column 0 exchanges (det = -1), pivot 1, then the
  // second column pivots on 1 and the third meets 0: -1 * 1 * 1 * 0 = -0.
  double A[] = {0, 1, 0, 1, 0, 0, 0, 0, 0};
  double det;
  int32_t perm[3];
  determinantReal(A, &det, 3, perm);
  EXPECT_EQ(bits(det), bits(-0.0));
}

TEST(DeterminantReal, RandomMatchesTheProductOfATriangularFactor) {
  // det(L*U) with unit lower L and upper U is the product of U's diagonal.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  const int n = 30;
  std::vector<double> L(n * n, 0.0), U(n * n, 0.0), A(n * n, 0.0);
  double want = 1;
  for (int i = 0; i < n; ++i) {
    L[i * n + i] = 1;
    for (int j = 0; j < i; ++j) L[i * n + j] = u(gen) - 1.0;
    for (int j = i; j < n; ++j) U[i * n + j] = u(gen);
    want *= U[i * n + i];
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) A[i * n + j] += L[i * n + k] * U[k * n + j];
  std::vector<int32_t> perm(n);
  double det;
  determinantReal(A.data(), &det, n, perm.data());
  EXPECT_NEAR(det / want, 1.0, 1e-10);
}

TEST(DeterminantComplex, EdgeCases) {
  struct Case {
    const char* name;
    int32_t n;
    std::vector<double> re, im;
    double dr, di;
  };
  const Case cases[] = {
      {"real 1 2; 3 4 (exchange negates the zero imaginary part)", 2, {1, 2, 3, 4}, {0, 0, 0, 0}, -2.0, -0.0},
      {"exchange matrix", 2, {0, 1, 1, 0}, {0, 0, 0, 0}, -1.0, -0.0},
      {"empty", 0, {}, {}, 1.0, 0.0},
      {"1x1", 1, {2}, {3}, 2.0, 3.0},
      {"diagonal i, 2i", 2, {0, 0, 0, 0}, {1, 0, 0, 2}, -2.0, 0.0},
      {"zero column", 2, {0, 5, 0, 6}, {0, 1, 0, 1}, 0.0, 0.0},
      // Step-by-step elimination of a 3x3 complex matrix.
      {"3x3",
       3,
       {0.1, 0.7, -1.2, 0.0, 0.2, 0.5, 0.6, 0.0, 1.1},
       {0.3, 0.0, 0.4, -0.9, 0.2, -0.3, 0.6, 0.0, -0.7},
       0x1.c51eb851eb851p-1,
       0x1.2e5604189374cp+0},
  };
  for (const Case& c : cases) {
    std::vector<double> re = c.re, im = c.im;
    std::vector<int32_t> perm(c.n);
    double dr = 7, di = 7;
    determinantComplex(re.data(), im.data(), &dr, &di, c.n, perm.data());
    EXPECT_EQ(bits(dr), bits(c.dr)) << c.name << ": " << dr;
    EXPECT_EQ(bits(di), bits(c.di)) << c.name << ": " << di;
  }
}

TEST(Determinants, LargerMatricesMatchTheStepByStepElimination) {
  std::vector<double> A = fixtureMatrix(9, 9, 14);
  std::vector<int32_t> perm(9);
  double det;
  determinantReal(A.data(), &det, 9, perm.data());
  EXPECT_EQ(bits(det), bits(-0x1.a4900b2ce69b4p+17)) << det;

  std::vector<double> C = fixtureComplex(7, 7, 15);
  double dr, di;
  determinantComplex(C.data(), C.data() + 49, &dr, &di, 7, perm.data());
  EXPECT_EQ(bits(dr), bits(0x1.0527cc33b1dd0p+15)) << dr;
  EXPECT_EQ(bits(di), bits(0x1.d309ed1e9d79ep+18)) << di;
}

TEST(DeterminantComplex, PivotByModulusSquared) {
  // Column 0 holds 3 and 2+2i: |2+2i|^2 = 8 < 9, so row 0 stays the pivot;
  // with 3 and 2+3i (13 > 9) the rows are exchanged and the sign flips.
  double re[] = {3, 0, 2, 1}, im[] = {0, 0, 2, 0};
  double dr, di;
  int32_t perm[2];
  determinantComplex(re, im, &dr, &di, 2, perm);
  EXPECT_EQ(perm[0], 0);
  EXPECT_NEAR(dr, 3.0, 1e-15);
  EXPECT_NEAR(di, 0.0, 1e-15);
  double re2[] = {3, 0, 2, 1}, im2[] = {0, 0, 3, 0};
  determinantComplex(re2, im2, &dr, &di, 2, perm);
  EXPECT_EQ(perm[0], 1);
  EXPECT_NEAR(dr, 3.0, 1e-15);
  EXPECT_NEAR(di, 0.0, 1e-15);
}

}  // namespace
