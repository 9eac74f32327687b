// tic and toc against the machine's monotonic clock through the host's own
// timer, and clock against the local calendar, with real and with made-up
// time sources.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <thread>

#include "engine/stack.h"
#include "host/host.h"
#include "io/time.h"
#include "tests/engine/engine_fixture.h"

namespace {

double monotonicSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TimeTest : ::testing::Test {
  EngineBlock engine{1 << 20};
  EngineContext* c = engine.ctx;
  alignas(8) uint8_t states[kTimerStates * kTimerStateBytes] = {};
  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    setHostTimer(c, &elapsedSeconds, states, kTimerStateBytes);
  }
  void TearDown() override { setClockSources(ClockSources{}); }

  double toc() {
    EXPECT_EQ(tocBuiltin(c, 0, 1, 0), 0);
    double x = -1;
    EXPECT_EQ(popRealScalar(c, &x), 0);
    return x;
  }
  std::vector<double> clockRow() {
    EXPECT_EQ(clockBuiltin(c, 0, 1, 0), 0);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(popMatrix(c, &rows, &cols, &re, &im), 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 6);
    EXPECT_EQ(im, nullptr);
    return std::vector<double>(re, re + 6);
  }
};

TEST_F(TimeTest, TocMeasuresTheMonotonicClockSinceTic) {
  const double before = monotonicSeconds();
  ASSERT_EQ(ticBuiltin(c, 0, 0, 0), 0);
  const double after = monotonicSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const double inner = monotonicSeconds() - after;
  const double first = toc();
  const double outer = monotonicSeconds() - before;
  EXPECT_GE(first, inner - 1e-6);
  EXPECT_LE(first, outer + 1e-6);
  const double second = toc();  // toc does not restart the stopwatch
  EXPECT_GT(second, first);
  // Restarting the profiler's and the scheduler's states leaves it running.
  elapsedSeconds(states, 0, 1);
  elapsedSeconds(states + kTimerStateBytes, 1, 1);
  EXPECT_GE(toc(), second);
  ASSERT_EQ(ticBuiltin(c, 0, 0, 0), 0);
  EXPECT_LT(toc(), second);
}

TEST_F(TimeTest, ClockGivesTheLocalDateAndTime) {
  const time_t now = time(nullptr);
  const std::vector<double> row = clockRow();
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(row[0], local.tm_year + 1900);
  EXPECT_EQ(row[1], local.tm_mon + 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row[i], std::floor(row[i])) << i;
  EXPECT_GE(row[5], 0.0);
  EXPECT_LT(row[5], 60.0);
  const double clockSeconds = row[2] * 86400 + row[3] * 3600 + row[4] * 60 + row[5];
  const double localSeconds = local.tm_mday * 86400.0 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_NEAR(clockSeconds, localSeconds, 2.0);
}

// Made-up sources: a calendar the test sets and a monotonic clock it moves.
time_t gCalendar = 0;
double gTicks = 0;
time_t calendar() { return gCalendar; }
double ticks() { return gTicks; }

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST_F(TimeTest, ClockFollowsTheMonotonicClockAfterItsFirstCall) {
  setClockSources(ClockSources{&calendar, &ticks});
  gCalendar = localTime(2026, 1, 31, 23, 59, 58);
  gTicks = 5.0e6;  // far past any 32-bit millisecond wrap of the old tick counters
  EXPECT_EQ(clockRow(), (std::vector<double>{2026, 1, 31, 23, 59, 58}));

  // 2.25 s later the month has changed: the day counts on past its last day.
  gCalendar = localTime(2026, 2, 1, 0, 0, 0);
  gTicks += 2.25;
  EXPECT_EQ(clockRow(), (std::vector<double>{2026, 2, 32, 0, 0, 0.25}));

  // The system time is set back a week: only year and month follow it.
  gCalendar = localTime(2026, 1, 25, 12, 0, 0);
  gTicks += 3600 + 61.5;
  EXPECT_EQ(clockRow(), (std::vector<double>{2026, 1, 32, 1, 1, 1.75}));
}

}  // namespace
