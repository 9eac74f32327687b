#include "engine/debugger.h"

#include <algorithm>
#include <cstring>

#include "engine/functable.h"
#include "compiler/lexer.h"
#include "engine/argsig.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/threads.h"

namespace {

constexpr int32_t kTableGrowth = 8;     // cells added when the table is full
constexpr int32_t kMaxLookupName = 99;  // characters of a function name
constexpr int32_t kStackNameCapacity = 101;  // qualified names of dbstack/dbstatus (100 characters)

// ---------------------------------------------------------------------------
// The table

// The pairs of the table: {function, line} per cell; null without a table.
int32_t* tablePairs(EngineContext* ctx) {
  if (ctx->breakpoints <= 0 || ctx->breakpoints >= ctx->heapCells) return nullptr;
  return reinterpret_cast<int32_t*>(heapBlock(ctx, ctx->breakpoints));
}

int32_t tableCapacity(EngineContext* ctx) {
  return tablePairs(ctx) ? variableBlockCells(ctx, ctx->breakpoints) : 0;
}

// Pairs in use, never more than the block holds.
int32_t tableUsed(EngineContext* ctx) {
  return tablePairs(ctx) ? std::clamp(ctx->breakpointsUsed, 0, tableCapacity(ctx)) : 0;
}

void freeTable(EngineContext* ctx) {
  if (tablePairs(ctx)) freeVariableBlock(ctx, ctx->breakpoints);
  ctx->breakpoints = -1;
  ctx->breakpointsUsed = 0;
}

// ---------------------------------------------------------------------------
// Names

// The row of a function named "name" or "class::name"; 51 for a single
// colon, 55 (raised with the name when `raise`) when there is none.
int32_t lookupFunction(EngineContext* ctx, const char* name, int32_t length, int32_t library, bool raise,
                       int32_t* row) {
  *row = -1;
  if (!name) return stIllegal;
  if (length < 0) length = int32_t(strnlen(name, 4096));
  int32_t r = -1;
  if (length <= kMaxLookupName) r = findQualifiedFunction(ctx, name, length, library);
  if (r == kMalformedFunctionName) return stBadArg;
  if (r < 0 || !isFunctionEntry(functionEntry(ctx, r))) {
    if (!raise) return stUndefFun;
    char text[kMaxLookupName + 1];
    const int32_t n = std::min(length, kMaxLookupName);
    std::memcpy(text, name, size_t(n));
    text[n] = 0;
    return raiseError(ctx, stUndefFun, -1, 0, -1, text);
  }
  *row = r;
  return stOk;
}

// Appends the characters of text at *pos while *pos is below limit.
void put(char* dst, int32_t* pos, int32_t limit, const char* text, int32_t length) {
  for (int32_t i = 0; i < length && *pos < limit; ++i) dst[(*pos)++] = text[i];
}

// The qualified name of a function row, NUL-terminated within capacity.
int32_t qualifiedName(EngineContext* ctx, int32_t row, char* dst, int32_t capacity) {
  int32_t length = 0;
  qualifiedFunctionName(ctx, row, dst, capacity, &length);
  return length;
}

// A function's own name (cut to capacity - 1 characters, NUL-terminated).
int32_t plainName(EngineContext* ctx, int32_t row, char* dst, int32_t capacity) {
  if (capacity <= 0) return 0;
  const char* name = nullptr;
  int32_t length = 0;
  functionNameText(ctx, row, &name, &length);
  int32_t pos = 0;
  if (name) put(dst, &pos, capacity - 1, name, length);
  dst[pos] = 0;
  return pos;
}

// Decimal digits of n (n may be negative).
int32_t decimal(int32_t n, char* out) {
  char digits[12];
  int32_t k = 0;
  int64_t v = n;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[k++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  int32_t pos = 0;
  if (negative) out[pos++] = '-';
  while (k > 0) out[pos++] = digits[--k];
  return pos;
}

// ---------------------------------------------------------------------------
// Source lines

}  // namespace

bool sourceLineRange(const char* text, int32_t length, int32_t first, int32_t line, int32_t* start, int32_t* end) {
  if (line < first) return false;
  int32_t pos = 0;
  for (int32_t current = first; current < line; ++current) {
    while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
    if (pos >= length) return false;
    pos += (text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') ? 2 : 1;
  }
  if (pos >= length) return false;
  int32_t stop = pos;
  while (stop < length && text[stop] != '\r' && text[stop] != '\n') ++stop;
  *start = pos;
  *end = stop;
  return true;
}

namespace {

// Position of the next line after the line that starts at pos.
int32_t nextLine(const char* text, int32_t length, int32_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
  if (pos < length) pos += (text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') ? 2 : 1;
  return pos;
}

// Whether the text from pos, after blanks, comments and empty lines, begins
// with the keyword "function" or "define".
bool headerFollows(EngineContext* ctx, const char* text, int32_t length, int32_t pos) {
  while (pos < length) {
    const int32_t before = pos;
    skipBlanks(ctx, text, length, &pos, false, nullptr);
    if (pos == before) break;
  }
  int32_t at = pos;
  if (matchKeyword(text, length, &at, "function")) return true;
  at = pos;
  return matchKeyword(text, length, &at, "define");
}

// ---------------------------------------------------------------------------
// Frames

// The frame a stop is described from: the current frame, or its previous one
// when the current frame runs code started from native code (a typed
// command). -1 without a frame.
int32_t stopFrameIndex(EngineContext* ctx) {
  const int32_t index = ctx->frameIndex;
  if (index < 0) return -1;
  const int32_t* f = frameAt(ctx, index);
  if (f[fwReturnKind] == 0 && f[fwPreviousDistance] > 0) return previousFrameIndex(ctx, index);
  return index;
}

// The first frame from the current one towards older ones whose debug mode is
// not 0, else the base workspace frame; -1 when the walk runs past the oldest
// frame.
int32_t steppingFrameIndex(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const int32_t* f = frameAt(ctx, index);
    if (f[fwDebugMode] != 0 || isBaseWorkspaceFrame(f)) return index;
    if (f[fwPreviousDistance] <= 0) return -1;
    index = previousFrameIndex(ctx, index);
  }
  return -1;
}

// Whether a frame of the running thread holds a resume position.
bool stopInRunningThread(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const int32_t* f = frameAt(ctx, index);
    if (f[fwResumeKind] != 0) return true;
    if (f[fwPreviousDistance] <= 0) break;
    index = previousFrameIndex(ctx, index);
  }
  return false;
}

// The first language thread (other than the running one) held by a stop:
// its position is cleared and its current frame holds the resume position.
// 0 when none is.
int32_t heldThread(EngineContext* ctx) {
  for (int32_t i = ctx->firstThread, steps = 0; i != 0 && steps <= ctx->heapCells; ++steps) {
    const ThreadRecord* t = threadRecordAt(ctx, i);
    if (!t) break;
    if (i != ctx->currentThread && t->pc.kind == crUndef && t->frameIndex >= 0 &&
        int64_t(t->frameIndex) + kFrameWords <= t->descCapacity) {
      const auto* desc = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(ctx) + t->descBase);
      if (desc[t->frameIndex + fwResumeKind] != 0) return i;
    }
    i = t->next;
  }
  return 0;
}

// The thread a debugger command acts on: the running one when it holds the
// stop (or when nothing is stopped anywhere), else a held language thread.
int32_t stoppedThread(EngineContext* ctx) {
  if (stopInRunningThread(ctx)) return ctx->currentThread;
  const int32_t held = heldThread(ctx);
  return held != 0 ? held : ctx->currentThread;
}

// Runs act on the stopped thread's stacks (switching there and back when a
// held language thread has the stop): releasing it gives it its position
// again, so that the scheduler runs it on.
int32_t onStoppedThread(EngineContext* ctx, int32_t (*act)(EngineContext*, int32_t), int32_t arg) {
  const int32_t self = ctx->currentThread;
  const int32_t target = stoppedThread(ctx);
  if (target == self) return act(ctx, arg);
  switchThread(ctx, target);
  const int32_t st = act(ctx, arg);
  switchThread(ctx, self);
  return st;
}

// dbcont on the stopped thread: resume, and the innermost stepping frame
// runs on.
int32_t continueStopped(EngineContext* ctx, int32_t) {
  const int32_t st = resumeFromDebug(ctx);
  if (st != stOk) return st;
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    int32_t* f = frameAt(ctx, index);
    if (f[fwPreviousDistance] <= 0) break;
    if (f[fwDebugMode] != 0) {
      f[fwDebugMode] = 0;
      break;
    }
    index = previousFrameIndex(ctx, index);
  }
  return stOk;
}

constexpr int32_t kStepOut = -1;

// dbstep on the stopped thread: mode 2 (a line) or 3 (into calls) for the
// stepping frame, or kStepOut (run to the caller's next line).
int32_t stepStopped(EngineContext* ctx, int32_t mode) {
  const int32_t st = resumeFromDebug(ctx);
  if (st != stOk) return st;
  const int32_t index = steppingFrameIndex(ctx);
  if (index < 0) return stOk;
  int32_t* f = frameAt(ctx, index);
  if (mode != kStepOut) {
    f[fwDebugMode] = mode;
    return stOk;
  }
  f[fwDebugMode] = 0;
  const int32_t caller = previousFrameIndex(ctx, index);
  if (f[fwPreviousDistance] > 0 && caller >= 0) {
    int32_t* c = frameAt(ctx, caller);
    if (c[fwFunctionId] >= 0) c[fwDebugMode] = 2;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Arguments

// The statement form of a built-in without results pushes Void.
int32_t finish(EngineContext* ctx, int32_t nargout) { return nargout < 0 ? pushVoid(ctx) : stOk; }

// The top value as a function name (copied into name, NUL-terminated, cut to
// capacity - 1 characters; *length is the full length); popped.
int32_t popName(EngineContext* ctx, char* name, int32_t capacity, int32_t* length) {
  char* text = nullptr;
  int32_t n = 0;
  const int32_t st = toCString(ctx, 0, &text, &n);
  if (st != stOk) return st;
  const int32_t take = std::min(n, capacity - 1);
  std::memcpy(name, text, size_t(take));
  name[take] = 0;
  *length = n;
  dropValues(ctx, 0, 1);
  return stOk;
}

// The line argument of dbstop and dbclear (popped): a text of decimal digits
// (an empty text is 0) or an integer.
int32_t popLine(EngineContext* ctx, int32_t* line) {
  char probe[4];
  int32_t n = 0;
  if (getText(ctx, 0, probe, sizeof probe, &n) == stWrongType) return popInteger(ctx, line);
  char* text = nullptr;
  const int32_t st = toCString(ctx, 0, &text, &n);
  if (st != stOk) return st;
  int64_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return stBadArg;
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  dropValues(ctx, 0, 1);
  *line = int32_t(value);
  return stOk;
}

// Reads the inputs of dbstop and dbclear: *line (0 without one), the name.
int32_t popNameAndLine(EngineContext* ctx, int32_t nargin, char* name, int32_t capacity, int32_t* length,
                       int32_t* line) {
  *line = 0;
  if (nargin >= 2) {
    const int32_t st = popLine(ctx, line);
    if (st != stOk) return st;
  }
  return popName(ctx, name, capacity, length);
}

// dbstop (set) and dbclear with inputs: the name and the line; the name
// "-interrupt" switches the interrupt setting instead (57 with a line).
int32_t breakpointCommand(EngineContext* ctx, int32_t nargin, int32_t nargout, bool set) {
  char name[kMaxLookupName + 2];
  int32_t length = 0, line = 0;
  int32_t st = popNameAndLine(ctx, nargin, name, sizeof name, &length, &line);
  if (st != stOk) return st;
  if (textEquals(name, length, "-interrupt", -1, 0)) {
    if (nargin >= 2) return stTooManyArgin;
    st = setInterruptDebug(ctx, set ? 1 : 0);
  } else {
    st = set ? addBreakpoint(ctx, name, 0, line) : removeBreakpoint(ctx, name, 0, line);
  }
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t writeText(EngineContext* ctx, int32_t fd, const char* text) {
  return streamWrite(ctx, fd, text, int32_t(std::strlen(text)));
}

// name ";" line and a line end on fd 1.
int32_t writeNameAndLine(EngineContext* ctx, const char* name, int32_t line) {
  int32_t st = writeText(ctx, 1, name);
  if (st == stOk) st = streamWrite(ctx, 1, ";", 1);
  if (st == stOk) st = streamWriteNumber(ctx, 1, double(line));
  if (st == stOk) st = streamNewline(ctx, 1);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Engine operations

int32_t resumeFromDebug(EngineContext* ctx) {
  // With nothing stopped the frames of the running code stay: the 210 can be
  // caught like any error.
  if (!stopInRunningThread(ctx)) return stBadContext;
  unwindFrames(ctx, -1);
  int32_t* f = currentFrame(ctx);
  if (!f || f[fwResumeKind] == 0) return stBadContext;
  ctx->pc = CodePosition{};
  ctx->pc.kind = f[fwResumeKind];
  ctx->pc.flag = 0;
  ctx->pc.offset = f[fwResumeOffset];
  f[fwResumeKind] = 0;
  return stOk;
}

int32_t addBreakpoint(EngineContext* ctx, const char* name, int32_t library, int32_t line) {
  // The name first, so that an unknown one leaves the table as it was.
  int32_t row = -1;
  int32_t st = lookupFunction(ctx, name, -1, library, true, &row);
  if (st != stOk) return st;
  if (!tablePairs(ctx)) {
    int32_t index = 0;
    st = allocVariableBlock(ctx, kTableGrowth, &index);
    if (st != stOk) return st;
    ctx->breakpoints = index;
    ctx->breakpointsUsed = 0;
  }
  const int32_t used = tableUsed(ctx);
  const int32_t capacity = tableCapacity(ctx);
  if (capacity < used + 1) {
    int32_t index = 0;
    st = allocVariableBlock(ctx, capacity + kTableGrowth, &index);
    if (st != stOk) return st;
    std::memcpy(heapBlock(ctx, index), heapBlock(ctx, ctx->breakpoints), sizeof(uint64_t) * size_t(used));
    freeVariableBlock(ctx, ctx->breakpoints);
    ctx->breakpoints = index;
  }
  int32_t* pairs = tablePairs(ctx);
  pairs[2 * used] = row;
  pairs[2 * used + 1] = line;
  ctx->breakpointsUsed = used + 1;
  return stOk;
}

int32_t removeBreakpoint(EngineContext* ctx, const char* name, int32_t library, int32_t line) {
  int32_t* pairs = tablePairs(ctx);
  const int32_t used = tableUsed(ctx);
  if (!pairs || used == 0) return stOk;
  if (!name) {
    if (line < 0) {
      freeTable(ctx);
      return stOk;
    }
    if (line >= used) return stOutOfRangeArg;
    std::memmove(pairs + 2 * line, pairs + 2 * (line + 1), sizeof(int32_t) * 2 * size_t(used - line - 1));
    ctx->breakpointsUsed = used - 1;
    if (ctx->breakpointsUsed == 0) freeTable(ctx);
    return stOk;
  }
  int32_t row = -1;
  const int32_t st = lookupFunction(ctx, name, -1, library, true, &row);
  if (st != stOk) return st;
  int32_t kept = 0;
  for (int32_t i = 0; i < used; ++i) {
    const bool remove = pairs[2 * i] == row && (line < 0 || pairs[2 * i + 1] == line);
    if (remove) continue;
    pairs[2 * kept] = pairs[2 * i];
    pairs[2 * kept + 1] = pairs[2 * i + 1];
    ++kept;
  }
  ctx->breakpointsUsed = kept;
  if (kept == 0) freeTable(ctx);
  return stOk;
}

int32_t breakpointCount(EngineContext* ctx) { return tableUsed(ctx); }

bool debuggerHoldsThread(EngineContext* ctx) { return !stopInRunningThread(ctx) && heldThread(ctx) != 0; }

int32_t breakpointText(EngineContext* ctx, int32_t k, bool withLine, char* dst, int32_t capacity, int32_t* line) {
  if (!dst || capacity <= 0) return stIllegal;
  dst[0] = 0;
  int32_t function = -1, at = 0;
  if (k < 0) {
    const int32_t index = stopFrameIndex(ctx);
    const int32_t* f = index >= 0 ? frameAt(ctx, index) : nullptr;
    if (!f || f[fwResumeKind] == 0) return stBadArg;
    function = f[fwFunctionId];
    at = f[fwLine];
  } else {
    if (k >= tableUsed(ctx)) return stOutOfRangeArg;
    const int32_t* pairs = tablePairs(ctx);
    function = pairs[2 * k];
    at = pairs[2 * k + 1];
  }
  int32_t pos = capacity > 32 ? qualifiedName(ctx, function, dst, capacity) : plainName(ctx, function, dst, capacity);
  if (withLine && (k < 0 || at > 0)) {
    char text[16];
    text[0] = ';';
    const int32_t n = 1 + decimal(at, text + 1);
    put(dst, &pos, capacity - 1, text, n);
    dst[pos] = 0;
  }
  if (line) *line = at;
  return stOk;
}

int32_t setInterruptDebug(EngineContext* ctx, int32_t on) {
  ctx->interruptEntersDebug = on ? 1 : 0;
  ctx->interruptDeferred = 0;
  return stOk;
}

uint8_t getInterruptDebug(EngineContext* ctx) { return ctx->interruptEntersDebug; }

int32_t setEcho(EngineContext* ctx, bool on, const char* name, int32_t library, int32_t fd) {
  if (!on) {
    ctx->echoFunction = -1;
    return stOk;
  }
  int32_t row = -2;
  if (name) {
    const int32_t st = lookupFunction(ctx, name, -1, library, true, &row);
    if (st != stOk) return st;
  }
  ctx->echoFunction = row;
  ctx->echoFd = fd;
  return stOk;
}

// ---------------------------------------------------------------------------
// The machine's side

bool breakpointAt(EngineContext* ctx, int32_t functionId, int32_t line) {
  const int32_t* pairs = tablePairs(ctx);
  const int32_t used = tableUsed(ctx);
  for (int32_t i = 0; i < used; ++i)
    if (pairs[2 * i] == functionId && pairs[2 * i + 1] == line) return true;
  return false;
}

void writeDebugLine(EngineContext* ctx, int32_t functionId, int32_t line) {
  char head[64];
  int32_t n = 0;
  head[n++] = '<';
  if (functionId >= 0) {
    n += plainName(ctx, functionId, head + n, kMaxFunctionName + 1);
    head[n++] = ':';
  }
  n += decimal(line, head + n);
  head[n++] = '>';
  head[n++] = ' ';
  streamWrite(ctx, 2, head, n);
  // The source line, read into the free descriptor space.
  if (functionId >= 0 && descriptorWordRoom(ctx, 1, srMayFill)) {
    char* source = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t length = 0, first = 1, start = 0, end = 0;
    if (getFunctionSource(ctx, functionId, source, capacity, &length, &first) == stOk && length > 0 &&
        length <= capacity && sourceLineRange(source, length, first, line, &start, &end))
      streamWrite(ctx, 2, source + start, end - start);
  }
  streamNewline(ctx, 2);
}

// ---------------------------------------------------------------------------
// Built-ins

int32_t dbstackBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  bool all = false;
  if (nargin >= 1) {
    char option[8];
    int32_t n = 0;
    if (getText(ctx, 0, option, sizeof option, &n) != stOk || !textEquals(option, n, "all", -1, 0)) return stUnknownOpt;
    dropValues(ctx, 0, 1);
    all = true;
  }
  int32_t count = 0;
  int32_t st = stOk;
  for (int32_t index = stopFrameIndex(ctx); index >= 0 && st == stOk;) {
    const int32_t* f = frameAt(ctx, index);
    if (f[fwPreviousDistance] < 1) break;  // the base workspace
    const int32_t function = f[fwFunctionId];
    const int32_t line = f[fwLine];
    const int32_t returnKind = f[fwReturnKind];
    if (function != -1) {
      char name[kStackNameCapacity];
      if (function == -2) {
        std::strcpy(name, "(inline)");
      } else {
        qualifiedName(ctx, function, name, sizeof name);
      }
      if (nargout >= 1) {
        st = pushText(ctx, int32_t(std::strlen(name)), name);
        if (st == stOk) st = makeList(ctx, 1, 0, "name", 4);
        if (st == stOk) st = pushRealScalar(ctx, double(line));
        if (st == stOk) st = makeList(ctx, 1, 1, "line", 4);
        if (st == stOk) ++count;
      } else {
        st = writeNameAndLine(ctx, name, line);
      }
    }
    if (!all && returnKind == 0) break;
    index = previousFrameIndex(ctx, index);
  }
  if (st != stOk) {
    if (count > 0) dropValues(ctx, 0, count);
    return st;
  }
  if (nargout >= 1) return makeList(ctx, count, 0, nullptr, 0);
  return finish(ctx, nargout);
}

int32_t dbhaltBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  const int32_t st = finish(ctx, nargout);
  if (st != stOk) return st;
  if (int32_t* f = currentFrame(ctx)) f[fwDebugMode] = 2;
  return stDebugging;
}

int32_t dbstopBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return breakpointCommand(ctx, nargin, nargout, true);
}

int32_t dbclearBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin > 0) return breakpointCommand(ctx, nargin, nargout, false);
  const int32_t st = removeBreakpoint(ctx, nullptr, 0, -1);
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t dbstatusBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t only = -1;
  int32_t st = stOk;
  if (nargin >= 1) {
    char name[kMaxLookupName + 2];
    int32_t length = 0;
    st = popName(ctx, name, sizeof name, &length);
    if (st != stOk) return st;
    st = lookupFunction(ctx, name, -1, 0, false, &only);
    if (st != stOk) return st;
  } else if (ctx->interruptEntersDebug) {
    st = writeText(ctx, 1, "Interrupt key enters debugging mode");
    if (st == stOk) st = streamNewline(ctx, 1);
  }
  const int32_t used = tableUsed(ctx);
  for (int32_t i = 0; i < used && st == stOk; ++i) {
    const int32_t* pairs = tablePairs(ctx);
    const int32_t function = pairs[2 * i], line = pairs[2 * i + 1];
    if (only >= 0 && function != only) continue;
    char text[kStackNameCapacity];
    qualifiedName(ctx, function, text, sizeof text);
    st = writeNameAndLine(ctx, text, line);
  }
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t dbcontBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return onStoppedThread(ctx, &continueStopped, 0);
}

int32_t dbstepBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t mode = 2;  // one line
  if (nargin >= 1) {
    char option[8];
    int32_t n = 0;
    if (getText(ctx, 0, option, sizeof option, &n) != stOk) return stUnknownOpt;
    if (textEquals(option, n, "in", -1, 0)) {
      mode = 3;
    } else if (textEquals(option, n, "out", -1, 0)) {
      mode = kStepOut;
    } else {
      return stUnknownOpt;
    }
    dropValues(ctx, 0, 1);
  }
  return onStoppedThread(ctx, &stepStopped, mode);
}

// Abandons the stopped run: every frame above the base workspace goes; a
// held language thread is removed with everything it holds.
int32_t dbquitBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  const int32_t target = stoppedThread(ctx);
  if (target != ctx->currentThread) {
    removeThread(ctx, target);
    return stOk;
  }
  return unwindFrames(ctx, 0);
}

int32_t dbtypeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t function = -1;
  if (nargin >= 1) {
    char name[kMaxLookupName + 2];
    int32_t length = 0;
    int32_t st = popName(ctx, name, sizeof name, &length);
    if (st != stOk) return st;
    st = lookupFunction(ctx, name, -1, 0, true, &function);
    if (st != stOk) return st;
  } else if (const int32_t* f = currentFrame(ctx)) {
    function = f[fwFunctionId];
    if (function < 0) {
      const int32_t previous = previousFrameIndex(ctx, ctx->frameIndex);
      function = previous >= 0 ? frameAt(ctx, previous)[fwFunctionId] : -1;
    }
  }
  if (function < 0) return finish(ctx, nargout);

  // The source, in the free data-stack space.
  char* source = reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
  const int64_t room = 8 * (int64_t(ctx->dataCapacity) - ctx->dataTop);
  const int32_t capacity = int32_t(std::min<int64_t>(room, INT32_MAX));
  int32_t length = 0, first = 1;
  int32_t st = getFunctionSource(ctx, function, source, capacity, &length, &first);
  if (st != stOk) return st;
  length = std::clamp(length, 0, capacity);

  // The line the function stands at, when it runs.
  bool hasCurrent = false;
  int32_t current = 0;
  if (const int32_t* f = currentFrame(ctx)) {
    if (f[fwFunctionId] == function) {
      hasCurrent = true;
      current = f[fwLine];
    } else if (f[fwFunctionId] < 0) {
      const int32_t previous = previousFrameIndex(ctx, ctx->frameIndex);
      if (previous >= 0 && frameAt(ctx, previous)[fwFunctionId] == function) {
        hasCurrent = true;
        current = frameAt(ctx, previous)[fwLine];
      }
    }
  }

  streamBuffering(ctx, 1, 1);
  int32_t pos = 0;
  for (int32_t line = first; pos < length && st == stOk; ++line) {
    if (line > first && headerFollows(ctx, source, length, pos)) break;
    if (pollInterrupt(ctx)) break;
    bool flagged = false;
    const int32_t* pairs = tablePairs(ctx);
    const int32_t used = tableUsed(ctx);
    for (int32_t i = 0; i < used && !flagged; ++i)
      flagged = pairs[2 * i] == function && (pairs[2 * i + 1] == line || (pairs[2 * i + 1] <= 0 && line == first));
    // Columns: '>' at the current line, '#' at a breakpoint, the number
    // right-aligned in four columns, a blank. Numbers of five digits and
    // more take the room they need.
    char prefix[24];
    int32_t n = 0;
    prefix[n++] = hasCurrent && line == current ? '>' : ' ';
    prefix[n++] = flagged ? '#' : ' ';
    char digits[12];
    const int32_t d = decimal(line, digits);
    for (int32_t k = d; k < 4; ++k) prefix[n++] = ' ';
    std::memcpy(prefix + n, digits, size_t(d));
    n += d;
    prefix[n++] = ' ';
    int32_t end = pos;
    while (end < length && source[end] != '\r' && source[end] != '\n') ++end;
    st = streamWrite(ctx, 1, prefix, n);
    if (st == stOk) st = streamWrite(ctx, 1, source + pos, end - pos);
    if (st == stOk) st = streamNewline(ctx, 1);
    pos = nextLine(source, length, pos);
  }
  streamBuffering(ctx, 1, 0);
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t echoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t fd = 2;
  int32_t count = nargin;
  if (count == 2 || count == 3) {
    int32_t given = 0;
    st = popInteger(ctx, &given);
    if (st == stOk) {
      fd = given;
      --count;
    } else if (count == 3) {
      return st;
    }
  }
  if (count < 1) return stTooFewArgin;
  bool on = false;
  char state[8];
  int32_t n = 0;
  const int32_t textStatus = getText(ctx, 0, state, sizeof state, &n);
  if (textStatus == stOk || textStatus == stObjTooLarge) {
    if (textStatus == stOk && textEquals(state, n, "on", -1, 1)) {
      on = true;
    } else if (textStatus == stOk && textEquals(state, n, "off", -1, 1)) {
      on = false;
    } else {
      return stUnknownOpt;
    }
  } else {
    st = getBoolean(ctx, 0, &on);
    if (st != stOk) return st;
  }
  char name[kMaxLookupName + 2];
  bool named = false;
  if (count == 2) {
    char* text = nullptr;
    int32_t length = 0;
    st = toCString(ctx, 1, &text, &length);
    if (st != stOk) return st;
    // A name too long to be one is kept long enough to be refused.
    const int32_t take = std::min<int32_t>(length, sizeof name - 1);
    std::memcpy(name, text, size_t(take));
    name[take] = 0;
    named = true;
  }
  dropValues(ctx, 0, count);
  st = setEcho(ctx, on, named ? name : nullptr, 0, fd);
  return st != stOk ? st : finish(ctx, nargout);
}
