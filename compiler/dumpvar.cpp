#include "compiler/dumpvar.h"

int32_t dumpvarBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
