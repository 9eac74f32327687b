// Concatenation: horzcat and vertcat of two values, cat along any
// dimension, and the joining of lists into cell arrays.
#include <cstring>

#include "engine/convert.h"
#include "engine/index.h"
#include "engine/list.h"
#include "engine/typed.h"
#include "ops/array_util.h"
#include "ops/arrays.h"

using namespace arrays;

void copyBlocks(const uint64_t* src, int64_t srcStride, uint64_t* dst, int64_t dstStride, int64_t count,
                int64_t n) {
  for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, size_t(n) * 8);
}

namespace {

// ---------------------------------------------------------------------------
// Two plain double matrices

struct PlainOperand {
  ValueHeader* h;
  uint64_t* data;
  int64_t rows, cols;
  bool complex;
  const uint64_t* re() const { return data; }
  const uint64_t* im() const { return complex ? data + rows * cols : nullptr; }
};

PlainOperand plainAt(EngineContext* ctx, int32_t depth) {
  PlainOperand p{};
  locateValue(ctx, depth, &p.h, &p.data);
  p.rows = p.h->w1;
  p.cols = p.h->w2;
  p.complex = (p.h->flags & vfComplex) != 0;
  return p;
}

int32_t joinPlainVertically(EngineContext* ctx) {
  PlainOperand a = plainAt(ctx, 1), b = plainAt(ctx, 0);
  if (b.rows == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  if (a.rows == 0) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (a.cols != b.cols) return stIncompSize;
  if (!a.complex && !b.complex) {
    // Row-by-row storage: A's data followed by B's are the joined matrix.
    a.h->w1 = int32_t(a.rows + b.rows);
    ctx->descUsed -= 3;
    return stOk;
  }
  const int64_t rows = a.rows + b.rows;
  if (rows > INT32_MAX) return stDataOverflow;
  int32_t st = pushZeroMatrix(ctx, int32_t(rows), int32_t(a.cols), true);
  if (st != stOk) return st;
  double* out = reinterpret_cast<double*>(valueDataAt(ctx, 0));
  const int64_t na = a.rows * a.cols, nb = b.rows * b.cols, n = na + nb;
  std::memcpy(out, a.re(), size_t(na) * 8);
  std::memcpy(out + na, b.re(), size_t(nb) * 8);
  if (a.complex) std::memcpy(out + n, a.im(), size_t(na) * 8);
  if (b.complex) std::memcpy(out + n + na, b.im(), size_t(nb) * 8);
  dropValues(ctx, 1, 2);
  return stOk;
}

int32_t joinPlainHorizontally(EngineContext* ctx) {
  PlainOperand a = plainAt(ctx, 1), b = plainAt(ctx, 0);
  if (b.cols == 0) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  if (a.cols == 0) {
    dropValues(ctx, 1, 1);
    return stOk;
  }
  if (a.rows != b.rows) return stIncompSize;
  const bool complex = a.complex || b.complex;
  if (!complex && a.rows == 1) {
    a.h->w2 = int32_t(a.cols + b.cols);
    ctx->descUsed -= 3;
    return stOk;
  }
  const int64_t cols = a.cols + b.cols;
  if (cols > INT32_MAX) return stDataOverflow;
  int32_t st = pushZeroMatrix(ctx, int32_t(a.rows), int32_t(cols), complex);
  if (st != stOk) return st;
  uint64_t* out = valueDataAt(ctx, 0);
  const int64_t n = a.rows * cols;
  copyBlocks(a.re(), a.cols, out, cols, a.rows, a.cols);
  copyBlocks(b.re(), b.cols, out + a.cols, cols, b.rows, b.cols);
  if (a.complex) copyBlocks(a.im(), a.cols, out + n, cols, a.rows, a.cols);
  if (b.complex) copyBlocks(b.im(), b.cols, out + n + a.cols, cols, b.rows, b.cols);
  dropValues(ctx, 1, 2);
  return stOk;
}

// Joins the top n values along dimension dim (1 to 16) as cat does; below
// (0 or 1) more values under them, the dimension argument of cat, go with
// them.
int32_t joinValues(EngineContext* ctx, int32_t dim, int32_t n, int32_t below);

int32_t joinPair(EngineContext* ctx, bool vertical) {
  if (!hasValues(ctx, 2)) return stIllegal;
  const ValueHeader* a = valueHeaderAt(ctx, 1);
  const ValueHeader* b = valueHeaderAt(ctx, 0);
  if (isPlain(a) && isPlain(b)) return vertical ? joinPlainVertically(ctx) : joinPlainHorizontally(ctx);
  if (!isArrayBlock(b) && !isArrayBlock(a) && !isOrdinaryList(b)) return stWrongTypeArg;
  return joinValues(ctx, vertical ? 1 : 2, 2, 0);
}

// ---------------------------------------------------------------------------
// cat

// One operand as the joining sees it, after the class conversion: a view
// of the class of cls (integers of its element size); stWrongType otherwise.
int32_t readOperand(EngineContext* ctx, int32_t depth, const ArrayPlanes& cls, ArrayPlanes* op) {
  if (readArray(ctx, depth, op) != stOk || op->kind != cls.kind || op->elementSize != cls.elementSize)
    return stWrongType;
  return stOk;
}

// Non-empty as the starting operand: more than two dimensions or a nonzero
// first dimension.
inline bool startsShape(const ArrayPlanes& op) { return op.ndims > 2 || op.dims[0] != 0; }
// Skipped among the later operands: 2-D with 0 rows or 0 columns.
inline bool skipped(const ArrayPlanes& op) { return op.ndims == 2 && (op.dims[0] == 0 || op.dims[1] == 0); }

// Appends the elements of the top value b to those of a, the value below it,
// in a's own block, when the joined array is a's elements followed by b's:
// two real operands of one class, joined along their slowest dimension of
// more than one element (rows joined side by side, matrices one above the
// other), with the result keeping a's number of dimensions. b's block is
// taken over by the grown a; nothing else moves. False (and nothing done)
// for any other pair.
bool appendInPlace(EngineContext* ctx, const ArrayPlanes& a, const ArrayPlanes& b, int32_t rnd, const int64_t* rdims,
                   int32_t k) {
  if (a.im || b.im || rnd != a.ndims) return false;
  DimensionSplit whole{};
  int32_t dims[kMaxDims];
  int64_t count = 1;
  for (int32_t i = 0; i < rnd; ++i) {
    dims[i] = int32_t(rdims[i]);
    count *= rdims[i];
  }
  if (count > kMaxArrayElements) return false;
  int32_t along = k;
  dimensionSplit(rnd, dims, &along, &whole);
  if (whole.outer != 1) return false;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, 1, &h, &data);
  const int64_t es = a.elementSize;
  const int64_t bytes = count * es;
  uint8_t* end = a.re + a.count * es;
  std::memmove(end, b.re, size_t(b.count * es));
  int64_t units;
  if (isPlain(h)) {
    units = count;
    h->w1 = dims[0];
    h->w2 = dims[1];
  } else {
    const int32_t header = arrayHeaderUnits(rnd);
    units = header + unitsForBytes(bytes);
    auto* words = reinterpret_cast<uint32_t*>(data);
    for (int32_t i = 0; i < rnd; ++i) words[2 + i] = uint32_t(dims[i]);
    uint8_t* tail = reinterpret_cast<uint8_t*>(data + header) + bytes;
    std::memset(tail, 0, size_t(reinterpret_cast<uint8_t*>(data + units) - tail));
    h->w1 = int32_t(units);
  }
  ctx->dataTop = int32_t(data - ctx->dataBase + units);
  ctx->descUsed -= 3;
  return true;
}

// Joins the top n values (a1 deepest), all of the class cls, along dimension
// dim (1-based) into a new value pushed on top of them. When joined may be
// set and the pair can be joined in place (appendInPlace), the two operands
// become the one result instead and *joined is set.
int32_t joinArrays(EngineContext* ctx, int32_t dim, int32_t n, const ArrayPlanes& cls, bool* joined) {
  const int32_t k = dim - 1;
  // The starting operand: the first non-empty one, else the last.
  int32_t startDepth = 0;
  ArrayPlanes op;
  for (int32_t d = n - 1; d >= 0; --d) {
    int32_t st = readOperand(ctx, d, cls, &op);
    if (st != stOk) return st;
    if (startsShape(op) || d == 0) {
      startDepth = d;
      break;
    }
  }
  int32_t rnd = op.ndims;
  int64_t rdims[kMaxDims];
  for (int32_t i = 0; i < rnd; ++i) rdims[i] = op.dims[i];
  for (; rnd < dim; ++rnd) rdims[rnd] = 1;
  bool complex = op.im != nullptr;
  for (int32_t d = startDepth - 1; d >= 0; --d) {
    int32_t st = readOperand(ctx, d, cls, &op);
    if (st != stOk) return st;
    if (skipped(op)) continue;
    if (op.ndims > rnd) return stIncompSize;
    for (int32_t i = 0; i < rnd; ++i) {
      const int64_t s = i < op.ndims ? op.dims[i] : 1;
      if (i == k) rdims[i] += s;
      else if (rdims[i] != s) return stIncompSize;
    }
    if (op.im) complex = true;
  }

  const bool floating = cls.kind != akInteger;
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < rnd; ++i) {
    if (rdims[i] > INT32_MAX) return floating ? stObjTooLarge : stDataOverflow;
    dims[i] = int32_t(rdims[i]);
  }
  if (joined && n == 2 && startDepth == 1) {
    ArrayPlanes a, b;
    (void)readOperand(ctx, 1, cls, &a);  // checked above; this only reads the views again
    (void)readOperand(ctx, 0, cls, &b);
    if (!skipped(b) && appendInPlace(ctx, a, b, rnd, rdims, k)) {
      *joined = true;
      return stOk;
    }
  }
  uint8_t* outRe = nullptr;
  uint8_t* outIm = nullptr;
  int32_t st;
  if (cls.kind == akDouble) {
    double *re = nullptr, *im = nullptr;
    st = pushNewDoubleArray(ctx, rnd, dims, &re, complex ? &im : nullptr);
    outRe = reinterpret_cast<uint8_t*>(re);
    outIm = reinterpret_cast<uint8_t*>(im);
  } else if (cls.kind == akSingle) {
    float *re = nullptr, *im = nullptr;
    st = pushNewSingleArray(ctx, rnd, dims, &re, complex ? &im : nullptr);
    outRe = reinterpret_cast<uint8_t*>(re);
    outIm = reinterpret_cast<uint8_t*>(im);
  } else if (cls.isChar) {
    uint16_t* p = nullptr;
    st = pushNewCharArray(ctx, rnd, dims, &p);
    outRe = reinterpret_cast<uint8_t*>(p);
  } else if (cls.isLogical) {
    uint8_t* p = nullptr;
    st = pushNewLogicalArray(ctx, rnd, dims, &p);
    outRe = p;
  } else {
    void* p = nullptr;
    st = pushNewTypedArray(ctx, rnd, dims, cls.elementSize, cls.isUnsigned ? 1 : 0, &p);
    outRe = static_cast<uint8_t*>(p);
  }
  if (st != stOk) return st;
  int32_t total = 0;
  (void)getDims(ctx, 0, nullptr, nullptr, &total);  // checked above; this only reads the view again
  if (total == 0) return stOk;
  if (outIm == nullptr) complex = false;

  // Copy the operands in order, each into its slice along the dimension. The
  // operands now lie one deeper, below the result.
  const int64_t es = cls.elementSize;
  DimensionSplit whole{};
  int32_t along = k;
  dimensionSplit(rnd, dims, &along, &whole);
  const int64_t before = whole.inner, length = whole.length, after = whole.outer;
  int64_t offset = 0;
  for (int32_t d = startDepth; d >= 0; --d) {
    readOperand(ctx, d + 1, cls, &op);
    if (d != startDepth && skipped(op)) continue;
    DimensionSplit part{};
    int32_t opAlong = k;
    dimensionSplit(op.ndims, op.dims, &opAlong, &part);
    const int64_t len = part.length;
    if (int64_t(part.inner) * len * part.outer == 0) continue;
    const int64_t block = before * len * es;
    for (int64_t j = 0; j < after; ++j) {
      const int64_t to = before * (offset + length * j) * es;
      const int64_t from = j * block;
      std::memcpy(outRe + to, op.re + from, size_t(block));
      if (complex) {
        if (op.im) std::memcpy(outIm + to, op.im + from, size_t(block));
        else std::memset(outIm + to, 0, size_t(block));
      }
    }
    offset += len;
  }
  return stOk;
}

// Brings the top n operands to the class of the first (a1, the deepest),
// whose view cls is.
int32_t convertToFirstClass(EngineContext* ctx, int32_t n, ArrayPlanes* cls) {
  const int32_t first = n - 1;
  int32_t st = readArray(ctx, first, cls);
  if (st != stOk) return st;
  if (cls->kind != akInteger) return convertToFloat(ctx, -n, cls->kind == akSingle ? 1 : 0, nullptr);
  for (int32_t d = first - 1; d >= 0; --d) {
    st = convertToInteger(ctx, d, cls->elementSize, cls->isUnsigned ? 1 : 0);
    if (st != stOk) return st;
  }
  return stOk;
}

// cat in cell mode: the top n values are lists (plain lists and cell
// arrays), with below values (the dimension) under them; their offsets
// arrays are joined and the cells gathered once.
int32_t catLists(EngineContext* ctx, int32_t dim, int32_t n, int32_t below) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t st = cellElementOffsets(ctx, n - 1, 1);
    if (st != stOk) {
      dropValues(ctx, 0, i);
      return st;
    }
  }
  if (n == 1) {
    dropValues(ctx, 0, 1);                    // the offsets
    if (below) dropValues(ctx, 1, below);     // the dimension
    return stOk;
  }
  // The offsets are int32 arrays.
  ArrayPlanes offsets;
  offsets.kind = akInteger;
  offsets.elementSize = 4;
  int32_t st = joinArrays(ctx, dim, n, offsets, nullptr);
  if (st != stOk) {
    dropValues(ctx, 0, n);
    return st;
  }
  st = gatherCellElements(ctx, -1, 0);
  if (st != stOk) {
    dropValues(ctx, 0, n + 1);
    return st;
  }
  // Below the new cell: the operands, their offsets, the joined offsets and
  // the values below the operands.
  dropValues(ctx, 1, 2 * n + 1 + below);
  return stOk;
}

int32_t joinValues(EngineContext* ctx, int32_t dim, int32_t n, int32_t below) {
  if (isOrdinaryList(valueHeaderAt(ctx, 0))) {
    for (int32_t d = 0; d < n; ++d)
      if (!isOrdinaryList(valueHeaderAt(ctx, d))) return stWrongTypeArg;
    return catLists(ctx, dim, n, below);
  }
  for (int32_t d = 0; d < n; ++d) {
    const ValueHeader* h = valueHeaderAt(ctx, d);
    if (!isPlain(h) && !isArrayBlock(h)) return stWrongTypeArg;
  }
  if (n == 1) {
    if (below) dropValues(ctx, 1, below);
    return stOk;
  }
  ArrayPlanes cls;
  int32_t st = convertToFirstClass(ctx, n, &cls);
  if (st != stOk) return givingUp(st);
  bool joined = false;
  st = joinArrays(ctx, dim, n, cls, &joined);
  if (st != stOk) return st;
  const int32_t beneath = joined ? below : n + below;
  if (beneath) dropValues(ctx, 1, beneath);
  return stOk;
}

}  // namespace

int32_t opHorzcat(EngineContext* ctx) { return joinPair(ctx, false); }
int32_t opVertcat(EngineContext* ctx) { return joinPair(ctx, true); }

int32_t opCat(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1) return stTooFewArgin;
  if (!hasValues(ctx, nargin)) return stIllegal;
  double x = 0;
  int32_t st = getRealScalar(ctx, nargin - 1, &x);
  if (st != stOk) return givingUp(st);
  const int32_t dim = clampToInt32(x);
  if (dim < 1 || dim > kMaxDims) return stBadDim;
  const int32_t n = nargin - 1;
  if (n == 0) {
    dropValues(ctx, 0, 1);
    return pushEmpty(ctx);
  }

  return joinValues(ctx, dim, n, 1);
}
