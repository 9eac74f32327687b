// Two doubles as one value of the compiler's vector extension (one SSE2
// register). Each lane is an IEEE double operation of its own, so a loop
// written on pairs gives the bits of the same loop written on elements.
#pragma once

namespace pairs {

typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
  Pair v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void storePair(double* p, Pair v) { __builtin_memcpy(p, &v, sizeof v); }

}  // namespace pairs
