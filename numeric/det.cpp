// Unlike the solvers, every remaining row is updated whatever its multiplier,
// and the loop ends at the first zero pivot. The pivot row is also moved to
// position j in A (destroyed anyway), so that position l always holds the
// row perm[l] names and the row loops run through memory in order; every
// element gets the same operations as with a permutation-only elimination.
// The elimination is the blocked one of the left division (elimination.h),
// without its zero-multiplier skips.
#include "numeric/det.h"

#include <cstddef>

#include "numeric/elimination.h"

namespace {

using namespace elim;

// One elimination for a real (P = 1) or complex (P = 2) matrix.
template <int P>
Scalar<P> determinant(const Planes<P>& A, ptrdiff_t N, int32_t* perm) {
  Elimination<P> e = elimination(A, N, perm, true);
  auto nothing = [](ptrdiff_t, ptrdiff_t) {};
  eliminate(e, nothing, nothing);
  return e.det;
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
