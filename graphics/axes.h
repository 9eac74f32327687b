// The frame, ticks, tick labels and axis labels of a 2-D figure.
//
// drawAxes runs after all elements, with the clip set to the whole figure so
// that labels may lie in the margins: the four edges of the plot area, minor
// and major ticks along all four edges pointing inward, tick labels below the
// bottom edge and left of the left edge, and the two axis labels. The x axis
// is linear or logarithmic; the y axis linear, logarithmic or in decibels
// ("[dB]" at the top of the axis). Tick places come from linearTicks and
// logTicks in display units (data times the axis scale factor, or decibels).
#pragma once
#include <cstdint>

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;

// highlight != 0 draws frame and ticks red instead of black. Nothing without
// the device's drawPolyline; labels only with its drawText.
void drawAxes(const GraphicsState* gs, int32_t highlight, const DrawingDevice* device, DrawingSurface* surface);

// The text of a tick label: formatDouble 'K' with the precision given,
// width 0, left-justified, into a buffer of kTickLabelBytes; its length.
constexpr int32_t kTickLabelBytes = 20;
int32_t formatTickLabel(double v, int32_t precision, char* buffer);

// The background grid of a 2-D figure, drawn before the elements in the grid
// style (cyan): vertical lines at the minor ticks of x with the option
// "xgrid", horizontal lines at those of y with "ygrid" (decibel ticks on a dB
// axis, nothing there when the axis maximum is not above 0).
void drawBackground2D(const GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface);
