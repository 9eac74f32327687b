/*
 * Lays out one block supplied by the host as the engine's whole memory: the context record first,
 * then the data stack, variable heap, frame stack and code area. initEngineContext has to succeed
 * before any function taking a context is used; it leaves no current frame, and initBaseWorkspace
 * then builds the bottom one. The resets nest: clearEngineState empties stacks and heap but leaves
 * the function table alone, while resetEngine also clears that table and restores the default
 * settings. The setters just store hooks and options in the context.
 */
#include "engine/context.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/opcodes.h"
#include "engine/opfunctions.h"
#include "engine/stack.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "engine/wiring.h"

namespace {

// Clears the low three bits, so 1003 becomes 1000. The narrowing is lossless here because the
// block size is capped at INT32_MAX.
constexpr int32_t roundDown8(int64_t n) { return int32_t(n & ~int64_t(7)); }

void defaultDisplaySettings(EngineContext* ctx) {
  ctx->displayDigits = 4;
  ctx->displayMode = 'g';
  ctx->imaginaryUnit = 'j';
  ctx->looseSpacing = 0;
  ctx->displayExtra = 24;
  ctx->displayExtraFlag = -1;
}

// The start states are fixed, not seeded from a clock, so a reset returns both generators to the
// same point.
void defaultRandomStates(EngineContext* ctx) {
  ctx->randState[0] = 0;
  ctx->randState[1] = 1;
  ctx->randnState[0] = 0;
  ctx->randnState[1] = 1;
}

// Needs codeArea and functionCapacity set beforehand. The table occupies the front of the code
// area, 8 words a row, and codeEnd starts right behind its full capacity. Row 0 is zeroed and
// counted as taken, so the first function added gets a nonzero number.
void clearFunctionTable(EngineContext* ctx) {
  ctx->functionCount = 1;
  std::memset(ctx->codeArea, 0, 16);
  ctx->codeEnd = 8 * ctx->functionCapacity;
  ctx->namePoolFill = 0;
}

}  // namespace

// Rounded up to a multiple of 16 (1000 bytes would give 1008), so the areas behind the record keep
// the 8-byte alignment of the block.
int32_t engineContextSize() { return int32_t((sizeof(EngineContext) + 15) & ~size_t(15)); }

int32_t engineMinimumBlockSize() { return engineContextSize() + kMinimumAreaBytes; }

int32_t initEngineContext(void* block, int64_t size, EngineContext** out) {
  // Cleared before the checks, so a caller sees null after every failure.
  if (out) *out = nullptr;
  // Areas are addressed with 32-bit offsets from the context.
  if (!block || size < engineMinimumBlockSize() || size > INT32_MAX) return stInit;
  if (reinterpret_cast<uintptr_t>(block) % 8 != 0) return stInit;
  if (checkOpcodeTables(&checkOpcodeFunctionTable) != stOk) return stInit;

  auto* ctx = static_cast<EngineContext*>(block);
  std::memset(ctx, 0, sizeof(EngineContext));
  const int64_t s = size - engineContextSize();
  uint8_t* base = static_cast<uint8_t*>(block) + engineContextSize();

  // Capacities are in elements, not bytes. With s = 1048576: 16384 data words (1/8 of the bytes),
  // 49152 heap cells (3/8) and 32768 frame-stack words (1/8).
  ctx->dataCapacity = roundDown8(s / 64);
  ctx->heapCells = roundDown8((3 * s / 8) / 8);
  ctx->descCapacity = roundDown8(s / 32);
  // Code takes what remains after the other three areas; in the same example 393216 bytes, or
  // 196608 words.
  ctx->codeWords = roundDown8(
      (s - 4 * int64_t(ctx->descCapacity) - 8 * (int64_t(ctx->dataCapacity) + ctx->heapCells)) / 2);
  // The table's share is 1/32 of the code area (768 rows in the example). Below 100 rows, which
  // means under 25600 code words, the share is doubled.
  ctx->functionCapacity = ctx->codeWords / 256;
  if (ctx->functionCapacity < 100) ctx->functionCapacity = ctx->codeWords / 128;

  // Areas run from the widest element to the narrowest, 8, 4, then 2 bytes, so each one starts
  // aligned without padding.
  ctx->dataBase = reinterpret_cast<uint64_t*>(base);
  ctx->heapBase = ctx->dataBase + ctx->dataCapacity;
  ctx->descBase = reinterpret_cast<int32_t*>(ctx->heapBase + ctx->heapCells);
  ctx->codeArea = reinterpret_cast<uint16_t*>(ctx->descBase + ctx->descCapacity);

  ctx->descUsed = 0;
  // -1 stands for no frame, since 0 is the valid position of the base workspace frame.
  ctx->frameIndex = -1;
  ctx->dataTop = 0;
  clearFunctionTable(ctx);
  clearVariableHeap(ctx);

  ctx->tables = nullptr;
  ctx->tableCount = 0;
  ctx->defaultHookData = 0;
  ctx->namedValues = nullptr;
  ctx->namedValueCount = 0;
  ctx->hostTimer = nullptr;
  ctx->timerState = nullptr;
  ctx->timerStateSize = 0;
  ctx->pendingCount = 0;
  ctx->baseThread.credit = 0;
  ctx->currentThread = 0;
  ctx->firstThread = 0;
  // Ids start at 1 because 0 denotes the base thread.
  ctx->nextThreadId = 1;
  ctx->baseSliceTime = 0;
  ctx->timeQuantum = 0.05;
  ctx->switchPoll = nullptr;
  ctx->switchPollArg = 0;
  ctx->semaphoreTable = -1;
  ctx->semaphoreCapacity = 0;
  ctx->nextSemaphoreId = 0;
  defaultRandomStates(ctx);
  ctx->pc = CodePosition{};
  ctx->running = 0;
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  ctx->lastError = -1;
  ctx->pendingError = -1;
  ctx->emitLineInfo = 0;
  ctx->wideStringLiterals = 0;
  ctx->optimizeLevel = 1;
  ctx->skipAsserts = 0;
  ctx->abortPoll = nullptr;
  ctx->textCodec = TextCodec{};
  defaultDisplaySettings(ctx);
  ctx->nextFileId = 1024;
  ctx->redirectTarget[0] = 1;
  ctx->redirectTarget[1] = 2;
  ctx->redirectCopy[0] = ctx->redirectCopy[1] = 0;
  ctx->sinkBuffer = nullptr;
  ctx->sinkCapacity = 0;
  ctx->sinkPosition = nullptr;
  ctx->crPendingFd = -1;
  ctx->viewFloor = -1;
  ctx->breakpoints = -1;
  ctx->breakpointsUsed = 0;
  ctx->interruptEntersDebug = 0;
  ctx->profiledFunction = -1;
  ctx->profileTimes = -1;
  ctx->profileCurrentLine = -1;
  ctx->echoFunction = -1;

  wireEngineApi(ctx);
  if (out) *out = ctx;
  return stOk;
}

void clearEngineState(EngineContext* ctx) {
  // The thread records live in the heap that is cleared: back to the base
  // thread's stacks first.
  switchThread(ctx, 0);
  ctx->frameIndex = -1;
  ctx->descUsed = 0;
  ctx->dataTop = 0;
  ctx->viewFloor = -1;
  clearVariableHeap(ctx);
  forgetHeapReferences(ctx);
  // Thread records and the semaphore table lived in the cleared heap.
  ctx->firstThread = 0;
  ctx->semaphoreTable = -1;
  ctx->semaphoreCapacity = 0;
}

// Discards every existing variable and frame, because it starts with a full clearEngineState.
void initBaseWorkspace(EngineContext* ctx) {
  clearEngineState(ctx);
  // The frame takes kBaseWorkspaceWords (166) words. No spare words are left
  // behind it: values pushed at the base level start right after the frame,
  // so that what a catch keeps of the frame's values are the values the code
  // pushed.
  const int32_t used = kBaseWorkspaceWords;
  FrameRecord* f = asFrameRecord(ctx->descBase);  // laid out before the stack holds it
  std::memset(f, 0, sizeof(int32_t) * size_t(used));
  f->returnKind = crWorkspace;
  f->returnOffset = 0;
  f->previousDistance = -1;
  f->library = -1;
  f->classId = 0;
  f->variableCount = 1;
  f->namedSlots = kBaseWorkspaceSlots;
  f->line = -1;
  f->functionId = -1;
  f->namesPosition = 0;
  // The memset left zeros, but an unset slot is marked by -1.
  for (int i = 0; i < kBaseWorkspaceSlots; ++i) frameSlots(f)[i] = -1;
  // Copies no terminator; the zeroed name area supplies it. This is the single variable that
  // variableCount = 1 announces.
  std::memcpy(frameSlotNames(f), "ans", 3);
  ctx->descUsed = used;
  ctx->frameIndex = 0;
}

// Rewinds the stacks, position and error fields but does not clear the heap or the function table,
// unlike resetEngine.
void resetThreadState(EngineContext* ctx) {
  ctx->frameIndex = -1;
  ctx->descUsed = 0;
  ctx->dataTop = 0;
  ctx->viewFloor = -1;
  defaultRandomStates(ctx);
  ctx->pc = CodePosition{};
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
}

// Leaves no current frame, so initBaseWorkspace is needed before base-level code can run. The
// host's timer, polls and hook data are not reassigned here.
void resetEngine(EngineContext* ctx) {
  // Stacks, heap, threads and semaphores as clearEngineState leaves them; ids
  // keep counting so that none is handed out twice.
  clearEngineState(ctx);
  clearFunctionTable(ctx);
  ctx->running = 0;
  ctx->pc = CodePosition{};
  defaultDisplaySettings(ctx);
  defaultRandomStates(ctx);
  clearErrorState(ctx);
  ctx->textCodec = TextCodec{};
  std::memset(ctx->textBlockStart, 0, sizeof ctx->textBlockStart);
  std::memset(ctx->textBlockEnd, 0, sizeof ctx->textBlockEnd);
  ctx->textBlockDisplay = 0;
  ctx->emitLineInfo = 0;
  ctx->wideStringLiterals = 0;
  ctx->optimizeLevel = 1;
  ctx->skipAsserts = 0;
}

// These fields refer to heap contents, so they must be dropped whenever the heap is cleared; a
// kept index would point at whatever is stored there next.
void forgetHeapReferences(EngineContext* ctx) {
  ctx->lastError = -1;
  ctx->pendingError = -1;
  ctx->breakpoints = -1;
  ctx->breakpointsUsed = 0;
  ctx->interruptEntersDebug = 0;
  ctx->profiledFunction = -1;
  ctx->profileTimes = -1;
  ctx->echoFunction = -1;
}

// Leaves lastError and pendingError as they are; forgetHeapReferences resets those.
void clearErrorState(EngineContext* ctx) {
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
}

// Only the pointer is stored, so state must stay valid for as long as the timer is installed.
void setHostTimer(EngineContext* ctx, HostTimer timer, void* state, int32_t stateSize) {
  ctx->hostTimer = timer;
  ctx->timerState = state;
  ctx->timerStateSize = stateSize;
}

void setAbortPoll(EngineContext* ctx, AbortPoll poll, void* arg) {
  ctx->abortPoll = poll;
  ctx->abortPollArg = arg;
}

void setEmitLineInfo(EngineContext* ctx, bool on) { ctx->emitLineInfo = on ? 1 : 0; }

// resetEngine puts these back to level 1 with asserts kept, so a host wanting other values must
// call this again after a reset.
void setCompileOptions(EngineContext* ctx, int32_t optimizeLevel, bool skipAsserts) {
  ctx->optimizeLevel = optimizeLevel;
  ctx->skipAsserts = skipAsserts ? 1 : 0;
}

void setSwitchPoll(EngineContext* ctx, SwitchPoll poll, int32_t arg) {
  ctx->switchPoll = poll;
  ctx->switchPollArg = arg;
}

void setDefaultHookData(EngineContext* ctx, int32_t data) { ctx->defaultHookData = data; }
