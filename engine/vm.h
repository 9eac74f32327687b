// The virtual machine loop and the interface of its opcode handlers.
//
// The loop fetches an opcode word, finds the opcode's handler in its dispatch
// table and calls it with the instruction. A handler reads its operands,
// works on the value stack and answers a status: 0 to go on with the next
// instruction, a steering status (220 to 225) or an error.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

// One instruction as the loop hands it to a handler.
struct VmStep {
  const ORVInstr* instruction;  // the opcode word
  const ORVInstr* operands;     // the first operand word
  const ORVInstr* next;         // the next instruction; a handler that jumps sets it
  int32_t opcode;
  // Set by a handler that changed `pc` (pushed or popped a frame, started
  // code elsewhere): the loop then takes the instruction pointer from `pc`
  // instead of `next`.
  bool reloadPc;
};

using OpcodeHandler = int32_t (*)(EngineContext* ctx, VmStep* step);

// The dispatch table: one handler per engine opcode (0..299). Opcodes whose
// handler lives in a subsystem not built yet answer 1000.
struct OpcodeDispatch {
  OpcodeHandler handler[kOpcodeCount];
  // The handlers that take views of variables among their operands (see
  // engine/views.h): they read them in place and never change them. Before
  // any other instruction the loop turns the views on the stack into copies.
  bool readsViews[kOpcodeCount];
  // The operators whose handler, given two plain real double scalars on top
  // and the room for its result, replaces them in place by the result of
  // one function of engine/scalarfast.h: the selector of
  // realScalarArithmetic for the arithmetic ones (result room: one unit,
  // srMayFill) and of compareRealScalars for the comparisons (room: a
  // logical scalar, the result built as replaceTopTwoScalarsWithLogical
  // builds it); 0 for every other opcode. The loop computes those cases
  // itself.
  uint8_t scalarArithmetic[kOpcodeCount];
  uint8_t scalarComparison[kOpcodeCount];
};

// Each group of handlers enters itself into the table (the wiring,
// engine/wiring.h, calls every group).
void registerLiteralOpcodes(OpcodeDispatch* table);   // inline value opcodes
void registerLoopOpcodes(OpcodeDispatch* table);      // ranges, for loops, switch
void registerVariableOpcodes(OpcodeDispatch* table);  // variables and extraction
void registerStreamOpcodes(OpcodeDispatch* table);    // file descriptor opcodes
void registerErrorOpcodes(OpcodeDispatch* table);     // error, warning, rethrow, lasterr

const OpcodeDispatch& opcodeDispatch();

// Operand access for handlers.
inline int32_t operandWord(const VmStep* s, int32_t i) { return s->operands[i]; }

// The instruction pointer of the current code position, or null for a
// position without code (kinds 0, 2 and 6); and back.
const ORVInstr* codePositionToPointer(EngineContext* ctx);
void pointerToCodePosition(EngineContext* ctx, const ORVInstr* p);

// The function name of an opcode, as method names and error texts use it
// ("disp" for the display opcodes); null for an opcode without one.
const char* opcodeFunctionName(int32_t opcode);

[[nodiscard]] int32_t runCode(EngineContext* ctx, int32_t yield);

// While yielding and with no language thread, a backward jump leaves the
// machine (asking the break keys, answering 220) only when a slice of
// kBackJumpSliceSeconds has passed on the host's clock, which is read every
// kBackJumpsPerClockRead jumps; without a clock every kBackJumpsPerClockRead
// jumps. With language threads (the scheduler's turns) or the profiler on
// (its clock readings) every backward jump leaves as before.
constexpr int32_t kBackJumpsPerClockRead = 32;
constexpr double kBackJumpSliceSeconds = 0.002;
