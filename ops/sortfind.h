// find and transposition, sorting and unique.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerSortFindOpcodes(OpcodeDispatch* table);
