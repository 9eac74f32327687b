/*
 * Runs language threads in turn by copying the context's running state (stacks, code position,
 * random state, error) into one ThreadRecord and loading it from another. Records other than the
 * base thread's lie in heap blocks, linked from ctx->firstThread and named by heap index. After an
 * instruction threadTurnOver charges the time used; suspendAndSwitch then stores the instruction
 * pointer and lets switchThread choose by credit. While a thread runs, the context holds its live
 * state and the copy in its record is stale.
 */
#include "engine/threads.h"

#include <algorithm>
#include <cstring>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/vm.h"

namespace {

// Records keep stack addresses as byte distances from the context, which must fit in 32 bits.
inline int32_t offsetFromContext(EngineContext* ctx, const void* p) {
  return int32_t(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(ctx));
}
inline uint8_t* atOffset(EngineContext* ctx, int32_t offset) { return reinterpret_cast<uint8_t*>(ctx) + offset; }

// Words 0 to 24: the context fields of the running thread.
void saveRunningState(EngineContext* ctx, ThreadRecord* r) {
  r->descBase = offsetFromContext(ctx, ctx->descBase);
  r->descCapacity = ctx->descCapacity;
  r->descUsed = ctx->descUsed;
  r->frameIndex = ctx->frameIndex;
  r->dataBase = offsetFromContext(ctx, ctx->dataBase);
  r->dataCapacity = ctx->dataCapacity;
  r->dataTop = ctx->dataTop;
  std::memcpy(r->randState, ctx->randState, sizeof r->randState);
  std::memcpy(r->randnState, ctx->randnState, sizeof r->randnState);
  r->pc = ctx->pc;
  r->errorCode = ctx->errorCode;
  r->errorFunction = ctx->errorFunction;
  r->errorLine = ctx->errorLine;
  std::memcpy(r->errorName, ctx->errorName, sizeof r->errorName);
}

// Mirror of saveRunningState: a field saved there but not loaded here would leak from one thread
// into the next.
void loadRunningState(EngineContext* ctx, const ThreadRecord* r) {
  ctx->descBase = reinterpret_cast<int32_t*>(atOffset(ctx, r->descBase));
  ctx->descCapacity = r->descCapacity;
  ctx->descUsed = r->descUsed;
  ctx->frameIndex = r->frameIndex;
  ctx->dataBase = reinterpret_cast<uint64_t*>(atOffset(ctx, r->dataBase));
  ctx->dataCapacity = r->dataCapacity;
  ctx->dataTop = r->dataTop;
  std::memcpy(ctx->randState, r->randState, sizeof r->randState);
  std::memcpy(ctx->randnState, r->randnState, sizeof r->randnState);
  ctx->pc = r->pc;
  ctx->errorCode = r->errorCode;
  ctx->errorFunction = r->errorFunction;
  ctx->errorLine = r->errorLine;
  std::memcpy(ctx->errorName, r->errorName, sizeof r->errorName);
}

// The base thread's record is part of the context, so index 0 needs no heap lookup.
ThreadRecord* recordOf(EngineContext* ctx, int32_t index) {
  return index == 0 ? &ctx->baseThread : threadRecordAt(ctx, index);
}

// A negative wakeTime means not sleeping. Without a host timer no sleep can be measured, so a
// sleeper counts as awake.
bool threadAwake(EngineContext* ctx, ThreadRecord* t) {
  if (t->wakeTime < 0 || !ctx->hostTimer) return true;
  double elapsed = ctx->hostTimer(atOffset(ctx, t->timerStateOffset), 0, 0);
  return elapsed >= t->wakeTime;
}

}  // namespace

// Checks only that a record at this cell index would end inside the heap, not that one is there.
// The sum is 64-bit so that a large index cannot wrap.
ThreadRecord* threadRecordAt(EngineContext* ctx, int32_t index) {
  constexpr int32_t recordCells = int32_t(sizeof(ThreadRecord) / 8);
  if (index <= 0 || int64_t(index) + recordCells > ctx->heapCells) return nullptr;
  return reinterpret_cast<ThreadRecord*>(heapBlock(ctx, index));
}

ThreadRecord* currentThreadRecord(EngineContext* ctx) { return threadRecordAt(ctx, ctx->currentThread); }

void switchThread(EngineContext* ctx, int32_t target) {
  if (target == ctx->currentThread) return;
  if (target < 0) {
    if (ctx->firstThread == 0) return;
    // The base thread wins unless an awake thread has strictly more credit; credit grows by weight
    // only after the comparison. From the base thread, with all credits 0 and weights 1 and 2, the
    // first decision keeps the base and leaves credits 1 and 2, so the second picks the heavier
    // thread.
    int32_t best = ctx->baseThread.credit;
    int32_t chosen = 0;
    // The step limit ends the walk even if the links form a loop.
    for (int32_t i = ctx->firstThread, steps = 0; i != 0 && steps <= ctx->heapCells; ++steps) {
      ThreadRecord* t = threadRecordAt(ctx, i);
      if (!t) break;
      // The running thread's pc lives in the context.
      const CodePosition& pc = (i == ctx->currentThread) ? ctx->pc : t->pc;
      if (pc.kind != crUndef) {
        if (t->credit > best && threadAwake(ctx, t)) {
          chosen = i;
          best = t->credit;
        }
        // A thread that sleeps long gains on every decision: its credit
        // stops at the largest value instead of wrapping round.
        t->credit = int32_t(std::clamp<int64_t>(int64_t(t->credit) + t->weight, INT32_MIN, INT32_MAX));
      }
      i = t->next;
    }
    // Done before the early return below, so that the sleep also ends when the chosen thread is
    // already current.
    recordOf(ctx, chosen)->wakeTime = -1.0;
    target = chosen;
    if (target == ctx->currentThread) return;
  }
  ThreadRecord* from = recordOf(ctx, ctx->currentThread);
  ThreadRecord* to = recordOf(ctx, target);
  // Tested before anything is saved or loaded, so a bad target leaves the running thread as it
  // was.
  if (!to) return;
  if (from) saveRunningState(ctx, from);
  loadRunningState(ctx, to);
  ctx->currentThread = target;
  to->sliceTime = 0;
  to->credit = 0;
  if (target == 0) ctx->baseSliceTime = 0;
}

void removeThread(EngineContext* ctx, int32_t thread) {
  if (thread <= 0) return;
  // Points at the field holding the index, the list head or a record's next, so unlinking is the
  // same for both.
  int32_t* link = &ctx->firstThread;
  for (int32_t steps = 0; *link != 0 && *link != thread; ++steps) {
    ThreadRecord* t = threadRecordAt(ctx, *link);
    if (!t || steps > ctx->heapCells) return;
    link = &t->next;
  }
  if (*link == 0) return;  // not in the list
  ThreadRecord* t = threadRecordAt(ctx, thread);
  if (!t) return;
  // Give the thread's local variables and links back before its block goes:
  // unwind its frames on its own stacks.
  if (ctx->currentThread == thread) {
    // The switch saves into this thread's record, so it must come before the block is freed.
    unwindFrames(ctx, 0);
    switchThread(ctx, 0);
  } else {
    // Visit the thread without a scheduling switch: neither thread's credit
    // or slice changes.
    ThreadRecord* running = recordOf(ctx, ctx->currentThread);
    // currentThread stays unchanged during the visit. The unwound state is not saved back, as its
    // record is about to go.
    saveRunningState(ctx, running);
    loadRunningState(ctx, t);
    unwindFrames(ctx, 0);
    loadRunningState(ctx, running);
  }
  *link = t->next;
  freeVariableBlock(ctx, thread);
  // The classes let go of what the thread held outside the engine (the
  // socket of a call it was waiting on, for one).
  runHookRows(ctx, "+threadremove", thread);
}

void removeAllThreads(EngineContext* ctx) {
  for (int32_t steps = 0; ctx->firstThread != 0 && steps <= ctx->heapCells; ++steps) {
    const int32_t first = ctx->firstThread;
    removeThread(ctx, first);
    if (ctx->firstThread == first) break;  // not a record: nothing more to remove
  }
  // Matters when the current thread was not in the list; removeThread has otherwise switched
  // already.
  switchThread(ctx, 0);
}

// Looks up the id stored in the record, which is not the heap index that the other functions take.
// *index is left alone when nothing is found.
bool findThread(EngineContext* ctx, int32_t id, int32_t* index) {
  if (id == 0) {
    if (index) *index = 0;
    return true;
  }
  for (int32_t i = ctx->firstThread, steps = 0; i != 0 && steps <= ctx->heapCells; ++steps) {
    ThreadRecord* t = threadRecordAt(ctx, i);
    if (!t) break;
    if (t->id == id) {
      if (index) *index = i;
      return true;
    }
    i = t->next;
  }
  return false;
}

bool suspendAndSwitch(EngineContext* ctx, const ORVInstr** ip) {
  // Must come first: the scheduler reads the running thread's position from ctx->pc, and the
  // switch saves it from there.
  pointerToCodePosition(ctx, *ip);
  switchThread(ctx, -1);
  if (ctx->pc.kind != crUndef) {
    *ip = codePositionToPointer(ctx);
    // Without a poll callback this word is the switch request that threadTurnOver reads, so it is
    // cleared once served. With one it is the callback's argument and must stay.
    if (!ctx->switchPoll) ctx->switchPollArg = 0;
    return false;
  }
  if (ctx->currentThread != 0) switchThread(ctx, 0);
  return true;
}

double idleSeconds(EngineContext* ctx) {
  if (!ctx->idleTurn) return 0;
  double soonest = kIdleSecondsUnknown;
  for (int32_t i = ctx->firstThread, steps = 0; i != 0 && steps <= ctx->heapCells; ++steps) {
    ThreadRecord* t = threadRecordAt(ctx, i);
    if (!t) break;
    if (i != ctx->currentThread && t->pc.kind != crUndef) {
      if (t->wakeTime < 0 || !ctx->hostTimer) return 0;
      const double left = t->wakeTime - ctx->hostTimer(atOffset(ctx, t->timerStateOffset), 0, 0);
      // Exactly 0 counts as awake, as in threadAwake; the negated test also catches NaN.
      if (!(left > 0)) return 0;
      soonest = std::min(soonest, left);
    }
    i = t->next;
  }
  return soonest;
}

// A poll callback decides alone; next comes the timer, then the plain request flag. The base
// thread's slice is kept in the context because currentThreadRecord gives null for it.
bool threadTurnOver(EngineContext* ctx) {
  if (ctx->switchPoll) return ctx->switchPoll(ctx->switchPollArg);
  if (ctx->hostTimer) {
    double dt = ctx->hostTimer(ctx->timerState, 0, 1);
    if (ThreadRecord* t = currentThreadRecord(ctx)) {
      t->sliceTime += dt;
      t->totalTime += dt;
      return t->sliceTime > ctx->timeQuantum;
    }
    ctx->baseSliceTime += dt;
    return ctx->baseSliceTime > ctx->timeQuantum;
  }
  return ctx->switchPollArg != 0;
}
