/*
 * Checks how a caller's memory block becomes an engine context and what state that context starts
 * in, keeps or regains. Most tests build an EngineBlock, whose constructor fills the memory with
 * 0xA5 before initEngineContext runs, so an expected zero must have been written by the engine.
 * They then read the context's fields directly, often after setting them to values a reset has to
 * undo. Creation and the resets do not agree on every field: the error line is -1 after creation
 * but 0 after a clear or a reset.
 */
#include <cstdint>
#include <string>

#include "engine/frame.h"
#include "engine/heap.h"
#include "engine_fixture.h"

namespace {

// One block size and the split expected from it. Data and heap are counted in 8-byte cells,
// descriptors in 4-byte words and code in 2-byte words. For 6144 bytes that is 768 + 2304 + 768 +
// 2304, which uses the area up exactly.
struct Partition {
  int64_t area;
  int32_t data, heap, desc, code, functions;
};

class PartitionTest : public ::testing::TestWithParam<Partition> {};

// The first three areas get 1/8, 3/8 and 1/8 of the bytes, each rounded down to a multiple of 8
// units, and the code area gets what is left. For 4193184 bytes, 65518 data cells round down to
// 65512. The first three areas then take 2620640 bytes, and the remaining 1572544 give 786272 code
// words.
TEST_P(PartitionTest, AreasFollowTheFormulas) {
  const Partition& p = GetParam();
  EngineBlock e(p.area);
  // Must stop the test here: a refused block leaves ctx null, and the lines below read through it.
  ASSERT_EQ(e.status, 0);
  EngineContext* c = e.ctx;
  EXPECT_EQ(static_cast<void*>(c), e.block);
  EXPECT_EQ(c->dataCapacity, p.data);
  EXPECT_EQ(c->heapCells, p.heap);
  EXPECT_EQ(c->descCapacity, p.desc);
  EXPECT_EQ(c->codeWords, p.code);
  EXPECT_EQ(c->functionCapacity, p.functions);
  for (int32_t n : {c->dataCapacity, c->heapCells, c->descCapacity, c->codeWords}) EXPECT_EQ(n % 8, 0);

  // The areas follow each other behind the record and stay inside the block.
  auto* base = static_cast<uint8_t*>(e.block);
  // Byte distance from the start of the block. The parameter hides the outer p only inside the
  // lambda; p.area below is the test parameter again.
  auto at = [&](const void* p) { return static_cast<const uint8_t*>(p) - base; };
  EXPECT_EQ(at(c->dataBase), engineContextSize());
  EXPECT_EQ(at(c->heapBase), at(c->dataBase) + 8 * int64_t(c->dataCapacity));
  EXPECT_EQ(at(c->descBase), at(c->heapBase) + 8 * int64_t(c->heapCells));
  EXPECT_EQ(at(c->codeArea), at(c->descBase) + 4 * int64_t(c->descCapacity));
  // An upper bound rather than an equality, because rounding may leave bytes unused: an area of
  // 6151 splits like 6144 and leaves 7 over.
  EXPECT_LE(at(c->codeArea) + 2 * int64_t(c->codeWords), engineContextSize() + p.area);
  EXPECT_EQ(at(c->dataBase) % 8, 0);
  // Code blocks start behind 8 words for each possible function, so with 9 functions the first
  // free code word is 72.
  EXPECT_EQ(c->codeEnd, 8 * c->functionCapacity);
  EXPECT_EQ(c->functionCount, 1);
  // A header of zero or less marks free cells. The fresh heap is a single free block behind its
  // header cell: -287 for 288 cells.
  EXPECT_EQ(*heapHeaderAt(c, 0), 1 - c->heapCells);
}

// The minimum area and the host's default 4 MB block (with the handheld's
// 1120-byte record, so the numbers are those of its block sizes).
INSTANTIATE_TEST_SUITE_P(Blocks, PartitionTest,
                         ::testing::Values(Partition{6144, 96, 288, 192, 1152, 9},
                                           Partition{4194304 - 1120, 65512, 196552, 131032, 786272, 3071},
                                           Partition{6151, 96, 288, 192, 1152, 9},
                                           Partition{64 * 1024, 1024, 3072, 2048, 12288, 96}),
                         [](const ::testing::TestParamInfo<Partition>& i) {
                           // GoogleTest needs a unique alphanumeric suffix for each case, so no
                           // two rows may share an area size.
                           return "Area" + std::to_string(i.param.area);
                         });

TEST(EngineContext, RefusesTooSmallOrMisalignedBlocks) {
  // One byte under the limit is noticed because EngineBlock rounds up only its allocation and
  // passes the exact size to initEngineContext.
  EngineBlock tooSmall(kMinimumAreaBytes - 1);
  EXPECT_EQ(tooSmall.status, 300);
  EXPECT_EQ(tooSmall.ctx, nullptr);
  EngineBlock smallest(kMinimumAreaBytes);
  EXPECT_EQ(smallest.status, 0);

  // Aligned to 16 so that raw + 4 is certain to be misaligned; the 16 spare bytes keep the shifted
  // 8192-byte range inside the array.
  alignas(16) static uint8_t raw[8192 + 16];
  // Starts as a non-null dummy, so the null check below shows that a refusal clears the caller's
  // pointer.
  EngineContext* ctx = reinterpret_cast<EngineContext*>(1);
  EXPECT_EQ(initEngineContext(raw + 4, 8192, &ctx), 300);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(initEngineContext(nullptr, 8192, &ctx), 300);
  EXPECT_EQ(engineMinimumBlockSize(), engineContextSize() + 6144);
  EXPECT_EQ(engineContextSize() % 8, 0);
}

// Pins the state before any workspace or thread exists. Index fields use -1 for "none", while
// thread 0 stands for the base thread.
TEST(EngineContext, DefaultsAfterCreation) {
  EngineBlock e(6144);
  EngineContext* c = e.ctx;
  EXPECT_EQ(c->descUsed, 0);
  EXPECT_EQ(c->frameIndex, -1);
  EXPECT_EQ(c->dataTop, 0);
  EXPECT_EQ(c->namePoolFill, 0);
  EXPECT_EQ(c->tables, nullptr);
  EXPECT_EQ(c->tableCount, 0);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->nextThreadId, 1);
  EXPECT_EQ(c->timeQuantum, 0.05);
  EXPECT_EQ(c->semaphoreTable, -1);
  EXPECT_EQ(c->randState[0], 0u);
  EXPECT_EQ(c->randState[1], 1u);
  EXPECT_EQ(c->randnState[1], 1u);
  EXPECT_EQ(c->pc.kind, 0);
  EXPECT_EQ(c->pc.flag, 0);
  EXPECT_EQ(c->running, 0);
  // Error state after creation: line -1 (after clearErrorState it is 0).
  EXPECT_EQ(c->errorCode, 0);
  EXPECT_EQ(c->errorFunction, -1);
  EXPECT_EQ(c->errorLine, -1);
  EXPECT_EQ(c->errorName[0], 0);
  EXPECT_EQ(c->lastError, -1);
  EXPECT_EQ(c->pendingError, -1);
  EXPECT_EQ(c->optimizeLevel, 1);
  EXPECT_EQ(c->displayDigits, 4);
  EXPECT_EQ(c->displayMode, 'g');
  EXPECT_EQ(c->imaginaryUnit, 'j');
  EXPECT_EQ(c->looseSpacing, 0);
  EXPECT_EQ(c->displayExtra, 24);
  EXPECT_EQ(c->displayExtraFlag, -1);
  EXPECT_EQ(c->nextFileId, 1024);
  EXPECT_EQ(c->redirectTarget[0], 1);
  EXPECT_EQ(c->redirectTarget[1], 2);
  EXPECT_EQ(c->breakpoints, -1);
  EXPECT_EQ(c->profiledFunction, -1);
  EXPECT_EQ(c->profileTimes, -1);
  EXPECT_EQ(c->echoFunction, -1);
  EXPECT_EQ(c->textBlockStart[0], 0);

  // Clearing is not the same as creating: the function returns to -1, but the line becomes 0.
  c->errorCode = 29;
  c->errorLine = 7;
  clearErrorState(c);
  EXPECT_EQ(c->errorCode, 0);
  EXPECT_EQ(c->errorFunction, -1);
  EXPECT_EQ(c->errorLine, 0);
}

// The context begins with an array of function pointers, so a holder of the context pointer can
// call the engine by slot number alone. Moving a slot or putting a field in front of the array
// breaks such callers.
TEST(EngineContext, FunctionVectorHeadsTheContext) {
  EngineBlock e(6144);
  auto* slots = reinterpret_cast<ApiSlot*>(e.ctx);
  for (int i = 0; i < kApiSlotCount; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  auto version = reinterpret_cast<const char* (*)()>(slots[0]);
  EXPECT_STREQ(version(), "ORV 4.5.1");
  // Compares addresses, not characters: each call has to return the same string.
  EXPECT_EQ(version(), version());
  auto push = reinterpret_cast<int32_t (*)(EngineContext*, double)>(slots[20]);
  EXPECT_EQ(push(e.ctx, 2.5), 0);
  EXPECT_EQ(scalarAt(e.ctx, 0), 2.5);
  // Every slot holds an operation of its own: none is left to a shared
  // stand-in.
  for (int i = 0; i < kApiSlotCount; ++i)
    for (int j = i + 1; j < kApiSlotCount; ++j) EXPECT_NE(slots[i], slots[j]) << "slots " << i << " and " << j;
}

// The 166 words are 22 for the record, 16 for the variable slots and 16 names of 32 bytes, or 8
// words each: 22 + 16 + 128.
TEST(EngineContext, BaseWorkspaceFrame) {
  // The frame is 166 words (22 + 9 x 16), also in the smallest block, whose
  // descriptor stack has 192 words; no spare words stay behind it.
  {
    EngineBlock small(6144);
    initBaseWorkspace(small.ctx);
    EXPECT_EQ(small.ctx->descUsed, 166);
    EXPECT_EQ(small.ctx->frameIndex, 0);
    // The smallest block still has 192 - 166 = 26 descriptor words for values above the frame.
    EXPECT_EQ(pushRealScalar(small.ctx, 1), 0);
  }
  EngineBlock e(64 * 1024);
  EngineContext* c = e.ctx;
  (void)pushRealScalar(c, 1);  // setup: the engine has room for it
  // Called with a value already on the stack: the frame still starts at word 0, so the value is
  // dropped and the count is 166, not 169.
  initBaseWorkspace(c);
  EXPECT_EQ(c->descUsed, 166);
  EXPECT_EQ(c->frameIndex, 0);
  EXPECT_EQ(c->dataTop, 0);
  const FrameRecord* f = asFrameRecord(c->descBase);
  EXPECT_EQ(f->returnKind, 6);
  EXPECT_EQ(f->previousDistance, -1);
  EXPECT_EQ(f->catchKind, 0);
  EXPECT_EQ(f->library, -1);
  EXPECT_EQ(f->variableCount, 1);
  EXPECT_EQ(f->namedSlots, 16);
  EXPECT_EQ(f->sandbox, 0);
  EXPECT_EQ(f->line, -1);
  EXPECT_EQ(f->functionId, -1);
  EXPECT_EQ(f->namesPosition, 0);
  const int32_t* w = c->descBase;
  // A slot of -1 holds no variable yet. This includes slot 0, although its name "ans" is already
  // entered and counted.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w[22 + i], -1);
  const char* names = reinterpret_cast<const char*>(w + 22 + 16);
  EXPECT_STREQ(names, "ans");
  for (int i = 1; i < 16; ++i) EXPECT_EQ(names[32 * i], 0);
  // Values pushed at the base level lie above the frame.
  EXPECT_EQ(pushRealScalar(c, 4), 0);
  // Each value takes three descriptor words, so one push moves the count from 166 to 169.
  EXPECT_EQ(c->descUsed, 169);
}

// Every field set here differs from its default, so the checks after the reset can tell a restored
// field from an untouched one.
TEST(EngineContext, ResetsRestoreDefaultsAndKeepRegistrations) {
  EngineBlock e(64 * 1024);
  EngineContext* c = e.ctx;
  initBaseWorkspace(c);
  int32_t idx;
  ASSERT_EQ(allocVariableBlock(c, 10, &idx), 0);
  c->displayDigits = 9;
  c->displayMode = 'e';
  c->looseSpacing = 1;
  c->randState[0] = 77;
  c->errorCode = 5;
  // Points at a real heap block, which the reset frees along with the rest of the heap; the index
  // must therefore return to -1.
  c->lastError = idx;
  c->functionCount = 3;
  c->codeEnd += 50;
  c->namePoolFill = -10;
  c->optimizeLevel = 4;
  c->textBlockStart[0] = '{';
  c->running = 1;
  c->firstThread = 12;
  c->semaphoreTable = 20;
  c->semaphoreCapacity = 4;
  c->nextThreadId = 5;
  c->nextSemaphoreId = 3;
  c->tableCount = 2;       // registrations stay
  c->defaultHookData = 9;  // host settings stay
  resetEngine(c);
  EXPECT_EQ(c->descUsed, 0);
  EXPECT_EQ(c->frameIndex, -1);
  EXPECT_EQ(*heapHeaderAt(c, 0), 1 - c->heapCells);
  EXPECT_EQ(c->displayDigits, 4);
  EXPECT_EQ(c->displayMode, 'g');
  EXPECT_EQ(c->looseSpacing, 0);
  EXPECT_EQ(c->randState[0], 0u);
  EXPECT_EQ(c->errorCode, 0);
  EXPECT_EQ(c->errorLine, 0);
  EXPECT_EQ(c->lastError, -1);
  EXPECT_EQ(c->functionCount, 1);
  EXPECT_EQ(c->codeEnd, 8 * c->functionCapacity);
  EXPECT_EQ(c->namePoolFill, 0);
  EXPECT_EQ(c->optimizeLevel, 1);
  EXPECT_EQ(c->textBlockStart[0], 0);
  EXPECT_EQ(c->running, 0);
  // Nothing may point into the cleared heap; ids are never handed out twice.
  EXPECT_EQ(c->firstThread, 0);
  EXPECT_EQ(c->semaphoreTable, -1);
  EXPECT_EQ(c->semaphoreCapacity, 0);
  EXPECT_EQ(c->nextThreadId, 5);
  EXPECT_EQ(c->nextSemaphoreId, 3);
  EXPECT_EQ(c->tableCount, 2);
  EXPECT_EQ(c->defaultHookData, 9);
}

// While a language thread runs, the live stack registers point into that thread's heap block and
// the base stacks are known only from baseThread. The reset has to bring the base registers back
// from there, since it also clears the heap.
TEST(EngineContext, ResetWhileAThreadRunsReturnsToTheBase) {
  EngineBlock e(64 * 1024);
  EngineContext* c = e.ctx;
  auto* self = reinterpret_cast<uint8_t*>(c);
  // Park the base registers as a switch to a language thread would, and run
  // on stacks inside a heap block.
  int32_t idx;
  ASSERT_EQ(allocVariableBlock(c, 256, &idx), 0);
  ThreadRecord& b = c->baseThread;
  // Parked as byte offsets from the context, not as pointers.
  b.descBase = int32_t(reinterpret_cast<uint8_t*>(c->descBase) - self);
  b.descCapacity = c->descCapacity;
  b.dataBase = int32_t(reinterpret_cast<uint8_t*>(c->dataBase) - self);
  b.dataCapacity = c->dataCapacity;
  int32_t* baseDesc = c->descBase;
  uint64_t* baseData = c->dataBase;
  int32_t descCap = c->descCapacity, dataCap = c->dataCapacity;
  c->dataBase = heapBlock(c, idx);
  c->dataCapacity = 128;
  // The 256 cells are shared by both stacks: the first 128 hold data, and the other 128 cells of 8
  // bytes make 256 descriptor words of 4 bytes.
  c->descBase = reinterpret_cast<int32_t*>(heapBlock(c, idx) + 128);
  c->descCapacity = 256;
  c->currentThread = idx;
  (void)pushRealScalar(c, 3);  // setup: the engine has room for it
  resetEngine(c);
  EXPECT_EQ(c->currentThread, 0);
  EXPECT_EQ(c->descBase, baseDesc);
  EXPECT_EQ(c->dataBase, baseData);
  EXPECT_EQ(c->descCapacity, descCap);
  EXPECT_EQ(c->dataCapacity, dataCap);
  EXPECT_EQ(c->descUsed, 0);
}

// resetThreadState empties the stacks and clears the code position, the random state and the error
// fields, including the name. The setters are then checked by reading back what they stored and by
// calling the stored callbacks.
TEST(EngineContext, ThreadStateResetAndSetters) {
  EngineBlock e(6144);
  EngineContext* c = e.ctx;
  (void)pushRealScalar(c, 1);  // setup: the engine has room for it
  c->frameIndex = 3;
  c->randnState[0] = 8;
  c->pc = CodePosition{3, 1, {}, 40};
  c->errorCode = 29;
  c->errorName[0] = 'x';
  resetThreadState(c);
  EXPECT_EQ(c->frameIndex, -1);
  EXPECT_EQ(c->descUsed, 0);
  EXPECT_EQ(c->dataTop, 0);
  EXPECT_EQ(c->randnState[0], 0u);
  EXPECT_EQ(c->pc.kind, 0);
  EXPECT_EQ(c->errorCode, 0);
  EXPECT_EQ(c->errorFunction, -1);
  EXPECT_EQ(c->errorLine, 0);
  EXPECT_EQ(c->errorName[0], 0);

  setCompileOptions(c, 4, true);
  EXPECT_EQ(c->optimizeLevel, 4);
  EXPECT_EQ(c->skipAsserts, 1);
  setEmitLineInfo(c, true);
  EXPECT_EQ(c->emitLineInfo, 1);
  setDefaultHookData(c, 42);
  EXPECT_EQ(c->defaultHookData, 42);
  static char state[16];
  // The lambda captures nothing, so it converts to a plain function pointer; the host's own data
  // travels through the state pointer and its size instead.
  setHostTimer(
      c, [](void*, int32_t, int32_t) { return 1.5; }, state, 8);
  EXPECT_EQ(c->hostTimer(state, 0, 0), 1.5);
  EXPECT_EQ(c->timerStateSize, 8);
  setAbortPoll(
      c, [](void*) { return true; }, c);
  EXPECT_TRUE(c->abortPoll(c->abortPollArg));
  setSwitchPoll(c, nullptr, 1);
  EXPECT_EQ(c->switchPollArg, 1);
}

}  // namespace
