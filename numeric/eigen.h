// Eigenvalue kernels on plain row-major arrays of doubles.
//
// Element (i, j) of an n-by-n matrix is at index i*n + j. The kernels keep no
// state, allocate nothing and take every work array from the caller. Every
// operation is rounded separately, in the order the algorithm gives, so that
// results are reproducible bit for bit.
#pragma once
#include <cstdint>

// Cyclic Jacobi method for a real symmetric matrix.
//
// A (n*n) is read on and above the diagonal only; the strict upper triangle
// is destroyed (rotated and set to zero), the diagonal and the strict lower
// triangle are left alone. d (n) receives the eigenvalues in diagonal order,
// unsorted. V (n*n, or null) receives the eigenvectors as columns: V[j*n + k]
// is component j of the eigenvector of d[k]. work holds 2n doubles.
// Answers 0 when the off-diagonal part vanished, 50 when it did not within
// 50 sweeps; d and V hold the current approximation in both cases.
int32_t jacobiEigen(double* A, int32_t n, double* d, double* V, double* work);

// Reduces A (n*n) in place to upper Hessenberg form by stabilised elementary
// similarity transformations. The multipliers stay below the subdiagonal.
// perm (n int32) is scratch: perm[m] receives the pivot row of step m.
void hessenbergReduce(double* A, int32_t n, int32_t* perm);

// Eigenvalues of the upper Hessenberg matrix H (n*n, destroyed) by the
// shifted double-step QR iteration. Entries more than one place below the
// diagonal are not input. Eigenvalue k is re[k] + i*im[k], stored at its
// position on the diagonal of the final quasi-triangular matrix; a complex
// pair takes two consecutive positions, positive imaginary part first.
// Answers false when the budget of 30*n QR steps ran out; the eigenvalues
// that had deflated by then are in place, the others are not written.
bool hessenbergQR(double* H, int32_t n, double eps, double* re, double* im);

// All eigenvalues of the real matrix A (n*n, destroyed): hessenbergReduce,
// then hessenbergQR with eps = 2^-52. perm holds n int32 of scratch.
bool eigenvaluesReal(double* A, int32_t n, int32_t* perm, double* re, double* im);
