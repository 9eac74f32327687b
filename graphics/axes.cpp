// The frame, ticks and tick labels of a 2-D figure.
#include "graphics/axes.h"

#include <cmath>

#include "engine/format.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "graphics/surface.h"
#include "graphics/ticks.h"

namespace {

// Ticks are at least the minimum spacing apart, so an axis has a few dozen;
// the cap only bounds the work when rounding stops a walk from advancing.
constexpr int32_t kMaxTicksPerWalk = 100000;

struct AxisPen {
  const GraphicsState* gs;
  const DrawingDevice* device;
  DrawingSurface* surface;
  DrawStyle style;
};

void segment(const AxisPen& pen, double xa, double ya, double xb, double yb) {
  const double xs[2] = {xa, xb};
  const double ys[2] = {ya, yb};
  pen.device->drawPolyline(xs, ys, 2, &pen.style, pen.surface);
}

double pixelX(const GraphicsState* gs, double v) {
  double out = 0;
  mapPoints(gs, &v, nullptr, nullptr, 1, &out, nullptr);
  return out;
}

double pixelY(const GraphicsState* gs, double v) {
  double out = 0;
  mapPoints(gs, nullptr, &v, nullptr, 1, nullptr, &out);
  return out;
}

// A tick of an x axis at pixel column X, on both horizontal edges, pointing
// into the plot area.
void xTick(const AxisPen& pen, double X, double len) {
  const double* a = pen.gs->plotArea;
  const double s = a[2] > a[3] ? 1.0 : -1.0;
  segment(pen, X, a[3], X, a[3] + s * len);
  segment(pen, X, a[2], X, a[2] - s * len);
}

// A tick of a y axis at pixel row Y, on both vertical edges.
void yTick(const AxisPen& pen, double Y, double len) {
  const double* a = pen.gs->plotArea;
  segment(pen, a[0], Y, a[0] + len, Y);
  segment(pen, a[1], Y, a[1] - len, Y);
}

void label(const AxisPen& pen, double x, double y, const char* text, int32_t length, int32_t alignment) {
  pen.device->drawText(x, y, text, length, alignment, nullptr, pen.surface);
}

void valueLabel(const AxisPen& pen, double x, double y, double v, int32_t precision, int32_t alignment) {
  char text[kTickLabelBytes];
  const int32_t n = formatTickLabel(v, precision, text);
  label(pen, x, y, text, n, alignment);
}

// Length of a zero-padded text field (no terminator when it is full).
int32_t fieldLength(const char* field, int32_t size) {
  int32_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return n;
}

// Linear ticks from first by step while below end; each one handed to draw
// with its display value. Stops when rounding no longer advances. For
// labels (snapToZero) a value within 1 % of a step of 0 becomes 0, so that
// the label reads 0 and stepping continues from 0.
template <typename Draw>
void walkLinear(double first, double step, double end, bool snapToZero, Draw&& draw) {
  double v = first;
  for (int32_t k = 0; v < end && k < kMaxTicksPerWalk; ++k) {
    if (snapToZero && std::fabs(v / step) < 0.01) v = 0.0;
    draw(v);
    const double next = v + step;
    if (!(next > v)) break;
    v = next;
  }
}

// The values of a logarithmic pattern walked from the decade base while the
// multiplier is below end (the walk of ticks.h, which stops for a multiplier
// that is not a positive finite number).
template <typename Draw>
void walkPattern(TickPattern pattern, double base, double end, Draw&& draw) {
  LogPatternWalk walk;
  startLogWalk(&walk, pattern, base);
  double t = 0;
  for (int32_t k = 0; k < kMaxTicksPerWalk && nextLogValue(&walk, end, &t); ++k) draw(t);
}

// A logarithmic axis in display values (data times the factor g): logTicks
// over the visible range lo .. hi with labels up to labelEnd, its result
// ignored; minor and major ticks for the values whose data value lies in lo
// .. hi, then, with labels, the labels for those in lo .. labelEnd.
// tick(data value, length) and label(data value, display value) draw.
template <typename Tick, typename Label>
void logAxis(double lo, double hi, double labelEnd, double g, double minRatio, double minorLen, double majorLen,
             bool labels, Tick&& tick, Label&& label) {
  double base = 1.0;
  TickPattern tickPattern = nullptr, majorPattern = nullptr, labelPattern = nullptr;
  logTicks(g * lo, g * hi, g * labelEnd, minRatio, &base, &tickPattern, &majorPattern, &labelPattern);
  walkPattern(tickPattern, base, g * hi, [&](double t) {
    if (lo <= t / g && t / g <= hi) tick(t / g, minorLen);
  });
  walkPattern(majorPattern, base, g * hi, [&](double t) {
    if (lo <= t / g && t / g <= hi) tick(t / g, majorLen);
  });
  if (!labels) return;
  walkPattern(labelPattern, base, g * labelEnd, [&](double t) {
    if (lo <= t / g && t / g <= labelEnd) label(t / g, t);
  });
}

}  // namespace

int32_t formatTickLabel(double v, int32_t precision, char* buffer) {
  int32_t pos = 0;
  formatDouble(buffer, &pos, v, precision, 'K', 0, 1, 0, 0, 0, 0, 0, kTickLabelBytes);
  return pos;
}

void drawAxes(const GraphicsState* gs, int32_t highlight, const DrawingDevice* device, DrawingSurface* surface) {
  if (device == nullptr || device->drawPolyline == nullptr) return;
  AxisPen pen{gs, device, surface, DrawStyle{}};
  pen.style.styleWord = highlight != 0 ? 4 : 0;
  const bool canText = device->drawText != nullptr;

  const double x0 = gs->plotArea[0], x1 = gs->plotArea[1];
  const double y0 = gs->plotArea[2], y1 = gs->plotArea[3];
  const double fx0 = gs->figureRect[0], fy0 = gs->figureRect[2];
  const double cw = gs->charWidth, ch = gs->charHeight;
  const double sx = gs->xScale, sy = gs->yScale, oy = gs->yOffset;
  const double gx = gs->xScaleFactor, gy = gs->yScaleFactor;
  const double ts = gs->tickSpacing;
  const double majorLen = gs->majorTickLength, minorLen = gs->minorTickLength;
  const int32_t flags = gs->scaleFlags;

  // 1. Frame.
  if (gs->frameEdges[0]) {
    segment(pen, x0, y1, x1, y1);
    segment(pen, x0, y0, x1, y0);
  }
  if (gs->frameEdges[1]) {
    segment(pen, x0, y0, x0, y1);
    segment(pen, x1, y0, x1, y1);
  }

  // 2. Visible ranges.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  visibleRangeX(gs, &xmin, &xmax);
  visibleRangeY(gs, &ymin, &ymax);

  // 3. x axis.
  if (gs->axisParts[0]) {
    const int32_t xLabelLength = fieldLength(gs->xLabelText, 16);
    const bool xLabels = gs->axisParts[4] && canText;
    const double labelY = y1 + 0.15 * ch;
    const double leftMargin = x0 - fx0;
    if (!(flags & 1)) {
      const double xEnd = xLabelLength > 0 ? xmax - std::fabs(leftMargin / sx) : xmax;
      double fMinor, sMinor, fMajor, sMajor, fLabel, sLabel;
      if (linearTicks(gx * xmin, gx * xmax, gx * xEnd, (gx / std::fabs(sx)) * ts,
                      ((leftMargin) / std::fabs(sx)) * gx * 4, &fMinor, &sMinor, &fMajor, &sMajor, &fLabel,
                      &sLabel)) {
        walkLinear(fMinor, sMinor, gx * xmax, false, [&](double v) { xTick(pen, pixelX(gs, v / gx), minorLen); });
        walkLinear(fMajor, sMajor, gx * xmax, false, [&](double v) { xTick(pen, pixelX(gs, v / gx), majorLen); });
        if (xLabels) {
          walkLinear(fLabel, sLabel, gx * xEnd, true,
                     [&](double v) { valueLabel(pen, pixelX(gs, v / gx), labelY, v, 3, kAlignTop); });
          label(pen, x1, labelY, gs->xLabelText, xLabelLength, kAlignRight | kAlignTop);
        }
      }
    } else {
      const double xEnd = xLabelLength > 0 ? std::exp(-leftMargin / std::fabs(sx)) * xmax : xmax;
      logAxis(
          xmin, xmax, xEnd, gx, std::exp(ts / std::fabs(sx)), minorLen, majorLen, xLabels,
          [&](double v, double len) { xTick(pen, pixelX(gs, v), len); },
          [&](double v, double t) { valueLabel(pen, pixelX(gs, v), labelY, t, 3, kAlignTop); });
      if (xLabels) label(pen, x1, labelY, gs->xLabelText, xLabelLength, kAlignRight | kAlignTop);
    }
  }

  // 4. y axis.
  if (!gs->axisParts[1]) return;
  const int32_t yLabelLength = fieldLength(gs->yLabelText, 16);
  const bool yLabels = gs->axisParts[5] && canText;
  const double topMargin = y0 - fy0;
  if (!(flags & 2) && !(flags & 0x10)) {
    const double yEnd = yLabelLength > 0 ? ymax - std::fabs(topMargin / sy) : ymax;
    double fMinor, sMinor, fMajor, sMajor, fLabel, sLabel;
    if (!linearTicks(gy * ymin, gy * ymax, gy * yEnd, (gy / std::fabs(sy)) * ts, gy * std::fabs(topMargin / sy) * 3,
                     &fMinor, &sMinor, &fMajor, &sMajor, &fLabel, &sLabel))
      return;
    walkLinear(fMinor, sMinor, gy * ymax, false, [&](double v) { yTick(pen, pixelY(gs, v / gy), minorLen); });
    walkLinear(fMajor, sMajor, gy * ymax, false, [&](double v) { yTick(pen, pixelY(gs, v / gy), majorLen); });
    if (yLabels) {
      walkLinear(fLabel, sLabel, gy * yEnd, true,
                 [&](double v) { valueLabel(pen, x0, pixelY(gs, v / gy), v, 1, kAlignRight); });
      label(pen, x0, y0, gs->yLabelText, yLabelLength, kAlignRight | kAlignTop);
    }
    return;
  }
  if (flags & 2) {
    const double yEnd = yLabelLength > 0 ? std::exp(-std::fabs(topMargin / sy)) * ymax : ymax;
    logAxis(
        ymin, ymax, yEnd, gy, std::exp(ts / std::fabs(sy)), minorLen, majorLen, yLabels,
        [&](double v, double len) { yTick(pen, pixelY(gs, v), len); },
        [&](double v, double t) { valueLabel(pen, x0 - 0.3 * cw, pixelY(gs, v), t, 3, kAlignRight); });
    if (yLabels) label(pen, x0, y0, gs->yLabelText, yLabelLength, kAlignRight | kAlignTop);
    return;
  }

  // dB y axis, in display decibels 20 log10(gy v).
  if (!(ymax > 0.0)) return;
  const double A = 20.0 * std::log10(gy);
  const double B = std::log(gy);
  const double L10 = std::log(10.0);
  const double k = yLabelLength > 0 ? 40.0 : 20.0;
  const double topDb = 20.0 * std::log10(ymax) - (k / L10) * std::fabs(topMargin / sy);
  const double pxPerDb = std::fabs((L10 * sy) * 0.05);
  const double marginDb = std::fabs(topMargin / ((L10 * sy) * 0.05));
  double fMinor, sMinor, fMajor, sMajor, fLabel, sLabel;
  if (!linearTicks(20.0 * std::log10(ymin) + A, 20.0 * std::log10(ymax) + A, A + topDb, ts / pxPerDb, marginDb * 3,
                   &fMinor, &sMinor, &fMajor, &sMajor, &fLabel, &sLabel))
    return;
  const double lnTop = std::log(gy * ymax);
  walkLinear((L10 * fMinor) * 0.05, (L10 * sMinor) * 0.05, lnTop, false,
             [&](double t) { yTick(pen, (t - B) * sy + oy, minorLen); });
  walkLinear((L10 * fMajor) * 0.05, (L10 * sMajor) * 0.05, lnTop, false,
             [&](double t) { yTick(pen, (t - B) * sy + oy, majorLen); });
  if (yLabels) {
    walkLinear(fLabel, sLabel, A + topDb, true,
               [&](double v) { valueLabel(pen, x0, (((v - A) * L10) * sy) * 0.05 + oy, v, 1, kAlignRight); });
    label(pen, x0, y0, gs->yLabelText, yLabelLength, kAlignRight | kAlignTop);
    label(pen, x0, yLabelLength > 0 ? y0 * 2 - fy0 : y0, "[dB]", 4, kAlignRight | kAlignTop);
  }
}

void drawBackground2D(const GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface) {
  if (device == nullptr || device->drawPolyline == nullptr) return;
  if (!gs->axisParts[2] && !gs->axisParts[3]) return;
  AxisPen pen{gs, device, surface, DrawStyle{131, 0, 0, 0}};
  const double x0 = gs->plotArea[0], x1 = gs->plotArea[1];
  const double y0 = gs->plotArea[2], y1 = gs->plotArea[3];
  const double sx = gs->xScale, sy = gs->yScale, oy = gs->yOffset;
  const double gx = gs->xScaleFactor, gy = gs->yScaleFactor;
  const double ts = gs->tickSpacing;
  const int32_t flags = gs->scaleFlags;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  visibleRangeX(gs, &xmin, &xmax);
  visibleRangeY(gs, &ymin, &ymax);
  double fMinor, sMinor, fMajor, sMajor, fLabel, sLabel;

  // Vertical lines at the minor ticks of x.
  const auto xLine = [&](double v) {
    const double X = pixelX(gs, v);
    segment(pen, X, y1, X, y0);
  };
  if ((gs->options & kOptXGrid) && gs->axisParts[2]) {
    if (!(flags & 1)) {
      const double minSpacing = (gx / std::fabs(sx)) * ts;
      if (linearTicks(gx * xmin, gx * xmax, gx * xmax, minSpacing, minSpacing, &fMinor, &sMinor, &fMajor, &sMajor,
                      &fLabel, &sLabel))
        walkLinear(fMinor, sMinor, gx * xmax, false, [&](double v) { xLine(v / gx); });
    } else {
      double base = 1.0;
      TickPattern tick = nullptr, major = nullptr, labels = nullptr;
      logTicks(gx * xmin, gx * xmax, gx * xmax, std::exp(ts / std::fabs(sx)), &base, &tick, &major, &labels);
      walkPattern(tick, base, gx * xmax, [&](double t) {
        if (xmin <= t / gx && t / gx <= xmax) xLine(t / gx);
      });
    }
  }

  // Horizontal lines at the minor ticks of y.
  if (!(gs->options & kOptYGrid) || !gs->axisParts[3]) return;
  const auto yLineAt = [&](double Y) { segment(pen, x0, Y, x1, Y); };
  if (!(flags & 2) && !(flags & 0x10)) {
    const double minSpacing = (gy / std::fabs(sy)) * ts;
    if (linearTicks(gy * ymin, gy * ymax, gy * ymax, minSpacing, minSpacing, &fMinor, &sMinor, &fMajor, &sMajor,
                    &fLabel, &sLabel))
      walkLinear(fMinor, sMinor, gy * ymax, false, [&](double v) { yLineAt(pixelY(gs, v / gy)); });
    return;
  }
  if (flags & 2) {
    double base = 1.0;
    TickPattern tick = nullptr, major = nullptr, labels = nullptr;
    logTicks(gy * ymin, gy * ymax, gy * ymax, std::exp(ts / std::fabs(sy)), &base, &tick, &major, &labels);
    walkPattern(tick, base, gy * ymax, [&](double t) {
      if (ymin <= t / gy && t / gy <= ymax) yLineAt(pixelY(gs, t / gy));
    });
    return;
  }
  // dB: the minor ticks of the decibel range.
  if (!(ymax > 0.0)) return;
  const double A = 20.0 * std::log10(gy);
  const double L10 = std::log(10.0);
  const double minSpacing = ts / std::fabs((L10 * sy) * 0.05);
  if (!linearTicks(20.0 * std::log10(ymin) + A, 20.0 * std::log10(ymax) + A, 20.0 * std::log10(ymax) + A, minSpacing,
                   minSpacing, &fMinor, &sMinor, &fMajor, &sMajor, &fLabel, &sLabel))
    return;
  const double B = std::log(gy);
  walkLinear((L10 * fMinor) * 0.05, (L10 * sMinor) * 0.05, std::log(gy * ymax), false,
             [&](double t) { yLineAt((t - B) * sy + oy); });
}
