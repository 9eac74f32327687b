// hstep: the arguments, the fine grid, the product polynomials and the
// step recurrence of the chain at the fine period.
//
// A range without a whole sampling period (T = T0) still gets one period
// for the choice of sub, so that the curve is drawn instead of dividing by
// zero; two lists of systems whose row counts differ (both above one) are
// refused, as a missing row cannot be paired.
#include "lsysplot/hybrid_step.h"

#include <cmath>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "mathlib/discretize.h"
#include "numeric/default_ranges.h"

int32_t hybridStepPlot(double* buffer, int32_t capacity, int32_t* used, const double* numD, int32_t numDDegree,
                       const double* denD, int32_t denDDegree, const double* numC, int32_t numCDegree,
                       const double* denC, int32_t denCDegree, double Ts, const DrawStyle* style, double id,
                       double curveIndex, GraphicsState* gs) {
  const int64_t room = int64_t(capacity) - *used;
  double* base = buffer + *used;
  double T0 = 0, T = 0;
  if (gs != nullptr && gs->limitMode[0] >= kLimitGiven) {
    visibleRangeX(gs, &T0, &T);
  } else {
    if (polyRootRangeWork(denDDegree) > room || polyRootRangeWork(denCDegree) > room) return stDrawBufferTooSmall;
    double TD = 0, TC = 0;
    timeSpanFromPolyRootsDiscrete(denD, denDDegree, Ts, base, &TD);
    timeSpanFromPolyRoots(denC, denCDegree, base, &TC);
    T = TD + TC;
  }

  // The fine grid: sub steps a period, samples k0 ... M at (k*Ts)/sub.
  const double perTs = 1 / Ts;
  int64_t K = clampToInt64(std::ceil(T * perTs) - std::floor(T0 * perTs));
  if (K < 1) K = 1;
  int64_t sub = 200 / K;
  if (sub < 6) sub = 6;
  const double q = double(sub) * perTs;
  if (!(std::fabs(T * q) <= 100000)) return stObjTooLarge;
  int64_t k0 = clampToInt64(std::floor(T0 * q));
  if (k0 < 0) k0 = 0;
  const int64_t M = clampToInt64(std::ceil(T * q));
  const double h = Ts / double(sub);

  const int64_t dC = denCDegree, mP = numCDegree == denCDegree ? dC : dC - 1;
  const int64_t dd = dC + sub * denDDegree, dn = mP + sub * numDDegree;
  const int64_t lead = T0 <= 0 ? 2 : 0;
  const int64_t samples = M >= k0 ? M - k0 + 1 : 0;
  const int64_t N = samples + lead;
  const int64_t computed = M >= 0 ? M + 1 : 0;
  const int64_t work = (mP + 1) + (dC + 1) + (dd + 1) + (dn + 1) + mathlib::c2dZohTfWork(denCDegree);
  if (kElemHeaderDoubles + 1 + N + lead + computed + work > room) return stDrawBufferTooSmall;

  double* numP = buffer + capacity - work;
  double* denP = numP + mP + 1;
  double* den = denP + dC + 1;
  double* num = den + dd + 1;
  double* kernel = num + dn + 1;
  mathlib::c2dZohTf(numC, numCDegree, denC, denCDegree, h, numP, denP, kernel);
  for (int64_t e = 0; e <= dd; ++e) den[e] = 0;
  for (int64_t e = 0; e <= dn; ++e) num[e] = 0;
  for (int64_t i = 0; i <= dC; ++i)
    for (int64_t j = 0; j <= denDDegree; ++j) den[i + sub * j] = den[i + sub * j] + denP[i] * denD[j];
  for (int64_t i = 0; i <= mP; ++i)
    for (int64_t j = 0; j <= numDDegree; ++j) num[i + sub * j] = num[i + sub * j] + numP[i] * numD[j];

  double* t = base + kElemHeaderDoubles + 1;
  double* v = t + N;
  if (lead > 0) {
    t[0] = T0;
    t[1] = 0;
    v[0] = 0;
    v[1] = 0;
  }
  // All values from k = 0 behind the leading ones, then those from k0 on
  // moved down to them.
  double* y = v + lead;
  const int64_t r = dd - dn;
  const double c = 1 / den[0];
  for (int64_t k = 0; k <= M; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    double s = 0;
    for (int64_t j = 0; j <= dn && j <= k - r; ++j) s = s + num[j];
    for (int64_t i = 1; i <= dd && i <= k; ++i) s = s - den[i] * y[k - i];
    y[k] = c * s;
  }
  for (int64_t k = k0; k <= M; ++k) {
    y[k - k0] = y[k];
    t[lead + k - k0] = (double(k) * Ts) / double(sub);
  }
  base[kElemHeaderDoubles] = double(N);
  widenAutoScale(gs, t, v, nullptr, int32_t(N));
  finishElement(buffer, used, kElemPolyline, id, curveIndex, style->styleWord, styleColorWord(style),
                int32_t(2 * N + 1));
  return stOk;
}

int32_t appendHybridStep(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                         int32_t* used) {
  if (nargin < 0) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  if (nargin < 5) return stTooFewArgin;
  if (nargin > 7) return stTooManyArgin;
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  double id = -1;
  if (nargin == 7) {
    if ((st = popMatrix(ctx, &rows, &cols, &re, &im)) != stOk) return st;
    if (rows != 1 || cols != 1) return stBadArg;
    id = re[0];
  }
  const char* style = nullptr;
  int32_t styleLength = 0;
  if (nargin >= 6) {
    char* text = nullptr;
    if ((st = toCString(ctx, 0, &text, &styleLength)) != stOk) return st;
    style = text;
    dropValues(ctx, 0, 1);
  }
  // The popped values' data stay readable: nothing is pushed before the end.
  int32_t dcr = 0, dcc = 0, ncr = 0, ncc = 0, ddr = 0, ddc = 0, ndr = 0, ndc = 0;
  double *denC = nullptr, *numC = nullptr, *denD = nullptr, *numD = nullptr;
  if ((st = popMatrix(ctx, &dcr, &dcc, &denC, &im)) != stOk) return st;
  if ((st = popMatrix(ctx, &ncr, &ncc, &numC, &im)) != stOk) return st;
  if (ncr != dcr) return stIncompSize;
  if ((st = popMatrix(ctx, &rows, &cols, &re, &im)) != stOk) return st;
  if (rows != 1 || cols != 1) return stBadArg;
  const double Ts = re[0];
  if ((st = popMatrix(ctx, &ddr, &ddc, &denD, &im)) != stOk) return st;
  if ((st = popMatrix(ctx, &ndr, &ndc, &numD, &im)) != stOk) return st;
  if (ndr != ddr) return stIncompSize;
  if (ddr == 0 || dcr == 0) return stOk;
  // Several rows on both sides pair up row by row, so their counts agree.
  if (ddr > 1 && dcr > 1 && ddr != dcr) return stIncompSize;
  // Every polynomial needs a coefficient, and the continuous part must be
  // proper for its zero-order hold.
  if (ndc == 0 || ddc == 0 || ncc == 0 || dcc == 0 || ncc > dcc) return stIncompSize;

  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  const int32_t systems = ddr > dcr ? ddr : dcr;
  for (int32_t i = 0; i < systems; ++i) {
    DrawStyle rowStyle{};
    if ((st = styleForCurve(style, styleLength, uint32_t(i), 0, nullptr, &rowStyle)) != stOk) return st;
    const int64_t rd = ddr > 1 ? i : 0, rc = dcr > 1 ? i : 0;
    st = hybridStepPlot(buffer, capacity, used, numD + rd * ndc, ndc - 1, denD + rd * ddc, ddc - 1, numC + rc * ncc,
                        ncc - 1, denC + rc * dcc, dcc - 1, Ts, &rowStyle, id, i + 1, gs);
    if (st != stOk) return st;
    if (id >= 0) id = id + 1;
  }
  return stOk;
}

int32_t hybridStepBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs, double* buffer,
                          int32_t capacity, int32_t* used) {
  const int32_t st = appendHybridStep(ctx, nargin, gs, buffer, capacity, used);
  if (st != stOk) return st;
  return nargout < 0 ? pushVoid(ctx) : stOk;
}
