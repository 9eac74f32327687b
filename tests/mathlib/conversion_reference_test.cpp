// c2dm, d2cm, ss2tf and tf2ss against an independent reference: 180
// random stable transfer functions (orders 1 to 6) under the four methods,
// 80 random stable state-space models (orders 1 to 5, up to 3 inputs and
// outputs) under zero-order hold, first-order hold and Tustin, 60 models for
// ss2tf and 70 transfer functions for tf2ss, with what scipy.signal's
// cont2discrete, ss2tf and tf2ss give (matched poles and zeros, which scipy
// lacks, from the method's definition in numpy). The data are
// conversion_reference.inc, written by conversion_reference.py beside this
// test (run it with /usr/bin/python3 to write it again); the test runs no
// python. State-space results compare as matrices where the realisation is
// the same (zero-order and first-order hold) and always through their
// transfer functions, input by input, since the Tustin realisations differ.
// Polynomials compare right-aligned (a shorter one has zeros in front), with
// den monic, within 1e-9 of the largest reference coefficient (the matched
// numerators within a bound that grows with the cancellation in their gain,
// which the method takes from sums of coefficients). Tustin there
// and back (d2cm after c2dm) returns the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

using Vec = std::vector<double>;

// The data: one flat array of doubles per section, each vector its length
// and then its elements; the cases are read off in order.
const double kTfData[] = {
#define CONVERSION_TF
#include "tests/mathlib/conversion_reference.inc"
#undef CONVERSION_TF
};
const double kSsData[] = {
#define CONVERSION_SS
#include "tests/mathlib/conversion_reference.inc"
#undef CONVERSION_SS
};
const double kSs2tfData[] = {
#define CONVERSION_SS2TF
#include "tests/mathlib/conversion_reference.inc"
#undef CONVERSION_SS2TF
};
const double kTf2ssData[] = {
#define CONVERSION_TF2SS
#include "tests/mathlib/conversion_reference.inc"
#undef CONVERSION_TF2SS
};

struct Reader {
  const double* at;
  const double* end;
  template <size_t N>
  explicit Reader(const double (&data)[N]) : at(data), end(data + N) {}
  bool more() const { return at < end; }
  double number() { return *at++; }
  int integer() { return int(*at++); }
  Vec vec() {
    const size_t n = size_t(*at++);
    Vec v(at, at + n);
    at += n;
    return v;
  }
};

struct TfCase {
  char method;
  double ts;
  Vec num, den, numd, dend;
};

struct SsCase {
  char method;
  double ts;
  int n, m, p;
  Vec a, b, c, d, ad, bd, cd, dd;
  std::vector<Vec> tfs;  // per input: num (p rows of n + 1), den
};

struct Ss2tfCase {
  int n, m, p;
  Vec a, b, c, d;
  std::vector<Vec> tfs;
};

struct Tf2ssCase {
  int p;
  Vec num, den, a, b, c, d;
};

std::vector<TfCase> tfCases() {
  std::vector<TfCase> cases;
  for (Reader r(kTfData); r.more();) {
    TfCase c;
    c.method = char(r.integer());
    c.ts = r.number();
    c.num = r.vec(), c.den = r.vec(), c.numd = r.vec(), c.dend = r.vec();
    cases.push_back(c);
  }
  return cases;
}

std::vector<SsCase> ssCases() {
  std::vector<SsCase> cases;
  for (Reader r(kSsData); r.more();) {
    SsCase c;
    c.method = char(r.integer());
    c.ts = r.number();
    c.n = r.integer(), c.m = r.integer(), c.p = r.integer();
    c.a = r.vec(), c.b = r.vec(), c.c = r.vec(), c.d = r.vec();
    c.ad = r.vec(), c.bd = r.vec(), c.cd = r.vec(), c.dd = r.vec();
    for (int k = 0; k < 2 * c.m; ++k) c.tfs.push_back(r.vec());
    cases.push_back(c);
  }
  return cases;
}

std::vector<Ss2tfCase> ss2tfCases() {
  std::vector<Ss2tfCase> cases;
  for (Reader r(kSs2tfData); r.more();) {
    Ss2tfCase c;
    c.n = r.integer(), c.m = r.integer(), c.p = r.integer();
    c.a = r.vec(), c.b = r.vec(), c.c = r.vec(), c.d = r.vec();
    for (int k = 0; k < 2 * c.m; ++k) c.tfs.push_back(r.vec());
    cases.push_back(c);
  }
  return cases;
}

std::vector<Tf2ssCase> tf2ssCases() {
  std::vector<Tf2ssCase> cases;
  for (Reader r(kTf2ssData); r.more();) {
    Tf2ssCase c;
    c.p = r.integer();
    c.num = r.vec(), c.den = r.vec(), c.a = r.vec(), c.b = r.vec(), c.c = r.vec(), c.d = r.vec();
    cases.push_back(c);
  }
  return cases;
}

struct Mat {
  int32_t m = 0, n = 0;
  Vec v;
};

Mat mat(int32_t m, int32_t n, const Vec& v) { return Mat{m, n, v}; }

// Calls a body with the matrices (then the sample time and the method, when
// given) as its arguments; answers its status and its results, first output
// first. The stack is left empty.
int32_t call(EngineContext* ctx, BuiltinFunction fn, const std::vector<Mat>& args, double ts, char method,
             int32_t nout, std::vector<Mat>* out) {
  int32_t nargin = 0;
  for (const Mat& a : args) {
    EXPECT_EQ(pushMatrix(ctx, a.m, a.n, a.v), stOk);
    ++nargin;
  }
  if (ts > 0) {
    EXPECT_EQ(pushRealScalar(ctx, ts), stOk);
    ++nargin;
  }
  if (method != 0) {
    EXPECT_EQ(pushString(ctx, std::string(1, method)), stOk);
    ++nargin;
  }
  const int32_t st = fn(ctx, nargin, nout, 0);
  out->clear();
  if (st == stOk) {
    EXPECT_EQ(ctx->descUsed, 3 * nout);
    for (int32_t k = 0; k < nout; ++k) {
      Mat r;
      double *re = nullptr, *im = nullptr;
      EXPECT_EQ(getPlainMatrix(ctx, k, &r.m, &r.n, &re, &im), stOk);
      r.v.assign(re, re + size_t(r.m) * size_t(r.n));
      out->push_back(r);
    }
  }
  ctx->descUsed = 0;
  ctx->dataTop = 0;
  return st;
}

double largest(const Vec& v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// Row r of `got` (rows of gotLen) against row r of `want` (rows of
// wantLen), right-aligned.
void expectPolyRow(const double* got, int gotLen, const double* want, int wantLen, double tol, const char* what) {
  const int L = std::max(gotLen, wantLen);
  for (int k = 0; k < L; ++k) {
    const int g = k - (L - gotLen), w = k - (L - wantLen);
    const double x = g >= 0 ? got[g] : 0, y = w >= 0 ? want[w] : 0;
    EXPECT_NEAR(x, y, tol) << what << " coefficient " << k << " of " << L;
  }
}

void expectMatrix(const Mat& got, int m, int n, const Vec& want, double tol, const char* what) {
  if (m == 0 || n == 0) {
    EXPECT_EQ(got.v.size(), 0u) << what;
    return;
  }
  ASSERT_EQ(got.m, m) << what;
  ASSERT_EQ(got.n, n) << what;
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got.v[k], want[k], tol) << what << " [" << k << "]";
}

TEST(ConversionReference, TransferFunctionsAgreeWithScipy) {
  EngineBlock block(int64_t(4) << 20);
  EngineContext* ctx = block.ctx;
  const std::vector<TfCase> cases = tfCases();
  ASSERT_EQ(cases.size(), 720u);
  for (const TfCase& c : cases) {
    const int n = int(c.den.size()) - 1;
    SCOPED_TRACE(testing::Message() << "method " << c.method << " n " << n << " Ts " << c.ts << " num size "
                                    << c.num.size());
    std::vector<Mat> r;
    ASSERT_EQ(call(ctx, &mathlib::c2dmBuiltin, {mat(1, int(c.num.size()), c.num), mat(1, n + 1, c.den)}, c.ts,
                   c.method, 2, &r),
              stOk);
    const Mat &numd = r[0], &dend = r[1];
    ASSERT_EQ(dend.n, n + 1);
    // The matched gain comes from the sums of the coefficients (the values
    // at z = 1), which cancel when the poles and zeros crowd z = 1: its
    // relative error grows by sum |c| / |sum c| of either polynomial.
    double rel = 1e-9;
    if (c.method == 'm') {
      double sa = 0, s = 0, da = 0, d = 0;
      for (double x : c.numd) sa += std::fabs(x), s += x;
      for (double x : c.dend) da += std::fabs(x), d += x;
      rel += 64 * 0x1p-52 * (sa / std::fabs(s) + da / std::fabs(d));
    }
    const double tolN = rel * std::max(1.0, largest(c.numd)), tolD = 1e-9 * std::max(1.0, largest(c.dend));
    expectPolyRow(dend.v.data(), dend.n, c.dend.data(), int(c.dend.size()), tolD, "den");
    expectPolyRow(numd.v.data(), numd.n, c.numd.data(), int(c.numd.size()), tolN, "num");
    // One output: the same denominator.
    std::vector<Mat> one;
    ASSERT_EQ(call(ctx, &mathlib::c2dmBuiltin, {mat(1, int(c.num.size()), c.num), mat(1, n + 1, c.den)}, c.ts,
                   c.method, 1, &one),
              stOk);
    EXPECT_EQ(one[0].v, dend.v);
    if (c.method != 't') continue;
    // Tustin back to the continuous system, scaled to a monic den.
    std::vector<Mat> back;
    ASSERT_EQ(call(ctx, &mathlib::d2cmBuiltin, {numd, dend}, c.ts, 0, 2, &back), stOk);
    Vec num = c.num, den = c.den;
    for (double& x : num) x /= c.den[0];
    for (double& x : den) x /= c.den[0];
    const double tol = 1e-8 * std::max(1.0, std::max(largest(num), largest(den)));
    expectPolyRow(back[1].v.data(), back[1].n, den.data(), int(den.size()), tol, "d2cm den");
    expectPolyRow(back[0].v.data(), back[0].n, num.data(), int(num.size()), tol, "d2cm num");
  }
}

TEST(ConversionReference, StateSpaceModelsAgreeWithScipyThroughTheirTransferFunctions) {
  EngineBlock block(int64_t(4) << 20);
  EngineContext* ctx = block.ctx;
  const std::vector<SsCase> cases = ssCases();
  ASSERT_EQ(cases.size(), 240u);
  for (const SsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " n " << c.n << " m " << c.m << " p " << c.p
                                    << " Ts " << c.ts);
    const std::vector<Mat> model = {mat(c.n, c.n, c.a), mat(c.n, c.m, c.b), mat(c.p, c.n, c.c),
                                    mat(c.p, c.m, c.d)};
    std::vector<Mat> r;
    ASSERT_EQ(call(ctx, &mathlib::c2dmBuiltin, model, c.ts, c.method, 4, &r), stOk);
    const double tol = 1e-10 * std::max(1.0, std::max({largest(c.ad), largest(c.bd), largest(c.cd), largest(c.dd)}));
    if (c.method != 't') {
      expectMatrix(r[0], c.n, c.n, c.ad, tol, "Ad");
      expectMatrix(r[1], c.n, c.m, c.bd, tol, "Bd");
      expectMatrix(r[2], c.p, c.n, c.cd, tol, "Cd");
      expectMatrix(r[3], c.p, c.m, c.dd, tol, "Dd");
    }
    for (int i = 0; i < c.m; ++i) {
      const Vec &wantNum = c.tfs[size_t(2 * i)], &wantDen = c.tfs[size_t(2 * i + 1)];
      std::vector<Mat> tf;
      ASSERT_EQ(call(ctx, &mathlib::ss2tfBuiltin, {r[0], r[1], r[2], r[3], mat(1, 1, {double(i + 1)})}, 0, 0, 2, &tf),
                stOk);
      const Mat &num = tf[0], &den = tf[1];
      const double tn = 1e-9 * std::max(1.0, largest(wantNum)), td = 1e-9 * std::max(1.0, largest(wantDen));
      expectPolyRow(den.v.data(), den.n, wantDen.data(), c.n + 1, td, "den");
      ASSERT_EQ(num.m, c.p);
      for (int j = 0; j < c.p; ++j)
        expectPolyRow(num.v.data() + j * num.n, num.n, wantNum.data() + j * (c.n + 1), c.n + 1, tn, "num");
    }
    if (c.method != 't') continue;
    std::vector<Mat> back;
    ASSERT_EQ(call(ctx, &mathlib::d2cmBuiltin, r, c.ts, 't', 4, &back), stOk);
    const double tb = 1e-10 * std::max(1.0, std::max({largest(c.a), largest(c.b), largest(c.c), largest(c.d)}));
    expectMatrix(back[0], c.n, c.n, c.a, tb, "A back");
    expectMatrix(back[1], c.n, c.m, c.b, tb, "B back");
    expectMatrix(back[2], c.p, c.n, c.c, tb, "C back");
    expectMatrix(back[3], c.p, c.m, c.d, tb, "D back");
  }
}

TEST(ConversionReference, Ss2tfAndTf2ssAgreeWithScipy) {
  EngineBlock block(int64_t(4) << 20);
  EngineContext* ctx = block.ctx;
  const std::vector<Ss2tfCase> models = ss2tfCases();
  ASSERT_EQ(models.size(), 60u);
  for (const Ss2tfCase& c : models) {
    SCOPED_TRACE(testing::Message() << "ss2tf n " << c.n << " m " << c.m << " p " << c.p);
    const std::vector<Mat> model = {mat(c.n, c.n, c.a), mat(c.n, c.m, c.b), mat(c.p, c.n, c.c),
                                    mat(c.p, c.m, c.d)};
    for (int i = 0; i < c.m; ++i) {
      std::vector<Mat> args = model;
      if (c.m > 1 || i % 2 == 1) args.push_back(mat(1, 1, {double(i + 1)}));
      std::vector<Mat> tf;
      ASSERT_EQ(call(ctx, &mathlib::ss2tfBuiltin, args, 0, 0, 2, &tf), stOk);
      const Vec &wantNum = c.tfs[size_t(2 * i)], &wantDen = c.tfs[size_t(2 * i + 1)];
      const double tn = 1e-9 * std::max(1.0, largest(wantNum)), td = 1e-9 * std::max(1.0, largest(wantDen));
      expectPolyRow(tf[1].v.data(), tf[1].n, wantDen.data(), c.n + 1, td, "den");
      ASSERT_EQ(tf[0].m, c.p);
      for (int j = 0; j < c.p; ++j)
        expectPolyRow(tf[0].v.data() + j * tf[0].n, tf[0].n, wantNum.data() + j * (c.n + 1), c.n + 1, tn, "num");
    }
  }
  const std::vector<Tf2ssCase> systems = tf2ssCases();
  ASSERT_EQ(systems.size(), 70u);
  for (const Tf2ssCase& c : systems) {
    const int n = int(c.den.size()) - 1, L = int(c.num.size()) / c.p;
    SCOPED_TRACE(testing::Message() << "tf2ss n " << n << " p " << c.p << " num length " << L);
    std::vector<Mat> r;
    ASSERT_EQ(call(ctx, &mathlib::tf2ssBuiltin, {mat(c.p, L, c.num), mat(1, n + 1, c.den)}, 0, 0, 4, &r), stOk);
    const double tol = 1e-12 * std::max(1.0, std::max({largest(c.a), largest(c.c), largest(c.d)}));
    expectMatrix(r[0], n, n, c.a, tol, "A");
    expectMatrix(r[1], n, 1, c.b, tol, "B");
    expectMatrix(r[2], c.p, n, c.c, tol, "C");
    expectMatrix(r[3], c.p, 1, c.d, tol, "D");
  }
}

TEST(ConversionReference, SmallDataStackAnswersOverflowAndWritesNothingPastIt) {
  EngineBlock block(int64_t(1) << 20);
  EngineContext* ctx = block.ctx;
  const auto* end = reinterpret_cast<const unsigned char*>(ctx->dataBase + ctx->dataCapacity);
  const std::vector<unsigned char> behind(end, end + 4096);
  for (char method : {'z', 'f', 't'}) {
    bool overflowed = false;
    for (int n = 4; n < 200 && !overflowed; n += 4) {
      SCOPED_TRACE(testing::Message() << "method " << method << " n " << n);
      Vec a(size_t(n) * n, 0.0), b(size_t(n) * 2, 0.5), cm(size_t(n) * 2, 0.25), d(4, 0.0);
      for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = -1 - i % 3;
      std::vector<Mat> r;
      const int32_t st = call(ctx, &mathlib::c2dmBuiltin, {mat(n, n, a), mat(n, 2, b), mat(2, n, cm), mat(2, 2, d)},
                              0.1, method, 4, &r);
      EXPECT_TRUE(st == stOk || st == stDataOverflow) << st;
      overflowed = st == stDataOverflow;
      ASSERT_EQ(std::memcmp(end, behind.data(), behind.size()), 0) << "written past the data stack";
    }
    EXPECT_TRUE(overflowed);
  }
  // A transfer function whose results fit but whose hold work does not.
  for (char method : {'z', 'f', 'm'}) {
    bool overflowed = false;
    for (int n = 10; n < 400 && !overflowed; n += 10) {
      SCOPED_TRACE(testing::Message() << "method " << method << " n " << n);
      Vec den(size_t(n) + 1, 0.0);
      den[0] = 1;
      den[size_t(n)] = 0.5;
      std::vector<Mat> r;
      const int32_t st = call(ctx, &mathlib::c2dmBuiltin, {mat(1, 1, {1}), mat(1, n + 1, den)}, 0.1, method, 2, &r);
      EXPECT_TRUE(st == stOk || st == stDataOverflow) << st;
      overflowed = st == stDataOverflow;
      ASSERT_EQ(std::memcmp(end, behind.data(), behind.size()), 0) << "written past the data stack";
    }
    EXPECT_TRUE(overflowed);
  }
}

}  // namespace
