#include "engine/debugger.h"

#include <algorithm>
#include <cstring>

#include "compiler/compile.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/threads.h"

namespace {

constexpr int32_t kTableGrowth = 8;  // cells added when the table is full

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

}  // namespace

// ---------------------------------------------------------------------------
// Names

int32_t lookupDebugFunction(EngineContext* ctx, const char* name, int32_t length, int32_t library, bool raise,
                            int32_t* row) {
  *row = -1;
  if (!name) return stIllegal;
  if (length < 0) length = int32_t(strnlen(name, 4096));
  int32_t r = -1;
  if (length <= kMaxDebugName) r = findQualifiedFunction(ctx, name, length, library);
  if (r == kMalformedFunctionName) return stBadArg;
  if (r < 0 || !isFunctionEntry(functionEntry(ctx, r))) {
    if (!raise) return stUndefFun;
    char text[kMaxDebugName + 1];
    const int32_t n = std::min(length, kMaxDebugName);
    std::memcpy(text, name, size_t(n));
    text[n] = 0;
    return raiseError(ctx, stUndefFun, -1, 0, -1, text);
  }
  *row = r;
  return stOk;
}

namespace {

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

}  // namespace

int32_t decimalText(int32_t n, char* out) {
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

// ---------------------------------------------------------------------------
// Frames

int32_t debugStopFrameIndex(EngineContext* ctx) {
  const int32_t index = ctx->frameIndex;
  if (index < 0) return -1;
  const FrameRecord* f = frameAt(ctx, index);
  if (f->returnKind == 0 && f->previousDistance > 0) return previousFrameIndex(ctx, index);
  return index;
}

namespace {

// The first frame from the current one towards older ones whose debug mode is
// not 0, else the base workspace frame; -1 when the walk runs past the oldest
// frame.
int32_t steppingFrameIndex(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->debugMode != 0 || isBaseWorkspaceFrame(f)) return index;
    if (f->previousDistance <= 0) return -1;
    index = previousFrameIndex(ctx, index);
  }
  return -1;
}

// Whether a frame of the running thread holds a resume position.
bool stopInRunningThread(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->resumeKind != 0) return true;
    if (f->previousDistance <= 0) break;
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
      if (asFrameRecord(desc + t->frameIndex)->resumeKind != 0) return i;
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
    FrameRecord* f = frameAt(ctx, index);
    if (f->previousDistance <= 0) break;
    if (f->debugMode != 0) {
      f->debugMode = 0;
      break;
    }
    index = previousFrameIndex(ctx, index);
  }
  return stOk;
}

// dbstep on the stopped thread: kStepLine or kStepIn for the stepping
// frame, or kStepOut (run to the caller's next line).
int32_t stepStopped(EngineContext* ctx, int32_t mode) {
  const int32_t st = resumeFromDebug(ctx);
  if (st != stOk) return st;
  const int32_t index = steppingFrameIndex(ctx);
  if (index < 0) return stOk;
  FrameRecord* f = frameAt(ctx, index);
  if (mode != kStepOut) {
    f->debugMode = mode;
    return stOk;
  }
  f->debugMode = 0;
  const int32_t caller = previousFrameIndex(ctx, index);
  if (f->previousDistance > 0 && caller >= 0) {
    FrameRecord* c = frameAt(ctx, caller);
    if (c->functionId >= 0) c->debugMode = 2;
  }
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Engine operations

int32_t continueFromDebug(EngineContext* ctx) { return onStoppedThread(ctx, &continueStopped, 0); }

int32_t stepFromDebug(EngineContext* ctx, int32_t mode) { return onStoppedThread(ctx, &stepStopped, mode); }

int32_t quitDebug(EngineContext* ctx) {
  const int32_t target = stoppedThread(ctx);
  if (target != ctx->currentThread) {
    removeThread(ctx, target);
    return stOk;
  }
  return unwindFrames(ctx, 0);
}

int32_t resumeFromDebug(EngineContext* ctx) {
  // With nothing stopped the frames of the running code stay: the stBadContext
  // can be caught like any error.
  if (!stopInRunningThread(ctx)) return stBadContext;
  unwindFrames(ctx, -1);
  FrameRecord* f = currentFrame(ctx);
  if (!f || f->resumeKind == 0) return stBadContext;
  ctx->pc = CodePosition{};
  ctx->pc.kind = f->resumeKind;
  ctx->pc.flag = 0;
  ctx->pc.offset = f->resumeOffset;
  f->resumeKind = 0;
  return stOk;
}

int32_t addBreakpoint(EngineContext* ctx, const char* name, int32_t library, int32_t line) {
  // The name first, so that an unknown one leaves the table as it was.
  int32_t row = -1;
  int32_t st = lookupDebugFunction(ctx, name, -1, library, true, &row);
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
  const int32_t st = lookupDebugFunction(ctx, name, -1, library, true, &row);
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

bool breakpointPair(EngineContext* ctx, int32_t k, int32_t* function, int32_t* line) {
  if (k < 0 || k >= tableUsed(ctx)) return false;
  const int32_t* pairs = tablePairs(ctx);
  *function = pairs[2 * k];
  *line = pairs[2 * k + 1];
  return true;
}

bool debuggerHoldsThread(EngineContext* ctx) { return !stopInRunningThread(ctx) && heldThread(ctx) != 0; }

int32_t breakpointText(EngineContext* ctx, int32_t k, bool withLine, char* dst, int32_t capacity, int32_t* line) {
  if (!dst || capacity <= 0) return stIllegal;
  dst[0] = 0;
  int32_t function = -1, at = 0;
  if (k < 0) {
    const int32_t index = debugStopFrameIndex(ctx);
    const FrameRecord* f = index >= 0 ? frameAt(ctx, index) : nullptr;
    if (!f || f->resumeKind == 0) return stBadArg;
    function = f->functionId;
    at = f->line;
  } else {
    if (k >= tableUsed(ctx)) return stOutOfRangeArg;
    const int32_t* pairs = tablePairs(ctx);
    function = pairs[2 * k];
    at = pairs[2 * k + 1];
  }
  int32_t pos = capacity > 32 ? qualifiedName(ctx, function, dst, capacity)
                              : plainName(ctx, function, dst, capacity);
  if (withLine && (k < 0 || at > 0)) {
    char text[16];
    text[0] = ';';
    const int32_t n = 1 + decimalText(at, text + 1);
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
    const int32_t st = lookupDebugFunction(ctx, name, -1, library, true, &row);
    if (st != stOk) return st;
  }
  ctx->echoFunction = row;
  ctx->echoFd = fd;
  return stOk;
}

// ---------------------------------------------------------------------------
// The machine's side

// The current frame holds a resume position, or a language thread is held
// by a stop (so that a blank line steps it).
bool breakpointPending(EngineContext* ctx) {
  const FrameRecord* f = currentFrame(ctx);
  return (f && f->resumeKind != 0) || debuggerHoldsThread(ctx);
}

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
  n += decimalText(line, head + n);
  head[n++] = '>';
  head[n++] = ' ';
  (void)streamWrite(ctx, 2, head, n);  // console output; a failed write has nowhere to go
  // The source line, read into the free descriptor space.
  if (functionId >= 0 && descriptorWordRoom(ctx, 1, srMayFill)) {
    char* source = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t length = 0, first = 1, start = 0, end = 0;
    if (getFunctionSource(ctx, functionId, source, capacity, &length, &first) == stOk && length > 0 &&
        length <= capacity && sourceLineRange(source, length, first, line, &start, &end))
      (void)streamWrite(ctx, 2, source + start, end - start);  // console output; a failed write has nowhere to go
  }
  (void)streamNewline(ctx, 2);
}
