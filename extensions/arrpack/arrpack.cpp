// The Arrpack library's frame: its table of built-ins, its banner and the
// two exports of the current extension interface.
#include "arrpack.h"

namespace {

const BuiltinEntry kArrpackTable[] = {
    ORV_GROUP_ROW("@arrpack"),
    ORV_BUILTIN_ROW("arrpackdecode", &arrpack::arrpackdecode, 0, 0, 1, 2, 1, 2),
    ORV_BUILTIN_ROW("arrpackencode", &arrpack::arrpackencode, 0, 0, 1, 2, 0, 1),
    ORV_END_ROW,
};

}  // namespace

ORV_EXPORT int32_t GetORVExtensionsVersion(void) { return ORV_EXTENSION_INTERFACE_VERSION; }

ORV_EXPORT int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kArrpackTable;
  return orvPrintBannerLine(ctx, "Arrpack extension: arrpackdecode, arrpackencode");
}
