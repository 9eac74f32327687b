// The value stack: descriptors on the DescriptorStack, data units on the
// DataStack, both addressed by depth (0 = top). Every push tests for room
// before it writes, so a failed push leaves both stacks unchanged.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/invariant.h"

// The stack holds at least n values.
inline bool hasValues(const EngineContext* ctx, int64_t n) { return n >= 0 && 3 * n <= ctx->descUsed; }

// Room on the two stacks. Every push asks stackRoom, which knows two rules:
// - srKeepFree: the push fails when it would bring the fill to or past the
//   capacity, so the last word or unit stays free. Descriptor pushes of one
//   value, the scalar pushes and the array-block pushes keep this rule.
// - srMayFill: the push fails only past the capacity and may fill the stack
//   exactly: pushNewMatrix's data, pickValues, deserializeValue, the copy of
//   a list element, frames and code blocks, scratch space at the far end.
// A caller names its rule where it is not srKeepFree.
enum StackRoomRule : int32_t { srKeepFree = 0, srMayFill = 1 };

// `need` more words or units fit onto a stack filled to `fill` of `capacity`.
inline bool stackRoom(int64_t fill, int64_t need, int64_t capacity, StackRoomRule rule) {
  return rule == srMayFill ? fill + need <= capacity : fill + need < capacity;
}
// Room for `words` more words on the DescriptorStack (frames, stubs).
inline bool descriptorWordRoom(const EngineContext* ctx, int64_t words, StackRoomRule rule) {
  return stackRoom(ctx->descUsed, words, ctx->descCapacity, rule);
}
// Room for `values` more descriptors.
inline bool descriptorRoom(const EngineContext* ctx, int64_t values = 1, StackRoomRule rule = srKeepFree) {
  return descriptorWordRoom(ctx, 3 * values, rule);
}
// Room for `units` more data units.
inline bool dataRoom(const EngineContext* ctx, int64_t units, StackRoomRule rule = srKeepFree) {
  return stackRoom(ctx->dataTop, units, ctx->dataCapacity, rule);
}
// The room test of a push of one value with `units` data units: stackOverflow
// when its descriptor does not fit, else dataOverflow when its data do not.
[[nodiscard]] inline int32_t pushRoom(const EngineContext* ctx, int64_t units,
                                      StackRoomRule dataRule = srKeepFree) {
  if (!descriptorRoom(ctx)) return stStackOverflow;
  if (!dataRoom(ctx, units, dataRule)) return stDataOverflow;
  return stOk;
}
// A failed room test as the status that names a variable (its detailed text
// says which variable's value did not fit).
[[nodiscard]] inline int32_t roomStatusForVariable(int32_t st) {
  return st == stStackOverflow ? stStackOverflowVar : stDataOverflowVar;
}
// Appends a descriptor (the caller has tested for room).
inline void writeDescriptor(EngineContext* ctx, int32_t flags, int32_t w1, int32_t w2) {
  ORV_INVARIANT(ctx->descUsed + 3 <= ctx->descCapacity);
  int32_t* w = ctx->descBase + ctx->descUsed;
  w[0] = flags;
  w[1] = w1;
  w[2] = w2;
  ctx->descUsed += 3;
}

// Descriptor and data of the value at a depth (the caller has checked the
// depth; the checked builds test it again).
ValueHeader* valueHeaderAt(EngineContext* ctx, int32_t depth);
uint64_t* valueDataAt(EngineContext* ctx, int32_t depth);
// Both at once, walking the stack once.
void locateValue(EngineContext* ctx, int32_t depth, ValueHeader** header, uint64_t** data);
// Data units of the top n values together.
int64_t topValuesUnits(EngineContext* ctx, int32_t n);

// Normalise a dimension request: negatives count as 0, any 0 gives 0 x 0,
// trailing 1s beyond the second dimension are dropped, one dimension n is
// n x 1, none is 1 x 1. Answers stOutOfRangeArg for more than 16 dimensions.
[[nodiscard]] int32_t normalizeDims(int32_t ndims, const int32_t* dims, int32_t* outNdims, uint32_t* outDims);

// Push a value of `units` data units with the given descriptor (room rule
// srKeepFree); data points to its first unit.
[[nodiscard]] int32_t pushBlockValue(EngineContext* ctx, int32_t flags, int32_t units, int32_t w2, uint64_t** data);

[[nodiscard]] int32_t pushEmpty(EngineContext* ctx);
[[nodiscard]] int32_t pushVoid(EngineContext* ctx);
[[nodiscard]] int32_t pushToken(EngineContext* ctx, int32_t n);
int32_t getToken(EngineContext* ctx, int32_t depth, int32_t* n);
// A plain real 1 x 1 double (inline: the commonest push of scalar code).
[[nodiscard]] inline int32_t pushRealScalar(EngineContext* ctx, double x) {
  if (int32_t st = pushRoom(ctx, 1)) return st;
  std::memcpy(ctx->dataBase + ctx->dataTop, &x, 8);
  ctx->dataTop += 1;
  writeDescriptor(ctx, 0, 1, 1);
  return stOk;
}
[[nodiscard]] int32_t pushInf(EngineContext* ctx);
[[nodiscard]] int32_t pushNaN(EngineContext* ctx);
[[nodiscard]] int32_t pushLogicalScalar(EngineContext* ctx, int32_t v);
[[nodiscard]] int32_t pushComplexScalar(EngineContext* ctx, double re, double im);
[[nodiscard]] int32_t pushZeroMatrix(EngineContext* ctx, int32_t rows, int32_t cols, bool complex);

[[nodiscard]] int32_t pushNewMatrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im);
[[nodiscard]] int32_t pushNewDoubleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** re,
                                         double** im);
[[nodiscard]] int32_t pushNewSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** re,
                                         float** im);
[[nodiscard]] int32_t pushNewTypedArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t elementSize,
                                        int32_t isUnsigned, void** data);
[[nodiscard]] int32_t pushNewCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint16_t** data);
[[nodiscard]] int32_t pushNewLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint8_t** data);

[[nodiscard]] int32_t popMatrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im);
[[nodiscard]] int32_t getPlainMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re,
                                     double** im);
[[nodiscard]] int32_t popRealScalar(EngineContext* ctx, double* x);
[[nodiscard]] int32_t getRealScalar(EngineContext* ctx, int32_t depth, double* x);
[[nodiscard]] int32_t popComplexScalar(EngineContext* ctx, double* re, double* im);
[[nodiscard]] int32_t popInteger(EngineContext* ctx, int32_t* n);
[[nodiscard]] int32_t getBoolean(EngineContext* ctx, int32_t depth, bool* b);
[[nodiscard]] int32_t popBoolean(EngineContext* ctx, bool* b);
[[nodiscard]] int32_t popCondition(EngineContext* ctx, bool* b);

void dropValues(EngineContext* ctx, int32_t keep, int32_t n);
void rollValues(EngineContext* ctx, int32_t n, int32_t k);
void reverseValues(EngineContext* ctx, int32_t n);
[[nodiscard]] int32_t pickValues(EngineContext* ctx, int32_t depth, int32_t n);
[[nodiscard]] int32_t transposeTyped(EngineContext* ctx);
void getStackDepth(EngineContext* ctx, int32_t* words);

[[nodiscard]] int32_t reserveScratch(EngineContext* ctx, int32_t units, void** pointer);
// Scratch space is at most this many bytes, so that an array laid over all
// of it (one element per byte at most) stays within the element limit.
constexpr int64_t kMaxScratchBytes = kMaxArrayElements;
void freeDataSpace(EngineContext* ctx, int32_t* bytes, void** pointer);
[[nodiscard]] int32_t reserveCharArray(EngineContext* ctx, int32_t* n, char** buffer);
[[nodiscard]] int32_t finishCharArray(EngineContext* ctx, int32_t len);
[[nodiscard]] int32_t reserveWideCharArray(EngineContext* ctx, int32_t* n, uint16_t** buffer);
[[nodiscard]] int32_t finishWideCharArray(EngineContext* ctx, int32_t len);
[[nodiscard]] int32_t reserveUtf8Buffer(EngineContext* ctx, int32_t* n, char** buffer);

// Copy units between stack positions (overlap-safe in the direction given).
void copyUnitsDown(uint64_t* dst, const uint64_t* src, int64_t n);
void copyUnitsUp(uint64_t* dst, const uint64_t* src, int64_t n);
