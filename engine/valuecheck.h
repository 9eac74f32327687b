// Checks that a value's descriptor and data form a value of the
// representation, for values that come from outside the engine's own
// operations (serialised forms, snapshots).
#pragma once
#include <cstdint>

#include "engine/context.h"

// The header words of one value (or list element) form a value of the
// representation: plain real or complex matrix with rows and columns >= 0,
// typed block, list, void or token. References to variables are refused.
bool wellFormedHeader(int32_t flags, int32_t w1, int32_t w2);

// The data of `units` units at data are well formed for the header: array
// headers that fit their block, list elements that tile their list exactly,
// names and class names that are name-pool entries, cell arrays whose
// dimension element matches their cell count. The header itself is checked
// by wellFormedHeader.
bool wellFormedValue(EngineContext* ctx, int32_t flags, int32_t w1, int32_t w2, const uint64_t* data,
                     int64_t units);
