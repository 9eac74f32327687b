// Reductions along a dimension, and minimum and maximum.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerReductionOpcodes(OpcodeDispatch* table);
