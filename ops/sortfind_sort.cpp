// sort and unique. Doubles are sorted directly on their values by the Shell
// sorts; the other classes sort a permutation of positions through a
// comparison function chosen by class, and lists of strings sort the
// offsets of their elements. Permutations, copies and magnitude keys live in
// the free end of the data stack; nothing is allocated.
//
// Long vectors take a faster way to the same result where the result is
// fixed by the order alone. With ties broken by position (every sort with
// an index array, every permutation sort) the order is total, and a stable
// radix sort of keys that keep it (numeric/keysort.h) gives the Shell
// sort's values and positions exactly. The double sorts without indices
// leave ties where their exchanges happen to put them (0 against -0, NaNs
// of other bits, complex values of one magnitude in unique); there the
// radix order is kept only when every run of equal keys holds elements of
// the same bits, so that any order of the ties is the same array, and the
// Shell sort runs otherwise. The radix sort needs more scratch than the
// Shell sorts; without room for it they run as before.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/argsig.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "numeric/keysort.h"
#include "numeric/sort.h"
#include "ops/array_util.h"
#include "ops/arrays.h"
#include "ops/sortfind.h"

using namespace arrays;

// ---------------------------------------------------------------------------
// Comparison functions

namespace {

template <class T>
inline int32_t compareAt(int32_t i, int32_t j, void* context) {
  const auto* sc = static_cast<const SortContext*>(context);
  const auto* p = static_cast<const uint8_t*>(sc->data);
  T a, b;
  std::memcpy(&a, p + int64_t(i) * sc->stride * int64_t(sizeof(T)), sizeof(T));
  std::memcpy(&b, p + int64_t(j) * sc->stride * int64_t(sizeof(T)), sizeof(T));
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int32_t compareUint8(int32_t i, int32_t j, void* c) { return compareAt<uint8_t>(i, j, c); }
int32_t compareUint16(int32_t i, int32_t j, void* c) { return compareAt<uint16_t>(i, j, c); }
int32_t compareUint32(int32_t i, int32_t j, void* c) { return compareAt<uint32_t>(i, j, c); }
int32_t compareInt8(int32_t i, int32_t j, void* c) { return compareAt<int8_t>(i, j, c); }
int32_t compareInt16(int32_t i, int32_t j, void* c) { return compareAt<int16_t>(i, j, c); }
int32_t compareInt32(int32_t i, int32_t j, void* c) { return compareAt<int32_t>(i, j, c); }
// Comparing the whole 64-bit values orders them as the high words (signed or
// unsigned) and then the low words (unsigned) would.
int32_t compareUint64(int32_t i, int32_t j, void* c) { return compareAt<uint64_t>(i, j, c); }
int32_t compareInt64(int32_t i, int32_t j, void* c) { return compareAt<int64_t>(i, j, c); }

int32_t compareSingles(int32_t i, int32_t j, void* context) {
  const auto* sc = static_cast<const SortContext*>(context);
  const auto* re = static_cast<const float*>(sc->data);
  const auto* im = static_cast<const float*>(sc->imaginary);
  const int64_t pi = int64_t(i) * sc->stride, pj = int64_t(j) * sc->stride;
  float a = re[pi], b = re[pj];
  if (im) {
    a = a * a + im[pi] * im[pi];
    b = b * b + im[pj] * im[pj];
  }
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  const bool nanA = a != a, nanB = b != b;
  if (nanA && nanB) return 0;
  if (sc->nanLast) return nanA ? 1 : -1;
  return nanA ? -1 : 1;
}

namespace {

// The comparison function of an array's class.
ElementComparator comparatorFor(const ArrayPlanes& a) {
  if (a.kind == akSingle) return &compareSingles;
  switch (a.elementSize) {
    case 1: return a.isUnsigned ? &compareUint8 : &compareInt8;
    case 2: return a.isUnsigned ? &compareUint16 : &compareInt16;
    case 4: return a.isUnsigned ? &compareUint32 : &compareInt32;
    case 8: return a.isUnsigned ? &compareUint64 : &compareInt64;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Lists of strings

// The strings of a list: element e (0-based, a cell array's dimension row
// not counted) lies at listData + offsets[e]. Position p of the permutation
// designates element n - 1 - p, the order in which the strings would lie on
// the value stack with the last one on top.
struct StringSortContext {
  const uint64_t* listData;
  const int32_t* offsets;
  int32_t n;
};

int32_t recordUnits(const ElementRecord* r) { return 2 + int32_t(valueUnits(r->flags, r->w1, r->w2)); }

// The characters and length of the char array of element record r.
void recordText(const ElementRecord* r, const uint16_t** chars, int64_t* length) {
  ArrayView a{reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint64_t*>(r) + 2)};
  *chars = static_cast<const uint16_t*>(a.elements());
  *length = a.count();
}

// True when r holds a well-formed char array.
bool recordIsText(const ElementRecord* r) {
  if (r->flags != vfTyped || r->w2 != bkCharArray || r->w1 < 2) return false;
  ArrayView a{reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint64_t*>(r) + 2)};
  const int32_t nd = a.ndims();
  if (a.classCode() != ccChar || nd < 2 || nd > kMaxDims || arrayHeaderUnits(nd) > r->w1) return false;
  return arrayHeaderUnits(nd) + unitsForBytes(a.count() * 2) <= r->w1;
}

// Code by code; a proper prefix sorts first.
int32_t compareTexts(const uint16_t* a, int64_t na, const uint16_t* b, int64_t nb) {
  const int64_t n = na < nb ? na : nb;
  for (int64_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

const ElementRecord* stringRecord(const StringSortContext* s, int32_t position) {
  return reinterpret_cast<const ElementRecord*>(s->listData + s->offsets[s->n - 1 - position]);
}

int32_t compareStrings(int32_t i, int32_t j, void* context) {
  const auto* s = static_cast<const StringSortContext*>(context);
  const uint16_t *a, *b;
  int64_t na, nb;
  recordText(stringRecord(s, i), &a, &na);
  recordText(stringRecord(s, j), &b, &nb);
  return compareTexts(a, na, b, nb);
}

bool sameText(const uint64_t* listData, int32_t offsetA, int32_t offsetB) {
  const uint16_t *a, *b;
  int64_t na, nb;
  recordText(reinterpret_cast<const ElementRecord*>(listData + offsetA), &a, &na);
  recordText(reinterpret_cast<const ElementRecord*>(listData + offsetB), &b, &nb);
  return compareTexts(a, na, b, nb) == 0;
}

// The list at depth 0 (plain list, structure or cell array) sorted as text:
// with two outputs [list, indices] (the list on top), with `unique` the
// distinct strings. The result is a plain list.
int32_t sortStringList(EngineContext* ctx, bool descending, int32_t outputs, bool unique) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  int32_t all = 0;
  ElementRecord* first = nullptr;
  int32_t st = getList(ctx, 0, &all, &first);
  if (st != stOk) return st;
  // Count and check the strings (a cell array's dimension row is skipped).
  int32_t n = 0;
  int64_t at = reinterpret_cast<uint64_t*>(first) - data;
  for (int32_t e = 0; e < all; ++e) {
    const auto* r = reinterpret_cast<const ElementRecord*>(data + at);
    if (at + 2 > h->w1 || at + recordUnits(r) > h->w1) return stWrongType;
    if (!(e == 0 && h->w2 == lkCellArray)) {
      if (!recordIsText(r)) return stWrongType;
      ++n;
    }
    at += recordUnits(r);
  }

  double* index = nullptr;
  if (outputs == 2) {
    st = pushNewMatrix(ctx, 1, n, &index, nullptr);
    if (st != stOk) return st;
  }
  const int32_t dims[2] = {1, n};
  void* p = nullptr;
  st = pushNewTypedArray(ctx, 2, dims, 4, 0, &p);
  if (st != stOk) return st;
  auto* offsets = static_cast<int32_t*>(p);
  const int32_t listDepth = outputs == 2 ? 2 : 1;

  void* scratch = nullptr;
  st = reserveScratch(ctx, n, &scratch);
  if (st != stOk) return st;
  auto* original = static_cast<int32_t*>(scratch);
  int32_t* perm = original + n;

  locateValue(ctx, listDepth, &h, &data);
  (void)getList(ctx, listDepth, &all, &first);  // checked above; this only reads the view again
  at = reinterpret_cast<uint64_t*>(first) - data;
  for (int32_t e = 0, k = 0; e < all; ++e) {
    const auto* r = reinterpret_cast<const ElementRecord*>(data + at);
    if (!(e == 0 && h->w2 == lkCellArray)) original[k++] = int32_t(at);
    at += recordUnits(r);
  }
  StringSortContext sc{data, original, n};
  shellSortPermutation(n, &compareStrings, perm, &sc, descending ? 1 : 0);
  for (int32_t k = 0; k < n; ++k) {
    offsets[k] = original[n - 1 - perm[k]];
    if (index) index[k] = double(n - perm[k]);
  }

  if (unique) {
    int32_t u = 0;
    for (int32_t k = 0; k < n; ++k)
      if (u == 0 || !sameText(data, offsets[u - 1], offsets[k])) offsets[u++] = offsets[k];
    const int32_t kept[2] = {1, u};
    void* q = nullptr;
    st = pushNewTypedArray(ctx, 2, kept, 4, 0, &q);
    if (st != stOk) return st;
    // The distinct offsets, copied from the full array below.
    // checked above; this only reads the view again
    (void)getIntegerArray(ctx, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
    std::memcpy(q, p, size_t(u) * 4);
    st = gatherCellElements(ctx, 2, 0);
    if (st != stOk) return st;
    st = setCellArrayDims(ctx, 0, nullptr);
    if (st != stOk) return st;
    dropValues(ctx, 1, 3);
    return stOk;
  }

  st = gatherCellElements(ctx, listDepth, 0);
  if (st != stOk) return st;
  st = setCellArrayDims(ctx, 0, nullptr);
  if (st != stOk) return st;
  dropValues(ctx, 1, 1);          // the offsets
  dropValues(ctx, listDepth, 1);  // the original list, below the indices
  return stOk;
}

// ---------------------------------------------------------------------------
// Keyed sorts of long vectors

// Vectors shorter than this are left to the Shell sorts.
constexpr int32_t kKeyedSortMin = 256;

// Keys whose unsigned order is the sort's order: numbers by value with 0 and
// -0 equal, NaN after every number in both directions; integers by value.
template <typename F>
using KeyBits = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;
template <typename F>
inline KeyBits<F> floatKey(F v, bool descending) {
  using U = KeyBits<F>;
  constexpr U sign = U(1) << (8 * sizeof(U) - 1);
  if (v != v) return U(~U(0));
  if (v == 0) v = F(0);
  U u;
  std::memcpy(&u, &v, sizeof u);
  u = (u & sign) ? U(~u) : U(u | sign);
  return descending ? U(~u) : u;
}
template <typename K>
inline K integerKey(K bits, bool isSigned, bool descending) {
  const K k = isSigned ? K(bits ^ (K(1) << (8 * sizeof(K) - 1))) : bits;
  return descending ? K(~k) : k;
}

// The scratch of a keyed sort of n elements with keys of type K: the
// positions and their work array, then the keys and theirs. The keys' work
// array serves afterwards as the copy through which the elements move.
template <typename K>
int64_t keyedScratchUnits(int64_t n) {
  return (8 * n + 2 * n * int64_t(sizeof(K)) + 7) / 8;
}

template <typename K>
struct KeyedScratch {
  uint32_t* pos;
  uint32_t* posWork;
  K* keys;
  K* keysWork;
  KeyedScratch(void* base, int32_t n) {
    pos = static_cast<uint32_t*>(base);
    posWork = pos + n;
    keys = reinterpret_cast<K*>(posWork + n);
    keysWork = keys + n;
  }
};

// Room at the free end of the data stack for keyed sorts of vectors of
// length n with keys of type K; null when there is none (or n is short).
template <typename K>
void* keyedRoom(EngineContext* ctx, int32_t n) {
  if (n < kKeyedSortMin) return nullptr;
  const int64_t units = keyedScratchUnits<K>(n);
  void* p = nullptr;
  if (units > INT32_MAX || reserveScratch(ctx, int32_t(units), &p) != stOk) return nullptr;
  return p;
}

// Sorts the keys key(0) .. key(n - 1) with their positions.
template <typename K, typename KeyAt>
void sortKeys(const KeyedScratch<K>& s, int32_t n, KeyAt key) {
  for (int32_t k = 0; k < n; ++k) {
    s.keys[k] = key(int64_t(k));
    s.pos[k] = uint32_t(k);
  }
  radixSortKeys(s.keys, s.pos, s.keysWork, s.posWork, n);
}

// Element k of the strided vector at base becomes the former element
// pos(k), through the contiguous copy.
template <typename T>
void moveToOrder(T* base, int64_t stride, const uint32_t* pos, int32_t n, T* copy) {
  for (int32_t k = 0; k < n; ++k) copy[k] = base[k * stride];
  for (int32_t k = 0; k < n; ++k) base[k * stride] = copy[pos[k]];
}

// The same for elements of size bytes (1, 2, 4 or 8).
void moveToOrderBySize(uint8_t* base, int32_t size, int64_t stride, const uint32_t* pos, int32_t n, void* copy) {
  switch (size) {
    case 1: moveToOrder(base, stride, pos, n, static_cast<uint8_t*>(copy)); break;
    case 2: moveToOrder(reinterpret_cast<uint16_t*>(base), stride, pos, n, static_cast<uint16_t*>(copy)); break;
    case 4: moveToOrder(reinterpret_cast<uint32_t*>(base), stride, pos, n, static_cast<uint32_t*>(copy)); break;
    default: moveToOrder(reinterpret_cast<uint64_t*>(base), stride, pos, n, static_cast<uint64_t*>(copy)); break;
  }
}

inline uint64_t bitsOf(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// True when every run of equal sorted keys holds elements of the same bits
// (both parts of a complex element), so that the order of the ties does not
// show in the result.
bool tiesAreAlike(const KeyedScratch<uint64_t>& s, int32_t n, const double* re, const double* im, int64_t stride) {
  for (int32_t k = 1; k < n; ++k) {
    if (s.keys[k] != s.keys[k - 1]) continue;
    const int64_t a = int64_t(s.pos[k]) * stride, b = int64_t(s.pos[k - 1]) * stride;
    if (bitsOf(re[a]) != bitsOf(re[b])) return false;
    if (im && bitsOf(im[a]) != bitsOf(im[b])) return false;
  }
  return true;
}

// Sorts one strided double vector (complex by the squared magnitudes)
// through the keyed sort. With an index vector (positions 1 to n on entry)
// the ties go by position and the result is always taken; without one it
// is taken only when the ties are alike, else the vector is left untouched
// and false returned.
bool keyedSortDoubles(void* room, double* re, double* im, double* index, int32_t n, int64_t stride,
                      bool descending) {
  const KeyedScratch<uint64_t> s(room, n);
  if (im) {
    sortKeys(s, n, [=](int64_t k) {
      const double a = re[k * stride], b = im[k * stride];
      return floatKey(a * a + b * b, descending);
    });
  } else {
    sortKeys(s, n, [=](int64_t k) { return floatKey(re[k * stride], descending); });
  }
  if (!index && !tiesAreAlike(s, n, re, im, stride)) return false;
  auto* copy = reinterpret_cast<double*>(s.keysWork);
  moveToOrder(re, stride, s.pos, n, copy);
  if (im) moveToOrder(im, stride, s.pos, n, copy);
  if (index)
    for (int32_t k = 0; k < n; ++k) index[k * stride] = double(s.pos[k]) + 1;
  return true;
}

// The order of one vector of a single, integer, char or logical array,
// ties by position: the positions in sorted order.
template <typename K>
const uint32_t* keyedIntegerOrder(void* room, const uint8_t* first, int64_t stride, int32_t n, bool isSigned,
                                  bool descending) {
  const KeyedScratch<K> s(room, n);
  sortKeys(s, n, [=](int64_t k) {
    K bits;
    std::memcpy(&bits, first + k * stride * int64_t(sizeof(K)), sizeof(K));
    return integerKey(bits, isSigned, descending);
  });
  return s.pos;
}

const uint32_t* keyedOrder(void* room, const ArrayPlanes& x, int64_t first, int64_t stride, int32_t n,
                           bool descending) {
  if (x.kind == akSingle) {
    const KeyedScratch<uint32_t> s(room, n);
    const float* re = x.singleRe() + first;
    if (x.complex) {
      const float* im = x.singleIm() + first;
      sortKeys(s, n, [=](int64_t k) {
        const float a = re[k * stride], b = im[k * stride];
        return floatKey(a * a + b * b, descending);
      });
    } else {
      sortKeys(s, n, [=](int64_t k) { return floatKey(re[k * stride], descending); });
    }
    return s.pos;
  }
  const uint8_t* p = x.re + first * x.elementSize;
  const bool isSigned = !x.isUnsigned;
  switch (x.elementSize) {
    case 1: return keyedIntegerOrder<uint8_t>(room, p, stride, n, isSigned, descending);
    case 2: return keyedIntegerOrder<uint16_t>(room, p, stride, n, isSigned, descending);
    case 4: return keyedIntegerOrder<uint32_t>(room, p, stride, n, isSigned, descending);
    default: return keyedIntegerOrder<uint64_t>(room, p, stride, n, isSigned, descending);
  }
}

// Room for keyedOrder on vectors of x of length n: keys of the element
// width (32 bits for singles).
void* keyedRoomFor(EngineContext* ctx, const ArrayPlanes& x, int32_t n) {
  switch (x.elementSize) {
    case 1: return keyedRoom<uint8_t>(ctx, n);
    case 2: return keyedRoom<uint16_t>(ctx, n);
    case 4: return keyedRoom<uint32_t>(ctx, n);
    default: return keyedRoom<uint64_t>(ctx, n);
  }
}

// The keys' work array of a keyed sort of n elements of x, free once the
// order is known.
void* keyedCopy(void* room, const ArrayPlanes& x, int32_t n) {
  auto* pos = static_cast<uint32_t*>(room);
  return reinterpret_cast<uint8_t*>(pos + 2 * int64_t(n)) + int64_t(n) * x.elementSize;
}

// ---------------------------------------------------------------------------
// Arrays

// The vectors of an array along one dimension: vector (o, s) starts at
// element o * length * inner + s and steps by inner.
struct Vectors {
  int32_t outer, inner, length;
  int64_t start(int32_t o, int32_t s) const { return (int64_t(o) * length) * inner + s; }
};

// Sorts each vector of x (at depth 0, or 1 with the index array above it)
// through the comparison function of its class, or through the keyed sort
// when room for it is given. perm and copy are scratch.
void sortByPermutation(const ArrayPlanes& x, const Vectors& v, bool descending, double* index, int32_t* perm,
                       uint8_t* copy, void* room) {
  const ElementComparator cmp = comparatorFor(x);
  const int32_t size = x.elementSize;
  const int32_t planes = x.complex ? 2 : 1;
  for (int32_t o = 0; o < v.outer; ++o) {
    for (int32_t s = 0; s < v.inner; ++s) {
      const int64_t first = v.start(o, s);
      const uint32_t* order = nullptr;
      void* through = copy;
      if (room) {
        order = keyedOrder(room, x, first, v.inner, v.length, descending);
        through = keyedCopy(room, x, v.length);
      } else {
        SortContext sc{};
        sc.data = x.plane(0) + first * size;
        sc.imaginary = x.complex ? x.plane(1) + first * size : nullptr;
        sc.nanLast = descending ? 0 : 1;
        sc.stride = v.inner;
        shellSortPermutation(v.length, cmp, perm, &sc, descending ? 1 : 0);
        order = reinterpret_cast<const uint32_t*>(perm);
      }
      for (int32_t plane = 0; plane < planes; ++plane)
        moveToOrderBySize(x.plane(plane) + first * size, size, v.inner, order, v.length, through);
      if (index)
        for (int32_t k = 0; k < v.length; ++k) index[first + int64_t(k) * v.inner] = double(order[k]) + 1;
    }
  }
}

}  // namespace

int32_t opSort(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1 || nargin > 3) return nargin < 1 ? stTooFewArgin : stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  if (nargout == 0) {
    dropValues(ctx, 0, nargin);
    return stOk;
  }
  const int32_t outputs = nargout < 1 ? 1 : nargout;
  if (outputs > 2) return stTooManyArgout;

  // Three arguments take the mode last; anything else there is refused
  // before the stack changes.
  if (nargin == 3 && !isCharArray(ctx, 0)) return stUnknownOpt;
  bool descending = false;
  if (nargin >= 2 && isCharArray(ctx, 0)) {
    ArrayPlanes m;
    st = readArray(ctx, 0, &m);
    if (st != stOk) return st;
    if (m.count > 0) {
      const uint8_t letter = uint8_t(reinterpret_cast<const uint16_t*>(m.re)[0] & 0xff);
      if (letter == 'd') descending = true;
      else if (letter != 'a') return stUnknownOpt;
    }
    dropValues(ctx, 0, 1);
    --nargin;
  }

  const ValueHeader* h = valueHeaderAt(ctx, nargin - 1);
  if (isOrdinaryList(h)) {
    if (nargin >= 3) return stTooManyArgin;
    if (nargin == 2) return stWrongType;
    return sortStringList(ctx, descending, outputs, false);
  }

  ArrayPlanes x;
  st = readArray(ctx, nargin - 1, &x);
  if (st != stOk) return st;
  int32_t dim = -1;
  if (nargin == 2) {
    st = popDimensionArg(ctx, &dim);
    if (st != stOk) return st;
    dim -= 1;
  }
  st = readArray(ctx, 0, &x);
  if (st != stOk) return st;
  DimensionSplit split{};
  dimensionSplit(x.ndims, x.dims, &dim, &split);
  const Vectors v{split.outer, split.inner, split.length};

  // The index array; complex doubles always sort with one, so that values of
  // equal magnitude keep their order whatever the number of outputs.
  const bool complexDouble = x.kind == akDouble && x.complex;
  const bool withIndex = outputs == 2 || complexDouble;
  double* index = nullptr;
  if (withIndex) {
    st = pushNewDoubleArray(ctx, x.ndims, x.dims, &index, nullptr);
    if (st != stOk) return st;
    for (int32_t o = 0; o < v.outer; ++o)
      for (int32_t k = 0; k < v.length; ++k)
        for (int32_t s = 0; s < v.inner; ++s) index[v.start(o, s) + int64_t(k) * v.inner] = double(k) + 1;
    st = readArray(ctx, 1, &x);
    if (st != stOk) return st;
  }

  if (x.count > 1 && v.length > 1) {
    double* re = x.doubleRe();
    double* im = x.doubleIm();
    if (x.kind == akDouble && !x.complex) {
      void* room = keyedRoom<uint64_t>(ctx, v.length);
      for (int32_t o = 0; o < v.outer; ++o)
        for (int32_t s = 0; s < v.inner; ++s) {
          const int64_t first = v.start(o, s);
          double* at = index ? index + first : nullptr;
          if (room && keyedSortDoubles(room, re + first, nullptr, at, v.length, v.inner, descending)) continue;
          if (index) shellSortDoublesWithIndex(re + first, index + first, v.length, v.inner, descending ? 1 : 0);
          else shellSortDoubles(re + first, v.length, v.inner, descending ? 1 : 0);
        }
    } else if (complexDouble) {
      // The squared magnitudes of one vector, in the free data space.
      if (!dataRoom(ctx, v.length)) return stDataOverflow;
      void* room = keyedRoom<uint64_t>(ctx, v.length);
      double* keys = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
      for (int32_t o = 0; o < v.outer; ++o)
        for (int32_t s = 0; s < v.inner; ++s) {
          const int64_t first = v.start(o, s);
          if (room) {
            (void)keyedSortDoubles(room, re + first, im + first, index + first, v.length, v.inner, descending);
            continue;
          }
          for (int32_t k = 0; k < v.length; ++k) {
            const int64_t e = first + int64_t(k) * v.inner;
            keys[k] = re[e] * re[e] + im[e] * im[e];
          }
          shellSortByKeys(keys, re + first, im + first, index + first, v.length, v.inner, descending ? 1 : 0);
        }
    } else {
      if (!comparatorFor(x)) return stIllegal;
      void* scratch = nullptr;
      st = reserveScratch(ctx, 2 * v.length, &scratch);
      if (st != stOk) return st;
      auto* perm = static_cast<int32_t*>(scratch);
      auto* copy = reinterpret_cast<uint8_t*>(static_cast<uint64_t*>(scratch) + (v.length + 1) / 2);
      sortByPermutation(x, v, descending, index, perm, copy, keyedRoomFor(ctx, x, v.length));
    }
  }

  if (withIndex) {
    if (outputs == 2) rollValues(ctx, 2, 1);
    else dropValues(ctx, 0, 1);
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// unique

namespace {

// A double array on top becomes a plain matrix of count x 1 (or 1 x count
// for a row) in place: an N-d array loses its header.
void doubleToVector(EngineContext* ctx, bool row) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  ArrayPlanes x;
  (void)readArray(ctx, 0, &x);  // checked above; this only reads the view again
  const int32_t count = x.count;
  const bool complex = x.complex;
  if (!isPlain(h)) {
    const int32_t header = arrayHeaderUnits(int32_t(reinterpret_cast<const uint32_t*>(data)[1]));
    const int64_t units = int64_t(count) * (complex ? 2 : 1);
    std::memmove(data, data + header, size_t(units) * 8);
    ctx->dataTop -= int32_t(h->w1 - units);
    h->flags = complex ? vfComplex : 0;
  }
  h->w1 = row ? 1 : count;
  h->w2 = row ? count : 1;
}

int32_t uniqueDoubles(EngineContext* ctx, const ArrayPlanes& in) {
  const bool row = in.ndims == 2 && in.dims[0] == 1;
  // Room for the magnitude keys is checked before x changes shape.
  if (in.complex && !dataRoom(ctx, in.count)) return stDataOverflow;
  doubleToVector(ctx, row);
  ArrayPlanes x;
  int32_t st = readArray(ctx, 0, &x);
  if (st != stOk) return st;
  const int32_t n = x.count;
  double* re = x.doubleRe();
  double* im = x.doubleIm();
  int32_t u = 0;
  // The keyed sort's room is given up before the magnitude keys are written.
  void* room = keyedRoom<uint64_t>(ctx, n);
  const bool keyed = room && keyedSortDoubles(room, re, im, nullptr, n, 1, false);
  if (!x.complex) {
    if (!keyed) shellSortDoubles(re, n, 1, 0);
    for (int32_t k = 0; k < n; ++k)
      if (u == 0 || re[k] != re[u - 1]) re[u++] = re[k];
  } else {
    double* keys = reinterpret_cast<double*>(ctx->dataBase + ctx->dataTop);
    for (int32_t k = 0; k < n; ++k) keys[k] = re[k] * re[k] + im[k] * im[k];
    if (!keyed) shellSortByKeys(keys, re, im, nullptr, n, 1, 0);
    for (int32_t k = 0; k < n; ++k) {
      bool seen = false;
      for (int32_t j = u - 1; j >= 0 && keys[j] == keys[k]; --j)
        if (re[j] == re[k] && im[j] == im[k]) {
          seen = true;
          break;
        }
      if (seen) continue;
      keys[u] = keys[k];
      re[u] = re[k];
      im[u] = im[k];
      ++u;
    }
    std::memmove(re + u, im, size_t(u) * 8);
  }
  ValueHeader* h = valueHeaderAt(ctx, 0);
  if (row) h->w2 = u;
  else h->w1 = u;
  ctx->dataTop -= (n - u) * (x.complex ? 2 : 1);
  return stOk;
}

// Single, integer, char and logical arrays: sorted in place, then the
// distinct elements copied into a new row or column.
int32_t uniqueByPermutation(EngineContext* ctx, const ArrayPlanes& in) {
  ArrayPlanes x = in;
  const int32_t n = x.count;
  const ElementComparator cmp = comparatorFor(x);
  if (!cmp) return stIllegal;
  void* scratch = nullptr;
  int32_t st = reserveScratch(ctx, 2 * n, &scratch);
  if (st != stOk) return st;
  auto* perm = static_cast<int32_t*>(scratch);
  auto* copy = reinterpret_cast<uint8_t*>(static_cast<uint64_t*>(scratch) + (n + 1) / 2);
  const Vectors all{1, 1, n};
  sortByPermutation(x, all, false, nullptr, perm, copy, keyedRoomFor(ctx, x, n));

  // Compact the distinct elements to the front of each plane.
  const int32_t size = x.elementSize;
  int32_t u = 0;
  if (x.kind == akSingle && x.complex) {
    float* re = x.singleRe();
    float* im = x.singleIm();
    for (int32_t k = 0; k < n; ++k) {
      const float key = re[k] * re[k] + im[k] * im[k];
      bool seen = false;
      for (int32_t j = u - 1; j >= 0; --j) {
        const float kj = re[j] * re[j] + im[j] * im[j];
        if (kj != key) break;
        if (re[j] == re[k] && im[j] == im[k]) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      re[u] = re[k];
      im[u] = im[k];
      ++u;
    }
  } else if (x.kind == akSingle) {
    float* re = x.singleRe();
    for (int32_t k = 0; k < n; ++k)
      if (k == 0 || re[k] != re[k - 1]) re[u++] = re[k];
  } else {
    // Element k - 1 is still in place when element k is looked at: the
    // compaction writes at positions up to k - 1 only.
    auto* e = x.re;
    for (int32_t k = 0; k < n; ++k)
      if (k == 0 || std::memcmp(e + int64_t(k) * size, e + int64_t(k - 1) * size, size_t(size)) != 0)
        std::memmove(e + int64_t(u++) * size, e + int64_t(k) * size, size_t(size));
  }

  const bool row = x.dims[0] == 1;
  const int64_t dims[2] = {row ? 1 : u, row ? u : 1};
  ArrayPlanes r;
  st = pushArrayLike(ctx, x, x.complex, 2, dims, &r);
  if (st != stOk) return st;
  st = readArray(ctx, 1, &x);
  if (st != stOk) return st;
  const int32_t planes = x.complex ? 2 : 1;
  for (int32_t plane = 0; plane < planes; ++plane) std::memcpy(r.plane(plane), x.plane(plane), size_t(u) * size);
  dropValues(ctx, 1, 1);
  return stOk;
}

}  // namespace

int32_t opUnique(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  int32_t st = checkArgs(ctx, 1, nullptr);
  if (st != stOk) return st;
  if (isOrdinaryList(valueHeaderAt(ctx, 0))) return sortStringList(ctx, false, 1, true);
  ArrayPlanes x;
  st = readArray(ctx, 0, &x);
  if (st != stOk) return givingUp(st);
  if (x.count == 0) return stOk;
  if (x.kind == akDouble) return uniqueDoubles(ctx, x);
  return uniqueByPermutation(ctx, x);
}
