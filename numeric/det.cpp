// Unlike the solvers, every remaining row is updated whatever its multiplier,
// and the loop ends at the first zero pivot. The pivot row is also moved to
// position j in A (destroyed anyway), so that position l always holds the
// row perm[l] names and the row loops run through memory in order; every
// element gets the same operations as with a permutation-only elimination.
#include "numeric/det.h"

#include <cstddef>

#include "numeric/elimination.h"

namespace {

using namespace elim;

// One elimination for a real (P = 1) or complex (P = 2) matrix.
template <int P>
Scalar<P> determinant(const Planes<P>& A, ptrdiff_t N, int32_t* perm) {
  Scalar<P> d = one<P>();
  for (ptrdiff_t i = 0; i < N; ++i) perm[i] = int32_t(i);

  for (ptrdiff_t j = 0; j < N; ++j) {
    const ptrdiff_t chosen = choosePivot(A, j, N, j, N, perm);
    if (chosen != j) {
      d = negated(d);
      swapRows(A, N, chosen, j);
    }

    const ptrdiff_t t = j * N;  // row j of A
    const Scalar<P> p = at(A, t + j);
    d = timesPivot(d, p);
    if (isZero(p)) break;

    const Scalar<P> r = leftReciprocal(p);
    scaleRow(A, t + j + 1, r, N - j - 1);
    for (ptrdiff_t l = j + 1; l < N; ++l) subScaledRow(A, l * N + j + 1, A, t + j + 1, at(A, l * N + j), N - j - 1);
  }
  return d;
}

}  // namespace

void determinantReal(double* A, double* det, int32_t n, int32_t* perm) {
  *det = determinant(realPlanes(A), n, perm);
}

void determinantComplex(double* Are, double* Aim, double* detRe, double* detIm, int32_t n, int32_t* perm) {
  const Complex d = determinant(complexPlanes(Are, Aim), n, perm);
  *detRe = d.re;
  *detIm = d.im;
}
