/*
 * Reads, writes and deletes subscripted parts of arrays whose storage runs along dimension 1
 * fastest, then 0, then 2 and up. Subscripts come off the value stack; resolve turns them into
 * counts, index lists or masks for each position, and Walk yields the storage offsets they select.
 * Extraction pushes the result and drops the subscripts, assignment converts the right-hand side
 * and writes in place or into a grown copy, and deletion yields a plan that compactByPlan applies.
 * Numeric index lists overwrite the stack's own double subscripts, so the values on the stack are
 * consumed by resolving them.
 */
#include "engine/index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "numeric/sort.h"

namespace {


// A list index that designates nothing, for plans that delete no position.
const int32_t kNoIndex = 0;


// ---------------------------------------------------------------------------
// Resolution of a subscript list

struct Resolution {
  int32_t positions = 0;
  int32_t count[kMaxDims] = {};
  // Zero-based, and stored in the subscript's own stack memory. Null for a ':' or a mask, which is
  // how Walk tells the three kinds apart.
  const int32_t* indices[kMaxDims] = {};
  const uint8_t* masks[kMaxDims] = {};
  int32_t extent[kMaxDims] = {};  // extent along the position (a mask's length)
  bool colon[kMaxDims] = {};
  int32_t total = 0;
  int32_t stackSubscripts = 0;
  // This and newDims are filled in only when growth was requested.
  int32_t newNdims = 0;
  int32_t newDims[kMaxDims] = {};
  bool grows = false;
  bool emptyShortcut = false;  // empty target with a ':' (no growth): nothing selected
  bool colonOnEmpty = false;   // a single ':' on an empty target with a right-hand side
  bool singleNumeric = false;  // one position, a numeric subscript
  int32_t subNdims = 0;        // its shape
  int32_t subDims[kMaxDims] = {};
  bool lastIsMask = false;  // the last stack subscript is a mask
  int32_t ndims = 2;        // the target's dimensions (at least 2; 0 x 0 without one)
  int32_t dims[kMaxDims] = {};
  int64_t elements = 0;
  double badIndex = -1;  // the 1-based index an indexOutOfRange was found for
};

// sortUnique serves deletion, where a repeated index must count once. growth lets an index past
// the extent enlarge newDims instead of failing.
struct ResolveRequest {
  int32_t ndims;
  const int32_t* dims;
  int32_t rhsNdims;
  const int32_t* rhsDims;  // null except for assignment
  int32_t nsubs;
  int32_t colonMask;
  bool sortUnique;
  bool growth;
};

// Dimensions past the stored ones count as 1, so a 3 x 4 array can be addressed as 3 x 4 x 1.
inline int32_t dimOf(int32_t nd, const int32_t* d, int32_t p) { return p < nd ? d[p] : 1; }

// Reads a double subscript at depth, checks every index and overwrites the
// values in place by their 0-based int32 indices. limit is the extent the
// indices may reach without growth; *largest receives the largest index.
int32_t convertNumericSubscript(double* values, int32_t count, bool sortUnique, int32_t* outCount, double* largest,
                                Resolution* r) {
  double top = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double x = values[i];
    // Infinity equals its own truncation, so it takes the finite test to report it as a
    // non-integer index rather than as out of range.
    if (!std::isfinite(x) || x != std::trunc(x)) return stNonIntegerIndex;
    if (x < 1) {
      r->badIndex = x;
      return stIndexOutOfRange;
    }
    // The bound keeps both the index and an extent grown to it within int32. All values are
    // checked before the first is overwritten, so a refused subscript is left as it was.
    if (x > 2147483647.0) {
      r->badIndex = x;
      return stIndexOutOfRange;
    }
    if (x > top) top = x;
  }
  int32_t n = count;
  if (sortUnique && count > 1) {
    shellSortDoubles(values, count, 1, 0);
    // Equal values are adjacent after the sort, so comparing with the last kept one is enough: 3 1
    // 3 becomes 1 3 with n = 2.
    int32_t m = 1;
    for (int32_t i = 1; i < count; ++i)
      if (values[i] != values[m - 1]) values[m++] = values[i];
    n = m;
  }
  // Each 4-byte index goes at or below the 8-byte value it comes from, so a
  // forward pass never overwrites a value not yet read.
  auto* bytes = reinterpret_cast<unsigned char*>(values);
  for (int32_t i = 0; i < n; ++i) {
    double x;
    std::memcpy(&x, bytes + 8 * size_t(i), sizeof x);
    const int32_t v = clampToInt32(x) - 1;
    std::memcpy(bytes + 4 * size_t(i), &v, sizeof v);
  }
  *outCount = n;
  *largest = top;
  return stOk;
}

// Counts any nonzero byte, the same test maskNext uses, so a mask's count agrees with the number
// of stops a Walk makes on it.
int32_t nonzeroBytes(const uint8_t* m, int64_t n) {
  int32_t c = 0;
  for (int64_t i = 0; i < n; ++i)
    if (m[i]) ++c;
  return c;
}

// Leaves the subscripts on the stack; the caller drops r->stackSubscripts values once it is done
// with the selection. Numeric subscripts have been overwritten by then, so the same values cannot
// be resolved a second time. Positions are handled from left to right, and an error stops at the
// first bad one.
int32_t resolve(EngineContext* ctx, const ResolveRequest& q, Resolution* r) {
  // The target's dimensions: none (null) is 0 x 0; at least two.
  if (!q.dims || q.ndims <= 0) {
    r->ndims = 2;
    r->dims[0] = r->dims[1] = 0;
  } else {
    r->ndims = std::min(std::max(q.ndims, 2), kMaxDims);
    // A single dimension of 5 becomes 5 x 1, and a negative extent counts as 0.
    for (int32_t i = 0; i < r->ndims; ++i) r->dims[i] = i < q.ndims ? std::max(q.dims[i], 0) : 1;
  }
  const int32_t nd = r->ndims;
  const int64_t elements = saturatedElementCount(nd, r->dims);
  r->elements = elements;
  // Only the first extent decides here: a 3 x 0 array takes the normal path, where ':' on its
  // second position simply counts 0.
  const bool empty = q.ndims <= 0 || !q.dims || r->dims[0] == 0;

  int32_t nsubs = q.nsubs;
  uint32_t colons = colonBits(q.colonMask, std::min(nsubs, 32));
  // On a 3-d array a(2,:) passes and a(2,3) is refused. nsubs is below nd at the shift, which
  // keeps the shift count small.
  if (nsubs > 1 && nsubs < nd && !(colons & (1u << (nsubs - 1)))) return stWrongNumInd;
  if (nsubs > kMaxDims) return stOutOfRangeArg;
  if (nsubs < 0) return stIllegal;
  if (nsubs > 1 && nsubs < nd) {
    // The last ':' covers every remaining dimension.
    for (int32_t p = nsubs; p < nd; ++p) colons |= 1u << p;
    // From here a(1,:) on a 2 x 3 x 4 array is treated as a(1,:,:), with counts 1, 3 and 4.
    nsubs = nd;
  }
  // A ':' occupies no stack slot, so only the remaining K positions have a value to read.
  const int32_t K = nsubs - std::popcount(colons);
  r->stackSubscripts = K;
  r->positions = nsubs;
  if (!hasValues(ctx, K)) return stIllegal;

  // Decided before any subscript is read, so their values are not checked: a(7,:) on a 0 x 0 array
  // selects nothing instead of failing.
  if (empty && colons != 0 && !q.growth) {
    r->emptyShortcut = true;
    r->positions = 2;
    r->count[0] = r->count[1] = 0;
    r->total = 0;
    return stOk;
  }

  if (q.growth) {
    // newDims starts as the present shape padded with ones, and the positions below raise it. For
    // a(1,1,3) on a 2 x 2 array it goes from 2 x 2 x 1 to 2 x 2 x 3.
    r->newNdims = std::max(nd, std::max(nsubs, 2));
    for (int32_t i = 0; i < r->newNdims; ++i) r->newDims[i] = dimOf(nd, r->dims, i);
  }

  int32_t s = 0;  // stack subscripts met so far
  for (int32_t p = 0; p < nsubs; ++p) {
    r->colon[p] = (colons >> p) & 1u;
    // A single subscript addresses the whole storage sequence, so its extent is the element count
    // and not the first dimension.
    const int32_t e = nsubs == 1 ? int32_t(std::min<int64_t>(elements, INT32_MAX)) : dimOf(nd, r->dims, p);
    r->extent[p] = e;
    if (r->colon[p]) {
      if (nsubs == 1) {
        r->count[p] = e;
        if (empty && q.rhsDims) r->colonOnEmpty = true;
      } else if (empty && q.rhsDims) {
        // An empty target gives ':' no extent, so it takes the right-hand side's at the same
        // position. With a 3 x 1 value, a(:,1) = v on an empty target makes newDims 3 x 1.
        const int32_t c = dimOf(q.rhsNdims, q.rhsDims, p);
        r->count[p] = c;
        r->extent[p] = c;
        if (q.growth) r->newDims[p] = c;
      } else {
        r->count[p] = e;
      }
      continue;
    }
    // The first subscript lies deepest: with K = 2 the depths are 1, then 0.
    const int32_t depth = K - 1 - s;
    ++s;
    if (isLogicalArray(ctx, depth)) {
      int32_t mnd = 0, mcount = 0, size = 0;
      const int32_t* mdims = nullptr;
      uint8_t uns = 0;
      void* data = nullptr;
      int32_t st = getIntegerArray(ctx, depth, &mnd, &mdims, &mcount, &size, &uns, &data);
      if (st != stOk) return st;
      if (nsubs == 1) {
        bool fits = false;
        // A vector mask has to match only in element count, so a row mask can select from a
        // column. A matrix or N-d mask has to match every dimension: a 2 x 3 mask is refused on a
        // 3 x 2 array although both hold 6.
        if (mnd <= 2 && (mdims[0] <= 1 || mdims[1] <= 1)) {
          fits = mcount == elements;
        } else {
          fits = true;
          const int32_t m = std::max(mnd, nd);
          for (int32_t i = 0; i < m && fits; ++i) fits = dimOf(mnd, mdims, i) == dimOf(nd, r->dims, i);
        }
        if (!fits) return stIncompSizeSelection;
      } else if (mcount != e) {
        return stIncompSizeSelection;
      }
      // The checks above have tied the mask's length to the extent, which is what lets maskNext
      // scan up to extent[p].
      r->masks[p] = static_cast<const uint8_t*>(data);
      r->count[p] = nonzeroBytes(r->masks[p], mcount);
      // s has already been advanced, so s == K means the topmost subscript.
      if (s == K) r->lastIsMask = true;
      continue;
    }
    int32_t snd = 0, scount = 0;
    const int32_t* sdims = nullptr;
    double* re = nullptr;
    int32_t st = getDoubleArray(ctx, depth, &snd, &sdims, &scount, &re, nullptr);
    if (st != stOk) return nsubs == 1 ? stBadIndexType : st;
    if (nsubs == 1) {
      r->singleNumeric = true;
      r->subNdims = std::min(snd, kMaxDims);
      for (int32_t i = 0; i < r->subNdims; ++i) r->subDims[i] = sdims[i];
    }
    int32_t n = 0;
    double largest = 0;
    st = convertNumericSubscript(re, scount, q.sortUnique, &n, &largest, r);
    if (st != stOk) return st;
    // Walk reads entry 0 of an index list even when its count is 0, so an empty subscript needs
    // one readable entry. A null pointer would make the position look like a ':'.
    r->indices[p] = scount > 0 ? reinterpret_cast<const int32_t*>(re) : &kNoIndex;
    r->count[p] = n;
    // largest is 1-based while e is a count, so an index equal to the extent is still inside.
    if (largest > e) {
      r->badIndex = largest;
      if (!q.growth) return stIndexOutOfRange;
      const int32_t big = clampToInt32(largest);
      if (nsubs == 1) {
        // Only a vector grows by a linear index: a column along its rows, a
        // row (a scalar, an empty array) along its columns.
        if (nd > 2 || (r->dims[0] > 1 && r->dims[1] > 1)) return stIndexOutOfRange;
        // A 3 x 1 column written at index 5 becomes 5 x 1; a 1 x 1 scalar becomes 1 x 5.
        if (r->dims[0] > 1) {
          r->newDims[0] = big;
          r->newDims[1] = 1;
        } else {
          r->newDims[0] = 1;
          r->newDims[1] = big;
        }
      } else {
        r->newDims[p] = std::max(r->newDims[p], big);
      }
    }
  }

  int64_t total = 1;
  for (int32_t p = 0; p < nsubs; ++p) total = saturatedProduct(total, r->count[p]);
  // The product over no positions would be 1, yet nothing is selected.
  if (nsubs == 0) total = 0;
  // Repeated indices each count, so a selection can be larger than the array it is taken from and
  // needs a limit of its own.
  if (total > INT32_MAX) return stObjTooLarge;
  r->total = int32_t(total);
  if (q.growth) {
    // The grown array is refused before anything is built or written: its
    // extents may each be up to 2^31 - 1.
    if (saturatedElementCount(r->newNdims, r->newDims) > kMaxArrayElements) return stObjTooLarge;
    // A dimension the target lacks compares as 1: a(1,1,1) = x on a non-empty matrix can be
    // written in place, while a(1,1,2) = x needs a rebuild.
    for (int32_t p = 0; p < r->newNdims; ++p)
      if (r->newDims[p] > dimOf(nd, r->dims, p)) r->grows = true;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// Walking a selection in storage order

struct Walk {
  const Resolution* r = nullptr;
  int32_t positions = 0;
  // Positions from fastest to slowest: 1, 0, 2, 3 and so on.
  int32_t order[kMaxDims] = {};
  int64_t stride[kMaxDims] = {};
  // k counts within a position's selection, while cur is the array index it stands for: with the
  // indices 4 and 7, k = 1 goes with cur = 7.
  int32_t k[kMaxDims] = {};
  int32_t cur[kMaxDims] = {};
  int64_t pos = 0;

  // Strides of an array with dimensions nd/d (dimensions past nd are 1).
  void init(const Resolution& res, int32_t nd, const int32_t* d) {
    r = &res;
    positions = res.positions;
    // A linear index is already a storage offset, so the dimensions do not matter.
    if (positions == 1) {
      order[0] = 0;
      stride[0] = 1;
      return;
    }
    order[0] = 1;
    order[1] = 0;
    for (int32_t p = 2; p < positions; ++p) order[p] = p;
    stride[1] = 1;
    // One step along dimension 0 passes a whole run of dimension 1. A 2 x 3 array has strides 3
    // and 1, and each further page lies 6 apart.
    stride[0] = dimOf(nd, d, 1);
    int64_t s = saturatedProduct(dimOf(nd, d, 0), dimOf(nd, d, 1));
    for (int32_t p = 2; p < positions; ++p) {
      stride[p] = s;
      s = saturatedProduct(s, dimOf(nd, d, p));
    }
  }
  // Returns the extent when no set byte is left. Such a cur can occur only for a mask with count
  // 0; the total is then 0 and pos is not used.
  int32_t maskNext(int32_t p, int32_t from) const {
    const uint8_t* m = r->masks[p];
    const int32_t e = r->extent[p];
    int32_t i = from;
    while (i < e && !m[i]) ++i;
    return i;
  }
  int32_t first(int32_t p) const {
    if (r->masks[p]) return maskNext(p, 0);
    if (r->indices[p]) return r->indices[p][0];
    return 0;
  }
  int32_t select(int32_t p) const {  // the k[p]-th selected index, after cur[p]
    // A mask has no list to look k[p] up in, so the search resumes just after the current index.
    if (r->masks[p]) return maskNext(p, cur[p] + 1);
    if (r->indices[p]) return r->indices[p][k[p]];
    return k[p];
  }
  void start() {
    pos = 0;
    for (int32_t p = 0; p < positions; ++p) {
      k[p] = 0;
      cur[p] = first(p);
      pos += stride[p] * cur[p];
    }
  }
  // A position that runs out returns to its first index and carries into the next slower one.
  // Selecting both rows and columns 0 and 2 of a 2 x 3 array gives the offsets 0, 2, 3, 5. The
  // advance after the last element wraps everything back to the start.
  void advance() {
    for (int32_t q = 0; q < positions; ++q) {
      const int32_t p = order[q];
      if (++k[p] < r->count[p]) {
        const int32_t c = select(p);
        pos += stride[p] * (c - cur[p]);
        cur[p] = c;
        return;
      }
      k[p] = 0;
      const int32_t c = first(p);
      pos += stride[p] * (c - cur[p]);
      cur[p] = c;
    }
  }
};

// dst is filled densely and needs room for total elements. The walk is restarted here, so one Walk
// can serve the real and then the imaginary plane.
template <typename T>
void gather(T* dst, const T* src, Walk& w, int32_t total) {
  w.start();
  for (int32_t j = 0; j < total; ++j) {
    dst[j] = src[w.pos];
    w.advance();
  }
}

// With repeated indices the last value stays: a([1 1]) = [5 6] leaves 6 in the first element. A
// scalar source is read at entry 0 for each stop.
template <typename T>
void scatter(T* dst, const T* src, bool scalar, Walk& w, int32_t total) {
  w.start();
  for (int32_t j = 0; j < total; ++j) {
    dst[w.pos] = src[scalar ? 0 : j];
    w.advance();
  }
}

template <typename T>
void scatterZero(T* dst, Walk& w, int32_t total) {
  w.start();
  for (int32_t j = 0; j < total; ++j) {
    dst[w.pos] = T(0);
    w.advance();
  }
}

// Elements are moved as plain bits of the given width, so signedness and class play no part. A
// size other than 1, 2 or 4 is handled as 8 bytes.
void gatherBytes(void* dst, const void* src, int32_t size, Walk& w, int32_t total) {
  switch (size) {
    case 1: gather(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), w, total); break;
    case 2: gather(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), w, total); break;
    case 4: gather(static_cast<uint32_t*>(dst), static_cast<const uint32_t*>(src), w, total); break;
    default: gather(static_cast<uint64_t*>(dst), static_cast<const uint64_t*>(src), w, total); break;
  }
}

void scatterBytes(void* dst, const void* src, int32_t size, bool scalar, Walk& w, int32_t total) {
  switch (size) {
    case 1: scatter(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), scalar, w, total); break;
    case 2: scatter(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), scalar, w, total); break;
    case 4: scatter(static_cast<uint32_t*>(dst), static_cast<const uint32_t*>(src), scalar, w, total); break;
    default: scatter(static_cast<uint64_t*>(dst), static_cast<const uint64_t*>(src), scalar, w, total); break;
  }
}

// A selection of every element of an array of dims, walked with the strides
// of another shape (copying old elements into a grown array).
struct WholeArray {
  Resolution r;
  // positions may exceed nd when the array gains dimensions: the added ones count 1. Indices and
  // masks stay null, so Walk treats each position as ':'.
  explicit WholeArray(int32_t nd, const int32_t* d, int32_t positions) {
    r.positions = positions;
    int64_t total = 1;
    for (int32_t p = 0; p < positions; ++p) {
      r.colon[p] = true;
      r.count[p] = r.extent[p] = std::max(dimOf(nd, d, p), 0);
      total = saturatedProduct(total, r.count[p]);
    }
    r.total = int32_t(std::min<int64_t>(total, INT32_MAX));
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Index arithmetic

int32_t linearIndexFromSubscripts(int32_t ndims, const int32_t* dims, int32_t nsubs, const int32_t* subs) {
  if (nsubs <= 0) return 0;
  if (nsubs == 1) return subs[0];
  // A dimension that is missing counts as 1 and a missing subscript as 0, so the two lists may
  // differ in length.
  auto dim = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
  auto sub = [&](int32_t i) -> int64_t { return i < nsubs ? subs[i] : 0; };
  // Subscripts are not checked against the sizes, so the sums can leave the
  // 64-bit range: they saturate there, and the result at the 32-bit range.
  auto mulAdd = [](int64_t a, int64_t d, int64_t s) -> int64_t {
    int64_t p = 0;
    if (__builtin_mul_overflow(a, d, &p)) p = (a < 0) != (d < 0) ? INT64_MIN : INT64_MAX;
    int64_t r = 0;
    // An addition can overflow only when both terms have the same sign, so the sign of s tells
    // which end was passed.
    if (__builtin_add_overflow(p, s, &r)) r = s < 0 ? INT64_MIN : INT64_MAX;
    return r;
  };
  const int32_t m = std::max(ndims, nsubs);
  int64_t page = 0;
  // Nested multiplication from the slowest dimension down, with 0 and 1 last because they are the
  // fastest. For 2 x 3 x 4 and the subscripts (1, 2, 1), page is 1, then 1 * 2 + 1 = 3, then 3 * 3
  // + 2 = 11.
  for (int32_t i = m - 1; i >= 2; --i) page = mulAdd(page, dim(i), sub(i));
  const int64_t position = mulAdd(mulAdd(page, dim(0), sub(0)), dim(1), sub(1));
  return position > INT32_MAX ? INT32_MAX : position < INT32_MIN ? INT32_MIN : int32_t(position);
}

// Inverse of linearIndexFromSubscripts, zero-based on both sides. Remainders are taken in storage
// order, so the order of the steps matters: index 11 in 2 x 3 x 4 gives 11 % 3 = 2, then 3 % 2 =
// 1, then 1 % 4 = 1, hence (1, 2, 1). What is left after the last dimension is discarded.
void subscriptsFromLinearIndex(int32_t n, const int32_t* dims, int32_t index, int32_t* subs) {
  if (n <= 0) return;
  if (n == 1) {
    subs[0] = index;
    return;
  }
  uint32_t q = uint32_t(index);
  auto step = [&](int32_t k) {
    const uint32_t d = uint32_t(dims[k]);
    // A zero extent would divide by zero; it gets subscript 0 and leaves q for the next dimension.
    if (d == 0) {
      subs[k] = 0;
      return;
    }
    subs[k] = int32_t(q % d);
    q /= d;
  };
  step(1);
  step(0);
  for (int32_t k = 2; k < n; ++k) step(k);
}

// Describes the lines along one dimension: neighbours on a line lie inner elements apart, and
// outer counts the blocks of inner * length. For 2 x 3 x 4, dimension 0 gives inner 3, length 2,
// outer 4, and dimension 2 gives 6, 4, 1. A negative *dim is replaced by the first dimension
// longer than 1, or by 0 when there is none.
void dimensionSplit(int32_t ndims, const int32_t* dims, int32_t* dim, DimensionSplit* split) {
  int32_t d = *dim;
  if (d < 0) {
    d = 0;
    for (int32_t i = 0; i < ndims; ++i) {
      if (dims[i] > 1) {
        d = i;
        break;
      }
    }
  }
  *dim = d;
  const int64_t all = std::min<int64_t>(saturatedElementCount(ndims, dims), INT32_MAX);
  // An array has extent 1 along a dimension it lacks, so each element is a line of its own.
  if (ndims <= 0 || d >= ndims) {
    split->outer = 1;
    split->inner = int32_t(ndims <= 0 ? 1 : all);
    split->length = 1;
    return;
  }
  // Storage speed: dimension 1 fastest, then 0, then 2, 3 ...
  int64_t inner = 1;
  if (d == 0) {
    inner = ndims > 1 ? dims[1] : 1;
  } else if (d >= 2) {
    for (int32_t i = 0; i < d; ++i) inner = saturatedProduct(inner, std::max(dims[i], 0));
  }
  const int64_t length = std::max(dims[d], 0);
  const int64_t block = saturatedProduct(inner, length);
  split->inner = int32_t(std::min<int64_t>(inner, INT32_MAX));
  split->length = int32_t(length);
  // The test also guards the division: an empty dimension makes block 0, and there is then no
  // block to visit.
  split->outer = int32_t(block > 0 ? all / block : 0);
}

// Passing any of newNdims, newDims or grows turns growth on; with all three null, an index past
// the extent is an error. On failure no output is written. The returned index pointers refer to
// the subscripts' stack storage, so they are good only while those values remain.
int32_t resolveSubscripts(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t rhsNdims,
                          const int32_t* rhsDims, int32_t nsubs, int32_t colonMask, int32_t* positions,
                          int32_t* counts, int32_t* total, int32_t* stackSubscripts, bool sortUnique,
                          const int32_t** indices, const uint8_t** masks, int32_t* newNdims, int32_t* newDims,
                          uint8_t* grows) {
  Resolution r;
  const bool growth = newNdims || newDims || grows;
  int32_t st = resolve(ctx, {ndims, dims, rhsNdims, rhsDims, nsubs, colonMask, sortUnique, growth}, &r);
  if (st != stOk) return st;
  if (positions) *positions = r.positions;
  for (int32_t p = 0; p < r.positions; ++p) {
    if (counts) counts[p] = r.count[p];
    if (indices) indices[p] = r.indices[p];
    if (masks) masks[p] = r.masks[p];
  }
  if (total) *total = r.total;
  if (stackSubscripts) *stackSubscripts = r.stackSubscripts;
  if (newNdims) *newNdims = r.newNdims;
  if (newDims)
    for (int32_t p = 0; p < r.newNdims; ++p) newDims[p] = r.newDims[p];
  if (grows) *grows = r.grows ? 1 : 0;
  return stOk;
}

// ---------------------------------------------------------------------------
// Extraction

int32_t extractIndexed(EngineContext* ctx, const double* re, const double* im, const float* singleRe,
                       const float* singleIm, const void* intData, int32_t ndims, const int32_t* dims,
                       int32_t kindWord, int32_t elementSize, int32_t isUnsigned, int32_t nsubs,
                       int32_t colonMask) {
  if (nsubs > kMaxDims) return stBadDim;
  if (nsubs == 0) {
    // a(): every element, in the source's own shape.
    nsubs = std::max(ndims, 2);
    // One bit for each position: three dimensions give the mask 7.
    colonMask = int32_t((1u << nsubs) - 1);
  }
  Resolution r;
  int32_t st = resolve(ctx, {ndims, dims, 0, nullptr, nsubs, colonMask, false, false}, &r);
  if (st != stOk) return st;

  // The shape of the result.
  int32_t rnd = 2;
  int32_t rdims[kMaxDims] = {};
  const int32_t srcRows = r.dims[0], srcCols = r.dims[1];
  const bool source2d = r.ndims == 2;
  if (r.emptyShortcut) {
    rdims[0] = rdims[1] = 0;
  } else if (r.singleNumeric) {
    rnd = std::max(r.subNdims, 2);
    for (int32_t i = 0; i < rnd; ++i) rdims[i] = dimOf(r.subNdims, r.subDims, i);
    // A vector read through a vector keeps the source's orientation: a 5 x 1 source with a 1 x 3
    // subscript gives 3 x 1, and a 1 x 5 source with a 3 x 1 subscript gives 1 x 3. In other cases
    // the subscript's shape stands.
    if (source2d && r.subNdims <= 2) {
      if (srcCols == 1 && r.subDims[0] == 1) {
        rdims[0] = r.total;
        rdims[1] = 1;
      } else if (srcRows == 1 && r.subNdims == 2 && r.subDims[1] == 1) {
        rdims[0] = 1;
        rdims[1] = r.total;
      }
    }
  } else if (source2d && srcRows == 1 && !r.colon[0] && r.lastIsMask) {
    // Tested before the single-position case below, which would turn the row into a column: a 1 x
    // 4 row with three set mask bytes gives 1 x 3.
    rdims[0] = 1;
    rdims[1] = r.total;
  } else if (r.positions == 1) {
    // A lone ':' gives a column even when the source is a row.
    rdims[0] = r.total;
    rdims[1] = 1;
  } else {
    rnd = r.positions;
    for (int32_t p = 0; p < rnd; ++p) rdims[p] = r.count[p];
  }

  Walk w;
  w.init(r, r.ndims, r.dims);
  const int32_t total = r.total;
  if (re) {
    double *dre = nullptr, *dim = nullptr;
    st = pushNewDoubleArray(ctx, rnd, rdims, &dre, im ? &dim : nullptr);
    if (st != stOk) return st;
    gather(dre, re, w, total);
    if (im && dim) gather(dim, im, w, total);
  } else if (singleRe) {
    float *dre = nullptr, *dim = nullptr;
    st = pushNewSingleArray(ctx, rnd, rdims, &dre, singleIm ? &dim : nullptr);
    if (st != stOk) return st;
    gather(dre, singleRe, w, total);
    if (singleIm && dim) gather(dim, singleIm, w, total);
  } else if (intData) {
    void* out = nullptr;
    st = pushNewTypedArray(ctx, rnd, rdims, elementSize, isUnsigned, &out);
    if (st != stOk) return st;
    // The push is told only size and signedness, so the source's kind word is stored in the header
    // afterwards.
    valueHeaderAt(ctx, 0)->w2 = kindWord;
    gatherBytes(out, intData, elementSize, w, total);
  } else {
    return stIllegal;
  }
  // The selection points into the subscripts' storage, so they may go only after the copy. The
  // result on top is kept.
  dropValues(ctx, 1, r.stackSubscripts);
  return stOk;
}

// Builds a new list from chosen records of a packed one, taking 1-based indices from the top value
// unless ':' is given. The first pass checks the indices and adds up the units, so that the room
// is claimed in one step; the second copies. A repeated index copies its record again.
int32_t selectListElements(EngineContext* ctx, const ElementRecord* first, int32_t count, int32_t colonMask) {
  const bool all = (colonMask & 1) != 0;
  const double* idx = nullptr;
  int32_t n = count;
  if (!all) {
    if (!hasValues(ctx, 1)) return stIllegal;
    int32_t nd = 0;
    const int32_t* d = nullptr;
    double* re = nullptr;
    if (getDoubleArray(ctx, 0, &nd, &d, &n, &re, nullptr) != stOk) return stBadIndexType;
    idx = re;
  }
  auto recordUnits = [](const ElementRecord* e) { return 2 + valueUnits(e->flags, e->w1, e->w2); };
  const auto* base = reinterpret_cast<const uint64_t*>(first);
  // Locating element i (0-based) walks forward from the last one found.
  int32_t at = 0;
  int64_t atUnits = 0;
  auto locate = [&](int32_t i) -> int64_t {
    // Records vary in length and can only be walked forward, so an earlier index restarts at the
    // first one. Ascending indices make each pass one sweep; descending ones rescan from the start
    // each time.
    if (i < at) {
      at = 0;
      atUnits = 0;
    }
    while (at < i) {
      atUnits += recordUnits(reinterpret_cast<const ElementRecord*>(base + atUnits));
      ++at;
    }
    return atUnits;
  };
  int64_t units = 0;
  for (int32_t j = 0; j < n; ++j) {
    int64_t i = j;
    if (!all) {
      i = clampToInt64(idx[j]);
      // Checked in the measuring pass, before anything is pushed, so no half-built list is left on
      // the stack.
      if (i < 1 || i > count) return stIndexOutOfRange;
      --i;
    }
    units += recordUnits(reinterpret_cast<const ElementRecord*>(base + locate(int32_t(i))));
  }
  if (int32_t st = pushRoom(ctx, units)) return st;  // also past INT32_MAX units
  uint64_t* out = nullptr;
  int32_t st = pushBlockValue(ctx, vfList, int32_t(units), lkPlainList, &out);
  if (st != stOk) return st;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = all ? j : int32_t(clampToInt64(idx[j]) - 1);
    const uint64_t* src = base + locate(i);
    const int64_t u = recordUnits(reinterpret_cast<const ElementRecord*>(src));
    std::memcpy(out, src, size_t(u) * 8);
    // The destination is a plain list, so the name that came along with the copy is cleared.
    reinterpret_cast<ElementRecord*>(out)->name = 0;
    out += u;
  }
  if (!all) dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Assignment

int32_t assignIndexed(EngineContext* ctx, double* re, double* im, float* singleRe, float* singleIm, void* intData,
                      int32_t ndims, const int32_t* dims, int32_t elementSize, int32_t isUnsigned, int32_t isChar,
                      int32_t isLogical, int32_t nsubs, int32_t colonMask, int32_t* rebuilt) {
  // A 1 tells the caller that a new array lies on top of the stack in place of the target; a 0
  // means that the caller's own planes were written.
  if (rebuilt) *rebuilt = 0;
  if (nsubs > kMaxDims) return stOutOfRangeArg;
  if (nsubs == 0) {
    nsubs = std::max(ndims, 2);
    colonMask = int32_t((1u << nsubs) - 1);
  }
  const int32_t K = nsubs - std::popcount(colonBits(colonMask, nsubs));
  if (!hasValues(ctx, K + 2)) return stIllegal;
  // The K subscripts are on top, then one value not read here, then the right-hand side: with K =
  // 2 it is at depth 3.
  const int32_t rhsDepth = K + 1;
  const bool hasTarget = re || singleRe || intData;
  // Without data the given dimensions mean nothing, and resolve is to see an empty target.
  if (!hasTarget) ndims = 0;

  // 1. The right-hand side takes the target's class.
  int32_t st = stOk;
  uint8_t changed = 0;
  if (re) {
    st = convertToFloat(ctx, rhsDepth, 0, &changed);
  } else if (singleRe) {
    st = convertToFloat(ctx, rhsDepth, 1, &changed);
  } else if (intData) {
    if (isLogical) {
      // Logical arrays hold only 0 and 1: every nonzero value becomes 1.
      if (getSingleArray(ctx, rhsDepth, nullptr, nullptr, nullptr, nullptr, nullptr) == stOk)
        st = convertToFloat(ctx, rhsDepth, 0, &changed);
      if (st == stOk) st = convertToLogical(ctx, rhsDepth);
    } else {
      // Characters are converted as unsigned 2-byte integers, whatever elementSize holds.
      st = convertToInteger(ctx, rhsDepth, isChar ? 2 : elementSize, isChar ? 1 : isUnsigned);
    }
  }
  if (st != stOk) return st;

  // 2. Its view.
  ArrayPlanes v;
  // Read only after the conversion, so that v describes the value in its final class and width.
  st = readArray(ctx, rhsDepth, &v);
  if (st != stOk) return st;

  // 3. The selection, with growth.
  Resolution r;
  // Indices stay unsorted and repeated, since the j-th value belongs to the j-th index. The
  // dimensions of v let ':' size an empty target.
  st = resolve(ctx, {ndims, dims, v.ndims, v.dims, nsubs, colonMask, false, true}, &r);
  if (st != stOk) return st;

  // 4. One element, or one per selected element. a(:) = x on an empty target
  // selects no element and cannot grow: it is refused rather than written.
  if (r.colonOnEmpty && v.count > 0) return stIncompAsgnSize;
  // Counts are compared, not shapes, so a 1 x 3 value may fill a 3 x 1 selection. An empty value
  // passes only when nothing is selected. The target has not been written up to here.
  if (v.count != 1 && v.count != r.total) return stIncompAsgnSize;
  const bool scalar = v.count == 1;

  // 5. Rebuild when the target grows, when there is none, or when a real
  // floating target receives complex values.
  const bool rhsComplex = v.complex;
  const bool targetComplex = im || singleIm;
  const bool needRebuild = !hasTarget || r.grows || (rhsComplex && !targetComplex && (re || singleRe));
  int32_t wnd = r.ndims;
  const int32_t* wdims = r.dims;
  if (needRebuild) {
    const int32_t nnd = r.newNdims;
    const int32_t* nd = r.newDims;
    WholeArray old(r.ndims, r.dims, nnd);
    Walk ow;
    // Old extents walked with new strides: the elements of a 2 x 2 array grown to 3 x 3 land at 0,
    // 1, 3 and 4.
    ow.init(old.r, nnd, nd);
    const int32_t oldTotal = hasTarget ? old.r.total : 0;
    if (re || (!hasTarget && v.kind == akDouble)) {
      const bool cplx = targetComplex || rhsComplex;
      double *nre = nullptr, *nim = nullptr;
      st = pushNewDoubleArray(ctx, nnd, nd, &nre, cplx ? &nim : nullptr);
      if (st != stOk) return st;
      int32_t n = 0;
      // the array was just pushed; this reads its element count
      (void)getDoubleArray(ctx, 0, nullptr, nullptr, &n, nullptr, nullptr);
      // Growth can leave a gap that neither copy reaches: a 1 x 2 row assigned at index 5 needs
      // zeros at 3 and 4.
      std::fill(nre, nre + n, 0.0);
      if (nim) std::fill(nim, nim + n, 0.0);
      if (oldTotal > 0) {
        ow.start();
        for (int32_t j = 0; j < oldTotal; ++j) {
          nre[ow.pos] = re[j];
          if (nim && im) nim[ow.pos] = im[j];
          ow.advance();
        }
      }
      // Switched over only after the old elements were copied, since the loop above still reads
      // the old plane. Step 6 then writes through the same pointers whether or not there was a
      // rebuild.
      re = nre;
      im = nim;
    } else if (singleRe || (!hasTarget && v.kind == akSingle)) {
      const bool cplx = targetComplex || rhsComplex;
      float *nre = nullptr, *nim = nullptr;
      st = pushNewSingleArray(ctx, nnd, nd, &nre, cplx ? &nim : nullptr);
      if (st != stOk) return st;
      int32_t n = 0;
      // the array was just pushed; this reads its element count
      (void)getSingleArray(ctx, 0, nullptr, nullptr, &n, nullptr, nullptr);
      std::fill(nre, nre + n, 0.0f);
      if (nim) std::fill(nim, nim + n, 0.0f);
      if (oldTotal > 0) {
        ow.start();
        for (int32_t j = 0; j < oldTotal; ++j) {
          nre[ow.pos] = singleRe[j];
          if (nim && singleIm) nim[ow.pos] = singleIm[j];
          ow.advance();
        }
      }
      singleRe = nre;
      singleIm = nim;
    } else {
      const bool asChar = hasTarget ? isChar != 0 : v.isChar;
      const bool asLogical = hasTarget ? isLogical != 0 : v.isLogical;
      // An existing target decides class and width; without one, the new array takes those of the
      // right-hand side.
      const int32_t size = hasTarget ? (isChar ? 2 : isLogical ? 1 : elementSize) : v.elementSize;
      const int32_t uns = hasTarget ? (isChar || isLogical ? 1 : isUnsigned) : v.isUnsigned;
      void* out = nullptr;
      if (asChar) {
        uint16_t* p = nullptr;
        st = pushNewCharArray(ctx, nnd, nd, &p);
        out = p;
      } else if (asLogical) {
        uint8_t* p = nullptr;
        st = pushNewLogicalArray(ctx, nnd, nd, &p);
        out = p;
      } else {
        st = pushNewTypedArray(ctx, nnd, nd, size, uns, &out);
      }
      if (st != stOk) return st;
      int32_t n = 0;
      (void)getDims(ctx, 0, nullptr, nullptr, &n);  // the array was just pushed; this reads its element count
      std::memset(out, 0, size_t(n) * size_t(size));
      if (oldTotal > 0) {
        ow.start();
        for (int32_t j = 0; j < oldTotal; ++j) {
          // The old elements are dense, so j is the old offset and ow.pos the new one.
          std::memcpy(static_cast<uint8_t*>(out) + size_t(ow.pos) * size,
                      static_cast<const uint8_t*>(intData) + size_t(j) * size, size_t(size));
          ow.advance();
        }
      }
      intData = out;
      elementSize = size;
    }
    wnd = nnd;
    wdims = nd;
    if (rebuilt) *rebuilt = 1;
  }

  // 6. Write the selection in storage order.
  Walk w;
  // The strides must be those of the array now being written. After growth they differ from the
  // ones r.dims would give.
  w.init(r, wnd, wdims);
  const int32_t total = r.total;
  if (re) {
    scatter(re, v.doubleRe(), scalar, w, total);
    if (im) {
      if (v.im) {
        scatter(im, v.doubleIm(), scalar, w, total);
      } else {
        // Real values replace the whole complex number: without this, writing 5 over 1 + 2i would
        // leave 5 + 2i.
        scatterZero(im, w, total);
      }
    }
  } else if (singleRe) {
    scatter(singleRe, v.singleRe(), scalar, w, total);
    if (singleIm) {
      if (v.im) {
        scatter(singleIm, v.singleIm(), scalar, w, total);
      } else {
        scatterZero(singleIm, w, total);
      }
    }
  } else {
    scatterBytes(intData, v.re, elementSize, scalar, w, total);
  }

  // 7. The subscripts and the value above the right-hand side go.
  const bool wasRebuilt = needRebuild;
  // The right-hand side itself stays on the stack, below the rebuilt array if there is one.
  dropValues(ctx, wasRebuilt ? 1 : 0, K + 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// Deletion

int32_t deleteIndexed(EngineContext* ctx, int32_t* ndims, int32_t* dims, int32_t nsubs, int32_t colonMask,
                      DeletionPlan* plan, const int32_t** indices, const uint8_t** mask) {
  *indices = nullptr;
  *mask = nullptr;
  *plan = DeletionPlan{0, 0, 0, 0};
  if (nsubs < 0) return stIllegal;
  const int32_t K = nsubs - std::popcount(colonBits(colonMask, std::min(nsubs, 32)));
  if (!hasValues(ctx, K + 2)) return stIllegal;

  // 1. A right-hand side with elements: an assignment.
  int32_t rhsCount = 1;
  // Nothing has been dropped yet and both output pointers are null, so the stack is still complete
  // for an assignment.
  if (getDims(ctx, K + 1, nullptr, nullptr, &rhsCount) != stOk || rhsCount != 0) return stOk;

  int32_t nd = *ndims;
  // dims is brought to at least two entries in place, so the caller's array needs room beyond
  // *ndims.
  if (nd <= 0) {
    nd = 2;
    dims[0] = dims[1] = 0;
  } else if (nd == 1) {
    nd = 2;
    dims[1] = 1;
  }
  if (nsubs > 1 && nsubs < nd && !(colonBits(colonMask, nsubs) & (1u << (nsubs - 1)))) return stWrongNumInd;
  if (nsubs > kMaxDims) return stOutOfRangeArg;

  // 2. Every position ':': everything goes.
  if (K == 0) {
    *ndims = 2;
    // The plan stays all zero: with outer 0, compactByPlan visits no block and reports 0 elements
    // kept.
    dims[0] = dims[1] = 0;
    *indices = &kNoIndex;
    dropValues(ctx, 0, 1);
    return stOk;
  }

  // 3. Several stack subscripts: only a selection of nothing is accepted,
  // and it deletes nothing.
  if (K > 1) {
    // The counts multiply, so one empty mask or empty subscript is enough to make the whole
    // selection empty.
    for (int32_t depth = 0; depth < K; ++depth) {
      int32_t count = 0;
      if (isLogicalArray(ctx, depth)) {
        void* data = nullptr;
        int32_t size = 0;
        uint8_t uns = 0;
        if (getIntegerArray(ctx, depth, nullptr, nullptr, &count, &size, &uns, &data) == stOk &&
            nonzeroBytes(static_cast<const uint8_t*>(data), count) == 0)
          return stOk;
      } else if (getDims(ctx, depth, nullptr, nullptr, &count) == stOk && count == 0) {
        return stOk;
      }
    }
    return stDelMultipleDim;
  }

  // 4. One stack subscript: ascending distinct positions.
  Resolution r;
  // Ascending distinct indices let the compaction follow them with one forward cursor, and make
  // the count equal to the positions removed: 5 2 2 removes two.
  int32_t st = resolve(ctx, {nd, dims, 0, nullptr, nsubs, colonMask, true, false}, &r);
  if (st != stOk) return st;
  if (r.emptyShortcut) {
    *indices = &kNoIndex;
    dropValues(ctx, 0, K + 1);
    return stOk;
  }
  // Exactly one position is not ':' here, so the search ends inside the positions.
  int32_t pd = 0;
  while (pd < r.positions && r.colon[pd]) ++pd;
  const int64_t n = r.elements;
  int32_t newNd = r.ndims;
  int32_t nd2[kMaxDims];
  // Filled with ones to the end, so that positions past the array's dimensions can be read below.
  for (int32_t i = 0; i < kMaxDims; ++i) nd2[i] = i < r.ndims ? r.dims[i] : 1;
  const int32_t count = r.count[pd];
  if (r.positions == 1) {
    // Linear: the whole storage sequence is one block.
    *plan = DeletionPlan{n > 0 ? 1 : 0, count, int32_t(n), 1};
    const int32_t kept = int32_t(n - count);
    if (count == 0) {
      // Deleting no position changes nothing, not even a matrix's shape.
    } else if (r.ndims == 2 && r.dims[0] <= 1) {
      nd2[1] = kept;  // a row (a scalar) loses columns
    } else if (r.ndims == 2 && r.dims[1] <= 1) {
      nd2[0] = kept;  // a column loses rows
    } else {
      // A matrix or an N-d array: a row of the kept elements in storage order.
      newNd = 2;
      nd2[0] = 1;
      nd2[1] = kept;
    }
  } else {
    // The stride follows the storage order, as in Walk. In a 2 x 3 array, deleting columns has
    // stride 1, extent 3 and outer 2; deleting rows has stride 3, extent 2 and outer 1.
    int64_t stride = 1;
    if (pd == 0) {
      stride = r.extent[1];
    } else if (pd >= 2) {
      for (int32_t p = 0; p < pd; ++p) stride = saturatedProduct(stride, r.extent[p]);
    }
    const int32_t extent = r.extent[pd];
    const int64_t block = saturatedProduct(stride, extent);
    plan->stride = int32_t(stride);
    plan->extent = extent;
    plan->count = count;
    plan->outer = int32_t(n > 0 && block > 0 ? n / block : 0);
    if (pd < r.ndims) {
      nd2[pd] -= count;
    } else if (count > 0) {
      nd2[0] = 0;  // the one position past the dimensions is deleted
    }
    newNd = std::max(r.ndims, r.positions);
  }
  bool zero = false;
  // Tested only when something was deleted, so that deleting nothing from a 3 x 0 array keeps its
  // shape.
  for (int32_t i = 0; i < newNd && count > 0; ++i)
    if (nd2[i] <= 0) zero = true;
  if (zero) {
    newNd = 2;
    nd2[0] = nd2[1] = 0;
  }
  while (newNd > 2 && nd2[newNd - 1] == 1) --newNd;
  *ndims = newNd;
  for (int32_t i = 0; i < newNd; ++i) dims[i] = nd2[i];
  *indices = r.indices[pd] ? r.indices[pd] : (r.masks[pd] ? nullptr : &kNoIndex);
  *mask = r.masks[pd];
  // A returned index list still lies in the storage of the subscript dropped here, so the plan has
  // to be applied before the stack is used again.
  dropValues(ctx, 0, K + 1);
  return stOk;
}

// Closes the gaps in place and returns the number of elements kept. out does not pass in, so a run
// is read before anything is written over it. Deleting the middle column of a 2 x 3 array keeps
// the offsets 0, 2, 3 and 5 and returns 4.
int64_t compactByPlan(void* data, int32_t elementBytes, const DeletionPlan& plan, const int32_t* indices,
                      const uint8_t* mask) {
  auto* bytes = static_cast<uint8_t*>(data);
  const size_t run = size_t(plan.stride) * size_t(elementBytes);
  int64_t in = 0, out = 0;
  for (int32_t o = 0; o < plan.outer; ++o) {
    // Restarted for each outer block, because the same positions are deleted in every one.
    int32_t cursor = 0;
    for (int32_t k = 0; k < plan.extent; ++k) {
      if (planDeletes(k, indices, mask, plan.count, &cursor)) {
        in += plan.stride;
        continue;
      }
      if (out != in) std::memmove(bytes + size_t(out) * elementBytes, bytes + size_t(in) * elementBytes, run);
      in += plan.stride;
      out += plan.stride;
    }
  }
  return out;
}
