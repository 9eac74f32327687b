// Back ends of the settings commands of the figure: scalefactor, plotoption,
// label, legend and the chart-grid commands (sgrid, zgrid, hgrid, ngrid).
//
// scalefactor, plotoption and label change fields of the GraphicsState only;
// legend appends a Legend element (kind 52) that the legend renderer draws
// above the elements before it, and the grid commands append chart-grid
// elements (kinds 41 to 48) and switch the chart grid on. The back ends
// follow the shape described in graphics/builtins.h.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// scalefactor(f), scalefactor([fx fy]), scalefactor: the factors by which
// tick labels show the data; the row [fx fy] as the result when asked.
[[nodiscard]] int32_t setScaleFactor(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs);
// plotoption(name): "frame", "margin", "label", "legend", "xgrid", "ygrid",
// "xygrid", "grid", "fullgrid", each with the prefix "no" to clear.
[[nodiscard]] int32_t setPlotOption(EngineContext* ctx, GraphicsState* gs);
// label(x), label(x, y), label(x, y, z): the axis labels (16 bytes each).
[[nodiscard]] int32_t setAxisLabels(EngineContext* ctx, int32_t nargin, GraphicsState* gs);
// legend(text), legend(text, style): one line per curve, lines separated by
// newline characters, the samples styled as the curves of the style string.
[[nodiscard]] int32_t appendLegend(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                   int32_t capacity, int32_t* used);
// grid, grid(style), grid(zeta, wn), grid(zeta, wn, style) for the chart
// grids: defaultKind is the element of the whole grid, firstKind and
// secondKind those of single damping ratios and natural frequencies (-1:
// the command takes no values).
[[nodiscard]] int32_t appendGrid(EngineContext* ctx, int32_t defaultKind, int32_t firstKind, int32_t secondKind,
                                 int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity, int32_t* used);
