// cellfun: one call of a function argument per element of one list or cell
// array (the further arguments passed unchanged to every call), each call
// giving one scalar gathered into an array of the collection's shape and
// the first result's class.
//
// State, directly above the arguments (fun, c, x2 .. xn): the result array
// (0 x 0 until the first result; double and single results are gathered
// complex and made real at the end when every imaginary part is 0), the
// index of the next element (0-based), t (the element count) and n, all
// but the array real scalars. A later result must be of the first one's
// family and width (double, single, or the same integer, char or logical
// class); any other is refused with wrongType.
#include <cmath>
#include <cstring>

#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "engine/value.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

// [fun, c, x2 .. xn, result, index, t, n]: pushes element r + 1 of c and the
// copies of x2 .. xn, and prepares the call.
int32_t prepareCell(EngineContext* ctx, int32_t n, int32_t r, int32_t nargout) {
  if (int32_t st = pushListElement(ctx, n + 3, r + 1); st != stOk) return st;
  if (int32_t st = pickValues(ctx, 5, n - 1); st != stOk) return st;
  return prepareFunctionArgCall(ctx, 2 * n + 4, n, nargout, true);
}

// One scalar result at depth 0, by family.
struct CellResult {
  int32_t family = 0;  // 1 double, 2 single, 3 integer-class, char or logical
  double re = 0, im = 0;
  float fre = 0, fim = 0;
  int32_t size = 0;
  uint8_t isUnsigned = 0;
  int32_t kind = 0;  // integer family: 0 numeric, 1 char, 2 logical
  unsigned char bytes[8] = {};
};

int32_t readResult(EngineContext* ctx, CellResult* r) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  if (getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im) == stOk) {
    if (count != 1) return stBadSize;
    r->family = 1;
    r->re = re[0];
    r->im = im ? im[0] : 0;
    return stOk;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (getSingleArray(ctx, 0, &nd, &dims, &count, &fre, &fim) == stOk) {
    if (count != 1) return stBadSize;
    r->family = 2;
    r->fre = fre[0];
    r->fim = fim ? fim[0] : 0;
    return stOk;
  }
  void* data = nullptr;
  if (int32_t st = getIntegerArray(ctx, 0, &nd, &dims, &count, &r->size, &r->isUnsigned, &data); st != stOk)
    return stWrongType;
  if (count != 1) return stBadSize;
  r->family = 3;
  r->kind = isCharArray(ctx, 0) ? 1 : isLogicalArray(ctx, 0) ? 2 : 0;
  std::memcpy(r->bytes, data, size_t(r->size));
  return stOk;
}

// Pushes the result array for the first result: c's shape (a plain list
// gives 1 x t).
int32_t pushResultArray(EngineContext* ctx, const CellResult& r, int32_t cDepth, int32_t t) {
  int32_t nd = 0, count = 0;
  const int32_t* cdims = nullptr;
  ElementRecord* first = nullptr;
  if (int32_t st = getCellArray(ctx, cDepth, &nd, &cdims, &count, &first); st != stOk) return st;
  int32_t dims[kMaxDims] = {1, t};
  if (cdims != nullptr && nd <= kMaxDims)
    std::memcpy(dims, cdims, sizeof(int32_t) * size_t(nd));
  else
    nd = 2;
  if (r.family == 1) {
    double* re = nullptr;
    double* im = nullptr;
    return nd == 2 ? pushNewMatrix(ctx, dims[0], dims[1], &re, &im) : pushNewDoubleArray(ctx, nd, dims, &re, &im);
  }
  if (r.family == 2) {
    float* re = nullptr;
    float* im = nullptr;
    return pushNewSingleArray(ctx, nd, dims, &re, &im);
  }
  if (r.kind == 1) {
    uint16_t* p = nullptr;
    return pushNewCharArray(ctx, nd, dims, &p);
  }
  if (r.kind == 2) {
    uint8_t* p = nullptr;
    return pushNewLogicalArray(ctx, nd, dims, &p);
  }
  void* p = nullptr;
  return pushNewTypedArray(ctx, nd, dims, r.size, r.isUnsigned, &p);
}

// Stores the result at element i of the array at depth.
int32_t storeResult(EngineContext* ctx, int32_t depth, const CellResult& r, int32_t i) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  if (r.family == 1) {
    double* re = nullptr;
    double* im = nullptr;
    if (getDoubleArray(ctx, depth, &nd, &dims, &count, &re, &im) != stOk || !im) return stWrongType;
    re[i] = r.re;
    im[i] = r.im;
    return stOk;
  }
  if (r.family == 2) {
    float* re = nullptr;
    float* im = nullptr;
    if (getSingleArray(ctx, depth, &nd, &dims, &count, &re, &im) != stOk || !im) return stWrongType;
    re[i] = r.fre;
    im[i] = r.fim;
    return stOk;
  }
  int32_t size = 0;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, depth, &nd, &dims, &count, &size, &isUnsigned, &data) != stOk) return stWrongType;
  const int32_t kind = isCharArray(ctx, depth) ? 1 : isLogicalArray(ctx, depth) ? 2 : 0;
  if (size != r.size || isUnsigned != r.isUnsigned || kind != r.kind) return stWrongType;
  std::memcpy(static_cast<unsigned char*>(data) + int64_t(i) * size, r.bytes, size_t(size));
  return stOk;
}

// True when every imaginary part of the double or single array on top is 0.
bool imaginaryZero(EngineContext* ctx) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  if (getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im) == stOk) {
    for (int32_t i = 0; im && i < count; ++i)
      if (im[i] != 0) return false;
    return im != nullptr;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (getSingleArray(ctx, 0, &nd, &dims, &count, &fre, &fim) == stOk) {
    for (int32_t i = 0; fim && i < count; ++i)
      if (fim[i] != 0) return false;
    return fim != nullptr;
  }
  return false;
}

int32_t cellfunFirstCall(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  const int32_t n = nargin - 1;
  int32_t nd = 0, t = 0;
  const int32_t* dims = nullptr;
  ElementRecord* first = nullptr;
  if (int32_t st = getCellArray(ctx, n - 1, &nd, &dims, &t, &first); st != stOk) return st;
  if (t == 0) {
    dropValues(ctx, 0, nargin);
    return pushNewMatrix(ctx, 0, 0, nullptr, nullptr);
  }
  if (int32_t st = pushNewMatrix(ctx, 0, 0, nullptr, nullptr); st != stOk) return st;
  if (int32_t st = pushRealScalar(ctx, 0); st != stOk) return st;
  if (int32_t st = pushRealScalar(ctx, t); st != stOk) return st;
  if (int32_t st = pushRealScalar(ctx, n); st != stOk) return st;
  return prepareCell(ctx, n, 0, nargout);
}

int32_t cellfunRecall(EngineContext* ctx, int32_t k, int32_t nargout) {
  if (k == 0) return stTooManyArgout;
  if (valueHeaderAt(ctx, 0)->flags & vfVoid) return stTooManyArgout;
  // Surplus results (deeper than the first) go.
  if (k > 1) dropValues(ctx, 1, k - 1);
  CellResult r;
  if (int32_t st = readResult(ctx, &r); st != stOk) return st;
  // [fun, c, x2 .. xn, result, index, t, n, value]
  double nn = 0, tn = 0;
  if (int32_t st = getRealScalar(ctx, 1, &nn); st != stOk) return st;
  if (int32_t st = getRealScalar(ctx, 2, &tn); st != stOk) return st;
  int32_t rows = 0, cols = 0;
  double* index = nullptr;
  double* im = nullptr;
  if (int32_t st = getPlainMatrix(ctx, 3, &rows, &cols, &index, &im); st != stOk) return st;
  const int32_t n = clampToInt32(nn), t = clampToInt32(tn), i = clampToInt32(index[0]);
  if (i == 0) {
    if (int32_t st = pushResultArray(ctx, r, n + 4, t); st != stOk) return st;
    if (int32_t st = storeResult(ctx, 0, r, 0); st != stOk) return st;
    // [0x0, index, t, n, value, new] -> [new, index, t, n, value]
    rollValues(ctx, 6, 5);
    dropValues(ctx, 4, 1);
  } else if (int32_t st = storeResult(ctx, 4, r, i); st != stOk) {
    return st;
  }
  dropValues(ctx, 0, 1);
  if (int32_t st = getPlainMatrix(ctx, 2, &rows, &cols, &index, &im); st != stOk) return st;
  index[0] = i + 1;
  if (i + 1 < t) return prepareCell(ctx, n, i + 1, nargout);
  dropValues(ctx, 0, 3);
  if (imaginaryZero(ctx))
    if (int32_t st = realPart(ctx); st != stOk) return st;
  dropValues(ctx, 1, n + 1);
  return stOk;
}

}  // namespace

int32_t cellfunBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin >= 0) return nargin < 2 ? stIllegal : cellfunFirstCall(ctx, nargin, nargout);
  return cellfunRecall(ctx, -1 - nargin, nargout);
}

}  // namespace mathlib
