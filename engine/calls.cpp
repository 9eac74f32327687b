/*
 * Implements the call opcodes, calls of registered built-ins, overload dispatch for objects, and
 * the host's entry for calling a function by name. Most call opcodes run nothing themselves: a
 * handler stores the position after the instruction in ctx->pc, the operation pushes a frame
 * returning there and points pc at the callee, and reloadPc makes the virtual machine continue
 * from the new pc. For objects, an instruction is first mapped to a method name and counts, then
 * its operands are rearranged on the stack into the method's arguments, and the method is started.
 * Values pass between these steps on the data stack, so the order of rolls, picks and drops
 * matters.
 */
#include "engine/calls.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "engine/callname.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/refops.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/varops.h"
#include "engine/vm.h"

namespace {


// Replaces the variable reference at depth by a copy of the part it
// designates (getvarfromref at that depth); any other value stays.
int32_t resolveReferenceAt(EngineContext* ctx, int32_t depth) {
  // A reference below the top is rotated to the top, read there, and rotated back; for depth 2,
  // [ref, a, b] becomes [a, b, ref], then [a, b, value], then [value, a, b]. The second roll also
  // runs when the read fails, so the order of the values is restored before the error is returned.
  if (!isReferenceAt(ctx, depth)) return stOk;
  if (depth == 0) return opGetvarfromref(ctx);
  rollValues(ctx, depth + 1, 1);  // the reference on top
  const int32_t st = opGetvarfromref(ctx);
  rollValues(ctx, depth + 1, depth);
  return st;
}

// Stack [x, value] -> [structure {first: text, second: value}].
int32_t pushTwoFieldStruct(EngineContext* ctx, const char* firstName, const char* text, const char* secondName) {
  // The value that goes into the second field is already on the stack, so the first field is built
  // above it: [value, text], then [value, {first}]. The roll puts the one-field structure below
  // the value, and the last makeList appends the value to it.
  int32_t st = pushText(ctx, -1, text);
  if (st == stOk) st = makeList(ctx, 1, 0, firstName, int32_t(std::strlen(firstName)));
  if (st != stOk) return st;
  rollValues(ctx, 2, 1);
  return makeList(ctx, 1, 1, secondName, int32_t(std::strlen(secondName)));
}

// The top `count` subscripts -- of which the non-colon ones are on the stack --
// become a plain list, a ':' text at each colon position.
int32_t subscriptList(EngineContext* ctx, int32_t count, int32_t colonMask) {
  // The mask has one bit per position, hence the limit of 32. The non-colon values are first
  // packed into a temporary list, then the result grows element by element above it. With count 3
  // and mask 2, the values a and b are packed, and the loop yields {a, ':', b}.
  if (count < 0 || count > 32) return stBadDim;
  const int32_t k = countNonColonIndices(count, colonMask);
  int32_t st = makeList(ctx, k, 0, nullptr, 0);
  if (st == stOk) st = makeList(ctx, 0, 0, nullptr, 0);
  int32_t next = 0;
  for (int32_t p = 0; st == stOk && p < count; ++p) {
    // Before each append the stack is [temporary list, result], so the next subscript comes from
    // the list at depth 1. next advances only at non-colon positions, which keeps it in step with
    // the packed values while p counts all positions.
    if ((uint32_t(colonMask) >> p) & 1u) st = pushText(ctx, 1, ":");
    else st = pushListElement(ctx, 1, ++next);
    if (st == stOk) st = makeList(ctx, 1, 1, nullptr, 0);
  }
  if (st != stOk) return st;
  // The temporary list lies under the finished result and is removed here, leaving one value in
  // place of the k subscripts.
  dropValues(ctx, 1, 1);
  return stOk;
}

// The index structure of an extraction or assignment opcode from the index
// values on top of the stack.
int32_t indexStructure(EngineContext* ctx, const ORVInstr* instruction) {
  // Each case consumes exactly the values that indexValueCount reports and leaves one structure,
  // so the callers can rely on the object or reference then being at depth 1. The two switches
  // have to be kept in agreement.
  switch (instruction[0]) {
    case RUX_op_extractfield: {
      int32_t n = 0;
      const char* name = pooledNameText(ctx, instruction[1], &n);
      if (!name) return stIllegal;
      int32_t st = pushText(ctx, n, name);
      if (st != stOk) return st;
      return pushTwoFieldStruct(ctx, "type", ".", "subs");
    }
    case RUX_op_extractindfield: return pushTwoFieldStruct(ctx, "type", ".", "subs");
    case RUX_op_extractlistel: {
      // The instruction[1] index values are packed into one list, so a multi-level list index
      // arrives as a single "subs" field.
      int32_t st = makeList(ctx, instruction[1], 0, nullptr, 0);
      if (st != stOk) return st;
      return pushTwoFieldStruct(ctx, "type", "{}", "subs");
    }
    case RUX_op_extractmat:
    case RUX_op_getvarindfromref:
    case RUX_op_setvarindfromref: {
      // Here the subscript list is already on top, so it is wrapped as the "subs" field first and
      // "type" is appended after it. The field order is therefore the reverse of the other cases;
      // code reading this structure should go by field name.
      int32_t st = subscriptList(ctx, instruction[1], uint16_t(instruction[2]));
      if (st == stOk) st = makeList(ctx, 1, 0, "subs", 4);
      if (st == stOk) st = pushText(ctx, 2, "()");
      if (st == stOk) st = makeList(ctx, 1, 1, "type", 4);
      return st;
    }
    default: return stInvalidFieldAccess;
  }
}

// Index values on the stack for an opcode of the index structure family.
int32_t indexValueCount(const ORVInstr* instruction) {
  // Gives the depth of the object or reference below the index values. Colons are encoded in the
  // instruction and take no stack value. The uint16_t cast keeps positions 16 and up clear in the
  // mask, whatever the sign of the instruction word. The -1 for other opcodes is refused by the
  // callers.
  switch (instruction[0]) {
    case RUX_op_extractfield: return 0;
    case RUX_op_extractindfield: return 1;
    case RUX_op_extractlistel: return instruction[1];
    case RUX_op_extractmat:
    case RUX_op_getvarindfromref:
    case RUX_op_setvarindfromref: return countNonColonIndices(instruction[1], uint16_t(instruction[2]));
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Calling registered built-ins

int32_t callBuiltinByOpcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout) {
  // The registered number is the distance from the first built-in opcode; with built-ins starting
  // at 300, opcode 305 is number 5. The sandbox check comes before the call, so a refused entry
  // never starts.
  const int32_t k = int32_t(int16_t(opcode)) - kFirstBuiltinOpcode;
  const BuiltinEntry* row = locateBuiltinNumber(ctx, k, nullptr, nullptr);
  if (!row) return stIllegal;
  int32_t st = checkSandboxedEntry(ctx, row);
  if (st != stOk) return st;
  return callBuiltinEntry(ctx, row, nargin, nargout);
}

// A registered function is called through its row, so it gets the same handling as a call by
// opcode. A function without a row is called directly and receives the context's default hook data
// instead of data of its own.
int32_t callBuiltinByPointer(EngineContext* ctx, BuiltinFunction fn, int32_t nargin, int32_t nargout) {
  if (!fn) return stIllegal;
  if (const BuiltinEntry* row = findEntryByFunction(ctx, fn, nullptr))
    return callBuiltinEntry(ctx, row, nargin, nargout);
  return fn(ctx, nargin, nargout, EntryData(ctx->defaultHookData));
}

// ---------------------------------------------------------------------------
// Pending calls

int32_t queueCall(EngineContext* ctx, void (*fn)(EngineContext*, int32_t), int32_t arg) {
  // Answers 1 when the call was queued and 0 when fn is null or the queue is full; nothing is
  // overwritten in that case. Entries are appended at the end and taken from the front, so calls
  // run in the order they were queued.
  if (!fn || ctx->pendingCount >= kPendingCallCapacity) return 0;
  ctx->pendingCalls[ctx->pendingCount] = PendingCall{fn, arg};
  ctx->pendingCount += 1;
  return 1;
}

// Runs at most one queued call and answers whether it ran one. When ip is given it is recomputed
// from the context's code position after the callback, so the caller must have stored its current
// position there beforehand.
bool runPendingCall(EngineContext* ctx, const ORVInstr** ip) {
  if (ctx->pendingCount <= 0) return false;
  PendingCall call = ctx->pendingCalls[0];
  // Remove the entry before the call, so that a call it queues lands behind
  // the others and runs at a later restart.
  for (int32_t i = 1; i < ctx->pendingCount; ++i) ctx->pendingCalls[i - 1] = ctx->pendingCalls[i];
  ctx->pendingCount -= 1;
  call.fn(ctx, call.arg);
  if (ip) *ip = codePositionToPointer(ctx);
  return true;
}

// ---------------------------------------------------------------------------
// Call opcodes

int32_t opDeal(EngineContext* ctx, int32_t n, int32_t m) {
  // A negative m is a statement call, which must leave one value: a Void when there are no inputs,
  // otherwise the first one.
  if (m < 0) {
    if (n == 0) return pushVoid(ctx);
    m = 1;
  }
  if (n < 0 || !hasValues(ctx, n)) return stIllegal;
  // A single input is copied to all outputs: the value itself serves as one of them, so only m - 1
  // copies are pushed.
  if (n == 1) {
    if (m == 0) {
      dropValues(ctx, 0, 1);
      return stOk;
    }
    for (int32_t i = 1; i < m; ++i) {
      int32_t st = pickValues(ctx, 0, 1);
      if (st != stOk) return st;
    }
    return stOk;
  }
  // Surplus inputs are on top and are dropped first; the rest is reversed so that the first output
  // ends on top. With n 3 and m 2, [a, b, c] becomes [a, b] and then [b, a].
  if (n < m) return stTooManyArgout;
  dropValues(ctx, 0, n - m);
  reverseValues(ctx, m);
  return stOk;
}

int32_t opEval(EngineContext* ctx, int32_t m) {
  const int32_t library = currentLibrary(ctx);
  if (!hasValues(ctx, 1)) return stIllegal;
  // The text is reduced to one byte per character first; the size check below refuses anything
  // that did not end as single bytes.
  int32_t st = encodeText(ctx, 0, 0);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  int32_t count = 0, size = 0;
  void* bytes = nullptr;
  st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, &size, nullptr, &bytes);
  if (st != stOk || size != 1) return stWrongTypeArg;
  // The bytes go to the end of the free data-stack space, which is withheld
  // from the stack while the text is compiled.
  const int32_t units = (count + 7) / 8;
  // A unit is 8 bytes, so 13 characters need 2 units. The room check must precede the copy,
  // because the text is written above the used part of the stack.
  if (!dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  char* text = reinterpret_cast<char*>(ctx->dataBase + (ctx->dataCapacity - units));
  if (count > 0) std::memmove(text, bytes, size_t(count));
  dropValues(ctx, 0, 1);
  // A statement call must leave one value, so a Void is pushed now and the text is evaluated for
  // no results.
  if (m < 0) {
    st = pushVoid(ctx);
    if (st != stOk) return st;
    m = 0;
  }
  // The withheld units are given back after success and failure alike; leaving between these two
  // lines would shrink the stack for good. The capacity is restored by adding, not from a saved
  // copy, so a change made to it during the evaluation is kept.
  ctx->dataCapacity -= units;
  st = evaluateText(ctx, text, count, m, false, false, library, false, true, true, false, true);
  ctx->dataCapacity += units;
  return st;
}

// n counts the function value as well as its arguments: for feval('f', 1, 2), n is 3, the name
// lies at depth 2 and two arguments are passed on. An inline function stays on the stack, since
// its code is run from there; a name or reference is removed before the call. With builtinOnly an
// inline function is not accepted and user functions are skipped in the resolution.
int32_t opFeval(EngineContext* ctx, bool builtinOnly, int32_t library, int32_t n, int32_t m) {
  if (n <= 0) return stTooFewArgin;
  if (!hasValues(ctx, n)) return stIllegal;
  const int32_t depth = n - 1;
  if (!builtinOnly && inlineFunctionHeaderAt(ctx, depth)) return startInlineFunction(ctx, library, n - 1, m, false);

  NameText name;
  int32_t fullLength = 0;
  int32_t nameLibrary = library;
  // A reference brings its own library, which replaces the caller's, so it resolves from where it
  // was created even when it is called elsewhere.
  if (const void* ref = functionReferenceAt(ctx, depth)) {
    const char* text = nullptr;
    readFunctionReference(ref, &text, &fullLength, &nameLibrary);
    // The name has to be copied out of the payload, because the value holding it is dropped before
    // the call. Longer names are cut to kMaxFunctionName characters.
    const int32_t k = std::min(fullLength, kMaxFunctionName);
    std::memcpy(name.text, text, size_t(k));
    name.text[k] = 0;
    name.length = k;
  } else {
    int32_t st = readNameAt(ctx, depth, &name, &fullLength);
    if (st == stWrongType) return stWrongTypeArg;
    if (st != stOk) return st;
  }
  // The full length is tested, not the kept one, and the test comes before the drop, so an empty
  // name leaves the stack as it was.
  if (fullLength == 0) return stNullName;
  dropValues(ctx, depth, 1);
  return callByNameN(ctx, name.text, name.length, nameLibrary, n - 1, m, false, builtinOnly, true);
}

// Turns [list, name] into a feval. With a name, {1, 2} and 'f' become 'f', 1, 2 and n is 3. An
// empty 0 x 0 matrix as name means that the list's first element is the function, so {'f', 1, 2}
// gives the same stack. An empty list without a name reaches opFeval with n 0 and ends in
// stTooFewArgin.
int32_t opApplyin(EngineContext* ctx, int32_t m) {
  if (!hasValues(ctx, 2)) return stIllegal;
  const ValueHeader* top = valueHeaderAt(ctx, 0);
  const bool hasName = !(isPlainMatrix(top->flags) && top->w1 == 0 && top->w2 == 0);
  if (hasName) rollValues(ctx, 2, 1);  // the name below the list
  else dropValues(ctx, 0, 1);
  // The list may have been passed as a variable reference; it must be on top and resolved before
  // its kind is tested and its elements are spread.
  int32_t st = resolveReferenceAt(ctx, 0);
  if (st != stOk) return st;
  if ((valueHeaderAt(ctx, 0)->flags & vfKindMask) != vfList) return stWrongTypeArg;
  int32_t count = 0;
  st = spreadList(ctx, &count);
  if (st == stWrongType) return stWrongTypeArg;
  if (st != stOk) return st;
  return opFeval(ctx, false, currentLibrary(ctx), count + (hasName ? 1 : 0), m);
}

int32_t opStr2fun(EngineContext* ctx, int32_t library) {
  // Differs from textToFunction only in the error: as an operand of an opcode, a wrong type is
  // reported as a wrong argument type.
  int32_t st = textToFunction(ctx, 0, library);
  return st == stWrongType ? stWrongTypeArg : st;
}

int32_t opFun2str(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  const char* text = nullptr;
  int32_t length = 0;
  if (inlineFunctionHeaderAt(ctx, 0)) {
    int32_t st = getInlineFunctionText(ctx, 0, &text, &length);
    if (st != stOk) return stWrongTypeArg;
  } else if (const void* ref = functionReferenceAt(ctx, 0)) {
    readFunctionReference(ref, &text, &length);
  } else {
    return stWrongTypeArg;
  }
  // The new text is pushed before the old value is removed, because for a function reference the
  // characters lie in that value's payload.
  int32_t st = pushText(ctx, length, text);
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

// The table index supplies only a name, which is resolved again at run time. An object among the
// arguments can therefore select its class's method, and the function that runs need not be the
// one at this index. Built-ins are excluded.
int32_t opCallFunction(EngineContext* ctx, int32_t function, int32_t n, int32_t m) {
  if (!isFunctionEntry(functionEntry(ctx, function))) return stIllegal;
  int32_t length = 0;
  const char* name = entryNameText(ctx, function, &length);
  if (!name) return stIllegal;
  // Works on a terminated copy, so the name does not depend on the entry's storage while the
  // callee is resolved and possibly compiled.
  char copy[kMaxFunctionName + 1];
  length = std::min(length, kMaxFunctionName);
  std::memcpy(copy, name, size_t(length));
  copy[length] = 0;
  return callByNameN(ctx, copy, length, currentLibrary(ctx), n, m, true, false, true);
}

// ---------------------------------------------------------------------------
// Handlers

namespace {

// The position after the instruction is where the prepared call returns.
inline void storeNext(EngineContext* ctx, VmStep* s) { pointerToCodePosition(ctx, s->next); }
// The operation has replaced ctx->pc, so the virtual machine must fetch its instruction pointer
// again. After an error the flag stays unset.
inline int32_t reloadOnSuccess(VmStep* s, int32_t st) {
  if (st == stOk) s->reloadPc = true;
  return st;
}

// Only rearranges values, so it neither stores a position nor asks for a reload. The same holds
// for hStr2fun and hFun2str.
int32_t hDeal(EngineContext* ctx, VmStep* s) { return opDeal(ctx, s->operands[0], s->operands[1]); }
int32_t hEval(EngineContext* ctx, VmStep* s) {
  // The position has to be stored before the operation, because the new frame takes its return
  // address from ctx->pc.
  storeNext(ctx, s);
  return reloadOnSuccess(s, opEval(ctx, s->operands[0]));
}
int32_t hFeval(EngineContext* ctx, VmStep* s) {
  storeNext(ctx, s);
  return reloadOnSuccess(s, opFeval(ctx, false, currentLibrary(ctx), s->operands[0], s->operands[1]));
}
int32_t hBuiltin(EngineContext* ctx, VmStep* s) {
  storeNext(ctx, s);
  return reloadOnSuccess(s, opFeval(ctx, true, currentLibrary(ctx), s->operands[0], s->operands[1]));
}
int32_t hApplyin(EngineContext* ctx, VmStep* s) {
  storeNext(ctx, s);
  return reloadOnSuccess(s, opApplyin(ctx, s->operands[0]));
}
int32_t hStr2fun(EngineContext* ctx, VmStep*) { return opStr2fun(ctx, currentLibrary(ctx)); }
int32_t hFun2str(EngineContext* ctx, VmStep*) { return opFun2str(ctx); }
int32_t hCall(EngineContext* ctx, VmStep* s) {
  storeNext(ctx, s);
  return reloadOnSuccess(s, opCallFunction(ctx, s->operands[0], s->operands[1], s->operands[2]));
}

}  // namespace

// Sets just the slots of the opcodes handled here; the other entries of the table are left as they
// are.
void registerCallOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_deal] = &hDeal;
  table->handler[RUX_op_eval] = &hEval;
  table->handler[RUX_op_feval] = &hFeval;
  table->handler[RUX_op_builtin] = &hBuiltin;
  table->handler[RUX_op_applyin] = &hApplyin;
  table->handler[RUX_op_str2fun] = &hStr2fun;
  table->handler[RUX_op_fun2str] = &hFun2str;
  table->handler[RUX_op_call] = &hCall;
}

// ---------------------------------------------------------------------------
// Index arguments

int32_t countNonColonIndices(int32_t count, int32_t colonMask) {
  // Mask bits at or above count are ignored: count 3 with mask 5 has two colons and gives 1. From
  // 32 on the full mask is used directly, since shifting a 32-bit value by 32 is undefined.
  if (count <= 0) return 0;
  const uint32_t bits = count >= 32 ? 0xffffffffu : ((1u << count) - 1u);
  return count - std::popcount(uint32_t(colonMask) & bits);
}

// Turns [object, index values] into [object, S], the two arguments of a subsref method. The k
// index values become one structure, so the object ends at depth 1 whatever k was, and a reference
// there is replaced by its value.
int32_t buildSubsrefIndex(EngineContext* ctx, const ORVInstr* instruction) {
  const int32_t op = instruction[0];
  if (op != RUX_op_extractfield && op != RUX_op_extractindfield && op != RUX_op_extractmat &&
      op != RUX_op_getvarindfromref && op != RUX_op_extractlistel)
    return stInvalidFieldAccess;
  const int32_t k = indexValueCount(instruction);
  if (k < 0 || !hasValues(ctx, int64_t(k) + 1)) return stIllegal;
  int32_t st = indexStructure(ctx, instruction);
  if (st != stOk) return st;
  return resolveReferenceAt(ctx, 1);
}

// Starts from [rhs, ref, index values], hence the check for k + 2 values. The target must be a
// reference, since the method's result is written back through it; a plain value is refused before
// the stack is changed.
int32_t buildSubsasgnIndex(EngineContext* ctx, const ORVInstr* instruction) {
  const int32_t op = instruction[0];
  if (op != RUX_op_extractfield && op != RUX_op_extractindfield && op != RUX_op_extractlistel &&
      op != RUX_op_setvarindfromref)
    return stInvalidFieldAccess;
  const int32_t k = indexValueCount(instruction);
  if (k < 0 || !hasValues(ctx, int64_t(k) + 2)) return stIllegal;
  if (!isReferenceAt(ctx, k)) return stIllegal;
  int32_t st = indexStructure(ctx, instruction);
  if (st != stOk) return st;
  // [rhs, ref, S] -> [ref, S, rhs] -> [ref, S, rhs, value] -> [ref, value, S, rhs]
  rollValues(ctx, 3, 1);
  // A copy of the reference is turned into the current value for the method's first argument. The
  // reference itself stays deepest, below the three arguments, for the later store.
  st = pickValues(ctx, 2, 1);
  if (st == stOk) st = resolveReferenceAt(ctx, 0);
  if (st != stOk) return st;
  rollValues(ctx, 3, 2);
  return stOk;
}

int32_t pushEndArgs(EngineContext* ctx, const ORVInstr* instruction) {
  const int32_t op = instruction[0];
  if (op != RUX_op_getexprbeg && op != RUX_op_getexprend && op != RUX_op_getexprrow && op != RUX_op_getexprcol)
    return stInvalidFieldAccess;
  // instruction[1] is the depth of the indexed object, which lies under index values already
  // pushed. The object is copied rather than moved, because the index expression is still being
  // evaluated and needs the original in place afterwards. The method gets the copy and the
  // instruction's two numbers.
  const int32_t depth = instruction[1];
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return stIllegal;
  int32_t st = pickValues(ctx, depth, 1);
  if (st == stOk) st = resolveReferenceAt(ctx, 0);
  if (st == stOk) st = pushRealScalar(ctx, double(instruction[2]));
  if (st == stOk) st = pushRealScalar(ctx, double(instruction[3]));
  return st;
}

// ---------------------------------------------------------------------------
// Overload dispatch

int32_t overloadCallOf(EngineContext* ctx, const ORVInstr* instruction, OverloadCall* call) {
  *call = OverloadCall{};
  // A depth of -1 means that no single operand is the object; the caller then searches the n
  // arguments. Index forms set the exact depth instead. The copy stops one byte short of the
  // zeroed method buffer, which keeps it terminated.
  call->objectDepth = -1;
  auto set = [&](const char* method, int32_t n, int32_t m, int32_t form, int32_t depth) {
    std::strncpy(call->method, method, sizeof call->method - 1);
    call->n = n;
    call->m = m;
    call->form = form;
    call->objectDepth = depth;
    return stOk;
  };
  const int32_t op = instruction[0];
  // The same extraction opcode serves reading and nested assignment; only the following
  // instruction tells them apart. An extractfield followed by setvarfromref becomes subsasgn with
  // three arguments, otherwise subsref with two. Opcodes outside the fixed table are not looked
  // past.
  const bool assignmentNext = [&] {
    if (op < 0 || op >= kOpcodeCount) return false;
    return instruction[instructionLength(instruction)] == RUX_op_setvarfromref;
  }();
  switch (op) {
    case RUX_op_showvar:
    case RUX_op_setshowvar:
    case RUX_op_showwithvarname: call->display = true; return set("disp", 1, 0, ofPlain, 0);
    case RUX_op_extractfield:
    case RUX_op_extractindfield:
    case RUX_op_extractlistel: {
      // The depth equals the number of index values above the object: none for a fixed field name,
      // one for a computed name, instruction[1] for a list index.
      const int32_t depth = op == RUX_op_extractfield ? 0 : op == RUX_op_extractindfield ? 1 : instruction[1];
      return assignmentNext ? set("subsasgn", 3, 1, ofAssign, depth) : set("subsref", 2, 1, ofIndex, depth);
    }
    case RUX_op_extractmat:
    case RUX_op_getvarindfromref:
      return set("subsref", 2, 1, ofIndex, countNonColonIndices(instruction[1], uint16_t(instruction[2])));
    case RUX_op_setvarindfromref:
      return set("subsasgn", 3, 1, ofAssign, countNonColonIndices(instruction[1], uint16_t(instruction[2])));
    case RUX_op_getexprbeg: return set("beginning", 3, 1, ofEndArgs, instruction[1]);
    case RUX_op_getexprend: return set("end", 3, 1, ofEndArgs, instruction[1]);
    case RUX_op_getexprrow: return set("matrixrow", 3, 1, ofEndArgs, instruction[1]);
    case RUX_op_getexprcol: return set("matrixcol", 3, 1, ofEndArgs, instruction[1]);
    default: break;
  }
  // Other opcodes, such as operators, keep their own counts and take the opcode's function name as
  // method name. Without a name there is nothing to overload, and stBadArg makes the caller keep
  // its original error.
  int32_t n = 0, m = 0;
  if (opcodeArgCounts(instruction, &n, &m) != stOk) return stBadArg;
  if (op >= 0 && op < kOpcodeCount) {
    const char* name = opcodeFunctionName(op);
    if (!name) return stBadArg;
    call->display = op == RUX_op_show;
    return set(name, n, m, ofPlain, -1);
  }
  char name[32];
  opcodeName(ctx, op, false, name);
  if (name[0] == 0) return stBadArg;
  // The extra zero byte terminates the name even if it fills the whole 32-byte buffer.
  char copy[33] = {};
  std::memcpy(copy, name, sizeof name);
  return set(copy, n, m, ofPlain, -1);
}

namespace {

// "Class::method" as the error name (the class cut to 28 characters).
void nameClassMethod(EngineContext* ctx, int32_t classOffset, const char* method) {
  // Class "poly" and method "plus" give "poly::plus". The zeroed buffer also wipes the rest of an
  // older name. errorName has a fixed width and may be filled completely, so it must not be read
  // as a terminated string.
  char buffer[sizeof ctx->errorName + 1] = {};
  int32_t n = 0;
  const char* cls = pooledNameText(ctx, classOffset, &n);
  n = std::min(n, 28);
  int32_t pos = 0;
  if (cls) {
    std::memcpy(buffer, cls, size_t(n));
    pos = n;
  }
  std::memcpy(buffer + pos, "::", 2);
  pos += 2;
  for (int32_t i = 0; method[i] && pos < int32_t(sizeof ctx->errorName); ++i) buffer[pos++] = method[i];
  std::memcpy(ctx->errorName, buffer, sizeof ctx->errorName);
}

// The class of the first object among the top n values (deepest first); 0
// when none is an object.
int32_t firstObjectClass(EngineContext* ctx, int32_t n) {
  // An object is a list whose header carries a class in w2. The first argument is the deepest, so
  // the leftmost object decides.
  for (int32_t d = n - 1; d >= 0; --d) {
    const ValueHeader* h = valueHeaderAt(ctx, d);
    if ((h->flags & vfKindMask) == vfList && isObjectKind(h->w2)) return h->w2;
  }
  return 0;
}

// The assignment form: [ref, value, S, rhs] on top; the generated block
// calls the method, puts its result under the reference and, for
// setvarindfromref, assigns it.
int32_t startAssignment(EngineContext* ctx, const OverloadCall& call, const ORVInstr* instruction,
                        int32_t library) {
  int32_t function = -1, classOut = 0;
  int32_t st = resolveFunction(ctx, call.method, -1, library, 3, 1, &function, &classOut, nullptr, nullptr,
                               nullptr);
  if (st != stOk || function < 0) return stUndefFunOrVar;
  const bool assigns = instruction[0] == RUX_op_setvarindfromref;
  // From [ref, value, S, rhs] the call leaves [ref, new value]; the roll gives [new value, ref],
  // the order setvarfromref expects. With 8 words the block stores the result itself and returns
  // nothing; with 7 it stops before the store and returns both values.
  const int16_t code[] = {int16_t(RUX_op_call),         int16_t(function), 3, 1, int16_t(RUX_op_rolln), 2, 1,
                          int16_t(RUX_op_setvarfromref)};
  const int32_t count = assigns ? 8 : 7;
  // The extraction form hands [new value, ref] back to its own setvarfromref.
  return startCodeBlock(ctx, code, count, 4, assigns ? 0 : 2, 0, library, true);
}

}  // namespace

// Answers e unchanged, with applies false, when the instruction has no overload or no operand is
// an object. Once applies is true the result is that of the method attempt. Success means only
// that the call is prepared: pc points at the method, which returns behind the failed instruction.
int32_t dispatchUserClassMethod(EngineContext* ctx, const ORVInstr* instruction, int32_t e, bool* applies) {
  bool unused = false;
  if (!applies) applies = &unused;
  *applies = false;
  if (!instruction) return e;
  OverloadCall call;
  if (overloadCallOf(ctx, instruction, &call) != stOk) return e;
  int32_t cls = 0;
  if (call.objectDepth >= 0) {
    cls = stackObjectClass(ctx, call.objectDepth);
    if (!isObjectKind(cls)) return e;
  } else {
    if (call.n <= 0 || !hasValues(ctx, call.n)) return e;
    cls = firstObjectClass(ctx, call.n);
    if (cls == 0) return e;
  }
  *applies = true;

  // The failing instruction's own error is moot once a method is tried.
  discardPendingError(ctx);
  const ORVInstr* after = instruction + instructionLength(instruction);
  pointerToCodePosition(ctx, after);
  // Kept separately because a failed call clears ctx->pc, and the display fallback below has to
  // continue after the instruction.
  const CodePosition resume = ctx->pc;
  const int32_t library = currentLibrary(ctx);
  int32_t st = stOk;
  switch (call.form) {
    case ofIndex:
      st = buildSubsrefIndex(ctx, instruction);
      if (st == stOk) st = callByName(ctx, call.method, library, 2, 1, true, false, true);
      break;
    case ofEndArgs:
      st = pushEndArgs(ctx, instruction);
      if (st == stOk) st = callByName(ctx, call.method, library, 3, 1, true, false, true);
      break;
    case ofAssign:
      st = buildSubsasgnIndex(ctx, instruction);
      if (st == stOk) st = startAssignment(ctx, call, instruction, library);
      break;
    default: st = callByName(ctx, call.method, library, call.n, call.m, true, false, true); break;
  }
  if (st == stOk) {
    ctx->errorName[0] = 0;
    return stOk;
  }
  // A missing method is normal for a display and falls back to the built-in one. In the other
  // cases both "undefined" codes are reported as stUndefFun, under the class and method name set
  // below.
  if (st == stUndefFunOrVar || st == stUndefFun) {
    discardPendingError(ctx);
    if (call.display) {
      // No "disp" of its own: the ordinary display shows the object.
      ctx->pc = resume;
      st = showValue(ctx, 1, true);
      if (st == stOk) {
        ctx->errorName[0] = 0;
        return stOk;
      }
    } else {
      st = stUndefFun;
    }
  }
  nameClassMethod(ctx, cls, call.method);
  return st;
}

// The first row in registration order that fits wins, so overlapping rows depend on that order. A
// row with inputs 1 to 3 accepts n 2. For a statement call (outs negative) the row must allow zero
// outputs and yet be able to give one. maxIn is compared with kAnyCount, while for maxOut the bit
// alone lifts the limit.
const BuiltinEntry* findExtensionMethod(EngineContext* ctx, int32_t kind, const char* method, int32_t n,
                                        int32_t outs) {
  for (int32_t k = 0;; ++k) {
    const BuiltinEntry* row = builtinEntryAt(ctx, k);
    if (!row) return nullptr;
    if (entryValueKind(ctx, row) != kind || !entryNameIs(row, method)) continue;
    if (!(row->minIn <= n && (row->maxIn == kAnyCount || n <= row->maxIn))) continue;
    if (outs < 0) {
      if (!(row->minOut == 0 && row->maxOut > 0)) continue;
    } else if (!(row->minOut <= outs && (outs <= row->maxOut || (row->maxOut & kAnyCount)))) {
      continue;
    }
    return row;
  }
}

// The counterpart for extension values, limited to index forms. Unlike a user method, the built-in
// is called right here, so its result can be rearranged directly afterwards instead of by a
// generated block. Excluding ofPlain guarantees that objectDepth is a real depth.
int32_t dispatchExtensionIndexMethod(EngineContext* ctx, const ORVInstr* instruction, int32_t e, bool* applies) {
  bool unused = false;
  if (!applies) applies = &unused;
  *applies = false;
  if (!instruction) return e;
  OverloadCall call;
  if (overloadCallOf(ctx, instruction, &call) != stOk || call.form == ofPlain) return e;
  const int32_t kind = stackValueKind(ctx, call.objectDepth);
  if (kind < bkFirstExtension) return e;
  const BuiltinEntry* row = findExtensionMethod(ctx, kind, call.method, call.n, 1);
  if (!row) return e;
  *applies = true;
  // Checked before the stack is rewritten; a refusal is returned with applies set, so it replaces
  // the original error.
  int32_t st = checkSandboxedEntry(ctx, row);
  if (st != stOk) return st;

  discardPendingError(ctx);
  pointerToCodePosition(ctx, instruction + instructionLength(instruction));
  switch (call.form) {
    case ofIndex: st = buildSubsrefIndex(ctx, instruction); break;
    case ofEndArgs: st = pushEndArgs(ctx, instruction); break;
    default: st = buildSubsasgnIndex(ctx, instruction); break;
  }
  if (st == stOk) st = callBuiltinEntry(ctx, row, call.n, 1);
  if (st != stOk || call.form != ofAssign) return st;
  // [ref, new value] -> [new value, ref]: setvarindfromref writes it
  // through the reference here; the extraction forms leave it for the
  // setvarfromref that follows them.
  rollValues(ctx, 2, 1);
  return instruction[0] == RUX_op_setvarindfromref ? opSetvarfromref(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// Echo

void traceSourceLine(EngineContext* ctx, int32_t functionId, int32_t line) {
  // The source is read into the free descriptor words, 4 bytes each, without claiming them:
  // descUsed is not raised, so the text is valid only within this function. Whatever prevents the
  // echo ends it silently, since a trace must not affect the traced code.
  if (functionId < 0 || !descriptorWordRoom(ctx, 1, srMayFill)) return;
  char* source = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
  const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
  int32_t length = 0, first = 1;
  if (getFunctionSource(ctx, functionId, source, capacity, &length, &first) != stOk) return;
  if (length <= 0 || length > capacity) return;
  int32_t pos = 0, end = 0;
  if (!sourceLineRange(source, length, first, line, &pos, &end)) return;

  char text[80];
  int32_t n = 0;
  int32_t nameLength = 0;
  const char* name = entryNameText(ctx, functionId, &nameLength);
  nameLength = name ? std::min(nameLength, 16) : 0;
  if (nameLength > 0) std::memcpy(text, name, size_t(nameLength));
  n = nameLength;
  while (n < 16) text[n++] = ' ';
  char number[16];
  // The name field takes 16 characters, the number at least 5, and a space follows, which normally
  // leaves 58 of the 80 for the source. A longer number widens its field and shortens the text; a
  // longer source line is cut.
  const int32_t digits = std::snprintf(number, sizeof number, "%5d", line);
  std::memcpy(text + n, number, size_t(digits));
  n += digits;
  text[n++] = ' ';
  const int32_t room = int32_t(sizeof text) - n;
  const int32_t take = std::min(end - pos, room);
  // The source lies in the free descriptor space, which the writes below do
  // not touch; the line is copied first all the same.
  std::memcpy(text + n, source + pos, size_t(std::max(take, 0)));
  n += std::max(take, 0);
  const int32_t fd = ctx->echoFd;
  (void)streamWrite(ctx, fd, text, n);  // the echo is a trace: a failed write must not stop the traced code
  (void)streamNewline(ctx, fd);
  (void)streamIoControl(ctx, fd, iocFlush, 0, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The host's call by name

int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin, int32_t nargout,
                           bool sandbox, int32_t yield) {
  // Looks for a method of the first object argument's class, then for a qualified name if there is
  // a colon, else for a plain function. The name is measured up to 256 bytes. Unlike the opcodes,
  // this runs the function before returning, through runCode.
  if (!name || nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  const int32_t length = int32_t(strnlen(name, 256));
  int32_t function = -1, classOut = 0;
  if (const int32_t cls = firstObjectClass(ctx, nargin)) {
    int32_t n = 0;
    const char* text = pooledNameText(ctx, cls, &n);
    if (text) function = findUserFunction(ctx, name, length, text, n, library, true, &classOut);
  }
  if (function < 0) {
    if (std::memchr(name, ':', size_t(length))) {
      function = findQualifiedFunction(ctx, name, length, library);
      if (const FunctionTableEntry* e = functionEntry(ctx, function); isFunctionEntry(e)) classOut = e->word3;
    } else {
      function = findUserFunction(ctx, name, length, nullptr, 0, library, true, &classOut);
    }
  }
  const CodeBlockHeader* h = function >= 0 ? functionCodeBlock(ctx, function) : nullptr;
  // A function that was found but has no code block is reported the same way as an unknown name.
  if (!h) {
    std::memset(ctx->errorName, 0, sizeof ctx->errorName);
    std::memcpy(ctx->errorName, name, size_t(std::min<int32_t>(length, sizeof ctx->errorName)));
    ctx->errorLine = 0;
    ctx->errorFunction = -1;
    // Printing reads the last error: this one becomes it, so that an older
    // error is never printed in its place.
    char text[kMaxFunctionName + 1] = {};
    std::memcpy(text, ctx->errorName, sizeof ctx->errorName);
    raiseError(ctx, stUndefFun, -1, 0, -1, text);
    commitError(ctx);
    printError(ctx, stUndefFun, false);
    clearCodePosition(ctx);
    return stUndefFun;
  }
  const FunctionTableEntry* e = functionEntry(ctx, function);
  // No return position is passed, because the caller is native code. The frame must exist before
  // it can be restricted, and the restriction must be in place before runCode executes the first
  // instruction.
  int32_t st = callUserFunction(ctx, nullptr, h, entryLibrary(e), classOut, nargout, nargin, false, false, false);
  if (st != stOk) {
    clearCodePosition(ctx);
    return st;
  }
  if (sandbox) restrictCurrentFrame(ctx);
  ctx->pc = CodePosition{};
  ctx->pc.kind = crFunctionTable;
  // The first instruction follows the block's header. With the block at word 100 and a header of
  // 10 words, the offset is 2 * 110 = 220.
  ctx->pc.offset = 2 * (e->word2 + codeBlockHeaderWords(h));
  return runCode(ctx, yield);
}

// ---------------------------------------------------------------------------
// startCodeBlock

int32_t startCodeBlock(EngineContext* ctx, const int16_t* code, int32_t count, int32_t nValues, int32_t nargout,
                       int32_t extraSlots, int32_t library, bool savePosition) {
  // Runs generated code in a frame of its own: the top nValues values become the frame's values,
  // and the code is stored on the data stack below them. A terminating retexpr is appended here,
  // so the code passed in must not bring one.
  if (count < 0 || (count > 0 && !code) || nValues < 0) return stIllegal;
  // Copied before the frame is pushed, since pc is replaced below; it is the return position when
  // savePosition is set.
  const CodePosition saved = ctx->pc;
  int32_t st = callUserFunction(ctx, savePosition ? &saved : nullptr, nullptr, library, 0,
                                nargout < 0 ? 1 : nargout, nValues, false, false, false);
  if (st != stOk) return st;
  FrameRecord* f = currentFrame(ctx);
  if (extraSlots > 0) {
    if (!descriptorWordRoom(ctx, extraSlots, srMayFill)) return stStackOverflow;
    int32_t* slots = frameSlots(f);
    // Opens extraSlots places at the start of the frame's slots by shifting the words above the
    // frame record upward. The new slots get -1, and both the frame's variable count and the used
    // size must grow by the same amount to stay consistent.
    const int32_t above = ctx->descUsed - (ctx->frameIndex + kFrameWords);
    std::memmove(slots + extraSlots, slots, sizeof(int32_t) * size_t(above));
    for (int32_t i = 0; i < extraSlots; ++i) slots[i] = -1;
    f->variableCount += extraSlots;
    ctx->descUsed += extraSlots;
  }
  // Room for count + 1 words of 2 bytes, rounded up to units of 8 bytes. Seven words plus retexpr
  // fill 2 units exactly; eight need 3 units, and the three words left over are zeroed.
  const int32_t units = (2 * count + 8) / 8;
  if (!dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  if (!descriptorRoom(ctx, 1, srMayFill)) return stStackOverflow;
  auto* words = reinterpret_cast<int16_t*>(ctx->dataBase + ctx->dataTop);
  if (count > 0) std::memmove(words, code, sizeof(int16_t) * size_t(count));
  words[count] = int16_t(RUX_op_retexpr);
  for (int32_t i = count + 1; i < 4 * units; ++i) words[i] = 0;
  writeDescriptor(ctx, 0, 1, units);  // the descriptor of the code block
  ctx->dataTop += units;
  // The code block was pushed last; rolling by nValues makes it the deepest, so [a, b, block]
  // becomes [block, a, b]. codeOnStack then records that the frame's first value is code.
  rollValues(ctx, nValues + 1, nValues);
  f->codeOnStack = 1;
  ctx->errorLine = 0;
  ctx->errorFunction = -1;
  ctx->pc = CodePosition{};
  ctx->pc.kind = crStack;
  // The position is a byte offset from the start of the data stack, not a pointer. It is computed
  // after the roll, when the block has reached its final place at depth nValues.
  ctx->pc.offset = int32_t(reinterpret_cast<const uint8_t*>(valueDataAt(ctx, nValues)) -
                           reinterpret_cast<const uint8_t*>(ctx->dataBase));
  return stOk;
}
