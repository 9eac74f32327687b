// householder, householderapply, hess and qr.
//
//   [u, beta] = householder(x)              the reflector I - beta*u*u' of the
//                                           column x (H*x = -s*|x|*e1)
//   B = householderapply(A, u, beta [, side])   H*A (side l, the default) or
//                                           A*H (side r; the first letter counts)
//   [P, H] = hess(A)                        A = P*H*P', H upper Hessenberg
//   [Q, R, E] = qr(A [, full])              A = Q*R, or A*E = Q*R with column
//                                           pivoting (three outputs); a false
//                                           full asks for economy size and E as
//                                           a row of 1-based column indices
#include <algorithm>
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/householder.h"

namespace mathlib {

int32_t householderBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  MatrixArg x;
  int32_t st = readMatrix(ctx, 0, &x);
  if (st != stOk) return st;
  double beta = 1;
  if (!x.empty()) {  // an empty x is its own u, with beta 1
    if (x.n != 1) return stNonColumnVector;
    MatrixArg u;
    if ((st = pushMatrixResult(ctx, x.m, 1, x.complex(), &u)) != stOk) return st;
    if (x.complex())
      householderVectorComplex(x.re, x.im, x.m, 1, u.re, u.im, &beta);
    else
      householderVectorReal(x.re, x.m, 1, u.re, &beta);
    dropValues(ctx, 1, 1);
  }
  if (nargout >= 2) {
    if ((st = pushRealScalar(ctx, beta)) != stOk) return st;
    rollValues(ctx, 2, 1);
  }
  return stOk;
}

int32_t householderapplyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargout;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t side = 0;  // '', l or r
  if (nargin == 4 && (st = popLetterOption(ctx, "lr", &side)) != stOk) return st;
  const bool right = side == 2;
  double beta = 0;
  if ((st = popRealScalar(ctx, &beta)) != stOk) return st;
  MatrixArg u;
  if ((st = readMatrix(ctx, 0, &u, false)) != stOk) return st;
  if (u.m > 0 && u.n != 1) return stNonColumnVector;
  MatrixArg a;
  if ((st = readMatrix(ctx, 1, &a, false)) != stOk) return st;
  const int32_t len = u.m > 0 ? u.m : 0;
  if (len != (right ? a.n : a.m)) return stIncompSize;
  if (!u.complex()) {
    // A real reflector acts on each block alike; u's data stay in place
    // above A until the next push.
    dropValues(ctx, 0, 1);
    for (double* block : {a.re, a.im}) {
      if (!block) continue;
      if (right)
        householderApplyRightReal(block, a.m, a.n, u.re, beta, 0, a.n);
      else
        householderApplyLeftReal(block, a.m, a.n, u.re, beta, 0, a.m);
    }
    return stOk;
  }
  // A complex reflector: a real A first gets its imaginary block, which
  // grows A's data over u's, so u is copied out first, to scratch space
  // beyond the room the grown A needs.
  double* copy = nullptr;
  if ((st = reserveDoubles(ctx, (a.complex() ? 0 : 2 * a.count()) + 2 * int64_t(len), &copy)) != stOk) return st;
  double* ur = copy + (a.complex() ? 0 : 2 * a.count());
  double* ui = ur + len;
  std::memcpy(ur, u.re, size_t(len) * sizeof(double));
  std::memcpy(ui, u.im, size_t(len) * sizeof(double));
  dropValues(ctx, 0, 1);
  if (!a.complex()) {
    void* im = nullptr;
    if ((st = makeComplex(ctx, &im)) != stOk) return st;
    if ((st = readMatrix(ctx, 0, &a, false)) != stOk) return st;
  }
  if (right)
    householderApplyRightComplex(a.re, a.im, a.m, a.n, ur, ui, beta, 0, a.n);
  else
    householderApplyLeftComplex(a.re, a.im, a.m, a.n, ur, ui, beta, 0, a.m);
  return stOk;
}

int32_t hessBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  MatrixArg a;
  int32_t st = readSquareMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  const int32_t n = a.n;
  MatrixArg P;
  if (nargout >= 2 && (st = pushMatrixResult(ctx, n, n, a.complex(), &P)) != stOk) return st;
  double* work = nullptr;
  if ((st = reserveDoubles(ctx, a.complex() ? 2 * int64_t(n) : n, &work)) != stOk) return st;
  double* q = nargout >= 2 ? P.re : nullptr;
  if (a.complex())
    hessenbergHouseholderComplex(a.re, a.im, n, q, q ? P.im : nullptr, work);
  else
    hessenbergHouseholderReal(a.re, n, q, work);
  return stOk;  // P on top, H (the argument) below it
}

int32_t qrBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  bool economy = false;
  if ((st = popEconomyFlag(ctx, nargin, &economy)) != stOk) return st;
  MatrixArg a;
  if ((st = readMatrix(ctx, 0, &a, false)) != stOk) return st;
  const int32_t m = a.m, n = a.n;
  const bool pivot = nargout == 3;
  // One output gives R alone: Q is neither formed nor pushed.
  MatrixArg Q, E;
  if (nargout >= 2 && (st = pushMatrixResult(ctx, m, m, a.complex(), &Q)) != stOk) return st;
  if (pivot && (st = pushMatrixResult(ctx, economy ? 1 : n, n, false, &E)) != stOk) return st;
  const int64_t vectors = (a.complex() ? 2 * int64_t(m) : m) + n;
  double* work = nullptr;
  if ((st = reserveDoubles(ctx, vectors + (pivot ? n : 0), &work)) != stOk) return st;
  int32_t* perm = pivot ? reinterpret_cast<int32_t*>(work + vectors) : nullptr;
  double* q = nargout >= 2 ? Q.re : nullptr;
  if (a.complex())
    qrComplex(a.re, a.im, m, n, q, q ? Q.im : nullptr, perm, work);
  else
    qrReal(a.re, m, n, q, perm, work);
  if (pivot) {
    if (economy) {
      for (int32_t i = 0; i < n; ++i) E.re[i] = perm[i] + 1;
    } else {
      std::fill(E.re, E.re + E.count(), 0.0);
      for (int32_t i = 0; i < n; ++i) E.re[int64_t(perm[i]) * n + i] = 1;
    }
    rollValues(ctx, 3, 2);  // E deepest, then R, Q on top
  }
  if (economy && n < m) {
    // R's first n rows and Q's first n columns, pushed above the full-size
    // pair, which then goes from under them.
    const int32_t kept = nargout >= 2 ? 2 : 1;
    MatrixArg R, Rn, Qn;
    if ((st = readMatrix(ctx, kept - 1, &R)) != stOk) return st;
    if ((st = pushMatrixResult(ctx, n, n, a.complex(), &Rn)) != stOk) return st;
    std::memcpy(Rn.re, R.re, size_t(Rn.count()) * sizeof(double));
    if (a.complex()) std::memcpy(Rn.im, R.im, size_t(Rn.count()) * sizeof(double));
    if (nargout >= 2) {
      if ((st = readMatrix(ctx, 1, &Q)) != stOk) return st;
      if ((st = pushMatrixResult(ctx, m, n, a.complex(), &Qn)) != stOk) return st;
      for (int pass = 0; pass < (a.complex() ? 2 : 1); ++pass) {
        const double* src = pass ? Q.im : Q.re;
        double* out = pass ? Qn.im : Qn.re;
        for (int64_t r = 0; r < m; ++r) std::memcpy(out + r * n, src + r * m, size_t(n) * sizeof(double));
      }
    }
    dropValues(ctx, kept, kept);
  }
  return stOk;
}

}  // namespace mathlib
