// Element-wise arithmetic, sign and magnitude operators, class tests and
// numeric conversions.
//
// elementwiseBinaryOp is also the scalar path of the matrix operators: the
// product, the divisions and the matrix power call it with the two operands
// already on the stack (first operand at depth 1, second on top) and the
// selector of the element-wise operation.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/context.h"

// Element-wise binary operation on the top two values. Selectors: '+' plus,
// '-' minus, '*' times, '/' rdivide, '\\' ldivide, '%' rem, 'o' mod, '^'
// power. The result replaces both operands. Answers 0, stWrongTypeArg for an
// operand that is not numeric, char or logical (nothing changed), 20 for sizes
// that do not conform, stWrongType for rem or mod of a complex operand,
// stBadArg for a power of integer operands,
// stStackOverflow/stDataOverflow/stObjTooLarge when the result does not fit.
[[nodiscard]] int32_t elementwiseBinaryOp(EngineContext* ctx, int32_t selector);
// The same as the step of an instruction whose next instruction is at
// *next: a real double result that setvar k there assigns goes straight into
// variable k, and *next then points past that setvar.
[[nodiscard]] int32_t elementwiseBinaryStep(EngineContext* ctx, int32_t selector, const int16_t** next);

// The real power a ^ c of one element, the rule of both .^ and ^; false
// when the element needs the complex power (a negative or NaN base with a
// non-integer exponent). An infinite exponent counts as even, as for the C
// library's pow: (-1) ^ +-Inf is 1, and a negative base of magnitude above 1
// gives +Inf for +Inf and +0 for -Inf (below 1 the other way round).
inline bool realPower(double a, double c, double* out) {
  if (a >= 0) {
    *out = std::pow(a, c);
    return true;
  }
  if (std::floor(c + 0.5) != c) return false;
  if (a < 0 && std::isfinite(c) && std::fmod(c, 2.0) != 0) *out = -std::pow(std::fabs(a), c);
  else *out = std::pow(std::fabs(a), c);
  return true;
}

// (aRe + i aIm) ^ (bRe + i bIm) of two complex doubles.
void complexPowScalar(double aRe, double aIm, double bRe, double bIm, double* re, double* im);

// One-argument sign and magnitude operators, in place on the top value.
[[nodiscard]] int32_t opUplus(EngineContext* ctx);
[[nodiscard]] int32_t opUminus(EngineContext* ctx);
[[nodiscard]] int32_t opConj(EngineContext* ctx);
[[nodiscard]] int32_t opAbs(EngineContext* ctx);
[[nodiscard]] int32_t opAngle(EngineContext* ctx);
[[nodiscard]] int32_t opSign(EngineContext* ctx);

// Class tests and shape tests: the top value is replaced by a logical scalar.
[[nodiscard]] int32_t opIschar(EngineContext* ctx);
[[nodiscard]] int32_t opIslogical(EngineContext* ctx);
[[nodiscard]] int32_t opIsnumeric(EngineContext* ctx);
[[nodiscard]] int32_t opIsfloat(EngineContext* ctx);
[[nodiscard]] int32_t opIsinteger(EngineContext* ctx);
[[nodiscard]] int32_t opIsscalar(EngineContext* ctx);
[[nodiscard]] int32_t opIsvector(EngineContext* ctx);

// Conversions of the top value (in place).
[[nodiscard]] int32_t opDouble(EngineContext* ctx);
[[nodiscard]] int32_t opSingle(EngineContext* ctx);

// char/setstr: the top nargin values become one char array (several
// arguments are the rows of a blank-padded char matrix).
[[nodiscard]] int32_t opChar(EngineContext* ctx, int32_t nargin);
