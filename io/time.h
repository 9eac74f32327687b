// The time built-ins of the "@time" group: clock, tic and toc.
//
// tic and toc are one stopwatch for the whole engine, shared by every
// language thread: the third of the host timer's base states, channel 1 (the
// first is the scheduler's, the second the profiler's, so profiling never
// restarts the stopwatch).
//
// clock reads the calendar for the year and month, and the machine's
// monotonic clock for the rest: the first call fixes an offset from the
// local day, hour, minute and second, and later calls add the monotonic
// seconds to it. A change of the system time after the first call therefore
// moves only the year and month, and when the month changes the day keeps
// counting past its last day. The monotonic clock is 64-bit, so it never
// wraps.
#pragma once
#include <cstdint>
#include <ctime>

#include "engine/builtin.h"

int32_t clockBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t ticBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t tocBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The group's rows: the "@time" header, clock, tic, toc; ended by an empty row.
const BuiltinEntry* timeRows();

// Where clock reads the time: the calendar (seconds since the epoch) and the
// monotonic clock in seconds. The default sources are time() and
// CLOCK_MONOTONIC; a test puts its own (null restores the default) and
// forgets the offset, so that the next clock fixes it again.
struct ClockSources {
  time_t (*calendar)();
  double (*tickSeconds)();
};
void setClockSources(ClockSources sources);
