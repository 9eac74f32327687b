// The special-function built-ins (special.h).
//
// Element-wise bodies share one shape: the arguments are viewed as real
// doubles with getConformingArgs (scalars expand; the accessor's stWrongType
// becomes stWrongTypeArg), the kernel runs once per element in storage order
// and writes into the first argument that is not a scalar (the first when all
// are), and the other arguments are removed. The elliptic built-ins push new
// results instead, the last output first, since they have several outputs.
#include "ops/special.h"

#include <cmath>

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/arrays.h"
#include "numeric/distributions.h"
#include "numeric/special.h"

namespace {

constexpr int32_t kMaxArgs = 4;
constexpr double kEps = 2.220446049250313e-16;

// The top n values as real doubles; index = depth (0 the last argument).
struct RealArgs {
  int32_t ndims = 2;
  const int32_t* dims = nullptr;
  int32_t count = 1;
  double* re[kMaxArgs] = {};
  uint8_t nonScalar[kMaxArgs] = {};
  double at(int32_t depth, int32_t i) const { return re[depth][nonScalar[depth] ? i : 0]; }
};

int32_t viewRealArgs(EngineContext* ctx, int32_t n, RealArgs* a) {
  const int32_t st = getConformingArgs(ctx, n, &a->ndims, &a->dims, &a->count, a->re, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, a->nonScalar);
  return st == stWrongType ? stWrongTypeArg : st;
}

// The depth of the first argument (deepest first) that is not a scalar, or
// of the first argument when all are.
int32_t resultDepth(const RealArgs& a, int32_t n) {
  for (int32_t d = n - 1; d >= 0; --d)
    if (a.nonScalar[d]) return d;
  return n - 1;
}

// Leaves only the value at depth of the top n, without its imaginary part.
int32_t keepOnly(EngineContext* ctx, int32_t n, int32_t depth) {
  dropValues(ctx, 0, depth);
  const int32_t st = realPart(ctx);
  if (st != stOk) return st;
  dropValues(ctx, 1, n - 1 - depth);
  return stOk;
}

// The element-wise driver: kernel(v, &out) with v the element's arguments in
// argument order; false ends it with noConvergence.
template <typename Kernel>
int32_t applyElementwise(EngineContext* ctx, int32_t n, Kernel kernel) {
  RealArgs a;
  int32_t st = viewRealArgs(ctx, n, &a);
  if (st != stOk) return st;
  const int32_t d = resultDepth(a, n);
  double* out = a.re[d];
  double v[kMaxArgs];
  for (int32_t i = 0; i < a.count; ++i) {
    for (int32_t k = 0; k < n; ++k) v[k] = a.at(n - 1 - k, i);
    double r = 0;
    if (!kernel(v, &r)) return stNoConvergence;
    out[i] = r;
  }
  return keepOnly(ctx, n, d);
}

// One real double array, overwritten element by element.
template <typename F>
int32_t mapInPlace(EngineContext* ctx, F f) {
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re = nullptr;
  const int32_t st = getDoubleArray(ctx, 0, &ndims, &dims, &count, &re, nullptr);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  for (int32_t i = 0; i < count; ++i) re[i] = f(re[i]);
  return realPart(ctx);
}

// ---------------------------------------------------------------------------
// Error function, gamma and beta

int32_t erfBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  if (data == 3) return mapInPlace(ctx, [](double x) { return erfinvKernel(x); });
  const bool complement = data == 2;
  return mapInPlace(ctx, [complement](double x) { return erfKernel(x, complement); });
}

int32_t gammaBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  if (data == 2) return mapInPlace(ctx, [](double x) { return x < 0 ? 0 / 0.0 : logGamma(x); });
  return mapInPlace(ctx, [](double x) { return gammaKernel(x, false); });
}

// gammainc(x, a) calls the kernel as (a, x).
int32_t gammaincBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return applyElementwise(ctx, nargin, [](const double* v, double* out) { return gammaincKernel(v[1], v[0], out); });
}

int32_t betaBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  if (data == 2) {
    return applyElementwise(ctx, nargin, [](const double* v, double* out) {
      *out = !(v[0] >= 0 && v[1] >= 0) ? 0 / 0.0 : logGamma(v[0]) + logGamma(v[1]) - logGamma(v[0] + v[1]);
      return true;
    });
  }
  return applyElementwise(ctx, nargin, [](const double* v, double* out) {
    *out = betaFunction(v[0], v[1]);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Elliptic functions and the dilogarithm

// The arguments u (or phi), m and the optional tol as conforming doubles;
// pushes nout results of their common shape, the last first, and gives
// their data (out[0] the first output).
int32_t pushEllipticResults(EngineContext* ctx, const RealArgs& a, int32_t nout, double** out) {
  for (int32_t k = nout - 1; k >= 0; --k) {
    const int32_t st = pushNewDoubleArray(ctx, a.ndims, a.dims, &out[k], nullptr);
    if (st != stOk) return st;
  }
  return stOk;
}

int32_t outputCount(int32_t nargout) { return nargout < 1 ? 1 : nargout; }

// ellipam (data 'a') and ellipj (data 'j'): u, m [, tol].
int32_t ellipjBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  RealArgs a;
  int32_t st = viewRealArgs(ctx, nargin, &a);
  if (st != stOk) return st;
  const int32_t nout = data == 'a' ? 1 : outputCount(nargout);
  double* out[3] = {};
  st = pushEllipticResults(ctx, a, nout, out);
  if (st != stOk) return st;
  // The Gauss sequence is kept whole in the free space above the results.
  int32_t bytes = 0;
  void* start = nullptr;
  freeDataSpace(ctx, &bytes, &start);
  const int64_t capacity = int64_t(bytes) / int64_t(sizeof(double)) / 4;
  double* work = static_cast<double*>(start);
  const int32_t u = nargin - 1, m = nargin - 2, tol = nargin - 3;
  for (int32_t i = 0; i < a.count; ++i) {
    double am = 0, sn = 0, cn = 0, dn = 0;
    const double t = nargin > 2 ? a.at(tol, i) : kEps;
    if (!jacobiElliptic(a.at(u, i), a.at(m, i), t, &am, &sn, &cn, &dn, work, capacity)) return stNoConvergence;
    if (data == 'a') {
      out[0][i] = am;
      continue;
    }
    const double r[3] = {sn, cn, dn};
    for (int32_t k = 0; k < nout; ++k) out[k][i] = r[k];
  }
  dropValues(ctx, nout, nargin);
  return stOk;
}

// ellipf (data 'f') and ellipe (data 'e'): phi, m.
int32_t ellipfBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  RealArgs a;
  int32_t st = viewRealArgs(ctx, nargin, &a);
  if (st != stOk) return st;
  double* out[1] = {};
  st = pushEllipticResults(ctx, a, 1, out);
  if (st != stOk) return st;
  for (int32_t i = 0; i < a.count; ++i) {
    const double phi = a.at(1, i), m = a.at(0, i);
    const bool ok = data == 'e' ? ellipticE(phi, m, &out[0][i]) : ellipticF(phi, m, &out[0][i]);
    if (!ok) return stNoConvergence;
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

// ellipke(m [, tol]): K, and E as the second output.
int32_t ellipkeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  RealArgs a;
  int32_t st = viewRealArgs(ctx, nargin, &a);
  if (st != stOk) return st;
  const int32_t nout = outputCount(nargout);
  double* out[2] = {};
  st = pushEllipticResults(ctx, a, nout, out);
  if (st != stOk) return st;
  const int32_t m = nargin - 1;
  for (int32_t i = 0; i < a.count; ++i) {
    double K = 0, E = 0;
    const double tol = nargin > 1 ? a.at(0, i) : kEps;
    if (!completeEllipticKE(a.at(m, i), tol, &K, &E)) return stNoConvergence;
    out[0][i] = K;
    if (nout > 1) out[1][i] = E;
  }
  dropValues(ctx, nout, nargin);
  return stOk;
}

int32_t dilnBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return mapInPlace(ctx, [](double x) { return dilogarithm(x); });
}

// ---------------------------------------------------------------------------
// Distributions

}  // namespace

// cdf (data 'c'), icdf ('i') and pdf ('p'): name, x [, p1 [, p2]]; random
// draws ('r', no row): name, p1, p2.
int32_t distributionBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  char* name = nullptr;
  int32_t nameLength = 0;
  int32_t st = toCString(ctx, nargin - 1, &name, &nameLength);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  const int32_t n = nargin - 1;
  RealArgs a;
  st = getConformingArgs(ctx, n, &a.ndims, &a.dims, &a.count, a.re, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, a.nonScalar);
  if (st == stWrongType) {
    uint8_t changed = 0;
    st = convertToFloat(ctx, -n, 0, &changed);
    if (st != stOk) return st;
    if (!changed) return stWrongTypeArg;
    st = getConformingArgs(ctx, n, &a.ndims, &a.dims, &a.count, a.re, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, a.nonScalar);
    if (st == stWrongType) return stWrongTypeArg;
  }
  if (st != stOk) return st;
  const DistributionRow* row = findDistribution(name, nameLength);
  if (!row) return stUnknownOpt;
  const DistributionKernel kernel = data == 'c' ? row->cdf : data == 'i' ? row->icdf : data == 'p' ? row->pdf : nullptr;
  if (data == 'r' && row->draw) {
    // Random draws take the two parameters themselves.
    if (nargin < 3) return stTooFewArgin;
    if (nargin > 3) return stTooManyArgin;
  } else {
    if (row->arity != 0 && nargin < row->arity) return stTooFewArgin;
    if (!kernel) return stNotSupported;
    if (row->arity == 3 && nargin > 3) return stTooManyArgin;
  }
  double* out = nullptr;
  st = pushNewDoubleArray(ctx, a.ndims, a.dims, &out, nullptr);
  if (st != stOk) return st;
  if (data == 'r') {
    const UniformSource uniform = [](void* c) { return randomDraw(static_cast<EngineContext*>(c), 'r'); };
    for (int32_t i = 0; i < a.count; ++i)
      if (!row->draw(uniform, ctx, a.at(1, i), a.at(0, i), &out[i])) return stNoConvergence;
    dropValues(ctx, 1, nargin);
    return stOk;
  }
  // Depths after the push: the result on top, then the arguments.
  const int32_t x = n - 1, p1 = n - 2, p2 = n - 3;
  for (int32_t i = 0; i < a.count; ++i) {
    const double v1 = n > 1 ? a.at(p1, i) : row->defaults[0];
    const double v2 = n > 2 ? a.at(p2, i) : row->defaults[1];
    if (!kernel(a.at(x, i), v1, v2, &out[i])) return stNoConvergence;
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

namespace {

// ---------------------------------------------------------------------------
// nchoosek, gcd and lcm

bool wholeNumber(double v) { return std::isfinite(v) && std::floor(v) == v; }

// The binomial coefficient of whole 0 <= k <= n. Up to n = 33 the product
// (n-k+1)/k * (n-k+2)/(k-1) * ... * n/1 of doubles; beyond it the
// multiplicative loop over the smaller of k and n - k, each step
// c := c * (n - k + i) / i, whose every partial result is itself a binomial
// coefficient: a step divides c by gcd(c, i) first and the next factor by
// the rest of i, so that every partial result below 2^53 is exact. Past 2^53
// the steps are rounded (a relative error of a few units per step), and a
// coefficient past the double range is +Inf.
double binomial(double n, double k) {
  if (n <= 33) {
    double p = 1.0;
    for (double j = k; j >= 1; j = j - 1) p = p * ((n - k + 1 + (k - j)) / j);
    return std::floor(p + 0.5);
  }
  const double kk = k < n - k ? k : n - k;
  // C(n, kk) >= 2^kk for n >= 2 kk: past 1100 steps it overflows.
  if (kk > 1100) return 1 / 0.0;
  double c = 1;
  for (double i = 1; i <= kk; i = i + 1) {
    const double f = n - kk + i;
    if (c < 9007199254740992.0) {
      double g = c, r = i;
      while (r != 0) {
        const double t = std::fmod(g, r);
        g = r;
        r = t;
      }
      c = (c / g) * (f / (i / g));
    } else {
      c = c * f / i;
    }
    if (std::isinf(c)) return c;
  }
  return c;
}

int32_t nchoosekBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  bool bad = false;
  const int32_t st = applyElementwise(ctx, nargin, [&bad](const double* v, double* out) {
    const double n = v[0], k = v[1];
    if (!(wholeNumber(n) && wholeNumber(k) && n >= 0 && k >= 0 && k <= n)) {
      bad = true;
      return false;
    }
    *out = binomial(n, k);
    return true;
  });
  return bad ? stBadArg : st;
}

// Euclid's algorithm on whole doubles by exact remainders: gcd(0, b) = |b|.
double gcdOf(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  while (b != 0) {
    const double t = std::fmod(a, b);
    a = b;
    b = t;
  }
  return a;
}

// gcd (data 'd') and lcm (data 'm'). Whole finite numbers only (51 for
// others, NaN and +-Inf included); any magnitude, since the remainders of
// doubles are exact. lcm is (b / g) a, with the sign of a b, and 0 when
// either is 0.
int32_t gcdBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  bool bad = false;
  const bool lcm = data == 'm';
  const int32_t st = applyElementwise(ctx, nargin, [&bad, lcm](const double* v, double* out) {
    if (!wholeNumber(v[0]) || !wholeNumber(v[1])) {
      bad = true;
      return false;
    }
    const double g = gcdOf(v[0], v[1]);
    if (!lcm) *out = g;
    else *out = g == 0 ? 0 : (v[1] / g) * v[0];
    if (lcm && *out == 0) *out = 0;  // no -0
    return true;
  });
  return bad ? stBadArg : st;
}

BuiltinEntry row(const char* name, BuiltinFunction fn, EntryData data, uint8_t minIn, uint8_t maxIn,
                 uint8_t minOut = 1, uint8_t maxOut = 1) {
  return makeBuiltinEntry(name, entryFn(fn), data, minIn, maxIn, minOut, maxOut);
}

}  // namespace

int32_t nthRootReal(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return applyElementwise(ctx, nargin, [](const double* v, double* out) {
    *out = nthRootKernel(v[0], v[1]);
    return true;
  });
}

int32_t applyKernel2(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  const ScalarKernel2 kernel = reinterpret_cast<ScalarKernel2>(data);
  return applyElementwise(ctx, nargin, [kernel](const double* v, double* out) { return kernel(v[0], v[1], out); });
}

int32_t applyKernel3(EngineContext* ctx, int32_t nargin, int32_t, EntryData data) {
  const ScalarKernel3 kernel = reinterpret_cast<ScalarKernel3>(data);
  return applyElementwise(ctx, nargin,
                          [kernel](const double* v, double* out) { return kernel(v[0], v[1], v[2], out); });
}

const BuiltinEntry* specialFunctionRows() {
  static const BuiltinEntry rows[] = {
      row("erf", &erfBuiltin, 1, 1, 1),
      row("erfc", &erfBuiltin, 2, 1, 1),
      row("erfinv", &erfBuiltin, 3, 1, 1),
      row("gamma", &gammaBuiltin, 1, 1, 1),
      row("gammaln", &gammaBuiltin, 2, 1, 1),
      row("gammainc", &gammaincBuiltin, 1, 2, 2),
      row("beta", &betaBuiltin, 1, 2, 2),
      row("betaln", &betaBuiltin, 2, 2, 2),
      row("betainc", &applyKernel3, reinterpret_cast<EntryData>(&betaincKernel), 3, 3),
      row("ellipam", &ellipjBuiltin, 'a', 2, 3),
      row("ellipj", &ellipjBuiltin, 'j', 2, 3, 1, 3),
      row("ellipf", &ellipfBuiltin, 'f', 2, 2),
      row("ellipe", &ellipfBuiltin, 'e', 2, 2),
      row("ellipke", &ellipkeBuiltin, 0, 1, 2, 1, 2),
      row("diln", &dilnBuiltin, 0, 1, 1),
      row("cdf", &distributionBuiltin, 'c', 2, 4),
      row("icdf", &distributionBuiltin, 'i', 2, 4),
      row("pdf", &distributionBuiltin, 'p', 2, 4),
      row("nchoosek", &nchoosekBuiltin, 0, 2, 2),
      row("gcd", &gcdBuiltin, 'd', 2, 2),
      row("lcm", &gcdBuiltin, 'm', 2, 2),
      BuiltinEntry{},
  };
  return rows;
}
