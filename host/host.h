// OrvPad's host core: everything the application does between the window
// and the engine, without any window toolkit.
//
// The core is one record, HostState, and free functions over it. It reaches
// the outside only through small tables of functions:
//   WindowOps      the main window (output, command line, Execute button
//                  caption, views, menu, timer, Options dialog, messages);
//   ProfileOps     the settings store (host/profile.h);
//   KeyStateOps    whether a break key (down, left or right arrow) is held;
//   HostEngineOps  the engine operations the host calls (tests replace some);
//   the clock      setHostClock (a monotonic counter);
// and it is given the executable's folder, where the files "beside the
// program" are found (orvstartup.txt, orvhistory.txt, orvcodefragments.xml,
// Lib, ORVExt, Doc).
//
// Life of a host: initHost, startHost (the start-up sequence), then events
// from the window layer (onExecute, onTimer, onHistoryPrevious/Next,
// onMenuCommand) on the one window thread, then shutdownHost (settings,
// devices, history). The engine block stays allocated until the process ends;
// releaseHost frees it for programs that start several hosts (tests).
//
// Everything runs on one thread and the virtual machine is never entered
// twice: a window layer must not dispatch its events while the core runs a
// command (it may repaint).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/sandbox.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "graphics/render.h"
#include "host/history.h"
#include "host/profile.h"

struct FragmentItem;  // host/code_fragments.h

// Menu commands of the main window.
enum HostCommand : int32_t {
  cmdAbout = 32792,
  cmdViewText = 32796,
  cmdViewGraphics = 32797,
  cmdCodeFragments = 32798,
  cmdOptions = 32800,
  cmdClear = 57632,
  cmdCopy = 57634,
  cmdCut = 57635,
  cmdPaste = 57637,
  cmdSelectAll = 57642,
  cmdUserManual = 57668,
};

// The Options dialog's fields, as its controls show them.
struct OptionsModel {
  int32_t memory = 8;               // "Memory:" ... "MB", 1 to 40
  bool assertOn = true;             // "Evaluate assert statements"
  bool loadExtensions = true;       // "Load extensions"
  std::string imaginaryUnit = "j";  // "i" / "j"
  std::string digits = "short";     // "short" / "long"
  std::string format = "general";   // "general" / "fixed" / "exp"
  std::string path;                 // UTF-8, folders separated by ';'
  bool hideMessages = false;        // "Hide messages"
};

// Limits of the "Memory:" field: the engine's whole memory in MB, as "mem".
constexpr int32_t kOptionsMemoryMin = 1;
constexpr int32_t kOptionsMemoryMax = 4095;
constexpr char kOptionsMemoryRefusal[] = "Please enter an integer between 1 and 4095.";
// Whether the text of the "Memory:" field is accepted (digits giving 1..4095).
bool parseOptionsMemory(const std::string& text, int32_t* memory);

struct WindowOps {
  // Appends UTF-8 text (line ends LF) to the output and shows its end. fd 1
  // or 2 tells where the engine wrote it; a window with one output shows both.
  void (*appendOutput)(void* self, int32_t fd, const char* text, int32_t length);
  void (*clearOutput)(void* self);
  // The command line's text as UTF-8.
  void (*getCommandText)(void* self, std::string* text);
  // Replaces the command line's text, focuses it, caret after the last
  // character, scrolled into view.
  void (*setCommandText)(void* self, const char* text, int32_t length);
  void (*setExecuteCaption)(void* self, const char* caption);
  void (*showGraphicsView)(void* self, bool graphics);
  void (*focusCommandLine)(void* self);
  void (*setMenuEnabled)(void* self, int32_t command, bool enabled);
  // Starts the window timer: onTimer every period milliseconds.
  void (*startTimer)(void* self, int32_t milliseconds);
  // Runs the Options dialog modally on the model; true for OK. Null when the
  // layer has no dialog.
  bool (*runOptionsDialog)(void* self, OptionsModel* model);
  void (*messageBox)(void* self, const char* text);
  // The figure's pixels changed while the graphics view is shown: repaint
  // the view when convenient (without erasing it first). May be null.
  void (*invalidateFigure)(void* self);
  // Repaint the graphics view now (drawnow inside a running program). May be
  // null.
  void (*updateFigureNow)(void* self);
  // Shows the code fragments' tree modally, the item numbered preselect
  // selected (when there is one), and answers the number of the leaf
  // double-clicked, or -1 when the dialog closed without one. Null when the
  // layer has no dialog.
  int32_t (*runFragmentsDialog)(void* self, const FragmentItem* items, int32_t count, int32_t preselect);
  // Opens a document with the system's opener (the text as one argument);
  // true when the opener started. May be null.
  bool (*openDocument)(void* self, const char* text);
};

struct HostWindow {
  const WindowOps* ops = nullptr;
  void* self = nullptr;
};

enum BreakKey : int32_t { keyDown = 0, keyLeft = 1, keyRight = 2 };

struct KeyStateOps {
  // True while the key is held now (asked while a program runs).
  bool (*keyHeld)(void* self, int32_t key);
};

struct HostKeys {
  const KeyStateOps* ops = nullptr;
  void* self = nullptr;
};

// The engine operations the host calls. realEngineOps() gives the engine's;
// a test may copy it and replace entries (a scripted runCode, a recorder).
// Entries that the engine does not offer yet are stand-ins (see
// host/engine_ops.cpp); null optional entries are skipped.
struct HostEngineOps {
  int32_t (*initEngineContext)(void* block, int64_t size, EngineContext** ctx);
  // The engine over caller blocks: block 0 holds the context, blocks 1 to 4
  // the data stack, variable heap, code area and descriptor stack.
  int32_t (*initEngineContextInBlocks)(void* const* blocks, const int64_t* sizes, int32_t count,
                                       EngineContext** ctx, int32_t* used);
  void (*setTextEncoding)(EngineContext* ctx, char code);
  int32_t (*registerFunctionTable)(EngineContext* ctx, const BuiltinEntry* table, bool atFront);
  void (*setAbortPoll)(EngineContext* ctx, AbortPoll poll, void* arg);
  void (*setHostTimer)(EngineContext* ctx, HostTimer timer, void* state, int32_t stateSize);
  void (*setEmitLineInfo)(EngineContext* ctx, bool on);
  void (*setCompileOptions)(EngineContext* ctx, int32_t optimizeLevel, bool skipAsserts);
  int32_t (*setDisplaySettings)(EngineContext* ctx, char mode, int32_t digits, char imaginaryUnit, bool loose,
                                int32_t extra, int32_t extraFlag);
  void (*getDisplaySettings)(EngineContext* ctx, char* mode, int32_t* digits, char* imaginaryUnit, bool* loose,
                             int32_t* extra, int32_t* extraFlag);
  void (*resetFileTable)(EngineContext* ctx);
  void (*closeAllFiles)(EngineContext* ctx);
  void (*resetSerialTable)(EngineContext* ctx);
  void (*closeAllSerialPorts)(EngineContext* ctx);
  // Every socket and every waiting web-service call's socket closed (at
  // start-up, for what an earlier engine left open, and at exit).
  void (*closeAllSockets)(EngineContext* ctx);
  void (*setPathSeparator)(EngineContext* ctx, char separator);
  void (*setLibraryPath)(EngineContext* ctx, const char* text, int32_t length);
  // Copies the path into buffer, at most capacity bytes, no NUL; its length.
  int32_t (*getLibraryPath)(EngineContext* ctx, char* buffer, int32_t capacity);
  void (*initBaseWorkspace)(EngineContext* ctx);
  int32_t (*executeCommandLine)(EngineContext* ctx, const char* text, int32_t length, bool keepAns);
  int32_t (*runCode)(EngineContext* ctx, int32_t yieldAtBackJumps);
  int32_t (*unwindFrames)(EngineContext* ctx, int32_t target);
  // Whether a frame is stopped in the debugger (a blank line then steps).
  bool (*breakpointPending)(EngineContext* ctx);
  // Optional: how long the host may wait before the next runCode (0: at
  // once; engine/threads.h).
  double (*idleSeconds)(EngineContext* ctx);

  // Optional: the graphics engine's table, the extension loader, the figure
  // (host/graphics_view.h).
  const BuiltinEntry* graphicsTable;
  int32_t (*loadExtensions)(EngineContext* ctx, int32_t reserved, const char* folder, bool singleFile);
  // The figure bitmap and its draw buffer (whether it could be made shows in
  // the graphics library's draw-buffer pointer).
  void (*createGraphicsBitmap)(int32_t width, int32_t height);
  bool (*resizeGraphicsBitmap)(int32_t width, int32_t height);
  // Frees the bitmap and the draw buffer (releaseHost, for programs that
  // start several hosts).
  void (*releaseGraphicsBitmap)();
  // Renders the draw buffer into the bitmap: 0, or stBadContext without pixels.
  int32_t (*refreshFigure)(EngineContext* ctx, int32_t showGraphicsView, int32_t updateNow);
  // Optional: told that a typed command line is about to run (the graphics
  // engine then forgets an fplot whose pending call was unwound).
  void (*commandLineStarts)(EngineContext* ctx);
};

const HostEngineOps& realEngineOps();

// The rows of the engine's main built-in table that the host carries behind
// its own (null until that table exists).
extern const BuiltinEntry* gEngineMainTable;

// The console input state.
enum InputState : int32_t {
  inputIdle = 0,     // no program waits for a line
  inputWaiting = 1,  // the engine waits for an input line
  inputHanded = 2,   // a line has been handed over and not read yet
};

struct ConsoleInput {
  int32_t state = inputIdle;
  std::string pending;  // the line handed over (UTF-8), owned
  // The answer handed over with it: stOk for the line, stEof for the end of
  // the data, stHalted when the read is abandoned as by the break key.
  int32_t answer = 0;
};

constexpr int32_t kOutputBufferUnits = 512;
constexpr int32_t kTimerStates = 3;  // scheduler, profiler, tic/toc
constexpr int32_t kTimerStateBytes = 8;
constexpr int32_t kMaxMemoryMB = 4095;
// "mem" when the settings have none: room for a few large matrices. Memory
// the engine does not use is reserved, not touched, so an idle program stays
// small.
constexpr int32_t kDefaultMemoryMB = 3072;
// From this "mem" on, the data stack, variable heap and code area get blocks
// of their own, sized for desktop work; below it the engine partitions one
// block as it always has.
constexpr int32_t kSplitMemoryMB = 64;

// The view request of the figure: 0 nothing, 1 figure changed, 2 text written
// (the values of the graphics library's viewUpdateRequest).
enum ViewRequest : int32_t { viewNothing = kViewNothing, viewFigure = kViewFigure, viewText = kViewText };

struct HostState {
  HostWindow window;
  HostProfile profile;
  HostKeys keys;
  const HostEngineOps* engineOps = nullptr;
  std::string exeFolder;  // the executable's folder, without a trailing '/'

  bool graphicsView = false;
  bool codeFragmentsAvailable = false;
  int32_t lastChosenFragment = -1;  // preselected by the next Code Fragments dialog

  // Settings kept in the host (the others live in the engine).
  int32_t memory = kDefaultMemoryMB;
  bool assertOn = true;
  bool loadExtensions = true;
  bool hideExtensionMessages = true;

  // Output waiting to be appended to the window, with the descriptor of
  // each unit.
  char16_t outputBuffer[kOutputBufferUnits];
  uint8_t outputFd[kOutputBufferUnits];
  int32_t bufferedCount = 0;
  int32_t bufferingDepth = 0;

  EngineContext* engine = nullptr;
  void* engineBlock = nullptr;   // the reserved memory that holds every area
  int64_t engineBlockBytes = 0;  // its size
  std::string noEngineReason;    // why there is no engine (shown for each typed line)

  int32_t history[kHistoryWords];
  bool historyLoaded = false;

  ConsoleInput input;
  // The one process-wide view request (graphics/render.h): the graphics
  // built-ins set it to 1, the output hooks and clc to 2, the last writer
  // wins; the host reads and clears it after each command line.
  int32_t& viewUpdateRequest = ::viewUpdateRequest;
  // Where the figure bitmap is drawn in the window (the output's top-left
  // corner, set by layoutControls), and whether this host created the
  // bitmap (and so frees it in releaseHost).
  int32_t bitmapOriginX = 0;
  int32_t bitmapOriginY = 0;
  bool ownsFigure = false;
  alignas(8) uint8_t timerStates[kTimerStates * kTimerStateBytes] = {};
  std::vector<BuiltinEntry> table;  // the host table as registered (never moves)
  bool started = false;
  bool shutDown = false;
  // How the last command line (or script) ended: the engine's status once
  // the run stopped (stOk, stWaitInput while a program waits for a line,
  // stHalted after a break, or the error).
  int32_t lastCommandStatus = 0;
};

// Layout of the host table.
enum HostTableRow : int32_t {
  htErrorTable = 0,
  htReadLib = 1,
  htWrite = 2,
  htBuffering = 3,
  htClc = 4,
  htRead = 5,
  htOrvpath = 6,
  htPath = 7,
  htGroupHeader = 8,  // "!ORV", the engine's rows follow
};

void initHost(HostState* host, HostWindow window, HostProfile profile, HostKeys keys,
              const HostEngineOps* engineOps, const std::string& exeFolder);
// The start-up sequence. The window exists; afterwards commands can be typed.
// Reserves "mem" megabytes and builds the engine in them (h->engine, the
// block and its size); null, with h->noEngineReason set, when it cannot.
EngineContext* createEngine(HostState* h);
void releaseMemory(void* block, int64_t bytes);
// Writes why there is no engine on descriptor 2 of the window.
void reportNoEngine(HostState* h);
void startHost(HostState* host);
// The shutdown sequence (once): settings, devices, history.
void shutdownHost(HostState* host);
// Frees the engine block (after shutdownHost; the host can't run any more).
void releaseHost(HostState* host);

// The host that the console hooks serve (the one started last).
HostState* liveHost();
void setLiveHost(HostState* host);

// Paths beside the program.
std::string exeRelativePath(const HostState* host, const std::string& name);

// Command flow.
void onExecute(HostState* host);
void submitCommandLine(HostState* host, const char* text, int32_t length);
void onTimer(HostState* host);
void setCommandLine(HostState* host, const char* text, int32_t length);
void setGraphicsView(HostState* host, bool graphics);
void onHistoryPrevious(HostState* host);
void onHistoryNext(HostState* host);
void onMenuCommand(HostState* host, int32_t command);
// Help > User Manual and the help key: "Doc/index.htm" beside the program
// goes to the system's opener; whether it started is not looked at.
void onUserManual(HostState* host);

// Which window has the keyboard focus, as the editing commands see it.
enum EditFocus : int32_t { editFocusElsewhere = 0, editFocusCommandLine = 1, editFocusOutput = 2 };
// Whether an Edit command is enabled: Copy with a selection in the command
// line or the output, Cut with one in the command line (the output is
// read-only), Paste in the command line; Clear and Select All always.
bool editCommandEnabled(int32_t command, int32_t focus, bool hasSelection);
// Enables or greys Cut, Copy and Paste by those rules.
void updateEditMenu(HostState* host, int32_t focus, bool hasSelection);
// Clears the console input state and shows "Execute": whenever the host
// unwinds frames no program is left to read a pending line.
void resetConsoleInput(HostState* host);
// Runs the machine (yielding) while it answers 220 and returns its last
// answer; `st` is the answer so far. After a run that ran nothing (the
// command line waits to retry while every language thread sleeps) the host
// naps until the nearest thread wakes, 1 ms at most, so that an idle
// program takes no processor time; busy runs go on at once.
int32_t runWhileSuspended(HostState* host, int32_t st);

// Options.
void optionsFromHost(HostState* host, OptionsModel* model);
void applyOptions(HostState* host, const OptionsModel& model);
void onOptions(HostState* host);

// The start-up script: 200 when the file is missing, else the run's status.
[[nodiscard]] int32_t runStartupFile(HostState* host, const char* name);
// Runs a file's whole text as one command, as the start-up script runs: 200
// when it cannot be read, else the run's status (also in lastCommandStatus).
[[nodiscard]] int32_t runScriptFile(HostState* host, const std::string& path);
// Whether a run's status is an error that no program caught (a break and a
// program waiting for its input are not).
bool uncaughtError(int32_t status);
// Hands the end of the data to a program waiting for an input line (the
// read answers as at the end of a file); false when no program waits.
bool submitEndOfData(HostState* host);
// Abandons a program waiting for an input line as the break key stops a
// running one: the frames are unwound and the halt reported. False when no
// program waits.
bool abandonWaitingRead(HostState* host);

// Whether a typed text is a whole command: no block, bracket or comment
// block left open and no continuation ("...") on its last line, read with
// the compiler's lexer (host/command_text.cpp). ctx may be null.
bool commandTextComplete(EngineContext* ctx, const char* text, int32_t length);

// The same for a text that grows by lines: the scan starts again where the
// last call's scan stood at the start of a line (with what it knew there),
// so that lines collected one at a time are read once each, not the whole
// text again at every line. A fresh record starts at the text's beginning;
// the text up to `resume` must stay as it was.
struct CommandScan {
  int32_t resume = 0;  // a line's first byte
  int32_t blocks = 0;  // blocks and brackets open before it
  int32_t brackets = 0;
  char previous = 0;  // after a "..." continuation: the statement's state
  bool headerLine = false, headerEnded = false, bodyOnLine = false;
};
bool commandTextCompleteFrom(EngineContext* ctx, const char* text, int32_t length, CommandScan* scan);

// Completes the name that ends a typed text: the reserved words, the base
// workspace's variables, the loaded libraries' functions and the built-in
// names that start with prefix are the candidates. *completion becomes the
// characters all of them share past the prefix; true when exactly one
// candidate was met (the name is then whole).
bool completeTypedName(EngineContext* ctx, const std::string& prefix, std::string* completion);

// Output window.
void appendTextOutput(HostState* host, int32_t fd, const char16_t* text, int32_t length, bool flush);
void flushTextOutput(HostState* host);

// Engine callbacks.
bool breakKeysPressed(void* host);
double elapsedSeconds(void* state, int32_t channel, int32_t reset);
// The clock: true with a counter value and its frequency (per second).
using HostClock = bool (*)(int64_t* counter, int64_t* frequency);
void setHostClock(HostClock clock);
bool monotonicClock(int64_t* counter, int64_t* frequency);

// The host table's hook rows.
[[nodiscard]] int32_t consoleWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length,
                                   EntryData data);
[[nodiscard]] int32_t consoleBuffering(EngineContext* ctx, int32_t fd, int32_t on, EntryData data);
[[nodiscard]] int32_t consoleRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
                                  EntryData data);
[[nodiscard]] int32_t clcBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t orvpathBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// The file reader that "+readlib" gives the library search: reads the file at
// path (a name ending in ".orl" is also tried with ".txt" appended), at most
// capacity bytes; without a buffer only whether it exists. 0 or 200.
[[nodiscard]] int32_t readLibraryFile(const char* path, char* buffer, int32_t capacity, int32_t* bytesRead);
using LibraryFileReader = int32_t (*)(const char* path, char* buffer, int32_t capacity, int32_t* bytesRead);

// Builds the host table (host rows, "!ORV", the engine's rows, then a second
// "!ORV" group with extload, extunload and exteval).
void buildHostTable(HostState* host, const BuiltinEntry* engineRows);
