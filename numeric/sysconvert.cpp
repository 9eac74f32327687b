// State space <-> transfer function, Moebius substitution and matched
// roots. The operation orders follow the formulas of the header comments
// exactly, so that results are reproducible to the bit.
#include "numeric/sysconvert.h"

#include <cmath>
#include <cstddef>

#include "numeric/charpoly.h"
#include "numeric/poly.h"
#include "numeric/roots.h"

void ss2tfPoly(const double* A, const double* B, const double* C, const double* D, int32_t iu, int32_t n,
               int32_t m, int32_t p, double* work, double* num, double* den) {
  const ptrdiff_t N = n > 0 ? n : 0;
  double* M = work;
  double* cpWork = work + N * N;
  // Each output's numerator plus den from det(sI - A + b*c_j).
  if (num != nullptr) {
    for (ptrdiff_t j = 0; j < p; ++j) {
      for (ptrdiff_t k = 0; k < N; ++k)
        for (ptrdiff_t l = 0; l < N; ++l) M[k * N + l] = A[k * N + l] - C[j * N + l] * B[k * m + iu];
      if (D != nullptr) {
        charPolyReal(M, n, num + j * (N + 1), cpWork);
      } else {
        charPolyReal(M, n, den, cpWork);
        for (ptrdiff_t k = 0; k < N; ++k) num[j * N + k] = den[k + 1];
      }
    }
  }
  for (ptrdiff_t k = 0; k < N * N; ++k) M[k] = A[k];
  charPolyReal(M, n, den, cpWork);
  if (num == nullptr) return;
  for (ptrdiff_t j = 0; j < p; ++j) {
    if (D != nullptr) {
      const double f = D[j * m + iu] - 1;
      for (ptrdiff_t k = 0; k <= N; ++k) num[j * (N + 1) + k] = num[j * (N + 1) + k] + f * den[k];
    } else {
      for (ptrdiff_t k = 0; k < N; ++k) num[j * N + k] = num[j * N + k] - den[k + 1];
    }
  }
}

void tf2ssCompanion(const double* num, int32_t numDegree, int32_t p, const double* den, int32_t n, double* A,
                    double* B, double* C, double* D) {
  const ptrdiff_t N = n > 0 ? n : 0, L = ptrdiff_t(numDegree) + 1;
  const double d0 = den[0];
  for (ptrdiff_t k = 0; k < N * N; ++k) A[k] = 0;
  for (ptrdiff_t k = 0; k < N; ++k) A[k] = (-1 / d0) * den[k + 1];
  for (ptrdiff_t i = 1; i < N; ++i) A[i * N + i - 1] = 1;
  if (B != nullptr)
    for (ptrdiff_t k = 0; k < N; ++k) B[k] = k == 0 ? 1 : 0;
  if (C != nullptr) {
    for (ptrdiff_t j = 0; j < p; ++j) {
      const double* q = num + j * L;
      double* c = C + j * N;
      if (numDegree < n) {
        const ptrdiff_t pad = N - numDegree - 1;
        for (ptrdiff_t k = 0; k < N; ++k) c[k] = k < pad ? 0 : q[k - pad] / d0;
      } else {
        for (ptrdiff_t k = 0; k < N; ++k) c[k] = q[k + 1] / d0 - (q[0] * den[k + 1]) / (d0 * d0);
      }
    }
  }
  if (D != nullptr)
    for (ptrdiff_t j = 0; j < p; ++j) D[j] = numDegree == n ? num[j * L] / d0 : 0;
}

namespace {

// out <- out*(az + b) + c*P over coefficients 0..i+1 (out of degree i, P of
// degree i + 1), from the top down so that it runs in place.
void mulAddStep(double* out, const double* P, int32_t i, double c, double alpha, double beta) {
  out[i + 1] = out[i] * beta + P[i + 1] * c;
  for (int32_t k = i; k >= 1; --k) out[k] = P[k] * c + out[k] * alpha + out[k - 1] * beta;
  out[0] = out[0] * alpha + P[0] * c;
}

}  // namespace

void bilinearSubstitute(const double* num, int32_t numDegree, const double* den, int32_t n, double alpha,
                        double beta, double gamma, double delta, int32_t normalize, double* numOut, double* denOut,
                        double* work) {
  double* P = work;  // (gz + d)^i
  if (numOut != nullptr) numOut[0] = numDegree == n ? num[0] : 0;
  if (denOut != nullptr) denOut[0] = den[0];
  P[0] = 1;
  for (int32_t i = 0; i < n; ++i) {
    const double d = den[i + 1];  // before P[i + 1], which may be den[i + 1], is written
    P[i + 1] = P[i] * delta;
    for (int32_t k = i; k >= 1; --k) P[k] = P[k] * gamma + P[k - 1] * delta;
    P[0] = P[0] * gamma;
    if (denOut != nullptr) mulAddStep(denOut, P, i, d, alpha, beta);
    if (numOut != nullptr) {
      const int32_t shift = n - numDegree;
      const double c = i + 1 < shift ? 0 : num[i + 1 - shift];
      mulAddStep(numOut, P, i, c, alpha, beta);
    }
  }
  if ((normalize & 0xff) != 0 && denOut != nullptr) {
    const double w = 1 / denOut[0];
    if (numOut != nullptr)
      for (int32_t k = 0; k <= n; ++k) numOut[k] = numOut[k] * w;
    denOut[0] = 1;
    for (int32_t k = 1; k <= n; ++k) denOut[k] = denOut[k] * w;
  }
}

void mapRootsExp(const double* poly, int32_t degree, int32_t extra, double Ts, double* out, double* work) {
  const ptrdiff_t a = ptrdiff_t(degree) + extra;
  double* re = work;
  double* im = work + a;
  double* copy = work + 2 * a;
  for (ptrdiff_t k = 0; k <= degree; ++k) copy[k] = poly[k];
  if (degree > 0) polyRootsReal(copy, degree, re, im, copy + degree + 1);
  for (ptrdiff_t k = 0; k < degree; ++k) {
    const double r = std::exp(Ts * re[k]), t = Ts * im[k];
    re[k] = r * std::cos(t);
    im[k] = r * std::sin(t);
  }
  for (ptrdiff_t k = degree; k < a; ++k) {
    re[k] = -1;
    im[k] = 0;
  }
  polyFromComplexRoots(re, im, int32_t(a), out, copy);
}

namespace {

// Number of exactly zero coefficients at the low end of c[0..degree] (roots
// at 0), at most degree.
int32_t zeroRootCount(const double* c, int32_t degree) {
  int32_t q = 0;
  while (q < degree && c[degree - q] == 0) ++q;
  return q;
}

// The value at z = 1 of c (degree d) divided q times by (z - 1), by
// synthetic division in t (d + 1 doubles).
double valueAtOneWithout(const double* c, int32_t d, int32_t q, double* t) {
  for (int32_t k = 0; k <= d; ++k) t[k] = c[k];
  for (int32_t r = 0; r < q; ++r, --d)
    for (int32_t k = 1; k < d; ++k) t[k] = t[k] + t[k - 1];  // t[d] is the remainder, dropped
  double s = 0;
  for (int32_t k = 0; k <= d; ++k) s = s + t[k];
  return s;
}

}  // namespace

void c2dMatchedTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
                  double* denOut, double* work) {
  mapRootsExp(den, n, 0, Ts, denOut, work);
  if (numOut == nullptr) return;
  const int32_t length = c2dMatchedTfNumLength(numDegree, n);
  // Leading zeros of num only lower its degree.
  int32_t lead = 0;
  while (lead < numDegree && num[lead] == 0) ++lead;
  const double* q = num + lead;
  const int32_t degree = numDegree - lead;
  const int32_t extra = degree < n ? n - degree - 1 : 0;
  const int32_t pad = length - (degree + extra + 1);
  for (int32_t k = 0; k < pad; ++k) numOut[k] = 0;
  double* out = numOut + pad;
  if (q[0] == 0) {  // num = 0
    for (int32_t k = 0; k <= degree + extra; ++k) out[k] = 0;
    return;
  }
  mapRootsExp(q, degree, extra, Ts, out, work);
  // Roots at s = 0 map to z = 1: the gains are compared without them.
  const int32_t zq = zeroRootCount(q, degree), zr = zeroRootCount(den, n);
  double g;
  if (zq == 0 && zr == 0) {
    double sn = 0, sd = 0;
    for (int32_t k = 0; k <= degree + extra; ++k) sn = sn + out[k];
    for (int32_t k = 0; k <= n; ++k) sd = sd + denOut[k];
    g = q[degree] / (den[n] * sn) * sd;
  } else {
    const double sn = valueAtOneWithout(out, degree + extra, zq, work);
    const double sd = valueAtOneWithout(denOut, n, zr, work);
    g = q[degree - zq] / (den[n - zr] * sn) * sd * std::pow(Ts, double(zr - zq));
  }
  for (int32_t k = 0; k <= degree + extra; ++k) out[k] = out[k] * g;
}
