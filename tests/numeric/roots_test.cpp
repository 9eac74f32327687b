// The root finders' slot orders and closed forms on small polynomials whose
// roots are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/roots.h"

namespace {

// A polynomial with its coefficients from the highest power down, the roots expected in each slot,
// and the expected return value. The return value is stated separately because it does not follow
// from im: one row expects 1 with both imaginary parts zero.
struct Case {
  std::vector<double> a;
  std::vector<double> re, im;
  int32_t result;
};

TEST(PolyRootsLaguerre, SlotOrdersAndClosedForms) {
  // Doubles just above 1 are about 2.2e-16 apart, so 1 + 1e-16 rounds to 1. By contrast 1 + 1e-15
  // stays above 1, and taken as a complex pair its roots would have imaginary parts near 3.3e-8,
  // outside the 1e-8 tolerance used below.
  const Case cases[] = {
      {{3}, {}, {}, 0},                              // degree 0: nothing written
      {{1, 2, 0, 0}, {-2, 0, 0}, {0, 0, 0}, 0},      // zero roots in the top slots
      {{1, 0, 1}, {0, 0}, {1, -1}, 1},               // +i first
      {{1, 2, 1}, {-1, -1}, {0, 0}, 0},              // disc = 0
      {{1, 2, 1 + 1e-16}, {-1, -1}, {0, 0}, 0},      // rounds to disc = 0
      {{1, -2, 1 + 1e-15}, {1, 1}, {0, 0}, 1},       // tiny negative disc: real, result 1
      {{2, 4}, {-2}, {0}, 0},
      {{1, -6, 11, -6}, {3, 2, 1}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.a.size()) - 1;
    // The finder changes its coefficients, so it gets a copy. Both outputs have one slot more than
    // the degree, filled with 99, to catch a write past the end.
    std::vector<double> a = c.a, re(size_t(n) + 1, 99), im(size_t(n) + 1, 99);
    EXPECT_EQ(polyRootsLaguerre(a.data(), n, re.data(), im.data()), c.result) << c.a[1];
    // The coefficients are left divided by the leading one, even at degree 0, where {3} becomes
    // {1}.
    EXPECT_EQ(a[0], 1.0);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(re[size_t(k)], c.re[size_t(k)], 1e-8) << "slot " << k << " of degree " << n;
      EXPECT_NEAR(im[size_t(k)], c.im[size_t(k)], 1e-8) << "slot " << k << " of degree " << n;
    }
    EXPECT_EQ(re[size_t(n)], 99);  // nothing past the n slots
  }
}

TEST(PolyRootsLaguerre, CubicWithAPairFillsEverySlot) {
  // (x - 2)(x^2 + 2x + 5): roots 2 and -1 +- 2i.
  std::vector<double> a = {1, 0, 1, -10}, re(3), im(3);
  EXPECT_EQ(polyRootsLaguerre(a.data(), 3, re.data(), im.data()), 1);
  int pairs = 0;
  for (int k = 0; k < 3; ++k) {
    // The real root must have an imaginary part of exactly 0. Rounding noise there would send it
    // to the other branch and spoil the count, which is of slots, not of pairs, hence 2. The slot
    // order is left open.
    if (im[size_t(k)] == 0) {
      EXPECT_NEAR(re[size_t(k)], 2, 1e-9);
    } else {
      ++pairs;
      EXPECT_NEAR(re[size_t(k)], -1, 1e-9);
      EXPECT_NEAR(std::fabs(im[size_t(k)]), 2, 1e-9);
    }
  }
  EXPECT_EQ(pairs, 2);
}

TEST(PolyRootsLaguerreComplex, RealCoefficientsGoToTheRealDriver) {
  std::vector<double> ar = {1, -3, 2}, ai = {0, 0, 0}, re(2), im(2);
  polyRootsLaguerreComplex(ar.data(), ai.data(), 2, re.data(), im.data());
  // With all imaginary coefficients zero, x^2 - 3x + 2 must give exactly 2 and then 1.
  EXPECT_EQ(re[0], 2);
  EXPECT_EQ(re[1], 1);
  // (x - i)(x - 2): x^2 - (2 + i) x + 2i.
  std::vector<double> br = {1, -2, 0}, bi = {0, -1, 2};
  polyRootsLaguerreComplex(br.data(), bi.data(), 2, re.data(), im.data());
  // The order of the two roots is not fixed here, so the slot holding 2 is found first and the
  // other must hold i.
  const bool first = std::fabs(re[0] - 2) < 1e-9;
  EXPECT_NEAR(re[first ? 0 : 1], 2, 1e-9);
  EXPECT_NEAR(im[first ? 0 : 1], 0, 1e-9);
  EXPECT_NEAR(re[first ? 1 : 0], 0, 1e-9);
  EXPECT_NEAR(im[first ? 1 : 0], 1, 1e-9);
}

TEST(PolyRootsCompanion, ZeroRootsLinearAndComplexCases) {
  // The buffers are reused from case to case and are larger than needed, so the checks read just
  // the first n slots of the current degree.
  std::vector<double> work(64);
  std::vector<double> re(4), im(4);
  std::vector<double> a = {1, 0, 0};
  EXPECT_EQ(polyRootsReal(a.data(), 2, re.data(), im.data(), work.data()), 0);
  EXPECT_EQ(re[0], 0);
  EXPECT_EQ(re[1], 0);
  a = {2, 4};
  EXPECT_EQ(polyRootsReal(a.data(), 1, re.data(), im.data(), work.data()), 0);
  EXPECT_EQ(re[0], -2);
  a = {1, 0, 1};
  EXPECT_EQ(polyRootsReal(a.data(), 2, re.data(), im.data(), work.data()), 1);
  EXPECT_NEAR(std::fabs(im[0]), 1, 1e-15);
  // Which sign comes first is left open, but the two halves must be exact negatives of each other.
  EXPECT_EQ(im[1], -im[0]);
  a = {1, -3, 0};
  EXPECT_EQ(polyRootsReal(a.data(), 2, re.data(), im.data(), work.data()), 0);
  // x^2 - 3x has a zero constant term: its zero root goes exactly into the last slot, and the
  // linear rest gives exactly 3.
  EXPECT_EQ(re[0], 3);
  EXPECT_EQ(re[1], 0);
  a = {1, -6, 11, -6};
  EXPECT_EQ(polyRootsReal(a.data(), 3, re.data(), im.data(), work.data()), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(re[size_t(k)], 3 - k, 1e-12);
  // x - 2i, with the constant term's imaginary part in ai[1]; the root is its negative, 2i.
  std::vector<double> ar = {1, 0}, ai = {0, -2};
  polyRootsComplex(ar.data(), ai.data(), 1, re.data(), im.data(), work.data());
  EXPECT_EQ(re[0], 0);
  EXPECT_EQ(im[0], 2);
}

}  // namespace
