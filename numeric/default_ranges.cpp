// Default frequency ranges and time spans from the poles of a system. The
// poles are visited in the slot order of the root or eigenvalue kernel, so
// that the sums come out the same on every build.
#include "numeric/default_ranges.h"

#include <cmath>
#include <cstring>

#include "numeric/eigen.h"
#include "numeric/roots.h"

namespace {

// The roots of den into work (real parts at 0, imaginary parts at degree),
// from a copy of the coefficients at 2*degree.
void polyPoles(const double* den, int32_t degree, double* work) {
  const int64_t d = degree;
  double* copy = work + 2 * d;
  std::memcpy(copy, den, size_t(d + 1) * sizeof(double));
  (void)polyRootsLaguerre(copy, degree, work, work + d);
}

// The eigenvalues of A into work + n and work + 2n, from a copy at 3n; false
// when the iteration failed.
bool eigenPoles(const double* A, int32_t n, double* work) {
  const int64_t N = n;
  double* copy = work + 3 * N;
  std::memcpy(copy, A, size_t(N * N) * sizeof(double));
  return eigenvaluesReal(copy, n, reinterpret_cast<int32_t*>(work), work + N, work + 2 * N);
}

// Steps from the poles (re[k], im[k], k < count) to the range.
void rangeFromPoles(const double* re, const double* im, int32_t count, int32_t logAxis, double* wmin,
                    double* wmax) {
  double lo = 1e30, hi = 0;
  for (int32_t k = 0; k < count; ++k) {
    const double q = re[k] * re[k] + im[k] * im[k];
    if (q > hi) hi = q;
    if (q < lo) lo = q;
  }
  if (hi == 0) {
    hi = 10;
  } else if (count > 6 && hi > 1e12) {
    hi = 1e6;
    lo = 0;
  } else {
    lo = 0.1 * std::sqrt(lo);
    hi = 10 * std::sqrt(hi);
  }
  const double ratio = std::fabs(hi / lo);
  if (logAxis & 0xFF) {
    if (ratio > 1e4) lo = 1e-4 * hi;
  } else if (ratio > 10) {
    lo = 0;
  }
  *wmin = lo;
  *wmax = hi;
}

// The squared modulus of the continuous pole ln(z)/Ts of a discrete pole z.
double discreteToContinuousSquared(double re, double im, double Ts) {
  const double lnr = 0.5 * std::log(re * re + im * im), arg = std::atan2(im, re);
  return (lnr * lnr + arg * arg) / (Ts * Ts);
}

// The span from the poles, discrete ones with the sample time Ts.
double spanFromPoles(const double* re, const double* im, int32_t count, bool discrete, double Ts) {
  double T = 0;
  for (int32_t k = 0; k < count; ++k) {
    const double q = discrete ? discreteToContinuousSquared(re[k], im[k], Ts) : re[k] * re[k] + im[k] * im[k];
    if (q > 1e-6) T = T + 10 / std::sqrt(q);
  }
  if (T > 1e6) T = 1e6;
  // No pole contributed: the span of a system without poles.
  if (T == 0) T = 10;
  return T;
}

}  // namespace

void freqRangeFromPolyRoots(const double* den, int32_t degree, int32_t logAxis, double* work, double* wmin,
                            double* wmax) {
  *wmin = 1;
  *wmax = 10;
  if (degree <= 0) return;
  polyPoles(den, degree, work);
  rangeFromPoles(work, work + degree, degree, logAxis, wmin, wmax);
}

void freqRangeFromEigenvalues(const double* A, int32_t n, int32_t logAxis, double* work, double* wmin,
                              double* wmax) {
  *wmin = 1;
  *wmax = 10;
  if (n <= 0 || !eigenPoles(A, n, work)) return;
  rangeFromPoles(work + n, work + 2 * int64_t(n), n, logAxis, wmin, wmax);
}

void timeSpanFromPolyRoots(const double* den, int32_t degree, double* work, double* T) {
  *T = 10;
  if (degree <= 0) return;
  polyPoles(den, degree, work);
  *T = spanFromPoles(work, work + degree, degree, false, 0);
}

void timeSpanFromPolyRootsDiscrete(const double* den, int32_t degree, double Ts, double* work, double* T) {
  *T = 10;
  if (degree <= 0) return;
  polyPoles(den, degree, work);
  *T = spanFromPoles(work, work + degree, degree, true, Ts);
}

void timeSpanFromEigenvalues(const double* A, int32_t n, double* work, double* T) {
  *T = 10;
  if (n <= 0 || !eigenPoles(A, n, work)) return;
  *T = spanFromPoles(work + n, work + 2 * int64_t(n), n, false, 0);
}

void timeSpanFromEigenvaluesDiscrete(const double* A, int32_t n, double Ts, double* work, double* T) {
  *T = 10;
  if (n <= 0 || !eigenPoles(A, n, work)) return;
  *T = spanFromPoles(work + n, work + 2 * int64_t(n), n, true, Ts);
}

void sumRootMagnitudes(const double* poly, int32_t degree, double* work, double* sum) {
  *sum = 0;
  if (degree <= 0) return;
  polyPoles(poly, degree, work);
  double s = 0;
  for (int32_t k = 0; k < degree; ++k) s = s + std::sqrt(work[degree + k] * work[degree + k] + work[k] * work[k]);
  *sum = s;
}
