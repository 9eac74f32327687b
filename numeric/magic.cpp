/*
 * Writes 1 to n^2 into the caller's array by one of three constructions, chosen by n mod 4. Where
 * n is even but not divisible by 4, the odd routine fills one quadrant, the other three are
 * derived from it by offsets, and swaps within columns then even out the rows.
 */
#include "numeric/magic.h"

#include <cstddef>

void magicSquareOdd(double* M, int32_t m, int32_t stride) {
  if (m <= 0) return;
  const ptrdiff_t mm = m, S = stride;
  ptrdiff_t r = 0, c = (mm - 1) / 2;
  const ptrdiff_t count = mm * mm;
  for (ptrdiff_t v = 1; v <= count; ++v) {
    M[r * S + c] = static_cast<double>(v);
    if (v % mm == 0) {
      // Two rows down and one column left of the next staircase cell: the
      // cell right below the one just written.
      r = r + 1 == mm ? 0 : r + 1;
    } else {
      r = r == 0 ? mm - 1 : r - 1;
      c = c + 1 == mm ? 0 : c + 1;
    }
  }
}

void magicSquare(double* M, int32_t n) {
  if (n <= 0) return;
  const ptrdiff_t N = n;
  if (n % 2 == 1) {
    magicSquareOdd(M, n, n);
    return;
  }
  if (n % 4 == 0) {
    for (ptrdiff_t i = 0; i < N; ++i) {
      const bool ri = (i + 1) % 4 < 2;
      for (ptrdiff_t j = 0; j < N; ++j) {
        const bool cj = (j + 1) % 4 < 2;
        const ptrdiff_t k = i * N + j;
        M[k] = static_cast<double>(ri != cj ? k + 1 : N * N - k);
      }
    }
    return;
  }

  const ptrdiff_t m = N / 2;
  magicSquareOdd(M, static_cast<int32_t>(m), n);
  const double m2 = static_cast<double>(m * m);
  for (ptrdiff_t r = 0; r < m; ++r) {
    for (ptrdiff_t c = 0; c < m; ++c) {
      const double s = M[r * N + c];
      M[r * N + m + c] = s + 2.0 * m2;
      M[(m + r) * N + c] = s + 3.0 * m2;
      M[(m + r) * N + m + c] = s + m2;
    }
  }
  auto exchange = [&](ptrdiff_t r, ptrdiff_t c) {
    const double t = M[r * N + c];
    M[r * N + c] = M[(r + m) * N + c];
    M[(r + m) * N + c] = t;
  };
  // Each upper row is m^3 short of the magic sum here. A swap in one of the k left columns adds 3
  // m^2 to it and one in the (m - 3) / 2 right columns takes m^2 away, which nets m^3.
  const ptrdiff_t k = (m - 1) / 2;
  for (ptrdiff_t c = 0; c < k; ++c)
    for (ptrdiff_t r = 0; r < m; ++r) exchange(r, c);
  // Undoes the middle row's swap in column 0 and makes one in column k instead; for n = 2 both hit
  // the same cell and cancel.
  exchange(k, 0);
  exchange(k, k);
  for (ptrdiff_t c = N - (m - 3) / 2; c < N; ++c)
    for (ptrdiff_t r = 0; r < m; ++r) exchange(r, c);
}
