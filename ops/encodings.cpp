// The encoding and calendar built-ins (encodings.h).
#include "ops/encodings.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "numeric/calendar.h"
#include "numeric/encodings.h"
#include "numeric/md5.h"

namespace {

// The elements of an integer-class, char or logical array at depth.
struct IntegerView {
  int32_t count = 0, size = 0;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
};
int32_t viewIntegers(EngineContext* ctx, int32_t depth, IntegerView* v) {
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
  return getIntegerArray(ctx, depth, &ndims, &dims, &v->count, &v->size, &v->isUnsigned, &v->data);
}

// The bytes of the value at depth: a char array as its 8-bit text (the low
// 8 bits of each character, rewritten in place), an integer-class or logical
// array as the bytes of its elements in storage order. Anything else
// answers stWrongTypeArg.
int32_t valueBytes(EngineContext* ctx, int32_t depth, const uint8_t** bytes, int64_t* n) {
  if (isCharArray(ctx, depth)) {
    char* text = nullptr;
    int32_t len = 0;
    const int32_t st = toCString(ctx, depth, &text, &len);
    if (st != stOk) return st;
    *bytes = reinterpret_cast<const uint8_t*>(text);
    *n = len;
    return stOk;
  }
  IntegerView v;
  const int32_t st = viewIntegers(ctx, depth, &v);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  *bytes = static_cast<const uint8_t*>(v.data);
  *n = int64_t(v.count) * v.size;
  return stOk;
}

int32_t encodingStatus(int32_t e) { return e == encOk ? stOk : e == encNoRoom ? stDataOverflow : stBadArg; }

// base64encode (data 'e') and base64decode ('d'): the output is written
// straight into a char array reserved over all the free space.
int32_t base64Builtin(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  const uint8_t* bytes = nullptr;
  int64_t n = 0;
  int32_t st = valueBytes(ctx, 0, &bytes, &n);
  if (st != stOk) return st;
  int32_t room = -1;
  char* buffer = nullptr;
  st = reserveCharArray(ctx, &room, &buffer);
  if (st != stOk) return st;
  int64_t length = 0;
  const int32_t e = data == 'd'
                        ? base64Decode(reinterpret_cast<const char*>(bytes), n, reinterpret_cast<uint8_t*>(buffer),
                                       room, &length)
                        : base64Encode(bytes, n, buffer, room, &length);
  if (e != encOk) {
    dropValues(ctx, 0, 1);
    return encodingStatus(e);
  }
  st = finishCharArray(ctx, int32_t(length));
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

// utf8encode(s): the UTF-8 bytes of a char array as a 1-by-n uint8 row.
int32_t utf8encodeBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  if (!isCharArray(ctx, 0)) return stWrongTypeArg;
  IntegerView v;
  int32_t st = viewIntegers(ctx, 0, &v);
  if (st != stOk) return st;
  const uint16_t* units = static_cast<const uint16_t*>(v.data);
  const int32_t count = v.count;
  int64_t length = 0;
  (void)utf8Encode(units, count, nullptr, 0, &length);  // counting only: no capacity to run out of
  if (length > INT32_MAX) return stDataOverflow;
  const int32_t outDims[2] = {1, int32_t(length)};
  void* out = nullptr;
  st = pushNewTypedArray(ctx, 2, outDims, 1, 1, &out);
  if (st != stOk) return st;
  st = encodingStatus(utf8Encode(units, count, static_cast<uint8_t*>(out), length, &length));
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

// utf8decode(b): the characters of the UTF-8 bytes of a 1-byte integer or
// logical array (1-by-n; 0-by-0 for an empty input).
int32_t utf8decodeBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  IntegerView v;
  int32_t st = viewIntegers(ctx, 0, &v);
  if (st == stWrongType || (st == stOk && (v.size != 1 || isCharArray(ctx, 0)))) return stWrongTypeArg;
  if (st != stOk) return st;
  const uint8_t* bytes = static_cast<const uint8_t*>(v.data);
  const int32_t count = v.count;
  int64_t length = 0;
  utf8Decode(bytes, count, nullptr, &length);
  const int32_t outDims[2] = {count == 0 ? 0 : 1, int32_t(length)};
  uint16_t* out = nullptr;
  st = pushNewCharArray(ctx, 2, outDims, &out);
  if (st != stOk) return st;
  utf8Decode(bytes, count, out, &length);
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// md5

// The digest state kept on the stack as a uint8 row while a descriptor is
// read.
constexpr int32_t kStateBytes = int32_t(sizeof(Md5Context));

int32_t stateAt(EngineContext* ctx, int32_t depth, uint8_t** bytes) {
  IntegerView v;
  const int32_t st = viewIntegers(ctx, depth, &v);
  if (st != stOk || v.size != 1 || v.count != kStateBytes) return stIllegal;
  *bytes = static_cast<uint8_t*>(v.data);
  return stOk;
}

int32_t pushDigest(EngineContext* ctx, Md5Context* m) {
  md5Final(m);
  char hex[32];
  md5Hex(m, hex);
  return pushText(ctx, 32, hex);
}

// Reads descriptor fd to its end into the state on top of the stack. On
// success the state is replaced by the digest text. When the device has no
// data yet a Token with fd is pushed above the state and stRetryLater
// answered; any other failure removes the state.
int32_t digestDescriptor(EngineContext* ctx, int32_t fd) {
  uint8_t* stored = nullptr;
  int32_t st = stateAt(ctx, 0, &stored);
  if (st != stOk) return st;
  Md5Context m;
  std::memcpy(&m, stored, sizeof m);
  for (;;) {
    int32_t bytes = 0;
    void* start = nullptr;
    freeDataSpace(ctx, &bytes, &start);
    if (bytes < 8) {
      st = stStackOverflow;
      break;
    }
    int32_t count = 0;
    st = streamRead(ctx, fd, static_cast<char*>(start), bytes, 0, &count);
    if (count > 0) md5Update(&m, static_cast<const uint8_t*>(start), count);
    if (st == stEof) {
      dropValues(ctx, 0, 1);
      return pushDigest(ctx, &m);
    }
    if (st == stRetryLater || (st == stOk && count == 0)) {
      std::memcpy(stored, &m, sizeof m);
      st = pushToken(ctx, fd);
      return st != stOk ? st : stRetryLater;
    }
    if (st != stOk) break;
    if (pollInterrupt(ctx)) {
      st = stHalted;
      break;
    }
  }
  dropValues(ctx, 0, 1);
  return st;
}

}  // namespace

int32_t md5Builtin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t fd = 0;
  if (getToken(ctx, 0, &fd)) {
    // Run again after the device had no data: the state lies under the token.
    dropValues(ctx, 0, 1);
    return digestDescriptor(ctx, fd);
  }
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  if (!isCharArray(ctx, 0) && getDims(ctx, 0, &ndims, &dims, &count) == stOk && count == 1) {
    // A scalar whole number: a file descriptor.
    ArrayPlanes a;
    int32_t st = readArray(ctx, 0, &a);
    if (st != stOk) return stWrongTypeArg;
    if (a.kind == akDouble) {
      const double v = *a.doubleRe();
      if (!(std::floor(v) == v)) return stWrongTypeArg;
    }
    st = popInteger(ctx, &fd);
    if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
    int32_t unused = 0;
    (void)streamIoControl(ctx, fd, iocPrepareRead, 0, &unused, nullptr);  // a device without a read clock is fine
    const int32_t stateDims[2] = {1, kStateBytes};
    void* state = nullptr;
    st = pushNewTypedArray(ctx, 2, stateDims, 1, 1, &state);
    if (st != stOk) return st;
    Md5Context m;
    md5Init(&m);
    std::memcpy(state, &m, sizeof m);
    return digestDescriptor(ctx, fd);
  }
  const uint8_t* bytes = nullptr;
  int64_t n = 0;
  int32_t st = valueBytes(ctx, 0, &bytes, &n);
  if (st != stOk) return st;
  Md5Context m;
  md5Init(&m);
  md5Update(&m, bytes, n);
  dropValues(ctx, 0, 1);
  return pushDigest(ctx, &m);
}

// ---------------------------------------------------------------------------
// Calendar

namespace {

constexpr double kC60 = 0.016666666666666666;  // 1/60
constexpr double kC24 = 0.041666666666666664;  // 1/24
constexpr int64_t kTicksPerDay = 864000000;     // 1e-4 s
constexpr int64_t kTicksPerHour = 36000000;
constexpr int64_t kTicksPerMinute = 600000;

}  // namespace

int32_t cal2julianBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // year, month, day, hour, minute; second.
  int64_t f[5] = {0, 0, 1, 0, 0};
  double second = 0;
  if (nargin == 1) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    st = popMatrix(ctx, &rows, &cols, &re, nullptr);
    if (st != stOk) return st;
    const int64_t n = int64_t(rows) * cols;
    if (n < 3 || n > 6) return stBadSize;
    f[3] = f[4] = 0;
    for (int64_t k = 0; k < n && k < 5; ++k) f[k] = clampToInt32(re[k]);
    if (n == 6) second = re[5];
  } else {
    if (nargin == 6) {
      st = popRealScalar(ctx, &second);
      if (st != stOk) return st;
    }
    for (int32_t k = (nargin < 6 ? nargin : 5) - 1; k >= 0; --k) {
      int32_t v = 0;
      st = popInteger(ctx, &v);
      if (st != stOk) return st;
      f[k] = v;
    }
  }
  const int64_t N = dayNumberFromDate(f[0], f[1], f[2]);
  const double jd = (double(N) - 0.5) + (((second * kC60 + double(f[4])) * kC60 + double(f[3])) * kC24);
  return pushRealScalar(ctx, jd);
}

int32_t julian2calBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  double jd = 0;
  int32_t st = popRealScalar(ctx, &jd);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  // The day number is a 32-bit integer of the formulas: a date whose day
  // number does not fit (and NaN or an infinity) has no calendar date.
  const double dayNumber = std::floor(jd + 0.5);
  if (!(dayNumber >= -2147483648.0 && dayNumber <= 2147483647.0)) return stOutOfRangeArg;
  int64_t N = clampToInt64(dayNumber);
  const double t = ((jd - double(N)) + 0.5) * 86400;
  // The time of day rounded to 1e-4 s first, then split with carries, so
  // that a second that rounds to 60 becomes the next minute (and a day that
  // rounds to its end the next day).
  int64_t ticks = clampToInt64(std::floor(t * 10000 + 0.5));
  if (ticks >= kTicksPerDay) {
    ticks -= kTicksPerDay;
    N += 1;
  }
  if (ticks < 0) ticks = 0;
  int64_t year = 0, month = 0, day = 0;
  dateFromDayNumber(N, &year, &month, &day);
  const double v[6] = {double(year),
                       double(month),
                       double(day),
                       double(ticks / kTicksPerHour),
                       double((ticks / kTicksPerMinute) % 60),
                       double(ticks % kTicksPerMinute) / 10000};
  if (nargout <= 1) {
    double* re = nullptr;
    st = pushNewMatrix(ctx, 1, 6, &re, nullptr);
    if (st != stOk) return st;
    for (int32_t k = 0; k < 6; ++k) re[k] = v[k];
    return stOk;
  }
  for (int32_t k = nargout - 1; k >= 0; --k) {
    st = pushRealScalar(ctx, v[k]);
    if (st != stOk) return st;
  }
  return stOk;
}

namespace {

BuiltinEntry row(const char* name, BuiltinFunction fn, EntryData data, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), data, minIn, maxIn, minOut, maxOut);
}

}  // namespace

const BuiltinEntry* encodingRows() {
  static const BuiltinEntry rows[] = {
      row("base64encode", &base64Builtin, 'e', 1, 1, 1, 1),
      row("base64decode", &base64Builtin, 'd', 1, 1, 1, 1),
      row("utf8encode", &utf8encodeBuiltin, 0, 1, 1, 1, 1),
      row("utf8decode", &utf8decodeBuiltin, 0, 1, 1, 1, 1),
      row("md5", &md5Builtin, 0, 1, 1, 1, 1),
      BuiltinEntry{},
  };
  return rows;
}

const BuiltinEntry* calendarRows() {
  static const BuiltinEntry rows[] = {
      row("cal2julian", &cal2julianBuiltin, 0, 1, 6, 1, 1),
      row("julian2cal", &julian2calBuiltin, 0, 1, 1, 1, 6),
      BuiltinEntry{},
  };
  return rows;
}
