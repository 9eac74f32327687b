// The profiler's own operations: counting a function's lines, starting and
// its refusals, and the report when the source is gone. The report formats
// and the machine's accounting are shown by tests/transcripts/profiler.orvt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/profiler.h"
#include "engine/heap.h"
#include "tests/compiler/library_fixture.h"

namespace {

// A clock whose every read answers a quarter second.
double quarterSecondClock(void*, int32_t, int32_t) { return 0.25; }

bool alwaysInterrupt(void*) { return true; }

struct ProfilerTest : ::testing::Test {
  LibraryEngine engine;
  EngineContext* c = engine.c;
  MemoryLibraries files{c, true, true};
  uint64_t clockStates[3] = {0, 0, 0};

  void SetUp() override { setHostTimer(c, &quarterSecondClock, clockStates, 8); }

  // Loads `text` as library plib and answers the row of function `name`.
  int32_t load(const std::string& text, const char* name) {
    files.files["plib.orl"] = text;
    EXPECT_EQ(engine.type("use plib"), 0) << engine.errors();
    return engine.function(name);
  }
  // A function of library 0, whose source is the file name.m as it stands.
  int32_t single(const std::string& text, const char* name) {
    files.files[std::string(name) + ".m"] = text;
    int32_t row = -1;
    EXPECT_EQ(addFunctionEntry(c, name, int32_t(std::strlen(name)), nullptr, 0, 0, false, &row), 0);
    return row;
  }
};

TEST_F(ProfilerTest, CountsFromTheHeaderToTheNextHeader) {
  struct Case {
    const char* text;
    const char* function;
    int32_t firstLine, count;
  };
  const Case cases[] = {
      // Blank and comment lines in front of the next header are not counted.
      {"function a\nx = 1;\n\n% about b\n\nfunction b\ny = 2;\n", "a", 1, 2},
      // A text that ends with a line end: the empty rest is one more line.
      {"function a\nx = 1;\n\n% about b\n\nfunction b\ny = 2;\n", "b", 6, 3},
      // Blank and comment lines inside the body count.
      {"function a\nx = 1;\n\n% half way\ny = 2;\nfunction b\n", "a", 1, 5},
      // CR LF and a lone CR are one line end each.
      {"function a\r\nx = 1;\r\n\r\nfunction b\r\ny = 2;", "a", 1, 2},
      {"function a\rx = 1;\ry = 2;\r\rfunction b\r", "a", 1, 3},
      // "function" only as a whole word ends the count.
      {"function a\nfunctional = 1;\nfunction b\n", "a", 1, 2},
      // A header that follows the header directly.
      {"function a\nfunction b\n", "a", 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const int32_t row = load(k.text, k.function);
    ASSERT_GE(row, 0);
    int32_t first = -1, count = -1;
    ASSERT_EQ(countFunctionLines(c, row, &first, &count), stOk);
    EXPECT_EQ(first, k.firstLine);
    EXPECT_EQ(count, k.count);
  }
}

TEST_F(ProfilerTest, ATextWithoutFinalLineEndEndsWithItsLastLine) {
  // Library files get a line end at their end when read; single-function
  // files are taken as they stand.
  struct Case {
    const char* text;
    int32_t count;
  } const cases[] = {{"function solo\nx = 1;\ny = 2;", 3},
                     {"function solo\nx = 1;\ny = 2;\n", 4},
                     {"function solo", 1}};
  const int32_t row = single("", "solo");
  ASSERT_GE(row, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    files.files["solo.m"] = k.text;
    int32_t first = -1, count = -1;
    ASSERT_EQ(countFunctionLines(c, row, &first, &count), stOk);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, k.count);
  }
}

TEST_F(ProfilerTest, AnInterruptEndsTheCountEarly) {
  const int32_t row = load("function a\nx = 1;\ny = 2;\n", "a");
  ASSERT_GE(row, 0);
  setAbortPoll(c, &alwaysInterrupt, nullptr);
  int32_t first = -1, count = -1;
  EXPECT_EQ(countFunctionLines(c, row, &first, &count), stOk);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 1);
}

TEST_F(ProfilerTest, StartingNeedsTheClockAndLineInformation) {
  ASSERT_GE(load("function a\nx = 1;\n", "a"), 0);
  setEmitLineInfo(c, false);
  EXPECT_EQ(startProfiling(c, "a", 0), stInit);
  setEmitLineInfo(c, true);
  setHostTimer(c, nullptr, nullptr, 0);
  EXPECT_EQ(startProfiling(c, "a", 0), stInit);
  EXPECT_EQ(c->profileTimes, -1);
  EXPECT_EQ(c->profiledFunction, -1);

  setHostTimer(c, &quarterSecondClock, clockStates, 8);
  ASSERT_EQ(startProfiling(c, "a", 0), stOk);
  EXPECT_EQ(c->profiledFunction, engine.function("a"));
  EXPECT_EQ(c->profileLineCount, 3);
  EXPECT_EQ(c->profiling, 1);
  EXPECT_GT(c->profileTimes, 0);
  EXPECT_EQ(variableBlockCells(c, c->profileTimes), 3);
  stopProfiling(c);
  EXPECT_EQ(c->profileTimes, -1);
  EXPECT_EQ(c->profiledFunction, -1);
}

TEST_F(ProfilerTest, AFailedStartKeepsTheEarlierTable) {
  ASSERT_GE(load("function a\nx = 1;\nfunction b\ny = 2;\nz = 3;\n", "a"), 0);
  ASSERT_EQ(startProfiling(c, "a", 0), stOk);
  const int32_t row = c->profiledFunction, block = c->profileTimes, count = c->profileLineCount;
  EXPECT_EQ(startProfiling(c, "nosuch", 0), stUndefFun);
  EXPECT_EQ(startProfiling(c, "k:b", 0), stBadArg);
  // b's source went from the file: its lines cannot be counted.
  files.files["plib.orl"] = "function a\nx = 1;\n";
  EXPECT_EQ(startProfiling(c, "b", 0), stSrcNotFound);
  EXPECT_EQ(c->profiledFunction, row);
  EXPECT_EQ(c->profileTimes, block);
  EXPECT_EQ(c->profileLineCount, count);
}

TEST_F(ProfilerTest, AHaltChargesTheRunningLine) {
  // Lines 2 to 5 each become the running line once; the backward jump at the
  // loop's end halts the run in line 5, which is charged then.
  ASSERT_GE(load("function h\nk = 0;\nwhile true\n  k = k + 1;\nend\n", "h"), 0);
  ASSERT_EQ(startProfiling(c, "h", 0), stOk);
  ASSERT_EQ(c->profileLineCount, 6);
  setAbortPoll(c, &alwaysInterrupt, nullptr);
  EXPECT_EQ(engine.type("h"), stHalted);
  const double* times = reinterpret_cast<double*>(heapBlock(c, c->profileTimes));
  EXPECT_EQ(times[0], 0.0);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(times[i], 0.25) << "line " << i + 1;
  EXPECT_EQ(times[5], 0.0);
  EXPECT_EQ(c->profileCurrentLine, -1);
}

TEST_F(ProfilerTest, AReportWithoutSourceListsEveryLine) {
  ASSERT_GE(load("function a\nx = 1;\n\nfunction b\n", "a"), 0);
  ASSERT_EQ(startProfiling(c, "a", 0), stOk);
  ASSERT_EQ(c->profileLineCount, 2);
  reinterpret_cast<double*>(heapBlock(c, c->profileTimes))[1] = 0.5;
  files.files.erase("plib.orl");
  engine.host.clearOutput();
  printProfileReport(c, nullptr, 0, 1.0);
  EXPECT_EQ(engine.output(),
            "   1    0.000        \n"
            "   2    0.500 100.0% \n"
            "\n");
}

}  // namespace
