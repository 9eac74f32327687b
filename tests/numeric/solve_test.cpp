/*
 * Pins down four in-place solvers for linear systems, A X = B from the left and X A = B from the
 * right, each for real and complex data. Some tests demand reference results down to the last bit,
 * which fixes pivot choice, reciprocal rule and order of operations; others accept small residuals
 * on random systems. B is overwritten with the solution, so tests that need the inputs afterwards
 * solve with copies. Complex matrices lie in one array, the whole real plane first and the
 * imaginary plane right behind it, and perm receives the pivot order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/solve.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;


// Reference results of the elimination carried out step by step in the order
// of the method (pivot choice, reciprocal, zero-multiplier skips), worked out
// independently of these kernels.
const double kLeftRealX[] = {0x1.1a68f36a163e0p-7,  -0x1.17b2a7670225dp+0, 0x1.7f31965ff3196p+1,
                             0x1.9bc00899bc008p-2,  -0x1.734ee0c814592p-1, 0x1.8ef774a6e6281p-2,
                             -0x1.0505633621caap+0, 0x1.118e2a4b476e6p-2,  0x1.79b32ac17f459p-2,
                             0x1.2b213291d2a82p+0,  -0x1.1cc20ca1cc20ep+0, 0x1.384e7ad384e7bp-1,
                             0x1.b8d5e62288b6fp-1,  0x1.01bdf9ef86ed9p-1,  0x1.2e3731e16f163p+0,
                             0x1.5b26018a0f7bep-8};
// Hexadecimal literals state each double exactly, with no rounding from a decimal form. This one
// is the 3x4 solution of X A = B, while the left one above is a 4x2 real plane followed by a 4x2
// imaginary plane.
const double kRightRealX[] = {0x1.bf7d099dc05d4p-1,  0x1.5c6ad5c00b20ap-1,  0x1.5736f49e4cbe0p-3,
                              0x1.bd65344eb1f5dp-2,  -0x1.d5c89a64fa1a1p+0, 0x1.069b62579a3f6p+0,
                              -0x1.37921d9c69f80p-9, 0x1.7353e5d6f0c44p-2,  -0x1.a1fc03b0fbde2p-2,
                              -0x1.6448eadae2cdcp+0, 0x1.3c86a75e1daa0p-2,  -0x1.c26fff5ba7ad0p-2};
const double kLeftComplexX[] = {0x1.284024931a3a1p-2,  -0x1.26fd370b0d7fcp-3, 0x1.2da75bc9d89c2p+0,
                                0x1.2fa5d6a985de8p+0,  -0x1.1a8314ef3e0b0p-4, 0x1.8bda1563548d6p-2,
                                -0x1.df6bd7ecb1069p-3, -0x1.e70f76f72d9c8p-1, -0x1.6b1b141dd08ecp-6,
                                0x1.230e281f3965cp+0,  0x1.14e4c55e3bd72p-6,  0x1.afd915050713dp-1};
const double kRightComplexX[] = {0x1.5177911e9af14p-2,  -0x1.dabae24f4796bp-2, 0x1.0ea0b9329362ap-2,
                                 0x1.1ee8b204e8721p-1,  0x1.3f818bc6b4998p-1,  -0x1.31d94eac2484cp-2,
                                 -0x1.08c563c535db0p-4, 0x1.6133cccdeb5acp-1,  -0x1.1f174665e9fedp-2,
                                 0x1.4f166bd2b05a8p-1,  0x1.95d7fd6bf1146p+0,  0x1.5b8c38afe4e09p-1};


// A with a zero multiplier in column 0 and two candidates of equal size.
std::vector<double> leftRealA() {
  return {0.1, 0.7, -1.3, 2.0, 0.9, 0.0, 0.3, -0.5, 0.0, 1.1, 0.25, 0.6, -0.9, 0.4, 1.7, 0.35};
}
// The complex 3x3 matrix of the complex fixtures, one pointer form.
std::vector<double> complexA() {
  // Column 0 is 0.1+0.3i, -0.9i and 0.6+0.6i. The squared moduli 0.1, 0.81 and 0.72 favour row 1,
  // whereas the sums of absolute parts, 0.4, 0.9 and 1.2, would favour row 2, so the pivot order
  // of the left solve tells these two measures apart.
  return {0.1, 0.7, -1.2, 0.0,  0.2, 0.5,  0.6, 0.0, 1.1,    // real plane
          0.3, 0.0, 0.4,  -0.9, 0.2, -0.3, 0.6, 0.0, -0.7};  // imaginary plane
}

TEST(LeftDivideReal, MatchesTheStepByStepElimination) {
  std::vector<double> A = leftRealA();
  // 4x2 right-hand side with its imaginary plane behind it.
  std::vector<double> B = {1, 0.2, 0.3, -1, 2.5, 0.7, -0.4, 1.9, 0.5, -0.1, 0.0, 1.2, -0.3, 0.8, 1.1, 0.05};
  int32_t perm[4];
  // The last argument says that an imaginary plane follows the real one in B; both planes are
  // solved with the same elimination of the real A.
  leftDivideReal(A.data(), B.data(), 4, 2, perm, 1);
  // perm[k] is the original number of the row used as the k-th pivot, not the position it was
  // swapped with. A list of swap positions would read 1, 2, 3, 3 here.
  expectSameBits(B, kLeftRealX, 16);
  // Row 1 (0.9) wins over row 3 (-0.9): the first of equal maxima.
  EXPECT_EQ(std::vector<int32_t>(perm, perm + 4), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST(LeftDivideReal, FlagIsTestedOnItsLowByteOnly) {
  std::vector<double> A = leftRealA();
  std::vector<double> B = {1, 0.2, 0.3, -1, 2.5, 0.7, -0.4, 1.9, 0.5, -0.1, 0.0, 1.2, -0.3, 0.8, 1.1, 0.05};
  int32_t perm[4];
  // 0x100 is nonzero as an int but its low byte is 0, so only the real plane is solved and the
  // eight doubles behind it keep their input values.
  leftDivideReal(A.data(), B.data(), 4, 2, perm, 0x100);
  std::vector<double> real(B.begin(), B.begin() + 8), imag(B.begin() + 8, B.end());
  expectSameBits(real, kLeftRealX, 8);
  const double untouched[] = {0.5, -0.1, 0.0, 1.2, -0.3, 0.8, 1.1, 0.05};
  expectSameBits(imag, untouched, 8);
}

// Shared by the left and right tests: B and X are n x m for the left kernel and m x n for the
// right one.
struct SmallCase {
  const char* name;
  int32_t n, m;
  std::vector<double> A, B, X;
};

TEST(LeftDivideReal, EdgeCases) {
  // The reciprocal rule case tells 3 * (1/10), which rounds to 0.30000000000000004, from 3 / 10,
  // which rounds to 0.3: the pivot is inverted first and then multiplied. In the equal candidates
  // case both entries of column 0 are 1, and row 0 must stay the pivot.
  const SmallCase cases[] = {
      {"exchange matrix", 2, 1, {0, 1, 1, 0}, {1, 2}, {2, 1}},
      {"reciprocal rule", 1, 1, {10}, {3}, {0.30000000000000004}},
      {"equal candidates", 2, 1, {1, 2, 1, 4}, {3, 5}, {1, 1}},
      {"two columns", 2, 2, {2, 0, 0, 4}, {2, 4, 8, 4}, {1, 2, 2, 1}},
  };
  for (const SmallCase& c : cases) {
    std::vector<double> A = c.A, B = c.B;
    std::vector<int32_t> perm(c.n);
    leftDivideReal(A.data(), B.data(), c.n, c.m, perm.data(), 0);
    expectSameBits(B, c.X.data(), c.X.size());
    if (std::string(c.name) == "equal candidates") {
      EXPECT_EQ(perm[0], 0);
    }
    if (std::string(c.name) == "exchange matrix") {
      EXPECT_EQ(perm[0], 1);
    }
  }
}

TEST(LeftDivideReal, NaNNeverWinsThePivotSearch) {
  {
    // Comparisons with NaN are false, so a search that starts from the measure of row 0 and looks
    // for something greater would stay on the NaN. The 2 in row 1 has to win all the same.
    double A[] = {kNaN, 1, 2, 3};
    double B[] = {1, 1};
    int32_t perm[2];
    leftDivideReal(A, B, 2, 1, perm, 0);
    EXPECT_EQ(perm[0], 1);
  }
  {
    double A[] = {kNaN, 1, kNaN, 3};  // every measure NaN: the first candidate
    double B[] = {1, 1};
    int32_t perm[2];
    leftDivideReal(A, B, 2, 1, perm, 0);
    EXPECT_EQ(perm[0], 0);
    EXPECT_TRUE(std::isnan(B[0]) && std::isnan(B[1]));
  }
}

// A zero multiplier skips its update altogether: -0 stays -0 and an
// infinity in the solution does not turn the other elements into NaN
// (-0 - (-2*0) would be +0, and 1 - inf*0 would be NaN), in the elimination
// and in the back substitution.
TEST(Solvers, ZeroMultipliersSkipTheirUpdates) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int kernel = 0; kernel < 4; ++kernel) {
    // Identity A, one right-hand side [-2, -0] and one [inf, 1].
    for (int rhs = 0; rhs < 2; ++rhs) {
      const double b0 = rhs ? inf : -2.0, b1 = rhs ? 1.0 : -0.0;
      // The four zeros after the identity serve as its imaginary plane for the complex kernels;
      // the real ones need just the first four values. A and B are built anew for each call
      // because the kernels work in place.
      double A[8] = {1, 0, 0, 1, 0, 0, 0, 0};
      double B[4] = {b0, b1, 0, 0};
      int32_t perm[2];
      switch (kernel) {
        case 0: leftDivideReal(A, B, 2, 1, perm, 0); break;
        case 1: rightDivideReal(A, B, 2, 1, perm); break;
        case 2: leftDivideComplex(A, B, 2, 1, perm); break;
        case 3: rightDivideComplex(A, B, 2, 1, perm); break;
      }
      EXPECT_EQ(B[0], b0) << "kernel " << kernel;
      EXPECT_EQ(B[1], b1) << "kernel " << kernel;
      // (The complex kernels' product with the reciprocal 1 - 0i already
      // turns -0 into +0, so the sign is a fact of the real kernels only.)
      if (kernel < 2) {
        // EXPECT_EQ treats -0 and +0 as equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(B[1]), std::signbit(b1)) << "kernel " << kernel;
      }
    }
  }
}

TEST(LeftDivideReal, SingularGivesNonFiniteValuesAndNoError) {
  // Row 1 becomes the pivot row, and elimination leaves 2 - 0.5 * 4 = 0 as the second pivot. Its
  // reciprocal is infinite and carries over into the solution, which is the only sign of a
  // singular matrix this test looks for.
  double A[] = {1, 2, 2, 4};
  double B[] = {1, 1};
  int32_t perm[2];
  leftDivideReal(A, B, 2, 1, perm, 0);
  EXPECT_FALSE(std::isfinite(B[0]) && std::isfinite(B[1]));
}

TEST(Solvers, SizeZeroReadsAndWritesNothing) {
  // NaN in A[0] would spread to B[0] if even one elimination step ran, and a -9 in perm would be
  // replaced. m stays at 2, so n = 0 alone has to stop the work.
  double A[4] = {kNaN, 7, 7, 7};
  double B[4] = {5, 6, 7, 8};
  int32_t perm[2] = {-9, -9};
  leftDivideReal(A, B, 0, 2, perm, 1);
  leftDivideComplex(A, B, 0, 2, perm);
  rightDivideReal(A, B, 0, 2, perm);
  rightDivideComplex(A, B, 0, 2, perm);
  EXPECT_EQ(B[0], 5);
  EXPECT_EQ(B[3], 8);
  EXPECT_EQ(A[1], 7);
  EXPECT_EQ(perm[0], -9);
}

TEST(LeftDivideComplex, MatchesTheStepByStepElimination) {
  std::vector<double> A = complexA();
  std::vector<double> B = {1.0, 0.3,  0.0, -0.4, 0.25, 1.5,   // real plane 3x2
                           0.0, -0.2, 0.0, 0.9,  0.1,  0.0};  // imaginary plane
  int32_t perm[3];
  leftDivideComplex(A.data(), B.data(), 3, 2, perm);
  expectSameBits(B, kLeftComplexX, 12);
  EXPECT_EQ(std::vector<int32_t>(perm, perm + 3), (std::vector<int32_t>{1, 0, 2}));
}

TEST(LeftDivideComplex, OnePointerLayoutAndPivotOnSecondRow) {
  // [0 1; 1i 0] x = [1; 2]: x = [-2i; 1]. The imaginary parts of A sit at
  // indices 4..7 of its storage.
  double A[8] = {0, 1, 0, 0, 0, 0, 1, 0};
  // The first row gives x2 = 1, the second i x1 = 2 and so x1 = -2i. The solution is stored as the
  // real parts 0, 1 followed by the imaginary parts -2, 0.
  double B[4] = {1, 2, 0, 0};
  int32_t perm[2];
  leftDivideComplex(A, B, 2, 1, perm);
  EXPECT_EQ(perm[0], 1);
  EXPECT_EQ(B[0], 0.0);
  EXPECT_EQ(B[1], 1.0);
  EXPECT_EQ(B[2], -2.0);
  EXPECT_EQ(B[3], 0.0);
}

TEST(ComplexReciprocals, LeftDividesAndRightMultipliesByTheInverseNorm) {
  // 1x1 systems p*x = 1 expose the two reciprocal rules: re(p)/h for the left
  // kernel, (1/h)*re(p) for the right one. For p = 21 + 0i they differ.
  double A[2] = {21, 0}, B[2] = {1, 0};
  int32_t perm[1];
  leftDivideComplex(A, B, 1, 1, perm);
  EXPECT_EQ(bits(B[0]), bits(21.0 / 441.0));
  double A2[2] = {21, 0}, B2[2] = {1, 0};
  rightDivideComplex(A2, B2, 1, 1, perm);
  EXPECT_EQ(bits(B2[0]), bits((1.0 / 441.0) * 21.0));
  // A pivot for which both rules round alike would let the two checks above pass without telling
  // the rules apart.
  EXPECT_NE(bits(B[0]), bits(B2[0]));
  // A zero complex pivot is 0/0: NaN, no error.
  double A3[2] = {0, 0}, B3[2] = {1, 1};
  leftDivideComplex(A3, B3, 1, 1, perm);
  EXPECT_TRUE(std::isnan(B3[0]) && std::isnan(B3[1]));
}

TEST(RightDivideReal, MatchesTheStepByStepElimination) {
  // Row 0 holds a zero multiplier and the pivot search meets |-0.7| > 0.3.
  std::vector<double> A = {0.3, 0.0, -0.7, 0.3, 1.2, 0.5, 0.0, -0.8, -0.6, 2.2, 0.9, 0.1, 0.05, -1.4, 0.6, 1.3};
  std::vector<double> B = {1, 0.1, -0.2, 0.3, 0.7, 0.0, 1.5, -0.9, -2.0, 0.6, 0.3, 0.45};
  int32_t perm[4];
  rightDivideReal(A.data(), B.data(), 4, 3, perm);
  expectSameBits(B, kRightRealX, 12);
  EXPECT_EQ(std::vector<int32_t>(perm, perm + 4), (std::vector<int32_t>{2, 0, 1, 3}));
}

TEST(RightDivideReal, EdgeCases) {
  // With X A = B the exchange matrix swaps the columns of B, giving 2, 1, 4, 3. Swapping its rows,
  // as a left division does, would give 3, 4, 1, 2.
  const SmallCase cases[] = {
      {"diagonal", 2, 1, {1, 0, 0, 2}, {1, 2}, {1, 1}},
      {"reciprocal rule", 1, 1, {10}, {3}, {0.30000000000000004}},
      {"exchange", 2, 2, {0, 1, 1, 0}, {1, 2, 3, 4}, {2, 1, 4, 3}},
  };
  for (const SmallCase& c : cases) {
    std::vector<double> A = c.A, B = c.B;
    std::vector<int32_t> perm(c.n);
    rightDivideReal(A.data(), B.data(), c.n, c.m, perm.data());
    expectSameBits(B, c.X.data(), c.X.size());
  }
}

TEST(RightDivideComplex, MatchesTheStepByStepElimination) {
  std::vector<double> A = complexA();
  std::vector<double> B = {1.0, 0.0, -0.3, 0.7,  0.2, 0.0,   // real plane 2x3
                           0.5, 0.0, 0.2,  -0.1, 0.9, 1.0};  // imaginary plane
  int32_t perm[3];
  rightDivideComplex(A.data(), B.data(), 3, 2, perm);
  expectSameBits(B, kRightComplexX, 12);
  EXPECT_EQ(std::vector<int32_t>(perm, perm + 3), (std::vector<int32_t>{2, 0, 1}));
}

// Larger systems against the same step-by-step elimination, compared
// through a hash of the result bits, the pivot order and the end elements.
TEST(Solvers, LargerSystemsMatchTheStepByStepEliminationBitForBit) {
  {
    // Bit equality ties the kernels to their exact order of operations: a regrouped sum, or a
    // multiply and add fused into one rounding, can change the last bits and with them the hash.
    // The pivot order and the two end elements help to see whether a mismatch began in the pivot
    // search or in the arithmetic.
    std::vector<double> A = fixtureMatrix(9, 9, 1), B = fixtureMatrix(9, 7, 2);
    const std::vector<double> Bi = fixtureMatrix(9, 7, 3);
    B.insert(B.end(), Bi.begin(), Bi.end());
    std::vector<int32_t> perm(9);
    leftDivideReal(A.data(), B.data(), 9, 7, perm.data(), 1);
    EXPECT_EQ(perm, (std::vector<int32_t>{1, 4, 5, 7, 2, 8, 0, 6, 3}));
    EXPECT_EQ(B.front(), 0x1.122c2972a852ap+3);
    EXPECT_EQ(B.back(), -0x1.b08bf86ed00edp-5);
    EXPECT_EQ(bitsHash(B.data(), B.size()), 0x54aac982ef1a1dc7ull) << "leftDivideReal";
  }
  {
    std::vector<double> A = fixtureComplex(7, 7, 4), B = fixtureComplex(7, 5, 6);
    std::vector<int32_t> perm(7);
    leftDivideComplex(A.data(), B.data(), 7, 5, perm.data());
    EXPECT_EQ(perm, (std::vector<int32_t>{5, 6, 0, 1, 4, 3, 2}));
    EXPECT_EQ(B.front(), 0x1.7d1e588140db0p+0);
    EXPECT_EQ(B.back(), -0x1.d473684e7d57ep-5);
    EXPECT_EQ(bitsHash(B.data(), B.size()), 0x2a84b173d615e8a5ull) << "leftDivideComplex";
  }
  {
    std::vector<double> A = fixtureMatrix(9, 9, 8), B = fixtureMatrix(6, 9, 9);
    std::vector<int32_t> perm(9);
    rightDivideReal(A.data(), B.data(), 9, 6, perm.data());
    EXPECT_EQ(perm, (std::vector<int32_t>{6, 8, 2, 3, 0, 4, 5, 1, 7}));
    EXPECT_EQ(B.front(), 0x1.c6716413e3516p-3);
    EXPECT_EQ(B.back(), 0x1.8d06697eaa95ap-4);
    EXPECT_EQ(bitsHash(B.data(), B.size()), 0x29496a0488fb8310ull) << "rightDivideReal";
  }
  {
    std::vector<double> A = fixtureComplex(7, 7, 10), B = fixtureComplex(5, 7, 12);
    std::vector<int32_t> perm(7);
    rightDivideComplex(A.data(), B.data(), 7, 5, perm.data());
    EXPECT_EQ(perm, (std::vector<int32_t>{0, 6, 3, 2, 4, 5, 1}));
    EXPECT_EQ(B.front(), -0x1.1edbf9b2fdbd4p+1);
    EXPECT_EQ(B.back(), -0x1.19e8c62418d25p-6);
    EXPECT_EQ(bitsHash(B.data(), B.size()), 0x6959d43de4376a69ull) << "rightDivideComplex";
  }
}

// Residual checks on larger random systems, which pass through every loop of
// the kernels many times.
double maxResidual(const std::vector<double>& A, const std::vector<double>& X, const std::vector<double>& B, int n,
                   int m, bool left) {
  // Finds the largest absolute entry of A X - B for the left form, where X and B are n x m, or of
  // X A - B for the right form, where they are m x n. A must be the matrix from before the solve.
  double worst = 0;
  for (int i = 0; i < (left ? n : m); ++i)
    for (int c = 0; c < (left ? m : n); ++c) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += left ? A[i * n + k] * X[k * m + c] : X[i * n + k] * A[k * n + c];
      const double b = left ? B[i * m + c] : B[i * n + c];
      worst = std::max(worst, std::fabs(s - b));
    }
  return worst;
}

TEST(Solvers, RandomSystemsHaveSmallResiduals) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {3, 17, 60}) {
    const int m = 5;
    std::vector<double> A(n * n), B(n * m), Bt(m * n);
    for (double& x : A) x = u(gen);
    for (double& x : B) x = u(gen);
    for (double& x : Bt) x = u(gen);
    std::vector<int32_t> perm(n);

    // Solve with copies, because the residual needs the original A and right-hand side.
    std::vector<double> W = A, X = B;
    leftDivideReal(W.data(), X.data(), n, m, perm.data(), 0);
    EXPECT_LT(maxResidual(A, X, B, n, m, true), 1e-10) << "left n=" << n;

    W = A;
    X = Bt;
    rightDivideReal(W.data(), X.data(), n, m, perm.data());
    EXPECT_LT(maxResidual(A, X, Bt, n, m, false), 1e-10) << "right n=" << n;
  }
}

TEST(Solvers, ComplexSystemsAgreeWithTheRealEmbedding) {
  // A complex system with zero imaginary parts must give the real solution,
  // and a real system with a complex right-hand side solves each plane.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 12, m = 3;
  std::vector<double> A(n * n), B(2 * n * m);
  for (double& x : A) x = u(gen);
  for (double& x : B) x = u(gen);
  std::vector<int32_t> perm(n);

  // Zero imaginary parts make Ac the same matrix as A in the complex layout. The two results are
  // compared with a tolerance, not bit for bit, since the complex reciprocal re/(re*re + im*im)
  // can round differently from 1/re.
  std::vector<double> Ac(2 * n * n, 0.0);
  std::copy(A.begin(), A.end(), Ac.begin());
  std::vector<double> W = A, X = B, Wc = Ac, Xc = B;
  leftDivideReal(W.data(), X.data(), n, m, perm.data(), 1);
  leftDivideComplex(Wc.data(), Xc.data(), n, m, perm.data());
  for (int k = 0; k < 2 * n * m; ++k) EXPECT_NEAR(X[k], Xc[k], 1e-12) << k;

  std::vector<double> Bimag(B.begin() + n * m, B.end()), Breal(B.begin(), B.begin() + n * m);
  std::vector<double> Xr(X.begin(), X.begin() + n * m), Xi(X.begin() + n * m, X.end());
  EXPECT_LT(maxResidual(A, Xr, Breal, n, m, true), 1e-10);
  EXPECT_LT(maxResidual(A, Xi, Bimag, n, m, true), 1e-10);
}

TEST(Solvers, ComplexRandomSystemsHaveSmallResiduals) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 20, m = 4;
  const size_t nn = size_t(n) * n, nm = size_t(n) * m;
  std::vector<double> A(2 * nn), B(2 * nm);
  for (double& x : A) x = u(gen);
  for (double& x : B) x = u(gen);
  std::vector<int32_t> perm(n);
  // Does the work of maxResidual with complex products: the real and imaginary parts of each sum
  // are built separately, and adding nn or nm to an index steps from a real part to its imaginary
  // part.
  auto residual = [&](const std::vector<double>& X, bool left) {
    double worst = 0;
    for (int i = 0; i < (left ? n : m); ++i)
      for (int c = 0; c < (left ? m : n); ++c) {
        double sr = 0, si = 0;
        for (int k = 0; k < n; ++k) {
          size_t a = left ? i * n + k : k * n + c;
          size_t x = left ? k * m + c : i * n + k;
          double ar = A[a], ai = A[nn + a], xr = X[x], xi = X[nm + x];
          sr += ar * xr - ai * xi;
          si += ar * xi + ai * xr;
        }
        size_t b = left ? i * m + c : i * n + c;
        worst = std::max({worst, std::fabs(sr - B[b]), std::fabs(si - B[nm + b])});
      }
    return worst;
  };
  std::vector<double> W = A, X = B;
  leftDivideComplex(W.data(), X.data(), n, m, perm.data());
  EXPECT_LT(residual(X, true), 1e-10);
  W = A;
  X = B;  // m*n right-hand side uses the same count of doubles
  // B is read as 4 rows of 20 here, where the left solve took it as 20 rows of 4.
  rightDivideComplex(W.data(), X.data(), n, m, perm.data());
  EXPECT_LT(residual(X, false), 1e-10);
}

TEST(Solvers, InverseAgainstTheIdentity) {
  double A[] = {4, 7, 2, 6};
  double B[] = {1, 0, 0, 1};
  int32_t perm[2];
  // With the identity as right-hand side the solution is the inverse of A: the determinant is 4*6
  // - 7*2 = 10, which gives [6 -7; -2 4] / 10.
  leftDivideReal(A, B, 2, 2, perm, 0);
  const double inv[] = {0.6, -0.7, -0.2, 0.4};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(B[k], inv[k], 1e-15) << k;
}

}  // namespace
