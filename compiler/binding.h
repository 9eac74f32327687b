// Name binding and call emission.
//
// A name that is not a variable is bound when it is compiled, in this order:
// a user function of that name without class visible from the library being
// compiled; the index words "beginning", "end", "matrixrow", "matrixcol"; a
// registered built-in (the first plain row of that name; a method row is
// only remembered); a function that compiles to one opcode; the remembered
// method row; with allowUnknownNames a new compile-pending function-table
// entry; else a user function of any class, or stUnknownFun.
//
// Call instructions:
//   user function        call f, inputs, outputs
//   built-in or method   300 + k, inputs, outputs
//   opcode function      the opcode; then the input count when its input
//                        rule is variable; then the output count when its
//                        output rule is variable.
#pragma once
#include <cstdint>

#include "compiler/expr.h"
#include "engine/context.h"
#include "engine/opcodes.h"

struct BuiltinEntry;

// The state of one expression being compiled, shared by the expression
// compiler and the binder.
struct ExpressionState {
  EngineContext* ctx;
  int32_t library;
  const char* text;
  int32_t pos;  // position in text
  int32_t length;
  int32_t* stack;         // operator stack, kOperatorEntryWords words per entry
  int32_t stackCapacity;  // in entries
  int32_t fill;           // entries in use
  ORVInstr* code;
  int32_t codeCapacity;
  int32_t codeLength;
  int32_t start;  // code position where the expression started
  int32_t outputsWanted;
  bool statementCall;
  bool allowUnknownNames;
  bool target;
  const char* variableNames;
  int32_t variableCount;
  int32_t values;           // values the expression leaves
  int32_t lastInstruction;  // see compileExpression; -1 none
  bool expectOperand;
};

// The index words, in the order of their error codes (87..90).
enum IndexWord : int32_t {
  iwNone = -1,
  iwBeginning = 0,
  iwEnd = 1,
  iwMatrixrow = 2,
  iwMatrixcol = 3,
};
IndexWord indexWordOf(const char* name, int32_t length);

// Binds the name text[nameStart, nameStart + nameLength) (not a variable;
// s->pos stands right after it) and emits its call, or pushes a call entry
// (kinds 10, 11, 12; precedence 2) when '(' follows ("()" is
// skipped and means no arguments). *indexWord receives the index word when the
// name is one (nothing is emitted then), else iwNone.
[[nodiscard]] int32_t bindName(ExpressionState* s, int32_t nameStart, int32_t nameLength, IndexWord* indexWord);

// Completes the call entry on top of the operator stack (kind 10, 11 or
// 12) with count + 1 arguments, at its closing ')' (s->pos stands right
// after it), and pops it.
[[nodiscard]] int32_t completeCall(ExpressionState* s);

// The output count that a call entry (top of the stack, its ')' just read)
// gets by the rules of inside calls, assignment targets and statement calls;
// kind and argument are the callee's (10, 11, 12 with row, k
// or index).
int32_t callOutputCount(ExpressionState* s, int32_t kind, int32_t argument, bool hasArguments);

// The NamePool offset of the name of a callee (kind 10, 11, 12),
// pooling it when needed.
int32_t calleeNameOffset(ExpressionState* s, int32_t kind, int32_t argument, int32_t* offset);

// The call of an operator's function (kOperatorTable row) with 1 or 2
// inputs and one output: a user function without class (call f, n, 1); a
// registered plain row whose limits admit n inputs and at least one output
// (300 + k, n, 1); the opcode-function row of that name (98 naming the
// operator's token when n is outside its input rule). No row: 55. Four free
// words are required first (6).
[[nodiscard]] int32_t emitOperatorCall(EngineContext* ctx, int32_t library, ORVInstr* code, int32_t codeCapacity,
                                       int32_t* codeLength, int32_t operatorRow, int32_t inputCount);

// ---------------------------------------------------------------------------
// Helpers of the expression compiler used by the binder

#include <initializer_list>

// Appends words to the code (stCodeOverflow when they do not fit).
[[nodiscard]] int32_t exprEmit(ExpressionState* s, std::initializer_list<int32_t> words);
// Pushes an operator-stack entry (stTooManyNestedSubexpr without room).
[[nodiscard]] int32_t exprPush(ExpressionState* s, int32_t precedence, int32_t kind, int32_t argument,
                               int32_t count, int32_t items);
// The top entry; null when the stack is empty.
OperatorEntry* exprTop(ExpressionState* s);
// reduceOperatorStack on the state.
[[nodiscard]] int32_t exprReduce(ExpressionState* s, int32_t minPrecedence);
// A string literal of n bytes: pushstring, or pushwstring with wideStringLiterals.
[[nodiscard]] int32_t exprPushString(ExpressionState* s, const char* bytes, int32_t n);
// raiseError with a name (copied and NUL-terminated, at most 32 characters) as text.
[[nodiscard]] int32_t exprRaiseName(EngineContext* ctx, int32_t code, int32_t integer, const char* name,
                                    int32_t length);
// Completes the call entry of kind 18 on top (its ')' just read): addtolist
// when appendLast, the callee's name (or [] for "feval"), applyin.
[[nodiscard]] int32_t completeFlattenedCall(ExpressionState* s, bool appendLast);
// Lowers the code capacity so that code compiled into the code area stays
// clear of the name pool below which it is written.
void exprClampToNamePool(ExpressionState* s);

// The opcode-function row (of the 227-row table) is the one of `assert`.
bool opcodeFunctionIsAssert(int32_t row);
