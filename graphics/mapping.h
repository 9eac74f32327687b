// Mapping and projection.
//
// Data map to pixels per axis as pixel = offset + scale * v, v the value on a
// linear axis and its natural logarithm on a logarithmic or dB axis. In a 3-D
// figure a point first goes through the camera's projection matrix. The x
// minimum is drawn at the plot area's x0 side, the y minimum at its y1 side.
#pragma once
#include <cstdint>

struct GraphicsState;

// Relative margin and smallest range of the two kinds of mapping.
constexpr double kAutoMappingMargin = 0.04;  // automatic: 2 % free on each side
constexpr double kAutoMappingRange = 1e-6;
constexpr double kExplicitMappingRange = 1e-24;

// Recomputes the mapping from the limits and the plot area; automatic
// selects the smallest range 1e-6 (else 1e-24), m the relative margin.
void updateMapping(GraphicsState* gs, bool automatic, double m);
// n points to pixels; any of x, y, z may be null; outputs may alias inputs.
void mapPoints(const GraphicsState* gs, const double* x, const double* y, const double* z, int32_t n, double* outX,
               double* outY);
// n lengths to pixel lengths (ratios on logarithmic axes).
void mapLengths(const GraphicsState* gs, const double* dx, const double* dy, const double* dz, int32_t n,
                double* outX, double* outY);
// One pixel point to data; outputs optional.
void unmapPoint(const GraphicsState* gs, double px, double py, double* x, double* y);
// Pixel lengths to data lengths; outputs optional.
void unmapLengths(const GraphicsState* gs, double dpx, double dpy, double* dx, double* dy);
// The data range the plot area shows; outputs optional.
void visibleRangeX(const GraphicsState* gs, double* lo, double* hi);
void visibleRangeY(const GraphicsState* gs, double* lo, double* hi);

// The line a x + b y = c in pixels, A px + B py = C.
void mapLine(const GraphicsState* gs, double a, double b, double c, double* A, double* B, double* C);
// Whether two states map alike (x only, or x and y).
bool mappingsMatch(const GraphicsState* gs, const GraphicsState* other, bool xOnly);
// Each output that is not null grows by other's plot-area x0 (y0) minus gs's.
void addOriginShift(const GraphicsState* gs, const GraphicsState* other, double* dx, double* dy);

// Equal scales: shrinks the axis with more pixels per unit about the plot
// area's centre (nothing when x or y is locked).
void equalizeScales(GraphicsState* gs);
