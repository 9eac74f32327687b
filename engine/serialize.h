// Value serialisation: a copy of any value as a flat array of 8-byte slots,
// for native code that keeps a value across calls or in a buffer of its own.
//
//   slot 0      flags of the ValueHeader, as a double
//   slot 1      w1, as a double
//   slot 2      w2, as a double
//   slot 3 ...  the value's data units, bit for bit, one unit per slot
//
// The copy is as flat as the stack form: lists keep their ElementRecords,
// names stay NamePool offsets and typed blocks keep their kinds, so a
// serialised value means something only to the engine that wrote it, while
// its name pool and registered tables stay as they are.
#pragma once
#include <cstdint>

#include "engine/context.h"

// EngineApi 82: n = data units + 3 of the value at depth. stBadArg for a depth
// without a value.
[[nodiscard]] int32_t serializedSize(EngineContext* ctx, int32_t depth, int32_t* n);

// EngineApi 83: writes the value at depth (not removed) into the caller's
// array of serializedSize slots. stBadArg for a depth without a value.
[[nodiscard]] int32_t serializeValue(EngineContext* ctx, int32_t depth, double* slots);

// EngineApi 84: pushes the value of a serialised form. The form is checked
// before anything is pushed: the header must be one of the value forms
// (plain real or complex matrix with rows and columns >= 0, typed block,
// list, void, token; references to variables are refused), its size must lie
// within the data stack, and the data must be well formed (array headers
// that fit their block, list elements that tile their list exactly, names
// and class names that are name-pool entries, cell arrays whose dimension
// element matches their cell count); stBadArg otherwise. stStackOverflow
// when the descriptor does not fit, stDataOverflow when the data do not; the
// stack is then unchanged.
[[nodiscard]] int32_t deserializeValue(EngineContext* ctx, const double* slots);
