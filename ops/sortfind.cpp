// find and transposition, and the registration of the group.
#include "ops/sortfind.h"

#include <cstring>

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

// True when element k of the view is nonzero (NaN included; a complex
// element when either part is; an integer when any byte is).
inline bool elementNonzero(const ArrayPlanes& a, int32_t k) {
  switch (a.kind) {
    case akDouble: {
      const double* re = a.doubleRe();
      const double* im = a.doubleIm();
      return re[k] != 0 || (im && im[k] != 0);
    }
    case akSingle: {
      const float* re = a.singleRe();
      const float* im = a.singleIm();
      return re[k] != 0 || (im && im[k] != 0);
    }
    default: {
      const uint8_t* p = a.re + int64_t(k) * a.elementSize;
      for (int32_t b = 0; b < a.elementSize; ++b)
        if (p[b]) return true;
      return false;
    }
  }
}

// Copies element k of a into element i of v (both planes).
inline void copyElement(const ArrayPlanes& a, int32_t k, const ArrayPlanes& v, int32_t i) {
  const int32_t size = a.elementSize;
  const int32_t planes = a.complex ? 2 : 1;
  for (int32_t p = 0; p < planes; ++p)
    std::memcpy(v.plane(p) + int64_t(i) * size, a.plane(p) + int64_t(k) * size, size_t(size));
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

  int32_t c = 0;
  for (int32_t k = 0; k < x.count && (limit < 0 || c < limit); ++k)
    if (elementNonzero(x, k)) ++c;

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
