#include "ops/reshape.h"

void registerReshapeOpcodes(OpcodeDispatch* table) { (void)table; }
