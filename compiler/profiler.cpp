#include "compiler/profiler.h"

int32_t profileBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
