// Character classification, case conversion, string comparison, substring
// search, prefix matching and blank trimming.
//
// Text is a char array of 16-bit codes. Except for the classification tests
// (whose result keeps the argument's shape) and strmatch on a char matrix
// (which walks its rows), the functions see a char array as the flat run of
// its codes in storage order.
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/elementary.h"

namespace {


// The codes of the char array at depth (the caller made sure it is one).
struct CharView {
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  int32_t count = 0;
  uint16_t* codes = nullptr;
};

bool viewChars(EngineContext* ctx, int32_t depth, CharView* v) {
  if (!isCharArray(ctx, depth)) return false;
  void* data = nullptr;
  if (getIntegerArray(ctx, depth, &v->ndims, &v->dims, &v->count, nullptr, nullptr, &data) != stOk) return false;
  v->codes = static_cast<uint16_t*>(data);
  return true;
}

// Classification by the low byte of a code.
inline bool isLetterCode(uint16_t c) {
  const uint32_t b = (c & 0xffu) | 0x20u;
  return b >= 'a' && b <= 'z';
}
inline bool isDigitCode(uint16_t c) {
  const uint32_t b = c & 0xffu;
  return b >= '0' && b <= '9';
}
inline bool isSpaceCode(uint16_t c) {
  const uint32_t b = c & 0xffu;
  return b == ' ' || b == '\t' || b == '\n';
}
// White space of deblank and strtrim: the whole code.
inline bool isTrimmedCode(uint16_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

inline uint16_t foldUpper(uint16_t c) { return c >= 'a' && c <= 'z' ? uint16_t(c - 32) : c; }

// The codes of a char array held in a list element; false for any other element.
bool elementChars(const ElementRecord* e, const uint16_t** codes, int64_t* count) {
  if ((e->flags & vfKindMask) != vfTyped || e->w2 != bkCharArray || e->w1 < 1) return false;
  const auto* words = reinterpret_cast<const uint32_t*>(e + 1);
  const int32_t nd = int32_t(words[1]);
  if (nd < 2 || nd > kMaxDims || arrayHeaderUnits(nd) > e->w1) return false;
  int64_t n = 1;
  for (int32_t i = 0; i < nd; ++i) n *= words[2 + i];
  if (unitsForBytes(2 * n) > e->w1 - arrayHeaderUnits(nd)) return false;
  *codes = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint64_t*>(e + 1) + arrayHeaderUnits(nd));
  *count = n;
  return true;
}

inline const ElementRecord* nextElement(const ElementRecord* e) {
  return reinterpret_cast<const ElementRecord*>(reinterpret_cast<const uint64_t*>(e + 1) +
                                                valueUnits(e->flags, e->w1, e->w2));
}

}  // namespace

int32_t opCharClass(EngineContext* ctx, int32_t selector) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  CharView v;
  if (!viewChars(ctx, 0, &v)) return stWrongTypeArg;
  int32_t dims[kMaxDims];
  const int32_t nd = v.ndims > kMaxDims ? kMaxDims : v.ndims;
  std::memcpy(dims, v.dims, sizeof(int32_t) * size_t(nd));
  uint8_t* out = nullptr;
  int32_t st = pushNewLogicalArray(ctx, nd, dims, &out);
  if (st != stOk) return st;
  for (int32_t i = 0; i < v.count; ++i) {
    const uint16_t c = v.codes[i];
    out[i] = selector == 'l' ? isLetterCode(c) : selector == 'd' ? isDigitCode(c) : isSpaceCode(c);
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opCaseConvert(EngineContext* ctx, int32_t selector) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  CharView v;
  if (!viewChars(ctx, 0, &v)) return stWrongTypeArg;
  if (selector == 'u') {
    for (int32_t i = 0; i < v.count; ++i)
      if (v.codes[i] >= 'a' && v.codes[i] <= 'z') v.codes[i] = uint16_t(v.codes[i] - 32);
  } else {
    for (int32_t i = 0; i < v.count; ++i)
      if (v.codes[i] >= 'A' && v.codes[i] <= 'Z') v.codes[i] = uint16_t(v.codes[i] + 32);
  }
  return stOk;
}

int32_t opStrcmp(EngineContext* ctx, int32_t ignoreCase, int32_t nargin) {
  if (nargin < 2 || nargin > 3) return stIncorrectNargin;
  if (!hasValues(ctx, nargin)) return stWrongTypeArg;
  if (checkArgs(ctx, nargin, "SS[i") != stOk) return stWrongTypeArg;
  int64_t n = 1000000000;
  if (nargin == 3) {
    double x = 0;
    int32_t st = popRealScalar(ctx, &x);
    if (st != stOk) return stWrongTypeArg;
    n = clampToInt32(x);
    if (n <= 0) {
      dropValues(ctx, 0, 2);
      return pushLogicalScalar(ctx, 1);
    }
  }
  CharView a, b;
  if (!viewChars(ctx, 1, &a) || !viewChars(ctx, 0, &b)) return stWrongTypeArg;
  const int64_t la = a.count, lb = b.count;
  bool equal = true;
  if ((la < n || lb < n) && la != lb) {
    equal = false;
  } else {
    const int64_t m = n < lb ? n : lb;
    for (int64_t i = 0; i < m; ++i) {
      uint16_t ca = a.codes[i], cb = b.codes[i];
      if (ignoreCase) {
        ca = foldUpper(ca);
        cb = foldUpper(cb);
      }
      if (ca != cb) {
        equal = false;
        break;
      }
    }
  }
  // The codes were read before the pop; nothing is pushed in between.
  dropValues(ctx, 0, 2);
  return pushLogicalScalar(ctx, equal ? 1 : 0);
}

int32_t opFindstr(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  if (checkArgs(ctx, 2, "SS") != stOk) return stWrongTypeArg;
  CharView s, t;
  if (!viewChars(ctx, 1, &s) || !viewChars(ctx, 0, &t)) return stWrongTypeArg;
  const int64_t last = int64_t(s.count) - t.count + 1;  // last start position (1-based)
  // The positions are written where the result row's elements will lie: the
  // start of the free data space.
  int32_t freeBytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &freeBytes, &space);
  if (last > 0 && int64_t(freeBytes) < 8 * last) return stDataOverflow;
  auto* pos = static_cast<double*>(space);
  int32_t m = 0;
  const size_t tb = sizeof(uint16_t) * size_t(t.count);
  for (int64_t p = 0; p < last; ++p)
    if (std::memcmp(s.codes + p, t.codes, tb) == 0) pos[m++] = double(p + 1);
  double* re = nullptr;
  int32_t st = pushNewMatrix(ctx, m > 0 ? 1 : 0, m, &re, nullptr);
  if (st != stOk) return st;
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t opStrmatch(EngineContext* ctx, int32_t nargin) {
  if (nargin < 2 || nargin > 3) return stIncorrectNargin;
  if (!hasValues(ctx, nargin)) return stWrongTypeArg;
  const int32_t strDepth = nargin - 1, strsDepth = nargin - 2;
  const ValueHeader* hs = valueHeaderAt(ctx, strsDepth);
  const bool strsIsList = (hs->flags & vfKindMask) == vfList && hs->w2 == lkPlainList;
  if (!isCharArray(ctx, strDepth) || !(isCharArray(ctx, strsDepth) || strsIsList)) return stWrongTypeArg;
  bool exact = false;
  if (nargin == 3) {
    char* text = nullptr;
    int32_t len = 0;
    int32_t st = toCString(ctx, 0, &text, &len);
    if (st != stOk) return st;
    if (len > 0) {
      if (text[0] != 'e') return stUnknownOpt;
      exact = true;
    }
    dropValues(ctx, 0, 1);
  }
  CharView str;
  if (!viewChars(ctx, 1, &str)) return stWrongTypeArg;
  const int64_t L = str.count;
  const size_t bytes = sizeof(uint16_t) * size_t(L);
  double result = 0;
  if (!strsIsList) {
    CharView m;
    if (!viewChars(ctx, 0, &m)) return stWrongTypeArg;
    const int64_t C = m.ndims >= 2 ? m.dims[1] : m.count;
    const int64_t R = C > 0 ? m.count / C : 0;
    if (!((exact && C != L) || C < L || R < 1)) {
      for (int64_t r = 0; r < R; ++r)
        if (std::memcmp(m.codes + r * C, str.codes, bytes) == 0) {
          result = double(r + 1);
          break;
        }
    }
  } else {
    int32_t count = 0;
    ElementRecord* first = nullptr;
    int32_t st = getList(ctx, 0, &count, &first);
    if (st != stOk) return stWrongTypeArg;
    const ElementRecord* e = first;
    for (int32_t k = 0; k < count; ++k, e = nextElement(e)) {
      const uint16_t* codes = nullptr;
      int64_t len = 0;
      if (!elementChars(e, &codes, &len)) return stWrongType;
      if ((exact ? len == L : len >= L) && std::memcmp(codes, str.codes, bytes) == 0) {
        result = double(k + 1);
        break;
      }
    }
  }
  dropValues(ctx, 0, 2);
  return pushRealScalar(ctx, result);
}

int32_t opTrimBlanks(EngineContext* ctx, int32_t bothEnds) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  CharView v;
  if (!viewChars(ctx, 0, &v)) return stWrongTypeArg;
  int64_t end = v.count;
  while (end > 0 && isTrimmedCode(v.codes[end - 1])) --end;
  int64_t start = 0;
  if (bothEnds)
    while (start < end && isTrimmedCode(v.codes[start])) ++start;
  const int64_t k = end - start;
  // The value becomes a 1 x k row (0 x 0 when empty) where it lies: a 2-D
  // header, the kept codes moved to the front, the pad bytes cleared.
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  auto* words = reinterpret_cast<uint32_t*>(data);
  const int32_t headerUnits = arrayHeaderUnits(2);
  auto* codes = reinterpret_cast<uint16_t*>(data + headerUnits);
  std::memmove(codes, v.codes + start, sizeof(uint16_t) * size_t(k));
  words[1] = 2;
  words[2] = k > 0 ? 1 : 0;
  words[3] = uint32_t(k);
  const int64_t units = headerUnits + unitsForBytes(2 * k);
  std::memset(reinterpret_cast<uint8_t*>(codes) + 2 * k, 0, size_t(8 * (units - headerUnits) - 2 * k));
  ctx->dataTop -= int32_t(h->w1 - units);
  h->w1 = int32_t(units);
  return stOk;
}
