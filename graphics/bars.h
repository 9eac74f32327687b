// Back ends of bar and barh: grouped, interval and stacked bar charts.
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
