// Register tiles of the delayed row updates (see blockupdate.h).
//
// A tile of R rows by NV vectors of columns is loaded from C, takes every
// step k of a run in order (one vector of Y(k, .) per column vector, one
// broadcast W(i, k) per row, a multiply and then a subtraction per lane: no
// fused multiply-add), and is stored back. The steps are cut into runs of
// kBlock that keep their part of Y in cache, the columns into panels of
// kPanel, the rows into chunks of bands; storing an element between two runs and loading it again changes
// nothing. A tile whose multipliers hold a zero takes the guarded form, which
// tests each W(i, k) before its row's update (or, for the guard on Y, the
// form that keeps each element whose Y(k, c) is zero); every other tile runs
// without tests.
#include "numeric/blockupdate.h"

#include "numeric/vectors.h"

namespace blockupdate {
namespace {

using namespace vecs;

constexpr ptrdiff_t kBlock = 128;
constexpr ptrdiff_t kPanel = 256;

// The part of an update a tile works on: rows i0.., columns j.., steps k0..k1-1.
struct Span {
  ptrdiff_t i, j, k0, k1;
};

// ---------------------------------------------------------------------------
// Real

template <class V, int R, int NV, int Guard>
ORV_INLINE void tileReal(const Update& u, const Span& s) {
  constexpr ptrdiff_t L = lanes<V>();
  double* C = u.c[0] + s.i * u.ldc + s.j;
  const double* W = u.w[0] + s.i * u.ldw;
  const double* Y = u.y[0] + s.j;
  V acc[R][NV];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) loadV(acc[r][v], C + r * u.ldc + v * L);
  for (ptrdiff_t k = s.k0; k < s.k1; ++k) {
    const double* y = Y + k * u.ldy;
    V yv[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) loadV(yv[v], y + v * L);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const double w = W[r * u.ldw + k * u.wstep];
      if (Guard == kSkipZeroMultiplier && w == 0.0) continue;
#pragma GCC unroll 16
      for (int v = 0; v < NV; ++v) {
        if constexpr (Guard == kSkipZeroRowElement) acc[r][v] = yv[v] != V{} ? acc[r][v] - yv[v] * w : acc[r][v];
        else acc[r][v] = acc[r][v] - yv[v] * w;
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) storeV<V>(C + r * u.ldc + v * L, acc[r][v]);
}

// ---------------------------------------------------------------------------
// Complex

template <class V, int R, int NV, int Guard>
ORV_INLINE void tileComplex(const Update& u, const Span& s) {
  constexpr ptrdiff_t L = lanes<V>();
  double* Cr = u.c[0] + s.i * u.ldc + s.j;
  double* Ci = u.c[1] + s.i * u.ldc + s.j;
  const double* Wr = u.w[0] + s.i * u.ldw;
  const double* Wi = u.w[1] + s.i * u.ldw;
  const double* Yr = u.y[0] + s.j;
  const double* Yi = u.y[1] + s.j;
  V xr[R][NV], xi[R][NV];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      loadV(xr[r][v], Cr + r * u.ldc + v * L);
      loadV(xi[r][v], Ci + r * u.ldc + v * L);
    }
  for (ptrdiff_t k = s.k0; k < s.k1; ++k) {
    V yr[NV], yi[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      loadV(yr[v], Yr + k * u.ldy + v * L);
      loadV(yi[v], Yi + k * u.ldy + v * L);
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const double wr = Wr[r * u.ldw + k * u.wstep], wi = Wi[r * u.ldw + k * u.wstep];
      if (Guard == kSkipZeroMultiplier && wr == 0.0 && wi == 0.0) continue;
#pragma GCC unroll 16
      for (int v = 0; v < NV; ++v) {
        const V pr = yr[v] * wr - yi[v] * wi;
        const V pi = yr[v] * wi + yi[v] * wr;
        if constexpr (Guard == kSkipZeroRowElement) {
          const auto nonzero = (yr[v] != V{}) | (yi[v] != V{});
          xr[r][v] = nonzero ? xr[r][v] - pr : xr[r][v];
          xi[r][v] = nonzero ? xi[r][v] - pi : xi[r][v];
        } else {
          xr[r][v] = xr[r][v] - pr;
          xi[r][v] = xi[r][v] - pi;
        }
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      storeV<V>(Cr + r * u.ldc + v * L, xr[r][v]);
      storeV<V>(Ci + r * u.ldc + v * L, xi[r][v]);
    }
}

// R rows, columns j0 .. j1-1: full tiles, single vectors, single columns.
template <class V, int R, int NV, int Guard, bool Complex>
ORV_INLINE void tile(const Update& u, const Span& s) {
  if constexpr (Complex) tileComplex<V, R, NV, Guard>(u, s);
  else tileReal<V, R, NV, Guard>(u, s);
}
template <class V, int R, int NV, int Guard, bool Complex>
ORV_INLINE void tileRow(const Update& u, ptrdiff_t i, ptrdiff_t j0, ptrdiff_t j1, ptrdiff_t k0, ptrdiff_t k1) {
  constexpr ptrdiff_t L = lanes<V>();
  ptrdiff_t j = j0;
  for (; j + NV * L <= j1; j += NV * L) tile<V, R, NV, Guard, Complex>(u, Span{i, j, k0, k1});
  for (; j + L <= j1; j += L) tile<V, R, 1, Guard, Complex>(u, Span{i, j, k0, k1});
  for (; j < j1; ++j) tile<double, R, 1, Guard, Complex>(u, Span{i, j, k0, k1});
}

// ---------------------------------------------------------------------------
// Driving the tiles

// True when one of the multipliers W(i, k), i0 <= i < i0 + rows, k0 <= k < k1,
// is zero (either kind of update). The multipliers of a row lie side by side
// (wstep is 1 or -1), and the scan has no early exit so that it runs on
// vectors.
bool anyZeroMultiplier(const Update& u, bool complex, ptrdiff_t i0, ptrdiff_t rows, ptrdiff_t k0, ptrdiff_t k1) {
  const ptrdiff_t first = u.wstep > 0 ? k0 : -(k1 - 1);
  const ptrdiff_t count = k1 - k0;
  bool zero = false;
  for (ptrdiff_t i = i0; i < i0 + rows; ++i) {
    const double* wr = u.w[0] + i * u.ldw + first;
    if (complex) {
      const double* wi = u.w[1] + i * u.ldw + first;
      for (ptrdiff_t k = 0; k < count; ++k) zero |= (wr[k] == 0.0) & (wi[k] == 0.0);
    } else {
      for (ptrdiff_t k = 0; k < count; ++k) zero |= wr[k] == 0.0;
    }
  }
  return zero;
}

// True when one of Y(k, c), k0 <= k < k1, j0 <= c < j1, is zero.
bool anyZeroRowElement(const Update& u, bool complex, ptrdiff_t k0, ptrdiff_t k1, ptrdiff_t j0, ptrdiff_t j1) {
  bool zero = false;
  for (ptrdiff_t k = k0; k < k1; ++k) {
    const double* yr = u.y[0] + k * u.ldy;
    if (complex) {
      const double* yi = u.y[1] + k * u.ldy;
      for (ptrdiff_t c = j0; c < j1; ++c) zero |= (yr[c] == 0.0) & (yi[c] == 0.0);
    } else {
      for (ptrdiff_t c = j0; c < j1; ++c) zero |= yr[c] == 0.0;
    }
  }
  return zero;
}

// R rows (or, through the tail, any fewer) in the guarded or the plain form.
template <class V, int R, int NV, bool Complex>
ORV_INLINE void rowBand(const Update& u, ptrdiff_t i, ptrdiff_t rows, int guard, ptrdiff_t j0, ptrdiff_t j1,
                        ptrdiff_t k0, ptrdiff_t k1) {
  if constexpr (R > 1) {
    if (rows < R) {
      rowBand<V, R - 1, NV, Complex>(u, i, rows, guard, j0, j1, k0, k1);
      return;
    }
  }
  switch (guard) {
    case kSkipZeroMultiplier: tileRow<V, R, NV, kSkipZeroMultiplier, Complex>(u, i, j0, j1, k0, k1); break;
    case kSkipZeroRowElement: tileRow<V, R, NV, kSkipZeroRowElement, Complex>(u, i, j0, j1, k0, k1); break;
    default: tileRow<V, R, NV, kSkipNone, Complex>(u, i, j0, j1, k0, k1); break;
  }
}

// Whether a band of R rows needs the guarded form is found once per run of
// steps, for the bands of up to kBands * R rows at a time (for the guard on
// the multipliers; the guard on the elements of Y is found once per run and
// column panel); each column panel then passes over all of those rows while
// its part of Y stays in cache.
constexpr int kBands = 512;

// A scan for zeros costs about as much as the update itself when the update
// has few columns (the guard on the multipliers) or few rows (the guard on
// Y), for instance a single right-hand side; such updates take the guarded
// form without a scan, which gives the same bits.
constexpr ptrdiff_t kScanWidth = 8;

template <class V, int R, int NV, bool Complex>
ORV_INLINE void subProduct(const Update& u) {
  for (ptrdiff_t k0 = 0; k0 < u.depth; k0 += kBlock) {
    const ptrdiff_t k1 = k0 + kBlock < u.depth ? k0 + kBlock : u.depth;
    for (ptrdiff_t c0 = 0; c0 < u.rows; c0 += R * kBands) {
      const ptrdiff_t c1 = c0 + R * kBands < u.rows ? c0 + R * kBands : u.rows;
      bool guard[kBands];
      for (int b = 0; b * R < c1 - c0; ++b) {
        const ptrdiff_t i = c0 + b * R;
        guard[b] = u.skip == kSkipZeroMultiplier &&
                   (u.cols < kScanWidth || anyZeroMultiplier(u, Complex, i, i + R <= c1 ? R : c1 - i, k0, k1));
      }
      for (ptrdiff_t j0 = 0; j0 < u.cols; j0 += kPanel) {
        const ptrdiff_t j1 = j0 + kPanel < u.cols ? j0 + kPanel : u.cols;
        const bool rowGuard = u.skip == kSkipZeroRowElement &&
                              (u.rows < kScanWidth || anyZeroRowElement(u, Complex, k0, k1, j0, j1));
        for (int b = 0; b * R < c1 - c0; ++b) {
          const ptrdiff_t i = c0 + b * R;
          const int g = guard[b] ? kSkipZeroMultiplier : rowGuard ? kSkipZeroRowElement : kSkipNone;
          rowBand<V, R, NV, Complex>(u, i, i + R <= c1 ? R : c1 - i, g, j0, j1, k0, k1);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// One entry per vector width

void realSse2(const Update& u) { subProduct<v2d, 4, 2, false>(u); }
void complexSse2(const Update& u) { subProduct<v2d, 2, 2, true>(u); }

#if defined(ORV_VECTORS_WIDE)
__attribute__((target("avx"))) void realAvx(const Update& u) { subProduct<v4d, 6, 2, false>(u); }
__attribute__((target("avx"))) void complexAvx(const Update& u) { subProduct<v4d, 2, 2, true>(u); }
__attribute__((target("avx512f"))) void realAvx512(const Update& u) { subProduct<v8d, 6, 4, false>(u); }
__attribute__((target("avx512f"))) void complexAvx512(const Update& u) { subProduct<v8d, 4, 2, true>(u); }
#endif

using Kernel = void (*)(const Update&);

struct Kernels {
  Kernel real;
  Kernel complex;
  int32_t lanes;
};

Kernels chooseKernels(int32_t lanes) {
  switch (widestLanes(lanes)) {
#if defined(ORV_VECTORS_WIDE)
    case 8: return {&realAvx512, &complexAvx512, 8};
    case 4: return {&realAvx, &complexAvx, 4};
#endif
    default: return {&realSse2, &complexSse2, 2};
  }
}

Kernels& kernels() {
  static Kernels k = chooseKernels(0);
  return k;
}

}  // namespace

void subProductReal(const Update& u) {
  if (u.rows > 0 && u.cols > 0 && u.depth > 0) kernels().real(u);
}

void subProductComplex(const Update& u) {
  if (u.rows > 0 && u.cols > 0 && u.depth > 0) kernels().complex(u);
}

int32_t vectorWidth(int32_t lanes) {
  if (lanes >= 0) kernels() = chooseKernels(lanes);
  return kernels().lanes;
}

}  // namespace blockupdate
