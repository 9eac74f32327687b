// Pass 2 of the compiler: the code of each statement record.
#include "compiler/codegen.h"

#include <cstring>

#include "compiler/compile.h"
#include "compiler/expr.h"
#include "compiler/optimize.h"
#include "compiler/parser.h"
#include "engine/errors.h"
#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/status.h"

namespace {

// Ends a chain; the resolve loops stop at a negative link. In a try entry, exits == kNoChain also
// means the try part is still open.
constexpr int32_t kNoChain = -1;
// Jump offsets, chain links and line numbers must fit these bounds. An offset or link outside them
// gives stCompOutOfMemory; a line number is clamped instead.
constexpr int32_t kMaxOperand = 32767;
constexpr int32_t kMinOperand = -32768;

const char* nestingKeyword(int32_t kind) {
  switch (kind) {
    case nkIf: return "if";
    case nkSwitch: return "switch";
    case nkWhile: return "while";
    case nkFor: return "for";
    case nkRepeat: return "repeat";
    case nkTry: return "try";
    default: return "";
  }
}

// Turns statement records into code in one forward pass, with one nesting entry per open block. A
// jump whose target is not yet known joins a chain: its operand word temporarily holds the
// position of the previous operand in the chain, and the head lives in the nesting entry. When the
// target is reached, resolveJumps or resolveCatches walks the chain and replaces the links by
// relative offsets. A chain left unresolved would therefore leave positions in the code where
// offsets belong.
struct Generator {
  EngineContext* ctx;
  int32_t library;
  // Shared buffer: open nesting entries fill it from the bottom, and the operator stack of the
  // expression being compiled uses the rest.
  int32_t* nest;
  int32_t nestCapacity;  // words
  int32_t fill = 0;      // open entries
  ORVInstr* code;
  int32_t capacity;
  // Next free word in code. It starts at the caller's *codeLength, so new code is appended and
  // positions count from the start of the buffer.
  int32_t len;
  // -1 when compiling an expression rather than a function; it then ends with retexpr instead of
  // ret.
  int32_t functionIndex;
  int32_t callerFunction;  // errorFunction as the caller set it
  const char* names;
  int32_t nameCount;
  bool keepAns;  // in effect: the caller asked and variable 0 is "ans"
  bool allowUnknownNames;
  int32_t line = 0;

  // Entries stay at a fixed address while open, because nest never moves and expressions work
  // above fill. A pointer from here thus survives a nested compile.
  NestingEntry* entry(int32_t i) { return reinterpret_cast<NestingEntry*>(nest + kNestingEntryWords * i); }
  NestingEntry* top() { return fill > 0 ? entry(fill - 1) : nullptr; }

  // ---- the error location
  // Raised errors take their location from the current frame's line and
  // functionId; the compiler keeps errorLine at the failing statement and
  // errorFunction as the caller set it.
  void setLocation(int32_t atLine) {
    // Kept here as well as in ctx so that fail() can put the statement's line back whatever was
    // stored in ctx meanwhile.
    line = atLine;
    ctx->errorLine = atLine;
    if (FrameRecord* f = currentFrame(ctx)) {
      f->line = atLine;
      f->functionId = callerFunction;
    }
  }
  int32_t fail(int32_t st) {
    // stOk passes through without touching the location, so a status can be wrapped without
    // testing it first.
    if (st != stOk) {
      ctx->errorLine = line;
      ctx->errorFunction = callerFunction;
    }
    return st;
  }
  int32_t raise(int32_t st, int32_t integer, const char* text) {
    // The caller gets st itself; the result of raiseError is not used.
    raiseError(ctx, st, -1, 0, integer, text);
    return fail(st);
  }

  // ---- emission
  int32_t room(int32_t words) const { return len + words <= capacity ? stOk : stCodeOverflow; }
  int32_t emit(int32_t op) {
    // Room for the whole instruction is checked before its first word is written, so a failed emit
    // leaves len unchanged and no partial instruction.
    if (room(1) != stOk) return stCodeOverflow;
    code[len++] = ORVInstr(op);
    return stOk;
  }
  int32_t emit(int32_t op, int32_t a) {
    if (room(2) != stOk) return stCodeOverflow;
    code[len++] = ORVInstr(op);
    code[len++] = ORVInstr(a);
    return stOk;
  }
  int32_t emit(int32_t op, int32_t a, int32_t b) {
    if (room(3) != stOk) return stCodeOverflow;
    code[len++] = ORVInstr(op);
    code[len++] = ORVInstr(a);
    code[len++] = ORVInstr(b);
    return stOk;
  }

  // A one-operand jump whose operand joins the chain *head.
  int32_t emitLinked(int32_t op, int32_t* head) {
    if (room(2) != stOk) return stCodeOverflow;
    // Checked before emitting, because the operand's own position becomes the next link and must
    // fit in a code word.
    if (len + 1 > kMaxOperand) return stCompOutOfMemory;  // chain links are operand words
    const int32_t operand = len + 1;
    // The old head goes into the operand. With an empty chain and len 10, code[11] becomes -1 and
    // the head 11; a second jump at 20 stores 11 in code[21] and the head becomes 21.
    int32_t st = emit(op, *head);
    if (st != stOk) return st;
    *head = operand;
    return stOk;
  }
  // A one-operand jump to an earlier (or any known) position.
  int32_t emitJumpTo(int32_t op, int32_t target) {
    // Offsets count from the word after the two-word jump. At len 40 a jump to 10 gets 10 - 42 =
    // -32.
    const int32_t offset = target - (len + 2);
    if (offset < kMinOperand || offset > kMaxOperand) return stCompOutOfMemory;
    return emit(op, offset);
  }

  // Writes into every jump operand of the chain the offset to target.
  int32_t resolveJumps(int32_t head, int32_t target) {
    for (int32_t pos = head; pos >= 0;) {
      // A link must lie inside the code written so far; otherwise the walk would overwrite
      // unrelated words.
      if (pos >= len) return stIllegal;
      // The link has to be read before the offset overwrites it, since both use the same word.
      const int32_t next = code[pos];
      // The operand is the jump's last word, so execution continues at pos + 1. For operands 21
      // and 11 and target 30 the offsets are 8 and 18.
      const int32_t offset = target - pos - 1;
      if (offset < kMinOperand || offset > kMaxOperand) return stCompOutOfMemory;
      code[pos] = ORVInstr(offset);
      pos = next;
    }
    return stOk;
  }
  // The same for a chain of setcatch first operands; the second operands get
  // the number of values kept on the stack by the enclosing for and switch
  // structures.
  int32_t resolveCatches(int32_t head, int32_t target, int32_t keep) {
    for (int32_t pos = head; pos >= 0;) {
      // Both operand words of the setcatch are written, so the second must be inside the code too.
      if (pos + 1 >= len) return stIllegal;
      const int32_t next = code[pos];
      // One more than in resolveJumps, because a second operand follows. A first operand at 6 with
      // target 20 gets 12, counted from word 8.
      const int32_t offset = target - pos - 2;
      if (offset < kMinOperand || offset > kMaxOperand) return stCompOutOfMemory;
      code[pos] = ORVInstr(offset);
      code[pos + 1] = ORVInstr(keep);
      pos = next;
    }
    return stOk;
  }

  // For and switch entries below entry i: each keeps one value on the stack.
  int32_t keptValuesBelow(int32_t i) {
    // Entry i itself is not counted. For a try at index 2 inside a for and a switch the result is
    // 2; loops opened inside the try do not count, as they lie above it.
    int32_t n = 0;
    for (int32_t j = 0; j < i; ++j)
      if (entry(j)->kind == nkFor || entry(j)->kind == nkSwitch) ++n;
    return n;
  }
  // setcatch restoring the handler of the nearest try (in its try part) below
  // entry `below`, or clearing the handler when there is none.
  int32_t emitRestoreHandler(int32_t below) {
    // Searches from the inside out. A try whose catch part has begun has a non-empty exits chain
    // and is skipped, since its handler no longer applies.
    for (int32_t j = below - 1; j >= 0; --j) {
      NestingEntry* e = entry(j);
      if (e->kind == nkTry && e->exits == kNoChain) {
        if (room(3) != stOk) return stCodeOverflow;
        if (len + 1 > kMaxOperand) return stCompOutOfMemory;
        const int32_t operand = len + 1;
        // The new setcatch joins the chain of that outer try, whose catch position is still
        // unknown. It is resolved together with the try's first setcatch and gets the same target
        // and kept-value count.
        int32_t st = emit(RUX_op_setcatch, e->pending, 0);
        if (st != stOk) return st;
        e->pending = operand;
        return stOk;
      }
    }
    return emit(RUX_op_setcatch, 0, 0);
  }

  int32_t emitStmtinfo(int32_t fn, int32_t atLine) {
    // The instruction takes three words; asking for four leaves at least one for the code that
    // follows. Line information is optional, so a lack of room is no error here.
    if (!ctx->emitLineInfo || capacity - len < 4) return stOk;  // left out when it does not fit
    const int32_t l = atLine > kMaxOperand ? kMaxOperand : (atLine < kMinOperand ? kMinOperand : atLine);
    return emit(RUX_op_stmtinfo, fn, l);
  }

  // The meaning of pending depends on kind: for if and switch, the chain taken when the current
  // condition or case fails; for loops, the position to jump back to; for try, the chain of
  // setcatch operands. exits collects jumps to the end of the structure, and continues is used by
  // repeat alone.
  int32_t pushEntry(int32_t kind, int32_t pending, int32_t exits) {
    // Capacity is in words, so the check covers the whole new entry. On failure fill is unchanged.
    if (kNestingEntryWords * (fill + 1) > nestCapacity) return stTooManyNestedBlocks;
    NestingEntry* e = entry(fill++);
    e->kind = kind;
    // Reported as the error location if the block is never closed.
    e->line = line;
    e->pending = pending;
    e->exits = exits;
    e->continues = kNoChain;
    e->reserved[0] = -1;
    e->reserved[1] = -1;
    return stOk;
  }

  // ---- expressions
  int32_t compile(const char* text, int32_t textLength, int32_t* position, int32_t outputs, bool statementCall,
                  int32_t* values, int32_t* last, bool target) {
    // The operator stack begins right above the open entries, so deeper block nesting leaves less
    // room for the expression. Entries must not be pushed while an expression is being compiled.
    int32_t* opStack = nest + kNestingEntryWords * fill;
    const int32_t opCapacity = nestCapacity - kNestingEntryWords * fill;
    return compileExpression(ctx, library, text, position, textLength, opStack, opCapacity, code, capacity, &len,
                             outputs, statementCall, allowUnknownNames, names, nameCount, values, last, target);
  }
  // A condition, switch or case value or range: exactly one value.
  int32_t compileSingle(const StatementRecord* r, const char* keyword) {
    int32_t pos = 0, values = 0, last = -1;
    int32_t st = compile(statementText2(r), r->length2, &pos, 1, false, &values, &last, false);
    if (st != stOk) return st;
    // The error carries the actual value count and the keyword of the construct.
    if (values != 1) return raiseError(ctx, stIncorrectNargout, -1, 0, values, keyword);
    return stOk;
  }
  // The conditional jump after a condition compiled from `start`: with
  // optimisation a constant condition is removed and becomes jump (false) or
  // donotjump (true). `target` >= 0 makes the jump point there, else the
  // operand is -1 (a chain end). *operand receives the operand's position.
  int32_t emitTest(int32_t start, int32_t target, int32_t* operand) {
    int32_t op = RUX_op_jumpiffalse;
    if (ctx->optimizeLevel >= 1) {
      if (isConstantCondition(code + start, len - start, false)) {
        // Drops the condition's code; the jump emitted below takes its place.
        len = start;
        op = RUX_op_jump;
      } else if (isConstantCondition(code + start, len - start, true)) {
        len = start;
        // A constant true condition still gets a two-word instruction, so callers have an operand
        // to link and resolve as for a real test. Else and elseif rely on this, since they reject
        // an if whose pending is negative.
        op = RUX_op_donotjump;
      }
    }
    if (room(2) != stOk) return stCodeOverflow;
    if (len + 1 > kMaxOperand) return stCompOutOfMemory;
    *operand = len + 1;
    // The position is known, as for until jumping back to the loop body, so the offset is final
    // and needs no chain.
    if (target >= 0) return emitJumpTo(op, target);
    return emit(op, kNoChain);
  }

  // The variable named by the whole of a text (no variable is added).
  int32_t loopVariable(const char* text, int32_t textLength, int32_t* v, int32_t* end) {
    // Lookup works on a copy of the count, so nameCount cannot change here.
    int32_t pos = 0, count = nameCount;
    int32_t st = lookupVariable(text, textLength, &pos, const_cast<char*>(names), &count, 0, false, v, nullptr,
                                ctx);
    // An invalid name is reported as a bad for variable; other failures pass through.
    if (st == stBadVarName) return stBadForVar;
    if (st != stOk) return st;
    *end = pos;
    return stOk;
  }

  // ---- statements
  int32_t expressionStatement(const StatementRecord* r);
  int32_t declaration(const StatementRecord* r);
  int32_t breakOrContinue(bool isBreak);
  int32_t endStatement();
  int32_t statement(const StatementRecord* r);
  int32_t expressionMode(const int32_t* records, int32_t recordWords, int32_t outputs, int32_t* valueCount);
};

// With count 0 the value is shown, stored in ans, or dropped; otherwise the values are stored in
// count targets. The right side is compiled first in both cases, so its values are on the stack
// before any target code runs.
int32_t Generator::expressionStatement(const StatementRecord* r) {
  const int32_t count = r->count;
  const bool shown = r->kind == skExpressionShown;
  const int32_t start = len;
  int32_t pos = 0, values = 0, last = -1;
  int32_t st = compile(statementText2(r), r->length2, &pos, count, shown || keepAns, &values, &last, false);
  if (st != stOk) return st;
  // A call that leaves nothing is fine as a bare statement but an error when targets wait for
  // values.
  if (values <= 0) return count > 0 ? stIncorrectNargout : stOk;

  if (count == 0) {
    if (!shown) {
      // Variable 0 is known to be "ans" when keepAns is set.
      if (keepAns) return emit(RUX_op_setvar, 0);
      // Applies only when the whole expression is foldable; one instruction that is not keeps the
      // code and pops its result.
      if (ctx->optimizeLevel >= 4 && allFoldable(code + start, len - start)) {
        len = start;  // a value nobody uses, computed without side effects
        return stOk;
      }
      for (int32_t i = 0; i < values; ++i)
        if ((st = emit(RUX_op_pop)) != stOk) return st;
      return stOk;
    }
    // If the expression ends by reading a variable, as in a bare x, that variable's index is
    // passed on so the value can be shown with its name.
    const int32_t lastStart = lastInstructionStart(code, start, len);
    if (lastStart >= 0 && code[lastStart] == RUX_op_getvar) {
      st = emit(RUX_op_showwithvarname, code[lastStart + 1]);
    } else if (keepAns) {
      st = emit(RUX_op_setshowvar, 0);
    } else {
      st = emit(RUX_op_show);
    }
    // Starts at 1 because the show instruction above accounts for one value.
    for (int32_t i = 1; st == stOk && i < values; ++i) st = emit(RUX_op_pop);
    return st;
  }

  // Assignment: the first output is on top, so targets are stored first to last.
  const char* targets = statementText1(r);
  const int32_t targetsLength = r->length1;
  int32_t tpos = 0;
  // Skips an opening bracket so that the first compile starts at the first target, as in [a, b].
  if (targetsLength > 0 && (targets[0] == '[' || targets[0] == '(')) tpos = 1;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t targetStart = len;
    int32_t tvalues = 0, tlast = -1;
    // tpos carries over from one target to the next; the call moves it past the target just
    // compiled.
    st = compile(targets, targetsLength, &tpos, count, false, &tvalues, &tlast, true);
    if (st == stUnexpectedExprEnd) {
      st = stOk;  // the target ended at ',' or ']'
    } else if (st != stOk) {
      return st;
    }
    // The instruction reported must belong to this target, not to the right side or an earlier
    // target.
    if (tlast < targetStart || tlast >= len) return stBadAsgnVar;
    int32_t v = -1;
    const int32_t op = code[tlast];
    // The getvar must also be the final instruction; a target that computes something after the
    // read is not a plain variable.
    if (op == RUX_op_getvar) {
      // A plain variable: its read becomes the store.
      if (lastInstructionStart(code, targetStart, len) != tlast) return stBadAsgnVar;
      // Both opcodes take one variable operand, so the change is made in place and no code moves.
      // Target x goes from getvar v to setvar v.
      code[tlast] = RUX_op_setvar;
      v = code[tlast + 1];
    } else if (op == RUX_op_pushvarrefset || op == RUX_op_pushvarrefget) {
      v = code[tlast + 1];  // the reference's chain ends with the store
    } else {
      return stBadAsgnVar;
    }
    if (tpos < targetsLength && targets[tpos] == ',') ++tpos;
    // Emitted right after the store of its target, so with several targets the values are shown in
    // the order they are assigned.
    if (shown && (st = emit(RUX_op_showvar, v)) != stOk) return st;
  }
  // Values beyond the number of targets are popped, keeping the stack balanced.
  for (int32_t i = count; i < values; ++i)
    if ((st = emit(RUX_op_pop)) != stOk) return st;
  return stOk;
}

int32_t Generator::declaration(const StatementRecord* r) {
  const bool persistent = r->kind == skPersistent;
  const char* text = statementText1(r);
  const int32_t textLength = r->length1;
  int32_t pos = 0;
  // Handles a comma-separated list of names; both the record's count and the text length stop the
  // loop.
  for (int32_t k = 0; k < r->count && pos < textLength; ++k) {
    const int32_t nameStart = pos;
    // The copied count keeps the variable table unchanged: the names are expected to be there
    // already.
    int32_t v = -1, count = nameCount;
    int32_t st = lookupVariable(text, textLength, &pos, const_cast<char*>(names), &count, 0, false, &v, nullptr,
                                ctx);
    if (st != stOk) return st;
    int32_t offset = 0;
    st = poolName(ctx, text + nameStart, pos - nameStart, kVariableNameBytes, &offset);
    if (st != stOk) return st;
    if ((st = emit(RUX_op_global, v, persistent ? 1 : 0)) != stOk) return st;
    int32_t row = -1;
    // A persistent entry is added with the function it belongs to, a global one with -1. This
    // keeps equal names in different functions apart for persistent variables.
    st = addGlobalEntry(ctx, offset, persistent ? callerFunction : -1, &row);
    if (st != stOk) return st;
    if (pos < textLength && text[pos] == ',') ++pos;
  }
  return stOk;
}

// Finds the innermost enclosing loop, undoes what the blocks inside it have set up at run time,
// then jumps. The entries themselves stay open, because the statements after the break still
// belong to them.
int32_t Generator::breakOrContinue(bool isBreak) {
  int32_t loop = fill - 1;
  while (loop >= 0) {
    const int32_t kind = entry(loop)->kind;
    if (kind == nkWhile || kind == nkFor || kind == nkRepeat) break;
    --loop;
  }
  // Used for continue outside a loop as well.
  if (loop < 0) return stUnexpectedBreak;
  bool leavesTry = false;
  int32_t st = stOk;
  for (int32_t j = fill - 1; j > loop; --j) {
    const NestingEntry* e = entry(j);
    // The jump skips the pop at the switch's end, so the switch value is removed here. Two nested
    // switches give two pops.
    if (e->kind == nkSwitch && (st = emit(RUX_op_pop)) != stOk) return st;
    if (e->kind == nkTry && e->exits == kNoChain) leavesTry = true;
  }
  // One setcatch is enough for any number of try blocks left, since it installs the handler that
  // is in effect around the loop.
  if (leavesTry && (st = emitRestoreHandler(loop)) != stOk) return st;
  NestingEntry* e = entry(loop);
  // In a for loop the exits land on the final pop, so the iterated value must not be popped here.
  if (isBreak) return emitLinked(RUX_op_jump, &e->exits);
  // The until condition is not compiled yet, so continue has to be a forward jump; skUntil
  // resolves it.
  if (e->kind == nkRepeat) return emitLinked(RUX_op_jump, &e->continues);
  // While and for keep their head in pending, which is already known, so the jump goes straight
  // back.
  return emitJumpTo(RUX_op_jump, e->pending);
}

int32_t Generator::endStatement() {
  NestingEntry* e = top();
  if (e == nullptr) return stUnexpectedEnd;
  int32_t st = stOk;
  switch (e->kind) {
    case nkIf:
      // Without an else, a failed last condition continues here. After an else, pending is -1 and
      // there is nothing to resolve.
      if (e->pending >= 0 && (st = resolveJumps(e->pending, len)) != stOk) return st;
      if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      break;
    case nkSwitch:
      // Finished branches and a failed last case all meet at the pop that removes the switch
      // value.
      if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      if (e->pending >= 0 && (st = resolveJumps(e->pending, len)) != stOk) return st;
      if ((st = emit(RUX_op_pop)) != stOk) return st;
      break;
    case nkWhile:
      // The back jump is emitted before the exits are resolved, so that leaving the loop lands
      // behind it.
      if ((st = emitJumpTo(RUX_op_jump, e->pending)) != stOk) return st;
      if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      break;
    case nkFor:
      if ((st = emitJumpTo(RUX_op_jump, e->pending)) != stOk) return st;
      if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      // The exits were resolved to this position, so normal ends and breaks both remove the
      // iterated value from the stack.
      if ((st = emit(RUX_op_pop)) != stOk) return st;
      break;
    case nkTry:
      if (e->exits >= 0) {
        // The try part jumps over the catch part to here; its handlers were already resolved at
        // catch.
        if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      } else {
        // No catch part: errors of the try part are caught and dropped here.
        if ((st = resolveCatches(e->pending, len, keptValuesBelow(fill - 1))) != stOk) return st;
        if ((st = emitRestoreHandler(fill - 1)) != stOk) return st;
      }
      break;
    default: return stUnexpectedEnd;  // a repeat is closed by until
  }
  // Removed last: the try case still needs the entry's index to find the enclosing handler and
  // count kept values.
  --fill;
  return stOk;
}

int32_t Generator::statement(const StatementRecord* r) {
  int32_t st = stOk;
  NestingEntry* e = nullptr;
  int32_t operand = -1;
  switch (r->kind) {
    case skExpression:
    case skExpressionShown: return expressionStatement(r);

    case skIf: {
      // Marks where the condition begins, so that emitTest can examine it and remove it when
      // constant.
      const int32_t start = len;
      if ((st = compileSingle(r, "if")) != stOk) return st;
      if ((st = emitTest(start, -1, &operand)) != stOk) return st;
      return pushEntry(nkIf, operand, kNoChain);
    }
    case skElseif: {
      e = top();
      // A negative pending means an else was already seen, so neither elseif nor a second else can
      // follow.
      if (e == nullptr || e->kind != nkIf || e->pending < 0) return stUnexpectedElse;
      // Must come before the failed test is resolved: the finished branch jumps to the end, while
      // the failed test lands behind this jump.
      if ((st = emitLinked(RUX_op_jump, &e->exits)) != stOk) return st;
      if ((st = resolveJumps(e->pending, len)) != stOk) return st;
      // Emitted here rather than by the main loop, which would put it at the end of the previous
      // branch, where a failed test never passes.
      if ((st = emitStmtinfo(functionIndex, r->line)) != stOk) return st;
      const int32_t start = len;
      if ((st = compileSingle(r, "elseif")) != stOk) return st;
      if ((st = emitTest(start, -1, &operand)) != stOk) return st;
      top()->pending = operand;
      return stOk;
    }
    case skElse:
      e = top();
      if (e == nullptr || e->kind != nkIf || e->pending < 0) return stUnexpectedElse;
      if ((st = emitLinked(RUX_op_jump, &e->exits)) != stOk) return st;
      if ((st = resolveJumps(e->pending, len)) != stOk) return st;
      // Marks the else part as begun.
      e->pending = -1;
      return stOk;
    case skEnd: return endStatement();

    case skSwitch: {
      if ((st = compileSingle(r, "switch")) != stOk) return st;
      // The value stays on the stack until the end of the structure.
      int32_t pending = kNoChain;
      // Skips whatever stands between switch and its first case. The jump is held in pending like
      // a failed case, so the first case, otherwise or end resolves it.
      if ((st = emitLinked(RUX_op_jump, &pending)) != stOk) return st;
      return pushEntry(nkSwitch, pending, kNoChain);
    }
    case skCase: {
      e = top();
      if (e == nullptr || e->kind != nkSwitch) return stUnexpectedCase;
      // Ends the previous branch (right after switch it is jumped over).
      if ((st = emitLinked(RUX_op_jump, &e->exits)) != stOk) return st;
      // A mismatch in the previous case, or the jump emitted at switch, arrives here to try this
      // case.
      if (e->pending >= 0 && (st = resolveJumps(e->pending, len)) != stOk) return st;
      e->pending = -1;
      if ((st = emitStmtinfo(functionIndex, r->line)) != stOk) return st;
      if ((st = compileSingle(r, "case")) != stOk) return st;
      int32_t pending = kNoChain;
      // Taken on a mismatch; it becomes the new pending chain and leads to the next case,
      // otherwise or end.
      if ((st = emitLinked(RUX_op_jumpifdiff, &pending)) != stOk) return st;
      top()->pending = pending;
      return stOk;
    }
    case skOtherwise:
      e = top();
      if (e == nullptr || e->kind != nkSwitch) return stUnexpectedCase;
      if ((st = emitLinked(RUX_op_jump, &e->exits)) != stOk) return st;
      if (e->pending >= 0 && (st = resolveJumps(e->pending, len)) != stOk) return st;
      e->pending = -1;
      return stOk;

    case skFor: {
      const int32_t start = len;
      if ((st = compileSingle(r, "for")) != stOk) return st;
      // A range that ended with the colon opcode becomes a range vector
      // counted by getcount; anything else is iterated by getfor.
      int32_t op = RUX_op_getfor;
      // Looks at the finished code, not the text, so only a range whose final operation is the
      // colon qualifies.
      const int32_t last = lastInstructionStart(code, start, len);
      if (last >= 0 && code[last] == RUX_op_colon) {
        // Replaced in place, so the positions of the surrounding code do not change.
        code[last] = RUX_op_makevec;
        op = RUX_op_getcount;
      }
      // Taken after the range code, so the range is evaluated once and each pass returns to the
      // counting instruction only.
      const int32_t head = len;
      // The entry must exist before the next line, which links the loop's exit jump into its exits
      // chain.
      if ((st = pushEntry(nkFor, head, kNoChain)) != stOk) return st;
      if ((st = emitLinked(op, &top()->exits)) != stOk) return st;
      int32_t v = -1, end = 0;
      if ((st = loopVariable(statementText1(r), r->length1, &v, &end)) != stOk) return st;
      // Text left over after the name means the loop variable is not a plain variable.
      if (end != r->length1) return stBadForVar;
      return emit(RUX_op_setvar, v);
    }
    case skWhile: {
      // The head is recorded before the line information, so each new test of the condition passes
      // through stmtinfo again.
      if ((st = pushEntry(nkWhile, len, kNoChain)) != stOk) return st;
      if ((st = emitStmtinfo(functionIndex, r->line)) != stOk) return st;
      const int32_t start = len;
      if ((st = compileSingle(r, "while")) != stOk) return st;
      if ((st = emitTest(start, -1, &operand)) != stOk) return st;
      // The failed test starts the exits chain, and later breaks join it.
      top()->exits = operand;
      return stOk;
    }
    // The pending position is the start of the body, to which a false until condition jumps back.
    case skRepeat: return pushEntry(nkRepeat, len, kNoChain);
    case skUntil: {
      e = top();
      if (e == nullptr || e->kind != nkRepeat) return stUnexpectedUntil;
      // Every continue in the body lands at the start of the condition, so the condition is still
      // tested.
      if ((st = resolveJumps(e->continues, len)) != stOk) return st;
      e->continues = kNoChain;
      const int32_t start = len;
      if ((st = compileSingle(r, "until")) != stOk) return st;
      e = top();
      // A false condition goes back to the body. A constant true one becomes donotjump, and the
      // body runs once.
      if ((st = emitTest(start, e->pending, &operand)) != stOk) return st;
      if ((st = resolveJumps(e->exits, len)) != stOk) return st;
      // Until closes the block itself, so a repeat takes no end.
      --fill;
      return stOk;
    }
    case skBreak: return breakOrContinue(true);
    case skContinue: return breakOrContinue(false);
    case skReturn: return emit(functionIndex == -1 ? RUX_op_retexpr : RUX_op_ret);

    case skTry: {
      if (room(3) != stOk) return stCodeOverflow;
      if (len + 1 > kMaxOperand) return stCompOutOfMemory;
      const int32_t first = len + 1;
      // Both operands are placeholders: the handler's position and the kept-value count are filled
      // in by resolveCatches at catch or end.
      if ((st = emit(RUX_op_setcatch, kNoChain, 0)) != stOk) return st;
      return pushEntry(nkTry, first, kNoChain);
    }
    case skCatch: {
      e = top();
      // A non-empty exits chain means this try already has its catch part.
      if (e == nullptr || e->kind != nkTry || e->exits != kNoChain) return stUnexpectedCatch;
      const int32_t self = fill - 1;
      // Reached when the try part ends without an error: the outer handler is put back before the
      // catch part is jumped over.
      if ((st = emitRestoreHandler(self)) != stOk) return st;
      int32_t exits = kNoChain;
      if ((st = emitLinked(RUX_op_jump, &exits)) != stOk) return st;
      e = entry(self);
      // The handler starts behind the jump just emitted, so normal flow cannot run into it.
      if ((st = resolveCatches(e->pending, len, keptValuesBelow(self))) != stOk) return st;
      e->pending = kNoChain;
      // From here on the entry counts as being in its catch part, so breaks and inner blocks no
      // longer treat its handler as active.
      e->exits = exits;
      // The catch part runs under the enclosing handler.
      return emitRestoreHandler(self);
    }

    case skGlobal:
    case skPersistent: return declaration(r);

    default: return stUnexpectedStatement;
  }
}

// Works in two ways. With valueCount, each record must leave exactly one value and the number of
// records is returned; without it, the first record alone is compiled and must leave exactly
// `outputs` values.
int32_t Generator::expressionMode(const int32_t* records, int32_t recordWords, int32_t outputs,
                                  int32_t* valueCount) {
  int32_t st = emitStmtinfo(-1, 0);
  if (st != stOk) return st;
  const int32_t* end = records + recordWords;
  int32_t produced = 0;
  const StatementRecord* r = reinterpret_cast<const StatementRecord*>(records);
  bool any = false;
  for (; reinterpret_cast<const int32_t*>(r) < end; r = nextStatementRecord(r)) {
    any = true;
    setLocation(r->line);
    // Assignments and control statements have no place in an expression.
    if (r->kind != skExpressionShown || r->count != 0) return stUnexpectedStatement;
    int32_t pos = 0, values = 0, last = -1;
    st = compile(statementText2(r), r->length2, &pos, valueCount ? 1 : outputs, false, &values, &last, false);
    if (st != stOk) return st;
    if (valueCount != nullptr) {
      if (values != 1) return stTooManyArgout;
      ++produced;
      continue;
    }
    if (values > outputs) return stTooFewArgout;
    if (values < outputs) return stIncorrectNargout;
    break;  // further records are ignored
  }
  if (valueCount != nullptr) {
    *valueCount = produced;
  } else if (!any) {
    return stIncorrectNargout;
  }
  return emit(RUX_op_retexpr);
}

}  // namespace

// Appends the code of the records at *codeLength, which is updated only on success; after a
// failure the words already written lie beyond the old length. *valueCount is written only in
// expression mode.
int32_t generateStatementCode(EngineContext* ctx, int32_t library, const int32_t* records, int32_t recordWords,
                              int32_t* nesting, int32_t nestingCapacity, ORVInstr* code, int32_t codeCapacity,
                              int32_t* codeLength, int32_t functionIndex, int32_t outputsWanted,
                              int32_t* valueCount, const char* variableNames, int32_t variableCount, bool keepAns,
                              bool allowUnknownNames) {
  Generator g{};
  g.ctx = ctx;
  g.library = library;
  g.nest = nesting;
  // Without a nesting buffer the capacity is 0, so opening a block fails with
  // stTooManyNestedBlocks.
  g.nestCapacity = nesting ? nestingCapacity : 0;
  g.code = code;
  g.capacity = codeCapacity;
  g.len = *codeLength;
  g.functionIndex = functionIndex;
  g.callerFunction = ctx->errorFunction;
  g.names = variableNames;
  g.nameCount = variableNames ? variableCount : 0;
  // Four bytes include the terminating NUL, so a first variable such as "ansx" does not match.
  g.keepAns = keepAns && g.nameCount > 0 && std::memcmp(variableNames, "ans", 4) == 0;
  g.allowUnknownNames = allowUnknownNames;
  g.line = ctx->errorLine;
  if (g.len < 0 || g.len > codeCapacity) return stBadArg;

  int32_t st = stOk;
  // An expression with outputsWanted 0 takes the other path: its records are compiled as ordinary
  // statements and end with retexpr.
  if (functionIndex == -1 && outputsWanted > 0) {
    st = g.expressionMode(records, recordWords, outputsWanted, valueCount);
    if (st != stOk) return g.fail(st);
  } else {
    const int32_t* end = records + recordWords;
    for (const StatementRecord* r = reinterpret_cast<const StatementRecord*>(records);
         reinterpret_cast<const int32_t*>(r) < end; r = nextStatementRecord(r)) {
      g.setLocation(r->line);
      const int32_t k = r->kind;
      // Elseif, case and while emit their line information themselves at the place where it will
      // be executed; repeat emits none.
      if (k != skElseif && k != skCase && k != skWhile && k != skRepeat &&
          (st = g.emitStmtinfo(functionIndex, r->line)) != stOk)
        return g.fail(st);
      if ((st = g.statement(r)) != stOk) return g.fail(st);
    }
    // Reports the innermost open block, at the line where it was opened.
    if (g.fill > 0) {
      const NestingEntry* open = g.top();
      g.setLocation(open->line);
      return g.raise(stUnboundedConstruct, -1, nestingKeyword(open->kind));
    }
    // Added even after an explicit return, so code that jumps to the end of the last block finds
    // an instruction there.
    if ((st = g.emit(functionIndex == -1 ? RUX_op_retexpr : RUX_op_ret)) != stOk) return g.fail(st);
  }
  // Clears the location that setLocation put into the frame. On failure it is left in place.
  if (FrameRecord* f = currentFrame(ctx)) {
    f->line = -1;
    f->functionId = -1;
  }
  *codeLength = g.len;
  return stOk;
}
