// LU factorization with partial (row) pivoting, in place.
//
// A is m-by-n, row-major (element (i, j) at i*n + j); a complex matrix is
// given as a real block and an imaginary block of the same shape. On return
// A holds the packed factors: U on and above the diagonal (its first
// min(m, n) rows), the multipliers of the unit lower factor L strictly below
// it; L's unit diagonal is not stored. The rows are exchanged physically:
// perm[i] (m int32, written; the input content is ignored) is the input row
// that now stands in row i, so P has its 1 of row i in column perm[i] and
// P*A = L*U.
//
// Pivot choice: in column i the row of largest |a| (complex: re^2 + im^2, not
// the modulus) at or below row i; a later row wins only when it is strictly
// larger, so ties keep the upper row and a NaN never wins. A zero pivot
// leaves its column as it is and the elimination goes on with the next
// column; nothing is reported, a singular matrix shows as zeros on U's
// diagonal.
#pragma once
#include <cstdint>

void luReal(double* A, int32_t m, int32_t n, int32_t* perm);
void luComplex(double* Are, double* Aim, int32_t m, int32_t n, int32_t* perm);
