// Listings and C-source dumps of compiled code, and the dumps of the
// engine's state, on a small library served from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/listing.h"
#include "engine/callname.h"
#include "tests/compiler/library_fixture.h"
#include "tests/engine/asm_builder.h"

namespace {

const char* kLibrary =
    "function r = pick(x)\n"
    "  if x > 1\n"
    "    r = one(x);\n"
    "  else\n"
    "    r = 0;\n"
    "  end\n"
    "function y = one(x)\n"
    "  y = x;\n"
    "function s = words(n)\n"
    "  s = 'a b';\n"
    "  for k = 1:n\n"
    "    s = [s, 'c'];\n"
    "  end\n"
    "  fprintf('%s', s);\n"
    "function v = fld(p)\n"
    "  v = p.a;\n"
    "function s = quo()\n"
    "  s = 'it''s\\\\';\n";

struct ListingEngine : LibraryEngine {
  MemoryLibraries files{c};
  ListingEngine() {
    files.files["lst.orl"] = kLibrary;
    EXPECT_EQ(type("use lst"), 0) << errors();
  }
  // Runs a tool with fresh output capture; its status.
  template <typename F>
  int32_t run(F&& f) {
    host.clearOutput();
    return f();
  }
  int32_t withName(int32_t (*tool)(EngineContext*), const char* name) {
    return run([&] {
      EXPECT_EQ(pushText(c, int32_t(std::strlen(name)), name), 0);
      return tool(c);
    });
  }
  // The heap index held by a base-workspace variable's slot.
  int32_t slot(const char* name) {
    FrameRecord* f = frameAt(c, 0);
    const char* names = frameSlotNames(f);
    for (int32_t i = 0; i < f->variableCount; ++i)
      if (std::strncmp(names + 32 * i, name, 32) == 0) return frameSlots(f)[i];
    return -1;
  }
  int32_t pushBlockCopy(double index) {
    EXPECT_EQ(pushRealScalar(c, index), 0);
    return pushVariableBlockCopy(c);
  }
};

// ---------------------------------------------------------------------------
// Disassembler

TEST(Disassembler, ListsHeaderPositionsWordsTargetsStatementsAndCalls) {
  ListingEngine e;
  ASSERT_EQ(e.type("pick(2);"), 0) << e.errors();
  ASSERT_EQ(e.run([&] { return disassembleByName(e.c, "pick", -1); }), 0);
  // Header: 4 words, one input index, two names of 16 words: code at 37.
  // The jump's offset 16 counts from 46: target 62. The first return lies
  // before that target, so the listing goes on to the second one.
  EXPECT_EQ(e.output(),
            "function \"pick\"\n"
            "Input arguments: \n"
            "   1  x\n"
            "Output arguments: \n"
            "   0  r\n"
            "Other variables: none\n"
            "\n"
            "   37    296,   3,   2     stmt fn=\"lst/pick\" line=2\n"
            "   40     85,   1          push *x\n"
            "   42      2               push 1\n"
            "   43    233               gt\n"
            "   44    276,  16          jump if false 62\n"
            "   46    296,   3,   3     stmt fn=\"lst/pick\" line=3\n"
            "   49     85,   1          push *x\n"
            "   51    285,   4,   1     call \"lst:one\" nargin=1 nargout=1\n"
            "   55     87,   0          set *r\n"
            "   57    296,   3,   4     stmt fn=\"lst/pick\" line=4\n"
            "   60    288               return\n"
            "   61      0               nop\n"
            "   62    296,   3,   5     stmt fn=\"lst/pick\" line=5\n"
            "   65      1               push 0\n"
            "   66     87,   0          set *r\n"
            "   68    296,   3,   6     stmt fn=\"lst/pick\" line=6\n"
            "   71    288               return\n"
            "\n");
  EXPECT_EQ(e.errors(), "");
}

TEST(Disassembler, ListsLoopsStringsAndOpcodeCalls) {
  ListingEngine e;
  ASSERT_EQ(e.type("words(1);"), 0) << e.errors();
  ASSERT_EQ(e.run([&] { return disassembleByName(e.c, "words", 5); }), 0);
  const std::string out = e.output();
  // Three variables of which k is neither input nor output.
  EXPECT_NE(out.find("Other variables: \n   2  k\n\n"), std::string::npos) << out;
  // The text word 'a', ' ' (8289) is wider than its column.
  for (const char* line : {
           "   56     31,   3,8289     push 'a b'\n",
           "   68    281,   2          makevec nargin=2\n",
           "   70    280,  18          get count 90\n",
           "   88    274, -20          jump 70\n",
           "   90     36               pop\n",
           "   99     42,   2,   0     fprintf nargin=2 nargout=0\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  const std::string last = "  102    288               return\n\n";
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST(Disassembler, ListsEveryFunctionAndRefusesUnknownNames) {
  ListingEngine e;
  ASSERT_EQ(e.type("one(1);"), 0) << e.errors();
  ASSERT_EQ(e.run([&] { return disasm(e.c, 0); }), 0);
  const std::string out = e.output();
  // Rows without code say so; "one" is listed in full.
  EXPECT_NE(out.find("function \"pick\"\n<undefined>\n\nfunction \"one\"\nInput arguments: \n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("function \"words\"\n<undefined>\n\nfunction \"fld\"\n<undefined>\n\n"), std::string::npos)
      << out;
  EXPECT_EQ(e.run([&] { return disassembleByName(e.c, "nosuch", -1); }), stUndefFun);
  EXPECT_EQ(e.output(), "");
  EXPECT_EQ(e.run([&] { return disassembleByName(e.c, "a:b", -1); }), stBadArg);

  // disasm with a name lists that function only and removes the name.
  const int32_t depth = e.c->descUsed;
  ASSERT_EQ(pushText(e.c, 3, "one"), 0);
  ASSERT_EQ(e.run([&] { return disasm(e.c, 1); }), 0);
  EXPECT_EQ(e.output().substr(0, 33), "function \"one\"\nInput arguments: \n");
  EXPECT_EQ(e.output().find("function \"pick\""), std::string::npos);
  EXPECT_EQ(e.c->descUsed, depth);
}

TEST(Disassembler, StopsWhenTheBreakKeysAsk) {
  ListingEngine e;
  ASSERT_EQ(e.type("one(1);"), 0) << e.errors();
  setAbortPoll(
      e.c, [](void*) { return true; }, nullptr);
  EXPECT_EQ(e.run([&] { return disassembleByName(e.c, "one", -1); }), stHalted);
  EXPECT_EQ(e.host.bufferingDepth, 0);
  EXPECT_EQ(e.withName(dumpFunctionAsC, "one"), stHalted);
  EXPECT_EQ(e.host.bufferingDepth, 0);
  setAbortPoll(e.c, nullptr, nullptr);
}

TEST(Disassembler, ListsAnInlineFunctionAndStopsAtTheLimit) {
  ListingEngine e;
  ASSERT_EQ(e.type("q = inline('x + 1');"), 0) << e.errors();
  const int32_t before = e.c->descUsed;
  ASSERT_EQ(e.pushBlockCopy(e.slot("q")), 0);
  ASSERT_EQ(e.run([&] { return disasm(e.c, 1); }), 0);
  EXPECT_EQ(e.c->descUsed, before);  // the value was popped
  // An inline function's statements carry no function id (-2).
  EXPECT_EQ(e.output(),
            "Input arguments: \n"
            "   1  x\n"
            "Output arguments: \n"
            "   0  y\n"
            "Other variables: none\n"
            "\n"
            "   37    296,  -2,   1     stmt fn=\"(none)\" line=1\n"
            "   40     85,   1          push *x\n"
            "   42      2               push 1\n"
            "   43    210               plus\n"
            "   44     87,   0          set *y\n"
            "   46    288               return\n");

  // With a limit the listing stops before it, whatever the code holds.
  ASSERT_EQ(e.pushBlockCopy(e.slot("q")), 0);
  const auto* code = reinterpret_cast<const ORVInstr*>(inlineFunctionHeaderAt(e.c, 0));
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(e.run([&] { return disassembleFunction(e.c, code, 42, true); }), 0);
  const std::string out = e.output();
  EXPECT_EQ(out.substr(out.find("\n\n") + 2),
            "   37    296,  -2,   1     stmt fn=\"(none)\" line=1\n"
            "   40     85,   1          push *x\n");
  dropValues(e.c, 0, 1);

  // A double literal: its 8-aligned operand after nop padding, shown with
  // up to 15 fraction digits.
  ASSERT_EQ(e.type("w = inline('x * 2.5 + 0.1');"), 0) << e.errors();
  ASSERT_EQ(e.pushBlockCopy(e.slot("w")), 0);
  ASSERT_EQ(e.run([&] { return disasm(e.c, 1); }), 0);
  EXPECT_NE(e.output().find("push real 2.5\n"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("push real 0.1\n"), std::string::npos) << e.output();
}
// The text the disassembler writes for the instruction at word 0 of code
// (listed without header up to its end): the line without its position and
// word columns, which are checked here.
std::string instructionTextOf(ListingEngine& e, const std::vector<ORVInstr>& code) {
  e.host.clearOutput();
  EXPECT_EQ(disassembleFunction(e.c, code.data(), int32_t(code.size()), false), 0);
  const std::string out = e.output();
  // Position 0 in 5 columns, two blanks, the first (at most 3) words in
  // columns of 4 after a blank or a comma, 5 blanks per missing column.
  std::string prefix = "    0  ";
  const size_t shown = std::min<size_t>(code.size(), 3);
  for (size_t k = 0; k < shown; ++k) {
    char column[16];
    std::snprintf(column, sizeof column, "%c%4d", k == 0 ? ' ' : ',', int(code[k]));
    prefix += column;
  }
  prefix += std::string(5 * (4 - shown), ' ');
  if (out.compare(0, prefix.size(), prefix) != 0 || out.back() != '\n' || out.find('\n') != out.size() - 1)
    return "bad listing: " + out;
  return out.substr(prefix.size(), out.size() - prefix.size() - 1);
}

// An instruction with int16 operands 2, 3, 4 (as many as the opcode takes).
std::vector<ORVInstr> withOperands(int32_t op) {
  AsmBuilder a(6);
  switch (opcodeProperties(op)->operandCount) {
    case 0: a.op(op); break;
    case 1: a.op(op, 2); break;
    case 2: a.op(op, 2, 3); break;
    default: a.op(op, 2, 3, 4); break;
  }
  return a.finish();
}

int32_t noop(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

struct OpText {
  int16_t op;
  const char* text;
};

TEST(Disassembler, WritesTheTextOfEveryOpcode) {
  ListingEngine e;
  BuiltinEntry tool[2] = {makeBuiltinEntry("mytool", entryFn(&noop), 0, 0, 2, 0, 1), BuiltinEntry{}};
  ASSERT_EQ(registerFunctionTable(e.c, tool, true), 0);  // built-in number 0

  static const OpText kTextOnly[] = {
      {0, "nop"},
      {1, "push 0"},
      {2, "push 1"},
      {3, "push j"},
      {4, "push pi"},
      {33, "push void"},
      {36, "pop"},
      {39, "show"},
      {52, "fclose"},
      {58, "push []"},
      {59, "horzcat"},
      {60, "vertcat"},
      {63, "add to list"},
      {86, "subsref"},
      {88, "subsasgn"},
      {96, "extract ind field"},
      {105, "get var from ref"},
      {107, "set var from ref"},
      {112, "var2struct"},
      {282, "discardcount"},
      {288, "return"},
      {289, "return from expr"},
      {299, "abort"},
      // Opcodes without a text of their own: their function names.
      {210, "plus"},
      {167, "det"},
      {69, "length"},
  };
  for (const auto& r : kTextOnly) EXPECT_EQ(instructionTextOf(e, withOperands(r.op)), r.text) << r.op;

  // The first operand (2) after the text.
  static const OpText kFirstOperand[] = {
      {5, "inf nargin="},
      {6, "nan nargin="},
      {7, "realmin nargin="},
      {8, "realmax nargin="},
      {9, "eps nargin="},
      {10, "push true nargin="},
      {11, "push false nargin="},
      {12, "push real int "},
      {13, "push int imag "},
      {40, "format nargin="},
      {41, "sprintf nargin="},
      {43, "fprintf nargout="},
      {45, "fgetl nargin="},
      {46, "fgets nargin="},
      {49, "fwrite nargin="},
      {50, "swrite nargin="},
      {51, "bwrite nargin="},
      {55, "fseek nargin="},
      {61, "size1n nargin="},
      {62, "makelist nargin="},
      {64, "prependtolist nargin="},
      {65, "join nargin="},
      {66, "cell nargin="},
      {70, "reshape"},
      {74, "zeros nargin="},
      {75, "ones nargin="},
      {76, "eye nargin="},
      {77, "rand nargin="},
      {78, "randn nargin="},
      {80, "colon nargin="},
      {81, "sub2ind nargin="},
      {82, "ind2sub nargout="},
      {84, "clear nargin="},
      {98, "extract array element #ind="},
      {109, "nargin nargin="},
      {110, "nargout nargin="},
      {127, "rot90 nargin="},
      {168, "sum nargin="},
      {169, "prod nargin="},
      {170, "mean nargin="},
      {172, "cumsum nargin="},
      {173, "cumprod nargin="},
      {174, "diag nargin="},
      {177, "repmat nargin="},
      {179, "diff nargin="},
      {183, "char nargin="},
      {204, "strcmp nargin="},
      {205, "strcmpi nargin="},
      {207, "strmatch nargin="},
      {220, "conv nargin="},
      {221, "conv2 nargin="},
      {222, "deconv nargout="},
      {240, "any nargin="},
      {241, "all nargin="},
      {244, "find nargout="},
      {251, "exist nargin="},
      {268, "eval nargout="},
      {271, "inline nargin="},
      {281, "makevec nargin="},
      {287, "applyin nargout="},
      {290, "error nargin="},
      {291, "warning nargin="},
  };
  for (const auto& r : kFirstOperand)
    EXPECT_EQ(instructionTextOf(e, withOperands(r.op)), std::string(r.text) + "2") << r.op;

  // Two texts, each followed by its operand (2, then 3).
  static const struct {
    int16_t op;
    const char* first;
    const char* second;
  } kTwoOperands[] = {
      {37, "pickn nargin=", " nargout="},
      {38, "pickn n=", " k="},
      {42, "fprintf nargin=", " nargout="},
      {44, "fscanf nargin=", " nargout="},
      {47, "fread nargin=", " nargout="},
      {48, "sread nargin=", " nargout="},
      {53, "redirect nargin=", " nargout="},
      {68, "size nargin=", " nargout="},
      {97, "extract matrix #ind=", " everyFlags="},
      {106, "get var ind from ref #ind=", " everyFlags="},
      {108, "set var ind from ref #ind=", " everyFlags="},
      {111, "deal nargin=", " nargout="},
      {128, "sort nargin=", " nargout="},
      {223, "filter nargin=", " nargout="},
      {242, "min nargin=", " nargout="},
      {243, "max nargin=", " nargout="},
      {269, "feval nargin=", " nargout="},
  };
  for (const auto& r : kTwoOperands)
    EXPECT_EQ(instructionTextOf(e, withOperands(r.op)), std::string(r.first) + "2" + r.second + "3") << r.op;

  // Variables, shown by index without a header.
  static const OpText kVariables[] = {
      {85, "push *"}, {87, "set *"}, {89, "show *"},    {90, "set and show *"},      {91, "show with var name *"},
      {92, "inc *"},  {93, "dec *"}, {94, "clearop *"}, {103, "push var ref get *"}, {104, "push var ref set *"},
  };
  for (const auto& r : kVariables)
    EXPECT_EQ(instructionTextOf(e, withOperands(r.op)), std::string(r.text) + "2") << r.op;

  // Jumps with their absolute targets: offset 5 after the two words is 7.
  static const OpText kJumps[] = {
      {274, "jump 7"},         {275, "jump if true 7"}, {276, "jump if false 7"}, {277, "donotjump 7 (nop)"},
      {278, "jump if diff 7"}, {279, "get for 7"},      {280, "get count 7"},     {283, "jump or 7"},
      {284, "jump and 7"},
  };
  for (const auto& r : kJumps) EXPECT_EQ(instructionTextOf(e, {ORVInstr(r.op), 5}), r.text) << r.op;

  int32_t field = 0;
  ASSERT_EQ(poolName(e.c, "velocity", 8, 32, &field), 0);
  const int32_t one = e.function("one");
  ASSERT_GE(one, 0);
  auto literal = [](int32_t op, double x) { return AsmBuilder(6).dbl(op, x).finish(); };
  auto integer = [](int32_t op, int64_t v) { return AsmBuilder(6).op(op, v).finish(); };
  const struct {
    std::vector<ORVInstr> code;
    const char* text;
  } kOthers[] = {
      {{274, -2}, "jump 0"},
      {{295, 4, 2}, "set catch address 7 keep=2"},  // the next instruction is at 3
      {{295, 0, 2}, "set catch address 0 keep=2"},
      {{295, -3, 1}, "set catch address 0 keep=1"},
      {{30, 1, 9, 2}, "push 1:2:9"},  // start, stop, step
      {withOperands(99), "first index of expr 2 3/4"},
      {withOperands(100), "last index of expr 2 3/4"},
      {literal(14, 2.5), "push real 2.5"},
      {literal(15, -0.25), "push imag -0.25"},
      {literal(16, 3.141592653589793), "push single real 3.141592653589793"},
      {literal(17, 0.1), "push single imag 0.1"},
      {integer(18, -3), "push int8 -3"},
      {integer(19, 300), "push int16 300"},
      {integer(20, -7), "push int32 -7"},
      {integer(21, 200), "push uint8 200"},
      {integer(22, 9), "push uint16 9"},
      {integer(23, 10), "push uint32 10"},
      {integer(26, -11), "push int64 -11"},
      {integer(27, 12), "push uint64 12"},
      {integer(24, -2), "push int32l -2"},
      {integer(25, 4294967294), "push uint32l 4294967294"},
      // The 64-bit literals show their whole value.
      {integer(28, -5000000000), "push int64l -5000000000"},
      {integer(29, -1), "push uint64l 18446744073709551615"},
      {AsmBuilder(6).text8(31, "abc").finish(), "push 'abc'"},
      {AsmBuilder(6).text8(34, "abc").finish(), "disp 'abc'"},
      {AsmBuilder(6).text16(32, u"ab").finish(), "push wstr (len=           2)"},
      {AsmBuilder(6).text16(35, u"ab").finish(), "disp wstr (len=           2)"},
      {{83, 4, 1}, "global *4 persistent"},
      {{83, 4, 0}, "global *4 global"},
      {{95, ORVInstr(field)}, "extract field name .velocity"},
      {{285, ORVInstr(one), 2, 1}, "call \"lst:one\" nargin=2 nargout=1"},
      {{296, ORVInstr(one), 8}, "stmt fn=\"lst/one\" line=8"},
      {{296, -1, 3}, "stmt fn=\"(none)\" line=3"},
      {{300, 2, 1}, "mytool nargin=2 nargout=1"},
      {{-7}, "UNKNOWN (-7)"},
      {{32000, 0, 0}, "UNKNOWN (32000)"},
  };
  for (const auto& r : kOthers) EXPECT_EQ(instructionTextOf(e, r.code), r.text) << r.code[0];

  // An instruction of more than three words shows its first three.
  e.host.clearOutput();
  const std::vector<ORVInstr> real = literal(14, 2.5);
  ASSERT_EQ(disassembleFunction(e.c, real.data(), int32_t(real.size()), false), 0);
  EXPECT_EQ(e.output(), "    0     14,   0,   0     push real 2.5\n");
}

TEST(Disassembler, EndsAtAReturnBeyondEveryJumpTarget) {
  ListingEngine e;
  // The listing goes on past a return that a forward jump leaps over, even
  // when a backward jump came after that forward jump.
  const std::vector<ORVInstr> branches = {
      276, 6,      // 0: jump if false 8
      274, -4,     // 2: jump 0
      288,         // 4: return (8 is still ahead)
      0,   0,  0,  // 5..7
      1,           // 8: push 0
      288,         // 9: return: the end
      2,           // 10: not listed
  };
  e.host.clearOutput();
  ASSERT_EQ(disassembleFunction(e.c, branches.data(), -1, false), 0);
  EXPECT_EQ(e.output(),
            "    0    276,   6          jump if false 8\n"
            "    2    274,  -4          jump 0\n"
            "    4    288               return\n"
            "    5      0               nop\n"
            "    6      0               nop\n"
            "    7      0               nop\n"
            "    8      1               push 0\n"
            "    9    288               return\n");

  // return from expr ends it as well; an abort word ends it at once; makevec
  // is no jump for the disassembler.
  const struct {
    std::vector<ORVInstr> code;
    int32_t lines;
  } kEnds[] = {
      {{274, 1, 289, 2, 289, 1}, 4},
      {{2, 299, 1, 288}, 2},
      {{281, 5, 288, 1, 288}, 2},
  };
  for (const auto& r : kEnds) {
    e.host.clearOutput();
    ASSERT_EQ(disassembleFunction(e.c, r.code.data(), -1, false), 0);
    const std::string out = e.output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), r.lines) << out;
  }
}

// ---------------------------------------------------------------------------
// C-source dumps

TEST(CDump, WritesEveryWordTwelveToALineWithoutLineInformation) {
  ListingEngine e;
  ASSERT_EQ(e.type("one(1);"), 0) << e.errors();
  ASSERT_EQ(e.withName(dumpFunctionAsC, "one"), 0);
  // Header (flags 0, 2 variables, 1 input, 1 output, input index 1, the
  // names "y" and "x" in 16 words each), then getvar 1, setvar 0, ret: the
  // function is compiled again without its stmtinfo instructions.
  EXPECT_EQ(e.output(),
            "static ORVInstr const c_one[] = {\n"
            "0,2,1,1,1,121,0,0,0,0,0,0,\n"
            "0,0,0,0,0,0,0,0,0,120,0,0,\n"
            "0,0,0,0,0,0,0,0,0,0,0,0,\n"
            "0,85,1,87,0,288\n"
            "};\n");
  EXPECT_EQ(e.c->emitLineInfo, 1);
  EXPECT_EQ(e.c->wideStringLiterals, 0);
  // The function still runs, compiled again with its line information.
  ASSERT_EQ(e.type("z = one(7);"), 0) << e.errors();
  EXPECT_EQ(e.number("z"), 7);
  ASSERT_EQ(e.run([&] { return disassembleByName(e.c, "one", -1); }), 0);
  EXPECT_NE(e.output().find("stmt fn=\"lst/one\" line=8\n"), std::string::npos) << e.output();
}

TEST(CDump, GoesOnPastAReturnThatAJumpLeapsOver) {
  ListingEngine e;
  ASSERT_EQ(e.withName(dumpFunctionAsC, "pick"), 0);
  // The if branch ends in a return (288) before the else branch, which the
  // jump if false (276, offset 10 from word 53) leads to: the dump ends at
  // the second return.
  EXPECT_EQ(e.output(),
            "static ORVInstr const c_pick[] = {\n"
            "0,2,1,1,1,114,0,0,0,0,0,0,\n"
            "0,0,0,0,0,0,0,0,0,120,0,0,\n"
            "0,0,0,0,0,0,0,0,0,0,0,0,\n"
            "0,85,1,2,233,276,10,85,1,285,4,1,\n"
            "1,87,0,288,0,1,87,0,288\n"
            "};\n");
}

TEST(CDump, WritesOpcodeNamesAndQuotedCharacters) {
  ListingEngine e;
  ASSERT_EQ(e.withName(dumpFunctionAsOpNames, "words"), 0);
  // Compiled with wide string literals: every character is a word of its
  // own, shown between apostrophes from 33 to 126 (the blank as 32).
  EXPECT_EQ(e.output(),
            "static ORVInstr const c_words[] = {\n"
            "0,3,1,1,1,115,0,0,0,0,0,0,\n"
            "0,0,0,0,0,0,0,0,0,110,0,0,\n"
            "0,0,0,0,0,0,0,0,0,0,0,0,\n"
            "0,107,0,0,0,0,0,0,0,0,0,0,\n"
            "0,0,0,0,0,\n"
            "RUX_op_pushwstring,3,'a',32,'b',\n"
            "RUX_op_setvar,0,\n"
            "RUX_op_push1,\n"
            "RUX_op_getvar,1,\n"
            "RUX_op_makevec,2,\n"
            "RUX_op_getcount,12,\n"
            "RUX_op_setvar,2,\n"
            "RUX_op_getvar,0,\n"
            "RUX_op_pushwstring,1,'c',\n"
            "RUX_op_horzcat,\n"
            "RUX_op_setvar,0,\n"
            "RUX_op_jump,-14,\n"
            "RUX_op_pop,\n"
            "RUX_op_pushwstring,2,'%','s',\n"
            "RUX_op_getvar,0,\n"
            "RUX_op_fprintf,2,0,\n"
            "RUX_op_ret,\n"
            "\n"
            "};\n");
  EXPECT_EQ(e.c->wideStringLiterals, 0);
  EXPECT_EQ(e.errors(), "");

  // Apostrophes and backslashes are escaped so that the text stays C.
  ASSERT_EQ(e.withName(dumpFunctionAsOpNames, "quo"), 0);
  EXPECT_NE(e.output().find("RUX_op_pushwstring,5,'i','t','\\'','s','\\\\',\n"), std::string::npos) << e.output();
}

TEST(CDump, RefusesOpcodesItCannotWrite) {
  ListingEngine e;
  // -call has no enumerator: the dump stops there.
  ASSERT_EQ(e.withName(dumpFunctionAsOpNames, "pick"), stNotSupported);
  EXPECT_EQ(e.errors(), "Cannot write code RUX_op_call\n");
  const std::string out = e.output();
  EXPECT_EQ(out.substr(out.size() - 17), "RUX_op_getvar,1,\n");
  EXPECT_EQ(e.host.bufferingDepth, 0);

  // A field name has no number: extractfield stops the numeric dump.
  ASSERT_EQ(e.withName(dumpFunctionAsC, "fld"), stUndefField);
  EXPECT_EQ(e.errors(), "Cannot dump field .a\n");
  EXPECT_EQ(e.host.bufferingDepth, 0);
  // In the op-name dump its mnemonic is refused first.
  ASSERT_EQ(e.withName(dumpFunctionAsOpNames, "fld"), stNotSupported);
  EXPECT_EQ(e.errors(), "Cannot write code RUX_op_extractfield\n");

  // Unknown names write nothing; a single colon is malformed; no text is 42.
  EXPECT_EQ(e.withName(dumpFunctionAsC, "nosuch"), 0);
  EXPECT_EQ(e.output() + e.errors(), "");
  EXPECT_EQ(e.withName(dumpFunctionAsOpNames, "a:b"), stBadArg);
  ASSERT_EQ(pushRealScalar(e.c, 1), 0);
  EXPECT_EQ(dumpFunctionAsC(e.c), stWrongType);
}

TEST(CDump, KeepsAFunctionWhoseSourceIsGone) {
  ListingEngine e;
  ASSERT_EQ(e.type("one(1);"), 0) << e.errors();
  e.files.files.erase("lst.orl");
  EXPECT_EQ(e.withName(dumpFunctionAsC, "one"), stLibNotFound);
  EXPECT_EQ(e.output(), "");
  ASSERT_EQ(e.type("z = one(3);"), 0) << e.errors();
  EXPECT_EQ(e.number("z"), 3);
}
// ---------------------------------------------------------------------------
// Dumps of the engine's state

TEST(StateDumps, ShowHeapPoolFramesWorkspaceAndFunctionTable) {
  ListingEngine e;
  ASSERT_EQ(e.type("a = [1 2 3]; b = 'xy'; one(1);"), 0) << e.errors();
  ASSERT_EQ(e.run([&] { return dumpBaseWorkspace(e.c); }), 0);
  // 17 named slots (the workspace grew once), three of them used.
  EXPECT_EQ(e.output(),
            "Base Workspace Variables\n"
            "ans (1x1)\n"
            "a (1x3)\n"
            "b (1x2)\n"
            "There are 14 free slots.\n");
  // The newest name lies lowest: offsets grow towards the pool's end.
  ASSERT_EQ(e.run([&] { return dumpNamePool(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "   -32 quo\n"
            "   -28 fld\n"
            "   -24 words\n"
            "   -18 one\n"
            "   -14 pick\n"
            "    -9 lst\n"
            "    -5 _cli\n");
  ASSERT_EQ(e.run([&] { return dumpFunctionTable(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "Number of entries: used=8  max=1536\n"
            "First free word: 12372\n"
            "Max number of words: 393216\n"
            "   0 library \"\" 12305 maxsize=16\n"
            "       2 \"lst\"\n"
            "       1 \"_cli\"\n"
            "   1 library \"_cli\" 12288 maxsize=16\n"
            "       2 \"lst\"\n"
            "   2 library \"lst\" 0 maxsize=0\n"
            "   3 function \"lst/pick\" undef\n"
            "   4 function \"lst/one\" 12324\n"
            "   5 function \"lst/words\" undef\n"
            "   6 function \"lst/fld\" undef\n"
            "   7 function \"lst/quo\" undef\n");
  EXPECT_EQ(e.host.bufferingDepth, 0);

  // A function's frame above the base workspace, stopped in step mode at
  // line 2, its argument in a block of its own.
  const int32_t row = e.function("pick");
  ASSERT_EQ(e.type("pick(1);"), 0) << e.errors();
  ASSERT_EQ(pushRealScalar(e.c, 5), 0);
  ASSERT_EQ(callUserFunction(e.c, nullptr, functionCodeBlock(e.c, row), e.library("lst"), 0, 1, 1, false, false,
                             false),
            0);
  currentFrame(e.c)->functionId = row;
  currentFrame(e.c)->line = 2;
  currentFrame(e.c)->debugMode = 2;
  ASSERT_EQ(e.run([&] { return dumpFrames(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "lst/pick;2 ret=undef resume=undef dbg=2 nvar=2 (r, x) dbgstep\n"
            "(base workspace) ret=wrk resume=undef nvar=3 (ans, a, b)\n");
  ASSERT_EQ(e.run([&] { return dumpVariableHeap(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "Variable Data (* = used blocks)\n"
            "       1:         5 * a\n"
            "       7:         5 * b\n"
            "      13:         3 * ans\n"
            "      17:         3 * x\n"
            "      21:     98283\n");
  int32_t n = 0;
  const char* owner = variableOwnerName(e.c, 17, &n);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(std::string(owner, size_t(n)), "x");
  EXPECT_EQ(variableOwnerName(e.c, 21, &n), nullptr);
  // The forwarding bodies answer what they forward to.
  EXPECT_EQ(e.run([&] { return framesBuiltin(e.c, 0, -1, 0); }), 0);
  EXPECT_EQ(e.output().substr(0, 9), "lst/pick;");
  unwindFrames(e.c, 0);
}

TEST(StateDumps, WithoutBaseWorkspace) {
  ListingEngine e;
  unwindFrames(e.c, 0);
  e.c->frameIndex = -1;
  ASSERT_EQ(e.run([&] { return dumpBaseWorkspace(e.c); }), 0);
  EXPECT_EQ(e.output(), "No base workspace variables\n");
  ASSERT_EQ(e.run([&] { return dumpFrames(e.c); }), 0);
  EXPECT_EQ(e.output(), "");
}

// ---------------------------------------------------------------------------
// Copies of variable blocks and the top value's dump

TEST(VariableBlockCopy, PushesTheValueOfAUsedBlockOnly) {
  ListingEngine e;
  ASSERT_EQ(e.type("a = [1 2 3]; b = 'xy';"), 0) << e.errors();
  const int32_t a = e.slot("a");
  const int32_t b = e.slot("b");
  ASSERT_GT(a, 0);
  const int32_t depth = e.c->descUsed;
  ASSERT_EQ(e.pushBlockCopy(a), 0);
  double* re = nullptr;
  double* im = nullptr;
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(popMatrix(e.c, &rows, &cols, &re, &im), 0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 3);
  EXPECT_EQ(re[2], 3);
  ASSERT_EQ(e.pushBlockCopy(b), 0);
  char text[8];
  ASSERT_EQ(popText(e.c, text, int32_t(sizeof text), nullptr), 0);
  EXPECT_STREQ(text, "xy");
  EXPECT_EQ(e.c->descUsed, depth);

  // Indices that name no used block of the chain: nothing is read, 51.
  int32_t freeBlock = 0;
  for (int32_t d = 0; d < e.c->heapCells;) {
    const int32_t h = *heapHeaderAt(e.c, d);
    if (h <= 0) {
      freeBlock = d + 1;
      break;
    }
    d += 1 + h;
  }
  ASSERT_GT(freeBlock, 0);
  for (double bad : {0.0, -1.0, double(a + 1), double(a) + 0.5, double(freeBlock), double(e.c->heapCells), 1e300,
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(e.pushBlockCopy(bad), stBadArg) << bad;
    EXPECT_EQ(e.c->descUsed, depth) << bad;
  }
  // A value that is no real scalar stays where it is.
  ASSERT_EQ(pushText(e.c, 1, "x"), 0);
  EXPECT_EQ(pushVariableBlockCopy(e.c), stWrongType);
  dropValues(e.c, 0, 1);
}

TEST(VariableBlockCopy, FollowsAGlobalLinkToTheGlobalsValue) {
  ListingEngine e;
  ASSERT_EQ(e.type("global g; g = 4;"), 0) << e.errors();
  const int32_t link = e.slot("g");
  ASSERT_GT(link, 0);
  ASSERT_EQ(e.pushBlockCopy(link), 0);
  double x = 0;
  ASSERT_EQ(popRealScalar(e.c, &x), 0);
  EXPECT_EQ(x, 4);
}

TEST(TopValueDump, ShowsTheDescriptorAndTheFirstDataBytes) {
  ListingEngine e;
  const double two[2] = {1.0, 2.0};
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(e.c, 1, 2, &re, nullptr), 0);
  std::memcpy(re, two, sizeof two);
  const int32_t depth = e.c->descUsed;
  ASSERT_EQ(e.run([&] { return dumpTopValue(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "type: 0\n"
            "nr:   1\n"
            "nc:   2\n"
            "000000000000f03f\n"
            "0000000000000040\n");
  EXPECT_EQ(e.c->descUsed, depth - 3);

  // More than 32 bytes: four lines and "...".
  ASSERT_EQ(pushNewMatrix(e.c, 5, 1, &re, nullptr), 0);
  for (int32_t i = 0; i < 5; ++i) re[i] = 0;
  ASSERT_EQ(e.run([&] { return dumpTopValue(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "type: 0\n"
            "nr:   5\n"
            "nc:   1\n"
            "0000000000000000\n0000000000000000\n0000000000000000\n0000000000000000\n"
            "...\n");
  // A char row: a typed block of 3 units (kind 4).
  ASSERT_EQ(pushText(e.c, 2, "AB"), 0);
  ASSERT_EQ(e.run([&] { return dumpTopValue(e.c); }), 0);
  EXPECT_EQ(e.output(),
            "type: 2\n"
            "nr:   3\n"
            "nc:   4\n"
            "8200000002000000\n"
            "0100000002000000\n"
            "4100420000000000\n");
  EXPECT_EQ(dumpTopValue(e.c), stIllegal);  // nothing above the base frame
}
// ---------------------------------------------------------------------------
// Code kept in the program's constant data

// function r = f(): r = 1 (names stripped), as a program would carry it.
alignas(8) const int16_t kStaticBlock[] = {cbNamesStripped, 1, 0, 1, RUX_op_push1, RUX_op_setvar, 0, RUX_op_ret};

TEST(PrecompiledCode, RunsFromTheStaticRegion) {
  ListingEngine e;
  EXPECT_EQ(runPrecompiledCode(e.c, 0, 1, nullptr), stNotSupported);
  const int32_t depth = e.c->descUsed;
  const auto* block = reinterpret_cast<const CodeBlockHeader*>(kStaticBlock);
  ASSERT_EQ(runPrecompiledCode(e.c, 0, 1, block), 0);
  EXPECT_EQ(e.c->pc.kind, crStatic);
  EXPECT_EQ(codePositionToPointer(e.c), kStaticBlock + 4);
  EXPECT_EQ(e.c->errorFunction, -1);
  // Without code the listing starts at pc, positions counted from there;
  // without names variables are shown by index.
  ASSERT_EQ(e.run([&] { return disassembleFunction(e.c, nullptr, -1, true); }), 0);
  EXPECT_EQ(e.output(),
            "    0      2               push 1\n"
            "    1     87,   0          set *0\n"
            "    3    288               return\n");
  ASSERT_EQ(runCode(e.c, 0), 0);
  double x = 0;
  ASSERT_EQ(popRealScalar(e.c, &x), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(e.c->descUsed, depth);
}
}  // namespace
