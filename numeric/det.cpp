// Unlike the solvers, every remaining row is updated whatever its multiplier,
// and the loop ends at the first zero pivot. The pivot row is also moved to
// position j in A (destroyed anyway), so that position l always holds the
// row perm[l] names and the row loops run through memory in order; every
// element gets the same operations as with a permutation-only elimination.
#include "numeric/det.h"

#include <cmath>
#include <cstddef>

#include "numeric/rowops.h"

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

}  // namespace

void determinantReal(double* A, double* det, int32_t n, int32_t* perm) {
  const ptrdiff_t N = n;
  double d = 1.0;
  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t j = 0; j < N; ++j) {
    ptrdiff_t chosen = j;
    double best = -1.0;
    for (ptrdiff_t k = j; k < N; ++k) {
      double v = std::fabs(A[k * N + j]);
      if (v > best) {
        best = v;
        chosen = k;
      }
    }
    int32_t tmp = perm[chosen];
    perm[chosen] = perm[j];
    perm[j] = tmp;
    if (chosen != j) {
      d = -d;
      swapRows(A, N, chosen, j);
    }

    double* At = A + j * N;
    const double p = At[j];
    d = d * p;
    if (p == 0.0) break;

    const double r = 1.0 / p;
    rowops::scale(At + j + 1, r, N - j - 1);
    for (ptrdiff_t l = j + 1; l < N; ++l) {
      double* As = A + l * N;
      rowops::subScaled(As + j + 1, At + j + 1, As[j], N - j - 1);
    }
  }
  *det = d;
}

void determinantComplex(double* Are, double* Aim, double* detRe, double* detIm,
                        int32_t n, int32_t* perm) {
  const ptrdiff_t N = n;
  double dr = 1.0, di = 0.0;
  for (int32_t i = 0; i < n; ++i) perm[i] = i;

  for (ptrdiff_t j = 0; j < N; ++j) {
    ptrdiff_t chosen = j;
    double best = -1.0;
    for (ptrdiff_t k = j; k < N; ++k) {
      const ptrdiff_t e = k * N + j;
      double v = Are[e] * Are[e] + Aim[e] * Aim[e];
      if (v > best) {
        best = v;
        chosen = k;
      }
    }
    int32_t tmp = perm[chosen];
    perm[chosen] = perm[j];
    perm[j] = tmp;
    if (chosen != j) {
      dr = -dr;
      di = -di;
      swapRows(Are, N, chosen, j);
      swapRows(Aim, N, chosen, j);
    }

    double* Atr = Are + j * N;
    double* Ati = Aim + j * N;
    const double pr = Atr[j], pi = Ati[j];
    const double nr = dr * pr - di * pi;
    const double ni = di * pr + dr * pi;
    dr = nr;
    di = ni;
    if (pr == 0.0 && pi == 0.0) break;

    const double h = pr * pr + pi * pi;
    const double rr = pr / h;
    const double ri = (-1.0 / h) * pi;
    rowops::scaleComplex(Atr + j + 1, Ati + j + 1, rr, ri, N - j - 1);
    for (ptrdiff_t l = j + 1; l < N; ++l) {
      double* Asr = Are + l * N;
      double* Asi = Aim + l * N;
      rowops::subScaledComplex(Asr + j + 1, Asi + j + 1, Atr + j + 1, Ati + j + 1, Asr[j],
                               Asi[j], N - j - 1);
    }
  }
  *detRe = dr;
  *detIm = di;
}
