// The event-location integrator of ode45 and ode23: a function of the
// language, compiled from mathlib/ode_events.orv when the program is built
// and kept in the program's constant data. The solvers hand a call over to
// it when the Events or EventTime option is set; it runs on the virtual
// machine like any user function (region "static").
#pragma once

#include "engine/frames.h"

namespace mathlib {

// The compiled code block (header, input indices, instructions; the
// variable names stripped), or null while it is not available.
[[nodiscard]] const CodeBlockHeader* odeEventSolverCode();

}  // namespace mathlib
