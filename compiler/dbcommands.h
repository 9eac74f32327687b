// The built-ins of the "@debug" group (the table rows are in
// compiler/maintable.cpp): the call stack, breakpoints, stepping and the
// source listing, on the debugger's engine side (engine/debugger.h).
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

[[nodiscard]] int32_t dbstackBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbhaltBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbstopBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbclearBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbstatusBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbcontBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbstepBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbquitBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t dbtypeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
[[nodiscard]] int32_t echoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
