// The root locus: the assignment of new roots to the branches (optimal
// against greedy, the real-axis and conjugate rules, NaN, fewer roots), the
// tracer on textbook loops against numpy's poles, zeros and real-axis
// meeting points (the stored data of root_locus_reference.py, which these
// tests do not run), its point economy, budget, room and the vanishing
// leading coefficient; then rlocus as typed: the elements it writes, the
// view, its errors and a nearly full draw buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lsysplot/root_locus.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

using Vec = std::vector<double>;
using Words = std::vector<double>;

struct LocusCase {
  const char* name;
  Vec num, den, poleRe, poleIm, zeroRe, zeroIm, realPoints;
};

#include "tests/lsysplot/root_locus_reference.inc"

// ---------------------------------------------------------------------------
// matchRoots and greedyMatchRoots

struct Match {
  double total = 0, md = 0;
  std::vector<int32_t> assignment;
};

Match greedy(const Vec& pr, const Vec& pi, const Vec& nr, const Vec& ni) {
  Match m;
  m.assignment.assign(nr.size(), -2);
  std::vector<int32_t> flags(pr.size() + nr.size());
  m.total = greedyMatchRoots(pr.data(), pi.data(), int32_t(pr.size()), nr.data(), ni.data(), int32_t(nr.size()),
                             m.assignment.data(), flags.data(), &m.md);
  return m;
}

Match optimal(const Vec& pr, const Vec& pi, const Vec& nr, const Vec& ni) {
  Match m;
  m.assignment.assign(nr.size(), -2);
  const size_t n = std::max(pr.size(), nr.size());
  std::vector<int32_t> work(2 * n + 1);
  Vec costs(nr.size() + 1);
  m.total = matchRoots(pr.data(), pi.data(), int32_t(pr.size()), nr.data(), ni.data(), int32_t(nr.size()),
                       m.assignment.data(), work.data(), costs.data(), &m.md);
  return m;
}

TEST(RootMatching, SearchImprovesOnGreedyWithinTheRules) {
  struct Case {
    const char* what;
    Vec pr, pi, nr, ni;
    double greedyTotal;
    std::vector<int32_t> greedyAssignment;
    double total, md;
    std::vector<int32_t> assignment;
  };
  const Case cases[] = {
      // Greedy takes the closest pair 0.9 -> 1 first and pays for it.
      {"real points", {0, 1}, {0, 0}, {0.9, 2.1}, {0, 0}, 2.2, {1, 0}, 2.0, 0.0, {0, 1}},
      // The close pairs would cross the real axis: never assigned.
      {"no crossing", {0, 3}, {0.01, -0.01}, {0, 3}, {-0.01, 0.01}, 6.0, {1, 0}, 6.0, 3.0, {1, 0}},
      // The smallest total (4.5: the pair's lower root to the old complex
      // point, the upper one to a real point) splits a conjugate pair from
      // the conjugate of its previous point and is discarded; greedy (5.5)
      // is beaten by 5.
      {"conjugate pair",
       {0.5, 1.25, 0.25, 0.25},
       {0, 0, 0, -2},
       {1.75, 1.75, 0.75, 0.5},
       {0.25, -0.25, 0, 0},
       5.5,
       {2, 3, 1, 0},
       5.0,
       2.25,
       {0, 1, 2, 3}},
      // Fewer new roots than branches (the zeros at the end of the locus).
      {"fewer roots", {-1, -2}, {0, 0}, {-2.1}, {0}, 0.1, {1}, 0.1, 0.0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Match g = greedy(c.pr, c.pi, c.nr, c.ni);
    EXPECT_NEAR(g.total, c.greedyTotal, 1e-12);
    EXPECT_EQ(g.assignment, c.greedyAssignment);
    const Match m = optimal(c.pr, c.pi, c.nr, c.ni);
    EXPECT_NEAR(m.total, c.total, 1e-12);
    EXPECT_NEAR(m.md, c.md, 1e-12);
    EXPECT_EQ(m.assignment, c.assignment);
  }
}

TEST(RootMatching, NaNGivesTheIdentityAndNoRootsNothing) {
  const Match g = greedy({0, 1, 2}, {0, 0, 0}, {2, std::nan(""), 0}, {0, 0, 0});
  EXPECT_TRUE(std::isnan(g.total));
  EXPECT_EQ(g.md, 0);
  EXPECT_EQ(g.assignment, (std::vector<int32_t>{0, 1, 2}));
  const Match m = optimal({0, 1, 2}, {0, 0, 0}, {2, std::nan(""), 0}, {0, 0, 0});
  EXPECT_TRUE(std::isnan(m.total));
  EXPECT_EQ(m.assignment, (std::vector<int32_t>{0, 1, 2}));
  const Match none = optimal({0, 1}, {0, 0}, {}, {});
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(none.md, 0);
}

// Every admissible assignment by brute force: the smallest total that keeps
// conjugate pairs together, when it is below greedy's, else greedy's.
double bruteForce(const Vec& pr, const Vec& pi, const Vec& nr, const Vec& ni, double greedyTotal) {
  const size_t n = nr.size();
  std::vector<int32_t> perm(pr.size());
  for (size_t j = 0; j < perm.size(); ++j) perm[j] = int32_t(j);
  double best = greedyTotal;
  do {
    double s = 0;
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i) {
      const int32_t j = perm[i];
      ok = ni[i] * pi[j] >= 0;
      s += std::fabs(nr[i] - pr[j]) + std::fabs(ni[i] - pi[j]);
      if (pi[j] == 0 || ni[i] == 0) continue;
      for (size_t k = 0; k < n && ok; ++k)
        if (k != i && nr[k] == nr[i] && ni[k] == -ni[i]) ok = pr[perm[k]] == pr[j] && pi[perm[k]] == -pi[j];
    }
    if (ok && s < best) best = s;
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

TEST(RootMatching, AgreesWithBruteForceOnRandomRootSets) {
  std::srand(11);
  auto q = [] { return double(std::rand() % 13) * 0.25 - 1.5; };
  for (int32_t trial = 0; trial < 400; ++trial) {
    // Roots of real polynomials: real ones and conjugate pairs.
    auto rootSet = [&](size_t n, Vec* re, Vec* im) {
      while (re->size() < n) {
        const double x = q(), y = std::fabs(q());
        if (re->size() + 2 <= n && y != 0) {
          re->insert(re->end(), {x, x});
          im->insert(im->end(), {y, -y});
        } else {
          re->push_back(x);
          im->push_back(0);
        }
      }
    };
    const size_t n = 2 + size_t(trial % 4);
    Vec pr, pi, nr, ni;
    rootSet(n, &pr, &pi);
    rootSet(n, &nr, &ni);
    const Match g = greedy(pr, pi, nr, ni);
    const Match m = optimal(pr, pi, nr, ni);
    SCOPED_TRACE(trial);
    EXPECT_LE(m.total, g.total + 1e-12);
    EXPECT_NEAR(m.total, bruteForce(pr, pi, nr, ni, g.total), 1e-12);
  }
}

TEST(RootMatching, LargeSetsStayWithinTheTryCap) {
  // 40 points at 0 and 40 new roots at 1: every one of the 40! orders has
  // the total 40, so the bound prunes nothing; the search stops at its cap
  // with greedy's assignment, each root to a distinct point.
  const Vec pr(40, 0.0), pi(40, 0.0), nr(40, 1.0), ni(40, 0.0);
  const Match g = greedy(pr, pi, nr, ni);
  const Match m = optimal(pr, pi, nr, ni);
  EXPECT_EQ(g.total, 40);
  EXPECT_EQ(m.total, 40);
  EXPECT_EQ(m.assignment, g.assignment);
  std::vector<int32_t> sorted = m.assignment;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t k = 0; k < 40; ++k) EXPECT_EQ(sorted[size_t(k)], k);
}

// ---------------------------------------------------------------------------
// The tracer

struct Chain {
  Vec x, y;
};

// The chains of a payload; false when it is malformed (beyond L, no -1).
bool readChains(const double* p, int32_t L, std::vector<Chain>* chains) {
  int32_t k = 0;
  while (k < L) {
    const double c = p[k];
    if (c < 0) return k == L - 1;
    const int32_t n = int32_t(c);
    if (k + 1 + 2 * n > L) return false;
    Chain ch;
    ch.x.assign(p + k + 1, p + k + 1 + n);
    ch.y.assign(p + k + 1 + n, p + k + 1 + 2 * n);
    chains->push_back(ch);
    k += 1 + 2 * n;
  }
  return false;
}

struct Traced {
  int32_t L = 0;
  std::vector<Chain> chains;
  bool wellFormed = false;
};

Traced trace(const Vec& num, const Vec& den, double step, double xmin, double xmax, double ymin, double ymax,
             int32_t space = 40000, int32_t budget = -1) {
  const int32_t dd = int32_t(den.size()) - 1;
  Vec out(size_t(space) + 8, 12345.0);
  Traced t;
  t.L = rootLocus(den.data(), dd, num.data(), int32_t(num.size()) - 1, step, xmin, xmax, ymin, ymax, out.data(), space,
                  budget < 0 ? 500 * dd : budget);
  EXPECT_EQ(out[size_t(space)], 12345.0) << "written beyond the room";
  t.wellFormed = t.L >= 1 && t.L <= space && readChains(out.data(), t.L, &t.chains);
  return t;
}

bool contains(const Chain& c, double x, double y, double tol) {
  for (size_t k = 0; k < c.x.size(); ++k)
    if (std::fabs(c.x[k] - x) <= tol && std::fabs(c.y[k] - y) <= tol) return true;
  return false;
}

// The view of these traces, and the step of a 240 x 232 figure showing it.
constexpr double kX0 = -6, kX1 = 2, kY0 = -4, kY1 = 4;
constexpr double kStep = 0.2 * 10 * 8.0 / 207;

TEST(RootLocusTrace, TextbookLoopsStartAtThePolesAndEndAtTheZerosOrOutside) {
  for (const LocusCase& c : kLocusCases) {
    SCOPED_TRACE(c.name);
    const Traced t = trace(c.num, c.den, kStep, kX0, kX1, kY0, kY1);
    ASSERT_TRUE(t.wellFormed);
    const size_t dd = c.den.size() - 1;
    ASSERT_EQ(t.chains.size(), dd);
    // Each chain starts at a different pole.
    std::vector<bool> poleTaken(dd, false);
    for (const Chain& ch : t.chains) {
      bool found = false;
      for (size_t p = 0; p < dd && !found; ++p) {
        if (poleTaken[p] || std::fabs(ch.x[0] - c.poleRe[p]) > 1e-9 || std::fabs(ch.y[0] - c.poleIm[p]) > 1e-9)
          continue;
        poleTaken[p] = found = true;
      }
      EXPECT_TRUE(found) << "starts at (" << ch.x[0] << ", " << ch.y[0] << ")";
    }
    // Each zero ends one chain exactly; the other chains end outside the view.
    size_t atZeros = 0;
    for (const Chain& ch : t.chains) {
      const double x = ch.x.back(), y = ch.y.back();
      bool atZero = false;
      for (size_t z = 0; z < c.zeroRe.size(); ++z) atZero = atZero || (x == c.zeroRe[z] && y == c.zeroIm[z]);
      if (atZero) {
        ++atZeros;
      } else {
        EXPECT_FALSE(kX0 < x && x < kX1 && kY0 < y && y < kY1) << "ends at (" << x << ", " << y << ")";
      }
    }
    EXPECT_EQ(atZeros, c.zeroRe.size());
    // The breakaway and break-in points are in two chains each.
    for (double p : c.realPoints) {
      int32_t chains = 0;
      for (const Chain& ch : t.chains) chains += contains(ch, p, 0, 0.01) ? 1 : 0;
      EXPECT_EQ(chains, 2) << "meeting point " << p;
    }
  }
}

TEST(RootLocusTrace, ExcessPolesLeaveAlongTheAsymptotes) {
  // 1/(s(s+1)(s+2)): asymptotes from the centroid -1 at +-60 and 180 degrees;
  // in a view of +-40 the branches end where the locus is within a few
  // degrees of them.
  const Traced t = trace({1}, {1, 3, 2, 0}, 0.2 * 10 * 80.0 / 207, -40, 40, -40, 40);
  ASSERT_TRUE(t.wellFormed);
  ASSERT_EQ(t.chains.size(), 3u);
  std::vector<double> angles;
  for (const Chain& ch : t.chains) angles.push_back(std::atan2(ch.y.back(), ch.x.back() + 1) * 180 / M_PI);
  std::sort(angles.begin(), angles.end());
  EXPECT_NEAR(angles[0], -60, 3);
  EXPECT_NEAR(angles[1], 60, 3);
  EXPECT_NEAR(std::fabs(angles[2]), 180, 1e-9);
}

TEST(RootLocusTrace, RealAxisBranchesSlideInsteadOfAddingPoints) {
  // A pole-zero pair: the pole, then one point sliding to the zero.
  Traced t = trace({1, 2}, {1, 1}, kStep, kX0, kX1, kY0, kY1);
  ASSERT_TRUE(t.wellFormed);
  ASSERT_EQ(t.chains.size(), 1u);
  EXPECT_EQ(t.chains[0].x, (Vec{-1, -2}));
  EXPECT_EQ(t.chains[0].y, (Vec{0, 0}));
  // One pole going to minus infinity: the pole and the last point, which
  // has left the view.
  t = trace({1}, {1, 1}, kStep, kX0, kX1, kY0, kY1);
  ASSERT_TRUE(t.wellFormed);
  ASSERT_EQ(t.chains[0].x.size(), 2u);
  EXPECT_EQ(t.chains[0].x[0], -1);
  EXPECT_LT(t.chains[0].x[1], kX0);
  // Two real poles: each branch slides to -1.5 and leaves the axis there;
  // its points on the real axis are the pole and -1.5 (twice at most).
  t = trace({1}, {1, 3, 2}, kStep, kX0, kX1, kY0, kY1);
  ASSERT_TRUE(t.wellFormed);
  for (const Chain& ch : t.chains) {
    const auto real = std::count(ch.y.begin(), ch.y.end(), 0.0);
    EXPECT_LE(real, 3);
    EXPECT_GE(ch.x.size(), 10u);  // the complex part has points of its own
  }
}

TEST(RootLocusTrace, RoomAndBudgetBoundThePoints) {
  // No denominator degree, or slots of fewer than 5 doubles: the terminator only.
  Traced t = trace({1}, {2}, kStep, kX0, kX1, kY0, kY1);
  EXPECT_EQ(t.L, 1);
  EXPECT_TRUE(t.chains.empty());
  const int32_t tight = int32_t(rootLocusWork(3)) + 3 * 4;
  t = trace({1}, {1, 3, 2, 0}, kStep, kX0, kX1, kY0, kY1, tight);
  EXPECT_EQ(t.L, 1);
  // Slots of 5 doubles: two points a branch, the room never left.
  t = trace({1}, {1, 3, 2, 0}, kStep, kX0, kX1, kY0, kY1, tight + 3);
  ASSERT_TRUE(t.wellFormed);
  ASSERT_EQ(t.chains.size(), 3u);
  for (const Chain& ch : t.chains) EXPECT_LE(ch.x.size(), 2u);
  // A small room gives fewer points than a large one, within the room.
  const Traced wide = trace({1}, {1, 3, 2, 0}, kStep, kX0, kX1, kY0, kY1);
  t = trace({1}, {1, 3, 2, 0}, kStep, kX0, kX1, kY0, kY1, int32_t(rootLocusWork(3)) + 3 * 41);
  ASSERT_TRUE(t.wellFormed);
  size_t points = 0, widePoints = 0;
  for (const Chain& ch : t.chains) {
    points += ch.x.size();
    EXPECT_LE(ch.x.size(), 20u);
  }
  for (const Chain& ch : wide.chains) widePoints += ch.x.size();
  EXPECT_LT(points, widePoints);
  // The point budget: tracing stops when it is used up.
  t = trace({1}, {1, 3, 2, 0}, kStep, kX0, kX1, kY0, kY1, 40000, 6 * 3 + 1 + 20);
  ASSERT_TRUE(t.wellFormed);
  points = 0;
  for (const Chain& ch : t.chains) points += ch.x.size();
  EXPECT_LE(points, 3u + 14u);
  EXPECT_LT(points, widePoints);
}

TEST(RootLocusTrace, VanishingLeadingCoefficientSendsRootsToInfinity) {
  // num = -s + 1 and den = d0 s + 1 with d0 chosen so that the leading
  // coefficient of (1 - u) den + u num is exactly 0 at u = 0.02, the first
  // gain tried: the root is gone to infinity there (it comes back from plus
  // infinity to the zero 1), and no NaN or infinity enters the chain.
  const double u = 0.02;
  const Vec num = {-1, 1};
  Vec den = {0, 1};
  double P[2] = {1, 1};
  for (double d0 = u / (1 - u) * (1 - 1e-14); d0 < u / (1 - u) * (1 + 1e-14) && P[0] != 0;
       d0 = std::nextafter(d0, 1.0)) {
    den[0] = d0;
    closedLoopPolynomial(den.data(), 1, num.data(), 1, u, P);
  }
  ASSERT_EQ(P[0], 0);
  const Traced t = trace(num, den, kStep, -60, kX1, kY0, kY1);
  ASSERT_TRUE(t.wellFormed);
  ASSERT_EQ(t.chains.size(), 1u);
  const Chain& ch = t.chains[0];
  for (size_t k = 0; k < ch.x.size(); ++k) EXPECT_TRUE(std::isfinite(ch.x[k]) && std::isfinite(ch.y[k])) << k;
  EXPECT_NEAR(ch.x[0], -1 / den[0], 1e-9);
  EXPECT_EQ(ch.x.back(), 1);  // the zero
}

// ---------------------------------------------------------------------------
// rlocus as typed

// The chains of the ContourLevel element at index (which must be one).
std::vector<Chain> elementChains(const GraphicsEngine& g, int32_t index) {
  std::vector<Chain> chains;
  EXPECT_EQ(g.word(index), 7);
  const int32_t L = int32_t(g.word(index + 5));
  EXPECT_EQ(index + 6 + L, g.used());
  EXPECT_TRUE(readChains(drawBuffer + index + 6, L, &chains));
  return chains;
}

// The index of the last element of that kind (-1: none).
int32_t lastElement(const GraphicsEngine& g, int32_t kind) {
  int32_t index = 0, next = 0, at = -1;
  DrawElement e{};
  while (readElement(drawBuffer, g.used(), index, &e, &next)) {
    if (e.kind == kind) at = index;
    index = next;
  }
  return at;
}

size_t pointCount(const std::vector<Chain>& chains) {
  size_t n = 0;
  for (const Chain& ch : chains) n += ch.x.size();
  return n;
}

TEST(RlocusCommand, DrawsTheBranchesAsOneContourLevel) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("rlocus(1, [1 3 2])"), 0);
  EXPECT_EQ(g.words(0, 7), (Words{63, -1, -1, 0, 0, 1, 0}));
  EXPECT_EQ(g.words(7, 12), (Words{39, -1, 1, 0, 0, 6, 0, 2, 1, 1, 3, 2}));
  EXPECT_EQ(g.words(19, 5), (Words{7, -1, 1, 0, 0}));
  const std::vector<Chain> chains = elementChains(g, 19);
  ASSERT_EQ(chains.size(), 2u);
  // From the poles -1 and -2 toward each other, leaving the axis at -1.5.
  EXPECT_EQ(std::min(chains[0].x[0], chains[1].x[0]), -2);
  EXPECT_EQ(std::max(chains[0].x[0], chains[1].x[0]), -1);
  for (const Chain& ch : chains) {
    EXPECT_EQ(ch.y[0], 0);
    EXPECT_TRUE(contains(ch, -1.5, 0, 1e-9));
  }
  // The poles are in the automatic limits.
  EXPECT_EQ(graphicsState.limits[0], -2);
  EXPECT_EQ(graphicsState.limits[1], -1);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);

  // A style string styles the branches.
  ASSERT_EQ(g.run("clf; rlocus([1 2], [1 1], 'r')"), 0);
  const int32_t at = 7 + 12;
  EXPECT_EQ(g.words(at, 5), (Words{7, -1, 1, 4, 0xFF0000}));
  const std::vector<Chain> pair = elementChains(g, at);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0].x, (Vec{-1, -2}));
}

TEST(RlocusCommand, GivenLimitsSetTheViewAndStayAsTheyAre) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([-4 1 -3 3]); rlocus(1, [1 3 2 0])"), 0);
  EXPECT_EQ(graphicsState.limits[0], -4);
  EXPECT_EQ(graphicsState.limits[1], 1);
  EXPECT_EQ(graphicsState.limits[2], -3);
  EXPECT_EQ(graphicsState.limits[3], 3);
  const std::vector<Chain> chains = elementChains(g, lastElement(g, 7));
  ASSERT_EQ(chains.size(), 3u);
  // The branches without zeros run out of the view (5 % wider than the limits).
  for (const Chain& ch : chains) {
    const double x = ch.x.back(), y = ch.y.back();
    EXPECT_TRUE(x < -4.25 || x > 1.3 || y < -3.3 || y > 3.3) << x << ", " << y;
  }
  // The breakaway point of the two branches from 0 and -1.
  int32_t withBreakaway = 0;
  for (const Chain& ch : chains) withBreakaway += contains(ch, kLocusCases[1].realPoints[0], 0, 0.01) ? 1 : 0;
  EXPECT_EQ(withBreakaway, 2);
}

TEST(RlocusCommand, PolesAndZerosWidenOnlyTheAutomaticAxis) {
  GraphicsEngine g;
  // x given by scale, y automatic: the poles -1 +- 2i and the zero -3 widen y only.
  ASSERT_EQ(g.run("scale([-4 1]); rlocus([1 3], [1 2 5])"), 0);
  EXPECT_EQ(graphicsState.limits[0], -4);
  EXPECT_EQ(graphicsState.limits[1], 1);
  EXPECT_NEAR(graphicsState.limits[2], -2, 1e-12);
  EXPECT_NEAR(graphicsState.limits[3], 2, 1e-12);
  const std::vector<Chain> chains = elementChains(g, lastElement(g, 7));
  ASSERT_EQ(chains.size(), 2u);
  // One branch ends at the zero -3, the other leaves to the left.
  const double a = chains[0].x.back(), b = chains[1].x.back();
  EXPECT_EQ(std::max(a, b), -3);
  EXPECT_LT(std::min(a, b), -4);
}

TEST(RlocusCommand, Errors) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"rlocus(0, [1 2])", 51},         // an all-zero numerator has no gain to scale
      {"rlocus([0 0], [1 2 3])", 51},   //
      {"rlocus([1 2 3], [1 2])", 20},   // not proper
      {"rlocus([0 1 1], [0 0 1])", 20}, // proper by widths, not once the zeros are skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g.run(std::string("clf; ") + c.line), c.status);
    EXPECT_EQ(viewUpdateRequest, kViewFigure);
  }
  // Coefficients that are not finite: a locus of whatever the roots are,
  // inside the buffer, in bounded time.
  for (const char* line : {"rlocus([1 NaN], [1 2 3])", "rlocus(1, [1 Inf 2])", "rlocus([1e300 1], [1e-300 1 0])"}) {
    SCOPED_TRACE(line);
    ASSERT_EQ(g.run(std::string("clf; ") + line), 0);
    EXPECT_EQ(elementChains(g, lastElement(g, 7)).size(), 2u);
  }
  // A denominator of degree 0: no branches, the terminator alone.
  ASSERT_EQ(g.run("clf; rlocus(1, [0 0 3])"), 0);
  EXPECT_EQ(g.words(7 + 10, 7), (Words{7, -1, 1, 0, 0, 1, -1}));
  EXPECT_EQ(g.used(), 7 + 10 + 7);
}

TEST(RlocusCommand, NearlyFullBufferGivesFewerPointsNeverAnOverflow) {
  GraphicsEngine g;
  // A view of its own, then a curve that leaves freeDoubles of the buffer.
  auto fillTo = [&](int32_t freeDoubles) {
    ASSERT_EQ(g.run("clf; scale([-3 0 -2 2])"), 0);
    g.fillBufferLeaving(freeDoubles);
  };
  // The SystemElement of 1/(s^2 + 3s + 2) takes 12 doubles; the locus then
  // needs 4 dd + 9 = 17 free ones.
  fillTo(12 + 16);
  EXPECT_EQ(g.run("rlocus(1, [1 3 2])"), 10001);
  EXPECT_EQ(g.used(), kDrawBufferCapacity - 16);  // the SystemElement stays
  fillTo(12 + 17);
  ASSERT_EQ(g.run("rlocus(1, [1 3 2])"), 0);
  EXPECT_EQ(g.words(kDrawBufferCapacity - 17, 7), (Words{7, -1, 1, 0, 0, 1, -1}));
  // With some room the branches get fewer points than with the whole
  // buffer, and the element ends inside the capacity.
  ASSERT_EQ(g.run("clf; scale([-3 0 -2 2]); rlocus(1, [1 3 2])"), 0);
  const size_t roomy = pointCount(elementChains(g, lastElement(g, 7)));
  fillTo(12 + int32_t(rootLocusWork(2)) + 6 + 2 * 31);
  ASSERT_EQ(g.run("rlocus(1, [1 3 2])"), 0);
  EXPECT_LE(g.used(), kDrawBufferCapacity);
  const std::vector<Chain> tight = elementChains(g, lastElement(g, 7));
  ASSERT_EQ(tight.size(), 2u);
  for (const Chain& ch : tight) EXPECT_LE(ch.x.size(), 15u);
  EXPECT_LT(pointCount(tight), roomy);
}

}  // namespace
