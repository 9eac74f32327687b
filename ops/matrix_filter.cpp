// Linear filtering along a dimension (transposed direct form II, with
// initial and final states) and 2-D convolution.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/index.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/matrix.h"

namespace {

struct Cx {
  double re, im;
};

// Products of a value (xr, xi) with a coefficient; a missing imaginary part
// takes the real formulas.
inline Cx mul(double ar, const double* ai, double br, double bi, bool bComplex) {
  if (!ai) return bComplex ? Cx{ar * br, ar * bi} : Cx{ar * br, 0.0};
  if (!bComplex) return Cx{ar * br, *ai * br};
  return Cx{ar * br - *ai * bi, ar * bi + *ai * br};
}

// Filter coefficients after normalisation.
struct Coefficients {
  const double *br, *bi, *ar, *ai;  // imaginary parts null when real
  int64_t nb, na;
};

// One vector: L samples of x at stride `stride`, into y at the same
// positions, with its state column z (N values at stride zs). Sample
// values come as doubles through the accessors of the signal's class.
template <class T>
void filterReal(const Coefficients& c, const T* x, T* y, int64_t L, int64_t stride, double* z, int64_t N,
                int64_t zs) {
  for (int64_t n = 0; n < L; ++n) {
    const double xn = double(x[n * stride]);
    double yn = c.br[0] * xn;
    if (N > 0) yn = yn + z[0];
    y[n * stride] = T(yn);
    for (int64_t k = 0; k < N; ++k) {
      // z(k) = (z(k+1) + b(k+1)*x) - a(k+1)*y; terms beyond the state or
      // the coefficients are absent.
      double v;
      bool have = k + 1 < N;
      v = have ? z[(k + 1) * zs] : 0.0;
      if (k + 1 < c.nb) {
        const double t = c.br[k + 1] * xn;
        v = have ? v + t : t;
        have = true;
      }
      if (k + 1 < c.na) {
        const double t = c.ar[k + 1] * yn;
        v = have ? v - t : -t;
      }
      z[k * zs] = v;
    }
  }
}

template <class T>
void filterComplex(const Coefficients& c, const T* xr, const T* xi, T* yr, T* yi, int64_t L, int64_t stride,
                   double* zr, double* zi, int64_t N, int64_t zs) {
  for (int64_t n = 0; n < L; ++n) {
    const double xre = double(xr[n * stride]);
    double xim = 0;
    if (xi) xim = double(xi[n * stride]);
    const double* xImPtr = xi ? &xim : nullptr;
    // y(n) = b(0)*x(n) + z(0)
    Cx yn = mul(xre, xImPtr, c.br[0], c.bi ? c.bi[0] : 0.0, c.bi != nullptr);
    if (N > 0) yn = Cx{yn.re + zr[0], yn.im + zi[0]};
    yr[n * stride] = T(yn.re);
    yi[n * stride] = T(yn.im);
    for (int64_t k = 0; k < N; ++k) {
      bool have = k + 1 < N;
      Cx v = have ? Cx{zr[(k + 1) * zs], zi[(k + 1) * zs]} : Cx{0.0, 0.0};
      if (k + 1 < c.nb) {
        const Cx t = mul(xre, xImPtr, c.br[k + 1], c.bi ? c.bi[k + 1] : 0.0, c.bi != nullptr);
        v = have ? Cx{v.re + t.re, v.im + t.im} : t;
        have = true;
      }
      if (k + 1 < c.na) {
        const Cx t = mul(yn.re, &yn.im, c.ar[k + 1], c.ai ? c.ai[k + 1] : 0.0, c.ai != nullptr);
        v = have ? Cx{v.re - t.re, v.im - t.im} : Cx{-t.re, -t.im};
      }
      zr[k * zs] = v.re;
      zi[k * zs] = v.im;
    }
  }
}

// Every vector of x (split.outer blocks of split.inner interleaved vectors of
// split.length samples) through the filter into y, each with its own column
// of the state z.
template <class T>
void filterVectors(const Coefficients& c, const DimensionSplit& split, const T* xr, const T* xi, T* yr, T* yi,
                   bool yComplex, double* zre, double* zim, int64_t N, int64_t vectors) {
  const int64_t L = split.length, B = split.inner;
  for (int64_t f = 0; f < split.outer; ++f)
    for (int64_t e = 0; e < B; ++e) {
      const int64_t s = f * B + e, off = f * L * B + e;
      if (yComplex)
        filterComplex<T>(c, xr + off, xi ? xi + off : nullptr, yr + off, yi + off, L, B, zre + s,
                         zim ? zim + s : nullptr, N, vectors);
      else filterReal<T>(c, xr + off, yr + off, L, B, zre + s, N, vectors);
    }
}

// The top value's plain-matrix view (after a push or a conversion).
void plainView(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re, double** im) {
  (void)getPlainMatrix(ctx, depth, rows, cols, re, im);  // the callers pass a plain matrix (here and below)
}

}  // namespace

// ---------------------------------------------------------------------------
// [y, zf] = filter(b, a, x [, zi [, dim]])

int32_t opFilter(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  if (nargin < 3 || nargin > 5) return stWrongTypeArg;
  const int32_t dB = nargin - 1, dA = nargin - 2, dX = nargin - 3;

  // Coefficients, state and dimension become doubles; the signal stays.
  for (int32_t d : {dB, dA}) {
    st = convertToFloat(ctx, d, 0, nullptr);
    if (st != stOk) return st;
  }
  for (int32_t d = dX - 1; d >= 0; --d) {
    st = convertToFloat(ctx, d, 0, nullptr);
    if (st != stOk) return st;
  }
  bool single = false;
  st = getDoubleArray(ctx, dX, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (st == stWrongType) {
    st = getSingleArray(ctx, dX, nullptr, nullptr, nullptr, nullptr, nullptr);
    single = true;
  }
  if (st != stOk) return st;

  int32_t rb, cb, ra, ca;
  double *bre, *bim, *are, *aim;
  st = getPlainMatrix(ctx, dB, &rb, &cb, &bre, &bim);
  if (st != stOk) return st;
  st = getPlainMatrix(ctx, dA, &ra, &ca, &are, &aim);
  if (st != stOk) return st;
  if (rb != 1 || ra != 1) return stNonScalarArg;
  const int64_t nb = cb, na = ca;

  // Normalisation by a(0) unless it is exactly 1.
  if (!(are[0] == 1.0 && (!aim || aim[0] == 0.0))) {
    if (!aim) {
      const double v = 1.0 / are[0];
      for (int64_t k = 0; k < na; ++k) are[k] = are[k] * v;
      for (int64_t k = 0; k < nb; ++k) bre[k] = bre[k] * v;
      if (bim)
        for (int64_t k = 0; k < nb; ++k) bim[k] = bim[k] * v;
    } else {
      if (!bim) {
        rollValues(ctx, nargin, 1);
        st = makeComplex(ctx, nullptr);
        rollValues(ctx, nargin, nargin - 1);
        if (st != stOk) return st;
        (void)getPlainMatrix(ctx, dB, &rb, &cb, &bre, &bim);
        (void)getPlainMatrix(ctx, dA, &ra, &ca, &are, &aim);
      }
      const double a0r = are[0], a0i = aim[0];
      const double t = 1.0 / (a0r * a0r + a0i * a0i);
      auto divide = [&](double* re, double* im, int64_t k) {
        const double r = re[k], i = im[k];
        re[k] = (r * a0r + i * a0i) * t;
        im[k] = (i * a0r - r * a0i) * t;
      };
      for (int64_t k = 1; k < na; ++k) divide(are, aim, k);
      for (int64_t k = 0; k < nb; ++k) divide(bre, bim, k);
      are[0] = 1.0;
      aim[0] = 0.0;
    }
  }

  int32_t dim = -1;
  int32_t top = nargin;  // values of the call still on the stack
  if (nargin == 5) {
    double d;
    st = popRealScalar(ctx, &d);
    if (st != stOk) return st;
    --top;
    if (!(d >= 1.0) || std::floor(d) != d) return stBadDim;
    dim = clampToInt32(d) - 1;
  }
  bool haveZi = false;
  if (top == 4) {
    int32_t zr, zc;
    st = getPlainMatrix(ctx, 0, &zr, &zc, nullptr, nullptr);
    if (st != stOk) return st;
    if (zr == 0) {
      dropValues(ctx, 0, 1);
      --top;
    } else {
      haveZi = true;
    }
  }

  // The signal's shape and the split along the dimension.
  const int32_t dXNow = top - 3;
  int32_t xnd;
  const int32_t* xdims;
  int32_t xcount;
  bool xComplex;
  {
    double* xim = nullptr;
    float* sxim = nullptr;
    if (single) (void)getSingleArray(ctx, dXNow, &xnd, &xdims, &xcount, nullptr, &sxim);
    else (void)getDoubleArray(ctx, dXNow, &xnd, &xdims, &xcount, nullptr, &xim);
    xComplex = single ? sxim != nullptr : xim != nullptr;
  }
  DimensionSplit split{};
  dimensionSplit(xnd, xdims, &dim, &split);
  const int64_t vectors = int64_t(split.outer) * split.inner;
  const int64_t N = (na > nb ? na : nb) - 1;
  const bool coefComplex = aim || bim;

  // The state: zi itself, updated in place, or a new zero matrix.
  bool stateComplex;
  if (haveZi) {
    int32_t zr, zc;
    double *zre, *zim;
    (void)getPlainMatrix(ctx, 0, &zr, &zc, &zre, &zim);
    int64_t rows = zr, cols = zc;
    if (vectors == 1 && zr == 1) {
      rows = zc;
      cols = 1;
    }
    if (rows != N || cols != vectors) return stIncompSize;
    if ((xComplex || coefComplex) && !zim) {
      st = makeComplex(ctx, nullptr);
      if (st != stOk) return st;
    }
    (void)getPlainMatrix(ctx, 0, &zr, &zc, &zre, &zim);
    stateComplex = zim != nullptr;
  } else {
    stateComplex = xComplex || coefComplex;
    if (N * vectors > INT32_MAX) return stDataOverflow;
    st = pushZeroMatrix(ctx, int32_t(N), int32_t(vectors), stateComplex);
    if (st != stOk) return st;
    stateComplex = stateComplex && N * vectors > 0;
  }

  // y with x's dimensions (x now lies at depth 1, below the state).
  const bool yComplex = xComplex || coefComplex || stateComplex;
  void* yre = nullptr;
  void* yim = nullptr;
  if (single)
    st = pushNewSingleArray(ctx, xnd, xdims, reinterpret_cast<float**>(&yre),
                            yComplex ? reinterpret_cast<float**>(&yim) : nullptr);
  else
    st = pushNewDoubleArray(ctx, xnd, xdims, reinterpret_cast<double**>(&yre),
                            yComplex ? reinterpret_cast<double**>(&yim) : nullptr);
  if (st != stOk) return st;

  // Every view again: the pushes moved nothing below, but be plain about it.
  (void)getPlainMatrix(ctx, 4, &rb, &cb, &bre, &bim);
  (void)getPlainMatrix(ctx, 3, &ra, &ca, &are, &aim);
  int32_t zr, zc;
  double *zre, *zim;
  plainView(ctx, 1, &zr, &zc, &zre, &zim);
  const Coefficients c{bre, bim, are, aim, nb, na};
  if (single) {
    float *xr, *xi;
    (void)getSingleArray(ctx, 2, nullptr, nullptr, nullptr, &xr, &xi);
    filterVectors<float>(c, split, xr, xi, static_cast<float*>(yre), static_cast<float*>(yim), yComplex, zre, zim,
                         N, vectors);
  } else {
    double *xr, *xi;
    (void)getDoubleArray(ctx, 2, nullptr, nullptr, nullptr, &xr, &xi);
    filterVectors<double>(c, split, xr, xi, static_cast<double*>(yre), static_cast<double*>(yim), yComplex, zre,
                          zim, N, vectors);
  }
  if (nargout >= 2) dropValues(ctx, 2, 3);
  else dropValues(ctx, 1, 4);
  return stOk;
}

// ---------------------------------------------------------------------------
// conv2(A, B [, shape])

namespace {

// C(u, v) = sum over l, j of A(u + r0 + l, v + c0 + j) * B(Br-1-l, Bc-1-j),
// A's indices in range, l outer and j inner, from 0. Complex pointers null
// when real; a real-by-complex pair takes two real passes. Polls for the
// user's break after each row.
bool convolve2(EngineContext* ctx, const double* A, int64_t Ar, int64_t Ac, const double* B, int64_t Br, int64_t Bc,
               double* C, int64_t Cr, int64_t Cc, int64_t r0, int64_t c0) {
  for (int64_t u = 0; u < Cr; ++u) {
    const int64_t lo = -(u + r0) > 0 ? -(u + r0) : 0;
    const int64_t hi = Ar - (u + r0) < Br ? Ar - (u + r0) : Br;
    for (int64_t v = 0; v < Cc; ++v) {
      const int64_t jlo = -(v + c0) > 0 ? -(v + c0) : 0;
      const int64_t jhi = Ac - (v + c0) < Bc ? Ac - (v + c0) : Bc;
      double s = 0.0;
      for (int64_t l = lo; l < hi; ++l) {
        const int64_t ai = (u + r0 + l) * Ac + (v + c0);
        const int64_t bi = (Br - 1 - l) * Bc + (Bc - 1);
        for (int64_t j = jlo; j < jhi; ++j) s = s + A[ai + j] * B[bi - j];
      }
      C[u * Cc + v] = s;
    }
    if (pollInterrupt(ctx)) return false;
  }
  return true;
}

bool convolve2Complex(EngineContext* ctx, const double* Are, const double* Aim, int64_t Ar, int64_t Ac,
                      const double* Bre, const double* Bim, int64_t Br, int64_t Bc, double* Cre, double* Cim,
                      int64_t Cr, int64_t Cc, int64_t r0, int64_t c0) {
  for (int64_t u = 0; u < Cr; ++u) {
    const int64_t lo = -(u + r0) > 0 ? -(u + r0) : 0;
    const int64_t hi = Ar - (u + r0) < Br ? Ar - (u + r0) : Br;
    for (int64_t v = 0; v < Cc; ++v) {
      const int64_t jlo = -(v + c0) > 0 ? -(v + c0) : 0;
      const int64_t jhi = Ac - (v + c0) < Bc ? Ac - (v + c0) : Bc;
      double sr = 0.0, si = 0.0;
      for (int64_t l = lo; l < hi; ++l) {
        const int64_t ai = (u + r0 + l) * Ac + (v + c0);
        const int64_t bi = (Br - 1 - l) * Bc + (Bc - 1);
        for (int64_t j = jlo; j < jhi; ++j) {
          const double ar = Are[ai + j], aim = Aim[ai + j];
          const double br = Bre[bi - j], bim = Bim[bi - j];
          sr = sr + (ar * br - aim * bim);
          si = si + (ar * bim + aim * br);
        }
      }
      Cre[u * Cc + v] = sr;
      Cim[u * Cc + v] = si;
    }
    if (pollInterrupt(ctx)) return false;
  }
  return true;
}

}  // namespace

int32_t opConv2(EngineContext* ctx, int32_t nargin) {
  int32_t st = checkArgs(ctx, nargin, "CC[S");
  if (st != stOk) return st;
  if (nargin < 2 || nargin > 3) return stWrongTypeArg;
  enum { kFull, kSame, kValid } shape = kFull;
  if (nargin == 3) {
    char* text;
    int32_t len;
    st = toCString(ctx, 0, &text, &len);
    if (st != stOk) return stWrongTypeArg;
    if (len == 0 || textEquals(text, len, "f", 1, 0) || textEquals(text, len, "full", 4, 0)) shape = kFull;
    else if (textEquals(text, len, "s", 1, 0) || textEquals(text, len, "same", 4, 0)) shape = kSame;
    else if (textEquals(text, len, "v", 1, 0) || textEquals(text, len, "valid", 5, 0)) shape = kValid;
    else return stUnknownOpt;
    dropValues(ctx, 0, 1);
  }
  int32_t Br, Bc, Ar, Ac;
  double *Bre, *Bim, *Are, *Aim;
  (void)getPlainMatrix(ctx, 0, &Br, &Bc, &Bre, &Bim);
  (void)getPlainMatrix(ctx, 1, &Ar, &Ac, &Are, &Aim);
  if (Br == 0 || Bc == 0 || Ar == 0 || Ac == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  int64_t Cr, Cc, r0, c0;
  switch (shape) {
    case kFull:
      Cr = int64_t(Ar) + Br - 1, Cc = int64_t(Ac) + Bc - 1;
      r0 = 1 - int64_t(Br), c0 = 1 - int64_t(Bc);
      break;
    case kSame:
      Cr = Ar, Cc = Ac;
      r0 = -(Br / 2), c0 = -(Bc / 2);
      break;
    default:
      Cr = int64_t(Ar) - Br + 1, Cc = int64_t(Ac) - Bc + 1;
      r0 = c0 = 0;
      if (Cr <= 0 || Cc <= 0) {
        dropValues(ctx, 0, 2);
        return pushEmpty(ctx);
      }
      break;
  }
  if (Cr * Cc > INT32_MAX) return stDataOverflow;
  const bool complex = Aim || Bim;
  double *Cre, *Cim = nullptr;
  st = pushNewMatrix(ctx, int32_t(Cr), int32_t(Cc), &Cre, complex ? &Cim : nullptr);
  if (st != stOk) return st;
  bool done;
  if (!complex) {
    done = convolve2(ctx, Are, Ar, Ac, Bre, Br, Bc, Cre, Cr, Cc, r0, c0);
  } else if (Aim && Bim) {
    done = convolve2Complex(ctx, Are, Aim, Ar, Ac, Bre, Bim, Br, Bc, Cre, Cim, Cr, Cc, r0, c0);
  } else if (Aim) {
    done = convolve2(ctx, Are, Ar, Ac, Bre, Br, Bc, Cre, Cr, Cc, r0, c0) &&
           convolve2(ctx, Aim, Ar, Ac, Bre, Br, Bc, Cim, Cr, Cc, r0, c0);
  } else {
    done = convolve2(ctx, Are, Ar, Ac, Bre, Br, Bc, Cre, Cr, Cc, r0, c0) &&
           convolve2(ctx, Are, Ar, Ac, Bim, Br, Bc, Cim, Cr, Cc, r0, c0);
  }
  if (!done) return stHalted;
  dropValues(ctx, 1, 2);
  return stOk;
}
