// Array constructors from size arguments (zeros, ones, eye, rand, randn,
// cell, true, false, Inf, NaN, realmin, realmax), eps, complex, imag, the
// integer literal pushes and the pseudo-random generator.
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/list.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

// ---------------------------------------------------------------------------
// The generator

double uniformDraw(uint32_t* state) {
  uint32_t s = state[1];
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  state[1] = s;
  const uint32_t c = state[0] * 1664525u + 1013904223u;
  state[0] = c;
  return double(s ^ c) * (1.0 / 4294967296.0);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Two uniform draws of the same state: the first gives the radius, the
// second the angle. Nothing is kept for the next call.
double normalDraw(uint32_t* state) {
  const double u1 = uniformDraw(state);
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double u2 = uniformDraw(state);
  return r * std::sin(kTwoPi * u2);
}

}  // namespace

double randomDraw(EngineContext* ctx, int32_t which) {
  if (which == 'n') return normalDraw(ctx->randnState);
  return uniformDraw(ctx->randState);
}

int32_t seedRandomState(EngineContext* ctx, int32_t which, uint32_t seed) {
  uint32_t* state = which == 'r' ? ctx->randState : ctx->randnState;
  const uint32_t shift = which == 'r' ? 1u : 2u;
  state[0] = seed;
  state[1] = shift;
  return int32_t(shift);
}

// ---------------------------------------------------------------------------
// Size arguments

namespace {

// The handler whose rules apply while sizes are read.
enum class SizeRules { MakeArray, TrueFalse, SpecialConstant };

struct SizeRequest {
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  bool empty = false;  // the handler's empty result is asked for
};

constexpr double kOneArgumentLimit = 10000.0;
constexpr double kElementLimit = 2147483647.0;

// Reads and removes the top n size arguments. An error may leave some of
// them removed; the machine unwinds the rest.
int32_t readSizes(EngineContext* ctx, int32_t n, SizeRules rules, SizeRequest* r) {
  r->ndims = 2;
  r->dims[0] = r->dims[1] = 1;
  r->empty = false;
  if (n == 0) return stOk;
  if (n == 1) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    int32_t st = popMatrix(ctx, &rows, &cols, &re, nullptr);
    if (st != stOk) return st;
    // The popped data stay readable until the next push.
    const int64_t k = int64_t(rows) * cols;
    if (k == 1) {
      const double x = re[0];
      if (x > kOneArgumentLimit) return stObjTooLarge;
      if (x <= 0) {
        r->empty = true;
        return stOk;
      }
      const int32_t d = clampToInt32(x);  // a NaN gives 0: a 0 x 0 array
      r->dims[0] = r->dims[1] = d;
      return stOk;
    }
    if (rules != SizeRules::MakeArray && k > kMaxDims) return stObjTooLarge;
    for (int64_t i = 0; i < k; ++i) {
      if (clampToInt32(re[i]) < 1) {
        r->empty = true;
        return stOk;
      }
    }
    if (k > kMaxDims) return stObjTooLarge;
    if (k == 0) return stOk;  // no dimensions: 1 x 1 (a cell array too)
    r->ndims = int32_t(k);
    for (int64_t i = 0; i < k; ++i) r->dims[i] = clampToInt32(re[i]);
    return stOk;
  }
  if (n > kMaxDims) return stTooManyArgin;
  // From the last argument to the first; one that is not above 0 ends the
  // examination and the rest are removed unread.
  for (int32_t i = n - 1; i >= 0; --i) {
    double x = 0;
    int32_t st = popRealScalar(ctx, &x);
    if (st != stOk) return st;
    if (!(x > 0)) {
      dropValues(ctx, 0, i);
      r->empty = true;
      return stOk;
    }
    r->dims[i] = clampToInt32(x);  // a value in (0, 1) gives a dimension 0
  }
  r->ndims = n;
  return stOk;
}

// The element count as a double product: 53 past 2^31 - 1. count is the
// product in 64 bits (only meaningful when the test passes).
int32_t checkElementCount(const SizeRequest& r, int64_t* count) {
  double p = 1;
  int64_t c = 1;
  for (int32_t i = 0; i < r.ndims; ++i) {
    p *= double(r.dims[i]);
    c *= r.dims[i] > 0 ? r.dims[i] : 0;
    if (p > kElementLimit) return stObjTooLarge;
  }
  *count = c;
  return stOk;
}

// Every one of the top n values is a plain double matrix.
bool allPlainMatrices(EngineContext* ctx, int32_t n) {
  for (int32_t d = 0; d < n; ++d)
    if (!isPlain(valueHeaderAt(ctx, d))) return false;
  return true;
}

// The top value's text, when it is a char array: false when it is not one.
// A text longer than the buffer is answered as "" (no class name is so long).
bool topText(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length) {
  if (!isCharArray(ctx, 0)) return false;
  int32_t st = getText(ctx, 0, buffer, capacity, length);
  if (st != stOk) *length = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Classes of the results

// Element size 0: double; -1: single; 1, 2, 4, 8: an integer class.
struct ElementClass {
  int32_t size = 0;
  bool isUnsigned = false;
};

struct ClassNameRow {
  const char* name;
  int32_t size;
  bool isUnsigned;
};

constexpr ClassNameRow kClassNames[] = {
    {"int8", 1, false},  {"int16", 2, false}, {"int32", 4, false}, {"uint8", 1, true},   {"uint16", 2, true},
    {"uint32", 4, true}, {"int64", 8, false}, {"uint64", 8, true}, {"double", 0, false}, {"single", -1, false},
};

bool lookUpClassName(const char* text, int32_t length, ElementClass* cls) {
  for (const ClassNameRow& row : kClassNames) {
    if (textEquals(text, length, row.name, -1, 0)) {
      cls->size = row.size;
      cls->isUnsigned = row.isUnsigned;
      return true;
    }
  }
  return false;
}

// The 0 x 0 array of a class.
int32_t pushEmptyOfClass(EngineContext* ctx, const ElementClass& cls) {
  static const int32_t zero[2] = {0, 0};
  if (cls.size == 0) return pushEmpty(ctx);
  if (cls.size < 0) return pushNewSingleArray(ctx, 2, zero, nullptr, nullptr);
  return pushNewTypedArray(ctx, 2, zero, cls.size, cls.isUnsigned ? 1 : 0, nullptr);
}

// Floating-point arrays past 100,000,000 elements are refused as too large
// (the integer-class pushes answer 3 themselves).
int32_t pushFloatArray(EngineContext* ctx, const SizeRequest& r, int64_t count, bool single, void** re) {
  if (count > kMaxArrayElements) return stObjTooLarge;
  if (single) {
    float* p = nullptr;
    int32_t st = pushNewSingleArray(ctx, r.ndims, r.dims, &p, nullptr);
    *re = p;
    return st;
  }
  double* p = nullptr;
  int32_t st = pushNewDoubleArray(ctx, r.ndims, r.dims, &p, nullptr);
  *re = p;
  return st;
}

// Element count of the array just pushed on top.
int64_t topCount(EngineContext* ctx) {
  int32_t count = 0;
  (void)getDims(ctx, 0, nullptr, nullptr, &count);  // checked above; this only reads the view again
  return count;
}

// ---------------------------------------------------------------------------
// Filling

// One in every element of an integer array of element size `size`.
void fillIntegerOnes(uint8_t* data, int64_t count, int32_t size) {
  std::memset(data, 0, size_t(count * size));
  for (int64_t i = 0; i < count; ++i) data[i * size] = 1;  // little-endian
}

// The identity pattern of a rows x cols page: ones at (i, i).
template <typename T>
void fillEye(T* data, int64_t rows, int64_t cols, T one) {
  const int64_t n = rows < cols ? rows : cols;
  for (int64_t i = 0; i < n; ++i) data[i * (cols + 1)] = one;
}

// The state form of rand and randn: the first argument is a char array
// (its text is not examined).
int32_t randomStateForm(EngineContext* ctx, int32_t selector, int32_t nargin) {
  uint32_t* state = selector == 'r' ? ctx->randState : ctx->randnState;
  if (nargin >= 3) return stTooManyArgin;
  if (nargin == 1) {
    dropValues(ctx, 0, 1);
    double* col = nullptr;
    int32_t st = pushNewMatrix(ctx, 2, 1, &col, nullptr);
    if (st != stOk) return st;
    col[0] = double(state[0]);
    col[1] = double(state[1]);
    return stOk;
  }
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, &re, nullptr);
  if (st != stOk) return st;
  const int64_t k = int64_t(rows) * cols;
  if (k != 1 && k != 2) return stBadSize;
  const uint32_t c = uint32_t(doubleToIntegerBits(re[0], 4, true));
  if (k == 1) {
    seedRandomState(ctx, selector, c);
  } else {
    state[0] = c;
    state[1] = uint32_t(doubleToIntegerBits(re[1], 4, true));
  }
  dropValues(ctx, 0, 2);
  return pushEmpty(ctx);
}

}  // namespace

// ---------------------------------------------------------------------------
// zeros, ones, eye, rand, randn, cell

int32_t opMakeArray(EngineContext* ctx, int32_t selector, int32_t nargin) {
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  const bool random = selector == 'r' || selector == 'n';
  if (random && nargin >= 1 && isCharArray(ctx, nargin - 1)) return randomStateForm(ctx, selector, nargin);

  ElementClass cls;
  int32_t nsizes = nargin;
  if ((selector == 'z' || selector == 'o' || selector == 'e') && nargin >= 1) {
    char text[16];
    int32_t length = 0;
    if (topText(ctx, text, int32_t(sizeof text), &length)) {
      if (!lookUpClassName(text, length, &cls)) return stUnknownOpt;
      dropValues(ctx, 0, 1);
      --nsizes;
    }
  }
  if (!allPlainMatrices(ctx, nsizes)) return stWrongTypeArg;

  SizeRequest r;
  st = readSizes(ctx, nsizes, SizeRules::MakeArray, &r);
  if (st != stOk) return st;
  if (r.empty) return selector == 'c' ? pushNewCellArray(ctx, 0, nullptr) : pushEmpty(ctx);
  if (selector == 'c') {
    int64_t count = 0;
    st = checkElementCount(r, &count);
    if (st != stOk) return st;
    return pushNewCellArray(ctx, r.ndims, r.dims);
  }
  if (selector == 'e' && r.ndims > 2) return stBadSize;
  int64_t count = 0;
  st = checkElementCount(r, &count);
  if (st != stOk) return st;

  if (cls.size > 0) {
    void* data = nullptr;
    st = pushNewTypedArray(ctx, r.ndims, r.dims, cls.size, cls.isUnsigned ? 1 : 0, &data);
    if (st != stOk) return st;
    const int64_t n = topCount(ctx);
    auto* bytes = static_cast<uint8_t*>(data);
    if (selector == 'o') {
      fillIntegerOnes(bytes, n, cls.size);
    } else {
      std::memset(bytes, 0, size_t(n * cls.size));
      if (selector == 'e' && n > 0) {
        const int64_t rows = r.dims[0], cols = r.dims[1];
        const int64_t d = rows < cols ? rows : cols;
        for (int64_t i = 0; i < d; ++i) bytes[i * (cols + 1) * cls.size] = 1;
      }
    }
    return stOk;
  }

  void* data = nullptr;
  st = pushFloatArray(ctx, r, count, cls.size < 0, &data);
  if (st != stOk) return st;
  const int64_t n = topCount(ctx);
  if (cls.size < 0) {
    auto* p = static_cast<float*>(data);
    const float fill = selector == 'o' ? 1.0f : 0.0f;
    for (int64_t i = 0; i < n; ++i) p[i] = fill;
    if (selector == 'e' && n > 0) fillEye(p, r.dims[0], r.dims[1], 1.0f);
    return stOk;
  }
  auto* p = static_cast<double*>(data);
  switch (selector) {
    case 'r':
      for (int64_t i = 0; i < n; ++i) p[i] = uniformDraw(ctx->randState);
      break;
    case 'n':
      for (int64_t i = 0; i < n; ++i) p[i] = normalDraw(ctx->randnState);
      break;
    case 'o':
      for (int64_t i = 0; i < n; ++i) p[i] = 1.0;
      break;
    default:
      for (int64_t i = 0; i < n; ++i) p[i] = 0.0;
      if (selector == 'e' && n > 0) fillEye(p, r.dims[0], r.dims[1], 1.0);
      break;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// true, false

int32_t opTrueFalse(EngineContext* ctx, int32_t selector, int32_t nargin) {
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  if (!allPlainMatrices(ctx, nargin)) return stWrongTypeArg;
  SizeRequest r;
  int32_t st = readSizes(ctx, nargin, SizeRules::TrueFalse, &r);
  if (st != stOk) return st;
  static const int32_t zero[2] = {0, 0};
  if (r.empty) return pushNewLogicalArray(ctx, 2, zero, nullptr);
  int64_t count = 0;
  st = checkElementCount(r, &count);
  if (st != stOk) return st;
  uint8_t* data = nullptr;
  st = pushNewLogicalArray(ctx, r.ndims, r.dims, &data);
  if (st != stOk) return st;
  std::memset(data, selector == 't' ? 1 : 0, size_t(topCount(ctx)));
  return stOk;
}

// ---------------------------------------------------------------------------
// Inf, NaN, realmin, realmax

namespace {

// realmin and realmax from the largest power of two whose double is finite.
void doubleLimits(double* realmin, double* realmax) {
  double p = 2.0;
  while (std::isfinite(p * 2.0)) p *= 2.0;  // 2^1023
  *realmin = 2.0 / p;
  *realmax = p * (2.0 - std::ldexp(1.0, -52));
}

void singleLimits(float* realmin, float* realmax) {
  float q = 2.0f;
  while (std::isfinite(q * 2.0f)) q *= 2.0f;  // 2^127
  *realmin = 2.0f / q;
  *realmax = float(double(q) * (2.0 - std::ldexp(1.0, -23)));
}

}  // namespace

int32_t opSpecialConstant(EngineContext* ctx, int32_t selector, int32_t nargin) {
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  volatile double zero = 0.0;
  double value = 0;
  float singleValue = 0;
  float singleMin = 0, singleMax = 0;
  double doubleMin = 0, doubleMax = 0;
  switch (selector) {
    case 'i': value = 1.0 / zero; break;
    case 'n': value = zero / zero; break;
    case 'm': doubleLimits(&value, &doubleMax); break;
    case 'M': doubleLimits(&doubleMin, &value); break;
    default: return stIllegal;
  }
  if (nargin == 0) return pushRealScalar(ctx, value);

  ElementClass cls;
  int32_t nsizes = nargin;
  char text[16];
  int32_t length = 0;
  if (topText(ctx, text, int32_t(sizeof text), &length)) {
    if (!lookUpClassName(text, length, &cls) || (cls.size != 0 && cls.size != -1)) return stUnknownOpt;
    dropValues(ctx, 0, 1);
    --nsizes;
  }
  if (cls.size < 0) {
    singleLimits(&singleMin, &singleMax);
    singleValue = selector == 'm' ? singleMin : selector == 'M' ? singleMax : float(value);
  }

  SizeRequest r;
  int32_t st = readSizes(ctx, nsizes, SizeRules::SpecialConstant, &r);
  if (st != stOk) return st;
  if (r.empty) return pushEmptyOfClass(ctx, cls);
  int64_t count = 0;
  st = checkElementCount(r, &count);
  if (st != stOk) return st;
  void* data = nullptr;
  st = pushFloatArray(ctx, r, count, cls.size < 0, &data);
  if (st != stOk) return st;
  const int64_t n = topCount(ctx);
  if (cls.size < 0) {
    auto* p = static_cast<float*>(data);
    for (int64_t i = 0; i < n; ++i) p[i] = singleValue;
  } else {
    auto* p = static_cast<double*>(data);
    for (int64_t i = 0; i < n; ++i) p[i] = value;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// eps

namespace {

// The spacing of doubles at x: the double whose upper 16 bits are x's,
// lower bits 0 but the lowest, minus the double whose upper 16 bits are
// x's and all others 0.
double doubleSpacing(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  const uint64_t high = bits & 0xFFFF000000000000ull;
  const uint64_t withLow = high | 1u;
  double a, b;
  std::memcpy(&a, &withLow, 8);
  std::memcpy(&b, &high, 8);
  return a - b;
}

float singleSpacing(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const uint32_t high = bits & 0xFFFF0000u;
  const uint32_t withLow = high | 1u;
  float a, b;
  std::memcpy(&a, &withLow, 4);
  std::memcpy(&b, &high, 4);
  return a - b;
}

int32_t pushSingleScalar(EngineContext* ctx, float x) {
  static const int32_t one[2] = {1, 1};
  float* p = nullptr;
  int32_t st = pushNewSingleArray(ctx, 2, one, &p, nullptr);
  if (st == stOk) *p = x;
  return st;
}

}  // namespace

int32_t opEps(EngineContext* ctx, int32_t nargin) {
  const double doubleEps = std::ldexp(1.0, -52);
  if (nargin == 0) return pushRealScalar(ctx, doubleEps);
  if (nargin != 1) return stTooManyArgin;
  if (!hasValues(ctx, 1)) return stIllegal;
  char text[16];
  int32_t length = 0;
  if (topText(ctx, text, int32_t(sizeof text), &length)) {
    ElementClass cls;
    if (!lookUpClassName(text, length, &cls) || (cls.size != 0 && cls.size != -1)) return stUnknownOpt;
    dropValues(ctx, 0, 1);
    if (cls.size == 0) return pushRealScalar(ctx, doubleEps);
    return pushSingleScalar(ctx, std::ldexp(1.0f, -23));
  }
  int32_t count = 0;
  double* re = nullptr;
  if (getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) == stOk) {
    for (int32_t i = 0; i < count; ++i) re[i] = doubleSpacing(re[i]);
    return realPart(ctx);
  }
  float* fr = nullptr;
  if (getSingleArray(ctx, 0, nullptr, nullptr, &count, &fr, nullptr) == stOk) {
    for (int32_t i = 0; i < count; ++i) fr[i] = singleSpacing(fr[i]);
    return realPart(ctx);
  }
  return stWrongType;
}

// ---------------------------------------------------------------------------
// complex, imag

int32_t opComplex(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  int32_t nd = 0, count = 0;
  const int32_t* commonDims = nullptr;
  double* re[2] = {};
  uint8_t nonScalar[2] = {};
  int32_t st = getConformingArgs(ctx, 2, &nd, &commonDims, &count, re, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nonScalar);
  if (st != stOk) return givingUp(st);
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < nd; ++i) dims[i] = commonDims[i];
  double* outRe = nullptr;
  double* outIm = nullptr;
  st = pushNewDoubleArray(ctx, nd, dims, &outRe, &outIm);
  if (st != stOk) return st;
  // Depth 1 (below the result: 2) holds the real parts, depth 0 the imaginary.
  const double* realParts = re[1];
  const double* imagParts = re[0];
  for (int32_t i = 0; i < count; ++i) {
    outRe[i] = realParts[nonScalar[1] ? i : 0];
    outIm[i] = imagParts[nonScalar[0] ? i : 0];
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t opImag(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im) != stOk) return stWrongTypeArg;
  if (im) {
    std::memmove(re, im, size_t(count) * sizeof(double));
    return realPart(ctx);
  }
  std::memset(re, 0, size_t(count) * sizeof(double));
  return stOk;
}

// ---------------------------------------------------------------------------
// Integer literals

int32_t opPushIntConstant(EngineContext* ctx, int32_t elementSize, int32_t isUnsigned, int32_t value) {
  static const int32_t one[2] = {1, 1};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(ctx, 2, one, elementSize, isUnsigned, &data);
  if (st != stOk) return st;
  const int64_t wide = value;  // the upper half copies the sign
  std::memcpy(data, &wide, size_t(elementSize));
  return stOk;
}
