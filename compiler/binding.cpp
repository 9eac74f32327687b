// Name binding and call emission (see binding.h).
#include "compiler/binding.h"

#include <cstring>

#include "compiler/compile.h"
#include "compiler/expr.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/status.h"

namespace {

// The precedence given to the operator-stack entry of a call whose arguments are still being read;
// bindName pushes it and completeCall removes it.
constexpr int32_t kPrecCallEntry = 2;

// A NUL-terminated copy of a name of at most 32 characters.
struct NameBuffer {
  char text[kEntryNameBytes + 1];
  NameBuffer(const char* name, int32_t length) {
    // The clamp keeps both the copy and the terminator inside text. The source is a slice of the
    // expression text, with no NUL at the end of the name.
    const int32_t n = length < kEntryNameBytes ? length : kEntryNameBytes;
    std::memcpy(text, name, size_t(n));
    text[n] = 0;
  }
};

// One bit of the limit byte marks "no upper bound"; when it is set, the byte must not be compared
// as a number.
bool noMaximum(uint8_t limit) { return (limit & kAnyCount) != 0; }

// An nout of -1 (a statement call that may give nothing) is tested as one output. With inputs 1 to
// 2 and outputs 0 to 1, a call with nin = 2 and nout = -1 is admitted and one with nin = 3 is not.
bool builtinAdmits(const BuiltinEntry* row, int32_t nin, int32_t nout) {
  if (nin < row->minIn || (!noMaximum(row->maxIn) && nin > row->maxIn)) return false;
  const int32_t n = nout < 0 ? 1 : nout;
  return n >= row->minOut && (noMaximum(row->maxOut) || n <= row->maxOut);
}

// A user function about to be called is compiled before it runs.
void markCompilePending(EngineContext* ctx, int32_t f) {
  FunctionTableEntry* e = functionEntry(ctx, f);
  // Only a zero word2 is replaced, so an entry that already holds another state keeps it.
  if (e && e->word2 == 0) e->word2 = kCompilePending;
}

// A call is inside a larger expression when text follows it or other entries wait beneath it on
// the operator stack. entryOnStack discounts the call's own entry: in 1+f(2) the waiting plus
// makes fill 2, above the 1 allowed.
bool callIsInside(const ExpressionState* s, bool entryOnStack) {
  return s->pos < s->length || s->fill > (entryOnStack ? 1 : 0);
}

int32_t emitUserCall(ExpressionState* s, int32_t f, int32_t nin, int32_t nout) {
  // The function number becomes an operand of the instruction, and 32767 is the largest a signed
  // 16-bit word holds.
  if (f > 32767) return stTooManyUserFun;
  return exprEmit(s, {RUX_op_call, f, nin, nout});
}

int32_t emitBuiltinCall(ExpressionState* s, int32_t k, int32_t nin, int32_t nout) {
  // A built-in has no operand for its number: the number is added to the first built-in opcode, so
  // it is the sum that must not pass 32767.
  if (k < 0 || k > 32767 - kFirstBuiltinOpcode) return stCompOutOfMemory;
  return exprEmit(s, {kFirstBuiltinOpcode + k, nin, nout});
}

int32_t emitOpcodeCall(ExpressionState* s, const OpcodeFunctionRow& row, int32_t nin, int32_t nout) {
  // Asks for room for the longest form, three words, even if the row needs fewer. A count is
  // written only where its rule is variable, so an instruction with variable inputs and fixed
  // outputs is just the opcode and nin.
  if (s->codeLength + 3 > s->codeCapacity) return stCodeOverflow;
  s->code[s->codeLength++] = ORVInstr(row.opcode);
  if (countRuleVariable(row.inputRule)) s->code[s->codeLength++] = ORVInstr(nin);
  if (countRuleVariable(row.outputRule)) s->code[s->codeLength++] = ORVInstr(nout);
  return stOk;
}

// Only the outermost call sets the number of values the expression leaves; the value of an inner
// call is used up by what surrounds it. An open count of -1 is booked as one value.
void countValues(ExpressionState* s, bool inside, int32_t nout) {
  if (!inside) s->values = nout < 0 ? 1 : nout;
}

// A registered built-in whose limits do not admit the counts of a call with
// arguments: a user function of that name is called instead when one exists
// (or, with allowUnknownNames, a new entry); else the counts are refused.
int32_t builtinFallback(ExpressionState* s, const BuiltinEntry* row, int32_t nin, int32_t nout) {
  // strnlen, because a name that fills the whole field has no terminating NUL.
  const int32_t n = int32_t(strnlen(row->name, kEntryNameBytes));
  int32_t f = -1;
  if (s->allowUnknownNames) {
    int32_t st = addFunctionEntry(s->ctx, row->name, n, nullptr, 0, 0, false, &f);
    if (st != stOk) return st;
    // Adding an entry can add its name to the name pool, so the expression state is adjusted
    // before anything else is stored.
    exprClampToNamePool(s);
  } else {
    f = findFunctionAnyClass(s->ctx, row->name, n);
  }
  if (f < 0) {
    // The caller has found that the counts do not fit, so if the inputs do, the outputs must be
    // the ones to report.
    const bool inputsFit = nin >= row->minIn && (noMaximum(row->maxIn) || nin <= row->maxIn);
    if (inputsFit) return exprRaiseName(s->ctx, stIncorrectNargout, nout < 0 ? 1 : nout, row->name, n);
    return exprRaiseName(s->ctx, stIncorrectNargin, nin, row->name, n);
  }
  markCompilePending(s->ctx, f);
  const bool inside = callIsInside(s, true);
  // The output count is worked out again because the callee is now of another kind: in a statement
  // call with no outputs wanted, a built-in with minOut 1 gets 1, but a user function gets -1.
  const int32_t out = callOutputCount(s, oekUserCall, f, true);
  int32_t st = emitUserCall(s, f, nin, out);
  if (st == stOk) countValues(s, inside, out);
  return st;
}

// Emits a call without arguments at once.
int32_t emitCallWithoutArguments(ExpressionState* s, int32_t kind, int32_t argument, const char* name,
                                 int32_t nameLength) {
  // No entry has been pushed for this call, so everything on the operator stack belongs to the
  // surrounding expression.
  const bool inside = callIsInside(s, false);
  const int32_t out = callOutputCount(s, kind, argument, false);
  int32_t st = stOk;
  switch (kind) {
    case oekUserCall: st = emitUserCall(s, argument, 0, out); break;
    case oekBuiltinCall: {
      const BuiltinEntry* row = builtinEntryAt(s->ctx, argument);
      if (!row) return stUndefFun;
      if (row->minIn >= 1) return exprRaiseName(s->ctx, stIncorrectNargin, -1, name, nameLength);
      const int32_t n = out < 0 ? 1 : out;
      if (n < row->minOut || (!noMaximum(row->maxOut) && n > row->maxOut))
        return exprRaiseName(s->ctx, stIncorrectNargout, n, name, nameLength);
      st = emitBuiltinCall(s, argument, 0, out);
      break;
    }
    case oekOpcodeCall: {
      const OpcodeFunctionRow& row = kOpcodeFunctionTable[argument];
      if (!countRuleAllows(row.inputRule, 0)) return exprRaiseName(s->ctx, stIncorrectNargin, 0, name, nameLength);
      if (inside) {
        if (!countRuleAllows(row.outputRule, 1))
          return exprRaiseName(s->ctx, stIncorrectNargout, 1, name, nameLength);
      } else if (!countRuleAllows(row.outputRule, s->outputsWanted) &&
                 !(s->outputsWanted == 0 && countRuleAllows(row.outputRule, 1))) {
        return exprRaiseName(s->ctx, stIncorrectNargout, s->outputsWanted, name, nameLength);
      }
      // The output operand carries the outputs wanted of the statement. A
      // call inside an expression asks for the one value it is counted for,
      // and a call made as a statement that may give nothing (deal, feval)
      // carries -1, as with arguments: with 0 the expression would count a
      // value the callee never pushed.
      int32_t carried = s->outputsWanted;
      if (inside) {
        carried = 1;
      } else if (out < 0) {
        carried = -1;
      }
      st = emitOpcodeCall(s, row, 0, carried);
      break;
    }
    default: return stUndefFun;
  }
  if (st == stOk) countValues(s, inside, out);
  return st;
}

}  // namespace

// The array order must match the IndexWord values 0 to 3, since the position found is cast to the
// enum. Lengths are compared first because name is not NUL-terminated.
IndexWord indexWordOf(const char* name, int32_t length) {
  static const char* const words[4] = {"beginning", "end", "matrixrow", "matrixcol"};
  for (int32_t i = 0; i < 4; ++i)
    if (int32_t(std::strlen(words[i])) == length && std::memcmp(words[i], name, size_t(length)) == 0)
      return IndexWord(i);
  return iwNone;
}

bool opcodeFunctionIsAssert(int32_t row) {
  // The range test comes first, so -1 from a failed lookup is a valid argument and gives false.
  return row >= 0 && row < kOpcodeFunctionRows && std::strcmp(kOpcodeFunctionTable[row].name, "assert") == 0;
}

// Answers how many outputs to ask of a call: 1 inside an expression, else the number the statement
// wants. When it wants none, the callee's limits decide: 1 if it must give a value, -1 if it may
// give one in a statement call, else 0.
int32_t callOutputCount(ExpressionState* s, int32_t kind, int32_t argument, bool hasArguments) {
  if (callIsInside(s, hasArguments)) return 1;
  if (s->outputsWanted >= 1) return s->outputsWanted;
  switch (kind) {
    case oekUserCall: return s->statementCall ? -1 : 0;
    case oekBuiltinCall: {
      const BuiltinEntry* row = builtinEntryAt(s->ctx, argument);
      if (!row) return 0;
      if (row->minOut >= 1) return 1;
      if (s->statementCall && (noMaximum(row->maxOut) || row->maxOut >= 1)) return -1;
      return 0;
    }
    case oekOpcodeCall: {
      if (argument < 0 || argument >= kOpcodeFunctionRows) return 0;
      const uint32_t rule = kOpcodeFunctionTable[argument].outputRule;
      if (countRuleMinimum(rule) != 0) return 1;
      // A negative maximum means no upper bound, so such a function may give a value.
      const int32_t mx = countRuleMaximum(rule);
      if (s->statementCall && (mx < 0 || mx >= 1)) return -1;
      return 0;
    }
    default: return 1;
  }
}

int32_t calleeNameOffset(ExpressionState* s, int32_t kind, int32_t argument, int32_t* offset) {
  int32_t st = stOk;
  switch (kind) {
    case oekOpcodeCall: {
      const char* name = kOpcodeFunctionTable[argument].name;
      st = poolName(s->ctx, name, int32_t(std::strlen(name)), kMaxNameLength, offset);
      break;
    }
    case oekBuiltinCall: {
      const BuiltinEntry* row = builtinEntryAt(s->ctx, argument);
      if (!row) return stUndefFun;
      st = poolName(s->ctx, row->name, int32_t(strnlen(row->name, kEntryNameBytes)), kMaxNameLength, offset);
      break;
    }
    // A user function's name is already in the pool and its offset is in the entry's kind field,
    // which may be read as such only after isFunctionEntry has agreed.
    case oekUserCall: {
      const FunctionTableEntry* e = functionEntry(s->ctx, argument);
      if (!isFunctionEntry(e)) return stUndefFun;
      *offset = e->kind;
      return stOk;
    }
    default: return stUndefFun;
  }
  if (st == stOk) exprClampToNamePool(s);
  return st;
}

// Resolves a name in a fixed order: user function, index word, built-in without a class, opcode
// function, built-in of a class, and last a new or any-class function entry. pos must stand just
// after the name, as the test for a parenthesis reads the text there.
int32_t bindName(ExpressionState* s, int32_t nameStart, int32_t nameLength, IndexWord* indexWord) {
  EngineContext* ctx = s->ctx;
  const char* name = s->text + nameStart;
  *indexWord = iwNone;

  int32_t kind = -1, argument = -1;
  // The first lookup wins, so a user function named end hides the index word, and one named like a
  // built-in hides the built-in.
  int32_t f = findUserFunction(ctx, name, nameLength, nullptr, 0, s->library, true, nullptr);
  if (f >= 0) {
    kind = oekUserCall;
    argument = f;
  } else {
    const IndexWord word = indexWordOf(name, nameLength);
    if (word != iwNone) {
      *indexWord = word;
      // Nothing is emitted and pos does not move; the caller must check indexWord before taking
      // stOk to mean a call.
      return stOk;
    }
    const NameBuffer buffer(name, nameLength);
    int32_t methodNumber = -1;
    int32_t k = -1;
    // Passing the last row back in continues the search among rows of the same name. A row with a
    // positive classWord is only remembered, so that an opcode function can come before it.
    for (const BuiltinEntry* row = findBuiltinEntry(ctx, buffer.text, nullptr, 0, &k); row;
         row = findBuiltinEntry(ctx, buffer.text, row, 0, &k)) {
      if (row->classWord <= 0) {
        kind = oekBuiltinCall;
        argument = k;
        break;
      }
      methodNumber = k;
    }
    if (kind < 0) {
      const int32_t r = findOpcodeFunctionRow(name, nameLength);
      if (r >= 0) {
        kind = oekOpcodeCall;
        argument = r;
      } else if (methodNumber >= 0) {
        kind = oekBuiltinCall;
        argument = methodNumber;
      } else {
        if (s->allowUnknownNames) {
          int32_t st = addFunctionEntry(ctx, name, nameLength, nullptr, 0, 0, false, &f);
          if (st != stOk) return st;
          exprClampToNamePool(s);
        } else {
          f = findFunctionAnyClass(ctx, name, nameLength);
          if (f < 0) return raiseError(ctx, stUnknownFun, -1, 0, nameLength, name);
        }
        kind = oekUserCall;
        argument = f;
      }
    }
  }
  if (kind == oekUserCall) markCompilePending(ctx, argument);

  const bool paren = s->pos < s->length && s->text[s->pos] == '(';
  if (paren && s->pos + 1 < s->length && s->text[s->pos + 1] == ')') {
    // Moved before the call is emitted, or the "()" itself would count as following text and make
    // a lone f() look like part of an expression.
    s->pos += 2;  // "()": no arguments
  } else if (paren) {
    ++s->pos;
    s->expectOperand = true;
    // No code is written yet: the arguments must be compiled first, and completeCall emits the
    // call from this entry.
    return exprPush(s, kPrecCallEntry, kind, argument, 0, 0);
  }
  return emitCallWithoutArguments(s, kind, argument, name, nameLength);
}

// Expects the call's entry on top of the operator stack, with at least one argument compiled.
int32_t completeCall(ExpressionState* s) {
  OperatorEntry* t = exprTop(s);
  const int32_t kind = t->kind;
  const int32_t argument = t->argument;
  // count is one less than the number of arguments: f(a, b, c) arrives with 2 and gives nin = 3.
  const int32_t nin = t->count + 1;
  const bool inside = callIsInside(s, true);
  const int32_t out = callOutputCount(s, kind, argument, true);
  int32_t st = stOk;
  switch (kind) {
    case oekUserCall:
      st = emitUserCall(s, argument, nin, out);
      if (st == stOk) countValues(s, inside, out);
      break;
    case oekOpcodeCall: {
      const OpcodeFunctionRow& row = kOpcodeFunctionTable[argument];
      const int32_t n = int32_t(std::strlen(row.name));
      if (!countRuleAllows(row.inputRule, nin)) return exprRaiseName(s->ctx, stIncorrectNargin, nin, row.name, n);
      // The rule is tested with 1 in place of -1, but the instruction below carries the -1 itself.
      const int32_t counted = out < 0 ? 1 : out;
      if (!countRuleAllows(row.outputRule, counted))
        return exprRaiseName(s->ctx, stIncorrectNargout, counted, row.name, n);
      st = emitOpcodeCall(s, row, nin, out);
      if (st == stOk) countValues(s, inside, out);
      break;
    }
    case oekBuiltinCall: {
      const BuiltinEntry* row = builtinEntryAt(s->ctx, argument);
      if (!row) return stUndefFun;
      if (!builtinAdmits(row, nin, out)) {
        // The fallback sets the value count itself; the break still leads to the removal of the
        // entry below.
        st = builtinFallback(s, row, nin, out);
        break;
      }
      st = emitBuiltinCall(s, argument, nin, out);
      if (st == stOk) countValues(s, inside, out);
      break;
    }
    default: return stUnexpectedRightPar;
  }
  if (st != stOk) return st;
  // The entry goes only now because callIsInside and the fallback count on it being there; after
  // an error it stays on the stack.
  --s->fill;
  return stOk;
}

// Emits the function behind an operator, always for one output, straight into the given code
// array. With two inputs, a user function f gives the four words RUX_op_call, f, 2, 1. codeLength
// moves only when an instruction is complete.
int32_t emitOperatorCall(EngineContext* ctx, int32_t library, ORVInstr* code, int32_t codeCapacity,
                         int32_t* codeLength, int32_t operatorRow, int32_t inputCount) {
  if (*codeLength + 4 > codeCapacity) return stCodeOverflow;
  const OperatorRow& op = kOperatorTable[operatorRow];
  const char* name = op.functionName;
  const int32_t n = int32_t(std::strlen(name));
  ORVInstr* p = code + *codeLength;
  const int32_t f = findUserFunction(ctx, name, n, nullptr, 0, library, true, nullptr);
  if (f >= 0) {
    if (f > 32767) return stTooManyUserFun;
    p[0] = ORVInstr(RUX_op_call);
    p[1] = ORVInstr(f);
    p[2] = ORVInstr(inputCount);
    p[3] = 1;
    *codeLength += 4;
    return stOk;
  }
  int32_t k = -1;
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, name, nullptr, 0, &k); row;
       row = findBuiltinEntry(ctx, name, row, 0, &k)) {
    if (row->classWord > 0) continue;
    // A row that does not fit is skipped, not refused, so a later row of the same name or the
    // opcode table can still serve the operator.
    if (inputCount < row->minIn || (!noMaximum(row->maxIn) && inputCount > row->maxIn)) continue;
    if (row->minOut > 1 || (!noMaximum(row->maxOut) && row->maxOut < 1)) continue;
    if (k > 32767 - kFirstBuiltinOpcode) return stCompOutOfMemory;
    p[0] = ORVInstr(kFirstBuiltinOpcode + k);
    p[1] = ORVInstr(inputCount);
    p[2] = 1;
    *codeLength += 3;
    return stOk;
  }
  const int32_t r = findOpcodeFunctionRow(name, n);
  if (r < 0) return raiseError(ctx, stUndefFun, -1, 0, -1, name);
  const OpcodeFunctionRow& row = kOpcodeFunctionTable[r];
  // The error carries the operator's token, which is what the user typed, in place of the function
  // name.
  if (!countRuleAllows(row.inputRule, inputCount))
    return raiseError(ctx, stIncorrectNargin, -1, 0, inputCount, op.token);
  int32_t w = 0;
  p[w++] = ORVInstr(row.opcode);
  if (countRuleVariable(row.inputRule)) p[w++] = ORVInstr(inputCount);
  if (countRuleVariable(row.outputRule)) p[w++] = 1;
  *codeLength += w;
  return stOk;
}
