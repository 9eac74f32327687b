#include "ops/ops.h"

void registerElementaryOpcodes(OpcodeDispatch* table) { (void)table; }
