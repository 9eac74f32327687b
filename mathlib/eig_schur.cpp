// schur, eig, balance and expm.
//
//   [U, T] = schur(A [, form])  A = U*T*U'; form c turns the 2-by-2 blocks of
//                               a real A's form into complex triangular form
//   e = eig(A), [V, D] = eig(A) eigenvalues in the kernel's order (Jacobi's
//                               diagonal order for an exactly symmetric real
//                               A, the Hessenberg QR's deflation order
//                               otherwise, the complex Schur diagonal for a
//                               complex A); eigenvectors only when symmetric
//   [T, B] = balance(A)         B = T\A*T, T diagonal with powers of 2
//   E = expm(A)                 the operators' scaling and squaring kernel
//
// The Schur iterations use no exceptional shifts, so a matrix they cannot
// reduce (a cyclic permutation) answers noConvergence honestly; eig keeps
// the shifts of the dense eigenvalue kernel.
#include <algorithm>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/balance.h"
#include "numeric/eigen.h"
#include "numeric/schur.h"
#include "ops/matrix.h"

namespace mathlib {

int32_t schurBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t form = 0;  // '', r or c
  if (nargin == 2 && (st = popLetterOption(ctx, "rc", &form)) != stOk) return st;
  const bool complexForm = form == 2;
  MatrixArg a;
  if ((st = readSquareMatrix(ctx, 0, &a, false)) != stOk) return st;
  const int32_t n = a.n;
  if (n == 0) return nargout >= 2 ? pushEmpty(ctx) : stOk;
  MatrixArg U;
  if (nargout >= 2 && (st = pushMatrixResult(ctx, n, n, a.complex(), &U)) != stOk) return st;
  double* u = nargout >= 2 ? U.re : nullptr;
  double* work = nullptr;
  if (a.complex()) {
    if ((st = reserveDoubles(ctx, 2 * int64_t(n), &work)) != stOk) return st;
    return schurComplex(a.re, a.im, n, u, u ? U.im : nullptr, work) ? stOk : stNoConvergence;
  }
  if ((st = reserveDoubles(ctx, n, &work)) != stOk) return st;
  uint8_t pairs = 0;
  if (!schurReal(a.re, n, u, &pairs, work)) return stNoConvergence;
  if (!complexForm || !pairs) return stOk;
  // Complex form: T (and U) get zero imaginary blocks, then the blocks are
  // triangularised. makeComplex works on the top value, so T is lifted over
  // U for its turn.
  void* im = nullptr;
  if (nargout >= 2) rollValues(ctx, 2, 1);
  if ((st = makeComplex(ctx, &im)) != stOk) return st;
  if (nargout >= 2) {
    rollValues(ctx, 2, 1);
    if ((st = makeComplex(ctx, &im)) != stOk) return st;
  }
  MatrixArg T;
  if ((st = readMatrix(ctx, nargout >= 2 ? 1 : 0, &T)) != stOk) return st;
  if (nargout >= 2 && (st = readMatrix(ctx, 0, &U)) != stOk) return st;
  realSchurToComplex(T.re, T.im, u ? U.re : nullptr, u ? U.im : nullptr, n);
  return stOk;
}

namespace {

// Exactly symmetric: A(i, j) == A(j, i) for every pair i < j (the diagonal is
// not compared; a NaN off it makes A non-symmetric).
bool exactlySymmetric(const double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j)
      if (!(a[i * n + j] == a[j * n + i])) return false;
  return true;
}

}  // namespace

int32_t eigBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  MatrixArg a;
  int32_t st = readSquareMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  const int32_t n = a.n;
  const int64_t N = n;
  double* work = nullptr;
  if (a.complex()) {
    if (nargout > 1) return stNotSupported;
    if ((st = reserveDoubles(ctx, 2 * N, &work)) != stOk) return st;
    if (!schurComplex(a.re, a.im, n, nullptr, nullptr, work)) return stNoConvergence;
    MatrixArg e;
    if ((st = pushMatrixResult(ctx, n, 1, true, &e)) != stOk) return st;
    for (int64_t i = 0; i < N; ++i) {
      e.re[i] = a.re[i * N + i];
      e.im[i] = a.im[i * N + i];
    }
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (exactlySymmetric(a.re, N)) {
    if (nargout <= 1) {
      MatrixArg d;
      if ((st = pushMatrixResult(ctx, n, 1, false, &d)) != stOk) return st;
      if ((st = reserveDoubles(ctx, 2 * N, &work)) != stOk) return st;
      (void)jacobiEigen(a.re, n, d.re, nullptr, work);  // its values after 50 sweeps are used all the same
      dropValues(ctx, 1, 1);
      return stOk;
    }
    MatrixArg D, V;
    if ((st = pushMatrixResult(ctx, n, n, false, &D)) != stOk) return st;
    if ((st = pushMatrixResult(ctx, n, n, false, &V)) != stOk) return st;
    if ((st = reserveDoubles(ctx, 2 * N, &work)) != stOk) return st;
    (void)jacobiEigen(a.re, n, D.re, V.re, work);
    for (int64_t i = N - 1; i >= 0; --i) {
      const double value = D.re[i];
      std::fill(D.re + i * N, D.re + (i + 1) * N, 0.0);
      D.re[i * N + i] = value;
    }
    dropValues(ctx, 2, 1);  // V on top, D below it
    return stOk;
  }
  if (nargout > 1) return stNotSupported;
  MatrixArg e;
  if ((st = pushMatrixResult(ctx, n, 1, true, &e)) != stOk) return st;
  if ((st = reserveDoubles(ctx, N, &work)) != stOk) return st;
  if (!eigenvaluesReal(a.re, n, reinterpret_cast<int32_t*>(work), e.re, e.im)) return stNoConvergence;
  dropValues(ctx, 1, 1);
  const bool real = std::all_of(e.im, e.im + N, [](double x) { return x == 0; });
  return real ? realPart(ctx) : stOk;
}

int32_t balanceBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  MatrixArg a;
  int32_t st = readSquareMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  const int32_t n = a.n;
  MatrixArg T;
  if (nargout >= 2 && (st = pushMatrixResult(ctx, n, n, false, &T)) != stOk) return st;
  double* scale = nullptr;
  if ((st = reserveDoubles(ctx, n, &scale)) != stOk) return st;
  balanceMatrix(a.re, a.im, n, scale);
  if (nargout >= 2) {
    std::fill(T.re, T.re + T.count(), 0.0);
    for (int64_t j = 0; j < n; ++j) T.re[j * n + j] = scale[j];
  }
  return stOk;  // T on top, B (the argument) below it
}

int32_t expmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  (void)nargout;
  MatrixArg a;
  int32_t st = readMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  if (a.empty()) return stOk;
  if (a.m != a.n) return stNonSquareSize;
  const int64_t n = a.n;
  MatrixArg E;
  if ((st = pushMatrixResult(ctx, a.n, a.n, a.complex(), &E)) != stOk) return st;
  double* work = nullptr;
  if ((st = reserveDoubles(ctx, a.complex() ? n * (4 * n + 2) : n * (2 * n + 1), &work)) != stOk) return st;
  if (a.complex())
    expmComplex(a.re, a.n, E.re, work);
  else
    expmReal(a.re, a.n, E.re, work);
  dropValues(ctx, 1, 1);
  return stOk;
}

}  // namespace mathlib
