#include "ops/ops.h"

void registerMatrixOpcodes(OpcodeDispatch* table) { (void)table; }
