// Gaussian elimination with partial pivoting through a permutation vector.
//
// Each element of A and B receives exactly the operations of the elimination,
// in the order the method fixes; the loops are arranged so that the innermost
// one runs along a row (unit stride), which never changes a result because no
// element of one row update depends on another element of the same update.
#include "numeric/solve.h"

#include <cstddef>

#include "numeric/elimination.h"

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
//
// One elimination serves real and complex matrices: PA planes of A, PB of B
// (a real A may come with a complex right side, each plane of B then solved
// as a real one).
namespace {

using namespace elim;

template <int PA, int PB>
void leftDivide(const Planes<PA>& A, const Planes<PB>& B, ptrdiff_t N, ptrdiff_t M, int32_t* perm) {
  for (ptrdiff_t i = 0; i < N; ++i) perm[i] = int32_t(i);

  for (ptrdiff_t j = 0; j < N; ++j) {
    const ptrdiff_t chosen = choosePivot(A, j, N, j, N, perm);
    if (chosen != j) {
      swapRows(A, N, chosen, j);
      swapRows(B, M, chosen, j);
    }
    const ptrdiff_t t = j * N;  // row j of A
    const Scalar<PA> r = leftReciprocal(at(A, t + j));
    scaleRow(A, t + j + 1, r, N - j - 1);
    scaleRow(B, j * M, r, M);

    for (ptrdiff_t l = j + 1; l < N; ++l) {
      const Scalar<PA> w = at(A, l * N + j);
      if (nonZero(w)) {  // NaN counts as non-zero
        subScaledRow(A, l * N + j + 1, A, t + j + 1, w, N - j - 1);
        subScaledRow(B, l * M, B, j * M, w, M);
      }
    }
  }

  for (ptrdiff_t k = N - 1; k >= 1; --k) {
    for (ptrdiff_t l = 0; l < k; ++l) {
      const Scalar<PA> s = at(A, l * N + k);
      if (nonZero(s)) subScaledRow(B, l * M, B, k * M, s, M);
    }
  }
}

template <int P>
void rightDivide(const Planes<P>& A, const Planes<P>& B, ptrdiff_t N, ptrdiff_t M, int32_t* perm) {
  for (ptrdiff_t i = 0; i < N; ++i) perm[i] = int32_t(i);

  for (ptrdiff_t k = 0; k < N; ++k) {
    const ptrdiff_t rowK = k * N;
    const ptrdiff_t chosen = choosePivot(A, rowK, 1, k, N, perm);
    if (chosen != k) {
      swapColumns(A, N, N, chosen, k);
      swapColumns(B, M, N, chosen, k);
    }
    const Scalar<P> r = rightReciprocal(at(A, rowK + k));

    // Scale the pivot column entry of each later row of A and of every row
    // of B, then subtract it times row k wherever row k is non-zero (all of
    // row k, without the guard, when it holds no zero).
    const ptrdiff_t w = rowK + k + 1;
    const ptrdiff_t len = N - k - 1;
    const bool guarded = anyZeroInRow(A, w, len);
    for (int part = 0; part < 2; ++part) {
      const Planes<P>& X = part ? B : A;
      const ptrdiff_t first = part ? 0 : k + 1, last = part ? M : N;
      for (ptrdiff_t i = first; i < last; ++i) {
        const ptrdiff_t x = i * N;
        const Scalar<P> y = timesReciprocal(at(X, x + k), r);
        put(X, x + k, y);
        if (guarded) subScaledRowWhereNonzero(X, x + k + 1, y, A, w, len);
        else subScaledRow(X, x + k + 1, A, w, y, len);
      }
    }
  }

  for (ptrdiff_t j = N - 1; j >= 1; --j) {
    const ptrdiff_t rowJ = j * N;
    const bool guarded = anyZeroInRow(A, rowJ, j);
    for (ptrdiff_t q = 0; q < M; ++q) {
      const ptrdiff_t x = q * N;
      const Scalar<P> f = at(B, x + j);
      if (guarded) subScaledRowWhereNonzero(B, x, f, A, rowJ, j);
      else subScaledRow(B, x, A, rowJ, f, j);
    }
  }
}

}  // namespace

void leftDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm, int32_t complexRhs) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  if ((complexRhs & 0xff) != 0) leftDivide(realPlanes(A), complexPlanes(B, B + N * M), N, M, perm);
  else leftDivide(realPlanes(A), realPlanes(B), N, M, perm);
}

void leftDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  leftDivide(complexPlanes(A, A + N * N), complexPlanes(B, B + N * M), N, M, perm);
}

void rightDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  rightDivide(realPlanes(A), realPlanes(B), n, m, perm);
}

void rightDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n, M = m;
  rightDivide(complexPlanes(A, A + N * N), complexPlanes(B, B + M * N), N, M, perm);
}
