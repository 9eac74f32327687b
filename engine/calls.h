// Calls into built-ins and back into the language.
//
// A registered built-in is called by compiled code (opcode 300 + k), by the
// overload dispatch of the virtual machine, by an extension through the
// engine function vector, or again after a user function it asked for has
// returned. A built-in that needs a user function keeps its state on the
// value stack, prepares the call (prepareFunctionArgCall, engine/callname.h)
// and returns; the machine runs the function, and its return calls the
// built-in once more with nargin = -1 - (number of results). Before every
// call of a registered row the engine stores that row's value kind in
// runningClassId.
//
// This file also holds the call opcodes (deal, eval, feval, builtin,
// applyin, str2fun, fun2str, -call; -calllocal has no handler), the pending
// call queue, the index arguments that the overload dispatch hands to
// methods of objects, the dispatch step for objects of user classes, the
// echo of source lines and a host entry that runs a function by name.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/opcodes.h"

struct OpcodeDispatch;

// ---------------------------------------------------------------------------
// Calling registered built-ins

// Calls built-in number opcode - 300 (the opcode taken as a 16-bit word):
// runningClassId := its kind, then fn(ctx, nargin, nargout, data word or
// defaultHookData). stIllegal past the last table (or for an opcode below 300);
// 213 by the sandbox rule when the current frame is sandboxed; stNotSupported
// for a row that is not a callable built-in. The returns (ret, retexpr) use it
// to call a built-in again after the function it prepared has returned.
[[nodiscard]] int32_t callBuiltinByOpcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout);

// EngineApi 5: the first registered row (in list order) whose function is fn
// gives the running class id and the data word; when no row has it, fn is
// called with defaultHookData and runningClassId unchanged.
[[nodiscard]] int32_t callBuiltinByPointer(EngineContext* ctx, BuiltinFunction fn, int32_t nargin, int32_t nargout);

// ---------------------------------------------------------------------------
// Pending calls

// EngineApi 101: queue fn(ctx, arg) to run between instructions: 1, or 0
// (nothing queued) when 16 calls wait.
int32_t queueCall(EngineContext* ctx, void (*fn)(EngineContext*, int32_t), int32_t arg);

// Runs the oldest queued call (its entry is removed first, so a call it
// queues lands behind the others and runs at a later restart); with `ip`
// given, reloads it from pc afterwards (the call may have moved execution).
// True when a call ran.
bool runPendingCall(EngineContext* ctx, const ORVInstr** ip);

// ---------------------------------------------------------------------------
// Call opcodes (operands as the instruction set gives them; library is the
// current frame's library word)

// deal (n inputs, m outputs): m < 0 is a statement (n = 0 pushes Void,
// otherwise one output). One input is copied to m outputs (m = 0 drops it);
// otherwise n < m is stTooManyArgout, and the first m inputs become the
// outputs, the first on top.
[[nodiscard]] int32_t opDeal(EngineContext* ctx, int32_t n, int32_t m);

// eval (m outputs): the text on top is compiled and its frame pushed
// (evaluateText), returning to pc; the caller stores the position after the
// instruction in pc first. A statement (m < 0) leaves a Void below the
// frame. stWrongTypeArg for a value that is not text; stDataOverflow when the
// text's bytes do not fit at the end of the free data-stack space; compile
// errors.
[[nodiscard]] int32_t opEval(EngineContext* ctx, int32_t m);

// feval and builtin (n values: the function, then its n - 1 arguments): an
// inline function is called in place (feval only); a function reference by
// its name from its own library; a text by its name (the first 32
// characters) from `library`, skipping user functions for builtin. The
// function value is removed (an inline function stays as the frame's code).
// The caller stores the position after the instruction in pc first; the new
// frame returns there. stTooFewArgin for n <= 0; stWrongTypeArg for other
// values; stNullName for an empty name; callByName's failures.
[[nodiscard]] int32_t opFeval(EngineContext* ctx, bool builtinOnly, int32_t library, int32_t n, int32_t m);

// applyin (m outputs): [list, name] or [list, []]; the name goes below the
// list (a [] is dropped), the list (resolved when it is a reference) is
// spread, and opFeval runs on the elements (plus the name). stWrongTypeArg when
// the value is not a list.
[[nodiscard]] int32_t opApplyin(EngineContext* ctx, int32_t m);

// str2fun: the text on top becomes a function reference resolved from
// library; stWrongTypeArg for other values.
[[nodiscard]] int32_t opStr2fun(EngineContext* ctx, int32_t library);
// fun2str: an inline function on top becomes its source text, a function
// reference its name; stWrongTypeArg for other values.
[[nodiscard]] int32_t opFun2str(EngineContext* ctx);

// -call (function-table row, n, m): the row's name is called by name with
// user functions only (the caller stores the position after the
// instruction in pc first). stIllegal for a row that is no function.
[[nodiscard]] int32_t opCallFunction(EngineContext* ctx, int32_t function, int32_t n, int32_t m);

// Enters deal, eval, feval, builtin, applyin, str2fun, fun2str and -call
// into the dispatch table (-calllocal keeps answering stNotSupported).
void registerCallOpcodes(OpcodeDispatch* table);

// ---------------------------------------------------------------------------
// Index arguments for overloaded methods (each answers stInvalidFieldAccess for
// an opcode it does not handle; a variable reference below the index structure
// is replaced by the value it designates)

// count minus the number of colonMask bits set among the first count bits
// (at most 32).
int32_t countNonColonIndices(int32_t count, int32_t colonMask);

// For -extractfield (its field name pushed as text first), extractindfield,
// extractmat, getvarindfromref and extractlistel: the index values on top
// become the index structure, {"type": ".", "subs": name},
// {"subs": L, "type": "()"} (a ':' text at each colon position) or
// {"type": "{}", "subs": L}, L a plain list of the subscripts. The stack ends
// as [value, index structure].
[[nodiscard]] int32_t buildSubsrefIndex(EngineContext* ctx, const ORVInstr* instruction);

// For the assignment form of -extractfield, extractindfield, extractlistel
// and setvarindfromref, whose stack is [right-hand side, reference, index
// values]: the stack becomes [reference, value, index structure, right-hand
// side], the three arguments of subsasgn above the reference the assignment
// writes through. stIllegal when the value below the index values is not a
// reference.
[[nodiscard]] int32_t buildSubsasgnIndex(EngineContext* ctx, const ORVInstr* instruction);

// For getexprbeg, getexprend, getexprrow and getexprcol (depth, position,
// count): pushes a copy of the indexed value at that depth, the position and
// the count, the three inputs of "beginning", "end", "matrixrow" and
// "matrixcol".
[[nodiscard]] int32_t pushEndArgs(EngineContext* ctx, const ORVInstr* instruction);

// ---------------------------------------------------------------------------
// Overload dispatch

// How the dispatch calls a method for a failing instruction.
enum OverloadForm : int32_t {
  ofPlain = 0,    // the n inputs on top; the results replace them
  ofIndex = 1,    // the subsref family: value and index values -> buildSubsrefIndex
  ofAssign = 2,   // subsasgn through a reference -> buildSubsasgnIndex and a generated code block
  ofEndArgs = 3,  // beginning, end, matrixrow, matrixcol -> pushEndArgs
};

struct OverloadCall {
  char method[33];      // NUL-terminated method name
  int32_t n;            // inputs of the method
  int32_t m;            // outputs asked for (< 0: a statement)
  int32_t form;         // OverloadForm
  int32_t objectDepth;  // depth of the value whose class decides; -1: any of the n inputs
  bool display;         // a display opcode: without a method the value is shown as it is
};

// The method name, counts, form and deciding value of a failing instruction
// (the first step of the overload dispatch): display opcodes "disp" (1, 0);
// the extraction and reference opcodes "subsref" (2, 1) or, with
// setvarfromref next (or for setvarindfromref), "subsasgn" (3, 1); the four
// index-word opcodes "beginning", "end", "matrixrow", "matrixcol" (3, 1);
// any other opcode (built-in calls included) its function name and stack
// effect. stBadArg for an opcode without a function form (nothing to dispatch).
[[nodiscard]] int32_t overloadCallOf(EngineContext* ctx, const ORVInstr* instruction, OverloadCall* call);

// The dispatch step for objects of user classes (a list whose kind is a
// class name). When the instruction's deciding value is such an object
// (*applies true) the failing instruction is skipped and the class's method
// is called by name, user functions only, returning after the instruction:
// the index arguments are built first, and an assignment runs the generated
// block [-call method 3 1, rolln 2 1, setvarfromref (for setvarindfromref)].
// Answers 0 when the method was started (or, for a display opcode whose
// class has no "disp", when the value was shown by the ordinary display):
// pc then holds where execution goes on, and the error name is cleared.
// Otherwise the error of the call, stUndefFun when the class has no such
// method, with errorName "Class::method". With *applies false nothing has
// changed and e is answered.
[[nodiscard]] int32_t dispatchUserClassMethod(EngineContext* ctx, const ORVInstr* instruction, int32_t e,
                                              bool* applies);

// The first registered row, in list order, of value kind `kind` named
// method that takes n inputs and gives outs outputs (outs < 0: a statement,
// so the row must allow none and give some). Null when there is none.
const BuiltinEntry* findExtensionMethod(EngineContext* ctx, int32_t kind, const char* method, int32_t n,
                                        int32_t outs);

// The dispatch step of the indexing forms for values of extension kinds: an
// index expression reading or assigning such a value, or the index words
// inside one, call the row of that kind named "subsref", "subsasgn",
// "beginning", "end", "matrixrow" or "matrixcol" with the object first (the
// index structure or the position arguments built as for user classes). The
// row runs at once: for an assignment its result is written back through
// the reference (setvarindfromref) or left above it for the compiled
// setvarfromref. *applies is true when the deciding value is of an extension
// kind with such a row; the answer is then 0 (pc after the instruction) or
// the row's error. With *applies false nothing has changed and e is answered.
[[nodiscard]] int32_t dispatchExtensionIndexMethod(EngineContext* ctx, const ORVInstr* instruction, int32_t e,
                                                   bool* applies);

// ---------------------------------------------------------------------------
// Echo and the host's call by name

// The echo of a source line (stmtinfo while echoFunction is -2 or the
// function id): "name (16 columns) line (5 columns) text", at most 80 bytes,
// a line end and a flush, on echoFd. Nothing when the source cannot be read
// or has no such line.
void traceSourceLine(EngineContext* ctx, int32_t functionId, int32_t line);

// A host entry (nothing in the system calls it): the compiled user function
// `name` (NUL-terminated; the class of the first object among the arguments
// selects its methods) runs on the top nargin values in a frame of its own
// (sandboxed on request) through runCode(ctx, yield), whose answer is
// answered. A function not found or not compiled: 55 printed (errorName the
// name) and answered, pc cleared.
[[nodiscard]] int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                                         int32_t nargout, bool sandbox, int32_t yield);

// ---------------------------------------------------------------------------
// Code stubs

// Runs count 16-bit words of code (retexpr appended) in a new frame whose
// inputs are the top nValues values, with extraSlots unset slots at the
// start of its slot area. 0 or a status.
[[nodiscard]] int32_t startCodeBlock(EngineContext* ctx, const int16_t* code, int32_t count, int32_t nValues,
                                     int32_t nargout, int32_t extraSlots, int32_t library, bool savePosition);
