// Square linear systems by Gaussian elimination with partial pivoting.
//
// Matrices are row-major (element (i, j) of an r-by-c matrix at i*c + j).
// Complex data come as one pointer: the real plane, then the imaginary plane
// of the same shape right after it. perm (n int32) is scratch; it ends with
// the pivot order (position l holds the row, or for right division the
// column, chosen at step l). A is destroyed; B is overwritten by the
// solution. Pivots are multiplied by their reciprocal, the first of equal
// candidates wins, zero multipliers skip their updates, and there is no
// singularity test: a zero pivot spreads infinities or NaNs into X.
// The inverse of A is a left division with B set to the identity and m = n.
#pragma once
#include <cstdint>

// X = A\B: A is n*n, B is n*m (element (i, c) at i*m + c). When the low byte
// of complexRhs is non-zero, B also has an imaginary plane at B + n*m, solved
// with the same real A.
void leftDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm, int32_t complexRhs);

// X = A\B with complex A (2*n*n doubles) and complex B (2*n*m doubles).
void leftDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm);

// A replaced by A\I, its inverse: the bits of leftDivideReal with B the n*n
// identity. W is n*n doubles of scratch.
void invertReal(double* A, double* W, int32_t n, int32_t* perm);

// The complex inverse: A and W of 2*n*n doubles each.
void invertComplex(double* A, double* W, int32_t n, int32_t* perm);

// X = B/A: A is n*n, B is m*n (element (q, i) at q*n + i).
void rightDivideReal(double* A, double* B, int32_t n, int32_t m, int32_t* perm);

// X = B/A with complex A (2*n*n doubles) and complex B (2*m*n doubles).
void rightDivideComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm);
