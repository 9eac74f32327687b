// Step and impulse responses (step, dstep, impulse, dimpulse).
//
// stepPlot and impulsePlot (lsysplot/lti_plot.h) are the two entries of
// timeResponsePlot. The response is computed when the command runs: a time
// range [T0, T] (the visible x range when the figure's x limits are given
// or locked, else 0 and the default span from the poles), a grid, a
// zero-order-hold discretisation of a continuous system, a recurrence from
// rest; then one Polyline a curve (one for a transfer function, one an
// output of a state-space model, all on one time grid), or the results
// y (N x curves) and t (N x 1). The data form returns exactly the points a
// curve draws, leading points and stairs doubling included.
//
// Continuous grid: 200 intervals of dt = (T - T0)/200; when T0 > 0 the step
// is shrunk to T0/k0 (k0 = trunc(T0/dt)) so that T0 falls on sample k0, and
// the samples k0 ... k0+200 are drawn; when T0 <= 0 two leading points
// (T0, 0) and (0, 0) come first (203 points). The recurrence runs from
// k = 0, so a view far to the right costs k0 more steps (more than
// 1,000,000 answer 53).
//
// Discrete samples k = 0 ... Ns = ceil(T/Ts) (more than 1,000,000 answer
// 53), laid out by the first curve's StyleWord: stairs ('s' alone among the
// high flags) hold each sample for one period, line codes join the samples,
// marker codes mark the samples from floor(T0/Ts) on (0 before k = 0).
//
// All work lies in the free part of the draw buffer: the span scratch at
// *used, the elements from *used, every other array down from the capacity
// end; the whole need is tested before the first write (10001).
#pragma once
#include <cstdint>

#include "lsysplot/lti_plot.h"

enum TimeResponseMode : int32_t { kStepResponse = 0, kImpulseResponse = 1 };

// The generator of the four commands with the mode as one more argument.
// Statuses: 10001 no room, 53 too many steps, 20 a system that is improper
// once the leading zeros are gone (strictly proper for a continuous impulse
// response), 51 a denominator that is all zero or a sampling time that is not
// a positive number, or a status of pushNewMatrix (a time column already
// pushed stays).
[[nodiscard]] int32_t timeResponsePlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity,
                                       int32_t* used, LinearSystem* sys, bool discrete, double Ts,
                                       const double* values, int32_t valueCount, const DrawStyle* styles, double id,
                                       double curveIndex, GraphicsState* gs, int32_t mode);
