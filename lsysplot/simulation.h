// Simulated responses (lsim, dlsim) and free responses from an initial
// state (initial, dinitial).
//
// These four "@graphics" rows parse their own arguments instead of going
// through the common front end: the input signal and its times (or the
// sampling period) come between the model and the style string, lsim takes
// an optional logical "at the input times" flag, and initial/dinitial take a
// state-space model with an initial state. Each back end builds a
// LinearSystem and one DrawStyle a curve (in the free data space above its
// arguments) and hands them to a generator.
//
// A continuous system is simulated on a time grid with first-order hold
// (the input varies linearly between grid times), so the samples are exact
// for a piecewise-linear input through the grid times. The recurrences
// start from rest with the input 0 before the first grid time, as if it
// rose from 0 over the step before; an input that starts at 0 is therefore
// simulated exactly, one that starts elsewhere as after that ramp. The input is
// resampled onto the grid (0 before its first time and from its last time
// on), except for a transfer function given 200 or more samples, which are
// used as they are with the step t(2) - t(1). A discrete system runs its
// recurrence on the samples directly. The result may be mapped back onto the
// input's own times by linear interpolation.
//
// Everything lives in the free tail of the draw buffer: the curves (or the
// scratch of the results) from `used` up, matrices, work and the resampled
// input down from the capacity end. Nothing is written before the space it
// needs has been tested; a failing call leaves `used` where it was (a
// BeginMarker written into an empty buffer stays).
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "graphics/style.h"
#include "lsysplot/lti_plot.h"

struct GraphicsState;

// The recurrence of a transfer function num/den (degrees nd, dd) driven by
// u[0..uCount) (0 beyond), sampled every dt from T0 to T1: writes at
// buffer[*position] the count N = ceil((T1 - T0)/dt + 1), the N times
// T0 + k*dt (repeated addition) and the N outputs, a Polyline payload, and
// advances *position past it. With stairs every sample becomes the two
// points (t_k, y_k), (t_k + dt, y_k). dt < 0 writes an empty curve; 10001
// for dt = 0 or when the payload does not fit below the capacity.
[[nodiscard]] int32_t simulateTransferFunction(const double* num, int32_t numDegree, const double* den,
                                               int32_t denDegree, const double* u, int64_t uCount, double dt,
                                               double T0, double T1, bool stairs, double* buffer, int32_t capacity,
                                               int32_t* position);

// The state recurrence x(k+1) = A x(k) + B u(k), y(k) = C x(k) + D u(k)
// from x = 0 (n states, m inputs, p outputs; u holds uCount rows of m
// values, 0 beyond; D may be null), sampled every dt from T0 to T1: writes
// at out the N times and then p blocks of N values (N as above, doubled
// with stairs) and the state pair behind them, at most `space` doubles.
// dt < 0: N = 0; 10001 for dt = 0 or too little space.
[[nodiscard]] int32_t simulateStateSpace(const double* A, const double* B, const double* C, const double* D,
                                         int32_t n, int32_t m, int32_t p, const double* u, int64_t uCount,
                                         double dt, double T0, double T1, bool stairs, double* out, int64_t space,
                                         int32_t* N);

// Rewrites a block of N times and p blocks of N values (non-decreasing
// times) as the nq times tq and p blocks of nq values interpolated linearly
// at them: 0 before the first time; from the first tq at or after the last
// time on, the last values (0 when no earlier tq was interpolated). Needs
// (max(N, nq) + nq)*(p + 1) doubles of space from block, else 10001.
[[nodiscard]] int32_t resampleAtTimes(double* block, int32_t p, int32_t N, int64_t space, const double* tq,
                                      int32_t nq);

// The m-input signal u (L rows at the times t) at the grid times T0 + k*dt
// (repeated addition), k < steps, into out (steps rows of m): 0 before t(1)
// and from the first grid time at or after t(L) on, otherwise linear
// between the bracketing samples. u null stands for a zero input.
void resampleInput(const double* t, const double* u, int32_t L, int32_t m, double T0, double dt, int64_t steps,
                   double* out);

// The generator of lsim and dlsim: one Polyline a transfer function or one
// per output of a state-space model (curve index curveIndex + output), or,
// with outputs, t (N x 1, second) and y (N x curves) pushed. sampleCount:
// the given times (lsim) or input rows (dlsim); times: the given times
// (lsim); inputs: the samples, row by row (null: no input). styles: one
// DrawStyle a curve; the first decides stairs.
[[nodiscard]] int32_t simulationPlot(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity,
                                     int32_t* used, const LinearSystem* sys, bool discrete, int32_t sampleCount,
                                     double Ts, const double* times, const double* inputs, bool atInputTimes,
                                     const DrawStyle* styles, double id, double curveIndex, GraphicsState* gs);

// The back ends of lsim/dlsim (discrete false/true) and initial/dinitial.
[[nodiscard]] int32_t appendSimulation(bool discrete, EngineContext* ctx, int32_t nargin, int32_t nargout,
                                       GraphicsState* gs, double* buffer, int32_t capacity, int32_t* used);
[[nodiscard]] int32_t appendInitialResponse(bool discrete, EngineContext* ctx, int32_t nargin, int32_t nargout,
                                            GraphicsState* gs, double* buffer, int32_t capacity, int32_t* used);

template <bool Discrete>
[[nodiscard]] int32_t simulationBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                        double* buffer, int32_t capacity, int32_t* used) {
  return appendSimulation(Discrete, ctx, nargin, nargout, gs, buffer, capacity, used);
}
template <bool Discrete>
[[nodiscard]] int32_t initialResponseBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                             double* buffer, int32_t capacity, int32_t* used) {
  return appendInitialResponse(Discrete, ctx, nargin, nargout, gs, buffer, capacity, used);
}
