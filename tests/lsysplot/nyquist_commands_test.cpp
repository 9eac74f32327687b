// nyquist, nichols, dnyquist and dnichols as a user types them: the data
// forms at given frequencies against scipy (nyquist_reference.inc, written
// by nyquist_reference.py beside this test; the test runs no python), the
// traced data forms and their output orders, the drawn Polyline and the
// limits it leaves, the refusals (an improper continuous system without
// frequencies) and a nearly full draw buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/status.h"
#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Vec = std::vector<double>;

struct ResponseCase {
  Vec num, den, w, re, im, mag, phase;
};

#include "tests/lsysplot/nyquist_reference.inc"

constexpr double kPi = 3.141592653589793;

// A row vector as ORV text, every double in full.
std::string row(const Vec& v) {
  std::string s = "[";
  char b[40];
  for (size_t k = 0; k < v.size(); ++k) {
    std::snprintf(b, sizeof b, "%s%.17g", k ? " " : "", v[k]);
    s += b;
  }
  return s + "]";
}

// The kept column k (n x 1) as a vector.
Vec column(size_t k) {
  EXPECT_LT(k, kept().size());
  if (k >= kept().size()) return {};
  EXPECT_EQ(kept()[k].cols, 1);
  return kept()[k].data;
}

void expectClose(const Vec& actual, const Vec& expected, const Vec& scale, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t k = 0; k < actual.size(); ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-9 * std::max(1.0, std::fabs(scale[k]))) << what << " " << k;
}

// The Polyline after the BeginMarker and the one SystemElement: x and y.
struct DrawnCurve {
  Vec x, y;
  double style = 0, colour = 0, curve = 0;
};
DrawnCurve drawnCurve(const GraphicsEngine& g) {
  DrawnCurve c;
  int32_t index = 0, next = 0;
  DrawElement e{};
  while (readElement(drawBuffer, g.used(), index, &e, &next)) {
    if (e.kind == kElemPolyline) {
      const double* p = drawBuffer + index + kElemHeaderDoubles;
      const int32_t n = int32_t(p[0]);
      EXPECT_EQ(drawBuffer[index + 5], 2 * n + 1);
      c.x.assign(p + 1, p + 1 + n);
      c.y.assign(p + 1 + n, p + 1 + 2 * n);
      c.curve = drawBuffer[index + 2];
      c.style = drawBuffer[index + 3];
      c.colour = drawBuffer[index + 4];
    }
    index = next;
  }
  EXPECT_EQ(index, g.used());
  return c;
}

TEST(NyquistCommands, ValueVectorAgreesWithScipy) {
  LsysEngine g;
  struct Form {
    const char* nyquist;
    const char* nichols;
    const ResponseCase* cases;
    size_t count;
  };
  const Form forms[] = {
      {"nyquist", "nichols", kContinuousCases, std::size(kContinuousCases)},
      {"dnyquist", "dnichols", kDiscreteCases, std::size(kDiscreteCases)},
  };
  for (const Form& f : forms) {
    for (size_t i = 0; i < f.count; ++i) {
      const ResponseCase& c = f.cases[i];
      SCOPED_TRACE(std::string(f.nyquist) + " case " + std::to_string(i));
      const std::string args = "(" + row(c.num) + ", " + row(c.den) + ", " + row(c.w) + ")";
      kept().clear();
      ASSERT_EQ(g.run(std::string("clf; [a, b, w] = ") + f.nyquist + args + "; keep(a); keep(b); keep(w)"), 0)
          << g.err();
      expectClose(column(0), c.re, c.mag, "Re");
      expectClose(column(1), c.im, c.mag, "Im");
      EXPECT_EQ(column(2), c.w);
      kept().clear();
      ASSERT_EQ(g.run(std::string("clf; [m, ph, w] = ") + f.nichols + args + "; keep(m); keep(ph); keep(w)"), 0)
          << g.err();
      expectClose(column(0), c.mag, c.mag, "|G|");
      expectClose(column(1), c.phase, Vec(c.w.size(), 1.0), "phase");
      EXPECT_EQ(column(2), c.w);
      // Nothing drawn by the data forms.
      EXPECT_EQ(g.used(), 0);
    }
  }
}

TEST(NyquistCommands, OutputCountsChooseTheColumns) {
  LsysEngine g;
  // One output: the frequencies alone; two: the coordinates; any shape of
  // frequency array is taken element by element.
  ASSERT_EQ(g.run("w = nyquist(1, [1 1], [0 1; 2 3]); keep(w)"), 0);
  EXPECT_EQ(column(0), (Vec{0, 1, 2, 3}));
  kept().clear();
  ASSERT_EQ(g.run("[a, b] = nyquist(1, [1 1], [0 1]); keep(a); keep(b)"), 0);
  EXPECT_EQ(column(0), (Vec{1, 0.5}));
  EXPECT_EQ(column(1), (Vec{0, -0.5}));
  kept().clear();
  ASSERT_EQ(g.run("[m, ph] = nichols(1, [1 0], 1); keep(m); keep(ph)"), 0);
  EXPECT_EQ(column(0), Vec{1});
  EXPECT_NEAR(column(1)[0], -kPi / 2, 1e-15);
  // An improper continuous system is evaluated at given frequencies:
  // (j w)^2 / (j w + 1) at w = 1 is -1/(1 + j) = (-1 + j)/2.
  kept().clear();
  ASSERT_EQ(g.run("[a, b] = nyquist([1 0 0], [1 1], 1); keep(a); keep(b)"), 0);
  EXPECT_NEAR(column(0)[0], -0.5, 1e-15);
  EXPECT_NEAR(column(1)[0], 0.5, 1e-15);
}

TEST(NyquistCommands, TracedDataForms) {
  LsysEngine g;
  // 1/(s + 1) traced: from G(0) = 1 at w = 0 to G(inf) = 0 at tan(pi/2),
  // every point on the circle of centre 0.5 through 1 and 0.
  ASSERT_EQ(g.run("clf; [a, b, w] = nyquist(1, [1 1]); keep(a); keep(b); keep(w)"), 0);
  const Vec re = column(0), im = column(1), w = column(2);
  ASSERT_EQ(re.size(), 65u);
  EXPECT_EQ(w.front(), 0);
  EXPECT_EQ(w.back(), std::tan(kPi / 2));
  EXPECT_EQ(re.front(), 1);
  for (size_t k = 0; k < re.size(); ++k) EXPECT_NEAR(std::hypot(re[k] - 0.5, im[k]), 0.5, 1e-12) << k;
  // Two outputs trace the same points without frequencies.
  kept().clear();
  ASSERT_EQ(g.run("[a, b] = nyquist(1, [1 1]); keep(a); keep(b)"), 0);
  EXPECT_EQ(column(0), re);
  EXPECT_EQ(column(1), im);
  // dnyquist runs with Ts = 1: its last point is z = -1 at frequency pi.
  kept().clear();
  ASSERT_EQ(g.run("w = dnyquist(0.5, [1 -0.5]); keep(w); [a, b] = dnyquist(0.5, [1 -0.5]); keep(a); keep(b)"), 0);
  EXPECT_EQ(column(0).front(), 0);
  EXPECT_EQ(column(0).back(), kPi);
  EXPECT_EQ(column(1).back(), 0.5 / -1.5);
  EXPECT_EQ(column(1).front(), 1);
  // Nichols of a third-order lag: magnitude from 1 down, phase falling
  // through -pi without a jump.
  kept().clear();
  ASSERT_EQ(g.run("[m, ph, w] = nichols(1, [1 3 3 1]); keep(m); keep(ph); keep(w)"), 0);
  const Vec m = column(0), ph = column(1), f = column(2);
  ASSERT_GT(m.size(), 10u);
  EXPECT_EQ(m.front(), 1);
  EXPECT_EQ(ph.front(), 0);
  for (size_t k = 1; k < ph.size(); ++k) EXPECT_LE(ph[k], ph[k - 1] + 1e-12) << k;
  EXPECT_LT(ph.back(), -kPi);
  EXPECT_EQ(f.back(), std::tan(kPi / 2));
  // A denominator of degree 0 leaves nothing to trace.
  kept().clear();
  ASSERT_EQ(g.run("[a, b, w] = nyquist(1, 2); keep(a); keep(w)"), 0);
  EXPECT_EQ(kept()[0].rows, 0);
  EXPECT_EQ(kept()[1].rows, 0);
}

TEST(NyquistCommands, DrawnCurveAndItsLimits) {
  LsysEngine g;
  // On a fresh figure: the marker, the SystemElement (kind 15) and the
  // Polyline of the row's style; the limits are the square [-5, 5]^2
  // whatever the curve's size.
  ASSERT_EQ(g.run("nyquist(1, [1 1], 'r')"), 0);
  EXPECT_EQ(g.word(0), 63);
  EXPECT_EQ(g.words(7, 11), (Vec{15, -1, 1, g.word(10), g.word(11), 5, 0, 1, 1, 1, 1}));
  const DrawnCurve c = drawnCurve(g);
  ASSERT_EQ(c.x.size(), 65u);
  EXPECT_EQ(c.curve, 1);
  EXPECT_EQ(c.style, g.word(10));
  EXPECT_EQ(c.colour, g.word(11));
  EXPECT_EQ(c.colour, 0xFF0000);
  EXPECT_EQ(c.x.front(), 1);
  EXPECT_NEAR(c.x.back(), 0, 1e-15);
  EXPECT_EQ((Vec(graphicsState.limits, graphicsState.limits + 4)), (Vec{-5, 5, -5, 5}));
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  ASSERT_EQ(g.run("clf; nyquist(100, [1 1])"), 0);
  EXPECT_EQ((Vec(graphicsState.limits, graphicsState.limits + 4)), (Vec{-5, 5, -5, 5}));
  // dnyquist writes kind 19; two rows draw two curves.
  ASSERT_EQ(g.run("clf; dnyquist([0.5; 1], [1 -0.5; 1 0.25])"), 0);
  EXPECT_EQ(g.word(7), 19);
  int32_t curves = 0, index = 0, next = 0;
  DrawElement e{};
  while (readElement(drawBuffer, g.used(), index, &e, &next)) {
    curves += e.kind == kElemPolyline ? 1 : 0;
    index = next;
  }
  EXPECT_EQ(curves, 2);
  // Given limits: the tracer follows the visible window with a tolerance of
  // two pixels, so the same lag gets more points than on a free figure.
  ASSERT_EQ(g.run("clf; scale([0 1 -0.6 0]); nyquist(1, [1 1])"), 0);
  EXPECT_GT(drawnCurve(g).x.size(), 65u);
}

TEST(NyquistCommands, NicholsLimits) {
  LsysEngine g;
  // A finite static gain: the limits follow the points (phase 0 .. -pi/2
  // and magnitude 1 .. 0 for 1/(s + 1)).
  ASSERT_EQ(g.run("nichols(1, [1 1])"), 0);
  EXPECT_EQ(g.word(7), 16);
  const DrawnCurve c = drawnCurve(g);
  ASSERT_GT(c.x.size(), 2u);
  EXPECT_EQ(graphicsState.limits[1], 0);
  EXPECT_EQ(graphicsState.limits[3], 1);
  // (the phase stops at -1.55, where |G| of the last base step falls below
  // 1e-9 and the phase is held)
  EXPECT_EQ(graphicsState.limits[0], *std::min_element(c.x.begin(), c.x.end()));
  EXPECT_NEAR(graphicsState.limits[0], -1.55, 1e-12);
  EXPECT_EQ(graphicsState.limits[2], 0);
  // An integrator 1/s: the phase span of its points (0 at G(1) = inf, then
  // -pi/2) and magnitudes from the smallest (0 at infinite frequency) up
  // to 5.
  ASSERT_EQ(g.run("clf; nichols(1, [1 0])"), 0);
  EXPECT_NEAR(graphicsState.limits[0], -kPi / 2, 1e-12);
  EXPECT_EQ(graphicsState.limits[1], 0);
  EXPECT_EQ(graphicsState.limits[2], 0);
  EXPECT_EQ(graphicsState.limits[3], 5);
  // dnichols: an integrator at z = 1, and kind 20.
  ASSERT_EQ(g.run("clf; dnichols(1, [1 -1])"), 0);
  EXPECT_EQ(g.word(7), 20);
  EXPECT_EQ(graphicsState.limits[3], 5);
}

TEST(NyquistCommands, RefusalsAndAFullBuffer) {
  LsysEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      // An improper continuous system cannot be traced.
      {"nyquist([1 0 0], [1 1])", stIncompSize},
      {"[a, b] = nichols([1 0 0], [1 1])", stIncompSize},
      // The discrete commands trace an improper z-domain system as it is.
      {"dnyquist([1 0 0], [1 0.5])", stOk},
      // State space is refused by the front end.
      {"nyquist(-1, 1, 1, 0)", stWrongType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.run(std::string("clf; ") + c.line), c.status) << c.line;
  }
  // Tracing room: nyquist needs 800 * denDegree + 10 doubles after its
  // element header (the marker and the 11-double SystemElement come first).
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 6 + 809);
  EXPECT_EQ(g.run("nyquist(1, [1 1])"), stDrawBufferTooSmall);
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 6 + 810);
  EXPECT_EQ(g.run("nyquist(1, [1 1])"), stOk);
  EXPECT_EQ(drawnCurve(g).x.size(), 65u);
  // nichols draws what fits: an empty curve in the last 7 doubles, 10001
  // without them.
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 7);
  EXPECT_EQ(g.run("nichols(1, [1 1])"), stOk);
  EXPECT_EQ(g.used(), kDrawBufferCapacity);
  EXPECT_EQ(drawBuffer[g.used() - 1], 0);  // n = 0
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 6);
  EXPECT_EQ(g.run("nichols(1, [1 1])"), stDrawBufferTooSmall);
  // The empty curve of an integrator has no points to widen the limits by:
  // they stay as the curve before it left them.
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 7);
  const Vec before(graphicsState.limits, graphicsState.limits + 4);
  EXPECT_EQ(g.run("nichols(1, [1 0])"), stOk);
  EXPECT_EQ(drawBuffer[g.used() - 1], 0);
  EXPECT_EQ((Vec(graphicsState.limits, graphicsState.limits + 4)), before);
  // A value vector needs its whole payload: used + L + 6 < capacity.
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 6 + 5 + 1);
  EXPECT_EQ(g.run("nyquist(1, [1 1], [1 2])"), stOk);
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(11 + 6 + 5);
  EXPECT_EQ(g.run("nyquist(1, [1 1], [1 2])"), stDrawBufferTooSmall);
}

}  // namespace
