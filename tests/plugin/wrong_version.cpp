// An extension library of another interface version: the loader must unload
// it without installing it, so its table never reaches the engine.
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

#define WRONGVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int32_t wvMarker(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

BuiltinEntry row(const char* name, BuiltinFunction fn) {
  BuiltinEntry e{};
  e.fn = entryFn(fn);
  for (int i = 0; name[i] != '\0' && i < 31; ++i) e.name[i] = name[i];
  return e;
}

const BuiltinEntry kTable[] = {row("@wrongver", nullptr), row("wv_marker", &wvMarker), BuiltinEntry{}};

}  // namespace

WRONGVER_EXPORT int32_t GetORVExtensionsVersion() { return 45005; }

WRONGVER_EXPORT int32_t InstallORVExtensions(EngineContext*, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return 0;
}
