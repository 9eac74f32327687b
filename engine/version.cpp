/*
 * Hands callers the engine's fixed version text.
 */
#include "engine/context.h"

const char* engineVersionText() {
  static const char kVersion[] = "ORV 4.5.1";
  // Static storage keeps this pointer valid after return; never free it.
  return kVersion;
}
