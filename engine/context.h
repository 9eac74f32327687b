// The engine context: the record at the head of the engine's one memory block,
// and the partition of the rest of the block into the working areas.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/status.h"
#include "engine/value.h"

struct EngineContext;
struct RegisteredTable;
struct NamedValue;

// A slot of the engine function vector. Each slot has the signature of the
// operation it names; callers cast to that signature.
using ApiSlot = void (*)();

// The engine function vector: 102 slots in a fixed order, at offset 0 of the
// context. Slot numbers are a binary interface with the extension files.
struct EngineApi {
  ApiSlot engineVersionText, functionArgCounts, prepareFunctionArgCall, findBuiltinEntry, builtinEntryAt,
      callBuiltinByPointer, callByName, compileForStr2obj, checkStr2objCode, discardCallFrame;
  ApiSlot clearErrorState, runCode, raiseErrorId, inUserFunction, pollInterrupt, getStackDepth, unwindFrames,
      saveCodePosition, restoreCodePosition, checkArgs;
  ApiSlot pushRealScalar, pushInf, pushNaN, pushLogicalScalar, pushComplexScalar, pushEmpty, pushVoid, pushToken,
      getToken, pushNewMatrix;
  ApiSlot pushNewDoubleArray, pushNewSingleArray, pushNewTypedArray, pushNewCharArray, pushNewLogicalArray,
      popMatrix, popRealScalar, popComplexScalar, popInteger, popBoolean;
  ApiSlot popCondition, getPlainMatrix, getRealScalar, getBoolean, getDims, getDoubleArray, getSingleArray,
      getIntegerArray, unifyClasses, getConformingArgs;
  ApiSlot realPart, makeComplex, isCharArray, isLogicalArray, convertToFloat, convertToInteger, pushText,
      pushWideText, reserveCharArray, finishCharArray;
  ApiSlot reserveWideCharArray, finishWideCharArray, reserveUtf8Buffer, decodeUtf8Value, pushUtf8Text, popText,
      getText, toCString, encodeText, reserveScratch;
  ApiSlot freeDataSpace, dropValues, rollValues, reverseValues, pickValues, transposeTyped, makeList, getList,
      pushListElement, pushStructField;
  ApiSlot spreadList, getFieldNameAt, serializedSize, serializeValue, deserializeValue, setOptions, getOptionValue,
      popScalarOrDefault, getOptionNumber, getOptionBool;
  ApiSlot streamWrite, streamWriteNumber, streamNewline, streamBuffering, streamIoControl, streamRead, allocFileIds,
      pushExtensionBlock, getExtensionBlock, callHookById;
  ApiSlot lookupNamedValue, queueCall;
};
constexpr int kApiSlotCount = 102;
static_assert(sizeof(EngineApi) == kApiSlotCount * sizeof(void*));
static_assert(offsetof(EngineApi, queueCall) == 101 * sizeof(void*));

// Where execution stands: a region kind and a byte offset, never a pointer.
struct CodePosition {
  int32_t kind;
  uint8_t flag;  // 1 while a nested run of str2obj code is allowed
  uint8_t pad[3];
  int32_t offset;
};
static_assert(sizeof(CodePosition) == 12);

enum CodeRegion : int32_t {
  crUndef = 0,
  crFunctionTable = 1,  // "uft": the code area
  crReturnToBuiltin = 2,
  crStack = 3,
  crVariable = 4,
  crStatic = 5,
  crWorkspace = 6,
};

// Saved state of one virtual-machine thread: 40 little-endian words.
struct ThreadRecord {
  int32_t descBase;  // byte offset from the context
  int32_t descCapacity;
  int32_t descUsed;
  int32_t frameIndex;
  int32_t dataBase;  // byte offset from the context
  int32_t dataCapacity;
  int32_t dataTop;
  uint32_t randState[2];
  uint32_t randnState[2];
  CodePosition pc;
  int32_t errorCode;
  int32_t errorFunction;
  int32_t errorLine;
  char errorName[32];
  int32_t next;
  int32_t id;
  int32_t unused27;
  double sliceTime;
  double totalTime;
  int32_t credit;
  int32_t weight;
  int32_t timerStateOffset;
  int32_t unused35;
  double wakeTime;
  double sleepPeriod;
};
static_assert(sizeof(ThreadRecord) == 160);
static_assert(offsetof(ThreadRecord, pc) == 11 * 4);
static_assert(offsetof(ThreadRecord, next) == 25 * 4);
static_assert(offsetof(ThreadRecord, sliceTime) == 28 * 4);
static_assert(offsetof(ThreadRecord, credit) == 32 * 4);
static_assert(offsetof(ThreadRecord, wakeTime) == 36 * 4);

struct PendingCall {
  void (*fn)(EngineContext* ctx, int32_t arg);
  int32_t arg;
};
constexpr int kPendingCallCapacity = 16;

// The host's clock: seconds since the state was last restarted.
using HostTimer = double (*)(void* state, int32_t channel, int32_t restart);
using AbortPoll = bool (*)(void* arg);
using SwitchPoll = bool (*)(int32_t arg);

// The host-selected character codec (all null for plain 8-bit text).
struct TextCodec {
  int32_t (*skipPrefix)(const uint8_t* bytes, int32_t length);
  int32_t (*decode)(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length);
  int32_t (*encode)(uint16_t ch, uint8_t* buffer, int32_t* position, int32_t capacity);
};

struct EngineContext {
  EngineApi api;

  int32_t* descBase;
  int32_t descCapacity;
  int32_t descUsed;
  int32_t frameIndex;
  uint64_t* dataBase;
  int32_t dataCapacity;
  int32_t dataTop;
  uint64_t* heapBase;
  int32_t heapCells;
  uint16_t* codeArea;
  int32_t codeWords;
  int32_t functionCapacity;
  int32_t functionCount;
  int32_t codeEnd;
  int32_t namePoolFill;
  int32_t reserved1[2];

  RegisteredTable* tables;
  int32_t tableCount;
  int32_t runningClassId;
  int32_t defaultHookData;
  int32_t reserved2;
  NamedValue* namedValues;
  int32_t namedValueCount;

  HostTimer hostTimer;
  void* timerState;
  int32_t timerStateSize;

  PendingCall pendingCalls[kPendingCallCapacity];
  int32_t pendingCount;

  ThreadRecord baseThread;
  int32_t currentThread;
  int32_t firstThread;
  int32_t nextThreadId;
  double baseSliceTime;
  double timeQuantum;
  SwitchPoll switchPoll;
  int32_t switchPollArg;
  int32_t semaphoreTable;
  int32_t semaphoreCapacity;
  int32_t nextSemaphoreId;

  char textBlockStart[8];
  char textBlockEnd[8];
  uint8_t textBlockDisplay;

  uint32_t randState[2];
  uint32_t randnState[2];

  CodePosition pc;
  uint8_t running;

  int32_t errorCode;
  int32_t errorFunction;
  int32_t errorLine;
  char errorName[32];
  int32_t lastError;
  int32_t pendingError;

  uint8_t emitLineInfo;
  uint8_t wideStringLiterals;
  int32_t optimizeLevel;
  uint8_t skipAsserts;

  AbortPoll abortPoll;
  void* abortPollArg;
  TextCodec textCodec;

  int32_t displayDigits;
  char displayMode;
  char imaginaryUnit;
  uint8_t looseSpacing;
  int32_t displayExtra;
  int32_t displayExtraFlag;

  int32_t nextFileId;
  int32_t redirectTarget[2];
  uint8_t redirectCopy[2];
  char* sinkBuffer;
  int32_t sinkCapacity;
  int32_t* sinkPosition;  // the sink owner's fill position
  int32_t crPendingFd;    // a line read ended with CR on this descriptor: skip its LF

  int32_t breakpoints;
  int32_t breakpointsUsed;
  uint8_t interruptEntersDebug;
  uint8_t interruptDeferred;
  // Backward jumps while yielding ask the break keys and give the host its
  // turn once a slice has passed (engine/vm.cpp): the jumps left before the
  // clock is read again, and the base clock's reading at the last turn.
  int32_t backJumpCountdown;
  double backJumpTurnTime;
  // The last answer 220 came from the base thread waiting to retry an
  // instruction with no language thread chosen to run (engine/threads.h,
  // idleSeconds).
  uint8_t idleTurn;

  int32_t profiledFunction;
  int32_t profileFirstLine;
  uint8_t profiling;
  int32_t profileTimes;
  int32_t profileLineCount;
  int32_t profileCurrentLine;

  int32_t echoFunction;
  int32_t echoFd;

  // Base of the compiled code carried in the program (code position kind 5).
  const int16_t* staticCode;

  // Descriptor word of the deepest view of a variable that may be alive on
  // the value stack; -1 none (engine/views.h).
  int32_t viewFloor;
};
static_assert(offsetof(EngineContext, api) == 0, "the function vector heads the context");

// No code to run: pc cleared (kind crUndef, no flag, offset 0).
inline void clearCodePosition(EngineContext* ctx) { ctx->pc = CodePosition{}; }

// Smallest block after the record: the partition formulas need this much.
constexpr int32_t kMinimumAreaBytes = 6144;

// Size of the record, rounded up so that the data stack behind it is 8-aligned.
int32_t engineContextSize();
// Smallest block initEngineContext accepts.
int32_t engineMinimumBlockSize();

[[nodiscard]] int32_t initEngineContext(void* block, int64_t size, EngineContext** ctx);
void initBaseWorkspace(EngineContext* ctx);
void clearEngineState(EngineContext* ctx);
void resetThreadState(EngineContext* ctx);
void resetEngine(EngineContext* ctx);
void clearErrorState(EngineContext* ctx);
// Forgets the heap blocks the context names outside the stacks: the last and
// pending errors, the breakpoint table, the profile times, the profiled and
// echoed functions (with the debugger's interrupt flag).
void forgetHeapReferences(EngineContext* ctx);
// The host's timer state block holds at least three states of stateSize
// bytes: the scheduler's (channel 0), the profiler's and tic/toc's.
void setHostTimer(EngineContext* ctx, HostTimer timer, void* state, int32_t stateSize);
void setAbortPoll(EngineContext* ctx, AbortPoll poll, void* arg);
void setEmitLineInfo(EngineContext* ctx, bool on);
void setCompileOptions(EngineContext* ctx, int32_t optimizeLevel, bool skipAsserts);
void setSwitchPoll(EngineContext* ctx, SwitchPoll poll, int32_t arg);
void setDefaultHookData(EngineContext* ctx, int32_t data);

// The version text of the engine (slot 0; takes no context).
const char* engineVersionText();
