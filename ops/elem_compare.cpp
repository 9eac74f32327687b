// Comparisons, logical operators, the finiteness tests and bitwise identity.
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/elementary.h"
#include "ops/elementwise_loop.h"

namespace {

using elementwise::mapReal;

// Element-wise comparison of a with b (a one-element operand read through
// a stride of 0): selectors '=' (equal), '~' (not equal), '<' and 'L' (less,
// less or equal). The IEEE operators give the rules for NaN: only "not
// equal" is true.
template <typename T>
void compareElements(int32_t sel, const T* a, int64_t sa, const T* b, int64_t sb, uint8_t* out, int64_t n) {
  switch (sel) {
    case '=': mapReal(out, a, sa != 0, b, sb != 0, n, [](T x, T y) { return uint8_t(x == y); }); break;
    case '~': mapReal(out, a, sa != 0, b, sb != 0, n, [](T x, T y) { return uint8_t(x != y); }); break;
    case '<': mapReal(out, a, sa != 0, b, sb != 0, n, [](T x, T y) { return uint8_t(x < y); }); break;
    default:  // 'L'
      mapReal(out, a, sa != 0, b, sb != 0, n, [](T x, T y) { return uint8_t(x <= y); });
      break;
  }
}

// Equality of complex elements (a real operand's imaginary plane is a zero
// read with stride 0); ne is its negation.
template <typename T>
void compareComplexEqual(bool negate, const T* ar, const T* ai, int64_t sa, int64_t sai, const T* br, const T* bi,
                         int64_t sb, int64_t sbi, uint8_t* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const bool eq = ar[i * sa] == br[i * sb] && ai[i * sai] == bi[i * sbi];
    out[i] = eq != negate;
  }
}

// The comparison of two floating-point operands of the same class.
template <typename T>
void compareFloat(int32_t sel, const T* ar, const T* ai, int64_t sa, const T* br, const T* bi, int64_t sb,
                  uint8_t* out, int64_t n) {
  if ((sel == '=' || sel == '~') && (ai || bi)) {
    static const T zero = 0;
    compareComplexEqual<T>(sel == '~', ar, ai ? ai : &zero, sa, ai ? sa : 0, br, bi ? bi : &zero, sb, bi ? sb : 0,
                           out, n);
    return;
  }
  // Order comparisons look at the real parts only.
  compareElements<T>(sel, ar, sa, br, sb, out, n);
}

void compareIntegers(int32_t sel, const void* a, int64_t sa, const void* b, int64_t sb, int32_t size, bool uns,
                     uint8_t* out, int64_t n) {
#define ORV_CMP(T) compareElements<T>(sel, static_cast<const T*>(a), sa, static_cast<const T*>(b), sb, out, n)
  switch (size) {
    case 1:
      if (uns) ORV_CMP(uint8_t);
      else ORV_CMP(int8_t);
      break;
    case 2:
      if (uns) ORV_CMP(uint16_t);
      else ORV_CMP(int16_t);
      break;
    case 4:
      if (uns) ORV_CMP(uint32_t);
      else ORV_CMP(int32_t);
      break;
    default:
      if (uns) ORV_CMP(uint64_t);
      else ORV_CMP(int64_t);
      break;
  }
#undef ORV_CMP
}

// The common dimensions copied out of the operands, so that the push of the
// result never reads words it is writing.
struct Shape {
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int32_t count = 1;
  void set(int32_t nd, const int32_t* d, int32_t n) {
    ndims = nd > kMaxDims ? kMaxDims : nd;
    std::memcpy(dims, d, sizeof(int32_t) * size_t(ndims));
    count = n;
  }
};

}  // namespace


int32_t opCompare(EngineContext* ctx, int32_t selector) {
  // Two plain real scalars: the logical result is written in place of the
  // operands when the general path's result (above both) would fit.
  if (topTwoRealScalars(ctx) && pushRoom(ctx, kLogicalScalarUnits) == stOk) {
    replaceTopTwoScalarsWithLogical(ctx, compareRealScalars(selector, topScalar(ctx, 1), topScalar(ctx, 0)));
    return stOk;
  }
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  // Two singles are compared as doubles would be: float to double is exact,
  // so the single view is compared directly.
  ConformingPair pair;
  int32_t st = conformPair(ctx, &pair);
  if (st != stOk) return st;
  uint8_t* out = nullptr;
  st = pushNewLogicalArray(ctx, pair.ndims, pair.dims, &out);
  if (st != stOk) return st;

  // Depth 1 is A, depth 0 is B; gt and ge become lt and le of (B, A).
  int32_t ia = 1, ib = 0, sel = selector;
  if (selector == '>' || selector == 'G') {
    ia = 0;
    ib = 1;
    sel = selector == '>' ? '<' : 'L';
  }
  if (!pair.oneClass()) {
    // Unification leaves one class; anything else is not comparable.
    dropValues(ctx, 0, 1);
    return stWrongTypeArg;
  }
  const ArrayPlanes& a = pair.operand[ia];
  const ArrayPlanes& b = pair.operand[ib];
  const int64_t sa = pair.nonScalar[ia], sb = pair.nonScalar[ib];
  const int64_t n = pair.count;
  switch (a.kind) {
    case akDouble:
      compareFloat<double>(sel, a.doubleRe(), a.doubleIm(), sa, b.doubleRe(), b.doubleIm(), sb, out, n);
      break;
    case akSingle:
      compareFloat<float>(sel, a.singleRe(), a.singleIm(), sa, b.singleRe(), b.singleIm(), sb, out, n);
      break;
    default: compareIntegers(sel, a.re, sa, b.re, sb, a.elementSize, a.isUnsigned, out, n); break;
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t opLogicalBinary(EngineContext* ctx, int32_t selector) {
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  if (checkArgs(ctx, 2, nullptr) != stOk) return stWrongTypeArg;
  // B first, then A; a value that cannot be converted is refused below.
  int32_t st = convertToLogical(ctx, 0);
  if (st == stOk) st = convertToLogical(ctx, 1);
  if (st != stOk && st != stWrongType) return st;  // no room for a converted value
  if (!isLogicalArray(ctx, 0) || !isLogicalArray(ctx, 1)) return stWrongType;

  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  void* ints[2];
  int32_t isz[2];
  uint8_t iun[2], ns[2];
  st = getConformingArgs(ctx, 2, &nd, &dims, &count, nullptr, nullptr, nullptr, nullptr, ints, isz, iun, ns);
  if (st != stOk) return st;
  Shape shape;
  shape.set(nd, dims, count);
  uint8_t* out = nullptr;
  st = pushNewLogicalArray(ctx, shape.ndims, shape.dims, &out);
  if (st != stOk) return st;
  const auto* a = static_cast<const uint8_t*>(ints[1]);
  const auto* b = static_cast<const uint8_t*>(ints[0]);
  const int64_t sa = ns[1], sb = ns[0], n = shape.count;
  const bool ra = sa != 0, rb = sb != 0;
  switch (selector) {
    case '&': mapReal(out, a, ra, b, rb, n, [](uint8_t x, uint8_t y) { return uint8_t(x != 0 && y != 0); }); break;
    case '|': mapReal(out, a, ra, b, rb, n, [](uint8_t x, uint8_t y) { return uint8_t(x != 0 || y != 0); }); break;
    default:  // '^'
      mapReal(out, a, ra, b, rb, n, [](uint8_t x, uint8_t y) { return uint8_t((x != 0) != (y != 0)); });
      break;
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t opLogical(EngineContext* ctx, int32_t negate) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  int32_t st = convertToLogical(ctx, 0);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  if (!negate) return stOk;
  int32_t count = 0;
  void* data = nullptr;
  st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, nullptr, nullptr, &data);
  if (st != stOk) return st;
  auto* p = static_cast<uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) p[i] = p[i] == 0 ? 1 : 0;
  return stOk;
}

int32_t opFiniteTest(EngineContext* ctx, int32_t selector) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  int32_t st = getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  Shape shape;
  shape.set(nd, dims, count);
  uint8_t* out = nullptr;
  st = pushNewLogicalArray(ctx, shape.ndims, shape.dims, &out);
  if (st != stOk) return st;
  const int64_t n = shape.count;
  switch (selector) {
    case 'f':
      if (im)
        for (int64_t i = 0; i < n; ++i) out[i] = std::isfinite(re[i]) && std::isfinite(im[i]);
      else
        for (int64_t i = 0; i < n; ++i) out[i] = std::isfinite(re[i]);
      break;
    case 'i':
      if (im)
        for (int64_t i = 0; i < n; ++i) out[i] = std::isinf(re[i]) || std::isinf(im[i]);
      else
        for (int64_t i = 0; i < n; ++i) out[i] = std::isinf(re[i]);
      break;
    default:  // 'n'
      if (im)
        for (int64_t i = 0; i < n; ++i) out[i] = std::isnan(re[i]) || std::isnan(im[i]);
      else
        for (int64_t i = 0; i < n; ++i) out[i] = std::isnan(re[i]);
      break;
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opSame(EngineContext* ctx, int32_t negate) {
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  ValueHeader* ha = nullptr;
  ValueHeader* hb = nullptr;
  uint64_t* da = nullptr;
  uint64_t* db = nullptr;
  locateValue(ctx, 1, &ha, &da);
  locateValue(ctx, 0, &hb, &db);
  bool same = ha->flags == hb->flags && ha->w1 == hb->w1 && ha->w2 == hb->w2;
  if (same) {
    const int64_t units = valueUnits(*ha);
    same = units <= 0 || std::memcmp(da, db, size_t(units) * 8) == 0;
  }
  dropValues(ctx, 0, 2);
  return pushLogicalScalar(ctx, same != (negate != 0) ? 1 : 0);
}
