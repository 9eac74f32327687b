// The polynomial built-ins and the Fourier transforms.
//
//   y = polyval(p, x)      p at every element of the double array x, by
//                          Horner's rule from the first coefficient (so an
//                          infinite x gives an infinite y, not NaN)
//   d = polyder(p)         the derivative, 1-by-(N-1); [0] for N = 1
//   q = polyint(p [, c])   the integral with constant term c, 1-by-(N+1)
//   r = roots(p)           the roots in the companion matrix's eigenvalue
//   r = roots(P, dim)      order, one column per polynomial
//   c = poly(A), poly(r)   the characteristic polynomial of a square A, or
//                          the monic polynomial with the roots r
//   y = fft(x [, n [, dim]]), ifft(...)
//                          the transform of every vector along a dimension,
//                          truncated or zero-padded to n
//
// roots strips the leading zeros of each polynomial, which the kernels cannot
// take (a zero leading coefficient makes every companion entry infinite).
// Several polynomials give one column each with the height of the longest
// degree, a column of a polynomial with fewer roots padded with NaN below its
// roots.
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/frames.h"
#include "engine/index.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/charpoly.h"
#include "numeric/fft.h"
#include "numeric/poly.h"
#include "numeric/roots.h"

namespace mathlib {

namespace {

int32_t readDoubleArg(EngineContext* ctx, int32_t depth, int32_t* nd, const int32_t** dims, int32_t* count,
                      double** re, double** im) {
  const int32_t st = getDoubleArray(ctx, depth, nd, dims, count, re, im);
  return st == stWrongType ? stWrongTypeArg : st;
}

// The length of a coefficient vector: stNonVector for a matrix with more
// than one row and more than one column.
int32_t vectorLength(const MatrixArg& p, int32_t* n) {
  if (p.empty()) {
    *n = 0;
    return stOk;
  }
  if (p.m != 1 && p.n != 1) return stNonVector;
  *n = int32_t(p.count());
  return stOk;
}

}  // namespace

int32_t polyvalBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MatrixArg p;
  int32_t st = readMatrix(ctx, 1, &p);
  if (st != stOk) return st;
  int32_t N = 0;
  if ((st = vectorLength(p, &N)) != stOk) return st;
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double *xr = nullptr, *xi = nullptr;
  if ((st = readDoubleArg(ctx, 0, &nd, &dims, &count, &xr, &xi)) != stOk) return st;
  if (p.complex() && !xi) {
    void* im = nullptr;
    if ((st = makeComplex(ctx, &im)) != stOk) return st;
    if ((st = readDoubleArg(ctx, 0, &nd, &dims, &count, &xr, &xi)) != stOk) return st;
    if ((st = readMatrix(ctx, 1, &p)) != stOk) return st;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (N == 0) {
      xr[k] = 0;
      if (xi) xi[k] = 0;
      continue;
    }
    if (!xi) {
      const double x = xr[k];
      double y = p.re[0];
      for (int32_t j = 1; j < N; ++j) y = y * x + p.re[j];
      xr[k] = y;
      continue;
    }
    const double x = xr[k], xim = xi[k];
    double y = p.re[0], yi = p.im ? p.im[0] : 0.0;
    for (int32_t j = 1; j < N; ++j) {
      const double t = y * x - yi * xim;
      yi = y * xim + yi * x + (p.im ? p.im[j] : 0.0);
      y = t + p.re[j];
    }
    xr[k] = y;
    xi[k] = yi;
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t polyderBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  int32_t st = checkArgs(ctx, nargin, "C[c");
  if (st != stOk) return st;
  double cr = 0, ci = 0;
  if (nargin == 2 && (st = popComplexScalar(ctx, &cr, &ci)) != stOk) return st;
  MatrixArg p;
  if ((st = readMatrix(ctx, 0, &p)) != stOk) return st;
  if (p.empty()) {
    if ((st = pushEmpty(ctx)) != stOk) return st;
    dropValues(ctx, 1, 1);
    return stOk;
  }
  int32_t N = 0;
  if ((st = vectorLength(p, &N)) != stOk) return st;
  MatrixArg q;
  if (data == EntryData('d')) {
    if (N == 1) {
      st = pushRealScalar(ctx, 0.0);
    } else if ((st = pushMatrixResult(ctx, 1, N - 1, p.complex(), &q)) == stOk) {
      for (int32_t i = 0; i < N - 1; ++i) {
        q.re[i] = double(N - 1 - i) * p.re[i];
        if (q.im) q.im[i] = double(N - 1 - i) * p.im[i];
      }
    }
  } else {
    const bool complex = p.complex() || ci != 0;
    if ((st = pushMatrixResult(ctx, 1, N + 1, complex, &q)) == stOk) {
      for (int32_t i = 0; i < N; ++i) {
        q.re[i] = p.re[i] / double(N - i);
        if (q.im) q.im[i] = p.im ? p.im[i] / double(N - i) : 0.0;
      }
      q.re[N] = cr;
      if (q.im) q.im[N] = ci;
    }
  }
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t rootsBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = checkArgs(ctx, nargin, "C[r");
  if (st != stOk) return st;
  int32_t dim = 1;
  if (nargin == 2) {
    if ((st = popInteger(ctx, &dim)) != stOk) return st;
    if (dim != 1 && dim != 2) return stBadArg;
  }
  MatrixArg P;
  if ((st = readMatrix(ctx, 0, &P)) != stOk) return st;
  // Every row of P becomes one polynomial; without dim a vector of either
  // orientation is one polynomial (its data are the same row).
  const bool vector = nargin == 1 && (P.m == 1 || P.n == 1);
  if (dim == 1 && !vector) {
    if ((st = transposeTyped(ctx)) != stOk) return st;
    if ((st = readMatrix(ctx, 0, &P)) != stOk) return st;
  }
  const int32_t K = vector ? (P.empty() ? 0 : 1) : P.m;
  const int32_t N = vector ? int32_t(P.count()) : P.n;
  const int64_t stride = N;
  // Leading zeros stripped: the degree of each polynomial is at most N - 1.
  const auto lead = [&](int32_t i) {
    int32_t z = 0;
    while (z < N && P.re[i * stride + z] == 0 && (!P.im || P.im[i * stride + z] == 0)) ++z;
    return z;
  };
  int32_t height = N - 1;
  if (K == 1 && N > 1) height = N - 1 - (lead(0) < N ? lead(0) : N - 1);
  MatrixArg R;
  if (N <= 1 || K == 0 || height <= 0) {
    if ((st = pushEmpty(ctx)) != stOk) return st;
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if ((st = pushMatrixResult(ctx, height, K, true, &R)) != stOk) return st;
  const int64_t need = P.complex() ? 2 * int64_t(N) + polyRootsComplexWork(N - 1) : 2 * int64_t(N) + polyRootsRealWork(N - 1);
  double* scratch = nullptr;
  if ((st = reserveDoubles(ctx, need, &scratch)) != stOk) return st;
  double* re = scratch;
  double* im = scratch + N;
  double* work = scratch + 2 * int64_t(N);
  bool complexRoots = false;
  for (int32_t i = 0; i < K; ++i) {
    const int32_t z = lead(i);
    const int32_t degree = z < N ? N - 1 - z : 0;
    double* ar = P.re + i * stride + (z < N ? z : 0);
    if (degree > 0) {
      if (P.complex()) {
        polyRootsComplex(ar, P.im + i * stride + z, degree, re, im, work);
        complexRoots = true;
      } else if (polyRootsReal(ar, degree, re, im, work) != 0) {
        complexRoots = true;
      }
    }
    for (int32_t r = 0; r < height; ++r) {
      R.re[int64_t(r) * K + i] = r < degree ? re[r] : NAN;
      R.im[int64_t(r) * K + i] = r < degree ? im[r] : 0.0;
    }
  }
  if (!P.complex() && !complexRoots && (st = realPart(ctx)) != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t polyBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  MatrixArg A;
  int32_t st = readMatrix(ctx, 0, &A);
  if (st != stOk) return st;
  MatrixArg c;
  if (A.empty()) {
    st = pushRealScalar(ctx, 1.0);
  } else if (A.m == A.n && A.n > 1) {
    const int32_t n = A.n;
    if ((st = pushMatrixResult(ctx, 1, n + 1, A.complex(), &c)) != stOk) return st;
    double* work = nullptr;
    if (A.complex()) {
      if ((st = reserveDoubles(ctx, (int64_t(n) + 1) / 2, &work)) != stOk) return st;
      charPolyComplex(A.re, A.im, n, c.re, c.im, reinterpret_cast<int32_t*>(work));
    } else {
      if ((st = reserveDoubles(ctx, 4 * int64_t(n) + 1, &work)) != stOk) return st;
      (void)charPolyReal(A.re, n, c.re, work);
    }
  } else if (A.m != 1 && A.n != 1) {
    return stNonVector;
  } else {
    const int32_t n = int32_t(A.count());
    if ((st = pushMatrixResult(ctx, 1, n + 1, A.complex(), &c)) != stOk) return st;
    if (!A.complex()) {
      polyFromRealRoots(A.re, n, c.re);
    } else if (polyFromComplexRoots(A.re, A.im, n, c.re, c.im) && (st = realPart(ctx)) != stOk) {
      return st;
    }
  }
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

namespace {

bool pollBreak(void* data) { return pollInterrupt(static_cast<EngineContext*>(data)); }

}  // namespace

int32_t fftBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double *xr = nullptr, *xi = nullptr;
  int32_t st = readDoubleArg(ctx, nargin - 1, &nd, &dims, &count, &xr, &xi);
  if (st != stOk) return st;
  int32_t dim = -1;
  if (nargin == 3) {
    if ((st = popInteger(ctx, &dim)) != stOk) return st;
    if (dim < 1) return stBadDim;
    dim -= 1;
  }
  int32_t n = 0;
  if (nargin >= 2) {
    MatrixArg top;
    if (readMatrix(ctx, 0, &top, false) == stOk && top.empty()) {
      dropValues(ctx, 0, 1);
    } else {
      if ((st = popInteger(ctx, &n)) != stOk) return st;
      if (n < 1) return stNonScalarArg;
    }
  }
  if (count == 0) return stOk;
  if ((st = readDoubleArg(ctx, 0, &nd, &dims, &count, &xr, &xi)) != stOk) return st;
  DimensionSplit in;
  dimensionSplit(nd, dims, &dim, &in);
  int32_t outDims[kMaxDims];
  int32_t outNd = nd;
  for (int32_t k = 0; k < nd; ++k) outDims[k] = dims[k];
  if (n == 0) {
    n = in.length;
  } else {
    if (dim >= kMaxDims) return stBadDim;
    for (; outNd <= dim; ++outNd) outDims[outNd] = 1;
    outDims[dim] = n;
  }
  if (n == 1 && in.length == 1) return stOk;
  double *yr = nullptr, *yi = nullptr;
  if ((st = pushNewDoubleArray(ctx, outNd, outDims, &yr, &yi)) != stOk) return st;
  if (!yi) return stDataOverflow;  // a complex array always has its plane
  const int32_t L = in.length, S = in.inner;
  const int64_t inBlock = int64_t(L) * S, outBlock = int64_t(n) * S;
  const int32_t inverse = data == EntryData('i') ? 1 : 0;
  bool ok = true;
  if (xi || S >= 2) {
    for (int64_t o = 0; o < in.outer && ok; ++o) {
      const double* br = xr + o * inBlock;
      const double* bi = xi ? xi + o * inBlock : nullptr;
      double* cr = yr + o * outBlock;
      double* cim = yi + o * outBlock;
      for (int32_t j = 0; j < S && ok; ++j) {
        if (!xi && j + 1 < S) {
          ok = fftTwoRealSignals(br + j, br + j + 1, L, S, cr + j, cim + j, cr + j + 1, cim + j + 1, n, S, inverse,
                                 &pollBreak, ctx);
          ++j;
        } else {
          ok = fftTransform(br + j, bi ? bi + j : nullptr, L, S, cr + j, cim + j, n, S, inverse, &pollBreak, ctx);
        }
      }
    }
  } else {
    for (int64_t o = 0; o < in.outer && ok; o += 2) {
      if (o + 1 < in.outer)
        ok = fftTwoRealSignals(xr + o * inBlock, xr + (o + 1) * inBlock, L, 1, yr + o * outBlock, yi + o * outBlock,
                               yr + (o + 1) * outBlock, yi + (o + 1) * outBlock, n, 1, inverse, &pollBreak, ctx);
      else
        ok = fftTransform(xr + o * inBlock, nullptr, L, 1, yr + o * outBlock, yi + o * outBlock, n, 1, inverse,
                          &pollBreak, ctx);
    }
  }
  if (!ok) {
    dropValues(ctx, 0, 1);  // the break leaves the argument as it was
    return stHalted;
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

}  // namespace mathlib
