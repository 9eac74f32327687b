// Language threads in the real program on the real clock: they run from the
// host's timer beside the command line, which takes and runs typed lines
// meanwhile, and Ctrl-C stops every one of them. The test waits generously
// and asserts only the order of what was printed, never how long anything
// took.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

int count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Waits until the program's standard output (or, with `path`, another of
// its files) holds `word` (at most 20 s).
bool waitForOutput(const RunningProgram& p, const std::string& word, const std::string* path = nullptr) {
  for (int waited = 0; waited < 20000; waited += 20) {
    if (readWholeFile(path ? *path : p.outPath).find(word) != std::string::npos) return true;
    sleepMilliseconds(20);
  }
  return false;
}

TEST(ThreadsConsole, ThreadsRunBesideTypedLinesAndCtrlCStopsThemAll) {
  TempFolder home, scratch;
  RunningProgram p = startProgram({orvpadPath(), "--console"}, nullptr,
                                  {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg", "DISPLAY",
                                   "WAYLAND_DISPLAY"},
                                  false, scratch);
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

}  // namespace
