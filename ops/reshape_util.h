// Helpers shared by the rearrangement and reshaping handlers: the end of a
// rearrangement in cell mode, and the moves of raw elements of 1, 2, 4 or 8
// bytes that every class shares.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/value.h"
#include "ops/array_util.h"

namespace reshape {

// The array view is the engine's (engine/typed.h); the push of an array of
// a view's class is the shared one of the array handlers (ops/array_util.h).
using arrays::pushArrayLike;

// The end of a rearrangement in cell mode: the cell (depth 1) gathered
// along the rearranged offsets on top; both are removed below the new cell.
[[nodiscard]] int32_t leaveCellMode(EngineContext* ctx);

// True when the value at depth is an empty plain double matrix.
bool isEmptyPlain(EngineContext* ctx, int32_t depth);

// Reverses n elements of `bytes` bytes lying `stride` elements apart.
void reverseStrided(uint8_t* p, int32_t bytes, int64_t n, int64_t stride);

// Copies one element of `bytes` bytes.
inline void copyElement(uint8_t* dst, const uint8_t* src, int32_t bytes) {
  switch (bytes) {
    case 1: *dst = *src; break;
    case 2: std::memcpy(dst, src, 2); break;
    case 4: std::memcpy(dst, src, 4); break;
    default: std::memcpy(dst, src, 8); break;
  }
}

}  // namespace reshape
