#include "engine/services.h"

#include <cstring>

#include "engine/format.h"
#include "engine/frame.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/varops.h"
#include "engine/vm.h"
#include "ops/arrays.h"
#include "ops/lists.h"
#include "ops/reduce.h"
#include "ops/reshape.h"
#include "ops/sortfind.h"
#include "ops/ops.h"
#include "ops/scan.h"

// The handlers of the operator, array, list and display services; opcodes
// whose handler is not built yet answer 1000.
void registerServiceOpcodes(OpcodeDispatch* table) {
  registerArithmeticOpcodes(table);
  registerMatrixOpcodes(table);
  registerElementaryOpcodes(table);
  registerDisplayOpcodes(table);
  registerFormattedInputOpcodes(table);
  registerArrayOpcodes(table);
  registerListOpcodes(table);
  registerReductionOpcodes(table);
  registerSortFindOpcodes(table);
  registerReshapeOpcodes(table);
}


