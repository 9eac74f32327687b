// The frequency-response kernels. Every sum runs in plain increasing order
// from its stated start, so that the plots that call these once per
// frequency point get the same numbers on every build.
#include "numeric/freq_response.h"

#include <cmath>

#include "numeric/reciprocal.h"
#include "numeric/solve.h"
#include "numeric/svd.h"

namespace {

// p(s) by Horner's rule, highest power first: v <- v*s + c[k], both parts
// from the old v.
void hornerComplex(const double* c, int32_t degree, double sRe, double sIm, double* vRe, double* vIm) {
  double re = c[0], im = 0.0;
  for (int32_t k = 1; k <= degree; ++k) {
    const double r = re * sRe - im * sIm + c[k];
    im = im * sRe + re * sIm;
    re = r;
  }
  *vRe = re;
  *vIm = im;
}

// X = C*(sI - A)^-1 (p-by-n, complex) at X, with sI - A formed at M and the
// pivot indices after X.
void solveOutputRows(const double* A, const double* C, int32_t n, int32_t p, double sRe, double sIm, double* M,
                     double* X) {
  const int64_t N = n, P = p;
  double* Mim = M + N * N;
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < N; ++j) {
      const double a = -A[i * N + j];
      M[i * N + j] = i == j ? a + sRe : a;
      Mim[i * N + j] = i == j ? sIm : 0.0;
    }
  double* Xim = X + P * N;
  for (int64_t k = 0; k < P * N; ++k) {
    X[k] = C[k];
    Xim[k] = 0.0;
  }
  rightDivideComplex(M, X, n, p, reinterpret_cast<int32_t*>(X + 2 * P * N));
}

}  // namespace

void evalRationalAtComplex(const double* num, int32_t numDegree, const double* den, int32_t denDegree, double sRe,
                           double sIm, double* outRe, double* outIm) {
  double vr, vi, wr, wi;
  hornerComplex(num, numDegree, sRe, sIm, &vr, &vi);
  hornerComplex(den, denDegree, sRe, sIm, &wr, &wi);
  if (std::fabs(wr) > std::fabs(wi)) {
    const double r = wi / wr;
    const Reciprocal k(wr + r * wi);
    *outRe = k.times(vr + r * vi);
    *outIm = k.times(vi - r * vr);
  } else if (wi != 0) {
    const double r = wr / wi;
    const Reciprocal k(r * wr + wi);
    *outRe = k.times(r * vr + vi);
    *outIm = k.times(r * vi - vr);
  } else {
    // w = 0: 1/Re w is an infinity with the sign of that zero.
    const double k = 1 / wr;
    if (vi == 0) {
      *outRe = k * vr;
      *outIm = 0.0;
    } else {
      *outRe = *outIm = k * wr;  // Inf * 0: NaN
    }
  }
}

void freqResponseSs(const double* A, const double* B, const double* C, const double* D, int32_t n, int32_t p,
                    double sRe, double sIm, double* outRe, double* outIm, double* work) {
  if (p <= 0) return;
  const int64_t N = n > 0 ? n : 0, P = p;
  double* X = work + 2 * N * N;
  if (N > 0) solveOutputRows(A, C, n, p, sRe, sIm, work, X);
  const double* Xim = X + P * N;
  for (int64_t i = 0; i < P; ++i) {
    double re = D ? D[i] : 0.0, im = 0.0;
    for (int64_t k = 0; k < N; ++k) {
      re = re + X[i * N + k] * B[k];
      im = im + Xim[i * N + k] * B[k];
    }
    outRe[i] = re;
    outIm[i] = im;
  }
}

void freqResponseSingularValues(const double* A, const double* B, const double* C, const double* D, int32_t n,
                                int32_t m, int32_t p, double sRe, double sIm, double* out, double* work) {
  if (m <= 0) return;
  if (p <= 0) {
    for (int32_t j = 0; j < m; ++j) out[j] = 0.0;
    return;
  }
  const int64_t N = n > 0 ? n : 0, M = m, P = p;
  double* tail = work + 2 * (P * M > N * N ? P * M : N * N);
  if (N > 0) solveOutputRows(A, C, n, p, sRe, sIm, work, tail);
  // G = X*B + D over the place of sI - A, which the solve no longer needs.
  const double* X = tail;
  const double* Xim = tail + P * N;
  double* G = work;
  double* Gim = work + P * M;
  for (int64_t i = 0; i < P; ++i)
    for (int64_t j = 0; j < M; ++j) {
      double re = D ? D[i * M + j] : 0.0, im = 0.0;
      for (int64_t k = 0; k < N; ++k) {
        re = re + X[i * N + k] * B[k * M + j];
        im = im + Xim[i * N + k] * B[k * M + j];
      }
      G[i * M + j] = re;
      Gim[i * M + j] = im;
    }
  // The values are written whether or not every sweep converged: the plots
  // take them as they come.
  (void)svdComplex(G, p, m, out, nullptr, tail);
}
