// Direct access to the commonest operands of the machine: plain real double
// scalars (descriptor 0, 1, 1 and one data unit) and logical scalars on top
// of the value stack.
//
// Loops of scalar code spend most of their time in operators whose operands
// are two such scalars. The general operators describe each operand through
// the typed views, unify the classes, conform the shapes, push a new result
// and slide it down over the operands; for two plain real scalars all of that
// reduces to one IEEE operation on the two top data units. The operators ask
// these tests first and take the general path for everything else (other
// classes, complex values, references, lists and objects, whose overloads are
// dispatched there), so a fast path only ever sees values whose general result
// is a plain real scalar (or a logical scalar) computed by the same operation.
// A fast path that writes more than it frees tests first for the room the
// general path would need and leaves the case to it when that is missing, so
// the general path's overflow errors stand unchanged.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/convert.h"
#include "engine/heap.h"
#include "engine/stack.h"
#include "engine/value.h"

// A descriptor (three words) of a plain real 1 x 1 double.
inline bool isRealScalarDescriptor(const int32_t* w) { return w[0] == 0 && w[1] == 1 && w[2] == 1; }

// The two top values are plain real double scalars: A (depth 1) is the
// next-to-last data unit, B (the top) the last.
inline bool topTwoRealScalars(const EngineContext* ctx) {
  if (ctx->descUsed < 6) return false;
  const int32_t* w = ctx->descBase + ctx->descUsed - 6;
  return isRealScalarDescriptor(w) && isRealScalarDescriptor(w + 3);
}

// The top value is a plain real double scalar.
inline bool topIsRealScalar(const EngineContext* ctx) {
  return ctx->descUsed >= 3 && isRealScalarDescriptor(ctx->descBase + ctx->descUsed - 3);
}

// The scalar at depth 0 or 1 of two top real scalars (or at depth 0 of a top
// real scalar).
inline double topScalar(const EngineContext* ctx, int32_t depth) {
  double x;
  std::memcpy(&x, ctx->dataBase + ctx->dataTop - 1 - depth, sizeof x);
  return x;
}

// Replaces the two top real scalars by the real scalar r, stored in A's unit:
// A's descriptor stays as it is, B's descriptor and unit are dropped.
inline void replaceTopTwoScalars(EngineContext* ctx, double r) {
  std::memcpy(ctx->dataBase + ctx->dataTop - 2, &r, sizeof r);
  ctx->dataTop -= 1;
  ctx->descUsed -= 3;
}

// Data units of a logical 1 x 1 array block: a two-dimensional array header
// (class, ndims, rows, columns) and one unit holding the element byte.
constexpr int32_t kLogicalScalarUnits = 3;

// Replaces the two top real scalars by the logical scalar v, laid out as
// pushNewLogicalArray lays out a 1 x 1 logical array (the bytes behind the
// element zero). The caller has tested for the room the new value needs
// above the two operands.
inline void replaceTopTwoScalarsWithLogical(EngineContext* ctx, bool v) {
  uint64_t* p = ctx->dataBase + ctx->dataTop - 2;
  auto* words = reinterpret_cast<uint32_t*>(p);
  words[0] = ccLogical;
  words[1] = 2;
  words[2] = 1;
  words[3] = 1;
  p[2] = v ? 1 : 0;  // little-endian: the element is the unit's first byte
  ctx->dataTop += kLogicalScalarUnits - 2;
  int32_t* w = ctx->descBase + ctx->descUsed - 6;
  w[0] = vfTyped;
  w[1] = kLogicalScalarUnits;
  w[2] = bkLogicalArray;
  ctx->descUsed -= 3;
}

// The truth of the top value when it is a plain real scalar (nonzero; NaN
// counts as nonzero) or a logical 1 x 1 array, as popCondition reads it;
// false, and nothing read, for any other value.
inline bool topScalarCondition(const EngineContext* ctx, bool* cond, int32_t* units) {
  if (ctx->descUsed < 3) return false;
  const int32_t* w = ctx->descBase + ctx->descUsed - 3;
  if (isRealScalarDescriptor(w)) {
    *cond = !(topScalar(ctx, 0) == 0);
    *units = 1;
    return true;
  }
  if (w[0] == vfTyped && w[1] == kLogicalScalarUnits && w[2] == bkLogicalArray) {
    const uint64_t* p = ctx->dataBase + ctx->dataTop - kLogicalScalarUnits;
    const auto* words = reinterpret_cast<const uint32_t*>(p);
    if (words[0] != ccLogical || words[1] != 2 || words[2] != 1 || words[3] != 1) return false;
    *cond = (p[2] & 0xff) != 0;
    *units = kLogicalScalarUnits;
    return true;
  }
  return false;
}

// Pops the top value whose condition topScalarCondition read.
inline void popScalarCondition(EngineContext* ctx, int32_t units) {
  ctx->dataTop -= units;
  ctx->descUsed -= 3;
}

// The comparison of two real doubles a (A) and c (B) by the comparison
// operators' selector ('=', '~', '<', '>', 'L' for <=, 'G' for >=).
inline bool compareRealScalars(int32_t selector, double a, double c) {
  switch (selector) {
    case '=': return a == c;
    case '~': return a != c;
    case '<': return a < c;
    case '>': return c < a;
    case 'L': return a <= c;
    default: return c <= a;  // 'G'
  }
}

// mod's rule for real doubles: a itself for c = 0, else the remainder
// taken towards the sign of c.
inline double modRule(double a, double c) {
  if (c == 0) return a;
  return std::fmod(std::fmod(a, c) + c, c);
}

// The operation on two real doubles A (a) and B (c) that the arithmetic
// operators make for two plain real scalars: '+', '-', '*', '/' (A / B),
// '\\' (B / A), '%' (rem) and 'o' (mod).
inline double realScalarArithmetic(int32_t selector, double a, double c) {
  switch (selector) {
    case '+': return a + c;
    case '-': return a - c;
    case '*': return a * c;
    case '/': return a / c;
    case '\\': return c / a;
    case '%': return std::fmod(a, c);
    default: return modRule(a, c);  // 'o'
  }
}

// ---------------------------------------------------------------------------
// Plain real scalars in variable blocks
//
// A variable block (engine/frames.h) that holds a plain real double scalar
// has three cells: the descriptor {0, 1, 1} padded to two cells, then the
// unit. getvar and setvar serve such variables through these two, and so do
// the machine's own scalar steps.

// Pushes a copy of the scalar that block b holds; false, nothing pushed,
// when b is no block index, holds any other value (a link among them) or
// the copy does not fit (getvar's general path then raises the error).
inline bool pushScalarOfBlock(EngineContext* ctx, int32_t b) {
  if (b <= 0 || b >= ctx->heapCells) return false;
  const uint64_t* cells = heapBlock(ctx, b);
  if (!isRealScalarDescriptor(reinterpret_cast<const int32_t*>(cells)) || pushRoom(ctx, 1) != stOk) return false;
  ctx->dataBase[ctx->dataTop] = cells[2];
  ctx->dataTop += 1;
  writeDescriptor(ctx, 0, 1, 1);
  return true;
}

// Whether block b takes a scalar in place: a block index of a scalar's size
// (three cells) that is no link.
inline bool blockTakesScalar(EngineContext* ctx, int32_t b) {
  return b > 0 && b < ctx->heapCells && variableBlockCells(ctx, b) == 3 &&
         (reinterpret_cast<const int32_t*>(heapBlock(ctx, b))[0] & vfLink) == 0;
}

// Writes the scalar whose unit is `unit` into such a block, as setvar writes
// a block of the right size.
inline void writeScalarToBlock(EngineContext* ctx, int32_t b, uint64_t unit) {
  uint64_t* cells = heapBlock(ctx, b);
  auto* w = reinterpret_cast<int32_t*>(cells);
  w[0] = 0;
  w[1] = 1;
  w[2] = 1;
  w[3] = 0;
  cells[2] = unit;
}

// The plain real scalar on top into block b when the block takes it: written
// in place and popped. False, nothing changed, otherwise.
inline bool assignTopScalarToBlock(EngineContext* ctx, int32_t b) {
  if (!topIsRealScalar(ctx) || !blockTakesScalar(ctx, b)) return false;
  writeScalarToBlock(ctx, b, ctx->dataBase[ctx->dataTop - 1]);
  ctx->dataTop -= 1;
  ctx->descUsed -= 3;
  return true;
}

// The unit of element `index` (1-based, a single subscript counting the
// elements in their storage order) of the plain real double matrix that
// block b holds; null when b is no block index or holds anything else, or
// when index is not a whole number from 1 to the element count (the index
// engine then answers the case).
inline uint64_t* realMatrixElement(EngineContext* ctx, int32_t b, double index) {
  if (b <= 0 || b >= ctx->heapCells) return nullptr;
  uint64_t* cells = heapBlock(ctx, b);
  const auto* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != 0 || w[1] <= 0 || w[2] <= 0) return nullptr;
  const int64_t count = int64_t(w[1]) * w[2];
  if (!(index >= 1 && index <= double(count))) return nullptr;
  const int64_t k = clampToInt64(index);
  if (double(k) != index) return nullptr;
  return cells + 2 + (k - 1);
}
