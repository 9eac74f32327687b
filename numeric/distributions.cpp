// The distribution kernels (distributions.h). The formulas are evaluated in
// the order written, so that the results (and the failures of the inner
// iterations) are the same everywhere; no argument is range-checked unless
// said so.
#include "numeric/distributions.h"

#include <cmath>
#include <cstring>

#include "numeric/special.h"

namespace {

// Evaluates densities, distribution functions, inverses and one random draw through functions that
// share a signature: the argument, two parameters (unnamed where unused) and a result pointer.
// findDistribution maps a name to its row of kDistributions, and the caller works through the
// function pointers found there. Simple cases are closed forms; the others go to the
// special-function kernels, and the inverses of the beta and gamma families run the Newton
// iterations of betaInverse and gammaInverse. A NaN result can come with true, while false reports
// a failed computation or reversed uniform bounds, so the two must be kept apart.
constexpr double kC1 = 2.5066282746310005;  // sqrt(2 pi)
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kStepTest = 5.684341886080802e-14;  // 2^-44
constexpr double kNaN = __builtin_nan("");
constexpr double kInf = __builtin_inf();

double erfOf(double v) { return erfKernel(v, false); }

// Normal (mu, sigma)
bool normPdf(double x, double mu, double s, double* out) {
  *out = std::exp(((mu - x) * (x - mu)) / (2 * (s * s))) / (s * kC1);
  return true;
}
bool normCdf(double x, double mu, double s, double* out) {
  *out = (erfOf((x - mu) / (s * kSqrt2)) + 1) * 0.5;
  return true;
}
// Solves normCdf for x: the erf value must be 2p - 1, so p = 0.5 gives mu.
bool normIcdf(double p, double mu, double s, double* out) {
  *out = erfinvKernel(2 * p - 1) * s * kSqrt2 + mu;
  return true;
}

// Uniform (a, b): every kernel fails for b < a, after storing its value.
bool unifPdf(double x, double a, double b, double* out) {
  *out = (a <= x && x < b) ? 1 / (b - a) : 0;
  return !(b < a);
}
// With a = b the middle branch is never reached, so the division by b - a does not happen and the
// result jumps from 0 to 1 at a.
bool unifCdf(double x, double a, double b, double* out) {
  *out = x < a ? 0 : x < b ? (x - a) / (b - a) : 1;
  return !(b < a);
}
bool unifIcdf(double p, double a, double b, double* out) {
  // Written as a negated range test so that a NaN p lands here too. The end points are returned
  // directly, free of the rounding in (b - a)*p + a.
  if (!(p >= 0 && p <= 1)) *out = kNaN;
  else if (p == 0) *out = a;
  else if (p == 1) *out = b;
  else *out = (b - a) * p + a;
  return !(b < a);
}

// Lognormal (mu, sigma of log x)
bool lognPdf(double x, double mu, double s, double* out) {
  const double d = std::log(x) - mu;
  *out = std::exp(-(d * d) / (2 * (s * s))) / (x * s * kC1);
  return true;
}
bool lognCdf(double x, double mu, double s, double* out) {
  *out = (erfOf((std::log(x) - mu) / (s * kSqrt2)) + 1) * 0.5;
  return true;
}
bool lognIcdf(double p, double mu, double s, double* out) {
  if (!(p >= 0 && p <= 1)) *out = kNaN;
  else if (p == 1) *out = kInf;
  else *out = std::exp(erfinvKernel(2 * p - 1) * s * kSqrt2 + mu);
  return true;
}

// Chi-square (k)
bool chi2Pdf(double x, double k, double, double* out) {
  *out = !(x > 0) ? 0 : std::exp((k * std::log(x / 2) - x) * 0.5) / (gammaKernel(k / 2, false) * x);
  return true;
}
// A chi-square variable is a gamma variable of shape k/2 and scale 2, hence the halved arguments.
// chi2Icdf uses the same relation, inverting at scale 1 and doubling the result.
bool chi2Cdf(double x, double k, double, double* out) { return gammaincKernel(k / 2, x / 2, out); }
bool chi2Icdf(double p, double k, double, double* out) {
  double v = 0;
  if (!gammaInverse(p, k / 2, 1, &v)) return false;
  *out = 2 * v;
  return true;
}

// Student's t (nu): the density and the distribution need a whole nu > 0
// that a 32-bit integer holds.
bool wholeDegrees(double nu) { return nu > 0 && nu < 2147483648.0 && std::trunc(nu) == nu; }
bool tPdf(double x, double nu, double, double* out) {
  if (!wholeDegrees(nu)) {
    *out = kNaN;
    return true;
  }
  const double h = (nu + 1) / 2;
  *out = gammaKernel(h, false) /
         (std::pow(x / nu * x + 1, h) * std::sqrt(nu * kPi) * gammaKernel(nu / 2, false));
  return true;
}
bool tCdf(double x, double nu, double, double* out) {
  if (!wholeDegrees(nu)) {
    *out = kNaN;
    return true;
  }
  // One degree of freedom is the standard Cauchy distribution, which has a closed form and needs
  // no beta kernel.
  if (nu == 1) {
    *out = std::atan(x) * kInvPi + 0.5;
    return true;
  }
  if (x == 0) {
    *out = 0.5;
    return true;
  }
  double I = 0;
  if (!betaincKernel(nu / (x * x + nu), nu / 2, 0.5, &I)) return false;
  const double s = x > 0 ? 0.5 : -0.5;
  *out = (1 - I) * s + 0.5;
  return true;
}
bool tIcdf(double p, double nu, double, double* out) {
  // By symmetry only the upper half is solved: p = 0.1 becomes q = 0.9 with central mass 2q - 1 =
  // 0.8, and the sign is restored at the end. A p outside 0..1 makes 2q - 1 exceed 1, which
  // betaInverse answers with NaN.
  const double q = p < 0.5 ? 1 - p : p;
  double y = 0;
  if (!betaInverse(2 * q - 1, 0.5, nu / 2, &y)) return false;
  // y stands for t*t/(t*t + nu), solved here for t.
  const double t = std::sqrt(y * nu / (1 - y));
  *out = p < 0.5 ? -t : t;
  return true;
}

// Exponential (mean mu)
bool expPdf(double x, double mu, double, double* out) {
  *out = x >= 0 ? (1 / mu) * std::exp(-(1 / mu) * x) : 0;
  return true;
}
bool expCdf(double x, double mu, double, double* out) {
  *out = x > 0 ? 1 - std::exp(-x / mu) : 0;
  return true;
}

// Rayleigh (s)
bool raylPdf(double x, double s, double, double* out) {
  *out = x > 0 ? std::exp(-(x * x) / (2 * (s * s))) / (s * s) * x : 0;
  return true;
}
bool raylCdf(double x, double s, double, double* out) {
  *out = x > 0 ? 1 - std::exp(-(x * x) / (2 * (s * s))) : 0;
  return true;
}

// Chi (k)
bool chiPdf(double x, double k, double, double* out) {
  *out = std::exp(-(x * x) / 2) * std::pow(x, k - 1) / (gammaKernel(k / 2, false) * std::pow(2.0, k / 2 - 1));
  return true;
}
// The square of a chi variable is chi-square, so this is chi2Cdf taken at x*x.
bool chiCdf(double x, double k, double, double* out) { return gammaincKernel(k / 2, x * x / 2, out); }

// Half-normal (theta)
bool halfPdf(double x, double th, double, double* out) {
  *out = std::exp(x * x * (th * th) * -kInvPi) * th * kTwoOverPi;
  return true;
}
bool halfCdf(double x, double th, double, double* out) {
  *out = erfOf(x * th * kInvSqrtPi);
  return true;
}

// F (d1, d2)
bool fPdf(double x, double d1, double d2, double* out) {
  if (x < 0) {
    *out = 0;
    return true;
  }
  const double s = d1 * x + d2;
  // The beta function is formed from logarithms because the gamma function itself leaves the range
  // of a double for arguments above about 171.
  const double B = std::exp(logGamma(d2 / 2) + logGamma(d1 / 2) - logGamma((d1 + d2) / 2));
  *out = std::pow(d1 * x / s, d1 / 2) * std::pow(d2 / s, d2 / 2) / (B * x);
  return true;
}
bool fCdf(double x, double d1, double d2, double* out) {
  double I = 0;
  if (!betaincKernel(d2 / (x * d1 + d2), d2 / 2, d1 / 2, &I)) return false;
  *out = 1 - I;
  return true;
}
bool fIcdf(double p, double d1, double d2, double* out) {
  double y = 0;
  if (!betaInverse(p, d1 / 2, d2 / 2, &y)) return false;
  *out = y * d2 / ((1 - y) * d1);
  return true;
}

// Beta (a, b)
bool betaPdf(double x, double a, double b, double* out) {
  *out = (x > 0 && x < 1) ? std::pow(1 - x, b - 1) / betaFunction(a, b) * std::pow(x, a - 1) : 0;
  return true;
}
bool betaCdf(double x, double a, double b, double* out) {
  if (x > 0 && x < 1) return betaincKernel(x, a, b, out);
  *out = x <= 0 ? 0 : 1;
  return true;
}
bool betaIcdf(double p, double a, double b, double* out) { return betaInverse(p, a, b, out); }

// Cauchy (location a, scale b)
bool cauchyPdf(double x, double a, double b, double* out) {
  const double z = (x - a) / b;
  *out = 1 / ((z * z + 1) * b * kPi);
  return true;
}
bool cauchyCdf(double x, double a, double b, double* out) {
  *out = std::atan((x - a) / b) * kInvPi + 0.5;
  return true;
}

// Gamma (shape a, scale b)
bool gammaPdf(double x, double a, double b, double* out) {
  *out = std::exp(-x / b) * std::pow(x, a - 1) / (gammaKernel(a, false) * std::pow(b, a));
  return true;
}
bool gammaCdf(double x, double a, double b, double* out) { return gammaincKernel(a, x / b, out); }
bool gammaIcdf(double p, double a, double b, double* out) { return gammaInverse(p, a, b, out); }

// Laplace (mu, b)
bool laplacePdf(double x, double mu, double b, double* out) {
  *out = std::exp(-std::fabs(x - mu) / b) / (2 * b);
  return true;
}
bool laplaceCdf(double x, double mu, double b, double* out) {
  // The sign lets one formula serve both sides: above mu it reduces to 1 - exp(-(x - mu)/b)/2,
  // otherwise to exp((x - mu)/b)/2.
  const double s = x > mu ? 1 : -1;
  *out = (s * (1 - std::exp(s * (mu - x) / b)) + 1) * 0.5;
  return true;
}

// Weibull (shape a, scale b)
bool weibPdf(double x, double a, double b, double* out) {
  *out = std::exp(-std::pow(x / b, a)) / std::pow(b, a) * std::pow(x, a - 1) * a;
  return true;
}
bool weibCdf(double x, double a, double b, double* out) {
  *out = 1 - std::exp(-std::pow(x / b, a));
  return true;
}

// A null function pointer means the table has no such kernel for that distribution, so test it
// before calling. A null synonym is handled by nameIs.
const DistributionRow kDistributions[] = {
    {"norm", "normal", 0, {0, 1}, normPdf, normCdf, normIcdf, nullptr},
    {"unif", "uniform", 0, {0, 1}, unifPdf, unifCdf, unifIcdf, nullptr},
    {"logn", "lognormal", 0, {0, 1}, lognPdf, lognCdf, lognIcdf, nullptr},
    {"chi2", "chisquare", 3, {0, 0}, chi2Pdf, chi2Cdf, chi2Icdf, nullptr},
    {"student", "t", 3, {0, 0}, tPdf, tCdf, tIcdf, nullptr},
    {"exp", "exponential", 3, {0, 0}, expPdf, expCdf, nullptr, nullptr},
    {"rayl", "rayleigh", 3, {0, 0}, raylPdf, raylCdf, nullptr, nullptr},
    {"chi", nullptr, 3, {0, 0}, chiPdf, chiCdf, nullptr, nullptr},
    {"half-normal", nullptr, 3, {0, 0}, halfPdf, halfCdf, nullptr, nullptr},
    {"f", nullptr, 4, {0, 0}, fPdf, fCdf, fIcdf, nullptr},
    {"beta", nullptr, 4, {0, 0}, betaPdf, betaCdf, betaIcdf, nullptr},
    {"cauchy", nullptr, 4, {0, 0}, cauchyPdf, cauchyCdf, nullptr, nullptr},
    {"gamma", nullptr, 4, {0, 0}, gammaPdf, gammaCdf, gammaIcdf, gammaRandomDraw},
    {"laplace", nullptr, 4, {0, 0}, laplacePdf, laplaceCdf, nullptr, nullptr},
    {"weib", "weibull", 4, {0, 0}, weibPdf, weibCdf, nullptr, nullptr},
};

bool nameIs(const char* table, const char* name, int32_t length) {
  // Lengths are compared first, so "chi" cannot match "chi2" and memcmp stays inside both strings;
  // name needs no terminating zero.
  return table && int32_t(std::strlen(table)) == length && std::memcmp(table, name, size_t(length)) == 0;
}

// The damped Newton iterations' stopping test on the last step.
bool stepSettled(double step, double v) { return std::fabs(step) <= kStepTest * (v > 1 ? v : 1); }

}  // namespace

// The row belongs to the static table and must not be freed; an unknown name gives null.
const DistributionRow* findDistribution(const char* name, int32_t length) {
  for (const DistributionRow& row : kDistributions)
    if (nameIs(row.name, name, length) || nameIs(row.synonym, name, length)) return &row;
  return nullptr;
}

bool betaInverse(double p, double a, double b, double* out) {
  if (!(a >= 0 && b >= 0 && p >= 0 && p <= 1)) {
    *out = kNaN;
    return true;
  }
  // Starts at the mean, kept off 0 and 1, where the powers in the step below can become zero or
  // infinite.
  double u = a / (a + b);
  if (u < 1.4901e-08) u = 1.4901e-08;
  else if (u > 0.999999985099) u = 0.999999985099;
  // Any value above the tolerance would do: it keeps stepSettled from succeeding before the first
  // real step.
  double step = 1.0;
  for (int it = 0; it < 100; ++it) {
    if (stepSettled(step, u)) {
      *out = u;
      return true;
    }
    double I = 0;
    if (!betaincKernel(u, a, b, &I)) return false;
    // The Newton step, (I - p) divided by the beta density at u.
    step = (I - p) * betaFunction(a, b) / (std::pow(1 - u, b - 1) * std::pow(u, a - 1));
    // A step that would pass 0 is replaced by a cut to an eighth: u = 0.2 with step 0.3 goes to
    // 0.025. Past 1, the gap to 1 shrinks likewise, so 0.8 goes to 0.975.
    if (u < step) {
      u = u * 0.125;
    } else {
      const double old = u;
      u = u - step;
      if (u > 1) u = 1 - (1 - old) * 0.125;
    }
  }
  return false;
}

bool gammaInverse(double p, double a, double b, double* out) {
  if (!(a >= 0 && b >= 0 && p >= 0 && p <= 1)) {
    *out = kNaN;
    return true;
  }
  if (p == 0) {
    *out = 0;
    return true;
  }
  if (p == 1) {
    *out = kInf;
    return true;
  }
  // The start is the mode a - 1 (0.1 for small a) in units of the scale b:
  // a start that ignores b lies, for a scale far from 1, where both the
  // distribution and the density round to 0 or 1, and the first step is
  // then infinite or NaN.
  double v = (a > 1.1 ? a - 1 : 0.1) * b;
  double step = 1.0;
  for (int it = 0; it < 100; ++it) {
    if (stepSettled(step, v)) {
      *out = v;
      return true;
    }
    const double s = v / b;
    double P = 0;
    if (!gammaincKernel(a, s, &P)) return false;
    const double density = std::exp(-s) * std::pow(v, a - 1) / (gammaKernel(a, false) * std::pow(b, a));
    step = (P - p) / density;
    // A density that has underflowed to 0 ends the search here instead of carrying infinity or NaN
    // through the remaining passes.
    if (!std::isfinite(step)) return false;
    v = v - step;
    // v already has the step taken off, so this equals half the previous value: from 1 with step
    // 3, v is -2 and becomes 0.5.
    if (v < 0) v = v + (step - v) * 0.5;
  }
  return false;
}

bool gammaRandomDraw(UniformSource source, void* state, double a, double b, double* out) {
  if (!(a >= 0 && b >= 0)) {
    *out = kNaN;
    return true;
  }
  if (a == 1) {
    *out = -std::log(source(state)) * b;
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For shape below 1, an accepted pair makes s/(s + t) a beta variable with parameters a and 1
    // - a; multiplied by an exponential draw it has the gamma distribution of shape a.
    if (a < 1) {
      const double s = std::pow(source(state), 1 / a);
      const double t = std::pow(source(state), 1 / (1 - a));
      if (s + t <= 1) {
        *out = -std::log(source(state)) * s / (s + t) * b;
        return true;
      }
      continue;
    }
    const double c = 3 * a - 0.75, d = a - 1;
    // The order and number of source calls fix which values a given state produces, so changing
    // them changes reproducible sequences.
    const double u1 = source(state), u2 = source(state);
    const double w = u1 * (1 - u1);
    // For shape above 1, proposes a point around the mode d and rejects negative ones. u1 = 0.5
    // gives y = 0 and g = d, with z = u2*u2.
    const double y = std::sqrt(c / w) * (u1 - 0.5);
    const double g = d + y;
    if (g < 0) continue;
    const double z = 64 * w * w * w * u2 * u2;
    // The first test accepts without logarithms; the exact one is evaluated only when it fails.
    if (z <= 1 - 2 * y * y / g || std::log(z) <= 2 * (d * std::log(g / d) - y)) {
      *out = g * b;
      return true;
    }
  }
  // After 100 rejected attempts the draw fails and *out is left unwritten.
  return false;
}
