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
  EXPECT_EQ(r.exitCode, 1);  // unknownFn(1) failed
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
  EXPECT_EQ(r.exitCode, 1);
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
  EXPECT_EQ(last.exitCode, 1);
}

// A line read by fgetl(0) that is longer than its buffer is cut, the rest
// of it dropped: the character the cut splits goes with the rest (no NUL is
// left of it), and the next line still runs as a command.
TEST(ConsoleMode, ALongInputLineIsCutAndTheNextLineRuns) {
  TempFolder home;
  std::filesystem::create_directories(home.path + "/cfg/Quorvel");
  writeWholeFile(home.path + "/cfg/Quorvel/OrvPad.conf", "mem=1\n");  // a line buffer of some 16000 characters
  std::string euros;
  for (int k = 0; k < 30000; ++k) euros += "\xE2\x82\xAC";
  const RunResult r =
      runConsole(home, "l = fgetl(0); disp(sum(l == 0)), disp(all(l == 8364))\n" + euros + "\ndisp(5)\n", true);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "     0\ntrue\n     5\n");
}

// Piped lines are taken as typed lines: a block, a function or a bracket
// over several lines runs as one command, and a command the input leaves
// open runs as it stands and says what it lacks.
TEST(ConsoleMode, PipedLinesMakeCommandsOverSeveralLines) {
  TempFolder home;
  const RunResult r = runConsole(home,
                                 "for k = 1:2\n  disp(k)\nend\n"
                                 "function r = twice(x)\n  r = 2 * x;\nendfunction\n"
                                 "disp(twice(4))\n"
                                 "v = [1, ...\n 2]\n");
  EXPECT_EQ(r.out, "     1\n     2\n     8\nv =\n     1     2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"),
            "for k = 1:2\n  disp(k)\nend\n!!\nfunction r = twice(x)\n  r = 2 * x;\nendfunction\n!!\n"
            "disp(twice(4))\n!!\nv = [1, ...\n 2]\n!!\n");
  TempFolder open;
  const RunResult unended = runConsole(open, "disp(1)\nwhile true\n  disp(2)\n");
  EXPECT_EQ(unended.out, "     1\n");
  EXPECT_NE(unended.err.find("Unbounded language construct"), std::string::npos) << unended.err;
  EXPECT_EQ(unended.exitCode, 1);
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
  EXPECT_EQ(r.exitCode, 1);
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

// A failing piped line is reported and the next one still runs; the status
// tells that one failed. `exit` and `quit` end the input with the shutdown.
TEST(ConsoleMode, PipedLinesAllRunAndAFailureGivesStatusOne) {
  TempFolder home;
  const RunResult r = runConsole(home, "a = 2;\nb = [1 2] * [3 4];\nc = a + 1\n", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, runInCore({"a = 2;", "b = [1 2] * [3 4];", "c = a + 1"}).all);
  EXPECT_NE(r.out.find("c ="), std::string::npos);
  for (const char* word : {"exit", "quit;", "  exit  "}) {
    TempFolder h;
    const RunResult e = runConsole(h, std::string("d = 7;\n") + word + "\nd\n", true);
    EXPECT_EQ(e.exitCode, 0) << word;
    EXPECT_EQ(e.out, "") << word;  // the line after it never ran
    EXPECT_EQ(readWholeFile(h.path + "/orvhistory.txt"), "d = 7;\n!!\n") << word;
  }
}

// A script file runs as one text: blocks span lines, an error stops it with
// its location and the status 1; a script that runs to the end gives 0.
TEST(ConsoleMode, ScriptFileRunsAsOneText) {
  TempFolder home;
  const std::string script =
      "total = 0;\n"
      "for k = 1:3\n"
      "  if k > 1\n"
      "    total = total + k;\n"
      "  end\n"
      "end\n"
      "total\n"
      "bad = [1 2] * [3 4];\n"
      "after = 1\n";
  writeWholeFile(home.path + "/script.txt", script);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{home.path + "/script.txt"}, {"--console", home.path + "/script.txt"}}) {
    const RunResult r = runConsole(home, "never = 1\n", false, args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "total =\n     5\n");  // nothing after the error, no typed line
    EXPECT_NE(r.err.find("(8)"), std::string::npos) << r.err;
  }
  writeWholeFile(home.path + "/fine.txt", "x = 3;\nwhile x > 0\n  x = x - 1;\nend\nx\n");
  const RunResult fine = runConsole(home, "", false, {home.path + "/fine.txt"});
  EXPECT_EQ(fine.exitCode, 0);
  EXPECT_EQ(fine.out, "x =\n     0\n");
  const RunResult missing = runConsole(home, "", false, {home.path + "/none.txt"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("none.txt"), std::string::npos);
}

// SIGTERM and SIGHUP stop a running line and end the program through the
// shutdown: the history and the settings are written.
TEST(ConsoleMode, TerminationSignalsRunTheShutdown) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    TempFolder home, scratch;
    RunningProgram p = startProgram({orvpadPath(), "--console"}, nullptr,
                                    {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg",
                                     "DISPLAY"},
                                    false, scratch);
    ASSERT_GT(p.pid, 0);
    sendInput(p, "q = 1;\ndisp('looping'), while 1, end\n");
    // The signal comes once the loop runs (a loaded machine can take longer
    // than any fixed wait to get there).
    ASSERT_TRUE(waitForOutput(p, "looping")) << sig;
    ::kill(p.pid, sig);  // the input stays open: the signal alone ends it
    const RunResult r = finishProgram(p, 60);
    ASSERT_FALSE(r.timedOut) << sig;
    EXPECT_EQ(r.exitCode, 0) << sig;
    EXPECT_EQ(readWholeFile(home.path + "/orvhistory.txt"), "q = 1;\n!!\ndisp('looping'), while 1, end\n!!\n") << sig;
    EXPECT_NE(readWholeFile(home.path + "/cfg/Quorvel/OrvPad.conf").find("mem="), std::string::npos) << sig;
  }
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
