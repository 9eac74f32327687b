#include "ops/lists.h"

#include "engine/services.h"
#include "engine/status.h"

int32_t opGetfield(EngineContext* ctx) {
  (void)ctx;
  return stNotSupported;
}

int32_t opSetfield(EngineContext* ctx) {
  (void)ctx;
  return stNotSupported;
}

void registerListOpcodes(OpcodeDispatch* table) { (void)table; }
