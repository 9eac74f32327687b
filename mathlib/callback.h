// Built-ins that call a function argument given by the user (fevalx, apply,
// the option set of the scalar solvers and fzero). None of them runs the
// function itself: each keeps its progress on the value stack above its own
// arguments, pushes the arguments of the call and answers with the status
// of prepareFunctionArgCall; when the function returns, the virtual machine
// calls the built-in again with nargin = -1 - (number of results), the
// results on top (the first output on top). So calls nest freely (a user
// function may itself call fzero), the break key is honoured before every
// call, and an error inside the user function discards the built-in's state
// with the failing statement.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/options.h"

namespace mathlib {

// 1 when the value at depth is text, an inline function or a function
// reference (the values prepareFunctionArgCall can call), else 0.
bool isFunctionArgument(EngineContext* ctx, int32_t depth);

// Writes a label and then the numbers (formatted as streamWriteNumber does),
// separated by single commas, on descriptor 2, then a line end.
[[nodiscard]] int32_t traceLine(EngineContext* ctx, const char* label, const double* numbers, int32_t count);

// The option table of optimset (Display, MaxFunEvals, MaxIter, TolX), read
// by every scalar solver.
const OptionDescriptor* optimOptions();

// The call of a solver's function at the point on top of the stack:
// copies of the extra parameters p1 .. pk (the arguments from index
// paramStart on, 0-based among the nargin arguments, the function being
// argument 0) are pushed after it, and the function, found below the
// arguments' stateValues values of state and the point, is called with
// 1 + k inputs and one output.
[[nodiscard]] int32_t callAtPoint(EngineContext* ctx, int32_t nargin, int32_t paramStart, int32_t stateValues);

// The numeric options of a solver: the option set is the argument at
// optionsIndex when nargin exceeds it (empty: none). Each value starts as
// the solver's own default; TolX below tolMin is raised to it; display is
// the low byte of Display as an unsigned integer, made 0 or 1.
struct SolverOptions {
  double tolX, maxIter, maxFunEvals, display;
};
[[nodiscard]] int32_t readSolverOptions(EngineContext* ctx, int32_t nargin, int32_t optionsIndex, double tolMin,
                                        SolverOptions* o);

// The start argument of fzero and fminbnd at depth: a plain double matrix
// of one element (lo = hi) or two [lo hi]; stBadSize for other counts,
// stBadArg for lo > hi, stWrongType for other values.
[[nodiscard]] int32_t readScalarStart(EngineContext* ctx, int32_t depth, double* lo, double* hi);

// Pushes a solver's state: a 1 x slots real row of zeros.
[[nodiscard]] int32_t pushStateRow(EngineContext* ctx, int32_t slots, double** s);

// On a re-call: pops the function's value as a real scalar and finds the
// state row of that many slots on top (stIllegal for anything else).
[[nodiscard]] int32_t popValueAndState(EngineContext* ctx, int32_t slots, double* y, double** s);

// The scalar option at depth as one double: a 1 x 1 double matrix (its
// real part) or a one-element integer-class, char or logical array; the
// fallback for any empty one; stBadSize for more elements, stWrongType for
// other values (single arrays included).
[[nodiscard]] int32_t scalarArgToDouble(EngineContext* ctx, int32_t depth, double fallback, double* out);

int32_t fevalxBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t applyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t optimsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t fzeroBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t fminbndBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t fminsearchBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// The option table of odeset (AbsTol, Events, EventTime, InitialStep,
// MaxStep, MinStep, NormControl, OnEvent, OutputFcn, PreArg, Refine, RelTol,
// Stats), read by the integrators.
const OptionDescriptor* odeOptions();
int32_t odesetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t cellfunBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t mapBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t quadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// A built-in bound to no name: pops a text and pushes logical true when it
// equals one of the words of the list that data points at (NUL-terminated,
// words separated by runs of line feeds; a leading line feed holds the
// empty word), exactly and case-sensitively. stWrongType for a value that
// is not text.
int32_t wordListBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
bool wordListHolds(const char* list, const char* text, int32_t length);

// The rows of these built-ins (class word 0, in a fixed order), ended by an
// empty row.
const BuiltinEntry* callbackBuiltinRows();

}  // namespace mathlib
