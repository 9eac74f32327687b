// Reductions and min/max through their handlers, for what the command line
// cannot show: the 43 answers that let the machine try other classes (the
// command line converts arrays to double and runs the opcode again), with
// the operands left as they were; 64-bit integer order; and a result that
// does not fit.
#include "ops/reduce.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Push = std::function<int32_t(EngineContext*)>;

int32_t pushInt64Row(EngineContext* c, bool uns, const std::vector<uint64_t>& v) {
  const int32_t dims[2] = {1, int32_t(v.size())};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(c, 2, dims, 8, uns ? 1 : 0, &data);
  if (st == stOk) std::memcpy(data, v.data(), 8 * v.size());
  return st;
}

int32_t pushInt8Row(EngineContext* c) {
  const int32_t dims[2] = {1, 2};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(c, 2, dims, 1, 0, &data);
  if (st == stOk) std::memcpy(data, "\x01\x02", 2);
  return st;
}

int32_t pushSingleRow(EngineContext* c) {
  const int32_t dims[2] = {1, 2};
  float* r = nullptr;
  int32_t st = pushNewSingleArray(c, 2, dims, &r, nullptr);
  if (st == stOk) r[0] = 1, r[1] = 2;
  return st;
}

int32_t pushCharRow(EngineContext* c) { return pushText(c, 2, "ab"); }

int32_t pushStructOfOne(EngineContext* c) {
  int32_t st = pushRealScalar(c, 1);
  if (st != stOk) return st;
  return makeList(c, 1, 0, "a", 1);
}

int32_t pushCellOfOne(EngineContext* c) {
  int32_t st = pushRealScalar(c, 1);
  if (st != stOk) return st;
  st = makeList(c, 1, 0, nullptr, 0);
  if (st != stOk) return st;
  const int32_t dims[2] = {1, 1};
  return setCellArrayDims(c, 2, dims);
}

struct Refusal {
  const char* what;
  std::vector<Push> args;  // deepest first
  std::function<int32_t(EngineContext*, int32_t nargin)> call;
};

// The stack words of the top n values, to see that a refusal changed
// nothing.
std::vector<uint64_t> snapshot(EngineContext* c, int32_t n) {
  std::vector<uint64_t> s;
  for (int32_t d = 0; d < n; ++d) {
    const ValueHeader* h = valueHeaderAt(c, d);
    s.push_back((uint64_t(uint32_t(h->flags)) << 32) | uint32_t(h->w1));
    s.push_back(uint32_t(h->w2));
    const uint64_t* data = valueDataAt(c, d);
    for (int64_t u = 0; u < valueUnits(*h); ++u) s.push_back(data[u]);
  }
  return s;
}

TEST(ReduceHandlers, RefuseOtherClassesWith43AndLeaveTheOperands) {
  const Push int8Row = pushInt8Row;
  const Push singleRow = pushSingleRow;
  const Push charRow = pushCharRow;
  const Push cell = pushCellOfOne;
  const Push structure = pushStructOfOne;
  const Push two = [](EngineContext* c) { return pushRealScalar(c, 2); };
  const Push row = [](EngineContext* c) { return pushRow(c, {1, 2}); };
  const Push empty = [](EngineContext* c) { return pushEmpty(c); };
  const auto sum = [](EngineContext* c, int32_t n) { return opSumProdMean(c, 's', n); };
  const auto prod = [](EngineContext* c, int32_t n) { return opSumProdMean(c, 'p', n); };
  const auto mean = [](EngineContext* c, int32_t n) { return opSumProdMean(c, 'm', n); };
  const auto cumsum = [](EngineContext* c, int32_t n) { return opCumulative(c, 0, n); };
  const auto cumprod = [](EngineContext* c, int32_t n) { return opCumulative(c, 1, n); };
  const auto any = [](EngineContext* c, int32_t n) { return opAnyAll(c, 0, n); };
  const auto cov = [](EngineContext* c, int32_t n) { return opCov(c, n); };
  const auto trace = [](EngineContext* c, int32_t) { return opTrace(c); };
  const auto max = [](EngineContext* c, int32_t n) { return opMinMax(c, 1, n, 1); };

  const std::vector<Refusal> cases = {
      {"sum(int8)", {int8Row}, sum},
      {"sum(single, 2)", {singleRow, two}, sum},
      {"prod(char)", {charRow}, prod},
      {"mean(cell)", {cell}, mean},
      {"cumsum(int8)", {int8Row}, cumsum},
      {"cumprod(single, 2)", {singleRow, two}, cumprod},
      {"any(single)", {singleRow}, any},
      {"any(cell, 2)", {cell, two}, any},
      {"cov(int8)", {int8Row}, cov},
      {"cov(x, 'ab')", {row, charRow}, cov},
      {"trace(single)", {singleRow}, trace},
      {"max(cell)", {cell}, max},
      {"max(x, struct, 1)", {row, structure, two}, max},
      {"max(cell, [], 1)", {cell, empty, two}, max},
      {"max(x, cell)", {row, cell}, max},
  };
  for (const Refusal& k : cases) {
    EngineBlock e(1 << 20);
    ASSERT_EQ(e.status, 0);
    for (const Push& p : k.args) ASSERT_EQ(p(e.ctx), stOk) << k.what;
    const int32_t n = int32_t(k.args.size());
    const int32_t used = e.ctx->descUsed;
    const std::vector<uint64_t> before = snapshot(e.ctx, n);
    EXPECT_EQ(k.call(e.ctx, n), stWrongTypeArg) << k.what;
    EXPECT_EQ(e.ctx->descUsed, used) << k.what;
    EXPECT_EQ(snapshot(e.ctx, n), before) << k.what;
  }
}

// 64-bit integers compare as 64-bit numbers: 2^53 + 1 and 2^53 are one
// double apart from nothing, and 2^63 is the largest uint64 here.
TEST(ReduceHandlers, MinMaxOrderInt64AsIntegers) {
  EngineBlock e(1 << 20);
  ASSERT_EQ(e.status, 0);
  EngineContext* c = e.ctx;
  const uint64_t big = (uint64_t(1) << 53) + 1;
  ASSERT_EQ(pushInt64Row(c, false, {big - 1, big, big - 1}), stOk);
  ASSERT_EQ(opMinMax(c, 1, 1, 2), stOk);
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t uns = 1;
  void* data = nullptr;
  ASSERT_EQ(getIntegerArray(c, 0, &nd, &dims, &count, &size, &uns, &data), stOk);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(uns, 0);
  uint64_t v = 0;
  std::memcpy(&v, data, 8);
  EXPECT_EQ(v, big);
  EXPECT_EQ(scalarAt(c, 1), 2.0);  // its position, below the value

  dropValues(c, 0, 2);
  const uint64_t top = uint64_t(1) << 63;
  ASSERT_EQ(pushInt64Row(c, true, {1, top}), stOk);
  ASSERT_EQ(pushInt64Row(c, true, {top, 2}), stOk);
  ASSERT_EQ(opMinMax(c, 0, 2, 1), stOk);
  ASSERT_EQ(getIntegerArray(c, 0, &nd, &dims, &count, &size, &uns, &data), stOk);
  uint64_t m[2];
  std::memcpy(m, data, 16);
  EXPECT_EQ(m[0], 1u);
  EXPECT_EQ(m[1], 2u);
}

// A result that does not fit answers dataOverflow and leaves the operand;
// cumsum needs no room, as it works in place.
TEST(ReduceHandlers, NoRoomForTheResult) {
  EngineBlock e(1 << 20);
  ASSERT_EQ(e.status, 0);
  EngineContext* c = e.ctx;
  const int32_t rows = 2;
  const int32_t cols = (c->dataCapacity - c->dataTop - 2) / rows;
  double* r = nullptr;
  ASSERT_EQ(pushNewMatrix(c, rows, cols, &r, nullptr), stOk);
  for (int64_t i = 0; i < int64_t(rows) * cols; ++i) r[i] = 1;
  const int32_t used = c->descUsed;
  const int32_t top = c->dataTop;
  EXPECT_EQ(opSumProdMean(c, 's', 1), stDataOverflow);
  EXPECT_EQ(opMinMax(c, 1, 1, 2), stDataOverflow);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, top);
  ASSERT_EQ(opCumulative(c, 0, 1), stOk);
  EXPECT_EQ(r[cols], 2.0);  // the second row holds the running sums
}

// Equal as results: the same bits, or both NaN (which NaN a sum of two
// NaNs gives is the processor's business).
bool sameResult(double a, double b) {
  if (a != a && b != b) return true;
  uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y;
}

// sum, prod, cumsum, cumprod, any and all along every dimension of rows,
// columns, matrices and N-d arrays (contiguous lines and strided ones,
// lines longer than the blocks of any and all), against plain loops that
// take each line from its first element to its last: sums s = x(k) + s from
// 0, products p = x(k) * p from 1, cumsum x(k - 1) + x(k), cumprod
// x(k - 1) * x(k). The data hold -0, infinities and NaN, and lines of zeros
// with one nonzero element at either end; any and all also see them as
// logical, char, int32 and int64 arrays.
TEST(ReduceHandlers, LinesAgainstPlainLoops) {
  EngineBlock e(1 << 24);
  ASSERT_EQ(e.status, 0);
  EngineContext* c = e.ctx;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> pool = {0, -0.0, 1, -1, 0.5, 3, 1e300, -1e-300, inf, -inf, nan};
  const std::vector<std::vector<int32_t>> shapes = {{1, 3000}, {2500, 1}, {40, 70}, {3, 4, 50}, {1, 1}};
  std::mt19937 rng(5);
  for (const std::vector<int32_t>& shape : shapes) {
    int64_t n = 1;
    for (int32_t d : shape) n *= d;
    for (int32_t fill = 0; fill < 3; ++fill) {  // random; zeros with a last 1; zeros with a first 1
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
      for (int64_t k = 0; k < n; ++k) x[size_t(k)] = fill == 0 ? pool[pick(rng)] : 0.0;
      if (fill == 1) x[size_t(n - 1)] = 1;
      if (fill == 2) x[0] = 1;
      for (int32_t dim = 0; dim <= int32_t(shape.size()); ++dim) {  // 0: the default
        int32_t d0 = dim - 1;
        DimensionSplit sp{};
        dimensionSplit(int32_t(shape.size()), shape.data(), &d0, &sp);
        struct Reduction {
          const char* name;
          std::function<int32_t(EngineContext*, int32_t)> call;
          bool cumulative, truth;
        };
        const std::vector<Reduction> reductions = {
            {"sum", [](EngineContext* x, int32_t k) { return opSumProdMean(x, 's', k); }, false, false},
            {"prod", [](EngineContext* x, int32_t k) { return opSumProdMean(x, 'p', k); }, false, false},
            {"cumsum", [](EngineContext* x, int32_t k) { return opCumulative(x, 0, k); }, true, false},
            {"cumprod", [](EngineContext* x, int32_t k) { return opCumulative(x, 1, k); }, true, false},
            {"any", [](EngineContext* x, int32_t k) { return opAnyAll(x, 0, k); }, false, true},
            {"all", [](EngineContext* x, int32_t k) { return opAnyAll(x, 1, k); }, false, true},
        };
        for (const Reduction& r : reductions) {
          SCOPED_TRACE(std::string(r.name) + " shape " + std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                       " fill " + std::to_string(fill) + " dim " + std::to_string(dim));
          // The reference, line by line.
          const std::string name = r.name;
          std::vector<double> want(size_t(r.cumulative ? n : int64_t(sp.inner) * sp.outer));
          for (int64_t o = 0; o < sp.outer; ++o)
            for (int64_t j = 0; j < sp.inner; ++j) {
              auto at = [&](int64_t k) { return size_t((o * sp.length + k) * sp.inner + j); };
              double acc = name == "prod" ? 1.0 : name == "all" ? 1.0 : 0.0;
              for (int64_t k = 0; k < sp.length; ++k) {
                const double v = x[at(k)];
                if (name == "sum") acc = v + acc;
                else if (name == "prod") acc = v * acc;
                else if (name == "any") acc = (acc != 0 || v != 0) ? 1 : 0;
                else if (name == "all") acc = (acc != 0 && v != 0) ? 1 : 0;
                else if (k == 0) want[at(k)] = acc = v;
                else want[at(k)] = acc = name == "cumsum" ? acc + v : acc * v;
              }
              // A dimension of size 1 given: sum and prod answer the array itself.
              if ((name == "sum" || name == "prod") && dim > 0 && sp.length == 1) acc = x[at(0)];
              if (!r.cumulative) want[size_t(o * sp.inner + j)] = acc;
            }
          // any and all also read logical, char and integer arrays: each
          // nonzero element becomes a pattern with a bit in its top byte.
          for (int32_t width : {0, 1, 2, 4, 8}) {
            if (width > 0 && !r.truth) break;
            SCOPED_TRACE("element bytes " + std::to_string(width));
            const int32_t nd = int32_t(shape.size());
            if (width == 0) {
              double* p = nullptr;
              ASSERT_EQ(pushNewDoubleArray(c, nd, shape.data(), &p, nullptr), stOk);
              std::memcpy(p, x.data(), x.size() * 8);
            } else {
              void* p = nullptr;
              if (width == 1) {
                uint8_t* q = nullptr;
                ASSERT_EQ(pushNewLogicalArray(c, nd, shape.data(), &q), stOk);
                p = q;
              } else if (width == 2) {
                uint16_t* q = nullptr;
                ASSERT_EQ(pushNewCharArray(c, nd, shape.data(), &q), stOk);
                p = q;
              } else {
                ASSERT_EQ(pushNewTypedArray(c, nd, shape.data(), width, 0, &p), stOk);
              }
              for (size_t k = 0; k < x.size(); ++k) {
                const uint64_t bits = x[k] != 0 ? uint64_t(0x80) << (8 * (width - 1)) : 0;
                std::memcpy(static_cast<uint8_t*>(p) + k * size_t(width), &bits, size_t(width));
              }
            }
            int32_t nargin = 1;
            if (dim > 0) {
              ASSERT_EQ(pushRealScalar(c, dim), stOk);
              ++nargin;
            }
            ASSERT_EQ(r.call(c, nargin), stOk);
            ASSERT_EQ(c->descUsed, 3);
            ArrayPlanes got;
            ASSERT_EQ(readArray(c, 0, &got), stOk);
            ASSERT_EQ(size_t(got.count), want.size());
            for (size_t k = 0; k < want.size(); ++k) {
              const double g = r.truth ? double(got.re[k]) : got.doubleRe()[k];
              ASSERT_TRUE(sameResult(g, want[k])) << "element " << k << ": " << g << " against " << want[k];
            }
            dropValues(c, 0, 1);
          }
        }
      }
    }
  }
}

}  // namespace
