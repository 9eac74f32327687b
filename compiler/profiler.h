// The line profiler of one user function and its report.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// profile(...): "@profile", 0 to 2 inputs, 0 or 1 output.
int32_t profileBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
