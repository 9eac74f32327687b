// A language thread laid out by hand as the thread built-ins lay it out: one
// heap block holding the ThreadRecord, the thread's timer state, its data
// stack and, at the end, its descriptor stack.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/heap.h"

// Adds a thread with stacks for stackBytes bytes at the front of the thread
// list: credit 0, awake, empty stacks, the weight and code position given.
// Answers its heap index, 0 when no block fits.
inline int32_t addThreadBlock(EngineContext* c, int32_t stackBytes, int32_t weight, CodePosition pc) {
  const int32_t cells = (stackBytes + 160) / 8 + 1;
  int32_t index = 0;
  if (allocVariableBlock(c, cells, &index) != 0) return 0;
  auto* block = reinterpret_cast<uint8_t*>(heapBlock(c, index));
  std::memset(block, 0, size_t(cells) * 8);
  const auto self = int32_t(block - reinterpret_cast<uint8_t*>(c));
  auto* r = reinterpret_cast<ThreadRecord*>(block);
  const int32_t timerBytes = (c->timerStateSize + 7) & ~7;
  r->timerStateOffset = self + 160;
  r->dataBase = self + 160 + timerBytes;
  r->dataCapacity = stackBytes / 16 - timerBytes / 8;
  r->descCapacity = stackBytes / 8;
  r->descBase = self + 8 * cells - 4 * r->descCapacity;
  r->frameIndex = -1;
  r->randState[1] = r->randnState[1] = 1;
  r->pc = pc;
  r->errorFunction = -1;
  r->next = c->firstThread;
  r->id = c->nextThreadId++;
  r->weight = weight;
  r->wakeTime = -1.0;
  c->firstThread = index;
  return index;
}

// Used heap blocks and their payload cells, walking the heap's chain.
struct HeapUse {
  int32_t blocks = 0;
  int64_t cells = 0;
  bool operator==(const HeapUse& o) const { return blocks == o.blocks && cells == o.cells; }
};
inline HeapUse heapUse(EngineContext* ctx) {
  HeapUse u;
  for (int64_t d = 0; d < ctx->heapCells;) {
    const int32_t h = *heapHeaderAt(ctx, int32_t(d));
    if (h > 0) {
      ++u.blocks;
      u.cells += h;
    }
    d += (h > 0 ? h : -int64_t(h)) + 1;
  }
  return u;
}
