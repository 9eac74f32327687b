// The generators of nyquist, dnyquist, nichols and dnichols.
//
// One curve per transfer-function row: the Nyquist curve (Re G, Im G) or
// the Nichols curve (phase of G, |G|). With a value vector the response is
// evaluated at exactly those frequencies (s = j w, or z = e^(j w Ts) for
// the discrete commands, which run with Ts = 1); without one the tracers of
// nyquist_trace.h choose the frequencies for the figure's view: the
// visible window when the axis has given or locked limits, else a wide
// default with a tolerance of 0.05.
//
// The payload is built in the draw buffer at *used + 6 in either case: n,
// the n x values, the n y values, and the n frequencies when the results
// ask for them (one or three outputs). Drawn, it is a Polyline of the row's
// style; returned, its rows become n x 1 columns, pushed so that the first
// output ends on top: [frequencies,] then y, then x for nyquist (Re first,
// Im second) and the phase, then |G| for nichols (|G| first, phase second).
//
// A Nyquist figure widens its automatic limits by the square [-5, 5]^2
// only, so that a large curve does not shrink the part round -1 to nothing;
// a Nichols curve widens them by its points, or, for a system with an
// integrator (no finite static gain), by its phase span and its smallest
// magnitude up to a magnitude of 5.
//
// A continuous system without a value vector is traced through the
// substitution s = (z - 1)/(z + 1), which needs a proper system: an improper
// one is refused there with 20 (with a value vector it is evaluated as it
// stands).
#include <cmath>
#include <cstdint>

#include "engine/stack.h"
#include "engine/status.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "lsysplot/lti_plot.h"
#include "lsysplot/nyquist_trace.h"
#include "numeric/freq_response.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kNicholsDefaultRange = 1e18;
constexpr double kDefaultTolerance = 0.05;
constexpr double kNyquistDefaultRange = 50;
constexpr double kNyquistAutoSquare = 5;
constexpr double kNicholsIntegratorTop = 5;

int32_t clampedMaximum(int64_t points) { return points > INT32_MAX ? INT32_MAX : int32_t(points); }

// The payload at the given frequencies; answers its length.
int32_t evaluateAtValues(const LinearSystem* sys, bool nichols, bool discrete, double Ts, const double* values,
                         int32_t count, bool store, double* p) {
  const int64_t n = count;
  p[0] = double(count);
  double ref = -kHalfPi;
  for (int64_t i = 0; i < n; ++i) {
    const double w = values[i];
    double re, im;
    if (discrete) {
      const double theta = w * Ts;
      evalRationalAtComplex(sys->num, sys->numDegree, sys->den, sys->denDegree, std::cos(theta), std::sin(theta), &re,
                            &im);
    } else {
      evalRationalAtComplex(sys->num, sys->numDegree, sys->den, sys->denDegree, 0.0, w, &re, &im);
    }
    if (nichols) {
      const double phase = unwrapPhase(std::atan2(im, re), ref);
      ref = phase;
      p[1 + i] = phase;
      p[1 + n + i] = std::sqrt(re * re + im * im);
    } else {
      p[1 + i] = re;
      p[1 + n + i] = im;
    }
    if (store) p[1 + 2 * n + i] = w;
  }
  return int32_t((store ? 3 : 2) * n + 1);
}

// The view range and tolerance of one axis for tracing: the visible range
// and two pixels when the axis has given or locked limits, else the default.
void traceAxis(const GraphicsState* gs, int32_t axis, double range, double* lo, double* hi, double* tol) {
  if (gs->limitMode[axis] >= kLimitGiven) {
    if (axis == 0) {
      visibleRangeX(gs, lo, hi);
      *tol = 2 / std::fabs(gs->xScale);
    } else {
      visibleRangeY(gs, lo, hi);
      *tol = 2 / std::fabs(gs->yScale);
    }
    return;
  }
  *lo = -range;
  *hi = range;
  *tol = kDefaultTolerance;
}

int32_t traceNyquist(const LinearSystem* sys, bool discrete, bool store, const GraphicsState* gs, double* p,
                     int32_t room, int32_t* length) {
  TraceWindow w;
  double tol, ignored;
  traceAxis(gs, 0, kNyquistDefaultRange, &w.xmin, &w.xmax, &tol);
  traceAxis(gs, 1, kNyquistDefaultRange, &w.ymin, &w.ymax, &ignored);
  const int32_t dd = sys->denDegree;
  if (800 * int64_t(dd) + 10 > room) return stDrawBufferTooSmall;
  const int32_t maximum = clampedMaximum(400 * int64_t(dd));
  *length = discrete ? traceNyquistCurve(sys->den, dd, sys->num, sys->numDegree, tol, store, w, p, room, maximum)
                     : traceNyquistCurveContinuous(sys->den, dd, sys->num, sys->numDegree, tol, store, w, p, room,
                                                   maximum);
  return stOk;
}

int32_t traceNichols(const LinearSystem* sys, bool discrete, bool store, const GraphicsState* gs, double* p,
                     int32_t room, int32_t* length) {
  TraceWindow w;
  double phaseTol, magnitudeTol;
  traceAxis(gs, 0, kNicholsDefaultRange, &w.xmin, &w.xmax, &phaseTol);
  traceAxis(gs, 1, kNicholsDefaultRange, &w.ymin, &w.ymax, &magnitudeTol);
  if (room < 1) return stDrawBufferTooSmall;  // the element's count word
  const bool logarithmic = (gs->scaleFlags & (kScaleLogY | kScaleDbY)) != 0;
  const int32_t dd = sys->denDegree;
  const int32_t maximum = clampedMaximum(100 * int64_t(dd));
  *length = discrete ? traceNicholsCurve(sys->den, dd, sys->num, sys->numDegree, phaseTol, magnitudeTol,
                                         logarithmic, store, w, p, room, maximum)
                     : traceNicholsCurveContinuous(sys->den, dd, sys->num, sys->numDegree, phaseTol, magnitudeTol,
                                                   logarithmic, store, w, p, room, maximum);
  return stOk;
}

// Whether G has a finite value at frequency 0.
bool hasStaticGain(const LinearSystem* sys, bool discrete) {
  if (!discrete) return sys->den[sys->denDegree] != 0;
  double sum = 0;
  for (int32_t k = 0; k <= sys->denDegree; ++k) sum += sys->den[k];
  return std::fabs(sum) >= 1e-9;
}

void widenForNichols(GraphicsState* gs, const LinearSystem* sys, bool discrete, const double* p) {
  const int32_t n = int32_t(p[0]);
  const double* phase = p + 1;
  const double* magnitude = p + 1 + n;
  if (hasStaticGain(sys, discrete)) {
    widenAutoScale(gs, phase, magnitude, nullptr, n);
    return;
  }
  // An integrator: the magnitude grows without bound towards frequency 0.
  double lo = INFINITY, hi = -INFINITY, smallest = INFINITY;
  for (int32_t k = 0; k < n; ++k) {
    if (phase[k] < lo) lo = phase[k];
    if (phase[k] > hi) hi = phase[k];
    if (magnitude[k] < smallest) smallest = magnitude[k];
  }
  if (!(lo <= hi) || !(smallest < INFINITY)) return;  // no points (or none finite) to widen by
  const double x[2] = {lo, hi}, y[2] = {smallest, kNicholsIntegratorTop};
  widenAutoScale(gs, x, y, nullptr, 2);
}

// The n x 1 column of `from` pushed as a new value.
int32_t pushColumn(EngineContext* ctx, const double* from, int32_t n) {
  double* re = nullptr;
  double* im = nullptr;
  const int32_t st = pushNewMatrix(ctx, n, 1, &re, &im);
  if (st != stOk) return st;
  for (int32_t k = 0; k < n; ++k) re[k] = from[k];
  return stOk;
}

int32_t frequencyCurvePlot(bool nichols, EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity,
                           int32_t* used, LinearSystem* sys, bool discrete, double Ts, const double* values,
                           int32_t valueCount, const DrawStyle* styles, double id, double curveIndex,
                           GraphicsState* gs) {
  const bool store = nargout == 1 || nargout == 3;
  double* p = buffer + *used + kElemHeaderDoubles;
  int32_t length = 0;
  if (values != nullptr) {
    const int64_t need = (store ? 3 : 2) * int64_t(valueCount) + 1;
    if (!(int64_t(*used) + need + kElemHeaderDoubles < capacity)) return stDrawBufferTooSmall;
    length = evaluateAtValues(sys, nichols, discrete, Ts, values, valueCount, store, p);
  } else {
    if (!discrete && sys->numDegree > sys->denDegree) return stIncompSize;
    const int32_t room = capacity - *used - kElemHeaderDoubles;
    const int32_t st = nichols ? traceNichols(sys, discrete, store, gs, p, room, &length)
                               : traceNyquist(sys, discrete, store, gs, p, room, &length);
    if (st != stOk) return st;
  }
  if (nargout <= 0) {
    if (nichols) {
      widenForNichols(gs, sys, discrete, p);
    } else {
      const double square[2] = {-kNyquistAutoSquare, kNyquistAutoSquare};
      widenAutoScale(gs, square, square, nullptr, 2);
    }
    finishElement(buffer, used, kElemPolyline, id, curveIndex, styles[0].styleWord, styleColorWord(styles), length);
    return stOk;
  }
  const int32_t n = int32_t(p[0]);
  if (store) {
    const int32_t st = pushColumn(ctx, p + 1 + 2 * int64_t(n), n);
    if (st != stOk) return st;
  }
  if (nargout >= 2) {
    // Nyquist: Im, then Re on top; Nichols: the phase, then |G| on top.
    const double* second = nichols ? p + 1 : p + 1 + n;
    const double* first = nichols ? p + 1 + n : p + 1;
    int32_t st = pushColumn(ctx, second, n);
    if (st == stOk) st = pushColumn(ctx, first, n);
    if (st != stOk) return st;
  }
  return stOk;
}

}  // namespace

int32_t nyquistPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                    LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                    const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return frequencyCurvePlot(false, ctx, nargout, buffer, capacity, used, sys, discrete, Ts, values, valueCount,
                            styles, id, curveIndex, gs);
}

int32_t nicholsPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                    LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                    const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return frequencyCurvePlot(true, ctx, nargout, buffer, capacity, used, sys, discrete, Ts, values, valueCount,
                            styles, id, curveIndex, gs);
}
