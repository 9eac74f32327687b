// Call frames: entering a compiled function, returning from it, unwinding to
// a catch or to the base workspace, the frame queries used by opcodes and
// built-ins, the code-position copies handed to built-ins, and the break-key
// poll with its "+onabort" hooks.
//
// A frame is a FrameRecord of kFrameWords words on the descriptor stack
// (engine/frame.h), followed by one variable-heap index per local variable
// (-1 undefined) and, for frames with named slots (namedSlots = n > 0: the
// base workspace and frames made from a structure), n names of 32 bytes
// behind the n slot words. The values pushed while the frame runs lie above
// it. previousDistance holds the distance back to the previous frame (-1 for
// the bottom frame), returnKind the return region (0: the frame was pushed
// from native code; 6: the base workspace, where unwinding stops).
//
// A variable's block in the heap is its ValueHeader padded to two cells, then
// its data units. A global or persistent variable holds a link block instead:
// {0x08, 4, 0, 0} and the words {0, 1, function-table row, 0, 0, 0, slot,
// unused}; the value itself lies in the block that the row names.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/frame.h"
#include "engine/invariant.h"

struct BuiltinEntry;

// ---------------------------------------------------------------------------
// Compiled code blocks

// Header of a compiled function, inline function or constant definition: 16-bit
// words flags, nvars, nin, nout, then nin input variable indices, then one
// 32-byte NUL-padded name per variable (a name of exactly 32 characters has
// no NUL) unless the names are stripped; the instructions follow. The
// outputs are variables 0 .. nout - 1.
enum CodeBlockFlag : int32_t {
  cbVarargin = 1,       // the last input is varargin
  cbVarargout = 2,      // the last output is varargout
  cbConstant = 4,       // a constant definition: code follows, no variables
  cbNamesStripped = 8,  // no variable names in the header
  cbTrusted = 16,       // runs unsandboxed even when called from sandboxed code
};

struct CodeBlockHeader {
  int16_t flags;
  int16_t nvars;
  int16_t nin;
  int16_t nout;
};
static_assert(sizeof(CodeBlockHeader) == 8);

inline const int16_t* codeBlockInputs(const CodeBlockHeader* h) { return reinterpret_cast<const int16_t*>(h) + 4; }
// The names of the variables (32 bytes each); null when stripped.
inline const char* codeBlockNames(const CodeBlockHeader* h) {
  if (h->flags & cbNamesStripped) return nullptr;
  return reinterpret_cast<const char*>(codeBlockInputs(h) + h->nin);
}
// Words from the header's start to the first instruction.
inline int32_t codeBlockHeaderWords(const CodeBlockHeader* h) {
  return 4 + h->nin + ((h->flags & cbNamesStripped) ? 0 : 16 * int32_t(h->nvars));
}
inline const int16_t* codeBlockCode(const CodeBlockHeader* h) {
  return reinterpret_cast<const int16_t*>(h) + codeBlockHeaderWords(h);
}

// ---------------------------------------------------------------------------
// Frame access

// The record of the frame at a word index of the descriptor stack.
inline FrameRecord* frameAt(EngineContext* ctx, int32_t index) {
  ORV_INVARIANT(index >= 0 && index + kFrameWords <= ctx->descUsed);
  return asFrameRecord(ctx->descBase + index);
}
// The current frame's record; null without a frame.
inline FrameRecord* currentFrame(EngineContext* ctx) {
  return ctx->frameIndex >= 0 ? asFrameRecord(ctx->descBase + ctx->frameIndex) : nullptr;
}
// Index of the frame before the one at index; -1 for the bottom frame.
inline int32_t previousFrameIndex(EngineContext* ctx, int32_t index) {
  if (index < 0) return -1;
  const int32_t d = frameAt(ctx, index)->previousDistance;
  return d > 0 && d <= index ? index - d : -1;
}
// Slot words of a frame: the variable count, or for frames with named slots
// their capacity.
inline int32_t frameSlotCount(const FrameRecord* frame) {
  return frame->namedSlots > 0 ? frame->namedSlots : frame->variableCount;
}
// Words of the record, its slots and its names: where its values begin.
inline int32_t frameFixedWords(const FrameRecord* frame) {
  return kFrameWords + (frame->namedSlots > 0 ? kNamedSlotWords * frame->namedSlots : frame->variableCount);
}
// The base workspace: the frame whose return region is "wrk".
inline bool isBaseWorkspaceFrame(const FrameRecord* frame) { return frame->returnKind == crWorkspace; }

// Whether the current frame is sandboxed; false without a frame (or with a
// frame index whose record lies past the used words).
inline bool currentFrameSandboxed(const EngineContext* ctx) {
  constexpr int32_t sandboxWord = int32_t(offsetof(FrameRecord, sandbox) / sizeof(int32_t));
  if (ctx->frameIndex < 0 || ctx->frameIndex + sandboxWord >= ctx->descUsed) return false;
  return asFrameRecord(ctx->descBase + ctx->frameIndex)->sandbox != 0;
}

// The heap block that holds the value of a variable block: the block itself,
// or for a global link the global's own block; 0 when the global has no value
// yet (or the link is damaged).
int32_t variableValueBlock(EngineContext* ctx, int32_t block);

// ---------------------------------------------------------------------------
// Entering and leaving functions

// Creates the frame of compiled code whose nargin arguments are the top values
// (argument 1 deepest), moves the arguments into the variables named by the
// header's input indices and makes the frame current. The caller sets pc to
// the first instruction afterwards.
// - returnPosition: where ret continues (null: the frame returns to native
//   code, return region 0).
// - code: the header of the block; null for a frame without a header (command
//   text, stubs): no variables, the arguments stay on the stack as the frame's
//   values.
// - codeOnStack: the code is the InlineFunction value just below the
//   arguments (code is ignored); it stays as the frame's first value.
// - fromList: the top value is a list (no arguments, no code on the stack)
//   whose elements become named variables.
// Sandbox: a frame pushed from a sandboxed frame (with a return position, or
// while the machine runs) is sandboxed too, unless its header carries the
// trusted flag.
// Answers stTooManyArgin (more arguments than inputs without varargin, or any
// argument to a constant), stTooManyArgout (more outputs than declared without
// varargout; a constant answers one output), stIllegal (from a list with code
// on the stack or arguments, too few values, a damaged header or
// InlineFunction), stWrongType (from a list whose top value is not a list),
// stStackOverflow (no room on the descriptor stack), 3 (no room to pack
// varargin), 5 (no heap block for an argument). Every failure but 5 leaves the
// stacks as they were; with 5 the frame is current and holds what was moved so
// far, and the caller unwinds it.
[[nodiscard]] int32_t callUserFunction(EngineContext* ctx, const CodePosition* returnPosition,
                                       const CodeBlockHeader* code, int32_t library, int32_t classId,
                                       int32_t nargout, int32_t nargin, bool codeOnStack, bool fromList,
                                       bool returnToBuiltin);

// The checks of ret, changing nothing: 0 when the current frame can return
// its outputs; else stWrongVarType (varargout is not a list), stUndefVar (an
// output is undefined), stNotEnoughVarargoutEl (varargout has too few
// elements), stDataOverflowVar (the results' data do not fit) or
// stStackOverflow (their descriptors do not fit), with *variable the variable
// the error names (-1 for 1 and when there is no frame).
[[nodiscard]] int32_t checkFunctionOutputs(EngineContext* ctx, int32_t* variable);

// The ret opcode: pc := the frame's return position; the requested outputs are
// pushed, the last requested first, so that output 1 ends on top (a call as a
// statement leaves the first output or Void); the frame, its values and its
// variables are gone. When the frame must re-call the built-in that asked for
// it, that built-in runs with nargin -1 - (results pushed) and its answer is
// the answer. The errors of checkFunctionOutputs are raised (naming the
// variable) before anything changes. Without a frame pc is cleared; the base
// workspace frame is never popped.
[[nodiscard]] int32_t returnFromFunction(EngineContext* ctx);

// The retexpr opcode: pc := the return position; the top r values (nargout;
// one value for a negative r) are kept, the frame's other values (inline or
// command code held on the stack included) dropped, the frame popped with its
// variables, the kept values moved down to the frame's place; then the
// built-in is re-called as by ret.
[[nodiscard]] int32_t opRetexpr(EngineContext* ctx);

// The registered row that the frame at index calls again when it returns
// (a frame prepared for a built-in by prepareFunctionArgCall); null for a
// frame that re-calls none.
const BuiltinEntry* frameRecallEntry(EngineContext* ctx, int32_t index);

// EngineApi 16: pops frames with their values and variables, never the base
// workspace. target 0: every frame above the base workspace, and pc is
// cleared; -1: down to the first frame stopped in the debugger (resumeKind
// != 0); otherwise every frame whose index is >= target. Answers 0.
int32_t unwindFrames(EngineContext* ctx, int32_t target);

// Looks for the catch of an error, walking from the current frame to older
// frames; the walk stops at the base workspace, at a frame pushed from native
// code, or at a frame with a catch (with skipSandboxCatches, a sandboxed
// frame's catch does not count). Answers 1 when the frame where it stops has
// a catch. With catchPosition given, the frames passed lose their variables;
// on a catch the stacks are cut back to the catching frame, which keeps its
// first codeOnStack + catchKeep values (its code value and the values alive
// at the try), and catchPosition receives the catch position. Without a catch the
// frames stay in place for the error trace (their variables freed, slots
// undefined) until unwindFrames removes them. With a null catchPosition
// nothing changes.
int32_t unwindToCatch(EngineContext* ctx, bool skipSandboxCatches, CodePosition* catchPosition);

// ---------------------------------------------------------------------------
// Queries

// The number of values above the current frame's slots and names; 0 without
// a frame.
int32_t frameValueCount(EngineContext* ctx);

// EngineApi 13: true while code of a user function runs: a frame with
// variables above the base workspace, or a bottom frame that is not the base
// workspace.
bool inUserFunction(EngineContext* ctx);

// EngineApi 17 and 18: copy pc out as {kind, offset} and back; restoring
// clears the flag byte.
void saveCodePosition(EngineContext* ctx, int32_t* saved);
void restoreCodePosition(EngineContext* ctx, const int32_t* saved);

// Sets the sandbox word of the current frame.
void restrictCurrentFrame(EngineContext* ctx);

// The 32-byte name of local variable i of the innermost frame that has
// variables (the current frame, else the nearest older frame with variables,
// else the base workspace): from the header in the code area, from an inline
// function on the data stack, or from the frame's named slots. Null when the
// names are unknown (stripped, code outside those regions, no frame), when i
// is out of range or the name is empty. A name of 32 characters has no NUL.
const char* localVariableName(EngineContext* ctx, int32_t i);
// The 32-byte name of slot i of a frame, where its namesPosition places it
// (the code area, the data stack, or behind its named slots); null when the
// names are unknown or i is out of range. The name may be empty.
const char* frameVariableName(EngineContext* ctx, const FrameRecord* frame, int32_t i);
// The same name NUL-terminated in buffer (at least 33 bytes); its length, 0
// when there is none.
int32_t copyLocalVariableName(EngineContext* ctx, int32_t i, char* buffer);

// The nargin (which 0) and nargout (which 1) opcodes: push the current
// frame's count as a double; 0 when it is negative or there is no frame.
[[nodiscard]] int32_t opNargin(EngineContext* ctx, int32_t which);
// The same opcodes with a function operand: the function value on top is
// popped and its declared number of inputs (or outputs) pushed. An inline
// function is read from its header; names and function references are
// resolved through the function table (answers stNotSupported until it is built
// in). On failure the value stays.
[[nodiscard]] int32_t namedFunctionArgCount(EngineContext* ctx, int32_t library, bool wantOutputs);

// ---------------------------------------------------------------------------
// Interrupts
//
// The host's break test is the context's abortPoll with its argument. (The
// host's timer state block, given with setHostTimer, holds at least three
// 8-byte states: the scheduler's, the profiler's and tic/toc's; nothing here
// reads them.)

// Calls every registered "+onabort" row in registration order with its data
// word, or defaultHookData when that is 0.
void runOnAbortHooks(EngineContext* ctx);

// EngineApi 14: true when a long computation must stop (built-ins then answer
// 221). No poll, or the poll answers false: false. Otherwise the "+onabort"
// hooks run; then true, or, when an interrupt enters the debugger, false and
// true in turn on successive positive polls.
bool pollInterrupt(EngineContext* ctx);

// The machine's halt check at a backward jump while yielding: clears the
// alternation state; stSuspended when the poll is absent or false;
// otherwise the hooks run and the answer is stHalted, or, when an
// interrupt enters the debugger, stDebugging with the current frame in step
// mode.
[[nodiscard]] int32_t handleHalt(EngineContext* ctx);
