// The legend box and the 3-D box.
#include "graphics/legend.h"

#include <cmath>

#include "engine/convert.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "graphics/surface.h"

namespace {

// Computes pixel outlines and hands them to the device's drawPolyline, without which nothing is
// drawn. The legend is laid out directly in pixels from the plot area, measuring the texts first
// because the box width depends on the widest. The 3-D box starts from the axis limits and goes
// through mapPoints. Both paint the white fill first, then the outline, then the contents, since a
// later fill would cover them.
constexpr int32_t kStyleWhiteFill = 23;  // colour index 7 (white) with the fill bit
constexpr int32_t kStyleOutline = 0;     // solid black
constexpr int32_t kStyleHighlight = 4;   // solid red
constexpr int32_t kStyleGridLine = 131;  // cyan, line type "n"

// The end of the line that starts at `from` (the next newline or the end).
int32_t lineEnd(const char* text, int32_t length, int32_t from) {
  // At the end of the text this returns length, so when there are fewer text lines than curves the
  // remaining ones are empty.
  int32_t i = from;
  while (i < length && text[i] != '\n') ++i;
  return i;
}

}  // namespace

void drawLegend(const GraphicsState* gs, int32_t lines, int32_t textLength, const char* text, const double* pairs,
                bool frame, const DrawingDevice* device, DrawingSurface* surface) {
  if (lines < 1 || textLength < 0) return;
  const double cw = device->legendCharWidth, lh = device->legendLineHeight;
  const double x1 = gs->plotArea[1], y0 = gs->plotArea[2], y1 = gs->plotArea[3];

  // 1. Measure.
  double widest = 0, lineH = 0, L = 0;
  if (device->measureText) {
    int32_t start = 0;
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t end = lineEnd(text, textLength, start);
      double w = 0;
      device->measureText(text + start, end - start, &w, &lineH, surface);
      if (w > widest) widest = w;
      start = end < textLength ? end + 1 : end;
    }
    double mHeight = 0;
    device->measureText("M", 1, nullptr, &mHeight, surface);
    // L is the length of the style sample: half the height of an "M" here, one character width
    // without measureText.
    L = mHeight * 0.5;
  } else {
    int32_t start = 0;
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t end = lineEnd(text, textLength, start);
      const double w = (end - start) * cw;
      if (w > widest) widest = w;
      start = end < textLength ? end + 1 : end;
    }
    L = cw;
    // Without measured text a row is as high as the strip between the plot area and the figure's
    // edge.
    lineH = std::fabs(y0 - gs->figureRect[2]);
  }
  if (!device->drawPolyline) return;

  // 2-4. The box.
  const double W = (cw * 1.5 + L) + widest;
  const double ph = frame ? cw : 1.0, pv = frame ? lh : 1.0;
  const double xR = x1 - ph, xL = xR - W;
  double yT, yB, yc, step;
  // Pixel y may grow downwards or upwards; the box hangs from the y0 edge either way, with half of
  // lh as padding above the first row and below the last.
  if (y0 < y1) {
    yT = y0 + pv;
    yB = ((lines * lineH + lh) + y0) + pv;
    yc = ((lh + lineH) * 0.5 + y0) + pv;
    step = lineH;
  } else {
    yT = y0 - pv;
    yB = y0 - ((lines * lineH + lh) + pv);
    yc = y0 - ((lh + lineH) * 0.5 + pv);
    step = -lineH;
  }

  // 5. White, then the black outline.
  const double bx[5] = {xL, xL, xR, xR, xL};
  const double by[5] = {yB, yT, yT, yB, yB};
  const DrawStyle fill{kStyleWhiteFill, 0, 0, 0};
  const DrawStyle outline{kStyleOutline, 0, 0, 0};
  device->drawPolyline(bx, by, 5, &fill, surface);
  device->drawPolyline(bx, by, 5, &outline, surface);

  // 6-7. Samples and texts.
  const double m = frame ? cw * 0.5 : cw * -0.5;
  // Q is the centre of the sample. Continuing the example with a frame and x1 = 300, the box spans
  // 232 to 292, the sample 236 to 244 and the text 248 to 288.
  const double Q = ((x1 - W) - m) + L * 0.5;
  int32_t start = 0;
  for (int32_t i = 0; i < lines; ++i, yc += step) {
    const uint32_t c = uint32_t(clampToInt64(pairs[2 * i + 1]) & 0xFFFFFFFF);
    const DrawStyle s{clampToInt32(pairs[2 * i]), uint8_t((c >> 16) & 255), uint8_t((c >> 8) & 255),
                      uint8_t(c & 255)};
    // The fill bit gives a square. Otherwise the field 0x1E0 decides: below 0xA0 it is a line type
    // and gets a segment, from there on a marker and gets a single point.
    if ((s.styleWord & 0x18) == 0x10) {
      const double h = L * 0.5;
      const double sxs[4] = {Q - h, Q - h, Q + h, Q + h};
      const double sys[4] = {yc - h, yc + h, yc + h, yc - h};
      device->drawPolyline(sxs, sys, 4, &s, surface);
    } else if ((s.styleWord & 0x1E0) < 0xA0) {
      const double sxs[2] = {Q - L * 0.5, Q + L * 0.5};
      const double sys[2] = {yc, yc};
      device->drawPolyline(sxs, sys, 2, &s, surface);
    } else {
      device->drawPolyline(&Q, &yc, 1, &s, surface);
    }
    const int32_t end = lineEnd(text, textLength, start);
    if (device->drawText)
      device->drawText((cw + L) * 0.5 + Q, yc, text + start, end - start, kAlignLeft, nullptr, surface);
    start = end < textLength ? end + 1 : end;
  }
}

void drawBox3D(const GraphicsState* gs, int32_t highlight, const DrawingDevice* device, DrawingSurface* surface) {
  if (!device->drawPolyline) return;
  // 1. The back value of each axis.
  double back[3], front[3];
  for (int32_t a = 0; a < 3; ++a) {
    const double lo = gs->limits[2 * a], hi = gs->limits[2 * a + 1];
    // The back value is the limit away from the camera: limits 0 and 10 with the camera at 25 and
    // the target at 5 give back 0, front 10. The orthographic view looks only at the sign of the
    // camera position.
    if (gs->orthographicView) back[a] = gs->cameraPosition[a] < 0 ? hi : lo;
    else back[a] = gs->cameraPosition[a] >= gs->cameraTarget[a] ? lo : hi;
    front[a] = lo + hi - back[a];
  }
  const double bx = back[0], by = back[1], bz = back[2];
  const double fx = front[0], fy = front[1], fz = front[2];
  // 2-3. The outline of the three back faces, corners behind the camera
  // taking the pixel of the corner before them.
  const double px[7] = {fx, fx, bx, bx, bx, fx, fx};
  const double py[7] = {by, fy, fy, fy, by, by, by};
  const double pz[7] = {bz, bz, bz, fz, fz, fz, bz};
  double X[7], Y[7];
  mapPoints(gs, px, py, pz, 7, X, Y);
  // The first corner has no predecessor, so it takes corner 5, its neighbour on the closed path,
  // or 0 if that is unknown too. This must precede the loop, which copies forward from it.
  if (std::isnan(X[0])) {
    const bool known = !std::isnan(X[5]);
    X[0] = known ? X[5] : 0.0;
    Y[0] = known ? Y[5] : 0.0;
  }
  for (int32_t i = 1; i < 7; ++i) {
    if (!std::isnan(X[i])) continue;
    X[i] = X[i - 1];
    Y[i] = Y[i - 1];
  }
  // 4. White faces, outlined.
  const DrawStyle fill{kStyleWhiteFill, 0, 0, 0};
  const DrawStyle outline{highlight != 0 ? kStyleHighlight : kStyleOutline, 0, 0, 0};
  device->drawPolyline(X, Y, 7, &fill, surface);
  device->drawPolyline(X, Y, 7, &outline, surface);
  // 5. The edges where the back faces meet.
  const DrawStyle grid{kStyleGridLine, 0, 0, 0};
  for (int32_t a = 0; a < 3; ++a) {
    double ex[2], ey[2], ez[2];
    double* e[3] = {ex, ey, ez};
    // Both ends start at the common back corner; then axis a alone is stretched over its full
    // limits.
    for (int32_t k = 0; k < 3; ++k) e[k][0] = e[k][1] = back[k];
    e[a][0] = gs->limits[2 * a];
    e[a][1] = gs->limits[2 * a + 1];
    double EX[2], EY[2];
    mapPoints(gs, ex, ey, ez, 2, EX, EY);
    // An edge with an end that has no pixel is dropped, not patched like the outline.
    if (std::isnan(EX[0]) || std::isnan(EX[1])) continue;
    device->drawPolyline(EX, EY, 2, &grid, surface);
  }
}
