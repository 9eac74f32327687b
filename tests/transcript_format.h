// Reading the language transcripts (tests/transcripts/*.orvt); the format is
// described at the top of tests/compiler/transcript_test.cpp. Shared by the
// in-process runner and the runner through the program's terminal mode.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace transcript {


// Turns a transcript file into typed lines and the output expected after each, ready to be
// compared with what a run really prints. readTranscript goes through the file once: a blank line
// closes the current case, a typed line opens a step, and output lines join the latest step.
// Reading stops at the first malformed line with parseError set, while cases closed before it stay
// in the result, so test parseError before using them. transcriptFiles supplies the sorted paths.
struct OutputLine {
  int32_t fd = 1;
  std::string text;
  bool lineEnd = true;
  int32_t sourceLine = 0;  // line of the transcript; 0 for actual output

  bool operator==(const OutputLine& o) const { return fd == o.fd && text == o.text && lineEnd == o.lineEnd; }
};

struct Step {
  std::string input;  // continued lines joined with LF
  bool continued = false;
  int32_t sourceLine = 0;
  std::vector<OutputLine> expected;
};

struct Case {
  int32_t sourceLine = 0;
  std::vector<Step> steps;
};

struct Transcript {
  std::string path;
  std::vector<Case> cases;
  std::string parseError;  // empty when the file is well formed
};

inline bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

inline Transcript readTranscript(const std::string& path) {
  Transcript t;
  t.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    t.parseError = "cannot read " + path;
    return t;
  }
  std::string line;
  int32_t number = 0;
  Case current;
  auto endCase = [&] {
    // Only a case with steps is kept, so repeated blank lines or a leading comment block add no
    // empty case.
    if (!current.steps.empty()) t.cases.push_back(current);
    current = Case{};
  };
  while (std::getline(in, line)) {
    ++number;
    // Binary mode keeps the CR of a CRLF ending; without this a blank line would not end its case.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      endCase();
      continue;
    }
    // A comment does not end the case, so it may stand between a typed line and its output.
    if (line[0] == '#') continue;
    if (line == ">>" || startsWith(line, ">> ")) {
      if (current.steps.empty()) current.sourceLine = number;
      Step s;
      s.input = line.size() > 3 ? line.substr(3) : std::string();
      s.sourceLine = number;
      current.steps.push_back(s);
      continue;
    }
    if (line == ".." || startsWith(line, ".. ")) {
      // Continuation is accepted only before any output of the step, so an output line that reads
      // ".." must be written "|..".
      if (current.steps.empty() || !current.steps.back().expected.empty()) {
        t.parseError = path + ":" + std::to_string(number) + ": \"..\" continues no typed line";
        return t;
      }
      // ">> a" followed by ".. b" gives "a\nb"; a bare ".." adds an empty line.
      current.steps.back().input += "\n" + (line.size() > 3 ? line.substr(3) : std::string());
      current.steps.back().continued = true;
      continue;
    }
    OutputLine o;
    o.sourceLine = number;
    if (line == "!!" || startsWith(line, "!! ")) {
      o.fd = 2;
      o.text = line.size() > 3 ? line.substr(3) : std::string();
    } else if (line == "~1" || line == "~2" || startsWith(line, "~1 ") || startsWith(line, "~2 ")) {
      o.fd = line[1] - '0';
      o.text = line.size() > 3 ? line.substr(3) : std::string();
      o.lineEnd = false;
    } else if (line[0] == '|') {
      // Only the first bar is removed: "|>> x" expects ">> x", and a lone "|" expects an empty
      // line.
      o.text = line.substr(1);
    } else if (line[0] == '~' || startsWith(line, ">>") || startsWith(line, "!!")) {
      // Near misses of the markers, such as "~3" or ">>x", are refused rather than taken as plain
      // output.
      t.parseError = path + ":" + std::to_string(number) + ": ambiguous line (escape output with '|')";
      return t;
    } else {
      o.text = line;
    }
    if (current.steps.empty()) {
      t.parseError = path + ":" + std::to_string(number) + ": output before the first typed line of a case";
      return t;
    }
    current.steps.back().expected.push_back(o);
  }
  // The last case may end at the end of the file without a blank line.
  endCase();
  return t;
}

// The transcript files of a folder, sorted.
inline std::vector<std::string> transcriptFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const std::filesystem::directory_entry& d : std::filesystem::directory_iterator(folder, ec))
    if (d.is_regular_file() && d.path().extension() == ".orvt") files.push_back(d.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The folder of the language transcripts (ORV_TRANSCRIPT_DIR when the build
// gives it), and its files.
inline std::filesystem::path transcriptFolder() {
#ifdef ORV_TRANSCRIPT_DIR
  return std::filesystem::path(ORV_TRANSCRIPT_DIR);
#else
  return std::filesystem::path(__FILE__).parent_path() / "transcripts";
#endif
}
inline std::vector<std::string> transcriptFiles() { return transcriptFilesIn(transcriptFolder()); }

}  // namespace transcript
