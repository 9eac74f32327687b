// Vectors of doubles for the register-tiled kernels (the matrix product and
// the delayed row updates of the eliminations), and the choice of their
// width from the processor: SSE2 (2 lanes), AVX (4) or AVX-512 (8). The
// kernels of every width compute each lane as the scalar code would, so the
// width changes speed only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vecs {

typedef double v2d __attribute__((vector_size(16)));
#if defined(__x86_64__) || defined(__i386__)
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));
#define ORV_VECTORS_WIDE 1
#endif

#define ORV_INLINE __attribute__((always_inline)) inline

template <class V>
constexpr ptrdiff_t lanes() {
  return ptrdiff_t(sizeof(V) / sizeof(double));
}

template <class V>
ORV_INLINE void loadV(V& v, const double* p) {
  std::memcpy(&v, p, sizeof(V));
}
template <class V>
ORV_INLINE void storeV(double* p, const V& v) {
  std::memcpy(p, &v, sizeof(V));
}

// The widest width of at most `lanes` doubles (0: any) that this processor
// runs.
inline int32_t widestLanes(int32_t lanes) {
#if defined(ORV_VECTORS_WIDE)
  __builtin_cpu_init();
  if ((lanes == 0 || lanes >= 8) && __builtin_cpu_supports("avx512f")) return 8;
  if ((lanes == 0 || lanes >= 4) && __builtin_cpu_supports("avx")) return 4;
#endif
  (void)lanes;
  return 2;
}

}  // namespace vecs
