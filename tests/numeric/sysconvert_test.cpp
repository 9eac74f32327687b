// State space <-> transfer function, the Moebius substitution and matched
// roots, on small systems whose results are known in closed form. The work
// arrays are exactly the ...Work sizes, with guard values after them that
// must survive.
#include "numeric/sysconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Vec = std::vector<double>;
constexpr double kGuard = 12345.5;

// size doubles of work followed by guards.
struct Work {
  Vec v;
  int64_t size;
  explicit Work(int64_t n) : v(size_t(n) + 4, -777.0), size(n) {
    for (int k = 0; k < 4; ++k) v[size_t(n) + k] = kGuard;
  }
  double* data() { return v.data(); }
  bool intact() const {
    for (int k = 0; k < 4; ++k)
      if (v[size_t(size) + k] != kGuard) return false;
    return true;
  }
};

void expectNear(const Vec& got, const Vec& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// Value of the polynomial c at the complex point (x, y).
void polyAt(const Vec& c, double x, double y, double* re, double* im) {
  double a = 0, b = 0;
  for (double ck : c) {
    const double t = a * x - b * y + ck;
    b = a * y + b * x;
    a = t;
  }
  *re = a;
  *im = b;
}

TEST(Ss2tfPoly, FirstOrderWithAndWithoutDirectTerm) {
  const double A[] = {-1}, B[] = {1}, C[] = {1}, D[] = {2};
  Work w(ss2tfPolyWork(1));
  Vec num(1), den(2);
  ss2tfPoly(A, B, C, nullptr, 0, 1, 1, 1, w.data(), num.data(), den.data());
  expectNear(den, {1, 1}, 0, "den");
  expectNear(num, {1}, 0, "num without D");
  num.assign(2, 0);
  ss2tfPoly(A, B, C, D, 0, 1, 1, 1, w.data(), num.data(), den.data());
  expectNear(num, {2, 3}, 1e-15, "num with D");
  den.assign(2, 0);
  ss2tfPoly(A, B, C, D, 0, 1, 1, 1, w.data(), nullptr, den.data());
  expectNear(den, {1, 1}, 0, "den alone");
  EXPECT_TRUE(w.intact());
}

TEST(Ss2tfPoly, TwoInputsTwoOutputsPicksTheInputColumn) {
  // A = [0 1; -2 -3], B = [1 0; 0 1], C = [1 0; 0 1], D = [0 0; 1 0].
  // (sI - A)^-1 = [s+3 1; -2 s] / (s^2 + 3s + 2); input 2 is column 2.
  const double A[] = {0, 1, -2, -3}, B[] = {1, 0, 0, 1}, C[] = {1, 0, 0, 1}, D[] = {0, 0, 1, 0};
  Work w(ss2tfPolyWork(2));
  Vec num(6), den(3);
  ss2tfPoly(A, B, C, D, 1, 2, 2, 2, w.data(), num.data(), den.data());
  expectNear(den, {1, 3, 2}, 1e-14, "den");
  expectNear(num, {0, 0, 1, 0, 1, 0}, 1e-14, "input 2");
  ss2tfPoly(A, B, C, D, 0, 2, 2, 2, w.data(), num.data(), den.data());
  // Output 1: (s + 3); output 2: -2 + 1*(s^2 + 3s + 2).
  expectNear(num, {0, 1, 3, 1, 3, 0}, 1e-14, "input 1");
  EXPECT_TRUE(w.intact());
}

TEST(Tf2ssCompanion, Table) {
  struct Case {
    const char* name;
    Vec num;
    int32_t numDegree, p;
    Vec den, A, B, C, D;
  };
  const Case cases[] = {
      {"1/(2s + 4)", {1}, 0, 1, {2, 4}, {-2}, {1}, {0.5}, {0}},
      {"(s + 3)/(s + 2)", {1, 3}, 1, 1, {1, 2}, {-2}, {1}, {1}, {1}},
      // (s + 5)/(s^2 + 3s + 2), padded on the left.
      {"second order", {1, 5}, 1, 1, {1, 3, 2}, {-3, -2, 1, 0}, {1, 0}, {1, 5}, {0}},
      // Two outputs over 2s^2 + 2s + 4 with full-degree numerators.
      {"two rows", {2, 0, 0, 0, 2, 6}, 2, 2, {2, 2, 4}, {-1, -2, 1, 0}, {1, 0}, {-1, -2, 1, 3}, {1, 0}},
      {"n = 0", {3, 6}, 0, 2, {2}, {}, {}, {}, {1.5, 3}},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.den.size()) - 1;
    Vec A(size_t(n * n), 99), B(size_t(n), 99), C(size_t(c.p * n), 99), D(size_t(c.p), 99);
    tf2ssCompanion(c.num.data(), c.numDegree, c.p, c.den.data(), n, A.data(), B.data(), C.data(), D.data());
    expectNear(A, c.A, 0, c.name);
    expectNear(B, c.B, 0, c.name);
    expectNear(C, c.C, 1e-15, c.name);
    expectNear(D, c.D, 0, c.name);
  }
}

TEST(Tf2ssCompanion, RoundTripThroughSs2tf) {
  // (3s^3 - s + 7)/(2s^3 + 4s^2 + 6s + 8): back as num/den with den monic.
  const Vec num = {3, 0, -1, 7}, den = {2, 4, 6, 8};
  Vec A(9), B(3), C(3), D(1);
  tf2ssCompanion(num.data(), 3, 1, den.data(), 3, A.data(), B.data(), C.data(), D.data());
  Work w(ss2tfPolyWork(3));
  Vec num2(4), den2(4);
  ss2tfPoly(A.data(), B.data(), C.data(), D.data(), 0, 3, 1, 1, w.data(), num2.data(), den2.data());
  expectNear(den2, {1, 2, 3, 4}, 1e-13, "den");
  expectNear(num2, {1.5, 0, -0.5, 3.5}, 1e-13, "num");
  EXPECT_TRUE(w.intact());
}

TEST(BilinearSubstitute, Table) {
  struct Case {
    const char* name;
    Vec num, den;
    double a, b, g, d;
    bool normalize;
    Vec numOut, denOut;
  };
  const double Ts = 0.5;
  const Case cases[] = {
      // x = (z + 1)/(z + 1) = 1: (z + 1)*1 and (z + 1)*x.
      {"all ones", {1}, {1, 0}, 1, 1, 1, 1, false, {1, 1}, {1, 1}},
      // 1/(s^2 + s + 1) with s = 4(z - 1)/(z + 1): (z + 1)^2 over
      // 16(z - 1)^2 + 4(z - 1)(z + 1) + (z + 1)^2 = 21z^2 - 30z + 13.
      {"tustin pads the numerator", {1}, {1, 1, 1}, (1 / Ts) * 2, (1 / Ts) * (-2), 1, 1, true,
       {1 / 21.0, 2 / 21.0, 1 / 21.0}, {1, -30 / 21.0, 13 / 21.0}},
      // (z - 1)/(z + 1) into (s + 2)/(s + 3): (3z + 1)/(4z + 2), normalised.
      {"margins map", {1, 2}, {1, 3}, 1, -1, 1, 1, true, {0.75, 0.25}, {1, 0.5}},
      // d2c Tustin of (z - 0.5)/(z + 0.25) with Ts = 2: z = (2 + 2s)/(2 - 2s)
      // gives (2 + 2s - 1 + s)/(2 + 2s + 0.5 - 0.5s) = (3s + 1)/(1.5s + 2.5).
      {"d2c tustin", {1, -0.5}, {1, 0.25}, 2, 2, -2, 2, true, {2, 2 / 3.0}, {1, 2.5 / 1.5}},
      // A numerator of higher degree loses its top terms.
      {"high numerator", {5, 1, 2}, {1, 3}, 1, 0, 0, 1, false, {0, 2}, {1, 3}},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.den.size()) - 1, nd = int32_t(c.num.size()) - 1;
    Vec numOut(size_t(n) + 1, 99), denOut(size_t(n) + 1, 99);
    Work w(bilinearSubstituteWork(n));
    bilinearSubstitute(c.num.data(), nd, c.den.data(), n, c.a, c.b, c.g, c.d, c.normalize, numOut.data(),
                       denOut.data(), w.data());
    expectNear(numOut, c.numOut, 1e-15, c.name);
    expectNear(denOut, c.denOut, 1e-15, c.name);
    EXPECT_TRUE(w.intact()) << c.name;
    // The den array itself as the work, and either output left out.
    Vec den = c.den, numOnly(size_t(n) + 1, 99), denOnly(size_t(n) + 1, 99);
    bilinearSubstitute(c.num.data(), nd, c.den.data(), n, c.a, c.b, c.g, c.d, 0, nullptr, denOnly.data(),
                       w.data());
    bilinearSubstitute(c.num.data(), nd, den.data(), n, c.a, c.b, c.g, c.d, 0, numOnly.data(), nullptr, den.data());
    if (!c.normalize) {
      expectNear(numOnly, c.numOut, 1e-15, c.name);
      expectNear(denOnly, c.denOut, 1e-15, c.name);
    }
    Vec den2 = c.den, numOut2(size_t(n) + 1), denOut2(size_t(n) + 1);
    bilinearSubstitute(c.num.data(), nd, den2.data(), n, c.a, c.b, c.g, c.d, c.normalize, numOut2.data(),
                       denOut2.data(), den2.data());
    expectNear(numOut2, numOut, 0, c.name);
    expectNear(denOut2, denOut, 0, c.name);
  }
}

TEST(BilinearSubstitute, LowByteOfTheFlagCounts) {
  const Vec num = {1}, den = {2, 4};
  Vec numOut(2), denOut(2), w(2);
  bilinearSubstitute(num.data(), 0, den.data(), 1, 1, -1, 1, 1, 0x100, numOut.data(), denOut.data(), w.data());
  expectNear(denOut, {6, 2}, 0, "0x100 does not normalise");
  bilinearSubstitute(num.data(), 0, den.data(), 1, 1, -1, 1, 1, 0x101, numOut.data(), denOut.data(), w.data());
  expectNear(denOut, {1, 2 / 6.0}, 1e-16, "0x101 normalises");
}

TEST(BilinearSubstitute, TustinAgreesWithTheTransferFunctionOnTheCircle) {
  // G(s) at s = (2/Ts)(z - 1)/(z + 1) equals numOut(z)/denOut(z).
  const Vec num = {0.5, -1, 3, 2}, den = {1.5, 2, 4, 1, 0.25};
  const double Ts = 0.1;
  Vec numOut(5), denOut(5), w(5);
  bilinearSubstitute(num.data(), 3, den.data(), 4, (1 / Ts) * 2, (1 / Ts) * (-2), 1, 1, 1, numOut.data(),
                     denOut.data(), w.data());
  EXPECT_EQ(denOut[0], 1);
  for (double th : {0.3, 1.1, 2.5}) {
    const double zx = std::cos(th), zy = std::sin(th);
    // s = (2/Ts)(z - 1)/(z + 1)
    const double ax = zx - 1, bx = zx + 1, den2 = bx * bx + zy * zy;
    const double sx = (2 / Ts) * (ax * bx + zy * zy) / den2, sy = (2 / Ts) * (zy * bx - ax * zy) / den2;
    double gr, gi, hr, hi, pr, pi, qr, qi;
    polyAt(num, sx, sy, &gr, &gi);
    polyAt(den, sx, sy, &hr, &hi);
    polyAt(numOut, zx, zy, &pr, &pi);
    polyAt(denOut, zx, zy, &qr, &qi);
    // g/h == p/q  <=>  g*q == p*h
    EXPECT_NEAR(gr * qr - gi * qi, pr * hr - pi * hi, 1e-9 * std::hypot(pr, pi) * std::hypot(hr, hi));
    EXPECT_NEAR(gr * qi + gi * qr, pr * hi + pi * hr, 1e-9 * std::hypot(pr, pi) * std::hypot(hr, hi));
  }
}

TEST(MapRootsExp, MapsRootsAndAddsRootsAtMinusOne) {
  // Roots -1 and -2 (2s^2 + 6s + 4), Ts = 0.5, two extra roots at -1.
  const Vec poly = {2, 6, 4};
  const double Ts = 0.5, a = std::exp(-0.5), b = std::exp(-1.0);
  Work w(mapRootsExpWork(2, 2));
  Vec out(5, 99);
  mapRootsExp(poly.data(), 2, 2, Ts, out.data(), w.data());
  // (z - a)(z - b)(z + 1)^2
  const Vec q = {1, -(a + b), a * b};
  const Vec want = {1, q[1] + 2, q[2] + 2 * q[1] + 1, 2 * q[2] + q[1], q[2]};
  expectNear(out, want, 1e-14, "mapped");
  EXPECT_TRUE(w.intact());
  // A complex pair -1 +- 2i maps to e^(-Ts)(cos 2Ts +- i sin 2Ts).
  const Vec pair = {1, 2, 5};
  Work w2(mapRootsExpWork(2, 0));
  Vec out2(3);
  mapRootsExp(pair.data(), 2, 0, Ts, out2.data(), w2.data());
  expectNear(out2, {1, -2 * a * std::cos(1.0), a * a}, 1e-15, "pair");
  EXPECT_TRUE(w2.intact());
  // Degree 0: only the extra roots.
  Work w3(mapRootsExpWork(0, 1));
  Vec out3(2);
  mapRootsExp(pair.data(), 0, 1, Ts, out3.data(), w3.data());
  expectNear(out3, {1, 1}, 0, "degree 0");
  EXPECT_TRUE(w3.intact());
}

TEST(C2dMatchedTf, Table) {
  struct Case {
    const char* name;
    Vec num, den;
    double Ts;
    Vec numOut, denOut;
  };
  const double e1 = std::exp(-0.1), e2 = std::exp(-0.2);
  const Case cases[] = {
      {"1/(s + 1)", {1}, {1, 1}, 0.1, {1 - e1}, {1, -e1}},
      // One surplus zero at infinity goes to -1: K(z + 1)/(z - e1)^2 with
      // 2K/(1 - e1)^2 = 1.
      {"1/(s + 1)^2", {1}, {1, 2, 1}, 0.1, {(1 - e1) * (1 - e1) / 2, (1 - e1) * (1 - e1) / 2}, {1, -2 * e1, e1 * e1}},
      // (s + 2)/(s + 1): zero at e2, gain 2 at z = 1.
      {"proper", {1, 2}, {1, 1}, 0.1, {2 * (1 - e1) / (1 - e2), -2 * (1 - e1) / (1 - e2) * e2}, {1, -e1}},
      // Leading zeros of num lower its degree only.
      {"leading zero", {0, 1}, {1, 1}, 0.1, {0, 1 - e1}, {1, -e1}},
      // An integrator keeps the gain of the other factors: Ts/(z - 1).
      {"integrator", {1}, {1, 0}, 0.1, {0.1}, {1, -1}},
      // s/(s + 1): the zero maps to z = 1; G(s)/s -> 1 is matched by
      // Gd(z)*Ts/(z - 1) -> K*Ts/(1 - e1).
      {"differentiator", {1, 0}, {1, 1}, 0.1, {(1 - e1) / 0.1, -(1 - e1) / 0.1}, {1, -e1}},
      // 1/(s(s + 1)): K(z + 1)/((z - 1)(z - e1)) with s*G(s) -> 1 matched by
      // Gd(z)(z - 1)/Ts -> 2K/((1 - e1)Ts).
      {"integrator with lag", {1}, {1, 1, 0}, 0.1, {0.1 * (1 - e1) / 2, 0.1 * (1 - e1) / 2}, {1, -(1 + e1), e1}},
      {"zero numerator", {0, 0}, {1, 1}, 0.1, {0, 0}, {1, -e1}},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.den.size()) - 1, nd = int32_t(c.num.size()) - 1;
    Vec numOut(size_t(c2dMatchedTfNumLength(nd, n)), 99), denOut(size_t(n) + 1, 99);
    Work w(c2dMatchedTfWork(nd, n));
    c2dMatchedTf(c.num.data(), nd, c.den.data(), n, c.Ts, numOut.data(), denOut.data(), w.data());
    expectNear(denOut, c.denOut, 1e-14, c.name);
    expectNear(numOut, c.numOut, 1e-14, c.name);
    EXPECT_TRUE(w.intact()) << c.name;
  }
}

}  // namespace
