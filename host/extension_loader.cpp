// The extension loader (see host/extension_loader.h).
#include "host/extension_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/status.h"
#include "extensions/common/orv_extension.h"

namespace {


// Process-wide, as the libraries themselves are.
ShutdownORVExtensionsFn gShutdown[kExtensionShutdownSlots];
int32_t gShutdownCount = 0;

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

}  // namespace

int32_t loadExtensionLibrary(EngineContext* ctx, int32_t reserved, const char* path) {
  if (path == nullptr || *path == '\0') return stInit;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return stInit;
  auto version = exported<GetORVExtensionsVersionFn>(handle, "GetORVExtensionsVersion");
  auto install = exported<InstallORVExtensionsFn>(handle, "InstallORVExtensions");
  auto shutdown = exported<ShutdownORVExtensionsFn>(handle, "ShutdownORVExtensions");
  if (version == nullptr || install == nullptr || version() != kExtensionInterfaceVersion) {
    dlclose(handle);
    return stInit;
  }
  const BuiltinEntry* table = nullptr;
  // What the library answers and whether its table could be registered are
  // not looked at: a library that gives nothing usable stays loaded, silent.
  (void)install(ctx, reserved, &table);
  if (table != nullptr) (void)registerFunctionTable(ctx, table, true);
  if (shutdown != nullptr && gShutdownCount < kExtensionShutdownSlots) gShutdown[gShutdownCount++] = shutdown;
  return stOk;
}

int32_t loadExtensions(EngineContext* ctx, int32_t reserved, const char* folder, bool singleFile) {
  if (singleFile) return loadExtensionLibrary(ctx, reserved, folder);
  const std::string dir = folder ? folder : "ORVExt";
  for (const std::string& name : libraryNames(dir)) {
    if (gShutdownCount >= kExtensionShutdownSlots) break;
    const std::string path = dir + "/" + name;
    if (path.size() >= PATH_MAX) continue;
    (void)loadExtensionLibrary(ctx, reserved, path.c_str());  // a library that fails is skipped
  }
  return stOk;
}

void shutdownExtensions(EngineContext* ctx) {
  while (gShutdownCount > 0) gShutdown[--gShutdownCount](ctx);
}
