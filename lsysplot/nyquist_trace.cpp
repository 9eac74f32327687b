// The Nyquist and Nichols tracers. One main loop serves both curves; they
// differ in how a point is made from G, in the region codes and in the
// nearness test, which the Tracer record switches on `nichols`.
#include "lsysplot/nyquist_trace.h"

#include <cmath>
#include <cstring>

#include "numeric/freq_response.h"
#include "numeric/sysconvert.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBaseStep = 0.05;
constexpr double kAngleEpsilon = 2.220446049250313e-15;  // 10 * 2^-52
constexpr double kSmallestSearchStep = 1.953125e-4;      // 0.2 / 1024
constexpr double kPhaseHeldBelow = 1e-9;
constexpr int32_t kStackLevels = 8;
constexpr int32_t kWorkDoubles = 4 * kStackLevels;
constexpr int32_t kEndReserve = 67;  // no refinement within this many points of the cap

struct Tracer {
  const double* den;
  int32_t denDegree;
  const double* num;
  int32_t numDegree;
  bool nichols;
  double tolX, tolY;  // Nyquist: the one tolerance twice
  bool logarithmic;
  TraceWindow w;
  int32_t cap;
  double* X;  // stored points
  double* Y;
  double* A;  // their angles, null when not stored
};

// G at the point (c, s) of the unit circle: Nyquist (Re G, Im G), Nichols
// the raw phase atan2(Im G, Re G) and |G|, which curveFrom makes a point of
// the curve each time it is tested.
void pointAt(const Tracer& t, double c, double s, double* x, double* y) {
  double re, im;
  evalRationalAtComplex(t.num, t.numDegree, t.den, t.denDegree, c, s, &re, &im);
  if (!t.nichols) {
    *x = re;
    *y = im;
    return;
  }
  *x = std::atan2(im, re);
  *y = std::sqrt(re * re + im * im);
}

void pointAtAngle(const Tracer& t, double theta, double* x, double* y) {
  pointAt(t, std::cos(theta), std::sin(theta), x, y);
}

// The x of an evaluated point as the curve takes it after the last stored
// x (ref): a Nichols phase unwrapped against it, or held at it where |G|
// vanishes. The reference is the last point when the point is tested, so a
// pending point tested again after deeper points were stored follows them.
double curveX(const Tracer& t, double x, double y, double ref) {
  if (!t.nichols) return x;
  return y > kPhaseHeldBelow ? unwrapPhase(x, ref) : ref;
}

// Nyquist regions go round the window (1 right, 2 upper right, 3 above, 4
// upper left, 5 left, 6 lower left, 7 below, 8 lower right; 0 inside), so
// that neighbours differ by 1 or 7. Nichols: 3 phase below, 6 above, plus 1
// magnitude below, 2 above.
int32_t regionOf(const Tracer& t, double x, double y) {
  const TraceWindow& w = t.w;
  if (t.nichols) {
    const int32_t phase = x < w.xmin ? 3 : (x > w.xmax ? 6 : 0);
    return phase + (y < w.ymin ? 1 : (y > w.ymax ? 2 : 0));
  }
  if (x > w.xmax) return y > w.ymax ? 2 : (y < w.ymin ? 8 : 1);
  if (x < w.xmin) return y > w.ymax ? 4 : (y < w.ymin ? 6 : 5);
  return y > w.ymax ? 3 : (y < w.ymin ? 7 : 0);
}

// Whether the candidate (px, py) lies too far from the curve stored so far
// (i points): from the last point, and, when that is so and two points are
// stored, from the line through the last two.
bool isFar(const Tracer& t, int32_t i, double px, double py) {
  const double x1 = t.X[i - 1], y1 = t.Y[i - 1];
  if (!t.nichols) {
    double z = std::fabs(x1 - px) + std::fabs(y1 - py);
    if (z > t.tolX && i >= 2) {
      const double x2 = t.X[i - 2], y2 = t.Y[i - 2];
      z = 3 * std::fabs((y2 - py) * (x1 - px) - (x2 - px) * (y1 - py)) /
          (std::fabs(x1 - x2) + std::fabs(y1 - y2));
    }
    return z > t.tolX;
  }
  const auto g = [&](double y) { return t.logarithmic ? std::log(y / py) : y - py; };
  double dx = std::fabs(x1 - px), dy = std::fabs(g(y1));
  bool near = dx <= t.tolX && dy <= t.tolY;
  if (!near && i >= 2) {
    const double x2 = t.X[i - 2], y2 = t.Y[i - 2];
    const double e = t.logarithmic ? std::log(y1 / y2) : y1 - y2;
    dx = 3 * std::fabs((x1 - px) * g(y2) - (x2 - px) * g(y1)) /
         ((std::fabs(x1 - x2) / t.tolX) * t.tolY + std::fabs(e));
    dy = 0;
    near = dx <= t.tolX && dy <= t.tolY;
  }
  return !near;
}

void storePoint(const Tracer& t, int32_t k, double x, double y, double theta) {
  t.X[k] = x;
  t.Y[k] = y;
  if (t.A) t.A[k] = theta;
}

// Nyquist only: from point 0 outside the window, search along the circle
// for the window and approach its edge, keeping in point 0 the last point
// before the entry. Answers the angle of that point (LA) and leaves the
// region of point 0 in *region.
double findWindowEntry(const Tracer& t, int32_t* region) {
  int32_t r = *region;
  double la = 0;
  double x, y;
  // The search in base steps, bisected where the curve jumps across
  // regions that are not neighbours.
  double theta = kBaseStep, h = kBaseStep;
  while (theta < kPi) {
    pointAtAngle(t, theta, &x, &y);
    const int32_t u = regionOf(t, x, y);
    if (u == 0) break;
    const int32_t gap = u > r ? u - r : r - u;
    if (gap <= 1 || gap == 7) {
      storePoint(t, 0, x, y, theta);
      la = theta;
      r = u;
    } else {
      theta -= h;
      h /= 2;
      if (h < kSmallestSearchStep) {
        r = u;
        theta += h;
        h = kBaseStep;
      }
    }
    theta += h;
  }
  const double T = theta < kPi ? theta : kPi;
  // Approach the entry from outside in steps of 0.3 of the interval.
  while (T - la > kAngleEpsilon * T) {
    const double a = 0.3 * T + 0.7 * la;
    pointAtAngle(t, a, &x, &y);
    const int32_t u = regionOf(t, x, y);
    if (u == 0) break;
    r = u;
    la = a;
    storePoint(t, 0, x, y, a);
  }
  // Refine: the first point outside below the interval's halves.
  double f = 0.5;
  while ((T - la) * f > kAngleEpsilon * T) {
    const double a = la + (T - la) * f;
    pointAtAngle(t, a, &x, &y);
    if (t.w.xmin <= x && x <= t.w.xmax && t.w.ymin <= y && y <= t.w.ymax) {
      f /= 2;
      continue;
    }
    r = regionOf(t, x, y);
    la = a;
    storePoint(t, 0, x, y, a);
    break;
  }
  *region = r;
  return la;
}

// Points 1 .. after point 0 (of region `region`, angle la), then the last
// point at z = -1; answers n. The work arrays: T the pending angles (a
// stack), LA for each level the angle of the last accepted point, PX and PY
// the evaluated pending points.
int32_t traceFrom(const Tracer& t, double* work, int32_t region, double la) {
  double* T = work;
  double* LA = work + kStackLevels;
  double* PX = work + 2 * kStackLevels;
  double* PY = work + 3 * kStackLevels;
  int32_t i = 1, a = region, b = region, last = region, d = 0;
  LA[0] = la;
  T[0] = la + kBaseStep < kPi ? la + kBaseStep : kPi;
  bool fresh = true;
  while (i < t.cap - 3) {
    if (fresh) pointAtAngle(t, T[d], &PX[d], &PY[d]);
    const double px = curveX(t, PX[d], PY[d], t.X[i - 1]), py = PY[d];
    const bool far = d < kStackLevels - 1 && i < t.cap - d - kEndReserve && isFar(t, i, px, py);
    const int32_t o = regionOf(t, px, py);
    if (far && (o == 0 || o != last)) {
      ++d;
      LA[d] = LA[d - 1];
      T[d] = (LA[d - 1] + T[d - 1]) / 2;
      fresh = true;
      continue;
    }
    last = o;
    int32_t k = i;
    if (a == b && b == o && o != 0) {
      k = i - 1;  // still in the same outside region: move the run's end
    } else {
      ++i;
      a = b;
    }
    b = o;
    storePoint(t, k, px, py, T[d]);
    if (d == 0) {
      LA[0] = T[0];
      if (!(T[0] < kPi)) break;
      T[0] = T[0] + kBaseStep < kPi ? T[0] + kBaseStep : kPi;
      fresh = true;
      continue;
    }
    --d;
    LA[d] = T[d + 1];
    fresh = false;  // the pending point of this level, tested again
  }
  double x, y;
  pointAt(t, -1.0, 0.0, &x, &y);
  storePoint(t, i, curveX(t, x, y, t.X[i - 1]), y, kPi);
  return i + 1;
}

// cap for the room, or 0 when the curve must stay empty.
int32_t capFor(int32_t room, bool store, int32_t maximum) {
  const int32_t free = room - kWorkDoubles;
  if (free <= 0) return 0;
  const int32_t c = free / (store ? 3 : 2);
  return c < maximum ? c : maximum;
}

// The tracer of either curve over the room; answers the payload length.
int32_t trace(Tracer t, bool store, double* p, int32_t room, int32_t maximum) {
  t.cap = capFor(room, store, maximum);
  if (t.cap < 5) {
    p[0] = 0;
    return 1;
  }
  t.X = p + 1;
  t.Y = p + 1 + t.cap;
  t.A = store ? p + 1 + 2 * int64_t(t.cap) : nullptr;
  double* work = p + room - kWorkDoubles;
  int32_t region = 0;
  double la = 0;
  if (t.nichols) {
    double re, im;
    evalRationalAtComplex(t.num, t.numDegree, t.den, t.denDegree, 1.0, 0.0, &re, &im);
    storePoint(t, 0, re >= 0 ? 0.0 : kPi, std::fabs(re), 0.0);
  } else {
    double x, y;
    pointAt(t, 1.0, 0.0, &x, &y);
    storePoint(t, 0, x, y, 0.0);
    region = regionOf(t, x, y);
    if (region != 0) la = findWindowEntry(t, &region);
  }
  const int32_t n = traceFrom(t, work, region, la);
  std::memmove(p + 1 + n, t.Y, sizeof(double) * size_t(n));
  if (store) std::memmove(p + 1 + 2 * int64_t(n), t.A, sizeof(double) * size_t(n));
  p[0] = n;
  return (store ? 3 : 2) * n + 1;
}

// A continuous system: the substituted num'/den' (den' monic) in the last
// 3*(denDegree + 1) doubles of the room, work first, and the discrete trace
// below them; the stored angles become frequencies tan(theta/2).
int32_t traceContinuous(Tracer t, bool store, double* p, int32_t room, int32_t maximum) {
  const int64_t k = int64_t(t.denDegree) + 1;
  if (t.numDegree > t.denDegree || room - 3 * k < kWorkDoubles + 10) {
    p[0] = 0;
    return 1;
  }
  double* work = p + room - 3 * k;
  double* num = work + k;
  double* den = num + k;
  // Made monic as the substitution would make it, except when a pole at
  // s = 1 leaves the leading coefficient 0: the quotient is then evaluated
  // as it stands rather than divided by zero.
  bilinearSubstitute(t.num, t.numDegree, t.den, t.denDegree, 1, -1, 1, 1, 0, num, den, work);
  if (den[0] != 0) {
    const double w = 1 / den[0];
    for (int64_t j = 0; j < k; ++j) num[j] = num[j] * w;
    den[0] = 1;
    for (int64_t j = 1; j < k; ++j) den[j] = den[j] * w;
  }
  t.num = num;
  t.den = den;
  t.numDegree = t.denDegree;
  const int32_t length = trace(t, store, p, int32_t(room - 3 * k), maximum);
  if (store) {
    const int32_t n = int32_t(p[0]);
    double* f = p + 1 + 2 * int64_t(n);
    for (int32_t j = 0; j < n; ++j) f[j] = std::tan(f[j] / 2);
  }
  return length;
}

Tracer nyquistTracer(const double* den, int32_t denDegree, const double* num, int32_t numDegree, double tolerance,
                     const TraceWindow& window) {
  return Tracer{den, denDegree, num, numDegree, false, tolerance, tolerance, false, window, 0, nullptr, nullptr,
                nullptr};
}

Tracer nicholsTracer(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                     double phaseTolerance, double magnitudeTolerance, bool logarithmic, const TraceWindow& window) {
  return Tracer{den,    denDegree, num, numDegree, true, phaseTolerance, magnitudeTolerance, logarithmic,
                window, 0,         nullptr, nullptr,   nullptr};
}

}  // namespace

double unwrapPhase(double phi, double ref) {
  if (std::isnan(phi) || std::isnan(ref)) return phi;
  for (int32_t k = 0; k < 20 && phi > ref + kPi; ++k) phi -= kTwoPi;
  for (int32_t k = 0; k < 20 && phi < ref - kPi; ++k) phi += kTwoPi;
  return phi;
}

int32_t traceNyquistCurve(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                          double tolerance, bool store, const TraceWindow& window, double* payload, int32_t room,
                          int32_t maximum) {
  return trace(nyquistTracer(den, denDegree, num, numDegree, tolerance, window), store, payload, room, maximum);
}

int32_t traceNicholsCurve(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                          double phaseTolerance, double magnitudeTolerance, bool logarithmic, bool store,
                          const TraceWindow& window, double* payload, int32_t room, int32_t maximum) {
  return trace(nicholsTracer(den, denDegree, num, numDegree, phaseTolerance, magnitudeTolerance, logarithmic, window),
               store, payload, room, maximum);
}

int32_t traceNyquistCurveContinuous(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                                    double tolerance, bool store, const TraceWindow& window, double* payload,
                                    int32_t room, int32_t maximum) {
  return traceContinuous(nyquistTracer(den, denDegree, num, numDegree, tolerance, window), store, payload, room,
                         maximum);
}

int32_t traceNicholsCurveContinuous(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                                    double phaseTolerance, double magnitudeTolerance, bool logarithmic, bool store,
                                    const TraceWindow& window, double* payload, int32_t room, int32_t maximum) {
  return traceContinuous(
      nicholsTracer(den, denDegree, num, numDegree, phaseTolerance, magnitudeTolerance, logarithmic, window), store,
      payload, room, maximum);
}
