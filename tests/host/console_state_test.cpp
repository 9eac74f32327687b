// The console input state machine and the road of a line (over a scripted
// engine), the output buffer rules and the console hooks.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/stream.h"
#include "tests/host/host_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// A scripted engine: executeCommandLine and runCode answer the statuses of a
// script one after the other. A step that reads asks the stream layer for a
// line on descriptor 0 first (through the host's "+read" hook); while the
// hook answers 223 the step stays, as the machine retries the instruction.

struct Step {
  int32_t status;
  bool reads = false;
  int32_t capacity = 64;
};

struct Script {
  EngineContext* ctx = nullptr;
  std::deque<Step> steps;
  std::vector<std::string> log;
};
Script* gScript = nullptr;

int32_t nextAnswer() {
  Script* s = gScript;
  if (s->steps.empty()) return stOk;
  Step step = s->steps.front();
  if (step.reads) {
    char buffer[256];
    int32_t count = 0;
    const int32_t st = streamRead(s->ctx, 0, buffer, step.capacity, 1, &count);
    if (st == stWaitInput) {
      s->log.push_back("read waits");
      return stWaitInput;
    }
    s->log.push_back("read '" + std::string(buffer, size_t(count)) + "'");
  }
  s->steps.pop_front();
  return step.status;
}

int32_t scriptedExecute(EngineContext* ctx, const char* text, int32_t length, bool) {
  gScript->ctx = ctx;
  gScript->log.push_back("execute " + std::string(text, size_t(length)));
  return nextAnswer();
}

int32_t scriptedRun(EngineContext* ctx, int32_t yield) {
  gScript->ctx = ctx;
  gScript->log.push_back(yield ? "run" : "tick");
  return nextAnswer();
}

int32_t scriptedUnwind(EngineContext*, int32_t target) {
  gScript->log.push_back("unwind " + std::to_string(target));
  return stOk;
}

struct ScriptedHost : HostFixture {
  Script script;
  ScriptedHost() {
    gScript = &script;
    ops.executeCommandLine = &scriptedExecute;
    ops.runCode = &scriptedRun;
    ops.unwindFrames = &scriptedUnwind;
  }
  ~ScriptedHost() { gScript = nullptr; }
  void expect(std::initializer_list<Step> steps) { script.steps.insert(script.steps.end(), steps); }
  std::vector<std::string> takeLog() {
    std::vector<std::string> l = script.log;
    script.log.clear();
    return l;
  }
  std::vector<std::string> historyEntries() {
    std::vector<std::string> v;
    for (int32_t i = 0; i < historyCount(host->history); ++i) {
      const char* t;
      int32_t n;
      historyEntry(host->history, i, &t, &n);
      v.emplace_back(t, size_t(n));
    }
    return v;
  }
};

using Log = std::vector<std::string>;

// How a line ends, by the final status of the run.
TEST(ConsoleInput, FinalStatusDecidesTheUnwinding) {
  struct Case {
    int32_t final;
    bool unwound;
  };
  const std::vector<Case> cases = {
      {stOk, false},           {stDebugging, false}, {stWaitInput, false}, {stHalted, true},
      {stUndefFunOrVar, true}, {-5, true},           {stRetryLater, true},
  };
  for (const Case& c : cases) {
    ScriptedHost f;
    f.start();
    f.takeLog();
    f.expect({{stSuspended}, {stSuspended}, {c.final}});
    f.type("line");
    Log expected = {"execute line", "run", "run"};
    if (c.unwound) expected.push_back("unwind -1");
    EXPECT_EQ(f.takeLog(), expected) << "final status " << c.final;
    EXPECT_EQ(f.window.commandText, "") << c.final;
    EXPECT_EQ(f.window.caption, "Execute") << c.final;
  }
}

TEST(ConsoleInput, ProgramWaitingForInputTakesTheNextLine) {
  ScriptedHost f;
  f.start();
  f.takeLog();
  f.expect({{stSuspended}, {stOk, true}});
  f.type("x = input");
  EXPECT_EQ(f.takeLog(), (Log{"execute x = input", "run", "read waits"}));
  EXPECT_EQ(f.host->input.state, inputWaiting);
  EXPECT_EQ(f.window.caption, "Enter");
  // The next line is the program's input: handed over, read, not executed.
  f.type("forty two");
  EXPECT_EQ(f.takeLog(), (Log{"run", "read 'forty two'"}));
  EXPECT_EQ(f.host->input.state, inputIdle);
  EXPECT_EQ(f.window.caption, "Execute");
  // Both lines are in the history.
  EXPECT_EQ(f.historyEntries(), (Log{"x = input", "forty two"}));
  // The line after it runs as a command again.
  f.expect({{stOk}});
  f.type("y");
  EXPECT_EQ(f.takeLog(), (Log{"execute y"}));
}

TEST(ConsoleInput, HandedLineIsOwnedCutToTheCapacityAndCarriesCrAsLf) {
  ScriptedHost f;
  f.start();
  f.expect({{stSuspended}, {stOk, true, 5}});
  f.type("s = input");
  std::string line = "ab\rcdefgh";
  submitCommandLine(f.host, line.data(), int32_t(line.size()));
  line.assign("zzzzzzzzz");  // the host kept its own copy
  const Log log = f.takeLog();
  EXPECT_EQ(log.back(), "read 'ab\ncd'");
}

TEST(ConsoleInput, UnwindingResetsTheInputState) {
  ScriptedHost f;
  f.start();
  f.expect({{stSuspended}, {stOk, true}});
  f.type("wait");
  ASSERT_EQ(f.host->input.state, inputWaiting);
  // The answer is handed over, but the program fails before reading it.
  f.script.steps.clear();
  f.expect({{stUndefFunOrVar}});
  f.type("answer");
  EXPECT_EQ(f.host->input.state, inputIdle);
  EXPECT_TRUE(f.host->input.pending.empty());
  EXPECT_EQ(f.window.caption, "Execute");
  f.takeLog();
  f.expect({{stOk}});
  f.type("next");
  EXPECT_EQ(f.takeLog(), (Log{"execute next"}));
}

TEST(ConsoleInput, LineTypedWhileAHandedLineIsUnreadRunsAsACommand) {
  ScriptedHost f;
  f.start();
  f.expect({{stSuspended}, {stOk, true}});
  f.type("wait");
  f.script.steps.clear();
  f.expect({{stOk}});  // the run ends without reading the line
  f.type("unread");
  EXPECT_EQ(f.host->input.state, inputHanded);
  f.takeLog();
  f.expect({{stOk}});
  f.type("command");
  EXPECT_EQ(f.takeLog(), (Log{"execute command"}));
  EXPECT_EQ(f.host->input.state, inputIdle);
}

TEST(ConsoleInput, StartupScriptWaitingForInputIsUnwoundAndSwallowsNothing) {
  ScriptedHost f;
  f.writeFile("orvstartup.txt", "x = input");
  f.expect({{stSuspended}, {stOk, true}});
  f.start();
  EXPECT_EQ(f.takeLog(), (Log{"execute x = input", "run", "read waits", "unwind -1"}));
  EXPECT_EQ(f.host->input.state, inputIdle);
  EXPECT_EQ(f.window.caption, "Execute");
  f.script.steps.clear();
  f.expect({{stOk}});
  f.type("first");
  EXPECT_EQ(f.takeLog(), (Log{"execute first"}));
}

TEST(ConsoleInput, StartupScriptStatusesThatAreUnwound) {
  struct Case {
    int32_t final;
    bool unwound;
  };
  for (const Case& c :
       std::vector<Case>{{stOk, false}, {stDebugging, false}, {stUndefVar, true}, {stHalted, true}}) {
    ScriptedHost f;
    f.writeFile("orvstartup.txt", "s");
    f.expect({{stSuspended}, {c.final}});
    f.start();
    Log expected = {"execute s", "run"};
    if (c.unwound) expected.push_back("unwind -1");
    EXPECT_EQ(f.takeLog(), expected) << c.final;
  }
  ScriptedHost missing;
  missing.start();
  EXPECT_TRUE(missing.takeLog().empty());
  EXPECT_EQ(runStartupFile(missing.host, "orvstartup.txt"), stFileNotFound);
}

TEST(ConsoleInput, EmptyExecuteOnlyTogglesTheView) {
  ScriptedHost f;
  f.start();
  f.takeLog();
  f.window.calls.clear();
  f.type("");
  EXPECT_TRUE(f.host->graphicsView);
  EXPECT_TRUE(f.window.graphicsView);
  f.type("");
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_TRUE(f.takeLog().empty());
  EXPECT_EQ(historyCount(f.host->history), 0);
  EXPECT_EQ(f.window.calls, (Log{"view graphics", "view text"}));
}

TEST(ConsoleInput, TimerRunsTheMachineWithoutYieldAndLooksAtNothing) {
  ScriptedHost f;
  f.start();
  EXPECT_EQ(f.window.timerPeriod, 10);
  f.takeLog();
  f.expect({{stUndefVar}});
  onTimer(f.host);
  EXPECT_EQ(f.takeLog(), (Log{"tick"}));
}

TEST(ConsoleInput, AfterTheRunTheViewFollowsTheLastRequest) {
  ScriptedHost f;
  f.start();
  f.type("");  // graphics view
  ASSERT_TRUE(f.window.graphicsView);
  f.expect({{stOk}});
  f.host->viewUpdateRequest = viewText;  // as a write during the run does
  f.type("print");
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(f.host->viewUpdateRequest, viewNothing);
  f.expect({{stOk}});
  f.host->viewUpdateRequest = viewFigure;
  f.type("plot");
  EXPECT_TRUE(f.window.graphicsView);
}

// ---------------------------------------------------------------------------
// Output buffer and hooks (real engine)

struct HookHost : HostFixture {
  HookHost() { start(); }
  EntryData self() const { return EntryData(reinterpret_cast<intptr_t>(host)); }
  int32_t write(const std::string& s, int32_t fd = 1) {
    return consoleWrite(host->engine, fd, s.data(), int32_t(s.size()), self());
  }
  int32_t buffering(int32_t on, int32_t fd = 1) { return consoleBuffering(host->engine, fd, on, self()); }
};

TEST(ConsoleOutput, WritesGoToTheWindowAtOnceUnlessBuffered) {
  HookHost f;
  f.takeOutput();
  EXPECT_EQ(f.write("a"), stOk);
  EXPECT_EQ(f.takeOutput(), "a");
  EXPECT_EQ(f.host->viewUpdateRequest, viewText);
  EXPECT_EQ(f.buffering(1), stOk);
  EXPECT_EQ(f.buffering(1), stOk);
  f.write("b");
  f.write("c", 2);
  EXPECT_EQ(f.takeOutput(), "");
  f.buffering(0);
  EXPECT_EQ(f.takeOutput(), "");  // depth 1 still
  f.buffering(0);
  EXPECT_EQ(f.takeOutput(), "bc");
  EXPECT_EQ(f.window.written[2], "c");
  // Off without on leaves the depth at 0 and flushes nothing.
  f.buffering(0);
  EXPECT_EQ(f.host->bufferingDepth, 0);
  f.buffering(1);
  EXPECT_EQ(f.host->bufferingDepth, 1);
}

TEST(ConsoleOutput, BufferHoldsLessThan512Units) {
  HookHost f;
  f.buffering(1);
  f.takeOutput();
  f.write(std::string(511, 'x'));
  EXPECT_EQ(f.takeOutput(), "");
  EXPECT_EQ(f.host->bufferedCount, 511);
  f.write("y");  // 511 + 1 is not below 512: buffer, then the new text
  EXPECT_EQ(f.takeOutput(), std::string(511, 'x') + "y");
  EXPECT_EQ(f.host->bufferedCount, 0);
  // 600 characters in one write go out at once, after what was buffered.
  f.write("abc");
  f.write(std::string(600, 'z'));
  EXPECT_EQ(f.takeOutput(), "abc" + std::string(600, 'z'));
  // Units are counted, not bytes: 300 two-byte characters are 300 units.
  std::string e;
  for (int i = 0; i < 300; ++i) e += "\xC3\xA9";
  f.write(e);
  EXPECT_EQ(f.host->bufferedCount, 300);
}

TEST(ConsoleOutput, ClcEmptiesTheWindowButNotTheBuffer) {
  HookHost f;
  f.write("shown");
  f.buffering(1);
  f.write("held");
  f.host->viewUpdateRequest = viewNothing;
  EXPECT_EQ(clcBuiltin(f.host->engine, 0, 0, f.self()), stOk);
  EXPECT_EQ(f.window.output, "");
  EXPECT_EQ(f.host->viewUpdateRequest, viewText);
  f.buffering(0);
  EXPECT_EQ(f.window.output, "held");
}

TEST(ConsoleOutput, TextConversionAndLineEnds) {
  HookHost f;
  f.takeOutput();
  f.write("\xC3\xA9");
  EXPECT_EQ(f.takeOutput(), "\xC3\xA9");
  f.write("\xA9");
  EXPECT_EQ(f.takeOutput(), "\xEF\xBF\xBD");  // an invalid byte shows as U+FFFD
  // Every byte reaches the window layer as written (that layer adapts line
  // ends to its text control), so fprintf's count is what arrives.
  f.write("a\r\nb\rc\r");
  EXPECT_EQ(f.takeOutput(), "a\r\nb\rc\r");
  // The engine's line end for this row is LF.
  (void)streamWrite(f.host->engine, 1, "x", -1);  // the test checks the effect, not the answer
  (void)streamNewline(f.host->engine, 1);
  (void)streamWrite(f.host->engine, 2, "err", -1);
  (void)streamNewline(f.host->engine, 2);
  EXPECT_EQ(f.takeOutput(), "x\nerr\n");
  EXPECT_EQ(f.window.written[2], "err\n");
}

TEST(ConsoleOutput, HooksServeOnlyTheirDescriptorsAndDropTextWithoutAWindow) {
  HookHost f;
  EXPECT_EQ(f.write("x", 0), stBadFileID);
  EXPECT_EQ(f.write("x", 3), stBadFileID);
  EXPECT_EQ(f.buffering(1, 5), stBadFileID);
  char b[4];
  int32_t n = -1;
  EXPECT_EQ(consoleRead(f.host->engine, 1, b, 4, &n, 0), stBadFileID);
  f.takeOutput();
  EXPECT_EQ(consoleWrite(f.host->engine, 1, "lost", 4, 0), stOk);
  EXPECT_EQ(consoleWrite(f.host->engine, 1, "lost", 4, EntryData(12345)), stOk);
  EXPECT_EQ(consoleBuffering(f.host->engine, 1, 1, 0), stOk);
  EXPECT_EQ(f.host->bufferingDepth, 0);
  EXPECT_EQ(f.takeOutput(), "");
}

// ---------------------------------------------------------------------------
// A program of the real engine that reads a line through the host.

std::string gReadText;

int32_t readlineBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  double capacity = 64;
  if (nargin == 1 && getRealScalar(ctx, 0, &capacity) != stOk) return stWrongTypeArg;
  char buffer[64];
  int32_t count = 0;
  const int32_t want = capacity < 1 ? 1 : capacity > 64 ? 64 : int32_t(capacity);
  const int32_t st = streamRead(ctx, 0, buffer, want, 1, &count);
  if (st != stOk) return st;  // 223: the machine runs this call again later
  gReadText.assign(buffer, size_t(count));
  if (nargin == 1) dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, count);
}

BuiltinEntry testRow(const char* name, BuiltinFunction fn, uint8_t maxIn) {
  BuiltinEntry e{};
  e.fn = entryFn(fn);
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.maxIn = maxIn;
  e.minOut = 1;
  e.maxOut = 1;
  return e;
}

TEST(ConsoleInput, RealProgramReadsTheTypedLine) {
  static BuiltinEntry rows[2] = {testRow("readline", &readlineBuiltin, 1), BuiltinEntry{}};
  HostFixture f;
  gEngineMainTable = rows;  // the engine's rows behind the host's
  f.start();
  f.type("n = readline();");
  EXPECT_EQ(f.window.caption, "Enter");
  EXPECT_EQ(f.host->input.state, inputWaiting);
  f.type("hello\xC3\xA9");
  EXPECT_EQ(gReadText, "hello\xC3\xA9");
  EXPECT_EQ(f.window.caption, "Execute");
  EXPECT_EQ(f.host->input.state, inputIdle);
  // The input line is cut to what the program asks for.
  f.type("m = readline(3);");
  f.type("abcdef");
  EXPECT_EQ(gReadText, "abc");
  // An error while waiting is impossible; a halt while running unwinds.
  f.takeOutput();
  f.type("unknownName");
  EXPECT_NE(f.window.written[2].find("unknownName"), std::string::npos);
  EXPECT_EQ(f.window.caption, "Execute");
}

TEST(ConsoleInput, BreakKeysHaltARunningProgram) {
  HostFixture f;
  f.start();
  f.keys.held[keyRight] = true;
  f.type("while 1, end");
  EXPECT_GT(f.keys.polls, 0);
  f.keys.held[keyRight] = false;
  EXPECT_EQ(f.window.caption, "Execute");
  EXPECT_FALSE(f.window.written[2].empty());  // the engine reported the halt
  f.takeOutput();
  f.type("z = 3;");
  f.type("zz");
  EXPECT_NE(f.takeOutput().find("zz"), std::string::npos);  // the workspace is usable: an error names zz
}

}  // namespace
