// Back end of contour: the level lines of a matrix of heights.
//
// Each level is one ContourLevel element (kind 7) holding every chain of
// that level, {n, x[n], y[n]} one after another, then the count -1. A chain
// is found by traceContour, which walks the grid cells from a crossing of
// the level on a cell edge to the next one, interpolating linearly along
// the edges, with the higher values on the right-hand side of the travel.
// Chains start on the four boundary edges and, for closed loops, on the
// vertical interior edges not yet crossed; a visited map (one byte per grid
// point, borrowed from the free data-stack space) marks the vertical edges
// crossed towards larger columns, so that a loop is traced once. A closed
// chain runs on past its start edge until it meets a marked crossing, so
// its points from the start to that crossing appear twice.
//
// Room: a chain's x values are traced straight into the element and its y
// values into the upper half of the room that is left, then moved down
// behind the x values. Before each chain the driver keeps room for the
// chain's count word and the element's terminator (the header was reserved
// with the element), so an element never reaches past the capacity: when
// they no longer fit the element ends there, without further chains. A
// grid of fewer than two rows or columns has no cell edges: its levels are
// elements without chains.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// One chain of the level v through the r x c grid Z (row-major; point
// (i, j) at x0 + j dx, y0 + i dy): starting at the crossing on the edge
// that (i, j, direction) names (direction 0/2: the vertical edge of column
// j between rows i and i + 1, travelling towards larger/smaller j; 1/3: the
// horizontal edge of row i between columns j and j + 1, towards larger/
// smaller i), appends points to xs and ys from index *n on, while 2 n + 1
// stays below room (none when n + 2 is not below room). r and c must be at
// least 2 and the start edge inside the grid.
void traceContour(const double* Z, int32_t r, int32_t c, double x0, double x1, double y0, double y1, double v,
                  int32_t i, int32_t j, int32_t direction, uint8_t* visited, double* xs, double* ys, int32_t room,
                  int32_t* n);

// contour(Z), contour(Z, pos), contour(Z, pos, levels), contour(Z, pos,
// levels, style): pos [x0 x1 y0 y1] or empty (the grid at 1 .. c, 1 .. r);
// levels a vector of levels (two equal values: that one level), a count of
// automatic levels (at most 100), or absent (7); the automatic levels divide
// the range of Z into equal parts, both ends excluded.
[[nodiscard]] int32_t appendContour(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                    int32_t capacity, int32_t* used);
