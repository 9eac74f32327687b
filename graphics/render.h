// Figure refresh and rendering.
//
// Graphics built-ins only append elements and raise viewUpdateRequest; after
// the command line has run the host calls refreshFigure, and renderFigure
// clears the figure bitmap and replays the whole draw buffer through a
// DrawingDevice, then draws the axes and the title. Rendering allocates
// nothing: mapped coordinates live in the free part of the engine's data
// stack (freeDataSpace), polygon scratch in the free tail of the draw buffer.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;

// What the host is to show after a command: 0 nothing, 1 the figure changed
// (render it, show the graphics view), 2 text was written (text view). The
// last writer wins.
enum ViewUpdate : int32_t { kViewNothing = 0, kViewFigure = 1, kViewText = 2 };
extern int32_t viewUpdateRequest;

// The host's window as refreshFigure needs it. Every slot may be null (a
// headless host or a test leaves the whole table null).
struct FigureViewOps {
  bool (*windowExists)(void* self);
  void (*setGraphicsView)(void* self, bool graphics);
  bool (*graphicsViewShown)(void* self);
  void (*invalidate)(void* self);  // without erasing the background
  void (*updateNow)(void* self);   // repaint at once
};
// Installs the host's window table (null: none).
void setFigureView(const FigureViewOps* ops, void* self);

// 210 when the surface has no pixels (nothing else happens). Otherwise
// renders with the bitmap device, clears viewUpdateRequest, switches to the
// graphics view when showGraphicsView, invalidates the window while the
// graphics view is shown, repaints at once when updateNow; 0.
[[nodiscard]] int32_t refreshFigure(EngineContext* ctx, int32_t showGraphicsView, int32_t updateNow);

// Draws the one draw buffer into the one surface with the one graphics
// state. Nothing when the surface has no pixels or there is no draw buffer.
void renderFigure(EngineContext* ctx, const DrawingDevice* device);

// Character size from the device's measureText of "0" (10 x 12 without it),
// then the device's margins (5, 0.5, 1.5, 1.5 without a device), which
// recompute the plot area and the mapping.
void setFigureMetrics(GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface);

// The renderer of ErLocus elements (kind 40): one payload of L doubles, the
// render's scratch (free data-stack space, in doubles). erlocus lives above
// the graphics engine, with the linear-system plots; the wiring hands its
// renderer over (wiring/graphics_rows.cpp). Null: the element is stepped over.
using ErLocusRenderer = void (*)(const double* payload, int32_t L, double* scratch, int64_t scratchCount,
                                 GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface);
ErLocusRenderer wiredErLocusRenderer();

// drawnow: refreshFigure(1, 1).
[[nodiscard]] int32_t drawnowBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
