// arrpackdecode: the variables of a MAT-file (level 5 in either byte order,
// or level 4) as the fields of a structure.
//
// The bytes lie in the engine's data stack: an integer array argument is read
// where it is; a descriptor's file and a double vector's bytes are placed in
// the free space and protected there by a matrix pushed over them. Every
// value decoded is pushed behind them and appended to the result structure.
//
// Nothing in the file is trusted: every tag, every sub-element of a variable,
// the element count against the product of the dimensions, and every level-4
// header and its data are checked against the end of the data (of the
// enclosing miMATRIX inside a variable) before a byte is read; a violation
// answers 51. Bytes shorter than 128 are never tested for the level-5 mark.
#include <cstring>

#include "arrpack.h"
#include "engine/convert.h"

namespace arrpack {

namespace {

const char kNotSupported[] = "arrpack:notSupported";

// An unsigned number of 1, 2, 4 or 8 bytes in the file's byte order.
uint64_t loadBits(const uint8_t* p, int32_t size, bool bigEndian) {
  uint64_t v = 0;
  for (int32_t i = 0; i < size; ++i) {
    const uint64_t b = p[bigEndian ? i : size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

uint32_t load32(const uint8_t* p, bool bigEndian) { return uint32_t(loadBits(p, 4, bigEndian)); }

// One element of a numeric data type as a double.
double loadNumber(const uint8_t* p, int32_t type, bool bigEndian) {
  switch (type) {
    case miINT8: return double(int8_t(p[0]));
    case miUINT8:
    case miUTF8: return double(p[0]);
    case miINT16: return double(int16_t(uint16_t(loadBits(p, 2, bigEndian))));
    case miUINT16:
    case miUTF16: return double(uint16_t(loadBits(p, 2, bigEndian)));
    case miINT32: return double(int32_t(load32(p, bigEndian)));
    case miUINT32: return double(load32(p, bigEndian));
    case miSINGLE: {
      const uint32_t bits = load32(p, bigEndian);
      float f;
      std::memcpy(&f, &bits, 4);
      return double(f);
    }
    case miDOUBLE: {
      const uint64_t bits = loadBits(p, 8, bigEndian);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case miINT64: return double(int64_t(loadBits(p, 8, bigEndian)));
    case miUINT64: return double(loadBits(p, 8, bigEndian));
    default: return 0;
  }
}

// The product of the dimensions when it equals count; -1 otherwise (also
// for a negative dimension, and long before the product could overflow).
bool dimsMatchCount(int32_t ndims, const int32_t* dims, int64_t count) {
  int64_t n = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] < 0) return false;
    n *= dims[k];
    if (n > count) return false;
  }
  return n == count;
}

int32_t raiseNotSupported(EngineContext* ctx, const char* message) {
  return orv_raiseErrorId(ctx, kNotSupported, int32_t(sizeof kNotSupported - 1), message,
                          int32_t(std::strlen(message)));
}

// The state of one decoding pass.
struct Decoder {
  EngineContext* ctx;
  const uint8_t* bytes;
  int64_t size;
  bool skip;
  bool skipped = false;
};

// Unsupported content: the error, or with skip the variable is passed over.
// Answers 0 to go on with the next variable.
int32_t unsupported(Decoder& d, const char* message) {
  if (!d.skip) return raiseNotSupported(d.ctx, message);
  d.skipped = true;
  return 0;
}

// A variable the engine cannot hold (more dimensions than it has; a cell,
// structure or object): 51, or with skip passed over.
int32_t passOver(Decoder& d) {
  if (!d.skip) return kBadArg;
  d.skipped = true;
  return 0;
}

// Appends the value on top to the structure below it.
int32_t appendField(Decoder& d, const char* name, int32_t length) {
  return orv_makeList(d.ctx, 1, 1, name, length);
}

// One level-5 variable: the data of the miMATRIX element at [pos, end).
int32_t decodeMatrix(Decoder& d, bool big, int64_t pos, int64_t end) {
  const uint8_t* b = d.bytes;
  int32_t type;
  int64_t off, count;
  // Array flags: class in the low byte, flags in the next.
  if (!readMatTag(b, end, big, &pos, &type, &off, &count) || type != miUINT32 || count != 2) return kBadArg;
  const uint32_t flagsWord = load32(b + off, big);
  const int32_t cls = int32_t(flagsWord & 0xFF);
  const bool complex = (flagsWord & 0x800) != 0;
  const bool logical = (flagsWord & 0x200) != 0;
  // Dimensions.
  if (!readMatTag(b, end, big, &pos, &type, &off, &count) || type != miINT32) return kBadArg;
  if (count > kMaxMatDims) return passOver(d);
  int32_t dims[kMaxMatDims];
  const int32_t ndims = int32_t(count);
  for (int32_t k = 0; k < ndims; ++k) dims[k] = int32_t(load32(b + off + 4 * k, big));
  // Name.
  if (!readMatTag(b, end, big, &pos, &type, &off, &count) || type != miINT8) return kBadArg;
  const char* name = reinterpret_cast<const char*>(b + off);
  const int32_t nameLength = int32_t(count);

  switch (cls) {
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
    case mxOBJECT_CLASS: return passOver(d);
    case mxSPARSE_CLASS: return unsupported(d, "Sparse matrix not supported in MAT-file");
    case mxFUNCTION_CLASS: return unsupported(d, "Function not supported in MAT-file");
    case mxOPAQUE_CLASS: return unsupported(d, "Opaque type not supported in MAT-file");
    default: break;
  }

  // Real part, and the imaginary part of as many elements.
  int32_t reType, imType = 0;
  int64_t reOff, imOff = 0;
  if (!readMatTag(b, end, big, &pos, &reType, &reOff, &count)) return kBadArg;
  if (reType == miMATRIX || reType == miCOMPRESSED) return kBadArg;
  if (complex) {
    int64_t imCount;
    if (!readMatTag(b, end, big, &pos, &imType, &imOff, &imCount) || imCount != count) return kBadArg;
    if (imType == miMATRIX || imType == miCOMPRESSED) return kBadArg;
  }
  if (!dimsMatchCount(ndims, dims, count)) return kBadArg;

  EngineContext* ctx = d.ctx;
  int32_t st;
  if (complex) {
    double *re, *im;
    if ((st = orv_pushNewDoubleArray(ctx, ndims, dims, &re, &im)) != 0) return st;
    convertMatNumbersToDouble(b, big, reType, reOff, ndims, dims, re);
    convertMatNumbersToDouble(b, big, imType, imOff, ndims, dims, im);
  } else if (cls == mxCHAR_CLASS && (reType == miUINT16 || reType == miUTF16)) {
    uint16_t* out;
    if ((st = orv_pushNewCharArray(ctx, ndims, dims, &out)) != 0) return st;
    copyMatElements(b, big, reType, reOff, ndims, dims, out);
  } else if (cls == mxCHAR_CLASS && reType == miUTF8) {
    // One character a byte: only ASCII text has as many bytes as characters.
    for (int64_t k = 0; k < count; ++k)
      if (b[reOff + k] >= 0x80) return kBadArg;
    uint16_t* out;
    if ((st = orv_pushNewCharArray(ctx, ndims, dims, &out)) != 0) return st;
    const uint8_t* text = b + reOff;
    inEngineOrder(ndims, dims, [&](int64_t from, int64_t to) { out[to] = text[from]; });
  } else if (logical && reType == miUINT8) {
    uint8_t* out;
    if ((st = orv_pushNewLogicalArray(ctx, ndims, dims, &out)) != 0) return st;
    copyMatElements(b, big, reType, reOff, ndims, dims, out);
  } else if (cls >= mxINT8_CLASS && cls <= mxUINT32_CLASS && reType == cls - mxINT8_CLASS + miINT8) {
    void* out;
    const int32_t size = matElementSize(reType);
    if ((st = orv_pushNewTypedArray(ctx, ndims, dims, size, (reType & 1) == 0, &out)) != 0) return st;
    copyMatElements(b, big, reType, reOff, ndims, dims, out);
  } else if ((cls == mxINT64_CLASS && reType == miINT64) || (cls == mxUINT64_CLASS && reType == miUINT64)) {
    return unsupported(d, "64-bit integers not supported in MAT-file");
  } else {
    double* re;
    if ((st = orv_pushNewDoubleArray(ctx, ndims, dims, &re, nullptr)) != 0) return st;
    convertMatNumbersToDouble(b, big, reType, reOff, ndims, dims, re);
  }
  return appendField(d, name, nameLength);
}

int32_t decodeLevel5(Decoder& d) {
  const bool big = d.bytes[126] == 'M';
  int64_t pos = 128;
  while (pos < d.size) {
    int32_t type;
    int64_t off, count;
    if (!readMatTag(d.bytes, d.size, big, &pos, &type, &off, &count)) return kBadArg;
    if (type != miMATRIX) {
      if (!d.skip) {
        if (type == miCOMPRESSED) return raiseNotSupported(d.ctx, "No support for gzip compression in MAT-file");
        return kBadArg;
      }
      d.skipped = true;
      continue;
    }
    if (int32_t st = decodeMatrix(d, big, off, off + count)) return st;
  }
  return 0;
}

// The byte order of the level-4 variable whose type word is at p: 1
// big-endian, 0 little-endian, -1 neither.
int32_t level4Order(const uint8_t* p, int32_t* typeWord) {
  const int32_t bigWord = int32_t(load32(p, true));
  if (bigWord >= 1000 && bigWord <= 1099) {
    *typeWord = bigWord - 1000;
    return 1;
  }
  const int32_t littleWord = int32_t(load32(p, false));
  if (littleWord >= 0 && littleWord <= 99) {
    *typeWord = littleWord;
    return 0;
  }
  return -1;
}

int32_t decodeLevel4(Decoder& d) {
  static const int32_t kTypes[6] = {miDOUBLE, miSINGLE, miINT32, miINT16, miUINT16, miUINT8};
  EngineContext* ctx = d.ctx;
  int64_t pos = 0;
  while (pos < d.size) {
    if (d.size - pos < 20) return kBadArg;
    const uint8_t* h = d.bytes + pos;
    int32_t typeWord;
    const int32_t order = level4Order(h, &typeWord);
    if (order < 0) return raiseNotSupported(ctx, "Unsupported number format in MAT-file v4");
    const bool big = order == 1;
    const int32_t t = typeWord % 10, p = typeWord / 10;
    if (t != 0 && t != 1) {
      if (!d.skip) return raiseNotSupported(ctx, "Unsupported type in MAT-file v4");
      d.skipped = true;
      return 0;
    }
    if (p > 5) return kBadArg;
    const int32_t type = kTypes[p];
    const int64_t rows = int32_t(load32(h + 4, big)), cols = int32_t(load32(h + 8, big));
    const bool complex = load32(h + 12, big) != 0;
    const int64_t nameLength = int32_t(load32(h + 16, big));
    if (nameLength > 32) {
      if (!d.skip) return kNameTooLong;
      d.skipped = true;
      return 0;
    }
    if (rows < 0 || cols < 0 || nameLength < 2) return kBadArg;
    const int64_t nameOffset = pos + 20;
    if (d.size - nameOffset < nameLength || d.bytes[nameOffset + nameLength - 1] != 0) return kBadArg;
    // The parts must lie within the data; rows x cols is tested against
    // the elements that fit before it is multiplied.
    const int64_t dataOffset = nameOffset + nameLength;
    const int64_t fit = (d.size - dataOffset) / (complex ? 2 : 1) / matElementSize(type);
    if (rows != 0 && cols > fit / rows) return kBadArg;
    const int64_t partBytes = rows * cols * matElementSize(type);
    const int32_t dims[2] = {int32_t(rows), int32_t(cols)};
    double *re, *im = nullptr;
    int32_t st = orv_pushNewDoubleArray(ctx, 2, dims, &re, complex ? &im : nullptr);
    if (st != 0) return st;
    convertMatNumbersToDouble(d.bytes, big, type, dataOffset, 2, dims, re);
    if (complex) convertMatNumbersToDouble(d.bytes, big, type, dataOffset + partBytes, 2, dims, im);
    pos = dataOffset + (complex ? 2 : 1) * partBytes;
    if (t == 1) {
      // Text: the codes as uint16, relabelled in place as characters.
      if ((st = orv_convertToInteger(ctx, 0, 2, 1)) != 0) return st;
      orv_dropValues(ctx, 0, 1);
      if ((st = orv_pushNewCharArray(ctx, 2, dims, nullptr)) != 0) return st;
    }
    if ((st = appendField(d, reinterpret_cast<const char*>(d.bytes + nameOffset), int32_t(nameLength - 1))) != 0)
      return st;
  }
  return 0;
}

// The bytes to decode: from a descriptor or a double vector, placed in the
// free space and protected by a matrix over them; from a 1-byte integer
// array, where it lies. The source (or the matrix) is then on top.
int32_t takeSource(EngineContext* ctx, const uint8_t** bytes, int64_t* size) {
  int32_t count = 0;
  double* re = nullptr;
  if (orv_getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) == 0) {
    int32_t n = 0;
    uint8_t* start = nullptr;
    if (count == 1) {
      const int32_t fd = clampToInt32(re[0]);
      orv_dropValues(ctx, 0, 1);
      int32_t freeBytes = 0;
      void* freeStart = nullptr;
      orv_freeDataSpace(ctx, &freeBytes, &freeStart);
      (void)orv_streamIoControl(ctx, fd, 6, 0, nullptr, nullptr);  // starts the read clock only
      int32_t got = 0;
      if (int32_t st = orv_streamRead(ctx, fd, static_cast<char*>(freeStart), freeBytes, 0, &got)) return st;
      if (got >= freeBytes) return kDataOverflow;
      start = static_cast<uint8_t*>(freeStart);
      n = got;
    } else if (count >= 128) {
      // One byte per element, written over the elements already read.
      uint8_t* out = reinterpret_cast<uint8_t*>(re);
      for (int32_t i = 0; i < count; ++i) out[i] = uint8_t(doubleToLowBits(re[i], 1));
      orv_dropValues(ctx, 0, 1);
      void* freeStart = nullptr;
      orv_freeDataSpace(ctx, nullptr, &freeStart);
      start = static_cast<uint8_t*>(freeStart);
      if (start != out) std::memmove(start, out, size_t(count));
      n = count;
    } else {
      return kBadArg;
    }
    double* cover = nullptr;
    if (int32_t st = orv_pushNewMatrix(ctx, (n + 7) / 8, 1, &cover, nullptr)) return st;
    *bytes = start;
    *size = n;
    return 0;
  }
  int32_t elementSize = 0;
  void* data = nullptr;
  const int32_t st = orv_getIntegerArray(ctx, 0, nullptr, nullptr, &count, &elementSize, nullptr, &data);
  if (st == kWrongType) return kWrongTypeArg;
  if (st != 0) return st;
  if (elementSize != 1) return kWrongType;
  *bytes = static_cast<const uint8_t*>(data);
  *size = count;
  return 0;
}

}  // namespace

int32_t matElementSize(int32_t type) {
  switch (type) {
    case miINT8:
    case miUINT8:
    case miUTF8:
    case miMATRIX:
    case miCOMPRESSED: return 1;
    case miINT16:
    case miUINT16:
    case miUTF16: return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE: return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64: return 8;
    default: return 0;
  }
}

bool readMatTag(const uint8_t* bytes, int64_t end, bool bigEndian, int64_t* pos, int32_t* type,
                int64_t* dataOffset, int64_t* count) {
  const int64_t at = *pos;
  if (at < 0 || end - at < 8) return false;
  const uint32_t first = load32(bytes + at, bigEndian);
  int32_t t;
  int64_t n, data, next;
  if ((first >> 16) != 0) {
    // Small element: byte count and type in one word, the data in the next.
    t = int32_t(first & 0xFFFF);
    n = int64_t(first >> 16);
    data = at + 4;
    next = at + 8;
    if (n > 4) return false;
  } else {
    t = int32_t(first);
    n = int64_t(load32(bytes + at + 4, bigEndian));
    data = at + 8;
    if (n > end - data) return false;
    const int64_t padded = t == miMATRIX ? n : (n + 7) / 8 * 8;
    // The padding of the file's last element may be missing.
    next = padded > end - data ? end : data + padded;
  }
  const int32_t size = matElementSize(t);
  if (size == 0 || n <= 0 || n % size != 0) return false;
  *type = t;
  *dataOffset = data;
  *count = n / size;
  *pos = next;
  return true;
}

void convertMatNumbersToDouble(const uint8_t* bytes, bool bigEndian, int32_t type, int64_t dataOffset,
                               int32_t ndims, const int32_t* dims, double* out) {
  const int32_t size = matElementSize(type);
  if (size == 0 || type == miMATRIX || type == miCOMPRESSED) return;
  const uint8_t* p = bytes + dataOffset;
  inEngineOrder(ndims, dims, [&](int64_t from, int64_t to) {
    const double x = loadNumber(p + from * size, type, bigEndian);
    std::memcpy(out + to, &x, 8);
  });
}

void copyMatElements(const uint8_t* bytes, bool bigEndian, int32_t type, int64_t dataOffset, int32_t ndims,
                     const int32_t* dims, void* out) {
  const int32_t size = matElementSize(type);
  if (size != 1 && size != 2 && size != 4) return;
  const uint8_t* p = bytes + dataOffset;
  uint8_t* o = static_cast<uint8_t*>(out);
  inEngineOrder(ndims, dims, [&](int64_t from, int64_t to) {
    const uint64_t v = loadBits(p + from * size, size, bigEndian);
    if (size == 1) o[to] = uint8_t(v);
    else if (size == 2) {
      const uint16_t u = uint16_t(v);
      std::memcpy(o + 2 * to, &u, 2);
    } else {
      const uint32_t u = uint32_t(v);
      std::memcpy(o + 4 * to, &u, 4);
    }
  });
}

int32_t arrpackdecode(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  bool skip = false;
  if (nargin >= 2) {
    const int32_t st = orv_popBoolean(ctx, &skip);
    if (st == kWrongType) return kWrongTypeArg;
    if (st != 0) return st;
  }
  Decoder d{ctx, nullptr, 0, skip};
  if (int32_t st = takeSource(ctx, &d.bytes, &d.size)) return st;

  int32_t level;
  int32_t typeWord;
  if (d.size >= 128 && ((d.bytes[126] == 'M' && d.bytes[127] == 'I') || (d.bytes[126] == 'I' && d.bytes[127] == 'M')))
    level = 5;
  else if (d.size >= 4 && level4Order(d.bytes, &typeWord) >= 0)
    level = 4;
  else
    return kBadArg;

  if (int32_t st = orv_makeList(ctx, 0, 0, "", 0)) return st;
  if (int32_t st = level == 5 ? decodeLevel5(d) : decodeLevel4(d)) return st;

  orv_dropValues(ctx, 1, 1);
  if (nargout >= 2) {
    if (int32_t st = orv_pushLogicalScalar(ctx, d.skipped ? 1 : 0)) return st;
    orv_rollValues(ctx, 2, 1);
  }
  return 0;
}

}  // namespace arrpack
