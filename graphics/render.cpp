// Figure refresh and rendering: the whole draw buffer replayed into the
// figure bitmap through a drawing device.
#include "graphics/render.h"

#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "graphics/axes.h"
#include "graphics/charts.h"
#include "graphics/draw_buffer.h"
#include "graphics/image_render.h"
#include "graphics/legend.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"
#include "graphics/surface.h"

// refreshFigure resets this once the bitmap is redrawn and before it calls the view, so a request
// raised inside one of those calls is kept.
int32_t viewUpdateRequest = kViewNothing;

namespace {

// Null means no view is attached, and refreshFigure then just redraws the bitmap. gViewSelf is
// handed back unchanged as the first argument of the callbacks.
const FigureViewOps* gViewOps = nullptr;
void* gViewSelf = nullptr;

// Scratch for mapped coordinates: the free part of the engine's data stack.
struct Scratch {
  // Borrowed, not reserved: the space stays free as far as the stack knows, so results kept here
  // last only until the next element overwrites them.
  double* p = nullptr;
  // Zero when the stack has no room. The drawers below compare their need with it before they
  // write, and skip the element when it does not fit.
  int64_t count = 0;  // doubles
};

// What one element needs while it is drawn.
struct ElementContext {
  GraphicsState* gs;
  const DrawingDevice* device;
  DrawingSurface* surface;
  const Scratch* scratch;
  const DrawStyle* style;
  bool frame;  // the frame flag of the render
};

// A count word of the payload as an integer (the renderer truncates).
int32_t countWord(double v) { return clampToInt32(v); }

// Payload: the count n, then n x values, n y values and, in 3-D, n z values. Four 3-D points need
// 4 * 3 + 1 = 13 doubles; a shorter element is dropped. The 64-bit product keeps a huge n from
// wrapping past the test.
void drawPolylineElement(const ElementContext& e, const double* p, int32_t L, bool threeD) {
  if (!e.device->drawPolyline || L < 1) return;
  const int32_t n = countWord(p[0]);
  if (n < 0 || int64_t(n) * (threeD ? 3 : 2) + 1 > L) return;
  if (2 * int64_t(n) > e.scratch->count) return;
  double* X = e.scratch->p;
  double* Y = X + n;
  mapPoints(e.gs, p + 1, p + 1 + n, threeD ? p + 1 + 2 * n : nullptr, n, X, Y);
  e.device->drawPolyline(X, Y, n, e.style, e.surface);
}

// Draws a*x + b*y = c across the visible range by computing its two end points. It solves for the
// coordinate with the larger coefficient, which keeps the divisor away from zero for nearly
// vertical or horizontal lines. With a = 1, b = 2, c = 4 and x from 0 to 10, y runs from 2 to -3.
void drawInfiniteLine(const ElementContext& e, const double* p, int32_t L) {
  if (!e.device->drawPolyline || L < 3) return;
  const double a = p[0], b = p[1], c = p[2];
  double x[2], y[2];
  if (std::fabs(a) < std::fabs(b)) {
    visibleRangeX(e.gs, &x[0], &x[1]);
    y[0] = (c - a * x[0]) * (1.0 / b);
    y[1] = (c - a * x[1]) * (1.0 / b);
  } else {
    visibleRangeY(e.gs, &y[0], &y[1]);
    x[0] = (c - b * y[0]) * (1.0 / a);
    x[1] = (c - b * y[1]) * (1.0 / a);
  }
  const int32_t flags = e.gs->scaleFlags;
  // Written as a negated "> 0" so that NaN fails too. One unusable end point drops the whole line;
  // it is not shortened to its positive part.
  if ((flags & (1 | 8)) && !(x[0] > 0 && x[1] > 0)) return;
  if ((flags & (2 | 16)) && !(y[0] > 0 && y[1] > 0)) return;
  double X[2], Y[2];
  mapPoints(e.gs, x, y, nullptr, 2, X, Y);
  e.device->drawPolyline(X, Y, 2, e.style, e.surface);
}

// Circles (kind 4, radius pairs (r, r)) and ellipses (kind 5, (rx, ry)).
void drawEllipses(const ElementContext& e, const double* p, int32_t L, bool ellipses) {
  if (!e.device->drawEllipse || L < 1) return;
  // Not on a logarithmic axis; in a 3-D figure lengths have no pixel size.
  if (e.gs->scaleFlags & (1 | 2)) return;
  if (e.gs->threeD) return;
  // Payload: n, the n centre x values, the n centre y values, then n radii for circles or n rx
  // followed by n ry for ellipses.
  const int32_t n = countWord(p[0]);
  if (n < 0 || int64_t(n) * (ellipses ? 4 : 3) + 1 > L) return;
  // Four arrays of n doubles share the scratch: centres and radii, both in x and y.
  if (4 * int64_t(n) > e.scratch->count) return;
  double* CX = e.scratch->p;
  double* CY = CX + n;
  double* RX = CY + n;
  double* RY = RX + n;
  const double* rx = p + 1 + 2 * n;
  // A circle passes the same radii for both directions, so it can come out as an ellipse on screen
  // when the axes are scaled differently.
  const double* ry = ellipses ? p + 1 + 3 * n : rx;
  mapPoints(e.gs, p + 1, p + 1 + n, nullptr, n, CX, CY);
  mapLengths(e.gs, rx, ry, nullptr, n, RX, RY);
  // The absolute value gives the device non-negative radii whatever sign the data or the mapping
  // brings in.
  for (int32_t i = 0; i < n; ++i)
    e.device->drawEllipse(CX[i], CY[i], std::fabs(RX[i]), std::fabs(RY[i]), e.style, e.surface);
}

// Payload: flag bits (1 horizontal, 2 own bases), the bar width, n, then n positions, n values
// and, with bit 2, n bases. Without bases the bars start at 0. No scratch is needed, since bars
// are mapped one at a time in local arrays.
void drawBars(const ElementContext& e, const double* p, int32_t L) {
  if (!e.device->drawPolyline || L < 3) return;
  const int32_t flags = countWord(p[0]);
  const bool horizontal = (flags & 1) != 0;
  const bool bases = (flags & 2) != 0;
  const double width = p[1];
  const int32_t n = countWord(p[2]);
  if (n < 0 || 3 + int64_t(n) * (bases ? 3 : 2) > L) return;
  const double* pos = p + 3;
  const double* val = p + 3 + n;
  // Without bit 2 this may point past the element, so it is read only under the bases test in the
  // loop.
  const double* base = p + 3 + 2 * n;
  const double half = width * 0.5;
  for (int32_t i = 0; i < n; ++i) {
    // The bar is centred on its position: position 3 with width 0.8 spans 2.6 to 3.4. The fifth
    // corner repeats the first to close the outline.
    const double p0 = pos[i] - half;
    const double p1 = p0 + width;
    const double b = bases ? base[i] : 0.0;
    const double v = val[i];
    double xs[5], ys[5];
    if (!horizontal) {
      const double x[5] = {p0, p1, p1, p0, p0};
      const double y[5] = {b, b, v, v, b};
      std::memcpy(xs, x, sizeof xs);
      std::memcpy(ys, y, sizeof ys);
    } else {
      const double x[5] = {b, b, v, v, b};
      const double y[5] = {p0, p1, p1, p0, p0};
      std::memcpy(xs, x, sizeof xs);
      std::memcpy(ys, y, sizeof ys);
    }
    double X[5], Y[5];
    mapPoints(e.gs, xs, ys, nullptr, 5, X, Y);
    e.device->drawPolyline(X, Y, 5, e.style, e.surface);
  }
}

// The payload is a chain of pieces, each a count m followed by m x and m y values. A malformed
// piece ends the walk, but the pieces before it stay drawn.
void drawContourLevel(const ElementContext& e, const double* p, int32_t L) {
  if (!e.device->drawPolyline) return;
  int64_t k = 0;
  while (k < L) {
    const int32_t m = countWord(p[k]);
    if (m < 0) return;
    if (k + 1 + 2 * int64_t(m) > L) return;
    if (2 * int64_t(m) > e.scratch->count) return;  // the rest of the element is skipped
    double* X = e.scratch->p;
    double* Y = X + m;
    mapPoints(e.gs, p + k + 1, p + k + 1 + m, nullptr, m, X, Y);
    e.device->drawPolyline(X, Y, m, e.style, e.surface);
    // A piece of 3 points takes 7 doubles. Even an empty piece advances by one, so the loop ends.
    k += 2 * int64_t(m) + 1;
  }
}

// Triangles (3 vertex numbers a polygon) and quads (4).
void drawMesh(const ElementContext& e, const double* p, int32_t L, int32_t corners) {
  // Payload: p[0] is not used here, p[1] is the vertex count n, then come n x, n y and n z values,
  // the polygon count, and the vertex numbers packed as 32-bit integers. With 4 vertices and 2
  // triangles the count is p[14], the numbers start at p[15] and fill 3 doubles, so L must be at
  // least 18.
  if (!e.device->drawPolyline || L < 2) return;
  const int32_t n = countWord(p[1]);
  // Must come before the polygon count is read, because that count sits behind the 3n coordinates.
  if (n < 0 || 3 * int64_t(n) + 3 > L) return;
  const int32_t count = countWord(p[3 * int64_t(n) + 2]);
  if (count < 0) return;
  // Rounded up to whole doubles below: one triangle has 12 bytes and takes 2.
  const int64_t indexBytes = int64_t(count) * corners * 4;
  if (3 * int64_t(n) + 3 + (indexBytes + 7) / 8 > L) return;
  if (2 * int64_t(n) > e.scratch->count) return;
  double* X = e.scratch->p;
  double* Y = X + n;
  // All vertices are mapped once up front, since polygons share them.
  mapPoints(e.gs, p + 2, p + 2 + n, p + 2 + 2 * int64_t(n), n, X, Y);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p + 3 * int64_t(n) + 3);
  for (int32_t t = 0; t < count; ++t) {
    double xs[5], ys[5];
    bool skip = false;
    for (int32_t c = 0; c < corners && !skip; ++c) {
      int32_t v = 0;
      std::memcpy(&v, bytes + (int64_t(t) * corners + c) * 4, 4);
      // Vertex numbers count from 0. The range test has to precede the look at X[v]; one bad
      // number or NaN corner drops that polygon alone.
      if (v < 0 || v >= n || std::isnan(X[v])) {
        skip = true;
        break;
      }
      xs[c] = X[v];
      ys[c] = Y[v];
    }
    if (skip) continue;
    // Closes the outline; with quads this fills the fifth and last slot.
    xs[corners] = xs[0];
    ys[corners] = ys[0];
    e.device->drawPolyline(xs, ys, corners + 1, e.style, e.surface);
  }
}

// Payload: x, y, z, alignment, byte length, then the text. The z slot is present in 2-D as well
// but ignored there, so the later offsets are the same for both kinds. A text of 9 bytes takes 2
// doubles, hence L of at least 7.
void drawTextElement(const ElementContext& e, const double* p, int32_t L, bool threeD) {
  if (!e.device->drawText || L < 5) return;
  const int32_t alignment = countWord(p[3]);
  const int32_t length = countWord(p[4]);
  if (length < 0 || 5 + (int64_t(length) + 7) / 8 > L) return;
  if (e.scratch->count < 2) return;
  double* X = e.scratch->p;
  double* Y = X + 1;
  mapPoints(e.gs, p, p + 1, threeD ? p + 2 : nullptr, 1, X, Y);
  e.device->drawText(X[0], Y[0], reinterpret_cast<const char*>(p + 5), length, alignment, nullptr, e.surface);
}

void drawSetFont(const ElementContext& e, const double* p, int32_t L) {
  if (!e.device->selectFont || L < 2) return;
  // The family name: NUL-terminated from p[2], read only within the element.
  char family[64];
  const char* bytes = reinterpret_cast<const char*>(p + 2);
  // With L = 2 there is no room and the family becomes the empty string. Longer names are cut to
  // 63 bytes, leaving space for the terminator.
  const int64_t room = int64_t(L - 2) * 8;
  int32_t n = 0;
  while (n < room && n < int32_t(sizeof family) - 1 && bytes[n] != 0) ++n;
  std::memcpy(family, bytes, size_t(n));
  family[n] = 0;
  // The text colour is the header colour, as the element's DrawStyle holds it.
  const uint8_t rgb[3] = {e.style->red, e.style->green, e.style->blue};
  // Goes through 64 bits because a flag word with its top bit set does not fit an int32 and would
  // be clamped to a different pattern.
  const uint32_t flags = uint32_t(clampToInt64(p[1]) & 0xFFFFFFFF);
  e.device->selectFont(family, p[0], flags, rgb, e.surface);
}

// The whole chart grids, drawn only at a chart-grid level of the options.
void drawChartGrid(const ElementContext& e, int32_t kind) {
  // Either option bit turns the grids on; the full one also selects the full form, even when set
  // alone.
  const int32_t options = e.gs->options;
  if (!(options & (kOptChartGrid | kOptFullChartGrid))) return;
  const bool full = (options & kOptFullChartGrid) != 0;
  switch (kind) {
    case kElemZGrid: drawZGrid(e.gs, 10, 10, e.style, full, e.device, e.surface); break;
    case kElemSGrid: drawSGrid(e.gs, 10, 10, e.style, full, e.device, e.surface); break;
    case kElemHGrid: drawHallGrid(e.gs, e.style, full, e.device, e.surface); break;
    default: drawNicholsGrid(e.gs, e.style, full, e.device, e.surface); break;
  }
}

// One damping or frequency curve of a chart grid, whatever the options say.
void drawChartCurve(const ElementContext& e, int32_t kind, const double* p, int32_t L) {
  if (L < 1) return;
  switch (kind) {
    case kElemZGridFrequencies: drawZFrequencyCurve(e.gs, p[0], e.style, e.device, e.surface); break;
    case kElemZGridDampings: drawZDampingCurve(e.gs, p[0], e.style, e.device, e.surface); break;
    case kElemSGridFrequencies: drawSFrequencyCircle(e.gs, p[0], e.style, e.device, e.surface); break;
    default: drawSDampingRay(e.gs, p[0], e.style, e.device, e.surface); break;
  }
}

// The legend, with the option "legend": lines, text length, the pairs and
// the text, read only within the element.
void drawLegendElement(const ElementContext& e, const double* p, int32_t L) {
  // Payload: p[0] is not read here, p[1] is the number of lines, p[2] the text length, then two
  // doubles a line and the text. Two lines with 12 bytes of text need 3 + 4 + 2 = 9 doubles.
  if (!(e.gs->options & kOptLegend) || L < 3) return;
  const int32_t lines = countWord(p[1]);
  const int32_t length = countWord(p[2]);
  if (lines < 1 || length < 0) return;
  if (3 + 2 * int64_t(lines) + (int64_t(length) + 7) / 8 > L) return;
  drawLegend(e.gs, lines, length, payloadBytes(p + 3 + 2 * int64_t(lines)), p + 3, e.frame, e.device,
             e.surface);
}

// L counts the payload without its header, which is why the drawers can compare it directly with
// indices into p.
void drawElement(const ElementContext& e, int32_t kind, const double* h, int32_t L) {
  const double* p = h + kElemHeaderDoubles;
  switch (kind) {
    case kElemPolyline: drawPolylineElement(e, p, L, false); break;
    case kElemPolyline3D: drawPolylineElement(e, p, L, true); break;
    case kElemInfiniteLine: drawInfiniteLine(e, p, L); break;
    case kElemCircles: drawEllipses(e, p, L, false); break;
    case kElemEllipses: drawEllipses(e, p, L, true); break;
    case kElemBars: drawBars(e, p, L); break;
    case kElemContourLevel: drawContourLevel(e, p, L); break;
    case kElemTriangles: drawMesh(e, p, L, 3); break;
    case kElemQuads: drawMesh(e, p, L, 4); break;
    case kElemText: drawTextElement(e, p, L, false); break;
    case kElemText3D: drawTextElement(e, p, L, true); break;
    case kElemSetFont: drawSetFont(e, p, L); break;
    case kElemResetFont:
      if (e.device->selectFont) e.device->selectFont(nullptr, 0.0, 0, nullptr, e.surface);
      break;
    case kElemZGrid:
    case kElemSGrid:
    case kElemHGrid:
    case kElemNGrid: drawChartGrid(e, kind); break;
    case kElemZGridFrequencies:
    case kElemZGridDampings:
    case kElemSGridFrequencies:
    case kElemSGridDampings: drawChartCurve(e, kind, p, L); break;
    case kElemLegend: drawLegendElement(e, p, L); break;
    case kElemImage: drawImageElement(e.gs, p, L, e.scratch->p, e.scratch->count, e.device, e.surface); break;
    case kElemErLocus:
      // The renderer is looked up at draw time; when none is wired, the element is stepped over
      // like an unknown kind.
      if (const ErLocusRenderer renderErLocus = wiredErLocusRenderer())
        renderErLocus(p, L, e.scratch->p, e.scratch->count, e.gs, e.device, e.surface);
      break;
    // Kinds that are never drawn (10, 13 to 39, 49, 63 and unassigned codes)
    // are stepped over.
    default: break;
  }
}

}  // namespace

// Keeps the two pointers without copying the table, so both must stay valid until they are
// replaced. Null ops detaches the view.
void setFigureView(const FigureViewOps* ops, void* self) {
  gViewOps = ops;
  gViewSelf = self;
}

// Sizes the layout from the device's own character "0", or 10 x 12 when it cannot measure. A
// device without measureText still supplies its margins; the fixed ones apply only without a
// device.
void setFigureMetrics(GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface) {
  if (device != nullptr && device->measureText != nullptr) {
    double w = 0, h = 0;
    device->measureText("0", 1, &w, &h, surface);
    setCharSize(gs, w, h);
  } else {
    setCharSize(gs, 10.0, 12.0);
  }
  if (device != nullptr)
    setMargins(gs, device->marginLeft, device->marginRight, device->marginTop, device->marginBottom);
  else setMargins(gs, 5.0, 0.5, 1.5, 1.5);
}

// Paints back to front: white, plot area background, elements in buffer order, then axes and
// title. Without pixels, draw buffer or device it returns and leaves the bitmap as it was.
void renderFigure(EngineContext* ctx, const DrawingDevice* device) {
  DrawingSurface* surface = &figureSurface;
  GraphicsState* gs = &graphicsState;
  if (!surfaceHasPixels(surface) || drawBuffer == nullptr || device == nullptr) return;

  Scratch scratch;
  int32_t bytes = 0;
  void* start = nullptr;
  freeDataSpace(ctx, &bytes, &start);
  scratch.p = static_cast<double*>(start);
  scratch.count = start != nullptr && bytes > 0 ? bytes / 8 : 0;

  // Decided once here, so that background, legend and axes agree within one render.
  const bool frame = gs->mappingValid && (gs->options & 0x8000) != 0;
  setFigureMetrics(gs, device, surface);
  const SurfaceColor white = fixedColors[kColorWhite];
  // clearSurface fills just the current clip rectangle, so the whole bitmap turns white only if
  // the clip was reset beforehand, as the end of this function does.
  clearSurface(surface, &white);

  const double* a = gs->plotArea;
  if (device->setClip) device->setClip(a[0], a[1], a[2], a[3], surface);
  if (device->eraseRect) device->eraseRect(a[0], a[1], a[2], a[3], frame ? kEraseFill : 2, surface);
  // With the frame: the 3-D box of a 3-D figure, else the background grid
  // lines of a 2-D one.
  if (frame) {
    if (gs->threeD) drawBox3D(gs, 0, device, surface);
    else drawBackground2D(gs, device, surface);
  }

  // A header that points outside the used part ends the walk.
  const int32_t used = drawBufferUsed < drawBufferCapacity ? drawBufferUsed : drawBufferCapacity;
  DrawElement element;
  // The style is rebuilt from zero for each element, so nothing carries over from the one before.
  for (int32_t i = 0, next = 0; readElement(drawBuffer, used, i, &element, &next); i = next) {
    DrawStyle style{};
    style.styleWord = element.styleWord;
    // The colour word is 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. The casts drop the
    // higher bits.
    style.red = uint8_t(element.color >> 16);
    style.green = uint8_t(element.color >> 8);
    style.blue = uint8_t(element.color);
    const ElementContext e{gs, device, surface, &scratch, &style, frame};
    drawElement(e, element.kind, element.header, element.length);
  }

  // Elements were held to the plot area; axes and title reach outside it, so the clip widens to
  // the figure rectangle first.
  if (device->resetClip) device->resetClip(surface);
  const double* f = gs->figureRect;
  if (device->setClip) device->setClip(f[0], f[1], f[2], f[3], surface);
  if (frame && !gs->threeD) drawAxes(gs, 0, device, surface);
  // The length scan is bounded by the array, so a title that fills it needs no terminator. Its y
  // lies midway between f[2] and a[2]: 0 and 30 give 15.
  if ((gs->options & 0x10000) && gs->titleText[0] != 0 && device->drawText) {
    int32_t n = 0;
    while (n < int32_t(sizeof gs->titleText) && gs->titleText[n] != 0) ++n;
    device->drawText(a[0], (f[2] + a[2]) * 0.5, gs->titleText, n, kAlignLeft, nullptr, surface);
  }
  if (device->resetClip) device->resetClip(surface);
}

// Fails only when the figure has no pixels. A missing draw buffer still returns stOk, with the
// bitmap untouched and the view notified.
int32_t refreshFigure(EngineContext* ctx, int32_t showGraphicsView, int32_t updateNow) {
  if (!surfaceHasPixels(&figureSurface)) return stBadContext;
  renderFigure(ctx, &bitmapDevice);
  viewUpdateRequest = kViewNothing;
  const FigureViewOps* v = gViewOps;
  if (v != nullptr && v->windowExists != nullptr && v->windowExists(gViewSelf)) {
    // The switch comes first, so that the test on the next line sees the view it may just have
    // shown; invalidating precedes updateNow so that the update has something to repaint.
    if (showGraphicsView != 0 && v->setGraphicsView) v->setGraphicsView(gViewSelf, true);
    if (v->graphicsViewShown && v->graphicsViewShown(gViewSelf) && v->invalidate) v->invalidate(gViewSelf);
    if (updateNow != 0 && v->updateNow) v->updateNow(gViewSelf);
  }
  return stOk;
}

// Ignores its arguments, and asks for both the graphics view and an immediate update.
int32_t drawnowBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return refreshFigure(ctx, 1, 1); }
