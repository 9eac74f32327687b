// Ranges and for loops (makevec, getcount, getfor, discardcount) and switch
// cases (jumpifdiff): the operations on hand-built values, then whole loops
// and switches run by the virtual machine.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/loops.h"
#include "tests/engine/loop_fixture.h"

namespace {

using Pusher = std::function<void(EngineContext*)>;

// ---------------------------------------------------------------------------
// Pushes for the tables

Pusher num(double x) {
  // ASSERT_EQ expands to a bare return, so the lambda must return void. A failed push leaves only
  // the lambda, and the calling test then goes on with a value missing from the stack.
  return [x](EngineContext* c) { ASSERT_EQ(pushRealScalar(c, x), 0); };
}
// The imaginary part is stored even when it is zero, so cplx(1, 0) stays complex and is described
// as 1+0i, not as 1.
Pusher cplx(double re, double im) {
  return [re, im](EngineContext* c) { ASSERT_EQ(pushMatrix(c, 1, 1, {re}, {im}), 0); };
}
// The arguments after the context are the width in bytes, whether the class is unsigned, and the
// value.
Pusher i8(int64_t v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushIntScalar(c, 1, false, v), 0); };
}
Pusher u8(int64_t v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushIntScalar(c, 1, true, v), 0); };
}
Pusher i64(int64_t v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushIntScalar(c, 8, false, v), 0); };
}
// The value travels as its 64-bit pattern: 18446744073709551615 goes in as -1, and the unsigned
// flag makes it read back as the large number.
Pusher u64(uint64_t v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushIntScalar(c, 8, true, int64_t(v)), 0); };
}
// The text is one byte long and has no terminator, so the address of the captured character is
// enough.
Pusher ch(char x) {
  return [x](EngineContext* c) { ASSERT_EQ(pushText(c, 1, &x), 0); };
}
Pusher sgl(float x) {
  return [x](EngineContext* c) { ASSERT_EQ(pushSingle(c, x), 0); };
}
// The vector is captured by value because the pushers sit in tables and run long after the
// argument that built them is gone.
Pusher row(std::vector<double> v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushMatrix(c, 1, int32_t(v.size()), v), 0); };
}
Pusher i8row(std::vector<int64_t> v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushIntArray(c, 1, false, {1, int32_t(v.size())}, v), 0); };
}
// An object: a list whose ListKind names a class.
Pusher object() {
  return [](EngineContext* c) {
    ASSERT_EQ(pushRealScalar(c, 1), 0);
    ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
    // The list has to be finished first, since this overwrites a header word of the value makeList
    // left on top. With it, makevec and getfor both answer stWrongTypeArg.
    valueHeaderAt(c, 0)->w2 = -2;
  };
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Ranges: makevec, then getcount to the end; discardcount on a copy of the
// fresh range vector.

struct RangeCase {
  // Becomes the last part of the generated test name, so it must be unique within the table and
  // consist of letters and digits.
  const char* name;
  std::vector<Pusher> bounds;  // a, [s,] b
  int32_t status;              // of makevec
  // The describe() text of each element in loop order. It is empty both for a range without
  // elements and for one that makevec refuses.
  std::vector<std::string> values;
};

// A new fixture is built for each row, so the descriptor counts below start from an empty stack.
class RangeTest : public ::testing::TestWithParam<RangeCase> {
 protected:
  EngineBlock e{256 * 1024};
  // Members are initialised in order of declaration, so the block must stay above the pointer
  // taken from it.
  EngineContext* c = e.ctx;
};

// The bounds become one range vector, which is then used twice: discardcount turns a copy into the
// last element, and getcount walks the vector itself. Both must agree with the same list of
// values, since the two operations are alternatives for the same loop.
TEST_P(RangeTest, LoopGivesTheRangeElementsAndDiscardcountTheLast) {
  const RangeCase& t = GetParam();
  for (const Pusher& p : t.bounds) p(c);
  const int32_t n = int32_t(t.bounds.size());
  ASSERT_EQ(opMakevec(c, n), t.status);
  if (t.status != 0) {
    EXPECT_EQ(c->descUsed, 3 * n);  // the bounds stay for the error path
    return;
  }
  // A value takes three descriptors, so 3 means that two or three bounds were replaced by exactly
  // one range vector.
  ASSERT_EQ(c->descUsed, 3);

  // discardcount replaces its operand by the result, so it gets a duplicate of the top value and
  // the fresh vector stays below for the getcount loop.
  ASSERT_EQ(pickValues(c, 0, 1), 0);
  ASSERT_EQ(opDiscardcount(c), 0);
  // A range without elements gives void instead of a number. With the row 1:5 the result is 5.
  EXPECT_EQ(describe(c, 0), t.values.empty() ? "void" : t.values.back());
  dropValues(c, 0, 1);

  std::vector<std::string> got;
  // The bound only keeps a loop that never finishes from hanging the test; the longest row has
  // eleven elements.
  for (int i = 0; i < 1000; ++i) {
    bool finished = false;
    // getcount works on the top value: it advances the range vector in place and pushes the
    // current element above it. The element therefore has to be dropped before the next call, or
    // that call would take the element for the vector.
    ASSERT_EQ(opGetcount(c, &finished), 0);
    if (finished) break;
    got.push_back(describe(c, 0));
    dropValues(c, 0, 1);
  }
  EXPECT_EQ(got, t.values);
  // Once finished it stays finished, and nothing was left above the vector.
  bool finished = false;
  EXPECT_EQ(opGetcount(c, &finished), 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(c->descUsed, 3);
}

// Integer rows show the end test working without wrapping: int8 120:5:127 gives 120 and 125,
// because 130 does not fit the class, and uint8 10:200:255 gives 10 and 210. A double among
// integer bounds makes the elements doubles, so uint8 5 down to 3 by a double -1 gives plain 5, 4,
// 3. An int8 step with uint8 bounds keeps uint8.
const RangeCase kRanges[] = {
    {"OneToFive", {num(1), num(5)}, 0, {"1", "2", "3", "4", "5"}},
    {"OneToZeroIsEmpty", {num(1), num(0)}, 0, {}},
    {"FiveToOneIsEmpty", {num(5), num(1)}, 0, {}},
    {"CountDown", {num(3), num(-1), num(1)}, 0, {"3", "2", "1"}},
    {"HalfSteps", {num(1), num(0.5), num(2)}, 0, {"1", "1.5", "2"}},
    // The loop runs numel(0:0.1:0.3) = 4 times, with the range's own
    // elements (repeated additions).
    {"TenthsToPointThree", {num(0), num(0.1), num(0.3)}, 0, {"0", "0.1", "0.2", "0.30000000000000004"}},
    {"TenthsToOne",
     {num(0), num(0.1), num(1)},
     0,
     {"0", "0.1", "0.2", "0.30000000000000004", "0.4", "0.5", "0.6", "0.7", "0.7999999999999999",
      "0.8999999999999999", "0.9999999999999999"}},
    {"FractionalStop", {num(1), num(3.5)}, 0, {"1", "2", "3"}},
    {"NaNStopIsEmpty", {num(1), num(kNaN)}, 0, {}},
    // A zero step does what the range value does: no element, or 53.
    {"ZeroStepOnTheStop", {num(1), num(0), num(1)}, 0, {}},
    {"ZeroStepAwayFromTheStop", {num(3), num(0), num(1)}, 0, {}},
    {"ZeroStepTowardsTheStop", {num(1), num(0), num(5)}, stObjTooLarge, {}},
    {"InfiniteStop", {num(1), num(kInf)}, stObjTooLarge, {}},
    // Complex bounds.
    {"ComplexStart", {cplx(1, 2), num(3)}, 0, {"1+2i", "2+2i", "3+2i", "4+2i", "5+2i"}},
    {"ComplexStopIsIgnored", {num(1), cplx(3, 4)}, 0, {"1", "2", "3"}},
    {"ComplexWithZeroImaginary", {cplx(1, 0), num(3)}, 0, {"1+0i", "2+0i", "3+0i"}},
    {"ComplexSingleElement", {cplx(1, 1), cplx(1, 1)}, 0, {"1+1i"}},
    {"RealSingleElementWithComplexStep", {num(1), cplx(0, 1), num(1)}, 0, {"1"}},
    // Integer classes step in their width and stop without wrapping.
    {"Uint8ToTheTop",
     {u8(250), u8(255)},
     0,
     {"uint8 250", "uint8 251", "uint8 252", "uint8 253", "uint8 254", "uint8 255"}},
    {"Int8DownToTheBottomOnce", {i8(-128), i8(-1), i8(-128)}, 0, {"int8 -128"}},
    {"Int8WithDoubleStepIsDouble", {i8(-128), num(-1), i8(-128)}, 0, {"-128"}},
    {"Uint8DownWithSignedStep", {u8(5), i8(-1), u8(3)}, 0, {"uint8 5", "uint8 4", "uint8 3"}},
    {"Uint8DownWithDoubleStep", {u8(5), num(-1), u8(3)}, 0, {"5", "4", "3"}},
    {"Uint8DownByThree", {u8(10), i8(-3), u8(0)}, 0, {"uint8 10", "uint8 7", "uint8 4", "uint8 1"}},
    {"Uint8DownEmpty", {u8(3), i8(-1), u8(5)}, 0, {}},
    {"Int8UpStopsBeforeWrapping", {i8(120), i8(5), i8(127)}, 0, {"int8 120", "int8 125"}},
    {"Int8DownStopsBeforeWrapping", {i8(-120), i8(-5), i8(-128)}, 0, {"int8 -120", "int8 -125"}},
    {"Int8Empty", {i8(1), i8(0)}, 0, {}},
    {"Int64AtTheTop",
     {i64(9223372036854775806), i64(9223372036854775807)},
     0,
     {"int64 9223372036854775806", "int64 9223372036854775807"}},
    {"Uint64AtTheTop",
     {u64(18446744073709551614ull), u64(18446744073709551615ull)},
     0,
     {"uint64 18446744073709551614", "uint64 18446744073709551615"}},
    {"Uint8LargeUnsignedStep", {u8(10), u8(200), u8(255)}, 0, {"uint8 10", "uint8 210"}},
    {"Chars", {ch('a'), ch('c')}, 0, {"uint16 97", "uint16 98", "uint16 99"}},
    {"Int8WithDoubleBound", {i8(1), num(3)}, 0, {"1", "2", "3"}},
    {"SingleWithDoubleBound", {sgl(1), num(3)}, 0, {"1", "2", "3"}},
    // Bounds that make no range.
    {"Int8ZeroStep", {i8(1), i8(0), i8(5)}, stDataOverflow, {}},
    {"NonScalarDouble", {row({1, 2}), num(5)}, stWrongType, {}},
    {"Singles", {sgl(1), sgl(3)}, stWrongType, {}},
    {"NonScalarInteger", {i8row({1, 2}), i8(5)}, stNonScalarArg, {}},
    {"Object", {object(), num(5)}, stWrongTypeArg, {}},
};

// The generator takes the row's name in place of its index, so a failure names the case, as in
// HalfSteps.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

// Serves the tests that need more than one table row can say, for ranges as well as for getfor.
class LoopOpsTest : public ::testing::Test {
 protected:
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;
};

// Counts the same range in two ways, by doubleRangeCount and by running getcount until it
// finishes. A difference would make a loop run more or fewer times than the range value has
// elements.
TEST_F(LoopOpsTest, LoopCountAgreesWithTheRangeCount) {
  // Steps whose additions drift either way of the stop.
  const double cases[][3] = {{0, 0.1, 0.3}, {0, 0.1, 1},     {1, -0.1, 0},          {0, 0.7, 7},
                             {-1, 0.2, 1},  {0, 1.0 / 3, 1}, {1e15, 0.25, 1e15 + 5}};
  // The last row works at a magnitude where neighbouring doubles are 0.125 apart, so a step of
  // 0.25 is still exact and 5 / 0.25 + 1 gives 21 elements.
  for (const auto& r : cases) {
    int32_t count = -1;
    // The count function takes start, stop, step, while the rows and the stack hold start, step,
    // stop; hence r[2] before r[1].
    ASSERT_EQ(doubleRangeCount(r[0], r[2], r[1], &count), 0);
    ASSERT_EQ(pushRealScalar(c, r[0]), 0);
    ASSERT_EQ(pushRealScalar(c, r[1]), 0);
    ASSERT_EQ(pushRealScalar(c, r[2]), 0);
    ASSERT_EQ(opMakevec(c, 3), 0);
    int32_t steps = 0;
    // x repeats the additions outside the engine and serves as the expected element.
    double x = r[0], lastPushed = 0;
    for (;;) {
      bool finished = false;
      ASSERT_EQ(opGetcount(c, &finished), 0);
      if (finished) break;
      ASSERT_EQ(getRealScalar(c, 0, &lastPushed), 0);
      // The comparison is exact on purpose. Eight additions of 0.1 give 0.7999999999999999, while
      // 8 * 0.1 gives 0.8, so an element computed by multiplication would be caught here.
      EXPECT_EQ(lastPushed, x) << "element " << steps;  // repeated additions
      x = x + r[1];
      dropValues(c, 0, 1);
      ++steps;
    }
    EXPECT_EQ(steps, count) << r[0] << ":" << r[1] << ":" << r[2];
    // Removes the range vector, so the next row again starts on an empty stack.
    dropValues(c, 0, 1);
  }
}

TEST_F(LoopOpsTest, RangeCounts) {
  int32_t n = -1;
  EXPECT_EQ(doubleRangeCount(1, 5, 1, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(doubleRangeCount(0, 0.3, 0.1, &n), 0);
  EXPECT_EQ(n, 4);
  // The largest count that fits: 1 to 2147483647 has exactly 2147483647 elements. Starting at 0
  // adds one more, which no longer fits an int32_t and gives stObjTooLarge.
  EXPECT_EQ(doubleRangeCount(1, 2147483647, 1, &n), 0);
  EXPECT_EQ(n, 2147483647);
  EXPECT_EQ(doubleRangeCount(0, 2147483647, 1, &n), stObjTooLarge);
  EXPECT_EQ(doubleRangeCount(1, 1, 0, &n), 0);  // NaN count: no element
  EXPECT_EQ(n, 0);
  // A NaN bound is not an error; it just leaves the range without elements.
  EXPECT_EQ(doubleRangeCount(kNaN, 1, 1, &n), 0);
  EXPECT_EQ(n, 0);
  // The direction of an infinite step counts too: 4 / -inf is a zero, and a bare floor(quotient) +
  // 1 would report one element.
  EXPECT_EQ(doubleRangeCount(1, 5, -kInf, &n), 0);
  EXPECT_EQ(n, 0);
  // (1+2i):3 walks along b - a; a step across it gives one element; a step
  // away none.
  EXPECT_EQ(complexRangeCount(1, 2, 3, 2, 1, 0, &n), 0);
  // The arguments are pairs of real and imaginary part, for start, stop and step in that order.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(complexRangeCount(0, 0, 3, 0, 0, 1, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(complexRangeCount(0, 0, 3, 0, -1, 0, &n), 0);
  EXPECT_EQ(n, 0);
  // Differs from the real count above, where 1:0:1 has no element: a zero complex step counts the
  // start alone.
  EXPECT_EQ(complexRangeCount(0, 0, 3, 4, 0, 0, &n), 0);  // zero step
  EXPECT_EQ(n, 1);
}

// The class of the vector is unsigned, so a step of -1 can only be stored as 255. A fourth element
// tells such a downward range from one that really steps up by 255.
TEST_F(LoopOpsTest, UnsignedRangeWithSignedNegativeStepHasFourElements) {
  ASSERT_EQ(pushIntScalar(c, 1, true, 5), 0);
  ASSERT_EQ(pushIntScalar(c, 1, false, -1), 0);
  ASSERT_EQ(pushIntScalar(c, 1, true, 3), 0);
  ASSERT_EQ(opMakevec(c, 3), 0);
  // Start, step and stop come first: -1 is held as 256 - 1 = 255, and the extra 0 marks the signed
  // step.
  EXPECT_EQ(describe(c, 0), "uint8 1x4: 5 255 3 0");
  // The same bounds with an unsigned step count upwards.
  dropValues(c, 0, 1);
  ASSERT_EQ(pushIntScalar(c, 1, true, 5), 0);
  ASSERT_EQ(pushIntScalar(c, 1, true, 255), 0);
  ASSERT_EQ(pushIntScalar(c, 1, true, 3), 0);
  ASSERT_EQ(opMakevec(c, 3), 0);
  // Without the fourth element the 255 is taken at face value.
  EXPECT_EQ(describe(c, 0), "uint8 1x3: 5 255 3");
  bool finished = false;
  // The start 5 already lies past the stop 3 for an upward step, so the very first call finishes.
  // Read as a downward range the same numbers would give 5, 4, 3.
  ASSERT_EQ(opGetcount(c, &finished), 0);
  EXPECT_TRUE(finished);
}

TEST_F(LoopOpsTest, MakevecRefusesOtherCounts) {
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  EXPECT_EQ(opMakevec(c, 1), stIllegal);
  // Four is refused for the count itself; only two values are on the stack at this point.
  EXPECT_EQ(opMakevec(c, 4), stIllegal);
  // Two values of three descriptors each: neither refusal consumed or added anything.
  EXPECT_EQ(c->descUsed, 6);
}

// getcount and discardcount go by the size of the vector, not by its origin, so an ordinary row of
// two or three doubles works as start, stop or start, step, stop. The checks in makevec are
// bypassed, so {1, 0, 5} ends without an element here, although makevec answers stObjTooLarge for
// 1:0:5.
TEST_F(LoopOpsTest, PlainStartStopVectors) {
  struct Case {
    std::vector<double> v;
    std::vector<std::string> values;
  } cases[] = {
      {{1, 3}, {"1", "2", "3"}},
      {{1, 0}, {}},
      {{3, -1, 1}, {"3", "2", "1"}},
      {{1, 0, 5}, {}},     // a zero step ends at once
      {{1, kNaN, 5}, {}},  // so does a NaN step
      {{kNaN, 5}, {}},
      {{1, 2, 6}, {"1", "3", "5"}},
  };
  for (const Case& t : cases) {
    ASSERT_EQ(pushMatrix(c, 1, int32_t(t.v.size()), t.v), 0);
    // As in the table test, the copy is for discardcount and the original for the loop.
    ASSERT_EQ(pickValues(c, 0, 1), 0);
    ASSERT_EQ(opDiscardcount(c), 0);
    EXPECT_EQ(describe(c, 0), t.values.empty() ? "void" : t.values.back());
    dropValues(c, 0, 1);
    std::vector<std::string> got;
    for (int i = 0; i < 100; ++i) {
      bool finished = false;
      ASSERT_EQ(opGetcount(c, &finished), 0);
      if (finished) break;
      got.push_back(describe(c, 0));
      dropValues(c, 0, 1);
    }
    // By now the vector has been advanced by the loop, so the message shows its final state and
    // not the row as written.
    EXPECT_EQ(got, t.values) << describe(c, 0);
    dropValues(c, 0, 1);
  }
}

TEST_F(LoopOpsTest, GetcountRefusesOtherValues) {
  bool finished = false;
  ASSERT_EQ(pushMatrix(c, 1, 5, {1, 2, 3, 4, 5}), 0);
  // Five elements fit no form of a range vector. The refusal leaves the value where it is, which
  // lets discardcount be tried on the same one.
  EXPECT_EQ(opGetcount(c, &finished), stBadSize);
  EXPECT_EQ(opDiscardcount(c), stBadSize);
  ASSERT_EQ(pushText(c, 2, "ab"), 0);
  EXPECT_EQ(opGetcount(c, &finished), 0);  // a char pair counts as uint16
  // The successful count pushed an element above the text, so two values have to go.
  dropValues(c, 0, 2);
  ASSERT_EQ(pushSingle(c, 1), 0);
  EXPECT_EQ(opGetcount(c, &finished), stWrongType);
  ASSERT_EQ(pushIntArray(c, 1, false, {1, 5}, {1, 2, 3, 4, 5}), 0);
  // Refused values are left to pile up, because each call looks only at the top of the stack.
  EXPECT_EQ(opGetcount(c, &finished), stBadSize);
  // None of the refusals touched the flag, and the one successful call was not at its end.
  EXPECT_FALSE(finished);
}

TEST_F(LoopOpsTest, DiscardcountOfLongFractionalRangeIsTheLoopsLastElement) {
  // 10^6 elements: the last one carries the rounding of the additions.
  ASSERT_EQ(pushRealScalar(c, 0), 0);
  ASSERT_EQ(pushRealScalar(c, 1e-6), 0);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(opMakevec(c, 3), 0);
  ASSERT_EQ(opDiscardcount(c), 0);
  int32_t n = 0;
  ASSERT_EQ(doubleRangeCount(0, 1, 1e-6, &n), 0);
  double x = 0;
  // n includes the start itself, so k begins at 1 and n - 1 additions lead to the last element.
  for (int32_t k = 1; k < n; ++k) x = x + 1e-6;
  EXPECT_EQ(scalarAt(c, 0), x);
}

// ---------------------------------------------------------------------------
// getfor

struct ForCase {
  const char* name;
  Pusher value;
  // The describe() text of what each step pushes; empty when the loop body never runs.
  std::vector<std::string> steps;
};

class ForTest : public ::testing::TestWithParam<ForCase> {
 protected:
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;
};

// getfor keeps its position inside the header of the value it walks, and pushes one column for
// each call. Besides the columns, the test therefore checks that the value can be recovered
// unchanged afterwards.
TEST_P(ForTest, StepsThroughColumnsOrElements) {
  const ForCase& t = GetParam();
  t.value(c);
  // Taken before the first step, since from then on the header flags also hold the counter.
  const std::string before = describe(c, 0);
  std::vector<std::string> got;
  for (int i = 0; i < 100; ++i) {
    bool finished = false;
    ASSERT_EQ(opGetfor(c, &finished), 0);
    if (finished) break;
    got.push_back(describe(c, 0));
    dropValues(c, 0, 1);
  }
  EXPECT_EQ(got, t.steps);
  // The counter lives above the kind bits and leaves the value intact.
  ValueHeader* h = valueHeaderAt(c, 0);
  // The finishing call is counted too: a row of three elements takes three steps and leaves 4. The
  // shift is done on an unsigned copy so that no sign bit can be dragged in.
  EXPECT_EQ(uint32_t(h->flags) >> 6, t.steps.size() + 1);
  // The low six bits hold the kind. Masking out the rest removes the counter, after which the
  // value must describe itself as before.
  h->flags &= 63;
  EXPECT_EQ(describe(c, 0), before);
  EXPECT_EQ(c->descUsed, 3);
}

// Builds a cell array as a list of scalars that is given dimensions afterwards. Cells are listed
// row by row, so {2, 2} with 1, 2, 3, 4 has the first column {1;3}. The table keeps the product of
// the dimensions equal to the number of cells.
Pusher cellArray(std::vector<int32_t> dims, std::vector<double> cells) {
  return [dims, cells](EngineContext* c) {
    for (double x : cells) ASSERT_EQ(pushRealScalar(c, x), 0);
    ASSERT_EQ(makeList(c, int32_t(cells.size()), 0, nullptr, 0), 0);
    ASSERT_EQ(setCellArrayDims(c, int32_t(dims.size()), dims.data()), 0);
  };
}

// A step keeps the rows and all pages and fixes only the column: the 2x2x2 array of 1 to 8 gives
// the 2x1x2 array 1 3 5 7 first. A list without dimensions yields its bare elements, whereas a
// cell array yields smaller cell arrays, so even a row of cells gives 1x1 cells. Elements are
// written row by row here as well.
const ForCase kFors[] = {
    {"MatrixColumns",
     [](EngineContext* c) {
       ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), 0);
     },
     {"[1;3]", "[2;4]"}},
    {"RowElements",
     [](EngineContext* c) {
       ASSERT_EQ(pushMatrix(c, 1, 3, {5, 6, 7}), 0);
     },
     {"5", "6", "7"}},
    {"ComplexColumns",
     [](EngineContext* c) {
       ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}, {1, 0, 0, -2}), 0);
     },
     {"[1+1i;3+0i]", "[2+0i;4-2i]"}},
    {"Empty", [](EngineContext* c) { ASSERT_EQ(pushEmpty(c), 0); }, {}},
    {"PlainList",
     [](EngineContext* c) {
       ASSERT_EQ(pushRealScalar(c, 1), 0);
       ASSERT_EQ(pushText(c, 2, "ab"), 0);
       ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), 0);
     },
     {"1", "'ab'"}},
    {"EmptyList", [](EngineContext* c) { ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0); }, {}},
    {"CellColumns", cellArray({2, 2}, {1, 2, 3, 4}), {"cell 2x1 {1;3}", "cell 2x1 {2;4}"}},
    {"CellRow", cellArray({1, 2}, {1, 2}), {"cell 1x1 {1}", "cell 1x1 {2}"}},
    {"Int8Columns",
     [](EngineContext* c) {
       ASSERT_EQ(pushIntArray(c, 1, false, {2, 2}, {1, -2, 3, -4}), 0);
     },
     {"int8 2x1: 1 3", "int8 2x1: -2 -4"}},
    {"Int8Pages",
     [](EngineContext* c) {
       ASSERT_EQ(pushIntArray(c, 1, false, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
     },
     {"int8 2x1x2: 1 3 5 7", "int8 2x1x2: 2 4 6 8"}},
    {"Uint64Columns",
     [](EngineContext* c) {
       ASSERT_EQ(pushIntArray(c, 8, true, {1, 2}, {-1, 7}), 0);
     },
     {"uint64 18446744073709551615", "uint64 7"}},
    {"Chars", [](EngineContext* c) { ASSERT_EQ(pushText(c, 3, "abc"), 0); }, {"'a'", "'b'", "'c'"}},
    {"Logicals",
     [](EngineContext* c) {
       uint8_t* p;
       const int32_t d[2] = {1, 2};
       ASSERT_EQ(pushNewLogicalArray(c, 2, d, &p), 0);
       p[0] = 1;
       p[1] = 0;
     },
     {"logical 1", "logical 0"}},
    {"DoublePages",
     [](EngineContext* c) {
       double* re;
       const int32_t d[3] = {1, 2, 2};
       ASSERT_EQ(pushNewDoubleArray(c, 3, d, &re, nullptr), 0);
       for (int i = 0; i < 4; ++i) re[i] = i + 1;
     },
     {"doubleN 1x1x2: 1 3", "doubleN 1x1x2: 2 4"}},
    {"ComplexSingleColumns",
     [](EngineContext* c) {
       float *re, *im;
       const int32_t d[2] = {1, 2};
       ASSERT_EQ(pushNewSingleArray(c, 2, d, &re, &im), 0);
       re[0] = 1, re[1] = 2, im[0] = 3, im[1] = -4;
     },
     {"single 1+3i", "single 2-4i"}},
};

INSTANTIATE_TEST_SUITE_P(Fors, ForTest, ::testing::ValuesIn(kFors),
                         [](const ::testing::TestParamInfo<ForCase>& i) { return std::string(i.param.name); });

TEST_F(LoopOpsTest, GetforRefusesValuesWithoutColumns) {
  bool finished = false;
  // A structure.
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(makeList(c, 1, 0, "a", 1), 0);
  EXPECT_EQ(opGetfor(c, &finished), stWrongTypeArg);
  // The flags are exactly the kind, so the type was refused before any counter was stored.
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfList);  // not counted
  dropValues(c, 0, 1);
  object()(c);
  EXPECT_EQ(opGetfor(c, &finished), stWrongTypeArg);
  dropValues(c, 0, 1);
  // The values from here on are not dropped; each new one covers the last, and getfor sees only
  // the top.
  ASSERT_EQ(pushVoid(c), 0);
  EXPECT_EQ(opGetfor(c, &finished), stWrongTypeArg);
  ASSERT_EQ(pushToken(c, 3), 0);
  EXPECT_EQ(opGetfor(c, &finished), stWrongTypeArg);
  void* p;
  ASSERT_EQ(pushTypedBlock(c, bkFunctionRef, 8, &p), 0);
  EXPECT_EQ(opGetfor(c, &finished), stWrongTypeArg);
  EXPECT_FALSE(finished);
}

TEST_F(LoopOpsTest, GetforCounterStaysBelowTheSignBit) {
  ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}), 0);
  ValueHeader* h = valueHeaderAt(c, 0);
  // The counter starts at bit 6, hence the factor 64. The next step brings it to 2^25 - 1, and
  // (2^25 - 1) * 64 = 2^31 - 64 is the largest multiple that is still a positive int32_t.
  h->flags = int32_t(((1u << 25) - 2) * 64);  // one step before the limit
  bool finished = false;
  ASSERT_EQ(opGetfor(c, &finished), 0);
  EXPECT_TRUE(finished);  // past the columns long ago
  // One more step would make 2^25 * 64 = 2^31 and set the sign bit, so the call fails instead of
  // counting.
  EXPECT_EQ(opGetfor(c, &finished), stObjTooLarge);
  EXPECT_GT(valueHeaderAt(c, 0)->flags, 0);
}

// ---------------------------------------------------------------------------
// jumpifdiff

struct SwitchCase {
  const char* name;
  Pusher value;
  Pusher caseValue;
  int32_t status;
  // False in the rows with an error status as well, because a failed comparison must also report
  // no match.
  bool match;
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;
};

TEST_P(SwitchTest, ComparesAndRemovesTheCaseValue) {
  const SwitchCase& t = GetParam();
  t.value(c);
  const std::string before = describe(c, 0);
  t.caseValue(c);
  // Starts as the opposite of the expected answer, so the test passes only if the operation writes
  // the flag, even when it returns an error.
  bool match = !t.match;
  EXPECT_EQ(opJumpifdiff(c, &match), t.status);
  EXPECT_EQ(match, t.match);
  // The case value is gone in every outcome; the switch value stays.
  ASSERT_EQ(c->descUsed, 3);
  EXPECT_EQ(describe(c, 0), before);
}

// Only the pointer is captured, so the argument must outlive the table; the callers here pass
// string literals.
Pusher text(const char* s) {
  return [s](EngineContext* c) { ASSERT_EQ(pushText(c, int32_t(std::strlen(s)), s), 0); };
}
// makeList gathers the topmost values, so the elements are pushed first, in their own order. Since
// elements are pushers themselves, lists can hold rows, texts or further lists.
Pusher list(std::vector<Pusher> elements) {
  return [elements](EngineContext* c) {
    for (const Pusher& p : elements) p(c);
    ASSERT_EQ(makeList(c, int32_t(elements.size()), 0, nullptr, 0), 0);
  };
}
// The same elements with an n by 1 shape, to show that a case written as a cell column is searched
// like a plain list.
Pusher cellColumn(std::vector<Pusher> elements) {
  return [elements](EngineContext* c) {
    list(elements)(c);
    const int32_t d[2] = {int32_t(elements.size()), 1};
    ASSERT_EQ(setCellArrayDims(c, 2, d), 0);
  };
}
Pusher empty() {
  return [](EngineContext* c) { ASSERT_EQ(pushEmpty(c), 0); };
}
Pusher logical(bool v) {
  return [v](EngineContext* c) { ASSERT_EQ(pushLogicalScalar(c, v), 0); };
}
// The field name "a" is what makes this one-element list a structure; list() passes no names.
Pusher structure() {
  return [](EngineContext* c) {
    ASSERT_EQ(pushRealScalar(c, 1), 0);
    ASSERT_EQ(makeList(c, 1, 0, "a", 1), 0);
  };
}

// List elements are tried in order until one matches: 1 against {1, 'a'} succeeds before the text
// is reached, while {'a'} alone gives stWrongType. An empty switch value answers no match before
// the case is looked at, so even a structure passes. Classes compare by value without rounding, so
// 2.5 does not match the int8 values 2 and 3. A row may stand alone as a case, but inside a list
// it gives stBadSize.
const SwitchCase kSwitches[] = {
    {"NumberEqual", num(2), num(2), 0, true},
    {"NumberDifferent", num(2), num(3), 0, false},
    {"NumberInRow", num(2), row({1, 2, 3}), 0, true},
    {"NumberNotInRow", num(4), row({1, 2, 3}), 0, false},
    {"NaNNeverEqual", num(kNaN), num(kNaN), 0, false},
    {"ComplexEqual", cplx(1, 2), cplx(1, 2), 0, true},
    {"ComplexAgainstReal", cplx(1, 2), num(1), 0, false},
    {"EmptyMatchesNothing", empty(), num(1), 0, false},
    {"EmptyIsNotCompared", empty(), structure(), 0, false},
    {"EmptyTextMatchesNothing", text(""), text(""), 0, false},
    {"TextEqual", text("ab"), text("ab"), 0, true},
    {"TextLonger", text("ab"), text("abc"), 0, false},
    {"TextOtherOrder", text("ab"), text("ba"), 0, false},
    {"TextInList", text("ab"), list({text("x"), text("ab")}), 0, true},
    {"TextNotInList", text("ab"), list({text("x"), text("a")}), 0, false},
    {"TextInCellColumn", text("ab"), cellColumn({text("x"), text("ab")}), 0, true},
    {"TextAgainstNumberInList", text("ab"), list({num(1)}), stWrongType, false},
    {"TextAgainstNumber", text("a"), num(97), stWrongType, false},
    {"NumberAgainstText", num(97), text("a"), stWrongType, false},
    {"NumberInList", num(1), list({num(2), num(1)}), 0, true},
    {"NumberNotInList", num(3), list({num(2), num(1)}), 0, false},
    {"NumberAgainstRowInList", num(1), list({row({1, 2})}), stBadSize, false},
    {"NumberAgainstTextInList", num(1), list({text("a")}), stWrongType, false},
    {"NumberAgainstInt8InList", num(1), list({i8(1)}), 0, true},
    {"EarlierMatchWins", num(1), list({num(1), text("a")}), 0, true},
    {"Int8Value", i8(2), num(2), 0, true},
    {"Int8ValueInRow", i8(2), row({1, 2}), 0, true},
    {"NumberInInt8Row", num(2), i8row({1, 2}), 0, true},
    {"NumberNotInInt8Row", num(2.5), i8row({2, 3}), 0, false},
    {"LogicalValue", logical(true), num(1), 0, true},
    {"SingleValue", sgl(0.5f), num(0.5), 0, true},
    {"NonScalarDoubleValue", row({1, 2}), num(1), stWrongType, false},
    {"NonScalarInt8Value", i8row({1, 2}), num(1), stBadSize, false},
    {"StructValue", structure(), num(1), stWrongType, false},
    {"StructCase", num(1), structure(), stWrongType, false},
};

INSTANTIATE_TEST_SUITE_P(Switches, SwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Whole loops and switches through the machine

class LoopRunTest : public ::testing::Test, public RecordingVm {};

TEST_F(LoopRunTest, ForOverFractionalRangeRunsNumelTimes) {
  // The program runs once straight through and once handing control back to the host, and both
  // runs must record the same elements.
  for (int32_t yield = 0; yield <= 1; ++yield) {
    // The recorder keeps adding to the same list, so it is emptied before each run.
    seen.clear();
    AsmBuilder a = assembler();
    AsmLabel top = a.label(), done = a.label();
    a.op("push0").dbl("-pushreal", 0.1).dbl("-pushreal", 0.3).op("makevec", 3);
    // getcount either pushes the next element or jumps to done. The recording call takes that
    // element as its one input and returns nothing, so the range vector is on top again at the
    // backward jump.
    a.bind(top).jump("getcount", done).call(kRec, 1, 0).jump("jump", top);
    // At the exit only the range vector is left, and the pop removes it; values() being 0 below
    // depends on that.
    a.bind(done).op("pop").op("abort");
    load(a);
    int32_t rounds = 0;
    ASSERT_EQ(runToEnd(yield, &rounds), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "0.1", "0.2", "0.30000000000000004"}));
    EXPECT_EQ(values(), 0);
    if (yield) {
      EXPECT_GT(rounds, 1);  // every backward jump gave the host a turn
    }
  }
}

TEST_F(LoopRunTest, ForOverMatrixAndListAndEmptyRange) {
  AsmBuilder a = assembler();
  AsmLabel l1 = a.label(), e1 = a.label(), l2 = a.label(), e2 = a.label(), l3 = a.label(), e3 = a.label();
  // for k = 1:3; for e = {7, 'ab'}; for k = 1:0
  a.op("push1").op("pushrealint", 3).op("makevec", 2);
  a.bind(l1).jump("getcount", e1).call(kRec, 1, 0).jump("jump", l1);
  a.bind(e1).op("pop");
  a.op("pushrealint", 7).text8("-pushstring", "ab").op("makelist", 2);
  // The same loop shape serves lists, with getfor in the place of getcount; the list stays on the
  // stack until its pop.
  a.bind(l2).jump("getfor", e2).call(kRec, 1, 0).jump("jump", l2);
  a.bind(e2).op("pop");
  a.op("push1").op("push0").op("makevec", 2);  // 1:0
  a.bind(l3).jump("getcount", e3).call(kRec, 1, 0).jump("jump", l3);
  a.bind(e3).op("pop").op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  // The third loop adds nothing after 'ab', because its first getcount already jumps out.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "7", "'ab'"}));
  EXPECT_EQ(values(), 0);
}

// A loop whose body does nothing but assign can be replaced by discardcount and one setvar. Both
// forms must leave the same variable: 1:10 leaves 10, and 1:0 leaves the 7 stored beforehand.
TEST_F(LoopRunTest, EmptyRangeLeavesTheLoopVariableWithAndWithoutTheLoop) {
  struct Case {
    int32_t stop;
    const char* expected;
  } cases[] = {{0, "7"}, {10, "10"}};
  for (const Case& t : cases) {
    for (bool optimised : {false, true}) {
      seen.clear();
      AsmBuilder a = assembler();
      AsmLabel top = a.label(), done = a.label();
      a.op("pushrealint", 7).op("setvar", 1);
      a.op("push1").op("pushrealint", t.stop).op("makevec", 2);
      if (optimised) {
        // For 1:0 this stores void, and the variable must keep its old value, just as when the
        // body never ran.
        a.op("discardcount").op("setvar", 1);
      } else {
        a.bind(top).jump("getcount", done).op("setvar", 1).jump("jump", top);
        a.bind(done).op("pop");
      }
      a.op("getvar", 1).call(kRec, 1, 0).op("abort");
      load(a);
      ASSERT_EQ(runToEnd(0), 0);
      EXPECT_EQ(seen, std::vector<std::string>{t.expected}) << "1:" << t.stop << (optimised ? " optimised" : "");
      EXPECT_EQ(values(), 0);
    }
  }
}

TEST_F(LoopRunTest, SwitchTakesTheMatchingCase) {
  // switch v, case 1, ..., case {2, 3}, ..., otherwise ..., end
  struct Case {
    int32_t value;
    const char* expected;
  } cases[] = {{1, "100"}, {2, "200"}, {3, "200"}, {9, "300"}};
  for (const Case& t : cases) {
    seen.clear();
    AsmBuilder a = assembler();
    AsmLabel k2 = a.label(), k3 = a.label(), end = a.label();
    a.op("pushrealint", t.value);
    // jumpifdiff removes the case value whether it matches or not, so on either path the switch
    // value is on top, ready for the next comparison.
    a.op("push1").jump("jumpifdiff", k2).op("pushrealint", 100).call(kRec, 1, 0).jump("jump", end);
    a.bind(k2).op("pushrealint", 2).op("pushrealint", 3).op("makelist", 2);  // case {2, 3}
    a.jump("jumpifdiff", k3).op("pushrealint", 200).call(kRec, 1, 0).jump("jump", end);
    a.bind(k3).op("pushrealint", 300).call(kRec, 1, 0);
    // All branches meet here with the switch value still on the stack, so a single pop clears it
    // for every outcome.
    a.bind(end).op("pop").op("abort");
    load(a);
    ASSERT_EQ(runToEnd(0), 0);
    EXPECT_EQ(seen, std::vector<std::string>{t.expected}) << "switch " << t.value;
    EXPECT_EQ(values(), 0);
  }
}

TEST_F(LoopRunTest, ZeroStepLoopFailsLikeTheRangeValue) {
  AsmBuilder a = assembler();
  AsmLabel top = a.label(), done = a.label();
  // makevec itself fails for 1:0:5, so the run ends before the first getcount and nothing is
  // recorded.
  a.op("push1").op("push0").op("pushrealint", 5).op("makevec", 3);
  a.bind(top).jump("getcount", done).call(kRec, 1, 0).jump("jump", top);
  a.bind(done).op("pop").op("abort");
  load(a);
  EXPECT_EQ(runToEnd(0), stObjTooLarge);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
