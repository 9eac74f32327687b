// optimset and fzero.
//
// optimset builds the option set of the scalar solvers from one table that
// every solver reads. fzero brackets a sign change (from a guess, by
// widening an interval by the factor 1.4142 per step, or from a given
// interval), then narrows the bracket with the zero finder that combines
// inverse quadratic interpolation, the secant step and bisection.
//
// State: a 1 x 16 real row above the arguments, kept until the end (see
// FzeroSlot). Every evaluation pushes x and copies of the extra parameters
// above it and calls the function; the re-call pops the value and finds the
// row on top. MaxFunEvals and MaxIter do limit the search (defaults below),
// and an interval end that is no longer finite ends it, so that a function
// without a sign change cannot keep the machine busy for ever; each ends
// with noConvergence.
#include <cmath>
#include <cstring>

#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/callback.h"
#include "mathlib/ode.h"

namespace mathlib {

namespace {

OptionDescriptor optionRow(const char* name, int32_t type) {
  OptionDescriptor r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.type = type;
  return r;
}

}  // namespace

// The option table of optimset, read by fzero, fminbnd and fminsearch.
const OptionDescriptor* optimOptions() {
  static const OptionDescriptor rows[] = {
      optionRow("Display", otLogical),  optionRow("MaxFunEvals", otEmptyReal), optionRow("MaxIter", otEmptyReal),
      optionRow("TolX", otEmptyReal),   optionRow("", otEnd),
  };
  return rows;
}

int32_t optimsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, optimOptions());
}

int32_t readSolverOptions(EngineContext* ctx, int32_t nargin, int32_t optionsIndex, double tolMin,
                          SolverOptions* o) {
  if (nargin > optionsIndex) {
    const int32_t depth = nargin - 1 - optionsIndex;
    const OptionDescriptor* table = optimOptions();
    int32_t st = getOptionNumber(ctx, depth, "TolX", table, o->tolX, &o->tolX);
    if (st == stOk) st = getOptionNumber(ctx, depth, "MaxIter", table, o->maxIter, &o->maxIter);
    if (st == stOk) st = getOptionNumber(ctx, depth, "MaxFunEvals", table, o->maxFunEvals, &o->maxFunEvals);
    if (st == stOk) st = getOptionNumber(ctx, depth, "Display", table, 0, &o->display);
    if (st != stOk) return st;
  }
  // NaN is raised too.
  if (!(o->tolX >= tolMin)) o->tolX = tolMin;
  o->display = (doubleToLowBits(o->display, 1) & 0xff) != 0 ? 1 : 0;
  return stOk;
}

int32_t readScalarStart(EngineContext* ctx, int32_t depth, double* lo, double* hi) {
  int32_t rows = 0, cols = 0;
  double* x0 = nullptr;
  double* x0im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, depth, &rows, &cols, &x0, &x0im); st != stOk) return st;
  const int64_t count = int64_t(rows) * cols;
  if (count != 1 && count != 2) return stBadSize;
  *lo = x0[0];
  *hi = count == 2 ? x0[1] : x0[0];
  return *lo > *hi ? stBadArg : stOk;
}

int32_t pushStateRow(EngineContext* ctx, int32_t slots, double** s) {
  if (int32_t st = pushNewMatrix(ctx, 1, slots, s, nullptr); st != stOk) return st;
  for (int32_t i = 0; i < slots; ++i) (*s)[i] = 0;
  return stOk;
}

int32_t popValueAndState(EngineContext* ctx, int32_t slots, double* y, double** s) {
  if (int32_t st = popRealScalar(ctx, y); st != stOk) return st;
  int32_t rows = 0, cols = 0;
  double* im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, s, &im); st != stOk) return st;
  return rows == 1 && cols == slots ? stOk : stIllegal;
}

int32_t callAtPoint(EngineContext* ctx, int32_t nargin, int32_t paramStart, int32_t stateValues) {
  const int32_t k = nargin > paramStart ? nargin - paramStart : 0;
  // [fun, ..., p1 .. pk, state, x]: pk lies below the state and the point.
  if (int32_t st = pickValues(ctx, stateValues + 1, k); st != stOk) return st;
  const int32_t depth = (nargin - 1) + stateValues + 1 + k;
  return prepareFunctionArgCall(ctx, depth, 1 + k, 1, true);
}

namespace {

enum FzeroSlot : int32_t {
  fzPhase = 0,
  fzNargin = 1,
  fzA = 2,
  fzB = 3,
  fzC = 4,
  fzFa = 5,
  fzFb = 6,
  fzFc = 7,
  fzD = 8,
  fzE = 9,
  fzTolX = 10,
  fzMaxIter = 11,
  fzMaxFunEvals = 12,
  fzDisplay = 13,
  fzEvals = 14,  // evaluations asked for so far
  fzIters = 15,  // iterations of the zero finder so far
  fzSlots = 16,
};

enum FzeroPhase : int32_t {
  phLowerExtending = 1,
  phUpperExtending = 2,
  phLowerGiven = 3,
  phUpperGiven = 4,
  phIterate = 5,
};

constexpr double kFzeroMaxIter = 400;
constexpr double kFzeroMaxFunEvals = 500;

bool traceOn(const double* s) { return s[fzDisplay] != 0; }

int32_t trace(EngineContext* ctx, const double* s, const char* label, const double* numbers = nullptr,
              int32_t count = 0) {
  return traceOn(s) ? traceLine(ctx, label, numbers, count) : stOk;
}

// Asks for fun(x, p1, ..., pk); the state row is on top.
int32_t evaluateAt(EngineContext* ctx, double* s, double x) {
  if (s[fzEvals] >= s[fzMaxFunEvals]) return stNoConvergence;
  s[fzEvals] += 1;
  if (int32_t st = pushRealScalar(ctx, x); st != stOk) return st;
  return callAtPoint(ctx, int32_t(s[fzNargin]), 3, 1);
}

// Removes the state row and the n arguments and leaves x.
int32_t finish(EngineContext* ctx, const double* s, double x) {
  dropValues(ctx, 0, int32_t(s[fzNargin]) + 1);
  return pushRealScalar(ctx, x);
}

int32_t extendUpper(EngineContext* ctx, double* s) {
  s[fzC] = s[fzC] + 0.4142 * (s[fzC] - s[fzA]);
  if (!std::isfinite(s[fzC])) return stNoConvergence;
  if (int32_t st = trace(ctx, s, "Extending upper limit ->", &s[fzC], 1); st != stOk) return st;
  s[fzPhase] = phUpperExtending;
  return evaluateAt(ctx, s, s[fzC]);
}

int32_t extendLower(EngineContext* ctx, double* s) {
  s[fzA] = s[fzA] - 0.4142 * (s[fzC] - s[fzA]);
  if (!std::isfinite(s[fzA])) return stNoConvergence;
  if (int32_t st = trace(ctx, s, "Extending lower limit ->", &s[fzA], 1); st != stOk) return st;
  s[fzPhase] = phLowerExtending;
  return evaluateAt(ctx, s, s[fzA]);
}

// One step of the zero finder on the bracket (b, c), a the previous point.
int32_t iterate(EngineContext* ctx, double* s) {
  double& a = s[fzA];
  double& b = s[fzB];
  double& c = s[fzC];
  double& fa = s[fzFa];
  double& fb = s[fzFb];
  double& fc = s[fzFc];
  double& d = s[fzD];
  double& e = s[fzE];
  if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
    c = a;
    fc = fa;
    d = e = b - a;
  }
  if (std::fabs(fc) < std::fabs(fb)) {
    a = b;
    b = c;
    c = a;
    fa = fb;
    fb = fc;
    fc = fa;
  }
  const double tol1 = 2 * s[fzTolX] * (std::fabs(b) + 1);
  const double xm = (c - b) / 2;
  if (std::fabs(xm) <= tol1 || fb == 0) return finish(ctx, s, b);
  if (s[fzIters] >= s[fzMaxIter]) return stNoConvergence;
  s[fzIters] += 1;
  const char* label = "Bisection ";
  if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
    const double sr = fb / fa;
    double p, q;
    if (a == c) {
      p = 2 * xm * sr;
      q = 1 - sr;
    } else {
      q = fa / fc;
      const double r = fb / fc;
      p = sr * (2 * xm * q * (q - r) - (b - a) * (r - 1));
      q = (q - 1) * (r - 1) * (sr - 1);
    }
    if (p > 0) q = -q;
    p = std::fabs(p);
    if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && 2 * p < std::fabs(e * q)) {
      e = d;
      d = p / q;
      label = "Inverse quadratic interpolation ";
    } else {
      d = e = xm;
    }
  } else {
    d = e = xm;
  }
  a = b;
  fa = fb;
  if (std::fabs(d) > tol1)
    b = b + d;
  else
    b = xm > 0 ? b + tol1 : b - tol1;
  const double shown[3] = {a, b, c};
  if (int32_t st = trace(ctx, s, label, shown, 3); st != stOk) return st;
  s[fzPhase] = phIterate;
  return evaluateAt(ctx, s, b);
}

// The bracket (a, c) is found: b starts at the upper end.
int32_t bracketFound(EngineContext* ctx, double* s) {
  s[fzB] = s[fzC];
  s[fzFb] = s[fzFc];
  return iterate(ctx, s);
}

int32_t fzeroFirstCall(EngineContext* ctx, int32_t nargin) {
  const int32_t n = nargin;
  SolverOptions o{0x1p-52, kFzeroMaxIter, kFzeroMaxFunEvals, 0};
  if (int32_t st = readSolverOptions(ctx, n, 2, 0x1p-52, &o); st != stOk) return st;
  double lo = 0, hi = 0;
  if (int32_t st = readScalarStart(ctx, n - 2, &lo, &hi); st != stOk) return st;
  double* s = nullptr;
  if (int32_t st = pushStateRow(ctx, fzSlots, &s); st != stOk) return st;
  s[fzNargin] = n;
  s[fzTolX] = o.tolX;
  s[fzMaxIter] = o.maxIter;
  s[fzMaxFunEvals] = o.maxFunEvals;
  s[fzDisplay] = o.display;
  if (lo == hi) {
    if (std::fabs(lo) < 1e-9) {
      s[fzA] = -0.02;
      s[fzC] = 0.02;
    } else {
      s[fzA] = lo - 0.02 * std::fabs(lo);
      s[fzC] = lo + 0.02 * std::fabs(lo);
    }
    if (int32_t st = trace(ctx, s, "Extending"); st != stOk) return st;
    s[fzPhase] = phLowerExtending;
    return evaluateAt(ctx, s, s[fzA]);
  }
  s[fzA] = lo;
  s[fzC] = hi;
  if (int32_t st = trace(ctx, s, "Checking lower bound"); st != stOk) return st;
  s[fzPhase] = phLowerGiven;
  return evaluateAt(ctx, s, lo);
}

}  // namespace

int32_t fzeroBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin >= 0) return nargin < 2 ? stIllegal : fzeroFirstCall(ctx, nargin);
  double y = 0;
  double* s = nullptr;
  if (int32_t st = popValueAndState(ctx, fzSlots, &y, &s); st != stOk) return st;
  if (!std::isfinite(y)) return stNoConvergence;
  switch (int32_t(s[fzPhase])) {
    case phLowerExtending:
      if (y == 0) return finish(ctx, s, s[fzA]);
      s[fzFa] = y;
      if (s[fzFa] * s[fzFc] >= 0) return extendUpper(ctx, s);
      return bracketFound(ctx, s);
    case phUpperExtending:
      if (y == 0) return finish(ctx, s, s[fzC]);
      s[fzFc] = y;
      if (s[fzFa] * s[fzFc] >= 0) return extendLower(ctx, s);
      return bracketFound(ctx, s);
    case phLowerGiven:
      if (y == 0) return finish(ctx, s, s[fzA]);
      s[fzFa] = y;
      if (int32_t st = trace(ctx, s, "Checking upper bound"); st != stOk) return st;
      s[fzPhase] = phUpperGiven;
      return evaluateAt(ctx, s, s[fzC]);
    case phUpperGiven:
      if (y == 0) return finish(ctx, s, s[fzC]);
      if (s[fzFa] * y >= 0) return stNoConvergence;
      s[fzFc] = y;
      return bracketFound(ctx, s);
    case phIterate:
      s[fzFb] = y;
      return iterate(ctx, s);
    default:
      return stIllegal;
  }
}

const BuiltinEntry* callbackBuiltinRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("fevalx", entryFn(&fevalxBuiltin), 0, 2, 6, 0, 5),
      makeBuiltinEntry("apply", entryFn(&applyBuiltin), 0, 2, 3, 1, 1),
      makeBuiltinEntry("optimset", entryFn(&optimsetBuiltin), 0, 0, kAnyCount, 1, 1),
      makeBuiltinEntry("fzero", entryFn(&fzeroBuiltin), 0, 2, kAnyCount, 1, 1),
      makeBuiltinEntry("fminbnd", entryFn(&fminbndBuiltin), 0, 2, kAnyCount, 1, 3),
      makeBuiltinEntry("fminsearch", entryFn(&fminsearchBuiltin), 0, 2, kAnyCount, 1, 3),
      makeBuiltinEntry("quad", entryFn(&quadBuiltin), 0, 3, kAnyCount, 1, 1),
      makeBuiltinEntry("map", entryFn(&mapBuiltin), 'm', 2, kAnyCount, 0, kAnyCount),
      makeBuiltinEntry("cellfun", entryFn(&cellfunBuiltin), 'c', 2, kAnyCount, 1, 1),
      makeBuiltinEntry("odeset", entryFn(&odesetBuiltin), 0, 0, kAnyCount, 1, 1),
      makeBuiltinEntry("ode45", entryFn(&odeBuiltin), reinterpret_cast<EntryData>(dormandPrinceTableau()), 3,
                       kAnyCount, 0, 2),
      makeBuiltinEntry("ode23", entryFn(&odeBuiltin), reinterpret_cast<EntryData>(bogackiShampineTableau()), 3,
                       kAnyCount, 0, 2),
      BuiltinEntry{},
  };
  return rows;
}

}  // namespace mathlib
