// The linear-system plots' common front end.
//
// Fifteen rows of the "@graphics" table draw or return the responses of a
// linear system: bodemag, bodephase, nyquist, nichols, sigma, dbodemag,
// dbodephase, dnyquist, dnichols, dsigma, step, dstep, impulse, dimpulse and
// rlocus. Each row's back end is ltiCommandBackEnd<command>: it calls ltiPlot
// with the command's parameter set (kLtiParameterSets), and ltiPlot
// recognises the form (num, den or A, B, C, D; the sampling time; a value
// vector; a style string), checks sizes and properness, writes the
// BeginMarker into an empty buffer and one SystemElement per system when it
// draws, and calls the command's PlotGenerator once for a state-space model
// and once per row of a transfer function.
//
// Adding a generator (one function in a file of its own, one line here):
//   1. Define the generator with the PlotGenerator signature under the name
//      declared at the end of this header (bodeMagnitudePlot, stepPlot ...),
//      in a new file of lsysplot/ (the folder's CMake library takes every
//      .cpp in it).
//   2. In lsysplot/generators.cpp replace the nullptr under the command's
//      comment by the function's address (a generator that serves a
//      continuous and a discrete command fills both lines).
// A command whose generator is still null answers 1000 ("not supported")
// before it reads its arguments. Back ends of rows that do not go through
// the front end (lsim, initial, hstep, plotroots, erlocus ...) are handed to
// the "@graphics" table by wiring/graphics_rows.cpp, one case per row.
//
// The generator's contract:
//   - nargout <= 0: append the command's elements to the buffer from *used
//     and advance *used past them; push nothing.
//   - nargout > 0: push the results (first output on top) and append
//     nothing; the buffer beyond *used is free scratch (never advance *used).
//   - A transfer function's rows and the state-space form's DrawStyle array
//     lie in free data-stack space: read them (and the values) before the
//     first push. State-space matrices are the argument values themselves:
//     a generator may scale them in place.
//   - Any nonzero status is the command's error; elements of earlier rows
//     stay in the buffer.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "graphics/style.h"

struct GraphicsState;

// A transfer function (kind 0) or a state-space model (kind 1). Matrices are
// row-major real data (the real part of a complex argument).
enum LinearSystemKind : int32_t { kTransferFunction = 0, kStateSpace = 1 };

struct LinearSystem {
  int32_t kind;  // LinearSystemKind
  // Transfer function: the rows from their first nonzero coefficient (an
  // all-zero row keeps its last one), highest power first, and their degrees.
  double* num;
  double* den;
  int32_t numDegree;
  int32_t denDegree;
  // State space: A (n x n), B (n x m), C (p x n), D (p x m).
  double* A;
  double* B;
  double* C;
  double* D;
  int32_t n, m, p;
};

// The generator of one command (see the contract above). values: the value
// vector (frequencies or times), null and count 0 when absent. styles: the
// DrawStyle of each curve of a state-space model, or the one of the current
// transfer-function row. id is -1; curveIndex the row number (1-based) of a
// transfer function, 1 for a state-space model; both go into the headers of
// the generator's elements.
using PlotGeneratorFunction = int32_t(EngineContext* ctx, int32_t nargout, double* buffer, int32_t capacity,
                                      int32_t* used, LinearSystem* sys, bool discrete, double Ts,
                                      const double* values, int32_t valueCount, const DrawStyle* styles, double id,
                                      double curveIndex, GraphicsState* gs);
using PlotGenerator = PlotGeneratorFunction*;

// Properness a command requires of its system.
enum Properness : int32_t {
  kProperAny = 0,       // none
  kProper = 1,          // degree of num <= degree of den
  kStrictlyProper = 2,  // degree of num < degree of den; every element of D zero
};

// The fifteen commands, in the order of their parameter sets.
enum LtiCommand : int32_t {
  kLtiBodemag,
  kLtiBodephase,
  kLtiNyquist,
  kLtiNichols,
  kLtiSigma,
  kLtiDbodemag,
  kLtiDbodephase,
  kLtiDnyquist,
  kLtiDnichols,
  kLtiDsigma,
  kLtiStep,
  kLtiDstep,
  kLtiImpulse,
  kLtiDimpulse,
  kLtiRlocus,
  kLtiCommandCount
};

// The parameter set of a command. A kind of -1 refuses that form.
struct LtiParameters {
  int32_t tfKind;      // SystemElement kind of the transfer-function form
  int32_t ssKind;      // SystemElement kind of the state-space form
  int32_t properness;  // Properness
  uint8_t siso;        // the state-space D (and B) must have one column
  uint8_t discrete;    // handed to the generator
  uint8_t hasTs;       // a sampling-time argument is required
  uint8_t hasVector;   // an optional value vector is accepted
  uint8_t allowId;     // an id argument after the style string (no command sets it)
};

struct LtiCommandRow {
  const char* name;
  LtiParameters parameters;
};

extern const LtiCommandRow kLtiParameterSets[kLtiCommandCount];

// The generator of each command, null while it is not built
// (lsysplot/generators.cpp).
extern const PlotGenerator kPlotGenerators[kLtiCommandCount];

// The first coefficient of a transfer-function row that a system keeps:
// leading zeros are skipped while a later coefficient remains.
[[nodiscard]] int32_t firstKept(const double* row, int32_t width);

// A transfer function from a numerator row and a denominator row of the
// given widths, each from its first kept coefficient.
[[nodiscard]] LinearSystem transferFunctionRows(double* num, int32_t numWidth, double* den, int32_t denWidth);

// A state-space model of n states, m inputs and p outputs.
[[nodiscard]] LinearSystem stateSpaceSystem(double* A, double* B, double* C, double* D, int32_t n, int32_t m,
                                            int32_t p);

// The front end. Arguments as the row received them; nargout < 0 for a
// statement call (void is left as the result). Statuses: 43 an argument
// that is not an ordinary value; 42 a form the command refuses, a value of
// the wrong class; 48 Ts not 1 x 1; 51 one argument after the style string,
// a nonzero D where the system must be strictly proper; 57 two or more
// arguments beyond the form; 20 inconsistent sizes or a system that is not
// proper enough; 21 several rows with outputs; 10001 no room for the
// BeginMarker, a SystemElement or the DrawStyle array; a generator's status.
[[nodiscard]] int32_t ltiPlot(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs, double* buffer,
                              int32_t capacity, int32_t* used, const LtiParameters& parameters,
                              PlotGenerator generator);

// The back end of a command's "@graphics" row: 1000 while its generator is
// null, else ltiPlot with its parameter set.
[[nodiscard]] int32_t runLtiCommand(LtiCommand command, EngineContext* ctx, int32_t nargin, int32_t nargout,
                                    GraphicsState* gs, double* buffer, int32_t capacity, int32_t* used);

template <LtiCommand Command>
[[nodiscard]] int32_t ltiCommandBackEnd(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                        double* buffer, int32_t capacity, int32_t* used) {
  return runLtiCommand(Command, ctx, nargin, nargout, gs, buffer, capacity, used);
}

// The generators, each defined in a file of its own when it is built (with
// the signature of PlotGeneratorFunction spelt out).
PlotGeneratorFunction bodeMagnitudePlot;  // bodemag, dbodemag
PlotGeneratorFunction bodePhasePlot;      // bodephase, dbodephase
PlotGeneratorFunction sigmaPlot;          // sigma, dsigma
PlotGeneratorFunction nyquistPlot;        // nyquist, dnyquist
PlotGeneratorFunction nicholsPlot;        // nichols, dnichols
PlotGeneratorFunction stepPlot;           // step, dstep
PlotGeneratorFunction impulsePlot;        // impulse, dimpulse
PlotGeneratorFunction rootLocusPlot;      // rlocus
