// The opcodes of the class queries, comparisons and logical operators,
// character and string functions and element-wise mathematics. One handler
// serves them all: the table row of the instruction's opcode names the
// operation and fixes its selector (and, for the trigonometric functions,
// whether the reciprocal is taken); count operands are read from the
// instruction.
#include "ops/elementary.h"

#include <array>

#include "engine/status.h"
#include "ops/ops.h"

namespace {

// The operation a row calls.
enum Operation : uint8_t {
  kClass,          // opClass(nargin operand)
  kIsobject,       // opIsobject
  kIsa,            // opIsa
  kMethods,        // opMethods(nargout operand)
  kCompare,        // opCompare(selector)
  kLogicalBinary,  // opLogicalBinary(selector)
  kLogical,        // opLogical(negate = selector)
  kFiniteTest,     // opFiniteTest(selector)
  kSame,           // opSame(negate = selector)
  kCharClass,      // opCharClass(selector)
  kCaseConvert,    // opCaseConvert(selector)
  kStrcmp,         // opStrcmp(ignoreCase = selector, nargin operand)
  kFindstr,        // opFindstr
  kStrmatch,       // opStrmatch(nargin operand)
  kTrimBlanks,     // opTrimBlanks(bothEnds = selector)
  kRounding,       // opRounding(selector)
  kExpLog,         // opExpLog(selector)
  kCircular,       // opCircular(selector, reciprocal)
  kHyperbolic,     // opHyperbolic(selector, reciprocal)
  kAtan2,          // opAtan2
};

struct ElementaryRow {
  int32_t opcode;
  Operation operation;
  int32_t selector;
  int32_t reciprocal;
};

constexpr ElementaryRow kRows[] = {
    {RUX_op_class, kClass, 0, 0},
    {RUX_op_isobject, kIsobject, 0, 0},
    {RUX_op_isa, kIsa, 0, 0},
    {RUX_op_methods, kMethods, 0, 0},

    {RUX_op_eq, kCompare, '=', 0},
    {RUX_op_ne, kCompare, '~', 0},
    {RUX_op_lt, kCompare, '<', 0},
    {RUX_op_gt, kCompare, '>', 0},
    {RUX_op_le, kCompare, 'L', 0},
    {RUX_op_ge, kCompare, 'G', 0},
    {RUX_op_and, kLogicalBinary, '&', 0},
    {RUX_op_or, kLogicalBinary, '|', 0},
    {RUX_op_xor, kLogicalBinary, '^', 0},
    {RUX_op_not, kLogical, 1, 0},
    {RUX_op_logical, kLogical, 0, 0},
    {RUX_op_isfinite, kFiniteTest, 'f', 0},
    {RUX_op_isinf, kFiniteTest, 'i', 0},
    {RUX_op_isnan, kFiniteTest, 'n', 0},
    {RUX_op_same, kSame, 0, 0},
    {RUX_op_unsame, kSame, 1, 0},

    {RUX_op_isletter, kCharClass, 'l', 0},
    {RUX_op_isdigit, kCharClass, 'd', 0},
    {RUX_op_isspace, kCharClass, 's', 0},
    {RUX_op_upper, kCaseConvert, 'u', 0},
    {RUX_op_lower, kCaseConvert, 'l', 0},
    {RUX_op_strcmp, kStrcmp, 0, 0},
    {RUX_op_strcmpi, kStrcmp, 1, 0},
    {RUX_op_findstr, kFindstr, 0, 0},
    {RUX_op_strmatch, kStrmatch, 0, 0},
    {RUX_op_deblank, kTrimBlanks, 0, 0},
    {RUX_op_strtrim, kTrimBlanks, 1, 0},

    {RUX_op_fix, kRounding, 't', 0},
    {RUX_op_floor, kRounding, 'f', 0},
    {RUX_op_ceil, kRounding, 'c', 0},
    {RUX_op_round, kRounding, 'r', 0},
    {RUX_op_exp, kExpLog, 'e', 0},
    {RUX_op_expm1, kExpLog, 'E', 0},
    {RUX_op_log, kExpLog, 'l', 0},
    {RUX_op_log10, kExpLog, '1', 0},
    {RUX_op_log1p, kExpLog, 'L', 0},
    {RUX_op_log2, kExpLog, '2', 0},
    {RUX_op_sqrt, kExpLog, 's', 0},
    {RUX_op_sin, kCircular, 's', 0},
    {RUX_op_cos, kCircular, 'c', 0},
    {RUX_op_tan, kCircular, 't', 0},
    {RUX_op_sec, kCircular, 'c', 1},
    {RUX_op_csc, kCircular, 's', 1},
    {RUX_op_cot, kCircular, 't', 1},
    {RUX_op_asin, kCircular, 'S', 0},
    {RUX_op_acos, kCircular, 'C', 0},
    {RUX_op_atan, kCircular, 'T', 0},
    {RUX_op_asec, kCircular, 'C', 1},
    {RUX_op_acsc, kCircular, 'S', 1},
    {RUX_op_acot, kCircular, 'T', 1},
    {RUX_op_sinc, kCircular, 'n', 0},
    {RUX_op_sinh, kHyperbolic, 's', 0},
    {RUX_op_cosh, kHyperbolic, 'c', 0},
    {RUX_op_tanh, kHyperbolic, 't', 0},
    {RUX_op_sech, kHyperbolic, 'c', 1},
    {RUX_op_csch, kHyperbolic, 's', 1},
    {RUX_op_coth, kHyperbolic, 't', 1},
    {RUX_op_asinh, kHyperbolic, 'S', 0},
    {RUX_op_acosh, kHyperbolic, 'C', 0},
    {RUX_op_atanh, kHyperbolic, 'T', 0},
    {RUX_op_asech, kHyperbolic, 'C', 1},
    {RUX_op_acsch, kHyperbolic, 'S', 1},
    {RUX_op_acoth, kHyperbolic, 'T', 1},
    {RUX_op_atan2, kAtan2, 0, 0},
};

constexpr int32_t kRowCount = int32_t(sizeof kRows / sizeof kRows[0]);

constexpr bool rowsNameEachOpcodeOnce() {
  for (int32_t i = 0; i < kRowCount; ++i) {
    if (kRows[i].opcode < 0 || kRows[i].opcode >= kOpcodeCount) return false;
    for (int32_t j = 0; j < i; ++j)
      if (kRows[j].opcode == kRows[i].opcode) return false;
  }
  return true;
}
static_assert(rowsNameEachOpcodeOnce(), "an opcode out of range or in two rows");
static_assert(kRowCount < 128, "row numbers are kept in int8_t");

// The row of each opcode, or -1.
constexpr std::array<int8_t, kOpcodeCount> kRowOfOpcode = [] {
  std::array<int8_t, kOpcodeCount> a{};
  for (int8_t& r : a) r = -1;
  for (int32_t i = 0; i < kRowCount; ++i) a[size_t(kRows[i].opcode)] = int8_t(i);
  return a;
}();

int32_t elementaryStep(EngineContext* c, VmStep* s) {
  const int32_t op = s->opcode;
  if (op < 0 || op >= kOpcodeCount || kRowOfOpcode[size_t(op)] < 0) return stNotSupported;
  const ElementaryRow& r = kRows[kRowOfOpcode[size_t(op)]];
  switch (r.operation) {
    case kClass: return opClass(c, operandWord(s, 0));
    case kIsobject: return opIsobject(c);
    case kIsa: return opIsa(c);
    case kMethods: return opMethods(c, operandWord(s, 0));
    case kCompare: return opCompare(c, r.selector);
    case kLogicalBinary: return opLogicalBinary(c, r.selector);
    case kLogical: return opLogical(c, r.selector);
    case kFiniteTest: return opFiniteTest(c, r.selector);
    case kSame: return opSame(c, r.selector);
    case kCharClass: return opCharClass(c, r.selector);
    case kCaseConvert: return opCaseConvert(c, r.selector);
    case kStrcmp: return opStrcmp(c, r.selector, operandWord(s, 0));
    case kFindstr: return opFindstr(c);
    case kStrmatch: return opStrmatch(c, operandWord(s, 0));
    case kTrimBlanks: return opTrimBlanks(c, r.selector);
    case kRounding: return opRounding(c, r.selector);
    case kExpLog: return opExpLog(c, r.selector);
    case kCircular: return opCircular(c, r.selector, r.reciprocal);
    case kHyperbolic: return opHyperbolic(c, r.selector, r.reciprocal);
    case kAtan2: return opAtan2(c);
  }
  return stNotSupported;
}

}  // namespace

void registerElementaryOpcodes(OpcodeDispatch* table) {
  for (const ElementaryRow& r : kRows) table->handler[r.opcode] = &elementaryStep;
  // The comparisons only read their operands (unification copies a view
  // that it converts): a variable's view is compared where it lies.
  // Two real scalars are compared in place by opCompare's first path.
  for (const ElementaryRow& r : kRows) {
    if (r.operation != kCompare) continue;
    table->readsViews[r.opcode] = true;
    table->scalarComparison[r.opcode] = uint8_t(r.selector);
  }
}
