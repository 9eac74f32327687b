// plotroots: the roots of polynomials marked in the complex plane.
//
// plotroots(P [, style [, id]]): every row of the real or complex matrix P
// is one polynomial, highest power first. For each row the back end writes
// a SystemElement that records the polynomial (kind 37 for a real P, 38 for
// a complex one: the degree d, the d + 1 real parts of its coefficients
// from the first nonzero one, then for kind 38 their imaginary parts) and
// a Polyline of its d roots (x the real parts, y the imaginary parts) in a
// marker style, 'x' in black unless the style's entry for the row says
// otherwise. The renderer steps over the SystemElement and draws the
// Polyline as markers.
//
// The roots are found in the draw buffer's free room: a copy of the
// coefficients right behind the Polyline's value arrays and the root
// finder's work at the capacity end, so a row whose element, copy and work
// do not all fit answers 10001 (elements of earlier rows stay).
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "graphics/style.h"

struct GraphicsState;

// The default StyleWord of the roots: marker 'x', colour index 0.
constexpr int32_t kPolynomialRootsStyle = 224;

// The back end of the "@graphics" row plotroots. 51 for an id that is not
// 1 x 1, 42 for a style that is not text (52 for one that does not parse),
// 10001 when an element does not fit. A P of no rows or fewer than two
// columns draws nothing.
[[nodiscard]] int32_t appendPolynomialRoots(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                            double* buffer, int32_t capacity, int32_t* used);

// The roots element of one polynomial of degree d (re, and im for a complex
// one, d + 1 coefficients from a nonzero leading one unless d is 0) at
// *used: header {1, id, curveIndex, style}, d, the real and the imaginary
// parts of the roots; the roots join the automatic limits. 0 or 10001.
[[nodiscard]] int32_t polynomialRootsPlot(double* buffer, int32_t capacity, int32_t* used, const double* re,
                                          const double* imOrNull, int32_t d, const DrawStyle* style, double id,
                                          double curveIndex, GraphicsState* gs);
