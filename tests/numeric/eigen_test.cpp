/*
 * Tests an eigenvalue solver for symmetric matrices, jacobiEigen, and the routines for general
 * real ones: hessenbergReduce and hessenbergQR as separate stages, eigenvaluesReal as a whole.
 * Runner functions work on a copy of the matrix and give each output one extra slot, prefilled
 * with a sentinel, so that writes past the end and unexpected writes can be seen. Small cases
 * compare values or bits with worked formulas; larger ones check properties of a correct answer,
 * such as A V = V diag(d), the trace and power sums. Failure cases use NaN entries to exhaust the
 * iteration and check what is left in the outputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numeric/eigen.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;

const double kSentinel = -12345.5;


// All n * n entries are drawn before the lower triangle is overwritten from the upper one, so a
// seed gives the same upper triangle with or without symmetry.
std::vector<double> randomMatrix(int n, uint32_t seed, bool symmetric) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = dist(gen);
  if (symmetric)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
  return a;
}

// ---------------------------------------------------------------- Jacobi

struct JacobiRun {
  // a is the matrix as the call leaves it, d the eigenvalues, and v holds the eigenvectors in its
  // columns, stored row by row.
  std::vector<double> a, d, v, work;
  int32_t result = -1;
};

JacobiRun runJacobi(std::vector<double> a, int n, bool withV) {
  JacobiRun r;
  r.a = std::move(a);
  // The used lengths are n, n * n and 2n; the extra element is the guard that tests compare
  // afterwards. Without vectors the kernel gets a null pointer, and v should stay at the sentinel.
  r.d.assign(n + 1, kSentinel);
  r.v.assign(static_cast<size_t>(n) * n + 1, kSentinel);
  r.work.assign(2 * n + 1, kSentinel);
  r.result = jacobiEigen(r.a.data(), n, r.d.data(), withV ? r.v.data() : nullptr, r.work.data());
  return r;
}

TEST(JacobiEigen, EmptyAndScalar) {
  JacobiRun e = runJacobi({}, 0, true);
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.d[0], kSentinel);
  EXPECT_EQ(e.v[0], kSentinel);

  JacobiRun s = runJacobi({-7.25}, 1, true);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.d[0], -7.25);
  EXPECT_EQ(s.v[0], 1.0);
  EXPECT_EQ(s.d[1], kSentinel);
  EXPECT_EQ(s.v[1], kSentinel);
}

TEST(JacobiEigen, DiagonalMatrixIsAnsweredAtOnce) {
  // Eigenvalues in diagonal order, not sorted; V the identity.
  const std::vector<double> a = {5, 0, 0, 0, 1, 0, 0, 0, -3};
  JacobiRun r = runJacobi(a, 3, true);
  // A result of 0 means convergence and is no count of sweeps: larger matrices that need many
  // rotations answer 0 as well.
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.d[0], 5.0);
  EXPECT_EQ(r.d[1], 1.0);
  EXPECT_EQ(r.d[2], -3.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.v[i * 3 + j], i == j ? 1.0 : 0.0);
  EXPECT_EQ(r.a, a);
}

TEST(JacobiEigen, OneRotationOnTwoByTwo) {
  // [2 1; 1 2]: theta = 0, t = 1, one rotation; the values of the rotation
  // follow the formulas step by step.
  JacobiRun r = runJacobi({2, 1, 1, 2}, 2, true);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.d[0], 1.0);
  EXPECT_EQ(r.d[1], 3.0);
  const double t = 1.0;
  const double c = 1.0 / std::sqrt(t * t + 1.0);
  const double s = t * c;
  // Here c and s are about 0.7071 and tau about 0.4142. The expectations below keep the update
  // form x - s * (y + x * tau), because shorter products with c and s may round to another last
  // bit.
  const double tau = s / (c + 1.0);
  // Columns (V00, V10) and (V01, V11) rotated from the identity.
  EXPECT_EQ(bits(r.v[0]), bits(1.0 - s * (0.0 + 1.0 * tau)));
  EXPECT_EQ(bits(r.v[1]), bits(0.0 + s * (1.0 - 0.0 * tau)));
  EXPECT_EQ(bits(r.v[2]), bits(0.0 - s * (1.0 + 0.0 * tau)));
  EXPECT_EQ(bits(r.v[3]), bits(1.0 + s * (0.0 - 1.0 * tau)));
  // Column 0 proportional to (1, -1), column 1 to (1, 1).
  EXPECT_NEAR(r.v[0], -r.v[2], 1e-15);
  EXPECT_NEAR(r.v[1], r.v[3], 1e-15);
  EXPECT_NEAR(r.v[0], std::sqrt(0.5), 1e-15);
  // The upper triangle is cleared, the rest left alone.
  EXPECT_EQ(r.a[1], 0.0);
  // The diagonal of a keeps its input values; the eigenvalues are found in d alone.
  EXPECT_EQ(r.a[0], 2.0);
  EXPECT_EQ(r.a[2], 1.0);
  EXPECT_EQ(r.a[3], 2.0);
}

TEST(JacobiEigen, LowerTriangleIsNeverRead) {
  JacobiRun upper = runJacobi({2, 1, 1, 2}, 2, true);
  JacobiRun mixed = runJacobi({2, 1, 7, 2}, 2, true);
  EXPECT_EQ(mixed.result, 0);
  EXPECT_EQ(mixed.d, upper.d);
  EXPECT_EQ(mixed.v, upper.v);
  EXPECT_EQ(mixed.a[2], 7.0);
}

TEST(JacobiEigen, KnownSpectrumOfTridiagonalMatrix) {
  // tridiag(-1, 2, -1) of order n: eigenvalues 2 - 2 cos(k pi / (n + 1)).
  const int n = 7;
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    a[i * n + i] = 2.0;
    if (i + 1 < n) a[i * n + i + 1] = a[(i + 1) * n + i] = -1.0;
  }
  const std::vector<double> original = a;
  JacobiRun r = runJacobi(a, n, true);
  ASSERT_EQ(r.result, 0);
  std::vector<double> got(r.d.begin(), r.d.begin() + n), want;
  // The cosine falls as k grows, so want is already ascending and only got is sorted. For k = 1
  // the value is 2 - 2 cos(pi / 8), about 0.1522, and for k = 4 it is 2.
  for (int k = 1; k <= n; ++k) want.push_back(2.0 - 2.0 * std::cos(k * M_PI / (n + 1)));
  std::sort(got.begin(), got.end());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-14);
  // A V = V diag(d), V orthogonal.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      double av = 0.0, vv = 0.0;
      for (int j = 0; j < n; ++j) {
        av += original[i * n + j] * r.v[j * n + k];
        vv += r.v[j * n + i] * r.v[j * n + k];
      }
      EXPECT_NEAR(av, r.v[i * n + k] * r.d[k], 1e-13);
      EXPECT_NEAR(vv, i == k ? 1.0 : 0.0, 1e-13);
    }
}

TEST(JacobiEigen, RandomSymmetricMatricesWithAndWithoutVectors) {
  for (int n : {3, 10, 33}) {
    const std::vector<double> a = randomMatrix(n, 100 + n, true);
    JacobiRun r = runJacobi(a, n, true);
    // The comparison of d below is exact, so work on the vectors must not change the arithmetic
    // that produces the values.
    JacobiRun plain = runJacobi(a, n, false);
    ASSERT_EQ(r.result, 0) << n;
    // The vectors do not change the values.
    EXPECT_EQ(std::vector<double>(r.d.begin(), r.d.begin() + n),
              std::vector<double>(plain.d.begin(), plain.d.begin() + n));
    EXPECT_EQ(plain.v[0], kSentinel);
    double trace = 0.0, sum = 0.0;
    for (int i = 0; i < n; ++i) {
      trace += a[i * n + i];
      sum += r.d[i];
    }
    EXPECT_NEAR(sum, trace, 1e-12);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        double av = 0.0;
        for (int j = 0; j < n; ++j) av += a[i * n + j] * r.v[j * n + k];
        EXPECT_NEAR(av, r.v[i * n + k] * r.d[k], 1e-12) << n;
      }
    EXPECT_EQ(r.d[n], kSentinel);
    EXPECT_EQ(r.work[2 * n], kSentinel);
  }
}

TEST(JacobiEigen, NoConvergenceAnswers50) {
  // A NaN off-diagonal entry is never rotated away.
  JacobiRun r = runJacobi({1, kNaN, 0, 2}, 2, true);
  EXPECT_EQ(r.result, 50);
  // d still shows the input diagonal: a rotation using the NaN would have spread it there.
  EXPECT_EQ(r.d[0], 1.0);
  EXPECT_EQ(r.d[1], 2.0);
}

// ------------------------------------------------------ Hessenberg and QR

TEST(HessenbergReduce, StepByStepOnThreeByThree) {
  // Pivot 8 in row 2; rows and columns 1 and 2 exchanged; multiplier 1/2.
  std::vector<double> a = {1, 2, 3, 4, 5, 6, 8, 7, 9};
  int32_t perm[3] = {-1, -1, -1};
  hessenbergReduce(a.data(), 3, perm);
  // Exchanging rows and then columns 1 and 2 gives the rows {1, 3, 2}, {8, 9, 7}, {4, 6, 5}.
  // Subtracting half of row 1 from row 2 leaves 1.5 and 1.5 there, and adding half of column 2 to
  // column 1 then gives 4, 12.5 and 2.25. The multiplier 0.5 stays in the slot it cleared, so the
  // array is not a plain Hessenberg matrix.
  const std::vector<double> want = {1, 4, 2, 8, 12.5, 7, 0.5, 2.25, 1.5};
  EXPECT_EQ(a, want);
  // For n = 3 only position 1 records an exchange partner; the first and last entries keep their
  // old contents.
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(perm[0], -1);
  EXPECT_EQ(perm[2], -1);
}

TEST(HessenbergReduce, FirstOfEqualPivotsAndNaNNeverWins) {
  // Column 0 below the diagonal holds -2, 2, NaN: the first |2| wins.
  std::vector<double> a = {1, 1, 1, 1, -2, 1, 1, 1, 2, 1, 1, 1, kNaN, 1, 1, 1};
  int32_t perm[4] = {};
  hessenbergReduce(a.data(), 4, perm);
  // A tie keeps the earlier row and an ordered comparison with NaN is false, so row 1 stays the
  // pivot and records itself.
  EXPECT_EQ(perm[1], 1);
  EXPECT_EQ(a[4], -2.0);
  EXPECT_EQ(a[8], -1.0);  // multiplier 2 / -2
  EXPECT_TRUE(std::isnan(a[12]));
}

TEST(HessenbergReduce, SmallOrdersAreLeftAlone) {
  std::vector<double> a = {1, 2, 3, 4};
  int32_t perm[2] = {-1, -1};
  hessenbergReduce(a.data(), 2, perm);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(perm[0], -1);
  EXPECT_EQ(perm[1], -1);
}

struct EigenRun {
  std::vector<double> re, im;
  bool ok = false;
};

EigenRun runEigen(std::vector<double> a, int n) {
  EigenRun r;
  std::vector<int32_t> perm(n + 1, 0);
  r.re.assign(n + 1, kSentinel);
  r.im.assign(n + 1, kSentinel);
  r.ok = eigenvaluesReal(a.data(), n, perm.data(), r.re.data(), r.im.data());
  return r;
}

TEST(EigenvaluesReal, EdgeCases) {
  EigenRun empty = runEigen({}, 0);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.re[0], kSentinel);

  EigenRun one = runEigen({-4.5}, 1);
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.re[0], -4.5);
  EXPECT_EQ(bits(one.im[0]), bits(0.0));
  EXPECT_EQ(one.re[1], kSentinel);

  EigenRun zero = runEigen(std::vector<double>(25, 0.0), 5);
  EXPECT_TRUE(zero.ok);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(bits(zero.re[k]), bits(0.0));
    EXPECT_EQ(bits(zero.im[k]), bits(0.0));
  }
  EXPECT_EQ(zero.re[5], kSentinel);
}

TEST(EigenvaluesReal, TwoByTwoBlockFormulas) {
  // Rotation matrix: a complex pair, positive imaginary part first.
  EigenRun rot = runEigen({0, -1, 1, 0}, 2);
  EXPECT_TRUE(rot.ok);
  EXPECT_EQ(rot.re[0], 0.0);
  EXPECT_EQ(rot.re[1], 0.0);
  EXPECT_EQ(rot.im[0], 1.0);
  EXPECT_EQ(rot.im[1], -1.0);

  // q exactly 0: a "pair" with equal real parts and imaginary parts +0, -0.
  EigenRun dbl = runEigen({1, 1, -1, 3}, 2);
  // Here p = 0.5 * (1 - 3) = -1 and w = 1 * -1 = -1, so q = p * p + w = 0; the signed zeros show
  // that this case is answered in the form of a complex pair.
  EXPECT_TRUE(dbl.ok);
  EXPECT_EQ(dbl.re[0], 2.0);
  EXPECT_EQ(dbl.re[1], 2.0);
  EXPECT_EQ(bits(dbl.im[0]), bits(0.0));
  EXPECT_EQ(bits(dbl.im[1]), bits(-0.0));

  // Real pair: p = 0.5 (y - x), z = p + sqrt(q) for p >= 0, re[nn] = x - w/z.
  EigenRun real = runEigen({4, 1, 2, 3}, 2);
  EXPECT_TRUE(real.ok);
  // The numbers give p = 0.5, q = 2.25 and z = 2, hence 3 + 2 = 5 and 3 - 2 / 2 = 2. Adding the
  // root with the sign of p avoids cancellation, and w / z yields the other eigenvalue.
  const double x = 3, y = 4, w = 2 * 1, p = 0.5 * (y - x), q = p * p + w;
  const double z = p + std::sqrt(q);
  EXPECT_EQ(real.re[0], x + z);
  EXPECT_EQ(real.re[1], x - w / z);
  EXPECT_EQ(real.re[0], 5.0);
  EXPECT_EQ(real.re[1], 2.0);
  EXPECT_EQ(bits(real.im[0]), bits(0.0));

  // Both diagonal entries 0: the deflation test uses anorm / (0.5 (nn+1)^2),
  // so the tiny subdiagonal entry deflates instead of giving +-1e-10.
  EigenRun tiny = runEigen({0, 1, 1e-20, 0}, 2);
  // With norm 1 and nn = 1 the scale is 1 / (0.5 * 4) = 0.5, against which 1e-20 is lost in
  // rounding.
  EXPECT_TRUE(tiny.ok);
  EXPECT_EQ(tiny.re[0], 0.0);
  EXPECT_EQ(tiny.re[1], 0.0);
  EXPECT_EQ(tiny.im[0], 0.0);
  EXPECT_EQ(tiny.im[1], 0.0);
}

// Power sums sum(lambda^k) = trace(A^k), k = 1 .. n, determine the spectrum.
void expectPowerSums(const std::vector<double>& a, int n, const EigenRun& r, double tol) {
  std::vector<double> p(a), next(n * n);
  for (int k = 1; k <= n; ++k) {
    double trace = 0.0, scale = 0.0;
    for (int i = 0; i < n; ++i) trace += p[i * n + i];
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const std::complex<double> l(r.re[i], r.im[i]);
      sum += std::pow(l, k);
      scale += std::pow(std::abs(l), k);
    }
    // The bound grows with the sum of |lambda|^k, since rounding errors in a trace of powers grow
    // with the size of those terms.
    EXPECT_NEAR(sum.real(), trace, tol * (1.0 + scale)) << "k = " << k;
    EXPECT_NEAR(sum.imag(), 0.0, tol * (1.0 + scale)) << "k = " << k;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int l = 0; l < n; ++l) s += p[i * n + l] * a[l * n + j];
        next[i * n + j] = s;
      }
    p.swap(next);
  }
}

TEST(EigenvaluesReal, KnownSpectra) {
  // Companion matrix of (x-1)(x-2)(x-3) = x^3 - 6x^2 + 11x - 6.
  EigenRun c = runEigen({6, -11, 6, 1, 0, 0, 0, 1, 0}, 3);
  ASSERT_TRUE(c.ok);
  std::vector<double> roots(c.re.begin(), c.re.begin() + 3);
  std::sort(roots.begin(), roots.end());
  EXPECT_NEAR(roots[0], 1.0, 1e-13);
  EXPECT_NEAR(roots[1], 2.0, 1e-13);
  EXPECT_NEAR(roots[2], 3.0, 1e-13);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.im[k], 0.0);

  // Similarity of a block diagonal matrix with eigenvalues 1 +- 2i, -3, 0.5
  // by an exchange of rows and columns: spectrum unchanged.
  const int n = 4;
  const double blocks[16] = {1, 2, 0, 0, -2, 1, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5};
  const int order[4] = {2, 0, 3, 1};
  std::vector<double> a(16);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = blocks[order[i] * n + order[j]];
  // After the reordering the blocks sit on the indices {0}, {1, 3} and {2}. Entry (0, 1) links the
  // first to the second with nothing linking back, so the matrix stays block triangular.
  a[1] += 0.25;  // an upper entry outside the blocks keeps the spectrum
  EigenRun b = runEigen(a, n);
  ASSERT_TRUE(b.ok);
  std::vector<std::pair<double, double>> got;
  for (int k = 0; k < n; ++k) got.emplace_back(b.re[k], b.im[k]);
  // Pairs sort by real part, then by imaginary part, which reliably puts 1 - 2i before 1 + 2i only
  // when both real parts are equal to the last bit.
  std::sort(got.begin(), got.end());
  EXPECT_NEAR(got[0].first, -3.0, 1e-13);
  EXPECT_NEAR(got[1].first, 0.5, 1e-13);
  EXPECT_NEAR(got[2].first, 1.0, 1e-13);
  EXPECT_NEAR(got[2].second, -2.0, 1e-13);
  EXPECT_NEAR(got[3].first, 1.0, 1e-13);
  EXPECT_NEAR(got[3].second, 2.0, 1e-13);
}

TEST(EigenvaluesReal, ComplexPairsAreAdjacentPositiveFirst) {
  for (int n : {5, 8, 12}) {
    const std::vector<double> a = randomMatrix(n, 7 * n, false);
    EigenRun r = runEigen(a, n);
    ASSERT_TRUE(r.ok) << n;
    expectPowerSums(a, n, r, 1e-10);
    for (int k = 0; k < n; ++k) {
      if (r.im[k] > 0.0) {
        ASSERT_LT(k + 1, n);
        EXPECT_EQ(r.re[k + 1], r.re[k]);
        EXPECT_EQ(r.im[k + 1], -r.im[k]);
        // Step over the partner just checked; a negative part that the loop does reach has no
        // positive one directly before it.
        ++k;
      } else {
        EXPECT_EQ(r.im[k], 0.0) << "a negative imaginary part must follow its partner";
      }
    }
  }
}

TEST(EigenvaluesReal, LargerRandomMatrices) {
  for (int n : {30, 60}) {
    const std::vector<double> a = randomMatrix(n, 99 + n, false);
    EigenRun r = runEigen(a, n);
    ASSERT_TRUE(r.ok) << n;
    double trace = 0.0, sum = 0.0, sumIm = 0.0;
    for (int i = 0; i < n; ++i) {
      trace += a[i * n + i];
      sum += r.re[i];
      sumIm += r.im[i];
    }
    EXPECT_NEAR(sum, trace, 1e-11);
    EXPECT_NEAR(sumIm, 0.0, 1e-11);
    // Each eigenvalue makes A - lambda I singular: its smallest pivot in a
    // complex elimination with partial pivoting is tiny.
    for (int k = 0; k < n; ++k) {
      std::vector<std::complex<double>> m(n * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i * n + j] = a[i * n + j];
      const std::complex<double> l(r.re[k], r.im[k]);
      for (int i = 0; i < n; ++i) m[i * n + i] -= l;
      double smallest = 1e300;
      for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int i = c + 1; i < n; ++i)
          if (std::abs(m[i * n + c]) > std::abs(m[piv * n + c])) piv = i;
        for (int j = 0; j < n; ++j) std::swap(m[c * n + j], m[piv * n + j]);
        smallest = std::min(smallest, std::abs(m[c * n + c]));
        // A zero pivot already proves the matrix singular, and going on would divide by it.
        if (std::abs(m[c * n + c]) == 0.0) break;
        for (int i = c + 1; i < n; ++i) {
          const std::complex<double> f = m[i * n + c] / m[c * n + c];
          for (int j = c; j < n; ++j) m[i * n + j] -= f * m[c * n + j];
        }
      }
      EXPECT_LT(smallest, 1e-9) << "n " << n << " eigenvalue " << k;
    }
  }
}

TEST(HessenbergQR, BudgetExhaustedKeepsDeflatedValues) {
  // The bottom eigenvalue 5 deflates at once; the NaN block above it never
  // settles, so the budget of 30 n steps runs out.
  const int n = 4;
  std::vector<double> h = {kNaN, kNaN, kNaN, 1,  //
                           1,    kNaN, kNaN, 1,  //
                           0,    1,    2,    1,  //
                           0,    0,    0,    5};
  double re[5], im[5];
  std::fill(re, re + 5, kSentinel);
  std::fill(im, im + 5, kSentinel);
  // The 0 in row 3, column 2 cuts off the last row, so 5 is found first and stored at its own
  // diagonal index. A false result can therefore leave valid values at the end with untouched
  // slots before them, not a filled prefix.
  EXPECT_FALSE(hessenbergQR(h.data(), n, 2.220446049250313e-16, re, im));
  EXPECT_EQ(re[3], 5.0);
  EXPECT_EQ(im[3], 0.0);
  for (int k : {0, 1, 2, 4}) {
    EXPECT_EQ(re[k], kSentinel) << k;
    EXPECT_EQ(im[k], kSentinel) << k;
  }
}

TEST(HessenbergQR, EntriesBelowTheSubdiagonalAreNotInput) {
  const std::vector<double> a = randomMatrix(6, 5, false);
  std::vector<double> h1 = a;
  int32_t perm[6];
  hessenbergReduce(h1.data(), 6, perm);
  std::vector<double> h2 = h1;
  // hessenbergReduce leaves its multipliers in this area; j + 1 < i selects the ten entries two or
  // more places below the diagonal. With NaN there in one run, bitwise equal results show that the
  // stored multipliers do not influence the eigenvalues.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j + 1 < i; ++j) h2[i * 6 + j] = kNaN;
  double re1[6], im1[6], re2[6], im2[6];
  ASSERT_TRUE(hessenbergQR(h1.data(), 6, 2.220446049250313e-16, re1, im1));
  ASSERT_TRUE(hessenbergQR(h2.data(), 6, 2.220446049250313e-16, re2, im2));
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(bits(re1[k]), bits(re2[k]));
    EXPECT_EQ(bits(im1[k]), bits(im2[k]));
  }
}

}  // namespace
