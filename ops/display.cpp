// Value display and the format command.
//
// showValue turns the top value into the lines the user sees: pages of
// numbers, characters and logicals, descriptor lines of typed and N-d
// arrays, one-line summaries of lists, structures and cells. The text is put
// together in the free data space above the top value (nothing is pushed
// while a value is shown) and written out row by row, and inside a row
// whenever the buffer comes within 30 bytes of its end.
#include "ops/display.h"

#include <cmath>
#include <cstring>

#include "engine/format.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "ops/ops.h"

namespace {

// The buffer is written out when fewer than this many bytes are left.
constexpr int32_t kFlushMargin = 30;
// Lists are only named when the free data space is smaller than this.
constexpr int32_t kListMinimumBytes = 100;
// With less free data space than this the display works in a buffer of its
// own of this size, so that no number is ever cut.
constexpr int32_t kSmallBufferBytes = 512;
// Decimals beyond this add nothing but digits of rounding noise.
constexpr int32_t kMaxDisplayDigits = 100;
// Room that one element of a page or one list summary needs, beyond its
// decimals.
constexpr int32_t kElementRoom = 96;

// Where the text of the value being shown goes.
struct LineOut {
  EngineContext* ctx;
  int32_t fd;
  char* buf;
  int32_t cap;
  int32_t pos;
};

void put(LineOut* o, char c) {
  if (o->pos + 1 < o->cap) o->buf[o->pos++] = c;
}

void putText(LineOut* o, const char* text) { appendText(o->buf, &o->pos, text, o->cap); }

void putChars(LineOut* o, const char* text, int32_t n) { appendChars(o->buf, &o->pos, text, n, o->cap); }

// Writes what the buffer holds (no line end) and asks for a break.
int32_t flush(LineOut* o) {
  if (o->pos == 0) return stOk;
  const int32_t st = streamWrite(o->ctx, o->fd, o->buf, o->pos);
  o->pos = 0;
  if (st != stOk) return st;
  return pollInterrupt(o->ctx) ? stHalted : stOk;
}

// Ends an output line: the buffer, the line end, a break test.
int32_t endLine(LineOut* o) {
  int32_t st = stOk;
  if (o->pos > 0) st = streamWrite(o->ctx, o->fd, o->buf, o->pos);
  o->pos = 0;
  if (st == stOk) st = streamNewline(o->ctx, o->fd);
  if (st != stOk) return st;
  return pollInterrupt(o->ctx) ? stHalted : stOk;
}

// Makes room for `need` bytes before an element is written.
int32_t roomFor(LineOut* o, int32_t need) {
  if (o->pos > 0 && int64_t(o->cap) - o->pos < need) return flush(o);
  return stOk;
}

// The buffer is written out once its position reaches the margin.
int32_t afterElement(LineOut* o) {
  if (o->pos >= o->cap - kFlushMargin) return flush(o);
  return stOk;
}

int32_t displayDigits(const EngineContext* ctx) {
  int32_t p = ctx->displayDigits;
  if (p < 0) return 0;
  return p > kMaxDisplayDigits ? kMaxDisplayDigits : p;
}

// Integer-valued and below the bound in magnitude (NaN and Inf are not).
template <typename T>
bool allIntegers(const T* re, const T* im, int64_t count, double bound) {
  for (int64_t k = 0; k < count; ++k) {
    const double x = double(re[k]);
    if (!(x == std::floor(x + 0.5) && std::fabs(x) < bound)) return false;
    if (im) {
      const double y = double(im[k]);
      if (!(y == std::floor(y + 0.5) && std::fabs(y) < bound)) return false;
    }
  }
  return true;
}

// The precision and conversion of a page of doubles or singles.
template <typename T>
void pagePrecision(const EngineContext* ctx, const T* re, const T* im, int64_t count, double bound, int32_t* p,
                   char* conversion) {
  if (ctx->displayMode == 'F') {
    *p = displayDigits(ctx);
    *conversion = 'f';
    return;
  }
  *conversion = ctx->displayMode;
  *p = allIntegers(re, im, count, bound) ? 0 : displayDigits(ctx);
}

// The conversion of a number written inline in a list summary.
char inlineConversion(const EngineContext* ctx) { return ctx->displayMode == 'F' ? 'f' : ctx->displayMode; }

// A page in mode '+': "+" for a nonzero element, else a blank.
template <typename T>
int32_t signPage(LineOut* o, int32_t rows, int32_t cols, const T* re, const T* im, bool full) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int64_t k = int64_t(r) * cols + c;
      // A NaN compares unequal to 0 and so counts as nonzero.
      const bool nonzero = re[k] != 0 || (im && im[k] != 0);
      if (int32_t st = roomFor(o, 2); st != stOk) return st;
      put(o, nonzero ? '+' : ' ');
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (full) {
      if (int32_t st = endLine(o); st != stOk) return st;
    }
  }
  return stOk;
}

int32_t doublePage(LineOut* o, int32_t rows, int32_t cols, const double* re, const double* im) {
  EngineContext* ctx = o->ctx;
  const int64_t count = int64_t(rows) * cols;
  if (count == 0) {
    putText(o, " []");
    return endLine(o);
  }
  if (ctx->displayMode == '+') return signPage(o, rows, cols, re, im, true);
  int32_t p;
  char conversion;
  pagePrecision(ctx, re, im, count, 1e7, &p, &conversion);
  const int32_t width = im ? (p + 4) * 2 : p + 5;
  const int32_t need = 2 * p + kElementRoom;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int64_t k = int64_t(r) * cols + c;
      if (int32_t st = roomFor(o, need); st != stOk) return st;
      put(o, ' ');
      if (im)
        formatComplex(o->buf, &o->pos, re[k], im[k], p, conversion, width, 0, 0, ctx->imaginaryUnit, 0, 0, 0,
                      o->cap);
      else formatDouble(o->buf, &o->pos, re[k], p, conversion, width, 0, 0, 0, 0, 0, 0, o->cap);
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (int32_t st = endLine(o); st != stOk) return st;
  }
  return stOk;
}

// Singles: the integer bound is 1e5, complex elements use the compact form,
// and a tagged value is followed by its class.
int32_t singlePage(LineOut* o, int32_t rows, int32_t cols, const float* re, const float* im, bool tag, bool full) {
  EngineContext* ctx = o->ctx;
  const int64_t count = int64_t(rows) * cols;
  if (count == 0) {
    putText(o, full ? " []" : "[]");
    return full ? endLine(o) : stOk;
  }
  if (ctx->displayMode == '+') return signPage(o, rows, cols, re, im, full);
  int32_t p;
  char conversion;
  pagePrecision(ctx, re, im, count, 1e5, &p, &conversion);
  const int32_t need = 2 * p + kElementRoom;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int64_t k = int64_t(r) * cols + c;
      if (int32_t st = roomFor(o, need); st != stOk) return st;
      if (full) put(o, ' ');
      if (im)
        formatComplex(o->buf, &o->pos, double(re[k]), double(im[k]), p, conversion, full ? (p + 4) * 2 : 0, 1, 0,
                      ctx->imaginaryUnit, 0, 0, 0, o->cap);
      else formatDouble(o->buf, &o->pos, double(re[k]), p, conversion, full ? p + 5 : 0, 0, 0, 0, 0, 0, 0, o->cap);
      if (tag) putText(o, im ? " (single)" : "single");
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (full) {
      if (int32_t st = endLine(o); st != stOk) return st;
    }
  }
  return stOk;
}

// Element k of an integer array, sign- or zero-extended.
int64_t integerElement(const void* data, int32_t elementSize, bool isUnsigned, int64_t k) {
  switch (elementSize) {
    case 1: {
      const uint8_t v = static_cast<const uint8_t*>(data)[k];
      return isUnsigned ? int64_t(v) : int64_t(int8_t(v));
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(data) + 2 * k, 2);
      return isUnsigned ? int64_t(v) : int64_t(int16_t(v));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * k, 4);
      return isUnsigned ? int64_t(v) : int64_t(int32_t(v));
    }
    default: {
      int64_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(data) + 8 * k, 8);
      return v;
    }
  }
}

// "int8", "uint16" ...
void putClassSuffix(LineOut* o, int32_t elementSize, bool isUnsigned) {
  if (isUnsigned) put(o, 'u');
  switch (elementSize) {
    case 1: putText(o, "int8"); break;
    case 2: putText(o, "int16"); break;
    case 4: putText(o, "int32"); break;
    default: putText(o, "int64"); break;
  }
}

int32_t integerFieldWidth(int32_t elementSize, bool isUnsigned) {
  int32_t w;
  switch (elementSize) {
    case 1: w = 4; break;
    case 2: w = 6; break;
    case 4: w = 11; break;
    default: w = 21; break;
  }
  return isUnsigned ? w : w + 1;
}

int32_t integerPage(LineOut* o, int32_t elementSize, bool isUnsigned, int32_t rows, int32_t cols, const void* data,
                    bool classSuffix, bool full, bool plusMode) {
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) return stWrongTypeArg;
  const int64_t count = int64_t(rows) * cols;
  if (count == 0) {
    putText(o, full ? " []" : "[]");
    return full ? endLine(o) : stOk;
  }
  const int32_t width = full ? integerFieldWidth(elementSize, isUnsigned) : 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int64_t k = int64_t(r) * cols + c;
      const int64_t v = integerElement(data, elementSize, isUnsigned, k);
      if (int32_t st = roomFor(o, kElementRoom); st != stOk) return st;
      if (plusMode) put(o, v != 0 ? '+' : ' ');
      else formatInt64(o->buf, &o->pos, v, isUnsigned ? 1 : 0, width, 0, 0, 0, 1, o->cap);
      if (classSuffix) putClassSuffix(o, elementSize, isUnsigned);
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (full) {
      if (int32_t st = endLine(o); st != stOk) return st;
    }
  }
  return stOk;
}

// A line feed ends the output line. Without a codec every character is
// written as its low byte, so a low byte of 10 is a line feed; through a
// codec only the line feed itself is (U+4E0A has the low byte 10 too).
bool endsLine(const EngineContext* ctx, uint16_t ch) {
  return ch == 10 || (ctx->textCodec.encode == nullptr && (ch & 0xFF) == 10);
}

// One character of text: below 128 as it is, else through the codec (a
// surrogate pair as one character) or as its low byte.
void putCharacter(LineOut* o, const uint16_t* chars, int32_t count, int32_t* index) {
  const uint16_t ch = chars[*index];
  if (ch < 128) {
    put(o, char(ch));
    ++*index;
    return;
  }
  int32_t pos = o->pos;
  // The bounded appenders keep one byte free; so does this.
  if (encodeCodecCharacter(o->ctx, chars, count, index, reinterpret_cast<uint8_t*>(o->buf), &pos, o->cap - 1) == 0)
    ++*index;  // no room: the character is dropped rather than looping
  o->pos = pos;
}

int32_t charPage(LineOut* o, int32_t rows, int32_t cols, const uint16_t* data) {
  if (int64_t(rows) * cols == 0) {
    putText(o, " ''");
    return endLine(o);
  }
  for (int32_t r = 0; r < rows; ++r) {
    const uint16_t* row = data + int64_t(r) * cols;
    int32_t k = 0;
    while (k < cols) {
      if (endsLine(o->ctx, row[k])) {
        if (int32_t st = endLine(o); st != stOk) return st;
        ++k;
        continue;
      }
      if (int32_t st = roomFor(o, 8); st != stOk) return st;
      putCharacter(o, row, cols, &k);
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (int32_t st = endLine(o); st != stOk) return st;
  }
  return stOk;
}

int32_t logicalPage(LineOut* o, bool plusMode, int32_t rows, int32_t cols, const uint8_t* data) {
  const int64_t count = int64_t(rows) * cols;
  if (count == 0) {
    putText(o, " []");
    return endLine(o);
  }
  if (count == 1) {
    putText(o, data[0] ? "true" : "false");
    return endLine(o);
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const bool on = data[int64_t(r) * cols + c] != 0;
      if (int32_t st = roomFor(o, 4); st != stOk) return st;
      if (plusMode) {
        put(o, on ? '+' : ' ');
      } else {
        put(o, ' ');
        put(o, on ? 'T' : 'F');
      }
      if (int32_t st = afterElement(o); st != stOk) return st;
    }
    if (int32_t st = endLine(o); st != stOk) return st;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Arrays at the top level

// "(:,:,k) =" before page k of a 3-D value.
int32_t pageTitle(LineOut* o, int32_t k) {
  putText(o, "(:,:,");
  formatDouble(o->buf, &o->pos, double(k), 4, 'g', 0, 1, 0, 0, 0, 0, 0, o->cap);
  putText(o, ") =");
  return endLine(o);
}

int32_t showArray(LineOut* o, const ValueHeader* h) {
  EngineContext* ctx = o->ctx;
  ArrayPlanes a;
  int32_t st = readArray(ctx, 0, &a);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  // The element size of integer classes, 0 double, -1 single.
  const int32_t type = a.kind == akDouble ? 0 : a.kind == akSingle ? -1 : a.elementSize;
  const int32_t kind = h->w2;
  const bool isChar = kind == bkCharArray;
  const bool isLogical = kind == bkLogicalArray;
  const bool scalar2d = a.ndims == 2 && a.dims[0] == 1 && a.dims[1] == 1;
  if (a.ndims > 2 || (kind == bkNumericArray && !scalar2d) || (isLogical && a.count == 0)) {
    sizeClassText(o->buf, o->cap, &o->pos, type, a.isUnsigned, isLogical, isChar, a.ndims,
                  reinterpret_cast<const uint32_t*>(a.dims));
    if ((st = endLine(o)) != stOk) return st;
  }
  if (a.ndims >= 4) return stOk;
  const int32_t rows = a.dims[0];
  const int32_t cols = a.dims[1];
  const int32_t pages = a.ndims == 3 ? a.dims[2] : 1;
  const int64_t pageSize = int64_t(rows) * cols;
  for (int32_t k = 0; k < pages; ++k) {
    if (a.ndims == 3) {
      if (k > 0 && ctx->looseSpacing && (st = endLine(o)) != stOk) return st;
      if ((st = pageTitle(o, k + 1)) != stOk) return st;
    }
    const int64_t at = int64_t(k) * pageSize;
    if (type == 0) {
      const double* im = a.doubleIm();
      st = doublePage(o, rows, cols, a.doubleRe() + at, im ? im + at : nullptr);
    } else if (type == -1) {
      const float* im = a.singleIm();
      st = singlePage(o, rows, cols, a.singleRe() + at, im ? im + at : nullptr, scalar2d, true);
    } else if (isChar) {
      st = charPage(o, rows, cols, reinterpret_cast<const uint16_t*>(a.re) + at);
    } else if (isLogical) {
      st = logicalPage(o, ctx->displayMode == '+', rows, cols, a.re + at);
    } else {
      const void* page = a.re + at * type;
      st = integerPage(o, type, a.isUnsigned, rows, cols, page, scalar2d, true,
                       pageSize > 1 && ctx->displayMode == '+');
    }
    if (st != stOk) return st;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Lists, structures and cells


// Walks the elements of a list's data without reading past its end.
struct ElementWalk {
  uint64_t* at;
  uint64_t* end;
};

bool nextElement(ElementWalk* w, ElementRecord** rec, uint64_t** data) {
  if (w->end - w->at < 2) return false;
  auto* r = reinterpret_cast<ElementRecord*>(w->at);
  const int64_t units = valueUnits(r->flags, r->w1, r->w2);
  if (units < 0 || units > w->end - w->at - 2) return false;
  *rec = r;
  *data = w->at + 2;
  w->at += 2 + units;
  return true;
}

// "1x3 ..." for a value, "x..." when the room runs out.
void putDecimal(char* buffer, int32_t* pos, int64_t v, int32_t capacity) {
  formatInt64(buffer, pos, v, 0, 0, 0, 0, 0, 1, capacity);
}

void putClassName(LineOut* o, int32_t listKind) {
  int32_t len = 0;
  const char* name = pooledNameText(o->ctx, listKind, &len);
  if (name) putChars(o, name, len);
}

// A plain double 1-by-1 inside a list: always `digits` decimals (only 'g'
// drops the zeros); complex in the compact form.
void scalarSummary(LineOut* o, double re, const double* im) {
  EngineContext* ctx = o->ctx;
  if (ctx->displayMode == '+') {
    put(o, (re != 0 || (im && *im != 0)) ? '+' : ' ');
    return;
  }
  const int32_t p = displayDigits(ctx);
  const char conversion = inlineConversion(ctx);
  if (im) formatComplex(o->buf, &o->pos, re, *im, p, conversion, 0, 1, 0, ctx->imaginaryUnit, 0, 0, 0, o->cap);
  else formatDouble(o->buf, &o->pos, re, p, conversion, 0, 1, 0, 0, 0, 0, 0, o->cap);
}

// The name of a function reference ("@" and the name).
void functionRefSummary(LineOut* o, const ElementRecord* rec, const uint64_t* data) {
  put(o, '@');
  const int64_t bytes = 8 * int64_t(rec->w1);
  if (bytes < 4) return;
  int16_t length;
  std::memcpy(&length, data, 2);
  if (length < 0 || 4 + int64_t(length) > bytes) return;
  putChars(o, reinterpret_cast<const char*>(data) + 4, length);
}

// Text of at most 20 characters between single quotes.
void textSummary(LineOut* o, const uint16_t* chars, int32_t count) {
  put(o, '\'');
  int32_t k = 0;
  while (k < count) putCharacter(o, chars, count, &k);
  put(o, '\'');
}

void typedSummary(LineOut* o, const ElementRecord* rec, const uint64_t* data) {
  switch (rec->w2) {
    case bkInlineFunction: putText(o, "inline"); return;
    case bkFunctionRef: functionRefSummary(o, rec, data); return;
    case bkNumericArray:
    case bkCharArray:
    case bkLogicalArray: break;
    default: putText(o, "bin"); return;
  }
  if (rec->w1 < 1) {
    putText(o, "bin");
    return;
  }
  const ArrayView v{reinterpret_cast<const uint32_t*>(data)};
  const int32_t nd = v.ndims();
  if (nd < 2 || nd > kMaxDims || arrayHeaderUnits(nd) > rec->w1) {
    putText(o, "bin");
    return;
  }
  const bool scalar2d = nd == 2 && v.dim(0) == 1 && v.dim(1) == 1;
  const uint32_t cls = v.classCode();
  if (rec->w2 == bkCharArray) {
    if (nd == 2 && v.dim(0) <= 1 && v.dim(1) <= 20) {
      textSummary(o, static_cast<const uint16_t*>(v.elements()), int32_t(v.count()));
      return;
    }
    sizeClassText(o->buf, o->cap, &o->pos, 2, true, false, true, nd, v.dims());
    return;
  }
  if (rec->w2 == bkLogicalArray) {
    if (scalar2d) {
      putText(o, *static_cast<const uint8_t*>(v.elements()) ? "true" : "false");
      return;
    }
    sizeClassText(o->buf, o->cap, &o->pos, 1, true, true, false, nd, v.dims());
    return;
  }
  const bool isSingle = cls == ccSingle || cls == ccComplexSingle;
  const bool isDouble = cls == ccDouble || cls == ccComplexDouble;
  if (scalar2d && isSingle) {
    const auto* re = static_cast<const float*>(v.elements());
    singlePage(o, 1, 1, re, cls == ccComplexSingle ? re + 1 : nullptr, true, false);
    return;
  }
  if (scalar2d && !isDouble) {
    integerPage(o, classElementSize(cls), (cls & 128) != 0, 1, 1, v.elements(), true, false, false);
    return;
  }
  const int32_t type = isSingle || isDouble ? 0 : classElementSize(cls);
  sizeClassText(o->buf, o->cap, &o->pos, type, (cls & 128) != 0, false, false, nd, v.dims());
}

// The summary of one list element.
void elementSummary(LineOut* o, const ElementRecord* rec, const uint64_t* data) {
  const int32_t flags = rec->flags;
  if (isPlainMatrix(flags)) {
    const int64_t count = int64_t(rec->w1) * rec->w2;
    const auto* re = reinterpret_cast<const double*>(data);
    if (count == 0) {
      putText(o, "[]");
    } else if (count == 1) {
      scalarSummary(o, re[0], (flags & vfComplex) ? re + 1 : nullptr);
    } else {
      putText(o, (flags & vfComplex) ? "complex " : "real ");
      putDecimal(o->buf, &o->pos, rec->w1, o->cap);
      put(o, 'x');
      putDecimal(o->buf, &o->pos, rec->w2, o->cap);
    }
    return;
  }
  if (flags & vfList) {
    switch (rec->w2) {
      case lkPlainList: putText(o, rec->w1 == 0 ? "{}" : "list"); return;
      case lkStruct: putText(o, "struct"); return;
      case lkCellArray: putText(o, "cell"); return;
      default:
        putClassName(o, rec->w2);
        putText(o, " object");
        return;
    }
  }
  if (flags & vfTyped) {
    typedSummary(o, rec, data);
    return;
  }
  putText(o, "bin");
}

int32_t summaryInLine(LineOut* o, const ElementRecord* rec, const uint64_t* data) {
  if (int32_t st = roomFor(o, 2 * displayDigits(o->ctx) + 2 * kElementRoom); st != stOk) return st;
  elementSummary(o, rec, data);
  return afterElement(o);
}

int32_t showList(LineOut* o, const ValueHeader* h, uint64_t* data, int32_t freeBytes) {
  EngineContext* ctx = o->ctx;
  const int32_t kind = h->w2;
  int32_t st;
  // An empty cell array keeps its dimension row and is shown by its size.
  if (h->w1 == 0 && (kind == lkPlainList || kind == lkStruct)) {
    putText(o, kind == lkStruct ? " (empty struct)" : " {}");
    return endLine(o);
  }
  if (freeBytes < kListMinimumBytes) {
    const char* word = kind == lkPlainList ? " list" : kind == lkStruct ? " struct" : " object";
    putText(o, kind == lkCellArray ? " cell" : word);
    return endLine(o);
  }
  if (kind == lkCellArray) {
    int32_t nd = 0;
    const int32_t* dims = nullptr;
    const uint32_t empty[2] = {0, 0};
    if (getCellArray(ctx, 0, &nd, &dims, nullptr, nullptr) == stOk && nd >= 2)
      sizeClassText(o->buf, o->cap, &o->pos, -2, false, false, false, nd, reinterpret_cast<const uint32_t*>(dims));
    else sizeClassText(o->buf, o->cap, &o->pos, -2, false, false, false, 2, empty);
    return endLine(o);
  }
  ElementWalk walk{data, data + h->w1};
  ElementRecord* rec;
  uint64_t* element;
  if (kind == lkPlainList) {
    putText(o, " {");
    bool first = true;
    while (nextElement(&walk, &rec, &element)) {
      if (!first) put(o, ',');
      first = false;
      if ((st = summaryInLine(o, rec, element)) != stOk) return st;
    }
    put(o, '}');
    return endLine(o);
  }
  // A structure, or an object shown by its class and its fields.
  if (isObjectKind(kind)) {
    putClassName(o, kind);
    putText(o, " object");
    if ((st = endLine(o)) != stOk) return st;
  }
  while (nextElement(&walk, &rec, &element)) {
    int32_t len = 0;
    const char* name = pooledNameText(ctx, rec->name, &len);
    if (name) putChars(o, name, len);
    putText(o, ": ");
    if ((st = summaryInLine(o, rec, element)) != stOk) return st;
    if ((st = endLine(o)) != stOk) return st;
  }
  return stOk;
}

// "<inline function>" or "@name".
int32_t showFunctionValue(LineOut* o, const ValueHeader* h, const uint64_t* data) {
  if (h->w2 == bkInlineFunction) {
    putText(o, "<inline function>");
  } else {
    const ElementRecord rec{h->flags, h->w1, h->w2, 0};
    functionRefSummary(o, &rec, data);
  }
  return endLine(o);
}

int32_t showBody(LineOut* o, const ValueHeader* h, uint64_t* data, int32_t freeBytes) {
  const int32_t flags = h->flags;
  if (flags & vfList) return showList(o, h, data, freeBytes);
  if (flags & vfTyped) {
    switch (h->w2) {
      case bkInlineFunction:
      case bkFunctionRef: return showFunctionValue(o, h, data);
      case bkNumericArray:
      case bkCharArray:
      case bkLogicalArray: return showArray(o, h);
      default: return stWrongTypeArg;
    }
  }
  if (!isPlainMatrix(flags)) return stWrongTypeArg;
  const auto* re = reinterpret_cast<const double*>(data);
  const int64_t count = int64_t(h->w1) * h->w2;
  return doublePage(o, h->w1, h->w2, re, (flags & vfComplex) ? re + count : nullptr);
}

// Runs a page function on a buffer of the caller's.
template <typename F>
int32_t onBuffer(EngineContext* ctx, int32_t fd, int32_t capacity, char* buffer, F&& page) {
  if (buffer == nullptr || capacity < 1) return stDataOverflow;
  LineOut o{ctx, fd, buffer, capacity, 0};
  const int32_t st = page(&o);
  if (st != stOk) return st;
  return flush(&o);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page functions

int32_t showDoubleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols, const double* re,
                         const double* im, int32_t capacity, char* buffer) {
  return onBuffer(ctx, fd, capacity, buffer, [&](LineOut* o) { return doublePage(o, rows, cols, re, im); });
}

int32_t showSingleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols, const float* re,
                         const float* im, bool tag, bool full, int32_t capacity, char* buffer) {
  return onBuffer(ctx, fd, capacity, buffer,
                  [&](LineOut* o) { return singlePage(o, rows, cols, re, im, tag, full); });
}

int32_t showIntegerArray(EngineContext* ctx, int32_t fd, int32_t elementSize, bool isUnsigned, int32_t rows,
                         int32_t cols, const void* data, bool classSuffix, bool full, bool plusMode,
                         int32_t capacity, char* buffer) {
  return onBuffer(ctx, fd, capacity, buffer, [&](LineOut* o) {
    return integerPage(o, elementSize, isUnsigned, rows, cols, data, classSuffix, full, plusMode);
  });
}

int32_t showCharArray(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols, const uint16_t* data,
                      int32_t capacity, char* buffer) {
  return onBuffer(ctx, fd, capacity, buffer, [&](LineOut* o) { return charPage(o, rows, cols, data); });
}

int32_t showLogicalArray(EngineContext* ctx, int32_t fd, bool plusMode, int32_t rows, int32_t cols,
                         const uint8_t* data, int32_t capacity, char* buffer) {
  return onBuffer(ctx, fd, capacity, buffer,
                  [&](LineOut* o) { return logicalPage(o, plusMode, rows, cols, data); });
}

void sizeClassText(char* buffer, int32_t capacity, int32_t* position, int32_t type, bool isUnsigned, bool logical,
                   bool isChar, int32_t ndims, const uint32_t* dims) {
  if (buffer == nullptr || position == nullptr || *position < 0) return;
  if (int64_t(capacity) - *position < 20) return;
  const bool cell = type == -2;
  const bool scalar2d = !cell && ndims == 2 && dims && dims[0] == 1 && dims[1] == 1;
  if (!scalar2d && dims) {
    for (int32_t k = 0; k < ndims; ++k) {
      if (int64_t(capacity) - *position < 10) {
        appendText(buffer, position, "x...", capacity);
        break;
      }
      if (k > 0) appendText(buffer, position, "x", capacity);
      putDecimal(buffer, position, dims[k], capacity);
    }
    appendText(buffer, position, " ", capacity);
  }
  if (isChar) {
    appendText(buffer, position, "char ", capacity);
  } else if (logical) {
    appendText(buffer, position, "logical ", capacity);
  } else if (type > 0) {
    if (isUnsigned) appendText(buffer, position, "u", capacity);
    switch (type) {
      case 1: appendText(buffer, position, "int8 ", capacity); break;
      case 2: appendText(buffer, position, "int16 ", capacity); break;
      case 4: appendText(buffer, position, "int32 ", capacity); break;
      case 8: appendText(buffer, position, "int64 ", capacity); break;
      default: appendText(buffer, position, "??? ", capacity); break;
    }
  } else if (type == -1) {
    appendText(buffer, position, "single ", capacity);
  } else if (cell) {
    appendText(buffer, position, "cell ", capacity);
  }
  appendText(buffer, position, scalar2d ? (logical ? "value" : "number") : "array", capacity);
}

// ---------------------------------------------------------------------------
// The engine's entries

int32_t showValue(EngineContext* ctx, int32_t fd, bool pop) {
  if (ctx->descUsed < 3) return stIllegal;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  if ((h->flags & vfKindMask) == vfVoid) {
    if (pop) dropValues(ctx, 0, 1);
    return stOk;
  }
  (void)streamBuffering(ctx, fd, 1);  // buffering is only a hint
  int32_t freeBytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &freeBytes, &space);
  // The free data space is the line buffer; when it is very small a buffer
  // of the display's own takes its place.
  char small[kSmallBufferBytes];
  LineOut o{ctx, fd, static_cast<char*>(space), freeBytes, 0};
  if (freeBytes < kSmallBufferBytes) {
    o.buf = small;
    o.cap = kSmallBufferBytes;
  }
  int32_t st = ctx->looseSpacing ? streamNewline(ctx, fd) : stOk;
  if (st == stOk) st = showBody(&o, h, data, freeBytes);
  if (st == stOk) st = flush(&o);
  if (st == stOk) {
    if (pop) dropValues(ctx, 0, 1);
    if (ctx->looseSpacing) st = streamNewline(ctx, fd);
  }
  (void)streamBuffering(ctx, fd, 0);  // buffering is only a hint
  return st;
}

int32_t showNamedValue(EngineContext* ctx, int32_t variable, int32_t flag, int32_t popFlag) {
  if (ctx->descUsed < 3) return stIllegal;
  (void)streamBuffering(ctx, 1, 1);  // buffering is only a hint
  char name[kSlotNameBytes + 1];
  const int32_t length = copyLocalVariableName(ctx, variable, name);
  char line[36];
  int32_t pos = 0;
  if (length > 0) appendChars(line, &pos, name, length, int32_t(sizeof line));
  else appendText(line, &pos, "???", int32_t(sizeof line));
  appendText(line, &pos, " =", int32_t(sizeof line));
  int32_t st = ctx->looseSpacing ? streamNewline(ctx, 1) : stOk;
  if (st == stOk) st = streamWrite(ctx, 1, line, pos);
  if (st == stOk) st = streamNewline(ctx, 1);
  if (st == stOk) {
    const ValueHeader* h = valueHeaderAt(ctx, 0);
    if (flag == 0 && (h->flags & vfList) && isObjectKind(h->w2)) st = stWrongTypeArg;
    else st = showValue(ctx, 1, popFlag != 0);
  }
  (void)streamBuffering(ctx, 1, 0);  // buffering is only a hint
  return st;
}

// ---------------------------------------------------------------------------
// format

namespace {

// The text of argument depth, at most 15 characters; 52 for a longer one.
int32_t formatWord(EngineContext* ctx, int32_t depth, char* word, int32_t* length) {
  const int32_t st = getText(ctx, depth, word, 16, length);
  if (st == stObjTooLarge) return stUnknownOpt;
  return st;
}

bool is(const char* word, int32_t length, const char* text) { return textEquals(word, length, text, -1, 0) != 0; }

}  // namespace

int32_t opFormat(EngineContext* ctx, int32_t nargin) {
  if (nargin < 0 || 3 * int64_t(nargin) > ctx->descUsed) return stIllegal;
  if (nargin > 2) return stTooManyArgin;
  char first[16], second[16];
  int32_t firstLength = 0, secondLength = 0;
  int32_t st = stOk;
  if (nargin >= 1 && (st = formatWord(ctx, nargin - 1, first, &firstLength)) != stOk) return st;
  if (nargin == 2 && (st = formatWord(ctx, 0, second, &secondLength)) != stOk) return st;

  int32_t digits = ctx->displayDigits;
  char mode = ctx->displayMode;
  char unit = ctx->imaginaryUnit;
  uint8_t loose = ctx->looseSpacing;
  if (nargin == 0) {
    mode = 'f';
    digits = 4;
  } else if (nargin == 1) {
    if (is(first, firstLength, "compact")) loose = 0;
    else if (is(first, firstLength, "loose")) loose = 1;
    else if (is(first, firstLength, "short")) mode = 'f', digits = 4;
    else if (is(first, firstLength, "long")) mode = 'f', digits = 15;
    else if (is(first, firstLength, "bank")) mode = 'F', digits = 2;
    else if (is(first, firstLength, "+")) mode = '+', digits = 4;
    else if (is(first, firstLength, "i")) unit = 'i';
    else if (is(first, firstLength, "j")) unit = 'j';
    else return stUnknownOpt;
  } else {
    if (secondLength != 1 || (second[0] != 'e' && second[0] != 'g')) return stUnknownOpt;
    if (is(first, firstLength, "short")) mode = second[0], digits = 4;
    else if (is(first, firstLength, "long")) mode = second[0], digits = 15;
    else if (is(first, firstLength, "bank")) mode = second[0], digits = 2;
    else if (is(first, firstLength, "+")) mode = '+', digits = 4;
    else return stUnknownOpt;
  }
  ctx->displayDigits = digits;
  ctx->displayMode = mode;
  ctx->imaginaryUnit = unit;
  ctx->looseSpacing = loose;
  dropValues(ctx, 0, nargin);
  return stOk;
}

// ---------------------------------------------------------------------------
// Opcode handlers

namespace {

int32_t formatStep(EngineContext* ctx, VmStep* s) { return opFormat(ctx, operandWord(s, 0)); }
int32_t sprintfStep(EngineContext* ctx, VmStep* s) { return opSprintf(ctx, operandWord(s, 0)); }
int32_t fprintfStep(EngineContext* ctx, VmStep* s) { return opFprintf(ctx, operandWord(s, 0), operandWord(s, 1)); }

}  // namespace

void registerDisplayOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_format] = &formatStep;
  h[RUX_op_sprintf] = &sprintfStep;
  h[RUX_op_fprintf] = &fprintfStep;
}
