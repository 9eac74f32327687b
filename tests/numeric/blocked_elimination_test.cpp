// The blocked eliminations against the plain loops of the method, bit for
// bit, at every vector width: random matrices and awkward ones (infinities,
// NaN, signed zeros, subnormals, zero multipliers, pivot ties, singular and
// structured matrices) at sizes around the block edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "numeric/blockupdate.h"
#include "numeric/det.h"
#include "numeric/solve.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using numfix::bits;
using Vec = std::vector<double>;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// The plain loops: Gaussian elimination with partial pivoting as the method
// states it, one element at a time. A complex value is (re, im) with the
// operations written out as the kernels define them.

struct Cx {
  double re, im;
};

double reciprocal(double p) { return 1.0 / p; }
Cx reciprocal(Cx p) {
  const double h = p.re * p.re + p.im * p.im;
  return Cx{p.re / h, (-1.0 / h) * p.im};
}
double rightReciprocal(double p) { return 1.0 / p; }
Cx rightReciprocal(Cx p) {
  const double s = 1.0 / (p.re * p.re + p.im * p.im);
  return Cx{s * p.re, -(s * p.im)};
}
double size(double v) { return std::fabs(v); }
double size(Cx v) { return v.re * v.re + v.im * v.im; }
bool nonZero(double v) { return v != 0.0; }
bool nonZero(Cx v) { return v.re != 0.0 || v.im != 0.0; }
// x - y*w
double minusTimes(double x, double y, double w) { return x - y * w; }
Cx minusTimes(Cx x, Cx y, double w) { return Cx{x.re - y.re * w, x.im - y.im * w}; }
Cx minusTimes(Cx x, Cx y, Cx w) {
  const double pr = y.re * w.re - y.im * w.im;
  const double pi = y.re * w.im + y.im * w.re;
  return Cx{x.re - pr, x.im - pi};
}
// x*r
double times(double x, double r) { return x * r; }
Cx times(Cx x, double r) { return Cx{x.re * r, x.im * r}; }
Cx times(Cx x, Cx r) { return Cx{x.re * r.re - x.im * r.im, x.re * r.im + x.im * r.re}; }
// The running determinant times a pivot.
double detTimes(double d, double p) { return d * p; }
Cx detTimes(Cx d, Cx p) { return Cx{d.re * p.re - d.im * p.im, d.im * p.re + d.re * p.im}; }

// A matrix of n*n (or n*m) elements of one type, from and to the kernels'
// plane form.
std::vector<Cx> complexOf(const Vec& v, size_t count) {
  std::vector<Cx> r(count);
  for (size_t k = 0; k < count; ++k) r[k] = Cx{v[k], v[count + k]};
  return r;
}
Vec toPlanes(const std::vector<Cx>& v) {
  Vec r(2 * v.size());
  for (size_t k = 0; k < v.size(); ++k) {
    r[k] = v[k].re;
    r[v.size() + k] = v[k].im;
  }
  return r;
}

// The first row from j down with the largest element in column j.
template <class T>
int pivotRow(const std::vector<T>& A, int n, int j) {
  int chosen = j;
  double best = -1.0;
  for (int i = j; i < n; ++i)
    if (size(A[size_t(i) * n + j]) > best) {
      best = size(A[size_t(i) * n + j]);
      chosen = i;
    }
  return chosen;
}

// X = A\B by the plain loops (TB is the type of B: a real A may come with a
// complex B).
template <class TA, class TB>
std::vector<TB> plainLeftDivide(std::vector<TA> A, std::vector<TB> B, int n, int m, std::vector<int32_t>* perm) {
  perm->resize(n);
  for (int i = 0; i < n; ++i) (*perm)[i] = i;
  auto a = [&](int i, int j) -> TA& { return A[size_t(i) * n + j]; };
  auto b = [&](int i, int j) -> TB& { return B[size_t(i) * m + j]; };
  for (int j = 0; j < n; ++j) {
    const int chosen = pivotRow(A, n, j);
    std::swap((*perm)[chosen], (*perm)[j]);
    for (int c = 0; c < n; ++c) std::swap(a(chosen, c), a(j, c));
    for (int c = 0; c < m; ++c) std::swap(b(chosen, c), b(j, c));
    const TA r = reciprocal(a(j, j));
    for (int c = j + 1; c < n; ++c) a(j, c) = times(a(j, c), r);
    for (int c = 0; c < m; ++c) b(j, c) = times(b(j, c), r);
    for (int l = j + 1; l < n; ++l) {
      const TA w = a(l, j);
      if (!nonZero(w)) continue;
      for (int c = j + 1; c < n; ++c) a(l, c) = minusTimes(a(l, c), a(j, c), w);
      for (int c = 0; c < m; ++c) b(l, c) = minusTimes(b(l, c), b(j, c), w);
    }
  }
  for (int k = n - 1; k >= 1; --k)
    for (int l = 0; l < k; ++l) {
      const TA s = a(l, k);
      if (!nonZero(s)) continue;
      for (int c = 0; c < m; ++c) b(l, c) = minusTimes(b(l, c), b(k, c), s);
    }
  return B;
}

// X = B/A by the plain loops: the pivot searched along row k, columns
// exchanged, and each later row (of A, and every row of B) takes its scaled
// pivot column entry times row k wherever row k is not zero.
template <class T>
std::vector<T> plainRightDivide(std::vector<T> A, std::vector<T> B, int n, int m, std::vector<int32_t>* perm) {
  perm->resize(n);
  for (int i = 0; i < n; ++i) (*perm)[i] = i;
  auto a = [&](int i, int j) -> T& { return A[size_t(i) * n + j]; };
  auto b = [&](int i, int j) -> T& { return B[size_t(i) * n + j]; };
  for (int k = 0; k < n; ++k) {
    int chosen = k;
    double best = -1.0;
    for (int c = k; c < n; ++c)
      if (size(a(k, c)) > best) {
        best = size(a(k, c));
        chosen = c;
      }
    std::swap((*perm)[chosen], (*perm)[k]);
    for (int i = 0; i < n; ++i) std::swap(a(i, chosen), a(i, k));
    for (int q = 0; q < m; ++q) std::swap(b(q, chosen), b(q, k));
    const T r = rightReciprocal(a(k, k));
    auto eliminate = [&](T* row) {
      const T y = times(row[k], r);
      row[k] = y;
      for (int c = k + 1; c < n; ++c)
        if (nonZero(a(k, c))) row[c] = minusTimes(row[c], y, a(k, c));
    };
    for (int i = k + 1; i < n; ++i) eliminate(&a(i, 0));
    for (int q = 0; q < m; ++q) eliminate(&b(q, 0));
  }
  for (int j = n - 1; j >= 1; --j)
    for (int q = 0; q < m; ++q) {
      const T f = b(q, j);
      for (int c = 0; c < j; ++c)
        if (nonZero(a(j, c))) b(q, c) = minusTimes(b(q, c), f, a(j, c));
    }
  return B;
}

// The determinant by the plain loops: every row updated, the loop ended at
// the first zero pivot.
template <class T>
T plainDeterminant(std::vector<T> A, int n) {
  T d{};
  if constexpr (std::is_same_v<T, double>) d = 1.0;
  else d = Cx{1.0, 0.0};
  auto a = [&](int i, int j) -> T& { return A[size_t(i) * n + j]; };
  for (int j = 0; j < n; ++j) {
    const int chosen = pivotRow(A, n, j);
    if (chosen != j) {
      if constexpr (std::is_same_v<T, double>) d = -d;
      else d = Cx{-d.re, -d.im};
      for (int c = 0; c < n; ++c) std::swap(a(chosen, c), a(j, c));
    }
    const T p = a(j, j);
    d = detTimes(d, p);
    if (!nonZero(p)) break;
    const T r = reciprocal(p);
    for (int c = j + 1; c < n; ++c) a(j, c) = times(a(j, c), r);
    for (int l = j + 1; l < n; ++l) {
      const T w = a(l, j);
      for (int c = j + 1; c < n; ++c) a(l, c) = minusTimes(a(l, c), a(j, c), w);
    }
  }
  return d;
}

// ---------------------------------------------------------------------------
// Test matrices

enum class Kind { Random, Awkward, Ties, Sparse, Singular, Diagonal, Permutation, Triangular };

const Kind kKinds[] = {Kind::Random,   Kind::Awkward,  Kind::Ties,        Kind::Sparse,
                       Kind::Singular, Kind::Diagonal, Kind::Permutation, Kind::Triangular};

std::string kindName(Kind k) {
  switch (k) {
    case Kind::Random: return "random";
    case Kind::Awkward: return "awkward";
    case Kind::Ties: return "ties";
    case Kind::Sparse: return "sparse";
    case Kind::Singular: return "singular";
    case Kind::Diagonal: return "diagonal";
    case Kind::Permutation: return "permutation";
    case Kind::Triangular: return "triangular";
  }
  return "?";
}

// One plane of rows*cols values of the given kind.
Vec plane(Kind kind, int rows, int cols, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> small(-2, 2);
  Vec v(size_t(rows) * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double& x = v[size_t(i) * cols + j];
      switch (kind) {
        case Kind::Random: x = u(g); break;
        case Kind::Awkward: {
          const unsigned r = g() % 40;
          x = r == 0   ? kInf
              : r == 1 ? -kInf
              : r == 2 ? kNaN
              : r == 3 ? -0.0
              : r == 4 ? 4.9e-324
              : r < 9  ? 0.0
                       : u(g);
          break;
        }
        case Kind::Ties: x = small(g); break;
        case Kind::Sparse: x = g() % 4 == 0 ? u(g) : 0.0; break;
        case Kind::Singular: x = j == cols / 2 ? 0.0 : (i % 3 == 1 ? double(j % 5) - 2.0 : u(g)); break;
        case Kind::Diagonal: x = i == j ? (g() % 2 ? -1.0 : 1.0) * (0.5 + u(g) * u(g)) : 0.0; break;
        case Kind::Permutation: x = j == (i * 7 + 3) % cols ? (g() % 2 ? -2.0 : 1.0) : 0.0; break;
        case Kind::Triangular: x = j >= i ? u(g) : 0.0; break;
      }
    }
  return v;
}

// The sizes around the steps run unblocked (8), the halves of a panel and
// the panels (96 steps, never fewer than two for a last one), and the step
// runs of the update kernel (128).
const int kSizes[] = {1, 2, 3, 5, 8, 9, 16, 17, 33, 95, 96, 97, 98, 99, 130, 193, 200, 290};

std::vector<int32_t> widths() {
  std::vector<int32_t> w;
  for (int32_t lanes : {2, 4, 8})
    if (blockupdate::vectorWidth(lanes) == lanes) w.push_back(lanes);
  blockupdate::vectorWidth(0);
  return w;
}

// The same bits, except that a NaN matches any NaN: which of two NaN
// operands the processor passes on depends on their order, which the
// compiler may choose either way for a multiply or an add (the plain loops
// and the unblocked kernels differ there too), and a negation flips a NaN's
// sign.
bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult sameBits(const Vec& got, const Vec& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t k = 0; k < got.size(); ++k)
    if (!same(got[k], want[k]))
      return ::testing::AssertionFailure() << "element " << k << ": " << got[k] << " vs " << want[k];
  return ::testing::AssertionSuccess();
}

// Big awkward and random matrices only at some sizes, to keep the run short.
bool wanted(Kind kind, int n) { return n <= 130 || kind == Kind::Random || kind == Kind::Awkward || n == 200; }

// Runs check(kind, n, where) for each kind and size at every vector width.
template <class Check>
void forEachCase(Check check) {
  for (int32_t lanes : widths()) {
    ASSERT_EQ(blockupdate::vectorWidth(lanes), lanes);
    for (Kind kind : kKinds)
      for (int n : kSizes)
        if (wanted(kind, n))
          check(kind, n, kindName(kind) + " lanes " + std::to_string(lanes) + " n " + std::to_string(n));
  }
  blockupdate::vectorWidth(0);
}

// ---------------------------------------------------------------------------

TEST(BlockedElimination, LeftDivisionMatchesThePlainLoops) {
  unsigned seed = 1;
  forEachCase([&](Kind kind, int n, const std::string& at) {
    for (int m : {1, 3, 19}) {
      const std::string where = at + " m " + std::to_string(m);
      const Vec A0 = plane(kind, n, n, seed++);
      const Vec B0 = plane(Kind::Random, n, m, seed++), B1 = plane(Kind::Awkward, n, m, seed++);
      Vec Bc = B0;
      Bc.insert(Bc.end(), B1.begin(), B1.end());
      std::vector<int32_t> wantPerm, perm(n);

      Vec A = A0, B = B0;
      leftDivideReal(A.data(), B.data(), n, m, perm.data(), 0);
      Vec want = plainLeftDivide<double, double>(A0, B0, n, m, &wantPerm);
      ASSERT_TRUE(sameBits(B, want)) << "real " << where;
      ASSERT_EQ(perm, wantPerm) << where;

      A = A0;
      B = Bc;
      leftDivideReal(A.data(), B.data(), n, m, perm.data(), 1);
      ASSERT_TRUE(
          sameBits(B, toPlanes(plainLeftDivide<double, Cx>(A0, complexOf(Bc, size_t(n) * m), n, m, &wantPerm))))
          << "real with complex right side " << where;

      Vec Ac = A0;
      const Vec Ai = plane(kind, n, n, seed++);
      Ac.insert(Ac.end(), Ai.begin(), Ai.end());
      A = Ac;
      B = Bc;
      leftDivideComplex(A.data(), B.data(), n, m, perm.data());
      ASSERT_TRUE(sameBits(B, toPlanes(plainLeftDivide<Cx, Cx>(complexOf(Ac, size_t(n) * n),
                                                               complexOf(Bc, size_t(n) * m), n, m, &wantPerm))))
          << "complex " << where;
      ASSERT_EQ(perm, wantPerm) << where;
    }
  });
}

TEST(BlockedElimination, RightDivisionMatchesThePlainLoops) {
  unsigned seed = 3000;
  forEachCase([&](Kind kind, int n, const std::string& at) {
    for (int m : {1, 3, 19}) {
      const std::string where = at + " m " + std::to_string(m);
      const Vec A0 = plane(kind, n, n, seed++);
      const Vec B0 = plane(Kind::Random, m, n, seed++), B1 = plane(Kind::Awkward, m, n, seed++);
      std::vector<int32_t> wantPerm, perm(n);
      Vec A = A0, B = B1;
      rightDivideReal(A.data(), B.data(), n, m, perm.data());
      ASSERT_TRUE(sameBits(B, plainRightDivide<double>(A0, B1, n, m, &wantPerm))) << "real " << where;
      ASSERT_EQ(perm, wantPerm) << where;

      Vec Ac = A0, Bc = B0;
      const Vec Ai = plane(kind, n, n, seed++);
      Ac.insert(Ac.end(), Ai.begin(), Ai.end());
      Bc.insert(Bc.end(), B1.begin(), B1.end());
      A = Ac;
      B = Bc;
      rightDivideComplex(A.data(), B.data(), n, m, perm.data());
      ASSERT_TRUE(sameBits(B, toPlanes(plainRightDivide<Cx>(complexOf(Ac, size_t(n) * n),
                                                            complexOf(Bc, size_t(n) * m), n, m, &wantPerm))))
          << "complex " << where;
      ASSERT_EQ(perm, wantPerm) << where;
    }
  });
}

// The identity's zeros are not eliminated through, yet the inverse keeps
// every bit of the left division of the identity: signed zeros from negative
// reciprocals, and the NaN that an infinite multiplier or a zero pivot
// spreads through them.
TEST(BlockedElimination, InverseMatchesTheLeftDivisionOfTheIdentity) {
  unsigned seed = 1000;
  forEachCase([&](Kind kind, int n, const std::string& where) {
    Vec I(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) I[size_t(i) * n + i] = 1.0;
    const Vec A0 = plane(kind, n, n, seed++);
    std::vector<int32_t> wantPerm, perm(n);
    Vec A = A0, W(size_t(n) * n, 7.0);
    invertReal(A.data(), W.data(), n, perm.data());
    ASSERT_TRUE(sameBits(A, plainLeftDivide<double, double>(A0, I, n, n, &wantPerm))) << "real " << where;
    ASSERT_EQ(perm, wantPerm) << where;

    Vec Ac = A0;
    const Vec Ai = plane(kind, n, n, seed++);
    Ac.insert(Ac.end(), Ai.begin(), Ai.end());
    Vec Ic = I;
    Ic.resize(2 * I.size(), 0.0);
    A = Ac;
    W.assign(2 * size_t(n) * n, -3.0);
    invertComplex(A.data(), W.data(), n, perm.data());
    ASSERT_TRUE(sameBits(A, toPlanes(plainLeftDivide<Cx, Cx>(complexOf(Ac, size_t(n) * n),
                                                             complexOf(Ic, size_t(n) * n), n, n, &wantPerm))))
        << "complex " << where;
  });
}

TEST(BlockedElimination, InverseOfNegativeDiagonalKeepsItsSignedZeros) {
  // 1/(-2) scales the row's zeros to -0; the plain loops keep them.
  double A[4] = {-2.0, 0.0, 0.0, 4.0}, W[4];
  int32_t perm[2];
  invertReal(A, W, 2, perm);
  EXPECT_EQ(bits(A[0]), bits(-0.5));
  EXPECT_EQ(bits(A[1]), bits(-0.0));
  EXPECT_EQ(bits(A[2]), bits(0.0));
  EXPECT_EQ(bits(A[3]), bits(0.25));
}

TEST(BlockedElimination, DeterminantMatchesThePlainLoops) {
  unsigned seed = 5000;
  forEachCase([&](Kind kind, int n, const std::string& where) {
    const Vec A0 = plane(kind, n, n, seed++);
    std::vector<int32_t> perm(n);
    Vec A = A0;
    double d;
    determinantReal(A.data(), &d, n, perm.data());
    EXPECT_TRUE(same(d, plainDeterminant<double>(A0, n))) << "real " << where;

    const Vec Ai = plane(kind, n, n, seed++);
    Vec re = A0, im = Ai;
    double dr, di;
    determinantComplex(re.data(), im.data(), &dr, &di, n, perm.data());
    Vec Ac = A0;
    Ac.insert(Ac.end(), Ai.begin(), Ai.end());
    const Cx want = plainDeterminant<Cx>(complexOf(Ac, size_t(n) * n), n);
    EXPECT_TRUE(same(dr, want.re) && same(di, want.im)) << "complex " << where;
  });
}

}  // namespace
