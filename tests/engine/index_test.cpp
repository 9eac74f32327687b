// The index engine: storage order, subscript forms, extraction shapes and
// classes, assignment with growth and conversion, deletion plans, list
// selections and the index arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/index.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine_fixture.h"
#include "tests/engine/index_fixture.h"

namespace {

using namespace indextest;

// One subscript position: ':' (kind 'c'), a double array ('n') or a mask ('m').
struct Sub {
  // Besides c, n and m there is a fourth kind, 's', a one-character text made by charSub. pushSubs
  // sends whatever is not c, n or m down the text branch and reads v[0] there, so such a Sub must
  // carry one character code in v.
  char kind;
  std::vector<int32_t> dims;
  std::vector<double> v;
};
// Shape and elements stay empty because pushSubs puts nothing on the stack for a colon; it only
// sets a bit in the mask.
Sub colon() { return {'c', {}, {}}; }
Sub idx(std::vector<double> v) { return {'n', {1, int32_t(v.size())}, v}; }     // a row
Sub idxCol(std::vector<double> v) { return {'n', {int32_t(v.size()), 1}, v}; }  // a column
Sub idxShape(std::vector<int32_t> d, std::vector<double> v) { return {'n', std::move(d), std::move(v)}; }
Sub mask(std::vector<int32_t> d, std::vector<double> v) { return {'m', std::move(d), std::move(v)}; }
// Only the first character is kept, stored as a number so that it fits v; pushSubs turns it back
// into a one-character string.
Sub charSub(const char* s) { return {'s', {}, {double(s[0])}}; }

// A value by class, dimensions and elements in storage order; cls "none" is
// no value at all (an assignment target that does not exist yet).
struct Val {
  std::string cls;
  std::vector<int32_t> dims;
  std::vector<double> re;
  // Left empty for real classes; pushArray hands it on unchanged, so a complex value needs as many
  // entries here as in re.
  std::vector<double> im = {};
};

Shown shown(std::string cls, std::vector<int32_t> dims, std::vector<double> re, std::vector<double> im = {}) {
  return Shown{std::move(cls), std::move(dims), std::move(re), std::move(im)};
}

// Fixture that drives the index functions through the value stack. Its helpers note the stack
// height on entry and drop back to it at the end, whether the call succeeded or failed, which is
// what lets a test run a long table of cases on one engine.
class IndexTest : public ::testing::Test {
 protected:
  EngineBlock e{1 << 20};
  // Initialised from e, so it has to stay declared after e: members are initialised in declaration
  // order.
  EngineContext* c = e.ctx;

  // Number of values on the stack; each value accounts for three units of descUsed. The helpers
  // compare this count before and after a call to see what the call consumed and pushed.
  int32_t values() const { return c->descUsed / 3; }

  // pushArray asserts inside its own body, so a failed push is recorded but returns only from
  // there; the calling helper still goes on.
  void push(const Val& v) { pushArray(c, v.cls, v.dims, v.re, v.im); }

  // Pushes the subscripts; answers the colon mask.
  int32_t pushSubs(const std::vector<Sub>& subs) {
    // Bit p stands for subscript position p. {idx({2}), colon()} gives mask 2 and pushes one
    // array, while {colon(), colon(), idx({2})} gives mask 3 and also pushes one. Callers subtract
    // the number of set bits from the number of positions to learn how many values lie on the
    // stack.
    int32_t colonMask = 0;
    for (size_t p = 0; p < subs.size(); ++p) {
      const Sub& s = subs[p];
      if (s.kind == 'c') {
        colonMask |= 1 << p;
      } else if (s.kind == 'n') {
        pushArray(c, "double", s.dims, s.v);
      } else if (s.kind == 'm') {
        pushMask(c, s.dims, s.v);
      } else {
        // The second byte ends the string, as pushString is given no length.
        char text[2] = {char(s.v[0]), 0};
        EXPECT_EQ(pushString(c, text), stOk);
      }
    }
    return colonMask;
  }

  // An array on the stack taken apart into the separate pointers, shape and type facts that
  // extractIndexed and assignIndexed take as arguments. A default-constructed Views has no data
  // pointers and no dimensions, and assign passes exactly that for a target that does not exist
  // yet.
  struct Views {
    int32_t nd = 0;
    int32_t dims[16] = {};
    double *re = nullptr, *im = nullptr;
    float *sre = nullptr, *sim = nullptr;
    void* idata = nullptr;
    int32_t size = 0;
    uint8_t uns = 0;
    int32_t kind = bkNumericArray;
    bool isChar = false, isLogical = false;
  };
  Views viewsAt(int32_t depth) {
    Views v;
    int32_t count = 0;
    const int32_t* d = nullptr;
    // The getters are tried in turn: single is asked only after double has refused, and the
    // integer getter only after both have. Char and logical arrays arrive through the integer
    // getter too, so the two flags that tell them apart from plain integers are read in this
    // branch.
    if (getDoubleArray(c, depth, &v.nd, &d, &count, &v.re, &v.im) != 0 &&
        getSingleArray(c, depth, &v.nd, &d, &count, &v.sre, &v.sim) != 0) {
      EXPECT_EQ(getIntegerArray(c, depth, &v.nd, &d, &count, &v.size, &v.uns, &v.idata), 0);
      v.isChar = isCharArray(c, depth) != 0;
      v.isLogical = isLogicalArray(c, depth) != 0;
    }
    for (int32_t i = 0; i < v.nd; ++i) v.dims[i] = d[i];
    // w2 is taken as the array kind only when the header is marked as typed; for other values the
    // default bkNumericArray stands.
    const ValueHeader* h = valueHeaderAt(c, depth);
    if ((h->flags & vfKindMask) == vfTyped) v.kind = h->w2;
    // The integer getter reports an element size, the floating-point getters do not, so here it
    // follows from which pointer was filled in: 8 bytes for double, 4 for single.
    if (v.re) v.size = 8;
    if (v.sre) v.size = 4;
    return v;
  }

  // extractIndexed of `source` by `subs`; on success *out is the result and
  // the stack holds exactly the source below it.
  int32_t extract(const Val& source, const std::vector<Sub>& subs, Shown* out) {
    const int32_t base = values();
    push(source);
    const int32_t mask = pushSubs(subs);
    // Count of subscripts that really lie on the stack. Depth 0 is the top, so the source pushed
    // before them sits at depth K: for a(2, :) one array is pushed, K is 1 and the source is at
    // depth 1.
    const int32_t K = int32_t(subs.size()) - std::popcount(uint32_t(mask));
    Views v = viewsAt(K);
    const int32_t st = extractIndexed(c, v.re, v.im, v.sre, v.sim, v.idata, v.nd, v.dims, v.kind, v.size, v.uns,
                                      int32_t(subs.size()), mask);
    if (st == 0) {
      // One value for the source and one for the result; the subscripts must have been consumed. A
      // failed call is not held to a stack height, since the drop below removes whatever it left.
      EXPECT_EQ(values(), base + 2);
      *out = shownAt(c, 0);
    }
    // This may drop the result because shownAt has already copied shape and elements into vectors.
    dropValues(c, 0, values() - base);
    return st;
  }

  // assignIndexed of `rhs` into `target` (cls "none": no array yet) by
  // `subs`; *out is the new value of the target (rebuilt or written in place).
  int32_t assign(const Val& target, const Val& rhs, const std::vector<Sub>& subs, Shown* out,
                 int32_t* rebuiltOut = nullptr) {
    const int32_t base = values();
    const bool none = target.cls == "none";
    if (!none) push(target);
    // A list has no dimensions here and goes through pushList; only the elements in re are used,
    // and the dims of such a Val are ignored.
    if (rhs.cls == "list") {
      EXPECT_EQ(pushList(c, rhs.re), stOk);
    } else {
      push(rhs);
    }
    // setup: the engine has room for it
    (void)pushEmpty(c);  // the caller's value between the rhs and the subscripts
    // From the bottom the stack now holds the target if there is one, the rhs, the caller's value
    // and the subscripts. assignIndexed finds its operands by this order, so the pushes above
    // cannot be swapped.
    const int32_t mask = pushSubs(subs);
    const int32_t K = int32_t(subs.size()) - std::popcount(uint32_t(mask));
    Views v;
    // The target lies below K subscripts, the caller's value and the rhs, hence the 2. For a(2, :)
    // = [7 8], K is 1 and the target is at depth 3.
    if (!none) v = viewsAt(K + 2);
    // Starts at a value that is neither 0 nor 1, so a successful call that never set it would fail
    // the height check below.
    int32_t rebuilt = -1;
    const int32_t st = assignIndexed(c, v.re, v.im, v.sre, v.sim, v.idata, v.nd, v.dims, v.size, v.uns,
                                     v.isChar ? 1 : 0, v.isLogical ? 1 : 0, int32_t(subs.size()), mask, &rebuilt);
    if (rebuiltOut) *rebuiltOut = rebuilt;
    if (st == 0) {
      // The caller's value and the subscripts are gone, the rhs stays, and a rebuilt array is
      // pushed on top of it. With an existing target that makes 3 values after a rebuild and 2
      // after a write in place, so the new value is read at depth 0 in the first case and beneath
      // the rhs in the second.
      EXPECT_EQ(values(), base + (none ? 1 : 2) + rebuilt);
      *out = shownAt(c, rebuilt ? 0 : 1);
    }
    dropValues(c, 0, values() - base);
    return st;
  }
};

const Val kA{"double", {2, 2}, {1, 2, 3, 4}};  // [1 2; 3 4], stored row by row
// Two pages of 2 x 3, each stored row by row. The elements equal their own zero-based offsets,
// (page * 2 + row) * 3 + column, so expected results can be read as positions: b(2, 3, 2) is (1 *
// 2 + 1) * 3 + 2 = 11.
const Val kB{"double", {2, 3, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

// ---------------------------------------------------------------------------
// Storage order and subscript forms

TEST_F(IndexTest, ExtractionFollowsTheStorageOrder) {
  struct Case {
    const char* what;
    Val source;
    std::vector<Sub> subs;
    Shown expected;
  };
  // One linear subscript gives differently shaped results on these three. A row or column keeps
  // its own orientation whatever the shape of the subscript, while a scalar turns it round: a row
  // subscript yields a column and a column subscript a row.
  const Val scalar{"double", {1, 1}, {5}};
  const Val column{"double", {3, 1}, {1, 2, 3}};
  const Val row{"double", {1, 3}, {1, 2, 3}};
  // On a matrix, a numeric linear subscript passes its shape to the result, whereas a mask yields
  // a column. With several positions each contributes its own count, and a last colon stands for
  // all remaining dimensions: b(2, :) takes offsets 3 to 5 on the first page and 9 to 11 on the
  // second, giving 1 x 3 x 2.
  const std::vector<Case> cases = {
      {"a(2) counts along the first row", kA, {idx({2})}, shown("double", {1, 1}, {2})},
      {"a(:) is a column in storage order", kA, {colon()}, shown("double", {4, 1}, {1, 2, 3, 4})},
      {"a(2, :)", kA, {idx({2}), colon()}, shown("double", {1, 2}, {3, 4})},
      {"a(:, 2)", kA, {colon(), idx({2})}, shown("double", {2, 1}, {2, 4})},
      {"a([2 1], [2 1]) in the order given", kA, {idx({2, 1}), idx({2, 1})}, shown("double", {2, 2}, {4, 3, 2, 1})},
      {"a([4 1]) takes the subscript's shape", kA, {idx({4, 1})}, shown("double", {1, 2}, {4, 1})},
      {"a([1; 4])", kA, {idxCol({1, 4})}, shown("double", {2, 1}, {1, 4})},
      {"a([1 2; 3 4])", kA, {idxShape({2, 2}, {4, 3, 2, 1})}, shown("double", {2, 2}, {4, 3, 2, 1})},
      {"a mask of the array's shape gives a column",
       kA,
       {mask({2, 2}, {1, 0, 0, 1})},
       shown("double", {2, 1}, {1, 4})},
      {"a vector mask over the storage order", kA, {mask({1, 4}, {0, 1, 1, 0})}, shown("double", {2, 1}, {2, 3})},
      {"masks in two positions", kA, {mask({2, 1}, {0, 1}), mask({1, 2}, {1, 1})}, shown("double", {1, 2}, {3, 4})},
      {"s([1 1]) of a scalar is a column", scalar, {idx({1, 1})}, shown("double", {2, 1}, {5, 5})},
      {"s([1; 1]) of a scalar is a row", scalar, {idxCol({1, 1})}, shown("double", {1, 2}, {5, 5})},
      {"v([1 2]) of a column is a column", column, {idx({1, 2})}, shown("double", {2, 1}, {1, 2})},
      {"r([1; 2]) of a row is a row", row, {idxCol({1, 2})}, shown("double", {1, 2}, {1, 2})},
      {"a mask on a row gives a row", row, {mask({1, 3}, {1, 0, 1})}, shown("double", {1, 2}, {1, 3})},
      {"a mask on a column gives a column", column, {mask({3, 1}, {1, 0, 1})}, shown("double", {2, 1}, {1, 3})},
      {"r(1, mask) is a row", row, {idx({1}), mask({1, 3}, {0, 1, 1})}, shown("double", {1, 2}, {2, 3})},
      {"an empty subscript", kA, {idxShape({0, 0}, {})}, shown("double", {0, 0}, {})},
      {"b(2, 3, 2)", kB, {idx({2}), idx({3}), idx({2})}, shown("double", {1, 1}, {11})},
      {"b(8): linear through the pages", kB, {idx({8})}, shown("double", {1, 1}, {7})},
      {"b(2, :): the last ':' covers the rest",
       kB,
       {idx({2}), colon()},
       shown("double", {1, 3, 2}, {3, 4, 5, 9, 10, 11})},
      {"b(:, :, 2)", kB, {colon(), colon(), idx({2})}, shown("double", {2, 3}, {6, 7, 8, 9, 10, 11})},
      {"b(:, 2, :)", kB, {colon(), idx({2}), colon()}, shown("double", {2, 1, 2}, {1, 4, 7, 10})},
      {"b(2, 3, 2, 1): positions past the dimensions",
       kB,
       {idx({2}), idx({3}), idx({2}), idx({1})},
       shown("double", {1, 1}, {11})},
      {"b(:)", kB, {colon()}, shown("double", {12, 1}, kB.re)},
      {"[](:, text): nothing is examined",
       {"double", {0, 0}, {}},
       {colon(), charSub("x")},
       shown("double", {0, 0}, {})},
      {"[](:)", {"double", {0, 0}, {}}, {colon()}, shown("double", {0, 0}, {})},
      {"int8(:) of an empty array keeps the class",
       {"int8", {0, 0}, {}},
       {colon(), idx({3})},
       shown("int8", {0, 0}, {})},
  };
  for (const Case& k : cases) {
    Shown out;
    // A wrong status ends the test because out would hold nothing to compare; a wrong value is
    // only recorded, so the remaining cases still run.
    ASSERT_EQ(extract(k.source, k.subs, &out), 0) << k.what;
    EXPECT_EQ(out, k.expected) << k.what;
  }
}

TEST_F(IndexTest, EveryClassKeepsItsClass) {
  struct Case {
    Val source;
    Shown row2;  // a(2, :)
  };
  // The second rows hold values that need the right width and sign to survive: 255 in uint8, -300
  // in int16, -70000 in int32, and 4e9, which is above the largest signed 32-bit integer. The
  // arrays of two pages check that a row is gathered from both, 3 4 and then 7 8.
  const std::vector<Case> cases = {
      {{"complex", {2, 2}, {1, 2, 3, 4}, {5, 6, 7, 8}}, shown("complex", {1, 2}, {3, 4}, {7, 8})},
      {{"single", {2, 2}, {1, 2, 3, 4}}, shown("single", {1, 2}, {3, 4})},
      {{"csingle", {2, 2}, {1, 2, 3, 4}, {5, 6, 7, 8}}, shown("csingle", {1, 2}, {3, 4}, {7, 8})},
      {{"int8", {2, 2}, {-1, 2, -3, 4}}, shown("int8", {1, 2}, {-3, 4})},
      {{"uint8", {2, 2}, {1, 200, 3, 255}}, shown("uint8", {1, 2}, {3, 255})},
      {{"int16", {2, 2}, {1, -2, 3, -300}}, shown("int16", {1, 2}, {3, -300})},
      {{"uint16", {2, 2}, {1, 2, 3, 65535}}, shown("uint16", {1, 2}, {3, 65535})},
      {{"int32", {2, 2}, {1, 2, -70000, 4}}, shown("int32", {1, 2}, {-70000, 4})},
      {{"uint32", {2, 2}, {1, 2, 3, 4e9}}, shown("uint32", {1, 2}, {3, 4e9})},
      {{"int64", {2, 2}, {1, 2, -3, 4}}, shown("int64", {1, 2}, {-3, 4})},
      {{"uint64", {2, 2}, {1, 2, 3, 4}}, shown("uint64", {1, 2}, {3, 4})},
      {{"char", {2, 2}, {'a', 'b', 'c', 'd'}}, shown("char", {1, 2}, {'c', 'd'})},
      {{"logical", {2, 2}, {1, 0, 0, 1}}, shown("logical", {1, 2}, {0, 1})},
      {{"double", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}}, shown("double", {1, 2, 2}, {3, 4, 7, 8})},
      {{"int16", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}}, shown("int16", {1, 2, 2}, {3, 4, 7, 8})},
  };
  for (const Case& k : cases) {
    Shown out;
    ASSERT_EQ(extract(k.source, {idx({2}), colon()}, &out), 0) << k.source.cls;
    EXPECT_EQ(out, k.row2) << k.source.cls;
    // Linear indexing of the same classes, and a mask.
    ASSERT_EQ(extract(k.source, {idx({4, 1})}, &out), 0) << k.source.cls;
    EXPECT_EQ(out.cls, k.row2.cls);
    // Entry 1 of the result answers the second subscript, which is 1, so it must be the first
    // stored element whatever the shape of the source.
    EXPECT_EQ(out.re[1], k.source.re[0]) << k.source.cls;
    // A vector mask of ones as long as the array, 4 or 8 entries here, selects everything, so the
    // elements must come back in unchanged storage order.
    ASSERT_EQ(extract(k.source,
                      {mask({1, int32_t(k.source.re.size())}, std::vector<double>(k.source.re.size(), 1))}, &out),
              0);
    EXPECT_EQ(out.re, k.source.re) << k.source.cls;
  }
}

TEST_F(IndexTest, SubscriptErrors) {
  struct Case {
    const char* what;
    Val source;
    std::vector<Sub> subs;
    int32_t status;
  };
  // NaN and infinity count as non-integers, while 3e9 is a whole number too big for 32 bits and is
  // reported as out of range. A 3 x 2 mask on a 2 x 3 array is refused although both have 6
  // elements; a vector mask of the right length would pass. A text gets a different status as the
  // only subscript than among several.
  const std::vector<Case> cases = {
      {"a(1.5)", kA, {idx({1.5})}, stNonIntegerIndex},
      {"a(NaN)", kA, {idx({NAN})}, stNonIntegerIndex},
      {"a(Inf)", kA, {idx({INFINITY})}, stNonIntegerIndex},
      {"a(0)", kA, {idx({0})}, stIndexOutOfRange},
      {"a(-1)", kA, {idx({-1})}, stIndexOutOfRange},
      {"a(5) of 4 elements", kA, {idx({5})}, stIndexOutOfRange},
      {"a(1, 3)", kA, {idx({1}), idx({3})}, stIndexOutOfRange},
      {"a(3e9)", kA, {idx({3e9})}, stIndexOutOfRange},
      {"a mask with another element count", kA, {mask({1, 3}, {1, 0, 1})}, stIncompSizeSelection},
      {"a mask of another matrix shape",
       {"double", {2, 3}, {1, 2, 3, 4, 5, 6}},
       {mask({3, 2}, {1, 0, 1, 0, 1, 0})},
       stIncompSizeSelection},
      {"a mask in a position of another extent", kA, {mask({1, 3}, {1, 0, 1}), colon()}, stIncompSizeSelection},
      {"b(2, 3) on a 2 x 3 x 2 array", kB, {idx({2}), idx({3})}, stWrongNumInd},
      {"a text as the only subscript", kA, {charSub("a")}, stBadIndexType},
      {"a text among several", kA, {idx({1}), charSub("a")}, stWrongType},
  };
  for (const Case& k : cases) {
    Shown out;
    EXPECT_EQ(extract(k.source, k.subs, &out), k.status) << k.what;
  }
  // An integer-class subscript is no index.
  push(kA);
  // The value 1 would be a valid position, so the refusal can come only from the class of the
  // subscript.
  pushArray(c, "int8", {1, 1}, {1});
  Views v = viewsAt(1);
  EXPECT_EQ(extractIndexed(c, v.re, v.im, nullptr, nullptr, nullptr, v.nd, v.dims, 3, 8, 0, 1, 0), stBadIndexType);
  dropValues(c, 0, 2);
  // More than 16 subscripts: 34 from extraction, 47 from the resolver.
  push(kA);
  // No subscripts are pushed this time, because 0x1ffff has its 17 low bits set and makes all 17
  // positions colons; the source is therefore on top, at depth 0.
  v = viewsAt(0);
  EXPECT_EQ(extractIndexed(c, v.re, v.im, nullptr, nullptr, nullptr, v.nd, v.dims, 3, 8, 0, 17, 0x1ffff), stBadDim);
  int32_t positions = 0, counts[16];
  // counts has room for 16 positions, so a count of 17 has to be refused before anything is
  // written per position.
  EXPECT_EQ(resolveSubscripts(c, v.nd, v.dims, 0, nullptr, 17, 0x1ffff, &positions, counts, nullptr, nullptr, false,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
            stOutOfRangeArg);
  dropValues(c, 0, 1);
}

TEST_F(IndexTest, ResolveReportsCountsIndicesAndGrowth) {
  // Resolves a([3 1 3], mask) against a 2 x 2 array. Index 3 lies past the two rows, but the call
  // passes places for new dimensions, so it is reported as growth to 3 x 2 instead of an error.
  push(kA);
  ASSERT_EQ(pushRow(c, {3, 1, 3}), stOk);
  pushMask(c, {1, 2}, {1, 1});
  const int32_t dims[2] = {2, 2};
  int32_t positions = 0, total = 0, k = 0, newNd = 0;
  int32_t counts[16], newDims[16];
  const int32_t* indices[16];
  const uint8_t* masks[16];
  uint8_t grows = 0;
  const int32_t rhsDims[2] = {1, 1};
  ASSERT_EQ(resolveSubscripts(c, 2, dims, 2, rhsDims, 2, 0, &positions, counts, &total, &k, false, indices, masks,
                              &newNd, newDims, &grows),
            0);
  EXPECT_EQ(positions, 2);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 2);
  // Repeated indices count each time: 3 rows times the 2 true mask entries.
  EXPECT_EQ(total, 6);
  // Results are zero-based and keep the given order and the duplicate, so 3, 1, 3 becomes 2, 0, 2.
  // A position given as a mask is reported through masks instead, and its entry in indices is not
  // looked at here.
  EXPECT_EQ(std::vector<int32_t>(indices[0], indices[0] + 3), (std::vector<int32_t>{2, 0, 2}));
  EXPECT_EQ(masks[0], nullptr);
  EXPECT_NE(masks[1], nullptr);
  EXPECT_EQ(newNd, 2);
  EXPECT_EQ(newDims[0], 3);
  EXPECT_EQ(newDims[1], 2);
  EXPECT_EQ(grows, 1);
  // The resolver leaves the subscripts on the stack. Dropping two removes the row and the mask and
  // keeps the 2 x 2 array for the second half.
  dropValues(c, 0, 2);
  // Sorted and unique for deletion.
  ASSERT_EQ(pushRow(c, {4, 2, 4, 1}), stOk);
  // The flag true asks for sorted, unique indices: 4, 2, 4, 1 becomes 0, 1, 3, so the count is 3
  // and not 4. No places for new dimensions are passed here, and all indices lie within the 4
  // elements.
  ASSERT_EQ(resolveSubscripts(c, 2, dims, 0, nullptr, 1, 0, &positions, counts, &total, &k, true, indices, masks,
                              nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(std::vector<int32_t>(indices[0], indices[0] + 3), (std::vector<int32_t>{0, 1, 3}));
  dropValues(c, 0, 2);
}

// ---------------------------------------------------------------------------
// Assignment

TEST_F(IndexTest, AssignmentGrowsConvertsAndRebuilds) {
  struct Case {
    const char* what;
    Val target;
    // Converted to the class of an existing target. Going into uint8, -1.7 is cut to -1, whose low
    // 8 bits are 255; 5 going into a logical array becomes 1. A target that does not exist takes
    // the class of this value.
    Val rhs;
    std::vector<Sub> subs;
    Shown expected;
    // 1 when a new array had to be made: the target was missing, had to grow, or was real and
    // received a complex value. 0 when the existing elements were overwritten where they lie.
    int32_t rebuilt;
  };
  // With no array to measure, a colon takes its extent from the rhs. a(:, 3) = [1; 2] gets 2 rows
  // from the rhs and 3 columns from the index, and the values land in the third column at offsets
  // 2 and 5. An empty 0 x 0 target behaves the same way.
  const Val none{"none", {}, {}};
  const Val row12{"double", {1, 2}, {1, 2}};
  const Val seven{"double", {1, 1}, {7}};
  // Growth fills new elements with zero and moves old ones to their offsets in the new shape. When
  // the 2 x 2 array becomes 3 x 3, the 3 moves from offset 2 to 3, the 4 from 3 to 4, and the new
  // 9 goes to 2 * 3 + 2 = 8. Adding a page moves nothing, since pages vary slowest.
  const std::vector<Case> cases = {
      {"a(5) = 7 on a row", row12, seven, {idx({5})}, shown("double", {1, 5}, {1, 2, 0, 0, 7}), 1},
      {"a(5) = 7 on a column",
       {"double", {2, 1}, {1, 2}},
       seven,
       {idx({5})},
       shown("double", {5, 1}, {1, 2, 0, 0, 7}),
       1},
      {"a(1, [5 3]) = [8 9] grows to the largest index",
       row12,
       {"double", {1, 2}, {8, 9}},
       {idx({1}), idx({5, 3})},
       shown("double", {1, 5}, {1, 2, 9, 0, 8}),
       1},
      {"b(3) = 'x' for a new b", none, {"char", {1, 1}, {'x'}}, {idx({3})}, shown("char", {1, 3}, {0, 0, 'x'}), 1},
      {"c(2) = true for a new c", none, {"logical", {1, 1}, {1}}, {idx({2})}, shown("logical", {1, 2}, {0, 1}), 1},
      {"d(2, 2) = int8(5) for a new d",
       none,
       {"int8", {1, 1}, {5}},
       {idx({2}), idx({2})},
       shown("int8", {2, 2}, {0, 0, 0, 5}),
       1},
      {"2.7 into int8 truncates",
       {"int8", {1, 3}, {1, 2, 3}},
       {"double", {1, 1}, {2.7}},
       {idx({2})},
       shown("int8", {1, 3}, {1, 2, 3}),
       0},
      {"-1.7 into uint8 keeps the low bits",
       {"uint8", {1, 3}, {1, 2, 3}},
       {"double", {1, 1}, {-1.7}},
       {idx({1})},
       shown("uint8", {1, 3}, {255, 2, 3}),
       0},
      {"1 + 2i into a real row makes it complex",
       {"double", {1, 3}, {1, 2, 3}},
       {"complex", {1, 1}, {1}, {2}},
       {idx({2})},
       shown("complex", {1, 3}, {1, 1, 3}, {0, 2, 0}),
       1},
      {"a real value into a complex row clears the imaginary part",
       {"complex", {1, 2}, {1, 2}, {3, 4}},
       seven,
       {idx({1})},
       shown("complex", {1, 2}, {7, 2}, {0, 4}),
       0},
      {"a(:, 3) = [1; 2] for a new a",
       none,
       {"double", {2, 1}, {1, 2}},
       {colon(), idx({3})},
       shown("double", {2, 3}, {0, 0, 1, 0, 0, 2}),
       1},
      {"a(:, 3) = [1; 2] for a = []",
       {"double", {0, 0}, {}},
       {"double", {2, 1}, {1, 2}},
       {colon(), idx({3})},
       shown("double", {2, 3}, {0, 0, 1, 0, 0, 2}),
       1},
      {"a(:) = 7 fills in place",
       {"double", {1, 3}, {1, 2, 3}},
       seven,
       {colon()},
       shown("double", {1, 3}, {7, 7, 7}),
       0},
      {"a(2, :) = [7 8] in place",
       kA,
       {"double", {1, 2}, {7, 8}},
       {idx({2}), colon()},
       shown("double", {2, 2}, {1, 2, 7, 8}),
       0},
      {"a(3, 3) = 9 grows both dimensions",
       kA,
       {"double", {1, 1}, {9}},
       {idx({3}), idx({3})},
       shown("double", {3, 3}, {1, 2, 0, 3, 4, 0, 0, 0, 9}),
       1},
      {"a(:, :, 2) = 1 adds a page",
       kA,
       {"double", {1, 1}, {1}},
       {colon(), colon(), idx({2})},
       shown("double", {2, 2, 2}, {1, 2, 3, 4, 1, 1, 1, 1}),
       1},
      {"a mask selects in storage order",
       kA,
       {"double", {1, 2}, {8, 9}},
       {mask({2, 2}, {0, 1, 1, 0})},
       shown("double", {2, 2}, {1, 8, 9, 4}),
       0},
      {"a repeated index keeps the later value",
       {"double", {1, 3}, {1, 2, 3}},
       {"double", {1, 2}, {5, 6}},
       {idx({1, 1})},
       shown("double", {1, 3}, {6, 2, 3}),
       0},
      {"the rhs shape is not compared, only its count",
       kA,
       {"double", {2, 1}, {8, 9}},
       {idx({2}), colon()},
       shown("double", {2, 2}, {1, 2, 8, 9}),
       0},
      {"single grows as single",
       {"single", {1, 2}, {1, 2}},
       {"double", {1, 1}, {5}},
       {idx({3})},
       shown("single", {1, 3}, {1, 2, 5}),
       1},
      {"a double into a char array is a code",
       {"char", {1, 3}, {'a', 'b', 'c'}},
       {"double", {1, 1}, {65}},
       {idx({2})},
       shown("char", {1, 3}, {'a', 'A', 'c'}),
       0},
      {"a char array grows as char",
       {"char", {1, 1}, {'a'}},
       {"char", {1, 1}, {'z'}},
       {idx({3})},
       shown("char", {1, 3}, {'a', 0, 'z'}),
       1},
      {"a logical array stores 0 and 1 only",
       {"logical", {1, 2}, {1, 0}},
       {"double", {1, 1}, {5}},
       {idx({2})},
       shown("logical", {1, 2}, {1, 1}),
       0},
      {"an integer array grows with its class",
       {"int16", {1, 2}, {-1, 2}},
       {"double", {1, 1}, {3}},
       {idx({4})},
       shown("int16", {1, 4}, {-1, 2, 0, 3}),
       1},
      {"an int8 value into a double array",
       row12,
       {"int8", {1, 1}, {-4}},
       {idx({2})},
       shown("double", {1, 2}, {1, -4}),
       0},
      {"N-d targets grow along their positions",
       kB,
       {"double", {1, 1}, {1}},
       {idx({1}), idx({1}), idx({3})},
       shown("double", {2, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 0, 0, 0, 0, 0}),
       1},
  };
  for (const Case& k : cases) {
    Shown out;
    int32_t rebuilt = -1;
    ASSERT_EQ(assign(k.target, k.rhs, k.subs, &out, &rebuilt), 0) << k.what;
    EXPECT_EQ(out, k.expected) << k.what;
    EXPECT_EQ(rebuilt, k.rebuilt) << k.what;
  }
}

TEST_F(IndexTest, AssignmentErrors) {
  struct Case {
    const char* what;
    Val target;
    Val rhs;
    std::vector<Sub> subs;
    int32_t status;
  };
  const Val none{"none", {}, {}};
  // A linear index past the end extends a row or column but is refused for a matrix or N-d array.
  // A single value is spread over the selection; otherwise the rhs must have as many elements as
  // are selected, so three values do not fit two positions. a(:) on an empty or missing array
  // selects none, and even one value is then refused.
  const std::vector<Case> cases = {
      {"a matrix does not grow by a linear index", kA, {"double", {1, 1}, {7}}, {idx({5})}, stIndexOutOfRange},
      {"an N-d array does not grow by a linear index", kB, {"double", {1, 1}, {7}}, {idx({13})}, stIndexOutOfRange},
      {"three values for two positions",
       {"double", {1, 3}, {1, 2, 3}},
       {"double", {1, 3}, {1, 2, 3}},
       {idx({1, 2})},
       stIncompAsgnSize},
      // a(:) = x into an empty or undefined a selects nothing and cannot grow.
      {"a(:) = 5 for a new a", none, {"double", {1, 1}, {5}}, {colon()}, stIncompAsgnSize},
      {"a(:) = [1 2] for a = []", {"double", {0, 0}, {}}, {"double", {1, 2}, {1, 2}}, {colon()}, stIncompAsgnSize},
      {"a list is no array value", {"double", {1, 3}, {1, 2, 3}}, {"list", {}, {5}}, {idx({2})}, stWrongType},
      {"a list for a new array", none, {"list", {}, {5}}, {idx({2})}, stWrongType},
      {"a non-integer index", kA, {"double", {1, 1}, {1}}, {idx({1.5})}, stNonIntegerIndex},
      {"index 0", kA, {"double", {1, 1}, {1}}, {idx({0})}, stIndexOutOfRange},
      {"a mask that does not fit", kA, {"double", {1, 1}, {1}}, {mask({1, 2}, {1, 1})}, stIncompSizeSelection},
  };
  for (const Case& k : cases) {
    Shown out;
    EXPECT_EQ(assign(k.target, k.rhs, k.subs, &out), k.status) << k.what;
  }
}

TEST_F(IndexTest, AssignmentWritesTheTargetInPlace) {
  // The target view may be any writable array, such as a variable's block.
  std::vector<double> target = {1, 2, 3, 4, 5, 6};
  const int32_t dims[2] = {2, 3};
  (void)pushRealScalar(c, 9);  // setup: the engine has room for it
  (void)pushEmpty(c);
  (void)pushRealScalar(c, 2);
  int32_t rebuilt = -1;
  // The target lives in a vector outside the stack, so only the rhs 9, the caller's value and the
  // subscript 2 are there. There are two positions, and mask 2 marks the second as a colon. Row 2
  // of a 2 x 3 array covers offsets 3 to 5, and the single 9 is spread over them.
  ASSERT_EQ(assignIndexed(c, target.data(), nullptr, nullptr, nullptr, nullptr, 2, dims, 8, 0, 0, 0, 2, 2,
                          &rebuilt),
            0);
  EXPECT_EQ(rebuilt, 0);
  EXPECT_EQ(target, (std::vector<double>{1, 2, 3, 9, 9, 9}));  // a(2, :) = 9
  EXPECT_EQ(values(), 1);                                      // only the rhs is left
  dropValues(c, 0, 1);
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(IndexTest, DeletionPlansAndCompacts) {
  struct Case {
    const char* what;
    Val target;
    std::vector<Sub> subs;
    std::vector<int32_t> dims;  // shape after the deletion
    std::vector<double> kept;   // elements after compaction
  };
  // Duplicates delete once, so [2 2 1] removes two elements. Removing everything gives 0 x 0, and
  // a trailing dimension reduced to 1 disappears: deleting one of two pages leaves 2 x 3. For a(:,
  // [1 3]) on 3 x 4, columns 2 and 4 stay, which are offsets 1, 3, 5, 7, 9 and 11.
  const std::vector<Case> cases = {
      {"a([2 2 1]) = [] on a row of 4", {"double", {1, 4}, {1, 2, 3, 4}}, {idx({2, 2, 1})}, {1, 2}, {3, 4}},
      {"a(2) = [] on a column", {"double", {3, 1}, {1, 2, 3}}, {idx({2})}, {2, 1}, {1, 3}},
      {"a(1) = [] on a scalar", {"double", {1, 1}, {5}}, {idx({1})}, {0, 0}, {}},
      {"a(mask) = [] on a row", {"double", {1, 4}, {1, 2, 3, 4}}, {mask({1, 4}, {0, 1, 0, 1})}, {1, 2}, {1, 3}},
      {"a(2, :) = [] deletes a row",
       {"double", {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
       {idx({2}), colon()},
       {2, 4},
       {1, 2, 3, 4, 9, 10, 11, 12}},
      {"a(:, [1 3]) = [] deletes columns",
       {"double", {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
       {colon(), idx({1, 3})},
       {3, 2},
       {2, 4, 6, 8, 10, 12}},
      {"a(:, mask) = []",
       {"double", {2, 3}, {1, 2, 3, 4, 5, 6}},
       {colon(), mask({1, 3}, {1, 0, 0})},
       {2, 2},
       {2, 3, 5, 6}},
      // Linear deletion from a matrix or an N-d array: a row of the kept
      // elements in storage order.
      {"a(3) = [] on a matrix", kA, {idx({3})}, {1, 3}, {1, 2, 4}},
      {"a([1 4]) = [] on a matrix", kA, {idx({1, 4})}, {1, 2}, {2, 3}},
      {"a(2) = [] on an N-d array", kB, {idx({2})}, {1, 11}, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a(1:4) = [] on a matrix empties it", kA, {idx({1, 2, 3, 4})}, {0, 0}, {}},
      {"a(:, :, 1) = [] deletes a page", kB, {colon(), colon(), idx({1})}, {2, 3}, {6, 7, 8, 9, 10, 11}},
      {"a(:, 2, :) = []", kB, {colon(), idx({2}), colon()}, {2, 2, 2}, {0, 2, 3, 5, 6, 8, 9, 11}},
      {"a(1, :) = [] on 2 x 3 x 2 (the last ':' covers the pages)",
       kB,
       {idx({1}), colon()},
       {1, 3, 2},
       {3, 4, 5, 9, 10, 11}},
      {"a(:, :, 1) = [] on a matrix empties it", kA, {colon(), colon(), idx({1})}, {0, 0}, {}},
      {"a(:, :) = [] empties", kA, {colon(), colon()}, {0, 0}, {}},
      {"a(:, []) = [] deletes nothing", kA, {colon(), idxShape({0, 0}, {})}, {2, 2}, {1, 2, 3, 4}},
  };
  for (const Case& k : cases) {
    push(k.target);
    // deleteIndexed sees only the shape and returns a plan; the elements are moved separately by
    // compactByPlan. That works in place, so it gets a copy and the case table stays as it is.
    std::vector<double> data = k.target.re;
    // setup: the engine has room for it
    (void)pushEmpty(c);  // rhs []
    (void)pushEmpty(c);  // the caller's value
    const int32_t mask = pushSubs(k.subs);
    int32_t nd = int32_t(k.target.dims.size());
    int32_t dims[16];
    // Both nd and dims go in as the old shape and come back as the new one, so they are loaded
    // afresh for each case.
    for (int32_t i = 0; i < nd; ++i) dims[i] = k.target.dims[size_t(i)];
    DeletionPlan plan{};
    const int32_t* indices = nullptr;
    const uint8_t* m = nullptr;
    ASSERT_EQ(deleteIndexed(c, &nd, dims, int32_t(k.subs.size()), mask, &plan, &indices, &m), 0) << k.what;
    // A plan exists when one of the two pointers is set. That holds even for a(:, []), whose plan
    // removes nothing and keeps all 4 elements.
    ASSERT_TRUE(indices || m) << k.what;
    EXPECT_EQ(values(), 2) << k.what;  // the target and the rhs
    EXPECT_EQ(std::vector<int32_t>(dims, dims + nd), k.dims) << k.what;
    int64_t n = 1;
    for (int32_t i = 0; i < nd; ++i) n *= dims[i];
    // When nothing remains there is nothing to compact, so for those cases only the new shape is
    // checked.
    if (n > 0) {
      // Works on elements of 8 bytes and returns how many were kept. They are moved to the front
      // of data, whose length does not change, so just the first kept entries are compared.
      const int64_t kept = compactByPlan(data.data(), 8, plan, indices, m);
      EXPECT_EQ(kept, n) << k.what;
      EXPECT_EQ(std::vector<double>(data.begin(), data.begin() + kept), k.kept) << k.what;
    }
    dropValues(c, 0, values());
  }
}

TEST_F(IndexTest, DeletionRefusalsAndAssignments) {
  // Separates three outcomes: an error status, status 0 with a plan, and status 0 without one,
  // which means there is nothing to delete or the rhs makes it an ordinary assignment. It clears
  // the whole stack at the end, so it must be called with nothing else there.
  auto plan = [&](const Val& target, const Val& rhs, const std::vector<Sub>& subs, bool* planned) {
    push(target);
    push(rhs);
    (void)pushEmpty(c);  // setup: the engine has room for it
    const int32_t mask = pushSubs(subs);
    int32_t nd = int32_t(target.dims.size());
    int32_t dims[16];
    for (int32_t i = 0; i < nd; ++i) dims[i] = target.dims[size_t(i)];
    DeletionPlan p{};
    const int32_t* indices = nullptr;
    const uint8_t* m = nullptr;
    const int32_t st = deleteIndexed(c, &nd, dims, int32_t(subs.size()), mask, &p, &indices, &m);
    *planned = indices || m;
    dropValues(c, 0, values());
    return st;
  };
  const Val empty{"double", {0, 0}, {}};
  bool planned = true;
  // Deleting the single element (1, 2) would leave a shape that is no longer rectangular, so two
  // positions without a colon are refused. The next cases show the exception: if one of them
  // selects nothing, the call succeeds and plans nothing.
  EXPECT_EQ(plan(kA, empty, {idx({1}), idx({2})}, &planned), stDelMultipleDim);
  EXPECT_EQ(plan(kA, empty, {idxShape({0, 0}, {}), idx({2})}, &planned), 0);  // a([], 2) = []: nothing
  EXPECT_FALSE(planned);
  EXPECT_EQ(plan(kA, empty, {mask({2, 1}, {0, 0}), idx({2})}, &planned), 0);
  EXPECT_FALSE(planned);
  EXPECT_EQ(plan(kA, {"double", {1, 1}, {0}}, {idx({1})}, &planned), 0);  // a rhs with elements: an assignment
  EXPECT_FALSE(planned);
  // The same index would lengthen the row in an assignment; a deletion never grows its target, so
  // it is an error here.
  EXPECT_EQ(plan({"double", {1, 4}, {1, 2, 3, 4}}, empty, {idx({5})}, &planned), stIndexOutOfRange);
  // Two plain positions on three dimensions break two rules at once, and the wrong number of
  // subscripts is what gets reported.
  EXPECT_EQ(plan(kB, empty, {idx({1}), idx({2})}, &planned), stWrongNumInd);
  // An empty char array deletes too.
  EXPECT_EQ(plan({"double", {1, 2}, {1, 2}}, {"char", {0, 0}, {}}, {idx({1})}, &planned), 0);
  EXPECT_TRUE(planned);
}

// ---------------------------------------------------------------------------
// Lists, splits and linear positions

TEST_F(IndexTest, ListElementSelection) {
  ASSERT_EQ(pushList(c, {10, 20, 30}), stOk);
  ElementRecord* first = nullptr;
  int32_t count = 0;
  // first points at the elements of the list itself, so the list has to stay at the bottom of the
  // stack until the last check is done.
  ASSERT_EQ(getCellArray(c, 0, nullptr, nullptr, &count, &first), 0);
  ASSERT_EQ(pushRow(c, {3, 1.9, 1}), stOk);  // truncated toward zero; duplicates kept
  // Unlike array subscripts, where 1.5 is refused, list subscripts are cut to whole numbers, so 3,
  // 1.9, 1 picks 30, 10, 10. The subscript is consumed and the new list lies above the source,
  // which makes two values.
  ASSERT_EQ(selectListElements(c, first, count, 0), 0);
  EXPECT_TRUE(sameShown(shownAt(c, 0), listShown({30, 10, 10})));
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 1);
  // The last argument 1 selects all elements, as a colon does; no subscript is pushed for it.
  ASSERT_EQ(selectListElements(c, first, count, 1), 0);
  EXPECT_TRUE(sameShown(shownAt(c, 0), listShown({10, 20, 30})));
  dropValues(c, 0, 1);
  // The values lie just outside the valid range 1 to 3 at both ends, plus a negative one. After a
  // refusal the subscript is still on the stack, so the loop drops it itself.
  for (double bad : {0.0, 4.0, -1.0}) {
    ASSERT_EQ(pushRow(c, {bad}), stOk);
    EXPECT_EQ(selectListElements(c, first, count, 0), stIndexOutOfRange) << bad;
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(pushString(c, "a"), stOk);
  EXPECT_EQ(selectListElements(c, first, count, 0), stBadIndexType);
  dropValues(c, 0, 2);
}

TEST_F(IndexTest, DimensionSplits) {
  struct Case {
    std::vector<int32_t> dims;
    // -1 asks for the first dimension with an extent above 1, or dimension 0 if there is none, as
    // for 1 x 1 or no dimensions at all.
    int32_t dim;
    int32_t chosen;
    DimensionSplit split;
  };
  // The three numbers of a split multiply to the element count, 24 for 2 x 3 x 4. Inner is the
  // distance between neighbours along the chosen dimension: 3 between rows, 1 between columns, 6
  // between pages. A dimension past the end has length 1 and leaves the whole array as one inner
  // run.
  const std::vector<Case> cases = {
      {{2, 3, 4}, 0, 0, {4, 3, 2}},   // rows: columns are stored faster
      {{2, 3, 4}, 1, 1, {8, 1, 3}},   // columns are contiguous
      {{2, 3, 4}, 2, 2, {1, 6, 4}},   // pages
      {{2, 3, 4}, 5, 5, {1, 24, 1}},  // past the dimensions
      {{1, 3, 4}, -1, 1, {4, 1, 3}},  // the first dimension above 1
      {{1, 1}, -1, 0, {1, 1, 1}},    {{}, -1, 0, {1, 1, 1}},
  };
  for (const Case& k : cases) {
    // A copy, because dimensionSplit writes the dimension it chose back through the pointer.
    int32_t dim = k.dim;
    DimensionSplit s{};
    dimensionSplit(int32_t(k.dims.size()), k.dims.data(), &dim, &s);
    EXPECT_EQ(dim, k.chosen);
    EXPECT_EQ(s.outer, k.split.outer) << k.dim;
    EXPECT_EQ(s.inner, k.split.inner) << k.dim;
    EXPECT_EQ(s.length, k.split.length) << k.dim;
  }
  // Element (o, k, s) of the split along the rows of 2 x 3 x 4 is at
  // (o * 2 + k) * 3 + s: row k, column s of page o.
  const int32_t dims[3] = {2, 3, 4};
  // Zero-based row 1, column 2 and page 3, so o is 3, k is 1 and s is 2. The offset is 23, the
  // last of the 24 elements.
  const int32_t subs[3] = {1, 2, 3};
  EXPECT_EQ(linearIndexFromSubscripts(3, dims, 3, subs), (3 * 2 + 1) * 3 + 2);
}

TEST_F(IndexTest, LinearIndexRoundTrip) {
  const int32_t dims[4] = {2, 3, 4, 2};
  // 2 * 3 * 4 * 2 is 48, so the loop visits each offset of the array once and checks that the two
  // functions undo each other.
  for (int32_t i = 0; i < 48; ++i) {
    int32_t subs[4] = {};
    subscriptsFromLinearIndex(4, dims, i, subs);
    EXPECT_EQ(linearIndexFromSubscripts(4, dims, 4, subs), i);
  }
  int32_t subs[4] = {};
  // Only the first two extents are read, so this is a 2 x 3 array: 5 / 3 gives row 1 and the
  // remainder gives column 2, both counted from zero.
  subscriptsFromLinearIndex(2, dims, 5, subs);
  EXPECT_EQ(subs[0], 1);  // [1 2 3; 4 5 6]: the sixth element is row 2, column 3
  EXPECT_EQ(subs[1], 2);
  // With one dimension the index comes back whole; 7 is neither reduced nor checked against the
  // extent 2.
  subscriptsFromLinearIndex(1, dims, 7, subs);
  EXPECT_EQ(subs[0], 7);
  const int32_t one[1] = {4};
  // A single subscript is already a linear position and is returned as it is, even on two
  // dimensions; with no subscripts the result is offset 0.
  EXPECT_EQ(linearIndexFromSubscripts(2, dims, 1, one), 4);
  EXPECT_EQ(linearIndexFromSubscripts(2, dims, 0, one), 0);
  const int32_t past[3] = {1, 2, 0};  // a zero subscript past the dimensions
  // The extra zero adds nothing, so the offset is that of row 1, column 2: 1 * 3 + 2 = 5.
  EXPECT_EQ(linearIndexFromSubscripts(2, dims, 3, past), 5);
}

}  // namespace
