// Helpers shared by find, transposition, sort and unique: the array view of
// the array handlers (ops/array_util.h) with typed element pointers, and the
// push of a new array of a view's class.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/value.h"
#include "ops/array_util.h"

namespace sortfind {

enum ArrayClass : int32_t {
  acDouble = arrays::akDouble,
  acSingle = arrays::akSingle,
  acInteger = arrays::akInteger,  // integer classes, char and logical
};

// A view of an array value. The pointers stay valid until the next push or
// drop; `locate` again after either.
struct ArrayInfo {
  int32_t arrayClass = acDouble;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t count = 0;
  bool complex = false;
  double* re = nullptr;  // doubles
  double* im = nullptr;
  float* sre = nullptr;  // singles
  float* sim = nullptr;
  void* data = nullptr;  // integer, char and logical elements
  int32_t elementSize = 8;
  bool isUnsigned = false;
  bool isChar = false;
  bool isLogical = false;
};

// Views the value at depth as a double array, else a single array, else an
// integer, char or logical array; 42 for any other value.
int32_t readArray(EngineContext* ctx, int32_t depth, ArrayInfo* a);

// Pushes an array of the class of `like` (complex when `complex`) with the
// given dimensions; its elements are left unset. The element pointers are
// written into `out` (re/im, sre/sim or data); out's shape fields are set
// from the pushed value.
int32_t pushArrayLike(EngineContext* ctx, const ArrayInfo& like, bool complex, int32_t ndims,
                      const int32_t* dims, ArrayInfo* out);

// Bytes per element of one plane (real or imaginary) of the view.
inline int32_t planeElementBytes(const ArrayInfo& a) {
  return a.arrayClass == acDouble ? 8 : a.arrayClass == acSingle ? 4 : a.elementSize;
}
// The first element of plane 0 (real) or 1 (imaginary) as bytes.
inline uint8_t* planeBytes(const ArrayInfo& a, int32_t plane) {
  switch (a.arrayClass) {
    case acDouble: return reinterpret_cast<uint8_t*>(plane ? a.im : a.re);
    case acSingle: return reinterpret_cast<uint8_t*>(plane ? a.sim : a.sre);
    default: return static_cast<uint8_t*>(a.data);
  }
}

}  // namespace sortfind
