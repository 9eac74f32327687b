// The representation of values: a three-word descriptor and a run of 8-byte
// data units. Extension files read these layouts through pointers, so every
// offset below is fixed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// ValueHeader {flags, w1, w2} and ElementRecord {flags, w1, w2, name} cross
// the extension interface and are defined with it.
#include "extensions/common/orv_extension.h"

static_assert(sizeof(ValueHeader) == 12);

enum ValueFlags : int32_t {
  vfComplex = 0x01,
  vfTyped = 0x02,
  vfList = 0x04,
  vfLink = 0x08,
  vfVoid = 0x10,
  vfToken = 0x20,
  vfKindMask = 0x3e,  // none of these set: a plain double matrix
};

enum BlockKind : int32_t {
  bkInlineFunction = 1,
  bkFunctionRef = 2,
  bkNumericArray = 3,
  bkCharArray = 4,
  bkLogicalArray = 5,
  bkFirstExtension = 6,
};

enum ClassCode : uint32_t {
  ccInt8 = 1,
  ccInt16 = 2,
  ccInt32 = 4,
  ccInt64 = 8,
  ccUint8 = 129,
  ccUint16 = 130,
  ccUint32 = 132,
  ccUint64 = 136,
  ccDouble = 64,
  ccComplexDouble = 65,
  ccSingle = 66,
  ccComplexSingle = 67,
  ccChar = 130,
  ccLogical = 129,
};

enum ListKind : int32_t {
  lkPlainList = 0,
  lkStruct = 1,
  lkCellArray = 2,
};
// Any other list kind is an object: the pool offset of its class name.
inline bool isObjectKind(int32_t listKind) {
  return listKind != lkPlainList && listKind != lkStruct && listKind != lkCellArray;
}

constexpr int32_t kMaxDims = 16;
constexpr int64_t kMaxArrayElements = 100000000;
constexpr int32_t kMaxNameLength = 32;

// Element head inside a list's data: two units (ElementRecord).
static_assert(sizeof(ElementRecord) == 16);

inline bool isPlainMatrix(int32_t flags) { return (flags & vfKindMask) == 0; }

// The data-size rule: units of data of a value with this descriptor.
inline int64_t valueUnits(int32_t flags, int32_t w1, int32_t w2) {
  if (flags & vfKindMask) return w1;
  int64_t n = int64_t(w1) * int64_t(w2);
  return (flags & vfComplex) ? 2 * n : n;
}
inline int64_t valueUnits(const ValueHeader& h) { return valueUnits(h.flags, h.w1, h.w2); }

// Element size in bytes of a class code.
inline int32_t classElementSize(uint32_t cls) {
  switch (cls) {
    case ccDouble: return 8;
    case ccComplexDouble: return 8;
    case ccSingle: return 4;
    case ccComplexSingle: return 4;
    default: return int32_t(cls & 127);
  }
}
inline bool classIsComplex(uint32_t cls) { return cls == ccComplexDouble || cls == ccComplexSingle; }
// One of the class codes a numeric array may carry.
inline bool isArrayClassCode(uint32_t cls) {
  switch (cls) {
    case ccInt8:
    case ccInt16:
    case ccInt32:
    case ccInt64:
    case ccUint8:
    case ccUint16:
    case ccUint32:
    case ccUint64:
    case ccDouble:
    case ccComplexDouble:
    case ccSingle:
    case ccComplexSingle: return true;
    default: return false;
  }
}

// ArrayHeader at the start of a numeric, char or logical block payload:
// class, ndims, dims[ndims], a zero pad word when ndims is odd.
inline int32_t arrayHeaderUnits(int32_t ndims) { return (ndims + 3) / 2; }

struct ArrayView {
  const uint32_t* words;  // the payload's first word
  uint32_t classCode() const { return words[0]; }
  int32_t ndims() const { return int32_t(words[1]); }
  uint32_t dim(int i) const { return words[2 + i]; }
  const uint32_t* dims() const { return words + 2; }
  int64_t count() const {
    int64_t n = 1;
    for (int i = 0; i < ndims(); ++i) n *= dim(i);
    return n;
  }
  const void* elements() const { return reinterpret_cast<const uint64_t*>(words) + arrayHeaderUnits(ndims()); }
};

// Whole units needed for `bytes` bytes.
inline int64_t unitsForBytes(int64_t bytes) { return (bytes + 7) / 8; }
