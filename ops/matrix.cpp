// The matrix product, the two divisions, the inverse and the determinant on
// plain double matrices, and the registration of the matrix opcodes.
#include "ops/matrix.h"

#include <cstring>

#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/views.h"
#include "numeric/det.h"
#include "numeric/solve.h"
#include "ops/arith.h"
#include "ops/matrix_util.h"
#include "ops/ops.h"

namespace {

// Which operand must be a scalar on the typed path.
enum ScalarRule { kOneScalar, kDivisorScalarTop, kDivisorScalarBelow };

// Operands that are not both plain double matrices: only a scalar case is
// taken, as the element-wise operation; every refusal of the views is 43.
int32_t typedPath(EngineContext* ctx, int32_t selector, ScalarRule rule) {
  double* re[2];
  double* im[2];
  float* sre[2];
  float* sim[2];
  void* idata[2];
  int32_t isize[2];
  uint8_t iuns[2];
  uint8_t nonScalar[2];
  int32_t st = getConformingArgs(ctx, 2, nullptr, nullptr, nullptr, re, im, sre, sim, idata, isize, iuns,
                                 nonScalar);
  if (st != stOk) return stWrongTypeArg;
  switch (rule) {
    case kOneScalar:
      if (nonScalar[0] && nonScalar[1]) return stBadSize;
      break;
    case kDivisorScalarTop:
      if (nonScalar[0]) return stBadSize;
      break;
    case kDivisorScalarBelow:
      if (nonScalar[1]) return stBadSize;
      break;
  }
  return elementwiseBinaryOp(ctx, selector);
}

// The two top values, both plain double matrices.
struct PlainPair {
  ValueHeader* ha;
  ValueHeader* hb;
  double* a;  // A at depth 1
  double* b;  // B on top
  bool aComplex, bComplex;
  bool aScalar, bScalar;
};

// False when one of the two top values is not a plain matrix.
bool plainPair(EngineContext* ctx, PlainPair* p) {
  if (ctx->descUsed < 6) return false;
  uint64_t *da, *db;
  locateValue(ctx, 1, &p->ha, &da);
  locateValue(ctx, 0, &p->hb, &db);
  if (!isPlainMatrix(p->ha->flags) || !isPlainMatrix(p->hb->flags)) return false;
  p->a = reinterpret_cast<double*>(da);
  p->b = reinterpret_cast<double*>(db);
  p->aComplex = (p->ha->flags & vfComplex) != 0;
  p->bComplex = (p->hb->flags & vfComplex) != 0;
  p->aScalar = p->ha->w1 == 1 && p->ha->w2 == 1;
  p->bScalar = p->hb->w1 == 1 && p->hb->w2 == 1;
  return true;
}

// The two scalar operands' parts (a + ib for A, c + id for B).
struct ScalarParts {
  double a, b, c, d;
};
ScalarParts scalarParts(const PlainPair& p) {
  return {p.a[0], p.aComplex ? p.a[1] : 0.0, p.b[0], p.bComplex ? p.b[1] : 0.0};
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers of the matrix handlers

bool matrixPivotScratch(EngineContext* ctx, int32_t n, int32_t** pivots) {
  if (!descriptorWordRoom(ctx, n, srKeepFree)) return false;
  *pivots = ctx->descBase + ctx->descUsed;
  return true;
}

int32_t matrixReplaceWithScalar(EngineContext* ctx, int32_t n, double re, double im, bool complex) {
  dropValues(ctx, 0, n);
  if (!complex) return pushRealScalar(ctx, re);
  double *pr, *pi;
  int32_t st = pushNewMatrix(ctx, 1, 1, &pr, &pi);
  if (st != stOk) return st;
  pr[0] = re;
  pi[0] = im;
  return stOk;
}

// ---------------------------------------------------------------------------
// A * B

int32_t opMtimes(EngineContext* ctx) {
  if (topTwoRealScalars(ctx)) {
    // Two plain real scalars, in place: the general path drops both and
    // pushes the result, which always fits.
    const double a = topScalar(ctx, 1), c = topScalar(ctx, 0);
    replaceTopTwoScalars(ctx, realScalarArithmetic('*', a, c));
    return stOk;
  }
  PlainPair p;
  if (!plainPair(ctx, &p)) return typedPath(ctx, '*', kOneScalar);
  if (p.aScalar && p.bScalar) {
    const ScalarParts s = scalarParts(p);
    if (!p.aComplex && !p.bComplex) return matrixReplaceWithScalar(ctx, 2, s.a * s.c, 0, false);
    // X is the complex operand (A when both are), Y the other.
    double xr, xi, yr, yi;
    if (p.aComplex) {
      xr = s.a, xi = s.b, yr = s.c, yi = s.d;
    } else {
      xr = s.c, xi = s.d, yr = s.a, yi = 0.0;
    }
    return matrixReplaceWithScalar(ctx, 2, xr * yr - xi * yi, xi * yr + xr * yi, true);
  }
  if (p.aScalar || p.bScalar) return elementwiseBinaryOp(ctx, '*');

  const int32_t m = p.ha->w1, inner = p.ha->w2, n = p.hb->w2;
  if (m == 0 || n == 0) {
    dropValues(ctx, 0, 2);
    return pushEmpty(ctx);
  }
  if (inner != p.hb->w1) return stIncompSize;
  const bool complex = p.aComplex || p.bComplex;
  // Every element of the result is written by the kernels.
  double *cr, *ci;
  int32_t st = pushNewMatrix(ctx, m, n, &cr, complex ? &ci : nullptr);
  if (st != stOk) return st;
  const int64_t aCount = int64_t(m) * inner, bCount = int64_t(inner) * n;
  if (p.aComplex && p.bComplex) {
    matMulComplex(m, inner, n, p.a, p.b, cr);
  } else if (p.aComplex) {
    matMulReal(m, inner, n, p.a, p.b, cr);
    matMulReal(m, inner, n, p.a + aCount, p.b, ci);
  } else if (p.bComplex) {
    matMulReal(m, inner, n, p.a, p.b, cr);
    matMulReal(m, inner, n, p.a, p.b + bCount, ci);
  } else {
    matMulReal(m, inner, n, p.a, p.b, cr);
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

// ---------------------------------------------------------------------------
// A / B: X*B = A

int32_t opMrdivide(EngineContext* ctx) {
  if (topTwoRealScalars(ctx)) {
    // Two plain real scalars, in place: the general path drops both and
    // pushes the result, which always fits.
    const double a = topScalar(ctx, 1), c = topScalar(ctx, 0);
    replaceTopTwoScalars(ctx, realScalarArithmetic('/', a, c));
    return stOk;
  }
  PlainPair p;
  if (!plainPair(ctx, &p)) return typedPath(ctx, '/', kDivisorScalarTop);
  if (p.aScalar && p.bScalar) {
    const ScalarParts s = scalarParts(p);
    if (!p.bComplex) {
      if (!p.aComplex) return matrixReplaceWithScalar(ctx, 2, s.a / s.c, 0, false);
      return matrixReplaceWithScalar(ctx, 2, s.a / s.c, s.b / s.c, true);
    }
    const double t = 1.0 / (s.c * s.c + s.d * s.d);
    if (!p.aComplex) return matrixReplaceWithScalar(ctx, 2, s.a * s.c * t, -(s.a * s.d * t), true);
    return matrixReplaceWithScalar(ctx, 2, (s.a * s.c + s.b * s.d) * t, (s.b * s.c - s.a * s.d) * t, true);
  }
  if (p.bScalar) return elementwiseBinaryOp(ctx, '/');

  const int32_t n = p.hb->w1;
  if (p.hb->w2 != n || p.ha->w2 != n) return stIncompSize;
  int32_t* pivots;
  if (!matrixPivotScratch(ctx, n, &pivots)) return stStackOverflow;
  const int32_t rows = p.ha->w1;
  if (n > 0 && rows > 0) {
    if (!p.bComplex) {
      // The imaginary block of a complex A is solved as further rows.
      rightDivideReal(p.b, p.a, n, p.aComplex ? 2 * rows : rows, pivots);
    } else {
      if (!p.aComplex) {
        // A becomes complex in place: B moves up by A's element count.
        const int64_t count = int64_t(rows) * n;
        const int64_t bUnits = valueUnits(*p.hb);
        if (!dataRoom(ctx, count, srMayFill)) return stDataOverflow;
        uint64_t* bData = reinterpret_cast<uint64_t*>(p.b);
        copyUnitsUp(bData + count, bData, bUnits);
        std::memset(p.a + count, 0, size_t(count) * sizeof(double));
        p.ha->flags |= vfComplex;
        ctx->dataTop += int32_t(count);
        p.b += count;
      }
      rightDivideComplex(p.b, p.a, n, rows, pivots);
    }
  }
  dropValues(ctx, 0, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// A \ B: A*X = B

int32_t opMldivide(EngineContext* ctx) {
  if (topTwoRealScalars(ctx)) {
    // Two plain real scalars, in place: the general path drops both and
    // pushes the result, which always fits.
    const double a = topScalar(ctx, 1), c = topScalar(ctx, 0);
    replaceTopTwoScalars(ctx, realScalarArithmetic('\\', a, c));
    return stOk;
  }
  PlainPair p;
  if (!plainPair(ctx, &p)) return typedPath(ctx, '\\', kDivisorScalarBelow);
  if (p.aScalar && p.bScalar) {
    const ScalarParts s = scalarParts(p);
    if (!p.aComplex) {
      if (!p.bComplex) return matrixReplaceWithScalar(ctx, 2, s.c / s.a, 0, false);
      const double t = 1.0 / s.a;
      return matrixReplaceWithScalar(ctx, 2, s.c * t, s.d * t, true);
    }
    const double t = 1.0 / (s.a * s.a + s.b * s.b);
    if (!p.bComplex) return matrixReplaceWithScalar(ctx, 2, (t * s.c) * s.a, -((t * s.c) * s.b), true);
    return matrixReplaceWithScalar(ctx, 2, (s.c * s.a + s.d * s.b) * t, (s.d * s.a - s.c * s.b) * t, true);
  }
  if (p.aScalar) return elementwiseBinaryOp(ctx, '\\');

  const int32_t n = p.ha->w1;
  if (p.ha->w2 != n || p.hb->w1 != n) return stIncompSize;
  int32_t* pivots;
  if (!matrixPivotScratch(ctx, n, &pivots)) return stStackOverflow;
  const int32_t cols = p.hb->w2;
  if (n > 0 && cols > 0) {
    if (!p.aComplex) {
      leftDivideReal(p.a, p.b, n, cols, pivots, p.bComplex ? 1 : 0);
    } else {
      if (!p.bComplex) {
        int32_t st = makeComplex(ctx, nullptr);
        if (st != stOk) return st;
      }
      leftDivideComplex(p.a, p.b, n, cols, pivots);
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// inv and det

int32_t opInv(EngineContext* ctx) {
  if (ctx->descUsed < 3) return stWrongTypeArg;
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, 0, &h, &d);
  if (!isPlainMatrix(h->flags)) return stWrongTypeArg;
  if (h->w1 != h->w2) return stNonSquareSize;
  const int32_t n = h->w1;
  const bool complex = (h->flags & vfComplex) != 0;
  double* a = reinterpret_cast<double*>(d);
  if (n == 1) {
    if (!complex) {
      a[0] = 1.0 / a[0];
    } else {
      const double t = 1.0 / (a[0] * a[0] + a[1] * a[1]);
      const double re = a[0], im = a[1];
      a[0] = t * re;
      a[1] = -(t * im);
    }
    return stOk;
  }
  // The inverse replaces A; the elimination works in scratch of A's size.
  double *work, *workIm;
  int32_t st = pushNewMatrix(ctx, n, n, &work, complex ? &workIm : nullptr);
  if (st != stOk) return st;
  int32_t* pivots;
  if (!matrixPivotScratch(ctx, n, &pivots)) return stStackOverflow;
  if (n > 0) {
    if (complex) invertComplex(a, work, n, pivots);
    else invertReal(a, work, n, pivots);
  }
  dropValues(ctx, 0, 1);
  return stOk;
}

int32_t opDet(EngineContext* ctx) {
  if (ctx->descUsed < 3) return stWrongTypeArg;
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, 0, &h, &d);
  if (!isPlainMatrix(h->flags)) return stWrongTypeArg;
  if (h->w1 != h->w2) return stIncompSize;
  const int32_t n = h->w1;
  if (n == 1) return stOk;
  int32_t* pivots;
  if (!matrixPivotScratch(ctx, n, &pivots)) return stStackOverflow;
  double* a = reinterpret_cast<double*>(d);
  if ((h->flags & vfComplex) == 0) {
    double det;
    determinantReal(a, &det, n, pivots);
    dropValues(ctx, 0, 1);
    return pushRealScalar(ctx, det);
  }
  double dr, di;
  determinantComplex(a, a + int64_t(n) * n, &dr, &di, n, pivots);
  dropValues(ctx, 0, 1);
  return pushComplexScalar(ctx, dr, di);
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// A plain double scalar at depth.
bool plainScalarAt(EngineContext* ctx, int32_t depth) {
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  return isPlainMatrix(h->flags) && h->w1 == 1 && h->w2 == 1;
}
// A view of a plain double matrix at depth (engine/views.h).
bool matrixViewAt(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isViewHeader(h)) return false;
  resolveView(ctx, data, &h, nullptr);
  return isPlainMatrix(h->flags);
}

// The product and the right division read a view of a variable in place
// when the other operand (the divisor, for the division) is a scalar: then
// they are the element-wise operation. Otherwise their operands are copies.
int32_t hMtimes(EngineContext* ctx, VmStep* s) {
  if (viewsAlive(ctx) && hasValues(ctx, 2)) {
    if ((matrixViewAt(ctx, 1) && plainScalarAt(ctx, 0)) || (plainScalarAt(ctx, 1) && matrixViewAt(ctx, 0)))
      return elementwiseBinaryStep(ctx, '*', &s->next);
    const int32_t st = materializeViews(ctx, 0, 1);
    if (st != stOk) return st;
  }
  return opMtimes(ctx);
}
int32_t hMrdivide(EngineContext* ctx, VmStep* s) {
  if (viewsAlive(ctx) && hasValues(ctx, 2)) {
    if (matrixViewAt(ctx, 1) && plainScalarAt(ctx, 0)) return elementwiseBinaryStep(ctx, '/', &s->next);
    const int32_t st = materializeViews(ctx, 0, 1);
    if (st != stOk) return st;
  }
  return opMrdivide(ctx);
}
int32_t hMldivide(EngineContext* ctx, VmStep*) { return opMldivide(ctx); }
int32_t hInv(EngineContext* ctx, VmStep*) { return opInv(ctx); }
int32_t hDet(EngineContext* ctx, VmStep*) { return opDet(ctx); }
int32_t hMpower(EngineContext* ctx, VmStep*) { return opMpower(ctx); }
int32_t hConv(EngineContext* ctx, VmStep* s) { return opConv(ctx, operandWord(s, 0)); }
int32_t hDeconv(EngineContext* ctx, VmStep* s) { return opDeconv(ctx, operandWord(s, 0)); }
int32_t hAddpol(EngineContext* ctx, VmStep*) { return opAddpol(ctx); }
int32_t hFilter(EngineContext* ctx, VmStep* s) { return opFilter(ctx, operandWord(s, 0), operandWord(s, 1)); }
int32_t hConv2(EngineContext* ctx, VmStep* s) { return opConv2(ctx, operandWord(s, 0)); }

}  // namespace

void registerMatrixOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_mtimes] = &hMtimes;
  table->handler[RUX_op_mrdivide] = &hMrdivide;
  table->readsViews[RUX_op_mtimes] = true;
  table->readsViews[RUX_op_mrdivide] = true;
  // The in-place paths of opMtimes, opMrdivide and opMldivide.
  table->scalarArithmetic[RUX_op_mtimes] = '*';
  table->scalarArithmetic[RUX_op_mrdivide] = '/';
  table->scalarArithmetic[RUX_op_mldivide] = '\\';
  table->handler[RUX_op_mldivide] = &hMldivide;
  table->handler[RUX_op_inv] = &hInv;
  table->handler[RUX_op_det] = &hDet;
  table->handler[RUX_op_mpower] = &hMpower;
  table->handler[RUX_op_conv] = &hConv;
  table->handler[RUX_op_deconv] = &hDeconv;
  table->handler[RUX_op_addpol] = &hAddpol;
  table->handler[RUX_op_filter] = &hFilter;
  table->handler[RUX_op_conv2] = &hConv2;
}
