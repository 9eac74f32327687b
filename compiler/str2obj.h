// str2obj, inline and exist: the entry points that take source text or
// names and give values.
//
// str2obj compiles its text in expression mode and runs the code at once,
// but only when every instruction builds data: literal pushes, a few
// constructors and conversions, colon, cat, reshape, struct, class, inline
// and constructors of "!" groups. Variables, indexing, calls of user
// functions, rand and everything else are refused. The run is the one nested
// run of the virtual machine: the flag byte of the code position lets
// runCode start while a run is in progress.
//
// Inline function value (TypedBlock of kind 1), in 16-bit words: n, then a
// complete CodeBlock of n words (header with variable names, compiled as
// function -2), then the source length in bytes, then the 8-bit source text
// (the whole definition, as fun2str shows it). Its size in units is
// (n + 5) / 4 + (length + 7) / 8.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/vm.h"

// EngineApi 7: compiles text for str2obj in a new frame (library 0, the
// nearest frame's variable names known but none added), pushes the block as
// the frame's first value and points pc at it; *nresults is the number of
// values the text gives, also the frame's nargout. Every failure discards
// the frame and clears pc. The text must not lie in the free DataStack
// space, where the code is compiled.
[[nodiscard]] int32_t compileForStr2obj(EngineContext* ctx, const char* text, int32_t length, int32_t* nresults);

// EngineApi 8: 1 when every instruction from pc to the block's retexpr is one
// that builds data (the flag byte of pc is then set, allowing the nested
// run); 0 otherwise.
[[nodiscard]] int32_t checkStr2objCode(EngineContext* ctx);

// EngineApi 9: drops the current frame with its values and code (nargout 0,
// then retexpr).
[[nodiscard]] int32_t discardCallFrame(EngineContext* ctx);

// str2obj(text): "!ORV", 1 input, 1 or more outputs. 59 / 60 when the text
// gives more / fewer values than asked for, stBadArg for refused code; errors
// of the run are answered with their messages.
[[nodiscard]] int32_t str2objBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The inline opcode: inline(expr) (the argument is the lone lower-case letter
// nearest to x, else x), inline(expr, a, b ...) or inline(definition);
// library is the running frame's library.
[[nodiscard]] int32_t opInline(EngineContext* ctx, int32_t library, int32_t nargin);

// The exist opcode: exist(name) or exist(name, kind) with kind 'v'
// (variables), 'f' (compiled user functions) or 'b' (built-ins and opcode
// functions); anything else searches all three. A logical scalar.
[[nodiscard]] int32_t opExist(EngineContext* ctx, int32_t library, int32_t nargin);

// The lone letter that inline takes as the argument of an expression.
char inlineArgumentLetter(const char* expression, int32_t length);

// Enters the handlers of the inline and exist opcodes.
void registerLibraryOpcodes(OpcodeDispatch* table);
