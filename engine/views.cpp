#include "engine/views.h"

#include <cstdint>
#include <cstring>

#include "engine/errors.h"
#include "engine/heap.h"
#include "engine/opcodes.h"
#include "engine/refops.h"
#include "engine/stack.h"
#include "engine/varops.h"

namespace {

inline const int32_t* viewWords(const uint64_t* data) { return reinterpret_cast<const int32_t*>(data); }

inline int32_t* blockHead(EngineContext* ctx, int32_t block) {
  return reinterpret_cast<int32_t*>(heapBlock(ctx, block));
}

// Units of the value a view stands for.
int64_t viewedUnits(EngineContext* ctx, const uint64_t* viewData) {
  const int32_t* w = blockHead(ctx, viewBlock(viewData));
  return valueUnits(w[0], w[1], w[2]);
}

// Materializes the views at depths fromDepth to toDepth (down to the
// floor); with block > 0 only those of that heap block. One walk down from the top
// finds the views and what their copies add; a second moves each value up by
// what the copies below it add (the top first, so that nothing is
// overwritten before it has moved) and writes each copy in its view's place.
int32_t materialize(EngineContext* ctx, int32_t fromDepth, int32_t toDepth, int32_t block) {
  if (!viewsAlive(ctx)) return stOk;
  const int32_t floor = ctx->viewFloor;
  int64_t extra = 0;
  int32_t deepestVariable = -1;
  bool anyLeft = false;
  auto selected = [&](int32_t depth, const ValueHeader* h, const uint64_t* data) {
    return depth >= fromDepth && depth <= toDepth && isViewHeader(h) && (block <= 0 || viewBlock(data) == block);
  };
  {
    int64_t top = ctx->dataTop;
    int32_t depth = 0;
    for (int32_t w = ctx->descUsed - 3; w >= floor && w >= 0; w -= 3, ++depth) {
      const auto* h = reinterpret_cast<const ValueHeader*>(ctx->descBase + w);
      top -= valueUnits(*h);
      const uint64_t* data = ctx->dataBase + top;
      if (selected(depth, h, data)) {
        extra += viewedUnits(ctx, data) - 4;
        deepestVariable = viewWords(data)[vrVariableIndex];
      } else if (isViewHeader(h)) {
        anyLeft = true;
      }
    }
  }
  if (extra > 0 && !dataRoom(ctx, extra)) return raiseError(ctx, stDataOverflowVar, deepestVariable, 0, -1, nullptr);

  if (extra == 0) {
    if (!anyLeft) ctx->viewFloor = -1;
    return stOk;
  }
  int64_t shift = extra;
  int64_t top = ctx->dataTop;
  int32_t depth = 0;
  // Each selected view adds more than nothing, so nothing below the last
  // one moves.
  for (int32_t w = ctx->descUsed - 3; w >= floor && w >= 0 && shift > 0; w -= 3, ++depth) {
    auto* h = reinterpret_cast<ValueHeader*>(ctx->descBase + w);
    const int64_t units = valueUnits(*h);
    top -= units;
    uint64_t* data = ctx->dataBase + top;
    if (selected(depth, h, data)) {
      const int32_t b = viewBlock(data);
      const int32_t* head = blockHead(ctx, b);
      const int64_t full = valueUnits(head[0], head[1], head[2]);
      shift -= full - 4;
      std::memcpy(data + shift, heapBlock(ctx, b) + 2, size_t(full) * sizeof(uint64_t));
      h->flags = head[0];
      h->w1 = head[1];
      h->w2 = head[2];
    } else {
      copyUnitsUp(data + shift, data, units);
    }
  }
  ctx->dataTop += int32_t(extra);
  if (!anyLeft) ctx->viewFloor = -1;
  return stOk;
}

}  // namespace

bool readsThroughView(EngineContext* ctx, int32_t block) {
  const int32_t* w = blockHead(ctx, block);
  const int32_t kind = w[0] & vfKindMask;
  if (kind == 0) {
    if (w[1] < 0 || w[2] < 0) return false;
  } else if (kind != vfTyped || (w[2] != bkNumericArray && w[2] != bkCharArray && w[2] != bkLogicalArray)) {
    return false;
  }
  return valueUnits(w[0], w[1], w[2]) >= kViewMinUnits;
}

int32_t pushVariableView(EngineContext* ctx, int32_t k, int32_t block) {
  if (int32_t st = pushRoom(ctx, 4)) return raiseError(ctx, roomStatusForVariable(st), k, 0, -1, nullptr);
  const int32_t at = ctx->descUsed;
  uint64_t* data = nullptr;
  int32_t st = pushBlockValue(ctx, vfLink, 4, kViewMark, &data);
  if (st != stOk) return st;
  // A reading reference to the whole variable, so that the queries that
  // know references read it as the variable's value.
  const int32_t words[kVariableRefWords] = {0, kVariableRefTag, -1, block, 0, 0, k, vmExisting};
  std::memcpy(data, words, sizeof words);
  if (ctx->viewFloor < 0 || at < ctx->viewFloor) ctx->viewFloor = at;
  return stOk;
}

int32_t viewBlock(const uint64_t* viewData) { return viewWords(viewData)[vrBase]; }

const ValueHeader* readHeaderAt(EngineContext* ctx, int32_t depth) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (isViewHeader(h)) resolveView(ctx, data, &h, nullptr);
  return h;
}

void resolveView(EngineContext* ctx, const uint64_t* viewData, ValueHeader** header, uint64_t** data) {
  const int32_t b = viewBlock(viewData);
  ORV_INVARIANT(b > 0 && b < ctx->heapCells && *heapHeaderAt(ctx, b - 1) >= 2);  // a view outlived its block
  if (header) *header = reinterpret_cast<ValueHeader*>(heapBlock(ctx, b));
  if (data) *data = heapBlock(ctx, b) + 2;
}

int32_t materializeViews(EngineContext* ctx, int32_t fromDepth, int32_t toDepth) {
  return materialize(ctx, fromDepth, toDepth, 0);
}

int32_t ownValueAt(EngineContext* ctx, int32_t depth) {
  if (!viewsAlive(ctx) || !hasValues(ctx, int64_t(depth) + 1)) return stOk;
  if (!isViewHeader(valueHeaderAt(ctx, depth))) return stOk;
  // Only this view: the others stay views (those above move up with it).
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  return materialize(ctx, depth, depth, viewBlock(data));
}

int32_t releaseViewsOfBlock(EngineContext* ctx, int32_t block, int32_t fromDepth) {
  if (!viewsAlive(ctx) || block <= 0) return stOk;
  return materialize(ctx, fromDepth, INT32_MAX, block);
}

// ---------------------------------------------------------------------------
// Results in their operands' place

namespace {

// The assigned variable's block: the old one when it has the size, else a
// new one (0 when none can be had; the result then goes to the stack).
int32_t assignedBlock(EngineContext* ctx, int32_t* where, int32_t cells, int32_t* old) {
  *old = *where > 0 && *where < ctx->heapCells && *heapHeaderAt(ctx, *where - 1) > 0 ? *where : 0;
  if (*old && (blockHead(ctx, *old)[0] & vfLink)) return 0;  // a damaged link: setvar says so
  if (*old && variableBlockCells(ctx, *old) == cells) return *old;
  int32_t b = 0;
  return allocVariableBlock(ctx, cells, &b) == stOk ? b : 0;
}

}  // namespace

int32_t reserveResultSpace(EngineContext* ctx, const int16_t* next, int32_t rows, int32_t cols, int32_t operands,
                           ResultSpace* r) {
  *r = ResultSpace{};
  r->rows = rows < 0 ? 0 : rows;
  r->cols = cols < 0 ? 0 : cols;
  if (r->rows == 0 || r->cols == 0) r->rows = r->cols = 0;
  r->operands = operands;
  const int64_t units = int64_t(r->rows) * r->cols;
  if (units + 2 > INT32_MAX) return stDataOverflow;
  // The room test stays that of a result pushed above the operands, so that
  // an operation fails where it always failed.
  if (!descriptorRoom(ctx) || !dataRoom(ctx, units, srMayFill)) return stDataOverflow;
  int32_t* where = next ? assignedValueWord(ctx, next) : nullptr;
  if (where) {
    // Views of the variable below the operands keep its old value.
    if (*where > 0 && releaseViewsOfBlock(ctx, *where, operands) != stOk) where = nullptr;
  }
  if (where) {
    const int32_t block = assignedBlock(ctx, where, int32_t(units + 2), &r->oldBlock);
    if (block > 0) {
      r->where = where;
      r->block = block;
      r->out = reinterpret_cast<double*>(heapBlock(ctx, block) + 2);
      return stOk;
    }
  }
  r->start = ctx->dataTop - topValuesUnits(ctx, operands);
  r->out = reinterpret_cast<double*>(ctx->dataBase + r->start);
  return stOk;
}

void finishResult(EngineContext* ctx, const ResultSpace& r, const int16_t** next) {
  if (r.where) {
    int32_t* w = blockHead(ctx, r.block);
    w[0] = 0;
    w[1] = r.rows;
    w[2] = r.cols;
    w[3] = 0;
    dropValues(ctx, 0, r.operands);
    if (r.oldBlock && r.oldBlock != r.block) freeVariableBlock(ctx, r.oldBlock);
    *r.where = r.block;
    *next += instructionLength(*next);
    return;
  }
  ctx->descUsed -= 3 * r.operands;
  ctx->dataTop = int32_t(r.start);
  writeDescriptor(ctx, 0, r.rows, r.cols);
  ctx->dataTop += r.rows * r.cols;
}
