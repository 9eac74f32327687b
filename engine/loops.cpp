// Ranges, for loops and switch: makevec, getcount, getfor, discardcount and
// jumpifdiff (see engine/loops.h for the forms of the range vector).
#include "engine/loops.h"

#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/vm.h"

namespace {

// ---------------------------------------------------------------------------
// Reading values in place

inline double loadDouble(const uint64_t* p, int64_t i) {
  double x;
  std::memcpy(&x, p + i, sizeof x);
  return x;
}
inline void storeDouble(uint64_t* p, int64_t i, double x) { std::memcpy(p + i, &x, sizeof x); }

inline int32_t kindBits(const ValueHeader* h) { return h->flags & vfKindMask; }

// A numeric, char or logical array block read in place (a plain matrix is
// none here); false for anything else.
bool describeArray(const ValueHeader* h, const uint64_t* data, ArrayPlanes* a) {
  return kindBits(h) == vfTyped && readArrayRecord(h, data, a);
}

// Element i of an array as a double (the imaginary part in *im).
double arrayElementAsDouble(const ArrayPlanes& a, int64_t i, double* im) {
  *im = 0;
  const uint8_t* p = a.re + i * a.elementSize;
  const uint8_t* q = a.im ? a.im + i * a.elementSize : nullptr;
  switch (a.kind) {
    case akDouble: {
      double re;
      std::memcpy(&re, p, 8);
      if (q) std::memcpy(im, q, 8);
      return re;
    }
    case akSingle: {
      float re, fi = 0;
      std::memcpy(&re, p, 4);
      if (q) std::memcpy(&fi, q, 4);
      *im = double(fi);
      return double(re);
    }
    default: break;
  }
  const bool isUnsigned = a.isUnsigned;
  switch (a.elementSize) {
    case 1: return isUnsigned ? double(p[0]) : double(int8_t(p[0]));
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return isUnsigned ? double(v) : double(int16_t(v));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return isUnsigned ? double(v) : double(int32_t(v));
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return isUnsigned ? double(v) : double(int64_t(v));
    }
  }
}

// ---------------------------------------------------------------------------
// Integer elements of a class's width

struct IntegerClass {
  int32_t size;  // 1, 2, 4 or 8
  bool isUnsigned;
};

uint64_t widthMask(int32_t size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }

uint64_t loadBits(const void* data, int32_t i, int32_t size) {
  uint64_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + int64_t(i) * size, size_t(size));
  return v;
}
void storeBits(void* data, int32_t i, int32_t size, uint64_t v) {
  std::memcpy(static_cast<uint8_t*>(data) + int64_t(i) * size, &v, size_t(size));
}

// The bits of the width read as a signed number.
int64_t signedValue(uint64_t bits, int32_t size) {
  if (size >= 8) return int64_t(bits);
  const uint64_t sign = uint64_t{1} << (8 * size - 1);
  return int64_t((bits ^ sign) - sign);
}

// Ordering of two elements of the class.
bool lessThan(uint64_t a, uint64_t b, IntegerClass c) {
  if (c.isUnsigned) return a < b;
  return signedValue(a, c.size) < signedValue(b, c.size);
}

// The integer range vector on top: class, elements and their count.
struct IntegerRange {
  IntegerClass cls;
  int32_t count;  // 2, 3 or 4
  void* data;
};

int32_t readIntegerRange(EngineContext* ctx, IntegerRange* r) {
  int32_t ndims = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  int32_t st = getIntegerArray(ctx, 0, &ndims, &dims, &count, &size, &isUnsigned, &data);
  if (st != stOk) return st;
  if (count < 2 || count > 4) return stBadSize;
  r->cls = IntegerClass{size, isUnsigned != 0};
  r->count = count;
  r->data = data;
  return stOk;
}

// The signed step of an integer range vector and its direction: +1 up, -1
// down, 0 a step that does not move.
struct IntegerStep {
  uint64_t bits;  // added (in the width) to move one element on
  int32_t direction;
};

IntegerStep rangeStep(const IntegerRange& r) {
  if (r.count == 2) return IntegerStep{1, 1};
  const uint64_t bits = loadBits(r.data, 1, r.cls.size);
  if (bits == 0) return IntegerStep{0, 0};
  if (r.count == 4) return IntegerStep{bits, -1};  // unsigned, counting down
  if (!r.cls.isUnsigned && signedValue(bits, r.cls.size) < 0) return IntegerStep{bits, -1};
  return IntegerStep{bits, 1};
}

uint64_t rangeStop(const IntegerRange& r) { return loadBits(r.data, r.count == 2 ? 1 : 2, r.cls.size); }

// No element left: the start lies beyond the stop in the loop's direction,
// or the step does not move.
bool integerRangeFinished(const IntegerRange& r, const IntegerStep& s) {
  if (s.direction == 0) return true;
  const uint64_t start = loadBits(r.data, 0, r.cls.size);
  const uint64_t stop = rangeStop(r);
  return s.direction > 0 ? lessThan(stop, start, r.cls) : lessThan(start, stop, r.cls);
}

int32_t pushIntegerScalar(EngineContext* ctx, IntegerClass c, uint64_t bits) {
  static const int32_t one[2] = {1, 1};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(ctx, 2, one, c.size, c.isUnsigned ? 1 : 0, &data);
  if (st == stOk) storeBits(data, 0, c.size, bits);
  return st;
}

// ---------------------------------------------------------------------------
// makevec

struct ScalarDouble {
  double re, im;
  bool complex;
};

bool isScalarDouble(const ValueHeader* h) { return kindBits(h) == 0 && h->w1 == 1 && h->w2 == 1; }

bool topAreScalarDoubles(EngineContext* ctx, int32_t n) {
  for (int32_t d = 0; d < n; ++d)
    if (!isScalarDouble(valueHeaderAt(ctx, d))) return false;
  return true;
}

ScalarDouble scalarAt(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  ScalarDouble s{loadDouble(data, 0), 0, (h->flags & vfComplex) != 0};
  if (s.complex) s.im = loadDouble(data, 1);
  return s;
}

bool isSignedIntegerArray(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  ArrayPlanes a;
  if (!describeArray(h, data, &a) || a.isChar || a.isLogical) return false;
  return a.classCode == ccInt8 || a.classCode == ccInt16 || a.classCode == ccInt32 || a.classCode == ccInt64;
}

// The double range vector of the top n scalar doubles, pushed above them;
// the scalars are then removed.
int32_t makeDoubleRange(EngineContext* ctx, int32_t n) {
  const ScalarDouble a = scalarAt(ctx, n - 1);
  const ScalarDouble s = n == 3 ? scalarAt(ctx, 1) : ScalarDouble{1.0, 0, false};
  const ScalarDouble b = scalarAt(ctx, 0);
  const bool same = a.re == b.re && a.im == b.im;
  // A complex start or step makes a complex range; a complex stop alone only
  // gives its real part. The range of one real element is real.
  const bool complex = (a.complex || s.complex) && !(same && a.im == 0);
  int32_t count = 1;
  int32_t st = stOk;
  if (!complex && !a.complex && !s.complex) st = doubleRangeCount(a.re, b.re, s.re, &count);
  else if (complex && !same) st = complexRangeCount(a.re, a.im, b.re, b.im, s.re, s.im, &count);
  if (st != stOk) return st;
  double* re = nullptr;
  double* im = nullptr;
  st = pushNewMatrix(ctx, 1, 4, &re, complex ? &im : nullptr);
  if (st != stOk) return st;
  uint64_t* v = reinterpret_cast<uint64_t*>(re);
  storeDouble(v, 0, a.re);
  storeDouble(v, 1, s.re);
  storeDouble(v, 2, b.re);
  storeDouble(v, 3, double(count));
  if (complex) {
    storeDouble(v, 4, a.im);
    storeDouble(v, 5, s.im);
    storeDouble(v, 6, b.im);
    storeDouble(v, 7, 0.0);
  }
  dropValues(ctx, 1, n);
  return stOk;
}

// The integer range vector of the top n values of one integer class.
int32_t makeIntegerRange(EngineContext* ctx, int32_t n, bool stepWasSigned) {
  uint64_t bits[3] = {0, 0, 0};
  IntegerClass c{0, false};
  for (int32_t i = 0; i < n; ++i) {  // a first
    int32_t ndims = 0, count = 0, size = 0;
    const int32_t* dims = nullptr;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    int32_t st = getIntegerArray(ctx, n - 1 - i, &ndims, &dims, &count, &size, &isUnsigned, &data);
    if (st != stOk) return st;
    if (count != 1) return stNonScalarArg;
    bits[i] = loadBits(data, 0, size);
    c = IntegerClass{size, isUnsigned != 0};
  }
  // A zero step never ends: the range value refuses it with 3, and so does
  // the loop.
  if (n == 3 && bits[1] == 0) return stDataOverflow;
  const bool decreasing = n == 3 && c.isUnsigned && stepWasSigned && (bits[1] >> (8 * c.size - 1)) != 0;
  const int32_t cols = decreasing ? 4 : n;
  const int32_t dims[2] = {1, cols};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(ctx, 2, dims, c.size, c.isUnsigned ? 1 : 0, &data);
  if (st != stOk) return st;
  for (int32_t i = 0; i < n; ++i) storeBits(data, i, c.size, bits[i]);
  if (decreasing) storeBits(data, 3, c.size, 0);
  dropValues(ctx, 1, n);
  return stOk;
}

// ---------------------------------------------------------------------------
// getcount and discardcount on double vectors

// The plain double range vector on top: its form and elements.
enum class DoubleForm { kNone, kRange, kComplexRange, kStartStop, kStartStepStop };

DoubleForm doubleFormOf(const ValueHeader* h) {
  if (kindBits(h) != 0) return DoubleForm::kNone;
  const bool complex = (h->flags & vfComplex) != 0;
  if (h->w1 != 1) return DoubleForm::kNone;
  if (h->w2 == 4) return complex ? DoubleForm::kComplexRange : DoubleForm::kRange;
  if (complex) return DoubleForm::kNone;
  if (h->w2 == 2) return DoubleForm::kStartStop;
  if (h->w2 == 3) return DoubleForm::kStartStepStop;
  return DoubleForm::kNone;
}

// The elements still to come of a [start, stop] or [start, step, stop]
// vector: none when the start lies beyond the stop, or when the step is zero
// or not a number.
bool plainRangeFinished(double start, double step, double stop) {
  if (step > 0) return !(start <= stop);
  if (step < 0) return !(start >= stop);
  return true;
}

// remaining - 1 additions of step to x, as the loop would make them. With
// integral values whose sums are all exact the product gives the same
// result at once.
double lastOfRange(double x, double step, double remaining) {
  const double limit = 9007199254740992.0;  // 2^53
  if (std::floor(x) == x && std::floor(step) == step && std::fabs(x) + remaining * std::fabs(step) <= limit)
    return x + (remaining - 1) * step;
  for (double k = 1; k < remaining; ++k) x = x + step;
  return x;
}

int32_t getcountDouble(EngineContext* ctx, DoubleForm form, uint64_t* v, bool* finished) {
  switch (form) {
    case DoubleForm::kRange: return stepDoubleRange(ctx, v, finished);
    case DoubleForm::kComplexRange: {
      const double remaining = loadDouble(v, 3);
      if (!(remaining >= 1)) break;
      double* re = nullptr;
      double* im = nullptr;
      int32_t st = pushNewMatrix(ctx, 1, 1, &re, &im);
      if (st != stOk) return st;
      const double xr = loadDouble(v, 0), xi = loadDouble(v, 4);
      uint64_t* out = reinterpret_cast<uint64_t*>(re);
      storeDouble(out, 0, xr);
      storeDouble(out, 1, xi);
      storeDouble(v, 0, xr + loadDouble(v, 1));
      storeDouble(v, 4, xi + loadDouble(v, 5));
      storeDouble(v, 3, remaining - 1);
      return stOk;
    }
    case DoubleForm::kStartStop:
    case DoubleForm::kStartStepStop: {
      const bool three = form == DoubleForm::kStartStepStop;
      const double start = loadDouble(v, 0);
      const double step = three ? loadDouble(v, 1) : 1.0;
      const double stop = loadDouble(v, three ? 2 : 1);
      if (plainRangeFinished(start, step, stop)) break;
      int32_t st = pushRealScalar(ctx, start);
      if (st != stOk) return st;
      storeDouble(v, 0, start + step);
      return stOk;
    }
    case DoubleForm::kNone: return stBadSize;
  }
  *finished = true;
  return stOk;
}

// The last element of a double range vector, or false when it has none.
bool lastDoubleElement(DoubleForm form, const uint64_t* v, double* re, double* im, bool* complex) {
  *im = 0;
  *complex = false;
  switch (form) {
    case DoubleForm::kRange: {
      const double remaining = loadDouble(v, 3);
      if (!(remaining >= 1)) return false;
      *re = lastOfRange(loadDouble(v, 0), loadDouble(v, 1), remaining);
      return true;
    }
    case DoubleForm::kComplexRange: {
      const double remaining = loadDouble(v, 3);
      if (!(remaining >= 1)) return false;
      double xr = loadDouble(v, 0), xi = loadDouble(v, 4);
      const double sr = loadDouble(v, 1), si = loadDouble(v, 5);
      for (double k = 1; k < remaining; ++k) {
        xr = xr + sr;
        xi = xi + si;
      }
      *re = xr;
      *im = xi;
      *complex = true;
      return true;
    }
    case DoubleForm::kStartStop: {
      const double start = loadDouble(v, 0), stop = loadDouble(v, 1);
      if (plainRangeFinished(start, 1.0, stop)) return false;
      *re = start + std::floor(stop - start);
      return true;
    }
    case DoubleForm::kStartStepStop: {
      const double start = loadDouble(v, 0), step = loadDouble(v, 1), stop = loadDouble(v, 2);
      if (plainRangeFinished(start, step, stop)) return false;
      *re = start + std::floor((stop - start) / step) * step;
      return true;
    }
    case DoubleForm::kNone: break;
  }
  return false;
}

// The last element of an integer range vector (exact, in 128 bits), or false
// when it has none.
bool lastIntegerElement(const IntegerRange& r, uint64_t* last) {
  const IntegerStep s = rangeStep(r);
  if (integerRangeFinished(r, s)) return false;
  const uint64_t startBits = loadBits(r.data, 0, r.cls.size);
  const uint64_t stopBits = rangeStop(r);
  using Wide = __int128;
  const Wide start = r.cls.isUnsigned ? Wide(startBits) : Wide(signedValue(startBits, r.cls.size));
  const Wide stop = r.cls.isUnsigned ? Wide(stopBits) : Wide(signedValue(stopBits, r.cls.size));
  // The magnitude of the step: a decreasing step is the two's complement in
  // the width.
  Wide magnitude;
  if (s.direction > 0) {
    magnitude = r.cls.isUnsigned ? Wide(s.bits) : Wide(signedValue(s.bits, r.cls.size));
  } else {
    magnitude = r.cls.isUnsigned ? Wide((~s.bits + 1) & widthMask(r.cls.size))
                                 : -Wide(signedValue(s.bits, r.cls.size));
  }
  const Wide distance = s.direction > 0 ? stop - start : start - stop;
  const Wide steps = distance / magnitude;
  const Wide value = s.direction > 0 ? start + steps * magnitude : start - steps * magnitude;
  *last = uint64_t(value) & widthMask(r.cls.size);
  return true;
}

// ---------------------------------------------------------------------------
// getfor

constexpr uint32_t kCounterStep = 64;
constexpr uint32_t kMaxIterations = (uint32_t(1) << 25) - 1;  // the flags word stays positive

// Column k (0-based) of an array: dims[1] becomes 1, every page kept.
int32_t pushArrayColumn(EngineContext* ctx, const ArrayPlanes& a, int64_t k) {
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < a.ndims; ++i) dims[i] = a.dims[i];
  const int64_t rows = a.dims[0], cols = a.dims[1];
  dims[1] = 1;
  const int64_t pages = a.count / (rows * cols);  // count > 0 here
  uint8_t* planes[2] = {nullptr, nullptr};
  int32_t st;
  if (a.kind == akDouble) {
    double* re = nullptr;
    double* im = nullptr;
    st = pushNewDoubleArray(ctx, a.ndims, dims, &re, a.complex ? &im : nullptr);
    planes[0] = reinterpret_cast<uint8_t*>(re);
    planes[1] = reinterpret_cast<uint8_t*>(im);
  } else if (a.kind == akSingle) {
    float* re = nullptr;
    float* im = nullptr;
    st = pushNewSingleArray(ctx, a.ndims, dims, &re, a.complex ? &im : nullptr);
    planes[0] = reinterpret_cast<uint8_t*>(re);
    planes[1] = reinterpret_cast<uint8_t*>(im);
  } else if (a.isChar) {
    uint16_t* p = nullptr;
    st = pushNewCharArray(ctx, a.ndims, dims, &p);
    planes[0] = reinterpret_cast<uint8_t*>(p);
  } else if (a.isLogical) {
    st = pushNewLogicalArray(ctx, a.ndims, dims, &planes[0]);
  } else {
    void* p = nullptr;
    st = pushNewTypedArray(ctx, a.ndims, dims, a.elementSize, a.isUnsigned ? 1 : 0, &p);
    planes[0] = static_cast<uint8_t*>(p);
  }
  if (st != stOk) return st;
  const size_t size = size_t(a.elementSize);
  for (int32_t plane = 0; plane < (a.complex ? 2 : 1); ++plane) {
    const uint8_t* src = a.plane(plane);
    uint8_t* dst = planes[plane];
    int64_t out = 0;
    for (int64_t p = 0; p < pages; ++p)
      for (int64_t i = 0; i < rows; ++i, ++out)
        std::memcpy(dst + out * a.elementSize, src + ((p * rows + i) * cols + k) * a.elementSize, size);
  }
  return stOk;
}

// Column k (0-based) of a cell array as a cell array of one column.
int32_t pushCellColumn(EngineContext* ctx, int32_t ndims, const int32_t* cellDims, int64_t k) {
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < ndims; ++i) dims[i] = cellDims[i];
  const int64_t rows = dims[0], cols = dims[1];
  int64_t pages = 1;
  for (int32_t i = 2; i < ndims; ++i) pages *= dims[i];
  dims[1] = 1;
  int32_t pushed = 0;
  int32_t st = stOk;
  for (int64_t p = 0; p < pages && st == stOk; ++p)
    for (int64_t i = 0; i < rows && st == stOk; ++i) {
      // The list lies below the cells already pushed.
      st = pushListElement(ctx, pushed, int32_t((p * rows + i) * cols + k + 1));
      if (st == stOk) ++pushed;
    }
  if (st == stOk) st = makeList(ctx, pushed, 0, nullptr, 0);
  if (st != stOk) {
    dropValues(ctx, 0, pushed);
    return st;
  }
  st = setCellArrayDims(ctx, ndims, dims);
  if (st != stOk) dropValues(ctx, 0, 1);
  return st;
}

// Step k (1-based) of getfor on x on top, whose flags carry no counter now.
int32_t forStep(EngineContext* ctx, int64_t k, bool* finished) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  const int32_t bits = kindBits(h);
  if (bits == 0) {
    // A plain matrix: column k as a rows x 1 matrix.
    const int64_t rows = h->w1, cols = h->w2;
    if (rows <= 0 || cols < k) {
      *finished = true;
      return stOk;
    }
    const bool complex = (h->flags & vfComplex) != 0;
    double* re = nullptr;
    double* im = nullptr;
    int32_t st = pushNewMatrix(ctx, int32_t(rows), 1, &re, complex ? &im : nullptr);
    if (st != stOk) return st;
    uint64_t* out = reinterpret_cast<uint64_t*>(re);
    for (int64_t i = 0; i < rows; ++i) {
      storeDouble(out, i, loadDouble(data, i * cols + k - 1));
      if (complex) storeDouble(out, rows + i, loadDouble(data, rows * cols + i * cols + k - 1));
    }
    return stOk;
  }
  if (bits == vfList && h->w2 == lkPlainList) {
    int32_t st = pushListElement(ctx, 0, int32_t(k));
    if (st == stIndexOutOfRange) {
      *finished = true;
      return stOk;
    }
    return st;
  }
  if (bits == vfList && h->w2 == lkCellArray) {
    int32_t ndims = 0, count = 0;
    const int32_t* dims = nullptr;
    ElementRecord* first = nullptr;
    int32_t st = getCellArray(ctx, 0, &ndims, &dims, &count, &first);
    if (st != stOk) return stWrongTypeArg;
    if (count == 0 || ndims < 2 || dims[1] < k) {
      *finished = true;
      return stOk;
    }
    return pushCellColumn(ctx, ndims, dims, k - 1);
  }
  ArrayPlanes a;
  if (describeArray(h, data, &a)) {
    if (a.count == 0 || a.dims[1] < k) {
      *finished = true;
      return stOk;
    }
    return pushArrayColumn(ctx, a, k - 1);
  }
  return stWrongTypeArg;
}

// ---------------------------------------------------------------------------
// jumpifdiff

// What a switch value is compared as.
struct SwitchValue {
  enum Kind { kEmpty, kNumber, kText } kind;
  double re, im;
  const uint16_t* chars;
  int64_t length;
};

int32_t readSwitchValue(const ValueHeader* h, const uint64_t* data, SwitchValue* v) {
  *v = SwitchValue{SwitchValue::kEmpty, 0, 0, nullptr, 0};
  if (kindBits(h) == 0) {
    const int64_t count = int64_t(h->w1) * h->w2;
    if (count > 1) return stWrongType;
    if (count == 1) {
      v->kind = SwitchValue::kNumber;
      v->re = loadDouble(data, 0);
      v->im = (h->flags & vfComplex) ? loadDouble(data, 1) : 0;
    }
    return stOk;
  }
  ArrayPlanes a;
  if (!describeArray(h, data, &a)) return stWrongType;
  if (a.isChar) {
    if (a.count > 0) {
      v->kind = SwitchValue::kText;
      v->chars = reinterpret_cast<const uint16_t*>(a.re);
      v->length = a.count;
    }
    return stOk;
  }
  // Numeric (single included) and logical arrays compare as their value in
  // double.
  if (a.count == 0) return stOk;
  if (a.count != 1) return stBadSize;
  v->kind = SwitchValue::kNumber;
  v->re = arrayElementAsDouble(a, 0, &v->im);
  return stOk;
}

bool sameText(const SwitchValue& v, const ArrayPlanes& c) {
  if (c.count != v.length) return false;
  return std::memcmp(v.chars, c.re, size_t(v.length) * 2) == 0;
}

bool equalNumber(const SwitchValue& v, double re, double im) { return v.re == re && v.im == im; }

// Any element of a numeric value (plain double matrix or array) equal to v.
bool anyElementEqual(const SwitchValue& v, const ValueHeader* h, const uint64_t* data) {
  if (kindBits(h) == 0) {
    const int64_t count = int64_t(h->w1) * h->w2;
    const bool complex = (h->flags & vfComplex) != 0;
    for (int64_t i = 0; i < count; ++i)
      if (equalNumber(v, loadDouble(data, i), complex ? loadDouble(data, count + i) : 0)) return true;
    return false;
  }
  ArrayPlanes a;
  if (!describeArray(h, data, &a)) return false;
  for (int64_t i = 0; i < a.count; ++i) {
    double im;
    const double re = arrayElementAsDouble(a, i, &im);
    if (equalNumber(v, re, im)) return true;
  }
  return false;
}

// One element of a plain list of cases.
int32_t listElementMatches(const SwitchValue& v, const ValueHeader* e, const uint64_t* data, bool* match) {
  ArrayPlanes a;
  const bool isArray = describeArray(e, data, &a);
  if (v.kind == SwitchValue::kText) {
    if (!isArray || !a.isChar) return stWrongType;
    *match = sameText(v, a);
    return stOk;
  }
  if (kindBits(e) == 0) {
    if (int64_t(e->w1) * e->w2 != 1) return stBadSize;
    *match = equalNumber(v, loadDouble(data, 0), (e->flags & vfComplex) ? loadDouble(data, 1) : 0);
    return stOk;
  }
  if (!isArray || a.isChar) return stWrongType;
  if (a.count != 1) return stBadSize;
  double im;
  const double re = arrayElementAsDouble(a, 0, &im);
  *match = equalNumber(v, re, im);
  return stOk;
}

int32_t caseMatches(const SwitchValue& v, const ValueHeader* c, const uint64_t* data, bool* match) {
  *match = false;
  const int32_t bits = kindBits(c);
  if (bits == vfList) {
    // A list of cases: a plain list, or a cell array (whose element 0 holds
    // its dimensions, not a case).
    if (c->w2 != lkPlainList && c->w2 != lkCellArray) return stWrongType;
    bool dimensionElement = c->w2 == lkCellArray;
    const uint64_t* p = data;
    const uint64_t* end = data + (c->w1 > 0 ? c->w1 : 0);
    while (p + 2 <= end) {
      const auto* e = reinterpret_cast<const ElementRecord*>(p);
      ValueHeader eh{e->flags, e->w1, e->w2};
      const int64_t units = valueUnits(eh);
      if (units < 0 || p + 2 + units > end) return stIllegal;  // a damaged list
      if (!dimensionElement) {
        int32_t st = listElementMatches(v, &eh, p + 2, match);
        if (st != stOk || *match) return st;
      }
      dimensionElement = false;
      p += 2 + units;
    }
    return stOk;
  }
  ArrayPlanes a;
  const bool isArray = describeArray(c, data, &a);
  if (isArray && a.isChar) {
    if (v.kind != SwitchValue::kText) return stWrongType;
    *match = sameText(v, a);
    return stOk;
  }
  if (bits == 0 || isArray) {
    // A text switch value is not compared with numbers.
    if (v.kind != SwitchValue::kNumber) return stWrongType;
    *match = anyElementEqual(v, c, data);
    return stOk;
  }
  return stWrongType;
}

// ---------------------------------------------------------------------------
// Handlers

int32_t hMakevec(EngineContext* ctx, VmStep* step) { return opMakevec(ctx, step->operands[0]); }

// A loop opcode that finds no further element jumps to the loop's exit.
int32_t hGetcount(EngineContext* ctx, VmStep* step) {
  bool finished = false;
  int32_t st = opGetcount(ctx, &finished);
  if (st == stOk && finished) step->next = step->next + step->operands[0];
  return st;
}

int32_t hGetfor(EngineContext* ctx, VmStep* step) {
  bool finished = false;
  int32_t st = opGetfor(ctx, &finished);
  if (st == stOk && finished) step->next = step->next + step->operands[0];
  return st;
}

int32_t hDiscardcount(EngineContext* ctx, VmStep*) { return opDiscardcount(ctx); }

int32_t hJumpifdiff(EngineContext* ctx, VmStep* step) {
  bool match = false;
  int32_t st = opJumpifdiff(ctx, &match);
  if (st == stOk && !match) step->next = step->next + step->operands[0];
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Range counts

int32_t doubleRangeCount(double start, double stop, double step, int32_t* count) {
  *count = 0;
  const double f = (stop - start + step) / step;
  if (f > 2147483647.0) return stObjTooLarge;
  // 1 + 1000 units in the last place: the bits 0x3FF00000000003E8.
  const uint64_t factorBits = 0x3FF00000000003E8ull;
  double factor;
  std::memcpy(&factor, &factorBits, sizeof factor);
  const int32_t n = clampToInt32(std::floor(f * factor));
  *count = n < 1 ? 0 : n;
  return stOk;
}

int32_t complexRangeCount(double aRe, double aIm, double bRe, double bIm, double sRe, double sIm, int32_t* count) {
  *count = 0;
  if (aRe == bRe && aIm == bIm) {
    *count = 1;
    return stOk;
  }
  const double dRe = bRe - aRe, dIm = bIm - aIm;
  const double d2 = dRe * dRe + dIm * dIm;
  const double B = dRe / d2, D = -dIm / d2;
  const double g = B * sRe - D * sIm;
  if (g == 0) {
    *count = 1;
    return stOk;
  }
  if (!(g > 0)) return stOk;
  double zRe = aRe, zIm = aIm;
  int64_t k = 0;
  while ((zRe - aRe) * B - (zIm - aIm) * D <= 1) {
    ++k;
    if (k > 0x70000000) return stObjTooLarge;
    zRe = zRe + sRe;
    zIm = zIm + sIm;
  }
  *count = int32_t(k);
  return stOk;
}

// ---------------------------------------------------------------------------
// Operations

int32_t opMakevec(EngineContext* ctx, int32_t n) {
  if (n != 2 && n != 3) return stIllegal;
  if (!hasValues(ctx, n)) return stIllegal;
  if (topAreScalarDoubles(ctx, n)) return makeDoubleRange(ctx, n);
  const bool stepWasSigned = n == 3 && isSignedIntegerArray(ctx, 1);
  int32_t st = unifyClasses(ctx, n);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  if (topAreScalarDoubles(ctx, n)) return makeDoubleRange(ctx, n);
  return makeIntegerRange(ctx, n, stepWasSigned);
}

int32_t opGetcount(EngineContext* ctx, bool* finished) {
  *finished = false;
  if (!hasValues(ctx, 1)) return stIllegal;
  // The top value: its descriptor is the last one, its data the last units.
  ValueHeader* h = reinterpret_cast<ValueHeader*>(ctx->descBase + ctx->descUsed - 3);
  if (kindBits(h) == 0) return getcountDouble(ctx, doubleFormOf(h), ctx->dataBase + ctx->dataTop - valueUnits(*h), finished);
  IntegerRange r;
  int32_t st = readIntegerRange(ctx, &r);
  if (st != stOk) return st;
  const IntegerStep s = rangeStep(r);
  if (integerRangeFinished(r, s)) {
    *finished = true;
    return stOk;
  }
  const uint64_t start = loadBits(r.data, 0, r.cls.size);
  st = pushIntegerScalar(ctx, r.cls, start);
  if (st != stOk) return st;
  const uint64_t next = (start + s.bits) & widthMask(r.cls.size);
  // An addition that wrapped around did not move in the loop's direction:
  // the range is used up.
  const bool wrapped = s.direction > 0 ? lessThan(next, start, r.cls) : lessThan(start, next, r.cls);
  if (!wrapped) {
    storeBits(r.data, 0, r.cls.size, next);
  } else {
    storeBits(r.data, 0, r.cls.size, r.count == 4 ? 0 : 2);
    storeBits(r.data, 1, r.cls.size, 1);
    if (r.count >= 3) storeBits(r.data, 2, r.cls.size, 1);
  }
  return stOk;
}

int32_t opGetfor(EngineContext* ctx, bool* finished) {
  *finished = false;
  if (!hasValues(ctx, 1)) return stIllegal;
  // The descriptor stays at this word while values are pushed above it.
  const int32_t at = ctx->descUsed - 3;
  const uint32_t flags = uint32_t(ctx->descBase[at]);
  const uint32_t base = flags & (kCounterStep - 1);
  const uint32_t done = flags / kCounterStep;
  const int32_t bits = int32_t(base) & vfKindMask;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  if (bits != 0 && bits != vfList &&
      !(bits == vfTyped && (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray)))
    return stWrongTypeArg;
  if (bits == vfList && h->w2 != lkPlainList && h->w2 != lkCellArray) return stWrongTypeArg;
  if (done >= kMaxIterations) return stObjTooLarge;
  const uint32_t k = done + 1;
  // The value reads as itself while it is iterated; the count goes back in
  // afterwards.
  ctx->descBase[at] = int32_t(base);
  int32_t st = forStep(ctx, k, finished);
  ctx->descBase[at] = int32_t(base | (k * kCounterStep));
  return st;
}

int32_t opDiscardcount(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  int32_t st;
  if (kindBits(h) == 0) {
    const DoubleForm form = doubleFormOf(h);
    if (form == DoubleForm::kNone) return stBadSize;
    double re, im;
    bool complex;
    if (!lastDoubleElement(form, data, &re, &im, &complex)) {
      st = pushVoid(ctx);
    } else if (complex) {
      double* pr = nullptr;
      double* pi = nullptr;
      st = pushNewMatrix(ctx, 1, 1, &pr, &pi);
      if (st == stOk) {
        uint64_t* out = reinterpret_cast<uint64_t*>(pr);
        storeDouble(out, 0, re);
        storeDouble(out, 1, im);
      }
    } else {
      st = pushRealScalar(ctx, re);
    }
  } else {
    IntegerRange r;
    st = readIntegerRange(ctx, &r);
    if (st != stOk) return st;
    uint64_t last = 0;
    st = lastIntegerElement(r, &last) ? pushIntegerScalar(ctx, r.cls, last) : pushVoid(ctx);
  }
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opJumpifdiff(EngineContext* ctx, bool* match) {
  *match = false;
  if (!hasValues(ctx, 2)) return stIllegal;
  ValueHeader* vh;
  uint64_t* vdata;
  ValueHeader* ch;
  uint64_t* cdata;
  locateValue(ctx, 1, &vh, &vdata);
  locateValue(ctx, 0, &ch, &cdata);
  SwitchValue v;
  int32_t st = readSwitchValue(vh, vdata, &v);
  if (st == stOk && v.kind != SwitchValue::kEmpty) st = caseMatches(v, ch, cdata, match);
  if (st != stOk) *match = false;
  dropValues(ctx, 0, 1);
  return st;
}

void registerLoopOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_makevec] = &hMakevec;
  table->handler[RUX_op_getcount] = &hGetcount;
  table->handler[RUX_op_getfor] = &hGetfor;
  table->handler[RUX_op_discardcount] = &hDiscardcount;
  table->handler[RUX_op_jumpifdiff] = &hJumpifdiff;
}
