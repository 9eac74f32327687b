// fminsearch: a minimum of a real function of the elements of a matrix by
// a Nelder-Mead simplex search (reflection, expansion, contraction and
// shrink), until every vertex lies within TolX of vertex 0 element by
// element, or a limit stops it.
//
// State: five real matrices above the arguments, deepest first: the simplex
// P (n x n+1, column j is vertex j), the vertex values Y (1 x n+1), the
// centroid C and the worst vertex's offset D (n x 1 each), and the scalars
// S (1 x 12, SearchSlot). Every point is handed to the function as a fresh
// matrix of x0's shape. The result is always a real matrix of x0's shape:
// the search runs on the real parts of a complex x0.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

enum SearchSlot : int32_t {
  nmPhase = 0,
  nmNargin = 1,
  nmVertex = 2,  // the vertex being evaluated, or the worst one during a step
  nmBest = 3,    // the best vertex during a shrink
  nmRows = 4,
  nmCols = 5,
  nmTolX = 6,
  nmDisplay = 7,
  nmMaxIter = 8,
  nmMaxFunEvals = 9,
  nmIters = 10,
  nmEvals = 11,
  nmSlots = 12,
};

enum SearchPhase : int32_t {
  psInitial = 1,
  psReflected = 2,
  psExpanded = 3,
  psContracted = 4,
  psShrunk = 5,
};

constexpr int32_t kStateValues = 5;

struct Simplex {
  int32_t n = 0;
  double* p = nullptr;  // n x (n + 1), row-major: element i of vertex j at i * (n + 1) + j
  double* y = nullptr;
  double* c = nullptr;
  double* d = nullptr;
  double* s = nullptr;
  double& at(int32_t i, int32_t j) const { return p[int64_t(i) * (n + 1) + j]; }
};

// The five matrices on top (S on top).
int32_t locate(EngineContext* ctx, Simplex* x) {
  double* im = nullptr;
  int32_t rows = 0, cols = 0;
  double** blocks[kStateValues] = {&x->s, &x->d, &x->c, &x->y, &x->p};
  for (int32_t depth = 0; depth < kStateValues; ++depth) {
    if (int32_t st = getPlainMatrix(ctx, depth, &rows, &cols, blocks[depth], &im); st != stOk) return st;
    if (depth == 0 && (rows != 1 || cols != nmSlots)) return stIllegal;
    if (depth == 1) x->n = rows;
  }
  return stOk;
}

int32_t traceCount(EngineContext* ctx, const Simplex& x, const char* label, double number, bool closing) {
  if (x.s[nmDisplay] == 0) return stOk;
  int32_t st = streamWrite(ctx, 2, label, int32_t(std::strlen(label)));
  if (st == stOk) st = streamWriteNumber(ctx, 2, number);
  if (st == stOk && closing) st = streamWrite(ctx, 2, ")", 1);
  return st == stOk ? streamNewline(ctx, 2) : st;
}

// Pushes the point C + factor D (or vertex j when factor is NaN) in x0's
// shape and calls the function on it.
int32_t evaluatePoint(EngineContext* ctx, const Simplex& x, int32_t phase, double factor, int32_t vertex) {
  x.s[nmPhase] = phase;
  double* re = nullptr;
  if (int32_t st = pushNewMatrix(ctx, int32_t(x.s[nmRows]), int32_t(x.s[nmCols]), &re, nullptr); st != stOk)
    return st;
  for (int32_t i = 0; i < x.n; ++i) re[i] = std::isnan(factor) ? x.at(i, vertex) : x.c[i] + factor * x.d[i];
  return callAtPoint(ctx, int32_t(x.s[nmNargin]), 3, kStateValues);
}

int32_t evaluateVertex(EngineContext* ctx, const Simplex& x, int32_t phase, int32_t vertex) {
  x.s[nmVertex] = vertex;
  return evaluatePoint(ctx, x, phase, NAN, vertex);
}

// The lowest index with the smallest value.
int32_t bestVertex(const Simplex& x) {
  int32_t l = 0;
  for (int32_t j = 1; j <= x.n; ++j)
    if (x.y[j] < x.y[l]) l = j;
  return l;
}

// Pushes the outputs asked for (the exit flag, the value, then x from
// pushX), first output on top, and removes the `below` values under them.
int32_t pushOutputs(EngineContext* ctx, int32_t nargout, int32_t below, double fx, bool converged,
                    int32_t (*pushX)(EngineContext*, const void*), const void* arg) {
  const int32_t outs = std::min(std::max(nargout, 1), 3);
  if (outs >= 3)
    if (int32_t st = pushLogicalScalar(ctx, converged ? 1 : 0); st != stOk) return st;
  if (outs >= 2)
    if (int32_t st = pushRealScalar(ctx, fx); st != stOk) return st;
  if (int32_t st = pushX(ctx, arg); st != stOk) return st;
  dropValues(ctx, outs, below);
  return stOk;
}

// Removes the state and the arguments; leaves the best vertex in x0's
// shape (and, as asked, its value and the exit flag).
int32_t finish(EngineContext* ctx, int32_t nargout, const Simplex& x, bool converged) {
  const int32_t l = bestVertex(x);
  // The best vertex goes to the place of D (no longer needed).
  for (int32_t i = 0; i < x.n; ++i) x.d[i] = x.at(i, l);
  auto pushBest = [](EngineContext* c, const void* arg) -> int32_t {
    const Simplex& v = *static_cast<const Simplex*>(arg);
    double* out = nullptr;
    if (int32_t st = pushNewMatrix(c, int32_t(v.s[nmRows]), int32_t(v.s[nmCols]), &out, nullptr); st != stOk)
      return st;
    std::memcpy(out, v.d, sizeof(double) * size_t(v.n));
    return stOk;
  };
  return pushOutputs(ctx, nargout, int32_t(x.s[nmNargin]) + kStateValues, x.y[l], converged, pushBest, &x);
}

// One step: the worst vertex, the centroid of the others, the reflection.
int32_t startStep(EngineContext* ctx, const Simplex& x) {
  int32_t h = 0;
  for (int32_t j = 1; j <= x.n; ++j)
    if (x.y[j] > x.y[h]) h = j;
  for (int32_t i = 0; i < x.n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j <= x.n; ++j)
      if (j != h) sum += x.at(i, j);
    x.c[i] = sum / x.n;
    x.d[i] = x.at(i, h) - x.c[i];
  }
  x.s[nmVertex] = h;
  return evaluatePoint(ctx, x, psReflected, -1, h);
}

int32_t convergenceTest(EngineContext* ctx, int32_t nargout, const Simplex& x) {
  bool converged = true;
  for (int32_t j = 1; j <= x.n && converged; ++j)
    for (int32_t i = 0; i < x.n && converged; ++i) converged = std::fabs(x.at(i, j) - x.at(i, 0)) <= x.s[nmTolX];
  if (converged) return finish(ctx, nargout, x, true);
  x.s[nmIters] += 1;
  if (x.s[nmIters] <= x.s[nmMaxIter] && x.s[nmEvals] <= x.s[nmMaxFunEvals]) return startStep(ctx, x);
  const bool iterations = x.s[nmIters] > x.s[nmMaxIter];
  if (int32_t st = traceCount(ctx, x, iterations ? "Too many iterations (" : "Too many evaluations (",
                              iterations ? x.s[nmIters] : x.s[nmEvals], true);
      st != stOk)
    return st;
  if (nargout < 3) return stNoConvergence;
  return finish(ctx, nargout, x, false);
}

// Vertex h becomes C + factor D.
void moveVertex(const Simplex& x, int32_t h, double factor) {
  for (int32_t i = 0; i < x.n; ++i) x.at(i, h) = x.c[i] + factor * x.d[i];
}

// The next vertex to evaluate after a shrink, from j on (skipping the best).
int32_t nextShrunk(const Simplex& x, int32_t j) {
  if (j == int32_t(x.s[nmBest])) ++j;
  return j;
}

int32_t firstCall(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  int32_t rows = 0, cols = 0;
  double* x0 = nullptr;
  double* x0im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, nargin - 2, &rows, &cols, &x0, &x0im); st != stOk)
    return st == stWrongType ? stWrongTypeArg : st;
  const int32_t n = rows * cols;
  const double tolMin = 1.4901161193847656e-08;
  SolverOptions o{tolMin, 200.0 * n, 200.0 * n, 0};
  if (int32_t st = readSolverOptions(ctx, nargin, 2, tolMin, &o); st != stOk) return st;
  if (n == 0) {
    // Nothing to search: x0 itself, the value 0, converged.
    struct Copy {
      int32_t depth;
    };
    auto pushX0 = [](EngineContext* c, const void* arg) -> int32_t {
      return pickValues(c, static_cast<const Copy*>(arg)->depth, 1);
    };
    const int32_t outs = std::min(std::max(nargout, 1), 3);
    const Copy copy{nargin - 2 + outs - 1};
    return pushOutputs(ctx, nargout, nargin, 0, true, pushX0, &copy);
  }
  Simplex x;
  x.n = n;
  double* im = nullptr;
  if (int32_t st = pushNewMatrix(ctx, n, n + 1, &x.p, nullptr); st != stOk) return st;
  if (int32_t st = pushNewMatrix(ctx, 1, n + 1, &x.y, nullptr); st != stOk) return st;
  if (int32_t st = pushNewMatrix(ctx, n, 1, &x.c, nullptr); st != stOk) return st;
  if (int32_t st = pushNewMatrix(ctx, n, 1, &x.d, nullptr); st != stOk) return st;
  if (int32_t st = pushStateRow(ctx, nmSlots, &x.s); st != stOk) return st;
  // x0 again: the pushes do not move it, but read it through the stack.
  if (int32_t st = getPlainMatrix(ctx, nargin - 2 + kStateValues, &rows, &cols, &x0, &im); st != stOk) return st;
  x.s[nmNargin] = nargin;
  x.s[nmRows] = rows;
  x.s[nmCols] = cols;
  x.s[nmTolX] = o.tolX;
  x.s[nmDisplay] = o.display;
  x.s[nmMaxIter] = o.maxIter;
  x.s[nmMaxFunEvals] = o.maxFunEvals;
  for (int32_t i = 0; i < n; ++i) {
    const double h = std::max(0.05 * std::fabs(x0[i]), 0.001);
    for (int32_t j = 0; j <= n; ++j) x.at(i, j) = x0[i];
    x.at(i, 0) = x0[i] - h / (n + 1);
    x.at(i, i + 1) = x0[i] + h;
  }
  for (int32_t j = 0; j <= n; ++j) x.y[j] = 0;
  return evaluateVertex(ctx, x, psInitial, 0);
}

}  // namespace

int32_t fminsearchBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin >= 0) return nargin < 2 ? stIllegal : firstCall(ctx, nargin, nargout);
  double f = 0;
  if (int32_t st = popRealScalar(ctx, &f); st != stOk) return st;
  if (std::isnan(f)) return stNoConvergence;
  Simplex x;
  if (int32_t st = locate(ctx, &x); st != stOk) return st;
  x.s[nmEvals] += 1;
  const int32_t h = int32_t(x.s[nmVertex]);
  switch (int32_t(x.s[nmPhase])) {
    case psInitial:
      x.y[h] = f;
      if (h < x.n) return evaluateVertex(ctx, x, psInitial, h + 1);
      return startStep(ctx, x);
    case psReflected:
      if (f < x.y[h]) {
        x.y[h] = f;
        return evaluatePoint(ctx, x, psExpanded, -2, h);
      }
      return evaluatePoint(ctx, x, psContracted, 0.5, h);
    case psExpanded: {
      const bool expand = f < x.y[h];
      moveVertex(x, h, expand ? -2 : -1);
      if (expand) x.y[h] = f;
      if (int32_t st = traceCount(ctx, x, expand ? "Expanding vertex " : "Reflecting vertex ", h + 1, false);
          st != stOk)
        return st;
      return convergenceTest(ctx, nargout, x);
    }
    case psContracted: {
      if (f < x.y[h]) {
        moveVertex(x, h, 0.5);
        x.y[h] = f;
        if (int32_t st = traceCount(ctx, x, "Contracting vertex ", h + 1, false); st != stOk) return st;
        return startStep(ctx, x);
      }
      const int32_t l = bestVertex(x);
      for (int32_t j = 0; j <= x.n; ++j)
        if (j != l)
          for (int32_t i = 0; i < x.n; ++i) x.at(i, j) = (x.at(i, j) + x.at(i, l)) / 2;
      x.s[nmBest] = l;
      if (int32_t st = traceCount(ctx, x, "Shrinking around vertex ", l + 1, false); st != stOk) return st;
      return evaluateVertex(ctx, x, psShrunk, nextShrunk(x, 0));
    }
    case psShrunk: {
      x.y[h] = f;
      const int32_t j = nextShrunk(x, h + 1);
      if (j <= x.n) return evaluateVertex(ctx, x, psShrunk, j);
      return convergenceTest(ctx, nargout, x);
    }
    default:
      return stIllegal;
  }
}

}  // namespace mathlib
