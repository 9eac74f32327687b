// Class queries and objects, comparisons and logical operators, character
// and string functions and the element-wise mathematical functions, run
// through the machine's dispatch table on values pushed onto the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/varops.h"
#include "engine/vm.h"
#include "ops/elementary.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/ops/ops_fixture.h"

namespace {

using opsfix::pushLogicalRow;
using opsfix::pushStr;
using opsfix::sameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is the double nearest to pi, not pi itself, so the tables expect what that double yields:
// exp of i times it has an imaginary part of about 1.22e-16, not 0. The exact cases also rely on
// it being, bit for bit, the angle that log gives for a negative real number.
constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Pushing values

using Values = std::vector<double>;

// An integer-class row of the given element size and signedness.
int32_t pushIntRow(EngineContext* c, int32_t size, bool uns, const std::vector<int64_t>& v) {
  // The values travel as 64-bit integers whatever the element size, so an unsigned value above the
  // int64 range is written as its bit pattern: the uint64 maximum is passed as -1 with uns set.
  // The row has one dimension of 1 even for a single element, which is how the scalar integer
  // cases are made.
  return pushIntArray(c, size, uns, {1, int32_t(v.size())}, v);
}

// A null im makes a real single row, and a non-null im a complex one, even if its values are all
// zero. The second loop runs over the length of re, so im must hold at least that many values.
// Each double is narrowed to float here, which is why single(0.1) later differs from the double
// 0.1.
int32_t pushSingleRow(EngineContext* c, const Values& re, const Values* im = nullptr) {
  const int32_t dims[2] = {1, int32_t(re.size())};
  float* r = nullptr;
  float* i = nullptr;
  // The address of i is passed only for a complex row, since asking for the second plane is what
  // makes the array complex. On failure neither pointer may be written through, so the status goes
  // back before the loops.
  int32_t st = pushNewSingleArray(c, 2, dims, &r, im ? &i : nullptr);
  if (st != stOk) return st;
  for (size_t k = 0; k < re.size(); ++k) r[k] = float(re[k]);
  if (im)
    for (size_t k = 0; k < re.size(); ++k) i[k] = float((*im)[k]);
  return stOk;
}

// The codes are stored as given, in row order: the 2x2 text ['ab';'c1'] is passed as a, b, c, 1.
// The loop writes one element per code and does not look at dims, so the product of dims must
// equal the number of codes. Codes keep their full 16 bits, which the tests with codes above 255
// need.
int32_t pushCharArray(EngineContext* c, std::vector<int32_t> dims, const std::vector<uint16_t>& codes) {
  uint16_t* d = nullptr;
  int32_t st = pushNewCharArray(c, int32_t(dims.size()), dims.data(), &d);
  if (st != stOk) return st;
  for (size_t k = 0; k < codes.size(); ++k) d[k] = codes[k];
  return stOk;
}

// An empty vector gives dimensions 1x0, not 0x0; a test that needs an empty text of another shape
// has to call pushCharArray with its own dims.
int32_t pushCodes(EngineContext* c, const std::vector<uint16_t>& codes) {
  return pushCharArray(c, {1, int32_t(codes.size())}, codes);
}


// struct(name1, value1, ...) from pushers.
int32_t pushStruct(EngineContext* c, const std::vector<std::pair<std::string, std::function<int32_t()>>>& fields) {
  // The structure grows on the stack one field at a time. A field's pusher puts its value on top,
  // then makeList folds it in under its name: with 0 as third argument for the first field, which
  // starts a new list, and with 1 for the later ones, which join the list lying just below. After
  // each round one value is left, so the next pusher finds the same layout.
  bool first = true;
  for (const auto& f : fields) {
    int32_t st = f.second();
    if (st != stOk) return st;
    st = makeList(c, 1, first ? 0 : 1, f.first.c_str(), int32_t(f.first.size()));
    if (st != stOk) return st;
    first = false;
  }
  // With no fields the loop has pushed nothing, so the empty structure must be made here; callers
  // count on finding exactly one new value after stOk.
  if (first) return makeList(c, 0, 0, "", 0);
  return stOk;
}

// A plain list of texts.
int32_t pushTextList(EngineContext* c, const std::vector<std::string>& items) {
  // The texts are pushed first to last and makeList then gathers that many values from the top
  // into one, so element 1 is the first item. The null name is what sets this apart from a
  // structure, whose makeList calls pass field names. If a push fails halfway, the texts already
  // pushed stay on the stack.
  for (const std::string& s : items) {
    int32_t st = pushStr(c, s);
    if (st != stOk) return st;
  }
  return makeList(c, int32_t(items.size()), 0, nullptr, 0);
}

// This makes a value whose kind is what matters and whose contents do not: function references,
// inline functions and extension kinds. The eight bytes are zeroed so that a handler reading them
// meets defined data, and only after a successful push, because data is still null otherwise.
int32_t pushBlock(EngineContext* c, int32_t kind) {
  void* data = nullptr;
  int32_t st = pushTypedBlock(c, kind, 8, &data);
  if (st == stOk) std::memset(data, 0, 8);
  return st;
}

// ---------------------------------------------------------------------------
// The fixture: an engine, the dispatch table and readers of the top value

class ElementaryTest : public opsfix::HandlerTest {
 protected:
  // The base class gets the machine's real dispatch table, so exec(opcode, argument) runs the same
  // handler as a program would. A test pushes operands, runs exec, and reads the result through
  // the helpers below. These read the top value without removing it, so the test has to drop it
  // before the next case.
  ElementaryTest() : HandlerTest(opcodeDispatch()) {}

  // The top logical array's bytes.
  std::vector<int> topLogical() {
    // This check does not stop the helper, so a result of the wrong class is reported by name and
    // the reading still goes on.
    EXPECT_TRUE(isLogicalArray(c, 0)) << "top is " << topClass();
    int32_t count = 0;
    void* data = nullptr;
    std::vector<int> v;
    // When the top value has no integer data the pointer stays null, so the empty vector is
    // returned before the loop. The caller's comparison then fails by itself, unless it expected
    // an empty result; that case is caught by the class check above.
    if (getIntegerArray(c, 0, nullptr, nullptr, &count, nullptr, nullptr, &data) != stOk) return v;
    // Logical elements are one byte each and are taken over unchanged, so a true stored as
    // anything but 1 shows up as a mismatch with the expected 0 and 1.
    for (int32_t k = 0; k < count; ++k) v.push_back(static_cast<uint8_t*>(data)[k]);
    return v;
  }

  // For an empty result this returns -1, which equals neither truth value, so the caller's own
  // comparison fails too instead of passing on a missing answer.
  int topBool() {
    std::vector<int> v = topLogical();
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? -1 : v[0];
  }

  Values topRe() { return opsfix::topRe(c); }
  // Imaginary parts; empty when the top value is real.
  Values topIm() {
    // im is null for a real value, so an empty vector means real, while a complex value with zero
    // imaginary parts gives a vector of zeros. The mathematical cases rest on this difference: log
    // of [1 -1 e] must give the imaginary parts 0, pi, 0, while sqrt of 4 alone must give none.
    int32_t count = 0;
    double* re = nullptr;
    double* im = nullptr;
    EXPECT_EQ(getDoubleArray(c, 0, nullptr, nullptr, &count, &re, &im), stOk);
    return im ? Values(im, im + count) : Values{};
  }

  // This reader keeps the 16-bit codes whole. Use it where a text may hold codes above 255, as in
  // the case conversion test.
  std::u16string topCodes() { return opsfix::topCodes(c); }
  std::string topText() { return opsfix::topText(c); }
};


// ===========================================================================
// Comparisons

// One class of operand: pushes a row of the given values in that class.
struct ClassMaker {
  // The name is more than a label for traces. The tests below look for "single", "uint", "char"
  // and "logical" in it to choose operand values and expected statuses, so a renamed or added
  // class must keep to this spelling.
  const char* name;
  std::function<int32_t(EngineContext*, const Values&)> push;
};

// The conversion drops the fraction and is defined only for values that fit an int64. NaN and
// infinities must therefore not reach it, and the pools of the integer classes hold small whole
// numbers only.
std::vector<int64_t> asInts(const Values& v) {
  std::vector<int64_t> r;
  for (double x : v) r.push_back(int64_t(x));
  return r;
}

// The list is built once, on the first call, and shared by the tests that pair every class with
// every other. The complex classes get an explicit plane of zero imaginary parts, so they go
// through the complex code while having the same values as the real classes; one expected result
// can then serve every pair.
const std::vector<ClassMaker>& allClasses() {
  static const std::vector<ClassMaker> k = {
      {"double", [](EngineContext* c, const Values& v) { return pushRow(c, v); }},
      {"complex", [](EngineContext* c, const Values& v) { return pushComplexRow(c, v, Values(v.size(), 0.0)); }},
      {"single", [](EngineContext* c, const Values& v) { return pushSingleRow(c, v); }},
      {"csingle",
       [](EngineContext* c, const Values& v) {
         Values z(v.size(), 0.0);
         return pushSingleRow(c, v, &z);
       }},
      {"int8", [](EngineContext* c, const Values& v) { return pushIntRow(c, 1, false, asInts(v)); }},
      {"uint8", [](EngineContext* c, const Values& v) { return pushIntRow(c, 1, true, asInts(v)); }},
      {"int16", [](EngineContext* c, const Values& v) { return pushIntRow(c, 2, false, asInts(v)); }},
      {"uint16", [](EngineContext* c, const Values& v) { return pushIntRow(c, 2, true, asInts(v)); }},
      {"int32", [](EngineContext* c, const Values& v) { return pushIntRow(c, 4, false, asInts(v)); }},
      {"uint32", [](EngineContext* c, const Values& v) { return pushIntRow(c, 4, true, asInts(v)); }},
      {"int64", [](EngineContext* c, const Values& v) { return pushIntRow(c, 8, false, asInts(v)); }},
      {"uint64", [](EngineContext* c, const Values& v) { return pushIntRow(c, 8, true, asInts(v)); }},
      {"char",
       [](EngineContext* c, const Values& v) {
         // A code is unsigned, so a negative value could not keep its meaning here; callers give
         // the char class values from 0 up.
         std::vector<uint16_t> codes;
         for (double x : v) codes.push_back(uint16_t(x));
         return pushCodes(c, codes);
       }},
      {"logical",
       [](EngineContext* c, const Values& v) {
         std::vector<int> b;
         for (double x : v) b.push_back(int(x));
         return pushLogicalRow(c, b);
       }},
  };
  return k;
}

struct CompareOp {
  int32_t opcode;
  const char* name;
  // The three pairs are one less, one equal and one greater: 0 with 1, 1 with 1, 1 with 0. Each of
  // the six operators therefore has its own pattern here, and a handler wired to the wrong opcode
  // is noticed. For lt that is 1 0 0, for le 1 1 0.
  std::vector<int> vsRow;     // A = [0 1 1] against B = [1 1 0]
  // Against the scalar 1 the pairs are 0 with 1 and twice 1 with 1, so some operators share a
  // pattern, such as eq and ge with 0 1 1. This column checks that the scalar expands, and relies
  // on the row column to tell the operators apart.
  std::vector<int> vsScalar;  // A = [0 1 1] against B = 1
};

const CompareOp kCompareOps[] = {
    {RUX_op_eq, "eq", {0, 1, 0}, {0, 1, 1}}, {RUX_op_ne, "ne", {1, 0, 1}, {1, 0, 0}},
    {RUX_op_lt, "lt", {1, 0, 0}, {1, 0, 0}}, {RUX_op_gt, "gt", {0, 0, 1}, {0, 0, 0}},
    {RUX_op_le, "le", {1, 1, 0}, {1, 1, 1}}, {RUX_op_ge, "ge", {0, 1, 1}, {0, 1, 1}},
};

// Every comparison on every pair of classes, element by element and with a
// scalar operand, gives a logical result of the common shape.
TEST_F(ElementaryTest, ComparisonsOnEveryClassPair) {
  for (const ClassMaker& a : allClasses()) {
    for (const ClassMaker& b : allClasses()) {
      for (const CompareOp& op : kCompareOps) {
        for (int scalar = 0; scalar < 2; ++scalar) {
          SCOPED_TRACE(std::string(a.name) + " " + op.name + " " + b.name + (scalar ? " scalar" : ""));
          // The operands hold just 0 and 1 because these are the values that each class, logical
          // included, can carry unchanged. Whatever common class a pair is brought to, the
          // expected answer stays the same.
          ASSERT_EQ(a.push(c, {0, 1, 1}), stOk);
          ASSERT_EQ(scalar ? b.push(c, {1}) : b.push(c, {1, 1, 0}), stOk);
          ASSERT_EQ(exec(op.opcode), stOk);
          EXPECT_EQ(values(), 1);
          // The shape is that of the row even when B is a scalar, so the expansion must take the
          // dimensions from the operand with more elements.
          EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 3}));
          EXPECT_EQ(topLogical(), scalar ? op.vsScalar : op.vsRow);
          dropValues(c, 0, values());
        }
      }
    }
  }
}

// Operands long enough for the unrolled body of the element loop and its
// tail (37 elements), in every class with the scalar on either side or none:
// each comparison and logical operator against a plain loop on the values.
// Floating classes also get NaN, infinities and -0.
TEST_F(ElementaryTest, LongOperandsAgainstPlainLoops) {
  const double inf = std::numeric_limits<double>::infinity();
  // The seed is fixed, so each run draws the same operands and a failure can be repeated. A change
  // in the order of the classes or in a pool's size shifts the draws of what follows.
  std::mt19937 rng(31);
  for (const ClassMaker& cls : allClasses()) {
    const std::string name = cls.name;
    const bool floating = name == "double" || name == "complex" || name == "single" || name == "csingle";
    // This first pool stays in force for the unsigned classes and for char. The order of the
    // branches matters: "logical" contains no "uint" and is not "char", so without its own branch
    // first it would fall into the signed pool and get values it cannot hold.
    Values pool = {0, 1, 2, 3, 5};
    if (name == "logical") pool = {0, 1};
    else if (floating) pool = {-2, -0.0, 0, 1, 3, kNaN, inf, -inf};
    else if (name.find("uint") == std::string::npos && name != "char") pool = {-3, -1, 0, 1, 4};
    // The upper bound of the distribution is inclusive, hence size minus 1, and it has to be made
    // after the pool has been chosen, since the pools differ in length.
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int32_t layout = 0; layout < 3; ++layout) {  // both rows, scalar B, scalar A
      const size_t n = 37;
      // A vector of one element stands for the scalar operand: b in layout 1, a in layout 2, none
      // in layout 0. The lambda at() below repeats its one value for each index, which is the
      // expansion the handler should make.
      Values a(layout == 2 ? 1 : n), b(layout == 1 ? 1 : n);
      for (double& v : a) v = pool[pick(rng)];
      for (double& v : b) v = pool[pick(rng)];
      auto at = [](const Values& v, size_t i) { return v.size() == 1 ? v[0] : v[i]; };
      struct Op {
        int32_t opcode;
        std::function<bool(double, double)> f;
      };
      const Op ops[] = {
          {RUX_op_eq, [](double x, double y) { return x == y; }},
          {RUX_op_ne, [](double x, double y) { return x != y; }},
          {RUX_op_lt, [](double x, double y) { return x < y; }},
          {RUX_op_le, [](double x, double y) { return x <= y; }},
          {RUX_op_gt, [](double x, double y) { return x > y; }},
          {RUX_op_ge, [](double x, double y) { return x >= y; }},
          {RUX_op_and, [](double x, double y) { return x != 0 && y != 0; }},
          {RUX_op_or, [](double x, double y) { return x != 0 || y != 0; }},
          {RUX_op_xor, [](double x, double y) { return (x != 0) != (y != 0); }},
      };
      for (const Op& op : ops) {
        // The three logical operators are told apart from the comparisons because they take their
        // operands as truth values: they have no result for singles, and their floating operands
        // get another value in place of NaN.
        const bool logical = op.opcode == RUX_op_and || op.opcode == RUX_op_or || op.opcode == RUX_op_xor;
        if (logical && (name == "single" || name == "csingle")) continue;  // singles do not become logical
        // NaN cannot become logical: the logical operators get 2 in its place.
        Values x = a, y = b;
        // The change is made in the copies x and y, so the drawn operands a and b keep their NaN
        // for the other operators. The test e != e holds for NaN alone, and the 2 put in its place
        // is nonzero, so the element still counts as true.
        if (logical) {
          for (Values* v : {&x, &y})
            for (double& e : *v)
              if (e != e) e = 2;
        }
        SCOPED_TRACE(name + " opcode " + std::to_string(op.opcode) + " layout " + std::to_string(layout));
        ASSERT_EQ(cls.push(c, x), stOk);
        ASSERT_EQ(cls.push(c, y), stOk);
        ASSERT_EQ(exec(op.opcode), stOk);
        ASSERT_EQ(values(), 1);
        std::vector<int> want;
        // The expected value is worked out in doubles for all classes. That is exact because the
        // pools hold small whole numbers, zeros, infinities and NaN, which double, single and the
        // integer classes that receive them represent without rounding.
        for (size_t i = 0; i < n; ++i) want.push_back(op.f(at(x, i), at(y, i)) ? 1 : 0);
        EXPECT_EQ(topLogical(), want);
        dropValues(c, 0, values());
      }
    }
  }
}

// The scalar may stand first as well.
TEST_F(ElementaryTest, ScalarFirstOperandExpands) {
  // The scalar is pushed first and so is the left operand: 2 < [1 2; 3 4] gives 0 0 1 1. If the
  // handler swapped the operands to expand the scalar and forgot to turn the comparison round, it
  // would give 1 0 0 0.
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  ASSERT_EQ(exec(RUX_op_lt), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topLogical(), (std::vector<int>{0, 0, 1, 1}));
}

// One row of the comparison table. The two pushers run when the test runs, on its own engine;
// result and dims are looked at only where status is stOk, so failing rows leave them empty.
struct CompareCase {
  const char* what;
  std::function<int32_t(EngineContext*)> a, b;
  int32_t opcode;
  int32_t status;
  std::vector<int> result;
  std::vector<int32_t> dims;
};

// This and the short makers below return a closure that pushes its value when called. The value is
// captured by copy, so a table built before any engine exists can hold it, and calling it twice
// pushes two equal values.
auto D(double x) {
  return [x](EngineContext* c) { return pushRealScalar(c, x); };
}
// The scalar push keeps a value with a zero imaginary part real, so this maker cannot produce 1+0i
// as a complex value; a row pushed with an explicit imaginary plane is needed for that.
auto Z(double re, double im) {
  return [re, im](EngineContext* c) { return pushComplexScalar(c, re, im); };
}
// The capture by copy covers size, sign and value. For a 64-bit unsigned maximum pass -1, as the
// bits are what count.
auto I(int32_t size, bool uns, int64_t v) {
  return [=](EngineContext* c) { return pushIntRow(c, size, uns, {v}); };
}
auto F(double x) {
  return [x](EngineContext* c) { return pushSingleRow(c, {x}); };
}
// Only the pointer is captured, not the characters, so the argument must live until the closure is
// called. The tables pass string literals, which live as long as the program.
auto S(const char* s) {
  return [s](EngineContext* c) { return pushStr(c, s); };
}
auto R(Values v) {
  return [v](EngineContext* c) { return pushRow(c, v); };
}
// The values are given row by row: M(2, 2, {1, 2, 3, 4}) is [1 2; 3 4], so their number must be
// rows times cols.
auto M(int32_t rows, int32_t cols, Values v) {
  return [=](EngineContext* c) { return pushMatrix(c, rows, cols, v); };
}
auto L(std::vector<int> v) {
  return [v](EngineContext* c) { return pushLogicalRow(c, v); };
}

// Besides shapes, the rows fix these rules. Equality of complex values looks at both parts, but
// order looks at the real parts alone, so (1+2i) < (1+3i) is false and <= is true. NaN makes each
// comparison false except ~=. A single meets a double by widening: 0.1 as a float is about
// 0.1000000015, so it is not equal to 0.1. An integer meets a single without cutting the fraction,
// so single(0.5) differs from int8(0).
const CompareCase kCompareCases[] = {
    {"[] == 5", M(0, 0, {}), D(5), RUX_op_eq, stOk, {}, {0, 0}},
    {"[1 2 3] == [1 2]", R({1, 2, 3}), R({1, 2}), RUX_op_eq, stIncompSize, {}, {}},
    {"[1 2 3] == [1;2;3]", R({1, 2, 3}), M(3, 1, {1, 2, 3}), RUX_op_eq, stIncompSize, {}, {}},
    {"[1 2;3 4] < 3", M(2, 2, {1, 2, 3, 4}), D(3), RUX_op_lt, stOk, {1, 1, 0, 0}, {2, 2}},
    {"NaN == NaN", D(kNaN), D(kNaN), RUX_op_eq, stOk, {0}, {1, 1}},
    {"NaN ~= NaN", D(kNaN), D(kNaN), RUX_op_ne, stOk, {1}, {1, 1}},
    {"NaN < 1", D(kNaN), D(1), RUX_op_lt, stOk, {0}, {1, 1}},
    {"NaN >= 1", D(kNaN), D(1), RUX_op_ge, stOk, {0}, {1, 1}},
    {"1 > NaN", D(1), D(kNaN), RUX_op_gt, stOk, {0}, {1, 1}},
    {"NaN <= NaN", D(kNaN), D(kNaN), RUX_op_le, stOk, {0}, {1, 1}},
    {"-Inf < Inf", D(-kInf), D(kInf), RUX_op_lt, stOk, {1}, {1, 1}},
    {"0 == -0", D(0.0), D(-0.0), RUX_op_eq, stOk, {1}, {1, 1}},
    {"(1+2i) == (1+2i)", Z(1, 2), Z(1, 2), RUX_op_eq, stOk, {1}, {1, 1}},
    {"(1+2i) == (1+3i)", Z(1, 2), Z(1, 3), RUX_op_eq, stOk, {0}, {1, 1}},
    {"(1+2i) ~= (1+3i)", Z(1, 2), Z(1, 3), RUX_op_ne, stOk, {1}, {1, 1}},
    {"(1+2i) == 1", Z(1, 2), D(1), RUX_op_eq, stOk, {0}, {1, 1}},
    {"(1+2i) ~= 1", Z(1, 2), D(1), RUX_op_ne, stOk, {1}, {1, 1}},
    {"1 == (1+2i)", D(1), Z(1, 2), RUX_op_eq, stOk, {0}, {1, 1}},
    {"(1+2i) < (1+3i)", Z(1, 2), Z(1, 3), RUX_op_lt, stOk, {0}, {1, 1}},
    {"(1+2i) <= (1+3i)", Z(1, 2), Z(1, 3), RUX_op_le, stOk, {1}, {1, 1}},
    {"(1+NaN i) == (1+NaN i)", Z(1, kNaN), Z(1, kNaN), RUX_op_eq, stOk, {0}, {1, 1}},
    {"(1+NaN i) ~= 1", Z(1, kNaN), D(1), RUX_op_ne, stOk, {1}, {1, 1}},
    {"(1+NaN i) < 2", Z(1, kNaN), D(2), RUX_op_lt, stOk, {1}, {1, 1}},
    {"int8(-1) < int8(1)", I(1, false, -1), I(1, false, 1), RUX_op_lt, stOk, {1}, {1, 1}},
    {"uint8(200) > uint8(100)", I(1, true, 200), I(1, true, 100), RUX_op_gt, stOk, {1}, {1, 1}},
    {"int64(-5) < int64(3)", I(8, false, -5), I(8, false, 3), RUX_op_lt, stOk, {1}, {1, 1}},
    {"int16(-300) <= int16(-300)", I(2, false, -300), I(2, false, -300), RUX_op_le, stOk, {1}, {1, 1}},
    {"int32 min < max", I(4, false, INT32_MIN), I(4, false, INT32_MAX), RUX_op_lt, stOk, {1}, {1, 1}},
    {"uint32 top bit > 1", I(4, true, 0x80000000LL), I(4, true, 1), RUX_op_gt, stOk, {1}, {1, 1}},
    // 64-bit values are compared whole, beyond what a double could tell apart.
    {"int64 2^62 ~= 2^62+1", I(8, false, (1LL << 62)), I(8, false, (1LL << 62) + 1), RUX_op_ne, stOk, {1}, {1, 1}},
    {"int64 2^62 < 2^62+1", I(8, false, (1LL << 62)), I(8, false, (1LL << 62) + 1), RUX_op_lt, stOk, {1}, {1, 1}},
    {"uint64 max > 0", I(8, true, -1), I(8, true, 0), RUX_op_gt, stOk, {1}, {1, 1}},
    {"int64 -1 < 0", I(8, false, -1), I(8, false, 0), RUX_op_lt, stOk, {1}, {1, 1}},
    // Mixed signedness of one width unifies to unsigned: int8(-1) wraps to 255.
    {"int8(-1) < uint8(1)", I(1, false, -1), I(1, true, 1), RUX_op_lt, stOk, {0}, {1, 1}},
    {"int8(-1) == uint8(255)", I(1, false, -1), I(1, true, 255), RUX_op_eq, stOk, {1}, {1, 1}},
    // The wider class wins: int16(-1) stays -1 against uint8.
    {"int16(-1) < uint8(1)", I(2, false, -1), I(1, true, 1), RUX_op_lt, stOk, {1}, {1, 1}},
    {"'abc' == 'abd'", S("abc"), S("abd"), RUX_op_eq, stOk, {1, 1, 0}, {1, 3}},
    {"'a' == 97", S("a"), D(97), RUX_op_eq, stOk, {1}, {1, 1}},
    {"'b' > 'a'", S("b"), S("a"), RUX_op_gt, stOk, {1}, {1, 1}},
    {"true == 1", L({1}), D(1), RUX_op_eq, stOk, {1}, {1, 1}},
    {"true > int8(-1)", L({1}), I(1, false, -1), RUX_op_gt, stOk, {0}, {1, 1}},  // uint8 255
    // Two singles compare as doubles would.
    {"single(1) < single(2)", F(1), F(2), RUX_op_lt, stOk, {1}, {1, 1}},
    {"single(NaN) ~= single(NaN)", F(kNaN), F(kNaN), RUX_op_ne, stOk, {1}, {1, 1}},
    {"single(NaN) >= single(1)", F(kNaN), F(1), RUX_op_ge, stOk, {0}, {1, 1}},
    {"single(0.1) == 0.1", F(0.1), D(0.1), RUX_op_eq, stOk, {0}, {1, 1}},
    {"single(0.5) == int8(0)", F(0.5), I(1, false, 0), RUX_op_eq, stOk, {0}, {1, 1}},
    {"single(2) >= int8(2)", F(2), I(1, false, 2), RUX_op_ge, stOk, {1}, {1, 1}},
};

// Each row runs on an empty stack and ends by dropping whatever is there, one result after success
// or two operands after an error. A row that fails therefore cannot shift the positions the next
// one reads.
TEST_F(ElementaryTest, ComparisonCases) {
  for (const CompareCase& t : kCompareCases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.a(c), stOk);
    ASSERT_EQ(t.b(c), stOk);
    ASSERT_EQ(exec(t.opcode), t.status);
    if (t.status == stOk) {
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topLogical(), t.result);
      EXPECT_EQ(topDims(), t.dims);
    } else {
      EXPECT_EQ(values(), 2);  // the operands stay for the error handling
    }
    dropValues(c, 0, values());
  }
}

// Operands that are no numeric, char or logical arrays answer 43, so that an
// object's method can be tried; nothing is converted then.
TEST_F(ElementaryTest, ComparisonOfOtherValuesAnswers43) {
  // These values have no elements to compare: a list, a structure, a cell array and a function
  // reference. Each is put on top of an int8 scalar, so the handler meets a good operand and a bad
  // one together.
  const std::vector<std::function<int32_t(EngineContext*)>> others = {
      [](EngineContext* c) { return pushTextList(c, {"a"}); },
      [](EngineContext* c) {
        return pushStruct(c, {{"x", [c] { return pushRealScalar(c, 1); }}});
      },
      [](EngineContext* c) {
        const int32_t d[2] = {1, 1};
        return pushNewCellArray(c, 2, d);
      },
      [](EngineContext* c) { return pushBlock(c, bkFunctionRef); },
  };
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(k);
    for (int32_t opcode : {RUX_op_eq, RUX_op_lt, RUX_op_ge}) {
      ASSERT_EQ(pushIntRow(c, 1, false, {1}), stOk);
      ASSERT_EQ(others[k](c), stOk);
      EXPECT_EQ(exec(opcode), stWrongTypeArg);
      EXPECT_EQ(values(), 2);
      // Position 1 is the operand under the top. All output pointers are null, so the call serves
      // as a bare question whether the value is still an integer array; had the handler turned it
      // into doubles before it rejected the other operand, the answer would no longer be stOk.
      EXPECT_EQ(getIntegerArray(c, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), stOk)
          << "the int8 operand must not have been converted";
      dropValues(c, 0, 2);
    }
  }
}

// ===========================================================================
// Logical operators

TEST_F(ElementaryTest, LogicalOperatorsOnEveryClass) {
  // The pairs are (0,1), (1,1) and (1,0), which give a different pattern for each operator: and 0
  // 1 0, or 1 1 1, xor 1 0 1.
  struct Op {
    int32_t opcode;
    std::vector<int> result;  // A = [0 1 1] against B = [1 1 0]
  };
  const Op ops[] = {{RUX_op_and, {0, 1, 0}}, {RUX_op_or, {1, 1, 1}}, {RUX_op_xor, {1, 0, 1}}};
  for (const ClassMaker& a : allClasses()) {
    for (const ClassMaker& b : allClasses()) {
      for (const Op& op : ops) {
        SCOPED_TRACE(std::string(a.name) + " op " + std::to_string(op.opcode) + " " + b.name);
        ASSERT_EQ(a.push(c, {0, 1, 1}), stOk);
        ASSERT_EQ(b.push(c, {1, 1, 0}), stOk);
        // One single operand on either side is enough for the refusal, so both names are searched;
        // the search also finds "csingle".
        const bool single = std::string(a.name).find("single") != std::string::npos ||
                            std::string(b.name).find("single") != std::string::npos;
        if (single) {
          // Single values cannot become logical.
          EXPECT_EQ(exec(op.opcode), stWrongType);
        } else {
          ASSERT_EQ(exec(op.opcode), stOk);
          EXPECT_EQ(values(), 1);
          EXPECT_EQ(topLogical(), op.result);
        }
        dropValues(c, 0, values());
      }
    }
  }
}

// The operators work on truth, not on value: xor(2, 3) is 0 because both operands are nonzero, and
// a purely imaginary 1i counts as true. An empty operand with a scalar gives an empty result, and
// rows of different length are refused. Lists, plain structures and function references answer
// stWrongType; objects are treated differently in the next test.
TEST_F(ElementaryTest, LogicalOperatorCases) {
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a, b;
    int32_t opcode;
    int32_t status;
    std::vector<int> result;
  };
  const Case cases[] = {
      {"xor(2, 0)", D(2), D(0), RUX_op_xor, stOk, {1}},
      {"xor(2, 3)", D(2), D(3), RUX_op_xor, stOk, {0}},
      {"and([1 0 2], 1)", R({1, 0, 2}), D(1), RUX_op_and, stOk, {1, 0, 1}},
      {"or(0, [0 NaN])", D(0), R({0, kNaN}), RUX_op_or, stOk, {0, 1}},
      {"and(1i, 1)", Z(0, 1), D(1), RUX_op_and, stOk, {1}},
      {"and(int32 -7, 'a')", I(4, false, -7), S("a"), RUX_op_and, stOk, {1}},
      {"and([1 2], [1 2 3])", R({1, 2}), R({1, 2, 3}), RUX_op_and, stIncompSize, {}},
      {"or(list, 1)", [](EngineContext* c) { return pushTextList(c, {"a"}); }, D(1), RUX_op_or, stWrongType, {}},
      {"or(1, struct)",
       D(1),
       [](EngineContext* c) {
         return pushStruct(c, {{"x", [c] { return pushRealScalar(c, 1); }}});
       },
       RUX_op_or,
       stWrongType,
       {}},
      {"and(funref, 1)",
       [](EngineContext* c) { return pushBlock(c, bkFunctionRef); },
       D(1),
       RUX_op_and,
       stWrongType,
       {}},
      {"and([], 1)", M(0, 0, {}), D(1), RUX_op_and, stOk, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.a(c), stOk);
    ASSERT_EQ(t.b(c), stOk);
    ASSERT_EQ(exec(t.opcode), t.status);
    if (t.status == stOk) {
      EXPECT_EQ(topLogical(), t.result);
    }
    dropValues(c, 0, values());
  }
}

// Objects and extension values are handed to their methods.
TEST_F(ElementaryTest, LogicalOperatorOfObjectAnswers43) {
  // A plain structure is turned into an object by hand: the pool offset of its class name goes
  // into w2 of its header. That single word changes the answer, for the same structure without a
  // class name gives stWrongType in the table above.
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  int32_t offset = 0;
  ASSERT_EQ(poolName(c, "point", 5, 32, &offset), stOk);
  valueHeaderAt(c, 0)->w2 = offset;
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_and), stWrongTypeArg);
  dropValues(c, 0, 2);
  // The second half puts the special value on top and the plain scalar below, the reverse of the
  // first half, so the check is seen to look at both operands.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushBlock(c, 200), stOk);
  EXPECT_EQ(exec(RUX_op_or), stWrongTypeArg);
}

// With one operand the handler leaves the stack at one value in both outcomes, the result or the
// untouched operand, so the count is checked before the status is looked at. A single or a list
// answers stWrongTypeArg here, where the two-operand operators answer stWrongType. A value counts
// as true when any part is nonzero: -0.5 and 1i are true, -0 is false.
TEST_F(ElementaryTest, LogicalAndNot) {
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a;
    int32_t opcode;
    int32_t status;
    std::vector<int> result;
  };
  const Case cases[] = {
      {"logical(NaN)", D(kNaN), RUX_op_logical, stOk, {1}},
      {"not(NaN)", D(kNaN), RUX_op_not, stOk, {0}},
      {"logical(-0.5)", D(-0.5), RUX_op_logical, stOk, {1}},
      {"logical(-0)", D(-0.0), RUX_op_logical, stOk, {0}},
      {"logical(1i)", Z(0, 1), RUX_op_logical, stOk, {1}},
      {"logical(int8(-3))", I(1, false, -3), RUX_op_logical, stOk, {1}},
      {"logical(uint64 2^40)", I(8, true, 1LL << 40), RUX_op_logical, stOk, {1}},
      {"not([2 0])", R({2, 0}), RUX_op_not, stOk, {0, 1}},
      {"not('a ')", S("a "), RUX_op_not, stOk, {0, 0}},
      {"not(logical [1 0])", L({1, 0}), RUX_op_not, stOk, {0, 1}},
      {"not([])", M(0, 0, {}), RUX_op_not, stOk, {}},
      {"logical(single(1))", F(1), RUX_op_logical, stWrongTypeArg, {}},
      {"not(list)", [](EngineContext* c) { return pushTextList(c, {"a"}); }, RUX_op_not, stWrongTypeArg, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.a(c), stOk);
    ASSERT_EQ(exec(t.opcode), t.status);
    EXPECT_EQ(values(), 1);
    if (t.status == stOk) {
      EXPECT_EQ(topLogical(), t.result);
    }
    dropValues(c, 0, values());
  }
}

// logical and not of 1-byte arrays work where the value lies.
TEST_F(ElementaryTest, LogicalOfByteArrayInPlace) {
  ASSERT_EQ(pushIntRow(c, 1, false, {5, 0, -1}), stOk);
  // An unchanged dataTop after the call shows that the result takes the same space as the operand.
  // The bytes 5, 0, -1 become 0, 1, 0, and the class of the value has to change from int8 to
  // logical as well, or topClass would still give the old name.
  const int32_t top = c->dataTop;
  ASSERT_EQ(exec(RUX_op_not), stOk);
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(topLogical(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(topClass(), "logical");
}

// ===========================================================================
// Finiteness tests

TEST_F(ElementaryTest, FiniteTests) {
  // For a complex element, finite needs both parts to be finite, while inf and nan need just one
  // part. So NaN+Inf i counts as both infinite and NaN, and the three answers do not exclude one
  // another as they do for a real element.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a;
    std::vector<int> finite, inf, nan;
  };
  const Case cases[] = {
      {"[1 -Inf Inf NaN]", R({1, -kInf, kInf, kNaN}), {1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}},
      {"Inf+1i", Z(kInf, 1), {0}, {1}, {0}},
      {"1+NaN i", Z(1, kNaN), {0}, {0}, {1}},
      {"NaN+Inf i", Z(kNaN, kInf), {0}, {1}, {1}},
      {"[]", M(0, 0, {}), {}, {}, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // Each opcode is paired with a pointer to its expected row. The argument is pushed anew for
    // each run, because the handler replaces it with its logical result.
    const std::pair<int32_t, const std::vector<int>*> runs[] = {{RUX_op_isfinite, &t.finite},
                                                                {RUX_op_isinf, &t.inf},
                                                                {RUX_op_isnan, &t.nan}};
    for (const auto& r : runs) {
      ASSERT_EQ(t.a(c), stOk);
      ASSERT_EQ(exec(r.first), stOk);
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topLogical(), *r.second);
      dropValues(c, 0, 1);
    }
  }
  // The shape is kept.
  ASSERT_EQ(pushMatrix(c, 2, 1, {1, kNaN}), stOk);
  ASSERT_EQ(exec(RUX_op_isnan), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  dropValues(c, 0, 1);
  // Only doubles are tested.
  for (const auto& push : std::vector<std::function<int32_t(EngineContext*)>>{I(1, false, 1), S("a"), F(1), L({1})})
    for (int32_t opcode : {RUX_op_isfinite, RUX_op_isinf, RUX_op_isnan}) {
      // These classes are refused rather than answered with a constant, even int8, whose elements
      // could not be infinite.
      ASSERT_EQ(push(c), stOk);
      EXPECT_EQ(exec(opcode), stWrongTypeArg);
      dropValues(c, 0, 1);
    }
}

// ===========================================================================
// same and unsame

TEST_F(ElementaryTest, SameIsBitwise) {
  // Same differs from the == operator in both directions: NaN is the same as NaN, since the bits
  // agree, and 0 is not the same as -0, since the sign bit differs. Class and shape count as well,
  // so 1 and true differ, and so do a row and a column of equal numbers. Lists are compared with
  // their contents and structures with their field names.
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a, b;
    int same;
  };
  const Case cases[] = {
      {"same(NaN, NaN)", D(kNaN), D(kNaN), 1},
      {"same(0, -0)", D(0.0), D(-0.0), 0},
      {"same([1 2], [1; 2])", R({1, 2}), M(2, 1, {1, 2}), 0},
      {"same(int8(1), uint8(1))", I(1, false, 1), I(1, true, 1), 0},
      {"same('ab', 'ab')", S("ab"), S("ab"), 1},
      {"same('ab', 'abc')", S("ab"), S("abc"), 0},
      {"same(1, 1)", D(1), D(1), 1},
      {"same(1, 1+0i)", D(1), Z(1, 0), 1},  // pushComplexScalar keeps 1+0i real
      {"same(1, true)", D(1), L({1}), 0},
      {"same({'a'}, {'a'})", [](EngineContext* c) { return pushTextList(c, {"a"}); },
       [](EngineContext* c) { return pushTextList(c, {"a"}); }, 1},
      {"same({'a'}, {'b'})", [](EngineContext* c) { return pushTextList(c, {"a"}); },
       [](EngineContext* c) { return pushTextList(c, {"b"}); }, 0},
      {"same(struct x, struct y)",
       [](EngineContext* c) {
         return pushStruct(c, {{"x", [c] { return pushRealScalar(c, 1); }}});
       },
       [](EngineContext* c) {
         return pushStruct(c, {{"y", [c] { return pushRealScalar(c, 1); }}});
       },
       0},
      {"same(void, void)", [](EngineContext* c) { return pushVoid(c); },
       [](EngineContext* c) { return pushVoid(c); }, 1},
      {"same(token 1, token 2)", [](EngineContext* c) { return pushToken(c, 1); },
       [](EngineContext* c) { return pushToken(c, 2); }, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    for (int negate = 0; negate < 2; ++negate) {
      // Both operands are consumed by the call, so they are pushed again for unsame, whose answer
      // must be the exact complement: 1 minus the expected value.
      ASSERT_EQ(t.a(c), stOk);
      ASSERT_EQ(t.b(c), stOk);
      ASSERT_EQ(exec(negate ? RUX_op_unsame : RUX_op_same), stOk);
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topBool(), negate ? 1 - t.same : t.same);
      dropValues(c, 0, 1);
    }
  }
}

// ===========================================================================
// Class queries and objects

TEST_F(ElementaryTest, ClassNames) {
  // The names are checked with their shape, 1 by the length of the name. Complex values share the
  // name of their real class. Values with no class name of their own, such as void, a token and an
  // extension kind that no table has registered, answer "binary".
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> push;
    const char* name;
  };
  const Case cases[] = {
      {"1", D(1), "double"},
      {"1i", Z(0, 1), "double"},
      {"'a'", S("a"), "char"},
      {"true", L({1}), "logical"},
      {"int8", I(1, false, 1), "int8"},
      {"int16", I(2, false, 1), "int16"},
      {"int32", I(4, false, 1), "int32"},
      {"int64", I(8, false, 1), "int64"},
      {"uint8", I(1, true, 1), "uint8"},
      {"uint16", I(2, true, 1), "uint16"},
      {"uint32", I(4, true, 1), "uint32"},
      {"uint64", I(8, true, 1), "uint64"},
      {"single", F(1), "single"},
      {"complex single",
       [](EngineContext* c) {
         Values im{2};
         return pushSingleRow(c, {1}, &im);
       },
       "single"},
      {"ones(2,2,2)",
       [](EngineContext* c) {
         const int32_t d[3] = {2, 2, 2};
         double* re = nullptr;
         return pushNewDoubleArray(c, 3, d, &re, nullptr);
       },
       "double"},
      {"struct",
       [](EngineContext* c) {
         return pushStruct(c, {{"x", [c] { return pushRealScalar(c, 1); }}});
       },
       "struct"},
      {"cell",
       [](EngineContext* c) {
         const int32_t d[2] = {1, 2};
         return pushNewCellArray(c, 2, d);
       },
       "cell"},
      {"list",
       [](EngineContext* c) {
         return pushTextList(c, {"a", "b"});
       },
       "list"},
      {"inline", [](EngineContext* c) { return pushBlock(c, bkInlineFunction); }, "inline"},
      {"funref", [](EngineContext* c) { return pushBlock(c, bkFunctionRef); }, "funref"},
      {"void", [](EngineContext* c) { return pushVoid(c); }, "binary"},
      {"token", [](EngineContext* c) { return pushToken(c, 3); }, "binary"},
      {"unnamed extension kind", [](EngineContext* c) { return pushBlock(c, 300); }, "binary"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.push(c), stOk);
    // The second argument of exec is the number of arguments of the call. With 1 the opcode
    // answers the class of the top value; with 2 or more the same opcode builds an object, as the
    // object tests do.
    ASSERT_EQ(exec(RUX_op_class, 1), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(topText(), t.name);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{1, int32_t(std::strlen(t.name))}));
    dropValues(c, 0, 1);
  }
  // A numeric array of a code no class has answers no name: "???".
  ASSERT_EQ(pushIntRow(c, 1, false, {1}), stOk);
  // The first word of the array's data holds its type code, which is overwritten in place with one
  // that has no class. The handler must still give a text of fixed form instead of failing or
  // reading past its names.
  reinterpret_cast<uint32_t*>(valueDataAt(c, 0))[0] = 3;
  ASSERT_EQ(exec(RUX_op_class, 1), stOk);
  EXPECT_EQ(topText(), "???");
}

// A class of a registered table: its values, methods and the listing.
struct WidgetTable {
  // Five rows are filled below and the sixth stays zero. Registration gets a bare pointer and no
  // count, so the zero row has to be there to end the table; a new row needs a larger array too.
  BuiltinEntry rows[6];
  // The function does nothing, as no test calls it; its address is what the rows need to count as
  // functions.
  static int32_t fn(EngineContext*, int32_t, int32_t, EntryData) { return 0; }
  WidgetTable() {
    // Clearing comes first because row() sets just some of the fields. It also ends the names:
    // strncpy copies at most one byte less than the field holds, so the last byte stays zero.
    std::memset(rows, 0, sizeof rows);
    // classWord ties the rows together. The table's heading row has 0 and no function, a negative
    // number names a class (-1 is widget, -2 is gadget), and a positive number marks a method of
    // the class with that number, so plus and disp belong to widget.
    auto row = [](BuiltinEntry& r, const char* name, int32_t classWord, bool withFn) {
      std::strncpy(r.name, name, sizeof r.name - 1);
      r.classWord = classWord;
      if (withFn) r.fn = entryFn(&WidgetTable::fn);
      r.maxIn = kAnyCount;
      r.maxOut = kAnyCount;
    };
    row(rows[0], "@widgets", 0, false);
    row(rows[1], "widget", -1, true);
    row(rows[2], "plus", 1, true);
    row(rows[3], "disp", 1, true);
    row(rows[4], "gadget", -2, true);
  }
};

TEST_F(ElementaryTest, ExtensionClassNames) {
  WidgetTable table;
  ASSERT_EQ(registerFunctionTable(c, table.rows, false), stOk);
  // A newly registered table is the last one, so its index is the count less 1. The value kinds
  // below are made from this index and the class number, and would name another table's classes if
  // something were registered in between.
  const int32_t tableIndex = c->tableCount - 1;
  EXPECT_STREQ(extensionTypeName(c, extensionValueKind(tableIndex, 1)), "widget");
  EXPECT_STREQ(extensionTypeName(c, extensionValueKind(tableIndex, 2)), "gadget");
  // The table has no class 3, and the kind in the next line belongs to a built-in array; both must
  // give a null name rather than that of a neighbouring row.
  EXPECT_EQ(extensionTypeName(c, extensionValueKind(tableIndex, 3)), nullptr);
  EXPECT_EQ(extensionTypeName(c, bkLogicalArray), nullptr);
  ASSERT_EQ(pushBlock(c, extensionValueKind(tableIndex, 1)), stOk);
  ASSERT_EQ(exec(RUX_op_class, 1), stOk);
  EXPECT_EQ(topText(), "widget");
  dropValues(c, 0, 1);
  // The class query above consumed its value, so a second block is pushed for isa, which takes the
  // value below and the class name on top.
  ASSERT_EQ(pushBlock(c, extensionValueKind(tableIndex, 1)), stOk);
  ASSERT_EQ(pushStr(c, "widget"), stOk);
  ASSERT_EQ(exec(RUX_op_isa), stOk);
  EXPECT_EQ(topBool(), 1);
}

class ObjectTest : public ElementaryTest {
 protected:
  // s = class(struct('x', 1), 'point')
  void pushPoint() {
    // The assertions in these two helpers return from the helper only, not from the test. A test
    // that calls them goes on after a failure, and the checks that follow then fail too.
    ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
    ASSERT_EQ(pushStr(c, "point"), stOk);
    ASSERT_EQ(exec(RUX_op_class, 2), stOk);
  }
  // t = class(struct('y', 2), 'colored', point)
  void pushColored() {
    ASSERT_EQ(pushStruct(c, {{"y", [this] { return pushRealScalar(c, 2); }}}), stOk);
    ASSERT_EQ(pushStr(c, "colored"), stOk);
    // The parent has to come after the structure and the name, since the arguments are read in
    // that order from the deepest up. pushPoint leaves one value, so the call has three arguments.
    pushPoint();
    ASSERT_EQ(exec(RUX_op_class, 3), stOk);
  }
  int isa(const char* name) {
    // The query consumes what it looks at, so it works on a copy of the top value. The copy and
    // the name are replaced by the answer, the answer is read and dropped, and the object is on
    // top again. Tests can thus ask several questions of one object in a row.
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(pushStr(c, name), stOk);
    EXPECT_EQ(exec(RUX_op_isa), stOk);
    int r = topBool();
    dropValues(c, 0, 1);
    return r;
  }
  std::string className() {
    // As in isa(), the copy is used up and its result dropped, so the object under test keeps its
    // place at the top. The text is taken into a string before the drop.
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(exec(RUX_op_class, 1), stOk);
    std::string s = topText();
    dropValues(c, 0, 1);
    return s;
  }
  int isobject() {
    EXPECT_EQ(pickValues(c, 0, 1), stOk);
    EXPECT_EQ(exec(RUX_op_isobject), stOk);
    int r = topBool();
    dropValues(c, 0, 1);
    return r;
  }
};

// Once it has a class the value no longer counts as a struct, and the name must match in full and
// in case, so "Point" is refused. The structure's own content is kept: the field is still found
// under its old name.
TEST_F(ObjectTest, ObjectFromStructure) {
  pushPoint();
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(className(), "point");
  EXPECT_EQ(isobject(), 1);
  EXPECT_EQ(isa("point"), 1);
  EXPECT_EQ(isa("struct"), 0);
  EXPECT_EQ(isa("Point"), 0);
  EXPECT_EQ(isa(""), 0);
  // Its field stays.
  const char* name = nullptr;
  int32_t len = 0;
  // Fields are counted from 1. The name comes back as a pointer and a length, so the string is
  // built from both and does not count on a zero at the end.
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "x");
  dropValues(c, 0, 1);
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  EXPECT_EQ(isobject(), 0);
}

TEST_F(ObjectTest, ParentsComeFirstInArgumentOrder) {
  // The parent becomes a field named after its class and is placed before the object's own fields:
  // colored has point as field 1 and y as field 2. Asking for field 3 shows that nothing else was
  // added.
  pushColored();
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(className(), "colored");
  EXPECT_EQ(isa("colored"), 1);
  EXPECT_EQ(isa("point"), 1);
  EXPECT_EQ(isa("other"), 0);
  const char* name = nullptr;
  int32_t len = 0;
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "point");
  ASSERT_EQ(getFieldNameAt(c, 0, 2, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "y");
  EXPECT_EQ(getFieldNameAt(c, 0, 3, &name, &len), stIndexOutOfRange);

  // A grandchild with two parents, p1 before p2: isa sees through every level.
  ASSERT_EQ(pushStruct(c, {{"z", [this] { return pushRealScalar(c, 3); }}}), stOk);
  // The grandchild's structure and name must lie below an object that is already on the stack.
  // Each new value is pushed and then exchanged with the object above which it lies: colored, z
  // becomes z, colored; then z, colored, 'label' becomes z, 'label', colored. The mark object is
  // then built on top, which completes the four arguments.
  rollValues(c, 2, 1);  // the structure below the colored object
  ASSERT_EQ(pushStr(c, "label"), stOk);
  rollValues(c, 2, 1);  // the name below it too
  ASSERT_EQ(pushStruct(c, {{"w", [this] { return pushRealScalar(c, 4); }}}), stOk);
  ASSERT_EQ(pushStr(c, "mark"), stOk);
  ASSERT_EQ(exec(RUX_op_class, 2), stOk);
  // Stack: struct z, 'label', colored, mark.
  ASSERT_EQ(exec(RUX_op_class, 4), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(className(), "label");
  // The label object has no direct parent of class point; the answer comes through colored, which
  // holds point as its own parent. The fields show the direct parents only, in argument order and
  // before z.
  EXPECT_EQ(isa("point"), 1);
  EXPECT_EQ(isa("mark"), 1);
  EXPECT_EQ(isa("colored"), 1);
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "colored");
  ASSERT_EQ(getFieldNameAt(c, 0, 2, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "mark");
  ASSERT_EQ(getFieldNameAt(c, 0, 3, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "z");
}

TEST_F(ObjectTest, ClassErrors) {
  // class(struct('x', 1), 'point', 42): 49.
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, "point"), stOk);
  ASSERT_EQ(pushRealScalar(c, 42), stOk);
  // The refused arguments remain on the stack for the error handling, so each block of this test
  // ends by dropping whatever is left before it builds the next call.
  EXPECT_EQ(exec(RUX_op_class, 3), stNonObjectArg);
  dropValues(c, 0, values());
  // class(struct('x', 1), 'c', s, s): 38.
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, "c"), stOk);
  pushPoint();
  pushPoint();
  // Each parent would become a field named after its class, so two parents of class point would
  // give two fields of the same name. The next block reaches the same clash from the other side,
  // with a field of the structure itself called point.
  EXPECT_EQ(exec(RUX_op_class, 4), stUndefField);
  dropValues(c, 0, values());
  // A parent named like a field: 38.
  ASSERT_EQ(pushStruct(c, {{"point", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, "c"), stOk);
  pushPoint();
  EXPECT_EQ(exec(RUX_op_class, 3), stUndefField);
  dropValues(c, 0, values());
  // class(1, 'point'): 43.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushStr(c, "point"), stOk);
  EXPECT_EQ(exec(RUX_op_class, 2), stWrongTypeArg);
  dropValues(c, 0, values());
  // A name of 33 characters: 117; of 32: accepted.
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, std::string(33, 'n')), stOk);
  EXPECT_EQ(exec(RUX_op_class, 2), stNameTooLong);
  dropValues(c, 0, values());
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  // This pair of calls fixes the limit on both sides: a name of 32 characters is taken and comes
  // back whole, one more is refused.
  ASSERT_EQ(pushStr(c, std::string(32, 'n')), stOk);
  EXPECT_EQ(exec(RUX_op_class, 2), stOk);
  EXPECT_EQ(className(), std::string(32, 'n'));
  dropValues(c, 0, values());
  // A name that is no text: 42.
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushRealScalar(c, 5), stOk);
  EXPECT_EQ(exec(RUX_op_class, 2), stWrongType);
  dropValues(c, 0, values());
  // Parents for a cell array would break its dimension record: refused.
  const int32_t d[2] = {1, 1};
  ASSERT_EQ(pushNewCellArray(c, 2, d), stOk);
  ASSERT_EQ(pushStr(c, ""), stOk);
  pushPoint();
  EXPECT_EQ(exec(RUX_op_class, 3), stWrongTypeArg);
  dropValues(c, 0, values());
  // No room for the parent's copy: 3, and the operands stay as they were.
  EngineBlock small(16 * 1024);
  EngineContext* sc = small.ctx;
  // The helpers and the capturing lambdas use the member c, so the small engine is put in its
  // place for this block. The swap at the end restores the fixture's own engine, which has to be
  // back in c before small goes out of scope.
  std::swap(c, sc);
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, "c"), stOk);
  // The parent carries 100 doubles so that its copy is by far the largest piece of memory the call
  // needs; the small values around it cannot blur the limit.
  ASSERT_EQ(pushStruct(c, {{"big", [this] { return pushMatrix(c, 1, 100, Values(100, 1.0)); }}}), stOk);
  ASSERT_EQ(pushStr(c, "p"), stOk);
  ASSERT_EQ(exec(RUX_op_class, 2), stOk);
  const int32_t parentUnits = valueHeaderAt(c, 0)->w1;
  int32_t freeBytes = 0;
  freeDataSpace(c, &freeBytes, nullptr);
  // The filler leaves no more than parentUnits + 1 units of 8 bytes, less what it needs for itself
  // besides its elements. With 8000 free bytes and a parent of 120 units it would have 1000 - 120
  // - 1 = 879 elements. The free space has to be measured after the arguments are in place, or the
  // filler would not match it.
  ASSERT_EQ(pushMatrix(c, 1, freeBytes / 8 - parentUnits - 1, {}), stOk);
  // The call takes its three arguments from the top, so the filler may not lie there. Rolling four
  // values by three moves it to the bottom and leaves structure, name and parent in their order
  // above it.
  rollValues(c, 4, 3);  // the filler below the arguments
  // With the filler at the bottom, the parent is at position 0, the name at 1 and the structure at
  // 2. Its size is noted before the call so that it can be recognised afterwards, when the failed
  // call has left the operands in another order.
  const int32_t structUnits = valueHeaderAt(c, 2)->w1;
  EXPECT_EQ(exec(RUX_op_class, 3), stDataOverflow);
  // All four values must still be there: the filler and the three arguments. An overflow found
  // halfway may not lose an operand.
  EXPECT_EQ(values(), 4);
  EXPECT_EQ(valueHeaderAt(c, 0)->w1, structUnits);  // s rolled to the top, unchanged
  std::swap(c, sc);
}

TEST_F(ObjectTest, EmptyNameLeavesStructure) {
  ASSERT_EQ(pushStruct(c, {{"x", [this] { return pushRealScalar(c, 1); }}}), stOk);
  ASSERT_EQ(pushStr(c, ""), stOk);
  ASSERT_EQ(exec(RUX_op_class, 2), stOk);
  EXPECT_EQ(className(), "struct");
  EXPECT_EQ(isobject(), 0);
}

// The name has to be the exact class name: case counts, there are no groups such as "numeric", and
// no aliases such as "float". A name far beyond the length an object's class may have is simply no
// match and gives 0, whereas building a class with such a name is an error. A name that is not
// text answers stWrongType.
TEST_F(ElementaryTest, IsaOfValues) {
  struct Case {
    std::function<int32_t(EngineContext*)> x;
    const char* name;
    int result;
  };
  const Case cases[] = {
      {D(1), "double", 1},
      {D(1), "Double", 0},
      {D(1), "numeric", 0},
      {D(1), "", 0},
      {S("a"), "char", 1},
      {L({1}), "logical", 1},
      {I(1, true, 1), "uint8", 1},
      {I(1, true, 1), "int8", 0},
      {F(1), "single", 1},
      {F(1), "float", 0},
      {[](EngineContext* c) { return pushTextList(c, {}); }, "list", 1},
      {D(1), "a name far longer than any class name could ever be, and then some more", 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.x(c), stOk);
    ASSERT_EQ(pushStr(c, t.name), stOk);
    ASSERT_EQ(exec(RUX_op_isa), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(topBool(), t.result);
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  EXPECT_EQ(exec(RUX_op_isa), stWrongType);
}

class MethodsTest : public ElementaryTest {
 protected:
  // The host is built on the fixture's engine, which the base class has already set up when
  // members of this class are initialised. The tests read from it what the methods opcode prints.
  TestHost host{c};

  // A function row {name, library, no code, class}.
  void addRow(const char* fn, const char* cls, bool isPrivate = false) {
    // The row is written straight into the engine's function table, so no code has to be loaded.
    // The capacity is checked first because nothing else guards the write. A failed assertion
    // leaves this helper only, and the row is then not counted.
    ASSERT_LT(c->functionCount, c->functionCapacity);
    int32_t name = 0, klass = 0;
    ASSERT_EQ(poolName(c, fn, int32_t(std::strlen(fn)), 32, &name), stOk);
    if (cls) {
      ASSERT_EQ(poolName(c, cls, int32_t(std::strlen(cls)), 32, &klass), stOk);
    }
    int32_t* row = reinterpret_cast<int32_t*>(c->codeArea) + 4 * c->functionCount;
    // Go by the slots as they are used here: the pooled function name is stored in frKind, the
    // private mark is the top bit of frName, and frScope holds the pooled class name, or 0 for a
    // function of no class. Each row takes four words.
    row[frKind] = name;
    row[frName] = isPrivate ? int32_t(0x80000000u) : 0;
    row[frValue] = 0;
    row[frScope] = klass;
    // The count goes up last, after the four words are written, so the table does not include a
    // half-filled row.
    ++c->functionCount;
  }

  std::vector<std::string> topTextList() {
    std::vector<std::string> r;
    int32_t count = 0;
    EXPECT_EQ(getList(c, 0, &count, nullptr), stOk);
    EXPECT_EQ(valueHeaderAt(c, 0)->w2, lkPlainList);
    for (int32_t i = 1; i <= count; ++i) {
      // Elements are counted from 1. Each one is put on top, read and dropped again, so the list
      // is back at position 0 for the next turn.
      EXPECT_EQ(pushListElement(c, 0, i), stOk);
      r.push_back(topText());
      dropValues(c, 0, 1);
    }
    return r;
  }
};

TEST_F(MethodsTest, ListsTheMethodsOfAClass) {
  // The rows are mixed on purpose: a function of no class, a private method and a method of
  // another class stand between the ones expected. The listing has to skip these and keep the
  // order of the table, which gives point, plus, disp.
  addRow("point", "point");
  addRow("helper", nullptr);
  addRow("plus", "point");
  addRow("secret", "point", true);
  addRow("disp", "point");
  addRow("area", "circle");

  ASSERT_EQ(pushStr(c, "point"), stOk);
  // For this opcode the second argument of exec is the number of results wanted. With 1 a list is
  // left on the stack and with 0 the names are printed and nothing is left; -1, used further down,
  // prints them and leaves the void value.
  ASSERT_EQ(exec(RUX_op_methods, 1), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topTextList(), (std::vector<std::string>{"point", "plus", "disp"}));
  dropValues(c, 0, 1);

  ASSERT_EQ(pushStr(c, "point"), stOk);
  ASSERT_EQ(exec(RUX_op_methods, 0), stOk);
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(host.text(1), "point\nplus\ndisp\n");
  // The host collects its output, so it is cleared before the next call; otherwise the following
  // comparison would still see the names printed here.
  host.clearOutput();

  // A statement call leaves the void value.
  ASSERT_EQ(pushStr(c, "circle"), stOk);
  ASSERT_EQ(exec(RUX_op_methods, -1), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, int32_t(vfVoid));
  EXPECT_EQ(host.text(1), "area\n");
  dropValues(c, 0, 1);
  host.clearOutput();

  // A pooled name without methods prints nothing.
  ASSERT_EQ(pushStr(c, "helper"), stOk);
  // "helper" is in the name pool as a function but no row has it as its class. That counts as a
  // class with no methods, so nothing is printed; a name that was not pooled at all gets a
  // message, as the next test shows.
  ASSERT_EQ(exec(RUX_op_methods, 0), stOk);
  EXPECT_EQ(host.text(1), "");
}

TEST_F(MethodsTest, UnknownClass) {
  ASSERT_EQ(pushStr(c, "nosuchclass"), stOk);
  ASSERT_EQ(exec(RUX_op_methods, 0), stOk);
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(host.text(1), "No method for class nosuchclass\n");
  // The raw output has a carriage return before the line feed, while text() gives the line feed
  // alone. Checking both fixes the line ending that is really sent.
  EXPECT_EQ(host.raw[1], "No method for class nosuchclass\r\n");
  ASSERT_EQ(pushStr(c, "nosuchclass"), stOk);
  // When a result is wanted the unknown class is no error and prints no message that the test
  // looks for: the answer is an empty list.
  ASSERT_EQ(exec(RUX_op_methods, 1), stOk);
  EXPECT_EQ(topTextList(), std::vector<std::string>{});
  dropValues(c, 0, 1);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_methods, 1), stWrongType);
}

TEST_F(MethodsTest, ExtensionClassMethods) {
  WidgetTable table;
  ASSERT_EQ(registerFunctionTable(c, table.rows, false), stOk);
  // The extension's methods come from the registered rows and not from the function table. The row
  // that names the class is left out, so widget itself is not listed, whereas point, a function
  // row of class point, is. Gadget has a class row and no methods, which gives empty output and
  // not the message for an unknown class.
  ASSERT_EQ(pushStr(c, "widget"), stOk);
  ASSERT_EQ(exec(RUX_op_methods, 1), stOk);
  EXPECT_EQ(topTextList(), (std::vector<std::string>{"plus", "disp"}));
  dropValues(c, 0, 1);
  ASSERT_EQ(pushStr(c, "gadget"), stOk);
  ASSERT_EQ(exec(RUX_op_methods, 0), stOk);
  EXPECT_EQ(host.text(1), "");
}

// ===========================================================================
// Character tests and case conversion

TEST_F(ElementaryTest, CharacterClasses) {
  // The codes are chosen at the edges of the ranges: @ and [ lie just outside A to Z, the
  // backquote and { just outside a to z, / and : just outside the digits. A bound that is off by
  // one changes at least one of these answers. For blanks 9, 10 and 32 count, while 11, 12 and 13
  // do not.
  struct Case {
    const char* what;
    std::vector<uint16_t> codes;
    int32_t opcode;
    std::vector<int> result;
  };
  const Case cases[] = {
      {"isletter('aZ1_')", {'a', 'Z', '1', '_'}, RUX_op_isletter, {1, 1, 0, 0}},
      {"isletter('@[`{')", {'@', '[', '`', '{'}, RUX_op_isletter, {0, 0, 0, 0}},
      {"isdigit('a1')", {'a', '1'}, RUX_op_isdigit, {0, 1}},
      {"isdigit('/09:')", {'/', '0', '9', ':'}, RUX_op_isdigit, {0, 1, 1, 0}},
      {"isspace([97 32 98 9 13])", {97, 32, 98, 9, 13}, RUX_op_isspace, {0, 1, 0, 1, 0}},
      {"isspace(LF VT FF)", {10, 11, 12}, RUX_op_isspace, {1, 0, 0}},
      // The low byte decides.
      {"isdigit(0x130)", {0x130}, RUX_op_isdigit, {1}},
      {"isletter(0x141)", {0x141}, RUX_op_isletter, {1}},
      {"isspace(0x120)", {0x120}, RUX_op_isspace, {1}},
      {"isletter(0xE9)", {0xE9}, RUX_op_isletter, {0}},
      {"isletter('')", {}, RUX_op_isletter, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(pushCodes(c, t.codes), stOk);
    ASSERT_EQ(exec(t.opcode), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(topLogical(), t.result);
    dropValues(c, 0, 1);
  }
  // isletter(['ab';'c1']) keeps the 2x2 shape.
  ASSERT_EQ(pushCharArray(c, {2, 2}, {'a', 'b', 'c', '1'}), stOk);
  // A matrix of characters is tested in place of a row, with its codes in row order; the answer
  // for the digit is the last element, and the 2x2 shape must carry over to the logical result.
  ASSERT_EQ(exec(RUX_op_isletter), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topLogical(), (std::vector<int>{1, 1, 1, 0}));
  dropValues(c, 0, 1);
  // The numbers 65 are the code of a letter, yet a double or a uint16 is not taken as text. The
  // refused value has to stay on the stack, so the count is checked as well.
  for (int32_t opcode : {RUX_op_isletter, RUX_op_isdigit, RUX_op_isspace, RUX_op_upper, RUX_op_lower,
                         RUX_op_deblank, RUX_op_strtrim}) {
    for (const auto& push :
         std::vector<std::function<int32_t(EngineContext*)>>{D(65), L({1}), I(2, true, 65), [](EngineContext* c) {
                                                               return pushTextList(c, {"a"});
                                                             }}) {
      ASSERT_EQ(push(c), stOk);
      EXPECT_EQ(exec(opcode), stWrongTypeArg);
      EXPECT_EQ(values(), 1);
      dropValues(c, 0, 1);
    }
  }
}

TEST_F(ElementaryTest, CaseConversion) {
  ASSERT_EQ(pushStr(c, "abc1"), stOk);
  // The position of the data end is kept to show that conversion changes the codes where they lie:
  // the result has the same length as the operand.
  const int32_t top = c->dataTop;
  ASSERT_EQ(exec(RUX_op_upper), stOk);
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(topText(), "ABC1");
  ASSERT_EQ(exec(RUX_op_lower), stOk);
  EXPECT_EQ(topText(), "abc1");
  dropValues(c, 0, 1);
  // Only A-Z and a-z change; the whole 16-bit code counts.
  ASSERT_EQ(pushCharArray(c, {2, 3}, {'@', '[', '`', '{', 0xE9, 0x161}), stOk);
  // 0x161 has the low byte of the letter a, and isletter does count such a code by its low byte.
  // Case conversion must not: if it looked at the low byte alone, this element would change. The
  // other codes are the neighbours of the letter ranges.
  ASSERT_EQ(exec(RUX_op_upper), stOk);
  EXPECT_EQ(topCodes(), (std::u16string{u'@', u'[', u'`', u'{', char16_t(0xE9), char16_t(0x161)}));
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3}));
  ASSERT_EQ(exec(RUX_op_lower), stOk);
  EXPECT_EQ(topCodes(), (std::u16string{u'@', u'[', u'`', u'{', char16_t(0xE9), char16_t(0x161)}));
}

// ===========================================================================
// strcmp, strcmpi, findstr, strmatch

TEST_F(ElementaryTest, Strcmp) {
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> a, b;
    // Since -1 stands for no count, that count itself cannot be tried from this table; the row
    // with -4 covers the negative ones.
    int32_t n;  // -1: no third argument
    int32_t opcode;
    int32_t status;
    int result;
  };
  // This makes the text as a column, n by 1. Shape does not matter to the comparison, only the
  // codes in their order, so 'ab' equals the column of a and b.
  auto col = [](const char* s) {
    return [s](EngineContext* c) {
      std::vector<uint16_t> codes(s, s + std::strlen(s));
      return pushCharArray(c, {int32_t(codes.size()), 1}, codes);
    };
  };
  // A count limits the comparison to the first n characters, but a text that ends sooner must end
  // in both: 'a' and 'abc' differ at n = 2, while 'ab' and 'ab' agree at n = 5. A count of 0 or
  // less compares nothing and gives 1. In the strcmpi row, [ and { are 32 apart just like a
  // capital and its small letter, so folding must be limited to letters.
  const Case cases[] = {
      {"strcmp('abc', 'abc')", S("abc"), S("abc"), -1, RUX_op_strcmp, stOk, 1},
      {"strcmp('abc', 'abcd')", S("abc"), S("abcd"), -1, RUX_op_strcmp, stOk, 0},
      {"strcmp('abc', 'abd', 2)", S("abc"), S("abd"), 2, RUX_op_strcmp, stOk, 1},
      {"strcmp('abc', 'abd', 3)", S("abc"), S("abd"), 3, RUX_op_strcmp, stOk, 0},
      {"strcmp('a', 'abc', 2)", S("a"), S("abc"), 2, RUX_op_strcmp, stOk, 0},
      {"strcmp('ab', 'ab', 5)", S("ab"), S("ab"), 5, RUX_op_strcmp, stOk, 1},
      {"strcmp('abc', 'xyz', 0)", S("abc"), S("xyz"), 0, RUX_op_strcmp, stOk, 1},
      {"strcmp('abc', 'xyz', -4)", S("abc"), S("xyz"), -4, RUX_op_strcmp, stOk, 1},
      {"strcmpi('ABC', 'abc')", S("ABC"), S("abc"), -1, RUX_op_strcmpi, stOk, 1},
      {"strcmpi('AB[', 'ab{')", S("AB["), S("ab{"), -1, RUX_op_strcmpi, stOk, 0},
      {"strcmp('ABC', 'abc')", S("ABC"), S("abc"), -1, RUX_op_strcmp, stOk, 0},
      {"strcmp('ab', ['a';'b'])", S("ab"), col("ab"), -1, RUX_op_strcmp, stOk, 1},
      {"strcmp('', '')", S(""), S(""), -1, RUX_op_strcmp, stOk, 1},
      {"strcmp('a', 97)", S("a"), D(97), -1, RUX_op_strcmp, stWrongTypeArg, 0},
      {"strcmp({'a'}, 'a')", [](EngineContext* c) { return pushTextList(c, {"a"}); }, S("a"), -1, RUX_op_strcmp,
       stWrongTypeArg, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.a(c), stOk);
    ASSERT_EQ(t.b(c), stOk);
    int32_t nargin = 2;
    if (t.n != -1) {
      ASSERT_EQ(pushRealScalar(c, t.n), stOk);
      nargin = 3;
    }
    ASSERT_EQ(exec(t.opcode, nargin), t.status);
    if (t.status == stOk) {
      EXPECT_EQ(values(), 1);
      EXPECT_EQ(topBool(), t.result);
    }
    dropValues(c, 0, values());
  }
  // A count that is not a real integer-valued scalar: 43.
  for (const auto& n : std::vector<std::function<int32_t(EngineContext*)>>{D(1.5), Z(1, 1), R({1, 2}), S("a")}) {
    ASSERT_EQ(pushStr(c, "ab"), stOk);
    ASSERT_EQ(pushStr(c, "ab"), stOk);
    ASSERT_EQ(n(c), stOk);
    EXPECT_EQ(exec(RUX_op_strcmp, 3), stWrongTypeArg);
    EXPECT_EQ(values(), 3);
    dropValues(c, 0, 3);
  }
}

TEST_F(ElementaryTest, Findstr) {
  struct Case {
    const char* s;
    const char* t;
    Values result;
  };
  // Positions count from 1 and matches may overlap: in "aaaa" the text "aa" is tried at 4 - 2 + 1
  // = 3 places and found at each. A pattern longer than the text has no place to be tried.
  const Case cases[] = {
      {"abababa", "aba", {1, 3, 5}}, {"ab", "abc", {}},         {"abc", "", {1, 2, 3, 4}}, {"", "", {1}},
      {"abc", "abc", {1}},           {"aaaa", "aa", {1, 2, 3}}, {"xyz", "a", {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.s) + " / " + t.t);
    ASSERT_EQ(pushStr(c, t.s), stOk);
    ASSERT_EQ(pushStr(c, t.t), stOk);
    ASSERT_EQ(exec(RUX_op_findstr), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(topRe(), t.result);
    // No match gives an empty value of 0x0, not 1x0, so an empty result needs its own expected
    // shape.
    EXPECT_EQ(topDims(), t.result.empty() ? (std::vector<int32_t>{0, 0})
                                          : (std::vector<int32_t>{1, int32_t(t.result.size())}));
    EXPECT_TRUE(topIm().empty());
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(pushStr(c, "ab"), stOk);
  ASSERT_EQ(pushRealScalar(c, 97), stOk);
  EXPECT_EQ(exec(RUX_op_findstr), stWrongTypeArg);
  EXPECT_EQ(values(), 2);
}

TEST_F(ElementaryTest, Strmatch) {
  // The rows are joined one after the other, which is the storage order of a character matrix. The
  // width is taken from the first string, so all of them must have the same length.
  auto rows = [](std::vector<const char*> r) {
    return [r](EngineContext* c) {
      std::vector<uint16_t> codes;
      for (const char* s : r)
        for (const char* p = s; *p; ++p) codes.push_back(uint16_t(*p));
      const int32_t cols = r.empty() ? 0 : int32_t(std::strlen(r[0]));
      return pushCharArray(c, {int32_t(r.size()), cols}, codes);
    };
  };
  auto list = [](std::vector<std::string> items) {
    return [items](EngineContext* c) { return pushTextList(c, items); };
  };
  struct Case {
    const char* what;
    std::function<int32_t(EngineContext*)> str, strs;
    const char* opt;  // null: two arguments
    int32_t status;
    double result;
  };
  // The answer is the number of the first match, counted from 1, or 0 for none. Without an option
  // the text need only begin the row or element: 'b' matches "bc" as element 2, while with "exact"
  // it takes element 3. A text longer than the rows cannot match. The option may be shortened to
  // 'e' but keeps its case, so "Exact" is unknown.
  const Case cases[] = {
      {"strmatch('ab', ['abc';'xab';'abd'])", S("ab"), rows({"abc", "xab", "abd"}), nullptr, stOk, 1},
      {"strmatch('ab', ['xbc';'xab';'abd'])", S("ab"), rows({"xbc", "xab", "abd"}), nullptr, stOk, 3},
      {"strmatch('ab', ['abc';'abd'], 'exact')", S("ab"), rows({"abc", "abd"}), "exact", stOk, 0},
      {"strmatch('abd', ['abc';'abd'], 'e')", S("abd"), rows({"abc", "abd"}), "e", stOk, 2},
      {"strmatch('zz', ['abc';'abd'])", S("zz"), rows({"abc", "abd"}), nullptr, stOk, 0},
      {"strmatch('abcd', ['abc';'abd'])", S("abcd"), rows({"abc", "abd"}), nullptr, stOk, 0},
      {"strmatch('', ['abc'])", S(""), rows({"abc"}), nullptr, stOk, 1},
      {"strmatch('a', '')", S("a"), S(""), nullptr, stOk, 0},
      {"strmatch('b', L)", S("b"), list({"a", "bc", "b"}), nullptr, stOk, 2},
      {"strmatch('b', L, 'exact')", S("b"), list({"a", "bc", "b"}), "exact", stOk, 3},
      {"strmatch('b', L, '')", S("b"), list({"a", "bc", "b"}), "", stOk, 2},
      {"strmatch('', L)", S(""), list({"a", "bc"}), nullptr, stOk, 1},
      {"strmatch('', L, 'exact')", S(""), list({"a", "", "b"}), "exact", stOk, 2},
      {"strmatch('a', {})", S("a"), list({}), nullptr, stOk, 0},
      {"strmatch('a', L, 'x')", S("a"), list({"a", "bc", "b"}), "x", stUnknownOpt, 0},
      {"strmatch('a', L, 'Exact')", S("a"), list({"a"}), "Exact", stUnknownOpt, 0},
      {"strmatch(1, L)", D(1), list({"a"}), nullptr, stWrongTypeArg, 0},
      {"strmatch('a', 1)", S("a"), D(1), nullptr, stWrongTypeArg, 0},
      {"strmatch('a', cell)", S("a"),
       [](EngineContext* c) {
         const int32_t d[2] = {1, 1};
         return pushNewCellArray(c, 2, d);
       },
       nullptr, stWrongTypeArg, 0},
      {"strmatch('a', struct)", S("a"),
       [](EngineContext* c) {
         return pushStruct(c, {{"x", [c] { return pushStr(c, "a"); }}});
       },
       nullptr, stWrongTypeArg, 0},
      {"strmatch('b', {'a', 1, 'b'})", S("b"),
       [](EngineContext* c) {
         // The element that is no text stands between the texts, before the match, so the search
         // reaches it and fails with stWrongType. The next row puts the match first and shows the
         // opposite.
         pushStr(c, "a");
         (void)pushRealScalar(c, 1);  // setup: the engine has room for it
         pushStr(c, "b");
         return makeList(c, 3, 0, nullptr, 0);
       },
       nullptr, stWrongType, 0},
      // The elements after the first match are not looked at.
      {"strmatch('a', {'a', 1})", S("a"),
       [](EngineContext* c) {
         pushStr(c, "a");
         (void)pushRealScalar(c, 1);  // setup: the engine has room for it
         return makeList(c, 2, 0, nullptr, 0);
       },
       nullptr, stOk, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(t.str(c), stOk);
    ASSERT_EQ(t.strs(c), stOk);
    int32_t nargin = 2;
    if (t.opt) {
      ASSERT_EQ(pushStr(c, t.opt), stOk);
      nargin = 3;
    }
    ASSERT_EQ(exec(RUX_op_strmatch, nargin), t.status);
    if (t.status == stOk) {
      EXPECT_EQ(values(), 1);
      // The result is compared as a double scalar, also when it is 0, so no match is not an empty
      // value here as it is with findstr.
      EXPECT_EQ(topRe(), Values{t.result});
      EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 1}));
    }
    dropValues(c, 0, values());
  }
  // An option that is no text: 42.
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(pushStr(c, "a"), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_strmatch, 3), stWrongType);
}

// Both functions treat a matrix as one run of codes in row order and return a row: ['ab ';'cd ']
// is "ab cd " and loses just its last blank, and blanks between the rows stay inside. Codes 32, 9,
// 13 and 0 are trimmed, but 11 is kept. If nothing remains the result is 0x0.
TEST_F(ElementaryTest, TrimBlanks) {
  struct Case {
    const char* what;
    std::vector<int32_t> dims;
    std::vector<uint16_t> codes;
    int32_t opcode;
    std::string result;
  };
  const Case cases[] = {
      {"deblank([32 32 97 98 32 9 0])", {1, 7}, {32, 32, 97, 98, 32, 9, 0}, RUX_op_deblank, "  ab"},
      {"strtrim([32 32 97 98 32 13])", {1, 6}, {32, 32, 97, 98, 32, 13}, RUX_op_strtrim, "ab"},
      {"deblank('   ')", {1, 3}, {32, 32, 32}, RUX_op_deblank, ""},
      {"strtrim('')", {0, 0}, {}, RUX_op_strtrim, ""},
      {"deblank(['ab ';'cd '])", {2, 3}, {'a', 'b', ' ', 'c', 'd', ' '}, RUX_op_deblank, "ab cd"},
      {"strtrim(['  a';'b  '])", {2, 3}, {' ', ' ', 'a', 'b', ' ', ' '}, RUX_op_strtrim, "ab"},
      {"strtrim(['a  ';'  b'])", {2, 3}, {'a', ' ', ' ', ' ', ' ', 'b'}, RUX_op_strtrim, "a    b"},
      {"strtrim(2x2x2)", {2, 2, 2}, {' ', 'a', 'b', 'c', 'd', 'e', 'f', ' '}, RUX_op_strtrim, "abcdef"},
      {"deblank(vertical tab kept)", {1, 3}, {'a', 11, ' '}, RUX_op_deblank, "a\v"},
      {"strtrim(no blanks)", {1, 2}, {'o', 'k'}, RUX_op_strtrim, "ok"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(pushCharArray(c, t.dims, t.codes), stOk);
    ASSERT_EQ(exec(t.opcode), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(topText(), t.result);
    EXPECT_EQ(topDims(), t.result.empty() ? (std::vector<int32_t>{0, 0})
                                          : (std::vector<int32_t>{1, int32_t(t.result.size())}));
    // The row is bit for bit the text a push makes.
    ASSERT_EQ(pushStr(c, t.result), stOk);
    // The comparison with a fresh push covers what the text and shape alone would not show, such
    // as stray bits left in the shortened value. It uses up both operands, so a single answer
    // remains to be dropped.
    ASSERT_EQ(exec(RUX_op_same), stOk);
    EXPECT_EQ(topBool(), 1);
    dropValues(c, 0, 1);
  }
}

// ===========================================================================
// Element-wise mathematical functions

struct MathCase {
  const char* what;
  int32_t opcode;
  // An empty im pushes a real row. A given im pushes a complex one even if it is zero, and that
  // can change the answer: log1p of the real -2 is NaN, while log1p of -2+0i is i pi.
  Values re, im;          // argument (im empty: real)
  // The length of wantIm is checked as well, so an empty one demands a real result and {0} demands
  // a complex one with a zero part.
  Values wantRe, wantIm;  // result (wantIm empty: the result stays real)
  // With 0 the sign of zero counts, as the comparison is by bits; NaN is the one exception, where
  // any NaN will do.
  double tolerance;       // 0: bit for bit
};

// Some rows fix a choice. Rounding is the floor of x + 0.5, so -2.5 gives -2 and -0.4 gives +0,
// not -0. One element outside the real domain makes the row complex, so sqrt([4 -4]) has the
// imaginary parts 0 and 2. For arguments above 1, asin has a negative imaginary part and acos the
// opposite one, so that their sum stays pi/2. The arguments of 1e200 and 1e-200 would overflow or
// vanish when squared, and tan(1+1000i) would overflow in its parts; the results must still be
// finite.
const MathCase kMathCases[] = {
    // Rounding.
    {"round(2.5)", RUX_op_round, {2.5}, {}, {3}, {}, 0},
    {"round(-2.5)", RUX_op_round, {-2.5}, {}, {-2}, {}, 0},
    {"round(-0.4)", RUX_op_round, {-0.4}, {}, {0}, {}, 0},
    {"round([0.5 1.49 NaN Inf])", RUX_op_round, {0.5, 1.49, kNaN, kInf}, {}, {1, 1, kNaN, kInf}, {}, 0},
    {"fix(-2.7)", RUX_op_fix, {-2.7}, {}, {-2}, {}, 0},
    {"fix(2.7)", RUX_op_fix, {2.7}, {}, {2}, {}, 0},
    {"fix(NaN)", RUX_op_fix, {kNaN}, {}, {kNaN}, {}, 0},
    {"floor(3.5-2i)", RUX_op_floor, {3.5}, {-2}, {3}, {-2}, 0},
    {"floor(-0.5+0.5i)", RUX_op_floor, {-0.5}, {0.5}, {-1}, {0}, 0},
    {"ceil(-0.5)", RUX_op_ceil, {-0.5}, {}, {-0.0}, {}, 0},
    {"ceil(1.2+2.1i)", RUX_op_ceil, {1.2}, {2.1}, {2}, {3}, 0},
    {"fix(-1.5-2.5i)", RUX_op_fix, {-1.5}, {-2.5}, {-1}, {-2}, 0},
    {"round(2.5-2.5i)", RUX_op_round, {2.5}, {-2.5}, {3}, {-2}, 0},
    // Exponentials, logarithms and the square root.
    {"exp(0)", RUX_op_exp, {0}, {}, {1}, {}, 0},
    {"exp(1)", RUX_op_exp, {1}, {}, {2.718281828459045}, {}, 1e-15},
    {"exp(i*pi)", RUX_op_exp, {0}, {kPi}, {-1}, {1.2246467991473532e-16}, 1e-15},
    {"exp(1+1i)", RUX_op_exp, {1}, {1}, {1.4686939399158851}, {2.2873552871788423}, 1e-15},
    {"sqrt([4 -4])", RUX_op_sqrt, {4, -4}, {}, {2, 0}, {0, 2}, 0},
    {"sqrt(-0)", RUX_op_sqrt, {-0.0}, {}, {-0.0}, {}, 0},
    {"sqrt(-1)", RUX_op_sqrt, {-1}, {}, {0}, {1}, 0},
    {"sqrt([-4 1i])", RUX_op_sqrt, {-4, 0}, {0, 1}, {0, 0.7071067811865476}, {2, 0.7071067811865476}, 1e-15},
    {"sqrt(3+4i)", RUX_op_sqrt, {3}, {4}, {2}, {1}, 1e-15},
    {"sqrt(-3-4i)", RUX_op_sqrt, {-3}, {-4}, {1}, {-2}, 1e-15},
    {"sqrt(0+0i)", RUX_op_sqrt, {0}, {0}, {0}, {0}, 0},
    {"sqrt(NaN)", RUX_op_sqrt, {kNaN}, {}, {kNaN}, {}, 0},
    {"log(-1)", RUX_op_log, {-1}, {}, {0}, {3.141592653589793}, 0},
    {"log(0)", RUX_op_log, {0}, {}, {-kInf}, {}, 0},
    {"log(-0)", RUX_op_log, {-0.0}, {}, {-kInf}, {}, 0},
    {"log([1 -1 e])", RUX_op_log, {1, -1, 2.718281828459045}, {}, {0, 0, 1}, {0, kPi, 0}, 1e-15},
    {"log(1i)", RUX_op_log, {0}, {1}, {0}, {1.5707963267948966}, 0},
    {"log(-1+0i)", RUX_op_log, {-1}, {0}, {0}, {kPi}, 0},
    {"log(1e200+1e200i)", RUX_op_log, {1e200}, {1e200}, {460.86359218908913}, {0.7853981633974483}, 1e-13},
    {"log(1e-200i)", RUX_op_log, {0}, {1e-200}, {-460.51701859880916}, {1.5707963267948966}, 1e-13},
    {"log10(-10)", RUX_op_log10, {-10}, {}, {1}, {1.3643763538418412}, 0},
    {"log10(100)", RUX_op_log10, {100}, {}, {2}, {}, 0},
    {"log10(10i)", RUX_op_log10, {0}, {10}, {1}, {0.6821881769209206}, 1e-15},
    {"log2(-1)", RUX_op_log2, {-1}, {}, {0}, {4.532360141827194}, 0},
    {"log2(8)", RUX_op_log2, {8}, {}, {3}, {}, 1e-15},
    {"log2(2i)", RUX_op_log2, {0}, {2}, {1}, {2.266180070913597}, 1e-15},
    {"expm1(1e-20)", RUX_op_expm1, {1e-20}, {}, {1e-20}, {}, 0},
    {"expm1(-1000)", RUX_op_expm1, {-1000}, {}, {-1}, {}, 0},
    {"expm1(1e-10)", RUX_op_expm1, {1e-10}, {}, {1.00000000005e-10}, {}, 1e-15},
    {"expm1(1)", RUX_op_expm1, {1}, {}, {1.718281828459045}, {}, 1e-15},
    {"expm1(1000)", RUX_op_expm1, {1000}, {}, {kInf}, {}, 0},
    {"expm1(1e-20i)", RUX_op_expm1, {0}, {1e-20}, {-5e-41}, {1e-20}, 0},
    {"expm1(1e-10+1e-10i)", RUX_op_expm1, {1e-10}, {1e-10}, {1e-10}, {1.00000000010e-10}, 1e-9},
    {"expm1(-1000+0i)", RUX_op_expm1, {-1000}, {0}, {-1}, {0}, 0},
    {"expm1(i*pi)", RUX_op_expm1, {0}, {kPi}, {-2}, {1.2246467991473532e-16}, 1e-15},
    {"log1p(1e-20)", RUX_op_log1p, {1e-20}, {}, {1e-20}, {}, 0},
    {"log1p(-1)", RUX_op_log1p, {-1}, {}, {-kInf}, {}, 0},
    {"log1p(-2)", RUX_op_log1p, {-2}, {}, {kNaN}, {}, 0},
    {"log1p(1)", RUX_op_log1p, {1}, {}, {0.6931471805599453}, {}, 1e-15},
    {"log1p(Inf)", RUX_op_log1p, {kInf}, {}, {kInf}, {}, 0},
    {"log1p(1e-20i)", RUX_op_log1p, {0}, {1e-20}, {0}, {1e-20}, 1e-15},
    {"log1p(-2+0i)", RUX_op_log1p, {-2}, {0}, {0}, {kPi}, 1e-15},
    {"log1p(1+1i)", RUX_op_log1p, {1}, {1}, {0.8047189562170501}, {0.4636476090008061}, 1e-15},
    // Circular functions.
    {"sin(pi/2)", RUX_op_sin, {1.5707963267948966}, {}, {1}, {}, 0},
    {"cos(0)", RUX_op_cos, {0}, {}, {1}, {}, 0},
    {"tan(pi/4)", RUX_op_tan, {0.7853981633974483}, {}, {1}, {}, 1e-15},
    {"sin(1+1i)", RUX_op_sin, {1}, {1}, {1.2984575814159773}, {0.6349639147847361}, 1e-15},
    {"cos(1+1i)", RUX_op_cos, {1}, {1}, {0.8337300251311491}, {-0.9888977057628651}, 1e-15},
    {"tan(1+1i)", RUX_op_tan, {1}, {1}, {0.27175258531951174}, {1.0839233273386946}, 1e-15},
    {"tan(1+1000i)", RUX_op_tan, {1}, {1000}, {0}, {1}, 0},
    {"tan(1-1000i)", RUX_op_tan, {1}, {-1000}, {0}, {-1}, 0},
    {"sec(0)", RUX_op_sec, {0}, {}, {1}, {}, 0},
    {"csc(pi/2)", RUX_op_csc, {1.5707963267948966}, {}, {1}, {}, 0},
    {"cot(pi/4)", RUX_op_cot, {0.7853981633974483}, {}, {1}, {}, 1e-15},
    {"csc([0 1i])", RUX_op_csc, {0, 0}, {0, 1}, {kInf, 0}, {0, -0.8509181282393216}, 1e-15},
    {"sec(1+1i)", RUX_op_sec, {1}, {1}, {0.4983370305551868}, {0.591083841721045}, 1e-15},
    {"asin(0.5)", RUX_op_asin, {0.5}, {}, {0.5235987755982989}, {}, 1e-15},
    {"asin(2)", RUX_op_asin, {2}, {}, {1.5707963267948966}, {-1.3169578969248166}, 1e-15},
    {"asin(-2)", RUX_op_asin, {-2}, {}, {-1.5707963267948966}, {1.3169578969248166}, 1e-15},
    {"asin([0.5 2])",
     RUX_op_asin,
     {0.5, 2},
     {},
     {0.5235987755982989, 1.5707963267948966},
     {0, -1.3169578969248166},
     1e-15},
    {"asin(NaN)", RUX_op_asin, {kNaN}, {}, {kNaN}, {kNaN}, 0},
    {"acos(2)", RUX_op_acos, {2}, {}, {0}, {1.3169578969248166}, 1e-15},
    {"acos(0.5)", RUX_op_acos, {0.5}, {}, {1.0471975511965979}, {}, 1e-15},
    {"acos(-1)", RUX_op_acos, {-1}, {}, {kPi}, {}, 0},
    {"atan(1)", RUX_op_atan, {1}, {}, {0.7853981633974483}, {}, 0},
    {"asin(1+1i)", RUX_op_asin, {1}, {1}, {0.6662394324925153}, {1.0612750619050357}, 1e-15},
    {"acos(1+1i)", RUX_op_acos, {1}, {1}, {0.9045568943023813}, {-1.0612750619050357}, 1e-15},
    {"atan(1+1i)", RUX_op_atan, {1}, {1}, {1.0172219678978514}, {0.4023594781085251}, 1e-15},
    {"asin(2+0i)", RUX_op_asin, {2}, {0}, {1.5707963267948966}, {-1.3169578969248166}, 1e-15},
    {"asec(0.5)", RUX_op_asec, {0.5}, {}, {0}, {1.3169578969248166}, 1e-15},
    {"asec(2)", RUX_op_asec, {2}, {}, {1.0471975511965979}, {}, 1e-15},
    {"acsc(2)", RUX_op_acsc, {2}, {}, {0.5235987755982989}, {}, 1e-15},
    {"acot(0)", RUX_op_acot, {0}, {}, {1.5707963267948966}, {}, 0},
    {"acot(-0)", RUX_op_acot, {-0.0}, {}, {-1.5707963267948966}, {}, 0},
    {"acot(1i*0.5)", RUX_op_acot, {0}, {0.5}, {1.5707963267948966}, {-0.5493061443340549}, 1e-15},
    {"sinc(0)", RUX_op_sinc, {0}, {}, {1}, {}, 0},
    {"sinc(-0)", RUX_op_sinc, {-0.0}, {}, {1}, {}, 0},
    {"sinc(pi)", RUX_op_sinc, {kPi}, {}, {3.8981718325193755e-17}, {}, 1e-15},
    {"sinc(2)", RUX_op_sinc, {2}, {}, {0.45464871341284085}, {}, 1e-15},
    {"sinc(0+0i)", RUX_op_sinc, {0}, {0}, {1}, {0}, 0},
    {"sinc(1i)", RUX_op_sinc, {0}, {1}, {1.1752011936438014}, {0}, 1e-15},
    // Hyperbolic functions.
    {"sinh(1)", RUX_op_sinh, {1}, {}, {1.1752011936438014}, {}, 1e-15},
    {"cosh(1)", RUX_op_cosh, {1}, {}, {1.5430806348152437}, {}, 1e-15},
    {"tanh(1)", RUX_op_tanh, {1}, {}, {0.7615941559557649}, {}, 1e-15},
    {"tanh(1000)", RUX_op_tanh, {1000}, {}, {1}, {}, 0},
    {"tanh(-1000)", RUX_op_tanh, {-1000}, {}, {-1}, {}, 0},
    {"tanh(NaN)", RUX_op_tanh, {kNaN}, {}, {kNaN}, {}, 0},
    {"coth(1000)", RUX_op_coth, {1000}, {}, {1}, {}, 0},
    {"sech(0)", RUX_op_sech, {0}, {}, {1}, {}, 0},
    {"csch(1)", RUX_op_csch, {1}, {}, {0.8509181282393216}, {}, 1e-15},
    {"sinh(1+1i)", RUX_op_sinh, {1}, {1}, {0.6349639147847361}, {1.2984575814159773}, 1e-15},
    {"cosh(1+1i)", RUX_op_cosh, {1}, {1}, {0.8337300251311491}, {0.9888977057628651}, 1e-15},
    {"tanh(1+1i)", RUX_op_tanh, {1}, {1}, {1.0839233273386946}, {0.27175258531951174}, 1e-15},
    {"tanh(1000+1i)", RUX_op_tanh, {1000}, {1}, {1}, {0}, 0},
    {"asinh(1)", RUX_op_asinh, {1}, {}, {0.881373587019543}, {}, 1e-15},
    {"asinh(-1e-10)", RUX_op_asinh, {-1e-10}, {}, {-1e-10}, {}, 1e-15},
    {"asinh(1e200)", RUX_op_asinh, {1e200}, {}, {461.2101657793691}, {}, 1e-15},
    {"asinh(-1e200)", RUX_op_asinh, {-1e200}, {}, {-461.2101657793691}, {}, 1e-15},
    {"acosh(1)", RUX_op_acosh, {1}, {}, {0}, {}, 0},
    {"acosh(2)", RUX_op_acosh, {2}, {}, {1.3169578969248166}, {}, 1e-15},
    {"acosh(1e200)", RUX_op_acosh, {1e200}, {}, {461.2101657793691}, {}, 1e-15},
    {"acosh(0.5)", RUX_op_acosh, {0.5}, {}, {0}, {1.0471975511965979}, 1e-15},
    {"acosh(-2)", RUX_op_acosh, {-2}, {}, {-1.3169578969248166}, {kPi}, 1e-15},
    {"acosh(-1)", RUX_op_acosh, {-1}, {}, {0}, {kPi}, 0},
    {"acosh([2 0.5])", RUX_op_acosh, {2, 0.5}, {}, {1.3169578969248166, 0}, {0, 1.0471975511965979}, 1e-15},
    {"atanh(2)", RUX_op_atanh, {2}, {}, {0.5493061443340549}, {1.5707963267948966}, 1e-15},
    {"atanh(1)", RUX_op_atanh, {1}, {}, {kInf}, {}, 0},
    {"atanh(-1)", RUX_op_atanh, {-1}, {}, {-kInf}, {}, 0},
    {"atanh(0.5)", RUX_op_atanh, {0.5}, {}, {0.5493061443340549}, {}, 1e-15},
    {"asinh(1+1i)", RUX_op_asinh, {1}, {1}, {1.0612750619050357}, {0.6662394324925153}, 1e-15},
    {"acosh(1+1i)", RUX_op_acosh, {1}, {1}, {1.0612750619050357}, {0.9045568943023813}, 1e-15},
    {"atanh(1+1i)", RUX_op_atanh, {1}, {1}, {0.4023594781085251}, {1.0172219678978514}, 1e-15},
    {"asech(0.5)", RUX_op_asech, {0.5}, {}, {1.3169578969248166}, {}, 1e-15},
    {"asech(2)", RUX_op_asech, {2}, {}, {0}, {1.0471975511965979}, 1e-15},
    {"acsch(1)", RUX_op_acsch, {1}, {}, {0.881373587019543}, {}, 1e-15},
    {"acoth(2)", RUX_op_acoth, {2}, {}, {0.5493061443340549}, {}, 1e-15},
    {"acoth(0.5)", RUX_op_acoth, {0.5}, {}, {0.5493061443340549}, {1.5707963267948966}, 1e-15},
    {"acoth(0)", RUX_op_acoth, {0}, {}, {0}, {1.5707963267948966}, 0},
    {"atanh(-Inf)", RUX_op_atanh, {-kInf}, {}, {0}, {1.5707963267948966}, 0},
    // The reciprocal of NaN + 0i is NaN, not the Inf of a zero divisor.
    {"acot(NaN+0i)", RUX_op_acot, {kNaN}, {0}, {kNaN}, {kNaN}, 0},
};

// The error is relative for values above 1 in size and absolute below, because the divisor is not
// less than 1. A wanted 1.22e-16 is thus met by 0 at a tolerance of 1e-15. NaN matches NaN only,
// and an infinity must agree in sign. If got is NaN where a number is wanted, the quotient is NaN
// and the caller's check for less or equal fails.
double relErr(double got, double want) {
  if (std::isnan(want)) return std::isnan(got) ? 0 : 1;
  if (std::isinf(want)) return got == want ? 0 : 1;
  const double scale = std::fabs(want) > 1 ? std::fabs(want) : 1;
  return std::fabs(got - want) / scale;
}

TEST_F(ElementaryTest, MathFunctionCases) {
  for (const MathCase& t : kMathCases) {
    SCOPED_TRACE(t.what);
    // The complex form is pushed as a row because that push keeps a zero imaginary part, whereas
    // the scalar push would make the value real.
    ASSERT_EQ(t.im.empty() ? pushRow(c, t.re) : pushComplexRow(c, t.re, t.im), stOk);
    ASSERT_EQ(exec(t.opcode), stOk);
    EXPECT_EQ(values(), 1);
    const Values re = topRe(), im = topIm();
    // The sizes are asserted before the loops, which index the result and the expected values
    // together. The second assertion also decides whether the result had to stay real, as topIm is
    // empty then.
    ASSERT_EQ(re.size(), t.wantRe.size());
    ASSERT_EQ(im.size(), t.wantIm.size()) << (t.wantIm.empty() ? "the result must stay real" : "must be complex");
    for (size_t k = 0; k < re.size(); ++k) {
      if (t.tolerance == 0) {
        // Two NaNs may differ in their bits, so they are accepted apart from the bit comparison.
        EXPECT_TRUE(sameBits(re[k], t.wantRe[k]) || (std::isnan(re[k]) && std::isnan(t.wantRe[k])))
            << "re[" << k << "] = " << re[k] << ", want " << t.wantRe[k];
      } else {
        EXPECT_LE(relErr(re[k], t.wantRe[k]), t.tolerance) << "re[" << k << "] = " << re[k];
      }
    }
    for (size_t k = 0; k < im.size(); ++k) {
      if (t.tolerance == 0) {
        EXPECT_TRUE(sameBits(im[k], t.wantIm[k]) || (std::isnan(im[k]) && std::isnan(t.wantIm[k])))
            << "im[" << k << "] = " << im[k] << ", want " << t.wantIm[k];
      } else {
        EXPECT_LE(relErr(im[k], t.wantIm[k]), t.tolerance) << "im[" << k << "] = " << im[k];
      }
    }
    dropValues(c, 0, 1);
  }
}

// The functions of the fixed formulas, checked bit for bit against the
// formula itself on a spread of arguments where it is kept (sinh and tanh
// of |x| >= 1).
TEST_F(ElementaryTest, FixedFormulasBitForBit) {
  // The arguments all have a size above 1, where sinh and tanh use the plain formula; nearer to 0
  // the difference of e and 1/e would lose digits, and the formula is not what is expected there.
  // -2.7 is outside the real domain of the two logarithms, which gives a complex result whose real
  // part is the logarithm of |x|.
  const Values xs = {1.3, -2.7, 1.9, 12.5};
  struct Formula {
    int32_t opcode;
    std::function<double(double)> f;
  };
  const Formula formulas[] = {
      {RUX_op_sinh,
       [](double x) {
         // The steps are written out as the handler must do them: one exponential, its reciprocal,
         // the difference, then the half. A mathematically equal form such as the library's sinh
         // could round differently in the last bit and break the comparison.
         double e = std::exp(x);
         return (e - 1 / e) * 0.5;
       }},
      {RUX_op_cosh,
       [](double x) {
         double e = std::exp(x);
         return (1 / e + e) * 0.5;
       }},
      {RUX_op_tanh,
       [](double x) {
         double e = std::exp(x);
         return (e - 1 / e) / (1 / e + e);
       }},
      {RUX_op_log10, [](double x) { return std::log(std::fabs(x)) * 0.4342944819032518; }},
      {RUX_op_log2, [](double x) { return std::log(std::fabs(x)) * 1.4426950408889634; }},
  };
  for (const Formula& f : formulas)
    for (double x : xs) {
      SCOPED_TRACE(std::to_string(f.opcode) + " " + std::to_string(x));
      ASSERT_EQ(pushRealScalar(c, x), stOk);
      ASSERT_EQ(exec(f.opcode), stOk);
      // Just the first real part is read, which also serves the logarithms of -2.7, whose
      // imaginary part is covered by the table above.
      EXPECT_TRUE(sameBits(topRe()[0], f.f(x)));
      dropValues(c, 0, 1);
    }
  // The complex logarithm: 0.5 log(a^2 + b^2) + atan2(b, a) i.
  ASSERT_EQ(pushComplexScalar(c, 0.3, -1.7), stOk);
  ASSERT_EQ(exec(RUX_op_log), stOk);
  // The sign of -1.7 is lost in the square, so the sum is 0.09 + 2.89 = 2.98. It remains in the
  // angle on the next line, where atan2 gets the imaginary part first and gives a negative result.
  EXPECT_TRUE(sameBits(topRe()[0], 0.5 * std::log(0.3 * 0.3 + 1.7 * 1.7)));
  EXPECT_TRUE(sameBits(topIm()[0], std::atan2(-1.7, 0.3)));
}

// A real value turns complex as a whole at its first out-of-domain element,
// in place and only once.
TEST_F(ElementaryTest, LeavingTheRealDomainMakesTheValueComplex) {
  // The third element is the first without a real root, after two have already been handled. Those
  // must keep their roots 2 and 3 with zero imaginary parts, the fourth must still be 5 and not be
  // treated twice, and -16 gives 0 and 4.
  ASSERT_EQ(pushMatrix(c, 2, 2, {4, 9, -16, 25}), stOk);
  ASSERT_EQ(exec(RUX_op_sqrt), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topRe(), (Values{2, 3, 0, 5}));
  EXPECT_EQ(topIm(), (Values{0, 0, 4, 0}));
  dropValues(c, 0, 1);
  // An N-d double array keeps its shape and becomes a complex array.
  const int32_t d[3] = {1, 2, 2};
  double* re = nullptr;
  // Elements out of the domain alternate with good ones, so the imaginary plane has to be zero at
  // 1 and 2 and pi at -1 and -2. The array has three dimensions, which a conversion through a
  // plain matrix would lose.
  ASSERT_EQ(pushNewDoubleArray(c, 3, d, &re, nullptr), stOk);
  re[0] = 1;
  re[1] = -1;
  re[2] = 2;
  re[3] = -2;
  ASSERT_EQ(exec(RUX_op_log), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(topIm(), (Values{0, kPi, 0, kPi}));
  dropValues(c, 0, 1);
  // No room for the imaginary plane: the stack error, the value stays real.
  EngineBlock small(16 * 1024);
  // The context is exchanged with the one of the small engine, so that exec and the readers work
  // on it. The second swap must run before small is destroyed, as each object has to get its own
  // context back.
  std::swap(c, small.ctx);
  int32_t freeBytes = 0;
  freeDataSpace(c, &freeBytes, nullptr);
  // The real matrix takes the free space except for 8 units of 8 bytes, which leave room for its
  // own header. With 12000 free bytes that is 1492 elements and 64 bytes over, far too little for
  // a second plane of the same size.
  const int32_t n = freeBytes / 8 - 8;
  ASSERT_EQ(pushMatrix(c, 1, n, Values(size_t(n), -1.0)), stOk);
  const int32_t st = exec(RUX_op_sqrt);
  // Either overflow status is accepted, because the test cares about the outcome and not about
  // which limit is met first. The value must survive as a real one.
  EXPECT_TRUE(st == stStackOverflow || st == stDataOverflow) << st;
  EXPECT_EQ(values(), 1);
  EXPECT_TRUE(topIm().empty());
  std::swap(c, small.ctx);
}

TEST_F(ElementaryTest, MathFunctionsTakeDoublesOnly) {
  // Comparisons take integers, characters and singles, but each function in this list works on
  // doubles alone and gives stWrongTypeArg for the others, leaving the value in place. A new
  // mathematical opcode should be added here so that it is held to the same rule.
  const int32_t opcodes[] = {RUX_op_fix,   RUX_op_floor, RUX_op_ceil,  RUX_op_round, RUX_op_exp,   RUX_op_expm1,
                             RUX_op_log,   RUX_op_log10, RUX_op_log1p, RUX_op_log2,  RUX_op_sqrt,  RUX_op_sin,
                             RUX_op_cos,   RUX_op_tan,   RUX_op_sec,   RUX_op_csc,   RUX_op_cot,   RUX_op_asin,
                             RUX_op_acos,  RUX_op_atan,  RUX_op_asec,  RUX_op_acsc,  RUX_op_acot,  RUX_op_sinc,
                             RUX_op_sinh,  RUX_op_cosh,  RUX_op_tanh,  RUX_op_sech,  RUX_op_csch,  RUX_op_coth,
                             RUX_op_asinh, RUX_op_acosh, RUX_op_atanh, RUX_op_asech, RUX_op_acsch, RUX_op_acoth};
  const std::vector<std::function<int32_t(EngineContext*)>> others = {
      F(1),
      I(1, false, 3),
      S("a"),
      L({1}),
      [](EngineContext* c) { return pushTextList(c, {"a"}); },
      [](EngineContext* c) {
        return pushStruct(c, {{"x", [c] { return pushRealScalar(c, 1); }}});
      },
      [](EngineContext* c) { return pushBlock(c, bkFunctionRef); }};
  for (int32_t opcode : opcodes)
    for (size_t k = 0; k < others.size(); ++k) {
      SCOPED_TRACE(std::to_string(opcode) + " argument " + std::to_string(k));
      ASSERT_EQ(others[k](c), stOk);
      EXPECT_EQ(exec(opcode), stWrongTypeArg);
      EXPECT_EQ(values(), 1);
      dropValues(c, 0, 1);
    }
  // Empty values pass through.
  for (int32_t opcode : opcodes) {
    // An empty value has no element that could leave the real domain or be of use to a formula, so
    // it has to come through with its 0x0 shape and no error.
    ASSERT_EQ(pushEmpty(c), stOk);
    ASSERT_EQ(exec(opcode), stOk);
    EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
    dropValues(c, 0, 1);
  }
}

TEST_F(ElementaryTest, Atan2) {
  // The operand pushed first is y and the top one is x, so 1 and -1 give the angle of the point
  // (-1, 1), which is 3 pi / 4. Exchanged operands would give -pi / 4.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushRealScalar(c, -1), stOk);
  ASSERT_EQ(exec(RUX_op_atan2), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_TRUE(sameBits(topRe()[0], std::atan2(1.0, -1.0)));
  EXPECT_NEAR(topRe()[0], 3 * kPi / 4, 1e-15);
  dropValues(c, 0, 1);
  // The scalar expands, on either side.
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(exec(RUX_op_atan2), stOk);
  EXPECT_EQ(topRe(), (Values{std::atan2(1.0, 1.0), std::atan2(2.0, 1.0)}));
  dropValues(c, 0, 1);
  // Here y is the scalar and x the column, so the angles are those of (-1, 0) and (1, 0), pi and
  // 0. The result takes the column's shape.
  ASSERT_EQ(pushRealScalar(c, 0), stOk);
  ASSERT_EQ(pushMatrix(c, 2, 1, {-1, 1}), stOk);
  ASSERT_EQ(exec(RUX_op_atan2), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(topRe(), (Values{kPi, 0}));
  dropValues(c, 0, 1);
  // Only the real part of a complex argument counts; the result is real.
  ASSERT_EQ(pushComplexScalar(c, 1, 2), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(exec(RUX_op_atan2), stOk);
  EXPECT_EQ(topRe(), (Values{std::atan2(1.0, 1.0)}));
  EXPECT_TRUE(topIm().empty());
  dropValues(c, 0, 1);
  // Sizes must agree; other classes answer 43.
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  EXPECT_EQ(exec(RUX_op_atan2), stIncompSize);
  dropValues(c, 0, 2);
  ASSERT_EQ(pushIntRow(c, 1, false, {1}), stOk);
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  EXPECT_EQ(exec(RUX_op_atan2), stWrongTypeArg);
  dropValues(c, 0, 2);
  // The unfit operand is now on top and the double below, the reverse of the integer case before
  // it, so both positions are seen to be checked.
  ASSERT_EQ(pushRealScalar(c, 1), stOk);
  ASSERT_EQ(pushSingleRow(c, {1}), stOk);
  EXPECT_EQ(exec(RUX_op_atan2), stWrongTypeArg);
}

TEST(ComplexHelpers, ModulusWithoutOverflow) {
  // A modulus that divides by the larger part to avoid overflow would compute 0/0 here, so zero
  // needs its own path.
  EXPECT_EQ(complexModulus(0, 0), 0);
  EXPECT_EQ(complexModulus(3, 4), 5);
  EXPECT_EQ(complexModulus(-3, -4), 5);
  EXPECT_EQ(complexModulus(kInf, kInf), kInf);
  // An infinite part decides the modulus even if the other part is NaN, and in either position and
  // with either sign. NaN wins only when no part is infinite.
  EXPECT_EQ(complexModulus(kInf, kNaN), kInf);
  EXPECT_EQ(complexModulus(kNaN, -kInf), kInf);
  EXPECT_TRUE(std::isnan(complexModulus(kNaN, 1)));
  EXPECT_NEAR(complexModulus(1e200, 1e200), 1.4142135623730951e200, 1e185);
  EXPECT_NEAR(complexModulus(1e-200, 1e-200), 1.4142135623730951e-200, 1e-215);
  double re, im;
  smithDivide(1, 2, 3, 4, &re, &im);  // (1+2i)/(3+4i) = 0.44 + 0.08i
  EXPECT_NEAR(re, 0.44, 1e-16);
  EXPECT_NEAR(im, 0.08, 1e-16);
  // The divisor's real part is 0, so the ratio of its parts must be formed with the larger one
  // below; the other way round it would divide by zero. The result is expected exactly.
  smithDivide(1, 0, 0, 1, &re, &im);  // 1/i = -i
  EXPECT_EQ(re, 0);
  EXPECT_EQ(im, -1);
  // The negative zero does not choose the other branch: the root of -4 has the imaginary part +2
  // for both signs of zero. A number with a truly negative imaginary part, as in the next call,
  // does give a negative one.
  complexSqrt(-4, -0.0, &re, &im);
  EXPECT_EQ(re, 0);
  EXPECT_EQ(im, 2);
  complexSqrt(0, -2, &re, &im);  // sqrt(-2i) = 1 - i
  EXPECT_NEAR(re, 1, 1e-15);
  EXPECT_NEAR(im, -1, 1e-15);
}

}  // namespace
