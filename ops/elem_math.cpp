// Element-wise mathematical functions of double values: rounding,
// exponentials, logarithms and the square root, circular and hyperbolic
// functions with their inverses and reciprocals, sinc and atan2.
//
// The one-argument functions rewrite the top value in place. A real value
// whose element leaves a function's real domain gets a zero imaginary plane
// (once) and continues as a complex value; elements already done keep a zero
// imaginary part. The formulas and their order of operations are fixed, so
// that results agree bit for bit between builds.
//
// Where a formula loses accuracy or overflows before the true value does,
// the value comes from the C library's real function or from the formula
// rearranged, in that range only:
// - sinh and tanh of |x| < 1 (e - 1/e cancels) and sinh and cosh of
//   |x| > 708 (exp or 1/exp leaves the range first), also as the factors of
//   the complex circular and hyperbolic functions; csch and sech there are
//   2 exp(-|x|); beyond 709 the complex exp, expm1, sin, cos, sinh and cosh
//   take their products with e^x as (f e^(x/2)) e^(x/2), finite where the
//   product is; sec, csc, sech, csch, tan and tanh take their limiting
//   forms where cos, sin, cosh and sinh overflow;
// - asinh of |x| < 2, acosh of x < 2, atanh of |x| < 0.5 (the logarithm of
//   a value near 1), the real part of atanh outside [-1, 1] beyond |x| > 2
//   (log1p of 2 / (x - 1));
// - asin and acos outside [-1, 1] (acosh of |x|: x - sqrt(x^2 - 1)
//   cancels), acosh below 1 (i acos(x) in [-1, 1], -acosh(-x) + pi i below);
// - the reciprocal inverses of a real x: from x itself where 1/x would lose
//   the distance to 1 (1 <= |x| < 2, and acoth, asech near 1);
// - log1p where log(u) x overflows, and of a complex z near 0 or beyond
//   1e150; the complex logarithms of a modulus near 1 (log1p of
//   (x - 1)(x + 1) + y^2); sinc of a complex z whose |z|^2 is subnormal;
// - expm1 of a complex z off the real axis (the formula divides errors that
//   no longer cancel, and its principal logarithm is wrong for |Im z| > pi);
// - the complex inverse functions, whose formulas take the logarithm of a
//   sum that cancels: Kahan's forms from sqrt(1 -+ z) and sqrt(z -+ 1) for
//   asin, acos, asinh, acosh (the negated principal value for Re z < 0, as
//   the formula gives), log1p of 4a / |1 - z|^2 for atanh and atan, and for
//   acoth, acot and, near the unit disc, asec, acsc, asech and acsch the
//   same forms in z itself rather than 1/z.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/elementary.h"

namespace {

constexpr double kHalf = 0.5;
constexpr double kLog10e = 0.4342944819032518;
constexpr double kLog10eHalf = 0.2171472409516259;
constexpr double kPiOverLn10 = 1.3643763538418412;
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLog2eHalf = 0.7213475204444817;
constexpr double kPiOverLn2 = 4.532360141827194;
constexpr double kPi = 3.141592653589793;
constexpr double kPiHalf = 1.5707963267948966;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInf = HUGE_VAL;


// The top value as a double array; stWrongTypeArg for any other class.
struct DoubleView {
  int32_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
};

int32_t viewTop(EngineContext* ctx, DoubleView* v) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  int32_t st = getDoubleArray(ctx, 0, nullptr, nullptr, &v->count, &v->re, &v->im);
  if (st == stWrongType) return stWrongTypeArg;
  return st;
}

// Gives the real top value its imaginary plane of zeros.
int32_t becomeComplex(EngineContext* ctx, DoubleView* v) {
  void* im = nullptr;
  int32_t st = makeComplex(ctx, &im);
  if (st != stOk) return st;
  v->im = static_cast<double*>(im);
  return stOk;
}

// log(a^2 + b^2) for a sum of squares between 0.5 and 2, where the
// rounding of a^2 costs the small logarithm its digits: log1p of
// (x - 1)(x + 1) + y^2, x the larger magnitude.
double logNearOne(double a, double b) {
  double x = std::fabs(a), y = std::fabs(b);
  if (y > x) std::swap(x, y);
  return std::log1p((x - 1) * (x + 1) + y * y);
}

// 0.5 * log(a^2 + b^2), the logarithm of the modulus. Where the sum of
// squares overflows or underflows, the logarithm of the scaled modulus is
// taken instead.
double logModulus(double a, double b) {
  const double s = a * a + b * b;
  if (s > kHalf && s < 2) return kHalf * logNearOne(a, b);
  if ((s >= DBL_MIN && s <= DBL_MAX) || (a == 0 && b == 0) || std::isnan(s)) return kHalf * std::log(s);
  return std::log(complexModulus(a, b));
}
// log(a^2 + b^2) * factorHalf, with the same fallbacks (log|z| * factor).
double scaledLogModulus(double a, double b, double factorHalf, double factor) {
  const double s = a * a + b * b;
  if (s > kHalf && s < 2) return logNearOne(a, b) * factorHalf;
  if ((s >= DBL_MIN && s <= DBL_MAX) || (a == 0 && b == 0) || std::isnan(s)) return std::log(s) * factorHalf;
  return std::log(complexModulus(a, b)) * factor;
}

// 1 / (a + bi).
inline void complexReciprocal(double a, double b, double* re, double* im) {
  if (std::fabs(a) > std::fabs(b)) {
    const double r = b / a;
    const double w = 1 / (r * b + a);
    *re = w;
    *im = -(r * w);
  } else if (b == 0 && a == 0) {
    *re = kInf;
    *im = 0;
  } else {
    const double r = a / b;
    const double w = 1 / (r * a + b);
    *re = r * w;
    *im = -w;
  }
}

// ---------------------------------------------------------------------------
// Rounding

double fixValue(double x) { return x >= 0 ? std::floor(x) : std::ceil(x); }
double floorValue(double x) { return std::floor(x); }
double ceilValue(double x) { return std::ceil(x); }
double roundValue(double x) { return std::floor(x + kHalf); }

// ---------------------------------------------------------------------------
// Exponentials and logarithms

// sinh and cosh of a real x: the formulas (e - 1/e) / 2 and (1/e + e) / 2
// where they are accurate.
constexpr double kHyperbolicFormulaLimit = 708;

double sinhReal(double x) {
  if (!(std::fabs(x) >= 1 && std::fabs(x) <= kHyperbolicFormulaLimit)) return std::sinh(x);
  const double e = std::exp(x);
  return (e - 1 / e) * kHalf;
}

double coshReal(double x) {
  if (std::fabs(x) > kHyperbolicFormulaLimit) return std::cosh(x);
  const double e = std::exp(x);
  return (1 / e + e) * kHalf;
}

// Both, from one exp where the formulas serve.
void coshSinh(double x, double* c, double* s) {
  if (std::fabs(x) > kHyperbolicFormulaLimit) {
    *c = std::cosh(x);
    *s = std::sinh(x);
    return;
  }
  const double e = std::exp(x);
  const double ie = 1 / e;
  *c = (ie + e) * kHalf;
  *s = std::fabs(x) < 1 ? std::sinh(x) : (e - ie) * kHalf;
}

// Beyond 709, e^x times a factor below 1 can still be finite where e^x is
// not: the products are taken as (f h) h with h = e^(x/2).
constexpr double kExpHalfLimit = 709;
inline double timesExp(double f, double x) {
  const double h = std::exp(x * kHalf);
  return (f * h) * h;
}

// f cosh(x) and g sinh(x), finite wherever the products are.
void timesCoshSinh(double x, double f, double g, double* fc, double* gs) {
  if (std::fabs(x) > kExpHalfLimit) {
    // cosh x and |sinh x| are e^|x| / 2 to within e^(-2|x|) there.
    *fc = timesExp(f * kHalf, std::fabs(x));
    const double s = timesExp(g * kHalf, std::fabs(x));
    *gs = x < 0 ? -s : s;
    return;
  }
  double ch, sh;
  coshSinh(x, &ch, &sh);
  *fc = f * ch;
  *gs = g * sh;
}

// acosh of x >= 1: log(sqrt(x^2 - 1) + x), by the C library below 2.
double acoshReal(double x) {
  if (x < 2) return std::acosh(x);
  const double xx = x * x;
  if (std::isinf(xx) && std::isfinite(x)) return std::log(x) + kLn2;
  return std::log(std::sqrt(xx - 1) + x);
}

// atanh of -1 <= x <= 1: 0.5 log((1 + x) / (1 - x)), by the C library for
// |x| < 0.5.
double atanhReal(double x) {
  if (std::fabs(x) < kHalf) return std::atanh(x);
  return kHalf * std::log((1 + x) / (1 - x));
}

// The real part of atanh of |x| > 1: 0.5 log((x + 1) / (x - 1)), as
// 0.5 log1p(2 / (x - 1)) beyond |x| > 2; 0 for an infinite x.
double atanhOutsideReal(double x) {
  if (std::isinf(x)) return 0.0;
  if (std::fabs(x) > 2) return kHalf * std::log1p(2 / (x - 1));
  return kHalf * std::log((x + 1) / (x - 1));
}

double expm1Real(double x) {
  const double u = std::exp(x);
  if (u - 1 == -1) return -1;
  if (std::isinf(u)) return u;  // overflow: (x / log u) * (u - 1) would be NaN
  if (u != 1) return (x / std::log(u)) * (u - 1);
  return x;
}

double log1pReal(double x) {
  const double u = 1 + x;
  if (std::isinf(u)) return std::log(u);
  if (u != 1) {
    const double p = std::log(u) * x;
    if (std::isinf(p)) return std::log(u) * (x / (u - 1));  // x near the top of the range
    return p / (u - 1);
  }
  return x;
}

// (p + qi) * conj(c + di) / (c^2 + d^2).
inline void divideByConjugate(double p, double q, double c, double d, double* re, double* im) {
  const double m = c * c + d * d;
  *re = (p * c + q * d) / m;
  *im = (q * c - p * d) / m;
}

void expm1Complex(double a, double b, double* re, double* im) {
  if (b != 0 && a > kExpHalfLimit) {
    *re = timesExp(std::cos(b), a);  // the 1 is below the last digit
    *im = timesExp(std::sin(b), a);
    return;
  }
  if (b != 0) {
    // e^a cos b - 1 = expm1(a) cos b - 2 sin^2(b/2), without the logarithm.
    const double h = std::sin(b * kHalf);
    *re = expm1Real(a) * std::cos(b) - 2 * (h * h);
    *im = std::exp(a) * std::sin(b);
    return;
  }
  const double e = std::exp(a);
  const double x = std::cos(b) * e;
  const double y = std::sin(b) * e;
  if (x - 1 == -1 && y == 0) {
    *re = -1;
    *im = 0;
    return;
  }
  if (x != 1 || y != 0) {
    // p = (u - 1) z, then p / log(u).
    const double ur = x - 1;
    const double pr = ur * a - y * b;
    const double pi = ur * b + y * a;
    const double lr = logModulus(x, y);
    const double li = std::atan2(y, x);
    divideByConjugate(pr, pi, lr, li, re, im);
    return;
  }
  *re = a;
  *im = b;
}

void log1pComplex(double a, double b, double* re, double* im) {
  const double ur = 1 + a;
  if (std::fabs(a) < kHalf && std::fabs(b) < kHalf) {
    // Near 0 the formula's z log(u) / (u - 1) no longer divides its errors
    // out: log|1 + z| = 0.5 log1p(a (2 + a) + b^2).
    *re = kHalf * std::log1p(a * (2 + a) + b * b);
    *im = std::atan2(b, ur);
    return;
  }
  if (std::fabs(a) > 1e150 || std::fabs(b) > 1e150) {
    // z log(u) would overflow; 1 + z is z to within its last digits.
    *re = logModulus(ur, b);
    *im = std::atan2(b, ur);
    return;
  }
  if (ur != 1 || b != 0) {
    // p = z log(u), then p / (u - 1).
    const double lr = logModulus(ur, b);
    const double li = std::atan2(b, ur);
    const double pr = a * lr - b * li;
    const double pi = a * li + b * lr;
    divideByConjugate(pr, pi, ur - 1, b, re, im);
    return;
  }
  *re = a;
  *im = b;
}

void expLogComplex(int32_t sel, double a, double b, double* re, double* im) {
  switch (sel) {
    case 'e': {
      if (a > kExpHalfLimit) {
        *re = timesExp(std::cos(b), a);
        *im = timesExp(std::sin(b), a);
        return;
      }
      const double e = std::exp(a);
      *re = std::cos(b) * e;
      *im = std::sin(b) * e;
      return;
    }
    case 'E': expm1Complex(a, b, re, im); return;
    case 'l':
      *re = logModulus(a, b);
      *im = std::atan2(b, a);
      return;
    case '1':
      *re = scaledLogModulus(a, b, kLog10eHalf, kLog10e);
      *im = std::atan2(b, a) * kLog10e;
      return;
    case '2':
      *re = scaledLogModulus(a, b, kLog2eHalf, kLog2e);
      *im = std::atan2(b, a) * kLog2e;
      return;
    case 'L': log1pComplex(a, b, re, im); return;
    default: complexSqrt(a, b, re, im); return;  // 's'
  }
}

// ---------------------------------------------------------------------------
// Circular functions

// The complex inverse functions. log(iz + sqrt(1 - z^2)) and its kin take
// the logarithm of a sum that cancels (near 0, near the branch points and
// far out), so the values come from the square roots of 1 - z and 1 + z
// (z - 1 and z + 1), which never cancel, as Kahan gives them; atanh from
// log1p of 4a / |1 - z|^2.
void asinComplex(double a, double b, double* re, double* im) {
  double s1r, s1i, s2r, s2i;
  complexSqrt(1 - a, -b, &s1r, &s1i);  // sqrt(1 - z)
  complexSqrt(1 + a, b, &s2r, &s2i);   // sqrt(1 + z)
  *re = std::atan2(a, s1r * s2r - s1i * s2i);
  *im = std::asinh(s1r * s2i - s1i * s2r);
}

void acosComplex(double a, double b, double* re, double* im) {
  double s1r, s1i, s2r, s2i;
  complexSqrt(1 - a, -b, &s1r, &s1i);
  complexSqrt(1 + a, b, &s2r, &s2i);
  *re = 2 * std::atan2(s1r, s2r);
  *im = std::asinh(s2r * s1i - s2i * s1r);
}

// log(z + sqrt(z^2 - 1)) with the principal square root: the principal
// acosh for Re z >= 0 (and on the real axis above -1), its negative for
// the other z with Re z < 0.
void acoshComplex(double a, double b, double* re, double* im) {
  double s1r, s1i, s2r, s2i;
  complexSqrt(a - 1, b, &s1r, &s1i);  // sqrt(z - 1)
  complexSqrt(a + 1, b, &s2r, &s2i);  // sqrt(z + 1)
  *re = std::asinh(s1r * s2r + s1i * s2i);
  *im = 2 * std::atan2(s1i, s2r);
  if (a < 0 && !(b == 0 && a >= -1)) {
    *re = -*re;
    *im = -*im;
  }
}

void atanhComplex(double a, double b, double* re, double* im) {
  if (a < 0) {
    // atanh(-z) = -atanh(z): 4a / |1 - z|^2 stays away from -1.
    atanhComplex(-a, -b, re, im);
    *re = -*re;
    *im = -*im;
    return;
  }
  const double d = (1 - a) * (1 - a) + b * b;
  *re = 0.25 * std::log1p(4 * a / d);
  *im = kHalf * std::atan2(2 * b, (1 - a) * (1 + a) - b * b);
}

// acoth z = atanh(1/z) from z itself (1/z would lose the distance to +-1):
// 0.25 log1p(4a / |z - 1|^2) + 0.5 arg((z + 1)(conj z - 1)) i.
void acothComplex(double a, double b, double* re, double* im) {
  if (a < 0) {
    acothComplex(-a, -b, re, im);
    *re = -*re;
    *im = -*im;
    return;
  }
  if (a > 1e150 || std::fabs(b) > 1e150) {
    complexReciprocal(a, b, re, im);  // |z|^2 overflows; acoth z is 1/z there
    return;
  }
  const double d = (a - 1) * (a - 1) + b * b;
  *re = 0.25 * std::log1p(4 * a / d);
  *im = kHalf * std::atan2(-2 * b, (a - 1) * (a + 1) + b * b);
}

// Off the real axis and |z| < 2, where 1/z would lose the distance to the
// branch points +-1 (farther out it costs nothing).
bool nearUnitDisc(double a, double b) {
  return (b != 0 || std::fabs(a) > 1) && std::fabs(a) < 2 && std::fabs(b) < 2;
}

// acsc z = asin(1/z) and asec z = acos(1/z) off the real axis, from z
// itself: sqrt(1 -+ 1/z) = sqrt(z -+ 1) / sqrt(z) there, and the common
// positive factors of the atan2 arguments cancel.
void acscComplex(double a, double b, double* re, double* im) {
  double s1r, s1i, s2r, s2i;
  complexSqrt(a - 1, b, &s1r, &s1i);                                    // sqrt(z - 1)
  complexSqrt(a + 1, b, &s2r, &s2i);                                    // sqrt(z + 1)
  const double pr = s1r * s2r - s1i * s2i, pi = s1r * s2i + s1i * s2r;  // sqrt(z - 1) sqrt(z + 1)
  *re = std::atan2(a, pr * a + pi * b);
  *im = std::asinh((s1r * s2i - s1i * s2r) / complexModulus(a, b));
}

void asecComplex(double a, double b, double* re, double* im) {
  double s1r, s1i, s2r, s2i, zr, zi;
  complexSqrt(a - 1, b, &s1r, &s1i);
  complexSqrt(a + 1, b, &s2r, &s2i);
  complexSqrt(a, b, &zr, &zi);  // sqrt(z)
  *re = 2 * std::atan2(s1r * zr + s1i * zi, s2r * zr + s2i * zi);
  *im = std::asinh((s2r * s1i - s2i * s1r) / complexModulus(a, b));
}

void sinComplex(double a, double b, double* re, double* im) { timesCoshSinh(b, std::sin(a), std::cos(a), re, im); }

void circularComplex(int32_t sel, double a, double b, double* re, double* im) {
  switch (sel) {
    case 's': sinComplex(a, b, re, im); return;
    case 'c': {
      timesCoshSinh(b, std::cos(a), std::sin(a), re, im);
      *im = -*im;
      return;
    }
    case 't': {
      // Far from the real axis the products of the quotient overflow; tan
      // is +-i there to within e^(-2|b|).
      if (std::fabs(b) > kHyperbolicFormulaLimit && std::isfinite(a)) {
        *re = 0;
        *im = b > 0 ? 1 : -1;
        return;
      }
      double ch, sh;
      coshSinh(b, &ch, &sh);
      const double two = 2 * ch, dif = 2 * sh;
      smithDivide(two * std::sin(a), dif * std::cos(a), two * std::cos(a), -(dif * std::sin(a)), re, im);
      return;
    }
    case 'S': asinComplex(a, b, re, im); return;
    case 'C': acosComplex(a, b, re, im); return;
    case 'T': {
      // atan z = -i atanh(iz).
      double p, q;
      atanhComplex(-b, a, &p, &q);
      *re = q;
      *im = -p;
      return;
    }
    default: {  // 'n': sinc
      const double d = a * a + b * b;
      if (d == 0) {
        *re = 1;
        *im = 0;
        return;
      }
      double sr, si;
      sinComplex(a, b, &sr, &si);
      if (d < DBL_MIN) {
        // a^2 + b^2 loses its digits below the normal range.
        smithDivide(sr, si, a, b, re, im);
        return;
      }
      const double ar = a / d, br = b / d;
      *re = sr * ar + si * br;
      *im = si * ar - sr * br;
      return;
    }
  }
}

// asin and acos of a real beyond 1 (above) or below -1, with t = acosh|x|:
// asin x = +-(pi/2 - t i), acos x = t i or pi - t i.
void beyondOne(int32_t sel, bool above, double t, double* re, double* im) {
  if (sel == 'S') {
    *re = above ? kPiHalf : -kPiHalf;
    *im = above ? -t : t;
  } else {
    *re = above ? 0.0 : kPi;
    *im = above ? t : -t;
  }
}

// asin / acos of a real x outside [-1, 1] (or NaN).
void inverseCircularOutside(int32_t sel, double x, double* re, double* im) {
  if (!std::isnan(x)) {
    beyondOne(sel, x > 0, acoshReal(std::fabs(x)), re, im);
    return;
  }
  *re = x;  // NaN
  *im = x;
}

double circularReal(int32_t sel, double x) {
  switch (sel) {
    case 's': return std::sin(x);
    case 'c': return std::cos(x);
    case 't': return std::tan(x);
    case 'S': return std::asin(x);
    case 'C': return std::acos(x);
    case 'T': return std::atan(x);
    default: return x == 0 ? 1 : std::sin(x) / x;  // 'n'
  }
}

// ---------------------------------------------------------------------------
// Hyperbolic functions

double hyperbolicReal(int32_t sel, double x) {
  switch (sel) {
    case 's': return sinhReal(x);
    case 'c': return coshReal(x);
    case 't': {
      if (std::fabs(x) < 1) return std::tanh(x);
      const double e = std::exp(x);
      const double ie = 1 / e;
      const double t = (e - ie) / (ie + e);
      // Beyond the range of exp the quotient is Inf/Inf; tanh is +-1 there.
      if (std::isnan(t) && !std::isnan(x)) return x > 0 ? 1 : -1;
      return t;
    }
    case 'S': {
      if (std::fabs(x) < 2) return std::asinh(x);
      const double xx = x * x;
      if (std::isinf(xx) && std::isfinite(x)) return x >= 0 ? std::log(x) + kLn2 : -(std::log(-x) + kLn2);
      return x >= 0 ? std::log(std::sqrt(xx + 1) + x) : -std::log(std::sqrt(xx + 1) - x);
    }
    case 'C': return acoshReal(x);  // x >= 1 only
    default: return atanhReal(x);   // 'T', -1 <= x <= 1 only
  }
}

// acosh of a real x below 1 (or NaN).
void acoshOutside(double x, double* re, double* im) {
  if (x >= -1 && x < 1) {
    *re = 0;
    *im = std::acos(x);
    return;
  }
  if (x < -1) {
    *re = -acoshReal(-x);
    *im = kPi;
    return;
  }
  *re = x;  // NaN
  *im = x;
}

void hyperbolicComplex(int32_t sel, double a, double b, double* re, double* im) {
  switch (sel) {
    case 's': timesCoshSinh(a, std::sin(b), std::cos(b), im, re); return;
    case 'c': timesCoshSinh(a, std::cos(b), std::sin(b), re, im); return;
    case 't': {
      // Beyond the range of exp: tanh is +-1 to within e^(-2|a|).
      if (std::fabs(a) > kHyperbolicFormulaLimit && std::isfinite(b)) {
        *re = a > 0 ? 1 : -1;
        *im = 0;
        return;
      }
      double ch, sh;
      coshSinh(a, &ch, &sh);
      const double dif = 2 * sh, two = 2 * ch;
      smithDivide(dif * std::cos(b), two * std::sin(b), two * std::cos(b), dif * std::sin(b), re, im);
      return;
    }
    case 'S': {
      // asinh z = -i asin(iz).
      double p, q;
      asinComplex(-b, a, &p, &q);
      *re = q;
      *im = -p;
      return;
    }
    case 'C': acoshComplex(a, b, re, im); return;
    default: atanhComplex(a, b, re, im); return;  // 'T'
  }
}

// The reciprocal inverses of a real x near |x| = 1, where 1/x would lose
// the distance to 1: acos(1/x) for 1 <= |x| < 2, acosh(1/x) for
// 0.5 < x <= 1, from (|x| - 1)(|x| + 1).
double asecNearOne(double x) {
  const double t = std::atan(std::sqrt((x - 1) * (x + 1)));
  return x > 0 ? t : kPi - t;
}
double asechReal(double x) {  // 0 <= x <= 1
  if (x > kHalf) return std::log1p(((1 - x) + std::sqrt((1 - x) * (1 + x))) / x);
  return acoshReal(1 / x);
}

// asec 'C', acsc 'S', acot 'T' of a real x: true with *re when the result
// is real, false with *re and *im when it is complex.
bool circularReciprocalInverse(int32_t sel, double x, double* re, double* im) {
  const double y = 1 / x;
  if (sel == 'T' || std::isnan(x)) {
    if (sel == 'T' || (y >= -1 && y <= 1)) {
      *re = circularReal(sel, y);
      return true;
    }
    inverseCircularOutside(sel, y, re, im);
    return false;
  }
  const double ax = std::fabs(x);
  if (ax >= 1) {
    if (ax >= 2) *re = circularReal(sel, y);
    else if (sel == 'C') *re = asecNearOne(x);
    else
      *re = x > 0 ? std::atan2(1.0, std::sqrt((ax - 1) * (ax + 1)))
                  : -std::atan2(1.0, std::sqrt((ax - 1) * (ax + 1)));
    return true;
  }
  // |1/x| > 1: as asin and acos outside [-1, 1], with acosh|1/x| = asech|x|.
  beyondOne(sel, !std::signbit(y), asechReal(ax), re, im);
  return false;
}

// acsch 'S', asech 'C', acoth 'T' of a real x, in the same way.
bool hyperbolicReciprocalInverse(int32_t sel, double x, double* re, double* im) {
  const double y = 1 / x;
  if (sel == 'S') {
    *re = hyperbolicReal(sel, y);
    return true;
  }
  if (std::isnan(x)) {
    if (sel == 'C') {
      acoshOutside(y, re, im);
    } else {
      *re = y;
      *im = kPiHalf;
    }
    return false;
  }
  const double ax = std::fabs(x);
  if (sel == 'T') {
    if (ax >= 1) {
      const double t = ax >= 2 ? atanhReal(1 / ax) : kHalf * std::log1p(2 / (ax - 1));
      *re = x > 0 ? t : -t;
      return true;
    }
    *re = atanhReal(x);  // the real part of atanh(1/x)
    *im = kPiHalf;
    return false;
  }
  // asech: acosh(1/x) is real for 0 <= x <= 1, i acos(1/x) for |x| >= 1,
  // -acosh(-1/x) + pi i for -1 < x < 0.
  if (x >= 0 && x <= 1) {
    *re = asechReal(x);
    return true;
  }
  if (ax >= 1) {
    *re = 0;
    *im = ax >= 2 ? std::acos(y) : asecNearOne(x);
    return false;
  }
  *re = -asechReal(ax);
  *im = kPi;
  return false;
}

// The circular and the hyperbolic functions share one driver; a family
// gives the values and says which real arguments of an inverse leave the
// reals, and what they give instead.
struct CircularFamily {
  static void complexValue(int32_t sel, double a, double b, double* re, double* im) {
    circularComplex(sel, a, b, re, im);
  }
  static double realValue(int32_t sel, double x) { return circularReal(sel, x); }
  // asin and acos of a real outside [-1, 1] are complex.
  static bool mayLeaveReals(int32_t sel) { return sel == 'S' || sel == 'C'; }
  static bool staysReal(int32_t, double x) { return x >= -1 && x <= 1; }
  static void outside(int32_t sel, double x, double* re, double* im) { inverseCircularOutside(sel, x, re, im); }
  static bool reciprocalInverse(int32_t sel, double x, double* re, double* im) {
    return circularReciprocalInverse(sel, x, re, im);
  }
  static double reciprocalValue(int32_t sel, double x) { return 1 / circularReal(sel, x); }
  // sec and csc far from the real axis, where cos and sin overflow before
  // their reciprocals underflow: 2 e^(-|b|) (cos a +- i sin a) and
  // 2 e^(-|b|) (sin a -+ i cos a).
  static bool complexReciprocalValue(int32_t sel, double a, double b, double* re, double* im) {
    if (sel == 't' || !(std::fabs(b) > kHyperbolicFormulaLimit) || !std::isfinite(a) || std::isinf(b)) return false;
    const double f = 2 * std::exp(-std::fabs(b)), sb = b > 0 ? f : -f;
    if (sel == 'c') {
      *re = f * std::cos(a);
      *im = sb * std::sin(a);
    } else {
      *re = f * std::sin(a);
      *im = -(sb * std::cos(a));
    }
    return true;
  }
  // acot z = -i acoth(-iz), asec and acsc off the real axis, without the
  // reciprocal.
  static bool complexReciprocalInverse(int32_t sel, double a, double b, double* re, double* im) {
    if (sel == 'T') {
      double p, q;
      acothComplex(b, -a, &p, &q);
      *re = q;
      *im = -p;
      return true;
    }
    if (!nearUnitDisc(a, b)) return false;
    if (sel == 'S') acscComplex(a, b, re, im);
    else asecComplex(a, b, re, im);
    return true;
  }
};

struct HyperbolicFamily {
  static void complexValue(int32_t sel, double a, double b, double* re, double* im) {
    hyperbolicComplex(sel, a, b, re, im);
  }
  static double realValue(int32_t sel, double x) { return hyperbolicReal(sel, x); }
  // acosh below 1 and atanh outside [-1, 1] are complex.
  static bool mayLeaveReals(int32_t sel) { return sel == 'C' || sel == 'T'; }
  static bool staysReal(int32_t sel, double x) { return sel == 'C' ? x >= 1 : (x >= -1 && x <= 1); }
  static void outside(int32_t sel, double x, double* re, double* im) {
    if (sel == 'C') {
      acoshOutside(x, re, im);
    } else {
      // (x + 1) / (x - 1) tends to 1 for an infinite x (acoth(0) is pi/2 i).
      *re = atanhOutsideReal(x);
      *im = kPiHalf;
    }
  }
  static bool reciprocalInverse(int32_t sel, double x, double* re, double* im) {
    return hyperbolicReciprocalInverse(sel, x, re, im);
  }
  // csch and sech beyond the range of exp, where sinh and cosh overflow
  // before their reciprocals underflow: 2 exp(-|x|).
  static double reciprocalValue(int32_t sel, double x) {
    if (sel != 't' && std::fabs(x) > kHyperbolicFormulaLimit) {
      const double r = 2 * std::exp(-std::fabs(x));
      return sel == 's' && x < 0 ? -r : r;
    }
    return 1 / hyperbolicReal(sel, x);
  }
  // sech and csch beyond the range of exp: 2 e^(-|a|) (cos b -+ i sin b),
  // csch with the sign of a on the real part.
  static bool complexReciprocalValue(int32_t sel, double a, double b, double* re, double* im) {
    if (sel == 't' || !(std::fabs(a) > kHyperbolicFormulaLimit) || !std::isfinite(b) || std::isinf(a)) return false;
    const double f = 2 * std::exp(-std::fabs(a)), sa = a > 0 ? f : -f;
    *re = (sel == 'c' ? f : sa) * std::cos(b);
    *im = -((sel == 'c' ? sa : f) * std::sin(b));
    return true;
  }
  // acoth, and acsch z = -i acsc(-iz) and asech z = +-i asec(z) off the
  // real axis, without the reciprocal.
  static bool complexReciprocalInverse(int32_t sel, double a, double b, double* re, double* im) {
    if (sel == 'T') {
      acothComplex(a, b, re, im);
      return true;
    }
    double p, q;
    if (sel == 'S') {
      if (!nearUnitDisc(b, -a)) return false;
      acscComplex(b, -a, &p, &q);
      *re = q;
      *im = -p;
      return true;
    }
    if (a == 0 || !nearUnitDisc(a, b)) return false;
    // The principal acosh(1/z) is i acos(1/z) or its negative, whichever
    // has the real part >= 0; negated again for Re z < 0, as acosh is.
    asecComplex(a, b, &p, &q);
    const double sign = (q <= 0) == (a >= 0) ? 1.0 : -1.0;
    *re = -q * sign;
    *im = p * sign;
    return true;
  }
};

// The function `selector` of the family on the top value, in place; with
// reciprocal 1 of the reciprocal argument (an inverse) or the reciprocal of
// the value (the others). A real array turns complex at its first element
// whose result is complex.
template <class Family>
int32_t trigonometric(EngineContext* ctx, int32_t selector, int32_t reciprocal) {
  DoubleView v;
  int32_t st = viewTop(ctx, &v);
  if (st != stOk) return st;
  const int32_t n = v.count;
  const bool inverse = selector == 'S' || selector == 'C' || selector == 'T';
  if (reciprocal && inverse && !v.im) {
    // A real argument: from x itself, where 1/x would cost accuracy.
    for (int32_t i = 0; i < n; ++i) {
      double re = 0, im = 0;
      if (Family::reciprocalInverse(selector, v.re[i], &re, &im)) {
        v.re[i] = re;
        continue;
      }
      if (!v.im && (st = becomeComplex(ctx, &v)) != stOk) return st;
      v.re[i] = re;
      v.im[i] = im;
    }
    return stOk;
  }
  if (v.im) {
    for (int32_t i = 0; i < n; ++i) {
      double a = v.re[i], b = v.im[i];
      if (reciprocal && inverse) {
        if (Family::complexReciprocalInverse(selector, a, b, &v.re[i], &v.im[i])) continue;
        complexReciprocal(a, b, &a, &b);
      }
      if (reciprocal && !inverse) {
        if (!Family::complexReciprocalValue(selector, a, b, &v.re[i], &v.im[i])) {
          Family::complexValue(selector, a, b, &v.re[i], &v.im[i]);
          complexReciprocal(v.re[i], v.im[i], &v.re[i], &v.im[i]);
        }
        continue;
      }
      Family::complexValue(selector, a, b, &v.re[i], &v.im[i]);
    }
  } else if (Family::mayLeaveReals(selector)) {
    for (int32_t i = 0; i < n; ++i) {
      const double x = v.re[i];
      if (Family::staysReal(selector, x)) {
        v.re[i] = Family::realValue(selector, x);
        continue;
      }
      if (!v.im && (st = becomeComplex(ctx, &v)) != stOk) return st;
      Family::outside(selector, x, &v.re[i], &v.im[i]);
    }
  } else if (reciprocal) {
    for (int32_t i = 0; i < n; ++i) v.re[i] = Family::reciprocalValue(selector, v.re[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) v.re[i] = Family::realValue(selector, v.re[i]);
  }
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared complex helpers

double complexModulus(double x, double y) {
  if (x == 0 && y == 0) return 0;
  if (std::isinf(x) || std::isinf(y)) return kInf;
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax >= ay) {
    const double r = y / x;
    return ax * std::sqrt(1 + r * r);
  }
  const double r = x / y;
  return ay * std::sqrt(1 + r * r);
}

void complexSqrt(double a, double b, double* re, double* im) {
  if (a == 0 && b == 0) {
    *re = 0;
    *im = 0;
    return;
  }
  const double m = complexModulus(a, b);
  if (m == 0) {
    *re = 0;
    *im = 0;
    return;
  }
  if (a > 0) {
    const double r = std::sqrt((a + m) * kHalf);
    *re = r;
    *im = b / r * kHalf;
    return;
  }
  double t = std::sqrt((m - a) * kHalf);
  if (b < 0) t = -t;
  *re = b / t * kHalf;
  *im = t;
}

void smithDivide(double p, double q, double c, double d, double* re, double* im) {
  if (std::fabs(c) >= std::fabs(d)) {
    const double r = d / c;
    const double den = c + d * r;
    *re = (p + q * r) / den;
    *im = (q - p * r) / den;
  } else {
    const double r = c / d;
    const double den = c * r + d;
    *re = (p * r + q) / den;
    *im = (q * r - p) / den;
  }
}

// ---------------------------------------------------------------------------
// Handlers

int32_t opRounding(EngineContext* ctx, int32_t selector) {
  DoubleView v;
  int32_t st = viewTop(ctx, &v);
  if (st != stOk) return st;
  double (*f)(double) = selector == 't'   ? &fixValue
                        : selector == 'f' ? &floorValue
                        : selector == 'c' ? &ceilValue
                                          : &roundValue;
  for (int32_t i = 0; i < v.count; ++i) v.re[i] = f(v.re[i]);
  if (v.im)
    for (int32_t i = 0; i < v.count; ++i) v.im[i] = f(v.im[i]);
  return stOk;
}

int32_t opExpLog(EngineContext* ctx, int32_t selector) {
  DoubleView v;
  int32_t st = viewTop(ctx, &v);
  if (st != stOk) return st;
  const int32_t n = v.count;
  if (v.im) {
    for (int32_t i = 0; i < n; ++i) expLogComplex(selector, v.re[i], v.im[i], &v.re[i], &v.im[i]);
    return stOk;
  }
  double* re = v.re;
  switch (selector) {
    case 'e':
      for (int32_t i = 0; i < n; ++i) re[i] = std::exp(re[i]);
      return stOk;
    case 'E':
      for (int32_t i = 0; i < n; ++i) re[i] = expm1Real(re[i]);
      return stOk;
    case 'L':
      for (int32_t i = 0; i < n; ++i) re[i] = log1pReal(re[i]);
      return stOk;
    default: break;
  }
  // log, log10, log2 and sqrt turn complex at the first negative element.
  for (int32_t i = 0; i < n; ++i) {
    const double x = re[i];
    if (!(x < 0)) {
      switch (selector) {
        case 'l': re[i] = std::log(x); break;
        case '1': re[i] = std::log(x) * kLog10e; break;
        case '2': re[i] = std::log(x) * kLog2e; break;
        default: re[i] = std::sqrt(x); break;
      }
      continue;
    }
    if (!v.im && (st = becomeComplex(ctx, &v)) != stOk) return st;
    switch (selector) {
      case 'l':
        re[i] = std::log(-x);
        v.im[i] = kPi;
        break;
      case '1':
        re[i] = std::log(-x) * kLog10e;
        v.im[i] = kPiOverLn10;
        break;
      case '2':
        re[i] = std::log(-x) * kLog2e;
        v.im[i] = kPiOverLn2;
        break;
      default:
        re[i] = 0;
        v.im[i] = std::sqrt(-x);
        break;
    }
  }
  return stOk;
}

int32_t opCircular(EngineContext* ctx, int32_t selector, int32_t reciprocal) {
  return trigonometric<CircularFamily>(ctx, selector, reciprocal);
}

int32_t opHyperbolic(EngineContext* ctx, int32_t selector, int32_t reciprocal) {
  return trigonometric<HyperbolicFamily>(ctx, selector, reciprocal);
}

int32_t opAtan2(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re[2];
  uint8_t ns[2];
  int32_t st = getConformingArgs(ctx, 2, &nd, &dims, &count, re, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, ns);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  int32_t shape[kMaxDims];
  if (nd > kMaxDims) nd = kMaxDims;
  std::memcpy(shape, dims, sizeof(int32_t) * size_t(nd));
  double* out = nullptr;
  st = pushNewDoubleArray(ctx, nd, shape, &out, nullptr);
  if (st != stOk) return st;
  const double* y = re[1];
  const double* x = re[0];
  const int64_t sy = ns[1], sx = ns[0];
  for (int64_t i = 0; i < count; ++i) out[i] = std::atan2(y[i * sy], x[i * sx]);
  dropValues(ctx, 1, 2);
  return stOk;
}
