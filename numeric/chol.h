// Cholesky factorization A = R'*R of a symmetric (Hermitian) positive
// definite n-by-n matrix, R upper triangular, in place.
//
// Only the upper triangle of A is read (for a complex matrix only the real
// part of the diagonal); the strict lower triangle of the input is ignored.
// On success A holds R with zeros below the diagonal (both blocks) and a
// positive real diagonal: the imaginary block's diagonal is written as 0,
// since the factor's diagonal is real by construction.
//
// Answers false as soon as a pivot is not greater than 0 (zero, negative or
// NaN); A is then left part-way and of no use. n <= 0 answers true and
// touches nothing.
#pragma once
#include <cstdint>

bool cholReal(double* A, int32_t n);
bool cholComplex(double* Are, double* Aim, int32_t n);
