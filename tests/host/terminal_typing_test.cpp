// The real program on a pseudo-terminal, typed at line by line as a person
// does: lines that leave a block, a bracket or a "..." open are collected
// (with the ".. " prompt) and run as one command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

struct Terminal {
  pid_t pid = -1;
  int master = -1;
  // What the terminal shows, line after line: escape sequences are dropped
  // and a CR starts its line again (the editor redraws the whole line).
  std::string screen;
  std::string bytes;            // everything the program wrote, as it came
  bool carriageReturn = false;  // a CR waits: CR LF is a line end
};

void drain(Terminal* t, int milliseconds) {
  char buffer[4096];
  struct pollfd p {
    t->master, POLLIN, 0
  };
  while (::poll(&p, 1, milliseconds) > 0) {
    const ssize_t n = ::read(t->master, buffer, sizeof buffer);
    if (n <= 0) return;
    t->bytes.append(buffer, size_t(n));
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\x1b') {  // CSI: up to its final letter
        while (i + 1 < n &&
               !((buffer[i + 1] >= 'A' && buffer[i + 1] <= 'Z') || (buffer[i + 1] >= 'a' && buffer[i + 1] <= 'z')))
          ++i;
        ++i;
        continue;
      }
      if (c == '\r') {
        t->carriageReturn = true;
        continue;
      }
      if (t->carriageReturn && c != '\n') {
        const size_t lineStart = t->screen.rfind('\n');
        t->screen.erase(lineStart == std::string::npos ? 0 : lineStart + 1);
      }
      t->carriageReturn = false;
      t->screen += c;
    }
  }
}

// The prompts the screen shows: the command line's, a continued command's
// and a program's read.
size_t promptsShown(const std::string& screen) {
  size_t n = 0;
  for (const char* prompt : {">> ", ".. ", "? "})
    for (size_t at = screen.find(prompt); at != std::string::npos; at = screen.find(prompt, at + 1)) ++n;
  return n;
}

// Reads what the program writes until more than `before` prompts show or
// `milliseconds` pass, then until the terminal has been quiet a moment.
void waitForPrompt(Terminal* t, size_t before, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  while (promptsShown(t->screen) <= before && Clock::now() - start < std::chrono::milliseconds(milliseconds))
    drain(t, 20);
  drain(t, 100);
}

Terminal startOnTerminal(const TempFolder& home, unsigned short columns = 80) {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return t;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = columns;
  ::ioctl(t.master, TIOCSWINSZ, &size);
  const std::string slave = ::ptsname(t.master);
  t.pid = ::fork();
  if (t.pid == 0) {
    ::setsid();
    const int s = ::open(slave.c_str(), O_RDWR);
    ::dup2(s, 0);
    ::dup2(s, 1);
    ::dup2(s, 2);
    ::setenv("TERM", "xterm", 1);
    ::setenv("ORVPAD_HOME", home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path + "/cfg").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string program = orvpadPath();
    ::execl(program.c_str(), program.c_str(), "--console", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  waitForPrompt(&t, 0, 20000);
  return t;
}

// Types a line and waits for what it prints: until the next prompt shows
// (a loaded machine can be slower than any fixed pause) or, for a line that
// leaves no prompt, at most five seconds; then until the terminal is quiet.
void typeLine(Terminal* t, const std::string& line) {
  const size_t before = promptsShown(t->screen);
  const std::string bytes = line + "\r";
  ssize_t ignored = ::write(t->master, bytes.data(), bytes.size());
  (void)ignored;
  waitForPrompt(t, before, 5000);
}

// Ctrl-D on an empty line ends the program. A Ctrl-D that reaches the
// terminal in the moment it is back in its line mode between two lines is
// taken by the line discipline as the end of that read and can be lost, so
// (as a person would) it is pressed again when the program is still there
// after five seconds. Time is read from the clock: once the program has
// closed its side, the terminal reports a hang-up at once and the polls no
// longer wait, while the program may still be writing its files.
int finish(Terminal* t) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastPress = start - std::chrono::seconds(5);
  int status = 0;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (Clock::now() - lastPress >= std::chrono::seconds(5)) {
      ssize_t ignored = ::write(t->master, "\x04", 1);
      (void)ignored;
      lastPress = Clock::now();
    }
    drain(t, 10);
    if (::waitpid(t->pid, &status, WNOHANG) == t->pid) {
      ::close(t->master);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(t->pid, SIGKILL);
  ::waitpid(t->pid, &status, 0);
  ::close(t->master);
  return -1;
}

size_t count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(TerminalTyping, BlocksAndContinuationsTypedLineByLineRunAsOneCommand) {
  TempFolder home;
  Terminal t = startOnTerminal(home);
  ASSERT_GT(t.pid, 0);
  const std::vector<std::string> lines = {
      "total = 0;",
      "for k = 1:3",
      "  if k > 1 % an end in a comment: end",
      "    total = total + k;  s = 'for while (';",
      "  end",
      "end",
      "total",
      "v = [1, 2, ...",
      "     3] * 2",
      "w = [4 5",
      "6 7]",
      "function r = twice(x)",
      "  if x > 0, r = 2 * x; else, r = 0; end",
      "endfunction",
      "twice(21)",
      "function r = half(x), r = x / 2;",
      "half(9)",
  };
  for (const std::string& l : lines) typeLine(&t, l);
  const std::string blocks = t.screen;
  // The prompt of the lines that continue a command: four lines of the
  // loop, one after "...", one in the open bracket, two of the function.
  EXPECT_EQ(count(blocks, "\n.. "), 8u) << blocks;
  EXPECT_NE(blocks.find("\n.. end\n>> total\ntotal =\n     5\n"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("v =\n     2     4     6\n"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("w =\n     4     5\n     6     7\n"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("ans =\n    42\n"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("\n>> half(9)\nans =\n"), std::string::npos) << blocks;
  EXPECT_EQ(blocks.find("Unbounded"), std::string::npos) << blocks;

  // Ctrl-C while collecting drops the lines; the next command runs alone.
  typeLine(&t, "for k = 1:2");
  ssize_t ignored = ::write(t.master, "\x03", 1);
  (void)ignored;
  drain(&t, 300);
  typeLine(&t, "after = 9");
  EXPECT_EQ(finish(&t), 0) << t.screen;
  EXPECT_NE(t.screen.find("after =\n     9\n"), std::string::npos) << t.screen;
  // The history keeps each command whole.
  const std::string history = readWholeFile(home.path + "/orvhistory.txt");
  EXPECT_NE(history.find("for k = 1:3\n  if k > 1"), std::string::npos) << history;
}

// At a program's "? " prompt Ctrl-D ends that read's data (the program
// goes on, the terminal stays) and Ctrl-C stops the program as the break
// key does.
TEST(TerminalTyping, CtrlDAndCtrlCAtAReadingPrompt) {
  TempFolder home;
  Terminal t = startOnTerminal(home);
  ASSERT_GT(t.pid, 0);
  typeLine(&t, "try, s = fgetl(0); catch, s = -1; end, got = s");
  ssize_t ignored = ::write(t.master, "\x04", 1);
  (void)ignored;
  drain(&t, 300);
  typeLine(&t, "r = fgetl(0); never = 1");
  ignored = ::write(t.master, "\x03", 1);
  drain(&t, 300);
  typeLine(&t, "after = 2");
  EXPECT_EQ(finish(&t), 0) << t.screen;
  EXPECT_NE(t.screen.find("got =\n    -1\n"), std::string::npos) << t.screen;  // the read's end of file
  EXPECT_NE(t.screen.find("Execution halted"), std::string::npos) << t.screen;
  EXPECT_EQ(t.screen.find("never =\n"), std::string::npos) << t.screen;
  EXPECT_NE(t.screen.find("after =\n     2\n"), std::string::npos) << t.screen;
}

// A line longer than the terminal is wide wraps onto the next rows: each
// typed character is echoed once (the first row is not drawn again for the
// characters past the width) and the whole line runs.
TEST(TerminalTyping, ALineLongerThanTheTerminalWraps) {
  TempFolder home;
  Terminal t = startOnTerminal(home, 30);
  ASSERT_GT(t.pid, 0);
  const std::string text = "long = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ';";
  t.bytes.clear();
  typeLine(&t, text + " n = length(long)");
  EXPECT_EQ(count(t.bytes, ">> long"), 0u) << t.bytes;  // the prompt was drawn before
  EXPECT_EQ(count(t.bytes, "long = 'a"), 1u) << t.bytes;
  EXPECT_EQ(count(t.bytes, "ABCDEFGHIJ'"), 1u) << t.bytes;
  EXPECT_NE(t.screen.find("n =\n    46\n"), std::string::npos) << t.screen;
  // Home (Ctrl-A) then a typed character goes to the line's start.
  typeLine(&t, std::string(40, ' ') + "\x01m = 3");
  EXPECT_NE(t.screen.find("m =\n     3\n"), std::string::npos) << t.screen;
  EXPECT_EQ(finish(&t), 0) << t.screen;
}

// The editor follows the terminal's new width: after narrowing it the same
// line wraps where the new width ends.
TEST(TerminalTyping, TheEditorFollowsANewTerminalWidth) {
  TempFolder home;
  Terminal t = startOnTerminal(home, 80);
  ASSERT_GT(t.pid, 0);
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 30;
  ::ioctl(t.master, TIOCSWINSZ, &size);  // the program gets SIGWINCH
  drain(&t, 200);
  t.bytes.clear();
  typeLine(&t, "long = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ'; n = length(long)");
  EXPECT_EQ(count(t.bytes, "qrstuv"), 0u) << t.bytes;  // broken at the 30th column
  EXPECT_NE(t.screen.find("n =\n    46\n"), std::string::npos) << t.screen;
  EXPECT_EQ(finish(&t), 0) << t.screen;
}

// The editing keys, each typed into a line whose result shows what it did.
TEST(TerminalTyping, EditingKeys) {
  struct Case {
    const char* keys;
    const char* shown;
  };
  const Case cases[] = {
      {"k = 1 + 2\x1b"
       "b\x1b"
       "b\x0b"
       "3",
       "k =\n     3\n"},                   // Alt-B twice, Ctrl-K
      {"junk\x15u = 4", "u =\n     4\n"},  // Ctrl-U
      {"w = 12 34\x17", "w =\n    12\n"},  // Ctrl-W
      {"f = 5\x01\x1b"
       "f\x1b"
       "f\x1b"
       "f6",
       "f =\n    56\n"},  // Ctrl-A, Alt-F
      {"e = 7\x01\x05"
       "8",
       "e =\n    78\n"},  // Ctrl-A, Ctrl-E
  };
  TempFolder home;
  Terminal t = startOnTerminal(home);
  ASSERT_GT(t.pid, 0);
  for (const Case& c : cases) {
    typeLine(&t, c.keys);
    EXPECT_NE(t.screen.find(c.shown), std::string::npos) << c.keys << "\n" << t.screen;
  }
  EXPECT_EQ(finish(&t), 0) << t.screen;
}

// Tab completes a workspace variable's name and a function's; a prefix that
// two names share completes as far as they agree.
TEST(TerminalTyping, TabCompletesNames) {
  TempFolder home;
  Terminal t = startOnTerminal(home);
  ASSERT_GT(t.pid, 0);
  typeLine(&t, "velocityOfLight = 3; velocityOfSound = 2;");
  typeLine(&t, "a = veloci\tL\t + 1");
  EXPECT_NE(t.screen.find("a =\n     4\n"), std::string::npos) << t.screen;
  typeLine(&t, "b = velocityOfS\t * 5");
  EXPECT_NE(t.screen.find("b =\n    10\n"), std::string::npos) << t.screen;
  EXPECT_EQ(finish(&t), 0) << t.screen;
}

}  // namespace
