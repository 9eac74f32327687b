#include "compiler/introspect.h"

int32_t infoBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t whichBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t isglobalBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t iskeywordBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
