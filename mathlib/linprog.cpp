// linprog: minimise c*x subject to A*x <= b and optional bounds, through the
// two-phase simplex kernel (which maximises, so it gets -c).
//
//   x = linprog(c, A, b [, xlb [, xub]])
//
// A variable without a finite bound is free (no x >= 0 is implied); the
// first numel(xlb) variables get the lower bounds, likewise the upper ones.
// Infeasible problems give NaN elements and unbounded ones infinite
// elements, not errors; only the kernel's iteration limit answers 9.
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/simplex.h"

namespace mathlib {

namespace {

// A bound column at depth: at most n rows and one column.
int32_t readBounds(EngineContext* ctx, int32_t depth, int32_t n, MatrixArg* a, int32_t* count) {
  const int32_t st = readMatrix(ctx, depth, a, false);
  if (st != stOk) return st;
  if (a->empty()) {
    *count = 0;
    return stOk;
  }
  if (a->m > n || a->n > 1) return stIncompSize;
  *count = a->m;
  return stOk;
}

}  // namespace

int32_t linprogBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  MatrixArg A, c, b, lb, ub;
  int32_t st = readMatrix(ctx, nargin - 2, &A);
  if (st != stOk) return st;
  const int32_t m = A.empty() ? 0 : A.m;
  if ((st = readMatrix(ctx, nargin - 1, &c, false)) != stOk) return st;
  const int32_t n = A.empty() ? (c.empty() ? 0 : c.n) : A.n;
  if ((c.empty() ? 0 : c.n) != n || (n > 0 && c.m != 1)) return stIncompSize;
  if ((st = readMatrix(ctx, nargin - 3, &b, false)) != stOk) return st;
  if ((b.empty() ? 0 : b.m) != m || (!b.empty() && b.n > 1)) return stIncompSize;
  int32_t nlb = 0, nub = 0;
  if (nargin >= 4 && (st = readBounds(ctx, nargin - 4, n, &lb, &nlb)) != stOk) return st;
  if (nargin >= 5 && (st = readBounds(ctx, nargin - 5, n, &ub, &nub)) != stOk) return st;
  MatrixArg x;
  if ((st = pushMatrixResult(ctx, n, 1, false, &x)) != stOk) return st;
  if (n > 0) {
    double* work = nullptr;
    if ((st = reserveDoubles(ctx, simplexWorkSize(m, n), &work)) != stOk) return st;
    for (int32_t k = 0; k < n; ++k) c.re[k] = -c.re[k];
    if (!simplexSolve(A.re, b.re, c.re, m, n, lb.re, nlb, ub.re, nub, x.re, work)) return stNoConvergence;
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

}  // namespace mathlib
