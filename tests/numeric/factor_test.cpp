// LU, Cholesky, Householder reflectors, Hessenberg reduction and QR: the
// exact cases of each kernel, then residuals and orthogonality on random
// real and complex matrices of sizes 1 to 60 (relative 1e-12).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/chol.h"
#include "numeric/householder.h"
#include "numeric/lu.h"
#include "tests/numeric/dense_check.h"

namespace {

using dense::cd;
using dense::Mat;

constexpr double kTol = 1e-12;

// ------------------------------------------------------------------ LU

// L (unit lower, m-by-k) and U (k-by-n) from the packed result; P*A = L*U.
void splitLu(const Mat& packed, Mat* L, Mat* U) {
  const int m = packed.m, n = packed.n, k = std::min(m, n);
  *L = Mat(m, k);
  *U = Mat(k, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      if (j < i && j < k) (*L)(i, j) = packed(i, j);
      if (j >= i && i < k) (*U)(i, j) = packed(i, j);
    }
  for (int i = 0; i < k; ++i) (*L)(i, i) = 1;
}

Mat runLu(const Mat& a, bool complex, std::vector<int32_t>* perm) {
  perm->assign(size_t(a.m), -7);
  std::vector<double> re = a.re(), im = a.im();
  if (complex)
    luComplex(re.data(), im.data(), a.m, a.n, perm->data());
  else
    luReal(re.data(), a.m, a.n, perm->data());
  return dense::fromBlocks(a.m, a.n, re.data(), complex ? im.data() : nullptr);
}

TEST(LuKernel, PivotsAndPackedLayout) {
  // Ties keep the upper row; a zero column is skipped; P*A = L*U.
  const double a[] = {1, 2, 3,  //
                      -1, 0, 1,  //
                      1, 5, 2};
  std::vector<int32_t> perm;
  Mat y = runLu(dense::fromReal(3, 3, a), false, &perm);
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(y(0, 0).real(), 1);   // |1| = |-1| = |1|: row 0 stays
  EXPECT_EQ(y(1, 0).real(), 1);   // input row 2's multiplier
  EXPECT_EQ(y(1, 1).real(), 3);   // 5 - 2
  EXPECT_EQ(y(2, 0).real(), -1);
  // A zero column: no exchange, multipliers stay 0, U has a 0 there.
  const double z[] = {0, 1, 0, 2};
  y = runLu(dense::fromReal(2, 2, z), false, &perm);
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(y(0, 0).real(), 0);
  EXPECT_EQ(y(1, 0).real(), 0);
  // 1-by-n: unchanged, perm = [0]; m < n stops after column m - 2.
  const double r[] = {4, 5, 6};
  y = runLu(dense::fromReal(1, 3, r), false, &perm);
  EXPECT_EQ(perm, (std::vector<int32_t>{0}));
  EXPECT_EQ(y(0, 2).real(), 6);
  // Complex: a candidate of equal re^2 + im^2 does not displace the pivot.
  Mat c(2, 1);
  c(0, 0) = cd(0, 1);
  c(1, 0) = cd(1, 0);
  y = runLu(c, true, &perm);
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(y(1, 0), cd(0, -1));  // 1 / i
  // A complex pivot whose squared modulus underflows is a zero pivot.
  c(0, 0) = cd(1e-170, 0);
  c(1, 0) = cd(1e-171, 0);
  y = runLu(c, true, &perm);
  EXPECT_EQ(y(1, 0), cd(1e-171, 0));
}

TEST(LuKernel, ResidualsOnRandomMatrices) {
  for (bool complex : {false, true})
    for (int m : {1, 2, 3, 7, 20, 60})
      for (int n : {1, 2, 5, 20, 60}) {
        SCOPED_TRACE(testing::Message() << m << "x" << n << (complex ? " complex" : ""));
        const Mat a = dense::random(m, n, uint32_t(m * 100 + n), complex);
        std::vector<int32_t> perm;
        Mat L, U;
        splitLu(runLu(a, complex, &perm), &L, &U);
        Mat pa(m, n);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n; ++j) pa(i, j) = a(perm[size_t(i)], j);
        EXPECT_LT(dense::relDiff(pa, dense::mul(L, U)), kTol);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < std::min(i, n); ++j) EXPECT_LE(std::abs(L(i, j)), 1.0 + 1e-15);
      }
}

// ------------------------------------------------------------ Cholesky

TEST(CholKernel, ExactCases) {
  double a[] = {4, 2, 2, 3};
  ASSERT_TRUE(cholReal(a, 2));
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[1], 1);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], std::sqrt(2.0));
  double b[] = {4, 2, 99, 3};  // the lower triangle is not read
  ASSERT_TRUE(cholReal(b, 2));
  EXPECT_EQ(std::vector<double>(b, b + 4), std::vector<double>(a, a + 4));
  double c[] = {1, 2, 2, 1};
  EXPECT_FALSE(cholReal(c, 2));  // second pivot -3
  double z[] = {0};
  EXPECT_FALSE(cholReal(z, 1));
  double nan[] = {std::nan("")};
  EXPECT_FALSE(cholReal(nan, 1));
  EXPECT_TRUE(cholReal(nullptr, 0));
  // [2, 1+i; 1-i, 3] gives [sqrt 2, (1+i)/sqrt 2; 0, sqrt 2].
  double re[] = {2, 1, 1, 3}, im[] = {0, 1, -1, 0};
  ASSERT_TRUE(cholComplex(re, im, 2));
  EXPECT_DOUBLE_EQ(re[0], std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(re[1], 1 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(im[1], 1 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(re[3], std::sqrt(2.0));
  EXPECT_EQ(re[2], 0);
  EXPECT_EQ(im[2], 0);
  // A non-zero imaginary diagonal is not read, and R's diagonal is real.
  double re2[] = {2, 1, 1, 3}, im2[] = {5, 1, -1, -7};
  ASSERT_TRUE(cholComplex(re2, im2, 2));
  EXPECT_EQ(im2[0], 0);
  EXPECT_EQ(im2[3], 0);
  EXPECT_EQ(re2[3], re[3]);
}

TEST(CholKernel, ResidualsOnRandomMatrices) {
  for (bool complex : {false, true})
    for (int n : {1, 2, 3, 10, 33, 60}) {
      SCOPED_TRACE(testing::Message() << n << (complex ? " complex" : ""));
      const Mat b = dense::random(n, n, uint32_t(n + 7), complex);
      Mat a = dense::mul(dense::ct(b), b);
      for (int i = 0; i < n; ++i) a(i, i) += double(n);
      for (int i = 0; i < n; ++i) a(i, i) = a(i, i).real();
      std::vector<double> re = a.re(), im = a.im();
      ASSERT_TRUE(complex ? cholComplex(re.data(), im.data(), n) : cholReal(re.data(), n));
      const Mat r = dense::fromBlocks(n, n, re.data(), complex ? im.data() : nullptr);
      EXPECT_LT(dense::relDiff(a, dense::mul(dense::ct(r), r)), kTol);
      for (int i = 0; i < n; ++i) {
        EXPECT_GT(r(i, i).real(), 0);
        EXPECT_EQ(r(i, i).imag(), 0);
        for (int j = 0; j < i; ++j) EXPECT_EQ(r(i, j), cd(0, 0));
      }
    }
}

// ----------------------------------------------------------- Reflectors

TEST(HouseholderKernel, VectorTable) {
  struct Case {
    std::vector<double> x;
    std::vector<double> u;
    double beta;
  };
  const Case cases[] = {
      {{3, 4}, {2, 1}, 0.4},
      {{-3, 4}, {-2, 1}, 0.4},
      {{0, 0, 0}, {0, 0, 0}, 1},
      {{5}, {2}, 0.5},
      {{-5}, {-2}, 0.5},
      {{0, 2}, {1, 1}, 1},  // x0 = 0 takes the + sign
  };
  for (const Case& c : cases) {
    std::vector<double> u(c.x.size());
    double beta = -1;
    householderVectorReal(c.x.data(), int32_t(c.x.size()), 1, u.data(), &beta);
    EXPECT_EQ(u, c.u);
    EXPECT_EQ(beta, c.beta);
  }
  // A stride walks down a column.
  const double col[] = {3, 9, 4, 9};
  double u[2], beta;
  householderVectorReal(col, 2, 2, u, &beta);
  EXPECT_EQ(u[0], 2);
  EXPECT_EQ(u[1], 1);
  // Complex (3i, 4): u = (2i, 1), beta = 0.4; H*x = (-5i, 0).
  double xr[] = {0, 4}, xi[] = {3, 0}, ur[2], ui[2];
  householderVectorComplex(xr, xi, 2, 1, ur, ui, &beta);
  EXPECT_DOUBLE_EQ(ur[0], 0);
  EXPECT_DOUBLE_EQ(ui[0], 2);
  EXPECT_EQ(ur[1], 1);
  EXPECT_EQ(ui[1], 0);
  EXPECT_EQ(beta, 0.4);
  double ar[] = {0, 4}, ai[] = {3, 0};  // a 2-by-1 matrix
  householderApplyLeftComplex(ar, ai, 2, 1, ur, ui, beta, 0, 2);
  EXPECT_NEAR(ar[0], 0, 1e-15);
  EXPECT_NEAR(ai[0], -5, 1e-15);
  EXPECT_NEAR(ar[1], 0, 1e-15);
  EXPECT_NEAR(ai[1], 0, 1e-15);
  // A largest modulus of 1e-170 counts as zero.
  double tr[] = {1e-170, 0}, ti[] = {0, 1e-171};
  householderVectorComplex(tr, ti, 2, 1, ur, ui, &beta);
  EXPECT_EQ(beta, 1);
  EXPECT_EQ(ur[0], 0);
  // Complex one element: u0 = 2*a/|a|, H = -1.
  double one_r[] = {0}, one_i[] = {-3};
  householderVectorComplex(one_r, one_i, 1, 1, ur, ui, &beta);
  EXPECT_EQ(ur[0], 0);
  EXPECT_EQ(ui[0], -2);
  EXPECT_EQ(beta, 0.5);
}

TEST(HouseholderKernel, ApplyBandsAndSides) {
  // H*x = (-5, 0) for x = (3, 4); the identity pair changes nothing; a band
  // past the end is clipped and an empty band changes nothing.
  double a[] = {3, 1, 4, 2};  // 2-by-2, columns (3, 4) and (1, 2)
  const double u[] = {2, 1};
  householderApplyLeftReal(a, 2, 2, u, 0.4, 0, 9);
  EXPECT_DOUBLE_EQ(a[0], -5);
  EXPECT_DOUBLE_EQ(a[2], 0);
  const std::vector<double> before(a, a + 4);
  householderApplyLeftReal(a, 2, 2, u, 0.4, 1, 1);
  householderApplyRightReal(a, 2, 2, u, 0.4, 2, 5);
  const double zero[] = {0, 0};
  householderApplyLeftReal(a, 2, 2, zero, 1, 0, 2);
  EXPECT_EQ(std::vector<double>(a, a + 4), before);
  // Right application: rows times H.
  double r[] = {3, 4};
  householderApplyRightReal(r, 1, 2, u, 0.4, 0, 2);
  EXPECT_DOUBLE_EQ(r[0], -5);
  EXPECT_DOUBLE_EQ(r[1], 0);
  // Random reflectors are unitary and map x onto -s*|x|*e1, both sides.
  for (bool complex : {false, true})
    for (int n : {1, 2, 5, 31, 60}) {
      const Mat x = dense::random(n, 1, uint32_t(n * 3 + 1), complex);
      std::vector<double> xr = x.re(), xi = x.im(), ur(static_cast<size_t>(n)), ui(static_cast<size_t>(n));
      double beta;
      if (complex)
        householderVectorComplex(xr.data(), xi.data(), n, 1, ur.data(), ui.data(), &beta);
      else
        householderVectorReal(xr.data(), n, 1, ur.data(), &beta);
      Mat h = dense::identity(n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) h(i, j) -= beta * cd(ur[i], ui[i]) * std::conj(cd(ur[j], ui[j]));
      EXPECT_LT(dense::orthogonality(h), kTol);
      const Mat hx = dense::mul(h, x);
      const double nx = dense::frob(x);
      const cd phase = std::abs(x(0, 0)) == 0 ? cd(1, 0) : x(0, 0) / std::abs(x(0, 0));
      EXPECT_LT(std::abs(hx(0, 0) + phase * nx), 1e-13);
      // The apply kernels give the same products as H.
      const Mat b = dense::random(n, 4, 99, complex);
      std::vector<double> br = b.re(), bi = b.im();
      if (complex)
        householderApplyLeftComplex(br.data(), bi.data(), n, 4, ur.data(), ui.data(), beta, 0, n);
      else
        householderApplyLeftReal(br.data(), n, 4, ur.data(), beta, 0, n);
      EXPECT_LT(dense::relDiff(dense::mul(h, b), dense::fromBlocks(n, 4, br.data(), bi.data())), kTol);
      const Mat c = dense::random(3, n, 98, complex);
      std::vector<double> cr = c.re(), ci = c.im();
      if (complex)
        householderApplyRightComplex(cr.data(), ci.data(), 3, n, ur.data(), ui.data(), beta, 0, n);
      else
        householderApplyRightReal(cr.data(), 3, n, ur.data(), beta, 0, n);
      EXPECT_LT(dense::relDiff(dense::mul(c, h), dense::fromBlocks(3, n, cr.data(), ci.data())), kTol);
    }
}

// ------------------------------------------------- Hessenberg and QR

struct QrRun {
  Mat r, q;
  std::vector<int32_t> perm;
};

QrRun runQr(const Mat& a, bool complex, bool pivot) {
  const int m = a.m, n = a.n;
  QrRun out;
  std::vector<double> re = a.re(), im = a.im(), qr(size_t(m) * m), qi(size_t(m) * m), work(size_t(2 * m + n));
  out.perm.assign(size_t(n), -1);
  int32_t* p = pivot ? out.perm.data() : nullptr;
  if (complex)
    qrComplex(re.data(), im.data(), m, n, qr.data(), qi.data(), p, work.data());
  else
    qrReal(re.data(), m, n, qr.data(), p, work.data());
  out.r = dense::fromBlocks(m, n, re.data(), complex ? im.data() : nullptr);
  out.q = dense::fromBlocks(m, m, qr.data(), complex ? qi.data() : nullptr);
  return out;
}

TEST(QrKernel, IdentityPivotTiesAndZeroColumns) {
  for (int n : {1, 2, 5}) {
    QrRun r = runQr(dense::identity(n), false, false);
    Mat minus = dense::identity(n);
    for (auto& x : minus.v) x = -x;
    EXPECT_EQ(r.r.v, minus.v);
    EXPECT_EQ(r.q.v, minus.v);
  }
  // Equal norms: the lower index first. Zero columns end last and stop the loop.
  const double a[] = {0, 1, 0, 1,  //
                      0, 1, 0, -1,  //
                      0, 0, 0, 0};
  QrRun r = runQr(dense::fromReal(3, 4, a), false, true);
  EXPECT_EQ(r.perm[0], 1);
  EXPECT_EQ(r.perm[1], 3);
  EXPECT_TRUE((r.perm[2] == 0 && r.perm[3] == 2) || (r.perm[2] == 2 && r.perm[3] == 0));
  // Positive leading elements give a negative diagonal; R below the diagonal is exactly 0.
  const double b[] = {2, 1, 1, 3, 1, 1};
  r = runQr(dense::fromReal(3, 2, b), false, false);
  EXPECT_LT(r.r(0, 0).real(), 0);
  EXPECT_EQ(r.r(1, 0), cd(0, 0));
  EXPECT_EQ(r.r(2, 1), cd(0, 0));
}

TEST(QrKernel, ResidualsOnRandomMatrices) {
  for (bool complex : {false, true})
    for (bool pivot : {false, true})
      for (int m : {1, 2, 6, 25, 60})
        for (int n : {1, 3, 25, 60}) {
          SCOPED_TRACE(testing::Message() << m << "x" << n << (complex ? " complex" : "") << (pivot ? " pivot" : ""));
          Mat a = dense::random(m, n, uint32_t(m * 61 + n), complex);
          if (n > 2)  // rank-deficient: one column repeats another
            for (int i = 0; i < m; ++i) a(i, n - 1) = a(i, 0);
          QrRun r = runQr(a, complex, pivot);
          Mat ae = a;
          if (pivot) {
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j) ae(i, j) = a(i, r.perm[size_t(j)]);
          }
          EXPECT_LT(dense::relDiff(ae, dense::mul(r.q, r.r)), kTol);
          EXPECT_LT(dense::orthogonality(r.q), kTol);
          for (int i = 0; i < m; ++i)
            for (int j = 0; j < std::min(i, n); ++j) EXPECT_EQ(r.r(i, j), cd(0, 0));
          if (pivot) {  // |R(i,i)| does not increase
            for (int i = 1; i < std::min(m, n); ++i)
              EXPECT_LE(std::abs(r.r(i, i)), std::abs(r.r(i - 1, i - 1)) * (1 + 1e-12) + 1e-13);
          }
        }
}

TEST(QrKernel, SameBitsAsTheStepsWrittenOut) {
  // qrReal reflects only the columns from the diagonal on and accumulates Q
  // transposed; the steps written out with the public kernels (every column,
  // Q from the right) give the same bits.
  for (int m : {1, 3, 17, 60})
    for (int n : {1, 4, 17, 60}) {
      SCOPED_TRACE(testing::Message() << m << "x" << n);
      const Mat a = dense::random(m, n, uint32_t(m * 3 + n), false);
      std::vector<double> r = a.re(), q(size_t(m) * m), work(size_t(m + n));
      qrReal(r.data(), m, n, q.data(), nullptr, work.data());
      std::vector<double> r2 = a.re(), q2(size_t(m) * m, 0.0), u(static_cast<size_t>(m));
      for (int i = 0; i < m; ++i) q2[size_t(i) * m + i] = 1;
      for (int i = 0; i < n && i < m; ++i) {
        double beta;
        householderVectorReal(r2.data() + size_t(i) * n + i, m - i, n, u.data(), &beta);
        householderApplyLeftReal(r2.data(), m, n, u.data(), beta, i, m);
        householderApplyRightReal(q2.data(), m, m, u.data(), beta, i, m);
      }
      for (int i = 1; i < m; ++i)
        for (int k = 0; k < std::min(i, n); ++k) r2[size_t(i) * n + k] = 0;
      EXPECT_EQ(r, r2);
      EXPECT_EQ(q, q2);
    }
}

TEST(HessenbergKernel, SignsAndResiduals) {
  // An already Hessenberg column with subdiagonal a gets the reflector
  // that negates row and column i + 1.
  const double h[] = {1, 2, 3,  //
                      4, 5, 6,  //
                      0, 7, 8};
  std::vector<double> a(h, h + 9), q(9), work(3);
  hessenbergHouseholderReal(a.data(), 3, q.data(), work.data());
  EXPECT_EQ(a[3], -4);
  EXPECT_EQ(a[1], -2);
  EXPECT_EQ(a[8], 8);
  EXPECT_EQ(q[4], -1);
  // n <= 2: unchanged, Q = I.
  std::vector<double> two = {1, 2, 3, 4}, q2(4, 9.0), w2(2);
  hessenbergHouseholderReal(two.data(), 2, q2.data(), w2.data());
  EXPECT_EQ(two, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(q2, (std::vector<double>{1, 0, 0, 1}));
  for (bool complex : {false, true})
    for (int n : {1, 2, 3, 4, 17, 60}) {
      SCOPED_TRACE(testing::Message() << n << (complex ? " complex" : ""));
      const Mat a0 = dense::random(n, n, uint32_t(n * 7 + 3), complex);
      std::vector<double> re = a0.re(), im = a0.im(), qr(size_t(n) * n), qi(size_t(n) * n), wk(size_t(2 * n));
      if (complex)
        hessenbergHouseholderComplex(re.data(), im.data(), n, qr.data(), qi.data(), wk.data());
      else
        hessenbergHouseholderReal(re.data(), n, qr.data(), wk.data());
      const Mat hh = dense::fromBlocks(n, n, re.data(), complex ? im.data() : nullptr);
      const Mat qq = dense::fromBlocks(n, n, qr.data(), complex ? qi.data() : nullptr);
      EXPECT_LT(dense::relDiff(a0, dense::mul(dense::mul(qq, hh), dense::ct(qq))), kTol);
      EXPECT_LT(dense::orthogonality(qq), kTol);
      for (int i = 2; i < n; ++i)
        for (int j = 0; j < i - 1; ++j) EXPECT_EQ(hh(i, j), cd(0, 0));
    }
}

}  // namespace
