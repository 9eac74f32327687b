// Cell arrays rearranged through int32 arrays of element offsets: the
// offsets of a list's element records, and a new cell array gathered from
// the records a (rearranged) offsets array designates. The numeric
// algorithms move the offsets; each element is copied once, at the end.
#include <cstring>

#include "engine/list.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

namespace {

// Units of an element record (head and data); -1 when its head is not
// that of a value.
int64_t recordUnits(const ElementRecord* e) {
  const int64_t u = valueUnits(e->flags, e->w1, e->w2);
  return u < 0 ? -1 : 2 + u;
}

// Writes a cell array's element 0 (its dimension row) at `at`.
void writeDimsElement(uint64_t* at, int32_t nd, const int32_t* dims) {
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
  for (int32_t i = 0; i < nd; ++i) words[4 + i] = uint32_t(dims[i]);
  if (nd & 1) words[4 + nd] = 0;
}

}  // namespace

int32_t cellElementOffsets(EngineContext* ctx, int32_t depth, int32_t fromStackBase) {
  if (!hasValues(ctx, depth + 1) || depth < 0) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (!isListOfKind(h, lkPlainList) && !isListOfKind(h, lkCellArray)) return stWrongType;

  int32_t nd = 0, count = 0;
  const int32_t* cellDims = nullptr;
  ElementRecord* first = nullptr;
  int32_t st = getCellArray(ctx, depth, &nd, &cellDims, &count, &first);
  if (st != stOk) return st;
  int32_t dims[kMaxDims];
  if (cellDims == nullptr) {
    nd = 2;
    dims[0] = count > 0 ? 1 : 0;
    dims[1] = count;
  } else {
    int64_t product = 1;
    for (int32_t i = 0; i < nd; ++i) {
      dims[i] = cellDims[i];
      product *= dims[i] > 0 ? dims[i] : 0;
    }
    if (product != count) return stBadArg;  // a damaged cell array
  }
  const int64_t firstOffset = reinterpret_cast<uint64_t*>(first) - data;
  const int64_t base = fromStackBase ? data - ctx->dataBase : 0;

  void* out = nullptr;
  st = pushNewTypedArray(ctx, nd, dims, 4, 0, &out);
  if (st != stOk) return st;
  auto* offsets = static_cast<int32_t*>(out);
  int64_t o = firstOffset;
  for (int32_t k = 0; k < count; ++k) {
    offsets[k] = int32_t(base + o);
    o += recordUnits(reinterpret_cast<const ElementRecord*>(data + o));
  }
  return stOk;
}

int32_t gatherCellElements(EngineContext* ctx, int32_t depth, int32_t offsetsDepth) {
  if (offsetsDepth < 0 || !hasValues(ctx, offsetsDepth + 1)) return stIllegal;
  if (depth >= 0 && !hasValues(ctx, depth + 1)) return stIllegal;
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* offsetDims = nullptr;
  uint8_t uns = 0;
  void* p = nullptr;
  int32_t st = getIntegerArray(ctx, offsetsDepth, &nd, &offsetDims, &count, &size, &uns, &p);
  if (st != stOk) return st;
  if (size != 4 || uns || isCharArray(ctx, offsetsDepth) || isLogicalArray(ctx, offsetsDepth)) return stWrongType;
  const int32_t* offsets = static_cast<const int32_t*>(p);

  // The records lie in the list at depth, or anywhere on the data stack.
  uint64_t* base = ctx->dataBase;
  int64_t limit = ctx->dataTop;
  if (depth >= 0) {
    ValueHeader* h;
    uint64_t* data;
    locateValue(ctx, depth, &h, &data);
    if (h->flags != vfList) return stWrongType;
    base = data;
    limit = h->w1;
  }

  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < nd; ++i) dims[i] = offsetDims[i];
  int64_t units = cellDimsElementUnits(nd);
  for (int32_t k = 0; k < count; ++k) {
    const int64_t o = offsets[k];
    if (o < 0 || o + 2 > limit) return stBadArg;
    const int64_t u = recordUnits(reinterpret_cast<const ElementRecord*>(base + o));
    if (u < 0 || o + u > limit) return stBadArg;
    units += u;
  }
  if (!descriptorRoom(ctx)) return stStackOverflow;
  if (int64_t(ctx->dataTop) + units >= ctx->dataCapacity) return stDataOverflow;

  uint64_t* out = nullptr;
  st = pushBlockValue(ctx, vfList, int32_t(units), lkCellArray, &out);
  if (st != stOk) return st;
  writeDimsElement(out, nd, dims);
  uint64_t* at = out + cellDimsElementUnits(nd);
  for (int32_t k = 0; k < count; ++k) {
    const uint64_t* src = base + offsets[k];
    const int64_t u = recordUnits(reinterpret_cast<const ElementRecord*>(src));
    std::memcpy(at, src, size_t(u) * 8);
    reinterpret_cast<ElementRecord*>(at)->name = 0;
    at += u;
  }
  return stOk;
}
