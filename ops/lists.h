// Lists, structures and cells: the list and structure built-ins and the field
// access of subsref and subsasgn.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerListOpcodes(OpcodeDispatch* table);
