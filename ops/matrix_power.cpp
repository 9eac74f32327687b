// The matrix power X ^ Y: scalar powers, a matrix to an integer power by
// binary powering, and a scalar to a matrix power through the matrix
// exponential.
#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/arith.h"
#include "ops/matrix.h"
#include "ops/matrix_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxMatrixExponent = 1023;

inline bool isIntegral(double y) { return std::floor(y + 0.5) == y; }

// The real power a ^ b of two real scalars; false when it needs the complex
// power.
inline bool realScalarPower(double a, double b, double* r) {
  if (b == 2) {
    *r = a * a;
    return true;
  }
  return realPower(a, b, r);
}

// Both operands 1 x 1: the real rules, else the complex power.
int32_t scalarPower(EngineContext* ctx, const double* x, bool xComplex, const double* y, bool yComplex) {
  if (!xComplex && !yComplex) {
    double r = 0;
    if (realScalarPower(x[0], y[0], &r)) return matrixReplaceWithScalar(ctx, 2, r, 0, false);
  }
  double re, im;
  complexPowScalar(x[0], xComplex ? x[1] : 0.0, y[0], yComplex ? y[1] : 0.0, &re, &im);
  dropValues(ctx, 0, 2);
  return pushComplexScalar(ctx, re, im);
}

// X (n x n, on top) ^ k for an integer k >= 2, in place, with two scratch
// matrices above the top value.
int32_t binaryPowering(EngineContext* ctx, int32_t k) {
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, 0, &h, &d);
  const int32_t n = h->w1;
  const bool complex = (h->flags & vfComplex) != 0;
  const int64_t size = valueUnits(*h);
  if (!dataRoom(ctx, 2 * size, srMayFill)) return stDataOverflow;
  double* X = reinterpret_cast<double*>(d);
  double* T = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
  double* U = T + size;
  std::memcpy(T, X, size_t(size) * sizeof(double));
  int32_t top = 30;
  while (((k >> top) & 1) == 0) --top;
  for (int32_t bit = top - 1; bit >= 0; --bit) {
    if (complex) matMulComplex(n, n, n, T, T, U);
    else matMulReal(n, n, n, T, T, U);
    if ((k >> bit) & 1) {
      if (complex) matMulComplex(n, n, n, U, X, T);
      else matMulReal(n, n, n, U, X, T);
    } else {
      double* t = T;
      T = U;
      U = t;
    }
  }
  std::memcpy(X, T, size_t(size) * sizeof(double));
  return stOk;
}

// A scalar X (depth 1) to a square matrix power Y (top), n x n, n >= 1.
int32_t scalarToMatrix(EngineContext* ctx, int32_t n) {
  ValueHeader *hx, *hy;
  uint64_t *dx, *dy;
  locateValue(ctx, 1, &hx, &dx);
  locateValue(ctx, 0, &hy, &dy);
  const bool xComplex = (hx->flags & vfComplex) != 0;
  const double* x = reinterpret_cast<const double*>(dx);
  const double xRe = x[0], xIm = xComplex ? x[1] : 0.0;
  // A zero base has no logarithm: refused rather than a matrix of NaN.
  if (xRe == 0 && xIm == 0) return stNotSupported;
  // A negative real base takes the complex logarithm log|x| + i*pi.
  const bool negativeBase = !xComplex && xRe < 0;
  const bool complex = xComplex || (hy->flags & vfComplex) != 0 || negativeBase;
  if (complex) {
    int32_t st = makeComplex(ctx, nullptr);
    if (st != stOk) return st;
  }
  int32_t st = pushZeroMatrix(ctx, n, n, complex);
  if (st != stOk) return st;
  const int64_t N = n;
  const int64_t work = complex ? N * (4 * N + 2) : N * (2 * N + 1);
  if (!dataRoom(ctx, work, srMayFill)) return stDataOverflow;
  double* E = reinterpret_cast<double*>(valueDataAt(ctx, 0));
  double* A = reinterpret_cast<double*>(valueDataAt(ctx, 1));
  double* W = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
  if (!complex) scalarPowMatrix(xRe, A, n, E, W);
  else if (negativeBase) complexLogPowMatrix(std::log(-xRe), kPi, A, n, E, W);
  else complexScalarPowMatrix(xRe, xIm, A, n, E, W);
  dropValues(ctx, 1, 2);
  return stOk;
}

}  // namespace

int32_t opMpower(EngineContext* ctx) {
  double r;
  if (topTwoRealScalars(ctx) && realScalarPower(topScalar(ctx, 1), topScalar(ctx, 0), &r)) {
    replaceTopTwoScalars(ctx, r);  // in place of scalarPower's drop and push
    return stOk;
  }
  if (ctx->descUsed < 6) return stWrongTypeArg;
  ValueHeader *hx, *hy;
  uint64_t *dx, *dy;
  locateValue(ctx, 1, &hx, &dx);
  locateValue(ctx, 0, &hy, &dy);
  if (!isPlainMatrix(hx->flags) || !isPlainMatrix(hy->flags)) {
    // Doubles and singles only; a scalar operand makes it element-wise.
    double* re[2];
    double* im[2];
    float* sre[2];
    float* sim[2];
    uint8_t nonScalar[2];
    if (getConformingArgs(ctx, 2, nullptr, nullptr, nullptr, re, im, sre, sim, nullptr, nullptr, nullptr,
                          nonScalar) != stOk)
      return stWrongTypeArg;
    if (nonScalar[0] && nonScalar[1]) return stBadSize;
    return elementwiseBinaryOp(ctx, '^');
  }
  const bool xScalar = hx->w1 == 1 && hx->w2 == 1;
  const bool yScalar = hy->w1 == 1 && hy->w2 == 1;
  const bool xComplex = (hx->flags & vfComplex) != 0;
  const bool yComplex = (hy->flags & vfComplex) != 0;
  const double* x = reinterpret_cast<const double*>(dx);
  const double* y = reinterpret_cast<const double*>(dy);

  if (xScalar && yScalar) return scalarPower(ctx, x, xComplex, y, yComplex);

  if (!xScalar) {
    // A matrix to a real integer power between -1023 and 1023.
    if (!yScalar || yComplex) return stNotSupported;
    const double e = y[0];
    if (!isIntegral(e) || e < -kMaxMatrixExponent || e > kMaxMatrixExponent) return stNotSupported;
    if (hx->w1 == 0) {
      dropValues(ctx, 0, 1);
      return stOk;
    }
    if (hx->w1 != hx->w2) return stNonSquareSize;
    const int32_t n = hx->w1;
    int32_t k = clampToInt32(e);
    dropValues(ctx, 0, 1);
    if (k == 0) {
      dropValues(ctx, 0, 1);
      int32_t st = pushZeroMatrix(ctx, n, n, false);
      if (st != stOk) return st;
      double* I = reinterpret_cast<double*>(valueDataAt(ctx, 0));
      for (int32_t i = 0; i < n; ++i) I[int64_t(i) * n + i] = 1.0;
      return stOk;
    }
    if (k < 0) {
      int32_t st = opInv(ctx);
      if (st != stOk) return st;
      k = -k;
    }
    if (k == 1) return stOk;
    return binaryPowering(ctx, k);
  }

  // A scalar to a matrix power.
  if (hy->w1 == 0) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (hy->w1 != hy->w2) return stNonSquareSize;
  return scalarToMatrix(ctx, hy->w1);
}
