// fevalx and apply: one call of a function argument, and the shared pieces
// of the solvers that call one (the test of a function argument, the trace
// lines on descriptor 2).
//
// fevalx expands its arguments to a common size before the call: each
// argument whose dimensions differ is replaced, at its own stack position,
// by a new array of the common size and the same class whose element at
// subscripts (i1, ..., im) is the argument's element at the same subscripts
// with 1 wherever the argument's extent is 1. The new array is filled
// element by element through the engine's own subscript arithmetic, so the
// storage order of pages is the index engine's; nothing but the new value
// is pushed.
//
// Between the first call and the re-call both keep only the function
// argument on the stack: the call consumes the expanded arguments, or the
// list's elements.
#include "mathlib/callback.h"

#include <cstring>

#include "engine/callname.h"
#include "engine/functable.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/value.h"

namespace mathlib {

bool isFunctionArgument(EngineContext* ctx, int32_t depth) {
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  if (!(h->flags & vfTyped)) return false;
  return h->w2 == bkInlineFunction || h->w2 == bkFunctionRef || h->w2 == bkCharArray;
}

int32_t traceLine(EngineContext* ctx, const char* label, const double* numbers, int32_t count) {
  int32_t st = streamWrite(ctx, 2, label, int32_t(std::strlen(label)));
  for (int32_t i = 0; i < count && st == stOk; ++i) {
    if (i > 0) st = streamWrite(ctx, 2, ",", 1);
    if (st == stOk) st = streamWriteNumber(ctx, 2, numbers[i]);
  }
  return st == stOk ? streamNewline(ctx, 2) : st;
}

namespace {

// The common size of fevalx's arguments.
struct CommonSize {
  int32_t ndims = 2;
  int32_t dims[kMaxDims];
};

// Copies the elements of a source array of srcDims (srcNdims of them, the
// rest 1) into dst of the common size, element by element: each element's
// subscripts, with 0 wherever the source extent is 1, give its source
// position in the engine's storage order. elementBytes is the size of one
// element.
void expandElements(const CommonSize& c, int32_t srcNdims, const int32_t* srcDims, const void* src, void* dst,
                    int32_t elementBytes) {
  int64_t total = 1;
  for (int32_t d = 0; d < c.ndims; ++d) total *= c.dims[d];
  const auto* in = static_cast<const unsigned char*>(src);
  auto* out = static_cast<unsigned char*>(dst);
  int32_t sub[kMaxDims] = {};
  for (int64_t k = 0; k < total; ++k) {
    subscriptsFromLinearIndex(c.ndims, c.dims, int32_t(k), sub);
    for (int32_t d = 0; d < c.ndims; ++d)
      if (d >= srcNdims || srcDims[d] == 1) sub[d] = 0;
    const int64_t from = linearIndexFromSubscripts(srcNdims, srcDims, c.ndims, sub);
    std::memcpy(out + k * elementBytes, in + from * elementBytes, size_t(elementBytes));
  }
}

// Pushes the expansion of the argument at depth to the common size; the
// argument is then at depth + 1.
int32_t pushExpanded(EngineContext* ctx, int32_t depth, const CommonSize& c) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  if (getDoubleArray(ctx, depth, &nd, &dims, &count, &re, &im) == stOk) {
    int32_t srcDims[kMaxDims];
    std::memcpy(srcDims, dims, sizeof(int32_t) * size_t(nd));
    double* nre = nullptr;
    double* nim = nullptr;
    int32_t st = c.ndims == 2 ? pushNewMatrix(ctx, c.dims[0], c.dims[1], &nre, im ? &nim : nullptr)
                              : pushNewDoubleArray(ctx, c.ndims, c.dims, &nre, im ? &nim : nullptr);
    if (st != stOk) return st;
    // The source stays where it was: the push does not move deeper values.
    expandElements(c, nd, srcDims, re, nre, 8);
    if (im && nim) expandElements(c, nd, srcDims, im, nim, 8);
    return stOk;
  }
  int32_t elementSize = 0;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  int32_t st = getIntegerArray(ctx, depth, &nd, &dims, &count, &elementSize, &isUnsigned, &data);
  if (st != stOk) return st;
  int32_t srcDims[kMaxDims];
  std::memcpy(srcDims, dims, sizeof(int32_t) * size_t(nd));
  void* out = nullptr;
  if (isCharArray(ctx, depth)) {
    uint16_t* p = nullptr;
    st = pushNewCharArray(ctx, c.ndims, c.dims, &p);
    out = p;
  } else if (isLogicalArray(ctx, depth)) {
    uint8_t* p = nullptr;
    st = pushNewLogicalArray(ctx, c.ndims, c.dims, &p);
    out = p;
  } else {
    st = pushNewTypedArray(ctx, c.ndims, c.dims, elementSize, isUnsigned, &out);
  }
  if (st != stOk) return st;
  expandElements(c, nd, srcDims, data, out, elementSize);
  return stOk;
}

// True when the function value at depth is run as user code: an inline
// function, or a name (a text, or a reference with its own library) that
// resolves to a user function for nargin arguments.
bool runsUserCode(EngineContext* ctx, int32_t depth, int32_t nargin) {
  if (inlineFunctionHeaderAt(ctx, depth)) return true;
  NameText text;
  const char* name = nullptr;
  int32_t length = 0, library = currentLibrary(ctx);
  if (const void* ref = functionReferenceAt(ctx, depth)) {
    readFunctionReference(ref, &name, &length, &library);
  } else {
    int32_t full = 0;
    if (readNameAt(ctx, depth, &text, &full) != stOk) return false;
    name = text.text;
    length = text.length;
  }
  int32_t function = -1, cls = 0;
  if (resolveFunction(ctx, name, length, library, nargin, -1, &function, &cls, nullptr, nullptr, nullptr) != stOk)
    return false;
  return function >= 0;
}

}  // namespace

int32_t fevalxBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 0) {
    const int32_t k = -1 - nargin;
    if (k == 0 && nargout < 0) {
      dropValues(ctx, 0, 1);
      return pushVoid(ctx);
    }
    dropValues(ctx, k, 1);
    return stOk;
  }
  const int32_t n = nargin - 1;
  if (n < 1) return stIllegal;
  if (!isFunctionArgument(ctx, n)) return stWrongTypeArg;
  // The common size, the last argument first.
  CommonSize c;
  for (int32_t d = 0; d < kMaxDims; ++d) c.dims[d] = 1;
  for (int32_t depth = 0; depth < n; ++depth) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    if (int32_t st = getDims(ctx, depth, &nd, &dims, &count); st != stOk) return st;
    // A plain list has no dimension vector to expand.
    if (dims == nullptr) return stWrongType;
    if (nd > kMaxDims) return stOutOfRangeArg;
    if (nd > c.ndims) c.ndims = nd;
    for (int32_t d = 0; d < nd; ++d) {
      if (dims[d] == 1) continue;
      if (c.dims[d] == 1)
        c.dims[d] = dims[d];
      else if (c.dims[d] != dims[d])
        return stIncompSize;
    }
  }
  for (int32_t depth = 0; depth < n; ++depth) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    if (int32_t st = getDims(ctx, depth, &nd, &dims, &count); st != stOk) return st;
    bool same = nd == c.ndims;
    for (int32_t d = 0; same && d < nd; ++d) same = dims[d] == c.dims[d];
    if (same) continue;
    if (int32_t st = pushExpanded(ctx, depth, c); st != stOk) return st;
    // [arg, the depth values above it, new] -> [new, the values above]
    rollValues(ctx, depth + 2, depth + 1);
    dropValues(ctx, depth, 1);
  }
  return prepareFunctionArgCall(ctx, n, n, nargout, true);
}

int32_t applyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 0) {
    const int32_t k = -1 - nargin;
    reverseValues(ctx, k);
    if (int32_t st = makeList(ctx, k, 0, nullptr, 0); st != stOk) return st;
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (nargin < 2 || nargin > 3) return stIllegal;
  int32_t count = -1;
  if (nargin == 3) {
    int32_t nout = 0;
    if (int32_t st = popInteger(ctx, &nout); st != stOk) return st;
    // 65536 itself is accepted.
    if (nout < 0 || nout > 65536) return stOutOfRangeArg;
    count = nout;
  }
  int32_t k = 0;
  if (int32_t st = spreadList(ctx, &k); st != stOk) return st;
  if (count < 0) {
    int32_t classOffset = 0;
    for (int32_t depth = k - 1; depth >= 0 && classOffset == 0; --depth) {
      const ValueHeader* h = valueHeaderAt(ctx, depth);
      if ((h->flags & vfList) && isObjectKind(h->w2)) classOffset = h->w2;
    }
    int32_t ins = 0, outs = 0;
    if (int32_t st = functionValueArgCounts(ctx, k, classOffset, currentLibrary(ctx), &ins, &outs); st != stOk)
      return st;
    count = outs == 0 && nargout == 1 ? 1 : outs;
  }
  // A built-in or operator function bound by name refuses the counts before
  // anything is pushed: try again with one output fewer. A built-in asked
  // for more outputs than its row gives is refused as too many outputs;
  // that too is retried, but not for user code, whose declaration decides.
  // A refusal after the binding clears the code position: each attempt
  // starts from the position of the call.
  const CodePosition position = ctx->pc;
  for (;;) {
    ctx->pc = position;
    const int32_t st = prepareFunctionArgCall(ctx, k, k, count, true);
    const bool retry = st == stIncorrectNargout || st == stIncorrectNargin ||
                       (st == stTooManyArgout && !runsUserCode(ctx, k, k));
    if (!retry || count <= 0) return st;
    --count;
  }
}

bool wordListHolds(const char* list, const char* text, int32_t length) {
  if (!list) return false;
  const char* p = list;
  // A leading line feed stands for an empty word.
  if (*p == '\n' && length == 0) return true;
  while (*p) {
    while (*p == '\n') ++p;
    const char* start = p;
    while (*p && *p != '\n') ++p;
    if (p > start && p - start == length && std::memcmp(start, text, size_t(length)) == 0) return true;
  }
  return false;
}

int32_t wordListBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  if (nargin != 1) return stIllegal;
  char* text = nullptr;
  int32_t length = 0;
  if (int32_t st = toCString(ctx, 0, &text, &length); st != stOk) return st;
  const bool found = wordListHolds(reinterpret_cast<const char*>(data), text, length);
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, found ? 1 : 0);
}

}  // namespace mathlib
