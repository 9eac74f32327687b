// The special-function kernels (special.h). Every operation order below is
// the one the results are defined by: term counts are computed in doubles
// (3 - trunc(-9u) rather than an integer floor), polynomials are evaluated in
// the nesting written, and the iteration caps are part of the interface.
#include "numeric/special.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kFpMin = 2.2251e-308;          // smallest Lentz denominator

// The coefficients of erfinvKernel, lowest power first.
constexpr double kErfinvA[4] = {0.886226899, -1.645349621, 0.914624893, -0.140543331};
constexpr double kErfinvB[4] = {-2.118377725, 1.442710462, -0.329097515, 0.012229801};
constexpr double kErfinvC[4] = {-1.970840454, -1.624906493, 3.429567803, 1.641345311};
constexpr double kErfinvD[2] = {3.5438892, 1.6370678};

// W. J. Cody's gamma on [1, 2] (numerator p1..p8, denominator q1..q8) and
// the asymptotic series c1..c7, as published.
constexpr double kCody[23] = {
    -1.71618513886549492533811e+0, 2.47656508055759199108314e+1,  -3.79804256470945635097577e+2,
    6.29331155312818442661052e+2,  8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
    -3.61444134186911729807069e+4, 6.64561438202405440627855e+4,  -3.08402300119738975254353e+1,
    3.15350626979604161529144e+2,  -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
    2.25381184209801510330112e+4,  4.75584627752788110767815e+3,  -1.34659959864969306392456e+5,
    -1.15132259675553483497211e+5, -1.910444077728e-03,           8.4171387781295e-04,
    -5.952379913043012e-04,        7.93650793500350248e-04,       -2.777777777777681622553e-03,
    8.333333333333333331554247e-02, 5.7083835261e-03};
constexpr double kLogSqrtTwoPi = 0.9189385332046727;

// The Lanczos coefficients for the denominators x+1 .. x+6.
constexpr double kLanczos[6] = {76.18009172947146,     -86.50532032941677,    24.01409824083091,
                                -1.231739572450155,    0.1208650973866179e-2, -0.5395239384953e-5};
constexpr double kLanczosBase = 1.000000000190015;
constexpr double kSqrtTwoPi = 2.5066282746310005;

}  // namespace

// ---------------------------------------------------------------------------
// Error function

double erfKernel(double x, bool complement) {
  const double u = std::fabs(x);
  if (u <= 1.5) {
    // The term count grows with u: u = 1 gives 3 + 9 = 12 terms, u = 1.5 gives 16.
    const double n = 3 - std::trunc(-9 * u);
    const double x2 = x * x;
    double z = 1;
    // Nested from the last term inward. The factor is the ratio of series term j to term j - 1; j
    // = 1 gives -x2/3, hence erf(x) = 2/sqrt(pi) * (x - x^3/3 + ...).
    for (double j = n; j >= 1; j = j - 1) z = 1 + z * x2 * (0.5 - j) / ((j + 0.5) * j);
    const double s = z * x * kTwoOverSqrtPi;
    return complement ? 1 - s : s;
  }
  // The continued fraction of the complement (NaN arrives here too).
  const double n = 3 - std::trunc(-32 / u);
  // The fraction is evaluated from its deepest level outward, so the depth must be fixed first: u
  // = 2 gives 19 levels, fewer as u grows. For NaN the loop never runs and exp carries the NaN
  // into s.
  double w = 0;
  for (double j = n; j >= 1; j = j - 1) w = 1 / (j * w + kSqrt2 * u);
  const double s = std::exp(-(x * x)) * w * kSqrtTwoOverPi;
  // s is erfc(|x|), because the fraction uses u; a negative x is mapped back by erfc(x) = 2 -
  // erfc(-x).
  if (complement) return x > 0 ? s : 2 - s;
  return x > 0 ? 1 - s : s - 1;
}

double erfinvKernel(double y) {
  if (y == 1) return 1 / 0.0;
  if (y == -1) return -1 / 0.0;
  // Written as a negated range test so that NaN is caught here as well.
  if (!(y > -1 && y < 1)) return 0 / 0.0;
  double x;
  if (std::fabs(y) < 0.7) {
    const double s = y * y;
    const double* a = kErfinvA;
    const double* b = kErfinvB;
    x = y * (a[0] + s * (a[1] + s * (a[2] + s * a[3]))) / (1 + s * (b[0] + s * (b[1] + s * (b[2] + s * b[3]))));
  } else {
    // Near the ends the guess is a function of the tail: y = 0.9 gives z = sqrt(-ln(0.05)), about
    // 1.73. The sign of y is put back afterwards.
    const double z = std::sqrt(-std::log((1 - std::fabs(y)) / 2));
    const double* c = kErfinvC;
    const double* d = kErfinvD;
    x = (c[0] + z * (c[1] + z * (c[2] + z * c[3]))) / (1 + z * (d[0] + z * d[1]));
    if (y < 0) x = -x;
  }
  // Newton's step divides the residual by the derivative of erf, 2/sqrt(pi) * exp(-x^2). The count
  // is fixed; there is no convergence test.
  for (int i = 0; i < 2; ++i) x = x - (erfKernel(x, false) - y) / (kTwoOverSqrtPi * std::exp(-(x * x)));
  return x;
}

double nthRootKernel(double x, double n) {
  const double parity = std::fmod(n, 2);
  // fmod keeps the sign of n, so n = -3 leaves -1 and both signs must be tested. With x = -8 and n
  // = 3 the root is taken of 8 and negated.
  if (x < 0 && (parity == 1 || parity == -1)) return -std::pow(-x, 1 / n);
  return std::pow(x, 1 / n);
}

// ---------------------------------------------------------------------------
// Gamma and beta

double gammaKernel(double x, bool factorial) {
  // +Inf passes this test and NaN does not, so a factorial of +Inf returns +Inf below while one of
  // NaN or -Inf returns NaN.
  const bool wholeNonNegative = x >= 0 && std::floor(x + 0.5) == x;
  if (!std::isfinite(x) || (factorial && !wholeNonNegative)) {
    if (factorial && (x < 0 || !wholeNonNegative)) return 0 / 0.0;
    return x;
  }
  if (factorial) x = x + 1;
  bool reflected = false;
  double r = 0;
  // Reflection for x <= 0: Gamma(x) = -pi / (sin(pi*y) * Gamma(y + 1)) with y = -x. Only the
  // fraction f enters the sine, and the parity of fl supplies the sign. For x = -0.5, r = -pi and
  // Gamma(1.5) = 0.8862 is computed below, giving -3.545. At a whole x, f is 0 and r is infinite.
  if (x <= 0) {
    const double y = -x;
    const double fl = std::floor(y);
    const double f = y - fl;
    r = kPi / std::sin(kPi * f);
    if (std::fmod(fl, 2) == 0) r = -r;
    x = y + 1;
    reflected = true;
  }
  double w;
  if (x < 1) {
    // Cody divides by the argument itself (not by (x + 1) - 1, which loses
    // its low digits); below machine epsilon Gamma(x) is 1/x to double
    // precision.
    if (x < kEps) {
      w = 1 / x;
    } else {
      const double z = x;
      double num = 0, den = 1;
      for (int i = 0; i < 8; ++i) {
        num = (num + kCody[i]) * z;
        den = den * z + kCody[8 + i];
      }
      // The rational form yields Gamma(1 + z); dividing by z steps down to Gamma(z).
      w = (num / den + 1) / z;
    }
  } else if (x < 12) {
    // The argument is reduced to g in [1, 2) and the recurrence climbs back. x = 5.5 gives n = 4
    // and g = 1.5, so Gamma(1.5) is multiplied by 1.5, 2.5, 3.5 and 4.5.
    const double n = std::floor(x) - 1;
    double g = x - n;
    const double z = g - 1;
    double num = 0, den = 1;
    for (int i = 0; i < 8; ++i) {
      num = (num + kCody[i]) * z;
      den = den * z + kCody[8 + i];
    }
    w = num / den + 1;
    for (double i = 0; i < n; i = i + 1) {
      w = w * g;
      g = g + 1;
    }
  } else {
    const double x2 = x * x;
    double s = kCody[22];
    for (int i = 0; i < 6; ++i) s = s / x2 + kCody[16 + i];
    // Stirling's formula for log Gamma, with s / x as the correction series. Working in logarithms
    // leaves exp as the step that overflows to infinity for large x.
    s = s / x - x + kLogSqrtTwoPi + (x - 0.5) * std::log(x);
    w = std::exp(s);
  }
  // The product or exp above may miss the whole number by rounding error, so the factorial is
  // snapped to the nearest integer.
  if (factorial) return std::floor(w + 0.5);
  return reflected ? r / w : w;
}

double logGamma(double x) {
  double s = kLanczosBase;
  for (int j = 0; j < 6; ++j) s = s + kLanczos[j] / (x + (j + 1));
  // The division by x inside the logarithm turns the series for Gamma(x + 1) into Gamma(x); at x =
  // 0 it makes the logarithm +Inf.
  return (x + 0.5) * std::log(x + 5.5) - x - 5.5 + std::log(kSqrtTwoPi * s / x);
}

namespace {

// The modified Lentz method's steps: a denominator below FPMIN in magnitude
// is replaced by FPMIN; h takes the factor delta, and the fraction has
// settled once delta is within 2^-52 of 1.
inline double lentzClamp(double v) { return std::fabs(v) < kFpMin ? kFpMin : v; }
inline bool lentzSettled(double delta, double* h) {
  *h = *h * delta;
  return std::fabs(delta - 1) < kEps;
}

}  // namespace

bool gammaincKernel(double a, double x, double* out) {
  // The series converges quickly below a + 1, the fraction above it. A NaN argument fails this
  // comparison, goes to the fraction, never settles and ends as false with *out untouched.
  if (x < a + 1) {
    double term = 1 / a, sum = term, ap = a;
    bool stopped = false;
    for (int i = 0; i < 100; ++i) {
      ap = ap + 1;
      // Each term is the previous one times x / (a + i). For a = x = 1 the sum is 1 + 1/2 + 1/6 +
      // ... = e - 1, and the factor exp(-1) makes the result 0.632.
      term = term * x / ap;
      sum = sum + term;
      if (std::fabs(term) < std::fabs(sum) * kEps) {
        stopped = true;
        break;
      }
    }
    if (!stopped) return false;
    *out = sum * std::exp(a * std::log(x) - x - logGamma(a));
    return true;
  }
  // The fraction gives the upper tail, which is why the result is subtracted from 1. The huge c
  // stands in for the infinite starting ratio of Lentz's method.
  double b = x + 1 - a, c = 1 / kFpMin, d = 1 / b, h = d;
  bool stopped = false;
  for (int i = 1; i <= 99 && !stopped; ++i) {
    const double an = -i * (i - a);
    b = b + 2;
    d = lentzClamp(an * d + b);
    c = lentzClamp(b + an / c);
    d = 1 / d;
    stopped = lentzSettled(d * c, &h);
  }
  if (!stopped) return false;
  *out = 1 - std::exp(a * std::log(x) - x - logGamma(a)) * h;
  return true;
}

double betaFunction(double a, double b) {
  if (!(a >= 0 && b >= 0)) return 0 / 0.0;
  // The logarithms are combined before exp, so B(200, 200) stays finite although Gamma(200) alone
  // would overflow.
  return std::exp(logGamma(a) + logGamma(b) - logGamma(a + b));
}

bool betaincKernel(double x, double a, double b, double* out) {
  if (!(x >= 0 && x <= 1)) {
    *out = 0 / 0.0;
    return true;
  }
  // The ends skip the logarithms of zero. The factor is computed before the swap below, but
  // exchanging a with b and x with 1 - x leaves it unchanged, so it serves both cases.
  const double f = (x == 0 || x == 1)
                       ? 0
                       : std::exp(logGamma(a + b) - logGamma(a) - logGamma(b) + b * std::log(1 - x) + a * std::log(x));
  bool swapped = false;
  // The fraction converges fast only below this point; above it I_x(a, b) = 1 - I_(1-x)(b, a) is
  // used. For a = 2, b = 3 the limit is 3/7, so x = 0.5 is swapped.
  if (x >= (a + 1) / (a + b + 2)) {
    const double t = a;
    a = b;
    b = t;
    x = 1 - x;
    swapped = true;
  }
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1;
  double d = lentzClamp(1 - qab * x / qap);
  d = 1 / d;
  double h = d;
  bool stopped = false;
  for (int m = 1; m <= 99; ++m) {
    const int m2 = 2 * m;
    // Each round applies two coefficients of the fraction, this one and the negative one below.
    // Convergence is tested after the second only.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = lentzClamp(1 + aa * d);
    c = lentzClamp(1 + aa / c);
    d = 1 / d;
    h = h * d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = lentzClamp(1 + aa * d);
    c = lentzClamp(1 + aa / c);
    d = 1 / d;
    if (lentzSettled(d * c, &h)) {
      stopped = true;
      break;
    }
  }
  if (!stopped) return false;
  double v = f * h / a;
  if (swapped) v = 1 - v;
  *out = v;
  return true;
}

// ---------------------------------------------------------------------------
// Elliptic functions

namespace {

constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourTenthsPi = 1.2566370614359172;
constexpr double kSixTenthsPi = 1.8849555921538759;
constexpr double kMeanStop = 1.1102230246251565e-15;  // 5 * 2^-52
constexpr double kNudge = 1.000000000000222;          // 1 + 1000 * 2^-52

// The descending Landen transformation of the angle for 0 <= m < 1: the
// first kind (F) or the second kind (E, which also needs F). a receives the
// final mean. False past the round limit.
bool landen(double phi, double m, bool second, double* F, double* E, double* aFinal) {
  const double sigma = phi > 0 ? 1 : -1;
  phi = std::fabs(phi);
  double a = 1, b = std::sqrt(1 - m), c = (1 - b) / 2, p = 1;
  double t = 1 - m / 2, w = 0;
  const int limit = second ? 100 : 101;
  int rounds = 0;
  while (c != 0) {
    if (!second) {
      // At an odd multiple of pi/2 the tangent's sign and the floor can disagree. For phi = pi/2
      // the rounded tangent is large and positive while the floor is already 1, which would add pi
      // too much; the nudge moves phi past the pole so both agree.
      if (std::floor((phi + kHalfPi) / kPi) == (phi + kHalfPi) / kPi) phi = phi * kNudge;
      phi = phi + std::atan((b / a) * std::tan(phi)) + kPi * std::floor((phi + kHalfPi) / kPi);
    } else {
      // Here the offset follows the tangent's sign instead: at pi/2 a positive tangent gives
      // floor(0.9) = 0 and a negative one floor(1.1) = 1, so the branch stays consistent.
      const double q = std::tan(phi) > 0 ? kFourTenthsPi : kSixTenthsPi;
      phi = phi + std::atan((b / a) * std::tan(phi)) + kPi * std::floor((phi + q) / kPi);
      // w uses the angle just updated, and t uses p before it is doubled; moving either line
      // changes the sums for E.
      w = w + c * std::sin(phi);
      t = t - p * c * c;
    }
    p = 2 * p;
    const double an = a - c;
    if (std::fabs(an - a) < (std::fabs(a) + std::fabs(an)) * kMeanStop) break;
    // b needs the old mean, so a is replaced only after b and c are formed.
    b = std::sqrt(b * a);
    if (++rounds > limit) return false;
    c = (an - b) / 2;
    a = an;
  }
  *F = sigma * phi / (p * a);
  if (E) *E = t * *F + sigma * w;
  if (aFinal) *aFinal = a;
  return true;
}

}  // namespace

bool jacobiElliptic(double u, double m, double tol, double* am, double* sn, double* cn, double* dn, double* work,
                    int64_t capacity) {
  // At m = 1 the functions become hyperbolic and work is not touched.
  if (m == 1) {
    const double s = 1 / std::cosh(u);
    if (am) *am = 2 * std::atan(std::exp(u)) - kHalfPi;
    if (sn) *sn = std::tanh(u);
    if (cn) *cn = s;
    if (dn) *dn = s;
    return true;
  }
  if (!(m >= 0 && m <= 1) || capacity < 1) return false;
  double* a = work;
  double* b = work + capacity;
  double* c = work + 2 * capacity;
  double* phi = work + 3 * capacity;
  a[0] = 1;
  b[0] = std::sqrt(1 - m);
  c[0] = std::sqrt(m);
  int64_t n = 0;
  if (std::fabs(c[0]) > tol) {
    for (int64_t i = 1;; ++i) {
      // Checked before the writes, so index i stays inside each quarter of work.
      if (i >= capacity) return false;
      a[i] = (a[i - 1] + b[i - 1]) / 2;
      b[i] = std::sqrt(a[i - 1] * b[i - 1]);
      c[i] = (a[i - 1] - b[i - 1]) / 2;
      n = i;
      if (std::fabs(c[i]) <= tol) break;
    }
  }
  // The exponent is capped to keep the cast to int in range; 2^2000 is already infinite as a
  // double.
  phi[n] = std::ldexp(1.0, int(n < 2000 ? n : 2000)) * a[n] * u;
  // The angle is walked back from level n to 0, which is why every a and c was stored. Only the
  // sine's argument is reduced modulo 2 pi; the running angle keeps its full size.
  for (int64_t j = n; j >= 1; --j) phi[j - 1] = (phi[j] + std::asin((c[j] / a[j]) * std::sin(std::fmod(phi[j], kTwoPi)))) / 2;
  const double amp = std::fmod(phi[0], kTwoPi);
  const double s = std::sin(amp);
  if (am) *am = amp;
  if (sn) *sn = s;
  if (cn) *cn = std::cos(amp);
  if (dn) *dn = std::sqrt(1 - m * s * s);
  return true;
}

namespace {

// The common parameter transformation of ellipticF and ellipticE: kind 1
// for m > 1 (reciprocal parameter), -1 for m < 0 (imaginary modulus), 0 for
// none; s the factor of the back-transformation.
int transformParameter(double* phi, double* m, double* s) {
  if (*m > 1) {
    *s = std::sqrt(*m);
    // Formed before *m is overwritten. For m = 4 and phi = 0.3, v is 0.591, the new angle 0.632,
    // the new m 0.25 and s 2. Beyond |v| = 1 the integral is not real, hence the NaN.
    const double v = std::sqrt(*m) * std::sin(*phi);
    *phi = std::fabs(v) > 1 ? 0 / 0.0 : std::asin(v);
    *m = 1 / *m;
    return 1;
  }
  // The new parameter lies between 0 and 1: m = -3 gives s = 2 and m = 0.75.
  if (*m < 0) {
    *s = std::sqrt(1 - *m);
    *phi = kHalfPi - *phi;
    *m = *m / (*m - 1);
    return -1;
  }
  *s = 1;
  return 0;
}

}  // namespace

bool ellipticF(double phi, double m, double* F) {
  if (m == 1) {
    const double s = std::sin(phi);
    *F = std::log((1 + s) / (1 - s)) / 2;
    return true;
  }
  double s = 1;
  const int kind = transformParameter(&phi, &m, &s);
  double f = 0, a = 1;
  if (!landen(phi, m, false, &f, nullptr, &a)) return false;
  if (kind == 1) f = f / s;
  // pi / (2a) is the complete integral of the transformed parameter, obtained from the mean landen
  // has already computed. At phi = 0 it cancels f.
  if (kind == -1) f = (kPi / (2 * a) - f) / s;
  *F = f;
  return true;
}

bool ellipticE(double phi, double m, double* E) {
  if (m == 1) {
    const double s = std::sin(phi);
    const double k = std::floor((phi + kHalfPi) / kPi);
    *E = std::fmod(k, 2) != 0 ? 2 - s : s;
    return true;
  }
  double s = 1;
  const int kind = transformParameter(&phi, &m, &s);
  double f = 0, e = 0;
  if (!landen(phi, m, true, &f, &e, nullptr)) return false;
  if (kind == 1) {
    // The first-kind value of the transformed angle and parameter.
    double f1 = 0;
    if (!landen(phi, m, false, &f1, nullptr, nullptr)) return false;
    // m is the reciprocal parameter here and s the root of the original one.
    e = s * (e - (1 - m) * f1);
  } else if (kind == -1) {
    // With theta = pi/2 - t the integrand sqrt(1 - m sin^2 t) becomes
    // s sqrt(1 - m' sin^2 theta), so E(phi|m) = s (E(m') - E(pi/2 - phi|m')).
    double K = 0, Ec = 0;
    if (!completeEllipticKE(m, kEps, &K, &Ec)) return false;
    e = s * (Ec - e);
  }
  *E = e;
  return true;
}

bool completeEllipticKE(double m, double tol, double* K, double* E) {
  if (m == 1) {
    if (K) *K = 1 / 0.0;
    if (E) *E = 1;
    return true;
  }
  if (!(m >= 0 && m <= 1)) return false;
  // A tolerance below eps (or NaN) could never be met.
  if (!(tol >= kEps)) tol = kEps;
  // S starts as the first squared difference, m, and gathers p * c^2 from each round for E = K *
  // (1 - S / 2).
  double a = 1, b = std::sqrt(1 - m), S = m, p = 1, an = 1;
  for (int round = 0;; ++round) {
    if (round >= 100) return false;
    an = (a + b) / 2;
    const double bn = std::sqrt(a * b);
    const double c = (a - b) / 2;
    p = 2 * p;
    S = S + p * c * c;
    // Leaving before a and b are replaced is harmless because K is taken from an, already the
    // newest mean.
    if (p * c * c <= tol) break;
    a = an;
    b = bn;
  }
  const double k = kPi / (2 * an);
  if (K) *K = k;
  if (E) *E = (1 - S / 2) * k;
  return true;
}

double dilogarithm(double x) {
  if (x != x) return x;
  constexpr double kPiSquaredOverSix = 1.6449340668482264;
  double u = 0, sigma = 1;
  // The reciprocal and then the reflection bring a positive x into [0.5, 1], with u collecting the
  // added terms and sigma the sign. x = 4 becomes 0.25, then 0.75, with sigma back at 1.
  if (x > 1) {
    const double l = std::log(x);
    u = -(l * l) / 2;
    x = 1 / x;
    sigma = -1;
  }
  if (x < 0.5) {
    u = u + sigma * (kPiSquaredOverSix - std::log(x) * std::log(1 - x));
    x = 1 - x;
    sigma = -sigma;
  }
  // The count follows the reduced x: 6 terms at x = 1, 18 at x = 0.5.
  const double n = std::floor(4 / (x * x)) + 2;
  const double y = 1 - x;
  double s = 0;
  // Nested from the smallest term, this sums y^k / k^2.
  for (double k = n; k >= 1; k = k - 1) s = (1 / (k * k) + s) * y;
  return -u - sigma * s;
}
