// Bode magnitude and phase plots and singular-value plots: the generators
// of bodemag, bodephase, sigma and their discrete twins. All three forward
// to frequencyResponsePlot with a mode letter: 'm' |G|, 'p' the unwrapped
// phase of G in radians, 's' the singular values of the response matrix.
//
// The whole response is computed when the command runs, on a grid of N
// frequencies (the value vector, or 200 points over a range chosen by the
// figure's fixed x limits, the sampling time or the poles). The curves are
// built in place as Polyline elements of 2N + 7 doubles from *used, so that
// drawing only writes their headers; results are pushed from the same place
// (the buffer's free tail), which is why the room test holds for both forms.
// A state-space model also takes its work arrays from the tail after the
// curves: the p (or m) response values, as many imaginary parts, then the
// scratch of the response kernel, which the balancing step borrows first.
//
// Magnitudes stay plain ratios and phases radians: decibels and logarithmic
// frequencies are display settings of the figure. Values at a pole (an
// infinity or NaN) are stored as they come.
#include <cmath>

#include "engine/stack.h"
#include "engine/status.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "lsysplot/lti_plot.h"
#include "numeric/balance.h"
#include "numeric/default_ranges.h"
#include "numeric/freq_response.h"

namespace {

constexpr int32_t kDefaultPoints = 200;
constexpr double kPi = 3.14159265358979323846;

// Scales A of a state-space model by balanceMatrix's power-of-two diagonal
// similarity D^-1 A D and B, C with it (row i of B divided by d_i, column j
// of C multiplied by d_j): the transfer function stays the same. scale: n
// doubles of work. A transfer function is left alone.
void balanceSystem(LinearSystem* sys, double* scale) {
  if (sys->kind != kStateSpace || sys->n <= 0) return;
  const int32_t n = sys->n, m = sys->m, p = sys->p;
  balanceMatrix(sys->A, nullptr, n, scale);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) sys->B[int64_t(i) * m + j] /= scale[i];
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j < n; ++j) sys->C[int64_t(i) * n + j] *= scale[j];
}

// phi moved by whole turns to within pi of the reference (at most 20 turns
// each way); a NaN phase or reference stays as it is.
double unwrapPhase(double phi, double ref) {
  if (std::isnan(phi) || std::isnan(ref)) return phi;
  for (int32_t i = 0; i < 20 && phi > ref + kPi; ++i) phi -= 2 * kPi;
  for (int32_t i = 0; i < 20 && phi < ref - kPi; ++i) phi += 2 * kPi;
  return phi;
}

// Whether the angle v still has a usable cosine and sine: far out (|v|
// beyond about 1e9) cos v and cos(2 pi - v) part.
bool angleUsable(double v) {
  return std::fabs(std::cos(v) - std::cos(2 * kPi - v)) + std::fabs(std::sin(2 * kPi - v) + std::sin(v)) <= 1e-7;
}

// The frequency range when no value vector is given (rules in order): the
// figure's given or locked x limits, pi/Ts for a discrete system, else the
// poles. 10001 when the poles' scratch does not fit after *used.
int32_t frequencyRange(const LinearSystem* sys, bool discrete, double Ts, const GraphicsState* gs, double* buffer,
                       int32_t capacity, int32_t used, double* wmin, double* wmax) {
  const bool logAxis = gs != nullptr && (gs->scaleFlags & kScaleLogX) != 0;
  if (gs != nullptr && gs->limitMode[0] >= kLimitGiven) {
    visibleRangeX(gs, wmin, wmax);
    if (*wmin < 0 && 0 < *wmax && *wmax > -10 * *wmin) *wmin = 0;
    return stOk;
  }
  if (discrete) {
    *wmax = kPi / Ts;
    *wmin = logAxis ? kPi / (1000 * Ts) : 0;
    return stOk;
  }
  if (sys->kind == kTransferFunction) {
    if (!(int64_t(used) + 3 * int64_t(sys->denDegree) + 1 < capacity)) return stDrawBufferTooSmall;
    freqRangeFromPolyRoots(sys->den, sys->denDegree, logAxis ? 1 : 0, buffer + used, wmin, wmax);
    return stOk;
  }
  if (!(int64_t(used) + int64_t(sys->n) * (sys->n + 3) < capacity)) return stDrawBufferTooSmall;
  freqRangeFromEigenvalues(sys->A, sys->n, logAxis ? 1 : 0, buffer + used, wmin, wmax);
  return stOk;
}

// The three generators' common body; mode 'm', 'p' or 's'.
int32_t frequencyResponsePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                              LinearSystem* sys, char mode, bool discrete, double Ts, const double* values,
                              int32_t valueCount, const DrawStyle* styles, double id, double curveIndex,
                              GraphicsState* gs) {
  const bool given = values != nullptr;
  const int32_t N = given ? valueCount : kDefaultPoints;
  if (N < 0) return stIllegal;
  const bool stateSpace = sys->kind == kStateSpace;
  const int32_t n = stateSpace ? sys->n : 0, m = stateSpace ? sys->m : 0, p = stateSpace ? sys->p : 0;

  double wmin = 0, wmax = 0;
  if (!given) {
    const int32_t st = frequencyRange(sys, discrete, Ts, gs, buffer, capacity, *used, &wmin, &wmax);
    if (st != stOk) return st;
  }

  // Room: the curves, then for a state space the response values and the
  // kernel's scratch (the singular values need their kernel's own size,
  // which the single-input response's estimate does not cover).
  const int32_t curves = !stateSpace ? 1 : (mode == 's' ? m : p);
  const int64_t curveDoubles = 2 * int64_t(N) + kElemHeaderDoubles + 1;
  int64_t need = int64_t(curves) * curveDoubles;
  int64_t scratchDoubles = 0;
  if (stateSpace) {
    if (mode == 's') {
      scratchDoubles = freqResponseSingularValuesWork(n, m, p);
      if (scratchDoubles < n) scratchDoubles = n;
    } else {
      scratchDoubles = 2 * int64_t(n) * (n + p) + n;
    }
    need += 2 * int64_t(curves) + scratchDoubles;
  }
  if (!(int64_t(*used) + need < capacity)) return stDrawBufferTooSmall;

  // A transfer function's one value needs no room in the buffer: the test
  // above leaves a single double after its curve.
  double* first = buffer + *used;
  double tfValue[2] = {0, 0};
  double* outRe = stateSpace ? first + int64_t(curves) * curveDoubles : &tfValue[0];
  double* outIm = stateSpace ? outRe + curves : &tfValue[1];
  double* scratch = stateSpace ? outIm + curves : nullptr;
  if (stateSpace) balanceSystem(sys, scratch);

  // The grid, in the first curve; the evaluated values accumulate on their
  // own (times Ts for a discrete system) and end on the range's end exactly.
  double* w = first + kElemHeaderDoubles + 1;
  const bool logGrid = !given && gs != nullptr && (gs->scaleFlags & kScaleLogX) != 0;
  const double scaleT = discrete ? Ts : 1.0;
  double ratio = 1, step = 0;
  if (!given && N > 1) {
    if (logGrid) ratio = std::pow(wmax / wmin, 1.0 / (N - 1));
    else step = (wmax - wmin) / (N - 1);
  }
  double v = wmin * scaleT;
  for (int32_t k = 0; k < N; ++k) {
    double eval = 0;
    if (given) {
      w[k] = values[k];
      eval = values[k] * scaleT;
    } else {
      if (k == 0) w[k] = wmin;
      else if (k == N - 1) w[k] = wmax;
      else w[k] = logGrid ? w[k - 1] * ratio : w[k - 1] + step;
      if (k > 0) v = logGrid ? v * ratio : v + step * scaleT;
      eval = k == N - 1 ? wmax * scaleT : v;
      if (!logGrid && !angleUsable(eval)) eval = 0;
    }
    const double sRe = discrete ? std::cos(eval) : 0.0;
    const double sIm = discrete ? std::sin(eval) : eval;

    if (!stateSpace) {
      evalRationalAtComplex(sys->num, sys->numDegree, sys->den, sys->denDegree, sRe, sIm, &outRe[0], &outIm[0]);
    } else if (mode == 's') {
      freqResponseSingularValues(sys->A, sys->B, sys->C, sys->D, n, m, p, sRe, sIm, outRe, scratch);
    } else {
      freqResponseSs(sys->A, sys->B, sys->C, sys->D, n, p, sRe, sIm, outRe, outIm, scratch);
    }
    for (int32_t c = 0; c < curves; ++c) {
      double* y = first + c * curveDoubles + kElemHeaderDoubles + 1 + N;
      if (mode == 's') {
        y[k] = outRe[c];
      } else if (mode == 'p') {
        y[k] = unwrapPhase(std::atan2(outIm[c], outRe[c]), k == 0 ? -kPi / 2 : y[k - 1]);
      } else {
        y[k] = std::sqrt(outRe[c] * outRe[c] + outIm[c] * outIm[c]);
      }
    }
  }
  for (int32_t c = 0; c < curves; ++c) {
    double* e = first + c * curveDoubles;
    e[kElemHeaderDoubles] = N;
    if (c > 0)
      for (int32_t k = 0; k < N; ++k) e[kElemHeaderDoubles + 1 + k] = w[k];
  }

  if (nargout <= 0) {
    for (int32_t c = 0; c < curves; ++c) {
      double* e = first + c * curveDoubles;
      writeElementHeader(e, kElemPolyline, id, curveIndex, styles[c].styleWord, styleColorWord(&styles[c]),
                         int32_t(2 * int64_t(N) + 1));
      widenAutoScale(gs, e + kElemHeaderDoubles + 1, e + kElemHeaderDoubles + 1 + N, nullptr, N);
    }
    *used += int32_t(int64_t(curves) * curveDoubles);
    return stOk;
  }

  double* re = nullptr;
  double* im = nullptr;
  int32_t st = stOk;
  if (nargout >= 2) {
    if ((st = pushNewMatrix(ctx, N, 1, &re, &im)) != stOk) return st;
    for (int32_t k = 0; k < N; ++k) re[k] = w[k];
  }
  if ((st = pushNewMatrix(ctx, N, curves, &re, &im)) != stOk) return st;
  for (int32_t c = 0; c < curves; ++c) {
    const double* y = first + c * curveDoubles + kElemHeaderDoubles + 1 + N;
    for (int32_t k = 0; k < N; ++k) re[int64_t(k) * curves + c] = y[k];
  }
  return stOk;
}

}  // namespace

int32_t bodeMagnitudePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                          LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                          const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return frequencyResponsePlot(ctx, nargout, buffer, capacity, used, sys, 'm', discrete, Ts, values, valueCount,
                               styles, id, curveIndex, gs);
}

int32_t bodePhasePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                      LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                      const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return frequencyResponsePlot(ctx, nargout, buffer, capacity, used, sys, 'p', discrete, Ts, values, valueCount,
                               styles, id, curveIndex, gs);
}

int32_t sigmaPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                  LinearSystem* sys, bool discrete, double Ts, const double* values, int32_t valueCount,
                  const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  return frequencyResponsePlot(ctx, nargout, buffer, capacity, used, sys, 's', discrete, Ts, values, valueCount,
                               styles, id, curveIndex, gs);
}
