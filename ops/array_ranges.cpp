// Ranges (colon and the constant-range instruction), isempty and magic.
#include <cstring>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/loops.h"
#include "engine/typed.h"
#include "numeric/magic.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

// ---------------------------------------------------------------------------
// Double and complex ranges

int32_t pushDoubleRange(EngineContext* ctx, double start, double stop, double step) {
  // The same count as a for loop over the range takes.
  int32_t n = 0;
  int32_t st = doubleRangeCount(start, stop, step, &n);
  if (st != stOk) return st;
  if (n < 1) return pushEmpty(ctx);
  double* x = nullptr;
  st = pushNewMatrix(ctx, 1, n, &x, nullptr);
  if (st != stOk) return st;
  double v = start;
  x[0] = v;
  for (int32_t k = 1; k < n; ++k) {
    v = v + step;
    x[k] = v;
  }
  return stOk;
}

int32_t pushComplexRange(EngineContext* ctx, double aRe, double aIm, double bRe, double bIm, double sRe,
                         double sIm) {
  if (aRe == bRe && aIm == bIm) return pushComplexScalar(ctx, aRe, aIm);
  const double dRe = bRe - aRe, dIm = bIm - aIm;
  const double d2 = dRe * dRe + dIm * dIm;
  const double B = dRe / d2, D = -dIm / d2;
  // The advance of one step along b - a, as a fraction of |b - a|.
  const double g = B * sRe - D * sIm;
  int64_t n = 0;
  if (g == 0) {
    n = 1;
  } else if (g > 0) {
    // Walk while the projection of z - a on b - a stays within |b - a|; the
    // walk also ends once the elements could no longer fit the data stack
    // (a step too small to change z would walk for ever).
    double zRe = aRe, zIm = aIm;
    while ((zRe - aRe) * B - (zIm - aIm) * D <= 1) {
      ++n;
      if (2 * n >= ctx->dataCapacity) break;
      zRe = zRe + sRe;
      zIm = zIm + sIm;
    }
  }
  if (n < 1) return pushEmpty(ctx);
  if (!descriptorRoom(ctx)) return stStackOverflow;
  if (n > 0x70000000) return stObjTooLarge;
  if (!dataRoom(ctx, 2 * n)) return stDataOverflow;
  double* re = nullptr;
  double* im = nullptr;
  int32_t st = pushNewMatrix(ctx, 1, int32_t(n), &re, &im);
  if (st != stOk) return st;
  double vr = aRe, vi = aIm;
  re[0] = vr;
  im[0] = vi;
  for (int64_t k = 1; k < n; ++k) {
    vr = vr + sRe;
    vi = vi + sIm;
    re[k] = vr;
    im[k] = vi;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// colon

namespace {

// A 1 x 1 plain double matrix: its parts (imaginary 0 when real).
bool scalarDouble(EngineContext* ctx, int32_t depth, double* re, double* im) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isPlain(h) || h->w1 != 1 || h->w2 != 1) return false;
  std::memcpy(re, data, 8);
  *im = 0;
  if (h->flags & vfComplex) std::memcpy(im, data + 1, 8);
  return true;
}

// An integer-class operand after unification: its one element, widened.
struct IntegerOperand {
  int32_t size = 0;
  bool isUnsigned = false;
  uint64_t bits = 0;  // the element's bytes, zero-extended
};

int32_t readIntegerOperand(EngineContext* ctx, int32_t depth, IntegerOperand* v) {
  int32_t count = 0, size = 0;
  uint8_t uns = 0;
  void* data = nullptr;
  int32_t st = getIntegerArray(ctx, depth, nullptr, nullptr, &count, &size, &uns, &data);
  if (st != stOk) return st;
  if (count != 1) return stNonScalarArg;
  v->size = size;
  v->isUnsigned = uns != 0;
  v->bits = 0;
  std::memcpy(&v->bits, data, size_t(size));
  return stOk;
}

// The value of an element of the class as a signed 128-bit number.
__int128 classValue(uint64_t bits, int32_t size, bool isUnsigned) {
  if (isUnsigned) return __int128(bits);
  const int32_t shift = 64 - 8 * size;
  return __int128(int64_t(bits << shift) >> shift);
}

inline uint64_t classMask(int32_t size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }

int32_t integerRange(EngineContext* ctx, int32_t nargin, bool stepCountsUnsigned) {
  IntegerOperand start, stop, step;
  int32_t st = readIntegerOperand(ctx, 0, &stop);
  if (st != stOk) return st;
  st = readIntegerOperand(ctx, nargin - 1, &start);
  if (st != stOk) return st;
  if (nargin == 3) {
    st = readIntegerOperand(ctx, 1, &step);
    if (st != stOk) return st;
  } else {
    step = stop;
    step.bits = 1;
  }
  const int32_t size = stop.size;
  const bool uns = stop.isUnsigned;
  if (step.bits == 0) return stDataOverflow;
  dropValues(ctx, 0, nargin);

  const __int128 a = classValue(start.bits, size, uns);
  const __int128 b = classValue(stop.bits, size, uns);
  __int128 n;
  if (uns && !stepCountsUnsigned && (step.bits >> (8 * size - 1)) != 0) {
    // A signed step taken to an unsigned class: its top bit makes it a
    // downward step of the two's complement magnitude.
    const __int128 m = __int128((~step.bits + 1) & classMask(size));
    n = (a - b) / m + 1;
  } else {
    n = (b - a) / classValue(step.bits, size, uns) + 1;
  }
  static const int32_t zero[2] = {0, 0};
  if (n <= 0) return pushNewTypedArray(ctx, 2, zero, size, uns ? 1 : 0, nullptr);
  if (n > kMaxArrayElements) return stDataOverflow;
  const int32_t dims[2] = {1, int32_t(n)};
  void* data = nullptr;
  st = pushNewTypedArray(ctx, 2, dims, size, uns ? 1 : 0, &data);
  if (st != stOk) return st;
  // Each sum wraps to the width of the class.
  auto* out = static_cast<uint8_t*>(data);
  const uint64_t mask = classMask(size);
  uint64_t v = start.bits;
  for (int64_t k = 0; k < int64_t(n); ++k) {
    std::memcpy(out + k * size, &v, size_t(size));
    v = (v + step.bits) & mask;
  }
  return stOk;
}

}  // namespace

int32_t opColon(EngineContext* ctx, int32_t nargin) {
  if (nargin != 2 && nargin != 3) return nargin < 2 ? stTooFewArgin : stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  // Whether the step as given counts as unsigned: unsigned integers, chars
  // and logicals do, and so does anything that is not of an integer class;
  // signed integer arrays do not.
  bool stepCountsUnsigned = true;
  if (nargin == 3) {
    int32_t size = 0;
    uint8_t uns = 0;
    if (getIntegerArray(ctx, 1, nullptr, nullptr, nullptr, &size, &uns, nullptr) == stOk)
      stepCountsUnsigned = uns != 0;
  }
  int32_t st = unifyClasses(ctx, nargin);
  if (st != stOk) return givingUp(st);

  double startRe, startIm, stopRe, stopIm, stepRe = 1.0, stepIm = 0.0;
  bool scalars = scalarDouble(ctx, nargin - 1, &startRe, &startIm) && scalarDouble(ctx, 0, &stopRe, &stopIm);
  if (scalars && nargin == 3) scalars = scalarDouble(ctx, 1, &stepRe, &stepIm);
  if (scalars) {
    const bool complexStart = (valueHeaderAt(ctx, nargin - 1)->flags & vfComplex) != 0;
    const bool complexStep = nargin == 3 && (valueHeaderAt(ctx, 1)->flags & vfComplex) != 0;
    dropValues(ctx, 0, nargin);
    if (complexStart || complexStep) return pushComplexRange(ctx, startRe, startIm, stopRe, stopIm, stepRe, stepIm);
    // The imaginary part of a complex stop is not used.
    return pushDoubleRange(ctx, startRe, stopRe, stepRe);
  }
  return integerRange(ctx, nargin, stepCountsUnsigned);
}

// ---------------------------------------------------------------------------
// isempty

int32_t opIsempty(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  bool empty;
  if (isPlain(h)) {
    empty = int64_t(h->w1) * h->w2 == 0;
  } else if (isListOfKind(h, lkPlainList) || isListOfKind(h, lkStruct)) {
    empty = h->w1 == 0;
  } else if (isListOfKind(h, lkCellArray)) {
    int32_t count = 0;
    int32_t st = getCellArray(ctx, 0, nullptr, nullptr, &count, nullptr);
    if (st != stOk) return givingUp(st);
    empty = count == 0;
  } else if (isArrayBlock(h)) {
    int32_t count = 0;
    int32_t st = getDims(ctx, 0, nullptr, nullptr, &count);
    if (st != stOk) return givingUp(st);
    empty = count == 0;
  } else {
    return stWrongTypeArg;
  }
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, empty ? 1 : 0);
}

// ---------------------------------------------------------------------------
// magic

int32_t opMagic(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  double x = 0, im = 0;
  if (!scalarDouble(ctx, 0, &x, &im)) return stWrongTypeArg;
  dropValues(ctx, 0, 1);
  if (x <= 0) return pushEmpty(ctx);
  if (x > 1000) return stObjTooLarge;
  const int32_t n = clampToInt32(x);  // a NaN gives the 0 x 0 square
  if (!dataRoom(ctx, int64_t(n) * n, srMayFill)) return stDataOverflow;
  double* m = nullptr;
  int32_t st = pushNewMatrix(ctx, n, n, &m, nullptr);
  if (st != stOk) return st;
  if (n > 0) magicSquare(m, n);
  return stOk;
}
