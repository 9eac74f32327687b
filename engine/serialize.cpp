/*
 * Turns a stack value into a flat array of doubles and back. A caller sizes its array with
 * serializedSize and has serializeValue fill it, which leaves the stack as it was.
 * deserializeValue reverses this, checking the header before it derives a size from it and the
 * data before it moves the stack tops.
 */
#include "engine/serialize.h"

#include <cstring>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/valuecheck.h"

namespace {

// Each descriptor takes three words, so depth 1 needs descUsed >= 6; 64-bit arithmetic keeps a
// huge depth from wrapping.
inline bool hasValue(EngineContext* ctx, int32_t depth) {
  return depth >= 0 && 3 * (int64_t(depth) + 1) <= ctx->descUsed;
}

}  // namespace

int32_t serializedSize(EngineContext* ctx, int32_t depth, int32_t* n) {
  if (!hasValue(ctx, depth)) return stBadArg;
  const int64_t units = valueUnits(*valueHeaderAt(ctx, depth));
  // A real 2 x 3 matrix has 6 units, giving n = 9.
  if (n) *n = int32_t(units + 3);
  return stOk;
}

int32_t serializeValue(EngineContext* ctx, int32_t depth, double* slots) {
  if (!hasValue(ctx, depth) || slots == nullptr) return stBadArg;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  // A double holds every int32 exactly, so the header survives the round trip.
  slots[0] = double(h->flags);
  slots[1] = double(h->w1);
  slots[2] = double(h->w2);
  const int64_t units = valueUnits(*h);
  if (units > 0) std::memcpy(slots + 3, data, size_t(8 * units));
  return stOk;
}

int32_t deserializeValue(EngineContext* ctx, const double* slots) {
  if (slots == nullptr) return stBadArg;
  const int32_t flags = clampToInt32(slots[0]);
  const int32_t w1 = clampToInt32(slots[1]);
  const int32_t w2 = clampToInt32(slots[2]);
  if (!wellFormedHeader(flags, w1, w2)) return stBadArg;
  const int64_t units = valueUnits(flags, w1, w2);
  // A size beyond the whole stack counts as a bad form, not as an overflow.
  if (units > ctx->dataCapacity) return stBadArg;
  if (!descriptorRoom(ctx, 1, srMayFill)) return stStackOverflow;
  if (!dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  // Copy into the free space first and check it there: nothing counts as
  // pushed until the form has passed.
  uint64_t* data = ctx->dataBase + ctx->dataTop;
  if (units > 0) std::memcpy(data, slots + 3, size_t(8 * units));
  if (!wellFormedValue(ctx, flags, w1, w2, data, units)) return stBadArg;
  ctx->dataTop += int32_t(units);
  int32_t* w = ctx->descBase + ctx->descUsed;
  w[0] = flags;
  w[1] = w1;
  w[2] = w2;
  ctx->descUsed += 3;
  return stOk;
}
