#include <string>

#include "engine/calls.h"
#include "engine/errors.h"
#include "engine/heap.h"
#include "tests/engine/vm_fixture.h"

namespace {

// Built-ins of the test table (numbers 0..).
int32_t biAddOne(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  double x;
  if (nargin != 1) return stIllegal;
  int32_t st = popRealScalar(ctx, &x);
  return st ? st : pushRealScalar(ctx, x + 1);
}
int32_t biLess(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double a, b;
  int32_t st = popRealScalar(ctx, &b);
  if (!st) st = popRealScalar(ctx, &a);
  return st ? st : pushLogicalScalar(ctx, a < b);
}
int32_t biFail(EngineContext* ctx, int32_t, int32_t, EntryData data) { return int32_t(data); }
int32_t biRetryTwice(EngineContext* ctx, int32_t, int32_t, EntryData) {
  static int calls = 0;
  if (++calls % 3 != 0) return stRetryLater;
  return pushRealScalar(ctx, calls);
}
int32_t biWaitInput(EngineContext* ctx, int32_t, int32_t, EntryData) {
  static int calls = 0;
  return ++calls == 1 ? stWaitInput : pushRealScalar(ctx, 42);
}
int32_t gNestedAnswer = -1;
int32_t biNestedRun(EngineContext* ctx, int32_t, int32_t, EntryData) {
  gNestedAnswer = runCode(ctx, 0);
  return pushRealScalar(ctx, 7);
}
int32_t biQueue(EngineContext* ctx, int32_t, int32_t, EntryData);

int32_t gPendingRuns = 0;
void pendingMark(EngineContext*, int32_t arg) { gPendingRuns += arg; }
int32_t biQueue(EngineContext* ctx, int32_t, int32_t, EntryData) {
  queueCall(ctx, &pendingMark, 10);
  return stOk;
}

BuiltinEntry row(const char* name, BuiltinFunction fn, EntryData data = 0) {
  BuiltinEntry r{};
  r.fn = entryFn(fn);
  r.data = data;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.maxIn = kAnyCount;
  r.maxOut = kAnyCount;
  return r;
}

BuiltinEntry header(const char* name) {
  BuiltinEntry r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

enum Bi { kAddOne, kLess, kFail29, kRetry, kWait, kNested, kQueue, kGuarded, kCount };

class VmTest : public ::testing::Test, public VmFixture {
 protected:
  std::vector<BuiltinEntry> table;
  void SetUp() override {
    table = {row("addone", &biAddOne),  row("less", &biLess),
             row("fail", &biFail, 29),  row("retry", &biRetryTwice),
             row("wait", &biWaitInput), row("nested", &biNestedRun),
             row("queue", &biQueue),    header("@guarded"),
             row("guarded", &biAddOne), BuiltinEntry{}};
    // The sandboxed group starts after its header: renumber the guarded row.
    ASSERT_EQ(registerFunctionTable(c, table.data(), false), 0);
  }
  // Built-in number of a row of the table (headers count).
  static int32_t num(Bi b) { return b == kGuarded ? 8 : int32_t(b); }
};

TEST_F(VmTest, RunsToTheEndAndStopsAtAbort) {
  AsmBuilder a = assembler();
  a.op("push1").op("rolln", 1, 0).op("pushrealint", 5).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 1), 0);
  EXPECT_EQ(c->pc.kind, 0);
  EXPECT_EQ(c->running, 0);
  EXPECT_EQ(values(), 2);
  EXPECT_EQ(scalarAt(c, 0), 5);
  EXPECT_EQ(scalarAt(c, 1), 1);
  // With no code to run the machine answers 0 and changes nothing.
  EXPECT_EQ(runCode(c, 1), 0);
  EXPECT_EQ(values(), 2);
}

// A counting loop: x = 0; while x < 5, x = addone(x); end.
void countingLoop(AsmBuilder& a, int32_t limit) {
  AsmLabel top = a.label(), done = a.label();
  a.op("push0");
  a.bind(top);
  a.op("pickn", 1, 1).op("pushrealint", limit).call(1, 2, 1);  // less(x, limit)
  a.jump("jumpiffalse", done);
  a.call(0, 1, 1);  // addone
  a.jump("jump", top);
  a.bind(done);
  a.op("abort");
}

TEST_F(VmTest, JumpsAndBuiltInCalls) {
  AsmBuilder a = assembler();
  countingLoop(a, 5);
  load(a);
  int32_t rounds = 0;
  EXPECT_EQ(runToEnd(0, &rounds), 0);
  EXPECT_EQ(rounds, 1);  // without the yield flag the loop never leaves
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 5);
}

// A clock that moves by 1.5 ms at every reading.
double gSteppingClock = 0;
double steppingClock(void*, int32_t, int32_t) { return gSteppingClock += 0.0015; }

TEST_F(VmTest, YieldingSuspendsAtBackwardJumpsOncePerSlice) {
  // Without a clock every kBackJumpsPerClockRead-th backward jump answers
  // 220 (the first one included: the count starts used up); with one, the
  // jumps that find a slice of kBackJumpSliceSeconds gone by.
  static_assert(kBackJumpsPerClockRead == 32 && kBackJumpSliceSeconds == 0.002);
  alignas(8) uint8_t states[3 * 8] = {};
  for (bool clock : {false, true}) {
    reset();
    c->backJumpCountdown = 0;
    c->backJumpTurnTime = 0;
    gSteppingClock = 0;
    if (clock) setHostTimer(c, &steppingClock, states, 8);
    AsmBuilder a = assembler();
    countingLoop(a, 200);
    load(a);
    int32_t rounds = 0;
    EXPECT_EQ(runToEnd(1, &rounds), 0);
    // 200 jumps, the clock read at jumps 1, 33, ..., 193 (seven times); with
    // the clock the turns come at readings 2, 4 and 6 (3 ms apart).
    EXPECT_EQ(rounds, clock ? 4 : 8) << clock;
    EXPECT_EQ(scalarAt(c, 0), 200);
    setHostTimer(c, nullptr, nullptr, 0);
  }
}

// The break keys, held from the third question on.
int32_t gBreakQuestions = 0;
bool breakOnThirdQuestion(void*) { return ++gBreakQuestions >= 3; }

TEST_F(VmTest, TheBreakKeysStopALoopOfBackwardJumpsAlone) {
  // while true, end: nothing but the jump, asked at its slices' ends.
  AsmBuilder a = assembler();
  AsmLabel top = a.label();
  c->backJumpCountdown = 0;
  a.bind(top).op("nop").jump("jump", top);
  load(a);
  gBreakQuestions = 0;
  setAbortPoll(c, &breakOnThirdQuestion, nullptr);
  int32_t rounds = 0;
  EXPECT_EQ(runToEnd(1, &rounds), stHalted);
  setAbortPoll(c, nullptr, nullptr);
  EXPECT_EQ(gBreakQuestions, 3);
  EXPECT_EQ(rounds, 3);  // two answers 220, then the halt
}

TEST_F(VmTest, JumpOrAndKeepTheValueWhenTheyJump) {
  struct Case {
    const char* jump;
    int32_t value;
    bool jumps;
  };
  for (Case k :
       {Case{"jumpor", 1, true}, Case{"jumpor", 0, false}, Case{"jumpand", 0, true}, Case{"jumpand", 1, false}}) {
    reset();
    AsmBuilder a = assembler();
    AsmLabel target = a.label();
    a.op("pushrealint", k.value).jump(k.jump, target).op("pushrealint", 99).bind(target).op("abort");
    load(a);
    ASSERT_EQ(runCode(c, 0), 0);
    if (k.jumps) {
      ASSERT_EQ(values(), 1) << k.jump;
      EXPECT_EQ(scalarAt(c, 0), k.value);
    } else {
      ASSERT_EQ(values(), 1) << k.jump;
      EXPECT_EQ(scalarAt(c, 0), 99);
    }
  }
}

TEST_F(VmTest, ErrorsAreCaughtByTheCatchOfTheFrame) {
  AsmBuilder a = assembler();
  AsmLabel handler = a.label(), end = a.label();
  a.op("pushrealint", 1);  // a value alive at the try
  a.setcatch(handler, 1);
  a.op("pushrealint", 2).op("pushrealint", 3).call(num(kFail29), 0, 1);
  a.setcatch(handler, 0);  // not reached
  a.jump("jump", end);
  a.bind(handler);
  a.op("pushrealint", 77);
  a.bind(end);
  a.op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  // The values pushed in the try are gone; the one kept and the handler's stay.
  ASSERT_EQ(values(), 2);
  EXPECT_EQ(scalarAt(c, 0), 77);
  EXPECT_EQ(scalarAt(c, 1), 1);
  ASSERT_GE(c->lastError, 0);
  EXPECT_EQ(errorBlockCode(c, c->lastError), 29);
  EXPECT_EQ(c->pendingError, -1);
}

TEST_F(VmTest, UncaughtErrorsAnswerTheirCode) {
  AsmBuilder a = assembler();
  a.call(num(kFail29), 0, 1).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 29);
  EXPECT_EQ(c->pc.kind, 0);
  EXPECT_EQ(c->running, 0);
  ASSERT_GE(c->lastError, 0);
  // The message names what failed.
  EXPECT_EQ(std::string(errorBlockText(c, c->lastError)), "Index out of range 'fail'");
  EXPECT_STREQ(c->errorName, "fail");

  // A word that is no instruction: 1000; a built-in past the last row: 1000.
  for (int32_t w : {-5, 300 + 50}) {
    reset();
    AsmBuilder b = assembler();
    b.word(w).word(0).word(0).op("abort");
    load(b);
    EXPECT_EQ(runCode(c, 0), 1000) << w;
  }
  // -calllocal has no handler.
  reset();
  AsmBuilder d = assembler();
  d.word(RUX_op_calllocal).word(0).word(0).word(0).op("abort");
  load(d);
  EXPECT_EQ(runCode(c, 0), 1000);
}

TEST_F(VmTest, SandboxedFramesReachOnlyBangGroups) {
  AsmBuilder a = assembler();
  a.op("pushrealint", 1).call(num(kGuarded), 1, 1).op("abort");
  load(a);
  currentFrame(c)->sandbox = 1;
  EXPECT_EQ(runCode(c, 0), stSecViolation);
  currentFrame(c)->sandbox = 0;
  reset();
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(scalarAt(c, 0), 2);
}

TEST_F(VmTest, RetryLaterRunsTheInstructionAgain) {
  AsmBuilder a = assembler();
  a.call(num(kRetry), 0, 1).op("abort");
  load(a);
  int32_t rounds = 0;
  EXPECT_EQ(runToEnd(1, &rounds), 0);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(values(), 1);
}

TEST_F(VmTest, WaitingForInputKeepsThePosition) {
  AsmBuilder a = assembler();
  a.op("push1").call(num(kWait), 0, 1).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 1), stWaitInput);
  EXPECT_EQ(c->running, 0);
  EXPECT_EQ(c->pc.offset, 2 * c->codeEnd + 2);  // at the waiting instruction
  EXPECT_EQ(runCode(c, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 42);
  EXPECT_EQ(values(), 2);
}

TEST_F(VmTest, NestedRunsAreRefusedUnlessFlagged) {
  AsmBuilder a = assembler();
  a.call(num(kNested), 0, 1).op("abort");
  load(a);
  gNestedAnswer = -1;
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(gNestedAnswer, 0);
  EXPECT_EQ(values(), 1);

  // With the flag byte set a nested run goes on and leaves `running` set.
  reset();
  AsmBuilder b = assembler();
  b.op("push1").op("abort");
  load(b);
  c->running = 1;
  c->pc.flag = 1;
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(c->running, 1);
  EXPECT_EQ(values(), 1);
}

TEST_F(VmTest, PendingCallsRunBetweenInstructions) {
  gPendingRuns = 0;
  AsmBuilder a = assembler();
  a.call(num(kQueue), 0, 0).op("push1").op("pop").op("push0").op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(gPendingRuns, 10);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(queueCall(c, &pendingMark, 1), 1);
  EXPECT_EQ(queueCall(c, &pendingMark, 1), 0);
  EXPECT_EQ(c->pendingCount, 16);
  runPendingCall(c, nullptr);
  EXPECT_EQ(gPendingRuns, 11);
  EXPECT_EQ(c->pendingCount, 15);
}

TEST_F(VmTest, StatementInfoSetsTheFrameLineAndStopsInStepMode) {
  AsmBuilder a = assembler();
  a.op("stmtinfo", 3, 12).op("push1").op("stmtinfo", 3, 13).op("push0").op("abort");
  load(a);
  currentFrame(c)->debugMode = 2;
  EXPECT_EQ(runCode(c, 0), stDebugging);
  EXPECT_EQ(currentFrame(c)->line, 12);
  EXPECT_EQ(currentFrame(c)->functionId, 3);
  EXPECT_NE(currentFrame(c)->resumeKind, 0);
  EXPECT_EQ(runCode(c, 0), stDebugging);  // not released by the debugger yet
  c->errorCode = 0;
  currentFrame(c)->debugMode = 0;
  c->pc.kind = currentFrame(c)->resumeKind;
  c->pc.offset = currentFrame(c)->resumeOffset;
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(currentFrame(c)->line, 13);
  EXPECT_EQ(values(), 2);
}

}  // namespace
