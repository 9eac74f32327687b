// Magic squares: M (n*n doubles, row-major) receives 1..n^2 with equal row,
// column and diagonal sums (n = 2 gives the fixed pattern 1 3 / 4 2). Odd
// orders use the staircase rule, orders divisible by 4 the complement
// pattern, other even orders four odd squares with column exchanges.
#pragma once
#include <cstdint>

void magicSquare(double* M, int32_t n);

// The odd square of order m into an m*m block whose rows are stride doubles
// apart (element (r, c) at r*stride + c).
void magicSquareOdd(double* M, int32_t m, int32_t stride);
