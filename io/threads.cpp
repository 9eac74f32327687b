#include "io/threads.h"

#include <algorithm>
#include <cstring>

#include "engine/argsig.h"
#include "engine/calls.h"
#include "engine/convert.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/threads.h"

const OptionDescriptor kThreadOptions[] = {
    {"Priority", otReal, 0, {0, 0, 0, 0}},
    {"Running", otLogical, 1, {1, 0, 0, 0}},
    {"Sandbox", otLogical, 0, {0, 0, 0, 0}},
    {"StackSize", otReal, 0, {8192, 0, 0, 0}},
    {"", otEnd, 0, {0, 0, 0, 0}},
};

namespace {

constexpr int32_t kDefaultStackBytes = 8192;
constexpr int32_t kMinimumStackBytes = 1024;
constexpr int32_t kDefaultWeight = 21;
constexpr int32_t kFirstSemaphoreRows = 8;
constexpr int32_t kRecordBytes = int32_t(sizeof(ThreadRecord));

// A thread's block for a stack size of S bytes: (S + 160) / 8 + 1 cells
// holding the record, the timer state, the data stack (S / 16 units less the
// timer state's) and, at its end, the descriptor stack (S / 8 words).
struct ThreadLayout {
  int64_t cells = 0;
  int32_t timerUnits = 0;
  int32_t dataUnits = 0;
  int32_t descWords = 0;
};

ThreadLayout threadLayout(EngineContext* ctx, int32_t stackBytes) {
  ThreadLayout l;
  l.cells = (int64_t(stackBytes) + kRecordBytes) / 8 + 1;
  l.timerUnits = (std::max(ctx->timerStateSize, 0) + 7) / 8;
  l.dataUnits = std::max(stackBytes / 16 - l.timerUnits, 0);
  l.descWords = stackBytes / 8;
  return l;
}

int32_t offsetFromContext(EngineContext* ctx, const void* p) {
  return int32_t(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(ctx));
}

void* threadTimerState(EngineContext* ctx, const ThreadRecord* r) {
  return reinterpret_cast<uint8_t*>(ctx) + r->timerStateOffset;
}

// An identifier argument: a real scalar, truncated.
int32_t popIdentifier(EngineContext* ctx, int32_t* id) {
  double x = 0;
  int32_t st = popRealScalar(ctx, &x);
  if (st != stOk) return st;
  *id = clampToInt32(x);
  return stOk;
}

// ---------------------------------------------------------------------------
// The semaphore table

struct SemaphoreSlot {
  int32_t id;     // 0: a free row
  int32_t count;  // 0 unlocked, 1 locked
};
static_assert(sizeof(SemaphoreSlot) == 8, "one heap cell per row");

SemaphoreSlot* semaphoreRows(EngineContext* ctx) {
  if (ctx->semaphoreTable <= 0 || ctx->semaphoreCapacity <= 0) return nullptr;
  return reinterpret_cast<SemaphoreSlot*>(heapBlock(ctx, ctx->semaphoreTable));
}

// The live row of an identifier; null for 0 and for identifiers no live
// semaphore has.
SemaphoreSlot* findSemaphore(EngineContext* ctx, int32_t id) {
  SemaphoreSlot* rows = semaphoreRows(ctx);
  if (!rows || id <= 0) return nullptr;
  for (int32_t i = 0; i < ctx->semaphoreCapacity; ++i)
    if (rows[i].id == id) return &rows[i];
  return nullptr;
}

// A free row, the table grown (8 rows at first, then doubled) when it has
// none; the table is unchanged when the larger block does not fit.
int32_t freeSemaphoreRow(EngineContext* ctx, SemaphoreSlot** row) {
  if (SemaphoreSlot* rows = semaphoreRows(ctx)) {
    for (int32_t i = 0; i < ctx->semaphoreCapacity; ++i)
      if (rows[i].id == 0) {
        *row = &rows[i];
        return stOk;
      }
  }
  const int32_t old = semaphoreRows(ctx) ? ctx->semaphoreCapacity : 0;
  if (old > INT32_MAX / 2) return stVarOverflow;
  const int32_t capacity = old == 0 ? kFirstSemaphoreRows : 2 * old;
  int32_t index = 0;
  if (allocVariableBlock(ctx, capacity, &index) != stOk) return stVarOverflow;
  auto* grown = reinterpret_cast<SemaphoreSlot*>(heapBlock(ctx, index));
  if (old > 0) std::memcpy(grown, semaphoreRows(ctx), sizeof(SemaphoreSlot) * size_t(old));
  std::memset(grown + old, 0, sizeof(SemaphoreSlot) * size_t(capacity - old));
  if (old > 0) freeVariableBlock(ctx, ctx->semaphoreTable);
  ctx->semaphoreTable = index;
  ctx->semaphoreCapacity = capacity;
  *row = &grown[old];
  return stOk;
}

// The identifier argument of a semaphore built-in and its live row;
// stInvalidID when no live semaphore has it.
int32_t popSemaphore(EngineContext* ctx, int32_t* id, SemaphoreSlot** slot) {
  if (int32_t st = popIdentifier(ctx, id); st != stOk) return st;
  *slot = findSemaphore(ctx, *id);
  return *slot ? stOk : stInvalidID;
}

BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), 0, minIn, maxIn, minOut, maxOut);
}

}  // namespace

int32_t threadWeight(double priority) {
  const int64_t p = clampToInt64(priority);
  return int32_t(std::clamp<int64_t>(p, -20, 20) + kDefaultWeight);
}

int32_t createThread(EngineContext* ctx, int32_t stackSize, int32_t library, int32_t argCount, bool sandbox,
                     int32_t weight, int32_t* id) {
  const int32_t values = argCount + 1;
  if (argCount < 0 || !hasValues(ctx, values)) return stIllegal;
  const int32_t stackBytes = std::max(stackSize, kMinimumStackBytes);
  const ThreadLayout l = threadLayout(ctx, stackBytes);
  if (l.cells > INT32_MAX) return stVarOverflow;

  // The values must fit the new stacks with room to spare (the last word and
  // unit stay free, as for every push).
  const int64_t words = 3 * int64_t(values);
  const int64_t units = topValuesUnits(ctx, values);
  if (!stackRoom(0, words, l.descWords, srKeepFree)) return stStackOverflow;
  if (!stackRoom(0, units, l.dataUnits, srKeepFree)) return stDataOverflow;

  int32_t index = 0;
  if (allocVariableBlock(ctx, int32_t(l.cells), &index) != stOk) return stVarOverflow;
  uint8_t* block = reinterpret_cast<uint8_t*>(heapBlock(ctx, index));
  std::memset(block, 0, size_t(l.cells) * 8);
  auto* r = reinterpret_cast<ThreadRecord*>(block);
  const int32_t self = offsetFromContext(ctx, block);
  r->timerStateOffset = self + kRecordBytes;
  r->dataBase = self + kRecordBytes + 8 * l.timerUnits;
  r->dataCapacity = l.dataUnits;
  r->descCapacity = l.descWords;
  r->descBase = self + int32_t(8 * l.cells) - 4 * l.descWords;
  r->frameIndex = -1;
  r->weight = weight;

  // Take the values off the caller's stacks; their words stay where they
  // were until they are copied.
  const int32_t* fromDesc = ctx->descBase + (ctx->descUsed - int32_t(words));
  const uint64_t* fromData = ctx->dataBase + (ctx->dataTop - units);
  ctx->descUsed -= int32_t(words);
  ctx->dataTop -= int32_t(units);

  const int32_t caller = ctx->currentThread;
  switchThread(ctx, index);
  resetThreadState(ctx);
  std::memcpy(ctx->descBase, fromDesc, size_t(words) * 4);
  std::memcpy(ctx->dataBase, fromData, size_t(units) * 8);
  ctx->descUsed = int32_t(words);
  ctx->dataTop = int32_t(units);

  int32_t st = opFeval(ctx, false, library, values, 0);
  if (st != stOk) {
    // Locals a half-made call took go back before the block does.
    unwindFrames(ctx, 0);
    switchThread(ctx, caller);
    freeVariableBlock(ctx, index);
    return st;
  }
  if (sandbox) restrictCurrentFrame(ctx);
  switchThread(ctx, caller);

  r->id = ctx->nextThreadId++;
  r->next = ctx->firstThread;
  ctx->firstThread = index;
  r->sliceTime = 0;
  r->totalTime = 0;
  r->credit = 0;
  r->wakeTime = -1.0;
  r->sleepPeriod = 0.0;
  if (ctx->hostTimer) ctx->hostTimer(threadTimerState(ctx, r), 0, 1);
  if (id) *id = r->id;
  return stOk;
}

// id = threadnew(fun [, options, x1, x2, ...])
int32_t threadnewBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 1 || !hasValues(ctx, nargin)) return stTooFewArgin;
  double stackBytes = kDefaultStackBytes, priority = 0;
  bool sandbox = false;
  int32_t argCount = 0;
  if (nargin >= 2) {
    const int32_t depth = nargin - 2;
    const ValueHeader* h = valueHeaderAt(ctx, depth);
    const bool empty = isPlainMatrix(h->flags) && (h->w1 == 0 || h->w2 == 0);
    const bool structure = (h->flags & vfKindMask) == vfList && h->w2 == lkStruct;
    if (!empty && !structure) return stWrongType;
    int32_t st = getOptionNumber(ctx, depth, "StackSize", kThreadOptions, kDefaultStackBytes, &stackBytes);
    if (st == stOk) st = getOptionNumber(ctx, depth, "Priority", kThreadOptions, 0, &priority);
    if (st == stOk) st = getOptionBool(ctx, depth, "Sandbox", kThreadOptions, false, &sandbox);
    if (st != stOk) return st;
    dropValues(ctx, depth, 1);
    argCount = nargin - 2;
  }
  int32_t id = 0;
  int32_t st = createThread(ctx, clampToInt32(stackBytes), currentLibrary(ctx), argCount, sandbox,
                            threadWeight(priority), &id);
  if (st != stOk) return st;
  return pushRealScalar(ctx, double(id));
}

// threadkill(id): a thread may end itself; the base thread (0) cannot be.
int32_t threadkillBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t id = 0;
  if (int32_t st = popIdentifier(ctx, &id); st != stOk) return st;
  int32_t index = 0;
  if (id == 0 || !findThread(ctx, id, &index)) return stInvalidID;
  removeThread(ctx, index);
  return stOk;
}

// threadsleep(t [, periodic])
int32_t threadsleepBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  // The flag is a truth value: a logical or a number.
  if (int32_t st = checkArgs(ctx, nargin, "r[?"); st != stOk) return st;
  bool periodic = false;
  if (nargin >= 2 && popBoolean(ctx, &periodic) != stOk) return stWrongTypeArg;
  double t = 0;
  if (int32_t st = popRealScalar(ctx, &t); st != stOk) return st;
  ThreadRecord* r = currentThreadRecord(ctx);
  if (!(t > 0) || !r || !ctx->hostTimer) return stOk;
  const double elapsed = ctx->hostTimer(threadTimerState(ctx, r), 0, 1);
  // The wake time counts from this restart of the thread's timer. A
  // periodic sleep ends t after the previous sleep was due to end (the wake
  // reference, kept in sleepPeriod, is that sleep's wake time on the
  // previous restart), however long the thread ran in between.
  // A thread already more than a whole period late starts the schedule
  // again from now rather than running several turns back to back.
  const double wake = periodic ? std::max(t + r->sleepPeriod - elapsed, 0.0) : t;
  r->wakeTime = wake;
  r->sleepPeriod = wake;
  return stYield;
}

int32_t threadsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, kThreadOptions);
}

int32_t semaphorenewBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  SemaphoreSlot* slot = nullptr;
  if (int32_t st = freeSemaphoreRow(ctx, &slot); st != stOk) return st;
  if (ctx->nextSemaphoreId == INT32_MAX) return stVarOverflow;
  const int32_t id = ctx->nextSemaphoreId + 1;
  if (int32_t st = pushRealScalar(ctx, double(id)); st != stOk) return st;  // the row stays free
  ctx->nextSemaphoreId = id;
  slot->id = id;
  slot->count = 0;
  return stOk;
}

int32_t semaphoredeleteBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t id = 0;
  SemaphoreSlot* slot = nullptr;
  if (int32_t st = popSemaphore(ctx, &id, &slot); st != stOk) return st;
  slot->id = 0;
  slot->count = 0;
  return stOk;
}

// semaphorelock(id) waits; ok = semaphorelock(id) tries.
int32_t semaphorelockBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  int32_t id = 0;
  SemaphoreSlot* slot = nullptr;
  if (int32_t st = popSemaphore(ctx, &id, &slot); st != stOk) return st;
  if (slot->count == 0) {
    if (nargout >= 1) {
      if (int32_t st = pushLogicalScalar(ctx, 1); st != stOk) return st;
    } else if (nargout < 0) {
      if (int32_t st = pushVoid(ctx); st != stOk) return st;
    }
    slot->count = 1;
    return stOk;
  }
  if (nargout >= 1) return pushLogicalScalar(ctx, 0);
  // The argument goes back in place for the next attempt.
  if (int32_t st = pushRealScalar(ctx, double(id)); st != stOk) return st;
  return stRetryLater;
}

int32_t semaphoreunlockBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  int32_t id = 0;
  SemaphoreSlot* slot = nullptr;
  if (int32_t st = popSemaphore(ctx, &id, &slot); st != stOk) return st;
  if (slot->count == 0) return stSemAlrdyUnlocked;
  slot->count = 0;
  return stOk;
}

const BuiltinEntry* threadRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@thread", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("threadnew", &threadnewBuiltin, 1, kAnyCount, 0, 1),
      row("threadkill", &threadkillBuiltin, 1, 1, 0, 0),
      row("threadsleep", &threadsleepBuiltin, 1, 2, 0, 0),
      row("threadset", &threadsetBuiltin, 0, kAnyCount, 0, 1),
      row("semaphorenew", &semaphorenewBuiltin, 0, 0, 0, 1),
      row("semaphoredelete", &semaphoredeleteBuiltin, 1, 1, 0, 0),
      row("semaphorelock", &semaphorelockBuiltin, 1, 1, 0, 1),
      row("semaphoreunlock", &semaphoreunlockBuiltin, 1, 1, 0, 0),
      BuiltinEntry{},
  };
  return rows;
}
