#include "compiler/profiler.h"

#include <algorithm>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/lexer.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// The longest name startProfiling looks at.
constexpr int32_t kMaxProfiledName = 99;

// The report's line buffer and the room below which it is written out before
// the next format character.
constexpr int32_t kReportBuffer = 128;
constexpr int32_t kReportLowWater = 20;

// "%4l%9.3t%6.1p%% %s\n"
constexpr uint16_t kDefaultFormat[] = {'%', '4', 'l', '%', '9', '.', '3', 't', '%', '6',
                                       '.', '1', 'p', '%', '%', ' ', '%', 's', '\n'};
constexpr int32_t kDefaultFormatLength = int32_t(sizeof kDefaultFormat / sizeof kDefaultFormat[0]);

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

double* profileTimes(EngineContext* ctx) { return reinterpret_cast<double*>(heapBlock(ctx, ctx->profileTimes)); }

// The report as it is written: a line buffer that goes to descriptor 1.
struct ReportWriter {
  EngineContext* ctx;
  char buffer[kReportBuffer + 1];
  int32_t used = 0;

  int32_t room() const { return kReportBuffer - used; }
  void flush() {
    if (used > 0) (void)streamWrite(ctx, 1, buffer, used);  // console output; a failed write has nowhere to go
    used = 0;
  }
  void put(char c) {
    if (used < kReportBuffer) buffer[used++] = c;
  }
  void spaces(int32_t n) {
    for (int32_t k = 0; k < n; ++k) put(' ');
  }
  // A number right-aligned in width, 'f' with the given fraction digits.
  void number(double x, int32_t precision, int32_t width) {
    formatDouble(buffer, &used, x, precision, 'f', width, 0, 0, 0, 0, 0, 0, kReportBuffer);
  }
};

// The source of the report, read line by line by %s.
struct ReportSource {
  const char* text = nullptr;
  int32_t length = 0;
  int32_t position = 0;

  bool available() const { return text != nullptr; }
  bool consumed() const { return text != nullptr && position >= length; }

  // The next line into the writer (at most limit characters, limit < 0: no
  // limit; never past the buffer's room); the position moves past its end.
  void nextLine(ReportWriter& w, int32_t limit) {
    if (!text || position >= length) return;
    int32_t end = position;
    while (end < length && !isLineEnd(text[end])) ++end;
    int32_t n = std::min(end - position, w.room());
    if (limit >= 0) n = std::min(n, limit);
    for (int32_t k = 0; k < n; ++k) w.put(text[position + k]);
    position = end;
    if (position < length) {
      const char first = text[position++];
      if (position < length && isLineEnd(text[position]) && text[position] != first) ++position;
    }
  }
};

// Reads the digits at format[*i] as a number (saturating); -1 when there are
// none.
int32_t readDigits(const uint16_t* format, int32_t length, int32_t* i) {
  int32_t value = -1;
  while (*i < length && format[*i] >= '0' && format[*i] <= '9') {
    const int32_t d = format[*i] - '0';
    value = value < 0 ? d : std::min(value * 10 + d, 100000);
    ++*i;
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

int32_t countFunctionLines(EngineContext* ctx, int32_t function, int32_t* firstLine, int32_t* count) {
  int32_t capacity = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &capacity, &space);
  char* text = static_cast<char*>(space);
  int32_t length = 0, first = 1;
  int32_t st = getFunctionSource(ctx, function, text, capacity, &length, &first);
  if (st != stOk) return st;
  if (length < 0 || length > capacity) return stDataOverflow;

  int32_t lines = 1;
  int32_t pos = 0;
  while (pos < length && !pollInterrupt(ctx)) {
    while (pos < length && !isLineEnd(text[pos])) ++pos;
    if (pos >= length) break;  // the last line has no line end
    pos += (text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') ? 2 : 1;
    // The blank and comment lines in front of the next header belong to it.
    int32_t ahead = pos, line = 0;
    skipBlanks(ctx, text, length, &ahead, false, &line);
    if (matchKeyword(text, length, &ahead, "function")) break;
    lines += 1;
  }
  if (firstLine) *firstLine = first;
  if (count) *count = lines;
  return stOk;
}

int32_t startProfiling(EngineContext* ctx, const char* name, int32_t library) {
  if (!ctx->hostTimer || !ctx->timerState || !ctx->emitLineInfo) return stInit;
  ctx->profileCurrentLine = -1;
  if (!name) return stUndefFun;
  const int32_t length = int32_t(strnlen(name, kMaxProfiledName));
  const int32_t row = findQualifiedFunction(ctx, name, length, library);
  if (row == kMalformedFunctionName) return stBadArg;
  if (row < 0) return raiseError(ctx, stUndefFun, -1, 0, 0, name);

  // Counted aside: a failure leaves the table of an earlier start as it was.
  int32_t first = 0, count = 0;
  int32_t st = countFunctionLines(ctx, row, &first, &count);
  if (st != stOk) return st;

  if (ctx->profileTimes > 0) freeVariableBlock(ctx, ctx->profileTimes);
  ctx->profileTimes = -1;
  int32_t block = 0;
  st = allocVariableBlock(ctx, count, &block);
  if (st != stOk || block <= 0) {
    ctx->profiledFunction = -1;
    return st != stOk ? st : stVarOverflow;
  }
  ctx->profileTimes = block;
  ctx->profileFirstLine = first;
  ctx->profileLineCount = count;
  double* times = profileTimes(ctx);
  for (int32_t i = 0; i < count; ++i) times[i] = 0.0;
  ctx->profiledFunction = row;
  ctx->profiling = 1;
  return stOk;
}

void stopProfiling(EngineContext* ctx) {
  ctx->profiledFunction = -1;
  if (ctx->profileTimes > 0) {
    freeVariableBlock(ctx, ctx->profileTimes);
    ctx->profileTimes = -1;
  }
}

void clearProfiledFunction(EngineContext* ctx) { ctx->profiledFunction = -1; }

// ---------------------------------------------------------------------------
// The report

void printProfileReport(EngineContext* ctx, const uint16_t* format, int32_t length, double threshold) {
  if (ctx->profileTimes <= 0) {
    // console output; a failed write has nowhere to go
    (void)streamWrite(ctx, 1, "No profile data is available.", -1);
    (void)streamNewline(ctx, 1);
    return;
  }
  if (!format || length < 1) {
    format = kDefaultFormat;
    length = kDefaultFormatLength;
  }

  // The source, in the free descriptor-stack space; without it the report
  // lists the lines without text.
  ReportSource source;
  if (descriptorWordRoom(ctx, 1, srMayFill)) {
    char* text = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t n = 0, first = 1;
    if (getFunctionSource(ctx, ctx->profiledFunction, text, capacity, &n, &first) == stOk && n >= 0 &&
        n <= capacity) {
      source.text = text;
      source.length = n;
    }
  }

  const double* times = profileTimes(ctx);
  double total = 0.0;
  for (int32_t i = 0; i < ctx->profileLineCount; ++i) total += times[i];

  ReportWriter w{ctx, {}, 0};
  const bool encoder = ctx->textCodec.encode != nullptr;
  (void)streamBuffering(ctx, 1, 1);  // buffering is only a hint
  for (int32_t line = 0; line < ctx->profileLineCount; ++line) {
    const double time = times[line];
    bool blank = false;
    int32_t i = 0;
    while (i < length) {
      if (w.room() < kReportLowWater) w.flush();
      const uint16_t c = format[i];
      if (c == '%') {
        if (i + 1 >= length) {
          w.put('%');
          blank = false;
          ++i;
          continue;
        }
        ++i;
        const int32_t width = std::max(readDigits(format, length, &i), 0);
        int32_t precision = -1;
        if (i < length && format[i] == '.') {
          ++i;
          precision = std::max(readDigits(format, length, &i), 0);
        }
        if (i >= length) break;
        const uint16_t conversion = format[i++];
        switch (conversion) {
          case 'l':
            w.number(double(ctx->profileFirstLine) + line, precision < 0 ? 0 : precision, width);
            blank = false;
            break;
          case 't':
            w.number(time, precision < 0 ? 3 : precision, width);
            blank = false;
            break;
          case 'p': {
            const double share = time / total;
            if (share > threshold * 0.01) {
              w.number(share * 100, precision < 0 ? 1 : precision, width);
              blank = false;
            } else {
              w.spaces(width);
              blank = true;
            }
            break;
          }
          case '%':
            w.put(blank ? ' ' : '%');
            blank = false;
            break;
          case 's':
            if (source.available()) source.nextLine(w, precision);
            blank = false;
            break;
          default: blank = false; break;
        }
        continue;
      }
      if (c == '\n') {
        w.flush();
        (void)streamNewline(ctx, 1);  // console output; a failed write has nowhere to go
        blank = false;
        ++i;
        continue;
      }
      if (c != ' ' && c != '\t') blank = false;
      if (c >= 0x80 && encoder) {
        const int32_t before = i;
        int32_t at = w.used;
        if (encodeCodecCharacter(ctx, format, length, &i, reinterpret_cast<uint8_t*>(w.buffer), &at,
                                 kReportBuffer) == 1) {
          w.used = at;
        }
        if (i == before) ++i;  // did not fit: the character is dropped
        continue;
      }
      w.put(char(c & 0xFF));
      ++i;
    }
    w.flush();
    if (source.consumed()) break;
  }
  (void)streamNewline(ctx, 1);       // console output; a failed write has nowhere to go
  (void)streamBuffering(ctx, 1, 0);  // buffering is only a hint
}

// ---------------------------------------------------------------------------
// The built-in

int32_t profileBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin == 0) {
    if (nargout == 1) return pushLogicalScalar(ctx, 0);
    if (nargout < 0) return pushVoid(ctx);
    return stOk;
  }
  if (nargin < 0) return stIllegal;
  if (nargin > 2) return stTooManyArgin;
  if (nargout >= 1) return stTooManyArgout;  // only profile() has a value

  char* text = nullptr;
  int32_t length = 0;
  int32_t st = toCString(ctx, nargin - 1, &text, &length);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;

  auto is = [&](const char* word) { return textEquals(text, length, word, -1, 0) != 0; };
  const bool off = is("off"), on = is("on"), reset = is("reset"), done = is("done");
  const bool report = is("report"), function = is("function");

  if (off || on || reset || done || report) {
    if (nargin == 2 && !report) return stTooManyArgin;
    if (off) {
      ctx->profiling = 0;
    } else if (on) {
      ctx->profiling = 1;
    } else if (reset) {
      if (ctx->profileTimes > 0) {
        double* times = profileTimes(ctx);
        for (int32_t i = 0; i < ctx->profileLineCount; ++i) times[i] = 0.0;
      }
      ctx->profiling = 1;
    } else if (done) {
      stopProfiling(ctx);
    } else {
      const uint16_t* format = nullptr;
      int32_t count = 0;
      if (nargin == 2) {
        // The format is read where it lies on the stack.
        if (!isCharArray(ctx, 0)) return stWrongType;
        int32_t size = 0;
        void* data = nullptr;
        st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, &size, nullptr, &data);
        if (st != stOk) return st;
        format = static_cast<const uint16_t*>(data);
      }
      printProfileReport(ctx, format, count, 1.0);
    }
    dropValues(ctx, 0, nargin);
    return nargout < 0 ? pushVoid(ctx) : stOk;
  }

  // The start forms: profile('function', name) and profile(name).
  if (function && nargin == 1) return stTooFewArgin;
  if (!function && nargin == 2) return stTooManyArgin;
  if (function) {
    st = toCString(ctx, 0, &text, &length);
    if (st != stOk) return st;
  }
  char name[kMaxProfiledName + 1];
  const int32_t n = std::min(length, kMaxProfiledName);
  if (n > 0) std::memcpy(name, text, size_t(n));
  name[n] = 0;
  dropValues(ctx, 0, nargin);
  if (nargout < 0 && (st = pushVoid(ctx)) != stOk) return st;
  return startProfiling(ctx, name, 0);
}
