// roots, polyval, fft and ifft against an independent reference, and the
// Laguerre kernels on the same polynomials: random polynomials (real and
// complex, degrees 1 to 14, some with leading or trailing zeros), values and
// transforms (lengths 1 to 40 and 64, 100, 256, 1024, padded or truncated)
// as numpy computes them. The data are poly_reference.inc, written by
// poly_reference.py beside this test (run it with /usr/bin/python3 to write
// it again); the test runs no python.
//
// Roots compare as sets: each reference root is matched to the nearest
// computed one not yet taken, within 1e-6 relative to max(1, |root|) (random
// coefficients give clusters now and then, which any method resolves only to
// about sqrt(eps)); every computed root is also checked by its residual,
// |p(r)| within 1e-9 of sum |a_k| |r|^(n-k) (Laguerre: 1e-7, since its
// searches stop at steps below 1e-9 on the deflated polynomials and no root
// is polished against the original). Values and transforms agree
// within 1e-12 of their scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "mathlib/matrix.h"
#include "numeric/roots.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Cx = std::complex<double>;
using Vec = std::vector<double>;

struct RootsCase {
  int complex;
  Vec re, im, rootRe, rootIm;
};
struct PolyvalCase {
  Vec pre, pim, xre, xim, yre, yim;
};
struct FftCase {
  Vec re, im;
  int n;
  Vec fre, fim;
};

#include "tests/mathlib/poly_reference.inc"

bool anyNonZero(const Vec& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return x != 0; });
}

class PolyReference : public testing::Test {
 protected:
  EngineBlock block{int64_t(8) << 20};
  EngineContext* ctx = block.ctx;

  void pushRow(const Vec& re, const Vec& im, bool complex) {
    double *r = nullptr, *i = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, re.empty() ? 0 : 1, int32_t(re.size()), &r, complex ? &i : nullptr), stOk);
    std::copy(re.begin(), re.end(), r);
    if (complex) std::copy(im.begin(), im.end(), i);
  }
  std::vector<Cx> popTop() {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(getDoubleArray(ctx, 0, &nd, &dims, &count, &re, &im), stOk);
    std::vector<Cx> out;
    for (int32_t k = 0; k < count; ++k) out.emplace_back(re[k], im ? im[k] : 0.0);
    dropValues(ctx, 0, 1);
    return out;
  }
};

// The set comparison and the residual test of computed roots.
void expectRoots(const RootsCase& c, const std::vector<Cx>& got, double residualTol) {
  const size_t n = c.rootRe.size();
  ASSERT_EQ(got.size(), n);
  std::vector<bool> taken(n, false);
  for (size_t k = 0; k < n; ++k) {
    const Cx want(c.rootRe[k], c.rootIm[k]);
    size_t best = n;
    for (size_t j = 0; j < n; ++j)
      if (!taken[j] && (best == n || std::abs(got[j] - want) < std::abs(got[best] - want))) best = j;
    ASSERT_LT(best, n);
    taken[best] = true;
    EXPECT_LT(std::abs(got[best] - want), 1e-6 * std::max(1.0, std::abs(want))) << "root " << want;
  }
  for (const Cx& r : got) {
    Cx p = 0;
    double size = 0;
    for (size_t k = 0; k < c.re.size(); ++k) {
      const Cx a(c.re[k], c.complex ? c.im[k] : 0.0);
      p = p * r + a;
      size = size * std::abs(r) + std::abs(a);
    }
    EXPECT_LE(std::abs(p), residualTol * size) << "residual at " << r;
  }
}

TEST_F(PolyReference, RootsAgreeWithNumpyAndHaveSmallResiduals) {
  ASSERT_GE(std::size(kRootsCases), 150u);
  for (const RootsCase& c : kRootsCases) {
    SCOPED_TRACE(testing::Message() << "degree " << c.re.size() - 1 << " a0 " << c.re[0]);
    pushRow(c.re, c.im, c.complex != 0);
    ASSERT_EQ(mathlib::rootsBuiltin(ctx, 1, 1, 0), stOk);
    expectRoots(c, popTop(), 1e-9);
    EXPECT_EQ(ctx->descUsed, 0);
  }
}

TEST_F(PolyReference, LaguerreFindsTheSameRoots) {
  for (const RootsCase& c : kRootsCases) {
    if (c.re[0] == 0) continue;  // the kernels take a[0] != 0
    SCOPED_TRACE(testing::Message() << "degree " << c.re.size() - 1 << " a0 " << c.re[0]);
    const int32_t n = int32_t(c.re.size()) - 1;
    Vec ar = c.re, ai = c.complex ? c.im : Vec(c.re.size(), 0.0), re(size_t(n) + 1), im(size_t(n) + 1);
    if (c.complex)
      polyRootsLaguerreComplex(ar.data(), ai.data(), n, re.data(), im.data());
    else
      polyRootsLaguerre(ar.data(), n, re.data(), im.data());
    std::vector<Cx> got;
    for (int32_t k = 0; k < n; ++k) got.emplace_back(re[size_t(k)], im[size_t(k)]);
    expectRoots(c, got, 1e-7);
  }
}

TEST_F(PolyReference, PolyvalAgreesWithNumpy) {
  for (const PolyvalCase& c : kPolyvalCases) {
    const bool pc = anyNonZero(c.pim), xc = anyNonZero(c.xim);
    pushRow(c.pre, c.pim, pc);
    pushRow(c.xre, c.xim, xc);
    ASSERT_EQ(mathlib::polyvalBuiltin(ctx, 2, 1, 0), stOk);
    const std::vector<Cx> y = popTop();
    ASSERT_EQ(y.size(), c.yre.size());
    for (size_t k = 0; k < y.size(); ++k) {
      const Cx want(c.yre[k], c.yim[k]);
      EXPECT_LT(std::abs(y[k] - want), 1e-12 * std::max(1.0, std::abs(want))) << want;
    }
  }
}

TEST_F(PolyReference, FftAndIfftAgreeWithNumpy) {
  for (const FftCase& c : kFftCases) {
    SCOPED_TRACE(testing::Message() << "length " << c.re.size() << " n " << c.n);
    const bool complex = !c.im.empty();
    double scale = 1;
    for (size_t k = 0; k < c.re.size(); ++k) scale += std::abs(Cx(c.re[k], complex ? c.im[k] : 0.0));
    for (int inverse = 0; inverse < 2; ++inverse) {
      pushRow(c.re, c.im, complex);
      ASSERT_EQ(pushRealScalar(ctx, c.n), stOk);
      ASSERT_EQ(mathlib::fftBuiltin(ctx, 2, 1, inverse ? 'i' : 'f'), stOk);
      const std::vector<Cx> y = popTop();
      ASSERT_EQ(y.size(), size_t(c.n));
      if (!inverse) {
        for (size_t k = 0; k < y.size(); ++k) EXPECT_LT(std::abs(y[k] - Cx(c.fre[k], c.fim[k])), 1e-12 * scale) << k;
        continue;
      }
      // ifft(x, n) = conj(fft(conj(x), n)) / n; for real x, fft(conj x) = fft(x).
      if (complex) continue;
      for (size_t k = 0; k < y.size(); ++k)
        EXPECT_LT(std::abs(y[k] - std::conj(Cx(c.fre[k], c.fim[k])) / double(c.n)), 1e-12 * scale) << k;
    }
  }
}

}  // namespace
