/*
 * Checks how lists, structures, cell arrays and typed blocks are built, read and taken apart on
 * the engine's value stack, down to their exact words. A value has a three-word descriptor and
 * data in 8-byte units; inside a list, an element is a two-unit head followed by its data. Tests
 * push values, makeList folds the topmost ones into a single list, the readers push copies of
 * elements above it, and spreadList puts the elements back in its place. Depth 0 is the top, so
 * each push moves a list one deeper; element indices start at 1. Calls return 0 on success, and
 * several refusals are checked to leave the stack unchanged.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/text.h"
#include "engine_fixture.h"

namespace {

// Gives each test a new engine with an empty stack, so counters such as descUsed and dataTop can
// be compared with absolute numbers.
class ListTest : public ::testing::Test {
 protected:
  EngineBlock e{64 * 1024};
  // Must stay declared after e: members are initialised in declaration order, and this one reads
  // e.ctx.
  EngineContext* c = e.ctx;

  // Returns a copy of the descriptor, so writing to the result changes nothing on the stack; a
  // test that wants to alter a descriptor goes through valueHeaderAt itself.
  ValueHeader top(int32_t depth = 0) { return *valueHeaderAt(c, depth); }
  const int32_t* data32(int32_t depth = 0) { return reinterpret_cast<const int32_t*>(valueDataAt(c, depth)); }
  std::vector<int32_t> words(int32_t depth, int32_t n) {
    const int32_t* w = data32(depth);
    return std::vector<int32_t>(w, w + n);
  }
  // The top value's descriptor and data units, for exact comparisons.
  std::vector<uint64_t> snapshot(int32_t depth = 0) {
    // The words are copied out, so a snapshot stays comparable after later calls move or overwrite
    // the stack. It covers one value, not the counters, which tests compare separately.
    ValueHeader h = top(depth);
    const uint64_t* d = valueDataAt(c, depth);
    std::vector<uint64_t> v{uint64_t(uint32_t(h.flags)), uint64_t(uint32_t(h.w1)), uint64_t(uint32_t(h.w2))};
    v.insert(v.end(), d, d + valueUnits(h));
    return v;
  }
  void pushScalars(std::initializer_list<double> xs) {
    // A failed ASSERT leaves this helper, not the test that called it; the test runs on with fewer
    // values than it expects.
    for (double x : xs) ASSERT_EQ(pushRealScalar(c, x), 0);
  }
  int32_t pooled(const char* name) {
    int32_t o = 0;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns int32_t.
    EXPECT_EQ(poolName(c, name, int32_t(std::strlen(name)), 32, &o), 0);
    return o;
  }
  // A structure {a: 1, b: 'xy'} on top.
  void pushStructAB() {
    // Starts from an empty list and appends one named value at a time. Giving both names in one
    // makeList call is not possible, since a call applies its single name to all the elements it
    // takes.
    ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
    ASSERT_EQ(pushRealScalar(c, 1), 0);
    ASSERT_EQ(makeList(c, 1, 1, "a", 1), 0);
    ASSERT_EQ(pushText(c, -1, "xy"), 0);
    ASSERT_EQ(makeList(c, 1, 1, "b", 1), 0);
  }
  // A cell array of the given shape holding 1, 2, 3, ... in storage order.
  void pushNumberedCell(std::initializer_list<int32_t> dims) {
    // The product of the dimensions decides how many scalars are pushed, which setCellArrayDims
    // demands: {2, 2} pushes 1 to 4, makes a plain list of four, then shapes it.
    int64_t n = 1;
    for (int32_t d : dims) n *= d;
    for (int64_t i = 1; i <= n; ++i) ASSERT_EQ(pushRealScalar(c, double(i)), 0);
    ASSERT_EQ(makeList(c, int32_t(n), 0, nullptr, 0), 0);
    ASSERT_EQ(setCellArrayDims(c, int32_t(dims.size()), std::data(dims)), 0);
  }
};

// Pins the layout word by word. The scalar takes a two-unit head and one unit of data, so the
// text's head starts at unit 3, which is word 6. The text's data is four words of array header and
// two 16-bit characters padded to a full unit, three units in all.
TEST_F(ListTest, PlainListLayout) {
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushText(c, -1, "ab"), 0);
  ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), 0);
  EXPECT_EQ(c->descUsed, 3);
  ValueHeader h = top();
  EXPECT_EQ(h.flags, vfList);
  EXPECT_EQ(h.w1, 8);  // 2 + 1 + 2 + 3
  EXPECT_EQ(h.w2, lkPlainList);
  EXPECT_EQ(c->dataTop, 8);
  const int32_t* w = data32();
  EXPECT_EQ(words(0, 4), (std::vector<int32_t>{0, 1, 1, 0}));  // the double's record
  double one;
  std::memcpy(&one, w + 4, 8);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(std::vector<int32_t>(w + 6, w + 10), (std::vector<int32_t>{vfTyped, 3, bkCharArray, 0}));
  EXPECT_EQ(std::vector<int32_t>(w + 10, w + 14), (std::vector<int32_t>{int32_t(ccChar), 2, 1, 2}));
  const auto* ab = reinterpret_cast<const uint16_t*>(w + 14);
  EXPECT_EQ(ab[0], 'a');
  EXPECT_EQ(ab[1], 'b');

  int32_t count = 0;
  ElementRecord* first = nullptr;
  ASSERT_EQ(getList(c, 0, &count, &first), 0);
  EXPECT_EQ(count, 2);
  // The element pointer is the start of the list's own data, not a copy, so writing through it
  // would change the list.
  EXPECT_EQ(static_cast<void*>(first), valueDataAt(c, 0));

  ASSERT_EQ(pushListElement(c, 0, 2), 0);  // a copy of 'ab', without its name
  EXPECT_EQ(top().w2, bkCharArray);
  // The first copy now lies on top, so the list is at depth 1; after this push it is at depth 2,
  // which the following calls use.
  ASSERT_EQ(pushListElement(c, 1, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 1);
  EXPECT_EQ(pushListElement(c, 2, 3), 29);
  EXPECT_EQ(pushListElement(c, 2, 0), 29);
  // Depth 0 is the scalar just pushed, so this is refused for its kind (42), not for its index
  // (29).
  EXPECT_EQ(pushListElement(c, 0, 1), 42);
  const char* name;
  int32_t len;
  EXPECT_EQ(getFieldNameAt(c, 2, 1, &name, &len), 42) << "plain lists have no field names";
}

TEST_F(ListTest, MakeListEdgeCases) {
  // n = 0 pushes an empty list; with append it does nothing.
  ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(top().flags, vfList);
  EXPECT_EQ(top().w1, 0);
  EXPECT_EQ(top().w2, lkPlainList);
  ASSERT_EQ(makeList(c, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(c->descUsed, 3);

  // Appending onto a value that is not a list removes the appended values.
  ASSERT_EQ(pushRealScalar(c, 7), 0);
  pushScalars({8, 9});
  // Four values take 12 descriptor words before the call. Removing 8 and 9 leaves the empty list
  // and the 7, hence 6 afterwards.
  EXPECT_EQ(makeList(c, 2, 1, nullptr, 0), 51);
  EXPECT_EQ(c->descUsed, 6);
  EXPECT_EQ(scalarAt(c, 0), 7);
  dropValues(c, 0, 1);

  // Appending to a plain list keeps its kind and adds to its w1.
  pushScalars({1, 2});
  ASSERT_EQ(makeList(c, 2, 1, nullptr, 0), 0);
  // Two scalars at 2 + 1 units each, added to the 0 units of the empty list.
  EXPECT_EQ(top().w1, 6);
  int32_t count;
  ASSERT_EQ(getList(c, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 2);

  // Bad names are refused before anything changes.
  pushScalars({3});
  const std::string longName(33, 'n');
  // All three counters are recorded because a late refusal could leave a half-built head or a
  // pooled name behind even with the value still on top.
  const int32_t used = c->descUsed, t = c->dataTop, fill = c->namePoolFill;
  EXPECT_EQ(makeList(c, 1, 1, longName.c_str(), 33), 117);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, t);
  EXPECT_EQ(c->namePoolFill, fill);

  // 2n free data units are needed for the heads.
  dropValues(c, 0, 2);
  // The vector serves just for its size: a row of dataCapacity - 1 elements leaves one free unit,
  // one short of the two that a single head needs. The row must survive the refusal.
  std::vector<double> xs(size_t(c->dataCapacity - 1), 0.5);
  double* re;
  ASSERT_EQ(pushNewMatrix(c, 1, int32_t(xs.size()), &re, nullptr), 0);
  EXPECT_EQ(makeList(c, 1, 0, nullptr, 0), 3);
  EXPECT_EQ(top().w2, int32_t(xs.size()));
}

TEST_F(ListTest, StructuresAndFieldLookup) {
  pushStructAB();
  ValueHeader h = top();
  EXPECT_EQ(h.flags, vfList);
  EXPECT_EQ(h.w2, lkStruct);
  EXPECT_EQ(h.w1, 2 + 1 + 2 + 3);
  const int32_t a = findPooledName(c, "a", 1), b = findPooledName(c, "b", 1);
  ASSERT_LT(a, 0);
  ASSERT_LT(b, 0);
  // The fourth word of a head holds the pooled name's offset, which is negative. The first element
  // fills three units, or six words, so the second name is at word 6 + 3.
  EXPECT_EQ(data32()[3], a);
  EXPECT_EQ(data32()[6 + 3], b);

  ASSERT_EQ(pushStructField(c, 0, "b", 1), 0);
  char buf[8];
  // Popping the text brings the structure back to depth 0 for the next lookup.
  ASSERT_EQ(popText(c, buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "xy");
  ASSERT_EQ(pushStructField(c, 0, "a", 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 1);
  dropValues(c, 0, 1);

  // A name never pooled answers 38 at once; a pooled one that no field has, too.
  EXPECT_EQ(pushStructField(c, 0, "zz", 2), 38);
  pooled("other");
  EXPECT_EQ(pushStructField(c, 0, "other", 5), 38);

  const char* name;
  int32_t len;
  ASSERT_EQ(getFieldNameAt(c, 0, 2, &name, &len), 0);
  EXPECT_EQ(std::string(name, size_t(len)), "b");
  EXPECT_EQ(getFieldNameAt(c, 0, 3, &name, &len), 29);
  EXPECT_EQ(getFieldNameAt(c, 0, 0, &name, &len), 29);

  EXPECT_EQ(pushListElement(c, 0, 1), 42) << "structures are read by name";
  EXPECT_EQ(getCellArray(c, 0, nullptr, nullptr, nullptr, nullptr), 42);

  // A list made with a name gives every element that name.
  pushScalars({5, 6});
  ASSERT_EQ(makeList(c, 2, 0, "k", 1), 0);
  EXPECT_EQ(top().w2, lkStruct);
  // Both elements are scalars of six words, so words 3 and 9 are their name words; equal offsets
  // mean they share one pooled name.
  EXPECT_EQ(data32()[3], data32()[6 + 3]);
  ASSERT_EQ(pushStructField(c, 0, "k", 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 5) << "the first element of that name";
}

TEST_F(ListTest, CellArrayShapesAndLayout) {
  struct Case {
    std::vector<int32_t> in;
    std::vector<int32_t> dims;
  } cases[] = {
      {{3}, {3, 3}},     {{2, 1, 1}, {2, 1}}, {{0, 3}, {0, 0}},       {{}, {0, 0}},
      {{2, -1}, {0, 0}}, {{1, 4}, {1, 4}},    {{2, 2, 2}, {2, 2, 2}}, {{1, 1, 1, 3}, {1, 1, 1, 3}},
  };
  // The expected shapes show the rules: a single size n means n x n, trailing 1s go but two
  // dimensions remain, and a zero, a negative or no size at all gives 0 x 0.
  for (const Case& k : cases) {
    ASSERT_EQ(pushNewCellArray(c, int32_t(k.in.size()), k.in.empty() ? nullptr : k.in.data()), 0);
    const int32_t nd = int32_t(k.dims.size());
    int64_t cells = 1;
    for (int32_t d : k.dims) cells *= d;
    ValueHeader h = top();
    EXPECT_EQ(h.flags, vfList);
    EXPECT_EQ(h.w2, lkCellArray);
    // An empty cell is a head with no data, two units. For {2, 2, 2}, element 0 takes 2 + 2 + 2
    // units with its pad word, and the eight cells take 16, so w1 is 22.
    EXPECT_EQ(h.w1, cellDimsElementUnits(nd) + 2 * cells);
    // Element 0: {0x02, (nd + 1) / 2 + 2, 3, 0}, {4, 2, 1, nd}, the dims, a pad word.
    std::vector<int32_t> head{vfTyped, (nd + 1) / 2 + 2, bkNumericArray, 0, int32_t(ccInt32), 2, 1, nd};
    head.insert(head.end(), k.dims.begin(), k.dims.end());
    if (nd & 1) head.push_back(0);
    EXPECT_EQ(words(0, int32_t(head.size())), head);
    const int32_t* cellWords = data32() + 2 * cellDimsElementUnits(nd);
    for (int64_t i = 0; i < 4 * cells; ++i) ASSERT_EQ(cellWords[i], 0) << "every cell is []";

    int32_t ndims, count;
    const int32_t* dims;
    ElementRecord* first;
    // The count and first record returned here skip element 0, so callers see cells alone.
    ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, &first), 0);
    EXPECT_EQ(ndims, nd);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), k.dims);
    EXPECT_EQ(count, cells);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(first), cellWords);
    int32_t all;
    ASSERT_EQ(getList(c, 0, &all, nullptr), 0);
    EXPECT_EQ(all, cells + 1) << "getList sees element 0";
    dropValues(c, 0, 1);
  }
  std::vector<int32_t> tooMany(17, 2);
  EXPECT_EQ(pushNewCellArray(c, 17, tooMany.data()), 47);
  // The product, 10^10, does not fit in 32 bits. It must be reported as lack of room (3) rather
  // than wrap to a smaller count.
  const int32_t huge[2] = {100000, 100000};
  EXPECT_EQ(pushNewCellArray(c, 2, huge), 3);
  EXPECT_EQ(c->descUsed, 0);
}

TEST_F(ListTest, CellElementsAndSpreading) {
  pushNumberedCell({2, 2});
  int32_t ndims, count;
  const int32_t* dims;
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 2);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(pushListElement(c, 0, 5), 29);
  ASSERT_EQ(pushListElement(c, 0, 1), 0);  // the first cell, not the dimensions
  EXPECT_EQ(scalarAt(c, 0), 1);
  ASSERT_EQ(pushListElement(c, 1, 4), 0);
  EXPECT_EQ(scalarAt(c, 0), 4);
  dropValues(c, 0, 2);

  // Preset to values that are neither null nor zero, so the checks below prove that both outputs
  // are written for an unnamed cell.
  const char* name = "x";
  int32_t len = 9;
  ASSERT_EQ(getFieldNameAt(c, 0, 2, &name, &len), 0);
  EXPECT_EQ(name, nullptr) << "cells are unnamed";
  EXPECT_EQ(len, 0);

  dropValues(c, 0, 1);
  pushNumberedCell({1, 3});
  int32_t n = 0;
  ASSERT_EQ(spreadList(c, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(c->descUsed, 9);
  EXPECT_EQ(topScalars(c, 3), (std::vector<double>{1, 2, 3}));
  // Before the spread the value held 5 units for element 0 and 3 x 3 for the cells, 14 in all; the
  // three doubles alone remain.
  EXPECT_EQ(c->dataTop, 3) << "heads and element 0 are gone";

  dropValues(c, 0, 3);
  pushStructAB();
  ASSERT_EQ(spreadList(c, &n), 0);  // names are dropped
  EXPECT_EQ(n, 2);
  EXPECT_EQ(scalarAt(c, 1), 1);
  char buf[8];
  ASSERT_EQ(getText(c, 0, buf, 8, nullptr), 0);
  EXPECT_STREQ(buf, "xy");
  // The top is now the text 'xy', which is not a list.
  EXPECT_EQ(spreadList(c, &n), 42);

  dropValues(c, 0, 2);
  ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0);
  ASSERT_EQ(spreadList(c, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(c->descUsed, 0);
}

// Spreading n elements frees one descriptor and needs n. If ten fit, eight empties and the list
// make nine: two elements would just fit, but three would need eleven, so the call must fail with
// 1 and leave the list whole.
TEST_F(ListTest, SpreadNeedsRoomForTheDescriptors) {
  // Fill the descriptor stack so that only the list's own descriptor and one more fit.
  const int32_t room = (c->descCapacity - 1) / 3;
  for (int32_t i = 0; i < room - 2; ++i) ASSERT_EQ(pushEmpty(c), 0);
  pushScalars({1, 2});
  ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), 0);
  ASSERT_EQ(pushEmpty(c), 0) << "one more descriptor fits";
  dropValues(c, 0, 1);
  pushScalars({3});
  ASSERT_EQ(makeList(c, 1, 1, nullptr, 0), 0);  // three elements now need two more descriptors
  const std::vector<uint64_t> before = snapshot();
  int32_t n = -1;
  EXPECT_EQ(spreadList(c, &n), 1);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ListTest, SetCellArrayDims) {
  pushScalars({1, 2, 3});
  ASSERT_EQ(makeList(c, 3, 0, nullptr, 0), 0);
  const std::vector<uint64_t> plain = snapshot();
  const int32_t row[2] = {1, 3};
  ASSERT_EQ(setCellArrayDims(c, 2, row), 0);
  EXPECT_EQ(top().w2, lkCellArray);
  // Three scalar elements take 9 units, and the dimensions element adds its own in front of them.
  // The list is the sole value, so dataTop equals w1.
  EXPECT_EQ(top().w1, 9 + cellDimsElementUnits(2));
  EXPECT_EQ(c->dataTop, top().w1);
  int32_t ndims, count;
  const int32_t* dims;
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(count, 3);

  // Resizing element 0 moves the cells (up for more dimensions, down for fewer).
  const int32_t three[3] = {1, 1, 3};
  ASSERT_EQ(setCellArrayDims(c, 3, three), 0);
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
  EXPECT_EQ(ndims, 3);
  EXPECT_EQ(top().w1, 9 + cellDimsElementUnits(3));
  // Reading the last cell shows that its data moved along with its head when element 0 grew by a
  // unit.
  ASSERT_EQ(pushListElement(c, 0, 3), 0);
  EXPECT_EQ(scalarAt(c, 0), 3);
  dropValues(c, 0, 1);
  const int32_t col[3] = {3, 1, 1};  // trailing 1s dropped: 3 x 1
  ASSERT_EQ(setCellArrayDims(c, 3, col), 0);
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 3);

  // The product of the dimensions must be the element count.
  const std::vector<uint64_t> cell = snapshot();
  const int32_t square[2] = {2, 2};
  EXPECT_EQ(setCellArrayDims(c, 2, square), 21);
  EXPECT_EQ(snapshot(), cell);
  const int32_t zero[2] = {0, 3};
  EXPECT_EQ(setCellArrayDims(c, 2, zero), 21);
  std::vector<int32_t> tooMany(17, 1);
  // The product is 3, matching the element count, and the last size is not 1, so no trailing 1s
  // can be dropped. That leaves the number of dimensions as the reason for 47.
  tooMany[16] = 3;
  EXPECT_EQ(setCellArrayDims(c, 17, tooMany.data()), 47);
  EXPECT_EQ(snapshot(), cell);

  // Null dims turn it back into the plain list it was.
  ASSERT_EQ(setCellArrayDims(c, 2, nullptr), 0);
  EXPECT_EQ(snapshot(), plain);
  EXPECT_EQ(c->dataTop, 9);
  ASSERT_EQ(setCellArrayDims(c, 0, nullptr), 0) << "a plain list stays one";
  EXPECT_EQ(snapshot(), plain);

  pushStructAB();
  EXPECT_EQ(setCellArrayDims(c, 2, row), 42);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(setCellArrayDims(c, 2, row), 42);

  // An empty plain list becomes the 0 x 0 cell array.
  dropValues(c, 0, 3);
  ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0);
  // Accepted here although the same dimensions were refused above: {0, 3} has the product 0, which
  // now matches the element count, and is stored as 0 x 0.
  ASSERT_EQ(setCellArrayDims(c, 2, zero), 0);
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(count, 0);
}

// A row grows along its columns and a column along its rows: 1 x 2 plus two gives 1 x 4, and 3 x 1
// plus one gives 4 x 1. A 2 x 2 array has no such direction, so it is refused with 21.
TEST_F(ListTest, AppendingToCellArraysKeepsTheirShape) {
  struct Case {
    std::initializer_list<int32_t> dims;
    int32_t added;
    int32_t status;
    std::vector<int32_t> after;
  } cases[] = {
      {{1, 2}, 2, 0, {1, 4}},
      {{3, 1}, 1, 0, {4, 1}},
      {{2, 2}, 1, 21, {2, 2}},
  };
  for (const Case& k : cases) {
    pushNumberedCell(k.dims);
    for (int32_t i = 0; i < k.added; ++i) ASSERT_EQ(pushRealScalar(c, 100 + i), 0);
    EXPECT_EQ(makeList(c, k.added, 1, nullptr, 0), k.status);
    // After this refusal the added values are still on the stack and must be dropped to reach the
    // array. Appending to a non-list (51) differs: there makeList removes them itself.
    if (k.status != 0) dropValues(c, 0, k.added);
    int32_t ndims, count;
    const int32_t* dims;
    ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, &count, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), k.after);
    EXPECT_EQ(int64_t(count), int64_t(k.after[0]) * k.after[1]);
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(pushNewCellArray(c, 0, nullptr), 0);  // 0 x 0 grows into a row
  pushScalars({5});
  ASSERT_EQ(makeList(c, 1, 1, nullptr, 0), 0);
  int32_t ndims;
  const int32_t* dims;
  ASSERT_EQ(getCellArray(c, 0, &ndims, &dims, nullptr, nullptr), 0);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 1);
}

TEST_F(ListTest, Objects) {
  pushStructAB();
  const int32_t cls = pooled("point");
  // The pooled name's offset is negative. Whole-list calls such as getList, getFieldNameAt and
  // spreadList still accept the value, while the readers tied to one list kind answer 42.
  valueHeaderAt(c, 0)->w2 = cls;  // an object of class point: its kind is the class name
  int32_t count;
  ASSERT_EQ(getList(c, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 2);
  const char* name;
  int32_t len;
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &len), 0);
  EXPECT_EQ(std::string(name, size_t(len)), "a");
  EXPECT_EQ(pushStructField(c, 0, "a", 1), 42) << "fields of objects are for their methods";
  EXPECT_EQ(pushListElement(c, 0, 1), 42);
  EXPECT_EQ(getCellArray(c, 0, nullptr, nullptr, nullptr, nullptr), 42);
  int32_t n;
  ASSERT_EQ(spreadList(c, &n), 0);
  EXPECT_EQ(n, 2);
}

TEST_F(ListTest, TypedBlocks) {
  void* p;
  ASSERT_EQ(pushTypedBlock(c, 9, 13, &p), 0);
  EXPECT_EQ(top().flags, vfTyped);
  EXPECT_EQ(top().w1, 2);
  EXPECT_EQ(top().w2, 9);
  const auto* b = static_cast<const uint8_t*>(p);
  for (int i = 13; i < 16; ++i) EXPECT_EQ(b[i], 0) << i;  // the block was filled with 0xA5 before
  int32_t kind, nbytes;
  void* q;
  ASSERT_EQ(getTypedBlock(c, 0, &kind, &nbytes, &q), 0);
  EXPECT_EQ(kind, 9);
  // The size reported is the stored one in whole units, so 13 bytes come back as 16; a caller that
  // needs the exact length has to keep it itself.
  EXPECT_EQ(nbytes, 16);
  EXPECT_EQ(q, p);
  ASSERT_EQ(pushTypedBlock(c, 7, 0, &p), 0);
  EXPECT_EQ(top().w1, 0);
  EXPECT_EQ(pushTypedBlock(c, 0, 8, &p), 51);
  EXPECT_EQ(pushTypedBlock(c, 7, -1, &p), 51);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(getTypedBlock(c, 0, &kind, &nbytes, &q), 42);
  // A request for the full capacity cannot fit, because the earlier block and the scalar already
  // hold three units.
  EXPECT_EQ(pushTypedBlock(c, 7, 8 * c->dataCapacity, &p), 3);
}

TEST_F(ListTest, ExtensionBlocksBelongToTheRunningClass) {
  // The id combines a table index and a class word: 6 + 128 * 1 + 3 = 137. It becomes the block's
  // kind, and reading requires the running id to equal it.
  c->runningClassId = 6 + 128 * 1 + 3;
  void* p;
  ASSERT_EQ(pushExtensionBlock(c, 12, &p), 0);
  EXPECT_EQ(top().w2, 6 + 128 + 3);
  std::memcpy(p, "payload", 7);
  int32_t nbytes;
  void* q;
  ASSERT_EQ(getExtensionBlock(c, 0, &nbytes, &q), 0);
  EXPECT_EQ(nbytes, 16);
  EXPECT_EQ(std::memcmp(q, "payload", 7), 0);
  c->runningClassId = 6 + 128 * 1 + 4;  // another class of the same table
  EXPECT_EQ(getExtensionBlock(c, 0, &nbytes, &q), 42);
  c->runningClassId = 6 + 3;  // the same class word of another table
  EXPECT_EQ(getExtensionBlock(c, 0, &nbytes, &q), 42);
  c->runningClassId = 0;  // no extension running
  EXPECT_EQ(pushExtensionBlock(c, 8, &p), 12);
  EXPECT_EQ(getExtensionBlock(c, 0, &nbytes, &q), 42);
  ASSERT_EQ(pushText(c, -1, "t"), 0);
  // The running id now equals the text's kind, so a bare comparison of the two would let the read
  // through.
  c->runningClassId = bkCharArray;
  EXPECT_EQ(getExtensionBlock(c, 0, &nbytes, &q), 42) << "engine kinds are never extension blocks";
}

// A plug-in's class hooks: they create and read blocks of their own kind,
// which the engine tells them by the row it is calling.
int32_t makeThing(EngineContext* ctx, intptr_t arg, EntryData) {
  void* p;
  int32_t st = pushExtensionBlock(ctx, 8, &p);
  // Stores the argument's own bytes in the block; on success the block stays on top as the hook's
  // result.
  if (st == 0) std::memcpy(p, &arg, sizeof arg);
  return st;
}
// Here the argument is the address of an intptr_t that receives the stored value. It is left
// untouched when the block is refused.
int32_t readThing(EngineContext* ctx, intptr_t arg, EntryData) {
  int32_t nbytes;
  void* p;
  int32_t st = getExtensionBlock(ctx, 0, &nbytes, &p);
  if (st == 0) std::memcpy(reinterpret_cast<void*>(arg), p, sizeof(intptr_t));
  return st;
}

TEST_F(ListTest, ExtensionBlocksThroughRegisteredHooks) {
  static const BuiltinEntry table[] = {
      {{}, 0, 0, "@things", 0, 0, 0, 0},
      {entryFn(ClassHook(&makeThing)), 0, 5, "+thingmake", 0, 0, 0, 0},
      {entryFn(ClassHook(&readThing)), 0, 5, "+thingread", 0, 0, 0, 0},
      {entryFn(ClassHook(&readThing)), 0, 6, "+thingread", 0, 0, 0, 0},
      {{}, 0, 0, "", 0, 0, 0, 0},
  };
  ASSERT_EQ(registerFunctionTable(c, table, false), 0);
  ASSERT_EQ(callHookById(c, "+thingmake", 5, 4242), 0);
  // The table just registered is the last one, so its index is tableCount - 1, and 5 is the class
  // word of the row that was called.
  EXPECT_EQ(top().w2, 6 + 128 * (c->tableCount - 1) + 5);
  intptr_t got = 0;
  ASSERT_EQ(callHookById(c, "+thingread", 5, reinterpret_cast<intptr_t>(&got)), 0);
  EXPECT_EQ(got, 4242);
  // Rows 5 and 6 share the function readThing and the block has not changed, so the refusal can
  // come just from the class id the engine sets for the called row.
  EXPECT_EQ(callHookById(c, "+thingread", 6, reinterpret_cast<intptr_t>(&got)), 42)
      << "another class of the same table does not own the block";
}

}  // namespace
