#include "engine/snapshot.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/threads.h"
#include "engine/valuecheck.h"

static_assert(std::endian::native == std::endian::little, "snapshots copy little-endian words");

namespace {

constexpr int64_t roundDown8(int64_t n) { return n & ~int64_t(7); }

// Which areas initEngineContextInBlocks placed in caller blocks; kept in the
// context's first reserved word.
enum OwnBlock : int32_t {
  obData = 1,
  obHeap = 2,
  obCode = 4,
  obDesc = 8,
};

uint8_t* contextBytes(EngineContext* ctx) { return reinterpret_cast<uint8_t*>(ctx); }
uint8_t* areaStart(EngineContext* ctx) { return contextBytes(ctx) + engineContextSize(); }

// Whether every byte of [p, p + size) lies within 32-bit offsets of the context.
bool withinReach(EngineContext* ctx, const void* p, int64_t size) {
  const intptr_t from = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(ctx);
  return from >= INT32_MIN && from <= INT32_MAX && from + size <= INT32_MAX;
}

int32_t functionCapacityFor(int32_t codeWords) {
  int32_t rows = codeWords / 256;
  if (rows < 100) rows = codeWords / 128;
  return rows;
}

int32_t headerWord(const int32_t* h) { return *h; }

// The heap cells in use: free neighbours are merged from cell 0 on, and the
// walk stops at a free block that reaches the end. A chain that runs past the
// end keeps every cell.
int32_t heapCellsInUse(EngineContext* ctx) {
  const int32_t cells = ctx->heapCells;
  int64_t d = 0;
  while (d < cells) {
    int32_t* h = heapHeaderAt(ctx, int32_t(d));
    int64_t n = d + std::abs(int64_t(*h)) + 1;
    if (n > cells) return cells;
    if (*h <= 0) {
      while (n < cells) {
        const int32_t next = headerWord(heapHeaderAt(ctx, int32_t(n)));
        if (next > 0) break;
        const int64_t after = n - next + 1;
        if (after > cells) break;
        *h = int32_t(int64_t(*h) + next - 1);
        n = after;
      }
      if (n == cells) return int32_t(d);
    }
    d = n;
  }
  return cells;
}

// Whether the heap's block chain from cell 0 ends exactly at cell `end`.
bool heapChainEndsAt(EngineContext* ctx, int32_t end) {
  int64_t d = 0;
  while (d < end) d += std::abs(int64_t(*heapHeaderAt(ctx, int32_t(d)))) + 1;
  return d == end;
}

void coverHeapRest(EngineContext* ctx, int32_t used) {
  if (used >= ctx->heapCells) return;
  ctx->heapBase[used] = 0;
  *heapHeaderAt(ctx, used) = used - ctx->heapCells + 1;
}

// An offset from the context stored in a pointer field, and back.
template <typename T>
void toOffset(EngineContext* ctx, T*& p) {
  if (p == nullptr) return;
  const intptr_t offset = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(ctx);
  p = reinterpret_cast<T*>(offset);
}
template <typename T>
void toPointer(EngineContext* ctx, T*& p) {
  if (p == nullptr) return;
  p = reinterpret_cast<T*>(contextBytes(ctx) + reinterpret_cast<intptr_t>(p));
}

void zeroRange(void* p, int64_t bytes) {
  if (p != nullptr && bytes > 0) std::memset(p, 0, size_t(bytes));
}

// ---------------------------------------------------------------- header

void put32(uint8_t* h, int32_t at, int32_t v) {
  const auto u = uint32_t(v);
  h[at] = uint8_t(u);
  h[at + 1] = uint8_t(u >> 8);
  h[at + 2] = uint8_t(u >> 16);
  h[at + 3] = uint8_t(u >> 24);
}
int32_t get32(const uint8_t* h, int32_t at) {
  return int32_t(uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
                 uint32_t(h[at + 3]) << 24);
}

enum HeaderOffset : int32_t {
  hoDescUsed = 0,
  hoDataTop = 4,
  hoHeapCells = 8,
  hoFunctionCount = 12,
  hoCodeWords = 16,
  hoNamePoolBytes = 20,
  hoFrameIndex = 24,
  hoPc = 28,
  hoBaseThread = 40,
  hoCurrentThread = 200,
  hoFirstThread = 204,
  hoNextThreadId = 208,
  hoSemaphoreTable = 212,
  hoSemaphoreCapacity = 216,
  hoNextSemaphoreId = 220,
  hoDisplayDigits = 224,
  hoDisplayMode = 228,
  hoImaginaryUnit = 229,
  hoLooseSpacing = 230,
  hoDisplayExtra = 232,
  hoDisplayExtraFlag = 236,
  hoFunctionCapacity = 237,  // 24 bits
};
static_assert(sizeof(ThreadRecord) == hoCurrentThread - hoBaseThread);

struct SavedCounts {
  int32_t descUsed, dataTop, heapCells, functionCount, codeWords, namePoolBytes, frameIndex, currentThread,
      functionCapacity;
};

SavedCounts readCounts(const uint8_t* h) {
  SavedCounts c{};
  c.descUsed = get32(h, hoDescUsed);
  c.dataTop = get32(h, hoDataTop);
  c.heapCells = get32(h, hoHeapCells);
  c.functionCount = get32(h, hoFunctionCount);
  c.codeWords = get32(h, hoCodeWords);
  c.namePoolBytes = get32(h, hoNamePoolBytes);
  c.frameIndex = get32(h, hoFrameIndex);
  c.currentThread = get32(h, hoCurrentThread);
  c.functionCapacity = int32_t(uint32_t(h[hoFunctionCapacity]) | uint32_t(h[hoFunctionCapacity + 1]) << 8 |
                               uint32_t(h[hoFunctionCapacity + 2]) << 16);
  return c;
}

bool countsPossible(const SavedCounts& c) {
  if (c.descUsed < 0 || c.dataTop < 0 || c.heapCells < 0 || c.codeWords < 0 || c.namePoolBytes < 0) return false;
  if (c.functionCount < 1 || c.functionCapacity < 1 || c.functionCount > c.functionCapacity) return false;
  if (c.frameIndex < -1 || (c.frameIndex >= 0 && c.frameIndex >= c.descUsed)) return false;
  return c.currentThread == 0;
}

// A part of the stream; empty parts are neither written nor read.
struct Part {
  void* at;
  int64_t bytes;
};

// The parts in stream order, for the counts given.
void streamParts(EngineContext* ctx, const SavedCounts& c, Part parts[6]) {
  auto* code = reinterpret_cast<uint8_t*>(ctx->codeArea);
  parts[0] = {ctx->descBase, 4 * int64_t(c.descUsed)};
  parts[1] = {ctx->dataBase, 8 * int64_t(c.dataTop)};
  parts[2] = {ctx->heapBase, 8 * int64_t(c.heapCells)};
  parts[3] = {code, int64_t(sizeof(FunctionTableEntry)) * c.functionCount};
  parts[4] = {code + 2 * int64_t(kFunctionRowWordsInCode) * c.functionCapacity, 2 * int64_t(c.codeWords)};
  parts[5] = {code + 2 * int64_t(ctx->codeWords) - c.namePoolBytes, int64_t(c.namePoolBytes)};
}

// An empty engine after a load that failed half way: empty stacks, one free
// heap block, only row 0 in the function table, a fresh base workspace.
void leaveEmptyEngine(EngineContext* ctx) {
  resetFunctionTable(ctx);
  ctx->pc = CodePosition{};
  ctx->currentThread = 0;
  initBaseWorkspace(ctx);
}

// ---------------------------------------------------------------- checks
//
// A snapshot comes from outside: after its parts are read, everything the
// engine would later walk without checking is checked, and a state that
// fails is not kept. Every heap block that something refers to (a variable,
// a global's value, a thread) must be a used block of the chain, referred
// to once: a block checked is marked by negating its header (the chain's
// sizes stay readable), and the marks are taken back when all has passed.

// Weights of threads run from 1 to 41 (priority + 21, clamped).
constexpr int32_t kMaxThreadWeight = 41;

// Flag bits of a value; getfor counts its iterations in the bits above.
constexpr int32_t kValueFlagBits = 0x3f;

struct StateCheck {
  EngineContext* ctx;
  bool undo = false;  // second walk: take the marks back, check nothing
  int32_t usedBlocks = 0;
};

// A used block starting at payload cell `index`: its payload cells, or -1.
int32_t usedBlockCells(EngineContext* ctx, int32_t index) {
  if (index <= 0 || index >= ctx->heapCells) return -1;
  int64_t d = 0;
  while (d + 1 < index) d += std::abs(int64_t(*heapHeaderAt(ctx, int32_t(d)))) + 1;
  if (d + 1 != index) return -1;
  const int32_t h = *heapHeaderAt(ctx, int32_t(d));
  return h > 0 ? h : -1;
}

// Marks the block at index as referred to; false when it is not a used block
// or was referred to already. cells receives its payload cells.
bool markBlock(StateCheck& k, int32_t index, int32_t* cells) {
  if (k.undo) {
    int32_t* h = heapHeaderAt(k.ctx, index - 1);
    *h = -*h;
    if (cells) *cells = *h;
    return true;
  }
  const int32_t n = usedBlockCells(k.ctx, index);
  if (n < 1) return false;
  *heapHeaderAt(k.ctx, index - 1) = -n;
  if (cells) *cells = n;
  return true;
}

bool poolTiles(EngineContext* ctx) {
  const uint8_t* end = namePoolEnd(ctx);
  int32_t o = ctx->namePoolFill;
  while (o < 0) {
    if (end[o] == 0) return false;
    o += 1 + end[o];
  }
  return o == 0;
}

bool poolEntry(EngineContext* ctx, int32_t offset) {
  if (offset >= 0 || offset < ctx->namePoolFill) return false;
  const uint8_t* end = namePoolEnd(ctx);
  for (int32_t o = ctx->namePoolFill; o < 0; o += 1 + end[o])
    if (o == offset) return true;
  return false;
}

bool functionRow(EngineContext* ctx, int32_t row) {
  const FunctionTableEntry* e = functionEntry(ctx, row);
  return e != nullptr && e->kind < 0;
}

// The value held in a variable block: a well-formed value that fits the
// block, or (when links are allowed) a link to a global row.
bool variableBlockSound(StateCheck& k, int32_t block, bool linkAllowed) {
  int32_t cells = 0;
  if (!markBlock(k, block, &cells)) return false;
  if (k.undo) return true;
  const auto* w = reinterpret_cast<const int32_t*>(heapBlock(k.ctx, block));
  if (cells < 2) return false;
  if (w[0] == vfLink) {
    if (!linkAllowed || w[1] != 4 || w[2] != 0 || cells < 6) return false;
    const FunctionTableEntry* e = functionEntry(k.ctx, w[4 + 2]);
    return e != nullptr && e->kind == kGlobalRowKind;
  }
  if (!wellFormedHeader(w[0], w[1], w[2])) return false;
  const int64_t units = valueUnits(w[0], w[1], w[2]);
  return units + 2 <= cells && wellFormedValue(k.ctx, w[0], w[1], w[2], heapBlock(k.ctx, block) + 2, units);
}

// Words of an instruction stream from `first` that end with a return no jump
// passes; 0 when the code runs off the area, holds an unknown or negative
// opcode, or jumps outside itself or into an instruction.
int32_t instructionStreamWords(EngineContext* ctx, int32_t first) {
  const auto* code = reinterpret_cast<const ORVInstr*>(ctx->codeArea);
  const int32_t limit = ctx->codeEnd;
  int32_t p = first, reach = first;
  for (;;) {
    if (p >= limit) return 0;
    const int32_t op = code[p];
    if (op < 0 || (op < kFirstBuiltinOpcode && opcodeProperties(op) == nullptr)) return 0;
    const int32_t length = instructionLength(code + p);
    if (length < 1 || int64_t(p) + length > limit) return 0;
    if (jumpOffsetBase(op) != 0 && !(op == RUX_op_setcatch && code[p + 1] <= 0)) {
      const int64_t target = int64_t(p) + jumpOffsetBase(op) + code[p + 1];
      if (target < first || target >= limit) return 0;
      reach = std::max(reach, int32_t(target));
    }
    p += length;
    if ((op == RUX_op_ret || op == RUX_op_retexpr) && p > reach) break;
  }
  // Every jump lands on an instruction.
  for (int32_t q = first; q < p; q += instructionLength(code + q)) {
    const int32_t op = code[q];
    if (jumpOffsetBase(op) == 0 || (op == RUX_op_setcatch && code[q + 1] <= 0)) continue;
    const int32_t target = q + jumpOffsetBase(op) + code[q + 1];
    int32_t r = first;
    while (r < target) r += instructionLength(code + r);
    if (r != target) return 0;
  }
  return p - first;
}

// A compiled block at word `start` of the code area: its header and its
// instructions.
bool codeBlockSound(EngineContext* ctx, int32_t start) {
  const int32_t tableWords = kFunctionRowWordsInCode * ctx->functionCapacity;
  if (start < tableWords || int64_t(start) + 4 > ctx->codeEnd) return false;
  const auto* h = reinterpret_cast<const CodeBlockHeader*>(ctx->codeArea + start);
  if (h->nvars < 0 || h->nin < 0 || h->nout < 0 || h->nin > h->nvars || h->nout > h->nvars) return false;
  const int64_t headerWords = codeBlockHeaderWords(h);
  if (start + headerWords >= ctx->codeEnd) return false;
  for (int32_t i = 0; i < h->nin; ++i)
    if (codeBlockInputs(h)[i] < 0 || codeBlockInputs(h)[i] >= h->nvars) return false;
  return instructionStreamWords(ctx, int32_t(start + headerWords)) > 0;
}

// A code position: of a known region and, in the code area, on an
// instruction of a compiled function.
bool codePositionSound(EngineContext* ctx, int32_t kind, int32_t offset) {
  switch (kind) {
    case crUndef:
    case crWorkspace:
    case crReturnToBuiltin: return true;
    case crFunctionTable: {
      if (offset < 0 || offset % 2 != 0 || offset / 2 >= ctx->codeEnd) return false;
      const int32_t word = offset / 2;
      for (int32_t r = 1; r < ctx->functionCount; ++r) {
        const CodeBlockHeader* h = functionCodeBlock(ctx, r);
        if (h == nullptr) continue;
        const int32_t first = functionEntry(ctx, r)->word2 + codeBlockHeaderWords(h);
        const int32_t words = instructionStreamWords(ctx, first);
        if (word < first || word >= first + words) continue;
        int32_t q = first;
        const auto* code = reinterpret_cast<const ORVInstr*>(ctx->codeArea);
        while (q < word) q += instructionLength(code + q);
        if (q == word) return true;
      }
      return false;
    }
    case crStack: return offset >= 0 && offset % 2 == 0 && offset < 8 * int64_t(ctx->dataTop);
    case crVariable: return offset >= 0 && offset % 2 == 0 && offset < 8 * int64_t(ctx->heapCells);
    case crStatic: return ctx->staticCode != nullptr && offset >= 0 && offset % 2 == 0;
    default: return false;
  }
}

// The rows of the function table, the code they name and the values of the
// globals.
bool functionTableSound(StateCheck& k) {
  EngineContext* ctx = k.ctx;
  const FunctionTableEntry* row0 = functionEntry(ctx, 0);
  if (!k.undo && (row0->kind != kLibraryRowKind || row0->word1 != 0)) return false;
  for (int32_t r = 1; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = functionEntry(ctx, r);
    if (e->kind == kGlobalRowKind) {
      if (e->word2 > 0 && !variableBlockSound(k, e->word2, false)) return false;
      if (k.undo) continue;
      if (!poolEntry(ctx, e->word1) || (e->word3 != kGlobalScope && !functionRow(ctx, e->word3))) return false;
    } else if (k.undo) {
      continue;
    } else if (e->kind == kLibraryRowKind) {
      if (e->word1 != 0 && !poolEntry(ctx, e->word1)) return false;
      if (e->word2 > 0) {
        int32_t n = 0;
        const int16_t* uses = libraryUseList(ctx, r, &n);
        if (uses == nullptr || e->word2 < kFunctionRowWordsInCode * ctx->functionCapacity) return false;
        for (int32_t i = 1; i <= n; ++i)
          if (uses[i] != -1 && (uses[i] < 0 || uses[i] >= ctx->functionCount)) return false;
      } else if (e->word2 != 0 && e->word2 != kLoadPending) {
        return false;
      }
    } else if (e->kind < 0) {
      if (!poolEntry(ctx, e->kind) || (e->word3 != 0 && !poolEntry(ctx, e->word3))) return false;
      const FunctionTableEntry* library = functionEntry(ctx, entryLibrary(e));
      if (library == nullptr || library->kind != kLibraryRowKind) return false;
      if (e->word2 > 0 ? !codeBlockSound(ctx, e->word2) : e->word2 != 0 && e->word2 != kCompilePending)
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// The descriptor words of one thread's stacks: the frame chain from
// frameIndex down, each frame's variables, and the values between the
// frames, whose data must lie within the data units in use. The bottom frame
// of the base thread is the base workspace.
bool stacksSound(StateCheck& k, int32_t* desc, int32_t descUsed, int32_t frameIndex, int32_t dataTop, bool base) {
  EngineContext* ctx = k.ctx;
  int64_t units = 0;
  int32_t top = descUsed;
  int32_t f = frameIndex;
  auto valuesSound = [&](int32_t from, int32_t to) {
    if (from > to || (to - from) % 3 != 0) return false;
    for (int32_t i = from; i < to; i += 3) {
      const int32_t* w = desc + i;
      const bool reference = w[0] == vfLink && w[1] == 4 && w[2] == 0;
      if (!reference && !wellFormedHeader(w[0] & kValueFlagBits, w[1], w[2])) return false;
      units += valueUnits(w[0], w[1], w[2]);
    }
    return units <= dataTop;
  };
  while (f >= 0) {
    if (int64_t(f) + kFrameWords > top) return false;
    const FrameRecord* frame = asFrameRecord(desc + f);
    const int32_t named = frame->namedSlots, vars = frame->variableCount;
    if (named < 0 || vars < 0 || (named > 0 && vars > named)) return false;
    const int64_t fixed = kFrameWords + (named > 0 ? int64_t(kNamedSlotWords) * named : vars);
    if (f + fixed > top) return false;
    const int32_t slots = named > 0 ? named : vars;
    for (int32_t i = 0; i < slots; ++i) {
      const int32_t b = frameSlots(frame)[i];
      if (b > 0 && !variableBlockSound(k, b, true)) return false;
    }
    const int32_t previous = frame->previousDistance;
    if (!k.undo) {
      if (!valuesSound(int32_t(f + fixed), top)) return false;
      if (!codePositionSound(ctx, frame->returnKind, frame->returnOffset) ||
          !codePositionSound(ctx, frame->catchKind, frame->catchOffset) ||
          !codePositionSound(ctx, frame->resumeKind, frame->resumeOffset))
        return false;
      const int32_t id = frame->functionId;
      if (id < -2 || id >= ctx->functionCount || frame->library < -1 || frame->library >= ctx->functionCount)
        return false;
      if (previous != -1 && (previous <= 0 || previous > f)) return false;
      if (previous == -1 && base && (f != 0 || frame->returnKind != crWorkspace)) return false;
    }
    top = f;
    f = previous == -1 ? -1 : f - previous;
  }
  return k.undo || (!(base && frameIndex < 0) && valuesSound(0, top));
}

// The thread list: records in used blocks, their stacks inside their
// blocks, each record once (a list that loops meets a record twice).
bool threadsSound(StateCheck& k) {
  EngineContext* ctx = k.ctx;
  const int64_t heapStart = reinterpret_cast<uint8_t*>(ctx->heapBase) - contextBytes(ctx);
  for (int32_t t = ctx->firstThread; t != 0;) {
    int32_t cells = 0;
    if (!markBlock(k, t, &cells)) return false;
    auto* r = reinterpret_cast<ThreadRecord*>(heapBlock(ctx, t));
    if (!k.undo) {
      const int64_t from = heapStart + 8 * int64_t(t) + int64_t(sizeof(ThreadRecord));
      const int64_t to = heapStart + 8 * (int64_t(t) + cells);
      auto inside = [&](int64_t offset, int64_t bytes, int64_t align) {
        return offset >= from && bytes >= 0 && offset + bytes <= to && offset % align == 0;
      };
      if (cells < int32_t(sizeof(ThreadRecord) / 8) || !inside(r->descBase, 4 * int64_t(r->descCapacity), 4) ||
          !inside(r->dataBase, 8 * int64_t(r->dataCapacity), 8) ||
          !inside(r->timerStateOffset, ctx->timerStateSize, 1) || r->descUsed < 0 ||
          r->descUsed > r->descCapacity || r->dataTop < 0 || r->dataTop > r->dataCapacity || r->frameIndex < -1 ||
          r->frameIndex >= r->descUsed || r->weight < 1 || r->weight > kMaxThreadWeight || r->credit < 0 ||
          !codePositionSound(ctx, r->pc.kind, r->pc.offset))
        return false;
    }
    if (!stacksSound(k, reinterpret_cast<int32_t*>(contextBytes(ctx) + r->descBase), r->descUsed, r->frameIndex,
                     r->dataTop, false))
      return false;
    t = r->next;
  }
  return true;
}

bool walkState(StateCheck& k) {
  EngineContext* ctx = k.ctx;
  if (ctx->semaphoreTable != -1 && !markBlock(k, ctx->semaphoreTable, nullptr)) return false;
  return functionTableSound(k) &&
         stacksSound(k, ctx->descBase, ctx->descUsed, ctx->frameIndex, ctx->dataTop, true) && threadsSound(k);
}

// Whether the state just read may be kept.
bool loadedStateSound(EngineContext* ctx) {
  if (!poolTiles(ctx) || !codePositionSound(ctx, ctx->pc.kind, ctx->pc.offset)) return false;
  if (ctx->semaphoreTable == -1 ? ctx->semaphoreCapacity != 0 : ctx->semaphoreCapacity < 0) return false;
  StateCheck k{ctx};
  if (!walkState(k)) return false;
  k.undo = true;
  walkState(k);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Engines in several blocks

int32_t initEngineContextInBlocks(void* const* blocks, const int64_t* sizes, int32_t count, EngineContext** out,
                                  int32_t* used) {
  if (out) *out = nullptr;
  if (used) *used = 0;
  if (blocks == nullptr || sizes == nullptr || count < 1) return stInit;
  EngineContext* ctx = nullptr;
  const int32_t st = initEngineContext(blocks[0], sizes[0], &ctx);
  if (st != stOk) return st;

  // The areas in the order they are offered blocks: their shares of block 0
  // (in their units) and the bytes of a unit.
  enum { kData, kHeap, kCode, kDesc, kAreas };
  const int64_t share[kAreas] = {ctx->dataCapacity, ctx->heapCells, ctx->codeWords, ctx->descCapacity};
  const int64_t unitBytes[kAreas] = {8, 8, 2, 4};
  uint8_t* own[kAreas] = {};
  int64_t ownUnits[kAreas] = {};
  bool refused = false;
  for (int a = 0; a < kAreas && a + 1 < count; ++a) {
    auto* b = static_cast<uint8_t*>(blocks[a + 1]);
    const int64_t size = std::min<int64_t>(sizes[a + 1], INT32_MAX);
    const bool usable = b != nullptr && reinterpret_cast<uintptr_t>(b) % 8 == 0 && size > 0 &&
                        withinReach(ctx, b, size) && roundDown8(size / unitBytes[a]) > 0;
    if (usable && size / unitBytes[a] > share[a]) {
      own[a] = b;
      ownUnits[a] = roundDown8(size / unitBytes[a]);
    } else {
      refused = true;
    }
  }

  // Block 0 behind the context: data, heap, descriptors, code; the
  // descriptor stack takes what the others leave there.
  const int64_t s = sizes[0] - engineContextSize();
  int64_t left = s;
  if (!own[kData]) left -= 8 * share[kData];
  if (!own[kHeap]) left -= 8 * share[kHeap];
  if (!own[kCode]) left -= 2 * share[kCode];
  uint8_t* cursor = areaStart(ctx);
  int32_t mask = 0;

  // Each area, in the order of block 0, takes its own block or the next
  // bytes of block 0.
  auto place = [&](int a, int64_t units, int32_t bit, int32_t* capacity) {
    if (own[a]) {
      *capacity = int32_t(ownUnits[a]);
      mask |= bit;
      return own[a];
    }
    uint8_t* at = cursor;
    *capacity = int32_t(units);
    cursor += unitBytes[a] * units;
    return at;
  };
  ctx->dataBase = reinterpret_cast<uint64_t*>(place(kData, share[kData], obData, &ctx->dataCapacity));
  ctx->heapBase = reinterpret_cast<uint64_t*>(place(kHeap, share[kHeap], obHeap, &ctx->heapCells));
  ctx->descBase = reinterpret_cast<int32_t*>(place(kDesc, roundDown8(left / 4), obDesc, &ctx->descCapacity));
  ctx->codeArea = reinterpret_cast<uint16_t*>(place(kCode, share[kCode], obCode, &ctx->codeWords));
  ctx->functionCapacity = functionCapacityFor(ctx->codeWords);
  ctx->reserved1[0] = mask;
  clearVariableHeap(ctx);
  resetFunctionTable(ctx);

  const int32_t n = 1 + std::popcount(unsigned(mask));
  if (used) *used = refused ? -n : n;
  if (out) *out = ctx;
  return stOk;
}

void freeEngineAreas(EngineContext* ctx, void (*freeBlock)(void* block)) {
  switchThread(ctx, 0);
  const int32_t mask = ctx->reserved1[0];
  if (freeBlock != nullptr) {
    if (mask & obDesc) freeBlock(ctx->descBase);
    if (mask & obData) freeBlock(tableListStart(ctx));
    if (mask & obHeap) freeBlock(ctx->heapBase);
    if (mask & obCode) freeBlock(ctx->codeArea);
  }
  if (mask & obData) {  // the table list and the registry lived there
    ctx->tables = nullptr;
    ctx->tableCount = 0;
    ctx->namedValues = nullptr;
    ctx->namedValueCount = 0;
  }
  ctx->descBase = nullptr;
  ctx->descCapacity = ctx->descUsed = 0;
  ctx->frameIndex = -1;
  ctx->dataBase = nullptr;
  ctx->dataCapacity = ctx->dataTop = 0;
  ctx->heapBase = nullptr;
  ctx->heapCells = 0;
  ctx->codeArea = nullptr;
  ctx->codeWords = ctx->functionCapacity = 0;
  ctx->reserved1[0] = 0;
}

// ---------------------------------------------------------------------------
// Moving the block

namespace {

// Applies op to every pointer of the context into its block.
template <typename Op>
void eachBlockPointer(EngineContext* ctx, Op op) {
  op(ctx->descBase);
  op(ctx->dataBase);
  op(ctx->heapBase);
  op(ctx->codeArea);
  op(ctx->tables);
  op(ctx->namedValues);
}

}  // namespace

void pointersToOffsets(EngineContext* ctx) {
  eachBlockPointer(ctx, [ctx](auto*& p) { toOffset(ctx, p); });
}

int32_t relocateEngineMemory(EngineContext* ctx, int64_t newSize, int32_t mode) {
  eachBlockPointer(ctx, [ctx](auto*& p) { toPointer(ctx, p); });
  if (newSize <= 0) return stOk;
  if (newSize > INT32_MAX) return stInit;
  if (ctx->currentThread != 0 || ctx->running) return stBadContext;

  // The areas must lie one behind the other, as initEngineContext made them.
  uint8_t* start = areaStart(ctx);
  auto* heap = reinterpret_cast<uint8_t*>(ctx->heapBase);
  auto* desc = reinterpret_cast<uint8_t*>(ctx->descBase);
  auto* code = reinterpret_cast<uint8_t*>(ctx->codeArea);
  if (reinterpret_cast<uint8_t*>(tableListStart(ctx)) != start ||
      reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataCapacity) != heap ||
      heap + 8 * int64_t(ctx->heapCells) != desc || desc + 4 * int64_t(ctx->descCapacity) != code)
    return stBadContext;

  const int64_t dataUnits = (heap - start) / 8;  // the whole area, table list included
  const int64_t s = newSize - engineContextSize();
  int64_t nd = dataUnits, nh = ctx->heapCells, ndesc = ctx->descCapacity, nc = ctx->codeWords;
  const int64_t spare = s - (8 * dataUnits + 8 * nh + 4 * ndesc + 2 * nc);
  switch (mode) {
    case 1:
    case 2: ndesc = spare < 0 ? -1 : ndesc + roundDown8(spare / 4); break;
    case 3:
    case 4: nd = spare < 0 ? -1 : nd + roundDown8(spare / 8); break;
    case 5: nh = spare < 0 ? -1 : nh + roundDown8(spare / 8); break;
    case 6: nc = spare < 0 ? -1 : nc + roundDown8(spare / 2); break;
    default:
      if (s < 0) {
        nd = -1;
        break;
      }
      nd = roundDown8(s / 64);
      nh = roundDown8((3 * s / 8) / 8);
      ndesc = roundDown8(s / 32);
      nc = roundDown8((s - 4 * ndesc - 8 * (nd + nh)) / 2);
      break;
  }
  if (nd < dataUnits) return ctx->dataCapacity;
  if (nh < ctx->heapCells) return ctx->heapCells;
  if (ndesc < ctx->descCapacity) return ctx->descCapacity;
  if (nc < ctx->codeWords) return ctx->codeWords;

  // The function table grows with the code area when no code position
  // refers to the code that the growth moves.
  const int32_t oldRows = ctx->functionCapacity;
  const int32_t tableWords = kFunctionRowWordsInCode * oldRows;
  const int32_t poolBytes = -ctx->namePoolFill;
  int64_t rows = std::max<int64_t>(functionCapacityFor(int32_t(nc)), oldRows);
  if (rows > oldRows) {
    const int64_t codeEnd = ctx->codeEnd + kFunctionRowWordsInCode * (rows - oldRows);
    if (ctx->pc.kind != crUndef || codeRangeInUse(ctx, tableWords, ctx->codeEnd) ||
        codeEnd + (poolBytes + 1) / 2 + 1 > nc)
      rows = oldRows;
  }
  const int32_t shift = kFunctionRowWordsInCode * int32_t(rows - oldRows);
  const int32_t heapUsed = heapCellsInUse(ctx);

  uint8_t* newHeap = start + 8 * nd;
  uint8_t* newDesc = newHeap + 8 * nh;
  uint8_t* newCode = newDesc + 4 * ndesc;
  // Every area moves up (or stays): the highest first.
  std::memmove(newCode + 2 * nc - poolBytes, code + 2 * int64_t(ctx->codeWords) - poolBytes, size_t(poolBytes));
  std::memmove(newCode + 2 * (int64_t(tableWords) + shift), code + 2 * int64_t(tableWords),
               size_t(2 * (int64_t(ctx->codeEnd) - tableWords)));
  std::memmove(newCode, code, sizeof(FunctionTableEntry) * size_t(ctx->functionCount));
  zeroRange(newCode + sizeof(FunctionTableEntry) * size_t(ctx->functionCount),
            int64_t(sizeof(FunctionTableEntry)) * (rows - ctx->functionCount));
  std::memmove(newDesc, desc, sizeof(int32_t) * size_t(ctx->descUsed));
  moveVariableHeap(ctx->heapBase, heapUsed, reinterpret_cast<uint64_t*>(newHeap), int32_t(nh));

  const int64_t oldHeapOffset = heap - contextBytes(ctx);
  const int64_t oldHeapEnd = oldHeapOffset + 8 * int64_t(ctx->heapCells);
  const int64_t heapMove = newHeap - heap;

  ctx->dataCapacity += int32_t(nd - dataUnits);
  ctx->heapBase = reinterpret_cast<uint64_t*>(newHeap);
  ctx->heapCells = int32_t(nh);
  ctx->descBase = reinterpret_cast<int32_t*>(newDesc);
  ctx->descCapacity = int32_t(ndesc);
  ctx->codeArea = reinterpret_cast<uint16_t*>(newCode);
  ctx->codeWords = int32_t(nc);
  if (shift > 0) {
    for (int32_t r = 0; r < ctx->functionCount; ++r) {
      FunctionTableEntry* e = functionEntry(ctx, r);
      if (e->kind != kGlobalRowKind && e->word2 > 0) e->word2 += shift;
    }
    ctx->functionCapacity = int32_t(rows);
    ctx->codeEnd += shift;
  }

  // Language threads keep their stacks in heap blocks, known by offsets
  // from the context.
  auto follow = [&](int32_t& offset) {
    if (offset >= oldHeapOffset && offset < oldHeapEnd) offset = int32_t(offset + heapMove);
  };
  int32_t guard = 0;
  for (int32_t i = ctx->firstThread; i != 0 && guard < ctx->heapCells; ++guard) {
    ThreadRecord* t = threadRecordAt(ctx, i);
    if (t == nullptr) break;
    follow(t->descBase);
    follow(t->dataBase);
    follow(t->timerStateOffset);
    i = t->next;
  }
  return stOk;
}

void clearUnusedMemory(EngineContext* ctx) {
  zeroRange(ctx->descBase + ctx->descUsed, 4 * (int64_t(ctx->descCapacity) - ctx->descUsed));
  zeroRange(ctx->dataBase + ctx->dataTop, 8 * (int64_t(ctx->dataCapacity) - ctx->dataTop));
  if (ctx->currentThread != 0) {
    const ThreadRecord& b = ctx->baseThread;
    auto* baseDesc = reinterpret_cast<int32_t*>(contextBytes(ctx) + b.descBase);
    auto* baseData = reinterpret_cast<uint64_t*>(contextBytes(ctx) + b.dataBase);
    zeroRange(baseDesc + b.descUsed, 4 * (int64_t(b.descCapacity) - b.descUsed));
    zeroRange(baseData + b.dataTop, 8 * (int64_t(b.dataCapacity) - b.dataTop));
  }

  // Free heap blocks, each merged with the free blocks behind it first.
  const int32_t cells = ctx->heapCells;
  int64_t d = 0;
  while (d < cells) {
    int32_t* h = heapHeaderAt(ctx, int32_t(d));
    int64_t n = d + std::abs(int64_t(*h)) + 1;
    if (n > cells) break;
    if (*h <= 0) {
      while (n < cells) {
        const int32_t next = *heapHeaderAt(ctx, int32_t(n));
        if (next > 0 || n - next + 1 > cells) break;
        *h = int32_t(int64_t(*h) + next - 1);
        n = n - next + 1;
      }
      zeroRange(ctx->heapBase + d + 1, 8 * (n - d - 1));
    }
    d = n;
  }

  auto* code = reinterpret_cast<uint8_t*>(ctx->codeArea);
  zeroRange(code + sizeof(FunctionTableEntry) * size_t(ctx->functionCount),
            int64_t(sizeof(FunctionTableEntry)) * (int64_t(ctx->functionCapacity) - ctx->functionCount));
  const int64_t poolStart = 2 * int64_t(ctx->codeWords) + ctx->namePoolFill;
  zeroRange(code + 2 * int64_t(ctx->codeEnd), poolStart - 2 * int64_t(ctx->codeEnd));
}

// ---------------------------------------------------------------------------
// Snapshots

int32_t saveEngineState(EngineContext* ctx, SnapshotWrite write, void* userData) {
  if (ctx->currentThread != 0 || ctx->running) return stBadContext;
  if (write == nullptr) return stIoErr;
  SavedCounts c{};
  c.descUsed = ctx->descUsed;
  c.dataTop = ctx->dataTop;
  c.heapCells = heapCellsInUse(ctx);
  c.functionCount = ctx->functionCount;
  c.codeWords = ctx->codeEnd - kFunctionRowWordsInCode * ctx->functionCapacity;
  c.namePoolBytes = -ctx->namePoolFill;
  c.functionCapacity = ctx->functionCapacity;

  uint8_t h[kSnapshotHeaderBytes] = {};
  put32(h, hoDescUsed, c.descUsed);
  put32(h, hoDataTop, c.dataTop);
  put32(h, hoHeapCells, c.heapCells);
  put32(h, hoFunctionCount, c.functionCount);
  put32(h, hoCodeWords, c.codeWords);
  put32(h, hoNamePoolBytes, c.namePoolBytes);
  put32(h, hoFrameIndex, ctx->frameIndex);
  put32(h, hoPc, ctx->pc.kind);
  h[hoPc + 4] = ctx->pc.flag;
  std::memcpy(h + hoPc + 5, ctx->pc.pad, sizeof ctx->pc.pad);
  put32(h, hoPc + 8, ctx->pc.offset);
  std::memcpy(h + hoBaseThread, &ctx->baseThread, sizeof(ThreadRecord));
  put32(h, hoCurrentThread, ctx->currentThread);
  put32(h, hoFirstThread, ctx->firstThread);
  put32(h, hoNextThreadId, ctx->nextThreadId);
  put32(h, hoSemaphoreTable, ctx->semaphoreTable);
  put32(h, hoSemaphoreCapacity, ctx->semaphoreCapacity);
  put32(h, hoNextSemaphoreId, ctx->nextSemaphoreId);
  put32(h, hoDisplayDigits, ctx->displayDigits);
  h[hoDisplayMode] = uint8_t(ctx->displayMode);
  h[hoImaginaryUnit] = uint8_t(ctx->imaginaryUnit);
  h[hoLooseSpacing] = ctx->looseSpacing;
  put32(h, hoDisplayExtra, ctx->displayExtra);
  h[hoDisplayExtraFlag] = ctx->displayExtraFlag >= 0 ? 1 : 0;
  h[hoFunctionCapacity] = uint8_t(c.functionCapacity);
  h[hoFunctionCapacity + 1] = uint8_t(c.functionCapacity >> 8);
  h[hoFunctionCapacity + 2] = uint8_t(c.functionCapacity >> 16);
  if (!write(h, kSnapshotHeaderBytes, userData)) return stIoErr;

  Part parts[6];
  streamParts(ctx, c, parts);
  for (const Part& p : parts)
    if (p.bytes > 0 && !write(p.at, int32_t(p.bytes), userData)) return stIoErr;
  return stOk;
}

int32_t loadEngineState(EngineContext* ctx, SnapshotRead read, void* userData) {
  if (ctx->currentThread != 0 || ctx->running) return stBadContext;
  uint8_t h[kSnapshotHeaderBytes] = {};
  if (read == nullptr || !read(h, kSnapshotHeaderBytes, userData)) return stEof;
  const SavedCounts c = readCounts(h);
  if (!countsPossible(c)) return stInit;
  if (ctx->descCapacity < c.descUsed) return stStackOverflow;
  if (ctx->dataCapacity < c.dataTop) return stDataOverflow;
  if (ctx->heapCells < c.heapCells) return stVarOverflow;
  const int64_t codeNeeded = int64_t(kFunctionRowWordsInCode) * std::max(ctx->functionCapacity, c.functionCount) +
                             c.codeWords + (int64_t(c.namePoolBytes) + 1) / 2 + 1;
  if (int64_t(uint32_t(ctx->codeWords)) < codeNeeded) return stCodeOverflow;
  if (c.functionCapacity != ctx->functionCapacity) return stInit;

  // From here on the engine changes.
  ctx->descUsed = c.descUsed;
  ctx->dataTop = c.dataTop;
  ctx->functionCount = c.functionCount;
  ctx->frameIndex = c.frameIndex;
  ctx->pc.kind = get32(h, hoPc);
  ctx->pc.flag = h[hoPc + 4];
  std::memcpy(ctx->pc.pad, h + hoPc + 5, sizeof ctx->pc.pad);
  ctx->pc.offset = get32(h, hoPc + 8);
  std::memcpy(&ctx->baseThread, h + hoBaseThread, sizeof(ThreadRecord));
  ctx->currentThread = 0;
  ctx->firstThread = get32(h, hoFirstThread);
  ctx->nextThreadId = get32(h, hoNextThreadId);
  ctx->semaphoreTable = get32(h, hoSemaphoreTable);
  ctx->semaphoreCapacity = get32(h, hoSemaphoreCapacity);
  ctx->nextSemaphoreId = get32(h, hoNextSemaphoreId);
  ctx->displayDigits = get32(h, hoDisplayDigits);
  ctx->displayMode = char(h[hoDisplayMode]);
  ctx->imaginaryUnit = char(h[hoImaginaryUnit]);
  ctx->looseSpacing = h[hoLooseSpacing];
  ctx->displayExtra = get32(h, hoDisplayExtra);
  ctx->displayExtraFlag = h[hoDisplayExtraFlag] != 0 ? 0 : -1;
  forgetHeapReferences(ctx);  // a loaded heap does not hold them

  Part parts[6];
  streamParts(ctx, c, parts);
  bool ok = true;
  for (const Part& p : parts)
    if (ok && p.bytes > 0 && !read(p.at, int32_t(p.bytes), userData)) ok = false;
  if (ok) ok = heapChainEndsAt(ctx, c.heapCells);
  if (ok) {
    coverHeapRest(ctx, c.heapCells);
    ctx->codeEnd = kFunctionRowWordsInCode * ctx->functionCapacity + c.codeWords;
    ctx->namePoolFill = -c.namePoolBytes;
    ok = loadedStateSound(ctx);
  }
  if (!ok) {
    leaveEmptyEngine(ctx);
    return stInit;
  }
  return stOk;
}
