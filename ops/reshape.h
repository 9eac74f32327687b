// Rearrangement (diff, kron, flips, triangles, rotation, diag, repmat),
// reshaping, permutation and index conversion.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerReshapeOpcodes(OpcodeDispatch* table);
