// The matrix product kernels.
//
// Each element of C is one sequential sum, s = A(i,k)*B(k,j) + s for k in
// increasing order from s = 0, exactly as a plain triple loop forms it. The
// speed comes only from arranging which sums run side by side: a tile of R
// rows by NV vectors of columns keeps its sums in registers, every lane of a
// vector holds the sum of its own column and takes the same multiply and add
// the scalar loop would (no fused multiply-add), B is read along its rows
// with unit stride, and the k range is cut into blocks that stay in cache,
// a sum being stored into C between blocks and loaded again (storing and
// loading a double changes nothing). The vector width is chosen once from
// the processor (SSE2, AVX or AVX-512); every width gives the same bits.
#include <cstddef>
#include <cstring>

#include "numeric/vectors.h"
#include "ops/matrix.h"

namespace {

using namespace vecs;

// Sizes of the k blocks and column panels: a panel of B of kBlock rows and
// kPanel columns stays in the second-level cache while every row tile of A
// passes over it.
constexpr ptrdiff_t kBlock = 128;
constexpr ptrdiff_t kPanel = 256;

// ---------------------------------------------------------------------------
// Real product

// One R x (NV vectors) tile of C over k = k0 .. k1-1. A points at row i of
// A, B at column j of B, C at element (i, j).
template <class V, int R, int NV>
ORV_INLINE void tileReal(const double* A, const double* B, double* C, ptrdiff_t p, ptrdiff_t n, ptrdiff_t k0,
                         ptrdiff_t k1, bool first) {
  constexpr ptrdiff_t L = lanes<V>();
  V acc[R][NV];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      if (first) acc[r][v] = V{};
      else loadV(acc[r][v], C + r * n + v * L);
    }
  for (ptrdiff_t k = k0; k < k1; ++k) {
    const double* b = B + k * n;
    V bv[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) loadV(bv[v], b + v * L);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const double x = A[r * p + k];
#pragma GCC unroll 16
      for (int v = 0; v < NV; ++v) acc[r][v] = x * bv[v] + acc[r][v];
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) storeV<V>(C + r * n + v * L, acc[r][v]);
}

// R rows of C, columns j0 .. j1-1: full tiles, then single vectors, then
// single columns.
template <class V, int R, int NV>
ORV_INLINE void rowsReal(const double* A, const double* B, double* C, ptrdiff_t p, ptrdiff_t n, ptrdiff_t j0,
                         ptrdiff_t j1, ptrdiff_t k0, ptrdiff_t k1, bool first) {
  constexpr ptrdiff_t L = lanes<V>();
  ptrdiff_t j = j0;
  for (; j + NV * L <= j1; j += NV * L) tileReal<V, R, NV>(A, B + j, C + j, p, n, k0, k1, first);
  for (; j + L <= j1; j += L) tileReal<V, R, 1>(A, B + j, C + j, p, n, k0, k1, first);
  for (; j < j1; ++j) tileReal<double, R, 1>(A, B + j, C + j, p, n, k0, k1, first);
}

// The last rows - fewer than R of them.
template <class V, int R, int NV>
ORV_INLINE void tailRowsReal(ptrdiff_t rows, const double* A, const double* B, double* C, ptrdiff_t p, ptrdiff_t n,
                             ptrdiff_t j0, ptrdiff_t j1, ptrdiff_t k0, ptrdiff_t k1, bool first) {
  if constexpr (R > 1) {
    if (rows == R - 1) rowsReal<V, R - 1, NV>(A, B, C, p, n, j0, j1, k0, k1, first);
    else tailRowsReal<V, R - 1, NV>(rows, A, B, C, p, n, j0, j1, k0, k1, first);
  }
}

template <class V, int R, int NV>
ORV_INLINE void productReal(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A, const double* B, double* C) {
  for (ptrdiff_t j0 = 0; j0 < n; j0 += kPanel) {
    const ptrdiff_t j1 = j0 + kPanel < n ? j0 + kPanel : n;
    for (ptrdiff_t k0 = 0; k0 < p; k0 += kBlock) {
      const ptrdiff_t k1 = k0 + kBlock < p ? k0 + kBlock : p;
      const bool first = k0 == 0;
      ptrdiff_t i = 0;
      for (; i + R <= m; i += R) rowsReal<V, R, NV>(A + i * p, B, C + i * n, p, n, j0, j1, k0, k1, first);
      if (i < m) tailRowsReal<V, R, NV>(m - i, A + i * p, B, C + i * n, p, n, j0, j1, k0, k1, first);
    }
  }
}

// ---------------------------------------------------------------------------
// Complex product

template <class V, int R, int NV>
ORV_INLINE void tileComplex(const double* Ar, const double* Ai, const double* Br, const double* Bi, double* Cr,
                            double* Ci, ptrdiff_t p, ptrdiff_t n, ptrdiff_t k0, ptrdiff_t k1, bool first) {
  constexpr ptrdiff_t L = lanes<V>();
  V sr[R][NV], si[R][NV];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      if (first) {
        sr[r][v] = V{};
        si[r][v] = V{};
      } else {
        loadV(sr[r][v], Cr + r * n + v * L);
        loadV(si[r][v], Ci + r * n + v * L);
      }
    }
  for (ptrdiff_t k = k0; k < k1; ++k) {
    V br[NV], bi[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      loadV(br[v], Br + k * n + v * L);
      loadV(bi[v], Bi + k * n + v * L);
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const double ar = Ar[r * p + k], ai = Ai[r * p + k];
#pragma GCC unroll 16
      for (int v = 0; v < NV; ++v) {
        sr[r][v] = (ar * br[v] - ai * bi[v]) + sr[r][v];
        si[r][v] = (ar * bi[v] + ai * br[v]) + si[r][v];
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      storeV<V>(Cr + r * n + v * L, sr[r][v]);
      storeV<V>(Ci + r * n + v * L, si[r][v]);
    }
}

template <class V, int R, int NV>
ORV_INLINE void rowsComplex(const double* Ar, const double* Ai, const double* Br, const double* Bi, double* Cr,
                            double* Ci, ptrdiff_t p, ptrdiff_t n, ptrdiff_t j0, ptrdiff_t j1, ptrdiff_t k0,
                            ptrdiff_t k1, bool first) {
  constexpr ptrdiff_t L = lanes<V>();
  ptrdiff_t j = j0;
  for (; j + NV * L <= j1; j += NV * L)
    tileComplex<V, R, NV>(Ar, Ai, Br + j, Bi + j, Cr + j, Ci + j, p, n, k0, k1, first);
  for (; j + L <= j1; j += L) tileComplex<V, R, 1>(Ar, Ai, Br + j, Bi + j, Cr + j, Ci + j, p, n, k0, k1, first);
  for (; j < j1; ++j) tileComplex<double, R, 1>(Ar, Ai, Br + j, Bi + j, Cr + j, Ci + j, p, n, k0, k1, first);
}

template <class V, int R, int NV>
ORV_INLINE void tailRowsComplex(ptrdiff_t rows, const double* Ar, const double* Ai, const double* Br,
                                const double* Bi, double* Cr, double* Ci, ptrdiff_t p, ptrdiff_t n, ptrdiff_t j0,
                                ptrdiff_t j1, ptrdiff_t k0, ptrdiff_t k1, bool first) {
  if constexpr (R > 1) {
    if (rows == R - 1) rowsComplex<V, R - 1, NV>(Ar, Ai, Br, Bi, Cr, Ci, p, n, j0, j1, k0, k1, first);
    else tailRowsComplex<V, R - 1, NV>(rows, Ar, Ai, Br, Bi, Cr, Ci, p, n, j0, j1, k0, k1, first);
  }
}

template <class V, int R, int NV>
ORV_INLINE void productComplex(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A, const double* B, double* C) {
  const double* Ar = A;
  const double* Ai = A + m * p;
  const double* Br = B;
  const double* Bi = B + p * n;
  double* Cr = C;
  double* Ci = C + m * n;
  for (ptrdiff_t j0 = 0; j0 < n; j0 += kPanel) {
    const ptrdiff_t j1 = j0 + kPanel < n ? j0 + kPanel : n;
    for (ptrdiff_t k0 = 0; k0 < p; k0 += kBlock) {
      const ptrdiff_t k1 = k0 + kBlock < p ? k0 + kBlock : p;
      const bool first = k0 == 0;
      ptrdiff_t i = 0;
      for (; i + R <= m; i += R)
        rowsComplex<V, R, NV>(Ar + i * p, Ai + i * p, Br, Bi, Cr + i * n, Ci + i * n, p, n, j0, j1, k0, k1, first);
      if (i < m)
        tailRowsComplex<V, R, NV>(m - i, Ar + i * p, Ai + i * p, Br, Bi, Cr + i * n, Ci + i * n, p, n, j0, j1, k0,
                                  k1, first);
    }
  }
}

// ---------------------------------------------------------------------------
// One entry per vector width

void realSse2(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A, const double* B, double* C) {
  productReal<v2d, 4, 2>(m, p, n, A, B, C);
}
void complexSse2(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A, const double* B, double* C) {
  productComplex<v2d, 2, 2>(m, p, n, A, B, C);
}

#if defined(ORV_VECTORS_WIDE)
__attribute__((target("avx"))) void realAvx(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A, const double* B,
                                            double* C) {
  productReal<v4d, 6, 2>(m, p, n, A, B, C);
}
__attribute__((target("avx"))) void complexAvx(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A,
                                               const double* B, double* C) {
  productComplex<v4d, 2, 2>(m, p, n, A, B, C);
}
__attribute__((target("avx512f"))) void realAvx512(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A,
                                                   const double* B, double* C) {
  productReal<v8d, 6, 4>(m, p, n, A, B, C);
}
__attribute__((target("avx512f"))) void complexAvx512(ptrdiff_t m, ptrdiff_t p, ptrdiff_t n, const double* A,
                                                      const double* B, double* C) {
  productComplex<v8d, 4, 2>(m, p, n, A, B, C);
}
#endif

using ProductKernel = void (*)(ptrdiff_t, ptrdiff_t, ptrdiff_t, const double*, const double*, double*);

struct ProductKernels {
  ProductKernel real;
  ProductKernel complex;
  int32_t lanes;
};

constexpr ProductKernels kSse2Kernels{&realSse2, &complexSse2, 2};

// The widest kernels for the lane count asked for (0: any) that this
// processor runs.
ProductKernels chooseKernels(int32_t lanes) {
  switch (widestLanes(lanes)) {
#if defined(ORV_VECTORS_WIDE)
    case 8: return {&realAvx512, &complexAvx512, 8};
    case 4: return {&realAvx, &complexAvx, 4};
#endif
    default: return kSse2Kernels;
  }
}

ProductKernels& kernels() {
  static ProductKernels k = chooseKernels(0);
  return k;
}

}  // namespace

void matMulReal(int32_t m, int32_t p, int32_t n, const double* A, const double* B, double* C) {
  if (m <= 0 || n <= 0) return;
  if (p <= 0) {
    std::memset(C, 0, sizeof(double) * size_t(m) * size_t(n));
    return;
  }
  kernels().real(m, p, n, A, B, C);
}

void matMulComplex(int32_t m, int32_t p, int32_t n, const double* A, const double* B, double* C) {
  if (m <= 0 || n <= 0) return;
  if (p <= 0) {
    std::memset(C, 0, 2 * sizeof(double) * size_t(m) * size_t(n));
    return;
  }
  kernels().complex(m, p, n, A, B, C);
}

int32_t matMulVectorWidth(int32_t lanes) {
  if (lanes >= 0) kernels() = chooseKernels(lanes);
  return kernels().lanes;
}
