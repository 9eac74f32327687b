// The language conformance suite: transcripts of typed lines and the exact
// text they print, run through the command line as the host runs it.
//
// Every file tests/transcripts/*.orvt is one test. Format (plain text, one
// item per line, so that input and output read side by side):
//
//   # a comment (anywhere; never part of the output)
//   >> x = 1 + 2          a typed line: what follows ">> " is typed
//   x =                   output on descriptor 1, exactly as printed
//     3
//   >> y                  the next typed line
//   !! Unknown variable or function 'y'
//                         output on descriptor 2 is written after "!! "
//   >>                    ">>" alone types an empty line
//   >> if x > 1           ".. " continues the typed text on a new line: the
//   .. y = 2              host hands the lines to the command line as one
//   .. end                text, joined by line ends ("..": an empty line)
//   |# not a comment      "|" shows the rest of the line as descriptor-1
//   |                     output as it stands: for output lines that are
//                         empty or begin with "#", ">>", "!!", "~" or "|"
//   ~1 abc                descriptor-1 output without a line end at the end
//   ~2 abc                of a typed line's output (the same on descriptor 2)
//
//   An empty line ends a case. Each case starts a fresh engine; the typed
//   lines of a case share its workspace.
//
// With the environment variable ORV_TRANSCRIPT_PRINT set, nothing is
// compared: every case's typed lines are printed with the output the engine
// gives, in this form (a start for writing a new transcript; check every
// line against the language's rules before keeping it).
//
// Output lines are compared in the order their line ends were written (a
// line written partly on descriptor 1, then one on descriptor 2, then the
// rest of the first shows the descriptor-2 line first). Line ends (LF, the
// line end of the host's "+write") are not part of the text. The first difference of
// each case is reported with the transcript's file and line.
//
// The engine is set up as the host sets it up: a 4 MB block, the host's hook
// table (the test host: descriptors 0 to 2, line end LF, and the error table), the library
// rows ("+readlib" with the library path set to tests/libraries, path,
// sandbox, sandboxtrust, str2obj), optimisation
// level 4, line information on, asserts compiled, a fake host clock whose
// every read with restart answers 0.125 s, display 'g' with 4
// digits, imaginary unit 'j', compact spacing, the UTF-8 codec. Each typed
// line goes through executeCommandLine (keepAns on) and runCode(ctx, 1) for
// as long as that answers 220; after an uncaught error the frames are
// unwound as the host does.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "compiler/sandbox.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/text.h"
#include "engine/vm.h"
#include "tests/engine/test_host.h"
#include "tests/transcript_format.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_UNDEFINED(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace {

namespace fs = std::filesystem;

using namespace transcript;

// How an output line is written in a transcript.
std::string transcriptForm(const OutputLine& o) {
  if (!o.lineEnd) return "~" + std::to_string(o.fd) + (o.text.empty() ? "" : " " + o.text);
  if (o.fd == 2) return o.text.empty() ? "!!" : "!! " + o.text;
  if (o.text.empty() || o.text[0] == '#' || o.text[0] == '|' || o.text[0] == '~' || startsWith(o.text, ">>") ||
      startsWith(o.text, "!!"))
    return "|" + o.text;
  return o.text;
}

// ---------------------------------------------------------------------------
// Running

// The writes of one typed line as lines, in the order their line ends came.
std::vector<OutputLine> outputLines(const std::vector<WriteRecord>& writes) {
  std::vector<OutputLine> lines;
  std::string partial[3];
  for (const WriteRecord& w : writes) {
    const int32_t fd = w.fd == 2 ? 2 : 1;
    for (char ch : w.bytes) {
      if (ch == '\n') {
        lines.push_back(OutputLine{fd, partial[fd], true, 0});
        partial[fd].clear();
      } else {
        partial[fd] += ch;
      }
    }
  }
  for (int32_t fd = 1; fd <= 2; ++fd)
    if (!partial[fd].empty()) lines.push_back(OutputLine{fd, partial[fd], false, 0});
  return lines;
}

constexpr int64_t kEngineBlockBytes = 4 << 20;

// The library fixture (tests/libraries), found along the library path.
fs::path libraryFolder() { return fs::path(__FILE__).parent_path().parent_path() / "libraries"; }
constexpr int32_t kMaxRounds = 2000000;

// The host clock of the transcripts, a fake one so that measured times are
// exact: every read advances the clock of its state by one step and answers
// the time since that state's last restart, which a read with restart then
// makes the new start. So every read with restart answers one step. The
// state is a count of reads; the host's block holds the scheduler's, the
// profiler's and tic/toc's states.
constexpr double kClockStep = 0.125;
constexpr int32_t kClockStateBytes = 8;

double fakeHostClock(void* state, int32_t, int32_t restart) {
  uint64_t reads = 0;
  std::memcpy(&reads, state, sizeof reads);
  reads += 1;
  const double elapsed = kClockStep * double(reads);
  if (restart) reads = 0;
  std::memcpy(state, &reads, sizeof reads);
  return elapsed;
}

struct HostEngine {
  void* block = nullptr;
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  uint64_t clockStates[3] = {0, 0, 0};

  HostEngine() {
    block = std::aligned_alloc(16, size_t(kEngineBlockBytes));
    if (!block || initEngineContext(block, kEngineBlockBytes, &ctx) != stOk) {
      ctx = nullptr;
      return;
    }
    host = new TestHost(ctx, false, leLF);  // the console's line end, as OrvPad's on Linux
    // The library rows (the "+readlib" hook, path, sandbox, sandboxtrust,
    // str2obj) and the library fixture folder as the library path.
    (void)registerFunctionTable(ctx, librarySourceTable(), false);  // the test checks the effect, not the answer
    (void)registerFunctionTable(ctx, engineBuiltinTable(), false);
    setPathSeparator('/');
    const std::string folder = libraryFolder().string();
    setLibraryPath(folder.data(), int32_t(folder.size()));
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    setHostTimer(ctx, &fakeHostClock, clockStates, kClockStateBytes);
    ctx->displayMode = 'g';
    ctx->displayDigits = 4;
    ctx->imaginaryUnit = 'j';
    ctx->looseSpacing = 0;
    setTextEncoding(ctx, 'u');
    initBaseWorkspace(ctx);
  }
  ~HostEngine() {
    delete host;
    std::free(block);
  }
  HostEngine(const HostEngine&) = delete;
  HostEngine& operator=(const HostEngine&) = delete;

  // Under valgrind's memcheck, the free ends of the value stacks count as
  // never written before each typed line: a value pushed with a plane or a
  // word that nothing writes is then reported where it is read, in place of
  // showing what an earlier line left there. Outside valgrind it does nothing.
  void forgetFreeStackSpace() {
    if (ctx->firstThread != 0) return;  // threads keep stacks of their own
    VALGRIND_MAKE_MEM_UNDEFINED(ctx->dataBase + ctx->dataTop, 8 * size_t(ctx->dataCapacity - ctx->dataTop));
    VALGRIND_MAKE_MEM_UNDEFINED(ctx->descBase + ctx->descUsed, 4 * size_t(ctx->descCapacity - ctx->descUsed));
  }

  // One typed line, as the host runs it. Answers a note when the line did
  // not come to an end (empty otherwise).
  std::string type(const std::string& line) {
    host->clearOutput();
    forgetFreeStackSpace();
    int32_t st = executeCommandLine(ctx, line.data(), int32_t(line.size()), true);
    int32_t rounds = 0;
    while (st == stSuspended && rounds < kMaxRounds) {
      st = runCode(ctx, 1);
      ++rounds;
    }
    if (st == stSuspended) {
      unwindFrames(ctx, 0);
      return "the line was still running after " + std::to_string(kMaxRounds) + " rounds";
    }
    if (st == stWaitInput) {
      unwindFrames(ctx, 0);
      return "the line waits for input";
    }
    // As the host: a frame stopped in the debugger outlives an error.
    if (st != stOk && st != stDebugging) unwindFrames(ctx, -1);
    return std::string();
  }
};

std::string listing(const std::vector<OutputLine>& lines) {
  std::string s;
  for (const OutputLine& o : lines) s += "    " + transcriptForm(o) + "\n";
  return s.empty() ? "    (nothing)\n" : s;
}

void runCase(const Transcript& t, const Case& k) {
  HostEngine engine;
  ASSERT_NE(engine.ctx, nullptr) << t.path << ":" << k.sourceLine << ": the engine did not start";
  const bool print = std::getenv("ORV_TRANSCRIPT_PRINT") != nullptr;
  for (const Step& s : k.steps) {
    const std::string note = engine.type(s.input);
    const std::vector<OutputLine> actual = outputLines(engine.host->writes);
    if (print) {
      // Writing transcripts: show what the engine prints, in the file's form.
      std::string shown = s.input.empty() ? ">>" : ">> " + s.input;
      for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
        shown.replace(at, 1, at + 1 < shown.size() ? "\n.. " : "\n..");
      std::printf("%s\n", shown.c_str());
      for (const OutputLine& o : actual) std::printf("%s\n", transcriptForm(o).c_str());
      if (!note.empty()) std::printf("# %s\n", note.c_str());
      continue;
    }
    const size_t n = std::min(actual.size(), s.expected.size());
    size_t i = 0;
    while (i < n && actual[i] == s.expected[i]) ++i;
    if (i < n || actual.size() != s.expected.size() || !note.empty()) {
      const int32_t where = i < s.expected.size() ? s.expected[i].sourceLine : s.sourceLine;
      std::ostringstream m;
      m << t.path << ":" << where << ": first difference after \">> " << s.input << "\" (line " << s.sourceLine
        << ")\n";
      if (!note.empty()) m << "  " << note << "\n";
      m << "  expected: " << (i < s.expected.size() ? transcriptForm(s.expected[i]) : "(no more output)") << "\n";
      m << "  actual:   " << (i < actual.size() ? transcriptForm(actual[i]) : "(no more output)") << "\n";
      m << "  whole output of the line:\n" << listing(actual);
      ADD_FAILURE() << m.str();
      return;  // the rest of the case depends on this line
    }
  }
  if (print) std::printf("\n");
}

// ---------------------------------------------------------------------------
// The files (transcriptFiles, in the shared reader)

struct TranscriptTest : ::testing::TestWithParam<std::string> {};

TEST_P(TranscriptTest, Matches) {
  const Transcript t = readTranscript(GetParam());
  ASSERT_TRUE(t.parseError.empty()) << t.parseError;
  ASSERT_FALSE(t.cases.empty()) << t.path << ": no cases";
  for (const Case& k : t.cases) runCase(t, k);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = fs::path(info.param).stem().string();
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranscriptTest);
INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, ::testing::ValuesIn(transcriptFiles()), testName);

// The reader of the format itself: items, escapes and case boundaries.
TEST(TranscriptFormat, ReadsItemsEscapesAndCases) {
  const fs::path p = fs::temp_directory_path() / ("orv_transcript_format_test_" + std::to_string(::getpid()) + ".orvt");
  {
    std::ofstream out(p, std::ios::binary);
    out << "# comment\n>> a = 1\na =\n  1\n>>\n!! boom\n|# kept\n|\n~1 tail\n\n\n>> b\n.. c\n..\n~2\n";
  }
  const Transcript t = readTranscript(p.string());
  fs::remove(p);
  ASSERT_TRUE(t.parseError.empty()) << t.parseError;
  ASSERT_EQ(t.cases.size(), 2u);
  ASSERT_EQ(t.cases[0].steps.size(), 2u);
  EXPECT_EQ(t.cases[0].steps[0].input, "a = 1");
  EXPECT_EQ(t.cases[0].steps[0].sourceLine, 2);
  EXPECT_EQ(t.cases[0].steps[0].expected.size(), 2u);
  const Step& blank = t.cases[0].steps[1];
  EXPECT_EQ(blank.input, "");
  ASSERT_EQ(blank.expected.size(), 4u);
  EXPECT_EQ(blank.expected[0], (OutputLine{2, "boom", true, 0}));
  EXPECT_EQ(blank.expected[1], (OutputLine{1, "# kept", true, 0}));
  EXPECT_EQ(blank.expected[2], (OutputLine{1, "", true, 0}));
  EXPECT_EQ(blank.expected[3], (OutputLine{1, "tail", false, 0}));
  EXPECT_EQ(t.cases[1].steps[0].input, "b\nc\n");
  EXPECT_EQ(t.cases[1].steps[0].expected[0], (OutputLine{2, "", false, 0}));
  EXPECT_EQ(transcriptForm(blank.expected[1]), "|# kept");
  EXPECT_EQ(transcriptForm(blank.expected[3]), "~1 tail");
}

TEST(TranscriptFormat, OutputLinesFollowLineEnds) {
  // A CR is a character of the text like any other.
  const std::vector<WriteRecord> writes = {{1, "x ="}, {2, "err\n"}, {1, "\n  1\r"}, {1, "\n"}, {1, "rest"}};
  const std::vector<OutputLine> lines = outputLines(writes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (OutputLine{2, "err", true, 0}));
  EXPECT_EQ(lines[1], (OutputLine{1, "x =", true, 0}));
  EXPECT_EQ(lines[2], (OutputLine{1, "  1\r", true, 0}));
  EXPECT_EQ(lines[3], (OutputLine{1, "rest", false, 0}));
}

}  // namespace
