// Laguerre's method and the companion-matrix root finders.
//
// The iterations evaluate p, p' and p'' together as sums of powers, constant
// term first, and take the step n*p / (p' +- sqrt(D)) with
// D = (n-1)((n-1)p'^2 - n p p''), the sign chosen for the larger divisor.
// Every root is the result of its search on the deflated polynomial of the
// moment (no polishing against the original), so the order of the slots is
// the order in which the roots were found. Complex numbers are kept as pairs
// of doubles and every operation is written out, so that the results do not
// depend on a library's complex division.
#include "numeric/roots.h"

#include <cmath>

#include "numeric/eigen.h"
#include "numeric/schur.h"

namespace {

constexpr int kMaxIterations = 200;
constexpr int kMaxStarts = 29;
constexpr double kTol = 1e-7;

// With kTol = 1e-7 degree 4 gives about 1.8e-9, while from degree 5 on e^-n * tol is below the
// floor and 1e-9 holds.
double effectiveTol(int32_t n, double tol) { return std::fmax(std::exp(-double(n)) * tol, 1e-9); }

struct Cx {
  double re, im;
};
Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx scale(Cx a, double s) { return {a.re * s, a.im * s}; }

// p, p', p'' at z for complex coefficients (ai null: real ones).
void evaluate(const double* ar, const double* ai, int32_t n, Cx z, Cx* p, Cx* d1, Cx* d2) {
  // w runs through 1, z, z^2 and so on, one power serving all three sums. For x^2 - 3x + 2 the
  // pass j = 0 adds 2 to p, -3 to p' and 1*2*1 = 2 to p''; the index tests stop each derivative
  // where its coefficients run out.
  Cx w{1.0, 0.0};
  *p = *d1 = *d2 = Cx{0.0, 0.0};
  for (int32_t j = 0; j <= n; ++j) {
    const auto coef = [&](int32_t k) { return Cx{ar[k], ai ? ai[k] : 0.0}; };
    *p = add(*p, mul(coef(n - j), w));
    if (n - j - 1 >= 0) *d1 = add(*d1, mul(scale(coef(n - j - 1), double(j + 1)), w));
    if (n - j - 2 >= 0) *d2 = add(*d2, mul(scale(coef(n - j - 2), double(j + 1) * double(j + 2)), w));
    w = mul(w, z);
  }
}

// The real evaluation of the same sums at x.
void evaluateReal(const double* a, int32_t n, double x, double* p, double* d1, double* d2) {
  double w = 1.0;
  *p = *d1 = *d2 = 0.0;
  for (int32_t j = 0; j <= n; ++j) {
    *p += a[n - j] * w;
    if (n - j - 1 >= 0) *d1 += (double(j + 1) * a[n - j - 1]) * w;
    if (n - j - 2 >= 0) *d2 += (double(j + 1) * double(j + 2) * a[n - j - 2]) * w;
    w *= x;
  }
}

// The principal square root of d.
Cx principalSqrt(Cx d) {
  const double m2 = d.re * d.re + d.im * d.im;
  if (m2 == 0.0) return {0.0, 0.0};
  const double r = std::sqrt(m2);
  Cx s;
  // Each branch adds magnitudes under the root, so no digits cancel: 3 + 4i has r = 5 and gives 2
  // + 1i. complexStep settles the sign afterwards, so either root of d serves it.
  if (d.re < 0) {
    s.im = std::sqrt((r - d.re) * 0.5);
    s.re = d.im / (2.0 * s.im);
  } else {
    s.re = std::sqrt((r + d.re) * 0.5);
    s.im = d.im / (2.0 * s.re);
  }
  return s;
}

// One complex Laguerre step with the root s of the discriminant: true when
// the search has converged (the step is then not applied).
bool complexStep(Cx p, Cx g, Cx s, int32_t n, double tolEff, Cx* z) {
  // A negative Re(g * conj(s)) means g + s is shorter than g - s, so s is turned round to get the
  // longer divisor.
  if (g.re * s.re + g.im * s.im < 0) s = {-s.re, -s.im};
  const Cx den = add(g, s);
  const double f = double(n) / (den.re * den.re + den.im * den.im);
  const Cx dz = scale(mul(p, Cx{den.re, -den.im}), f);
  // A zero den makes f infinite and the product zero, hence dz NaN. That happens where p, p' and
  // p'' all vanish, as at a triple root, and z then stays where it is.
  if (std::isnan(dz.re) || std::isnan(dz.im)) return true;
  if (std::fabs(dz.re) < tolEff && std::fabs(dz.im) < tolEff) return true;
  z->re -= dz.re;
  z->im -= dz.im;
  return false;
}

Cx discriminant(Cx p, Cx g, Cx h, int32_t n) {
  const double n1 = double(n - 1);
  const Cx gg = scale(mul(g, g), n1);
  const Cx ph = scale(mul(p, h), double(n));
  return scale(Cx{gg.re - ph.re, gg.im - ph.im}, n1);
}

// Synthetic division by (t - x), upwards because each step needs the already updated a[k]. {1, -3,
// 2} with x = 1 becomes {1, -2, 0}: the quotient in a[0..n-1] and the remainder in a[n], which
// drops out when the caller lowers n.
void deflateLinear(double* a, int32_t n, double x) {
  for (int32_t k = 0; k < n; ++k) a[k + 1] = a[k + 1] + a[k] * x;
}

}  // namespace

bool laguerreRootReal(const double* a, int32_t n, double* z, double tol) {
  const double tolEff = effectiveTol(n, tol);
  bool realMode = z[1] < 0;
  Cx c{z[0], realMode ? 0.0 : z[1]};
  bool converged = false;
  for (int it = 0; it < kMaxIterations && !converged; ++it) {
    if (realMode) {
      double p, g, h;
      evaluateReal(a, n, c.re, &p, &g, &h);
      // For x^2 - 3x + 2 from x = 0: p = 2, g = -3, h = 2, so d = 9 - 8 = 1, s turns to -1, den =
      // -4 and the step is -1, which lands on the root 1 at once.
      const double d = double(n - 1) * (double(n - 1) * (g * g) - double(n) * p * h);
      if (d >= 0) {
        double s = std::sqrt(d);
        if (g < 0) s = -s;
        const double den = g + s;
        const double step = den == 0 ? 0.0 : double(n) * p / den;
        if (std::fabs(step) < tolEff) {
          converged = true;
        } else {
          c.re -= step;
        }
        continue;
      }
      // The square root of a negative d is purely imaginary, so the step can leave the real axis,
      // and the search stays complex from here on. A NaN d comes this way too; its NaN step ends
      // the search.
      realMode = false;
      c.im = 0.0;
      converged = complexStep(Cx{p, 0.0}, Cx{g, 0.0}, Cx{0.0, std::sqrt(-d)}, n, tolEff, &c);
      continue;
    }
    Cx p, g, h;
    evaluate(a, nullptr, n, c, &p, &g, &h);
    converged = complexStep(p, g, principalSqrt(discriminant(p, g, h, n)), n, tolEff, &c);
  }
  z[0] = c.re;
  if (realMode)
    z[1] = -1.0;
  else
    z[1] = std::fabs(c.im) >= tolEff ? std::fabs(c.im) : -1.0;
  return converged;
}

int32_t polyRootsLaguerre(double* a, int32_t n, double* re, double* im) {
  const double f = 1.0 / a[0];
  a[0] = 1.0;
  for (int32_t k = 1; k <= n; ++k) a[k] = a[k] * f;
  // A zero constant term means a factor x; dropping it leaves the exact quotient.
  while (n > 0 && a[n] == 0) {
    re[n - 1] = im[n - 1] = 0;
    --n;
  }
  int32_t result = 0;
  while (n > 2) {
    double z[2] = {1.0, -1.0};
    bool found = false;
    for (int start = 1; start <= kMaxStarts && !found; ++start) {
      z[0] = double(start);
      z[1] = -1.0;
      // complexStep counts a NaN step as converged, so a NaN z has to be refused here for the next
      // start to get its turn.
      found = laguerreRootReal(a, n, z, kTol) && !std::isnan(z[0]) && !std::isnan(z[1]);
    }
    if (!found) {
      // Every start failed: the last iterate's real part stands as a real root.
      z[0] = std::isfinite(z[0]) ? z[0] : 0.0;
      z[1] = -1.0;
    }
    if (z[1] < 0) {
      re[n - 1] = z[0];
      im[n - 1] = 0;
      deflateLinear(a, n, z[0]);
      --n;
    } else {
      const double x = z[0], y = z[1];
      result = 1;
      re[n - 1] = x;
      im[n - 1] = y;
      re[n - 2] = x;
      im[n - 2] = -y;
      // The pair's quadratic factor is t^2 + b*t + c. With the pair +-i, {1, -1, 1, -1} becomes
      // {1, -1, 0, 0}: the quotient t - 1 and two remainders that the lower n cuts off.
      const double b = x * (-2.0), c = x * x + y * y;
      for (int32_t k = 0; k <= n - 2; ++k) {
        a[k + 1] = a[k + 1] - b * a[k];
        a[k + 2] = a[k + 2] - c * a[k];
      }
      n -= 2;
    }
  }
  if (n == 1) {
    re[0] = (-1.0 / a[0]) * a[1];
    im[0] = 0;
  } else if (n == 2) {
    const double disc = a[1] * a[1] - (a[0] * a[2]) * 4.0;
    if (disc < 0) {
      result = 1;
      const double s = std::sqrt(-disc);
      re[0] = re[1] = (-1.0 / (2.0 * a[0])) * a[1];
      // Below 1e-7 the pair is written as a double real root, though the answer stays 1.
      if (s < 1e-7) {
        im[0] = im[1] = 0;
      } else {
        // Here the member with the positive imaginary part takes the lower slot, the reverse of
        // the pairs found in the loop.
        im[0] = s / (2.0 * a[0]);
        im[1] = (-1.0 / (2.0 * a[0])) * s;
      }
    } else {
      const double s = std::sqrt(disc);
      re[0] = (s - a[1]) / (2.0 * a[0]);
      re[1] = (-a[1] - s) / (2.0 * a[0]);
      im[0] = im[1] = 0;
    }
  }
  return result;
}

bool laguerreRootComplex(const double* ar, const double* ai, int32_t n, double* z, double tol) {
  const double tolEff = effectiveTol(n, tol);
  Cx c{z[0], z[1]};
  bool converged = false;
  for (int it = 0; it < kMaxIterations && !converged; ++it) {
    Cx p, g, h;
    evaluate(ar, ai, n, c, &p, &g, &h);
    converged = complexStep(p, g, principalSqrt(discriminant(p, g, h, n)), n, tolEff, &c);
  }
  z[0] = c.re;
  z[1] = c.im;
  return converged;
}

int32_t polyRootsLaguerreComplex(double* ar, double* ai, int32_t n, double* re, double* im) {
  bool real = true;
  // The test asks whether adding the imaginary part changes the real one: 1 + 1e-17i passes as
  // real, 0 + 1e-17i does not.
  for (int32_t k = 0; k <= n && real; ++k) real = ar[k] + ai[k] == ar[k];
  if (real) return polyRootsLaguerre(ar, n, re, im);
  while (n > 0 && ar[n] == 0 && ai[n] == 0) {
    re[n - 1] = im[n - 1] = 0;
    --n;
  }
  while (n >= 2) {
    double z[2] = {1.0, -1.0};
    for (int start = 1; start <= kMaxStarts; ++start) {
      z[0] = double(start);
      z[1] = -1.0;
      if (!laguerreRootComplex(ar, ai, n, z, kTol)) continue;
      if ((std::isnan(z[0]) || std::isnan(z[1])) && start < 10) continue;
      break;
    }
    re[n - 1] = z[0];
    im[n - 1] = z[1];
    for (int32_t k = 0; k < n; ++k) {
      // The same upward division as deflateLinear, in complex arithmetic.
      const Cx t = add(Cx{ar[k + 1], ai[k + 1]}, mul(Cx{ar[k], ai[k]}, Cx{z[0], z[1]}));
      ar[k + 1] = t.re;
      ai[k + 1] = t.im;
    }
    --n;
  }
  if (n == 1) {
    const double d = ar[0] * ar[0] + ai[0] * ai[0];
    re[0] = -(ar[0] * ar[1] + ai[0] * ai[1]) / d;
    im[0] = (ar[1] * ai[0] - ar[0] * ai[1]) / d;
  }
  return 0;
}

int32_t polyRootsReal(double* a, int32_t n, double* re, double* im, double* work) {
  while (n > 0 && a[n] == 0) {
    re[n - 1] = im[n - 1] = 0;
    --n;
  }
  const int32_t m = n;
  if (m == 0) return 0;
  if (m == 1) {
    re[0] = (-1.0 / a[0]) * a[1];
    im[0] = 0;
    return 0;
  }
  double* C = work;
  const int64_t M = m;
  for (int64_t k = 0; k < M * M; ++k) C[k] = 0.0;
  // First row -a[k+1]/a[0], then ones below the diagonal: x^2 - 3x + 2 gives {3, -2; 1, 0}, whose
  // trace 3 and determinant 2 are the sum and product of the roots.
  for (int32_t k = 0; k < m; ++k) C[k] = (-1.0 / a[0]) * a[k + 1];
  for (int32_t i = 1; i < m; ++i) C[i * M + i - 1] = 1.0;
  int32_t* perm = reinterpret_cast<int32_t*>(C + M * M);
  // a is still untouched here, so the fallback starts from the full coefficients and overwrites
  // slots 0 to m - 1.
  if (!eigenvaluesReal(C, m, perm, re, im)) return polyRootsLaguerre(a, m, re, im);
  for (int32_t k = 0; k < m; ++k)
    if (im[k] != 0 || std::isnan(im[k])) return 1;
  return 0;
}

namespace {

// -u/v by Smith's rule, scaled by the larger part of v.
Cx negQuotient(Cx u, Cx v) {
  // t is the smaller part over the larger, at most 1 in size, so no square of a part of v is
  // formed that could overflow.
  if (std::fabs(v.re) > std::fabs(v.im)) {
    const double t = v.im / v.re, d = 1.0 / (t * v.im + v.re);
    return {((-u.im) * t + (-u.re)) * d, ((-u.im) - (-u.re) * t) * d};
  }
  if (v.re == 0 && v.im == 0) {
    if (u.im == 0) return {-u.re / 0.0, 0.0};
    return {NAN, NAN};
  }
  const double t = v.re / v.im, d = 1.0 / (t * v.re + v.im);
  return {(t * (-u.re) + (-u.im)) * d, (t * (-u.im) - (-u.re)) * d};
}

}  // namespace

void polyRootsComplex(double* ar, double* ai, int32_t n, double* re, double* im, double* work) {
  while (n > 0 && ar[n] == 0 && ai[n] == 0) {
    re[n - 1] = im[n - 1] = 0;
    --n;
  }
  const int32_t m = n;
  const Cx lead{ar[0], ai[0]};
  if (m == 0) return;
  if (m == 1) {
    const Cx r = negQuotient(Cx{ar[1], ai[1]}, lead);
    re[0] = r.re;
    im[0] = r.im;
    return;
  }
  const int64_t M = m;
  double* Cr = work;
  // work holds the real matrix, the imaginary matrix, then 2*m doubles of scratch for
  // schurComplex.
  double* Ci = work + M * M;
  for (int64_t k = 0; k < 2 * M * M; ++k) work[k] = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    const Cx q = negQuotient(Cx{ar[k + 1], ai[k + 1]}, lead);
    Cr[k] = q.re;
    Ci[k] = q.im;
  }
  for (int32_t i = 1; i < m; ++i) Cr[i * M + i - 1] = 1.0;
  if (!schurComplex(Cr, Ci, m, nullptr, nullptr, work + 2 * M * M)) {
    polyRootsLaguerreComplex(ar, ai, m, re, im);
    return;
  }
  for (int32_t k = 0; k < m; ++k) {
    re[k] = Cr[k * M + k];
    im[k] = Ci[k * M + k];
  }
}
