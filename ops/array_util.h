// Small helpers shared by the array handlers.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/value.h"

namespace arrays {

// True when the stack holds at least n values.
inline bool hasValues(EngineContext* ctx, int32_t n) { return n >= 0 && 3 * int64_t(n) <= ctx->descUsed; }

// A handler that gives up on a value turns an accessor's 42 into 43, so that
// an object's overloaded method is tried.
inline int32_t givingUp(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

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

// Room for one more descriptor (the pushes' own test).
inline bool descriptorRoom(EngineContext* ctx) { return ctx->descUsed + 3 < ctx->descCapacity; }

}  // namespace arrays
