// The text entry points: the command line (the "_cli" library, the base
// workspace's table, error reports), evaluateText's frames and blocks, and
// the code stubs of startCodeBlock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "engine/calls.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/vm.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

namespace {

struct EntryTest : ::testing::Test {
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  TestHost host{c};

  EntryTest() {
    setCompileOptions(c, 4, false);
    setEmitLineInfo(c, true);
    initBaseWorkspace(c);
  }

  FrameRecord* base() { return frameAt(c, 0); }
  std::string slotName(int32_t i) {
    const char* names = frameSlotNames(base());
    return std::string(names + 32 * i, strnlen(names + 32 * i, 32));
  }
  // A base-workspace variable holding a real scalar.
  void setScalar(int32_t slot, const char* name, double x) {
    FrameRecord* f = base();
    char* names = frameSlotNames(f);
    std::memset(names + 32 * slot, 0, 32);
    std::memcpy(names + 32 * slot, name, std::strlen(name));
    int32_t block = 0;
    ASSERT_EQ(allocVariableBlock(c, 3, &block), 0);
    auto* w = reinterpret_cast<int32_t*>(heapBlock(c, block));
    w[0] = 0, w[1] = 1, w[2] = 1, w[3] = 0;
    std::memcpy(heapBlock(c, block) + 2, &x, sizeof x);
    frameSlots(f)[slot] = block;
    if (f->variableCount <= slot) f->variableCount = slot + 1;
  }
  double scalarIn(int32_t slot) {
    const int32_t b = frameSlots(base())[slot];
    if (b <= 0) return NAN;
    double x;
    std::memcpy(&x, heapBlock(c, b) + 2, sizeof x);
    return x;
  }
  int32_t type(const char* line) { return host.typeLine(line); }
  int32_t cliLibrary() {
    const int32_t offset = findPooledName(c, "_cli", 4);
    return offset ? findLibraryEntry(c, offset) : -1;
  }
};

TEST_F(EntryTest, BlankLineRunsAnEmptyBlockInCli) {
  std::memcpy(c->errorName, "plus", 5);  // left by an earlier error
  EXPECT_EQ(executeCommandLine(c, "", 0, true), stSuspended);
  EXPECT_EQ(c->errorName[0], 0);
  // The command's frame, with its block as its first value.
  ASSERT_GT(c->frameIndex, 0);
  EXPECT_EQ(currentFrame(c)->codeOnStack, 1);
  EXPECT_EQ(c->pc.kind, crStack);
  EXPECT_EQ(runCode(c, 1), stOk);
  EXPECT_EQ(c->frameIndex, 0);
  EXPECT_EQ(host.text(2), "");

  const int32_t cli = cliLibrary();
  ASSERT_GT(cli, 0);
  int32_t cap = 0;
  const int16_t* list = libraryUseList(c, 0, &cap);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1], cli);
  // Typing again keeps one "_cli" and one entry for it.
  EXPECT_EQ(type("% only a comment"), stOk);
  EXPECT_EQ(cliLibrary(), cli);
  list = libraryUseList(c, 0, &cap);
  EXPECT_EQ(list[1], cli);
  EXPECT_EQ(list[2], -1);
}

TEST_F(EntryTest, WorkspaceIsCompactedAndGrownBeforeEachCommand) {
  // ans (unset), a = 1, b (unset), c = 3
  setScalar(1, "a", 1);
  setScalar(3, "c", 3);
  FrameRecord* f = base();
  char* names = frameSlotNames(f);
  std::memcpy(names + 64, "b", 2);
  ASSERT_EQ(f->variableCount, 4);
  ASSERT_EQ(f->namedSlots, 16);

  EXPECT_EQ(executeCommandLine(c, "", 0, true), stSuspended);
  f = base();
  EXPECT_EQ(f->variableCount, 3);
  EXPECT_EQ(slotName(0), "ans");
  EXPECT_EQ(slotName(1), "a");
  EXPECT_EQ(slotName(2), "c");
  EXPECT_EQ(scalarIn(1), 1);
  EXPECT_EQ(scalarIn(2), 3);
  EXPECT_EQ(frameSlots(f)[3], -1);
  // 16 free slots after the 3 kept: capacity 19, the command's frame above.
  EXPECT_EQ(f->namedSlots, 19);
  EXPECT_EQ(c->frameIndex, kFrameWords + 9 * 19);
  EXPECT_EQ(runCode(c, 1), stOk);
  EXPECT_EQ(c->descUsed, kFrameWords + 9 * 19);
}

TEST_F(EntryTest, ManyNewVariablesGrowTheTableAndCompileAgain) {
  std::string line;
  for (int32_t i = 1; i <= 40; ++i) line += "v" + std::to_string(i) + " = " + std::to_string(i) + ";";
  ASSERT_EQ(type(line.c_str()), stOk) << host.text(2);
  EXPECT_EQ(host.text(2), "");
  const FrameRecord* f = base();
  EXPECT_EQ(f->variableCount, 41);
  EXPECT_GE(f->namedSlots, 41);
  EXPECT_EQ(slotName(40), "v40");
  EXPECT_EQ(scalarIn(40), 40);
  EXPECT_EQ(scalarIn(1), 1);
}

TEST_F(EntryTest, CompileErrorsArePrintedWithTheirOwnText) {
  // An older error stays the last error until this one is reported.
  ASSERT_EQ(storeError(c, stUndefFun, "an old error", -1, false), 0);
  commitError(c);
  EXPECT_EQ(type("x = (1"), stIncompleteExpr);
  EXPECT_EQ(host.text(2), "Incomplete expression\n");
  EXPECT_STREQ(errorBlockText(c, c->lastError), "Incomplete expression");

  // A raised error is committed and printed with its message.
  EXPECT_EQ(type("y = nosuchthing + 1"), stUnknownFun);
  EXPECT_EQ(host.text(2), "Unknown variable or function 'nosuchthing'\n");
  EXPECT_EQ(c->frameIndex, 0);
  EXPECT_EQ(c->pc.kind, crUndef);
}

TEST_F(EntryTest, BlankLineWhileStoppedIsDbstep) {
  ASSERT_EQ(callUserFunction(c, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  currentFrame(c)->resumeKind = crStack;
  EXPECT_TRUE(breakpointPending(c));
  host.clearOutput();
  // No debugger built-ins are registered here: the substituted name is the
  // one that fails.
  EXPECT_EQ(executeCommandLine(c, "  % nothing\n", 12, true), stUnknownFun);
  EXPECT_EQ(host.text(2), "Unknown variable or function 'dbstep'\n");
  // The stopped frame stays; "_cli" was not touched.
  EXPECT_TRUE(breakpointPending(c));
  EXPECT_EQ(cliLibrary(), -1);
}

TEST_F(EntryTest, EvaluateTextInANewFrame) {
  const int32_t before = c->frameIndex;
  c->pc = CodePosition{crStack, 0, {}, 64};
  ASSERT_EQ(evaluateText(c, "q = 5;", 6, 0, false, false, 0, true, false, true, false, true), 0);
  FrameRecord* f = currentFrame(c);
  ASSERT_NE(c->frameIndex, before);
  // keepAns puts "ans" first; the new variable follows it.
  EXPECT_EQ(f->variableCount, 2);
  const char* names = frameSlotNames(f);
  EXPECT_STREQ(names, "ans");
  EXPECT_STREQ(names + 32, "q");
  EXPECT_EQ(f->returnKind, crStack);
  EXPECT_EQ(f->returnOffset, 64);
  EXPECT_EQ(f->codeOnStack, 1);
  EXPECT_EQ(c->pc.kind, crStack);
}

TEST_F(EntryTest, SandboxOutputEndsWithVar2struct) {
  ASSERT_EQ(evaluateText(c, "a = 1;", 6, 0, false, true, 0, true, false, false, false, false), 0);
  ValueHeader* h = nullptr;
  uint64_t* d = nullptr;
  locateValue(c, 0, &h, &d);
  ASSERT_EQ(h->flags, 0);
  const auto* code = reinterpret_cast<const ORVInstr*>(d);
  int32_t n = 0;
  for (int32_t p = 0; p < 4 * h->w2;) {
    const ORVInstr* at = code + p;
    if (*at == RUX_op_retexpr) {
      n = p + 1;
      break;
    }
    p += instructionLength(at);
  }
  ASSERT_GE(n, 2);
  EXPECT_EQ(code[n - 2], RUX_op_var2struct);
}

TEST_F(EntryTest, StartCodeBlockRunsAStubOnItsInputs) {
  // Two inputs, one extra slot: the stub stores the top input in the extra
  // slot and returns it.
  ASSERT_EQ(pushRealScalar(c, 10), 0);
  ASSERT_EQ(pushRealScalar(c, 20), 0);
  const int16_t code[] = {int16_t(RUX_op_setvar), 0, int16_t(RUX_op_getvar), 0};
  ASSERT_EQ(startCodeBlock(c, code, 4, 2, 1, 1, 0, false), 0);
  const FrameRecord* f = currentFrame(c);
  EXPECT_EQ(f->variableCount, 1);
  EXPECT_EQ(frameSlots(f)[0], -1);
  EXPECT_EQ(c->pc.kind, crStack);
  EXPECT_EQ(c->errorFunction, -1);
  EXPECT_EQ(runCode(c, 0), stOk);
  EXPECT_EQ(c->frameIndex, 0);
  EXPECT_EQ(frameValueCount(c), 1);
  EXPECT_EQ(scalarAt(c, 0), 20);

  // A statement call (nargout < 0) of a stub that leaves pi.
  const int16_t pi[] = {int16_t(RUX_op_pushpi)};
  ASSERT_EQ(startCodeBlock(c, pi, 1, 0, -1, 0, 0, false), 0);
  EXPECT_EQ(runCode(c, 0), stOk);
  EXPECT_EQ(scalarAt(c, 0), M_PI);
  EXPECT_EQ(startCodeBlock(c, nullptr, 2, 0, 0, 0, 0, false), stIllegal);
}

// Errors of the library steps of the command line (here a malformed use
// statement) are printed with no name left by an earlier error.
TEST_F(EntryTest, LoaderErrorsNeverCarryAnOldName) {
  std::memcpy(c->errorName, "plus", 5);  // as an earlier run-time error leaves it
  EXPECT_EQ(type("use +"), stBadLibName);
  EXPECT_EQ(host.text(2), "Bad library name in \"use\" statement\n");
  EXPECT_EQ(c->frameIndex, 0);
}

}  // namespace
