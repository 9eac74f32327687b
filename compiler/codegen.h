// Pass 2 of the compiler: statement code generation.
//
// Reads the statement records written by pass 1 (compiler/parser.h) in order
// and appends the code of each statement: expressions through the expression
// compiler, control structures as conditional and unconditional jumps whose
// targets are filled in when the structure closes, stmtinfo instructions for
// the debugger, profiler and error locations, the stores of assignments and
// the display of results.
//
// Open control structures are kept on a nesting stack of 7-word entries (the
// free part of the descriptor stack; the expression compiler's operator
// stack lies right above the open entries). Forward jumps not yet resolved
// form chains threaded through their own operand words: each holds the code
// position of the previous one, the first -1. Resolving a chain writes into
// every operand the offset to the target: target - position - 1 for a jump
// operand, target - position - 2 for the first operand of setcatch.
//
// Code shapes (L labels are resolved positions; "test" is jumpiffalse, or
// with optimizeLevel >= 1 a jump for a condition that is exactly false and a
// donotjump for one that is exactly true):
//   if c A elseif d B else C end   [c] test->L1; A; jump->E; L1: [d] test->L2;
//                                  B; jump->E; L2: C; E:
//   switch v case w1 A case w2 B otherwise C end
//                                  [v] jump->K1; jump->E; K1: [w1]
//                                  jumpifdiff->K2; A; jump->E; K2: [w2]
//                                  jumpifdiff->K3; B; jump->E; K3: C; E: pop
//   for x = a:b A end              [a] [b] makevec 2; L: getcount->E; setvar x;
//                                  A; jump->L; E: pop   (getfor for other ranges)
//   while c A end                  L: [c] test->E; A; jump->L; E:
//   repeat A until c               L: A; [c] test->L
//   try A catch B end              setcatch->C n; A; setcatch outer 0; jump->E;
//                                  C: setcatch outer 0; B; E:
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

enum NestingKind : int32_t {
  nkIf = 19,
  nkSwitch = 20,
  nkWhile = 21,
  nkFor = 22,
  nkRepeat = 23,
  nkTry = 24,
};

// A nesting entry: 7 int32 words in the nesting stack's words.
struct NestingEntry {
  int32_t kind;  // a NestingKind
  int32_t line;  // where the structure opened
  // if: operand of the jump to the next branch (-1 after else); switch: the
  // jump to the next case test (-1 after otherwise); while, repeat: the loop
  // start; for: position of the getfor/getcount; try: head of the chain of
  // setcatch operands to point at the catch part
  int32_t pending;
  // head of the chain of jumps to the end (-1 none); try: -1 during the try
  // part, then the operand of the jump over the catch part
  int32_t exits;
  int32_t continues;    // repeat: head of the chain of continue jumps
  int32_t reserved[2];  // always -1
};
constexpr int32_t kNestingEntryWords = 7;
static_assert(sizeof(NestingEntry) == 4 * kNestingEntryWords);

// Appends the code of the records (recordWords int32 words) to
// code[*codeLength, codeCapacity). The nesting stack is nesting[0,
// nestingCapacity) words; the operator stacks of the expressions are placed
// above the open entries in the same space.
//   functionIndex   >= 0 a function, -1 command-line or eval text, -2 an
//                   inline function; written by stmtinfo (the caller has
//                   also stored it in errorFunction)
//   outputsWanted   with functionIndex -1 and outputsWanted > 0 the records
//                   are compiled in expression mode (see compile.h)
//   valueCount      expression mode: with a pointer, every record is one
//                   value and their number is stored
//   variableNames, variableCount
//                   the variable table of the code (32 bytes per name)
//   keepAns         statement values may be kept in variable 0 when it is
//                   named "ans"
//   allowUnknownNames passed on to the expression compiler
[[nodiscard]] int32_t generateStatementCode(EngineContext* ctx, int32_t library, const int32_t* records,
                                            int32_t recordWords, int32_t* nesting, int32_t nestingCapacity,
                                            ORVInstr* code, int32_t codeCapacity, int32_t* codeLength,
                                            int32_t functionIndex, int32_t outputsWanted, int32_t* valueCount,
                                            const char* variableNames, int32_t variableCount, bool keepAns,
                                            bool allowUnknownNames);
