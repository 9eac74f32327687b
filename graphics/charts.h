// The chart grids of control engineering, drawn per render from their
// elements and the current view: the z-plane grid (poles of a discrete
// system of sampling period 1 with given damping ratio or natural
// frequency), the s-plane grid (damping rays and frequency circles), the
// Hall chart (closed-loop M and N circles) and the Nichols chart (the M
// contours in phase and magnitude, repeated every 2 pi of phase).
//
// All geometry is in data units and goes through mapPoints and mapLengths;
// every curve uses at most 16 points in local arrays. Curves need the
// device's drawPolyline, circles its drawEllipse; a routine whose slot is
// empty draws nothing.
#pragma once
#include <cstdint>

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;
struct DrawStyle;

// The whole grids (kinds 41 to 44); full adds the damping and frequency
// lines or the circles and contours to the axes and unit circle.
void drawZGrid(const GraphicsState* gs, int32_t dampingCount, int32_t frequencyCount, const DrawStyle* style,
               bool full, const DrawingDevice* device, DrawingSurface* surface);
void drawSGrid(const GraphicsState* gs, int32_t dampingCount, int32_t frequencyCount, const DrawStyle* style,
               bool full, const DrawingDevice* device, DrawingSurface* surface);
void drawHallGrid(const GraphicsState* gs, const DrawStyle* style, bool full, const DrawingDevice* device,
                  DrawingSurface* surface);
void drawNicholsGrid(const GraphicsState* gs, const DrawStyle* style, bool full, const DrawingDevice* device,
                     DrawingSurface* surface);

// One curve for a value element (kinds 45 to 48).
void drawZFrequencyCurve(const GraphicsState* gs, double wn, const DrawStyle* style, const DrawingDevice* device,
                         DrawingSurface* surface);
void drawZDampingCurve(const GraphicsState* gs, double zeta, const DrawStyle* style, const DrawingDevice* device,
                       DrawingSurface* surface);
void drawSFrequencyCircle(const GraphicsState* gs, double wn, const DrawStyle* style, const DrawingDevice* device,
                          DrawingSurface* surface);
void drawSDampingRay(const GraphicsState* gs, double zeta, const DrawStyle* style, const DrawingDevice* device,
                     DrawingSurface* surface);
