// ode45 and ode23: embedded explicit Runge-Kutta pairs with adaptive steps,
// first-same-as-last reuse of the last stage and a continuous extension,
// described by one flat table of doubles (ButcherTableau) that the row's
// data word points at; the two built-ins differ only in their table.
//
// ButcherTableau layout (n stages after the first, k the degree of the
// continuous extension):
//   n, k, exponent of the step-size factor, default Refine,
//   c (n: nodes of stages 2 .. n+1), b (n+1: propagated weights),
//   e (n+2: error weights, stage n+2 being the first-same-as-last stage),
//   A (n x n, row by row: row r holds stage r+2's coefficients on stages
//   1 .. n), D ((n+2) x k, row by row: stage j's coefficients of s .. s^k).
// Dormand-Prince 5(4) takes 75 doubles, Bogacki-Shampine 3(2) 29.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"

namespace mathlib {

// The fields of a tableau, pointing into it.
struct TableauView {
  int32_t n = 0, k = 0;
  double exponent = 0, refine = 1;
  const double* c = nullptr;
  const double* b = nullptr;
  const double* e = nullptr;
  const double* a = nullptr;
  const double* d = nullptr;
};
TableauView viewTableau(const double* tableau);
// The number of doubles of a tableau with n stages after the first and a
// continuous extension of degree k.
constexpr int32_t tableauLength(int32_t n, int32_t k) { return 4 + n + (n + 1) + (n + 2) + n * n + (n + 2) * k; }

const double* dormandPrinceTableau();
const double* bogackiShampineTableau();

// The factor of the next step after an error estimate err:
// 0.8 * (relTol / err)^exponent within [0.5, 1.6] (1.6 for err = 0; a NaN
// stays NaN, so that the step ends the integration).
double odeStepFactor(double err, double relTol, double exponent);

// The next step from h and the factor q at time t: h * q, at most maxStep,
// else at least 2^-48 * (t + 1).
double odeNextStep(double h, double q, double maxStep, double t);

// The error estimate of a step: the scaled error of the d components of
// the error vector E (re, im or null) against the new solution (re, im or
// null): component by component the largest h|E(i)| / max(|ynew(i)|,
// threshold), or with normControl h||E|| / max(||ynew||, threshold) in
// Euclidean norms; moduli when complex. A NaN anywhere gives NaN.
double odeErrorEstimate(int32_t d, const double* eRe, const double* eIm, const double* yRe, const double* yIm,
                        double h, double threshold, bool normControl);

// The body of ode45 and ode23; data points at the row's tableau.
int32_t odeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The body with the event-location integrator's code given: the hand-over
// starts it when the options set Events or EventTime (stNotSupported when
// it is null).
int32_t odeBuiltinWithEventCode(EngineContext* ctx, int32_t nargin, int32_t nargout, const double* tableau,
                                const CodeBlockHeader* eventCode);

}  // namespace mathlib
