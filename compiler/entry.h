// Text entry points: the command line and the text compiler shared by the
// command line, eval and the sandbox. (The code stubs through which the
// machine calls overloading methods, startCodeBlock, are the engine's:
// engine/calls.h.)
//
// None of them runs code: each compiles the text, pushes a frame, points pc
// at the first instruction and returns; the caller then runs runCode, again
// for as long as it answers 220.
//
// Command blocks carry no CodeBlockHeader (they use the variables of the frame
// they run in) and live on the DataStack as an ordinary value: a 1 x u plain
// real matrix, u = (2 * words + 7) / 8, whose data are the code words. The
// frame that runs it has its code-on-stack word (6) set, pc is {"stack", 0,
// byte offset of the first word}, and retexpr drops the block with the frame.
//
// The command-line library "_cli" (created by the first command) owns the
// functions written in typed text; library 0 has "_cli" as the newest entry
// of its use list, so those functions are found from the base workspace.
#pragma once
#include <cstdint>

#include "compiler/compile.h"
#include "engine/context.h"
#include "engine/functable.h"

// Whether a "+readfn" row with a function is registered: only then may text
// compiled by eval, inline and str2obj name functions nothing defines yet
// (they could come from ".m" files).
bool readfnHookRegistered(EngineContext* ctx);

// ---------------------------------------------------------------------------
// Entry points

// A typed line (8-bit source; the host converts typed text to UTF-8 first).
// Answers stSuspended when code is ready to run (the caller then runs
// runCode(ctx, 1) while it answers stSuspended), stDebugging when
// a debugger stop stays in force, or the error code after having printed the
// error on descriptor 2. The error name is cleared first, so that no error of
// this command carries a name left by an earlier one.
[[nodiscard]] int32_t executeCommandLine(EngineContext* ctx, const char* text, int32_t length, bool keepAns);
