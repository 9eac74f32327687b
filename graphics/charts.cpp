// The chart grids of control engineering: z-plane, s-plane, Hall and Nichols.
#include "graphics/charts.h"

#include <cmath>

#include "engine/convert.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "graphics/surface.h"

namespace {

// Draws the reference curves of the z-plane, s-plane, Hall and Nichols charts directly on a
// drawing device. The public functions bundle their arguments into a ChartPen; the helpers compute
// each curve in data coordinates, convert it with mapPoints and mapLengths, and pass pixels to the
// device. The graphics state is only read. A device may lack drawPolyline or drawEllipse, so these
// are tested before use, in the helper or in the grid function that calls it. Without full, a grid
// is reduced to its basic circle or lines.
constexpr double kPi = 3.14159265358979323846;
// The size of the local point buffers, so drawWithMirror must not get more points. zFrequencyCurve
// also writes index 15 directly and depends on this value.
constexpr int32_t kCurvePoints = 16;

// Borrowed pointers for the length of one call; nothing here is owned.
struct ChartPen {
  const GraphicsState* gs;
  const DrawStyle* style;
  const DrawingDevice* device;
  DrawingSurface* surface;
};

// Does not test drawPolyline; the caller must have done so.
void polyline(const ChartPen& pen, const double* X, const double* Y, int32_t n) {
  pen.device->drawPolyline(X, Y, n, pen.style, pen.surface);
}

// The points mapped and drawn, then their mirror image about the real axis
// (y negated, mapped again, the x pixels kept).
void drawWithMirror(const ChartPen& pen, const double* x, double* y, int32_t n) {
  if (!pen.device->drawPolyline) return;
  double X[kCurvePoints], Y[kCurvePoints];
  mapPoints(pen.gs, x, y, nullptr, n, X, Y);
  polyline(pen, X, Y, n);
  for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
  mapPoints(pen.gs, nullptr, y, nullptr, n, nullptr, Y);
  polyline(pen, X, Y, n);
  // The signs are restored because zDampingCurve continues from the last point of the array.
  for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
}

void drawCircleAt(const ChartPen& pen, double cx, double cy, double r) {
  if (!pen.device->drawEllipse) return;
  double X = 0, Y = 0, RX = 0, RY = 0;
  mapPoints(pen.gs, &cx, &cy, nullptr, 1, &X, &Y);
  // Centre and radii are mapped separately, so unequal axis scales give an ellipse. A mapped
  // length can be negative when an axis runs backwards, hence the absolute values.
  mapLengths(pen.gs, &r, &r, nullptr, 1, &RX, &RY);
  pen.device->drawEllipse(X, Y, std::fabs(RX), std::fabs(RY), pen.style, pen.surface);
}

void drawUnitCircle(const ChartPen& pen) {
  // A circle about 0 has no place on a logarithmic axis.
  if (pen.gs->scaleFlags & (kScaleLogX | kScaleLogY)) return;
  drawCircleAt(pen, 0.0, 0.0, 1.0);
}

void drawHorizontalLineAt(const ChartPen& pen, double y) {
  if (!pen.device->drawPolyline) return;
  double Y = 0;
  mapPoints(pen.gs, nullptr, &y, nullptr, 1, nullptr, &Y);
  // The ends are the pixel edges of the plot area, so the line crosses it whatever the x limits
  // are.
  const double X[2] = {pen.gs->plotArea[0], pen.gs->plotArea[1]};
  const double Ys[2] = {Y, Y};
  polyline(pen, X, Ys, 2);
}

void drawVerticalLineAt(const ChartPen& pen, double x) {
  if (!pen.device->drawPolyline) return;
  double X = 0;
  mapPoints(pen.gs, &x, nullptr, nullptr, 1, &X, nullptr);
  const double Xs[2] = {X, X};
  const double Y[2] = {pen.gs->plotArea[3], pen.gs->plotArea[2]};
  polyline(pen, Xs, Y, 2);
}

void zFrequencyCurve(const ChartPen& pen, double wn) {
  double x[kCurvePoints], y[kCurvePoints];
  // The curve is exp(s) for s = wn * (-sin(theta) + i cos(theta)). It starts on the unit circle at
  // angle wn and moves inward in steps of 6 degrees.
  x[0] = std::cos(wn);
  y[0] = std::sin(wn);
  double theta = 0;
  for (int32_t k = 1; k <= 14; ++k) {
    theta += kPi / 30;
    const double r = std::exp(-(std::sin(theta) * wn));
    x[k] = std::cos(std::cos(theta) * wn) * r;
    y[k] = std::sin(std::cos(theta) * wn) * r;
  }
  // The end at 90 degrees is written exactly, so the curve meets its mirror image on the real
  // axis. For wn = pi/2 it runs from (0, 1) to about (0.208, 0).
  x[15] = std::exp(-wn);
  y[15] = 0;
  drawWithMirror(pen, x, y, kCurvePoints);
}

void zDampingCurve(const ChartPen& pen, double zeta) {
  // Written as a negation so that NaN is refused too.
  if (!(zeta >= 0 && zeta <= 1)) return;
  // The formula below would divide by zero here; the curve becomes the real axis from 0 to 1.
  if (zeta == 1) {
    double x[2] = {0, 1}, y[2] = {0, 0};
    drawWithMirror(pen, x, y, 2);
    return;
  }
  // The shrink factor for one step of 0.05 radians. For zeta = 0.6 it is exp(-0.05 * 0.75), about
  // 0.963; for zeta = 0 it is 1 and the curve stays on the unit circle.
  const double m = std::exp((zeta / std::sqrt(1 - zeta * zeta)) * -0.05);
  const double C = std::cos(0.05) * m, S = std::sin(0.05) * m;
  double x[kCurvePoints], y[kCurvePoints];
  x[0] = 1;
  y[0] = 0;
  // The spiral turns 0.05 radians a step and reaches the negative real axis
  // after about 63 steps; the cap only bounds the loop.
  for (int32_t i = 1, steps = 0; steps < 1000; ++steps) {
    // Ends once the last point lies on the negative real axis. The start (1, 0) also has y = 0 but
    // passes because x is positive.
    if (y[i - 1] <= 0 && !(x[i - 1] > 0)) return;
    x[i] = x[i - 1] * C - y[i - 1] * S;
    y[i] = x[i - 1] * S + y[i - 1] * C;
    if (y[i] < 0) {
      // The step went below the axis, so the point is moved back to where the segment crosses y =
      // 0. The exact 0 set next is what the tests for the end look for.
      x[i] = (x[i] * y[i - 1] - y[i] * x[i - 1]) / (y[i - 1] - y[i]);
      y[i] = 0;
    }
    // A full buffer or the end of the spiral sends out the piece. Its last point becomes the first
    // of the next piece, which leaves no gap.
    if (i == kCurvePoints - 1 || y[i] == 0) {
      drawWithMirror(pen, x, y, i + 1);
      x[0] = x[i];
      y[0] = y[i];
      i = 1;
    } else {
      ++i;
    }
  }
}

void sDampingRay(const ChartPen& pen, double zeta) {
  if (zeta == 0) {
    drawVerticalLineAt(pen, 0.0);
    return;
  }
  if (!pen.device->drawPolyline) return;
  double xl = 0;
  visibleRangeX(pen.gs, &xl, nullptr);
  // For zeta = 0.6 the slope is 0.8 / 0.6. With the left edge at -3 the line runs from (-3, 4)
  // through the origin to (-3, -4).
  const double t = std::sqrt(1 - zeta * zeta) / zeta;
  const double x[3] = {xl, 0, xl};
  const double y[3] = {-(t * xl), 0, t * xl};
  double X[3], Y[3];
  mapPoints(pen.gs, x, y, nullptr, 3, X, Y);
  polyline(pen, X, Y, 3);
}

// The M contour of the Nichols chart, repeated every 2 pi of phase.
void drawNicholsContour(const ChartPen& pen, double M) {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  visibleRangeX(pen.gs, &xmin, &xmax);
  visibleRangeY(pen.gs, &ymin, &ymax);
  // A magnitude is never negative, so nothing can show unless ymax is above 0. The negated form
  // also stops on NaN ranges.
  if (!(ymax > 0 && xmin < xmax && ymin < ymax)) return;
  // Copy k covers the phases from -2 pi (k + 1) to -2 pi k. For a visible range of -5 pi to -2.5
  // pi, k0 is 1 and k1 is 3. At most five copies are drawn, and the difference is taken in 64 bits
  // so that it cannot overflow.
  const int32_t k0 = xmax > 0 ? 0 : clampToInt32(std::floor(xmax * (-1 / (2 * kPi))));
  const int32_t k1 = clampToInt32(std::ceil(xmin * (-1 / (2 * kPi))));
  const int32_t kmax = int64_t(k1) - k0 > 4 ? k0 + 4 : k1;
  const double twoPi = 2 * kPi;
  double P = 0;
  mapLengths(pen.gs, &twoPi, nullptr, nullptr, 1, &P, nullptr);

  double phase[2][kCurvePoints], magnitude[2][kCurvePoints];
  int32_t halves = 0;
  if (M == 1) {
    // M = 1 is the line with real part -0.5, whose smallest magnitude is 0.5. h is the imaginary
    // part at which the magnitude reaches ymax: 1.2 for ymax = 1.3.
    if (!(ymax >= 0.5)) return;
    const double h = std::sqrt(ymax * ymax - 0.25);
    for (int32_t i = 0; i < kCurvePoints; ++i) {
      // Quadratic spacing puts more points near the bend. When h is above 10, the first 15 points
      // are spaced as if h were 10 and the last one jumps to h.
      const double u = (h > 10 && i < 15) ? double(i * i) / 22.5 : (double(i * i) * h) / 225;
      phase[0][i] = std::atan2(u, -0.5) - 2 * kPi;
      magnitude[0][i] = std::sqrt(u * u + 0.25);
    }
    halves = 1;
  } else {
    // Circle of signed radius r about c on the real axis. For M = 2, r = -2/3 and c = -4/3, so it
    // crosses the axis at -2 and -2/3.
    const double r = M / (1 - M * M), c = r * M;
    // The crossings get their phase directly, because atan2 would depend on the sign of a zero
    // imaginary part.
    phase[0][0] = M > 1 ? -kPi : -2 * kPi;
    magnitude[0][0] = std::fabs(c + r);
    phase[1][0] = -kPi;
    magnitude[1][0] = std::fabs(c - r);
    for (int32_t k = 1; k < kCurvePoints; ++k) {
      const double theta = k * kPi / 30;
      const double im = std::sin(theta) * r;
      // The two halves start at opposite crossings and meet after 90 degrees at (c, r), together
      // making one semicircle.
      const double re[2] = {std::cos(theta) * r + c, c - std::cos(theta) * r};
      for (int32_t half = 0; half < 2; ++half) {
        phase[half][k] = std::atan2(im, re[half]) - (M < 1 ? 2 * kPi : 0.0);
        magnitude[half][k] = std::sqrt(im * im + re[half] * re[half]);
      }
    }
    halves = 2;
  }
  for (int32_t half = 0; half < halves; ++half) {
    double X[kCurvePoints], Y[kCurvePoints];
    mapPoints(pen.gs, phase[half], magnitude[half], nullptr, kCurvePoints, X, Y);
    for (int32_t mirror = 0; mirror < 2; ++mirror) {
      if (mirror == 1) {
        // The conjugate half is the reflection about phase -pi. Magnitudes and Y stay the same,
        // while mapping X again also undoes the shifts of the first pass.
        for (double& v : phase[half]) v = -2 * kPi - v;
        mapPoints(pen.gs, phase[half], nullptr, nullptr, kCurvePoints, X, nullptr);
      }
      for (double& v : X) v -= k0 * P;
      for (int32_t k = k0; k <= kmax; ++k) {
        polyline(pen, X, Y, kCurvePoints);
        for (double& v : X) v -= P;
      }
    }
  }
}

}  // namespace

void drawZFrequencyCurve(const GraphicsState* gs, double wn, const DrawStyle* style, const DrawingDevice* device,
                         DrawingSurface* surface) {
  zFrequencyCurve(ChartPen{gs, style, device, surface}, wn);
}

void drawZDampingCurve(const GraphicsState* gs, double zeta, const DrawStyle* style, const DrawingDevice* device,
                       DrawingSurface* surface) {
  zDampingCurve(ChartPen{gs, style, device, surface}, zeta);
}

void drawSFrequencyCircle(const GraphicsState* gs, double wn, const DrawStyle* style, const DrawingDevice* device,
                          DrawingSurface* surface) {
  drawCircleAt(ChartPen{gs, style, device, surface}, 0.0, 0.0, wn);
}

void drawSDampingRay(const GraphicsState* gs, double zeta, const DrawStyle* style, const DrawingDevice* device,
                     DrawingSurface* surface) {
  sDampingRay(ChartPen{gs, style, device, surface}, zeta);
}

void drawZGrid(const GraphicsState* gs, int32_t dampingCount, int32_t frequencyCount, const DrawStyle* style,
               bool full, const DrawingDevice* device, DrawingSurface* surface) {
  if (!device->drawPolyline) return;
  const ChartPen pen{gs, style, device, surface};
  drawUnitCircle(pen);
  if (!full) return;
  const double dz = 1.0 / dampingCount;
  // The bound just below 1 keeps zeta = 1 out despite rounding: a count of 10 gives 0.1 to 0.9. A
  // count of 0 makes the step infinite and draws no curves.
  for (double zeta = dz; zeta < 0.9999; zeta += dz) zDampingCurve(pen, zeta);
  const double dw = kPi / frequencyCount;
  for (double wn = dw; wn <= kPi; wn += dw) zFrequencyCurve(pen, wn);
}

void drawSGrid(const GraphicsState* gs, int32_t dampingCount, int32_t frequencyCount, const DrawStyle* style,
               bool full, const DrawingDevice* device, DrawingSurface* surface) {
  if (!device->drawPolyline) return;
  const ChartPen pen{gs, style, device, surface};
  drawVerticalLineAt(pen, 0.0);
  if (!full) return;
  const double dz = 1.0 / dampingCount;
  for (double zeta = dz; zeta < 0.9999; zeta += dz) sDampingRay(pen, zeta);
  double xl = 0;
  visibleRangeX(gs, &xl, nullptr);
  const double a = std::fabs(xl);
  // W = pi 10^j, the smallest at or above a (the loops end by underflow or
  // overflow for a range at 0 or infinity).
  double W = kPi;
  // Goes down to a value not above a, then back up by tens: a = 20 gives 31.4, a = 0.1 gives
  // 0.314.
  if (kPi > a) {
    do W *= 0.1;
    while (!(W <= a));
  }
  while (W < a) W *= 10;
  // With W = 31.4 and a count of 10 the radii are 3.14, 6.28 and so on up to 31.4.
  for (int32_t k = 1; k <= frequencyCount; ++k) drawCircleAt(pen, 0.0, 0.0, (k * W) / frequencyCount);
}

void drawHallGrid(const GraphicsState* gs, const DrawStyle* style, bool full, const DrawingDevice* device,
                  DrawingSurface* surface) {
  if (!device->drawPolyline || !device->drawEllipse) return;
  const ChartPen pen{gs, style, device, surface};
  drawUnitCircle(pen);
  drawHorizontalLineAt(pen, 0.0);
  if (!full) return;
  const double* L = gs->limits;
  // A tenth of the summed x and y ranges. Circles not larger than this, or at least 25 times as
  // large, are left out: limits of -2..2 on both axes give 0.8 and 20.
  const double size = (((L[1] - L[0]) + L[3]) - L[2]) * 0.1;
  const double big = size * 25;
  drawVerticalLineAt(pen, -0.5);
  static const double kM[6] = {0.2, 5, 0.5, 2, 0.8, 1.25};
  for (double M : kM) {
    // M and 1/M give equal radii on opposite sides of the line at -0.5, which is the contour for M
    // = 1. For M = 1.25 the radius is about 2.22 and the centre about -2.78.
    const double R = M / std::fabs(1 - M * M);
    if (R > size && R < big) drawCircleAt(pen, (M * M) / (1 - M * M), 0.0, R);
  }
  // The phase circle for 90 degrees, drawn without the size test.
  drawCircleAt(pen, -0.5, 0.0, 0.5);
  static const double kPhiDegrees[6] = {75, 60, 45, 30, 20, 10};
  for (double degrees : kPhiDegrees) {
    const double phi = degrees * kPi / 180;
    // Phase circles pass through both 0 and -1. For 30 degrees the radius is 1 and the centres lie
    // at (-0.5, 0.866) and (-0.5, -0.866).
    const double R = 0.5 / std::sin(phi);
    if (!(R > size && R < big)) continue;
    drawCircleAt(pen, -0.5, 0.5 / std::tan(phi), R);
    drawCircleAt(pen, -0.5, -0.5 / std::tan(phi), R);
  }
}

void drawNicholsGrid(const GraphicsState* gs, const DrawStyle* style, bool full, const DrawingDevice* device,
                     DrawingSurface* surface) {
  if (!device->drawPolyline) return;
  const ChartPen pen{gs, style, device, surface};
  // Lines at -pi, -3 pi and on to -9 pi, the axes about which the contour copies are symmetric.
  for (int32_t k = 0; k <= 4; ++k) drawVerticalLineAt(pen, -kPi - 2 * kPi * k);
  drawHorizontalLineAt(pen, 1.0);
  if (!full) return;
  // The entry 1 has to be exact, since drawNicholsContour compares for equality and would
  // otherwise divide by nearly zero.
  static const double kM[7] = {4, 2, 1.4142135623730951, 1, 0.70710678118654757, 0.5, 0.25};
  for (double M : kM) drawNicholsContour(pen, M);
}
