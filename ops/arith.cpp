// Element-wise arithmetic: plus, minus, times, rdivide, ldivide, rem, mod and
// power on every numeric class, and the registration of this group's
// handlers (arithmetic, sign and magnitude, class tests and conversions).
//
// The two operands are brought to one class, viewed through a common shape
// (a one-element operand is read through a stride of 0) and the result is
// pushed above them; the operands are removed beneath it at the end. The
// class, the real/complex layout of each operand, the strides and the
// operation are decided once per call, so each combination runs its own loop.
#include "ops/arith.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/views.h"
#include "engine/vm.h"
#include "ops/elementwise_loop.h"
#include "ops/ops.h"

namespace {

using elementwise::mapReal;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Loops over the conformed operands. A scalar operand is loaded once; the
// result never aliases an operand (it is a new value above both).

// Complex layouts: AC / BC tell whether A / B have an imaginary part; an
// absent part is never read (the formulas of each layout differ from the
// full complex one for infinities and signed zeros).
template <bool AC, bool BC, bool SA, bool SB, typename T, typename Op>
void complexLoopStrided(T* __restrict outRe, T* __restrict outIm, const T* __restrict ar, const T* __restrict ai,
                        const T* __restrict br, const T* __restrict bi, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t ia = SA ? i : 0, ib = SB ? i : 0;
    const T a = ar[ia], b = AC ? ai[ia] : T(0);
    const T c = br[ib], d = BC ? bi[ib] : T(0);
    Op::template cplx<AC, BC>(a, b, c, d, outRe[i], outIm[i]);
  }
}

template <bool AC, bool BC, typename T, typename Op>
void complexLoop(T* outRe, T* outIm, const T* ar, const T* ai, bool sa, const T* br, const T* bi, bool sb,
                 int64_t n) {
  if (sa && sb) complexLoopStrided<AC, BC, true, true, T, Op>(outRe, outIm, ar, ai, br, bi, n);
  else if (sa) complexLoopStrided<AC, BC, true, false, T, Op>(outRe, outIm, ar, ai, br, bi, n);
  else if (sb) complexLoopStrided<AC, BC, false, true, T, Op>(outRe, outIm, ar, ai, br, bi, n);
  else complexLoopStrided<AC, BC, false, false, T, Op>(outRe, outIm, ar, ai, br, bi, n);
}

template <typename T, typename Op>
void complexDispatch(T* outRe, T* outIm, const T* ar, const T* ai, bool sa, const T* br, const T* bi, bool sb,
                     int64_t n) {
  if (ai && bi) complexLoop<true, true, T, Op>(outRe, outIm, ar, ai, sa, br, bi, sb, n);
  else if (ai) complexLoop<true, false, T, Op>(outRe, outIm, ar, ai, sa, br, bi, sb, n);
  else complexLoop<false, true, T, Op>(outRe, outIm, ar, ai, sa, br, bi, sb, n);
}

// ---------------------------------------------------------------------------
// Floating-point operations (T is double or float; the arithmetic is done in
// T, so single operands are added, multiplied and divided in single
// precision).

struct AddOp {
  template <typename T>
  static T real(T a, T c) {
    return a + c;
  }
  template <bool AC, bool BC, typename T>
  static void cplx(T a, T b, T c, T d, T& re, T& im) {
    re = a + c;
    im = (AC && BC) ? b + d : AC ? b : d;
  }
};

struct SubOp {
  template <typename T>
  static T real(T a, T c) {
    return a - c;
  }
  template <bool AC, bool BC, typename T>
  static void cplx(T a, T b, T c, T d, T& re, T& im) {
    re = a - c;
    im = (AC && BC) ? b - d : AC ? b : -d;
  }
};

struct MulOp {
  template <typename T>
  static T real(T a, T c) {
    return a * c;
  }
  template <bool AC, bool BC, typename T>
  static void cplx(T a, T b, T c, T d, T& re, T& im) {
    if (AC && BC) {
      re = a * c - b * d;
      im = d * a + b * c;
    } else if (AC) {
      re = a * c;
      im = b * c;
    } else {
      re = a * c;
      im = d * a;
    }
  }
};

// Complex division by Smith's scaled method, in this order of operations.
template <typename T>
inline void complexDivide(T a, T b, T c, T d, T& re, T& im) {
  if (std::fabs(c) > std::fabs(d)) {
    const T r = d / c;
    const T den = r * d + c;
    const T t = T(1) / den;
    re = (r * b + a) * t;
    im = (b - r * a) * t;
  } else if (d != 0) {
    const T r = c / d;
    const T den = r * c + d;
    const T t = T(1) / den;
    re = (r * a + b) * t;
    im = (r * b - a) * t;
  } else if (b == 0) {
    re = a / c;
    im = 0;
  } else {
    re = c / c;
    im = c / c;
  }
}

// A real dividend over a complex divisor.
template <typename T>
inline void realByComplexDivide(T a, T c, T d, T& re, T& im) {
  if (std::fabs(c) > std::fabs(d)) {
    const T r = d / c;
    const T den = r * d + c;
    const T t = T(1) / den;
    re = a * t;
    im = -((r * a) * t);
  } else if (d != 0) {
    const T r = c / d;
    const T den = r * c + d;
    const T t = T(1) / den;
    re = (r * a) * t;
    im = -(a * t);
  } else {
    // A zero divisor divides as the positive zero; a NaN divisor gives NaN.
    re = c != c ? c : a / T(0);
    im = 0;
  }
}

struct DivOp {
  template <typename T>
  static T real(T a, T c) {
    return a / c;
  }
  template <bool AC, bool BC, typename T>
  static void cplx(T a, T b, T c, T d, T& re, T& im) {
    if (AC && BC) {
      complexDivide(a, b, c, d, re, im);
    } else if (AC) {
      re = a / c;
      im = b / c;
    } else {
      realByComplexDivide(a, c, d, re, im);
    }
  }
};

// ---------------------------------------------------------------------------
// Floating-point families

template <typename T>
struct FloatOperands {
  const T* ar;
  const T* ai;
  const T* br;
  const T* bi;
  bool sa;
  bool sb;
};

// The typed planes of the pair's operands: A at index ia, B at ib.
template <typename T>
FloatOperands<T> floatOperands(const ConformingPair& p, int32_t ia, int32_t ib) {
  const ArrayPlanes& a = p.operand[ia];
  const ArrayPlanes& b = p.operand[ib];
  return {reinterpret_cast<const T*>(a.re),
          reinterpret_cast<const T*>(a.im),
          reinterpret_cast<const T*>(b.re),
          reinterpret_cast<const T*>(b.im),
          p.nonScalar[ia],
          p.nonScalar[ib]};
}

template <typename T, typename Op>
void runFloatOp(const FloatOperands<T>& o, T* outRe, T* outIm, int64_t n) {
  if (!o.ai && !o.bi) {
    mapReal(outRe, o.ar, o.sa, o.br, o.sb, n, [](T a, T c) { return Op::real(a, c); });
    return;
  }
  complexDispatch<T, Op>(outRe, outIm, o.ar, o.ai, o.sa, o.br, o.bi, o.sb, n);
}

int32_t pushFloatResult(EngineContext* ctx, int32_t nd, const int32_t* dims, bool complex, double** re,
                        double** im) {
  *im = nullptr;
  return pushNewDoubleArray(ctx, nd, dims, re, complex ? im : nullptr);
}
int32_t pushFloatResult(EngineContext* ctx, int32_t nd, const int32_t* dims, bool complex, float** re, float** im) {
  *im = nullptr;
  return pushNewSingleArray(ctx, nd, dims, re, complex ? im : nullptr);
}

// Power of floating-point operands: computed in double (single operands are
// widened and the results rounded to single).
template <typename T>
int32_t floatPower(EngineContext* ctx, const FloatOperands<T>& o, const ConformingPair& p) {
  const bool complex = o.ai || o.bi;
  const int64_t n = p.count;
  T* outRe;
  T* outIm;
  int32_t st = pushFloatResult(ctx, p.ndims, p.dims, complex, &outRe, &outIm);
  if (st != stOk) return st;
  if (complex) {
    for (int64_t i = 0; i < n; ++i) {
      const int64_t ia = o.sa ? i : 0, ib = o.sb ? i : 0;
      double re, im;
      complexPowScalar(double(o.ar[ia]), o.ai ? double(o.ai[ia]) : 0.0, double(o.br[ib]),
                       o.bi ? double(o.bi[ib]) : 0.0, &re, &im);
      outRe[i] = T(re);
      outIm[i] = T(im);
    }
    return stOk;
  }
  // Real operands: the result turns complex at the first element that needs
  // the complex power; the elements before it keep a zero imaginary part.
  T* resIm = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const double a = double(o.ar[o.sa ? i : 0]);
    const double c = double(o.br[o.sb ? i : 0]);
    double x;
    if (realPower(a, c, &x)) {
      outRe[i] = T(x);
      continue;
    }
    if (!resIm) {
      void* p = nullptr;
      st = makeComplex(ctx, &p);
      if (st != stOk) return st;
      resIm = static_cast<T*>(p);
    }
    double re, im;
    complexPowScalar(a, 0.0, c, 0.0, &re, &im);
    outRe[i] = T(re);
    resIm[i] = T(im);
  }
  return stOk;
}

// rem and mod of real floating-point operands, computed in double.
template <typename T>
void floatRemainder(const FloatOperands<T>& o, T* out, int64_t n, bool isMod) {
  if (isMod) {
    mapReal(out, o.ar, o.sa, o.br, o.sb, n, [](T a, T c) { return T(modRule(double(a), double(c))); });
  } else {
    mapReal(out, o.ar, o.sa, o.br, o.sb, n, [](T a, T c) { return T(std::fmod(double(a), double(c))); });
  }
}

// out[i] = f(a[i], b[i]) in increasing i, where out may be an operand's own
// elements or lie below an operand on the stack: the pointers are not
// restricted, so the compiler's vector loop runs only where they do not
// overlap and the plain loop, element after element, where they do.
template <typename F>
void mapPlaced(double* out, const double* a, bool sa, const double* b, bool sb, int64_t n, F f) {
  if (sa && sb) {
    for (int64_t i = 0; i < n; ++i) out[i] = f(a[i], b[i]);
  } else if (sa) {
    const double bv = b[0];
    for (int64_t i = 0; i < n; ++i) out[i] = f(a[i], bv);
  } else if (sb) {
    const double av = a[0];
    for (int64_t i = 0; i < n; ++i) out[i] = f(av, b[i]);
  } else if (n > 0) {
    out[0] = f(a[0], b[0]);
  }
}

// A real double result of two dimensions written where it stays (in its
// variable, or in the operands' place on the stack: engine/views.h), so that
// nothing slides after it. Answers 1 when it did not apply (the caller
// pushes the result above the operands), else the status.
int32_t placedRealFamily(EngineContext* ctx, int32_t selector, const ConformingPair& p, int32_t ia, int32_t ib,
                         const int16_t** next) {
  FloatOperands<double> o = floatOperands<double>(p, ia, ib);
  if (o.ai || o.bi || p.ndims != 2) return 1;
  switch (selector) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case 'o': break;
    default: return 1;  // powers, and nothing reserved for what is not done here
  }
  // Scalars are read before anything is written.
  const double av = o.sa ? 0.0 : o.ar[0], bv = o.sb ? 0.0 : o.br[0];
  if (!o.sa) o.ar = &av;
  if (!o.sb) o.br = &bv;
  ResultSpace r;
  int32_t st = reserveResultSpace(ctx, next ? *next : nullptr, p.dims[0], p.dims[1], 2, &r);
  if (st != stOk) return 1;
  // The deeper operand's elements are the result's own (the same element
  // read and written), or lie in the heap; the top one, on the stack, may
  // start a few units after the result.
  const int64_t n = p.count;
  switch (selector) {
    case '+': mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return a + c; }); break;
    case '-': mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return a - c; }); break;
    case '*': mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return a * c; }); break;
    case '/': mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return a / c; }); break;
    case '%':
      mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return std::fmod(a, c); });
      break;
    default: mapPlaced(r.out, o.ar, o.sa, o.br, o.sb, n, [](double a, double c) { return modRule(a, c); }); break;
  }
  finishResult(ctx, r, next);
  return stOk;
}

template <typename T>
int32_t floatFamily(EngineContext* ctx, int32_t selector, const ConformingPair& p, int32_t ia, int32_t ib,
                    const int16_t** next, bool* placed) {
  if constexpr (std::is_same_v<T, double>) {
    const int32_t st = placedRealFamily(ctx, selector, p, ia, ib, next);
    if (st != 1) {
      *placed = true;
      return st;
    }
  }
  const FloatOperands<T> o = floatOperands<T>(p, ia, ib);
  const bool complex = o.ai || o.bi;
  if (selector == '^') return floatPower(ctx, o, p);
  if ((selector == '%' || selector == 'o') && complex) return stWrongType;
  const int64_t n = p.count;
  T* outRe;
  T* outIm;
  int32_t st = pushFloatResult(ctx, p.ndims, p.dims, complex, &outRe, &outIm);
  if (st != stOk) return st;
  switch (selector) {
    case '+': runFloatOp<T, AddOp>(o, outRe, outIm, n); break;
    case '-': runFloatOp<T, SubOp>(o, outRe, outIm, n); break;
    case '*': runFloatOp<T, MulOp>(o, outRe, outIm, n); break;
    case '/': runFloatOp<T, DivOp>(o, outRe, outIm, n); break;
    case '%': floatRemainder(o, outRe, n, false); break;
    case 'o': floatRemainder(o, outRe, n, true); break;
    default: return stIllegal;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Integer classes: both operands have the same class. Sums, differences and
// products wrap modulo 2^bits: they are formed in an unsigned register of 32
// bits (64 for the 64-bit classes) and truncated on store.

template <typename T>
using WideBits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;

template <typename T>
inline T intDivide(T a, T b) {
  if (b == 0) return 0;
  if constexpr (std::is_signed_v<T>) {
    if (b == T(-1)) return T(WideBits<T>(0) - WideBits<T>(a));  // the most negative value stays
  }
  return T(a / b);
}

template <typename T>
inline T intRem(T a, T b) {
  if (b == 0) return 0;
  if constexpr (std::is_signed_v<T>) {
    if (b == T(-1)) return 0;
  }
  return T(a % b);
}

template <typename T>
inline T intMod(T a, T b) {
  if constexpr (std::is_signed_v<T>) {
    if (b == 0) return a;
    if (b == T(-1)) return 0;
    T r = T(a % b);
    // r and b have opposite signs here, so r + b stays in range.
    if (r != 0 && ((r < 0) != (b < 0))) r = T(r + b);
    return r;
  } else {
    return intRem(a, b);
  }
}

template <typename T>
int32_t integerLoop(int32_t selector, const T* a, bool sa, const T* b, bool sb, T* out, int64_t n) {
  using W = WideBits<T>;
  switch (selector) {
    case '+': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return T(W(x) + W(y)); }); break;
    case '-': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return T(W(x) - W(y)); }); break;
    case '*': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return T(W(x) * W(y)); }); break;
    case '/': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return intDivide(x, y); }); break;
    case '%': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return intRem(x, y); }); break;
    case 'o': mapReal(out, a, sa, b, sb, n, [](T x, T y) { return intMod(x, y); }); break;
    default: return stIllegal;
  }
  return stOk;
}

template <typename T>
int32_t integerTyped(int32_t selector, const void* a, bool sa, const void* b, bool sb, void* out, int64_t n) {
  return integerLoop<T>(selector, static_cast<const T*>(a), sa, static_cast<const T*>(b), sb, static_cast<T*>(out),
                        n);
}

int32_t integerFamily(EngineContext* ctx, int32_t selector, const ConformingPair& p, int32_t ia, int32_t ib) {
  if (selector == '^') return stBadArg;
  const void* a = p.operand[ia].re;
  const void* b = p.operand[ib].re;
  const bool sa = p.nonScalar[ia], sb = p.nonScalar[ib];
  const int32_t size = p.operand[0].elementSize;
  const bool isUnsigned = p.operand[0].isUnsigned;
  const int64_t n = p.count;
  void* out = nullptr;
  int32_t st = pushNewTypedArray(ctx, p.ndims, p.dims, size, isUnsigned ? 1 : 0, &out);
  if (st != stOk) return st;
  switch (size) {
    case 1:
      return isUnsigned ? integerTyped<uint8_t>(selector, a, sa, b, sb, out, n)
                        : integerTyped<int8_t>(selector, a, sa, b, sb, out, n);
    case 2:
      return isUnsigned ? integerTyped<uint16_t>(selector, a, sa, b, sb, out, n)
                        : integerTyped<int16_t>(selector, a, sa, b, sb, out, n);
    case 4:
      return isUnsigned ? integerTyped<uint32_t>(selector, a, sa, b, sb, out, n)
                        : integerTyped<int32_t>(selector, a, sa, b, sb, out, n);
    case 8:
      return isUnsigned ? integerTyped<uint64_t>(selector, a, sa, b, sb, out, n)
                        : integerTyped<int64_t>(selector, a, sa, b, sb, out, n);
    default: return stIllegal;
  }
}

inline bool knownSelector(int32_t s) {
  switch (s) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '\\':
    case '%':
    case 'o':
    case '^': return true;
    default: return false;
  }
}

// The operation of floatFamily<double> on two plain real scalars A (a) and
// B (c), with the general path's selector; false when the result is not a
// real scalar (a power that needs the complex rule) or the selector unknown.
inline bool realScalarOp(int32_t selector, double a, double c, double* r) {
  switch (selector) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '\\':  // A .\ B is B ./ A
    case '%':
    case 'o': *r = realScalarArithmetic(selector, a, c); return true;
    case '^': return realPower(a, c, r);
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void complexPowScalar(double aRe, double aIm, double bRe, double bIm, double* re, double* im) {
  if (bRe == 0 && bIm == 0) {
    *re = 1;
    *im = 0;
    return;
  }
  if (aRe == 0 && aIm == 0) {
    *re = 0;
    *im = 0;
    return;
  }
  double v, u;
  if (aIm != 0) {  // also a NaN imaginary part
    // log of the modulus: from the sum of squares where that neither
    // overflows nor underflows, else from the scaled modulus.
    const double s = aRe * aRe + aIm * aIm;
    if (s >= DBL_MIN && s <= DBL_MAX) v = 0.5 * std::log(s);
    else v = std::log(std::hypot(aRe, aIm));
    u = std::atan2(aIm, aRe);
  } else if (aRe >= 0) {
    v = std::log(aRe);
    u = 0;
  } else {
    v = std::log(-aRe);
    u = kPi;
  }
  const double w = std::exp(v * bRe - u * bIm);
  const double theta = u * bRe + v * bIm;
  *re = w * std::cos(theta);
  *im = w * std::sin(theta);
}

namespace {

int32_t elementwiseBinary(EngineContext* ctx, int32_t selector, const int16_t** next) {
  // Two plain real scalars: computed in place when the general path's result
  // (a new 1 x 1 matrix above both) would fit.
  if (topTwoRealScalars(ctx) && pushRoom(ctx, 1, srMayFill) == stOk) {
    double r;
    if (realScalarOp(selector, topScalar(ctx, 1), topScalar(ctx, 0), &r)) {
      replaceTopTwoScalars(ctx, r);
      return stOk;
    }
  }
  if (!knownSelector(selector)) return stIllegal;
  if (ctx->descUsed < 6) return stIllegal;
  ConformingPair pair;
  int32_t st = conformPair(ctx, &pair);
  if (st != stOk) return st;

  // Index 1 is A (depth 1), index 0 is B (the top). A .\ B is B ./ A.
  int32_t ia = 1, ib = 0;
  if (selector == '\\') {
    ia = 0;
    ib = 1;
    selector = '/';
  }
  bool placed = false;
  if (!pair.oneClass()) {
    st = stIllegal;  // unification left two classes
  } else {
    switch (pair.operand[0].kind) {
      case akDouble: st = floatFamily<double>(ctx, selector, pair, ia, ib, next, &placed); break;
      case akSingle: st = floatFamily<float>(ctx, selector, pair, ia, ib, next, &placed); break;
      default: st = integerFamily(ctx, selector, pair, ia, ib); break;
    }
  }
  if (st != stOk || placed) return st;
  dropValues(ctx, 1, 2);
  return stOk;
}

}  // namespace

int32_t elementwiseBinaryOp(EngineContext* ctx, int32_t selector) { return elementwiseBinary(ctx, selector, nullptr); }
int32_t elementwiseBinaryStep(EngineContext* ctx, int32_t selector, const int16_t** next) {
  return elementwiseBinary(ctx, selector, next);
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// A result that the next instruction assigns goes straight into its
// variable (that setvar is then skipped).
template <int32_t Selector>
int32_t binaryStep(EngineContext* ctx, VmStep* step) {
  return elementwiseBinaryStep(ctx, Selector, &step->next);
}

template <int32_t (*Handler)(EngineContext*)>
int32_t unaryStep(EngineContext* ctx, VmStep*) {
  if (ctx->descUsed < 3) return stIllegal;
  return Handler(ctx);
}

int32_t charStep(EngineContext* ctx, VmStep* step) { return opChar(ctx, operandWord(step, 0)); }
int32_t setstrStep(EngineContext* ctx, VmStep*) { return opChar(ctx, 1); }

}  // namespace

void registerArithmeticOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_plus] = &binaryStep<'+'>;
  h[RUX_op_minus] = &binaryStep<'-'>;
  h[RUX_op_times] = &binaryStep<'*'>;
  h[RUX_op_rdivide] = &binaryStep<'/'>;
  h[RUX_op_ldivide] = &binaryStep<'\\'>;
  h[RUX_op_rem] = &binaryStep<'%'>;
  h[RUX_op_mod] = &binaryStep<'o'>;
  h[RUX_op_power] = &binaryStep<'^'>;
  // They read their operands where they lie: a view of a variable is read in
  // its block (unification copies one that it converts).
  for (int32_t op : {RUX_op_plus, RUX_op_minus, RUX_op_times, RUX_op_rdivide, RUX_op_ldivide, RUX_op_rem, RUX_op_mod,
                     RUX_op_power})
    table->readsViews[op] = true;
  // elementwiseBinary's in-place path for two real scalars.
  table->scalarArithmetic[RUX_op_plus] = '+';
  table->scalarArithmetic[RUX_op_minus] = '-';
  table->scalarArithmetic[RUX_op_times] = '*';
  table->scalarArithmetic[RUX_op_rdivide] = '/';
  table->scalarArithmetic[RUX_op_ldivide] = '\\';
  table->scalarArithmetic[RUX_op_rem] = '%';
  table->scalarArithmetic[RUX_op_mod] = 'o';

  h[RUX_op_uplus] = &unaryStep<&opUplus>;
  h[RUX_op_uminus] = &unaryStep<&opUminus>;
  h[RUX_op_conj] = &unaryStep<&opConj>;
  h[RUX_op_abs] = &unaryStep<&opAbs>;
  h[RUX_op_angle] = &unaryStep<&opAngle>;
  h[RUX_op_sign] = &unaryStep<&opSign>;

  h[RUX_op_ischar] = &unaryStep<&opIschar>;
  h[RUX_op_islogical] = &unaryStep<&opIslogical>;
  h[RUX_op_isnumeric] = &unaryStep<&opIsnumeric>;
  h[RUX_op_isfloat] = &unaryStep<&opIsfloat>;
  h[RUX_op_isinteger] = &unaryStep<&opIsinteger>;
  h[RUX_op_isscalar] = &unaryStep<&opIsscalar>;
  h[RUX_op_isvector] = &unaryStep<&opIsvector>;
  h[RUX_op_double] = &unaryStep<&opDouble>;
  h[RUX_op_single] = &unaryStep<&opSingle>;
  h[RUX_op_setstr] = &setstrStep;
  h[RUX_op_char] = &charStep;
}
