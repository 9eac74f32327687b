#include "ops/reduce.h"

void registerReductionOpcodes(OpcodeDispatch* table) { (void)table; }
