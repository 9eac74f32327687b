// An extension library of another interface version: the loader must unload
// it without installing it, so its table never reaches the engine.
#include <cstdint>

#include "extensions/common/orv_extension.h"

namespace {

int32_t wvMarker(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@wrongver"),
    ORV_BUILTIN_ROW("wv_marker", &wvMarker, 0, 0, 0, 0, 0, 0),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion() { return ORV_EXTENSION_INTERFACE_VERSION - 1; }

int32_t InstallORVExtensions(EngineContext*, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return 0;
}
