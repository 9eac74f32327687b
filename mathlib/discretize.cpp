// Hold discretisations by the exponential of an augmented matrix. Each
// kernel lays out M, then E = e^M, then expmReal's work at the start of its
// work array; the transfer-function forms reuse the area after E for the
// characteristic polynomials.
#include "mathlib/discretize.h"

#include <cstddef>

#include "numeric/charpoly.h"
#include "numeric/sysconvert.h"
#include "ops/matrix.h"

namespace mathlib {

namespace {

// M (k-by-k) = [[A*Ts, B*Ts, 0], [0, 0, 0]].
void augmentedStart(const double* A, const double* B, ptrdiff_t N, ptrdiff_t Mi, ptrdiff_t k, double Ts, double* M) {
  for (ptrdiff_t e = 0; e < k * k; ++e) M[e] = 0;
  for (ptrdiff_t i = 0; i < N; ++i) {
    for (ptrdiff_t j = 0; j < N; ++j) M[i * k + j] = A[i * N + j] * Ts;
    for (ptrdiff_t j = 0; j < Mi; ++j) M[i * k + N + j] = B[i * Mi + j] * Ts;
  }
}

}  // namespace

void c2dZohTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
              double* denOut, double* work) {
  const ptrdiff_t N = n, k = N + 1;
  double* M = work;
  double* E = M + k * k;
  double* W = E + k * k;
  for (ptrdiff_t e = 0; e < k * k; ++e) M[e] = 0;
  for (ptrdiff_t i = 0; i < N; ++i) M[i * k] = ((-1 / den[0]) * den[i + 1]) * Ts;
  for (ptrdiff_t i = 0; i + 1 < N; ++i) M[i * k + i + 1] = Ts;
  M[N * k] = Ts;
  expmReal(M, int32_t(k), E, W);
  // Ad packed to n-by-n at the start of E (row i moves down from i*k) and
  // copied to the start of work; c' stays in E's last row.
  for (ptrdiff_t i = 0; i < N; ++i)
    for (ptrdiff_t j = 0; j < N; ++j) E[i * N + j] = E[i * k + j];
  for (ptrdiff_t e = 0; e < N * N; ++e) M[e] = E[e];
  charPolyReal(E, n, denOut, W);
  if (numOut == nullptr) return;
  const double* c = E + N * k;
  if (numDegree == n) {
    for (ptrdiff_t i = 0; i < N; ++i) {
      const double b = num[i + 1] - (den[i + 1] / den[0]) * num[0];
      for (ptrdiff_t j = 0; j < N; ++j) M[i * N + j] = M[i * N + j] - b * c[j];
    }
  } else {
    const ptrdiff_t pad = N - numDegree - 1;
    for (ptrdiff_t i = pad; i < N; ++i) {
      const double b = num[i - pad];
      for (ptrdiff_t j = 0; j < N; ++j) M[i * N + j] = M[i * N + j] - b * c[j];
    }
  }
  double* P = E;
  charPolyReal(M, n, P, W);
  if (numDegree == n) {
    // The leading coefficient is the direct term itself (P[0] = denOut[0] = 1).
    numOut[0] = num[0] / den[0];
    for (ptrdiff_t j = 1; j <= N; ++j) numOut[j] = (P[j] + (num[0] - 1) * denOut[j]) / den[0];
  } else {
    for (ptrdiff_t j = 1; j <= N; ++j) numOut[j - 1] = (P[j] - denOut[j]) / den[0];
  }
}

void c2dZohSs(const double* A, const double* B, int32_t n, int32_t m, double Ts, double* Ad, double* Bd,
              double* work) {
  const ptrdiff_t N = n, Mi = m, k = N + Mi;
  double* M = work;
  double* E = M + k * k;
  augmentedStart(A, B, N, Mi, k, Ts, M);
  expmReal(M, int32_t(k), E, E + k * k);
  for (ptrdiff_t i = 0; i < N; ++i) {
    for (ptrdiff_t j = 0; j < N; ++j) Ad[i * N + j] = E[i * k + j];
    for (ptrdiff_t j = 0; j < Mi; ++j) Bd[i * Mi + j] = E[i * k + N + j];
  }
}

void c2dFohSs(const double* A, const double* B, const double* C, const double* D, int32_t n, int32_t m,
              int32_t p, double Ts, double* Ad, double* Bd, double* Dd, double* work) {
  const ptrdiff_t N = n, Mi = m, P = p, k = N + 2 * Mi;
  double* M = work;
  double* E = M + k * k;
  augmentedStart(A, B, N, Mi, k, Ts, M);
  for (ptrdiff_t i = 0; i < Mi; ++i) M[(N + i) * k + N + Mi + i] = 1;
  expmReal(M, int32_t(k), E, E + k * k);
  const double* G1 = E + N;       // rows 0..n-1, columns n..n+m-1 (stride k)
  const double* G2 = E + N + Mi;  // rows 0..n-1, columns n+m..k-1
  for (ptrdiff_t i = 0; i < N; ++i) {
    for (ptrdiff_t j = 0; j < Mi; ++j) {
      double s = G1[i * k + j] - G2[i * k + j];
      for (ptrdiff_t l = 0; l < N; ++l) s = s + E[i * k + l] * G2[l * k + j];
      Bd[i * Mi + j] = s;
    }
  }
  for (ptrdiff_t i = 0; i < P; ++i) {
    for (ptrdiff_t j = 0; j < Mi; ++j) {
      double s = D[i * Mi + j];
      for (ptrdiff_t l = 0; l < N; ++l) s = s + C[i * N + l] * G2[l * k + j];
      Dd[i * Mi + j] = s;
    }
  }
  for (ptrdiff_t i = 0; i < N; ++i)
    for (ptrdiff_t j = 0; j < N; ++j) Ad[i * N + j] = E[i * k + j];
}

void c2dFohTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
              double* denOut, double* work) {
  const int64_t N = n, inner = N * (N + 4) + 1, foh = c2dFohSsWork(n, 1);
  double* A = work + (inner > foh ? inner : foh);
  double* B = A + N * N;
  double* C = B + N;
  double* D = C + N;
  double* Ad = D + 1;
  double* Bd = Ad + N * N;
  double* Dd = Bd + N;
  tf2ssCompanion(num, numDegree, 1, den, n, A, B, C, D);
  c2dFohSs(A, B, C, D, n, 1, 1, Ts, Ad, Bd, Dd, work);
  ss2tfPoly(Ad, Bd, C, Dd, 0, n, 1, 1, work, numOut, denOut);
}

}  // namespace mathlib
