// Bit-level helpers of the bit built-ins: the reflected binary Gray code and
// its inverse on 32- and 64-bit words, and the masks and shifts of a word of
// a given width, defined for every count (no count is undefined behaviour:
// a shift by the whole width or more shifts every bit out).
#pragma once
#include <cstdint>

inline uint32_t grayEncode32(uint32_t v) { return v ^ (v >> 1); }
inline uint64_t grayEncode64(uint64_t v) { return v ^ (v >> 1); }

// The prefix exclusive or v ^ (v >> 1) ^ (v >> 2) ^ ..., by doubling shifts;
// it stops as soon as the shifted value is 0, since the further steps would
// change nothing.
inline uint32_t grayDecode32(uint32_t v) {
  uint32_t r = v;
  for (int s = 1; s <= 16 && (r >> s) != 0; s *= 2) r ^= r >> s;
  return r;
}
inline uint64_t grayDecode64(uint64_t v) {
  uint64_t r = v;
  for (int s = 1; s <= 32 && (r >> s) != 0; s *= 2) r ^= r >> s;
  return r;
}

// All ones in the low width bits (width 1 to 64).
inline uint64_t widthMask(int32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// The low n bits of a word of the given width: none for n <= 0, all for
// n >= width.
inline uint64_t lowBitsMask(int32_t n, int32_t width) {
  if (n <= 0) return 0;
  if (n >= width) return widthMask(width);
  return (uint64_t{1} << n) - 1;
}

// v (width bits) shifted left by k > 0 or right by -k; a right shift is
// arithmetic (sign bits shifted in) when asked. A count of the width or
// more gives 0, or all sign bits for an arithmetic right shift of a
// negative value.
inline uint64_t shiftWord(uint64_t v, int32_t k, int32_t width, bool arithmetic) {
  const uint64_t all = widthMask(width);
  v &= all;
  if (k >= 0) return k >= width ? 0 : (v << k) & all;
  const int64_t r = -int64_t(k);
  const bool negative = arithmetic && ((v >> (width - 1)) & 1) != 0;
  if (r >= width) return negative ? all : 0;
  uint64_t s = v >> r;
  if (negative) s |= all & ~(all >> r);
  return s;
}
