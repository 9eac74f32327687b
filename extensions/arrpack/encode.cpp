// arrpackencode: the fields of a structure as the variables of a
// little-endian MAT-file of level 5, written to a descriptor or returned as a
// 1 x n uint8 array.
//
// The file is built in a uint8 array over half of the free data space; each
// field is pushed behind it, described, dropped at once and copied from
// where its data still lie, so no field is copied twice. Every write goes
// through a bounded appender that stops one byte short of the capacity, and a
// file that reaches that far answers 3: nothing is written to a descriptor
// unless the whole file was built. The returned array is laid over the
// buffer's bytes.
#include <cstring>

#include "arrpack.h"
#include "engine/convert.h"

namespace arrpack {

namespace {

// The output being built: buffer, write position and capacity.
struct MatWriter {
  uint8_t* buffer;
  int32_t position;
  int32_t capacity;
};

// Appends n bytes while position + 1 < capacity.
void appendChars(MatWriter& w, const void* bytes, int64_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (int64_t k = 0; k < n && w.position + 1 < w.capacity; ++k) w.buffer[w.position++] = b[k];
}
void appendWord(MatWriter& w, int32_t v) { appendChars(w, &v, 4); }
void appendBlanks(MatWriter& w, int64_t n) {
  for (int64_t k = 0; k < n; ++k) appendChars(w, " ", 1);
}

int64_t padTo8(int64_t n) { return (n + 7) / 8 * 8; }

// What a field is written as.
struct MatField {
  int32_t cls;       // the class in the flags word
  int32_t flags;     // 0x800 complex, 0x200 logical
  int32_t dataType;  // the data elements' type
  int32_t elementSize;
  int32_t ndims;
  int32_t dims[kMaxMatDims];
  int64_t count;
  const uint8_t* re;
  const uint8_t* im;  // complex doubles only
};

int64_t matDimsElementSize(int32_t ndims) { return 8 + 4 * int64_t(ndims) + (ndims % 2 ? 4 : 0); }
int64_t matNameElementSize(int32_t length) { return length <= 4 ? 8 : 8 + padTo8(length); }
int64_t matDataElementSize(const MatField& f) { return 8 + padTo8(f.count * f.elementSize); }

void writeMatArrayFlags(MatWriter& w, const MatField& f) {
  const int32_t words[4] = {miUINT32, 8, f.cls | f.flags, 0};
  appendChars(w, words, sizeof words);
}

void writeMatDims(MatWriter& w, const MatField& f) {
  appendWord(w, miINT32);
  appendWord(w, 4 * f.ndims);
  appendChars(w, f.dims, 4 * int64_t(f.ndims));
  if (f.ndims % 2) appendWord(w, 0);
}

void writeMatName(MatWriter& w, const char* name, int32_t length) {
  if (length <= 4) {
    appendWord(w, length * 65536 + miINT8);
    appendChars(w, name, length);
    appendBlanks(w, 4 - length);
    return;
  }
  appendWord(w, miINT8);
  appendWord(w, length);
  appendChars(w, name, length);
  appendBlanks(w, padTo8(length) - length);
}

// One data element: the tag, the elements of one part in column order, blanks.
void writeMatPart(MatWriter& w, const MatField& f, const uint8_t* part) {
  const int64_t bytes = f.count * f.elementSize;
  appendWord(w, f.dataType);
  appendWord(w, int32_t(bytes));
  const int32_t size = f.elementSize;
  // Each element lands at its file position, so the part is written in one pass.
  const int64_t start = w.position;
  if (start + bytes + 1 <= w.capacity) {
    const bool logical = (f.flags & 0x200) != 0;
    inEngineOrder(f.ndims, f.dims, [&](int64_t at, int64_t from) {
      uint8_t* dst = w.buffer + start + at * size;
      if (logical) *dst = part[from] != 0 ? 1 : 0;
      else std::memcpy(dst, part + from * size, size_t(size));
    });
    w.position = int32_t(start + bytes);
  } else {
    w.position = w.capacity - 1;  // the appender would have stopped here
  }
  appendBlanks(w, padTo8(bytes) - bytes);
}

void writeMatDoubles(MatWriter& w, const MatField& f) {
  writeMatPart(w, f, f.re);
  if (f.im) writeMatPart(w, f, f.im);
}
void writeMatChars(MatWriter& w, const MatField& f) { writeMatPart(w, f, f.re); }
void writeMatLogicals(MatWriter& w, const MatField& f) { writeMatPart(w, f, f.re); }
void writeMatIntegers(MatWriter& w, const MatField& f) { writeMatPart(w, f, f.re); }

// Describes the field on top: a double, char, logical or integer-class
// array; the accessor's status (42) for any other value.
int32_t describeField(EngineContext* ctx, MatField* f) {
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  double *re = nullptr, *im = nullptr;
  if (orv_getDoubleArray(ctx, 0, &ndims, &dims, &count, &re, &im) == 0) {
    *f = MatField{mxDOUBLE_CLASS, im ? 0x800 : 0, miDOUBLE, 8, 0, {}, count, reinterpret_cast<const uint8_t*>(re),
                  reinterpret_cast<const uint8_t*>(im)};
  } else {
    int32_t size = 0;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (int32_t st = orv_getIntegerArray(ctx, 0, &ndims, &dims, &count, &size, &isUnsigned, &data)) return st;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (orv_isCharArray(ctx, 0)) {
      *f = MatField{mxCHAR_CLASS, 0, miUINT16, 2, 0, {}, count, bytes, nullptr};
    } else if (orv_isLogicalArray(ctx, 0)) {
      *f = MatField{mxDOUBLE_CLASS, 0x200, miUINT8, 1, 0, {}, count, bytes, nullptr};
    } else {
      // int8 .. uint64: classes 8 .. 15, data types 1 .. 6, 12, 13.
      const int32_t step = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
      const int32_t type = size == 8 ? (isUnsigned ? miUINT64 : miINT64) : 2 * step + (isUnsigned ? 2 : 1);
      *f = MatField{mxINT8_CLASS + 2 * step + (isUnsigned ? 1 : 0), 0, type, size, 0, {}, count, bytes, nullptr};
    }
  }
  if (ndims < 0 || ndims > kMaxMatDims) return kWrongType;
  f->ndims = ndims;
  std::memcpy(f->dims, dims, sizeof(int32_t) * size_t(ndims));
  return 0;
}

void writeMatVariable(MatWriter& w, const MatField& f, const char* name, int32_t nameLength) {
  const int64_t parts = f.im ? 2 : 1;
  const int64_t size =
      16 + matDimsElementSize(f.ndims) + matNameElementSize(nameLength) + parts * matDataElementSize(f);
  appendWord(w, miMATRIX);
  appendWord(w, size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size));
  writeMatArrayFlags(w, f);
  writeMatDims(w, f);
  writeMatName(w, name, nameLength);
  if (f.cls == mxCHAR_CLASS) writeMatChars(w, f);
  else if (f.flags & 0x200) writeMatLogicals(w, f);
  else if (f.cls == mxDOUBLE_CLASS) writeMatDoubles(w, f);
  else writeMatIntegers(w, f);
}

void writeMatHeader(MatWriter& w) {
  char text[124];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, "ORV 4.2 MAT-file", 16);
  appendChars(w, text, sizeof text);
  const uint8_t mark[4] = {0x00, 0x01, 'I', 'M'};
  appendChars(w, mark, 4);
}

}  // namespace

int32_t arrpackencode(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  // Destination: a descriptor, or the bytes as the result.
  int32_t fd = -1;
  if (nargin >= 2) {
    if (nargout >= 1) return kTooManyArgout;
    orv_rollValues(ctx, 2, 1);
    double x = 0;
    if (int32_t st = orv_popRealScalar(ctx, &x)) return st;
    fd = clampToInt32(x);
    if (fd < 0) return kBadFileID;
  } else if (nargout <= 0) {
    fd = 1;
  }

  // The buffer: half of the free space, as a uint8 array above s.
  int32_t freeBytes = 0;
  orv_freeDataSpace(ctx, &freeBytes, nullptr);
  const int32_t capacity = freeBytes / 2;
  if (capacity < 160) return kDataOverflow;
  const int32_t bufferDims[2] = {1, capacity};
  void* data = nullptr;
  if (int32_t st = orv_pushNewTypedArray(ctx, 2, bufferDims, 1, 1, &data)) return st;
  MatWriter w{static_cast<uint8_t*>(data), 0, capacity};
  writeMatHeader(w);

  for (int32_t k = 1;; ++k) {
    const char* name = nullptr;
    int32_t length = 0;
    const int32_t st = orv_getFieldNameAt(ctx, 1, k, &name, &length);
    if (st == kIndexOutOfRange) break;
    if (st != 0) return st;
    if (w.position + 20 >= capacity) return kDataOverflow;
    if (int32_t pst = orv_pushStructField(ctx, 1, name, length)) return pst;
    MatField f;
    if (int32_t dst = describeField(ctx, &f)) return dst;
    // The data stay where they are until the next push.
    orv_dropValues(ctx, 0, 1);
    writeMatVariable(w, f, name, length);
  }
  if (capacity < w.position + 10) return kDataOverflow;

  if (fd >= 0) {
    if (int32_t st = orv_streamWrite(ctx, fd, reinterpret_cast<const char*>(w.buffer), w.position)) return st;
    orv_dropValues(ctx, 0, 2);
    if (nargout < 0) return orv_pushVoid(ctx);
    return 0;
  }
  orv_dropValues(ctx, 0, 1);
  const int32_t resultDims[2] = {1, w.position};
  if (int32_t st = orv_pushNewTypedArray(ctx, 2, resultDims, 1, 1, nullptr)) return st;
  orv_dropValues(ctx, 1, 1);
  return 0;
}

}  // namespace arrpack
