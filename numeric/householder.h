// Elementary reflectors H = I - beta*u*u' (real) and H = I - beta*u*u^H
// (complex), and their application to bands of a row-major matrix.
//
// The pair (u, beta) satisfies beta = 2/|u|^2, so H is symmetric (Hermitian)
// and orthogonal (unitary), and H*x = -s*|x|*e1 with s the sign of x0 (+1 for
// 0 and -0) for real vectors and the phase x0/|x0| (1 for 0) for complex
// ones. u is not normalised: it is x scaled by 1/max|xk| with s*sigma added
// to its first element, so neither u0 nor |u| is 1. A zero vector gives u = 0
// and beta = 1 (H = I).
//
// The input vector has n >= 1 elements read with a stride in doubles
// (element k at x[k*stride]) and is not modified; u is n contiguous doubles
// (two arrays for complex). A complex matrix is a real block and an imaginary
// block passed separately.
//
// Left application changes rows first .. min(end, m) - 1 of all n columns,
// u[k] belonging to row first + k; right application changes columns
// first .. min(end, n) - 1 of all m rows, u[k] belonging to column first + k.
// An empty band changes nothing. Each column (row) takes one pass for the
// dot product, which is summed from k = 0 up and multiplied by beta once,
// and one for the update.
#pragma once
#include <cstdint>

void householderVectorReal(const double* x, int32_t n, int32_t stride, double* u, double* beta);
void householderApplyLeftReal(double* A, int32_t m, int32_t n, const double* u, double beta, int32_t first,
                              int32_t end);
void householderApplyRightReal(double* A, int32_t m, int32_t n, const double* u, double beta, int32_t first,
                               int32_t end);
void householderVectorComplex(const double* xRe, const double* xIm, int32_t n, int32_t stride, double* uRe,
                              double* uIm, double* beta);
void householderApplyLeftComplex(double* Are, double* Aim, int32_t m, int32_t n, const double* uRe,
                                 const double* uIm, double beta, int32_t first, int32_t end);
void householderApplyRightComplex(double* Are, double* Aim, int32_t m, int32_t n, const double* uRe,
                                  const double* uIm, double beta, int32_t first, int32_t end);

// Hessenberg reduction by reflectors: A (n-by-n) becomes H = Q'*A*Q, zero
// below the first subdiagonal (set exactly), with Q = H0*H1*...*H(n-3) when Q
// is given (n-by-n, only written). Reflector k is built from the subcolumn
// A(k+1 .. n-1, k), so an already Hessenberg column with the single
// subdiagonal element a gets the reflector that negates row and column k + 1.
// n <= 2 changes nothing (Q = I). Work: the real kernel n - 1 doubles; the
// complex one 2n (real parts at work[0 ..], imaginary parts at work[n ..]).
// Both blocks of Q are given or Qre is null.
void hessenbergHouseholderReal(double* A, int32_t n, double* Q, double* work);
void hessenbergHouseholderComplex(double* Are, double* Aim, int32_t n, double* Qre, double* Qim, double* work);

// QR factorization by reflectors: A (m-by-n) becomes R, upper trapezoidal,
// and Q (m-by-m, only written; null when not wanted) the product H0*H1*...,
// so A_in = Q*R. With perm (n int32, written) the columns are pivoted: step i
// takes the remaining column of largest squared norm (a later column only
// when strictly larger; the norms are downdated, never recomputed) and stops
// when that norm is exactly 0; then A_in(:, perm) = Q*R. Every element below
// the diagonal is set to exactly 0 at the end. The diagonal of R is
// -s*|column part| (s the sign of its leading element), so qr(I) = (-I, -I).
// Work: the real kernel m doubles, + n with pivoting (the norms at
// work[m ..]); the complex one 2m (+ n, the norms at work[2m ..]).
void qrReal(double* A, int32_t m, int32_t n, double* Q, int32_t* perm, double* work);
void qrComplex(double* Are, double* Aim, int32_t m, int32_t n, double* Qre, double* Qim, int32_t* perm,
               double* work);
