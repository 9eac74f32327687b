// The compiled event-location integrator (see ode_events.h). The words are
// written when the program is built: tools/orvembed compiles
// mathlib/ode_events.orv into ode_events.inc in the build tree. The block
// is 8-aligned, since the compiler aligns double operands relative to the
// block's start.
#include "mathlib/ode_events.h"

#include <cstdint>

namespace mathlib {

namespace {

alignas(8) const int16_t kOdeEventSolverWords[] = {
#include "mathlib/ode_events.inc"
};

}  // namespace

const CodeBlockHeader* odeEventSolverCode() {
  return reinterpret_cast<const CodeBlockHeader*>(kOdeEventSolverWords);
}

}  // namespace mathlib
