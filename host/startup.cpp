// Start-up and shutdown of the host, its settings, the start-up script and
// the Options dialog's logic.
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/library.h"
#include "compiler/sandbox.h"
#include "engine/errortable.h"
#include "engine/status.h"
#include "host/extension_loader.h"
#include "host/graphics_view.h"
#include "host/host.h"
#include "host/text_convert.h"

namespace {

const WindowOps* ops(const HostState* h) { return h->window.ops; }

int32_t profileInt(HostState* h, const char* name, int32_t fallback) {
  if (!h->profile.ops) return fallback;
  return h->profile.ops->getInt(h->profile.self, name, fallback);
}

std::string profileString(HostState* h, const char* name, const std::string& fallback) {
  if (!h->profile.ops) return fallback;
  std::string s;
  h->profile.ops->getString(h->profile.self, name, fallback.c_str(), &s);
  return s;
}

void writeInt(HostState* h, const char* name, int32_t value) {
  if (h->profile.ops) h->profile.ops->writeInt(h->profile.self, name, value);
}

void writeString(HostState* h, const char* name, const std::string& value) {
  if (h->profile.ops) h->profile.ops->writeString(h->profile.self, name, value.c_str());
}

// The first character of a setting as the engine's 8-bit character; the
// fallback for an empty text (and for a character beyond ASCII, which the
// engine's one-byte setting cannot hold).
char firstCharacter(const std::string& setting, char fallback) {
  const std::u16string wide = utf8ToWide(setting);
  if (wide.empty() || wide[0] >= 0x80) return fallback;
  return char(wide[0]);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One character of the engine as the text of a setting.
std::string characterText(char c) { return wideToUtf8(std::u16string(1, char16_t(uint8_t(c)))); }

bool fileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

BuiltinEntry hostRow(const char* name, BuiltinFn fn, EntryData data, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                     uint8_t maxOut) {
  return makeBuiltinEntry(name, fn, data, minIn, maxIn, minOut, maxOut);
}

EntryData hostData(HostState* h) { return EntryData(reinterpret_cast<intptr_t>(h)); }

BuiltinFn writeHookFn() { return entryFn(WriteHook(&consoleWrite)); }
BuiltinFn bufferingHookFn() { return entryFn(BuiltinFunction(&consoleBuffering)); }
BuiltinFn clcFn() { return entryFn(BuiltinFunction(&clcBuiltin)); }

}  // namespace

// ---------------------------------------------------------------------------
// The host table

void buildHostTable(HostState* h, const BuiltinEntry* engineRows) {
  h->table.clear();
  const EntryData reader = EntryData(reinterpret_cast<intptr_t>(&readLibraryFile));
  // "+readlib" searches the library path with the host's file reader (its
  // data word); "path" sets and shows the path. The host's data words are
  // set at start-up.
  h->table.push_back(hostRow("+errmsgtable", entryFn(&kEngineErrorTable[0]), 0, 0, 0, 0, 0));
  h->table.push_back(hostRow("+readlib", entryFn(SourceHook(&readLibraryHook)), reader, 0, 0, 0, 0));
  // "+write" ends lines with LF (stream flag 1), so what the engine counts
  // as written is what reaches the window layer, which converts line ends
  // for its own text control.
  h->table.push_back(hostRow("+write", writeHookFn(), 0, 1, 0, 0, 0));
  h->table.push_back(hostRow("+iocbuffering", bufferingHookFn(), 0, 0, 0, 0, 0));
  h->table.push_back(hostRow("clc", clcFn(), 0, 0, 0, 0, 0));
  h->table.push_back(hostRow("+read", entryFn(ReadHook(&consoleRead)), 0, 1, 0, 0, 0));
  h->table.push_back(hostRow("orvpath", entryFn(BuiltinFunction(&orvpathBuiltin)), 0, 0, 0, 1, 1));
  h->table.push_back(hostRow("path", entryFn(BuiltinFunction(&pathBuiltin)), 0, 0, 2, 0, 1));
  h->table.push_back(hostRow("!ORV", BuiltinFn{}, 0, 0, 0, 0, 0));
  // The compiler's rows of the group: sandbox, sandboxtrust, str2obj.
  for (const BuiltinEntry* r = libraryBuiltinTable(); r->name[0] != 0; ++r)
    if (r->name[0] != '!' && r->name[0] != '@') h->table.push_back(*r);
  if (engineRows)
    for (const BuiltinEntry* r = engineRows; r->name[0] != 0; ++r) h->table.push_back(*r);
  // extload, extunload and exteval under a "!ORV" header of their own, behind
  // every other row, so that no built-in number before them changes.
  for (const BuiltinEntry* r = extensionSlotRows(); r->name[0] != 0; ++r) h->table.push_back(*r);
  h->table.push_back(BuiltinEntry{});
}

// ---------------------------------------------------------------------------
// The engine's memory

namespace {

constexpr int64_t kMB = int64_t(1) << 20;
constexpr int64_t kPage = 64 * 1024;
// The areas are addressed with signed 32-bit byte offsets from the context.
constexpr int64_t kReach = int64_t(INT32_MAX) & ~(kPage - 1);

void* reserveMemory(int64_t bytes) {
  void* p = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                   0);
  return p == MAP_FAILED ? nullptr : p;
}

int64_t pageDown(int64_t bytes) { return bytes & ~(kPage - 1); }

// The desktop layout of one reservation, in this order: the data stack, the
// context with the descriptor stack behind it, the code area, the variable
// heap. The data stack lies below the context and the others above it, so
// that each side stays within the offsets' reach. Descriptors and code need
// little; the data stack (operands and results of one command) and the heap
// (the variables) share the rest two to three.
struct DesktopLayout {
  int64_t data, context, code, heap;
  int64_t total() const { return data + context + code + heap; }
};

DesktopLayout desktopLayout(int64_t bytes) {
  DesktopLayout l;
  l.code = pageDown(std::clamp(bytes / 16, 4 * kMB, 128 * kMB));
  l.context = pageDown(std::clamp(bytes / 32, 2 * kMB, 64 * kMB));
  const int64_t rest = bytes - l.code - l.context;
  l.heap = pageDown(std::min(rest * 3 / 5, kReach - l.context - l.code));
  l.data = pageDown(std::min(rest - l.heap, kReach));
  return l;
}

std::string mbText(int64_t mb) { return std::to_string(mb) + " MB"; }

}  // namespace

void releaseMemory(void* block, int64_t bytes) {
  if (block != nullptr && bytes > 0) ::munmap(block, size_t(bytes));
}

EngineContext* createEngine(HostState* h) {
  const HostEngineOps* e = h->engineOps;
  h->noEngineReason.clear();
  if (h->memory < 1 || h->memory > kMaxMemoryMB) {
    h->noEngineReason = "No engine: the memory setting mem=" + std::to_string(h->memory) + " is outside 1 to " +
                        std::to_string(kMaxMemoryMB) +
                        " (MB); set it in Tools > Options... or in the settings file and start again.";
    return nullptr;
  }
  const int64_t bytes = int64_t(h->memory) * kMB;
  const bool split = h->memory >= kSplitMemoryMB && e->initEngineContextInBlocks != nullptr;
  const DesktopLayout l = split ? desktopLayout(bytes) : DesktopLayout{0, bytes, 0, 0};
  auto* block = static_cast<uint8_t*>(reserveMemory(l.total()));
  if (block == nullptr) {
    h->noEngineReason = "No engine: " + mbText(h->memory) +
                        " of memory could not be reserved; lower the memory setting (mem) and start again.";
    return nullptr;
  }
  EngineContext* ctx = nullptr;
  int32_t st;
  if (split) {
    // Offered in the engine's order: context, data stack, heap, code area.
    uint8_t* const context = block + l.data;
    uint8_t* const code = context + l.context;
    uint8_t* const heap = code + l.code;
    void* const blocks[4] = {context, block, heap, code};
    const int64_t sizes[4] = {l.context, l.data, l.heap, l.code};
    int32_t used = 0;
    st = e->initEngineContextInBlocks(blocks, sizes, 4, &ctx, &used);
    if (st == stOk && used != 4) st = stInit;  // an area left in block 0 would not fit
  } else {
    st = e->initEngineContext(block, bytes, &ctx);
  }
  if (st != stOk || ctx == nullptr) {
    releaseMemory(block, l.total());
    h->noEngineReason = "No engine: the engine could not be set up in " + mbText(h->memory) +
                        "; change the memory setting (mem) and start again.";
    return nullptr;
  }
  h->engineBlock = block;
  h->engineBlockBytes = l.total();
  h->engine = ctx;
  return ctx;
}

// ---------------------------------------------------------------------------
// Life of the host

void initHost(HostState* h, HostWindow window, HostProfile profile, HostKeys keys, const HostEngineOps* engineOps,
              const std::string& exeFolder) {
  h->window = window;
  h->profile = profile;
  h->keys = keys;
  h->engineOps = engineOps ? engineOps : &realEngineOps();
  h->exeFolder = exeFolder;
  while (h->exeFolder.size() > 1 && h->exeFolder.back() == '/') h->exeFolder.pop_back();
  historyInit(h->history, kHistoryWords);
}

void startHost(HostState* h) {
  if (h->started) return;
  h->started = true;
  const HostEngineOps* e = h->engineOps;
  setLiveHost(h);
  installFigureView(h);
  viewUpdateRequest = viewNothing;

  // The window and its menu exist; the output buffer is empty.
  h->bufferedCount = 0;
  h->bufferingDepth = 0;
  h->codeFragmentsAvailable = fileExists(exeRelativePath(h, "orvcodefragments.xml"));
  if (!h->codeFragmentsAvailable && ops(h) && ops(h)->setMenuEnabled)
    ops(h)->setMenuEnabled(h->window.self, cmdCodeFragments, false);

  // Settings.
  h->assertOn = profileInt(h, "assert", 1) != 0;
  h->loadExtensions = profileInt(h, "loadext", 1) != 0;
  h->hideExtensionMessages = profileInt(h, "hideextmsg", 1) != 0;
  h->memory = profileInt(h, "mem", kDefaultMemoryMB);
  const std::string path = profileString(h, "path", exeRelativePath(h, "Lib"));
  const char imaginaryUnit = firstCharacter(profileString(h, "imagchar", "j"), 'j');
  const char mode = firstCharacter(profileString(h, "format", "g"), 'g');
  const int32_t digits = equalsIgnoringCase(profileString(h, "digits", "short"), "short") ? 4 : 9;

  setGraphicsView(h, false);

  // The engine's memory: "mem" megabytes, reserved (pages become resident
  // only when the engine first writes them). Without an engine the window
  // still works and says why for every typed line.
  EngineContext* ctx = createEngine(h);
  if (ctx == nullptr) {
    reportNoEngine(h);
    return;
  }

  e->setTextEncoding(ctx, 'u');
  // The host's data words: "+write" and "+iocbuffering" get the host now
  // unless extension messages are hidden (a null word drops the text).
  buildHostTable(h, gEngineMainTable);
  if (!h->hideExtensionMessages) {
    setEntryData(h->table.data(), writeHookFn(), hostData(h));
    setEntryData(h->table.data(), bufferingHookFn(), hostData(h));
  }
  setEntryData(h->table.data(), clcFn(), hostData(h));
  e->registerFunctionTable(ctx, h->table.data(), false);
  if (e->graphicsTable) e->registerFunctionTable(ctx, e->graphicsTable, false);
  setExtensionFolder(exeRelativePath(h, "ORVExt"));
  if (h->loadExtensions && e->loadExtensions) {
    const std::string folder = exeRelativePath(h, "ORVExt");
    e->loadExtensions(ctx, 97, folder.c_str(), false);
  }
  if (h->hideExtensionMessages) {
    // The engine keeps a pointer to the rows: these data words take effect.
    setEntryData(h->table.data(), writeHookFn(), hostData(h));
    setEntryData(h->table.data(), bufferingHookFn(), hostData(h));
  }
  e->setAbortPoll(ctx, &breakKeysPressed, h);
  std::memset(h->timerStates, 0, sizeof h->timerStates);
  e->setHostTimer(ctx, &elapsedSeconds, h->timerStates, kTimerStateBytes);
  e->setEmitLineInfo(ctx, true);
  e->setCompileOptions(ctx, 4, !h->assertOn);
  int32_t extra = 24, extraFlag = 0;
  e->getDisplaySettings(ctx, nullptr, nullptr, nullptr, nullptr, &extra, &extraFlag);
  e->setDisplaySettings(ctx, mode, digits, imaginaryUnit, false, extra, extraFlag);
  e->resetFileTable(ctx);
  e->setPathSeparator(ctx, '/');
  const std::string enginePath = utf8Cleaned(path);
  e->setLibraryPath(ctx, enginePath.c_str(), -1);
  e->resetSerialTable(ctx);
  e->closeAllSockets(ctx);
  e->initBaseWorkspace(ctx);

  historyInit(h->history, kHistoryWords);
  loadHistoryFile(h->history, exeRelativePath(h, "orvhistory.txt"));
  h->historyLoaded = true;

  // The figure exists before the start-up script runs, so that it can plot;
  // what the script drew is shown as after a typed line.
  createHostFigure(h);
  // No script is no error, and a failing run has shown its error. TODO: report
  // a start-up file that exists but cannot be read (answered as stOutOfMem).
  (void)runStartupFile(h, "orvstartup.txt");
  showRequestedView(h);

  if (ops(h) && ops(h)->focusCommandLine) ops(h)->focusCommandLine(h->window.self);
  if (ops(h) && ops(h)->startTimer) ops(h)->startTimer(h->window.self, 10);
}

int32_t runStartupFile(HostState* h, const char* name) {
  if (h->engine == nullptr) return stInit;
  return runScriptFile(h, exeRelativePath(h, name));
}

int32_t runScriptFile(HostState* h, const std::string& path) {
  if (h->engine == nullptr) return stInit;
  const HostEngineOps* e = h->engineOps;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return stFileNotFound;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < 0 || length > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return stOutOfMem;
  }
  char* text = static_cast<char*>(std::malloc(size_t(length) + 1));
  if (text == nullptr) {
    std::fclose(f);
    return stOutOfMem;
  }
  const int32_t n = int32_t(std::fread(text, 1, size_t(length), f));
  std::fclose(f);
  int32_t st = e->executeCommandLine(h->engine, text, n, true);
  std::free(text);
  st = runWhileSuspended(h, st);
  if (st != stOk && st != stDebugging) {
    e->unwindFrames(h->engine, -1);
    resetConsoleInput(h);  // no program is left to take a line
  }
  h->lastCommandStatus = st;
  return st;
}

void shutdownHost(HostState* h) {
  if (!h->started || h->shutDown) return;
  h->shutDown = true;
  flushTextOutput(h);
  writeInt(h, "assert", h->assertOn ? 1 : 0);
  writeInt(h, "loadext", h->loadExtensions ? 1 : 0);
  writeInt(h, "hideextmsg", h->hideExtensionMessages ? 1 : 0);
  writeInt(h, "mem", h->memory);
  if (h->engine) {
    const HostEngineOps* e = h->engineOps;
    char buffer[kLibraryPathCapacity];
    int32_t n = e->getLibraryPath(h->engine, buffer, kLibraryPathCapacity);
    if (n < 0) n = 0;
    if (n > kLibraryPathCapacity) n = kLibraryPathCapacity;
    writeString(h, "path", utf8Cleaned(std::string(buffer, size_t(n))));
    char mode = 'g', imaginaryUnit = 'j';
    int32_t digits = 4;
    e->getDisplaySettings(h->engine, &mode, &digits, &imaginaryUnit, nullptr, nullptr, nullptr);
    writeString(h, "imagchar", characterText(imaginaryUnit));
    writeString(h, "format", characterText(mode));
    writeString(h, "digits", digits <= 4 ? "short" : "long");
    e->closeAllFiles(h->engine);
    e->closeAllSerialPorts(h->engine);
    e->closeAllSockets(h->engine);
  }
  if (h->historyLoaded) saveHistoryFile(h->history, exeRelativePath(h, "orvhistory.txt"));
  if (h->profile.ops && h->profile.ops->commit) h->profile.ops->commit(h->profile.self);
}

void releaseHost(HostState* h) {
  releaseHostFigure(h);
  if (liveHost() == h) setLiveHost(nullptr);
  releaseMemory(h->engineBlock, h->engineBlockBytes);
  h->engineBlock = nullptr;
  h->engineBlockBytes = 0;
  h->engine = nullptr;
}

// ---------------------------------------------------------------------------
// Options

bool parseOptionsMemory(const std::string& text, int32_t* memory) {
  int32_t v = 0;
  if (!parseProfileInt(text, &v) || v < kOptionsMemoryMin || v > kOptionsMemoryMax) return false;
  *memory = v;
  return true;
}

void optionsFromHost(HostState* h, OptionsModel* m) {
  *m = OptionsModel{};
  m->assertOn = h->assertOn;
  if (h->engine) {
    char mode = 'g', imaginaryUnit = 'j';
    int32_t digits = 4;
    h->engineOps->getDisplaySettings(h->engine, &mode, &digits, &imaginaryUnit, nullptr, nullptr, nullptr);
    m->imaginaryUnit = imaginaryUnit == 'i' ? "i" : "j";
    m->digits = digits <= 4 ? "short" : "long";
    m->format = mode == 'f' ? "fixed" : mode == 'e' ? "exp" : "general";
  }
  m->memory = h->memory;
  m->loadExtensions = h->loadExtensions;
  m->hideMessages = h->hideExtensionMessages;
  if (h->engine) {
    char buffer[kLibraryPathCapacity];
    int32_t n = h->engineOps->getLibraryPath(h->engine, buffer, kLibraryPathCapacity);
    if (n < 0) n = 0;
    if (n > kLibraryPathCapacity) n = kLibraryPathCapacity;
    m->path = utf8Cleaned(std::string(buffer, size_t(n)));
  }
}

void applyOptions(HostState* h, const OptionsModel& m) {
  h->hideExtensionMessages = m.hideMessages;
  h->memory = m.memory;
  h->loadExtensions = m.loadExtensions;
  h->assertOn = m.assertOn;
  if (h->engine == nullptr) return;
  const HostEngineOps* e = h->engineOps;
  e->setCompileOptions(h->engine, 4, !m.assertOn);
  const char mode = firstCharacter(m.format, 'g');
  const char imaginaryUnit = firstCharacter(m.imaginaryUnit, 'j');
  const int32_t digits = m.digits == "short" ? 4 : 9;
  bool loose = false;
  int32_t extra = 24, extraFlag = 0;
  e->getDisplaySettings(h->engine, nullptr, nullptr, nullptr, &loose, &extra, &extraFlag);
  e->setDisplaySettings(h->engine, mode, digits, imaginaryUnit, loose, extra, extraFlag);
  const std::string path = utf8Cleaned(m.path);
  e->setLibraryPath(h->engine, path.data(), int32_t(path.size()));
}

void onOptions(HostState* h) {
  if (!ops(h) || !ops(h)->runOptionsDialog) return;
  OptionsModel m;
  optionsFromHost(h, &m);
  if (ops(h)->runOptionsDialog(h->window.self, &m)) applyOptions(h, m);
}
