// Language threads built by hand as the thread built-ins lay them out: a heap
// block holding the ThreadRecord, the thread's timer state, its data stack
// and, at the end, its descriptor stack. The tests drive the scheduler
// directly and through the virtual machine, with a fake host clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/codeblock_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/thread_fixture.h"

namespace {

// The fake clock: time moves only when the scheduler's own state (channel 0
// at timerState) is asked, by `step` seconds per call; the threads' wake
// states read the same clock. Each state holds the time of its last restart.
struct FakeClock {
  double now = 0;
  double step = 0;
  double states[3] = {};
};
FakeClock gClock;

double fakeTimer(void* state, int32_t, int32_t restart) {
  auto* s = static_cast<double*>(state);
  if (s == &gClock.states[0]) gClock.now += gClock.step;
  const double elapsed = gClock.now - *s;
  if (restart) *s = gClock.now;
  return elapsed;
}

// Built-ins the thread code calls.
std::vector<int32_t> gLog;  // currentThread at each call of "log"
int32_t biLog(EngineContext* ctx, int32_t, int32_t, EntryData) {
  gLog.push_back(ctx->currentThread);
  return pushRealScalar(ctx, double(gLog.size()));
}
int32_t gWaitCalls = 0;
int32_t biWaitOnce(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return ++gWaitCalls == 1 ? stWaitInput : pushRealScalar(ctx, 42);
}
int32_t biFail(EngineContext*, int32_t, int32_t, EntryData) { return stIndexOutOfRange; }

BuiltinEntry row(const char* name, BuiltinFunction fn) {
  BuiltinEntry r{};
  r.fn = entryFn(fn);
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.maxIn = kAnyCount;
  r.maxOut = kAnyCount;
  return r;
}
enum { kLog, kWaitOnce, kFail };

class Threads : public ::testing::Test {
 protected:
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;
  TestHost host{c};
  BuiltinEntry table[4] = {row("log", &biLog), row("waitonce", &biWaitOnce), row("fail", &biFail), BuiltinEntry{}};
  int32_t* baseDesc = nullptr;
  uint64_t* baseData = nullptr;

  void SetUp() override {
    ASSERT_EQ(registerFunctionTable(c, table, true), 0);
    gClock = FakeClock{};
    gLog.clear();
    gWaitCalls = 0;
    initBaseWorkspace(c);
    baseDesc = c->descBase;
    baseData = c->dataBase;
  }

  // Creates a thread as the creating built-in does: at the front of the list,
  // credit 0, awake, its timer state restarted now; pc as given.
  int32_t makeThread(int32_t weight, CodePosition pc, int32_t stackBytes = 4096) {
    const int32_t index = addThreadBlock(c, stackBytes, weight, pc);
    EXPECT_NE(index, 0);
    if (index != 0 && c->timerStateSize > 0)
      *reinterpret_cast<double*>(heapBlock(c, index) + sizeof(ThreadRecord) / 8) = gClock.now;
    return index;
  }
  ThreadRecord* rec(int32_t index) { return threadRecordAt(c, index); }

  // A code position in the code area: anything that is not kind 0 counts as
  // code for the scheduler.
  static CodePosition somewhere() { return CodePosition{crFunctionTable, 0, {}, 0}; }

  // Places hand-assembled code in the code area; its position.
  CodePosition place(AsmBuilder& a) {
    const std::vector<ORVInstr>& words = a.finish();
    EXPECT_TRUE(a.ok());
    int32_t at = 0;
    placeInCodeArea(c, words, &at);
    return CodePosition{crFunctionTable, 0, {}, 2 * at};
  }

  // The host's window timer: call the machine until no thread is left.
  std::vector<int32_t> runThreads(int32_t maxCalls = 50) {
    std::vector<int32_t> answers;
    for (int32_t i = 0; i < maxCalls && c->firstThread != 0; ++i) answers.push_back(runCode(c, 0));
    return answers;
  }

  // Pushes a frame of function [r] = f(x, y) with a local t on the running
  // thread's stacks, its arguments in heap blocks, pc at its first
  // instruction.
  void callWithLocals(const std::vector<ORVInstr>& body) {
    CodeBlockBuilder b = CodeBlockBuilder::function({"r"}, {"x", "y"}, {"t"});
    b.code(body);
    const CodeBlockHeader* h = placeInCodeArea(c, b.words());
    ASSERT_EQ(pushRealScalar(c, 1), 0);
    double* m = nullptr;
    ASSERT_EQ(pushNewMatrix(c, 3, 3, &m, nullptr), 0);
    for (int i = 0; i < 9; ++i) m[i] = i;
    ASSERT_EQ(callUserFunction(c, nullptr, h, -1, 0, 1, 2, false, false, false), 0);
    c->pc = CodePosition{crFunctionTable, 0, {}, codeAreaByteOffset(c, codeBlockCode(h))};
  }
};

TEST_F(Threads, CreditSchedulerWeightsExample) {
  // Created in reverse, so that the list reads weights 1, 2, 3.
  const int32_t t3 = makeThread(3, somewhere());
  const int32_t t2 = makeThread(2, somewhere());
  const int32_t t1 = makeThread(1, somewhere());
  ASSERT_EQ(c->firstThread, t1);

  switchThread(c, -1);  // no credit exceeds the base's 0
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->descBase, baseDesc);
  EXPECT_EQ((std::vector<int32_t>{rec(t1)->credit, rec(t2)->credit, rec(t3)->credit}),
            (std::vector<int32_t>{1, 2, 3}));

  switchThread(c, -1);
  EXPECT_EQ(c->currentThread, t3);
  EXPECT_EQ((std::vector<int32_t>{rec(t1)->credit, rec(t2)->credit, rec(t3)->credit}),
            (std::vector<int32_t>{2, 4, 0}));
  // The thread's stacks are the context's now; the base's wait in its record.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(c->descBase) - reinterpret_cast<uint8_t*>(c), rec(t3)->descBase);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(c) + c->baseThread.descBase, reinterpret_cast<uint8_t*>(baseDesc));
  EXPECT_EQ(c->baseThread.descUsed, 166);
}

TEST_F(Threads, SleepersTiesAndThreadsWithoutCode) {
  setHostTimer(c, &fakeTimer, gClock.states, 8);
  // List order: a, b, idle, sleeper.
  const int32_t sleeper = makeThread(5, somewhere());
  const int32_t idle = makeThread(7, CodePosition{});
  const int32_t b = makeThread(1, somewhere());
  const int32_t a = makeThread(1, somewhere());
  rec(sleeper)->credit = 50;
  rec(sleeper)->wakeTime = 2.0;  // seconds on its own state, restarted at 0
  rec(a)->credit = 4;
  rec(b)->credit = 4;
  gClock.now = 1.0;

  switchThread(c, -1);
  // The sleeper is passed over yet gains its weight; of the equal credits
  // the earlier thread wins; a thread without code neither runs nor gains.
  EXPECT_EQ(c->currentThread, a);
  EXPECT_EQ(rec(a)->credit, 0);
  EXPECT_EQ(rec(b)->credit, 5);
  EXPECT_EQ(rec(idle)->credit, 0);
  EXPECT_EQ(rec(sleeper)->credit, 55);
  EXPECT_EQ(rec(sleeper)->wakeTime, 2.0);

  // Once its time has come the sleeper is chosen and marked awake.
  gClock.now = 2.0;
  switchThread(c, -1);
  EXPECT_EQ(c->currentThread, sleeper);
  EXPECT_EQ(rec(sleeper)->wakeTime, -1.0);
  EXPECT_EQ(rec(sleeper)->credit, 0);

  // Without a host timer a wake time does not hold a thread back.
  setHostTimer(c, nullptr, nullptr, 0);
  rec(b)->wakeTime = 100.0;
  switchThread(c, -1);
  EXPECT_EQ(c->currentThread, b);

  // A thread passed over for long keeps the largest credit instead of
  // wrapping round to a negative one.
  rec(a)->credit = INT32_MAX;
  rec(sleeper)->credit = INT32_MAX - 2;
  switchThread(c, -1);
  EXPECT_EQ(c->currentThread, a);
  EXPECT_EQ(rec(sleeper)->credit, INT32_MAX);
}

TEST_F(Threads, RemovingTheRunningThreadLeavesTheBaseWithItsStacks) {
  ASSERT_EQ(pushRealScalar(c, 1.5), 0);
  ASSERT_EQ(pushRealScalar(c, 2.5), 0);
  const int32_t descUsed = c->descUsed, dataTop = c->dataTop, frame = c->frameIndex;
  const int32_t other = makeThread(1, somewhere());
  const int32_t t = makeThread(1, somewhere());
  const int32_t otherId = rec(other)->id, id = rec(t)->id;

  int32_t index = -1;
  EXPECT_TRUE(findThread(c, 0, &index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(findThread(c, otherId, &index));
  EXPECT_EQ(index, other);
  EXPECT_FALSE(findThread(c, 99, &index));

  switchThread(c, t);
  EXPECT_EQ(c->currentThread, t);
  EXPECT_EQ(c->descUsed, 0);
  ASSERT_EQ(pushRealScalar(c, 9), 0);
  removeThread(c, t);

  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->descBase, baseDesc);
  EXPECT_EQ(c->dataBase, baseData);
  EXPECT_EQ(c->descUsed, descUsed);
  EXPECT_EQ(c->dataTop, dataTop);
  EXPECT_EQ(c->frameIndex, frame);
  EXPECT_EQ(topScalars(c, 2), (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(c->firstThread, other);
  EXPECT_FALSE(findThread(c, id, &index));
  // A thread no longer in the list is left alone.
  removeThread(c, t);
  EXPECT_EQ(c->firstThread, other);
}

TEST_F(Threads, RemovalFreesTheFramesLocalsAndTheRecord) {
  const HeapUse before = heapUse(c);
  // One removed while it runs, one from the base, one from another thread.
  enum From { kWhileRunning, kFromBase, kFromOtherThread };
  for (From from : {kWhileRunning, kFromBase, kFromOtherThread}) {
    SCOPED_TRACE(int(from));
    const int32_t keeper = from == kFromOtherThread ? makeThread(2, somewhere()) : 0;
    const HeapUse withKeeper = heapUse(c);
    const int32_t t = makeThread(1, somewhere());
    switchThread(c, t);
    callWithLocals({RUX_op_ret});
    callWithLocals({RUX_op_ret});  // a second frame on top of the first
    ASSERT_GT(heapUse(c).blocks, withKeeper.blocks + 1);
    if (from == kFromBase) switchThread(c, 0);
    if (from == kFromOtherThread) {
      switchThread(c, keeper);
      ASSERT_EQ(pushRealScalar(c, 4), 0);
      rec(keeper)->credit = 6;
      rec(keeper)->sliceTime = 0.25;
    }
    const int32_t running = c->currentThread;
    removeThread(c, t);
    EXPECT_EQ(heapUse(c), withKeeper);
    EXPECT_EQ(c->currentThread, from == kWhileRunning ? 0 : running);
    if (from == kFromOtherThread) {
      // The visit to the removed thread is no scheduling switch.
      EXPECT_EQ(rec(keeper)->credit, 6);
      EXPECT_EQ(rec(keeper)->sliceTime, 0.25);
      EXPECT_EQ(scalarAt(c, 0), 4);
      removeThread(c, keeper);
    }
    EXPECT_EQ(c->descBase, baseDesc);
    EXPECT_EQ(heapUse(c), before);
  }
}

TEST_F(Threads, AnUncaughtErrorRemovesTheThreadWithEverythingItHeld) {
  const HeapUse before = heapUse(c);
  AsmBuilder a;
  a.call(kFail, 0, 1).op("ret");
  std::vector<ORVInstr> body = a.finish();
  const int32_t t = makeThread(1, CodePosition{});
  switchThread(c, t);
  callWithLocals(body);
  switchThread(c, 0);
  EXPECT_EQ(runThreads(), (std::vector<int32_t>{0, stIndexOutOfRange}));
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->descBase, baseDesc);
  // The committed last error is the only block the error leaves.
  ASSERT_GE(c->lastError, 0);
  freeVariableBlock(c, c->lastError);
  c->lastError = -1;
  EXPECT_EQ(heapUse(c), before);
}

TEST_F(Threads, ThreadsTakeTurnsAfterTheQuantum) {
  // 1/32 s per instruction: a turn ends after two calls (0.0625 > 0.05).
  setHostTimer(c, &fakeTimer, gClock.states, 8);
  gClock.step = 1.0 / 32;
  AsmBuilder a;
  for (int i = 0; i < 4; ++i) a.call(kLog, 0, 1);
  a.op("abort");
  const CodePosition code = place(a);
  const HeapUse before = heapUse(c);
  const int32_t t2 = makeThread(1, code);
  const int32_t t1 = makeThread(1, code);

  // The first call only hands out credit (the base keeps the turn); the
  // threads then alternate, each call of the timer running one turn (220:
  // the host gets its turn back). The first abort returns to the base, which
  // has no code; the next call runs the other thread to its abort.
  EXPECT_EQ(runThreads(), (std::vector<int32_t>{0, 220, 220, 220, 220, 0, 0}));
  EXPECT_EQ(gLog, (std::vector<int32_t>{t1, t1, t2, t2, t1, t1, t2, t2}));
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(heapUse(c), before);
}

TEST_F(Threads, TimeAccountingChargesTheRunningThread) {
  setHostTimer(c, &fakeTimer, gClock.states, 8);
  gClock.step = 1.0 / 64;
  // The base thread's slice.
  std::vector<bool> over;
  for (int i = 0; i < 4; ++i) over.push_back(threadTurnOver(c));
  EXPECT_EQ(over, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(c->baseSliceTime, 4.0 / 64);

  // A thread's slice restarts when it is switched to; its total keeps growing.
  const int32_t t = makeThread(1, somewhere());
  switchThread(c, t);
  EXPECT_EQ(c->baseSliceTime, 4.0 / 64);
  threadTurnOver(c);
  threadTurnOver(c);
  EXPECT_EQ(rec(t)->sliceTime, 2.0 / 64);
  switchThread(c, 0);
  EXPECT_EQ(c->baseSliceTime, 0);
  switchThread(c, t);
  EXPECT_FALSE(threadTurnOver(c));
  EXPECT_EQ(rec(t)->sliceTime, 1.0 / 64);
  EXPECT_EQ(rec(t)->totalTime, 3.0 / 64);

  // Without a timer the switch request decides, and a switch poll overrides both.
  setHostTimer(c, nullptr, nullptr, 0);
  c->switchPollArg = 0;
  EXPECT_FALSE(threadTurnOver(c));
  c->switchPollArg = 1;
  EXPECT_TRUE(threadTurnOver(c));
  setSwitchPoll(
      c, [](int32_t arg) { return arg == 7; }, 7);
  EXPECT_TRUE(threadTurnOver(c));
  c->switchPollArg = 8;
  EXPECT_FALSE(threadTurnOver(c));
}

TEST_F(Threads, AThreadWaitingForInputIsKeptAndRetries) {
  AsmBuilder a;
  a.call(kWaitOnce, 0, 1).op("abort");
  const CodePosition code = place(a);
  const HeapUse before = heapUse(c);
  const int32_t t = makeThread(1, code);
  rec(t)->credit = 1;  // chosen at the first call

  EXPECT_EQ(runCode(c, 0), stSuspended);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->firstThread, t);
  EXPECT_EQ(rec(t)->pc.offset, code.offset);  // back at the built-in's opcode
  EXPECT_EQ(gWaitCalls, 1);

  EXPECT_EQ(runThreads(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(gWaitCalls, 2);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(heapUse(c), before);
}

TEST_F(Threads, ResetEngineForgetsThreadsAndKeepsIds) {
  const int32_t t = makeThread(1, somewhere());
  makeThread(1, somewhere());
  c->semaphoreTable = 40;
  c->semaphoreCapacity = 4;
  c->nextSemaphoreId = 6;
  switchThread(c, t);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  const int32_t nextId = c->nextThreadId;
  resetEngine(c);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->descBase, baseDesc);
  EXPECT_EQ(c->dataBase, baseData);
  EXPECT_EQ(c->semaphoreTable, -1);
  EXPECT_EQ(c->semaphoreCapacity, 0);
  EXPECT_EQ(c->nextThreadId, nextId);
  EXPECT_EQ(c->nextSemaphoreId, 6);
  // The scheduler has nothing to choose from afterwards.
  switchThread(c, -1);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(runCode(c, 0), 0);
}

}  // namespace
