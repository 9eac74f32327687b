// bodemag, bodephase, sigma and their discrete twins as a user types them:
// the data forms (and the curves that dbodemag and dbodephase draw, which
// have no data form) against scipy and numpy for random stable systems, the
// frequency ranges the figure, the sampling time and the poles choose, the
// drawn Polylines, the phase unwrapping and the room the commands need.
//
// The reference data are frequency_plots_reference.inc, written by
// frequency_plots_reference.py beside this test (run it with /usr/bin/python3
// to write it again); the test runs no python. Values agree within 1e-8
// relative (phases within 1e-8 of max(1, |phase|)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Vec = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;

struct TfCase {
  Vec num, den;
  double Ts;
  Vec w, mag, phase;
};
struct SsCase {
  int n, m, p;
  Vec A, B, C, D;
  double Ts;
  Vec w, mag, phase, sv;
};

#include "tests/lsysplot/frequency_plots_reference.inc"

// A matrix as ORV text, every number written so that it reads back exactly.
std::string matrixText(const Vec& v, int rows, int cols) {
  std::string s = "[";
  char buf[40];
  for (int r = 0; r < rows; ++r) {
    if (r > 0) s += "; ";
    for (int c = 0; c < cols; ++c) {
      std::snprintf(buf, sizeof buf, "%.17g", v[size_t(r) * size_t(cols) + size_t(c)]);
      s += (c > 0 ? ", " : "") + std::string(buf);
    }
  }
  if (rows == 0) s += "zeros(0, 0)";
  return s + "]";
}
std::string rowText(const Vec& v) { return matrixText(v, 1, int(v.size())); }

std::string ssText(const SsCase& c) {
  return matrixText(c.A, c.n, c.n) + ", " + matrixText(c.B, c.n, c.m) + ", " + matrixText(c.C, c.p, c.n) + ", " +
         matrixText(c.D, c.p, c.m);
}

void expectClose(const Vec& actual, const Vec& expected, double rel, bool absFloorOne, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const double scale = absFloorOne ? std::fmax(1.0, std::fabs(expected[i])) : std::fabs(expected[i]);
    EXPECT_LE(std::fabs(actual[i] - expected[i]), rel * scale) << what << " [" << i << "]";
  }
}

// The Polylines of the buffer, in order: their payloads {n, x[n], y[n]}.
std::vector<Vec> polylines(const GraphicsEngine& g) {
  std::vector<Vec> out;
  int32_t index = 0, next = 0;
  DrawElement e{};
  while (readElement(drawBuffer, g.used(), index, &e, &next)) {
    if (e.kind == kElemPolyline) out.emplace_back(e.payload, e.payload + e.length);
    index = next;
  }
  return out;
}
Vec xPart(const Vec& p) { return Vec(p.begin() + 1, p.begin() + 1 + int64_t(p[0])); }
Vec yPart(const Vec& p) { return Vec(p.begin() + 1 + int64_t(p[0]), p.end()); }

TEST(FrequencyPlotsReference, TransferFunctions) {
  LsysEngine g;
  for (size_t i = 0; i < std::size(kTfCases); ++i) {
    const TfCase& c = kTfCases[i];
    const std::string sys = rowText(c.num) + ", " + rowText(c.den);
    const std::string what = "case " + std::to_string(i) + ": " + sys;
    if (c.Ts == 0) {
      kept().clear();
      ASSERT_EQ(g.run("clf; w = " + rowText(c.w) + "; [y, f] = bodemag(" + sys + ", w); keep(y); keep(f); keep(bodephase(" +
                      sys + ", w))"),
                0)
          << what;
      ASSERT_EQ(kept().size(), 3u);
      EXPECT_EQ(kept()[0].cols, 1);
      expectClose(kept()[0].data, c.mag, 1e-8, false, what + " magnitude");
      EXPECT_EQ(kept()[1].data, c.w) << what;
      expectClose(kept()[2].data, c.phase, 1e-8, true, what + " phase");
    } else {
      // The discrete Bode commands have no data form: their curves.
      char ts[40];
      std::snprintf(ts, sizeof ts, "%.17g", c.Ts);
      const std::string args = sys + ", " + ts + ", " + rowText(c.w);
      ASSERT_EQ(g.run("clf; dbodemag(" + args + "); dbodephase(" + args + ")"), 0) << what;
      const std::vector<Vec> curves = polylines(g);
      ASSERT_EQ(curves.size(), 2u) << what;
      EXPECT_EQ(xPart(curves[0]), c.w) << what;
      expectClose(yPart(curves[0]), c.mag, 1e-8, false, what + " magnitude");
      expectClose(yPart(curves[1]), c.phase, 1e-8, true, what + " phase");
    }
  }
}

TEST(FrequencyPlotsReference, StateSpaceModels) {
  LsysEngine g;
  for (size_t i = 0; i < std::size(kSsCases); ++i) {
    const SsCase& c = kSsCases[i];
    const std::string what = "case " + std::to_string(i) + ": " + ssText(c);
    const std::string w = rowText(c.w);
    char ts[40];
    std::snprintf(ts, sizeof ts, "%.17g", c.Ts);
    kept().clear();
    if (c.Ts == 0) {
      ASSERT_EQ(g.run("clf; [s, f] = sigma(" + ssText(c) + ", " + w + "); keep(s); keep(f)"), 0) << what;
    } else {
      ASSERT_EQ(g.run("clf; [s, f] = dsigma(" + ssText(c) + ", " + ts + ", " + w + "); keep(s); keep(f)"), 0) << what;
    }
    ASSERT_EQ(kept().size(), 2u);
    EXPECT_EQ(kept()[0].rows, 6);
    EXPECT_EQ(kept()[0].cols, c.m);
    // Singular values within 1e-8 of the largest one at the point.
    ASSERT_EQ(kept()[0].data.size(), c.sv.size()) << what;
    for (size_t r = 0; r < c.w.size(); ++r) {
      const double top = c.sv[r * size_t(c.m)];
      for (int k = 0; k < c.m; ++k) {
        const size_t i = r * size_t(c.m) + size_t(k);
        EXPECT_LE(std::fabs(kept()[0].data[i] - c.sv[i]), 1e-8 * top) << what << " singular value " << i;
      }
    }
    EXPECT_EQ(kept()[1].data, c.w) << what;
    if (c.m != 1) continue;
    if (c.Ts == 0) {
      ASSERT_EQ(g.run("clf; keep(bodemag(" + ssText(c) + ", " + w + ")); keep(bodephase(" + ssText(c) + ", " + w + "))"),
                0)
          << what;
      ASSERT_EQ(kept().size(), 4u);
      EXPECT_EQ(kept()[2].cols, c.p);
      expectClose(kept()[2].data, c.mag, 1e-8, false, what + " magnitude");
      expectClose(kept()[3].data, c.phase, 1e-8, true, what + " phase");
    } else {
      // One curve an output, drawn.
      const std::string args = ssText(c) + ", " + ts + ", " + w;
      ASSERT_EQ(g.run("clf; dbodemag(" + args + "); dbodephase(" + args + ")"), 0) << what;
      const std::vector<Vec> curves = polylines(g);
      ASSERT_EQ(curves.size(), size_t(2 * c.p)) << what;
      for (int k = 0; k < c.p; ++k) {
        Vec mag, phase;
        for (size_t r = 0; r < c.w.size(); ++r) {
          mag.push_back(c.mag[r * size_t(c.p) + size_t(k)]);
          phase.push_back(c.phase[r * size_t(c.p) + size_t(k)]);
        }
        expectClose(yPart(curves[size_t(k)]), mag, 1e-8, false, what + " magnitude");
        expectClose(yPart(curves[size_t(c.p + k)]), phase, 1e-8, true, what + " phase");
      }
    }
  }
}

// The frequencies of a call without a value vector: 200 points over the
// range that the first rule that applies gives.
TEST(FrequencyPlots, RangeRules) {
  LsysEngine g;
  auto grid = [&](const std::string& line) {
    kept().clear();
    EXPECT_EQ(g.run(line + "; keep(f)"), 0) << line;
    return kept().empty() ? Vec{} : kept()[0].data;
  };
  // 1/(s+1), linear axis: the roots' range 0.1 .. 10 spans more than a
  // decade, so it starts at 0; equal steps by repeated addition.
  Vec f = grid("clf; [y, f] = bodemag(1, [1 1])");
  ASSERT_EQ(f.size(), 200u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[199], 10);
  double v = 0;
  for (int k = 1; k < 199; ++k) EXPECT_EQ(f[size_t(k)], v += 10.0 / 199) << k;
  // Logarithmic axis: 0.1 .. 10, geometric by repeated multiplication.
  f = grid("clf; scale('loglin'); [y, f] = bodemag(1, [1 1])");
  ASSERT_EQ(f.size(), 200u);
  EXPECT_EQ(f[0], 0.1);
  EXPECT_EQ(f[199], 10);
  const double r = std::pow(10 / 0.1, 1.0 / 199);
  v = 0.1;
  for (int k = 1; k < 199; ++k) EXPECT_EQ(f[size_t(k)], v *= r) << k;
  // All poles at 0: to 10, from 1e-3 on a logarithmic axis.
  f = grid("clf; scale('loglog'); [y, f] = bodemag(1, [1 0 0])");
  EXPECT_DOUBLE_EQ(f[0], 1e-3);
  EXPECT_EQ(f[199], 10);
  f = grid("clf; [y, f] = bodemag(1, [1 0 0])");
  EXPECT_EQ(f[0], 0);
  // A state-space model takes the eigenvalues: -2 and -20 give 0.2 .. 200
  // on a logarithmic axis.
  f = grid("clf; scale('loglin'); [y, f] = bodemag([-2 0; 0 -20], [1; 1], [1 1], 0)");
  EXPECT_DOUBLE_EQ(f[0], 0.2);
  EXPECT_DOUBLE_EQ(f[199], 200);
  // Discrete: to pi/Ts; from pi/(1000 Ts) on a logarithmic axis.
  f = grid("clf; [s, f] = dsigma(0.5, 1, 1, 0, 0.5)");
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[199], 2 * kPi);
  f = grid("clf; scale('loglin'); [s, f] = dsigma(0.5, 1, 1, 0, 0.5)");
  EXPECT_EQ(f[0], kPi / 500);
  EXPECT_EQ(f[199], 2 * kPi);
  // Limits given by scale: the visible range, margins included. Limits
  // [-1, 100] show -3.104 .. 102.1: the top is beyond ten times the bottom's
  // size, so the range starts at 0. Limits [-50, 100] show -53.125 ..
  // 103.125 (3.125 = 2 % of the plot area's width in data units): kept.
  f = grid("clf; scale([-1 100 0 1]); [y, f] = bodemag(1, [1 1])");
  EXPECT_EQ(f[0], 0);
  EXPECT_NEAR(f[199], 100 + 101 * 0.02 / 0.96, 1e-9);
  f = grid("clf; scale([-50 100 0 1]); [y, f] = bodemag(1, [1 1])");
  EXPECT_NEAR(f[0], -53.125, 1e-9);
  EXPECT_NEAR(f[199], 103.125, 1e-9);
  // The given limits take precedence over the sampling time.
  f = grid("clf; scale([1 2 0 1]); [s, f] = dsigma(0.5, 1, 1, 0, 0.5)");
  EXPECT_NEAR(f[0], 1 - 0.02 / 0.96, 1e-12);
  // A value vector is taken as it is, in its order, on any axis.
  f = grid("clf; scale('loglog'); [y, f] = bodemag(1, [1 1], [3 1 4 1 5])");
  EXPECT_EQ(f, (Vec{3, 1, 4, 1, 5}));
  kept().clear();
  ASSERT_EQ(g.run("keep(bodemag(1, [1 1], [2; 0]))"), 0);
  EXPECT_DOUBLE_EQ(kept()[0].data[0], 1 / std::sqrt(5.0));
  EXPECT_EQ(kept()[0].data[1], 1);
}

TEST(FrequencyPlots, DiscreteGridEndsAtMinusOne) {
  LsysEngine g;
  // 1/(z - 0.5) with Ts = 0.5 on a linear axis: 0 .. 2 pi rad/s, the first
  // point at z = 1 (gain 2), the last at z = -1 (gain 2/3).
  ASSERT_EQ(g.run("dbodemag(1, [1 -0.5], 0.5)"), 0);
  const std::vector<Vec> curves = polylines(g);
  ASSERT_EQ(curves.size(), 1u);
  const Vec w = xPart(curves[0]), y = yPart(curves[0]);
  ASSERT_EQ(w.size(), 200u);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[199], 2 * kPi);
  EXPECT_EQ(y[0], 2);
  EXPECT_NEAR(y[199], 2.0 / 3, 1e-15);
}

TEST(FrequencyPlots, PhaseIsUnwrapped) {
  LsysEngine g;
  // 1/(s+1)^3 over 0 .. 10: from 0 down to -3 atan(10) without a jump.
  kept().clear();
  ASSERT_EQ(g.run("keep(bodephase(1, [1 3 3 1]))"), 0);
  const Vec& ph = kept()[0].data;
  ASSERT_EQ(ph.size(), 200u);
  EXPECT_EQ(ph[0], 0);
  EXPECT_NEAR(ph[199], -3 * std::atan(10.0), 1e-12);
  for (size_t k = 1; k < ph.size(); ++k) EXPECT_LT(std::fabs(ph[k] - ph[k - 1]), 0.2) << k;
  // The first point is taken near -pi/2: 1/s^2 (phase pi or -pi, by the
  // sign of a zero) starts at -pi and stays there.
  ASSERT_EQ(g.run("keep(bodephase(1, [1 0 0], [1 2]))"), 0);
  EXPECT_EQ(kept()[1].data, (Vec{-kPi, -kPi}));
  // A lag that keeps turning: 1/(s+1)^8 on the default grid (0 .. 10)
  // runs down to -8 atan(10), below -4 pi, without a jump.
  ASSERT_EQ(g.run("keep(bodephase(1, [1 8 28 56 70 56 28 8 1]))"), 0);
  const Vec& lag = kept()[2].data;
  EXPECT_NEAR(lag[199], -8 * std::atan(10.0), 1e-9);
  for (size_t k = 1; k < lag.size(); ++k) EXPECT_LT(std::fabs(lag[k] - lag[k - 1]), 0.5) << k;
}

TEST(FrequencyPlots, DrawnCurvesAndResultShapes) {
  LsysEngine g;
  // Two outputs of one input: one Polyline an output after the
  // SystemElement, the styles of the style string, the limits widened.
  ASSERT_EQ(g.run("bodemag([-1 0; 0 -2], [1; 1], [1 0; 0 2], [0; 0], [1 2 3], 'r,b')"), 0);
  int32_t index = 7, next = 0;
  DrawElement e{};
  ASSERT_TRUE(readElement(drawBuffer, g.used(), index, &e, &next));
  EXPECT_EQ(e.kind, 21);
  index = next;
  const double y1[3] = {1 / std::sqrt(2.0), 1 / std::sqrt(5.0), 1 / std::sqrt(10.0)};
  const double y2[3] = {2 / std::sqrt(5.0), 2 / std::sqrt(8.0), 2 / std::sqrt(13.0)};
  ASSERT_TRUE(readElement(drawBuffer, g.used(), index, &e, &next));
  EXPECT_EQ(g.words(index, 10), (Vec{1, -1, 1, 4, 0xFF0000, 7, 3, 1, 2, 3}));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.word(index + 10 + k), y1[k], 1e-15);
  index = next;
  ASSERT_TRUE(readElement(drawBuffer, g.used(), index, &e, &next));
  EXPECT_EQ(g.words(index, 10), (Vec{1, -1, 1, 1, 0x0000FF, 7, 3, 1, 2, 3}));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.word(index + 10 + k), y2[k], 1e-15);
  EXPECT_EQ(next, g.used());
  EXPECT_EQ(graphicsState.limits[0], 1);
  EXPECT_EQ(graphicsState.limits[1], 3);
  EXPECT_NEAR(graphicsState.limits[2], y1[2], 1e-15);
  EXPECT_NEAR(graphicsState.limits[3], y2[0], 1e-15);
  // Rows of a transfer function: one curve each, the row's curve index.
  ASSERT_EQ(g.run("clf; bodephase([1; 2], [1 1; 1 2], [1 2])"), 0);
  const std::vector<Vec> curves = polylines(g);
  ASSERT_EQ(curves.size(), 2u);
  // sigma of a 2-output, 3-input model: 3 curves, returned as N x 3.
  ASSERT_EQ(g.run("clf; sigma(-1, [1 2 3], [1; 1], zeros(2, 3))"), 0);
  EXPECT_EQ(polylines(g).size(), 3u);
  kept().clear();
  ASSERT_EQ(g.run("clf; keep(sigma(-1, [1 2 3], [1; 1], zeros(2, 3), [0 1]))"), 0);
  EXPECT_EQ(kept()[0].rows, 2);
  EXPECT_EQ(kept()[0].cols, 3);
  // Rank one: sqrt(2) * |[1 2 3]| / |s + 1|, then zeros.
  EXPECT_NEAR(kept()[0].at(0, 0), std::sqrt(28.0), 1e-13);
  EXPECT_NEAR(kept()[0].at(0, 1), 0, 1e-14);
  EXPECT_NEAR(kept()[0].at(1, 0), std::sqrt(14.0), 1e-13);
  // With outputs nothing is drawn and the statement leaves no marker.
  EXPECT_EQ(g.used(), 0);
  // One output: the magnitudes alone.
  ASSERT_EQ(g.run("[a] = bodemag(2, [1 1], [0 1]); keep(a)"), 0);
  EXPECT_EQ(kept()[1].data, (Vec{2, std::sqrt(2.0)}));
  // The discrete Bode commands allow no outputs.
  EXPECT_NE(g.run("a = dbodemag(1, [1 1], 0.1)"), 0);
}

// The room test: the curves, and for a state space the response values and
// the kernel's own scratch; with outputs too (the tail holds the results).
TEST(FrequencyPlots, RoomInTheDrawBuffer) {
  LsysEngine g;
  auto fill = [&](int32_t left) {
    ASSERT_EQ(g.run("clf"), 0);
    g.fillBufferLeaving(left);
  };
  // A transfer function at one frequency needs 2 + 7 doubles (and one more
  // so that the element ends below the capacity).
  fill(9);
  EXPECT_EQ(g.run("a = bodemag(1, [1 1], 1)"), stDrawBufferTooSmall);
  fill(10);
  EXPECT_EQ(g.run("a = bodemag(1, [1 1], 1)"), 0);
  // The default range of a transfer function needs 3 * degree + 1 of scratch.
  fill(7);
  EXPECT_EQ(g.run("a = bodemag(1, [1 3 3 1])"), stDrawBufferTooSmall);
  // sigma of one state, three inputs and outputs at one frequency: three
  // curves of 9, six response doubles and the singular values' scratch of
  // 2*9 + 4*9 + 15 + 1 = 70 doubles: 103 and one more.
  fill(103);
  const int32_t before = g.used();
  EXPECT_EQ(g.run("a = sigma(-1, [1 1 1], [1; 1; 1], zeros(3), 1)"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), before);
  fill(104);
  kept().clear();
  EXPECT_EQ(g.run("keep(sigma(-1, [1 1 1], [1; 1; 1], zeros(3), 1))"), 0);
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_NEAR(kept()[0].data[0], 3 / std::sqrt(2.0), 1e-14);
  // bodemag of the same state with three outputs: 27 + 6 + 2*1*4 + 1.
  fill(42);
  EXPECT_EQ(g.run("a = bodemag(-1, 1, [1; 1; 1], [0; 0; 0], 1)"), stDrawBufferTooSmall);
  fill(43);
  EXPECT_EQ(g.run("a = bodemag(-1, 1, [1; 1; 1], [0; 0; 0], 1)"), 0);
}

}  // namespace
