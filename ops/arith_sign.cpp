// Sign, magnitude and conjugation: uplus, uminus, conj, abs, angle and sign,
// each in place on the top value.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/arith.h"

namespace {

constexpr double kPi = 3.141592653589793;

inline int32_t givingUp(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

inline bool isTypedBlock(const ValueHeader* h) { return (h->flags & vfKindMask) == vfTyped; }

// Two's-complement negation of `count` elements of `size` bytes, keeping the
// low bits whatever the signedness of the class.
template <typename U>
void negateBits(void* data, int64_t count) {
  U* p = static_cast<U*>(data);
  for (int64_t i = 0; i < count; ++i) p[i] = U(U(0) - p[i]);
}

// The modulus of a + bi without overflow or Inf/Inf: infinite when either
// part is infinite (even when the other is NaN); otherwise the larger part
// times the square root of one plus the squared ratio.
inline double modulus(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return HUGE_VAL;
  if (a == 0 && b == 0) return 0;
  if (std::fabs(a) >= std::fabs(b)) {
    const double r = b / a;
    return std::fabs(a) * std::sqrt(1 + r * r);
  }
  const double r = a / b;
  return std::fabs(b) * std::sqrt(1 + r * r);
}

// z / |z| for z = a + bi other than 0. Where the sum of squares stays in
// the normal range it is used directly; else the parts are divided by the
// scaled modulus, and infinite parts give the direction of the infinity.
inline void unitDirection(double a, double b, double* re, double* im) {
  const double s = b * b + a * a;
  if (s >= DBL_MIN && s <= DBL_MAX) {
    const double t = 1 / std::sqrt(s);
    *re = a * t;
    *im = b * t;
    return;
  }
  if (a != a || b != b) {
    *re = *im = std::nan("");
    return;
  }
  if (std::isinf(a) || std::isinf(b)) {
    const double x = std::isinf(a) ? std::copysign(1.0, a) : std::copysign(0.0, a);
    const double y = std::isinf(b) ? std::copysign(1.0, b) : std::copysign(0.0, b);
    if (x != 0 && y != 0) {
      const double h = 0.7071067811865476;  // 1/sqrt(2)
      *re = x * h;
      *im = y * h;
    } else {
      *re = x;
      *im = y;
    }
    return;
  }
  const double m = modulus(a, b);
  *re = a / m;
  *im = b / m;
}

}  // namespace

int32_t opUplus(EngineContext* ctx) {
  ValueHeader* h = valueHeaderAt(ctx, 0);
  if (isTypedBlock(h) && (h->w2 == bkCharArray || h->w2 == bkLogicalArray)) {
    h->w2 = bkNumericArray;  // the ArrayHeader already holds uint16 / uint8
    return stOk;
  }
  if (isPlainMatrix(h->flags) || (isTypedBlock(h) && h->w2 == bkNumericArray)) return stOk;
  return stWrongTypeArg;
}

int32_t opUminus(EngineContext* ctx) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (isPlainMatrix(h->flags)) {
    double* p = reinterpret_cast<double*>(data);
    const int64_t n = valueUnits(*h);
    for (int64_t i = 0; i < n; ++i) p[i] = -p[i];
    return stOk;
  }
  int32_t count = 0;
  double *re = nullptr, *im = nullptr;
  if (getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im) == stOk) {
    for (int32_t i = 0; i < count; ++i) re[i] = -re[i];
    if (im)
      for (int32_t i = 0; i < count; ++i) im[i] = -im[i];
    return stOk;
  }
  float *sre = nullptr, *sim = nullptr;
  if (getSingleArray(ctx, 0, nullptr, nullptr, &count, &sre, &sim) == stOk) {
    for (int32_t i = 0; i < count; ++i) sre[i] = -sre[i];
    if (sim)
      for (int32_t i = 0; i < count; ++i) sim[i] = -sim[i];
    return stOk;
  }
  int32_t size = 0;
  void* p = nullptr;
  int32_t st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, &size, nullptr, &p);
  if (st != stOk) return givingUp(st);
  switch (size) {
    case 1: negateBits<uint8_t>(p, count); break;
    case 2: negateBits<uint16_t>(p, count); break;
    case 4: negateBits<uint32_t>(p, count); break;
    default: negateBits<uint64_t>(p, count); break;
  }
  h->w2 = bkNumericArray;  // chars become uint16, logicals uint8
  return stOk;
}

int32_t opConj(EngineContext* ctx) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (isPlainMatrix(h->flags)) {
    if (h->flags & vfComplex) {
      const int64_t n = int64_t(h->w1) * h->w2;
      double* p = reinterpret_cast<double*>(data) + n;
      for (int64_t i = 0; i < n; ++i) p[i] = -p[i];
    }
    return stOk;
  }
  int32_t count = 0;
  double* im = nullptr;
  int32_t st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, nullptr, &im);
  if (st == stOk) {
    if (im)
      for (int32_t i = 0; i < count; ++i) im[i] = -im[i];
    return stOk;
  }
  if (st != stWrongType) return st;
  float* sim = nullptr;
  st = getSingleArray(ctx, 0, nullptr, nullptr, &count, nullptr, &sim);
  if (st == stOk) {
    if (sim)
      for (int32_t i = 0; i < count; ++i) sim[i] = -sim[i];
    return stOk;
  }
  if (st != stWrongType) return st;
  return givingUp(getIntegerArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

int32_t opAbs(EngineContext* ctx) {
  int32_t count = 0;
  double *re = nullptr, *im = nullptr;
  int32_t st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im);
  if (st != stOk) return givingUp(st);
  if (!im) {
    for (int32_t i = 0; i < count; ++i) re[i] = std::fabs(re[i]);
    return stOk;
  }
  for (int32_t i = 0; i < count; ++i) re[i] = modulus(re[i], im[i]);
  return realPart(ctx);
}

int32_t opAngle(EngineContext* ctx) {
  int32_t count = 0;
  double *re = nullptr, *im = nullptr;
  int32_t st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im);
  if (st != stOk) return givingUp(st);
  if (!im) {
    for (int32_t i = 0; i < count; ++i) re[i] = re[i] >= 0 ? 0.0 : kPi;
    return stOk;
  }
  for (int32_t i = 0; i < count; ++i) re[i] = std::atan2(im[i], re[i]);
  return realPart(ctx);
}

int32_t opSign(EngineContext* ctx) {
  int32_t count = 0;
  double *re = nullptr, *im = nullptr;
  int32_t st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im);
  if (st != stOk) return givingUp(st);
  if (!im) {
    for (int32_t i = 0; i < count; ++i) {
      const double x = re[i];
      re[i] = x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
    }
    return stOk;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double a = re[i], b = im[i];
    if (a == 0 && b == 0) continue;
    unitDirection(a, b, &re[i], &im[i]);
  }
  return stOk;
}
