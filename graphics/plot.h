// Back ends of plot, line and circle.
//
// appendPlot writes one Polyline (kind 1) or Polyline3D (kind 9) per row of
// the data matrices, with a stairs variant (style letter 's'); appendLines
// writes InfiniteLine (3) elements for two-column equations and Line3D (10)
// elements for pairs of three-column planes; appendCircles writes Circles
// (4), one element for all circles or one per circle when the style string
// has several entries. Each follows the back-end shape of graphics/builtins.h.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// plot(y), plot(x, y), plot(x, y, z), each with an optional style string and,
// after it, an id (when idFlag is set).
[[nodiscard]] int32_t appendPlot(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                 int32_t capacity, int32_t* used, uint8_t idFlag);
// line(M, c), line(M, c, style), line(M, c, style, id).
[[nodiscard]] int32_t appendLines(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                  int32_t capacity, int32_t* used);
// circle(x, y, r), circle(x, y, r, style), circle(x, y, r, style, id).
[[nodiscard]] int32_t appendCircles(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                    int32_t capacity, int32_t* used);
