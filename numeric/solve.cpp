// Gaussian elimination with partial pivoting through a permutation vector.
//
// Each element of A and B receives exactly the operations of the elimination,
// in the order the method fixes; the loops are arranged so that the innermost
// one runs along a row (unit stride), which never changes a result because no
// element of one row update depends on another element of the same update.
#include "numeric/solve.h"

#include <cmath>
#include <cstddef>

#include "numeric/rowops.h"

using rowops::scale;
using rowops::scaleComplex;
using rowops::subScaled;
using rowops::subScaledComplex;

// Rows (left division) or columns (right division) are exchanged in A itself
// (which is destroyed anyway) and in B, while perm records the same pivot
// order a permutation-only elimination would keep: position l always holds
// the row or column that perm[l] names. Every element of A and B gets the
// same operations in the same order, the row loops run through memory in
// order with unit stride, and B ends in natural order without a final
// reordering pass.
//
// Right division is the same elimination on the transposed system: pivots
// are searched along row k, and a step updates columns; run row by row, each
// row gets the scaled pivot-column entry times row k.
namespace {

void swapRows(double* P, ptrdiff_t len, ptrdiff_t a, ptrdiff_t b) {
  double* x = P + a * len;
  double* y = P + b * len;
  for (ptrdiff_t c = 0; c < len; ++c) {
    const double t = x[c];
    x[c] = y[c];
    y[c] = t;
  }
}

void swapColumns(double* P, ptrdiff_t rows, ptrdiff_t stride, ptrdiff_t a, ptrdiff_t b) {
  for (ptrdiff_t i = 0; i < rows; ++i) {
    double* row = P + i * stride;
    const double t = row[a];
    row[a] = row[b];
    row[b] = t;
  }
}

}  // namespace

void leftDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                    int32_t complexRhs) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  const bool withImag = (complexRhs & 0xff) != 0;
  double* Bim = B + N * M;

  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t j = 0; j < N; ++j) {
    ptrdiff_t chosen = j;
    double best = -1.0;
    for (ptrdiff_t k = j; k < N; ++k) {
      const double v = std::fabs(A[k * N + j]);
      if (v > best) {
        best = v;
        chosen = k;
      }
    }
    const int32_t tmp = perm[chosen];
    perm[chosen] = perm[j];
    perm[j] = tmp;
    if (chosen != j) {
      swapRows(A, N, chosen, j);
      swapRows(B, M, chosen, j);
      if (withImag) swapRows(Bim, M, chosen, j);
    }
    double* At = A + j * N;
    double* Bt = B + j * M;
    double* Bti = Bim + j * M;
    const double r = 1.0 / At[j];
    scale(At + j + 1, r, N - j - 1);
    scale(Bt, r, M);
    if (withImag) scale(Bti, r, M);

    for (ptrdiff_t l = j + 1; l < N; ++l) {
      double* As = A + l * N;
      const double w = As[j];
      if (w != 0.0) {  // NaN counts as non-zero
        subScaled(As + j + 1, At + j + 1, w, N - j - 1);
        subScaled(B + l * M, Bt, w, M);
        if (withImag) subScaled(Bim + l * M, Bti, w, M);
      }
    }
  }

  for (ptrdiff_t k = N - 1; k >= 1; --k) {
    for (ptrdiff_t l = 0; l < k; ++l) {
      const double s = A[l * N + k];
      if (s != 0.0) {
        subScaled(B + l * M, B + k * M, s, M);
        if (withImag) subScaled(Bim + l * M, Bim + k * M, s, M);
      }
    }
  }
}

void leftDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  double* Ar = A;
  double* Ai = A + N * N;
  double* Br = B;
  double* Bi = B + N * M;

  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t j = 0; j < N; ++j) {
    ptrdiff_t chosen = j;
    double best = -1.0;
    for (ptrdiff_t k = j; k < N; ++k) {
      const ptrdiff_t e = k * N + j;
      const double v = Ar[e] * Ar[e] + Ai[e] * Ai[e];
      if (v > best) {
        best = v;
        chosen = k;
      }
    }
    const int32_t tmp = perm[chosen];
    perm[chosen] = perm[j];
    perm[j] = tmp;
    if (chosen != j) {
      swapRows(Ar, N, chosen, j);
      swapRows(Ai, N, chosen, j);
      swapRows(Br, M, chosen, j);
      swapRows(Bi, M, chosen, j);
    }
    double* Atr = Ar + j * N;
    double* Ati = Ai + j * N;
    double* Btr = Br + j * M;
    double* Bti = Bi + j * M;
    const double pr = Atr[j], pi = Ati[j];
    const double h = pr * pr + pi * pi;
    const double rr = pr / h;
    const double ri = (-1.0 / h) * pi;
    scaleComplex(Atr + j + 1, Ati + j + 1, rr, ri, N - j - 1);
    scaleComplex(Btr, Bti, rr, ri, M);

    for (ptrdiff_t l = j + 1; l < N; ++l) {
      double* Asr = Ar + l * N;
      double* Asi = Ai + l * N;
      const double wr = Asr[j], wi = Asi[j];
      if (wr != 0.0 || wi != 0.0) {
        subScaledComplex(Asr + j + 1, Asi + j + 1, Atr + j + 1, Ati + j + 1, wr, wi,
                         N - j - 1);
        subScaledComplex(Br + l * M, Bi + l * M, Btr, Bti, wr, wi, M);
      }
    }
  }

  for (ptrdiff_t k = N - 1; k >= 1; --k) {
    for (ptrdiff_t l = 0; l < k; ++l) {
      const double sr = Ar[l * N + k], si = Ai[l * N + k];
      if (sr != 0.0 || si != 0.0)
        subScaledComplex(Br + l * M, Bi + l * M, Br + k * M, Bi + k * M, sr, si, M);
    }
  }
}

void rightDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;

  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t k = 0; k < N; ++k) {
    const double* Ak = A + k * N;
    ptrdiff_t chosen = k;
    double best = -1.0;
    for (ptrdiff_t l = k; l < N; ++l) {
      const double v = std::fabs(Ak[l]);
      if (v > best) {
        best = v;
        chosen = l;
      }
    }
    const int32_t tmp = perm[chosen];
    perm[chosen] = perm[k];
    perm[k] = tmp;
    if (chosen != k) {
      swapColumns(A, N, N, chosen, k);
      swapColumns(B, M, N, chosen, k);
    }
    const double r = 1.0 / Ak[k];

    // Scale the pivot column entry of each later row of A and of every row
    // of B, then subtract it times row k wherever row k is non-zero (all of
    // row k, without the guard, when it holds no zero).
    const double* w = Ak + k + 1;
    const ptrdiff_t len = N - k - 1;
    const bool guarded = rowops::anyZero(w, len);
    for (int part = 0; part < 2; ++part) {
      double* P = part ? B : A;
      const ptrdiff_t first = part ? 0 : k + 1, last = part ? M : N;
      for (ptrdiff_t i = first; i < last; ++i) {
        double* x = P + i * N;
        const double y = x[k] * r;
        x[k] = y;
        if (guarded)
          rowops::subScaledWhereNonzero(x + k + 1, y, w, len);
        else
          subScaled(x + k + 1, w, y, len);
      }
    }
  }

  for (ptrdiff_t j = N - 1; j >= 1; --j) {
    const double* Aj = A + j * N;
    const bool guarded = rowops::anyZero(Aj, j);
    for (ptrdiff_t q = 0; q < M; ++q) {
      double* Bq = B + q * N;
      if (guarded)
        rowops::subScaledWhereNonzero(Bq, Bq[j], Aj, j);
      else
        subScaled(Bq, Aj, Bq[j], j);
    }
  }
}

void rightDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  double* Ar = A;
  double* Ai = A + N * N;
  double* Br = B;
  double* Bi = B + M * N;

  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t k = 0; k < N; ++k) {
    const double* Akr = Ar + k * N;
    const double* Aki = Ai + k * N;
    ptrdiff_t chosen = k;
    double best = -1.0;
    for (ptrdiff_t l = k; l < N; ++l) {
      const double v = Akr[l] * Akr[l] + Aki[l] * Aki[l];
      if (v > best) {
        best = v;
        chosen = l;
      }
    }
    const int32_t tmp = perm[chosen];
    perm[chosen] = perm[k];
    perm[k] = tmp;
    if (chosen != k) {
      swapColumns(Ar, N, N, chosen, k);
      swapColumns(Ai, N, N, chosen, k);
      swapColumns(Br, M, N, chosen, k);
      swapColumns(Bi, M, N, chosen, k);
    }
    const double pr = Akr[k], pi = Aki[k];
    const double h = pr * pr + pi * pi;
    const double s = 1.0 / h;
    const double rr = s * pr;
    const double ri = -(s * pi);

    const double* wr = Akr + k + 1;
    const double* wi = Aki + k + 1;
    const ptrdiff_t len = N - k - 1;
    const bool guarded = rowops::anyZeroComplex(wr, wi, len);
    for (int part = 0; part < 2; ++part) {
      const ptrdiff_t first = part ? 0 : k + 1;
      const ptrdiff_t last = part ? M : N;
      double* Pr = part ? Br : Ar;
      double* Pi = part ? Bi : Ai;
      for (ptrdiff_t i = first; i < last; ++i) {
        double* xr = Pr + i * N;
        double* xi = Pi + i * N;
        const double ar = xr[k], ai = xi[k];
        const double yr = ar * rr - ai * ri;
        const double yi = ar * ri + ai * rr;
        xr[k] = yr;
        xi[k] = yi;
        if (guarded)
          rowops::subScaledWhereNonzeroComplex(xr + k + 1, xi + k + 1, yr, yi, wr, wi, len);
        else
          subScaledComplex(xr + k + 1, xi + k + 1, wr, wi, yr, yi, len);
      }
    }
  }

  for (ptrdiff_t j = N - 1; j >= 1; --j) {
    const double* Ajr = Ar + j * N;
    const double* Aji = Ai + j * N;
    const bool guarded = rowops::anyZeroComplex(Ajr, Aji, j);
    for (ptrdiff_t q = 0; q < M; ++q) {
      double* xr = Br + q * N;
      double* xi = Bi + q * N;
      if (guarded)
        rowops::subScaledWhereNonzeroComplex(xr, xi, xr[j], xi[j], Ajr, Aji, j);
      else
        subScaledComplex(xr, xi, Ajr, Aji, xr[j], xi[j], j);
    }
  }
}
