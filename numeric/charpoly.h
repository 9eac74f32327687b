// Characteristic polynomials det(x*I - A), n + 1 coefficients, highest
// power first, monic.
#pragma once
#include <cstdint>

// Complex A (two planes of n*n doubles, destroyed) by similarity to companion
// form: reduction to Hessenberg form with unit subdiagonal, then to companion
// form, and the coefficients are read off the first row. perm holds n int32
// of scratch. When a column of the reduction has nothing left to eliminate
// (all its candidates are exactly zero, as in a triangular or block-triangular
// matrix) the matrix splits there into diagonal blocks: each block is brought
// to companion form on its own and the result is the product of the blocks'
// polynomials. cre and cim receive n + 1 doubles each.
void charPolyComplex(double* Are, double* Aim, int32_t n, double* cre, double* cim, int32_t* perm);

// Real A (n*n, destroyed) from its eigenvalues: c receives the real parts of
// the coefficients of the product of (x - lambda). work holds 4n + 1 doubles:
// n as the eigenvalue kernel's int32 scratch, n real and n imaginary parts of
// the eigenvalues, and n + 1 imaginary coefficients (dropped). The eigenvalue
// slots are set to NaN first, so eigenvalues that the iteration did not find
// show as NaN coefficients. Answers the pairing result of
// polyFromComplexRoots (false in that case too).
bool charPolyReal(double* A, int32_t n, double* c, double* work);
