// odeset: the option set of the ordinary-differential-equation solvers,
// from one table in the solvers' order of fields.
#include <cstring>

#include "engine/options.h"
#include "mathlib/callback.h"

namespace mathlib {

namespace {

OptionDescriptor odeRow(const char* name, int32_t type, double value = 0) {
  // Zeroing the whole row first leaves the other elements of value at 0 and supplies the
  // terminator that strncpy omits when a name fills its sizeof r.name - 1 characters.
  OptionDescriptor r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.type = type;
  r.value[0] = value;
  return r;
}

}  // namespace

const OptionDescriptor* odeOptions() {
  // Built on the first call and shared by later ones. The returned pointer carries no count, so
  // the otEnd row has to stay last; rows given no value hold 0, which leaves NormControl and Stats
  // off.
  static const OptionDescriptor rows[] = {
      odeRow("AbsTol", otReal, 1e-6),   odeRow("Events", otEmptyReal),      odeRow("EventTime", otEmptyReal),
      odeRow("InitialStep", otEmptyReal), odeRow("MaxStep", otEmptyReal),  odeRow("MinStep", otEmptyReal),
      odeRow("NormControl", otLogical), odeRow("OnEvent", otEmptyReal),     odeRow("OutputFcn", otEmptyReal),
      odeRow("PreArg", otEmptyList),    odeRow("Refine", otEmptyReal),      odeRow("RelTol", otReal, 1e-3),
      odeRow("Stats", otLogical),       odeRow("", otEnd),
  };
  return rows;
}

int32_t odesetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, odeOptions());
}

}  // namespace mathlib
