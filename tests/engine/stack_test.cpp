/*
 * Exercises the engine's value stack through its status-returning calls: pushes, typed pops and
 * reads, reordering, transposition, and reservation of scratch and text space. A value takes three
 * 32-bit descriptor words, counted by descUsed, and as many 64-bit data units as its contents
 * need, counted by dataTop; the two counts have to move together. The tests push through the
 * calls, then read raw descriptor and header words to pin the layout. Status 0 is success, depth 0
 * is the top value, and a failed pop leaves its value in place, so the tests drop it before they
 * go on.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The framework builds a new fixture for each test, so each one starts with its own engine block
// and empty stacks, and hand-set fill counts in one test cannot reach another.
class StackTest : public ::testing::Test {
 protected:
  EngineBlock e{64 * 1024};
  // Initialised from e, so it must stay declared after it: members are initialised in declaration
  // order.
  EngineContext* c = e.ctx;

  // Returns a copy of the descriptor, so the result stays usable after later pushes and drops.
  ValueHeader top(int32_t depth = 0) { return *valueHeaderAt(c, depth); }
  // Views a typed value's data as 32-bit words: word 0 is the element type code, word 1 the number
  // of dimensions, then the dimensions, with a zero word added when their number is odd. The
  // pointer goes straight into the data stack, so read it before the value is moved or dropped.
  const uint32_t* arrayWords(int32_t depth = 0) { return reinterpret_cast<const uint32_t*>(valueDataAt(c, depth)); }
  int32_t pushInt16Row(std::initializer_list<int16_t> v) {
    int32_t dims[2] = {1, int32_t(v.size())};
    void* p;
    int32_t st = pushNewTypedArray(c, 2, dims, 2, 0, &p);
    // The copy waits for success, as p has no value of its own if the push is refused.
    if (st == 0) std::memcpy(p, v.begin(), 2 * v.size());
    return st;
  }
  // Widens each byte to a 16-bit character; text must hold at least rows * cols bytes, and they
  // are laid down row by row.
  void pushChars(int32_t rows, int32_t cols, const char* text) {
    int32_t dims[2] = {rows, cols};
    uint16_t* p;
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(pushNewCharArray(c, 2, dims, &p), 0);
    for (int i = 0; i < rows * cols; ++i) p[i] = uint16_t(text[i]);
  }
};

// With flags 0 a value is a plain real matrix, w1 its rows and w2 its columns; flag 1 marks a
// complex one. With flags 0x02 the data starts with a header, w1 is the total length in data units
// and w2 the kind: 3 numeric, 4 character, 5 logical.
TEST_F(StackTest, PlainValuesAndScalars) {
  ASSERT_EQ(pushEmpty(c), 0);
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(top().w1, 0);
  EXPECT_EQ(top().w2, 0);
  ASSERT_EQ(pushVoid(c), 0);
  EXPECT_EQ(top().flags, 0x10);
  ASSERT_EQ(pushToken(c, 7), 0);
  int32_t n = 0;
  EXPECT_EQ(getToken(c, 0, &n), 1);
  EXPECT_EQ(n, 7);
  // Depth 1 is the void value pushed before the token, so the getter answers 0 for "not a token".
  EXPECT_EQ(getToken(c, 1, &n), 0);
  EXPECT_EQ(c->dataTop, 0);  // none of them has data

  ASSERT_EQ(pushRealScalar(c, 2.5), 0);
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(top().w1, 1);
  EXPECT_EQ(top().w2, 1);
  ASSERT_EQ(pushInf(c), 0);
  EXPECT_TRUE(std::isinf(scalarAt(c, 0)) && scalarAt(c, 0) > 0);
  ASSERT_EQ(pushNaN(c), 0);
  EXPECT_TRUE(std::isnan(scalarAt(c, 0)));

  ASSERT_EQ(pushComplexScalar(c, 2, 0), 0);  // a zero imaginary part gives a real scalar
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(scalarAt(c, 0), 2);
  ASSERT_EQ(pushComplexScalar(c, 3, -4), 0);
  EXPECT_EQ(top().flags, 1);
  double re, im;
  ASSERT_EQ(popComplexScalar(c, &re, &im), 0);
  EXPECT_EQ(re, 3);
  EXPECT_EQ(im, -4);

  ASSERT_EQ(pushLogicalScalar(c, 0x101), 0);  // the low byte
  EXPECT_EQ(top().flags, 0x02);
  EXPECT_EQ(top().w2, 5);
  // Two units of header and one unit that holds the single one-byte element.
  EXPECT_EQ(top().w1, 3);
  const uint32_t* w = arrayWords();
  // The type code of an integer element is its size in bytes, plus 128 when unsigned: here 128 +
  // 1. The same sum gives 132 for uint32 and 130 for characters further down.
  EXPECT_EQ(w[0], 129u);
  EXPECT_EQ(w[1], 2u);
  // Two type and count words plus two dimensions are 16 bytes, so the first element is at byte 16.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(w)[16], 1);

  ASSERT_EQ(pushZeroMatrix(c, 2, 3, true), 0);
  EXPECT_EQ(top().flags, 1);
  double* p;
  (void)getPlainMatrix(c, 0, nullptr, nullptr, &p, nullptr);  // the test checks the effect, not the answer
  // Twelve doubles from the real pointer cover 2 x 3 real parts and the 2 x 3 imaginary parts
  // stored right behind them.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], 0.0);
  ASSERT_EQ(pushZeroMatrix(c, 1, 1, false), 0);
  EXPECT_EQ(scalarAt(c, 0), 0.0);
  // An array without elements loses its other dimension too: 0 x 4 is stored as 0 x 0.
  ASSERT_EQ(pushZeroMatrix(c, 0, 4, false), 0);
  EXPECT_EQ(top().w1, 0);
  EXPECT_EQ(top().w2, 0);
}

// Array pushes and the canonical forms of their dimensions.
struct ShapeCase {
  std::vector<int32_t> dims;
  int32_t flags, w1, w2;         // expected descriptor
  // Left empty for the plain matrix forms, which have no header; the loop then skips the header
  // checks.
  std::vector<uint32_t> header;  // expected ArrayHeader (typed forms)
};

// Trailing dimensions of 1 are dropped, a zero or negative one makes the array 0 x 0, a single
// dimension is a column, and none at all is a scalar. Only what still has more than two dimensions
// gets a header: {2, 1, 1, 2} keeps its inner ones because the last dimension is not 1.
TEST_F(StackTest, DoubleArrayShapes) {
  const ShapeCase cases[] = {
      {{1, 1, 1}, 0, 1, 1, {}},
      {{2, 3, 1, 1}, 0, 2, 3, {}},
      {{3, 0, 4}, 0, 0, 0, {}},
      {{-2, 5}, 0, 0, 0, {}},
      {{4}, 0, 4, 1, {}},
      {{}, 0, 1, 1, {}},
      {{2, 3, 2}, 0x02, 3 + 12, 3, {64, 3, 2, 3, 2, 0}},
      {{2, 1, 1, 2}, 0x02, 3 + 4, 3, {64, 4, 2, 1, 1, 2}},
  };
  for (const ShapeCase& k : cases) {
    double* re;
    ASSERT_EQ(pushNewDoubleArray(c, int32_t(k.dims.size()), k.dims.data(), &re, nullptr), 0);
    ValueHeader h = top();
    EXPECT_EQ(h.flags, k.flags);
    // For a header form this is header units plus elements: 2 x 3 x 2 has 2 + 3 words, rounded up
    // to 3 units, and 12 doubles, so 15.
    EXPECT_EQ(h.w1, k.w1);
    EXPECT_EQ(h.w2, k.w2);
    if (!k.header.empty()) {
      const uint32_t* w = arrayWords();
      for (size_t i = 0; i < k.header.size(); ++i) EXPECT_EQ(w[i], k.header[i]) << "word " << i;
      // (dimensions + 3) / 2 is the header length in units, the two leading words plus the
      // dimensions rounded up: both 3 and 4 dimensions give 3.
      EXPECT_EQ(reinterpret_cast<const uint64_t*>(re), valueDataAt(c, 0) + (k.header[1] + 3) / 2);
    }
    dropValues(c, 0, 1);
  }
  EXPECT_EQ(c->dataTop, 0);
}

TEST_F(StackTest, SingleAndTypedArrays) {
  // A 1 x 5 single array: 2 header units, 20 bytes of elements padded to 3 units.
  const int32_t row5[2] = {1, 5};
  float* f;
  ASSERT_EQ(pushNewSingleArray(c, 2, row5, &f, nullptr), 0);
  EXPECT_EQ(top().flags, 0x02);
  EXPECT_EQ(top().w1, 5);
  EXPECT_EQ(top().w2, 3);
  EXPECT_EQ(arrayWords()[0], 66u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(f) - reinterpret_cast<uint8_t*>(valueDataAt(c, 0)), 16);
  const uint8_t* pad = reinterpret_cast<const uint8_t*>(f) + 20;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pad[i], 0);  // the tail of the last unit is zero
  float *fr, *fi;
  ASSERT_EQ(pushNewSingleArray(c, 2, row5, &fr, &fi), 0);
  EXPECT_EQ(arrayWords()[0], 67u);
  EXPECT_EQ(fi - fr, 5);
  // The complex row packs its ten floats without a gap: 40 bytes are 5 units, where padding each
  // part separately would take 6.
  EXPECT_EQ(top().w1, 2 + 5);

  const int32_t three[3] = {2, 2, 2};
  void* d;
  ASSERT_EQ(pushNewTypedArray(c, 3, three, 4, 1, &d), 0);
  EXPECT_EQ(arrayWords()[0], 132u);
  EXPECT_EQ(arrayWords()[5], 0u);  // the pad word of an odd dimension count
  // Three dimensions need 3 header units, and eight 4-byte elements fill 4 more.
  EXPECT_EQ(top().w1, 3 + 4);
  ASSERT_EQ(pushNewTypedArray(c, 2, row5, 1, 0, &d), 0);
  EXPECT_EQ(arrayWords()[0], 1u);
  // 3 is not an element size; the refusal is 42, the status also given for a value of the wrong
  // type.
  EXPECT_EQ(pushNewTypedArray(c, 2, row5, 3, 0, &d), 42);
  uint16_t* ch;
  ASSERT_EQ(pushNewCharArray(c, 2, row5, &ch), 0);
  EXPECT_EQ(top().w2, 4);
  EXPECT_EQ(arrayWords()[0], 130u);
  uint8_t* lg;
  const int32_t zero[3] = {3, 0, 4};
  ASSERT_EQ(pushNewLogicalArray(c, 3, zero, &lg), 0);
  EXPECT_EQ(top().w2, 5);
  EXPECT_EQ(arrayWords()[1], 2u);
  EXPECT_EQ(arrayWords()[2], 0u);
  EXPECT_EQ(arrayWords()[3], 0u);
  // The 3 x 0 x 4 request has become a two-dimensional 0 x 0 array, so only the 2 header units are
  // left.
  EXPECT_EQ(top().w1, 2);
}

// The status tells which limit was hit: 3 is a lack of data units, 53 too many elements for a
// double or single array, 47 too many dimensions, and 1 a matrix whose element count passes the
// 32-bit range.
TEST_F(StackTest, ArrayLimits) {
  const int32_t big2[2] = {20000, 20000};
  void* d;
  EXPECT_EQ(pushNewTypedArray(c, 2, big2, 1, 0, &d), 3);
  const int32_t big3[3] = {2000, 2000, 26};
  double* re;
  EXPECT_EQ(pushNewDoubleArray(c, 3, big3, &re, nullptr), 53);
  float* f;
  EXPECT_EQ(pushNewSingleArray(c, 2, big2, &f, nullptr), 53);
  // 65536 x 65536 x 2 is 2^33, which is 0 when cut to 32 bits; a product kept in 32 bits would
  // pass for an empty array and be accepted.
  const int32_t overflow[3] = {65536, 65536, 2};  // the product overflows 32 bits
  EXPECT_EQ(pushNewDoubleArray(c, 3, overflow, &re, nullptr), 53);
  EXPECT_EQ(pushNewTypedArray(c, 3, overflow, 1, 0, &d), 3);
  // 20000 x 20000 x 1 is a plain matrix; here it does not fit.
  const int32_t plain3[3] = {20000, 20000, 1};
  EXPECT_EQ(pushNewDoubleArray(c, 3, plain3, &re, nullptr), 3);
  EXPECT_EQ(pushNewMatrix(c, 50000, 50000, &re, nullptr), 1);  // past 2^31 - 1 elements
  // 1.6e9 elements would still fit in 31 bits, but the imaginary part doubles them to 3.2e9.
  EXPECT_EQ(pushNewMatrix(c, 40000, 40000, &re, &re), 1);
  int32_t dims17[17];
  for (int32_t& x : dims17) x = 2;
  EXPECT_EQ(pushNewDoubleArray(c, 17, dims17, &re, nullptr), 47);
  // None of the refused pushes may have left a descriptor or data behind.
  EXPECT_EQ(c->descUsed, 0);
  EXPECT_EQ(c->dataTop, 0);
}

TEST_F(StackTest, RoomTests) {
  // The descriptor stack refuses a push at capacity - 3 and changes nothing.
  c->descUsed = c->descCapacity - 3;
  EXPECT_EQ(pushEmpty(c), 1);
  EXPECT_EQ(pushRealScalar(c, 1), 1);
  EXPECT_EQ(c->descUsed, c->descCapacity - 3);
  c->descUsed = 0;

  // pushNewMatrix may fill the data stack exactly; scalar pushes may not.
  const int32_t cap = c->dataCapacity;
  double* re;
  ASSERT_EQ(pushNewMatrix(c, 1, cap - 1, &re, nullptr), 0);
  // One unit is free and the scalar needs one, but it would fill the stack exactly, which scalar
  // pushes refuse.
  EXPECT_EQ(pushRealScalar(c, 1), 3);
  EXPECT_EQ(pushNewMatrix(c, 1, 2, &re, nullptr), 3);
  ASSERT_EQ(pushNewMatrix(c, 1, 1, &re, nullptr), 0);
  EXPECT_EQ(c->dataTop, cap);
  dropValues(c, 0, 2);

  // One free unit: a complex push needs two even when the result is real.
  ASSERT_EQ(pushNewMatrix(c, 1, cap - 2, &re, nullptr), 0);
  EXPECT_EQ(pushComplexScalar(c, 2, 0), 3);
  EXPECT_EQ(pushComplexScalar(c, 2, 1), 3);
  EXPECT_EQ(c->descUsed, 3);
}

// Each push at its boundary: with the fill the push needs placed one below the
// capacity, exactly at it and one past it. srKeepFree refuses the exact fill,
// srMayFill takes it; a refused push leaves both stacks as they were.
TEST_F(StackTest, RoomRuleOfEachPushAtTheCapacity) {
  struct Case {
    const char* push;
    bool onDescriptors;  // else on the data units
    int32_t need;        // descriptor words or data units the push takes
    StackRoomRule rule;
    // The entries capture nothing, so they convert to plain function pointers and take the context
    // as an argument.
    int32_t (*run)(EngineContext*);
  };
  const Case cases[] = {
      {"pushEmpty", true, 3, srKeepFree, [](EngineContext* x) { return pushEmpty(x); }},
      {"pushToken", true, 3, srKeepFree, [](EngineContext* x) { return pushToken(x, 1); }},
      {"pickValues", true, 3, srMayFill, [](EngineContext* x) { return pickValues(x, 0, 1); }},
      {"pushRealScalar", false, 1, srKeepFree, [](EngineContext* x) { return pushRealScalar(x, 1); }},
      {"pushComplexScalar", false, 2, srKeepFree, [](EngineContext* x) { return pushComplexScalar(x, 1, 2); }},
      {"pushBlockValue", false, 5, srKeepFree,
       [](EngineContext* x) { return pushBlockValue(x, vfList, 5, lkPlainList, nullptr); }},
      {"pushNewTypedArray", false, 3, srKeepFree,  // two header units and one of eight int8s
       [](EngineContext* x) {
         const int32_t dims[2] = {1, 8};
         void* p;
         return pushNewTypedArray(x, 2, dims, 1, 0, &p);
       }},
      {"pushNewMatrix", false, 5, srMayFill,
       [](EngineContext* x) {
         double* re;
         return pushNewMatrix(x, 1, 5, &re, nullptr);
       }},
      {"reserveScratch", false, 5, srMayFill,
       [](EngineContext* x) {
         void* p;
         return reserveScratch(x, 5, &p);
       }},
  };
  for (const Case& k : cases) {
    for (int32_t beyond : {-1, 0, 1}) {  // the fill after the push, relative to the capacity
      SCOPED_TRACE(std::string(k.push) + " ending at capacity " + std::to_string(beyond));
      c->descUsed = c->dataTop = 0;
      // Gives pickValues a value to copy; the other pushes don't need it.
      ASSERT_EQ(pushEmpty(c), 0);
      if (k.onDescriptors) {
        // Places the fill so that a push of need words ends at capacity + beyond: with need 3 and
        // beyond 0 it starts at capacity - 3.
        c->descUsed = c->descCapacity - k.need + beyond;
        // The words under the moved top hold nothing meaningful, and pickValues reads them as its
        // source. Zeroed, they are an empty value without data, so only descriptor room can decide
        // the result.
        std::memset(c->descBase + c->descUsed - 3, 0, 12);  // the empty value now on top
      } else c->dataTop = c->dataCapacity - k.need + beyond;
      const int32_t used = c->descUsed, top = c->dataTop;
      const bool fits = beyond < 0 || (beyond == 0 && k.rule == srMayFill);
      const int32_t st = k.run(c);
      // 1 reports full descriptors and 3 full data, so a push refused by the wrong stack fails
      // here as well.
      EXPECT_EQ(st, fits ? 0 : k.onDescriptors ? 1 : 3);
      if (!fits) {
        EXPECT_EQ(c->descUsed, used);
        EXPECT_EQ(c->dataTop, top);
      }
    }
  }
  c->descUsed = c->dataTop = 0;
}

TEST_F(StackTest, PopsAndGetters) {
  (void)pushComplexScalar(c, 3, 0);  // setup: the engine has room for it (here and below)
  double x = 0;
  EXPECT_EQ(popRealScalar(c, &x), 0);
  EXPECT_EQ(x, 3);
  // A complex 3 + 0i stored as complex still reads as the real 3.
  double* re;
  double* im;
  // Asking for an imaginary pointer makes the value complex whatever is written later;
  // pushComplexScalar would have turned 3 + 0i into a real value.
  ASSERT_EQ(pushNewMatrix(c, 1, 1, &re, &im), 0);
  *re = 3;
  *im = 0;
  EXPECT_EQ(popRealScalar(c, &x), 0);
  EXPECT_EQ(x, 3);
  (void)pushComplexScalar(c, 3, 1);
  // 42 means the wrong type, here a nonzero imaginary part; 48 below means the type is right but
  // the value is not 1 x 1.
  EXPECT_EQ(popRealScalar(c, &x), 42);
  EXPECT_EQ(c->descUsed, 3);  // the value stays
  dropValues(c, 0, 1);
  (void)pushZeroMatrix(c, 2, 2, false);
  EXPECT_EQ(popRealScalar(c, &x), 48);
  int32_t r, k;
  ASSERT_EQ(popMatrix(c, &r, &k, &re, &im), 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(im, nullptr);
  (void)pushToken(c, 1);
  EXPECT_EQ(popMatrix(c, &r, &k, &re, &im), 42);
  // The same token answers again, which shows that the failed popMatrix did not remove it.
  EXPECT_EQ(popComplexScalar(c, &x, &x), 42);
  dropValues(c, 0, 1);
  EXPECT_EQ(popMatrix(c, &r, &k, &re, &im), 42);  // nothing on the stack
}

TEST_F(StackTest, PopInteger) {
  struct Case {
    const char* what;
    int32_t status, value;
  };
  // Pushes a 1 x 1 integer from the first size bytes of bits, which are its low bytes on a
  // little-endian machine.
  auto pushTyped = [&](int32_t size, int32_t isUnsigned, uint64_t bits) {
    const int32_t one[2] = {1, 1};
    void* p;
    ASSERT_EQ(pushNewTypedArray(c, 2, one, size, isUnsigned, &p), 0);
    std::memcpy(p, &bits, size_t(size));
  };
  // Pops the top value and checks both outcomes: success takes exactly one descriptor, failure
  // takes nothing. Either way the value is gone afterwards, so each case starts from the same
  // depth.
  auto check = [&](const char* what, int32_t status, int32_t value) {
    int32_t n = 12345;
    int32_t before = c->descUsed;
    EXPECT_EQ(popInteger(c, &n), status) << what;
    if (status == 0) {
      EXPECT_EQ(n, value) << what;
      EXPECT_EQ(c->descUsed, before - 3) << what;
    } else {
      EXPECT_EQ(c->descUsed, before) << what;  // left for another reading
      dropValues(c, 0, 1);
    }
  };
  (void)pushRealScalar(c, -5.0);
  check("double -5", 0, -5);
  pushTyped(1, 1, 200);
  check("uint8 200", 0, 200);
  // The same byte as the uint8 200 above; only the signedness in the type code makes it read as
  // -56.
  pushTyped(1, 0, uint8_t(-56));
  check("int8 -56", 0, -56);
  pushTyped(2, 0, uint16_t(-3));
  check("int16 -3", 0, -3);
  pushTyped(2, 1, 65535);
  check("uint16 65535", 0, 65535);
  // 2^32 + 7: an int64 is cut to its low 32 bits without an error, whereas a double out of range,
  // such as 1e10 below, is refused with 46.
  pushTyped(8, 0, 0x100000007ull);
  check("int64 low bits", 0, 7);
  {
    const int32_t one[2] = {1, 1};
    float* f;
    (void)pushNewSingleArray(c, 2, one, &f, nullptr);
    *f = 4;
  }
  check("single 4", 0, 4);
  (void)pushRealScalar(c, 2.5);
  check("double 2.5", 46, 0);
  (void)pushNaN(c);
  check("NaN", 46, 0);
  (void)pushInf(c);
  check("Inf", 46, 0);
  (void)pushRealScalar(c, 1e10);
  check("1e10", 46, 0);
  (void)pushRealScalar(c, -2147483648.0);
  check("int32 minimum", 0, INT32_MIN);
  (void)pushComplexScalar(c, 1, 1);
  check("complex", 42, 0);
  (void)pushZeroMatrix(c, 1, 2, false);
  check("1 x 2", 48, 0);
  (void)pushToken(c, 3);
  check("token", 42, 0);
  {
    const int32_t one[2] = {1, 1};
    float *f, *g;
    (void)pushNewSingleArray(c, 2, one, &f, &g);
    *f = 1;
    *g = 2;
  }
  check("complex single", 42, 0);
}

TEST_F(StackTest, BooleansAndConditions) {
  bool b = false;
  (void)pushRealScalar(c, 0.5);
  EXPECT_EQ(popBoolean(c, &b), 0);
  EXPECT_TRUE(b);
  (void)pushComplexScalar(c, 0, 0);
  EXPECT_EQ(popBoolean(c, &b), 0);
  EXPECT_FALSE(b);
  (void)pushZeroMatrix(c, 2, 1, false);
  // A boolean must be a single element, so a 2 x 1 matrix is refused; popCondition below takes
  // whole arrays instead.
  EXPECT_EQ(getBoolean(c, 0, &b), 42);
  dropValues(c, 0, 1);
  pushInt16Row({0});
  EXPECT_EQ(popBoolean(c, &b), 0);
  EXPECT_FALSE(b);
  (void)pushToken(c, 1);
  EXPECT_EQ(popBoolean(c, &b), 42);
  dropValues(c, 0, 1);

  struct Case {
    std::function<void()> push;
    int32_t status;
    bool value;
    const char* what;
  };
  // Declared before the table because its lambdas capture them by reference and run later, in the
  // loop.
  double *re, *im;
  // A condition holds when the array has at least one element and none of them is zero. A complex
  // element counts as zero only when both parts are, so 0 + 1i holds, and so does NaN, which is
  // not equal to zero. Tokens and lists have no truth value and give 41.
  const Case cases[] = {
      {[&] { (void)pushEmpty(c); }, 0, false, "[]"},
      {[&] {
         (void)pushNewMatrix(c, 1, 2, &re, nullptr);
         re[0] = 1;
         re[1] = 0;
       },
       0, false, "[1 0]"},
      {[&] {
         (void)pushNewMatrix(c, 1, 2, &re, nullptr);
         re[0] = 1;
         re[1] = -2;
       },
       0, true, "[1 -2]"},
      {[&] { (void)pushNaN(c); }, 0, true, "NaN"},
      {[&] { (void)pushComplexScalar(c, 0, 1); }, 0, true, "0 + 1i"},
      {[&] {
         (void)pushNewMatrix(c, 1, 2, &re, &im);
         re[0] = 1;
         re[1] = 0;
         im[0] = 0;
         im[1] = 0;
       },
       0, false, "complex with a zero element"},
      {[&] {
         pushInt16Row({3, 4, 5});
       },
       0, true, "int16 row"},
      {[&] {
         pushInt16Row({3, 0, 5});
       },
       0, false, "int16 row with 0"},
      {[&] { pushChars(1, 2, "ab"); }, 0, true, "char"},
      {[&] { pushChars(0, 0, ""); }, 0, false, "empty char"},
      {[&] { (void)pushToken(c, 2); }, 41, false, "token"},
      {[&] {
         uint64_t* d;
         (void)pushBlockValue(c, vfList, 0, 0, &d);
       },
       41, false, "empty list"},
  };
  for (const Case& k : cases) {
    k.push();
    int32_t before = c->descUsed;
    // Starts as the opposite of the expected answer, so a call that returns 0 without setting it
    // is caught.
    bool v = !k.value;
    EXPECT_EQ(popCondition(c, &v), k.status) << k.what;
    if (k.status == 0) {
      EXPECT_EQ(v, k.value) << k.what;
      EXPECT_EQ(c->descUsed, before - 3) << k.what;
    } else {
      dropValues(c, 0, 1);
    }
  }
  EXPECT_EQ(c->descUsed, 0);
}

TEST_F(StackTest, DropRollReversePick) {
  // Empties the stack, then pushes 1, {2, 2.5} and 3; the middle value has two units, so data and
  // descriptors can't be moved by the same distances.
  auto abc = [&] {
    dropValues(c, 0, c->descUsed / 3);
    (void)pushRealScalar(c, 1);  // a
    (void)pushEmpty(c);          // a value without data in the middle
    dropValues(c, 0, 1);
    double* re;
    (void)pushNewMatrix(c, 1, 2, &re, nullptr);  // b: two units
    re[0] = 2;
    re[1] = 2.5;
    (void)pushRealScalar(c, 3);  // c
  };
  // Collects the first element of the n top values, deepest first, so the lists below read from
  // bottom to top.
  auto firstElements = [&](int32_t n) {
    std::vector<double> v;
    for (int32_t d = n - 1; d >= 0; --d) {
      double* re;
      (void)getPlainMatrix(c, d, nullptr, nullptr, &re, nullptr);  // the test checks the effect, not the answer
      v.push_back(re[0]);
    }
    return v;
  };
  using V = std::vector<double>;
  abc();
  // rollValues(c, n, k) moves the k deepest of the n top values to the top in their order: with k
  // = 1, {1, 2, 3} becomes {2, 3, 1}.
  rollValues(c, 3, 1);
  EXPECT_EQ(firstElements(3), (V{2, 3, 1}));
  abc();
  rollValues(c, 3, 2);
  EXPECT_EQ(firstElements(3), (V{3, 1, 2}));
  double* re;
  (void)getPlainMatrix(c, 0, nullptr, nullptr, &re, nullptr);  // the test checks the effect, not the answer
  EXPECT_EQ(re[1], 2.5);                                       // a value moves whole
  abc();
  reverseValues(c, 3);
  EXPECT_EQ(firstElements(3), (V{3, 2, 1}));
  abc();
  // Rolling by 0 or by the full count changes nothing.
  rollValues(c, 3, 0);
  rollValues(c, 3, 3);
  EXPECT_EQ(firstElements(3), (V{1, 2, 3}));
  abc();
  // Copies two values of which the upper is at depth 1, so 1 and 2 are pushed again in their old
  // order and the 3 on top is passed over.
  ASSERT_EQ(pickValues(c, 1, 2), 0);
  EXPECT_EQ(firstElements(5), (V{1, 2, 3, 1, 2}));
  ASSERT_EQ(pickValues(c, 0, 1), 0);
  EXPECT_EQ(firstElements(6), (V{1, 2, 3, 1, 2, 2}));
  abc();
  dropValues(c, 1, 1);  // remove b under c
  EXPECT_EQ(firstElements(2), (V{1, 3}));
  // The stack held 1 + 2 + 1 units; removing b closes its two-unit gap, so the data of c moves
  // down.
  EXPECT_EQ(c->dataTop, 2);
  dropValues(c, 0, 0);
  dropValues(c, 0, -1);
  EXPECT_EQ(c->descUsed, 6);
  int32_t words;
  // The depth is counted in descriptor words, three for each value, not in values.
  getStackDepth(c, &words);
  EXPECT_EQ(words, 6);
}

TEST_F(StackTest, RollOfManyValuesKeepsEveryUnit) {
  // Sizes chosen so that the rotation has several cycles.
  for (int32_t i = 0; i < 12; ++i) {
    double* re;
    (void)pushNewMatrix(c, 1, 1 + i % 4, &re, nullptr);
    for (int32_t j = 0; j <= i % 4; ++j) re[j] = 100 * i + j;
  }
  rollValues(c, 12, 5);
  // Now values 5..11 are deepest, then 0..4 on top.
  for (int32_t pos = 0; pos < 12; ++pos) {
    // Undoes the roll by 5: position 0 holds value 5, position 6 value 11, and position 7 starts
    // again at value 0.
    int32_t i = pos < 7 ? pos + 5 : pos - 7;
    double* re;
    int32_t cols;
    (void)getPlainMatrix(c, 11 - pos, nullptr, &cols, &re, nullptr);  // the test checks the effect, not the answer
    ASSERT_EQ(cols, 1 + i % 4);
    for (int32_t j = 0; j < cols; ++j) EXPECT_EQ(re[j], 100 * i + j);
  }
}

// Rolls of values whose two sides are both small, one small and one large
// (the large side moved with one memmove over the overlap), both large, and
// sizes at the edge of the held-aside buffer: every unit and descriptor
// against a rotation of the pushed contents, with a value below the rolled
// ones left alone.
TEST(StackRoll, AgainstARotationOfTheContents) {
  // The largest set has 2000 + 3000 + 2500 = 7500 units, so this test takes a bigger block than
  // the fixture's.
  EngineBlock eb(1 << 22);
  ASSERT_EQ(eb.status, 0);
  EngineContext* c = eb.ctx;
  // The sizes lie around 512 units, and the split k moves the edge too: {511, 1, 512} is divided
  // into 511 and 513 units for k = 1, and into 512 and 512 for k = 2.
  const std::vector<std::vector<int32_t>> sizeSets = {
      {1, 1, 1}, {3000, 1, 2}, {1, 2, 3000}, {2000, 3000, 2500}, {511, 1, 512}, {513, 4000}, {4000, 513}, {512, 512}};
  for (const std::vector<int32_t>& sizes : sizeSets) {
    const int32_t n = int32_t(sizes.size());
    for (int32_t k = 1; k < n; ++k) {
      SCOPED_TRACE("sizes " + std::to_string(sizes[0]) + "/" + std::to_string(sizes[n - 1]) + " n " +
                   std::to_string(n) + " k " + std::to_string(k));
      ASSERT_EQ(pushRealScalar(c, -7), 0);  // stays below
      std::vector<std::vector<double>> values;
      for (int32_t v = 0; v < n; ++v) {
        double* re;
        ASSERT_EQ(pushNewMatrix(c, 1, sizes[size_t(v)], &re, nullptr), 0);
        values.emplace_back();
        for (int32_t j = 0; j < sizes[size_t(v)]; ++j) {
          // With at most 4000 elements in a value, 10000 * v + j is different for every unit, so a
          // misplaced one shows up.
          re[j] = 10000.0 * v + j;
          values.back().push_back(re[j]);
        }
      }
      rollValues(c, n, k);
      // The k deepest come to the top in their order.
      std::rotate(values.begin(), values.begin() + k, values.end());
      for (int32_t v = 0; v < n; ++v) {
        double* re;
        int32_t rows, cols;
        ASSERT_EQ(getPlainMatrix(c, n - 1 - v, &rows, &cols, &re, nullptr), 0);
        ASSERT_EQ(rows, 1);
        ASSERT_EQ(size_t(cols), values[size_t(v)].size());
        EXPECT_TRUE(std::equal(re, re + cols, values[size_t(v)].begin())) << "value " << v;
      }
      double below = 0;
      // Depth n is the value just under the rolled ones; a move that reached one unit too far down
      // would overwrite its -7.
      ASSERT_EQ(getRealScalar(c, n, &below), 0);
      EXPECT_EQ(below, -7);
      dropValues(c, 0, n + 1);
      ASSERT_EQ(c->descUsed, 0);
      ASSERT_EQ(c->dataTop, 0);
    }
  }
}

TEST_F(StackTest, PickRoomTests) {
  (void)pushRealScalar(c, 1);
  c->descUsed = c->descCapacity - 2;
  // used + 3 exceeds the capacity.
  EXPECT_EQ(pickValues(c, 0, 1), 1);
  c->descUsed = c->descCapacity - 3;
  EXPECT_EQ(pickValues(c, 0, 1), 0);
  // Back to the one real value, with one descriptor and one data unit, before the data stack is
  // filled up.
  c->descUsed = 3;
  c->dataTop = 1;
  double* re;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - 1, &re, nullptr), 0);
  EXPECT_EQ(pickValues(c, 1, 1), 3);
}

TEST_F(StackTest, Transpose) {
  double* re;
  double* im;
  ASSERT_EQ(pushNewMatrix(c, 2, 3, &re, &im), 0);
  for (int i = 0; i < 6; ++i) {
    re[i] = i + 1;
    im[i] = -(i + 1);
  }
  ASSERT_EQ(transposeTyped(c), 0);
  int32_t r, k;
  ASSERT_EQ(getPlainMatrix(c, 0, &r, &k, &re, &im), 0);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(k, 2);
  // Elements are stored row by row: the rows 1 2 3 and 4 5 6 turn into 1 4, 2 5 and 3 6.
  const double want[6] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(re[i], want[i]);
    EXPECT_EQ(im[i], -want[i]);  // no conjugation
  }
  EXPECT_EQ(c->descUsed, 3);
  // Six elements with two parts are 12 units: the result has taken the place of its source and no
  // working copy is left behind.
  EXPECT_EQ(c->dataTop, 12);
  dropValues(c, 0, 1);

  pushInt16Row({1, -2, 3, 4});
  const uint8_t* before = reinterpret_cast<const uint8_t*>(valueDataAt(c, 0)) + 16;
  int16_t bytes[4];
  // Saved aside because before points into the stack, which the transposition may rewrite.
  std::memcpy(bytes, before, 8);
  ASSERT_EQ(transposeTyped(c), 0);
  EXPECT_EQ(arrayWords()[2], 4u);
  EXPECT_EQ(arrayWords()[3], 1u);
  // A row turned into a column keeps its element order, so only the dimensions in the header
  // change.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(valueDataAt(c, 0)) + 16, bytes, 8), 0);
  dropValues(c, 0, 1);

  pushChars(2, 3, "abcdef");
  ASSERT_EQ(transposeTyped(c), 0);
  EXPECT_EQ(top().w2, 4);
  EXPECT_EQ(arrayWords()[2], 3u);
  EXPECT_EQ(arrayWords()[3], 2u);
  const uint16_t* t = reinterpret_cast<const uint16_t*>(valueDataAt(c, 0) + 2);
  EXPECT_EQ(std::string(t, t + 6), std::string("adbecf"));
  dropValues(c, 0, 1);

  const int32_t cube[3] = {2, 2, 2};
  float* f;
  (void)pushNewSingleArray(c, 3, cube, &f, nullptr);
  // 25 refuses more than two dimensions, for single and double arrays alike. The refused values
  // stay, which is why three are dropped together below.
  EXPECT_EQ(transposeTyped(c), 25);
  (void)pushNewDoubleArray(c, 3, cube, &re, nullptr);
  EXPECT_EQ(transposeTyped(c), 25);
  (void)pushToken(c, 0);
  EXPECT_EQ(transposeTyped(c), 42);
  dropValues(c, 0, 3);

  // No room for the transposed copy: the value stays as it was.
  ASSERT_EQ(pushNewMatrix(c, 2, c->dataCapacity / 2 - 1, &re, nullptr), 0);
  re[1] = 9;
  EXPECT_EQ(transposeTyped(c), 3);
  ASSERT_EQ(getPlainMatrix(c, 0, &r, &k, &re, nullptr), 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(re[1], 9);
}

TEST_F(StackTest, ScratchAndTextBuffers) {
  void* p;
  int32_t bytes;
  freeDataSpace(c, &bytes, &p);
  EXPECT_EQ(bytes, 8 * c->dataCapacity);
  EXPECT_EQ(p, c->dataBase);
  ASSERT_EQ(reserveScratch(c, 10, &p), 0);
  // Scratch is taken from the far end of the data stack, away from the values growing up from
  // dataBase.
  EXPECT_EQ(p, c->dataBase + c->dataCapacity - 10);
  EXPECT_EQ(reserveScratch(c, c->dataCapacity + 1, &p), 3);

  // With 100 free units, n = -1 reserves 4 x (100 - 6) characters.
  double* re;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - 100, &re, nullptr), 0);
  int32_t n = -1;
  char* buf;
  ASSERT_EQ(reserveCharArray(c, &n, &buf), 0);
  // Each unit holds four 16-bit characters, and six of the 100 units are held back: 4 x 94 = 376.
  EXPECT_EQ(n, 376);
  // The text goes in as single bytes; finishCharArray widens it to 16 bits and cuts the array to
  // the given length.
  std::memcpy(buf, "hello", 5);
  ASSERT_EQ(finishCharArray(c, 5), 0);
  // Two header units, and 10 bytes of characters rounded up to 2 units; the rest of the
  // reservation is given back.
  EXPECT_EQ(top().w1, 2 + 2);
  const uint16_t* t = reinterpret_cast<const uint16_t*>(valueDataAt(c, 0) + 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(t), 5), u"hello");
  EXPECT_EQ(t[5], 0);  // padding cleared
  EXPECT_EQ(arrayWords()[2], 1u);
  EXPECT_EQ(arrayWords()[3], 5u);
  EXPECT_EQ(c->dataTop, c->dataCapacity - 100 + 4);
  dropValues(c, 0, 2);

  n = -2;
  ASSERT_EQ(reserveCharArray(c, &n, &buf), 0);
  // A request of -2 takes half of the units, at four characters each: 4 x capacity / 2.
  EXPECT_EQ(n, 2 * c->dataCapacity);
  ASSERT_EQ(finishCharArray(c, 0), 0);
  EXPECT_EQ(top().w1, 2);
  EXPECT_EQ(arrayWords()[2], 0u);
  EXPECT_EQ(arrayWords()[3], 0u);
  dropValues(c, 0, 1);

  n = 4;
  uint16_t* wide;
  ASSERT_EQ(reserveWideCharArray(c, &n, &wide), 0);
  wide[0] = 0x20AC;
  wide[1] = 'x';
  ASSERT_EQ(finishWideCharArray(c, 2), 0);
  t = reinterpret_cast<const uint16_t*>(valueDataAt(c, 0) + 2);
  EXPECT_EQ(t[0], 0x20AC);
  EXPECT_EQ(t[1], 'x');
  EXPECT_EQ(finishWideCharArray(c, 99), 0);  // never past what was reserved
  EXPECT_EQ(arrayWords()[3], 2u);
  dropValues(c, 0, 1);

  n = 3;
  ASSERT_EQ(reserveUtf8Buffer(c, &n, &buf), 0);
  EXPECT_EQ(n, 6);
  dropValues(c, 0, 1);

  // Fewer than 6 free units: the -1 request comes back negative, empty array.
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - 5, &re, nullptr), 0);
  n = -1;
  ASSERT_EQ(reserveCharArray(c, &n, &buf), 0);
  // With 5 units free the rule for -1 gives 4 x (5 - 6) = -4, so a caller has to check the sign of
  // n before writing to the buffer.
  EXPECT_LT(n, 0);
  EXPECT_EQ(top().w1, 2);
  dropValues(c, 0, 1);
  n = -7;
  ASSERT_EQ(reserveCharArray(c, &n, &buf), 0);
  // A negative request other than -1 and -2 counts as zero characters, which the 5 free units can
  // still hold.
  EXPECT_EQ(n, 0);
}

}  // namespace
