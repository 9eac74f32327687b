// The body of the stability margins: reads and checks the arguments in
// place, runs the sweep in scratch space, then replaces the arguments by the
// results, pushed from the last output to the first.
#include "mathlib/margins.h"

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/frame.h"
#include "numeric/margins.h"

namespace mathlib {

namespace {

// The bare truth test on st works because stOk is zero, so a nonzero status is what leaves early.
[[nodiscard]] int32_t pushRow2(EngineContext* ctx, double a, double b) {
  MatrixArg out;
  if (int32_t st = pushMatrixResult(ctx, 1, 2, false, &out)) return st;
  out.re[0] = a;
  out.re[1] = b;
  return stOk;
}

[[nodiscard]] int32_t pushScalarOrEmpty(EngineContext* ctx, bool present, double x) {
  return present ? pushRealScalar(ctx, x) : pushEmpty(ctx);
}

}  // namespace

int32_t stabilityMargins(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete) {
  if (nargin < 2 || nargin > 3) return stIncorrectNargin;
  if (nargout > 4) return stIncorrectNargout;
  int32_t st = stOk;
  double Ts = 1;
  if (nargin == 3) {
    MatrixArg t;
    if ((st = readMatrix(ctx, 0, &t)) != stOk) return st;
    if (t.m != 1 || t.n != 1) return stNonSquareSize;
    Ts = t.re[0];
  }
  MatrixArg den, num;
  // Depth counts down from the top, where the last argument lies: with three arguments Ts is at 0,
  // den at 1 and num at 2; with two, den is at 0 and num at 1.
  if ((st = readMatrix(ctx, nargin - 2, &den)) != stOk) return st;
  if (den.m != 1) return stNonRowVector;
  if ((st = readMatrix(ctx, nargin - 1, &num)) != stOk) return st;
  if (num.m != 1) return stNonRowVector;
  // A row of n + 1 coefficients has degree n, so den = [1 3 2] gives n = 2 and num may then hold
  // at most three elements.
  const int32_t n = den.n - 1, numDegree = num.n - 1;
  if (numDegree > n) return stIncompSize;

  double* work = nullptr;
  const int64_t size = discrete ? stabilityMarginsDiscreteWork(n) : stabilityMarginsContinuousWork(n);
  if ((st = reserveDoubles(ctx, size, &work)) != stOk) return st;
  double pm = 0, wpm = 0, gm[2], wgm[2];
  const bool stable = discrete ? stabilityMarginsDiscrete(den.re, n, num.re, numDegree, &pm, &wpm, gm, wgm, work)
                               : stabilityMarginsContinuous(den.re, n, num.re, numDegree, &pm, &wpm, gm, wgm, work);
  // The arguments can go only after the sweep, which reads den.re and num.re where they lie; its
  // results are in C++ locals, so the pushes below cannot overwrite them.
  dropValues(ctx, 0, nargin);

  // A call with nargout 0 still leaves one value, the gain row or an empty matrix.
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  if (!stable) {
    for (int32_t k = 0; k < outputs; ++k)
      if ((st = pushEmpty(ctx)) != stOk) return st;
    return stOk;
  }
  // A pm of 5 or more means no crossing was found, and wpm is then withheld together with pm.
  const bool found = pm < 5;
  // With Ts = 0.5, r is 2 and a wgm entry of 3 is returned as 6.
  const double r = 1 / Ts;
  if (outputs >= 4 && (st = pushScalarOrEmpty(ctx, found, wpm / Ts)) != stOk) return st;
  if (outputs >= 3 && (st = pushRow2(ctx, r * wgm[0], r * wgm[1])) != stOk) return st;
  if (outputs >= 2 && (st = pushScalarOrEmpty(ctx, found, pm)) != stOk) return st;
  return pushRow2(ctx, gm[0], gm[1]);
}

int32_t continuousMarginsBody(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return stabilityMargins(ctx, nargin, nargout, false);
}

int32_t discreteMarginsBody(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return stabilityMargins(ctx, nargin, nargout, true);
}

}  // namespace mathlib
