// Reshaping and squeezing, permutation, and the conversions between
// subscripts and linear indices; the opcodes of the whole group.
#include "ops/reshape.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/reshape_util.h"

using namespace reshape;
using arrays::readIntegerArg;

namespace {

using arrays::isOrdinaryList;
using arrays::isPlain;

// The product of sizes, saturating above the 32-bit range (so that it can
// be compared with an element count but never overflows); 0 when a size is.
int64_t sizeProduct(const int64_t* sizes, int32_t n, int32_t skip) {
  // Multiplying stops once p passes INT32_MAX, so with sizes of at most 32 bits p stays below
  // 2^62. For 65536, 65536, 65536 it stops at 2^32, which no 32-bit count can equal. Zeros are
  // remembered apart, because one may come after that point.
  int64_t p = 1;
  bool zero = false;
  for (int32_t i = 0; i < n; ++i) {
    if (i == skip) continue;
    if (sizes[i] == 0) zero = true;
    else if (p <= INT32_MAX) p *= sizes[i];
  }
  return zero ? 0 : p;
}

// Writes an ArrayHeader's class, dimensions and pad word.
void writeArrayHeader(uint64_t* at, uint32_t cls, int32_t nd, const int32_t* dims) {
  // The class, nd and the dimensions are 32-bit words. An odd nd leaves half a 64-bit unit open,
  // which the pad fills: three dimensions take 5 words plus the pad, four take 6, so both headers
  // are three units long.
  auto* w = reinterpret_cast<uint32_t*>(at);
  w[0] = cls;
  w[1] = uint32_t(nd);
  for (int32_t i = 0; i < nd; ++i) w[2 + i] = uint32_t(dims[i]);
  if (nd & 1) w[2 + nd] = 0;
}

// Gives the array on top the dimensions dims (their product is its element
// count) without moving any element out of storage order.
int32_t reshapeTopArray(EngineContext* ctx, int32_t nd, const int32_t* dims) {
  // What w1 and w2 mean depends on the representation: rows and columns in a plain matrix, total
  // units and block kind in a typed one. A change between the two therefore has to rewrite flags,
  // w1, w2 and dataTop together. dims must hold at least two entries, even for nd below 2.
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 0, &h, &data);
  if (isPlain(h)) {
    if (nd <= 2) {
      // Elements stay in storage order, so a plain matrix that remains two-dimensional needs no
      // data moved.
      h->w1 = dims[0];
      h->w2 = dims[1];
      return stOk;
    }
    // A plain matrix turns into a numeric array block of class double.
    const int64_t units = valueUnits(*h);
    // The header goes in front of the elements, so these first move up by hu units. The size and
    // the complex flag are read before h is overwritten, and room is checked before anything
    // changes.
    const int32_t hu = arrayHeaderUnits(nd);
    if (!dataRoom(ctx, hu)) return stDataOverflow;
    const bool complex = (h->flags & vfComplex) != 0;
    copyUnitsUp(data + hu, data, units);
    writeArrayHeader(data, complex ? ccComplexDouble : ccDouble, nd, dims);
    h->flags = vfTyped;
    h->w1 = int32_t(units + hu);
    h->w2 = bkNumericArray;
    ctx->dataTop += hu;
    return stOk;
  }
  const auto* words = reinterpret_cast<const uint32_t*>(data);
  // Class and old header length are taken now, since moving the elements down or writing the new
  // header overwrites these words.
  const uint32_t cls = words[0];
  const int32_t oldHu = arrayHeaderUnits(int32_t(words[1]));
  const int64_t elementUnits = h->w1 - oldHu;
  // Only the two double classes have a plain form. Other classes keep their block header even with
  // two dimensions.
  if ((cls == ccDouble || cls == ccComplexDouble) && nd <= 2) {
    // A double array with two dimensions left is a plain matrix.
    copyUnitsDown(data, data + oldHu, elementUnits);
    h->flags = cls == ccComplexDouble ? vfComplex : 0;
    h->w1 = dims[0];
    h->w2 = dims[1];
    ctx->dataTop -= oldHu;
    return stOk;
  }
  // The elements must sit directly behind the header, so they move by the difference in header
  // length, up or down. From three to four dimensions diff is 0 and only the header words are
  // rewritten. The move comes before the write, as a longer header would cover the first elements.
  const int32_t newHu = arrayHeaderUnits(nd);
  const int32_t diff = newHu - oldHu;
  if (diff > 0) {
    if (!dataRoom(ctx, diff)) return stDataOverflow;
    copyUnitsUp(data + newHu, data + oldHu, elementUnits);
  } else if (diff < 0) {
    copyUnitsDown(data + newHu, data + oldHu, elementUnits);
  }
  writeArrayHeader(data, cls, nd, dims);
  h->w1 += diff;
  ctx->dataTop += diff;
  return stOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// reshape and squeeze

int32_t opReshape(EngineContext* ctx, int32_t count) {
  // A negative count selects squeeze, which has x as its only operand. Otherwise count includes x,
  // which lies deepest, below its size arguments.
  const int32_t nargs = count < 0 ? 1 : count;
  if (nargs < 1) return stTooFewArgin;
  if (!hasValues(ctx, nargs)) return stIllegal;
  const int32_t xDepth = nargs - 1;

  // The shape of x: an array, or a list or cell array.
  int32_t nd = 0;
  int32_t xdims[kMaxDims];
  int64_t n = 0;
  bool isList = false;
  ArrayPlanes a;
  if (readArray(ctx, xDepth, &a) == stOk) {
    nd = a.ndims;
    for (int32_t i = 0; i < nd; ++i) xdims[i] = a.dims[i];
    n = a.count;
  } else {
    int32_t lnd = 0, lcount = 0;
    const int32_t* ldims = nullptr;
    ElementRecord* first = nullptr;
    if (getCellArray(ctx, xDepth, &lnd, &ldims, &lcount, &first) != stOk) return stWrongTypeArg;
    isList = true;
    // A list without dimensions is treated as one dimension of lcount elements.
    nd = ldims ? (lnd > kMaxDims ? kMaxDims : lnd) : 1;
    for (int32_t i = 0; i < nd; ++i) xdims[i] = ldims ? ldims[i] : lcount;
    n = lcount;
  }

  // The new dimensions.
  int64_t sizes[kMaxDims + 1];
  int32_t m = 0;
  bool toPlainList = false;
  if (count < 0) {
    // Dimensions of size 1 are left out and the others keep their order: 2 x 1 x 3 becomes 2 x 3.
    // Ones are then appended until there are two dimensions.
    for (int32_t i = 0; i < nd; ++i)
      if (xdims[i] != 1) sizes[m++] = xdims[i];
    while (m < 2) sizes[m++] = 1;
    // For a list or cell array this flag overrides the sizes computed here: setCellArrayDims is
    // then called without dimensions.
    toPlainList = true;
  } else if (count == 1) {
    // With x alone the result is a single column of all n elements.
    sizes[0] = n;
    sizes[1] = 1;
    m = 2;
    toPlainList = true;
  } else {
    int32_t placeholder = -1;
    if (count == 2) {
      int32_t rows = 0, cols = 0;
      double* re = nullptr;
      int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, &re, nullptr);
      if (st != stOk) return st;
      const int64_t k = int64_t(rows) * cols;
      // This bound must come before the loop that fills sizes.
      if (k > kMaxDims) return stOutOfRangeArg;
      // An empty size vector asks for 1 x 1, which passes the product test below only if x has
      // exactly one element.
      if (k == 0) {
        sizes[0] = sizes[1] = 1;
        m = 2;
      } else {
        for (int64_t i = 0; i < k; ++i) sizes[i] = clampToInt32(re[i]);
        m = int32_t(k);
        // A single size gives a column: reshape(x, 6) means 6 x 1.
        if (m == 1) sizes[m++] = 1;
      }
    } else {
      m = count - 1;
      if (m > kMaxDims) return stOutOfRangeArg;
      // From the last size argument (on top) to the first.
      for (int32_t j = m - 1; j >= 0; --j) {
        // The last size is on top: with m = 3, size j = 2 lies at depth 0 and j = 0 at depth 2.
        const int32_t depth = m - 1 - j;
        int32_t v = 0;
        int32_t st = readIntegerArg(ctx, depth, &v);
        if (st != stOk) {
          // A size that cannot be read as an integer is accepted only when it is an empty plain
          // matrix, which marks the size to be computed. Any other failure returns the status of
          // the read.
          if (!isEmptyPlain(ctx, depth)) return st;
          if (placeholder >= 0) return stBadSize;  // only one size can be computed
          placeholder = j;
          sizes[j] = 0;
          continue;
        }
        sizes[j] = v;
      }
    }
    for (int32_t i = 0; i < m; ++i)
      if (i != placeholder && sizes[i] < 0) return stBadSize;
    if (placeholder >= 0) {
      // With n = 12 and sizes 3, [], 2 the product is 6 and the open size becomes 2. With n = 13
      // the division also gives 2, but the product test below then finds 12 and answers stBadSize.
      // A product of 0 yields size 0 rather than a division by zero.
      const int64_t p = sizeProduct(sizes, m, placeholder);
      sizes[placeholder] = p == 0 ? 0 : n / p;
    }
    if (sizeProduct(sizes, m, -1) != n) return stBadSize;
  }
  while (m > 2 && sizes[m - 1] == 1) --m;
  int32_t dims[kMaxDims];
  // Every array without elements ends up 0 x 0, whatever empty shape was asked for.
  if (n == 0) {
    m = 2;
    dims[0] = dims[1] = 0;
  } else {
    for (int32_t i = 0; i < m; ++i) dims[i] = int32_t(sizes[i]);
  }
  // The size arguments go only after all sizes have been checked, so the error returns above leave
  // the operands in place. x is then on top, where both calls below expect it.
  dropValues(ctx, 0, nargs - 1);

  if (isList) return toPlainList ? setCellArrayDims(ctx, 0, nullptr) : setCellArrayDims(ctx, m, dims);
  return reshapeTopArray(ctx, m, dims);
}

// ---------------------------------------------------------------------------
// permute and ipermute

namespace {

// Copies count elements of x in storage order to their places in the
// result: advancing x's dimension j moves the destination by stride[j].
template <typename T>
void permuteElements(const T* src, T* dst, int64_t count, int32_t nd, const int64_t* sizes, const int64_t* stride) {
  // x's dimensions from the fastest: 1 (columns), 0 (rows), 2, 3, ...
  int32_t order[kMaxDims];
  // Storage is row by row within a page, so the column index varies fastest, then the row, then
  // the pages. Walking x in this order lets src be read sequentially.
  int32_t r = 0;
  if (nd > 1) order[r++] = 1;
  order[r++] = 0;
  for (int32_t j = 2; j < nd; ++j) order[r++] = j;
  int64_t counter[kMaxDims] = {};
  // Destination offset of the current run's first element. For a 2 x 3 transpose, stride is {1,
  // 2}: the first run writes to 0, 2, 4, the carry sets at to 1, and the second run writes to 1,
  // 3, 5.
  int64_t at = 0;
  const int32_t fast = order[0];
  const int64_t fastSize = sizes[fast], fastStride = stride[fast];
  // The run loop advances i, so count must be the product of sizes; otherwise a run would go past
  // the data or, with a fastest size of 0, never advance.
  for (int64_t i = 0; i < count;) {
    // One run along the fastest dimension.
    for (int64_t c = 0; c < fastSize; ++c, ++i) dst[at + c * fastStride] = src[i];
    // Carry into the slower dimensions.
    for (int32_t q = 1; q < r; ++q) {
      const int32_t j = order[q];
      at += stride[j];
      // Without overflow the carry ends here. Otherwise the steps made along dimension j are taken
      // back, its counter restarts, and the next slower dimension advances.
      if (++counter[j] < sizes[j]) break;
      at -= stride[j] * sizes[j];
      counter[j] = 0;
    }
  }
}

// Elements are moved as unsigned integers of their width, so one routine serves every class and
// bit patterns, NaNs included, arrive unchanged. Widths other than 1, 2 and 4 are treated as 8
// bytes.
void permuteBytes(const uint8_t* src, uint8_t* dst, int32_t bytes, int64_t count, int32_t nd, const int64_t* sizes,
                  const int64_t* stride) {
  switch (bytes) {
    case 1: permuteElements(src, dst, count, nd, sizes, stride); break;
    case 2:
      permuteElements(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(dst), count, nd, sizes,
                      stride);
      break;
    case 4:
      permuteElements(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<uint32_t*>(dst), count, nd, sizes,
                      stride);
      break;
    default:
      permuteElements(reinterpret_cast<const uint64_t*>(src), reinterpret_cast<uint64_t*>(dst), count, nd, sizes,
                      stride);
      break;
  }
}

}  // namespace

int32_t opPermute(EngineContext* ctx, int32_t inverse) {
  if (!hasValues(ctx, 2)) return stIllegal;
  const ValueHeader* xh = valueHeaderAt(ctx, 1);
  const bool cellMode = isOrdinaryList(xh);
  ArrayPlanes a;
  if (cellMode) {
    // Struct lists are refused before the list is touched.
    if (xh->w2 == lkStruct) return stWrongType;
  } else if (readArray(ctx, 1, &a) != stOk) {
    return stWrongTypeArg;
  }

  // The order vector: a permutation of 1 to m.
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  int32_t st = getPlainMatrix(ctx, 0, &rows, &cols, &re, nullptr);
  if (st != stOk) return st;
  const int64_t m64 = int64_t(rows) * cols;
  // Keeps the writes to p and seen in bounds.
  if (m64 > kMaxDims) return stOutOfRangeArg;
  const int32_t m = int32_t(m64);
  int32_t p[kMaxDims];
  bool seen[kMaxDims] = {};
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = clampToInt32(re[i]);
    // m values, each within 1 to m and none repeated, must form a full permutation, so no separate
    // completeness test is needed.
    if (v < 1 || v > m || seen[v - 1]) return stNonPermutation;
    seen[v - 1] = true;
    // p maps a result dimension to x's dimension, both 0-based. The order [3 1 2] gives p = {2, 0,
    // 1}; its inverse gives {1, 2, 0}, which undoes it.
    if (inverse) p[v - 1] = i;
    else p[i] = v - 1;
  }
  dropValues(ctx, 0, 1);
  if (cellMode) {
    // In cell mode a has not been filled yet; the readArray below reads it from what this call
    // leaves at depth 0. The permutation then runs as for arrays, and leaveCellMode must follow on
    // the result.
    st = cellElementOffsets(ctx, 0, 0);
    if (st != stOk) return st;
  }
  (void)readArray(ctx, 0, &a);  // checked above; this only reads the view again

  // Dimension k of the result is dimension p(k) of x.
  const int32_t nd = m > a.ndims ? m : a.ndims;
  int64_t rdims[kMaxDims];
  // Dimensions beyond a shorter order vector stay where they are. An order vector longer than x's
  // dimensions brings in dimensions of size 1.
  for (int32_t k = 0; k < nd; ++k) rdims[k] = a.dim(k < m ? p[k] : k);
  ArrayPlanes out;
  st = pushArrayLike(ctx, a, a.complex, nd, rdims, &out);
  if (st != stOk) return st;
  if (a.count > 0) {
    // Storage strides of the result's dimensions, then the stride by which
    // each of x's dimensions moves the destination.
    int64_t rstride[kMaxDims];
    // Columns are adjacent, rows lie one row length apart, and pages one whole page apart: a 2 x 3
    // x 4 result has strides 3, 1 and 6.
    rstride[1] = 1;
    rstride[0] = rdims[1];
    for (int32_t k = 2; k < nd; ++k) rstride[k] = (k == 2 ? rdims[0] * rdims[1] : rstride[k - 1] * rdims[k - 1]);
    int64_t sizes[kMaxDims], stride[kMaxDims];
    for (int32_t k = 0; k < nd; ++k) {
      // Both tables are indexed by x's dimension j, because permuteElements walks x. As p is a
      // permutation, each j below nd is filled exactly once.
      const int32_t j = k < m ? p[k] : k;
      sizes[j] = a.dim(j);
      stride[j] = rstride[k];
    }
    for (int32_t q = 0; q < a.planes(); ++q)
      permuteBytes(a.plane(q), out.plane(q), a.elementSize, a.count, nd, sizes, stride);
  }
  dropValues(ctx, 1, 1);
  return cellMode ? leaveCellMode(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// sub2ind and ind2sub

int32_t opSub2ind(EngineContext* ctx, int32_t nargin) {
  // A negative nargin is refused before it serves as a count of values.
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  if (nargin < 2) return stTooFewArgin;
  if (nargin > kMaxDims + 1) return stTooManyArgin;
  // With a single subscript the answer is that subscript itself; the size vector beneath it is
  // removed without being read.
  if (nargin == 2) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  const int32_t n = nargin - 1;
  int32_t rows = 0, cols = 0;
  double* sz = nullptr;
  st = getPlainMatrix(ctx, n, &rows, &cols, &sz, nullptr);
  if (st != stOk) return st;
  const int64_t m = int64_t(rows) * cols;
  // There must be at least as many subscripts as dimensions. Together with the limit on nargin
  // this also keeps m within dims.
  if (m > n) return stTooFewArgin;
  int32_t nd = int32_t(m);
  int32_t dims[kMaxDims];
  // A single number d stands for a d x d matrix.
  if (m == 1) {
    nd = 2;
    dims[0] = dims[1] = clampToInt32(sz[0]);
  } else {
    for (int32_t i = 0; i < nd; ++i) dims[i] = clampToInt32(sz[i]);
  }

  // These arrays are indexed by stack depth, so the last subscript is at 0.
  double* re[kMaxDims];
  uint8_t nonScalar[kMaxDims];
  int32_t cnd = 0, ccount = 0;
  const int32_t* cdims = nullptr;
  st = getConformingArgs(ctx, n, &cnd, &cdims, &ccount, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nonScalar);
  if (st != stOk) return st;
  int32_t rdims[kMaxDims];
  // The shape is copied out of the operand before the push, which writes to the same stack.
  for (int32_t i = 0; i < cnd; ++i) rdims[i] = cdims[i];
  double* out = nullptr;
  st = pushNewDoubleArray(ctx, cnd, rdims, &out, nullptr);
  if (st != stOk) return st;
  int32_t subs[kMaxDims];
  for (int64_t i = 0; i < ccount; ++i) {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t d = n - 1 - k;  // subscript k + 1 lies at depth n - 1 - k
      // A scalar subscript is repeated for every element of the result.
      const double x = nonScalar[d] ? re[d][i] : re[d][0];
      // The change to 0-based is made in 64 bits, and INT64_MIN is left alone because subtracting
      // 1 would overflow. The result is then limited to 32 bits: 3 becomes 2, and anything above
      // the range becomes INT32_MAX.
      const int64_t s = clampToInt64(x) - (clampToInt64(x) == INT64_MIN ? 0 : 1);
      subs[k] = s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
    }
    // The 1 is added in double, so the largest integer index cannot wrap.
    out[i] = 1.0 + double(linearIndexFromSubscripts(nd, dims, n, subs));
  }
  dropValues(ctx, 1, nargin);
  return stOk;
}

int32_t opInd2sub(EngineContext* ctx, int32_t nargout) {
  if (!hasValues(ctx, 2)) return stIllegal;
  int32_t st = checkArgs(ctx, 2, nullptr);
  if (st != stOk) return st;
  int32_t rows = 0, cols = 0;
  double* sz = nullptr;
  st = getPlainMatrix(ctx, 1, &rows, &cols, &sz, nullptr);
  if (st != stOk) return st;
  const int64_t m = int64_t(rows) * cols;
  const int32_t outs = nargout < 1 ? 1 : nargout;
  // Every dimension needs its own output. With the limit on outs below, this also bounds m before
  // dims is filled.
  if (outs < m) return stTooFewArgout;
  if (outs > kMaxDims) return stTooManyArgout;
  int32_t dims[kMaxDims];
  for (int64_t i = 0; i < m; ++i) dims[i] = clampToInt32(sz[i]);

  int32_t ind = 0, icount = 0;
  const int32_t* idims = nullptr;
  double* index = nullptr;
  st = getDoubleArray(ctx, 0, &ind, &idims, &icount, &index, nullptr);
  if (st != stOk) return st;
  int32_t shape[kMaxDims];
  // Copied once, since the pushes below all use this shape while the stack grows.
  for (int32_t i = 0; i < ind; ++i) shape[i] = idims[i];

  // One array per output, the last first, so that the first ends on top.
  double* out[kMaxDims];
  for (int32_t j = outs - 1; j >= 0; --j) {
    st = pushNewDoubleArray(ctx, ind, shape, &out[j], nullptr);
    if (st != stOk) return st;
  }
  int32_t subs[kMaxDims];
  for (int64_t i = 0; i < icount; ++i) {
    // The 0-based index as the unsigned division sees it.
    const int32_t k = wrappedZeroBasedIndex(index[i]);
    subscriptsFromLinearIndex(int32_t(m), dims, k, subs);
    // Outputs past the given dimensions are all 1: with a two-element size vector and three
    // outputs, the third holds only ones.
    for (int32_t j = 0; j < outs; ++j) out[j][i] = j < m ? double(subs[j]) + 1.0 : 1.0;
  }
  dropValues(ctx, outs, 2);
  return stOk;
}

// ---------------------------------------------------------------------------
// The opcodes

namespace {

// These adapters give the handlers the table's common signature and take any argument count from
// the instruction's first operand word. Where two opcodes share a handler, a constant tells them
// apart, such as -1 for squeeze.
int32_t reshapeStep(EngineContext* c, VmStep* s) { return opReshape(c, operandWord(s, 0)); }
int32_t squeezeStep(EngineContext* c, VmStep*) { return opReshape(c, -1); }
int32_t permuteStep(EngineContext* c, VmStep*) { return opPermute(c, 0); }
int32_t ipermuteStep(EngineContext* c, VmStep*) { return opPermute(c, 1); }
int32_t sub2indStep(EngineContext* c, VmStep* s) { return opSub2ind(c, operandWord(s, 0)); }
int32_t ind2subStep(EngineContext* c, VmStep* s) { return opInd2sub(c, operandWord(s, 0)); }

int32_t diffStep(EngineContext* c, VmStep* s) { return opDiff(c, operandWord(s, 0)); }
int32_t kronStep(EngineContext* c, VmStep*) { return opKron(c); }
int32_t fliplrStep(EngineContext* c, VmStep*) { return opFliplr(c); }
int32_t flipudStep(EngineContext* c, VmStep*) { return opFlip(c, 1); }
int32_t flipdimStep(EngineContext* c, VmStep*) { return opFlip(c, 0); }
int32_t trilStep(EngineContext* c, VmStep* s) { return opTriangle(c, 'l', operandWord(s, 0)); }
int32_t triuStep(EngineContext* c, VmStep* s) { return opTriangle(c, 'u', operandWord(s, 0)); }
int32_t rot90Step(EngineContext* c, VmStep* s) { return opRot90(c, operandWord(s, 0)); }
int32_t diagStep(EngineContext* c, VmStep* s) { return opDiag(c, operandWord(s, 0)); }
int32_t repmatStep(EngineContext* c, VmStep* s) { return opRepmat(c, operandWord(s, 0)); }

}  // namespace

// Each entry is stored under its opcode number, replacing whatever handler was there. A new opcode
// of this group needs both an adapter above and a line here.
void registerReshapeOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;

  h[RUX_op_reshape] = &reshapeStep;
  h[RUX_op_squeeze] = &squeezeStep;
  h[RUX_op_permute] = &permuteStep;
  h[RUX_op_ipermute] = &ipermuteStep;
  h[RUX_op_sub2ind] = &sub2indStep;
  h[RUX_op_ind2sub] = &ind2subStep;

  h[RUX_op_diff] = &diffStep;
  h[RUX_op_kron] = &kronStep;
  h[RUX_op_fliplr] = &fliplrStep;
  h[RUX_op_flipud] = &flipudStep;
  h[RUX_op_flipdim] = &flipdimStep;
  h[RUX_op_tril] = &trilStep;
  h[RUX_op_triu] = &triuStep;
  h[RUX_op_rot90] = &rot90Step;
  h[RUX_op_diag] = &diagStep;
  h[RUX_op_repmat] = &repmatStep;
}
