// The variable heap: the engine's only allocator. 8-byte cells; a block is a
// header cell (low word: > 0 used payload cells, <= 0 free with -header payload
// cells) and its payload. A block is known by the index of its first payload
// cell, so an index is never 0.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/invariant.h"

inline int32_t* heapHeaderAt(EngineContext* ctx, int32_t cell) {
  ORV_INVARIANT(cell >= 0 && cell < ctx->heapCells);
  return reinterpret_cast<int32_t*>(ctx->heapBase + cell);
}
inline uint64_t* heapBlock(EngineContext* ctx, int32_t index) {
  ORV_INVARIANT(index > 0 && index < ctx->heapCells);
  return ctx->heapBase + index;
}

// Make the whole heap one free block.
void clearVariableHeap(EngineContext* ctx);

// First fit, merging free neighbours met on the way. cells = 0 answers index 0.
[[nodiscard]] int32_t allocVariableBlock(EngineContext* ctx, int32_t cells, int32_t* index);

// Freeing is negating the header; a block must not be freed twice.
void freeVariableBlock(EngineContext* ctx, int32_t index);

// Payload cells of a used block.
inline int32_t variableBlockCells(EngineContext* ctx, int32_t index) { return *heapHeaderAt(ctx, index - 1); }

// Relocation: copy the first `usedCells` cells to `newCells` (backwards, so
// overlapping areas are safe) and cover the rest with one free block.
void moveVariableHeap(uint64_t* oldCells, int32_t usedCells, uint64_t* newCells, int32_t newCapacity);
