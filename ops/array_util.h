// Small helpers shared by the array handlers.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "engine/value.h"

namespace arrays {

// True when the stack holds at least n values.

// A handler that gives up on a value turns an accessor's stWrongType into 43,
// so that an object's overloaded method is tried.
[[nodiscard]] inline int32_t givingUp(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

inline int32_t kindBits(const ValueHeader* h) { return h->flags & vfKindMask; }

inline bool isPlain(const ValueHeader* h) { return kindBits(h) == 0; }

// A numeric, char or logical array block.
inline bool isArrayBlock(const ValueHeader* h) {
  return kindBits(h) == vfTyped && (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray);
}

// A list of kind 0, 1 or 2 (plain list, structure, cell array); objects are
// lists of other kinds.
inline bool isOrdinaryList(const ValueHeader* h) {
  return h->flags == vfList && (h->w2 == lkPlainList || h->w2 == lkStruct || h->w2 == lkCellArray);
}

inline bool isListOfKind(const ValueHeader* h, int32_t kind) { return h->flags == vfList && h->w2 == kind; }

// ---------------------------------------------------------------------------
// New arrays of a view's class

// Pushes an array of like's class (double, single, char, logical, or the
// integer class of its element size and signedness) with the given
// dimensions, normalised as the pushes do, complex when `complex` (double
// and single only). The elements are unset; out (when not null) describes
// the pushed value. Sizes are checked in 64 bits before anything is pushed:
// past 100,000,000 elements 53 for double and single and 3 for the others;
// 3 when the data stack has no room.
[[nodiscard]] int32_t pushArrayLike(EngineContext* ctx, const ArrayPlanes& like, bool complex, int32_t ndims,
                                    const int64_t* dims, ArrayPlanes* out);

// ---------------------------------------------------------------------------
// Integer arguments

// An integer argument (a dimension, a count, an offset) at depth: a real
// 1 x 1 double of integral value (stNonIntArg when not integral or not finite,
// stWrongType for a nonzero imaginary part); a single array of one element
// (48), integral (46) and real (42); an integer, char or logical array of one
// element (48). Any other value, a double that is not 1 x 1 included,
// answers 42. Integral values past the 32-bit range are clamped to it.
// Nothing is removed.
[[nodiscard]] int32_t readIntegerArg(EngineContext* ctx, int32_t depth, int32_t* n);
// The same for the top value, which is removed on success.
[[nodiscard]] int32_t popIntegerArg(EngineContext* ctx, int32_t* n);
// A dimension argument on top: popIntegerArg, and stBadDim below 1 with
// nothing removed. *dim is 1-based.
[[nodiscard]] int32_t popDimensionArg(EngineContext* ctx, int32_t* dim);

}  // namespace arrays
