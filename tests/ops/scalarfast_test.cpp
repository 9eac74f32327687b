// The scalar fast paths of the operators against their general paths: two
// plain real double scalars give, value for value and bit for bit, the
// descriptor and data that the same operation gives through the class
// unification and the conforming views, which the same numbers take when
// they are held as 1 x 1 double array blocks; operands of any other class
// keep the general path's results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/opcodes.h"
#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "ops/arith.h"
#include "tests/engine/value_pushers.h"
#include "tests/ops/ops_fixture.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operands every operation is tried on, each against each.
const double kOperands[] = {0.0, -0.0, 1.0, -1.0, 2.0, 2.5, -3.0, 7.0, 1e308, -1e-310, 5e-324, kInf, -kInf, kNaN};

struct Op {
  int32_t opcode;
  const char* name;
};
const Op kBinaryOps[] = {
    {RUX_op_plus, "plus"},       {RUX_op_minus, "minus"},       {RUX_op_times, "times"},
    {RUX_op_rdivide, "rdivide"}, {RUX_op_ldivide, "ldivide"},   {RUX_op_rem, "rem"},
    {RUX_op_mod, "mod"},         {RUX_op_power, "power"},       {RUX_op_mtimes, "mtimes"},
    {RUX_op_mrdivide, "mrdivide"}, {RUX_op_mldivide, "mldivide"}, {RUX_op_eq, "eq"},
    {RUX_op_ne, "ne"},           {RUX_op_lt, "lt"},             {RUX_op_gt, "gt"},
    {RUX_op_le, "le"},           {RUX_op_ge, "ge"},
};

// The top value as its three descriptor words and its data units.
struct Snapshot {
  std::vector<int32_t> descriptor;
  std::vector<uint64_t> data;
  int32_t values = 0;
  bool operator==(const Snapshot&) const = default;
};

std::string show(const Snapshot& s) {
  std::ostringstream t;
  t << "values " << s.values << " descriptor";
  for (int32_t w : s.descriptor) t << ' ' << w;
  t << " data" << std::hex;
  for (uint64_t u : s.data) t << ' ' << u;
  return t.str();
}

class ScalarFastTest : public opsfix::HandlerTest {
 protected:
  ScalarFastTest() : HandlerTest(opcodeDispatch()) {}

  // The same number as a 1 x 1 double array block: a double by class, which
  // the general path reads through its views.
  int32_t pushDoubleBlock(double x) {
    uint64_t* p = nullptr;
    const int32_t st = pushBlockValue(c, vfTyped, 3, bkNumericArray, &p);
    if (st != stOk) return st;
    auto* words = reinterpret_cast<uint32_t*>(p);
    words[0] = ccDouble;
    words[1] = 2;
    words[2] = 1;
    words[3] = 1;
    std::memcpy(p + 2, &x, sizeof x);
    return stOk;
  }

  Snapshot top() {
    Snapshot s;
    s.values = values();
    if (values() == 0) return s;
    ValueHeader* h = nullptr;
    uint64_t* d = nullptr;
    locateValue(c, 0, &h, &d);
    s.descriptor = {h->flags, h->w1, h->w2};
    s.data.assign(d, d + valueUnits(*h));
    return s;
  }

  void clear() { dropValues(c, 0, values()); }

  // op(a, b) on plain scalars and on array blocks: the status and the top
  // value of each.
  void both(int32_t opcode, double a, double b, Snapshot* fast, Snapshot* general, int32_t* fastSt,
            int32_t* generalSt) {
    clear();
    EXPECT_EQ(pushRealScalar(c, a), stOk);
    EXPECT_EQ(pushRealScalar(c, b), stOk);
    *fastSt = exec(opcode);
    *fast = top();
    clear();
    EXPECT_EQ(pushDoubleBlock(a), stOk);
    EXPECT_EQ(pushDoubleBlock(b), stOk);
    *generalSt = exec(opcode);
    *general = top();
    clear();
  }
};

// Every operation on every pair of operands (signed zeros, subnormals,
// infinities, NaN, a negative base to a fraction whose power is complex).
TEST_F(ScalarFastTest, PlainScalarsGiveTheGeneralPathsValues) {
  for (const Op& op : kBinaryOps) {
    for (double a : kOperands) {
      for (double b : kOperands) {
        Snapshot fast, general;
        int32_t fastSt = -1, generalSt = -1;
        both(op.opcode, a, b, &fast, &general, &fastSt, &generalSt);
        EXPECT_EQ(fastSt, generalSt) << op.name << "(" << a << ", " << b << ")";
        EXPECT_EQ(fast, general) << op.name << "(" << a << ", " << b << "): fast " << show(fast) << ", general "
                                 << show(general);
      }
    }
  }
}

// The matrix power of two scalars has its own rule for the square (a * a)
// and otherwise the element-wise rule; a base that needs the complex power
// leaves the fast path.
TEST_F(ScalarFastTest, MatrixPowerOfScalars) {
  for (double a : kOperands) {
    for (double b : kOperands) {
      clear();
      ASSERT_EQ(pushRealScalar(c, a), stOk);
      ASSERT_EQ(pushRealScalar(c, b), stOk);
      ASSERT_EQ(exec(RUX_op_mpower), stOk);
      ASSERT_EQ(values(), 1);
      double expected = 0, imag = 0;
      if (b == 2) expected = a * a;
      else if (!realPower(a, b, &expected)) complexPowScalar(a, 0, b, 0, &expected, &imag);
      const std::vector<double> re = opsfix::topRe(c);
      ASSERT_EQ(re.size(), 1u);
      EXPECT_TRUE(opsfix::sameBits(re[0], expected)) << a << " ^ " << b;
      EXPECT_EQ(topIsRealScalar(c), imag == 0) << a << " ^ " << b;
    }
  }
}

// Operands of other classes, complex ones and arrays take the general path
// and keep its result classes.
TEST_F(ScalarFastTest, OtherOperandsKeepTheirClasses) {
  struct Case {
    const char* cls;  // the left operand's class; the right one is the double 2
    double a;
    int32_t opcode;
    const char* resultClass;
    std::vector<double> re;
  };
  const Case cases[] = {
      {"int8", 5, RUX_op_plus, "double", {7}},     {"uint8", 250, RUX_op_times, "double", {500}},
      {"logical", 1, RUX_op_plus, "double", {3}},  {"char", 'a', RUX_op_minus, "double", {95}},
      {"single", 3, RUX_op_mtimes, "double", {6}}, {"int16", 3, RUX_op_lt, "logical", {0}},
      {"logical", 1, RUX_op_eq, "logical", {0}},   {"char", 'a', RUX_op_gt, "logical", {1}},
  };
  for (const Case& k : cases) {
    clear();
    ASSERT_EQ(pushClassArray(c, k.cls, {1, 1}, {k.a}), stOk);
    ASSERT_EQ(pushRealScalar(c, 2), stOk);
    ASSERT_EQ(exec(k.opcode), stOk) << k.cls;
    EXPECT_EQ(topClass(), k.resultClass) << k.cls;
    if (std::string(k.resultClass) == "logical") {
      int32_t count = 0;
      void* data = nullptr;
      ASSERT_EQ(getIntegerArray(c, 0, nullptr, nullptr, &count, nullptr, nullptr, &data), stOk);
      ASSERT_EQ(count, 1);
      EXPECT_EQ(double(*static_cast<uint8_t*>(data)), k.re[0]) << k.cls;
    } else {
      EXPECT_EQ(opsfix::topRe(c), k.re) << k.cls;
    }
  }
  // A complex scalar stays complex; a scalar with a row gives a row.
  clear();
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}, {2}), stOk);
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(exec(RUX_op_times), stOk);
  EXPECT_TRUE(valueHeaderAt(c, 0)->flags & vfComplex);
  clear();
  ASSERT_EQ(pushRealScalar(c, 2), stOk);
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  ASSERT_EQ(exec(RUX_op_lt), stOk);
  EXPECT_EQ(topClass(), "logical");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 3}));
}

// A fast path that would need more room than it frees leaves the case to the
// general path, so a full stack fails as it did: the comparison's logical
// result (three units) must fit above the two scalars with a unit to spare,
// the sum's (one unit) may fill the stack exactly.
TEST_F(ScalarFastTest, AFullStackFailsAsTheGeneralPathDoes) {
  struct Case {
    int32_t opcode;
    int32_t free;  // data units left free above the two operands
    int32_t status;
  };
  const Case cases[] = {
      {RUX_op_lt, 3, stDataOverflow}, {RUX_op_lt, 4, stOk},     {RUX_op_eq, 0, stDataOverflow},
      {RUX_op_plus, 0, stDataOverflow}, {RUX_op_plus, 1, stOk}, {RUX_op_mtimes, 0, stOk},
  };
  const int32_t capacity = c->dataCapacity;
  for (const Case& k : cases) {
    clear();
    ASSERT_EQ(pushRealScalar(c, 1), stOk);
    ASSERT_EQ(pushRealScalar(c, 2), stOk);
    c->dataCapacity = c->dataTop + k.free;
    const int32_t st = exec(k.opcode);
    c->dataCapacity = capacity;
    EXPECT_EQ(st, k.status) << k.opcode << " with " << k.free << " units free";
    EXPECT_EQ(values(), st == stOk ? 1 : 2) << k.opcode;
  }
}

}  // namespace
