// sort and unique against a reference ordering, along every dimension of
// N-d arrays of every class, and the stack left by refused calls.
#include "ops/sortfind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "numeric/sort.h"
#include "tests/engine/engine_fixture.h"

namespace {

// NaN compares unequal even to itself, so the checks below go through sameValue, std::isnan or raw
// bytes wherever a NaN can turn up; a plain == would fail on a correct result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integer enumerators have no case of their own in pushClassArray. They share its default
// branch, which derives width and signedness from the enumerator, so a new integer class needs
// both of those expressions looked at.
enum Cls {
  kDouble,
  kComplexDouble,
  kSingle,
  kComplexSingle,
  kInt8,
  kUint16,
  kInt32,
  kUint64,
  kInt64,
  kChar,
  kLogical
};

// The name serves the failure trace; cls and pool drive the data.
struct ClassCase {
  const char* name;
  Cls cls;
  std::vector<double> pool;  // element values drawn at random (exact in the class)
};

// Decides whether the tests draw an imaginary part. For the other classes im stays zero and
// pushClassArray does not read it.
bool isComplex(Cls c) { return c == kComplexDouble || c == kComplexSingle; }

// Pushes an array of class cls whose elements are given in storage order. re must hold as many
// values as dims describe, and im as many as re when the class is complex. When the allocation
// fails, its status is returned before an element is written.
int32_t pushClassArray(EngineContext* ctx, Cls cls, const std::vector<int32_t>& dims, const std::vector<double>& re,
                       const std::vector<double>& im) {
  const int32_t nd = int32_t(dims.size());
  const size_t n = re.size();
  int32_t st = stOk;
  switch (cls) {
    case kDouble:
    case kComplexDouble: {
      double *r = nullptr, *i = nullptr;
      // The imaginary plane is asked for by passing an address. For a real class i stays null, and
      // the loop tests it before writing.
      st = pushNewDoubleArray(ctx, nd, dims.data(), &r, cls == kComplexDouble ? &i : nullptr);
      if (st != stOk) return st;
      for (size_t k = 0; k < n; ++k) {
        r[k] = re[k];
        if (i) i[k] = im[k];
      }
      return stOk;
    }
    case kSingle:
    case kComplexSingle: {
      float *r = nullptr, *i = nullptr;
      st = pushNewSingleArray(ctx, nd, dims.data(), &r, cls == kComplexSingle ? &i : nullptr);
      if (st != stOk) return st;
      for (size_t k = 0; k < n; ++k) {
        r[k] = float(re[k]);
        if (i) i[k] = float(im[k]);
      }
      return stOk;
    }
    case kChar: {
      uint16_t* p = nullptr;
      st = pushNewCharArray(ctx, nd, dims.data(), &p);
      if (st != stOk) return st;
      for (size_t k = 0; k < n; ++k) p[k] = uint16_t(re[k]);
      return stOk;
    }
    case kLogical: {
      uint8_t* p = nullptr;
      st = pushNewLogicalArray(ctx, nd, dims.data(), &p);
      if (st != stOk) return st;
      for (size_t k = 0; k < n; ++k) p[k] = uint8_t(re[k]);
      return stOk;
    }
    default: {
      // Element width in bytes; both 64-bit classes fall through to 8.
      const int32_t size = cls == kInt8 ? 1 : cls == kUint16 ? 2 : cls == kInt32 ? 4 : 8;
      const bool uns = cls == kUint16 || cls == kUint64;
      void* p = nullptr;
      st = pushNewTypedArray(ctx, nd, dims.data(), size, uns ? 1 : 0, &p);
      if (st != stOk) return st;
      for (size_t k = 0; k < n; ++k) {
        uint64_t bits;
        if (uns) {
          // Converting a double of 2^64 or more to uint64_t is undefined in C++, so such values
          // saturate. The largest pool value, 2^64 - 2048, is still converted directly.
          bits = re[k] >= 18446744073709551616.0 ? ~uint64_t(0) : uint64_t(re[k]);
        } else {
          // Going through int64_t keeps the sign: -3 becomes 0xFFFFFFFFFFFFFFFD, whose low byte
          // 0xFD is -3 as an int8.
          bits = uint64_t(int64_t(re[k]));
        }
        // Copies the low bytes of the 64-bit pattern, which come first in memory on a
        // little-endian machine.
        std::memcpy(static_cast<uint8_t*>(p) + k * size_t(size), &bits, size_t(size));
      }
      return stOk;
    }
  }
}

// The elements of the array at depth as doubles (64-bit integers as their
// nearest doubles, exact for the values used here).
void readBack(EngineContext* ctx, int32_t depth, std::vector<double>* re, std::vector<double>* im) {
  // The ASSERT macros need a function returning void, hence the output pointers. A failed read
  // leaves this helper but not the calling test, which goes on with its vectors as they were.
  ArrayPlanes a;
  ASSERT_EQ(readArray(ctx, depth, &a), stOk);
  re->assign(size_t(a.count), 0.0);
  // Real arrays report zero imaginary parts, so callers can compare both vectors whatever the
  // class.
  im->assign(size_t(a.count), 0.0);
  for (int32_t k = 0; k < a.count; ++k) {
    switch (a.kind) {
      case akDouble:
        (*re)[k] = a.doubleRe()[k];
        if (a.im) (*im)[k] = a.doubleIm()[k];
        break;
      case akSingle:
        (*re)[k] = a.singleRe()[k];
        if (a.im) (*im)[k] = a.singleIm()[k];
        break;
      default: {
        const uint8_t* p = a.re + int64_t(k) * a.elementSize;
        // Starting from zero matters because the copy fills just the low elementSize bytes; the
        // rest must not hold leftovers.
        uint64_t u = 0;
        std::memcpy(&u, p, size_t(a.elementSize));
        if (a.isUnsigned) {
          (*re)[k] = double(u);
        } else {
          // Sign extension for narrow signed elements: the value is moved to the top of the word
          // and shifted back arithmetically. For one byte the shift is 56, so 0x80 becomes
          // 0x8000000000000000 and comes back as -128. For eight bytes the shift is 0.
          const int shift = 64 - 8 * a.elementSize;
          (*re)[k] = double(int64_t(u << shift) >> shift);
        }
      }
    }
  }
}

// The dimensions of the value at depth.
std::vector<int32_t> dimsAt(EngineContext* ctx, int32_t depth) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  // EXPECT is used because ASSERT cannot return from a function with a result. If dims stays null
  // the caller gets an empty vector, which fails its comparison instead of crashing.
  EXPECT_EQ(getDims(ctx, depth, &nd, &dims, &count), stOk);
  return dims ? std::vector<int32_t>(dims, dims + nd) : std::vector<int32_t>{};
}

// Treats two NaNs as equal whatever their bits, and 0 as equal to -0. Tests that must tell these
// apart compare raw planes instead.
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The reference sort key of an element: the value, or the squared magnitude
// (in single precision for singles).
double keyOf(Cls cls, double re, double im) {
  // Different complex values can share a key: (1,2) and (-2,1) both give 5, so ties are common. A
  // NaN in either part makes the key NaN.
  if (cls == kComplexDouble) return re * re + im * im;
  if (cls == kComplexSingle) {
    // The products and the sum must be rounded as floats. Computed in double, two keys that tie in
    // single precision could differ, and the expected order would change.
    const float r = float(re), i = float(im);
    return double(r * r + i * i);
  }
  return re;
}

// Keys in order: NaN after every number in both directions.
bool keyBefore(double a, double b, bool descending) {
  // Two NaNs compare as not before each other, so they tie and keep their input order. Testing a
  // first is what keeps this a strict weak ordering, which std::stable_sort requires. The
  // direction plays no part, so NaNs end up last when descending too.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return descending ? a > b : a < b;
}

// The pools are small so that random draws repeat values often and produce ties. Integer pools
// reach across sign and byte boundaries: 2^63 in uint64 would sort first if compared as signed,
// and 255 against 256 exposes a comparison of low bytes alone.
std::vector<ClassCase> classCases() {
  return {
      {"double", kDouble, {-2, -1, 0, 1, 1.5, 3, kNaN, -std::numeric_limits<double>::infinity()}},
      {"complex double", kComplexDouble, {-2, -1, 0, 1, 2, kNaN}},
      {"single", kSingle, {-2, -1, 0, 1, 1.5, 3, kNaN}},
      {"complex single", kComplexSingle, {-2, -1, 0, 1, 2, kNaN}},
      {"int8", kInt8, {-128, -3, -1, 0, 1, 5, 127}},
      {"uint16", kUint16, {0, 1, 7, 255, 256, 65535}},
      {"int32", kInt32, {-2147483648.0, -70000, -1, 0, 1, 65536, 2147483647}},
      {"uint64", kUint64, {0, 1, 4294967296.0, 9223372036854775808.0, 18446744073709549568.0}},
      {"int64", kInt64, {-9223372036854775808.0, -4294967296.0, -1, 0, 1, 4294967296.0, 4611686018427387904.0}},
      {"char", kChar, {32, 65, 97, 98, 0x263A}},
      {"logical", kLogical, {0, 1}},
  };
}

// Runs sort on the array on top with the dimension argument dim (1-based;
// none when 0) and the mode "descend" when asked.
int32_t runSort(EngineContext* ctx, int32_t dim, bool descending, int32_t outputs) {
  // The array already on the stack counts as the first argument; the dimension and the mode are
  // pushed after it in that order. If a push fails, what was pushed before it stays on the stack.
  int32_t nargin = 1;
  if (dim > 0) {
    int32_t st = pushRealScalar(ctx, dim);
    if (st != stOk) return st;
    ++nargin;
  }
  if (descending) {
    int32_t st = pushText(ctx, -1, "descend");
    if (st != stOk) return st;
    ++nargin;
  }
  return opSort(ctx, nargin, outputs);
}

TEST(SortAgainstReference, EveryClassAlongEveryDimension) {
  EngineBlock eb(1 << 22);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  // The fixed seed makes a failure repeatable with the same standard library; the distribution's
  // mapping may differ between libraries.
  std::mt19937 rng(12345);
  // Vectors of 5, 9 and 14 elements: every gap of the Shell sort is used.
  const std::vector<int32_t> dims = {5, 9, 14};
  const int32_t n = 5 * 9 * 14;
  for (const ClassCase& cc : classCases()) {
    // Dimension 0 passes no dimension argument and so tests the default choice; 1 to 3 name the
    // dimension.
    for (int32_t dim = 0; dim <= 3; ++dim) {
      for (int32_t descending = 0; descending <= 1; ++descending) {
        for (int32_t outputs = 1; outputs <= 2; ++outputs) {
          SCOPED_TRACE(std::string(cc.name) + " dim " + std::to_string(dim) + (descending ? " descending" : "") +
                       " outputs " + std::to_string(outputs));
          std::vector<double> re(n), im(n, 0.0);
          std::uniform_int_distribution<size_t> pick(0, cc.pool.size() - 1);
          for (int32_t k = 0; k < n; ++k) {
            re[k] = cc.pool[pick(rng)];
            if (isComplex(cc.cls)) im[k] = cc.pool[pick(rng)];
          }
          // Taken before the operand is pushed, so that the later check proves the operand and
          // arguments were consumed and only the results remain, at three descriptors each.
          const int32_t before = ctx->descUsed;
          ASSERT_EQ(pushClassArray(ctx, cc.cls, dims, re, im), stOk);
          ASSERT_EQ(runSort(ctx, dim, descending != 0, outputs), stOk);
          ASSERT_EQ(ctx->descUsed, before + 3 * outputs);

          // The reference: a stable sort of each vector by its keys.
          int32_t d = dim - 1;
          // The split describes the vectors to sort: sp.length elements each, sp.inner apart, with
          // sp.inner vectors interleaved in each of sp.outer blocks. A dim of 0 arrives here as d
          // = -1, the request for the default dimension.
          DimensionSplit sp{};
          dimensionSplit(3, dims.data(), &d, &sp);
          std::vector<double> wantRe(n), wantIm(n), wantIdx(n);
          for (int32_t o = 0; o < sp.outer; ++o)
            for (int32_t s = 0; s < sp.inner; ++s) {
              std::vector<int32_t> order(size_t(sp.length));
              std::iota(order.begin(), order.end(), 0);
              // Storage position of element k of the vector chosen by o and s. With length 9 and
              // inner 14, element 3 of vector o = 1, s = 2 is at (9 + 3) * 14 + 2 = 170.
              auto at = [&](int32_t k) { return (int64_t(o) * sp.length + k) * sp.inner + s; };
              // Sorts positions rather than values, so one order yields real parts, imaginary
              // parts and indices. Stability fixes the answer for ties: equal keys keep ascending
              // positions in both directions.
              std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                return keyBefore(keyOf(cc.cls, re[at(a)], im[at(a)]), keyOf(cc.cls, re[at(b)], im[at(b)]),
                                 descending != 0);
              });
              for (int32_t k = 0; k < sp.length; ++k) {
                wantRe[at(k)] = re[at(order[k])];
                wantIm[at(k)] = im[at(order[k])];
                // The index output counts from 1 within its vector, not within the whole array.
                wantIdx[at(k)] = order[k] + 1;
              }
            }

          std::vector<double> gotRe, gotIm;
          // The first output lies on top of the stack: sorted values at depth 0, indices at depth
          // 1.
          readBack(ctx, 0, &gotRe, &gotIm);
          ASSERT_EQ(gotRe.size(), size_t(n));
          for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(sameValue(gotRe[k], wantRe[k]) && sameValue(gotIm[k], wantIm[k]))
                << "element " << k << ": " << gotRe[k] << "," << gotIm[k] << " against " << wantRe[k] << ","
                << wantIm[k];
          }
          if (outputs == 2) {
            std::vector<double> idx, unused;
            readBack(ctx, 1, &idx, &unused);
            // Indices contain no NaN, so the vectors can be compared directly, and this pins the
            // order of ties that equal values would hide.
            ASSERT_EQ(idx, wantIdx);
          }
          // Clears the results so that the many combinations do not fill the block.
          dropValues(ctx, 0, outputs);
        }
      }
    }
  }
}

TEST(UniqueAgainstReference, EveryClass) {
  EngineBlock eb(1 << 22);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  std::mt19937 rng(777);
  for (const ClassCase& cc : classCases()) {
    SCOPED_TRACE(cc.name);
    const int32_t n = 200;
    std::vector<double> re(n), im(n, 0.0);
    std::uniform_int_distribution<size_t> pick(0, cc.pool.size() - 1);
    for (int32_t k = 0; k < n; ++k) {
      re[k] = cc.pool[pick(rng)];
      if (isComplex(cc.cls)) im[k] = cc.pool[pick(rng)];
    }
    // A 4-by-50 matrix shows that unique works over all the elements together rather than along
    // one dimension.
    ASSERT_EQ(pushClassArray(ctx, cc.cls, {4, 50}, re, im), stOk);
    ASSERT_EQ(opUnique(ctx), stOk);
    ArrayPlanes a;
    ASSERT_EQ(readArray(ctx, 0, &a), stOk);
    EXPECT_EQ(a.ndims, 2);
    EXPECT_EQ(a.dims[1], 1);  // a column: the first dimension is not 1
    std::vector<double> gotRe, gotIm;
    readBack(ctx, 0, &gotRe, &gotIm);

    // Ascending keys, NaN last; each distinct value once, every NaN kept.
    size_t nans = 0;
    // Collected in order of first appearance, not sorted. The result is compared with it as a set,
    // and its order is checked separately through the keys.
    std::vector<std::pair<double, double>> distinct;
    for (int32_t k = 0; k < n; ++k) {
      // NaN elements are counted here and skipped, because == below would never match them. A
      // complex element with NaN in just one part counts too, its key being NaN.
      if (std::isnan(keyOf(cc.cls, re[k], im[k]))) {
        ++nans;
        continue;
      }
      if (std::find(distinct.begin(), distinct.end(), std::make_pair(re[k], im[k])) == distinct.end())
        distinct.push_back({re[k], im[k]});
    }
    // Must be fatal: the loop below relies on the split into distinct.size() numbers followed by
    // nans NaNs.
    ASSERT_EQ(gotRe.size(), distinct.size() + nans);
    for (size_t k = 0; k < gotRe.size(); ++k) {
      const double key = keyOf(cc.cls, gotRe[k], gotIm[k]);
      if (k >= distinct.size()) {
        EXPECT_TRUE(std::isnan(key));
        continue;
      }
      // Membership here, the absence of duplicates below and the size check above together prove
      // the result is exactly the set of distinct values.
      EXPECT_NE(std::find(distinct.begin(), distinct.end(), std::make_pair(gotRe[k], gotIm[k])), distinct.end());
      if (k > 0) {
        // Not strictly less: distinct complex values may share a magnitude, such as (1,2) and
        // (2,1) with key 5.
        EXPECT_LE(keyOf(cc.cls, gotRe[k - 1], gotIm[k - 1]), key);
      }
      // Compares with every earlier element, not just the neighbour, since equal complex values
      // could be separated by others of the same magnitude.
      for (size_t j = 0; j < k; ++j) EXPECT_FALSE(gotRe[j] == gotRe[k] && gotIm[j] == gotIm[k]);
    }
    dropValues(ctx, 0, 1);
  }
}

// A stable order must survive the long gaps of the Shell sort: many equal
// values, and equal strings (which come in reverse order).
TEST(SortStability, LongVectorsOfTies) {
  EngineBlock eb(1 << 22);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  const int32_t n = 500;
  std::vector<double> re(n), im(n);
  for (int32_t k = 0; k < n; ++k) {
    // True exactly when k is a multiple of 3. The sequence starts (1,0), (0,1), (0,-1), (1,0),
    // (0,-1), (0,1), so neighbours differ though their keys tie, and a swap would be visible.
    re[k] = (k * 7) % 3 == 0 ? 1 : 0;  // magnitude 1 for every element
    im[k] = re[k] == 1 ? 0 : ((k % 2) ? 1 : -1);
  }
  // One output: the complex values of equal magnitude keep their order.
  ASSERT_EQ(pushClassArray(ctx, kComplexDouble, {1, n}, re, im), stOk);
  ASSERT_EQ(opSort(ctx, 1, 1), stOk);
  std::vector<double> gotRe, gotIm;
  readBack(ctx, 0, &gotRe, &gotIm);
  // With every key equal, a stable sort must give back the input unchanged.
  EXPECT_EQ(gotRe, re);
  EXPECT_EQ(gotIm, im);
  dropValues(ctx, 0, 1);

  // Strings: 'b' at every third position, 'a' elsewhere.
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(pushText(ctx, -1, k % 3 ? "a" : "b"), stOk);
  // Gathers the n strings into one list, so sort sees a single argument.
  ASSERT_EQ(makeList(ctx, n, 0, nullptr, 0), stOk);
  ASSERT_EQ(opSort(ctx, 1, 2), stOk);
  std::vector<double> idx, unused;
  readBack(ctx, 1, &idx, &unused);
  // Builds the expected indices: positions of 'a' from the end backwards, then those of 'b'
  // likewise. For n = 500 that is 500, 498, 497, 495 and so on, then 499, 496 down to 1.
  std::vector<double> want;
  for (int32_t k = n; k >= 1; --k)
    if ((k - 1) % 3) want.push_back(k);
  for (int32_t k = n; k >= 1; --k)
    if ((k - 1) % 3 == 0) want.push_back(k);
  EXPECT_EQ(idx, want);
  dropValues(ctx, 0, 2);
}

// find against a plain scan of the raw elements: every class, zeros of both
// signs, NaN and infinities, every shape, limit and direction, one to three
// outputs; the values output bit for bit.
TEST(FindAgainstReference, EveryClassShapeLimitAndDirection) {
  EngineBlock eb(1 << 22);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  const double inf = std::numeric_limits<double>::infinity();
  struct FindClass {
    const char* name;
    Cls cls;
    std::vector<double> pool;
  };
  // Zeros are repeated to make them frequent. A complex element is zero only if both parts are, so
  // those pools hold four zeros in six entries, giving 4/9 zero elements. Integers such as 256,
  // 65536 and 2^32 have a zero low byte and catch a test that looks at part of the element.
  const std::vector<FindClass> classes = {
      {"double", kDouble, {0, -0.0, 0, 1, kNaN, inf, -inf, -2.5}},
      {"complex double", kComplexDouble, {0, -0.0, 0, 0, 1, kNaN}},
      {"single", kSingle, {0, -0.0, 0, 1, kNaN, inf, -3}},
      {"complex single", kComplexSingle, {0, -0.0, 0, 0, 1, kNaN}},
      {"int8", kInt8, {0, 0, -128, -1, 1, 127}},
      {"uint16", kUint16, {0, 0, 1, 256, 65535}},
      {"int32", kInt32, {0, 0, -2147483648.0, 65536, 16777216}},
      {"uint64", kUint64, {0, 0, 1, 4294967296.0, 9223372036854775808.0}},
      {"int64", kInt64, {0, 0, -1, 4294967296.0, -9223372036854775808.0}},
      {"char", kChar, {0, 0, 32, 0x263A}},
      {"logical", kLogical, {0, 0, 1}},
  };
  // Covers empty, scalar, row, column, matrix and three dimensions. The row is the shape whose
  // results lie along a row; 1-by-1 fits both rules.
  const std::vector<std::vector<int32_t>> shapes = {{0, 0}, {1, 1}, {1, 37}, {41, 1}, {7, 9}, {2, 3, 4}};
  std::mt19937 rng(2024);
  for (const FindClass& fc : classes) {
    for (const std::vector<int32_t>& shape : shapes) {
      int64_t n = 1;
      for (int32_t d : shape) n *= d;
      std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
      std::uniform_int_distribution<size_t> pick(0, fc.pool.size() - 1);
      for (int64_t k = 0; k < n; ++k) {
        re[k] = fc.pool[pick(rng)];
        if (isComplex(fc.cls)) im[k] = fc.pool[pick(rng)];
      }
      // -2 stands for no limit argument at all. -1 is passed on and means unlimited, 0 must find
      // nothing, and 1000 exceeds the largest shape's 63 elements.
      for (int32_t limit : {-2, -1, 0, 1, 3, 1000}) {
        for (int32_t backward = 0; backward <= 1; ++backward) {
          for (int32_t outputs = 1; outputs <= 3; ++outputs) {
            // Row and column outputs are checked against a column count, which the reference
            // defines for matrices only.
            if (shape.size() > 2 && outputs > 1) continue;
            SCOPED_TRACE(std::string(fc.name) + " shape " + std::to_string(shape[0]) + "x" +
                         std::to_string(shape[1]) + " limit " + std::to_string(limit) +
                         (backward ? " last" : "") + " outputs " + std::to_string(outputs));
            const int32_t before = ctx->descUsed;
            ASSERT_EQ(pushClassArray(ctx, fc.cls, shape, re, im), stOk);
            // The reference: the raw elements of the operand as pushed.
            ArrayPlanes x;
            ASSERT_EQ(readArray(ctx, 0, &x), stOk);
            const size_t es = size_t(x.elementSize);
            // The planes are copied because x points at the operand, which opFind consumes. After
            // the call only plain fields of x are used.
            std::vector<uint8_t> rawRe(x.re, x.re + n * int64_t(es));
            std::vector<uint8_t> rawIm;
            if (x.im) rawIm.assign(x.im, x.im + n * int64_t(es));
            // Floating-point elements are compared as numbers, since -0.0 has its sign bit set and
            // a byte test would call it nonzero. NaN != 0 is true, so NaN counts as found. A
            // complex element counts when either part does.
            auto nonzero = [&](int64_t k) {
              if (x.kind == akDouble) {
                double a, b = 0;
                std::memcpy(&a, &rawRe[size_t(k) * es], es);
                if (!rawIm.empty()) std::memcpy(&b, &rawIm[size_t(k) * es], es);
                return a != 0 || b != 0;
              }
              if (x.kind == akSingle) {
                float a, b = 0;
                std::memcpy(&a, &rawRe[size_t(k) * es], es);
                if (!rawIm.empty()) std::memcpy(&b, &rawIm[size_t(k) * es], es);
                return a != 0 || b != 0;
              }
              for (size_t b = 0; b < es; ++b)
                if (rawRe[size_t(k) * es + b]) return true;
              return false;
            };
            std::vector<int64_t> found;
            // Walks in search order, so a backward search lists its hits from the last element
            // towards the first, the order the outputs must have.
            for (int64_t step = 0; step < n; ++step) {
              const int64_t k = backward ? n - 1 - step : step;
              // Tested before the element is looked at, so a limit of 0 finds nothing.
              if (limit >= 0 && int64_t(found.size()) >= limit) break;
              if (nonzero(k)) found.push_back(k);
            }
            int32_t nargin = 1;
            if (limit != -2) {
              ASSERT_EQ(pushRealScalar(ctx, limit), stOk);
              ++nargin;
            }
            if (backward) {
              // The direction is the third argument. Without a limit to pass, -1 fills the second
              // place and leaves the search unlimited.
              if (nargin == 1) {
                ASSERT_EQ(pushRealScalar(ctx, -1), stOk);
                ++nargin;
              }
              ASSERT_EQ(pushText(ctx, -1, "last"), stOk);
              ++nargin;
            }
            ASSERT_EQ(opFind(ctx, nargin, outputs), stOk);
            ASSERT_EQ(ctx->descUsed, before + 3 * outputs);

            const int64_t c = int64_t(found.size());
            const bool row = shape.size() == 2 && shape[0] == 1;
            // Finding nothing gives 0-by-0 whatever the operand's shape. Otherwise a one-row
            // matrix gives a row and other shapes a column, three dimensions included.
            const std::vector<int32_t> wantDims =
                c == 0 ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{row ? 1 : int32_t(c), row ? int32_t(c) : 1};
            // Elements are stored row by row, so the column count turns a position into
            // subscripts. In the 7-by-9 shape, k = 22 is row 22 / 9 + 1 = 3 and column 22 % 9 + 1
            // = 5. The 0-by-0 shape has no hits, so nothing is divided by zero.
            const int64_t columns = shape.size() == 2 ? shape[1] : 1;
            for (int32_t out = 0; out < outputs; ++out) {
              EXPECT_EQ(dimsAt(ctx, out), wantDims) << "output " << out + 1;
            }
            std::vector<double> first, unused;
            readBack(ctx, 0, &first, &unused);
            ASSERT_EQ(int64_t(first.size()), c);
            for (int64_t w = 0; w < c; ++w) {
              const int64_t k = found[size_t(w)];
              EXPECT_EQ(first[size_t(w)], outputs == 1 ? double(k + 1) : double(k / columns + 1)) << w;
            }
            if (outputs >= 2) {
              std::vector<double> cols;
              readBack(ctx, 1, &cols, &unused);
              ASSERT_EQ(int64_t(cols.size()), c);
              for (int64_t w = 0; w < c; ++w) EXPECT_EQ(cols[size_t(w)], double(found[size_t(w)] % columns + 1)) << w;
            }
            if (outputs == 3) {
              ArrayPlanes v;
              ASSERT_EQ(readArray(ctx, 2, &v), stOk);
              if (c > 0) {  // an empty value is a real 0-by-0 of its class
                EXPECT_EQ(v.classCode, x.classCode);
                EXPECT_EQ(v.complex, x.complex);
              }
              for (int64_t w = 0; w < c; ++w) {
                const size_t k = size_t(found[size_t(w)]);
                // Compared as bytes because a found NaN would not equal itself, and a -0 in one
                // part of a complex value must keep its sign.
                EXPECT_EQ(std::memcmp(v.re + w * int64_t(es), &rawRe[k * es], es), 0) << w;
                if (v.im) {
                  EXPECT_EQ(std::memcmp(v.im + w * int64_t(es), &rawIm[k * es], es), 0) << w;
                }
              }
            }
            dropValues(ctx, 0, outputs);
          }
        }
      }
    }
  }
}

// The raw planes of the array at depth (an empty vector for a missing
// imaginary plane).
void rawPlanes(EngineContext* ctx, int32_t depth, std::vector<uint8_t>* re, std::vector<uint8_t>* im) {
  ArrayPlanes a;
  ASSERT_EQ(readArray(ctx, depth, &a), stOk);
  const int64_t bytes = a.count * a.elementSize;
  // These are copies, so they stay valid after the operand is consumed.
  re->assign(a.re, a.re + bytes);
  im->clear();
  if (a.im) im->assign(a.im, a.im + bytes);
}

// The comparison function of a view's class, as sort chooses it.
ElementComparator comparatorOf(const ArrayPlanes& a) {
  // Singles are tested first because their size of 4 would otherwise select an integer comparison.
  // Doubles must not be passed: they would end at the 64-bit integer functions. shellReference
  // handles them before it calls this.
  if (a.kind == akSingle) return &compareSingles;
  switch (a.elementSize) {
    case 1: return a.isUnsigned ? &compareUint8 : &compareInt8;
    case 2: return a.isUnsigned ? &compareUint16 : &compareInt16;
    case 4: return a.isUnsigned ? &compareUint32 : &compareInt32;
    default: return a.isUnsigned ? &compareUint64 : &compareInt64;
  }
}

// The Shell-sort reference of sort for the array at depth 0: each vector
// along the 0-based dimension dim sorted in a copy by the kernels the
// handler used before it had faster ways (doubles on their values, complex
// doubles by magnitude keys with the index, other classes through a
// permutation and the class's comparison function).
void shellReference(EngineContext* ctx, int32_t dim, bool descending, bool withIndex, std::vector<uint8_t>* re,
                    std::vector<uint8_t>* im, std::vector<double>* index) {
  ArrayPlanes a;
  ASSERT_EQ(readArray(ctx, 0, &a), stOk);
  // Sorting happens in these copies; the array on the stack is left as it was, so the caller can
  // hand the same operand to the handler afterwards.
  rawPlanes(ctx, 0, re, im);
  DimensionSplit sp{};
  int32_t d = dim;
  dimensionSplit(a.ndims, a.dims, &d, &sp);
  index->assign(size_t(a.count), 0.0);
  const int64_t size = a.elementSize;
  const int32_t flag = descending ? 1 : 0;
  for (int32_t o = 0; o < sp.outer; ++o)
    for (int32_t s = 0; s < sp.inner; ++s) {
      const int64_t first = int64_t(o) * sp.length * sp.inner + s;
      // Each vector starts with the indices 1 to length, which the kernels given idx move along
      // with the values. Without an index the double branches leave them in this order, so index
      // then says nothing about the result.
      for (int32_t k = 0; k < sp.length; ++k) (*index)[size_t(first + int64_t(k) * sp.inner)] = k + 1;
      double* idx = index->data() + first;
      if (a.kind == akDouble && !a.complex) {
        double* x = reinterpret_cast<double*>(re->data()) + first;
        // The two kernels may leave ties such as 0 and -0 in different orders, which a comparison
        // of bits reveals. The reference must therefore use the variant that fits the call.
        if (withIndex) shellSortDoublesWithIndex(x, idx, sp.length, sp.inner, flag);
        else shellSortDoubles(x, sp.length, sp.inner, flag);
      } else if (a.kind == akDouble) {
        double* xr = reinterpret_cast<double*>(re->data()) + first;
        double* xi = reinterpret_cast<double*>(im->data()) + first;
        // The keys are packed one after another, while the parts they come from lie sp.inner
        // elements apart.
        std::vector<double> keys(size_t(sp.length));
        for (int32_t k = 0; k < sp.length; ++k) {
          const int64_t e = int64_t(k) * sp.inner;
          keys[size_t(k)] = xr[e] * xr[e] + xi[e] * xi[e];
        }
        shellSortByKeys(keys.data(), xr, xi, withIndex ? idx : nullptr, sp.length, sp.inner, flag);
      } else {
        SortContext sc{};
        // The planes are byte vectors here, so the element offset is scaled by the size; the
        // stride below stays in elements.
        sc.data = re->data() + first * size;
        sc.imaginary = im->empty() ? nullptr : im->data() + first * size;
        // Descending reverses the comparison, so NaNs have to compare lowest there in order to end
        // up last in both directions.
        sc.nanLast = descending ? 0 : 1;
        sc.stride = sp.inner;
        std::vector<int32_t> perm(size_t(sp.length));
        shellSortPermutation(sp.length, comparatorOf(a), perm.data(), &sc, flag);
        // Both planes take the same permutation, so the parts of a complex element stay together.
        for (std::vector<uint8_t>* plane : {re, im}) {
          if (plane->empty()) continue;
          // Moving elements in place would overwrite ones still needed: with perm {2, 0, 1}, slot
          // 0 takes element 2, and slot 1 then needs the old element 0.
          std::vector<uint8_t> copy(plane->begin(), plane->end());
          for (int32_t k = 0; k < sp.length; ++k)
            std::memcpy(plane->data() + (first + int64_t(k) * sp.inner) * size,
                        copy.data() + (first + int64_t(perm[size_t(k)]) * sp.inner) * size, size_t(size));
        }
        for (int32_t k = 0; k < sp.length; ++k) idx[int64_t(k) * sp.inner] = perm[size_t(k)] + 1;
      }
    }
}

// Long vectors go through the keyed sorts, whose values and indices must be
// those of the Shell sorts bit for bit: every class, every shape and
// dimension, both directions, one and two outputs; ties, zeros of both
// signs, NaNs of several bit patterns and infinities. The double sorts
// without indices are also given data whose ties differ in their bits (0
// against -0, NaN payloads), where the order of the ties shows.
TEST(KeyedSorts, AgreeWithTheShellSortsBitForBit) {
  EngineBlock eb(1 << 24);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  const double inf = std::numeric_limits<double>::infinity();
  double nanPayload, negNaN;
  // Two more quiet NaN patterns, one with payload bits and one with the sign set. They are copied
  // in as bits because arithmetic gives no firm control over a NaN's pattern.
  const uint64_t payloadBits = 0x7ff8000000000123ull, negBits = 0xfff8000000000000ull;
  std::memcpy(&nanPayload, &payloadBits, 8);
  std::memcpy(&negNaN, &negBits, 8);
  struct KeyedCase {
    const char* name;
    Cls cls;
    std::vector<double> pool;
  };
  // The first two pools separate doubles whose ties are identical from doubles whose ties differ
  // in their bits. 1e-310 is subnormal and must sort between 0 and 1, not tie with 0.
  const std::vector<KeyedCase> cases = {
      {"double, alike ties", kDouble, {-2, -1, 0, 1, 1.5, 3, kNaN, inf, -inf, 1e-310}},
      {"double, both zeros and NaNs", kDouble, {-2, 0, -0.0, 1, kNaN, nanPayload, negNaN, inf}},
      {"complex double", kComplexDouble, {-2, -1, 0, -0.0, 1, 2, kNaN, inf}},
      {"single", kSingle, {-2, -1, 0, -0.0, 1, 1.5, kNaN, nanPayload, inf, -inf}},
      {"complex single", kComplexSingle, {-2, -1, 0, -0.0, 1, 2, kNaN}},
      {"int8", kInt8, {-128, -3, -1, 0, 1, 5, 127}},
      {"uint16", kUint16, {0, 1, 7, 255, 256, 2048, 65535}},
      {"int32", kInt32, {-2147483648.0, -70000, -1, 0, 1, 65536, 2147483647}},
      {"uint64", kUint64, {0, 1, 4294967296.0, 9223372036854775808.0, 18446744073709549568.0}},
      {"int64", kInt64, {-9223372036854775808.0, -4294967296.0, -1, 0, 1, 4294967296.0, 4611686018427387904.0}},
      {"char", kChar, {32, 65, 97, 98, 0x263A}},
      {"logical", kLogical, {0, 1}},
  };
  struct ShapeCase {
    std::vector<int32_t> dims;
    int32_t dim;  // 0-based; -1 for the default
  };
  // The sorted vectors are 257 to 700 elements long. 300-by-3 and 3-by-300 along their long sides
  // cover one case with elements apart and one with elements adjacent.
  const std::vector<ShapeCase> shapes = {
      {{1, 600}, -1}, {{700, 1}, -1}, {{300, 3}, 0}, {{3, 300}, 1}, {{2, 3, 260}, 2}, {{257, 2}, -1}};
  std::mt19937 rng(4242);
  for (const KeyedCase& kc : cases) {
    for (const ShapeCase& sh : shapes) {
      int64_t n = 1;
      for (int32_t d : sh.dims) n *= d;
      std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
      std::uniform_int_distribution<size_t> pick(0, kc.pool.size() - 1);
      for (int64_t k = 0; k < n; ++k) {
        re[size_t(k)] = kc.pool[pick(rng)];
        if (isComplex(kc.cls)) im[size_t(k)] = kc.pool[pick(rng)];
      }
      for (int32_t descending = 0; descending <= 1; ++descending) {
        for (int32_t outputs = 1; outputs <= 2; ++outputs) {
          SCOPED_TRACE(std::string(kc.name) + " " + std::to_string(sh.dims[0]) + "x" + std::to_string(sh.dims[1]) +
                       " dim " + std::to_string(sh.dim) + (descending ? " descending" : "") + " outputs " +
                       std::to_string(outputs));
          const int32_t before = ctx->descUsed;
          ASSERT_EQ(pushClassArray(ctx, kc.cls, sh.dims, re, im), stOk);
          int32_t dim = sh.dim;
          if (dim < 0) {
            ArrayPlanes a;
            ASSERT_EQ(readArray(ctx, 0, &a), stOk);
            DimensionSplit sp{};
            dimensionSplit(a.ndims, a.dims, &dim, &sp);
          }
          std::vector<uint8_t> wantRe, wantIm;
          std::vector<double> wantIndex;
          // Complex doubles are held to the order of the kernel with indices even when one output
          // is asked for; real doubles switch kernels with the number of outputs.
          const bool withIndex = outputs == 2 || kc.cls == kComplexDouble;
          // Must come before runSort, which replaces the operand this reads.
          shellReference(ctx, dim, descending != 0, withIndex, &wantRe, &wantIm, &wantIndex);
          // Adding 1 turns the 0-based dimension into the argument's numbering and -1 into 0,
          // which runSort takes as no argument.
          ASSERT_EQ(runSort(ctx, sh.dim + 1, descending != 0, outputs), stOk);
          ASSERT_EQ(ctx->descUsed, before + 3 * outputs);
          std::vector<uint8_t> gotRe, gotIm;
          rawPlanes(ctx, 0, &gotRe, &gotIm);
          // Byte equality is stricter than ==: it separates 0 from -0 and lets identical NaNs
          // match.
          EXPECT_TRUE(gotRe == wantRe) << "real parts differ";
          EXPECT_TRUE(gotIm == wantIm) << "imaginary parts differ";
          if (outputs == 2) {
            std::vector<double> idx, unused;
            readBack(ctx, 1, &idx, &unused);
            EXPECT_EQ(idx, wantIndex);
          }
          dropValues(ctx, 0, outputs);
        }
      }

      // unique of the same elements: the Shell order of all of them (doubles
      // without the index tie-break), then the elements kept by the rule of
      // each class.
      SCOPED_TRACE(std::string("unique ") + kc.name);
      ASSERT_EQ(pushClassArray(ctx, kc.cls, {1, int32_t(n)}, re, im), stOk);
      std::vector<uint8_t> sortedRe, sortedIm;
      std::vector<double> unusedIndex;
      // The flag affects double arrays alone; the other classes go through a permutation in either
      // case.
      shellReference(ctx, 1, false, kc.cls != kDouble && kc.cls != kComplexDouble, &sortedRe, &sortedIm,
                     &unusedIndex);
      ArrayPlanes a;
      ASSERT_EQ(readArray(ctx, 0, &a), stOk);
      const size_t es = size_t(a.elementSize);
      // Reads one floating-point element as a double. Integer kinds would give 0, but they are
      // compared by bytes below and do not come here.
      auto part = [&](const std::vector<uint8_t>& plane, size_t k) {
        double v = 0;
        if (a.kind == akDouble) std::memcpy(&v, plane.data() + k * es, es);
        else if (a.kind == akSingle) {
          float f;
          std::memcpy(&f, plane.data() + k * es, es);
          v = f;
        }
        return v;
      };
      // Squared magnitude, rounded in single precision for singles just as the sort keys are, so
      // that equal keys here are ties there.
      auto key = [&](size_t k) {
        const double r = part(sortedRe, k), i = sortedIm.empty() ? 0 : part(sortedIm, k);
        if (a.kind == akSingle) return double(float(r) * float(r) + float(i) * float(i));
        return r * r + i * i;
      };
      std::vector<size_t> kept;
      for (size_t k = 0; k < size_t(n); ++k) {
        bool seen = false;
        if (a.kind == akInteger) {
          // Equal integers are adjacent after sorting, so the last kept element is enough to
          // compare with.
          seen = !kept.empty() && std::memcmp(&sortedRe[kept.back() * es], &sortedRe[k * es], es) == 0;
        } else if (!a.complex) {
          // == makes 0 and -0 one value, of which the first in sorted order is kept, and keeps
          // every NaN because none equals its neighbour.
          seen = !kept.empty() && part(sortedRe, kept.back()) == part(sortedRe, k);
        } else {
          // Values of equal magnitude can interleave, as in (1,2), (2,1), (1,2). The scan
          // therefore goes back over the kept elements with the same key instead of stopping at
          // the last one. A NaN key ends it at once, so such elements are all kept.
          for (size_t j = kept.size(); j-- > 0 && key(kept[j]) == key(k);)
            if (part(sortedRe, kept[j]) == part(sortedRe, k) && part(sortedIm, kept[j]) == part(sortedIm, k)) {
              seen = true;
              break;
            }
        }
        if (!seen) kept.push_back(k);
      }
      ASSERT_EQ(opUnique(ctx), stOk);
      std::vector<uint8_t> gotRe, gotIm;
      rawPlanes(ctx, 0, &gotRe, &gotIm);
      // Fatal, because the loop below indexes the result by the positions in kept.
      ASSERT_EQ(gotRe.size(), kept.size() * es);
      for (size_t u = 0; u < kept.size(); ++u) {
        EXPECT_EQ(std::memcmp(&gotRe[u * es], &sortedRe[kept[u] * es], es), 0) << u;
        if (!gotIm.empty()) {
          EXPECT_EQ(std::memcmp(&gotIm[u * es], &sortedIm[kept[u] * es], es), 0) << u;
        }
      }
      dropValues(ctx, 0, 1);
    }
  }
}

// Without room for the keyed sort's scratch the Shell sorts run, with the
// same result: a long double row in a block with little free space.
TEST(KeyedSorts, ShellSortsRunWhenTheScratchDoesNotFit) {
  EngineBlock eb(1 << 16);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  const int64_t freeUnits = int64_t(ctx->dataCapacity) - ctx->dataTop;
  // A real double takes one unit. With 8000 free units n is 3992, leaving about 4000, well under
  // the 11976 that three units an element would need.
  const int32_t n = int32_t((freeUnits - 16) / 2);  // room for the row, not for three units an element
  // The row has to stay long, or the Shell sorts might run because of its length and the missing
  // scratch would go untested.
  ASSERT_GT(n, 300);
  std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
  // Gives many ties, halves among whole numbers, and no NaN or -0, so the std::sort reference
  // further down is valid.
  for (int32_t k = 0; k < n; ++k) re[size_t(k)] = double((k * 37) % 101) - (k % 7 == 0 ? 0.5 : 0.0);
  ASSERT_EQ(pushClassArray(ctx, kDouble, {1, n}, re, im), stOk);
  // Confirms the premise of the test: should the stack's layout change so that the scratch fits,
  // this fails instead of passing without testing anything.
  ASSERT_LT(int64_t(ctx->dataCapacity) - ctx->dataTop, 3 * int64_t(n));
  std::vector<uint8_t> wantRe, wantIm;
  std::vector<double> unusedIndex;
  shellReference(ctx, 1, false, false, &wantRe, &wantIm, &unusedIndex);
  ASSERT_EQ(opSort(ctx, 1, 1), stOk);
  std::vector<uint8_t> gotRe, gotIm;
  rawPlanes(ctx, 0, &gotRe, &gotIm);
  EXPECT_TRUE(gotRe == wantRe);
  dropValues(ctx, 0, 1);

  // The first sort replaced its operand, so unique needs the row pushed afresh.
  ASSERT_EQ(pushClassArray(ctx, kDouble, {1, n}, re, im), stOk);
  ASSERT_EQ(opUnique(ctx), stOk);
  std::vector<double> got, unused;
  readBack(ctx, 0, &got, &unused);
  std::vector<double> want = re;
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  EXPECT_EQ(got, want);
  dropValues(ctx, 0, 1);
}

// Refused calls leave the stack as they found it.
TEST(SortRefusals, ThreeArgumentsWithoutModeLeaveTheStack) {
  EngineBlock eb(1 << 20);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  ASSERT_EQ(pushClassArray(ctx, kDouble, {1, 3}, {3, 1, 2}, {0, 0, 0}), stOk);
  // The dimension is valid; what is refused is the number that follows it in the place of the
  // mode.
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  const int32_t desc = ctx->descUsed, top = ctx->dataTop;
  // Keeps the contents of the data stack as well as its height, so a handler that altered the
  // operand before refusing would be caught.
  std::vector<uint64_t> image(ctx->dataBase, ctx->dataBase + top);
  EXPECT_EQ(opSort(ctx, 3, 1), stUnknownOpt);
  EXPECT_EQ(ctx->descUsed, desc);
  EXPECT_EQ(ctx->dataTop, top);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), ctx->dataBase));
  // The same with the mode in the middle.
  dropValues(ctx, 0, 2);
  // A mode in second place does not excuse the number in third place. The array is still at the
  // bottom, and two new arguments replace the two dropped, so the descriptor count recorded
  // earlier still applies.
  ASSERT_EQ(pushText(ctx, -1, "d"), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  EXPECT_EQ(opSort(ctx, 3, 2), stUnknownOpt);
  EXPECT_EQ(ctx->descUsed, desc);
}

// Without room for the magnitude keys, index arrays or permutations the
// handlers answer dataOverflow instead of writing past the stack.
TEST(SortRefusals, NoRoomForWorkSpace) {
  EngineBlock eb(1 << 16);
  ASSERT_EQ(eb.status, 0);
  EngineContext* ctx = eb.ctx;
  // Chooses between opUnique and a one-output opSort for a class.
  struct Case {
    Cls cls;
    bool unique;
  };
  for (const Case& k : {Case{kComplexDouble, false}, Case{kComplexDouble, true}, Case{kInt32, false},
                        Case{kInt32, true}, Case{kSingle, false}}) {
    SCOPED_TRACE(int(k.cls));
    // An array that leaves fewer free units than it has elements.
    const int64_t freeUnits = int64_t(ctx->dataCapacity) - ctx->dataTop;
    const int32_t per = isComplex(k.cls) ? 2 : 1;
    // Leaves too little by design. With 7008 free units, complex double gets n = 2916 and takes
    // 5832, leaving under 1200. Int32 gets n = 5000 and packs two to a unit, leaving about 4500,
    // still fewer than n.
    const int32_t n = int32_t((freeUnits - 8) / (per + 0.4));
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      re[i] = double((i * 37) % 101);
      im[i] = double(i % 5);
    }
    ASSERT_EQ(pushClassArray(ctx, k.cls, {1, n}, re, im), stOk);
    // Checks the arithmetic above, since a block with more room could let the call succeed.
    ASSERT_LT(int64_t(ctx->dataCapacity) - ctx->dataTop, n);
    EXPECT_EQ(k.unique ? opUnique(ctx) : opSort(ctx, 1, 1), stDataOverflow);
    while (ctx->descUsed > 0) dropValues(ctx, 0, 1);
  }
}

}  // namespace
