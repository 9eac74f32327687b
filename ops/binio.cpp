// Binary reading and writing (fread, sread, fwrite, swrite, bwrite) and the
// built-in map2int.
//
// Element layouts are named by precision texts ("int16", "double;b" ...):
// class, size and byte order. Reading goes straight into the result array on
// the stack, which is then shortened in place to the complete rows read;
// writing fills a byte buffer pushed on the stack, which is the result of
// swrite and bwrite.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/scan.h"

static_assert(std::endian::native == std::endian::little, "element bytes are laid out little-endian");

// clang-format off
const PrecisionRow kPrecisionTable[37] = {
    {"int8", 1, 0, 0, 0, 0},    {"int16", 2, 0, 0, 0, 0},    {"int32", 4, 0, 0, 0, 0},
    {"int64", 8, 0, 0, 0, 0},   {"uint8", 1, 1, 0, 0, 0},    {"uint16", 2, 1, 0, 0, 0},
    {"uint32", 4, 1, 0, 0, 0},  {"uint64", 8, 1, 0, 0, 0},   {"char", 1, 0, 0, 1, 0},
    {"uchar", 1, 1, 0, 1, 0},   {"single", 4, 0, 0, 0, 1},   {"double", 8, 0, 0, 0, 1},

    {"int8;l", 1, 0, 0, 0, 0},  {"int16;l", 2, 0, 0, 0, 0},  {"int32;l", 4, 0, 0, 0, 0},
    {"int64;l", 8, 0, 0, 0, 0}, {"uint8;l", 1, 1, 0, 0, 0},  {"uint16;l", 2, 1, 0, 0, 0},
    {"uint32;l", 4, 1, 0, 0, 0}, {"uint64;l", 8, 1, 0, 0, 0}, {"char;l", 1, 0, 0, 1, 0},
    {"uchar;l", 1, 1, 0, 1, 0}, {"single;l", 4, 0, 0, 0, 1}, {"double;l", 8, 0, 0, 0, 1},

    {"int8;b", 1, 0, 0, 0, 0},  {"int16;b", 2, 0, 1, 0, 0},  {"int32;b", 4, 0, 1, 0, 0},
    {"int64;b", 8, 0, 1, 0, 0}, {"uint8;b", 1, 1, 0, 0, 0},  {"uint16;b", 2, 1, 1, 0, 0},
    {"uint32;b", 4, 1, 1, 0, 0}, {"uint64;b", 8, 1, 1, 0, 0}, {"char;b", 1, 0, 0, 1, 0},
    {"uchar;b", 1, 1, 0, 1, 0}, {"single;b", 4, 0, 1, 0, 1}, {"double;b", 8, 0, 1, 0, 1},

    {"", 0, 0, 0, 0, 0},
};
// clang-format on

namespace {

// The element layout in use; uint8 without a precision.
struct Layout {
  int32_t size = 1;
  uint8_t isUnsigned = 1;
  uint8_t swap = 0;
  uint8_t isChar = 0;
  uint8_t isFloat = 0;
  uint8_t keepClass = 0;
};

void reverseElementBytes(uint8_t* bytes, int64_t count, int32_t size) {
  if (size < 2) return;
  for (int64_t k = 0; k < count; ++k) {
    uint8_t* e = bytes + k * size;
    for (int32_t i = 0, j = size - 1; i < j; ++i, --j) {
      const uint8_t t = e[i];
      e[i] = e[j];
      e[j] = t;
    }
  }
}

// Pushes a rows x cols array of the layout's class with unset elements: a
// plain double matrix, a single array or an integer-class array.
int32_t pushLayoutArray(EngineContext* ctx, const Layout& l, int32_t rows, int32_t cols, uint8_t** elements) {
  const int32_t dims[2] = {rows, cols};
  int32_t st;
  if (l.isFloat && l.size == 8) {
    double* re = nullptr;
    st = pushNewDoubleArray(ctx, 2, dims, &re, nullptr);
    if (st == stOk) *elements = reinterpret_cast<uint8_t*>(re);
  } else if (l.isFloat) {
    float* re = nullptr;
    st = pushNewSingleArray(ctx, 2, dims, &re, nullptr);
    if (st == stOk) *elements = reinterpret_cast<uint8_t*>(re);
  } else {
    void* data = nullptr;
    st = pushNewTypedArray(ctx, 2, dims, l.size, l.isUnsigned, &data);
    if (st == stOk) *elements = static_cast<uint8_t*>(data);
  }
  return st;
}

// Gives the 2-D array on top `rows` rows in place (its elements stay where
// they are, also beyond its old end); 0 rows make it 0 x 0.
void setTopRows(EngineContext* ctx, int32_t rows) {
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  const int32_t start = int32_t(data - ctx->dataBase);
  if (isPlainMatrix(h->flags)) {
    const int32_t cols = h->w2;
    h->w1 = rows > 0 ? rows : 0;
    h->w2 = rows > 0 ? cols : 0;
    ctx->dataTop = start + int32_t(int64_t(h->w1) * h->w2);
    return;
  }
  auto* words = reinterpret_cast<uint32_t*>(data);
  const int32_t cols = int32_t(words[3]);
  const int32_t esize = classElementSize(words[0]);
  words[2] = uint32_t(rows > 0 ? rows : 0);
  words[3] = uint32_t(rows > 0 ? cols : 0);
  const int64_t bytes = int64_t(words[2]) * words[3] * esize;
  const int64_t units = arrayHeaderUnits(2) + unitsForBytes(bytes);
  uint8_t* end = reinterpret_cast<uint8_t*>(data + arrayHeaderUnits(2)) + bytes;
  std::memset(end, 0, size_t(reinterpret_cast<uint8_t*>(data + units) - end));
  h->w1 = int32_t(units);
  ctx->dataTop = start + int32_t(units);
}

// Turns the reserved char array on top, whose first n bytes were written,
// into a 1 x n uint8 row (0 x 0 for n = 0).
void topBytesToUint8Row(EngineContext* ctx, int32_t n) {
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  auto* words = reinterpret_cast<uint32_t*>(data);
  words[0] = ccUint8;
  words[1] = 2;
  words[2] = n > 0 ? 1u : 0u;
  words[3] = uint32_t(n > 0 ? n : 0);
  const int64_t units = arrayHeaderUnits(2) + unitsForBytes(n);
  uint8_t* end = reinterpret_cast<uint8_t*>(data + arrayHeaderUnits(2)) + n;
  std::memset(end, 0, size_t(reinterpret_cast<uint8_t*>(data + units) - end));
  ctx->dataTop -= int32_t(h->w1 - units);
  h->w1 = int32_t(units);
  h->w2 = bkNumericArray;
}

// Pushes an empty result, with the count 0 below it for two outputs.
int32_t pushEmptyRead(EngineContext* ctx, int32_t outputs) {
  int32_t st;
  if (outputs >= 2 && (st = pushRealScalar(ctx, 0.0)) != stOk) return st;
  return pushEmpty(ctx);
}

// The size argument of fread/sread.
struct ReadShape {
  bool all = true;   // as many rows as there are
  int64_t rows = 0;  // requested rows when not all
  int32_t cols = 1;
  bool colsGiven = false;
  bool none = false;  // no element asked for
};

int32_t readShape(EngineContext* ctx, int32_t depth, ReadShape* s) {
  int32_t r = 0, c = 0;
  double* re = nullptr;
  int32_t st = getPlainMatrix(ctx, depth, &r, &c, &re, nullptr);
  if (st != stOk) return st;
  const int64_t n = int64_t(r) * c;
  if (n == 0) return stOk;
  if (n > 2) return stBadSize;
  const double rows = re[0];
  if (std::isnan(rows)) return stBadSize;
  if (n == 2) {
    const double cols = re[1];
    if (!std::isfinite(cols)) return stBadSize;  // a column count must be a number
    s->colsGiven = true;
    const int64_t k = clampToInt64(cols);
    s->cols = k <= 0 ? 0 : (k > INT32_MAX ? INT32_MAX : int32_t(k));
    if (s->cols == 0) s->none = true;
  }
  if (rows == INFINITY) return stOk;
  s->all = false;
  const int64_t m = clampToInt64(rows);
  s->rows = m <= 0 ? 0 : (m > INT32_MAX ? INT32_MAX : m);
  if (s->rows == 0) s->none = true;
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Precisions

int32_t parsePrecision(EngineContext* ctx, int32_t* size, uint8_t* isUnsigned, uint8_t* swap, uint8_t* isChar,
                       uint8_t* isFloat, uint8_t* keepClass) {
  char text[12];
  int32_t length = 0;
  int32_t st = getText(ctx, 0, text, 11, &length);
  if (st != stOk) return st;
  const char* name = text;
  if (keepClass) {
    *keepClass = 0;
    if (length > 0 && text[0] == '*') {
      *keepClass = 1;
      ++name;
      --length;
    }
  }
  for (const PrecisionRow* row = kPrecisionTable; row->name[0] != 0; ++row) {
    if (!textEquals(row->name, -1, name, length, 0)) continue;
    if (size) *size = row->size;
    if (isUnsigned) *isUnsigned = row->isUnsigned;
    if (swap) *swap = row->swap;
    if (isChar) *isChar = row->isChar;
    if (isFloat) *isFloat = row->isFloat;
    return stOk;
  }
  return stUnknownOpt;
}

// ---------------------------------------------------------------------------
// Reading

int32_t opFread(EngineContext* ctx, int32_t fromString, int32_t nargin, int32_t nargout) {
  if (nargin > 3) return stTooManyArgin;
  if (nargin < 1) return stTooFewArgin;
  if (nargout > 2) return stTooManyArgout;
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;

  Layout l;
  if (nargin == 3 &&
      (st = parsePrecision(ctx, &l.size, &l.isUnsigned, &l.swap, &l.isChar, &l.isFloat, &l.keepClass)) != stOk)
    return st;
  ReadShape shape;
  if (nargin >= 2 && (st = readShape(ctx, nargin - 2, &shape)) != stOk) return st;
  if (shape.none) {
    dropValues(ctx, 0, nargin);
    return pushEmptyRead(ctx, outputs);
  }

  // The source. The arguments stay until the data are read, so that a read
  // that must be tried again finds the instruction's arguments as they were.
  const int32_t sourceDepth = nargin - 1;
  int32_t fd = 0;
  const uint16_t* chars = nullptr;
  const uint8_t* bytes = nullptr;
  int64_t available = 0;
  if (!fromString) {
    double x = 0;
    if ((st = getRealScalar(ctx, sourceDepth, &x)) != stOk) return st;
    fd = clampToInt32(x);
    if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  } else if (isCharArray(ctx, sourceDepth)) {
    int32_t n = 0;
    void* data = nullptr;
    // checked above; this only reads the view again
    (void)getIntegerArray(ctx, sourceDepth, nullptr, nullptr, &n, nullptr, nullptr, &data);
    chars = static_cast<const uint16_t*>(data);
    available = n;
  } else {
    int32_t n = 0, esize = 0;
    void* data = nullptr;
    if ((st = getIntegerArray(ctx, sourceDepth, nullptr, nullptr, &n, &esize, nullptr, &data)) != stOk) return st;
    if (esize != 1) return stWrongType;
    bytes = static_cast<const uint8_t*>(data);
    available = n;
  }

  const int32_t cols = shape.cols;
  const int64_t rowBytes = int64_t(cols) * l.size;
  int64_t rows;
  if (fromString) {
    rows = available / rowBytes;
    if (!shape.all && shape.rows < rows) rows = shape.rows;
  } else {
    rows = shape.all ? 1 : shape.rows;
  }
  if (rows > INT32_MAX) rows = INT32_MAX;

  uint8_t* elements = nullptr;
  if ((st = pushLayoutArray(ctx, l, int32_t(rows), cols, &elements)) != stOk) return st;

  if (fromString) {
    const int64_t n = rows * rowBytes;
    if (chars) {
      for (int64_t k = 0; k < n; ++k) elements[k] = uint8_t(chars[k]);  // the low byte of each character
    } else if (n > 0) {
      std::memcpy(elements, bytes, size_t(n));
    }
  } else {
    int64_t want;
    if (shape.all) {
      // As much as the free space holds, leaving room for the count and,
      // when the data become doubles, for the converted copy.
      const int64_t elementsUnit = reinterpret_cast<uint64_t*>(elements) - ctx->dataBase;
      const int64_t room = int64_t(ctx->dataCapacity) - elementsUnit - 4;
      const bool converts = !l.keepClass && !(l.isFloat && l.size == 8);
      int64_t most = room <= 0 ? 0 : (converts ? room * 8 / (l.size + 8) : room * 8 / l.size);
      if (most > kMaxArrayElements) most = kMaxArrayElements;
      if (most > INT32_MAX / l.size) most = INT32_MAX / l.size;
      most -= most % cols;
      want = most * l.size;
    } else {
      want = rows * rowBytes;
      if (want > INT32_MAX) want = INT32_MAX - INT32_MAX % rowBytes;
    }
    (void)streamIoControl(ctx, fd, iocPrepareRead, 0, nullptr, nullptr);  // the device's own business
    int32_t got = 0;
    st = streamRead(ctx, fd, reinterpret_cast<char*>(elements), int32_t(want), 0, &got);
    if (st == stOk && shape.all && got >= want) st = stDataOverflow;
    if (st != stOk) {
      dropValues(ctx, 0, 1);
      return st;
    }
    rows = got / rowBytes;
    setTopRows(ctx, int32_t(rows));  // the elements stay where they were read
  }
  if (l.swap) reverseElementBytes(elements, rows * cols, l.size);
  dropValues(ctx, 1, nargin);

  if (!l.keepClass) {
    st = convertToFloat(ctx, 0, 0, nullptr);
  } else if (l.isChar) {
    st = convertToInteger(ctx, 0, 2, 1);
    if (st == stOk) {
      ValueHeader* h = nullptr;
      uint64_t* data = nullptr;
      locateValue(ctx, 0, &h, &data);
      h->w2 = bkCharArray;
      auto* words = reinterpret_cast<uint32_t*>(data);
      if (!shape.colsGiven && rows > 0) {  // a row of characters
        words[2] = 1;
        words[3] = uint32_t(rows);
      }
    }
  }
  if (st != stOk) return st;
  if (outputs >= 2) {
    if ((st = pushRealScalar(ctx, double(rows) * cols)) != stOk) return st;
    rollValues(ctx, 2, 1);
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Writing

int32_t opFwrite(EngineContext* ctx, char selector, int32_t nargin) {
  const int32_t full = selector == 'f' ? 3 : 2;
  if (nargin > full) return stTooManyArgin;
  if (nargin < full - 1) return stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  Layout l;
  // The precision stays on the stack until the end, so that a write that
  // must be tried again runs on the same arguments.
  const bool hasPrecision = nargin == full;
  if (hasPrecision &&
      (st = parsePrecision(ctx, &l.size, &l.isUnsigned, &l.swap, nullptr, &l.isFloat, nullptr)) != stOk)
    return st;
  const int32_t dataDepth = hasPrecision ? 1 : 0;
  int32_t fd = 0;
  if (selector == 'f') {
    double x = 0;
    if ((st = getRealScalar(ctx, nargin - 1, &x)) != stOk) return st;
    fd = clampToInt32(x);
    if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  }

  if (l.isFloat) st = convertToFloat(ctx, dataDepth, l.size == 4 ? 1 : 0, nullptr);
  else st = convertToInteger(ctx, dataDepth, l.size, l.isUnsigned);
  if (st != stOk) return st;
  int32_t count = 0;
  void* source = nullptr;
  if (l.isFloat && l.size == 8) {
    double* re = nullptr;
    st = getDoubleArray(ctx, dataDepth, nullptr, nullptr, &count, &re, nullptr);
    source = re;
  } else if (l.isFloat) {
    float* re = nullptr;
    st = getSingleArray(ctx, dataDepth, nullptr, nullptr, &count, &re, nullptr);
    source = re;
  } else {
    st = getIntegerArray(ctx, dataDepth, nullptr, nullptr, &count, nullptr, nullptr, &source);
  }
  if (st != stOk) return st;

  const int64_t total = int64_t(count) * l.size;
  if (total > INT32_MAX) return stObjTooLarge;
  int32_t n = int32_t(total);
  char* buffer = nullptr;
  if ((st = reserveCharArray(ctx, &n, &buffer)) != stOk) return st;
  if (total > 0) std::memcpy(buffer, source, size_t(total));  // the real parts, in storage order
  if (l.swap) reverseElementBytes(reinterpret_cast<uint8_t*>(buffer), count, l.size);

  switch (selector) {
    case 'f':
      st = streamWrite(ctx, fd, buffer, int32_t(total));
      dropValues(ctx, 0, 1);
      if (st != stOk) return st;
      dropValues(ctx, 0, nargin);
      return pushRealScalar(ctx, count);
    case 's':
      if ((st = finishCharArray(ctx, int32_t(total))) != stOk) return st;
      break;
    default: topBytesToUint8Row(ctx, int32_t(total)); break;
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

// ---------------------------------------------------------------------------
// map2int

namespace {

enum MapClass { mcUint8, mcUint16, mcUint32, mcUint64, mcInt8, mcInt16, mcInt32, mcInt64 };

struct MapClassRow {
  const char* name;
  int32_t size;
  uint8_t isUnsigned;
  double range;  // F: the width of the class's range, just short of its top
};

const MapClassRow kMapClasses[8] = {
    {"uint8", 1, 1, 255.999},         {"uint16", 2, 1, 65535.999},
    {"uint32", 4, 1, 4294967295.999}, {"uint64", 8, 1, 18446744073709551616.0},
    {"int8", 1, 0, 255.999},          {"int16", 2, 0, 65535.999},
    {"int32", 4, 0, 4294967295.999},  {"int64", 8, 0, 18446744073709551616.0},
};

// The class bits of t (the position in the class's range, from 0); every
// conversion saturates, and NaN gives 0.
uint64_t mapBits(int32_t cls, double t) {
  if (std::isnan(t)) return 0;
  switch (cls) {
    case mcUint8: return std::min<uint64_t>(clampToUint64(t), 0xFF);
    case mcUint16: return std::min<uint64_t>(clampToUint64(t), 0xFFFF);
    case mcUint32: return std::min<uint64_t>(clampToUint64(t), 0xFFFFFFFFu);
    case mcUint64: return clampToUint64(t);
    case mcInt8: {
      int64_t v = clampToInt64(t - 128);
      v = v < -128 ? -128 : (v > 127 ? 127 : v);
      return uint64_t(v);
    }
    case mcInt16: {
      int64_t v = clampToInt64(t - 32768);
      v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
      return uint64_t(v);
    }
    case mcInt32: return std::min<uint64_t>(clampToUint64(t), 0xFFFFFFFFu) ^ 0x80000000u;
    default: return clampToUint64(t) ^ (uint64_t{1} << 63);
  }
}

}  // namespace

int32_t builtinMap2int(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  (void)nargout;
  (void)data;
  if (nargin < 1 || nargin == 2) return stTooFewArgin;
  if (nargin > 4) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, "a[rrS");
  if (st != stOk) return st;
  double lo = 0, hi = 1;
  int32_t cls = mcUint8;
  if (nargin == 4) {
    char name[8];
    int32_t length = 0;
    st = getText(ctx, 0, name, int32_t(sizeof name), &length);
    if (st == stObjTooLarge) return stUnknownOpt;
    if (st != stOk) return st;
    cls = -1;
    for (int32_t k = 0; k < 8; ++k)
      if (textEquals(kMapClasses[k].name, -1, name, length, 0)) cls = k;
    if (cls < 0) return stUnknownOpt;
  }
  if (nargin >= 3) {
    (void)getRealScalar(ctx, nargin - 2, &lo);  // checkArgs made both real scalars
    (void)getRealScalar(ctx, nargin - 3, &hi);
  }
  int32_t ndims = 0, count = 0;
  const int32_t* dimsOfX = nullptr;
  double* x = nullptr;
  if ((st = getDoubleArray(ctx, nargin - 1, &ndims, &dimsOfX, &count, &x, nullptr)) != stOk) return st;
  int32_t dims[kMaxDims];
  for (int32_t k = 0; k < ndims && k < kMaxDims; ++k) dims[k] = dimsOfX[k];

  const MapClassRow& row = kMapClasses[cls];
  void* out = nullptr;
  if ((st = pushNewTypedArray(ctx, ndims, dims, row.size, row.isUnsigned, &out)) != stOk) return st;
  const double s = 1 / (hi - lo);
  auto* bytes = static_cast<uint8_t*>(out);
  for (int32_t k = 0; k < count; ++k) {
    double v = x[k];
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    const double t = (v - lo) * s * row.range;
    const uint64_t bits = mapBits(cls, t);
    std::memcpy(bytes + int64_t(k) * row.size, &bits, size_t(row.size));  // the low bytes
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

BuiltinEntry map2intEntry() {
  BuiltinEntry e{};
  e.fn = entryFn(&builtinMap2int);
  e.data = 0;
  e.classWord = 0;
  std::strncpy(e.name, "map2int", sizeof e.name - 1);
  e.minIn = 1;
  e.maxIn = 4;
  e.minOut = 1;
  e.maxOut = 1;
  return e;
}
