// The matrix handlers through the dispatch table, and their kernels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/errortable.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "numeric/det.h"
#include "numeric/solve.h"
#include "ops/arith.h"
#include "ops/matrix.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/ops/ops_fixture.h"

namespace {

using Vec = std::vector<double>;
const double kInf = INFINITY;
const double kNaN = NAN;

// Bitwise equality of two arrays of doubles (NaN equals NaN of the same
// bits, -0 differs from +0).
::testing::AssertionResult sameBits(const Vec& got, const Vec& want) {
  // The size check comes first so that the loop can index want by got's range. It also means an
  // empty im matches nothing but another empty im, which is how the tests below assert that a
  // result is real.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "size " << got.size() << " instead of " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i]))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " instead of " << want[i];
  return ::testing::AssertionSuccess();
}

// The seed fixes the sequence, so the same call gives the same values again and a failing case can
// be repeated. Values lie in [-1, 1).
Vec randomVec(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec v(n);
  for (double& x : v) x = u(g);
  return v;
}

// A plain double matrix as the tests see it.
struct Mat {
  // Elements are row-major, as the engine stores them: element (i, j) is at i * cols + j, so
  // real(2, 2, {1, 2, 3, 4}) has the rows 1 2 and 3 4.
  int32_t rows = 0, cols = 0;
  Vec re, im;  // im empty when real
  // Complexity is read from im alone, so a matrix without elements counts as real whatever it was
  // built from.
  bool complex() const { return !im.empty(); }
};

Mat real(int32_t r, int32_t c, Vec re) { return Mat{r, c, std::move(re), {}}; }
Mat cplx(int32_t r, int32_t c, Vec re, Vec im) { return Mat{r, c, std::move(re), std::move(im)}; }
Mat scalar(double x) { return real(1, 1, {x}); }
// An empty list gives 0 x 0, not 1 x 0, so row({}) and empty() are the same shape. The length is
// taken before the return because v is moved from in that expression, and the order in which
// arguments are evaluated is not fixed.
Mat row(Vec v) {
  int32_t n = int32_t(v.size());
  return real(n ? 1 : 0, n, std::move(v));
}
Mat column(Vec v) {
  int32_t n = int32_t(v.size());
  return real(n, n ? 1 : 0, std::move(v));
}
Mat empty() { return real(0, 0, {}); }
Mat eye(int32_t n) {
  Mat m = real(n, n, Vec(size_t(n) * n, 0.0));
  for (int32_t i = 0; i < n; ++i) m.re[size_t(i) * n + i] = 1.0;
  return m;
}
Mat ones(int32_t r, int32_t c) { return real(r, c, Vec(size_t(r) * c, 1.0)); }
// The imaginary part draws from seed + 1000, so the two parts differ, while the real part for a
// given seed is the same with or without complex. Test seeds less than 1000 apart therefore do not
// reuse a part by accident.
Mat randomMat(int32_t r, int32_t c, unsigned seed, bool complex = false) {
  Mat m = real(r, c, randomVec(size_t(r) * c, seed));
  if (complex) m.im = randomVec(size_t(r) * c, seed + 1000);
  return m;
}
// The parts laid out as the kernels take them: real block, then imaginary.
Vec blocks(const Mat& m) {
  // For a real matrix this is just the real block. For a complex one the imaginary element that
  // belongs to index e lies at e + rows * cols, the offset which the naive complex product and the
  // reference exponential also use.
  Vec v = m.re;
  v.insert(v.end(), m.im.begin(), m.im.end());
  return v;
}

// Tests push operands, execute one handler with run, read the result with at or topSingle and then
// drop it. They compare values() with absolute counts, so whatever a step leaves on the stack must
// be dropped or cleared before the next step.
class MatrixOps : public ::testing::Test {
 protected:
  EngineBlock e{4 << 20};
  EngineContext* c = e.ctx;

  void SetUp() override {
    ASSERT_EQ(e.status, 0);
    ASSERT_EQ(c->descUsed, 0);
    ASSERT_EQ(c->dataTop, 0);
  }

  // One instruction through its handler in the dispatch table.
  template <typename... Ints>
  int32_t run(int32_t opcode, Ints... operands) {
    // The extra integers are the instruction's own operands, for example the argument count of
    // conv, or the argument and output counts of filter. Plain binary operators pass none.
    return opsfix::runInstruction(opcodeDispatch(), c, opcode, operands...);
  }

  // Asks for an imaginary plane just when the matrix has one; a null pointer makes the new value
  // real.
  void push(const Mat& m) {
    double *re, *im = nullptr;
    ASSERT_EQ(pushNewMatrix(c, m.rows, m.cols, &re, m.complex() ? &im : nullptr), stOk);
    // An empty matrix has nothing to copy, and the data pointer of an empty vector may be null,
    // which memcpy does not allow even for a length of 0.
    if (m.re.empty()) return;
    std::memcpy(re, m.re.data(), m.re.size() * 8);
    if (m.complex()) std::memcpy(im, m.im.data(), m.im.size() * 8);
  }
  void push(double x) { ASSERT_EQ(pushRealScalar(c, x), stOk); }
  // The element count copied is re.size(), so the product of dims must equal it, and im must be
  // empty or of the same length. Nothing here checks that.
  void pushSingle(std::vector<int32_t> dims, std::vector<float> re, std::vector<float> im = {}) {
    float *r, *i = nullptr;
    ASSERT_EQ(pushNewSingleArray(c, int32_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i), stOk);
    std::memcpy(r, re.data(), re.size() * 4);
    if (!im.empty()) std::memcpy(i, im.data(), im.size() * 4);
  }
  void pushDoubleArray(std::vector<int32_t> dims, Vec re) {
    double* r;
    ASSERT_EQ(pushNewDoubleArray(c, int32_t(dims.size()), dims.data(), &r, nullptr), stOk);
    std::memcpy(r, re.data(), re.size() * 8);
  }
  void pushInt8(int8_t v) {
    void* p;
    const int32_t dims[2] = {1, 1};
    ASSERT_EQ(pushNewTypedArray(c, 2, dims, 1, 0, &p), stOk);
    *static_cast<int8_t*>(p) = v;
  }
  // makeList takes the scalar just pushed as its one element, so the net effect is one value on
  // the stack, not two.
  void pushList() {
    push(1.0);
    ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  }

  // The plain matrix at a depth.
  Mat at(int32_t depth = 0) {
    // Copies the elements out, so the returned matrix stays usable after the value has been
    // dropped or the stack reused. Depth 0 is the top. EXPECT is used because the ASSERT macros
    // need a function that returns void.
    Mat m;
    double *re, *im;
    EXPECT_EQ(getPlainMatrix(c, depth, &m.rows, &m.cols, &re, &im), stOk);
    size_t n = size_t(m.rows) * m.cols;
    if (n == 0) return m;
    m.re.assign(re, re + n);
    if (im) m.im.assign(im, im + n);
    return m;
  }
  // A value takes three descriptor words, hence the division.
  int32_t values() const { return c->descUsed / 3; }

  // The single array on top: dims and parts.
  void topSingle(std::vector<int32_t>* dims, std::vector<float>* re, std::vector<float>* im) {
    int32_t nd, count;
    const int32_t* d;
    float *r, *i;
    ASSERT_EQ(getSingleArray(c, 0, &nd, &d, &count, &r, &i), stOk);
    dims->assign(d, d + nd);
    re->assign(r, r + count);
    // Callers reuse the same vectors for several results, so an imaginary part from an earlier
    // complex result has to be removed before a real one is reported.
    im->clear();
    if (i) im->assign(i, i + count);
  }

  // Empties both stacks (the engine starts with them empty).
  void clear() {
    // Drops everything at once, including fillers whose number the test does not know, by
    // returning both tops to the state that SetUp checked.
    c->descUsed = 0;
    c->dataTop = 0;
  }

  // Leaves exactly `units` data units free.
  void leaveDataFree(int64_t units) {
    // The room is used up by a 1 x (free - units) real filler, one unit per element, which stays
    // at the bottom of the stack. That is why values() is one higher in tests that call this. The
    // strict comparison guarantees the filler at least one column.
    int64_t free = int64_t(c->dataCapacity) - c->dataTop;
    ASSERT_GT(free, units);
    ASSERT_EQ(pushNewMatrix(c, 1, int32_t(free - units), nullptr, nullptr), stOk);
  }
  // Fills the descriptor stack so that, once `more` further values are
  // pushed, at most `words` words stay free (and at least words - 2).
  void leaveDescriptorsFree(int32_t words, int32_t more) {
    while (c->descCapacity - c->descUsed > 3 * more + words) ASSERT_EQ(pushEmpty(c), stOk);
  }

  // A binary operation on two operands: status, and the operands still in
  // place when it fails.
  int32_t binary(int32_t opcode, const Mat& a, const Mat& b) {
    // The first operand ends at depth 1 and the second at depth 0. Tests that check refused
    // operations read them back as at(1) and at(0).
    push(a);
    push(b);
    return run(opcode);
  }
};

// The identifier and message of a status, as the machine reports them.
void expectError(int32_t st, int32_t code, const char* id, const char* message) {
  // The numeric code is compared as well as the text because different codes can share a text:
  // stWrongType and stWrongTypeArg both report wrongType and "Wrong type".
  EXPECT_EQ(st, code);
  const ErrorTableRow* row = findErrorEntry(nullptr, code, false);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->identifier, id);
  EXPECT_STREQ(row->message, message);
}

// The plain triple loop that defines the products.
Vec naiveProduct(int32_t m, int32_t p, int32_t n, const Vec& A, const Vec& B) {
  Vec C(size_t(m) * n);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      // Terms are added one at a time in rising k, starting from +0. The kernels are compared with
      // this bit for bit, so summing in another order or in partial sums would change the last
      // bits and make good kernels fail.
      for (int32_t k = 0; k < p; ++k) s = A[size_t(i) * p + k] * B[size_t(k) * n + j] + s;
      C[size_t(i) * n + j] = s;
    }
  return C;
}
Vec naiveComplexProduct(int32_t m, int32_t p, int32_t n, const Vec& A, const Vec& B) {
  Vec C(2 * size_t(m) * n);
  // Offsets of the imaginary blocks, which follow the real ones: m * p elements into A, p * n into
  // B and m * n into C.
  const size_t ai = size_t(m) * p, bi = size_t(p) * n, ci = size_t(m) * n;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double sr = 0, si = 0;
      for (int32_t k = 0; k < p; ++k) {
        const double ar = A[size_t(i) * p + k], aim = A[ai + size_t(i) * p + k];
        const double br = B[size_t(k) * n + j], bim = B[bi + size_t(k) * n + j];
        // The two real products are combined first and the result is then added to the running
        // sum. Adding them to the sum one after the other would round differently.
        sr = (ar * br - aim * bim) + sr;
        si = (ar * bim + aim * br) + si;
      }
      C[size_t(i) * n + j] = sr;
      C[ci + size_t(i) * n + j] = si;
    }
  return C;
}

// ===========================================================================
// Product kernels

// Every vector width the processor has, then the widest again.
std::vector<int32_t> widths() {
  std::vector<int32_t> w;
  // The call answers the width now in force, so a width the processor lacks shows up as an answer
  // other than the request and is left out.
  for (int32_t lanes : {2, 4, 8})
    if (matMulVectorWidth(lanes) == lanes) w.push_back(lanes);
  // The width is a setting shared by later products, so it is put back by passing 0 before
  // returning.
  matMulVectorWidth(0);
  return w;
}

// Sizes that cover full tiles, partial tiles, single columns and the k
// blocks of every width.
TEST(MatMulKernel, BitsEqualThePlainLoopAtEveryWidth) {
  const int32_t ms[] = {1, 2, 3, 5, 6, 7, 8, 9, 13};
  const int32_t ps[] = {1, 2, 7, 127, 128, 129, 300};
  const int32_t ns[] = {1, 3, 4, 8, 9, 24, 31, 32, 33, 257};
  std::vector<int32_t> ws = widths();
  // Without this check an empty list of widths would let the test pass without having run a single
  // product.
  ASSERT_FALSE(ws.empty());
  unsigned seed = 1;
  for (int32_t lanes : ws) {
    ASSERT_EQ(matMulVectorWidth(lanes), lanes);
    for (int32_t m : ms)
      for (int32_t p : ps)
        for (int32_t n : ns) {
          // Room for real and imaginary blocks at once: the real kernel reads the first half, the
          // complex kernel both. The seed keeps rising across sizes and widths, so every case gets
          // new numbers.
          Vec A = randomVec(2 * size_t(m) * p, seed++), B = randomVec(2 * size_t(p) * n, seed++);
          // Signed zeros, infinities, NaN and subnormals in the first row
          // and column: the sums must take them exactly as the loop does.
          A[0] = -0.0;
          B[0] = -0.0;
          if (p > 1) A[1] = kInf;
          // With n > 2 index 2 is still in the first row of B, so this NaN enters column 2 of the
          // product and no other. The guards on the other special values likewise keep the indices
          // inside the matrix.
          if (n > 2) B[2] = kNaN;
          if (size_t(m) * p > 3) A[3] = 4.9e-324;
          // The result is filled with a value that a right answer would not contain, so an element
          // the kernel skips, or adds to instead of setting, makes the comparison fail.
          Vec C(2 * size_t(m) * n, 12345.0);
          matMulReal(m, p, n, A.data(), B.data(), C.data());
          Vec want = naiveProduct(m, p, n, A, B);
          // The real kernel fills just the first m * n elements; the rest of C is there for the
          // complex product that follows.
          ASSERT_TRUE(sameBits(Vec(C.begin(), C.begin() + long(size_t(m) * n)), want))
              << "real lanes " << lanes << " m " << m << " p " << p << " n " << n;
          matMulComplex(m, p, n, A.data(), B.data(), C.data());
          ASSERT_TRUE(sameBits(C, naiveComplexProduct(m, p, n, A, B)))
              << "complex lanes " << lanes << " m " << m << " p " << p << " n " << n;
        }
  }
  matMulVectorWidth(0);
}

TEST(MatMulKernel, SumsStartFromPositiveZero) {
  // (-0)*(1) alone: 0 + -0 is +0, as the sequential sum from 0 gives.
  const double A[1] = {-0.0}, B[1] = {1.0};
  double C[2] = {7, 7};
  matMulReal(1, 1, 1, A, B, C);
  EXPECT_TRUE(sameBits({C[0]}, {0.0}));
  // The real part is (-0)(1) - (0)(0) = -0, which becomes +0 when added to a sum that began at +0.
  // A kernel that started with its first term instead of zero would return -0 and fail.
  const double Ac[2] = {-0.0, 0.0}, Bc[2] = {1.0, 0.0};
  matMulComplex(1, 1, 1, Ac, Bc, C);
  EXPECT_TRUE(sameBits({C[0], C[1]}, {0.0, 0.0}));
}

// ===========================================================================
// mtimes

TEST_F(MatrixOps, ProductsOfTheEdgeList) {
  // Row by row: 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39.
  EXPECT_EQ(binary(RUX_op_mtimes, real(2, 2, {1, 2, 3, 4}), column({5, 6})), stOk);
  EXPECT_TRUE(sameBits(at().re, {17, 39}));
  EXPECT_EQ(at().rows, 2);
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);

  // A scalar operand takes the element-wise path.
  EXPECT_EQ(binary(RUX_op_mtimes, real(2, 2, {1, 2, 3, 4}), scalar(2)), stOk);
  EXPECT_TRUE(sameBits(at().re, {2, 4, 6, 8}));
  dropValues(c, 0, 1);

  expectError(binary(RUX_op_mtimes, ones(2, 3), ones(2, 3)), stIncompSize, "incompSize", "Incompatible size");
  EXPECT_EQ(values(), 2);  // operands untouched
  dropValues(c, 0, 2);

  // An empty operand on either side gives a 0 x 0 result, though the inner sizes 0 and 2 do not
  // agree. The empty case therefore has to be handled before the size check that refuses 2 x 3
  // times 2 x 3.
  for (int k = 0; k < 2; ++k) {
    Mat a = k == 0 ? empty() : real(2, 2, {1, 2, 3, 4});
    Mat b = k == 0 ? real(2, 2, {1, 2, 3, 4}) : empty();
    EXPECT_EQ(binary(RUX_op_mtimes, a, b), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(at().rows, 0);
    EXPECT_EQ(at().cols, 0);
    dropValues(c, 0, 1);
  }
}

TEST_F(MatrixOps, ScalarProductsInEveryComplexity) {
  struct Case {
    Mat a, b;
    Vec re, im;
  };
  // When one operand is complex the real one counts as having imaginary part 0, and the terms with
  // that 0 are really formed. So (1 + Inf i) * 2 has the real part 1*2 - Inf*0, which is NaN, and
  // not 2. An ordinary case is (1 + 2i)(3 - i) = 5 + 5i.
  const std::vector<Case> cases = {
      {scalar(3), scalar(-2), {-6}, {}},
      {cplx(1, 1, {1}, {2}), cplx(1, 1, {3}, {-1}), {5}, {5}},
      // Only B complex: X = B, Y = A with a zero imaginary part.
      {scalar(2), cplx(1, 1, {3}, {4}), {6}, {8}},
      {cplx(1, 1, {3}, {4}), scalar(2), {6}, {8}},
      // An infinite imaginary part times the real operand's zero.
      {cplx(1, 1, {1}, {kInf}), scalar(2), {1 * 2 - kInf * 0.0}, {kInf}},
  };
  for (const Case& t : cases) {
    ASSERT_EQ(binary(RUX_op_mtimes, t.a, t.b), stOk);
    Mat r = at();
    EXPECT_TRUE(sameBits(r.re, t.re));
    EXPECT_TRUE(sameBits(r.im, t.im));
    EXPECT_EQ(values(), 1);
    dropValues(c, 0, 1);
  }
}

TEST_F(MatrixOps, ProductBitsEqualThePlainLoopInEveryComplexity) {
  const int32_t m = 13, p = 37, n = 29;
  for (int kind = 0; kind < 4; ++kind) {
    // Bit 0 of kind makes A complex and bit 1 makes B complex, so the four rounds cover the four
    // combinations.
    const bool ac = kind & 1, bc = kind & 2;
    Mat a = randomMat(m, p, 10 + kind, ac), b = randomMat(p, n, 20 + kind, bc);
    ASSERT_EQ(binary(RUX_op_mtimes, a, b), stOk);
    Mat r = at();
    EXPECT_EQ(r.rows, m);
    EXPECT_EQ(r.cols, n);
    Vec wantRe, wantIm;
    if (ac && bc) {
      Vec w = naiveComplexProduct(m, p, n, blocks(a), blocks(b));
      wantRe.assign(w.begin(), w.begin() + m * n);
      wantIm.assign(w.begin() + m * n, w.end());
    } else {
      // With one complex operand the expected parts are two independent real products, for example
      // A.re * B.re and A.im * B.re. This differs from the scalar product above, where the missing
      // part enters the formula as a zero.
      wantRe = naiveProduct(m, p, n, a.re, b.re);
      if (ac) wantIm = naiveProduct(m, p, n, a.im, b.re);
      if (bc) wantIm = naiveProduct(m, p, n, a.re, b.im);
    }
    EXPECT_TRUE(sameBits(r.re, wantRe)) << kind;
    EXPECT_TRUE(sameBits(r.im, wantIm)) << kind;
    dropValues(c, 0, 1);
  }
  // A complex matrix times a real one stays complex with zero imaginary parts.
  ASSERT_EQ(binary(RUX_op_mtimes, cplx(1, 2, {1, 2}, {0, 0}), column({3, 4})), stOk);
  EXPECT_TRUE(at().complex());
  EXPECT_TRUE(sameBits(at().im, {0}));
}

TEST_F(MatrixOps, TypedOperandsOfTheProduct) {
  // Two non-scalar singles: 21; of different shapes: the views refuse, 43.
  pushSingle({2, 2}, {1, 2, 3, 4});
  pushSingle({2, 2}, {1, 2, 3, 4});
  expectError(run(RUX_op_mtimes), stBadSize, "badSize", "Bad size");
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 2);
  pushSingle({1, 2}, {1, 2});
  pushSingle({2, 1}, {1, 2});
  expectError(run(RUX_op_mtimes), stWrongTypeArg, "wrongType", "Wrong type");
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 2);
  // single(2) * [1 2]: element-wise, unified to double.
  pushSingle({1, 1}, {2});
  push(row({1, 2}));
  ASSERT_EQ(run(RUX_op_mtimes), stOk);
  EXPECT_TRUE(sameBits(at().re, {2, 4}));
  dropValues(c, 0, 1);
  // A list operand: 43 with both operands in place for an overloaded method.
  pushList();
  push(scalar(2));
  EXPECT_EQ(run(RUX_op_mtimes), stWrongTypeArg);
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 2);
  // int8 scalar times a double matrix: element-wise.
  pushInt8(3);
  push(row({1, 2}));
  EXPECT_EQ(run(RUX_op_mtimes), stOk);
}

TEST_F(MatrixOps, ProductWithoutRoomForTheResult) {
  leaveDataFree(18 + 8);  // the operands, then one unit short of the result
  push(ones(3, 3));
  push(ones(3, 3));
  EXPECT_EQ(run(RUX_op_mtimes), stDataOverflow);
  // The filler and both operands are still there. The product needs 9 units, and the 18 taken by
  // the operands leave 8.
  EXPECT_EQ(values(), 3);
}

// ===========================================================================
// mrdivide and mldivide

// X = B / A by the kernel on copies, as the handler must give it.
Mat kernelRightDivide(const Mat& a, const Mat& b) {
  // Here a is the dividend and b the n x n divisor. The kernels work in place: on return the array
  // that held the dividend holds the quotient, which is copied into x below.
  const int32_t n = b.rows;
  Vec B = blocks(b), A = blocks(a);
  std::vector<int32_t> piv(size_t(n) + 1);
  Mat x = a;
  if (!b.complex()) {
    // In a right division each row of the dividend is a system of its own. The imaginary block
    // follows the real one in the same row layout, so with a real divisor a complex dividend is
    // just twice as many real rows.
    rightDivideReal(B.data(), A.data(), n, a.complex() ? 2 * a.rows : a.rows, piv.data());
  } else {
    if (!a.complex()) {
      // A complex divisor needs a complex dividend, so a zero imaginary block is appended. Sizing
      // x.im as well makes x.complex() true, and without that the last copy below would be
      // skipped.
      A.resize(2 * a.re.size(), 0.0);
      x.im.assign(a.re.size(), 0.0);
    }
    rightDivideComplex(B.data(), A.data(), n, a.rows, piv.data());
  }
  x.re.assign(A.begin(), A.begin() + long(a.re.size()));
  if (x.complex()) x.im.assign(A.begin() + long(a.re.size()), A.end());
  return x;
}
Mat kernelLeftDivide(const Mat& a, const Mat& b) {
  // The mirror case: a is the n x n system and b holds the right-hand sides, whose storage
  // receives the solution.
  const int32_t n = a.rows;
  Vec A = blocks(a), B = blocks(b);
  std::vector<int32_t> piv(size_t(n) + 1);
  Mat x = b;
  if (!a.complex()) {
    // The right-hand sides are columns here, so the imaginary block cannot be passed off as more
    // rows as in the right division. The last argument says instead whether B carries one.
    leftDivideReal(A.data(), B.data(), n, b.cols, piv.data(), b.complex() ? 1 : 0);
  } else {
    if (!b.complex()) {
      B.resize(2 * b.re.size(), 0.0);
      x.im.assign(b.re.size(), 0.0);
    }
    leftDivideComplex(A.data(), B.data(), n, b.cols, piv.data());
  }
  x.re.assign(B.begin(), B.begin() + long(b.re.size()));
  if (x.complex()) x.im.assign(B.begin() + long(b.re.size()), B.end());
  return x;
}

TEST_F(MatrixOps, DivisionsGiveTheKernelsResults) {
  const Mat sq = real(2, 2, {1, 2, 3, 4});
  struct Case {
    int32_t opcode;
    Mat a, b;
  };
  const std::vector<Case> cases = {
      {RUX_op_mrdivide, sq, sq},
      {RUX_op_mrdivide, cplx(1, 2, {2, 4}, {2, 4}), real(2, 2, {2, 0, 0, 2})},
      {RUX_op_mrdivide, randomMat(5, 7, 1), randomMat(7, 7, 2)},
      {RUX_op_mrdivide, randomMat(5, 7, 3, true), randomMat(7, 7, 4)},
      {RUX_op_mrdivide, randomMat(5, 7, 5), randomMat(7, 7, 6, true)},  // A made complex
      {RUX_op_mrdivide, randomMat(5, 7, 7, true), randomMat(7, 7, 8, true)},
      {RUX_op_mldivide, sq, column({5, 6})},
      {RUX_op_mldivide, randomMat(6, 6, 9), randomMat(6, 4, 10)},
      {RUX_op_mldivide, randomMat(6, 6, 11), randomMat(6, 4, 12, true)},
      {RUX_op_mldivide, randomMat(6, 6, 13, true), randomMat(6, 4, 14)},  // B made complex
      {RUX_op_mldivide, randomMat(6, 6, 15, true), randomMat(6, 4, 16, true)},
  };
  // This loop shows that a handler passes its operands to the kernel correctly, not that the
  // kernel is right, because both sides run the same kernel. Known quotients are checked in the
  // next test.
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    ASSERT_EQ(binary(t.opcode, t.a, t.b), stOk) << k;
    EXPECT_EQ(values(), 1);
    Mat want = t.opcode == RUX_op_mrdivide ? kernelRightDivide(t.a, t.b) : kernelLeftDivide(t.a, t.b);
    Mat got = at();
    EXPECT_EQ(got.rows, want.rows) << k;
    EXPECT_EQ(got.cols, want.cols) << k;
    EXPECT_TRUE(sameBits(got.re, want.re)) << k;
    EXPECT_TRUE(sameBits(got.im, want.im)) << k;
    dropValues(c, 0, 1);
  }
}

TEST_F(MatrixOps, DivisionEdgeList) {
  // A matrix over itself must give the identity exactly. The complex case after it is [2+2i 4+4i]
  // / 2I = [1+i 2+2i], exact as well.
  ASSERT_EQ(binary(RUX_op_mrdivide, real(2, 2, {1, 2, 3, 4}), real(2, 2, {1, 2, 3, 4})), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 0, 0, 1}));
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mrdivide, cplx(1, 2, {2, 4}, {2, 4}), real(2, 2, {2, 0, 0, 2})), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  EXPECT_TRUE(sameBits(at().im, {1, 2}));
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mldivide, real(2, 2, {1, 2, 3, 4}), column({5, 6})), stOk);
  // The solution is [-4; 4.5]: -4 + 2*4.5 = 5 and 3*(-4) + 4*4.5 = 6. A tolerance is used because
  // the elimination has to round.
  EXPECT_NEAR(at().re[0], -4, 1e-12);
  EXPECT_NEAR(at().re[1], 4.5, 1e-12);
  dropValues(c, 0, 1);
  // A scalar divisor divides element-wise.
  ASSERT_EQ(binary(RUX_op_mldivide, scalar(2), row({2, 4})), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mrdivide, row({2, 4}), scalar(2)), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  dropValues(c, 0, 1);
  // Empty systems.
  ASSERT_EQ(binary(RUX_op_mrdivide, empty(), empty()), stOk);
  EXPECT_EQ(at().rows, 0);
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mldivide, empty(), empty()), stOk);
  EXPECT_EQ(at().rows, 0);
  dropValues(c, 0, 1);

  struct Bad {
    int32_t opcode;
    Mat a, b;
  };
  // The divisor must be square and agree with the other operand: in columns for mrdivide, in rows
  // for mldivide. An empty divisor is refused when the other operand is not empty, although empty
  // over empty was accepted above.
  const std::vector<Bad> bad = {
      {RUX_op_mrdivide, row({1, 2, 3}), real(2, 2, {1, 2, 3, 4})},
      {RUX_op_mrdivide, row({1, 2}), ones(2, 3)},
      {RUX_op_mrdivide, row({1, 2}), empty()},
      {RUX_op_mldivide, real(2, 2, {1, 2, 3, 4}), row({1, 2})},
      {RUX_op_mldivide, ones(2, 3), column({1, 2})},
      {RUX_op_mldivide, real(2, 2, {1, 2, 3, 4}), empty()},
  };
  for (const Bad& t : bad) {
    expectError(binary(t.opcode, t.a, t.b), stIncompSize, "incompSize", "Incompatible size");
    EXPECT_EQ(values(), 2);
    // Comparing the elements, not just the count, shows that a refused division has not begun to
    // overwrite its operands in place.
    EXPECT_TRUE(sameBits(at(1).re, t.a.re));
    EXPECT_TRUE(sameBits(at(0).re, t.b.re));
    dropValues(c, 0, 2);
  }
}

TEST_F(MatrixOps, ScalarDivisionsFollowTheirFormulas) {
  struct Case {
    int32_t opcode;
    Mat a, b;
    Vec re, im;
  };
  const double a = 1.5, b = -2.25, cc = 0.3, d = 7.0;
  // Results are compared bit by bit, so the expected values must follow the handler's own steps:
  // multiply by the reciprocal of the squared modulus and do not divide by it. The name cc leaves
  // c free for the engine context.
  const double tB = 1.0 / (cc * cc + d * d), tA = 1.0 / (a * a + b * b);
  // The two directions round differently for a real divisor: mrdivide divides each part, a / cc,
  // while mldivide multiplies by 1 / cc. A worked row is (1+2i) / (1+i), whose factor is 1/2: (1 +
  // 2)/2 = 1.5 and (2 - 1)/2 = 0.5. In 0 / (1+i) the negated product leaves -0 as the imaginary
  // part.
  const std::vector<Case> cases = {
      {RUX_op_mrdivide, scalar(6), scalar(3), {2}, {}},
      {RUX_op_mrdivide, cplx(1, 1, {1}, {2}), cplx(1, 1, {1}, {1}), {1.5}, {0.5}},
      {RUX_op_mrdivide, cplx(1, 1, {a}, {b}), scalar(cc), {a / cc}, {b / cc}},
      {RUX_op_mrdivide, scalar(a), cplx(1, 1, {cc}, {d}), {a * cc * tB}, {-(a * d * tB)}},
      {RUX_op_mrdivide,
       cplx(1, 1, {a}, {b}),
       cplx(1, 1, {cc}, {d}),
       {(a * cc + b * d) * tB},
       {(b * cc - a * d) * tB}},
      // A real scalar over a complex one turns complex, even with im 0.
      {RUX_op_mrdivide, scalar(0), cplx(1, 1, {1}, {1}), {0}, {-0.0}},
      {RUX_op_mldivide, scalar(cc), scalar(a), {a / cc}, {}},
      {RUX_op_mldivide, scalar(cc), cplx(1, 1, {a}, {b}), {a * (1 / cc)}, {b * (1 / cc)}},
      {RUX_op_mldivide, cplx(1, 1, {a}, {b}), scalar(cc), {(tA * cc) * a}, {-((tA * cc) * b)}},
      {RUX_op_mldivide,
       cplx(1, 1, {a}, {b}),
       cplx(1, 1, {cc}, {d}),
       {(cc * a + d * b) * tA},
       {(d * a - cc * b) * tA}},
      {RUX_op_mrdivide, scalar(1), scalar(0), {kInf}, {}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    ASSERT_EQ(binary(t.opcode, t.a, t.b), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_TRUE(sameBits(at().re, t.re)) << k;
    EXPECT_TRUE(sameBits(at().im, t.im)) << k;
    dropValues(c, 0, 1);
  }
}

TEST_F(MatrixOps, TypedOperandsOfTheDivisions) {
  // A non-scalar typed divisor: 21; a scalar one: element-wise.
  pushSingle({1, 2}, {1, 2});
  pushSingle({1, 2}, {1, 2});
  expectError(run(RUX_op_mrdivide), stBadSize, "badSize", "Bad size");
  dropValues(c, 0, 2);
  pushSingle({2, 2}, {1, 2, 3, 4});
  pushSingle({2, 2}, {1, 2, 3, 4});
  expectError(run(RUX_op_mldivide), stBadSize, "badSize", "Bad size");
  dropValues(c, 0, 2);
  // Non-scalar typed operands of different shapes: the views refuse them.
  pushSingle({2, 2}, {1, 2, 3, 4});
  pushSingle({2, 1}, {1, 2});
  expectError(run(RUX_op_mldivide), stWrongTypeArg, "wrongType", "Wrong type");
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 2);
  pushSingle({1, 1}, {2});
  pushSingle({1, 3}, {2, 4, 6});
  ASSERT_EQ(run(RUX_op_mldivide), stOk);
  std::vector<int32_t> dims;
  std::vector<float> re, im;
  // Single with single stays single here, whereas the single with double product tested above came
  // out as double. The vectors are filled again by the later call for mrdivide.
  topSingle(&dims, &re, &im);
  EXPECT_EQ(re, (std::vector<float>{1, 2, 3}));
  dropValues(c, 0, 1);
  pushSingle({1, 3}, {2, 4, 6});
  pushSingle({1, 1}, {2});
  ASSERT_EQ(run(RUX_op_mrdivide), stOk);
  topSingle(&dims, &re, &im);
  EXPECT_EQ(re, (std::vector<float>{1, 2, 3}));
  dropValues(c, 0, 1);
  ASSERT_EQ(pushString(c, "ab"), stOk);
  pushList();
  EXPECT_EQ(run(RUX_op_mldivide), stWrongTypeArg);
  EXPECT_EQ(values(), 2);
}

TEST_F(MatrixOps, DivisionsWithoutScratch) {
  // No room for the pivot vector on the descriptor stack: 1.
  for (int32_t opcode : {RUX_op_mrdivide, RUX_op_mldivide}) {
    leaveDescriptorsFree(6, 2);
    // The two operands still to be pushed take six descriptor words, which leaves at most six for
    // the pivots of a 6 x 6 system, and the division must refuse.
    ASSERT_LE(c->descCapacity - c->descUsed - 6, 6);
    push(eye(6));
    push(eye(6));
    expectError(run(opcode), stStackOverflow, "stackOverflow", "Stack overflow");
    // The number of filler values is not known here, so both stacks are emptied before the other
    // opcode is tried.
    clear();
  }
  // No data room to make a real dividend complex for a complex divisor: 3.
  leaveDataFree(12 + 32 + 11);  // the operands, then one short of 12 more
  // The dividend takes 12 units and the complex divisor 32, leaving 11, while an imaginary part
  // for the dividend needs 12. The three values dropped afterwards are the filler and the two
  // operands.
  push(randomMat(3, 4, 1));
  push(randomMat(4, 4, 2, true));
  expectError(run(RUX_op_mrdivide), stDataOverflow, "dataOverflow", "Data stack overflow");
  dropValues(c, 0, 3);
  // mldivide: B made complex through makeComplex, whose code is returned.
  leaveDataFree(32 + 12 + 11);
  push(randomMat(4, 4, 3, true));
  push(randomMat(4, 3, 4));
  // What runs out here is data room, as in the mrdivide case before it, but the code reported is
  // the one for the descriptor stack. Callers cannot tell the two shortages apart by this code.
  EXPECT_EQ(run(RUX_op_mldivide), stStackOverflow);
}

// ===========================================================================
// inv and det

TEST_F(MatrixOps, InverseGivesTheKernelsResult) {
  for (bool complex : {false, true}) {
    Mat a = randomMat(7, 7, complex ? 41 : 40, complex);
    push(a);
    ASSERT_EQ(run(RUX_op_inv), stOk);
    EXPECT_EQ(values(), 1);
    // The inverse is defined as the left division of the identity by the matrix, so the bits must
    // equal that kernel's. For a complex matrix the identity gets an explicit zero imaginary part.
    Mat want = kernelLeftDivide(a, complex ? cplx(7, 7, eye(7).re, Vec(49, 0.0)) : eye(7));
    EXPECT_TRUE(sameBits(at().re, want.re));
    EXPECT_TRUE(sameBits(at().im, want.im));
    dropValues(c, 0, 1);
  }
  push(real(2, 2, {1, 2, 3, 4}));
  ASSERT_EQ(run(RUX_op_inv), stOk);
  Mat r = at();
  EXPECT_NEAR(r.re[0], -2, 1e-12);
  EXPECT_NEAR(r.re[1], 1, 1e-12);
  EXPECT_NEAR(r.re[2], 1.5, 1e-12);
  EXPECT_NEAR(r.re[3], -0.5, 1e-12);
}

TEST_F(MatrixOps, InverseEdgeList) {
  push(0.0);
  ASSERT_EQ(run(RUX_op_inv), stOk);
  EXPECT_TRUE(sameBits(at().re, {kInf}));
  dropValues(c, 0, 1);
  // With a = 3 and b = -4 the factor t is 1/25, so the inverse is about 0.12 + 0.16i. The expected
  // value multiplies by t, as the handler must to give the same bits.
  const double a = 3, b = -4, t = 1.0 / (a * a + b * b);
  push(cplx(1, 1, {a}, {b}));
  ASSERT_EQ(run(RUX_op_inv), stOk);
  EXPECT_TRUE(sameBits(at().re, {t * a}));
  EXPECT_TRUE(sameBits(at().im, {-(t * b)}));
  dropValues(c, 0, 1);
  push(empty());
  ASSERT_EQ(run(RUX_op_inv), stOk);
  EXPECT_EQ(at().rows, 0);
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  // A singular matrix is not detected.
  push(real(2, 2, {1, 2, 2, 4}));
  ASSERT_EQ(run(RUX_op_inv), stOk);
  // Eliminating [1 2; 2 4] is exact and leaves a pivot of exactly 0, so infinities or NaN appear
  // in the result. Which elements they reach is left open.
  bool nonFinite = false;
  for (double x : at().re) nonFinite = nonFinite || !std::isfinite(x);
  EXPECT_TRUE(nonFinite);
  dropValues(c, 0, 1);

  push(ones(2, 3));
  // For a matrix that is not square inv has a code of its own, while det answers stIncompSize for
  // the same 2 x 3 matrix.
  expectError(run(RUX_op_inv), stNonSquareSize, "nonSquareSize", "Non-square matrix");
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  pushSingle({1, 1}, {2});
  expectError(run(RUX_op_inv), stWrongTypeArg, "wrongType", "Wrong type");
  dropValues(c, 0, 1);
  leaveDescriptorsFree(5, 1);
  // The operand takes three words, so at most five stay free for the pivots of a 5 x 5 matrix, and
  // the handler must refuse.
  push(eye(5));
  expectError(run(RUX_op_inv), stStackOverflow, "stackOverflow", "Stack overflow");
}

TEST_F(MatrixOps, DeterminantGivesTheKernelsResult) {
  Mat a = randomMat(6, 6, 50);
  push(a);
  ASSERT_EQ(run(RUX_op_det), stOk);
  Vec A = a.re;
  std::vector<int32_t> piv(6);
  double d;
  determinantReal(A.data(), &d, 6, piv.data());
  EXPECT_TRUE(sameBits(at().re, {d}));
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);

  Mat z = randomMat(5, 5, 51, true);
  push(z);
  ASSERT_EQ(run(RUX_op_det), stOk);
  // Unlike the division kernels, this one takes the real and imaginary planes as two separate
  // arrays, so no joined block is built.
  Vec re = z.re, im = z.im;
  double dr, di;
  determinantComplex(re.data(), im.data(), &dr, &di, 5, piv.data());
  EXPECT_TRUE(sameBits(at().re, {dr}));
  EXPECT_TRUE(sameBits(at().im, {di}));
  dropValues(c, 0, 1);

  push(real(2, 2, {1, 2, 3, 4}));
  ASSERT_EQ(run(RUX_op_det), stOk);
  EXPECT_NEAR(at().re[0], -2, 1e-12);
  dropValues(c, 0, 1);
  push(5.0);
  ASSERT_EQ(run(RUX_op_det), stOk);
  EXPECT_TRUE(sameBits(at().re, {5}));
  dropValues(c, 0, 1);
  push(cplx(1, 1, {2}, {3}));  // a 1 x 1 is its own determinant
  ASSERT_EQ(run(RUX_op_det), stOk);
  EXPECT_TRUE(sameBits(at().im, {3}));
  dropValues(c, 0, 1);
  push(empty());
  // The determinant of an empty matrix is 1, the value of a product without factors.
  ASSERT_EQ(run(RUX_op_det), stOk);
  EXPECT_TRUE(sameBits(at().re, {1}));
  dropValues(c, 0, 1);
  // A complex determinant with a zero imaginary part is real.
  push(cplx(2, 2, {1, 0, 0, 1}, {0, 0, 0, 0}));
  ASSERT_EQ(run(RUX_op_det), stOk);
  EXPECT_FALSE(at().complex());
  dropValues(c, 0, 1);

  push(ones(2, 3));
  expectError(run(RUX_op_det), stIncompSize, "incompSize", "Incompatible size");
  dropValues(c, 0, 1);
  ASSERT_EQ(pushString(c, "ab"), stOk);
  // The text is 1 x 2 and so not square either, yet the answer is the type code: the type is
  // judged before the shape.
  expectError(run(RUX_op_det), stWrongTypeArg, "wrongType", "Wrong type");
  dropValues(c, 0, 1);
  leaveDescriptorsFree(5, 1);
  push(eye(5));
  expectError(run(RUX_op_det), stStackOverflow, "stackOverflow", "Stack overflow");
}

// ===========================================================================
// Matrix exponential

// The exponential written out step by step, with plain loops everywhere.
Vec referenceExpm(Vec A, int32_t n, bool complex) {
  // NN is the size of one plane and also the offset of the imaginary one, which get and put use to
  // reach both parts of element e.
  const size_t N = size_t(n), NN = N * N;
  using C = std::complex<double>;
  auto get = [&](const Vec& v, size_t e) { return complex ? C(v[e], v[NN + e]) : C(v[e], 0); };
  auto put = [&](Vec& v, size_t e, C x) {
    v[e] = x.real();
    if (complex) v[NN + e] = x.imag();
  };
  // Complex products with the kernels' formula (std::complex may differ).
  auto mul = [&](C a, C b) {
    if (!complex) return C(a.real() * b.real(), 0);
    return C(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
  };
  // nu is the largest row sum of absolute values. A NaN sum fails the comparison s > nu and leaves
  // nu as it was, so [NaN 0; 0 1] gets nu = 1 from its second row.
  double nu = 0;
  for (size_t i = 0; i < N; ++i) {
    double s = 0;
    for (size_t j = 0; j < N; ++j) {
      C a = get(A, i * N + j);
      s = s + (complex ? std::sqrt(a.real() * a.real() + a.imag() * a.imag()) : std::fabs(a.real()));
    }
    if (s > nu) nu = s;
  }
  // Doubles s until s / 2 exceeds nu, so that A / s has a norm below 1/2; q counts the doublings.
  // For nu = 3 s goes 1, 2, 4, 8 and q is 3; for nu = 0 it stays 1. The limit of 2^30 ends the
  // loop when nu is infinite.
  double s = 1;
  int q = 0;
  while (s < 1073741824.0 && s * 0.5 <= nu) s *= 2, ++q;
  for (double& x : A) x = x * (1.0 / s);
  const size_t planes = complex ? 2 : 1;
  // E and D are the numerator and denominator of a Pade quotient of degree 6 and begin as I + A/2
  // and I - A/2. X holds the current power of the scaled A. The identity is added on the real
  // plane alone.
  Vec X = A, E(planes * NN), D(planes * NN);
  for (size_t e = 0; e < planes * NN; ++e) E[e] = 0.5 * A[e], D[e] = -0.5 * A[e];
  for (size_t i = 0; i < N; ++i) E[i * N + i] += 1.0, D[i * N + i] += 1.0;
  double cf = 0.5;
  for (int k = 2; k <= 6; ++k) {
    // Each coefficient comes from the one before: for k = 2 it is 5/22 * 0.5, about 0.1136, and
    // for k = 3 4/30 of that, about 0.01515. At k = 7 the factor would be 0, so the series ends at
    // 6.
    cf = (double(7 - k) / double(k * (13 - k))) * cf;
    // The product is formed in Y because X is read until the last element is done; writing into X
    // directly would mix old and new powers.
    Vec Y = X;
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        double sr = 0, si = 0;
        for (size_t m = 0; m < N; ++m) {
          C p = mul(get(A, i * N + m), get(X, m * N + j));
          sr = p.real() + sr;
          si = p.imag() + si;
        }
        put(Y, i * N + j, C(sr, si));
      }
    X = Y;
    for (size_t e = 0; e < planes * NN; ++e) {
      E[e] = E[e] + cf * X[e];
      // D is the same polynomial taken at -A, so odd powers are subtracted and even ones added.
      D[e] = (k % 2 == 0) ? D[e] + cf * X[e] : D[e] - cf * X[e];
    }
  }
  // Solves D * R = E in place, leaving the exponential of the scaled matrix in E.
  std::vector<int32_t> piv(N);
  if (complex) leftDivideComplex(D.data(), E.data(), n, n, piv.data());
  else leftDivideReal(D.data(), E.data(), n, n, piv.data(), 0);
  // Undoes the scaling: exp(A) is exp(A / 2^q) squared q times.
  for (int t = 0; t < q; ++t) E = complex ? naiveComplexProduct(n, n, n, E, E) : naiveProduct(n, n, n, E, E);
  return E;
}

Vec kernelExpm(Vec A, int32_t n, bool complex) {
  const size_t N = size_t(n);
  // The workspace is n(2n + 1) doubles for a real matrix and n(4n + 2) for a complex one, so 21
  // for a real 3 x 3. Result and workspace start at -1, so a kernel that relied on zeroed memory
  // would be noticed.
  Vec E((complex ? 2 : 1) * N * N, -1.0), W(complex ? N * (4 * N + 2) : N * (2 * N + 1), -1.0);
  if (complex) expmComplex(A.data(), n, E.data(), W.data());
  else expmReal(A.data(), n, E.data(), W.data());
  return E;
}

TEST(MatrixExponential, KnownValues) {
  EXPECT_TRUE(sameBits(kernelExpm(Vec(9, 0.0), 3, false), eye(3).re));
  // The square of this matrix is 0, so the steps are exact: nu = 1 gives s = 4, the quotient is I
  // + A/4, and two squarings lead to I + A.
  EXPECT_TRUE(sameBits(kernelExpm({0, 1, 0, 0}, 2, false), {1, 1, 0, 1}));
  // exp of a diagonal matrix is close to the exponentials of its elements.
  Vec E = kernelExpm({1, 0, 0, -2}, 2, false);
  EXPECT_NEAR(E[0], std::exp(1.0), 1e-14);
  EXPECT_NEAR(E[3], std::exp(-2.0), 1e-15);
  // exp(i*pi/2 * I) = i*I.
  E = kernelExpm({0, 0, 0, 0, M_PI / 2, 0, 0, M_PI / 2}, 2, true);
  // The elements 0 to 3 are the real plane and 4 to 7 the imaginary one, so E[4] and E[7] are the
  // imaginary parts on the diagonal.
  EXPECT_NEAR(E[0], 0, 1e-15);
  EXPECT_NEAR(E[4], 1, 1e-15);
  EXPECT_NEAR(E[7], 1, 1e-15);
}

TEST(MatrixExponential, StepsAsWrittenOut) {
  // Norms below 1/2, of 3 (s = 8), of several hundred, with an infinite
  // and a NaN element (s = 2^30 and s = 1), real and complex.
  std::vector<std::pair<Vec, int32_t>> real = {
      {{0.1, -0.2, 0.05, 0.1}, 2}, {{1, 1, 1, 0, 1, 0, 0, 0, 1}, 3},  // row sums 3, 1, 1: s = 8
      {randomVec(36, 7), 6},       {{300, -20, 5, 1}, 2},
      {{kInf, 0, 0, 1}, 2},        {{kNaN, 0, 0, 1}, 2},
  };
  for (auto& [A, n] : real) {
    EXPECT_TRUE(sameBits(kernelExpm(A, n, false), referenceExpm(A, n, false))) << n;
  }
  Vec big = randomVec(2 * 64, 8);
  for (double& x : big) x *= 10;
  std::vector<std::pair<Vec, int32_t>> cx = {
      {{0.1, 0.2, 0, 0.3, 0.2, -0.1, 0.05, 0}, 2},
      {randomVec(2 * 25, 9), 5},
      {big, 8},
  };
  for (auto& [A, n] : cx) {
    EXPECT_TRUE(sameBits(kernelExpm(A, n, true), referenceExpm(A, n, true))) << n;
  }
  // Big enough for the squarings to run through the vector kernels' tiles.
  Vec A = randomVec(40 * 40, 10);
  // Each row has 40 elements of size at most 0.2, so the norm is at most 8 and a few squarings are
  // enough.
  for (double& x : A) x *= 0.2;
  EXPECT_TRUE(sameBits(kernelExpm(A, 40, false), referenceExpm(A, 40, false)));
}

TEST(MatrixExponential, LogarithmOfAHugeBaseHasNoOverflow) {
  // |1e200 i|^2 overflows; log |z| does not: z^0 is the identity.
  Vec A(8, 0.0), E(8), W(2 * 10);
  // An infinite logarithm times the zero matrix would be NaN, so any overflow in taking log |z|
  // would show in the result.
  complexScalarPowMatrix(0, 1e200, A.data(), 2, E.data(), W.data());
  EXPECT_TRUE(sameBits(E, {1, 0, 0, 1, 0, 0, 0, 0}));
  A.assign(8, 0.0);
  // The opposite end: 1e-200 squared underflows to 0, whose logarithm is -Inf, and times zero that
  // would again be NaN.
  complexScalarPowMatrix(1e-200, 0, A.data(), 2, E.data(), W.data());
  EXPECT_TRUE(sameBits(E, {1, 0, 0, 1, 0, 0, 0, 0}));
}

// ===========================================================================
// mpower

TEST_F(MatrixOps, ScalarPowers) {
  struct Case {
    Mat x, y;
    Vec re, im;
  };
  double pr, pi;
  // A negative base with a fractional exponent has no real result, so the handler must turn to the
  // complex power. Its exact bits are taken from the same kernel, here and for the two complex
  // cases below.
  complexPowScalar(-8, 0, 1.0 / 3, 0, &pr, &pi);
  double qr, qi;
  complexPowScalar(1, 1, 2, 0, &qr, &qi);
  double rr, ri;
  complexPowScalar(2, 0, 0.5, 1, &rr, &ri);
  // The large exponents check parity without narrowing to 32 bits: 2^32 and 1e300 are even, so -1
  // gives 1, while 2147483647 is odd and gives -1. The square of 0.1 must have the bits of the
  // product 0.1 * 0.1.
  const std::vector<Case> cases = {
      {scalar(2), scalar(3), {std::pow(2.0, 3.0)}, {}},
      {scalar(2), scalar(2), {4}, {}},
      {scalar(-3), scalar(2), {9}, {}},
      {scalar(0.1), scalar(2), {0.1 * 0.1}, {}},
      {scalar(-2), scalar(3), {-8}, {}},
      {scalar(-2), scalar(-2), {0.25}, {}},
      {scalar(-8), scalar(1.0 / 3), {pr}, {pi}},
      {cplx(1, 1, {1}, {1}), scalar(2), {qr}, {qi}},
      {scalar(2), cplx(1, 1, {0.5}, {1}), {rr}, {ri}},
      // An even exponent beyond 2^31 keeps the sign positive.
      {scalar(-1), scalar(4294967296.0), {1}, {}},
      {scalar(-1), scalar(1e300), {1}, {}},
      {scalar(-1), scalar(2147483647.0), {-1}, {}},
      {scalar(kNaN), scalar(3), {std::pow(kNaN, 3.0)}, {}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    ASSERT_EQ(binary(RUX_op_mpower, t.x, t.y), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_TRUE(sameBits(at().re, t.re)) << k;
    EXPECT_TRUE(sameBits(at().im, t.im)) << k;
    dropValues(c, 0, 1);
  }
  // (1+1i)^2 is 2i up to rounding.
  ASSERT_EQ(binary(RUX_op_mpower, cplx(1, 1, {1}, {1}), scalar(2)), stOk);
  EXPECT_NEAR(at().re[0], 0, 1e-15);
  EXPECT_NEAR(at().im[0], 2, 1e-15);
}

// T := X; for each bit below the highest: U := T*T, then T := U*X or U.
Vec powering(const Vec& X, int32_t n, int32_t k, bool complex) {
  auto mul = [&](const Vec& a, const Vec& b) {
    return complex ? naiveComplexProduct(n, n, n, a, b) : naiveProduct(n, n, n, a, b);
  };
  // Finds the highest set bit. k must be at least 1, because for 0 there is no bit at which the
  // loop could stop.
  int top = 30;
  while (((k >> top) & 1) == 0) --top;
  // For k = 13, binary 1101, T starts as X; the next bit 1 gives X^3, the bit 0 gives X^6 and the
  // last bit 1 gives X^13. Another order of multiplying would give the same power with other
  // rounding.
  Vec T = X;
  for (int bit = top - 1; bit >= 0; --bit) {
    Vec U = mul(T, T);
    T = ((k >> bit) & 1) ? mul(U, X) : U;
  }
  return T;
}

TEST_F(MatrixOps, MatrixToAnIntegerPower) {
  ASSERT_EQ(binary(RUX_op_mpower, real(2, 2, {1, 1, 0, 1}), scalar(10)), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 10, 0, 1}));
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  // 1023 is the largest exponent accepted; 1024 is refused in the next test. The elements stay
  // small integers, so the result is exact.
  ASSERT_EQ(binary(RUX_op_mpower, real(2, 2, {1, 1, 0, 1}), scalar(1023)), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 1023, 0, 1}));
  dropValues(c, 0, 1);

  for (bool complex : {false, true})
    for (int32_t k : {2, 3, 5, 6, 13, 100}) {
      Mat x = randomMat(9, 9, unsigned(60 + k), complex);
      for (double& v : x.re) v *= 0.3;
      for (double& v : x.im) v *= 0.3;
      ASSERT_EQ(binary(RUX_op_mpower, x, scalar(k)), stOk);
      Vec want = powering(blocks(x), 9, k, complex);
      EXPECT_TRUE(sameBits(blocks(at()), want)) << k << " " << complex;
      dropValues(c, 0, 1);
    }

  // A^0 is the real identity, also for a complex A; A^1 is A unchanged.
  ASSERT_EQ(binary(RUX_op_mpower, randomMat(3, 3, 70, true), scalar(0)), stOk);
  EXPECT_FALSE(at().complex());
  EXPECT_TRUE(sameBits(at().re, eye(3).re));
  dropValues(c, 0, 1);
  Mat a = randomMat(4, 4, 71, true);
  ASSERT_EQ(binary(RUX_op_mpower, a, scalar(1)), stOk);
  EXPECT_TRUE(sameBits(blocks(at()), blocks(a)));
  dropValues(c, 0, 1);

  // A^-1 is inv(A); A^-3 powers the inverse.
  Mat b = randomMat(5, 5, 72);
  ASSERT_EQ(binary(RUX_op_mpower, b, scalar(-1)), stOk);
  Mat viaPower = at();
  dropValues(c, 0, 1);
  push(b);
  ASSERT_EQ(run(RUX_op_inv), stOk);
  Mat inverse = at();
  EXPECT_TRUE(sameBits(viaPower.re, inverse.re));
  dropValues(c, 0, 1);
  // The expected value inverts first and then powers. Powering first and inverting afterwards
  // would round differently and fail the comparison of bits.
  ASSERT_EQ(binary(RUX_op_mpower, b, scalar(-3)), stOk);
  EXPECT_TRUE(sameBits(at().re, powering(inverse.re, 5, 3, false)));
  dropValues(c, 0, 1);

  // []^2 is [].
  ASSERT_EQ(binary(RUX_op_mpower, empty(), scalar(2)), stOk);
  EXPECT_EQ(at().rows, 0);
  EXPECT_EQ(values(), 1);
}

TEST_F(MatrixOps, MatrixPowerRefusals) {
  const Mat sq = real(2, 2, {1, 2, 3, 4});
  struct Case {
    Mat x, y;
    int32_t code;
  };
  // For a matrix base the exponent must be a real whole number of magnitude at most 1023. The
  // shape has its own code: a row as base or as exponent is non-square, while two square matrices,
  // which have no defined power here, are not supported.
  const std::vector<Case> cases = {
      {sq, scalar(1024), stNotSupported},
      {sq, scalar(-1024), stNotSupported},
      {sq, scalar(0.5), stNotSupported},
      {sq, scalar(kNaN), stNotSupported},
      {sq, cplx(1, 1, {1}, {1}), stNotSupported},
      {sq, sq, stNotSupported},
      {empty(), scalar(0.5), stNotSupported},
      {empty(), empty(), stNotSupported},
      {row({1, 2, 3}), scalar(2), stNonSquareSize},
      {scalar(2), row({1, 2, 3}), stNonSquareSize},
      // A zero base has no logarithm.
      {scalar(0), eye(2), stNotSupported},
      {scalar(-0.0), eye(2), stNotSupported},
      {cplx(1, 1, {0}, {0}), eye(2), stNotSupported},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    int32_t st = binary(RUX_op_mpower, t.x, t.y);
    if (t.code == stNotSupported) expectError(st, t.code, "notSupported", "Not supported");
    else expectError(st, t.code, "nonSquareSize", "Non-square matrix");
    // Both operands must still be on the stack with their elements unchanged, so a refusal has to
    // come before any work in place.
    EXPECT_EQ(values(), 2) << k;
    EXPECT_TRUE(sameBits(at(1).re, t.x.re)) << k;
    EXPECT_TRUE(sameBits(at(0).re, t.y.re)) << k;
    dropValues(c, 0, 2);
  }
}

TEST_F(MatrixOps, ScalarToAMatrixPower) {
  ASSERT_EQ(binary(RUX_op_mpower, scalar(2), empty()), stOk);
  EXPECT_EQ(at().rows, 0);
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mpower, scalar(2), real(2, 2, {0, 0, 0, 0})), stOk);
  EXPECT_TRUE(sameBits(at().re, eye(2).re));
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mpower, scalar(std::exp(1.0)), real(2, 2, {1, 0, 0, 2})), stOk);
  // The base goes through log and back through the exponential, so the diagonal is right only up
  // to rounding. The zeros off the diagonal stay exact.
  EXPECT_NEAR(at().re[0], std::exp(1.0), 1e-14);
  EXPECT_NEAR(at().re[3], std::exp(2.0), 1e-14);
  EXPECT_EQ(at().re[1], 0);
  dropValues(c, 0, 1);
  ASSERT_EQ(binary(RUX_op_mpower, cplx(1, 1, {0}, {1}), real(2, 2, {0, 0, 0, 0})), stOk);
  // A complex base makes the result complex even when, as here, the exponent is zero and the
  // answer is the identity.
  EXPECT_TRUE(at().complex());
  EXPECT_TRUE(sameBits(at().re, eye(2).re));
  dropValues(c, 0, 1);

  // The kernels' own results: x^A = exp(log(x) A).
  const Mat y = randomMat(4, 4, 80);
  ASSERT_EQ(binary(RUX_op_mpower, scalar(1.7), y), stOk);
  {
    // For n = 4 the real kernel's workspace is n(2n + 1) = 4 * 9 doubles; the complex one used
    // below needs n(4n + 2) = 4 * 18 and a result of two planes, 32.
    Vec A = y.re, E(16), W(4 * 9);
    scalarPowMatrix(1.7, A.data(), 4, E.data(), W.data());
    EXPECT_TRUE(sameBits(at().re, E));
    EXPECT_FALSE(at().complex());
  }
  dropValues(c, 0, 1);
  const Mat yc = randomMat(4, 4, 81, true);
  ASSERT_EQ(binary(RUX_op_mpower, cplx(1, 1, {0.5}, {-2}), yc), stOk);
  {
    Vec A = blocks(yc), E(32), W(4 * 18);
    complexScalarPowMatrix(0.5, -2, A.data(), 4, E.data(), W.data());
    EXPECT_TRUE(sameBits(blocks(at()), E));
  }
  dropValues(c, 0, 1);
  // A positive real base with a complex exponent.
  ASSERT_EQ(binary(RUX_op_mpower, scalar(3), yc), stOk);
  {
    Vec A = blocks(yc), E(32), W(4 * 18);
    // The real base is passed as 3 + 0i, since the exponent's imaginary part calls for the complex
    // kernel.
    complexScalarPowMatrix(3, 0, A.data(), 4, E.data(), W.data());
    EXPECT_TRUE(sameBits(blocks(at()), E));
  }
  dropValues(c, 0, 1);
}

TEST_F(MatrixOps, NegativeBaseToAMatrixPowerIsComplex) {
  // (-2)^I = -2 I, through log 2 + i pi: complex, no NaN.
  ASSERT_EQ(binary(RUX_op_mpower, scalar(-2), eye(2)), stOk);
  Mat r = at();
  ASSERT_TRUE(r.complex());
  EXPECT_NEAR(r.re[0], -2, 1e-14);
  EXPECT_NEAR(r.re[3], -2, 1e-14);
  EXPECT_NEAR(r.im[0], 0, 1e-14);
  for (double x : blocks(r)) EXPECT_FALSE(std::isnan(x));
  // The identity followed by a zero imaginary plane. This kernel takes the logarithm itself, log 2
  // + i pi, in place of the base, so a real logarithm of -2, which would be NaN, is not needed.
  Vec A = {1, 0, 0, 1, 0, 0, 0, 0}, E(8), W(2 * 10);
  complexLogPowMatrix(std::log(2.0), M_PI, A.data(), 2, E.data(), W.data());
  EXPECT_TRUE(sameBits(blocks(r), E));
  dropValues(c, 0, 1);
  // (-1)^[0.5 0; 0 0.5] = [i 0; 0 i] up to rounding.
  ASSERT_EQ(binary(RUX_op_mpower, scalar(-1), real(2, 2, {0.5, 0, 0, 0.5})), stOk);
  EXPECT_NEAR(at().re[0], 0, 1e-15);
  EXPECT_NEAR(at().im[0], 1, 1e-15);
  EXPECT_NEAR(at().im[3], 1, 1e-15);
}

TEST_F(MatrixOps, TypedOperandsOfThePower) {
  // single([1 2; 3 4])^2: the element-wise power, unified to double.
  pushSingle({2, 2}, {1, 2, 3, 4});
  push(2.0);
  ASSERT_EQ(run(RUX_op_mpower), stOk);
  // Each element is squared, giving 1 4 9 16. As a plain double matrix the same numbers would give
  // the matrix product [7 10; 15 22].
  EXPECT_TRUE(sameBits(at().re, {1, 4, 9, 16}));
  dropValues(c, 0, 1);
  pushSingle({2, 2}, {1, 2, 3, 4});
  pushSingle({2, 2}, {1, 2, 3, 4});
  expectError(run(RUX_op_mpower), stBadSize, "badSize", "Bad size");
  dropValues(c, 0, 2);
  pushDoubleArray({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  push(2.0);
  ASSERT_EQ(run(RUX_op_mpower), stOk);
  {
    int32_t nd, count;
    const int32_t* dims;
    double* re;
    // The result keeps its three dimensions, so it is read through getDoubleArray; Mat can
    // describe just two.
    ASSERT_EQ(getDoubleArray(c, 0, &nd, &dims, &count, &re, nullptr), stOk);
    EXPECT_EQ(nd, 3);
    EXPECT_TRUE(sameBits(Vec(re, re + count), {1, 4, 9, 16, 25, 36, 49, 64}));
  }
  dropValues(c, 0, 1);
  // Integers, chars and logicals are not taken: 43.
  pushInt8(2);
  push(2.0);
  expectError(run(RUX_op_mpower), stWrongTypeArg, "wrongType", "Wrong type");
  EXPECT_EQ(values(), 2);
  dropValues(c, 0, 2);
  ASSERT_EQ(pushString(c, "a"), stOk);
  push(2.0);
  EXPECT_EQ(run(RUX_op_mpower), stWrongTypeArg);
  dropValues(c, 0, 2);
  // Non-conforming typed shapes: 43.
  pushSingle({1, 2}, {1, 2});
  pushSingle({2, 1}, {1, 2});
  EXPECT_EQ(run(RUX_op_mpower), stWrongTypeArg);
}

TEST_F(MatrixOps, PowerWithoutScratch) {
  // Binary powering needs twice the base's size free.
  leaveDataFree(16 + 31);  // 31 free once the exponent is gone: one short of 32
  push(randomMat(4, 4, 90));
  push(scalar(3));
  expectError(run(RUX_op_mpower), stDataOverflow, "dataOverflow", "Data stack overflow");
  clear();
  // A scalar to a matrix power needs n(2n+1) above its result.
  leaveDataFree(1 + 9 + 9 + 20);  // operands, result, one short of 21
  push(2.0);
  push(randomMat(3, 3, 91));
  expectError(run(RUX_op_mpower), stDataOverflow, "dataOverflow", "Data stack overflow");
}

// ===========================================================================
// conv, deconv, addpol

TEST_F(MatrixOps, ConvolutionEdgeList) {
  struct Case {
    Mat a, b;
    int32_t dim;  // 0: two arguments
    Mat want;
  };
  // Two vectors convolve as polynomials: [1 2] with [1 3] gives 1, 3 + 2, 6. A matrix is taken
  // column by column, or row by row for dimension 2: in the last case [1 2 3] with [1 0] gives 1 2
  // 3 0, and [4 5 6] with [0 1] gives 0 4 5 6.
  const std::vector<Case> cases = {
      {row({1, 2}), row({1, 3}), 0, row({1, 5, 6})},
      {empty(), row({1, 2}), 0, empty()},
      {row({1, 2}), empty(), 0, empty()},
      {scalar(2), row({1, 2, 3}), 0, row({2, 4, 6})},
      {column({1, 2}), column({1, 1}), 0, column({1, 3, 2})},
      {real(2, 2, {1, 2, 3, 4}), column({1, 1}), 0, real(3, 2, {1, 2, 4, 6, 3, 4})},
      {row({1, 2, 3}), column({1, 2}), 0, real(2, 3, {1, 2, 3, 2, 4, 6})},
      {row({1, 2}), row({1, 2}), 1, row({1, 4})},
      {row({1, 2}), row({1, 3}), 2, row({1, 5, 6})},
      {real(2, 2, {1, 2, 3, 4}), row({1, 1}), 2, real(2, 3, {1, 3, 2, 3, 7, 4})},
      {real(2, 3, {1, 2, 3, 4, 5, 6}), real(2, 2, {1, 0, 0, 1}), 2, real(2, 4, {1, 2, 3, 0, 0, 4, 5, 6})},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    push(t.a);
    push(t.b);
    if (t.dim) push(double(t.dim));
    ASSERT_EQ(run(RUX_op_conv, t.dim ? 3 : 2), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(at().rows, t.want.rows) << k;
    EXPECT_EQ(at().cols, t.want.cols) << k;
    EXPECT_TRUE(sameBits(at().re, t.want.re)) << k;
    dropValues(c, 0, 1);
  }
  // conv([1 1i], [1 -1i]) is complex [1 0 1] with zero imaginary parts.
  push(cplx(1, 2, {1, 0}, {0, 1}));
  push(cplx(1, 2, {1, 0}, {0, -1}));
  ASSERT_EQ(run(RUX_op_conv, 2), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 0, 1}));
  EXPECT_TRUE(sameBits(at().im, {0, 0, 0}));
  dropValues(c, 0, 1);
  // A real vector with a complex one.
  push(row({1, 2}));
  push(cplx(1, 2, {1, 1}, {1, -1}));
  ASSERT_EQ(run(RUX_op_conv, 2), stOk);
  // (1+i), then (1-i) + 2(1+i) = 3+i, then 2(1-i) = 2-2i.
  EXPECT_TRUE(sameBits(at().re, {1, 3, 2}));
  EXPECT_TRUE(sameBits(at().im, {1, 1, -2}));
}

// Each kind of bad dimension has its own code: 3 is whole but neither 1 nor 2, 1.5 is not whole,
// and a complex number is of the wrong type.
TEST_F(MatrixOps, ConvolutionRefusals) {
  push(real(2, 2, {1, 2, 3, 4}));
  push(ones(2, 3));
  expectError(run(RUX_op_conv, 2), stIncompSize, "incompSize", "Incompatible size");
  dropValues(c, 0, 2);
  push(row({1, 2}));
  push(row({1, 2}));
  push(3.0);
  expectError(run(RUX_op_conv, 3), stBadDim, "badDim", "Bad dimension");
  dropValues(c, 0, 2);
  push(row({1, 2}));
  push(row({1, 2}));
  push(1.5);
  expectError(run(RUX_op_conv, 3), stNonIntArg, "nonIntArg", "Non-integer argument");
  dropValues(c, 0, 3);
  ASSERT_EQ(pushString(c, "ab"), stOk);
  push(row({1, 2}));
  expectError(run(RUX_op_conv, 2), stWrongTypeArg, "wrongType", "Wrong type");
  dropValues(c, 0, 2);
  push(row({1, 2}));
  push(row({1, 2}));
  push(cplx(1, 1, {1}, {1}));
  EXPECT_EQ(run(RUX_op_conv, 3), stWrongTypeArg);
}

TEST_F(MatrixOps, DeconvolutionEdgeList) {
  struct Case {
    Mat a, b;
    Mat q, r;
  };
  // Long division, for example [1 5 7] by [1 2]: the first quotient term is 1, 5 - 2 = 3 is the
  // second, and 7 - 6 = 1 remains. The remainder has one element fewer than the divisor, so it is
  // empty for a scalar divisor. Both results take the dividend's orientation, whatever the
  // divisor's is.
  const std::vector<Case> cases = {
      {row({1, 5, 6}), row({1, 2}), row({1, 3}), row({0})},
      {row({1, 5, 7}), row({1, 2}), row({1, 3}), row({1})},
      {row({1, 2, 3}), scalar(2), row({0.5, 1, 1.5}), empty()},
      {row({1, 2}), row({1, 2, 3}), empty(), row({1, 2})},
      {column({1, 5, 6}), row({1, 2}), column({1, 3}), column({0})},
      {row({2, 7, 9, 5}), column({2, 3, 1}), row({1, 2}), row({2, 3})},
      // A dividend shorter than the divisor's degree: padded on the left.
      {scalar(5), row({1, 2, 3}), empty(), row({0, 5})},
      {empty(), row({1, 2, 3}), empty(), row({0, 0})},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    push(t.a);
    push(t.b);
    ASSERT_EQ(run(RUX_op_deconv, 2), stOk) << k;
    EXPECT_EQ(values(), 2);
    // With two outputs the quotient is on top and the remainder below it.
    Mat q = at(0), r = at(1);
    EXPECT_EQ(q.rows, t.q.rows) << k;
    EXPECT_EQ(q.cols, t.q.cols) << k;
    EXPECT_TRUE(sameBits(q.re, t.q.re)) << k;
    EXPECT_EQ(r.rows, t.r.rows) << k;
    EXPECT_EQ(r.cols, t.r.cols) << k;
    EXPECT_TRUE(sameBits(r.re, t.r.re)) << k;
    dropValues(c, 0, 2);
    // One output: the quotient alone.
    push(t.a);
    push(t.b);
    ASSERT_EQ(run(RUX_op_deconv, 1), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_TRUE(sameBits(at().re, t.q.re)) << k;
    dropValues(c, 0, 1);
  }
  // No leading-zero removal: 0/0.
  push(row({0, 1}));
  push(row({0, 1}));
  ASSERT_EQ(run(RUX_op_deconv, 1), stOk);
  EXPECT_TRUE(std::isnan(at().re[0]));
  dropValues(c, 0, 1);
}

TEST_F(MatrixOps, ComplexDeconvolution) {
  // [1 2 1] / [1 1i]: the real dividend is made complex first.
  push(row({1, 2, 1}));
  push(cplx(1, 2, {1, 0}, {0, 1}));
  ASSERT_EQ(run(RUX_op_deconv, 2), stOk);
  Mat q = at(0), r = at(1);
  ASSERT_TRUE(q.complex());
  // By the written steps: q0 = 1, w1 = 2 - i; q1 = 2 - i, w2 = 1 - (i)(2 - i).
  const double t = 1.0;
  // The terms with zeros are written out because they decide the signs of zeros, which sameBits
  // compares. t is the reciprocal of the squared modulus of the leading divisor coefficient, here
  // 1.
  EXPECT_TRUE(sameBits(q.re, {(0 * 0 + 1 * 1) * t, (-0.0 * 0 + 2 * 1) * t}));
  EXPECT_TRUE(sameBits(q.im, {(0 * 1 - 1 * 0) * t, (-1 * 1 - 2 * 0) * t}));
  // The remainder is 1 - i(2 - i) = 1 - (1 + 2i) = -2i.
  EXPECT_TRUE(sameBits(r.re, {1 - (0 * 2 - 1 * -1)}));
  EXPECT_TRUE(sameBits(r.im, {0 - (0 * -1 + 1 * 2)}));
  dropValues(c, 0, 2);
  // A complex dividend over a real divisor.
  push(cplx(1, 3, {1, 5, 6}, {2, 6, 4}));
  push(row({1, 2}));
  ASSERT_EQ(run(RUX_op_deconv, 2), stOk);
  // The quotient begins with 1+2i; then 5+6i minus twice that is 3+2i, and 6+4i minus twice that
  // is 0.
  EXPECT_TRUE(sameBits(at(0).re, {1, 3}));
  EXPECT_TRUE(sameBits(at(0).im, {2, 2}));
  EXPECT_TRUE(sameBits(at(1).re, {0}));
  EXPECT_TRUE(sameBits(at(1).im, {0}));
}

TEST_F(MatrixOps, DeconvolutionRefusals) {
  struct Case {
    Mat a, b;
  };
  for (const Case& t : std::vector<Case>{{real(2, 2, {1, 2, 3, 4}), row({1, 2})},
                                         {row({1, 2}), empty()},
                                         {row({1, 2}), real(2, 2, {1, 2, 3, 4})}}) {
    push(t.a);
    push(t.b);
    expectError(run(RUX_op_deconv, 1), stIncompSize, "incompSize", "Incompatible size");
    EXPECT_EQ(values(), 2);
    dropValues(c, 0, 2);
  }
  ASSERT_EQ(pushString(c, "ab"), stOk);
  push(row({1, 2}));
  expectError(run(RUX_op_deconv, 1), stWrongTypeArg, "wrongType", "Wrong type");
  dropValues(c, 0, 2);
  push(row({1, 2}));
  pushSingle({1, 2}, {1, 2});
  EXPECT_EQ(run(RUX_op_deconv, 1), stWrongTypeArg);
  dropValues(c, 0, 2);
  // No room to give the dividend an imaginary part.
  leaveDataFree(3 + 2 + 3);  // the operands, then no more than 3 free
  push(row({1, 2, 3}));
  push(cplx(1, 1, {1}, {1}));
  expectError(run(RUX_op_deconv, 1), stDataOverflow, "dataOverflow", "Data stack overflow");
}

TEST_F(MatrixOps, PolynomialSums) {
  struct Case {
    Mat p, s, want;
  };
  // The operands are lined up at their last row and last column and missing places count as 0. So
  // [1 2 3] plus [1; 1] is 2 x 3, with the rows 0 0 1 and 1 2 4, and a scalar added to a matrix
  // changes just the last element.
  const std::vector<Case> cases = {
      {empty(), row({1, 2}), row({1, 2})},
      {row({1, 2}), empty(), row({1, 2})},
      {row({1, 2, 3}), row({1, 1}), row({1, 3, 4})},
      {row({1, 1}), row({1, 2, 3}), row({1, 3, 4})},
      {row({1, 2, 3}), column({1, 1}), real(2, 3, {0, 0, 1, 1, 2, 4})},
      {column({1, 2}), row({1, 2, 3}), real(2, 3, {0, 0, 1, 1, 2, 5})},
      {real(2, 2, {1, 2, 3, 4}), scalar(10), real(2, 2, {1, 2, 3, 14})},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    push(t.p);
    push(t.s);
    ASSERT_EQ(run(RUX_op_addpol), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(at().rows, t.want.rows) << k;
    EXPECT_EQ(at().cols, t.want.cols) << k;
    EXPECT_TRUE(sameBits(at().re, t.want.re)) << k;
    dropValues(c, 0, 1);
  }
  // addpol([1 2], 1i) is complex [1 2+1i]; complex sums in place.
  push(row({1, 2}));
  push(cplx(1, 1, {0}, {1}));
  ASSERT_EQ(run(RUX_op_addpol), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  EXPECT_TRUE(sameBits(at().im, {0, 1}));
  dropValues(c, 0, 1);
  push(cplx(1, 2, {1, 2}, {3, 4}));
  push(cplx(1, 1, {1}, {1}));
  ASSERT_EQ(run(RUX_op_addpol), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 3}));
  EXPECT_TRUE(sameBits(at().im, {3, 5}));
  dropValues(c, 0, 1);
  ASSERT_EQ(pushString(c, "ab"), stOk);
  push(row({1}));
  expectError(run(RUX_op_addpol), stWrongTypeArg, "wrongType", "Wrong type");
}

// ===========================================================================
// filter

class FilterOps : public MatrixOps {
 protected:
  // filter(b, a, x [, zi [, dim]]) with nargout outputs.
  int32_t filter(const Mat& b, const Mat& a, const Mat& x, int32_t nargout, const Mat* zi = nullptr,
                 const double* dim = nullptr) {
    push(b);
    push(a);
    push(x);
    int32_t nargin = 3;
    if (zi || dim) {
      // Arguments are positional, so when a dimension is given without a state an empty matrix has
      // to fill the state's place.
      push(zi ? *zi : empty());
      ++nargin;
    }
    if (dim) {
      push(*dim);
      ++nargin;
    }
    return run(RUX_op_filter, nargin, nargout);
  }
};

TEST_F(FilterOps, EdgeList) {
  struct Case {
    Mat b, a, x;
    Vec y;
  };
  // [1 1] over 1 adds the previous sample, so 1 2 3 gives 1 3 5. The denominator [1 -0.5] feeds
  // back half the last output: 1, 1.5, 1.75. A matrix is filtered down its columns. In the last
  // case Inf leaves the two-sample window and the third output is 2 again.
  const std::vector<Case> cases = {
      {scalar(1), scalar(1), row({1, 2, 3}), {1, 2, 3}},
      {row({1, 1}), scalar(1), row({1, 2, 3}), {1, 3, 5}},
      {scalar(1), row({1, -0.5}), row({1, 1, 1}), {1, 1.5, 1.75}},
      {scalar(2), scalar(2), row({1, 2}), {1, 2}},
      {row({1, 1}), scalar(1), real(2, 2, {1, 2, 3, 4}), {1, 2, 4, 6}},
      // A longer denominator than numerator and the reverse.
      {row({1, 2, 3}), row({1, 0.5}), column({1, 0, 0, 0}), {1, 1.5, 2.25, -1.125}},
      // An infinite sample: absent terms do not turn into 0 * Inf.
      {row({1, 1}), scalar(1), row({kInf, 1, 1}), {kInf, kInf, 2}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    ASSERT_EQ(filter(t.b, t.a, t.x, 1), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(at().rows, t.x.rows);
    EXPECT_TRUE(sameBits(at().re, t.y)) << k;
    dropValues(c, 0, 1);
  }
  // Along the rows with dimension 2.
  const double two = 2;
  ASSERT_EQ(filter(row({1, 1}), scalar(1), real(2, 2, {1, 2, 3, 4}), 1, nullptr, &two), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 3, 3, 7}));
  dropValues(c, 0, 1);
  // A dimension beyond the array: every sample is its own vector.
  const double five = 5;
  ASSERT_EQ(filter(row({1, 1}), scalar(1), row({1, 2}), 1, nullptr, &five), stOk);
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  dropValues(c, 0, 1);
  // An empty signal gives an empty result and state.
  ASSERT_EQ(filter(row({1, 1}), scalar(1), empty(), 2), stOk);
  EXPECT_EQ(values(), 2);
  EXPECT_EQ(at(0).rows, 0);
  EXPECT_EQ(at(1).rows, 0);
  dropValues(c, 0, 2);
  // a(0) = 0 is not refused.
  ASSERT_EQ(filter(scalar(1), scalar(0), row({1, 2}), 1), stOk);
  for (double y : at().re) EXPECT_FALSE(std::isfinite(y));
}

TEST_F(FilterOps, StatesCarryAcrossBlocks) {
  ASSERT_EQ(filter(row({1, 1}), scalar(1), row({1, 2, 3}), 2), stOk);
  EXPECT_EQ(values(), 2);
  // The filtered signal is on top and the final state below it. The state 3 is the last sample
  // times the second coefficient, the part the next block still has to add.
  EXPECT_TRUE(sameBits(at(0).re, {1, 3, 5}));
  EXPECT_TRUE(sameBits(at(1).re, {3}));
  dropValues(c, 0, 2);
  // A row zi for a single vector.
  const Mat five = scalar(5);
  ASSERT_EQ(filter(row({1, 1}), scalar(1), row({1, 2, 3}), 1, &five), stOk);
  // The given state is added to the first output, 1 + 5 = 6, and the later ones are unaffected
  // because this filter looks back one sample.
  EXPECT_TRUE(sameBits(at().re, {6, 3, 5}));
  dropValues(c, 0, 1);

  // One long run equals two blocks with the state fed back, for several
  // vectors along dimension 1 and a recursive filter of order 3.
  const Mat b = row({0.2, 0.3, -0.1, 0.05}), a = row({1, -0.6, 0.2});
  Mat x = randomMat(10, 3, 5);
  ASSERT_EQ(filter(b, a, x, 2), stOk);
  const Mat whole = at(0), zWhole = at(1);
  EXPECT_EQ(zWhole.rows, 3);
  EXPECT_EQ(zWhole.cols, 3);
  dropValues(c, 0, 2);
  // Storage is by rows, so the first 18 elements are the first 6 samples of all three columns and
  // the other 12 are the last 4. For the same reason the two outputs can be joined by appending.
  Mat x1 = real(6, 3, Vec(x.re.begin(), x.re.begin() + 18));
  Mat x2 = real(4, 3, Vec(x.re.begin() + 18, x.re.end()));
  ASSERT_EQ(filter(b, a, x1, 2), stOk);
  const Mat y1 = at(0), z1 = at(1);
  dropValues(c, 0, 2);
  ASSERT_EQ(filter(b, a, x2, 2, &z1), stOk);
  const Mat y2 = at(0), z2 = at(1);
  Vec joined = y1.re;
  joined.insert(joined.end(), y2.re.begin(), y2.re.end());
  // Equality of bits, not closeness, is asked for: the returned state must carry the unfinished
  // sums at full precision, or the second block would drift from the long run.
  EXPECT_TRUE(sameBits(joined, whole.re));
  EXPECT_TRUE(sameBits(z2.re, zWhole.re));
  dropValues(c, 0, 2);

  // The state's shape is checked: N rows, one column per vector.
  const Mat wrong = column({1, 2});
  expectError(filter(row({1, 1}), scalar(1), row({1, 2, 3}), 1, &wrong), stIncompSize, "incompSize",
              "Incompatible size");
  clear();
  // This filter keeps one state row and the signal has three columns, so a fitting state would be
  // 1 x 3.
  const Mat wrongCols = real(1, 2, {1, 2});
  EXPECT_EQ(filter(row({1, 1}), scalar(1), real(3, 3, Vec(9, 1.0)), 1, &wrongCols), stIncompSize);
  clear();
  // An empty zi is absent.
  const Mat none = empty();
  ASSERT_EQ(filter(row({1, 1}), scalar(1), row({1, 2, 3}), 2, &none), stOk);
  EXPECT_TRUE(sameBits(at(1).re, {3}));
}

TEST_F(FilterOps, SingleAndComplexSignals) {
  push(scalar(1));
  push(scalar(1));
  pushSingle({1, 2}, {1, 2});
  ASSERT_EQ(run(RUX_op_filter, 3, 1), stOk);
  std::vector<int32_t> dims;
  std::vector<float> re, im;
  topSingle(&dims, &re, &im);
  EXPECT_EQ(re, (std::vector<float>{1, 2}));
  dropValues(c, 0, 1);
  // Each output sample is rounded to single; the state stays double.
  push(row({0.1, 0.1}));
  push(scalar(1));
  pushSingle({1, 2}, {1, 3});
  ASSERT_EQ(run(RUX_op_filter, 3, 2), stOk);
  topSingle(&dims, &re, &im);
  EXPECT_EQ(re, (std::vector<float>{float(0.1 * 1.0), float(0.1 * 3.0 + 0.1 * 1.0)}));
  EXPECT_TRUE(sameBits(at(1).re, {0.1 * 3.0}));
  dropValues(c, 0, 2);
  // filter([1 1], 1, single([1i 2])): a complex single result, complex state.
  push(row({1, 1}));
  push(scalar(1));
  pushSingle({1, 2}, {0, 2}, {1, 0});
  ASSERT_EQ(run(RUX_op_filter, 3, 2), stOk);
  topSingle(&dims, &re, &im);
  // The outputs are i and 2 + i: the second sample is real but takes the imaginary part of the
  // first.
  EXPECT_EQ(re, (std::vector<float>{0, 2}));
  EXPECT_EQ(im, (std::vector<float>{1, 1}));
  EXPECT_TRUE(at(1).complex());
  dropValues(c, 0, 2);
  // filter(1, [1 0.5i], [1 2]) is complex.
  ASSERT_EQ(filter(scalar(1), cplx(1, 2, {1, 0}, {0, 0.5}), row({1, 2}), 1), stOk);
  EXPECT_TRUE(at().complex());
  // y0 = 1; y1 = 2 - 0.5i * 1.
  EXPECT_TRUE(sameBits(at().re, {1, 2}));
  EXPECT_TRUE(sameBits(at().im, {0, -0.5}));
  dropValues(c, 0, 1);
  // A complex leading denominator coefficient normalises b and a.
  ASSERT_EQ(filter(scalar(2), cplx(1, 1, {0}, {2}), row({1}), 1), stOk);
  // Both coefficient lists are divided by 2i, so the output is 2 / 2i = -i.
  EXPECT_TRUE(sameBits(at().re, {0}));
  EXPECT_TRUE(sameBits(at().im, {-1}));
}

TEST_F(FilterOps, Refusals) {
  // b and a must be rows.
  expectError(filter(column({1, 1}), scalar(1), row({1, 2}), 1), stNonScalarArg, "nonScalarArg",
              "Non-scalar argument");
  clear();
  EXPECT_EQ(filter(empty(), scalar(1), row({1, 2}), 1), stNonScalarArg);
  clear();
  // The dimension: an integer of at least 1.
  for (double d : {0.0, 1.5, -1.0, kNaN}) {
    expectError(filter(scalar(1), scalar(1), row({1, 2}), 1, nullptr, &d), stBadDim, "badDim", "Bad dimension");
    clear();
  }
  // An integer signal: 42 (no overloading).
  push(scalar(1));
  push(scalar(1));
  pushInt8(1);
  expectError(run(RUX_op_filter, 3, 1), stWrongType, "wrongType", "Wrong type");
  clear();
  // A list coefficient: 42 from the conversion.
  pushList();
  push(scalar(1));
  push(row({1, 2}));
  EXPECT_EQ(run(RUX_op_filter, 3, 1), stWrongType);
  clear();
  // An N-d coefficient array: 42.
  pushDoubleArray({1, 1, 2}, {1, 1});
  push(scalar(1));
  push(row({1, 2}));
  EXPECT_EQ(run(RUX_op_filter, 3, 1), stWrongType);
  clear();
  // An object argument: 43, so that its class's method can be tried.
  pushList();
  valueHeaderAt(c, 0)->w2 = 7;  // a list kind naming a class
  push(scalar(1));
  push(row({1, 2}));
  expectError(run(RUX_op_filter, 3, 1), stWrongTypeArg, "wrongType", "Wrong type");
  clear();
  // A complex dimension: 42.
  push(scalar(1));
  push(scalar(1));
  push(row({1, 2}));
  // The empty state keeps its place so that the complex number arrives as the fifth argument, the
  // dimension.
  push(empty());
  push(cplx(1, 1, {1}, {1}));
  EXPECT_EQ(run(RUX_op_filter, 5, 1), stWrongType);
  clear();
  // A char numerator converts to double.
  ASSERT_EQ(pushString(c, "a"), stOk);
  push(scalar(1));
  push(row({1, 2}));
  ASSERT_EQ(run(RUX_op_filter, 3, 1), stOk);
  // The character a has the code 97, so the samples 1 and 2 come out as 97 and 194.
  EXPECT_TRUE(sameBits(at().re, {97, 194}));
}

// ===========================================================================
// conv2

class Conv2Ops : public MatrixOps {
 protected:
  int32_t conv2(const Mat& a, const Mat& b, const char* shape = nullptr) {
    push(a);
    push(b);
    // A null shape leaves the third argument out, while an empty string is pushed as an argument.
    // Both must mean the full result.
    if (shape) {
      EXPECT_EQ(pushString(c, shape), stOk);
    }
    return run(RUX_op_conv2, shape ? 3 : 2);
  }
};

TEST_F(Conv2Ops, Shapes) {
  const Mat a = real(2, 2, {1, 2, 3, 4}), b = row({1, 1});
  struct Case {
    const char* shape;
    Mat a, b, want;
  };
  // The full product of [1 2; 3 4] with [1 1] has the rows 1 3 2 and 3 7 4. The shape same keeps
  // A's size, and for a kernel of two columns it drops the last column, not the first. The shape
  // valid keeps the places where B lies wholly inside A, and is empty when B is longer than A.
  const std::vector<Case> cases = {
      {nullptr, a, b, real(2, 3, {1, 3, 2, 3, 7, 4})},
      {"full", a, b, real(2, 3, {1, 3, 2, 3, 7, 4})},
      {"f", a, b, real(2, 3, {1, 3, 2, 3, 7, 4})},
      {"", a, b, real(2, 3, {1, 3, 2, 3, 7, 4})},
      {"same", a, b, real(2, 2, {1, 3, 3, 7})},
      {"s", a, b, real(2, 2, {1, 3, 3, 7})},
      {"valid", a, b, column({3, 7})},
      {"v", a, b, column({3, 7})},
      {"same", row({1, 2, 3}), row({1, 1, 1}), row({3, 6, 5})},
      {"valid", row({1, 2}), row({1, 2, 3}), empty()},
      {nullptr, a, empty(), a},
      {nullptr, empty(), b, empty()},
      {"full", real(2, 2, {1, 2, 3, 4}), real(2, 2, {1, 0, 0, 1}), real(3, 3, {1, 2, 0, 3, 5, 2, 0, 3, 4})},
      {"same", real(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), real(2, 2, {1, 1, 1, 1}),
       real(3, 3, {1, 3, 5, 5, 12, 16, 11, 24, 28})},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& t = cases[k];
    ASSERT_EQ(conv2(t.a, t.b, t.shape), stOk) << k;
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(at().rows, t.want.rows) << k;
    EXPECT_EQ(at().cols, t.want.cols) << k;
    EXPECT_TRUE(sameBits(at().re, t.want.re)) << k;
    dropValues(c, 0, 1);
  }
}

// Full 2-D convolution by its definition.
Mat fullConv2(const Mat& a, const Mat& b) {
  Mat r = real(a.rows + b.rows - 1, a.cols + b.cols - 1, {});
  r.re.assign(size_t(r.rows) * r.cols, 0.0);
  if (a.complex() || b.complex()) r.im.assign(r.re.size(), 0.0);
  using C = std::complex<double>;
  for (int32_t u = 0; u < r.rows; ++u)
    for (int32_t v = 0; v < r.cols; ++v) {
      C s = 0;
      for (int32_t m = 0; m < a.rows; ++m)
        for (int32_t p = 0; p < a.cols; ++p) {
          const int32_t i = u - m, j = v - p;
          // For output (u, v) each element (m, p) of A pairs with element (u - m, v - p) of B;
          // pairs that fall outside B add nothing.
          if (i < 0 || j < 0 || i >= b.rows || j >= b.cols) continue;
          C x(a.re[size_t(m) * a.cols + p], a.complex() ? a.im[size_t(m) * a.cols + p] : 0);
          C y(b.re[size_t(i) * b.cols + j], b.complex() ? b.im[size_t(i) * b.cols + j] : 0);
          s += x * y;
        }
      r.re[size_t(u) * r.cols + v] = s.real();
      if (!r.im.empty()) r.im[size_t(u) * r.cols + v] = s.imag();
    }
  return r;
}

TEST_F(Conv2Ops, MatchesTheDefinitionInEveryComplexity) {
  for (int kind = 0; kind < 4; ++kind) {
    const Mat a = randomMat(5, 7, unsigned(100 + kind), kind & 1),
              b = randomMat(3, 2, unsigned(110 + kind), kind & 2);
    ASSERT_EQ(conv2(a, b), stOk);
    const Mat want = fullConv2(a, b), got = at();
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.cols, want.cols);
    EXPECT_EQ(got.complex(), want.complex());
    // A tolerance replaces sameBits here because the reference adds its terms in its own order and
    // with std::complex products.
    for (size_t i = 0; i < want.re.size(); ++i) EXPECT_NEAR(got.re[i], want.re[i], 1e-14) << kind;
    for (size_t i = 0; i < want.im.size(); ++i) EXPECT_NEAR(got.im[i], want.im[i], 1e-14) << kind;
    dropValues(c, 0, 1);
    // same and valid are windows of the full result.
    ASSERT_EQ(conv2(a, b, "same"), stOk);
    const Mat same = at();
    for (int32_t u = 0; u < 5; ++u)
      for (int32_t v = 0; v < 7; ++v)
        EXPECT_NEAR(same.re[size_t(u) * 7 + v], want.re[size_t(u + 1) * want.cols + v], 1e-14);
    dropValues(c, 0, 1);
    ASSERT_EQ(conv2(a, b, "valid"), stOk);
    const Mat valid = at();
    EXPECT_EQ(valid.rows, 3);
    EXPECT_EQ(valid.cols, 6);
    for (int32_t u = 0; u < 3; ++u)
      for (int32_t v = 0; v < 6; ++v)
        EXPECT_NEAR(valid.re[size_t(u) * 6 + v], want.re[size_t(u + 2) * want.cols + v + 1], 1e-14);
    dropValues(c, 0, 1);
  }
}

TEST_F(Conv2Ops, Refusals) {
  const Mat a = real(2, 2, {1, 2, 3, 4}), b = row({1, 1});
  // A shape is either the whole lower-case word or its first letter. Other beginnings such as sa,
  // capitals and trailing blanks are refused.
  for (const char* shape : {"Full", "x", "sa", "FULL", "valid "}) {
    expectError(conv2(a, b, shape), stUnknownOpt, "unknownOpt", "Unknown option");
    clear();
  }
  push(a);
  push(b);
  push(3.0);
  expectError(run(RUX_op_conv2, 3), stWrongTypeArg, "wrongType", "Wrong type");
  EXPECT_EQ(values(), 3);
  clear();
  pushSingle({1, 1}, {1});
  push(b);
  EXPECT_EQ(run(RUX_op_conv2, 2), stWrongTypeArg);
}

// The poll's argument points to the test's counter, so the test can tell how often the handler
// asked before it stopped.
bool alwaysBreak(void* calls) {
  ++*static_cast<int*>(calls);
  return true;
}

TEST_F(Conv2Ops, BreakRequestHalts) {
  int calls = 0;
  setAbortPoll(c, &alwaysBreak, &calls);
  expectError(conv2(ones(20, 20), ones(3, 3)), stHalted, "halted", "Execution halted");
  EXPECT_EQ(calls, 1);  // after the first row
  // The counter is a local variable, so the engine must give up its pointer before the function
  // returns.
  setAbortPoll(c, nullptr, nullptr);
}

}  // namespace
