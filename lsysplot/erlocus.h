// erlocus: shading of the complex plane by how far the coefficients of a
// polynomial must move to put a root at each point.
//
// Unlike the other plot commands, erlocus samples nothing when it runs: it
// stores c, A and its colour levels in one ErLocus element (kind 40), and
// the renderer evaluates the measure once per device pixel of the visible
// plane at every render (renderErLocusElement, handed to the renderer by
// the wiring). Rows are computed for |y| and drawn above and below the real
// axis (the measure of a conjugate point is the same), one row of pixels at
// a time, in the renderer's scratch (the free data-stack space).
//
// ErLocus payload: n; c_0 .. c_n (highest power first); A (n x n, row by
// row); k; the k levels squared; 3k colour bytes (red, green, blue of each
// level) packed into ceil(3k / 8) doubles.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;
struct DrawingDevice;
struct DrawingSurface;

// erlocus(c, A) or erlocus(c, A, levels, colours): the arguments popped,
// checked (57 three arguments, 21 colours without 3 columns or rows, 22
// levels not a vector, 20 counts or sizes that disagree, 24 c not one row,
// 42 not a plain double matrix), then the element (10001 unless used +
// n(n + 3) + 4k + 8 < capacity) and the automatic limits widened by the
// roots of c. No BeginMarker, no reset of the limits; an empty A with a c
// of at most one element writes nothing.
[[nodiscard]] int32_t appendErLocus(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                    int32_t capacity, int32_t* used);

// The measure Q at z = x + jy: the smallest weighted change of c_1 .. c_n
// (weights A, c_0 kept) that gives c a root at z. work: 2n doubles.
double rootPerturbationMeasure(const double* c, const double* A, int32_t n, double x, double y, double* work);

// Shades the visible plane through the device's drawImage slot (nothing
// without it, or when the scratch cannot hold 2n doubles and one row of
// three colour planes).
void renderErLocus(const double* c, const double* A, int32_t n, int32_t k, const double* levels2,
                   const uint8_t* rgb, double* scratch, int64_t scratchCount, const GraphicsState* gs,
                   const DrawingDevice* device, DrawingSurface* surface);

// The renderer's entry: one ErLocus payload of L doubles, checked against
// L before anything is read.
void renderErLocusElement(const double* payload, int32_t L, double* scratch, int64_t scratchCount,
                          GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface);

// The back end of the "@graphics" row erlocus (no outputs): appendErLocus.
[[nodiscard]] int32_t erlocusBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                     double* buffer, int32_t capacity, int32_t* used);
