/*
 * Manages one memory region that holds table rows, compiled blocks and use lists from its start
 * and pooled names from its end. Registering pools a name first and then compares offsets, so
 * searches work on integers instead of text. Compiling writes a block at codeEnd and publishes its
 * offset in word 2 only after success. Growing the table and uncompiling shift code with memmove
 * and correct the stored offsets in the same call, after codeRangeInUse has found no thread
 * positioned there. Pointers to blocks and use lists do not survive such a shift, while row
 * indices and row pointers do.
 */
#include "engine/functable.h"

#include <algorithm>
#include <cstring>

#include "compiler/compile.h"
#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/namepool.h"
#include "engine/threads.h"

namespace {

inline bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Length of the leading identifier characters of text (at most length).
int32_t identifierLength(const char* text, int32_t length) {
  // The count stops at a NUL as well, since NUL is no name character. A leading digit is accepted,
  // and null text gives 0, which callers treat as an empty name.
  int32_t n = 0;
  if (!text) return 0;
  while (n < length && isNameChar(text[n])) ++n;
  return n;
}

// There is no range check here: callers pass an index below functionCount or the slot about to be
// filled. Rows sit at the region's start and code moves behind them, so the pointer outlives
// growth and uncompiling.
inline FunctionTableEntry* rowAt(EngineContext* ctx, int32_t index) {
  return reinterpret_cast<FunctionTableEntry*>(ctx->codeArea) + index;
}

// Word 2 of a row is a code-area offset: library and function rows.
inline bool holdsCodeOffset(const FunctionTableEntry* e) { return e->kind != kGlobalRowKind; }

// Whether an "uft" position (kind, byte offset) lies in words [from, to).
inline bool positionIn(int32_t kind, int32_t byteOffset, int32_t from, int32_t to) {
  // Positions count bytes while the range counts 16-bit words, hence the factor 2, in 64 bits so
  // that it cannot overflow. Words [100, 104) cover byte offsets 200 to 207.
  return kind == crFunctionTable && byteOffset >= 2 * int64_t(from) && byteOffset < 2 * int64_t(to);
}

// The frames of one thread's descriptor stack, from its current frame down.
bool framesUse(EngineContext* ctx, const int32_t* descBase, int32_t descUsed, int32_t frameIndex, int32_t from,
               int32_t to) {
  // The walk follows previousDistance downwards. It ends when a distance is not positive or would
  // lead below index 0, and guard caps the steps at descUsed, so damaged links cannot make it run
  // on or read outside the stack.
  int32_t index = frameIndex;
  for (int32_t guard = 0; index >= 0 && index + kFrameWords <= descUsed && guard < descUsed; ++guard) {
    const FrameRecord* f = asFrameRecord(descBase + index);
    if (positionIn(f->returnKind, f->returnOffset, from, to)) return true;
    if (positionIn(f->resumeKind, f->resumeOffset, from, to)) return true;
    if (positionIn(f->catchKind, f->catchOffset, from, to)) return true;
    // namesPosition is compared in words, without the doubling used for byte offsets; zero or a
    // negative value refers to nothing in the code area.
    if (f->namesPosition > 0 && f->namesPosition >= from && f->namesPosition < to) return true;
    const int32_t d = f->previousDistance;
    if (d <= 0 || d > index) break;
    index -= d;
  }
  return false;
}

// A saved record gives its descriptor stack as a byte offset from the context, so the address is
// rebuilt from ctx before the frames are walked.
bool threadUses(EngineContext* ctx, const ThreadRecord* t, int32_t from, int32_t to) {
  if (positionIn(t->pc.kind, t->pc.offset, from, to)) return true;
  const auto* self = reinterpret_cast<const uint8_t*>(ctx);
  const auto* base = reinterpret_cast<const int32_t*>(self + t->descBase);
  return framesUse(ctx, base, t->descUsed, t->frameIndex, from, to);
}

// The smallest code offset of a row above a and below the code end: where
// the block or use list that follows offset a begins; the code end when none.
int32_t nextCodeOffset(EngineContext* ctx, int32_t a) {
  // Starting from codeEnd makes the last block end there. The test is strictly above a, so the row
  // that owns offset a does not find itself, and with a positive a the 0 and -1 markers drop out
  // too.
  int32_t n = ctx->codeEnd;
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = rowAt(ctx, r);
    if (holdsCodeOffset(e) && e->word2 > a && e->word2 < n) n = e->word2;
  }
  return n;
}

// Duplicates are not looked for here; callers search first. The row is written before
// functionCount rises to include it.
int32_t appendRow(EngineContext* ctx, const FunctionTableEntry& row, int32_t* index) {
  if (ctx->functionCount >= ctx->functionCapacity) return stTooManyUserFun;
  const int32_t i = ctx->functionCount;
  *rowAt(ctx, i) = row;
  ctx->functionCount = i + 1;
  if (index) *index = i;
  return stOk;
}

// Pools a name of at most 32 characters (the whole given text).
int32_t poolFunctionName(EngineContext* ctx, const char* text, int32_t length, int32_t* offset) {
  if (!text || length <= 0) return stNullName;
  return poolName(ctx, text, length, kMaxFunctionName, offset);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows

FunctionTableEntry* functionEntry(EngineContext* ctx, int32_t index) {
  if (index < 0 || index >= ctx->functionCount || index >= ctx->functionCapacity) return nullptr;
  return rowAt(ctx, index);
}

const CodeBlockHeader* functionCodeBlock(EngineContext* ctx, int32_t index) {
  const FunctionTableEntry* e = functionEntry(ctx, index);
  // The test for a positive word 2 excludes both 0 (not compiled) and -1 (pending), and an offset
  // at or past codeEnd is treated as no block.
  if (!isFunctionEntry(e) || e->word2 <= 0 || e->word2 >= ctx->codeEnd) return nullptr;
  return reinterpret_cast<const CodeBlockHeader*>(ctx->codeArea + e->word2);
}

int32_t functionTableFreeWords(EngineContext* ctx) {
  // namePoolFill is zero or negative, because the pool grows down and counts bytes; half of it is
  // the pool's size in words. With codeWords 10000, codeEnd 4000 and a fill of -600 the result is
  // -300 + 10000 - 4000 - 1 = 5699.
  return ctx->namePoolFill / 2 + ctx->codeWords - ctx->codeEnd - 1;
}

const char* entryNameText(EngineContext* ctx, int32_t index, int32_t* length) {
  if (length) *length = 0;
  const FunctionTableEntry* e = functionEntry(ctx, index);
  if (!e) return nullptr;
  // In a function row the kind itself is the name offset, while library and global rows keep
  // theirs in word 1. Library 0 has 0 there, so the next test answers null for it.
  const int32_t offset = e->kind < 0 ? e->kind : e->word1;
  if (offset >= 0) return nullptr;
  return pooledNameText(ctx, offset, length);
}

const char* entryClassText(EngineContext* ctx, int32_t index, int32_t* length) {
  if (length) *length = 0;
  const FunctionTableEntry* e = functionEntry(ctx, index);
  if (!isFunctionEntry(e) || e->word3 >= 0) return nullptr;
  return pooledNameText(ctx, e->word3, length);
}

// ---------------------------------------------------------------------------
// Registering

int32_t addFunctionEntry(EngineContext* ctx, const char* name, int32_t nameLength, const char* className,
                         int32_t classLength, int32_t library, bool isPrivate, int32_t* index) {
  // classOffset stays 0 for a function without a class, which is also what word 3 of such a row
  // holds, so the search below needs no special case.
  int32_t nameOffset = 0, classOffset = 0;
  int32_t st = poolFunctionName(ctx, name, nameLength, &nameOffset);
  if (st != stOk) return st;
  if (className && classLength > 0) {
    st = poolFunctionName(ctx, className, classLength, &classOffset);
    if (st != stOk) return st;
  }
  const uint32_t privateBit = isPrivate ? kPrivateFunctionBit : 0;
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    FunctionTableEntry* e = rowAt(ctx, r);
    // Equal offsets stand for equal names. The library is compared without its private bit, so
    // changing a function between private and public finds the same row instead of adding a second
    // one.
    if (e->kind == nameOffset && e->word3 == classOffset && entryLibrary(e) == library) {
      // Only bit 31 changes. Word 2 is left alone, so a function that is already compiled keeps
      // its block.
      e->word1 = int32_t((uint32_t(e->word1) & ~kPrivateFunctionBit) | privateBit);
      if (index) *index = r;
      return stOk;
    }
  }
  if (ctx->functionCount >= ctx->functionCapacity) {
    st = growFunctionTable(ctx);
    // Success is judged by the capacity rather than by st, and any refusal other than stBadContext
    // is reported as a full table.
    if (ctx->functionCount >= ctx->functionCapacity) return st == stBadContext ? stBadContext : stTooManyUserFun;
  }
  return appendRow(ctx,
                   FunctionTableEntry{nameOffset, int32_t(uint32_t(library) | privateBit), kCompilePending,
                                      classOffset},
                   index);
}

int32_t addLibraryEntry(EngineContext* ctx, const char* name, int32_t length, bool loaded, int32_t* index) {
  if (!name) return stNullName;
  if (length < 0) length = int32_t(std::strlen(name));
  // For example "tools.x" is cut to the 5 characters "tools". A name that starts with another
  // character gives length 0 and then stNullName from poolFunctionName.
  const int32_t n = identifierLength(name, length);
  int32_t offset = 0;
  int32_t st = poolFunctionName(ctx, name, n, &offset);
  if (st != stOk) return st;
  const int32_t found = findLibraryEntry(ctx, offset);
  // An existing row keeps its own load state; the loaded argument matters only for a new row.
  if (found >= 0) {
    if (index) *index = found;
    return stOk;
  }
  return appendRow(ctx, FunctionTableEntry{kLibraryRowKind, offset, loaded ? 0 : kLoadPending, 0}, index);
}

int32_t findLibraryEntry(EngineContext* ctx, int32_t nameOffset) {
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = rowAt(ctx, r);
    if (e->kind == kLibraryRowKind && e->word1 == nameOffset) return r;
  }
  return -1;
}

int32_t addGlobalEntry(EngineContext* ctx, int32_t nameOffset, int32_t owner, int32_t* index) {
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = rowAt(ctx, r);
    // The owner is part of the key, so persistent variables of the same name in two functions, or
    // a global of that name, get separate rows.
    if (e->kind == kGlobalRowKind && e->word1 == nameOffset && e->word3 == owner) {
      if (index) *index = r;
      return stOk;
    }
  }
  return appendRow(ctx, FunctionTableEntry{kGlobalRowKind, nameOffset, -1, owner}, index);
}

int32_t growFunctionTable(EngineContext* ctx) {
  if (ctx->pc.kind != crUndef) return stTooManyUserFun;
  const int32_t start = kFunctionRowWordsInCode * ctx->functionCapacity;
  // All code from the end of the rows to codeEnd is about to move, so a single thread position
  // anywhere in it refuses the growth before anything has changed.
  if (codeRangeInUse(ctx, start, ctx->codeEnd)) return stBadContext;
  const int32_t freeWords = functionTableFreeWords(ctx);
  if (freeWords < 2 * kFunctionRowWordsInCode) return stTooManyUserFun;
  // One row is added per 256 free words, but at least 2: 5120 free words give 20 rows and a shift
  // of 160 words, 300 free words give 2 rows and 16 words. The check above guarantees room for the
  // minimum.
  const int32_t rows = std::max(freeWords / 256, 2);
  // The shift is a multiple of 8 words, so blocks that start at multiples of 4 words still do so
  // afterwards.
  const int32_t shift = kFunctionRowWordsInCode * rows;
  // Source and destination can overlap, which rules out memcpy. codeEnd must still hold its old
  // value here, as it gives the length to move.
  std::memmove(ctx->codeArea + start + shift, ctx->codeArea + start,
               sizeof(uint16_t) * size_t(ctx->codeEnd - start));
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    FunctionTableEntry* e = rowAt(ctx, r);
    // Only real offsets move. The markers 0 and -1 must keep their values, and word 2 of a global
    // row is a heap index that has nothing to do with the code area.
    if (holdsCodeOffset(e) && e->word2 > 0) e->word2 += shift;
  }
  ctx->functionCapacity += rows;
  ctx->codeEnd += shift;
  return stOk;
}

void dropLastFunctionEntry(EngineContext* ctx) {
  // Row 0, the base library, is kept whatever happens.
  if (ctx->functionCount <= 1) return;
  const FunctionTableEntry* e = rowAt(ctx, ctx->functionCount - 1);
  // Everything from this row's block up to the old code end is given up with it, so no other row
  // may own code behind that block. Names pooled for the row stay in the pool.
  if (holdsCodeOffset(e) && e->word2 > 0 && e->word2 < ctx->codeEnd) ctx->codeEnd = e->word2;
  --ctx->functionCount;
}

// The capacity is kept, so a table that has grown stays large. No check for running code is made:
// callers must not reset while a thread still needs the code.
void resetFunctionTable(EngineContext* ctx) {
  ctx->functionCount = 1;
  *rowAt(ctx, 0) = FunctionTableEntry{kLibraryRowKind, 0, 0, 0};
  ctx->codeEnd = kFunctionRowWordsInCode * ctx->functionCapacity;
  ctx->namePoolFill = 0;
}

// ---------------------------------------------------------------------------
// Use lists

int16_t* libraryUseList(EngineContext* ctx, int32_t library, int32_t* capacity) {
  if (capacity) *capacity = 0;
  const FunctionTableEntry* e = functionEntry(ctx, library);
  if (!isLibraryEntry(e) || e->word2 <= 0 || e->word2 >= ctx->codeEnd) return nullptr;
  auto* list = reinterpret_cast<int16_t*>(ctx->codeArea + e->word2);
  const int32_t n = list[0];
  // The capacity word is read from the area itself, so it is checked against codeEnd before a
  // caller loops over the list. The sum is done in 64 bits.
  if (n < 0 || int64_t(e->word2) + 1 + n > ctx->codeEnd) return nullptr;
  if (capacity) *capacity = n;
  return list;
}

int32_t addToUseList(EngineContext* ctx, int32_t library, int32_t used) {
  FunctionTableEntry* e = functionEntry(ctx, library);
  if (!isLibraryEntry(e) || !isLibraryEntry(functionEntry(ctx, used))) return stBadLibName;
  int32_t capacity = 0;
  int16_t* list = libraryUseList(ctx, library, &capacity);
  int32_t count = 0;
  if (list) {
    while (count < capacity && list[1 + count] >= 0) ++count;
    // The order is the search priority, so using a library again must move it. With entries 3, 5,
    // 7, using 3 again shifts the others down and gives 5, 7, 3.
    for (int32_t i = 0; i < count; ++i) {
      if (list[1 + i] != used) continue;
      // Present: move it to the newest position.
      for (int32_t j = i; j + 1 < count; ++j) list[1 + j] = list[2 + j];
      // Slots start at list[1], so list[count] is the last used one.
      list[count] = int16_t(used);
      return stOk;
    }
    if (count < capacity) {
      list[1 + count] = int16_t(used);
      return stOk;
    }
  }
  // Grow: room is checked first.
  if (2 * int64_t(count) + ctx->codeEnd + 16 >= ctx->codeWords + ctx->namePoolFill / 2) return stCodeOverflow;
  // The first list gets 16 slots, a full one of 16 grows to 32 and a full one of 32 to 64.
  const int32_t newCapacity = count < 16 ? count + 16 : 2 * count;
  int32_t at;
  // Only a list that ends exactly at codeEnd can be extended where it is; otherwise the next block
  // would be overwritten.
  if (list && e->word2 + 1 + capacity == ctx->codeEnd) {
    at = e->word2;  // grows in place
  } else {
    at = ctx->codeEnd;  // a copy at the code end; the old one is abandoned
    auto* fresh = reinterpret_cast<int16_t*>(ctx->codeArea + at);
    for (int32_t i = 0; i < count; ++i) fresh[1 + i] = list[1 + i];
  }
  if (int64_t(at) + 1 + newCapacity > int64_t(ctx->codeWords) + ctx->namePoolFill / 2 - 1) return stCodeOverflow;
  auto* l = reinterpret_cast<int16_t*>(ctx->codeArea + at);
  // In both cases the first count entries are already in place, so only the capacity word and the
  // slots behind them are written.
  l[0] = int16_t(newCapacity);
  for (int32_t i = count; i < newCapacity; ++i) l[1 + i] = -1;
  l[1 + count] = int16_t(used);
  // The row switches to the new place only after all checks, so a failed call leaves the old list
  // in force. A list may leave codeEnd off a multiple of 4, which compileFunction rounds up.
  e->word2 = at;
  ctx->codeEnd = at + 1 + newCapacity;
  return stOk;
}

// ---------------------------------------------------------------------------
// Uncompiling

bool codeRangeInUse(EngineContext* ctx, int32_t from, int32_t to) {
  if (from >= to) return false;
  // The running thread's state is in the context.
  if (positionIn(ctx->pc.kind, ctx->pc.offset, from, to)) return true;
  if (framesUse(ctx, ctx->descBase, ctx->descUsed, ctx->frameIndex, from, to)) return true;
  // The base thread, when a language thread runs.
  if (ctx->currentThread != 0 && threadUses(ctx, &ctx->baseThread, from, to)) return true;
  // Every other language thread, from its saved record.
  int32_t guard = 0;
  // Index 0 ends the chain, and guard stops the walk if the links form a circle.
  for (int32_t i = ctx->firstThread; i != 0 && guard < 100000; ++guard) {
    const ThreadRecord* t = threadRecordAt(ctx, i);
    if (!t) break;
    // The current thread is skipped because its live position and frames were already taken from
    // the context above.
    if (i != ctx->currentThread && threadUses(ctx, t, from, to)) return true;
    i = t->next;
  }
  return false;
}

int32_t uncompileFunction(EngineContext* ctx, int32_t index) {
  FunctionTableEntry* e = functionEntry(ctx, index);
  if (!isFunctionEntry(e)) return stOk;
  const int32_t a = e->word2;
  // A pending row keeps its -1 here, so it is still compiled later.
  if (a <= 0) return stOk;
  if (a >= ctx->codeEnd) {  // a damaged offset: forget it
    e->word2 = 0;
    return stOk;
  }
  // The range runs to codeEnd and not just to the end of this block, because everything behind the
  // block moves too.
  if (codeRangeInUse(ctx, a, ctx->codeEnd)) return stBadContext;
  const int32_t n = nextCodeOffset(ctx, a);
  // Blocks keep their places modulo 4 words (their 8-byte operands stay
  // aligned): a gap left by an abandoned use list may make n - a odd, and the
  // few words that the rounding keeps are never read.
  const int32_t shift = (n - a) & ~3;
  if (shift == 0) {
    e->word2 = 0;
    return stOk;
  }
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    FunctionTableEntry* w = rowAt(ctx, r);
    // The row being uncompiled has its offset below n and is not touched by this loop; it is
    // cleared at the end.
    if (holdsCodeOffset(w) && w->word2 >= n) w->word2 -= shift;
  }
  // The old codeEnd is needed for the length, so it is lowered afterwards. When the block was the
  // last one, nothing is copied and only codeEnd drops.
  std::memmove(ctx->codeArea + n - shift, ctx->codeArea + n, sizeof(uint16_t) * size_t(ctx->codeEnd - n));
  ctx->codeEnd -= shift;
  e->word2 = 0;
  return stOk;
}

// ---------------------------------------------------------------------------
// Compiling

int32_t compileFunction(EngineContext* ctx, int32_t index, const char* source, int32_t length,
                        bool allowNextFunction, int32_t firstLine, bool stripNames) {
  FunctionTableEntry* e = functionEntry(ctx, index);
  if (!isFunctionEntry(e)) return stUndefFunOrVar;
  // A compiled row is never overwritten: the caller has to uncompile it first. The error location
  // is cleared because no line of a source is at fault.
  if (e->word2 > 0) {
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    return raiseError(ctx, stFunAlreadyDefined, -1, e->kind, -1, nullptr);
  }
  // A pending mark is cleared before the compile, so a function that fails is left as not compiled
  // and compilePendingFunctions does not pick it up as pending again.
  e->word2 = 0;

  // Without a source, read it into the free descriptor-stack space and hold
  // that space for the compile. A command-line function has none: one that
  // is not compiled is undefined.
  int32_t held = 0;
  if (!source && isCommandLineFunction(ctx, index)) {
    char name[kMaxNameLength + 1] = {0};
    int32_t nameLength = 0;
    // The buffer is zeroed and one byte longer than the most that is copied, so the name ends in a
    // NUL even at full length, and is empty when the pool has no text.
    if (const char* pooled = pooledNameText(ctx, e->kind, &nameLength))
      std::memcpy(name, pooled, size_t(std::min(nameLength, kMaxNameLength)));
    return raiseError(ctx, stUndefFun, -1, 0, -1, name);
  }
  if (!source) {
    char* destination = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    const int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t n = 0, line = 1;
    int32_t st = getFunctionSource(ctx, index, destination, capacity, &n, &line);
    if (st != stOk) return st;
    if (n < 0 || n > capacity) return stDataOverflow;
    // Rounded up to whole 4-byte stack words: a source of 10 bytes holds 3 words. Raising descUsed
    // keeps the compiler's own stack use from overwriting the text it is reading.
    held = (n + 3) / 4;
    ctx->descUsed += held;
    source = destination;
    length = n;
    firstLine = line;
    allowNextFunction = true;
  }

  // A use list can end at any word, for example 437, which becomes 440 here. The rounding remains
  // even when the compile fails.
  ctx->codeEnd = (ctx->codeEnd + 3) & ~3;
  ctx->errorFunction = index;
  const int32_t at = ctx->codeEnd;
  // The compile may pool names (taken from the text: at most about one word
  // per byte of source) while the code grows towards the pool: the code gets
  // the free space less that much, so the two never meet.
  const int32_t capacity = std::max(functionTableFreeWords(ctx) - length - 1, 0);
  int32_t codeLength = 0;
  int32_t variableCount = 0;
  // The compiler keeps its statement lines in the current frame, which is
  // the caller's when a function compiles on its first call: give it back.
  FrameRecord* frame = currentFrame(ctx);
  const int32_t frameLine = frame ? frame->line : -1;
  const int32_t frameFunction = frame ? frame->functionId : -1;
  int32_t st = compileSource(ctx, entryLibrary(e), source, length, allowNextFunction,
                             reinterpret_cast<ORVInstr*>(ctx->codeArea + at), capacity, &codeLength, nullptr,
                             &variableCount, 0, index, firstLine, 0, nullptr, false, true, false, stripNames);
  // Released before the status is looked at, so every path below returns with the stack at its old
  // level.
  ctx->descUsed -= held;
  // After a failure the frame keeps the line and function that the compiler left in it.
  if (st == stOk && frame) {
    frame->line = frameLine;
    frame->functionId = frameFunction;
  }
  // The compile may have added rows (the row pointer stays valid: rows do
  // not move) and pooled names.
  if (st != stOk) return st;
  // An empty result or one longer than the space offered is rejected before word 2 is set, so the
  // row never refers to such a block.
  if (codeLength <= 0 || codeLength > capacity) return stCodeOverflow;
  e->word2 = at;
  // The end is rounded as well: a block of 37 words takes up 40.
  ctx->codeEnd = at + ((codeLength + 3) & ~3);
  return stOk;
}

int32_t defineAndCompileFunction(EngineContext* ctx, const char* name, int32_t nameLength, const char* className,
                                 int32_t classLength, int32_t library, const char* source, int32_t length,
                                 int32_t firstLine) {
  int32_t index = -1;
  // Passing false for the private flag also makes an existing row public. If that row is already
  // compiled, the compile below answers stFunAlreadyDefined.
  int32_t st = addFunctionEntry(ctx, name, nameLength, className, classLength, library, false, &index);
  if (st != stOk) return st;
  return compileFunction(ctx, index, source, length, false, firstLine, false);
}

int32_t compilePendingFunctions(EngineContext* ctx, bool alsoUncompiled) {
  bool missing = false;
  // Rows not compiled (with alsoUncompiled) are taken once each, in table
  // order; compile-pending rows whenever the scan meets them, so that what a
  // compile makes pending is compiled too.
  int32_t resume = 0;
  // The loop header does not step r, because the body decides: one row on, back to resume after a
  // missing source, or back to 0 after a compile.
  for (int32_t r = 0; r < ctx->functionCount;) {
    FunctionTableEntry* e = rowAt(ctx, r);
    const bool take = isFunctionEntry(e) &&
                      (e->word2 == kCompilePending || (alsoUncompiled && e->word2 == 0 && r >= resume));
    if (!take) {
      ++r;
      continue;
    }
    ctx->errorFunction = -1;
    // Clearing the pending mark first matters when the source cannot be read: the row would
    // otherwise match again on each restart and the scan would not end.
    e->word2 = 0;
    resume = r + 1;

    // The source: into the free descriptor-stack space, or when it does not
    // fit there into the free data-stack space.
    char* destination = reinterpret_cast<char*>(ctx->descBase + ctx->descUsed);
    int32_t capacity = 4 * (ctx->descCapacity - ctx->descUsed);
    int32_t n = 0, line = 1;
    bool onDataStack = false;
    int32_t st = getFunctionSource(ctx, r, destination, capacity, &n, &line);
    // Only a lack of space leads to the second attempt; other failures count as a missing source.
    // Data-stack slots are 8 bytes, and the size is capped because capacity is an int32_t.
    if (st == stDataOverflow) {
      destination = reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
      capacity = int32_t(std::min<int64_t>(8 * int64_t(ctx->dataCapacity - ctx->dataTop), INT32_MAX));
      onDataStack = true;
      st = getFunctionSource(ctx, r, destination, capacity, &n, &line);
    }
    // A missing source is raised as an error but does not stop the scan; it is remembered and
    // decides the final status.
    if (st != stOk || n < 0 || n > capacity) {
      raiseError(ctx, stFunNotFound, -1, e->kind, -1, nullptr);
      missing = true;
      r = resume;
      continue;
    }
    // The text is held in units of the stack it lies on. 10 bytes take 2 data slots or 3
    // descriptor words, and the same count is given back after the compile.
    const int32_t held = onDataStack ? (n + 7) / 8 : (n + 3) / 4;
    if (onDataStack) ctx->dataTop += held;
    else ctx->descUsed += held;
    st = compileFunction(ctx, r, destination, n, true, line, false);
    if (onDataStack) ctx->dataTop -= held;
    else ctx->descUsed -= held;
    if (st != stOk) return st;
    r = 0;  // what it calls may be pending now
  }
  return missing ? stFunNotFound : stOk;
}

// ---------------------------------------------------------------------------
// Sources


// ---------------------------------------------------------------------------
// Lookups

int32_t findUserFunction(EngineContext* ctx, const char* name, int32_t nameLength, const char* className,
                         int32_t classLength, int32_t library, bool withUseLists, int32_t* classOut) {
  const int32_t n = identifierLength(name, nameLength);
  // Offset 0 means the name was never pooled. Real offsets are negative, so a match on kind below
  // can only hit function rows.
  const int32_t nameOffset = n > 0 ? findPooledName(ctx, name, n) : 0;
  if (nameOffset == 0) return -1;
  const bool anyClass = classLength < 0;
  int32_t classOffset = 0;
  if (!anyClass && className && classLength > 0) {
    const int32_t c = identifierLength(className, classLength);
    classOffset = c > 0 ? findPooledName(ctx, className, c) : 0;
    // A class name that is not in the pool belongs to no row, so the search ends here. Going on
    // with classOffset 0 would wrongly match functions without a class.
    if (classOffset == 0) return -1;
  }
  auto searchLibrary = [&](int32_t candidate) -> int32_t {
    for (int32_t r = 0; r < ctx->functionCount; ++r) {
      const FunctionTableEntry* e = rowAt(ctx, r);
      if (e->kind != nameOffset) continue;
      // With no class requested classOffset is 0 and matches rows whose word 3 is 0. The last
      // comparison lets a constructor be found by its bare name.
      const bool classMatches = anyClass || e->word3 == classOffset || e->word3 == nameOffset;
      if (!classMatches || entryLibrary(e) != candidate) continue;
      // The comparison is with the library the search started from, so private functions of a used
      // library are passed over and the search continues.
      if (entryIsPrivate(e) && candidate != library) continue;
      if (classOut) *classOut = e->word3;
      return r;
    }
    return -1;
  };
  // The caller's own library comes first, so its functions hide those of the same name in used
  // libraries.
  int32_t found = searchLibrary(library);
  if (found >= 0 || !withUseLists) return found;
  int32_t capacity = 0;
  const int16_t* list = libraryUseList(ctx, library, &capacity);
  if (!list) return -1;
  // New entries are added at the end, so going backwards asks the most recently used library
  // first.
  for (int32_t i = capacity - 1; i >= 0; --i) {
    if (list[1 + i] < 0) continue;
    found = searchLibrary(list[1 + i]);
    if (found >= 0) return found;
  }
  return -1;
}

int32_t findQualifiedFunction(EngineContext* ctx, const char* name, int32_t length, int32_t library) {
  if (!name) return -1;
  if (length < 0) length = int32_t(std::strlen(name));
  // For "shape::area" the colon is found at i = 5, the function starts at 7 and its length is 11 -
  // 5 - 2 = 4. A leading "::" gives class length 0, which searches functions without a class.
  for (int32_t i = 0; i < length && name[i] != 0; ++i) {
    if (name[i] != ':') continue;
    // Only the first colon is examined, and the bounds test comes first so that a name ending in
    // ":" is not read past its length.
    if (i + 1 >= length || name[i + 1] != ':') return kMalformedFunctionName;
    const char* fn = name + i + 2;
    int32_t fnLength = length - i - 2;
    for (int32_t k = 0; k < fnLength; ++k)
      if (fn[k] == 0) fnLength = k;
    return findUserFunction(ctx, fn, fnLength, name, i, library, true, nullptr);
  }
  int32_t n = 0;
  while (n < length && name[n] != 0) ++n;
  return findUserFunction(ctx, name, n, nullptr, 0, library, true, nullptr);
}

// Neither the library nor the private bit is checked, so the lowest row index wins when several
// functions share the name.
int32_t findFunctionAnyClass(EngineContext* ctx, const char* name, int32_t nameLength) {
  const int32_t n = identifierLength(name, nameLength);
  const int32_t nameOffset = n > 0 ? findPooledName(ctx, name, n) : 0;
  if (nameOffset == 0) return -1;
  for (int32_t r = 0; r < ctx->functionCount; ++r)
    if (rowAt(ctx, r)->kind == nameOffset) return r;
  return -1;
}

int32_t currentLibrary(EngineContext* ctx) {
  // Without a frame currentFrame must not be dereferenced, so the base library is answered first.
  if (ctx->frameIndex < 0) return 0;
  const int32_t lib = currentFrame(ctx)->library;
  return lib > 0 ? lib : 0;
}

int32_t functionLibraryName(EngineContext* ctx, int32_t index, const char** name, int32_t* length) {
  const FunctionTableEntry* e = functionEntry(ctx, index);
  // Both outputs are cleared before any test, so a caller that gets an error sees null and 0 and
  // no stale values.
  if (name) *name = nullptr;
  if (length) *length = 0;
  if (!isFunctionEntry(e)) return stSrcNotFound;
  const int32_t lib = entryLibrary(e);
  const FunctionTableEntry* l = functionEntry(ctx, lib);
  if (lib == 0 || !isLibraryEntry(l)) return stSrcNotFound;
  int32_t n = 0;
  const char* text = pooledNameText(ctx, l->word1, &n);
  if (!text) return stSrcNotFound;
  if (name) *name = text;
  if (length) *length = n;
  return stOk;
}

void firstUnresolvedFunction(EngineContext* ctx, char* buffer) {
  buffer[0] = 0;
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const FunctionTableEntry* e = rowAt(ctx, r);
    if (!isFunctionEntry(e) || e->word2 != kCompilePending) continue;
    int32_t n = 0;
    const char* text = pooledNameText(ctx, e->kind, &n);
    // Pooled function names may have 32 characters, so the longest one loses its last character
    // here to leave room for the NUL in a 32-byte buffer.
    n = std::min(n, 31);
    if (text) std::memcpy(buffer, text, size_t(n));
    buffer[text ? n : 0] = 0;
    return;
  }
}

int32_t* functionTableRow(EngineContext* ctx, int32_t row) {
  if (row < 0 || row >= ctx->functionCount || row >= ctx->functionCapacity) return nullptr;
  // Same bounds as functionEntry, but the row is returned as plain words to be indexed with the
  // FunctionRowWord values. The product is formed in 64 bits.
  return reinterpret_cast<int32_t*>(ctx->codeArea) + kFunctionRowWords * int64_t(row);
}

// ---------------------------------------------------------------------------
// Names for error locations

int32_t functionTableNameSource(EngineContext* ctx, int32_t functionId, FunctionNameParts* parts) {
  const FunctionTableEntry* e = functionEntry(ctx, functionId);
  // An early failure here leaves parts untouched; from the next statement on it is reset, so
  // fields that do not apply keep their defaults.
  if (!isFunctionEntry(e) || !parts) return stIllegal;
  *parts = FunctionNameParts{};
  parts->name = pooledNameText(ctx, e->kind, &parts->nameLength);
  if (!parts->name) return stIllegal;
  const FunctionTableEntry* l = functionEntry(ctx, entryLibrary(e));
  if (entryLibrary(e) != 0 && isLibraryEntry(l))
    parts->library = pooledNameText(ctx, l->word1, &parts->libraryLength);
  parts->isPrivate = entryIsPrivate(e);
  if (e->word3 < 0) parts->className = pooledNameText(ctx, e->word3, &parts->classLength);
  return stOk;
}

bool isCommandLineLibraryName(const char* name, int32_t length) {
  // Only the first four characters are compared, so "_cli" and "_cli2" both match. The length is
  // tested first to keep memcmp inside a shorter name.
  return length >= 4 && std::memcmp(name, kCommandLineLibrary, 4) == 0;
}

bool isCommandLineFunction(EngineContext* ctx, int32_t index) {
  const char* library = nullptr;
  int32_t libraryLength = 0;
  // A function of library 0 gives false, because functionLibraryName answers an error for it and
  // the name is then not looked at.
  return functionLibraryName(ctx, index, &library, &libraryLength) == stOk &&
         isCommandLineLibraryName(library, libraryLength);
}
