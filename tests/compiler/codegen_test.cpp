// Statement code generation and the compile entry: the code shapes of every
// control structure at the optimisation levels, displays and assignments,
// the statement errors, expression mode, function headers and constants,
// declarations, the opcode-function table and the name operations, and runs
// of compiled loops and conditions through the virtual machine.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/compile.h"
#include "compiler/expr.h"
#include "compiler/parser.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "tests/compiler/code_listing.h"
#include "tests/engine/loop_fixture.h"

namespace {

// Room in words that compileText grants for the generated code. RoomErrors passes a 3 in its place
// to provoke the error for a full code area.
constexpr int32_t kCodeCapacity = 2048;

// A compiler setup over a fresh engine (with the recording built-in "rec",
// number 0, and a base workspace to run in). Header-less text is compiled
// straight into the code area, where it can be run.
struct Compiler : RecordingVm {
  // The variable table handed to the compiler: 16 slots of fixed width, so slot i starts at
  // kVariableNameBytes * i. A slot's index is the operand shown after getvar and setvar in the
  // listings.
  char names[kVariableNameBytes * 16] = {};
  int32_t count = 0;
  int32_t capacity = 16;
  int32_t len = 0;
  int32_t status = 0;

  // Replaces the table: the old names are zeroed first, so no remains of a longer name can follow
  // a shorter one. A name's place in the list becomes its variable number. The list may hold at
  // most 16 names, the size of the table.
  void vars(std::initializer_list<const char*> list) {
    std::memset(names, 0, sizeof names);
    count = 0;
    for (const char* n : list) std::strncpy(names + kVariableNameBytes * count++, n, kVariableNameBytes);
  }
  ORVInstr* code() { return codeStart(); }

  // Sets the options in the context, then compiles into the place where run() starts execution.
  // The table and its count go in by pointer, so variables that a text introduces keep their
  // numbers in later compiles until vars() resets them. An outputs value above 0 asks for
  // expression mode, and valueCount then receives the number of values.
  int32_t compileText(const std::string& text, int32_t level, bool lineInfo = false, bool keepAns = false,
                      int32_t outputs = 0, int32_t* valueCount = nullptr) {
    c->optimizeLevel = level;
    c->emitLineInfo = lineInfo ? 1 : 0;
    c->errorFunction = -1;
    len = 0;
    status = compileSource(c, 0, text.data(), int32_t(text.size()), false, code(), kCodeCapacity, &len, names,
                           &count, capacity, -1, 1, outputs, valueCount, keepAns, false, false, false);
    return status;
  }
  // The listing of the compiled text, or "error N".
  std::string shape(const std::string& text, int32_t level, bool lineInfo = false, bool keepAns = false) {
    // A failed compile becomes text as well, so a shape comparison shows the error number instead
    // of listing half-written code.
    if (compileText(text, level, lineInfo, keepAns) != 0) return "error " + std::to_string(status);
    return listCode(code(), len);
  }

  // Compiles and runs the text in the base workspace; the values recorded
  // by rec(...) in order.
  std::vector<std::string> run(const std::string& text, int32_t level, int32_t* runStatus = nullptr) {
    // The recorded values belong to the fixture and outlive a run, so they are cleared first. This
    // lets the tests call run() repeatedly at several levels.
    seen.clear();
    EXPECT_EQ(compileText(text, level), 0) << text;
    // The position is built anew for each run, so nothing of where the previous run stopped is
    // carried over. It is set to the start of the text just compiled.
    c->pc = CodePosition{};
    c->pc.kind = crFunctionTable;
    c->pc.offset = 2 * c->codeEnd;
    const int32_t st = runToEnd(1);
    // A caller that passes runStatus expects the run may fail and judges the status itself.
    // Otherwise a nonzero status is a test failure, though the values recorded so far are still
    // returned.
    if (runStatus) *runStatus = st;
    else EXPECT_EQ(st, 0) << text;
    return seen;
  }

  // The text of the pending error, or an empty string when no error block is pending, which is the
  // case for an index of 0 or less.
  std::string pendingText() { return c->pendingError > 0 ? errorBlockText(c, c->pendingError) : ""; }
};

// GoogleTest builds a new fixture for each test, so engine, variable table and options start
// afresh. The numbers to keep in mind for the listings are a = 0, b = 1, c = 2 and x = 3: "setvar
// 3" stores into x. A variable first met in a text gets the next number, 4.
struct CodegenTest : ::testing::Test, Compiler {
  CodegenTest() { vars({"a", "b", "c", "x"}); }
};

using Shapes = std::vector<std::pair<std::string, std::string>>;

// Each case pairs a source text with its expected listing. The expectation is not fatal, so one
// wrong shape does not hide the ones after it.
void expectShapes(Compiler& k, const Shapes& cases, int32_t level) {
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(k.shape(text, level), expected) << text << " at level " << level;
}

// ---------------------------------------------------------------------------
// Control structures

TEST_F(CodegenTest, IfElseifElse) {
  // A false condition jumps to the next branch, and a branch that ran jumps to the common end; the
  // last branch simply falls through. In the second case the branches at 4 and 13 both leave for
  // 23. An empty branch still gets its exit jump, as at 4 in the third case.
  expectShapes(*this,
               {{"if c; x = 1; end", "0 getvar 2 | 2 jumpiffalse ->7 | 4 push1 | 5 setvar 3 | 7 retexpr"},
                {"if a\n x = 1;\nelseif b\n x = 2;\nelse\n x = 3;\nend",
                 "0 getvar 0 | 2 jumpiffalse ->9 | 4 push1 | 5 setvar 3 | 7 jump ->23 | 9 getvar 1 | "
                 "11 jumpiffalse ->19 | 13 pushrealint 2 | 15 setvar 3 | 17 jump ->23 | 19 pushrealint 3 | "
                 "21 setvar 3 | 23 retexpr"},
                {"if a\nelse x = 2;\nend",
                 "0 getvar 0 | 2 jumpiffalse ->6 | 4 jump ->10 | 6 pushrealint 2 | 8 setvar 3 | 10 retexpr"}},
               0);
}

// From level 1 a constant condition and its test merge into one two-word jump. For "if 0" push0
// and jumpiffalse take three words at level 0, the jump two, so the end moves from 6 to 5. A
// condition that holds becomes donotjump, which keeps the target word but falls through. The
// unreachable body stays in the code.
TEST_F(CodegenTest, ConstantConditionsFromLevelOne) {
  const std::string ifZero = "if 0, x = 1; end";
  EXPECT_EQ(shape(ifZero, 0), "0 push0 | 1 jumpiffalse ->6 | 3 push1 | 4 setvar 3 | 6 retexpr");
  EXPECT_EQ(shape(ifZero, 1), "0 jump ->5 | 2 push1 | 3 setvar 3 | 5 retexpr");
  const std::string whileOne = "while 1\n x = 2;\nend";
  EXPECT_EQ(shape(whileOne, 0),
            "0 push1 | 1 jumpiffalse ->9 | 3 pushrealint 2 | 5 setvar 3 | 7 jump ->0 | 9 retexpr");
  EXPECT_EQ(shape(whileOne, 1), "0 donotjump ->8 | 2 pushrealint 2 | 4 setvar 3 | 6 jump ->0 | 8 retexpr");
  EXPECT_EQ(shape("while true\nend", 1), "0 donotjump ->4 | 2 jump ->0 | 4 retexpr");
  // pushfalse carries an operand word, unlike push0, so the test stands at 2 here and not at 1.
  EXPECT_EQ(shape("while false\nend", 0), "0 pushfalse 0 | 2 jumpiffalse ->6 | 4 jump ->0 | 6 retexpr");
  EXPECT_EQ(shape("while false\nend", 1), "0 jump ->4 | 2 jump ->0 | 4 retexpr");
  // A constant until: true leaves at once, false repeats forever.
  EXPECT_EQ(shape("repeat\n x = 1;\nuntil 1", 1), "0 push1 | 1 setvar 3 | 3 donotjump ->0 | 5 retexpr");
  // For repeat the sense is turned round: the target is the loop's start, so a false constant
  // becomes a real jump back and a true one becomes donotjump.
  EXPECT_EQ(shape("repeat\n x = 1;\nuntil 0", 1), "0 push1 | 1 setvar 3 | 3 jump ->0 | 5 retexpr");
}

// The switch value stays on the stack through the comparisons. A mismatch goes on to the next case
// (7 to 14, 16 to 24), a finished case jumps to 28, and the single pop there drops the value.
// Paths out of a switch must therefore meet at that pop, or drop the value themselves.
TEST_F(CodegenTest, SwitchCaseOtherwise) {
  EXPECT_EQ(shape("switch a\ncase 1\n x = 1;\ncase 2\n x = 2;\notherwise\n x = 3;\nend", 0),
            "0 getvar 0 | 2 jump ->6 | 4 jump ->28 | 6 push1 | 7 jumpifdiff ->14 | 9 push1 | 10 setvar 3 | "
            "12 jump ->28 | 14 pushrealint 2 | 16 jumpifdiff ->24 | 18 pushrealint 2 | 20 setvar 3 | "
            "22 jump ->28 | 24 pushrealint 3 | 26 setvar 3 | 28 pop | 29 retexpr");
  // With an empty last case the mismatch target is the very next instruction, so match and
  // mismatch both arrive at the pop at 9.
  EXPECT_EQ(shape("switch a\ncase 1\nend", 0),
            "0 getvar 0 | 2 jump ->6 | 4 jump ->9 | 6 push1 | 7 jumpifdiff ->9 | 9 pop | 10 retexpr");
}

// The loop's vector stays on the stack while the body runs. getcount or getfor delivers the next
// element, or leaves for the pop that drops the vector. A range uses getcount, other expressions
// getfor. The operand of makevec is the number of parts: 2 for 1:3, 3 when a step is given.
TEST_F(CodegenTest, ForLoops) {
  const std::string range = "for x = 1:3\nend";
  const std::string kept =
      "0 push1 | 1 pushrealint 3 | 3 makevec 2 | 5 getcount ->11 | 7 setvar 3 | 9 jump ->5 | "
      "11 pop | 12 retexpr";
  EXPECT_EQ(shape(range, 0), kept);
  EXPECT_EQ(shape(range, 2), kept);
  // Level 3 replaces an empty counted loop without changing its length. getcount, setvar, jump and
  // pop take 2 + 2 + 2 + 1 = 7 words; discardcount, setvar and jump take 5, and two nops fill the
  // rest. Code after the loop stays at 12, so jumps to it remain right.
  EXPECT_EQ(shape(range, 3),
            "0 push1 | 1 pushrealint 3 | 3 makevec 2 | 5 discardcount | 6 setvar 3 | 8 jump ->12 | 10 nop | "
            "11 nop | 12 retexpr");
  EXPECT_EQ(shape("for x = a\nend", 0), "0 getvar 0 | 2 getfor ->8 | 4 setvar 3 | 6 jump ->2 | 8 pop | 9 retexpr");
  // A body that does something keeps its loop even at level 3.
  EXPECT_EQ(shape("for x = a:2:b\n c = x;\nend", 3),
            "0 getvar 0 | 2 pushrealint 2 | 4 getvar 1 | 6 makevec 3 | 8 getcount ->18 | 10 setvar 3 | "
            "12 getvar 3 | 14 setvar 2 | 16 jump ->8 | 18 pop | 19 retexpr");
  // The range test looks at the last instruction, not at the word two before
  // the end: [10 80] ends with the operand 80 (the colon opcode's number).
  EXPECT_EQ(shape("for x = [10 80]\nend", 3),
            "0 pushrealint 10 | 2 pushrealint 80 | 4 horzcat | 5 getfor ->11 | 7 setvar 3 | 9 jump ->5 | "
            "11 pop | 12 retexpr");
}

// while tests before the body and jumps back to the test; repeat tests after it, and a false
// condition goes straight back to the start.
TEST_F(CodegenTest, WhileRepeatAndLoopExits) {
  EXPECT_EQ(shape("while a\n x = 1;\nend", 0),
            "0 getvar 0 | 2 jumpiffalse ->9 | 4 push1 | 5 setvar 3 | 7 jump ->0 | 9 retexpr");
  EXPECT_EQ(shape("repeat\n x = 1;\nuntil a", 0),
            "0 push1 | 1 setvar 3 | 3 getvar 0 | 5 jumpiffalse ->0 | 7 retexpr");
  // continue in a repeat loop goes to the until condition at 2, not to the start of the body, so
  // the loop can still end there.
  EXPECT_EQ(shape("repeat\n continue\nuntil a", 0), "0 jump ->2 | 2 getvar 0 | 4 jumpiffalse ->0 | 6 retexpr");
  EXPECT_EQ(shape("repeat\n break\nuntil a", 0), "0 jump ->6 | 2 getvar 0 | 4 jumpiffalse ->0 | 6 retexpr");
  // continue in a for loop returns to getfor, which fetches the next element. The loop's own
  // closing jump at 8 is still generated, though nothing reaches it.
  EXPECT_EQ(shape("for x = a\n continue\nend", 0),
            "0 getvar 0 | 2 getfor ->10 | 4 setvar 3 | 6 jump ->2 | 8 jump ->2 | 10 pop | 11 retexpr");
  // A while loop keeps no value on the stack, so its break jumps straight past the end; a for
  // loop's break must land on the pop instead.
  EXPECT_EQ(shape("while a\n break\nend", 0),
            "0 getvar 0 | 2 jumpiffalse ->8 | 4 jump ->8 | 6 jump ->0 | 8 retexpr");
  // A break inside a switch pops the switch value first.
  EXPECT_EQ(shape("while 1\n switch a\n case 1\n break\n end\nend", 1),
            "0 donotjump ->17 | 2 getvar 0 | 4 jump ->8 | 6 jump ->14 | 8 push1 | 9 jumpifdiff ->14 | 11 pop | "
            "12 jump ->17 | 14 pop | 15 jump ->0 | 17 retexpr");
}

// The operands of setcatch are the handler's place and the number of stack values to keep. The try
// part ends by restoring the former handler before it jumps over the catch part. The catch part
// begins with the same restore, so an error inside it does not lead back to itself. Without a
// catch part the handler is the restore at 6, which then serves both the normal and the failing
// path.
TEST_F(CodegenTest, TryCatch) {
  EXPECT_EQ(shape("try\n x = 1;\ncatch\n x = 2;\nend", 0),
            "0 setcatch ->11 0 | 3 push1 | 4 setvar 3 | 6 setcatch none 0 | 9 jump ->18 | 11 setcatch none 0 | "
            "14 pushrealint 2 | 16 setvar 3 | 18 retexpr");
  EXPECT_EQ(shape("try\n x = 1;\nend", 0),
            "0 setcatch ->6 0 | 3 push1 | 4 setvar 3 | 6 setcatch none 0 | 9 retexpr");
  // Inner restores point at the outer try's catch part.
  EXPECT_EQ(shape("try\n try\n x = 1;\n catch\n end\ncatch\nend", 0),
            "0 setcatch ->22 0 | 3 setcatch ->14 0 | 6 push1 | 7 setvar 3 | 9 setcatch ->22 0 | 12 jump ->17 | "
            "14 setcatch ->22 0 | 17 setcatch none 0 | 20 jump ->25 | 22 setcatch none 0 | 25 retexpr");
  // Inside a for loop the handler keeps the loop's value; a break out of the
  // try part restores the handler outside the loop first.
  EXPECT_EQ(shape("for x = 1:2\n try\n break\n end\nend", 0),
            "0 push1 | 1 pushrealint 2 | 3 makevec 2 | 5 getcount ->22 | 7 setvar 3 | 9 setcatch ->17 1 | "
            "12 setcatch none 0 | 15 jump ->22 | 17 setcatch none 0 | 20 jump ->5 | 22 pop | 23 retexpr");
  // continue leaves the inner try, so it first restores the outer handler (->26, keeping 0 values)
  // and then returns to getcount at 8. The outer try began before the loop's vector was pushed;
  // its count of 0 drops that vector when an error skips the pop at 25.
  EXPECT_EQ(shape("try\n for x = 1:2\n  try\n   continue\n  end\n end\nend", 0),
            "0 setcatch ->26 0 | 3 push1 | 4 pushrealint 2 | 6 makevec 2 | 8 getcount ->25 | 10 setvar 3 | "
            "12 setcatch ->20 1 | 15 setcatch ->26 0 | 18 jump ->8 | 20 setcatch ->26 0 | 23 jump ->8 | 25 pop | "
            "26 setcatch none 0 | 29 retexpr");
}

// The closing retexpr is appended even after a return, hence two in the first listing. With line
// information a statement starts with stmtinfo: the function number, -1 for header-less text, and
// the line. In the last case the loop takes the words 8 to 17, ten in all; five are reused and
// five become nops, three more than without information because the end has its own stmtinfo.
TEST_F(CodegenTest, ReturnAndLineInformation) {
  EXPECT_EQ(shape("return", 0), "0 retexpr | 1 retexpr");
  EXPECT_EQ(shape("x = 1;\nwhile a\n x = 2;\nend", 0, true),
            "0 stmtinfo -1 1 | 3 push1 | 4 setvar 3 | 6 stmtinfo -1 2 | 9 getvar 0 | 11 jumpiffalse ->25 | "
            "13 stmtinfo -1 3 | 16 pushrealint 2 | 18 setvar 3 | 20 stmtinfo -1 4 | 23 jump ->6 | 25 retexpr");
  // The case's stmtinfo at 9 comes before its comparison, so an error in a case expression is
  // reported on that line. A mismatch goes directly to the pop and passes over the stmtinfo of the
  // end.
  EXPECT_EQ(shape("switch a\ncase 1\nend", 0, true),
            "0 stmtinfo -1 1 | 3 getvar 0 | 5 jump ->9 | 7 jump ->18 | 9 stmtinfo -1 2 | 12 push1 | "
            "13 jumpifdiff ->18 | 15 stmtinfo -1 3 | 18 pop | 19 retexpr");
  // An empty counted loop goes even with its statement information.
  EXPECT_EQ(shape("for x = 1:10, end", 3, true),
            "0 stmtinfo -1 1 | 3 push1 | 4 pushrealint 10 | 6 makevec 2 | 8 discardcount | 9 setvar 3 | "
            "11 jump ->18 | 13 nop | 14 nop | 15 nop | 16 nop | 17 nop | 18 retexpr");
}

// A jump whose target is another jump takes over the final target. At level 1 the inner exit at 11
// goes to 17, which jumps on to 23; at level 2 it goes to 23 at once. The jump at 17 must stay,
// because the inner else part falls through to it.
TEST_F(CodegenTest, JumpThreadingFromLevelTwo) {
  const std::string nested = "if a\n if b\n  x = 1;\n else\n  x = 2;\n end\nelse\n x = 3;\nend";
  EXPECT_EQ(shape(nested, 1),
            "0 getvar 0 | 2 jumpiffalse ->19 | 4 getvar 1 | 6 jumpiffalse ->13 | 8 push1 | 9 setvar 3 | "
            "11 jump ->17 | 13 pushrealint 2 | 15 setvar 3 | 17 jump ->23 | 19 pushrealint 3 | 21 setvar 3 | "
            "23 retexpr");
  EXPECT_EQ(shape(nested, 2),
            "0 getvar 0 | 2 jumpiffalse ->19 | 4 getvar 1 | 6 jumpiffalse ->13 | 8 push1 | 9 setvar 3 | "
            "11 jump ->23 | 13 pushrealint 2 | 15 setvar 3 | 17 jump ->23 | 19 pushrealint 3 | 21 setvar 3 | "
            "23 retexpr");
  // The back jump aimed at the donotjump at 0, which just falls through to 2. Threading follows
  // that path, and the jump ends up as its own target.
  EXPECT_EQ(shape("while 1, end", 2), "0 donotjump ->4 | 2 jump ->2 | 4 retexpr");
}

// ---------------------------------------------------------------------------
// Expression statements, assignments, display

TEST_F(CodegenTest, DisplayAndAssignment) {
  // A plain variable is shown under its name, another expression with show, and an assignment with
  // showvar on its target. In "size 1 2" the operands are one input and two outputs; the first
  // output is stored first, so it lies on top of the stack. For an indexed target the right-hand
  // value is pushed before the reference and its indices.
  expectShapes(
      *this,
      {{"x", "0 getvar 3 | 2 showwithvarname 3 | 4 retexpr"},
       {"x+0", "0 getvar 3 | 2 push0 | 3 plus | 4 show | 5 retexpr"},
       {"x = 2", "0 pushrealint 2 | 2 setvar 3 | 4 showvar 3 | 6 retexpr"},
       {"x = 2;", "0 pushrealint 2 | 2 setvar 3 | 4 retexpr"},
       {"x;", "0 getvar 3 | 2 pop | 3 retexpr"},
       {"[a, b] = size(x);", "0 getvar 3 | 2 size 1 2 | 5 setvar 0 | 7 setvar 1 | 9 retexpr"},
       {"[a, b] = size(x)",
        "0 getvar 3 | 2 size 1 2 | 5 setvar 0 | 7 showvar 0 | 9 setvar 1 | 11 showvar 1 | 13 retexpr"},
       {"[a b] = size(x);", "0 getvar 3 | 2 size 1 2 | 5 setvar 0 | 7 setvar 1 | 9 retexpr"},
       // Indexed targets: the reference's chain ends with the store.
       {"x(2) = 5",
        "0 pushrealint 5 | 2 pushvarrefset 3 | 4 pushrealint 2 | 6 setvarindfromref 1 0 | 9 showvar 3 | "
        "11 retexpr"},
       {"[a, x(2)] = size(b);",
        "0 getvar 1 | 2 size 1 2 | 5 setvar 0 | 7 pushvarrefset 3 | 9 pushrealint 2 | "
        "11 setvarindfromref 1 0 | 14 retexpr"},
       {"x{1} = 2;",
        "0 pushrealint 2 | 2 pushvarrefset 3 | 4 push1 | 5 extractlistel 1 | 7 setvarfromref | 8 retexpr"}},
      3);
  // Level 4 drops a pure statement whose value nobody uses, not a call.
  EXPECT_EQ(shape("x;", 4), "0 retexpr");
  // An operator on a variable counts as pure too, so the whole statement disappears and only the
  // closing retexpr is left.
  EXPECT_EQ(shape("-x;", 4), "0 retexpr");
  // The call is made for its effect and stays. It asks for 0 outputs, so no pop is needed after
  // it.
  EXPECT_EQ(shape("rec(x);", 4), "0 getvar 3 | 2 b0 1 0 | 5 retexpr");
  // The minus is folded into the constant at this level, giving one pushrealint with the operand
  // -1.
  EXPECT_EQ(shape("x = -1;", 4), "0 pushrealint -1 | 2 setvar 3 | 4 retexpr");
}

// With keepAns an expression statement stores its value in variable 0, if that is named "ans". A
// constant without a semicolon is stored and shown by the one instruction setshowvar.
TEST_F(CodegenTest, AnsAtTheCommandLine) {
  vars({"ans", "x"});
  EXPECT_EQ(shape("3", 4, false, true), "0 pushrealint 3 | 2 setshowvar 0 | 4 retexpr");
  EXPECT_EQ(shape("3;", 4, false, true), "0 pushrealint 3 | 2 setvar 0 | 4 retexpr");
  // Showing a plain variable leaves ans as it was, while "x;" does store into it. That store gives
  // the value a use, so level 4 may not drop the statement here.
  EXPECT_EQ(shape("x", 4, false, true), "0 getvar 1 | 2 showwithvarname 1 | 4 retexpr");
  EXPECT_EQ(shape("x;", 4, false, true), "0 getvar 1 | 2 setvar 0 | 4 retexpr");
  // Without "ans" as variable 0 the option has no effect.
  vars({"x", "ans"});
  // "ans" exists here but as variable 1, so the value is just shown and nothing is stored.
  EXPECT_EQ(shape("3", 4, false, true), "0 pushrealint 3 | 2 show | 3 retexpr");
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(CodegenTest, StatementErrors) {
  // Mostly keywords outside their structure. An if that is already closed does not count as a loop
  // for continue, and repeat is closed by until, so an end there is refused. Error 99 covers a
  // right-hand side with fewer values than targets: "1" gives one for two, and disp gives none.
  const std::pair<const char*, int32_t> cases[] = {
      {"break", 107},
      {"if a\nend\ncontinue", 107},
      {"else", 104},
      {"elseif a", 104},
      {"if a\nelse\nelse\nend", 104},
      {"until a", 108},
      {"try\ncatch\ncatch\nend", 106},
      {"catch", 106},
      {"end", 103},
      {"repeat\nend", 103},
      {"case 1", 105},
      {"if a\notherwise\nend", 105},
      {"[a, b] = 1", 99},
      {"x = disp(3)", 99},
      {"for x(1) = 1:3\nend", 124},
      {"b+1 = 3", 123},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(compileText(text, 1), code) << text;
}

TEST_F(CodegenTest, UnclosedStructureNamesItsKeywordAndLine) {
  EXPECT_EQ(compileText("x = 1;\nrepeat\n x = x + 1;", 1), 102);
  EXPECT_EQ(c->errorLine, 2);
  EXPECT_EQ(pendingText(), "Unbounded language construct 'repeat' (;2)");
  EXPECT_EQ(compileText("if a\nfor x = 1:2\n", 1), 102);
  EXPECT_EQ(c->errorLine, 2);
  EXPECT_EQ(pendingText(), "Unbounded language construct 'for' (;2)");
  // Errors leave the line of the failing statement.
  EXPECT_EQ(compileText("x = 1;\n\nbreak", 1), 107);
  EXPECT_EQ(c->errorLine, 3);
}

TEST_F(CodegenTest, RoomErrors) {
  std::string text = "x = 1;";
  // compileText grants the full room, so the compiler is called directly here and the options are
  // set by hand. "x = 1;" needs push1, two words of setvar and retexpr, four in all, and gets
  // three.
  c->optimizeLevel = 0;
  c->emitLineInfo = 0;
  c->errorFunction = -1;
  int32_t n = 0;
  EXPECT_EQ(compileSource(c, 0, text.data(), int32_t(text.size()), false, code(), 3, &n, names, &count, capacity,
                          -1, 1, 0, nullptr, false, false, false, false),
            6);

  // Nesting entries that do not fit: three open try blocks in room for two.
  const std::string tries = "try\ntry\ntry\nend\nend\nend";
  // The parse records are placed in the free part of the data area above dataTop. dataTop is not
  // raised, so the space is borrowed for this test and not reserved.
  int32_t* records = reinterpret_cast<int32_t*>(c->dataBase + c->dataTop);
  int32_t used = 0, len0 = 0;
  // Parsing has to succeed, since the room for nesting is a matter of code generation. The
  // assertion stops the test here if no usable records came out.
  ASSERT_EQ(parseStatements(c, records, 2 * (c->dataCapacity - c->dataTop), &used, tries.data(),
                            int32_t(tries.size()), false, code(), kCodeCapacity, &len0, names, &count, capacity,
                            false, false, 1),
            0);
  int32_t nest[2 * kNestingEntryWords];
  int32_t codeLen = 0;
  // The third try finds both nesting entries taken, as none is released before its end is reached.
  EXPECT_EQ(generateStatementCode(c, 0, records, used, nest, 2 * kNestingEntryWords, code(), kCodeCapacity,
                                  &codeLen, -1, 0, nullptr, names, count, false, false),
            97);
}

// ---------------------------------------------------------------------------
// Expression mode

TEST_F(CodegenTest, ExpressionMode) {
  // With outputs above 0 the text is an expression whose values stay on the stack for retexpr:
  // there is no show and no pop, even without a semicolon.
  EXPECT_EQ(compileText("1+2", 0, false, false, 1), 0);
  EXPECT_EQ(listCode(code(), len), "0 push1 | 1 pushrealint 2 | 3 plus | 4 retexpr");
  EXPECT_EQ(compileText("1+2", 0, true, false, 1), 0);
  EXPECT_EQ(listCode(code(), len), "0 stmtinfo -1 0 | 3 push1 | 4 pushrealint 2 | 6 plus | 7 retexpr");
  // The number of outputs asked for is passed on to the call, so size is told to return two.
  EXPECT_EQ(compileText("size(x)", 0, false, false, 2), 0);
  EXPECT_EQ(listCode(code(), len), "0 getvar 3 | 2 size 1 2 | 5 retexpr");
  // With a value count the text may be a list of expressions. Their values are left on the stack
  // in order, and the count reports how many there are.
  int32_t values = -1;
  EXPECT_EQ(compileText("1, 2, x", 0, false, false, 1, &values), 0);
  EXPECT_EQ(values, 3);
  EXPECT_EQ(listCode(code(), len), "0 push1 | 1 pushrealint 2 | 3 getvar 3 | 5 retexpr");
  // Only the first record counts without a value count.
  EXPECT_EQ(compileText("1, x = ", 0, false, false, 1), 0);
  EXPECT_EQ(listCode(code(), len), "0 push1 | 1 retexpr");

  // Error 115 refuses what is not a bare expression: a closing semicolon, an assignment or a
  // control structure. Error 99 below means too few values, one where two are wanted or none from
  // an empty text.
  EXPECT_EQ(compileText("1+2;", 0, false, false, 1), 115);
  EXPECT_EQ(compileText("x = 1", 0, false, false, 1), 115);
  EXPECT_EQ(compileText("if a\nend", 0, false, false, 1), 115);
  EXPECT_EQ(compileText("1+2", 0, false, false, 2), 99);
  EXPECT_EQ(compileText("1, size(x)", 0, false, false, 1, &values), 0);
  EXPECT_EQ(compileText("", 0, false, false, 1), 99);
}

// ---------------------------------------------------------------------------
// Functions, constants, declarations

struct FunctionCompile : ::testing::Test, Compiler {
  std::vector<ORVInstr> buffer = std::vector<ORVInstr>(4096);
  // The block's header is read in place at the start of this array, hence the alignment.
  alignas(8) ORVInstr aligned[4096];
  CodeBlockHeader* header = reinterpret_cast<CodeBlockHeader*>(aligned);

  // Compiles as function number 0 and passes no variable table: the names go into the block
  // itself. Variable numbers therefore start again at 0 for each text, unlike in compileText. With
  // strip the names are left out of the block.
  int32_t compileFunction(const std::string& text, int32_t level, bool strip = false, bool lineInfo = false) {
    c->optimizeLevel = level;
    c->emitLineInfo = lineInfo ? 1 : 0;
    c->errorFunction = 0;
    len = 0;
    status = compileSource(c, 0, text.data(), int32_t(text.size()), true, aligned, 4096, &len, nullptr, nullptr, 0,
                           0, 1, 0, nullptr, false, true, false, strip);
    return status;
  }
  // strnlen keeps the read within the slot even when the name has no terminator.
  std::string nameOf(int32_t i) {
    const char* n = codeBlockNames(header) + kVariableNameBytes * i;
    return std::string(n, strnlen(n, kVariableNameBytes));
  }
  // len counts the whole block, so the header's words are taken off. Positions in the listing are
  // relative to the first instruction, not to the block.
  std::string body() { return listCode(codeBlockCode(header), len - codeBlockHeaderWords(header)); }
};

// Outputs are numbered before inputs: a = 0, b = 1, x = 2, y = 3. The input list gives each
// parameter's variable number, here 2 and 3. A function ends with ret where header-less text ends
// with retexpr.
TEST_F(FunctionCompile, HeaderLayoutAndStrippedNames) {
  const std::string text = "function [a, b] = f(x, y)\na = x;\nb = y;";
  ASSERT_EQ(compileFunction(text, 1), 0);
  EXPECT_EQ(header->flags, 0);
  EXPECT_EQ(header->nvars, 4);
  EXPECT_EQ(header->nin, 2);
  EXPECT_EQ(header->nout, 2);
  EXPECT_EQ(codeBlockInputs(header)[0], 2);
  EXPECT_EQ(codeBlockInputs(header)[1], 3);
  EXPECT_EQ(nameOf(0) + nameOf(1) + nameOf(2) + nameOf(3), "abxy");
  EXPECT_EQ(codeBlockHeaderWords(header), 70);
  EXPECT_EQ(body(), "0 getvar 2 | 2 setvar 0 | 4 getvar 3 | 6 setvar 1 | 8 ret");
  const int32_t full = len;
  // compileFunction set this to 0; a successful compile resets it to -1 and the line to 0.
  EXPECT_EQ(c->errorFunction, -1);
  EXPECT_EQ(c->errorLine, 0);

  ASSERT_EQ(compileFunction(text, 1, true), 0);
  // The four names take 16 words each, 64 in all, so the header shrinks from 70 words to 6. The
  // code itself is unchanged, as its jumps and variable numbers do not depend on the names.
  EXPECT_EQ(len, full - 64);
  EXPECT_EQ(header->flags, cbNamesStripped);
  EXPECT_EQ(codeBlockHeaderWords(header), 6);
  EXPECT_EQ(body(), "0 getvar 2 | 2 setvar 0 | 4 getvar 3 | 6 setvar 1 | 8 ret");
}

TEST_F(FunctionCompile, TextEndsAtTheNextHeader) {
  // One variable shows that the second function's b was not read into the first one's table.
  ASSERT_EQ(compileFunction("function a = f\na = 1;\nfunction b = g\nb = 2;", 0), 0);
  EXPECT_EQ(header->nvars, 1);
  EXPECT_EQ(body(), "0 push1 | 1 setvar 0 | 3 ret");
}

// A name that is both input and output is a single variable, so r is number 0 in both roles.
// varargin counts as one input and is marked by a flag as well.
TEST_F(FunctionCompile, HeaderForms) {
  ASSERT_EQ(compileFunction("function r = g(r)\nr = r;", 0), 0);
  EXPECT_EQ(header->nvars, 1);
  EXPECT_EQ(header->nin, 1);
  EXPECT_EQ(header->nout, 1);
  EXPECT_EQ(codeBlockInputs(header)[0], 0);
  ASSERT_EQ(compileFunction("function h(varargin)", 0), 0);
  EXPECT_EQ(header->flags, cbVarargin);
  EXPECT_EQ(header->nin, 1);
  EXPECT_EQ(header->nout, 0);
  EXPECT_EQ(body(), "0 ret");
}

// At level 2 a jump to the closing ret is replaced by ret itself. That is one word shorter than
// the jump, so the nop at 8 fills the gap and the target 9 of the earlier jumpiffalse still holds.
TEST_F(FunctionCompile, JumpToTheEndOfAFunctionBecomesRet) {
  ASSERT_EQ(compileFunction("function f(a)\nif a\n x = 1;\nelse\n x = 2;\nend", 2), 0);
  EXPECT_EQ(body(),
            "0 getvar 0 | 2 jumpiffalse ->9 | 4 push1 | 5 setvar 1 | 7 ret | 8 nop | 9 pushrealint 2 | "
            "11 setvar 1 | 13 ret");
  ASSERT_EQ(compileFunction("function f(a)\nreturn\nx = a;", 0), 0);
  EXPECT_EQ(body(), "0 ret | 1 getvar 0 | 3 setvar 1 | 5 ret");
}

TEST_F(FunctionCompile, ConstantDefinition) {
  ASSERT_EQ(compileFunction("define k = 3;", 0, false, true), 0);
  EXPECT_EQ(header->flags, cbConstant);
  EXPECT_EQ(header->nvars, 0);
  EXPECT_EQ(body(), "0 stmtinfo -1 0 | 3 pushrealint 3 | 5 retexpr");
}

// The last operand of global tells the two declarations apart: 1 for persistent, 0 for global. The
// statement information names function 0 here, since this text is a function.
TEST_F(FunctionCompile, PersistentVariableGetsItsRow) {
  ASSERT_EQ(compileFunction("function f\npersistent p q", 0, false, true), 0);
  EXPECT_EQ(body(), "0 stmtinfo 0 2 | 3 global 0 1 | 6 global 1 1 | 9 ret");
  int32_t found = 0;
  for (int32_t i = 0; i < c->functionCount; ++i) {
    const FunctionTableEntry* e = functionEntry(c, i);
    if (!isGlobalEntry(e)) continue;
    int32_t n = 0;
    const char* t = pooledNameText(c, e->word1, &n);
    // The pooled text comes with its length, so the comparison uses that length and does not rely
    // on a terminator.
    if (std::string(t, size_t(n)) == "p" || std::string(t, size_t(n)) == "q") {
      EXPECT_EQ(e->word3, 0);  // owned by function 0
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
}

// The table starts empty so that g and h become variables 0 and 1. A global's row has -1 as its
// owner, where a persistent variable's row has the number of its function.
TEST_F(CodegenTest, GlobalDeclarations) {
  vars({});
  EXPECT_EQ(shape("global g h\ng = 1;", 0), "0 global 0 0 | 3 global 1 0 | 6 push1 | 7 setvar 0 | 9 retexpr");
  const int32_t rows = c->functionCount;
  int32_t globals = 0;
  for (int32_t i = 0; i < rows; ++i)
    if (isGlobalEntry(functionEntry(c, i)) && functionEntry(c, i)->word3 == -1) ++globals;
  EXPECT_EQ(globals, 2);
  // A second declaration finds the rows.
  EXPECT_EQ(compileText("global h", 0), 0);
  EXPECT_EQ(c->functionCount, rows);
}

// ---------------------------------------------------------------------------
// Running compiled code

TEST_F(CodegenTest, LoopsAndConditionsRun) {
  // The levels change the code but must not change what it does, so the same results are expected
  // at each of them.
  for (int32_t level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(run("for k = 1:3\n rec(k);\nend", level), (std::vector<std::string>{"1", "2", "3"}));
    // k = 1 is recorded, 2 is skipped by continue, 3 is recorded and 4 breaks out; the call after
    // the loop records the 4. Both exits start inside the switch, so they must drop its value for
    // the loop to find its vector on top.
    EXPECT_EQ(run("for k = 1:5\n switch k\n case 2\n  continue\n case 4\n  break\n end\n rec(k);\nend\nrec(k);",
                  level),
              (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(
        run("for k = 1:3\n switch k\n case 1\n  rec(10);\n case 2\n  rec(20);\n otherwise\n  rec(30);\n end\nend",
            level),
        (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(run("if 0\n rec(1);\nelseif 1\n rec(2);\nelse\n rec(3);\nend", level),
              (std::vector<std::string>{"2"}));
    EXPECT_EQ(run("while 1\n rec(5);\n break\nend", level), (std::vector<std::string>{"5"}));
    // The until condition is k itself. 1 and 2 both count as true, so each repeat body runs once.
    EXPECT_EQ(run("for k = 1:2\n repeat\n  rec(k);\n until k\nend", level), (std::vector<std::string>{"1", "2"}));
    // Empty loops leave the loop variable as iterating would: the last
    // element, or for a range without elements the value it had.
    EXPECT_EQ(run("k = 7;\nfor k = 1:10, end\nrec(k);", level), (std::vector<std::string>{"10"}));
    // 5:1 has no elements, so k is not assigned and keeps its 7, also where the loop has been
    // replaced by discardcount.
    EXPECT_EQ(run("k = 7;\nfor k = 5:1, end\nrec(k);", level), (std::vector<std::string>{"7"}));
  }
}

TEST_F(CodegenTest, TryAndCatchRun) {
  for (int32_t level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    // The error leaves the try part at once, so rec(0) is skipped, and the run goes on after the
    // structure.
    EXPECT_EQ(run("try\n error('a');\n rec(0);\ncatch\n rec(1);\nend\nrec(2);", level),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(run("try\n error('a');\nend\nrec(3);", level), (std::vector<std::string>{"3"}));
    // Leaving a try part by break restores the handler outside the loop: the
    // error after the loop is not caught by the abandoned try.
    int32_t st = 0;
    // The break at k = 2 leaves a switch, a try and the loop together. The run records 1, then 2
    // after the loop, and then fails on error('b'). A 99 in the list would mean that the loop's
    // handler was still in force.
    EXPECT_EQ(
        run("for k = 1:3\n try\n  switch k\n  case 2\n   break\n  end\n  rec(k);\n catch\n  rec(99);\n end\nend\n"
            "rec(k);\nerror('b');",
            level, &st),
        (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(st, 0);
    // The failed run stopped in the middle, so its frames are unwound before the next level runs
    // on the same engine.
    unwindFrames(c, 0);
  }
}

// ---------------------------------------------------------------------------
// The opcode-function table and names

TEST(OpcodeFunctionTable, AgreesWithTheInstructionSet) {
  // The check returns 0 for agreement. It also serves as a callback of the general opcode check,
  // and both ways are tried.
  EXPECT_EQ(checkOpcodeFunctionTable(), 0);
  EXPECT_EQ(checkOpcodeTables(&checkOpcodeFunctionTable), 0);
  EXPECT_EQ(kOpcodeFunctionTable[kOpcodeFunctionRows].opcode, kOpcodeFunctionEnd);
  EXPECT_STREQ(kOpcodeFunctionTable[0].name, "abs");
  EXPECT_STREQ(kOpcodeFunctionTable[kOpcodeFunctionRows - 1].name, "zeros");

  // A corrupted copy fails: a fixed count that the stack effect does not have.
  std::vector<OpcodeFunctionRow> rows(kOpcodeFunctionTable, kOpcodeFunctionTable + kOpcodeFunctionRows + 1);
  EXPECT_EQ(checkOpcodeFunctionRows(rows.data(), kOpcodeFunctionRows), 0);
  // A length of -1 means that the name ends at its terminator.
  const int32_t plus = findOpcodeFunctionRow("plus", -1);
  ASSERT_GE(plus, 0);
  rows[size_t(plus)].inputRule = 3;
  EXPECT_EQ(checkOpcodeFunctionRows(rows.data(), kOpcodeFunctionRows), 300);
  // The right value is put back before the next corruption, so each failure below has a single
  // cause.
  rows[size_t(plus)].inputRule = 2;
  const int32_t size = findOpcodeFunctionRow("size", -1);
  rows[size_t(size)].outputRule = 1;  // size carries two count operands
  EXPECT_EQ(checkOpcodeFunctionRows(rows.data(), kOpcodeFunctionRows), 300);
  rows[size_t(size)] = kOpcodeFunctionTable[size];
  rows[kOpcodeFunctionRows].opcode = 0;  // no end row
  EXPECT_EQ(checkOpcodeFunctionRows(rows.data(), kOpcodeFunctionRows), 300);
}

// The naming column of the opcode list: an opcode without a mnemonic takes
// the name of its language function (the opcode's first row here), and an
// internal one has no row.
TEST(OpcodeFunctionTable, UnnamedOpcodesNameTheirFunctions) {
  // The enumerators are spelled like the words in the opcode list's naming column, so that the
  // macro below can paste that column in as a value.
  enum Naming { named, refused, function, internal };
  // The list is expanded into an array: the macro keeps number, name and naming of an entry and
  // drops the remaining columns. A new opcode is thus covered without a change here.
  const struct {
    int32_t opcode;
    const char* name;
    Naming naming;
  } list[] = {
#define OPCODE(number, name, naming, ...) {number, #name, naming},
#include "engine/opcodes.def"
  };
  for (const auto& row : list) {
    // Several functions may share an opcode; the first row counts. Opcode 3 serves both "i" and
    // "j", for example, and goes by "i".
    const int32_t k = opcodeFunctionRowOf(row.opcode);
    if (row.naming == function) {
      ASSERT_GE(k, 0) << row.name;
      EXPECT_STREQ(kOpcodeFunctionTable[k].name, row.name);
    } else if (row.naming == internal) {
      EXPECT_EQ(k, -1) << row.name;
    }
  }
}

TEST(OpcodeFunctionTable, LookupsAndCountRules) {
  struct Row {
    const char* name;
    int32_t opcode;
    uint32_t in, out;
  };
  // i and j differ in name only, and a lookup of either leads to opcode 3.
  const Row rows[] = {
      {"plus", 210, 2, 1},
      {"size", 68, 0x8101, 0x8801},
      {"zeros", 74, 0x8801, 1},
      {"inf", 5, 0x8880, 1},
      {"clear", 84, 0xff80, 0},
      {"fprintf", 42, 0xff80, 0x8080},
      {"disp", 39, 1, 0},
      {"i", 3, 0, 1},
      {"j", 3, 0, 1},
      {"fieldnames", 263, 1, 1},
      {"filter", 223, 0x8283, 0x8101},
      {"isfinite", 248, 1, 1},
  };
  for (const Row& r : rows) {
    const int32_t k = findOpcodeFunctionRow(r.name, -1);
    ASSERT_GE(k, 0) << r.name;
    EXPECT_EQ(kOpcodeFunctionTable[k].opcode, uint32_t(r.opcode)) << r.name;
    EXPECT_EQ(kOpcodeFunctionTable[k].inputRule, r.in) << r.name;
    EXPECT_EQ(kOpcodeFunctionTable[k].outputRule, r.out) << r.name;
  }
  // A mere beginning of a name does not match.
  EXPECT_EQ(findOpcodeFunctionRow("plu", -1), -1);
  // The length limits what is compared: the first 4 characters of "plusx" are "plus".
  EXPECT_EQ(findOpcodeFunctionRow("plusx", 4), findOpcodeFunctionRow("plus", -1));
  EXPECT_EQ(findOpcodeFunctionRow("", -1), -1);
  EXPECT_STREQ(opcodeFunctionNameFromTable(RUX_op_pushj), "i");
  EXPECT_STREQ(opcodeFunctionNameFromTable(RUX_op_showwithvarname), "disp");
  EXPECT_STREQ(opcodeFunctionNameFromTable(RUX_op_fieldname), "fieldnames");
  EXPECT_EQ(opcodeFunctionNameFromTable(RUX_op_getvar), nullptr);
}

TEST_F(CodegenTest, OpcodeNames) {
  char buf[kVariableNameBytes];
  auto name = [&](int32_t op, bool form) {
    // The buffer is filled with 'x' beforehand, so the loop below proves that opcodeName itself
    // zeroes the rest of the field after the name.
    std::memset(buf, 'x', sizeof buf);
    opcodeName(c, op, form, buf);
    for (size_t i = strnlen(buf, sizeof buf); i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0);
    return std::string(buf, strnlen(buf, sizeof buf));
  };
  EXPECT_EQ(name(RUX_op_plus, false), "plus");
  // With form set, an operator gives its sign, and an opcode without one, such as sin, keeps its
  // function name. Both plus and uminus have short signs that do not identify the opcode by
  // themselves.
  EXPECT_EQ(name(RUX_op_plus, true), "+");
  EXPECT_EQ(name(RUX_op_uminus, true), "-");
  EXPECT_EQ(name(RUX_op_ctranspose, true), "'");
  EXPECT_EQ(name(RUX_op_sin, true), "sin");
  EXPECT_EQ(name(RUX_op_pushj, false), "i");
  EXPECT_EQ(name(RUX_op_getvar, false), "");
  // Numbers from kFirstBuiltinOpcode on are looked up among the registered built-ins; a number
  // without an entry gives an empty name.
  EXPECT_EQ(name(kFirstBuiltinOpcode + kRec, false), "rec");
  EXPECT_EQ(name(kFirstBuiltinOpcode + 999, false), "");
}

// The functions are numbered in one sequence: first the rows of the opcode-function table, then
// the registered built-ins, and a null pointer marks the end. Operators form a sequence of their
// own, chosen by the last argument. The group pointer may be null.
TEST_F(CodegenTest, CallableNames) {
  const char* group = nullptr;
  EXPECT_STREQ(nthBuiltinName(c, 0, &group, false), "abs");
  EXPECT_STREQ(group, "ORV");
  EXPECT_STREQ(nthBuiltinName(c, kOpcodeFunctionRows - 1, &group, false), "zeros");
  EXPECT_STREQ(nthBuiltinName(c, kOpcodeFunctionRows, &group, false), "rec");
  EXPECT_STREQ(group, "ORV");
  EXPECT_EQ(nthBuiltinName(c, kOpcodeFunctionRows + 1, &group, false), nullptr);
  EXPECT_STREQ(nthBuiltinName(c, 0, nullptr, true), ";");
  EXPECT_STREQ(nthBuiltinName(c, kOperatorRows - 1, nullptr, true), ".'");
  EXPECT_EQ(nthBuiltinName(c, kOperatorRows, nullptr, true), nullptr);

  // Group headers name the rows after them; hooks and headers are skipped.
  BuiltinEntry more[5] = {};
  std::strcpy(more[0].name, "@plots");
  std::strcpy(more[1].name, "plotx");
  std::strcpy(more[2].name, "+write");
  std::strcpy(more[3].name, "!safe");
  more[1].fn = entryFn(&RecordingVm::record);
  std::strcpy(more[4].name, "");
  BuiltinEntry table[4] = {};
  std::memcpy(&table[0], &more[0], sizeof more[0]);
  std::memcpy(&table[1], &more[1], sizeof more[1]);
  std::memcpy(&table[2], &more[3], sizeof more[3]);
  std::strcpy(table[3].name, "");
  // Two headers, each followed by one function; the last entry stays zeroed and its empty name
  // ends the table. A header takes no number, so plotx and _under follow rec directly, and the
  // header's name without its mark becomes their group.
  BuiltinEntry withSafe[5] = {};
  std::memcpy(&withSafe[0], &more[0], sizeof more[0]);
  std::memcpy(&withSafe[1], &more[1], sizeof more[1]);
  std::memcpy(&withSafe[2], &more[3], sizeof more[3]);
  std::strcpy(withSafe[3].name, "_under");
  withSafe[3].fn = entryFn(&RecordingVm::record);
  ASSERT_EQ(registerFunctionTable(c, withSafe, false), 0);
  EXPECT_STREQ(nthBuiltinName(c, kOpcodeFunctionRows + 1, &group, false), "plotx");
  EXPECT_STREQ(group, "plots");
  EXPECT_STREQ(nthBuiltinName(c, kOpcodeFunctionRows + 2, &group, false), "_under");
  EXPECT_STREQ(group, "safe");
  EXPECT_EQ(nthBuiltinName(c, kOpcodeFunctionRows + 3, &group, false), nullptr);
}

// ---------------------------------------------------------------------------
// The variable table

TEST(VariableTable, LookupFindsAddsAndRefuses) {
  EngineBlock e{64 * 1024};
  char names[kVariableNameBytes * 3] = {};
  int32_t count = 0, index = -1, kind = -1, pos = 0;
  // Position and index are reset for each lookup, but names and count are kept, so the calls below
  // build on each other.
  auto look = [&](const char* text, int32_t capacity, bool refuse) {
    pos = 0;
    index = -1;
    return lookupVariable(text, int32_t(std::strlen(text)), &pos, names, &count, capacity, refuse, &index, &kind,
                          e.ctx);
  };
  // Reading stops at the character that cannot belong to a name, here the '+' at position 5, and
  // leaves the position there.
  EXPECT_EQ(look("alpha+1", 3, false), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(look("varargin", 3, false), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(look("alpha", 3, false), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 2);
  // With refuse set, a name already in the table is an error instead of a hit, and the count is
  // unaffected by lookups that find their name.
  EXPECT_EQ(look("alpha", 3, true), 109);
  EXPECT_EQ(look("varargout", 3, false), 0);
  EXPECT_EQ(kind, 2);
  // alpha, varargin and varargout fill the three slots. A capacity of 0 is reported differently,
  // as having no table at all.
  EXPECT_EQ(look("beta", 3, false), 94);  // full
  EXPECT_EQ(look("beta", 0, false), 101);
  EXPECT_EQ(look("1x", 3, false), 75);
  const std::string name32(32, 'n'), name33(33, 'n');
  char wide[kVariableNameBytes * 2] = {};
  int32_t wideCount = 0;
  pos = 0;
  EXPECT_EQ(lookupVariable(name32.c_str(), 32, &pos, wide, &wideCount, 2, false, &index, nullptr, e.ctx), 0);
  EXPECT_EQ(findVariableName(wide, wideCount, name32.c_str(), 32), 0);
  pos = 0;
  // One of the two slots is still free, so the error comes from the length of 33 and not from a
  // full table.
  EXPECT_EQ(lookupVariable(name33.c_str(), 33, &pos, wide, &wideCount, 2, false, &index, nullptr, e.ctx), 117);
  EXPECT_EQ(findVariableName(names, count, "alph", 4), -1);
  // A missing table gives the same error as a capacity of 0, whatever capacity is stated.
  EXPECT_EQ(lookupVariable("x", 1, &pos, nullptr, &count, 3, false, nullptr, nullptr, e.ctx), 101);
}

TEST_F(CodegenTest, HeaderlessTextErrorsOfTheVariableTable) {
  // The one slot is taken by a, so y finds the table full. With a capacity of 0 the error is the
  // one for a missing table, and with 16 there is room again, so the last error is due to the
  // name's length.
  vars({"a"});
  capacity = 1;
  EXPECT_EQ(compileText("y = 1;", 0), 94);
  capacity = 0;
  EXPECT_EQ(compileText("y = 1;", 0), 101);
  capacity = 16;
  EXPECT_EQ(compileText(std::string(33, 'v') + " = 1;", 0), 117);
}

}  // namespace
