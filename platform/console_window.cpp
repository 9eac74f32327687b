#include "platform/console_window.h"

#include <errno.h>
#include <histedit.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wchar.h>

#include <cstring>
#include <utility>

#include "engine/status.h"
#include "platform/png_image.h"
#include "platform/services.h"

namespace {

volatile sig_atomic_t gInterrupts = 0;      // Ctrl-C presses not yet taken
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
  struct sigaction a {};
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

EditLine* gEditLine = nullptr;
volatile sig_atomic_t gResized = 0;  // the terminal changed its size (SIGWINCH)

void onResize(int) { gResized = 1; }  // the editor while a line is edited

// Draws the prompt and the line again after output was written over them.
void redraw(ConsoleWindow*) {
  if (gEditLine) el_set(gEditLine, EL_REFRESH);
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

const WindowOps kConsoleOps = {
    &appendOutput,     &clearOutput,      &getCommandText, &setCommandText, &setExecuteCaption,
    &showGraphicsView, &focusCommandLine, &setMenuEnabled, &startTimer,     nullptr,
    &messageBox,       &writeFigure,      nullptr,         nullptr,         nullptr};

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

// Adds a line to the lines collected so far, piped or typed alike: true
// with the whole command in `line` when it is complete (or when a program
// waits for the line as its input), false while the command goes on.
// The scan of the collected text resumes where it stood, so that a long
// block is read once, not again at each of its lines.
bool wholeCommand(HostState* host, std::string* collected, CommandScan* scan, std::string* line) {
  if (host->input.state == inputWaiting) return true;
  if (collected->empty()) {
    *collected = std::move(*line);
    *scan = CommandScan{};
  } else {
    collected->push_back('\n');
    collected->append(*line);
  }
  if (!commandTextCompleteFrom(host->engine, collected->data(), int32_t(collected->size()), scan)) return false;
  *line = std::move(*collected);
  collected->clear();
  *scan = CommandScan{};
  return true;
}

void runPlain(ConsoleWindow* w, HostState* host) {
  std::string pending;
  std::string collected;  // the lines of a command that goes on, as typed
  CommandScan scan;
  char buffer[4096];
  for (;;) {
    if (terminationRequested()) return;
    size_t nl;
    bool ranLine = false;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!wholeCommand(host, &collected, &scan, &line)) continue;
      if (!execute(w, host, line)) return;
      tick(host);
      ranLine = true;
      if (terminationRequested()) return;
    }
    if (ranLine) continue;
    struct pollfd p {
      0, POLLIN, 0
    };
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
  // The input ends: a last line without its line end, or a command still
  // open, runs as it stands (and reports what it lacks).
  if (!pending.empty() && pending.back() == '\r') pending.pop_back();
  if (!collected.empty()) pending = pending.empty() ? collected : collected + "\n" + pending;
  if (!pending.empty()) execute(w, host, pending);
}

// ---------------------------------------------------------------------------
// A terminal: prompt and line editing through libedit
//
// libedit draws the line (wrapping it over the terminal's rows, UTF-8 under
// the terminal's locale) and gives the usual keys: Ctrl-A/E/K/U/W, Alt-B/F,
// the arrows, Ctrl-R searching the history, Tab completing a name. Its
// characters come through readKey, which ticks the window timer while no key
// comes (language threads keep running) and ends the line on Ctrl-C or at
// the end of input. The host's own history stays the history: before each
// line the editor's history is filled from it, and a command joins it when
// it is executed, as in the window.

struct Editor {
  EditLine* el = nullptr;
  History* history = nullptr;
  ConsoleWindow* window = nullptr;
  HostState* host = nullptr;
  bool interrupted = false;  // Ctrl-C ended the line
};

Editor* editorOf(EditLine* el) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<Editor*>(data);
}

char* editorPrompt(EditLine* el) { return const_cast<char*>(promptOf(editorOf(el)->window)); }

// One character for libedit: 1 with it, 0 at the end of input, -1 when
// Ctrl-C was pressed. Bytes are gathered into a UTF-8 character.
int readKey(EditLine* el, wchar_t* out) {
  Editor* e = editorOf(el);
  char bytes[4];
  int have = 0, need = 1;
  for (;;) {
    if (terminationRequested()) return 0;
    if (gInterrupts > 0) {
      // The language threads see the break key first: it stops them all.
      onTimer(e->host);
      e->interrupted = true;
      return -1;
    }
    if (gResized) {
      gResized = 0;
      el_resize(el);
    }
    struct pollfd p {
      0, POLLIN, 0
    };
    const int r = ::poll(&p, 1, 10);
    if (r == 0) {
      onTimer(e->host);
      continue;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    unsigned char c = 0;
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != 1) return 0;
    if (have == 0)
      need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    bytes[have++] = char(c);
    if (have < need) continue;
    wchar_t w = 0;
    mbstate_t state{};
    if (need == 1 || mbrtowc(&w, bytes, size_t(have), &state) != size_t(have)) w = wchar_t(uint8_t(bytes[0]));
    *out = w;
    return 1;
  }
}

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Tab: completes the name before the cursor as far as its candidates agree.
unsigned char completeKey(EditLine* el, int) {
  Editor* e = editorOf(el);
  const LineInfo* line = el_line(el);
  const char* start = line->cursor;
  while (start > line->buffer && isNameByte(start[-1])) --start;
  if (start == line->cursor || (*start >= '0' && *start <= '9')) return CC_REFRESH_BEEP;
  std::string completion;
  const bool whole = completeTypedName(e->host->engine, std::string(start, line->cursor), &completion);
  if (completion.empty()) return whole ? CC_NORM : CC_REFRESH_BEEP;
  el_insertstr(el, completion.c_str());
  return CC_REFRESH;
}

bool openEditor(Editor* e, ConsoleWindow* w, HostState* host) {
  if (!setlocale(LC_CTYPE, "") || MB_CUR_MAX == 1) setlocale(LC_CTYPE, "C.UTF-8");
  e->window = w;
  e->host = host;
  e->el = el_init("orvpad", stdin, stdout, stderr);
  if (!e->el) return false;
  struct sigaction a {};
  a.sa_handler = &onResize;
  sigemptyset(&a.sa_mask);
  a.sa_flags = 0;
  sigaction(SIGWINCH, &a, nullptr);
  e->history = history_init();
  HistEvent event;
  history(e->history, &event, H_SETSIZE, 100);
  gEditLine = e->el;
  el_set(e->el, EL_CLIENTDATA, e);
  el_set(e->el, EL_EDITOR, "emacs");
  el_set(e->el, EL_PROMPT, &editorPrompt);
  el_set(e->el, EL_HIST, history, e->history);
  el_set(e->el, EL_GETCFN, &readKey);
  // The wide form: libedit keeps these strings as given (a narrow name and
  // help text would be copied, and el_end never frees the copies).
  el_wset(e->el, EL_ADDFN, L"orv-complete", L"complete a name", &completeKey);
  el_set(e->el, EL_BIND, "^I", "orv-complete", nullptr);
  el_set(e->el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  el_set(e->el, EL_BIND, "\\eb", "ed-prev-word", nullptr);
  el_set(e->el, EL_BIND, "\\ef", "em-next-word", nullptr);
  el_set(e->el, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  return true;
}

void closeEditor(Editor* e) {
  gEditLine = nullptr;
  if (e->el) el_end(e->el);
  if (e->history) history_end(e->history);
  e->el = nullptr;
  e->history = nullptr;
}

// The editor's history as the host's holds it, oldest first.
void fillEditorHistory(Editor* e) {
  HistEvent event;
  history(e->history, &event, H_CLEAR);
  const int32_t n = historyCount(e->host->history);
  for (int32_t i = 0; i < n; ++i) {
    const char* text = nullptr;
    int32_t length = 0;
    historyEntry(e->host->history, i, &text, &length);
    if (text) history(e->history, &event, H_ENTER, std::string(text, size_t(length)).c_str());
  }
}

// What ended the editing of a line.
enum EditEnd { editLineReady, editEndOfInput, editAbandonRead, editEndOfData, editDropCollected };

// Edits one line: editLineReady with the line in commandText, editEndOfInput
// at the end of input. While a program waits for a line ("? ") Ctrl-C gives
// editAbandonRead and Ctrl-D on an empty line editEndOfData; while lines of
// a command are being collected Ctrl-C gives editDropCollected.
EditEnd editLine(ConsoleWindow* w, HostState* host, Editor* e) {
  const bool reading = host->input.state == inputWaiting;
  w->commandText.clear();
  w->cursor = 0;
  fillEditorHistory(e);
  for (;;) {
    e->interrupted = false;
    w->editing = true;
    int count = 0;
    const char* got = el_gets(e->el, &count);
    w->editing = false;
    if (got && count > 0) {
      w->commandText = got;
      while (!w->commandText.empty() && (w->commandText.back() == '\n' || w->commandText.back() == '\r'))
        w->commandText.pop_back();
      w->cursor = w->commandText.size();
      return editLineReady;
    }
    if (!e->interrupted || terminationRequested()) {
      writeAll(w->outFd, "\n", 1);
      return reading && !terminationRequested() ? editEndOfData : editEndOfInput;
    }
    gInterrupts = 0;
    el_reset(e->el);
    if (reading || w->collecting) {  // Ctrl-C: stop the program, or drop the lines
      writeAll(w->outFd, "^C\n", 3);
      return reading ? editAbandonRead : editDropCollected;
    }
    writeAll(w->outFd, "^C\n", 3);  // Ctrl-C: drop the line
  }
}

// Typed lines are collected until they make a whole command (a block typed
// over several lines, a "..." continuation, an open bracket), which then
// runs as one text; a line typed while a program waits is its input.
void runInteractive(ConsoleWindow* w, HostState* host) {
  Editor editor;
  if (!openEditor(&editor, w, host)) {
    closeEditor(&editor);
    runPlain(w, host);
    return;
  }
  std::string collected;
  CommandScan scan;
  for (;;) {
    w->collecting = !collected.empty() && host->input.state != inputWaiting;
    const EditEnd end = editLine(w, host, &editor);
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
    if (!wholeCommand(host, &collected, &scan, &text)) continue;
    if (!execute(w, host, text)) break;
  }
  closeEditor(&editor);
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
  if (w->interactive) runInteractive(w, host);
  else runPlain(w, host);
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
