/*
 * Checks the magic-square kernel through its raw row-major output buffer. Small orders are
 * compared with literal matrices, and larger ones are checked by property: one use of each value
 * in 1..n*n, and equal sums over rows, columns and both diagonals. Both kinds go through a helper
 * that owns the buffer, while the zero-order and strided cases call the kernels directly to see
 * which cells stay untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/magic.h"

namespace {

std::vector<double> magic(int32_t n) {
  // The fill of -1 lies outside 1..n*n, so a cell the kernel skips fails either kind of check.
  std::vector<double> M(static_cast<size_t>(n) * n, -1.0);
  magicSquare(M.data(), n);
  return M;
}

TEST(MagicSquare, FixedSquares) {
  struct Case {
    int32_t n;
    std::vector<double> M;
  };
  // Order 2 has no magic square: 1 3 / 4 2 has row sums 4 and 6. That row just pins the output,
  // and the property test starts at order 3.
  const Case cases[] = {
      {1, {1}},
      {2, {1, 3, 4, 2}},
      {3, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {4, {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
      {5, {17, 24, 1, 8, 15, 23, 5, 7, 14, 16, 4, 6, 13, 20, 22, 10, 12, 19, 21, 3, 11, 18, 25, 2, 9}},
      {6, {35, 1,  6,  26, 19, 24, 3,  32, 7,  21, 23, 25, 31, 9,  2,  22, 27, 20,
           8,  28, 33, 17, 10, 15, 30, 5,  34, 12, 14, 16, 4,  36, 29, 13, 18, 11}},
  };
  for (const Case& c : cases) EXPECT_EQ(magic(c.n), c.M) << "n = " << c.n;
}

TEST(MagicSquare, EveryOrderFromThreeIsMagic) {
  // 3..12 as the edge cases ask, and a few larger ones of each kind,
  // including the largest order the operator admits.
  std::vector<int32_t> orders;
  for (int32_t n = 3; n <= 12; ++n) orders.push_back(n);
  for (int32_t n : {13, 14, 16, 22, 30, 31, 99, 998, 1000}) orders.push_back(n);
  for (int32_t n : orders) {
    const std::vector<double> M = magic(n);
    // For n = 4 this is 4 * 17 / 2 = 34. At n = 1000 it is 500000500, far below 2^53, so the
    // double sums are exact and can be compared with ==.
    const double sum = n * (static_cast<double>(n) * n + 1) / 2;
    std::vector<char> seen(static_cast<size_t>(n) * n + 1, 0);
    double d1 = 0, d2 = 0;
    bool valuesOk = true, rowsOk = true, colsOk = true;
    for (int32_t i = 0; i < n; ++i) {
      double r = 0, c = 0;
      for (int32_t j = 0; j < n; ++j) {
        const double v = M[static_cast<size_t>(i) * n + j];
        r += v;
        c += M[static_cast<size_t>(j) * n + i];
        // The order matters: the range and integer tests short-circuit before v is used as an
        // index into seen. The post-increment returns nonzero from the second use of a value on,
        // which catches duplicates.
        if (v < 1 || v > static_cast<double>(n) * n || v != static_cast<int64_t>(v) ||
            seen[static_cast<size_t>(v)]++)
          valuesOk = false;
      }
      rowsOk = rowsOk && r == sum;
      colsOk = colsOk && c == sum;
      d1 += M[static_cast<size_t>(i) * n + i];
      d2 += M[static_cast<size_t>(i) * n + (n - 1 - i)];
    }
    EXPECT_TRUE(valuesOk) << "n = " << n;
    EXPECT_TRUE(rowsOk) << "n = " << n;
    EXPECT_TRUE(colsOk) << "n = " << n;
    EXPECT_EQ(d1, sum) << "n = " << n;
    EXPECT_EQ(d2, sum) << "n = " << n;
  }
}

TEST(MagicSquare, OrderZeroWritesNothing) {
  double M[1] = {-7};
  magicSquare(M, 0);
  EXPECT_EQ(M[0], -7);
}

TEST(MagicSquareOdd, WritesIntoAStridedBlock) {
  // Three rows of stride 5: columns 3 and 4 of each row are padding and must keep their zeros.
  std::vector<double> M(3 * 5, 0.0);
  magicSquareOdd(M.data(), 3, 5);
  const std::vector<double> want = {8, 1, 6, 0, 0, 3, 5, 7, 0, 0, 4, 9, 2, 0, 0};
  EXPECT_EQ(M, want);
}

}  // namespace
