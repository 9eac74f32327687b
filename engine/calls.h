// Calls the machine makes between instructions.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

// Queue fn(ctx, arg) to run between instructions: 1, or 0 when 16 calls wait.
int32_t queueCall(EngineContext* ctx, void (*fn)(EngineContext*, int32_t), int32_t arg);

// Run the oldest queued call; with `ip` given, reload it from pc afterwards
// (the call may have moved execution). True when a call ran.
bool runPendingCall(EngineContext* ctx, const ORVInstr** ip);
