// Singular value decomposition A = U*diag(w)*V' by the Golub-Reinsch method
// (Householder bidiagonalisation, accumulation, implicitly shifted QR on the
// bidiagonal), on row-major arrays (element (r, c) at r*n + c).
#pragma once
#include <cstdint>

// A (m-by-n, m, n >= 1, any shape) is overwritten by U (m-by-n, column j the
// left vector of w[j]) in every case. w: n doubles, descending on return
// (for m < n at least n - m of them are 0). V (n*n or null): column j the
// right vector of w[j]; without V the columns of U keep the order they had
// before the sort. work: n doubles, then room for n int32 when V is given.
// Every negligibility test compares q + N with N, N = max |w[i]| + |e[i]|
// after the reduction. Answers false when a singular value did not converge
// within 30 sweeps (its value is then the last sweep's and may be wrong or
// negative); the results are written in either case.
bool svdReal(double* A, int32_t m, int32_t n, double* w, double* V, double* work);

// The singular values of svdReal without U: the same w (descending), A
// destroyed (it keeps the reduction's reflectors), work n doubles. The
// left factor's steps feed nothing back into the values, so they are left
// out.
bool svdValues(double* A, int32_t m, int32_t n, double* w, double* work);

// sqrt(a^2 + b^2) without overflow: |a|*sqrt(1 + (|b|/|a|)^2) when |a| > |b|,
// 0 when b = 0, else |b|*sqrt(1 + (|a|/|b|)^2).
double pythag(double a, double b);

// Singular values of a complex m-by-n matrix given as one array (the real
// block, then the imaginary block; read only) through the real embedding
// [Re, -Im; Im, Re], whose values are those of A, each twice. s: n doubles,
// descending. V must be null. work: 4*m*n + 5*n + 1 doubles. Answers as
// svdReal.
bool svdComplex(const double* A, int32_t m, int32_t n, double* s, double* V, double* work);
