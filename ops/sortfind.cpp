#include "ops/sortfind.h"

void registerSortFindOpcodes(OpcodeDispatch* table) { (void)table; }
