#include "io/time.h"

#include <cmath>

#include "engine/stack.h"
#include "engine/status.h"

namespace {

time_t systemCalendar() { return time(nullptr); }

// Milliseconds of the monotonic clock, as seconds: clock's resolution.
double monotonicTickSeconds() {
  struct timespec t;
  if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0.0;
  const int64_t ms = int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  return double(ms) * 0.001;
}

ClockSources gSources = {&systemCalendar, &monotonicTickSeconds};

// Seconds from the start of day 0 of the month of the first call, less the
// monotonic seconds then; 0 until the first call.
double gClockOffset = 0.0;

// The stopwatch's state: the third of the host timer's base states.
void* stopwatchState(EngineContext* ctx) {
  return static_cast<uint8_t*>(ctx->timerState) + 2 * ctx->timerStateSize;
}

bool haveTimer(EngineContext* ctx) { return ctx->hostTimer != nullptr && ctx->timerState != nullptr; }

BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), 0, 0, 0, 0, maxOut);
}

}  // namespace

void setClockSources(ClockSources sources) {
  gSources.calendar = sources.calendar ? sources.calendar : &systemCalendar;
  gSources.tickSeconds = sources.tickSeconds ? sources.tickSeconds : &monotonicTickSeconds;
  gClockOffset = 0.0;
}

int32_t clockBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double* row = nullptr;
  if (int32_t st = pushNewMatrix(ctx, 1, 6, &row, nullptr); st != stOk) return st;
  const time_t now = gSources.calendar();
  struct tm local {};
  localtime_r(&now, &local);
  const double ticks = gSources.tickSeconds();
  if (gClockOffset == 0.0) {
    gClockOffset = double(local.tm_mday) * 86400 + double(local.tm_hour) * 3600 + double(local.tm_min) * 60 +
                   double(local.tm_sec) - ticks;
  }
  const double s = gClockOffset + ticks;
  // The reciprocals of a day, an hour and a minute, multiplied in double.
  const double r1 = 1.1574074074074073e-05, r2 = 0.0002777777777777778, r3 = 0.016666666666666666;
  const double day = std::floor(s * r1);
  const double hour = std::floor((s - day * 86400) * r2);
  const double minute = std::floor((s - day * 86400 - hour * 3600) * r3);
  row[0] = double(local.tm_year) + 1900;
  row[1] = double(local.tm_mon) + 1;
  row[2] = day;
  row[3] = hour;
  row[4] = minute;
  row[5] = s - day * 86400 - hour * 3600 - minute * 60;
  return stOk;
}

int32_t ticBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  if (haveTimer(ctx)) ctx->hostTimer(stopwatchState(ctx), 1, 1);
  return stOk;
}

int32_t tocBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  // Without a host timer the stopwatch stands still.
  const double seconds = haveTimer(ctx) ? ctx->hostTimer(stopwatchState(ctx), 1, 0) : 0.0;
  return pushRealScalar(ctx, seconds);
}

const BuiltinEntry* timeRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@time", BuiltinFn{}, 0, 0, 0, 0, 0),
      row("clock", &clockBuiltin, 1),
      row("tic", &ticBuiltin, 0),
      row("toc", &tocBuiltin, 1),
      BuiltinEntry{},
  };
  return rows;
}
