// Back end of fplot: the graph of a user function of one variable, sampled
// adaptively.
//
// fplot never calls the language itself. Its first call checks the
// arguments, finds the x range and pushes a state row above them; then,
// for every sample, it pushes the x (and copies of the extra arguments) and
// asks the virtual machine to call the user function, and is called again
// with the result on top (nargin = -1 - results). The accepted samples lie
// in the free room of the draw buffer, x values from used + 7 on and y
// values from used + 7 + N on (N samples fit), where the finished Polyline's
// payload will stand; when the range is done they are moved together and
// the element's header is written in front of them.
//
// Step control: the first two samples are taken at a and a + hmax. Each
// later one is compared, in pixels of the current y mapping, with the
// straight line through the last two accepted samples: at 0.5 pixel or more
// (and a step above hmin) it is discarded and the step halved; below 0.2
// pixel the step doubles again, at most to hmax. hmin and hmax are 0.001
// and 0.01 of the range.
//
// The state row S (1 x 9) on the value stack:
//   0 N, the samples the draw buffer has room for   1 k, samples accepted
//   2 b, the end of the range                        3 the x being evaluated
//   4 hmin   5 hmax   6 h, the current step          7 nargin of the first call
//   8 the used count of the first call
// A command run by the user function that writes into the draw buffer (or
// empties it) moves the used count under the samples: the command then
// ends with 210 and writes nothing. When the samples fill the room before
// the range is done, the curve is drawn with the samples taken.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// fplot(f), fplot(f, range), fplot(f, range, style), fplot(f, range, style,
// id), fplot(f, range, style, id, p1, p2, ...): f an inline function or a
// function reference, called as f(x, p1, p2, ...), returning one real
// scalar; range [a b] (empty: none) intersected with the given x limits.
// *finished is set to 1, and to 0 only when a call of f has been prepared.
[[nodiscard]] int32_t appendFunctionPlot(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                         int32_t capacity, int32_t* used, uint8_t idFlag, uint8_t* finished);
