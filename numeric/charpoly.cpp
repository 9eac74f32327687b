// Characteristic polynomials: similarity to companion form for complex
// matrices, eigenvalues multiplied out for real ones.
#include "numeric/charpoly.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "numeric/eigen.h"
#include "numeric/poly.h"
#include "numeric/rowops.h"

namespace {

struct Planes {
  double* re;
  double* im;
  ptrdiff_t n;
  ptrdiff_t at(ptrdiff_t r, ptrdiff_t c) const { return r * n + c; }
};

// x <- x * y, complex.
inline void mulInto(double& xr, double& xi, double yr, double yi) {
  const double a = xr, b = xi;
  xr = a * yr - b * yi;
  xi = a * yi + b * yr;
}

// Reduces the diagonal block at positions lo..hi-1 (rows and columns named
// through perm) to companion form and multiplies its polynomial into c, of
// degree *deg so far. A block covering the whole matrix is worked over every
// row and column in natural order; a smaller one only over its own rows and
// columns, which leaves the other blocks alone.
void finishBlock(const Planes& A, const int32_t* perm, ptrdiff_t lo, ptrdiff_t hi, double* cre, double* cim,
                 ptrdiff_t* deg) {
  const ptrdiff_t n = A.n;
  const bool whole = lo == 0 && hi == n;
  const ptrdiff_t first = whole ? 0 : lo, last = whole ? n : hi;
  auto name = [&](ptrdiff_t i) -> ptrdiff_t { return whole ? i : perm[i]; };

  for (ptrdiff_t o = hi - 1; o >= lo + 1; --o) {
    const ptrdiff_t Q = perm[o - 1];
    const ptrdiff_t R = perm[o];
    for (ptrdiff_t j = o; j < hi; ++j) {
      const ptrdiff_t s = perm[j];
      const double mr = A.re[A.at(R, s)], mi = A.im[A.at(R, s)];
      // column s <- column s - mu * column Q
      for (ptrdiff_t i = first; i < last; ++i) {
        const ptrdiff_t r = name(i);
        const double ar = A.re[A.at(r, Q)], ai = A.im[A.at(r, Q)];
        const double pr = ar * mr - ai * mi;
        const double pi = ar * mi + ai * mr;
        A.re[A.at(r, s)] = A.re[A.at(r, s)] - pr;
        A.im[A.at(r, s)] = A.im[A.at(r, s)] - pi;
      }
      // row Q <- row Q + mu * row s
      double* Qr = A.re + Q * n;
      double* Qi = A.im + Q * n;
      const double* Sr = A.re + s * n;
      const double* Si = A.im + s * n;
      if (whole) {
        rowops::addScaledComplex(Qr, Qi, Sr, Si, mr, mi, n);
      } else {
        for (ptrdiff_t i = first; i < last; ++i) {
          const ptrdiff_t c = perm[i];
          const double pr = Sr[c] * mr - Si[c] * mi;
          const double pi = Sr[c] * mi + Si[c] * mr;
          Qr[c] = pr + Qr[c];
          Qi[c] = pi + Qi[c];
        }
      }
    }
  }

  // The block's polynomial: x^m - a1 x^(m-1) - ... - am with a the block's
  // first row.
  const ptrdiff_t m = hi - lo;
  const ptrdiff_t top = perm[lo];
  auto coefRe = [&](ptrdiff_t t) { return -A.re[A.at(top, perm[lo + t - 1])]; };
  auto coefIm = [&](ptrdiff_t t) { return -A.im[A.at(top, perm[lo + t - 1])]; };
  const ptrdiff_t d = *deg;
  if (d == 0) {
    for (ptrdiff_t t = 1; t <= m; ++t) {
      cre[t] = coefRe(t);
      cim[t] = coefIm(t);
    }
  } else {
    // c <- c * q in place, from the highest power down, so that every c[i - t]
    // read is still the old one.
    for (ptrdiff_t i = d + m; i >= 1; --i) {
      double sr = i <= d ? cre[i] : 0.0;
      double si = i <= d ? cim[i] : 0.0;
      for (ptrdiff_t t = 1; t <= m && t <= i; ++t) {
        if (i - t > d) continue;
        const double qr = coefRe(t), qi = coefIm(t);
        const double pr = cre[i - t] * qr - cim[i - t] * qi;
        const double pi = cre[i - t] * qi + cim[i - t] * qr;
        sr = sr + pr;
        si = si + pi;
      }
      cre[i] = sr;
      cim[i] = si;
    }
  }
  *deg = d + m;
}

}  // namespace

void charPolyComplex(double* Are, double* Aim, int32_t n, double* cre, double* cim, int32_t* perm) {
  cre[0] = 1.0;
  cim[0] = 0.0;
  if (n <= 0) return;
  const ptrdiff_t N = n;
  const Planes A{Are, Aim, N};
  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  ptrdiff_t blockStart = 0;
  ptrdiff_t deg = 0;

  // Reduction to Hessenberg form with unit subdiagonal.
  for (ptrdiff_t k = 1; k < N; ++k) {
    const ptrdiff_t P = perm[k - 1];

    ptrdiff_t chosen = k;
    double best = 0.0;
    bool allZero = true;
    for (ptrdiff_t j = k; j < N; ++j) {
      const ptrdiff_t e = A.at(perm[j], P);
      const double v = std::fabs(Are[e]) + std::fabs(Aim[e]);
      if (j == k) {
        best = v;
      } else if (v > best) {
        best = v;
        chosen = j;
      }
      if (!(Are[e] == 0.0 && Aim[e] == 0.0)) allZero = false;
    }
    if (allZero) {
      // Nothing below the subdiagonal to eliminate: the leading block is
      // closed off and the next one starts at position k.
      finishBlock(A, perm, blockStart, k, cre, cim, &deg);
      blockStart = k;
      continue;
    }

    const int32_t tmp = perm[chosen];
    perm[chosen] = perm[k];
    perm[k] = tmp;
    const ptrdiff_t K = perm[k];
    const double pr = Are[A.at(K, P)], pi = Aim[A.at(K, P)];

    for (ptrdiff_t r = 0; r < N; ++r) mulInto(Are[A.at(r, K)], Aim[A.at(r, K)], pr, pi);

    const double h = pi * pi + pr * pr;
    const double qr = pr / h;
    const double qi = (-1.0 / h) * pi;
    double* Kr = Are + K * N;
    double* Ki = Aim + K * N;
    rowops::scaleComplex(Kr, Ki, qr, qi, N);

    for (ptrdiff_t j = k + 1; j < N; ++j) {
      const ptrdiff_t s = perm[j];
      double* Sr = Are + s * N;
      double* Si = Aim + s * N;
      const double mr = Sr[P], mi = Si[P];
      rowops::subScaledComplex(Sr, Si, Kr, Ki, mr, mi, N);
      for (ptrdiff_t r = 0; r < N; ++r) {
        const double ar = Are[A.at(r, s)], ai = Aim[A.at(r, s)];
        const double xr = mr * ar - mi * ai;
        const double xi = mr * ai + mi * ar;
        Are[A.at(r, K)] = xr + Are[A.at(r, K)];
        Aim[A.at(r, K)] = xi + Aim[A.at(r, K)];
      }
    }
  }

  finishBlock(A, perm, blockStart, N, cre, cim, &deg);
}

bool charPolyReal(double* A, int32_t n, double* c, double* work) {
  const ptrdiff_t N = n > 0 ? n : 0;
  int32_t* perm = reinterpret_cast<int32_t*>(work);
  double* re = work + N;
  double* im = work + 2 * N;
  double* cim = work + 3 * N;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (ptrdiff_t k = 0; k < 2 * N; ++k) re[k] = nan;
  eigenvaluesReal(A, n, perm, re, im);
  return polyFromComplexRoots(re, im, n, c, cim);
}
