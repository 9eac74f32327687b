// Introspection: info, which, isglobal, iskeyword, the variables of the
// current function as a structure (var2struct) or as source text.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// "!ORV" rows.
int32_t infoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t whichBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t isglobalBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t iskeywordBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
