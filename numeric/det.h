// Determinants by Gaussian elimination with partial pivoting.
//
// A is n*n, row-major, and destroyed. perm holds n int32 of scratch. The
// determinant is the product of the pivots, negated for every exchange of
// the pivot order; the elimination stops at the first pivot that is exactly
// zero (a NaN pivot is not zero). n = 0 gives 1 (1 + 0i).
#pragma once
#include <cstdint>

void determinantReal(double* A, double* det, int32_t n, int32_t* perm);

// Complex A given as two planes of n*n doubles each.
void determinantComplex(double* Are, double* Aim, double* detRe, double* detIm, int32_t n, int32_t* perm);
