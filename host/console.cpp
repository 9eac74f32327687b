// The road of a typed line through the host, the console hooks of the host
// table, and the output buffer.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/convert.h"
#include "engine/status.h"
#include "engine/text.h"
#include "host/code_fragments.h"
#include "host/graphics_view.h"
#include "host/host.h"
#include "host/text_convert.h"

namespace {

// Carries typed lines into the engine and the engine's text back to the window. onExecute takes
// the command line to submitCommandLine, and runOrHand either executes it or hands it to a program
// blocked in consoleRead, then resumes the engine until it stops being suspended. The input record
// is the shared state: consoleRead marks it waiting, runOrHand fills it and marks it handed, and
// the next consoleRead empties it. Output from consoleWrite goes straight to the window, or
// collects in the host's buffer while consoleBuffering is nested.
HostState* gLiveHost = nullptr;
HostClock gClock = &monotonicClock;

// The host a row's data word names; null for a null word (text dropped) and
// for any value that is not the running host.
HostState* hostFromData(EntryData data) {
  if (data == 0 || gLiveHost == nullptr) return nullptr;
  // The word is only compared, not turned back into a pointer, so a word left from an earlier host
  // is rejected without being dereferenced.
  return data == EntryData(reinterpret_cast<intptr_t>(gLiveHost)) ? gLiveHost : nullptr;
}

const WindowOps* ops(const HostState* h) { return h->window.ops; }

void windowAppend(HostState* h, int32_t fd, const std::string& text) {
  // The window layer may leave out its table or single entries, so each is tested before the call;
  // without appendOutput the text is dropped.
  if (text.empty() || !ops(h) || !ops(h)->appendOutput) return;
  ops(h)->appendOutput(h->window.self, fd, text.data(), int32_t(text.size()));
}

void windowCaption(HostState* h, const char* caption) {
  if (ops(h) && ops(h)->setExecuteCaption) ops(h)->setExecuteCaption(h->window.self, caption);
}

// Hands one run of units of one descriptor to the window as UTF-8, every
// character as it was written.
void emitRun(HostState* h, int32_t fd, const char16_t* units, int32_t n) {
  if (n <= 0) return;
  windowAppend(h, fd == 2 ? 2 : 1, wideToUtf8(units, n));
}

void emitBuffer(HostState* h) {
  int32_t start = 0;
  // The loop runs one past the last unit so that the final run is also sent. The count is tested
  // first, which keeps outputFd[i] from being read at that index. With descriptors 1, 1, 2, i = 2
  // sends units 0 and 1 to descriptor 1, and i = 3 sends unit 2 to descriptor 2. An empty buffer
  // skips the loop.
  for (int32_t i = 1; i <= h->bufferedCount; ++i) {
    if (i == h->bufferedCount || h->outputFd[i] != h->outputFd[start]) {
      emitRun(h, h->outputFd[start], h->outputBuffer + start, i - start);
      start = i;
    }
  }
  h->bufferedCount = 0;
}

}  // namespace

HostState* liveHost() { return gLiveHost; }

// Setting null disconnects the hooks: writes are then dropped with stOk, and consoleRead reports
// the end of data.
void setLiveHost(HostState* host) { gLiveHost = host; }

std::string exeRelativePath(const HostState* host, const std::string& name) {
  // Without a host or a known folder the path is relative to the current directory, so
  // "Doc/index.htm" becomes "./Doc/index.htm".
  const std::string folder = host && !host->exeFolder.empty() ? host->exeFolder : std::string(".");
  return folder + "/" + name;
}

// ---------------------------------------------------------------------------
// Output window

void appendTextOutput(HostState* h, int32_t fd, const char16_t* text, int32_t length, bool flush) {
  // A negative length means the text ends at a zero unit; a null text then counts as empty.
  if (length < 0) {
    length = 0;
    if (text)
      while (text[length] != 0) ++length;
  }
  // An empty text matters only as a flush with units still held, which is how flushTextOutput uses
  // it.
  if (length == 0 && !(flush && h->bufferedCount > 0)) return;
  // The comparison is strict, so a text that would bring the count to exactly kOutputBufferUnits
  // is not stored.
  if (!flush && h->bufferedCount + length < kOutputBufferUnits) {
    for (int32_t i = 0; i < length; ++i) {
      h->outputBuffer[h->bufferedCount + i] = text[i];
      h->outputFd[h->bufferedCount + i] = uint8_t(fd == 2 ? 2 : 1);
    }
    h->bufferedCount += length;
    return;
  }
  // A flush, or a text that does not fit, sends the held units first and then the new text
  // directly. Reversing the two would show output out of order. A text larger than the whole
  // buffer therefore needs no splitting.
  emitBuffer(h);
  emitRun(h, fd, text, length);
}

void flushTextOutput(HostState* h) { appendTextOutput(h, 1, u"", 0, true); }

// ---------------------------------------------------------------------------
// Hooks

int32_t consoleWrite(EngineContext*, int32_t fd, const char* bytes, int32_t length, EntryData data) {
  if (fd != 1 && fd != 2) return stBadFileID;
  HostState* h = hostFromData(data);
  if (h == nullptr) return stOk;  // dropped (extension banners while messages are hidden)
  std::u16string text;
  utf8ToWideString(bytes, length, &text);
  // Outside any buffering the flush flag is set, so the text appears at once.
  appendTextOutput(h, fd, text.data(), int32_t(text.size()), h->bufferingDepth <= 0);
  viewUpdateRequest = viewText;  // the last writer wins
  return stOk;
}

int32_t consoleBuffering(EngineContext*, int32_t fd, int32_t on, EntryData data) {
  if (fd != 1 && fd != 2) return stBadFileID;
  HostState* h = hostFromData(data);
  if (h == nullptr) return stOk;
  if (on) {
    // One depth serves both descriptors. Two calls with on and two with off give 1, 2, 1, 0, and
    // only the last one flushes.
    ++h->bufferingDepth;
    return stOk;
  }
  --h->bufferingDepth;
  // An off without a matching on is put back to 0; a negative depth would make the next on fail to
  // start buffering.
  if (h->bufferingDepth < 0) {
    h->bufferingDepth = 0;
    return stOk;
  }
  if (h->bufferingDepth == 0) flushTextOutput(h);
  return stOk;
}

int32_t consoleRead(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count, EntryData) {
  if (fd != 0) return stBadFileID;
  HostState* h = gLiveHost;
  if (count) *count = 0;
  if (h == nullptr) return stEof;
  // First half of a read: with no answer handed over, the request is recorded and stWaitInput
  // travels out to runOrHand, which leaves the state waiting. The next submitted line then becomes
  // the answer instead of a command.
  if (h->input.state != inputHanded) {
    h->input.state = inputWaiting;
    return stWaitInput;
  }
  // An answer other than stOk, from submitEndOfData or abandonWaitingRead, is returned once as the
  // read's status and cleared, so that a later read starts afresh.
  if (h->input.answer != stOk) {
    const int32_t answer = h->input.answer;
    h->input.state = inputIdle;
    h->input.answer = stOk;
    h->input.pending.clear();
    return answer;
  }
  int32_t n = int32_t(h->input.pending.size());
  // At most capacity bytes are delivered and no terminator is added; the caller relies on the
  // count.
  if (capacity < n) n = capacity < 0 ? 0 : capacity;
  for (int32_t i = 0; i < n; ++i) {
    const char c = h->input.pending[size_t(i)];
    buffer[i] = c == '\r' ? '\n' : c;
  }
  if (count) *count = n;
  h->input.state = inputIdle;
  h->input.pending.clear();
  return stOk;
}

int32_t clcBuiltin(EngineContext*, int32_t, int32_t, EntryData data) {
  HostState* h = hostFromData(data);
  if (h == nullptr) return stOk;
  if (ops(h) && ops(h)->clearOutput) ops(h)->clearOutput(h->window.self);
  viewUpdateRequest = viewText;  // the last writer wins
  return stOk;
}

int32_t orvpathBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  // An empty name leaves the folder with its closing slash, "./" when no folder is known.
  const std::string folder = exeRelativePath(gLiveHost, "");
  return pushUtf8Text(ctx, int32_t(folder.size()), folder.data());
}

int32_t readLibraryFile(const char* path, char* buffer, int32_t capacity, int32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (path == nullptr) return stFileNotFound;
  std::FILE* f = std::fopen(path, "r");
  const size_t n = std::strlen(path);
  // A path ending in ".orl" gets a second try with ".txt" added, so "a.orl" may be found as
  // "a.orl.txt". The length test also keeps the suffix comparison from starting before the path.
  if (!f && n > 4 && std::strcmp(path + n - 4, ".orl") == 0) {
    const std::string retry = std::string(path) + ".txt";
    f = std::fopen(retry.c_str(), "r");
  }
  if (!f) return stFileNotFound;
  // With no buffer, or no capacity, the call only tells whether the file opens. Otherwise reading
  // stops at capacity, and bytesRead gives what arrived.
  if (buffer && capacity > 0) {
    const size_t got = std::fread(buffer, 1, size_t(capacity), f);
    if (bytesRead) *bytesRead = int32_t(got);
  }
  std::fclose(f);
  return stOk;
}

// ---------------------------------------------------------------------------
// Engine callbacks

bool breakKeysPressed(void* arg) {
  const HostState* h = static_cast<const HostState*>(arg);
  if (h == nullptr || h->keys.ops == nullptr || h->keys.ops->keyHeld == nullptr) return false;
  void* s = h->keys.self;
  return h->keys.ops->keyHeld(s, keyDown) || h->keys.ops->keyHeld(s, keyLeft) || h->keys.ops->keyHeld(s, keyRight);
}

bool monotonicClock(int64_t* counter, int64_t* frequency) {
  struct timespec t;
  if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return false;
  *counter = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  *frequency = 1000000000;
  return true;
}

void setHostClock(HostClock clock) { gClock = clock ? clock : &monotonicClock; }

double elapsedSeconds(void* state, int32_t, int32_t reset) {
  int64_t counter = 0, frequency = 0;
  // A missing state or a failed clock gives 0 and leaves the kept start untouched; the frequency
  // test also prevents a division by zero.
  if (state == nullptr || !gClock(&counter, &frequency) || frequency <= 0) return 0.0;
  int64_t kept;
  std::memcpy(&kept, state, sizeof kept);
  // The subtraction is unsigned because a signed one could overflow. At a frequency of 1000000000,
  // kept 2000000000 and counter 3500000000 give 1.5 seconds.
  const int64_t difference = int64_t(uint64_t(counter) - uint64_t(kept));
  const double seconds = double(difference) / double(frequency);
  // Without reset the start stays, so later calls measure from the same moment. The copies by
  // memcpy need no alignment of state.
  if (reset) std::memcpy(state, &counter, sizeof counter);
  return seconds;
}

// ---------------------------------------------------------------------------
// Command flow

void resetConsoleInput(HostState* h) {
  h->input.state = inputIdle;
  h->input.answer = stOk;
  h->input.pending.clear();
  windowCaption(h, "Execute");
}

void setCommandLine(HostState* h, const char* text, int32_t length) {
  std::u16string wide;
  utf8ToWideString(text ? text : "", text ? length : 0, &wide);
  const std::string shown = wideToUtf8(wide);
  if (ops(h) && ops(h)->setCommandText) ops(h)->setCommandText(h->window.self, shown.data(), int32_t(shown.size()));
}

int32_t runWhileSuspended(HostState* h, int32_t st) {
  const HostEngineOps* e = h->engineOps;
  while (st == stSuspended) {
    const double idle = e->idleSeconds ? e->idleSeconds(h->engine) : 0;
    if (idle > 0) {
      // A nap lasts at most a millisecond, however long the idle time, so the engine is resumed
      // often: 0.25 s becomes 1000000 ns, and 0.0002 s stays 200000 ns.
      struct timespec nap = {0, long(clampToInt64(std::min(idle, 1e-3) * 1e9))};
      nanosleep(&nap, nullptr);
    }
    st = e->runCode(h->engine, 1);
  }
  return st;
}

namespace {

// Hands a line, or another answer, to the program waiting for input, or runs
// the text as a command line; then the run's end as after every line.
void runOrHand(HostState* h, const char* text, int32_t length, int32_t answer) {
  const HostEngineOps* e = h->engineOps;
  int32_t st;
  if (h->input.state == inputWaiting) {
    h->input.pending.assign(text ? text : "", size_t(length));
    h->input.answer = answer;
    // The answer must be complete and marked handed before runCode, since the resumed consoleRead
    // looks at the state first and would otherwise wait again.
    h->input.state = inputHanded;
    st = runWhileSuspended(h, e->runCode(h->engine, 1));
  } else {
    // Clears an answer that an earlier program was handed but did not read, so this command's
    // first read cannot pick it up.
    h->input.state = inputIdle;
    h->input.pending.clear();
    if (e->commandLineStarts) e->commandLineStarts(h->engine);
    st = e->executeCommandLine(h->engine, text ? text : "", length, true);
    st = runWhileSuspended(h, st);
  }
  h->lastCommandStatus = st;
  // Any other status ends the run, so its frames are unwound and a waiting read is forgotten. The
  // three excepted ones keep their state: a debugger stop and a waiting read both need the frames
  // when the next line arrives.
  if (st != stOk && st != stDebugging && st != stWaitInput) {
    e->unwindFrames(h->engine, -1);
    resetConsoleInput(h);
  }
  setCommandLine(h, "", 0);
  if (ops(h) && ops(h)->focusCommandLine) ops(h)->focusCommandLine(h->window.self);
  showRequestedView(h);  // host/graphics_view.cpp
  windowCaption(h, h->input.state == inputWaiting ? "Enter" : "Execute");
}

}  // namespace

void submitCommandLine(HostState* h, const char* text, int32_t length) {
  if (h->engine == nullptr) return;
  if (length < 0) length = text ? int32_t(std::strlen(text)) : 0;
  runOrHand(h, text, length, stOk);
}

bool submitEndOfData(HostState* h) {
  if (h->engine == nullptr || h->input.state != inputWaiting) return false;
  runOrHand(h, "", 0, stEof);
  return true;
}

bool abandonWaitingRead(HostState* h) {
  if (h->engine == nullptr || h->input.state != inputWaiting) return false;
  runOrHand(h, "", 0, stHalted);
  return true;
}

bool uncaughtError(int32_t st) {
  // Halts and interrupts are not counted as errors here, although runOrHand unwinds after them
  // too.
  return st != stOk && st != stDebugging && st != stWaitInput && st != stHalted && st != stInterrupted;
}

void onExecute(HostState* h) {
  std::string raw;
  if (ops(h) && ops(h)->getCommandText) ops(h)->getCommandText(h->window.self, &raw);
  const std::u16string wide = utf8ToWide(raw);
  // A blank line switches the view, unless the debugger holds a stopped
  // frame: then it is the engine's (a step).
  const bool stopped = h->engine && h->engineOps->breakpointPending && h->engineOps->breakpointPending(h->engine);
  // This comes before the engine test, so the view can be switched even without an engine. Only a
  // text of no characters counts; spaces are submitted.
  if (wide.empty() && !stopped) {
    setGraphicsView(h, !h->graphicsView);
    return;
  }
  if (h->engine == nullptr) {
    reportNoEngine(h);
    return;
  }
  const std::string line = wideToUtf8(wide);
  // A step in the debugger is an empty line: it is submitted but not kept in the history.
  if (!line.empty()) historyAdd(h->history, line.data(), int32_t(line.size()));
  submitCommandLine(h, line.data(), int32_t(line.size()));
}

void reportNoEngine(HostState* h) {
  windowAppend(h, 2, (h->noEngineReason.empty() ? std::string("No engine.") : h->noEngineReason) + "\n");
}

void onTimer(HostState* h) {
  if (h->engine == nullptr) return;
  h->engineOps->runCode(h->engine, 0);
}

namespace {

void stepHistory(HostState* h, bool previous) {
  std::string raw;
  if (ops(h) && ops(h)->getCommandText) ops(h)->getCommandText(h->window.self, &raw);
  const std::string current = utf8Cleaned(raw);
  const char* text = current.data();
  int32_t length = int32_t(current.size());
  if (previous) historyPrevious(h->history, &text, &length);
  else historyNext(h->history, &text, &length);
  // The history may leave text pointing into current or set it elsewhere, so the result is copied
  // before the command line is replaced; null gives an empty line.
  const std::string answer = text ? std::string(text, size_t(length)) : std::string();
  setCommandLine(h, answer.data(), int32_t(answer.size()));
}

}  // namespace

void onHistoryPrevious(HostState* h) { stepHistory(h, true); }
void onHistoryNext(HostState* h) { stepHistory(h, false); }

void onMenuCommand(HostState* h, int32_t command) {
  switch (command) {
    case cmdViewText: setGraphicsView(h, false); break;
    case cmdViewGraphics: setGraphicsView(h, true); break;
    case cmdOptions: onOptions(h); break;
    case cmdCodeFragments: onCodeFragments(h); break;
    case cmdUserManual: onUserManual(h); break;
    default: break;  // editing and the About box belong to the window layer
  }
}

void onUserManual(HostState* h) {
  if (ops(h) && ops(h)->openDocument) (void)ops(h)->openDocument(h->window.self, exeRelativePath(h, "Doc/index.htm").c_str());
}

bool editCommandEnabled(int32_t command, int32_t focus, bool hasSelection) {
  switch (command) {
    // Copy works from both panes, while cut and paste change text and so need the command line.
    // Paste does not depend on a selection.
    case cmdCopy: return hasSelection && (focus == editFocusCommandLine || focus == editFocusOutput);
    case cmdCut: return hasSelection && focus == editFocusCommandLine;
    case cmdPaste: return focus == editFocusCommandLine;
    case cmdClear:
    case cmdSelectAll: return true;
    default: return false;
  }
}

void updateEditMenu(HostState* h, int32_t focus, bool hasSelection) {
  // Only cut, copy and paste are sent, because the answer for clear and select all does not vary
  // with focus or selection.
  if (!ops(h) || !ops(h)->setMenuEnabled) return;
  for (int32_t command : {cmdCut, cmdCopy, cmdPaste})
    ops(h)->setMenuEnabled(h->window.self, command, editCommandEnabled(command, focus, hasSelection));
}
