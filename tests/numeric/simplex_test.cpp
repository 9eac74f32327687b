/*
 * Checks a linear program solver that maximises c·x under A x <= b and lb <= x <= ub. Small
 * problems with known answers go through a wrapper that guards the work array, and random ones are
 * compared with a search over the vertices of the feasible region. The return value and the
 * solution carry separate news: infeasible and unbounded problems still return true and show as
 * NaN or infinity in x, while false is expected where the iteration limit runs out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numeric/simplex.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A is stored row after row. lb and ub may hold fewer than n entries, and their lengths go to the
// solver along with them.
struct Lp {
  int m, n;
  std::vector<double> A, b, c, lb, ub;
};

struct LpResult {
  bool ok;
  std::vector<double> x;
};

LpResult solve(const Lp& p) {
  // One double more than the solver asks for holds a guard value that must survive the call. The
  // fill values -1 and -99 help to expose reliance on cleared memory and elements of x left
  // unwritten.
  std::vector<double> work(simplexWorkSize(p.m, p.n) + 1, -1.0);
  work.back() = 4242.0;
  LpResult r;
  r.x.assign(p.n, -99.0);
  r.ok = simplexSolve(p.A.data(), p.b.data(), p.c.data(), p.m, p.n, p.lb.data(), static_cast<int32_t>(p.lb.size()),
                      p.ub.data(), static_cast<int32_t>(p.ub.size()), r.x.data(), work.data());
  EXPECT_EQ(work.back(), 4242.0) << "work written past its size";
  return r;
}

struct LpCase {
  const char* name;
  Lp lp;
  bool ok;
  std::vector<double> x;  // NaN entries: expect NaN
};

TEST(SimplexSolve, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the case with shifted lower bounds, writing x as lb + y turns x1 + x2 <= 10 into y1 + y2 <=
  // 3; the second variable earns more, so y = (0, 3) and x = (3, 7).
  const LpCase cases[] = {
      {"two constraints", {2, 2, {1, 2, 3, 1}, {4, 6}, {1, 1}, {0, 0}, {}}, true, {1.6, 1.2}},
      {"no constraints, free, positive cost", {0, 1, {}, {}, {2}, {}, {}}, true, {kInf}},
      {"no constraints, free, negative cost", {0, 1, {}, {}, {-2}, {}, {}}, true, {kInf}},
      {"no constraints, free, zero cost", {0, 1, {}, {}, {0}, {}, {}}, true, {0}},
      {"box 2..5, positive cost", {0, 1, {}, {}, {1}, {2}, {5}}, true, {5}},
      {"box 2..5, negative cost", {0, 1, {}, {}, {-1}, {2}, {5}}, true, {2}},
      {"two boxes, two bound rows", {0, 2, {}, {}, {1, 1}, {0, 1}, {3, 4}}, true, {3, 4}},
      {"upper bound only, positive cost", {0, 1, {}, {}, {1}, {-kInf}, {3}}, true, {3}},
      {"upper bound only, unbounded", {0, 1, {}, {}, {-1}, {-kInf}, {3}}, true, {-kInf}},
      {"infeasible", {2, 1, {1, -1}, {1, -2}, {1}, {0}, {}}, true, {nan}},
      {"phase 1 with a negative right-hand side",
       {2, 2, {-1, -1, 1, 0}, {-2, 3}, {-1, -2}, {0, 0}, {}},
       true,
       {2, 0}},
      {"lower bounds shift the right-hand side", {1, 2, {1, 1}, {10}, {1, 2}, {3, 4}, {}}, true, {3, 7}},
      {"bound vectors shorter than n leave the rest free",
       {1, 2, {1, 1}, {5}, {0, 1}, {-kInf}, {kInf}},
       true,
       {kInf, kInf}},
      {"unbounded with shifted and mirrored variables",
       {1, 3, {1, -1, 0}, {1}, {1, 1, -1}, {0, 0, -kInf}, {kInf, kInf, 2}},
       true,
       {kInf, kInf, -kInf}},
      // x1 + x2 = 1 written as a pair of duplicated >= rows and one <= row:
      // phase 1 ends with an artificial basic at zero on a redundant row.
      {"redundant rows after phase 1",
       {4, 2, {1, -2, -2, -2, 2, 2, -2, -2}, {2, -2, 2, -2}, {0, -1}, {0, 0}, {}},
       true,
       {1, 0}},
  };
  for (const LpCase& c : cases) {
    LpResult r = solve(c.lp);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    for (int i = 0; i < c.lp.n; ++i) {
      if (std::isnan(c.x[i])) {
        EXPECT_TRUE(std::isnan(r.x[i])) << c.name << " x" << i << " = " << r.x[i];
      } else if (std::isinf(c.x[i])) {
        EXPECT_EQ(r.x[i], c.x[i]) << c.name << " x" << i;
      } else {
        EXPECT_NEAR(r.x[i], c.x[i], 1e-12) << c.name << " x" << i;
      }
    }
  }
}

TEST(SimplexSolve, OutputMayShareTheCostArray) {
  const double A[] = {1, 2, 3, 1}, b[] = {4, 6}, lb[] = {0, 0};
  double cx[] = {1, 1};
  std::vector<double> work(simplexWorkSize(2, 2));
  // cx goes in as the costs and comes out as the solution, so the solver must be done with a cost
  // before it overwrites it. The null upper bounds go with a count of 0.
  ASSERT_TRUE(simplexSolve(A, b, cx, 2, 2, lb, 2, nullptr, 0, cx, work.data()));
  EXPECT_NEAR(cx[0], 1.6, 1e-12);
  EXPECT_NEAR(cx[1], 1.2, 1e-12);
}

TEST(SimplexSolve, CyclingExampleEndsThroughThePerturbation) {
  // Beale's example cycles under the largest-coefficient rule with the first
  // minimum ratio; the perturbation of the right-hand side breaks the cycle
  // (and stays in the values, hence the tolerance).
  Lp p{3, 4, {0.25, -8, -1, 9, 0.5, -12, -0.5, 3, 0, 0, 1, 0}, {0, 0, 1}, {0.75, -20, 0.5, -6}, {0, 0, 0, 0}, {}};
  LpResult r = solve(p);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
  EXPECT_NEAR(r.x[1], 0.0, 1e-6);
  EXPECT_NEAR(r.x[2], 1.0, 1e-6);
  EXPECT_NEAR(r.x[3], 0.0, 1e-6);
}

// For n = 3 this gives x1 <= 5, 4 x1 + x2 <= 25 and 8 x1 + 4 x2 + x3 <= 125 with the objective 4
// x1 + 2 x2 + x3. The optimum leaves all variables but the last at 0 and sets that one to 5^n.
Lp kleeMinty(int n) {
  Lp p{n,
       n,
       std::vector<double>(n * n, 0.0),
       std::vector<double>(n),
       std::vector<double>(n),
       std::vector<double>(n, 0.0),
       {}};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) p.A[i * n + j] = std::ldexp(1.0, i - j + 1);
    p.A[i * n + i] = 1;
    p.b[i] = std::pow(5.0, i + 1);
    p.c[i] = std::ldexp(1.0, n - 1 - i);
  }
  return p;
}

TEST(SimplexSolve, IterationLimit) {
  // The Klee-Minty cube of order n takes 2^n - 1 steps: 511 fit in the
  // 100 m + 1 calls of phase 2 for n = 9, 1023 do not for n = 10.
  LpResult nine = solve(kleeMinty(9));
  // The limits are 901 calls for n = 9 and 1001 for n = 10. The problem data are integers that a
  // double holds exactly, so the answer is compared with 5^9 = 1953125 without a tolerance.
  ASSERT_TRUE(nine.ok);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(nine.x[i], 0.0);
  EXPECT_EQ(nine.x[8], std::pow(5.0, 9));
  EXPECT_FALSE(solve(kleeMinty(10)).ok);
}

// Best objective over the vertices of {A x <= b, lb <= x <= ub} (all
// variables boxed by bounds or rows), by enumerating every choice of n
// active planes; NaN when no vertex is feasible.
double bestVertex(const Lp& p, const std::vector<std::vector<double>>& planes, const std::vector<double>& rhs) {
  // P must be at least n, since pick starts as the planes 0 to n-1. A bounded, non-empty region
  // reaches its best objective at a vertex, where n independent planes meet, so trying the choices
  // finds the optimum without the solver's own method.
  const int n = p.n, P = static_cast<int>(planes.size());
  double best = std::numeric_limits<double>::quiet_NaN();
  std::vector<int> pick(n);
  for (int i = 0; i < n; ++i) pick[i] = i;
  for (;;) {
    // Gaussian elimination on the n picked planes.
    std::vector<double> M(n * (n + 1));
    for (int r = 0; r < n; ++r) {
      for (int j = 0; j < n; ++j) M[r * (n + 1) + j] = planes[pick[r]][j];
      M[r * (n + 1) + n] = rhs[pick[r]];
    }
    bool singular = false;
    for (int c = 0; c < n && !singular; ++c) {
      int piv = c;
      for (int r = c + 1; r < n; ++r)
        if (std::fabs(M[r * (n + 1) + c]) > std::fabs(M[piv * (n + 1) + c])) piv = r;
      if (std::fabs(M[piv * (n + 1) + c]) < 1e-12) {
        singular = true;
        break;
      }
      for (int j = 0; j <= n; ++j) std::swap(M[c * (n + 1) + j], M[piv * (n + 1) + j]);
      for (int r = 0; r < n; ++r) {
        if (r == c) continue;
        const double f = M[r * (n + 1) + c] / M[c * (n + 1) + c];
        for (int j = c; j <= n; ++j) M[r * (n + 1) + j] -= f * M[c * (n + 1) + j];
      }
    }
    if (!singular) {
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) x[j] = M[j * (n + 1) + n] / M[j * (n + 1) + j];
      bool feasible = true;
      for (int k = 0; k < P && feasible; ++k) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += planes[k][j] * x[j];
        feasible = s <= rhs[k] + 1e-9;
      }
      if (feasible) {
        double obj = 0;
        for (int j = 0; j < n; ++j) obj += p.c[j] * x[j];
        // The isnan test lets the first feasible vertex in, because obj > NaN is false.
        if (std::isnan(best) || obj > best) best = obj;
      }
    }
    // Step to the next increasing choice: find the last position with room, raise it and restart
    // those after it. With n = 2 and P = 4, (0, 3) has its last entry at the maximum, so (1, 2)
    // follows; after (2, 3) no position has room and the search ends.
    int i = n - 1;
    while (i >= 0 && pick[i] == P - n + i) --i;
    if (i < 0) break;
    ++pick[i];
    for (int j = i + 1; j < n; ++j) pick[j] = pick[j - 1] + 1;
  }
  return best;
}

TEST(SimplexSolve, RandomProblemsAgainstVertexEnumeration) {
  std::mt19937 gen(12);
  std::uniform_int_distribution<int> coef(-4, 4), kind(0, 3);
  int feasibleCount = 0, infeasibleCount = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 2 + trial % 3, m0 = 1 + trial % 4;
    Lp p{0, n, {}, {}, std::vector<double>(n), std::vector<double>(n, -kInf), std::vector<double>(n, kInf)};
    std::vector<std::vector<double>> planes;
    std::vector<double> rhs;
    // Each plane goes into the list for the vertex search, but only those with intoA become rows
    // of the solver's problem; the others reach it through lb and ub. Both sides must describe the
    // same region.
    auto addRow = [&](std::vector<double> row, double r, bool intoA) {
      planes.push_back(row);
      rhs.push_back(r);
      if (intoA) {
        p.A.insert(p.A.end(), row.begin(), row.end());
        p.b.push_back(r);
        ++p.m;
      }
    };
    for (int k = 0; k < m0; ++k) {
      std::vector<double> row(n);
      for (auto& v : row) v = coef(gen);
      addRow(row, coef(gen) + 2, true);
    }
    // Duplicated and doubled rows make degenerate and redundant problems.
    if (trial % 3 == 0) {
      std::vector<double> row(p.A.begin(), p.A.begin() + n);
      addRow(row, p.b[0], true);
      for (auto& v : row) v = -2 * v;
      // After row·x <= b this adds row·x >= b, or row·x >= b + 0.5 in odd trials, which
      // contradicts the first row and makes the problem infeasible.
      addRow(row, -2 * p.b[0] - (trial % 2), true);
    }
    for (int j = 0; j < n; ++j) {
      p.c[j] = coef(gen);
      std::vector<double> e(n, 0.0), me(n, 0.0);
      e[j] = 1;
      me[j] = -1;
      const double lo = -static_cast<int>(gen() % 4), hi = 1 + static_cast<int>(gen() % 4);
      switch (kind(gen)) {
        case 0:  // both bounds
          p.lb[j] = lo;
          p.ub[j] = hi;
          addRow(e, hi, false);
          addRow(me, -lo, false);
          break;
        case 1:  // lower bound, upper limit as a row
          p.lb[j] = lo;
          addRow(e, hi, true);
          addRow(me, -lo, false);
          break;
        case 2:  // upper bound only (mirrored), lower limit as a row
          p.ub[j] = hi;
          addRow(e, hi, false);
          addRow(me, -lo, true);
          break;
        default:  // free, boxed by two rows
          addRow(e, hi, true);
          addRow(me, -lo, true);
          break;
      }
    }
    const double want = bestVertex(p, planes, rhs);
    LpResult r = solve(p);
    ASSERT_TRUE(r.ok) << trial;
    if (std::isnan(want)) {
      ++infeasibleCount;
      for (double v : r.x) EXPECT_TRUE(std::isnan(v)) << trial;
      continue;
    }
    ++feasibleCount;
    double obj = 0;
    for (int j = 0; j < n; ++j) obj += p.c[j] * r.x[j];
    // Objectives are compared instead of x, because several points can share the best value. The
    // tolerance leaves room for a perturbed right-hand side.
    EXPECT_NEAR(obj, want, 1e-5) << trial;
    for (size_t k = 0; k < planes.size(); ++k) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += planes[k][j] * r.x[j];
      EXPECT_LE(s, rhs[k] + 1e-5) << trial << " constraint " << k;
    }
  }
  // These counts keep the test from passing on a one-sided mix of problems, with hardly any
  // feasible or infeasible ones among the 600.
  EXPECT_GT(feasibleCount, 100);
  EXPECT_GT(infeasibleCount, 10);
}

}  // namespace
