// Size queries: ndims, size and length.
#include <cstring>

#include "engine/list.h"
#include "engine/typed.h"
#include "engine/views.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

namespace {

// The shape of the value at depth as getDims gives it, copied out of the
// value: ndims (1 for a plain list, whose count is its element count).
struct Shape {
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int64_t count = 0;
  bool plainList = false;
};

int32_t readShape(EngineContext* ctx, int32_t depth, Shape* s) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  int32_t st = getDims(ctx, depth, &nd, &dims, &count);
  if (st != stOk) return st;
  s->plainList = dims == nullptr;
  s->ndims = nd;
  s->count = count;
  if (!s->plainList) {
    if (nd < 1 || nd > kMaxDims) return stWrongType;
    for (int32_t i = 0; i < nd; ++i) s->dims[i] = dims[i];
  }
  return stOk;
}

// Dimension j (1-based) of a shape as size reports it: beyond ndims 1 for a
// non-empty value and 0 for an empty one; for a plain list of n elements n
// for dimension 2 and 1 (0 when empty) for the others.
double dimensionOf(const Shape& s, int32_t j) {
  if (s.plainList) {
    if (j == 2) return double(s.count);
    return s.count > 0 ? 1.0 : 0.0;
  }
  if (j <= s.ndims) return double(s.dims[j - 1]);
  return s.count > 0 ? 1.0 : 0.0;
}

// Removes the top value and pushes x in its place.
int32_t replaceTopWithScalar(EngineContext* ctx, double x) {
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, x);
}

}  // namespace

int32_t opNdims(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  Shape s;
  int32_t st = readShape(ctx, 0, &s);
  if (st != stOk) return givingUp(st);
  return replaceTopWithScalar(ctx, double(s.ndims));
}

int32_t opSize(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (nargin != 1 && nargin != 2) return nargin < 1 ? stTooFewArgin : stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  if (nargin == 2) {
    if (nargout > 1) return stTooManyArgout;
    const ValueHeader* x = readHeaderAt(ctx, 1);
    if (!isPlain(x) && !isArrayBlock(x) && !isOrdinaryList(x)) return stWrongTypeArg;
    int32_t dim = 0;
    int32_t st = readIntegerArg(ctx, 0, &dim);
    if (st != stOk) return st;
    if (dim < 1) return stBadDim;
    // A structure reaches getDims here and answers its 42.
    Shape s;
    st = readShape(ctx, 1, &s);
    if (st != stOk) return st;
    dropValues(ctx, 0, 1);
    return replaceTopWithScalar(ctx, dimensionOf(s, dim));
  }

  Shape s;
  int32_t st = readShape(ctx, 0, &s);
  if (st != stOk) return givingUp(st);
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  if (outputs > kMaxDims) return stTooManyArgout;
  dropValues(ctx, 0, 1);
  if (outputs == 1) {
    // One row holding every dimension; [1 n] for a plain list ([0 0] empty).
    int32_t n = s.plainList ? 2 : s.ndims;
    double* row = nullptr;
    st = pushNewMatrix(ctx, 1, n, &row, nullptr);
    if (st != stOk) return st;
    if (s.plainList) {
      row[0] = s.count > 0 ? 1.0 : 0.0;
      row[1] = double(s.count);
    } else {
      for (int32_t i = 0; i < n; ++i) row[i] = double(s.dims[i]);
    }
    return stOk;
  }
  // One dimension per output, the first ending on top; trailing dimensions
  // are not folded into the last output.
  for (int32_t j = outputs; j >= 1; --j) {
    st = pushRealScalar(ctx, dimensionOf(s, j));
    if (st != stOk) return st;
  }
  return stOk;
}

int32_t opLength(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  if (isListOfKind(h, lkStruct)) {
    int32_t fields = 0;
    int32_t st = getList(ctx, 0, &fields, nullptr);
    if (st != stOk) return givingUp(st);
    return replaceTopWithScalar(ctx, double(fields));
  }
  Shape s;
  int32_t st = readShape(ctx, 0, &s);
  if (st != stOk) return givingUp(st);
  double n = 0;
  if (s.plainList) {
    n = double(s.count);
  } else {
    for (int32_t i = 0; i < s.ndims; ++i)
      if (s.dims[i] > n) n = s.dims[i];
  }
  return replaceTopWithScalar(ctx, n);
}
