// The value-to-source writer: any value back as source text that rebuilds
// it, to a descriptor or into a buffer of 16-bit characters; dumpvar.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// dumpvar(v), dumpvar(name, v), dumpvar(fd, name, v), s = dumpvar(...):
// "!ORV", 1 to 3 inputs, 0 or 1 output.
int32_t dumpvarBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
