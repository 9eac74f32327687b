// Ranges of for loops, the iteration of other values, and switch cases.
//
// The compiler turns `for v = a:b` and `for v = a:s:b` into `makevec`, which
// leaves a range vector, and a loop headed by `getcount`, which pushes the
// next element or ends the loop; `for v = x` over any other value is headed
// by `getfor`; an empty loop body over a range can be replaced by
// `discardcount`; each `case` of a switch is tested by `jumpifdiff`.
//
// A loop over a double range runs exactly as many times as the range value
// a:s:b has elements, and gives the same elements (start, then repeated
// additions of the step): `for k = 0:0.1:0.3` runs 4 times, as
// numel(0:0.1:0.3) is 4. A range that cannot be built as a value because of
// its count fails the same way in a loop (1:0:5 and 1:Inf answer 53); a range
// without elements (5:1, 1:0:1, 3:0:1) runs no iteration and leaves the loop
// variable as it was. Integer ranges step in the class's width and stop
// without wrapping; a zero integer step answers 3, as the range value does.
//
// Range vector left by makevec (internal; nothing but the loop opcodes reads
// it):
//   - double ranges: a 1 x 4 plain row [next, step, stop, remaining]; for a
//     complex range a complex 1 x 4 row whose real parts are those and whose
//     imaginary parts are [next, step, stop, 0];
//   - integer ranges (after class unification): a 1 x 2 [start, stop] or
//     1 x 3 [start, step, stop] array of the class, or 1 x 4 for an unsigned
//     class with a negative signed step (the fourth element only marks the
//     decreasing direction).
// getcount and discardcount also accept the plain double forms 1 x 2
// [start, stop] and 1 x 3 [start, step, stop]; a zero or NaN step there ends
// the loop at once.
//
// getfor keeps its iteration number in bits 6 and up of the iterated value's
// flags word (64 per step); tests of the value's kind mask with vfKindMask.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/stack.h"

// Element count of the double range start:step:stop as the range value has
// it: f = (stop - start + step) / step; stObjTooLarge when f exceeds
// 2147483647 (a zero step towards stop, an infinite bound); otherwise
// floor(f x (1 + 1000 ulp)), 0 when below 1 or not a number.
[[nodiscard]] int32_t doubleRangeCount(double start, double stop, double step, int32_t* count);

// Element count of the complex range a:s:b: 1 when a equals b or the step
// does not advance along b - a; 0 when it moves away (or is not a number);
// otherwise the number of steps whose projection on b - a stays within
// |b - a|, counted by walking the additions. 53 past 0x70000000 elements.
[[nodiscard]] int32_t complexRangeCount(double aRe, double aIm, double bRe, double bIm, double sRe, double sIm,
                                        int32_t* count);

// makevec n (2 or 3): the top n values a, [s,] b (b on top) become the range
// vector. stWrongTypeArg when the classes cannot be unified (objects),
// stWrongType for non-scalar doubles and single bounds, stNonScalarArg for an
// integer bound with other than one element, 53 as doubleRangeCount, 3 for a
// zero integer step or no room, stStackOverflow, stIllegal for another n.
[[nodiscard]] int32_t opMakevec(EngineContext* ctx, int32_t n);

// getcount on the range vector on top: pushes the next element and advances
// the vector, or sets finished (nothing pushed). stWrongType for single vectors
// and other values, stBadSize for a vector of another size, stStackOverflow,
// stDataOverflow.
[[nodiscard]] int32_t opGetcount(EngineContext* ctx, bool* finished);

// getcount on the plain real double range [next, step, stop, remaining]
// whose four units v are the top value's data: with an element remaining,
// next is pushed (stStackOverflow or stDataOverflow without room, nothing
// changed) and the range advanced; otherwise finished is set.
[[nodiscard]] inline int32_t stepDoubleRange(EngineContext* ctx, uint64_t* v, bool* finished) {
  double x, step, remaining;
  std::memcpy(&remaining, v + 3, sizeof remaining);
  if (!(remaining >= 1)) {
    *finished = true;
    return stOk;
  }
  std::memcpy(&x, v, sizeof x);
  if (int32_t st = pushRealScalar(ctx, x)) return st;
  std::memcpy(&step, v + 1, sizeof step);
  x = x + step;
  remaining = remaining - 1;
  std::memcpy(v, &x, sizeof x);
  std::memcpy(v + 3, &remaining, sizeof remaining);
  return stOk;
}
// The top value is such a range (descriptor {0, 1, 4}); its data then are
// the last four units.
inline bool topIsDoubleRange(const EngineContext* ctx) {
  if (ctx->descUsed < 3) return false;
  const int32_t* w = ctx->descBase + ctx->descUsed - 3;
  return w[0] == 0 && w[1] == 1 && w[2] == 4;
}

// getfor on the iterated value on top: counts the step in the value's flags
// and pushes element k of a plain list, column k of a matrix or array
// (x(:, k, :, ...) for N-d arrays and cell arrays), or sets finished when
// there is none. stWrongTypeArg for values that cannot be iterated (structures,
// objects, function values, ...), 53 past 33554431 steps, 1, 3.
[[nodiscard]] int32_t opGetfor(EngineContext* ctx, bool* finished);

// discardcount: the range vector on top is replaced by the value the loop
// variable would have been left with (the last element), or by Void when the
// range has no element, so that the following setvar leaves the variable
// unchanged.
[[nodiscard]] int32_t opDiscardcount(EngineContext* ctx);

// jumpifdiff: the case value on top is compared with the switch value below
// it and removed (in every outcome); match tells whether the case applies.
// stWrongType and stBadSize for switch and case values that cannot be compared.
[[nodiscard]] int32_t opJumpifdiff(EngineContext* ctx, bool* match);
