// Element-wise arithmetic, sign and magnitude operators, class tests and
// conversions, driven through their handlers on a fresh engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/arith.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/vm_fixture.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The angle cases compare with tolerance 0, so this literal must be exactly the double nearest to
// pi; a shorter one would fail them.
const double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Values to push and values read back

// One value: a class name ("double", "single", "int8" ... "uint64", "char",
// "logical", or "struct", "cell", "list", "object", "fref" for values that
// are not arrays), dimensions and elements (integers as doubles, exact up to
// 2^53; `bits` holds the raw integer elements).
struct V {
  // A bare {} in a case table is therefore a double without dimensions. It stands where the
  // expected status is nonzero, since the tables return before they compare a result in that case.
  std::string cls = "double";
  std::vector<int32_t> dims;
  std::vector<double> re;
  std::vector<double> im;  // empty: real
  // Needed wherever a double cannot tell two elements apart: INT64_MAX and INT64_MAX - 1 both
  // round to 2^63 in re. Left empty in an expected value, it switches the raw comparison off.
  std::vector<uint64_t> bits;
};

// These builders fill V by position in the order cls, dims, re, im, bits. A field added or moved
// inside V shifts the braces of all of them, so new fields belong at the end.
V D(double x) { return V{"double", {1, 1}, {x}, {}, {}}; }
// The imaginary vector has one element even when im is 0, so Z(1, 0) is a complex operand and
// differs from D(1). The cases that check whether a result stays complex depend on this.
V Z(double re, double im) { return V{"double", {1, 1}, {re}, {im}, {}}; }
V Row(std::vector<double> x) { return V{"double", {1, int32_t(x.size())}, x, {}, {}}; }
V ZRow(std::vector<double> re, std::vector<double> im) { return V{"double", {1, int32_t(re.size())}, re, im, {}}; }
// The element count is the product of the dimensions, {2, 3, 2} giving 12. A zero dimension gives
// no elements.
V Arr(std::vector<int32_t> dims, double fill) {
  int64_t n = 1;
  for (int32_t d : dims) n *= d;
  return V{"double", dims, std::vector<double>(size_t(n), fill), {}, {}};
}
// Elements are listed row by row: Mat(2, 2, {72, 73, 74, 75}) is [72 73; 74 75].
V Mat(int32_t r, int32_t c, std::vector<double> x) { return V{"double", {r, c}, x, {}, {}}; }
V Empty() { return V{"double", {0, 0}, {}, {}, {}}; }
V S(double x) { return V{"single", {1, 1}, {x}, {}, {}}; }
V SZ(double re, double im) { return V{"single", {1, 1}, {re}, {im}, {}}; }
V SRow(std::vector<double> x) { return V{"single", {1, int32_t(x.size())}, x, {}, {}}; }
V I(const char* cls, double x) { return V{cls, {1, 1}, {x}, {}, {}}; }
V IRow(const char* cls, std::vector<double> x) { return V{cls, {1, int32_t(x.size())}, x, {}, {}}; }
// Reading the bytes as unsigned char keeps codes above 127 positive: byte 0xE9 becomes 233, not
// -23. Empty text is made 0x0 instead of 1x0, the same shape R gives an expected value without
// elements.
V Chars(const std::string& s) {
  V v{"char", {1, int32_t(s.size())}, {}, {}, {}};
  for (unsigned char ch : s) v.re.push_back(ch);
  if (s.empty()) v.dims = {0, 0};
  return v;
}
V L(std::vector<double> x) { return V{"logical", {1, int32_t(x.size())}, x, {}, {}}; }
V Other(const char* kind) { return V{kind, {}, {}, {}, {}}; }

// Size is in bytes. Each pair of size and signedness occurs once in the table below, so top() can
// turn what the engine reports back into a single class name.
struct IntClass {
  const char* name;
  int32_t size;
  bool isUnsigned;
};
const IntClass kIntClasses[] = {{"int8", 1, false}, {"int16", 2, false}, {"int32", 4, false}, {"int64", 8, false},
                                {"uint8", 1, true}, {"uint16", 2, true}, {"uint32", 4, true}, {"uint64", 8, true}};

// Separates the classes that push() hands to pushClassArray with their elements from the kinds it
// has to build itself.
bool isArrayClass(const std::string& name) {
  if (name == "double" || name == "single" || name == "char" || name == "logical") return true;
  for (const IntClass& c : kIntClasses)
    if (name == c.name) return true;
  return false;
}

// Answers 0 or the engine's status, so callers wrap it in ASSERT_EQ and stop before a handler runs
// on a half-built stack. An unknown class name is a mistake in the test itself: it records a
// failure and answers -1.
int32_t push(EngineContext* ctx, const V& v) {
  if (isArrayClass(v.cls)) return pushClassArray(ctx, v.cls, v.dims, v.re, v.im, v.bits);
  if (v.cls == "struct" || v.cls == "list" || v.cls == "object") {
    // Struct, list and object share one construction: a scalar 1 is pushed and makeList wraps it.
    // A list passes no name text, the other two pass the field name "a". An object is then the
    // struct with its header changed below.
    int32_t st = pushRealScalar(ctx, 1);
    if (!st) st = makeList(ctx, 1, 0, v.cls == "list" ? nullptr : "a", v.cls == "list" ? 0 : 1);
    if (st) return st;
    if (v.cls == "object") {
      int32_t offset = 0;
      st = poolName(ctx, "myclass", 7, 32, &offset);
      if (st) return st;
      // The negated pool offset of the class name in w2 is what marks the struct as an object. The
      // name has to be pooled first, because its offset is only known afterwards.
      valueHeaderAt(ctx, 0)->w2 = -offset;
    }
    return 0;
  }
  if (v.cls == "cell") {
    const int32_t d[2] = {1, 2};
    return pushNewCellArray(ctx, 2, d);
  }
  if (v.cls == "fref") {
    uint64_t* d;
    int32_t st = pushBlockValue(ctx, vfTyped, 1, bkFunctionRef, &d);
    // d is set only when the push succeeded, hence the check before the payload word is cleared.
    if (!st) d[0] = 0;
    return st;
  }
  ADD_FAILURE() << "unknown class " << v.cls;
  return -1;
}

// The top value read back (not removed).
V top(EngineContext* ctx) {
  // Tries the double, single and integer getters in turn; each answers 0 only for a value it can
  // read, so the first success decides the class. A complex value is told from a real one by
  // whether the getter returned an imaginary pointer.
  V v;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double *re = nullptr, *im = nullptr;
  float *sre = nullptr, *sim = nullptr;
  int32_t size = 0;
  uint8_t uns = 0;
  void* data = nullptr;
  if (getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im) == 0) {
    v.cls = "double";
    for (int32_t i = 0; i < count; ++i) v.re.push_back(re[i]);
    // A null im means a real value and leaves v.im empty. matches() compares the lengths of im, so
    // a real result never passes for a complex one with zero imaginary parts.
    for (int32_t i = 0; im && i < count; ++i) v.im.push_back(im[i]);
  } else if (getSingleArray(ctx, 0, &nd, &dims, &count, &sre, &sim) == 0) {
    v.cls = "single";
    for (int32_t i = 0; i < count; ++i) v.re.push_back(sre[i]);
    for (int32_t i = 0; sim && i < count; ++i) v.im.push_back(sim[i]);
  } else if (getIntegerArray(ctx, 0, &nd, &dims, &count, &size, &uns, &data) == 0) {
    // Char and logical arrays also come through the integer getter, so they must be recognised
    // before the size table is consulted. Otherwise they would be reported as the plain integer
    // class of the same width.
    if (isCharArray(ctx, 0)) v.cls = "char";
    else if (isLogicalArray(ctx, 0)) v.cls = "logical";
    else
      for (const IntClass& c : kIntClasses)
        if (c.size == size && c.isUnsigned == (uns != 0)) v.cls = c.name;
    for (int32_t i = 0; i < count; ++i) {
      uint64_t b = 0;
      // Copying size bytes into a zeroed word avoids a misaligned or wrongly typed read. The
      // element lands in the low bytes on a little-endian machine, which the sign extension below
      // relies on.
      std::memcpy(&b, static_cast<uint8_t*>(data) + size * i, size_t(size));
      // Extends the sign of narrow signed elements to 64 bits: int8 -3 is 0xFD, bit 7 is set, and
      // the OR gives 0xFFFFFFFFFFFFFFFD, which reads as -3. The test size < 8 is needed because a
      // shift by 64 would be undefined.
      if (!uns && size < 8 && (b >> (8 * size - 1)) & 1) b |= ~uint64_t(0) << (8 * size);
      v.bits.push_back(b);
      v.re.push_back(uns ? double(b) : double(int64_t(b)));
    }
  } else {
    // These names match no class that an expected value uses, so a comparison fails with a
    // readable message. Dimensions and elements stay empty.
    v.cls = (h->flags & vfList) ? "list-like" : "other";
    return v;
  }
  v.dims.assign(dims, dims + nd);
  return v;
}

// Equality of doubles: bitwise for the sign of zero, NaN equal to NaN, and a
// relative tolerance when tol > 0.
bool sameNumber(double a, double b, double tol) {
  // NaN has to be handled first, since every later comparison with it is false. The payload and
  // sign of a NaN are ignored.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // The tolerance is relative only above magnitude 1 and absolute below it: with tol 1e-15 a
  // result of 6e-17 passes for an expected 0, and the sign of a zero no longer counts. Infinities
  // skip this branch because Inf - Inf is NaN, and are compared exactly.
  if (tol > 0 && std::isfinite(a) && std::isfinite(b)) return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b));
  // 0 == -0.0 is true, so the sign bit is compared as well. This lets the tables tell conj(1+0i),
  // whose imaginary part is -0, from one that returned its operand unchanged.
  return a == b && std::signbit(a) == std::signbit(b);
}

// 17 significant digits print different doubles differently, so a mismatch in the last bit is
// visible in the failure text. The + flag makes the imaginary part read as 1-2i or 1+2i.
std::string show(const V& v) {
  std::string s = v.cls + " [";
  for (size_t i = 0; i < v.dims.size(); ++i) s += (i ? "x" : "") + std::to_string(v.dims[i]);
  s += "] {";
  for (size_t i = 0; i < v.re.size(); ++i) {
    char buf[80];
    if (i < v.im.size()) std::snprintf(buf, sizeof buf, "%s%.17g%+.17gi", i ? ", " : "", v.re[i], v.im[i]);
    else std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", v.re[i]);
    s += buf;
  }
  return s + "}";
}

// The expected value: class, dimensions and elements compare; an expected
// value with an imaginary part must be complex and one without must be real.
::testing::AssertionResult matches(const V& got, const V& want, double tol = 0) {
  // The lengths are compared before any element because the loops run over the expected value's
  // indices and read the result at the same places. After the first mismatch ok stays false and
  // ends every later loop.
  bool ok = got.cls == want.cls && got.dims == want.dims && got.re.size() == want.re.size() &&
            got.im.size() == want.im.size();
  for (size_t i = 0; ok && i < want.re.size(); ++i) ok = sameNumber(got.re[i], want.re[i], tol);
  for (size_t i = 0; ok && i < want.im.size(); ++i) ok = sameNumber(got.im[i], want.im[i], tol);
  // The raw elements are compared only where the expected value lists them. Their number was not
  // part of the length check above, hence the test of got.bits.size() before the access.
  for (size_t i = 0; ok && i < want.bits.size(); ++i) ok = got.bits.size() > i && got.bits[i] == want.bits[i];
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// Expected results: a class with elements (dims default to those of the
// element list as a row, or 1x1).
V R(const char* cls, std::vector<double> re, std::vector<int32_t> dims = {}) {
  // The default is a row, or 0x0 without elements. Any other shape, such as {1, 2, 2}, has to be
  // passed, because the dimensions are compared too.
  if (dims.empty()) dims = re.empty() ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{1, int32_t(re.size())};
  return V{cls, dims, re, {}, {}};
}
V RZ(const char* cls, std::vector<double> re, std::vector<double> im, std::vector<int32_t> dims = {}) {
  V v = R(cls, re, dims);
  v.im = im;
  return v;
}

class ArithTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for every test and every table case, so each starts on an
  // empty 1 MiB engine. e must stay declared before c, which is initialised from it.
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;

  // The descriptor counter advances by three for each value on the stack.
  int32_t depth() { return c->descUsed / 3; }
};

// ---------------------------------------------------------------------------
// Element-wise binary operations

struct BinaryCase {
  const char* what;
  V a;
  V b;
  // The characters go straight to elementwiseBinaryOp. '%' is rem, 'o' is mod and '\\' divides the
  // right operand by the left; the others are the usual operator signs.
  char selector;
  // 0 or the expected error: 20 for sizes that do not conform, 42 and 43 for a wrong type, 51 for
  // a bad argument.
  int32_t status;
  V result;        // when status is 0
  double tol = 0;  // relative tolerance for values the C library decides
};

class BinaryTable : public ArithTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryTable, GivesTheResultAndItsClass) {
  const BinaryCase& k = GetParam();
  ASSERT_EQ(push(c, k.a), 0);
  ASSERT_EQ(push(c, k.b), 0);
  // Taken with both operands on the stack, so success must leave one value fewer: the result
  // replaces the two operands.
  const int32_t before = depth();
  const int32_t st = elementwiseBinaryOp(c, k.selector);
  // A fatal check, because after an unexpected status the top value is no result and comparing it
  // would only add misleading failures.
  ASSERT_EQ(st, k.status) << k.what;
  if (st != 0) return;
  EXPECT_EQ(depth(), before - 1) << k.what;
  EXPECT_TRUE(matches(top(c), k.result, k.tol)) << k.what;
}

const uint64_t kU64Max = ~uint64_t(0);

std::vector<BinaryCase> binaryCases() {
  // The 0 in re is only a placeholder; the element comes from bits, since the largest uint64 has
  // no exact double.
  V u64max = I("uint64", 0);
  u64max.bits = {kU64Max};
  // This literal rounds to 2^64, and so does the element when top() converts it, so the doubles
  // agree. The entry in bits is what proves that every bit of the result is set.
  V wantU64Max = R("uint64", {18446744073709551615.0});
  wantU64Max.bits = {kU64Max};
  V i64min = I("int64", -9223372036854775808.0);
  V i64max = I("int64", 0);
  i64max.bits = {uint64_t(INT64_MAX)};
  // The square is 9223372037000250000, which exceeds INT64_MAX but fits 64 unsigned bits. It is
  // computed in unsigned arithmetic, where overflow is defined, and read as int64 it is
  // -9223372036709301616.
  V i64square = R("int64", {double(int64_t(3037000500ull * 3037000500ull))});
  i64square.bits = {3037000500ull * 3037000500ull};
  // mod(int64 min, int64 max): min is -max - 1, so the remainder is -1, and adding the divisor
  // gives max - 1. As a double this equals max itself, so only the raw element shows the
  // difference.
  V wantI64MaxLess1 = R("int64", {double(INT64_MAX - 1)});
  wantI64MaxLess1.bits = {uint64_t(INT64_MAX - 1)};

  // Class rule of the results: double beats single, single beats integers, then the wider integer
  // wins and unsigned wins at equal width; char counts as uint16 and logical as uint8. Integers
  // wrap: uint8 200 * 2 = 400 - 256 = 144. Division truncates and gives 0 for a zero divisor. mod
  // adds the divisor when the remainder's sign differs from it: -7 by 3 leaves -1, plus 3 is 2. By
  // zero, signed mod keeps its first operand, while unsigned mod and rem give 0.
  return {
      // Shapes and scalar expansion.
      {"[] + 1", Empty(), D(1), '+', 0, R("double", {})},
      {"1 + []", D(1), Empty(), '+', 0, R("double", {})},
      {"[1 2 3] + [1; 2]", Row({1, 2, 3}), Mat(2, 1, {1, 2}), '+', 20, {}},
      {"ones(2,3) + ones(3,2)", Arr({2, 3}, 1), Arr({3, 2}, 1), '+', 20, {}},
      {"ones(2,3,2) + 1", Arr({2, 3, 2}, 1), D(1), '+', 0, Arr({2, 3, 2}, 2)},
      {"ones(2,3,2) + ones(2,3)", Arr({2, 3, 2}, 1), Arr({2, 3}, 1), '+', 20, {}},
      {"int8 row + int8 col", IRow("int8", {1, 2}), V{"int8", {2, 1}, {1, 2}, {}, {}}, '+', 20, {}},
      {"[1 2 3] - 1", Row({1, 2, 3}), D(1), '-', 0, R("double", {0, 1, 2})},
      {"10 - [1 2 3]", D(10), Row({1, 2, 3}), '-', 0, R("double", {9, 8, 7})},
      {"2 ./ [1 4]", D(2), Row({1, 4}), '/', 0, R("double", {2, 0.5})},
      {"[6 8] ./ 2", Row({6, 8}), D(2), '/', 0, R("double", {3, 4})},
      {"[1 2] .* [3 4]", Row({1, 2}), Row({3, 4}), '*', 0, R("double", {3, 8})},
      {"[2 3] .\\ [6 9]", Row({2, 3}), Row({6, 9}), '\\', 0, R("double", {3, 3})},

      // Class unification.
      {"'a' + 'b'", Chars("a"), Chars("b"), '+', 0, R("uint16", {195})},
      {"true + true", L({1}), L({1}), '+', 0, R("uint8", {2})},
      {"int8(1) + 'a'", I("int8", 1), Chars("a"), '+', 0, R("uint16", {98})},
      {"int16(-1) + uint8(1)", I("int16", -1), I("uint8", 1), '+', 0, R("int16", {0})},
      {"int8(-1) + uint8(1)", I("int8", -1), I("uint8", 1), '+', 0, R("uint8", {0})},
      {"'a' + 1", Chars("a"), D(1), '+', 0, R("double", {98})},
      {"single(1) + int32(2)", S(1), I("int32", 2), '+', 0, R("single", {3})},
      {"single(1) + 2", S(1), D(2), '+', 0, R("double", {3})},
      {"true + single(1)", L({1}), S(1), '+', 0, R("single", {2})},
      {"int8([1 2]) * 3 (double)", IRow("int8", {1, 2}), D(3), '*', 0, R("double", {3, 6})},
      {"'ab' - 'a'", Chars("ab"), Chars("a"), '-', 0, R("uint16", {0, 1})},
      {"'a' - 'b' wraps", Chars("a"), Chars("b"), '-', 0, R("uint16", {65535})},

      // Integer wrap-around in every class.
      {"int8(100) + int8(100)", I("int8", 100), I("int8", 100), '+', 0, R("int8", {-56})},
      {"uint8(5) - uint8(6)", I("uint8", 5), I("uint8", 6), '-', 0, R("uint8", {255})},
      {"uint8(200) .* uint8(2)", I("uint8", 200), I("uint8", 2), '*', 0, R("uint8", {144})},
      {"int8(-128) .* int8(-1)", I("int8", -128), I("int8", -1), '*', 0, R("int8", {-128})},
      {"int16(32767) + 1", I("int16", 32767), I("int16", 1), '+', 0, R("int16", {-32768})},
      {"uint16(65535) .* uint16(65535)", I("uint16", 65535), I("uint16", 65535), '*', 0, R("uint16", {1})},
      {"int32(2147483647) + 1", I("int32", 2147483647), I("int32", 1), '+', 0, R("int32", {-2147483648.0})},
      {"uint32(0) - uint32(1)", I("uint32", 0), I("uint32", 1), '-', 0, R("uint32", {4294967295.0})},
      {"int32(65536) .* int32(65536)", I("int32", 65536), I("int32", 65536), '*', 0, R("int32", {0})},
      {"int64 max + 1", i64max, I("int64", 1), '+', 0, R("int64", {-9223372036854775808.0})},
      {"int64(2^62) .* int64(4)", I("int64", 4611686018427387904.0), I("int64", 4), '*', 0, R("int64", {0})},
      {"int64(3037000500)^2 low bits", I("int64", 3037000500.0), I("int64", 3037000500.0), '*', 0, i64square},
      {"uint64(0) - uint64(1)", I("uint64", 0), I("uint64", 1), '-', 0, wantU64Max},
      {"uint64 max + 1", u64max, I("uint64", 1), '+', 0, R("uint64", {0})},

      // Integer division.
      {"int32(7) ./ int32(2)", I("int32", 7), I("int32", 2), '/', 0, R("int32", {3})},
      {"int32(-7) ./ int32(2)", I("int32", -7), I("int32", 2), '/', 0, R("int32", {-3})},
      {"int8(5) ./ int8(0)", I("int8", 5), I("int8", 0), '/', 0, R("int8", {0})},
      {"int8(-128) ./ int8(-1)", I("int8", -128), I("int8", -1), '/', 0, R("int8", {-128})},
      {"int32 min ./ -1", I("int32", -2147483648.0), I("int32", -1), '/', 0, R("int32", {-2147483648.0})},
      {"int64 min ./ -1", i64min, I("int64", -1), '/', 0, R("int64", {-9223372036854775808.0})},
      {"uint8(7) ./ uint8(2)", I("uint8", 7), I("uint8", 2), '/', 0, R("uint8", {3})},
      {"uint64 max ./ 2", u64max, I("uint64", 2), '/', 0, R("uint64", {9223372036854775807.0})},
      {"int16(2) .\\ int16(7)", I("int16", 2), I("int16", 7), '\\', 0, R("int16", {3})},
      {"int8([6 -9]) ./ int8(3)", IRow("int8", {6, -9}), I("int8", 3), '/', 0, R("int8", {2, -3})},

      // rem and mod of integers.
      {"rem(int8(-7), int8(3))", I("int8", -7), I("int8", 3), '%', 0, R("int8", {-1})},
      {"mod(int8(-7), int8(3))", I("int8", -7), I("int8", 3), 'o', 0, R("int8", {2})},
      {"mod(int8(7), int8(-3))", I("int8", 7), I("int8", -3), 'o', 0, R("int8", {-2})},
      {"mod(int8(7), int8(0))", I("int8", 7), I("int8", 0), 'o', 0, R("int8", {7})},
      {"rem(int8(7), int8(0))", I("int8", 7), I("int8", 0), '%', 0, R("int8", {0})},
      {"mod(uint8(7), uint8(0))", I("uint8", 7), I("uint8", 0), 'o', 0, R("uint8", {0})},
      {"mod(uint8(7), uint8(3))", I("uint8", 7), I("uint8", 3), 'o', 0, R("uint8", {1})},
      {"mod(int32(2147483646), int32(2147483647))", I("int32", 2147483646), I("int32", 2147483647), 'o', 0,
       R("int32", {2147483646})},
      {"mod(int32 min, int32 max)", I("int32", -2147483648.0), I("int32", 2147483647), 'o', 0,
       R("int32", {2147483646})},
      {"mod(int32 max, int32 min)", I("int32", 2147483647), I("int32", -2147483648.0), 'o', 0, R("int32", {-1})},
      {"rem(int32 min, -1)", I("int32", -2147483648.0), I("int32", -1), '%', 0, R("int32", {0})},
      {"mod(int64 min, -1)", i64min, I("int64", -1), 'o', 0, R("int64", {0})},
      {"mod(int64 min, int64 max)", i64min, i64max, 'o', 0, wantI64MaxLess1},
      {"rem(int16(-7), int16(-3))", I("int16", -7), I("int16", -3), '%', 0, R("int16", {-1})},
      {"mod(int16(-7), int16(-3))", I("int16", -7), I("int16", -3), 'o', 0, R("int16", {-1})},
      {"mod(int8(6), int8(-3))", I("int8", 6), I("int8", -3), 'o', 0, R("int8", {0})},

      // Power of integers.
      {"int8(2) .^ int8(2)", I("int8", 2), I("int8", 2), '^', 51, {}},
      {"'a' .^ true", Chars("a"), L({1}), '^', 51, {}},
      {"int8(2) .^ 2", I("int8", 2), D(2), '^', 0, R("double", {4})},

      // Floating-point rem and mod.
      {"mod(-1, 3)", D(-1), D(3), 'o', 0, R("double", {2})},
      {"mod(5, 0)", D(5), D(0), 'o', 0, R("double", {5})},
      {"mod(5, -3)", D(5), D(-3), 'o', 0, R("double", {-1})},
      {"rem(-1, 3)", D(-1), D(3), '%', 0, R("double", {-1})},
      {"rem(5, 0)", D(5), D(0), '%', 0, R("double", {kNaN})},
      {"rem(1+2i, 1)", Z(1, 2), D(1), '%', 42, {}},
      {"mod(1, 2i)", D(1), Z(0, 2), 'o', 42, {}},
      {"mod(single(1+2i), 1)", SZ(1, 2), S(1), 'o', 42, {}},
      {"mod(single(-1), single(3))", S(-1), S(3), 'o', 0, R("single", {2})},
      {"rem(single(5.5), 2)", S(5.5), S(2), '%', 0, R("single", {1.5})},

      // Real power rule.
      {"(-2) .^ 3", D(-2), D(3), '^', 0, R("double", {-8})},
      {"(-2) .^ 2", D(-2), D(2), '^', 0, R("double", {4})},
      {"(-8) .^ (1/3)", D(-8), D(1.0 / 3), '^', 0, RZ("double", {1}, {1.7320508075688772}), 1e-14},
      {"[4 -4] .^ 0.5", Row({4, -4}), D(0.5), '^', 0, RZ("double", {2, 0}, {0, 2}), 1e-15},
      {"[-4 4] .^ 0.5 turns complex at the first", Row({-4, 4}), D(0.5), '^', 0, RZ("double", {0, 2}, {2, 0}),
       1e-15},
      {"0 .^ 0", D(0), D(0), '^', 0, R("double", {1})},
      {"0 .^ -1", D(0), D(-1), '^', 0, R("double", {kInf})},
      {"NaN .^ 0", D(kNaN), D(0), '^', 0, R("double", {1})},
      {"(-2) .^ Inf", D(-2), D(kInf), '^', 0, R("double", {kInf})},
      {"(-0.5) .^ Inf", D(-0.5), D(kInf), '^', 0, R("double", {0})},
      {"2 .^ [1 2 3]", D(2), Row({1, 2, 3}), '^', 0, R("double", {2, 4, 8})},
      {"single(2) .^ single(3)", S(2), S(3), '^', 0, R("single", {8})},
      {"single(-8) .^ single(1/3)", S(-8), S(1.0 / 3), '^', 0, RZ("single", {1}, {1.7320508}), 1e-6},

      // Complex power and the zero base.
      {"[0, 1i] .^ -1", ZRow({0, 0}, {0, 1}), D(-1), '^', 0, RZ("double", {0, 0}, {0, -1}), 1e-15},
      {"[0, 1i] .^ 0", ZRow({0, 0}, {0, 1}), D(0), '^', 0, RZ("double", {1, 1}, {0, 0})},
      {"2 .^ 1i", D(2), Z(0, 1), '^', 0, RZ("double", {std::cos(std::log(2.0))}, {std::sin(std::log(2.0))}), 1e-15},
      {"(1e200+1e200i) .^ 0.5 stays finite", Z(1e200, 1e200), D(0.5), '^', 0,
       RZ("double", {1.0986841134678100e100}, {4.5508986056222733e99}), 1e-13},

      // Complex arithmetic by layout.
      {"(1+2i) + (3+4i)", Z(1, 2), Z(3, 4), '+', 0, RZ("double", {4}, {6})},
      {"(1+2i) - 3", Z(1, 2), D(3), '-', 0, RZ("double", {-2}, {2})},
      {"3 - (1+2i)", D(3), Z(1, 2), '-', 0, RZ("double", {2}, {-2})},
      {"(1+2i) .* (3+4i)", Z(1, 2), Z(3, 4), '*', 0, RZ("double", {-5}, {10})},
      {"(1+Inf i) .* 2 keeps the real part", Z(1, kInf), D(2), '*', 0, RZ("double", {2}, {kInf})},
      {"2 .* (Inf+1i)", D(2), Z(kInf, 1), '*', 0, RZ("double", {kInf}, {2})},
      {"(1+2i) ./ (3+4i)", Z(1, 2), Z(3, 4), '/', 0, RZ("double", {0.44}, {0.08}), 1e-15},
      {"1 ./ [0, 1i]", D(1), ZRow({0, 0}, {0, 1}), '/', 0, RZ("double", {kInf, 0}, {0, -1})},
      {"[1+2i, 1i] ./ [0, 1i]", ZRow({1, 0}, {2, 1}), ZRow({0, 0}, {0, 1}), '/', 0,
       RZ("double", {kNaN, 1}, {kNaN, 0})},
      {"(1+2i) ./ 0", Z(1, 2), D(0), '/', 0, RZ("double", {kInf}, {kInf})},
      {"1 ./ (NaN+0i)", D(1), Z(kNaN, 0), '/', 0, RZ("double", {kNaN}, {0})},
      {"(2+4i) .\\ 2", Z(2, 4), D(2), '\\', 0, RZ("double", {0.2}, {-0.4}), 1e-15},

      // Single precision.
      {"2 .\\ 6 (single)", S(2), S(6), '\\', 0, R("single", {3})},
      {"single(2) .\\ single([2 4 6])", S(2), SRow({2, 4, 6}), '\\', 0, R("single", {1, 2, 3})},
      {"single(0.1) + single(0.2)", S(0.1), S(0.2), '+', 0, R("single", {double(0.1f + 0.2f)})},
      {"single(1) ./ single(3)", S(1), S(3), '/', 0, R("single", {double(1.0f / 3.0f)})},
      {"single((1+2i) .* (3+4i))", SZ(1, 2), SZ(3, 4), '*', 0, RZ("single", {-5}, {10})},
      {"single(1+2i) ./ single(3+4i)", SZ(1, 2), SZ(3, 4), '/', 0, RZ("single", {0.44}, {0.08}), 1e-6},

      // Operands that are not arrays.
      {"struct + 1", Other("struct"), D(1), '+', 43, {}},
      {"1 - cell", D(1), Other("cell"), '-', 43, {}},
      {"list .* 2", Other("list"), D(2), '*', 43, {}},
      {"object ./ 2", Other("object"), D(2), '/', 43, {}},
      {"function reference .^ 2", Other("fref"), D(2), '^', 43, {}},
      {"rem(struct, 1)", Other("struct"), D(1), '%', 43, {}},
  };
}

// googletest numbers the generated tests by their position in the table, so inserting a case
// renumbers those after it. The what text in each message identifies the case.
INSTANTIATE_TEST_SUITE_P(Elementwise, BinaryTable, ::testing::ValuesIn(binaryCases()));

// The bad operand is on top and a usable int8 lies below, so a handler that converted or dropped
// one operand before checking the other would be caught. The counters must not move, and after the
// struct is dropped the value below must still be an int8.
TEST_F(ArithTest, WrongTypeLeavesBothOperandsAsTheyWere) {
  ASSERT_EQ(push(c, I("int8", 5)), 0);
  ASSERT_EQ(push(c, Other("struct")), 0);
  const int32_t used = c->descUsed, top = c->dataTop;
  EXPECT_EQ(elementwiseBinaryOp(c, '+'), 43);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, top);
  dropValues(c, 0, 1);
  // The local variable top hides the function of that name, hence the qualified call.
  EXPECT_TRUE(matches(::top(c), R("int8", {5})));
}

TEST_F(ArithTest, PowerTurnsComplexOnceAndKeepsEarlierElementsReal) {
  // [1 4 -1 9] .^ 0.5: elements 1 and 2 were computed before the result
  // turned complex, element 4 after it; all but the third have a zero
  // imaginary part.
  ASSERT_EQ(push(c, Row({1, 4, -1, 9})), 0);
  ASSERT_EQ(push(c, D(0.5)), 0);
  ASSERT_EQ(elementwiseBinaryOp(c, '^'), 0);
  V got = top(c);
  // Stops here if the result stayed real, because im would then be empty and the reads below out
  // of range.
  ASSERT_EQ(got.im.size(), 4u);
  EXPECT_EQ(got.re[0], 1);
  EXPECT_EQ(got.re[1], 2);
  EXPECT_EQ(got.re[3], 3);
  EXPECT_EQ(got.im[0], 0);
  EXPECT_EQ(got.im[1], 0);
  EXPECT_NEAR(got.im[2], 1, 1e-15);
  EXPECT_EQ(got.im[3], 0);
}

// The same switch from real to complex inside a single array: 4 gives 2+0i and -4 gives 0+2i. The
// tolerance is 1e-6 because single precision resolves only about 1.2e-7 near 1.
TEST_F(ArithTest, SinglePowerTurnsComplexInSinglePrecision) {
  ASSERT_EQ(push(c, SRow({4, -4})), 0);
  ASSERT_EQ(push(c, S(0.5)), 0);
  ASSERT_EQ(elementwiseBinaryOp(c, '^'), 0);
  EXPECT_TRUE(matches(top(c), RZ("single", {2, 0}, {0, 2}), 1e-6));
}

// Covers double, single, a signed and an unsigned class with the same 2x1x3 array of threes times
// a scalar two. Only the class name is replaced, as the elements are held as doubles whatever the
// class.
TEST_F(ArithTest, NdArraysKeepTheirShapeInEveryFamily) {
  for (const char* cls : {"double", "single", "int16", "uint8"}) {
    V a = Arr({2, 1, 3}, 3);
    a.cls = cls;
    V two = D(2);
    two.cls = cls;
    ASSERT_EQ(push(c, a), 0);
    ASSERT_EQ(push(c, two), 0);
    ASSERT_EQ(elementwiseBinaryOp(c, '*'), 0) << cls;
    V want = Arr({2, 1, 3}, 6);
    want.cls = cls;
    EXPECT_TRUE(matches(top(c), want)) << cls;
    // Removes the result so that the next class starts on an empty stack.
    dropValues(c, 0, 1);
  }
}

TEST_F(ArithTest, ComplexDivisionFollowsSmithsOrder) {
  // Values where a naive (ac+bd)/(c^2+d^2) overflows.
  ASSERT_EQ(push(c, Z(1e300, 1e300)), 0);
  // Squaring 2e300 would give 4e600, far above the double range of about 1.8e308, although the
  // quotient itself is only 0.6+0.2i.
  ASSERT_EQ(push(c, Z(2e300, 1e300)), 0);
  ASSERT_EQ(elementwiseBinaryOp(c, '/'), 0);
  const double a = 1e300, b = 1e300, cc = 2e300, d = 1e300;
  // With |c| >= |d|: r = 0.5, den = 0.5e300 + 2e300 = 2.5e300 and t = 4e-301, so the result is
  // 1.5e300 * t = 0.6 and 0.5e300 * t = 0.2. The comparison below has no tolerance, so the handler
  // must follow the same order of operations, including the multiplication by the reciprocal
  // instead of a division. The name cc avoids the fixture's context c.
  const double r = d / cc, den = r * d + cc, t = 1 / den;
  EXPECT_TRUE(matches(top(c), RZ("double", {(r * b + a) * t}, {(b - r * a) * t})));
}

TEST_F(ArithTest, FullDataStackAnswersWithoutChangingTheOperands) {
  // A separate 64 KiB engine, so that the data stack can be filled with a small operand.
  EngineBlock small{64 * 1024};
  EngineContext* s = small.ctx;
  // Two operands that fill most of the data stack: no room for the result.
  int32_t bytes = 0;
  void* p = nullptr;
  freeDataSpace(s, &bytes, &p);
  // Three fifths of the doubles that fit. With 50000 free bytes, 6250 doubles fit and n is 3750;
  // about 2500 remain, too few for a result of another 3750. The operand itself always fits, so
  // only the operation can run out of room.
  const int32_t n = bytes / 8 / 5 * 3;
  double* re;
  ASSERT_EQ(pushNewMatrix(s, 1, n, &re, nullptr), 0);
  for (int32_t i = 0; i < n; ++i) re[i] = i;
  ASSERT_EQ(pushRealScalar(s, 1), 0);
  // Both counters must read the same after status 3: neither operand is dropped and no partly
  // built result stays behind.
  const int32_t used = s->descUsed, top = s->dataTop;
  EXPECT_EQ(elementwiseBinaryOp(s, '+'), 3);
  EXPECT_EQ(s->descUsed, used);
  EXPECT_EQ(s->dataTop, top);
}

TEST_F(ArithTest, TooFewValuesAreRefused) {
  ASSERT_EQ(push(c, D(1)), 0);
  EXPECT_NE(elementwiseBinaryOp(c, '+'), 0);
  // For the missing operand above any nonzero status will do. The selector 'x' names no operation
  // and must give exactly 12, here while the stack is still too short for a binary operation.
  EXPECT_EQ(elementwiseBinaryOp(c, 'x'), 12);
}

// Arguments are the real and imaginary parts of the base, then those of the exponent. The order of
// the special cases matters: a zero exponent is decided before the base is looked at, so even a
// NaN base gives 1; a zero base is decided before the exponent is used, so a NaN exponent still
// gives 0. Everything else goes through the logarithm of the base.
TEST(ComplexPowScalar, FollowsTheStepsOfItsRule) {
  double re, im;
  complexPowScalar(kNaN, kNaN, 0, 0, &re, &im);  // any base to 0 is 1
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 0);
  complexPowScalar(0, 0, kNaN, 1, &re, &im);  // the zero base gives 0
  EXPECT_EQ(re, 0);
  EXPECT_EQ(im, 0);
  complexPowScalar(-1, 0, 0.5, 0, &re, &im);  // log(-1) = i pi
  // The real part is the cosine of a rounded pi/2, about 6e-17 instead of 0, hence the tolerance.
  EXPECT_NEAR(re, 0, 1e-16);
  EXPECT_EQ(im, 1);
  // 1e-200 squared is 1e-400, which becomes 0 in a double, so a magnitude taken from the sum of
  // squares would be 0 and its logarithm -Inf.
  complexPowScalar(1e-200, 1e-200, 0.5, 0, &re, &im);  // the squares underflow
  // Dividing by the expected value makes the check relative. With an absolute tolerance of 1e-13,
  // any result near 1e-100, even 0, would pass.
  EXPECT_NEAR(re / 1.0986841134678100e-100, 1, 1e-13);
  EXPECT_NEAR(im / 4.5508986056222733e-101, 1, 1e-13);
  complexPowScalar(3, 4, 1, 0, &re, &im);
  EXPECT_NEAR(re, 3, 1e-14);
  EXPECT_NEAR(im, 4, 1e-14);
}

// ---------------------------------------------------------------------------
// Sign, magnitude and conjugation

using UnaryHandler = int32_t (*)(EngineContext*);

// These handlers take their operand from the top of the stack and leave the result in its place,
// so a case needs one argument and no selector.
struct UnaryCase {
  const char* what;
  UnaryHandler handler;
  V arg;
  int32_t status;
  V result;
  double tol = 0;
};

class UnaryTable : public ArithTest, public ::testing::WithParamInterface<UnaryCase> {};

TEST_P(UnaryTable, WorksInPlace) {
  const UnaryCase& k = GetParam();
  ASSERT_EQ(push(c, k.arg), 0);
  const int32_t used = c->descUsed;
  const int32_t top0 = c->dataTop;
  const int32_t st = k.handler(c);
  ASSERT_EQ(st, k.status) << k.what;
  // Holds on success and on failure: one value stays one value. The data top is compared only on
  // failure, because a successful abs of a complex value shortens the data.
  EXPECT_EQ(c->descUsed, used) << k.what;
  if (st != 0) {
    EXPECT_EQ(c->dataTop, top0) << k.what;
    return;
  }
  EXPECT_TRUE(matches(top(c), k.result, k.tol)) << k.what;
}

// Arr supplies the dimensions and both element lists are then replaced, so each must keep four
// entries for 1x2x2. The pairs give the exact magnitudes 5, 2, 1 and 13, and the zero imaginary
// part becomes -0 under conj.
V ndComplex() {
  V v = Arr({1, 2, 2}, 0);
  v.re = {3, 0, -1, 5};
  v.im = {4, -2, 0, 12};
  return v;
}

std::vector<UnaryCase> unaryCases() {
  V i64one = I("int64", 1);
  V ndNeg = Arr({2, 1, 2}, -1);
  // Unary minus wraps within the class: -uint8(5) is 256 - 5 = 251, and -int8(-128) stays -128.
  // Plus and minus turn char into uint16 and logical into uint8, so -'a' is 65536 - 97 = 65439,
  // whereas conj keeps both classes. A real NaN has sign 0 and angle pi, but a complex one has
  // sign NaN+NaN i. abs, angle and sign answer 43 for the integer, single, char and logical
  // operands listed here.
  return {
      {"-[]", &opUminus, Empty(), 0, R("double", {})},
      {"abs([])", &opAbs, Empty(), 0, R("double", {})},
      {"conj([])", &opConj, Empty(), 0, R("double", {})},
      {"sign([])", &opSign, Empty(), 0, R("double", {})},
      {"+[]", &opUplus, Empty(), 0, R("double", {})},

      {"-[1 -2]", &opUminus, Row({1, -2}), 0, R("double", {-1, 2})},
      {"-0", &opUminus, D(0), 0, R("double", {-0.0})},
      {"-(1-2i)", &opUminus, Z(1, -2), 0, RZ("double", {-1}, {2})},
      {"-ones(2,1,2)", &opUminus, Arr({2, 1, 2}, 1), 0, ndNeg},
      {"-single([1 -2])", &opUminus, SRow({1, -2}), 0, R("single", {-1, 2})},
      {"-single(1+2i)", &opUminus, SZ(1, 2), 0, RZ("single", {-1}, {-2})},
      {"-int8(-128)", &opUminus, I("int8", -128), 0, R("int8", {-128})},
      {"-uint8(5)", &opUminus, I("uint8", 5), 0, R("uint8", {251})},
      {"-uint8(0)", &opUminus, I("uint8", 0), 0, R("uint8", {0})},
      {"-int16([3 -32768])", &opUminus, IRow("int16", {3, -32768}), 0, R("int16", {-3, -32768})},
      {"-uint32(1)", &opUminus, I("uint32", 1), 0, R("uint32", {4294967295.0})},
      {"-int64(1)", &opUminus, i64one, 0, R("int64", {-1})},
      {"-'a'", &opUminus, Chars("a"), 0, R("uint16", {65439})},
      {"-true", &opUminus, L({1}), 0, R("uint8", {255})},
      {"-struct", &opUminus, Other("struct"), 43, {}},

      {"+'a'", &opUplus, Chars("a"), 0, R("uint16", {97})},
      {"+true", &opUplus, L({1}), 0, R("uint8", {1})},
      {"+int8(-3)", &opUplus, I("int8", -3), 0, R("int8", {-3})},
      {"+single(2)", &opUplus, S(2), 0, R("single", {2})},
      {"+(1+2i)", &opUplus, Z(1, 2), 0, RZ("double", {1}, {2})},
      {"+struct", &opUplus, Other("struct"), 43, {}},
      {"+cell", &opUplus, Other("cell"), 43, {}},
      {"+function reference", &opUplus, Other("fref"), 43, {}},
      {"+object", &opUplus, Other("object"), 43, {}},

      {"conj(1+2i)", &opConj, Z(1, 2), 0, RZ("double", {1}, {-2})},
      {"conj(1+0i) stays complex", &opConj, Z(1, 0), 0, RZ("double", {1}, {-0.0})},
      {"conj(5)", &opConj, D(5), 0, R("double", {5})},
      {"conj(N-d complex)", &opConj, ndComplex(), 0, RZ("double", {3, 0, -1, 5}, {-4, 2, -0.0, -12}, {1, 2, 2})},
      {"conj(single(1+2i))", &opConj, SZ(1, 2), 0, RZ("single", {1}, {-2})},
      {"conj('a') is still char", &opConj, Chars("a"), 0, R("char", {97})},
      {"conj(true) is still logical", &opConj, L({1}), 0, R("logical", {1})},
      {"conj(int8(-3))", &opConj, I("int8", -3), 0, R("int8", {-3})},
      {"conj(cell)", &opConj, Other("cell"), 43, {}},

      {"abs([-1 -0 -Inf NaN])", &opAbs, Row({-1, -0.0, -kInf, kNaN}), 0, R("double", {1, 0, kInf, kNaN})},
      {"abs(3+4i)", &opAbs, Z(3, 4), 0, R("double", {5})},
      {"abs(Inf+1i)", &opAbs, Z(kInf, 1), 0, R("double", {kInf})},
      {"abs(Inf+Inf i)", &opAbs, Z(kInf, kInf), 0, R("double", {kInf})},
      {"abs(NaN+Inf i)", &opAbs, Z(kNaN, kInf), 0, R("double", {kInf})},
      {"abs(NaN+0i)", &opAbs, Z(kNaN, 0), 0, R("double", {kNaN})},
      {"abs(1e300+1e300i)", &opAbs, Z(1e300, 1e300), 0, R("double", {1.4142135623730951e300}), 1e-15},
      {"abs(0+0i)", &opAbs, Z(0, 0), 0, R("double", {0})},
      {"abs(N-d complex)", &opAbs, ndComplex(), 0, R("double", {5, 2, 1, 13}, {1, 2, 2})},
      {"abs(int8(-3))", &opAbs, I("int8", -3), 43, {}},
      {"abs(single(-1))", &opAbs, S(-1), 43, {}},
      {"abs('a')", &opAbs, Chars("a"), 43, {}},

      {"angle(-1)", &opAngle, D(-1), 0, R("double", {kPi})},
      {"angle(-0)", &opAngle, D(-0.0), 0, R("double", {0})},
      {"angle(NaN)", &opAngle, D(kNaN), 0, R("double", {kPi})},
      {"angle(2)", &opAngle, D(2), 0, R("double", {0})},
      {"angle(1i)", &opAngle, Z(0, 1), 0, R("double", {kPi / 2})},
      {"angle(-1-0i)", &opAngle, Z(-1, -0.0), 0, R("double", {-kPi})},
      {"angle(true)", &opAngle, L({1}), 43, {}},

      {"sign([-2 0 -0 NaN 7])", &opSign, Row({-2, 0, -0.0, kNaN, 7}), 0, R("double", {-1, 0, 0, 0, 1})},
      {"sign(3+4i)", &opSign, Z(3, 4), 0, RZ("double", {0.6}, {0.8}), 1e-15},
      {"sign(0+0i) stays complex", &opSign, Z(0, 0), 0, RZ("double", {0}, {0})},
      {"sign(1e200+1e200i)", &opSign, Z(1e200, 1e200), 0, RZ("double", {0.7071067811865476}, {0.7071067811865476}),
       1e-15},
      {"sign(1e-200-1e-200i)", &opSign, Z(1e-200, -1e-200), 0,
       RZ("double", {0.7071067811865476}, {-0.7071067811865476}), 1e-15},
      {"sign(-Inf+1i)", &opSign, Z(-kInf, 1), 0, RZ("double", {-1}, {0})},
      {"sign(Inf-Inf i)", &opSign, Z(kInf, -kInf), 0, RZ("double", {0.7071067811865476}, {-0.7071067811865476})},
      {"sign(NaN+1i)", &opSign, Z(kNaN, 1), 0, RZ("double", {kNaN}, {kNaN})},
      {"sign('a')", &opSign, Chars("a"), 43, {}},
      {"sign(single(2))", &opSign, S(2), 43, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(SignMagnitude, UnaryTable, ::testing::ValuesIn(unaryCases()));

TEST_F(ArithTest, AbsOfComplexShrinksTheData) {
  ASSERT_EQ(push(c, D(7)), 0);
  // Taken above another value, so that the check measures only the complex operand. The data top
  // counts doubles: the operand takes four, two real and two imaginary, and the magnitudes need
  // two.
  const int32_t below = c->dataTop;
  ASSERT_EQ(push(c, ZRow({3, 6}, {4, 8})), 0);
  ASSERT_EQ(opAbs(c), 0);
  EXPECT_EQ(c->dataTop, below + 2);  // the imaginary block is gone
  EXPECT_TRUE(matches(top(c), R("double", {5, 10})));
}

// ---------------------------------------------------------------------------
// Class tests, shape tests and conversions

struct TestCase {
  const char* what;
  UnaryHandler handler;
  V arg;
  int32_t status;  // 0: a logical scalar with `truth`
  // Has no meaning when status is nonzero, because the test returns before it reads the answer.
  bool truth;
};

class ClassTestTable : public ArithTest, public ::testing::WithParamInterface<TestCase> {};

TEST_P(ClassTestTable, AnswersALogicalScalar) {
  const TestCase& k = GetParam();
  ASSERT_EQ(push(c, D(123)), 0);  // a value below must survive
  ASSERT_EQ(push(c, k.arg), 0);
  const int32_t st = k.handler(c);
  ASSERT_EQ(st, k.status) << k.what;
  if (st != 0) return;
  // The argument must be replaced by its answer: the 123 below plus one logical.
  EXPECT_EQ(depth(), 2) << k.what;
  EXPECT_TRUE(matches(top(c), R("logical", {k.truth ? 1.0 : 0.0}))) << k.what;
  // Uncovers the value below. A handler that miscounted the size of its argument could return the
  // right answer and still damage this one.
  dropValues(c, 0, 1);
  EXPECT_TRUE(matches(top(c), R("double", {123})));
}

std::vector<TestCase> classTestCases() {
  // The class tests look at the storage class and not at the number: isinteger(5) is false because
  // 5 is a double, while char and logical count as integers there but not in isnumeric. They
  // answer false for structs, cells and other non-arrays, where isscalar and isvector fail with
  // 43. isvector accepts [] and a scalar, but not 1x1x3, although only one of its dimensions
  // exceeds 1.
  return {
      {"isnumeric(5)", &opIsnumeric, D(5), 0, true},
      {"isnumeric(int8(5))", &opIsnumeric, I("int8", 5), 0, true},
      {"isnumeric(single(5))", &opIsnumeric, S(5), 0, true},
      {"isnumeric(N-d)", &opIsnumeric, Arr({1, 1, 2}, 0), 0, true},
      {"isnumeric('a')", &opIsnumeric, Chars("a"), 0, false},
      {"isnumeric(true)", &opIsnumeric, L({1}), 0, false},
      {"isnumeric({1})", &opIsnumeric, Other("cell"), 0, false},
      {"isfloat(5)", &opIsfloat, D(5), 0, true},
      {"isfloat(1+2i)", &opIsfloat, Z(1, 2), 0, true},
      {"isfloat(single(5))", &opIsfloat, S(5), 0, true},
      {"isfloat(int8(5))", &opIsfloat, I("int8", 5), 0, false},
      {"isfloat('a')", &opIsfloat, Chars("a"), 0, false},
      {"isfloat(struct)", &opIsfloat, Other("struct"), 0, false},
      {"isinteger(int8(5))", &opIsinteger, I("int8", 5), 0, true},
      {"isinteger(uint64(5))", &opIsinteger, I("uint64", 5), 0, true},
      {"isinteger('a')", &opIsinteger, Chars("a"), 0, true},
      {"isinteger(true)", &opIsinteger, L({1}), 0, true},
      {"isinteger(5)", &opIsinteger, D(5), 0, false},
      {"isinteger(object)", &opIsinteger, Other("object"), 0, false},
      {"ischar('a')", &opIschar, Chars("a"), 0, true},
      {"ischar('')", &opIschar, Chars(""), 0, true},
      {"ischar(97)", &opIschar, D(97), 0, false},
      {"ischar(list)", &opIschar, Other("list"), 0, false},
      {"islogical(true)", &opIslogical, L({1}), 0, true},
      {"islogical(1)", &opIslogical, D(1), 0, false},
      {"islogical(uint8(1))", &opIslogical, I("uint8", 1), 0, false},
      {"islogical(function reference)", &opIslogical, Other("fref"), 0, false},

      {"isscalar(7)", &opIsscalar, D(7), 0, true},
      {"isscalar('a')", &opIsscalar, Chars("a"), 0, true},
      {"isscalar(int16(1))", &opIsscalar, I("int16", 1), 0, true},
      {"isscalar(single(1+1i))", &opIsscalar, SZ(1, 1), 0, true},
      {"isscalar([])", &opIsscalar, Empty(), 0, false},
      {"isscalar('ab')", &opIsscalar, Chars("ab"), 0, false},
      {"isscalar(struct)", &opIsscalar, Other("struct"), 43, false},
      {"isscalar(cell)", &opIsscalar, Other("cell"), 43, false},
      {"isvector([])", &opIsvector, Empty(), 0, true},
      {"isvector(5)", &opIsvector, D(5), 0, true},
      {"isvector(1:3)", &opIsvector, Row({1, 2, 3}), 0, true},
      {"isvector(zeros(3,1))", &opIsvector, Arr({3, 1}, 0), 0, true},
      {"isvector(true(1,2))", &opIsvector, L({1, 1}), 0, true},
      {"isvector(ones(2,2))", &opIsvector, Arr({2, 2}, 1), 0, false},
      {"isvector(ones(1,1,3))", &opIsvector, Arr({1, 1, 3}, 1), 0, false},
      {"isvector(int8 ones(2,2))", &opIsvector, V{"int8", {2, 2}, {1, 1, 1, 1}, {}, {}}, 0, false},
      {"isvector(function reference)", &opIsvector, Other("fref"), 43, false},
  };
}

INSTANTIATE_TEST_SUITE_P(ClassAndShape, ClassTestTable, ::testing::ValuesIn(classTestCases()));

// Like UnaryCase but without a tolerance: conversions must be exact.
struct ConversionCase {
  const char* what;
  UnaryHandler handler;
  V arg;
  int32_t status;
  V result;
};

class ConversionTable : public ArithTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTable, ConvertsInPlace) {
  const ConversionCase& k = GetParam();
  ASSERT_EQ(push(c, k.arg), 0);
  const int32_t st = k.handler(c);
  ASSERT_EQ(st, k.status) << k.what;
  if (st == 0) {
    EXPECT_TRUE(matches(top(c), k.result)) << k.what;
  }
}

std::vector<ConversionCase> conversionCases() {
  // Expected singles are written as a float widened to double, such as double(1.1f), because 1.1
  // itself is a different double and the comparison is exact. Complex values keep their imaginary
  // part and N-d arrays their dimensions.
  return {
      {"double('A')", &opDouble, Chars("A"), 0, R("double", {65})},
      {"double(true)", &opDouble, L({1}), 0, R("double", {1})},
      {"double(int8(-3))", &opDouble, I("int8", -3), 0, R("double", {-3})},
      {"double(single(1+2i))", &opDouble, SZ(1, 2), 0, RZ("double", {1}, {2})},
      {"double(5)", &opDouble, D(5), 0, R("double", {5})},
      {"double(N-d int)", &opDouble, V{"uint8", {1, 1, 2}, {1, 2}, {}, {}}, 0, R("double", {1, 2}, {1, 1, 2})},
      {"double(struct)", &opDouble, Other("struct"), 43, {}},
      {"double(function reference)", &opDouble, Other("fref"), 43, {}},
      {"single(1.1)", &opSingle, D(1.1), 0, R("single", {double(1.1f)})},
      {"single(int32([1 -2]))", &opSingle, IRow("int32", {1, -2}), 0, R("single", {1, -2})},
      {"single('a')", &opSingle, Chars("a"), 0, R("single", {97})},
      {"single(1+2i)", &opSingle, Z(1, 2), 0, RZ("single", {1}, {2})},
      {"single(cell)", &opSingle, Other("cell"), 43, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(DoubleSingle, ConversionTable, ::testing::ValuesIn(conversionCases()));

TEST_F(ArithTest, DoubleOfTwoDimensionalValuesIsAPlainMatrix) {
  ASSERT_EQ(push(c, IRow("int16", {1, 2, 3})), 0);
  ASSERT_EQ(opDouble(c), 0);
  // top() reads doubles through getDoubleArray, which also accepts N-d arrays, so it could not
  // show which representation was chosen. The header flags are therefore tested directly.
  EXPECT_TRUE(isPlainMatrix(valueHeaderAt(c, 0)->flags));
}

// char and setstr with n arguments.
struct CharCase {
  const char* what;
  // Pushed in this order, so the last argument ends on top of the stack. The length of the list is
  // the count handed to opChar.
  std::vector<V> args;
  int32_t status;
  V result;
};

class CharTable : public ArithTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharTable, BuildsText) {
  const CharCase& k = GetParam();
  ASSERT_EQ(push(c, D(-5)), 0);  // a value below the arguments
  for (const V& v : k.args) ASSERT_EQ(push(c, v), 0);
  const int32_t st = opChar(c, int32_t(k.args.size()));
  ASSERT_EQ(st, k.status) << k.what;
  if (st != 0) return;
  // However many arguments there were, one text replaces them. With none, the handler has to push
  // a value, which gives the same depth of two.
  EXPECT_EQ(depth(), 2) << k.what;
  EXPECT_TRUE(matches(top(c), k.result)) << k.what;
  dropValues(c, 0, 1);
  EXPECT_TRUE(matches(top(c), R("double", {-5})));
}

// The text holds the rows one after the other, each already padded to the same width: CharMat(2,
// "ab cde") has the rows "ab " and "cde". The length must be a multiple of rows, because the width
// comes from an integer division.
V CharMat(int32_t rows, const std::string& flat) {
  V v = Chars(flat);
  v.dims = {rows, int32_t(flat.size()) / rows};
  return v;
}

std::vector<CharCase> charCases() {
  V nd = Arr({1, 1, 2}, 65);
  V ndChar = R("char", {65, 65}, {1, 1, 2});
  // Codes are cut to an integer and then to 16 bits: 65.9 gives 65, -1 gives 65535 and 70000 gives
  // 70000 - 65536 = 4464. NaN gives 0 and Inf gives 65535. Several arguments become rows padded
  // with spaces to the longest, a matrix adds each of its rows, and empty text adds none. An N-d
  // array is accepted only as the sole argument and otherwise gives 21. Objects answer 43, structs
  // and cells 42.
  return {
      {"char()", {}, 0, R("char", {})},
      {"char(65:67)", {Row({65, 66, 67})}, 0, Chars("ABC")},
      {"char(65.9)", {D(65.9)}, 0, Chars("A")},
      {"char(-1)", {D(-1)}, 0, R("char", {65535})},
      {"char(70000) wraps", {D(70000)}, 0, R("char", {4464})},
      {"char(NaN)", {D(kNaN)}, 0, R("char", {0})},
      {"char(Inf) saturates", {D(kInf)}, 0, R("char", {65535})},
      {"setstr(72)", {D(72)}, 0, Chars("H")},
      {"char(true)", {L({1})}, 0, R("char", {1})},
      {"char(int8(-1))", {I("int8", -1)}, 0, R("char", {65535})},
      {"char(uint16 row)", {IRow("uint16", {104, 105})}, 0, Chars("hi")},
      {"char('ab')", {Chars("ab")}, 0, Chars("ab")},
      {"char(ones(1,1,2)*65)", {nd}, 0, ndChar},
      {"char('ab', 'cde')", {Chars("ab"), Chars("cde")}, 0, CharMat(2, "ab cde")},
      {"char('ab', '', 'cde')", {Chars("ab"), Chars(""), Chars("cde")}, 0, CharMat(2, "ab cde")},
      {"char('', '')", {Chars(""), Chars("")}, 0, R("char", {})},
      {"char([72 73; 74 75], 'x')", {Mat(2, 2, {72, 73, 74, 75}), Chars("x")}, 0, CharMat(3, "HIJKx ")},
      {"char('a', ones(1,1,2))", {Chars("a"), Arr({1, 1, 2}, 1)}, 21, {}},
      {"char(object)", {Other("object")}, 43, {}},
      {"char('a', object)", {Chars("a"), Other("object")}, 43, {}},
      {"char(struct)", {Other("struct")}, 42, {}},
      {"char('a', cell)", {Chars("a"), Other("cell")}, 42, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Char, CharTable, ::testing::ValuesIn(charCases()));

// ---------------------------------------------------------------------------
// Through the virtual machine: the registered handlers, their operands and
// the errors as the user sees them.

class ArithVmTest : public ::testing::Test, public VmFixture {
 protected:
  // Runs code; answers the machine's status.
  int32_t run(AsmBuilder& a) {
    // Ends every program, so the tests list only the instructions they are about. It is appended
    // to the caller's builder, so a second run needs a new one.
    a.op("abort");
    load(a);
    return runToEnd(0);
  }
  // Has a meaning only after a failed run, when lastError refers to a recorded error and is not
  // negative.
  std::string lastErrorText() { return errorBlockText(c, c->lastError); }
};

TEST_F(ArithVmTest, OperatorOpcodesReachTheirHandlers) {
  struct Op {
    const char* mnemonic;
    int32_t a, b;
    double want;
  };
  const Op ops[] = {{"plus", 7, 2, 9},      {"minus", 7, 2, 5}, {"times", 7, 2, 14}, {"rdivide", 7, 2, 3.5},
                    {"ldivide", 2, 7, 3.5}, {"rem", -7, 2, -1}, {"mod", -7, 2, 1},   {"power", 7, 2, 49}};
  for (const Op& o : ops) {
    // Each mnemonic needs a fresh program and an empty stack, or the count of one value below
    // would not hold.
    reset();
    AsmBuilder a = assembler();
    a.op("pushrealint", o.a).op("pushrealint", o.b).op(o.mnemonic);
    ASSERT_EQ(run(a), 0) << o.mnemonic;
    ASSERT_EQ(values(), 1) << o.mnemonic;
    EXPECT_EQ(scalarAt(c, 0), o.want) << o.mnemonic;
  }
}

TEST_F(ArithVmTest, UnaryAndConversionOpcodesReachTheirHandlers) {
  struct Op {
    const char* mnemonic;
    V want;
  };
  // Each applied to int8(-3).
  const Op ops[] = {{"uplus", R("int8", {-3})},      {"uminus", R("int8", {3})},
                    {"conj", R("int8", {-3})},       {"isnumeric", R("logical", {1})},
                    {"isfloat", R("logical", {0})},  {"isinteger", R("logical", {1})},
                    {"ischar", R("logical", {0})},   {"islogical", R("logical", {0})},
                    {"isscalar", R("logical", {1})}, {"isvector", R("logical", {1})},
                    {"double", R("double", {-3})},   {"single", R("single", {-3})},
                    {"setstr", R("char", {65533})}};
  for (const Op& o : ops) {
    reset();
    AsmBuilder a = assembler();
    // There is no instruction here that pushes an int8 directly, so the constant is pushed as a
    // double and converted. setstr then sees -3 and gives the code 65536 - 3 = 65533.
    a.op("pushrealint", -3).op("int8").op(o.mnemonic);
    ASSERT_EQ(run(a), 0) << o.mnemonic;
    ASSERT_EQ(values(), 1) << o.mnemonic;
    EXPECT_TRUE(matches(top(c), o.want)) << o.mnemonic;
  }
  // abs, angle and sign of a double.
  reset();
  AsmBuilder a = assembler();
  a.op("pushrealint", -3).op("abs").op("pushrealint", -3).op("angle").op("pushrealint", -3).op("sign");
  ASSERT_EQ(run(a), 0);
  // The three results stay on the stack together and are listed from the deepest to the top:
  // abs(-3), angle(-3), sign(-3).
  EXPECT_EQ(topScalars(c, 3), (std::vector<double>{3, kPi, -1}));
}

TEST_F(ArithVmTest, CharTakesItsArgumentCountFromTheOperand) {
  AsmBuilder a = assembler();
  a.op("pushrealint", 1);  // stays below
  // The operand 2 must limit the instruction to the two strings. If it took the whole stack, the 1
  // pushed before them would be used up and the count of two values would fail.
  a.text8("-pushstring", "ab").text8("-pushstring", "cde").op("char", 2);
  ASSERT_EQ(run(a), 0);
  ASSERT_EQ(values(), 2);
  EXPECT_TRUE(matches(top(c), CharMat(2, "ab cde")));
  reset();
  AsmBuilder b = assembler();
  // A count of zero on an empty stack must still push a result, the 0x0 text.
  b.op("char", 0);
  ASSERT_EQ(run(b), 0);
  EXPECT_TRUE(matches(top(c), R("char", {})));
}

TEST_F(ArithVmTest, ErrorsReachTheUserWithTheirMessages) {
  // Sizes that do not conform: 20.
  {
    AsmBuilder a = assembler();
    // Texts of shape 1x2 and 1x3: neither is a scalar that could be expanded, so the sizes
    // conflict.
    a.text8("-pushstring", "ab").text8("-pushstring", "abc").op("plus");
    EXPECT_EQ(run(a), 20);
    // A negative index means that no error was recorded, so the error block must not be read in
    // that case.
    ASSERT_GE(c->lastError, 0);
    EXPECT_EQ(errorBlockCode(c, c->lastError), 20);
    EXPECT_NE(lastErrorText().find("Incompatible size"), std::string::npos) << lastErrorText();
  }
  // rem of a complex value: 42, no overloading.
  {
    reset();
    AsmBuilder a = assembler();
    a.op("pushj").op("pushrealint", 1).op("rem");
    EXPECT_EQ(run(a), 42);
    EXPECT_NE(lastErrorText().find("Wrong type"), std::string::npos) << lastErrorText();
  }
  // A power of integers: 51.
  {
    reset();
    AsmBuilder a = assembler();
    // Both operands are converted to int8 on purpose. With a double exponent the operation would
    // be done in double and give 4 without an error.
    a.op("pushrealint", 2).op("int8").op("pushrealint", 2).op("int8").op("power");
    EXPECT_EQ(run(a), 51);
    EXPECT_NE(lastErrorText().find("Bad argument"), std::string::npos) << lastErrorText();
  }
}

TEST_F(ArithVmTest, NonNumericOperandsReachTheUserAsWrongType) {
  AsmBuilder a = assembler();
  // makelist wraps only the first 1, so plus gets a list on the left and a scalar on the right.
  a.op("pushrealint", 1).op("makelist", 1).op("pushrealint", 1).op("plus");
  EXPECT_EQ(run(a), 43);
  EXPECT_NE(lastErrorText().find("Wrong type"), std::string::npos) << lastErrorText();
}

}  // namespace
