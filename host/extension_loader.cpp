// The extension loader (see host/extension_loader.h).
#include "host/extension_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/convert.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "extensions/common/orv_extension.h"

namespace {

// Process-wide, as the libraries themselves are.
ShutdownORVExtensionsFn gShutdown[kExtensionShutdownSlots];
int32_t gShutdownCount = 0;
OldShutdownFn gOldShutdown[kExtensionShutdownSlots];
int32_t gOldShutdownCount = 0;

// The rows made from older libraries; each loadExtensions call registers the
// rows it added, followed by an end row. The engine keeps a pointer to them.
BuiltinEntry gOldRows[kOldInterfaceRows];
int32_t gOldRowsUsed = 0;

// The libraries of extload.
struct ExtensionSlot {
  void* handle;
  const ExtensionFunctionRow* rows;
  int32_t rowCount;
  bool loaded;
};
ExtensionSlot gSlots[kExtensionSlots];

std::string gExtensionFolder = "ORVExt";

template <typename F>
F exported(void* handle, const char* name) {
  return reinterpret_cast<F>(dlsym(handle, name));
}

bool endsWithSo(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0; }

// The names ending in ".so" of a folder, sorted; empty when it cannot be read.
std::vector<std::string> libraryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (endsWithSo(name)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A row name of at most 31 characters.
void setRowName(BuiltinEntry* row, const char* text, size_t length) {
  length = std::min(length, size_t(kEntryNameBytes - 1));
  std::memcpy(row->name, text, length);
  row->name[length] = 0;
}

// "@" and the file's base name: the characters after the last '/' up to the
// first '.'.
void setGroupName(BuiltinEntry* row, const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = std::strchr(base, '.');
  const std::string name = "@" + std::string(base, dot ? size_t(dot - base) : std::strlen(base));
  setRowName(row, name.data(), name.size());
}

uint8_t lowByte(int32_t v) { return uint8_t(uint32_t(v) & 0xffu); }

// The rows of an older library behind a group header, while the table has
// room for a row and the end row.
void addOldRows(const char* path, const ExtensionFunctionRow* rows, int32_t n) {
  if (n <= 0 || rows == nullptr || gOldRowsUsed + 1 >= kOldInterfaceRows) return;
  BuiltinEntry& header = gOldRows[gOldRowsUsed++];
  header = BuiltinEntry{};
  setGroupName(&header, path);
  for (int32_t k = 0; k < n && gOldRowsUsed + 1 < kOldInterfaceRows; ++k) {
    const ExtensionFunctionRow& r = rows[k];
    BuiltinEntry& row = gOldRows[gOldRowsUsed++];
    row = BuiltinEntry{};
    row.fn = entryFn(BuiltinFunction(&callOldExtensionFunction));
    row.data = EntryData(reinterpret_cast<intptr_t>(r.fn));
    const bool method = r.name[0] == '<';
    row.classWord = method ? 1 : -1;
    const char* name = method ? r.name + 1 : r.name;
    setRowName(&row, name, strnlen(name, size_t(EXT_FUNCTION_NAME_BYTES - (method ? 1 : 0))));
    row.minIn = lowByte(r.minIn);
    row.maxIn = lowByte(r.maxIn);
    row.minOut = lowByte(r.minOut);
    row.maxOut = lowByte(r.maxOut);
  }
}

// Registers the older rows added since `from`, behind an end row.
void registerOldRows(EngineContext* ctx, int32_t from) {
  if (gOldRowsUsed == from) return;
  gOldRows[gOldRowsUsed++] = BuiltinEntry{};
  (void)registerFunctionTable(ctx, &gOldRows[from], true);  // the scan reports nothing
}

// The calling frame may not load or call native code from a sandbox.
bool sandboxed(EngineContext* ctx) { return currentFrameSandboxed(ctx); }

std::string libraryPath(const char* name) {
  if (std::strchr(name, '/') != nullptr) return name;
  return gExtensionFolder + "/" + name;
}

void unloadExtensionSlot(EngineContext* ctx, int32_t slot) {
  ExtensionSlot& s = gSlots[slot];
  if (auto shutdown = exported<OldShutdownFn>(s.handle, "ShutdownFn")) {
    ExtensionCallbacks rec;
    fillExtensionCallbacks(ctx, &rec);
    shutdown(&rec);
  }
  dlclose(s.handle);
  s = ExtensionSlot{};
}

// The slot number of a real scalar: 43 for another value, 51 outside the
// slots or for a free one.
int32_t slotNumber(double x, int32_t* slot) {
  const int32_t k = clampToInt32(x);
  if (k < 0 || k >= kExtensionSlots || !gSlots[k].loaded) return stBadArg;
  *slot = k;
  return stOk;
}

int32_t scalarStatus(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

}  // namespace

int32_t loadExtensionLibrary(EngineContext* ctx, int32_t reserved, const char* path) {
  if (path == nullptr || *path == '\0') return stInit;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return stInit;
  auto version = exported<GetORVExtensionsVersionFn>(handle, "GetORVExtensionsVersion");
  auto install = exported<InstallORVExtensionsFn>(handle, "InstallORVExtensions");
  auto shutdown = exported<ShutdownORVExtensionsFn>(handle, "ShutdownORVExtensions");
  auto oldInstall = exported<OldInstallFn>(handle, "InstallFn");
  if (version != nullptr && install != nullptr && version() == kExtensionInterfaceVersion) {
    const BuiltinEntry* table = nullptr;
    // What the library answers and whether its table could be registered are
    // not looked at: a library that gives nothing usable stays loaded, silent.
    (void)install(ctx, reserved, &table);
    if (table != nullptr) (void)registerFunctionTable(ctx, table, true);
    if (shutdown != nullptr && gShutdownCount < kExtensionShutdownSlots) gShutdown[gShutdownCount++] = shutdown;
    return stOk;
  }
  if (oldInstall == nullptr) {
    dlclose(handle);
    return stInit;
  }
  ExtensionCallbacks rec;
  fillExtensionCallbacks(ctx, &rec);
  const ExtensionFunctionRow* rows = nullptr;
  const int32_t n = oldInstall(&rec, &rows);
  addOldRows(path, rows, n);
  auto oldShutdown = exported<OldShutdownFn>(handle, "ShutdownFn");
  if (oldShutdown != nullptr && gOldShutdownCount < kExtensionShutdownSlots)
    gOldShutdown[gOldShutdownCount++] = oldShutdown;
  return stOk;
}

int32_t loadExtensions(EngineContext* ctx, int32_t reserved, const char* folder, bool singleFile) {
  const int32_t from = gOldRowsUsed;
  if (singleFile) {
    // A single older library's rows are registered as a scan's are.
    const int32_t st = loadExtensionLibrary(ctx, reserved, folder);
    registerOldRows(ctx, from);
    return st;
  }
  const std::string dir = folder ? folder : "ORVExt";
  for (const std::string& name : libraryNames(dir)) {
    if (gShutdownCount >= kExtensionShutdownSlots) break;
    const std::string path = dir + "/" + name;
    if (path.size() >= PATH_MAX) continue;
    (void)loadExtensionLibrary(ctx, reserved, path.c_str());  // a library that fails is skipped
  }
  registerOldRows(ctx, from);
  return stOk;
}

void shutdownExtensions(EngineContext* ctx) {
  while (gShutdownCount > 0) gShutdown[--gShutdownCount](ctx);
  if (gOldShutdownCount == 0) return;
  ExtensionCallbacks rec;
  fillExtensionCallbacks(ctx, &rec);
  while (gOldShutdownCount > 0) gOldShutdown[--gOldShutdownCount](&rec);
}

void setExtensionFolder(const std::string& folder) { gExtensionFolder = folder; }

int32_t extloadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (sandboxed(ctx)) return stSecViolation;
  int32_t slot = 0;
  while (slot < kExtensionSlots && gSlots[slot].loaded) ++slot;
  if (slot == kExtensionSlots) return stTooManyOpenFiles;
  char* name = nullptr;
  int32_t length = 0;
  int32_t st = toCString(ctx, 0, &name, &length);
  if (st != stOk) return scalarStatus(st);
  if (length == 0) return stBadArg;
  const std::string path = libraryPath(name);
  void* handle = path.size() < PATH_MAX ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) return stIoErr;
  auto install = exported<OldInstallFn>(handle, "InstallFn");
  if (install == nullptr) {
    dlclose(handle);
    return stIoErr;
  }
  ExtensionSlot& s = gSlots[slot];
  s.handle = handle;
  ExtensionCallbacks rec;
  fillExtensionCallbacks(ctx, &rec);
  const int32_t n = install(&rec, &s.rows);
  s.rowCount = s.rows != nullptr && n > 0 ? n : 0;
  dropValues(ctx, 0, 1);
  if ((st = pushRealScalar(ctx, double(slot))) != stOk) {
    unloadExtensionSlot(ctx, slot);
    return st;
  }
  s.loaded = true;
  return stOk;
}

int32_t extunloadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (sandboxed(ctx)) return stSecViolation;
  double x = 0;
  int32_t st = popRealScalar(ctx, &x);
  if (st != stOk) return scalarStatus(st);
  int32_t slot = 0;
  if ((st = slotNumber(x, &slot)) != stOk) return st;
  unloadExtensionSlot(ctx, slot);
  return stOk;
}

int32_t extevalBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (sandboxed(ctx)) return stSecViolation;
  if (nargin < 2) return stIncorrectNargin;
  double x = 0;
  int32_t st = getRealScalar(ctx, nargin - 1, &x);
  if (st != stOk) return scalarStatus(st);
  int32_t slot = 0;
  if ((st = slotNumber(x, &slot)) != stOk) return st;
  const int32_t a = nargin - 2;
  char* name = nullptr;
  int32_t length = 0;
  if ((st = toCString(ctx, a, &name, &length)) != stOk) return st;
  const ExtensionSlot& s = gSlots[slot];
  const ExtensionFunctionRow* row = nullptr;
  for (int32_t k = 0; k < s.rowCount && row == nullptr; ++k)
    if (strnlen(s.rows[k].name, EXT_FUNCTION_NAME_BYTES) == size_t(length) &&
        std::memcmp(s.rows[k].name, name, size_t(length)) == 0)
      row = &s.rows[k];
  if (row == nullptr) return stUndefFun;
  dropValues(ctx, a, 2);
  if (a < row->minIn || a > row->maxIn) return stIncorrectNargin;
  // A call as a statement asks for no result.
  if (std::max(nargout, 0) < row->minOut) return stIncorrectNargout;
  return callExtensionFunction(ctx, row->fn, a, nargout);
}

const BuiltinEntry* extensionSlotRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("!ORV", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("extload", entryFn(BuiltinFunction(&extloadBuiltin)), 0, 1, 1, 0, 1),
      makeBuiltinEntry("extunload", entryFn(BuiltinFunction(&extunloadBuiltin)), 0, 1, 1, 0, 0),
      makeBuiltinEntry("exteval", entryFn(BuiltinFunction(&extevalBuiltin)), 0, 2, kAnyCount, 0, kAnyCount),
      BuiltinEntry{},
  };
  return rows;
}
