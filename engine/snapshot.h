// Engines in several blocks, moving the engine block, giving the spare space
// of a larger block to one area, zeroing what is unused, and writing the
// whole engine state to a host callback and reading it back.
//
// Nothing in the program calls these; they serve hosts that need them. They
// run between runs of the machine (never while runCode executes).
//
// Moving the block: pointersToOffsets turns every pointer into the block
// into an offset from the context; the host copies the block (memcpy) to its
// new place and calls relocateEngineMemory on the context there. Relocation
// applies to an engine in one block: a multi-block engine's other blocks
// do not move with block 0. Host callbacks and their arguments (abort poll,
// timer state, string sink) stay as the host set them: a host whose abort
// poll takes the context as its argument installs it again after the move.
//
// Snapshot stream: a 240-byte little-endian header, then the used descriptor
// words, the used data units, the used heap cells, the function-table rows
// (16 bytes each), the used code words and the name-pool bytes (empty parts
// are not written). Header:
//   0 descUsed   4 dataTop   8 heap cells in use   12 functionCount
//   16 code words in use (codeEnd - 8 * functionCapacity)
//   20 name-pool bytes   24 frameIndex   28 pc (kind, flag and 3 bytes, offset)
//   40 baseThread (160 bytes)   200 currentThread   204 firstThread
//   208 nextThreadId   212 semaphoreTable   216 semaphoreCapacity
//   220 nextSemaphoreId   224 displayDigits   228 displayMode
//   229 imaginaryUnit   230 looseSpacing   231 zero   232 displayExtra
//   236 1 when displayExtraFlag >= 0, else 0
//   237 functionCapacity of the saving engine (24 bits): code positions
//       count from the start of the code area, behind the table, so a
//       snapshot loads only into an engine with the same table capacity.
// Thread records keep their stacks' places as offsets from the context: a
// snapshot that holds language threads loads correctly into an engine of
// the same block size.
#pragma once
#include <cstdint>

#include "engine/context.h"

constexpr int32_t kSnapshotHeaderBytes = 240;

// Writes length bytes; false refuses them.
using SnapshotWrite = bool (*)(const void* bytes, int32_t length, void* userData);
// Reads exactly length bytes into buffer; false when they cannot be read.
using SnapshotRead = bool (*)(void* buffer, int32_t length, void* userData);

// As initEngineContext on blocks[0] (300 when count < 1, the first block is
// below the minimum or the opcode tables fail their check); then the
// DataStack, the VariableHeap, the code area and the DescriptorStack, in
// this order, are offered the next caller block each (blocks[1] to
// blocks[4]; a count below 5 offers none to the last areas), and take it when
// it is larger than the area's share of block 0 (size / 8 data units or heap
// cells, / 2 code words, / 4 descriptor words). A block that is null,
// not 8-aligned, or farther from the context than 32-bit offsets reach is not
// taken either. The areas left in block 0 follow the context in the order
// DataStack, VariableHeap, DescriptorStack, code area, each of its share;
// a DescriptorStack left in block 0 receives all that the others leave.
// *used = the blocks used, negated when some offered block was not taken.
[[nodiscard]] int32_t initEngineContextInBlocks(void* const* blocks, const int64_t* sizes, int32_t count,
                                                EngineContext** ctx, int32_t* used);

// Hands the areas that initEngineContextInBlocks placed in caller blocks
// (DescriptorStack, DataStack, VariableHeap and code area) to freeBlock, and
// clears the bases and capacities of all four. The engine is unusable
// afterwards.
void freeEngineAreas(EngineContext* ctx, void (*freeBlock)(void* block));

// The area bases and the table-list and named-value pointers (when set)
// become offsets from the context, before the host moves the block.
void pointersToOffsets(EngineContext* ctx);

// Turns those offsets back into pointers from the context's new place. With
// newSize > 0 the engine is then re-partitioned for a block of newSize bytes
// whose start holds the old contents: mode 1 or 2 gives all spare space to
// the DescriptorStack, 3 or 4 to the DataStack, 5 to the VariableHeap, 6 to
// the code area, the other areas keeping their sizes; other modes use the
// default proportions. The function table grows to the capacity of the new
// code area unless code positions refer to the code (then it keeps its
// rows). Answers 0; the current capacity of the first area (in block order)
// that would become smaller, with nothing moved; stBadContext (nothing moved)
// while a language thread is current or when the areas do not lie in one block
// in the order of initEngineContext; stInit for a newSize beyond 32-bit
// offsets.
[[nodiscard]] int32_t relocateEngineMemory(EngineContext* ctx, int64_t newSize, int32_t mode);

// Zeroes every unused part: descriptor words above the used ones, data units
// above the top (of the running thread and, while a language thread runs,
// of the base thread), the payload of free heap blocks (free neighbours
// merged first), unused function-table rows, and the code area between the
// code end and the name pool.
void clearUnusedMemory(EngineContext* ctx);

// Writes the header and the used parts of the areas. 0, stIoErr at the
// first refused write, stBadContext (nothing written) while a language
// thread is current or the machine runs.
[[nodiscard]] int32_t saveEngineState(EngineContext* ctx, SnapshotWrite write, void* userData);

// Reads a snapshot. stEof when the header cannot be read; then, before
// anything is changed: 300 for a header whose counts are impossible (negative
// sizes, no row 0, a frame outside the used words, a current language
// thread), 1 / 3 / 5 / 6 when the DescriptorStack, DataStack, VariableHeap
// or code area (8 words per table row, the code, the name pool) is too
// small, stInit when the saving engine's function-table capacity differs from
// this one's. Then the header fields are restored and the parts read in
// place, and what was read is checked before it is kept: the heap's block
// chain ends where the saved length says; the name pool is a run of entries;
// every function-table row is of a known kind with names in the pool, its
// library a library row and its compiled code a header and an instruction
// stream of known opcodes whose jumps land on its own instructions; the frame
// chain runs down to the base workspace, each frame's variables and the
// values between frames well formed and inside the used data; code positions
// (pc and the frames') lie in known regions, in the code area on an
// instruction; the thread list holds records in heap blocks with their stacks
// inside their own blocks, checked as the base stacks are; and every heap
// block that a variable, a global or a thread names is a used block named
// once (so a list that loops is refused). A part that cannot be read or a
// state that fails a check answers stInit and leaves an empty engine with a
// fresh base workspace and only row 0 in the function table. The heap behind
// the loaded cells becomes one free block. Error, breakpoint, profiler and
// echo references of this engine are dropped. stBadContext while a language
// thread is current or the machine runs.
[[nodiscard]] int32_t loadEngineState(EngineContext* ctx, SnapshotRead read, void* userData);
