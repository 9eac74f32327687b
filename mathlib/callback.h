// Built-ins that call a function argument given by the user (fevalx, apply,
// the option set of the scalar solvers and fzero). None of them runs the
// function itself: each keeps its progress on the value stack above its own
// arguments, pushes the arguments of the call and answers with the status
// of prepareFunctionArgCall; when the function returns, the virtual machine
// calls the built-in again with nargin = -1 - (number of results), the
// results on top (the first output on top). So calls nest freely (a user
// function may itself call fzero), the break key is honoured before every
// call, and an error inside the user function discards the built-in's state
// with the failing statement.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/options.h"

namespace mathlib {

// 1 when the value at depth is text, an inline function or a function
// reference (the values prepareFunctionArgCall can call), else 0.
bool isFunctionArgument(EngineContext* ctx, int32_t depth);

// Writes a label and then the numbers (formatted as streamWriteNumber does),
// separated by single commas, on descriptor 2, then a line end.
[[nodiscard]] int32_t traceLine(EngineContext* ctx, const char* label, const double* numbers, int32_t count);

// The option table of optimset (Display, MaxFunEvals, MaxIter, TolX), read
// by every scalar solver.
const OptionDescriptor* optimOptions();

int32_t fevalxBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t applyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t optimsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t fzeroBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The rows of these built-ins (class word 0, in a fixed order), ended by an
// empty row.
const BuiltinEntry* callbackBuiltinRows();

}  // namespace mathlib
