// Rearrangement: diff, kron, fliplr/flipud/flipdim, tril/triu, rot90, diag
// and repmat.
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/reshape.h"
#include "ops/reshape_util.h"

using namespace reshape;
using arrays::popIntegerArg;
using arrays::readIntegerArg;

namespace {

using arrays::givingUp;
using arrays::isOrdinaryList;
using arrays::isPlain;

// The split of an array around a 0-based dimension (a negative one becomes
// the first whose size is not 1), in 64 bits for the index arithmetic.
struct Split {
  // Element l of vector (o, i) lies at o * length * inner + l * inner + i. For a 2 x 3 matrix,
  // dimension 0 splits into outer 1, length 2, inner 3, and dimension 1 into outer 2, length 3,
  // inner 1.
  int64_t outer, inner, length;
};

// The dimension is passed by pointer because a negative one is replaced by the dimension chosen.
// opDiff depends on that when it later shortens dims[dim].
Split splitOf(const ArrayPlanes& a, int32_t* dim) {
  DimensionSplit s{};
  dimensionSplit(a.ndims, a.dims, dim, &s);
  return {s.outer, s.inner, s.length};
}

// In cell mode the offsets array replaces the value at depth for the
// numeric algorithm; `back` values above it (the remaining arguments) are
// brought back to the top.
int32_t enterCellMode(EngineContext* ctx, int32_t depth, int32_t back) {
  // The list itself stays on the stack below the offsets, so a handler with nothing to do can drop
  // the offsets and answer with the untouched list.
  int32_t st = cellElementOffsets(ctx, depth, 0);
  if (st != stOk) return st;
  // For a list with one argument above it, the order list, argument, offsets becomes list,
  // offsets, argument. The offsets then sit at the depth where the caller expected the list.
  if (back > 0) rollValues(ctx, back + 1, back);
  return stOk;
}

// The rotation count on top (already read as an integer argument) modulo 4,
// taken from the value itself, so that counts past the 32-bit range still
// turn the right way: two's complement, -1 counting as 3.
int32_t quarterTurns(EngineContext* ctx) {
  double* re = nullptr;
  // fmod keeps the sign of the count and the mask folds negatives into 0 to 3: 5 gives 1, -1 gives
  // 3, -6 gives -2 and then 2.
  if (getPlainMatrix(ctx, 0, nullptr, nullptr, &re, nullptr) == stOk) return int32_t(std::fmod(re[0], 4.0)) & 3;
  float* sre = nullptr;
  if (getSingleArray(ctx, 0, nullptr, nullptr, nullptr, &sre, nullptr) == stOk)
    return int32_t(std::fmod(double(sre[0]), 4.0)) & 3;
  void* data = nullptr;
  if (getIntegerArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &data) == stOk)
    return static_cast<const uint8_t*>(data)[0] & 3;  // the lowest byte holds the low bits
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// diff

int32_t opDiff(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int64_t order = 1;
  if (nargin >= 2) {
    int32_t count = 0;
    double* re = nullptr;
    // The order lies just below dim when three arguments are given and on top when there are two,
    // hence depth nargin - 2.
    int32_t st = getDoubleArray(ctx, nargin - 2, nullptr, nullptr, &count, &re, nullptr);
    if (st != stOk) return givingUp(st);
    if (count > 1) return stBadSize;
    // An empty order leaves the default of 1 in force.
    if (count == 1) {
      order = clampToInt32(re[0]);
      if (order < 0) return stOutOfRangeArg;
    }
  }
  if (getDoubleArray(ctx, nargin - 1, nullptr, nullptr, nullptr, nullptr, nullptr) != stOk) return stWrongTypeArg;
  int32_t dim = -1;
  if (nargin == 3) {
    int32_t d = 0;
    int32_t st = readIntegerArg(ctx, 0, &d);
    if (st != stOk) return st;
    if (d < 1) return stBadDim;
    dim = d - 1;
  }
  // The order and dim are held in locals by now, so the arguments can go and x moves to depth 0.
  dropValues(ctx, 0, nargin - 1);

  ArrayPlanes x;
  (void)readArray(ctx, 0, &x);  // checked above; this only reads the view again (here and below)
  const Split s = splitOf(x, &dim);
  // This test comes before the one for order 0, so a dimension of length 0 answers [] even for
  // order 0.
  if (s.length <= order) {
    int32_t st = pushEmpty(ctx);
    if (st != stOk) return st;
    // The result is pushed first and the operand removed from beneath it, so a failed push leaves
    // the operand on the stack. The other handlers that build a new array end the same way.
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (order == 0) return stOk;

  // n passes in place: after pass p the first length - p elements of every
  // vector hold the p-th differences.
  for (int32_t p = 0; p < x.planes(); ++p) {
    double* v = reinterpret_cast<double*>(x.plane(p));
    // With [1 4 9 16] and order 2, the first pass leaves 3 5 7 16 and the second 2 2 7 16, of
    // which the first two are the result. Each pass stops one slice earlier because the last slice
    // has no successor left.
    for (int64_t pass = 1; pass <= order; ++pass) {
      for (int64_t o = 0; o < s.outer; ++o) {
        double* block = v + o * s.length * s.inner;
        for (int64_t l = 0; l < s.length - pass; ++l) {
          double* a = block + l * s.inner;
          const double* b = a + s.inner;
          // Going upwards matters: the slice at b still holds the previous pass's values and is
          // only overwritten in the next step of the loop over l.
          for (int64_t i = 0; i < s.inner; ++i) a[i] = b[i] - a[i];
        }
      }
    }
  }

  const int64_t kept = s.length - order;
  int64_t dims[kMaxDims];
  for (int32_t i = 0; i < x.ndims; ++i) dims[i] = x.dims[i];
  // dim is valid here even when the caller gave none, since splitOf has replaced the -1.
  dims[dim] = kept;
  ArrayPlanes out;
  int32_t st = pushArrayLike(ctx, x, x.complex, x.ndims, dims, &out);
  if (st != stOk) return st;
  // Only the leading kept slices of each outer block are copied. With length 4 and order 2 the
  // source advances by 4 * inner elements per block and the destination by 2 * inner, which closes
  // the gaps.
  const size_t block = size_t(kept * s.inner) * 8;
  for (int32_t p = 0; p < out.planes(); ++p)
    for (int64_t o = 0; o < s.outer; ++o)
      std::memcpy(out.plane(p) + size_t(o * kept * s.inner) * 8, x.plane(p) + size_t(o * s.length * s.inner) * 8,
                  block);
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// kron

int32_t opKron(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stIllegal;
  int32_t ra = 0, ca = 0, rb = 0, cb = 0;
  double *are = nullptr, *aim = nullptr, *bre = nullptr, *bim = nullptr;
  if (getPlainMatrix(ctx, 1, &ra, &ca, &are, &aim) != stOk) return stWrongTypeArg;
  if (getPlainMatrix(ctx, 0, &rb, &cb, &bre, &bim) != stOk) return stWrongTypeArg;
  const int64_t rows = int64_t(ra) * rb, cols = int64_t(ca) * cb;
  const bool complex = aim != nullptr || bim != nullptr;
  // Both sizes are tested first, so the product in the last test stays below 2^62 and cannot
  // overflow.
  if (rows > INT32_MAX || cols > INT32_MAX || rows * cols > kMaxArrayElements) return stDataOverflow;
  // A complex result needs two planes, so twice the number of doubles must fit.
  if (!dataRoom(ctx, rows * cols * (complex ? 2 : 1), srMayFill)) return stDataOverflow;
  double *ore = nullptr, *oim = nullptr;
  int32_t st = pushNewMatrix(ctx, int32_t(rows), int32_t(cols), &ore, complex ? &oim : nullptr);
  if (st != stOk) return st;
  if (rows * cols > 0) {
    // Strictly in storage order: row i of A, row k of B, column j of A,
    // column l of B.
    int64_t at = 0;
    // Element (i * rb + k, j * cb + l) of the result is A(i, j) * B(k, l). This loop order
    // produces them consecutively, so one running index is enough: [1 2] with [10 20] gives 10 20
    // 20 40.
    for (int64_t i = 0; i < ra; ++i)
      for (int64_t k = 0; k < rb; ++k)
        for (int64_t j = 0; j < ca; ++j) {
          const int64_t ia = i * ca + j;
          for (int64_t l = 0; l < cb; ++l, ++at) {
            const int64_t ib = k * cb + l;
            if (!complex) {
              ore[at] = bre[ib] * are[ia];
              continue;
            }
            // When just one operand is complex, the other has no imaginary plane and counts as
            // having zeros there.
            const double reA = are[ia], imA = aim ? aim[ia] : 0.0;
            const double reB = bre[ib], imB = bim ? bim[ib] : 0.0;
            ore[at] = reB * reA - imB * imA;
            oim[at] = reA * imB + imA * reB;
          }
        }
  }
  dropValues(ctx, 1, 2);
  return stOk;
}

// ---------------------------------------------------------------------------
// Flips

int32_t opFliplr(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stIllegal;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (!arrays::isListOfKind(h, lkPlainList)) return opFlip(ctx, 2);

  // A plain list: its element records in reverse order.
  const int64_t units = h->w1;
  uint64_t* out = nullptr;
  // Reversal changes only the order of the records, so the new list needs exactly as many units as
  // the old one.
  int32_t st = pushBlockValue(ctx, vfList, int32_t(units), lkPlainList, &out);
  if (st != stOk) return st;
  int64_t from = 0, to = units;
  // Records differ in size, so the source is walked forwards while the destination is filled from
  // its end. Records of 3, 2 and 5 units land at units 7, 5 and 0 of the ten.
  while (from < units) {
    const auto* e = reinterpret_cast<const ElementRecord*>(data + from);
    const int64_t u = 2 + valueUnits(e->flags, e->w1, e->w2);
    // A record shorter than its two header units could stall the walk, and one reaching past the
    // end would push the write position below the start of the new list.
    if (u < 2 || from + u > units) {  // a damaged list
      // The half-filled result is removed, which leaves the original list on top again.
      dropValues(ctx, 0, 1);
      return stBadArg;
    }
    to -= u;
    std::memcpy(out + to, data + from, size_t(u) * 8);
    from += u;
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t opFlip(EngineContext* ctx, int32_t mode) {
  // Only mode 0 carries a dimension argument; the other two modes imply it.
  const int32_t nargin = mode == 0 ? 2 : 1;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  const bool cellMode = isOrdinaryList(valueHeaderAt(ctx, nargin - 1));
  if (cellMode) {
    // The dimension argument, if present, is brought back above the offsets, so the code below
    // finds the array at the same depth with or without cell mode.
    st = enterCellMode(ctx, nargin - 1, nargin - 1);
    if (st != stOk) return st;
  }
  ArrayPlanes a;
  st = readArray(ctx, nargin - 1, &a);
  if (st != stOk) return st;
  int32_t dim = mode == 1 ? 0 : 1;
  if (mode == 0) {
    int32_t d = 0;
    st = popIntegerArg(ctx, &d);
    if (st != stOk) return st;
    if (d < 1) return stBadDim;
    dim = d - 1;
    (void)readArray(ctx, 0, &a);
  }
  // A dimension of size 0 or 1 has nothing to reverse. In cell mode, dropping the offsets uncovers
  // the original list as the answer.
  if (a.dim(dim) < 2) {
    if (cellMode) dropValues(ctx, 0, 1);
    return stOk;
  }
  const Split s = splitOf(a, &dim);
  for (int32_t p = 0; p < a.planes(); ++p) {
    uint8_t* v = a.plane(p);
    for (int64_t o = 0; o < s.outer; ++o)
      for (int64_t i = 0; i < s.inner; ++i)
        reverseStrided(v + size_t(o * s.length * s.inner + i) * a.elementSize, a.elementSize, s.length, s.inner);
  }
  return cellMode ? leaveCellMode(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// tril and triu

int32_t opTriangle(EngineContext* ctx, int32_t selector, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t k = 0;
  if (nargin == 2) {
    st = readIntegerArg(ctx, 0, &k);
    if (st != stOk) return st;
  }
  const int32_t xDepth = nargin - 1;
  ArrayPlanes a;
  // Plain double matrices are taken here, so a double array that reaches the other branch is one
  // with more than two dimensions.
  if (isPlain(valueHeaderAt(ctx, xDepth))) {
    (void)readArray(ctx, xDepth, &a);
  } else {
    st = readArray(ctx, xDepth, &a);
    if (st != stOk) return givingUp(st);
    if (a.kind == akDouble) return stWrongTypeArg;  // an N-d double array
    if (a.ndims > 2) return stBadDim;
  }
  if (nargin == 2) dropValues(ctx, 0, 1);

  const int64_t rows = a.dims[0], cols = a.dims[1];
  if (rows == 0 || cols == 0) return stOk;
  // Any selector other than 'l' is handled as the upper triangle.
  const bool lower = selector == 'l';
  const size_t es = size_t(a.elementSize);
  for (int32_t p = 0; p < a.planes(); ++p) {
    uint8_t* v = a.plane(p);
    for (int64_t i = 0; i < rows; ++i) {
      uint8_t* row = v + size_t(i * cols) * es;
      if (lower) {
        // Row i keeps columns 0 to i + k, and the rest is cleared. For k = 0 row 0 keeps one
        // element; for k = -1 the start is 0 and the whole row is cleared. The sum is formed in 64
        // bits because k may be close to the int32 limits.
        int64_t from = i + int64_t(k) + 1;
        if (from < 0) from = 0;
        if (from < cols) std::memset(row + size_t(from) * es, 0, size_t(cols - from) * es);
      } else {
        // Row i loses the columns before i + k: with k = 1, row 0 loses column 0 and row 1 loses
        // columns 0 and 1. A sum of zero or less leaves the row as it is.
        int64_t end = i + int64_t(k);
        if (end > cols) end = cols;
        if (end > 0) std::memset(row, 0, size_t(end) * es);
      }
    }
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// rot90

namespace {

// One R x C page rotated k quarter turns counterclockwise.
template <typename T>
void rotatePage(const T* src, T* dst, int64_t rows, int64_t cols, int32_t k) {
  // For [1 2 3; 4 5 6], k = 1 gives [3 6; 2 5; 1 4], k = 2 gives [6 5 4; 3 2 1] and k = 3 gives [4
  // 1; 5 2; 6 3]. A k of 0 would be treated as 3, so the caller must sort it out beforehand. src
  // and dst must not overlap.
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t c = 0; c < cols; ++c) {
      const T v = src[i * cols + c];
      switch (k) {
        case 1: dst[(cols - 1 - c) * rows + i] = v; break;
        case 2: dst[(rows - 1 - i) * cols + (cols - 1 - c)] = v; break;
        default: dst[c * rows + (rows - 1 - i)] = v; break;
      }
    }
}

// The element type is picked by size alone. Floating-point values travel as unsigned integers, so
// their bits are copied without interpretation.
void rotatePageBytes(const uint8_t* src, uint8_t* dst, int32_t bytes, int64_t rows, int64_t cols, int32_t k) {
  switch (bytes) {
    case 1: rotatePage(src, dst, rows, cols, k); break;
    case 2:
      rotatePage(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(dst), rows, cols, k);
      break;
    case 4:
      rotatePage(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<uint32_t*>(dst), rows, cols, k);
      break;
    default:
      rotatePage(reinterpret_cast<const uint64_t*>(src), reinterpret_cast<uint64_t*>(dst), rows, cols, k);
      break;
  }
}

}  // namespace

int32_t opRot90(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  const bool cellMode = isOrdinaryList(valueHeaderAt(ctx, nargin - 1));
  if (cellMode) {
    int32_t st = enterCellMode(ctx, nargin - 1, nargin - 1);
    if (st != stOk) return st;
  }
  ArrayPlanes a;
  int32_t st = readArray(ctx, nargin - 1, &a);
  if (st != stOk) return givingUp(st);
  int32_t k = 1;
  if (nargin == 2) {
    // For an empty x the turn count is dropped without being looked at, so its value cannot cause
    // an error.
    if (a.count > 0) {
      // This call serves only to validate the argument. The value it yields is replaced by
      // quarterTurns, which works from the stored number.
      st = readIntegerArg(ctx, 0, &k);
      if (st != stOk) return st;
      k = quarterTurns(ctx);
    }
    dropValues(ctx, 0, 1);
  }
  k &= 3;
  // No turn or no elements means x itself is the result; in cell mode the offsets are dropped to
  // uncover the list.
  if (a.count == 0 || k == 0) {
    if (cellMode) dropValues(ctx, 0, 1);
    return stOk;
  }
  (void)readArray(ctx, 0, &a);
  const int64_t rows = a.dims[0], cols = a.dims[1];
  int64_t dims[kMaxDims];
  for (int32_t i = 0; i < a.ndims; ++i) dims[i] = a.dims[i];
  // An odd number of quarter turns exchanges rows and columns, while a half turn keeps the shape.
  // Further dimensions are not affected.
  if (k != 2) {
    dims[0] = cols;
    dims[1] = rows;
  }
  ArrayPlanes out;
  st = pushArrayLike(ctx, a, a.complex, a.ndims, dims, &out);
  if (st != stOk) return st;
  // page cannot be zero here because empty arrays have already returned. Pages lie one after
  // another in storage, so each is rotated on its own at the same offset in source and result.
  const int64_t page = rows * cols, pages = a.count / page;
  const size_t pageBytes = size_t(page) * size_t(a.elementSize);
  for (int32_t p = 0; p < a.planes(); ++p)
    for (int64_t g = 0; g < pages; ++g)
      rotatePageBytes(a.plane(p) + g * pageBytes, out.plane(p) + g * pageBytes, a.elementSize, rows, cols, k);
  dropValues(ctx, 1, 1);
  return cellMode ? leaveCellMode(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// diag

int32_t opDiag(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int64_t k = 0;
  if (nargin == 2) {
    int32_t v = 0;
    st = readIntegerArg(ctx, 0, &v);
    if (st != stOk) return st;
    // k is widened to 64 bits so that negating the smallest int32 value below cannot overflow.
    k = v;
  }
  ArrayPlanes x;
  st = readArray(ctx, nargin - 1, &x);
  if (st != stOk) return st;
  if (nargin == 2) dropValues(ctx, 0, 1);
  if (x.count == 0) return stOk;
  if (x.ndims != 2) return stBadDim;
  (void)readArray(ctx, 0, &x);

  const int64_t rows = x.dims[0], cols = x.dims[1];
  // The k-th diagonal starts at row r0, column c0: k = 2 starts at (0, 2) and k = -1 at (1, 0). At
  // least one of the two is always 0.
  const int64_t r0 = k < 0 ? -k : 0, c0 = k > 0 ? k : 0;
  const size_t es = size_t(x.elementSize);
  ArrayPlanes out;
  // A 1 x 1 value also counts as a vector, so with k = 1 it becomes a 2 x 2 matrix rather than an
  // empty column.
  if (rows == 1 || cols == 1) {
    // A vector on the k-th diagonal of a square matrix of order n + |k|.
    const int64_t n = x.count, order = n + (k < 0 ? -k : k);
    const int64_t dims[2] = {order, order};
    st = pushArrayLike(ctx, x, x.complex, 2, dims, &out);
    if (st != stOk) return st;
    for (int32_t p = 0; p < out.planes(); ++p) {
      uint8_t* o = out.plane(p);
      // Only n elements are written afterwards, so everything off the diagonal depends on this
      // clearing.
      std::memset(o, 0, size_t(order * order) * es);
      const uint8_t* v = x.plane(p);
      // A vector of two elements with k = 1 gives order 3, and its elements land at linear
      // positions 1 and 5, that is (0, 1) and (1, 2).
      for (int64_t i = 0; i < n; ++i)
        copyElement(o + size_t((i + r0) * order + i + c0) * es, v + size_t(i) * es, x.elementSize);
    }
  } else {
    // The column of the k-th diagonal of a matrix.
    int64_t length;
    // A diagonal wholly outside the matrix gives a 0 x 1 result. Otherwise the shorter limit wins:
    // a 3 x 4 matrix has 2 elements for k = -1 (rows + k) and 2 for k = 2 (cols - k).
    if (k >= cols || -k >= rows) length = 0;
    else if (k <= 0) length = rows + k < cols ? rows + k : cols;
    else length = cols - k < rows ? cols - k : rows;
    const int64_t dims[2] = {length, 1};
    st = pushArrayLike(ctx, x, x.complex, 2, dims, &out);
    if (st != stOk) return st;
    for (int32_t p = 0; p < out.planes(); ++p) {
      uint8_t* o = out.plane(p);
      const uint8_t* v = x.plane(p);
      // Neighbours on a diagonal are cols + 1 elements apart: in a 3 x 4 matrix with k = 1 the
      // elements at 1, 6 and 11 are read.
      for (int64_t i = 0; i < length; ++i)
        copyElement(o + size_t(i) * es, v + size_t((r0 + i) * cols + c0 + i) * es, x.elementSize);
    }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// repmat

int32_t opRepmat(EngineContext* ctx, int32_t nargin) {
  if (nargin < 2) return stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  const int32_t xDepth = nargin - 1;
  const ValueHeader* xh = valueHeaderAt(ctx, xDepth);
  const bool cellMode = isOrdinaryList(xh);
  if (cellMode) {
    if (xh->w2 == lkStruct) return stWrongType;
  } else {
    ArrayPlanes t;
    // This read is only a check of the type, made while all arguments are still in place; the view
    // that is used is taken after they have been dropped.
    if (readArray(ctx, xDepth, &t) != stOk) return stWrongTypeArg;
  }

  // The repetition counts.
  if (!isPlain(valueHeaderAt(ctx, 0))) return stWrongTypeArg;
  if (nargin == 3 && !isPlain(valueHeaderAt(ctx, 1))) return stWrongTypeArg;
  int64_t counts[kMaxDims];
  int32_t nc = 0;
  if (nargin == 3) {
    int32_t m = 0, n = 0;
    // The column count n is on top and the row count m below it.
    int32_t st = readIntegerArg(ctx, 0, &n);
    if (st != stOk) return st;
    st = readIntegerArg(ctx, 1, &m);
    if (st != stOk) return st;
    counts[0] = m;
    counts[1] = n;
    nc = 2;
  } else {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    (void)getPlainMatrix(ctx, 0, &rows, &cols, &re, nullptr);
    const int64_t n = int64_t(rows) * cols;
    if (n == 0 || n > kMaxDims) return stOutOfRangeArg;
    // A single count applies to both rows and columns, so repmat(x, 3) tiles 3 x 3.
    if (n == 1) {
      counts[0] = counts[1] = clampToInt32(re[0]);
      nc = 2;
    } else {
      for (int64_t i = 0; i < n; ++i) counts[i] = clampToInt32(re[i]);
      nc = int32_t(n);
    }
  }
  // The counts have been copied to a local array, so their stack values are no longer needed. x
  // must be on top before cell mode is entered with no arguments to bring back.
  dropValues(ctx, 0, nargin - 1);
  if (cellMode) {
    int32_t st = enterCellMode(ctx, 0, 0);
    if (st != stOk) return st;
  }

  ArrayPlanes a;
  (void)readArray(ctx, 0, &a);
  bool none = false;
  for (int32_t i = 0; i < nc; ++i)
    if (counts[i] < 1) none = true;
  // One count of zero or less empties the whole result to 0 x 0, whatever the other counts are.
  if (none) {
    int32_t st;
    if (cellMode) {
      st = makeList(ctx, 0, 0, nullptr, 0);
      if (st != stOk) return st;
      // Two values lie under the new empty list: the offsets and the original list.
      dropValues(ctx, 1, 2);
      return stOk;
    }
    const int64_t zero[2] = {0, 0};
    st = pushArrayLike(ctx, a, false, 2, zero, nullptr);
    if (st != stOk) return st;
    dropValues(ctx, 1, 1);
    return stOk;
  }

  // The result's sizes in 64 bits (each below 2^62: no overflow).
  const int32_t nd = a.ndims > nc ? a.ndims : nc;
  int64_t dims[kMaxDims];
  // Dimensions without a count keep their size, and counts past x's last dimension add new ones. A
  // 2 x 3 array with counts 2, 2, 2 becomes 4 x 6 x 2.
  for (int32_t i = 0; i < nd; ++i) dims[i] = i < nc ? a.dim(i) * counts[i] : a.dim(i);
  ArrayPlanes out;
  int32_t st = pushArrayLike(ctx, a, a.complex, nd, dims, &out);
  if (st != stOk) return st;

  const int64_t total = out.count;
  if (total > 0) {
    const int64_t es = a.elementSize;
    for (int32_t p = 0; p < out.planes(); ++p) {
      uint8_t* buf = out.plane(p);
      // x's elements at the end of the result, then expanded along each
      // dimension with a count, from the front of the region the expanded
      // array occupies at the end; no write overtakes data still to be read.
      std::memcpy(buf + (total - a.count) * es, a.plane(p), size_t(a.count * es));
      // part holds the shape reached so far, because each split must see the dimensions already
      // enlarged by earlier counts.
      int32_t part[kMaxDims];
      for (int32_t i = 0; i < nd; ++i) part[i] = int32_t(a.dim(i));
      int64_t size = a.count;
      for (int32_t i = 0; i < nc; ++i) {
        const int64_t c = counts[i];
        if (c == 1) continue;
        int32_t d = i;
        DimensionSplit s{};
        // The split runs over nd dimensions, the result's number, so that a count for a dimension
        // x does not have can be handled like the others.
        dimensionSplit(nd, part, &d, &s);
        // A block is one contiguous run covering the whole dimension; writing it c times in a row
        // is the repetition along that dimension.
        const int64_t block = int64_t(s.length) * s.inner * es;
        const int64_t outer = s.length && s.inner ? size / (int64_t(s.length) * s.inner) : 0;
        // Both regions end at the end of the buffer. Tiling [1 2; 3 4] by 1 x 2 reads from element
        // 4 and writes from element 0, giving 1 2 1 2 and then 3 4 3 4.
        uint8_t* read = buf + (total - size) * es;
        uint8_t* write = buf + (total - size * c) * es;
        // With m blocks left after the current one, writing stops m * c blocks before the end and
        // the next read begins m blocks before it. Running forwards therefore never destroys an
        // unread block.
        for (int64_t o = 0; o < outer; ++o) {
          uint8_t* w = write + o * block * c;
          std::memmove(w, read + o * block, size_t(block));
          // The copies are taken from w and not from the read position, because for the last block
          // the final copy lands exactly on that position.
          for (int64_t r = 1; r < c; ++r) std::memcpy(w + r * block, w, size_t(block));
        }
        // Shape and element count grow together, so the next dimension starts from the enlarged
        // array. After the last count, size equals total and the data fills the buffer from its
        // start.
        part[i] = int32_t(int64_t(part[i]) * c);
        size *= c;
      }
    }
  }
  dropValues(ctx, 1, 1);
  // In cell mode the value on top is still an array of offsets, now tiled, with the original list
  // below it for the final gathering.
  return cellMode ? leaveCellMode(ctx) : stOk;
}
