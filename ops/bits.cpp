// The bit built-ins (bits.h).
//
// Every body reads its arguments through readArray and works on each
// element as a word of its class's width: the stored bits of an integer
// class (chars as uint16, logicals as uint8), or, for a double, the value
// converted to an unsigned 32-bit integer (64-bit for the Gray code) through
// the saturating conversion and converted back afterwards. The result, of
// x's class and the common shape of the arguments (a scalar stands for every
// element), is pushed above the arguments, which are then removed; so the
// arguments are never half overwritten when an argument check fails.
#include "ops/bits.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/index.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "numeric/bits.h"

namespace {

constexpr int32_t kMaxArgs = 3;

int32_t widthOf(const ArrayPlanes& a) { return a.kind == akDouble ? 32 : 8 * a.elementSize; }
bool isSignedClass(const ArrayPlanes& a) { return a.kind == akInteger && !a.isUnsigned; }

// Element i of an array as the bits of its word (doubles through the
// unsigned 32-bit conversion, or 64-bit for wide).
uint64_t loadWord(const ArrayPlanes& a, int64_t i, bool wide = false) {
  if (a.kind == akDouble) {
    const double v = reinterpret_cast<const double*>(a.re)[i];
    return wide ? clampToUint64(v) : doubleToIntegerBits(v, 4, true);
  }
  uint64_t w = 0;
  std::memcpy(&w, a.re + i * a.elementSize, size_t(a.elementSize));  // little-endian: the low bytes
  return w;
}

// The word of a signed integer element, sign-extended (the int32 bit
// numbers, widths and shift counts that the arguments are converted to).
int32_t loadInt32(const ArrayPlanes& a, int64_t i) {
  return int32_t(uint32_t(loadWord(a, i)));
}

// The result array, of x's class, into which words are stored.
struct WordArray {
  bool isDouble = false;
  bool wide = false;  // doubles hold hi * 2^32 + lo of a 64-bit word
  int32_t elementSize = 8;
  uint8_t* data = nullptr;
  void store(int64_t i, uint64_t w) const {
    if (isDouble) {
      reinterpret_cast<double*>(data)[i] =
          wide ? double(uint32_t(w >> 32)) * 4294967296.0 + double(uint32_t(w)) : double(uint32_t(w));
      return;
    }
    std::memcpy(data + i * elementSize, &w, size_t(elementSize));
  }
};

// Pushes an array of x's class (double, char, logical or integer class)
// with the given shape.
int32_t pushLike(EngineContext* ctx, const ArrayPlanes& x, int32_t ndims, const int32_t* dims, WordArray* out) {
  out->isDouble = x.kind == akDouble;
  out->elementSize = x.kind == akDouble ? 8 : x.elementSize;
  int32_t st;
  if (x.kind == akDouble) {
    double* re = nullptr;
    st = pushNewDoubleArray(ctx, ndims, dims, &re, nullptr);
    out->data = reinterpret_cast<uint8_t*>(re);
  } else if (x.isChar) {
    uint16_t* d = nullptr;
    st = pushNewCharArray(ctx, ndims, dims, &d);
    out->data = reinterpret_cast<uint8_t*>(d);
  } else if (x.isLogical) {
    uint8_t* d = nullptr;
    st = pushNewLogicalArray(ctx, ndims, dims, &d);
    out->data = d;
  } else {
    void* d = nullptr;
    st = pushNewTypedArray(ctx, ndims, dims, x.elementSize, x.isUnsigned ? 1 : 0, &d);
    out->data = static_cast<uint8_t*>(d);
  }
  return st;
}

// The top n values viewed as arrays (index = argument number, 0 the
// first), with the common shape of those that are not scalars.
struct Operands {
  int32_t n = 0;
  ArrayPlanes a[kMaxArgs];
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int64_t count = 1;
  uint64_t word(int32_t k, int64_t i) const { return loadWord(a[k], a[k].count == 1 ? 0 : i); }
  int32_t int32At(int32_t k, int64_t i) const { return loadInt32(a[k], a[k].count == 1 ? 0 : i); }
};

// Views the arguments: singles and non-arrays answer stWrongType; two
// non-scalars of different shapes stIncompSize.
int32_t viewOperands(EngineContext* ctx, int32_t n, Operands* o) {
  o->n = n;
  bool have = false;
  for (int32_t k = 0; k < n; ++k) {
    ArrayPlanes& a = o->a[k];
    int32_t st = readArray(ctx, n - 1 - k, &a);
    if (st != stOk) return st;
    if (a.kind == akSingle) return stWrongType;
    if (a.count == 1) continue;
    if (!have) {
      have = true;
      o->ndims = a.ndims;
      std::memcpy(o->dims, a.dims, sizeof o->dims);
      o->count = a.count;
      continue;
    }
    if (a.ndims != o->ndims || a.count != o->count) return stIncompSize;
    for (int32_t i = 0; i < a.ndims; ++i)
      if (a.dims[i] != o->dims[i]) return stIncompSize;
  }
  if (!have) {
    // All scalars: the first argument's shape (1-by-1).
    o->ndims = 2;
    o->dims[0] = o->dims[1] = 1;
    o->count = 1;
  }
  return stOk;
}

// Converts the arguments after x (bit numbers, counts, widths) in place to
// int32, and for bitset the value argument to logical.
int32_t convertCounts(EngineContext* ctx, int32_t nargin, int32_t logicalDepth) {
  for (int32_t d = nargin - 2; d >= 0; --d) {
    const int32_t st = d == logicalDepth ? convertToLogical(ctx, d) : convertToInteger(ctx, d, 4, 0);
    if (st != stOk) return st;
  }
  return stOk;
}

// bitget (mode 'g') and bitset ('s'): bit numbers must lie in 1..width.
int32_t bitGetSet(EngineContext* ctx, int32_t nargin, char mode) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  st = convertCounts(ctx, nargin, mode == 's' && nargin == 3 ? 0 : -1);
  if (st != stOk) return st;
  Operands o;
  st = viewOperands(ctx, nargin, &o);
  if (st != stOk) return st;
  const int32_t width = widthOf(o.a[0]);
  for (int64_t i = 0; i < o.a[1].count; ++i) {
    const int32_t b = loadInt32(o.a[1], i);
    if (b < 1 || b > width) return stIndexOutOfRange;
  }
  WordArray out;
  st = pushLike(ctx, o.a[0], o.ndims, o.dims, &out);
  if (st != stOk) return st;
  for (int64_t i = 0; i < o.count; ++i) {
    const uint64_t v = o.word(0, i);
    const uint64_t bit = uint64_t{1} << (o.int32At(1, i) - 1);
    if (mode == 'g') out.store(i, (v & bit) ? 1 : 0);
    else out.store(i, (nargin < 3 || o.word(2, i) != 0) ? (v | bit) : (v & ~bit));
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

int32_t bitgetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) { return bitGetSet(ctx, nargin, 'g'); }
int32_t bitsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) { return bitGetSet(ctx, nargin, 's'); }

// bitand, bitor and bitxor: the operands are unified to one class first.
int32_t bitBinaryOp(EngineContext* ctx, char op) {
  int32_t st = checkArgs(ctx, 2, nullptr);
  if (st != stOk) return st;
  st = unifyClasses(ctx, 2);
  if (st != stOk) return st;
  Operands o;
  st = viewOperands(ctx, 2, &o);
  if (st != stOk) return st;
  WordArray out;
  st = pushLike(ctx, o.a[0], o.ndims, o.dims, &out);
  if (st != stOk) return st;
  for (int64_t i = 0; i < o.count; ++i) {
    const uint64_t a = o.word(0, i), b = o.word(1, i);
    out.store(i, op == '&' ? (a & b) : op == '|' ? (a | b) : (a ^ b));
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t bitandBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return bitBinaryOp(ctx, '&'); }
int32_t bitorBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return bitBinaryOp(ctx, '|'); }
int32_t bitxorBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return bitBinaryOp(ctx, '^'); }

// bitcmp(x [, n]) (mode 'c') and bitshift(x, k [, n]) ('s'); with n the
// result is masked to its low n bits (none for n <= 0, all from the width).
int32_t bitCmpShift(EngineContext* ctx, int32_t nargin, char mode) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  st = convertCounts(ctx, nargin, -1);
  if (st != stOk) return st;
  Operands o;
  st = viewOperands(ctx, nargin, &o);
  if (st != stOk) return st;
  const ArrayPlanes& x = o.a[0];
  // A double has no width of its own to complement.
  if (mode == 'c' && nargin == 1 && x.kind == akDouble) return stWrongType;
  const int32_t width = widthOf(x);
  const int32_t maskArg = mode == 'c' ? 1 : 2;
  WordArray out;
  st = pushLike(ctx, x, o.ndims, o.dims, &out);
  if (st != stOk) return st;
  for (int64_t i = 0; i < o.count; ++i) {
    const uint64_t v = o.word(0, i);
    uint64_t r = mode == 'c' ? ~v & widthMask(width) : shiftWord(v, o.int32At(1, i), width, isSignedClass(x));
    if (nargin > maskArg) r &= lowBitsMask(o.int32At(maskArg, i), width);
    out.store(i, r);
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

int32_t bitcmpBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) { return bitCmpShift(ctx, nargin, 'c'); }
int32_t bitshiftBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return bitCmpShift(ctx, nargin, 's');
}

// x as a double or integer-class array; anything else answers
// stWrongTypeArg.
int32_t viewWordArray(EngineContext* ctx, int32_t depth, ArrayPlanes* x) {
  const int32_t st = readArray(ctx, depth, x);
  if (st == stWrongType || (st == stOk && x->kind == akSingle)) return stWrongTypeArg;
  return st;
}

// bitall (data '&') and bitany ('|') along dim (the first non-singleton
// dimension without it).
int32_t bitReduceBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  int32_t dim = -1;
  if (nargin == 2) {
    int32_t d = 0;
    const int32_t st = popInteger(ctx, &d);
    if (st != stOk) return st;
    if (d < 1) return stBadDim;
    dim = d - 1;
  }
  ArrayPlanes x;
  int32_t st = viewWordArray(ctx, 0, &x);
  if (st != stOk) return st;
  DimensionSplit split{};
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  int32_t dims[kMaxDims];
  std::memcpy(dims, x.dims, sizeof dims);
  if (dim < x.ndims) dims[dim] = 1;
  WordArray out;
  st = pushLike(ctx, x, x.ndims, dims, &out);
  if (st != stOk) return st;
  const bool all = data == '&';
  const int32_t width = widthOf(x);
  for (int64_t o = 0; o < split.outer; ++o) {
    for (int64_t s = 0; s < split.inner; ++s) {
      uint64_t r = all ? widthMask(width) : 0;
      for (int64_t k = 0; k < split.length; ++k) {
        const uint64_t w = loadWord(x, (o * split.length + k) * split.inner + s);
        r = all ? (r & w) : (r | w);
      }
      out.store(o * split.inner + s, r & widthMask(width));
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

// graycode (data 'g') and igraycode ('i'): 8- and 16-bit words through the
// 32-bit routines, doubles as unsigned 64-bit words.
int32_t grayBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  ArrayPlanes x;
  int32_t st = viewWordArray(ctx, 0, &x);
  if (st != stOk) return st;
  WordArray out;
  st = pushLike(ctx, x, x.ndims, x.dims, &out);
  if (st != stOk) return st;
  const bool wide = x.kind == akDouble || x.elementSize == 8;
  out.wide = x.kind == akDouble;
  const bool encode = data == 'g';
  for (int64_t i = 0; i < x.count; ++i) {
    const uint64_t v = loadWord(x, i, true);
    uint64_t r;
    if (wide) r = encode ? grayEncode64(v) : grayDecode64(v);
    else r = encode ? grayEncode32(uint32_t(v)) : grayDecode32(uint32_t(v));
    out.store(i, r);
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

BuiltinEntry row(const char* name, BuiltinFunction fn, EntryData data, uint8_t minIn, uint8_t maxIn) {
  return makeBuiltinEntry(name, entryFn(fn), data, minIn, maxIn, 1, 1);
}

}  // namespace

const BuiltinEntry* bitRows() {
  static const BuiltinEntry rows[] = {
      row("bitget", &bitgetBuiltin, 0, 2, 2),     row("bitset", &bitsetBuiltin, 0, 2, 3),
      row("bitand", &bitandBuiltin, 0, 2, 2),     row("bitor", &bitorBuiltin, 0, 2, 2),
      row("bitxor", &bitxorBuiltin, 0, 2, 2),     row("bitcmp", &bitcmpBuiltin, 0, 1, 2),
      row("bitshift", &bitshiftBuiltin, 0, 2, 3), row("bitall", &bitReduceBuiltin, '&', 1, 2),
      row("bitany", &bitReduceBuiltin, '|', 1, 2), row("graycode", &grayBuiltin, 'g', 1, 1),
      row("igraycode", &grayBuiltin, 'i', 1, 1),  BuiltinEntry{},
  };
  return rows;
}
