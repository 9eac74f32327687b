// The debugger's engine side: the breakpoint table as it grows and shrinks,
// the texts of breakpoints and of the current stop, a stop by the interrupt
// key that holds the machine until it is released, and listings of lines
// beyond four digits. The language-level behaviour (stops, stepping, the
// stack, echo) is in tests/transcripts/debugger.orvt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/debugger.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "tests/compiler/library_fixture.h"
#include "tests/engine/thread_fixture.h"

namespace {

// An engine as the host sets it up, with the debugger's rows and the
// library "steps" served from memory.
struct DebugEngine {
  EngineBlock block;
  EngineContext* c;
  TestHost host;
  MemoryLibraries libraries;

  explicit DebugEngine(const std::string& steps) : block(1 << 21), c(block.ctx), host(c), libraries(c) {
    EXPECT_EQ(registerFunctionTable(c, librarySourceTable(), false), 0);
    EXPECT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0);
    setCompileOptions(c, 4, false);
    setEmitLineInfo(c, true);
    setTextEncoding(c, 'u');
    initBaseWorkspace(c);
    libraries.files["steps.orl"] = steps;
  }

  int32_t type(const std::string& line) { return host.typeLine(line, -1); }
  std::string text(int32_t k, bool withLine, int32_t capacity = 101) {
    std::string buffer(size_t(capacity), '\x7f');
    int32_t line = -99;
    const int32_t st = breakpointText(c, k, withLine, buffer.data(), capacity, &line);
    if (st != stOk) return "status " + std::to_string(st);
    return std::string(buffer.c_str()) + " @" + std::to_string(line);
  }
};

const char kSteps[] =
    "function y = inner(x)\n"
    "  y = x * 2;\n"
    "  y = y + 1;\n"
    "\n"
    "function z = outer(a)\n"
    "  z = inner(a) + 100;\n"
    "\n"
    "function spin(n)\n"
    "  k = 0;\n"
    "  while k < n\n"
    "    k = k + 1;\n"
    "  end\n"
    "function r = halting(v)\n"
    "  r = v + 1;\n"
    "  dbhalt;\n"
    "  r = r * 3;\n";

TEST(Debugger, TableGrowsKeepsOrderAndIsFreedWhenEmpty) {
  DebugEngine e(kSteps);
  ASSERT_EQ(e.type("use steps"), stOk);
  // Nine breakpoints: the table of 8 cells grows to 16 and keeps its pairs.
  for (int32_t line = 1; line <= 9; ++line) ASSERT_EQ(addBreakpoint(e.c, "inner", 0, line), stOk) << line;
  EXPECT_EQ(breakpointCount(e.c), 9);
  EXPECT_EQ(variableBlockCells(e.c, e.c->breakpoints), 16);
  for (int32_t k = 0; k < 9; ++k)
    EXPECT_EQ(e.text(k, true), "steps/inner;" + std::to_string(k + 1) + " @" + std::to_string(k + 1));
  // An unknown name changes nothing.
  EXPECT_EQ(addBreakpoint(e.c, "nofn", 0, 1), stUndefFun);
  EXPECT_EQ(addBreakpoint(e.c, "a:b", 0, 1), stBadArg);
  EXPECT_EQ(breakpointCount(e.c), 9);

  // By index: the following pairs move down; past the end 47.
  EXPECT_EQ(removeBreakpoint(e.c, nullptr, 0, 0), stOk);
  EXPECT_EQ(e.text(0, true), "steps/inner;2 @2");
  EXPECT_EQ(removeBreakpoint(e.c, nullptr, 0, 8), stOutOfRangeArg);
  EXPECT_EQ(e.text(8, true), "status 47");
  // By name, every line (a negative line), leaves other functions' pairs.
  ASSERT_EQ(addBreakpoint(e.c, "outer", 0, 0), stOk);
  EXPECT_EQ(removeBreakpoint(e.c, "inner", 0, -1), stOk);
  EXPECT_EQ(breakpointCount(e.c), 1);
  // Without a line the name's text carries no line; a small buffer gets the
  // plain name.
  EXPECT_EQ(e.text(0, true), "steps/outer @0");
  EXPECT_EQ(e.text(0, false, 8), "outer @0");
  EXPECT_EQ(e.text(0, false, 4), "out @0");
  // The last pair removed frees the block.
  const int32_t block = e.c->breakpoints;
  EXPECT_EQ(removeBreakpoint(e.c, nullptr, 0, 0), stOk);
  EXPECT_EQ(e.c->breakpoints, -1);
  EXPECT_LT(*heapHeaderAt(e.c, block - 1), 0);
  EXPECT_EQ(removeBreakpoint(e.c, nullptr, 0, 0), stOk);  // no table: nothing to do
}

TEST(Debugger, CurrentStopText) {
  DebugEngine e(kSteps);
  ASSERT_EQ(e.type("use steps"), stOk);
  EXPECT_EQ(e.text(-1, true), "status 51");  // nothing stopped
  ASSERT_EQ(e.type("dbstop('inner', 3)"), stOk);
  ASSERT_EQ(e.type("outer(1)"), stDebugging);
  EXPECT_EQ(e.host.text(2), "<inner:3>   y = y + 1;\n");
  EXPECT_EQ(e.c->errorCode, stDebugging);
  EXPECT_TRUE(breakpointPending(e.c));
  // The stop is described from the stopped frame, also from a typed command
  // running above it.
  EXPECT_EQ(e.text(-1, true), "steps/inner;3 @3");
  EXPECT_EQ(e.text(-1, false, 16), "inner @3");
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(e.host.text(1), "ans =\n   103\n");
  EXPECT_FALSE(breakpointPending(e.c));
}

bool alwaysInterrupt(void*) { return true; }

// The interrupt key, with the debugger asked to take it, stops a running
// loop; the machine stays stopped (every run answers 225) until a debugger
// command releases it.
TEST(Debugger, InterruptKeyStopsAndHolds) {
  DebugEngine e(kSteps);
  ASSERT_EQ(e.type("use steps"), stOk);
  ASSERT_EQ(e.type("dbstop('-interrupt')"), stOk);
  EXPECT_EQ(getInterruptDebug(e.c), 1);
  setAbortPoll(e.c, &alwaysInterrupt, nullptr);
  ASSERT_EQ(e.type("spin(1e9)"), stDebugging);
  EXPECT_EQ(e.c->errorCode, stDebugging);
  ASSERT_TRUE(breakpointPending(e.c));
  const FrameRecord* f = currentFrame(e.c);
  EXPECT_GE(f->debugMode, 2);
  const int32_t resume = f->resumeOffset;
  const CodePosition pc = e.c->pc;
  // The host's timer keeps calling: nothing moves.
  EXPECT_EQ(runCode(e.c, 0), stDebugging);
  EXPECT_EQ(runCode(e.c, 1), stDebugging);
  EXPECT_EQ(currentFrame(e.c)->resumeOffset, resume);
  EXPECT_EQ(e.c->pc.kind, pc.kind);
  EXPECT_EQ(e.c->pc.offset, pc.offset);

  setAbortPoll(e.c, nullptr, nullptr);
  ASSERT_EQ(e.type("dbclear('-interrupt')"), stOk);
  EXPECT_EQ(getInterruptDebug(e.c), 0);
  ASSERT_EQ(e.type("dbquit"), stOk);
  EXPECT_FALSE(breakpointPending(e.c));
  EXPECT_EQ(e.type("x = 2"), stOk);
  EXPECT_EQ(e.host.text(1), "x =\n     2\n");
}

// Line numbers of five digits and more are written in full: the listing's
// prefix grows by the extra digits.
TEST(Debugger, ListingOfLongFiles) {
  std::string text;
  for (int32_t i = 1; i < 9998; ++i) text += "%\n";
  text +=
      "function y = far(x)\n"  // line 9998
      "  y = x + 1;\n"         // 9999
      "  y = y * 2;\n"         // 10000
      "  y = y - 3;\n";        // 10001
  DebugEngine e(text);
  ASSERT_EQ(e.type("use steps"), stOk);
  ASSERT_EQ(e.type("dbstop('far', 10000)"), stOk);
  ASSERT_EQ(e.type("far(1)"), stDebugging);
  EXPECT_EQ(e.host.text(2), "<far:10000>   y = y * 2;\n");
  ASSERT_EQ(e.type("dbtype"), stOk);
  EXPECT_EQ(e.host.text(1),
            "  9998 function y = far(x)\n"
            "  9999   y = x + 1;\n"
            ">#10000   y = y * 2;\n"
            "  10001   y = y - 3;\n");
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(e.host.text(1), "ans =\n     1\n");
}

// Source lines end at CR LF, a lone CR or LF, in the stop line and in the
// listing alike.
TEST(Debugger, LinesEndAtCrLfCrOrLf) {
  DebugEngine e("function y = crf(x)\r\n  y = x + 1;\r  y = y * 2;\n  y = y - 3;\r\n");
  ASSERT_EQ(e.type("use steps"), stOk);
  ASSERT_EQ(e.type("dbstop('crf', 3)"), stOk);
  ASSERT_EQ(e.type("crf(1)"), stDebugging);
  EXPECT_EQ(e.host.text(2), "<crf:3>   y = y * 2;\n");
  ASSERT_EQ(e.type("dbtype"), stOk);
  EXPECT_EQ(e.host.text(1),
            "     1 function y = crf(x)\n"
            "     2   y = x + 1;\n"
            ">#   3   y = y * 2;\n"
            "     4   y = y - 3;\n");
  ASSERT_EQ(e.type(""), stDebugging);
  EXPECT_EQ(e.host.text(2), "<crf:4>   y = y - 3;\n");
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(e.host.text(1), "ans =\n     1\n");
}

// Calls typed while stopped stop again, each stop above the last: when the
// descriptor stack could no longer take the commands typed at a new stop,
// that stop fails with stackOverflow instead, so that dbquit still runs; a
// stop with the data stack nearly full fails with dataOverflow.
TEST(Debugger, NestedStopsLeaveRoomToQuit) {
  DebugEngine e(kSteps);
  ASSERT_EQ(e.type("use steps"), stOk);
  ASSERT_EQ(e.type("dbstop('inner')"), stOk);
  int32_t stops = 0, st = stDebugging;
  while (stops < 100000 && (st = e.type("outer(1)")) == stDebugging) ++stops;
  EXPECT_EQ(st, stStackOverflow);
  EXPECT_GT(stops, 100);
  EXPECT_TRUE(breakpointPending(e.c));
  EXPECT_EQ(e.type("dbstep"), stDebugging);
  EXPECT_EQ(e.host.text(2), "<inner:3>   y = y + 1;\n");
  ASSERT_EQ(e.type("dbquit"), stOk);
  EXPECT_FALSE(breakpointPending(e.c));
  EXPECT_EQ(e.type("x = 2"), stOk);
  EXPECT_EQ(e.host.text(1), "x =\n     2\n");

  // The same for the data stack: a stop with a large value below it.
  const int32_t n = e.c->dataCapacity - e.c->dataTop - 40;
  EXPECT_EQ(e.type("t = [ones(1, " + std::to_string(n) + "), inner(1)];"), stDataOverflow);
  EXPECT_FALSE(breakpointPending(e.c));
  EXPECT_EQ(e.type("t = [ones(1, " + std::to_string(n - 100) + "), inner(1)];"), stDebugging);
  EXPECT_EQ(e.type("dbquit"), stOk);
  EXPECT_EQ(e.type("x = 3"), stOk);
  EXPECT_EQ(e.host.text(1), "x =\n     3\n");
}

// Used heap blocks, walking the heap's chain.
int32_t usedBlocks(EngineContext* ctx) {
  int32_t blocks = 0;
  for (int64_t d = 0; d < ctx->heapCells;) {
    const int32_t h = *heapHeaderAt(ctx, int32_t(d));
    if (h > 0) ++blocks;
    d += (h > 0 ? h : -int64_t(h)) + 1;
  }
  return blocks;
}

// A language thread laid out as the thread built-ins lay it out (record,
// stacks in one heap block, at the front of the list), running `command` in
// a frame of its own; its heap index.
int32_t startThread(DebugEngine& e, const std::string& command) {
  EngineContext* c = e.c;
  const int32_t index = addThreadBlock(c, 32768, 21, CodePosition{});
  EXPECT_NE(index, 0);
  switchThread(c, index);
  EXPECT_EQ(evaluateText(c, command.data(), int32_t(command.size()), 0, false, false, 0, true, true, false, false,
                         false),
            0);
  switchThread(c, 0);
  return index;
}

bool threadListed(EngineContext* c, int32_t index) {
  for (int32_t i = c->firstThread; i != 0; i = threadRecordAt(c, i)->next)
    if (i == index) return true;
  return false;
}

// The host's window timer: runs the machine until it answers `until` or no
// thread is left; the last answer.
int32_t timerRuns(EngineContext* c, int32_t until, int32_t calls = 50) {
  int32_t st = 0;
  for (int32_t i = 0; i < calls && c->firstThread != 0; ++i)
    if ((st = runCode(c, 0)) == until) break;
  return st;
}

// A language thread that reaches a breakpoint is held, not removed and not
// run on: commands typed in the base thread run as usual, a blank line
// steps the thread, dbcont and dbstep release it; dbhalt holds it the same
// way; dbquit removes a held thread with everything it holds.
TEST(Debugger, StopsInLanguageThreadsHoldTheThread) {
  DebugEngine e(kSteps);
  ASSERT_EQ(e.type("use steps"), stOk);
  ASSERT_EQ(e.type("dbstop('inner')"), stOk);
  const int32_t t = startThread(e, "disp(outer(1))");
  e.host.clearOutput();
  EXPECT_EQ(timerRuns(e.c, stDebugging), stDebugging);
  EXPECT_EQ(e.host.text(2), "<inner:2>   y = x * 2;\n");
  EXPECT_EQ(e.c->currentThread, 0);
  ASSERT_TRUE(threadListed(e.c, t));
  EXPECT_EQ(threadRecordAt(e.c, t)->pc.kind, crUndef);
  EXPECT_TRUE(breakpointPending(e.c));
  // Held: the timer's runs answer 225 until a command is typed, then
  // nothing of the thread runs.
  EXPECT_EQ(runCode(e.c, 0), stDebugging);
  ASSERT_EQ(e.type("q = 5"), stOk);
  EXPECT_EQ(e.host.text(1), "q =\n     5\n");
  EXPECT_EQ(timerRuns(e.c, stDebugging, 5), stOk);
  EXPECT_TRUE(threadListed(e.c, t));
  EXPECT_EQ(e.host.text(2), "");
  // A blank line steps the thread one line.
  ASSERT_EQ(e.type(""), stOk);
  EXPECT_EQ(timerRuns(e.c, stDebugging), stDebugging);
  EXPECT_EQ(e.host.text(2), "<inner:3>   y = y + 1;\n");
  // dbcont: the thread runs to its end and is gone.
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(timerRuns(e.c, -1), stOk);
  EXPECT_EQ(e.host.text(1), "   103\n");
  EXPECT_EQ(e.c->firstThread, 0);
  EXPECT_FALSE(breakpointPending(e.c));
  EXPECT_EQ(e.type("dbcont"), stBadContext);

  // dbstep('out') acts on the held thread too: outer has no further line,
  // so the thread runs to its end.
  startThread(e, "disp(outer(2))");
  EXPECT_EQ(timerRuns(e.c, stDebugging), stDebugging);
  ASSERT_EQ(e.type("dbstep('out')"), stOk);
  e.host.clearOutput();
  EXPECT_EQ(timerRuns(e.c, -1), stOk);
  EXPECT_EQ(e.host.text(1), "   105\n");
  EXPECT_EQ(e.c->firstThread, 0);
  ASSERT_EQ(e.type("dbclear"), stOk);

  // dbhalt holds the thread the same way, after its own call.
  startThread(e, "disp(halting(1))");
  EXPECT_EQ(timerRuns(e.c, stDebugging), stDebugging);
  EXPECT_NE(e.c->firstThread, 0);
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(timerRuns(e.c, -1), stOk);
  EXPECT_EQ(e.host.text(1), "     6\n");
  EXPECT_EQ(e.c->firstThread, 0);

  // dbquit removes a held thread: its frames, locals and block are freed.
  const int32_t blocksBefore = usedBlocks(e.c);
  const int32_t w = startThread(e, "disp(halting(1))");
  EXPECT_EQ(timerRuns(e.c, stDebugging), stDebugging);
  ASSERT_EQ(e.type("dbquit"), stOk);
  EXPECT_FALSE(threadListed(e.c, w));
  EXPECT_EQ(e.c->firstThread, 0);
  EXPECT_EQ(usedBlocks(e.c), blocksBefore);
  EXPECT_EQ(timerRuns(e.c, -1), stOk);
  EXPECT_EQ(e.host.text(1), "");

  // A thread that stops while a typed command runs is held; the command
  // runs on to its end.
  const int32_t x = startThread(e, "disp(halting(2))");
  EXPECT_EQ(e.type("k = 0; while k < 3, k = k + 1; end, disp(k)"), stOk);
  EXPECT_EQ(e.host.text(1), "     3\n");
  EXPECT_TRUE(threadListed(e.c, x));
  EXPECT_TRUE(breakpointPending(e.c));
  ASSERT_EQ(e.type("dbcont"), stOk);
  EXPECT_EQ(timerRuns(e.c, -1), stOk);
  EXPECT_EQ(e.host.text(1), "     9\n");
  EXPECT_EQ(e.c->firstThread, 0);
}

}  // namespace
