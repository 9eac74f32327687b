#include "engine/vm.h"

// The handlers of the operator, array, list and display services enter
// themselves here as they are built; until then their opcodes answer 1000.
void registerServiceOpcodes(OpcodeDispatch* table) { (void)table; }
