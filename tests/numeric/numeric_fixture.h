// Shared pieces of the kernel tests: bit views of doubles and deterministic
// test matrices.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace numfix {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline void expectSameBits(const std::vector<double>& got, const double* want, size_t count) {
  ASSERT_EQ(got.size(), count);
  for (size_t k = 0; k < count; ++k)
    EXPECT_EQ(bits(got[k]), bits(want[k])) << "element " << k << ": " << got[k] << " vs " << want[k];
}

// Deterministic test matrices with one decimal digit and scattered zeros
// (zero multipliers), large enough that every row loop runs its two-lane
// part and its tail.
inline double fixtureValue(int i, int j, int seed) {
  if ((i * 5 + j * 3 + seed) % 7 == 0) return 0.0;
  return ((i * 37 + j * 91 + seed * 53) % 97 - 48) / 10.0;
}
inline std::vector<double> fixtureMatrix(int rows, int cols, int seed) {
  std::vector<double> v;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) v.push_back(fixtureValue(i, j, seed));
  return v;
}
// Real plane from seed, imaginary plane from seed + 1.
inline std::vector<double> fixtureComplex(int rows, int cols, int seed) {
  std::vector<double> v = fixtureMatrix(rows, cols, seed), w = fixtureMatrix(rows, cols, seed + 1);
  v.insert(v.end(), w.begin(), w.end());
  return v;
}
// FNV-1a over the bits of the doubles, in order.
inline uint64_t bitsHash(const double* v, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t k = 0; k < count; ++k) {
    unsigned char b[8];
    std::memcpy(b, &v[k], 8);
    for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ull;
  }
  return h;
}

}  // namespace numfix
