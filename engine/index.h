// The index engine: subscripts of an indexed expression (a(i), a(i, j, :),
// a(mask)) turned into element positions, and the three indexed operations
// on arrays: extraction, assignment with growth and class conversion, and
// deletion (a(i) = []). Also the index arithmetic that other handlers use:
// linear positions of subscript tuples and back, and the split of an array
// around one dimension.
//
// Storage order: within each 2-D page the elements are stored row by row, so
// element (i1, i2) of a page lies at i1 * d2 + i2; pages follow with the
// third dimension varying fastest. A single subscript (linear indexing, and
// a(:)) counts the elements in this same order. Wherever a selection is
// walked, the column position varies fastest, then the row position, then
// dimensions 3, 4 and so on.
//
// Subscript lists: at most 16 positions; bit p of colonMask set means
// position p is ':' (no value on the stack). The other positions are values
// on the value stack, the first deepest, the last on top; the indexed value
// (or the reference to it) lies right below them. A stack subscript is a
// logical array (a mask) or a double array of 1-based indices (only the real
// part of a complex index is read).
//
// Index lists are not allocated: each double subscript on the stack is
// overwritten in place by its 0-based int32 indices, so a subscript value is
// read once; the operations below remove their stack subscripts.
#pragma once
#include <cstdint>

#include "engine/context.h"

// The colon bits of the first nsubs positions of a subscript list.
inline uint32_t colonBits(int32_t colonMask, int32_t nsubs) {
  if (nsubs <= 0) return 0;
  const uint32_t all = nsubs >= 32 ? 0xffffffffu : ((1u << nsubs) - 1);
  return uint32_t(colonMask) & all;
}

struct DimensionSplit {
  int32_t outer;   // product of the extents stored more slowly than the dimension
  int32_t inner;   // product of the extents stored faster (stride along it)
  int32_t length;  // the extent of the dimension
};

struct DeletionPlan {
  int32_t outer;   // number of blocks
  int32_t count;   // number of distinct positions deleted
  int32_t extent;  // length of the dimension deleted along
  int32_t stride;  // elements per position within a block
};

// Products of extents, which can leave the 64-bit range for the sizes a
// subscript asks for (four extents of 2^31 - 1): the product of two
// non-negative numbers, saturated at INT64_MAX.
inline int64_t saturatedProduct(int64_t a, int64_t b) {
  int64_t p = 0;
  return __builtin_mul_overflow(a, b, &p) ? INT64_MAX : p;
}

// The element count of nd extents (negative ones count as 0), saturated at
// INT64_MAX; 0 when any extent is 0, whatever the others.
inline int64_t saturatedElementCount(int32_t nd, const int32_t* dims) {
  int64_t n = 1;
  for (int32_t i = 0; i < nd; ++i)
    if (dims[i] <= 0) return 0;
  for (int32_t i = 0; i < nd; ++i) n = saturatedProduct(n, dims[i]);
  return n;
}

// The storage position of 0-based subscripts (dimensions past ndims are 1,
// subscripts past nsubs 0). One subscript: the subscript itself; none: 0.
int32_t linearIndexFromSubscripts(int32_t ndims, const int32_t* dims, int32_t nsubs, const int32_t* subs);

// The inverse for n subscripts: subs[1] = index mod d2, then subs[0], then
// subs[2] ... by unsigned division. With n = 1 the index itself.
void subscriptsFromLinearIndex(int32_t n, const int32_t* dims, int32_t index, int32_t* subs);

// The split around dimension *dim (0-based; 0 = rows). A negative dim is
// replaced by the first dimension whose extent exceeds 1 (0 when there is
// none or ndims <= 0). A dim at or past ndims gives inner = all elements,
// length = 1, outer = 1. Element (o, k, s) lies at (o * length + k) * inner + s.
void dimensionSplit(int32_t ndims, const int32_t* dims, int32_t* dim, DimensionSplit* split);

// Resolves the subscript list against an array of the given dimensions
// (null dims: 0 x 0). rhsDims (assignment only) and the growth outputs
// (newNdims, newDims, grows) are given by assignment. The stack subscripts
// are read and their index lists written in place; they stay on the stack.
// counts, indices and masks have room for 16 positions. sortUnique (for
// deletion) sorts each index list ascending and removes duplicates.
// stWrongNumInd (fewer subscripts than dimensions, the last not ':'),
// stOutOfRangeArg (more than 16), stBadIndexType / stWrongType (subscript
// class), stNonIntegerIndex, stIndexOutOfRange, stIncompSizeSelection,
// stObjTooLarge (a selection of more than 2^31 - 1 elements).
[[nodiscard]] int32_t resolveSubscripts(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t rhsNdims,
                                        const int32_t* rhsDims, int32_t nsubs, int32_t colonMask,
                                        int32_t* positions, int32_t* counts, int32_t* total,
                                        int32_t* stackSubscripts, bool sortUnique, const int32_t** indices,
                                        const uint8_t** masks, int32_t* newNdims, int32_t* newDims, uint8_t* grows);

// Pushes the selection of an array given by exactly one view: a double array
// (re, and im when complex), a single array (singleRe, singleIm), or an
// integer-class, char or logical array (intData with its element size 1, 2,
// 4 or 8 and signedness; kindWord is the source's BlockKind, which the result
// keeps). The stack subscripts under the result are removed; the indexed
// value itself is left for the caller. stBadDim for more than 16 subscripts;
// the statuses of resolveSubscripts; 1, 3, 53.
[[nodiscard]] int32_t extractIndexed(EngineContext* ctx, const double* re, const double* im, const float* singleRe,
                                     const float* singleIm, const void* intData, int32_t ndims, const int32_t* dims,
                                     int32_t kindWord, int32_t elementSize, int32_t isUnsigned, int32_t nsubs,
                                     int32_t colonMask);

// Pushes a plain list of the chosen elements of a list whose count elements
// start at first: all of them when bit 0 of colonMask is set, else those the
// double array on top names (truncated toward zero, each in 1 .. count, else
// stIndexOutOfRange; duplicates kept), which is removed. stBadIndexType for
// indices that are no double array; 1, 3.
[[nodiscard]] int32_t selectListElements(EngineContext* ctx, const ElementRecord* first, int32_t count,
                                         int32_t colonMask);

// a(...) = rhs on an array given by the same kind of view as for extraction,
// writable in place; all views null means no array yet. The right-hand side
// lies at depth K + 1 (K stack subscripts; one value, the caller's, between
// them). The rhs is converted in place to the target's class first. On
// success the stack subscripts and the value above the rhs are removed; when
// the target had to be rebuilt (growth, a new complex part, no target) the
// new array is left on top and *rebuilt is 1. stIncompAsgnSize when the rhs has
// neither 1 element nor one per selected element (also for a(:) = x into an
// empty target, which cannot grow); stWrongType for a rhs of no array class;
// the statuses of resolveSubscripts; 1, 3, 53.
[[nodiscard]] int32_t assignIndexed(EngineContext* ctx, double* re, double* im, float* singleRe, float* singleIm,
                                    void* intData, int32_t ndims, const int32_t* dims, int32_t elementSize,
                                    int32_t isUnsigned, int32_t isChar, int32_t isLogical, int32_t nsubs,
                                    int32_t colonMask, int32_t* rebuilt);

// Plans a(...) = [] (the empty rhs at depth K + 1 as for assignment). When
// the rhs has elements, or a subscript of several selects nothing, nothing is
// planned: indices and mask are both null and nothing is removed. Otherwise
// ndims/dims (room for 16) receive the shape after the deletion, the plan and
// the ascending distinct 0-based indices (or the mask) the positions to drop,
// and the stack subscripts and the value above the rhs are removed (the index
// list stays readable until the next push). Deleting with one subscript from
// a matrix or an N-d array leaves a row of the kept elements in storage
// order. 30 for several non-empty stack subscripts; the statuses of
// resolveSubscripts.
[[nodiscard]] int32_t deleteIndexed(EngineContext* ctx, int32_t* ndims, int32_t* dims, int32_t nsubs,
                                    int32_t colonMask, DeletionPlan* plan, const int32_t** indices,
                                    const uint8_t** mask);

// Compacts elements of elementBytes bytes in place by a deletion plan: the
// kept elements move down over the gaps, keeping their order. Answers the
// number of elements kept.
int64_t compactByPlan(void* data, int32_t elementBytes, const DeletionPlan& plan, const int32_t* indices,
                      const uint8_t* mask);

// Whether position k of an extent is deleted by the plan's list: the walk
// helper that callers with elements of varying size use. cursor starts at 0
// for each block.
inline bool planDeletes(int32_t k, const int32_t* indices, const uint8_t* mask, int32_t count, int32_t* cursor) {
  if (mask) return mask[k] != 0;
  if (*cursor < count && indices[*cursor] == k) {
    ++*cursor;
    return true;
  }
  return false;
}
