// The older extension interface: the ExtensionCallbacks record that every
// call of an older library's function receives, its callbacks, and the call
// itself with the tidying of the stack afterwards.
//
// A library function never sees the engine's stacks. Its arguments are
// numbered 1 .. nargin; argument i lies at depth pushed + nargin - i, where
// pushed counts the values its callbacks created. Callbacks answer 1, or 0
// with the status in the record's error word.
//
// The scratch area: at the start of a call the free data space is lent as
// [scratchStart, scratchStart + scratchBytes). Blocks of extAllocScratch are
// taken from its end downward; the values that callbacks create grow from its
// start. Every callback that makes the data stack grow checks the new top
// against the lent blocks: a value that ends inside the area shortens it to
// begin after it; one that reaches past its end fails with 3 and is left on
// the stack, not counted. The check covers every callback that adds data
// (lists, fields and scalars too), not only the array constructors, since any
// of them would overwrite the blocks the library holds.
#include <algorithm>
#include <cstring>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/options.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "extensions/common/orv_extension.h"
#include "host/extension_loader.h"

namespace {

int32_t fail(ExtensionCallbacks* rec, int32_t status) {
  rec->error = status;
  return 0;
}

// 1, or 0 with the status stored.
int32_t answer(ExtensionCallbacks* rec, int32_t status) { return status == stOk ? 1 : fail(rec, status); }

// The depth of argument i; false (58 stored) for an i outside 1 .. nargin.
bool argumentDepth(ExtensionCallbacks* rec, int32_t i, int32_t* depth) {
  if (i < 1 || i > rec->nargin) return fail(rec, stTooFewArgin) != 0;
  *depth = rec->pushed + rec->nargin - i;
  return true;
}

int32_t valueCount(const EngineContext* ctx) { return ctx->descUsed / 3; }

uint8_t* dataTopAddress(EngineContext* ctx) { return reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataTop); }

// The scratch rule for the data stack's new top: 0, or 3 when the data reach
// into the blocks lent from the end of the area.
int32_t checkScratch(ExtensionCallbacks* rec) {
  if (rec->scratchStart == nullptr) return stOk;
  uint8_t* start = static_cast<uint8_t*>(rec->scratchStart);
  uint8_t* end = start + rec->scratchBytes;
  uint8_t* top = dataTopAddress(rec->engine);
  if (top > end) return stDataOverflow;
  if (top > start) {
    rec->scratchStart = top;
    rec->scratchBytes = int32_t(end - top);
  }
  return stOk;
}

// After a callback created one value: counted when it obeys the scratch rule.
int32_t created(ExtensionCallbacks* rec, int32_t status) {
  if (status != stOk) return fail(rec, status);
  if (const int32_t st = checkScratch(rec)) return fail(rec, st);
  rec->pushed += 1;
  return 1;
}

// After a callback that moved values around: pushed follows the number of
// values on the stack.
int32_t regrouped(ExtensionCallbacks* rec, int32_t before, int32_t status) {
  rec->pushed += valueCount(rec->engine) - before;
  if (status != stOk) return fail(rec, status);
  if (const int32_t st = checkScratch(rec)) return fail(rec, st);
  return 1;
}

bool tempHeld(const ExtensionCallbacks* rec) { return rec->tempUnits != -1; }

// ---------------------------------------------------------------------------
// Value references

ValueHeader* elementHeader(ElementRecord* e) { return reinterpret_cast<ValueHeader*>(e); }
void* elementData(ElementRecord* e) { return reinterpret_cast<uint64_t*>(e) + 2; }
ElementRecord* nextElement(ElementRecord* e) {
  return reinterpret_cast<ElementRecord*>(reinterpret_cast<uint64_t*>(e) + 2 + valueUnits(e->flags, e->w1, e->w2));
}

// The kind of a value reached as an element: plain matrices and numeric,
// char and logical arrays are arrays.
int32_t elementKind(const ValueHeader* h) {
  if (isPlainMatrix(h->flags)) return EXT_KIND_ARRAY;
  if ((h->flags & vfKindMask) == vfTyped &&
      (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray))
    return EXT_KIND_ARRAY;
  if ((h->flags & vfKindMask) == vfList) {
    if (h->w2 == lkPlainList) return EXT_KIND_LIST;
    if (h->w2 == lkStruct) return EXT_KIND_STRUCT;
  }
  return EXT_KIND_OTHER;
}

void setReference(ExtensionValueRef* ref, int32_t kind, ValueHeader* header, void* data) {
  ref->kind = kind;
  ref->header = kind == EXT_KIND_OTHER ? nullptr : header;
  ref->data = kind == EXT_KIND_OTHER ? nullptr : data;
}

int32_t elementCount(const ExtensionValueRef* ref) {
  int32_t n = 0;
  const int64_t units = ref->header->w1;
  auto* base = static_cast<uint64_t*>(ref->data);
  for (auto* e = reinterpret_cast<ElementRecord*>(base); reinterpret_cast<uint64_t*>(e) < base + units;
       e = nextElement(e))
    ++n;
  return n;
}

// Element index (from 1) of a list reference; null past the end.
ElementRecord* elementAt(const ExtensionValueRef* ref, int32_t index) {
  if (index < 1) return nullptr;
  const int64_t units = ref->header->w1;
  auto* base = static_cast<uint64_t*>(ref->data);
  auto* e = reinterpret_cast<ElementRecord*>(base);
  for (int32_t k = 1; reinterpret_cast<uint64_t*>(e) < base + units; ++k, e = nextElement(e))
    if (k == index) return e;
  return nullptr;
}

// The interface class of an engine class code (signed, unsigned, real, complex).
int32_t interfaceClass(uint32_t classCode) {
  if (classCode == ccDouble || classCode == ccSingle) return EXT_CLASS_REAL;
  if (classCode == ccComplexDouble || classCode == ccComplexSingle) return EXT_CLASS_COMPLEX;
  return (classCode & 128) ? EXT_CLASS_UNSIGNED : EXT_CLASS_SIGNED;
}

template <typename T>
void store(T* out, T value) {
  if (out) *out = value;
}

// ---------------------------------------------------------------------------
// The callbacks, in the record's order

int32_t extGetMatrixArg(ExtensionCallbacks* rec, int32_t i, int32_t* rows, int32_t* cols, double** re,
                        double** im) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  return answer(rec, getPlainMatrix(rec->engine, depth, rows, cols, re, im));
}

int32_t extGetStringArg(ExtensionCallbacks* rec, int32_t i, char** text, int32_t* length) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  char* t = nullptr;
  int32_t n = 0;
  const int32_t st = toCString(rec->engine, depth, &t, &n);
  if (st != stOk) return fail(rec, st);
  store(text, t);
  store(length, n);
  return 1;
}

int32_t extNewMatrix(ExtensionCallbacks* rec, int32_t rows, int32_t cols, double** re, double** im) {
  if (tempHeld(rec)) return fail(rec, stIllegal);
  double* r = nullptr;
  double* m = nullptr;
  const int32_t st = pushNewMatrix(rec->engine, rows, cols, &r, im ? &m : nullptr);
  store(re, r);
  store(im, m);
  return created(rec, st);
}

int32_t extAllocTemp(ExtensionCallbacks* rec, int32_t n, void** buffer) {
  if (tempHeld(rec)) return fail(rec, stIllegal);
  char* b = nullptr;
  int32_t size = n;
  const int32_t st = reserveCharArray(rec->engine, &size, &b);
  store(buffer, static_cast<void*>(b));
  if (!created(rec, st)) return 0;
  rec->tempUnits = size;
  return 1;
}

int32_t extFreeTemp(ExtensionCallbacks* rec) {
  if (!tempHeld(rec)) return fail(rec, stIllegal);
  // The block must still be the top value: while it is held nothing else can
  // make a char array, so a char row of its size on top is the block.
  const ValueHeader* h = valueCount(rec->engine) > 0 ? valueHeaderAt(rec->engine, 0) : nullptr;
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  int32_t count = 0;
  if (!h || !isCharArray(rec->engine, 0) ||
      getIntegerArray(rec->engine, 0, &ndims, &dims, &count, nullptr, nullptr, nullptr) != stOk ||
      count != rec->tempUnits)
    return fail(rec, stIllegal);
  const int32_t st = finishCharArray(rec->engine, rec->tempUnits);
  rec->tempUnits = -1;
  return answer(rec, st);
}

void* extAllocScratch(ExtensionCallbacks* rec, int32_t n) {
  if (rec->scratchStart == nullptr || n < 0 || n > rec->scratchBytes) {
    rec->error = stDataOverflow;
    return nullptr;
  }
  rec->scratchBytes -= n;
  rec->error = 0;
  return static_cast<uint8_t*>(rec->scratchStart) + rec->scratchBytes;
}

int32_t extPrintLine(ExtensionCallbacks* rec, const char* text) {
  int32_t st = text ? streamWrite(rec->engine, 1, text, -1) : stOk;
  if (st == stOk) st = streamNewline(rec->engine, 1);
  return st;
}

int32_t extGetArgClass(ExtensionCallbacks* rec, int32_t i, int32_t* ndims, const int32_t** dims,
                       int32_t* elementSize, int32_t* classCode, void** data) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  EngineContext* ctx = rec->engine;
  int32_t nd = 0, count = 0, size = 0, cls = 0;
  const int32_t* d = nullptr;
  void* p = nullptr;
  int32_t st;
  if (isCharArray(ctx, depth) || isLogicalArray(ctx, depth)) {
    cls = isCharArray(ctx, depth) ? EXT_CLASS_CHAR : EXT_CLASS_LOGICAL;
    st = getIntegerArray(ctx, depth, &nd, &d, &count, &size, nullptr, &p);
  } else {
    double *re = nullptr, *im = nullptr;
    float *sre = nullptr, *sim = nullptr;
    uint8_t isUnsigned = 0;
    if ((st = getDoubleArray(ctx, depth, &nd, &d, &count, &re, &im)) == stOk) {
      size = 8;
      cls = im ? EXT_CLASS_COMPLEX : EXT_CLASS_REAL;
      p = re;
    } else if ((st = getSingleArray(ctx, depth, &nd, &d, &count, &sre, &sim)) == stOk) {
      size = 4;
      cls = sim ? EXT_CLASS_COMPLEX : EXT_CLASS_REAL;
      p = sre;
    } else if ((st = getIntegerArray(ctx, depth, &nd, &d, &count, &size, &isUnsigned, &p)) == stOk) {
      cls = isUnsigned ? EXT_CLASS_UNSIGNED : EXT_CLASS_SIGNED;
    }
  }
  if (st != stOk) return fail(rec, st);
  store(ndims, nd);
  store(dims, d);
  store(elementSize, size);
  store(classCode, cls);
  store(data, p);
  return 1;
}

// Data bytes of one step of the queried dimension, and the most header bytes
// an array of this shape can carry.
bool queryUnit(int32_t ndims, const int32_t* dims, int32_t query, int32_t elementSize, int32_t classCode,
               int64_t* unitBytes, int64_t* headerBytes) {
  int64_t unit = int64_t(elementSize) * (classCode == EXT_CLASS_COMPLEX ? 2 : 1);
  for (int32_t k = 0; k < ndims; ++k) {
    if (k == query) continue;
    unit *= std::max(dims[k], 0);
    if (unit > kMaxArrayElements * 16) return false;
  }
  const bool plainMatrix = elementSize == 8 && (classCode == EXT_CLASS_REAL || classCode == EXT_CLASS_COMPLEX) &&
                           ndims <= 2;
  *unitBytes = unit;
  *headerBytes = plainMatrix ? 0 : 8 * int64_t(arrayHeaderUnits(std::max(ndims, 2)));
  return true;
}

bool supportedArray(int32_t elementSize, int32_t classCode) {
  switch (classCode) {
    case EXT_CLASS_SIGNED:
    case EXT_CLASS_UNSIGNED: return elementSize == 1 || elementSize == 2 || elementSize == 4;
    case EXT_CLASS_REAL:
    case EXT_CLASS_COMPLEX: return elementSize == 8 || elementSize == 4;
    case EXT_CLASS_CHAR: return elementSize == 2;
    case EXT_CLASS_LOGICAL: return elementSize == 1;
    default: return false;
  }
}

// Pushes an array of a class and size that supportedArray accepts.
int32_t pushInterfaceArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t elementSize,
                           int32_t classCode, void** data) {
  void* p = nullptr;
  int32_t st = stIllegal;
  const bool complex = classCode == EXT_CLASS_COMPLEX;
  if (classCode == EXT_CLASS_SIGNED || classCode == EXT_CLASS_UNSIGNED) {
    st = pushNewTypedArray(ctx, ndims, dims, elementSize, classCode == EXT_CLASS_UNSIGNED, &p);
  } else if (classCode == EXT_CLASS_CHAR) {
    uint16_t* c = nullptr;
    st = pushNewCharArray(ctx, ndims, dims, &c);
    p = c;
  } else if (classCode == EXT_CLASS_LOGICAL) {
    uint8_t* b = nullptr;
    st = pushNewLogicalArray(ctx, ndims, dims, &b);
    p = b;
  } else if (elementSize == 8) {
    double *re = nullptr, *im = nullptr;
    st = pushNewDoubleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
    p = re;
  } else {
    float *re = nullptr, *im = nullptr;
    st = pushNewSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
    p = re;
  }
  if (data) *data = p;
  return st;
}

int32_t extNewArray(ExtensionCallbacks* rec, int32_t ndims, int32_t* dims, int32_t elementSize, int32_t classCode,
                    void** data) {
  if (tempHeld(rec) || !supportedArray(elementSize, classCode)) return fail(rec, stIllegal);
  if (ndims < 0 || (ndims > 0 && dims == nullptr)) return fail(rec, stBadSize);
  int32_t query = -1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] != -1) continue;
    if (query >= 0) return fail(rec, stBadSize);
    query = k;
  }
  EngineContext* ctx = rec->engine;
  if (query < 0) return created(rec, pushInterfaceArray(ctx, ndims, dims, elementSize, classCode, data));

  // How many steps of the queried dimension fit: in the scratch area when the
  // array would begin inside it, else in the free data space; either way the
  // bytes of one step are those of all the other dimensions' elements, and
  // room is left for the array's header, so an array of that size fits.
  int64_t unit = 0, header = 0;
  if (!queryUnit(ndims, dims, query, elementSize, classCode, &unit, &header)) return fail(rec, stBadSize);
  uint8_t* start = dataTopAddress(ctx);
  uint8_t* end = reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataCapacity);
  uint8_t* scratchStart = static_cast<uint8_t*>(rec->scratchStart);
  const bool inScratch = scratchStart && start >= scratchStart && start < scratchStart + rec->scratchBytes;
  if (inScratch) end = scratchStart + rec->scratchBytes;
  // The array pushes keep the stack's last unit free.
  const int64_t room = ((end - start - header) / 8 - 1) * 8;
  int64_t count = unit > 0 && room > 0 ? room / unit : 0;
  const int64_t others = unit / (int64_t(elementSize) * (classCode == EXT_CLASS_COMPLEX ? 2 : 1));
  if (others > 0) count = std::min(count, kMaxArrayElements / others);
  dims[query] = int32_t(count);
  if (inScratch) {
    rec->scratchStart = scratchStart + rec->scratchBytes;
    rec->scratchBytes = 0;
  }
  return 1;
}

int32_t extGetArgKind(ExtensionCallbacks* rec, int32_t i, ExtensionValueRef* ref) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(rec->engine, depth, &h, &data);
  // A char or logical argument is not an array here (it is as an element).
  int32_t kind = elementKind(h);
  if (kind == EXT_KIND_ARRAY && !isPlainMatrix(h->flags) && h->w2 != bkNumericArray) kind = EXT_KIND_OTHER;
  if (ref) setReference(ref, kind, h, data);
  return 1;
}

int32_t extDescribeValue(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t* ndims,
                         const int32_t** dims, int32_t* elementSize, int32_t* classCode, void** data) {
  if (!ref || ref->kind != EXT_KIND_ARRAY) return fail(rec, stWrongType);
  const ValueHeader* h = ref->header;
  if (isPlainMatrix(h->flags)) {
    store(ndims, 2);
    store(dims, &h->w1);
    store(elementSize, 8);
    store(classCode, int32_t((h->flags & vfComplex) ? EXT_CLASS_COMPLEX : EXT_CLASS_REAL));
    store(data, ref->data);
    return 1;
  }
  const ArrayView a{static_cast<const uint32_t*>(ref->data)};
  store(ndims, a.ndims());
  store(dims, reinterpret_cast<const int32_t*>(a.dims()));
  store(elementSize, classElementSize(a.classCode()));
  const int32_t cls = h->w2 == bkLogicalArray ? EXT_CLASS_LOGICAL
                      : h->w2 == bkCharArray  ? EXT_CLASS_CHAR
                                              : interfaceClass(a.classCode());
  store(classCode, cls);
  store(data, const_cast<void*>(a.elements()));
  return 1;
}

int32_t extCountElements(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t* count) {
  if (!ref || (ref->kind != EXT_KIND_LIST && ref->kind != EXT_KIND_STRUCT)) return fail(rec, stWrongType);
  store(count, elementCount(ref));
  return 1;
}

int32_t extGetElement(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t index,
                      ExtensionValueRef* out) {
  if (!ref || ref->kind != EXT_KIND_LIST) return fail(rec, stWrongType);
  if (!out) return 1;
  ElementRecord* e = elementAt(ref, index);
  if (!e) return fail(rec, stIndexOutOfRange);
  setReference(out, elementKind(elementHeader(e)), elementHeader(e), elementData(e));
  return 1;
}

int32_t extGetFieldName(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t index,
                        char name[EXT_FIELD_NAME_BYTES]) {
  if (!ref || ref->kind != EXT_KIND_STRUCT) return fail(rec, stWrongType);
  if (!name) return 1;
  ElementRecord* e = elementAt(ref, index);
  if (!e) return fail(rec, stIndexOutOfRange);
  int32_t length = 0;
  const char* text = pooledNameText(rec->engine, e->name, &length);
  length = std::min(length, int32_t(EXT_FIELD_NAME_BYTES - 1));
  if (text && length > 0) std::memcpy(name, text, size_t(length));
  name[length > 0 ? length : 0] = 0;
  return 1;
}

int32_t extFindField(ExtensionCallbacks* rec, const ExtensionValueRef* ref, const char* name,
                     ExtensionValueRef* out) {
  if (!ref || ref->kind != EXT_KIND_STRUCT) return fail(rec, stWrongType);
  if (name == nullptr) return fail(rec, stUndefField);
  const int32_t wanted = int32_t(std::strlen(name));
  for (int32_t k = 1; ElementRecord* e = elementAt(ref, k); ++k) {
    int32_t length = 0;
    const char* text = pooledNameText(rec->engine, e->name, &length);
    if (!text || length != wanted || std::memcmp(text, name, size_t(length)) != 0) continue;
    if (out) setReference(out, elementKind(elementHeader(e)), elementHeader(e), elementData(e));
    return 1;
  }
  return fail(rec, stUndefField);
}

int32_t extBeginList(ExtensionCallbacks* rec) { return created(rec, makeList(rec->engine, 0, 0, nullptr, 0)); }

int32_t extAppendToList(ExtensionCallbacks* rec) {
  const int32_t before = valueCount(rec->engine);
  if (before < 2) return fail(rec, stIllegal);
  return regrouped(rec, before, makeList(rec->engine, 1, 1, nullptr, 0));
}

int32_t extBeginStruct(ExtensionCallbacks* rec) { return created(rec, makeList(rec->engine, 0, 0, "", 0)); }

// The top value becomes field name of the structure below it; a field of
// that name already there takes the value.
int32_t extAddField(ExtensionCallbacks* rec, const char* name) {
  EngineContext* ctx = rec->engine;
  const int32_t before = valueCount(ctx);
  if (before < 2) return fail(rec, stIllegal);
  const ValueHeader* target = valueHeaderAt(ctx, 1);
  if ((target->flags & vfKindMask) != vfList || target->w2 != lkStruct) return fail(rec, stBadArg);
  int32_t offset = 0;
  int32_t st = poolName(ctx, name ? name : "", name ? int32_t(std::strlen(name)) : 0, kMaxNameLength, &offset);
  if (st != stOk) return fail(rec, st);
  rollValues(ctx, 2, 1);  // the structure on top, the value below it
  st = storeStructField(ctx, 1, offset);
  if (st == stOk) dropValues(ctx, 1, 1);
  return regrouped(rec, before, st);
}

// Writes length bytes, each '\n' as the descriptor's own line end.
int32_t writeWithLineEnds(EngineContext* ctx, int32_t fd, const char* text, int32_t length) {
  int32_t from = 0;
  for (int32_t k = 0; k <= length; ++k) {
    if (k < length && text[k] != '\n') continue;
    if (k > from) {
      if (const int32_t st = streamWrite(ctx, fd, text + from, k - from)) return st;
    }
    if (k < length) {
      if (const int32_t st = streamNewline(ctx, fd)) return st;
    }
    from = k + 1;
  }
  return stOk;
}

int32_t extWriteText(ExtensionCallbacks* rec, int32_t fd, const char* text, int32_t length, int32_t lineEnds) {
  if (text == nullptr) return 1;
  // A NUL-terminated text is measured first, so that the rule for empty
  // texts applies to its real length.
  if (length < 0) length = int32_t(std::strlen(text));
  if (!lineEnds) return answer(rec, streamWrite(rec->engine, fd, text, length));
  if (length <= 0) return 1;
  return answer(rec, writeWithLineEnds(rec->engine, fd, text, length));
}

int32_t extRaiseError(ExtensionCallbacks* rec, const char* identifier, const char* message) {
  const int32_t code = raiseErrorId(rec->engine, identifier, identifier ? -1 : 0, message, message ? -1 : 0);
  rec->error = code;
  return code == stOk ? 1 : 0;
}

double integerElement(const void* data, int32_t size, bool isUnsigned) {
  switch (size) {
    case 1:
      return isUnsigned ? double(*static_cast<const uint8_t*>(data)) : double(*static_cast<const int8_t*>(data));
    case 2:
      return isUnsigned ? double(*static_cast<const uint16_t*>(data)) : double(*static_cast<const int16_t*>(data));
    case 4:
      return isUnsigned ? double(*static_cast<const uint32_t*>(data)) : double(*static_cast<const int32_t*>(data));
    default: {
      uint64_t bits = 0;
      std::memcpy(&bits, data, 8);
      return isUnsigned ? double(bits) : double(int64_t(bits));
    }
  }
}

int32_t extGetScalarArg(ExtensionCallbacks* rec, int32_t i, double* re, double* im) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  EngineContext* ctx = rec->engine;
  int32_t rows = 0, cols = 0, nd = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  double *dre = nullptr, *dim = nullptr;
  if (getPlainMatrix(ctx, depth, &rows, &cols, &dre, &dim) == stOk) {
    if (rows != 1 || cols != 1) return fail(rec, stNonScalarArg);
    store(re, dre[0]);
    store(im, dim ? dim[0] : 0.0);
    return 1;
  }
  float *sre = nullptr, *sim = nullptr;
  if (getSingleArray(ctx, depth, &nd, &dims, &count, &sre, &sim) == stOk) {
    if (count != 1) return fail(rec, stNonScalarArg);
    store(re, double(sre[0]));
    store(im, sim ? double(sim[0]) : 0.0);
    return 1;
  }
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, depth, &nd, &dims, &count, &size, &isUnsigned, &data) != stOk)
    return fail(rec, stWrongTypeArg);
  if (count != 1) return fail(rec, stNonScalarArg);
  store(re, integerElement(data, size, isUnsigned != 0));
  store(im, 0.0);
  return 1;
}

int32_t extNewOwnBlock(ExtensionCallbacks* rec, int32_t n, void** data) {
  if (tempHeld(rec)) return fail(rec, stIllegal);
  void* p = nullptr;
  const int32_t st = pushExtensionBlock(rec->engine, n, &p);
  store(data, p);
  return created(rec, st);
}

int32_t extGetOwnBlockArg(ExtensionCallbacks* rec, int32_t i, int32_t* bytes, void** data) {
  int32_t depth = 0;
  if (!argumentDepth(rec, i, &depth)) return 0;
  return answer(rec, getExtensionBlock(rec->engine, depth, bytes, data));
}

bool isStructure(EngineContext* ctx, int32_t depth) {
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  return (h->flags & vfKindMask) == vfList && h->w2 == lkStruct;
}

// Name/value pairs below a template and a target: each name must be a field
// of the template; the target's field of that name takes a copy of the value.
int32_t setFieldsFromPairs(EngineContext* ctx, int32_t n) {
  const ValueHeader* tmpl = valueHeaderAt(ctx, 1);
  if ((tmpl->flags & vfKindMask) != vfList) return stWrongType;
  for (int32_t k = n + 1; k >= 3; k -= 2) {
    char name[kMaxNameLength + 1];
    int32_t length = 0;
    int32_t st = getText(ctx, k, name, int32_t(sizeof name), &length);
    if (st != stOk) return st;
    int32_t offset = 0;
    if ((st = poolName(ctx, name, length, kMaxNameLength, &offset)) != stOk) return st;
    if (findListField(ctx, 1, offset) == nullptr) return stUnknownOpt;
    if ((st = storeStructField(ctx, k - 1, offset)) != stOk) return st;
  }
  return stOk;
}

int32_t extSetStructFields(ExtensionCallbacks* rec, int32_t n) {
  EngineContext* ctx = rec->engine;
  if (n < 0 || valueCount(ctx) < n + 1) return fail(rec, stIllegal);
  const int32_t before = valueCount(ctx);
  int32_t st;
  if (n % 2 == 0) {
    // The structure on top is the template; its copy the target.
    if (!isStructure(ctx, 0)) return fail(rec, stWrongType);
    st = pickValues(ctx, 0, 1);
  } else {
    // The structure at depth n is the target, the top value the template.
    // The target is copied to the top rather than moved there, so that every
    // value keeps its place and the call's count of created values stays
    // right: the structure below is an argument or a result already counted.
    if (!isStructure(ctx, n)) return fail(rec, stWrongType);
    st = pickValues(ctx, n, 1);
    n -= 1;
  }
  if (st == stOk) st = setFieldsFromPairs(ctx, n);
  if (st == stOk) dropValues(ctx, 1, 1);  // the template
  return regrouped(rec, before, st);
}

int32_t extPushComplex(ExtensionCallbacks* rec, double re, double im) {
  return created(rec, pushComplexScalar(rec->engine, re, im));
}

int32_t extPushLogical(ExtensionCallbacks* rec, int32_t value) {
  return created(rec, pushLogicalScalar(rec->engine, value & 0xff));
}

int32_t extPollInterrupt(ExtensionCallbacks* rec) {
  if (!pollInterrupt(rec->engine)) return 1;
  return fail(rec, stHalted);
}

}  // namespace

void fillExtensionCallbacks(EngineContext* ctx, ExtensionCallbacks* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->version = ORV_CALLBACKS_INTERFACE_VERSION;
  rec->versionAgain = ORV_CALLBACKS_INTERFACE_VERSION;
  rec->extGetMatrixArg = &extGetMatrixArg;
  rec->extGetStringArg = &extGetStringArg;
  rec->extNewMatrix = &extNewMatrix;
  rec->extAllocTemp = &extAllocTemp;
  rec->extFreeTemp = &extFreeTemp;
  rec->extAllocScratch = &extAllocScratch;
  rec->extPrintLine = &extPrintLine;
  rec->extGetArgClass = &extGetArgClass;
  rec->extNewArray = &extNewArray;
  rec->extGetArgKind = &extGetArgKind;
  rec->extDescribeValue = &extDescribeValue;
  rec->extCountElements = &extCountElements;
  rec->extGetElement = &extGetElement;
  rec->extGetFieldName = &extGetFieldName;
  rec->extFindField = &extFindField;
  rec->extBeginList = &extBeginList;
  rec->extAppendToList = &extAppendToList;
  rec->extBeginStruct = &extBeginStruct;
  rec->extAddField = &extAddField;
  rec->extWriteText = &extWriteText;
  rec->extRaiseError = &extRaiseError;
  rec->extGetScalarArg = &extGetScalarArg;
  rec->extNewOwnBlock = &extNewOwnBlock;
  rec->extGetOwnBlockArg = &extGetOwnBlockArg;
  rec->extSetStructFields = &extSetStructFields;
  rec->extPushComplex = &extPushComplex;
  rec->extPushLogical = &extPushLogical;
  rec->extPollInterrupt = &extPollInterrupt;
  rec->engine = ctx;
  rec->tempUnits = -1;
}

int32_t callExtensionFunction(EngineContext* ctx, ExtensionFunction fn, int32_t nargin, int32_t nargout) {
  if (fn == nullptr || nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  ExtensionCallbacks rec;
  fillExtensionCallbacks(ctx, &rec);
  rec.nargin = nargin;
  rec.nargout = nargout;
  freeDataSpace(ctx, &rec.scratchBytes, &rec.scratchStart);
  if (fn(&rec, nargin, nargout) == 0) return rec.error != 0 ? rec.error : stUnknown;
  // The first results pushed are kept; the later ones and the arguments go.
  const int32_t kept = nargout > 0 ? nargout : 0;
  if (rec.pushed < kept) return stTooManyArgout;
  dropValues(ctx, 0, rec.pushed - kept);
  dropValues(ctx, kept, nargin);
  return stOk;
}

int32_t callOldExtensionFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  return callExtensionFunction(ctx, reinterpret_cast<ExtensionFunction>(data), nargin, nargout);
}
