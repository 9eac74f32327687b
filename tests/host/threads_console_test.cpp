// Language threads in the real program on the real clock: they run from the
// host's timer beside the command line, which takes and runs typed lines
// meanwhile, and Ctrl-C stops every one of them. The tests wait generously
// and assert the order of what was printed, never how long anything took;
// one bounds, generously, the share of its wall time a waiting line spends
// on the processor.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

int count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The program in console mode, with its settings in `home`.
RunningProgram startConsole(const TempFolder& home, const TempFolder& scratch) {
  return startProgram({orvpadPath(), "--console"}, nullptr,
                      {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg", "DISPLAY",
                       "WAYLAND_DISPLAY"},
                      false, scratch);
}

TEST(ThreadsConsole, ThreadsRunBesideTypedLinesAndCtrlCStopsThemAll) {
  TempFolder home, scratch;
  RunningProgram p = startConsole(home, scratch);
  ASSERT_GT(p.pid, 0);
  // One thread that prints and sleeps, one that never sleeps.
  sendInput(p, "function ticker(), while true, disp('tick'); threadsleep(0.05); end\n");
  sendInput(p, "function spin(), while true, end\n");
  sendInput(p, "threadnew('ticker'); threadnew('spin');\n");
  ASSERT_TRUE(waitForOutput(p, "tick"));
  // The command line takes lines while the threads run.
  sendInput(p, "disp('typed')\n");
  ASSERT_TRUE(waitForOutput(p, "typed"));
  // The next line is typed once the break has been taken (on a loaded
  // machine that can take longer than a person would wait).
  ::kill(p.pid, SIGINT);
  ASSERT_TRUE(waitForOutput(p, "Execution halted", &p.errPath));
  sendInput(p, "disp('after')\n");
  const RunResult r = finishProgram(p, 60);
  ASSERT_FALSE(r.timedOut);
  const size_t typed = r.out.find("typed"), after = r.out.find("after");
  ASSERT_NE(typed, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  EXPECT_GE(count(r.out.substr(0, typed), "tick"), 1);
  EXPECT_EQ(count(r.out.substr(after), "tick"), 0) << r.out;
  EXPECT_NE(r.err.find("Execution halted"), std::string::npos) << r.err;
}

// The processor time the process has used so far (user and system), in
// seconds; negative when /proc cannot tell.
double processorSeconds(int pid) {
  const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // After the name: state (field 3) ... utime (14), stime (15).
  size_t at = close + 2;
  for (int field = 3; field < 14 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
  if (at == std::string::npos || at == 0) return -1;
  char* end = nullptr;
  const double user = std::strtod(stat.c_str() + at, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) / double(sysconf(_SC_CLK_TCK));
}

double wallSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A typed line that waits for a semaphore a sleeping thread holds: the
// program naps while nothing can run instead of asking the engine again at
// once, and the line still completes when the thread lets go.
TEST(ThreadsConsole, ALineWaitingForASleepingThreadTakesLittleProcessorTime) {
  TempFolder home, scratch;
  RunningProgram p = startConsole(home, scratch);
  ASSERT_GT(p.pid, 0);
  sendInput(p, "function holder(s), semaphorelock(s); disp('holding'); threadsleep(2); semaphoreunlock(s);\n");
  sendInput(p, "s = semaphorenew; threadnew('holder', [], s);\n");
  ASSERT_TRUE(waitForOutput(p, "holding"));
  const double cpu0 = processorSeconds(p.pid), wall0 = wallSeconds();
  ASSERT_GE(cpu0, 0);
  sendInput(p, "semaphorelock(s); disp('got')\n");
  ASSERT_TRUE(waitForOutput(p, "got"));
  const double cpu = processorSeconds(p.pid) - cpu0, wall = wallSeconds() - wall0;
  sendInput(p, "exit\n");
  const RunResult r = finishProgram(p, 60);
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("got"), std::string::npos) << r.out;
  // The thread sleeps 2 s, most of which the line waits through; a host that
  // asks again at once spends all of it on one core.
  EXPECT_GT(wall, 0.5);
  EXPECT_LT(cpu, 0.4 * wall) << cpu << " s of processor time in " << wall << " s";
}

// A deadlock: a typed line waits for a semaphore that it holds itself while
// threads wait for others that nobody will unlock. The turns go round the
// waiting threads for ever, and Ctrl-C still stops the line.
TEST(ThreadsConsole, CtrlCStopsALineWaitingBesideWaitingThreads) {
  TempFolder home, scratch;
  RunningProgram p = startConsole(home, scratch);
  ASSERT_GT(p.pid, 0);
  sendInput(p, "function waiter(s), semaphorelock(s); disp('never');\n");
  sendInput(p, "a = semaphorenew; semaphorelock(a); threadnew('waiter', [], a);\n");
  sendInput(p, "b = semaphorenew; semaphorelock(b); threadnew('waiter', [], b);\n");
  sendInput(p, "disp('locking'); semaphorelock(b)\n");
  ASSERT_TRUE(waitForOutput(p, "locking"));
  ::kill(p.pid, SIGINT);
  ASSERT_TRUE(waitForOutput(p, "Execution halted", &p.errPath));
  sendInput(p, "disp('after')\n");
  sendInput(p, "exit\n");
  const RunResult r = finishProgram(p, 60);
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("after"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
}

}  // namespace
