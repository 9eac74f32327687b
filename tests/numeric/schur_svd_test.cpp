// Real and complex Schur forms and the SVD: the exact cases of each kernel
// (standardisation, block order, the cyclic permutation that never
// converges), then residuals and orthogonality on random real and complex
// matrices of sizes 1 to 60 (relative 1e-12).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/householder.h"
#include "numeric/schur.h"
#include "numeric/svd.h"
#include "tests/numeric/dense_check.h"

namespace {

using dense::cd;
using dense::Mat;

constexpr double kTol = 1e-12;

// One run's outputs: t and u are n-by-n and row-major. The flag starts at 7, which is neither of
// the values a successful run writes, so a test can tell that it was left alone.
struct RealSchur {
  std::vector<double> t, u;
  uint8_t pairs = 7;
  bool ok = false;
};

// The matrix is taken by value because the kernel overwrites it with T; callers keep their
// original for a later comparison. The fill of -9 in u cannot belong to an orthogonal matrix, so a
// skipped element shows.
RealSchur runSchurReal(std::vector<double> a, int n) {
  RealSchur r;
  r.t = std::move(a);
  r.u.assign(size_t(n) * n, -9);
  std::vector<double> work(static_cast<size_t>(n) + 1);
  r.ok = schurReal(r.t.data(), n, r.u.data(), &r.pairs, work.data());
  return r;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  // A size mismatch ends just this helper, before any out-of-range read; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "element " << k;
}

TEST(SchurRealKernel, StandardisationTable) {
  RealSchur r = runSchurReal({5}, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.u, std::vector<double>{1});
  EXPECT_EQ(r.pairs, 0);
  // For the block a b / c d the test value is x = (a - d)^2 + 4bc, here 0 - 4. A negative x means
  // complex eigenvalues, which no real rotation can split.
  r = runSchurReal({0, 1, -1, 0}, 2);  // x = -4: kept as a block
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.t, (std::vector<double>{0, 1, -1, 0}));
  EXPECT_EQ(r.pairs, 1);
  r = runSchurReal({1, 2, 3, 4}, 2);  // p = -3, x = 33, sigma = -1
  EXPECT_TRUE(r.ok);
  // The diagonal is (5 -+ sqrt(33)) / 2. A rotation keeps b - c, so once c is zero the upper
  // corner must be 2 - 3 = -1. The double eigenvalue below follows the same rule: 0 - 1 = -1.
  expectNear(r.t, {-0.3722813232690143, -1, 0, 5.372281323269014}, 1e-14);
  expectNear(r.u, {-0.8245648401323938, -0.5657674649689923, 0.5657674649689923, -0.8245648401323938}, 1e-14);
  EXPECT_EQ(r.t[2], 0);
  r = runSchurReal({2, 0, 1, 2}, 2);  // a double eigenvalue: cs = 0, sn = 1
  EXPECT_EQ(r.t, (std::vector<double>{2, -1, 0, 2}));
  EXPECT_EQ(r.u, (std::vector<double>{0, -1, 1, 0}));
  // Upper triangular: unchanged, U = I.
  r = runSchurReal({1, 2, 3, 0, 4, 5, 0, 0, 6}, 3);
  EXPECT_EQ(r.t, (std::vector<double>{1, 2, 3, 0, 4, 5, 0, 0, 6}));
  EXPECT_EQ(r.u, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(r.pairs, 0);
  // A subdiagonal element exactly at the block bound 2^-51 (|a| + |d|) is no block.
  const double c = std::ldexp(1.0, -51) * 2;
  r = runSchurReal({1, 1, c, 1}, 2);
  EXPECT_EQ(r.t[2], 0);
  // The sign of b changes too. With b = 1 a surviving c would make x positive, and the block would
  // be split into two real eigenvalues, ending with a zero below the diagonal anyway. With b = -1,
  // x is -4c, so the block has to stay.
  r = runSchurReal({1, -1, std::nextafter(c, 1.0), 1}, 2);  // just above: a (complex) block
  EXPECT_NE(r.t[2], 0);
  EXPECT_EQ(r.pairs, 1);
  // A rotation about an axis: one block, zeros on both sides of it.
  const double s = std::sin(0.7), co = std::cos(0.7);
  r = runSchurReal({co, -s, 0, s, co, 0, 0, 0, 1}, 3);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pairs, 1);
  // The eigenvalues are 1 and cos 0.7 +- i sin 0.7. The block may end up in rows 0 and 1 or in
  // rows 1 and 2, so exactly one of the two subdiagonal elements is nonzero.
  const int blocks = (r.t[3] != 0) + (r.t[7] != 0);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(r.t[6], 0);
}

TEST(SchurRealKernel, CyclicPermutationFailsAfterExactly100nSweeps) {
  for (int n : {3, 4, 5}) {
    SCOPED_TRACE(n);
    std::vector<double> p(size_t(n) * n, 0.0);
    // Row i has its 1 in column i - 1, wrapping round, which is already Hessenberg form. The
    // trailing 2-by-2 block is 0 0 / 1 0, with trace and determinant both zero.
    for (int i = 0; i < n; ++i) p[size_t(i) * n + (i + n - 1) % n] = 1;
    RealSchur r = runSchurReal(p, n);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pairs, 7);  // not written on failure
    // The same state by hand: the Hessenberg stage, then 100n full-window
    // sweeps (the entries stay exact signed permutations, nothing deflates).
    std::vector<double> a = p, u(size_t(n) * n), work(static_cast<size_t>(n));
    hessenbergHouseholderReal(a.data(), n, u.data(), work.data());
    std::vector<double> previous;
    // For n = 3 this is 300 sweeps. The state before the last one is kept so that the check below
    // can show that sweep still changed the matrix: a kernel stopping one sweep short would not
    // match a.
    for (int k = 0; k < 100 * n; ++k) {
      previous = a;
      francisSweepReal(a.data(), n, 0, 0, u.data());
    }
    EXPECT_EQ(r.t, a);
    EXPECT_EQ(r.u, u);
    EXPECT_NE(previous, a);
    // All entries stay exact, which is why the comparisons above need no tolerance.
    for (double x : a) EXPECT_TRUE(x == 0 || x == 1 || x == -1);
    // The complex kernel fails alike.
    std::vector<double> re = p, im(p.size(), 0.0), w2(2 * size_t(n));
    EXPECT_FALSE(schurComplex(re.data(), im.data(), n, nullptr, nullptr, w2.data()));
  }
  double w[1];
  // Order 0 counts as failure, and the call must return that even with null matrices.
  EXPECT_FALSE(schurReal(nullptr, 0, nullptr, nullptr, w));
}

TEST(RealSchurToComplexKernel, Table) {
  // T and U are converted in place. The fives in the imaginary parts are stale values that the
  // call has to overwrite; U starts as the identity.
  std::vector<double> tr = {0, 1, -1, 0}, ti(4, 5.0), ur = {1, 0, 0, 1}, ui(4, 5.0);
  realSchurToComplex(tr.data(), ti.data(), ur.data(), ui.data(), 2);
  const double h = 1 / std::sqrt(2.0);
  expectNear(tr, {0, 0, 0, 0}, 1e-15);
  expectNear(ti, {1, 0, 0, -1}, 1e-15);
  expectNear(ur, {0, h, -h, 0}, 1e-15);
  expectNear(ui, {h, 0, 0, -h}, 1e-15);
  tr = {1, 2, -3, 1};
  realSchurToComplex(tr.data(), ti.data(), nullptr, nullptr, 2);
  EXPECT_NEAR(tr[0], 1, 1e-14);
  EXPECT_NEAR(ti[0], std::sqrt(6.0), 1e-14);
  EXPECT_NEAR(tr[3], 1, 1e-14);
  EXPECT_NEAR(ti[3], -std::sqrt(6.0), 1e-14);
  // Rotations keep the sum of squares: 1 + 4 + 9 + 1 = 15, of which the eigenvalues 1 +- i sqrt(6)
  // take 7 + 7 = 14. The upper corner must therefore have modulus 1, while its phase is left free.
  EXPECT_NEAR(std::abs(cd(tr[1], ti[1])), 1, 1e-14);
  EXPECT_EQ(tr[2], 0);
  EXPECT_EQ(ti[2], 0);
  // No blocks: T' = T, imaginary parts 0, small subdiagonals become 0.
  tr = {1, 2, 1e-17, 3};
  realSchurToComplex(tr.data(), ti.data(), nullptr, nullptr, 2);
  EXPECT_EQ(tr, (std::vector<double>{1, 2, 0, 3}));
  EXPECT_EQ(ti, (std::vector<double>{0, 0, 0, 0}));
}

struct ComplexSchur {
  Mat t, u;
  bool ok = false;
};

// The kernel works in place on separate real and imaginary arrays, so the matrix is split first
// and the results are joined again afterwards. The input stays intact for the residual check; the
// workspace is 2n doubles.
ComplexSchur runSchurComplex(const Mat& a) {
  const int n = a.m;
  std::vector<double> re = a.re(), im = a.im(), ur(size_t(n) * n), ui(size_t(n) * n), w(2 * size_t(n));
  ComplexSchur r;
  r.ok = schurComplex(re.data(), im.data(), n, ur.data(), ui.data(), w.data());
  r.t = dense::fromBlocks(n, n, re.data(), im.data());
  r.u = dense::fromBlocks(n, n, ur.data(), ui.data());
  return r;
}

Mat mat2(cd a, cd b, cd c, cd d) {
  Mat m(2, 2);
  m(0, 0) = a, m(0, 1) = b, m(1, 0) = c, m(1, 1) = d;
  return m;
}

TEST(SchurComplexKernel, DiagonalOrderTable) {
  struct Case {
    Mat a;
    cd first, second;
  };
  const cd i(0, 1);
  // These rows fix the order of the diagonal, not just the set of eigenvalues, and the order is
  // not sorted. Swapping the diagonal of 2 2 / -3 1 keeps the eigenvalues 1.5 +- 2.398i but
  // reverses which comes first.
  const Case cases[] = {
      {mat2(0, 1, -1, 0), i, -i},
      {mat2(1, 2, 3, 4), -0.3722813232690143, 5.372281323269014},
      {mat2(2, 2, -3, 1), cd(1.5, 2.3979157616563596), cd(1.5, -2.3979157616563596)},
      {mat2(1, 2, -3, 2), cd(1.5, -2.3979157616563596), cd(1.5, 2.3979157616563596)},
      {mat2(1, 1, i, 1), cd(0.2928932188134524, -0.7071067811865476), cd(1.7071067811865476, 0.7071067811865476)},
      {mat2(2, i, cd(1, 1), 0), cd(1.7071067811865476, 0.7071067811865476),
       cd(0.2928932188134524, -0.7071067811865476)},
  };
  for (const Case& c : cases) {
    ComplexSchur r = runSchurComplex(c.a);
    EXPECT_TRUE(r.ok);
    EXPECT_LT(std::abs(r.t(0, 0) - c.first), 1e-14) << r.t(0, 0);
    EXPECT_LT(std::abs(r.t(1, 1) - c.second), 1e-14) << r.t(1, 1);
    EXPECT_LT(dense::relDiff(c.a, dense::mul(dense::mul(r.u, r.t), dense::ct(r.u))), kTol);
  }
  Mat one(1, 1);
  one(0, 0) = cd(2, -3);
  ComplexSchur r = runSchurComplex(one);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.t(0, 0), cd(2, -3));
  EXPECT_EQ(r.u(0, 0), cd(1, 0));
  // Upper triangular: unchanged, U = I.
  Mat up(3, 3);
  up(0, 0) = 1, up(0, 1) = cd(2, 1), up(0, 2) = 3, up(1, 1) = i, up(1, 2) = 4, up(2, 2) = -2;
  r = runSchurComplex(up);
  // Exact equality: an input that is already triangular must pass through without a single
  // rounding.
  EXPECT_EQ(r.t.v, up.v);
  EXPECT_EQ(r.u.v, dense::identity(3).v);
}

TEST(SchurKernels, ResidualsOnRandomMatrices) {
  for (int n : {1, 2, 3, 4, 9, 30, 60}) {
    for (int kind = 0; kind < 3; ++kind) {  // random, symmetric, graded
      SCOPED_TRACE(testing::Message() << n << " kind " << kind);
      Mat a = dense::random(n, n, uint32_t(n * 13 + kind), false);
      if (kind == 1)
        for (int p = 0; p < n; ++p)
          for (int q = 0; q < p; ++q) a(p, q) = a(q, p);
      // Grading shrinks the elements towards the lower right corner: for n = 60 the last one is
      // scaled by 10^(-118/6), about 2e-20.
      if (kind == 2)
        for (int p = 0; p < n; ++p)
          for (int q = 0; q < n; ++q) a(p, q) *= std::pow(10.0, -(p + q) / 6.0);
      std::vector<double> t = a.re(), u(size_t(n) * n), w(static_cast<size_t>(n));
      uint8_t pairs = 9;
      ASSERT_TRUE(schurReal(t.data(), n, u.data(), &pairs, w.data()));
      const Mat tm = dense::fromReal(n, n, t.data()), um = dense::fromReal(n, n, u.data());
      EXPECT_LT(dense::relDiff(a, dense::mul(dense::mul(um, tm), dense::ct(um))), kTol);
      EXPECT_LT(dense::orthogonality(um), kTol);
      bool anyBlock = false;
      for (int p = 1; p < n; ++p) {
        // Below the subdiagonal the zeros must be exact, not merely small.
        for (int q = 0; q < p - 1; ++q) EXPECT_EQ(t[size_t(p) * n + q], 0);
        if (t[size_t(p) * n + p - 1] != 0) {
          anyBlock = true;
          // Two nonzero subdiagonal elements in a row would mean a block larger than 2-by-2.
          if (p + 1 < n) {
            EXPECT_EQ(t[size_t(p + 1) * n + p], 0);
          }
          const double pa = t[size_t(p - 1) * n + p - 1] - t[size_t(p) * n + p];
          // A block that remains must have complex eigenvalues; with real ones it should have been
          // split.
          EXPECT_LT(pa * pa + 4 * t[size_t(p - 1) * n + p] * t[size_t(p) * n + p - 1], 0);
        }
      }
      // The flag says whether there is any block, it does not count them.
      EXPECT_EQ(pairs, anyBlock ? 1 : 0);
      // A symmetric matrix has real eigenvalues, so no block may remain.
      if (kind == 1) {
        EXPECT_FALSE(anyBlock);
      }
      // The complex form of the real one: triangular, the same residual.
      std::vector<double> ti(t.size()), ui(u.size());
      // This overwrites t and u in place, so it has to come after the checks of the real form
      // above.
      realSchurToComplex(t.data(), ti.data(), u.data(), ui.data(), n);
      const Mat tc = dense::fromBlocks(n, n, t.data(), ti.data()), uc = dense::fromBlocks(n, n, u.data(), ui.data());
      EXPECT_LT(dense::relDiff(a, dense::mul(dense::mul(uc, tc), dense::ct(uc))), kTol);
      EXPECT_LT(dense::orthogonality(uc), kTol);
      for (int p = 1; p < n; ++p)
        for (int q = 0; q < p; ++q) EXPECT_EQ(tc(p, q), cd(0, 0));
      // The complex kernel on a complex matrix.
      const Mat ac = dense::random(n, n, uint32_t(n * 17 + kind), true);
      ComplexSchur r = runSchurComplex(ac);
      ASSERT_TRUE(r.ok);
      EXPECT_LT(dense::relDiff(ac, dense::mul(dense::mul(r.u, r.t), dense::ct(r.u))), kTol);
      EXPECT_LT(dense::orthogonality(r.u), kTol);
      const double scale = dense::frob(ac);
      for (int p = 1; p < n; ++p) {
        // Unlike the elements further down, the subdiagonal of the complex form is held to a bound
        // relative to the matrix norm, not to exact zero.
        EXPECT_LT(std::abs(r.t(p, p - 1)), 1e-13 * scale);
        for (int q = 0; q < p - 1; ++q) EXPECT_EQ(r.t(p, q), cd(0, 0));
      }
    }
  }
}

// ------------------------------------------------------------------ SVD

TEST(SvdKernel, Table) {
  // U replaces the input matrix. Singular values are not negative, so the sign of -3 moves into U:
  // -1 * 3 * 1.
  double a[] = {-3}, w[1], v[1], work[2];
  EXPECT_TRUE(svdReal(a, 1, 1, w, v, work));
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(v[0], 1);
  double d[] = {1, 0, 0, 2}, w2[2], v2[4], work2[3];
  EXPECT_TRUE(svdReal(d, 2, 2, w2, v2, work2));
  // The values come in descending order, so the columns of U and V are swapped along with them.
  // The two minus signs in each pair of columns cancel in U S V^T, which gives back diag(1, 2).
  EXPECT_EQ(std::vector<double>(w2, w2 + 2), (std::vector<double>{2, 1}));
  EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, -1, -1, 0}));
  EXPECT_EQ(std::vector<double>(v2, v2 + 4), (std::vector<double>{0, -1, -1, 0}));
  double d2[] = {1, 0, 0, 2};
  EXPECT_TRUE(svdReal(d2, 2, 2, w2, nullptr, work2));
  EXPECT_EQ(std::vector<double>(w2, w2 + 2), (std::vector<double>{2, 1}));
  // Without V the values are still sorted, but the columns left in the matrix are not: column 0
  // here belongs to the value 1, not to w2[0] = 2.
  EXPECT_EQ(std::vector<double>(d2, d2 + 4), (std::vector<double>{-1, 0, 0, -1}));
  // The zero 3-by-2 matrix: U's columns are those of the identity, V = I.
  std::vector<double> z(6, 0.0), wz(2), vz(4), wk(3);
  EXPECT_TRUE(svdReal(z.data(), 3, 2, wz.data(), vz.data(), wk.data()));
  EXPECT_EQ(wz, (std::vector<double>{0, 0}));
  EXPECT_EQ(z, (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(vz, (std::vector<double>{1, 0, 0, 1}));
  // Complex [3+4i]: 5.
  double c[] = {3, 4}, s[1], cw[10];
  EXPECT_TRUE(svdComplex(c, 1, 1, s, nullptr, cw));
  EXPECT_DOUBLE_EQ(s[0], 5);
  EXPECT_EQ(pythag(3, 4), 5);
  EXPECT_EQ(pythag(0, 0), 0);
  // The square of 1e300 overflows a double, so a direct root of the sum of squares would give
  // infinity.
  EXPECT_EQ(pythag(-1e300, 1e300), 1e300 * std::sqrt(2.0));
  // m < n: n values, at least n - m of them 0.
  double wide[] = {1, 2, 3, 4, 5, 6}, ww[3], wwk[5];
  EXPECT_TRUE(svdReal(wide, 2, 3, ww, nullptr, wwk));
  EXPECT_EQ(ww[2], 0);
  EXPECT_NEAR(ww[0], 9.508032000695723, 1e-13);
}

TEST(SvdKernel, ResidualsOnRandomMatrices) {
  for (int m : {1, 2, 3, 8, 31, 60})
    for (int n : {1, 2, 5, 31, 60}) {
      SCOPED_TRACE(testing::Message() << m << "x" << n);
      Mat a = dense::random(m, n, uint32_t(m * 71 + n), false);
      // Column 1 becomes exactly twice column 0, so the columns are dependent and the kernel also
      // meets zero singular values.
      if (n > 3)  // rank-deficient
        for (int i = 0; i < m; ++i) a(i, 1) = a(i, 0) * 2.0;
      std::vector<double> u = a.re(), w(static_cast<size_t>(n)), v(size_t(n) * n), work(size_t(n) + size_t(n) / 2 + 1);
      ASSERT_TRUE(svdReal(u.data(), m, n, w.data(), v.data(), work.data()));
      for (int k = 1; k < n; ++k) EXPECT_GE(w[size_t(k) - 1], w[size_t(k)]);
      for (double x : w) EXPECT_GE(x, 0);
      const Mat um = dense::fromReal(m, n, u.data()), vm = dense::fromReal(n, n, v.data());
      // U S is formed by scaling column j of U by w[j]; multiplying by V^T must then give back A.
      Mat us = um;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) us(i, j) *= w[size_t(j)];
      EXPECT_LT(dense::relDiff(a, dense::mul(us, dense::ct(vm))), kTol);
      EXPECT_LT(dense::orthogonality(vm), kTol);
      // With m < n, U has more columns than rows, and they cannot all be orthonormal.
      if (m >= n) {
        EXPECT_LT(dense::orthogonality(um), kTol);
      }
      // The values come out bit for bit the same without V and without U;
      // those of the complex embedding of a real matrix agree.
      std::vector<double> u2 = a.re(), w2(static_cast<size_t>(n)), wk2(static_cast<size_t>(n));
      ASSERT_TRUE(svdReal(u2.data(), m, n, w2.data(), nullptr, wk2.data()));
      EXPECT_EQ(w2, w);
      std::vector<double> u3 = a.re(), w3(static_cast<size_t>(n));
      ASSERT_TRUE(svdValues(u3.data(), m, n, w3.data(), wk2.data()));
      EXPECT_EQ(w3, w);
      std::vector<double> blocks = a.blocks(), s(static_cast<size_t>(n)), cw(size_t(4 * m * n + 5 * n + 1));
      ASSERT_TRUE(svdComplex(blocks.data(), m, n, s.data(), nullptr, cw.data()));
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(w2[size_t(k)], w[size_t(k)], 1e-13 * w[0]);
        // The tolerance is scaled by the largest value: rounding errors are relative to the whole
        // matrix, so the zero values of a deficient matrix have no relative accuracy of their own.
        EXPECT_NEAR(s[size_t(k)], w[size_t(k)], 1e-12 * w[0]);
      }
    }
}

TEST(SvdKernel, ComplexValuesMatchTheUnitaryInvariant) {
  // |A|_F^2 = sum s_k^2 and s_1 = max |A x| over the dominant right vector.
  for (int m : {1, 4, 20, 60})
    for (int n : {1, 3, 20, 60}) {
      const Mat a = dense::random(m, n, uint32_t(m * 5 + n), true);
      std::vector<double> blocks = a.blocks(), s(static_cast<size_t>(n)), cw(size_t(4 * m * n + 5 * n + 1));
      ASSERT_TRUE(svdComplex(blocks.data(), m, n, s.data(), nullptr, cw.data()));
      double sum = 0;
      for (double x : s) sum += x * x;
      const double f = dense::frob(a);
      EXPECT_NEAR(sum, f * f, 1e-12 * f * f);
      // An m-by-n matrix has rank at most m, so for m < n the values from index m on must vanish
      // up to rounding.
      for (int k = std::min(m, n); k < n; ++k) EXPECT_LT(s[size_t(k)], 1e-13 * s[0]);
    }
}

TEST(SvdKernel, SubnormalScalesStayFinite) {
  // 1/scale of a subnormal column overflows; the kernels divide instead.
  double a[] = {3e-310, 0, 0, 4e-310}, w[2], v[4], work[3];
  EXPECT_TRUE(svdReal(a, 2, 2, w, v, work));
  EXPECT_EQ(w[0], 4e-310);
  EXPECT_EQ(w[1], 3e-310);
  double x[] = {3e-310, 4e-310}, u[2], beta;
  householderVectorReal(x, 2, 1, u, &beta);
  // Up to scale, u is x + |x| e1: for (3, 4) that is (3 + 5, 4) = (8, 4), scaled to (2, 1). Then
  // beta = 2 / (u . u) = 2 / 5 = 0.4, independent of the factor 1e-310.
  EXPECT_DOUBLE_EQ(u[0], 2);
  EXPECT_DOUBLE_EQ(u[1], 1);
  EXPECT_DOUBLE_EQ(beta, 0.4);
  // A rank-2 matrix whose bidiagonal reduction runs down to subnormal
  // scales: the values converge (numpy: 664.96319364871..., 96.741671954...).
  const int m = 97, n = 49;
  std::vector<double> b(size_t(m) * n), wb(static_cast<size_t>(n)), wk(static_cast<size_t>(n));
  // Why the rank is 2: 49 is a multiple of 7, so k % 7 depends on the column alone and all rows
  // start out equal. The second condition holds at k = 98q, which is column 0 of row 2q, so 97 is
  // added there in the even rows.
  for (int k = 0; k < m * n; ++k) b[size_t(k)] = (k % 7) - 3 + (k % m == k / m ? m : 0);
  EXPECT_TRUE(svdValues(b.data(), m, n, wb.data(), wk.data()));
  EXPECT_NEAR(wb[0], 664.963194, 1e-6);
  EXPECT_NEAR(wb[1], 96.7416720, 1e-6);
  for (int k = 2; k < n; ++k) EXPECT_LT(wb[size_t(k)], 1e-12);
}

TEST(SvdKernel, NonFiniteInputStaysInBounds) {
  // The results are ignored. Reaching the end is the check, which also requires the iteration to
  // stop on input that cannot converge.
  double a[] = {1, std::nan(""), 2, 3}, w[2], v[4], work[3];
  (void)svdReal(a, 2, 2, w, v, work);  // any answer, but no read below index 0
  double b[] = {1, INFINITY, 2, 3, 4, 5}, w3[3], work3[3];
  (void)svdReal(b, 2, 3, w3, nullptr, work3);
  SUCCEED();
}

}  // namespace
