// The debugger's engine side: the breakpoint table, stepping, resuming and
// echo, which the machine asks at each statement. The built-ins of the
// "@debug" group that drive it are the compiler's (compiler/dbcommands.h).
//
// The breakpoint table is a variable-heap block of 8-byte cells, one
// breakpoint {function-table row, line} per cell in the order they were set
// (ctx->breakpoints, ctx->breakpointsUsed; line 0 or below is the entry of the
// function). A frame stopped in the debugger holds its resume position in
// resumeKind and resumeOffset, and ctx->errorCode is stDebugging until the next
// typed command runs; typed commands run in frames above the stopped one, and
// dbcont, dbstep and dbquit pop them to resume or abandon the stopped code. A
// language thread that stops is held (its position cleared, the resume
// position in its frame) while commands run in the base thread; dbcont,
// dbstep and dbquit act on it when the base thread has no stop of its own.
//
// Function names are "name" or "class::name" (at most 99 characters), looked
// up from the library context given (the built-ins pass 0). An unknown name
// raises stUndefFun with the name; a name with a single colon answers
// stBadArg.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// Longest function name the debugger looks up.
constexpr int32_t kMaxDebugName = 99;

// Stepping modes of a frame's debug word: one line, into calls; and out to
// the caller's next line (a request of dbstep, never stored).
constexpr int32_t kStepLine = 2;
constexpr int32_t kStepIn = 3;
constexpr int32_t kStepOut = -1;

// ---------------------------------------------------------------------------
// Engine operations

// Pops the frames above the stopped one and continues at its resume position
// (pc := {resumeKind, flag 0, resumeOffset}; resumeKind := 0). stBadContext
// (badContext) when no frame of the running thread is stopped; the frames
// are then left alone.
[[nodiscard]] int32_t resumeFromDebug(EngineContext* ctx);

// Appends {row of name, line}; the same pair may be stored twice. The table
// starts with 8 cells and grows by 8; a failed allocation (5) is answered.
[[nodiscard]] int32_t addBreakpoint(EngineContext* ctx, const char* name, int32_t library, int32_t line);

// name null and line < 0: clears the table. With a name: removes that
// function's pairs with this line (every pair of it for line < 0). name null
// and line >= 0: removes the pair at index line (47 past the end). The table
// block is freed when no pair remains. No table: 0.
[[nodiscard]] int32_t removeBreakpoint(EngineContext* ctx, const char* name, int32_t library, int32_t line);

int32_t breakpointCount(EngineContext* ctx);

// Pair k of the table (in the order set); false for k outside the pairs.
bool breakpointPair(EngineContext* ctx, int32_t k, int32_t* function, int32_t* line);

// The row of a function named "name" or "class::name" (length < 0:
// NUL-terminated); stBadArg for a single colon, stUndefFun (raised with the
// name when `raise`) when there is none.
[[nodiscard]] int32_t lookupDebugFunction(EngineContext* ctx, const char* name, int32_t length, int32_t library,
                                          bool raise, int32_t* row);

// The frame a stop is described from: the current frame, or its previous one
// when the current frame runs code started from native code (a typed
// command). -1 without a frame.
[[nodiscard]] int32_t debugStopFrameIndex(EngineContext* ctx);

// The stopped thread (the running one when it holds the stop, else a held
// language thread) resumes: dbcont lets the innermost stepping frame run on;
// dbstep gives the stepping frame mode kStepLine or kStepIn, or with kStepOut
// stops at the caller's next line. quitDebug abandons the stopped run: every
// frame above the base workspace goes, a held language thread is removed
// with everything it holds.
[[nodiscard]] int32_t continueFromDebug(EngineContext* ctx);
[[nodiscard]] int32_t stepFromDebug(EngineContext* ctx, int32_t mode);
[[nodiscard]] int32_t quitDebug(EngineContext* ctx);

// Whether a language thread other than the running one is held by a stop
// while the running thread has none. A held thread does not run until
// dbcont, dbstep or dbquit (typed in the base thread) releases it; a blank
// command line then steps it.
bool debuggerHoldsThread(EngineContext* ctx);

// The text of breakpoint k into dst (NUL-terminated, at most capacity - 1
// characters): the qualified function name for a capacity above 32, else the
// plain name; withLine adds ";" and the line (for k >= 0 only a line above 0).
// k < 0 describes the current stop: the current frame, or its caller when the
// current frame was entered from native code (51 when that frame is not
// stopped). stOutOfRangeArg for k >= the count. *line receives the line.
[[nodiscard]] int32_t breakpointText(EngineContext* ctx, int32_t k, bool withLine, char* dst, int32_t capacity,
                                     int32_t* line);

[[nodiscard]] int32_t setInterruptDebug(EngineContext* ctx, int32_t on);
uint8_t getInterruptDebug(EngineContext* ctx);

// on: echo every function (name null) or the named one to fd; off: no echo.
[[nodiscard]] int32_t setEcho(EngineContext* ctx, bool on, const char* name, int32_t library, int32_t fd);

// Decimal digits of n (n may be negative) into out (at most 11 characters,
// no NUL); their count.
[[nodiscard]] int32_t decimalText(int32_t n, char* out);

// ---------------------------------------------------------------------------
// The machine's side (the stmtinfo instruction)

// The debugger hook: true when the current frame holds a resume position
// (resumeKind != 0).
bool breakpointPending(EngineContext* ctx);

// Whether the table holds the pair {function id, line}.
bool breakpointAt(EngineContext* ctx, int32_t functionId, int32_t line);

// Byte range [*start, *end) of source line `line` of a text whose first line
// is `first`; lines end at CR LF, CR or LF. False when the text has no such
// line.
bool sourceLineRange(const char* text, int32_t length, int32_t first, int32_t line, int32_t* start, int32_t* end);

// The line a stepping frame shows on descriptor 2: "<" name ":" line "> "
// (name and colon left out for a negative function id), the source line and
// a line end.
void writeDebugLine(EngineContext* ctx, int32_t functionId, int32_t line);
