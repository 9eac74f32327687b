#include "engine/calls.h"

#include "engine/vm.h"

int32_t queueCall(EngineContext* ctx, void (*fn)(EngineContext*, int32_t), int32_t arg) {
  if (!fn || ctx->pendingCount >= kPendingCallCapacity) return 0;
  ctx->pendingCalls[ctx->pendingCount] = PendingCall{fn, arg};
  ctx->pendingCount += 1;
  return 1;
}

bool runPendingCall(EngineContext* ctx, const ORVInstr** ip) {
  if (ctx->pendingCount <= 0) return false;
  PendingCall call = ctx->pendingCalls[0];
  // Remove the entry before the call, so that a call it queues lands behind
  // the others and runs at a later restart.
  for (int32_t i = 1; i < ctx->pendingCount; ++i) ctx->pendingCalls[i - 1] = ctx->pendingCalls[i];
  ctx->pendingCount -= 1;
  call.fn(ctx, call.arg);
  if (ip) *ip = codePositionToPointer(ctx);
  return true;
}
