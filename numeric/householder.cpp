// Reflectors, Hessenberg reduction and QR. The apply kernels walk a row-major
// matrix: from the left, the dot products of all columns are formed row by
// row in one unit-stride pass over the band (each column's sum still runs
// from k = 0 up, so the order of every sum is that of a column-by-column
// loop), then the update runs row by row as well; from the right every row
// is one contiguous dot product and one update. The per-column sums need n
// doubles, which the left kernels keep in a fixed stack buffer, a block of
// columns at a time.
#include "numeric/householder.h"

#include <algorithm>
#include <cmath>

#include "numeric/reciprocal.h"
#include "numeric/vectors.h"

namespace {

constexpr int32_t kColumnBlock = 256;

void setIdentity(double* Q, int64_t n) {
  for (int64_t i = 0; i < n * n; ++i) Q[i] = 0;
  for (int64_t i = 0; i < n; ++i) Q[i * n + i] = 1;
}

}  // namespace

void householderVectorReal(const double* x, int32_t n, int32_t stride, double* u, double* beta) {
  const int64_t s = stride;
  double v = std::fabs(x[0]);
  for (int32_t k = 1; k < n; ++k) {
    const double a = std::fabs(x[k * s]);
    if (a > v) v = a;
  }
  if (v == 0) {
    for (int32_t k = 0; k < n; ++k) u[k] = 0;
    *beta = 1;
    return;
  }
  const Reciprocal r(v);
  double sigma2 = 0;
  for (int32_t k = 0; k < n; ++k) {
    u[k] = r.times(x[k * s]);
    sigma2 = sigma2 + u[k] * u[k];
  }
  double sigma = std::sqrt(sigma2);
  *beta = 1 / ((std::fabs(u[0]) + sigma) * sigma);
  if (u[0] < 0) sigma = -sigma;
  u[0] = u[0] + sigma;
}

void householderVectorComplex(const double* xRe, const double* xIm, int32_t n, int32_t stride, double* uRe,
                              double* uIm, double* beta) {
  const int64_t s = stride;
  double v = xRe[0] * xRe[0] + xIm[0] * xIm[0];
  for (int32_t k = 1; k < n; ++k) {
    const double a = xRe[k * s] * xRe[k * s] + xIm[k * s] * xIm[k * s];
    if (a > v) v = a;
  }
  if (v == 0) {
    for (int32_t k = 0; k < n; ++k) uRe[k] = uIm[k] = 0;
    *beta = 1;
    return;
  }
  const double r = 1 / std::sqrt(v);
  double sigma2 = 0;
  for (int32_t k = 0; k < n; ++k) {
    uRe[k] = xRe[k * s] * r;
    uIm[k] = xIm[k * s] * r;
    sigma2 = sigma2 + (uRe[k] * uRe[k] + uIm[k] * uIm[k]);
  }
  const double sigma = std::sqrt(sigma2);
  const double a0 = std::sqrt(uRe[0] * uRe[0] + uIm[0] * uIm[0]);
  *beta = 1 / ((a0 + sigma) * sigma);
  if (uRe[0] == 0 && uIm[0] == 0) {
    uRe[0] = sigma;
  } else {
    const double f = 1 + sigma / a0;
    uRe[0] = uRe[0] * f;
    uIm[0] = uIm[0] * f;
  }
}

namespace {

// Rows first .. first+len-1 of the cols columns starting at A (row stride
// `stride`) times H, a block of columns at a time: the dot products of all
// columns are formed row by row (each still summed from k = 0 up), then the
// band is updated row by row. Written once and compiled for each vector
// width the processor may have; every width does each column's operations
// in the same order, so the width changes speed only.
template <class V>
__attribute__((always_inline)) inline void applyLeftBandBody(double* A, int64_t stride, int32_t cols,
                                                              const double* u, double beta, int32_t first,
                                                              int32_t len) {
  constexpr int32_t L = int32_t(vecs::lanes<V>());
  double w[kColumnBlock];
  for (int32_t j0 = 0; j0 < cols; j0 += kColumnBlock) {
    const int32_t jn = std::min(kColumnBlock, cols - j0);
    double* band = A + int64_t(first) * stride + j0;
    for (int32_t j = 0; j < jn; ++j) w[j] = 0;
    for (int32_t k = 0; k < len; ++k) {
      const double uk = u[k];
      const double* row = band + k * stride;
      int32_t j = 0;
      for (; j + L <= jn; j += L) {
        V a, r;
        vecs::loadV(a, w + j);
        vecs::loadV(r, row + j);
        a = a + uk * r;
        vecs::storeV(w + j, a);
      }
      for (; j < jn; ++j) w[j] = w[j] + uk * row[j];
    }
    for (int32_t j = 0; j < jn; ++j) w[j] = w[j] * beta;
    for (int32_t k = 0; k < len; ++k) {
      const double uk = u[k];
      double* row = band + k * stride;
      int32_t j = 0;
      for (; j + L <= jn; j += L) {
        V a, r;
        vecs::loadV(a, w + j);
        vecs::loadV(r, row + j);
        r = r - a * uk;
        vecs::storeV(row + j, r);
      }
      for (; j < jn; ++j) row[j] = row[j] - w[j] * uk;
    }
  }
}

void applyLeftBandSse2(double* A, int64_t stride, int32_t cols, const double* u, double beta, int32_t first,
                       int32_t len) {
  applyLeftBandBody<vecs::v2d>(A, stride, cols, u, beta, first, len);
}
#if defined(ORV_VECTORS_WIDE)
__attribute__((target("avx"))) void applyLeftBandAvx(double* A, int64_t stride, int32_t cols, const double* u,
                                                     double beta, int32_t first, int32_t len) {
  applyLeftBandBody<vecs::v4d>(A, stride, cols, u, beta, first, len);
}
#endif

using BandKernel = void (*)(double*, int64_t, int32_t, const double*, double, int32_t, int32_t);

BandKernel chooseBandKernel() {
#if defined(ORV_VECTORS_WIDE)
  if (vecs::widestLanes(4) >= 4) return &applyLeftBandAvx;
#endif
  return &applyLeftBandSse2;
}

void applyLeftBand(double* A, int64_t stride, int32_t cols, const double* u, double beta, int32_t first,
                   int32_t len) {
  static const BandKernel kernel = chooseBandKernel();
  kernel(A, stride, cols, u, beta, first, len);
}

}  // namespace

void householderApplyLeftReal(double* A, int32_t m, int32_t n, const double* u, double beta, int32_t first,
                              int32_t end) {
  const int32_t len = std::min(end, m) - first;
  if (len <= 0 || n <= 0) return;
  applyLeftBand(A, n, n, u, beta, first, len);
}

void householderApplyRightReal(double* A, int32_t m, int32_t n, const double* u, double beta, int32_t first,
                               int32_t end) {
  const int32_t len = std::min(end, n) - first;
  if (len <= 0) return;
  const int64_t N = n;
  // Four rows at a time: four independent sums, each in the order of its
  // own row.
  int64_t i = 0;
  for (; i + 4 <= m; i += 4) {
    double* r0 = A + i * N + first;
    double* r1 = r0 + N;
    double* r2 = r1 + N;
    double* r3 = r2 + N;
    double w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    for (int32_t k = 0; k < len; ++k) {
      const double uk = u[k];
      w0 = w0 + r0[k] * uk;
      w1 = w1 + r1[k] * uk;
      w2 = w2 + r2[k] * uk;
      w3 = w3 + r3[k] * uk;
    }
    w0 = w0 * beta;
    w1 = w1 * beta;
    w2 = w2 * beta;
    w3 = w3 * beta;
    for (int32_t k = 0; k < len; ++k) {
      const double uk = u[k];
      r0[k] = r0[k] - uk * w0;
      r1[k] = r1[k] - uk * w1;
      r2[k] = r2[k] - uk * w2;
      r3[k] = r3[k] - uk * w3;
    }
  }
  for (; i < m; ++i) {
    double* row = A + i * N + first;
    double w = 0;
    for (int32_t k = 0; k < len; ++k) w = w + row[k] * u[k];
    w = w * beta;
    for (int32_t k = 0; k < len; ++k) row[k] = row[k] - u[k] * w;
  }
}

void householderApplyLeftComplex(double* Are, double* Aim, int32_t m, int32_t n, const double* uRe,
                                 const double* uIm, double beta, int32_t first, int32_t end) {
  const int32_t len = std::min(end, m) - first;
  if (len <= 0 || n <= 0) return;
  const int64_t N = n;
  double wr[kColumnBlock], wi[kColumnBlock];
  for (int32_t j0 = 0; j0 < n; j0 += kColumnBlock) {
    const int32_t jn = std::min(kColumnBlock, n - j0);
    double* br = Are + int64_t(first) * N + j0;
    double* bi = Aim + int64_t(first) * N + j0;
    for (int32_t j = 0; j < jn; ++j) wr[j] = wi[j] = 0;
    for (int32_t k = 0; k < len; ++k) {
      const double ur = uRe[k], ui = uIm[k];
      const double* rr = br + k * N;
      const double* ri = bi + k * N;
      for (int32_t j = 0; j < jn; ++j) {
        wr[j] = wr[j] + (ur * rr[j] + ui * ri[j]);
        wi[j] = wi[j] + (ur * ri[j] - ui * rr[j]);
      }
    }
    for (int32_t j = 0; j < jn; ++j) {
      wr[j] = wr[j] * beta;
      wi[j] = wi[j] * beta;
    }
    for (int32_t k = 0; k < len; ++k) {
      const double ur = uRe[k], ui = uIm[k];
      double* rr = br + k * N;
      double* ri = bi + k * N;
      for (int32_t j = 0; j < jn; ++j) {
        rr[j] = rr[j] - (ur * wr[j] - ui * wi[j]);
        ri[j] = ri[j] - (ur * wi[j] + ui * wr[j]);
      }
    }
  }
}

void householderApplyRightComplex(double* Are, double* Aim, int32_t m, int32_t n, const double* uRe,
                                  const double* uIm, double beta, int32_t first, int32_t end) {
  const int32_t len = std::min(end, n) - first;
  if (len <= 0) return;
  const int64_t N = n;
  for (int64_t i = 0; i < m; ++i) {
    double* rr = Are + i * N + first;
    double* ri = Aim + i * N + first;
    double wr = 0, wi = 0;
    for (int32_t k = 0; k < len; ++k) {
      wr = wr + (rr[k] * uRe[k] - uIm[k] * ri[k]);
      wi = wi + (uIm[k] * rr[k] + ri[k] * uRe[k]);
    }
    wr = wr * beta;
    wi = wi * beta;
    for (int32_t k = 0; k < len; ++k) {
      rr[k] = rr[k] - (uIm[k] * wi + wr * uRe[k]);
      ri[k] = ri[k] - (wi * uRe[k] - uIm[k] * wr);
    }
  }
}

void hessenbergHouseholderReal(double* A, int32_t n, double* Q, double* work) {
  const int64_t N = n;
  if (Q) setIdentity(Q, N);
  for (int32_t i = 0; i + 3 <= n; ++i) {
    double beta = 1;
    householderVectorReal(A + (i + 1) * N + i, n - i - 1, n, work, &beta);
    householderApplyLeftReal(A, n, n, work, beta, i + 1, n);
    for (int64_t k = i + 2; k < N; ++k) A[k * N + i] = 0;
    householderApplyRightReal(A, n, n, work, beta, i + 1, n);
    if (Q) householderApplyRightReal(Q, n, n, work, beta, i + 1, n);
  }
}

void hessenbergHouseholderComplex(double* Are, double* Aim, int32_t n, double* Qre, double* Qim, double* work) {
  const int64_t N = n;
  if (Qre) {
    setIdentity(Qre, N);
    for (int64_t k = 0; k < N * N; ++k) Qim[k] = 0;
  }
  double* uRe = work;
  double* uIm = work + n;
  for (int32_t i = 0; i + 3 <= n; ++i) {
    double beta = 1;
    householderVectorComplex(Are + (i + 1) * N + i, Aim + (i + 1) * N + i, n - i - 1, n, uRe, uIm, &beta);
    householderApplyLeftComplex(Are, Aim, n, n, uRe, uIm, beta, i + 1, n);
    for (int64_t k = i + 2; k < N; ++k) Are[k * N + i] = Aim[k * N + i] = 0;
    householderApplyRightComplex(Are, Aim, n, n, uRe, uIm, beta, i + 1, n);
    if (Qre) householderApplyRightComplex(Qre, Qim, n, n, uRe, uIm, beta, i + 1, n);
  }
}

namespace {

void swapColumns(double* A, int64_t m, int64_t n, int64_t a, int64_t b) {
  for (int64_t r = 0; r < m; ++r) {
    const double t = A[r * n + a];
    A[r * n + a] = A[r * n + b];
    A[r * n + b] = t;
  }
}

// The pivot column of step i (the first of the largest remaining norms), or
// -1 when that norm is exactly 0; exchanges it into place.
int32_t takePivot(double* norm, int32_t* perm, int32_t i, int32_t n) {
  int32_t c = i;
  for (int32_t j = i + 1; j < n; ++j)
    if (norm[j] > norm[c]) c = j;
  if (norm[c] == 0) return -1;
  if (c != i) {
    std::swap(norm[i], norm[c]);
    std::swap(perm[i], perm[c]);
  }
  return c;
}

void transposeSquare(double* X, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) std::swap(X[i * n + j], X[j * n + i]);
}

void zeroBelowDiagonal(double* A, int64_t m, int64_t n) {
  for (int64_t r = 1; r < m; ++r)
    for (int64_t k = 0; k < std::min(r, n); ++k) A[r * n + k] = 0;
}

}  // namespace

void qrReal(double* A, int32_t m, int32_t n, double* Q, int32_t* perm, double* work) {
  const int64_t M = m, N = n;
  double* u = work;
  double* norm = work + m;
  if (perm) {
    for (int32_t j = 0; j < n; ++j) {
      perm[j] = j;
      norm[j] = 0;
    }
    for (int64_t r = 0; r < M; ++r)
      for (int64_t j = 0; j < N; ++j) norm[j] = norm[j] + A[r * N + j] * A[r * N + j];
  }
  if (Q) setIdentity(Q, M);
  for (int32_t i = 0; i < n && i < m; ++i) {
    if (perm) {
      const int32_t c = takePivot(norm, perm, i, n);
      if (c < 0) break;
      if (c != i) swapColumns(A, M, N, i, c);
    }
    double beta = 1;
    householderVectorReal(A + i * N + i, m - i, n, u, &beta);
    // Columns left of i change only below the diagonal, which is cleared
    // at the end: the band of columns i .. n-1 gives the same R.
    applyLeftBand(A + i, N, n - i, u, beta, i, m - i);
    if (perm)
      for (int64_t j = i + 1; j < N; ++j) norm[j] = norm[j] - A[i * N + j] * A[i * N + j];
    // Q*H is accumulated as its transpose H*Q' (Q starts as I), so that
    // the reflector runs along rows: the same operations in the same order.
    if (Q) applyLeftBand(Q, M, m, u, beta, i, m - i);
  }
  zeroBelowDiagonal(A, M, N);
  if (Q) transposeSquare(Q, M);
}

void qrComplex(double* Are, double* Aim, int32_t m, int32_t n, double* Qre, double* Qim, int32_t* perm,
               double* work) {
  const int64_t M = m, N = n;
  double* uRe = work;
  double* uIm = work + m;
  double* norm = work + 2 * M;
  if (perm) {
    for (int32_t j = 0; j < n; ++j) {
      perm[j] = j;
      norm[j] = 0;
    }
    for (int64_t r = 0; r < M; ++r)
      for (int64_t j = 0; j < N; ++j)
        norm[j] = norm[j] + (Are[r * N + j] * Are[r * N + j] + Aim[r * N + j] * Aim[r * N + j]);
  }
  if (Qre) {
    setIdentity(Qre, M);
    for (int64_t k = 0; k < M * M; ++k) Qim[k] = 0;
  }
  for (int32_t i = 0; i < n && i < m; ++i) {
    if (perm) {
      const int32_t c = takePivot(norm, perm, i, n);
      if (c < 0) break;
      if (c != i) {
        swapColumns(Are, M, N, i, c);
        swapColumns(Aim, M, N, i, c);
      }
    }
    double beta = 1;
    householderVectorComplex(Are + i * N + i, Aim + i * N + i, m - i, n, uRe, uIm, &beta);
    householderApplyLeftComplex(Are, Aim, m, n, uRe, uIm, beta, i, m);
    if (perm)
      for (int64_t j = i + 1; j < N; ++j)
        norm[j] = norm[j] - (Are[i * N + j] * Are[i * N + j] + Aim[i * N + j] * Aim[i * N + j]);
    if (Qre) householderApplyRightComplex(Qre, Qim, m, m, uRe, uIm, beta, i, m);
  }
  zeroBelowDiagonal(Are, M, N);
  zeroBelowDiagonal(Aim, M, N);
}
