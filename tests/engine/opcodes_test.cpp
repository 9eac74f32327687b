/*
 * Checks the instruction set from three sides: the constant tables, the functions that decode an
 * instruction from them, and the encoding that AsmBuilder emits. The property table is indexed by
 * opcode and gives operand kind, operand count and argument counts, while the name table is a
 * shorter ascending list closed by an end row. Lengths, argument counts and jump destinations are
 * tested on hand-written words first, then on assembled programs that are walked and read back.
 * The tests share no state besides the constant tables, so they can run in any order.
 */
#include "engine/opcodes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/status.h"
#include "tests/engine/asm_builder.h"

namespace {

using Words = std::vector<ORVInstr>;

// Instruction words are signed; converting them lets the expected lists be written in hexadecimal,
// with -2 appearing as 0xFFFE.
std::vector<uint16_t> unsignedWords(const Words& w) { return std::vector<uint16_t>(w.begin(), w.end()); }

// ---------------------------------------------------------------- tables

TEST(OpcodeTables, CheckPasses) { EXPECT_EQ(checkOpcodeTables(), stOk); }

TEST(OpcodeTables, PropertyRowsAndCounts) {
  int32_t marked = 0, noFunctionForm = 0;
  std::set<int32_t> kind3, kind5, kind2;
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const OpcodePropertyRow& row = kOpcodePropertyTable[op];
    ASSERT_EQ(row.opcode, op);
    // Compares addresses, not contents: the lookup must return the table row itself, which works
    // only while row number and opcode are the same.
    ASSERT_EQ(opcodeProperties(op), &row);
    if (row.operandKind == opkNone) {
      EXPECT_EQ(row.operandCount, 0) << op;
    } else {
      EXPECT_GT(row.operandCount, 0) << op;
    }
    // Only the two lowest flag bits are in use.
    EXPECT_EQ(row.propertyFlags & ~3, 0) << op;
    if (row.propertyFlags & opfMarked) ++marked;
    if (row.stackEffect == kNoFunctionForm) {
      ++noFunctionForm;
    } else {
      // A row with a function form packs its input and output counts into one byte; other rows
      // hold the negative marker instead.
      EXPECT_TRUE(row.stackEffect >= 0 && row.stackEffect <= 0xff) << op;
    }
    if (row.operandKind == opkInt32) kind2.insert(op);
    if (row.operandKind == opkInt32Lit) kind3.insert(op);
    if (row.operandKind == opkDouble) kind5.insert(op);
  }
  // The exact totals make an accidental change of a flag or form show up even in rows that no
  // sample covers.
  EXPECT_EQ(marked, 145);
  EXPECT_EQ(noFunctionForm, 72);
  EXPECT_TRUE(kind2.empty());
  EXPECT_EQ(kind3, (std::set<int32_t>{24, 25}));
  EXPECT_EQ(kind5, (std::set<int32_t>{14, 15, 16, 17}));
  // Opcodes run from 0 to 299, so both neighbours of that range have no row.
  EXPECT_EQ(opcodeProperties(-1), nullptr);
  EXPECT_EQ(opcodeProperties(300), nullptr);
}

// A sample of rows across the list, every field, against the list as written.
TEST(OpcodeTables, SampleRows) {
  // In the effect byte the high digit is the number of inputs and the low digit the number of
  // outputs, so 0x21 means two in and one out. F stands for a count taken from an operand: sscanf,
  // opcode 43, has 0x2F and reads its output count from the code. -2 marks a row without a
  // function form.
  struct Case {
    int32_t op, kind, count, effect, flags;
  } cases[] = {
      {0, 0, 0, 0x00, 1},   {1, 0, 0, 0x01, 3},   {5, 1, 1, 0xF1, 1},   {12, 1, 1, -2, 3},    {14, 5, 1, -2, 3},
      {24, 3, 1, -2, 3},    {28, 4, 1, -2, 3},    {30, 1, 3, -2, 1},    {31, 6, 1, -2, 1},    {35, 7, 1, -2, 0},
      {37, 1, 2, 0xFF, 1},  {39, 0, 0, 0x10, 0},  {43, 1, 1, 0x2F, 1},  {58, 0, 0, 0x00, 1},  {61, 1, 1, 0xF1, 1},
      {83, 1, 2, -2, 0},    {88, 0, 0, 0x31, 1},  {99, 1, 3, -2, 1},    {112, 0, 0, 0x01, 1}, {210, 0, 0, 0x21, 3},
      {222, 1, 1, 0x2F, 1}, {267, 1, 1, 0x1F, 1}, {268, 1, 1, 0x1F, 0}, {40, 1, 1, 0xF0, 0},  {295, 1, 2, -2, 0},
      {296, 1, 2, -2, 1},   {297, 0, 0, 0x01, 1}, {298, 0, 0, 0x10, 1}, {299, 0, 0, -2, 0},
  };
  for (const Case& c : cases) {
    const OpcodePropertyRow& row = kOpcodePropertyTable[c.op];
    EXPECT_EQ(row.operandKind, c.kind) << c.op;
    EXPECT_EQ(row.operandCount, c.count) << c.op;
    EXPECT_EQ(row.stackEffect, c.effect) << c.op;
    EXPECT_EQ(row.propertyFlags, c.flags) << c.op;
  }
}

TEST(OpcodeTables, NameTableRowsAndGaps) {
  std::set<int32_t> named;
  uint32_t previous = 0;
  int32_t rows = 0;
  for (const OpcodeNameRow* row = kOpcodeNameTable; row->opcode != kOpcodeNameEnd; ++row) {
    // Stops the walk shortly after the expected end if the closing row were ever lost.
    ASSERT_LT(rows, kOpcodeNameRows + 1);
    if (rows > 0) {
      // Strictly ascending order also rules out two rows for the same opcode.
      EXPECT_GT(row->opcode, previous);
    }
    previous = row->opcode;
    named.insert(int32_t(row->opcode));
    ++rows;
  }
  EXPECT_EQ(rows, 275);
  // The closing row has no mnemonic either, so a walk may stop on the null text as well as on the
  // end opcode.
  EXPECT_EQ(kOpcodeNameTable[275].mnemonic, nullptr);

  std::set<int32_t> unnamed;
  for (int32_t op = 0; op < kOpcodeCount; ++op)
    if (!named.count(op)) unnamed.insert(op);
  // These 25 opcodes and the 275 named ones together make up all 300.
  EXPECT_EQ(unnamed, (std::set<int32_t>{7,   8,   24,  25,  26,  27,  28,  29,  101, 102, 116, 143, 144,
                                        145, 149, 150, 151, 155, 156, 157, 162, 163, 164, 270, 298}));

  std::set<int32_t> refused;  // mnemonics with a leading "-"
  for (int32_t op : named) {
    if (opcodeMnemonic(op)[0] == '-') refused.insert(op);
  }
  EXPECT_EQ(refused, (std::set<int32_t>{14, 15, 16, 17, 31, 34, 35, 95, 285, 286}));
}

// The consistency check refuses the engine when a further table disagrees.
TEST(OpcodeTables, CheckRunsTheExtraTable) {
  EXPECT_EQ(checkOpcodeTables([] { return int32_t(stOk); }), stOk);
  EXPECT_EQ(checkOpcodeTables([] { return int32_t(stInit); }), stInit);
  // Whatever status the further table reports, the check answers stInit; the original code is not
  // passed on.
  EXPECT_EQ(checkOpcodeTables([] { return int32_t(stBadArg); }), stInit);
}

TEST(OpcodeTables, FunctionRowAgreement) {
  // Bit 15 marks the count as variable, the low seven bits hold the 1 and the bits above them the
  // 2, which gives 0x8101.
  constexpr uint32_t V = 0x8000 | (2 << 7) | 1;  // variable: 1 to 2
  // A variable count agrees only where the opcode reads that count from an operand. plus is fixed
  // at two in and one out, so 1 in or 0 out is refused; jump has no function form and accepts even
  // 7 and 7; numbers outside the table never agree.
  struct Case {
    uint32_t op, in, out;
    bool agrees;
  } cases[] = {
      {RUX_op_plus, 2, 1, true},     {RUX_op_plus, 1, 1, false},   {RUX_op_plus, 2, 0, false},
      {RUX_op_size, V, V, true},  // two count operands
      {RUX_op_size, V, 1, false},    {RUX_op_cat, V, 1, true},     {RUX_op_cat, V, V, false},
      {RUX_op_sscanf, 2, V, true},  // outputs from operand 1
      {RUX_op_sscanf, 3, V, false},  {RUX_op_pushinf, V, 1, true}, {RUX_op_methods, 1, V, true},
      {RUX_op_show, 1, 0, true},     {RUX_op_jump, 7, 7, true},  // no function form: not checked
      {RUX_op_pushreal, V, V, true}, {300, 2, 1, false},           {0xffff, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opcodeFunctionRowAgrees(c.op, c.in, c.out), c.agrees) << c.op << " " << c.in << " " << c.out;
}

// ------------------------------------------------------------ mnemonics

TEST(OpcodeNames, LookupsBothWays) {
  struct Case {
    int32_t op;
    const char* mnemonic;
  } named[] = {
      {0, "nop"},          {3, "pushj"},   {14, "-pushreal"}, {30, "pushintrange"},  {31, "-pushstring"},
      {32, "pushwstring"}, {43, "sscanf"}, {61, "cat"},       {95, "-extractfield"}, {182, "setstr"},
      {187, "int16"},      {236, "and"},   {285, "-call"},    {286, "-calllocal"},   {295, "setcatch"},
      {299, "abort"},
  };
  for (const Case& c : named) {
    EXPECT_STREQ(opcodeMnemonic(c.op), c.mnemonic);
    // A length of -1 means the text ends at its terminator.
    EXPECT_EQ(findOpcodeByMnemonic(c.mnemonic, -1), c.op) << c.mnemonic;
  }
  for (int32_t op : {7, 24, 116, 270, 298, 300, -1, 0xffff}) EXPECT_EQ(opcodeMnemonic(op), nullptr);

  // Exact matches only: no "-" dropped, no prefix, no unnamed opcode's name.
  for (const char* text : {"pushstring", "pushrea", "nopx", "", "realmin", "assert", "RUX_op_nop"})
    EXPECT_EQ(findOpcodeByMnemonic(text, -1), -1) << text;
  // With an explicit length only that many characters are compared, so a name can be looked up
  // inside a longer text: the first three of "catch" read as cat.
  EXPECT_EQ(findOpcodeByMnemonic("catch", 3), RUX_op_cat);
  EXPECT_EQ(findOpcodeByMnemonic("sscanfX", 6), RUX_op_sscanf);
  EXPECT_EQ(findOpcodeByMnemonic(nullptr, -1), -1);

  // Every row round-trips, so no two rows share a text.
  for (const OpcodeNameRow* row = kOpcodeNameTable; row->mnemonic; ++row)
    EXPECT_EQ(findOpcodeByMnemonic(row->mnemonic, -1), int32_t(row->opcode)) << row->mnemonic;
}

// Everything is decided at compile time. Opcodes such as complex and assert have no mnemonic, so
// the text lookups cannot pin their numbers and these assertions do.
TEST(OpcodeNames, Enumerators) {
  static_assert(RUX_op_nop == 0 && RUX_op_pushreal == 14 && RUX_op_pushstring == 31);
  static_assert(RUX_op_pushint32lit == 24 && RUX_op_pushuint64lit == 29);
  static_assert(RUX_op_pushintrange == 30 && RUX_op_sscanf == 43 && RUX_op_cat == 61);
  static_assert(RUX_op_getexprrow == 101 && RUX_op_getexprcol == 102 && RUX_op_complex == 116);
  static_assert(RUX_op_extractfield == 95 && RUX_op_call == 285 && RUX_op_calllocal == 286);
  static_assert(RUX_op_builtin == 270 && RUX_op_assert == 298 && RUX_op_abort == 299);
  SUCCEED();
}

// Reading a variable counts as pure while writing one does not, and numbers that are no opcode are
// never pure.
TEST(OpcodeNames, PureFlag) {
  EXPECT_TRUE(opcodeIsPure(RUX_op_nop));
  EXPECT_TRUE(opcodeIsPure(RUX_op_plus));
  EXPECT_TRUE(opcodeIsPure(RUX_op_getvar));
  EXPECT_FALSE(opcodeIsPure(RUX_op_show));
  EXPECT_FALSE(opcodeIsPure(RUX_op_rand));
  EXPECT_FALSE(opcodeIsPure(RUX_op_setvar));
  EXPECT_FALSE(opcodeIsPure(kFirstBuiltinOpcode));  // built-in calls never
  EXPECT_FALSE(opcodeIsPure(-1));
}

// ------------------------------------------------------------ lengths

TEST(OpcodeLength, ByKind) {
  // Lengths include the opcode word. Byte texts take two more words than their characters need: 5
  // bytes fill 3 words, so the length is 5, and 3 bytes fill 2, which gives 4. Wide texts use one
  // word for each unit, so 5 units give 7. A negative text length counts as zero, which keeps a
  // walk over damaged code moving forward.
  struct Case {
    Words code;
    int32_t length;
  } cases[] = {
      {{RUX_op_nop}, 1},
      {{RUX_op_plus}, 1},
      {{RUX_op_getvar, 0}, 2},
      {{RUX_op_pickn, 1, 2}, 3},
      {{RUX_op_pushintrange, 1, 9, 2}, 4},
      {{RUX_op_pushint32lit, -2, -1}, 3},
      {{RUX_op_pushuint64lit, 1, 0, 0, 0}, 5},
      {{RUX_op_pushreal, 0, 0, 0, 0x3ff0}, 5},
      {{RUX_op_pushstring, 5, 0, 0, 0}, 5},
      {{RUX_op_pushstring, 3, 0, 0}, 4},
      {{RUX_op_pushstring, 0}, 2},
      {{RUX_op_dispstring, 1, 0}, 3},
      {{RUX_op_pushwstring, 5, 1, 2, 3, 4, 5}, 7},
      {{RUX_op_dispwstring, 0}, 2},
      {{RUX_op_setcatch, 1, 0}, 3},
      {{RUX_op_call, 0, 1, 1}, 4},
      {{300, 2, 1}, 3},
      {{int16_t(300 + 5000), 0, -1}, 3},
      {{-1}, 1},                     // not an instruction
      {{RUX_op_pushstring, -4}, 2},  // damaged length: still moves on
      {{RUX_op_pushwstring, -4}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(instructionLength(c.code.data()), c.length) << c.code[0];
}

TEST(OpcodeLength, OpcodeArgCounts) {
  struct Case {
    Words code;
    int32_t status, in, out;
  } cases[] = {
      {{RUX_op_size, 1, 2}, stOk, 1, 2},
      {{RUX_op_plus}, stOk, 2, 1},
      {{RUX_op_show}, stOk, 1, 0},
      {{RUX_op_pushinf, 2}, stOk, 2, 1},  // inputs from the operand
      {{RUX_op_sscanf, 3}, stOk, 2, 3},   // fixed inputs: outputs from the first operand
      {{RUX_op_methods, 2}, stOk, 1, 2},
      {{RUX_op_format, 1}, stOk, 1, 0},
      {{RUX_op_deal, 3, 2}, stOk, 3, 2},
      {{303, 2, -1}, stOk, 2, -1},  // built-in called as a statement
      {{RUX_op_jump, 4}, stBadArg, -9, -9},
      {{RUX_op_pushstring, 0}, stBadArg, -9, -9},
      {{-3}, stBadArg, -9, -9},
  };
  for (const Case& c : cases) {
    // -9 is no possible count, so finding it again proves that a refused instruction leaves both
    // outputs unwritten.
    int32_t in = -9, out = -9;
    EXPECT_EQ(opcodeArgCounts(c.code.data(), &in, &out), c.status) << c.code[0];
    EXPECT_EQ(in, c.in) << c.code[0];
    EXPECT_EQ(out, c.out) << c.code[0];
  }
  Words size = {RUX_op_size, 1, 2};
  int32_t out = 0;
  // Either output may be left out by passing null.
  EXPECT_EQ(opcodeArgCounts(size.data(), nullptr, &out), stOk);
  EXPECT_EQ(out, 2);
}

// ------------------------------------------------------------ encodings

TEST(OpcodeEncoding, IntegerLiterals) {
  AsmBuilder a;
  // These opcodes have no mnemonic, so they are given to the builder by number.
  a.op(RUX_op_pushint32lit, -2);
  a.op(RUX_op_pushint64lit, 1);
  a.op(RUX_op_pushuint32lit, 0xFFFFFFFFu);
  a.op(RUX_op_pushuint64lit, int64_t(0x0001000200030004));
  a.op(RUX_op_pushint64lit, -2);
  EXPECT_TRUE(a.ok());
  // Literals are stored low word first: 0x0001000200030004 becomes 4, 3, 2, 1, and -2 fills the
  // upper words with 0xFFFF.
  EXPECT_EQ(unsignedWords(a.finish()), (std::vector<uint16_t>{24, 0xFFFE, 0xFFFF,             //
                                                              28, 1,      0,      0,      0,  //
                                                              25, 0xFFFF, 0xFFFF,             //
                                                              29, 4,      3,      2,      1,  //
                                                              28, 0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}));
  // The readers take the address of the first operand word, not of the opcode. The first
  // instruction fills words 0 to 2, so the 64-bit literal behind it has its opcode at 3 and its
  // operand at 4.
  EXPECT_EQ(readInt32Operand(&a.words[1]), -2);
  EXPECT_EQ(readInt64Operand(&a.words[4]), 1);
  EXPECT_EQ(readInt64Operand(&a.words[17]), -2);
}

TEST(OpcodeEncoding, Texts) {
  AsmBuilder a;
  a.text8("-pushstring", "abc");
  a.text8("-dispstring", "ab");
  a.text8("-pushstring", "");
  a.text16("pushwstring", u"A\u20ac");
  a.text16("-dispwstring", u"");
  EXPECT_TRUE(a.ok());
  // Two characters share a word with the first in the low byte, so "ab" is 0x6261. The length
  // operand counts bytes for narrow texts and 16-bit units for wide ones, never the words used.
  EXPECT_EQ(unsignedWords(a.finish()),
            (std::vector<uint16_t>{31, 3, 0x6261, 0x0063,  // "abc": 4 words, last byte padded
                                   34, 2, 0x6261,          //
                                   31, 0,                  //
                                   32, 2, 0x41, 0x20ac,    //
                                   35, 0}));
  // Skips the length word by itself. The characters have no terminator, so the length must be
  // given when copying them.
  EXPECT_EQ(std::string(text8Bytes(&a.words[1]), 3), "abc");
  EXPECT_EQ(instructionLength(&a.words[0]), 4);
}

TEST(OpcodeEncoding, DoubleOperandPadding) {
  // Opcode word at 0/2/4/6 modulo 8: 3/2/1/0 nops before it.
  EXPECT_EQ(doubleOperandPadding(0), 3);
  EXPECT_EQ(doubleOperandPadding(2), 2);
  EXPECT_EQ(doubleOperandPadding(4), 1);
  EXPECT_EQ(doubleOperandPadding(6), 0);
  // Only the address modulo 8 matters.
  EXPECT_EQ(doubleOperandPadding(0x1000 + 6), 0);
  EXPECT_EQ(doubleOperandPadding(0x1000 + 8), 3);

  // The four opcodes found by operand kind in the property table are the ones that need this
  // padding.
  for (int32_t op = 0; op < kOpcodeCount; ++op) EXPECT_EQ(opcodeHasDoubleOperand(op), op >= 14 && op <= 17) << op;

  // Placed in real memory at every base and start position, the operand
  // lands on a multiple of 8 and reads back exactly.
  alignas(8) ORVInstr buffer[64];
  // The buffer is aligned to 8 bytes, so shifting the start by 0 to 3 words covers every even
  // position modulo 8.
  for (int32_t baseWords = 0; baseWords < 4; ++baseWords) {
    for (int32_t lead = 0; lead < 4; ++lead) {
      ORVInstr* dest = buffer + baseWords;
      // The padding depends on where the code will finally lie, so the builder must know the
      // destination before the first instruction is emitted.
      AsmBuilder a(AsmBuilder::addressOf(dest));
      for (int32_t i = 0; i < lead; ++i) a.op("push1");
      a.dbl("-pushimag", -0.1);
      a.op("retexpr");
      ASSERT_TRUE(a.ok());
      // Measured from the aligned buffer, this equals the real address modulo 8. With one word of
      // base and one of lead it is 4, so one nop moves the opcode to 6 and the operand to 8.
      int32_t byteAddress = 2 * (baseWords + lead);
      int32_t nops = doubleOperandPadding(uint64_t(byteAddress));
      // The leading instructions, the padding, five words for the double instruction and one for
      // retexpr.
      ASSERT_EQ(a.position(), lead + nops + 5 + 1);
      a.copyTo(dest);
      const ORVInstr* opcode = dest + lead + nops;
      EXPECT_EQ(opcode[0], RUX_op_pushimag);
      for (int32_t i = lead; i < lead + nops; ++i) EXPECT_EQ(dest[i], RUX_op_nop);
      EXPECT_EQ(AsmBuilder::addressOf(opcode + 1) % 8, 0u);
      EXPECT_EQ(readDoubleOperand(opcode + 1), -0.1);
    }
  }
}

TEST(OpcodeEncoding, DoubleWords) {
  AsmBuilder a;  // 8-aligned base: opcode at word 3
  a.dbl("-pushreal", 1.0);
  a.dbl("-pushsinglereal", 2.5);  // now at word 8: 3 nops again
  // 1.0 has the bits 0x3FF0000000000000, and the low word comes first, so only the last of its
  // four words is nonzero. The single variant carries a full double as well.
  EXPECT_EQ(unsignedWords(a.finish()), (std::vector<uint16_t>{0, 0, 0, 14, 0, 0, 0, 0x3ff0,  //
                                                              0, 0, 0, 16, 0, 0, 0, 0x4004}));
}

// ------------------------------------------------------------ jump rule

TEST(OpcodeJumpRule, Destinations) {
  struct Case {
    Words code;
    int32_t target;  // word index from the opcode word; -100: no offset
  } cases[] = {
      {{RUX_op_jump, 0}, 2},   // offset 0: the next instruction
      {{RUX_op_jump, -2}, 0},  // its own opcode word
      {{RUX_op_jumpiffalse, 5}, 7},
      {{RUX_op_jumpiftrue, -7}, -5},
      {{RUX_op_donotjump, 3}, 5},
      {{RUX_op_jumpifdiff, 1}, 3},
      {{RUX_op_getfor, 4}, 6},
      {{RUX_op_getcount, 4}, 6},
      {{RUX_op_jumpor, 0}, 2},
      {{RUX_op_jumpand, 2}, 4},
      {{RUX_op_setcatch, 1, 0}, 4},  // counts from after the second operand
      {{RUX_op_setcatch, 0, 2}, 3},
      {{RUX_op_makevec, 3}, -100},
      {{RUX_op_getvar, 3}, -100},
      {{300, 1, 1}, -100},
      {{-1, 1}, -100},
  };
  for (const Case& c : cases) {
    const ORVInstr* dest = jumpDestination(c.code.data());
    if (c.target == -100) {
      EXPECT_EQ(dest, nullptr) << c.code[0];
    } else {
      ASSERT_NE(dest, nullptr) << c.code[0];
      EXPECT_EQ(dest - c.code.data(), c.target) << c.code[0];
      // Runs the rule backwards: for target 7 from an opcode at 0 the next instruction is at 2, so
      // the offset must be 5, the value in the code.
      EXPECT_EQ(jumpOffsetFor(c.code[0], 0, c.target), c.code[1]) << c.code[0];
    }
  }
  int32_t carriers = 0;
  for (int32_t op = 0; op < kOpcodeCount; ++op) carriers += jumpOffsetBase(op) != 0;
  // The ten opcodes with an offset are exactly those that have a destination in the table above; a
  // base of 0 means there is none.
  EXPECT_EQ(carriers, 10);
}

// ------------------------------------------------------------ assembler

TEST(OpcodeAssembler, ProgramWithLabels) {
  AsmBuilder a;
  AsmLabel top = a.label(), out = a.label(), handler = a.label(), self = a.label();
  a.bind(top);
  a.op("getvar", 0);           // 0
  // The label is not bound yet, so the offset can only be filled in later: 9 - 4 = 5.
  a.jump("jumpiffalse", out);  // 2: target 9, next instruction at 4
  // Built-in functions follow the 300 ordinary opcodes, so number 3 is emitted as opcode 303,
  // followed by its two counts.
  a.call(3, 2, 1);             // 4
  a.jump("jump", top);         // 7: target 0, next at 9
  a.bind(out);
  // The offset is 14 - 12 = 2 and comes before the plain operand 1.
  a.setcatch(handler, 1);  // 9: target 14, counted from 12
  a.bind(self);
  a.jump("jump", self);  // 12: itself
  a.bind(handler);
  a.op("retexpr");               // 14
  a.dbl("-pushreal", 2.5);       // 15: address 30 = 6 mod 8, no nop
  a.op("getvar", 1);             // 20
  a.dbl("-pushimag", 0.5);       // 22: address 44 = 4 mod 8: one nop
  a.op(RUX_op_pushrealint, -7);  // 28
  // A raw word that is no instruction. It counts as one word long, so the walk below still reaches
  // the end of the code.
  a.word(-5);                    // 30
  ASSERT_TRUE(a.ok());
  const Words& code = a.finish();
  EXPECT_EQ(code, (Words{85,  0,  276, 5,   303,    2,      1, 274, -9,  //
                         295, 2,  1,   274, -2,     289,                 //
                         14,  0,  0,   0,   0x4004,                      //
                         85,  1,                                         //
                         0,   15, 0,   0,   0,      0x3fe0,              //
                         12,  -7, -5}));
  EXPECT_EQ(a.positionOf(handler), 14);

  // The instruction walk of the code visits exactly the emitted starts.
  std::vector<int32_t> starts;
  // The nop at 22, inserted to align the second double, is an instruction of its own and therefore
  // appears as a separate start before 23.
  for (int32_t p = 0; p < a.position(); p += instructionLength(&code[size_t(p)])) starts.push_back(p);
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 2, 4, 7, 9, 12, 14, 15, 20, 22, 23, 28, 30}));
  EXPECT_EQ(jumpDestination(&code[12]), &code[12]);
  EXPECT_EQ(jumpDestination(&code[9]), &code[14]);
}

TEST(OpcodeAssembler, MisuseIsReported) {
  // The macro passes only if the statement raises exactly one nonfatal failure containing the
  // given text, so one mistake must not set off further reports.
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.op("nosuchop");
      },
      "unknown mnemonic");
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.op("pickn", 1);
      },
      "takes 2 operands");
  // Operands are single signed words, so 40000 exceeds the limit of 32767.
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.op("getvar", 40000);
      },
      "out of range");
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.op("-pushreal", 1);
      },
      "double or a text");
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.jump("getvar", a.label());
      },
      "one-operand jump");
  // A missing label can be reported no earlier than in finish(), because binding it after the jump
  // is the normal case for forward jumps.
  EXPECT_NONFATAL_FAILURE(
      {
        AsmBuilder a;
        a.jump("jump", a.label());
        a.finish();
      },
      "unbound label");
}

}  // namespace
