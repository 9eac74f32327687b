// Lists, structures and cells at the level of their records: the layouts the
// handlers write by hand must be the engine's own, and a failing handler must
// leave the stack as it found it.
#include "ops/lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Values = std::vector<double>;

class ListsTest : public ::testing::Test {
 protected:
  explicit ListsTest(int64_t area = 1 << 20) : engine(area), c(engine.ctx) {}
  EngineBlock engine;
  EngineContext* c;

  int32_t values() const { return c->descUsed / 3; }

  void pushScalars(const Values& v) {
    for (double x : v) ASSERT_EQ(pushRealScalar(c, x), stOk);
  }
  // A structure of real scalar fields.
  void pushStruct(const std::vector<std::pair<std::string, double>>& fields) {
    ASSERT_EQ(makeList(c, 0, 0, "", 0), stOk);
    for (const auto& f : fields) {
      ASSERT_EQ(pushRealScalar(c, f.second), stOk);
      ASSERT_EQ(makeList(c, 1, 1, f.first.data(), int32_t(f.first.size())), stOk);
    }
  }

  // The descriptor and data units of the value at depth.
  std::vector<uint64_t> image(int32_t depth) {
    ValueHeader* h;
    uint64_t* d;
    locateValue(c, depth, &h, &d);
    std::vector<uint64_t> v{uint64_t(uint32_t(h->flags)), uint64_t(uint32_t(h->w1)), uint64_t(uint32_t(h->w2))};
    v.insert(v.end(), d, d + valueUnits(*h));
    return v;
  }
  // The whole stack: every descriptor word and data unit.
  std::vector<uint64_t> stackImage() {
    std::vector<uint64_t> v(c->descBase, c->descBase + c->descUsed);
    v.insert(v.end(), c->dataBase, c->dataBase + c->dataTop);
    return v;
  }

  // Element i (1-based) of the list at depth as {flags, w1, w2} + data, and
  // its name.
  std::vector<uint64_t> element(int32_t depth, int32_t i, std::string* name = nullptr) {
    int32_t count = 0;
    ElementRecord* e = nullptr;
    EXPECT_EQ(getList(c, depth, &count, &e), stOk);
    if (i > count) return {};
    for (int32_t k = 1; k < i; ++k)
      e = reinterpret_cast<ElementRecord*>(reinterpret_cast<uint64_t*>(e) + 2 + valueUnits(e->flags, e->w1, e->w2));
    if (name) {
      int32_t n = 0;
      const char* t = pooledNameText(c, e->name, &n);
      *name = t ? std::string(t, size_t(n)) : std::string();
    }
    const uint64_t* d = reinterpret_cast<const uint64_t*>(e) + 2;
    std::vector<uint64_t> v{uint64_t(uint32_t(e->flags)), uint64_t(uint32_t(e->w1)), uint64_t(uint32_t(e->w2))};
    v.insert(v.end(), d, d + valueUnits(e->flags, e->w1, e->w2));
    return v;
  }
  int32_t count(int32_t depth) {
    int32_t n = -1;
    EXPECT_EQ(getList(c, depth, &n, nullptr), stOk);
    return n;
  }
  // Pushes a value, answers its image and removes it again.
  std::vector<uint64_t> imageOf(const std::function<void()>& push) {
    push();
    std::vector<uint64_t> v = image(0);
    dropValues(c, 0, 1);
    return v;
  }
};

// num2list writes its elements and slices itself; each must be exactly the
// value the engine's pushes make (headers, padding and all), so that display,
// comparison and indexing see ordinary values.
TEST_F(ListsTest, Num2listBuildsTheValuesTheEnginePushes) {
  // Elements of a complex double row: real where the imaginary part is 0.
  const Values im{2, 0};
  ASSERT_EQ(pushMatrix(c, 1, 2, {1, 3}, im), stOk);
  ASSERT_EQ(opNum2list(c, 1), stOk);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(element(0, 1), imageOf([&] { ASSERT_EQ(pushComplexScalar(c, 1, 2), stOk); }));
  EXPECT_EQ(element(0, 2), imageOf([&] { ASSERT_EQ(pushRealScalar(c, 3), stOk); }));
  dropValues(c, 0, 1);

  // Characters and logicals: 1 x 1 arrays of their own kind.
  ASSERT_EQ(pushString(c, "ab"), stOk);
  ASSERT_EQ(opNum2list(c, 1), stOk);
  EXPECT_EQ(element(0, 2), imageOf([&] { ASSERT_EQ(pushString(c, "b"), stOk); }));
  dropValues(c, 0, 1);

  // int16 columns of a 2 x 3 matrix: 2 x 1 int16 arrays.
  const int32_t dims[2] = {2, 3};
  void* p = nullptr;
  ASSERT_EQ(pushNewTypedArray(c, 2, dims, 2, 0, &p), stOk);
  const int16_t x[6] = {1, 2, 3, 4, 5, -6};
  std::memcpy(p, x, sizeof x);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(opNum2list(c, 2), stOk);
  ASSERT_EQ(count(0), 3);
  const int32_t column[2] = {2, 1};
  EXPECT_EQ(element(0, 3), imageOf([&] {
              void* q = nullptr;
              ASSERT_EQ(pushNewTypedArray(c, 2, column, 2, 0, &q), stOk);
              const int16_t y[2] = {3, -6};
              std::memcpy(q, y, sizeof y);
            }));
  dropValues(c, 0, 1);

  // Rows of a complex matrix keep their imaginary parts, even zero ones.
  const Values im4{0, 0, 7, 0};
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}, im4), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(opNum2list(c, 2), stOk);
  const Values rowIm{0, 0};
  EXPECT_EQ(element(0, 1), imageOf([&] { ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}, rowIm), stOk); }));
  dropValues(c, 0, 1);

  // Pages of a 2 x 1 x 2 double array: 2 x 1 plain matrices.
  const int32_t cube[3] = {2, 1, 2};
  double* r = nullptr;
  ASSERT_EQ(pushNewDoubleArray(c, 3, cube, &r, nullptr), stOk);
  for (int k = 0; k < 4; ++k) r[k] = k + 1;
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(opNum2list(c, 2), stOk);
  EXPECT_EQ(element(0, 2), imageOf([&] { ASSERT_EQ(pushMatrix(c, 2, 1, {3, 4}), stOk); }));
  dropValues(c, 0, 1);

  // Slices along dimension 2 of that array keep three dimensions: 2 x 1 x 2.
  ASSERT_EQ(pushNewDoubleArray(c, 3, cube, &r, nullptr), stOk);
  for (int k = 0; k < 4; ++k) r[k] = k + 1;
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(opNum2list(c, 2), stOk);
  ASSERT_EQ(count(0), 1);
  const std::vector<uint64_t> whole = imageOf([&] {
    ASSERT_EQ(pushNewDoubleArray(c, 3, cube, &r, nullptr), stOk);
    for (int k = 0; k < 4; ++k) r[k] = k + 1;
  });
  EXPECT_EQ(element(0, 1), whole);
  EXPECT_EQ(values(), 1);
}

// Failures leave the stack exactly as it was, including those found only
// after part of the work could have been done.
TEST_F(ListsTest, FailuresLeaveTheStackAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> push;
    std::function<int32_t()> run;
    int32_t status;
  } cases[] = {
      {"rmfield with a name that is not text",
       [&] {
         pushStruct({{"a", 1}, {"b", 2}});
         ASSERT_EQ(pushString(c, "a"), stOk);
         ASSERT_EQ(pushRealScalar(c, 5), stOk);
         ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), stOk);
       },
       [&] { return opRmfield(c); }, stWrongType},
      {"list2num of elements that do not fit together",
       [&] {
         ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}), stOk);
         ASSERT_EQ(pushMatrix(c, 2, 1, {3, 4}), stOk);
         ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), stOk);
       },
       [&] { return opList2num(c); }, stIncompSize},
      {"struct with a bad second name",
       [&] {
         ASSERT_EQ(pushString(c, "a"), stOk);
         ASSERT_EQ(pushRealScalar(c, 1), stOk);
         ASSERT_EQ(pushString(c, ""), stOk);
         ASSERT_EQ(pushRealScalar(c, 2), stOk);
       },
       [&] { return opStruct(c, 4); }, stNullName},
      {"setfield with a name too long",
       [&] {
         pushStruct({{"a", 1}});
         ASSERT_EQ(pushString(c, std::string(33, 'n')), stOk);
         ASSERT_EQ(pushRealScalar(c, 1), stOk);
       },
       [&] { return opSetfield(c); }, stNameTooLong},
      {"join with a structure among lists",
       [&] {
         ASSERT_EQ(pushList(c, {1}), stOk);
         pushStruct({{"a", 1}});
       },
       [&] { return opJoin(c, 2); }, stWrongTypeArg},
  };
  for (const Case& k : cases) {
    k.push();
    const std::vector<uint64_t> before = stackImage();
    EXPECT_EQ(k.run(), k.status) << k.what;
    EXPECT_EQ(stackImage(), before) << k.what;
    dropValues(c, 0, values());
  }
}

// The same on an engine whose data stack is nearly full: 3, nothing moved.
class SmallListsTest : public ListsTest {
 protected:
  SmallListsTest() : ListsTest(24 * 1024) {}
  // Fills the data stack with a filler until fewer than `left` units remain.
  void fillTo(int64_t left) {
    const int64_t units = c->dataCapacity - c->dataTop - left;
    uint64_t* d = nullptr;
    ASSERT_EQ(pushBlockValue(c, vfTyped, int32_t(units), bkNumericArray + 100, &d), stOk);
  }
};

TEST_F(SmallListsTest, NoRoomAnswersDataOverflow) {
  struct Case {
    const char* what;
    std::function<void()> push;
    std::function<int32_t()> run;
    int64_t left;  // free units after the arguments
  } cases[] = {
      {"replist",
       [&] {
         ASSERT_EQ(pushList(c, {1, 2}), stOk);
         ASSERT_EQ(pushRealScalar(c, 3), stOk);
       },
       [&] { return opReplist(c); }, 10},
      {"num2list",
       [&] {
         ASSERT_EQ(pushMatrix(c, 1, 4, {1, 2, 3, 4}), stOk);
       },
       [&] { return opNum2list(c, 1); }, 11},
      {"setfield replacing a field",
       [&] {
         pushStruct({{"a", 1}, {"b", 2}});
         ASSERT_EQ(pushString(c, "a"), stOk);
         ASSERT_EQ(pushMatrix(c, 1, 3, {1, 2, 3}), stOk);
       },
       [&] { return opSetfield(c); }, 8},
      {"fieldnames",
       [&] {
         pushStruct({{"a", 1}, {"b", 2}});
       },
       [&] { return opFieldname(c); }, 9},
      {"prependtolist",
       [&] {
         pushScalars({1, 2});
         ASSERT_EQ(pushList(c, {3}), stOk);
       },
       [&] { return opPrependtolist(c, 3); }, 3},
  };
  for (const Case& k : cases) {
    // The filler goes first, the arguments on top of it.
    const int32_t mark = c->descUsed;
    k.push();
    const int64_t argUnits = c->dataTop;
    const int32_t n = (c->descUsed - mark) / 3;
    dropValues(c, 0, n);
    fillTo(argUnits + k.left);
    k.push();
    const std::vector<uint64_t> before = stackImage();
    EXPECT_EQ(k.run(), stDataOverflow) << k.what;
    EXPECT_EQ(stackImage(), before) << k.what;
    dropValues(c, 0, values());
  }
}

// The merging handlers squeeze cell dimension elements out and keep every
// element intact and in order.
TEST_F(ListsTest, MergedListsKeepEveryElementInOrder) {
  ASSERT_EQ(pushList(c, {1, 2, 3, 4}), stOk);
  const int32_t dims[2] = {2, 2};
  ASSERT_EQ(setCellArrayDims(c, 2, dims), stOk);  // a 2 x 2 cell
  ASSERT_EQ(pushList(c, {5}), stOk);
  ASSERT_EQ(pushList(c, {}), stOk);
  const int32_t none[2] = {0, 0};
  ASSERT_EQ(setCellArrayDims(c, 2, none), stOk);  // an empty cell
  ASSERT_EQ(opJoin(c, 3), stOk);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(valueHeaderAt(c, 0)->w2, lkPlainList);
  ASSERT_EQ(count(0), 5);
  EXPECT_EQ(valueHeaderAt(c, 0)->w1, 5 * 3);  // five records of a real scalar
  EXPECT_EQ(topValuesUnits(c, 1), c->dataTop);
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(element(0, i), imageOf([&] { pushScalars({double(i)}); })) << i;
  dropValues(c, 0, 1);

  // prependtolist: two values, then a 1 x 2 cell on top.
  ASSERT_EQ(pushString(c, "x"), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 2, {7, 8}), stOk);
  ASSERT_EQ(pushList(c, {9, 10}), stOk);
  const int32_t row[2] = {1, 2};
  ASSERT_EQ(setCellArrayDims(c, 2, row), stOk);
  ASSERT_EQ(opPrependtolist(c, 3), stOk);
  ASSERT_EQ(values(), 1);
  ASSERT_EQ(count(0), 4);
  EXPECT_EQ(element(0, 1), imageOf([&] { ASSERT_EQ(pushString(c, "x"), stOk); }));
  EXPECT_EQ(element(0, 2), imageOf([&] { ASSERT_EQ(pushMatrix(c, 1, 2, {7, 8}), stOk); }));
  EXPECT_EQ(element(0, 4), imageOf([&] { pushScalars({10}); }));
  EXPECT_EQ(topValuesUnits(c, 1), c->dataTop);
  dropValues(c, 0, 1);
}

// setfield replaces a field where it stands (in place when the sizes agree,
// rebuilt otherwise) and keeps the names and order of the others; a new
// field goes last.
TEST_F(ListsTest, SetfieldKeepsFieldOrderAndNames) {
  for (int size : {1, 3}) {
    pushStruct({{"a", 1}, {"b", 2}, {"c", 3}});
    ASSERT_EQ(pushString(c, "b"), stOk);
    if (size == 1) pushScalars({20});
    else ASSERT_EQ(pushMatrix(c, 1, 3, {20, 21, 22}), stOk);
    ASSERT_EQ(opSetfield(c), stOk);
    ASSERT_EQ(values(), 1);
    ASSERT_EQ(count(0), 3);
    std::string name;
    EXPECT_EQ(element(0, 1, &name), imageOf([&] { pushScalars({1}); }));
    EXPECT_EQ(name, "a");
    element(0, 2, &name);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(element(0, 3, &name), imageOf([&] { pushScalars({3}); }));
    EXPECT_EQ(name, "c");
    ASSERT_EQ(pushString(c, "b"), stOk);
    ASSERT_EQ(opGetfield(c), stOk);
    EXPECT_EQ(valueUnits(*valueHeaderAt(c, 0)), size);
    dropValues(c, 0, 1);  // getfield took the structure
  }
  pushStruct({{"a", 1}, {"b", 2}, {"c", 3}});
  ASSERT_EQ(pushString(c, "d"), stOk);
  ASSERT_EQ(pushList(c, {4}), stOk);
  ASSERT_EQ(opSetfield(c), stOk);
  std::string name;
  element(0, 4, &name);
  EXPECT_EQ(name, "d");
  EXPECT_EQ(topValuesUnits(c, 1), c->dataTop);
}

}  // namespace
