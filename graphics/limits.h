// Limits and auto-scaling.
//
// Each axis gets its limits in one of four ways (LimitMode): none yet,
// automatically from the data, given by scale, or locked. Plot commands call
// resetLimits before the first element of an empty draw buffer and
// widenAutoScale after each element; scale calls the given/lock operations.
// The zoom and pan operations work in figure pixels for a host with a
// pointing device.
#pragma once
#include <cstdint>

struct GraphicsState;

// Every axis below locked: limits := initial limits, mode := automatic.
void resetLimits(GraphicsState* gs);
// Extends the automatic axes by the points (x, y, z each may be null), then
// updates the mapping.
void widenAutoScale(GraphicsState* gs, const double* x, const double* y, const double* z, int32_t n);
// scale with a scale name or flag numbers.
void setScaleFlags(GraphicsState* gs, int32_t mappingFlags, int32_t flags);
// scale with a limits vector.
void setLimits(GraphicsState* gs, double x0, double x1, double y0, double y1);
// scale with "lock" and limits.
void lockLimits(GraphicsState* gs, double x0, double x1, double y0, double y1);
void lockLimits3(GraphicsState* gs, double x0, double x1, double y0, double y1, double z0, double z1);
void lockAllLimits(GraphicsState* gs);
void unlockLimits(GraphicsState* gs);
bool areXYLocked(const GraphicsState* gs);
bool isXLocked(const GraphicsState* gs);
// Current limits into each output that is not null.
void getLimits(const GraphicsState* gs, double* xmin, double* xmax, double* ymin, double* ymax, double* zmin,
               double* zmax);

void getLockedRanges(const GraphicsState* gs, double* x0, double* x1, double* y0, double* y1);
void widenXLimits(GraphicsState* gs, double lo, double hi);
void widenYLimits(GraphicsState* gs, double lo, double hi);
void setInitialLimits(GraphicsState* gs, double x0, double x1, double y0, double y1);

// Zoom and pan in figure pixels; each answers 0 without change when no
// mapping is valid.
bool canZoomView(GraphicsState* gs, bool in);
bool canZoomViewX(GraphicsState* gs, bool in);
// 1 when the limits changed.
int32_t zoomViewIn(GraphicsState* gs, double px0, double px1, double py0, double py1);
int32_t zoomViewInX(GraphicsState* gs, double px0, double px1);
int32_t zoomViewOut(GraphicsState* gs, double px, double py);
int32_t zoomViewOutX(GraphicsState* gs, double px);
// 3 (the axes are now locked), or 0 without a mapping.
int32_t panView(GraphicsState* gs, double dx, double dy);
int32_t panViewX(GraphicsState* gs, double dx);
