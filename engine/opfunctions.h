// The functions that compile straight to one opcode: the table the compiler
// binds such calls with and the machine resolves names by at run time (calls
// by name, function arguments, the function names of opcodes).
#pragma once
#include <cstdint>

#include "engine/opcodes.h"

// A row: the opcode, the input and output count rules, the name. A count
// rule with bit 15 clear is a fixed count (no operand); with bit 15 set a
// variable count from rule & 0x7f to (rule >> 7) & 0x7f, or without maximum
// when rule & 0xff80 is 0xff80; the instruction then carries the count as an
// operand word (the input count first). (Helpers: countRule* below.)
struct OpcodeFunctionRow {
  uint32_t opcode;
  uint32_t inputRule;
  uint32_t outputRule;
  char name[12];  // NUL-terminated
};
static_assert(sizeof(OpcodeFunctionRow) == 24);

constexpr int32_t kOpcodeFunctionRows = 227;
constexpr uint32_t kOpcodeFunctionEnd = 0xffff;  // opcode of the end row (empty name)

// The rows in their stored order (the order names are enumerated), then the
// end row.
extern const OpcodeFunctionRow kOpcodeFunctionTable[kOpcodeFunctionRows + 1];

// The first row whose name is exactly name[0, length) (length < 0:
// NUL-terminated); -1 when none.
[[nodiscard]] int32_t findOpcodeFunctionRow(const char* name, int32_t length);

// The first row with that opcode; -1 when none.
[[nodiscard]] int32_t opcodeFunctionRowOf(int32_t opcode);

// Every row agrees with the opcode property table (opcodeFunctionRowAgrees)
// and the table ends after 227 rows: 0, else stInit. Passed to
// checkOpcodeTables when the engine is created.
[[nodiscard]] int32_t checkOpcodeFunctionTable();
// The same check over any rows[0, count) followed by an end row.
[[nodiscard]] int32_t checkOpcodeFunctionRows(const OpcodeFunctionRow* rows, int32_t count);

// The function name of an opcode for the virtual machine (method lookup of
// objects, the name in error texts): the name of the first row with that
// opcode, "disp" for the display opcodes (show, showvar, setshowvar,
// showwithvarname); null for an opcode without one.
const char* opcodeFunctionNameFromTable(int32_t opcode);

// Count rules of the opcode-function table: bit 15 clear, a fixed count;
// set, a variable count from rule & 0x7f to (rule >> 7) & 0x7f, or without
// maximum when rule & 0xff80 is 0xff80.
inline bool countRuleVariable(uint32_t rule) { return (rule & 0x8000u) != 0; }
[[nodiscard]] inline int32_t countRuleMinimum(uint32_t rule) {
  return countRuleVariable(rule) ? int32_t(rule & 0x7fu) : int32_t(rule & 0x7fffu);
}
// -1 for no maximum.
[[nodiscard]] inline int32_t countRuleMaximum(uint32_t rule) {
  if (!countRuleVariable(rule)) return int32_t(rule & 0x7fffu);
  if ((rule & 0xff80u) == 0xff80u) return -1;
  return int32_t((rule >> 7) & 0x7fu);
}
inline bool countRuleAllows(uint32_t rule, int32_t n) {
  const int32_t mx = countRuleMaximum(rule);
  return n >= countRuleMinimum(rule) && (mx < 0 || n <= mx);
}
