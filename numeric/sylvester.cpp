// The Hessenberg-Schur solvers (see sylvester.h).
#include "numeric/sylvester.h"

#include "numeric/householder.h"
#include "numeric/schur.h"
#include "numeric/solve.h"

namespace {

void transposeSquare(double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      const double t = a[i * n + j];
      a[i * n + j] = a[j * n + i];
      a[j * n + i] = t;
    }
}

// r = a*b for a p-by-q and b q-by-s, or a*b' for b s-by-q (bt); every sum
// in increasing order.
void multiply(const double* a, const double* b, int64_t p, int64_t q, int64_t s, bool bt, double* r) {
  for (int64_t i = 0; i < p; ++i)
    for (int64_t j = 0; j < s; ++j) {
      double t = 0;
      for (int64_t k = 0; k < q; ++k) t += a[i * q + k] * (bt ? b[j * q + k] : b[k * s + j]);
      r[i * s + j] = t;
    }
}

}  // namespace

bool solveSylvester(double* A, int32_t m, double* B, int32_t n, double* C, double* work) {
  const int64_t M = m, N = n;
  double* Q = work;
  double* U = Q + M * M;
  double* Y = U + N * N;
  double* region = Y + M * N;
  // H = Q'*A*Q in A; the right side's lower quasi-triangular L, read through
  // lower(i, j): B's storage holding T' with B given, else A's T transposed.
  if (B) {
    hessenbergHouseholderReal(A, m, Q, region);
    transposeSquare(B, N);
    if (!schurReal(B, n, U, nullptr, region)) return false;
    transposeSquare(B, N);
  } else {
    if (!schurReal(A, m, U, nullptr, region)) return false;
    Q = U;
  }
  const auto lower = [&](int64_t i, int64_t j) { return B ? B[i * N + j] : A[j * M + i]; };
  // C~ = -Q'*(C*U).
  double* P = region;
  multiply(C, U, M, N, N, false, P);
  for (int64_t i = 0; i < M; ++i)
    for (int64_t j = 0; j < N; ++j) {
      double s = 0;
      for (int64_t k = 0; k < M; ++k) s -= Q[k * M + i] * P[k * N + j];
      C[i * N + j] = s;
    }
  // H*Y + Y*L = C~, column by column from the last.
  int32_t* perm = reinterpret_cast<int32_t*>(region);
  double* S = region + 2 * M;
  for (int64_t l = N - 1; l >= 0;) {
    const bool pair = l > 0 && lower(l - 1, l) != 0;
    const int64_t first = pair ? l - 1 : l, size = pair ? 2 * M : M;
    double* rhs = S + size * size;
    for (int64_t c = first; c <= l; ++c)
      for (int64_t i = 0; i < M; ++i) {
        double r = C[i * N + c];
        for (int64_t j = l + 1; j < N; ++j) r -= lower(j, c) * Y[i * N + j];
        rhs[(c - first) * M + i] = r;
      }
    for (int64_t k = 0; k < size * size; ++k) S[k] = 0;
    for (int64_t bi = 0; bi <= (pair ? 1 : 0); ++bi)
      for (int64_t bj = 0; bj <= (pair ? 1 : 0); ++bj) {
        // Block (bi, bj): H + L(c, c)*I on the diagonal, L(cj, ci)*I off it.
        const int64_t ci = first + bi, cj = first + bj;
        double* blk = S + bi * M * size + bj * M;
        if (bi == bj) {
          for (int64_t i = 0; i < M; ++i)
            for (int64_t j = 0; j < M; ++j) blk[i * size + j] = A[i * M + j];
        }
        const double shift = lower(cj, ci);
        for (int64_t i = 0; i < M; ++i) blk[i * size + i] += shift;
      }
    leftDivideReal(S, rhs, int32_t(size), 1, perm, 0);
    for (int64_t c = first; c <= l; ++c)
      for (int64_t i = 0; i < M; ++i) Y[i * N + c] = rhs[(c - first) * M + i];
    l = first - 1;
  }
  // X = Q*(Y*U').
  double* W = region;
  multiply(Y, U, M, N, N, true, W);
  multiply(Q, W, M, M, N, false, C);
  return true;
}

bool solveDiscreteLyapunov(double* A, int32_t n, double* C, double* work) {
  const int64_t N = n;
  double* Ap = work;
  for (int64_t k = 0; k < N * N; ++k) Ap[k] = A[k];
  for (int64_t i = 0; i < N; ++i) {
    Ap[i * N + i] += 1;
    A[i * N + i] -= 1;
  }
  leftDivideReal(Ap, A, n, n, reinterpret_cast<int32_t*>(work + N * N), 0);
  const double* S = A;
  double* W = work;
  for (int64_t r = 0; r < N; ++r)
    for (int64_t i = 0; i < N; ++i) {
      double s = -C[r * N + i];
      for (int64_t k = 0; k < N; ++k) s += S[r * N + k] * C[k * N + i];
      W[r * N + i] = s;
    }
  for (int64_t r = 0; r < N; ++r)
    for (int64_t i = 0; i < N; ++i) {
      double s = 0;
      for (int64_t k = 0; k < N; ++k) s += W[r * N + k] * S[i * N + k];
      C[r * N + i] = 0.5 * (s - W[r * N + i]);
    }
  return solveSylvester(A, n, nullptr, n, C, work);
}
