// lyap and dlyap: the continuous Lyapunov or Sylvester equation and the
// discrete Lyapunov equation, solved in the last argument's storage.
//
//   X = lyap(A, C)      A*X + X*A' + C = 0
//   X = lyap(A, B, C)   A*X + X*B + C = 0
//   X = dlyap(A, Q)     A*X*A' - X + Q = 0
#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/sylvester.h"

namespace mathlib {

int32_t lyapBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = checkArgs(ctx, nargin, "RR[R");
  if (st != stOk) return st;
  MatrixArg A, B, C;
  if ((st = readMatrix(ctx, 0, &C)) != stOk || (st = readMatrix(ctx, nargin - 1, &A)) != stOk) return st;
  if (nargin == 3 && (st = readMatrix(ctx, 1, &B)) != stOk) return st;
  const int32_t m = C.m, n = C.n;
  if (A.m != A.n || A.m != m) return stIncompSize;
  if (nargin == 3 ? (B.m != B.n || B.m != n) : m != n) return stIncompSize;
  if (!C.empty()) {
    double* work = nullptr;
    if ((st = reserveDoubles(ctx, lyapunovWorkSize(m, n), &work)) != stOk) return st;
    if (!solveSylvester(A.re, m, nargin == 3 ? B.re : nullptr, n, C.re, work)) return stNoConvergence;
  }
  dropValues(ctx, 1, nargin - 1);
  return stOk;
}

int32_t dlyapBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = checkArgs(ctx, nargin, "RR");
  if (st != stOk) return st;
  MatrixArg A, Q;
  if ((st = readMatrix(ctx, 0, &Q)) != stOk || (st = readMatrix(ctx, 1, &A)) != stOk) return st;
  if (Q.m != Q.n || A.m != A.n || A.n != Q.n) return stBadSize;
  if (!Q.empty()) {
    double* work = nullptr;
    if ((st = reserveDoubles(ctx, lyapunovWorkSize(Q.n, Q.n), &work)) != stOk) return st;
    if (!solveDiscreteLyapunov(A.re, Q.n, Q.re, work)) return stNoConvergence;
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

}  // namespace mathlib
