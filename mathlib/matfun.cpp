// sqrtm, logm and funm: a function of a square matrix through its complex
// Schur form A = U*T*U'. The function is taken at the eigenvalues on T's
// diagonal, a recurrence fills the rest of f(T) (for the square root its own
// recurrence, which needs no separation of the eigenvalues; for the others
// Parlett's, which answers 9 "Algorithm does not converge" where two
// coupled eigenvalues coincide or nearly do), and the result is transformed
// back; it is real when its imaginary parts are rounding residue.
//
//   X = sqrtm(A), [X, est] = sqrtm(A)       principal square root
//   X = logm(A), [X, est] = logm(A)         principal logarithm
//   X = funm(A, fun), [X, est] = funm(...)  fun at the eigenvalues
//
// funm calls fun once per eigenvalue, in the order of T's diagonal, by the
// re-entrant call convention: between the calls its state lies on the value
// stack, from the deepest A (holding T), fun, U, F and the 1-based index k
// of the entry being computed.
#include <cmath>

#include "engine/argsig.h"
#include "engine/callname.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/matfun.h"
#include "numeric/schur.h"

namespace mathlib {

namespace {

// The principal square root of a + bi with an overflow-free modulus.
void principalRoot(double a, double b, double* re, double* im) {
  *re = *im = 0;
  if (a == 0 && b == 0) return;
  const double m = std::fabs(a) >= std::fabs(b) ? std::fabs(a) * std::sqrt(1 + (b / a) * (b / a))
                                                 : std::fabs(b) * std::sqrt(1 + (a / b) * (a / b));
  if (m == 0) return;
  if (a > 0) {
    const double s = std::sqrt((a + m) * 0.5);
    *re = s;
    *im = b / s * 0.5;
  } else {
    double t = std::sqrt((m - a) * 0.5);
    if (b < 0) t = -t;
    *re = b / t * 0.5;
    *im = t;
  }
}

// funm's next call: k + 1 and T(k, k) pushed, fun (at depth 4) called.
int32_t callForEntry(EngineContext* ctx, const MatrixArg& T, int32_t k) {
  int32_t st = pushRealScalar(ctx, double(k + 1));
  if (st != stOk) return st;
  const int64_t kk = int64_t(k) * T.n + k;
  st = T.im[kk] == 0 ? pushRealScalar(ctx, T.re[kk]) : pushComplexScalar(ctx, T.re[kk], T.im[kk]);
  if (st != stOk) return st;
  return prepareFunctionArgCall(ctx, 4, 1, 1, true);
}

// Steps after the diagonal: the recurrence, the real part when it is
// enough, the arguments removed, the estimate. The stack holds A, (fun,) U
// and F on top.
int32_t finish(EngineContext* ctx, int32_t nargout, bool squareRoot, int32_t beneath) {
  MatrixArg T, U, F;
  int32_t st;
  if ((st = readMatrix(ctx, 0, &F)) != stOk || (st = readMatrix(ctx, 1, &U)) != stOk ||
      (st = readMatrix(ctx, beneath, &T)) != stOk)
    return st;
  uint8_t complexResult = 0;
  double estimate = 0;
  double* est = nargout >= 2 ? &estimate : nullptr;
  const bool ok = squareRoot ? schurSquareRoot(T.re, T.im, U.re, U.im, F.n, F.re, F.im, &complexResult, est)
                             : parlettFunction(T.re, T.im, U.re, U.im, F.n, F.re, F.im, &complexResult, est);
  if (!ok) return stNoConvergence;
  if (!complexResult && (st = realPart(ctx)) != stOk) return st;
  dropValues(ctx, 1, beneath);
  if (nargout >= 2) {
    if ((st = pushRealScalar(ctx, estimate)) != stOk) return st;
    rollValues(ctx, 2, 1);
  }
  return stOk;
}

}  // namespace

int32_t matrixFunctionBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  const bool funm = data == EntryData('f');
  const bool squareRoot = data == EntryData('s');
  int32_t st;
  if (nargin < 0) {
    // funm again, with fun's result on top of k.
    int32_t vm = 0, vn = 0;
    double *vr = nullptr, *vi = nullptr, kd = 0;
    if ((st = popMatrix(ctx, &vm, &vn, &vr, &vi)) != stOk) return st;
    if (vm != 1 || vn != 1) return stNonVector;
    const double re = vr[0], im = vi ? vi[0] : 0.0;
    if ((st = popRealScalar(ctx, &kd)) != stOk) return st;
    MatrixArg T, F;
    if ((st = readMatrix(ctx, 0, &F)) != stOk || (st = readMatrix(ctx, 3, &T)) != stOk) return st;
    const int32_t k = int32_t(kd) - 1;
    if (k < 0 || k >= F.n) return stBadArg;  // not a state this body left
    F.re[int64_t(k) * F.n + k] = re;
    F.im[int64_t(k) * F.n + k] = im;
    if (k + 1 < F.n) return callForEntry(ctx, T, k + 1);
    return finish(ctx, nargout, false, 3);
  }
  if ((st = checkArgs(ctx, nargin, nullptr)) != stOk) return st;
  MatrixArg A;
  if ((st = readSquareMatrix(ctx, nargin - 1, &A, false)) != stOk) return st;
  const int32_t n = A.n;
  if (n == 0) {
    if (funm) dropValues(ctx, 0, 1);
    if (nargout >= 2) {
      if ((st = pushRealScalar(ctx, 0.0)) != stOk) return st;
      rollValues(ctx, 2, 1);
    }
    return stOk;
  }
  if (!A.complex()) {
    void* im = nullptr;
    if (funm) rollValues(ctx, 2, 1);
    st = makeComplex(ctx, &im);
    if (funm) rollValues(ctx, 2, 1);
    if (st == stStackOverflow) return stDataOverflow;  // no room for the imaginary block
    if (st != stOk) return st;
    if ((st = readMatrix(ctx, nargin - 1, &A, false)) != stOk) return st;
  }
  MatrixArg U, F;
  if ((st = pushMatrixResult(ctx, n, n, true, &U)) != stOk) return st;
  double* work = nullptr;
  if ((st = reserveDoubles(ctx, 2 * int64_t(n), &work)) != stOk) return st;
  if (!schurComplex(A.re, A.im, n, U.re, U.im, work)) return stNoConvergence;
  if ((st = pushMatrixResult(ctx, n, n, true, &F)) != stOk) return st;
  const int64_t N = n;
  for (int64_t k = 0; k < N * N; ++k) F.re[k] = F.im[k] = 0;
  if (funm) return callForEntry(ctx, A, 0);
  for (int64_t k = 0; k < N; ++k) {
    const double a = A.re[k * N + k], b = A.im[k * N + k];
    if (squareRoot) {
      principalRoot(a, b, &F.re[k * N + k], &F.im[k * N + k]);
    } else {
      F.re[k * N + k] = 0.5 * std::log(a * a + b * b);
      F.im[k * N + k] = std::atan2(b, a);
    }
  }
  return finish(ctx, nargout, squareRoot, 2);
}

}  // namespace mathlib
