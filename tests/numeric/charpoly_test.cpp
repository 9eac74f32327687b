/*
 * Checks two routines that compute the coefficients of det(xI - A), leading coefficient first:
 * charPolyComplex, on separate real and imaginary arrays, and charPolyReal. Small wrappers copy
 * the row-major input and prefill the outputs with 99, so a coefficient left unwritten shows up in
 * a comparison. Expected values come from hand-worked cases, exact bit patterns, products of block
 * polynomials and a Faddeev-LeVerrier recurrence written out in the test. The bitwise checks also
 * pin the order of floating-point operations, so a rearranged kernel can fail them while still
 * being accurate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numeric/charpoly.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;

using cd = std::complex<double>;


struct Poly {
  std::vector<double> re, im;
};

Poly charPolyOf(std::vector<double> re, std::vector<double> im) {
  // The order is the rounded square root of the entry count, 9 entries giving 3. Only re is
  // measured, so im must be just as long. An empty input gives n = 0 and one coefficient.
  const int32_t n = static_cast<int32_t>(std::lround(std::sqrt(double(re.size()))));
  Poly p{std::vector<double>(n + 1, 99), std::vector<double>(n + 1, 99)};
  std::vector<int32_t> perm(n);
  charPolyComplex(re.data(), im.data(), n, p.re.data(), p.im.data(), perm.data());
  return p;
}

// Coefficients of the product of (x - root), by plain complex arithmetic.
std::vector<cd> fromRoots(const std::vector<cd>& roots) {
  std::vector<cd> c{1.0};
  for (cd r : roots) {
    c.push_back(0.0);
    // Multiplying by (x - r) in place runs from the back so that c[k - 1] is still the old
    // coefficient. With roots 1 and 2, {1, -1, 0} becomes {1, -3, 2}; a forward pass would use the
    // new -3 and end in 6.
    for (size_t k = c.size() - 1; k >= 1; --k) c[k] -= c[k - 1] * r;
  }
  return c;
}

void expectNear(const Poly& p, const std::vector<cd>& want, double tol, const char* what) {
  // ASSERT leaves only this function, which is enough to keep the loop from reading past the
  // shorter vector; the calling test goes on.
  ASSERT_EQ(p.re.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(p.re[k], want[k].real(), tol) << what << " re[" << k << "]";
    EXPECT_NEAR(p.im[k], want[k].imag(), tol) << what << " im[" << k << "]";
  }
}

TEST(CharPolyComplex, SmallCasesExactly) {
  struct Case {
    const char* name;
    std::vector<double> re, im, cre, cim;
  };
  // Comparing bits tells -0.0 from 0.0, so the sign of a zero imaginary part belongs to the
  // expected result. For n = 1 the entry is 5 - 2i, and x - (5 - 2i) gives -5 and +2.
  const Case cases[] = {
      {"n = 0", {}, {}, {1}, {0}},
      {"n = 1", {5}, {-2}, {1, -5}, {0, 2}},
      {"[1 2; 3 4]", {1, 2, 3, 4}, {0, 0, 0, 0}, {1, -5, -2}, {0, -0.0, -0.0}},
  };
  for (const Case& c : cases) {
    Poly p = charPolyOf(c.re, c.im);
    for (size_t k = 0; k < c.cre.size(); ++k) {
      EXPECT_EQ(bits(p.re[k]), bits(c.cre[k])) << c.name << " re[" << k << "] " << p.re[k];
      EXPECT_EQ(bits(p.im[k]), bits(c.cim[k])) << c.name << " im[" << k << "] " << p.im[k];
    }
  }
}

TEST(CharPolyComplex, MatchesTheStepByStepReduction) {
  // Both stages carried out step by step in the order of the method, worked
  // out independently of this kernel.
  const std::vector<double> re = {0.1, 0.7, -1.2, 0.2, 0.0, 0.2, 0.5, 1.0, 0.6, 0.0, 1.1, -0.3, 0.3, 0.9, 0.0, 0.8};
  const std::vector<double> im = {0.3, 0.0, 0.4,  0.0, -0.9, 0.2,  -0.3, 0.1,
                                  0.6, 0.0, -0.7, 0.0, 0.0,  -0.2, 0.4,  0.8};
  // Coefficient 1 is minus the trace: the diagonal sums to 2.2 + 0.6i, hence about -2.2 and -0.6
  // here. Hexadecimal literals state the last bit, which the bitwise comparison needs.
  const double wantRe[] = {0x1.0000000000000p+0, -0x1.199999999999bp+1, 0x1.e666666666668p+0, 0x1.1eb851eb85204p-3,
                           -0x1.4219652bd3c3ap+0};
  const double wantIm[] = {0x0.0p+0, -0x1.3333333333335p-1, 0x1.5c28f5c28f5c4p+1, -0x1.0ee978d4fdf3cp+2,
                           0x1.d41205bc01a34p-1};
  Poly p = charPolyOf(re, im);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(bits(p.re[k]), bits(wantRe[k])) << "re[" << k << "] " << p.re[k];
    EXPECT_EQ(bits(p.im[k]), bits(wantIm[k])) << "im[" << k << "] " << p.im[k];
  }
  // Faddeev-LeVerrier of the same matrix, for scale.
  expectNear(p, {1.0, {-2.2, -0.6}, {1.9, 2.72}, {0.14, -4.233}, {-1.2582, 0.9142}}, 1e-14, "4x4");
}

TEST(CharPolyComplex, LargerMatrixMatchesTheStepByStepReduction) {
  const std::vector<double> A = fixtureComplex(8, 8, 17);
  Poly p = charPolyOf(std::vector<double>(A.begin(), A.begin() + 64), std::vector<double>(A.begin() + 64, A.end()));
  EXPECT_EQ(p.re[1], -0x1.19999999999a4p+1);
  EXPECT_EQ(p.im[8], 0x1.894c48b068d2dp+18);
  std::vector<double> all = p.re;
  all.insert(all.end(), p.im.begin(), p.im.end());
  EXPECT_EQ(bitsHash(all.data(), all.size()), 0x7bb295aec803114full);
}

// Where a column has nothing left to eliminate the matrix splits into
// diagonal blocks, and the polynomial is the product of theirs (no NaN).
TEST(CharPolyComplex, TriangularAndBlockTriangularMatrices) {
  struct Case {
    const char* name;
    std::vector<double> re, im;
    std::vector<cd> want;
    // A tolerance of 0 makes EXPECT_NEAR demand equality, though it still takes -0.0 for 0.0.
    double tol;
  };
  const cd i(0, 1);
  const Case cases[] = {
      {"[1 2; 0 3]", {1, 2, 0, 3}, {0, 0, 0, 0}, {1.0, -4.0, 3.0}, 0},
      {"[i 0; 0 2]", {0, 0, 0, 2}, {1, 0, 0, 0}, {1.0, -2.0 - i, 2.0 * i}, 0},
      {"diagonal 1, 2i, -3",
       {1, 0, 0, 0, 0, 0, 0, 0, -3},
       {0, 0, 0, 0, 2, 0, 0, 0, 0},
       fromRoots({1.0, 2.0 * i, -3.0}),
       0},
      {"upper triangular 3x3",
       {1, 5, -2, 0, 2, 7, 0, 0, 3},
       {1, 0, 1, 0, 0, 3, 0, 0, -1},
       fromRoots({1.0 + i, 2.0, 3.0 - i}),
       1e-14},
      // Second step meets a zero column: a 2x2 block on top of a 1x1 block.
      {"split after the first step",
       {1, 2, 9, 3, 4, 8, 0, 0, 5},
       {0, 0, 1, 0, 0, 2, 0, 0, 1},
       {1.0, -5.0, -2.0, 0.0},  // (x^2 - 5x - 2)(x - 5 - i), filled in below
       1e-13},
      // Two 2x2 blocks, each with a non-zero subdiagonal.
      {"two 2x2 blocks",
       {1, 2, 7, 1, 3, 4, 2, 2, 0, 0, 0, -1, 0, 0, 1, 0},
       {0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1},
       {},  // (x^2 - 5x - 2)(x^2 - (1 + i)x + 1 + i), filled in below
       1e-13},
  };
  for (const Case& c0 : cases) {
    Case c = c0;
    if (std::string(c.name) == "split after the first step") {
      std::vector<cd> q = fromRoots({5.0 + i});
      // q is x - (5 + i), so q[1] = -5 - i and the product has the coefficients 1, -10 - i, 23 +
      // 5i and 10 + 2i.
      c.want = {1.0, -5.0 + q[1], -2.0 + -5.0 * q[1], -2.0 * q[1]};
    }
    if (std::string(c.name) == "two 2x2 blocks") {
      // det(xI - [i -1; 1 i]) = (x - i)^2 + 1
      const cd a[] = {1.0, -5.0, -2.0}, b[] = {1.0, -2.0 * i, 0.0};
      // Coefficient s + t collects each product a[s] * b[t], so two quadratics need five entries,
      // zeroed first because the loop adds. Here (x - i)^2 + 1 is x^2 - 2ix, so the last
      // coefficient is 0.
      c.want.assign(5, 0.0);
      for (int s = 0; s < 3; ++s)
        for (int t = 0; t < 3; ++t) c.want[s + t] += a[s] * b[t];
    }
    Poly p = charPolyOf(c.re, c.im);
    for (size_t k = 0; k < p.re.size(); ++k)
      EXPECT_FALSE(std::isnan(p.re[k]) || std::isnan(p.im[k])) << c.name << " [" << k << "]";
    expectNear(p, c.want, c.tol, c.name);
  }
}

TEST(CharPolyComplex, NaNInputStillSpreads) {
  // The trace NaN + 1 is NaN, so coefficient 1 has to be NaN as well, although the zero below the
  // diagonal leaves nothing to eliminate. The leading 1 does not depend on the input.
  Poly p = charPolyOf({kNaN, 0, 0, 1}, {0, 0, 0, 0});
  EXPECT_EQ(p.re[0], 1);
  EXPECT_TRUE(std::isnan(p.re[1]));
}

TEST(CharPolyComplex, RandomMatricesAgreeWithFaddeevLeVerrier) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {3, 6, 10}) {
    std::vector<double> re(n * n), im(n * n);
    for (double& x : re) x = u(gen);
    for (double& x : im) x = u(gen);
    // c_k = -trace(A M_k) / k with M_1 = I, M_{k+1} = A M_k + c_k I.
    std::vector<cd> A(n * n), M(n * n, 0.0), AM(n * n);
    for (int k = 0; k < n * n; ++k) A[k] = cd(re[k], im[k]);
    for (int k = 0; k < n; ++k) M[k * n + k] = 1.0;
    std::vector<cd> want{1.0};
    for (int k = 1; k <= n; ++k) {
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          cd s = 0;
          for (int t = 0; t < n; ++t) s += A[r * n + t] * M[t * n + c];
          AM[r * n + c] = s;
        }
      cd tr = 0;
      for (int r = 0; r < n; ++r) tr += AM[r * n + r];
      // In the first turn M is I, so AM is A and ck is minus the trace.
      const cd ck = -tr / double(k);
      want.push_back(ck);
      M = AM;
      for (int r = 0; r < n; ++r) M[r * n + r] += ck;
    }
    expectNear(charPolyOf(re, im), want, 1e-9, "random");
  }
}

std::vector<double> realCharPoly(std::vector<double> A, bool* paired = nullptr) {
  const int32_t n = static_cast<int32_t>(std::lround(std::sqrt(double(A.size()))));
  // The finite 5.0 in the work array would show through if a failed iteration used slots it never
  // wrote. The spare element keeps the array non-empty for n = 0.
  std::vector<double> c(n + 1, 99), work(4 * n + 1, 5.0);
  const bool r = charPolyReal(A.data(), n, c.data(), work.data());
  if (paired) *paired = r;
  return c;
}

TEST(CharPolyReal, KnownPolynomials) {
  EXPECT_EQ(realCharPoly({}), std::vector<double>{1});
  // A rotation by 90 degrees has the eigenvalues i and -i, and this pair has to multiply out to
  // the real x^2 + 1.
  const std::vector<double> rot = realCharPoly({0, -1, 1, 0});
  EXPECT_EQ(rot[0], 1);
  EXPECT_NEAR(rot[1], 0, 1e-15);
  EXPECT_NEAR(rot[2], 1, 1e-15);

  bool paired = false;
  const std::vector<double> p = realCharPoly({1, 2, 3, 4}, &paired);
  EXPECT_TRUE(paired);
  EXPECT_NEAR(p[1], -5, 1e-14);
  EXPECT_NEAR(p[2], -2, 1e-14);

  // Companion matrix of (x - 1)(x - 2)(x - 3)(x + 4): the roots come back.
  const std::vector<double> q = realCharPoly({0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 24, -38, 13, 2});
  const double want[] = {1, -2, -13, 38, -24};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(q[k], want[k], 1e-12) << k;
}

TEST(CharPolyReal, AgreesWithTheComplexMethodOnRandomMatrices) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 8;
  std::vector<double> A(n * n), zero(n * n, 0.0);
  for (double& x : A) x = u(gen);
  const std::vector<double> r = realCharPoly(A);
  // A real matrix has a real polynomial, so the complex route may leave only rounding in its
  // imaginary parts.
  Poly c = charPolyOf(A, zero);
  for (int k = 0; k <= n; ++k) {
    EXPECT_NEAR(r[k], c.re[k], 1e-10) << k;
    EXPECT_NEAR(c.im[k], 0, 1e-12) << k;
  }
}

TEST(CharPolyReal, FailedIterationShowsAsNaN) {
  // The QR iteration never deflates a NaN matrix and gives up; whatever the
  // work array held before must not turn into finite coefficients.
  bool paired = true;
  const std::vector<double> c = realCharPoly({kNaN, 1, 0, 1, kNaN, 1, 0, 1, kNaN}, &paired);
  EXPECT_FALSE(paired);
  EXPECT_EQ(c[0], 1);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isnan(c[k])) << k;
}

}  // namespace
