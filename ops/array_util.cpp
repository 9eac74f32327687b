// Helpers shared by the array handlers: the push of an array of a view's
// class, and integer arguments.
#include "ops/array_util.h"

#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/typed.h"

namespace arrays {

int32_t pushArrayLike(EngineContext* ctx, const ArrayPlanes& like, bool complex, int32_t ndims, const int64_t* dims,
                      ArrayPlanes* out) {
  if (ndims < 0 || ndims > kMaxDims) return stOutOfRangeArg;
  // The element count in 64 bits, saturating: nothing that big can fit.
  int64_t total = 1;
  bool zero = false;
  // A dimension of zero or less counts as 1 here and only sets the flag, so the flag alone decides
  // emptiness. The strict test against the quotient keeps each product below the ceiling: 70000 x
  // 70000 reaches 4,900,000,000 intact and is refused further down.
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] <= 0) zero = true;
    if (dims[i] > INT32_MAX) total = INT64_MAX / 16;
    else if (total < INT64_MAX / 16 / (dims[i] > 0 ? dims[i] : 1)) total *= dims[i] > 0 ? dims[i] : 1;
    else total = INT64_MAX / 16;
  }
  // Emptiness wins over saturation: {3000000000, 0} is an empty array, not a size error.
  if (zero) total = 0;
  if (total > kMaxArrayElements) return like.kind == akInteger ? stDataOverflow : stObjTooLarge;
  // The element cap has already been applied, so this product cannot overflow 64 bits.
  const int64_t bytes = total * like.elementSize * (complex ? 2 : 1);
  if (!dataRoom(ctx, unitsForBytes(bytes), srMayFill)) return stDataOverflow;
  int32_t d[kMaxDims];
  // The cast loses nothing: it runs only when every dimension is positive, and their product is
  // then within the element cap.
  for (int32_t i = 0; i < ndims; ++i) d[i] = zero ? (dims[i] <= 0 ? 0 : 1) : int32_t(dims[i]);

  // The elements are reached through out; the pushes' own pointers are not
  // needed.
  int32_t st;
  switch (like.kind) {
    case akDouble: {
      double *r = nullptr, *i = nullptr;
      st = pushNewDoubleArray(ctx, ndims, d, &r, complex ? &i : nullptr);
      break;
    }
    case akSingle: {
      float *r = nullptr, *i = nullptr;
      st = pushNewSingleArray(ctx, ndims, d, &r, complex ? &i : nullptr);
      break;
    }
    // Char and logical are told apart by their flags before element size and signedness are used.
    // These pushes take no imaginary plane, so complex has no effect on the array made here.
    default: {
      if (like.isChar) {
        uint16_t* p = nullptr;
        st = pushNewCharArray(ctx, ndims, d, &p);
      } else if (like.isLogical) {
        uint8_t* p = nullptr;
        st = pushNewLogicalArray(ctx, ndims, d, &p);
      } else {
        void* p = nullptr;
        st = pushNewTypedArray(ctx, ndims, d, like.elementSize, like.isUnsigned ? 1 : 0, &p);
      }
      break;
    }
  }
  if (st != stOk) return st;
  if (out) return readArray(ctx, 0, out);
  return stOk;
}

namespace {

// The element of an integer-class array as a 64-bit value, uint64 values
// past the signed range clamped.
int64_t integerElement(const void* data, int32_t size, bool isUnsigned) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  switch (size) {
    case 1: return isUnsigned ? int64_t(p[0]) : int64_t(int8_t(p[0]));
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return isUnsigned ? int64_t(v) : int64_t(int16_t(v));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return isUnsigned ? int64_t(v) : int64_t(int32_t(v));
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      // Converted directly, 2^63 and above would turn negative, and readIntegerArg would then
      // clamp to INT32_MIN instead of INT32_MAX.
      if (isUnsigned && v > uint64_t(INT64_MAX)) return INT64_MAX;
      return int64_t(v);
    }
  }
}

// The finiteness test is needed for infinities, which equal their own floor.
inline bool integral(double x) { return std::isfinite(x) && std::floor(x) == x; }

}  // namespace

int32_t readIntegerArg(EngineContext* ctx, int32_t depth, int32_t* n) {
  if (!hasValues(ctx, depth + 1)) return stWrongType;
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  // The accessors serve as class tests: a failure here or in the single branch moves on to the
  // next class, and only the last accessor's status reaches the caller.
  if (getPlainMatrix(ctx, depth, &rows, &cols, &re, &im) == stOk) {
    if (rows != 1 || cols != 1) return stWrongType;
    if (im && im[0] != 0) return stWrongType;
    if (!integral(re[0])) return stNonIntArg;
    *n = clampToInt32(re[0]);
    return stOk;
  }
  int32_t count = 0;
  float *sre = nullptr, *sim = nullptr;
  if (getSingleArray(ctx, depth, nullptr, nullptr, &count, &sre, &sim) == stOk) {
    if (count != 1) return stNonScalarArg;
    // Integrality is tested before the imaginary part, the reverse of the double branch: 1.5+2i
    // answers stNonIntArg as a single but stWrongType as a double.
    if (!integral(double(sre[0]))) return stNonIntArg;
    if (sim && sim[0] != 0) return stWrongType;
    *n = clampToInt32(double(sre[0]));
    return stOk;
  }
  int32_t size = 0;
  uint8_t uns = 0;
  void* data = nullptr;
  int32_t st = getIntegerArray(ctx, depth, nullptr, nullptr, &count, &size, &uns, &data);
  if (st != stOk) return st;
  if (count != 1) return stNonScalarArg;
  // Clamping happens twice for large unsigned values: 2^64 - 1 becomes INT64_MAX here, then
  // INT32_MAX below.
  const int64_t v = integerElement(data, size, uns != 0);
  *n = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  return stOk;
}

int32_t popIntegerArg(EngineContext* ctx, int32_t* n) {
  int32_t v = 0;
  int32_t st = readIntegerArg(ctx, 0, &v);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  *n = v;
  return stOk;
}

int32_t popDimensionArg(EngineContext* ctx, int32_t* dim) {
  int32_t v = 0;
  int32_t st = readIntegerArg(ctx, 0, &v);
  if (st != stOk) return st;
  // The range test has to come before the drop, which is why this reads the argument itself
  // instead of calling popIntegerArg, whose success has already removed the value.
  if (v < 1) return stBadDim;
  dropValues(ctx, 0, 1);
  *dim = v;
  return stOk;
}

}  // namespace arrays
