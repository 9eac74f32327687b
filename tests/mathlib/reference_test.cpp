// The singular-value and eigenvalue built-ins against an independent
// reference: 203 random and structured matrices (random, symmetric,
// defective, graded, rank-deficient, Hilbert, complex, Hermitian; square and
// rectangular) with the singular values, eigenvalues, determinants, ranks,
// condition numbers and norms that numpy and scipy (LAPACK) gave. The data
// are the file linalg_reference.inc, written by linalg_reference.py beside
// this test (run it with /usr/bin/python3 to write it again); the test runs
// no python.
//
// Agreement is within 1e-10 relative to the matrix's size (its largest
// singular value, or the largest eigenvalue modulus): singular values and
// norms; eigenvalues as sets (each reference value matched to the nearest
// computed one not yet taken); determinants relative to s1^n; ranks exactly;
// condition numbers within 1e-10 plus the 4e-16*cond that rounding allows any
// method. Eigenvalues are held to what any backward-stable method can give: the
// eigenvalues of a Jordan block are only determined to
// about eps^(1/k) (k the block's order; numpy's own values of a nilpotent
// rank-one 2-by-2 are 1e-8 off), so where the reference values of a matrix
// that is not symmetric form a cluster of k, they compare within
// 10*scale*eps^(1/k).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "mathlib/matrix.h"
#include "numeric/det.h"
#include "tests/engine/engine_fixture.h"

namespace {

constexpr double kInf = INFINITY;

struct RefCase {
  const char* kind;
  int m, n, complex;
  std::vector<double> re, im, sv, er, ei;
  double det[2];
  int rank;
  double cond;
  std::vector<double> norms;  // 1, 2, Inf, Frobenius
};

const std::vector<RefCase>& cases() {
  static const std::vector<RefCase> all = {
#include "tests/mathlib/linalg_reference.inc"
  };
  return all;
}

class Reference : public testing::Test {
 protected:
  EngineBlock block{int64_t(8) << 20};
  EngineContext* ctx = block.ctx;

  void pushCase(const RefCase& c) {
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, c.m, c.n, &re, c.complex ? &im : nullptr), stOk);
    std::copy(c.re.begin(), c.re.end(), re);
    if (c.complex) std::copy(c.im.begin(), c.im.end(), im);
  }
  // Runs body on the case (and an option pushed after it) and answers the
  // top value's blocks; the stack is left empty.
  std::vector<std::complex<double>> run(const RefCase& c, BuiltinFunction body, int32_t nargin = 1,
                                        int (*option)(EngineContext*) = nullptr) {
    pushCase(c);
    if (option) {
      EXPECT_EQ(option(ctx), stOk);
    }
    EXPECT_EQ(body(ctx, nargin, 1, 0), stOk);
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(getPlainMatrix(ctx, 0, &m, &n, &re, &im), stOk);
    std::vector<std::complex<double>> out;
    for (int64_t k = 0; k < int64_t(m) * n; ++k) out.emplace_back(re[k], im ? im[k] : 0.0);
    dropValues(ctx, 0, 1);
    return out;
  }
  double runScalar(const RefCase& c, BuiltinFunction body, int32_t nargin = 1,
                   int (*option)(EngineContext*) = nullptr) {
    const auto v = run(c, body, nargin, option);
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? NAN : v[0].real();
  }
};

double largest(const RefCase& c) { return c.sv.empty() ? 0.0 : c.sv[0]; }

TEST_F(Reference, SingularValuesRanksConditionsAndNorms) {
  ASSERT_GE(cases().size(), 200u);
  for (const RefCase& c : cases()) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.m << "x" << c.n << " " << c.re[0]);
    const double s1 = largest(c), scale = s1 > 0 ? s1 : 1.0;
    const auto s = run(c, &mathlib::svdBuiltin);
    ASSERT_EQ(s.size(), c.sv.size());
    for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(s[k].real(), c.sv[k], 1e-10 * scale) << "value " << k;
    EXPECT_EQ(runScalar(c, &mathlib::rankBuiltin), c.rank);
    const double cond = runScalar(c, &mathlib::condBuiltin);
    if (std::isinf(c.cond) || c.cond > 1e15) {
      EXPECT_TRUE(cond > 1e15) << cond;  // +Inf, or the rounding residue of a zero value
    } else {
      EXPECT_NEAR(cond, c.cond, (1e-10 + 4e-16 * c.cond) * c.cond);
    }
    const double n2 = runScalar(c, &mathlib::normBuiltin);
    const double n1 = runScalar(c, &mathlib::normBuiltin, 2, [](EngineContext* x) { return pushRealScalar(x, 1); });
    const double ninf = runScalar(c, &mathlib::normBuiltin, 2, [](EngineContext* x) { return pushText(x, -1, "inf"); });
    const double nfro = runScalar(c, &mathlib::normBuiltin, 2, [](EngineContext* x) { return pushText(x, -1, "fro"); });
    const double got[] = {n1, n2, ninf, nfro};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.norms[size_t(k)], 1e-10 * scale) << "norm kind " << k;
  }
}

TEST_F(Reference, EigenvaluesAsSetsAndDeterminants) {
  int squares = 0;
  for (const RefCase& c : cases()) {
    if (c.m != c.n) continue;
    ++squares;
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.m << "x" << c.n << " " << c.re[0]);
    const int n = c.n;
    double biggest = 0;
    for (size_t k = 0; k < c.er.size(); ++k) biggest = std::max(biggest, std::abs(std::complex<double>(c.er[k], c.ei[k])));
    const double scale = std::max({biggest, largest(c), 1e-300});
    double tol = 1e-10 * scale;
    if (std::string(c.kind) != "symmetric" && std::string(c.kind) != "hermitian") {
      // A cluster of k reference values (within 1e-4 of the scale) may be a
      // Jordan block, whose values any method finds only to eps^(1/k).
      int cluster = 1;
      for (int k = 0; k < n; ++k) {
        int near = 0;
        for (int j = 0; j < n; ++j)
          near += std::abs(std::complex<double>(c.er[size_t(j)] - c.er[size_t(k)], c.ei[size_t(j)] - c.ei[size_t(k)])) <
                  1e-4 * scale;
        cluster = std::max(cluster, near);
      }
      if (cluster > 1) tol = std::max(tol, 10 * scale * std::pow(2.2e-16, 1.0 / cluster));
    }
    auto e = run(c, &mathlib::eigBuiltin);
    ASSERT_EQ(e.size(), size_t(n));
    std::vector<bool> taken(size_t(n), false);
    for (int k = 0; k < n; ++k) {
      const std::complex<double> want(c.er[size_t(k)], c.ei[size_t(k)]);
      int best = -1;
      for (int j = 0; j < n; ++j)
        if (!taken[size_t(j)] && (best < 0 || std::abs(e[size_t(j)] - want) < std::abs(e[size_t(best)] - want))) best = j;
      ASSERT_GE(best, 0);
      taken[size_t(best)] = true;
      EXPECT_LT(std::abs(e[size_t(best)] - want), tol) << "eigenvalue " << want << " got " << e[size_t(best)];
    }
    // The determinant kernel of the operators, on a copy.
    std::vector<double> re = c.re, im = c.complex ? c.im : std::vector<double>(c.re.size(), 0.0);
    std::vector<int32_t> perm(static_cast<size_t>(n));
    double dr = 0, di = 0;
    if (c.complex)
      determinantComplex(re.data(), im.data(), &dr, &di, n, perm.data());
    else
      determinantReal(re.data(), &dr, n, perm.data());
    const double dtol = 1e-10 * std::max(std::abs(std::complex<double>(c.det[0], c.det[1])), std::pow(largest(c), n));
    EXPECT_NEAR(dr, c.det[0], dtol);
    EXPECT_NEAR(di, c.det[1], dtol);
  }
  EXPECT_GT(squares, 140);
}

}  // namespace
