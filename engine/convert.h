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

inline int64_t clampToInt64(double x) {
  if (x != x) return 0;
  // 2^63 is exactly representable; everything at or above it clamps.
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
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

// The low `bytes` bytes (1, 2, 4 or 8) of the saturated 64-bit value, as the
// integer classes keep them: int8(300.9) is 44, uint8(-1.7) is 255.
inline uint64_t doubleToLowBits(double x, int bytes) {
  uint64_t v = static_cast<uint64_t>(clampToInt64(x));
  if (bytes >= 8) return v;
  return v & ((uint64_t{1} << (8 * bytes)) - 1);
}
