// The printf engine: sprintf, fprintf and the messages of error and warning.
//
// The output is written as 16-bit characters straight into the free data
// space, where the result's char row is then created in place: a 2-D char
// array's elements start two units above the data top. Numbers are formatted
// as 8-bit text at the output position and widened there. The format is
// taken again from its start while its last pass took an element and
// elements remain; a conversion that finds no element ends the output.
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/builtin.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/display.h"

namespace {

constexpr int64_t kUnlimited = INT64_MAX;
// Widths and precisions beyond this are taken as this (no output is that long).
constexpr int64_t kFieldLimit = int64_t(1) << 30;
// Units of the header of a 2-D array.
constexpr int32_t kRowHeaderUnits = 2;

// ---------------------------------------------------------------------------
// Argument elements

struct Element {
  double value = 0;     // as a double
  int32_t integer = 0;  // as an integer (truncated; 64-bit: the low word)
  bool wide = false;    // an int64 or uint64 element
  bool isUnsigned = false;
  uint64_t raw = 0;  // the exact bits of a wide element
  uint32_t classCode = 0;
};

// Element k of an array of the given class.
void readElement(const void* data, uint32_t cls, int64_t k, Element* e) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  e->classCode = cls;
  e->wide = false;
  e->isUnsigned = (cls & 128) != 0;
  switch (cls) {
    case ccDouble:
    case ccComplexDouble: {
      double x;
      std::memcpy(&x, bytes + 8 * k, 8);
      e->value = x;
      e->integer = clampToInt32(x);
      return;
    }
    case ccSingle:
    case ccComplexSingle: {
      float x;
      std::memcpy(&x, bytes + 4 * k, 4);
      e->value = double(x);
      e->integer = clampToInt32(double(x));
      return;
    }
    case ccInt8: e->integer = int8_t(bytes[k]); break;
    case ccUint8: e->integer = bytes[k]; break;
    case ccInt16: {
      int16_t v;
      std::memcpy(&v, bytes + 2 * k, 2);
      e->integer = v;
      break;
    }
    case ccUint16: {
      uint16_t v;
      std::memcpy(&v, bytes + 2 * k, 2);
      e->integer = v;
      break;
    }
    case ccInt32: {
      int32_t v;
      std::memcpy(&v, bytes + 4 * k, 4);
      e->integer = v;
      break;
    }
    case ccUint32: {
      uint32_t v;
      std::memcpy(&v, bytes + 4 * k, 4);
      e->integer = int32_t(v);
      e->value = double(v);
      return;
    }
    case ccInt64:
    case ccUint64: {
      uint64_t v;
      std::memcpy(&v, bytes + 8 * k, 8);
      e->wide = true;
      e->raw = v;
      e->integer = int32_t(uint32_t(v));
      if (cls == ccUint64) e->value = double(uint32_t(v >> 32)) * 4294967296.0 + double(uint32_t(v));
      else e->value = double(int64_t(v));
      return;
    }
    default:
      e->value = 0;
      e->integer = 0;
      return;
  }
  e->value = double(e->integer);
}

// Opens the value at depth: its elements, class and count. stWrongType for a
// value that is not a numeric, char or logical array.
int32_t openValue(EngineContext* ctx, int32_t depth, PrintfCursor* c) {
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, depth, &h, &data);
  if (isPlainMatrix(h->flags)) {
    c->data = data;
    c->classCode = ccDouble;
    c->count = int64_t(h->w1) * h->w2;
    return stOk;
  }
  if (h->flags == vfTyped && (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray) &&
      h->w1 >= 1) {
    const ArrayView v{reinterpret_cast<const uint32_t*>(data)};
    c->data = v.elements();
    c->classCode = v.classCode();
    c->count = v.count();
    return stOk;
  }
  return stWrongType;
}

bool valueHasElements(EngineContext* ctx, int32_t depth) {
  PrintfCursor probe{};
  return openValue(ctx, depth, &probe) == stOk && probe.count > 0;
}

// Whether another pass over the format would find an element.
bool elementsRemain(EngineContext* ctx, const PrintfCursor* c) {
  if (c->finished) return false;
  if (c->isOpen && c->index < c->count) return true;
  for (int32_t k = 0; k < c->unopened; ++k)
    if (valueHasElements(ctx, c->nextDepth - k)) return true;
  return false;
}

int32_t takeElement(EngineContext* ctx, PrintfCursor* c, Element* e) {
  while (!c->isOpen || c->index >= c->count) {
    const int32_t st = nextPrintfArg(ctx, c);
    if (st != stOk) return st;
  }
  readElement(c->data, c->classCode, c->index++, e);
  return stOk;
}

// ---------------------------------------------------------------------------
// Output

struct Output {
  EngineContext* ctx;
  uint16_t* chars;
  int64_t capacity;  // characters
  int64_t length = 0;
  bool overflow = false;
  bool stream = false;
  uint16_t lineEnd[2] = {10, 0};
  int32_t lineEndLength = 1;
};

void putChar(Output* o, uint16_t ch) {
  if (o->length >= o->capacity) {
    o->overflow = true;
    return;
  }
  o->chars[o->length++] = ch;
}

void putRepeat(Output* o, uint16_t ch, int64_t n) {
  for (int64_t k = 0; k < n && !o->overflow; ++k) putChar(o, ch);
}

// A line end: the line feed itself, or the console's pair on a stream.
void putLineFeed(Output* o) {
  if (!o->stream) {
    putChar(o, 10);
    return;
  }
  for (int32_t k = 0; k < o->lineEndLength; ++k) putChar(o, o->lineEnd[k]);
}

// A character taken from an argument ("%c", "%s"): on a stream a line feed
// becomes the pair. Without a codec a character is written as its low byte,
// so any low byte 10 is a line feed there.
void putArgumentChar(Output* o, uint16_t ch) {
  const bool lineFeed = ch == 10 || (o->ctx->textCodec.encode == nullptr && (ch & 0xFF) == 10);
  if (o->stream && lineFeed) putLineFeed(o);
  else putChar(o, ch);
}

// Runs a formatter on the 8-bit view of the free output and widens what it
// wrote in place (from the end, so that no byte is overwritten unread). The
// field is at least `width` characters unless it was cut.
template <typename F>
void putFormatted(Output* o, int32_t width, F&& format) {
  const int64_t room = o->capacity - o->length;
  if (room < 4) {
    o->overflow = true;
    return;
  }
  const int32_t capacity = room > INT32_MAX / 2 ? INT32_MAX / 2 : int32_t(room);
  char* bytes = reinterpret_cast<char*>(o->chars + o->length);
  int32_t n = 0;
  format(bytes, &n, capacity);
  // The formatters stop short of their capacity: a text that came near it
  // was cut.
  if (int64_t(n) + 4 >= capacity || n < width) {
    o->overflow = true;
    return;
  }
  for (int32_t k = n - 1; k >= 0; --k) o->chars[o->length + k] = uint8_t(bytes[k]);
  o->length += n;
}

// ---------------------------------------------------------------------------
// Conversion directives

struct Directive {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int64_t width = 0;
  int64_t precision = 4;
  bool explicitPrecision = false;
};

bool isLetter(uint16_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool isDigitChar(uint16_t ch) { return ch >= '0' && ch <= '9'; }
bool isFloatConversion(uint16_t ch) {
  switch (ch) {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'k':
    case 'K': return true;
    default: return false;
  }
}

int32_t field(int64_t v) { return v > kFieldLimit ? int32_t(kFieldLimit) : v < 0 ? 0 : int32_t(v); }

// Digits at *j, saturating.
int64_t readDigits(const uint16_t* f, int64_t n, int64_t* j) {
  int64_t v = 0;
  while (*j < n && isDigitChar(f[*j])) {
    v = v * 10 + (f[*j] - '0');
    if (v > kFieldLimit) v = kFieldLimit;
    ++*j;
  }
  return v;
}

void putGeneral(Output* o, const Directive& s, double x, bool upper) {
  putFormatted(o, field(s.width), [&](char* b, int32_t* p, int32_t cap) {
    formatDouble(b, p, x, field(s.precision), 'g', field(s.width), s.left, upper, s.plus, s.space, s.zero,
                 s.alternate, cap);
  });
}

int32_t minimumDigits(const Directive& s) { return s.explicitPrecision ? field(s.precision) : 1; }

void putDecimalConversion(Output* o, const Directive& s, const Element& e) {
  putFormatted(o, field(s.width), [&](char* b, int32_t* p, int32_t cap) {
    if (e.wide) {
      formatInt64(b, p, int64_t(e.raw), e.isUnsigned, field(s.width), s.left, s.plus, s.space, minimumDigits(s),
                  cap);
    } else if (e.classCode == ccUint32) {
      // uint32 elements beyond the int32 range are written exactly too.
      formatInt64(b, p, int64_t(uint32_t(e.integer)), 1, field(s.width), s.left, s.plus, s.space, minimumDigits(s),
                  cap);
    } else {
      formatInt32(b, p, clampToInt32(std::floor(e.value + 0.5)), 0, field(s.width), s.left, s.plus, s.space,
                  minimumDigits(s), cap);
    }
  });
}

// "%o", "%x", "%X": a negative or non-finite element is written as "%g".
void putRadixConversion(Output* o, const Directive& s, const Element& e, uint16_t conversion) {
  const bool hex = conversion != 'o';
  const bool upper = conversion == 'X';
  const bool negative = e.wide ? (!e.isUnsigned && int64_t(e.raw) < 0) : !(e.value >= 0);
  if (negative || (!e.wide && !std::isfinite(e.value))) {
    putGeneral(o, s, e.value, upper);
    return;
  }
  putFormatted(o, field(s.width), [&](char* b, int32_t* p, int32_t cap) {
    if (e.wide) {
      if (hex) formatHex64(b, p, e.raw, field(s.width), s.left, upper, s.alternate, minimumDigits(s), cap);
      else formatOct64(b, p, e.raw, field(s.width), s.left, s.alternate, minimumDigits(s), cap);
      return;
    }
    // The integer part modulo 2^32 (fmod is exact).
    const uint32_t v = uint32_t(std::fmod(std::floor(e.value), 4294967296.0));
    if (hex) formatHex32(b, p, v, field(s.width), s.left, upper, s.alternate, minimumDigits(s), cap);
    else formatOct32(b, p, v, field(s.width), s.left, s.alternate, minimumDigits(s), cap);
  });
}

void putFloatConversion(Output* o, const Directive& s, double x, uint16_t conversion) {
  const bool upper = conversion >= 'A' && conversion <= 'Z';
  const char c = char(upper ? conversion - 'A' + 'a' : conversion);
  putFormatted(o, field(s.width), [&](char* b, int32_t* p, int32_t cap) {
    formatDouble(b, p, x, field(s.precision), c, field(s.width), s.left, upper, s.plus, s.space, s.zero,
                 s.alternate, cap);
  });
}

// ---------------------------------------------------------------------------
// The engine

enum class Step { Next, Stop };

struct Engine {
  EngineContext* ctx;
  const uint16_t* format;
  int64_t formatLength;
  PrintfCursor cursor;
  Output out;
  bool consumed = false;
  int32_t error = stOk;  // a status that ends the call
};

// '*': the next element as an integer; a negative value means none.
Step starValue(Engine* g, int64_t* v) {
  Element e;
  const int32_t st = takeElement(g->ctx, &g->cursor, &e);
  if (st == stIndexOutOfRange) return Step::Stop;
  if (st != stOk) {
    g->error = st;
    return Step::Stop;
  }
  *v = e.integer;
  return Step::Next;
}

// "%s": the rest of the open argument (the next one when it is used up).
Step stringConversion(Engine* g, const Directive& s) {
  PrintfCursor* c = &g->cursor;
  int64_t remaining = 0;
  if (remainingPrintfElements(g->ctx, c, &remaining) != stOk) return Step::Stop;
  const int64_t n = remaining < s.precision ? remaining : s.precision;
  if (!s.left) putRepeat(&g->out, ' ', s.width - n);
  for (int64_t k = 0; k < n && !g->out.overflow; ++k) {
    Element e;
    readElement(c->data, c->classCode, c->index++, &e);
    putArgumentChar(&g->out, uint16_t(uint32_t(e.integer)));
  }
  if (s.left) putRepeat(&g->out, ' ', s.width - n);
  if (n > 0) g->consumed = true;
  c->index = c->count;  // the argument is closed
  return Step::Next;
}

// One conversion directive starting at format[*i] == '%'. *i is left at the next
// character to read.
Step formatDirective(Engine* g, int64_t* i) {
  const uint16_t* f = g->format;
  const int64_t n = g->formatLength;
  int64_t j = *i + 1;
  // The conversion letter ahead decides the default precision and whether a
  // leading 0 of the width pads with zeros.
  uint16_t ahead = 0;
  for (int64_t k = j; k < n; ++k)
    if (isLetter(f[k])) {
      ahead = f[k];
      break;
    }
  Directive s;
  s.precision = ahead == 's' ? kUnlimited : 4;
  // The format ends inside the directive: only its last character is written.
  auto endsInside = [&]() {
    if (j < n) return false;
    putChar(&g->out, f[n - 1]);
    *i = n;
    return true;
  };
  for (; j < n; ++j) {
    const uint16_t ch = f[j];
    if (ch == '-') s.left = true;
    else if (ch == '+') s.plus = true;
    else if (ch == '#') s.alternate = true;
    else if (ch == ' ') s.space = true;
    else break;
  }
  if (endsInside()) return Step::Next;
  if (f[j] == '*') {
    int64_t w = 0;
    if (starValue(g, &w) == Step::Stop) return Step::Stop;
    s.width = w < 0 ? 0 : w;
    ++j;
  } else if (isDigitChar(f[j])) {
    if (f[j] == '0' && isFloatConversion(ahead)) s.zero = true;
    s.width = readDigits(f, n, &j);
  }
  if (endsInside()) return Step::Next;
  if (f[j] == '.') {
    ++j;
    s.explicitPrecision = true;
    s.precision = 0;
    if (j < n && f[j] == '*') {
      int64_t p = 0;
      if (starValue(g, &p) == Step::Stop) return Step::Stop;
      s.precision = p < 0 ? 0 : p;
      ++j;
    } else {
      s.precision = readDigits(f, n, &j);
    }
    if (endsInside()) return Step::Next;
  }
  const uint16_t conversion = f[j];
  Element e;
  switch (conversion) {
    case '%': putChar(&g->out, '%'); break;
    case 'd':
    case 'i':
      if (takeElement(g->ctx, &g->cursor, &e) != stOk) return Step::Stop;
      g->consumed = true;
      putDecimalConversion(&g->out, s, e);
      break;
    case 'o':
    case 'x':
    case 'X':
      if (takeElement(g->ctx, &g->cursor, &e) != stOk) return Step::Stop;
      g->consumed = true;
      putRadixConversion(&g->out, s, e, conversion);
      break;
    case 'c': {
      if (takeElement(g->ctx, &g->cursor, &e) != stOk) return Step::Stop;
      g->consumed = true;
      const auto ch = uint16_t(doubleToLowBits(e.value, 2));
      if (!s.left) putRepeat(&g->out, ' ', s.width - 1);
      putArgumentChar(&g->out, ch);
      if (s.left) putRepeat(&g->out, ' ', s.width - 1);
      break;
    }
    case 's':
      if (stringConversion(g, s) == Step::Stop) return Step::Stop;
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'k':
    case 'K':
      if (takeElement(g->ctx, &g->cursor, &e) != stOk) return Step::Stop;
      g->consumed = true;
      putFloatConversion(&g->out, s, e.value, conversion);
      break;
    default:
      // Not a conversion: "%" and the loop goes on at this character.
      putChar(&g->out, '%');
      *i = j;
      return Step::Next;
  }
  *i = j + 1;
  return Step::Next;
}

// Formats into g->out; answers 0 or the status that ends the call.
int32_t run(Engine* g) {
  int64_t i = 0;
  for (;;) {
    if (g->out.overflow) return stDataOverflow;
    if (i >= g->formatLength) {
      if (g->formatLength > 0 && g->consumed && elementsRemain(g->ctx, &g->cursor)) {
        g->consumed = false;
        i = 0;
        continue;
      }
      return stOk;
    }
    const uint16_t ch = g->format[i];
    if (ch != '%') {
      if (ch == 10) putLineFeed(&g->out);
      else putChar(&g->out, ch);
      ++i;
      continue;
    }
    if (formatDirective(g, &i) == Step::Stop) return g->out.overflow ? stDataOverflow : g->error;
  }
}

// Creates the 1 x n char row of the output in place (0 x 0 when empty).
// The push zeroes the last unit it takes, so the characters in it are kept.
int32_t finishRow(EngineContext* ctx, uint16_t* chars, int64_t length) {
  const int64_t lastUnitStart = length > 0 ? ((length - 1) / 4) * 4 : 0;
  uint16_t keep[4] = {0, 0, 0, 0};
  const int64_t kept = length - lastUnitStart;
  for (int64_t k = 0; k < kept; ++k) keep[k] = chars[lastUnitStart + k];
  const int32_t dims[2] = {1, int32_t(length)};
  uint16_t* data = nullptr;
  const int32_t st = pushNewCharArray(ctx, 2, dims, &data);
  if (st != stOk) return st;
  if (length == 0) return stOk;
  if (data != chars) std::memmove(data, chars, size_t(2 * lastUnitStart));
  for (int64_t k = 0; k < kept; ++k) data[lastUnitStart + k] = keep[k];
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// The cursor

int32_t nextPrintfArg(EngineContext* ctx, PrintfCursor* cursor) {
  if (cursor->finished || cursor->unopened <= 0) {
    cursor->finished = true;
    cursor->isOpen = false;
    return stIndexOutOfRange;
  }
  const int32_t depth = cursor->nextDepth;
  --cursor->nextDepth;
  --cursor->unopened;
  cursor->isOpen = false;
  cursor->index = 0;
  cursor->count = 0;
  const int32_t st = openValue(ctx, depth, cursor);
  if (st != stOk) return st;
  cursor->isOpen = true;
  return stOk;
}

int32_t printfArgElement(EngineContext* ctx, int32_t asInteger, PrintfCursor* cursor, double* value,
                         uint64_t* raw64) {
  Element e;
  const int32_t st = takeElement(ctx, cursor, &e);
  if (st != stOk) return st;
  if (value) *value = asInteger ? double(e.integer) : e.value;
  if (raw64 && e.wide) *raw64 = e.raw;
  return stOk;
}

int32_t remainingPrintfElements(EngineContext* ctx, PrintfCursor* cursor, int64_t* count) {
  if (!cursor->isOpen || cursor->index >= cursor->count) {
    const int32_t st = nextPrintfArg(ctx, cursor);
    if (st != stOk) return st;
  }
  if (count) *count = cursor->count - cursor->index;
  return stOk;
}

void lineEndOfWriteHook(EngineContext* ctx, char pair[2], int32_t* length) {
  pair[0] = '\n';
  pair[1] = 0;
  *length = 1;
  const BuiltinEntry* row = nullptr;
  while ((row = findBuiltinEntry(ctx, "+write", row, 0, nullptr)) != nullptr) {
    const int32_t st = callWriteHook(ctx, row, 1, "", 0);
    if (st == stBadFileID) continue;
    if (st != stOk) return;
    switch (row->minIn) {
      case leCR: pair[0] = '\r'; return;
      case leCRLF:
        pair[0] = '\r';
        pair[1] = '\n';
        *length = 2;
        return;
      default: return;
    }
  }
}

// ---------------------------------------------------------------------------
// formatPrintf and the opcodes

int32_t formatPrintf(EngineContext* ctx, int32_t n, int32_t textMode, const char** text, int32_t* length) {
  if (n < 1) return stTooFewArgin;
  if (3 * int64_t(n) > ctx->descUsed) return stIllegal;
  if (!isCharArray(ctx, n - 1)) return stBadArg;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, n - 1, &h, &data);
  const ArrayView fv{reinterpret_cast<const uint32_t*>(data)};

  Engine g{ctx, static_cast<const uint16_t*>(fv.elements()), fv.count(), PrintfCursor{}, Output{ctx, nullptr, 0}};
  g.cursor.unopened = n - 1;
  g.cursor.nextDepth = n - 2;
  const int64_t freeUnits = int64_t(ctx->dataCapacity) - ctx->dataTop - kRowHeaderUnits - 1;
  g.out.chars = reinterpret_cast<uint16_t*>(ctx->dataBase + ctx->dataTop + kRowHeaderUnits);
  g.out.capacity = freeUnits > 0 ? 4 * freeUnits : 0;
  if (g.out.capacity > INT32_MAX) g.out.capacity = INT32_MAX;
  if (g.out.capacity < 1) return stDataOverflow;
  g.out.stream = textMode != 0;
  if (g.out.stream) {
    char pair[2];
    int32_t pairLength = 1;
    lineEndOfWriteHook(ctx, pair, &pairLength);
    g.out.lineEnd[0] = uint8_t(pair[0]);
    g.out.lineEnd[1] = uint8_t(pair[1]);
    g.out.lineEndLength = pairLength;
  }

  int32_t st = run(&g);
  if (st != stOk) return st;
  if ((st = finishRow(ctx, g.out.chars, g.out.length)) != stOk) return st;
  if (!g.out.stream) {
    if (length) *length = int32_t(g.out.length);
    if (text) *text = nullptr;
    return stOk;
  }
  // On a stream the row becomes its encoded bytes, which stay readable
  // after the row is removed.
  if ((st = encodeText(ctx, 0, 0)) != stOk) {
    dropValues(ctx, 0, 1);
    return st;
  }
  int32_t count = 0;
  void* bytes = nullptr;
  st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, nullptr, nullptr, &bytes);
  dropValues(ctx, 0, 1);
  if (st != stOk) return st;
  if (text) *text = static_cast<const char*>(bytes);
  if (length) *length = count;
  return stOk;
}

int32_t opSprintf(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (!descriptorRoom(ctx)) return stStackOverflow;
  int32_t length = 0;
  const int32_t st = formatPrintf(ctx, nargin, 0, nullptr, &length);
  if (st != stOk) return st;
  dropValues(ctx, 1, nargin);
  return stOk;
}

int32_t opFprintf(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1) return stTooFewArgin;
  if (3 * int64_t(nargin) > ctx->descUsed) return stIllegal;
  if (nargout > 1) return stTooManyArgout;
  if (!descriptorRoom(ctx)) return stStackOverflow;
  int32_t fd = 1;
  int32_t values = nargin;
  if (!isCharArray(ctx, nargin - 1)) {
    double x = 0;
    if (getRealScalar(ctx, nargin - 1, &x) != stOk) return stNonScalarArg;
    fd = clampToInt32(x);
    values = nargin - 1;
    if (values < 1) return stTooFewArgin;
  }
  int32_t st = checkSandboxedDescriptor(ctx, fd);
  if (st != stOk) return st;
  const char* bytes = nullptr;
  int32_t length = 0;
  if ((st = formatPrintf(ctx, values, 1, &bytes, &length)) != stOk) return st;
  if ((st = streamWrite(ctx, fd, bytes, length)) != stOk) return st;
  dropValues(ctx, 0, nargin);
  if (nargout == 1) return pushRealScalar(ctx, double(length));
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}
