// Conversions of doubles to integers with defined results.
//
// Every conversion of a double to an integer in the system goes through these
// helpers: a plain cast of a NaN, an infinity or an out-of-range double is
// undefined behaviour in C++. The value is truncated toward zero; NaN gives 0;
// +-Inf and values outside the target range clamp to its ends. Conversions
// that keep only the low bits (integer classes) saturate to the 64-bit range
// first and then keep the bits.
#pragma once
#include <cstdint>

constexpr int64_t clampToInt64(double x) {
  if (x != x) return 0;
  // 2^63 is exactly representable; everything at or above it clamps.
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// The 0-based position of a 1-based index x: the low 32 bits of its
// saturated value less one, the subtraction taken modulo 2^64, so that an
// index below 1 wraps (0 and -Inf, which saturates to INT64_MIN, both give
// -1) instead of overflowing.
constexpr int32_t wrappedZeroBasedIndex(double x) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(clampToInt64(x)) - 1));
}

inline int32_t clampToInt32(double x) {
  if (x != x) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

inline uint64_t clampToUint64(double x) {
  if (x != x || x <= 0.0) return 0;
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

// The low `bytes` bytes (1, 2, 4 or 8) of the saturated 64-bit value.
inline uint64_t doubleToLowBits(double x, int bytes) {
  uint64_t v = static_cast<uint64_t>(clampToInt64(x));
  if (bytes >= 8) return v;
  return v & ((uint64_t{1} << (8 * bytes)) - 1);
}

// A double as the bits of an integer class of `bytes` bytes: truncated toward
// zero, then the low bits kept, so that int8(300.9) is 44 and uint8(-1.7) is
// 255. Before the bits are kept the value saturates to the range the
// conversion computes in: 32 bits for classes of 1 to 4 bytes, 64 bits for 8
// bytes, and for unsigned classes that range reaches up to the unsigned
// maximum (uint32(3e9) is 3e9). So int32(Inf) is the int32 maximum, uint16(Inf)
// 65535, and NaN gives 0.
inline uint64_t doubleToIntegerBits(double x, int bytes, bool isUnsigned) {
  if (x != x) return 0;
  if (bytes >= 8) {
    if (isUnsigned && x >= 0) return clampToUint64(x);
    return static_cast<uint64_t>(clampToInt64(x));
  }
  int64_t v = clampToInt64(x);
  const int64_t hi = isUnsigned ? int64_t(UINT32_MAX) : int64_t(INT32_MAX);
  if (v > hi) v = hi;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<uint64_t>(v) & ((uint64_t{1} << (8 * bytes)) - 1);
}
