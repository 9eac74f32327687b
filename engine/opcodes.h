// The instruction set of the virtual machine.
//
// Compiled code is a run of signed 16-bit words (`ORVInstr`). An instruction
// is one opcode word followed by its operand words:
// - opcodes 0 to 299 are engine opcodes; their operands follow their row of
//   the property table (kOpcodePropertyTable);
// - opcode 300 + k calls registered built-in number k with two int16
//   operands, the number of inputs and the number of outputs (negative: the
//   call is a statement);
// - a negative opcode word is not an instruction (the machine answers
// stNotSupported).
//
// Operand kinds (`operandKind` of a property row; `operandCount` operands of
// that kind follow the opcode word):
//   0 none; 1 int16 (one word); 2 and 3 int32 (two words, low half first;
//   kind 3 marks the two int32 literal pushes, kind 2 is used by no opcode);
//   4 int64 (four words, least significant first); 5 double (four words,
//   IEEE 754 binary64 little-endian, starting at an address that is a multiple
//   of 8: nop words go before the opcode as needed, see doubleOperandPadding);
//   6 8-bit text (a length word n, then the n bytes in memory order, two to a
//   word, the last word padded); 7 16-bit text (a length word n, then n words).
//
// Jump rule: an offset operand counts words from the start of the next
// instruction, the word after all of the instruction's operands; offset 0
// continues with the next instruction, so a `jump` with offset -2 designates
// its own opcode word. The one-operand jumps (`jump`, `jumpiftrue`,
// `jumpiffalse`, `jumpifdiff`, `getfor`, `getcount`, `jumpor`, `jumpand`, and
// `donotjump`, which carries an offset but never jumps) have the offset as
// their only operand; `setcatch` has it as the first of two operands and
// counts from after the second.
//
// These numbers, encodings and the jump rule are fixed: code compiled ahead of
// time is carried inside the program and runs in place.
//
// The opcode list: engine/opcodes.def has one row per engine opcode (number,
// name, naming, operand kind and count, stack effect, flags); the enumerators
// below, the property table and the mnemonic table are all expanded from it,
// so the three cannot disagree, and opcodes.cpp checks the rows as it is
// compiled.
//
// Enumerators: every opcode has one, "RUX_op_" followed by its mnemonic, the
// name the C-source dump writes. A mnemonic that begins with "-" marks an
// opcode the C-source dump refuses; "-" cannot appear in an identifier, so
// the enumerator of such an opcode is "RUX_op_" followed by the mnemonic
// without its "-" (RUX_op_pushstring for "-pushstring"). The 25 opcodes
// without a row in the mnemonic table get the name of their language
// function (naming "function" in the list: RUX_op_realmin, RUX_op_sec,
// RUX_op_assert ...) or, for 24 to 29, 101 and 102 ("internal"), the names
// pushint32lit, pushuint32lit, pushint64, pushuint64, pushint64lit,
// pushuint64lit, getexprrow and getexprcol.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

using ORVInstr = int16_t;

constexpr int32_t kOpcodeCount = 300;         // engine opcodes 0..299
constexpr int32_t kFirstBuiltinOpcode = 300;  // 300 + k calls built-in k
constexpr int32_t kBuiltinCallLength = 3;     // opcode, inputs, outputs
constexpr int32_t kOpcodeNameRows = 275;      // rows of the mnemonic table
constexpr uint32_t kOpcodeNameEnd = 0xffff;   // opcode of its end row

// RUX_op_ followed by the name column of each row of engine/opcodes.def.
enum Opcode : int32_t {
#define OPCODE(number, name, ...) RUX_op_##name = number,
#include "engine/opcodes.def"
};

enum OperandKind : int32_t {
  opkNone = 0,
  opkInt16 = 1,
  opkInt32 = 2,     // used by no opcode
  opkInt32Lit = 3,  // the int32 literal pushes (24, 25)
  opkInt64 = 4,
  opkDouble = 5,  // 8-byte aligned operand
  opkText8 = 6,
  opkText16 = 7,
};

// stackEffect of an opcode without a function form: it cannot be reached as
// a function value by name and objects cannot overload it.
constexpr int32_t kNoFunctionForm = -2;
// A nibble of the stack effect with this value: the count is an operand.
constexpr int32_t kCountFromOperand = 15;

enum OpcodePropertyFlag : int32_t {
  opfPure = 1,    // no side effect, the value is its only effect
  opfMarked = 2,  // set on 145 rows; nothing reads it
};

// One row per engine opcode, in opcode order (row i describes opcode i).
// stackEffect: kNoFunctionForm, or a byte with the number of inputs in its
// high nibble and the number of outputs in its low nibble; a nibble of 15
// takes the count from an operand: inputs from the first operand word,
// outputs from the operand word after the one that gave the inputs, or from
// the first operand word when the inputs are fixed.
struct OpcodePropertyRow {
  int32_t opcode;
  int32_t operandKind;
  int32_t operandCount;
  int32_t stackEffect;
  int32_t propertyFlags;
};

// A row of the mnemonic table: rows in opcode order, ended by a row with
// opcode kOpcodeNameEnd and a null mnemonic.
struct OpcodeNameRow {
  uint32_t opcode;
  const char* mnemonic;  // NUL-terminated
};

extern const OpcodePropertyRow kOpcodePropertyTable[kOpcodeCount];
extern const OpcodeNameRow kOpcodeNameTable[kOpcodeNameRows + 1];

// The property row of an engine opcode; null for any other word (built-in
// calls and negative words have no row).
const OpcodePropertyRow* opcodeProperties(int32_t opcode);

// The mnemonic of an opcode; null when the mnemonic table has no row for it
// (the 25 unnamed opcodes, built-in calls, negative words).
const char* opcodeMnemonic(int32_t opcode);

// The opcode whose mnemonic is exactly the text ("-pushstring" with its "-");
// -1 when no row has it. A length below 0 means that text is NUL-terminated.
int32_t findOpcodeByMnemonic(const char* text, int32_t length);

// The opcode has no side effect (bit 0 of its flags). Built-in calls and
// words without a row are never pure.
bool opcodeIsPure(int32_t opcode);

// Words of an instruction whose operand kind and count fix its length: kind 0
// 1; kind 1 count + 1; kinds 2 and 3, 2 x count + 1; kinds 4 and 5,
// 4 x count + 1. 0 for the text kinds, whose length is in the instruction.
constexpr int32_t fixedInstructionLength(int32_t kind, int32_t count) {
  switch (kind) {
    case opkNone: return 1;
    case opkInt16: return count + 1;
    case opkInt32:
    case opkInt32Lit: return 2 * count + 1;
    case opkInt64:
    case opkDouble: return 4 * count + 1;
    default: return 0;
  }
}

// The fixed length of each engine opcode's instruction (0: a text operand
// gives it), expanded from the list, so that the machine finds the length of
// an instruction with one load instead of through its property row.
inline constexpr int8_t kFixedInstructionLengths[kOpcodeCount] = {
#define OPCODE(number, name, naming, kind, count, ...) int8_t(fixedInstructionLength(opk##kind, count)),
#include "engine/opcodes.def"
};

// Length in words of an instruction with a text operand: kind 6,
// 2 + (n + 1) / 2 and kind 7, 2 + n with n the length word. A negative text
// length counts as 0, so that a walk over damaged code still moves forward.
int32_t textInstructionLength(const ORVInstr* code);

// Length in words of the instruction at code: 3 for a built-in call; by the
// operand kind and count of the property row otherwise (the fixed length
// above, or the text length); 1 for a negative word.
inline int32_t instructionLength(const ORVInstr* code) {
  const int32_t opcode = code[0];
  if (opcode >= kFirstBuiltinOpcode) return kBuiltinCallLength;
  if (opcode < 0) return 1;
  const int32_t fixed = kFixedInstructionLengths[opcode];
  return fixed > 0 ? fixed : textInstructionLength(code);
}

// Input and output counts of the instruction at code, from the stack effect
// of its row (a nibble of 15 reads the operand as described above); a
// built-in call takes both from its two operands. An opcode without a
// function form, or a negative word, answers stBadArg. Either pointer
// may be null.
[[nodiscard]] int32_t opcodeArgCounts(const ORVInstr* code, int32_t* inputs, int32_t* outputs);

// For an opcode that carries a jump offset (the one-operand jumps,
// `donotjump` and `setcatch`): the number of words from its opcode word to
// the word the offset counts from (2, or 3 for `setcatch`). 0 for any other
// word. The offset is always operand word 1.
int32_t jumpOffsetBase(int32_t opcode);

// The word an offset-carrying instruction designates: the start of the next
// instruction + offset words. Null when the instruction carries no offset.
// (For `donotjump` it is the target a listing shows; `setcatch` treats an
// offset of 0 or less as "no handler", which the caller decides.)
const ORVInstr* jumpDestination(const ORVInstr* instruction);

// The offset to store in the offset-carrying instruction at word position
// `position` so that it designates word position `target`.
inline int32_t jumpOffsetFor(int32_t opcode, int32_t position, int32_t target) {
  return target - (position + jumpOffsetBase(opcode));
}

// The opcode has a double operand (kind 5).
bool opcodeHasDoubleOperand(int32_t opcode);

// Nop words to write before an instruction with a double operand whose
// opcode word would otherwise land at this byte address, so that the operand
// (one word after the opcode) starts at a multiple of 8: 0 when the address
// is 6 modulo 8, 1 at 4, 2 at 2, 3 at 0. Code areas are 8-aligned, so a word
// position p relative to such a base has the address 2 p.
inline int32_t doubleOperandPadding(uint64_t opcodeByteAddress) {
  return int32_t(((6 - (opcodeByteAddress & 7)) & 7) >> 1);
}

// Operand words read and written as the encodings above define them. The
// words of an int32, int64 or double operand lie in memory in the order of a
// little-endian value, so a byte copy is exact; the copies also keep clear of
// any alignment or aliasing assumption.
static_assert(std::endian::native == std::endian::little, "operand words are little-endian");

inline int32_t readInt32Operand(const ORVInstr* words) {
  int32_t v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline int64_t readInt64Operand(const ORVInstr* words) {
  int64_t v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline double readDoubleOperand(const ORVInstr* words) {
  double v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline void writeInt32Operand(ORVInstr* words, int32_t v) { std::memcpy(words, &v, sizeof v); }
inline void writeInt64Operand(ORVInstr* words, int64_t v) { std::memcpy(words, &v, sizeof v); }
inline void writeDoubleOperand(ORVInstr* words, double v) { std::memcpy(words, &v, sizeof v); }

// Words that hold an 8-bit text of n bytes after its length word.
inline int32_t text8Words(int32_t n) { return n > 0 ? (n + 1) / 2 : 0; }
// The bytes of an 8-bit text operand, given its length word.
inline const char* text8Bytes(const ORVInstr* lengthWord) { return reinterpret_cast<const char*>(lengthWord + 1); }

// One row of the compiler's table of functions that compile to an opcode
// agrees with the property row of its opcode: a fixed input count word (bit
// 15 clear) equals the input nibble of the stack effect, a fixed output count
// word the output nibble, and when one or both count words are variable (bit
// 15 set) their number equals the operand count. Rows of opcodes without a
// function form are not checked (true); an opcode outside 0..299 never agrees.
bool opcodeFunctionRowAgrees(uint32_t opcode, uint32_t inputCount, uint32_t outputCount);

// A check of further tables against these, run after the own check; answers
// 0 or a failure status.
using OpcodeTableCheck = int32_t (*)();

// The consistency check run when an engine is created: one property row per
// opcode 0..299 in order, each with operand count 0 for kind 0 and above 0
// for any other kind, a valid kind and stack effect (a count taken from an
// operand must find an int16 operand to read); the mnemonic table in
// ascending opcode order with non-empty texts and its end row after 275 rows;
// then `extra` when given (the compiler's table of functions compiled to
// opcodes, row by row with opcodeFunctionRowAgrees). 0, or stInit.
// The checks of the two own tables also run as opcodes.cpp is compiled (with
// the jump rule against the rows), so a list that fails them does not build.
[[nodiscard]] int32_t checkOpcodeTables(OpcodeTableCheck extra = nullptr);
