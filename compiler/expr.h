// The expression compiler: one operator-precedence pass over the normalised
// text of a statement (as pass 1 copied it), emitting 16-bit code into the
// caller's buffer. There is no syntax tree: operands are emitted as soon as
// they are read, operators and open brackets wait on an operator stack (a
// caller-provided run of int32 words, normally the free part of the
// descriptor stack above the statement compiler's nesting entries), and
// popping an entry emits its code.
//
// Every operator compiles to a call of its function name (`plus`, `mtimes`),
// bound like any other name (compiler/binding.h), so a user function named
// `plus` replaces '+'.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

// ---------------------------------------------------------------------------
// The operator table: 31 rows in the order they are tried (the first whose
// token matches wins, so "===" comes before "==" and "<=" before "<"), then
// an end row of kind -1.

enum OperatorRowKind : int32_t {
  orkBinary = 0,
  orkPrefix = 1,
  orkPostfix = 3,
  orkSpecial = 5,  // '?', '||', '&&': compiled to jumps
  orkEnd = -1,
};

struct OperatorRow {
  int32_t kind;
  int32_t precedence;
  char token[4];
  char functionName[12];
};
static_assert(sizeof(OperatorRow) == 24);

constexpr int32_t kOperatorRows = 31;
extern const OperatorRow kOperatorTable[kOperatorRows + 1];

// Rows of the table that the compiler names directly.
constexpr int32_t kOperatorRowVertcat = 0;
constexpr int32_t kOperatorRowHorzcat = 1;
constexpr int32_t kOperatorRowColon = 2;

// ---------------------------------------------------------------------------
// Entries of the operator stack: 7 int32 words each.

enum OperatorEntryKind : int32_t {
  oekBinary = 0,
  oekPrefix = 1,
  oekFilter = 2,  // text filter after a displayed verbatim block
  oekRange = 4,
  oekJump = 5,            // '?', '||', '&&'
  oekGroup = 6,           // '(' for grouping
  oekCell = 7,            // '{' of a cell literal
  oekMatrix = 8,          // '[' of a matrix
  oekCellRow = 9,         // one row of a cell literal
  oekOpcodeCall = 10,     // call of an opcode function with arguments
  oekBuiltinCall = 11,    // call of a registered built-in (or method) with arguments
  oekUserCall = 12,       // call of a user function with arguments
  oekGetRef = 13,         // reference to a variable being read
  oekSetRef = 14,         // reference to the variable being assigned
  oekParenIndex = 15,     // '(' indexing a value or reference
  oekBraceIndex = 16,     // '{' indexing a value or reference
  oekDynamicField = 17,   // '.(' dynamic field
  oekFlattenedCall = 18,  // call whose arguments contain a flattened list
};

// A flattened call keeps its callee's argument in colonMask and its kind in
// items; its own argument is then the callee's NamePool offset.
struct OperatorEntry {
  int32_t precedence;
  int32_t kind;       // an OperatorEntryKind
  int32_t reserved;   // always -1
  int32_t argument;   // the operator row, jump operand, callee or opcode
  int32_t colonMask;  // bit k: subscript k of an index is ':'
  int32_t count;      // arguments, subscripts or range parts after the first
  int32_t items;      // comma-separated items in the text of an index
};
constexpr int32_t kOperatorEntryWords = 7;
static_assert(sizeof(OperatorEntry) == 4 * kOperatorEntryWords);

// ---------------------------------------------------------------------------
// Entry points

// Compiles one expression (or, with assignmentTarget, one assignment target)
// of `text` from *position up to `length`, appending code to code[*codeLength
// ..codeCapacity). The operator stack is opStack[0..opStackCapacity) (words).
//   outputsWanted      number of assignment targets of the statement (0
//                      without assignment; 1 for conditions and ranges)
//   statementCall      an expression statement whose value may be discarded
//                      or displayed (a call may then be made as a statement)
//   allowUnknownNames  unknown names become new function-table entries
//   variableNames      the variable table: variableCount names of 32 bytes
//                      each, NUL-padded (a name of 32 characters has no NUL)
//   valuesProduced     out: the number of values the expression leaves
//   lastInstruction    out (may be null): the code position of the
//                      instruction that read the first plain variable or
//                      created the first variable reference (used to turn
//                      targets into stores), or -1
//   assignmentTarget   the text is one assignment target: a variable
//                      reference at its start is made for writing
// Answers 0 or a status. stUnexpectedExprEnd while compiling a target
// also reports that the target ended at a ',' or ']' with nothing open;
// *position then stands at that character. On success *position is length.
[[nodiscard]] int32_t compileExpression(EngineContext* ctx, int32_t library, const char* text, int32_t* position,
                                        int32_t length, int32_t* opStack, int32_t opStackCapacity, ORVInstr* code,
                                        int32_t codeCapacity, int32_t* codeLength, int32_t outputsWanted,
                                        bool statementCall, bool allowUnknownNames, const char* variableNames,
                                        int32_t variableCount, int32_t* valuesProduced, int32_t* lastInstruction,
                                        bool assignmentTarget);

// One assignment target: compileExpression with the assignment-target flag
// (and no statement call).
[[nodiscard]] inline int32_t compileAssignmentTarget(EngineContext* ctx, int32_t library, const char* text,
                                                     int32_t* position, int32_t length, int32_t* opStack,
                                                     int32_t opStackCapacity, ORVInstr* code, int32_t codeCapacity,
                                                     int32_t* codeLength, int32_t outputsWanted,
                                                     bool allowUnknownNames, const char* variableNames,
                                                     int32_t variableCount, int32_t* valuesProduced,
                                                     int32_t* lastInstruction) {
  return compileExpression(ctx, library, text, position, length, opStack, opStackCapacity, code, codeCapacity,
                           codeLength, outputsWanted, false, allowUnknownNames, variableNames, variableCount,
                           valuesProduced, lastInstruction, true);
}

// The start of the last instruction in code[start..end) (walking whole
// instructions from start); -1 when the range is empty. After
// compileExpression, with start = the code length before the call and end =
// the code length after it, this is the last instruction the expression
// emitted (a `for` statement tests its opcode for a range call).
int32_t lastInstructionStart(const ORVInstr* code, int32_t start, int32_t end);

// Pops entries while the top entry's precedence is at least minPrecedence,
// emitting their code; stops without popping at an entry of a bracket or
// call kind (2, 6, 7, 8, 10, 11, 12, 15, 16,
// 17, 18). *stackFill counts
// entries. Each emission first checks that two more words fit (stCodeOverflow).
[[nodiscard]] int32_t reduceOperatorStack(EngineContext* ctx, int32_t library, ORVInstr* code, int32_t codeCapacity,
                                          int32_t* codeLength, int32_t* opStack, int32_t* stackFill,
                                          int32_t minPrecedence);

// The number of comma-separated items at nesting depth 0 from the start of
// text up to the first unmatched ')', ']' or '}'; string literals (by the
// transpose rule) are skipped with their backslash escapes; 1 when the text
// ends before such a bracket.
int32_t countListItems(const char* text, int32_t length);
