// The opcode handlers of the operators, elementary functions, arrays, display
// and formatted text. Each group enters its handlers into the machine's
// dispatch table.
#pragma once

#include "engine/vm.h"

void registerArithmeticOpcodes(OpcodeDispatch* table);  // element-wise arithmetic, signs, class tests
void registerMatrixOpcodes(OpcodeDispatch* table);      // products, divisions, powers, polynomials, filters
void registerElementaryOpcodes(OpcodeDispatch* table);  // class queries, comparisons, strings, maths
void registerDisplayOpcodes(OpcodeDispatch* table);     // display, format, formatted output
