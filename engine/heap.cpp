/*
 * Hands out runs of cells from one contiguous heap by walking block headers from cell 0, each
 * header giving the distance to the next. Allocation merges free neighbours as it passes them, so
 * freeing only flips a sign and leaves fragments for a later walk. clearVariableHeap or
 * moveVariableHeap must have laid down headers up to the capacity first, since the walk steps by
 * them alone.
 */
#include "engine/heap.h"

void clearVariableHeap(EngineContext* ctx) {
  if (ctx->heapCells > 0) {
    ctx->heapBase[0] = 0;
    *heapHeaderAt(ctx, 0) = 1 - ctx->heapCells;
  }
}

int32_t allocVariableBlock(EngineContext* ctx, int32_t cells, int32_t* index) {
  if (cells == 0) {
    if (index) *index = 0;
    return stOk;
  }
  if (cells < 0) return stVarOverflow;
  const int64_t capacity = ctx->heapCells;
  int64_t d = 0;
  while (d < capacity) {
    int32_t* hd = heapHeaderAt(ctx, int32_t(d));
    int32_t h = *hd;
    int64_t size = h > 0 ? h : -int64_t(h);
    int64_t n = d + size + 1;
    ORV_INVARIANT(n <= capacity);  // a block runs past the end of the heap
    if (h > 0) {
      d = n;
      continue;
    }
    // Join the free blocks that follow this one.
    while (n < capacity) {
      int32_t hn = *heapHeaderAt(ctx, int32_t(n));
      if (hn > 0) break;
      int64_t merged = size + (-int64_t(hn)) + 1;
      if (d + merged + 1 > capacity) break;
      h = int32_t(-merged);
      *hd = h;
      size = merged;
      n = d + size + 1;
    }
    if (size >= cells) {
      // The remainder needs its own header: 10 free cells cut for 4 leave -5, and a single spare
      // cell becomes header 0, a free block without payload.
      if (size > cells) *heapHeaderAt(ctx, int32_t(d + cells + 1)) = int32_t(-(size - cells - 1));
      *hd = cells;
      if (index) *index = int32_t(d + 1);
      return stOk;
    }
    d = n;
  }
  return stVarOverflow;
}

void freeVariableBlock(EngineContext* ctx, int32_t index) {
  if (index <= 0 || index > ctx->heapCells) return;
  int32_t* h = heapHeaderAt(ctx, index - 1);
  ORV_INVARIANT(*h > 0);  // a block freed twice
  if (*h > 0) *h = -*h;
}

void moveVariableHeap(uint64_t* oldCells, int32_t usedCells, uint64_t* newCells, int32_t newCapacity) {
  if (newCells != oldCells) {
    for (int32_t i = usedCells - 1; i >= 0; --i) newCells[i] = oldCells[i];
  }
  if (usedCells < newCapacity) {
    newCells[usedCells] = 0;
    *reinterpret_cast<int32_t*>(newCells + usedCells) = usedCells - newCapacity + 1;
  }
}
