// The host's side of the figure: the graphics bitmap (made at start-up,
// resized with the window), the layout of the main window's controls for
// the screen's resolution, the switch between the text view and the graphics
// view, and the table through which the graphics engine reaches the window.
//
// The bitmap and its draw buffer themselves belong to the graphics library
// (createGraphicsBitmap, resizeGraphicsBitmap in graphics/builtins.h); the
// host calls them through its HostEngineOps. The bitmap holds 3 bytes per
// pixel, blue, green, red, rows top-down and packed (width x 3 bytes each),
// followed by a coverage mask; its width is a multiple of 4 after a resize.
//
// Window layers:
//   layoutControls(host, cx, cy, dpiX, dpiY)   on every size change; place the
//                                              controls where it says
//   figureImage(&image)                        what the graphics view paints
//   WindowOps::invalidateFigure / updateFigureNow   asked for by refreshFigure
#pragma once
#include <cstdint>

#include "host/host.h"

// Size of the figure bitmap made at start-up.
constexpr int32_t kStartupBitmapWidth = 240;
constexpr int32_t kStartupBitmapHeight = 232;

// Windows at least this wide put all controls on one row.
constexpr int32_t kWideLayoutWidth = 300;

struct ControlRect {
  int32_t x, y, width, height;
};

// Where the main window's controls go for a client area of cx x cy pixels.
struct ControlLayout {
  int32_t rowHeight;           // H: height of a row of controls
  int32_t historyButtonWidth;  // W: width of "<" and ">"
  int32_t executeWidth;        // E: width of the Execute button
  bool wide;                   // one row (cx >= 300), else the buttons on a second row
  ControlRect commandLine;
  ControlRect previous;  // "<"
  ControlRect next;      // ">"
  ControlRect execute;
  ControlRect output;
  int32_t bitmapX, bitmapY;           // where the bitmap is drawn: the output's corner
  int32_t bitmapWidth, bitmapHeight;  // the output's size, the width rounded down to a multiple of 4
};

// The layout as a pure function of the client size and the screen's dots per
// inch (horizontal, vertical). H = dpiX * 17 / 96, W = dpiY * 13 / 96,
// E = dpiY * 70 / 96, truncated. Sizes that the window is too small for
// come out as 0, never negative.
ControlLayout computeControlLayout(int32_t cx, int32_t cy, int32_t dpiX, int32_t dpiY);

// A size change of the main window: computes the layout, keeps the bitmap
// origin, and once the figure exists resizes the bitmap to the output's size
// and renders the figure again without changing the view. The window layer
// then places its controls as the answer says.
ControlLayout layoutControls(HostState* host, int32_t cx, int32_t cy, int32_t dpiX, int32_t dpiY);

// Start-up: the 240 x 232 bitmap and its draw buffer (nothing without an
// engine). A bitmap that already exists (another host of the same process)
// is used as it is and not freed by this host.
void createHostFigure(HostState* host);
// Frees the bitmap when this host made it, and disconnects the window.
void releaseHostFigure(HostState* host);

// Connects the graphics engine's refreshFigure to this host's window
// (switch to the graphics view, invalidate, repaint now).
void installFigureView(HostState* host);

// After a command line: the figure changed (request 1) → render it and show
// the graphics view; text was written (2) → the text view; then the request
// is cleared.
void showRequestedView(HostState* host);

// What the graphics view paints: the bitmap's pixels (B, G, R rows top-down,
// packed), its size and where it goes in the window. False when the figure
// has no pixels (no bitmap yet, or a resize found no memory).
struct FigureImage {
  const uint8_t* bgr;
  int32_t width, height;
  int32_t originX, originY;
};
bool figureImage(const HostState* host, FigureImage* image);

// Converts packed B, G, R rows to R, G, B rows (both width x 3 bytes).
void bgrToRgb(const uint8_t* bgr, int32_t width, int32_t height, uint8_t* rgb);
