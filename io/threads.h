// The "@thread" group: the option set of new threads (threadset).
//
// threadset builds or amends the option set that a new thread is started
// with: Priority (its scheduling weight is clamp(trunc(Priority) + 21, 1,
// 41)), Sandbox (the thread may call only "!" groups) and StackSize (bytes,
// at least 1024), in that order; Running is accepted but left out of the
// default set.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/options.h"

extern const OptionDescriptor kThreadOptions[];

int32_t threadsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The group's rows: the "@thread" header and its rows; ended by an empty row.
const BuiltinEntry* threadRows();
