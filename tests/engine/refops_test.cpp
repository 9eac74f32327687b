// Indexed reference and assignment: references to variables, the path steps
// in reference mode, reads and writes through references, placeholders,
// growth with size propagation, deletion in the heap, and the subsasgn stub.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/refops.h"
#include "engine/varops.h"
#include "tests/engine/index_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/vm_fixture.h"

namespace {

using namespace indextest;

class RefTest : public ::testing::Test, public VmFixture {
 protected:
  TestHost host{c};

  RefTest() {
    name(0, "a");
    name(1, "x");
    name(2, "s");
    name(3, "c");
  }

  int32_t* slots() { return frameSlots(frameAt(c, variableFrameIndex(c))); }
  int32_t pool(const char* n) {
    int32_t offset = 0;
    EXPECT_EQ(poolName(c, n, int32_t(std::strlen(n)), 32, &offset), 0);
    return offset;
  }
  std::string pendingText() {
    return c->pendingError > 0 ? std::string(errorBlockText(c, c->pendingError)) : std::string();
  }

  // Variable k shown, and its block checked.
  Shown var(int32_t k) {
    EXPECT_EQ(op("getvar", k), 0);
    Shown s = shownAt(c, 0);
    dropValues(c, 0, 1);
    EXPECT_TRUE(blockConsistent(c, variableValueBlock(c, slots()[k]))) << k;
    EXPECT_TRUE(heapTiles(c));
    return s;
  }
  void setVar(int32_t k) { ASSERT_EQ(op("setvar", k), 0); }

  // Path steps.
  int32_t field(const char* n) { return op("-extractfield", pool(n)); }
  int32_t element(std::vector<double> subs) {
    for (double x : subs) (void)pushRealScalar(c, x);  // setup: the engine has room for it (here and below)
    return op("extractlistel", int32_t(subs.size()));
  }

  // A read through a reference chain: variable k, then `steps`, then a copy.
  template <typename F>
  Shown read(int32_t k, F steps) {
    EXPECT_EQ(op("pushvarrefget", k), 0);
    steps();
    EXPECT_EQ(op("getvarfromref"), 0);
    Shown s = shownAt(c, 0);
    dropValues(c, 0, 1);
    return s;
  }

  int32_t valueCount() { return values(); }
};

// ---------------------------------------------------------------------------
// References to whole variables

TEST_F(RefTest, ReferencesAndPlaceholders) {
  // Reading an undefined variable: 54, nothing pushed.
  EXPECT_EQ(op("pushvarrefget", 1), stUndefVar);
  EXPECT_EQ(valueCount(), 0);
  // Writing one makes it: the reference stands for an empty plain list,
  // replaceable, created in the heap only by the first step that needs it.
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  ValueHeader* h;
  uint64_t* d;
  locateValue(c, 0, &h, &d);
  EXPECT_EQ(h->flags, vfLink);
  EXPECT_EQ(h->w1, 4);
  const auto* w = reinterpret_cast<const int32_t*>(d);
  EXPECT_EQ(w[vrCreate], 1);
  EXPECT_EQ(w[vrTag], 2);
  EXPECT_EQ(c->descBase + w[vrSlotPosition], slots() + 1);
  EXPECT_EQ(w[vrBase], -1);
  EXPECT_EQ(w[vrOffset], 0);
  EXPECT_EQ(w[vrReplaceable], 1);
  EXPECT_EQ(w[vrVariableIndex], 1);
  EXPECT_EQ(w[vrMade], vmPending);
  EXPECT_EQ(slots()[1], -1);
  // Its dimensions are the placeholder's, 0 x 0; a copy is an empty list;
  // neither makes the variable.
  ASSERT_EQ(op("getexprend", 0, 1, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 0);
  dropValues(c, 0, 1);
  EXPECT_EQ(slots()[1], -1);
  ASSERT_EQ(op("getvarfromref"), 0);
  EXPECT_EQ(slots()[1], -1);
  EXPECT_TRUE(sameShown(shownAt(c, 0), listShown({})));
  dropValues(c, 0, 1);
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  setVar(1);
  ASSERT_EQ(op("pushvarrefget", 1), 0);
  EXPECT_EQ(reinterpret_cast<const int32_t*>(valueDataAt(c, 0))[vrReplaceable], 0);
  ASSERT_EQ(op("getvarfromref"), 0);
  EXPECT_EQ(shownAt(c, 0), (Shown{"double", {1, 2}, {1, 2}, {}}));
  // getvarfromref on anything else changes nothing.
  ASSERT_EQ(op("getvarfromref"), 0);
  EXPECT_EQ(valueCount(), 1);
  dropValues(c, 0, 1);
  // setvarfromref without a reference on top.
  (void)pushRealScalar(c, 1);
  (void)pushRealScalar(c, 2);
  EXPECT_EQ(op("setvarfromref"), stIllegal);
  dropValues(c, 0, 2);
}

TEST_F(RefTest, GlobalsThroughTheirLink) {
  // A global row for "x" and the link in slot 1.
  const int32_t offset = pool("x");
  c->functionCount = std::max(c->functionCount, 1);
  int32_t* row = functionTableRow(c, 0);
  row[frKind] = kGlobalRowKind;
  row[frName] = offset;
  row[frValue] = -1;
  row[frScope] = kGlobalScope;
  ASSERT_EQ(opGlobal(c, 1, kGlobalScope), 0);
  // g(3) = 5 writes the global's own block.
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 3);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(valueCount(), 0);
  EXPECT_EQ(var(1), (Shown{"double", {1, 3}, {0, 0, 5}, {}}));
  EXPECT_TRUE(blockConsistent(c, row[frValue]));
  EXPECT_EQ(variableValueBlock(c, slots()[1]), row[frValue]);
}

// ---------------------------------------------------------------------------
// Assignment through references

TEST_F(RefTest, IndexedAssignmentCreatesGrowsAndWritesInPlace) {
  // x(3) = 5 for an undefined x.
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 3);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(valueCount(), 0);
  EXPECT_EQ(var(1), (Shown{"double", {1, 3}, {0, 0, 5}, {}}));
  // x(2) = 7: same class and size, written in the block in place.
  const int32_t block = slots()[1];
  (void)pushRealScalar(c, 7);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(slots()[1], block);
  EXPECT_EQ(var(1), (Shown{"double", {1, 3}, {0, 7, 5}, {}}));
  // x(2, :) = [8 9 10] grows to 2 x 3: a new block.
  ASSERT_EQ(pushRow(c, {8, 9, 10}), stOk);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 2, 2), 0);
  EXPECT_EQ(var(1), (Shown{"double", {2, 3}, {0, 7, 5, 8, 9, 10}, {}}));
  // x(end + 1) = 1 on a matrix: 29, raised naming the variable; x unchanged.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  ASSERT_EQ(op("getexprend", 0, 1, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 6);
  dropValues(c, 0, 1);
  (void)pushRealScalar(c, 7);
  EXPECT_EQ(op("setvarindfromref", 1, 0), stIndexOutOfRange);
  EXPECT_EQ(pendingText(), "Index out of range for variable 'x'");
  dropValues(c, 0, valueCount());
  EXPECT_EQ(var(1).dims, (std::vector<int32_t>{2, 3}));
  // A complex value makes the variable complex (rebuilt).
  (void)pushComplexScalar(c, 1, 2);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(var(1), (Shown{"complex", {2, 3}, {1, 7, 5, 8, 9, 10}, {2, 0, 0, 0, 0, 0}}));
  // a(:) = 5 for an undefined a: the count-mismatch error, nothing written,
  // and a stays undefined (the placeholder the step made is given back).
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  EXPECT_EQ(op("setvarindfromref", 1, 1), stIncompAsgnSize);
  EXPECT_EQ(pendingText(), "Incompatible size of right-hand side expression in assignment to variable 'a'");
  const int32_t made = reinterpret_cast<const int32_t*>(valueDataAt(c, 0))[vrBase];
  ASSERT_GT(made, 0);
  EXPECT_LT(*heapHeaderAt(c, made - 1), 0);  // a free block again
  dropValues(c, 0, valueCount());
  EXPECT_EQ(slots()[0], -1);
  EXPECT_TRUE(heapTiles(c));
  // Failing path steps do the same: s.f{0}, c{2}.g(1.5), with a heap that
  // grew on the way; a valid assignment then makes the variable.
  const auto fails = [&](int32_t k, const std::function<int32_t()>& steps, int32_t code) {
    (void)pushRealScalar(c, 1);
    ASSERT_EQ(op("pushvarrefset", k), 0);
    EXPECT_EQ(steps(), code) << k;
    dropValues(c, 0, valueCount());
    EXPECT_EQ(slots()[k], -1) << k;
    EXPECT_TRUE(heapTiles(c));
  };
  fails(
      2, [&] { return field("f") == 0 ? element({0}) : -1; }, stIndexOutOfRange);
  fails(
      3,
      [&] {
        if (element({2}) != 0 || field("g") != 0) return -1;
        (void)pushRealScalar(c, 1.5);
        return op("setvarindfromref", 1, 0);
      },
      stNonIntegerIndex);
  (void)pushRealScalar(c, 4);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(var(0), (Shown{"double", {1, 2}, {0, 4}, {}}));
}

TEST_F(RefTest, FieldsAreCreatedInOrderAndNestedStructuresGrow) {
  // s.a.b = 1 for an undefined s.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("a"), 0);
  ASSERT_EQ(field("b"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_EQ(valueCount(), 0);
  EXPECT_EQ(localObjectClass(c, 2), lkStruct);
  EXPECT_EQ(read(2,
                 [&] {
                   field("a");
                   field("b");
                 }),
            (Shown{"double", {1, 1}, {1}, {}}));
  var(2);  // consistent
  // s.z = 3 then s.y = 2: new fields go last, in the order of assignment.
  for (auto [n, v] : {std::pair{"z", 3.0}, std::pair{"y", 2.0}}) {
    (void)pushRealScalar(c, v);
    ASSERT_EQ(op("pushvarrefset", 2), 0);
    ASSERT_EQ(field(n), 0);
    ASSERT_EQ(op("setvarfromref"), 0);
  }
  ASSERT_EQ(op("getvar", 2), 0);
  std::vector<std::string> names;
  for (int32_t i = 1; i <= 3; ++i) {
    const char* t = nullptr;
    int32_t len = 0;
    ASSERT_EQ(getFieldNameAt(c, 0, i, &t, &len), 0);
    names.emplace_back(t, size_t(len));
  }
  dropValues(c, 0, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z", "y"}));
  // Growing a field reallocates the variable and updates every size on the
  // path: s.a.v(10) = 1.
  const int32_t before = slots()[2];
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("a"), 0);
  ASSERT_EQ(field("v"), 0);
  (void)pushRealScalar(c, 10);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_NE(slots()[2], before);
  var(2);
  Shown v = read(2, [&] {
    field("a");
    field("v");
  });
  EXPECT_EQ(v.dims, (std::vector<int32_t>{1, 10}));
  EXPECT_EQ(v.re[9], 1);
  // Shrinking a field keeps the block and frees its tail: s.a.v(2:10) = [].
  const int32_t kept = slots()[2];
  const int32_t cells = variableBlockCells(c, kept);
  (void)pushEmpty(c);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("a"), 0);
  ASSERT_EQ(field("v"), 0);
  ASSERT_EQ(pushRow(c, {2, 3, 4, 5, 6, 7, 8, 9, 10}), stOk);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(slots()[2], kept);
  EXPECT_EQ(variableBlockCells(c, kept), cells - 9);
  EXPECT_LE(*heapHeaderAt(c, kept + cells - 9), 0);  // the freed tail
  var(2);
  // Replacing a field by a larger value, and one of another kind.
  ASSERT_EQ(pushRow(c, {1, 2, 3, 4, 5}), stOk);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("z"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  ASSERT_EQ(pushString(c, "text"), stOk);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("y"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  var(2);
  EXPECT_EQ(read(2, [&] { field("z"); }), (Shown{"double", {1, 5}, {1, 2, 3, 4, 5}, {}}));
  EXPECT_EQ(read(2, [&] { field("y"); }).cls, "char");
}

TEST_F(RefTest, ListElementsGrowAndCellsRebuild) {
  // c{5} = 1 on a plain list of 2: elements 3 and 4 are [].
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  setVar(3);
  (void)pushRealScalar(c, 9);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({5}), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_TRUE(sameShown(var(3), listShown({1, 2, NAN, NAN, 9})));
  // L{1, 3} and L{3, 1} are both the third element of a plain list.
  EXPECT_EQ(read(3, [&] { element({1, 3}); }), (Shown{"double", {0, 0}, {}, {}}));
  EXPECT_EQ(read(3, [&] { element({3, 1}); }), (Shown{"double", {0, 0}, {}, {}}));
  EXPECT_EQ(read(3, [&] { element({1, 5}); }).re, (std::vector<double>{9}));
  EXPECT_EQ(read(3, [&] { element({5, 1}); }).re, (std::vector<double>{9}));
  // Reading past the end: 29 naming the variable.
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  EXPECT_EQ(element({6}), stIndexOutOfRange);
  EXPECT_EQ(pendingText(), "Index out of range (6) for variable 'c'");
  dropValues(c, 0, valueCount());

  // c{2, 3} = 1 on a 2 x 2 cell array: 2 x 3, the new cells [].
  ASSERT_EQ(pushCell(c, {2, 2}, {1, 2, 3, 4}), stOk);
  setVar(3);
  (void)pushRealScalar(c, 7);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({2, 3}), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 3}, {1, 2, NAN, 3, 4, 7})));
  // c{1, 5} read on it: 29; c{2} with two dimensions needs two subscripts
  // only when fewer than its dimensions... c{1, 2, 2} on 2-D grows when writing.
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  EXPECT_EQ(element({1, 5}), stIndexOutOfRange);
  dropValues(c, 0, valueCount());
  (void)pushRealScalar(c, 8);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({1, 1, 2}), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 3, 2}, {1, 2, NAN, 3, 4, 7, 8, NAN, NAN, NAN, NAN, NAN})));
  // Too few subscripts for an N-d cell array: 32 with the count.
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  EXPECT_EQ(element({1, 1}), stWrongNumInd);
  EXPECT_EQ(pendingText(), "Wrong number of indices (2) for variable 'c'");
  dropValues(c, 0, valueCount());

  // A cell row grows its columns with one subscript; a cell matrix does not.
  ASSERT_EQ(pushCell(c, {1, 2}, {1, 2}), stOk);
  setVar(3);
  (void)pushRealScalar(c, 3);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({4}), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 4}, {1, 2, NAN, 3})));
  ASSERT_EQ(pushCell(c, {2, 2}, {1, 2, 3, 4}), stOk);
  setVar(3);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  EXPECT_EQ(element({5}), stIndexOutOfRange);
  dropValues(c, 0, valueCount());

  // A plain list written with two subscripts above 1 becomes a cell array.
  ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
  setVar(3);
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({2, 2}), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 3}, {1, 2, 3, NAN, 5, NAN})));
}

TEST_F(RefTest, NestedPathsThroughCellsAndStructures) {
  // a.b{2}(5) = 1 for an undefined a: a structure, a plain list, an array.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  ASSERT_EQ(field("b"), 0);
  ASSERT_EQ(element({2}), 0);
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(valueCount(), 0);
  var(0);
  EXPECT_TRUE(sameShown(read(0, [&] { field("b"); }), listShown({NAN, -1})));
  EXPECT_EQ(read(0,
                 [&] {
                   field("b");
                   element({2});
                 }),
            (Shown{"double", {1, 5}, {0, 0, 0, 0, 1}, {}}));
  // a.b{3}.c = 2: a new element, then a field in it.
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  ASSERT_EQ(field("b"), 0);
  ASSERT_EQ(element({3}), 0);
  ASSERT_EQ(field("c"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  var(0);
  EXPECT_EQ(read(0,
                 [&] {
                   field("b");
                   element({3});
                   field("c");
                 }),
            (Shown{"double", {1, 1}, {2}, {}}));
  // An element reached with {} is indexed as it is when it holds an array:
  // a.b{2}(2) = 9 keeps the other elements.
  (void)pushRealScalar(c, 9);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  ASSERT_EQ(field("b"), 0);
  ASSERT_EQ(element({2}), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(read(0,
                 [&] {
                   field("b");
                   element({2});
                 }),
            (Shown{"double", {1, 5}, {0, 9, 0, 0, 1}, {}}));
  var(0);
  // An element that is a plain list is replaced: c{1}(2) = 4 on c = {{7, 8}}.
  ASSERT_EQ(pushList(c, {7, 8}), stOk);
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
  setVar(3);
  (void)pushRealScalar(c, 4);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  ASSERT_EQ(element({1}), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(read(3, [&] { element({1}); }), (Shown{"double", {1, 2}, {0, 4}, {}}));
  var(3);
}

TEST_F(RefTest, WrongKindsOfParts) {
  (void)pushRealScalar(c, 5);
  setVar(0);
  // a{4} on a = 5: 37 with the index.
  ASSERT_EQ(op("pushvarrefget", 0), 0);
  EXPECT_EQ(element({4}), stWrongVarTypeElement);
  EXPECT_EQ(pendingText(), "Attempt to access to element 4 of non-list variable 'a'");
  dropValues(c, 0, valueCount());
  // s.f on s = 5 (reading and writing): 36 with the field and the variable.
  for (const char* m : {"pushvarrefget", "pushvarrefset"}) {
    ASSERT_EQ(op(m, 0), 0);
    EXPECT_EQ(field("f"), stWrongVarTypeField) << m;
    EXPECT_EQ(pendingText(), "Attempt to access field 'f' of non-struct variable 'a'") << m;
    dropValues(c, 0, valueCount());
  }
  // A field of a cell array: 38 when reading, 36 when writing.
  ASSERT_EQ(pushCell(c, {1, 2}, {1, 2}), stOk);
  setVar(3);
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  EXPECT_EQ(field("f"), stUndefField);
  dropValues(c, 0, valueCount());
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 3), 0);
  EXPECT_EQ(field("f"), stWrongVarTypeField);
  dropValues(c, 0, valueCount());
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 2}, {1, 2})));
  // A missing field while reading: 38 naming the field.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("a"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  ASSERT_EQ(op("pushvarrefget", 2), 0);
  EXPECT_EQ(field("q"), stUndefField);
  EXPECT_EQ(pendingText(), "Undefined structure field 'q'");
  dropValues(c, 0, valueCount());
  // Indexing a structure with (): 35.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("setvarindfromref", 1, 0), stWrongVarType);
  dropValues(c, 0, valueCount());
  ASSERT_EQ(op("pushvarrefget", 2), 0);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("getvarindfromref", 1, 0), stWrongVarType);
  EXPECT_EQ(pendingText(), "Wrong type for variable 's'");
  dropValues(c, 0, valueCount());
  // The value below the subscripts must be a reference for the writes.
  (void)pushRealScalar(c, 1);
  (void)pushRealScalar(c, 2);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("setvarindfromref", 1, 0), stIllegal);
  dropValues(c, 0, valueCount());
}

// ---------------------------------------------------------------------------
// Reading through references

TEST_F(RefTest, SelectionsReadInPlace) {
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  setVar(1);
  ASSERT_EQ(op("pushvarrefget", 1), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("getvarindfromref", 2, 2), 0);  // x(2, :)
  EXPECT_EQ(valueCount(), 1);
  EXPECT_EQ(shownAt(c, 0), (Shown{"double", {1, 2}, {3, 4}, {}}));
  dropValues(c, 0, 1);
  ASSERT_EQ(op("pushvarrefget", 1), 0);
  ASSERT_EQ(op("getvarindfromref", 1, 1), 0);  // x(:)
  EXPECT_EQ(shownAt(c, 0), (Shown{"double", {4, 1}, {1, 2, 3, 4}, {}}));
  dropValues(c, 0, 1);
  // An index error names the variable.
  ASSERT_EQ(op("pushvarrefget", 1), 0);
  (void)pushRealScalar(c, 1.5);
  EXPECT_EQ(op("getvarindfromref", 1, 0), stNonIntegerIndex);
  EXPECT_EQ(pendingText(), "Non-integer index for variable 'x'");
  dropValues(c, 0, valueCount());
  // Without a reference the opcode is extractmat.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  (void)pushRealScalar(c, 4);
  ASSERT_EQ(op("getvarindfromref", 1, 0), 0);
  EXPECT_EQ(scalarAt(c, 0), 4);
  dropValues(c, 0, 1);

  // Lists: c(i) is a plain list, c([i; j]) a cell array of the subscript's
  // shape, c(:) every element, c(i, j) and c(mask) as extractmat shapes them.
  ASSERT_EQ(pushCell(c, {2, 2}, {1, 2, 3, 4}), stOk);
  setVar(3);
  struct Case {
    const char* what;
    std::vector<std::vector<double>> subs;  // rows; an empty row is ':'
    int32_t colonMask;
    bool column;
    Shown expected;
  };
  const std::vector<Case> cases = {
      {"c(2)", {{2}}, 0, false, listShown({2})},
      {"c([3 1])", {{3, 1}}, 0, false, listShown({3, 1})},
      {"c([3; 1])", {{3, 1}}, 0, true, cellShown({2, 1}, {3, 1})},
      {"c(:)", {{}}, 1, false, listShown({1, 2, 3, 4})},
      {"c(2, :)", {{2}, {}}, 2, false, cellShown({1, 2}, {3, 4})},
      {"c(:, 2)", {{}, {2}}, 1, false, cellShown({2, 1}, {2, 4})},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(op("pushvarrefget", 3), 0);
    for (const auto& s : k.subs) {
      if (s.empty()) continue;
      if (k.column) {
        pushColumn(c, s);
      } else {
        ASSERT_EQ(pushRow(c, s), stOk);
      }
    }
    ASSERT_EQ(op("getvarindfromref", int32_t(k.subs.size()), k.colonMask), 0) << k.what;
    EXPECT_EQ(valueCount(), 1) << k.what;
    EXPECT_TRUE(sameShown(shownAt(c, 0), k.expected)) << k.what << ": " << shownAt(c, 0);
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  pushMask(c, {1, 4}, {0, 1, 0, 1});
  ASSERT_EQ(op("getvarindfromref", 1, 0), 0);
  EXPECT_TRUE(sameShown(shownAt(c, 0), listShown({2, 4})));
  dropValues(c, 0, 1);
  ASSERT_EQ(op("pushvarrefget", 3), 0);
  (void)pushRealScalar(c, 5);
  EXPECT_EQ(op("getvarindfromref", 1, 0), stIndexOutOfRange);
  dropValues(c, 0, valueCount());
}

TEST_F(RefTest, EndFamilyReadsTheReferencedPart) {
  struct Case {
    const char* what;
    std::function<void()> push;
    std::vector<double> ends;  // end as the only index, then in each of two positions
  };
  const std::vector<Case> cases = {
      {"2 x 3 x 4 array",
       [&] {
         pushArray(c, "double", {2, 3, 4}, std::vector<double>(24, 0));
       },
       {24, 2, 12}},
      {"plain list of 3",
       [&] {
         ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
       },
       {3, 1, 3}},
      {"empty plain list", [&] { ASSERT_EQ(pushList(c, {}), stOk); }, {0, 0, 0}},
      {"2 x 3 cell array",
       [&] {
         ASSERT_EQ(pushCell(c, {2, 3}, {1, 2, 3, 4, 5, 6}), stOk);
       },
       {6, 2, 3}},
      {"int8 row",
       [&] {
         pushArray(c, "int8", {1, 5}, {1, 2, 3, 4, 5});
       },
       {5, 1, 5}},
  };
  for (const Case& k : cases) {
    k.push();
    setVar(1);
    ASSERT_EQ(op("pushvarrefget", 1), 0);
    ASSERT_EQ(op("getexprend", 0, 1, 1), 0) << k.what;
    ASSERT_EQ(op("getexprend", 1, 1, 2), 0) << k.what;
    ASSERT_EQ(op("getexprend", 2, 2, 2), 0) << k.what;
    EXPECT_EQ(topScalars(c, 3), k.ends) << k.what;
    ASSERT_EQ(op("getexprbeg", 3, 1, 1), 0);
    EXPECT_EQ(scalarAt(c, 0), 1);
    dropValues(c, 0, 5);
  }
  // matrixrow through a reference.
  ASSERT_EQ(pushMatrix(c, 3, 2, {1, 2, 3, 4, 5, 6}), stOk);
  setVar(1);
  ASSERT_EQ(op("pushvarrefget", 1), 0);
  ASSERT_EQ(op(RUX_op_getexprrow, 0, 1, 1), 0);
  EXPECT_EQ(shownAt(c, 0), (Shown{"double", {3, 2}, {1, 1, 2, 2, 3, 3}, {}}));
  dropValues(c, 0, 2);
  // A structure has no extent: 35 naming the variable.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("pushvarrefset", 2), 0);
  ASSERT_EQ(field("a"), 0);
  ASSERT_EQ(op("setvarfromref"), 0);
  ASSERT_EQ(op("pushvarrefget", 2), 0);
  EXPECT_EQ(op("getexprend", 0, 1, 1), stWrongVarType);
  EXPECT_EQ(pendingText(), "Wrong type for variable 's'");
  dropValues(c, 0, valueCount());
}

// ---------------------------------------------------------------------------
// Deletion and list assignment

TEST_F(RefTest, DeletionShrinksTheBlockInPlace) {
  struct Case {
    const char* what;
    Shown before;
    std::vector<std::vector<double>> subs;  // an empty row is ':'
    int32_t colonMask;
    Shown after;
  };
  const std::vector<Case> cases = {
      {"a(2) = [] on a row", {"double", {1, 3}, {1, 2, 3}}, {{2}}, 0, {"double", {1, 2}, {1, 3}, {}}},
      {"a(2) = [] on a column", {"double", {3, 1}, {1, 2, 3}}, {{2}}, 0, {"double", {2, 1}, {1, 3}, {}}},
      {"a(3) = [] on a matrix leaves a row",
       {"double", {2, 2}, {1, 2, 3, 4}},
       {{3}},
       0,
       {"double", {1, 3}, {1, 2, 4}, {}}},
      {"a(:, 1) = []", {"double", {2, 2}, {1, 2, 3, 4}}, {{}, {1}}, 1, {"double", {2, 1}, {2, 4}, {}}},
      {"complex a(2) = []",
       {"complex", {1, 3}, {1, 2, 3}, {4, 5, 6}},
       {{2}},
       0,
       {"complex", {1, 2}, {1, 3}, {4, 6}}},
      {"complex a(:) = []", {"complex", {1, 3}, {1, 2, 3}, {4, 5, 6}}, {{}}, 1, {"double", {0, 0}, {}, {}}},
      {"int8 page deletion",
       {"int8", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
       {{}, {}, {1}},
       3,
       {"int8", {2, 2}, {5, 6, 7, 8}, {}}},
      {"int8 linear deletion from 3-D: a row",
       {"int8", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
       {{2}},
       0,
       {"int8", {1, 7}, {1, 3, 4, 5, 6, 7, 8}, {}}},
      {"3-D double down to a plain matrix",
       {"double", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
       {{}, {}, {2}},
       3,
       {"double", {2, 2}, {1, 2, 3, 4}, {}}},
      {"single a(1) = []", {"single", {1, 2}, {1, 2}}, {{1}}, 0, {"single", {1, 1}, {2}, {}}},
      {"char a([1 3]) = []", {"char", {1, 3}, {'a', 'b', 'c'}}, {{1, 3}}, 0, {"char", {1, 1}, {'b'}, {}}},
      {"logical a(1) = [] empties", {"logical", {1, 1}, {1}}, {{1}}, 0, {"logical", {0, 0}, {}, {}}},
  };
  for (const Case& k : cases) {
    pushArray(c, k.before.cls, k.before.dims, k.before.re, k.before.im);
    setVar(1);
    const int32_t block = slots()[1];
    (void)pushEmpty(c);
    ASSERT_EQ(op("pushvarrefset", 1), 0);
    for (const auto& s : k.subs) {
      if (!s.empty()) {
        ASSERT_EQ(pushRow(c, s), stOk);
      }
    }
    ASSERT_EQ(op("setvarindfromref", int32_t(k.subs.size()), k.colonMask), 0) << k.what;
    EXPECT_EQ(valueCount(), 0) << k.what;
    EXPECT_EQ(slots()[1], block) << k.what;
    EXPECT_EQ(var(1), k.after) << k.what;
  }
  // Deletion errors: several subscripts, out of range.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  setVar(1);
  (void)pushEmpty(c);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 1);
  (void)pushRealScalar(c, 2);
  EXPECT_EQ(op("setvarindfromref", 2, 0), stDelMultipleDim);
  dropValues(c, 0, valueCount());
  // a([], 2) = [] changes nothing.
  (void)pushEmpty(c);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushEmpty(c);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 2, 0), 0);
  EXPECT_EQ(valueCount(), 0);
  EXPECT_EQ(var(1), (Shown{"double", {2, 2}, {1, 2, 3, 4}, {}}));
  // Deleting from a variable that does not exist yet leaves [].
  (void)pushEmpty(c);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_EQ(var(0), (Shown{"double", {0, 0}, {}, {}}));
}

TEST_F(RefTest, ListAssignmentAndDeletion) {
  auto assignList = [&](const std::function<void()>& rhs, std::vector<std::vector<double>> subs,
                        int32_t colonMask) {
    rhs();
    EXPECT_EQ(op("pushvarrefset", 3), 0);
    for (const auto& s : subs) {
      if (!s.empty()) {
        EXPECT_EQ(pushRow(c, s), stOk);
      }
    }
    const int32_t st = op("setvarindfromref", int32_t(subs.size()), colonMask);
    if (st != 0) dropValues(c, 0, valueCount());
    return st;
  };
  // c(2) = [] and c(2) = {} remove the second element.
  ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
  setVar(3);
  ASSERT_EQ(assignList([&] { (void)pushEmpty(c); }, {{2}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), listShown({1, 3})));
  ASSERT_EQ(assignList([&] { ASSERT_EQ(pushList(c, {}), stOk); }, {{2}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), listShown({1})));
  // c(2) = 5 is no list: 43.
  EXPECT_EQ(assignList([&] { (void)pushRealScalar(c, 5); }, {{2}}, 0), stWrongTypeArg);
  // c([1 2]) = {7} stores 7 in both (growing to a cell row).
  ASSERT_EQ(assignList([&] { ASSERT_EQ(pushList(c, {7}), stOk); }, {{1, 2}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 2}, {7, 7})));
  // One value per selected element, in the selection's order.
  ASSERT_EQ(assignList([&] { ASSERT_EQ(pushList(c, {8, 9}), stOk); }, {{2, 1}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 2}, {9, 8})));
  EXPECT_EQ(assignList([&] { ASSERT_EQ(pushList(c, {1, 2, 3}), stOk); }, {{1, 2}}, 0), stIncompAsgnSize);
  // Growth: c(4) = {5} on a cell row; c(:, 3) = {5; 6} on a 2 x 2 cell array.
  ASSERT_EQ(assignList([&] { ASSERT_EQ(pushList(c, {5}), stOk); }, {{4}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 4}, {9, 8, NAN, 5})));
  ASSERT_EQ(pushCell(c, {2, 2}, {1, 2, 3, 4}), stOk);
  setVar(3);
  ASSERT_EQ(assignList([&] { ASSERT_EQ(pushCell(c, {2, 1}, {5, 6}), stOk); }, {{}, {3}}, 1), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 3}, {1, 2, 5, 3, 4, 6})));
  // No element selected (c(:, [])): several values are refused, one does
  // nothing.
  // (The count test comes first, so two values for no element are a count
  // mismatch.)
  {
    ASSERT_EQ(pushList(c, {1, 2}), stOk);
    ASSERT_EQ(op("pushvarrefset", 3), 0);
    ASSERT_EQ(pushMatrix(c, 0, 0, {}), stOk);
    EXPECT_EQ(op("setvarindfromref", 2, 1), stIncompAsgnSize);
    dropValues(c, 0, valueCount());
    ASSERT_EQ(pushList(c, {1}), stOk);
    ASSERT_EQ(op("pushvarrefset", 3), 0);
    ASSERT_EQ(pushMatrix(c, 0, 0, {}), stOk);
    ASSERT_EQ(op("setvarindfromref", 2, 1), 0);
    EXPECT_EQ(valueCount(), 0);
  }
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 3}, {1, 2, 5, 3, 4, 6})));
  // Deletions in a cell array: a column, a linear index (a row of the rest),
  // and everything.
  ASSERT_EQ(assignList([&] { (void)pushEmpty(c); }, {{}, {2}}, 1), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({2, 2}, {1, 5, 3, 6})));
  ASSERT_EQ(assignList([&] { (void)pushEmpty(c); }, {{2}}, 0), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({1, 3}, {1, 3, 6})));
  ASSERT_EQ(assignList([&] { (void)pushEmpty(c); }, {{}}, 1), 0);
  EXPECT_TRUE(sameShown(var(3), cellShown({0, 0}, {})));
  // An undefined variable written with a list: a cell array.
  (void)pushEmpty(c);
  ASSERT_EQ(op("setvar", 0), 0);
  ASSERT_EQ(op("clearop", 0), 0);
  ASSERT_EQ(pushList(c, {4}), stOk);
  ASSERT_EQ(op("pushvarrefset", 0), 0);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("setvarindfromref", 1, 0), 0);
  EXPECT_TRUE(sameShown(var(0), cellShown({1, 2}, {NAN, 4})));
}

// ---------------------------------------------------------------------------
// Failures leave the variable as it was

TEST_F(RefTest, HeapExhaustionLeavesTheVariable) {
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  setVar(1);
  // Fill the heap so that no block of the grown size fits.
  std::vector<int32_t> blocks;
  for (int32_t b = 0; allocVariableBlock(c, 64, &b) == 0;) blocks.push_back(b);
  for (int32_t b = 0; allocVariableBlock(c, 1, &b) == 0;) blocks.push_back(b);
  (void)pushRealScalar(c, 9);
  ASSERT_EQ(op("pushvarrefset", 1), 0);
  (void)pushRealScalar(c, 100);
  EXPECT_EQ(op("setvarindfromref", 1, 0), stVarOverflow);
  dropValues(c, 0, valueCount());
  EXPECT_EQ(var(1), (Shown{"double", {1, 3}, {1, 2, 3}, {}}));
  for (int32_t b : blocks) freeVariableBlock(c, b);
}

// ---------------------------------------------------------------------------
// subsasgn runs the assignment opcodes on a copy in a stub

TEST_F(RefTest, SubsasgnRunsAStubOnACopy) {
  auto pushIndex = [&](const char* type, const std::function<void()>& subs, int32_t count) {
    ASSERT_EQ(pushString(c, type), stOk);
    ASSERT_EQ(makeList(c, 1, 0, "type", 4), 0);
    subs();
    ASSERT_EQ(makeList(c, count, 0, nullptr, 0), 0);
    ASSERT_EQ(makeList(c, 1, 1, "subs", 4), 0);
  };
  // subsasgn([1 2 3], {type "()", subs {2}}, 9) -> x
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  pushIndex(
      "()", [&] { (void)pushRealScalar(c, 2); }, 1);
  (void)pushRealScalar(c, 9);
  AsmBuilder a = assembler();
  a.op("subsasgn");
  a.op("setvar", 1);
  a.op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(var(1), (Shown{"double", {1, 3}, {1, 9, 3}, {}}));
  // With a ':' among the subscripts: x(:, 2) = 0 on a 2 x 2 matrix.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  pushIndex(
      "()",
      [&] {
        ASSERT_EQ(pushString(c, ":"), stOk);
        (void)pushRealScalar(c, 2);
      },
      2);
  (void)pushRealScalar(c, 0);
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  EXPECT_EQ(var(1), (Shown{"double", {2, 2}, {1, 0, 3, 0}, {}}));
  // "{}" on a list: subsasgn({1, 2}, {type "{}", subs {3}}, 7).
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  pushIndex(
      "{}", [&] { (void)pushRealScalar(c, 3); }, 1);
  (void)pushRealScalar(c, 7);
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  EXPECT_TRUE(sameShown(var(1), listShown({1, 2, 7})));
}

}  // namespace
