// The line profiler of one user function and its report.
//
// The profile table is a set of context fields (profiledFunction,
// profileFirstLine, profiling, profileTimes, profileLineCount,
// profileCurrentLine) and one variable-heap block of one double per source
// line of the profiled function: the seconds spent on that line. The machine
// adds the times at each stmtinfo of the profiled function and when a frame
// of it returns or an uncaught error or a halt ends the run in it, using host
// timer channel 1 (the state at timerState + timerStateSize).
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// Starts profiling the user function `name` (NUL-terminated; "name" or
// "class::name", at most 99 characters are looked at), looked up from
// library context `library`: 300 without a host timer or without line
// information, stUndefFun when there is no such function, stBadArg for a name
// with a single colon, the failures of countFunctionLines, 5 when the table
// does not fit. On success the table holds a zero per line and profiling is on.
// Starting another function replaces the table.
[[nodiscard]] int32_t startProfiling(EngineContext* ctx, const char* name, int32_t library);

// The line number of the function's header and the number of lines from the
// header to the line before the next "function" header (the blank and comment
// lines just before that header not counted; a text that ends with a line end
// counts the empty rest as one more line). The source is read into the free
// data-stack space; its failures are answered. An interrupt ends the count
// early without error.
[[nodiscard]] int32_t countFunctionLines(EngineContext* ctx, int32_t function, int32_t* firstLine, int32_t* count);

// Ends profiling: no profiled function, the table's block freed.
void stopProfiling(EngineContext* ctx);

// Forgets the profiled function only; the table stays.
void clearProfiledFunction(EngineContext* ctx);

// Writes the report to descriptor 1: each line interpreted through `format`
// (16-bit characters; null or a length below 1: the default format
// "%4l%9.3t%6.1p%% %s\n"), shares at or below `threshold` percent blanked.
// Format: "%" [width] ["." precision] conversion, with l the line number, t
// the seconds, p the share in percent, % a percent sign (a space after a
// blanked share), s the next source line; "\n" ends an output line.
void printProfileReport(EngineContext* ctx, const uint16_t* format, int32_t length, double threshold);

// profile(...): "@profile", 0 to 2 inputs, 0 or 1 output.
//   profile()                   with one output: false
//   profile('on'|'off')         resume or pause the accounting
//   profile('reset')            zero every line's time, resume
//   profile('report'[, fmt])    print the report (threshold 1 %)
//   profile('done')             end profiling
//   profile('function', name)   start profiling name
//   profile(name)               the same for any other text
// Every form with an input refuses an output (59) before it acts.
[[nodiscard]] int32_t profileBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
