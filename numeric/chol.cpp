// Cholesky factorization, row by row. While it runs, row i of R is kept
// transposed in column i of the strict lower triangle (entry (j, i) holds
// R[i][j]), so that the input's upper triangle stays readable to the end;
// a last pass moves the factor into place. The sums subtract one term at a
// time, from k = i - 1 down to 0.
#include "numeric/chol.h"

#include <cmath>

namespace {

// Moves the transposed rows kept below the diagonal into the upper triangle.
void moveIntoPlace(double* A, int64_t n) {
  for (int64_t j = 1; j < n; ++j)
    for (int64_t k = 0; k < j; ++k) {
      A[k * n + j] = A[j * n + k];
      A[j * n + k] = 0;
    }
}

}  // namespace

bool cholReal(double* A, int32_t n) {
  const int64_t N = n;
  for (int64_t i = 0; i < N; ++i) {
    double d = A[i * N + i];
    for (int64_t k = i - 1; k >= 0; --k) {
      const double r = A[i * N + k];  // R[k][i]
      d = d - r * r;
    }
    if (!(d > 0)) return false;
    const double r = std::sqrt(d);
    const double q = 1 / r;
    for (int64_t j = i + 1; j < N; ++j) {
      double t = A[i * N + j];
      for (int64_t k = i - 1; k >= 0; --k) t = t - A[i * N + k] * A[j * N + k];
      A[j * N + i] = t * q;
    }
    A[i * N + i] = r;
  }
  moveIntoPlace(A, N);
  return true;
}

bool cholComplex(double* Are, double* Aim, int32_t n) {
  const int64_t N = n;
  for (int64_t i = 0; i < N; ++i) {
    double d = Are[i * N + i];
    for (int64_t k = i - 1; k >= 0; --k) {
      const double a = Are[i * N + k], b = Aim[i * N + k];
      d = d - (a * a + b * b);
    }
    if (!(d > 0)) return false;
    const double r = std::sqrt(d);
    const double q = 1 / r;
    for (int64_t j = i + 1; j < N; ++j) {
      double tr = Are[i * N + j], ti = Aim[i * N + j];
      for (int64_t k = i - 1; k >= 0; --k) {
        // conj(R[k][i]) * R[k][j]
        const double ar = Are[i * N + k], ai = Aim[i * N + k];
        const double br = Are[j * N + k], bi = Aim[j * N + k];
        tr = tr - (ar * br + ai * bi);
        ti = ti - (ar * bi - ai * br);
      }
      Are[j * N + i] = tr * q;
      Aim[j * N + i] = ti * q;
    }
    Are[i * N + i] = r;
    Aim[i * N + i] = 0;
  }
  moveIntoPlace(Are, N);
  moveIntoPlace(Aim, N);
  return true;
}
