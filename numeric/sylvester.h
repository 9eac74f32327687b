// Sylvester and Lyapunov equations of real matrices by the Hessenberg-Schur
// method: the left side reduced to Hessenberg form, the right side to real
// Schur form, then one dense solve per column (or per pair of columns at a
// 2-by-2 block of the Schur form) and the transformation back. Row-major
// arrays; nothing is allocated, all temporaries live in the caller's work.
// Singular systems (A and -B sharing an eigenvalue) are not detected: they
// show as infinite, NaN or very large elements.
#pragma once
#include <cstdint>

// Doubles of work that solveSylvester needs for an m-by-m A and n-by-n B:
// Q, U and Y, then one region for the kernels' work, the products and the
// column systems.
inline int64_t lyapunovWorkSize(int32_t m, int32_t n) {
  const int64_t M = m, N = n;
  int64_t region = M * N;
  if (N > region) region = N;
  if (4 * M * M + 4 * M > region) region = 4 * M * M + 4 * M;
  return M * M + N * N + M * N + region;
}

// X with A*X + X*B + C = 0 (A m-by-m, B n-by-n, C m-by-n), or with B null
// A*X + X*A' + C = 0 (n = m). C is overwritten with X; A and B with
// intermediate forms. False when a Schur iteration fails (C unchanged).
bool solveSylvester(double* A, int32_t m, double* B, int32_t n, double* C, double* work);

// X with A*X*A' - X + C = 0 (A and C n-by-n), through the Cayley transform
// S = (A + I)\(A - I), which turns it into S*X + X*S' + C' = 0 with
// C' = (S - I)*C*(S - I)'/2. C is overwritten with X, A with S.
// work: lyapunovWorkSize(n, n) doubles.
bool solveDiscreteLyapunov(double* A, int32_t n, double* C, double* work);
