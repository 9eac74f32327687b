// orvembed is linked from the engine's objects without the compiled blocks
// it makes: their accessors answer null here.
#include "mathlib/ode_events.h"

namespace mathlib {

const CodeBlockHeader* odeEventSolverCode() { return nullptr; }

}  // namespace mathlib
