// LU factorization: one column at a time, with the row exchange done over all
// n columns (also the multipliers already stored left of the pivot), then one
// multiplier per row and a division-free update of the row's right part. The
// row operations are the elimination's shared ones (numeric/elimination.h),
// written once for one plane (real) and two (complex).
#include "numeric/lu.h"

#include "numeric/elimination.h"

namespace {

using namespace elim;

// l = x/p, or x*conj(p)*r with r = 1/(re^2 + im^2) formed once per column.
inline double multiplier(double x, double p, double) { return x / p; }
inline Complex multiplier(Complex x, Complex p, double r) {
  return Complex{(x.re * p.re + x.im * p.im) * r, (p.re * x.im - p.im * x.re) * r};
}

template <int P>
void luPlanes(const Planes<P>& a, int32_t m, int32_t n, int32_t* perm) {
  const ptrdiff_t N = n;
  for (int32_t i = 0; i < m; ++i) perm[i] = i;
  for (int32_t i = 0; i < m - 1 && i < n; ++i) {
    // The first row of the largest size; a later row only when strictly
    // larger, so a NaN on the diagonal stays the pivot.
    int32_t c = i;
    double best = magnitude(a, i * N + i);
    for (int32_t j = i + 1; j < m; ++j) {
      const double v = magnitude(a, j * N + i);
      if (v > best) {
        best = v;
        c = j;
      }
    }
    const int32_t t = perm[i];
    perm[i] = perm[c];
    perm[c] = t;
    if (c != i) swapRows(a, N, i, c);
    const Scalar<P> p = at(a, i * N + i);
    double r = 0;
    if constexpr (P == 1) {
      if (p == 0) continue;  // a NaN pivot is not 0 and is divided by
    } else {
      const double d = magnitude(a, i * N + i);  // 0 also when the squares underflow
      if (d == 0) continue;
      r = 1 / d;
    }
    for (int32_t j = i + 1; j < m; ++j) {
      const Scalar<P> l = multiplier(at(a, j * N + i), p, r);
      put(a, j * N + i, l);
      subScaledRow(a, j * N + i + 1, a, i * N + i + 1, l, N - i - 1);
    }
  }
}

}  // namespace

void luReal(double* A, int32_t m, int32_t n, int32_t* perm) { luPlanes(realPlanes(A), m, n, perm); }

void luComplex(double* Are, double* Aim, int32_t m, int32_t n, int32_t* perm) {
  luPlanes(complexPlanes(Are, Aim), m, n, perm);
}
