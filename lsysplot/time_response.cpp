// Step and impulse responses: the time grid, the recurrences of continuous
// and discrete transfer functions and state-space models, the discrete
// layouts and the results.
#include "lsysplot/time_response.h"

#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "mathlib/discretize.h"
#include "numeric/default_ranges.h"

namespace {

// More steps than this answer objTooLarge.
constexpr double kMaxSteps = 1e6;

// Layout of the discrete samples.
enum DiscreteLayout : int32_t { kLayoutStairs, kLayoutLine, kLayoutMarker };

// The points every curve of one call shares.
struct TimeGrid {
  int64_t points = 0;  // N
  int32_t lead = 0;    // leading points of value 0
  // Continuous: samples k0 ... k0+200 at k*dt.
  int32_t k0 = 0;
  double dt = 0;
  // Discrete: samples 0 ... Ns at k*Ts, laid out from km on (marker).
  int32_t Ns = 0;
  int32_t layout = kLayoutLine;
  int64_t km = 0;
};

DiscreteLayout layoutOf(int32_t styleWord) {
  if ((styleWord & 0xFC00) == kStyleStairs) return kLayoutStairs;
  const int32_t code = styleLineCode(styleWord);
  return code >= kMarkerPoint && code <= kMarkerDiamond ? kLayoutMarker : kLayoutLine;
}

// The continuous grid over [T0, T].
int32_t continuousGrid(double T0, double T, TimeGrid* g) {
  double dt = (T - T0) * 0.005;
  const double q = std::trunc(T0 / dt);
  if (q > kMaxSteps) return stObjTooLarge;
  int32_t k0 = clampToInt32(q);
  if (k0 <= 0) k0 = 0;
  else dt = T0 / k0;
  g->k0 = k0;
  g->dt = dt;
  g->lead = T0 <= 0 ? 2 : 0;
  g->points = 201 + g->lead;
  return stOk;
}

// The discrete samples up to T and their layout.
int32_t discreteGrid(double T0, double T, double Ts, int32_t styleWord, TimeGrid* g) {
  const double inv = 1 / Ts;
  const double ns = std::ceil(T * inv);
  if (ns > kMaxSteps) return stObjTooLarge;
  g->Ns = ns > 0 ? clampToInt32(ns) : 0;
  g->layout = layoutOf(styleWord);
  const int64_t samples = int64_t(g->Ns) + 1;
  switch (g->layout) {
    case kLayoutStairs:
      g->lead = T0 <= 0 ? 2 : 0;
      g->points = g->lead + 2 * int64_t(g->Ns) + 1;
      break;
    case kLayoutLine:
      g->lead = (T0 <= 0 ? 1 : 0) + (T0 < -Ts ? 1 : 0);
      g->points = g->lead + samples;
      break;
    default: {
      // From floor(T0/Ts) on; a start far to the left is stopped by the room test.
      const double km = T0 <= 0 ? std::floor(T0 * inv) : 0;
      g->km = clampToInt32(km);
      g->lead = 0;
      g->points = int64_t(g->Ns) - g->km + 1;
      break;
    }
  }
  return stOk;
}

// The times of one curve.
void writeTimes(const TimeGrid& g, bool discrete, double T0, double Ts, double* t) {
  int64_t i = 0;
  if (!discrete) {
    if (g.lead == 2) {
      t[i++] = T0;
      t[i++] = 0;
    }
    for (int32_t k = g.k0; k <= g.k0 + 200; ++k) t[i++] = double(k) * g.dt;
    return;
  }
  switch (g.layout) {
    case kLayoutStairs:
      if (g.lead == 2) {
        t[i++] = T0;
        t[i++] = 0;
      }
      t[i++] = 0;
      for (int32_t k = 1; k <= g.Ns; ++k) {
        t[i++] = double(k) * Ts;
        t[i++] = double(k) * Ts;
      }
      break;
    case kLayoutLine:
      if (T0 <= 0) t[i++] = T0;
      if (T0 < -Ts) t[i++] = -Ts;
      for (int32_t k = 0; k <= g.Ns; ++k) t[i++] = double(k) * Ts;
      break;
    default:
      for (int64_t k = g.km; k <= g.Ns; ++k) t[i++] = double(k) * Ts;
      break;
  }
}

// Where sample 0 of a discrete curve is computed inside its value area
// (the stairs are expanded in place afterwards).
int64_t discreteSampleOffset(const TimeGrid& g) { return g.layout == kLayoutMarker ? -g.km : g.lead; }

// Doubles the samples y(0..Ns) at v + lead into the staircase y0, y0, y1,
// y1, ..., y(Ns-1), y(Ns-1), y(Ns), from the end backward.
void expandStairs(const TimeGrid& g, double* v) {
  double* y = v + g.lead;
  for (int32_t k = g.Ns; k >= 1; --k) {
    const double current = y[k], previous = y[k - 1];
    y[2 * k] = current;
    y[2 * k - 1] = previous;
  }
}

// The feedback of a recurrence at step k: the sum of a[i]*y[k-i] for
// i = 1 ... min(n, k).
double feedback(const double* a, int32_t n, const double* y, int32_t k) {
  double s = 0;
  const int32_t top = k < n ? k : n;
  for (int32_t i = 1; i <= top; ++i) s += a[i] * y[k - i];
  return s;
}

// The unit-step recurrence of the discretised transfer function b/a (a
// monic, degree n; b of degree m, r = n - m) for k = 0 ... last into y.
void zohStepRecurrence(const double* b, int32_t m, const double* a, int32_t n, int32_t last, double* y) {
  const int32_t r = n - m;
  double sumB = 0;
  for (int32_t k = 0; k <= last; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    if (k - r <= m) sumB += b[k - r];
    y[k] = sumB - feedback(a, n, y, k);
  }
}

// The discrete recurrence of num/den (degrees nd <= dd) for k = 0 ... Ns.
void discreteTfRecurrence(const double* num, int32_t nd, const double* den, int32_t dd, int32_t Ns, int32_t mode,
                          double* y) {
  const double c = 1 / den[0];
  const int32_t r = dd - nd;
  double sumNum = 0;
  for (int32_t k = 0; k <= Ns; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    double input = 0;
    if (mode == kStepResponse) {
      if (k - r <= nd) sumNum += num[k - r];
      input = sumNum;
    } else if (k - r <= nd) {
      input = num[k - r];
    }
    y[k] = c * input - c * feedback(den, dd, y, k);
  }
}

// x' = M x + (u ? b : 0) for an n-by-n M.
void stateUpdate(const double* M, const double* b, bool u, const double* x, int32_t n, double* next) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0;
    for (int32_t j = 0; j < n; ++j) s += M[int64_t(i) * n + j] * x[j];
    next[i] = u ? s + b[i] : s;
  }
}

// Output i of C x (+ d[i] when withD).
double output(const double* C, const double* d, bool withD, const double* x, int32_t n, int32_t i) {
  double s = 0;
  for (int32_t j = 0; j < n; ++j) s += C[int64_t(i) * n + j] * x[j];
  return withD ? d[i] + s : s;
}

}  // namespace

int32_t timeResponsePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                         LinearSystem* sys, bool discrete, double Ts, const double*, int32_t, const DrawStyle* styles,
                         double id, double curveIndex, GraphicsState* gs, int32_t mode) {
  const bool tf = sys->kind == kTransferFunction;
  const int32_t nd = sys->numDegree, dd = sys->denDegree, n = sys->n, p = sys->p;
  if (tf) {
    // The front end checks the row widths; without their leading zeros the
    // degrees may still break the rule.
    if (sys->den[0] == 0) return stBadArg;
    if (nd > dd || (mode == kImpulseResponse && !discrete && nd >= dd)) return stIncompSize;
  }
  if (discrete && !(Ts > 0 && std::isfinite(Ts))) return stBadArg;
  const int32_t curves = tf ? 1 : p;
  const int32_t styleWord = curves > 0 ? styles[0].styleWord : 0;

  // 1. The time range.
  double T0 = 0, T = 0;
  if (gs != nullptr && gs->limitMode[0] >= kLimitGiven) {
    visibleRangeX(gs, &T0, &T);
  } else {
    const int64_t spanWork = tf ? polyRootRangeWork(dd) : eigenvalueRangeWork(n);
    if (int64_t(*used) + spanWork > capacity) return stDrawBufferTooSmall;
    double* w = buffer + *used;
    if (tf) {
      if (discrete) timeSpanFromPolyRootsDiscrete(sys->den, dd, Ts, w, &T);
      else timeSpanFromPolyRoots(sys->den, dd, w, &T);
    } else {
      if (discrete) timeSpanFromEigenvaluesDiscrete(sys->A, n, Ts, w, &T);
      else timeSpanFromEigenvalues(sys->A, n, w, &T);
    }
  }
  // A range without length (poles that give no span, a view of one point)
  // takes the span of a system without poles.
  if (!(T > T0)) T = T0 + 10;

  // 2. The grid.
  TimeGrid g;
  int32_t st = discrete ? discreteGrid(T0, T, Ts, styleWord, &g) : continuousGrid(T0, T, &g);
  if (st != stOk) return st;
  const int64_t N = g.points;
  const int64_t element = kElemHeaderDoubles + 1 + 2 * N;

  // The impulse response of a continuous transfer function as the step
  // response of s*num/den: den/s when the constant coefficient vanishes,
  // else num*s.
  int32_t ndEff = nd, ddEff = dd;
  bool numTimesS = false;
  if (tf && !discrete && mode == kImpulseResponse) {
    if (std::fabs(sys->den[dd]) < 1e-8) ddEff = dd - 1;
    else numTimesS = true, ndEff = nd + 1;
  }
  const int32_t zohM = ndEff == ddEff ? ddEff : ddEff - 1;

  // 3. The room: the elements (with k0 spare doubles behind a continuous
  // transfer function's response) and the work arrays below the capacity.
  int64_t work = 0, spare = 0;
  if (tf && !discrete) {
    spare = g.k0;
    work = 2 * (int64_t(ddEff) + 1) + mathlib::c2dZohTfWork(ddEff) + (numTimesS ? ddEff + 1 : 0);
  } else if (!tf && !discrete) {
    work = int64_t(n) * n + n + mathlib::c2dZohSsWork(n, 1) + 2 * int64_t(n) + int64_t(p) * n + p;
  } else if (!tf) {
    work = 2 * int64_t(n);
  }
  // The times lie in the first element's place even without curves.
  const int64_t places = curves > 0 ? curves : 1;
  if (int64_t(*used) + places * element + spare + work > capacity) return stDrawBufferTooSmall;
  double* top = buffer + capacity;
  auto take = [&top](int64_t doubles) {
    top -= doubles;
    return top;
  };
  double* first = buffer + *used;
  auto valuesOf = [&](int32_t j) { return first + j * element + kElemHeaderDoubles + 1 + N; };

  // 4. The responses, into each curve's value area.
  for (int32_t j = 0; j < curves; ++j) {
    double* v = valuesOf(j);
    for (int64_t i = 0; i < N; ++i) v[i] = 0;
  }
  if (tf && !discrete) {
    const double* num = sys->num;
    if (numTimesS) {
      double* ns = take(ddEff + 1);
      for (int32_t k = 0; k <= nd; ++k) ns[k] = sys->num[k];
      ns[nd + 1] = 0;
      num = ns;
    }
    double* b = take(ddEff + 1);
    double* a = take(ddEff + 1);
    double* w = take(mathlib::c2dZohTfWork(ddEff));
    mathlib::c2dZohTf(num, ndEff, sys->den, ddEff, g.dt, b, a, w);
    double* y = valuesOf(0) + g.lead;
    zohStepRecurrence(b, zohM, a, ddEff, g.k0 + 200, y);
    if (g.k0 > 0) std::memmove(y, y + g.k0, sizeof(double) * 201);
  } else if (!tf && !discrete) {
    double* Ad = take(int64_t(n) * n);
    double* Bd = take(n);
    double* w = take(mathlib::c2dZohSsWork(n, 1));
    double* x = take(n);
    double* next = take(n);
    double* Cp = take(int64_t(p) * n);
    double* Dp = take(p);
    if (n > 0) mathlib::c2dZohSs(sys->A, sys->B, n, 1, g.dt, Ad, Bd, w);
    for (int32_t i = 0; i < p; ++i) {
      if (mode == kStepResponse) {
        for (int32_t j = 0; j < n; ++j) Cp[int64_t(i) * n + j] = sys->C[int64_t(i) * n + j];
        Dp[i] = sys->D[i];
      } else {
        // The impulse response is the derivative of the step response.
        for (int32_t j = 0; j < n; ++j) {
          double s = 0;
          for (int32_t l = 0; l < n; ++l) s += sys->C[int64_t(i) * n + l] * sys->A[int64_t(l) * n + j];
          Cp[int64_t(i) * n + j] = s;
        }
        double s = 0;
        for (int32_t l = 0; l < n; ++l) s += sys->C[int64_t(i) * n + l] * sys->B[l];
        Dp[i] = s;
      }
    }
    for (int32_t j = 0; j < n; ++j) x[j] = 0;
    for (int32_t k = 0; k <= g.k0 + 200; ++k) {
      if (k >= g.k0) {
        for (int32_t i = 0; i < p; ++i) valuesOf(i)[g.lead + (k - g.k0)] = output(Cp, Dp, true, x, n, i);
      }
      stateUpdate(Ad, Bd, true, x, n, next);
      double* swap = x;
      x = next;
      next = swap;
    }
  } else if (tf) {
    double* y = valuesOf(0) + discreteSampleOffset(g);
    discreteTfRecurrence(sys->num, nd, sys->den, dd, g.Ns, mode, y);
  } else {
    double* x = take(n);
    double* next = take(n);
    for (int32_t j = 0; j < n; ++j) x[j] = 0;
    const int64_t offset = discreteSampleOffset(g);
    for (int32_t k = 0; k <= g.Ns; ++k) {
      const bool input = mode == kStepResponse || k == 0;
      for (int32_t i = 0; i < p; ++i) valuesOf(i)[offset + k] = output(sys->C, sys->D, input, x, n, i);
      stateUpdate(sys->A, sys->B, input, x, n, next);
      double* swap = x;
      x = next;
      next = swap;
    }
  }
  if (discrete && g.layout == kLayoutStairs) {
    for (int32_t j = 0; j < curves; ++j) expandStairs(g, valuesOf(j));
  }

  // 5. The times, once a curve.
  writeTimes(g, discrete, T0, Ts, first + kElemHeaderDoubles + 1);
  for (int32_t j = 1; j < curves; ++j)
    std::memcpy(first + j * element + kElemHeaderDoubles + 1, first + kElemHeaderDoubles + 1, sizeof(double) * size_t(N));

  // 6. The elements, or the results.
  if (nargout < 1) {
    for (int32_t j = 0; j < curves; ++j) {
      double* e = first + j * element;
      e[kElemHeaderDoubles] = double(N);
      writeElementHeader(e, kElemPolyline, id, curveIndex, styles[j].styleWord, styleColorWord(&styles[j]),
                         int32_t(2 * N + 1));
      if (gs != nullptr) widenAutoScale(gs, e + kElemHeaderDoubles + 1, e + kElemHeaderDoubles + 1 + N, nullptr, int32_t(N));
    }
    *used += int32_t(curves * element);
    return stOk;
  }
  double* re = nullptr;
  if (nargout >= 2) {
    if ((st = pushNewMatrix(ctx, int32_t(N), 1, &re, nullptr)) != stOk) return st;
    std::memcpy(re, first + kElemHeaderDoubles + 1, sizeof(double) * size_t(N));
  }
  if ((st = pushNewMatrix(ctx, int32_t(N), curves, &re, nullptr)) != stOk) return st;
  for (int64_t k = 0; k < N; ++k)
    for (int32_t j = 0; j < curves; ++j) re[k * curves + j] = valuesOf(j)[k];
  return stOk;
}

int32_t stepPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                 LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                 const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return timeResponsePlot(ctx, nargout, buffer, capacity, used, sys, discrete, Ts, values, valueCount, styles, id,
                          curveIndex, gs, kStepResponse);
}

int32_t impulsePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                    LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                    const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return timeResponsePlot(ctx, nargout, buffer, capacity, used, sys, discrete, Ts, values, valueCount, styles, id,
                          curveIndex, gs, kImpulseResponse);
}
