// Views of variables on the value stack: getvar of a large array pushes a
// view that readers see as the variable's value in place; copies appear
// where a value is changed, kept or handed on, and a failed copy changes
// nothing.
#include <numeric>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/heap.h"
#include "engine/typed.h"
#include "engine/varops.h"
#include "engine/views.h"
#include "tests/engine/test_host.h"
#include "tests/engine/value_pushers.h"
#include "tests/engine/vm_fixture.h"

namespace {

class ViewsTest : public ::testing::Test, public VmFixture {
 protected:
  TestHost host{c};
  static constexpr int32_t kLength = 100;  // large enough for a view

  int32_t* slots() { return frameSlots(frameAt(c, variableFrameIndex(c))); }
  std::vector<double> ramp(double from) {
    std::vector<double> v(kLength);
    std::iota(v.begin(), v.end(), from);
    return v;
  }
  // Variable k holds the row from, from + 1, ...
  void setRow(int32_t k, double from) {
    ASSERT_EQ(pushRow(c, ramp(from)), stOk);
    ASSERT_EQ(op("setvar", k), stOk);
  }
  // The double elements of the value at depth (a view reads its variable).
  std::vector<double> doublesAt(int32_t depth) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    double* re = nullptr;
    if (getDoubleArray(c, depth, &nd, &dims, &count, &re, nullptr) != stOk) return {};
    return std::vector<double>(re, re + count);
  }
  bool viewAt(int32_t depth) { return isViewHeader(valueHeaderAt(c, depth)); }
  std::string pendingText() {
    return c->pendingError > 0 ? std::string(errorBlockText(c, c->pendingError)) : std::string();
  }
};

TEST_F(ViewsTest, AViewReadsTheVariableInPlaceAndBecomesACopyWithTheValuesAboveMovedUp) {
  name(1, "x");
  setRow(1, 1);
  const int32_t top = c->dataTop;
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_TRUE(viewAt(0));
  EXPECT_EQ(c->dataTop, top + 4);
  double* re = nullptr;
  ASSERT_EQ(getDoubleArray(c, 0, nullptr, nullptr, nullptr, &re, nullptr), stOk);
  EXPECT_EQ(reinterpret_cast<uint64_t*>(re), heapBlock(c, slots()[1]) + 2);  // no copy

  // Small values and a second view above it.
  ASSERT_EQ(pushRealScalar(c, 7), stOk);
  ASSERT_EQ(op("getvar", 1), stOk);
  ASSERT_EQ(pushRow(c, {8, 9}), stOk);
  ASSERT_EQ(materializeViews(c), stOk);
  EXPECT_FALSE(viewsAlive(c));
  EXPECT_EQ(c->dataTop, top + 2 * kLength + 3);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{8, 9}));
  EXPECT_EQ(doublesAt(1), ramp(1));
  EXPECT_EQ(doublesAt(2), (std::vector<double>{7}));
  EXPECT_EQ(doublesAt(3), ramp(1));
  EXPECT_FALSE(viewAt(1));
  EXPECT_FALSE(viewAt(3));
  EXPECT_NE(reinterpret_cast<uint64_t*>(valueDataAt(c, 3)), heapBlock(c, slots()[1]) + 2);

  // Small arrays are copied at once.
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  ASSERT_EQ(op("setvar", 2), stOk);
  ASSERT_EQ(op("getvar", 2), stOk);
  EXPECT_FALSE(viewAt(0));
}

TEST_F(ViewsTest, AChangeInPlaceCopiesTheViewAndLeavesTheVariable) {
  name(1, "x");
  std::vector<int64_t> ints(4 * kLength);  // one byte each
  std::iota(ints.begin(), ints.end(), -50);
  ASSERT_EQ(pushIntArray(c, 1, false, {1, 4 * kLength}, ints), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  const uint64_t* block = heapBlock(c, slots()[1]);
  const std::vector<uint64_t> before(block, block + variableBlockCells(c, slots()[1]));

  // int8 to double, then to int16 and to logical: every one of them works
  // on its own copy.
  for (int32_t step = 0; step < 3; ++step) {
    ASSERT_EQ(op("getvar", 1), stOk);
    ASSERT_TRUE(viewAt(0));
    uint8_t changed = 0;
    if (step == 0) {
      ASSERT_EQ(convertToFloat(c, 0, 0, &changed), stOk);
      EXPECT_EQ(doublesAt(0).front(), -50);
    } else if (step == 1) {
      ASSERT_EQ(convertToInteger(c, 0, 1, 1), stOk);  // relabelled as uint8
    } else {
      ASSERT_EQ(convertToLogical(c, 0), stOk);
    }
    EXPECT_FALSE(viewAt(0));
    dropValues(c, 0, 1);
  }
  const std::vector<uint64_t> after(block, block + variableBlockCells(c, slots()[1]));
  EXPECT_EQ(after, before);
}

TEST_F(ViewsTest, ACopyThatDoesNotFitFailsNamingTheVariableAndChangesNothing) {
  name(1, "x");
  setRow(1, 1);
  ASSERT_EQ(op("getvar", 1), stOk);
  double* filler = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - c->dataTop - kLength / 2, &filler, nullptr), stOk);
  const int32_t top = c->dataTop, used = c->descUsed;
  EXPECT_EQ(materializeViews(c), stDataOverflowVar);
  EXPECT_EQ(pendingText(), "Data stack overflow for variable 'x'");
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_TRUE(viewAt(1));
  EXPECT_EQ(doublesAt(1), ramp(1));
}

TEST_F(ViewsTest, AssigningAViewCopiesBetweenBlocksAndAnOverwrittenVariableLeavesItsViewsACopy) {
  name(1, "x");
  name(2, "y");
  setRow(1, 1);
  // y = x: heap to heap; x = x: nothing moves.
  ASSERT_EQ(op("getvar", 1), stOk);
  ASSERT_EQ(op("setvar", 2), stOk);
  EXPECT_NE(slots()[2], slots()[1]);
  const int32_t xBlock = slots()[1];
  ASSERT_EQ(op("getvar", 1), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(slots()[1], xBlock);
  EXPECT_EQ(values(), 0);

  // A view of x below the value assigned to x keeps the old value.
  ASSERT_EQ(op("getvar", 1), stOk);
  ASSERT_EQ(pushRow(c, ramp(1000)), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_FALSE(viewAt(0));
  EXPECT_EQ(doublesAt(0), ramp(1));
  dropValues(c, 0, 1);
  ASSERT_EQ(op("getvar", 2), stOk);
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_EQ(doublesAt(0), ramp(1000));
  EXPECT_EQ(doublesAt(1), ramp(1));
}

TEST_F(ViewsTest, TheMachineCopiesViewsBeforeAnInstructionThatDoesNotReadThem) {
  name(1, "x");
  name(2, "y");
  setRow(1, 1);
  // y = x + x; then x and y pushed and swapped by rolln, which takes copies.
  AsmBuilder a = assembler();
  a.op("getvar", 1).op("getvar", 1).op("plus").op("setvar", 2);
  a.op("getvar", 1).op("getvar", 2).op("rolln", 2, 1).op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), stOk);
  EXPECT_FALSE(viewsAlive(c));
  ASSERT_EQ(values(), 2);
  EXPECT_FALSE(viewAt(0));
  EXPECT_FALSE(viewAt(1));
  std::vector<double> twice = ramp(1);
  for (double& v : twice) v = v + v;
  EXPECT_EQ(doublesAt(0), ramp(1));
  EXPECT_EQ(doublesAt(1), twice);
}

TEST_F(ViewsTest, AnAssignedResultIsWrittenIntoItsVariableAndAViewBelowKeepsTheOldValue) {
  name(1, "x");
  name(2, "y");
  setRow(1, 1);
  setRow(2, 500);
  const int32_t xBlock = slots()[1], yBlock = slots()[2];
  // y's old value stays below; y = x + x is written into y's block, x = x + x
  // into x's own, and setvar has nothing left to do.
  AsmBuilder a = assembler();
  a.op("getvar", 2).op("getvar", 1).op("getvar", 1).op("plus").op("setvar", 2);
  a.op("getvar", 1).op("getvar", 1).op("plus").op("setvar", 1).op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), stOk);
  EXPECT_EQ(slots()[1], xBlock);
  ASSERT_EQ(values(), 1);
  EXPECT_FALSE(viewAt(0));
  EXPECT_EQ(doublesAt(0), ramp(500));
  EXPECT_EQ(slots()[2], yBlock);  // the view below became a copy first
  std::vector<double> twice = ramp(1);
  for (double& v : twice) v = v + v;
  dropValues(c, 0, 1);
  ASSERT_EQ(op("getvar", 2), stOk);
  EXPECT_EQ(doublesAt(0), twice);
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_EQ(doublesAt(0), twice);
}

}  // namespace
