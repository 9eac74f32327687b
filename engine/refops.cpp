#include "engine/refops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/heap.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "engine/varops.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers

inline int32_t kindBits(int32_t flags) { return flags & vfKindMask; }
inline int64_t headUnits(const int32_t* w) { return valueUnits(w[0], w[1], w[2]); }

inline int32_t stackSubscriptCount(int32_t n, int32_t colonMask) {
  return n - std::popcount(colonBits(colonMask, n));
}

int32_t raiseForVariable(EngineContext* ctx, int32_t code, int32_t k, int32_t integer = -1) {
  return raiseError(ctx, code, k, 0, integer, nullptr);
}

// A used heap block.
bool usedBlock(EngineContext* ctx, int32_t b) {
  return b > 0 && b < ctx->heapCells && *heapHeaderAt(ctx, b - 1) >= 2;
}
inline int32_t* cellWords(EngineContext* ctx, int32_t block, int64_t cell) {
  return reinterpret_cast<int32_t*>(heapBlock(ctx, block) + cell);
}

// Units of an element record, head included.
inline int64_t recordUnits(const int32_t* e) { return 2 + headUnits(e); }

// Walks from the head of a variable block to the part at `target` (cells
// from the block's start): every list on the way that contains the target
// has its w1 changed by delta (and the target itself when includeTarget).
// With delta 0 it checks that target is an element boundary on such a path
// (false otherwise); with a delta it follows a path checked before, whose
// sizes the block's new size no longer matches.
bool walkToPart(EngineContext* ctx, int32_t block, int64_t target, int64_t delta, bool includeTarget) {
  const int64_t cells = delta == 0 ? variableBlockCells(ctx, block) : INT64_MAX / 2;
  int64_t hp = 0;
  for (;;) {
    int32_t* w = cellWords(ctx, block, hp);
    const int64_t u = headUnits(w);
    if (u < 0 || hp + 2 + u > cells) return false;
    if (hp == target) {
      if (includeTarget) w[1] = int32_t(w[1] + delta);
      return true;
    }
    if (kindBits(w[0]) != vfList || target < hp + 2 || target >= hp + 2 + u) return false;
    const int64_t end = hp + 2 + u;
    int64_t q = hp + 2;
    while (q < end) {
      const int32_t* e = cellWords(ctx, block, q);
      const int64_t ue = headUnits(e);
      if (ue < 0 || q + 2 + ue > end) return false;
      if (target < q + 2 + ue) break;
      q += 2 + ue;
    }
    if (q >= end) return false;
    w[1] = int32_t(w[1] + delta);
    hp = q;
  }
}

// ---------------------------------------------------------------------------
// References

struct Ref {
  int32_t* words = nullptr;  // the reference's eight words on the data stack
  int32_t* slot = nullptr;   // the word holding the variable's heap index
  int32_t block = 0;
  int64_t offset = 0;
  int32_t k = -1;

  bool create() const { return words[vrCreate] != 0; }
  bool replaceable() const { return words[vrReplaceable] != 0; }
  void setReplaceable(bool on) { words[vrReplaceable] = on ? 1 : 0; }
};

inline int32_t* partWords(EngineContext* ctx, const Ref& r) { return cellWords(ctx, r.block, r.offset); }
inline uint64_t* partData(EngineContext* ctx, const Ref& r) { return heapBlock(ctx, r.block) + r.offset + 2; }

// The slot word a reference names: a word of the descriptor stack in use, or
// the value word of a function-table row.
int32_t* slotWordAt(EngineContext* ctx, int32_t position) {
  if (position >= 0 && position < ctx->descUsed) return ctx->descBase + position;
  auto* rows = reinterpret_cast<int32_t*>(ctx->codeArea);
  const int64_t at = int64_t(position) - (rows - ctx->descBase);
  const int64_t rowWords = 4 * int64_t(std::min(ctx->functionCount, ctx->functionCapacity));
  if (at >= 0 && at < rowWords && at % 4 == 2) return rows + at;
  return nullptr;
}

bool isReferenceHeader(const ValueHeader* h) { return kindBits(h->flags) == vfLink && h->w1 == 4; }

// The value of a variable a writing reference makes: an empty plain list,
// replaced by whatever is assigned.
int32_t makePlaceholder(EngineContext* ctx, int32_t* slot) {
  int32_t b = 0;
  int32_t st = allocVariableBlock(ctx, 2, &b);
  if (st != stOk) return st;
  int32_t* w = cellWords(ctx, b, 0);
  w[0] = vfList;
  w[1] = 0;
  w[2] = lkPlainList;
  w[3] = 0;
  *slot = b;
  return stOk;
}

// The reference at depth before a step: whether the statement makes its
// variable (then the slot word's position, to take it away on failure).
struct MadeVariable {
  bool makes = false;
  int32_t slotPosition = 0;
};
MadeVariable madeVariableAt(EngineContext* ctx, int32_t depth) {
  MadeVariable m;
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return m;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isReferenceHeader(h)) return m;
  const auto* words = reinterpret_cast<const int32_t*>(data);
  if (words[vrTag] != kVariableRefTag || words[vrMade] == vmExisting) return m;
  if (words[vrMade] == vmPending) {
    // A variable defined meanwhile is not the statement's to take away.
    const int32_t* slot = slotWordAt(ctx, words[vrSlotPosition]);
    if (!slot || usedBlock(ctx, *slot)) return m;
  }
  m.makes = true;
  m.slotPosition = words[vrSlotPosition];
  return m;
}

// After a failed step: a variable the statement made is undefined again,
// as it was before the statement.
int32_t undoMadeVariable(EngineContext* ctx, const MadeVariable& m, int32_t status) {
  if (status == stOk || !m.makes) return status;
  int32_t* slot = slotWordAt(ctx, m.slotPosition);
  if (slot && usedBlock(ctx, *slot)) {
    freeVariableBlock(ctx, *slot);
    *slot = -1;
  }
  return status;
}

int32_t openRef(EngineContext* ctx, int32_t depth, Ref* r) {
  if (!hasValues(ctx, int64_t(depth) + 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isReferenceHeader(h)) return stIllegal;
  r->words = reinterpret_cast<int32_t*>(data);
  if (r->words[vrTag] != kVariableRefTag) return stIllegal;
  r->slot = slotWordAt(ctx, r->words[vrSlotPosition]);
  if (!r->slot) return stIllegal;
  if (r->words[vrMade] == vmPending) {
    if (usedBlock(ctx, *r->slot)) {
      // Defined meanwhile: an existing variable after all.
      r->words[vrMade] = vmExisting;
      r->words[vrReplaceable] = 0;
    } else {
      int32_t st = makePlaceholder(ctx, r->slot);
      if (st != stOk) return st;
      r->words[vrMade] = vmMade;
    }
  }
  r->block = *r->slot;
  r->offset = r->words[vrOffset];
  r->k = r->words[vrVariableIndex];
  if (!usedBlock(ctx, r->block)) return stIllegal;
  if (!walkToPart(ctx, r->block, r->offset, 0, false)) return stIllegal;
  r->words[vrBase] = r->block;
  return stOk;
}

// Replaces cells [at, at + oldLen) of the variable's block by newLen cells
// (copied from src when it is not null; the caller fills them otherwise).
// A block that grows is reallocated first, so that a failure (5) changes
// nothing; a block that shrinks keeps its place and gives its tail back to
// the heap as a free block.
int32_t resizeRegion(EngineContext* ctx, Ref* r, int64_t at, int64_t oldLen, int64_t newLen, const uint64_t* src) {
  const int64_t cells = variableBlockCells(ctx, r->block);
  const int64_t newCells = cells - oldLen + newLen;
  if (at < 0 || at + oldLen > cells || newCells < 2) return stIllegal;
  uint64_t* base = heapBlock(ctx, r->block);
  if (newLen <= oldLen) {
    if (src && newLen > 0) std::memmove(base + at, src, size_t(newLen) * 8);
    if (newLen < oldLen) {
      std::memmove(base + at + newLen, base + at + oldLen, size_t(cells - at - oldLen) * 8);
      *heapHeaderAt(ctx, r->block - 1) = int32_t(newCells);
      *heapHeaderAt(ctx, int32_t(r->block + newCells)) = int32_t(-(cells - newCells - 1));
    }
    return stOk;
  }
  if (newCells > ctx->heapCells) return stVarOverflow;
  int32_t nb = 0;
  int32_t st = allocVariableBlock(ctx, int32_t(newCells), &nb);
  if (st != stOk) return st;
  uint64_t* nbase = heapBlock(ctx, nb);
  base = heapBlock(ctx, r->block);
  std::memcpy(nbase, base, size_t(at) * 8);
  if (src) std::memcpy(nbase + at, src, size_t(newLen) * 8);
  std::memcpy(nbase + at + newLen, base + at + oldLen, size_t(cells - at - oldLen) * 8);
  freeVariableBlock(ctx, r->block);
  r->block = nb;
  *r->slot = nb;
  r->words[vrBase] = nb;
  return stOk;
}

// The part becomes the value {flags, w1, w2} with these data (name kept).
int32_t replacePart(EngineContext* ctx, Ref* r, int32_t flags, int32_t w1, int32_t w2, const uint64_t* data,
                    int64_t units) {
  const int64_t oldUnits = headUnits(partWords(ctx, *r));
  int32_t st = resizeRegion(ctx, r, r->offset + 2, oldUnits, units, data);
  if (st != stOk) return st;
  walkToPart(ctx, r->block, r->offset, units - oldUnits, false);
  int32_t* w = partWords(ctx, *r);
  w[0] = flags;
  w[1] = w1;
  w[2] = w2;
  return stOk;
}

// The part becomes a copy of the value at depth.
int32_t replacePartWithValue(EngineContext* ctx, Ref* r, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  return replacePart(ctx, r, h->flags, h->w1, h->w2, data, valueUnits(*h));
}

// Grows the list at listOffset by `cells` cells at the end of its data;
// *where receives their first cell (cells from the block's start).
int32_t growVariableBlock(EngineContext* ctx, Ref* r, int64_t listOffset, int64_t cells, int64_t* where) {
  const int64_t u = headUnits(cellWords(ctx, r->block, listOffset));
  const int64_t at = listOffset + 2 + u;
  int32_t st = resizeRegion(ctx, r, at, 0, cells, nullptr);
  if (st != stOk) return st;
  walkToPart(ctx, r->block, listOffset, cells, true);
  *where = at;
  return stOk;
}

// A new field at the end of the structure at listOffset: the element record
// {0x04, 0, 0, name}, an empty plain list that stands for the value to come.
int32_t appendFieldRecord(EngineContext* ctx, Ref* r, int64_t listOffset, int32_t name, int64_t* where) {
  int32_t st = growVariableBlock(ctx, r, listOffset, 2, where);
  if (st != stOk) return st;
  int32_t* e = cellWords(ctx, r->block, *where);
  e[0] = vfList;
  e[1] = 0;
  e[2] = lkPlainList;
  e[3] = name;
  return stOk;
}

// ---------------------------------------------------------------------------
// Record readers: views of a part as an array

// An array part: the common view, and where its ArrayHeader ends.
struct PartArray : ArrayPlanes {
  int32_t headerUnits = 0;  // ArrayHeader units (0 for a plain matrix)
  int32_t blockKind = 0;    // BlockKind, 0 for a plain matrix
};

// A plain matrix, or a numeric, char or logical block whose header and
// elements fit in it; stWrongVarType for any other part.
int32_t readPartArray(const int32_t* w, uint64_t* data, PartArray* v) {
  *v = PartArray{};
  if (!readArrayRecord(reinterpret_cast<const ValueHeader*>(w), data, v)) return stWrongVarType;
  if (kindBits(w[0]) != 0) {
    v->headerUnits = arrayHeaderUnits(v->ndims);
    v->blockKind = w[2];
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Lists in the heap

bool isListKind(const int32_t* w, int32_t listKind) { return kindBits(w[0]) == vfList && w[2] == listKind; }
bool isPlainOrCell(const int32_t* w) { return isListKind(w, lkPlainList) || isListKind(w, lkCellArray); }

// Number of records in list data of `units` units, from unit `from`.
int32_t recordsIn(const uint64_t* data, int64_t units, int64_t from) {
  int32_t n = 0;
  for (int64_t q = from; q + 2 <= units;) {
    const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + q));
    if (u < 2 || q + u > units) break;
    ++n;
    q += u;
  }
  return n;
}

// Unit offset of record `index` (0-based) counted from unit `from`; -1 past
// the end.
int64_t recordOffset(const uint64_t* data, int64_t units, int64_t from, int64_t index) {
  int64_t q = from;
  for (int64_t i = 0; i < index; ++i) {
    if (q + 2 > units) return -1;
    const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + q));
    if (u < 2 || q + u > units) return -1;
    q += u;
  }
  return q + 2 <= units ? q : -1;
}

// The shape of a plain list or cell array in the heap: plain lists 1 x n
// (0 x 0 when empty); cell arrays their dimension element. firstCell is the
// unit offset of the first cell in the data. stIllegal for a malformed
// dimension element.
struct ListShape {
  bool isCell = false;
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {};
  int32_t count = 0;
  int64_t firstCell = 0;
};

int32_t listShape(const int32_t* w, const uint64_t* data, ListShape* s) {
  *s = ListShape{};
  const int64_t units = w[1];
  if (isListKind(w, lkPlainList)) {
    s->count = recordsIn(data, units, 0);
    s->dims[0] = s->count > 0 ? 1 : 0;
    s->dims[1] = s->count;
    return stOk;
  }
  if (!isListKind(w, lkCellArray)) return stWrongVarType;
  if (units < 2) return stIllegal;
  const auto* e = reinterpret_cast<const int32_t*>(data);
  const auto* words = reinterpret_cast<const uint32_t*>(data + 2);
  if (e[0] != vfTyped || e[2] != bkNumericArray || e[1] < 3 || 2 + int64_t(e[1]) > units) return stIllegal;
  if (words[0] != ccInt32 || words[1] != 2 || words[2] != 1) return stIllegal;
  const int32_t nd = int32_t(words[3]);
  if (nd < 2 || nd > kMaxDims || e[1] != (nd + 1) / 2 + 2) return stIllegal;
  s->isCell = true;
  s->ndims = nd;
  for (int32_t i = 0; i < nd; ++i) s->dims[i] = int32_t(words[4 + i]);
  s->firstCell = cellDimsElementUnits(nd);
  s->count = recordsIn(data, units, s->firstCell);
  return stOk;
}

// Dimensions after the cell-array rules: trailing 1s beyond the second
// dropped, any zero gives 0 x 0.
void normalizeShape(int32_t* nd, int32_t* dims) {
  for (int32_t i = 0; i < *nd; ++i) {
    if (dims[i] <= 0) {
      *nd = 2;
      dims[0] = dims[1] = 0;
      return;
    }
  }
  while (*nd > 2 && dims[*nd - 1] == 1) --*nd;
}

// Rebuilds the referenced plain list or cell array as a cell array of new
// dimensions: each old element keeps its subscripts, new positions hold [].
int32_t growCellReference(EngineContext* ctx, Ref* r, int32_t newNd, const int32_t* newDimsIn) {
  int32_t newDims[kMaxDims];
  for (int32_t i = 0; i < newNd; ++i) newDims[i] = newDimsIn[i];
  normalizeShape(&newNd, newDims);
  const int32_t* w = partWords(ctx, *r);
  const uint64_t* data = partData(ctx, *r);
  ListShape s;
  int32_t st = listShape(w, data, &s);
  if (st != stOk) return st;
  // Each new extent may be up to 2^31 - 1: the count saturates and a cell
  // array too large is refused before anything is built.
  const int64_t newCount = saturatedElementCount(newNd, newDims);
  if (newCount > kMaxArrayElements) return stObjTooLarge;
  int64_t oldUnits = 0;
  for (int64_t q = s.firstCell, i = 0; i < s.count; ++i) {
    const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + q));
    oldUnits += u;
    q += u;
  }
  const int64_t units = cellDimsElementUnits(newNd) + oldUnits + 2 * (newCount - s.count);
  if (int32_t room = pushRoom(ctx, units)) return room;  // also past INT32_MAX units
  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, vfList, int32_t(units), lkCellArray, &out);
  if (st != stOk) return st;
  writeCellDimsElement(out, newNd, newDims);
  uint64_t* at = out + cellDimsElementUnits(newNd);
  // Old elements in storage order, mapped to their positions in the new shape
  // (storage order is kept, so the positions increase).
  const int32_t m = std::max(s.ndims, newNd);
  int32_t sub[kMaxDims] = {};
  auto oldDim = [&](int32_t i) { return i < s.ndims ? s.dims[i] : 1; };
  auto advance = [&]() {
    int32_t order[kMaxDims];
    order[0] = 1;
    order[1] = 0;
    for (int32_t i = 2; i < m; ++i) order[i] = i;
    for (int32_t q = 0; q < m; ++q) {
      const int32_t i = order[q];
      if (++sub[i] < oldDim(i)) return;
      sub[i] = 0;
    }
  };
  int32_t oldIndex = 0;
  int64_t src = s.firstCell;
  int64_t nextPos = s.count > 0 ? linearIndexFromSubscripts(newNd, newDims, m, sub) : -1;
  for (int64_t i = 0; i < newCount; ++i) {
    if (i == nextPos) {
      const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + src));
      std::memcpy(at, data + src, size_t(u) * 8);
      reinterpret_cast<int32_t*>(at)[3] = 0;
      at += u;
      src += u;
      ++oldIndex;
      advance();
      nextPos = oldIndex < s.count ? linearIndexFromSubscripts(newNd, newDims, m, sub) : -1;
    } else {
      at[0] = at[1] = 0;
      at += 2;
    }
  }
  st = replacePartWithValue(ctx, r, 0);
  dropValues(ctx, 0, 1);
  return st;
}

// ---------------------------------------------------------------------------
// Deletion in the heap

// Compacts the elements of an array part by a deletion plan and rewrites its
// header for the new shape; the block shrinks.
int32_t deleteInArrayPart(EngineContext* ctx, Ref* r, const PartArray& v, int32_t nd, const int32_t* dims,
                          const DeletionPlan& plan, const int32_t* indices, const uint8_t* mask) {
  int32_t* w = partWords(ctx, *r);
  uint64_t* data = partData(ctx, *r);
  const int64_t oldUnits = headUnits(w);
  const int32_t size = v.elementSize;
  auto* elements = reinterpret_cast<uint8_t*>(data + v.headerUnits);
  int64_t kept = 0;
  const bool allGone = nd == 2 && dims[0] == 0 && dims[1] == 0;
  if (!allGone) {
    kept = compactByPlan(elements, size, plan, indices, mask);
    if (v.complex) {
      uint8_t* imag = elements + size_t(v.count) * size;
      compactByPlan(imag, size, plan, indices, mask);
      std::memmove(elements + size_t(kept) * size, imag, size_t(kept) * size);
    }
  }
  const int64_t bytes = kept * size * (v.complex ? 2 : 1);
  const bool doubleClass = v.classCode == ccDouble || v.classCode == ccComplexDouble;
  int32_t flags, w1, w2;
  int64_t units;
  if (doubleClass && nd == 2) {
    // A 2-D double array is a plain matrix.
    if (v.headerUnits > 0) std::memmove(data, elements, size_t(bytes));
    flags = v.complex && kept > 0 ? vfComplex : 0;
    w1 = dims[0];
    w2 = dims[1];
    units = unitsForBytes(bytes);
  } else {
    const int32_t head = arrayHeaderUnits(nd);
    auto* out = reinterpret_cast<uint8_t*>(data + head);
    if (head != v.headerUnits) std::memmove(out, elements, size_t(bytes));
    auto* words = reinterpret_cast<uint32_t*>(data);
    words[0] = v.classCode;
    words[1] = uint32_t(nd);
    for (int32_t i = 0; i < nd; ++i) words[2 + i] = uint32_t(dims[i]);
    if (nd & 1) words[2 + nd] = 0;
    units = head + unitsForBytes(bytes);
    const int64_t tail = (units - head) * 8 - bytes;
    if (tail > 0) std::memset(out + bytes, 0, size_t(tail));
    flags = vfTyped;
    w1 = int32_t(units);
    w2 = v.blockKind;
  }
  int32_t st = resizeRegion(ctx, r, r->offset + 2 + units, oldUnits - units, 0, nullptr);
  if (st != stOk) return st;
  walkToPart(ctx, r->block, r->offset, units - oldUnits, false);
  w = partWords(ctx, *r);
  w[0] = flags;
  w[1] = w1;
  w[2] = w2;
  return stOk;
}

// Deletes elements of a plain list or cell array part in place by a plan.
int32_t deleteInListPart(EngineContext* ctx, Ref* r, const ListShape& s, int32_t nd, const int32_t* dims,
                         const DeletionPlan& plan, const int32_t* indices, const uint8_t* mask) {
  int32_t* w = partWords(ctx, *r);
  uint64_t* data = partData(ctx, *r);
  const int64_t oldUnits = headUnits(w);
  const bool allGone = nd == 2 && dims[0] == 0 && dims[1] == 0;
  uint64_t* cells = data + s.firstCell;
  int64_t in = 0, out = 0;
  if (!allGone) {
    for (int32_t o = 0; o < plan.outer; ++o) {
      int32_t cursor = 0;
      for (int32_t k = 0; k < plan.extent; ++k) {
        const bool gone = planDeletes(k, indices, mask, plan.count, &cursor);
        for (int32_t t = 0; t < plan.stride; ++t) {
          const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(cells + in));
          if (!gone) {
            if (out != in) std::memmove(cells + out, cells + in, size_t(u) * 8);
            out += u;
          }
          in += u;
        }
      }
    }
  }
  int64_t head = 0;
  if (s.isCell) {
    head = cellDimsElementUnits(nd);
    if (head != s.firstCell) std::memmove(data + head, cells, size_t(out) * 8);
    writeCellDimsElement(data, nd, dims);
  }
  const int64_t units = head + out;
  int32_t st = resizeRegion(ctx, r, r->offset + 2 + units, oldUnits - units, 0, nullptr);
  if (st != stOk) return st;
  walkToPart(ctx, r->block, r->offset, units - oldUnits, true);
  return stOk;
}

// ---------------------------------------------------------------------------
// Assignment to lists

bool emptyValueAt(EngineContext* ctx, int32_t depth) {
  int32_t count = 1;
  return getDims(ctx, depth, nullptr, nullptr, &count) == stOk && count == 0;
}

// c(...) = rhs on a plain list or cell array part; stack [rhs, ref, subs].
int32_t assignListPart(EngineContext* ctx, Ref* r, int32_t n, int32_t colonMask, int32_t K) {
  ListShape s;
  int32_t st = listShape(partWords(ctx, *r), partData(ctx, *r), &s);
  if (st != stOk) return st;
  const int32_t rhsDepth = K + 1;

  if (emptyValueAt(ctx, rhsDepth)) {
    // [] (or any empty value) deletes elements.
    int32_t nd = s.ndims;
    int32_t dims[kMaxDims];
    for (int32_t i = 0; i < nd; ++i) dims[i] = s.dims[i];
    DeletionPlan plan;
    const int32_t* indices = nullptr;
    const uint8_t* mask = nullptr;
    st = deleteIndexed(ctx, &nd, dims, n, colonMask, &plan, &indices, &mask);
    if (st != stOk) return st;
    if (!indices && !mask) {
      dropValues(ctx, 0, K + 2);  // nothing selected: nothing changes
      return stOk;
    }
    st = deleteInListPart(ctx, r, s, nd, dims, plan, indices, mask);
    if (st != stOk) return st;
    dropValues(ctx, 0, 1);
    return stOk;
  }

  // The right-hand side's elements are the values to store.
  ValueHeader* rh = valueHeaderAt(ctx, rhsDepth);
  if (kindBits(rh->flags) != vfList || (rh->w2 != lkPlainList && rh->w2 != lkCellArray)) return stWrongTypeArg;
  int32_t rnd = 0, rcount = 0;
  const int32_t* rd = nullptr;
  ElementRecord* rfirst = nullptr;
  st = getCellArray(ctx, rhsDepth, &rnd, &rd, &rcount, &rfirst);
  if (st != stOk) return stWrongTypeArg;
  int32_t rdims[kMaxDims] = {};
  if (!rd) {
    rnd = 2;
    rdims[0] = rcount > 0 ? 1 : 0;
    rdims[1] = rcount;
  } else {
    for (int32_t i = 0; i < rnd; ++i) rdims[i] = rd[i];
  }

  int32_t positions = 0, total = 0, newNd = 0;
  int32_t counts[kMaxDims], newDims[kMaxDims];
  const int32_t* indices[kMaxDims];
  const uint8_t* masks[kMaxDims];
  uint8_t grows = 0;
  st = resolveSubscripts(ctx, s.ndims, s.dims, rnd, rdims, n, colonMask, &positions, counts, &total, nullptr, false,
                         indices, masks, &newNd, newDims, &grows);
  if (st == stIndexOutOfRange || st == stNonIntegerIndex || st == stIncompSizeSelection)
    return raiseForVariable(ctx, st, r->k);
  if (st != stOk) return st;
  if (rcount != 1 && rcount != total) return raiseForVariable(ctx, stIncompAsgnSize, r->k);
  if (positions == 1 && (colonMask & 1) && s.count == 0 && rcount > 0)
    return raiseForVariable(ctx, stIncompAsgnSize, r->k);  // a(:) = x cannot grow an empty list
  if (total == 0) {
    if (rcount > 1) return stBadSize;
    dropValues(ctx, 0, K + 2);
    return stOk;
  }
  if (grows) {
    st = growCellReference(ctx, r, newNd, newDims);
    if (st != stOk) return st;
    st = listShape(partWords(ctx, *r), partData(ctx, *r), &s);
    if (st != stOk) return st;
  }

  // Which right-hand element each cell receives: the selection walked in
  // storage order; an element selected twice keeps the later value.
  int32_t* assigned = nullptr;
  {
    void* p = nullptr;
    const int32_t sdims[2] = {1, s.count + rcount};
    st = pushNewTypedArray(ctx, 2, sdims, 4, 0, &p);
    if (st != stOk) return st;
    assigned = static_cast<int32_t*>(p);
  }
  int32_t* rhsOffset = assigned + s.count;
  for (int32_t i = 0; i < s.count; ++i) assigned[i] = -1;
  {
    int32_t dummyNd = s.ndims;
    (void)dummyNd;
    // The selected storage positions: re-resolving is not possible (the
    // subscripts were read), so walk them with the plan's indices.
    int32_t order[kMaxDims];
    int64_t stride[kMaxDims];
    int32_t k[kMaxDims] = {}, cur[kMaxDims] = {};
    const int32_t P = positions;
    auto dimAt = [&](int32_t p) { return p < s.ndims ? s.dims[p] : 1; };
    auto extentAt = [&](int32_t p) { return P == 1 ? s.count : dimAt(p); };
    auto first = [&](int32_t p) -> int32_t {
      if (masks[p]) {
        int32_t i = 0;
        while (i < extentAt(p) && !masks[p][i]) ++i;
        return i;
      }
      return indices[p] ? indices[p][0] : 0;
    };
    auto select = [&](int32_t p) -> int32_t {
      if (masks[p]) {
        int32_t i = cur[p] + 1;
        while (i < extentAt(p) && !masks[p][i]) ++i;
        return i;
      }
      return indices[p] ? indices[p][k[p]] : k[p];
    };
    if (P == 1) {
      order[0] = 0;
      stride[0] = 1;
    } else {
      order[0] = 1;
      order[1] = 0;
      for (int32_t p = 2; p < P; ++p) order[p] = p;
      stride[1] = 1;
      stride[0] = dimAt(1);
      int64_t sz = saturatedProduct(dimAt(0), dimAt(1));
      for (int32_t p = 2; p < P; ++p) {
        stride[p] = sz;
        sz = saturatedProduct(sz, dimAt(p));
      }
    }
    int64_t pos = 0;
    for (int32_t p = 0; p < P; ++p) {
      cur[p] = first(p);
      pos += stride[p] * cur[p];
    }
    for (int32_t j = 0; j < total; ++j) {
      if (pos >= 0 && pos < s.count) assigned[pos] = j;
      for (int32_t q = 0; q < P; ++q) {
        const int32_t p = order[q];
        if (++k[p] < counts[p]) {
          const int32_t c = select(p);
          pos += stride[p] * (c - cur[p]);
          cur[p] = c;
          break;
        }
        k[p] = 0;
        const int32_t c = first(p);
        pos += stride[p] * (c - cur[p]);
        cur[p] = c;
      }
    }
  }
  // Offsets of the right-hand elements (units from its first element).
  const auto* rbase = reinterpret_cast<const uint64_t*>(rfirst);
  {
    int64_t q = 0;
    for (int32_t j = 0; j < rcount; ++j) {
      rhsOffset[j] = int32_t(q);
      q += recordUnits(reinterpret_cast<const int32_t*>(rbase + q));
    }
  }
  // The new list.
  const uint64_t* data = partData(ctx, *r);
  int64_t units = s.isCell ? cellDimsElementUnits(s.ndims) : 0;
  {
    int64_t q = s.firstCell;
    for (int32_t i = 0; i < s.count; ++i) {
      const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + q));
      if (assigned[i] >= 0) {
        const int32_t j = rcount == 1 ? 0 : assigned[i];
        units += recordUnits(reinterpret_cast<const int32_t*>(rbase + rhsOffset[j]));
      } else {
        units += u;
      }
      q += u;
    }
  }
  if (int32_t room = pushRoom(ctx, units)) return room;  // also past INT32_MAX units
  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, vfList, int32_t(units), s.isCell ? lkCellArray : lkPlainList, &out);
  if (st != stOk) return st;
  if (s.isCell) {
    writeCellDimsElement(out, s.ndims, s.dims);
    out += cellDimsElementUnits(s.ndims);
  }
  {
    int64_t q = s.firstCell;
    for (int32_t i = 0; i < s.count; ++i) {
      const int64_t u = recordUnits(reinterpret_cast<const int32_t*>(data + q));
      const uint64_t* src = data + q;
      int64_t su = u;
      if (assigned[i] >= 0) {
        const int32_t j = rcount == 1 ? 0 : assigned[i];
        src = rbase + rhsOffset[j];
        su = recordUnits(reinterpret_cast<const int32_t*>(src));
      }
      std::memcpy(out, src, size_t(su) * 8);
      reinterpret_cast<int32_t*>(out)[3] = 0;
      out += su;
      q += u;
    }
  }
  st = replacePartWithValue(ctx, r, 0);
  if (st != stOk) return st;
  dropValues(ctx, 0, K + 4);  // the new list, the scratch, the subscripts, the ref, the rhs
  return stOk;
}

// ---------------------------------------------------------------------------
// Handlers

int32_t hPushvarrefget(EngineContext* ctx, VmStep* s) { return opPushvarref(ctx, operandWord(s, 0), false); }
int32_t hPushvarrefset(EngineContext* ctx, VmStep* s) { return opPushvarref(ctx, operandWord(s, 0), true); }
int32_t hGetvarfromref(EngineContext* ctx, VmStep*) { return opGetvarfromref(ctx); }
int32_t hGetvarindfromref(EngineContext* ctx, VmStep* s) {
  return opGetvarindfromref(ctx, operandWord(s, 0), int32_t(uint16_t(operandWord(s, 1))));
}
int32_t hSetvarfromref(EngineContext* ctx, VmStep*) { return opSetvarfromref(ctx); }
int32_t hSetvarindfromref(EngineContext* ctx, VmStep* s) {
  return opSetvarindfromref(ctx, operandWord(s, 0), int32_t(uint16_t(operandWord(s, 1))));
}

}  // namespace

// ---------------------------------------------------------------------------

bool isReferenceAt(EngineContext* ctx, int32_t depth) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return false;
  return isReferenceHeader(valueHeaderAt(ctx, depth));
}

int32_t opPushvarref(EngineContext* ctx, int32_t k, bool create) {
  if (int32_t st = pushRoom(ctx, 4)) return raiseForVariable(ctx, roomStatusForVariable(st), k);
  int32_t* where = nullptr;
  int32_t st = variableValueWord(ctx, k, &where);
  if (st != stOk) return st;
  int32_t replaceable = 0, made = vmExisting;
  if (!usedBlock(ctx, *where)) {
    if (!create) return stUndefVar;
    // The variable is made by the first step that needs its value (an empty
    // plain list then), so that a statement failing before that leaves no
    // trace of it.
    replaceable = 1;
    made = vmPending;
  }
  uint64_t* data = nullptr;
  st = pushBlockValue(ctx, vfLink, 4, 0, &data);
  if (st != stOk) return st;
  const int32_t words[kVariableRefWords] = {create ? 1 : 0,
                                            kVariableRefTag,
                                            int32_t(where - ctx->descBase),
                                            made == vmPending ? -1 : *where,
                                            0,
                                            replaceable,
                                            k,
                                            made};
  std::memcpy(data, words, sizeof words);
  return stOk;
}

int32_t opGetvarfromref(EngineContext* ctx) {
  if (!isReferenceAt(ctx, 0)) return stOk;
  if (madeVariableAt(ctx, 0).makes && reinterpret_cast<const int32_t*>(valueDataAt(ctx, 0))[vrMade] == vmPending) {
    // A variable not made yet reads as its placeholder, without making it.
    dropValues(ctx, 0, 1);
    uint64_t* out = nullptr;
    return pushBlockValue(ctx, vfList, 0, lkPlainList, &out);
  }
  Ref r;
  int32_t st = openRef(ctx, 0, &r);
  if (st != stOk) return st;
  const int32_t* w = partWords(ctx, r);
  const int64_t units = headUnits(w);
  // The reference's own four units are given back first.
  if (!dataRoom(ctx, units - 4)) return stDataOverflow;
  const int32_t flags = w[0], w1 = w[1], w2 = w[2];
  dropValues(ctx, 0, 1);
  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, flags, int32_t(units), w2, &out);
  if (st != stOk) return st;
  std::memcpy(out, partData(ctx, r), size_t(units) * 8);
  valueHeaderAt(ctx, 0)->w1 = w1;
  return stOk;
}

static int32_t opGetvarindfromrefStep(EngineContext* ctx, int32_t n, int32_t colonMask) {
  if (n < 0) return stIllegal;
  const int32_t K = stackSubscriptCount(n, colonMask);
  if (!isReferenceAt(ctx, K)) return opExtractmat(ctx, n, colonMask);
  Ref r;
  int32_t st = openRef(ctx, K, &r);
  if (st != stOk) return st;
  if (n == 0) return opGetvarfromref(ctx);
  const int32_t* w = partWords(ctx, r);
  uint64_t* data = partData(ctx, r);
  PartArray v;
  if (readPartArray(w, data, &v) == stOk) {
    st = extractIndexed(ctx, v.doubleRe(), v.doubleIm(), v.singleRe(), v.singleIm(), v.ints(), v.ndims, v.dims,
                        v.blockKind ? v.blockKind : bkNumericArray, v.elementSize, v.isUnsigned ? 1 : 0, n,
                        colonMask);
    if (st != stOk) return raiseForVariable(ctx, st, r.k);
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (isPlainOrCell(w)) {
    const bool single = n == 1;
    if (!single || (K == 1 && isLogicalArray(ctx, 0))) {
      // Copy the list under the subscripts and select from the copy.
      const int64_t units = headUnits(w);
      if (int32_t room = pushRoom(ctx, units)) return room;
      uint64_t* out = nullptr;
      st = pushBlockValue(ctx, w[0], int32_t(units), w[2], &out);
      if (st != stOk) return st;
      std::memcpy(out, data, size_t(units) * 8);
      rollValues(ctx, K + 1, K);
      st = opExtractmat(ctx, n, colonMask);
      if (st != stOk) return raiseForVariable(ctx, st, r.k);
      dropValues(ctx, 1, 1);
      return stOk;
    }
    ListShape s;
    st = listShape(w, data, &s);
    if (st != stOk) return st;
    const auto* first = reinterpret_cast<const ElementRecord*>(data + s.firstCell);
    if (K == 0) {
      st = selectListElements(ctx, first, s.count, 1);
      if (st != stOk) return raiseForVariable(ctx, st, r.k);
      dropValues(ctx, 1, 1);
      return stOk;
    }
    int32_t snd = 0, scount = 0;
    const int32_t* sd = nullptr;
    int32_t sdims[kMaxDims] = {};
    if (getDims(ctx, 0, &snd, &sd, &scount) == stOk && sd) {
      snd = std::min(snd, kMaxDims);
      for (int32_t i = 0; i < snd; ++i) sdims[i] = sd[i];
    }
    st = selectListElements(ctx, first, s.count, 0);
    if (st != stOk) return raiseForVariable(ctx, st, r.k);
    if (snd >= 2 && sdims[0] > 1) {
      st = setCellArrayDims(ctx, snd, sdims);
      if (st != stOk) return st;
    }
    dropValues(ctx, 1, 1);
    return stOk;
  }
  return raiseForVariable(ctx, stWrongVarType, r.k);
}

static int32_t opSetvarfromrefStep(EngineContext* ctx) {
  if (!isReferenceAt(ctx, 0) || !hasValues(ctx, 2)) return stIllegal;
  Ref r;
  int32_t st = openRef(ctx, 0, &r);
  if (st != stOk) return st;
  const ValueHeader* h = valueHeaderAt(ctx, 1);
  if (kindBits(h->flags) == vfVoid) {
    // A call that returned nothing leaves the part as it is.
    dropValues(ctx, 0, 2);
    return stOk;
  }
  if (isReferenceHeader(h) || (h->flags & vfLink)) return stIllegal;
  st = replacePartWithValue(ctx, &r, 1);
  if (st != stOk) return st;
  dropValues(ctx, 0, 2);
  return stOk;
}

static int32_t opSetvarindfromrefStep(EngineContext* ctx, int32_t n, int32_t colonMask) {
  if (n < 0) return stIllegal;
  const int32_t K = stackSubscriptCount(n, colonMask);
  if (!isReferenceAt(ctx, K) || !hasValues(ctx, K + 2)) return stIllegal;
  Ref r;
  int32_t st = openRef(ctx, K, &r);
  if (st != stOk) return st;
  const int32_t rhsDepth = K + 1;
  const ValueHeader* rh = valueHeaderAt(ctx, rhsDepth);
  const bool rhsIsList = kindBits(rh->flags) == vfList;
  if (kindBits(rh->flags) == vfVoid || (rh->flags & vfLink)) return stIllegal;

  // 1. A placeholder meets a value that is not a list: there is no array yet.
  const int32_t* w = partWords(ctx, r);
  bool noArray = false;
  if (isListKind(w, lkPlainList) && r.replaceable() && !rhsIsList) {
    r.setReplaceable(false);
    noArray = true;
  }

  // 2. Plain lists and cell arrays.
  if (!noArray && isPlainOrCell(w)) return assignListPart(ctx, &r, n, colonMask, K);

  // 3. Arrays.
  if (noArray) {
    if (emptyValueAt(ctx, rhsDepth)) {
      // Deleting from what does not exist yet leaves [].
      st = replacePart(ctx, &r, 0, 0, 0, nullptr, 0);
      if (st != stOk) return st;
      dropValues(ctx, 0, K + 2);
      return stOk;
    }
    int32_t rebuilt = 0;
    st = assignIndexed(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, n, colonMask,
                       &rebuilt);
    if (st != stOk) return raiseForVariable(ctx, st, r.k);
    st = replacePartWithValue(ctx, &r, 0);
    if (st != stOk) return st;
    dropValues(ctx, 0, 2);
    return stOk;
  }
  PartArray v;
  if (readPartArray(w, partData(ctx, r), &v) != stOk) return raiseForVariable(ctx, stWrongVarType, r.k);
  if (emptyValueAt(ctx, rhsDepth)) {
    int32_t nd = v.ndims;
    int32_t dims[kMaxDims];
    for (int32_t i = 0; i < nd; ++i) dims[i] = v.dims[i];
    DeletionPlan plan;
    const int32_t* indices = nullptr;
    const uint8_t* mask = nullptr;
    st = deleteIndexed(ctx, &nd, dims, n, colonMask, &plan, &indices, &mask);
    if (st != stOk) return st;
    if (!indices && !mask) {
      dropValues(ctx, 0, K + 2);
      return stOk;
    }
    st = deleteInArrayPart(ctx, &r, v, nd, dims, plan, indices, mask);
    if (st != stOk) return st;
    dropValues(ctx, 0, 1);
    return stOk;
  }
  int32_t rebuilt = 0;
  st = assignIndexed(ctx, v.doubleRe(), v.doubleIm(), v.singleRe(), v.singleIm(), v.ints(), v.ndims, v.dims,
                     v.elementSize, v.isUnsigned ? 1 : 0, v.isChar ? 1 : 0, v.isLogical ? 1 : 0, n, colonMask,
                     &rebuilt);
  if (st != stOk) return raiseForVariable(ctx, st, r.k);
  if (rebuilt) {
    st = replacePartWithValue(ctx, &r, 0);
    if (st != stOk) return st;
    dropValues(ctx, 0, 2);
  } else {
    dropValues(ctx, 0, 1);
  }
  return stOk;
}

static int32_t refExtractfieldStep(EngineContext* ctx, int32_t name, int32_t classId) {
  Ref r;
  int32_t st = openRef(ctx, 0, &r);
  if (st != stOk) return st;
  const int32_t* w = partWords(ctx, r);
  const bool fielded = kindBits(w[0]) == vfList && w[2] != lkPlainList;
  if (!fielded) {
    if (!(r.create() && r.replaceable())) return raiseError(ctx, stWrongVarTypeField, r.k, name, -1, nullptr);
    st = replacePart(ctx, &r, vfList, 0, lkStruct, nullptr, 0);
    if (st != stOk) return st;
    r.setReplaceable(false);
    w = partWords(ctx, r);
  }
  if (w[2] == lkCellArray) {
    // Cells have no names: a field of a cell array is never found, and
    // adding one would make an element the dimensions do not count.
    if (r.create()) return raiseError(ctx, stWrongVarTypeField, r.k, name, -1, nullptr);
    return raiseError(ctx, stUndefField, -1, name, -1, nullptr);
  }
  if (isObjectKind(w[2]) && classId == 0) return stInvalidFieldAccess;
  const uint64_t* data = partData(ctx, r);
  int32_t off = 0;
  st = findFieldRecord(ctx, data, w[1], w[2], name, classId, &off);
  if (st == stOk) {
    r.words[vrOffset] = int32_t(r.offset + 2 + off);
    r.setReplaceable(false);
    return stOk;
  }
  if (st != stUndefField) return st;
  if (!r.create()) return raiseError(ctx, stUndefField, -1, name, -1, nullptr);
  // A new field: a placeholder appended to the structure (or to the part of
  // the object that belongs to the running class).
  int64_t listOffset = r.offset;
  if (isObjectKind(w[2]) && w[2] != classId) {
    int32_t partOffset = 0, partSize = 0;
    st = findClassPart(ctx, data, w[1], w[2], classId, &partOffset, &partSize);
    if (st != stOk) return st == stUndefField ? stInvalidFieldAccess : st;
    listOffset = r.offset + 2 + partOffset - 2;
  }
  int64_t at = 0;
  st = appendFieldRecord(ctx, &r, listOffset, name, &at);
  if (st != stOk) return st;
  r.words[vrOffset] = int32_t(at);
  r.setReplaceable(true);
  return stOk;
}

static int32_t refExtractlistelStep(EngineContext* ctx, int32_t n) {
  if (n < 0) return stIllegal;
  if (n > kMaxDims) return stBadDim;
  Ref r;
  int32_t st = openRef(ctx, n, &r);
  if (st != stOk) return st;
  const int32_t* w = partWords(ctx, r);
  if (!isPlainOrCell(w)) {
    if (!(r.create() && r.replaceable())) {
      double x = 0;
      int32_t shown = -1;
      if (n > 0 && getRealScalar(ctx, 0, &x) == stOk && x >= 0 && x <= 2147483647.0) shown = clampToInt32(x);
      return raiseForVariable(ctx, stWrongVarTypeElement, r.k, shown);
    }
    st = replacePart(ctx, &r, vfList, 0, lkPlainList, nullptr, 0);
    if (st != stOk) return st;
    r.setReplaceable(false);
  }
  int64_t subs[kMaxDims] = {};
  st = readListSubscripts(ctx, n, subs);
  if (st == stNonIntegerIndex || st == stIndexOutOfRange) return raiseForVariable(ctx, st, r.k);
  if (st != stOk) return st;
  dropValues(ctx, 0, n);

  ListShape s;
  st = listShape(partWords(ctx, r), partData(ctx, r), &s);
  if (st != stOk) return st;
  const bool create = r.create();
  int64_t position = 0;
  bool linear = true;
  int32_t newNd = 0;
  int32_t newDims[kMaxDims] = {};
  bool grow = false;
  if (!s.isCell) {
    // A plain list is one row: the 0-based subscripts add up, unless two or
    // more of them exceed 1 when writing (then it becomes a cell array).
    int32_t beyond = 0;
    for (int32_t j = 0; j < n; ++j) {
      position += subs[j];
      if (subs[j] > 0) ++beyond;
    }
    if (create && beyond > 1) {
      linear = false;
      newNd = std::max(n, 2);
      for (int32_t p = 0; p < newNd; ++p) {
        const int32_t e = p == 1 ? s.count : 1;  // a plain list counts as 1 x count
        newDims[p] = p < n && subs[p] >= e ? int32_t(subs[p] + 1) : std::max(e, 1);
      }
      grow = true;
    } else if (position >= s.count) {
      if (!create)
        return raiseForVariable(ctx, stIndexOutOfRange, r.k, int32_t(std::min<int64_t>(position + 1, INT32_MAX)));
      grow = true;
    }
  } else {
    linear = n <= 1;
    if (n == 1) {
      position = subs[0];
      if (position >= s.count) {
        if (!create || s.ndims > 2 || (s.dims[0] > 1 && s.dims[1] > 1))
          return raiseForVariable(ctx, stIndexOutOfRange, r.k, int32_t(std::min<int64_t>(position + 1, INT32_MAX)));
        linear = false;
        newNd = 2;
        if (s.dims[0] > 1) {
          newDims[0] = int32_t(position + 1);
          newDims[1] = 1;
        } else {
          newDims[0] = 1;
          newDims[1] = int32_t(position + 1);
        }
        grow = true;
      }
    } else if (n > 1) {
      if (n < s.ndims) return raiseForVariable(ctx, stWrongNumInd, r.k, n);
      newNd = std::max(n, s.ndims);
      for (int32_t p = 0; p < newNd; ++p) {
        const int32_t e = p < s.ndims ? s.dims[p] : 1;
        newDims[p] = e;
        if (p < n && subs[p] >= e) {
          newDims[p] = int32_t(subs[p] + 1);
          grow = true;
        }
      }
      if (grow && !create) {
        for (int32_t p = 0; p < n; ++p)
          if (subs[p] >= (p < s.ndims ? s.dims[p] : 1))
            return raiseForVariable(ctx, stIndexOutOfRange, r.k,
                                    int32_t(std::min<int64_t>(subs[p] + 1, INT32_MAX)));
      }
      // Cells of an empty cell array have no extent to keep.
      if (grow)
        for (int32_t p = 0; p < newNd; ++p) newDims[p] = std::max(newDims[p], 1);
    }
  }
  if (grow) {
    if (!s.isCell && linear) {
      if (position + 1 > kMaxArrayElements) return stObjTooLarge;
      const int64_t more = position + 1 - s.count;
      int64_t at = 0;
      st = growVariableBlock(ctx, &r, r.offset, 2 * more, &at);
      if (st != stOk) return st;
      std::memset(heapBlock(ctx, r.block) + at, 0, size_t(2 * more) * 8);
    } else {
      st = growCellReference(ctx, &r, newNd, newDims);
      if (st != stOk) return st;
      st = listShape(partWords(ctx, r), partData(ctx, r), &s);
      if (st != stOk) return st;
    }
  }
  if (s.isCell && !(linear && n <= 1)) {
    int32_t sub32[kMaxDims] = {};
    for (int32_t j = 0; j < n; ++j) sub32[j] = int32_t(subs[j]);
    position = linearIndexFromSubscripts(s.ndims, s.dims, n, sub32);
  }
  const int32_t* pw = partWords(ctx, r);
  const int64_t off = recordOffset(partData(ctx, r), pw[1], s.firstCell, position);
  if (off < 0)
    return raiseForVariable(ctx, stIndexOutOfRange, r.k, int32_t(std::min<int64_t>(position + 1, INT32_MAX)));
  r.words[vrOffset] = int32_t(r.offset + 2 + off);
  r.setReplaceable(true);
  return stOk;
}

int32_t referenceDims(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims) {
  if (madeVariableAt(ctx, depth).makes &&
      reinterpret_cast<const int32_t*>(valueDataAt(ctx, depth))[vrMade] == vmPending) {
    // Not made yet: the empty placeholder, 0 x 0.
    *ndims = 2;
    dims[0] = dims[1] = 0;
    return stOk;
  }
  Ref r;
  int32_t st = openRef(ctx, depth, &r);
  if (st != stOk) return st;
  const int32_t* w = partWords(ctx, r);
  uint64_t* data = partData(ctx, r);
  if (isPlainOrCell(w)) {
    ListShape s;
    st = listShape(w, data, &s);
    if (st != stOk) return st;
    *ndims = s.ndims;
    for (int32_t i = 0; i < s.ndims; ++i) dims[i] = s.dims[i];
    return stOk;
  }
  PartArray v;
  if (readPartArray(w, data, &v) != stOk) return raiseForVariable(ctx, stWrongVarType, r.k);
  *ndims = v.ndims;
  for (int32_t i = 0; i < v.ndims; ++i) dims[i] = v.dims[i];
  return stOk;
}

// The reference steps: a failure takes away a variable the statement made.

int32_t opGetvarindfromref(EngineContext* ctx, int32_t n, int32_t colonMask) {
  const MadeVariable m = madeVariableAt(ctx, stackSubscriptCount(n, colonMask));
  return undoMadeVariable(ctx, m, opGetvarindfromrefStep(ctx, n, colonMask));
}

int32_t opSetvarfromref(EngineContext* ctx) {
  const MadeVariable m = madeVariableAt(ctx, 0);
  return undoMadeVariable(ctx, m, opSetvarfromrefStep(ctx));
}

int32_t opSetvarindfromref(EngineContext* ctx, int32_t n, int32_t colonMask) {
  const MadeVariable m = madeVariableAt(ctx, stackSubscriptCount(n, colonMask));
  return undoMadeVariable(ctx, m, opSetvarindfromrefStep(ctx, n, colonMask));
}

int32_t refExtractfield(EngineContext* ctx, int32_t name, int32_t classId) {
  const MadeVariable m = madeVariableAt(ctx, 0);
  return undoMadeVariable(ctx, m, refExtractfieldStep(ctx, name, classId));
}

int32_t refExtractlistel(EngineContext* ctx, int32_t n) {
  const MadeVariable m = madeVariableAt(ctx, n);
  return undoMadeVariable(ctx, m, refExtractlistelStep(ctx, n));
}

void registerReferenceOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_pushvarrefget] = &hPushvarrefget;
  table->handler[RUX_op_pushvarrefset] = &hPushvarrefset;
  table->handler[RUX_op_getvarfromref] = &hGetvarfromref;
  table->handler[RUX_op_getvarindfromref] = &hGetvarindfromref;
  table->handler[RUX_op_setvarfromref] = &hSetvarfromref;
  table->handler[RUX_op_setvarindfromref] = &hSetvarindfromref;
}
