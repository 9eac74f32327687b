// The special-function and distribution kernels against an independent
// reference: the stored table tests/numeric/special_reference.inc, which
// scripts/special_reference.py wrote from scipy.special, scipy.stats and
// mpmath (Debian's python3-scipy; the test reads the stored file and runs no
// Python). Each function has the tolerance its approximation meets, not
// double precision: erf is a fixed-length series or continued fraction
// (about 1.4e-9 absolute), log-gamma the six-term Lanczos series (about
// 1e-10), the incomplete functions stop at 2^-52 per step, and what stands
// on them inherits their error. A point passes when
// |got - want| <= absolute + relative * |want|; the test prints the worst
// error of every function, so that a tolerance can be seen to be tight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "numeric/distributions.h"
#include "numeric/special.h"

namespace {

struct Reference {
  const char* name;
  double x, p1, p2;
  double value;
};

const Reference kReference[] = {
#include "tests/numeric/special_reference.inc"
};

struct Tolerance {
  double absolute, relative;
};

// Fails the point (NaN) when the kernel answers false.
double evaluate(const Reference& r) {
  double out = 0;
  const std::string name = r.name;
  const double nan = NAN;
  if (name == "erf") return erfKernel(r.x, false);
  if (name == "erfc") return erfKernel(r.x, true);
  if (name == "erfinv") return erfinvKernel(r.x);
  if (name == "gamma") return gammaKernel(r.x, false);
  if (name == "gammaln") return logGamma(r.x);
  if (name == "gammainc") return gammaincKernel(r.p1, r.x, &out) ? out : nan;
  if (name == "beta") return betaFunction(r.x, r.p1);
  if (name == "betaln") return logGamma(r.x) + logGamma(r.p1) - logGamma(r.x + r.p1);
  if (name == "betainc") return betaincKernel(r.x, r.p1, r.p2, &out) ? out : nan;
  if (name == "ellipk" || name == "ellipe") {
    double K = 0, E = 0;
    if (!completeEllipticKE(r.x, 2.220446049250313e-16, &K, &E)) return nan;
    return name == "ellipk" ? K : E;
  }
  if (name == "ellipf") return ellipticF(r.x, r.p1, &out) ? out : nan;
  if (name == "ellipeinc") return ellipticE(r.x, r.p1, &out) ? out : nan;
  if (name.rfind("ellipj_", 0) == 0) {
    static double work[4 * 64];
    double sn = 0, cn = 0, dn = 0;
    if (!jacobiElliptic(r.x, r.p1, 2.220446049250313e-16, nullptr, &sn, &cn, &dn, work, 64)) return nan;
    return name == "ellipj_sn" ? sn : name == "ellipj_cn" ? cn : dn;
  }
  if (name == "diln") return dilogarithm(r.x);
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string fn = name.substr(0, colon), dist = name.substr(colon + 1);
    const DistributionRow* row = findDistribution(dist.c_str(), int32_t(dist.size()));
    if (!row) return nan;
    const DistributionKernel k = fn == "pdf" ? row->pdf : fn == "cdf" ? row->cdf : row->icdf;
    if (!k) return nan;
    const double p2 = (row->arity == 3) ? 0 : r.p2;
    return k(r.x, r.p1, p2, &out) ? out : nan;
  }
  return nan;
}

Tolerance toleranceOf(const std::string& name) {
  static const std::map<std::string, Tolerance> table = {
      {"erf", {2e-9, 0}},
      {"erfc", {1e-300, 5e-8}},
      {"erfinv", {0, 2e-8}},
      {"gamma", {0, 2e-13}},
      {"gammaln", {2e-10, 2e-14}},
      {"gammainc", {5e-10, 0}},
      {"beta", {0, 5e-10}},
      {"betaln", {1e-9, 1e-14}},
      {"betainc", {1e-9, 0}},
      {"ellipk", {0, 1e-14}},
      {"ellipe", {0, 1e-14}},
      {"ellipf", {0, 1e-13}},
      {"ellipeinc", {1e-15, 1e-13}},
      {"ellipj_sn", {1e-12, 0}},
      {"ellipj_cn", {1e-12, 0}},
      {"ellipj_dn", {1e-12, 0}},
      {"diln", {1e-7, 0}},
  };
  const auto it = table.find(name);
  if (it != table.end()) return it->second;
  // The distributions: the densities and distributions inherit the error of
  // erf, log-gamma and the incomplete functions; the inverses that of their
  // Newton iterations on them.
  if (name.rfind("icdf:", 0) == 0) return {1e-8, 1e-8};
  return {5e-9, 5e-9};
}

TEST(SpecialReference, EveryKernelMeetsItsToleranceAgainstTheReference) {
  struct Worst {
    double error = 0, excess = 0;
    const Reference* at = nullptr;
    int32_t points = 0;
  };
  std::map<std::string, Worst> worst;
  for (const Reference& r : kReference) {
    const double got = evaluate(r);
    const Tolerance t = toleranceOf(r.name);
    const double error = std::fabs(got - r.value);
    const double allowed = t.absolute + t.relative * std::fabs(r.value);
    Worst& w = worst[r.name];
    ++w.points;
    const bool same = got == r.value;
    const double excess = same ? 0 : std::isnan(error) ? INFINITY : error / allowed;
    if (excess > w.excess || w.at == nullptr) {
      w.excess = excess;
      w.error = error;
      w.at = &r;
    }
    EXPECT_TRUE(same || error <= allowed) << r.name << "(" << r.x << ", " << r.p1 << ", " << r.p2 << ") = " << got
                                         << ", reference " << r.value;
  }
  for (const auto& [name, w] : worst)
    std::printf("%-18s %4d points, worst error %.3g (%.2f of the tolerance) at x = %.17g, %.17g, %.17g\n",
                name.c_str(), w.points, w.error, w.excess, w.at->x, w.at->p1, w.at->p2);
}

}  // namespace
