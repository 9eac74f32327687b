// The language conformance suite (tests/transcripts/*.orvt) run through the
// terminal mode of the real program: each case's typed lines go to one
// `orvpad --console` (a fresh engine per case, as the transcripts want), and
// what it writes on standard output and standard error is compared with the
// case's descriptor-1 and descriptor-2 lines.
//
// The format is the one tests/compiler/transcript_test.cpp reads (see there).
// A typed text continued with ".." lines cannot be typed on one command line,
// so cases that hold one are left out here (the in-process runner has them).
// Each descriptor is compared on its own: the terminal writes them to two
// files, whose interleaving a test cannot see. The program's settings give
// it the library fixture folder (tests/libraries) as its library path, as
// the in-process runner has it, and the environment asks for the fake host
// clock of the in-process runner (a step of 0.125 s per read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"
#include "tests/transcript_format.h"

namespace {

namespace fs = std::filesystem;

using namespace transcript;
using ExpectedLine = OutputLine;
using TypedLine = Step;


// Settings of a fresh home folder: the library fixtures are the path, and
// the engine has the 4 MB of the in-process runner's engine, so that the
// cases about the stacks' limits answer the same in both runners.
void writeSettings(const TempFolder& home) {
  const fs::path folder = fs::path(home.path) / "cfg" / "Quorvel";
  fs::create_directories(folder);
  std::ofstream(folder / "OrvPad.conf")
      << "path=" << (transcriptFolder().parent_path() / "libraries").string() << "\nmem=4\n";
}

// The clock step of the transcripts' fake host clock (every read with
// restart answers one step), asked of the program through its environment.
constexpr const char* kFakeClock = "ORVPAD_FAKE_CLOCK=0.125";

// One case typed into a fresh `orvpad --console`.
RunResult runCase(const TempFolder& home, const std::string& input) {
  TempFolder scratch;
  RunningProgram p = startProgram({orvpadPath(), "--console"}, &input,
                                  {"ORVPAD_HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg", "DISPLAY",
                                   "WAYLAND_DISPLAY", kFakeClock},
                                  false, scratch);
  return finishProgram(p, 120);
}

// Splits a descriptor's bytes into lines (the last one without line end).
std::vector<ExpectedLine> linesOf(const std::string& bytes, int32_t fd) {
  std::vector<ExpectedLine> v;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t nl = bytes.find('\n', start);
    ExpectedLine l;
    l.fd = fd;
    if (nl == std::string::npos) {
      l.text = bytes.substr(start);
      l.lineEnd = false;
      v.push_back(l);
      break;
    }
    l.text = bytes.substr(start, nl - start);
    v.push_back(l);
    start = nl + 1;
  }
  return v;
}

// The expected bytes of one descriptor: the case's lines of that descriptor
// in order (a line without line end runs on into the next output).
std::vector<ExpectedLine> expectedOf(const Case& k, int32_t fd) {
  std::string bytes;
  std::vector<int32_t> sources;  // source line of each expected line
  for (const TypedLine& t : k.steps)
    for (const ExpectedLine& o : t.expected) {
      if (o.fd != fd) continue;
      bytes += o.text;
      if (o.lineEnd) {
        bytes += '\n';
        sources.push_back(o.sourceLine);
      }
    }
  std::vector<ExpectedLine> v = linesOf(bytes, fd);
  for (size_t i = 0; i < v.size(); ++i) v[i].sourceLine = i < sources.size() ? sources[i] : k.sourceLine;
  return v;
}

std::string shown(const std::vector<ExpectedLine>& v, size_t i) {
  if (i >= v.size()) return "(no more output)";
  return "\"" + v[i].text + "\"" + (v[i].lineEnd ? "" : " (no line end)");
}

struct ConsoleTranscript : ::testing::TestWithParam<std::string> {};

TEST_P(ConsoleTranscript, MatchesThroughTheTerminal) {
  const Transcript t = readTranscript(GetParam());
  ASSERT_TRUE(t.parseError.empty()) << t.parseError;
  int32_t run = 0, left = 0;
  for (const Case& k : t.cases) {
    if (std::any_of(k.steps.begin(), k.steps.end(), [](const TypedLine& t) { return t.continued; })) {
      ++left;
      continue;
    }
    ++run;
    std::string input;
    for (const TypedLine& t : k.steps) input += t.input + "\n";
    TempFolder home;
    writeSettings(home);
    const RunResult r = runCase(home, input);
    ASSERT_FALSE(r.timedOut) << GetParam() << ":" << k.sourceLine << ": the case did not end";
    // 1 when a line of the case failed (the console-mode tests check which).
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << GetParam() << ":" << k.sourceLine << ": " << r.exitCode;
    for (int32_t fd = 1; fd <= 2; ++fd) {
      const std::vector<ExpectedLine> want = expectedOf(k, fd);
      const std::vector<ExpectedLine> got = linesOf(fd == 1 ? r.out : r.err, fd);
      size_t i = 0;
      while (i < want.size() && i < got.size() && want[i].text == got[i].text && want[i].lineEnd == got[i].lineEnd)
        ++i;
      if (i < want.size() || i < got.size()) {
        const int32_t where = i < want.size() ? want[i].sourceLine : k.sourceLine;
        ADD_FAILURE() << GetParam() << ":" << where << ": descriptor " << fd << " differs (case at line "
                      << k.sourceLine << ")\n  expected: " << shown(want, i) << "\n  actual:   " << shown(got, i)
                      << "\n  whole output on descriptor " << fd << ":\n"
                      << (fd == 1 ? r.out : r.err);
        break;
      }
    }
  }
  if (left > 0)
    std::printf("%s: %d cases run through the terminal, %d with continued lines left to the in-process runner\n",
                fs::path(GetParam()).filename().c_str(), run, left);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = fs::path(info.param).stem().string();
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConsoleTranscript);
INSTANTIATE_TEST_SUITE_P(Transcripts, ConsoleTranscript, ::testing::ValuesIn(transcriptFiles()), testName);

}  // namespace
