// fminbnd: a local minimum of a real function of one variable, inside a
// given interval or, from one starting point, after an expanding search for
// a bracketing triple a < m < b with f(m) below both ends; then Brent's
// minimiser (parabolic interpolation through the three best points, with
// golden-section steps where the parabola is refused).
//
// State: a 1 x 21 real row above the arguments (FminSlot); some slots serve
// the initial search and the main iteration differently. Every evaluation
// checks the evaluation limit first: past it the search stops with the best
// point evaluated so far, which three outputs report with the exit flag
// false and fewer outputs report as noConvergence.
#include <algorithm>
#include <cmath>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

enum FminSlot : int32_t {
  fmPhase = 0,
  fmNargin = 1,
  fmA = 2,
  fmB = 3,
  fmFa = 4,
  fmFb = 5,
  fmU = 6,
  fmM = 7,  // v in the main iteration
  fmW = 8,
  fmX = 9,
  fmD = 10,  // during the expanding search: 1 when the new end is a
  fmE = 11,
  fmFx = 12,
  fmFm = 13,  // f(v) in the main iteration
  fmFw = 14,
  fmTolX = 15,
  fmMaxIter = 16,
  fmMaxFunEvals = 17,
  fmDisplay = 18,
  fmIters = 19,
  fmEvals = 20,
  fmSlots = 21,
};
constexpr int32_t fmV = fmM;
constexpr int32_t fmFv = fmFm;

enum FminPhase : int32_t {
  pmXmin = 1,
  pmXmax = 2,
  pmMiddle = 3,
  pmStart = 4,
  pmSecond = 5,
  pmNewEnd = 6,
  pmIterate = 7,
};

constexpr double kGolden = 1.618034;
constexpr double kGoldenSection = 0.381966;

int32_t trace(EngineContext* ctx, const double* s, const char* label, const double* numbers, int32_t count) {
  return s[fmDisplay] != 0 ? traceLine(ctx, label, numbers, count) : stOk;
}

// Removes the state row and the arguments and leaves x (and, as asked,
// f(x) and the exit flag), x on top.
int32_t finish(EngineContext* ctx, int32_t nargout, const double* s, double x, double fx, bool converged) {
  dropValues(ctx, 0, int32_t(s[fmNargin]) + 1);
  const int32_t outs = std::max(nargout, 1);
  if (outs >= 3)
    if (int32_t st = pushLogicalScalar(ctx, converged ? 1 : 0); st != stOk) return st;
  if (outs >= 2)
    if (int32_t st = pushRealScalar(ctx, fx); st != stOk) return st;
  return pushRealScalar(ctx, x);
}

// A stop at a limit, with the best point so far.
int32_t atLimit(EngineContext* ctx, int32_t nargout, const double* s, double x, double fx) {
  if (nargout < 3) return stNoConvergence;
  return finish(ctx, nargout, s, x, fx, false);
}

// Asks for f(x) in the phase given, or stops at the evaluation limit with
// (bestX, bestF); hasBest false: no point is evaluated yet.
int32_t evaluate(EngineContext* ctx, int32_t nargout, double* s, int32_t phase, double x, bool hasBest,
                 double bestX, double bestF) {
  if (s[fmEvals] > s[fmMaxFunEvals]) {
    if (!hasBest) return stNoConvergence;
    return atLimit(ctx, nargout, s, bestX, bestF);
  }
  s[fmEvals] += 1;
  s[fmPhase] = phase;
  if (int32_t st = pushRealScalar(ctx, x); st != stOk) return st;
  return callAtPoint(ctx, int32_t(s[fmNargin]), 3, 1);
}

// One pass of the main iteration up to the next evaluation (or the end).
int32_t iterate(EngineContext* ctx, int32_t nargout, double* s) {
  double& a = s[fmA];
  double& b = s[fmB];
  double& x = s[fmX];
  double& d = s[fmD];
  double& e = s[fmE];
  const double xm = (a + b) / 2;
  const double tol1 = s[fmTolX] * std::fabs(x) + 1e-20;
  const double tol2 = 2 * tol1;
  if (std::fabs(x - xm) <= tol2 - (b - a) / 2) return finish(ctx, nargout, s, x, s[fmFx], true);
  s[fmIters] += 1;
  if (s[fmIters] > s[fmMaxIter]) return atLimit(ctx, nargout, s, x, s[fmFx]);
  const char* label = "Golden section: ";
  bool parabolic = false;
  if (std::fabs(e) > tol1) {
    const double w = s[fmW], v = s[fmV], fx = s[fmFx], fw = s[fmFw], fv = s[fmFv];
    const double r = (x - w) * (fx - fv);
    double q = (x - v) * (fx - fw);
    double p = (x - v) * q - (x - w) * r;
    q = 2 * (q - r);
    if (q > 0) p = -p;
    q = std::fabs(q);
    const double etemp = e;
    e = d;
    if (std::fabs(p) < std::fabs(q * etemp / 2) && p > q * (a - x) && p < q * (b - x)) {
      d = p / q;
      const double u = x + d;
      if (u - a < tol2 || b - u < tol2) d = xm >= x ? tol1 : -tol1;
      label = "Parabolic fit: ";
      parabolic = true;
    }
  }
  if (!parabolic) {
    e = x >= xm ? a - x : b - x;
    d = kGoldenSection * e;
  }
  double& u = s[fmU];
  if (std::fabs(d) >= tol1)
    u = x + d;
  else
    u = d >= 0 ? x + tol1 : x - tol1;
  const double shown[3] = {a, s[fmV], b};
  if (int32_t st = trace(ctx, s, label, shown, 3); st != stOk) return st;
  return evaluate(ctx, nargout, s, pmIterate, u, true, x, s[fmFx]);
}

// The value at u has come back.
int32_t acceptPoint(EngineContext* ctx, int32_t nargout, double* s, double fu) {
  double& x = s[fmX];
  double& w = s[fmW];
  double& v = s[fmV];
  const double u = s[fmU];
  if (fu <= s[fmFx]) {
    if (u >= x)
      s[fmA] = x;
    else
      s[fmB] = x;
    v = w;
    s[fmFv] = s[fmFw];
    w = x;
    s[fmFw] = s[fmFx];
    x = u;
    s[fmFx] = fu;
  } else {
    if (u < x)
      s[fmA] = u;
    else
      s[fmB] = u;
    if (fu <= s[fmFw] || w == x) {
      v = w;
      s[fmFv] = s[fmFw];
      w = u;
      s[fmFw] = fu;
    } else if (fu <= s[fmFv] || v == x || v == w) {
      v = u;
      s[fmFv] = fu;
    }
  }
  return iterate(ctx, nargout, s);
}

int32_t bracketFound(EngineContext* ctx, int32_t nargout, double* s) {
  const double shown[3] = {s[fmA], s[fmM], s[fmB]};
  if (int32_t st = trace(ctx, s, "Initial bracketing: ", shown, 3); st != stOk) return st;
  s[fmX] = s[fmW] = s[fmV] = s[fmM];
  s[fmFx] = s[fmFw] = s[fmFv] = s[fmFm];
  s[fmD] = s[fmE] = 0;
  return iterate(ctx, nargout, s);
}

// The next step of the expanding search, towards the lower end.
int32_t extend(EngineContext* ctx, int32_t nargout, double* s) {
  double point;
  if (s[fmFa] < s[fmFb]) {
    s[fmM] = s[fmA];
    s[fmFm] = s[fmFa];
    s[fmA] = s[fmA] - kGolden * (s[fmB] - s[fmA]);
    point = s[fmA];
    s[fmD] = 1;
  } else {
    s[fmM] = s[fmB];
    s[fmFm] = s[fmFb];
    s[fmB] = s[fmB] + kGolden * (s[fmB] - s[fmA]);
    point = s[fmB];
    s[fmD] = 0;
  }
  if (int32_t st = trace(ctx, s, "Extending bracketing to ", &point, 1); st != stOk) return st;
  return evaluate(ctx, nargout, s, pmNewEnd, point, true, s[fmM], s[fmFm]);
}

// The lower of the interval's ends, and its value.
void betterEnd(const double* s, double* x, double* fx) {
  const bool upper = s[fmFa] >= s[fmFb];
  *x = upper ? s[fmB] : s[fmA];
  *fx = upper ? s[fmFb] : s[fmFa];
}

int32_t firstCall(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  const double tolMin = 1.4901161193847656e-08;
  SolverOptions o{tolMin, 500, 1000, 0};
  if (int32_t st = readSolverOptions(ctx, nargin, 2, tolMin, &o); st != stOk) return st;
  double lo = 0, hi = 0;
  if (int32_t st = readScalarStart(ctx, nargin - 2, &lo, &hi); st != stOk) return st;
  double* s = nullptr;
  if (int32_t st = pushStateRow(ctx, fmSlots, &s); st != stOk) return st;
  s[fmNargin] = nargin;
  s[fmTolX] = o.tolX;
  s[fmMaxIter] = o.maxIter;
  s[fmMaxFunEvals] = o.maxFunEvals;
  s[fmDisplay] = o.display;
  s[fmA] = lo;
  s[fmB] = hi;
  if (lo == hi) return evaluate(ctx, nargout, s, pmStart, lo, false, 0, 0);
  return evaluate(ctx, nargout, s, pmXmin, lo, false, 0, 0);
}

}  // namespace

int32_t fminbndBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin >= 0) return nargin < 2 ? stIllegal : firstCall(ctx, nargin, nargout);
  double y = 0;
  double* s = nullptr;
  if (int32_t st = popValueAndState(ctx, fmSlots, &y, &s); st != stOk) return st;
  const int32_t phase = int32_t(s[fmPhase]);
  if (!std::isfinite(y)) {
    // Minus infinity ends the expanding search at that point.
    if (phase == pmNewEnd && y < 0 && !std::isnan(y) && nargout >= 3)
      return finish(ctx, nargout, s, s[fmD] != 0 ? s[fmA] : s[fmB], y, false);
    return stNoConvergence;
  }
  switch (phase) {
    case pmXmin:
      s[fmFa] = y;
      if (int32_t st = trace(ctx, s, "Calculating f(xmin)=", &y, 1); st != stOk) return st;
      return evaluate(ctx, nargout, s, pmXmax, s[fmB], true, s[fmA], s[fmFa]);
    case pmXmax: {
      s[fmFb] = y;
      if (int32_t st = trace(ctx, s, "Calculating f(xmax)=", &y, 1); st != stOk) return st;
      s[fmM] = (s[fmA] + s[fmB]) / 2;
      double bx, bf;
      betterEnd(s, &bx, &bf);
      return evaluate(ctx, nargout, s, pmMiddle, s[fmM], true, bx, bf);
    }
    case pmMiddle: {
      s[fmFm] = y;
      if (s[fmFm] < s[fmFa] && s[fmFm] < s[fmFb]) return bracketFound(ctx, nargout, s);
      double bx, bf;
      betterEnd(s, &bx, &bf);
      s[fmM] = (s[fmM] + bx) / 2;
      const double close = 0.001 * s[fmTolX];
      if (std::fabs(s[fmM] - s[fmA]) < close || std::fabs(s[fmM] - s[fmB]) < close)
        return finish(ctx, nargout, s, bx, bf, true);
      if (int32_t st = trace(ctx, s, "Checking ", &s[fmM], 1); st != stOk) return st;
      return evaluate(ctx, nargout, s, pmMiddle, s[fmM], true, bx, bf);
    }
    case pmStart: {
      s[fmFa] = y;
      s[fmB] = s[fmA] + 0.001 * std::max(std::fabs(s[fmA]), 1.0);
      if (int32_t st = trace(ctx, s, "Calculating f(x0)=", &y, 1); st != stOk) return st;
      return evaluate(ctx, nargout, s, pmSecond, s[fmB], true, s[fmA], s[fmFa]);
    }
    case pmSecond:
      s[fmFb] = y;
      return extend(ctx, nargout, s);
    case pmNewEnd:
      if (s[fmD] != 0)
        s[fmFa] = y;
      else
        s[fmFb] = y;
      if (s[fmFm] < s[fmFa] && s[fmFm] < s[fmFb]) return bracketFound(ctx, nargout, s);
      return extend(ctx, nargout, s);
    case pmIterate:
      return acceptPoint(ctx, nargout, s, y);
    default:
      return stIllegal;
  }
}

}  // namespace mathlib
