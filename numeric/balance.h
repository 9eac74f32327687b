// Balancing of a square matrix by a diagonal similarity with powers of two.
#pragma once
#include <cstdint>

// Replaces A (n*n, row-major) by inv(D)*A*D with D = diag(scale), so that
// each row and the matching column have absolute sums within a factor of two
// of each other, unless the limits on the factors stop the scaling first.
// Aim (n*n or null) is the imaginary block of a complex matrix: it is scaled
// with the same factors and its absolute values count in every sum. Every
// factor is a power of two strictly between 2^-49 and 2^49; an unchanged
// factor is 1. Nothing is reported.
void balanceMatrix(double* A, double* Aim, int32_t n, double* scale);
