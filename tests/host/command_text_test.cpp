// Whether a typed text is a whole command: the rules that decide when the
// terminal stops collecting lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"

namespace {

struct Case {
  const char* text;
  bool complete;
};

const Case kCases[] = {
    {"x = 1 + 2", true},
    {"for k = 1:3", false},
    {"for k = 1:3\n  if k > 1", false},
    {"for k = 1:3\n  if k > 1\n  end\nend", true},
    {"for k = 1:3, x = k; end", true},
    {"while x > 0\n x = x - 1;\nend", true},
    {"switch s\ncase 1\n y = 2;", false},
    {"try\n error('e');\ncatch\nend", true},
    {"repeat\n x = x + 1;", false},
    {"repeat\n x = x + 1;\nuntil x > 3", true},
    {"function r = f(x)", false},
    {"function r = f(x)\n  if x, r = 1; end", false},
    {"function r = f(x)\n  r = x;\nendfunction", true},
    {"function r = f(x), r = x + 1;", true},
    {"function [a, b] = f(x)", false},
    {"y = x(end)", true},         // an index, not a block end
    {"y = s.for + 1", true},      // a field
    {"s = 'for while ('", true},  // inside a string
    {"s = 'it''s for'", true},
    {"y = x' + 'if'", true},  // a transpose, then a string
    {"x = 1 % for (", true},  // inside a comment
    {"x = 1 // while [", true},
    {"x = 1 /* for", false},  // the comment block goes on
    {"x = 1 /* for */", true},
    {"v = [1, 2, ...", false},
    {"v = [1, 2, ...\n 3]", true},
    {"x = 1 + ...", false},
    {"x = 1 + ... % for\n 2", true},
    {"v = 1...", false},  // "..." right after a number
    {"v = [1 2", false},
    {"c = {1, (2", false},
    {"s = 'unterminated", true},  // the compiler reports it at once
    {"end", true},                // a stray end too
    {"x = [1 2\r\n3 4", false},
    {"x = [1 2\r\n3 4]\r\n", true},
    {"if x /* a\n end */ y = 1\nend", true},
    {"function r = f(x), r = x + ...\n 1;", true},
    {"function r = f(x), ...\n ...\n r = 1;", true},  // the header's line goes on
    {"y = x...\n'[...\n1", false},                    // a transpose, then an open '['
};

TEST(CommandText, OpenBlocksBracketsCommentsAndContinuations) {
  for (const Case& c : kCases)
    EXPECT_EQ(commandTextComplete(nullptr, c.text, int32_t(std::strlen(c.text))), c.complete) << c.text;
}

// A text that grows a line at a time, its scan resumed from where the last
// one stood, is judged at every line as the whole text read afresh is.
TEST(CommandText, AScanResumedLineByLineJudgesAsAFreshOne) {
  for (const Case& c : kCases) {
    const std::string whole = c.text;
    CommandScan scan;
    for (size_t end = whole.find('\n');; end = whole.find('\n', end + 1)) {
      const std::string grown = whole.substr(0, end == std::string::npos ? whole.size() : end);
      const int32_t n = int32_t(grown.size());
      EXPECT_EQ(commandTextCompleteFrom(nullptr, grown.data(), n, &scan),
                commandTextComplete(nullptr, grown.data(), n))
          << c.text << " up to byte " << n;
      if (end == std::string::npos) break;
    }
  }
}

}  // namespace
