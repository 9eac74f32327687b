// Helpers shared by the rearrangement and reshaping handlers: one view of a
// numeric, char or logical array whatever its class, the push of a new array
// of the same class, integer arguments, and the moves of raw elements of 1,
// 2, 4 or 8 bytes that every class shares.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/value.h"

namespace reshape {

enum ArrayKind : int32_t {
  akDouble = 0,
  akSingle = 1,
  akInteger = 2,  // integer classes, char (uint16) and logical (uint8)
};

// A view of an array value. The pointers stay valid until the next drop or
// in-place change (a push appends above and moves nothing).
struct ArrayRef {
  int32_t kind = akDouble;
  int32_t elementSize = 8;  // bytes of one element of one plane
  bool complex = false;
  bool isUnsigned = false;
  bool isChar = false;
  bool isLogical = false;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int64_t count = 0;
  uint8_t* re = nullptr;  // the elements (the real plane)
  uint8_t* im = nullptr;  // the imaginary plane, null when real
  uint8_t* plane(int32_t p) const { return p ? im : re; }
  int32_t planes() const { return complex ? 2 : 1; }
  int64_t dim(int32_t i) const { return i < ndims ? dims[i] : 1; }
};

// Views the value at depth as a double array, else a single array, else an
// integer, char or logical array; 42 for any other value.
int32_t readArray(EngineContext* ctx, int32_t depth, ArrayRef* a);

// Pushes an array of like's class with the given dimensions (normalised as
// the pushes do), complex when `complex` and the array has elements. The
// elements are unset; out describes the pushed value. Sizes whose element
// count exceeds the data stack are refused with 3 before anything is pushed.
int32_t pushArrayLike(EngineContext* ctx, const ArrayRef& like, bool complex, int32_t ndims, const int64_t* dims,
                      ArrayRef* out);

// Reads the value at depth as a 32-bit integer argument: a real 1 x 1
// double of integral value (46 otherwise, 42 for a nonzero imaginary part);
// a single array of one element (48), integral (46), real (42); an integer,
// char or logical array of one element (48), clamped to the 32-bit range.
// Any other value, a double that is not 1 x 1 included, answers 42.
int32_t readIntegerArg(EngineContext* ctx, int32_t depth, int32_t* n);
// The same for the top value, which is then removed.
int32_t popIntegerArg(EngineContext* ctx, int32_t* n);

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
