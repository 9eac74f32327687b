// find and transposition, and the registration of the group.
#include "ops/sortfind.h"


#include "engine/argsig.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "ops/arith.h"
#include "ops/array_util.h"
#include "ops/arrays.h"
#include "ops/reshape.h"

using namespace arrays;

// ---------------------------------------------------------------------------
// find

namespace {

// The elements of one class and layout: nonzero(k) is 1 when element k
// differs from 0 (NaN included; a complex element when either part does;
// an integer when any bit is set), computed without a branch, so that the
// loops below run at the same speed whatever the data.
template <typename T, bool Complex>
struct FindPlanes {
  const T* re;
  const T* im;
  uint32_t nonzero(int64_t k) const {
    if constexpr (Complex) return uint32_t(re[k] != 0) | uint32_t(im[k] != 0);
    else return uint32_t(re[k] != 0);
  }
};

// Where the results go: the linear indices (or row subscripts) and, with
// two or three outputs, the column subscripts and the values.
struct FindOutputs {
  double* first = nullptr;
  double* cols = nullptr;
  uint8_t* valueRe = nullptr;
  uint8_t* valueIm = nullptr;
  int64_t c = 0;
  bool backward = false;
};

// The number of nonzero elements, at most limit (no limit when negative),
// counted from the first element in blocks.
template <typename T, bool Complex>
int64_t countNonzero(const FindPlanes<T, Complex>& x, int64_t n, int64_t limit) {
  constexpr int64_t kBlock = 4096;
  int64_t c = 0;
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t end = n - start < kBlock ? n : start + kBlock;
    uint32_t inBlock = 0;
    for (int64_t k = start; k < end; ++k) inBlock += x.nonzero(k);
    c += inBlock;
    if (limit >= 0 && c >= limit) return limit;
  }
  return c;
}

// Writes the first o.c nonzero elements met in o's direction. Each element
// is written to the next free place and the place advances by its nonzero
// bit; the array holds at least o.c nonzeros, so no place past c - 1 is
// written.
template <typename T, bool Complex>
void writeNonzero(const FindPlanes<T, Complex>& x, int64_t rows, int64_t columns, const FindOutputs& o) {
  const int64_t c = o.c;
  int64_t w = 0;
  if (!o.cols) {
    const int64_t n = rows * columns;
    if (o.backward) {
      for (int64_t k = n - 1; w < c; --k) {
        o.first[w] = double(k + 1);
        w += x.nonzero(k);
      }
    } else {
      for (int64_t k = 0; w < c; ++k) {
        o.first[w] = double(k + 1);
        w += x.nonzero(k);
      }
    }
    return;
  }
  T* vre = reinterpret_cast<T*>(o.valueRe);
  T* vim = reinterpret_cast<T*>(o.valueIm);
  auto visit = [&](int64_t r, int64_t j) {
    const int64_t k = r * columns + j;
    o.first[w] = double(r + 1);
    o.cols[w] = double(j + 1);
    if (vre) {
      vre[w] = x.re[k];
      if constexpr (Complex) vim[w] = x.im[k];
    }
    w += x.nonzero(k);
  };
  if (o.backward) {
    for (int64_t r = rows - 1; r >= 0 && w < c; --r)
      for (int64_t j = columns - 1; j >= 0 && w < c; --j) visit(r, j);
  } else {
    for (int64_t r = 0; r < rows && w < c; ++r)
      for (int64_t j = 0; j < columns && w < c; ++j) visit(r, j);
  }
}

// Counts (o null) or writes the nonzero elements of x through the loops of
// its class: the number counted, or 0.
template <typename T, bool Complex>
int64_t findPass(const ArrayPlanes& x, int64_t limit, const FindOutputs* o) {
  const FindPlanes<T, Complex> p{reinterpret_cast<const T*>(x.re), reinterpret_cast<const T*>(x.im)};
  if (!o) return countNonzero(p, x.count, limit);
  const int64_t columns = x.ndims == 2 ? x.dims[1] : 1;
  writeNonzero(p, columns ? x.count / columns : 0, columns, *o);
  return 0;
}

int64_t findByClass(const ArrayPlanes& x, int64_t limit, const FindOutputs* o) {
  switch (x.kind) {
    case akDouble: return x.complex ? findPass<double, true>(x, limit, o) : findPass<double, false>(x, limit, o);
    case akSingle: return x.complex ? findPass<float, true>(x, limit, o) : findPass<float, false>(x, limit, o);
    default:
      switch (x.elementSize) {
        case 1: return findPass<uint8_t, false>(x, limit, o);
        case 2: return findPass<uint16_t, false>(x, limit, o);
        case 4: return findPass<uint32_t, false>(x, limit, o);
        default: return findPass<uint64_t, false>(x, limit, o);
      }
  }
}

}  // namespace

int32_t opFind(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1 || nargin > 3) return nargin < 1 ? stTooFewArgin : stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  if (outputs > 3) return stTooManyArgout;

  // The direction: only its first character counts.
  bool backward = false;
  if (nargin == 3) {
    ArrayPlanes d;
    if (!isCharArray(ctx, 0) || readArray(ctx, 0, &d) != stOk) return stWrongType;
    if (d.count > 0) {
      const uint8_t first = uint8_t(reinterpret_cast<const uint16_t*>(d.re)[0] & 0xff);
      if (first == 'l') backward = true;
      else if (first != 'f') return stUnknownOpt;
    }
    dropValues(ctx, 0, 1);
  }
  int32_t limit = -1;
  if (nargin >= 2) {
    st = popIntegerArg(ctx, &limit);
    if (st != stOk) return st;
  }

  ArrayPlanes x;
  st = readArray(ctx, 0, &x);
  if (st != stOk) return givingUp(st);
  if (x.ndims > 2 && outputs > 1) return stBadSize;

  const int32_t c = int32_t(findByClass(x, limit, nullptr));

  const bool row = x.ndims == 2 && x.dims[0] == 1;
  const int32_t dims[2] = {row ? 1 : c, row ? c : 1};

  // Values, then columns, then the first output, which ends on top.
  ArrayPlanes values;
  double* cols = nullptr;
  double* first = nullptr;
  if (outputs == 3) {
    const int64_t valueDims[2] = {dims[0], dims[1]};
    st = pushArrayLike(ctx, x, x.complex, 2, valueDims, &values);
    if (st != stOk) return st;
  }
  if (outputs >= 2) {
    st = pushNewMatrix(ctx, dims[0], dims[1], &cols, nullptr);
    if (st != stOk) return st;
  }
  st = pushNewMatrix(ctx, dims[0], dims[1], &first, nullptr);
  if (st != stOk) return st;

  if (c > 0) {
    st = readArray(ctx, outputs, &x);
    if (st != stOk) return st;
    FindOutputs o;
    o.first = first;
    o.cols = cols;
    if (outputs == 3) {
      o.valueRe = values.re;
      o.valueIm = values.im;
    }
    o.c = c;
    o.backward = backward;
    (void)findByClass(x, -1, &o);
  }
  dropValues(ctx, outputs, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Transposition

int32_t opTranspose(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t st = checkArgs(ctx, 1, nullptr);
  if (st != stOk) return st;
  st = transposeTyped(ctx);
  if (st != stNonMatrix && st != stWrongType) return st;
  // N-d arrays, lists and cells, and whatever else transposeTyped refuses:
  // permute with the order [2 1] (its answer stands; the order vector does
  // not stay behind when it fails).
  const int32_t entry = ctx->descUsed;
  double* order = nullptr;
  st = pushNewMatrix(ctx, 1, 2, &order, nullptr);
  if (st != stOk) return st;
  order[0] = 2;
  order[1] = 1;
  st = opPermute(ctx, 0);
  if (st != stOk && ctx->descUsed == entry + 3) dropValues(ctx, 0, 1);
  return st;
}

int32_t opCtranspose(EngineContext* ctx) {
  int32_t st = opTranspose(ctx);
  if (st != stOk) return st;
  ArrayPlanes r;
  if (readArray(ctx, 0, &r) == stOk && r.complex) return opConj(ctx);
  return stOk;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

int32_t findStep(EngineContext* c, VmStep* s) { return opFind(c, operandWord(s, 0), operandWord(s, 1)); }
int32_t transposeStep(EngineContext* c, VmStep*) { return opTranspose(c); }
int32_t ctransposeStep(EngineContext* c, VmStep*) { return opCtranspose(c); }
int32_t sortStep(EngineContext* c, VmStep* s) { return opSort(c, operandWord(s, 0), operandWord(s, 1)); }
int32_t uniqueStep(EngineContext* c, VmStep*) { return opUnique(c); }

}  // namespace

void registerSortFindOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_find] = &findStep;
  h[RUX_op_transpose] = &transposeStep;
  h[RUX_op_ctranspose] = &ctransposeStep;
  h[RUX_op_sort] = &sortStep;
  h[RUX_op_unique] = &uniqueStep;
}
