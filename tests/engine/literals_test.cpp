// Inline value opcodes run by the virtual machine: the value each literal
// pushes, stack moves, lists, text written to descriptor 1, conversions to
// integer classes, the version text and assertions.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/loop_fixture.h"

namespace {

// Assembles short instruction sequences, runs them from word 0 to the closing abort and compares
// the returned status plus what the run left behind. Single values go through the recording
// built-in, so the expected results are the exact texts that describe produces. Cases about
// several stack values, status codes or output read the value stack and the host's captured bytes
// instead. Two tests call an opcode's handler directly with a hand-made step, because they need a
// stack state prepared in C++.
class LiteralTest : public ::testing::Test, public RecordingVm {
 protected:
  // Runs the code built by emit, then "rec" of the top value.
  int32_t runAndRecord(const std::function<void(AsmBuilder&)>& emit) {
    // A test may call this several times, as the alignment loop does; without clearing, texts of
    // earlier runs would break the comparison with a one-element vector.
    seen.clear();
    AsmBuilder a = assembler();
    emit(a);
    // One input and no outputs: rec takes the top value off the stack and leaves nothing in its
    // place.
    a.call(kRec, 1, 0).op("abort");
    load(a);
    return runToEnd(0);
  }
  // Runs the code as it is (ended by abort) and leaves the values in place.
  int32_t run(const std::function<void(AsmBuilder&)>& emit) {
    // Neither the stack nor the captured output is reset here, so a test that runs code repeatedly
    // drops values or clears the host itself.
    AsmBuilder a = assembler();
    emit(a);
    a.op("abort");
    load(a);
    return runToEnd(0);
  }
};

struct LiteralCase {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  std::function<void(AsmBuilder&)> emit;
  // Compared character by character with the text from describe, so type prefix, sign and quoting
  // all count.
  std::string value;
};

// A fresh machine is built for each table row, so seen starts empty and no value carries over
// between cases.
class PushTest : public ::testing::TestWithParam<LiteralCase>, public RecordingVm {};

TEST_P(PushTest, PushesItsValue) {
  const LiteralCase& t = GetParam();
  AsmBuilder a = assembler();
  t.emit(a);
  a.call(kRec, 1, 0).op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  // Comparing the whole vector also proves that rec ran exactly once.
  EXPECT_EQ(seen, std::vector<std::string>{t.value});
  // rec removes one value, so anything still here means the opcode pushed more than its result.
  EXPECT_EQ(values(), 0);
}

using A = AsmBuilder;
// Worked values: 300.9 truncates to 300, and 300 - 256 gives int8 44; 70000 - 65536 gives int16
// 4464; -1.7 truncates to -1, which is uint8 255. Doubles far outside the 32-bit or 64-bit range
// are expected at the nearest limit, and NaN at 0. A literal of -1 has all 64 bits set, hence
// 18446744073709551615. An empty string is 0x0, so describe prints its size rather than quotes.
const LiteralCase kPushes[] = {
    {"Push0", [](A& a) { a.op("push0"); }, "0"},
    {"Push1", [](A& a) { a.op("push1"); }, "1"},
    {"Pushj", [](A& a) { a.op("pushj"); }, "0+1i"},
    {"Pushpi", [](A& a) { a.op("pushpi"); }, "3.141592653589793"},
    {"Pushrealint", [](A& a) { a.op("pushrealint", -32768); }, "-32768"},
    {"Pushintimag", [](A& a) { a.op("pushintimag", -3); }, "0-3i"},
    {"PushintimagZeroIsReal", [](A& a) { a.op("pushintimag", 0); }, "0"},
    {"Pushreal", [](A& a) { a.dbl("-pushreal", 0.1); }, "0.1"},
    {"PushrealNegativeZero", [](A& a) { a.dbl("-pushreal", -0.0); }, "-0"},
    {"Pushimag", [](A& a) { a.dbl("-pushimag", 2.5); }, "0+2.5i"},
    {"Pushsinglereal", [](A& a) { a.dbl("-pushsinglereal", 0.1); }, "single 0.1"},
    {"PushsinglerealOverflows", [](A& a) { a.dbl("-pushsinglereal", 1e300); }, "single inf"},
    {"Pushsingleimag", [](A& a) { a.dbl("-pushsingleimag", -2); }, "single 0-2i"},
    {"Pushint32lit", [](A& a) { a.op(RUX_op_pushint32lit, -70000); }, "int32 -70000"},
    {"Pushuint32lit", [](A& a) { a.op(RUX_op_pushuint32lit, 4000000000u); }, "uint32 4000000000"},
    {"Pushint64lit", [](A& a) { a.op(RUX_op_pushint64lit, int64_t(-9000000000000000000)); },
     "int64 -9000000000000000000"},
    {"Pushuint64lit", [](A& a) { a.op(RUX_op_pushuint64lit, int64_t(-1)); }, "uint64 18446744073709551615"},
    {"Pushstring", [](A& a) { a.text8("-pushstring", "abc"); }, "'abc'"},
    // Each byte is one character, zero-extended (no decoding).
    {"PushstringHighBytes", [](A& a) { a.text8("-pushstring", "\xc3\xa9"); }, "'\\195\\169'"},
    {"PushstringEmpty", [](A& a) { a.text8("-pushstring", ""); }, "char 0x0"},
    {"Pushwstring", [](A& a) { a.text16("pushwstring", u"A\u20ac"); }, "'A\\8364'"},
    {"PushwstringEmpty", [](A& a) { a.text16("pushwstring", u""); }, "char 0x0"},
    {"Pushvoid", [](A& a) { a.op("pushvoid"); }, "void"},
    {"Pushemptya", [](A& a) { a.op("pushemptya"); }, "[]"},
    {"Info", [](A& a) { a.op("info"); }, "'ORV 4.5.1'"},
    {"Makelist", [](A& a) { a.op("push1").text8("-pushstring", "ab").op("makelist", 2); }, "{1,'ab'}"},
    {"MakelistEmpty", [](A& a) { a.op("makelist", 0); }, "{}"},
    {"Addtolist", [](A& a) { a.op("push1").op("makelist", 1).op("pushrealint", 2).op("addtolist"); }, "{1,2}"},
    {"RealOfComplex", [](A& a) { a.op("pushj").op("real"); }, "0"},
    {"RealOfReal", [](A& a) { a.dbl("-pushreal", -2.5).op("real"); }, "-2.5"},
    {"RealOfSingle", [](A& a) { a.dbl("-pushsingleimag", 2).op("real"); }, "single 0"},
    // Conversions truncate toward zero and keep the low bits.
    {"Int8Wraps", [](A& a) { a.dbl("-pushreal", 300.9).op("int8"); }, "int8 44"},
    {"Uint8OfNegative", [](A& a) { a.dbl("-pushreal", -1.7).op("uint8"); }, "uint8 255"},
    {"Int16OfInt32", [](A& a) { a.op(RUX_op_pushint32lit, 70000).op("int16"); }, "int16 4464"},
    {"Uint16OfChar", [](A& a) { a.text8("-pushstring", "A").op("uint16"); }, "uint16 65"},
    {"Int32OfHuge", [](A& a) { a.dbl("-pushreal", 1e30).op("int32"); }, "int32 2147483647"},
    {"Int32OfNegativeHuge", [](A& a) { a.dbl("-pushreal", -1e30).op("int32"); }, "int32 -2147483648"},
    {"Uint32OfBig", [](A& a) { a.dbl("-pushreal", 3e9).op("uint32"); }, "uint32 3000000000"},
    {"Int64OfNaN", [](A& a) { a.dbl("-pushreal", std::numeric_limits<double>::quiet_NaN()).op("int64"); },
     "int64 0"},
    {"Int64OfMinusInf", [](A& a) { a.dbl("-pushreal", -std::numeric_limits<double>::infinity()).op("int64"); },
     "int64 -9223372036854775808"},
    {"Uint64OfInf", [](A& a) { a.dbl("-pushreal", std::numeric_limits<double>::infinity()).op("uint64"); },
     "uint64 18446744073709551615"},
    {"Uint8RelabelsInt8", [](A& a) { a.op("pushrealint", -1).op("int8").op("uint8"); }, "uint8 255"},
};

// The row's own name replaces the default numeric index, so a failure report shows which opcode
// broke.
INSTANTIATE_TEST_SUITE_P(Literals, PushTest, ::testing::ValuesIn(kPushes),
                         [](const ::testing::TestParamInfo<LiteralCase>& i) { return std::string(i.param.name); });

TEST_F(LiteralTest, DoubleOperandsAreReadAtEveryAlignment) {
  // The nops before the opcode put the operand on an 8-byte boundary
  // wherever the instruction starts.
  for (int32_t lead = 0; lead < 4; ++lead) {
    ASSERT_EQ(runAndRecord([&](A& a) {
                // Each extra nop moves the start of the push instruction by one nop, so the four
                // passes give four different starting positions.
                for (int32_t i = 0; i < lead; ++i) a.op("nop");
                a.dbl("-pushreal", 1.25);
              }),
              0);
    EXPECT_EQ(seen, std::vector<std::string>{"1.25"}) << lead << " leading nops";
  }
}

// The stack starts as 1, 2, 3 with 3 on top. The first operand says how far down to begin and the
// second how many values to take from there upwards: pickn 3, 2 copies 1 and 2 onto the top, while
// rolln 3, 2 moves them there and leaves 3, 1, 2. A count of 0 changes nothing.
TEST_F(LiteralTest, PicknAndRolln) {
  struct Case {
    std::function<void(A&)> emit;
    std::vector<double> stack;  // deepest first
  } cases[] = {
      {[](A& a) { a.op("pickn", 3, 1); }, {1, 2, 3, 1}},     // depth 2 onto the top
      {[](A& a) { a.op("pickn", 3, 2); }, {1, 2, 3, 1, 2}},  // a, b, c, a, b
      {[](A& a) { a.op("pickn", 2, 2); }, {1, 2, 3, 2, 3}}, {[](A& a) { a.op("pickn", 0, 0); }, {1, 2, 3}},
      {[](A& a) { a.op("rolln", 3, 1); }, {2, 3, 1}},  // b, c, a
      {[](A& a) { a.op("rolln", 3, 2); }, {3, 1, 2}},  // c, a, b
      {[](A& a) { a.op("rolln", 2, 0); }, {1, 2, 3}},       {[](A& a) { a.op("rolln", 1, 0).op("pop"); }, {1, 2}},
  };
  for (const Case& t : cases) {
    // run keeps its results on the stack, so those of the previous case must go or the size check
    // below would count them too.
    dropValues(c, 0, values());
    ASSERT_EQ(run([&](A& a) {
                a.op("push1").op("pushrealint", 2).op("pushrealint", 3);
                t.emit(a);
              }),
              0);
    // Stops at a wrong count before the contents are compared.
    ASSERT_EQ(values(), int32_t(t.stack.size()));
    EXPECT_EQ(topScalars(c, values()), t.stack);
  }
}

TEST_F(LiteralTest, PicknPastTheValuesFails) {
  // Only one value exists, so reaching 400 deep must end in a status instead of a read below the
  // stack.
  EXPECT_EQ(run([](A& a) { a.op("push1").op("pickn", 400, 1); }), stIllegal);
}

TEST_F(LiteralTest, DispstringWritesTheBytesToStandardOutput) {
  ASSERT_EQ(run([](A& a) { a.text8("-dispstring", "hi\xc3\xa9").text8("-dispstring", ""); }), 0);
  // The two bytes above 127 arrive unchanged, and the second, empty text adds nothing, not even a
  // line end.
  EXPECT_EQ(host->raw[1], "hi\xc3\xa9");
  EXPECT_EQ(values(), 0);
}

TEST_F(LiteralTest, DispwstringWritesTheRawCharacters) {
  ASSERT_EQ(run([](A& a) { a.text16("-dispwstring", u"AB"); }), 0);
  // Each character is written as two bytes, low byte first. The explicit length is needed because
  // the literal contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(host->raw[1], std::string("A\0B\0", 4));
  // Captured output accumulates across runs.
  host->clearOutput();
  ASSERT_EQ(run([](A& a) { a.text16("-dispwstring", u"\u20ac"); }), 0);
  // 0x20ac comes out as ac, then 20.
  EXPECT_EQ(host->raw[1], std::string("\xac\x20", 2));
  // Longer than one staging buffer: delivered completely and in order.
  host->clearOutput();
  std::u16string longText(300, u'x');
  // A different last character shows whether the tail arrived in its place.
  longText[299] = u'y';
  ASSERT_EQ(run([&](A& a) { a.text16("-dispwstring", longText); }), 0);
  // 300 characters of two bytes each. This has to be an ASSERT, since substr(596) throws on a text
  // shorter than that.
  ASSERT_EQ(host->raw[1].size(), 600u);
  EXPECT_EQ(host->raw[1].substr(596), std::string("x\0y\0", 4));
}

TEST_F(LiteralTest, DisplayFollowsRedirection) {
  // Descriptor 1 is sent to 2. Both captures are checked below, so text delivered to both would
  // fail as well.
  ASSERT_EQ(setRedirect(c, 1, 2, false), 0);
  ASSERT_EQ(run([](A& a) { a.text8("-dispstring", "err"); }), 0);
  EXPECT_EQ(host->raw[1], "");
  EXPECT_EQ(host->raw[2], "err");
}

TEST_F(LiteralTest, AssertPassesOrAnswers211) {
  EXPECT_EQ(run([](A& a) { a.op("push1").op(RUX_op_assert); }), 0);
  // A passing assertion consumes its condition.
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(run([](A& a) { a.op("push0").op(RUX_op_assert); }), stAssert);
  // An empty condition is false.
  EXPECT_EQ(run([](A& a) { a.op("pushemptya").op(RUX_op_assert); }), stAssert);
  // A vector built from 1 and 0 is no single condition, so the answer is a type status and not
  // stAssert.
  EXPECT_EQ(run([](A& a) { a.op("push1").op("push0").op("makevec", 2).op("discardcount").op(RUX_op_assert); }),
            stWrongBoolType);
}

TEST_F(LiteralTest, ConversionsOfListsTryTheOverload) {
  const char* ops[] = {"int8", "uint64", "real"};
  for (const char* op : ops) {
    // Removes whatever the previous opcode left behind after failing.
    dropValues(c, 0, values());
    EXPECT_EQ(run([&](A& a) { a.op("push1").op("makelist", 1).op(op); }), stWrongTypeArg) << op;
  }
}

TEST_F(LiteralTest, ShowOfAnObjectAsksForItsDisp) {
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
  // makeList built an ordinary list; overwriting this header field is what turns it into an object
  // for the handler.
  valueHeaderAt(c, 0)->w2 = -2;  // a class name
  const ORVInstr word = RUX_op_show;
  // The instruction is a single word, so the position after it and the end of the code are the
  // same address.
  VmStep s{&word, &word + 1, &word + 1, RUX_op_show, false};
  EXPECT_EQ(opcodeDispatch().handler[RUX_op_show](c, &s), stWrongTypeArg);
  EXPECT_EQ(values(), 1);  // left for the method
}

TEST_F(LiteralTest, SetshowvarOfVoidShowsNothing) {
  // x = f() where f returned nothing: the stack is as before the call and
  // nothing is displayed.
  ASSERT_EQ(run([](A& a) { a.op("pushrealint", 4).op("pushvoid").op("setshowvar", 1); }), 0);
  EXPECT_EQ(values(), 1);
  // The void is gone, and the 4 pushed before it is on top again with its value intact.
  EXPECT_EQ(scalarAt(c, 0), 4);
  EXPECT_EQ(host->raw[1], "");
}

TEST_F(LiteralTest, PushesAnswerStackOverflowWhenFull) {
  // A value stack whose descriptors are all used: every push answers 1.
  while (pushEmpty(c) == 0) {
  }
  const char* ops[] = {"push0", "pushj", "pushpi", "pushvoid", "pushemptya", "info"};
  for (const char* op : ops) {
    // Taken before the call to prove that a refused push uses up no descriptor.
    const int32_t used = c->descUsed;
    AsmBuilder a;
    a.op(op);
    const std::vector<ORVInstr>& w = a.finish();
    // Calling the handler directly tests just this one push on the full stack. The end comes from
    // w.size(), since finish may yield more than the opcode word.
    VmStep s{w.data(), w.data() + 1, w.data() + w.size(), w[0], false};
    EXPECT_EQ(opcodeDispatch().handler[w[0]](c, &s), stStackOverflow) << op;
    EXPECT_EQ(c->descUsed, used) << op;
  }
}

}  // namespace
