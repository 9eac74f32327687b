// The compiled event-location integrator (see ode_events.h).
#include "mathlib/ode_events.h"

namespace mathlib {

const CodeBlockHeader* odeEventSolverCode() { return nullptr; }

}  // namespace mathlib
