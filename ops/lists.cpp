// Lists, structures and cells: num2list, list2num, islist, iscell,
// replist, struct, isstruct, isfield, getfield, setfield, rmfield,
// fieldnames, join and prependtolist, and the field access of subsref and
// subsasgn (opGetfield, opSetfield).
//
// A list's data is its element records back to back, so lists lying next to
// each other on the data stack become one list when their descriptors are
// merged: join, replist and prependtolist work that way instead of copying
// elements one by one. Every result is built in the free data-stack space
// above the arguments (or in place) and the arguments are then removed.
#include "ops/lists.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

namespace {

// ---------------------------------------------------------------------------
// Element records

inline ElementRecord* recordAt(uint64_t* data, int64_t offset) {
  return reinterpret_cast<ElementRecord*>(data + offset);
}

// Units of an element record (head and data); -1 for a damaged head.
inline int64_t recordUnits(const ElementRecord* e) {
  const int64_t u = valueUnits(e->flags, e->w1, e->w2);
  return u < 0 ? -1 : 2 + u;
}

// The offset of the record after the one at `offset` in a list's data of
// `total` units; -1 at the end or at a record that would run past the list.
inline int64_t nextRecord(uint64_t* data, int64_t total, int64_t offset) {
  if (offset < 0 || offset + 2 > total) return -1;
  const int64_t u = recordUnits(recordAt(data, offset));
  if (u < 0 || offset + u > total) return -1;
  return offset + u;
}

// The list at depth: its descriptor and data; false for other values.
bool listAt(EngineContext* ctx, int32_t depth, ValueHeader** h, uint64_t** data) {
  if (!hasValues(ctx, depth + 1)) return false;
  locateValue(ctx, depth, h, data);
  return (*h)->flags == vfList && (*h)->w1 >= 0;
}

// Offset of the first cell of a plain list (0) or cell array (past its
// dimension element); -1 for a damaged cell array.
int64_t firstCell(EngineContext* ctx, int32_t depth, const ValueHeader* h, uint64_t* data) {
  if (h->w2 != lkCellArray) return 0;
  ElementRecord* first = nullptr;
  if (getCellArray(ctx, depth, nullptr, nullptr, nullptr, &first) != stOk) return -1;
  return reinterpret_cast<uint64_t*>(first) - data;
}

// Pushes a copy (without its name) of the record at `offset` of the list at
// depth. 1, 3.
int32_t pushRecordCopy(EngineContext* ctx, int32_t depth, int64_t offset) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  const ElementRecord* e = recordAt(data, offset);
  const int32_t flags = e->flags, w1 = e->w1, w2 = e->w2;
  const int64_t units = valueUnits(flags, w1, w2);
  uint64_t* out = nullptr;
  int32_t st = pushBlockValue(ctx, vfList, int32_t(units), 0, &out);
  if (st != stOk) return st;
  copyUnitsDown(out, data + offset + 2, units);
  ValueHeader* top = valueHeaderAt(ctx, 0);
  top->flags = flags;
  top->w1 = w1;
  top->w2 = w2;
  return stOk;
}

// Replaces the top n values by the value just pushed above them.
inline void keepTop(EngineContext* ctx, int32_t n) { dropValues(ctx, 1, n); }

// ---------------------------------------------------------------------------
// Field names

// The char array at depth as an 8-bit field name (the low byte of each
// character) in buffer (kMaxNameLength + 1 bytes). stNullName for an empty
// text, 117 beyond kMaxNameLength characters, stWrongType for a value that is
// not text.
int32_t readFieldName(EngineContext* ctx, int32_t depth, char* buffer, int32_t* length) {
  if (!isCharArray(ctx, depth)) return stWrongType;
  int32_t len = 0;
  int32_t st = getText(ctx, depth, buffer, kMaxNameLength + 1, &len);
  if (st == stObjTooLarge || (st == stOk && len > kMaxNameLength)) return stNameTooLong;
  if (st != stOk) return st;
  if (len == 0) return stNullName;
  *length = len;
  return stOk;
}

// 38 with the message naming the field (a name that cannot be a field name
// is left out).
int32_t raiseMissingField(EngineContext* ctx, const char* name, int32_t len) {
  static const char head[] = "Undefined structure field";
  char message[sizeof head + kMaxNameLength + 3];
  int32_t n = int32_t(sizeof head) - 1;
  std::memcpy(message, head, size_t(n));
  if (name && len > 0) {
    message[n++] = ' ';
    message[n++] = '\'';
    std::memcpy(message + n, name, size_t(len));
    n += len;
    message[n++] = '\'';
  }
  return raiseErrorId(ctx, "ORV:undefField", -1, message, n);
}

// True when the record carries the name text (same length and bytes).
bool recordHasName(EngineContext* ctx, const ElementRecord* e, const char* text, int32_t len) {
  if (e->name == 0) return false;
  int32_t n = 0;
  const char* name = pooledNameText(ctx, e->name, &n);
  return name && n == len && std::memcmp(name, text, size_t(len)) == 0;
}

// Offset of the first record of the list (`total` units) whose name is the
// pool offset `name`, or -1.
int64_t findNamedRecord(uint64_t* data, int64_t total, int32_t name) {
  if (name == 0) return -1;
  for (int64_t o = 0; o < total;) {
    const int64_t next = nextRecord(data, total, o);
    if (next < 0) break;
    if (recordAt(data, o)->name == name) return o;
    o = next;
  }
  return -1;
}

// Offset of the first record named by the text, or -1.
int64_t findRecordByText(EngineContext* ctx, uint64_t* data, int64_t total, const char* text, int32_t len) {
  for (int64_t o = 0; o < total;) {
    const int64_t next = nextRecord(data, total, o);
    if (next < 0) break;
    if (recordHasName(ctx, recordAt(data, o), text, len)) return o;
    o = next;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Arrays taken apart by num2list

// A numeric, char or logical value seen through the first typed view that
// accepts it, with the block kind and real class of its records.
struct ArraySource : ArrayPlanes {
  int32_t blockKind = 0;  // 0 a double (plain matrix when 2-D), else the BlockKind
  uint32_t realClass = ccDouble;
};

int32_t viewArray(EngineContext* ctx, int32_t depth, ArraySource* s) {
  *s = ArraySource{};
  if (readArray(ctx, depth, s) != stOk) return stWrongTypeArg;
  if (s->kind == akSingle) {
    s->blockKind = bkNumericArray;
    s->realClass = ccSingle;
  } else if (s->kind == akInteger) {
    s->blockKind = s->isChar ? bkCharArray : s->isLogical ? bkLogicalArray : bkNumericArray;
    s->realClass = s->isChar      ? ccChar
                   : s->isLogical ? ccLogical
                                  : uint32_t(s->elementSize) + (s->isUnsigned ? 128u : 0u);
  }
  return stOk;
}

// Units of the element record of a new array of the source's class with
// these (normalised) dimensions.
int64_t arrayRecordUnits(const ArraySource& s, int32_t nd, int64_t count, bool complex) {
  const int64_t bytes = count * s.elementSize * (complex ? 2 : 1);
  if (s.blockKind == 0 && nd == 2) return 2 + bytes / 8;
  return 2 + arrayHeaderUnits(nd) + unitsForBytes(bytes);
}

// Writes at `at` the record of a new array of the source's class (a 2-D
// double as a plain matrix, everything else as an array block with its
// ArrayHeader and zeroed padding); answers the address of its elements.
uint8_t* writeArrayRecord(uint64_t* at, const ArraySource& s, int32_t nd, const uint32_t* dims, int64_t count,
                          bool complex) {
  ElementRecord* e = recordAt(at, 0);
  e->name = 0;
  if (s.blockKind == 0 && nd == 2) {
    e->flags = complex ? vfComplex : 0;
    e->w1 = int32_t(dims[0]);
    e->w2 = int32_t(dims[1]);
    return reinterpret_cast<uint8_t*>(at + 2);
  }
  const int64_t units = arrayRecordUnits(s, nd, count, complex) - 2;
  e->flags = vfTyped;
  e->w1 = int32_t(units);
  e->w2 = s.blockKind == 0 ? bkNumericArray : s.blockKind;
  auto* words = reinterpret_cast<uint32_t*>(at + 2);
  words[0] = complex ? s.realClass + 1 : s.realClass;
  words[1] = uint32_t(nd);
  for (int32_t i = 0; i < nd; ++i) words[2 + i] = dims[i];
  if (nd & 1) words[2 + nd] = 0;
  uint8_t* elements = reinterpret_cast<uint8_t*>(at + 2 + arrayHeaderUnits(nd));
  const int64_t bytes = count * s.elementSize * (complex ? 2 : 1);
  std::memset(elements + bytes, 0, size_t(reinterpret_cast<uint8_t*>(at + 2 + units) - (elements + bytes)));
  return elements;
}

// True when the imaginary part of element i is not zero (NaN included).
bool imaginaryNonZero(const ArraySource& s, int64_t i) {
  if (!s.im) return false;
  if (s.elementSize == 8) {
    double v;
    std::memcpy(&v, s.im + 8 * i, 8);
    return v != 0.0;
  }
  float v;
  std::memcpy(&v, s.im + 4 * i, 4);
  return v != 0.0f;
}

// Pushes the plain list whose data lie at the free data space (units long).
int32_t pushListOfData(EngineContext* ctx, int64_t units) {
  if (units > INT32_MAX) return stDataOverflow;
  return pushBlockValue(ctx, vfList, int32_t(units), lkPlainList, nullptr);
}

// num2list(x): every element a 1 x 1 value, in storage order.
int32_t elementsToList(EngineContext* ctx, const ArraySource& s) {
  static const uint32_t one[2] = {1, 1};
  int64_t total = 0;
  for (int64_t i = 0; i < s.count; ++i) total += arrayRecordUnits(s, 2, 1, imaginaryNonZero(s, i));
  if (total > INT32_MAX || !dataRoom(ctx, total)) return stDataOverflow;
  if (!descriptorRoom(ctx)) return stStackOverflow;
  uint64_t* at = ctx->dataBase + ctx->dataTop;
  const int32_t es = s.elementSize;
  for (int64_t i = 0; i < s.count; ++i) {
    const bool complex = imaginaryNonZero(s, i);
    uint8_t* out = writeArrayRecord(at, s, 2, one, 1, complex);
    std::memcpy(out, s.re + es * i, size_t(es));
    if (complex) std::memcpy(out + es, s.im + es * i, size_t(es));
    at += arrayRecordUnits(s, 2, 1, complex);
  }
  return pushListOfData(ctx, total);
}

// num2list(x, dim): the slices of x along the 0-based dimension d.
int32_t slicesToList(EngineContext* ctx, const ArraySource& s, int32_t d) {
  int32_t dim = d;
  DimensionSplit split{};
  dimensionSplit(s.ndims, s.dims, &dim, &split);
  const int64_t inner = split.inner, len = split.length, outer = split.outer;

  // The slice shape: x's with dimension d set to 1, or without its last
  // dimension when d is the last one.
  int32_t sliceDims[kMaxDims];
  int32_t sliceNd = s.ndims;
  for (int32_t i = 0; i < s.ndims; ++i) sliceDims[i] = s.dims[i];
  if (d < s.ndims) {
    if (d == s.ndims - 1) {
      --sliceNd;
    } else {
      sliceDims[d] = 1;
    }
  }
  int32_t nd = 0;
  uint32_t dims[kMaxDims];
  int32_t st = normalizeDims(sliceNd, sliceDims, &nd, dims);
  if (st != stOk) return st;
  const int64_t count = inner * outer;
  const bool complex = s.im != nullptr;
  const int64_t each = arrayRecordUnits(s, nd, count, complex);
  const int64_t total = each * len;
  if (total > INT32_MAX || !dataRoom(ctx, total)) return stDataOverflow;
  if (!descriptorRoom(ctx)) return stStackOverflow;

  uint64_t* at = ctx->dataBase + ctx->dataTop;
  const int64_t es = s.elementSize;
  const int64_t run = inner * es;
  for (int64_t i = 0; i < len; ++i) {
    uint8_t* out = writeArrayRecord(at, s, nd, dims, count, complex);
    for (int32_t part = 0; part < (complex ? 2 : 1); ++part) {
      const uint8_t* src = part == 0 ? s.re : s.im;
      uint8_t* dst = out + part * count * es;
      for (int64_t j = 0; j < outer; ++j)
        std::memcpy(dst + j * run, src + (i * inner + j * inner * len) * es, size_t(run));
    }
    at += each;
  }
  return pushListOfData(ctx, total);
}

// ---------------------------------------------------------------------------
// Merging lists

// The top n values, all plain lists or cell arrays, become one plain list of
// all their elements in order: cell dimension elements are squeezed out and
// the descriptors merged.
void mergeTopLists(EngineContext* ctx, int32_t n) {
  const int64_t all = topValuesUnits(ctx, n);
  uint64_t* base = ctx->dataBase + ctx->dataTop - all;
  int64_t src = 0, dst = 0;
  for (int32_t d = n - 1; d >= 0; --d) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, d, &h, &data);
    const int64_t w1 = h->w1;
    int64_t skip = 0;
    if (h->w2 == lkCellArray) {
      // The dimension element may have moved down already: read it in place.
      const auto* e = reinterpret_cast<const ElementRecord*>(base + src);
      skip = recordUnits(e);
      if (skip < 0 || skip > w1) skip = 0;
    }
    if (dst != src + skip) copyUnitsDown(base + dst, base + src + skip, w1 - skip);
    dst += w1 - skip;
    src += w1;
  }
  ctx->descUsed -= 3 * n;
  ctx->dataTop -= int32_t(all - dst);
  int32_t* w = ctx->descBase + ctx->descUsed;
  w[0] = vfList;
  w[1] = int32_t(dst);
  w[2] = lkPlainList;
  ctx->descUsed += 3;
}

inline bool isPlainOrCell(const ValueHeader* h) {
  return isListOfKind(h, lkPlainList) || isListOfKind(h, lkCellArray);
}

// A cell array whose dimension element is damaged cannot be merged.
bool mergeable(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data) || !isPlainOrCell(h)) return false;
  return firstCell(ctx, depth, h, data) >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field access

int32_t opGetfield(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  if (checkArgs(ctx, 2, "tS") != stOk) return stWrongTypeArg;
  char text[kMaxNameLength + 1];
  int32_t len = 0;
  // An empty or over-long name was never pooled: no field has it.
  const int32_t st = readFieldName(ctx, 0, text, &len);
  const int32_t name = st == stOk ? findPooledName(ctx, text, len) : 0;
  int64_t o = -1;
  if (name != 0) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, 1, &h, &data);
    o = findNamedRecord(data, h->w1, name);
  }
  if (o < 0) return raiseMissingField(ctx, st == stOk ? text : nullptr, len);
  int32_t pst = pushRecordCopy(ctx, 1, o);
  if (pst != stOk) return pst;
  keepTop(ctx, 2);
  return stOk;
}

int32_t opSetfield(EngineContext* ctx) {
  if (!hasValues(ctx, 3)) return stIllegal;
  if (checkArgs(ctx, 3, "tS?") != stOk) return stWrongTypeArg;
  char text[kMaxNameLength + 1];
  int32_t len = 0;
  int32_t st = readFieldName(ctx, 1, text, &len);
  if (st != stOk) return st;
  int32_t name = 0;
  st = poolName(ctx, text, len, kMaxNameLength, &name);
  if (st != stOk) return st;

  ValueHeader* s;
  uint64_t* sdata;
  locateValue(ctx, 2, &s, &sdata);
  const int64_t o = findNamedRecord(sdata, s->w1, name);
  if (o < 0) {
    // A new field goes last: the value becomes the structure's last element.
    if (!dataRoom(ctx, 2)) return stDataOverflow;
    dropValues(ctx, 1, 1);
    return makeList(ctx, 1, 1, text, len);
  }

  ValueHeader* v;
  uint64_t* vdata;
  locateValue(ctx, 0, &v, &vdata);
  const int64_t vUnits = valueUnits(*v);
  const int64_t oldUnits = recordUnits(recordAt(sdata, o));
  if (oldUnits == 2 + vUnits) {
    // Same size: the field is overwritten where it lies.
    ElementRecord* e = recordAt(sdata, o);
    e->flags = v->flags;
    e->w1 = v->w1;
    e->w2 = v->w2;
    copyUnitsDown(sdata + o + 2, vdata, vUnits);
    dropValues(ctx, 0, 2);
    return stOk;
  }
  const int64_t total = int64_t(s->w1) - oldUnits + 2 + vUnits;
  if (total > INT32_MAX) return stDataOverflow;
  const ValueHeader vh = *v;
  const int64_t sTotal = s->w1;
  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, vfList, int32_t(total), lkStruct, &out);
  if (st != stOk) return st;
  copyUnitsDown(out, sdata, o);
  ElementRecord* e = recordAt(out, o);
  e->flags = vh.flags;
  e->w1 = vh.w1;
  e->w2 = vh.w2;
  e->name = name;
  copyUnitsDown(out + o + 2, vdata, vUnits);
  copyUnitsDown(out + o + 2 + vUnits, sdata + o + oldUnits, sTotal - o - oldUnits);
  keepTop(ctx, 3);
  return stOk;
}

// ---------------------------------------------------------------------------
// The handlers

// num2list(x) and num2list(x, dim).
int32_t opNum2list(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  ArraySource s;
  int32_t st = viewArray(ctx, nargin - 1, &s);
  if (st != stOk) return st;
  int32_t d = -1;
  if (nargin == 2) {
    // The dimension stays on the stack until the end.
    int32_t dim = 0;
    st = readIntegerArg(ctx, 0, &dim);
    if (st != stOk) return st;
    if (dim < 1) return stBadDim;
    d = dim - 1;
  }
  if (s.count == 0) {
    st = makeList(ctx, 0, 0, nullptr, 0);
  } else {
    st = d < 0 ? elementsToList(ctx, s) : slicesToList(ctx, s, d);
  }
  if (st != stOk) return st;
  keepTop(ctx, nargin);
  return stOk;
}

// list2num(L): the elements joined horizontally, from the first on, as
// [L{1}, L{2}, ...] joins them.
int32_t opList2num(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, 0, &h, &data)) return stWrongType;
  if (isObjectKind(h->w2)) return stWrongTypeArg;
  int64_t o = firstCell(ctx, 0, h, data);
  if (o < 0) return stWrongType;
  const int64_t total = h->w1;
  if (o >= total) {
    dropValues(ctx, 0, 1);
    return pushEmpty(ctx);
  }
  int64_t next = nextRecord(data, total, o);
  if (next < 0) return stWrongType;
  const int32_t entry = ctx->descUsed;
  int32_t st = pushRecordCopy(ctx, 0, o);
  if (st != stOk) return st;
  for (o = next; o < total; o = next) {
    locateValue(ctx, 1, &h, &data);
    next = nextRecord(data, total, o);
    if (next < 0) break;
    st = pushRecordCopy(ctx, 1, o);
    if (st == stOk) st = opHorzcat(ctx);
    if (st != stOk) {
      // The list stays as it was found.
      dropValues(ctx, 0, (ctx->descUsed - entry) / 3);
      return st;
    }
  }
  keepTop(ctx, 1);
  return stOk;
}

namespace {

// Replaces the top value by a logical scalar.
int32_t replaceByTruth(EngineContext* ctx, bool truth) {
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, truth ? 1 : 0);
}

}  // namespace

int32_t opIslist(EngineContext* ctx, int32_t cells) {
  if (!hasValues(ctx, 1)) return stIllegal;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  const bool list = h->flags == vfList && (h->w2 == lkPlainList || (cells && h->w2 == lkCellArray));
  return replaceByTruth(ctx, list);
}

int32_t opIsstruct(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  return replaceByTruth(ctx, isListOfKind(valueHeaderAt(ctx, 0), lkStruct));
}

// replist(L, n): L's elements n times over.
int32_t opReplist(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  if (checkArgs(ctx, 2, "li") != stOk) return stWrongTypeArg;
  double x = 0;
  int32_t st = getRealScalar(ctx, 0, &x);
  if (st != stOk) return st;
  const int32_t n = clampToInt32(x);
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 1, &h, &data);
  const int64_t units = h->w1;
  const int64_t total = n > 0 ? units * n : 0;
  // n's unit is given back before the copies are made.
  if (total > INT32_MAX || !dataRoom(ctx, total - units - 1)) return stDataOverflow;
  dropValues(ctx, 0, 1);
  // An empty list stays empty however large n is.
  if (units > 0)
    for (int32_t k = 1; k < n; ++k) std::memcpy(data + units * k, data, size_t(units) * 8);
  ctx->dataTop += int32_t(total - units);
  h->w1 = int32_t(total);
  h->w2 = lkPlainList;
  return stOk;
}

// struct(), struct(list), struct(name1, value1, ...).
int32_t opStruct(EngineContext* ctx, int32_t nargin) {
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  if (nargin == 0) return makeList(ctx, 0, 0, "", 0);
  if (nargin == 1) {
    ValueHeader* h = valueHeaderAt(ctx, 0);
    if (h->flags != vfList || h->w2 == lkPlainList) return stWrongTypeArg;
    h->w2 = lkStruct;
    return stOk;
  }
  if (nargin % 2 != 0) return stTooFewArgin;
  const int32_t k = nargin / 2;
  // Every name is checked and pooled before anything moves.
  char text[kMaxNameLength + 1];
  int32_t len = 0, offset = 0;
  for (int32_t i = 0; i < k; ++i) {
    int32_t st = readFieldName(ctx, nargin - 1 - 2 * i, text, &len);
    if (st == stOk) st = poolName(ctx, text, len, kMaxNameLength, &offset);
    if (st != stOk) return st;
  }
  if (!dataRoom(ctx, 2 * int64_t(k))) return stDataOverflow;
  // n1 v1 n2 v2 ... -> n1 n2 ... nk v1 v2 ... vk
  for (int32_t i = 0; i < k; ++i) {
    const int32_t depth = 2 * (k - 1 - i) + i;
    rollValues(ctx, depth + 1, 1);
  }
  int32_t st = makeList(ctx, k, 0, "", 0);
  if (st != stOk) return st;
  // The names lie below the structure, the first deepest.
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  int64_t o = 0;
  for (int32_t i = 0; i < k; ++i) {
    readFieldName(ctx, k - i, text, &len);
    (void)poolName(ctx, text, len, kMaxNameLength, &offset);  // every name was pooled by the check above
    recordAt(data, o)->name = offset;
    o = nextRecord(data, h->w1, o);
    if (o < 0) break;
  }
  keepTop(ctx, k);
  return stOk;
}

// isfield(s, name).
int32_t opIsfield(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  if (checkArgs(ctx, 2, "tS") != stOk) return stWrongTypeArg;
  char text[kMaxNameLength + 1];
  int32_t len = 0;
  bool found = false;
  if (readFieldName(ctx, 0, text, &len) == stOk) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, 1, &h, &data);
    found = findRecordByText(ctx, data, h->w1, text, len) >= 0;
  }
  dropValues(ctx, 0, 2);
  return pushLogicalScalar(ctx, found ? 1 : 0);
}

// getfield(s, name) and setfield(s, name, v) are the field access itself.

// rmfield(s, names): names one text or a list of texts.
int32_t opRmfield(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  if (!isListOfKind(valueHeaderAt(ctx, 1), lkStruct)) return stWrongTypeArg;
  int32_t names = 1;
  ValueHeader* h;
  uint64_t* data;
  if (listAt(ctx, 0, &h, &data)) {
    if (!isOrdinaryList(h)) return stWrongType;
    const int64_t from = firstCell(ctx, 0, h, data);
    if (from < 0) return stWrongType;
    // Every name must be text before the first field goes.
    for (int64_t o = from; o < h->w1;) {
      const int64_t next = nextRecord(data, h->w1, o);
      if (next < 0) break;
      const ElementRecord* e = recordAt(data, o);
      if (e->flags != vfTyped || e->w2 != bkCharArray) return stWrongType;
      o = next;
    }
    int32_t st = spreadList(ctx, &names);
    if (st != stOk) return st;
  } else if (!isCharArray(ctx, 0)) {
    return stWrongType;
  }
  char text[kMaxNameLength + 1];
  for (int32_t r = names; r >= 1; --r) {
    int32_t len = 0;
    const bool usable = readFieldName(ctx, 0, text, &len) == stOk;
    dropValues(ctx, 0, 1);
    if (!usable) continue;
    ValueHeader* s;
    uint64_t* sdata;
    locateValue(ctx, r - 1, &s, &sdata);
    const int64_t o = findRecordByText(ctx, sdata, s->w1, text, len);
    if (o < 0) continue;
    // The fields after it, and the names above the structure, move down.
    const int64_t u = recordUnits(recordAt(sdata, o));
    uint64_t* end = ctx->dataBase + ctx->dataTop;
    copyUnitsDown(sdata + o, sdata + o + u, end - (sdata + o + u));
    ctx->dataTop -= int32_t(u);
    s->w1 -= int32_t(u);
  }
  return stOk;
}

// fieldnames(s): a plain list of the names of the named elements.
int32_t opFieldname(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  if (checkArgs(ctx, 1, "t") != stOk) return stWrongTypeArg;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  const int64_t total = h->w1;
  int64_t units = 0;
  for (int64_t o = 0; o < total;) {
    const int64_t next = nextRecord(data, total, o);
    if (next < 0) break;
    int32_t len = 0;
    if (pooledNameText(ctx, recordAt(data, o)->name, &len) && len > 0) units += 4 + unitsForBytes(2 * int64_t(len));
    o = next;
  }
  if (!dataRoom(ctx, units)) return stDataOverflow;
  if (!descriptorRoom(ctx)) return stStackOverflow;
  uint64_t* at = ctx->dataBase + ctx->dataTop;
  for (int64_t o = 0; o < total;) {
    const int64_t next = nextRecord(data, total, o);
    if (next < 0) break;
    int32_t len = 0;
    const char* name = pooledNameText(ctx, recordAt(data, o)->name, &len);
    o = next;
    if (!name || len <= 0) continue;
    const int64_t u = 2 + unitsForBytes(2 * int64_t(len));
    ElementRecord* e = recordAt(at, 0);
    e->flags = vfTyped;
    e->w1 = int32_t(u);
    e->w2 = bkCharArray;
    e->name = 0;
    auto* words = reinterpret_cast<uint32_t*>(at + 2);
    words[0] = ccChar;
    words[1] = 2;
    words[2] = 1;
    words[3] = uint32_t(len);
    auto* chars = reinterpret_cast<uint16_t*>(at + 4);
    for (int32_t i = 0; i < len; ++i) chars[i] = uint8_t(name[i]);
    for (int64_t i = len; i < 4 * (u - 2); ++i) chars[i] = 0;
    at += 2 + u;
  }
  int32_t st = pushListOfData(ctx, units);
  if (st != stOk) return st;
  keepTop(ctx, 1);
  return stOk;
}

// join(L1, ..., Ln): one plain list of every element.
int32_t opJoin(EngineContext* ctx, int32_t nargin) {
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  if (nargin == 0) return makeList(ctx, 0, 0, nullptr, 0);
  for (int32_t d = 0; d < nargin; ++d)
    if (!mergeable(ctx, d)) return stWrongTypeArg;
  mergeTopLists(ctx, nargin);
  return stOk;
}

// prependtolist c: the c - 1 values below the list on top come first.
int32_t opPrependtolist(EngineContext* ctx, int32_t c) {
  if (c < 1 || !hasValues(ctx, c)) return stIllegal;
  if (!mergeable(ctx, 0)) return stWrongTypeArg;
  const int32_t n = c - 1;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  const int64_t skip = firstCell(ctx, 0, h, data);
  if (!dataRoom(ctx, 2 * int64_t(n) - skip)) return stDataOverflow;
  if (skip > 0) (void)setCellArrayDims(ctx, 0, nullptr);  // a cell array on top, room checked above
  if (n == 0) return stOk;
  // From the top down, each value moves up to make room for the heads of
  // the values below it and its own.
  const int64_t all = topValuesUnits(ctx, c);
  int64_t end = ctx->dataTop;
  for (int32_t d = 0; d <= n; ++d) {
    const ValueHeader* v = valueHeaderAt(ctx, d);
    const int64_t u = valueUnits(*v);
    const int64_t start = end - u;
    const int64_t shift = 2 * int64_t(d == 0 ? n : n - d + 1);
    copyUnitsUp(ctx->dataBase + start + shift, ctx->dataBase + start, u);
    if (d > 0) {
      ElementRecord* e = recordAt(ctx->dataBase, start + shift - 2);
      e->flags = v->flags;
      e->w1 = v->w1;
      e->w2 = v->w2;
      e->name = 0;
    }
    end = start;
  }
  ctx->descUsed -= 3 * c;
  ctx->dataTop += 2 * n;
  int32_t* w = ctx->descBase + ctx->descUsed;
  w[0] = vfList;
  w[1] = int32_t(all + 2 * int64_t(n));
  w[2] = lkPlainList;
  ctx->descUsed += 3;
  return stOk;
}

namespace {

// ---------------------------------------------------------------------------
// Opcode steps

int32_t num2listStep(EngineContext* c, VmStep* s) { return opNum2list(c, operandWord(s, 0)); }
int32_t list2numStep(EngineContext* c, VmStep*) { return opList2num(c); }
int32_t islistStep(EngineContext* c, VmStep*) { return opIslist(c, 0); }
int32_t iscellStep(EngineContext* c, VmStep*) { return opIslist(c, 1); }
int32_t isstructStep(EngineContext* c, VmStep*) { return opIsstruct(c); }
int32_t replistStep(EngineContext* c, VmStep*) { return opReplist(c); }
int32_t structStep(EngineContext* c, VmStep* s) { return opStruct(c, operandWord(s, 0)); }
int32_t isfieldStep(EngineContext* c, VmStep*) { return opIsfield(c); }
int32_t getfieldStep(EngineContext* c, VmStep*) { return opGetfield(c); }
int32_t setfieldStep(EngineContext* c, VmStep*) { return opSetfield(c); }
int32_t rmfieldStep(EngineContext* c, VmStep*) { return opRmfield(c); }
int32_t fieldnamesStep(EngineContext* c, VmStep*) { return opFieldname(c); }
int32_t joinStep(EngineContext* c, VmStep* s) { return opJoin(c, operandWord(s, 0)); }
int32_t prependtolistStep(EngineContext* c, VmStep* s) { return opPrependtolist(c, operandWord(s, 0)); }

}  // namespace

void registerListOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_num2list] = &num2listStep;
  h[RUX_op_list2num] = &list2numStep;
  h[RUX_op_islist] = &islistStep;
  h[RUX_op_iscell] = &iscellStep;
  h[RUX_op_replist] = &replistStep;
  h[RUX_op_struct] = &structStep;
  h[RUX_op_isstruct] = &isstructStep;
  h[RUX_op_isfield] = &isfieldStep;
  h[RUX_op_getfield] = &getfieldStep;
  h[RUX_op_setfield] = &setfieldStep;
  h[RUX_op_rmfield] = &rmfieldStep;
  h[RUX_op_fieldname] = &fieldnamesStep;
  h[RUX_op_join] = &joinStep;
  h[RUX_op_prependtolist] = &prependtolistStep;
}
