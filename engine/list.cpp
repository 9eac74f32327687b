/*
 * Builds, reshapes and reads lists on the value stack. A list is one descriptor over a run of data
 * units in which each element is a two-unit head followed by its own data, so elements are reached
 * by walking from head to head. A cell array is the same layout with an extra element 0 holding
 * its dimensions, and a struct gives its elements pooled names. Writers change the data, the
 * list's unit count, dataTop and descUsed together, because positions on the stack are worked out
 * from them. Most readers first pass through listAt and then step with nextElement, which stops at
 * a malformed element.
 */
#include "engine/list.h"

#include <cstring>

#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/typed.h"

namespace {

// descUsed counts descriptor words, three per value, so depth 0 needs at least 3 and depth 2 at
// least 9. The 64-bit sum keeps a depth near INT32_MAX from wrapping.
inline bool hasValue(EngineContext* ctx, int32_t depth) {
  return depth >= 0 && 3 * (int64_t(depth) + 1) <= ctx->descUsed;
}


// Finds the list at a depth and answers its header and the start of its data. On false neither
// output is written. Any list kind passes, so callers that accept only some kinds test w2
// themselves.
bool listAt(EngineContext* ctx, int32_t depth, ValueHeader** header, uint64_t** data) {
  if (!hasValue(ctx, depth)) return false;
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, depth, &h, &d);
  if (h->flags != vfList || h->w1 < 0) return false;
  *header = h;
  *data = d;
  return true;
}

inline ElementRecord* elementAt(uint64_t* data, int64_t offset) {
  return reinterpret_cast<ElementRecord*>(data + offset);
}

// Units of an element (head and data); -1 when its head is malformed.
inline int64_t elementUnits(const ElementRecord* e) {
  // The 2 stands for the head: four 32-bit words, or two 64-bit units.
  const int64_t u = valueUnits(e->flags, e->w1, e->w2);
  return u < 0 ? -1 : 2 + u;
}

// Walks the elements of a list's data of `total` units from `offset`: the
// offset of the next element, or -1 at the end or at an element that would
// run past the list.
int64_t nextElement(uint64_t* data, int64_t total, int64_t offset) {
  // A head needs two units, so this test also catches offset == total, the normal end of the walk.
  // An element that ends exactly at total is still accepted and yields total as the next offset.
  if (offset < 0 || offset + 2 > total) return -1;
  const int64_t u = elementUnits(elementAt(data, offset));
  if (u < 0 || offset + u > total) return -1;
  return offset + u;
}

// Counts by walking, since a list stores its length in units and not in elements. A malformed
// element ends the count, so only the elements before it are reported.
int32_t countElements(uint64_t* data, int64_t total, int64_t from) {
  int32_t n = 0;
  for (int64_t o = from; o < total;) {
    const int64_t next = nextElement(data, total, o);
    if (next < 0) break;
    ++n;
    o = next;
  }
  return n;
}

// Offset of element k (0-based) counted from `from`; -1 when there is none.
int64_t elementOffset(uint64_t* data, int64_t total, int64_t from, int64_t k) {
  int64_t o = from;
  for (int64_t j = 0; j < k; ++j) {
    o = nextElement(data, total, o);
    if (o < 0) return -1;
  }
  // After k steps o may equal total, meaning k is one past the last element. This extra step turns
  // that into -1 and also proves that element k fits before a caller reads it. The cost grows with
  // k.
  return nextElement(data, total, o) < 0 ? -1 : o;
}

// Element 0 of a cell array: its number of dimensions, or 0 when the list
// does not start with a well-formed dimension element.
int32_t cellDimsCount(uint64_t* data, int64_t total) {
  if (total < 4) return 0;
  const ElementRecord* e = elementAt(data, 0);
  const auto* words = reinterpret_cast<const uint32_t*>(data + 2);
  const int32_t nd = int32_t(words[3]);
  // These tests mirror what writeCellDimsElement writes, so the two must change together. The
  // range of nd is tested before it is used in the size formulas below.
  if (e->flags != vfTyped || e->w2 != bkNumericArray || nd < 1 || nd > kMaxDims) return 0;
  if (e->w1 != (nd + 1) / 2 + 2 || cellDimsElementUnits(nd) > total) return 0;
  if (words[0] != ccInt32 || words[1] != 2 || words[2] != 1) return 0;
  return nd;
}

// The dimensions start at unit 4: two units of element head, then two units holding the four fixed
// words in front of them.
inline int32_t* cellDims(uint64_t* data) { return reinterpret_cast<int32_t*>(data + 4); }

// Offset of the first cell (after element 0), or -1 for a malformed cell array.
int64_t firstCellOffset(const ValueHeader* h, uint64_t* data) {
  if (h->w2 != lkCellArray) return 0;
  const int32_t nd = cellDimsCount(data, h->w1);
  return nd > 0 ? cellDimsElementUnits(nd) : -1;
}

// Dimensions of a cell array request: trailing 1s beyond the second dropped,
// one dimension n means n x n, none or any below 1 means 0 x 0.
int32_t normalizeCellDims(int32_t ndims, const int32_t* dims, int32_t* nd, uint32_t* out) {
  if (dims == nullptr || ndims <= 0) {
    *nd = 2;
    out[0] = out[1] = 0;
    return stOk;
  }
  int32_t n = ndims;
  while (n > 2 && dims[n - 1] == 1) --n;
  // The limit is tested after the trailing 1s are gone, so a long request such as 2 x 3 x 1 x 1
  // counts as two dimensions.
  if (n > kMaxDims) return stOutOfRangeArg;
  for (int32_t i = 0; i < n; ++i) {
    // A single extent below 1 collapses the whole shape to 0 x 0, so an extent of 0 never reaches
    // the callers beside a nonzero one.
    if (dims[i] <= 0) {
      *nd = 2;
      out[0] = out[1] = 0;
      return stOk;
    }
  }
  if (n == 1) {
    *nd = 2;
    out[0] = out[1] = uint32_t(dims[0]);
    return stOk;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = uint32_t(dims[i]);
  *nd = n;
  return stOk;
}

// Product of dimensions, saturated just above `limit`.
int64_t dimsProduct(int32_t nd, const uint32_t* dims, int64_t limit) {
  int64_t p = 1;
  for (int32_t i = 0; i < nd; ++i) {
    p *= dims[i];
    // Stopping as soon as the limit is passed keeps p small before the next multiplication. A
    // later 0 would be missed by this early return, but normalizeCellDims leaves zeros only in the
    // shape 0 x 0.
    if (p > limit) return limit + 1;
  }
  return p;
}


// New dimensions of a cell array that gains n cells at its end: rows grow
// their columns, columns their rows, an empty cell array becomes 1 x n.
int32_t grownCellDims(uint64_t* data, int64_t total, int32_t n, int32_t* rows, int32_t* cols) {
  if (cellDimsCount(data, total) != 2) return stBadSize;
  const int32_t* d = cellDims(data);
  const int64_t r = d[0], c = d[1];
  int64_t nr, nc;
  // The order of the cases decides the small shapes: 1 x 1 gains cells as a row (n = 2 gives 1 x
  // 3), 0 x 1 takes the next case and becomes n x 1, and 0 x 0 reaches the third and becomes 1 x
  // n. A 2 x 3 array is refused because cells at its end would not fill a row or column.
  if (r == 1) {
    nr = 1;
    nc = c + n;
  } else if (c == 1) {
    nr = r + n;
    nc = 1;
  } else if (r == 0 || c == 0) {
    nr = 1;
    nc = n;
  } else {
    return stBadSize;
  }
  if (nr > INT32_MAX || nc > INT32_MAX) return stBadSize;
  *rows = int32_t(nr);
  *cols = int32_t(nc);
  return stOk;
}

}  // namespace

// Writes element 0 of a cell array at a place that must already have room for it. For two
// dimensions w1 is 3, so with its head the element takes 5 units; for three it is 4, giving 6
// units.
void writeCellDimsElement(uint64_t* at, int32_t nd, const uint32_t* dims) {
  auto* e = reinterpret_cast<ElementRecord*>(at);
  e->flags = vfTyped;
  e->w1 = (nd + 1) / 2 + 2;
  e->w2 = bkNumericArray;
  e->name = 0;
  auto* words = reinterpret_cast<uint32_t*>(at + 2);
  words[0] = ccInt32;
  words[1] = 2;
  words[2] = 1;
  words[3] = uint32_t(nd);
  for (int32_t i = 0; i < nd; ++i) words[4 + i] = dims[i];
  // An odd number of dimensions leaves half a unit over, which is cleared so that no stale stack
  // data stays in the list.
  if (nd & 1) words[4 + nd] = 0;
}

// Pushes an element as a value of its own by copying its data without the head; the name is
// dropped. The caller must have checked the element with nextElement or elementOffset, since its
// size is not tested against the list here.
int32_t pushElementCopy(EngineContext* ctx, uint64_t* data, int64_t offset) {
  const ElementRecord* e = elementAt(data, offset);
  const int64_t units = valueUnits(e->flags, e->w1, e->w2);
  if (int32_t st = pushRoom(ctx, units, srMayFill)) return st;
  const int32_t flags = e->flags, w1 = e->w1, w2 = e->w2;
  copyUnitsDown(ctx->dataBase + ctx->dataTop, data + offset + 2, units);
  ctx->dataTop += int32_t(units);
  writeDescriptor(ctx, flags, w1, w2);
  return stOk;
}

// ---------------------------------------------------------------------------
// Building lists

int32_t makeList(EngineContext* ctx, int32_t n, int32_t append, const char* name, int32_t nameLength) {
  // Packs the top n values into one list, or appends them to the list right below them. Packing
  // happens in place: the values' data already lie next to each other in order, so only gaps for
  // the heads have to be opened.
  if (n < 0) return stBadArg;
  const int32_t kind = name ? lkStruct : lkPlainList;
  if (n == 0) {
    if (append) return stOk;
    if (int32_t st = pushRoom(ctx, 0)) return st;
    writeDescriptor(ctx, vfList, 0, kind);
    return stOk;
  }
  // An append needs one more value than n, the list that receives them.
  if (3 * (int64_t(n) + (append ? 1 : 0)) > ctx->descUsed) return stBadArg;
  if (!dataRoom(ctx, 2 * int64_t(n), srMayFill)) return stDataOverflow;
  int32_t nameOffset = 0;
  // The name is pooled before any data move, because pooling can fail and the stack must then
  // still hold n separate values.
  if (name && nameLength > 0) {
    int32_t st = poolName(ctx, name, nameLength, kMaxNameLength, &nameOffset);
    if (st != stOk) return st;
  }
  ValueHeader* list = nullptr;
  int32_t newRows = 0, newCols = 0;
  bool growCell = false;
  if (append) {
    list = valueHeaderAt(ctx, n);
    if (list->flags != vfList || list->w1 < 0) {
      dropValues(ctx, 0, n);
      return stBadArg;
    }
    if (list->w2 == lkCellArray) {
      uint64_t* listData = valueDataAt(ctx, n);
      // The new shape is worked out before the move but written after it, so a shape that cannot
      // grow is refused while the values are still intact.
      int32_t st = grownCellDims(listData, list->w1, n, &newRows, &newCols);
      if (st != stOk) return st;
      growCell = true;
    }
  }

  // From the top value down: move each value's data up to make room for its
  // head in front of it, write the head, and drop its descriptor.
  const int64_t s = topValuesUnits(ctx, n);
  int64_t end = ctx->dataTop;
  for (int32_t d = 0; d < n; ++d) {
    const ValueHeader* v = valueHeaderAt(ctx, d);
    const int64_t u = valueUnits(*v);
    const int64_t start = end - u;
    // The value at depth d has n - d heads at or in front of it, two units each. With A of 3 units
    // below B of 1 unit, B moves first by 4, from unit 3 to 7, then A by 2, from 0 to 2. The heads
    // go to units 5 and 0, and the list takes 8 units. Going from the bottom up would overwrite B
    // with A.
    const int64_t shift = 2 * int64_t(n - d);
    copyUnitsUp(ctx->dataBase + start + shift, ctx->dataBase + start, u);
    ElementRecord* e = elementAt(ctx->dataBase, start + shift - 2);
    e->flags = v->flags;
    e->w1 = v->w1;
    e->w2 = v->w2;
    // All n elements get the same name offset, 0 when no name was given.
    e->name = nameOffset;
    end = start;
  }
  // The n descriptors go away and the data grow by the n heads. In an append the list's own
  // descriptor lies below the dropped ones, so the pointer to it stays valid.
  ctx->descUsed -= 3 * n;
  ctx->dataTop += 2 * n;
  if (append) {
    list->w1 += int32_t(2 * int64_t(n) + s);
    if (growCell) {
      // The list is now the top value, hence depth 0. Its data are looked up only after the counts
      // above describe the grown list.
      int32_t* dims = cellDims(valueDataAt(ctx, 0));
      dims[0] = newRows;
      dims[1] = newCols;
    }
  } else {
    writeDescriptor(ctx, vfList, int32_t(2 * int64_t(n) + s), kind);
  }
  return stOk;
}

// For an empty list, first points at the place where an element would start, so callers must look
// at count before reading it.
int32_t getList(EngineContext* ctx, int32_t depth, int32_t* count, ElementRecord** first) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data)) return stWrongType;
  if (count) *count = countElements(data, h->w1, 0);
  if (first) *first = elementAt(data, 0);
  return stOk;
}

// Treats a plain list as a cell array without a shape: ndims is 1 and dims null, which callers
// must test for. For a real cell array first and count skip the dimension element. A struct is
// refused.
int32_t getCellArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims, int32_t* count,
                     ElementRecord** first) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data)) return stWrongType;
  if (h->w2 == lkPlainList) {
    if (ndims) *ndims = 1;
    if (dims) *dims = nullptr;
    if (count) *count = countElements(data, h->w1, 0);
    if (first) *first = elementAt(data, 0);
    return stOk;
  }
  if (h->w2 != lkCellArray) return stWrongType;
  const int32_t nd = cellDimsCount(data, h->w1);
  if (nd == 0) return stWrongType;
  const int64_t from = cellDimsElementUnits(nd);
  if (ndims) *ndims = nd;
  if (dims) *dims = cellDims(data);
  if (count) *count = countElements(data, h->w1, from);
  if (first) *first = elementAt(data, from);
  return stOk;
}

// Pushes a cell array with every cell empty.
int32_t pushNewCellArray(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
  int32_t nd;
  uint32_t d[kMaxDims];
  int32_t st = normalizeCellDims(ndims, dims, &nd, d);
  if (st != stOk) return st;
  const int64_t head = cellDimsElementUnits(nd);
  // A count above the capacity is cut to capacity + 1, which is enough for the room check below to
  // refuse it.
  const int64_t count = dimsProduct(nd, d, ctx->dataCapacity);
  const int64_t units = head + 2 * count;
  if (int32_t st = pushRoom(ctx, units)) return st;
  uint64_t* p = ctx->dataBase + ctx->dataTop;
  writeCellDimsElement(p, nd, d);
  std::memset(p + head, 0, size_t(8 * (units - head)));  // every cell the element {0, 0, 0, 0}: []
  ctx->dataTop += int32_t(units);
  writeDescriptor(ctx, vfList, int32_t(units), lkCellArray);
  return stOk;
}

// Gives the top value a new shape, turning a plain list into a cell array, or with null dims a
// cell array back into a plain list. It works on the top value only, since a dimension element of
// another size shifts the end of the data stack.
int32_t setCellArrayDims(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, 0, &h, &data)) return stWrongType;
  if (h->w2 != lkPlainList && h->w2 != lkCellArray) return stWrongType;
  const bool isCell = h->w2 == lkCellArray;
  const int64_t oldHead = isCell ? firstCellOffset(h, data) : 0;
  if (oldHead < 0) return stWrongType;
  const int64_t total = h->w1;
  if (dims == nullptr) {
    if (!isCell) return stOk;
    // Dropping the dimension element moves the cells down to the start of the data, where a plain
    // list begins.
    copyUnitsDown(data, data + oldHead, total - oldHead);
    h->w1 = int32_t(total - oldHead);
    h->w2 = lkPlainList;
    ctx->dataTop -= int32_t(oldHead);
    return stOk;
  }
  int32_t nd;
  uint32_t d[kMaxDims];
  int32_t st = normalizeCellDims(ndims, dims, &nd, d);
  if (st != stOk) return st;
  const int64_t cells = countElements(data, total, oldHead);
  // Reshaping never adds or drops cells: 6 cells may become 2 x 3 or 1 x 6, but 2 x 4 is refused.
  if (dimsProduct(nd, d, cells) != cells) return stBadSize;
  const int64_t newHead = cellDimsElementUnits(nd);
  // Only a change in the size of element 0 moves the cells. From 2 x 3 to 1 x 6 diff is 0; to 1 x
  // 2 x 3 the element grows from 5 to 6 units and the cells move up by 1. The new shape was copied
  // into d beforehand, so the move cannot disturb it.
  const int64_t diff = newHead - oldHead;
  if (diff > 0) {
    if (!dataRoom(ctx, diff, srMayFill)) return stDataOverflow;
    copyUnitsUp(data + newHead, data + oldHead, total - oldHead);
  } else if (diff < 0) {
    copyUnitsDown(data + newHead, data + oldHead, total - oldHead);
  }
  writeCellDimsElement(data, nd, d);
  h->w1 = int32_t(total + diff);
  h->w2 = lkCellArray;
  ctx->dataTop += int32_t(diff);
  return stOk;
}

// ---------------------------------------------------------------------------
// Offset arrays of cells

int32_t cellElementOffsets(EngineContext* ctx, int32_t depth, int32_t fromStackBase) {
  // Pushes an int32 array, shaped like the cells, that holds the unit offset of each element's
  // head. gatherCellElements takes such an array back, so cells can be rearranged by working on
  // the numbers.
  if (!hasValue(ctx, depth)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (h->flags != vfList || (h->w2 != lkPlainList && h->w2 != lkCellArray)) return stWrongType;

  int32_t nd = 0, count = 0;
  const int32_t* cellDimsRow = nullptr;
  ElementRecord* first = nullptr;
  int32_t st = getCellArray(ctx, depth, &nd, &cellDimsRow, &count, &first);
  if (st != stOk) return st;
  int32_t dims[kMaxDims];
  if (cellDimsRow == nullptr) {
    // A plain list is shown as a row of count elements, and an empty one as 0 x 0.
    nd = 2;
    dims[0] = count > 0 ? 1 : 0;
    dims[1] = count;
  } else {
    int64_t product = 1;
    for (int32_t i = 0; i < nd; ++i) {
      dims[i] = cellDimsRow[i];
      product *= dims[i] > 0 ? dims[i] : 0;
    }
    if (product != count) return stBadArg;  // a damaged cell array
  }
  const int64_t firstOffset = reinterpret_cast<uint64_t*>(first) - data;
  // Offsets count from the start of the list's data, or from the base of the data stack when
  // fromStackBase is set. gatherCellElements must be told the same choice: a depth of 0 or more
  // for the first, a negative one for the second.
  const int64_t base = fromStackBase ? data - ctx->dataBase : 0;

  void* out = nullptr;
  st = pushNewTypedArray(ctx, nd, dims, 4, 0, &out);
  if (st != stOk) return st;
  auto* offsets = static_cast<int32_t*>(out);
  int64_t o = firstOffset;
  // For a plain list whose elements have 3 and 1 units of data the offsets are 0 and 5. In a
  // two-dimensional cell array the dimension element comes first, so they are 5 and 10.
  for (int32_t k = 0; k < count; ++k) {
    offsets[k] = int32_t(base + o);
    o += elementUnits(elementAt(data, o));
  }
  return stOk;
}

// Builds a cell array from the elements that an offset array names, taking its shape from that
// array. An offset may occur more than once, and its element is then copied each time. Both inputs
// stay on the stack below the result.
int32_t gatherCellElements(EngineContext* ctx, int32_t depth, int32_t offsetsDepth) {
  if (!hasValue(ctx, offsetsDepth)) return stIllegal;
  if (depth >= 0 && !hasValue(ctx, depth)) return stIllegal;
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* offsetDims = nullptr;
  uint8_t uns = 0;
  void* p = nullptr;
  int32_t st = getIntegerArray(ctx, offsetsDepth, &nd, &offsetDims, &count, &size, &uns, &p);
  if (st != stOk) return st;
  // Only plain signed 32-bit integers count as offsets; char and logical arrays are refused even
  // when their storage would fit.
  if (size != 4 || uns || isCharArray(ctx, offsetsDepth) || isLogicalArray(ctx, offsetsDepth)) return stWrongType;
  if (nd < 1 || nd > kMaxDims) return stWrongType;
  const int32_t* offsets = static_cast<const int32_t*>(p);

  // The records lie in the list at depth, or anywhere on the data stack.
  uint64_t* base = ctx->dataBase;
  // The limit is read before the result is pushed, so an offset cannot point into the new value.
  int64_t limit = ctx->dataTop;
  if (depth >= 0) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, depth, &h, &data);
    if (h->flags != vfList) return stWrongType;
    base = data;
    limit = h->w1;
  }

  uint32_t dims[kMaxDims];
  for (int32_t i = 0; i < nd; ++i) dims[i] = uint32_t(offsetDims[i]);
  int64_t units = cellDimsElementUnits(nd);
  // The first pass checks each offset and adds up the sizes, so the result can be pushed once at
  // its full size. The copying pass below relies on these checks and makes none of its own.
  for (int32_t k = 0; k < count; ++k) {
    const int64_t o = offsets[k];
    if (o < 0 || o + 2 > limit) return stBadArg;
    const int64_t u = elementUnits(elementAt(base, o));
    if (u < 0 || o + u > limit) return stBadArg;
    units += u;
  }
  // The unit count of a list is stored in 32 bits, so a larger sum cannot be described.
  if (units > INT32_MAX) return stDataOverflow;

  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, vfList, int32_t(units), lkCellArray, &out);
  if (st != stOk) return st;
  writeCellDimsElement(out, nd, dims);
  uint64_t* at = out + cellDimsElementUnits(nd);
  for (int32_t k = 0; k < count; ++k) {
    const uint64_t* src = base + offsets[k];
    const int64_t u = elementUnits(reinterpret_cast<const ElementRecord*>(src));
    std::memcpy(at, src, size_t(u) * 8);
    // Elements may come from a struct; cells carry no name, so the copied one is cleared.
    reinterpret_cast<ElementRecord*>(at)->name = 0;
    at += u;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Reading elements

int32_t pushListElement(EngineContext* ctx, int32_t depth, int32_t i) {
  // Pushes a copy of element i, counted from 1. In a cell array number 1 is the first cell, not
  // the dimension element. Structs are refused here and read by pushStructField.
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data)) return stWrongType;
  if (h->w2 != lkPlainList && h->w2 != lkCellArray) return stWrongType;
  const int64_t from = firstCellOffset(h, data);
  if (from < 0) return stWrongType;
  if (i < 1) return stIndexOutOfRange;
  const int64_t o = elementOffset(data, h->w1, from, int64_t(i) - 1);
  if (o < 0) return stIndexOutOfRange;
  return pushElementCopy(ctx, data, o);
}

int32_t pushStructField(EngineContext* ctx, int32_t depth, const char* name, int32_t nameLength) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data) || h->w2 != lkStruct) return stWrongType;
  // The name is looked up in the pool once and the elements are then compared by offset alone. A
  // name that is not in the pool cannot belong to any field, so the walk is skipped.
  const int32_t offset = (name && nameLength > 0) ? findPooledName(ctx, name, nameLength) : 0;
  if (offset == 0) return stUndefField;
  for (int64_t o = 0; o < h->w1;) {
    const int64_t next = nextElement(data, h->w1, o);
    if (next < 0) break;
    // The first element with the name wins if several carry it.
    if (elementAt(data, o)->name == offset) return pushElementCopy(ctx, data, o);
    o = next;
  }
  return stUndefField;
}

// Replaces the top list by its elements as separate values, the last one on top. This undoes
// makeList, except that names and a cell array's dimensions are lost. An empty list simply
// disappears.
int32_t spreadList(EngineContext* ctx, int32_t* count) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, 0, &h, &data)) return stWrongType;
  const int64_t from = firstCellOffset(h, data);
  if (from < 0) return stWrongType;
  const int64_t total = h->w1;
  const int32_t k = countElements(data, total, from);
  if (k > 0 && !descriptorRoom(ctx, int64_t(k) - 1)) return stStackOverflow;  // the list's own descriptor is reused
  // From here on the new descriptors overwrite the list's own, so h must not be read again; what
  // was needed from it is already in total and k.
  ctx->descUsed -= 3;
  int64_t dst = 0;
  int64_t src = from;
  for (int32_t j = 0; j < k; ++j) {
    const ElementRecord* e = elementAt(data, src);
    const int32_t flags = e->flags, w1 = e->w1, w2 = e->w2;  // read before the data move over it
    const int64_t u = valueUnits(flags, w1, w2);
    writeDescriptor(ctx, flags, w1, w2);
    // Each element's data close the gap left by the heads before it. Data of 3 and 1 units at 2
    // and 7 end up at 0 and 3. dst stays below src, so copying downward from the first element on
    // loses nothing.
    copyUnitsDown(data + dst, data + src + 2, u);
    dst += u;
    src += 2 + u;
  }
  ctx->dataTop = int32_t((data + dst) - ctx->dataBase);
  if (count) *count = k;
  return stOk;
}

// Answers the pooled name of element i, counted from 1. An element without a pooled name gives a
// null text and length 0.
int32_t getFieldNameAt(EngineContext* ctx, int32_t depth, int32_t i, const char** name, int32_t* length) {
  ValueHeader* h;
  uint64_t* data;
  if (!listAt(ctx, depth, &h, &data)) return stWrongType;
  if (h->w2 == lkPlainList || h->w2 > lkCellArray) return stWrongType;
  if (i < 1) return stIndexOutOfRange;
  const int64_t o = elementOffset(data, h->w1, 0, int64_t(i) - 1);
  if (o < 0) return stIndexOutOfRange;
  int32_t len = 0;
  const char* text = pooledNameText(ctx, elementAt(data, o)->name, &len);
  if (name) *name = text;
  if (length) *length = text ? len : 0;
  return stOk;
}

// ---------------------------------------------------------------------------
// Typed blocks

int32_t pushTypedBlock(EngineContext* ctx, int32_t kind, int32_t nbytes, void** data) {
  // Pushes a block of raw bytes marked with its kind. Apart from the padding the contents are not
  // set, so the caller has to fill them.
  if (kind < 1 || nbytes < 0) return stBadArg;
  const int64_t units = unitsForBytes(nbytes);
  uint64_t* p;
  int32_t st = pushBlockValue(ctx, vfTyped, int32_t(units), kind, &p);
  if (st != stOk) return st;
  auto* bytes = reinterpret_cast<uint8_t*>(p);
  // The size is rounded up to whole units and the rest cleared: 13 bytes take 2 units, with 3
  // bytes of zeros at the end.
  std::memset(bytes + nbytes, 0, size_t(8 * units - nbytes));
  if (data) *data = p;
  return stOk;
}

// The size answered is that of the whole units, so a block pushed with 13 bytes reports 16. A
// caller that needs the exact length must keep it in the block.
int32_t getTypedBlock(EngineContext* ctx, int32_t depth, int32_t* kind, int32_t* nbytes, void** data) {
  if (!hasValue(ctx, depth)) return stWrongType;
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, depth, &h, &d);
  if (h->flags != vfTyped || h->w1 < 0) return stWrongType;
  if (kind) *kind = h->w2;
  if (nbytes) *nbytes = int32_t(8 * int64_t(h->w1) > INT32_MAX ? INT32_MAX : 8 * int64_t(h->w1));
  if (data) *data = d;
  return stOk;
}

// Pushes a block whose kind is the class now running, so an extension cannot choose another
// class's kind. Outside an extension class it fails with stIllegal.
int32_t pushExtensionBlock(EngineContext* ctx, int32_t nbytes, void** data) {
  if (ctx->runningClassId < bkFirstExtension) return stIllegal;
  return pushTypedBlock(ctx, ctx->runningClassId, nbytes, data);
}

int32_t getExtensionBlock(EngineContext* ctx, int32_t depth, int32_t* nbytes, void** data) {
  int32_t kind;
  int32_t n;
  void* d;
  int32_t st = getTypedBlock(ctx, depth, &kind, &n, &d);
  if (st != stOk) return st;
  // A block is handed out only to the class that is its kind. The results pass through locals so
  // that the caller's outputs stay untouched when this test fails.
  if (ctx->runningClassId < bkFirstExtension || kind != ctx->runningClassId) return stWrongType;
  if (nbytes) *nbytes = n;
  if (data) *data = d;
  return stOk;
}
