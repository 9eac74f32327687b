// The matrix exponential: scaling and squaring with the (6,6) Pade
// approximant, in the caller's buffers, with the order of operations fixed
// so that results can be compared bit for bit.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric/solve.h"
#include "ops/matrix.h"

namespace {

constexpr double kMaxScale = 1073741824.0;  // 2^30

// |re + i im| without overflow or underflow: the plain sqrt(re^2 + im^2)
// wherever the sum of squares is a normal number, hypot otherwise (also
// Inf for an infinite part next to a NaN).
double modulus(double re, double im) {
  const double sq = re * re + im * im;
  if (sq >= DBL_MIN && sq <= DBL_MAX) return std::sqrt(sq);
  if (re == 0 && im == 0) return 0;
  return std::hypot(re, im);
}

// log |re + i im|, as 0.5*log(re^2 + im^2) wherever the sum of squares is a
// normal number.
double logModulus(double re, double im) {
  const double sq = re * re + im * im;
  if (sq >= DBL_MIN && sq <= DBL_MAX) return 0.5 * std::log(sq);
  return std::log(std::hypot(re, im));
}

// The scale s (a power of two, at most 2^30) with nu < s/2, and the number
// of squarings log2(s).
double chooseScale(double nu, int32_t* squarings) {
  double s = 1.0;
  int32_t q = 0;
  while (s < kMaxScale && s * 0.5 <= nu) {
    s = s * 2.0;
    ++q;
  }
  *squarings = q;
  return s;
}

// The Pade coefficient of step k from the previous one.
inline double nextCoefficient(int32_t k, double c) { return (double(7 - k) / double(k * (13 - k))) * c; }

}  // namespace

void expmReal(double* A, int32_t n, double* E, double* W) {
  if (n <= 0) return;
  const ptrdiff_t N = n, NN = N * N;
  double* row = W;
  int32_t* pivots = reinterpret_cast<int32_t*>(W);
  double* X = W + N;
  double* D = X + NN;

  // Infinity norm; NaN row sums never replace the maximum.
  double nu = 0.0;
  for (ptrdiff_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (ptrdiff_t j = 0; j < N; ++j) sum = sum + std::fabs(A[i * N + j]);
    if (sum > nu) nu = sum;
  }
  int32_t squarings;
  const double s = chooseScale(nu, &squarings);
  const double inv = 1.0 / s;
  for (ptrdiff_t e = 0; e < NN; ++e) A[e] = A[e] * inv;

  // X = A, E = I + A/2, D = I - A/2.
  for (ptrdiff_t e = 0; e < NN; ++e) {
    X[e] = A[e];
    E[e] = 0.5 * A[e];
    D[e] = -0.5 * A[e];
  }
  for (ptrdiff_t i = 0; i < N; ++i) {
    E[i * N + i] = E[i * N + i] + 1.0;
    D[i * N + i] = D[i * N + i] + 1.0;
  }

  double c = 0.5;
  for (int32_t k = 2; k <= 6; ++k) {
    c = nextCoefficient(k, c);
    // X := A*X one column at a time through the row buffer.
    for (ptrdiff_t j = 0; j < N; ++j) {
      for (ptrdiff_t i = 0; i < N; ++i) {
        const double* a = A + i * N;
        double sum = 0.0;
        for (ptrdiff_t m = 0; m < N; ++m) sum = a[m] * X[m * N + j] + sum;
        row[i] = sum;
      }
      for (ptrdiff_t i = 0; i < N; ++i) X[i * N + j] = row[i];
    }
    const bool even = (k & 1) == 0;
    for (ptrdiff_t e = 0; e < NN; ++e) {
      const double cx = c * X[e];
      E[e] = E[e] + cx;
      D[e] = even ? D[e] + cx : D[e] - cx;
    }
  }

  // F = D \ E.
  leftDivideReal(D, E, n, n, pivots, 0);

  // Squarings, alternating between E and X.
  double* from = E;
  double* to = X;
  for (int32_t q = 0; q < squarings; ++q) {
    matMulReal(n, n, n, from, from, to);
    double* t = from;
    from = to;
    to = t;
  }
  if (from != E) std::memcpy(E, from, sizeof(double) * size_t(NN));
}

void expmComplex(double* A, int32_t n, double* E, double* W) {
  if (n <= 0) return;
  const ptrdiff_t N = n, NN = N * N;
  double* Ar = A;
  double* Ai = A + NN;
  double* Er = E;
  double* Ei = E + NN;
  double* rowRe = W;
  double* rowIm = W + N;
  int32_t* pivots = reinterpret_cast<int32_t*>(W);
  double* X = W + 2 * N;
  double* Xr = X;
  double* Xi = X + NN;
  double* D = X + 2 * NN;
  double* Dr = D;
  double* Di = D + NN;

  double nu = 0.0;
  for (ptrdiff_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (ptrdiff_t j = 0; j < N; ++j) sum = sum + modulus(Ar[i * N + j], Ai[i * N + j]);
    if (sum > nu) nu = sum;
  }
  int32_t squarings;
  const double s = chooseScale(nu, &squarings);
  const double inv = 1.0 / s;
  for (ptrdiff_t e = 0; e < 2 * NN; ++e) A[e] = A[e] * inv;

  for (ptrdiff_t e = 0; e < NN; ++e) {
    Xr[e] = Ar[e];
    Xi[e] = Ai[e];
    Er[e] = 0.5 * Ar[e];
    Ei[e] = 0.5 * Ai[e];
    Dr[e] = -0.5 * Ar[e];
    Di[e] = -0.5 * Ai[e];
  }
  for (ptrdiff_t i = 0; i < N; ++i) {
    Er[i * N + i] = Er[i * N + i] + 1.0;
    Dr[i * N + i] = Dr[i * N + i] + 1.0;
  }

  double c = 0.5;
  for (int32_t k = 2; k <= 6; ++k) {
    c = nextCoefficient(k, c);
    for (ptrdiff_t j = 0; j < N; ++j) {
      for (ptrdiff_t i = 0; i < N; ++i) {
        const double* ar = Ar + i * N;
        const double* ai = Ai + i * N;
        double sr = 0.0, si = 0.0;
        for (ptrdiff_t m = 0; m < N; ++m) {
          const double xr = Xr[m * N + j], xi = Xi[m * N + j];
          sr = (ar[m] * xr - ai[m] * xi) + sr;
          si = (ar[m] * xi + ai[m] * xr) + si;
        }
        rowRe[i] = sr;
        rowIm[i] = si;
      }
      for (ptrdiff_t i = 0; i < N; ++i) {
        Xr[i * N + j] = rowRe[i];
        Xi[i * N + j] = rowIm[i];
      }
    }
    const bool even = (k & 1) == 0;
    for (ptrdiff_t e = 0; e < 2 * NN; ++e) {
      const double cx = c * X[e];
      E[e] = E[e] + cx;
      D[e] = even ? D[e] + cx : D[e] - cx;
    }
  }

  leftDivideComplex(D, E, n, n, pivots);

  double* from = E;
  double* to = X;
  for (int32_t q = 0; q < squarings; ++q) {
    matMulComplex(n, n, n, from, from, to);
    double* t = from;
    from = to;
    to = t;
  }
  if (from != E) std::memcpy(E, from, 2 * sizeof(double) * size_t(NN));
}

void scalarPowMatrix(double x, double* A, int32_t n, double* E, double* W) {
  const double l = std::log(x);
  const ptrdiff_t NN = ptrdiff_t(n) * n;
  for (ptrdiff_t e = 0; e < NN; ++e) A[e] = A[e] * l;
  expmReal(A, n, E, W);
}

void complexLogPowMatrix(double lRe, double lIm, double* A, int32_t n, double* E, double* W) {
  const ptrdiff_t NN = ptrdiff_t(n) * n;
  double* Ar = A;
  double* Ai = A + NN;
  for (ptrdiff_t e = 0; e < NN; ++e) {
    const double re = Ar[e], im = Ai[e];
    Ar[e] = re * lRe - im * lIm;
    Ai[e] = im * lRe + re * lIm;
  }
  expmComplex(A, n, E, W);
}

void complexScalarPowMatrix(double xRe, double xIm, double* A, int32_t n, double* E, double* W) {
  complexLogPowMatrix(logModulus(xRe, xIm), std::atan2(xIm, xRe), A, n, E, W);
}
