/*
 * Checks in-place shell sorts for doubles and 32-bit integers, some of which carry an index or
 * further arrays along, and a radix sort for unsigned keys. Expected orders are written out for
 * small inputs and taken from the standard library for large ones. Two rules recur: NaN keys go
 * last in both directions, and equal keys keep ascending index order where an index is present, so
 * a descending result is not simply an ascending one reversed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/keysort.h"
#include "numeric/sort.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal as sorted output: NaN matches NaN, and -0 is told apart from 0.
void expectKeys(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    if (std::isnan(want[k])) {
      EXPECT_TRUE(std::isnan(got[k])) << what << " at " << k;
    } else {
      EXPECT_EQ(got[k], want[k]) << what << " at " << k;
      EXPECT_EQ(std::signbit(got[k]), std::signbit(want[k])) << what << " at " << k;
    }
  }
}

TEST(ShellSortDoubles, Table) {
  struct Case {
    const char* name;
    std::vector<double> in;
    int32_t descending;
    std::vector<double> out;
  };
  // 0x200 has a zero low byte and therefore means ascending. With 14 elements the first gap, 13,
  // compares just the first element with the last: in descending order 5 and 10 change places.
  const Case cases[] = {
      {"empty", {}, 0, {}},
      {"one", {kNaN}, 0, {kNaN}},
      {"NaN last ascending", {3, kNaN, 1, kNaN, 2}, 0, {1, 2, 3, kNaN, kNaN}},
      {"NaN last descending", {3, kNaN, 1, kNaN, 2}, 1, {3, 2, 1, kNaN, kNaN}},
      {"flag low byte only", {3, 1, 2}, 0x200, {1, 2, 3}},
      {"infinities", {1, -INFINITY, kNaN, INFINITY, 0}, 0, {-INFINITY, 0, 1, INFINITY, kNaN}},
      {"14 elements (gaps 13, 4, 1)",
       {5, 3, 9, 1, 14, 2, 8, 12, 7, 6, 13, 4, 11, 10},
       1,
       {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> x = c.in;
    shellSortDoubles(x.data(), static_cast<int32_t>(x.size()), 1, c.descending);
    expectKeys(x, c.out, c.name);
  }
}

TEST(ShellSortDoubles, StrideTwoSortsEveryOtherElement) {
  std::vector<double> x = {5, -1, 4, -2, 3, -3, 2, -4, 1};
  // The count 5 is the number of sorted elements, not the length of the array: with stride 2 they
  // sit at 0, 2, 4, 6 and 8, and the negative values between them must stay put.
  shellSortDoubles(x.data(), 5, 2, 0);
  expectKeys(x, {1, -1, 2, -2, 3, -3, 4, -4, 5}, "stride 2");
}

TEST(ShellSortDoubles, NegativeStrideSortsStorageDescending) {
  std::vector<double> x = {2, 7, 1, 9, 4};
  // The pointer goes to the last element and the walk runs backwards, so ascending along the walk
  // reads as descending in storage.
  shellSortDoubles(x.data() + 4, 5, -1, 0);
  expectKeys(x, {9, 7, 4, 2, 1}, "stride -1");
}

TEST(ShellSortDoubles, RandomAgreesWithStdSort) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(-100, 100);
  // The gaps grow as 3h + 1: 1, 4, 13, 40, 121. Several sizes lie on these values and one past
  // them, where a further gap can come into use.
  for (int n : {2, 4, 5, 13, 14, 40, 41, 121, 122, 1000}) {
    std::vector<double> x(n);
    for (double& v : x) v = std::floor(u(gen));  // many equal keys
    std::vector<double> want = x;
    std::sort(want.begin(), want.end());
    shellSortDoubles(x.data(), n, 1, 0);
    EXPECT_EQ(x, want) << n;
    std::reverse(want.begin(), want.end());
    shellSortDoubles(x.data(), n, 1, 1);
    EXPECT_EQ(x, want) << n;
  }
}

TEST(ShellSortDoublesWithIndex, EqualKeysByIndexInBothDirections) {
  std::vector<double> x = {2, 1, 2, 1}, idx = {1, 2, 3, 4};
  // Equal keys are ordered by idx: the two 1s carry 2 and 4 and leave in that order. A shell sort
  // moves elements across long gaps and is not stable by itself, so the index has to take part in
  // the comparison.
  shellSortDoublesWithIndex(x.data(), idx.data(), 4, 1, 0);
  expectKeys(x, {1, 1, 2, 2}, "keys ascending");
  expectKeys(idx, {2, 4, 1, 3}, "index ascending");

  x = {2, 1, 2, 1};
  idx = {1, 2, 3, 4};
  shellSortDoublesWithIndex(x.data(), idx.data(), 4, 1, 1);
  expectKeys(x, {2, 2, 1, 1}, "keys descending");
  expectKeys(idx, {1, 3, 2, 4}, "index descending");
}

TEST(ShellSortDoublesWithIndex, StableOnLargeInputsAndZerosOfBothSigns) {
  std::mt19937 gen(2);
  std::uniform_int_distribution<int> u(0, 9);
  const int n = 500;
  std::vector<double> x(n), idx(n);
  for (int k = 0; k < n; ++k) {
    // Zeros of both signs count as one key, so their order must follow idx. A sort that put -0
    // before 0 would show in the idx check below, since EXPECT_EQ on x cannot see the sign.
    x[k] = u(gen) == 0 ? (k % 2 ? -0.0 : 0.0) : u(gen);
    idx[k] = k;
  }
  std::vector<std::pair<double, double>> want;
  for (int k = 0; k < n; ++k) want.push_back({x[k], idx[k]});
  std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first > b.first; });
  shellSortDoublesWithIndex(x.data(), idx.data(), n, 1, 1);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(x[k], want[k].first) << k;
    EXPECT_EQ(idx[k], want[k].second) << k;
  }
}

// NaN keys rank together: the NaN tail keeps the order of the indices in
// both directions, for the plain index sort and for the key sort.
TEST(ShellSortDoublesWithIndex, NaNKeysEndInIndexOrder) {
  for (int32_t descending : {0, 1}) {
    const int n = 41;  // several gaps
    std::vector<double> x(n), idx(n);
    for (int k = 0; k < n; ++k) {
      x[k] = k % 3 == 0 ? kNaN : double(k % 5);
      idx[k] = k + 1;
    }
    std::vector<double> keys = x, re = x, im(n, 0.0), kidx = idx;
    shellSortDoublesWithIndex(x.data(), idx.data(), n, 1, descending);
    shellSortByKeys(keys.data(), re.data(), im.data(), kidx.data(), n, 1, descending);
    // The 14 multiples of 3 below 41 have NaN keys and the indices 1, 4, ..., 40. They fill
    // positions 27 to 40, so position 27 expects 1 and position 40 expects 3 * 13 + 1 = 40.
    const int firstNaN = n - 14;  // k = 0, 3, ..., 39
    for (int k = firstNaN; k < n; ++k) {
      EXPECT_TRUE(std::isnan(x[k])) << descending << " at " << k;
      EXPECT_EQ(idx[k], double(3 * (k - firstNaN) + 1)) << descending << " at " << k;
      EXPECT_EQ(kidx[k], idx[k]) << descending << " at " << k;
    }
  }
}

TEST(ShellSortByKeys, CarriedPlanesTravelWithTheirKeysAtEveryStride) {
  // keys contiguous, re/im/idx at stride 2; odd slots must stay untouched.
  std::vector<double> keys = {3, 1, 2, 1, kNaN};
  std::vector<double> re = {30, -1, 10, -1, 20, -1, 11, -1, 99};
  std::vector<double> im = {-3, -1, -10, -1, -2, -1, -11, -1, -99};
  std::vector<double> idx = {0, -1, 1, -1, 2, -1, 3, -1, 4};
  // The stride applies to re, im and idx but not to keys. The two keys equal to 1 carry idx 1 and
  // 3 and keep that order.
  shellSortByKeys(keys.data(), re.data(), im.data(), idx.data(), 5, 2, 0);
  expectKeys(keys, {1, 1, 2, 3, kNaN}, "keys");
  expectKeys(re, {10, -1, 11, -1, 20, -1, 30, -1, 99}, "re");
  expectKeys(im, {-10, -1, -11, -1, -2, -1, -3, -1, -99}, "im");
  expectKeys(idx, {1, -1, 3, -1, 2, -1, 0, -1, 4}, "idx");
}

TEST(ShellSortByKeys, WithoutIndexDescending) {
  std::vector<double> keys = {1, kNaN, 5, 3}, re = {1, 2, 3, 4}, im = {5, 6, 7, 8};
  shellSortByKeys(keys.data(), re.data(), im.data(), nullptr, 4, 1, 1);
  expectKeys(keys, {5, 3, 1, kNaN}, "keys");
  expectKeys(re, {3, 4, 1, 2}, "re");
  expectKeys(im, {7, 8, 5, 6}, "im");
}

TEST(ShellSortDoublesCarryInt, BackwardsStrideSortsDescendingAndCarries) {
  std::vector<double> x = {4, 1, 3, 5, 2};
  std::vector<int32_t> perm = {0, 1, 2, 3, 4};
  // perm records where each key came from: 5 was at position 3, so the result starts with 3.
  shellSortDoublesCarryInt(x.data() + 4, perm.data() + 4, 5, -1);
  expectKeys(x, {5, 4, 3, 2, 1}, "keys");
  EXPECT_EQ(perm, (std::vector<int32_t>{3, 0, 2, 4, 1}));
}

TEST(ShellSortInts, AscendingSigned) {
  // With both ends of the int32 range present, a comparison by subtraction would overflow.
  std::vector<int32_t> x = {5, -7, INT32_MIN, 0, INT32_MAX, 5, -1};
  shellSortInts(x.data(), static_cast<int32_t>(x.size()));
  EXPECT_EQ(x, (std::vector<int32_t>{INT32_MIN, -7, -1, 0, 5, 5, INT32_MAX}));
  std::vector<int32_t> keys = {3, -2, 9, 0}, values = {30, -20, 90, 0};
  shellSortIntPairs(keys.data(), values.data(), 4);
  EXPECT_EQ(keys, (std::vector<int32_t>{-2, 0, 3, 9}));
  EXPECT_EQ(values, (std::vector<int32_t>{-20, 0, 30, 90}));
}

int32_t compareValues(int32_t a, int32_t b, void* context) {
  // a and b are positions in the array behind context, not the values to compare.
  const double* v = static_cast<const double*>(context);
  return v[a] < v[b] ? -1 : v[a] > v[b] ? 1 : 0;
}

int32_t extremeAnswers(int32_t a, int32_t b, void* context) {
  const double* v = static_cast<const double*>(context);
  // INT32_MIN has no positive counterpart in int32, so a descending order made by negating the
  // answer would overflow here.
  return v[a] < v[b] ? INT32_MIN : v[a] > v[b] ? INT32_MAX : 0;
}

TEST(ShellSortPermutation, EqualElementsKeepInputOrder) {
  double v[] = {2, 0, 0, 2, 1};
  // idx starts as -1, which is no valid position: the sort fills in 0 to 4 itself, and the caller
  // need not prepare it.
  std::vector<int32_t> idx(5, -1);
  shellSortPermutation(5, compareValues, idx.data(), v, 0);
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 2, 4, 0, 3}));
  shellSortPermutation(5, compareValues, idx.data(), v, 1);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 3, 4, 1, 2}));
  // Answers at the ends of the int32 range are only looked at for their sign.
  shellSortPermutation(5, extremeAnswers, idx.data(), v, 1);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 3, 4, 1, 2}));
}

TEST(ShellSortPermutation, SmallSizes) {
  int32_t idx[2] = {-5, -5};
  double v[] = {1};
  // Size 0 leaves idx alone, while size 1 still has to write position 0 although there is nothing
  // to compare.
  shellSortPermutation(0, compareValues, idx, v, 0);
  EXPECT_EQ(idx[0], -5);
  shellSortPermutation(1, compareValues, idx, v, 0);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], -5);
}

// The radix sort against std::stable_sort of the same keys with their
// positions: every key width; keys that differ only in their low digits
// (passes skipped), only in their high digits, all equal, and at random;
// sizes around the edges.
template <typename K>
void checkRadixSort(const char* width) {
  std::mt19937_64 rng(99);
  // For the narrow types ~K(0) is computed as int and gives -1; the outer cast brings it back to
  // the width of K, such as 0xff for uint8_t.
  const K top = K(~K(0));
  struct Pattern {
    const char* name;
    K mask, fixed;
  };
  // For 8-bit keys, the low digit pattern gives 0xc0 to 0xff, the high bits pattern varies just
  // the three bits of 0xe0, and the all equal pattern repeats 0x55.
  const Pattern patterns[] = {
      {"random", top, 0},
      {"low digit only", K(0x3f), K(top & ~K(0x3f))},
      {"high bits only", K(top & ~K(top >> 3)), 0},
      {"all equal", 0, K(top / 3)},
      {"few values", K(3), 0},
  };
  for (const Pattern& p : patterns) {
    for (int32_t n : {0, 1, 2, 3, 100, 2049, 5000, 8191, 8192, 20000}) {
      SCOPED_TRACE(std::string(width) + " " + p.name + " n " + std::to_string(n));
      std::vector<K> keys(static_cast<size_t>(n)), work(static_cast<size_t>(n));
      std::vector<uint32_t> pos(static_cast<size_t>(n)), posWork(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        keys[size_t(i)] = K((K(rng()) & p.mask) | p.fixed);
        pos[size_t(i)] = uint32_t(i);
      }
      std::vector<std::pair<K, uint32_t>> want;
      for (int32_t i = 0; i < n; ++i) want.push_back({keys[size_t(i)], pos[size_t(i)]});
      std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // The sorted data must end up in keys and pos, not in the work arrays, however many passes
      // were made or skipped.
      radixSortKeys(keys.data(), pos.data(), work.data(), posWork.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(keys[size_t(i)], want[size_t(i)].first) << i;
        ASSERT_EQ(pos[size_t(i)], want[size_t(i)].second) << i;
      }
    }
  }
}

TEST(RadixSortKeys, StableForEveryWidthAgainstStableSort) {
  checkRadixSort<uint8_t>("8 bits");
  checkRadixSort<uint16_t>("16 bits");
  checkRadixSort<uint32_t>("32 bits");
  checkRadixSort<uint64_t>("64 bits");
}

}  // namespace
