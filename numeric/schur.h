// Schur decompositions of square row-major matrices (element (i, j) at
// i*n + j; a complex matrix as a real block and an imaginary block passed
// separately). The iterations use the Francis double shift from the trailing
// 2-by-2 of the active window and never an exceptional shift, within one
// budget of 100*n sweeps for the whole matrix; a matrix they cannot reduce
// in that budget (a cyclic permutation, say) answers false, and the callers
// report that. A and U then hold the state after the last sweep.
#pragma once
#include <cstdint>

// A = U*T*U' with T upper quasi-triangular, overwriting A by T. U (n*n or
// null) is only written. On success every element below the first
// subdiagonal is exactly 0, and a subdiagonal element is exactly 0 or the
// lower-left element of a 2-by-2 block holding a complex pair, with zeros on
// both sides of it; blocks with real eigenvalues are split by a rotation that
// puts the eigenvalue on a's side of the block's mean first. *hasPairs (or
// null) is set to 1 when a block remains, else 0 (not written on failure).
// work: n - 1 doubles (the Hessenberg stage's reflector). n = 0 answers false.
bool schurReal(double* A, int32_t n, double* U, uint8_t* hasPairs, double* work);
// One implicit double-shift sweep on rows and columns top .. n-1-below (at
// least 3 of them), applied to whole rows and columns of A and to U.
void francisSweepReal(double* A, int32_t n, int32_t top, int32_t below, double* U);

// Turns a real Schur form (T real, U real orthogonal) into a complex one with
// T' upper triangular: each 2-by-2 block is triangularised by a complex
// rotation, the eigenvalue with the positive imaginary part first. Tim and
// Uim are only written; Ure/Uim are both given or both null.
void realSchurToComplex(double* Tre, double* Tim, double* Ure, double* Uim, int32_t n);

// Complex Schur decomposition A = U*T*U^H with T upper triangular: the
// Hessenberg stage, complex double-shift sweeps until no unreduced part
// larger than 2-by-2 remains, then a rotation for each remaining 2-by-2
// block. The small-element tests use |Re z| + |Im z|. Ure (or null) and Uim
// are only written. work: 2n doubles. n = 0 answers false.
bool schurComplex(double* Are, double* Aim, int32_t n, double* Ure, double* Uim, double* work);
void qrSweepComplex(double* Are, double* Aim, int32_t n, int32_t top, int32_t below, double* Ure, double* Uim);
