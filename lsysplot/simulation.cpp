// Simulated and initial-condition responses: the two recurrences, the
// resampling of the input onto the grid and of the output onto the input's
// times, the generator of lsim/dlsim, the initial-state responses and the
// back ends with their argument grammars:
//   lsim      num, den, u, t [, atInputTimes] [, style [, id]]
//             A, B, C, D, u, t [, atInputTimes] [, style [, id]]
//   dlsim     num, den, u, Ts [, style [, id]]  /  A, B, C, D, u, Ts ...
//   initial   A, C, x0 [, style [, id]]  /  A, B, C, D, x0 [, style [, id]]
//   dinitial  A, C, Ts, x0 ...  /  A, B, C, D, Ts, x0 ...
#include "lsysplot/simulation.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "mathlib/discretize.h"

namespace {

// The stairs layout: the stairs flag and no higher style bit.
bool stairsStyle(const DrawStyle* s) { return (s->styleWord & 0xFC00) == kStyleStairs; }

// ceil((T1 - T0)/dt + 1) grid points, 0 when not positive (or NaN). Counts
// past the 32-bit range (more than any draw buffer holds) stop there, so that
// the sizes computed from them cannot overflow.
int64_t gridPointCount(double T0, double T1, double dt) {
  const int64_t N = clampToInt64(std::ceil((T1 - T0) / dt + 1));
  return N < 0 ? 0 : N > INT32_MAX ? INT32_MAX : N;
}

// [T0, T1] of a generator: the visible x range when the figure's x limits
// are given or locked.
bool visibleTimeRange(const GraphicsState* gs, double* T0, double* T1) {
  if (gs == nullptr || gs->limitMode[0] < kLimitGiven) return false;
  visibleRangeX(gs, T0, T1);
  return true;
}

// Copies n doubles between possibly overlapping places.
void moveDoubles(double* to, const double* from, int64_t n) {
  if (n > 0) std::memmove(to, from, size_t(n) * sizeof(double));
}

// Pushes t (N x 1) when nargout >= 2, then y (N x curves) whose curve c
// lies at values + c*stride (N values each).
int32_t pushCurves(EngineContext* ctx, int32_t nargout, const double* times, const double* values, int64_t stride,
                   int32_t N, int32_t curves) {
  double *re = nullptr, *im = nullptr;
  int32_t st = stOk;
  if (nargout >= 2) {
    if ((st = pushNewMatrix(ctx, N, 1, &re, &im)) != stOk) return st;
    for (int32_t k = 0; k < N; ++k) re[k] = times[k];
  }
  if ((st = pushNewMatrix(ctx, N, curves, &re, &im)) != stOk) return st;
  for (int32_t k = 0; k < N; ++k)
    for (int32_t c = 0; c < curves; ++c) re[int64_t(k) * curves + c] = values[c * stride + k];
  return stOk;
}

// Spreads a block of N times and `curves` blocks of N values at buffer[used]
// into one Polyline a curve from used on (the last first, values moved
// before times, so that nothing is overwritten), widening the limits.
int32_t emitCurveBlock(double* buffer, int32_t capacity, int32_t* used, int32_t N, int32_t curves,
                       const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs) {
  const int64_t element = 2 * int64_t(N) + 7;
  if (element * curves > int64_t(capacity) - *used) return stDrawBufferTooSmall;
  double* block = buffer + *used;
  for (int32_t j = curves - 1; j >= 0; --j) {
    widenAutoScale(gs, block, block + int64_t(j + 1) * N, nullptr, N);
    double* e = block + j * element;
    moveDoubles(e + 7 + N, block + int64_t(j + 1) * N, N);
    moveDoubles(e + 7, block, N);
    e[6] = N;
    writeElementHeader(e, kElemPolyline, id, curveIndex + j, styles[j].styleWord, styleColorWord(&styles[j]),
                       int32_t(2 * int64_t(N) + 1));
  }
  *used += int32_t(element * curves);
  return stOk;
}

// The Polyline payload at buffer[used + 6] (N, times, values) as the curve's
// element, or its arrays as the results.
int32_t emitPayload(EngineContext* ctx, int32_t nargout, double* buffer, int32_t* used, const DrawStyle* style,
                    double id, double curveIndex, GraphicsState* gs) {
  const double* payload = buffer + *used + kElemHeaderDoubles;
  const int32_t N = int32_t(payload[0]);
  if (nargout > 0) return pushCurves(ctx, nargout, payload + 1, payload + 1 + N, N, N, 1);
  widenAutoScale(gs, payload + 1, payload + 1 + N, nullptr, N);
  finishElement(buffer, used, kElemPolyline, id, curveIndex, style->styleWord, styleColorWord(style), 2 * N + 1);
  return stOk;
}

}  // namespace

int32_t simulateTransferFunction(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                                 const double* u, int64_t uCount, double dt, double T0, double T1, bool stairs,
                                 double* buffer, int32_t capacity, int32_t* position) {
  const int64_t pos = *position;
  if (dt < 0) {
    if (pos >= capacity) return stDrawBufferTooSmall;
    buffer[pos] = 0;
    *position = int32_t(pos + 1);
    return stOk;
  }
  if (dt == 0) return stDrawBufferTooSmall;
  const int64_t N = gridPointCount(T0, T1, dt);
  const int64_t W = stairs ? 2 * N : N;
  if (2 * W + 1 > int64_t(capacity) - pos) return stDrawBufferTooSmall;
  double* t = buffer + pos + 1;
  double* y = t + W;
  double tau = T0;
  for (int64_t k = 0; k < N; ++k) {
    t[k] = tau;
    tau = tau + dt;
  }
  const int64_t r = int64_t(denDegree) - numDegree;
  for (int64_t k = 0; k < N; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    const int64_t kk = k - r;
    double s = 0;
    for (int64_t j = 0; j <= numDegree && j <= kk; ++j) {
      const int64_t q = kk - j;
      if (q < uCount) s = s + num[j] * u[q];
    }
    for (int64_t i = 1; i <= denDegree && i <= k; ++i) s = s - den[i] * y[k - i];
    y[k] = s / den[0];
  }
  if (stairs) {
    for (int64_t k = N - 1; k >= 0; --k) {
      const double a = t[k], v = y[k];
      t[2 * k] = a;
      t[2 * k + 1] = a + dt;
      y[2 * k] = v;
      y[2 * k + 1] = v;
    }
  }
  buffer[pos] = double(W);
  *position = int32_t(pos + 1 + 2 * W);
  return stOk;
}

int32_t simulateStateSpace(const double* A, const double* B, const double* C, const double* D, int32_t n, int32_t m,
                           int32_t p, const double* u, int64_t uCount, double dt, double T0, double T1, bool stairs,
                           double* out, int64_t space, int32_t* count) {
  if (dt < 0) {
    *count = 0;
    return stOk;
  }
  if (dt == 0) return stDrawBufferTooSmall;
  const int64_t N = gridPointCount(T0, T1, dt);
  const int64_t W = stairs ? 2 * N : N;
  if ((int64_t(p) + 1) * W + 2 * int64_t(n) > space) return stDrawBufferTooSmall;
  double* x = out + (int64_t(p) + 1) * W;
  double* xn = x + n;
  for (int32_t i = 0; i < n; ++i) x[i] = 0;
  double tau = T0;
  for (int64_t k = 0; k < N; ++k) {
    const double* uk = k < uCount && u != nullptr ? u + k * m : nullptr;
    for (int32_t i = 0; i < p; ++i) {
      double v = 0;
      for (int32_t j = 0; j < n; ++j) v = v + C[int64_t(i) * n + j] * x[j];
      if (uk != nullptr && D != nullptr)
        for (int32_t l = 0; l < m; ++l) v = v + D[int64_t(i) * m + l] * uk[l];
      double* y = out + (int64_t(i) + 1) * W;
      if (stairs) {
        y[2 * k] = v;
        y[2 * k + 1] = v;
      } else {
        y[k] = v;
      }
    }
    if (stairs) {
      out[2 * k] = tau;
      out[2 * k + 1] = tau + dt;
    } else {
      out[k] = tau;
    }
    for (int32_t i = 0; i < n; ++i) {
      double v = 0;
      for (int32_t j = 0; j < n; ++j) v = v + A[int64_t(i) * n + j] * x[j];
      if (uk != nullptr)
        for (int32_t l = 0; l < m; ++l) v = v + B[int64_t(i) * m + l] * uk[l];
      xn[i] = v;
    }
    for (int32_t i = 0; i < n; ++i) x[i] = xn[i];
    tau = tau + dt;
  }
  *count = int32_t(W);
  return stOk;
}

int32_t resampleAtTimes(double* block, int32_t p, int32_t N, int64_t space, const double* tq, int32_t nq) {
  const int64_t most = N > nq ? N : nq;
  if ((most + nq) * (int64_t(p) + 1) > space) return stDrawBufferTooSmall;
  const double* tau = block;
  double* out = block + (int64_t(p) + 1) * most;
  int64_t j = 0;
  bool placed = false, stopped = false;
  for (int32_t q = 0; q < nq; ++q) {
    const double t = tq[q];
    out[q] = t;
    if (!stopped && (N == 0 || t >= tau[N - 1])) stopped = true;
    if (stopped) {
      for (int32_t i = 0; i < p; ++i) out[int64_t(i + 1) * nq + q] = placed ? block[int64_t(i + 2) * N - 1] : 0.0;
      continue;
    }
    if (t < tau[0]) {
      for (int32_t i = 0; i < p; ++i) out[int64_t(i + 1) * nq + q] = 0;
      continue;
    }
    while (j + 2 < N && t >= tau[j + 1]) ++j;
    const double w = (t - tau[j]) / (tau[j + 1] - tau[j]);
    for (int32_t i = 0; i < p; ++i) {
      const double* y = block + int64_t(i + 1) * N;
      out[int64_t(i + 1) * nq + q] = (1 - w) * y[j] + w * y[j + 1];
    }
    placed = true;
  }
  moveDoubles(block, out, (int64_t(p) + 1) * nq);
  return stOk;
}

void resampleInput(const double* t, const double* u, int32_t L, int32_t m, double T0, double dt, int64_t steps,
                   double* out) {
  double tau = T0;
  int64_t j = 0;
  bool ended = false;
  for (int64_t k = 0; k < steps; ++k) {
    double* row = out + k * m;
    if (!ended && L > 0 && tau >= t[L - 1]) ended = true;
    if (ended || u == nullptr || L == 0 || tau < t[0]) {
      for (int32_t l = 0; l < m; ++l) row[l] = 0;
    } else {
      while (j + 2 < L && tau >= t[j + 1]) ++j;
      const double t0 = t[j], t1 = t[j + 1];
      for (int32_t l = 0; l < m; ++l)
        row[l] = (u[j * m + l] * (t1 - tau) + u[(j + 1) * m + l] * (tau - t0)) / (t1 - t0);
    }
    tau = tau + dt;
  }
}

int32_t simulationPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity, int32_t* used,
                       const LinearSystem* sys, bool discrete, int32_t sampleCount, double Ts, const double* times,
                       const double* inputs, bool atInputTimes, const DrawStyle* styles, double id, double curveIndex,
                       GraphicsState* gs) {
  const int32_t L = sampleCount;
  const bool stairs = stairsStyle(&styles[0]);
  double T0 = 0, T1 = 0;
  if (!visibleTimeRange(gs, &T0, &T1)) {
    if (discrete) {
      T0 = 0;
      T1 = (L - 1) * Ts;
    } else if (L > 0) {
      T0 = times[0];
      T1 = times[L - 1];
    }
  }
  const int64_t room = int64_t(capacity) - *used;
  double* base = buffer + *used;
  int32_t st = stOk;

  if (sys->kind == kStateSpace) {
    const int32_t n = sys->n, m = sys->m, p = sys->p;
    int32_t N = 0;
    if (discrete) {
      st = simulateStateSpace(sys->A, sys->B, sys->C, sys->D, n, m, p, inputs, L, Ts, T0, T1, stairs, base, room, &N);
    } else {
      double dt = (T1 - T0) * 0.005;
      int64_t steps = 201;
      if (201 * int64_t(m) > room) return stDrawBufferTooSmall;
      // A finer grid where the input has shorter intervals, while the
      // buffer has room for it.
      if (room > 3015) {
        double dmin = dt;
        for (int32_t k = 0; k + 1 < L; ++k) {
          const double d = times[k + 1] - times[k];
          if (d < dmin) dmin = d;
        }
        if (dmin < dt) {
          const double s = (T1 - T0) / dmin + 1;
          if (s < 1000) {
            steps = clampToInt64(std::floor(s));
            dt = dmin;
          } else {
            steps = 1000;
            dt = (T1 - T0) / 999;
          }
        }
      }
      if (steps < 0) steps = 0;
      const int64_t N64 = n, M64 = m, P64 = p, K = N64 + 2 * M64;
      const int64_t matrices = (N64 + M64) * (N64 + P64) + 2 * (M64 + 2 * K * K) + N64;
      if (matrices + steps * M64 > room) return stDrawBufferTooSmall;
      double* Ad = buffer + capacity - matrices;
      double* Bd = Ad + N64 * N64;
      double* Dd = Bd + N64 * M64;
      double* work = Dd + P64 * M64;
      double* input = Ad - steps * M64;
      mathlib::c2dFohSs(sys->A, sys->B, sys->C, sys->D, n, m, p, dt, Ad, Bd, Dd, work);
      resampleInput(times, inputs, L, m, T0, dt, steps, input);
      st = simulateStateSpace(Ad, Bd, sys->C, Dd, n, m, p, input, steps, dt, T0, T1, stairs, base, input - base, &N);
    }
    if (st != stOk) return st;
    if (atInputTimes) {
      if ((st = resampleAtTimes(base, p, N, room, times, L)) != stOk) return st;
      N = L;
    }
    if (nargout > 0) return pushCurves(ctx, nargout, base, base + N, N, N, p);
    return emitCurveBlock(buffer, capacity, used, N, p, styles, id, curveIndex, gs);
  }

  const int32_t nd = sys->numDegree, dd = sys->denDegree;
  int32_t position = *used + kElemHeaderDoubles;
  if (discrete) {
    st = simulateTransferFunction(sys->num, nd, sys->den, dd, inputs, L, Ts, T0, T1, stairs, buffer, capacity,
                                  &position);
  } else {
    // Given samples are used as they are from 200 on; fewer are resampled.
    const bool direct = L >= 200;
    double dt = 1;
    int64_t steps = 1;
    if (direct) {
      dt = times[1] - times[0];
      steps = L;
    } else if (T1 > T0) {
      dt = (T1 - T0) * 0.005;
      steps = 201;
    }
    const int64_t polys = 2 * (int64_t(dd) + 1) + mathlib::c2dFohTfWork(dd);
    if (polys + 3 * steps > room) return stDrawBufferTooSmall;
    double* numD = buffer + capacity - polys;
    double* denD = numD + dd + 1;
    double* work = denD + dd + 1;
    if (dd == 0) {
      numD[0] = sys->num[0] / sys->den[0];
      denD[0] = 1;
    } else {
      mathlib::c2dFohTf(sys->num, nd, sys->den, dd, dt, numD, denD, work);
    }
    const double* input = inputs;
    int64_t uCount = L;
    int32_t limit = int32_t(numD - buffer);
    if (!direct) {
      double* resampled = numD - steps;
      resampleInput(times, inputs, L, 1, T0, dt, steps, resampled);
      input = resampled;
      uCount = steps;
      limit = int32_t(resampled - buffer);
    }
    st = simulateTransferFunction(numD, dd, denD, dd, input, uCount, dt, T0, T1, stairs, buffer, limit, &position);
  }
  if (st != stOk) return st;
  if (atInputTimes) {
    double* payload = base + kElemHeaderDoubles;
    if ((st = resampleAtTimes(payload + 1, 1, int32_t(payload[0]), room - kElemHeaderDoubles - 1, times, L)) != stOk)
      return st;
    payload[0] = L;
  }
  return emitPayload(ctx, nargout, buffer, used, &styles[0], id, curveIndex, gs);
}

namespace {

// One DrawStyle a curve (at least one, the first deciding stairs) in the
// free data space; 10001 when it has too few 8-byte units.
int32_t buildStyles(const char* style, int32_t styleLength, int32_t curves, void* freeSpace, int32_t freeBytes,
                    DrawStyle** out) {
  const int32_t count = curves > 0 ? curves : 1;
  if (int64_t(count) > freeBytes / 8) return stDrawBufferTooSmall;
  DrawStyle* styles = static_cast<DrawStyle*>(freeSpace);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t st = styleForCurve(style, styleLength, uint32_t(k), 0, nullptr, &styles[k]);
    if (st != stOk) return st;
  }
  *out = styles;
  return stOk;
}


// The back ends' first steps: the free data space above the arguments (for
// the styles), then the argument check.
int32_t beginBackEnd(EngineContext* ctx, int32_t nargin, int32_t* freeBytes, void** freeSpace) {
  if (nargin < 0) return stIllegal;
  freeDataSpace(ctx, freeBytes, freeSpace);
  return checkArgs(ctx, nargin, nullptr);
}

// A drawing call into an empty buffer starts the figure: the BeginMarker and
// new automatic limits.
int32_t startFigure(double* buffer, int32_t capacity, int32_t* used, GraphicsState* gs) {
  if (*used != 0) return stOk;
  if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
  resetLimits(gs);
  return stOk;
}

// The optional id and style string on top of the stack (id above style).
int32_t popIdAndStyle(EngineContext* ctx, bool hasId, bool hasStyle, double* id, const char** style,
                      int32_t* styleLength) {
  int32_t st = stOk;
  if (hasId && (st = popRealScalar(ctx, id)) != stOk) return st;
  if (hasStyle) {
    char* text = nullptr;
    if ((st = toCString(ctx, 0, &text, styleLength)) != stOk) return st;
    *style = text;
    dropValues(ctx, 0, 1);
  }
  return stOk;
}

}  // namespace

int32_t appendSimulation(bool discrete, EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                         double* buffer, int32_t capacity, int32_t* used) {
  int32_t freeBytes = 0;
  void* freeSpace = nullptr;
  int32_t st = beginBackEnd(ctx, nargin, &freeBytes, &freeSpace);
  if (st != stOk) return st;

  // The transfer-function form: at most four arguments, or a fifth that is
  // text or logical.
  const bool tf = nargin <= 4 || isCharArray(ctx, nargin - 5) != 0 || isLogicalArray(ctx, nargin - 5) != 0;
  const int32_t matrices = tf ? 4 : 6;
  if (nargin < matrices) return stTooFewArgin;
  bool atInputTimes = false;
  if (!discrete && nargin > matrices && isLogicalArray(ctx, nargin - 1 - matrices) != 0) {
    if ((st = getBoolean(ctx, nargin - 1 - matrices, &atInputTimes)) != stOk) return st;
    dropValues(ctx, nargin - 1 - matrices, 1);
    --nargin;
  }
  if (nargin > matrices + 2) return stTooManyArgin;
  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  if ((st = popIdAndStyle(ctx, nargin >= matrices + 2, nargin >= matrices + 1, &id, &style, &styleLength)) != stOk)
    return st;

  // The input and its times (lsim) or the sampling period (dlsim).
  int32_t ur = 0, uc = 0, tCount = 0;
  double *u = nullptr, *t = nullptr, *im = nullptr;
  double Ts = 1;
  if ((st = getPlainMatrix(ctx, 1, &ur, &uc, &u, &im)) != stOk) return st;
  if (discrete) {
    if ((st = getRealScalar(ctx, 0, &Ts)) != stOk) return st;
  } else {
    if ((st = getDoubleArray(ctx, 0, nullptr, nullptr, &tCount, &t, &im)) != stOk) return st;
    if (tCount != ur) {
      if (ur != 1 || uc != tCount) return stIncompSize;
      ur = tCount;
      uc = 1;
    }
  }
  const bool drawing = nargout <= 0;
  DrawStyle* styles = nullptr;

  if (!tf) {
    int32_t ar = 0, ac = 0, br = 0, bc = 0, cr = 0, cc = 0, p = 0, m = 0;
    double *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
    if ((st = getPlainMatrix(ctx, 5, &ar, &ac, &A, &im)) != stOk) return st;
    if (ar != ac) return stIncompSize;
    if ((st = getPlainMatrix(ctx, 2, &p, &m, &D, &im)) != stOk) return st;
    // dlsim: a single row of samples is one input.
    if (discrete && ur == 1 && uc != m && m == 1) {
      ur = uc;
      uc = 1;
    }
    if (uc != m && uc != 0) return stIncompSize;
    if ((st = getPlainMatrix(ctx, 3, &cr, &cc, &C, &im)) != stOk) return st;
    if (cr != p || cc != ar) return stIncompSize;
    if ((st = getPlainMatrix(ctx, 4, &br, &bc, &B, &im)) != stOk) return st;
    if (br != ar || bc != m) return stIncompSize;
    if (drawing && (st = startFigure(buffer, capacity, used, gs)) != stOk) return st;
    if ((st = buildStyles(style, styleLength, p, freeSpace, freeBytes, &styles)) != stOk) return st;
    LinearSystem sys = stateSpaceSystem(A, B, C, D, ar, m, p);
    const int32_t L = discrete ? ur : tCount;
    st = simulationPlot(ctx, nargout, buffer, capacity, used, &sys, discrete, L, Ts, t, uc == 0 ? nullptr : u,
                        atInputTimes, styles, id, 1, gs);
  } else {
    int32_t nr = 0, nc = 0, dr = 0, dc = 0;
    double *num = nullptr, *den = nullptr;
    if ((st = getPlainMatrix(ctx, 2, &dr, &dc, &den, &im)) != stOk) return st;
    if ((st = getPlainMatrix(ctx, 3, &nr, &nc, &num, &im)) != stOk) return st;
    if ((nr > 1 && dr > 1 && nr != dr) || nc > dc) return stIncompSize;
    // A system needs a denominator and a numerator, and samples for every
    // given time.
    if (nr == 0 || dr == 0 || nc == 0) return stIncompSize;
    const int32_t samples = ur * uc;
    if (!discrete && samples < tCount) return stIncompSize;
    const int32_t systems = nr > dr ? nr : dr;
    if (drawing && (st = startFigure(buffer, capacity, used, gs)) != stOk) return st;
    if ((st = buildStyles(style, styleLength, systems, freeSpace, freeBytes, &styles)) != stOk) return st;
    if (systems > 1 && nargout >= 1) return stBadSize;
    for (int32_t i = 0; i < systems; ++i) {
      const double* numRow = num + (nr > 1 ? int64_t(i) * nc : 0);
      const double* denRow = den + (dr > 1 ? int64_t(i) * dc : 0);
      LinearSystem sys = transferFunctionRows(const_cast<double*>(numRow), nc, const_cast<double*>(denRow), dc);
      // A denominator whose leading coefficients vanish can leave the
      // system improper: its output would need inputs not yet given.
      if (sys.numDegree > sys.denDegree) return stIncompSize;
      const int32_t L = discrete ? samples : tCount;
      st = simulationPlot(ctx, nargout, buffer, capacity, used, &sys, discrete, L, Ts, t, u, atInputTimes,
                          &styles[i], id, 1, gs);
      if (st != stOk) return st;
    }
  }
  if (st != stOk) return st;
  dropValues(ctx, nargout > 0 ? nargout : 0, matrices);
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}

int32_t appendInitialResponse(bool discrete, EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                              double* buffer, int32_t capacity, int32_t* used) {
  int32_t freeBytes = 0;
  void* freeSpace = nullptr;
  int32_t st = beginBackEnd(ctx, nargin, &freeBytes, &freeSpace);
  if (st != stOk) return st;
  const int32_t d = discrete ? 1 : 0;
  // The four-matrix form: more than 5 (dinitial 6) arguments, or exactly
  // that many with a second-last argument that is not text.
  const int32_t pivot = 5 + d;
  const int32_t f = nargin > pivot || (nargin == pivot && isCharArray(ctx, 1) == 0) ? 1 : 0;
  const int32_t matrices = 2 + 2 * f + 1 + d;
  if (nargin < matrices) return stTooFewArgin;
  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  if ((st = popIdAndStyle(ctx, nargin >= 2 * f + 5 + d, nargin >= 2 * f + 4 + d, &id, &style, &styleLength)) != stOk)
    return st;

  int32_t xr = 0, xc = 0, cr = 0, cc = 0, ar = 0, ac = 0, p = 0, m = 0;
  double *x0 = nullptr, *C = nullptr, *A = nullptr, *im = nullptr, *unused = nullptr;
  double Ts = 1;
  if ((st = getPlainMatrix(ctx, 0, &xr, &xc, &x0, &im)) != stOk) return st;
  if (xc > 1) return stNonColumnVector;
  const int32_t n = xc == 0 ? 0 : xr;
  if (discrete && (st = getRealScalar(ctx, 1, &Ts)) != stOk) return st;
  if ((st = getPlainMatrix(ctx, 1 + d + f, &cr, &cc, &C, &im)) != stOk) return st;
  // The outputs: D's rows in the four-matrix form, else C's.
  p = cr;
  if (f) {
    if ((st = getPlainMatrix(ctx, 1 + d, &p, &m, &unused, &im)) != stOk) return st;
    if (cr != p && cc != 0) return stIncompSize;
  }
  if (cc != n) return stIncompSize;
  if (f) {
    int32_t br = 0, bc = 0;
    if ((st = getPlainMatrix(ctx, 3 + d, &br, &bc, &unused, &im)) != stOk) return st;
    if (br != n || (m > 0 && bc != m)) return stIncompSize;
  }
  if ((st = getPlainMatrix(ctx, matrices - 1, &ar, &ac, &A, &im)) != stOk) return st;
  if (ar != n || ac != n) return stIncompSize;

  if (nargout <= 0) {
    if ((st = startFigure(buffer, capacity, used, gs)) != stOk) return st;
    const int64_t N64 = n, P64 = p;
    if (N64 * (P64 + N64 + 1) + 11 > int64_t(capacity) - *used) return stDrawBufferTooSmall;
    double* q = buffer + *used + kElemHeaderDoubles;
    if (discrete) *q++ = Ts;
    *q++ = n;
    *q++ = p;
    for (int64_t k = 0; k < N64 * N64; ++k) *q++ = A[k];
    for (int64_t k = 0; k < P64 * N64; ++k) *q++ = C[k];
    for (int64_t k = 0; k < N64; ++k) *q++ = x0[k];
    finishElement(buffer, used, discrete ? 36 : 35, id, 1, 0, 0, int32_t(q - (buffer + *used + kElemHeaderDoubles)));
  }
  DrawStyle* styles = nullptr;
  if ((st = buildStyles(style, styleLength, p, freeSpace, freeBytes, &styles)) != stOk) return st;
  // The response from x0 is the impulse response of (A, x0, C, 0): the
  // zero D (read by the discrete recurrence at k = 0) behind the styles.
  const int32_t styleUnits = p > 0 ? p : 1;
  if (int64_t(styleUnits) + p > freeBytes / 8) return stDrawBufferTooSmall;
  double* zeroD = reinterpret_cast<double*>(styles + styleUnits);
  for (int32_t i = 0; i < p; ++i) zeroD[i] = 0;
  LinearSystem sys = stateSpaceSystem(A, x0, C, zeroD, n, m, p);
  st = impulsePlot(ctx, nargout, buffer, capacity, used, &sys, discrete, Ts, nullptr, 0, styles, id, 1, gs);
  if (st != stOk) return st;
  dropValues(ctx, nargout > 0 ? nargout : 0, matrices);
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}
