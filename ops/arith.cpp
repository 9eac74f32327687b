#include "ops/ops.h"

void registerArithmeticOpcodes(OpcodeDispatch* table) { (void)table; }
