// Rearrangement and reshaping run through the handlers on values pushed onto
// the stack: the in-place tiling of repmat and the permutation walk against
// plain reference loops for every element size, the 42 / 43 distinction
// with the operands left in place, and reshape's header moves.
#include "ops/reshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Dims = std::vector<int32_t>;

int64_t product(const Dims& d) {
  int64_t n = 1;
  for (int32_t x : d) n *= x;
  return n;
}

// 0-based subscripts of storage position k (columns fastest, then rows,
// then dimensions 3, 4, ...).
Dims subscriptsOf(int64_t k, const Dims& d) {
  Dims s(d.size(), 0);
  s[1] = int32_t(k % d[1]);
  k /= d[1];
  s[0] = int32_t(k % d[0]);
  k /= d[0];
  for (size_t i = 2; i < d.size(); ++i) {
    s[i] = int32_t(k % d[i]);
    k /= d[i];
  }
  return s;
}

int64_t positionOf(const Dims& s, const Dims& d) {
  int64_t page = 0;
  for (size_t i = d.size(); i-- > 2;) page = page * d[i] + s[i];
  return (page * d[0] + s[0]) * d[1] + s[1];
}

// An array of `bytes`-byte elements (8: double, complex when asked) whose
// element k holds a pattern unique to k and its plane.
int32_t pushPattern(EngineContext* c, int32_t bytes, bool complex, const Dims& dims) {
  const int64_t n = product(dims);
  if (bytes == 8) {
    double *re = nullptr, *im = nullptr;
    int32_t st = pushNewDoubleArray(c, int32_t(dims.size()), dims.data(), &re, complex ? &im : nullptr);
    if (st != stOk) return st;
    for (int64_t k = 0; k < n; ++k) {
      re[k] = double(k + 1);
      if (im) im[k] = -double(k + 1);
    }
    return stOk;
  }
  void* data = nullptr;
  int32_t st = pushNewTypedArray(c, int32_t(dims.size()), dims.data(), bytes, 0, &data);
  if (st != stOk) return st;
  for (int64_t k = 0; k < n; ++k) {
    const uint64_t v = uint64_t(k + 1) * 0x0101010101010101ull + uint64_t(k);
    std::memcpy(static_cast<uint8_t*>(data) + k * bytes, &v, size_t(bytes));
  }
  return stOk;
}

// The elements of one plane of the array at depth as raw bytes, with its
// dimensions.
struct Raw {
  Dims dims;
  std::vector<uint8_t> re, im;
};

Raw rawAt(EngineContext* c, int32_t depth) {
  Raw r;
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  double *dre = nullptr, *dim = nullptr;
  void* data = nullptr;
  int32_t size = 0;
  const uint8_t* re = nullptr;
  const uint8_t* im = nullptr;
  if (getDoubleArray(c, depth, &nd, &dims, &count, &dre, &dim) == stOk) {
    size = 8;
    re = reinterpret_cast<const uint8_t*>(dre);
    im = reinterpret_cast<const uint8_t*>(dim);
  } else {
    EXPECT_EQ(getIntegerArray(c, depth, &nd, &dims, &count, &size, nullptr, &data), stOk);
    re = static_cast<const uint8_t*>(data);
  }
  r.dims.assign(dims, dims + nd);
  r.re.assign(re, re + size_t(count) * size);
  if (im) r.im.assign(im, im + size_t(count) * size);
  return r;
}

// The reference tiling: result element t is x's element t mod d.
Raw repmatReference(const Raw& x, int32_t bytes, const Dims& counts, Dims* outDims) {
  const size_t nd = std::max(x.dims.size(), counts.size());
  Dims xd(nd, 1), rd(nd, 1);
  for (size_t i = 0; i < nd; ++i) {
    xd[i] = i < x.dims.size() ? x.dims[i] : 1;
    rd[i] = i < counts.size() ? xd[i] * counts[i] : xd[i];
  }
  Raw r;
  const int64_t n = product(rd);
  r.re.resize(size_t(n) * bytes);
  if (!x.im.empty()) r.im.resize(size_t(n) * bytes);
  for (int64_t k = 0; k < n; ++k) {
    Dims s = subscriptsOf(k, rd);
    for (size_t i = 0; i < nd; ++i) s[i] %= xd[i];
    const int64_t from = positionOf(s, xd);
    std::memcpy(&r.re[size_t(k) * bytes], &x.re[size_t(from) * bytes], size_t(bytes));
    if (!x.im.empty()) std::memcpy(&r.im[size_t(k) * bytes], &x.im[size_t(from) * bytes], size_t(bytes));
  }
  while (rd.size() > 2 && rd.back() == 1) rd.pop_back();
  *outDims = rd;
  return r;
}

// The reference permutation: result element t receives x's element whose
// subscript along dimension order[k] is t_k.
Raw permuteReference(const Raw& x, int32_t bytes, const Dims& order, Dims* outDims) {
  const size_t nd = std::max(x.dims.size(), order.size());
  Dims xd(nd, 1), rd(nd, 1);
  for (size_t i = 0; i < nd; ++i) xd[i] = i < x.dims.size() ? x.dims[i] : 1;
  auto p = [&](size_t k) { return k < order.size() ? size_t(order[k] - 1) : k; };
  for (size_t k = 0; k < nd; ++k) rd[k] = xd[p(k)];
  Raw r;
  const int64_t n = product(rd);
  r.re.resize(size_t(n) * bytes);
  if (!x.im.empty()) r.im.resize(size_t(n) * bytes);
  for (int64_t t = 0; t < n; ++t) {
    const Dims s = subscriptsOf(t, rd);
    Dims xs(nd, 0);
    for (size_t k = 0; k < nd; ++k) xs[p(k)] = s[k];
    const int64_t from = positionOf(xs, xd);
    std::memcpy(&r.re[size_t(t) * bytes], &x.re[size_t(from) * bytes], size_t(bytes));
    if (!x.im.empty()) std::memcpy(&r.im[size_t(t) * bytes], &x.im[size_t(from) * bytes], size_t(bytes));
  }
  while (rd.size() > 2 && rd.back() == 1) rd.pop_back();
  *outDims = rd;
  return r;
}

int32_t pushRowOf(EngineContext* c, const Dims& v) {
  double* re = nullptr;
  int32_t st = pushNewMatrix(c, v.empty() ? 0 : 1, int32_t(v.size()), &re, nullptr);
  if (st != stOk) return st;
  for (size_t i = 0; i < v.size(); ++i) re[i] = v[i];
  return stOk;
}

struct Shape {
  Dims dims;
  Dims vector;  // repmat counts or permute order
};

const int32_t kSizes[] = {1, 2, 4, 8};

class ReshapeHandlers : public ::testing::Test {
 protected:
  EngineBlock engine{1 << 21};
  EngineContext* c = engine.ctx;
  void SetUp() override { ASSERT_EQ(engine.status, 0); }
};

// repmat expands inside its own result, from the end: every shape, count
// vector and element size against the reference loops.
TEST_F(ReshapeHandlers, RepmatTilesLikeTheReference) {
  const std::vector<Shape> cases = {
      {{2, 3}, {2, 3}},       {{1, 4}, {3, 1}},       {{3, 1}, {1, 1, 3}},    {{2, 3, 2}, {2, 1, 2}},
      {{1, 1, 3}, {2, 2}},    {{2, 1, 2, 2}, {1, 3}}, {{2, 3}, {1, 1, 1, 2}}, {{3, 2}, {4}},
      {{2, 2}, {1, 2, 1, 2}}, {{1, 1}, {2, 3, 2}},
  };
  for (const Shape& s : cases)
    for (int32_t bytes : kSizes)
      for (bool complex : {false, true}) {
        if (complex && bytes != 8) continue;
        SCOPED_TRACE(testing::Message() << "dims " << s.dims.size() << " first count " << s.vector[0] << " bytes "
                                        << bytes << (complex ? " complex" : ""));
        const int32_t before = c->descUsed;
        ASSERT_EQ(pushPattern(c, bytes, complex, s.dims), stOk);
        const Raw x = rawAt(c, 0);
        ASSERT_EQ(pushRowOf(c, s.vector), stOk);
        ASSERT_EQ(opRepmat(c, 2), stOk);
        ASSERT_EQ(c->descUsed, before + 3);
        Dims want;
        const Raw ref = repmatReference(x, bytes, s.vector.size() == 1 ? Dims{s.vector[0], s.vector[0]} : s.vector,
                                        &want);
        const Raw got = rawAt(c, 0);
        EXPECT_EQ(got.dims, want);
        EXPECT_EQ(got.re, ref.re);
        EXPECT_EQ(got.im, ref.im);
        dropValues(c, 0, 1);
      }
}

// permute walks x in storage order; ipermute undoes it.
TEST_F(ReshapeHandlers, PermuteMovesLikeTheReferenceAndIpermuteUndoesIt) {
  const std::vector<Shape> cases = {
      {{2, 3}, {2, 1}},       {{2, 3, 4}, {3, 1, 2}}, {{2, 3, 4}, {2, 3, 1}},
      {{2, 3, 4}, {1, 3, 2}}, {{2, 3}, {3, 2, 1}},    {{2, 3, 2, 2}, {4, 2, 3, 1}},
      {{1, 5}, {2, 1}},       {{2, 3, 4}, {2, 1}},    {{3, 1, 2}, {1, 2, 3, 4}},
      {{2, 3}, {}},
  };
  for (const Shape& s : cases)
    for (int32_t bytes : kSizes)
      for (bool complex : {false, true}) {
        if (complex && bytes != 8) continue;
        SCOPED_TRACE(testing::Message() << "order of " << s.vector.size() << " bytes " << bytes);
        ASSERT_EQ(pushPattern(c, bytes, complex, s.dims), stOk);
        const Raw x = rawAt(c, 0);
        ASSERT_EQ(pushRowOf(c, s.vector), stOk);
        ASSERT_EQ(opPermute(c, 0), stOk);
        Dims want;
        const Raw ref = permuteReference(x, bytes, s.vector, &want);
        const Raw got = rawAt(c, 0);
        EXPECT_EQ(got.dims, want);
        EXPECT_EQ(got.re, ref.re);
        EXPECT_EQ(got.im, ref.im);
        ASSERT_EQ(pushRowOf(c, s.vector), stOk);
        ASSERT_EQ(opPermute(c, 1), stOk);
        const Raw back = rawAt(c, 0);
        EXPECT_EQ(back.dims, x.dims);
        EXPECT_EQ(back.re, x.re);
        EXPECT_EQ(back.im, x.im);
        dropValues(c, 0, 1);
      }
}

// A handler that gives up answers 43 with every operand where it was, so
// that an overloaded method (or the virtual machine's retry on doubles) sees
// the call as it was made; refusals of the accessors stay 42.
TEST_F(ReshapeHandlers, GivingUpLeavesTheOperandsInPlace) {
  struct Case {
    const char* what;
    std::function<int32_t()> push;  // pushes the operands, answers their count
    std::function<int32_t()> call;
    int32_t want;
  };
  auto ints = [&](const Dims& d) { return pushPattern(c, 1, false, d); };
  auto row = [&](const Dims& v) { return pushRowOf(c, v); };
  auto scalar = [&](double x) { return pushRealScalar(c, x); };
  auto structure = [&]() {
    EXPECT_EQ(pushRealScalar(c, 1), stOk);
    return makeList(c, 1, 0, "a", 1);
  };
  auto single3d = [&]() {
    const Dims d{2, 2, 2};
    float* re = nullptr;
    return pushNewSingleArray(c, 3, d.data(), &re, nullptr);
  };
  const std::vector<Case> cases = {
      {"diff of int8",
       [&] {
         ints({1, 2});
         return 1;
       },
       [&] { return opDiff(c, 1); }, stWrongTypeArg},
      {"diff with an int8 order",
       [&] {
         row({1, 2});
         ints({1, 1});
         return 2;
       },
       [&] { return opDiff(c, 2); }, stWrongTypeArg},
      {"kron of int8",
       [&] {
         ints({1, 1});
         scalar(1);
         return 2;
       },
       [&] { return opKron(c); }, stWrongTypeArg},
      {"tril of a 3-D double",
       [&] {
         pushPattern(c, 8, false, {2, 2, 2});
         return 1;
       },
       [&] { return opTriangle(c, 'l', 1); }, stWrongTypeArg},
      {"tril of a 3-D single",
       [&] {
         single3d();
         return 1;
       },
       [&] { return opTriangle(c, 'l', 1); }, stBadDim},
      {"triu of a structure",
       [&] {
         structure();
         scalar(1);
         return 2;
       },
       [&] { return opTriangle(c, 'u', 2); }, stWrongTypeArg},
      {"repmat with int8 counts",
       [&] {
         row({1, 2});
         ints({1, 2});
         return 2;
       },
       [&] { return opRepmat(c, 2); }, stWrongTypeArg},
      {"repmat of a structure",
       [&] {
         structure();
         scalar(2);
         return 2;
       },
       [&] { return opRepmat(c, 2); }, stWrongType},
      {"permute of a structure",
       [&] {
         structure();
         row({1});
         return 2;
       },
       [&] { return opPermute(c, 0); }, stWrongType},
      // setup: the engine has room for it
      {"permute with a char order",
       [&] {
         row({1, 2});
         (void)pushText(c, 2, "ab");
         return 2;
       },
       [&] { return opPermute(c, 0); }, stWrongType},
      {"reshape of a structure",
       [&] {
         structure();
         scalar(1);
         scalar(1);
         return 3;
       },
       [&] { return opReshape(c, 3); }, stWrongTypeArg},
      {"squeeze of a structure",
       [&] {
         structure();
         return 1;
       },
       [&] { return opReshape(c, -1); }, stWrongTypeArg},
      {"rot90 of a structure",
       [&] {
         structure();
         return 1;
       },
       [&] { return opRot90(c, 1); }, stWrongType},
      {"flipud of a structure",
       [&] {
         structure();
         return 1;
       },
       [&] { return opFlip(c, 1); }, stWrongType},
      // the test checks the effect, not the answer
      {"diag of a cell",
       [&] {
         row({1});
         (void)makeList(c, 1, 0, nullptr, 0);
         (void)setCellArrayDims(c, 2, Dims{1, 1}.data());
         return 1;
       },
       [&] { return opDiag(c, 1); }, stWrongType},
      {"sub2ind with an int8 subscript",
       [&] {
         row({2, 3});
         ints({1, 1});
         scalar(1);
         return 3;
       },
       [&] { return opSub2ind(c, 3); }, stWrongType},
      {"ind2sub with a single index",
       [&] {
         row({2, 3});
         float* p;
         const Dims d{1, 1};
         // setup: the engine has room for it
         (void)pushNewSingleArray(c, 2, d.data(), &p, nullptr);
         *p = 4;
         return 2;
       },
       [&] { return opInd2sub(c, 2); }, stWrongType},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t words = c->descUsed, top = c->dataTop;
    const int32_t n = k.push();
    ASSERT_EQ(c->descUsed, words + 3 * n);
    const int32_t pushedWords = c->descUsed, pushedTop = c->dataTop;
    std::vector<uint64_t> data(c->dataBase + top, c->dataBase + pushedTop);
    EXPECT_EQ(k.call(), k.want);
    if (k.want == stWrongTypeArg) {
      EXPECT_EQ(c->descUsed, pushedWords);
      EXPECT_EQ(c->dataTop, pushedTop);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), c->dataBase + top));
    }
    c->descUsed = words;
    c->dataTop = top;
  }
}

// reshape moves the data block only to make room for a header or to drop
// one; a 2-D plain matrix only has its descriptor rewritten, and a value
// reshaped back equals a fresh one unit for unit.
// ind2sub's 0-based position of an index, evaluated as a constant: an
// overflow of signed arithmetic (-Inf saturates to INT64_MIN, less one)
// would not compile.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
static_assert(wrappedZeroBasedIndex(-kInfinity) == -1);
static_assert(wrappedZeroBasedIndex(-1e300) == -1);
static_assert(wrappedZeroBasedIndex(0) == -1);
static_assert(wrappedZeroBasedIndex(-5.5) == -6);
static_assert(wrappedZeroBasedIndex(1) == 0);
static_assert(wrappedZeroBasedIndex(4294967297.0) == 0);
static_assert(wrappedZeroBasedIndex(kInfinity) == -2);
static_assert(wrappedZeroBasedIndex(std::numeric_limits<double>::quiet_NaN()) == -1);

TEST_F(ReshapeHandlers, ReshapeMovesHeadersNotElements) {
  ASSERT_EQ(pushPattern(c, 8, true, {2, 6}), stOk);
  const uint64_t* before = valueDataAt(c, 0);
  const int32_t top = c->dataTop;
  ASSERT_EQ(pushRowOf(c, {3, 4}), stOk);
  ASSERT_EQ(opReshape(c, 2), stOk);
  EXPECT_EQ(valueDataAt(c, 0), before);
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(valueHeaderAt(c, 0)->w1, 3);

  // To three dimensions and back: a numeric block of class complex double,
  // then a plain matrix again.
  ASSERT_EQ(pushRowOf(c, {2, 3, 2}), stOk);
  ASSERT_EQ(opReshape(c, 2), stOk);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfTyped);
  EXPECT_EQ(c->dataTop, top + 3);
  ASSERT_EQ(pushRowOf(c, {2, 6}), stOk);
  ASSERT_EQ(opReshape(c, 2), stOk);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfComplex);
  EXPECT_EQ(c->dataTop, top);
  const Raw got = rawAt(c, 0);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushPattern(c, 8, true, {2, 6}), stOk);
  const Raw fresh = rawAt(c, 0);
  EXPECT_EQ(got.re, fresh.re);
  EXPECT_EQ(got.im, fresh.im);
  dropValues(c, 0, 1);

  // int8 with an odd and then an even dimension count: header and pad word.
  ASSERT_EQ(pushPattern(c, 1, false, {1, 7}), stOk);
  ASSERT_EQ(pushRowOf(c, {7, 1, 1, 1}), stOk);  // trailing ones dropped: 7 x 1
  ASSERT_EQ(opReshape(c, 2), stOk);
  ASSERT_EQ(pushRowOf(c, {1, 1, 7}), stOk);
  ASSERT_EQ(opReshape(c, 2), stOk);
  ASSERT_EQ(pushRowOf(c, {7, 1}), stOk);
  ASSERT_EQ(opReshape(c, 2), stOk);
  const int32_t units = valueHeaderAt(c, 0)->w1;
  std::vector<uint64_t> reshaped(valueDataAt(c, 0), valueDataAt(c, 0) + units);
  ASSERT_EQ(pushPattern(c, 1, false, {7, 1}), stOk);
  ASSERT_EQ(valueHeaderAt(c, 0)->w1, units);
  EXPECT_TRUE(std::equal(reshaped.begin(), reshaped.end(), valueDataAt(c, 0)));
  dropValues(c, 0, 2);
}

// A plain matrix that needs a header where the data stack has no unit left
// answers 3 and stays as it was.
TEST_F(ReshapeHandlers, ReshapeRefusesAHeaderThatDoesNotFit) {
  ASSERT_EQ(pushPattern(c, 8, false, {1, 8}), stOk);
  ASSERT_EQ(pushRowOf(c, {2, 2, 2}), stOk);
  // A filler takes every free unit and goes under the two operands.
  double* fill = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - c->dataTop, &fill, nullptr), stOk);
  rollValues(c, 3, 2);
  ASSERT_EQ(c->dataCapacity, c->dataTop);
  ASSERT_EQ(opReshape(c, 2), stDataOverflow);
  EXPECT_TRUE(isPlainMatrix(valueHeaderAt(c, 0)->flags));
  EXPECT_EQ(valueHeaderAt(c, 0)->w1, 1);
  EXPECT_EQ(valueHeaderAt(c, 0)->w2, 8);
}

}  // namespace
