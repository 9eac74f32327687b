// Concatenation, ranges, constructors and random numbers, size queries,
// isempty and magic, run through the opcode handlers on values pushed onto
// the stack.
#include "ops/arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/loops.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "numeric/magic.h"
#include "ops/array_util.h"
#include "ops/elementary.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/ops/ops_fixture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to itself, so an EXPECT_EQ against this constant would fail even on the
// right answer. Tests that expect a NaN result call std::isnan on it instead, and the constant
// serves as an input or as the mark of a reading that failed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<double>;
using Ints = std::vector<int64_t>;

using opsfix::pushLogicalRow;
using opsfix::pushStr;
using opsfix::sameBits;

// The copy goes through memcpy because reading a float through an integer pointer breaks the
// aliasing rules. Comparing bits is stricter than comparing values: it tells 0.0 from -0.0 and
// pins limits such as 0x7F7FFFFF without a decimal literal that has to round correctly.
uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// ---------------------------------------------------------------------------
// Pushing values

// An N-d double array of the given dimensions and values.
int32_t pushDoubles(EngineContext* c, std::vector<int32_t> dims, const Values& v) {
  // The values go in storage order, which is row by row and then page by page. The loop runs over
  // v and not over the product of dims, so v must not hold more values than the array has
  // elements. A shorter v leaves the remaining elements unwritten here, which is enough for a test
  // that looks only at the dimensions.
  double* r = nullptr;
  int32_t st = pushNewDoubleArray(c, int32_t(dims.size()), dims.data(), &r, nullptr);
  if (st != stOk) return st;
  for (size_t k = 0; k < v.size(); ++k) r[k] = v[k];
  return stOk;
}

// The pointer im decides whether the array is complex, not the values behind it: an im full of
// zeros still asks for an imaginary block, while nullptr gives a real array. Both vectors are
// written in storage order and narrowed to float, so a test should pass numbers that a float holds
// exactly, such as 4 or 1.5.
int32_t pushSingles(EngineContext* c, std::vector<int32_t> dims, const Values& re, const Values* im = nullptr) {
  float* r = nullptr;
  float* i = nullptr;
  int32_t st = pushNewSingleArray(c, int32_t(dims.size()), dims.data(), &r, im ? &i : nullptr);
  if (st != stOk) return st;
  for (size_t k = 0; k < re.size(); ++k) r[k] = float(re[k]);
  if (im)
    for (size_t k = 0; k < im->size(); ++k) i[k] = float((*im)[k]);
  return stOk;
}

// A plain list of real scalars.

// A cell array of real scalars with the given dimensions.

// struct('a', 1, 'b', 2, ...) with the given field names.
int32_t pushStruct(EngineContext* c, const std::vector<std::string>& names) {
  // Each field is a pushed 1 followed by a makeList call. The first call passes 0 and starts the
  // structure; the later ones pass 1 and extend the one already beneath the new value, so two
  // names leave one structure of two fields. With no names nothing is pushed and stOk is still
  // returned, so callers must give at least one name.
  bool first = true;
  for (const std::string& n : names) {
    int32_t st = pushRealScalar(c, 1);
    if (st != stOk) return st;
    st = makeList(c, 1, first ? 0 : 1, n.c_str(), int32_t(n.size()));
    if (st != stOk) return st;
    first = false;
  }
  return stOk;
}

// An object of class "point" with one field.
int32_t pushObject(EngineContext* c) {
  // The object is an ordinary structure whose header is given a class name afterwards. If naming
  // fails, the structure stays on the stack and the status is returned, so the caller's ASSERT
  // stops the test at that point.
  int32_t st = pushStruct(c, {"x"});
  if (st != stOk) return st;
  int32_t offset = 0;
  st = poolName(c, "point", 5, 32, &offset);
  if (st != stOk) return st;
  // Only w2 of the header changes, in place. The field and its data stay as pushStruct left them,
  // so what sets the object apart from a structure for the handlers is this one word. The header
  // is looked up after poolName has succeeded, not held across the call.
  valueHeaderAt(c, 0)->w2 = offset;
  return stOk;
}

// ---------------------------------------------------------------------------
// The fixture: an engine, the dispatch table with the array handlers, and
// readers of the top value

const OpcodeDispatch& arrayDispatch() {
  // The table starts as a copy of the common dispatch table, and the array handlers are registered
  // in the copy, so the common table keeps its contents. The static is built once, on first use,
  // and lives to the end of the program, so the reference handed to every fixture stays valid.
  static const OpcodeDispatch table = [] {
    OpcodeDispatch t = opcodeDispatch();
    registerArrayOpcodes(&t);
    return t;
  }();
  return table;
}

// GoogleTest constructs a new fixture object for each test, so a test may end without calling
// clear(). The readers below look at the top value and leave it where it is, which lets several
// expectations be made on one result; cellValue pushes an element for a moment and drops it again.
class ArraysTest : public opsfix::HandlerTest {
 protected:
  ArraysTest() : HandlerTest(arrayDispatch()) {}

  // The count is asked for at the time of the call because it varies: a handler that succeeds
  // leaves its result, while one that refuses leaves its operands. Loops over cases rely on this,
  // since the next case expects to find nothing beneath its own operands.
  void clear() { dropValues(c, 0, values()); }

  // Only the kind bits are tested, so other flags in the header do not matter. The tests use it
  // beside a check of the elements to show that a result is an ordinary double and has not kept
  // the class of an integer or single operand.
  bool topIsPlain() { return (valueHeaderAt(c, 0)->flags & vfKindMask) == 0; }

  // Real parts of the top value as doubles, whatever its numeric class.
  Values topRe() {
    // The getters are tried in turn, and a status other than stOk just means that the top value is
    // of another class. Integer, char and logical values come last, through topInts, which also
    // reports the failure when no reader fits. Integers beyond 2^53 may round on the way to
    // double, so tests near the 64-bit limits use topInts or topUint64.
    int32_t count = 0;
    double* re = nullptr;
    if (getDoubleArray(c, 0, nullptr, nullptr, &count, &re, nullptr) == stOk) return Values(re, re + count);
    float* fr = nullptr;
    if (getSingleArray(c, 0, nullptr, nullptr, &count, &fr, nullptr) == stOk) return Values(fr, fr + count);
    Values v;
    for (int64_t x : topInts()) v.push_back(double(x));
    return v;
  }
  // Imaginary parts; empty when the top value is real.
  Values topIm() {
    // The vector is also empty when the top value is not floating at all, so an empty result alone
    // does not prove that a floating value is real. Tests that depend on the difference ask
    // topComplex as well.
    int32_t count = 0;
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(c, 0, nullptr, nullptr, &count, &re, &im) == stOk)
      return im ? Values(im, im + count) : Values{};
    float *fr = nullptr, *fi = nullptr;
    if (getSingleArray(c, 0, nullptr, nullptr, &count, &fr, &fi) == stOk)
      return fi ? Values(fi, fi + count) : Values{};
    return {};
  }
  // The answer depends on whether an imaginary block exists, not on what it holds. complex(1, 0)
  // has the imaginary part 0 and must still count as complex, which a check for nonzero values
  // would miss.
  bool topComplex() {
    int32_t count = 0;
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(c, 0, nullptr, nullptr, &count, &re, &im) == stOk) return im != nullptr;
    float *fr = nullptr, *fi = nullptr;
    if (getSingleArray(c, 0, nullptr, nullptr, &count, &fr, &fi) == stOk) return fi != nullptr;
    return false;
  }
  // Elements of an integer, char or logical top value.
  Ints topInts() {
    // Each element is copied into the low bytes of a zeroed 64-bit word, so one loop serves sizes
    // 1, 2, 4 and 8. This relies on a little-endian host, where the first byte in memory is the
    // lowest. Elements come out in storage order.
    int32_t count = 0, size = 0;
    uint8_t uns = 0;
    void* data = nullptr;
    Ints v;
    if (getIntegerArray(c, 0, nullptr, nullptr, &count, &size, &uns, &data) != stOk) {
      // ADD_FAILURE records the failure without leaving the function, which returns a value and so
      // cannot use an ASSERT. The empty vector returned after it lets the caller go on without
      // reading through a null pointer.
      ADD_FAILURE() << "top is " << topClass();
      return v;
    }
    for (int32_t k = 0; k < count; ++k) {
      uint64_t bits = 0;
      std::memcpy(&bits, static_cast<uint8_t*>(data) + size_t(k) * size_t(size), size_t(size));
      if (!uns && size < 8) {
        // Sign extension moves the element's top bit up to bit 63 and shifts back arithmetically.
        // For the int8 byte 0xC8 the shift is 56 and the result is -56, while the same byte in a
        // uint8 takes the other branch and gives 200. A uint64 of 2^63 or more is returned as a
        // negative number, so 2^64 - 1 reads as -1.
        const int shift = 64 - 8 * size;
        v.push_back(int64_t(bits << shift) >> shift);
      } else {
        v.push_back(int64_t(bits));
      }
    }
    return v;
  }
  uint64_t topUint64() {
    // Reads the first element as eight bytes without checking the element size, so the caller has
    // to know that an 8-byte integer is on top. It exists beside topInts because the upper half of
    // the uint64 range has no int64 value. If the getter leaves data null, the answer is 0 and the
    // EXPECT has already failed.
    void* data = nullptr;
    EXPECT_EQ(getIntegerArray(c, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &data), stOk);
    uint64_t v = 0;
    if (data) std::memcpy(&v, data, 8);
    return v;
  }
  // Characters are read in storage order, so a char matrix comes out row after row: ['ab'; 'cd']
  // gives "abcd". Each code is cut to one byte, which is enough for the ASCII texts used here.
  std::string topText() {
    std::string s;
    for (int64_t x : topInts()) s.push_back(char(x));
    return s;
  }
  // A wrong element count is recorded as a failure but does not stop the test. An empty value
  // gives NaN so that v[0] is not read out of bounds, and a comparison with an ordinary expected
  // number then fails as well.
  double topScalar() {
    Values v = topRe();
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? kNaN : v[0];
  }

  // Cell k (1-based) of the cell array or list on top, as a real scalar.
  double cellValue(int32_t k) {
    // The element is pushed above the container, read and dropped again, so the container is back
    // on top and calls can follow one another. A list nested in a cell can be read the same way
    // once it has been pushed itself.
    EXPECT_EQ(pushListElement(c, 0, k), stOk);
    double x = scalarAt(c, 0);
    dropValues(c, 0, 1);
    return x;
  }
  int32_t cellCount() {
    // Starting from -1 keeps a failed query from looking like an empty cell array, for which 0 is
    // a valid answer.
    int32_t count = -1;
    EXPECT_EQ(getCellArray(c, 0, nullptr, nullptr, &count, nullptr), stOk);
    return count;
  }
};

// ===========================================================================
// Concatenation

// One class of operand: pushes a 1 x 1 of the class holding v (logicals hold
// the truth of v).
struct ClassMaker {
  // This name tells the operands apart in traces, and the test compares it with "logical" to
  // choose a value. It differs from className for the two complex makers: "complex" yields a
  // double and "csingle" a single.
  const char* name;
  const char* className;  // the class a result takes when this is a1
  // True when push gives the value an imaginary part. That part is 1 in both complex makers, so
  // the test can work out the imaginary parts it expects from this flag alone.
  bool complex;
  std::function<int32_t(EngineContext*, double)> push;
};

// Fourteen makers give 196 ordered pairs, each run with both opcodes. The table is built once and
// returned by reference. A class added here is covered against all the others without a change to
// the test, provided it can hold 3 and 5 or is named "logical".
const std::vector<ClassMaker>& allClasses() {
  static const std::vector<ClassMaker> k = {
      {"double", "double", false, [](EngineContext* c, double v) { return pushRealScalar(c, v); }},
      {"complex", "double", true,
       [](EngineContext* c, double v) {
         const Values im{1.0};
         return pushMatrix(c, 1, 1, {v}, im);
       }},
      {"single", "single", false,
       [](EngineContext* c, double v) {
         return pushSingles(c, {1, 1}, {v});
       }},
      {"csingle", "single", true,
       [](EngineContext* c, double v) {
         Values im{1.0};
         return pushSingles(c, {1, 1}, {v}, &im);
       }},
      {"int8", "int8", false, [](EngineContext* c, double v) { return pushIntScalar(c, 1, false, int64_t(v)); }},
      {"uint8", "uint8", false, [](EngineContext* c, double v) { return pushIntScalar(c, 1, true, int64_t(v)); }},
      {"int16", "int16", false, [](EngineContext* c, double v) { return pushIntScalar(c, 2, false, int64_t(v)); }},
      {"uint16", "uint16", false, [](EngineContext* c, double v) { return pushIntScalar(c, 2, true, int64_t(v)); }},
      {"int32", "int32", false, [](EngineContext* c, double v) { return pushIntScalar(c, 4, false, int64_t(v)); }},
      {"uint32", "uint32", false, [](EngineContext* c, double v) { return pushIntScalar(c, 4, true, int64_t(v)); }},
      {"int64", "int64", false, [](EngineContext* c, double v) { return pushIntScalar(c, 8, false, int64_t(v)); }},
      {"uint64", "uint64", false, [](EngineContext* c, double v) { return pushIntScalar(c, 8, true, int64_t(v)); }},
      {"char", "char", false,
       [](EngineContext* c, double v) {
         const uint16_t ch = uint16_t(v);
         return pushWideText(c, 1, &ch);
       }},
      {"logical", "logical", false, [](EngineContext* c, double v) { return pushLogicalRow(c, {v != 0 ? 1 : 0}); }},
  };
  return k;
}

// Compares className and not name, so the complex makers count as floating too. Only these classes
// can hold the imaginary part of a joined operand; with an int8 first operand and a complex second
// one, the result is expected to be real.
bool isFloatClass(const ClassMaker& m) {
  return std::string(m.className) == "double" || std::string(m.className) == "single";
}

// Every class pair: the first operand decides the class, values convert to
// it, and the result is complex only for floating a1 with a complex operand.
TEST_F(ArraysTest, ConcatenationOfEveryClassPairTakesTheFirstOperandsClass) {
  // Order matters in every pair, so the two inner loops run over the full table on both sides
  // instead of visiting each combination once. int8 with double must give int8, and double with
  // int8 must give double.
  for (int32_t opcode : {int32_t(RUX_op_horzcat), int32_t(RUX_op_vertcat)}) {
    for (const ClassMaker& a : allClasses()) {
      for (const ClassMaker& b : allClasses()) {
        SCOPED_TRACE(std::string(a.name) + " with " + b.name +
                     (opcode == RUX_op_horzcat ? " horzcat" : " vertcat"));
        // 3 and 5 are exact in every numeric class and in char, so a difference in the result
        // comes from the join and not from rounding or wrapping. A logical operand can only be
        // pushed as 0 or 1, hence the 1. When a is logical and b is not, the result is logical and
        // still reads {1, 5}: the 5 is not reduced to 1.
        const double va = std::string(a.name) == "logical" ? 1 : 3;
        const double vb = std::string(b.name) == "logical" ? 1 : 5;
        ASSERT_EQ(a.push(c, va), stOk);
        ASSERT_EQ(b.push(c, vb), stOk);
        ASSERT_EQ(exec(opcode), stOk);
        ASSERT_EQ(values(), 1);
        EXPECT_EQ(topClass(), a.className);
        EXPECT_EQ(topDims(), (opcode == RUX_op_horzcat ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 1}));
        EXPECT_EQ(topRe(), (Values{va, vb}));
        // The class of a decides first: int8 joined with a complex value drops the imaginary part.
        // When a is floating, one complex operand is enough. For double with csingle the imaginary
        // parts are {0, 1}, the 0 standing for the real operand.
        const bool complex = isFloatClass(a) && (a.complex || b.complex);
        EXPECT_EQ(topComplex(), complex);
        if (complex) {
          EXPECT_EQ(topIm(), (Values{a.complex ? 1.0 : 0.0, b.complex ? 1.0 : 0.0}));
        }
        clear();
      }
    }
  }
}

// Conversions to a1's class wrap; an empty a1 still decides the class.
TEST_F(ArraysTest, ConcatenationEdgeCases) {
  // [int8(100), 200] is int8 [100 -56]; [200, int8(100)] is double.
  ASSERT_EQ(pushIntScalar(c, 1, false, 100), stOk);
  // 200 does not fit int8, whose largest value is 127. Its low byte 0xC8 read as signed is 200 -
  // 256 = -56, so the conversion wraps where a saturating one would give 127. In the opposite
  // order nothing is lost, since a double holds both numbers.
  ASSERT_EQ(pushRealScalar(c, 200), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "int8");
  EXPECT_EQ(topInts(), (Ints{100, -56}));
  clear();
  ASSERT_EQ(pushRealScalar(c, 200), stOk);
  ASSERT_EQ(pushIntScalar(c, 1, false, 100), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "double");
  EXPECT_TRUE(topIsPlain());
  EXPECT_EQ(topRe(), (Values{200, 100}));
  clear();
  // ['a', 66] is 'aB'; [65, 'a'] is [65 97]; [[], 'a'] is the double 97.
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(pushRealScalar(c, 66), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "char");
  EXPECT_EQ(topText(), "aB");
  clear();
  ASSERT_EQ(pushRealScalar(c, 65), stOk);
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "double");
  EXPECT_EQ(topRe(), (Values{65, 97}));
  clear();
  ASSERT_EQ(pushEmpty(c), stOk);
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "double");
  EXPECT_EQ(topRe(), (Values{97}));
  clear();
  // An empty int8 first operand: the result is int8.
  ASSERT_EQ(pushIntArray(c, 1, false, {0, 0}, {}), stOk);
  // The 0 x 0 operand adds no row, so the one remaining element shows the conversion alone: 300 -
  // 256 = 44.
  ASSERT_EQ(pushRealScalar(c, 300), stOk);
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(topClass(), "int8");
  EXPECT_EQ(topInts(), (Ints{44}));
  clear();
  // ['ab'; 'cd'] stays char, 2 x 2.
  ASSERT_EQ(pushStr(c, "ab"), stOk);
  ASSERT_EQ(pushStr(c, "cd"), stOk);
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(topClass(), "char");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topText(), "abcd");
  clear();
  // A logical first operand keeps the converted bytes as they are.
  ASSERT_EQ(pushLogicalRow(c, {1, 0}), stOk);
  ASSERT_EQ(pushIntScalar(c, 2, false, 7), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "logical");
  EXPECT_EQ(topInts(), (Ints{1, 0, 7}));
}

// A pair joined along its slowest dimension (rows side by side, matrices one
// above the other, pages after pages) grows the first operand's block in
// place: the block, padding included, must be word for word the one a new
// array of the result would have, with nothing left above it and the value
// beneath untouched. Every class with a header, odd byte counts, and the
// first operand as large as the growing strings of a loop.
TEST_F(ArraysTest, JoiningInPlaceGivesTheBlockOfANewArray) {
  // One element class. push makes an array of the given dimensions and hands back a pointer to its
  // elements, so that the test can fill it byte by byte whatever the class is.
  struct Kind {
    const char* name;
    int32_t size;  // element bytes
    std::function<int32_t(EngineContext*, const std::vector<int32_t>&, void**)> push;
  };
  // The constructors return their data through pointers of different types, and a void** cannot be
  // passed where a float** is wanted. Those lambdas receive the address in a typed local and then
  // store it in *p; pushNewTypedArray takes the void** directly.
  const std::vector<Kind> kinds = {
      {"char", 2,
       [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         uint16_t* q = nullptr;
         int32_t st = pushNewCharArray(x, int32_t(d.size()), d.data(), &q);
         *p = q;
         return st;
       }},
      {"logical", 1,
       [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         uint8_t* q = nullptr;
         int32_t st = pushNewLogicalArray(x, int32_t(d.size()), d.data(), &q);
         *p = q;
         return st;
       }},
      {"int8", 1, [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         return pushNewTypedArray(x, int32_t(d.size()), d.data(), 1, 0, p);
       }},
      {"uint16", 2, [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         return pushNewTypedArray(x, int32_t(d.size()), d.data(), 2, 1, p);
       }},
      {"int32", 4, [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         return pushNewTypedArray(x, int32_t(d.size()), d.data(), 4, 0, p);
       }},
      {"int64", 8, [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         return pushNewTypedArray(x, int32_t(d.size()), d.data(), 8, 0, p);
       }},
      {"single", 4,
       [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         float* q = nullptr;
         int32_t st = pushNewSingleArray(x, int32_t(d.size()), d.data(), &q, nullptr);
         *p = q;
         return st;
       }},
      {"double", 8,
       [](EngineContext* x, const std::vector<int32_t>& d, void** p) {
         double* q = nullptr;
         int32_t st = pushNewDoubleArray(x, int32_t(d.size()), d.data(), &q, nullptr);
         *p = q;
         return st;
       }},
  };
  // One pair of shapes with the shape they should give. The dimension picks the instruction, and
  // joined is written out by hand so that the expected header does not depend on the code under
  // test.
  struct Join {
    int32_t dim;  // 1 vertcat, 2 horzcat, 3 and up cat
    std::vector<int32_t> a, b, joined;
  };
  // In all these pairs the storage of the result is the storage of a followed by that of b,
  // because the dimensions before the joined one are equal to 1 or the join is along the last and
  // slowest of them. A 2 x 2 operand counts as one page, so {2, 2, 2} with {2, 2} gives three
  // pages. Shapes such as 1 x 11 leave one-byte classes short of a full 64-bit word, which brings
  // the padding into the comparison.
  const std::vector<Join> joins = {
      {2, {1, 5}, {1, 6}, {1, 11}},     {2, {1, 3}, {1, 1}, {1, 4}},     {2, {1, 4001}, {1, 7}, {1, 4008}},
      {1, {2, 3}, {1, 3}, {3, 3}},      {1, {3, 5}, {3, 5}, {6, 5}},     {3, {2, 2, 2}, {2, 2}, {2, 2, 3}},
      {3, {3, 1, 2}, {3, 1, 3}, {3, 1, 5}},
  };
  for (const Kind& kind : kinds) {
    for (const Join& j : joins) {
      SCOPED_TRACE(std::string(kind.name) + " dim " + std::to_string(j.dim) + " a " + std::to_string(j.a.back()));
      // Pushes an array of the class, fills it and appends the same bytes to the vector, so two
      // calls collect the elements of a and then of b. The values run from 1 to 97 and fit int8.
      // Starting b at 1000 begins its pattern at 1000 % 97 + 1 = 31, so elements taken from the
      // wrong operand show up.
      auto fill = [&](const std::vector<int32_t>& dims, int32_t from, std::vector<uint8_t>* bytes) -> int32_t {
        void* p = nullptr;
        int32_t st = kind.push(c, dims, &p);
        if (st != stOk) return st;
        int64_t n = 1;
        for (int32_t d : dims) n *= d;
        for (int64_t k = 0; k < n; ++k) {
          uint8_t* e = static_cast<uint8_t*>(p) + k * kind.size;
          const int64_t v = (from + k) % 97 + 1;
          if (std::string(kind.name) == "single") {
            const float f = float(v);
            std::memcpy(e, &f, 4);
          } else if (std::string(kind.name) == "double") {
            const double d = double(v);
            std::memcpy(e, &d, 8);
          } else if (std::string(kind.name) == "logical") {
            *e = uint8_t(v & 1);
          } else {
            // Copies the low bytes of the 64-bit value, which on a little-endian host is the same
            // number in the narrower class. The floating classes need their own branches because
            // their bytes are not those of an integer, and logical elements are kept to 0 or 1.
            std::memcpy(e, &v, size_t(kind.size));
          }
          bytes->insert(bytes->end(), e, e + kind.size);
        }
        return stOk;
      };
      ASSERT_EQ(pushRealScalar(c, -3), stOk);  // beneath the join
      // Taken above the -3 but before the dimension argument of cat is pushed. The later check of
      // dataTop against base plus the size of the result therefore also proves that the dimension
      // has been removed and the result moved down into its place.
      const int32_t base = c->dataTop;
      if (j.dim > 2) {
        ASSERT_EQ(pushRealScalar(c, j.dim), stOk);
      }
      std::vector<uint8_t> elements;
      ASSERT_EQ(fill(j.a, 0, &elements), stOk);
      ASSERT_EQ(fill(j.b, 1000, &elements), stOk);
      // vertcat and horzcat always take two operands, while cat is told how many values to use.
      // The 3 counts the dimension as well as the two arrays.
      const int32_t st = j.dim == 1   ? exec(RUX_op_vertcat)
                         : j.dim == 2 ? exec(RUX_op_horzcat)
                                      : exec(RUX_op_cat, 3);
      ASSERT_EQ(st, stOk);
      ASSERT_EQ(values(), 2);
      // The header and the block are copied before the reference array is pushed. After that push,
      // index 0 means the reference, and the joined value has moved to index 1.
      const ValueHeader got = *valueHeaderAt(c, 0);
      const int64_t units = valueUnits(got);
      std::vector<uint64_t> block(valueDataAt(c, 0), valueDataAt(c, 0) + units);
      EXPECT_EQ(c->dataTop, base + units);

      // The same array pushed new, with the elements of a then b.
      void* p = nullptr;
      ASSERT_EQ(kind.push(c, j.joined, &p), stOk);
      // Because storage order is a then b for these joins, the collected bytes can be copied in
      // one piece. Only the elements are written here; padding stays as the constructor left it,
      // and that is what the joined block must match.
      std::memcpy(p, elements.data(), elements.size());
      const ValueHeader want = *valueHeaderAt(c, 0);
      EXPECT_EQ(got.flags, want.flags);
      EXPECT_EQ(got.w1, want.w1);
      EXPECT_EQ(got.w2, want.w2);
      // The sizes must agree before the blocks are compared: std::equal takes its length from the
      // first range and would otherwise read beyond the reference array.
      ASSERT_EQ(valueUnits(want), units);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), valueDataAt(c, 0)));
      double beneath = 0;
      // Index 2 is the scalar pushed at the start, beneath the reference array at 0 and the joined
      // one at 1. A join that wrote below its own block would have damaged it.
      ASSERT_EQ(getRealScalar(c, 2, &beneath), stOk);
      EXPECT_EQ(beneath, -3);
      clear();
    }
  }
}

TEST_F(ArraysTest, PlainMatricesJoinRowByRow) {
  // [1 2; 3 4; 5 6] by vertcat of a 2 x 2 and a 1 x 2: only the descriptor
  // changes.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 2, {5, 6}), stOk);
  // Measured with both operands on the stack. The four doubles of the first matrix and the two of
  // the second already lie in the order of the 3 x 2 result, so the join needs no more and no less
  // data space, and the top must not move.
  const int32_t top = c->dataTop;
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4, 5, 6}));
  clear();
  // Rows are joined horizontally through the wider result.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  // Here the operands cannot simply be run together: the storage is 1 2 3 4 and then 5 6, while
  // the result needs 1 2 5 3 4 6. The 5 goes in after the first row and the 3 and 4 move along,
  // which is the case a shortcut on the descriptor must not catch.
  ASSERT_EQ(pushMatrix(c, 2, 1, {5, 6}), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(topRe(), (Values{1, 2, 5, 3, 4, 6}));
  clear();
  // Real row vectors: the descriptor only.
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {3}), stOk);
  const int32_t rowTop = c->dataTop;
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(c->dataTop, rowTop);
  EXPECT_EQ(topRe(), (Values{1, 2, 3}));
  clear();
  // [1+2i; 3] is complex with imaginary parts [2; 0].
  ASSERT_EQ(pushComplexRow(c, {1}, {2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(topRe(), (Values{1, 3}));
  EXPECT_EQ(topIm(), (Values{2, 0}));
  clear();
  // [[1 2; 3 4], [5i; 6]]: each row of each operand to its columns.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  // With the real parts {0, 6} this makes the column [5i; 6]. In the 2 x 3 result the 5 belongs to
  // row 1, column 3, which is position 2 of the imaginary parts; the other five positions are 0,
  // four of them for the real first operand.
  const Values im{5, 0};
  ASSERT_EQ(pushMatrix(c, 2, 1, {0, 6}, im), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topRe(), (Values{1, 2, 0, 3, 4, 6}));
  EXPECT_EQ(topIm(), (Values{0, 0, 5, 0, 0, 0}));
  clear();
  // Empty operands give the other unchanged.
  for (int32_t opcode : {int32_t(RUX_op_horzcat), int32_t(RUX_op_vertcat)}) {
    ASSERT_EQ(pushEmpty(c), stOk);
    ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
    ASSERT_EQ(exec(opcode), stOk);
    EXPECT_EQ(topRe(), (Values{1, 2, 3}));
    EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 3}));
    // The result of the first join is still on the stack and becomes the first operand, so this
    // second join tests the empty operand on the right. No clear() may come between the two.
    ASSERT_EQ(pushEmpty(c), stOk);
    ASSERT_EQ(exec(opcode), stOk);
    EXPECT_EQ(topRe(), (Values{1, 2, 3}));
    EXPECT_EQ(values(), 1);
    clear();
  }
}

TEST_F(ArraysTest, MismatchedSizesAnswer20) {
  // Each case pushes its two operands through separate functions, so that a failing push is told
  // apart from a failing join. The pairs differ in class and kind on purpose: real, complex,
  // integer, N-d and list operands must all give the same status.
  struct Case {
    const char* what;
    int32_t opcode;
    std::function<int32_t(EngineContext*)> a, b;
  };
  const std::vector<Case> cases = {
      {"[1 2; 3 4 5]", RUX_op_vertcat,
       [](EngineContext* c) {
         return pushRow(c, {1, 2});
       },
       [](EngineContext* c) {
         return pushRow(c, {3, 4, 5});
       }},
      {"[[1;2], [1;2;3]]", RUX_op_horzcat,
       [](EngineContext* c) {
         return pushMatrix(c, 2, 1, {1, 2});
       },
       [](EngineContext* c) {
         return pushMatrix(c, 3, 1, {1, 2, 3});
       }},
      {"[[1;2], (1:3)'] complex", RUX_op_horzcat,
       [](EngineContext* c) {
         return pushMatrix(c, 2, 1, {1, 2});
       },
       [](EngineContext* c) {
         const Values im{1, 1, 1};
         return pushMatrix(c, 3, 1, {1, 2, 3}, im);
       }},
      {"[int8([1 2]); 1 2 3]", RUX_op_vertcat,
       [](EngineContext* c) {
         return pushIntArray(c, 1, false, {1, 2}, {1, 2});
       },
       [](EngineContext* c) {
         return pushRow(c, {1, 2, 3});
       }},
      {"[ones(2,2,2), ones(2,2)] with horzcat", RUX_op_horzcat,
       [](EngineContext* c) {
         return pushDoubles(c, {2, 2, 2}, Values(8, 1.0));
       },
       [](EngineContext* c) { return pushMatrix(c, 2, 2, Values(4, 1.0)); }},
      {"[{1,2}; {3}]", RUX_op_vertcat,
       [](EngineContext* c) {
         return pushList(c, {1, 2});
       },
       [](EngineContext* c) { return pushList(c, {3}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.a(c), stOk);
    ASSERT_EQ(k.b(c), stOk);
    EXPECT_EQ(exec(k.opcode), stIncompSize);
    EXPECT_EQ(values(), 2);  // the operands, without the dimension
    clear();
  }
  // cat(1, ones(2,2,2), ones(3,2)) answers 20.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushDoubles(c, {2, 2, 2}, Values(8, 1.0)), stOk);
  ASSERT_EQ(pushMatrix(c, 3, 2, Values(6, 1.0)), stOk);
  // The joined dimension may differ, 2 rows against 3, but the others have to agree. A 3 x 2
  // matrix counts as one page and the first operand has two, so the pair is refused although the
  // columns match.
  EXPECT_EQ(exec(RUX_op_cat, 3), stIncompSize);
}

TEST_F(ArraysTest, CatAlongEveryDimension) {
  // cat(3, [1 2], [3 4]) is 1 x 2 x 2.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  // cat expects its dimension deepest, beneath all operands, and the count given to exec includes
  // it: two arrays make 3. The 1 x 2 operands count as one page each, which is how two plain rows
  // give a result with three dimensions.
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {3, 4}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4}));
  clear();
  // A 2 x 2 x 2 (pages [1 2; 3 4], [5 6; 7 8]) with 1 x 2 x 2 along rows:
  // each page gains a row.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushDoubles(c, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), stOk);
  // The first operand is stored as pages 1 2 3 4 and 5 6 7 8, the second as 9 10 and 11 12.
  // Joining rows alternates whole pages, 1 2 3 4 9 10 and then 5 6 7 8 11 12, so appending the
  // second block at the end would be wrong here.
  ASSERT_EQ(pushDoubles(c, {1, 2, 2}, {9, 10, 11, 12}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{3, 2, 2}));
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4, 9, 10, 5, 6, 7, 8, 11, 12}));
  clear();
  // ... along columns: each row gains a column.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushDoubles(c, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), stOk);
  // The second operand has one element for each row of each page. Alternating single rows gives 1
  // 2 9, 3 4 10, 5 6 11 and 7 8 12, a finer interleaving than the join along rows.
  ASSERT_EQ(pushDoubles(c, {2, 1, 2}, {9, 10, 11, 12}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3, 2}));
  EXPECT_EQ(topRe(), (Values{1, 2, 9, 3, 4, 10, 5, 6, 11, 7, 8, 12}));
  clear();
  // ... along pages, three operands of which one is empty, and a 4-d result.
  ASSERT_EQ(pushRealScalar(c, 4), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}), stOk);
  ASSERT_EQ(pushEmpty(c), stOk);
  // The uint16 row takes the double class of the first operand. Both rows count as 1 x 2 x 1 x 1,
  // so joining along dimension 4 gives 1 x 2 x 1 x 2, with the third dimension filled in as 1. The
  // empty operand between them adds nothing and is no size mismatch.
  ASSERT_EQ(pushIntArray(c, 2, true, {1, 2}, {3, 4}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 4), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2, 1, 2}));
  EXPECT_EQ(topClass(), "double");
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4}));
  clear();
  // Integer N-d results keep the class.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(pushIntArray(c, 8, false, {1, 2}, {-1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {3, -4}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topClass(), "int64");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(topInts(), (Ints{-1, 2, 3, -4}));
  clear();
  // Complex N-d: real operands contribute zero imaginary parts.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushComplexRow(c, {3, 4}, {5, 6}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4}));
  EXPECT_EQ(topIm(), (Values{0, 0, 5, 6}));
  clear();
  // Single operands: single results.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushSingles(c, {1, 2}, {1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {3, 4}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topClass(), "single");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4}));
}

TEST_F(ArraysTest, CatArgumentsAndErrors) {
  // cat(0, 1) and cat(17, 1) answer 34; cat(NaN, 1) too.
  for (double dim : {0.0, 17.0, kNaN, -1.0}) {
    ASSERT_EQ(pushRealScalar(c, dim), stOk);
    ASSERT_EQ(pushRealScalar(c, 1), stOk);
    EXPECT_EQ(exec(RUX_op_cat, 2), stBadDim) << dim;
    clear();
  }
  // The dimension must be a real 1 x 1 double.
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_cat, 2), stNonScalarArg);
  clear();
  // A text is a different error from a double of the wrong size. The row [1 2] above has the right
  // class and answers stNonScalarArg, while a char value is refused for its type even though it
  // holds a single element.
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_cat, 2), stWrongTypeArg);
  clear();
  // cat(2) is []; cat(2, x) is x unchanged; 2.9 truncates to 2.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 1), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  clear();
  ASSERT_EQ(pushRealScalar(c, 2.9), stOk);
  ASSERT_EQ(pushStr(c, "xyz"), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 2), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topText(), "xyz");
  clear();
  ASSERT_EQ(pushRealScalar(c, 2.9), stOk);
  ASSERT_EQ(pushRow(c, {1}), stOk);
  ASSERT_EQ(pushRow(c, {2}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2}));
  clear();
  // Operands of other kinds answer 43, the stack as it was.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushVoid(c), stOk);
  EXPECT_EQ(exec(RUX_op_cat, 3), stWrongTypeArg);
  // All three values remain, the dimension among them. A refused cat must therefore check its
  // operands before it removes the dimension or converts anything.
  EXPECT_EQ(values(), 3);
}

// The operands of a pair that cat refuses are left as they were given, so
// that an object's horzcat or vertcat method can be offered them.
TEST_F(ArraysTest, RefusedPairsLeaveTheirOperands) {
  // The status is part of each case because two are in use: pairs with an object, or of a list
  // with a number, answer stWrongTypeArg, while lists or structures joined with a structure answer
  // stWrongType.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a, b;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"[obj, 1]", pushObject, [](EngineContext* c) { return pushRealScalar(c, 1); }, stWrongTypeArg},
      {"[1, obj]", [](EngineContext* c) { return pushRealScalar(c, 1); }, pushObject, stWrongTypeArg},
      {"[int8(1), obj]", [](EngineContext* c) { return pushIntScalar(c, 1, false, 1); }, pushObject,
       stWrongTypeArg},
      {"[obj, 'a']", pushObject, [](EngineContext* c) { return pushStr(c, "a"); }, stWrongTypeArg},
      {"[{1}, 5]", [](EngineContext* c) { return pushList(c, {1}); },
       [](EngineContext* c) { return pushRealScalar(c, 5); }, stWrongTypeArg},
      {"[5, {1}]", [](EngineContext* c) { return pushRealScalar(c, 5); },
       [](EngineContext* c) { return pushList(c, {1}); }, stWrongTypeArg},
      {"[obj, {1}]", pushObject, [](EngineContext* c) { return pushList(c, {1}); }, stWrongTypeArg},
      {"[s, s]", [](EngineContext* c) { return pushStruct(c, {"a"}); },
       [](EngineContext* c) { return pushStruct(c, {"a"}); }, stWrongType},
      {"[{1}, s]", [](EngineContext* c) { return pushList(c, {1}); },
       [](EngineContext* c) {
         return pushStruct(c, {"a", "b"});
       },
       stWrongType},
  };
  for (const Case& k : cases) {
    for (int32_t opcode : {int32_t(RUX_op_horzcat), int32_t(RUX_op_vertcat)}) {
      SCOPED_TRACE(k.what);
      ASSERT_EQ(k.a(c), stOk);
      ASSERT_EQ(k.b(c), stOk);
      // Compared again after the refused join. The number of values alone would not notice an
      // operand that had been converted in place to another size; an unchanged dataTop rules out
      // such a change in the data as well. The contents themselves are not compared.
      const int32_t top = c->dataTop;
      EXPECT_EQ(exec(opcode), k.status);
      EXPECT_EQ(values(), 2);
      EXPECT_EQ(c->dataTop, top);
      clear();
    }
  }
}

TEST_F(ArraysTest, ListsJoinIntoCellArrays) {
  // [{1}, {2, 3}] is a 1 x 3 cell.
  ASSERT_EQ(pushList(c, {1}), stOk);
  // The operands are plain lists, yet the result is a cell array with dimensions. Each list counts
  // as a 1 x n row, so the elements follow one another and their number is the sum, 1 + 2 = 3.
  ASSERT_EQ(pushList(c, {2, 3}), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topClass(), "cell");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(cellValue(1), 1);
  EXPECT_EQ(cellValue(2), 2);
  EXPECT_EQ(cellValue(3), 3);
  clear();
  // {1; 2} then [c, {3; 4}]: a 2 x 2 cell in row-major order.
  ASSERT_EQ(pushList(c, {1}), stOk);
  ASSERT_EQ(pushList(c, {2}), stOk);
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  // The 2 x 1 cell from the vertcat is still on the stack and serves as the first operand. Its
  // rows {1} and {2} each gain a cell from {3; 4}, so storage order becomes 1 3 2 4.
  ASSERT_EQ(pushCell(c, {2, 1}, {3, 4}), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(cellCount(), 4);
  EXPECT_EQ(cellValue(1), 1);
  EXPECT_EQ(cellValue(2), 3);
  EXPECT_EQ(cellValue(3), 2);
  EXPECT_EQ(cellValue(4), 4);
  clear();
  // Empty lists contribute nothing: [{}, {5}, {}] is a 1 x 1 cell; [{}, {}]
  // an empty cell array.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushList(c, {}), stOk);
  ASSERT_EQ(pushList(c, {5}), stOk);
  ASSERT_EQ(pushList(c, {}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 4), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topClass(), "cell");
  EXPECT_EQ(cellCount(), 1);
  EXPECT_EQ(cellValue(1), 5);
  clear();
  ASSERT_EQ(pushList(c, {}), stOk);
  ASSERT_EQ(pushList(c, {}), stOk);
  ASSERT_EQ(exec(RUX_op_horzcat), stOk);
  EXPECT_EQ(topClass(), "cell");
  EXPECT_EQ(cellCount(), 0);
  clear();
  // Elements of any kind are copied whole: a text and a nested list.
  ASSERT_EQ(pushStr(c, "abc"), stOk);
  // Wraps the value on top in a list of one element. The text becomes {'abc'}, and in the same way
  // the list {7, 8} below becomes {{7, 8}}, so that vertcat sees two 1 x 1 operands whose elements
  // are not scalars.
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  ASSERT_EQ(pushList(c, {7, 8}), stOk);
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  ASSERT_EQ(exec(RUX_op_vertcat), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  ASSERT_EQ(pushListElement(c, 0, 1), stOk);
  EXPECT_EQ(topText(), "abc");
  dropValues(c, 0, 1);
  ASSERT_EQ(pushListElement(c, 0, 2), stOk);
  // The pushed second element is itself the list {7, 8} and is now on top, so this reads its
  // second element and not that of the joined cell. It is left there, and clear() removes it
  // together with the cell.
  EXPECT_EQ(cellValue(2), 8);
  clear();
  // cat(3, {1}, {2}) is a 1 x 1 x 2 cell; cat(2, {1, 2}) gives the list.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(pushList(c, {1}), stOk);
  ASSERT_EQ(pushList(c, {2}), stOk);
  ASSERT_EQ(exec(RUX_op_cat, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(cellValue(2), 2);
  clear();
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  // With one operand after the dimension there is nothing to join, and the value is handed back as
  // it was. That is why the class stays "list" here, while a join of two lists gives a "cell".
  ASSERT_EQ(exec(RUX_op_cat, 2), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topClass(), "list");
}

TEST_F(ArraysTest, CellOffsetsRoundTrip) {
  // The offsets of a 2 x 2 cell, reversed, gather the cells in reverse.
  ASSERT_EQ(pushCell(c, {2, 2}, {1, 2, 3, 4}), stOk);
  // Pushes an int32 array with the dimensions of the cell and one offset for each element. The
  // array is then edited in place through data, so the swaps below change what gatherCellElements
  // reads. Exchanging positions 0 with 3 and 1 with 2 turns the cells 1 2 3 4 into 4 3 2 1.
  ASSERT_EQ(cellElementOffsets(c, 0, 0), stOk);
  EXPECT_EQ(topClass(), "int32");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  void* data = nullptr;
  ASSERT_EQ(getIntegerArray(c, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &data), stOk);
  auto* o = static_cast<int32_t*>(data);
  std::swap(o[0], o[3]);
  std::swap(o[1], o[2]);
  ASSERT_EQ(gatherCellElements(c, 1, 0), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(cellValue(1), 4);
  EXPECT_EQ(cellValue(4), 1);
  clear();
  // An offset outside the list is refused.
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  // The array has the right class and a valid size, so only its value can be refused. Offsets are
  // data that a caller may have changed, and each one must be checked against the list before an
  // element is copied from it.
  ASSERT_EQ(pushIntArray(c, 4, false, {1, 1}, {1000}), stOk);
  EXPECT_EQ(gatherCellElements(c, 1, 0), stBadArg);
  clear();
  // Structures have no cell offsets.
  ASSERT_EQ(pushStruct(c, {"a"}), stOk);
  EXPECT_EQ(cellElementOffsets(c, 0, 1), stWrongType);
}

// ===========================================================================
// Ranges

TEST_F(ArraysTest, DoubleRanges) {
  // Fields follow the source form start:step:stop, and the operands are pushed in that order.
  // pushDoubleRange, doubleRangeCount and the pushintrange instruction take the stop before the
  // step, so the two orders must not be mixed up.
  struct Case {
    double start, step, stop;
    Values elements;
  };
  // The element count rests on (stop - start) / step with some tolerance. For 0:0.1:0.3 the
  // quotient is 2.9999999999999996 in doubles, and rounding it down would lose the fourth element.
  // That element is the sum 0.1 + 0.1 + 0.1 = 0.30000000000000004, slightly beyond the stop, and
  // is kept.
  const std::vector<Case> cases = {
      {1, 1, 5, {1, 2, 3, 4, 5}},
      {5, 1, 1, {}},
      {1, 0.5, 2, {1, 1.5, 2}},
      {1, 2, 6, {1, 3, 5}},
      {5, -1, 1, {5, 4, 3, 2, 1}},
      {0, 0.1, 0.3, {0, 0.1, 0.2, 0.30000000000000004}},
      {0, 0, 0, {}},     // a NaN count: no element
      {5, 0, 1, {}},     // -Inf
      {kNaN, 1, 3, {}},  // NaN bounds and steps give []
      {1, kNaN, 3, {}},
      {1, 1, kNaN, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.start) + ":" + std::to_string(k.step) + ":" + std::to_string(k.stop));
    ASSERT_EQ(pushRealScalar(c, k.start), stOk);
    ASSERT_EQ(pushRealScalar(c, k.step), stOk);
    ASSERT_EQ(pushRealScalar(c, k.stop), stOk);
    ASSERT_EQ(exec(RUX_op_colon, 3), stOk);
    ASSERT_EQ(values(), 1);
    EXPECT_TRUE(topIsPlain());
    Values got = topRe();
    ASSERT_EQ(got.size(), k.elements.size());
    // Bits are compared because the values must come from one particular sequence of additions.
    // Two results that differ in the last place would look equal in a short printout but would
    // make a range and a loop over it disagree.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(sameBits(got[i], k.elements[i])) << i << ": " << got[i];
    if (k.elements.empty()) {
      EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
    } else {
      EXPECT_EQ(topDims(), (std::vector<int32_t>{1, int32_t(k.elements.size())}));
    }
    clear();
  }
  // 0:0.1:1 has 11 elements from repeated addition; the last is
  // 0.9999999999999999.
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  ASSERT_EQ(pushRealScalar(c, 0.1), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 3), stOk);
  Values v = topRe();
  ASSERT_EQ(v.size(), 11u);
  // Ten additions of 0.1 stop just short of 1, whereas 0 + 10 * 0.1 gives exactly 1. This
  // expectation therefore fails if the elements are computed by multiplication instead of by
  // repeated addition.
  EXPECT_TRUE(sameBits(v[10], 0.9999999999999999));
  clear();
  // Two arguments step by 1.
  ASSERT_EQ(pushRealScalar(c, 2.5), stOk);
  ASSERT_EQ(pushRealScalar(c, 5), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_EQ(topRe(), (Values{2.5, 3.5, 4.5}));
  clear();
  // 1:0:5 and 1:Inf are too large.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  // The step is zero and the stop lies above the start, so the quotient 4 / 0 is +Inf and the
  // range has no finite size. The cases 0:0:0 and 5:0:1 in the table give NaN and -Inf, which mean
  // no element and are not errors.
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  ASSERT_EQ(pushRealScalar(c, 5), stOk);
  EXPECT_EQ(exec(RUX_op_colon, 3), stObjTooLarge);
  clear();
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, kInf), stOk);
  EXPECT_EQ(exec(RUX_op_colon, 2), stObjTooLarge);
  clear();
  ASSERT_EQ(pushRealScalar(c, -kInf), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  EXPECT_EQ(exec(RUX_op_colon, 2), stObjTooLarge);
  clear();
  // More elements than the data stack holds.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  // A billion is a valid element count, unlike the infinite ones above, so the refusal comes from
  // the space on the data stack and has another status.
  ASSERT_EQ(pushRealScalar(c, 1e9), stOk);
  EXPECT_EQ(exec(RUX_op_colon, 2), stDataOverflow);
}

// numel(a:s:b) is the count the loops take for the same range.
TEST_F(ArraysTest, RangeCountsAgreeWithLoops) {
  // Each triple is start, step, stop and is handed on as t[0], t[2], t[1], because both functions
  // take the stop second. The triples include steps that are not exact in binary, a start of 1e15
  // where a double still resolves 1, a range of a single element, and a zero step with the stop
  // below the start.
  const double triples[][3] = {{0, 0.1, 1},         {0, 0.1, 0.3},    {1, 0.2, 2}, {-1, 0.3, 1}, {10, -0.7, -3},
                               {1e15, 1, 1e15 + 7}, {0.5, 0.25, 0.5}, {1, 3, 1},   {3, 0, 1}};
  for (const auto& t : triples) {
    int32_t loopCount = -1;
    ASSERT_EQ(doubleRangeCount(t[0], t[2], t[1], &loopCount), stOk);
    ASSERT_EQ(pushDoubleRange(c, t[0], t[2], t[1]), stOk);
    int32_t count = -1;
    ASSERT_EQ(getDims(c, 0, nullptr, nullptr, &count), stOk);
    EXPECT_EQ(count, loopCount) << t[0] << ":" << t[1] << ":" << t[2];
    clear();
  }
}

TEST_F(ArraysTest, ConstantRangeInstruction) {
  // pushintrange start, stop, step.
  ASSERT_EQ(exec(RUX_op_pushintrange, 1, 10, 3), stOk);
  EXPECT_EQ(topRe(), (Values{1, 4, 7, 10}));
  clear();
  ASSERT_EQ(exec(RUX_op_pushintrange, 5, 1, -2), stOk);
  EXPECT_EQ(topRe(), (Values{5, 3, 1}));
  clear();
  ASSERT_EQ(exec(RUX_op_pushintrange, 5, 1, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  clear();
  // The operands come with the instruction here and not from the stack, in the order start, stop,
  // step. The zero step gives the same status as 1:0:5 does through the colon instruction.
  EXPECT_EQ(exec(RUX_op_pushintrange, 1, 5, 0), stObjTooLarge);
}

TEST_F(ArraysTest, ComplexRanges) {
  // (1+2i):3 walks while the projection stays within |b - a|.
  ASSERT_EQ(pushComplexRow(c, {1}, {2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  // The stop minus the start is 2 - 2i, of length sqrt(8), about 2.83. Each step of 1 moves 1 /
  // sqrt(2), about 0.71, along that direction, so four steps just reach the length and five
  // elements result. The values go on to 5+2i although the real part of the stop is 3.
  EXPECT_EQ(topRe(), (Values{1, 2, 3, 4, 5}));
  EXPECT_EQ(topIm(), (Values{2, 2, 2, 2, 2}));
  clear();
  // 1:(3+4i) is [1 2 3]: the real stop is used.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushComplexRow(c, {3}, {4}), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_FALSE(topComplex());
  EXPECT_EQ(topRe(), (Values{1, 2, 3}));
  clear();
  // complex(1, 0):3 is complex with zero imaginary parts.
  ASSERT_EQ(pushComplexRow(c, {1}, {0}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_TRUE(topComplex());
  EXPECT_EQ(topRe(), (Values{1, 2, 3}));
  EXPECT_EQ(topIm(), (Values{0, 0, 0}));
  clear();
  // (1+1i):(1+1i) is the scalar 1+1i.
  ASSERT_EQ(pushComplexRow(c, {1}, {1}), stOk);
  ASSERT_EQ(pushComplexRow(c, {1}, {1}), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(topIm(), (Values{1}));
  clear();
  // A complex step: 0:1i:2i; a step away from the stop gives [].
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  ASSERT_EQ(pushComplexRow(c, {0}, {1}), stOk);
  ASSERT_EQ(pushComplexRow(c, {0}, {2}), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 3), stOk);
  EXPECT_EQ(topRe(), (Values{0, 0, 0}));
  EXPECT_EQ(topIm(), (Values{0, 1, 2}));
  clear();
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  // The step -1i points away from 2i, so its projection on the way to the stop is negative and no
  // element is produced. With 1i above, the projection grows by 1 each time and reaches the length
  // 2 at the third element.
  ASSERT_EQ(pushComplexRow(c, {0}, {-1}), stOk);
  ASSERT_EQ(pushComplexRow(c, {0}, {2}), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  clear();
  // A step orthogonal to b - a gives one element.
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  // The step 1i has the projection 0 on the direction towards 5, so the walk would stay within the
  // limit without end. The range has to stop after its start value in this case.
  ASSERT_EQ(pushComplexRow(c, {0}, {1}), stOk);
  ASSERT_EQ(pushRealScalar(c, 5), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 3), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1}));
  clear();
  // A step too small to move the start walks until the data stack would
  // be full, then answers 3 instead of walking on.
  EXPECT_EQ(pushComplexRange(c, 1e16, 1, 1e16 + 10, 1, 0.5, 0), stDataOverflow);
}

TEST_F(ArraysTest, IntegerRanges) {
  // className and elements are read only when status is stOk, so the failing cases can leave them
  // as nullptr and an empty list. push puts all operands on the stack, and nargin tells the
  // handler whether a step is among them.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> push;  // the operands
    int32_t nargin;
    int32_t status;
    const char* className;
    Ints elements;
  };
  // This helper and those like it take a number and return a function that pushes it later. The
  // table can then name its operands in source order, and nothing touches the stack until the case
  // runs.
  auto i8 = [](int64_t v) { return [v](EngineContext* c) { return pushIntScalar(c, 1, false, v); }; };
  auto u8 = [](int64_t v) { return [v](EngineContext* c) { return pushIntScalar(c, 1, true, v); }; };
  // Runs the pushes in the order given, which is the order of the operands on the stack, and stops
  // at the first failure. The inner lambda holds its own copy of the functions, since the argument
  // is gone by the time it is called.
  auto both = [](std::vector<std::function<int32_t(EngineContext*)>> fs) {
    return [fs](EngineContext* c) {
      for (const auto& f : fs) {
        int32_t st = f(c);
        if (st != stOk) return st;
      }
      // The cast gives both return statements the type int32_t. A lambda without a declared return
      // type needs the same type in each of them.
      return int32_t(stOk);
    };
  };
  auto dbl = [](double v) { return [v](EngineContext* c) { return pushRealScalar(c, v); }; };
  auto u32 = [](int64_t v) { return [v](EngineContext* c) { return pushIntScalar(c, 4, true, v); }; };
  auto i64 = [](int64_t v) { return [v](EngineContext* c) { return pushIntScalar(c, 8, false, v); }; };
  // A negative argument stands for a value near 2^64: u64(-3) is 2^64 - 3. topInts returns such
  // elements as negative int64 numbers again, so the expected list for the range up to the largest
  // uint64 reads -3, -2, -1.
  auto u64 = [](int64_t v) { return [v](EngineContext* c) { return pushIntScalar(c, 8, true, v); }; };
  auto str = [](const char* s) { return [s](EngineContext* c) { return pushStr(c, s); }; };
  auto sgl = [](double v) { return [v](EngineContext* c) { return pushSingles(c, {1, 1}, {v}); }; };
  // The counts fit (stop - start) / step + 1 with the division truncated towards zero.
  // int8(1):int8(2):int8(0) has -1 / 2 = 0, hence one element, while int8(1):int8(0) has -1 / 1 +
  // 1 = 0 and is empty. Ranges that end on the largest value of their class must not step past it,
  // where the sum would wrap. A zero step answers stDataOverflow here, not the stObjTooLarge of
  // double ranges. Text gives uint16 and logical gives uint8.
  const std::vector<Case> cases = {
      {"int8(1):int8(4)", both({i8(1), i8(4)}), 2, stOk, "int8", {1, 2, 3, 4}},
      {"int8(5):int8(-2):int8(0)", both({i8(5), i8(-2), i8(0)}), 3, stOk, "int8", {5, 3, 1}},
      {"int8(1):int8(2):int8(0)", both({i8(1), i8(2), i8(0)}), 3, stOk, "int8", {1}},
      {"int8(1):int8(0)", both({i8(1), i8(0)}), 2, stOk, "int8", {}},
      {"int8(120):int8(127)", both({i8(120), i8(127)}), 2, stOk, "int8", {120, 121, 122, 123, 124, 125, 126, 127}},
      {"uint8(10):int8(-3):uint8(0)", both({u8(10), i8(-3), u8(0)}), 3, stOk, "uint8", {10, 7, 4, 1}},
      {"uint8(250):uint8(255)", both({u8(250), u8(255)}), 2, stOk, "uint8", {250, 251, 252, 253, 254, 255}},
      {"uint32(5):uint32(2):uint32(1)", both({u32(5), u32(2), u32(1)}), 3, stOk, "uint32", {}},
      {"int8(1):int8(0):int8(5)", both({i8(1), i8(0), i8(5)}), 3, stDataOverflow, nullptr, {}},
      {"'a':'e'", both({str("a"), str("e")}), 2, stOk, "uint16", {97, 98, 99, 100, 101}},
      {"int64(-2):int64(3):int64(7)", both({i64(-2), i64(3), i64(7)}), 3, stOk, "int64", {-2, 1, 4, 7}},
      {"int64 limits",
       both({i64(INT64_MAX - 2), i64(INT64_MAX)}),
       2,
       stOk,
       "int64",
       {INT64_MAX - 2, INT64_MAX - 1, INT64_MAX}},
      {"uint64(3):int64(-1):uint64(0)", both({u64(3), i64(-1), u64(0)}), 3, stOk, "uint64", {3, 2, 1, 0}},
      {"uint64 near the top", both({u64(-3), u64(-1)}), 2, stOk, "uint64", {-3, -2, -1}},
      {"uint32 with 10^9 elements", both({u32(0), u32(1000000000)}), 2, stDataOverflow, nullptr, {}},
      {"true:true",
       both({[](EngineContext* c) { return pushLogicalRow(c, {1}); },
             [](EngineContext* c) { return pushLogicalRow(c, {1}); }}),
       2,
       stOk,
       "uint8",
       {1}},
      {"int8([1 2]):int8(3)",
       both({[](EngineContext* c) {
               return pushIntArray(c, 1, false, {1, 2}, {1, 2});
             },
             i8(3)}),
       2,
       stNonScalarArg,
       nullptr,
       {}},
      {"[1 2]:5",
       both({[](EngineContext* c) {
               return pushRow(c, {1, 2});
             },
             dbl(5)}),
       2,
       stWrongType,
       nullptr,
       {}},
      {"single(1):single(3)", both({sgl(1), sgl(3)}), 2, stWrongType, nullptr, {}},
      {"{1}:3", both({[](EngineContext* c) { return pushList(c, {1}); }, dbl(3)}), 2, stWrongTypeArg, nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.push(c), stOk);
    ASSERT_EQ(exec(RUX_op_colon, k.nargin), k.status);
    if (k.status == stOk) {
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topClass(), k.className);
      EXPECT_EQ(topInts(), k.elements);
      if (k.elements.empty()) {
        EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
      }
    }
    clear();
  }
  // A double operand makes the range double: int8(1):3, single(1):3.
  ASSERT_EQ(pushIntScalar(c, 1, false, 1), stOk);
  // One double operand is enough to leave the integer rules, whichever position it has. Two
  // singles are refused in the table above, but a single with a double is accepted and gives a
  // double range.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_TRUE(topIsPlain());
  EXPECT_EQ(topRe(), (Values{1, 2, 3}));
  clear();
  ASSERT_EQ(pushSingles(c, {1, 1}, {1}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_colon, 2), stOk);
  EXPECT_TRUE(topIsPlain());
  EXPECT_EQ(topRe(), (Values{1, 2, 3}));
}

// ===========================================================================
// isempty and magic

TEST_F(ArraysTest, Isempty) {
  // truth is compared only when status is stOk. The cases separate being empty from holding
  // something empty or false: {[]} has one element, and so do cell(1), 0 and false, so none of
  // these is empty.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> push;
    int32_t status;
    int truth;
  };
  const std::vector<Case> cases = {
      {"[]", [](EngineContext* c) { return pushEmpty(c); }, stOk, 1},
      {"''", [](EngineContext* c) { return pushStr(c, ""); }, stOk, 1},
      {"{}", [](EngineContext* c) { return pushList(c, {}); }, stOk, 1},
      {"cell(0)", [](EngineContext* c) { return pushNewCellArray(c, 0, nullptr); }, stOk, 1},
      {"zeros(0, 3)", [](EngineContext* c) { return pushMatrix(c, 0, 3, {}); }, stOk, 1},
      {"single([])",
       [](EngineContext* c) {
         return pushSingles(c, {0, 0}, {});
       },
       stOk, 1},
      {"int8([])",
       [](EngineContext* c) {
         return pushIntArray(c, 1, false, {0, 0}, {});
       },
       stOk, 1},
      {"struct()", [](EngineContext* c) { return makeList(c, 0, 0, "", 0); }, stOk, 1},
      {"0", [](EngineContext* c) { return pushRealScalar(c, 0); }, stOk, 0},
      {"{[]}",
       [](EngineContext* c) {
         int32_t st = pushEmpty(c);
         return st != stOk ? st : makeList(c, 1, 0, nullptr, 0);
       },
       stOk, 0},
      {"cell(1)",
       [](EngineContext* c) {
         return pushCell(c, {1, 1}, {0});
       },
       stOk, 0},
      {"struct('a', 1)", [](EngineContext* c) { return pushStruct(c, {"a"}); }, stOk, 0},
      {"false", [](EngineContext* c) { return pushLogicalRow(c, {0}); }, stOk, 0},
      {"object", pushObject, stWrongTypeArg, 0},
      {"void", [](EngineContext* c) { return pushVoid(c); }, stWrongTypeArg, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.push(c), stOk);
    ASSERT_EQ(exec(RUX_op_isempty), k.status);
    if (k.status == stOk) {
      EXPECT_EQ(topClass(), "logical");
      EXPECT_EQ(topInts(), (Ints{k.truth}));
    }
    // Holds for both outcomes: on success the logical has replaced the operand, and on refusal the
    // operand is still there for a method of the object to take.
    EXPECT_EQ(values(), 1);
    clear();
  }
}

TEST_F(ArraysTest, Magic) {
  // Sixteen places are enough for order 4, the largest square compared here; order 3 uses the
  // first nine. The reference comes from magicSquare itself, so this test covers the handler's
  // argument, shape and element order and not the construction of the square.
  double expected[16];
  magicSquare(expected, 3);
  for (double n : {3.0, 3.9}) {
    ASSERT_EQ(pushRealScalar(c, n), stOk);
    ASSERT_EQ(exec(RUX_op_magic), stOk);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(topRe(), Values(expected, expected + 9));
    clear();
  }
  // The real part of a complex argument.
  ASSERT_EQ(pushComplexRow(c, {4}, {7}), stOk);
  ASSERT_EQ(exec(RUX_op_magic), stOk);
  magicSquare(expected, 4);
  EXPECT_EQ(topRe(), Values(expected, expected + 16));
  clear();
  // All of these are orders below 1 after truncation, or no number at all; 0.5 becomes 0. They
  // give the 0 x 0 double and not an error.
  for (double n : {0.0, -2.0, 0.5, kNaN}) {
    ASSERT_EQ(pushRealScalar(c, n), stOk);
    ASSERT_EQ(exec(RUX_op_magic), stOk);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0})) << n;
    EXPECT_TRUE(topIsPlain());
    clear();
  }
  // 1001 is refused for its order and 1000 is not, which marks the limit between them. The
  // different status of the next call shows that the order is checked before the space it would
  // need.
  ASSERT_EQ(pushRealScalar(c, 1001), stOk);
  EXPECT_EQ(exec(RUX_op_magic), stObjTooLarge);
  clear();
  ASSERT_EQ(pushRealScalar(c, 1000), stOk);
  EXPECT_EQ(exec(RUX_op_magic), stDataOverflow);  // 10^6 doubles do not fit this engine
  clear();
  for (auto push : std::vector<std::function<int32_t()>>{[this] { return pushStr(c, "a"); },
                                                         [this] {
                                                           return pushRow(c, {1, 2});
                                                         },
                                                         [this] { return pushIntScalar(c, 1, false, 3); }}) {
    ASSERT_EQ(push(), stOk);
    EXPECT_EQ(exec(RUX_op_magic), stWrongTypeArg);
    EXPECT_EQ(values(), 1);
    clear();
  }
}

// ===========================================================================
// The generator

TEST_F(ArraysTest, RandomSequenceAfterReset) {
  EXPECT_EQ(c->randState[0], 0u);
  EXPECT_EQ(c->randState[1], 1u);
  ASSERT_EQ(exec(RUX_op_rand, 0), stOk);
  EXPECT_TRUE(sameBits(topScalar(), 0.2360050375573337));
  // The same value taken apart: the first step from {0, 1} makes the congruential word 1013904223
  // and the shift word 270369, and the draw is their exclusive or divided by 2^32. The division is
  // exact, so the bits must match.
  EXPECT_TRUE(sameBits(topScalar(), double(270369u ^ 1013904223u) / 4294967296.0));
  clear();
  ASSERT_EQ(pushStr(c, "state"), stOk);
  ASSERT_EQ(exec(RUX_op_rand, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  // The column holds the congruential word first and the shift word second, the order of randState
  // and the one the setting form takes. Reading it must not advance the generator: the next draws
  // are expected to be the second and third of the sequence.
  EXPECT_EQ(topRe(), (Values{1013904223, 270369}));
  clear();
  ASSERT_EQ(exec(RUX_op_rand, 0), stOk);
  EXPECT_TRUE(sameBits(topScalar(), 0.26306433673016727));
  clear();
  ASSERT_EQ(exec(RUX_op_rand, 0), stOk);
  EXPECT_TRUE(sameBits(topScalar(), 0.2968806130811572));
  clear();
  // The state form does not look at its text.
  for (const char* text : {"seed", "x", "state", ""}) {
    // Captured before the call, so the returned column is compared with the state as it stood.
    // Since reading changes nothing, all four texts see the same two words.
    const uint32_t c0 = c->randState[0], s0 = c->randState[1];
    ASSERT_EQ(pushStr(c, text), stOk);
    ASSERT_EQ(exec(RUX_op_rand, 1), stOk);
    EXPECT_EQ(topRe(), (Values{double(c0), double(s0)})) << text;
    clear();
  }
}

// A reference step, written out separately from the handler's.
double referenceUniform(uint32_t* st) {
  // The shift word goes through three shifts with exclusive or. From 1 it becomes 8193, stays 8193
  // because the right shift gives 0, and then becomes 8193 ^ 262176 = 270369. The congruential
  // word is multiplied in 64 bits and cut back to 32. Their exclusive or is a 32-bit integer,
  // which a double holds exactly, so the result lies in [0, 1) without rounding and can be
  // compared bit by bit.
  uint32_t s = st[1];
  s = s ^ (s << 13);
  s = s ^ (s >> 17);
  s = s ^ (s << 5);
  st[1] = s;
  st[0] = uint32_t(uint64_t(st[0]) * 1664525u + 1013904223u);
  return std::ldexp(double(s ^ st[0]), -32);
}

TEST_F(ArraysTest, RandomArraysFillRowByRow) {
  // The same words a new engine starts with. The reference advances by one step for each element,
  // so a match at every index shows that the array is filled in storage order, the three columns
  // of row 1 before row 2.
  uint32_t ref[2] = {0, 1};
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_rand, 2), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3}));
  Values v = topRe();
  ASSERT_EQ(v.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(sameBits(v[i], referenceUniform(ref))) << i;
  clear();
  // randn(1, 2): four uniform draws of the randn state, none of rand's.
  const uint32_t r0 = c->randState[0], r1 = c->randState[1];
  // randn has a state of its own that starts from the same two words. Keeping a second reference
  // lets the test show that randn advances only its own state.
  uint32_t nref[2] = {0, 1};
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_randn, 2), stOk);
  v = topRe();
  ASSERT_EQ(v.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The two draws stand in separate statements because C++ does not fix the order in which the
    // operands of one expression are evaluated, and u1 has to be the earlier draw. Each element
    // uses a new pair: v[0] takes draws 1 and 2, v[1] takes draws 3 and 4, and no second normal
    // value is kept for later.
    const double u1 = referenceUniform(nref);
    const double u2 = referenceUniform(nref);
    EXPECT_TRUE(sameBits(v[i], std::sqrt(-2.0 * std::log(u1)) * std::sin(6.283185307179586 * u2))) << i;
  }
  EXPECT_EQ(c->randState[0], r0);
  EXPECT_EQ(c->randState[1], r1);
  EXPECT_EQ(c->randnState[0], nref[0]);
  EXPECT_EQ(c->randnState[1], nref[1]);
  // randomDraw serves the distributions from the same states.
  uint32_t copy[2] = {c->randState[0], c->randState[1]};
  // The letter selects the state, 'r' for rand and 'n' for randn. The reference runs on a copy,
  // because randomDraw advances the engine's own words during the same comparison.
  EXPECT_TRUE(sameBits(randomDraw(c, 'r'), referenceUniform(copy)));
}

TEST_F(ArraysTest, RandomStateForms) {
  // An ASSERT inside this lambda leaves only the lambda, so the expectations after a failed call
  // still run. It sets the state through the instruction and not by writing the words, so
  // truncation and defaults are those of the handler.
  auto setState = [this](int32_t opcode, const Values& v) {
    ASSERT_EQ(pushStr(c, "state"), stOk);
    ASSERT_EQ(pushRow(c, v), stOk);
    ASSERT_EQ(exec(opcode, 2), stOk);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
    clear();
  };
  setState(RUX_op_rand, {7});
  EXPECT_EQ(c->randState[0], 7u);
  // A single number sets the congruential word, and the shift word falls back to a fixed value: 1
  // for rand and 2 for randn. The same seed therefore starts the two generators from different
  // states.
  EXPECT_EQ(c->randState[1], 1u);
  setState(RUX_op_randn, {7});
  EXPECT_EQ(c->randnState[0], 7u);
  EXPECT_EQ(c->randnState[1], 2u);
  setState(RUX_op_rand, {7, 9});
  EXPECT_EQ(c->randState[0], 7u);
  EXPECT_EQ(c->randState[1], 9u);
  // Words truncate toward zero; a negative word keeps its low bits.
  setState(RUX_op_rand, {12.9, -1});
  EXPECT_EQ(c->randState[0], 12u);
  EXPECT_EQ(c->randState[1], 0xFFFFFFFFu);
  // NaN becomes 0 and does not raise an error. 4294967295 is the largest 32-bit word and must
  // arrive whole, so the conversion has to pass through a type wider than int32.
  setState(RUX_op_rand, {kNaN, 4294967295.0});
  EXPECT_EQ(c->randState[0], 0u);
  EXPECT_EQ(c->randState[1], 0xFFFFFFFFu);
  // The return value is the shift word that seeding has set, 1 or 2, as the check of randnState
  // shows for the second call.
  EXPECT_EQ(seedRandomState(c, 'r', 5), 1);
  EXPECT_EQ(seedRandomState(c, 'n', 5), 2);
  EXPECT_EQ(c->randnState[1], 2u);

  // rand('state', rand('state')) leaves the sequence unchanged.
  ASSERT_EQ(pushStr(c, "state"), stOk);
  // The inner call uses up this second text and leaves the 2 x 1 state in its place. The first
  // text and that column are then the two operands of the outer call, which accepts a column as
  // well as the rows used above.
  ASSERT_EQ(pushStr(c, "state"), stOk);
  ASSERT_EQ(exec(RUX_op_rand, 1), stOk);
  const uint32_t before[2] = {c->randState[0], c->randState[1]};
  ASSERT_EQ(exec(RUX_op_rand, 2), stOk);
  EXPECT_EQ(c->randState[0], before[0]);
  EXPECT_EQ(c->randState[1], before[1]);
  clear();

  // Errors leave the states as they were.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> second;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"three elements",
       [](EngineContext* c) {
         return pushRow(c, {1, 2, 3});
       },
       stBadSize},
      {"no element", [](EngineContext* c) { return pushEmpty(c); }, stBadSize},
      {"text", [](EngineContext* c) { return pushStr(c, "a"); }, stWrongType},
      {"int8", [](EngineContext* c) { return pushIntScalar(c, 1, false, 1); }, stWrongType},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Saved for each case, since the states carry over from one case to the next. Both words are
    // checked after the refusal, so a handler that stored the first word before noticing a wrong
    // size or class would be caught.
    const uint32_t s0 = c->randState[0], s1 = c->randState[1];
    ASSERT_EQ(pushStr(c, "state"), stOk);
    ASSERT_EQ(k.second(c), stOk);
    EXPECT_EQ(exec(RUX_op_rand, 2), k.status);
    EXPECT_EQ(c->randState[0], s0);
    EXPECT_EQ(c->randState[1], s1);
    clear();
  }
  ASSERT_EQ(pushStr(c, "state"), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_randn, 3), stTooManyArgin);
  clear();
  // A failed size leaves the states unchanged too.
  const uint32_t s0 = c->randState[0];
  // The size has to be checked before the first draw. Comparing one word is enough here, because a
  // draw changes the congruential word along with the shift word.
  ASSERT_EQ(pushRealScalar(c, 20000), stOk);
  EXPECT_EQ(exec(RUX_op_rand, 1), stObjTooLarge);
  EXPECT_EQ(c->randState[0], s0);
}

// The inverse of an odd number modulo 2^32 (Newton's iteration).
uint32_t inverseMod32(uint32_t a) {
  // An odd number is its own inverse modulo 8, so the start has three correct bits, and each step
  // doubles them: 6, 12, 24, 48. For a = 3 the first step gives 3 * (2 - 9) = -21, and 3 * -21 =
  // -63 is 1 modulo 64. An even number has no inverse modulo 2^32, so a must be odd.
  uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

// A first uniform value of exactly 0 gives an infinite normal value; with
// the second also 0 it is NaN. The draw is not repeated.
TEST_F(ArraysTest, NormalDrawOfZeroUniform) {
  // Choose the congruential word so that the next one equals the next shift
  // word: {c, 1} steps to shift word 270369.
  const uint32_t c0 = (270369u - 1013904223u) * inverseMod32(1664525u);
  c->randnState[0] = c0;
  c->randnState[1] = 1;
  uint32_t nref[2] = {c0, 1};
  EXPECT_EQ(referenceUniform(nref), 0.0);
  // Advances the reference past the second uniform draw; its value is not needed. Afterwards nref
  // holds the state that randn must leave behind.
  referenceUniform(nref);
  ASSERT_EQ(exec(RUX_op_randn, 0), stOk);
  // log(0) is -Inf, so the square root is +Inf, and multiplying by the sine keeps it infinite
  // unless the sine is 0. Its sign depends on the second draw, so the test accepts either
  // infinity.
  EXPECT_TRUE(std::isinf(topScalar()));
  EXPECT_EQ(c->randnState[0], nref[0]);  // two uniform draws, no more
  EXPECT_EQ(c->randnState[1], nref[1]);
  clear();
  // A zero shift word stays 0: the draws then come from the congruential
  // word alone.
  c->randState[0] = 0;
  // Shifts and exclusive or turn 0 into 0, so this word cannot recover by itself. The draw is then
  // the congruential word alone divided by 2^32, here 1013904223 / 2^32.
  c->randState[1] = 0;
  uint32_t ref[2] = {0, 0};
  ASSERT_EQ(exec(RUX_op_rand, 0), stOk);
  EXPECT_TRUE(sameBits(topScalar(), referenceUniform(ref)));
  EXPECT_EQ(c->randState[1], 0u);
}

// ===========================================================================
// Constructors

TEST_F(ArraysTest, ConstructorSizes) {
  // nargin counts every pushed argument, including a class name at the end. className and dims are
  // read only when status is stOk.
  struct Case {
    const char* what;
    int32_t opcode;
    std::function<int32_t(EngineContext*)> push;
    int32_t nargin;
    int32_t status;
    const char* className;
    std::vector<int32_t> dims;
  };
  // Pushes each number as a separate argument. An empty list pushes nothing, which serves calls
  // without a size such as false, or zeros('int32') when a text is added by the helper below.
  auto d = [](std::vector<double> v) {
    return [v](EngineContext* c) {
      for (double x : v) {
        int32_t st = pushRealScalar(c, x);
        if (st != stOk) return st;
      }
      return int32_t(stOk);
    };
  };
  auto row = [](Values v) { return [v](EngineContext* c) { return pushRow(c, v); }; };
  // Adds a text after the arguments of another push, as the trailing class name of a constructor.
  // The pointer is stored and not copied, so the text must be a literal or live as long as the
  // table.
  auto then = [](std::function<int32_t(EngineContext*)> a, const char* text) {
    return [a, text](EngineContext* c) {
      int32_t st = a(c);
      return st != stOk ? st : pushStr(c, text);
    };
  };
  // Close neighbours differ on purpose. An exact 0 gives the double [] even with 'int8' after it,
  // while 0.5, which truncates to 0, gives an int8 one. Trailing dimensions of 1 are dropped, so
  // [2 3 1 1] is 2 x 3. An empty size argument means 1 x 1. For 20000 x 20000 the doubles would
  // take 3.2e9 bytes, more than an int32 can count, and the int8 array 4e8, so the two fail with
  // different statuses.
  const std::vector<Case> cases = {
      {"zeros(3)", RUX_op_zeros, d({3}), 1, stOk, "double", {3, 3}},
      {"zeros(2.7)", RUX_op_zeros, d({2.7}), 1, stOk, "double", {2, 2}},
      {"zeros(10000.5)", RUX_op_zeros, d({10000.5}), 1, stObjTooLarge, nullptr, {}},
      {"zeros(0)", RUX_op_zeros, d({0}), 1, stOk, "double", {0, 0}},
      {"zeros(-1)", RUX_op_zeros, d({-1}), 1, stOk, "double", {0, 0}},
      {"zeros(0, 'int8')", RUX_op_zeros, then(d({0}), "int8"), 2, stOk, "double", {0, 0}},
      {"zeros(0.5, 'int8')", RUX_op_zeros, then(d({0.5}), "int8"), 2, stOk, "int8", {0, 0}},
      {"zeros(NaN, 'int8')", RUX_op_zeros, then(d({kNaN}), "int8"), 2, stOk, "int8", {0, 0}},
      {"zeros([2 0 3])", RUX_op_zeros, row({2, 0, 3}), 1, stOk, "double", {0, 0}},
      {"zeros([2 NaN])", RUX_op_zeros, row({2, kNaN}), 1, stOk, "double", {0, 0}},
      {"zeros([2 3 4])", RUX_op_zeros, row({2, 3, 4}), 1, stOk, "double", {2, 3, 4}},
      {"zeros([2 3 1 1])", RUX_op_zeros, row({2, 3, 1, 1}), 1, stOk, "double", {2, 3}},
      {"zeros([])", RUX_op_zeros, row({}), 1, stOk, "double", {1, 1}},
      {"ones([])", RUX_op_ones, row({}), 1, stOk, "double", {1, 1}},
      {"rand([])", RUX_op_rand, row({}), 1, stOk, "double", {1, 1}},
      {"zeros(ones(1, 17))", RUX_op_zeros, row(Values(17, 1.0)), 1, stObjTooLarge, nullptr, {}},
      {"zeros(zeros(1, 17))", RUX_op_zeros, row(Values(17, 0.0)), 1, stOk, "double", {0, 0}},
      {"true(zeros(1, 17))", RUX_op_pushtrue, row(Values(17, 0.0)), 1, stObjTooLarge, nullptr, {}},
      {"zeros(2, 3, 'uint16')", RUX_op_zeros, then(d({2, 3}), "uint16"), 3, stOk, "uint16", {2, 3}},
      {"zeros(2, 'Int8')", RUX_op_zeros, then(d({2}), "Int8"), 2, stUnknownOpt, nullptr, {}},
      {"zeros(2, 'averyveryverylongname')",
       RUX_op_zeros,
       then(d({2}), "averyveryverylongname"),
       2,
       stUnknownOpt,
       nullptr,
       {}},
      {"zeros('int32')", RUX_op_zeros, then(d({}), "int32"), 1, stOk, "int32", {1, 1}},
      {"rand(2, 'single')", RUX_op_rand, then(d({2}), "single"), 2, stWrongTypeArg, nullptr, {}},
      {"cell(2, 'int8')", RUX_op_cell, then(d({2}), "int8"), 2, stWrongTypeArg, nullptr, {}},
      {"zeros(2, 0)", RUX_op_zeros, d({2, 0}), 2, stOk, "double", {0, 0}},
      {"zeros(2, 0.5)", RUX_op_zeros, d({2, 0.5}), 2, stOk, "double", {0, 0}},
      {"zeros(2, 0.5, 'int8')", RUX_op_zeros, then(d({2, 0.5}), "int8"), 3, stOk, "int8", {0, 0}},
      {"zeros(2, NaN, 'int8')", RUX_op_zeros, then(d({2, kNaN}), "int8"), 3, stOk, "double", {0, 0}},
      {"zeros([1 2], 0): the rest unread",
       RUX_op_zeros,
       [](EngineContext* c) {
         // The row would be refused as a dimension if it were read, as the next case shows. The
         // arguments are taken from the last one backwards, and the 0 at the end settles the
         // result before the row is reached.
         int32_t st = pushRow(c, {1, 2});
         return st != stOk ? st : pushRealScalar(c, 0);
       },
       2,
       stOk,
       "double",
       {0, 0}},
      {"zeros(0, [1 2])",
       RUX_op_zeros,
       [](EngineContext* c) {
         // The same two arguments in the other order. Now the row comes last and is read first, so
         // the call fails before the 0 can turn the result into [].
         int32_t st = pushRealScalar(c, 0);
         return st != stOk ? st : pushRow(c, {1, 2});
       },
       2,
       stNonScalarArg,
       nullptr,
       {}},
      {"zeros(2, 1+1i)",
       RUX_op_zeros,
       [](EngineContext* c) {
         int32_t st = pushRealScalar(c, 2);
         return st != stOk ? st : pushComplexRow(c, {1}, {1});
       },
       2,
       stWrongType,
       nullptr,
       {}},
      {"zeros(int8(2))",
       RUX_op_zeros,
       [](EngineContext* c) { return pushIntScalar(c, 1, false, 2); },
       1,
       stWrongTypeArg,
       nullptr,
       {}},
      {"zeros({})", RUX_op_zeros, [](EngineContext* c) { return pushList(c, {}); }, 1, stWrongTypeArg, nullptr, {}},
      {"zeros(object)", RUX_op_zeros, pushObject, 1, stWrongTypeArg, nullptr, {}},
      {"zeros(2, 3e9)", RUX_op_zeros, d({2, 3e9}), 2, stObjTooLarge, nullptr, {}},
      {"zeros(20000, 20000)", RUX_op_zeros, d({20000, 20000}), 2, stObjTooLarge, nullptr, {}},
      {"zeros(20000, 20000, 'int8')",
       RUX_op_zeros,
       then(d({20000, 20000}), "int8"),
       3,
       stDataOverflow,
       nullptr,
       {}},
      {"zeros(10000, 10000)", RUX_op_zeros, d({10000, 10000}), 2, stDataOverflow, nullptr, {}},
      {"eye(2, 2, 2)", RUX_op_eye, d({2, 2, 2}), 3, stBadSize, nullptr, {}},
      {"eye(2, 2, 1)", RUX_op_eye, d({2, 2, 1}), 3, stBadSize, nullptr, {}},
      {"eye([2 2 1])", RUX_op_eye, row({2, 2, 1}), 1, stBadSize, nullptr, {}},
      {"eye(2, 2, 0)", RUX_op_eye, d({2, 2, 0}), 3, stOk, "double", {0, 0}},
      {"cell(2)", RUX_op_cell, d({2}), 1, stOk, "cell", {2, 2}},
      {"cell(0)", RUX_op_cell, d({0}), 1, stOk, "cell", {0, 0}},
      {"cell([])", RUX_op_cell, row({}), 1, stOk, "cell", {1, 1}},
      {"cell(1, 3)", RUX_op_cell, d({1, 3}), 2, stOk, "cell", {1, 3}},
      {"cell(2, 2, 2)", RUX_op_cell, d({2, 2, 2}), 3, stOk, "cell", {2, 2, 2}},
      {"cell(10001)", RUX_op_cell, d({10001}), 1, stObjTooLarge, nullptr, {}},
      {"true(0, 3)", RUX_op_pushtrue, d({0, 3}), 2, stOk, "logical", {0, 0}},
      {"true(-1)", RUX_op_pushtrue, d({-1}), 1, stOk, "logical", {0, 0}},
      {"false", RUX_op_pushfalse, d({}), 0, stOk, "logical", {1, 1}},
      {"true(2, 3)", RUX_op_pushtrue, d({2, 3}), 2, stOk, "logical", {2, 3}},
      {"true(10001)", RUX_op_pushtrue, d({10001}), 1, stObjTooLarge, nullptr, {}},
      {"true('a')", RUX_op_pushtrue, then(d({}), "a"), 1, stWrongTypeArg, nullptr, {}},
      {"Inf(2, 'single')", RUX_op_pushinf, then(d({2}), "single"), 2, stOk, "single", {2, 2}},
      {"NaN(0)", RUX_op_pushnan, d({0}), 1, stOk, "double", {0, 0}},
      {"NaN(0, 'single')", RUX_op_pushnan, then(d({0}), "single"), 2, stOk, "single", {0, 0}},
      {"Inf('single')", RUX_op_pushinf, then(d({}), "single"), 1, stOk, "single", {1, 1}},
      {"Inf('int8')", RUX_op_pushinf, then(d({}), "int8"), 1, stUnknownOpt, nullptr, {}},
      {"Inf(1, 2, 3)", RUX_op_pushinf, d({1, 2, 3}), 3, stOk, "double", {1, 2, 3}},
      {"Inf(int8(2))",
       RUX_op_pushinf,
       [](EngineContext* c) { return pushIntScalar(c, 1, false, 2); },
       1,
       stWrongType,
       nullptr,
       {}},
      {"NaN(2, [1 2])",
       RUX_op_pushnan,
       [](EngineContext* c) {
         int32_t st = pushRealScalar(c, 2);
         return st != stOk ? st : pushRow(c, {1, 2});
       },
       2,
       stNonScalarArg,
       nullptr,
       {}},
      {"realmax(ones(1, 17))", RUX_op_realmax, row(Values(17, 1.0)), 1, stObjTooLarge, nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.push(c), stOk);
    ASSERT_EQ(exec(k.opcode, k.nargin), k.status);
    if (k.status == stOk) {
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topClass(), k.className);
      EXPECT_EQ(topDims(), k.dims);
    }
    clear();
  }
}

// The tests of sizes look only at shape and class; these look at every element. topRe turns all
// classes into doubles, so one list of expected values serves the ten class names.
TEST_F(ArraysTest, ConstructorContents) {
  // zeros, ones and eye in every class.
  const char* classes[] = {"double", "single", "int8",   "uint8", "int16",
                           "uint16", "int32",  "uint32", "int64", "uint64"};
  for (const char* name : classes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(pushRealScalar(c, 2), stOk);
    ASSERT_EQ(pushRealScalar(c, 3), stOk);
    ASSERT_EQ(pushStr(c, name), stOk);
    ASSERT_EQ(exec(RUX_op_eye, 3), stOk);
    EXPECT_EQ(topClass(), name);
    // The ones of a 2 x 3 identity are at row 1, column 1 and row 2, column 2. Stored by rows
    // these are positions 0 and 4; a fill by columns would put the second one at position 3.
    EXPECT_EQ(topRe(), (Values{1, 0, 0, 0, 1, 0}));
    clear();
    ASSERT_EQ(pushRealScalar(c, 2), stOk);
    ASSERT_EQ(pushStr(c, name), stOk);
    ASSERT_EQ(exec(RUX_op_ones, 2), stOk);
    EXPECT_EQ(topClass(), name);
    EXPECT_EQ(topRe(), (Values{1, 1, 1, 1}));
    clear();
    ASSERT_EQ(pushRow(c, {1, 2, 2}), stOk);
    ASSERT_EQ(pushStr(c, name), stOk);
    ASSERT_EQ(exec(RUX_op_zeros, 2), stOk);
    EXPECT_EQ(topClass(), name);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(topRe(), (Values{0, 0, 0, 0}));
    clear();
  }
  // eye(3, 2); eye([]) has its one element 1.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_eye, 2), stOk);
  // With two columns the diagonal falls on positions 0 and 3, and the third row has no diagonal
  // element. The step along the diagonal is the number of columns plus one.
  EXPECT_EQ(topRe(), (Values{1, 0, 0, 1, 0, 0}));
  clear();
  ASSERT_EQ(pushEmpty(c), stOk);
  ASSERT_EQ(exec(RUX_op_eye, 1), stOk);
  EXPECT_EQ(topRe(), (Values{1}));
  clear();
  // ones(2, 'int64') is 1 in every element of 8 bytes.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushStr(c, "int64"), stOk);
  ASSERT_EQ(exec(RUX_op_ones, 2), stOk);
  EXPECT_EQ(topInts(), (Ints{1, 1, 1, 1}));
  clear();
  // cell(2) holds [] in every cell.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_cell, 1), stOk);
  EXPECT_EQ(cellCount(), 4);
  // The last of the four cells is looked at, so that a fill which ends early is noticed. Its value
  // is a 0 x 0 array, and it stays above the cell until clear().
  ASSERT_EQ(pushListElement(c, 0, 4), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  clear();
  // true and false.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_pushtrue, 1), stOk);
  EXPECT_EQ(topInts(), (Ints{1, 1, 1, 1}));
  clear();
  ASSERT_EQ(exec(RUX_op_pushfalse, 0), stOk);
  EXPECT_EQ(topInts(), (Ints{0}));
  clear();
}

TEST_F(ArraysTest, SpecialConstants) {
  ASSERT_EQ(exec(RUX_op_pushinf, 0), stOk);
  EXPECT_EQ(topScalar(), kInf);
  clear();
  ASSERT_EQ(exec(RUX_op_pushnan, 0), stOk);
  EXPECT_TRUE(std::isnan(topScalar()));
  clear();
  ASSERT_EQ(exec(RUX_op_realmin, 0), stOk);
  // 2^-1022, the smallest normal double and not the smallest positive one, which is the subnormal
  // 2^-1074.
  EXPECT_TRUE(sameBits(topScalar(), 2.2250738585072014e-308));
  clear();
  ASSERT_EQ(exec(RUX_op_realmax, 0), stOk);
  EXPECT_TRUE(sameBits(topScalar(), 1.7976931348623157e+308));
  clear();
  // Inf(2, 'single') is 2 x 2 of +Inf; realmin/realmax in single.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushStr(c, "single"), stOk);
  ASSERT_EQ(exec(RUX_op_pushinf, 2), stOk);
  EXPECT_EQ(topRe(), (Values{kInf, kInf, kInf, kInf}));
  clear();
  float* f = nullptr;
  ASSERT_EQ(pushStr(c, "single"), stOk);
  ASSERT_EQ(exec(RUX_op_realmin, 1), stOk);
  ASSERT_EQ(getSingleArray(c, 0, nullptr, nullptr, nullptr, &f, nullptr), stOk);
  // 0x00800000 has the exponent field 1 and a zero fraction, which is 2^-126, the smallest normal
  // single. The pointer f leads into the value on the stack, so it must be read before clear().
  EXPECT_EQ(floatBits(*f), 0x00800000u);
  clear();
  ASSERT_EQ(pushStr(c, "single"), stOk);
  ASSERT_EQ(exec(RUX_op_realmax, 1), stOk);
  ASSERT_EQ(getSingleArray(c, 0, nullptr, nullptr, nullptr, &f, nullptr), stOk);
  // The exponent field is 254, the highest one for finite numbers, and all fraction bits are set,
  // so this is the largest finite single. One more in the last place would be the bit pattern of
  // infinity.
  EXPECT_EQ(floatBits(*f), 0x7F7FFFFFu);
  clear();
  ASSERT_EQ(pushStr(c, "single"), stOk);
  ASSERT_EQ(exec(RUX_op_pushnan, 1), stOk);
  ASSERT_EQ(getSingleArray(c, 0, nullptr, nullptr, nullptr, &f, nullptr), stOk);
  EXPECT_TRUE(std::isnan(*f));
  clear();
  // realmax(2, 3, 'double').
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(pushStr(c, "double"), stOk);
  ASSERT_EQ(exec(RUX_op_realmax, 3), stOk);
  EXPECT_TRUE(topIsPlain());
  EXPECT_EQ(topRe(), Values(6, 1.7976931348623157e+308));
}

TEST_F(ArraysTest, Eps) {
  struct Case {
    double x;
    double spacing;
  };
  // The spacing depends on the power of two at or below |x|: 1 and 1.5 share 2^-52, and 2 has
  // twice that. From 2^-1022 downwards, zero included, it stays at 2^-1074, and for the largest
  // double it is 2^(1023 - 52) = 2^971. The result takes the sign of x, so -1 gives a negative
  // value. Infinity and NaN give NaN.
  const std::vector<Case> cases = {
      {1, std::ldexp(1.0, -52)},
      {0, std::ldexp(1.0, -1074)},
      {-1, -std::ldexp(1.0, -52)},
      {kInf, kNaN},
      {kNaN, kNaN},
      {2, std::ldexp(1.0, -51)},
      {1.5, std::ldexp(1.0, -52)},
      {1e-310, std::ldexp(1.0, -1074)},
      {1.7976931348623157e308, std::ldexp(1.0, 971)},
      {std::ldexp(1.0, -1022), std::ldexp(1.0, -1074)},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(pushRealScalar(c, k.x), stOk);
    ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
    const double got = topScalar();
    // A NaN can have many bit patterns, and which one comes out is not part of the expectation, so
    // only the other results are compared by bits.
    if (std::isnan(k.spacing)) {
      EXPECT_TRUE(std::isnan(got)) << k.x;
    } else {
      EXPECT_TRUE(sameBits(got, k.spacing)) << k.x << " gives " << got;
    }
    clear();
  }
  // Arrays in place, complex values lose their imaginary part.
  ASSERT_EQ(pushComplexRow(c, {1, 4}, {2, 2}), stOk);
  ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
  EXPECT_FALSE(topComplex());
  // The spacing is that of the real parts alone. 4 is 2^2, so its spacing is 2^(2 - 52) = 2^-50;
  // the imaginary part 2 has no influence on it.
  EXPECT_EQ(topRe(), (Values{std::ldexp(1.0, -52), std::ldexp(1.0, -50)}));
  clear();
  ASSERT_EQ(pushDoubles(c, {1, 1, 2}, {1, -2}), stOk);
  ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
  EXPECT_EQ(topRe(), (Values{std::ldexp(1.0, -52), -std::ldexp(1.0, -51)}));
  clear();
  // eps, eps('double'), eps('single'), eps(single(1)).
  ASSERT_EQ(exec(RUX_op_eps, 0), stOk);
  EXPECT_EQ(topScalar(), std::ldexp(1.0, -52));
  clear();
  ASSERT_EQ(pushStr(c, "double"), stOk);
  ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
  EXPECT_EQ(topScalar(), std::ldexp(1.0, -52));
  clear();
  float* f = nullptr;
  ASSERT_EQ(pushStr(c, "single"), stOk);
  ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
  ASSERT_EQ(getSingleArray(c, 0, nullptr, nullptr, nullptr, &f, nullptr), stOk);
  // 0x34000000 has the exponent field 104, and 104 - 127 = -23, so this is 2^-23, the spacing of
  // singles at 1.
  EXPECT_EQ(floatBits(*f), 0x34000000u);
  clear();
  Values im{3, 0};
  ASSERT_EQ(pushSingles(c, {1, 2}, {1, 0}, &im), stOk);
  ASSERT_EQ(exec(RUX_op_eps, 1), stOk);
  EXPECT_EQ(topClass(), "single");
  EXPECT_FALSE(topComplex());
  // Single elements use the limits of single: 1 gives 2^-23, and 0 gives 2^-149, the smallest
  // positive single. Computing in double and narrowing afterwards would give 0 for the second.
  EXPECT_EQ(topRe(), (Values{std::ldexp(1.0, -23), std::ldexp(1.0, -149)}));
  clear();
  // Other classes and texts.
  ASSERT_EQ(pushIntScalar(c, 1, false, 1), stOk);
  EXPECT_EQ(exec(RUX_op_eps, 1), stWrongType);
  clear();
  ASSERT_EQ(pushLogicalRow(c, {1}), stOk);
  EXPECT_EQ(exec(RUX_op_eps, 1), stWrongType);
  clear();
  ASSERT_EQ(pushStr(c, "int8"), stOk);
  // A text argument is taken as a class name, so 'int8' is an unknown option. An int8 value is
  // refused for its type instead, which is why the two statuses differ.
  EXPECT_EQ(exec(RUX_op_eps, 1), stUnknownOpt);
  clear();
}

TEST_F(ArraysTest, ComplexAndImag) {
  // complex(1, 0) keeps a zero imaginary part.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  ASSERT_EQ(exec(RUX_op_complex), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_TRUE(topComplex());
  EXPECT_EQ(topIm(), (Values{0}));
  clear();
  // complex([1 2], 3) and complex(1+2i, 3).
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_complex), stOk);
  EXPECT_EQ(topRe(), (Values{1, 2}));
  EXPECT_EQ(topIm(), (Values{3, 3}));
  clear();
  ASSERT_EQ(pushComplexRow(c, {1}, {2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_complex), stOk);
  // Only the real part of the first argument is used: its 2i is replaced by the second argument
  // and not added to it.
  EXPECT_EQ(topRe(), (Values{1}));
  EXPECT_EQ(topIm(), (Values{3}));
  clear();
  // N-d arrays.
  ASSERT_EQ(pushRealScalar(c, 5), stOk);
  // A scalar on one side is repeated to the shape of the other, here for the real parts. The case
  // complex([1 2], 3) above repeats the imaginary side, and two rows of different lengths are
  // refused further down.
  ASSERT_EQ(pushDoubles(c, {1, 1, 2}, {6, 7}), stOk);
  ASSERT_EQ(exec(RUX_op_complex), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(topRe(), (Values{5, 5}));
  EXPECT_EQ(topIm(), (Values{6, 7}));
  clear();
  ASSERT_EQ(pushSingles(c, {1, 1}, {1}), stOk);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  EXPECT_EQ(exec(RUX_op_complex), stWrongTypeArg);
  clear();
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  EXPECT_EQ(exec(RUX_op_complex), stIncompSize);
  clear();
  // imag(3) is 0; imag([1+2i, 3]) is [2 0], real.
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  ASSERT_EQ(exec(RUX_op_imag), stOk);
  EXPECT_EQ(topRe(), (Values{0}));
  clear();
  ASSERT_EQ(pushComplexRow(c, {1, 3}, {2, 0}), stOk);
  const int32_t top = c->dataTop;
  ASSERT_EQ(exec(RUX_op_imag), stOk);
  EXPECT_FALSE(topComplex());
  EXPECT_EQ(topRe(), (Values{2, 0}));
  // The complex row holds four doubles, two real and two imaginary. The result needs two, so the
  // data top has to fall by exactly the two units that the imaginary block took up; only dropping
  // the complex mark would leave them in use.
  EXPECT_EQ(c->dataTop, top - 2);
  clear();
  double *re = nullptr, *im = nullptr;
  const int32_t dims[3] = {1, 1, 2};
  ASSERT_EQ(pushNewDoubleArray(c, 3, dims, &re, &im), stOk);
  // Both blocks are filled through the pointers from pushNewDoubleArray, since the helper
  // pushDoubles builds real arrays only.
  re[0] = 1, re[1] = 2, im[0] = 3, im[1] = 4;
  ASSERT_EQ(exec(RUX_op_imag), stOk);
  EXPECT_FALSE(topComplex());
  EXPECT_EQ(topRe(), (Values{3, 4}));
  clear();
  ASSERT_EQ(pushIntScalar(c, 1, false, 1), stOk);
  EXPECT_EQ(exec(RUX_op_imag), stWrongTypeArg);
  clear();
  ASSERT_EQ(pushStr(c, "a"), stOk);
  EXPECT_EQ(exec(RUX_op_imag), stWrongTypeArg);
}

TEST_F(ArraysTest, IntegerLiteralPushes) {
  // operand is the raw word in the instruction and value the element expected after it has been
  // cut to the class.
  struct Case {
    int32_t opcode;
    int32_t operand;
    const char* className;
    int64_t value;
  };
  // The 8-bit instructions use the low byte of the operand only: 0x017F gives 127 and 0x01FF gives
  // 255, with the 0x01 above it ignored. The low byte 0xFF reads as -1 in int8. For the unsigned
  // classes -1 fills all bits, so uint16 gives 65535 and uint32 gives 4294967295.
  const std::vector<Case> cases = {
      {RUX_op_pushint8, 0x00FF, "int8", -1},         {RUX_op_pushint8, 0x017F, "int8", 127},
      {RUX_op_pushint16, -5, "int16", -5},           {RUX_op_pushint32, -32768, "int32", -32768},
      {RUX_op_pushuint8, 0x01FF, "uint8", 255},      {RUX_op_pushuint16, -1, "uint16", 65535},
      {RUX_op_pushuint32, -1, "uint32", 4294967295}, {RUX_op_pushuint32, 1234, "uint32", 1234},
      {RUX_op_pushint64, -1, "int64", -1},           {RUX_op_pushint64, 32767, "int64", 32767},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.className);
    ASSERT_EQ(exec(k.opcode, k.operand), stOk);
    EXPECT_EQ(topClass(), k.className);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(topInts(), (Ints{k.value}));
    clear();
  }
  ASSERT_EQ(exec(RUX_op_pushuint64, -1), stOk);
  EXPECT_EQ(topClass(), "uint64");
  // Handled outside the table because the expected value 2^64 - 1 does not fit the int64 field
  // value. The same operand -1 must be extended with its sign to all eight bytes before it is
  // taken as unsigned.
  EXPECT_EQ(topUint64(), UINT64_MAX);
}

// ===========================================================================
// Size queries

// The one reader of integer arguments (dimensions, counts, limits, offsets)
// behind every handler of the array groups: which values it takes, what it
// answers for the others, and that only popping removes anything.
TEST_F(ArraysTest, IntegerArgumentsTable) {
  using Push = std::function<int32_t(EngineContext*)>;
  // value is compared only when status is stOk. The failing cases write 0 there as a filler.
  struct Case {
    const char* what;
    Push push;
    int32_t status;
    int32_t value;
  };
  // Named variables that outlive the table, because the lambdas below capture them by reference
  // and run later in this test.
  const Values im1 = {1}, im0 = {0};
  // Finite whole numbers outside the int32 range are clamped and accepted, while Inf, NaN and
  // fractions are no integers. A complex value is accepted when its imaginary part is 0. More than
  // one element answers stWrongType for a double but stNonScalarArg for a single or an integer. A
  // single character counts as its code, so 'a' is 97.
  const Case cases[] = {
      {"double 3", [](EngineContext* c) { return pushRealScalar(c, 3); }, stOk, 3},
      {"double -5", [](EngineContext* c) { return pushRealScalar(c, -5); }, stOk, -5},
      {"double 2.5", [](EngineContext* c) { return pushRealScalar(c, 2.5); }, stNonIntArg, 0},
      {"double NaN", [](EngineContext* c) { return pushRealScalar(c, kNaN); }, stNonIntArg, 0},
      {"double Inf", [](EngineContext* c) { return pushRealScalar(c, kInf); }, stNonIntArg, 0},
      {"double 3e9 clamps", [](EngineContext* c) { return pushRealScalar(c, 3e9); }, stOk, INT32_MAX},
      {"double -3e9 clamps", [](EngineContext* c) { return pushRealScalar(c, -3e9); }, stOk, INT32_MIN},
      {"complex 2+1i", [&](EngineContext* c) { return pushMatrix(c, 1, 1, {2}, im1); }, stWrongType, 0},
      {"complex 2+0i", [&](EngineContext* c) { return pushMatrix(c, 1, 1, {2}, im0); }, stOk, 2},
      {"double row",
       [](EngineContext* c) {
         return pushRow(c, {1, 2});
       },
       stWrongType, 0},
      {"empty double", [](EngineContext* c) { return pushEmpty(c); }, stWrongType, 0},
      {"N-d double",
       [](EngineContext* c) {
         return pushDoubles(c, {1, 1, 2}, {1, 2});
       },
       stWrongType, 0},
      {"single 4",
       [](EngineContext* c) {
         return pushSingles(c, {1, 1}, {4});
       },
       stOk, 4},
      {"single 1.5",
       [](EngineContext* c) {
         return pushSingles(c, {1, 1}, {1.5});
       },
       stNonIntArg, 0},
      {"single pair",
       [](EngineContext* c) {
         return pushSingles(c, {1, 2}, {1, 2});
       },
       stNonScalarArg, 0},
      {"single 2+1i",
       [&](EngineContext* c) {
         return pushSingles(c, {1, 1}, {2}, &im1);
       },
       stWrongType, 0},
      {"int8 -56", [](EngineContext* c) { return pushIntScalar(c, 1, false, -56); }, stOk, -56},
      {"uint8 200", [](EngineContext* c) { return pushIntScalar(c, 1, true, 200); }, stOk, 200},
      {"uint32 max clamps", [](EngineContext* c) { return pushIntScalar(c, 4, true, 4294967295LL); }, stOk,
       INT32_MAX},
      {"int64 min clamps", [](EngineContext* c) { return pushIntScalar(c, 8, false, INT64_MIN); }, stOk, INT32_MIN},
      {"uint64 max clamps", [](EngineContext* c) { return pushIntScalar(c, 8, true, -1); }, stOk, INT32_MAX},
      {"int16 pair",
       [](EngineContext* c) {
         return pushIntArray(c, 2, false, {1, 2}, {1, 2});
       },
       stNonScalarArg, 0},
      {"char 'a'", [](EngineContext* c) { return pushStr(c, "a"); }, stOk, 97},
      {"plain list", [](EngineContext* c) { return makeList(c, 0, 0, nullptr, 0); }, stWrongType, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.push(c), stOk);
    const int32_t used = c->descUsed;
    // A number that no case expects, so an accepted argument that was not stored fails the
    // comparison. It is set again before the pop, which could otherwise pass with the value left
    // over from the read.
    int32_t n = 12345;
    EXPECT_EQ(arrays::readIntegerArg(c, 0, &n), k.status);
    if (k.status == stOk) {
      EXPECT_EQ(n, k.value);
    }
    EXPECT_EQ(c->descUsed, used);
    n = 12345;
    EXPECT_EQ(arrays::popIntegerArg(c, &n), k.status);
    if (k.status == stOk) {
      EXPECT_EQ(n, k.value);
      // One value takes three descriptor words, so a fall by 3 means that exactly the argument has
      // been removed. On refusal it must still be there, and the test drops it itself.
      EXPECT_EQ(c->descUsed, used - 3);
    } else {
      EXPECT_EQ(c->descUsed, used);
      dropValues(c, 0, 1);
    }
  }
  // A dimension must be at least 1; nothing moves when it is not.
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  int32_t d = 0;
  EXPECT_EQ(arrays::popDimensionArg(c, &d), stBadDim);
  // The 3 words are those of the refused 0, the only value on the stack. popDimensionArg must
  // therefore test the range before it pops, and after the accepted 3 the descriptor stack is
  // empty.
  EXPECT_EQ(c->descUsed, 3);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  EXPECT_EQ(arrays::popDimensionArg(c, &d), stOk);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(c->descUsed, 0);
}

// The helpers copy the value on top with pickValues and let the handler use up the copy. The value
// itself stays beneath, so one test can put many questions to it. They use EXPECT because they
// return values, which an ASSERT does not allow.
class SizeTest : public ArraysTest {
 protected:
  // size(x) with nargout outputs: the values left, the first output first.
  Values sizeOutputs(int32_t nargout) {
    // All outputs are left on the stack with the first one on top, so index d from the top is
    // output d + 1. Dropping nargout values uncovers x again.
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(exec(RUX_op_size, 1, nargout), stOk);
    Values v;
    for (int32_t d = 0; d < nargout; ++d) v.push_back(scalarAt(c, d));
    dropValues(c, 0, nargout);
    return v;
  }
  Values sizeRow() {
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(exec(RUX_op_size, 1, 1), stOk);
    Values v = topRe();
    dropValues(c, 0, 1);
    return v;
  }
  double sizeDim(double dim, int32_t status = stOk) {
    // The final drop removes whatever lies above the lowest value: one result after success, or
    // the copy and the dimension after a refusal. This works only when x is the sole value on the
    // stack before the call.
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(pushRealScalar(c, dim), stOk);
    EXPECT_EQ(exec(RUX_op_size, 2, 1), status);
    double x = status == stOk ? scalarAt(c, 0) : kNaN;
    dropValues(c, 0, values() - 1);
    return x;
  }
  double unary(int32_t opcode, int32_t status = stOk) {
    // One drop is right in both outcomes, because the result takes the place of the copy and a
    // refused copy stays where it was. On refusal NaN is returned, and callers that expect one
    // ignore it.
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(exec(opcode), status);
    double x = status == stOk ? scalarAt(c, 0) : kNaN;
    dropValues(c, 0, 1);
    return x;
  }
};

TEST_F(SizeTest, MatricesAndArrays) {
  ASSERT_EQ(pushMatrix(c, 2, 3, Values(6, 0.0)), stOk);
  EXPECT_EQ(sizeRow(), (Values{2, 3}));
  EXPECT_EQ(sizeOutputs(3), (Values{2, 3, 1}));
  EXPECT_EQ(sizeDim(1), 2);
  EXPECT_EQ(sizeDim(3), 1);
  EXPECT_EQ(unary(RUX_op_length), 3);
  EXPECT_EQ(unary(RUX_op_ndims), 2);
  // A statement call leaves the row.
  EXPECT_EQ(pickValues(c, 0, 1), stOk);
  // The last argument is the number of outputs, and -1 marks a call whose result is not assigned.
  // It must leave one value, as a call with one output does, and not none.
  EXPECT_EQ(exec(RUX_op_size, 1, -1), stOk);
  EXPECT_EQ(topRe(), (Values{2, 3}));
  clear();

  ASSERT_EQ(pushEmpty(c), stOk);
  EXPECT_EQ(sizeRow(), (Values{0, 0}));
  // Dimensions beyond the second are 0 for the empty value, unlike the 1 reported for the 2 x 3
  // matrix. sizeDim(3) has to agree with this.
  EXPECT_EQ(sizeOutputs(3), (Values{0, 0, 0}));
  EXPECT_EQ(sizeDim(3), 0);
  EXPECT_EQ(unary(RUX_op_length), 0);
  clear();

  // No element values are given, since only the dimensions are read. With two outputs the second
  // is 3 and not 3 * 4 = 12: the pages are left out and not multiplied into the last output.
  ASSERT_EQ(pushDoubles(c, {2, 3, 4}, {}), stOk);
  EXPECT_EQ(sizeRow(), (Values{2, 3, 4}));
  EXPECT_EQ(sizeOutputs(2), (Values{2, 3}));  // not folded
  EXPECT_EQ(sizeOutputs(4), (Values{2, 3, 4, 1}));
  EXPECT_EQ(sizeDim(3), 4);
  EXPECT_EQ(unary(RUX_op_length), 4);
  EXPECT_EQ(unary(RUX_op_ndims), 3);
  clear();

  ASSERT_EQ(pushStr(c, "abc"), stOk);
  EXPECT_EQ(sizeRow(), (Values{1, 3}));
  EXPECT_EQ(unary(RUX_op_length), 3);
  clear();
  ASSERT_EQ(pushIntArray(c, 2, true, {4, 1}, {1, 2, 3, 4}), stOk);
  EXPECT_EQ(sizeRow(), (Values{4, 1}));
  EXPECT_EQ(unary(RUX_op_length), 4);
  clear();
}

TEST_F(SizeTest, ListsCellsAndStructures) {
  // A plain list has no stored dimensions and is reported as 1 x n, with 1 for every further
  // dimension, yet ndims is 1 and not 2. An empty list is 0 x 0 and not 1 x 0.
  ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
  EXPECT_EQ(sizeRow(), (Values{1, 3}));
  EXPECT_EQ(sizeOutputs(3), (Values{1, 3, 1}));
  EXPECT_EQ(sizeDim(1), 1);
  EXPECT_EQ(sizeDim(2), 3);
  EXPECT_EQ(sizeDim(5), 1);
  EXPECT_EQ(unary(RUX_op_length), 3);
  EXPECT_EQ(unary(RUX_op_ndims), 1);
  clear();
  ASSERT_EQ(pushList(c, {}), stOk);
  EXPECT_EQ(sizeRow(), (Values{0, 0}));
  EXPECT_EQ(sizeOutputs(2), (Values{0, 0}));
  EXPECT_EQ(sizeDim(1), 0);
  EXPECT_EQ(unary(RUX_op_length), 0);
  clear();
  ASSERT_EQ(pushCell(c, {1, 1}, {5}), stOk);
  EXPECT_EQ(sizeRow(), (Values{1, 1}));
  EXPECT_EQ(unary(RUX_op_length), 1);
  clear();
  ASSERT_EQ(pushCell(c, {2, 3}, Values(6, 0.0)), stOk);
  EXPECT_EQ(sizeRow(), (Values{2, 3}));
  EXPECT_EQ(unary(RUX_op_length), 3);
  EXPECT_EQ(unary(RUX_op_ndims), 2);
  clear();
  // A structure with two fields: length 2; size and ndims 43; size with a
  // dimension 42.
  ASSERT_EQ(pushStruct(c, {"a", "b"}), stOk);
  // length counts the fields, while ndims and size refuse a structure. The status of size changes
  // with the number of arguments, so both forms are checked.
  EXPECT_EQ(unary(RUX_op_length), 2);
  unary(RUX_op_ndims, stWrongTypeArg);
  EXPECT_EQ(pickValues(c, 0, 1), stOk);
  EXPECT_EQ(exec(RUX_op_size, 1, 1), stWrongTypeArg);
  dropValues(c, 0, 1);
  sizeDim(1, stWrongType);
  clear();
  // Objects answer 43 everywhere, so that their methods are tried.
  ASSERT_EQ(pushObject(c), stOk);
  unary(RUX_op_length, stWrongTypeArg);
  unary(RUX_op_ndims, stWrongTypeArg);
  sizeDim(1, stWrongTypeArg);
  EXPECT_EQ(pickValues(c, 0, 1), stOk);
  EXPECT_EQ(exec(RUX_op_size, 1, 2), stWrongTypeArg);
  clear();
}

TEST_F(SizeTest, DimensionArgument) {
  ASSERT_EQ(pushMatrix(c, 2, 3, Values(6, 0.0)), stOk);
  // The integer test comes before the range test: 1.5 and NaN answer stNonIntArg, while 0 and -1
  // are integers and answer stBadDim. There is no upper limit, so 1e9 simply names a dimension of
  // size 1.
  sizeDim(0, stBadDim);
  sizeDim(-1, stBadDim);
  sizeDim(1.5, stNonIntArg);
  sizeDim(kNaN, stNonIntArg);
  EXPECT_EQ(sizeDim(1e9), 1);
  // A row of dimensions is no integer argument (42), and x stays.
  ASSERT_EQ(pickValues(c, 0, 1), stOk);
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  EXPECT_EQ(exec(RUX_op_size, 2, 1), stWrongType);
  // Nine descriptor words are three values: x, its copy and the row. The refused call has removed
  // neither of its operands.
  EXPECT_EQ(c->descUsed, 9);
  dropValues(c, 0, 2);
  // size(x, dim) has one output.
  EXPECT_EQ(pickValues(c, 0, 1), stOk);
  EXPECT_EQ(pushRealScalar(c, 1), stOk);
  // With a dimension given there is a single answer, so asking for two outputs is an error. Both
  // operands are still there afterwards and are dropped by hand.
  EXPECT_EQ(exec(RUX_op_size, 2, 2), stTooManyArgout);
  dropValues(c, 0, 2);
  // An integer dimension.
  EXPECT_EQ(pickValues(c, 0, 1), stOk);
  EXPECT_EQ(pushIntScalar(c, 1, false, 2), stOk);
  EXPECT_EQ(exec(RUX_op_size, 2, 1), stOk);
  EXPECT_EQ(scalarAt(c, 0), 3);
}

}  // namespace
