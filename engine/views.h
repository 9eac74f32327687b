// Read-only views of variables on the value stack.
//
// Reading a large array variable (getvar) does not copy its data onto the
// data stack: it pushes a view, a reading VariableRef {0x08, 4, 1} to the
// whole variable whose words name the variable's heap block. The handlers
// that know views (the dispatch table marks them, OpcodeDispatch::readsViews)
// read the block where it lies through the typed views (describeValue
// resolves a view to its block) and never write into it. Everything else sees
// copies: before the machine runs an instruction that does not know views,
// takes the error path, switches threads, runs a pending call or returns, it
// materializes every view (copies the block's data into the view's place on
// the stack), so a view never outlives the stretch of instructions that read
// it, and no variable can change while a view of it is alive except through
// setvar, which materializes the views of the block it is about to change.
// An in-place change of a value (a conversion, realPart, makeComplex) first
// makes the value its own (ownValueAt): copy on write.
//
// Only numeric, char and logical arrays of at least kViewMinUnits units are
// read through views; smaller values and lists are copied as they always
// were. Nothing is allocated and no block is shared: a view is four units on
// the data stack, the variable stays the only owner of its block.
//
// ctx->viewFloor is the descriptor word of the deepest view that may be
// alive (-1: none). Views are only pushed above it, and nothing below a live
// view is removed while the view stays, so every view lies at or above it.
#pragma once
#include <cstdint>
#include <climits>

#include "engine/context.h"
#include "engine/value.h"

// Units from which getvar pushes a view instead of a copy.
constexpr int64_t kViewMinUnits = 32;
// A view (four units) is smaller than what it stands for.
static_assert(kViewMinUnits > 4);
// w2 of a view's descriptor (a VariableRef has 0).
constexpr int32_t kViewMark = 1;

inline bool isViewHeader(const ValueHeader* h) { return h->flags == vfLink && h->w1 == 4 && h->w2 == kViewMark; }
// Whether views may be alive on the stack.
inline bool viewsAlive(const EngineContext* ctx) { return ctx->viewFloor >= 0; }

// A variable block (heap index) that getvar reads through a view: a numeric,
// char or logical array of at least kViewMinUnits units.
bool readsThroughView(EngineContext* ctx, int32_t block);

// Pushes a view of variable k's block (the caller has checked it with
// readsThroughView). 2 or 4 (raised naming k) without room.
[[nodiscard]] int32_t pushVariableView(EngineContext* ctx, int32_t k, int32_t block);

// The descriptor of the value at depth as readers see it: a view's is that
// of the variable it reads.
const ValueHeader* readHeaderAt(EngineContext* ctx, int32_t depth);

// The heap block a view's data words name.
int32_t viewBlock(const uint64_t* viewData);
// The descriptor and data a view stands for: its block's ValueHeader and data.
void resolveView(EngineContext* ctx, const uint64_t* viewData, ValueHeader** header, uint64_t** data);

// Replaces every view at depths fromDepth to toDepth by a copy of its
// variable's value; the values above move up. stDataOverflowVar (raised
// naming the variable of the deepest view) when the copies do not fit; the
// stack is then unchanged. The floor is cleared when no view is left.
[[nodiscard]] int32_t materializeViews(EngineContext* ctx, int32_t fromDepth = 0, int32_t toDepth = INT32_MAX);

// Makes the value at depth its own before it is changed in place: a view
// there becomes a copy (materializeViews' statuses); other values are left.
[[nodiscard]] int32_t ownValueAt(EngineContext* ctx, int32_t depth);

// Materializes the views at fromDepth and below that read heap block
// `block`, which is about to change or be freed (the values above are left).
[[nodiscard]] int32_t releaseViewsOfBlock(EngineContext* ctx, int32_t block, int32_t fromDepth = 1);

// ---------------------------------------------------------------------------
// Results that take their operands' place

// Where an element-wise operation writes a real rows x cols double matrix
// that replaces the `operands` values on top, without moving it afterwards:
// - into the variable that the next instruction (setvar k) assigns it to:
//   its block when that has the size (also when an operand is a view of it),
//   else a new block; setvar is then skipped;
// - else on the stack where the deepest operand's data start.
// The operation computes element i from elements i of its operands, in
// increasing order, and has read its scalar operands beforehand: an operand
// on the stack then lies at or after the result element it gives, so nothing
// is overwritten before it has been read. It must never fail once it writes.
struct ResultSpace {
  double* out = nullptr;
  int32_t* where = nullptr;  // the assigned variable's value word, or null
  int32_t block = 0;         // its block receiving the result
  int32_t oldBlock = 0;      // its block before, freed at the end when another
  int32_t rows = 0, cols = 0;
  int64_t start = 0;  // data unit of the result on the stack
  int32_t operands = 0;
};
// stDataOverflow (the stack unchanged) when a push of the result above the
// operands would not fit: the room test stays the one of the push.
[[nodiscard]] int32_t reserveResultSpace(EngineContext* ctx, const int16_t* next, int32_t rows, int32_t cols,
                                         int32_t operands, ResultSpace* r);
// Removes the operands and leaves the result: on the stack in their place,
// or in its variable (next then points past the setvar).
void finishResult(EngineContext* ctx, const ResultSpace& r, const int16_t** next);
