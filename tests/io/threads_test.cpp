// Language threads and semaphores as the command line runs them: typed lines
// through executeCommandLine and runCode (yielding) while it answers 220,
// and the host's window timer as runCode without yielding. The host clock is
// a fake one on which time passes only as the engine reads it (`step`
// seconds per read, on any state), so that schedules are exact and no test
// depends on how loaded the machine is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "compiler/maintable.h"
#include "engine/heap.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/thread_fixture.h"

namespace {

struct Clock {
  double now = 0;
  double step = 0;
};
Clock gClock;

// Each state holds the time of its last restart.
double fakeTimer(void* state, int32_t, int32_t restart) {
  gClock.now += gClock.step;
  double start = 0;
  std::memcpy(&start, state, sizeof start);
  if (restart) std::memcpy(state, &gClock.now, sizeof gClock.now);
  return gClock.now - start;
}

// The break keys: held from the `breakAt`th question on (0: never).
int32_t gBreakQuestions = 0, gBreakAt = 0;
bool breakKeys(void*) { return gBreakAt > 0 && ++gBreakQuestions >= gBreakAt; }

struct ThreadsTest : ::testing::Test {
  EngineBlock engine{2 << 20};
  EngineContext* c = engine.ctx;
  TestHost host{c, false, leLF};
  alignas(8) uint8_t states[3 * 8] = {};

  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    ASSERT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0);
    gClock = Clock{0, 1e-4};
    gBreakQuestions = gBreakAt = 0;
    setHostTimer(c, &fakeTimer, states, 8);
    setAbortPoll(c, &breakKeys, nullptr);
    initBaseWorkspace(c);
  }

  // One typed line, run as the host runs it; its last answer.
  int32_t type(const std::string& line) {
    int32_t st = executeCommandLine(c, line.data(), int32_t(line.size()), true);
    for (int32_t rounds = 0; st == stSuspended && rounds < 1000000; ++rounds) st = runCode(c, 1);
    if (st != stOk && st != stDebugging) unwindFrames(c, -1);
    return st;
  }
  // Ticks of the host's window timer; the last answer.
  int32_t ticks(int32_t n) {
    int32_t st = 0;
    for (int32_t i = 0; i < n; ++i) st = runCode(c, 0);
    return st;
  }
  // Ticks until one answers other than 0 or 220 (each tick runs one turn
  // at most), at most n; its answer.
  int32_t ticksUntilAnswer(int32_t n) {
    int32_t st = 0;
    for (int32_t i = 0; i < n && (st == 0 || st == stSuspended); ++i) st = runCode(c, 0);
    return st;
  }
  int32_t threadCount() {
    int32_t n = 0;
    for (int32_t i = c->firstThread; i != 0 && n < 100; i = threadRecordAt(c, i)->next) ++n;
    return n;
  }
  // The blocks an error leaves (the last error) do not count.
  HeapUse heapWithoutLastError() {
    if (c->lastError >= 0) {
      freeVariableBlock(c, c->lastError);
      c->lastError = -1;
    }
    return heapUse(c);
  }
};

TEST_F(ThreadsTest, KillingASleepingThreadGivesBackEverythingItHeld) {
  ASSERT_EQ(type("function f(m), a = zeros(20); b = {m, 'text', struct('x', 1)}; threadsleep(100); disp('woke');"),
            0);
  ASSERT_EQ(type("t = 0; x = magic(4);"), 0);
  const HeapUse before = heapWithoutLastError();
  ASSERT_EQ(type("t = threadnew('f', [], x);"), 0);
  ASSERT_EQ(threadCount(), 1);
  // It runs to its sleep: its locals and its argument are in the heap.
  for (int32_t i = 0; i < 100 && threadRecordAt(c, c->firstThread)->wakeTime < 0; ++i) ticks(1);
  const ThreadRecord* r = threadRecordAt(c, c->firstThread);
  ASSERT_EQ(r->wakeTime, 100);
  EXPECT_GT(heapUse(c).blocks, before.blocks + 1);
  ASSERT_EQ(type("threadkill(t);"), 0);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(heapWithoutLastError(), before);
  EXPECT_EQ(host.text(1), "");
  EXPECT_EQ(host.text(2), "");
}

TEST_F(ThreadsTest, AFailedStartLeavesNothingBehind) {
  ASSERT_EQ(type("function f(varargin), disp(1);"), 0);
  ASSERT_EQ(type("s = threadset('StackSize', 1024); z = zeros(30);"), 0);
  const HeapUse before = heapWithoutLastError();
  const char* const lines[][2] = {
      {"threadnew('nosuch')", "Undefined function 'nosuch'\n"},
      {"threadnew('f', s, z)", "Data stack overflow 'threadnew'\n"},
      // 43 values of descriptors do not fit 128 words.
      {"threadnew('f', s, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, "
       "10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2)",
       "Stack overflow 'threadnew'\n"},
      {"threadnew('f', threadset('StackSize', 1e15))", "Variable overflow 'threadnew'\n"},
      {"threadnew('f', 'StackSize')", "Wrong type 'threadnew'\n"},
  };
  for (const auto& l : lines) {
    host.clearOutput();
    EXPECT_NE(type(l[0]), 0) << l[0];
    EXPECT_EQ(host.text(2), l[1]) << l[0];
    EXPECT_EQ(c->firstThread, 0) << l[0];
    EXPECT_EQ(heapWithoutLastError(), before) << l[0];
  }
  EXPECT_EQ(c->nextThreadId, 1);
}

TEST_F(ThreadsTest, OptionsGiveWeightAndStacks) {
  ASSERT_EQ(type("function f(), threadsleep(1);"), 0);
  struct Case {
    const char* options;
    int32_t weight, descWords, dataUnits;
  };
  // The thread's timer state takes one unit of its data stack.
  const Case cases[] = {
      {"[]", 21, 1024, 511},
      {"threadset('Priority', 50)", 41, 1024, 511},
      {"threadset('Priority', -100)", 1, 1024, 511},
      {"threadset('Priority', 3.9)", 24, 1024, 511},
      {"threadset('Priority', -3.9)", 18, 1024, 511},
      {"threadset('Priority', NaN)", 21, 1024, 511},
      {"threadset('StackSize', 100)", 21, 128, 63},
      {"threadset('StackSize', 4000.7)", 21, 500, 249},
      {"struct('Priority', [], 'StackSize', [])", 21, 1024, 511},
  };
  int32_t id = 0;
  for (const Case& k : cases) {
    ASSERT_EQ(type(std::string("threadnew('f', ") + k.options + ");"), 0) << k.options;
    const ThreadRecord* r = threadRecordAt(c, c->firstThread);
    EXPECT_EQ(r->id, ++id) << k.options;
    EXPECT_EQ(r->weight, k.weight) << k.options;
    EXPECT_EQ(r->descCapacity, k.descWords) << k.options;
    EXPECT_EQ(r->dataCapacity, k.dataUnits) << k.options;
    EXPECT_EQ(r->wakeTime, -1.0);
    EXPECT_EQ(r->credit, 0);
  }
  EXPECT_EQ(threadCount(), int32_t(std::size(cases)));
}

// A thread that notes the stopwatch at every wake, n times: its loop costs
// about 0.03 s of the fake clock, then it sleeps for 0.1 s. The wake times.
std::vector<double> wakeTimes(ThreadsTest& t, int32_t n, bool periodic) {
  const std::string sleep = periodic ? "threadsleep(0.1, true)" : "threadsleep(0.1)";
  EXPECT_EQ(t.type("function r(n), global W; tic; for k = 1:n, W(k) = toc; for j = 1:60, x = j; end; " + sleep +
                   "; end"),
            0);
  EXPECT_EQ(t.type("global W; W = []; threadnew('r', [], " + std::to_string(n) + ");"), 0);
  for (int32_t i = 0; i < 200000 && t.c->firstThread != 0; ++i) t.ticks(1);
  EXPECT_EQ(t.c->firstThread, 0);
  t.host.clearOutput();
  EXPECT_EQ(t.type("global W; fprintf('%.6f\\n', W);"), 0);
  std::istringstream in(t.host.text(1));
  std::vector<double> wakes;
  for (double w; in >> w;) wakes.push_back(w);
  return wakes;
}

TEST_F(ThreadsTest, APeriodicSleepKeepsItsPeriodUnderLoad) {
  const std::vector<double> wakes = wakeTimes(*this, 8, true);
  ASSERT_EQ(wakes.size(), 8u);
  // Every wake is due 0.1 s after the previous one was due, so the schedule
  // does not drift: the k-th wake comes k periods after the start, late by
  // no more than a few reads of the clock. A sleep that counted from when
  // the thread got to run would drift by the cost of the loop every turn.
  for (size_t k = 1; k < wakes.size(); ++k) {
    EXPECT_NEAR(wakes[k] - wakes[0], 0.1 * double(k), 0.005) << k;
    EXPECT_GT(wakes[k] - wakes[k - 1], 0.085) << k;
  }
}

TEST_F(ThreadsTest, APlainSleepCountsFromTheCall) {
  const std::vector<double> wakes = wakeTimes(*this, 4, false);
  ASSERT_EQ(wakes.size(), 4u);
  for (size_t k = 1; k < wakes.size(); ++k) EXPECT_GT(wakes[k] - wakes[k - 1], 0.12) << k;
}

TEST_F(ThreadsTest, TheBreakKeysStopEveryThread) {
  ASSERT_EQ(type("function sleepy(), while true, threadsleep(0.01); end"), 0);
  ASSERT_EQ(type("function busy(), while true, x = 1; end"), 0);
  ASSERT_EQ(type("function spin(), while true, end"), 0);  // nothing but a jump back
  // (A statement's result goes to ans.)
  ASSERT_EQ(type("x = 0; ans = 0;"), 0);
  const HeapUse before = heapWithoutLastError();

  // A busy thread under the window timer: the break keys are asked at the
  // end of its turn.
  ASSERT_EQ(type("threadnew('sleepy'); threadnew('busy'); threadnew('spin'); threadnew('sleepy');"), 0);
  gBreakAt = 50;
  EXPECT_EQ(ticksUntilAnswer(100), stHalted);
  EXPECT_EQ(gBreakQuestions, 50);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_NE(host.text(2).find("Execution halted"), std::string::npos);
  EXPECT_EQ(heapWithoutLastError(), before);

  // Threads that all sleep: asked when the timer comes.
  gBreakAt = gBreakQuestions = 0;
  ASSERT_EQ(type("threadnew('sleepy'); threadnew('sleepy');"), 0);
  EXPECT_EQ(ticks(20), 0);  // all asleep
  EXPECT_EQ(threadCount(), 2);
  gBreakAt = 1;
  EXPECT_EQ(ticksUntilAnswer(1), stHalted);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(heapWithoutLastError(), before);

  // A line waiting for a thread: the halt ends the line and the threads.
  gBreakAt = gBreakQuestions = 0;
  ASSERT_EQ(type("s = semaphorenew; semaphorelock(s);"), 0);
  gBreakAt = 200;
  EXPECT_EQ(type("threadnew('sleepy'); threadnew('busy'); semaphorelock(s);"), stHalted);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->pc.kind, crUndef);
  gBreakAt = gBreakQuestions = 0;
  host.clearOutput();
  EXPECT_EQ(type("disp(7)"), 0);
  EXPECT_EQ(host.text(1), "     7\n");
}

TEST_F(ThreadsTest, TheCommandLineRunsWhileThreadsSleep) {
  ASSERT_EQ(type("function s(), disp('asleep'); threadsleep(1e6); disp('woke');"), 0);
  ASSERT_EQ(type("threadnew('s'); threadnew('s');"), 0);
  EXPECT_EQ(ticks(10), 0);
  EXPECT_EQ(host.text(1), "asleep\nasleep\n");
  // The clock stands still: the threads never wake, and nothing waits for them.
  gClock.step = 0;
  host.clearOutput();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(type("y = 6 * 7; disp(y)"), 0);
    EXPECT_EQ(ticks(5), 0);
  }
  EXPECT_EQ(host.text(1), "    42\n    42\n    42\n");
  EXPECT_EQ(threadCount(), 2);
}

// A thread that never sleeps: each tick of the timer runs one turn of it
// and gives the host its turn back; typed lines still run to their end.
TEST_F(ThreadsTest, ABusyThreadLeavesTheHostItsTurns) {
  ASSERT_EQ(type("function busy(), global N; N = 0; while true, N = N + 1; end"), 0);
  ASSERT_EQ(type("threadnew('busy');"), 0);
  // (A thread that has just had its turn starts again from credit 0, so
  // every other tick finds nothing to run.)
  std::vector<int32_t> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(ticks(1));
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 220, 0, 220, 0, 220}));
  for (int i = 1; i <= 3; ++i) {
    host.clearOutput();
    EXPECT_EQ(type("global N; if N > 0, disp('counting'), end"), 0);
    EXPECT_EQ(host.text(1), "counting\n");
  }
  EXPECT_EQ(threadCount(), 1);
}

TEST_F(ThreadsTest, TheSemaphoreTableDoublesAndKeepsItsRows) {
  ASSERT_EQ(type("for k = 1:8, q(k) = semaphorenew; end; semaphorelock(q(3));"), 0);
  EXPECT_EQ(c->semaphoreCapacity, 8);
  const int32_t first = c->semaphoreTable;
  ASSERT_EQ(type("q(9) = semaphorenew; ok = semaphorelock(q(3)); disp([q(9), ok])"), 0);
  EXPECT_EQ(c->semaphoreCapacity, 16);
  EXPECT_NE(c->semaphoreTable, first);
  EXPECT_EQ(host.text(1), "     9     0\n");
  ASSERT_EQ(type("semaphoredelete(q(2)); semaphoredelete(q(5)); a = semaphorenew; b = semaphorenew; c = semaphorenew;"),
            0);
  EXPECT_EQ(c->semaphoreCapacity, 16);
  EXPECT_EQ(c->nextSemaphoreId, 12);
}

}  // namespace

namespace {

// What the host sees after each answer 220 of a typed line: whether the
// turn ran nothing, and how long it could wait.
struct IdleAnswers {
  int32_t answer = 0;
  int32_t idle = 0, busy = 0;
  double shortest = 1e300, longest = 0;
  std::vector<double> waits;  // idleSeconds after each 220
};

IdleAnswers typeWatchingIdle(ThreadsTest& t, const std::string& line) {
  IdleAnswers a;
  int32_t st = executeCommandLine(t.c, line.data(), int32_t(line.size()), true);
  for (int32_t rounds = 0; st == stSuspended && rounds < 1000000; ++rounds) {
    const double wait = idleSeconds(t.c);
    a.waits.push_back(wait);
    if (t.c->idleTurn) {
      ++a.idle;
      a.shortest = std::min(a.shortest, wait);
      a.longest = std::max(a.longest, wait);
    } else {
      ++a.busy;
      EXPECT_EQ(wait, 0);
    }
    st = runCode(t.c, 1);
  }
  a.answer = st;
  return a;
}

}  // namespace

TEST_F(ThreadsTest, OnlyATurnThatRanNothingIsIdle) {
  ASSERT_EQ(type("function holder(s), semaphorelock(s); threadsleep(0.5); semaphoreunlock(s);"), 0);
  ASSERT_EQ(type("function busy(), while true, x = 1; end"), 0);

  // A busy loop on the command line with no threads: never idle.
  IdleAnswers loop = typeWatchingIdle(*this, "for k = 1:20000, x = k; end");
  EXPECT_EQ(loop.answer, 0);
  EXPECT_GT(loop.busy, 0);
  EXPECT_EQ(loop.idle, 0);

  // A line waiting for a semaphore that a sleeping thread holds: the turns
  // run nothing, and the host may wait until the thread wakes, no longer.
  ASSERT_EQ(type("s = semaphorenew; threadnew('holder', [], s);"), 0);
  for (int32_t i = 0; i < 100 && threadRecordAt(c, c->firstThread)->wakeTime < 0; ++i) ticks(1);
  ASSERT_EQ(threadRecordAt(c, c->firstThread)->wakeTime, 0.5);
  host.clearOutput();
  IdleAnswers wait = typeWatchingIdle(*this, "semaphorelock(s); disp('got')");
  EXPECT_EQ(wait.answer, 0);
  EXPECT_EQ(host.text(1), "got\n");
  EXPECT_GT(wait.idle, 0);
  EXPECT_GT(wait.shortest, 0);
  EXPECT_LE(wait.longest, 0.5);
  EXPECT_EQ(c->firstThread, 0);

  // The same wait beside a thread that never sleeps: turns that run nothing
  // still happen (the busy thread's credit starts again from 0), but the
  // host is never told to wait.
  ASSERT_EQ(type("semaphoreunlock(s); threadnew('holder', [], s); threadnew('busy');"), 0);
  for (int32_t i = 0; i < 1000; ++i) {
    bool asleep = false;
    for (int32_t j = c->firstThread; j != 0; j = threadRecordAt(c, j)->next)
      asleep = asleep || threadRecordAt(c, j)->wakeTime > 0;
    if (asleep) break;
    ticks(1);
  }
  IdleAnswers beside = typeWatchingIdle(*this, "semaphorelock(s);");
  EXPECT_EQ(beside.answer, 0);
  for (double w : beside.waits) EXPECT_EQ(w, 0);
  EXPECT_GT(beside.busy + beside.idle, 0);
  ASSERT_EQ(type("semaphoreunlock(s);"), 0);
}
