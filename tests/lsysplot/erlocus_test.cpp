// erlocus as a user types it: the ErLocus element, the limits it widens by
// the roots, its errors and room, and the shading the renderer draws at
// every render (every pixel of the plot area against the band of the
// measure at the point the renderer samples for it, the mirror rows, the
// default bands and given levels); the measure itself on hand-worked
// points, and the renderer's scratch rule through a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "graphics/mapping.h"
#include "lsysplot/erlocus.h"
#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Words = std::vector<double>;

TEST(ErLocusCommand, ElementAndLimits) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("erlocus([1 0 1], eye(2), [1 2], [1 0 0; 0 1 0])"), 0);
  // No BeginMarker: kind 40, id -1, curve 1; n, c, A, k, the levels
  // squared, then the colour bytes in one double.
  ASSERT_EQ(g.used(), 18);
  EXPECT_EQ(g.words(0, 17), (Words{40, -1, 1, 0, 0, 12, 2, 1, 0, 1, 1, 0, 0, 1, 2, 1, 4}));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(drawBuffer + 17);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0}));
  // The automatic limits take the roots +-j.
  EXPECT_NEAR(graphicsState.limits[0], 0, 1e-12);
  EXPECT_NEAR(graphicsState.limits[1], 0, 1e-12);
  EXPECT_NEAR(graphicsState.limits[2], -1, 1e-12);
  EXPECT_NEAR(graphicsState.limits[3], 1, 1e-12);
  EXPECT_EQ(viewUpdateRequest, kViewFigure);
  // Colour fractions as trunc(255 v), clamped to 0 .. 255 (NaN 0).
  ASSERT_EQ(g.run("clf; erlocus([1 1], 3, [0.5; 2], [0.5 1 0.2; 2 -1 NaN])"), 0);
  EXPECT_EQ(g.words(0, 12), (Words{40, -1, 1, 0, 0, 8, 1, 1, 1, 3, 2, 0.25}));
  EXPECT_EQ(g.word(12), 4);
  bytes = reinterpret_cast<const uint8_t*>(drawBuffer + 13);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{127, 255, 51, 255, 0, 0}));
  // After another command's marker it is appended like any element.
  ASSERT_EQ(g.run("clf; plot([0 1]); erlocus([1 1], 3)"), 0);
  EXPECT_EQ(g.word(0), 63);
}

TEST(ErLocusCommand, ErrorsWriteNothing) {
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"erlocus([1 0 1], eye(2), [1 2])", stTooManyArgin},
      {"erlocus([1 0 1], eye(2), [1 2], [1 0; 0 1])", stBadSize},
      {"erlocus([1 0 1], eye(2), zeros(0, 1), zeros(0, 3))", stBadSize},
      {"erlocus([1 0 1], eye(2), [1 2; 3 4], [1 0 0; 0 1 0])", stNonVector},
      {"erlocus([1 0 1], eye(2), [1 2 3], [1 0 0; 0 1 0])", stIncompSize},
      {"erlocus([1; 0; 1], eye(2))", stNonRowVector},
      {"erlocus(zeros(0, 3), eye(2))", stNonRowVector},
      {"erlocus([1 0], eye(2))", stIncompSize},
      {"erlocus([1 0 1], ones(2, 3))", stIncompSize},
      {"erlocus([1 2], [])", stIncompSize},
      {"erlocus(5, [])", 0},
      {"erlocus([], [])", 0},
      {"erlocus({1}, 1)", stWrongType},
  };
  GraphicsEngine g;
  for (const Case& c : cases) {
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
    EXPECT_EQ(g.used(), 0) << c.line;
  }
  // The room: used + n(n + 3) + 4k + 8 below the capacity (n = 2: 18).
  g.fillBufferLeaving(18);
  const int32_t before = g.used();
  EXPECT_EQ(g.run("erlocus([1 0 1], eye(2))"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), before);
  ASSERT_EQ(g.run("clf"), 0);
  g.fillBufferLeaving(19);
  EXPECT_EQ(g.run("erlocus([1 0 1], eye(2))"), 0);
}

TEST(ErLocusCommand, LeadingZerosOfCLeaveFewerRoots) {
  GraphicsEngine g;
  // c_0 = 0: the limits take the one root -1 of s + 1; the stored c keeps
  // its zero, also after renders (which must find the same pixels).
  ASSERT_EQ(g.run("erlocus([0 1 1], eye(2))"), 0);
  EXPECT_EQ(g.words(6, 4), (Words{2, 0, 1, 1}));
  EXPECT_NEAR(graphicsState.limits[0], -1, 1e-15);
  EXPECT_NEAR(graphicsState.limits[1], -1, 1e-15);
  ASSERT_EQ(g.run("scale([-2 1 -1 1])"), 0);
  ASSERT_EQ(g.render(), 0);
  const std::vector<uint8_t> first(getSurfacePixels(&figureSurface),
                                   getSurfacePixels(&figureSurface) + 240 * 232 * 3);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(std::memcmp(first.data(), getSurfacePixels(&figureSurface), first.size()), 0);
  EXPECT_EQ(g.words(6, 4), (Words{2, 0, 1, 1}));
  // A zero polynomial has no roots: the limits stay empty.
  ASSERT_EQ(g.run("clf; erlocus([0 0 0], eye(2))"), 0);
  EXPECT_EQ(g.used(), 6 + 9);
  EXPECT_EQ(graphicsState.limitMode[0], kLimitNone);
}

// The measure at hand-worked points of z^2 + 1 with A = I: 0 at the roots,
// c(x)^2 / (x^2 + 1) on the real axis, and at z = 2j the change (0, 3).
TEST(ErLocusMeasure, HandWorkedPoints) {
  const double c[3] = {1, 0, 1}, I[4] = {1, 0, 0, 1};
  double work[4];
  EXPECT_EQ(rootPerturbationMeasure(c, I, 2, 0, 1, work), 0);
  EXPECT_EQ(rootPerturbationMeasure(c, I, 2, 0, 0, work), 1);
  EXPECT_DOUBLE_EQ(rootPerturbationMeasure(c, I, 2, 2, 0, work), 25.0 / 5);
  EXPECT_DOUBLE_EQ(rootPerturbationMeasure(c, I, 2, 0, 2, work), 9);
  // Weights: changing c_2 costs A_22^-1 = 1/4 per unit squared: at z = 0
  // the change 1 of c_2 measures 1/4 ... with A = diag(1, 4): 1 / 4.
  const double A[4] = {1, 0, 0, 4};
  EXPECT_DOUBLE_EQ(rootPerturbationMeasure(c, A, 2, 0, 0, work), 0.25);
  // z = 1 + j for z^2 + 1: c = 1 + 2j, v = (1 + j, 1): U = 2, V = 1, W = 1,
  // Q = (4 * 2 + 1 - 2 * 2 * 1) / (2 - 1) = 5.
  EXPECT_DOUBLE_EQ(rootPerturbationMeasure(c, I, 2, 1, 1, work), 5);
}

// The band colour of a measure, as 0xRRGGBB.
uint32_t defaultBand(double Q) {
  if (Q > 4) return 0xFFFFFF;
  if (Q > 1) return 0xCCCCCC;
  if (Q > 0.25) return 0x6666FF;
  if (Q > 0.01) return 0x0000FF;
  return 0x000000;
}
uint32_t redGreenBand(double Q) {
  if (!(Q >= 1)) return 0xFF0000;
  if (!(Q >= 4)) return 0x00FF00;
  return 0xFFFFFF;
}

// Renders c with A = I over x -2 .. 1, y -2 .. 2 and checks every pixel of
// the plot area (less the frame and ticks) against the band of the measure
// at the point the renderer samples for it: column j at xmin + j dx, the
// row r pixels above and below the axis row at r dy (the axis row on the
// axis). Answers the colours met.
std::set<uint32_t> checkShading(GraphicsEngine& g, const double* c, uint32_t (*band)(double)) {
  std::set<uint32_t> seen;
  EXPECT_EQ(g.render(), 0);
  const GraphicsState* gs = &graphicsState;
  double xmin = 0, xmax = 0, dx = 0, dy = 0, axis = 0, ignored = 0;
  const double zero = 0;
  visibleRangeX(gs, &xmin, &xmax);
  unmapLengths(gs, 1, 1, &dx, &dy);
  dy = std::fabs(dy);
  mapPoints(gs, nullptr, &zero, nullptr, 1, &ignored, &axis);
  const int32_t axisRow = int32_t(std::floor(axis + 0.5));
  const int32_t left = int32_t(gs->plotArea[0]);
  const int32_t x0 = int32_t(gs->plotArea[0]) + 5, x1 = int32_t(gs->plotArea[1]) - 5;
  const int32_t y0 = int32_t(gs->plotArea[2]) + 5, y1 = int32_t(gs->plotArea[3]) - 5;
  const double I[4] = {1, 0, 0, 1};
  double work[4];
  double J = 0;
  int32_t mismatches = 0;
  for (int32_t r = 0; axisRow - r >= y0 || axisRow + r <= y1; ++r, J += dy) {
    double x = xmin;
    for (int32_t col = left; col <= x1; ++col, x += dx) {
      if (col < x0) continue;
      const uint32_t expected = band(rootPerturbationMeasure(c, I, 2, x, r == 0 ? 0.0 : J, work));
      for (int32_t row : {axisRow - r, axisRow + r}) {
        if (row < y0 || row > y1) continue;
        const uint32_t got = g.pixel(col, row);
        seen.insert(got);
        if (got != expected && mismatches++ < 5) ADD_FAILURE() << "pixel (" << col << ", " << row << ")";
        // The shading is symmetric about the real axis.
        const int32_t mirror = 2 * axisRow - row;
        if (mirror >= y0 && mirror <= y1) {
          EXPECT_EQ(g.pixel(col, mirror), got);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  return seen;
}

TEST(ErLocusRender, DefaultBandsRoundTheRoots) {
  GraphicsEngine g;
  // Roots -0.5 +- j.
  ASSERT_EQ(g.run("scale([-2 1 -2 2]); erlocus([1 1 1.25], eye(2))"), 0);
  const double c[3] = {1, 1, 1.25};
  const std::set<uint32_t> seen = checkShading(g, c, &defaultBand);
  EXPECT_EQ(seen, (std::set<uint32_t>{0xFFFFFF, 0xCCCCCC, 0x6666FF, 0x0000FF, 0x000000}));
  // The darkest band sits on the roots.
  double px = 0, py = 0;
  const double rx = -0.5, ry = 1;
  mapPoints(&graphicsState, &rx, &ry, nullptr, 1, &px, &py);
  EXPECT_EQ(g.pixel(int32_t(px), int32_t(py)), 0x000000u);
}

TEST(ErLocusRender, GivenLevelsRedGreenWhite) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([-2 1 -2 2]); erlocus([1 1 1.25], eye(2), [1 2], [1 0 0; 0 1 0])"), 0);
  const double c[3] = {1, 1, 1.25};
  const std::set<uint32_t> seen = checkShading(g, c, &redGreenBand);
  EXPECT_EQ(seen, (std::set<uint32_t>{0xFF0000, 0x00FF00, 0xFFFFFF}));
}

TEST(ErLocusRender, RangeAwayFromTheAxisStartsAtTheNearerEdge) {
  GraphicsEngine g;
  // y from 0.5 to 1.5: the axis lies below the plot area and the rows start
  // at the bottom edge; nothing is drawn outside the plot area.
  ASSERT_EQ(g.run("scale([-2 1 0.5 1.5]); erlocus([1 1 1.25], eye(2))"), 0);
  ASSERT_EQ(g.render(), 0);
  const double* a = graphicsState.plotArea;
  auto at = [&](double x, double y) {
    double px = 0, py = 0;
    mapPoints(&graphicsState, &x, &y, nullptr, 1, &px, &py);
    return g.pixel(int32_t(px), int32_t(py));
  };
  EXPECT_EQ(at(-0.5, 1), 0x000000u);   // the root
  EXPECT_EQ(at(-0.5, 0.55), 0x6666FFu);  // Q(-0.5 + 0.5j) = 0.5625
  EXPECT_EQ(at(0.9, 1.45), 0xFFFFFFu);
  const std::set<uint32_t> bands = {0xFFFFFF, 0xCCCCCC, 0x6666FF, 0x0000FF, 0x000000};
  for (int32_t y = int32_t(a[2]) + 5; y < int32_t(a[3]) - 5; ++y)
    for (int32_t x = int32_t(a[0]) + 5; x < int32_t(a[1]) - 5; ++x) EXPECT_EQ(bands.count(g.pixel(x, y)), 1u);
  const int32_t midX = int32_t((a[0] + a[1]) / 2);
  EXPECT_EQ(g.pixel(midX, int32_t(a[3]) + 3), 0xFFFFFFu);
  EXPECT_EQ(g.pixel(midX, int32_t(a[2]) - 3), 0xFFFFFFu);
}

// A device that only records drawImage calls.
struct ImageCall {
  double x, y;
  int32_t count, rows;
};
std::vector<ImageCall>& imageCalls() {
  static std::vector<ImageCall> calls;
  return calls;
}
void recordImage(double x, double y, int32_t count, int32_t rows, const uint8_t*, const uint8_t*, const uint8_t*,
                 DrawingSurface*) {
  imageCalls().push_back({x, y, count, rows});
}

TEST(ErLocusRender, ScratchTooSmallDrawsNothing) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([-2 1 -2 2])"), 0);
  ASSERT_EQ(g.render(), 0);
  DrawingDevice device{};
  device.drawImage = &recordImage;
  const double c[3] = {1, 1, 1.25}, I[4] = {1, 0, 0, 1};
  std::vector<double> scratch(10000);
  imageCalls().clear();
  renderErLocus(c, I, 2, 0, nullptr, nullptr, scratch.data(), int64_t(scratch.size()), &graphicsState, &device,
                &figureSurface);
  ASSERT_FALSE(imageCalls().empty());
  const int32_t W = imageCalls()[0].count;
  // One row a call, from the plot area's left edge, each row above the
  // axis row mirrored below it.
  for (const ImageCall& call : imageCalls()) {
    EXPECT_EQ(call.count, W);
    EXPECT_EQ(call.rows, 1);
    EXPECT_EQ(call.x, graphicsState.plotArea[0]);
  }
  EXPECT_NEAR(W, graphicsState.plotArea[1] - graphicsState.plotArea[0], 1.0);
  // 2n work doubles and three planes of W bytes: one double short draws
  // nothing.
  const int64_t need = (3 * int64_t(W) + 8) / 8 + 4;
  const size_t calls = imageCalls().size();
  imageCalls().clear();
  renderErLocus(c, I, 2, 0, nullptr, nullptr, scratch.data(), need - 1, &graphicsState, &device, &figureSurface);
  EXPECT_TRUE(imageCalls().empty());
  renderErLocus(c, I, 2, 0, nullptr, nullptr, scratch.data(), need, &graphicsState, &device, &figureSurface);
  EXPECT_EQ(imageCalls().size(), calls);
  // Without a drawImage slot nothing happens either.
  DrawingDevice none{};
  renderErLocus(c, I, 2, 0, nullptr, nullptr, scratch.data(), need, &graphicsState, &none, &figureSurface);
}

}  // namespace
