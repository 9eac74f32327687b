// Back ends of bar and barh (grouped, interval and stacked bar charts) and
// of quiver (arrow fields).
//
// Each series (a row of Y, or a pair of rows with the interval option) is
// one Bars element (kind 6) of the positions, the values and, for intervals,
// the bases. The renderer draws each bar as a closed 5-point outline, filled
// with the default style of the bar colour sequence.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// bar(y), bar(x, y), bar(x, y, width), each optionally followed by an
// option string ('g' grouped, 'i' interval, 's' stacked), a style string and
// an id. horizontal 1 for barh.
[[nodiscard]] int32_t appendBars(uint8_t horizontal, EngineContext* ctx, int32_t nargin, GraphicsState* gs,
                                 double* buffer, int32_t capacity, int32_t* used);

// quiver(U, V), quiver(U, V, s), quiver(U, V, s, style), quiver(X, Y, U, V),
// quiver(X, Y, U, V, s), quiver(X, Y, U, V, s, style): one shaft and one open
// head (two Polyline elements) per arrow, the longest arrow 0.9 s grid
// spacings long (s = 0: the arrows at their own length, the heads a third of
// it). A field of one row or column takes the other spacing (1 when both
// are missing).
[[nodiscard]] int32_t appendQuiver(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                   int32_t capacity, int32_t* used);

// plottri(x, y, z, T), optionally followed by a per-vertex colour matrix C
// (checked, not recorded), an option string ('f', 'b'), a style string and
// (with idFlag) an id: one Triangles element of the n vertices and the
// triangles of T (k rows of vertex numbers from 1), or of the text "strip" or
// "fan" (max(0, n - 2) triangles, so that fewer than three vertices give none).
[[nodiscard]] int32_t appendTriangles(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                      int32_t capacity, int32_t* used, uint8_t idFlag);
