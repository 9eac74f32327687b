/*
 * Checks the expansion of real or complex roots into monic coefficients, highest power first, so n
 * roots fill n + 1 slots. The real table is compared by bits, which makes rounding order and the
 * sign of zero part of the contract; the complex table uses ==, where 0 and -0 agree. The complex
 * routine also returns whether the roots pair off as conjugates, and in the cases expected to pair
 * every imaginary coefficient is zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numeric/poly.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;


TEST(PolyFromRealRoots, Table) {
  struct Case {
    const char* name;
    std::vector<double> roots, coef;
  };
  const Case cases[] = {
      {"no roots", {}, {1}},
      {"1 and 2", {1, 2}, {1, -3, 2}},
      {"zero root", {0}, {1, 0.0}},
      {"1, -1, 3", {1, -1, 3}, {1, -3, -1, 3}},
      // c[k] <- c[k] - c[k-1]*r, in this order: 0.1 and 0.2 give
      // -(0.1 + 0.2) = -0.30000000000000004 and 0.1*0.2 = 0.020000000000000004.
      {"0.1, 0.2", {0.1, 0.2}, {1, -0.30000000000000004, 0.020000000000000004}},
  };
  for (const Case& c : cases) {
    // The filler 99 is no expected coefficient, so a slot left unwritten shows up.
    std::vector<double> coef(c.roots.size() + 1, 99);
    polyFromRealRoots(c.roots.data(), static_cast<int32_t>(c.roots.size()), coef.data());
    ASSERT_EQ(coef.size(), c.coef.size());
    // Bits tell -0.0 from 0.0: the single root 0 must give 0 - 1*0 = +0.0 as its constant term,
    // and a plain negation of the root would fail.
    for (size_t k = 0; k < coef.size(); ++k)
      EXPECT_EQ(bits(coef[k]), bits(c.coef[k])) << c.name << " [" << k << "] " << coef[k];
  }
}

TEST(PolyFromRealRoots, NaNRootSpreads) {
  double roots[] = {1, kNaN}, coef[3];
  // The leading 1 does not depend on the roots. The NaN enters the sum in coef[1] and the product
  // in coef[2].
  polyFromRealRoots(roots, 2, coef);
  EXPECT_EQ(coef[0], 1);
  EXPECT_TRUE(std::isnan(coef[1]) && std::isnan(coef[2]));
}

TEST(PolyFromComplexRoots, Table) {
  struct Case {
    const char* name;
    std::vector<double> re, im;
    bool paired;
    std::vector<double> cre, cim;
  };
  // A partner has the same real part and the opposite imaginary part, and is used up once matched.
  // In the last row the second root takes the first, so the third, 1 - i, is left over: (x^2 - 2x
  // + 2)(x - 1 + i) has the coefficients 1, -3 + i, 4 - 2i, -2 + 2i.
  const Case cases[] = {
      {"no roots", {}, {}, true, {1}, {0}},
      {"conjugate pair", {1, 1}, {2, -2}, true, {1, -2, 5}, {0, 0, 0}},
      {"opposite imaginary parts, different real parts", {1, 3}, {2, -2}, false, {1, -4, 7}, {0, 0, 4}},
      {"2i alone", {0}, {2}, false, {1, -0.0}, {0, -2}},
      {"real roots in complex form", {1, 2}, {0, 0}, true, {1, -3, 2}, {0, 0, 0}},
      {"two pairs, first with third", {1, 1, 1, 1}, {1, 1, -1, -1}, true, {1, -4, 8, -8, 4}, {0, 0, 0, 0, 0}},
      {"third finds no partner", {1, 1, 1}, {1, -1, -1}, false, {1, -3, 4, -2}, {0, 1, -2, 2}},
  };
  for (const Case& c : cases) {
    const size_t n = c.re.size();
    std::vector<double> cre(n + 1, 99), cim(n + 1, 99);
    const bool paired = polyFromComplexRoots(c.re.data(), c.im.data(), static_cast<int32_t>(n), cre.data(),
                                             cim.data());
    EXPECT_EQ(paired, c.paired) << c.name;
    for (size_t k = 0; k <= n; ++k) {
      EXPECT_EQ(cre[k], c.cre[k]) << c.name << " re[" << k << "]";
      EXPECT_EQ(cim[k], c.cim[k]) << c.name << " im[" << k << "]";
    }
  }
}

TEST(PolyFromComplexRoots, ExpansionOrderIsFixed) {
  // (x - 0.1 - 0.2i)(x - 0.3 + 0.1i) = x^2 - (0.4 + 0.1i) x + (0.05 + 0.05i);
  // the fixed order of the products and subtractions leaves the constant's
  // imaginary part one unit below 0.05.
  const double re[] = {0.1, 0.3}, im[] = {0.2, -0.1};
  double cre[3], cim[3];
  EXPECT_FALSE(polyFromComplexRoots(re, im, 2, cre, cim));
  // Hexadecimal literals name the exact doubles. The final digit 9 in the last imaginary part,
  // against a in the real one, is the one-unit difference.
  const double wantRe[] = {1.0, -0x1.999999999999ap-2, 0x1.999999999999ap-5};
  const double wantIm[] = {0.0, -0x1.999999999999ap-4, 0x1.9999999999999p-5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(bits(cre[k]), bits(wantRe[k])) << k;
    EXPECT_EQ(bits(cim[k]), bits(wantIm[k])) << k;
  }
}

TEST(PolyFromComplexRoots, NaNImaginaryPartHasNoPartner) {
  const double re[] = {1, 1}, im[] = {kNaN, kNaN};
  double cre[3], cim[3];
  // NaN compares unequal to everything, its own negation included, so equal real parts are not
  // enough to make a pair.
  EXPECT_FALSE(polyFromComplexRoots(re, im, 2, cre, cim));
  EXPECT_TRUE(std::isnan(cim[1]));
}

TEST(PolyFromComplexRoots, FlagBytesLiveInTheOutputBeforeItIsWritten) {
  // Ten roots: the flags take more than the first double of cre; the
  // coefficients written afterwards are not disturbed by them.
  std::vector<double> re(10), im(10);
  // Five adjacent conjugate pairs k +- (k+1)i, all distinct.
  for (int k = 0; k < 5; ++k) {
    re[2 * k] = re[2 * k + 1] = k;
    im[2 * k] = k + 1;
    im[2 * k + 1] = -(k + 1);
  }
  // A NaN left over in either output would fail the equality checks below, since NaN equals no
  // number.
  std::vector<double> cre(11, kNaN), cim(11, kNaN);
  EXPECT_TRUE(polyFromComplexRoots(re.data(), im.data(), 10, cre.data(), cim.data()));
  // Value at x = 0 is the product of the roots: prod_k (k^2 + (k+1)^2).
  double prod = 1;
  // The factors are 1, 5, 13, 25 and 41, giving 66625. The degree is even, so the constant term
  // has the sign of the product, and these small integers allow an exact comparison.
  for (int k = 0; k < 5; ++k) prod *= k * k + (k + 1) * (k + 1);
  EXPECT_EQ(cre[10], prod);
  for (double v : cim) EXPECT_EQ(v, 0.0);
}

}  // namespace
