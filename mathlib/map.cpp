// map: one call of a function argument per element of one or more lists or
// cell arrays, the outputs gathered into lists.
//
// State, directly above the arguments (fun, c1 .. cn): the accumulators (b
// result lists for an output count b >= 1, the list of first outputs
// nearest the top; one list for a statement call; a real scalar call
// counter for b = 0, or for a statement call once a call returned
// nothing), then t (the number of calls) and n, both real scalars. The
// index of the next call is the element count of the list nearest the top,
// or the counter.
#include <cmath>
#include <cstring>

#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/value.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

int32_t accumulatorCount(int32_t b) { return b >= 1 ? b : 1; }

bool isCounter(EngineContext* ctx, int32_t depth) { return isPlainMatrix(valueHeaderAt(ctx, depth)->flags); }

// Pushes the elements of call r and prepares the call; the state is on top.
int32_t prepareCall(EngineContext* ctx, int32_t n, int32_t b, int32_t r) {
  const int32_t a = accumulatorCount(b);
  for (int32_t k = 0; k < n; ++k) {
    // Each collection lies n + a + 1 deep once the elements before it are pushed.
    int32_t st = pushListElement(ctx, n + a + 1, r + 1);
    if (st == stIndexOutOfRange) st = pushListElement(ctx, n + a + 1, 1);
    if (st != stOk) return st;
  }
  return prepareFunctionArgCall(ctx, 2 * n + a + 2, n, b, true);
}

// The number of calls made so far: the count of the list nearest the top
// or the counter, at depth.
int32_t callsMade(EngineContext* ctx, int32_t depth, int32_t* r) {
  if (isCounter(ctx, depth)) {
    double x = 0;
    if (int32_t st = getRealScalar(ctx, depth, &x); st != stOk) return st;
    *r = clampToInt32(x);
    return stOk;
  }
  ElementRecord* first = nullptr;
  return getList(ctx, depth, r, &first);
}

// The lists (a of them, on top) take the dimensions of the last collection
// that is a cell array of t elements, if any.
int32_t shapeLists(EngineContext* ctx, int32_t n, int32_t a, int32_t t) {
  int32_t dims[kMaxDims];
  int32_t nd = 0;
  for (int32_t k = 0; k < n && nd == 0; ++k) {
    int32_t cnd = 0, count = 0;
    const int32_t* cdims = nullptr;
    ElementRecord* first = nullptr;
    if (int32_t st = getCellArray(ctx, a + k, &cnd, &cdims, &count, &first); st != stOk) return st;
    if (cdims != nullptr && count == t && cnd <= kMaxDims) {
      nd = cnd;
      std::memcpy(dims, cdims, sizeof(int32_t) * size_t(nd));
    }
  }
  if (nd == 0) return stOk;
  for (int32_t j = 0; j < a; ++j) {
    rollValues(ctx, a, 1);
    if (int32_t st = setCellArrayDims(ctx, nd, dims); st != stOk) return st;
  }
  return stOk;
}

int32_t mapFirstCall(EngineContext* ctx, int32_t nargin, int32_t b) {
  const int32_t n = nargin - 1;
  int32_t t = 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    ElementRecord* first = nullptr;
    if (int32_t st = getCellArray(ctx, k, &nd, &dims, &count, &first); st != stOk) return st;
    if (count == 1) continue;
    if (t == 1)
      t = count;
    else if (t != count)
      return stIncompSize;
  }
  if (t == 0) {
    dropValues(ctx, 0, nargin);
    for (int32_t j = 0; j < (b >= 1 ? b : b < 0 ? 1 : 0); ++j)
      if (int32_t st = makeList(ctx, 0, 0, nullptr, 0); st != stOk) return st;
    return stOk;
  }
  if (b == 0) {
    if (int32_t st = pushRealScalar(ctx, 0); st != stOk) return st;
  } else {
    for (int32_t j = 0; j < accumulatorCount(b); ++j)
      if (int32_t st = makeList(ctx, 0, 0, nullptr, 0); st != stOk) return st;
  }
  if (int32_t st = pushRealScalar(ctx, t); st != stOk) return st;
  if (int32_t st = pushRealScalar(ctx, n); st != stOk) return st;
  return prepareCall(ctx, n, b, 0);
}

int32_t mapRecall(EngineContext* ctx, int32_t k, int32_t b) {
  // Classify the return: [.., accumulators, t, n, results].
  bool nothing = k == 0;
  if (k == 1 && ((valueHeaderAt(ctx, 0)->flags & vfVoid) || isCounter(ctx, 3))) {
    dropValues(ctx, 0, 1);
    nothing = true;
    k = 0;
  }
  double tn = 0, nn = 0;
  if (int32_t st = getRealScalar(ctx, k, &nn); st != stOk) return st;
  if (int32_t st = getRealScalar(ctx, k + 1, &tn); st != stOk) return st;
  const int32_t n = clampToInt32(nn), t = clampToInt32(tn);
  const int32_t a = accumulatorCount(b);
  // t and n go; they come back after the results are gathered.
  dropValues(ctx, k, 2);
  if (nothing) {
    if (b >= 1) return stTooManyArgout;
    int32_t calls = 0;
    if (int32_t st = callsMade(ctx, 0, &calls); st != stOk) return st;
    dropValues(ctx, 0, 1);
    if (int32_t st = pushRealScalar(ctx, double(calls) + 1); st != stOk) return st;
  } else if (b < 0) {
    if (k > 1) dropValues(ctx, 1, k - 1);
    if (int32_t st = makeList(ctx, 1, 1, nullptr, 0); st != stOk) return st;
  } else {
    if (k < b) return stTooManyArgout;
    // Surplus results (the deepest) go first.
    if (k > b) dropValues(ctx, b, k - b);
    for (int32_t j = 0; j < b; ++j) {
      // [L_b .. L_1, v_b .. v_j]: the list of v_j lies b deep.
      rollValues(ctx, b + 1, 1);
      rollValues(ctx, 2, 1);
      if (int32_t st = makeList(ctx, 1, 1, nullptr, 0); st != stOk) return st;
      rollValues(ctx, b, b - 1);
    }
  }
  int32_t r = 0;
  if (int32_t st = callsMade(ctx, 0, &r); st != stOk) return st;
  if (r < t) {
    if (int32_t st = pushRealScalar(ctx, t); st != stOk) return st;
    if (int32_t st = pushRealScalar(ctx, n); st != stOk) return st;
    return prepareCall(ctx, n, b, r);
  }
  if (isCounter(ctx, 0)) {
    dropValues(ctx, 0, n + 2);
    return b < 0 ? pushVoid(ctx) : stOk;
  }
  if (int32_t st = shapeLists(ctx, n, a, t); st != stOk) return st;
  dropValues(ctx, a, n + 1);
  return stOk;
}

}  // namespace

int32_t mapBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin >= 0) return nargin < 2 ? stIllegal : mapFirstCall(ctx, nargin, nargout);
  return mapRecall(ctx, -1 - nargin, nargout);
}

}  // namespace mathlib
