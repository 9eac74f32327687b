#include "platform/console_window.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "engine/status.h"
#include "platform/png_image.h"
#include "platform/services.h"

namespace {

volatile sig_atomic_t gInterrupts = 0;     // Ctrl-C presses not yet taken
volatile sig_atomic_t gRunningCommand = 0;  // a line (or the start-up script) runs

void onInterrupt(int) {
  if (gInterrupts < 1000) gInterrupts = gInterrupts + 1;
  if (gRunningCommand && gInterrupts >= 3) {
    static const char message[] = "\nOrvPad: interrupted three times, ending.\n";
    ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(130);
  }
}

void installInterruptHandler() {
  struct sigaction a{};
  a.sa_handler = &onInterrupt;
  sigemptyset(&a.sa_mask);
  a.sa_flags = 0;  // no restart: a read waiting for input returns at once
  sigaction(SIGINT, &a, nullptr);
}

ConsoleWindow* cw(void* self) { return static_cast<ConsoleWindow*>(self); }

const char* promptOf(const ConsoleWindow* w) {
  if (w->caption == "Enter") return "? ";
  return w->collecting ? ".. " : ">> ";
}

// Code points of a UTF-8 text (continuation bytes not counted).
size_t codePoints(const std::string& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to && i < s.size(); ++i)
    if ((uint8_t(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}

void redraw(ConsoleWindow* w) {
  std::string s = "\r";
  s += promptOf(w);
  s += w->commandText;
  s += "\x1b[K";
  const size_t after = codePoints(w->commandText, w->cursor, w->commandText.size());
  if (after > 0) s += "\x1b[" + std::to_string(after) + "D";
  writeAll(w->outFd, s.data(), s.size());
}

void appendOutput(void* self, int32_t fd, const char* text, int32_t length) {
  ConsoleWindow* w = cw(self);
  if (w->editing) writeAll(w->outFd, "\r\x1b[K", 4);
  writeAll(fd == 2 ? w->errFd : w->outFd, text, size_t(length));
  if (w->editing) redraw(w);
}

void clearOutput(void* self) {
  ConsoleWindow* w = cw(self);
  if (w->interactive) writeAll(w->outFd, "\x1b[H\x1b[2J", 7);
}

void getCommandText(void* self, std::string* text) { *text = cw(self)->commandText; }

void setCommandText(void* self, const char* text, int32_t length) {
  ConsoleWindow* w = cw(self);
  w->commandText.assign(text, size_t(length));
  w->cursor = w->commandText.size();
  if (w->editing) redraw(w);
}

void setExecuteCaption(void* self, const char* caption) { cw(self)->caption = caption; }
void showGraphicsView(void*, bool) {}
void focusCommandLine(void*) {}
void setMenuEnabled(void*, int32_t, bool) {}
void startTimer(void*, int32_t) {}

void messageBox(void* self, const char* text) {
  ConsoleWindow* w = cw(self);
  writeAll(w->errFd, text, std::strlen(text));
  writeAll(w->errFd, "\n", 1);
}

// The figure file: the bitmap as it was just rendered.
void writeFigure(void* self) {
  ConsoleWindow* w = cw(self);
  std::string message;
  if (!writeFigureFile(&w->figure, &message)) return;
  message += "\n";
  if (w->editing) writeAll(w->outFd, "\r\x1b[K", 4);
  writeAll(w->errFd, message.data(), message.size());
  if (w->editing) redraw(w);
}

const WindowOps kConsoleOps = {&appendOutput,      &clearOutput,      &getCommandText,   &setCommandText,
                               &setExecuteCaption, &showGraphicsView, &focusCommandLine, &setMenuEnabled,
                               &startTimer,        nullptr,           &messageBox,       &writeFigure,
                               nullptr};

bool keyHeld(void*, int32_t) { return gInterrupts > 0 || terminationRequested(); }

const KeyStateOps kConsoleKeys = {&keyHeld};

// Whether a line is the command that ends the terminal: `exit` or `quit`,
// alone (blanks and a ';' or ',' after it allowed).
bool isExitCommand(const std::string& line) {
  size_t a = 0, b = line.size();
  while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
  while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == ';' || line[b - 1] == ',')) --b;
  const std::string word = line.substr(a, b - a);
  return word == "exit" || word == "quit";
}

// Runs one step of the host with Ctrl-C as its break key.
template <typename Step>
void running(Step step) {
  gInterrupts = 0;
  gRunningCommand = 1;
  step();
  gRunningCommand = 0;
  gInterrupts = 0;
}

// Executes the command line's text as Execute does; false for `exit` or
// `quit` typed as a command (not as a waiting program's input line), which
// end the terminal. A command that ended in an uncaught error is noted in
// the window.
bool execute(ConsoleWindow* w, HostState* host, const std::string& line) {
  if (host->input.state != inputWaiting && isExitCommand(line)) return false;
  w->commandText = line;
  w->cursor = line.size();
  host->lastCommandStatus = 0;
  running([&] { onExecute(host); });
  if (uncaughtError(host->lastCommandStatus)) w->failed = true;
  return true;
}

// A tick of the window timer; a Ctrl-C pressed meanwhile stops a running
// language thread and is then used up.
void tick(HostState* host) {
  const bool interrupted = gInterrupts > 0;
  onTimer(host);
  if (interrupted) gInterrupts = 0;
}

// ---------------------------------------------------------------------------
// Standard input that is not a terminal

void runPlain(ConsoleWindow* w, HostState* host) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    if (terminationRequested()) return;
    size_t nl;
    bool ranLine = false;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!execute(w, host, line)) return;
      tick(host);
      ranLine = true;
      if (terminationRequested()) return;
    }
    if (ranLine) continue;
    struct pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, 10);
    if (r == 0) {
      tick(host);
      continue;
    }
    if (r < 0) {
      if (errno == EINTR) {
        tick(host);
        continue;
      }
      break;
    }
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buffer, size_t(n));
  }
  if (!pending.empty()) {
    if (pending.back() == '\r') pending.pop_back();
    execute(w, host, pending);
  }
}

// ---------------------------------------------------------------------------
// A terminal: prompt and line editing

struct RawMode {
  struct termios saved{};
  bool active = false;
  void enter() {
    if (active || tcgetattr(0, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) active = true;
  }
  void leave() {
    if (!active) return;
    tcsetattr(0, TCSANOW, &saved);
    active = false;
  }
};

// Reads one byte, ticking the timer every 10 ms while none comes. 1 with the
// byte, 0 at the end of input, -1 when Ctrl-C was pressed.
int readKey(HostState* host, unsigned char* c) {
  for (;;) {
    if (terminationRequested()) return 0;
    if (gInterrupts > 0) return -1;
    struct pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, 10);
    if (r == 0) {
      onTimer(host);
      continue;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    const ssize_t n = ::read(0, c, 1);
    if (n == 1) return 1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 0;
  }
}

void moveLeft(ConsoleWindow* w) {
  while (w->cursor > 0) {
    --w->cursor;
    if ((uint8_t(w->commandText[w->cursor]) & 0xC0) != 0x80) break;
  }
}

void moveRight(ConsoleWindow* w) {
  if (w->cursor >= w->commandText.size()) return;
  ++w->cursor;
  while (w->cursor < w->commandText.size() && (uint8_t(w->commandText[w->cursor]) & 0xC0) == 0x80) ++w->cursor;
}

// What ended the editing of a line.
enum EditEnd { editLineReady, editEndOfInput, editAbandonRead, editEndOfData, editDropCollected };

// Edits one line: editLineReady with the line in commandText, editEndOfInput
// at the end of input. While a program waits for a line ("? ") Ctrl-C gives
// editAbandonRead and Ctrl-D on an empty line editEndOfData; while lines of
// a command are being collected Ctrl-C gives editDropCollected.
EditEnd editLine(ConsoleWindow* w, HostState* host, RawMode* raw) {
  w->commandText.clear();
  w->cursor = 0;
  raw->enter();
  w->editing = true;
  redraw(w);
  const bool reading = host->input.state == inputWaiting;
  EditEnd end = editLineReady;
  bool done = false;
  while (!done) {
    unsigned char c = 0;
    const int r = readKey(host, &c);
    if (r < 0 && (reading || w->collecting)) {  // Ctrl-C: stop the program, or drop the lines
      gInterrupts = 0;
      w->cursor = w->commandText.size();
      redraw(w);
      writeAll(w->outFd, "^C", 2);
      w->commandText.clear();
      end = reading ? editAbandonRead : editDropCollected;
      break;
    }
    if (r < 0) {  // Ctrl-C: drop the line
      gInterrupts = 0;
      w->cursor = w->commandText.size();
      redraw(w);
      writeAll(w->outFd, "^C\n", 3);
      w->commandText.clear();
      w->cursor = 0;
      redraw(w);
      continue;
    }
    if (r == 0) {
      end = editEndOfInput;
      break;
    }
    if (c == '\r' || c == '\n') {
      done = true;
    } else if (c == 4) {  // Ctrl-D
      if (w->commandText.empty()) {
        end = reading ? editEndOfData : editEndOfInput;
        break;
      }
      if (w->cursor < w->commandText.size()) {
        const size_t start = w->cursor;
        moveRight(w);
        w->commandText.erase(start, w->cursor - start);
        w->cursor = start;
      }
    } else if (c == 127 || c == 8) {
      if (w->cursor > 0) {
        const size_t end = w->cursor;
        moveLeft(w);
        w->commandText.erase(w->cursor, end - w->cursor);
      }
    } else if (c == 1) {
      w->cursor = 0;
    } else if (c == 5) {
      w->cursor = w->commandText.size();
    } else if (c == 21) {
      w->commandText.erase(0, w->cursor);
      w->cursor = 0;
    } else if (c == 27) {
      unsigned char a = 0, b = 0;
      if (readKey(host, &a) != 1 || (a != '[' && a != 'O')) continue;
      std::string parameters;
      while (readKey(host, &b) == 1 && ((b >= '0' && b <= '9') || b == ';')) parameters += char(b);
      if (b == 'A') {
        onHistoryPrevious(host);
      } else if (b == 'B') {
        onHistoryNext(host);
      } else if (b == 'C') {
        moveRight(w);
      } else if (b == 'D') {
        moveLeft(w);
      } else if (b == 'H' || (b == '~' && (parameters == "1" || parameters == "7"))) {
        w->cursor = 0;
      } else if (b == 'F' || (b == '~' && (parameters == "4" || parameters == "8"))) {
        w->cursor = w->commandText.size();
      } else if (b == '~' && parameters == "3" && w->cursor < w->commandText.size()) {
        const size_t start = w->cursor;
        moveRight(w);
        w->commandText.erase(start, w->cursor - start);
        w->cursor = start;
      }
    } else if (c >= 32) {
      w->commandText.insert(w->cursor, 1, char(c));
      ++w->cursor;
    }
    redraw(w);
  }
  w->editing = false;
  writeAll(w->outFd, "\n", 1);
  raw->leave();
  return end;
}

// Typed lines are collected until they make a whole command (a block typed
// over several lines, a "..." continuation, an open bracket), which then
// runs as one text; a line typed while a program waits is its input.
void runInteractive(ConsoleWindow* w, HostState* host) {
  RawMode raw;
  std::string collected;
  for (;;) {
    w->collecting = !collected.empty() && host->input.state != inputWaiting;
    const EditEnd end = editLine(w, host, &raw);
    w->collecting = false;
    if (end == editEndOfInput) break;
    if (end == editDropCollected) {
      collected.clear();
      continue;
    }
    if (end == editAbandonRead) {
      running([&] { abandonWaitingRead(host); });
      continue;
    }
    if (end == editEndOfData) {
      running([&] { submitEndOfData(host); });
      if (uncaughtError(host->lastCommandStatus)) w->failed = true;
      continue;
    }
    std::string text = w->commandText;
    if (host->input.state != inputWaiting) {
      if (!collected.empty()) text = collected + "\n" + text;
      collected.clear();
      if (!commandTextComplete(host->engine, text.data(), int32_t(text.size()))) {
        collected = text;
        continue;
      }
    }
    if (!execute(w, host, text)) break;
  }
  raw.leave();
}

}  // namespace

void initConsoleWindow(ConsoleWindow* w, bool interactive, const std::string& figurePath) {
  *w = ConsoleWindow{};
  w->interactive = interactive;
  w->figure.path = figurePath;
  installInterruptHandler();
  installTerminationHandler();
  gInterrupts = 0;
}

HostWindow consoleWindow(ConsoleWindow* w) { return HostWindow{&kConsoleOps, w}; }

HostKeys consoleKeys(ConsoleWindow* w) { return HostKeys{&kConsoleKeys, w}; }

void startConsoleHost(ConsoleWindow*, HostState* host) {
  running([&] { startHost(host); });
}

int runConsole(ConsoleWindow* w, HostState* host) {
  if (w->interactive)
    runInteractive(w, host);
  else
    runPlain(w, host);
  return w->failed ? 1 : 0;
}

int runConsoleScript(ConsoleWindow*, HostState* host, const std::string& path) {
  int32_t st = 0;
  running([&] { st = runScriptFile(host, path); });
  if (st == stFileNotFound) {
    const std::string message = "orvpad: cannot read " + path + "\n";
    writeAll(2, message.data(), message.size());
    return 2;
  }
  flushTextOutput(host);
  return st == stOk ? 0 : 1;
}
