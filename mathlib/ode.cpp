// ode45 and ode23: the native integrator and the hand-over to the
// event-location integrator.
//
// The native integrator never runs the user's function itself. Its working
// values stay on the value stack above the arguments from the first call to
// the end, in this order:
//   S   the 1 x 18 state row (OdeSlot)
//   two empty matrices (kept to the end, never read)
//   Y   the solution at t (d x 1, complex)
//   YN  the stage argument or the new solution (d x 1, complex)
//   K   one column per stage (d x (n+2), complex)
//   R   the output table, one row [t, y.'] per output point (d + 1 columns);
//       it is real until the integration turns complex, so that each step
//       appends its rows in place without moving the earlier ones.
// Every call of the function pushes an empty matrix, then PreArg..., t, the
// state and the extra arguments; every call of OutputFcn pushes the function
// value, then PreArg..., the step's times and states. The re-call pops the
// result and the value below it, so the working values are on top again.
//
// The step ends in the error test: err < RelTol accepts it and appends
// Refine rows from the continuous extension (the last is the new solution
// itself); the factor 0.8 (RelTol/err)^exponent, within [0.5, 1.6], gives
// the next step, at most MaxStep. The first step is at most MaxStep and the
// span. A step that falls below MinStep before the end stops the
// integration with a warning on descriptor 2 that names the time reached.
//
// With Events or EventTime in the options the whole call goes to the
// event-location integrator, compiled language code that receives the
// tableau as its first nine arguments.
#include "mathlib/ode.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "compiler/listing.h"
#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/value.h"
#include "mathlib/callback.h"
#include "mathlib/ode_events.h"

namespace mathlib {

// ---------------------------------------------------------------------------
// Tableaux

TableauView viewTableau(const double* t) {
  TableauView v;
  v.n = clampToInt32(t[0]);
  v.k = clampToInt32(t[1]);
  v.exponent = t[2];
  v.refine = t[3];
  v.c = t + 4;
  v.b = v.c + v.n;
  v.e = v.b + v.n + 1;
  v.a = v.e + v.n + 2;
  v.d = v.a + v.n * v.n;
  return v;
}

const double* dormandPrinceTableau() {
  static const double t[] = {
      5, 4, 1.0 / 5, 4,
      // c
      1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1,
      // b
      35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84,
      // e
      71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40,
      // A
      1.0 / 5, 0, 0, 0, 0,                                                    //
      3.0 / 40, 9.0 / 40, 0, 0, 0,                                            //
      44.0 / 45, -56.0 / 15, 32.0 / 9, 0, 0,                                  //
      19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729, 0,       //
      9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656,  //
      // D
      1, -183.0 / 64, 37.0 / 12, -145.0 / 128,         //
      0, 0, 0, 0,                                      //
      0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371,    //
      0, -125.0 / 32, 125.0 / 12, -375.0 / 64,         //
      0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784,  //
      0, -11.0 / 7, 11.0 / 3, -55.0 / 28,              //
      0, 3.0 / 2, -4, 5.0 / 2,
  };
  static_assert(sizeof t / sizeof t[0] == tableauLength(5, 4));
  return t;
}

const double* bogackiShampineTableau() {
  static const double t[] = {
      2, 3, 1.0 / 3, 1,
      // c
      1.0 / 2, 3.0 / 4,
      // b
      2.0 / 9, 1.0 / 3, 4.0 / 9,
      // e
      -5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8,
      // A
      1.0 / 2, 0,  //
      0, 3.0 / 4,
      // D
      1, -4.0 / 3, 5.0 / 9,  //
      0, 1, -2.0 / 3,        //
      0, 4.0 / 3, -8.0 / 9,  //
      0, -1, 1,
  };
  static_assert(sizeof t / sizeof t[0] == tableauLength(2, 3));
  return t;
}

// ---------------------------------------------------------------------------
// Step control

double odeStepFactor(double err, double relTol, double exponent) {
  if (err == 0) return 1.6;
  double q = 0.8 * std::pow(relTol / err, exponent);
  if (q < 0.5) q = 0.5;
  if (q > 1.6) q = 1.6;
  return q;
}

double odeNextStep(double h, double q, double maxStep, double t) {
  h = h * q;
  const double floor = 0x1p-48 * (t + 1);
  if (h > maxStep)
    h = maxStep;
  else if (h < floor)
    h = floor;
  return h;
}

double odeErrorEstimate(int32_t d, const double* eRe, const double* eIm, const double* yRe, const double* yIm,
                        double h, double threshold, bool normControl) {
  auto modulus = [](const double* re, const double* im, int32_t i) {
    return im ? std::hypot(re[i], im[i]) : std::fabs(re[i]);
  };
  if (normControl) {
    double se = 0, sy = 0;
    for (int32_t i = 0; i < d; ++i) {
      const double me = modulus(eRe, eIm, i), my = modulus(yRe, yIm, i);
      se += me * me;
      sy += my * my;
    }
    const double ny = std::sqrt(sy);
    return h * std::sqrt(se) / (ny > threshold ? ny : threshold);
  }
  double err = 0;
  for (int32_t i = 0; i < d; ++i) {
    const double my = modulus(yRe, yIm, i);
    const double v = h * modulus(eRe, eIm, i) / (my > threshold ? my : threshold);
    // A NaN sticks.
    if (std::isnan(v) || v > err) err = v;
  }
  return err;
}

namespace {

enum OdeSlot : int32_t {
  osStage = 0,  // the pending result is stage osStage + 1; kOutputPending for OutputFcn
  osNargin = 1,
  osT = 2,
  osH = 3,
  osComplex = 4,
  osRows = 5,  // rows of the function's first result
  osRelTol = 6,
  osThreshold = 7,  // AbsTol / RelTol
  osNormControl = 8,
  osMaxStep = 9,
  osMinStep = 10,
  osRefine = 11,
  osStats = 14,
  osAccepted = 15,
  osRejected = 16,
  osEvaluations = 17,
  osSlots = 18,
};

constexpr double kOutputPending = 101;
// Working values above the arguments: S, the two empty matrices, Y, YN, K, R.
constexpr int32_t kWorkValues = 7;
// The continuous extensions of the shipped tableaux have degree 4 at most.
constexpr int32_t kMaxDegree = 8;

// The working values, seen with R at depth `base`.
struct Work {
  double* s = nullptr;
  int32_t nargin = 0, d = 0, stages = 0;  // stages = n + 2, K's columns
  double *y = nullptr, *yi = nullptr;
  double *yn = nullptr, *yni = nullptr;
  double *k = nullptr, *ki = nullptr;
  TableauView tb;
};

// The depth of argument a (0-based, fun being 0) with R at depth base.
int32_t argDepth(const Work& w, int32_t base, int32_t a) { return base + kWorkValues + (w.nargin - 1 - a); }

int32_t loadWork(EngineContext* ctx, int32_t base, const double* tableau, Work* w) {
  int32_t rows = 0, cols = 0;
  double* im = nullptr;
  if (getPlainMatrix(ctx, base + 6, &rows, &cols, &w->s, &im) != stOk || rows != 1 || cols != osSlots)
    return stIllegal;
  w->tb = viewTableau(tableau);
  w->nargin = int32_t(w->s[osNargin]);
  w->stages = w->tb.n + 2;
  int32_t st = getPlainMatrix(ctx, base + 3, &rows, &cols, &w->y, &w->yi);
  if (st == stOk) st = getPlainMatrix(ctx, base + 2, &rows, &cols, &w->yn, &w->yni);
  w->d = rows;
  if (st == stOk) st = getPlainMatrix(ctx, base + 1, &rows, &cols, &w->k, &w->ki);
  if (st != stOk || !w->yi || !w->yni || !w->ki || rows != w->d || cols != w->stages) return stIllegal;
  return stOk;
}

bool isComplex(const Work& w) { return w.s[osComplex] != 0; }

// The end of the span as the end test sees it: ten rounding units short of
// tspan(2) (on either side of 0).
double endThreshold(double tf) { return tf >= 0 ? tf * (1 - 10 * 0x1p-52) : tf * (1 + 10 * 0x1p-52); }

int32_t readSpanEnd(EngineContext* ctx, const Work& w, int32_t base, double* tf) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, argDepth(w, base, 1), &rows, &cols, &re, &im); st != stOk) return st;
  *tf = re[1];
  return stOk;
}

// Pushes the PreArg values of the options (none without options); count
// receives their number.
int32_t pushPreArgs(EngineContext* ctx, const Work& w, int32_t base, int32_t* count) {
  *count = 0;
  if (w.nargin < 4) return stOk;
  if (int32_t st = getOptionValue(ctx, argDepth(w, base, 3), "PreArg", odeOptions()); st != stOk) return st;
  return spreadList(ctx, count);
}

// Pushes a d x 1 column (complex when the integration is).
int32_t pushColumn(EngineContext* ctx, const Work& w, const double* re, const double* im) {
  double* r = nullptr;
  double* i = nullptr;
  if (int32_t st = pushNewMatrix(ctx, w.d, 1, &r, isComplex(w) ? &i : nullptr); st != stOk) return st;
  std::memcpy(r, re, sizeof(double) * size_t(w.d));
  if (i) std::memcpy(i, im, sizeof(double) * size_t(w.d));
  return stOk;
}

// fun(PreArg..., t, YN, extra...) for stage `stage` + 1; the working values
// are on top.
int32_t callFunction(EngineContext* ctx, Work& w, int32_t stage, double t) {
  w.s[osStage] = stage;
  if (int32_t st = pushEmpty(ctx); st != stOk) return st;
  int32_t pre = 0;
  if (int32_t st = pushPreArgs(ctx, w, 1, &pre); st != stOk) return st;
  if (int32_t st = pushRealScalar(ctx, t); st != stOk) return st;
  if (int32_t st = pushColumn(ctx, w, w.yn, w.yni); st != stOk) return st;
  const int32_t extra = w.nargin > 4 ? w.nargin - 4 : 0;
  const int32_t above = 1 + pre + 2;
  if (int32_t st = pickValues(ctx, argDepth(w, above, w.nargin - 1), extra); st != stOk) return st;
  return prepareFunctionArgCall(ctx, argDepth(w, above + extra, 0), pre + 2 + extra, 1, true);
}

// YN := y + h * sum over l < i of a(i, l) K(:, l) for stage i (2 .. n+1,
// 1-based), or with the weights b over stages 1 .. n+1 (i = n + 2).
void formStageArgument(Work& w, int32_t i, double h) {
  const int32_t n = w.tb.n, m = w.stages;
  const double* coef = i <= n + 1 ? w.tb.a + (i - 2) * n : w.tb.b;
  const int32_t terms = i - 1;
  for (int32_t r = 0; r < w.d; ++r) {
    double sr = 0, si = 0;
    for (int32_t l = 0; l < terms; ++l) {
      sr += coef[l] * w.k[r * m + l];
      si += coef[l] * w.ki[r * m + l];
    }
    w.yn[r] = w.y[r] + h * sr;
    w.yni[r] = w.yi[r] + h * si;
  }
}

// Calls fun for stage i (2 .. n+2) of the step that starts at t with h.
int32_t callStage(EngineContext* ctx, Work& w, int32_t i) {
  const double t = w.s[osT], h = w.s[osH];
  formStageArgument(w, i, h);
  const double at = i <= w.tb.n + 1 ? t + w.tb.c[i - 2] * h : t + h;
  return callFunction(ctx, w, i - 1, at);
}

int32_t writeStats(EngineContext* ctx, const Work& w) {
  int32_t st = traceLine(ctx, "Number of function evaluations: ", &w.s[osEvaluations], 1);
  if (st == stOk) st = traceLine(ctx, "Successful steps: ", &w.s[osAccepted], 1);
  return st == stOk ? traceLine(ctx, "Failed steps (error too large): ", &w.s[osRejected], 1) : st;
}

// The outputs from R (on top), the Stats lines, then the arguments and the
// working values go.
int32_t finish(EngineContext* ctx, Work& w, int32_t nargout) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, &re, &im); st != stOk) return st;
  const int32_t outputs = nargout < 0 ? 0 : (nargout > 2 ? 2 : nargout);
  if (outputs >= 2) {
    double* yr = nullptr;
    double* yi = nullptr;
    if (int32_t st = pushNewMatrix(ctx, rows, w.d, &yr, im ? &yi : nullptr); st != stOk) return st;
    for (int64_t r = 0; r < rows; ++r)
      for (int32_t i = 0; i < w.d; ++i) {
        yr[r * w.d + i] = re[r * cols + 1 + i];
        if (yi) yi[r * w.d + i] = im[r * cols + 1 + i];
      }
  }
  if (outputs >= 1) {
    double* t = nullptr;
    if (int32_t st = pushNewMatrix(ctx, rows, 1, &t, nullptr); st != stOk) return st;
    for (int64_t r = 0; r < rows; ++r) t[r] = re[r * cols];
  }
  if (w.s[osStats] != 0)
    if (int32_t st = writeStats(ctx, w); st != stOk) return st;
  dropValues(ctx, outputs, w.nargin + kWorkValues);
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

int32_t warnMinStep(EngineContext* ctx, double t) {
  return traceLine(ctx, "Integration stopped: step size below MinStep at t=", &t, 1);
}

// The end test, then the first inner stage of the next step.
int32_t nextStep(EngineContext* ctx, Work& w, int32_t nargout) {
  double tf = 0;
  if (int32_t st = readSpanEnd(ctx, w, 0, &tf); st != stOk) return st;
  const double t = w.s[osT];
  if (!(t < endThreshold(tf))) return finish(ctx, w, nargout);
  if (!(w.s[osH] >= w.s[osMinStep])) {
    if (int32_t st = warnMinStep(ctx, t); st != stOk) return st;
    return finish(ctx, w, nargout);
  }
  if (t + w.s[osH] > tf) w.s[osH] = tf - t;
  return callStage(ctx, w, 2);
}

// Appends the Refine rows of the accepted step to R (on top): the
// continuous extension at t + m h / Refine, the last row the new solution
// at t + h.
int32_t appendStepRows(EngineContext* ctx, Work& w) {
  const int32_t refine = int32_t(w.s[osRefine]);
  const int32_t cols = w.d + 1, m = w.stages, kdeg = w.tb.k;
  const double t = w.s[osT], h = w.s[osH];
  int32_t rows = 0, c = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int32_t st = popMatrix(ctx, &rows, &c, &re, &im); st != stOk) return st;
  const bool complex = isComplex(w);
  double* nre = nullptr;
  double* nim = nullptr;
  // The new value lies over the popped one: the real rows stay in place;
  // the imaginary block moves up behind the new real rows.
  if (int32_t st = pushNewMatrix(ctx, rows + refine, cols, &nre, complex ? &nim : nullptr); st != stOk) return st;
  const int64_t old = int64_t(rows) * cols;
  if (nim) {
    if (im)
      std::memmove(nim, im, sizeof(double) * size_t(old));
    else
      std::memset(nim, 0, sizeof(double) * size_t(old));
  }
  double* outRe = nre + old;
  double* outIm = nim ? nim + old : nullptr;
  for (int32_t p = 1; p <= refine; ++p) outRe[int64_t(p - 1) * cols] = p < refine ? t + p * h / refine : t + h;
  if (outIm)
    for (int32_t p = 0; p < refine; ++p) outIm[int64_t(p) * cols] = 0;
  for (int32_t i = 0; i < w.d; ++i) {
    // Row i of K * D.
    double kdr[kMaxDegree], kdi[kMaxDegree];
    for (int32_t q = 0; q < kdeg; ++q) {
      double sr = 0, si = 0;
      for (int32_t j = 0; j < m; ++j) {
        sr += w.k[i * m + j] * w.tb.d[j * kdeg + q];
        si += w.ki[i * m + j] * w.tb.d[j * kdeg + q];
      }
      kdr[q] = sr;
      kdi[q] = si;
    }
    for (int32_t p = 1; p <= refine; ++p) {
      double vr = w.yn[i], vi = w.yni[i];
      if (p < refine) {
        const double s = double(p) / refine;
        double power = s, sr = 0, si = 0;
        for (int32_t q = 0; q < kdeg; ++q) {
          sr += power * kdr[q];
          si += power * kdi[q];
          power *= s;
        }
        vr = w.y[i] + h * sr;
        vi = w.yi[i] + h * si;
      }
      outRe[int64_t(p - 1) * cols + 1 + i] = vr;
      if (outIm) outIm[int64_t(p - 1) * cols + 1 + i] = vi;
    }
  }
  return stOk;
}

// OutputFcn(PreArg..., tr, Y) with the last Refine rows of R; answers 0
// with *called false when there is no OutputFcn (nothing is left pushed).
int32_t callOutputFunction(EngineContext* ctx, Work& w, bool* called) {
  *called = false;
  if (w.nargin < 4) return stOk;
  if (int32_t st = getOptionValue(ctx, argDepth(w, 0, 3), "OutputFcn", odeOptions()); st != stOk) return st;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (getPlainMatrix(ctx, 0, &rows, &cols, &re, &im) == stOk && int64_t(rows) * cols == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  *called = true;
  w.s[osStage] = kOutputPending;
  int32_t pre = 0;
  if (int32_t st = pushPreArgs(ctx, w, 1, &pre); st != stOk) return st;
  if (int32_t st = getPlainMatrix(ctx, 1 + pre, &rows, &cols, &re, &im); st != stOk) return st;
  const int32_t refine = int32_t(w.s[osRefine]);
  const int64_t first = int64_t(rows) - refine;
  double* tr = nullptr;
  if (int32_t st = pushNewMatrix(ctx, 1, refine, &tr, nullptr); st != stOk) return st;
  for (int32_t p = 0; p < refine; ++p) tr[p] = re[(first + p) * cols];
  double* yr = nullptr;
  double* yi = nullptr;
  if (int32_t st = pushNewMatrix(ctx, w.d, refine, &yr, im ? &yi : nullptr); st != stOk) return st;
  // Column p is the state at tr(p).
  for (int32_t i = 0; i < w.d; ++i)
    for (int32_t p = 0; p < refine; ++p) {
      yr[int64_t(i) * refine + p] = re[(first + p) * cols + 1 + i];
      if (yi) yi[int64_t(i) * refine + p] = im[(first + p) * cols + 1 + i];
    }
  return prepareFunctionArgCall(ctx, pre + 2, pre + 2, 1, true);
}

// The last stage is in: the error test, the output rows, the next step.
int32_t endOfStep(EngineContext* ctx, Work& w, int32_t nargout) {
  const int32_t m = w.stages;
  // E = K * e in scratch space at the free end of the data stack; nothing
  // is pushed while it is in use.
  double* scratch = nullptr;
  if (int32_t st = reserveScratch(ctx, 2 * w.d, reinterpret_cast<void**>(&scratch)); st != stOk) return st;
  double* er = scratch;
  double* ei = scratch + w.d;
  for (int32_t i = 0; i < w.d; ++i) {
    double sr = 0, si = 0;
    for (int32_t j = 0; j < m; ++j) {
      sr += w.k[i * m + j] * w.tb.e[j];
      si += w.ki[i * m + j] * w.tb.e[j];
    }
    er[i] = sr;
    ei[i] = si;
  }
  const bool complex = isComplex(w);
  const double err = odeErrorEstimate(w.d, er, complex ? ei : nullptr, w.yn, complex ? w.yni : nullptr, w.s[osH],
                                      w.s[osThreshold], w.s[osNormControl] != 0);
  const bool accepted = err < w.s[osRelTol];
  if (accepted) {
    w.s[osAccepted] += 1;
    if (int32_t st = appendStepRows(ctx, w); st != stOk) return st;
    w.s[osT] = w.s[osT] + w.s[osH];
    std::memcpy(w.y, w.yn, sizeof(double) * size_t(w.d));
    std::memcpy(w.yi, w.yni, sizeof(double) * size_t(w.d));
    for (int32_t i = 0; i < w.d; ++i) {
      w.k[i * m] = w.k[i * m + m - 1];
      w.ki[i * m] = w.ki[i * m + m - 1];
    }
  } else {
    w.s[osRejected] += 1;
  }
  const double q = odeStepFactor(err, w.s[osRelTol], w.tb.exponent);
  w.s[osH] = odeNextStep(w.s[osH], q, w.s[osMaxStep], w.s[osT]);
  if (accepted) {
    bool called = false;
    if (int32_t st = callOutputFunction(ctx, w, &called); st != stOk || called) return st;
  }
  return nextStep(ctx, w, nargout);
}

// The function's result (on top, the empty matrix below it) as stage
// column j of K.
int32_t storeStage(EngineContext* ctx, int32_t j, const double* tableau, Work* w) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, &re, &im); st != stOk) return st;
  if (int32_t st = loadWork(ctx, 2, tableau, w); st != stOk) return st;
  const int64_t count = int64_t(rows) * cols;
  if (count == 0) rows = 0;
  else if (cols != 1 || rows > w->d) return stBadSize;
  if (w->s[osEvaluations] == 0)
    w->s[osRows] = rows;
  else if (rows != w->s[osRows])
    return stBadSize;
  w->s[osEvaluations] += 1;
  if (im) w->s[osComplex] = 1;
  const int32_t m = w->stages;
  for (int32_t i = 0; i < rows; ++i) {
    w->k[i * m + j] = re[i];
    w->ki[i * m + j] = im ? im[i] : 0;
  }
  dropValues(ctx, 0, 2);
  return stOk;
}

int32_t reenter(EngineContext* ctx, int32_t nargin, int32_t nargout, const double* tableau) {
  if (nargin != -2) return stIllegal;
  Work w;
  if (int32_t st = loadWork(ctx, 2, tableau, &w); st != stOk) return st;
  const double stage = w.s[osStage];
  if (stage == kOutputPending) {
    bool stop = false;
    if (int32_t st = popBoolean(ctx, &stop); st != stOk) return st;
    dropValues(ctx, 0, 1);
    if (int32_t st = loadWork(ctx, 0, tableau, &w); st != stOk) return st;
    return stop ? finish(ctx, w, nargout) : nextStep(ctx, w, nargout);
  }
  const int32_t j = int32_t(stage);
  if (j < 0 || j > w.tb.n + 1) return stIllegal;
  if (int32_t st = storeStage(ctx, j, tableau, &w); st != stOk) return st;
  if (int32_t st = loadWork(ctx, 0, tableau, &w); st != stOk) return st;
  if (j <= w.tb.n) return callStage(ctx, w, j + 2);
  return endOfStep(ctx, w, nargout);
}

// Pushes the nine values of the tableau that the event-location integrator
// takes first: n, k, exponent, Refine, c (1 x n), b ((n+1) x 1),
// e ((n+2) x 1), A (n x n), D ((n+2) x k).
int32_t pushTableauArguments(EngineContext* ctx, const double* tableau) {
  const TableauView v = viewTableau(tableau);
  const struct {
    const double* data;
    int32_t rows, cols;
  } parts[] = {
      {tableau, 1, 1},         {tableau + 1, 1, 1},     {tableau + 2, 1, 1}, {tableau + 3, 1, 1},
      {v.c, 1, v.n},           {v.b, v.n + 1, 1},       {v.e, v.n + 2, 1},   {v.a, v.n, v.n},
      {v.d, v.n + 2, v.k},
  };
  for (const auto& p : parts) {
    double* re = nullptr;
    if (int32_t st = pushNewMatrix(ctx, p.rows, p.cols, &re, nullptr); st != stOk) return st;
    std::memcpy(re, p.data, sizeof(double) * size_t(p.rows) * size_t(p.cols));
  }
  return stOk;
}

int32_t handOver(EngineContext* ctx, int32_t nargin, int32_t nargout, const double* tableau,
                 const CodeBlockHeader* code) {
  if (!code) return stNotSupported;
  if (int32_t st = pushTableauArguments(ctx, tableau); st != stOk) return st;
  rollValues(ctx, nargin + 9, nargin);
  return runPrecompiledCode(ctx, nargin + 9, nargout, code);
}

// tspan(2) <= tspan(1): nothing to integrate. The outputs are the start
// alone: t = tspan(1), y = y0.'.
int32_t emptySpan(EngineContext* ctx, int32_t nargin, int32_t nargout, double t0) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (nargout >= 1) {
    if (int32_t st = getPlainMatrix(ctx, nargin - 3, &rows, &cols, &re, &im); st != stOk) return st;
    if (cols != 1 || rows == 0) return stNonColumnVector;
  }
  int32_t outputs = 0;
  if (nargout >= 2) {
    double* yr = nullptr;
    double* yi = nullptr;
    if (int32_t st = pushNewMatrix(ctx, 1, rows, &yr, im ? &yi : nullptr); st != stOk) return st;
    std::memcpy(yr, re, sizeof(double) * size_t(rows));
    if (yi) std::memcpy(yi, im, sizeof(double) * size_t(rows));
    ++outputs;
  }
  if (nargout >= 1) {
    if (int32_t st = pushRealScalar(ctx, t0); st != stOk) return st;
    ++outputs;
  }
  dropValues(ctx, outputs, nargin);
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

// The options argument: [] or an option structure. (The option services
// look at the value only for names that are already pooled.)
bool isOptionsArgument(EngineContext* ctx, int32_t depth) {
  if (valueHeaderAt(ctx, depth)->flags & vfList) return true;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  return getPlainMatrix(ctx, depth, &rows, &cols, &re, &im) == stOk && int64_t(rows) * cols == 0;
}

int32_t firstCall(EngineContext* ctx, int32_t nargin, int32_t nargout, const double* tableau,
                  const CodeBlockHeader* eventCode) {
  if (nargin < 3) return stIllegal;
  const OptionDescriptor* table = odeOptions();
  if (nargin >= 4) {
    if (!isOptionsArgument(ctx, nargin - 4)) return stWrongType;
    for (const char* name : {"Events", "EventTime"}) {
      if (int32_t st = getOptionValue(ctx, nargin - 4, name, table); st != stOk) return st;
      int32_t rows = 0, cols = 0;
      double* re = nullptr;
      double* im = nullptr;
      const bool set = getPlainMatrix(ctx, 0, &rows, &cols, &re, &im) != stOk || int64_t(rows) * cols != 0;
      dropValues(ctx, 0, 1);
      if (set) return handOver(ctx, nargin, nargout, tableau, eventCode);
    }
  }
  int32_t rows = 0, cols = 0;
  double* span = nullptr;
  double* spanIm = nullptr;
  if (int32_t st = getPlainMatrix(ctx, nargin - 2, &rows, &cols, &span, &spanIm); st != stOk) return st;
  if (int64_t(rows) * cols != 2) return stBadSize;
  const double t0 = span[0], tf = span[1];
  if (tf <= t0) return emptySpan(ctx, nargin, nargout, t0);

  const TableauView tb = viewTableau(tableau);
  if (tb.k > kMaxDegree) return stIllegal;
  const double span1 = tf - t0;
  double* s = nullptr;
  if (int32_t st = pushStateRow(ctx, osSlots, &s); st != stOk) return st;
  s[osNargin] = nargin;
  s[osT] = t0;
  s[osH] = 1e-5 * span1;
  s[osRelTol] = 1e-3;
  double absTol = 1e-6;
  s[osMaxStep] = 0.1 * span1;
  s[osMinStep] = 1e-6 * span1;
  s[osRefine] = tb.refine;
  if (nargin >= 4) {
    const int32_t depth = nargin - 4 + 1;
    double normControl = 0, stats = 0;
    const struct {
      const char* name;
      double* value;
    } reads[] = {
        {"RelTol", &s[osRelTol]},    {"AbsTol", &absTol},        {"NormControl", &normControl},
        {"MinStep", &s[osMinStep]},  {"MaxStep", &s[osMaxStep]}, {"InitialStep", &s[osH]},
        {"Refine", &s[osRefine]},    {"Stats", &stats},
    };
    for (const auto& r : reads)
      if (int32_t st = getOptionNumber(ctx, depth, r.name, table, *r.value, r.value); st != stOk) return st;
    constexpr double eps = 0x1p-52;
    // NaN is raised too.
    if (!(s[osRelTol] >= eps)) s[osRelTol] = eps;
    if (!(absTol >= eps)) absTol = eps;
    if (!(s[osMinStep] >= eps)) s[osMinStep] = eps;
    if (!(s[osMaxStep] >= s[osMinStep])) s[osMaxStep] = s[osMinStep];
    if (!(s[osH] >= s[osMinStep])) s[osH] = s[osMinStep];
    const int32_t refine = clampToInt32(s[osRefine]);
    s[osRefine] = refine < 1 ? 1 : (refine > 32000 ? 32000 : refine);
    s[osNormControl] = normControl != 0 ? 1 : 0;
    s[osStats] = stats != 0 ? 1 : 0;
  }
  // The first step stays within MaxStep and the span.
  if (s[osH] > s[osMaxStep]) s[osH] = s[osMaxStep];
  if (s[osH] > span1) s[osH] = span1;
  s[osThreshold] = absTol / s[osRelTol];

  double* y0 = nullptr;
  double* y0im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, nargin - 3 + 1, &rows, &cols, &y0, &y0im); st != stOk) return st;
  if (cols != 1 || rows == 0) return stNonColumnVector;
  const int32_t d = rows;
  s[osComplex] = y0im ? 1 : 0;
  const TableauView v = viewTableau(tableau);
  if (int32_t st = pushEmpty(ctx); st != stOk) return st;
  if (int32_t st = pushEmpty(ctx); st != stOk) return st;
  for (int32_t i = 0; i < 2; ++i) {
    double* re = nullptr;
    double* im = nullptr;
    if (int32_t st = pushNewMatrix(ctx, d, 1, &re, &im); st != stOk) return st;
    std::memcpy(re, y0, sizeof(double) * size_t(d));
    if (y0im)
      std::memcpy(im, y0im, sizeof(double) * size_t(d));
    else
      std::memset(im, 0, sizeof(double) * size_t(d));
  }
  if (int32_t st = pushZeroMatrix(ctx, d, v.n + 2, true); st != stOk) return st;
  double* r = nullptr;
  double* ri = nullptr;
  if (int32_t st = pushNewMatrix(ctx, 1, d + 1, &r, y0im ? &ri : nullptr); st != stOk) return st;
  r[0] = t0;
  std::memcpy(r + 1, y0, sizeof(double) * size_t(d));
  if (ri) {
    ri[0] = 0;
    std::memcpy(ri + 1, y0im, sizeof(double) * size_t(d));
  }
  Work w;
  if (int32_t st = loadWork(ctx, 0, tableau, &w); st != stOk) return st;
  return callFunction(ctx, w, 0, t0);
}

}  // namespace

int32_t odeBuiltinWithEventCode(EngineContext* ctx, int32_t nargin, int32_t nargout, const double* tableau,
                                const CodeBlockHeader* eventCode) {
  if (nargin >= 0) return firstCall(ctx, nargin, nargout, tableau, eventCode);
  return reenter(ctx, nargin, nargout, tableau);
}

int32_t odeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  const auto* tableau = reinterpret_cast<const double*>(data);
  if (nargin >= 0) return firstCall(ctx, nargin, nargout, tableau, odeEventSolverCode());
  return reenter(ctx, nargin, nargout, tableau);
}

}  // namespace mathlib
