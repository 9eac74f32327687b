// Code optimisation on hand-assembled code: constant conditions, the folding
// of unary operations on literals, jump threading and the removal of empty
// counted loops (also run through the virtual machine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/optimize.h"
#include "tests/compiler/code_listing.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/loop_fixture.h"

namespace {

// An 8-aligned code buffer: word 0 at a multiple of 8 bytes.
struct alignas(8) CodeBuffer {
  // Code words are two bytes wide, so the buffer spans 1024 bytes. A program copied in has to stay
  // within 512 words; the ones in these tests are a few dozen words at most.
  ORVInstr words[512];
};

// Runs foldConstants on a copy whose word 0 is 8-aligned, so that word positions and real
// addresses agree about where a double operand may lie. Folding works in place and reports the
// shorter length through end, so the result is the words up to the new end. A non-zero start
// leaves the code in front of it out of the folding.
std::vector<ORVInstr> folded(AsmBuilder& a, int32_t start = 0) {
  CodeBuffer buf{};
  const std::vector<ORVInstr>& w = a.finish();
  EXPECT_TRUE(a.ok());
  std::memcpy(buf.words, w.data(), w.size() * sizeof(ORVInstr));
  int32_t end = int32_t(w.size());
  foldConstants(buf.words, start, &end);
  return std::vector<ORVInstr>(buf.words, buf.words + end);
}

std::string foldedListing(AsmBuilder& a) { return listCode(folded(a)); }

// Works on a copy, so a caller can fetch a.finish() again and compare with the code before
// optimisation. The length goes to optimizeJumps by value and the vector keeps its size: words
// that are no longer needed show up as nops in the listings instead of vanishing.
std::vector<ORVInstr> threaded(AsmBuilder& a, bool removeLoops) {
  std::vector<ORVInstr> w = a.finish();
  EXPECT_TRUE(a.ok());
  optimizeJumps(w.data(), int32_t(w.size()), removeLoops);
  return w;
}

// Every double operand of the code lies at a multiple of 8 bytes (word
// position a multiple of 4).
void expectDoublesAligned(const std::vector<ORVInstr>& code) {
  // Steps by whole instructions, because an operand word can have the same value as an opcode. The
  // operand of an opcode at p starts at p + 1, so an opcode with a double operand has to stand at
  // word 3, 7, 11 and so on.
  for (int32_t p = 0; p < int32_t(code.size()); p += instructionLength(&code[size_t(p)])) {
    if (opcodeHasDoubleOperand(code[size_t(p)])) {
      EXPECT_EQ((p + 1) % 4, 0) << "double operand at word " << p + 1;
    }
  }
}

// Seventeen significant digits identify a double exactly, so an expected text built here differs
// if the folded value is off by a single bit. The longest such text has 24 characters and fits the
// buffer.
std::string realText(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// ---------------------------------------------------------------------------

TEST(ConstantCondition, OnlyTheExactLiteralsCount) {
  const ORVInstr push1[] = {RUX_op_push1};
  const ORVInstr push0[] = {RUX_op_push0};
  const ORVInstr t0[] = {RUX_op_pushtrue, 0};
  const ORVInstr f0[] = {RUX_op_pushfalse, 0};
  const ORVInstr t1[] = {RUX_op_pushtrue, 1};
  // Two instructions that are both constant on their own, with the same length of 2 as the
  // pushtrue form. It shows that the length alone does not decide.
  const ORVInstr two[] = {RUX_op_push1, RUX_op_push1};
  EXPECT_TRUE(isConstantCondition(push1, 1, true));
  EXPECT_FALSE(isConstantCondition(push1, 1, false));
  EXPECT_TRUE(isConstantCondition(push0, 1, false));
  EXPECT_TRUE(isConstantCondition(t0, 2, true));
  EXPECT_TRUE(isConstantCondition(f0, 2, false));
  EXPECT_FALSE(isConstantCondition(f0, 2, true));
  EXPECT_FALSE(isConstantCondition(t1, 2, true));  // true(1) is a call with an argument count
  EXPECT_FALSE(isConstantCondition(two, 2, true));
  // With length 0 the push1 lies outside the range, so an empty condition counts as not constant.
  EXPECT_FALSE(isConstantCondition(push1, 0, true));
}

TEST(AllFoldable, PureInstructionsOnly) {
  AsmBuilder pure;
  pure.op("getvar", 3).op("push1").op("plus");
  std::vector<ORVInstr> p = pure.finish();
  EXPECT_TRUE(allFoldable(p.data(), int32_t(p.size())));
  AsmBuilder shown;
  shown.op("getvar", 3).op("show");
  std::vector<ORVInstr> s = shown.finish();
  EXPECT_FALSE(allFoldable(s.data(), int32_t(s.size())));
  AsmBuilder call;
  call.op("push1").call(4, 1, 1);
  std::vector<ORVInstr> c = call.finish();
  EXPECT_FALSE(allFoldable(c.data(), int32_t(c.size())));  // built-in calls are never pure
  // The same code fails with its full length, so this result comes from the empty range alone:
  // nothing in it is impure.
  EXPECT_TRUE(allFoldable(c.data(), 0));
}

// ---------------------------------------------------------------------------
// foldConstants

struct FoldCase {
  // Source notation of the case, printed when the comparison fails.
  const char* what;
  // Appends the unfolded instructions to a fresh builder.
  std::function<void(AsmBuilder&)> code;
  // Listing after folding, with each instruction preceded by its word position. A wrong length or
  // a missing nop therefore fails as well as a wrong opcode.
  std::string expected;
};

// Integer casts wrap around instead of saturating: uint8(300) is 300 - 256 = 44 and int8(200) is
// 200 - 256 = -56. A literal with a double operand is listed at word 3 behind three nops, its
// operand fills words 4 to 7, and an operation left unfolded follows at word 8. When the result is
// a short literal, as for imag(2.5), the nops go too and the code starts at word 0.
TEST(FoldConstants, UnaryOperationsOnLiterals) {
  // Folding is repeated on its own output: for --1, push1 uminus gives pushrealint -1, and the
  // second uminus turns that into pushrealint 1, which is not shortened to push1. Two minus signs
  // after a single literal become one uplus instead of disappearing, so an operation on the value
  // remains. After an int8 literal of -128 both signs stay, as the pair rule does not cover
  // integer types.
  const FoldCase cases[] = {
      {"-1", [](AsmBuilder& a) { a.op("push1").op("uminus"); }, "0 pushrealint -1"},
      {"-2.5", [](AsmBuilder& a) { a.dbl("-pushreal", 2.5).op("uminus"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal -2.5"},
      {"int8(-1)", [](AsmBuilder& a) { a.op("push1").op("uminus").op("int8"); }, "0 pushint8 -1"},
      {"uint8(300)", [](AsmBuilder& a) { a.op("pushrealint", 300).op("uint8"); }, "0 pushuint8 44"},
      {"int8(200)", [](AsmBuilder& a) { a.op("pushrealint", 200).op("int8"); }, "0 pushint8 -56"},
      {"int16(0)", [](AsmBuilder& a) { a.op("push0").op("int16"); }, "0 pushint16 0"},
      {"uint64(1)", [](AsmBuilder& a) { a.op("push1").op("uint64"); }, "0 pushuint64 1"},
      {"int32(-7)", [](AsmBuilder& a) { a.op("pushrealint", 7).op("uminus").op("int32"); }, "0 pushint32 -7"},
      {"sqrt(-1)", [](AsmBuilder& a) { a.op("push1").op("uminus").op("sqrt"); }, "0 pushj"},
      {"2*i", [](AsmBuilder& a) { a.op("pushrealint", 2).op("pushj").op("mtimes"); }, "0 pushintimag 2"},
      {"i*5", [](AsmBuilder& a) { a.op("pushj").op("pushrealint", 5).op("mtimes"); }, "0 pushintimag 5"},
      {"3i*2", [](AsmBuilder& a) { a.op("pushintimag", 3).op("pushrealint", 2).op("mtimes"); },
       "0 pushintimag 3 | 2 pushrealint 2 | 4 mtimes"},
      {"-3i", [](AsmBuilder& a) { a.op("pushintimag", 3).op("uminus"); }, "0 pushintimag -3"},
      {"abs(-4)", [](AsmBuilder& a) { a.op("pushrealint", -4).op("abs"); }, "0 pushrealint 4"},
      {"sign(-4)", [](AsmBuilder& a) { a.op("pushrealint", -4).op("sign"); }, "0 pushrealint -1"},
      {"+(-4)", [](AsmBuilder& a) { a.op("pushrealint", -4).op("uplus"); }, "0 pushrealint -4"},
      {"double(9)", [](AsmBuilder& a) { a.op("pushrealint", 9).op("double"); }, "0 pushrealint 9"},
      {"imag(2.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 2.5).op("imag"); }, "0 push0"},
      {"real(2.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 2.5).op("real"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal 2.5"},
      {"abs(-0.5)", [](AsmBuilder& a) { a.dbl("-pushreal", -0.5).op("abs"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal 0.5"},
      {"sign(-0.5)", [](AsmBuilder& a) { a.dbl("-pushreal", -0.5).op("sign"); }, "0 pushrealint -1"},
      {"sign(0.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 0.5).op("sign"); }, "0 push1"},
      {"sin(0.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 0.5).op("sin"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal " + realText(std::sin(0.5))},
      {"exp(1.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 1.5).op("exp"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal " + realText(std::exp(1.5))},
      {"atan(2.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 2.5).op("atan"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal " + realText(std::atan(2.5))},
      {"-(2.5i)", [](AsmBuilder& a) { a.dbl("-pushimag", 2.5).op("uminus"); },
       "0 nop | 1 nop | 2 nop | 3 pushimag -2.5"},
      // Results that could be complex are left to run time.
      {"sqrt(2.5)", [](AsmBuilder& a) { a.dbl("-pushreal", 2.5).op("sqrt"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal 2.5 | 8 sqrt"},
      {"log(2)", [](AsmBuilder& a) { a.op("pushrealint", 2).op("log"); }, "0 pushrealint 2 | 2 log"},
      // sign(NaN) is NaN, not 0.
      {"sign(NaN)", [](AsmBuilder& a) { a.dbl("-pushreal", std::numeric_limits<double>::quiet_NaN()).op("sign"); },
       "0 nop | 1 nop | 2 nop | 3 pushreal nan | 8 sign"},
      // -(-32768) does not fit an int16 operand.
      {"-(-32768)", [](AsmBuilder& a) { a.op("pushrealint", -32768).op("uminus"); },
       "0 pushrealint -32768 | 2 uminus"},
      // Sign pairs only right after a double or single literal.
      {"--x", [](AsmBuilder& a) { a.op("getvar", 2).op("uminus").op("uminus"); },
       "0 getvar 2 | 2 uminus | 3 uminus"},
      {"--single", [](AsmBuilder& a) { a.dbl("-pushsinglereal", 2.5).op("uminus").op("uminus"); },
       "0 nop | 1 nop | 2 nop | 3 pushsinglereal 2.5 | 8 uplus"},
      {"-+single", [](AsmBuilder& a) { a.dbl("-pushsinglereal", 2.5).op("uplus").op("uminus"); },
       "0 nop | 1 nop | 2 nop | 3 pushsinglereal 2.5 | 8 uminus"},
      {"--int8", [](AsmBuilder& a) { a.op("pushint8", -128).op("uminus").op("uminus"); },
       "0 pushint8 -128 | 2 uminus | 3 uminus"},
      {"--1 repeats until stable", [](AsmBuilder& a) { a.op("push1").op("uminus").op("uminus"); },
       "0 pushrealint 1"},
  };
  for (const FoldCase& c : cases) {
    AsmBuilder a;
    c.code(a);
    std::vector<ORVInstr> out = folded(a);
    EXPECT_EQ(listCode(out), c.expected) << c.what;
    // The listing shows positions but says nothing about whether they are right for a double, so
    // the alignment is checked separately for each result.
    expectDoublesAligned(out);
  }
}

TEST(FoldConstants, ShrinkingRealignsDoublesAndDropsNops) {
  // push1 uminus (2 words) becomes pushrealint -1 (2 words); the nops in
  // front of the next double go and it is realigned.
  AsmBuilder a;
  // The written nop stands at word 4 and is not alignment padding, but it is dropped and replaced
  // in the same way.
  a.op("getvar", 1).op("push1").op("uminus").op("nop").dbl("-pushreal", 0.5).op("uminus").op("plus");
  std::vector<ORVInstr> out = folded(a);
  // The literal -1 ends at word 3, so the next free word is 4. The first p from there with (p + 1)
  // % 4 == 0 is 7, hence nops at 4, 5 and 6. The operand fills 8 to 11, and plus moves up to 12
  // because the uminus is gone.
  EXPECT_EQ(listCode(out), "0 getvar 1 | 2 pushrealint -1 | 4 nop | 5 nop | 6 nop | 7 pushreal -0.5 | 12 plus");
  expectDoublesAligned(out);
}

// Both halves hold the same foldable pair, so a pass that ignored start would change words 0 and 1
// too.
TEST(FoldConstants, FoldsOnlyInTheGivenRange) {
  AsmBuilder a;
  a.op("push1").op("uminus").op("push1").op("uminus");
  CodeBuffer buf{};
  const std::vector<ORVInstr>& w = a.finish();
  std::memcpy(buf.words, w.data(), w.size() * sizeof(ORVInstr));
  int32_t end = 4;
  foldConstants(buf.words, 2, &end);
  // Two words are replaced by two words, so the end does not move.
  EXPECT_EQ(end, 4);
  EXPECT_EQ(listCode(buf.words, end), "0 push1 | 1 uminus | 2 pushrealint -1");
}

// After the first jump lengths are kept (nop padding), so the jumps of
// c ? -1 : -2.5 still land where they did.
TEST(FoldConstants, AfterAJumpReplacementsArePadded) {
  AsmBuilder a;
  AsmLabel other = a.label(), done = a.label();
  a.op("push1").op("uminus");  // shrinks nothing: same length
  a.op("getvar", 0).jump("jumpiffalse", other);
  a.op("push1").op("uminus").jump("jump", done);
  a.bind(other).dbl("-pushreal", 2.5).op("uminus");
  a.bind(done).op("getvar", 1).op("plus");
  std::vector<ORVInstr> out = folded(a);
  // The uminus at word 16 becomes a nop instead of being dropped, so done stays at 17 and the jump
  // at word 8 keeps its offset. The nop at word 10 is the padding that puts pushreal at 11; the
  // label other is bound in front of it, so jumpiffalse lands on the nop and runs on into the
  // literal.
  EXPECT_EQ(listCode(out),
            "0 pushrealint -1 | 2 getvar 0 | 4 jumpiffalse ->10 | 6 pushrealint -1 | 8 jump ->17 | 10 nop | "
            "11 pushreal -2.5 | 16 nop | 17 getvar 1 | 19 plus");
  expectDoublesAligned(out);
}

TEST(FoldConstants, ShrinkingBeforeAJumpKeepsOffsetsAndAlignment) {
  // Three words vanish before the jump: the jump is moved by a multiple of 4.
  AsmBuilder a;
  AsmLabel other = a.label(), done = a.label();
  a.op("pushrealint", -1).op("sqrt").op("nop").op("nop");  // 5 words -> pushj (1 word)
  a.op("getvar", 0).jump("jumpiffalse", other);
  a.dbl("-pushreal", 1.5).jump("jump", done);
  a.bind(other).op("push0");
  a.bind(done).op("plus");
  // Taken as a copy before folding, because its length is needed afterwards.
  const std::vector<ORVInstr> before = a.finish();
  std::vector<ORVInstr> out = folded(a);
  // Jump offsets and the nops in front of pushreal were laid out for the old positions. Moving
  // everything from the first jump onwards by a multiple of 4 words keeps both valid without
  // rewriting them, so the total length may change just by such a multiple.
  EXPECT_EQ(out.size() % 4, before.size() % 4);
  expectDoublesAligned(out);
  // The jumps still reach push0 and plus.
  int32_t p = 0;
  std::vector<int32_t> targets;
  while (p < int32_t(out.size())) {
    // A jump takes two words, and its offset counts from the word behind it: target = p + 2 +
    // offset. The targets are computed from the code itself, as the test leaves open how many
    // words disappear.
    if (out[size_t(p)] == RUX_op_jumpiffalse || out[size_t(p)] == RUX_op_jump)
      targets.push_back(p + 2 + out[size_t(p) + 1]);
    p += instructionLength(&out[size_t(p)]);
  }
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(out[size_t(targets[0])], RUX_op_push0);
  EXPECT_EQ(out[size_t(targets[1])], RUX_op_plus);
  EXPECT_EQ(out[0], RUX_op_pushj);
}

// A jump into the middle of a pattern: -(c ? x : 2.5) must negate x too.
TEST(FoldConstants, NoFoldingAcrossAJumpTarget) {
  AsmBuilder a;
  AsmLabel other = a.label(), done = a.label();
  a.op("getvar", 0).jump("jumpiffalse", other);
  a.op("getvar", 1).jump("jump", done);
  a.bind(other).dbl("-pushreal", 2.5);
  a.bind(done).op("uminus");
  const std::string before = listCode(a.finish());
  EXPECT_EQ(foldedListing(a), before);

  // (c ? 1 : 2) * i: the true branch lands on pushj.
  AsmBuilder b;
  AsmLabel other2 = b.label(), done2 = b.label();
  b.op("getvar", 0).jump("jumpiffalse", other2);
  b.op("push1").jump("jump", done2);
  b.bind(other2).op("pushrealint", 2);
  // Without the label, pushrealint 2, pushj, mtimes would fold to pushintimag 2, as in the table
  // above. The path that pushed 1 enters at pushj and still needs the multiplication.
  b.bind(done2).op("pushj").op("mtimes");
  const std::string before2 = listCode(b.finish());
  EXPECT_EQ(foldedListing(b), before2);
}

// ---------------------------------------------------------------------------
// optimizeJumps

TEST(OptimizeJumps, JumpToJumpIsThreadedAndJumpToRetBecomesRet) {
  AsmBuilder a;
  AsmLabel inner = a.label(), outer = a.label(), fin = a.label();
  a.op("getvar", 0).jump("jumpiffalse", inner);
  a.op("push1").op("setvar", 1).jump("jump", inner);  // ends where the next jump goes on
  a.bind(inner).jump("jump", outer);
  a.op("pushrealint", 2).op("setvar", 1);
  a.bind(outer).jump("jump", fin);
  a.bind(fin).op("ret");
  std::vector<ORVInstr> out = threaded(a, false);
  // The unconditional jumps at 7, 9 and 15 lead to the ret at 17 and become ret themselves, with a
  // nop over the old offset word so that no position changes. The conditional jump cannot become a
  // ret; it is led past the jump at 9 to word 15, where a ret stands now.
  EXPECT_EQ(listCode(out),
            "0 getvar 0 | 2 jumpiffalse ->15 | 4 push1 | 5 setvar 1 | 7 ret | 8 nop | 9 ret | 10 nop | "
            "11 pushrealint 2 | 13 setvar 1 | 15 ret | 16 nop | 17 ret");
}

TEST(OptimizeJumps, ConditionalJumpsFollowJumpsNopsDonotjumpAndEmptyStatements) {
  AsmBuilder a;
  AsmLabel j = a.label(), n = a.label(), d = a.label(), s = a.label(), end = a.label();
  a.op("getvar", 0).jump("jumpiffalse", j);
  a.op("getvar", 0).jump("jumpiftrue", n);
  a.op("getvar", 0).jump("jumpiffalse", d);
  a.op("getvar", 0).jump("jumpiffalse", s);
  a.bind(j).jump("jump", end);
  a.bind(n).op("nop").op("push1").op("pop");
  a.bind(d).jump("donotjump", end).op("push0").op("pop");
  a.bind(s).op("stmtinfo", 0, 7).op("stmtinfo", 0, 8).op("push1").op("pop");
  a.bind(end).op("retexpr");
  std::vector<ORVInstr> out = threaded(a, false);
  // A target moves on past instructions without effect. 16 is a jump, so its target 33 is taken.
  // 18 is a nop, giving 19. 21 is a donotjump, which passes control to 23 and not to its own
  // target 33. 25 is a stmtinfo directly followed by another one, so it belongs to an empty
  // statement and is skipped, while the one at 28 has code behind it and is kept. The jump at 16
  // leads to retexpr, not ret, and stays a jump.
  EXPECT_EQ(listCode(out),
            "0 getvar 0 | 2 jumpiffalse ->33 | 4 getvar 0 | 6 jumpiftrue ->19 | 8 getvar 0 | "
            "10 jumpiffalse ->23 | 12 getvar 0 | 14 jumpiffalse ->28 | 16 jump ->33 | 18 nop | 19 push1 | "
            "20 pop | 21 donotjump ->33 | 23 push0 | 24 pop | 25 stmtinfo 0 7 | 28 stmtinfo 0 8 | 31 push1 | "
            "32 pop | 33 retexpr");
}

TEST(OptimizeJumps, AJumpToItselfStays) {
  // while 1, end: donotjump -> E; L: jump -> L (after threading over the donotjump)
  AsmBuilder a;
  AsmLabel loop = a.label(), exit = a.label();
  a.bind(loop).jump("donotjump", exit);
  a.jump("jump", loop);
  a.bind(exit).op("retexpr");
  std::vector<ORVInstr> out = threaded(a, true);
  // The jump first leads to word 0, whose donotjump falls through to word 2, the jump itself.
  // Following targets has to stop there: the loop is endless, but the optimiser must not be.
  EXPECT_EQ(listCode(out), "0 donotjump ->4 | 2 jump ->2 | 4 retexpr");
}

TEST(OptimizeJumps, EmptyCountedLoopBecomesDiscardcount) {
  AsmBuilder a;
  AsmLabel loop = a.label(), exit = a.label();
  a.op("push1").op("pushrealint", 10).op("makevec", 2);
  a.bind(loop).jump("getcount", exit);
  a.op("setvar", 3).op("stmtinfo", -1, 2).op("nop");
  a.jump("jump", loop);
  a.bind(exit).op("pop").op("retexpr");
  // Without removeLoops the counted loop stays word for word as it was.
  std::vector<ORVInstr> kept = threaded(a, false);
  EXPECT_EQ(listCode(kept), listCode(a.finish()));
  std::vector<ORVInstr> out = threaded(a, true);
  // The setvar, stmtinfo and nop between getcount and the jump back count as an empty body. The
  // loop spans words 5 to 14 and the pop at its exit is word 15. The replacement needs words 5 to
  // 9, and its jump goes to 16, past the pop as well as the nops.
  EXPECT_EQ(listCode(out),
            "0 push1 | 1 pushrealint 10 | 3 makevec 2 | 5 discardcount | 6 setvar 3 | 8 jump ->16 | 10 nop | "
            "11 nop | 12 nop | 13 nop | 14 nop | 15 nop | 16 retexpr");
}

TEST(OptimizeJumps, LoopWithABodyIsKept) {
  AsmBuilder a;
  AsmLabel loop = a.label(), exit = a.label();
  a.op("push1").op("pushrealint", 10).op("makevec", 2);
  a.bind(loop).jump("getcount", exit);
  // Reading the variable and popping it has no lasting effect, yet it counts as a body and keeps
  // the loop.
  a.op("setvar", 3).op("getvar", 3).op("pop");
  a.jump("jump", loop);
  a.bind(exit).op("pop").op("retexpr");
  EXPECT_EQ(listCode(threaded(a, true)), listCode(a.finish()));
  // getfor loops are never removed.
  AsmBuilder b;
  AsmLabel loop2 = b.label(), exit2 = b.label();
  b.op("getvar", 0);
  b.bind(loop2).jump("getfor", exit2);
  b.op("setvar", 3);
  b.jump("jump", loop2);
  b.bind(exit2).op("pop").op("retexpr");
  EXPECT_EQ(listCode(threaded(b, true)), listCode(b.finish()));
}

// The replaced loop leaves the loop variable with the value the loop would
// have left: the last element, and for a range without elements the value
// it had.
struct EmptyLoopRun : ::testing::Test, RecordingVm {
  std::string run(int32_t first, int32_t last, bool remove) {
    // One test calls run several times on the same fixture, so earlier recordings must not be
    // taken for a new result.
    seen.clear();
    reset();
    AsmBuilder a = assembler();
    AsmLabel loop = a.label(), exit = a.label();
    // 7 is the starting value and does not occur as a result of the loops tested, so it shows that
    // the variable was not assigned.
    a.op("pushrealint", 7).op("setvar", 0);
    a.op("pushrealint", first).op("pushrealint", last).op("makevec", 2);
    a.bind(loop).jump("getcount", exit);
    a.op("setvar", 0);
    a.jump("jump", loop);
    a.bind(exit).op("pop");
    a.op("getvar", 0).call(kRec, 1, 0).op("retexpr");
    const std::vector<ORVInstr>& w = a.finish();
    // The code is copied to where the engine runs it and optimised in place there; positions and
    // length stay the same, so no further copy is needed.
    std::memcpy(codeStart(), w.data(), w.size() * sizeof(ORVInstr));
    optimizeJumps(codeStart(), int32_t(w.size()), remove);
    c->pc = CodePosition{};
    c->pc.kind = crFunctionTable;
    // The offset is in bytes and a code word has two of them, hence the factor 2.
    c->pc.offset = 2 * c->codeEnd;
    EXPECT_EQ(runToEnd(0), 0);
    // A run that recorded nothing yields "none", which equals no expected value.
    return seen.empty() ? std::string("none") : seen.back();
  }
};

// The run without removal shows what the loop itself does, and the run with removal has to agree.
// For 1:10 that is the last element, 10. The range 5:1 has no elements, so the setvar behind
// discardcount must not take effect and 7 remains.
TEST_F(EmptyLoopRun, VariableEndsAsTheLoopWouldLeaveIt) {
  EXPECT_EQ(run(1, 10, false), "10");
  EXPECT_EQ(run(1, 10, true), "10");
  EXPECT_EQ(run(5, 1, false), "7");
  EXPECT_EQ(run(5, 1, true), "7");
}

}  // namespace
