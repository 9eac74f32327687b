/*
 * Keeps the engine's values on two parallel stacks: a three-word descriptor per value at descBase,
 * and its 64-bit data units at dataBase. No descriptor stores where its data lies. The position is
 * found by summing the sizes of the values above it, so dataTop and descUsed have to change
 * together and in the same value order. Pushes test for room before they write, then fill the
 * space at dataTop, raise it and write the descriptor; pops check the top value first and lower
 * both counters only on success. Getters and pops hand out pointers into the data stack itself,
 * not copies. The character buffers take two steps: a reserve call pushes an oversized array, and
 * the matching finish call cuts it to its real length.
 */
#include "engine/stack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/convert.h"

// ---------------------------------------------------------------------------
// Locating values

void locateValue(EngineContext* ctx, int32_t depth, ValueHeader** header, uint64_t** data) {
  // The walk starts at the top and takes each value's units off dataTop, so the cost grows with
  // depth. With a 2 x 3 real matrix below a real scalar and dataTop = 7, depth 0 gives data offset
  // 6 and depth 1 gives offset 0.
  ORV_INVARIANT(depth >= 0 && hasValues(ctx, int64_t(depth) + 1));
  int64_t top = ctx->dataTop;
  int32_t w = ctx->descUsed;
  ValueHeader* h = nullptr;
  for (int32_t d = 0; d <= depth; ++d) {
    w -= 3;
    h = reinterpret_cast<ValueHeader*>(ctx->descBase + w);
    top -= valueUnits(*h);
  }
  // A negative sum would mean that the descriptors claim more units than the data stack holds,
  // that is, that the two stacks no longer match.
  ORV_INVARIANT(top >= 0);
  if (header) *header = h;
  if (data) *data = ctx->dataBase + top;
}

ValueHeader* valueHeaderAt(EngineContext* ctx, int32_t depth) {
  // Descriptors have a fixed size, so this needs no walk: depth 0 is at descUsed - 3, depth 2 at
  // descUsed - 9. The pointer refers to the live descriptor, and writing through it changes the
  // value.
  ORV_INVARIANT(depth >= 0 && hasValues(ctx, int64_t(depth) + 1));
  return reinterpret_cast<ValueHeader*>(ctx->descBase + ctx->descUsed - 3 * (depth + 1));
}

uint64_t* valueDataAt(EngineContext* ctx, int32_t depth) {
  uint64_t* data;
  locateValue(ctx, depth, nullptr, &data);
  return data;
}

int64_t topValuesUnits(EngineContext* ctx, int32_t n) {
  // The result is also the distance from dataTop down to the data of the n-th value from the top;
  // the moves below use it to find where a group of values starts. n = 0 gives 0.
  ORV_INVARIANT(hasValues(ctx, n));
  int64_t units = 0;
  for (int32_t d = 0; d < n; ++d) units += valueUnits(*valueHeaderAt(ctx, d));
  return units;
}

void copyUnitsDown(uint64_t* dst, const uint64_t* src, int64_t n) {
  // Copies in ascending order, so the ranges may overlap when dst lies below src: each unit is
  // read before the copy reaches its place. With dst above src, an overlap would repeat units
  // already copied.
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    dst[i] = src[i];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i + 2];
    dst[i + 3] = src[i + 3];
    dst[i + 4] = src[i + 4];
    dst[i + 5] = src[i + 5];
    dst[i + 6] = src[i + 6];
    dst[i + 7] = src[i + 7];
  }
  for (; i < n; ++i) dst[i] = src[i];
}

void copyUnitsUp(uint64_t* dst, const uint64_t* src, int64_t n) {
  // The mirror case: copying from the last unit downwards keeps the source intact when dst lies
  // above src and the ranges overlap.
  int64_t i = n;
  for (; i >= 8; i -= 8) {
    dst[i - 1] = src[i - 1];
    dst[i - 2] = src[i - 2];
    dst[i - 3] = src[i - 3];
    dst[i - 4] = src[i - 4];
    dst[i - 5] = src[i - 5];
    dst[i - 6] = src[i - 6];
    dst[i - 7] = src[i - 7];
    dst[i - 8] = src[i - 8];
  }
  for (; i > 0; --i) dst[i - 1] = src[i - 1];
}

// ---------------------------------------------------------------------------
// The raw pushes (their room tests are stack.h's pushRoom)

namespace {

// Pushes a 2-D or N-d array block of the given class; dims already normalised.
int32_t pushArrayBlock(EngineContext* ctx, int32_t kind, uint32_t cls, int32_t nd, const uint32_t* dims,
                       int64_t count, uint64_t** elements) {
  // Lays the block out as class code, dimension count, dimensions, then elements, with a complex
  // array's imaginary plane right behind its real one. The elements are not initialised. The dims
  // must have passed normalizeDims, and count must be their product within the element limit.
  const int32_t esize = classElementSize(cls);
  int64_t bytes = count * esize * (classIsComplex(cls) ? 2 : 1);
  int64_t units = arrayHeaderUnits(nd) + unitsForBytes(bytes);
  if (int32_t st = pushRoom(ctx, units)) return st;
  uint64_t* p = ctx->dataBase + ctx->dataTop;
  auto* words = reinterpret_cast<uint32_t*>(p);
  words[0] = cls;
  words[1] = uint32_t(nd);
  for (int i = 0; i < nd; ++i) words[2 + i] = dims[i];
  // An odd number of dimensions leaves half a unit behind the header words; it is zeroed so that
  // the elements start on a whole unit and no stale word stays in the block.
  if (nd & 1) words[2 + nd] = 0;
  // Zero the padding behind the last element (only the padding: data that a
  // caller placed in the free space before the push stay intact).
  uint8_t* tail = reinterpret_cast<uint8_t*>(p + arrayHeaderUnits(nd)) + bytes;
  // Three 16-bit characters take 6 bytes of an 8-byte unit, so 2 bytes are cleared here; when the
  // elements fill their last unit the length is 0.
  std::memset(tail, 0, size_t(reinterpret_cast<uint8_t*>(p + units) - tail));
  ctx->dataTop += int32_t(units);
  writeDescriptor(ctx, vfTyped, int32_t(units), kind);
  if (elements) *elements = p + arrayHeaderUnits(nd);
  return stOk;
}

// Element count of normalised dims; -1 past the element limit or on overflow.
int64_t limitedCount(int32_t nd, const uint32_t* dims) {
  // Testing after each factor stops the product before it can outgrow 64 bits. A zero dimension
  // gives 0, which is a valid count and not an error.
  int64_t n = 1;
  for (int i = 0; i < nd; ++i) {
    n *= dims[i];
    if (n > kMaxArrayElements) return -1;
  }
  return n;
}

}  // namespace

int32_t pushBlockValue(EngineContext* ctx, int32_t flags, int32_t units, int32_t w2, uint64_t** data) {
  // The size of such a value is kept in its second descriptor word, so a negative one would later
  // move dataTop the wrong way. The units handed back through data hold whatever was there before;
  // the caller has to fill them.
  if (units < 0) return stDataOverflow;
  if (int32_t st = pushRoom(ctx, units)) return st;
  if (data) *data = ctx->dataBase + ctx->dataTop;
  ctx->dataTop += units;
  writeDescriptor(ctx, flags, units, w2);
  return stOk;
}

int32_t normalizeDims(int32_t ndims, const int32_t* dims, int32_t* outNdims, uint32_t* outDims) {
  // Brings any dimension list to the single form the pushes expect: at least two dimensions, no
  // trailing ones beyond the second, and 0 x 0 for everything empty. So 3 x 4 x 1 x 1 becomes 3 x
  // 4, and 3 x 0 x 2 becomes 0 x 0. outDims needs room for kMaxDims entries.
  if (ndims < 0) return stOutOfRangeArg;
  int32_t nd = ndims;
  while (nd > 2 && dims[nd - 1] == 1) --nd;
  // Tested after the trimming, so a long list is accepted when its surplus entries are trailing
  // ones.
  if (nd > kMaxDims) return stOutOfRangeArg;
  bool zero = false;
  for (int32_t i = 0; i < nd; ++i)
    if (dims[i] <= 0) zero = true;
  if (zero) {
    *outNdims = 2;
    outDims[0] = outDims[1] = 0;
    return stOk;
  }
  // No dimensions mean a 1 x 1 value, and a single dimension n means a column, n x 1.
  if (nd == 0) {
    outDims[0] = outDims[1] = 1;
    nd = 2;
  } else if (nd == 1) {
    outDims[0] = uint32_t(dims[0]);
    outDims[1] = 1;
    nd = 2;
  } else {
    for (int32_t i = 0; i < nd; ++i) outDims[i] = uint32_t(dims[i]);
  }
  *outNdims = nd;
  return stOk;
}

// ---------------------------------------------------------------------------
// Plain values and scalars

int32_t pushEmpty(EngineContext* ctx) {
  if (int32_t st = pushRoom(ctx, 0)) return st;
  // All-zero words are the same descriptor that pushNewMatrix writes for an empty real matrix, so
  // getPlainMatrix reads this value as 0 x 0.
  writeDescriptor(ctx, 0, 0, 0);
  return stOk;
}

int32_t pushVoid(EngineContext* ctx) {
  if (int32_t st = pushRoom(ctx, 0)) return st;
  writeDescriptor(ctx, vfVoid, 0, 0);
  return stOk;
}

int32_t pushToken(EngineContext* ctx, int32_t n) {
  if (int32_t st = pushRoom(ctx, 0)) return st;
  // The number travels in the third descriptor word and takes no data units.
  writeDescriptor(ctx, vfToken, 0, n);
  return stOk;
}

int32_t getToken(EngineContext* ctx, int32_t depth, int32_t* n) {
  // Unlike the getters that return a status, this answers 1 for a token and 0 for anything else,
  // including a depth beyond the stack. The token stays on the stack.
  if (depth < 0 || 3 * (depth + 1) > ctx->descUsed) return 0;
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  if (h->flags != vfToken) return 0;
  if (n) *n = h->w2;
  return 1;
}

int32_t pushInf(EngineContext* ctx) {
  // The volatile operand keeps the compiler from working out the division itself, so it is carried
  // out at run time; pushNaN does the same.
  volatile double zero = 0.0;
  return pushRealScalar(ctx, 1.0 / zero);
}

int32_t pushNaN(EngineContext* ctx) {
  volatile double zero = 0.0;
  return pushRealScalar(ctx, zero / zero);
}

int32_t pushLogicalScalar(EngineContext* ctx, int32_t v) {
  uint8_t* p;
  // One dimension of 1 is normalised to 1 x 1. The low byte of v is stored as it is, not reduced
  // to 0 or 1, so v = 2 stores 2.
  const int32_t one = 1;
  int32_t st = pushNewLogicalArray(ctx, 1, &one, &p);
  if (st == stOk) *p = uint8_t(v & 0xff);
  return st;
}

int32_t pushComplexScalar(EngineContext* ctx, double re, double im) {
  // Room for both parts is asked for up front, even though a zero imaginary part leaves only one
  // unit in use.
  if (int32_t st = pushRoom(ctx, 2)) return st;
  double* p = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
  p[0] = re;
  // A zero imaginary part, negative zero included, yields a plain real scalar. NaN compares
  // unequal to 0 and therefore keeps the value complex.
  if (im == 0) {
    ctx->dataTop += 1;
    writeDescriptor(ctx, 0, 1, 1);
  } else {
    p[1] = im;
    ctx->dataTop += 2;
    writeDescriptor(ctx, vfComplex, 1, 1);
  }
  return stOk;
}

int32_t pushZeroMatrix(EngineContext* ctx, int32_t rows, int32_t cols, bool complex) {
  double* re;
  double* im;
  int32_t st = pushNewMatrix(ctx, rows, cols, &re, complex ? &im : nullptr);
  if (st != stOk) return st;
  // The size is read back from the new descriptor because pushNewMatrix may have turned the shape
  // into 0 x 0. It counts both planes, so one memset from re also clears the imaginary part.
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  std::memset(re, 0, size_t(valueUnits(*h)) * 8);
  return stOk;
}

// ---------------------------------------------------------------------------
// Arrays

int32_t pushNewMatrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im) {
  // One dimension of zero or less makes the whole matrix 0 x 0, so 5 x 0 does not keep its 5.
  if (rows <= 0 || cols <= 0) rows = cols = 0;
  // The product is formed in double because it can exceed 32 bits: 50000 x 50000 gives 2.5e9 and
  // is refused before any narrowing takes place.
  double n = double(rows) * double(cols) * (im ? 2.0 : 1.0);
  if (n > 2147483647.0) return stStackOverflow;
  int64_t units = int64_t(n);
  if (int32_t st = pushRoom(ctx, units, srMayFill)) return st;
  double* p = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
  ctx->dataTop += int32_t(units);
  // An empty matrix is stored as real even when a complex one was asked for, and *im is then null.
  // Callers must not take a non-null im argument as proof that there is an imaginary plane.
  bool complex = im != nullptr && units > 0;
  writeDescriptor(ctx, complex ? vfComplex : 0, rows, cols);
  if (re) *re = p;
  if (im) *im = complex ? p + int64_t(rows) * cols : nullptr;
  return stOk;
}

namespace {

// N-d double or single array with its real and, when asked for, imaginary
// plane. Doubles with at most two dimensions left are plain matrices.
template <typename T>
int32_t pushFloatingArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint32_t realClass, T** re,
                          T** im) {
  int32_t nd;
  uint32_t d[kMaxDims];
  int32_t st = normalizeDims(ndims, dims, &nd, d);
  if (st != stOk) return st;
  if constexpr (sizeof(T) == 8) {
    // Only doubles take this way out; a two-dimensional single array stays a typed block. Empty
    // N-d doubles also end here, since normalizeDims has made them 0 x 0.
    if (nd == 2) return pushNewMatrix(ctx, int32_t(d[0]), int32_t(d[1]), re, im);
  }
  int64_t count = limitedCount(nd, d);
  if (count < 0) return stObjTooLarge;
  uint64_t* e;
  // The complex class code has to be the real one plus 1 for both floating types; renumbering the
  // class codes would break this.
  st = pushArrayBlock(ctx, bkNumericArray, im ? realClass + 1 : realClass, nd, d, count, &e);
  if (st != stOk) return st;
  T* p = reinterpret_cast<T*>(e);
  if (re) *re = p;
  if (im) *im = p + count;
  return stOk;
}

}  // namespace

int32_t pushNewDoubleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** re, double** im) {
  return pushFloatingArray(ctx, ndims, dims, ccDouble, re, im);
}

int32_t pushNewSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** re, float** im) {
  return pushFloatingArray(ctx, ndims, dims, ccSingle, re, im);
}

namespace {

int32_t pushIntegerClassArray(EngineContext* ctx, int32_t kind, uint32_t cls, int32_t ndims, const int32_t* dims,
                              void** data) {
  // Shared by the integer, character and logical pushes, which differ only in block kind and class
  // code and have no imaginary plane. *data is set only on success.
  int32_t nd;
  uint32_t d[kMaxDims];
  int32_t st = normalizeDims(ndims, dims, &nd, d);
  if (st != stOk) return st;
  int64_t count = limitedCount(nd, d);
  if (count < 0) return stDataOverflow;
  uint64_t* e;
  st = pushArrayBlock(ctx, kind, cls, nd, d, count, &e);
  if (st == stOk && data) *data = e;
  return st;
}

}  // namespace

int32_t pushNewTypedArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t elementSize,
                          int32_t isUnsigned, void** data) {
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) return stWrongType;
  // The class code is the element size, plus 128 for unsigned types: a signed 4-byte integer is 4,
  // an unsigned 2-byte one 130. transposeTyped takes the code apart again in the same way.
  uint32_t cls = uint32_t(elementSize) + (isUnsigned ? 128u : 0u);
  return pushIntegerClassArray(ctx, bkNumericArray, cls, ndims, dims, data);
}

int32_t pushNewCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint16_t** data) {
  void* p = nullptr;
  int32_t st = pushIntegerClassArray(ctx, bkCharArray, ccChar, ndims, dims, &p);
  if (st == stOk && data) *data = static_cast<uint16_t*>(p);
  return st;
}

int32_t pushNewLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint8_t** data) {
  void* p = nullptr;
  int32_t st = pushIntegerClassArray(ctx, bkLogicalArray, ccLogical, ndims, dims, &p);
  if (st == stOk && data) *data = static_cast<uint8_t*>(p);
  return st;
}

// ---------------------------------------------------------------------------
// Pops and getters

namespace {

inline bool hasValue(EngineContext* ctx, int32_t depth) {
  // The 64-bit arithmetic keeps a very large depth from wrapping round and passing the test.
  return depth >= 0 && 3 * (int64_t(depth) + 1) <= ctx->descUsed;
}

inline void popTop(EngineContext* ctx) {
  // The size has to be read before descUsed drops. The data units are not cleared, which is why
  // pointers obtained just before the pop still show the old contents until something is written
  // there.
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  ctx->dataTop -= int32_t(valueUnits(*h));
  ORV_INVARIANT(ctx->dataTop >= 0);
  ctx->descUsed -= 3;
}

inline bool isArrayBlock(const ValueHeader* h) {
  // Typed blocks of any other kind are turned away here, because their data need not begin with
  // the class and dimension words that ArrayView reads.
  return h->flags == vfTyped && (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray);
}

inline double readDouble(const void* p, int64_t i) {
  double x;
  std::memcpy(&x, static_cast<const uint8_t*>(p) + 8 * i, 8);
  return x;
}

// Element i of an array block's real plane (and imaginary plane) as doubles.
void arrayElement(const ArrayView& a, int64_t i, int64_t count, double* re, double* im) {
  // count is the number of elements in one plane: the imaginary part of element i lies at index i
  // + count. 64-bit integers beyond 2^53 may be rounded on the way to double.
  const uint8_t* e = static_cast<const uint8_t*>(a.elements());
  uint32_t cls = a.classCode();
  *im = 0;
  switch (cls) {
    case ccDouble: *re = readDouble(e, i); return;
    case ccComplexDouble:
      *re = readDouble(e, i);
      *im = readDouble(e, i + count);
      return;
    case ccSingle:
    case ccComplexSingle: {
      float f;
      std::memcpy(&f, e + 4 * i, 4);
      *re = f;
      if (cls == ccComplexSingle) {
        std::memcpy(&f, e + 4 * (i + count), 4);
        *im = f;
      }
      return;
    }
    case ccInt8: *re = double(int8_t(e[i])); return;
    case ccUint8: *re = double(e[i]); return;
    case ccInt16: {
      int16_t v;
      std::memcpy(&v, e + 2 * i, 2);
      *re = v;
      return;
    }
    case ccUint16: {
      uint16_t v;
      std::memcpy(&v, e + 2 * i, 2);
      *re = v;
      return;
    }
    case ccInt32: {
      int32_t v;
      std::memcpy(&v, e + 4 * i, 4);
      *re = v;
      return;
    }
    case ccUint32: {
      uint32_t v;
      std::memcpy(&v, e + 4 * i, 4);
      *re = v;
      return;
    }
    case ccInt64: {
      int64_t v;
      std::memcpy(&v, e + 8 * i, 8);
      *re = double(v);
      return;
    }
    case ccUint64: {
      uint64_t v;
      std::memcpy(&v, e + 8 * i, 8);
      *re = double(v);
      return;
    }
    default: *re = 0; return;
  }
}

// Non-zero test of one array element without converting integers to double.
bool arrayElementNonZero(const ArrayView& a, int64_t i, int64_t count) {
  const uint8_t* e = static_cast<const uint8_t*>(a.elements());
  int32_t size = classElementSize(a.classCode());
  switch (a.classCode()) {
    case ccDouble:
    case ccComplexDouble:
    case ccSingle:
    case ccComplexSingle: {
      // Floating-point classes need a numeric comparison: negative zero has its sign bit set, so
      // the byte test used for the other classes would call it non-zero. NaN counts as non-zero.
      double re, im;
      arrayElement(a, i, count, &re, &im);
      return re != 0 || im != 0;
    }
    default:
      for (int32_t b = 0; b < size; ++b)
        if (e[size * i + b]) return true;
      return false;
  }
}

}  // namespace

int32_t getPlainMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re, double** im) {
  if (!hasValue(ctx, depth)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  // The value stays on the stack and re and im point into it, so they go stale once it is moved or
  // overwritten. im is null for a real matrix, otherwise it lies rows * cols doubles behind re.
  locateValue(ctx, depth, &h, &data);
  if (!isPlainMatrix(h->flags)) return stWrongType;
  if (rows) *rows = h->w1;
  if (cols) *cols = h->w2;
  double* p = reinterpret_cast<double*>(data);
  if (re) *re = p;
  if (im) *im = (h->flags & vfComplex) ? p + int64_t(h->w1) * h->w2 : nullptr;
  return stOk;
}

int32_t popMatrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im) {
  // The pointers handed out refer to space that is free after the pop. Use or copy the elements
  // before the next push, which writes to the same place.
  int32_t st = getPlainMatrix(ctx, 0, rows, cols, re, im);
  if (st == stOk) popTop(ctx);
  return st;
}

int32_t getRealScalar(EngineContext* ctx, int32_t depth, double* x) {
  int32_t r, c;
  double *re, *im;
  int32_t st = getPlainMatrix(ctx, depth, &r, &c, &re, &im);
  if (st != stOk) return st;
  // The shape is tested before the imaginary part, so a complex 2 x 2 matrix answers
  // stNonScalarArg. A complex scalar whose imaginary part is zero is accepted as real.
  if (r != 1 || c != 1) return stNonScalarArg;
  if (im && *im != 0) return stWrongType;
  if (x) *x = *re;
  return stOk;
}

int32_t popRealScalar(EngineContext* ctx, double* x) {
  int32_t st = getRealScalar(ctx, 0, x);
  if (st == stOk) popTop(ctx);
  return st;
}

int32_t popComplexScalar(EngineContext* ctx, double* re, double* im) {
  int32_t r, c;
  double *pr, *pi;
  int32_t st = getPlainMatrix(ctx, 0, &r, &c, &pr, &pi);
  if (st != stOk) return st;
  if (r != 1 || c != 1) return stNonScalarArg;
  // Both parts are copied out before the pop; a real scalar reports 0 as its imaginary part. On an
  // error the value stays on the stack.
  if (re) *re = *pr;
  if (im) *im = pi ? *pi : 0.0;
  popTop(ctx);
  return stOk;
}

int32_t popInteger(EngineContext* ctx, int32_t* n) {
  if (!hasValue(ctx, 0)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  int32_t result;
  if (isPlainMatrix(h->flags)) {
    if (h->w1 != 1 || h->w2 != 1) return stNonScalarArg;
    double x = readDouble(data, 0);
    if ((h->flags & vfComplex) && readDouble(data, 1) != 0) return stWrongType;
    result = clampToInt32(x);
    // Converting back and comparing catches fractions, out-of-range numbers and NaN in one test:
    // no 32-bit integer equals 2.5 or 3e9, and NaN equals nothing.
    if (double(result) != x) return stNonIntArg;
  } else if (isArrayBlock(h)) {
    ArrayView a{reinterpret_cast<const uint32_t*>(data)};
    int64_t count = a.count();
    if (count != 1) return stNonScalarArg;
    uint32_t cls = a.classCode();
    const uint8_t* e = static_cast<const uint8_t*>(a.elements());
    // Single arrays follow the same rules as plain doubles, going through arrayElement to widen
    // them first.
    if (cls == ccSingle || cls == ccComplexSingle) {
      double re, im;
      arrayElement(a, 0, count, &re, &im);
      if (im != 0) return stWrongType;
      result = clampToInt32(re);
      if (double(result) != re) return stNonIntArg;
    } else if (cls == ccDouble || cls == ccComplexDouble) {
      return stWrongType;  // N-d doubles are never 1 x 1
    } else {
      switch (cls) {
        case ccInt8: result = int8_t(e[0]); break;
        case ccUint8: result = e[0]; break;
        case ccInt16: {
          int16_t v;
          std::memcpy(&v, e, 2);
          result = v;
          break;
        }
        case ccUint16: {
          uint16_t v;
          std::memcpy(&v, e, 2);
          result = v;
          break;
        }
        default: {
          uint32_t v;
          std::memcpy(&v, e, 4);
          result = int32_t(v);
          break;
        }
      }
    }
  } else {
    return stWrongType;
  }
  if (n) *n = result;
  popTop(ctx);
  return stOk;
}

int32_t getBoolean(EngineContext* ctx, int32_t depth, bool* b) {
  if (!hasValue(ctx, depth)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  bool v;
  if (isPlainMatrix(h->flags)) {
    // Only 1 x 1 values have a truth value here, and any other shape answers stWrongType;
    // popCondition is the one that accepts whole arrays. A complex scalar is true when either part
    // is non-zero.
    if (h->w1 != 1 || h->w2 != 1) return stWrongType;
    v = readDouble(data, 0) != 0 || ((h->flags & vfComplex) && readDouble(data, 1) != 0);
  } else if (isArrayBlock(h)) {
    ArrayView a{reinterpret_cast<const uint32_t*>(data)};
    if (a.count() != 1) return stWrongType;
    v = arrayElementNonZero(a, 0, 1);
  } else {
    return stWrongType;
  }
  if (b) *b = v;
  return stOk;
}

int32_t popBoolean(EngineContext* ctx, bool* b) {
  int32_t st = getBoolean(ctx, 0, b);
  if (st == stOk) popTop(ctx);
  return st;
}

int32_t popCondition(EngineContext* ctx, bool* b) {
  if (!hasValue(ctx, 0)) return stWrongBoolType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  // The condition holds when the array has elements and none of them is zero: [1 0 2] is false,
  // and so is an empty array. The loops stop at the first zero. A complex element counts as zero
  // only when both parts are.
  bool v = true;
  if (isPlainMatrix(h->flags)) {
    int64_t count = int64_t(h->w1) * h->w2;
    if (count == 0) v = false;
    const double* re = reinterpret_cast<const double*>(data);
    const double* im = (h->flags & vfComplex) ? re + count : nullptr;
    for (int64_t i = 0; v && i < count; ++i)
      if (readDouble(re, i) == 0 && (!im || readDouble(im, i) == 0)) v = false;
  } else if (isArrayBlock(h)) {
    ArrayView a{reinterpret_cast<const uint32_t*>(data)};
    int64_t count = a.count();
    if (count == 0) v = false;
    for (int64_t i = 0; v && i < count; ++i)
      if (!arrayElementNonZero(a, i, count)) v = false;
  } else {
    return stWrongBoolType;
  }
  if (b) *b = v;
  popTop(ctx);
  return stOk;
}

// ---------------------------------------------------------------------------
// Moves

void getStackDepth(EngineContext* ctx, int32_t* words) {
  // The depth is in descriptor words, three per value: two values on the stack report 6.
  if (words) *words = ctx->descUsed;
}

void dropValues(EngineContext* ctx, int32_t keep, int32_t n) {
  // Removes the n values that lie directly below the top keep values. Arguments that do not fit
  // the stack leave it unchanged and are not reported.
  if (n <= 0 || keep < 0) return;
  if (3 * (int64_t(keep) + n) > ctx->descUsed) return;
  // All sizes are summed before anything moves, since they come from descriptors that the move
  // overwrites. With A, B, C of 2, 3 and 1 units (C on top), keep = 1 and n = 1 give s = 1 and r =
  // 3: C's unit moves down by 3 and its descriptor by 3 words.
  int64_t s = topValuesUnits(ctx, keep);
  int64_t r = 0;
  for (int32_t d = keep; d < keep + n; ++d) r += valueUnits(*valueHeaderAt(ctx, d));
  uint64_t* keptData = ctx->dataBase + ctx->dataTop - s;
  copyUnitsDown(keptData - r, keptData, s);
  int32_t* keptDesc = ctx->descBase + ctx->descUsed - 3 * keep;
  std::memmove(keptDesc - 3 * n, keptDesc, sizeof(int32_t) * 3 * size_t(keep));
  ctx->dataTop -= int32_t(r);
  ctx->descUsed -= 3 * n;
}

namespace {

int64_t gcdBySubtraction(int64_t a, int64_t b) {
  // Both arguments must be positive; with a zero the subtraction would never end. rotateLeft
  // returns early for a zero shift for this reason. For 6 and 4 the steps are (2, 4), (2, 2),
  // giving 2.
  while (a != b) {
    if (a > b) a -= b;
    else b -= a;
  }
  return a;
}

// Rotate x[0..total) left by shift: new x[i] = old x[(i + shift) % total].
template <typename T>
void rotateLeft(T* x, int64_t total, int64_t shift) {
  if (total <= 0) return;
  shift %= total;
  if (shift == 0) return;
  // The elements fall into gcd(total, shift) separate cycles, each followed once with a single
  // element held aside. For total 6 and shift 4 there are two: the first fills 0 from 4, 4 from 2,
  // and 2 from the carried element.
  int64_t g = gcdBySubtraction(total, shift);
  for (int64_t start = 0; start < g; ++start) {
    T carried = x[start];
    int64_t i = start;
    for (;;) {
      int64_t next = i + shift;
      if (next >= total) next -= total;
      if (next == start) break;
      x[i] = x[next];
      i = next;
    }
    x[i] = carried;
  }
}

// Units of the smaller side that rotateUnits holds aside in a local buffer.
constexpr int64_t kHeldUnits = 512;

// rotateLeft of data units, where one side (the first shift units or the
// rest) is small: that side is held aside, the other moves with one memmove
// and the held units go to the far end. Otherwise std::rotate, which walks
// the units in order (the cycles of rotateLeft jump through memory).
void rotateUnits(uint64_t* x, int64_t total, int64_t shift) {
  if (total <= 0) return;
  shift %= total;
  if (shift == 0) return;
  const int64_t rest = total - shift;
  // This buffer takes 4096 bytes of the native stack, which is the cost of raising kHeldUnits.
  uint64_t held[kHeldUnits];
  if (shift <= kHeldUnits) {
    std::memcpy(held, x, size_t(shift) * 8);
    // The two ranges usually overlap, so this has to be memmove; the copies to and from the held
    // buffer cannot overlap.
    std::memmove(x, x + shift, size_t(rest) * 8);
    std::memcpy(x + rest, held, size_t(shift) * 8);
  } else if (rest <= kHeldUnits) {
    std::memcpy(held, x + shift, size_t(rest) * 8);
    std::memmove(x + rest, x, size_t(shift) * 8);
    std::memcpy(x, held, size_t(rest) * 8);
  } else {
    std::rotate(x, x + shift, x + total);
  }
}

}  // namespace

void rollValues(EngineContext* ctx, int32_t n, int32_t k) {
  // k = 0 and k = n would change nothing; these and other impossible arguments return without a
  // report.
  if (k <= 0 || k >= n) return;
  if (3 * int64_t(n) > ctx->descUsed) return;
  // The k deepest of the n values come to the top: rotate left by their size.
  int64_t total = topValuesUnits(ctx, n);
  // For A, B, C of 2, 3 and 1 units (C on top), n = 3 and k = 1: total is 6, upper is 4, so the
  // data rotates by 2 units and the descriptors by 3 words. The result is B, C, A. Both rotations
  // must cover the same k values or the descriptors would describe the wrong data.
  int64_t upper = topValuesUnits(ctx, n - k);
  rotateUnits(ctx->dataBase + ctx->dataTop - total, total, total - upper);
  rotateLeft(ctx->descBase + ctx->descUsed - 3 * n, 3 * int64_t(n), 3 * int64_t(k));
}

// The same order as rolling (m, m - 1) for m = n down to 2, in one pass:
// the data of the n values is reversed as a whole and then each value's
// units back into their own order; the descriptors swap end for end.
void reverseValues(EngineContext* ctx, int32_t n) {
  if (n < 2 || 3 * int64_t(n) > ctx->descUsed) return;
  int32_t* desc = ctx->descBase + ctx->descUsed - 3 * int64_t(n);
  const int64_t total = topValuesUnits(ctx, n);
  uint64_t* data = ctx->dataBase + ctx->dataTop - total;
  std::reverse(data, data + total);
  // After the whole reversal the top value's data comes first.
  uint64_t* at = data;
  // The descriptors are still in their old order here, so the loop runs from the top one down to
  // match the reversed data. Units a1 a2 | b1 b2 b3 have become b3 b2 b1 a2 a1, and reversing each
  // piece gives b1 b2 b3 | a1 a2.
  for (int32_t i = n - 1; i >= 0; --i) {
    const ValueHeader* h = reinterpret_cast<const ValueHeader*>(desc + 3 * int64_t(i));
    const int64_t units = valueUnits(*h);
    std::reverse(at, at + units);
    at += units;
  }
  // This comes last because the loop above finds the sizes through the old descriptor order. With
  // an odd n the middle descriptor stays in place.
  for (int32_t lo = 0, hi = n - 1; lo < hi; ++lo, --hi)
    std::swap_ranges(desc + 3 * int64_t(lo), desc + 3 * int64_t(lo) + 3, desc + 3 * int64_t(hi));
}

int32_t pickValues(EngineContext* ctx, int32_t depth, int32_t n) {
  // Copies n neighbouring values, the uppermost of them at the given depth, to the top in their
  // present order. With A, B on the stack, depth 1 and n = 1 give A, B, A.
  if (n <= 0) return stOk;
  if (depth < 0 || 3 * (int64_t(depth) + n) > ctx->descUsed) return stIllegal;
  if (!descriptorRoom(ctx, n, srMayFill)) return stStackOverflow;
  int64_t above = topValuesUnits(ctx, depth);
  int64_t units = 0;
  for (int32_t d = depth; d < depth + n; ++d) units += valueUnits(*valueHeaderAt(ctx, d));
  // Both room tests come before the first write, so a refusal leaves the two stacks as they were.
  if (!dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  uint64_t* src = ctx->dataBase + ctx->dataTop - above - units;
  copyUnitsDown(ctx->dataBase + ctx->dataTop, src, units);
  int32_t* srcDesc = ctx->descBase + ctx->descUsed - 3 * (depth + n);
  // The source ends at or below the old top and the copy starts there, so the ranges cannot
  // overlap and memcpy is allowed.
  std::memcpy(ctx->descBase + ctx->descUsed, srcDesc, sizeof(int32_t) * 3 * size_t(n));
  ctx->dataTop += int32_t(units);
  ctx->descUsed += 3 * n;
  return stOk;
}

int32_t transposeTyped(EngineContext* ctx) {
  if (!hasValue(ctx, 0)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (isPlainMatrix(h->flags)) {
    int32_t r = h->w1, c = h->w2;
    // A vector or an empty matrix holds its elements in the same order either way, so swapping the
    // dimensions is enough and needs no extra room.
    if (r <= 1 || c <= 1) {
      h->w1 = c;
      h->w2 = r;
      return stOk;
    }
    bool complex = (h->flags & vfComplex) != 0;
    double *re, *im;
    // The result is built above the source, so there must be room for both at once; if the push
    // fails, the source is still there unchanged.
    int32_t st = pushNewMatrix(ctx, c, r, &re, complex ? &im : nullptr);
    if (st != stOk) return st;
    const int64_t count = int64_t(r) * c;
    // Elements are stored row by row: 1 2 3 4 5 6 as a 2 x 3 matrix becomes 1 4 2 5 3 6 as 3 x 2.
    // The planes are copied as raw units, and the imaginary part keeps its sign, so this is no
    // conjugate transpose.
    for (int plane = 0; plane < (complex ? 2 : 1); ++plane) {
      const uint64_t* s = data + plane * count;
      uint64_t* d = reinterpret_cast<uint64_t*>(re) + plane * count;
      for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) d[int64_t(j) * r + i] = s[int64_t(i) * c + j];
    }
    // Takes away the source below the result, which slides down into its place.
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (!isArrayBlock(h)) return stWrongType;
  auto* words = reinterpret_cast<uint32_t*>(data);
  ArrayView a{words};
  uint32_t cls = a.classCode();
  // Double blocks exist only with more than two dimensions, as two-dimensional doubles are plain
  // matrices, so they have no transpose either.
  if (a.ndims() > 2 || cls == ccDouble || cls == ccComplexDouble) return stNonMatrix;
  int32_t r = int32_t(a.dim(0)), c = int32_t(a.dim(1));
  if (r <= 1 || c <= 1) {
    // Words 2 and 3 are the two dimensions in the block header; the descriptor holds only size and
    // kind and stays as it is.
    words[2] = uint32_t(c);
    words[3] = uint32_t(r);
    return stOk;
  }
  const int32_t dims[2] = {c, r};
  void* dst = nullptr;
  int32_t st;
  const int32_t kind = h->w2;
  // The kind is tested before the class so that text and logical arrays keep their kind and do not
  // turn into numeric arrays.
  if (kind == bkCharArray) {
    uint16_t* p;
    st = pushNewCharArray(ctx, 2, dims, &p);
    dst = p;
  } else if (kind == bkLogicalArray) {
    uint8_t* p;
    st = pushNewLogicalArray(ctx, 2, dims, &p);
    dst = p;
  } else if (cls == ccSingle || cls == ccComplexSingle) {
    float *re, *im;
    st = pushNewSingleArray(ctx, 2, dims, &re, cls == ccComplexSingle ? &im : nullptr);
    dst = re;
  } else {
    st = pushNewTypedArray(ctx, 2, dims, int32_t(cls & 127), (cls & 128) ? 1 : 0, &dst);
  }
  if (st != stOk) return st;
  // The source block may be read again: it lies below the new one.
  ValueHeader* hs;
  uint64_t* sdata;
  locateValue(ctx, 1, &hs, &sdata);
  ArrayView src{reinterpret_cast<const uint32_t*>(sdata)};
  const uint8_t* s = static_cast<const uint8_t*>(src.elements());
  uint8_t* d = static_cast<uint8_t*>(dst);
  const int32_t esize = classElementSize(cls);
  const int64_t count = int64_t(r) * c;
  // Copying esize bytes per element lets one loop serve all the classes; the index arithmetic is
  // the same as for plain matrices.
  for (int plane = 0; plane < (classIsComplex(cls) ? 2 : 1); ++plane) {
    const uint8_t* sp = s + plane * count * esize;
    uint8_t* dp = d + plane * count * esize;
    for (int32_t i = 0; i < r; ++i)
      for (int32_t j = 0; j < c; ++j)
        std::memcpy(dp + (int64_t(j) * r + i) * esize, sp + (int64_t(i) * c + j) * esize, size_t(esize));
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Scratch space and buffers

int32_t reserveScratch(EngineContext* ctx, int32_t units, void** pointer) {
  // The scratch space is the far end of the data area, and nothing records that it is in use. A
  // second call returns a range ending at the same place, and pushes that grow far enough will
  // write over it.
  if (units < 0 || !dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  if (pointer) *pointer = ctx->dataBase + ctx->dataCapacity - units;
  return stOk;
}

void freeDataSpace(EngineContext* ctx, int32_t* bytes, void** pointer) {
  // The size is worked out in 64 bits and capped before it is narrowed. The pointer is where the
  // next push puts its data, so an array pushed afterwards places its header there first.
  if (bytes) *bytes = int32_t(std::min<int64_t>(8 * (int64_t(ctx->dataCapacity) - ctx->dataTop), kMaxScratchBytes));
  if (pointer) *pointer = ctx->dataBase + ctx->dataTop;
}

namespace {

// Characters a reserve request asks for: -1 all the free space but 6 units
// (counted as 8-bit text, four characters a unit), -2 half the free space;
// either at most as many as one array may hold (a large data stack has room
// for more).
int32_t reservedCharacters(EngineContext* ctx, int32_t n) {
  // With 100 free units, -1 asks for 376 characters, which take 94 units plus 2 for the header,
  // and -2 asks for 200, which take 50.
  int64_t freeUnits = ctx->dataCapacity - ctx->dataTop;
  if (n == -1) return int32_t(std::min<int64_t>(4 * (freeUnits - 6), kMaxArrayElements));
  if (n == -2) return int32_t(std::min<int64_t>(2 * freeUnits, kMaxArrayElements));
  return n;
}

int32_t reserveChars(EngineContext* ctx, int32_t* n, uint16_t** buffer) {
  int32_t want = reservedCharacters(ctx, *n);
  // With fewer than six free units a request of -1 comes out negative; the array pushed is then
  // empty.
  int32_t len = want > 0 ? want : 0;
  const int32_t dims[2] = {1, len};
  uint16_t* p = nullptr;
  int32_t st = pushNewCharArray(ctx, 2, dims, &p);
  if (st != stOk) return st;
  if (!p) p = reinterpret_cast<uint16_t*>(ctx->dataBase + ctx->dataTop);
  *n = (*n == -1) ? want : len;
  if (buffer) *buffer = p;
  return stOk;
}

// Shrink the reserved top char array to 1 x len characters (0 x 0 for len <= 0).
int32_t finishChars(EngineContext* ctx, int32_t len, bool narrow) {
  if (!hasValue(ctx, 0)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (h->flags != vfTyped || h->w2 != bkCharArray) return stWrongType;
  auto* words = reinterpret_cast<uint32_t*>(data);
  int64_t reserved = ArrayView{words}.count();
  // The finished text cannot be longer than what was reserved; a larger len is cut and a negative
  // one counts as 0.
  if (len > reserved) len = int32_t(reserved);
  if (len < 0) len = 0;
  // The characters begin two units in, behind the four header words of a two-dimensional array,
  // which is the shape reserveChars pushes.
  uint16_t* chars = reinterpret_cast<uint16_t*>(data + 2);
  if (narrow) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chars);
    // Widens 8-bit text to 16-bit characters in the same buffer. Going from the end is essential:
    // character i covers bytes 2i and 2i + 1, so a forward pass would overwrite bytes not yet
    // read. The unsigned read maps bytes from 128 up to 128..255.
    for (int32_t i = len - 1; i >= 0; --i) chars[i] = bytes[i];
  }
  words[0] = ccChar;
  words[1] = 2;
  words[2] = len > 0 ? 1 : 0;
  words[3] = uint32_t(len);
  // For len = 5 the text needs 10 bytes, so 2 units and 4 with the header; the 6 bytes behind the
  // last character are zeroed, as pushArrayBlock does.
  int64_t units = 2 + unitsForBytes(2 * int64_t(len));
  uint8_t* tail = reinterpret_cast<uint8_t*>(chars + len);
  std::memset(tail, 0, size_t(reinterpret_cast<uint8_t*>(data + units) - tail));
  // w1 still holds the reserved size here and must be read before the next line replaces it.
  // Lowering dataTop by the difference is only right because this is the top value.
  ctx->dataTop -= int32_t(h->w1 - units);
  h->w1 = int32_t(units);
  return stOk;
}

}  // namespace

int32_t reserveCharArray(EngineContext* ctx, int32_t* n, char** buffer) {
  uint16_t* p;
  int32_t st = reserveChars(ctx, n, &p);
  // The caller writes 8-bit text into space sized for 16-bit characters, so it fills at most the
  // lower half; finishCharArray then widens it in place.
  if (st == stOk && buffer) *buffer = reinterpret_cast<char*>(p);
  return st;
}

int32_t finishCharArray(EngineContext* ctx, int32_t len) { return finishChars(ctx, len, true); }

int32_t reserveWideCharArray(EngineContext* ctx, int32_t* n, uint16_t** buffer) {
  return reserveChars(ctx, n, buffer);
}

// The text is already 16 bits wide, so only the length is cut and nothing is converted.
int32_t finishWideCharArray(EngineContext* ctx, int32_t len) { return finishChars(ctx, len, false); }

int32_t reserveUtf8Buffer(EngineContext* ctx, int32_t* n, char** buffer) {
  int32_t st = reserveCharArray(ctx, n, buffer);
  // Each reserved character has two bytes, so the count handed back is in bytes: 100 characters
  // reserved give a buffer of 200 bytes.
  if (st == stOk) *n *= 2;
  return st;
}
