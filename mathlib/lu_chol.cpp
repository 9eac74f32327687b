// lu and chol: the LU factors in one of three forms, and the upper Cholesky
// factor.
//
//   Y = lu(A)          the packed factors in A's storage (U on and above the
//                      diagonal, L's multipliers below it, rows in pivot order)
//   [L, U] = lu(A)     L m-by-k with its rows in the input's order (row
//                      perm[i] of L is row i of the unit lower factor), so
//                      A = L*U; U k-by-n (k = min(m, n))
//   [L, U, P] = lu(A)  L unit lower trapezoidal, P*A = L*U
//   R = chol(A)        R'*R = A, R upper triangular; 51 when A is not
//                      positive definite
#include <algorithm>
#include <cstring>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/chol.h"
#include "numeric/lu.h"

namespace mathlib {

int32_t luBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  MatrixArg a;
  int32_t st = readMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  const int32_t m = a.m, n = a.n, k = std::min(m, n);
  MatrixArg L, P;
  if (nargout >= 2 && (st = pushMatrixResult(ctx, m, k, a.complex(), &L)) != stOk) return st;
  if (nargout >= 3 && (st = pushMatrixResult(ctx, m, m, false, &P)) != stOk) return st;
  double* scratch = nullptr;
  if ((st = reserveDoubles(ctx, m, &scratch)) != stOk) return st;
  int32_t* perm = reinterpret_cast<int32_t*>(scratch);
  if (a.complex())
    luComplex(a.re, a.im, m, n, perm);
  else
    luReal(a.re, m, n, perm);
  if (nargout <= 1) return stOk;
  const int64_t N = n, K = k;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t dest = nargout == 2 ? perm[i] : i;
    for (int pass = 0; pass < (a.complex() ? 2 : 1); ++pass) {
      double* src = (pass ? a.im : a.re) + i * N;
      double* out = (pass ? L.im : L.re) + dest * K;
      const int32_t below = std::min(i, n);
      for (int32_t j = 0; j < below; ++j) {
        out[j] = src[j];
        src[j] = 0;
      }
      if (i < k) {
        out[i] = pass ? 0.0 : 1.0;
        for (int32_t j = i + 1; j < k; ++j) out[j] = 0;
      }
    }
  }
  if (nargout == 3) {
    std::fill(P.re, P.re + P.count(), 0.0);
    for (int32_t i = 0; i < m; ++i) P.re[int64_t(i) * m + perm[i]] = 1;
    rollValues(ctx, 3, 2);  // P deepest, then U, L on top
  }
  if (m > n) {
    // U is n-by-n: the first n rows of A's storage, pushed above the two
    // top values; A goes from under them.
    MatrixArg U;
    if ((st = pushMatrixResult(ctx, n, n, a.complex(), &U)) != stOk) return st;
    MatrixArg packed;
    if ((st = readMatrix(ctx, 2, &packed)) != stOk) return st;
    std::memcpy(U.re, packed.re, size_t(U.count()) * sizeof(double));
    if (a.complex()) std::memcpy(U.im, packed.im, size_t(U.count()) * sizeof(double));
    dropValues(ctx, 2, 1);
    rollValues(ctx, 2, 1);
  }
  return stOk;
}

int32_t cholBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  (void)nargout;
  MatrixArg a;
  int32_t st = readSquareMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  const bool ok = a.complex() ? cholComplex(a.re, a.im, a.n) : cholReal(a.re, a.n);
  return ok ? stOk : stBadArg;
}

}  // namespace mathlib
