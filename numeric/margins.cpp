// The margin sweep. The angle grows by repeated addition of pi/200 from
// -pi/200, so that it passes through 0 exactly, where L is real; a sign flag
// of Im L with a dead band of 2^-52 keeps rounding noise near the real axis
// from counting as crossings.
#include "numeric/margins.h"

#include <cmath>
#include <limits>

#include "numeric/freq_response.h"
#include "numeric/sysconvert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = kPi / 200;
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr int kBisections = 20;

struct Loop {
  const double* num;
  int32_t numDegree;
  const double* den;
  int32_t n;
  void at(double theta, double* re, double* im) const {
    evalRationalAtComplex(num, numDegree, den, n, std::cos(theta), std::sin(theta), re, im);
  }
  void atMinusOne(double* re, double* im) const { evalRationalAtComplex(num, numDegree, den, n, -1, 0, re, im); }
};

// The state of the sweep: the gain margins, their angles and whether the
// first crossing has set them.
struct GainMargins {
  double* gm;
  double* wgm;
  bool set;

  // The two replacing rules for a crossing at angle v with real part x.
  void replace(double x, double v) {
    if (x < -1 / gm[1] && !(x <= -1 && gm[1] >= 1)) {
      gm[1] = -1 / x;
      wgm[1] = v;
    } else if (-1 / gm[0] < x && (gm[0] > 1 || x < 1)) {
      gm[0] = -1 / x;
      wgm[0] = v;
    }
  }
  void cross(double x, double v) {
    if (set) {
      replace(x, v);
      return;
    }
    gm[0] = gm[1] = -1 / x;
    wgm[0] = wgm[1] = v;
    set = true;
  }
};

// Bisects [theta - step, theta] on a flag of L that is `low` at the lower
// end, and answers the midpoint of the last interval.
template <typename Flag>
double bisect(const Loop& L, double theta, bool low, Flag flag) {
  double lo = theta - kStep, hi = theta;
  for (int k = 0; k < kBisections; ++k) {
    const double mid = 0.5 * (lo + hi);
    double re, im;
    L.at(mid, &re, &im);
    if (flag(re, im) == low) lo = mid;
    else hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

bool isStableDiscrete(double* p, int32_t n) {
  int32_t a = n;
  while (a > 0 && p[0] == 0) {
    ++p;
    --a;
  }
  if (p[0] == 0) return false;
  if (p[0] < 0)
    for (int32_t k = 0; k <= a; ++k) p[k] = -p[k];
  while (a > 0) {
    const double k = p[a] / p[0];
    int32_t i = 0;
    for (; i < a - i; ++i) {
      const double c = p[i];
      p[i] = c - k * p[a - i];
      p[a - i] = p[a - i] - c * k;
    }
    if (i == a - i) p[i] = (1 - k) * p[i];
    --a;
    if (!(p[0] > 0)) return false;
  }
  return true;
}

bool stabilityMarginsDiscrete(const double* den, int32_t n, const double* num, int32_t numDegree, double* pm,
                              double* wpm, double* gm, double* wgm, double* work) {
  for (int32_t k = 0; k <= n; ++k) work[k] = den[k];
  for (int32_t k = 0; k <= numDegree; ++k) work[n - numDegree + k] += num[k];
  if (!isStableDiscrete(work, n)) return false;

  const Loop L{num, numDegree, den, n};
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  GainMargins g{gm, wgm, false};
  gm[0] = gm[1] = wgm[0] = wgm[1] = kNaN;  // kept only when no crossing sets them
  *wpm = kNaN;
  double sum = 0, size = 0;
  for (int32_t k = 0; k <= n; ++k) {
    sum = sum + den[k];
    size = size + std::fabs(den[k]);
  }
  double theta = -kStep;
  if (std::fabs(sum / size) < 1e-6) {
    // A pole at z = 1.
    gm[0] = -std::numeric_limits<double>::infinity();
    gm[1] = std::numeric_limits<double>::infinity();
    wgm[0] = 0;
    wgm[1] = kPi;
    g.set = true;
    theta = kStep;
  }
  const auto below = [](double, double im) { return im < 0; };
  const auto inside = [](double re, double im) { return re * re + im * im < 1; };
  double re, im;
  L.at(theta, &re, &im);
  bool neg = below(re, im), in = inside(re, im);
  *pm = 10;
  for (;;) {
    theta = theta + kStep;
    if (!(theta <= 1.01 * kPi)) break;
    L.at(theta, &re, &im);
    const bool negNow = neg ? im < kEps : im < -kEps, inNow = inside(re, im);
    if (im == 0) {
      g.cross(re, theta);
    } else if (negNow != neg) {
      double xr, xi;
      if (theta >= kPi) {
        L.atMinusOne(&xr, &xi);
        g.cross(xr, kPi);
      } else {
        const double v = bisect(L, theta, neg, below);
        L.at(v, &xr, &xi);
        g.cross(xr, v);
      }
    }
    if (inNow != in) {
      const double u = bisect(L, theta, in, inside);
      double ur, ui;
      L.at(u, &ur, &ui);
      const double margin = std::fabs(std::atan2(-ui, -ur));
      if (margin < *pm) {
        *pm = margin;
        // Past pi the sweep meets the mirror images of the crossings just
        // below it (L(conj z) = conj L(z)): the angle is the image's, within
        // [0, pi], so that no frequency comes out negative.
        *wpm = u > kPi ? 2 * kPi - u : u;
      }
    }
    neg = negNow;
    in = inNow;
  }
  L.atMinusOne(&re, &im);
  if (g.set) g.replace(re, kPi);
  for (int k = 0; k < 2; ++k) {
    if (std::isinf(gm[k])) {
      gm[k] = k == 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else if (std::fabs(gm[k]) < den[0] * kEps && std::fabs(gm[k]) < kEps) {
      gm[k] = 0;
    }
  }
  return true;
}

bool stabilityMarginsContinuous(const double* den, int32_t n, const double* num, int32_t numDegree, double* pm,
                                double* wpm, double* gm, double* wgm, double* work) {
  double* mappedDen = work + (n + 1);
  double* mappedNum = work + 2 * (int64_t(n) + 1);
  bilinearSubstitute(num, numDegree, den, n, 1, -1, 1, 1, 1, mappedNum, mappedDen, work);
  if (!stabilityMarginsDiscrete(mappedDen, n, mappedNum, n, pm, wpm, gm, wgm, work)) return false;
  *wpm = std::tan(*wpm * 0.5);
  for (int k = 0; k < 2; ++k)
    wgm[k] = wgm[k] == kPi ? std::numeric_limits<double>::infinity() : std::tan(wgm[k] * 0.5);
  return true;
}
