// The terminal mode of the real program: `orvpad --console` with lines on
// standard input. What it prints is compared with what the host core shows
// in the fake window for the same lines, so that these tests check the
// terminal layer and not the display of values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// The same lines typed into the host over the fake window.
struct CoreRun {
  std::string out, err, all;
};
CoreRun runInCore(const std::vector<std::string>& lines, const std::string& startup = "") {
  HostFixture f;
  if (!startup.empty()) f.writeFile("orvstartup.txt", startup);
  f.start();
  for (const std::string& l : lines) f.type(l);
  f.stop();
  return CoreRun{f.window.written[1], f.window.written[2], f.window.appended};
}

const std::vector<std::string> kLines = {
    "x = 1 + 2", "y", "x;", "z = 'caf\xC3\xA9';", "", "w = x * 2", "unknownFn(1)", "clc", "v = w - 1",
};

TEST(ConsoleMode, PrintsWhatTheWindowShowsOnTheTwoDescriptors) {
  TempFolder home;
  const RunResult r = runConsole(home, joined(kLines));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  const CoreRun core = runInCore(kLines);
  ASSERT_FALSE(core.out.empty());
  ASSERT_FALSE(core.err.empty());
  EXPECT_EQ(r.out, core.out);
  EXPECT_EQ(r.err, core.err);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);  // CR LF line ends became LF
}

TEST(ConsoleMode, MergedOutputKeepsTheOrderOfTheWrites) {
  TempFolder home;
  const RunResult r = runConsole(home, joined(kLines), true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, runInCore(kLines).all);
}

TEST(ConsoleMode, CrLfInputAndALastLineWithoutLineEnd) {
  TempFolder a, b;
  const RunResult lf = runConsole(a, joined(kLines), true);
  std::string crlf = joined(kLines, "\r\n");
  const RunResult r = runConsole(b, crlf, true);
  EXPECT_EQ(r.out, lf.out);
  TempFolder c;
  const RunResult last = runConsole(c, "a = 4;\nnoNewline");
  EXPECT_NE(last.err.find("noNewline"), std::string::npos);
  EXPECT_EQ(last.exitCode, 0);
}

TEST(ConsoleMode, NoPromptAndNoEchoWhenInputIsNotATerminal) {
  TempFolder home;
  const RunResult r = runConsole(home, "a = 1;\nb = a + 1;\n\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(ConsoleMode, EndOfInputRunsTheShutdown) {
  TempFolder home;
  writeWholeFile(home.path + "/orvhistory.txt", "before\n!!\n");
  const RunResult r = runConsole(home, "a = 1;\n\nb = 2;\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "before\n!!\na = 1;\n!!\nb = 2;\n!!\n");
  const std::string settings = readWholeFile(home.path + "/cfg/Quorvel/OrvPad.conf");
  EXPECT_NE(settings.find("mem=3072\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("digits=short\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("path=" + home.path + "/Lib\n"), std::string::npos) << settings;
}

TEST(ConsoleMode, StartupScriptRunsBeforeTheFirstLine) {
  TempFolder home;
  writeWholeFile(home.path + "/orvstartup.txt", "s = 41;\nt = s + 1\n");
  const RunResult r = runConsole(home, "s\n", true);
  EXPECT_EQ(r.out, runInCore({"s"}, "s = 41;\nt = s + 1\n").all);
  EXPECT_LT(r.out.find("t ="), r.out.find("s ="));
}

TEST(ConsoleMode, WithoutADisplayTheTerminalIsChosen) {
  TempFolder home;
  const RunResult r = runConsole(home, joined(kLines), true, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, runInCore(kLines).all);
}

TEST(ConsoleMode, CommandLineOptions) {
  TempFolder home;
  const RunResult help = runConsole(home, "", false, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--console"), std::string::npos);
  EXPECT_NE(help.out.find("ORVPAD_HOME"), std::string::npos);
  const RunResult bad = runConsole(home, "", false, {"--bogus"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--bogus"), std::string::npos);
}

TEST(ConsoleMode, CtrlCHaltsTheRunningLineAndTheNextLineRuns) {
  TempFolder home, scratch;
  RunningProgram p = startProgram({orvpadPath(), "--console"}, nullptr,
                                  {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg", "DISPLAY"},
                                  false, scratch);
  ASSERT_GT(p.pid, 0);
  sendInput(p, "while 1, end\n");
  sleepMilliseconds(400);
  ::kill(p.pid, SIGINT);
  sleepMilliseconds(100);
  sendInput(p, "k = 5;\nk\n");
  const RunResult r = finishProgram(p, 60);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // The halt is reported as the host core reports a halted line.
  HostFixture f;
  f.start();
  f.keys.held[keyDown] = true;
  f.type("while 1, end");
  f.keys.held[keyDown] = false;
  f.type("k = 5;");
  f.type("k");
  EXPECT_EQ(r.err, f.window.written[2]);
  EXPECT_EQ(r.out, f.window.written[1]);
}

}  // namespace

// With a fresh configuration the engine holds matrices of desktop size, and
// the memory it has not used yet is only reserved: an idle program is small.
TEST(ConsoleMode, AFreshConfigurationHoldsLargeMatricesAndStaysSmallWhenIdle) {
  TempFolder idle;
  const RunResult start = runConsole(idle, "");
  EXPECT_EQ(start.exitCode, 0);
  EXPECT_EQ(start.err, "");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_GT(start.maxRssKb, 0);
  EXPECT_LT(start.maxRssKb, 20 * 1024);  // kB
#endif
  TempFolder home;
  const RunResult r = runConsole(home,
                                 "A = rand(2000); B = A*A; C = A + B;\n"
                                 "x = rand(1, 5e7); y = x + 1;\n"
                                 "disp(size(C)), disp(size(y)), disp(all(y > x))\n");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "  2000  2000\n         1  50000000\ntrue\n");
  EXPECT_EQ(r.exitCode, 0);
}

// A memory setting the engine cannot use leaves no engine: the terminal says
// why and ends with status 1 instead of ignoring what is typed.
TEST(ConsoleMode, WithoutAnEngineTheTerminalSaysWhyAndFails) {
  TempFolder home;
  std::filesystem::create_directories(home.path + "/cfg/Quorvel");
  writeWholeFile(home.path + "/cfg/Quorvel/OrvPad.conf", "mem=5000\n");
  const RunResult r = runConsole(home, "x = 1\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("No engine: the memory setting mem=5000 is outside 1 to 4095 (MB)"), 0u) << r.err;
}
