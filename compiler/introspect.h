// Introspection: info, which, isglobal, iskeyword, the variables of the
// current function as a structure (var2struct) or as source text.
//
// The current function's variables are those of the nearest frame, walking
// back from the current one, that has variables or belongs to a function
// (a compiled function, or an inline function); the walk never leaves
// sandboxed code. A slot that holds a global link stands for a global or
// persistent variable, whose value lies in the block its function-table row
// names.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/vm.h"

// "!ORV" rows.
//
// info: without argument the engine version text (left as a char row with
// one output, else written on descriptor 1). info(selector): the first
// letter chooses the listing, b built-ins, o operators, f functions, m
// methods, l libraries, g globals, p persistents, u used libraries, v
// variables, t threads; written one entry a line on descriptor 1, or with
// one output collected into a plain list. 52 for an empty or unknown
// selector.
[[nodiscard]] int32_t infoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// which(name): "(var)/name", the qualified name of a user function,
// "(builtin)/name", or an empty char array. stBadArg for a name with a single
// colon.
[[nodiscard]] int32_t whichBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// isglobal(name): true when the variable of that name holds a global link
// (global or persistent).
[[nodiscard]] int32_t isglobalBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// iskeyword(word): true for one of the 25 reserved words (case-sensitive);
// iskeyword() the list of them as char rows.
[[nodiscard]] int32_t iskeywordBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The var2struct opcode (the language function `variables`): a structure
// whose fields are the defined variables of the current function, in slot
// order, global and persistent variables with their current values.
[[nodiscard]] int32_t opVar2struct(EngineContext* ctx);

// fd -1: pushes the structure of the current function's variables. fd >= 0:
// writes each defined variable on fd as an assignment that rebuilds it (15
// significant digits), with withKinds a line "global name" or "persistent
// name" before a linked one. 1 or 3 when the stacks are full (with fd -1 the
// partial structure stays for the error unwinding). A function whose names
// lie on the data stack (an inline function) lists nothing.
[[nodiscard]] int32_t workspaceVariables(EngineContext* ctx, int32_t fd, bool withKinds);

// workspaceVariables framed by a buffered block of output on fd; stBadFileID
// (badFileID) for a negative fd.
[[nodiscard]] int32_t printWorkspaceVariables(EngineContext* ctx, int32_t fd, bool withKinds);

// Enters the handler of the var2struct opcode.
void registerIntrospectOpcodes(OpcodeDispatch* table);

// Name completion (for a command window; nothing in the system calls it):
// the candidates that start with the prefix (at most 32 characters
// compared) are the reserved words, the base workspace's variable names,
// every pooled name, every registered row name and every opcode-function
// name. *prefix and *length become the first candidate and the length of the
// longest prefix all candidates share. 1 when exactly one candidate was met,
// else 0 (also when none was: prefix and length then stay).
[[nodiscard]] int32_t completeName(EngineContext* ctx, const char** prefix, int32_t* length);
