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
      fillRow(X, row + j0, z, j1 - j0);
      if (i >= j0 && i < j1) put(X, row + i, u);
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
      put(X, j * N + zc, timesReciprocal(z, leftReciprocal(at(A, j * N + j))));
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
  // Column q is the column of row perm[q] of A, which takes the result (the
  // loop works on copies the lambdas have not seen, which no store can reach).
  const ptrdiff_t n = N;
  const int32_t* order = perm;
  for (int q = 0; q < P; ++q)
    for (ptrdiff_t i = 0; i < n; ++i) {
      const double* __restrict from = X.p[q] + i * n;
      double* __restrict to = A.p[q] + i * n;
      for (ptrdiff_t c = 0; c < n; ++c) to[order[c]] = from[c];
    }
}

// Right division, blocked by rows of A: a panel of rows is eliminated (each
// step on the panel's later rows only), then the rest of A and every row of
// B take the panel's steps - first the columns of the panel (their updates
// and the scaling of the pivot column entry), then the columns to the right
// through the update kernels, which skip the elements of a row of A that are
// zero as the guarded updates do. Every element takes the operations of the
// unblocked order, one step after the other.
// The rows above the panel being eliminated hold, right of their diagonal,
// entries that no later step reads, so column exchanges leave them.
template <int P>
struct RightSystem {
  Planes<P> A;
  ptrdiff_t n;
  Planes<P> B;
  ptrdiff_t m;
  int32_t* perm;
  ptrdiff_t panel;  // the first row of the panel
};

// Step k on the rows k+1 .. r1-1 of A.
template <int P>
void rightStep(const RightSystem<P>& s, ptrdiff_t k, ptrdiff_t r1) {
  const Planes<P>& A = s.A;
  const ptrdiff_t N = s.n;
  const ptrdiff_t rowK = k * N;
  const ptrdiff_t chosen = choosePivot(A, rowK, 1, k, N, s.perm);
  if (chosen != k) {
    swapColumns(A, N, N, chosen, k, s.panel);
    swapColumns(s.B, s.m, N, chosen, k);
  }
  const Scalar<P> r = rightReciprocal(at(A, rowK + k));

  // Scale the pivot column entry of each later row, then subtract it times
  // row k wherever row k is non-zero (all of row k, without the guard, when
  // it holds no zero).
  const ptrdiff_t w = rowK + k + 1;
  const ptrdiff_t len = N - k - 1;
  const bool guarded = anyZeroInRow(A, w, len);
  for (ptrdiff_t i = k + 1; i < r1; ++i) {
    const ptrdiff_t x = i * N;
    const Scalar<P> y = timesReciprocal(at(A, x + k), r);
    put(A, x + k, y);
    if (guarded) subScaledRowWhereNonzero(A, x + k + 1, y, A, w, len);
    else subScaledRow(A, x + k + 1, A, w, y, len);
  }
}

// The columns a .. b-1 of `rows` rows of X (row i at xo + i*n) take the
// steps a .. b-1: element (i, j) the updates of steps a .. j-1, then the
// scaling of step j.
template <int P>
void solveColumnsRight(const RightSystem<P>& s, const Planes<P>& X, ptrdiff_t xo, ptrdiff_t rows, ptrdiff_t a,
                       ptrdiff_t b) {
  const ptrdiff_t N = s.n;
  if (rows <= 0) return;
  if (b - a <= kBaseSteps) {
    Scalar<P> r[kBaseSteps];
    for (ptrdiff_t j = a; j < b; ++j) r[j - a] = rightReciprocal(at(s.A, j * N + j));
    for (ptrdiff_t i = 0; i < rows; ++i) {
      const ptrdiff_t row = xo + i * N;
      for (ptrdiff_t j = a; j < b; ++j) {
        Scalar<P> x = at(X, row + j);
        for (ptrdiff_t k = a; k < j; ++k) {
          const Scalar<P> u = at(s.A, k * N + j);
          if (nonZero(u)) x = minusTimes(x, at(X, row + k), u);
        }
        put(X, row + j, timesReciprocal(x, r[j - a]));
      }
    }
    return;
  }
  const ptrdiff_t mid = a + (b - a) / 2;
  solveColumnsRight(s, X, xo, rows, a, mid);
  subProduct(X, X, s.A,
             ProductShape{xo + mid, N, xo + a, N, 1, a * N + mid, N, rows, mid - a, b - mid,
                          blockupdate::kSkipZeroRowElement});
  solveColumnsRight(s, X, xo, rows, mid, b);
}

// The columns b .. n-1 of `rows` rows of X take the steps a .. b-1.
template <int P>
void updateColumnsRight(const RightSystem<P>& s, const Planes<P>& X, ptrdiff_t xo, ptrdiff_t rows, ptrdiff_t a,
                        ptrdiff_t b) {
  const ptrdiff_t N = s.n;
  subProduct(X, X, s.A,
             ProductShape{xo + b, N, xo + a, N, 1, a * N + b, N, rows, b - a, N - b,
                          blockupdate::kSkipZeroRowElement});
}

// Steps r0 .. r1-1 on the rows r0 .. r1-1 of A.
template <int P>
void eliminateRowsRight(const RightSystem<P>& s, ptrdiff_t r0, ptrdiff_t r1) {
  if (r1 - r0 <= kBaseSteps) {
    for (ptrdiff_t k = r0; k < r1; ++k) rightStep(s, k, r1);
    return;
  }
  const ptrdiff_t mid = r0 + (r1 - r0) / 2;
  eliminateRowsRight(s, r0, mid);
  solveColumnsRight(s, s.A, mid * s.n, r1 - mid, r0, mid);
  updateColumnsRight(s, s.A, mid * s.n, r1 - mid, r0, mid);
  eliminateRowsRight(s, mid, r1);
}

// The back substitution of the columns a .. b-1 of B: element (q, c) takes,
// for j from b-1 down to c+1, B(q, c) - B(q, j)*A(j, c) unless A(j, c) is
// zero.
template <int P>
void solveColumnsBackRight(const RightSystem<P>& s, ptrdiff_t a, ptrdiff_t b) {
  const ptrdiff_t N = s.n;
  if (b - a <= kBaseSteps) {
    for (ptrdiff_t q = 0; q < s.m; ++q) {
      const ptrdiff_t x = q * N;
      for (ptrdiff_t j = b - 1; j > a; --j)
        subScaledRowWhereNonzero(s.B, x + a, at(s.B, x + j), s.A, j * N + a, j - a);
    }
    return;
  }
  const ptrdiff_t mid = a + (b - a) / 2;
  solveColumnsBackRight(s, mid, b);
  subProduct(s.B, s.B, s.A,
             ProductShape{a, N, b - 1, N, -1, (b - 1) * N + a, -N, s.m, b - mid, mid - a,
                          blockupdate::kSkipZeroRowElement});
  solveColumnsBackRight(s, a, mid);
}

template <int P>
void rightDivide(const Planes<P>& A, const Planes<P>& B, ptrdiff_t N, ptrdiff_t M, int32_t* perm) {
  for (ptrdiff_t i = 0; i < N; ++i) perm[i] = int32_t(i);
  RightSystem<P> s{A, N, B, M, perm, 0};
  for (ptrdiff_t k0 = 0; k0 < N;) {
    const ptrdiff_t k1 = panelEnd(k0, N);
    s.panel = k0;
    eliminateRowsRight(s, k0, k1);
    solveColumnsRight(s, A, k1 * N, N - k1, k0, k1);
    updateColumnsRight(s, A, k1 * N, N - k1, k0, k1);
    solveColumnsRight(s, B, 0, M, k0, k1);
    updateColumnsRight(s, B, 0, M, k0, k1);
    k0 = k1;
  }
  solveColumnsBackRight(s, 0, N);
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
