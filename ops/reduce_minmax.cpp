// min and max: the extremes of an array along a dimension, with their
// positions, and the element-wise extremes of two arrays.
//
// Real floating values: NaN never wins against a number. Complex values:
// ordered by the squared magnitude re^2 + im^2 in the class's precision,
// with no further key; an element with a NaN part never wins. Comparisons
// are strict, so among equal values the first one is kept (in a line, the
// earliest; between two arrays, the first argument, or the real one of a
// real and a complex value of equal magnitude).
#include <cmath>
#include <cstring>

#include "engine/index.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/reduce.h"

using namespace arrays;
using reduce::Shape;

namespace {

template <typename T>
inline bool isNan(T x) {
  return x != x;
}

// y beats v for max (true) or min (false); integers and the real order.
template <typename T>
inline bool beats(T y, T v, bool max) {
  return max ? y > v : y < v;
}

// ---------------------------------------------------------------------------
// One array: each line scanned from its first element

// The skeleton every class shares: line j of block o is scanned from its
// first element, which is the provisional extreme at position 1; better(y, r)
// says whether the element at storage position y replaces the extreme held
// in result slot r, take(r, y) stores it there. pos (when not null) gets the
// 1-based position along the line.
template <class Better, class Take>
void scanExtremes(const DimensionSplit& s, double* pos, Better better, Take take) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  for (int64_t o = 0; o < outer; ++o) {
    const int64_t base = o * length * inner, slot = o * inner;
    double* p = pos ? pos + slot : nullptr;
    for (int64_t j = 0; j < inner; ++j) take(slot + j, base + j);
    if (p)
      for (int64_t j = 0; j < inner; ++j) p[j] = 1.0;
    for (int64_t k = 1; k < length; ++k) {
      const int64_t row = base + k * inner;
      for (int64_t j = 0; j < inner; ++j) {
        if (better(row + j, slot + j)) {
          take(slot + j, row + j);
          if (p) p[j] = double(k + 1);
        }
      }
    }
  }
}

// Integer elements: the strict order of the class.
template <typename T>
void integerLines(const void* data, const DimensionSplit& s, bool max, void* outData, double* pos) {
  const T* x = static_cast<const T*>(data);
  T* out = static_cast<T*>(outData);
  scanExtremes(
      s, pos, [&](int64_t y, int64_t r) { return beats(x[y], out[r], max); },
      [&](int64_t r, int64_t y) { out[r] = x[y]; });
}

// Real double or single lines: a NaN element is skipped; a NaN extreme is
// replaced by the next number.
template <typename T>
void realLines(const T* x, const DimensionSplit& s, bool max, T* out, double* pos) {
  scanExtremes(
      s, pos, [&](int64_t y, int64_t r) { return !isNan(x[y]) && (isNan(out[r]) || beats(x[y], out[r], max)); },
      [&](int64_t r, int64_t y) { out[r] = x[y]; });
}

// Complex lines, by squared magnitude: an element with a NaN part is
// skipped; an extreme whose magnitude is NaN is replaced.
template <typename T>
void complexLines(const T* xr, const T* xi, const DimensionSplit& s, bool max, T* outRe, T* outIm, double* pos) {
  scanExtremes(
      s, pos,
      [&](int64_t y, int64_t r) {
        const T yr = xr[y], yi = xi[y];
        if (isNan(yr) || isNan(yi)) return false;
        const T my = yr * yr + yi * yi;
        const T mv = outRe[r] * outRe[r] + outIm[r] * outIm[r];
        return isNan(mv) || beats(my, mv, max);
      },
      [&](int64_t r, int64_t y) {
        outRe[r] = xr[y];
        outIm[r] = xi[y];
      });
}

// The values array of the result: x's class, char and logical as the
// unsigned integers they are read as, complex when x is; out views it.
int32_t pushValuesArray(EngineContext* ctx, const ArrayPlanes& x, const Shape& r, ArrayPlanes* out) {
  ArrayPlanes like = x;
  like.isChar = like.isLogical = false;
  int64_t dims[kMaxDims];
  for (int32_t i = 0; i < r.ndims; ++i) dims[i] = r.dims[i];
  return arrays::pushArrayLike(ctx, like, like.complex, r.ndims, dims, out);
}

// Double (T double) or single (T float) lines, real or complex.
template <typename T>
void floatingLines(const ArrayPlanes& a, const DimensionSplit& s, bool max, const ArrayPlanes& out, double* pos) {
  const auto* re = reinterpret_cast<const T*>(a.re);
  auto* outRe = reinterpret_cast<T*>(out.re);
  if (a.im) complexLines(re, reinterpret_cast<const T*>(a.im), s, max, outRe, reinterpret_cast<T*>(out.im), pos);
  else realLines(re, s, max, outRe, pos);
}

void scanLines(const ArrayPlanes& a, const DimensionSplit& s, bool max, const ArrayPlanes& out, double* pos) {
  if (a.kind == akDouble) return floatingLines<double>(a, s, max, out, pos);
  if (a.kind == akSingle) return floatingLines<float>(a, s, max, out, pos);
  switch (a.elementSize) {
    case 1:
      if (a.isUnsigned) integerLines<uint8_t>(a.re, s, max, out.re, pos);
      else integerLines<int8_t>(a.re, s, max, out.re, pos);
      break;
    case 2:
      if (a.isUnsigned) integerLines<uint16_t>(a.re, s, max, out.re, pos);
      else integerLines<int16_t>(a.re, s, max, out.re, pos);
      break;
    case 4:
      if (a.isUnsigned) integerLines<uint32_t>(a.re, s, max, out.re, pos);
      else integerLines<int32_t>(a.re, s, max, out.re, pos);
      break;
    default:
      if (a.isUnsigned) integerLines<uint64_t>(a.re, s, max, out.re, pos);
      else integerLines<int64_t>(a.re, s, max, out.re, pos);
      break;
  }
}

int32_t oneArray(EngineContext* ctx, bool max, int32_t nargin, int32_t outputs) {
  const int32_t xd = nargin - 1;
  ArrayPlanes a;
  if (readArray(ctx, xd, &a) != stOk) return stWrongTypeArg;
  int32_t st = stOk;
  int32_t dim = -1;
  if (nargin == 3) {
    // The placeholder must be an array without elements.
    int32_t pnd = 0, pcount = 0;
    const int32_t* pdims = nullptr;
    if (getDims(ctx, 1, &pnd, &pdims, &pcount) != stOk) return stWrongTypeArg;
    if (pcount != 0) return stBadSize;
    int32_t d = 0;
    st = popDimensionArg(ctx, &d);
    if (st != stOk) return st;
    dropValues(ctx, 0, 1);
    dim = d - 1;
    if (readArray(ctx, 0, &a) != stOk) return stWrongTypeArg;
  }

  if (a.count == 0) {
    // Empty outputs of the class; the positions below the values.
    Shape empty;
    empty.dims[0] = empty.dims[1] = 0;
    empty.count = 0;
    if (outputs == 2) {
      st = pushEmpty(ctx);
      if (st != stOk) return st;
    }
    st = pushValuesArray(ctx, a, empty, nullptr);
    if (st != stOk) return st;
    dropValues(ctx, outputs, 1);
    return stOk;
  }

  Shape x;
  reduce::copyShape(a.ndims, a.dims, &x);
  DimensionSplit split;
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  const Shape r = reduce::collapsedShape(x, dim);
  double* pos = nullptr;
  if (outputs == 2) {
    st = pushNewDoubleArray(ctx, r.ndims, r.dims, &pos, nullptr);
    if (st != stOk) return st;
  }
  ArrayPlanes out;
  st = pushValuesArray(ctx, a, r, &out);
  if (st != stOk) return st;
  scanLines(a, split, max, out, pos);
  dropValues(ctx, outputs, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Two arrays, element by element (a from the first argument, b from the
// second; scalars read with stride 0)

template <typename T>
void integerPairs(const void* av, int64_t sa, const void* bv, int64_t sb, bool max, void* outv, int64_t n) {
  const T* a = static_cast<const T*>(av);
  const T* b = static_cast<const T*>(bv);
  T* out = static_cast<T*>(outv);
  for (int64_t i = 0; i < n; ++i) {
    const T x = a[i * sa], y = b[i * sb];
    out[i] = beats(y, x, max) ? y : x;
  }
}

template <typename T>
void realPairs(const T* a, int64_t sa, const T* b, int64_t sb, bool max, T* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const T x = a[i * sa], y = b[i * sb];
    if (isNan(y)) out[i] = x;
    else if (isNan(x)) out[i] = y;
    else out[i] = beats(y, x, max) ? y : x;
  }
}

// Both complex.
template <typename T>
void complexPairs(const T* ar, const T* ai, int64_t sa, const T* br, const T* bi, int64_t sb, bool max, T* outRe,
                  T* outIm, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const T xr = ar[i * sa], xi = ai[i * sa], yr = br[i * sb], yi = bi[i * sb];
    bool takeB;
    if (isNan(yr) || isNan(yi)) {
      takeB = false;
    } else if (isNan(xr) || isNan(xi)) {
      takeB = true;
    } else {
      const T mx = xr * xr + xi * xi, my = yr * yr + yi * yi;
      takeB = beats(my, mx, max);
    }
    outRe[i] = takeB ? yr : xr;
    outIm[i] = takeB ? yi : xi;
  }
}

// One complex operand p and one real q (either argument may be either): p
// wins only when it has no NaN part and either q is NaN or |p|^2 beats q^2;
// otherwise the result is q with imaginary part 0.
template <typename T>
void mixedPairs(const T* pr, const T* pi, int64_t sp, const T* q, int64_t sq, bool max, T* outRe, T* outIm,
                int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const T xr = pr[i * sp], xi = pi[i * sp], y = q[i * sq];
    bool takeP;
    if (isNan(xr) || isNan(xi)) {
      takeP = false;
    } else if (isNan(y)) {
      takeP = true;
    } else {
      const T mp = xr * xr + xi * xi, mq = y * y;
      takeP = beats(mp, mq, max);
    }
    outRe[i] = takeP ? xr : y;
    outIm[i] = takeP ? xi : T(0);
  }
}

template <typename T>
void floatingPairs(const ConformingPair& p, bool max, T* outRe, T* outIm) {
  // Depth 1 holds a, depth 0 b.
  const T* ar = reinterpret_cast<const T*>(p.operand[1].re);
  const T* ai = reinterpret_cast<const T*>(p.operand[1].im);
  const T* br = reinterpret_cast<const T*>(p.operand[0].re);
  const T* bi = reinterpret_cast<const T*>(p.operand[0].im);
  const int64_t sa = p.nonScalar[1], sb = p.nonScalar[0], n = p.count;
  if (!ai && !bi) realPairs(ar, sa, br, sb, max, outRe, n);
  else if (ai && bi) complexPairs(ar, ai, sa, br, bi, sb, max, outRe, outIm, n);
  else if (ai) mixedPairs(ar, ai, sa, br, sb, max, outRe, outIm, n);
  else mixedPairs(br, bi, sb, ar, sa, max, outRe, outIm, n);
}

int32_t twoArrays(EngineContext* ctx, bool max, int32_t outputs) {
  if (outputs > 1) return stTooManyArgout;
  ConformingPair pair;
  int32_t st = conformPair(ctx, &pair);
  if (st != stOk) return st;
  // Unification leaves one class; anything else cannot be compared.
  if (!pair.oneClass()) return stWrongTypeArg;
  const ArrayPlanes& a = pair.operand[1];
  const ArrayPlanes& b = pair.operand[0];
  const bool complex = a.complex || b.complex;
  const int64_t n = pair.count;

  if (a.kind == akDouble) {
    double* outRe = nullptr;
    double* outIm = nullptr;
    st = pushNewDoubleArray(ctx, pair.ndims, pair.dims, &outRe, complex ? &outIm : nullptr);
    if (st != stOk) return st;
    floatingPairs<double>(pair, max, outRe, outIm);
  } else if (a.kind == akSingle) {
    float* outRe = nullptr;
    float* outIm = nullptr;
    st = pushNewSingleArray(ctx, pair.ndims, pair.dims, &outRe, complex ? &outIm : nullptr);
    if (st != stOk) return st;
    floatingPairs<float>(pair, max, outRe, outIm);
  } else {
    void* out = nullptr;
    st = pushNewTypedArray(ctx, pair.ndims, pair.dims, a.elementSize, a.isUnsigned ? 1 : 0, &out);
    if (st != stOk) return st;
    const int64_t sa = pair.nonScalar[1], sb = pair.nonScalar[0];
    switch (a.elementSize) {
      case 1:
        if (a.isUnsigned) integerPairs<uint8_t>(a.re, sa, b.re, sb, max, out, n);
        else integerPairs<int8_t>(a.re, sa, b.re, sb, max, out, n);
        break;
      case 2:
        if (a.isUnsigned) integerPairs<uint16_t>(a.re, sa, b.re, sb, max, out, n);
        else integerPairs<int16_t>(a.re, sa, b.re, sb, max, out, n);
        break;
      case 4:
        if (a.isUnsigned) integerPairs<uint32_t>(a.re, sa, b.re, sb, max, out, n);
        else integerPairs<int32_t>(a.re, sa, b.re, sb, max, out, n);
        break;
      default:
        if (a.isUnsigned) integerPairs<uint64_t>(a.re, sa, b.re, sb, max, out, n);
        else integerPairs<int64_t>(a.re, sa, b.re, sb, max, out, n);
        break;
    }
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

}  // namespace

int32_t opMinMax(EngineContext* ctx, int32_t selector, int32_t nargin, int32_t nargout) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  if (nargout > 2) return stTooManyArgout;
  if (!hasValues(ctx, nargin)) return stIllegal;
  const int32_t outputs = nargout == 2 ? 2 : 1;
  const bool max = selector != 0;
  if (nargin == 2) return twoArrays(ctx, max, outputs);
  return oneArray(ctx, max, nargin, outputs);
}
