#include "engine/typed.h"

#include <cstring>

#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/views.h"

// ---------------------------------------------------------------------------
// Classifying values

namespace {

enum ViewClass : int32_t {
  vcNone = 0,     // no numeric view (lists, functions, extension blocks, void, tokens)
  vcDouble = 1,   // plain matrix or double array
  vcSingle = 2,   // single array
  vcInteger = 3,  // integer-class, char or logical array
};

// What the views need to know about one value.
struct TypedInfo {
  ValueHeader* header;
  uint64_t* data;     // first data unit
  int32_t viewClass;  // ViewClass
  bool plain;         // plain double matrix (no ArrayHeader)
  bool complex;
  uint32_t classCode;  // 64/65 for plain matrices
  int32_t kind;        // BlockKind, 0 for plain matrices
  int32_t ndims;
  const int32_t* dims;
  int64_t count;
  int32_t headerUnits;  // ArrayHeader units, 0 for plain matrices
  int32_t elementSize;
  bool isUnsigned;
  uint8_t* elements;
};

inline bool hasValue(EngineContext* ctx, int32_t depth) {
  return depth >= 0 && 3 * (int64_t(depth) + 1) <= ctx->descUsed;
}

inline int32_t kindBits(const ValueHeader* h) { return h->flags & vfKindMask; }

inline bool isIntegerClass(uint32_t cls) {
  switch (cls) {
    case ccInt8:
    case ccInt16:
    case ccInt32:
    case ccInt64:
    case ccUint8:
    case ccUint16:
    case ccUint32:
    case ccUint64: return true;
    default: return false;
  }
}

// Fills info for a value given by its descriptor and first data unit (on
// the stack, or a record inside a list or variable). viewClass is vcNone for
// values without a numeric view.
void describeBlock(ValueHeader* h, uint64_t* data, TypedInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->header = h;
  info->data = data;
  if (kindBits(h) == 0) {
    if (h->w1 < 0 || h->w2 < 0) return;  // not a value the engine makes
    info->viewClass = vcDouble;
    info->plain = true;
    info->complex = (h->flags & vfComplex) != 0;
    info->classCode = info->complex ? ccComplexDouble : ccDouble;
    info->ndims = 2;
    info->dims = &h->w1;  // rows and columns are consecutive words
    info->count = int64_t(h->w1) * h->w2;
    info->elementSize = 8;
    info->elements = reinterpret_cast<uint8_t*>(data);
    return;
  }
  if (kindBits(h) != vfTyped) return;
  const int32_t kind = h->w2;
  if (kind != bkNumericArray && kind != bkCharArray && kind != bkLogicalArray) return;
  if (h->w1 < 1) return;  // no room for an ArrayHeader: not an array
  auto* words = reinterpret_cast<uint32_t*>(data);
  ArrayView a{words};
  const int32_t nd = a.ndims();
  if (nd < 2 || nd > kMaxDims || arrayHeaderUnits(nd) > h->w1) return;
  // The element count, refusing a block whose elements would not fit in it.
  int64_t count = 1;
  for (int32_t i = 0; i < nd; ++i) {
    count *= a.dim(i);
    if (count > INT32_MAX) return;
  }
  const uint32_t cls = a.classCode();
  if ((kind == bkCharArray && cls != ccChar) || (kind == bkLogicalArray && cls != ccLogical)) return;
  const int64_t bytes = count * classElementSize(cls) * (classIsComplex(cls) ? 2 : 1);
  if (arrayHeaderUnits(nd) + unitsForBytes(bytes) > h->w1) return;
  info->kind = kind;
  info->classCode = cls;
  info->ndims = nd;
  info->dims = reinterpret_cast<const int32_t*>(words + 2);
  info->count = count;
  info->headerUnits = arrayHeaderUnits(nd);
  info->elements = reinterpret_cast<uint8_t*>(data + info->headerUnits);
  if (kind == bkCharArray) {
    info->viewClass = vcInteger;
    info->elementSize = 2;
    info->isUnsigned = true;
  } else if (kind == bkLogicalArray) {
    info->viewClass = vcInteger;
    info->elementSize = 1;
    info->isUnsigned = true;
  } else if (cls == ccDouble || cls == ccComplexDouble) {
    info->viewClass = vcDouble;
    info->complex = cls == ccComplexDouble;
    info->elementSize = 8;
  } else if (cls == ccSingle || cls == ccComplexSingle) {
    info->viewClass = vcSingle;
    info->complex = cls == ccComplexSingle;
    info->elementSize = 4;
  } else if (isIntegerClass(cls)) {
    info->viewClass = vcInteger;
    info->elementSize = int32_t(cls & 127);
    info->isUnsigned = (cls & 128) != 0;
  }
}

// Fills info for the value at depth; false when the depth holds no value.
// A view is described as the variable block it reads.
bool describeValue(EngineContext* ctx, int32_t depth, TypedInfo* info) {
  if (!hasValue(ctx, depth)) return false;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (isViewHeader(h)) resolveView(ctx, data, &h, &data);
  describeBlock(h, data, info);
  return true;
}

// describeValue for a change in place: a view at depth becomes a copy first.
bool describeOwnedValue(EngineContext* ctx, int32_t depth, TypedInfo* info, int32_t* status) {
  *status = ownValueAt(ctx, depth);
  return *status == stOk && describeValue(ctx, depth, info);
}

inline int32_t* arrayWords(const TypedInfo& t) { return reinterpret_cast<int32_t*>(t.data); }

// Element count of a plain list by walking its elements.
int32_t listElementCount(const uint64_t* data, int64_t units) {
  int64_t pos = 0;
  int32_t n = 0;
  while (pos + 2 <= units) {
    const auto* e = reinterpret_cast<const ElementRecord*>(data + pos);
    int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (u < 0) break;
    pos += 2 + u;
    ++n;
  }
  return n;
}

// Integer element i of an integer-class array, sign- or zero-extended.
inline uint64_t loadInteger(const uint8_t* e, int64_t i, int32_t size, bool isUnsigned) {
  switch (size) {
    case 1: return isUnsigned ? uint64_t(e[i]) : uint64_t(int64_t(int8_t(e[i])));
    case 2: {
      uint16_t v;
      std::memcpy(&v, e + 2 * i, 2);
      return isUnsigned ? uint64_t(v) : uint64_t(int64_t(int16_t(v)));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, e + 4 * i, 4);
      return isUnsigned ? uint64_t(v) : uint64_t(int64_t(int32_t(v)));
    }
    default: {
      uint64_t v;
      std::memcpy(&v, e + 8 * i, 8);
      return v;
    }
  }
}

inline void storeLowBytes(uint8_t* e, int64_t i, int32_t size, uint64_t bits) {
  // Little-endian: the low bytes of the word come first.
  std::memcpy(e + int64_t(size) * i, &bits, size_t(size));
}

// Value of integer element i as a double; 64-bit unsigned values as
// high word x 2^32 + low word.
inline double integerAsDouble(const uint8_t* e, int64_t i, int32_t size, bool isUnsigned) {
  uint64_t v = loadInteger(e, i, size, isUnsigned);
  if (size == 8 && isUnsigned) return double(uint32_t(v >> 32)) * 4294967296.0 + double(uint32_t(v));
  if (isUnsigned) return double(v);
  return double(int64_t(v));
}

inline double loadDouble(const uint8_t* e, int64_t i) {
  double x;
  std::memcpy(&x, e + 8 * i, 8);
  return x;
}

inline float loadFloat(const uint8_t* e, int64_t i) {
  float x;
  std::memcpy(&x, e + 4 * i, 4);
  return x;
}

// The bits a double keeps in an integer class: truncated toward zero with
// defined results for NaN, infinities and values out of range, then the low
// bytes. Non-negative values for a 64-bit unsigned class convert as unsigned.
inline uint64_t integerBits(double x, int32_t size, bool isUnsigned) {
  return doubleToIntegerBits(x, size, isUnsigned);
}

// Zero the bytes from `from` to the end of the value's last unit.
inline void zeroTail(uint64_t* valueData, int64_t units, uint8_t* from) {
  uint8_t* end = reinterpret_cast<uint8_t*>(valueData + units);
  if (from < end) std::memset(from, 0, size_t(end - from));
}

// Put the top value back to depth and remove the source below it: after a
// new value was pushed for the source at depth + 1.
void replaceWithTop(EngineContext* ctx, int32_t depth) {
  rollValues(ctx, depth + 1, depth);
  dropValues(ctx, depth + 1, 1);
}

// Dimensions of a described value as int32, for the pushes.
inline void copyDims(const TypedInfo& t, int32_t* dims) {
  for (int32_t i = 0; i < t.ndims; ++i) dims[i] = t.dims[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// Views

int32_t getDims(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims, int32_t* count) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t)) return stWrongType;
  if (t.viewClass != vcNone) {
    if (ndims) *ndims = t.ndims;
    if (dims) *dims = t.dims;
    if (count) *count = int32_t(t.count);
    return stOk;
  }
  const ValueHeader* h = t.header;
  if (kindBits(h) != vfList) return stWrongType;
  if (h->w2 == lkPlainList) {
    if (ndims) *ndims = 1;
    if (dims) *dims = nullptr;
    if (count) *count = listElementCount(t.data, h->w1);
    return stOk;
  }
  if (h->w2 == lkCellArray) {
    // Element 0: its record (2 units), an int32 ArrayHeader {4, 2, 1, ndims}
    // (2 units), then the ndims dimensions.
    if (h->w1 < 4) return stWrongType;
    const auto* words = reinterpret_cast<const int32_t*>(t.data + 2);
    const int32_t nd = words[3];
    if (nd < 1 || nd > kMaxDims || 4 + (nd + 1) / 2 > h->w1) return stWrongType;
    const int32_t* d = reinterpret_cast<const int32_t*>(t.data + 4);
    int64_t n = 1;
    for (int32_t i = 0; i < nd; ++i) n *= d[i] > 0 ? d[i] : 0;
    if (ndims) *ndims = nd;
    if (dims) *dims = d;
    if (count) *count = int32_t(n);
    return stOk;
  }
  return stWrongType;
}

int32_t getDoubleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims, int32_t* count,
                       double** re, double** im) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass != vcDouble) return stWrongType;
  if (ndims) *ndims = t.ndims;
  if (dims) *dims = t.dims;
  if (count) *count = int32_t(t.count);
  double* p = reinterpret_cast<double*>(t.elements);
  if (re) *re = p;
  if (im) *im = t.complex ? p + t.count : nullptr;
  return stOk;
}

int32_t getSingleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims, int32_t* count,
                       float** re, float** im) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass != vcSingle) return stWrongType;
  if (ndims) *ndims = t.ndims;
  if (dims) *dims = t.dims;
  if (count) *count = int32_t(t.count);
  float* p = reinterpret_cast<float*>(t.elements);
  if (re) *re = p;
  if (im) *im = t.complex ? p + t.count : nullptr;
  return stOk;
}

int32_t getIntegerArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims, int32_t* count,
                        int32_t* elementSize, uint8_t* isUnsigned, void** data) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass != vcInteger) return stWrongType;
  if (ndims) *ndims = t.ndims;
  if (dims) *dims = t.dims;
  if (count) *count = int32_t(t.count);
  if (elementSize) *elementSize = t.elementSize;
  if (isUnsigned) *isUnsigned = t.isUnsigned ? 1 : 0;
  if (data) *data = t.elements;
  return stOk;
}

int32_t isCharArray(EngineContext* ctx, int32_t depth) {
  if (!hasValue(ctx, depth)) return 0;
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  return kindBits(h) == vfTyped && h->w2 == bkCharArray;
}

int32_t isLogicalArray(EngineContext* ctx, int32_t depth) {
  if (!hasValue(ctx, depth)) return 0;
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  return kindBits(h) == vfTyped && h->w2 == bkLogicalArray;
}

namespace {

// The view of a described value that has one.
void viewPlanes(const TypedInfo& t, ArrayPlanes* a) {
  a->kind = t.viewClass == vcDouble ? akDouble : t.viewClass == vcSingle ? akSingle : akInteger;
  a->elementSize = t.elementSize;
  a->complex = t.complex;
  a->isUnsigned = t.isUnsigned;
  a->isChar = t.kind == bkCharArray;
  a->isLogical = t.kind == bkLogicalArray;
  a->ndims = t.ndims;
  copyDims(t, a->dims);
  a->count = int32_t(t.count);
  a->re = t.elements;
  a->im = t.complex ? t.elements + t.count * t.elementSize : nullptr;
  a->classCode = t.classCode;
}

}  // namespace

int32_t readArray(EngineContext* ctx, int32_t depth, ArrayPlanes* a) {
  *a = ArrayPlanes{};
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass == vcNone) return stWrongType;
  viewPlanes(t, a);
  return stOk;
}

bool readArrayRecord(const ValueHeader* h, const uint64_t* data, ArrayPlanes* a) {
  *a = ArrayPlanes{};
  TypedInfo t;
  // The planes are handed out writable, as for a value on the stack.
  describeBlock(const_cast<ValueHeader*>(h), const_cast<uint64_t*>(data), &t);
  if (t.viewClass == vcNone) return false;
  viewPlanes(t, a);
  return true;
}

// ---------------------------------------------------------------------------
// Conforming arguments

namespace {

constexpr int32_t kScalarDims[2] = {1, 1};

// The rule that makes arguments conform, taken one argument after another by
// depth: an argument of one element fits any shape; every other one must
// have the shape of the first of them. With none of those the shape is
// 2-D with the dimensions of the deepest argument.
struct CommonShape {
  bool have = false;
  int32_t ndims = 2;
  const int32_t* dims = kScalarDims;
  int64_t count = 1;
  const int32_t* deepest = kScalarDims;
  // False (incompSize) when the argument does not conform.
  bool take(int32_t nd, const int32_t* d, int64_t n) {
    if (n == 1) {
      deepest = d;
      return true;
    }
    if (!have) {
      have = true;
      ndims = nd;
      dims = d;
      count = n;
      return true;
    }
    if (n != count || nd != ndims) return false;
    for (int32_t i = 0; i < ndims; ++i)
      if (d[i] != dims[i]) return false;
    return true;
  }
  const int32_t* result() const { return have ? dims : deepest; }
};

}  // namespace

int32_t getConformingArgs(EngineContext* ctx, int32_t n, int32_t* ndims, const int32_t** dims, int32_t* count,
                          double** re, double** im, float** singleRe, float** singleIm, void** intData,
                          int32_t* intSize, uint8_t* intUnsigned, uint8_t* nonScalar) {
  CommonShape shape;
  // The double view serves a caller that asks for it, or one that asks for
  // no particular view; a caller that asks only for singles or integers never
  // gets a double argument without pointers.
  const bool tryDouble = re != nullptr || (singleRe == nullptr && intData == nullptr);
  for (int32_t k = 0; k < n; ++k) {
    if (re) re[k] = nullptr;
    if (im) im[k] = nullptr;
    if (singleRe) singleRe[k] = nullptr;
    if (singleIm) singleIm[k] = nullptr;
    if (intData) intData[k] = nullptr;
    if (intSize) intSize[k] = 0;
    if (intUnsigned) intUnsigned[k] = 0;
    if (nonScalar) nonScalar[k] = 0;

    TypedInfo t;
    if (!describeValue(ctx, k, &t)) return stWrongType;
    bool fits = false;
    if (tryDouble && t.viewClass == vcDouble) {
      fits = true;
      double* p = reinterpret_cast<double*>(t.elements);
      if (re) re[k] = p;
      if (im) im[k] = t.complex ? p + t.count : nullptr;
    } else if (singleRe && t.viewClass == vcSingle) {
      fits = true;
      float* p = reinterpret_cast<float*>(t.elements);
      singleRe[k] = p;
      if (singleIm) singleIm[k] = t.complex ? p + t.count : nullptr;
    } else if (intData && t.viewClass == vcInteger) {
      fits = true;
      intData[k] = t.elements;
      if (intSize) intSize[k] = t.elementSize;
      if (intUnsigned) intUnsigned[k] = t.isUnsigned ? 1 : 0;
    }
    if (!fits) return stWrongType;

    if (nonScalar) nonScalar[k] = t.count != 1;
    if (!shape.take(t.ndims, t.dims, t.count)) return stIncompSize;
  }
  if (ndims) *ndims = shape.ndims;
  if (dims) *dims = shape.result();
  if (count) *count = int32_t(shape.count);
  return stOk;
}

// ---------------------------------------------------------------------------
// Real and complex

int32_t realPart(EngineContext* ctx) {
  TypedInfo t;
  int32_t own = stOk;
  if (!describeOwnedValue(ctx, 0, &t, &own)) return own != stOk ? own : stWrongType;
  if (t.viewClass != vcDouble && t.viewClass != vcSingle) return stWrongType;
  if (!t.complex) return stOk;
  ValueHeader* h = t.header;
  if (t.plain) {
    h->flags &= ~int32_t(vfComplex);
    ctx->dataTop -= int32_t(t.count);
    return stOk;
  }
  int64_t shrink = t.viewClass == vcDouble ? t.count : t.count / 2;
  arrayWords(t)[0] = int32_t(t.viewClass == vcDouble ? ccDouble : ccSingle);
  h->w1 -= int32_t(shrink);
  ctx->dataTop -= int32_t(shrink);
  // The last unit may hold the start of the dropped plane.
  zeroTail(t.data, h->w1, t.elements + t.count * t.elementSize);
  return stOk;
}

int32_t makeComplex(EngineContext* ctx, void** im) {
  TypedInfo t;
  int32_t own = stOk;
  if (!describeOwnedValue(ctx, 0, &t, &own)) return own != stOk ? own : stWrongType;
  if (t.viewClass != vcDouble && t.viewClass != vcSingle) return stWrongType;
  ValueHeader* h = t.header;
  uint8_t* imag = t.elements + t.count * t.elementSize;
  if (t.complex) {
    if (im) *im = imag;
    return stOk;
  }
  // Growth of the data: count doubles, or from count singles rounded up to
  // whole units to 2 x count singles.
  int64_t grow = t.viewClass == vcDouble ? t.count : t.count - unitsForBytes(4 * t.count);
  if (!dataRoom(ctx, grow, srMayFill)) return stStackOverflow;
  std::memset(imag, 0, size_t(t.count * t.elementSize));
  if (t.plain) {
    // An empty matrix stays the real [] (no imaginary plane to give it).
    if (t.count > 0) h->flags |= vfComplex;
  } else {
    arrayWords(t)[0] = int32_t(t.viewClass == vcDouble ? ccComplexDouble : ccComplexSingle);
    h->w1 += int32_t(grow);
  }
  ctx->dataTop += int32_t(grow);
  if (im) *im = imag;
  return stOk;
}

// ---------------------------------------------------------------------------
// Conversions to double and single

namespace {

// Converts the top value, described by t, in place to double or single. The
// room test has been made. Sources: integer classes, chars, logicals and
// singles (to double).
void convertTopInPlace(EngineContext* ctx, const TypedInfo& t, bool toSingle) {
  ValueHeader* h = t.header;
  const int64_t planes = t.complex ? 2 : 1;
  const int64_t n = t.count * planes;  // planes lie back to back
  const int32_t ss = t.elementSize;
  const int32_t ds = toSingle ? 4 : 8;
  uint8_t* e = t.elements;
  auto convert = [&](int64_t i) {
    double x;
    if (t.viewClass == vcSingle) x = double(loadFloat(e, i));
    else x = integerAsDouble(e, i, ss, t.isUnsigned);
    if (toSingle) {
      float f = float(x);
      std::memcpy(e + 4 * i, &f, 4);
    } else {
      std::memcpy(e + 8 * i, &x, 8);
    }
  };
  // Growing data are converted from the last element backwards, shrinking
  // data from the first forwards, so that no element is overwritten before
  // it has been read.
  if (ds > ss) {
    for (int64_t i = n - 1; i >= 0; --i) convert(i);
  } else {
    for (int64_t i = 0; i < n; ++i) convert(i);
  }
  const int64_t oldUnits = h->w1;
  const int32_t highFlags = h->flags & ~int32_t(0x3f);
  if (!toSingle && t.ndims == 2) {
    // A 2-D double is a plain matrix: the data move down over the header
    // (the dimensions are read first, they lie in it).
    const int32_t rows = t.dims[0], cols = t.dims[1];
    copyUnitsDown(t.data, reinterpret_cast<uint64_t*>(e), n);
    h->flags = highFlags | (t.complex && n > 0 ? vfComplex : 0);
    h->w1 = rows;
    h->w2 = cols;
    ctx->dataTop += int32_t(n - oldUnits);
    return;
  }
  const int64_t units = t.headerUnits + unitsForBytes(n * ds);
  arrayWords(t)[0] = int32_t(toSingle ? (t.complex ? ccComplexSingle : ccSingle)
                                      : (t.complex ? ccComplexDouble : ccDouble));
  h->flags = highFlags | vfTyped;
  h->w1 = int32_t(units);
  h->w2 = bkNumericArray;
  zeroTail(t.data, units, e + n * ds);
  ctx->dataTop += int32_t(units - oldUnits);
}

// Converts the top value, described by t, from double to single through a new
// single array.
int32_t convertTopDoubleToSingle(EngineContext* ctx, const TypedInfo& t) {
  int32_t dims[kMaxDims];
  copyDims(t, dims);
  float *re, *im = nullptr;
  int32_t st = pushNewSingleArray(ctx, t.ndims, dims, &re, t.complex ? &im : nullptr);
  if (st != stOk) return st;
  const int64_t n = t.count * (t.complex ? 2 : 1);
  for (int64_t i = 0; i < n; ++i) re[i] = float(loadDouble(t.elements, i));
  dropValues(ctx, 1, 1);
  return stOk;
}

// One value at depth; sets *changed when it was converted.
int32_t convertOneToFloat(EngineContext* ctx, int32_t depth, bool toSingle, bool* changed) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass == vcNone) return stWrongType;
  const int32_t target = toSingle ? vcSingle : vcDouble;
  if (t.viewClass == target) return stOk;
  const bool inPlace = !(t.viewClass == vcDouble && toSingle);
  if (inPlace) {
    // Converted where it lies: a view becomes a copy first.
    int32_t own = ownValueAt(ctx, depth);
    if (own != stOk) return own;
    describeValue(ctx, depth, &t);
  }
  if (inPlace && !dataRoom(ctx, t.count, srMayFill)) return stDataOverflow;
  rollValues(ctx, depth + 1, 1);
  int32_t st = stOk;
  describeValue(ctx, 0, &t);
  if (inPlace) convertTopInPlace(ctx, t, toSingle);
  else st = convertTopDoubleToSingle(ctx, t);
  rollValues(ctx, depth + 1, depth);
  if (st == stOk) *changed = true;
  return st;
}

}  // namespace

int32_t convertToFloat(EngineContext* ctx, int32_t depth, int32_t toSingle, uint8_t* changed) {
  bool any = false;
  int32_t st = stOk;
  if (depth >= 0) {
    st = convertOneToFloat(ctx, depth, toSingle != 0, &any);
  } else {
    // The top -depth values, the deepest first.
    for (int32_t d = -depth - 1; d >= 0 && st == stOk; --d) st = convertOneToFloat(ctx, d, toSingle != 0, &any);
  }
  if (changed) *changed = any ? 1 : 0;
  return st;
}

// ---------------------------------------------------------------------------
// Conversions to integer classes and to logical

int32_t convertToInteger(EngineContext* ctx, int32_t depth, int32_t elementSize, int32_t isUnsigned) {
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) return stWrongType;
  TypedInfo t;
  if (!describeValue(ctx, depth, &t) || t.viewClass == vcNone) return stWrongType;
  const bool uns = isUnsigned != 0;
  const uint32_t cls = uint32_t(elementSize) + (uns ? 128u : 0u);
  if (t.viewClass == vcInteger && t.elementSize == elementSize) {
    // Same element size: relabel, the bytes stay (int8 -1 becomes uint8 255).
    int32_t own = stOk;
    if (!describeOwnedValue(ctx, depth, &t, &own)) return own != stOk ? own : stWrongType;
    t.header->w2 = bkNumericArray;
    arrayWords(t)[0] = int32_t(cls);
    return stOk;
  }
  int32_t dims[kMaxDims];
  copyDims(t, dims);
  void* out;
  int32_t st = pushNewTypedArray(ctx, t.ndims, dims, elementSize, isUnsigned, &out);
  if (st != stOk) return st;
  // The source lies below the new value; its pointers are unchanged.
  uint8_t* d = static_cast<uint8_t*>(out);
  const uint8_t* e = t.elements;
  if (t.viewClass == vcDouble) {
    for (int64_t i = 0; i < t.count; ++i)
      storeLowBytes(d, i, elementSize, integerBits(loadDouble(e, i), elementSize, uns));
  } else if (t.viewClass == vcSingle) {
    for (int64_t i = 0; i < t.count; ++i)
      storeLowBytes(d, i, elementSize, integerBits(double(loadFloat(e, i)), elementSize, uns));
  } else {
    for (int64_t i = 0; i < t.count; ++i)
      storeLowBytes(d, i, elementSize, loadInteger(e, i, t.elementSize, t.isUnsigned));
  }
  replaceWithTop(ctx, depth);
  return stOk;
}

int32_t convertToLogical(EngineContext* ctx, int32_t depth) {
  TypedInfo t;
  if (!describeValue(ctx, depth, &t)) return stWrongType;
  if (t.viewClass != vcDouble && t.viewClass != vcInteger) return stWrongType;
  if (t.viewClass == vcInteger && t.elementSize == 1) {
    int32_t own = stOk;
    if (!describeOwnedValue(ctx, depth, &t, &own)) return own != stOk ? own : stWrongType;
    t.header->w2 = bkLogicalArray;
    arrayWords(t)[0] = int32_t(ccLogical);
    for (int64_t i = 0; i < t.count; ++i)
      if (t.elements[i]) t.elements[i] = 1;
    return stOk;
  }
  int32_t dims[kMaxDims];
  copyDims(t, dims);
  uint8_t* out;
  int32_t st = pushNewLogicalArray(ctx, t.ndims, dims, &out);
  if (st != stOk) return st;
  const uint8_t* e = t.elements;
  if (t.viewClass == vcDouble) {
    for (int64_t i = 0; i < t.count; ++i) {
      bool nz = loadDouble(e, i) != 0 || (t.complex && loadDouble(e, i + t.count) != 0);
      out[i] = nz ? 1 : 0;
    }
  } else {
    for (int64_t i = 0; i < t.count; ++i) out[i] = loadInteger(e, i, t.elementSize, true) != 0 ? 1 : 0;
  }
  replaceWithTop(ctx, depth);
  return stOk;
}

// ---------------------------------------------------------------------------
// Class unification

int32_t unifyClasses(EngineContext* ctx, int32_t n) {
  bool anyDouble = false, anySingle = false, anyInteger = false;
  int32_t size = 0;
  bool uns = false;
  // Classify all first: a value without a numeric view answers stWrongType
  // before anything is converted.
  for (int32_t d = n - 1; d >= 0; --d) {
    TypedInfo t;
    if (!describeValue(ctx, d, &t) || t.viewClass == vcNone) return stWrongType;
    if (t.viewClass == vcDouble) {
      anyDouble = true;
    } else if (t.viewClass == vcSingle) {
      anySingle = true;
    } else {
      anyInteger = true;
      if (t.elementSize > size) {
        size = t.elementSize;
        uns = t.isUnsigned;
      } else if (t.elementSize == size && t.isUnsigned) {
        uns = true;
      }
    }
  }
  if (n <= 0) return stOk;
  // Values already all of the class they would be converted to are left as
  // they are, without a conversion pass that would find nothing to do.
  uint8_t changed;
  if (anyDouble) return anySingle || anyInteger ? convertToFloat(ctx, -n, 0, &changed) : stOk;
  if (anySingle) return anyInteger ? convertToFloat(ctx, -n, 1, &changed) : stOk;
  for (int32_t d = n - 1; d >= 0; --d) {
    int32_t st = convertToInteger(ctx, d, size, uns ? 1 : 0);
    if (st != stOk) return st;
  }
  return stOk;
}

int32_t conformPair(EngineContext* ctx, ConformingPair* p) {
  int32_t st = unifyClasses(ctx, 2);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  CommonShape shape;
  for (int32_t k = 0; k < 2; ++k) {
    ArrayPlanes& a = p->operand[k];
    if (readArray(ctx, k, &a) != stOk) return stWrongTypeArg;
    p->nonScalar[k] = a.count != 1;
    if (!shape.take(a.ndims, a.dims, a.count)) return stIncompSize;
  }
  p->ndims = shape.ndims;
  std::memcpy(p->dims, shape.result(), sizeof(int32_t) * size_t(shape.ndims));
  p->count = shape.count;
  return stOk;
}
