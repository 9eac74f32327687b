// The step response of a sampled-data chain (hstep): a unit step drives a
// discrete transfer function at period Ts, whose output, held over each
// period, drives a continuous transfer function. The chain is modelled at
// the fine period h = Ts/sub: the continuous part discretised with
// zero-order hold at h (numP/denP), the discrete part evaluated at z^sub,
// so that G(z) = numP(z) numD(z^sub) / (denP(z) denD(z^sub)), whose step
// response is the continuous output at the fine instants. sub keeps the
// curve near 200 fine steps over the range and never below 6 a period.
//
// hstep only draws (no results, no SystemElement): one Polyline a system,
// with the system's row number as its curve index.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "graphics/style.h"

struct GraphicsState;

// One system's curve from buffer[*used] on: 0, 10001 (no room for the span
// scratch, or for the element with all its computed values and the work
// arrays), objTooLarge 53 (more than 100000 fine steps to the end of the
// range). The degrees are the rows' widths less one; numCDegree must not
// exceed denCDegree.
[[nodiscard]] int32_t hybridStepPlot(double* buffer, int32_t capacity, int32_t* used, const double* numD,
                                     int32_t numDDegree, const double* denD, int32_t denDDegree, const double* numC,
                                     int32_t numCDegree, const double* denC, int32_t denCDegree, double Ts,
                                     const DrawStyle* style, double id, double curveIndex, GraphicsState* gs);

// hstep(numD, denD, Ts, numC, denC [, style [, id]]).
[[nodiscard]] int32_t appendHybridStep(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                                       int32_t capacity, int32_t* used);

// The "@graphics" row's back end (a statement call leaves void).
[[nodiscard]] int32_t hybridStepBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                        double* buffer, int32_t capacity, int32_t* used);
