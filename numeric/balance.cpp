// Balancing by powers of two: sweeps over the rows and columns until a sweep
// changes nothing.
#include "numeric/balance.h"

#include <cmath>

namespace {

constexpr double kHigh = 562949953421312.0;      // 2^49
constexpr double kLow = 1.7763568394002505e-15;  // 2^-49

// Absolute sum and largest absolute value of a strided run of n entries.
inline void absSumMax(const double* v, int64_t stride, int32_t n, double& sum, double& mx) {
  // The sum is overwritten, but mx is only ever raised, so a second call for the imaginary block
  // extends the maximum of the real one.
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double a = std::fabs(v[k * stride]);
    s = s + a;
    if (a > mx) mx = a;
  }
  sum = s;
}

}  // namespace

// Each pass measures column i and row i afresh, since scaling an earlier index has already altered
// both; scale accumulates the product of the factors accepted for each index.
void balanceMatrix(double* A, double* Aim, int32_t n, double* scale) {
  const int64_t N = n;
  for (int32_t k = 0; k < n; ++k) scale[k] = 1.0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t i = 0; i < n; ++i) {
      double c, r, cmax = 0.0, rmax = 0.0;
      absSumMax(A + i, N, n, c, cmax);
      absSumMax(A + i * N, 1, n, r, rmax);
      if (Aim) {
        double ci, ri;
        absSumMax(Aim + i, N, n, ci, cmax);
        absSumMax(Aim + i * N, 1, n, ri, rmax);
        c = c + ci;
        r = r + ri;
      }
      // A zero sum stays zero under any factor, so the loops below would run on to their limits
      // without balancing anything.
      if (c == 0.0 || r == 0.0) continue;
      double f = 1.0;
      // With c = 1 and r = 16, two steps give f = 4 and c = r = 4, where 2 * c >= r ends the loop.
      if (c < r && 2.0 * c < r) {
        for (;;) {
          if (!(f < kHigh && c < kHigh && rmax > kLow)) break;
          f = 2.0 * f;
          c = 2.0 * c;
          r = r / 2.0;
          rmax = rmax / 2.0;
          if (2.0 * c >= r) break;
        }
      } else if (2.0 * r < c) {
        for (;;) {
          if (!(f > kLow && cmax > kLow && r < kHigh)) break;
          f = f / 2.0;
          c = c / 2.0;
          cmax = cmax / 2.0;
          r = 2.0 * r;
          if (2.0 * r >= c) break;
        }
      }
      const double g = f * scale[i];
      // A rejected factor leaves the matrix, scale and changed alone, so it cannot keep the sweeps
      // going.
      if (f != 1.0 && kLow < g && g < kHigh) {
        scale[i] = g;
        const double inv = 1.0 / f;
        for (int32_t k = 0; k < n; ++k) A[k * N + i] = A[k * N + i] * f;
        if (Aim)
          for (int32_t k = 0; k < n; ++k) Aim[k * N + i] = Aim[k * N + i] * f;
        double* row = A + i * N;
        // The diagonal entry was multiplied by f with its column and gets its old value back here,
        // as f and inv are exact powers of two.
        for (int32_t k = 0; k < n; ++k) row[k] = row[k] * inv;
        if (Aim) {
          double* rowIm = Aim + i * N;
          for (int32_t k = 0; k < n; ++k) rowIm[k] = rowIm[k] * inv;
        }
        changed = true;
      }
    }
  }
}
