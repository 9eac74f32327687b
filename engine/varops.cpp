#include "engine/varops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/calls.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/refops.h"
#include "engine/scalarfast.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/typed.h"
#include "engine/views.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers


inline int32_t kindBits(int32_t flags) { return flags & vfKindMask; }
inline bool isList(const ValueHeader* h) { return kindBits(h->flags) == vfList; }
inline bool isReference(const ValueHeader* h) { return (h->flags & vfLink) != 0; }
// A ListKind that names a class: anything but plain list, structure and cell array.
// A numeric, char or logical array: a plain matrix or an array block.
inline bool isArrayValue(const ValueHeader* h) {
  if (isPlainMatrix(h->flags)) return true;
  return kindBits(h->flags) == vfTyped &&
         (h->w2 == bkNumericArray || h->w2 == bkCharArray || h->w2 == bkLogicalArray);
}

int32_t raiseForVariable(EngineContext* ctx, int32_t code, int32_t k) {
  return raiseError(ctx, code, k, 0, -1, nullptr);
}
int32_t raiseForField(EngineContext* ctx, int32_t code, int32_t name) {
  return raiseError(ctx, code, -1, name, -1, nullptr);
}

// ---------------------------------------------------------------------------
// Variable blocks and slots

inline bool validBlock(EngineContext* ctx, int32_t b) { return b > 0 && b < ctx->heapCells; }
inline int32_t* blockWords(EngineContext* ctx, int32_t b) { return reinterpret_cast<int32_t*>(heapBlock(ctx, b)); }
inline uint64_t* blockData(EngineContext* ctx, int32_t b) { return heapBlock(ctx, b) + 2; }
inline bool isLinkBlock(EngineContext* ctx, int32_t b) { return (blockWords(ctx, b)[0] & vfLink) != 0; }

// The function-table row a link block points to; null for a damaged link.
int32_t* linkRow(EngineContext* ctx, int32_t link) {
  if (variableBlockCells(ctx, link) < 6) return nullptr;
  const int32_t* words = blockWords(ctx, link) + 4;  // {0, 1, row, 0, 0, 0, slot, unused}
  int32_t* row = functionTableRow(ctx, words[2]);
  return row && row[frKind] == kGlobalRowKind ? row : nullptr;
}

// Slot k of the variable-owning frame; null without a frame or past its slots.
// The current frame owns its variables when it has any (the walk's first
// answer), so the common case reads it without calling the walk.
inline int32_t* localSlot(EngineContext* ctx, int32_t k) {
  const int32_t current = ctx->frameIndex;
  if (current >= 0 && k >= 0) {
    FrameRecord* f = frameAt(ctx, current);
    if (f->variableCount >= 1) return k < frameSlotCount(f) ? frameSlots(f) + k : nullptr;
  }
  const int32_t index = variableFrameIndex(ctx);
  if (index < 0 || k < 0) return nullptr;
  FrameRecord* f = frameAt(ctx, index);
  if (k >= frameSlotCount(f)) return nullptr;
  return frameSlots(f) + k;
}

// The word that names variable k's value block: its slot, or for a global or
// persistent variable the value word of its function-table row.
inline int32_t valueSlot(EngineContext* ctx, int32_t k, int32_t** where) {
  int32_t* slot = localSlot(ctx, k);
  if (!slot) return stIllegal;
  if (validBlock(ctx, *slot) && isLinkBlock(ctx, *slot)) {
    int32_t* row = linkRow(ctx, *slot);
    if (!row) return stIllegal;
    *where = row + frValue;
  } else {
    *where = slot;
  }
  return stOk;
}

// Whether first fit finds `cells` payload cells once block `old` is free as
// well: some run of neighbouring free blocks (old counted free) holds them.
// The allocator merges runs of free blocks exactly so.
bool fitsOnceFreed(EngineContext* ctx, int32_t old, int32_t cells) {
  const int64_t capacity = ctx->heapCells;
  int64_t run = -1;
  for (int64_t d = 0; d < capacity;) {
    const int32_t h = *heapHeaderAt(ctx, int32_t(d));
    const int64_t size = h > 0 ? h : -int64_t(h);
    const bool isFree = h <= 0 || d + 1 == old;
    if (isFree) {
      run = run < 0 ? size : run + size + 1;
      if (run >= cells) return true;
    } else {
      run = -1;
    }
    d += size + 1;
  }
  return false;
}

// Clears the variable whose slot this is (a link clears the global it names).
void clearSlot(EngineContext* ctx, int32_t* slot) {
  const int32_t b = *slot;
  if (validBlock(ctx, b)) {
    if (isLinkBlock(ctx, b)) {
      if (int32_t* row = linkRow(ctx, b)) {
        if (validBlock(ctx, row[frValue])) freeVariableBlock(ctx, row[frValue]);
        row[frValue] = -1;
      }
    }
    freeVariableBlock(ctx, b);
  }
  *slot = -1;
}

// ---------------------------------------------------------------------------
// Texts on the stack

// The characters of the char array at depth; false for other values.
bool charsAt(EngineContext* ctx, int32_t depth, const uint16_t** chars, int32_t* count) {
  if (!isCharArray(ctx, depth)) return false;
  int32_t ndims = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, depth, &ndims, &dims, count, &size, &isUnsigned, &data) != stOk || size != 2)
    return false;
  *chars = static_cast<const uint16_t*>(data);
  return true;
}

// A slot name (32 bytes, NUL-padded) equals a text compared over at most 32
// characters; a shorter text must be followed by a NUL in the name. An empty
// text names nothing.
bool slotNameIs(const char* name, const uint16_t* chars, int32_t count) {
  if (count <= 0) return false;
  const int32_t m = std::min(count, kSlotNameBytes);
  for (int32_t i = 0; i < m; ++i)
    if (chars[i] > 0xff || name[i] != char(chars[i])) return false;
  return m == kSlotNameBytes || name[m] == 0;
}

// ---------------------------------------------------------------------------
// Compiled code of functions

// clear -f: every compiled function loses its code (it compiles again on its
// next call), except those typed at the command line, which have no source
// to compile again from. stBadContext when code that would move is in use.
int32_t discardCompiledFunctions(EngineContext* ctx) {
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    const int32_t* w = functionTableRow(ctx, r);
    if (!w || w[frKind] >= 0 || w[frValue] <= 0 || isCommandLineFunction(ctx, r)) continue;
    const int32_t st = uncompileFunction(ctx, r);
    if (st != stOk) return st;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Extraction helpers

// Pushes a copy of field `name` of the list at depth, then drops the
// dropCount values from depth 1 of the new stack (the list and what lay
// above it).
int32_t extractFieldAt(EngineContext* ctx, int32_t depth, int32_t name, int32_t classId, int32_t dropCount) {
  if (!hasValues(ctx, depth + 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (isReference(h)) return depth == 0 ? refExtractfield(ctx, name, classId) : stIllegal;
  if (!isList(h)) return stWrongTypeArg;
  if (isObjectKind(h->w2) && classId == 0) return stInvalidFieldAccess;
  int32_t offset = 0;
  int32_t st = findFieldRecord(ctx, data, h->w1, h->w2, name, classId, &offset);
  if (st == stUndefField) return raiseForField(ctx, st, name);
  if (st != stOk) return st;
  st = pushElementCopy(ctx, data, offset);
  if (st != stOk) return st;
  dropValues(ctx, 1, dropCount);
  return stOk;
}

// The storage position of 0-based subscripts of an array of these
// dimensions: ((p * d1) + i1) * d2 + i2 with the page p = i3 + d3 * (i4 + ...);
// dimensions past ndims are 1, subscripts past nsubs 0.
int64_t storagePosition(int32_t ndims, const int32_t* dims, int32_t nsubs, const int64_t* subs) {
  auto dim = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
  auto sub = [&](int32_t i) -> int64_t { return i < nsubs ? subs[i] : 0; };
  const int32_t m = std::max(ndims, nsubs);
  int64_t page = 0;
  for (int32_t i = m - 1; i >= 2; --i) page = page * dim(i) + sub(i);
  return (page * dim(0) + sub(0)) * dim(1) + sub(1);
}

// Reshapes the array on top in place to rows x cols (the same number of
// elements): a double array block becomes a plain matrix, other array blocks
// keep their class with a two-dimensional header.
void reshapeTopArray(EngineContext* ctx, int32_t rows, int32_t cols) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (isPlainMatrix(h->flags)) {
    h->w1 = rows;
    h->w2 = cols;
    if (rows == 0 || cols == 0) h->flags &= ~vfComplex;
    return;
  }
  auto* words = reinterpret_cast<uint32_t*>(data);
  const uint32_t cls = words[0];
  const int32_t oldHead = arrayHeaderUnits(int32_t(words[1]));
  const int32_t elementUnits = h->w1 - oldHead;
  if (h->w2 == bkNumericArray && (cls == ccDouble || cls == ccComplexDouble)) {
    copyUnitsDown(data, data + oldHead, elementUnits);
    h->flags = (cls == ccComplexDouble && elementUnits > 0) ? vfComplex : 0;
    h->w1 = rows;
    h->w2 = cols;
    ctx->dataTop -= oldHead;
    return;
  }
  const int32_t newHead = arrayHeaderUnits(2);
  if (oldHead > newHead) copyUnitsDown(data + newHead, data + oldHead, elementUnits);
  words[1] = 2;
  words[2] = uint32_t(rows);
  words[3] = uint32_t(cols);
  h->w1 = newHead + elementUnits;
  ctx->dataTop -= oldHead - newHead;
}

// Dimensions of the value at depth as the end family sees them: a plain
// list 1 x count (0 x 0 when empty), a cell array its dimensions, arrays and
// other sized values through getDims. stWrongVarType for structures and
// objects; a reference reads the referenced part in the heap.
int32_t extentDims(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims) {
  ValueHeader* h;
  locateValue(ctx, depth, &h, nullptr);
  if (isReference(h)) return referenceDims(ctx, depth, ndims, dims);  // read in the heap
  int32_t nd = 0, count = 0;
  const int32_t* d = nullptr;
  if (isList(h)) {
    if (h->w2 != lkPlainList && h->w2 != lkCellArray) return stWrongVarType;
    int32_t st = getCellArray(ctx, depth, &nd, &d, &count, nullptr);
    if (st != stOk) return stWrongVarType;
    if (h->w2 == lkPlainList) {
      *ndims = 2;
      dims[0] = count > 0 ? 1 : 0;
      dims[1] = count;
      return stOk;
    }
  } else {
    int32_t st = getDims(ctx, depth, &nd, &d, &count);
    if (st != stOk) return st;
    if (!d || nd < 1 || nd > kMaxDims) return stWrongType;
  }
  *ndims = nd;
  for (int32_t i = 0; i < nd; ++i) dims[i] = d[i];
  if (nd == 1) {  // never for canonical values; read as n x 1
    dims[1] = 1;
    *ndims = 2;
  }
  return stOk;
}

// The selection of the array at depth K (under its K stack subscripts) by the
// index engine; the array is dropped below the result.
int32_t extractFromArrayAt(EngineContext* ctx, int32_t K, int32_t n, int32_t colonMask) {
  const ValueHeader* h = valueHeaderAt(ctx, K);
  // The view's dimensions are a copy: its planes point into the value, which
  // stays where it is until the selection is pushed above it.
  ArrayPlanes a;
  if (readArray(ctx, K, &a) != stOk) return stWrongTypeArg;
  const int32_t kind = kindBits(h->flags) == vfTyped ? h->w2 : bkNumericArray;
  int32_t st = extractIndexed(ctx, a.doubleRe(), a.doubleIm(), a.singleRe(), a.singleIm(), a.ints(), a.ndims,
                              a.dims, kind, a.elementSize, a.isUnsigned ? 1 : 0, n, colonMask);
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);
  return stOk;
}

// The selection of the plain list or cell array at depth K through its
// element offsets: the offsets array is indexed like an array and the cells
// it then names are gathered into a cell array. One ':', one logical
// subscript or one plain row of indices gives a plain list instead.
int32_t extractFromListAt(EngineContext* ctx, int32_t K, int32_t n, int32_t colonMask) {
  bool plainResult = false;
  if (n == 1) {
    if (K == 0) {
      plainResult = true;
    } else {
      const ValueHeader* sub = valueHeaderAt(ctx, 0);
      plainResult = isLogicalArray(ctx, 0) || (isPlainMatrix(sub->flags) && sub->w1 <= 1);
    }
  }
  int32_t st = cellElementOffsets(ctx, K, 0);
  if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  rollValues(ctx, K + 1, K);  // list, offsets, subscripts
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* offsets = nullptr;
  st = getIntegerArray(ctx, K, &nd, &dims, &count, &size, &isUnsigned, &offsets);
  if (st != stOk) return st;
  int32_t d[kMaxDims];
  nd = std::min(nd, kMaxDims);
  for (int32_t i = 0; i < nd; ++i) d[i] = dims[i];
  st = extractIndexed(ctx, nullptr, nullptr, nullptr, nullptr, offsets, nd, d, bkNumericArray, 4, 0, n, colonMask);
  if (st != stOk) return st;
  // list, offsets, selected offsets
  st = gatherCellElements(ctx, 2, 0);
  if (st != stOk) return st;
  if (plainResult) {
    st = setCellArrayDims(ctx, 0, nullptr);
    if (st != stOk) return st;
  }
  dropValues(ctx, 1, 3);
  return stOk;
}

// The type text of an index structure: 1 "()", 2 "{}", 3 ".", 0 anything else.
int32_t indexTypeAt(EngineContext* ctx, int32_t depth) {
  const uint16_t* chars = nullptr;
  int32_t count = 0;
  if (!charsAt(ctx, depth, &chars, &count)) return 0;
  if (count == 2 && chars[0] == '(' && chars[1] == ')') return 1;
  if (count == 2 && chars[0] == '{' && chars[1] == '}') return 2;
  if (count == 1 && chars[0] == '.') return 3;
  return 0;
}

// A value subsref and subsasgn index: an array, a plain list, a cell array
// or a structure.
bool indexableValue(const ValueHeader* h) {
  if (isArrayValue(h)) return true;
  return isList(h) && (h->w2 == lkPlainList || h->w2 == lkCellArray || h->w2 == lkStruct);
}
bool isStructValue(const ValueHeader* h) { return isList(h) && h->w2 == lkStruct; }

// Checks the subs list at depth for a () or {} index: a plain list or cell
// array of at most 16 elements whose texts are all ":" (only for ()).
int32_t checkSubsList(EngineContext* ctx, int32_t depth, bool colonsAllowed, int32_t* count) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isList(h) || (h->w2 != lkPlainList && h->w2 != lkCellArray)) return stWrongTypeArg;
  int32_t n = 0;
  ElementRecord* first = nullptr;
  int32_t st = getCellArray(ctx, depth, nullptr, nullptr, &n, &first);
  if (st != stOk) return stWrongTypeArg;
  if (n > kMaxDims) return stBadDim;
  if (colonsAllowed) {
    const auto* e = first;
    for (int32_t p = 0; p < n; ++p) {
      const int64_t u = valueUnits(e->flags, e->w1, e->w2);
      if (kindBits(e->flags) == vfTyped && e->w2 == bkCharArray) {
        // A char array element: its ArrayHeader follows the record.
        const auto* words = reinterpret_cast<const uint32_t*>(e + 1);
        const ArrayView v{words};
        const auto* ch = static_cast<const uint16_t*>(v.elements());
        if (v.count() != 1 || ch[0] != ':') return stBadIndexType;
      }
      e = reinterpret_cast<const ElementRecord*>(reinterpret_cast<const uint64_t*>(e) + 2 + u);
    }
  }
  *count = n;
  return stOk;
}

// The subs list on top is spread; with colons the ":" texts are removed and
// their bits set in *mask. The list stays when spreading fails.
int32_t spreadSubscripts(EngineContext* ctx, int32_t n, bool colons, uint32_t* mask) {
  int32_t spread = 0;
  int32_t st = spreadList(ctx, &spread);
  if (st != stOk) return st;
  *mask = 0;
  if (!colons) return stOk;
  int32_t removed = 0;
  for (int32_t p = n - 1; p >= 0; --p) {
    const int32_t depth = (n - 1 - p) - removed;
    if (isCharArray(ctx, depth)) {
      dropValues(ctx, depth, 1);
      *mask |= 1u << p;
      ++removed;
    }
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Handlers

// The machine reads large arrays through views (engine/views.h); opGetvar
// itself always copies, for the callers that display or keep the value.
int32_t hGetvar(EngineContext* ctx, VmStep* s) {
  const int32_t k = operandWord(s, 0);
  int32_t* where = nullptr;
  if (valueSlot(ctx, k, &where) == stOk && validBlock(ctx, *where)) {
    const int32_t b = *where;
    // A plain real scalar (far too small for a view) is pushed as its one
    // unit, as opGetvar would push it, without a second slot lookup.
    if (pushScalarOfBlock(ctx, b)) return stOk;
    if (readsThroughView(ctx, b)) return pushVariableView(ctx, k, b);
  }
  return opGetvar(ctx, k);
}
int32_t hSetvar(EngineContext* ctx, VmStep* s) { return opSetvar(ctx, operandWord(s, 0)); }

int32_t hShowvar(EngineContext* ctx, VmStep* s) {
  const int32_t k = operandWord(s, 0);
  int32_t st = opGetvar(ctx, k);
  if (st != stOk) return st;
  return showNamedValue(ctx, k, 0, 1);
}

int32_t hSetshowvar(EngineContext* ctx, VmStep* s) {
  const int32_t k = operandWord(s, 0);
  if (!hasValues(ctx, 1)) return stIllegal;
  if (kindBits(valueHeaderAt(ctx, 0)->flags) == vfVoid) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  int32_t st = opSetvar(ctx, k);
  if (st == stOk) st = opGetvar(ctx, k);
  if (st != stOk) return st;
  return showNamedValue(ctx, k, 0, 1);
}

int32_t hShowwithvarname(EngineContext* ctx, VmStep* s) { return showNamedValue(ctx, operandWord(s, 0), 0, 1); }

int32_t hInc(EngineContext* ctx, VmStep* s) { return opIncDec(ctx, operandWord(s, 0), 1.0); }
int32_t hDec(EngineContext* ctx, VmStep* s) { return opIncDec(ctx, operandWord(s, 0), -1.0); }
int32_t hClearop(EngineContext* ctx, VmStep* s) { return opClearop(ctx, operandWord(s, 0)); }
int32_t hClear(EngineContext* ctx, VmStep* s) { return opClear(ctx, operandWord(s, 0)); }

int32_t hGlobal(EngineContext* ctx, VmStep* s) {
  int32_t scope = kGlobalScope;
  if (operandWord(s, 1) != 0) {
    const FrameRecord* f = currentFrame(ctx);
    scope = f ? f->functionId : -1;
  }
  return opGlobal(ctx, operandWord(s, 0), scope);
}

int32_t runningClassId(EngineContext* ctx) {
  const FrameRecord* f = currentFrame(ctx);
  return f ? f->classId : 0;
}

int32_t hExtractfield(EngineContext* ctx, VmStep* s) {
  return opExtractfield(ctx, operandWord(s, 0), runningClassId(ctx));
}
int32_t hExtractindfield(EngineContext* ctx, VmStep*) { return opExtractindfield(ctx, runningClassId(ctx)); }
int32_t hExtractlistel(EngineContext* ctx, VmStep* s) { return opExtractlistel(ctx, operandWord(s, 0)); }
int32_t hExtractmat(EngineContext* ctx, VmStep* s) {
  return opExtractmat(ctx, operandWord(s, 0), int32_t(uint16_t(operandWord(s, 1))));
}
int32_t hSubsref(EngineContext* ctx, VmStep*) { return opSubsref(ctx); }
int32_t hSubsasgn(EngineContext* ctx, VmStep* s) {
  // The stub that "()" and "{}" start returns to the next instruction.
  pointerToCodePosition(ctx, s->next);
  const int32_t frame = ctx->frameIndex;
  const int32_t st = opSubsasgn(ctx);
  if (st == stOk && ctx->frameIndex != frame) s->reloadPc = true;
  return st;
}

int32_t hGetexprbeg(EngineContext* ctx, VmStep* s) {
  return opGetexpr(ctx, operandWord(s, 0), operandWord(s, 1), operandWord(s, 2), true);
}
int32_t hGetexprend(EngineContext* ctx, VmStep* s) {
  return opGetexpr(ctx, operandWord(s, 0), operandWord(s, 1), operandWord(s, 2), false);
}
int32_t hGetexprrow(EngineContext* ctx, VmStep* s) {
  return opGetexprRowCol(ctx, operandWord(s, 0), operandWord(s, 1), operandWord(s, 2), true);
}
int32_t hGetexprcol(EngineContext* ctx, VmStep* s) {
  return opGetexprRowCol(ctx, operandWord(s, 0), operandWord(s, 1), operandWord(s, 2), false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Function-table rows and frames

int32_t variableValueWord(EngineContext* ctx, int32_t k, int32_t** where) { return valueSlot(ctx, k, where); }

int32_t* assignedValueWord(EngineContext* ctx, const ORVInstr* next) {
  // Only code the machine runs goes on after an instruction (it ends in a
  // return); a handler called on its own may have nothing behind it.
  if (!next || !ctx->running || next[0] != RUX_op_setvar) return nullptr;
  int32_t* where = nullptr;
  return valueSlot(ctx, next[1], &where) == stOk ? where : nullptr;
}

int32_t variableFrameIndex(EngineContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->variableCount >= 1) return index;
    const int32_t previous = previousFrameIndex(ctx, index);
    if (f->sandbox != 0 && (previous < 0 || frameAt(ctx, previous)->sandbox == 0)) return index;
    index = previous;
  }
  if (ctx->descUsed >= kFrameWords && isBaseWorkspaceFrame(frameAt(ctx, 0))) return 0;
  return -1;
}

char* frameNames(EngineContext* ctx, FrameRecord* f) {
  const int32_t where = f->namesPosition;
  const int64_t count = std::max(f->variableCount, 0);
  if (where == 0) return f->namedSlots > 0 ? frameSlotNames(f) : nullptr;
  if (where > 0) {
    if (int64_t(where) + 16 * count > ctx->codeWords) return nullptr;
    return reinterpret_cast<char*>(ctx->codeArea + where);
  }
  if (where < -1) {
    const int64_t bytes = -int64_t(where);
    if (bytes + int64_t(kSlotNameBytes) * count > 8 * int64_t(ctx->dataCapacity)) return nullptr;
    return reinterpret_cast<char*>(ctx->dataBase) + bytes;
  }
  return nullptr;
}

void frameVariableTable(EngineContext* ctx, const char** names, int32_t* count) {
  const char* n = nullptr;
  int32_t c = 0;
  const bool atBase = ctx->frameIndex <= 0 && ctx->descUsed >= kFrameWords && isBaseWorkspaceFrame(frameAt(ctx, 0));
  const int32_t index = atBase ? 0 : variableFrameIndex(ctx);
  if (index >= 0) {
    FrameRecord* f = frameAt(ctx, index);
    c = std::max(f->variableCount, 0);
    // The base workspace keeps its names after its slots, whatever its
    // namesPosition says.
    const bool afterSlots = (isBaseWorkspaceFrame(f) && index == 0) || f->namesPosition == 0;
    if (afterSlots) {
      if (f->namedSlots > 0) n = frameSlotNames(f);
      c = std::min(c, f->namedSlots);
    } else {
      n = frameNames(ctx, f);
    }
  }
  if (!n) c = 0;
  if (names) *names = n;
  if (count) *count = c;
}

// ---------------------------------------------------------------------------
// Reading, writing, clearing and declaring variables

int32_t opGetvar(EngineContext* ctx, int32_t k) {
  int32_t* where = nullptr;
  int32_t st = valueSlot(ctx, k, &where);
  if (st != stOk) return st;
  const int32_t b = *where;
  if (!validBlock(ctx, b)) return raiseForVariable(ctx, stUndefVar, k);
  const int32_t* w = blockWords(ctx, b);
  const int64_t units = valueUnits(w[0], w[1], w[2]);
  if (int32_t st = pushRoom(ctx, units)) return raiseForVariable(ctx, roomStatusForVariable(st), k);
  if (isRealScalarDescriptor(w)) ctx->dataBase[ctx->dataTop] = blockData(ctx, b)[0];  // its one unit
  else copyUnitsDown(ctx->dataBase + ctx->dataTop, blockData(ctx, b), units);
  ctx->dataTop += int32_t(units);
  writeDescriptor(ctx, w[0], w[1], w[2]);
  return stOk;
}

namespace {

// A block of exactly `cells` cells for the variable whose value word is
// *where: its old block when that has the size (written in place), else a
// new one, the old one freed. The old block is given up before the new one
// is found only when it and its free neighbours can hold the new value, so a
// failed assignment (5) never loses the old value.
int32_t placeVariableBlock(EngineContext* ctx, int32_t* where, int32_t cells, int32_t* block) {
  const int32_t old = validBlock(ctx, *where) ? *where : 0;
  if (old && variableBlockCells(ctx, old) == cells) {
    *block = old;
    return stOk;
  }
  if (allocVariableBlock(ctx, cells, block) == stOk) {
    if (old) freeVariableBlock(ctx, old);
    return stOk;
  }
  if (!old || !fitsOnceFreed(ctx, old, cells)) return stVarOverflow;
  freeVariableBlock(ctx, old);
  *where = -1;
  return allocVariableBlock(ctx, cells, block);
}

// setvar of a view on top: the viewed variable's block is copied into the
// target's block, heap to heap; x = x changes nothing.
int32_t setvarFromView(EngineContext* ctx, int32_t* where) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  const int32_t source = viewBlock(data);
  if (*where != source) {
    // Views below of the value about to be replaced become copies first.
    if (validBlock(ctx, *where)) {
      int32_t st = releaseViewsOfBlock(ctx, *where);
      if (st != stOk) return st;
    }
    const int32_t* w = blockWords(ctx, source);
    const int64_t units = valueUnits(w[0], w[1], w[2]);
    const int32_t cells = int32_t(units + 2);
    int32_t block = 0;
    int32_t st = placeVariableBlock(ctx, where, cells, &block);
    if (st != stOk) return st;
    std::memcpy(heapBlock(ctx, block), heapBlock(ctx, source), size_t(cells) * sizeof(uint64_t));
    *where = block;
  }
  dropValues(ctx, 0, 1);
  return stOk;
}

}  // namespace

int32_t opSetvar(EngineContext* ctx, int32_t k) {
  if (topIsRealScalar(ctx)) {
    // A plain real scalar into a block of its size (a variable that holds a
    // scalar already): the words and the unit written in place and the value
    // popped, as below, without locating and sliding it.
    int32_t* where = nullptr;
    const int32_t st = valueSlot(ctx, k, &where);
    if (st != stOk) return st;
    if (assignTopScalarToBlock(ctx, *where)) return stOk;
  }
  if (!hasValues(ctx, 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (kindBits(h->flags) == vfVoid) {  // a call used as a value that returned nothing
    dropValues(ctx, 0, 1);
    return stOk;
  }
  int32_t* where = nullptr;
  if (isViewHeader(h)) {
    int32_t st = valueSlot(ctx, k, &where);
    if (st != stOk) return st;
    return setvarFromView(ctx, where);
  }
  // A reference is never stored: in a block it would read as a link.
  if (isReference(h)) return stIllegal;
  int32_t st = valueSlot(ctx, k, &where);
  if (st != stOk) return st;
  const int64_t units = valueUnits(*h);
  if (units < 0 || units + 2 > ctx->heapCells) return stVarOverflow;
  const int32_t cells = int32_t(units + 2);
  if (viewsAlive(ctx) && validBlock(ctx, *where)) {
    st = releaseViewsOfBlock(ctx, *where);
    if (st != stOk) return st;
    locateValue(ctx, 0, &h, &data);
  }
  int32_t block = 0;
  st = placeVariableBlock(ctx, where, cells, &block);
  if (st != stOk) return st;
  int32_t* w = blockWords(ctx, block);
  w[0] = h->flags;
  w[1] = h->w1;
  w[2] = h->w2;
  w[3] = 0;
  copyUnitsDown(blockData(ctx, block), data, units);
  *where = block;
  dropValues(ctx, 0, 1);
  return stOk;
}

int32_t opClearop(EngineContext* ctx, int32_t k) {
  int32_t* slot = localSlot(ctx, k);
  if (!slot) return stIllegal;
  clearSlot(ctx, slot);
  return stOk;
}

int32_t opClear(EngineContext* ctx, int32_t n) {
  if (n < 0 || !hasValues(ctx, n)) return stIllegal;
  for (int32_t d = 0; d < n; ++d)
    if (!isCharArray(ctx, d)) return stWrongType;
  const int32_t index = variableFrameIndex(ctx);
  if (index < 0) return stIllegal;
  FrameRecord* f = frameAt(ctx, index);
  int32_t* slots = frameSlots(f);
  if (n == 0) {
    const int32_t count = frameSlotCount(f);
    for (int32_t k = 0; k < count; ++k) clearSlot(ctx, slots + k);
    return stOk;
  }
  const uint16_t* chars = nullptr;
  int32_t len = 0;
  if (n == 1 && charsAt(ctx, 0, &chars, &len) && len >= 2 && chars[0] == '-' && chars[1] == 'f') {
    if (inUserFunction(ctx)) return stBadContext;
    const int32_t st = discardCompiledFunctions(ctx);
    if (st != stOk) return st;
    dropValues(ctx, 0, 1);
    return stOk;
  }
  const char* names = nullptr;
  int32_t count = 0;
  frameVariableTable(ctx, &names, &count);
  count = std::min(count, frameSlotCount(f));
  for (int32_t d = n - 1; d >= 0 && names; --d) {
    if (!charsAt(ctx, d, &chars, &len)) continue;
    for (int32_t k = 0; k < count; ++k) {
      if (slotNameIs(names + kSlotNameBytes * k, chars, len)) {
        clearSlot(ctx, slots + k);
        break;
      }
    }
  }
  dropValues(ctx, 0, n);
  return stOk;
}

int32_t opGlobal(EngineContext* ctx, int32_t k, int32_t scope) {
  if (const FrameRecord* f = currentFrame(ctx); f && f->sandbox != 0) return stSecViolationGlobal;
  int32_t* slot = localSlot(ctx, k);
  if (!slot) return stIllegal;
  if (validBlock(ctx, *slot)) freeVariableBlock(ctx, *slot);
  *slot = -1;

  int32_t link = 0;
  int32_t st = allocVariableBlock(ctx, 6, &link);
  if (st != stOk) return st;
  auto fail = [&](int32_t code) {
    freeVariableBlock(ctx, link);
    return code;
  };
  const char* names = nullptr;
  int32_t count = 0;
  frameVariableTable(ctx, &names, &count);
  if (!names || k >= count) return fail(stIllegal);
  const char* name = names + kSlotNameBytes * k;
  int32_t offset = 0;
  st = poolName(ctx, name, int32_t(strnlen(name, kSlotNameBytes)), kMaxNameLength, &offset);
  if (st != stOk) return fail(st);
  int32_t rowIndex = -1;
  for (int32_t r = 0; r < ctx->functionCount && rowIndex < 0; ++r) {
    const int32_t* w = functionTableRow(ctx, r);
    if (w && w[frKind] == kGlobalRowKind && w[frName] == offset && w[frScope] == scope) rowIndex = r;
  }
  if (rowIndex < 0) return fail(stIllegal);  // the compiler creates the rows
  int32_t* row = functionTableRow(ctx, rowIndex);
  if (!validBlock(ctx, row[frValue])) {
    // First declaration: the variable starts as [].
    int32_t value = 0;
    st = allocVariableBlock(ctx, 2, &value);
    if (st != stOk) return fail(st);
    std::memset(heapBlock(ctx, value), 0, 2 * sizeof(uint64_t));
    row[frValue] = value;
  }
  const int32_t words[12] = {vfLink, 4, 0, 0, 0, 1, rowIndex, 0, 0, 0, k, 0};
  std::memcpy(blockWords(ctx, link), words, sizeof words);
  *slot = link;
  return stOk;
}

int32_t opIncDec(EngineContext* ctx, int32_t k, double delta) {
  int32_t* where = nullptr;
  int32_t st = valueSlot(ctx, k, &where);
  if (st != stOk) return st;
  const int32_t b = *where;
  if (!validBlock(ctx, b)) return raiseForVariable(ctx, stUndefVar, k);
  const int32_t* w = blockWords(ctx, b);
  if (!isPlainMatrix(w[0])) return raiseForVariable(ctx, stWrongVarType, k);
  const int64_t n = int64_t(w[1]) * w[2];
  auto* re = reinterpret_cast<double*>(blockData(ctx, b));
  for (int64_t i = 0; i < n; ++i) re[i] = re[i] + delta;
  return stOk;
}

// ---------------------------------------------------------------------------
// Fields

int32_t findClassPart(EngineContext* ctx, const uint64_t* payload, int32_t size, int32_t objectClass,
                      int32_t wantedClass, int32_t* partOffset, int32_t* partSize) {
  if (objectClass == wantedClass) {
    *partOffset = 0;
    *partSize = size;
    return stOk;
  }
  if (!isObjectKind(objectClass)) return stWrongType;
  // A stack of (position, end) pairs in the free part of the data stack.
  int32_t freeBytes = 0;
  void* scratch = nullptr;
  freeDataSpace(ctx, &freeBytes, &scratch);
  if (freeBytes < 16) return stDataOverflow;
  auto* pairs = static_cast<int32_t*>(scratch);
  const int32_t capacity = freeBytes / 8;
  int32_t top = 0;
  pairs[0] = 0;
  pairs[1] = size;
  top = 1;
  while (top > 0) {
    --top;
    int64_t pos = pairs[2 * top];
    const int64_t end = pairs[2 * top + 1];
    while (pos + 2 <= end) {
      const auto* e = reinterpret_cast<const ElementRecord*>(payload + pos);
      const int64_t u = valueUnits(e->flags, e->w1, e->w2);
      if (u < 0 || pos + 2 + u > end) break;
      const int64_t next = pos + 2 + u;
      if (e->flags == vfList && isObjectKind(e->w2) && e->name == e->w2) {
        if (e->w2 == wantedClass) {
          *partOffset = int32_t(pos + 2);
          *partSize = int32_t(u);
          return stOk;
        }
        // Depth first: this parent part now, its later siblings afterwards.
        if (top + 2 > capacity) return stDataOverflow;
        pairs[2 * top] = int32_t(next);
        pairs[2 * top + 1] = int32_t(end);
        pairs[2 * top + 2] = int32_t(pos + 2);
        pairs[2 * top + 3] = int32_t(next);
        top += 2;
        break;
      }
      pos = next;
    }
  }
  return stUndefField;
}

int32_t findFieldRecord(EngineContext* ctx, const uint64_t* data, int32_t units, int32_t listKind, int32_t name,
                        int32_t classId, int32_t* offset) {
  if (name == 0) return stUndefField;
  int64_t pos = 0;
  int64_t end = units;
  if (isObjectKind(listKind) && listKind != classId) {
    int32_t partOffset = 0, partSize = 0;
    int32_t st = findClassPart(ctx, data, units, listKind, classId, &partOffset, &partSize);
    if (st == stUndefField) return stInvalidFieldAccess;
    if (st != stOk) return st;
    pos = partOffset;
    end = int64_t(partOffset) + partSize;
  }
  while (pos + 2 <= end) {
    const auto* e = reinterpret_cast<const ElementRecord*>(data + pos);
    const int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (u < 0 || pos + 2 + u > end) break;
    if (e->name == name) {
      *offset = int32_t(pos);
      return stOk;
    }
    pos += 2 + u;
  }
  return stUndefField;
}

int32_t opExtractfield(EngineContext* ctx, int32_t name, int32_t classId) {
  return extractFieldAt(ctx, 0, name, classId, 1);
}

int32_t opExtractindfield(EngineContext* ctx, int32_t classId) {
  if (!hasValues(ctx, 2)) return stIllegal;
  const bool reference = isReference(valueHeaderAt(ctx, 1));
  const uint16_t* chars = nullptr;
  int32_t len = 0;
  if (!charsAt(ctx, 0, &chars, &len)) return stWrongTypeArg;
  if (len <= 0) return stNullName;
  if (len > kMaxNameLength) return stNameTooLong;
  char text[kMaxNameLength];
  for (int32_t i = 0; i < len; ++i) text[i] = char(chars[i] & 0xff);
  int32_t offset = 0;
  int32_t st = poolName(ctx, text, len, kMaxNameLength, &offset);
  if (st != stOk) return st;
  if (reference) {
    // The reference moves to the field; the name text is not needed any more.
    dropValues(ctx, 0, 1);
    return refExtractfield(ctx, offset, classId);
  }
  return extractFieldAt(ctx, 1, offset, classId, 2);
}

// ---------------------------------------------------------------------------
// List elements and selections

int32_t readListSubscripts(EngineContext* ctx, int32_t n, int64_t* subs) {
  if (n < 0 || n > kMaxDims || !hasValues(ctx, n)) return stIllegal;
  // The last subscript (on top) first.
  for (int32_t j = n - 1; j >= 0; --j) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, n - 1 - j, &h, &data);
    double x = 0;
    if (isPlainMatrix(h->flags) && !(h->flags & vfComplex)) {
      if (h->w1 != 1 || h->w2 != 1) return stNonScalarArg;
      std::memcpy(&x, data, sizeof x);
    } else if (kindBits(h->flags) == vfTyped && h->w2 == bkNumericArray && h->w1 >= 1 &&
               reinterpret_cast<const uint32_t*>(data)[0] == ccDouble) {
      return stNonScalarArg;  // a double array block has more than two dimensions
    } else {
      return stBadListIndex;
    }
    if (!(x == std::trunc(x))) return stNonIntegerIndex;
    if (x < 1 || x > 2147483647.0) return stIndexOutOfRange;
    subs[j] = int64_t(clampToInt32(x)) - 1;
  }
  return stOk;
}

int32_t opExtractlistel(EngineContext* ctx, int32_t n) {
  if (n < 0) return stIllegal;
  if (n > kMaxDims) return stBadDim;
  if (!hasValues(ctx, n + 1)) return stIllegal;
  const ValueHeader* list = valueHeaderAt(ctx, n);
  if (isReference(list)) return refExtractlistel(ctx, n);
  if (!isList(list) || (list->w2 != lkPlainList && list->w2 != lkCellArray)) return stWrongTypeArg;

  int64_t subs[kMaxDims] = {};
  int32_t st = readListSubscripts(ctx, n, subs);
  if (st != stOk) return st;

  int64_t position = 0;
  if (list->w2 == lkCellArray) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    st = getCellArray(ctx, n, &nd, &dims, &count, nullptr);
    if (st != stOk) return stWrongTypeArg;
    if (n == 1) {
      position = subs[0];
    } else if (n > 1) {
      for (int32_t j = 0; j < n; ++j) {
        const int64_t extent = j < nd ? dims[j] : 1;
        if (subs[j] >= extent) return stIndexOutOfRange;
      }
      position = storagePosition(nd, dims, n, subs);
    }
  } else {
    // A plain list is one dimension: the 0-based subscripts add up.
    for (int32_t j = 0; j < n; ++j) position += subs[j];
  }
  if (position + 1 > INT32_MAX) return stIndexOutOfRange;
  st = pushListElement(ctx, n, int32_t(position + 1));
  if (st != stOk) return st;
  dropValues(ctx, 1, n + 1);
  return stOk;
}

int32_t opExtractmat(EngineContext* ctx, int32_t n, int32_t colonMask) {
  if (n < 0) return stIllegal;
  if (n > kMaxDims) return stBadDim;
  const uint32_t colons = uint32_t(colonMask) & ((1u << n) - 1);
  const int32_t stackSubscripts = n - std::popcount(colons);
  if (!hasValues(ctx, stackSubscripts + 1)) return stIllegal;
  const ValueHeader* h = valueHeaderAt(ctx, stackSubscripts);

  if (isArrayValue(h)) {
    int32_t nd = 0, count = 0;
    const int32_t* dims = nullptr;
    int32_t st = getDims(ctx, stackSubscripts, &nd, &dims, &count);
    if (st != stOk) return stWrongTypeArg;
    const bool empty = nd == 0 || !dims || dims[0] == 0;
    if (stackSubscripts == 0) {
      // a(:) lists every element in storage order as a column; a(), a(:, :)
      // and so on select the whole value as it is.
      if (n == 1) reshapeTopArray(ctx, count > 0 ? count : 0, count > 0 ? 1 : 0);
      return stOk;
    }
    if (empty && colons != 0) {
      // Nothing to select along a ':' of an empty value: 0 x 0 of its class,
      // the other subscripts not examined.
      dropValues(ctx, 0, stackSubscripts);
      reshapeTopArray(ctx, 0, 0);
      return stOk;
    }
    return extractFromArrayAt(ctx, stackSubscripts, n, colonMask);
  }

  if (isList(h) && (h->w2 == lkPlainList || h->w2 == lkCellArray)) {
    int32_t count = 0;
    int32_t st = getCellArray(ctx, stackSubscripts, nullptr, nullptr, &count, nullptr);
    if (st != stOk) return stWrongTypeArg;
    if (stackSubscripts == 0) {
      // One ':' gives a plain list of every element; otherwise the result is
      // a cell array shaped like the list (a plain list counts as 1 x n).
      if (n == 1) return setCellArrayDims(ctx, 0, nullptr);
      if (h->w2 == lkCellArray) return stOk;
      const int32_t dims[2] = {1, count};
      return setCellArrayDims(ctx, 2, dims);
    }
    if (count == 0 && colons != 0) {
      dropValues(ctx, 0, stackSubscripts);
      const int32_t dims[2] = {0, 0};
      return setCellArrayDims(ctx, 2, dims);
    }
    return extractFromListAt(ctx, stackSubscripts, n, colonMask);
  }
  return stWrongTypeArg;
}

// Pushes the "type" and "subs" fields of the index structure at depth and
// decodes the type (1 "()", 2 "{}", 3 "."); an unknown type answers 52 with
// the stack as it was.
static int32_t pushIndexFields(EngineContext* ctx, int32_t depth, int32_t* type) {
  int32_t st = pushStructField(ctx, depth, "type", 4);
  if (st != stOk) return st;
  st = pushStructField(ctx, depth + 1, "subs", 4);
  if (st != stOk) {
    dropValues(ctx, 0, 1);
    return st;
  }
  *type = indexTypeAt(ctx, 1);
  if (*type == 0) {
    dropValues(ctx, 0, 2);
    return stUnknownOpt;
  }
  return stOk;
}

int32_t opSubsref(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  if (!indexableValue(valueHeaderAt(ctx, 1))) return stWrongTypeArg;
  if (!isStructValue(valueHeaderAt(ctx, 0))) return stWrongTypeArg;
  int32_t type = 0;
  int32_t st = pushIndexFields(ctx, 0, &type);
  if (st != stOk) return st;
  // value, index, type, subs
  int32_t n = 0;
  if (type != 3) {
    st = checkSubsList(ctx, 0, type == 1, &n);
    if (st != stOk) {
      dropValues(ctx, 0, 2);
      return st;
    }
  }
  dropValues(ctx, 1, 2);  // value, subs
  if (type == 3) return opGetfield(ctx);
  uint32_t mask = 0;
  st = spreadSubscripts(ctx, n, type == 1, &mask);
  if (st != stOk) return st;
  return type == 1 ? opExtractmat(ctx, n, int32_t(mask)) : opExtractlistel(ctx, n);
}

int32_t opSubsasgn(EngineContext* ctx) {
  if (!hasValues(ctx, 3)) return stIllegal;
  if (!indexableValue(valueHeaderAt(ctx, 2))) return stWrongTypeArg;
  if (!isStructValue(valueHeaderAt(ctx, 1))) return stWrongTypeArg;
  int32_t type = 0;
  int32_t st = pushIndexFields(ctx, 1, &type);
  if (st != stOk) return st;
  // value, index, rhs, type, subs
  if (type == 3) {
    dropValues(ctx, 1, 1);  // value, index, rhs, subs
    dropValues(ctx, 2, 1);  // value, rhs, subs
    rollValues(ctx, 2, 1);  // value, subs, rhs
    return opSetfield(ctx);
  }
  int32_t n = 0;
  st = checkSubsList(ctx, 0, type == 1, &n);
  if (st != stOk) {
    dropValues(ctx, 0, 2);
    return st;
  }
  // "()" and "{}" run the ordinary assignment opcodes on a copy, in a stub
  // with one local variable that returns the modified value.
  dropValues(ctx, 1, 1);  // value, index, rhs, subs
  dropValues(ctx, 2, 1);  // value, rhs, subs
  uint32_t mask = 0;
  st = spreadSubscripts(ctx, n, type == 1, &mask);
  if (st != stOk) return st;
  const int32_t K = n - std::popcount(mask);
  rollValues(ctx, K + 2, 1);  // rhs, subscripts, value
  int16_t code[12];
  int32_t len = 0;
  auto emit = [&](int32_t w) { code[len++] = int16_t(w); };
  emit(RUX_op_setvar);
  emit(0);
  emit(RUX_op_pushvarrefset);
  emit(0);
  emit(RUX_op_rolln);
  if (type == 1) {
    emit(K + 1);
    emit(K);
    emit(RUX_op_setvarindfromref);
    emit(n);
    emit(int32_t(int16_t(uint16_t(mask))));
  } else {
    emit(n + 1);
    emit(n);
    emit(RUX_op_extractlistel);
    emit(n);
    emit(RUX_op_setvarfromref);
  }
  emit(RUX_op_getvar);
  emit(0);
  const FrameRecord* f = currentFrame(ctx);
  const int32_t library = f && f->library > 0 ? f->library : 0;
  return startCodeBlock(ctx, code, len, K + 2, 1, 1, library, true);
}

// ---------------------------------------------------------------------------
// end, beginning, matrixrow, matrixcol

int32_t opGetexpr(EngineContext* ctx, int32_t depth, int32_t k, int32_t n, bool isBeginning) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1) || k < 1 || n < 1 || k > n) return stIllegal;
  int32_t nd = 0;
  int32_t dims[kMaxDims];
  int32_t st = extentDims(ctx, depth, &nd, dims);
  if (st != stOk) return st;
  if (isBeginning) return pushRealScalar(ctx, 1.0);
  double extent = 1.0;
  if (k < n) {
    if (k <= nd) extent = dims[k - 1];
  } else {
    for (int32_t i = k - 1; i < nd; ++i) extent = extent * dims[i];
  }
  return pushRealScalar(ctx, extent);
}

int32_t opGetexprRowCol(EngineContext* ctx, int32_t depth, int32_t k, int32_t n, bool isRow) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1) || k < 1 || n < 1 || k > n) return stIllegal;
  int32_t nd = 0;
  int32_t dims[kMaxDims];
  int32_t st = extentDims(ctx, depth, &nd, dims);
  if (st != stOk) return st;
  double* re = nullptr;
  if (n == 1) {
    st = pushNewDoubleArray(ctx, nd, dims, &re, nullptr);
    if (st != stOk) return st;
    int64_t count = 1;
    for (int32_t i = 0; i < nd; ++i) count *= dims[i];
    const int64_t cols = dims[1];
    const int64_t page = int64_t(dims[0]) * cols;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t within = i % page;
      re[i] = double(isRow ? within / cols + 1 : within % cols + 1);
    }
    return stOk;
  }
  const int32_t m = isRow ? dims[0] : dims[1];
  const int32_t rowDims[2] = {1, m};
  st = pushNewDoubleArray(ctx, 2, rowDims, &re, nullptr);
  if (st != stOk) return st;
  for (int32_t i = 0; i < m; ++i) re[i] = double(i + 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// The part a reference on the value stack designates: its four words
// {flags, w1, w2, name} in the heap; null for a damaged reference.
const int32_t* referencedPart(EngineContext* ctx, const uint64_t* refData) {
  const auto* w = reinterpret_cast<const int32_t*>(refData);
  const int64_t base = w[3], offset = w[4];
  if (!validBlock(ctx, int32_t(base)) || offset < 0 || base + offset + 2 > ctx->heapCells) return nullptr;
  return reinterpret_cast<const int32_t*>(ctx->heapBase + base + offset);
}

const int32_t* localBlockWords(EngineContext* ctx, int32_t k) {
  int32_t* where = nullptr;
  if (valueSlot(ctx, k, &where) != stOk || !validBlock(ctx, *where)) return nullptr;
  return blockWords(ctx, *where);
}

}  // namespace

int32_t localObjectClass(EngineContext* ctx, int32_t k) {
  const int32_t* w = localBlockWords(ctx, k);
  return w && kindBits(w[0]) == vfList ? w[2] : 0;
}

int32_t localTypedKind(EngineContext* ctx, int32_t k) {
  const int32_t* w = localBlockWords(ctx, k);
  return w && kindBits(w[0]) == vfTyped ? w[2] : 0;
}

int32_t stackObjectClass(EngineContext* ctx, int32_t depth) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return 0;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (isReference(h)) {
    const int32_t* part = h->w1 >= 4 ? referencedPart(ctx, data) : nullptr;
    return part && kindBits(part[0]) == vfList ? part[2] : 0;
  }
  return isList(h) && isObjectKind(h->w2) ? h->w2 : 0;
}

int32_t stackValueKind(EngineContext* ctx, int32_t depth) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return 0;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (isReference(h)) {
    const int32_t* part = h->w1 >= 4 ? referencedPart(ctx, data) : nullptr;
    return part && kindBits(part[0]) == vfTyped ? part[2] : 0;
  }
  return h->w2;
}

int32_t countElements(const ElementRecord* list) {
  const auto* data = reinterpret_cast<const uint64_t*>(list) + 2;
  const int64_t total = list->w1;
  int32_t n = 0;
  for (int64_t pos = 0; pos + 2 <= total;) {
    const auto* e = reinterpret_cast<const ElementRecord*>(data + pos);
    const int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (u < 0 || pos + 2 + u > total) break;
    ++n;
    pos += 2 + u;
  }
  return n;
}

// ---------------------------------------------------------------------------

void registerVariableOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_getvar] = &hGetvar;
  table->handler[RUX_op_setvar] = &hSetvar;
  table->handler[RUX_op_showvar] = &hShowvar;
  table->handler[RUX_op_setshowvar] = &hSetshowvar;
  table->handler[RUX_op_showwithvarname] = &hShowwithvarname;
  table->handler[RUX_op_inc] = &hInc;
  table->handler[RUX_op_dec] = &hDec;
  table->handler[RUX_op_clearop] = &hClearop;
  table->handler[RUX_op_clear] = &hClear;
  table->handler[RUX_op_global] = &hGlobal;
  table->handler[RUX_op_extractfield] = &hExtractfield;
  table->handler[RUX_op_extractindfield] = &hExtractindfield;
  table->handler[RUX_op_extractlistel] = &hExtractlistel;
  table->handler[RUX_op_extractmat] = &hExtractmat;
  table->handler[RUX_op_subsref] = &hSubsref;
  table->handler[RUX_op_subsasgn] = &hSubsasgn;
  table->handler[RUX_op_getexprbeg] = &hGetexprbeg;
  table->handler[RUX_op_getexprend] = &hGetexprend;
  table->handler[RUX_op_getexprrow] = &hGetexprrow;
  table->handler[RUX_op_getexprcol] = &hGetexprcol;
  table->readsViews[RUX_op_getvar] = true;
  table->readsViews[RUX_op_setvar] = true;
}
