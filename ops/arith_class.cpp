// Class tests (ischar, islogical, isnumeric, isfloat, isinteger), shape tests
// (isscalar, isvector) and the conversions double, single, char and setstr.
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "ops/arith.h"

namespace {

inline int32_t givingUp(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

inline bool isTypedBlockOfKind(const ValueHeader* h, int32_t kind) {
  return (h->flags & vfKindMask) == vfTyped && h->w2 == kind;
}

// The top value is replaced by the logical scalar of the answer.
int32_t answer(EngineContext* ctx, bool truth) {
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, truth ? 1 : 0);
}

// The view of the top value; stWrongTypeArg for a value of no array class.
int32_t topArray(EngineContext* ctx, ArrayPlanes* a) { return givingUp(readArray(ctx, 0, a)); }

}  // namespace

int32_t opIschar(EngineContext* ctx) { return answer(ctx, isTypedBlockOfKind(valueHeaderAt(ctx, 0), bkCharArray)); }

int32_t opIslogical(EngineContext* ctx) {
  return answer(ctx, isTypedBlockOfKind(valueHeaderAt(ctx, 0), bkLogicalArray));
}

int32_t opIsnumeric(EngineContext* ctx) {
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  return answer(ctx, isPlainMatrix(h->flags) || isTypedBlockOfKind(h, bkNumericArray));
}

int32_t opIsfloat(EngineContext* ctx) {
  const bool truth = getDoubleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr) == stOk ||
                     getSingleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr) == stOk;
  return answer(ctx, truth);
}

int32_t opIsinteger(EngineContext* ctx) {
  return answer(ctx, getIntegerArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == stOk);
}

int32_t opIsscalar(EngineContext* ctx) {
  ArrayPlanes a;
  int32_t st = topArray(ctx, &a);
  if (st != stOk) return st;
  return answer(ctx, a.count == 1);
}

int32_t opIsvector(EngineContext* ctx) {
  ArrayPlanes a;
  int32_t st = topArray(ctx, &a);
  if (st != stOk) return st;
  return answer(ctx, a.ndims == 2 && (a.dims[0] <= 1 || a.dims[1] <= 1));
}

int32_t opDouble(EngineContext* ctx) { return givingUp(convertToFloat(ctx, 0, 0, nullptr)); }

int32_t opSingle(EngineContext* ctx) { return givingUp(convertToFloat(ctx, 0, 1, nullptr)); }

int32_t opChar(EngineContext* ctx, int32_t nargin) {
  if (nargin <= 0) {
    static const int32_t empty[2] = {0, 0};
    return pushNewCharArray(ctx, 2, empty, nullptr);
  }
  if (3 * int64_t(nargin) > ctx->descUsed) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // Every argument to uint16, from the last (the top) to the first.
  for (int32_t d = 0; d < nargin; ++d) {
    st = convertToInteger(ctx, d, 2, 1);
    if (st != stOk) return st;
  }
  if (nargin == 1) {
    valueHeaderAt(ctx, 0)->w2 = bkCharArray;  // the class word is already uint16
    return stOk;
  }
  // Several arguments are the rows of one char matrix, each row padded with
  // blanks to the widest argument.
  int64_t rows = 0;
  int32_t cols = 0;
  for (int32_t d = nargin - 1; d >= 0; --d) {
    int32_t nd = 0;
    const int32_t* dims = nullptr;
    st = getIntegerArray(ctx, d, &nd, &dims, nullptr, nullptr, nullptr, nullptr);
    if (st != stOk) return st;
    if (nd != 2) return stBadSize;
    rows += dims[0];
    if (dims[1] > cols) cols = dims[1];
  }
  if (rows > INT32_MAX) return stObjTooLarge;
  const int32_t shape[2] = {int32_t(rows), cols};
  uint16_t* out = nullptr;
  st = pushNewCharArray(ctx, 2, shape, &out);
  if (st != stOk) return st;
  if (int64_t(rows) * cols > 0) {
    uint16_t* row = out;
    for (int32_t d = nargin; d >= 1; --d) {  // the arguments lie below the result
      int32_t nd = 0;
      const int32_t* dims = nullptr;
      void* data = nullptr;
      // checked above; this only reads the view again
      (void)getIntegerArray(ctx, d, &nd, &dims, nullptr, nullptr, nullptr, &data);
      const int32_t r = dims[0], c = dims[1];
      const uint16_t* src = static_cast<const uint16_t*>(data);
      for (int32_t i = 0; i < r; ++i) {
        if (c > 0) std::memcpy(row, src + int64_t(i) * c, sizeof(uint16_t) * size_t(c));
        for (int32_t j = c; j < cols; ++j) row[j] = 32;
        row += cols;
      }
    }
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}
