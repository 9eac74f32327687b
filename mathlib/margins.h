// The stability margins of a loop transfer function as a built-in body:
// inputs (num, den [, Ts]), outputs, first on top, [gLow gHigh], the phase
// margin, the frequencies of the two gain margins and the frequency of the
// phase margin (numeric/margins.h has the sweep and its rules). No table
// row binds it: the linear-system code calls it from C++.
#pragma once
#include <cstdint>

#include "engine/builtin.h"

namespace mathlib {

// num and den are one-row matrices, highest power first, with num no longer
// than den; Ts (default 1) a 1-by-1 matrix whose reciprocal scales the
// angles of a discrete loop into frequencies (a continuous loop's
// frequencies are divided by it as well). The phase margin and its
// frequency are empty matrices when |L| never crosses 1, and every output
// is an empty matrix when the closed loop is unstable. Errors: a Ts that is
// not 1-by-1 stNonSquareSize (26), a num or den that is not one row
// stNonRowVector (24), num longer than den stIncompSize (20), other values
// stWrongTypeArg (43), and stIncorrectNargin/stIncorrectNargout outside 2
// to 3 inputs and 4 outputs.
[[nodiscard]] int32_t stabilityMargins(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete);

// The two entry points, with the built-in signature.
int32_t continuousMarginsBody(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t discreteMarginsBody(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

}  // namespace mathlib
