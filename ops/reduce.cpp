// Reductions: any, all, sum, prod, mean, cumsum, cumprod, cov and trace;
// the opcodes of this group, min and max included.
//
// A reduction along a dimension sees the array as `outer` blocks of
// `length` x `inner` elements: element k of line j in block o lies at
// (o * length + k) * inner + j. Each line is reduced from its first element
// to its last, in that order, so that results are the same bit for bit
// however the loops are arranged; the loops below walk all the lines of a
// block together, row of lines by row of lines, to read memory in order.
#include "ops/reduce.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/frames.h"
#include "engine/index.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/views.h"
#include "ops/array_util.h"

using namespace arrays;
using reduce::Shape;

namespace {

// The 0-based operating dimension: the argument's (removed from the stack)
// or -1 for the default.
int32_t takeDimension(EngineContext* ctx, int32_t nargin, int32_t* dim0, bool* given) {
  *dim0 = -1;
  *given = false;
  if (nargin < 2) return stOk;
  int32_t d = 0;
  int32_t st = popDimensionArg(ctx, &d);
  if (st != stOk) return st;
  *dim0 = d - 1;
  *given = true;
  return stOk;
}

int32_t countCheck(EngineContext* ctx, int32_t nargin, int32_t least, int32_t most) {
  if (nargin < least) return stTooFewArgin;
  if (nargin > most) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  return stOk;
}

// The double array of sum, prod, mean, cumsum and cumprod (43 for another
// class) with its dimension argument removed: its view and shape, the
// 0-based dimension (-1 for the default) and whether one was given.
struct DoubleOperand : ArrayPlanes {
  int32_t dim = -1;
  bool given = false;
  Shape x;
};

int32_t takeDoubleOperand(EngineContext* ctx, int32_t nargin, DoubleOperand* a) {
  int32_t st = countCheck(ctx, nargin, 1, 2);
  if (st != stOk) return st;
  if (readArray(ctx, nargin - 1, a) != stOk || a->kind != akDouble) return stWrongTypeArg;
  st = takeDimension(ctx, nargin, &a->dim, &a->given);
  if (st != stOk) return st;
  (void)readArray(ctx, 0, a);  // checked above; this only reads the view again
  reduce::copyShape(a->ndims, a->dims, &a->x);
  return stOk;
}

// ---------------------------------------------------------------------------
// any and all

// Reduces the truth of every line: result[o * inner + j] is the AND (all)
// or OR (any) of truth(i) over the line's elements.
template <typename Truth>
void truthLines(Truth truth, bool all, const DimensionSplit& s, uint8_t* out) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  if (inner == 1) {
    // Contiguous lines: the truths are counted a block at a time, without a
    // branch on the data, up to the first block that decides the line.
    constexpr int64_t kBlock = 1024;
    for (int64_t o = 0; o < outer; ++o) {
      const int64_t base = o * length;
      uint8_t r = all ? 1 : 0;
      for (int64_t start = 0; start < length; start += kBlock) {
        const int64_t end = length - start < kBlock ? length : start + kBlock;
        uint32_t ones = 0;
        for (int64_t k = start; k < end; ++k) ones += truth(base + k) ? 1u : 0u;
        if (all ? ones != uint32_t(end - start) : ones != 0) {
          r = all ? 0 : 1;
          break;
        }
      }
      out[o] = r;
    }
    return;
  }
  for (int64_t o = 0; o < outer; ++o) {
    uint8_t* r = out + o * inner;
    const int64_t base = o * length * inner;
    for (int64_t j = 0; j < inner; ++j) r[j] = truth(base + j) ? 1 : 0;
    for (int64_t k = 1; k < length; ++k) {
      const int64_t row = base + k * inner;
      if (all) {
        for (int64_t j = 0; j < inner; ++j) r[j] = uint8_t(r[j] & (truth(row + j) ? 1 : 0));
      } else {
        for (int64_t j = 0; j < inner; ++j) r[j] = uint8_t(r[j] | (truth(row + j) ? 1 : 0));
      }
    }
  }
}

// Truth of an integer element: any bit set.
template <typename T>
void integerTruthLines(const void* data, bool all, const DimensionSplit& s, uint8_t* out) {
  const T* x = static_cast<const T*>(data);
  truthLines([x](int64_t i) { return x[i] != 0; }, all, s, out);
}

// ---------------------------------------------------------------------------
// sum, prod and mean

// out[o * inner + j] = the sum x(k) + s of line j of block o, from s = 0.
void sumLines(const double* x, const DimensionSplit& s, double* out) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  if (inner == 1) {
    for (int64_t o = 0; o < outer; ++o) {
      const double* line = x + o * length;
      double acc = 0.0;
      for (int64_t k = 0; k < length; ++k) acc = line[k] + acc;
      out[o] = acc;
    }
    return;
  }
  for (int64_t o = 0; o < outer; ++o) {
    double* r = out + o * inner;
    const double* b = x + o * length * inner;
    for (int64_t j = 0; j < inner; ++j) r[j] = 0.0;
    for (int64_t k = 0; k < length; ++k) {
      const double* row = b + k * inner;
      for (int64_t j = 0; j < inner; ++j) r[j] = row[j] + r[j];
    }
  }
}

// The real product x(k) * p of every line, from p = 1.
void prodLines(const double* x, const DimensionSplit& s, double* out) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  if (inner == 1) {
    for (int64_t o = 0; o < outer; ++o) {
      const double* line = x + o * length;
      double acc = 1.0;
      for (int64_t k = 0; k < length; ++k) acc = line[k] * acc;
      out[o] = acc;
    }
    return;
  }
  for (int64_t o = 0; o < outer; ++o) {
    double* r = out + o * inner;
    const double* b = x + o * length * inner;
    for (int64_t j = 0; j < inner; ++j) r[j] = 1.0;
    for (int64_t k = 0; k < length; ++k) {
      const double* row = b + k * inner;
      for (int64_t j = 0; j < inner; ++j) r[j] = row[j] * r[j];
    }
  }
}

// The complex product of every line, from p = (1, 0).
void complexProdLines(const double* xr, const double* xi, const DimensionSplit& s, double* outRe, double* outIm) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  for (int64_t o = 0; o < outer; ++o) {
    double* pr = outRe + o * inner;
    double* pi = outIm + o * inner;
    const int64_t base = o * length * inner;
    for (int64_t j = 0; j < inner; ++j) {
      pr[j] = 1.0;
      pi[j] = 0.0;
    }
    for (int64_t k = 0; k < length; ++k) {
      const double* ar = xr + base + k * inner;
      const double* ai = xi + base + k * inner;
      for (int64_t j = 0; j < inner; ++j) {
        const double re = ar[j] * pr[j] - ai[j] * pi[j];
        const double im = ai[j] * pr[j] + ar[j] * pi[j];
        pr[j] = re;
        pi[j] = im;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// cumsum and cumprod, in place along each line

void cumsumLines(double* x, const DimensionSplit& s) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  if (inner == 1) {
    // x(k - 1) + x(k) with the running value held in a register.
    for (int64_t o = 0; o < outer; ++o) {
      double* line = x + o * length;
      double acc = line[0];
      for (int64_t k = 1; k < length; ++k) {
        acc = acc + line[k];
        line[k] = acc;
      }
    }
    return;
  }
  for (int64_t o = 0; o < outer; ++o) {
    double* b = x + o * length * inner;
    for (int64_t k = 1; k < length; ++k) {
      const double* prev = b + (k - 1) * inner;
      double* row = b + k * inner;
      for (int64_t j = 0; j < inner; ++j) row[j] = prev[j] + row[j];
    }
  }
}

void cumprodLines(double* x, const DimensionSplit& s) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  if (inner == 1) {
    for (int64_t o = 0; o < outer; ++o) {
      double* line = x + o * length;
      double acc = line[0];
      for (int64_t k = 1; k < length; ++k) {
        acc = acc * line[k];
        line[k] = acc;
      }
    }
    return;
  }
  for (int64_t o = 0; o < outer; ++o) {
    double* b = x + o * length * inner;
    for (int64_t k = 1; k < length; ++k) {
      const double* prev = b + (k - 1) * inner;
      double* row = b + k * inner;
      for (int64_t j = 0; j < inner; ++j) row[j] = prev[j] * row[j];
    }
  }
}

void complexCumprodLines(double* xr, double* xi, const DimensionSplit& s) {
  const int64_t inner = s.inner, length = s.length, outer = s.outer;
  for (int64_t o = 0; o < outer; ++o) {
    const int64_t base = o * length * inner;
    for (int64_t k = 1; k < length; ++k) {
      const int64_t prev = base + (k - 1) * inner;
      const int64_t row = base + k * inner;
      for (int64_t j = 0; j < inner; ++j) {
        const double pr = xr[prev + j], pi = xi[prev + j];
        const double ar = xr[row + j], ai = xi[row + j];
        xr[row + j] = ar * pr - ai * pi;
        xi[row + j] = ai * pr + pi * ar;
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers

int32_t opAnyAll(EngineContext* ctx, int32_t selector, int32_t nargin) {
  int32_t st = countCheck(ctx, nargin, 1, 2);
  if (st != stOk) return st;
  const int32_t xd = nargin - 1;
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  if (getDoubleArray(ctx, xd, &nd, &dims, &count, nullptr, nullptr) != stOk &&
      getIntegerArray(ctx, xd, &nd, &dims, &count, nullptr, nullptr, nullptr) != stOk)
    return stWrongTypeArg;
  int32_t dim = -1;
  bool given = false;
  st = takeDimension(ctx, nargin, &dim, &given);
  if (st != stOk) return st;
  const bool all = selector != 0;

  double* re = nullptr;
  double* im = nullptr;
  int32_t size = 0;
  uint8_t uns = 0;
  void* ints = nullptr;
  const bool isDouble = getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im) == stOk;
  // checked above; this only reads the view again
  if (!isDouble) (void)getIntegerArray(ctx, 0, &nd, &dims, &count, &size, &uns, &ints);
  Shape x;
  reduce::copyShape(nd, dims, &x);
  if (x.count == 0) {
    dropValues(ctx, 0, 1);
    return pushLogicalScalar(ctx, all ? 1 : 0);
  }
  DimensionSplit split;
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  const Shape r = reduce::collapsedShape(x, dim);
  uint8_t* out = nullptr;
  st = pushNewLogicalArray(ctx, r.ndims, r.dims, &out);
  if (st != stOk) return st;
  if (isDouble && im) {
    truthLines([re, im](int64_t i) { return re[i] != 0 || im[i] != 0; }, all, split, out);
  } else if (isDouble) {
    truthLines([re](int64_t i) { return re[i] != 0; }, all, split, out);
  } else {
    switch (size) {
      case 1: integerTruthLines<uint8_t>(ints, all, split, out); break;
      case 2: integerTruthLines<uint16_t>(ints, all, split, out); break;
      case 4: integerTruthLines<uint32_t>(ints, all, split, out); break;
      default: integerTruthLines<uint64_t>(ints, all, split, out); break;
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opSumProdMean(EngineContext* ctx, int32_t selector, int32_t nargin) {
  DoubleOperand a;
  int32_t st = takeDoubleOperand(ctx, nargin, &a);
  if (st != stOk) return st;
  int32_t dim = a.dim;
  double* re = a.doubleRe();
  double* im = a.doubleIm();
  const Shape& x = a.x;
  if (x.count == 0) {
    dropValues(ctx, 0, 1);
    if (selector == 's') return pushRealScalar(ctx, 0.0);
    if (selector == 'p') return pushRealScalar(ctx, 1.0);
    return pushNaN(ctx);
  }
  // Along a dimension of size 1 every line is its one element.
  if (a.given && (dim >= x.ndims || x.dims[dim] == 1)) return stOk;

  DimensionSplit split;
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  const Shape r = reduce::collapsedShape(x, dim);
  double* outRe = nullptr;
  double* outIm = nullptr;
  st = pushNewDoubleArray(ctx, r.ndims, r.dims, &outRe, im ? &outIm : nullptr);
  if (st != stOk) return st;
  if (selector == 'p') {
    if (im) complexProdLines(re, im, split, outRe, outIm);
    else prodLines(re, split, outRe);
  } else {
    sumLines(re, split, outRe);
    if (im) sumLines(im, split, outIm);
    if (selector == 'm') {
      const double length = double(split.length);
      if (im) {
        const double scale = 1.0 / length;
        for (int64_t i = 0; i < r.count; ++i) {
          outRe[i] = outRe[i] * scale;
          outIm[i] = outIm[i] * scale;
        }
      } else {
        for (int64_t i = 0; i < r.count; ++i) outRe[i] = outRe[i] / length;
      }
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opCumulative(EngineContext* ctx, int32_t selector, int32_t nargin) {
  DoubleOperand a;
  int32_t st = takeDoubleOperand(ctx, nargin, &a);
  if (st != stOk) return st;
  int32_t dim = a.dim;
  double* re = a.doubleRe();
  double* im = a.doubleIm();
  const Shape& x = a.x;
  if (x.count == 0) return stOk;
  DimensionSplit split;
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  if (selector == 0) {
    cumsumLines(re, split);
    if (im) cumsumLines(im, split);
  } else if (im) {
    complexCumprodLines(re, im, split);
  } else {
    cumprodLines(re, split);
  }
  return stOk;
}

int32_t opCov(EngineContext* ctx, int32_t nargin) {
  int32_t st = countCheck(ctx, nargin, 1, 2);
  if (st != stOk) return st;
  if (checkArgs(ctx, nargin, "C[r") != stOk) return stWrongTypeArg;
  double w = 0;
  if (nargin == 2) {
    st = popRealScalar(ctx, &w);
    if (st != stOk) return stWrongTypeArg;
  }
  int32_t m = 0, n = 0;
  double* re = nullptr;
  double* im = nullptr;
  (void)getPlainMatrix(ctx, 0, &m, &n, &re, &im);  // checked above; this only reads the view again
  if (m <= 1) {
    dropValues(ctx, 0, 1);
    return pushZeroMatrix(ctx, n, n, false);
  }
  const int64_t rows = m, cols = n;
  double* c = nullptr;
  st = pushNewMatrix(ctx, n, n, &c, nullptr);
  if (st != stOk) return st;
  // Centre each column on its mean.
  for (int32_t part = 0; part < (im ? 2 : 1); ++part) {
    double* x = part == 0 ? re : im;
    for (int64_t j = 0; j < cols; ++j) {
      double s = 0.0;
      for (int64_t k = 0; k < rows; ++k) s = x[k * cols + j] + s;
      const double mean = s / double(rows);
      for (int64_t k = 0; k < rows; ++k) x[k * cols + j] = x[k * cols + j] - mean;
    }
  }
  const double divisor = w == 0 ? double(rows - 1) : double(rows);
  for (int64_t i = 0; i < cols; ++i) {
    if (pollInterrupt(ctx)) return stHalted;
    for (int64_t j = 0; j <= i; ++j) {
      double s = 0.0;
      if (im) {
        for (int64_t k = 0; k < rows; ++k) {
          const int64_t a = k * cols + i, b = k * cols + j;
          s = s + (re[b] * re[a] + im[b] * im[a]);
        }
      } else {
        for (int64_t k = 0; k < rows; ++k) s = s + re[k * cols + i] * re[k * cols + j];
      }
      const double v = s / divisor;
      c[i * cols + j] = v;
      c[j * cols + i] = v;
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opTrace(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t m = 0, n = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (getPlainMatrix(ctx, 0, &m, &n, &re, &im) != stOk) return stWrongTypeArg;
  const int64_t d = m < n ? m : n;
  double sr = 0.0, si = 0.0;
  for (int64_t i = 0; i < d; ++i) {
    sr = sr + re[i * n + i];
    if (im) si = si + im[i * n + i];
  }
  dropValues(ctx, 0, 1);
  return pushComplexScalar(ctx, sr, si);
}

// ---------------------------------------------------------------------------
// Registration

namespace {

template <int32_t Sel>
int32_t anyAllStep(EngineContext* c, VmStep* s) {
  return opAnyAll(c, Sel, operandWord(s, 0));
}
// The array is read where it lies (a view of a variable in its block); a
// dimension argument is read as a copy.
template <int32_t Sel>
int32_t sumProdMeanStep(EngineContext* c, VmStep* s) {
  const int32_t nargin = operandWord(s, 0);
  if (nargin >= 2) {
    int32_t st = materializeViews(c, 0, nargin - 2);
    if (st != stOk) return st;
  }
  return opSumProdMean(c, Sel, nargin);
}
template <int32_t Sel>
int32_t cumulativeStep(EngineContext* c, VmStep* s) {
  return opCumulative(c, Sel, operandWord(s, 0));
}
int32_t covStep(EngineContext* c, VmStep* s) { return opCov(c, operandWord(s, 0)); }
int32_t traceStep(EngineContext* c, VmStep*) { return opTrace(c); }
template <int32_t Sel>
int32_t minMaxStep(EngineContext* c, VmStep* s) {
  return opMinMax(c, Sel, operandWord(s, 0), operandWord(s, 1));
}

}  // namespace

void registerReductionOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_any] = &anyAllStep<0>;
  h[RUX_op_all] = &anyAllStep<1>;
  h[RUX_op_sum] = &sumProdMeanStep<'s'>;
  h[RUX_op_prod] = &sumProdMeanStep<'p'>;
  h[RUX_op_mean] = &sumProdMeanStep<'m'>;
  table->readsViews[RUX_op_sum] = true;
  table->readsViews[RUX_op_prod] = true;
  table->readsViews[RUX_op_mean] = true;
  h[RUX_op_cumsum] = &cumulativeStep<0>;
  h[RUX_op_cumprod] = &cumulativeStep<1>;
  h[RUX_op_cov] = &covStep;
  h[RUX_op_trace] = &traceStep;
  h[RUX_op_min] = &minMaxStep<0>;
  h[RUX_op_max] = &minMaxStep<1>;
}
