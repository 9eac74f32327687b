// The graphics bitmap as the host sees it, the layout of the controls, the
// text and graphics views.
#include "host/graphics_view.h"

#include "graphics/draw_buffer.h"
#include "graphics/render.h"
#include "graphics/surface.h"

static_assert(int32_t(viewNothing) == 0 && int32_t(viewFigure) == 1 && int32_t(viewText) == 2,
              "the view requests are the graphics library's values");

namespace {

// The host whose window refreshFigure reaches (the one started last).
HostState* gFigureHost = nullptr;

const WindowOps* ops(const HostState* h) { return h->window.ops; }

// The pointer is compared with the connected host before anything is read through it, so a
// callback for a host that releaseHostFigure has disconnected finds null and does nothing.
HostState* figureHost(void* self) {
  HostState* h = static_cast<HostState*>(self);
  return h != nullptr && h == gFigureHost ? h : nullptr;
}

bool viewWindowExists(void* self) {
  const HostState* h = figureHost(self);
  return h != nullptr && ops(h) != nullptr;
}

void viewSetGraphics(void* self, bool graphics) {
  if (HostState* h = figureHost(self)) setGraphicsView(h, graphics);
}

bool viewGraphicsShown(void* self) {
  const HostState* h = figureHost(self);
  return h != nullptr && h->graphicsView;
}

void viewInvalidate(void* self) {
  HostState* h = figureHost(self);
  if (h && ops(h) && ops(h)->invalidateFigure) ops(h)->invalidateFigure(h->window.self);
}

void viewUpdateNow(void* self) {
  HostState* h = figureHost(self);
  if (h && ops(h) && ops(h)->updateFigureNow) ops(h)->updateFigureNow(h->window.self);
}

const FigureViewOps kHostFigureView = {&viewWindowExists, &viewSetGraphics, &viewGraphicsShown, &viewInvalidate,
                                       &viewUpdateNow};

int32_t atLeastZero(int32_t v) { return v < 0 ? 0 : v; }

// dpi * numerator / 96, truncated; a resolution that is not positive counts
// as 96 dots per inch.
int32_t scaled(int32_t dpi, int32_t numerator) {
  // The product is formed in 64 bits: 120 dpi with 17 gives 2040 / 96 = 21. The cap leaves room
  // for sums such as 2 * H + 3 in computeControlLayout.
  if (dpi <= 0) dpi = 96;
  const int64_t v = int64_t(dpi) * numerator / 96;
  return v > INT32_MAX / 4 ? INT32_MAX / 4 : int32_t(v);
}

// Only sizes are clamped; a position may be negative: at 96 dpi and cx = 50 the Execute button
// gets x = 50 - 70 - 1 = -21.
ControlRect rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return ControlRect{x, y, atLeastZero(width), atLeastZero(height)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Views

void setGraphicsView(HostState* h, bool graphics) {
  // Stored first, and even without a window, so viewGraphicsShown gives the new value if asked
  // from inside showGraphicsView.
  h->graphicsView = graphics;
  if (ops(h) && ops(h)->showGraphicsView) ops(h)->showGraphicsView(h->window.self, graphics);
}

void showRequestedView(HostState* h) {
  const HostEngineOps* e = h->engineOps;
  // With refreshFigure present the switch comes back through viewSetGraphics; the direct switch
  // serves only a table without it. Without an engine the request is just dropped.
  if (h->viewUpdateRequest == viewFigure) {
    if (e->refreshFigure && h->engine) e->refreshFigure(h->engine, 1, 0);  // 210 without pixels: the view stays
    else if (!e->refreshFigure) setGraphicsView(h, true);
  } else if (h->viewUpdateRequest == viewText) {
    setGraphicsView(h, false);
  }
  // This is a reference to the process-wide request; left set, it would switch the view again
  // after the next command line.
  h->viewUpdateRequest = viewNothing;
}

void installFigureView(HostState* h) {
  gFigureHost = h;
  setFigureView(&kHostFigureView, h);
}

// ---------------------------------------------------------------------------
// The bitmap

void createHostFigure(HostState* h) {
  const HostEngineOps* e = h->engineOps;
  if (h->engine == nullptr || e->createGraphicsBitmap == nullptr) return;
  // createGraphicsBitmap returns nothing, so drawBuffer turning from null to non-null is the proof
  // that this call made the figure and this host must free it.
  const bool existed = drawBuffer != nullptr;
  e->createGraphicsBitmap(kStartupBitmapWidth, kStartupBitmapHeight);
  h->ownsFigure = !existed && drawBuffer != nullptr;
}

void releaseHostFigure(HostState* h) {
  if (h->ownsFigure && h->engineOps && h->engineOps->releaseGraphicsBitmap) h->engineOps->releaseGraphicsBitmap();
  h->ownsFigure = false;
  // A host installed later has replaced this one in gFigureHost and must stay connected.
  if (gFigureHost == h) {
    gFigureHost = nullptr;
    setFigureView(nullptr, nullptr);
  }
}

// The origin is filled in even when the answer is false, and a null h gives origin 0, 0.
bool figureImage(const HostState* h, FigureImage* image) {
  *image = FigureImage{nullptr, 0, 0, h ? h->bitmapOriginX : 0, h ? h->bitmapOriginY : 0};
  if (!surfaceHasPixels(&figureSurface) || figureSurface.width <= 0 || figureSurface.height <= 0) return false;
  image->bgr = getSurfacePixels(&figureSurface);
  image->width = figureSurface.width;
  image->height = figureSurface.height;
  return image->bgr != nullptr;
}

// The two buffers must differ: in place, the first store would overwrite the blue byte that the
// third one reads. A negative size converts nothing.
void bgrToRgb(const uint8_t* bgr, int32_t width, int32_t height, uint8_t* rgb) {
  const int64_t n = int64_t(atLeastZero(width)) * atLeastZero(height);
  for (int64_t i = 0; i < n; ++i) {
    rgb[3 * i] = bgr[3 * i + 2];
    rgb[3 * i + 1] = bgr[3 * i + 1];
    rgb[3 * i + 2] = bgr[3 * i];
  }
}

// ---------------------------------------------------------------------------
// Layout

ControlLayout computeControlLayout(int32_t cx, int32_t cy, int32_t dpiX, int32_t dpiY) {
  ControlLayout l{};
  const int32_t H = scaled(dpiX, 17);
  const int32_t W = scaled(dpiY, 13);
  const int32_t E = scaled(dpiY, 70);
  l.rowHeight = H;
  l.historyButtonWidth = W;
  l.executeWidth = E;
  l.wide = cx >= kWideLayoutWidth;
  if (l.wide) {
    l.execute = rect(cx - E - 1, 1, E, H);
    l.next = rect(l.execute.x - W - 1, 1, W, H);
    l.previous = rect(l.next.x - W - 1, 1, W, H);
    l.commandLine = rect(1, 1, l.previous.x - 2, H);
    l.output = rect(1, H + 2, cx - 2, cy - H - 3);
  } else {
    // At 96 dpi and 200 x 150 the second row starts at y = 19 with execute.x = 129, and the output
    // at y = 37 is 198 x 112, leaving a one-pixel margin below.
    l.commandLine = rect(1, 1, cx - 2, H);
    l.previous = rect(1, H + 2, W, H);
    l.next = rect(W + 2, H + 2, W, H);
    l.execute = rect(cx - E - 1, H + 2, E, H);
    l.output = rect(1, 2 * H + 3, cx - 2, cy - 2 * H - 4);
  }
  l.bitmapX = l.output.x;
  l.bitmapY = l.output.y;
  // Each row of 3 x width bytes a whole number of 32-bit words.
  l.bitmapWidth = l.output.width - l.output.width % 4;
  l.bitmapHeight = l.output.height;
  return l;
}

ControlLayout layoutControls(HostState* h, int32_t cx, int32_t cy, int32_t dpiX, int32_t dpiY) {
  const ControlLayout l = computeControlLayout(cx, cy, dpiX, dpiY);
  // Kept before the early return, so a figure made later already has its place.
  h->bitmapOriginX = l.bitmapX;
  h->bitmapOriginY = l.bitmapY;
  const HostEngineOps* e = h->engineOps;
  // Before start-up has made the figure there is nothing to resize.
  if (h->engine == nullptr || drawBuffer == nullptr || e == nullptr || e->resizeGraphicsBitmap == nullptr) return l;
  if (e->resizeGraphicsBitmap(l.bitmapWidth, l.bitmapHeight) && e->refreshFigure)
    e->refreshFigure(h->engine, 0, 0);  // rendered again, the view unchanged
  return l;
}
