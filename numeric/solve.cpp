// Gaussian elimination with partial pivoting through a permutation vector.
//
// Each element of A and B receives exactly the operations of the elimination,
// in the order the method fixes; the loops are arranged so that the innermost
// one runs along a row (unit stride), which never changes a result because no
// element of one row update depends on another element of the same update.
// The left divisions and the inverse are blocked (see elimination.h): the
// updates of a panel of steps reach the rest of A and B together, through
// the register-tiled kernels, yet each element takes them in the same order.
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
  Elimination<PA> e = elimination(A, N, perm, false);
  auto swapB = [&](ptrdiff_t a, ptrdiff_t b) { swapRows(B, M, a, b); };
  auto afterPanel = [&](ptrdiff_t j0, ptrdiff_t j1) {
    solveRowsForward(e, B, 0, M, M, j0, j1);
    updateRowsBelow(e, B, 0, M, M, j0, j1);
  };
  eliminate(e, swapB, afterPanel);
  solveRowsBackward(A, N, B, M, 0, N);
}

// The inverse is the left division of the identity, without the work on the
// identity's zeros that changes nothing. Its columns are kept in pivot
// order while the forward elimination runs (column q stands for the row of
// A chosen at step q, and moves to its own place at the end): row i of the
// right side then holds computed values only in the columns of the steps
// eliminated so far, plus, in a row not yet chosen as a pivot, its own 1 in
// the column of the step that will choose it. Every other element of row i
// has taken exactly the operations of each of the others since the start -
// from +0, each subtraction of a multiple of a row takes the value of that
// row's own such elements, each scaling the row's reciprocal - so they are
// one value, z_i, kept once (an infinite or NaN multiplier or reciprocal
// makes z_i NaN, as it would make each of them). Likewise the own 1 of a row
// not yet chosen is kept once as u_i. At each panel the columns of its steps
// take these values, and z_i and u_i then take the panel's operations as the
// columns they stand for would. While columns remain to come, z_i and u_i
// are stored in the last two columns of row i, which are not in use yet and
// move with the row when rows are exchanged. X is the scratch the right side
// is worked in; the result goes to A once A is no longer needed.
template <int P>
void invert(const Planes<P>& A, const Planes<P>& X, ptrdiff_t N, int32_t* perm) {
  Elimination<P> e = elimination(A, N, perm, false);
  auto swapX = [&](ptrdiff_t a, ptrdiff_t b) { swapRows(X, N, a, b); };
  const ptrdiff_t zc = N - 1, uc = N - 2;
  auto afterPanel = [&](ptrdiff_t j0, ptrdiff_t j1) {
    const bool more = j1 < N;
    for (ptrdiff_t i = 0; i < N; ++i) {
      const ptrdiff_t row = i * N;
      const Scalar<P> z = j0 == 0 ? Scalar<P>{} : at(X, row + zc);
      const Scalar<P> u = j0 == 0 ? one<P>() : at(X, row + uc);
      for (ptrdiff_t q = j0; q < j1; ++q) put(X, row + q, q == i ? u : z);
      if (more && j0 == 0) {
        put(X, row + zc, z);
        put(X, row + uc, u);
      }
    }
    solveRowsForward(e, X, 0, N, j1, j0, j1);
    updateRowsBelow(e, X, 0, N, j1, j0, j1);
    if (!more) return;
    for (ptrdiff_t j = j0; j < j1; ++j) {
      Scalar<P> z = at(X, j * N + zc);
      for (ptrdiff_t k = j0; k < j; ++k) {
        const Scalar<P> w = multiplier(e, j, k);
        if (nonZero(w)) z = minusTimes(z, at(X, k * N + zc), w);
      }
      put(X, j * N + zc, times(z, leftReciprocal(at(A, j * N + j))));
    }
    for (ptrdiff_t l = j1; l < N; ++l) {
      Scalar<P> z = at(X, l * N + zc), u = at(X, l * N + uc);
      for (ptrdiff_t j = j0; j < j1; ++j) {
        const Scalar<P> w = multiplier(e, l, j);
        if (nonZero(w)) {
          const Scalar<P> zj = at(X, j * N + zc);
          z = minusTimes(z, zj, w);
          u = minusTimes(u, zj, w);
        }
      }
      put(X, l * N + zc, z);
      put(X, l * N + uc, u);
    }
  };
  eliminate(e, swapX, afterPanel);
  solveRowsBackward(A, N, X, N, 0, N);
  // Column q is the column of row perm[q] of A, which takes the result.
  for (int q = 0; q < P; ++q)
    for (ptrdiff_t i = 0; i < N; ++i) {
      const double* from = X.p[q] + i * N;
      double* to = A.p[q] + i * N;
      for (ptrdiff_t c = 0; c < N; ++c) to[perm[c]] = from[c];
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

void invertReal(double* A, double* W, int32_t n, int32_t* perm) {
  if (n <= 0) return;
  invert(realPlanes(A), realPlanes(W), n, perm);
}

void invertComplex(double* A, double* W, int32_t n, int32_t* perm) {
  if (n <= 0) return;
  const ptrdiff_t N = n;
  invert(complexPlanes(A, A + N * N), complexPlanes(W, W + N * N), N, perm);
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
