#include "engine/valuecheck.h"

#include <cstring>

#include "engine/list.h"
#include "engine/namepool.h"

namespace {

// Lists nested deeper than this are refused.
constexpr int32_t kMaxCheckedNesting = 1024;

// Which offsets are entries of the name pool: one bit per byte offset, built
// on first use by one walk of the pool.
struct PoolEntries {
  EngineContext* ctx;
  bool built = false;
  uint64_t bits[(kNamePoolLimit + 64) / 64] = {};

  bool contains(int32_t offset) {
    if (offset >= 0 || offset < ctx->namePoolFill) return false;
    if (!built) {
      const uint8_t* end = namePoolEnd(ctx);
      for (int32_t o = ctx->namePoolFill; o < 0; o += 1 + end[o]) {
        const int32_t k = -o;
        if (k < int32_t(sizeof bits * 8)) bits[k / 64] |= uint64_t{1} << (k % 64);
      }
      built = true;
    }
    const int32_t k = -offset;
    return k < int32_t(sizeof bits * 8) && ((bits[k / 64] >> (k % 64)) & 1) != 0;
  }
};

// The header words of one value (or list element) form a value of the
// representation; values on the value stack only (references) are refused.
bool validHeader(int32_t flags, int32_t w1, int32_t w2) {
  switch (flags) {
    case 0:
    case vfComplex: return w1 >= 0 && w2 >= 0;
    case vfTyped: return w1 >= 0 && w2 >= 1;
    case vfList: return w1 >= 0;
    case vfVoid: return w1 == 0 && w2 == 0;
    case vfToken: return w1 == 0;
    default: return false;
  }
}

// The payload of a typed block of `units` units is well formed for its kind.
bool validTypedPayload(int32_t kind, const uint64_t* data, int64_t units) {
  switch (kind) {
    case bkNumericArray:
    case bkCharArray:
    case bkLogicalArray: {
      if (units < 2) return false;
      const auto* words = reinterpret_cast<const uint32_t*>(data);
      const uint32_t cls = words[0];
      const uint32_t nd = words[1];
      if (nd < 2 || nd > uint32_t(kMaxDims)) return false;
      const int64_t head = arrayHeaderUnits(int32_t(nd));
      if (head > units) return false;
      if (kind == bkCharArray ? cls != ccChar : kind == bkLogicalArray ? cls != ccLogical : !isArrayClassCode(cls))
        return false;
      int64_t count = 1;
      for (uint32_t i = 0; i < nd; ++i) {
        count *= words[2 + i];
        if (count > kMaxArrayElements) return false;
      }
      const int64_t bytes = count * classElementSize(cls) * (classIsComplex(cls) ? 2 : 1);
      return head + unitsForBytes(bytes) <= units;
    }
    case bkInlineFunction: {
      if (units < 1) return false;
      const auto* words = reinterpret_cast<const uint16_t*>(data);
      const int64_t n = words[0];
      if (n + 2 > 4 * units) return false;
      const int64_t length = words[n + 1];
      return 2 * (n + 2) + length <= 8 * units;
    }
    case bkFunctionRef: {
      if (units < 1) return false;
      int16_t length;
      std::memcpy(&length, data, 2);
      return length >= 0 && 4 + int64_t(length) + 1 <= 8 * units;
    }
    default: return kind >= bkFirstExtension;
  }
}

bool validListKind(PoolEntries& pool, int32_t kind) {
  return kind == lkPlainList || kind == lkStruct || kind == lkCellArray || (kind < 0 && pool.contains(kind));
}

// Element 0 of a cell array's data `data` of `total` units matches the
// `cells` cells that follow it.
bool validCellDims(const uint64_t* data, int64_t total, int64_t elements) {
  if (total < 4 || elements < 1) return false;
  const auto* e = reinterpret_cast<const ElementRecord*>(data);
  const auto* words = reinterpret_cast<const uint32_t*>(data + 2);
  const int32_t nd = int32_t(words[3]);
  if (e->flags != vfTyped || e->w2 != bkNumericArray || e->name != 0) return false;
  if (nd < 1 || nd > kMaxDims || e->w1 != (nd + 1) / 2 + 2) return false;
  if (words[0] != ccInt32 || words[1] != 2 || words[2] != 1) return false;
  const auto* dims = reinterpret_cast<const int32_t*>(data + 4);
  int64_t product = 1;
  for (int32_t i = 0; i < nd; ++i) {
    if (dims[i] < 0) return false;
    product *= dims[i];
    if (product > total) return false;
  }
  return product == elements - 1;
}

struct OpenList {
  int64_t start;  // unit offset of the first element
  int64_t end;
  int32_t kind;
  int64_t elements;
};

// Checks a value whose data of `units` units lie at data. Lists are walked
// without recursion: a list element opens a level, reaching its end closes it.
bool validValue(EngineContext* ctx, int32_t flags, int32_t w1, int32_t w2, const uint64_t* data, int64_t units) {
  if (flags == vfTyped) return validTypedPayload(w2, data, units);
  if (flags != vfList) return true;
  PoolEntries pool{ctx};
  if (!validListKind(pool, w2)) return false;
  OpenList open[kMaxCheckedNesting];
  int32_t level = 0;
  open[0] = OpenList{0, units, w2, 0};
  int64_t pos = 0;
  for (;;) {
    while (level >= 0 && pos == open[level].end) {
      const OpenList& l = open[level];
      if (l.kind == lkCellArray && !validCellDims(data + l.start, l.end - l.start, l.elements)) return false;
      --level;
    }
    if (level < 0) return true;
    if (pos + 2 > open[level].end) return false;
    const auto* e = reinterpret_cast<const ElementRecord*>(data + pos);
    if (!validHeader(e->flags, e->w1, e->w2)) return false;
    if (e->name != 0 && !pool.contains(e->name)) return false;
    const int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (pos + 2 + u > open[level].end) return false;
    ++open[level].elements;
    if (e->flags == vfList) {
      if (!validListKind(pool, e->w2)) return false;
      if (level + 1 >= kMaxCheckedNesting) return false;
      ++level;
      open[level] = OpenList{pos + 2, pos + 2 + u, e->w2, 0};
      pos += 2;
    } else {
      if (e->flags == vfTyped && !validTypedPayload(e->w2, data + pos + 2, u)) return false;
      pos += 2 + u;
    }
  }
}

}  // namespace

bool wellFormedHeader(int32_t flags, int32_t w1, int32_t w2) { return validHeader(flags, w1, w2); }

bool wellFormedValue(EngineContext* ctx, int32_t flags, int32_t w1, int32_t w2, const uint64_t* data,
                     int64_t units) {
  return validValue(ctx, flags, w1, w2, data, units);
}
