// Reductions along a dimension, and minimum and maximum.
//
// Every handler works on the values at the top of the value stack (the
// last argument on top), replaces them with its result and answers 0 or a
// status. An answer of stWrongTypeArg lets the virtual machine offer the
// operation to an object's overloaded method first, with the operands still
// in place. Results are built in the free data-stack space above the
// operands, which are then removed below them; cumsum and cumprod work in
// place.
//
// Dimensions: 1 rows, 2 columns, 3 and up pages. Without a dimension
// argument the first dimension whose size exceeds 1 is used (1 when there is
// none). A dimension past the array's dimensions has size 1. Storage is row
// by row within each page, so along a dimension the elements of one line lie
// `inner` elements apart (see dimensionSplit in engine/index.h).
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerReductionOpcodes(OpcodeDispatch* table);

// any (selector 0) and all (1) of x or (x, dim): a logical array of x's
// shape with the dimension collapsed; any([]) is false and all([]) true.
// x is a double array or an integer, char or logical array (43 otherwise).
[[nodiscard]] int32_t opAnyAll(EngineContext* ctx, int32_t selector, int32_t nargin);

// sum 's', prod 'p' and mean 'm' of a double array x or (x, dim): 0, 1 and
// NaN for an x without elements; x itself when dim is past x's dimensions
// or names a dimension of size 1. stWrongTypeArg for other classes.
[[nodiscard]] int32_t opSumProdMean(EngineContext* ctx, int32_t selector, int32_t nargin);

// cumsum (selector 0) and cumprod (1) of a double array x or (x, dim), in
// place. stWrongTypeArg for other classes.
[[nodiscard]] int32_t opCumulative(EngineContext* ctx, int32_t selector, int32_t nargin);

// cov(x) and cov(x, w): the real n x n covariance of the columns of the
// m x n plain matrix x, normalised by m - 1 (w = 0) or by m (any other w);
// an n x n zero matrix when m <= 1. stWrongTypeArg for other arguments.
[[nodiscard]] int32_t opCov(EngineContext* ctx, int32_t nargin);

// trace(x) of a plain double matrix: the sum of its diagonal as a real (or
// complex) scalar; 0 when empty. stWrongTypeArg for other values.
[[nodiscard]] int32_t opTrace(EngineContext* ctx);

// min (selector 0) and max (1): min(x), min(x, [], dim) with one or two
// outputs (the extremes, and below them their 1-based positions along the
// dimension as doubles), and min(a, b) element by element with one output.
// Every numeric class in its own arithmetic; char and logical arrays count
// as uint16 and uint8. NaN is skipped; complex values are ordered by
// squared magnitude; among equals the first is kept.
[[nodiscard]] int32_t opMinMax(EngineContext* ctx, int32_t selector, int32_t nargin, int32_t nargout);


namespace reduce {

// The shape of an operand copied out of its value (pushes never read words
// they may be writing), and the dimension a reduction runs along.
struct Shape {
  int32_t ndims = 2;
  int32_t dims[16] = {1, 1};
  int64_t count = 1;
};

// Copies ndims and dims (ndims at most 16) into s and counts the elements
// in 64 bits.
inline void copyShape(int32_t ndims, const int32_t* dims, Shape* s) {
  s->ndims = ndims < 0 ? 0 : (ndims > 16 ? 16 : ndims);
  s->count = 1;
  for (int32_t i = 0; i < s->ndims; ++i) {
    s->dims[i] = dims[i];
    s->count *= dims[i] > 0 ? int64_t(dims[i]) : 0;
  }
}

// The shape of a reduction's result along the 0-based dimension dim: x's
// shape with that dimension set to 1 (a dimension past x's dimensions leaves
// it as it is; the pushes drop trailing dimensions of 1).
inline Shape collapsedShape(const Shape& x, int32_t dim) {
  Shape r = x;
  if (dim >= 0 && dim < r.ndims) r.dims[dim] = 1;
  r.count = 1;
  for (int32_t i = 0; i < r.ndims; ++i) r.count *= r.dims[i] > 0 ? int64_t(r.dims[i]) : 0;
  return r;
}

}  // namespace reduce
