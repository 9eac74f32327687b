// quad: the integral of a real function of one variable over [a, b] by the
// trapezoidal rule on uniform grids halved phase by phase (each phase adds
// the midpoints of the previous grid, so every earlier value is reused),
// with one Richardson step on consecutive trapezoid sums; it ends when two
// consecutive extrapolated values agree within the relative tolerance, the
// first test after phase 4, and gives up after phase 13 (4097 points).
//
// State: a 1 x 13 real row above the arguments (QuadSlot). The function is
// called one point at a time.
#include <cmath>
#include <cstring>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/typed.h"
#include "engine/value.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

enum QuadSlot : int32_t {
  qdNargin = 0,
  qdPhase = 1,
  qdNew = 2,    // m: new points of the phase (phases 2 and later)
  qdCount = 3,  // points of the phase evaluated so far
  qdA = 4,
  qdB = 5,
  qdX = 6,
  qdSum = 7,
  qdT = 8,
  qdTPrev = 9,
  qdYPrev = 10,
  qdTol = 11,
  qdTrace = 12,
  qdSlots = 13,
};

constexpr int32_t kQuadLastPhase = 13;

int32_t evaluate(EngineContext* ctx, double* s, double x) {
  s[qdX] = x;
  if (int32_t st = pushRealScalar(ctx, x); st != stOk) return st;
  return callAtPoint(ctx, int32_t(s[qdNargin]), 5, 1);
}

// The trapezoid sum of the phase is in T: extrapolate, test, and start the
// next phase or end.
int32_t endPhase(EngineContext* ctx, double* s) {
  const double y = (4 * s[qdT] - s[qdTPrev]) * 0.3333333333333333;
  const int32_t phase = int32_t(s[qdPhase]);
  if (phase > 3 && std::fabs(y - s[qdYPrev]) <= (std::fabs(s[qdYPrev]) + 1e-6) * s[qdTol]) {
    dropValues(ctx, 0, int32_t(s[qdNargin]) + 1);
    return pushRealScalar(ctx, y);
  }
  if (phase >= kQuadLastPhase) return stNoConvergence;
  if (s[qdTrace] != 0) {
    const double points = std::ldexp(1.0, phase - 1) + 1;
    int32_t st = streamWrite(ctx, 2, "Phase ", 6);
    if (st == stOk) st = streamWriteNumber(ctx, 2, phase);
    if (st == stOk) st = streamWrite(ctx, 2, ": ", 2);
    if (st == stOk) st = streamWriteNumber(ctx, 2, points);
    if (st == stOk) st = streamWrite(ctx, 2, " points, y=", 11);
    if (st == stOk) st = streamWriteNumber(ctx, 2, y);
    if (st == stOk) st = streamNewline(ctx, 2);
    if (st != stOk) return st;
  }
  s[qdTPrev] = s[qdT];
  s[qdYPrev] = y;
  s[qdPhase] = phase + 1;
  s[qdNew] = std::ldexp(1.0, phase - 1);
  s[qdSum] = 0;
  s[qdCount] = 0;
  return evaluate(ctx, s, s[qdA] + 0.5 * (s[qdB] - s[qdA]) / s[qdNew]);
}

}  // namespace

int32_t scalarArgToDouble(EngineContext* ctx, int32_t depth, double fallback, double* out) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (getPlainMatrix(ctx, depth, &rows, &cols, &re, &im) == stOk) {
    if (rows == 0 || cols == 0) {
      *out = fallback;
      return stOk;
    }
    if (rows != 1 || cols != 1) return stBadSize;
    *out = re[0];
    return stOk;
  }
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (int32_t st = getIntegerArray(ctx, depth, &nd, &dims, &count, &size, &isUnsigned, &data); st != stOk)
    return st;
  if (count == 0) {
    *out = fallback;
    return stOk;
  }
  if (count != 1) return stBadSize;
  int64_t v = 0;
  uint64_t u = 0;
  if (size == 1) {
    u = *static_cast<uint8_t*>(data);
    v = *static_cast<int8_t*>(data);
  } else if (size == 2) {
    u = *static_cast<uint16_t*>(data);
    v = *static_cast<int16_t*>(data);
  } else if (size == 4) {
    u = *static_cast<uint32_t*>(data);
    v = *static_cast<int32_t*>(data);
  } else {
    std::memcpy(&u, data, 8);
    std::memcpy(&v, data, 8);
  }
  *out = isUnsigned ? double(u) : double(v);
  return stOk;
}

int32_t quadBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin >= 0) {
    if (nargin < 3) return stIllegal;
    double trace = 0, tol = 0, a = 0, b = 0;
    if (nargin >= 5)
      if (int32_t st = scalarArgToDouble(ctx, nargin - 5, 0, &trace); st != stOk) return st;
    if (nargin >= 4)
      if (int32_t st = scalarArgToDouble(ctx, nargin - 4, 0, &tol); st != stOk) return st;
    if (int32_t st = getRealScalar(ctx, nargin - 3, &b); st != stOk) return st;
    if (int32_t st = getRealScalar(ctx, nargin - 2, &a); st != stOk) return st;
    const double tolMin = 1.4901161193847656e-08;
    double* s = nullptr;
    if (int32_t st = pushStateRow(ctx, qdSlots, &s); st != stOk) return st;
    s[qdNargin] = nargin;
    s[qdPhase] = 1;
    s[qdA] = a;
    s[qdB] = b;
    s[qdTPrev] = s[qdYPrev] = INFINITY;
    s[qdTol] = tol >= tolMin ? tol : tolMin;
    s[qdTrace] = trace != 0 ? 1 : 0;
    return evaluate(ctx, s, a);
  }
  double y = 0;
  double* s = nullptr;
  if (int32_t st = popValueAndState(ctx, qdSlots, &y, &s); st != stOk) return st;
  if (!std::isfinite(y)) return stNoConvergence;
  const double width = s[qdB] - s[qdA];
  if (s[qdPhase] == 1) {
    if (s[qdCount] == 0) {
      s[qdSum] = y;
      s[qdCount] = 1;
      return evaluate(ctx, s, s[qdB]);
    }
    s[qdT] = width * (s[qdSum] + y) / 2;
    return endPhase(ctx, s);
  }
  s[qdSum] += y;
  s[qdCount] += 1;
  const double m = s[qdNew];
  if (s[qdCount] < m) return evaluate(ctx, s, s[qdA] + (s[qdCount] + 0.5) * width / m);
  s[qdT] = (s[qdTPrev] + (width / m) * s[qdSum]) / 2;
  return endPhase(ctx, s);
}

}  // namespace mathlib
