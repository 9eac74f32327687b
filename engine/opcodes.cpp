// The opcode property and mnemonic tables, expanded from the opcode list
// (engine/opcodes.def), and the operations on the instruction format.
#include "engine/opcodes.h"

#include "engine/status.h"

namespace {

// The words of the list's columns.
constexpr int32_t opd = kCountFromOperand;  // a count taken from an operand word
constexpr int32_t nofn = kNoFunctionForm;   // in both counts: no function form
constexpr int32_t pure = opfPure;
constexpr int32_t marked = opfMarked;

// The stack effect of a row: the counts as the two nibbles, kNoFunctionForm
// when both are nofn; -1, which the row check refuses, for a count that fits
// no nibble or a nofn in only one of them.
constexpr int32_t stackEffectOf(int32_t inputs, int32_t outputs) {
  if (inputs == nofn || outputs == nofn) return inputs == outputs ? kNoFunctionForm : -1;
  if (inputs < 0 || inputs > 15 || outputs < 0 || outputs > 15) return -1;
  return inputs << 4 | outputs;
}

}  // namespace

constexpr OpcodePropertyRow kOpcodePropertyTable[kOpcodeCount] = {
#define OPCODE(number, name, naming, kind, count, inputs, outputs, flags) \
  {number, opk##kind, count, stackEffectOf(inputs, outputs), flags},
#include "engine/opcodes.def"
};

// A mnemonic row for the named and refused rows of the list, none for the
// others; rows stay in opcode order. The names are the enumerators', which
// the compiler keeps unique, so the mnemonics are unique too.
#define ORV_MNEMONIC_ROW_named(number, name) {number, #name},
#define ORV_MNEMONIC_ROW_refused(number, name) {number, "-" #name},
#define ORV_MNEMONIC_ROW_function(number, name)
#define ORV_MNEMONIC_ROW_internal(number, name)

constexpr OpcodeNameRow kOpcodeNameTable[kOpcodeNameRows + 1] = {
#define OPCODE(number, name, naming, ...) ORV_MNEMONIC_ROW_##naming(number, name)
#include "engine/opcodes.def"
    {kOpcodeNameEnd, nullptr},
};

#undef ORV_MNEMONIC_ROW_named
#undef ORV_MNEMONIC_ROW_refused
#undef ORV_MNEMONIC_ROW_function
#undef ORV_MNEMONIC_ROW_internal

const OpcodePropertyRow* opcodeProperties(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return &kOpcodePropertyTable[opcode];
}

const char* opcodeMnemonic(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  // Rows are in ascending opcode order.
  int32_t lo = 0, hi = kOpcodeNameRows - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    uint32_t op = kOpcodeNameTable[mid].opcode;
    if (op == uint32_t(opcode)) return kOpcodeNameTable[mid].mnemonic;
    if (op < uint32_t(opcode)) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int32_t findOpcodeByMnemonic(const char* text, int32_t length) {
  if (text == nullptr) return -1;
  size_t n = length < 0 ? std::strlen(text) : size_t(length);
  for (const OpcodeNameRow* row = kOpcodeNameTable; row->mnemonic != nullptr; ++row) {
    if (std::strncmp(row->mnemonic, text, n) == 0 && row->mnemonic[n] == '\0') return int32_t(row->opcode);
  }
  return -1;
}

bool opcodeIsPure(int32_t opcode) {
  const OpcodePropertyRow* row = opcodeProperties(opcode);
  return row != nullptr && (row->propertyFlags & opfPure) != 0;
}

int32_t textInstructionLength(const ORVInstr* code) {
  const OpcodePropertyRow* row = opcodeProperties(code[0]);
  if (row == nullptr) return 1;
  switch (row->operandKind) {
    case opkText8: return 2 + text8Words(code[1]);
    case opkText16: return 2 + (code[1] > 0 ? code[1] : 0);
    default: return fixedInstructionLength(row->operandKind, row->operandCount);
  }
}

int32_t opcodeArgCounts(const ORVInstr* code, int32_t* inputs, int32_t* outputs) {
  int32_t opcode = code[0];
  int32_t in, out;
  if (opcode >= kFirstBuiltinOpcode) {
    in = code[1];
    out = code[2];
  } else {
    const OpcodePropertyRow* row = opcodeProperties(opcode);
    if (row == nullptr || row->stackEffect == kNoFunctionForm) return stBadArg;
    int32_t inNibble = (row->stackEffect >> 4) & 15;
    int32_t outNibble = row->stackEffect & 15;
    int32_t next = 1;  // the operand word that gives the next count
    in = inNibble;
    if (inNibble == kCountFromOperand) in = code[next++];
    out = outNibble;
    if (outNibble == kCountFromOperand) out = code[next];
  }
  if (inputs != nullptr) *inputs = in;
  if (outputs != nullptr) *outputs = out;
  return stOk;
}

namespace {

constexpr int32_t offsetBaseOf(int32_t opcode) {
  switch (opcode) {
    case RUX_op_jump:
    case RUX_op_jumpiftrue:
    case RUX_op_jumpiffalse:
    case RUX_op_donotjump:
    case RUX_op_jumpifdiff:
    case RUX_op_getfor:
    case RUX_op_getcount:
    case RUX_op_jumpor:
    case RUX_op_jumpand: return 2;
    case RUX_op_setcatch: return 3;
    default: return 0;
  }
}

}  // namespace

int32_t jumpOffsetBase(int32_t opcode) { return offsetBaseOf(opcode); }

const ORVInstr* jumpDestination(const ORVInstr* instruction) {
  int32_t base = jumpOffsetBase(instruction[0]);
  if (base == 0) return nullptr;
  return instruction + base + instruction[1];
}

bool opcodeHasDoubleOperand(int32_t opcode) {
  const OpcodePropertyRow* row = opcodeProperties(opcode);
  return row != nullptr && row->operandKind == opkDouble;
}

namespace {

constexpr uint32_t kVariableCount = 0x8000;  // bit 15 of a count word: a range, given by an operand

}  // namespace

bool opcodeFunctionRowAgrees(uint32_t opcode, uint32_t inputCount, uint32_t outputCount) {
  if (opcode >= uint32_t(kOpcodeCount)) return false;
  const OpcodePropertyRow& row = kOpcodePropertyTable[opcode];
  if (row.stackEffect == kNoFunctionForm) return true;
  uint32_t inNibble = uint32_t(row.stackEffect >> 4) & 15;
  uint32_t outNibble = uint32_t(row.stackEffect) & 15;
  int32_t variable = 0;
  if (inputCount & kVariableCount) ++variable;
  else if (inputCount != inNibble) return false;
  if (outputCount & kVariableCount) ++variable;
  else if (outputCount != outNibble) return false;
  return variable == 0 || variable == row.operandCount;
}

namespace {

constexpr bool propertyRowConsistent(int32_t index) {
  const OpcodePropertyRow& row = kOpcodePropertyTable[index];
  if (row.opcode != index) return false;
  if (row.operandKind < opkNone || row.operandKind > opkText16) return false;
  if (row.operandKind == opkNone ? row.operandCount != 0 : row.operandCount <= 0) return false;
  // Texts carry exactly one length word; wider counts would not be measured.
  if ((row.operandKind == opkText8 || row.operandKind == opkText16) && row.operandCount != 1) return false;
  if (row.stackEffect == kNoFunctionForm) return true;
  if (row.stackEffect < 0 || row.stackEffect > 0xff) return false;
  int32_t fromOperand = (((row.stackEffect >> 4) & 15) == kCountFromOperand) +
                        ((row.stackEffect & 15) == kCountFromOperand);
  // Counts taken from operands read int16 operand words of the instruction.
  if (fromOperand > 0 && (row.operandKind != opkInt16 || row.operandCount < fromOperand)) return false;
  return true;
}

constexpr bool nameTableConsistent() {
  int64_t previous = -1;
  for (int32_t i = 0; i < kOpcodeNameRows; ++i) {
    const OpcodeNameRow& row = kOpcodeNameTable[i];
    if (int64_t(row.opcode) <= previous || row.opcode >= uint32_t(kOpcodeCount)) return false;
    if (row.mnemonic == nullptr || row.mnemonic[0] == '\0') return false;
    previous = row.opcode;
  }
  const OpcodeNameRow& end = kOpcodeNameTable[kOpcodeNameRows];
  return end.opcode == kOpcodeNameEnd && end.mnemonic == nullptr;
}

constexpr bool propertyTableConsistent() {
  for (int32_t i = 0; i < kOpcodeCount; ++i)
    if (!propertyRowConsistent(i)) return false;
  return true;
}

// The jump rule against the list: an offset-carrying opcode has int16
// operands, the offset first, and the word its offset counts from is the
// one after all of them.
constexpr bool jumpCarriersConsistent() {
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const int32_t base = offsetBaseOf(op);
    if (base == 0) continue;
    const OpcodePropertyRow& row = kOpcodePropertyTable[op];
    if (row.operandKind != opkInt16 || base != row.operandCount + 1) return false;
  }
  return true;
}

// The expansion of the list checked as it is compiled. A missing or extra
// row, a row out of order or a number repeated leaves a row whose opcode is
// not its index (the table is one row per opcode, zero-filled past the last
// row written) or the end row of the mnemonic table out of place; the
// enumerators are the rows' numbers, so they are dense and unique too.
static_assert(propertyTableConsistent(), "a row of engine/opcodes.def is out of place or inconsistent");
static_assert(nameTableConsistent(), "the mnemonic rows of engine/opcodes.def are not 275 in opcode order");
static_assert(jumpCarriersConsistent(), "a jump opcode's operands disagree with the jump rule");

// The length table against the rows: every row of a fixed kind has its
// length there, every text row 0 (its length is read from the instruction).
constexpr bool lengthTableConsistent() {
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const OpcodePropertyRow& row = kOpcodePropertyTable[op];
    const bool text = row.operandKind == opkText8 || row.operandKind == opkText16;
    const int32_t expected = text ? 0 : fixedInstructionLength(row.operandKind, row.operandCount);
    if (kFixedInstructionLengths[op] != expected || (!text && expected <= 0)) return false;
  }
  return true;
}
static_assert(lengthTableConsistent(), "the instruction length table disagrees with the property rows");

}  // namespace

int32_t checkOpcodeTables(OpcodeTableCheck extra) {
  if (!propertyTableConsistent()) return stInit;
  if (!nameTableConsistent()) return stInit;
  if (extra != nullptr && extra() != stOk) return stInit;
  return stOk;
}
