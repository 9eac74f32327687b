// find and transposition; the registration of the group and its shared
// array helpers.
#include "ops/sortfind.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/arith.h"
#include "ops/arrays.h"
#include "ops/sortfind_util.h"

using namespace arrays;

namespace sortfind {

int32_t readArray(EngineContext* ctx, int32_t depth, ArrayInfo* a) {
  *a = ArrayInfo{};
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  int32_t st = getDoubleArray(ctx, depth, &nd, &dims, &count, &a->re, &a->im);
  if (st == stOk) {
    a->arrayClass = acDouble;
    a->complex = a->im != nullptr;
    a->elementSize = 8;
  } else {
    if (st != stWrongType) return st;
    st = getSingleArray(ctx, depth, &nd, &dims, &count, &a->sre, &a->sim);
    if (st == stOk) {
      a->arrayClass = acSingle;
      a->complex = a->sim != nullptr;
      a->elementSize = 4;
    } else {
      if (st != stWrongType) return st;
      uint8_t uns = 0;
      st = getIntegerArray(ctx, depth, &nd, &dims, &count, &a->elementSize, &uns, &a->data);
      if (st != stOk) return st;
      a->arrayClass = acInteger;
      a->isUnsigned = uns != 0;
      a->isChar = isCharArray(ctx, depth) != 0;
      a->isLogical = isLogicalArray(ctx, depth) != 0;
    }
  }
  if (nd < 1 || nd > kMaxDims) return stWrongType;
  a->ndims = nd;
  for (int32_t i = 0; i < nd; ++i) a->dims[i] = dims[i];
  a->count = count;
  return stOk;
}

int32_t pushArrayLike(EngineContext* ctx, const ArrayInfo& like, bool complex, int32_t ndims,
                      const int32_t* dims, ArrayInfo* out) {
  ArrayInfo r = like;
  r.complex = complex;
  r.re = r.im = nullptr;
  r.sre = r.sim = nullptr;
  r.data = nullptr;
  int32_t st;
  switch (like.arrayClass) {
    case acDouble:
      st = pushNewDoubleArray(ctx, ndims, dims, &r.re, complex ? &r.im : nullptr);
      break;
    case acSingle:
      st = pushNewSingleArray(ctx, ndims, dims, &r.sre, complex ? &r.sim : nullptr);
      break;
    default:
      if (like.isChar) {
        uint16_t* p = nullptr;
        st = pushNewCharArray(ctx, ndims, dims, &p);
        r.data = p;
      } else if (like.isLogical) {
        uint8_t* p = nullptr;
        st = pushNewLogicalArray(ctx, ndims, dims, &p);
        r.data = p;
      } else {
        st = pushNewTypedArray(ctx, ndims, dims, like.elementSize, like.isUnsigned ? 1 : 0, &r.data);
      }
      break;
  }
  if (st != stOk) return st;
  // The shape as the value model normalised it.
  ArrayInfo pushed;
  st = readArray(ctx, 0, &pushed);
  if (st != stOk) return st;
  r.ndims = pushed.ndims;
  std::memcpy(r.dims, pushed.dims, sizeof r.dims);
  r.count = pushed.count;
  *out = r;
  return stOk;
}

int32_t popIntegerArgument(EngineContext* ctx, int32_t* n) {
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  if (isPlain(h) && (h->w1 != 1 || h->w2 != 1)) return stWrongType;
  return popInteger(ctx, n);
}

}  // namespace sortfind

using namespace sortfind;

// ---------------------------------------------------------------------------
// find

namespace {

// True when element k of the view is nonzero (NaN included; a complex
// element when either part is; an integer when any byte is).
inline bool elementNonzero(const ArrayInfo& a, int32_t k) {
  switch (a.arrayClass) {
    case acDouble:
      return a.re[k] != 0 || (a.im && a.im[k] != 0);
    case acSingle:
      return a.sre[k] != 0 || (a.sim && a.sim[k] != 0);
    default: {
      const uint8_t* p = static_cast<const uint8_t*>(a.data) + int64_t(k) * a.elementSize;
      for (int32_t b = 0; b < a.elementSize; ++b)
        if (p[b]) return true;
      return false;
    }
  }
}

// Copies element k of a into element i of v (both planes).
inline void copyElement(const ArrayInfo& a, int32_t k, const ArrayInfo& v, int32_t i) {
  const int32_t size = planeElementBytes(a);
  const int32_t planes = a.complex ? 2 : 1;
  for (int32_t p = 0; p < planes; ++p)
    std::memcpy(planeBytes(v, p) + int64_t(i) * size, planeBytes(a, p) + int64_t(k) * size, size_t(size));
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
    ArrayInfo d;
    if (!isCharArray(ctx, 0) || readArray(ctx, 0, &d) != stOk) return stWrongType;
    if (d.count > 0) {
      const uint8_t first = uint8_t(static_cast<const uint16_t*>(d.data)[0] & 0xff);
      if (first == 'l')
        backward = true;
      else if (first != 'f')
        return stUnknownOpt;
    }
    dropValues(ctx, 0, 1);
  }
  int32_t limit = -1;
  if (nargin >= 2) {
    st = popIntegerArgument(ctx, &limit);
    if (st != stOk) return st;
  }

  ArrayInfo x;
  st = readArray(ctx, 0, &x);
  if (st != stOk) return givingUp(st);
  if (x.ndims > 2 && outputs > 1) return stBadSize;

  int32_t c = 0;
  for (int32_t k = 0; k < x.count && (limit < 0 || c < limit); ++k)
    if (elementNonzero(x, k)) ++c;

  const bool row = x.ndims == 2 && x.dims[0] == 1;
  const int32_t dims[2] = {row ? 1 : c, row ? c : 1};

  // Values, then columns, then the first output, which ends on top.
  ArrayInfo values;
  double* cols = nullptr;
  double* first = nullptr;
  if (outputs == 3) {
    st = pushArrayLike(ctx, x, x.complex, 2, dims, &values);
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
    const int32_t columns = x.ndims == 2 ? x.dims[1] : 1;
    int32_t written = 0;
    for (int32_t step = 0; step < x.count && written < c; ++step) {
      const int32_t k = backward ? x.count - 1 - step : step;
      if (!elementNonzero(x, k)) continue;
      if (outputs == 1) {
        first[written] = double(k) + 1;
      } else {
        first[written] = double(k / columns) + 1;
        cols[written] = double(k % columns) + 1;
        if (outputs == 3) copyElement(x, k, values, written);
      }
      ++written;
    }
  }
  dropValues(ctx, outputs, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Transposition

namespace {

// Transposes each page of the array at depth 0 into a new array of its class
// pushed above it, then removes the original: element (i, j, p) of the
// result is element (j, i, p) of the source.
int32_t transposePages(EngineContext* ctx) {
  ArrayInfo x;
  int32_t st = readArray(ctx, 0, &x);
  if (st != stOk) return givingUp(st);
  int32_t dims[kMaxDims];
  int32_t nd = x.ndims < 2 ? 2 : x.ndims;
  for (int32_t i = 0; i < nd; ++i) dims[i] = i < x.ndims ? x.dims[i] : 1;
  const int32_t rows = dims[0], cols = dims[1];
  dims[0] = cols;
  dims[1] = rows;
  ArrayInfo r;
  st = pushArrayLike(ctx, x, x.complex, nd, dims, &r);
  if (st != stOk) return st;
  st = readArray(ctx, 1, &x);
  if (st != stOk) return st;
  const int64_t page = int64_t(rows) * cols;
  const int64_t pages = page > 0 ? x.count / page : 0;
  const int32_t size = planeElementBytes(x);
  const int32_t planes = x.complex ? 2 : 1;
  for (int32_t plane = 0; plane < planes; ++plane) {
    const uint8_t* src = planeBytes(x, plane);
    uint8_t* dst = planeBytes(r, plane);
    for (int64_t p = 0; p < pages; ++p) {
      const uint8_t* s = src + p * page * size;
      uint8_t* d = dst + p * page * size;
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j)
          std::memcpy(d + (int64_t(j) * rows + i) * size, s + (int64_t(i) * cols + j) * size, size_t(size));
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

// A plain list or cell array: its element offsets are transposed and the
// cell array they describe is gathered from the original.
int32_t transposeCells(EngineContext* ctx) {
  int32_t st = cellElementOffsets(ctx, 0, 0);
  if (st != stOk) return st;
  st = transposeTyped(ctx);
  if (st == stNonMatrix) st = transposePages(ctx);
  if (st != stOk) return st;
  st = gatherCellElements(ctx, 1, 0);
  if (st != stOk) return st;
  dropValues(ctx, 1, 2);
  return stOk;
}

}  // namespace

int32_t opTranspose(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t st = checkArgs(ctx, 1, nullptr);
  if (st != stOk) return st;
  st = transposeTyped(ctx);
  if (st != stNonMatrix && st != stWrongType) return st;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  if (isListOfKind(h, lkPlainList) || isListOfKind(h, lkCellArray)) return transposeCells(ctx);
  if (isListOfKind(h, lkStruct)) return stWrongType;
  return transposePages(ctx);
}

int32_t opCtranspose(EngineContext* ctx) {
  int32_t st = opTranspose(ctx);
  if (st != stOk) return st;
  ArrayInfo r;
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
