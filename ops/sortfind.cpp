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
#include "ops/reshape.h"
#include "ops/sortfind_util.h"

using namespace arrays;

namespace sortfind {

namespace {

// The typed view of the shared one.
void fillInfo(const arrays::ArrayRef& r, ArrayInfo* a) {
  *a = ArrayInfo{};
  a->arrayClass = r.kind;
  a->ndims = r.ndims;
  for (int32_t i = 0; i < r.ndims; ++i) a->dims[i] = r.dims[i];
  a->count = int32_t(r.count);
  a->complex = r.complex;
  a->elementSize = r.elementSize;
  a->isUnsigned = r.isUnsigned;
  a->isChar = r.isChar;
  a->isLogical = r.isLogical;
  switch (a->arrayClass) {
    case acDouble:
      a->re = reinterpret_cast<double*>(r.re);
      a->im = reinterpret_cast<double*>(r.im);
      break;
    case acSingle:
      a->sre = reinterpret_cast<float*>(r.re);
      a->sim = reinterpret_cast<float*>(r.im);
      break;
    default:
      a->data = r.re;
      break;
  }
}

}  // namespace

int32_t readArray(EngineContext* ctx, int32_t depth, ArrayInfo* a) {
  arrays::ArrayRef r;
  int32_t st = arrays::readArray(ctx, depth, &r);
  if (st != stOk) return st;
  fillInfo(r, a);
  return stOk;
}

int32_t pushArrayLike(EngineContext* ctx, const ArrayInfo& like, bool complex, int32_t ndims,
                      const int32_t* dims, ArrayInfo* out) {
  arrays::ArrayRef l;
  l.kind = like.arrayClass;
  l.elementSize = planeElementBytes(like);
  l.isUnsigned = like.isUnsigned;
  l.isChar = like.isChar;
  l.isLogical = like.isLogical;
  int64_t d[kMaxDims];
  for (int32_t i = 0; i < ndims && i < kMaxDims; ++i) d[i] = dims[i];
  arrays::ArrayRef r;
  int32_t st = arrays::pushArrayLike(ctx, l, complex, ndims, d, &r);
  if (st != stOk) return st;
  fillInfo(r, out);
  return stOk;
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
    st = popIntegerArg(ctx, &limit);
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
