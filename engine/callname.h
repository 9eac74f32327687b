// Calling functions by name, function arguments of built-ins, and function
// references.
//
// A name is resolved at run time to a user function (a method of an object
// argument's class first, then its parents' classes, then a function without
// class), a registered built-in, or a function that compiles to one opcode.
// None of the operations here runs code: a call is prepared by pushing a
// frame and pointing pc at the first instruction, either the user function's
// code or a short stub on the data stack that executes the built-in or the
// opcode and returns its results; the virtual machine runs it from its next
// instruction on.
//
// Call stub (a 1 x u plain matrix value whose data are code words, the
// frame's first value, below the arguments): the opcode; nargin when the
// opcode is a built-in (300 and above) or its input count is variable; the
// output count h when the opcode is a built-in or its output count is
// variable; one pop per surplus result; pushvoid for a statement call that
// asks for no result; retexpr.
//
// Function reference (a typed block of kind 2): int16 name length, int16
// library index (where the name is resolved from), the name's bytes, a NUL;
// the payload is length + 5 bytes rounded up to whole units.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"

// Resolution of a name (nameLength < 0: NUL-terminated) whose arguments are
// the top nargin values (the first deepest). Each kind of callee is looked
// for only when its output pointer is given:
// - function (and classOut): user functions. With classOut, the first
//   argument that is an object selects its class's method, then its parent
//   parts' classes (depth first, in element order); then a function without
//   class (constructors included). classOut receives the class of the row
//   found (0 for none).
// - builtinRow (and builtinNumber): registered rows; with an extension value
//   among the arguments only the methods of its class, otherwise the plain
//   rows and constructors. A row of that exact name is accepted when nargin
//   and a non-negative nargout lie within its limits.
// - opcodeRow: the first opcode-function row of that name; its count rules
//   must admit nargin (else stIncorrectNargin, no message) and a
//   non-negative nargout (else stIncorrectNargout).
// The outputs not found are -1 / null. Nothing found: the count error
// remembered from a built-in of that name is raised ("Wrong number of input
// arguments (%i) for function %n", stIncorrectNargin, or the output form,
// stIncorrectNargout), else stUndefFun ("Undefined function %n"). 3 when the
// parent search finds no scratch room, 12 for more arguments than values.
[[nodiscard]] int32_t resolveFunction(EngineContext* ctx, const char* name, int32_t nameLength, int32_t library,
                                      int32_t nargin, int32_t nargout, int32_t* function, int32_t* classOut,
                                      const BuiltinEntry** builtinRow, int32_t* builtinNumber, int32_t* opcodeRow);

// EngineApi 6: prepares the call of a name (NUL-terminated) with the top
// nargin values as arguments: a user function (compiled first when needed)
// gets its frame and pc its first instruction; a built-in or opcode function
// gets a frame holding a call stub. userOnly: anything but a user function
// answers stUndefFunOrVar; skipUser: user functions are not looked at.
// savePosition: the frame returns to the current pc (else to native code).
// nargout < 0 is a call as a statement (one value is left: the first result or
// a Void). Answers 0; the resolution's errors; a compile failure unchanged (55
// when the function still has no code); stTooManyArgout (more results than the
// callee gives); the frame push's failures; 1 or 3 without room for a stub.
// Every failure after the resolution clears pc.
[[nodiscard]] int32_t callByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                                 int32_t nargout, bool userOnly, bool skipUser, bool savePosition);
// The same with a name of nameLength bytes (not NUL-terminated).
[[nodiscard]] int32_t callByNameN(EngineContext* ctx, const char* name, int32_t nameLength, int32_t library,
                                  int32_t nargin, int32_t nargout, bool userOnly, bool skipUser, bool savePosition);

// EngineApi 2: for a built-in that takes a function argument: the function
// value at depth is called with the top nargin values, and when it returns
// the virtual machine calls the built-in again with nargin -1 - (results).
// A text (at most 32 characters; longer stFunNotFound, empty stNullName) is
// called by name from the running frame's library; an inline function is called
// on a copy of it; a function reference by its name from its own library (the
// return to the built-in only with returnToCaller). stHalted when the break
// keys ask to stop; stWrongType for any other value; callByName's failures.
[[nodiscard]] int32_t prepareFunctionArgCall(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                                             bool returnToCaller);

// The header of the inline function value at depth; null for any other
// value (or a damaged one).
const CodeBlockHeader* inlineFunctionHeaderAt(EngineContext* ctx, int32_t depth);
// Starts the inline function that lies just below the top nargin values
// (its arguments): its frame returns to the current pc (and, with
// returnToBuiltin, then calls the built-in again); the value stays as the
// frame's first value and pc points at its first instruction. The frame
// push's failures, pc cleared.
[[nodiscard]] int32_t startInlineFunction(EngineContext* ctx, int32_t library, int32_t nargin, int32_t nargout,
                                          bool returnToBuiltin);

// EngineApi 1: the numbers of inputs and outputs of a named function
// (NUL-terminated; className null: "name" or "class::name"): a user function
// (compiled when needed) from its header; else the first registered row of
// that name, its maximum counts as stored (64: any); else the opcode
// function's maxima (0x7fff: unlimited). stUndefFunOrVar raised with the name
// when none is found, stBadArg for a name with a single colon, compile failures
// unchanged.
[[nodiscard]] int32_t functionArgCounts(EngineContext* ctx, const char* name, const char* className,
                                        int32_t library, bool withUseLists, int32_t* nargin, int32_t* nargout);

// The same for a function given as a value at depth: a text of at most 32
// characters (longer: 55) names it, with the class of pool offset
// classOffset when that is not 0; an inline function answers from its own
// header; a function reference goes by its name and library. stWrongType for
// other values. The value stays.
[[nodiscard]] int32_t functionValueArgCounts(EngineContext* ctx, int32_t depth, int32_t classOffset,
                                             int32_t library, int32_t* nargin, int32_t* nargout);

// Pushes a function reference to name[0, length) resolved from library.
// 117 for a name longer than 32767 bytes; 1, 3.
[[nodiscard]] int32_t pushFunctionReference(EngineContext* ctx, const char* name, int32_t length, int32_t library);
// The name (not NUL-terminated) and its length in a reference's payload;
// the library is the second int16 (null library pointer: not wanted).
void readFunctionReference(const void* payload, const char** name, int32_t* length, int32_t* library = nullptr);
// The reference's payload when the value at depth is one; else null.
const void* functionReferenceAt(EngineContext* ctx, int32_t depth);

// The text at depth is replaced by a reference to the function it names,
// resolved from library. stWrongType for a value that is not text;
// stNameTooLong, stStackOverflow, stDataOverflow.
[[nodiscard]] int32_t textToFunction(EngineContext* ctx, int32_t depth, int32_t library);

// A name read from a value: at most 64 bytes kept, NUL-terminated.
struct NameText {
  char text[65] = {};
  int32_t length = 0;
  bool tooLong = false;  // the name was cut to 64 bytes
};
// The first 32 characters (their low bytes) of the char array at depth,
// without changing it, and the array's element count. stWrongType for other
// values.
[[nodiscard]] int32_t readNameAt(EngineContext* ctx, int32_t depth, NameText* name, int32_t* fullLength);
