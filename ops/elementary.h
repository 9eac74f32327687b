// Class queries and objects, comparisons and logical operators, character
// tests and simple string functions, and the element-wise mathematical
// functions of double values.
//
// Every handler works on the values at the top of the value stack (the last
// argument on top), replaces them with its result and answers 0 or a status.
// An answer of stWrongTypeArg lets the virtual machine offer the
// operation to an object's overloaded method first, with the operands still
// in place.
#pragma once
#include <cstdint>

#include "engine/context.h"

// ---------------------------------------------------------------------------
// Class queries and objects

// The class name of the top value (not changed): 1 with the name (8-bit
// text, not NUL-terminated, kept outside the stacks) and its length, or 0
// when the value has no class name (a numeric array of an unknown class
// code).
int32_t classNameOfValue(EngineContext* ctx, const char** name, int32_t* length);

// The name of an extension value kind (6 and up): the first row of the
// registered tables, in registration order, whose value kind is kind (group
// headers and hook rows are passed over); null for smaller kinds or when no
// row has that kind.
const char* extensionTypeName(EngineContext* ctx, int32_t kind);

// class(x) with nargin 1: the class name of x as a char row ("???" when it
// has none). class(s, name, p1, ..., pk): s becomes an object of class name
// with the parent objects p1..pk as its first elements.
[[nodiscard]] int32_t opClass(EngineContext* ctx, int32_t nargin);
// isobject(x): a logical scalar.
[[nodiscard]] int32_t opIsobject(EngineContext* ctx);
// isa(x, name): x's own class, or for an object one of its parents'.
[[nodiscard]] int32_t opIsa(EngineContext* ctx);
// methods(name): with nargout 1 a plain list of the method names, else the
// names written to descriptor 1, one per line ("No method for class name"
// when the name was never pooled); a statement call leaves the void value.
[[nodiscard]] int32_t opMethods(EngineContext* ctx, int32_t nargout);

// ---------------------------------------------------------------------------
// Comparisons and logical operators

// eq '=', ne '~', lt '<', gt '>', le 'L', ge 'G' of the top two values.
[[nodiscard]] int32_t opCompare(EngineContext* ctx, int32_t selector);
// and '&', or '|', xor '^'.
[[nodiscard]] int32_t opLogicalBinary(EngineContext* ctx, int32_t selector);
// logical (negate 0) and not (negate 1) of the top value.
[[nodiscard]] int32_t opLogical(EngineContext* ctx, int32_t negate);
// isfinite 'f', isinf 'i', isnan 'n' of a double top value.
[[nodiscard]] int32_t opFiniteTest(EngineContext* ctx, int32_t selector);
// same (negate 0) and unsame (negate 1): bitwise identity of two values.
[[nodiscard]] int32_t opSame(EngineContext* ctx, int32_t negate);

// ---------------------------------------------------------------------------
// Character tests and simple string functions

// isletter 'l', isdigit 'd', isspace 's'.
[[nodiscard]] int32_t opCharClass(EngineContext* ctx, int32_t selector);
// upper 'u', lower 'l', in place.
[[nodiscard]] int32_t opCaseConvert(EngineContext* ctx, int32_t selector);
// strcmp (ignoreCase 0) and strcmpi (1) with 2 or 3 arguments.
[[nodiscard]] int32_t opStrcmp(EngineContext* ctx, int32_t ignoreCase, int32_t nargin);
// findstr(s, t): the 1-based start positions of t in s.
[[nodiscard]] int32_t opFindstr(EngineContext* ctx);
// strmatch(str, strs[, opt]): the first row or element that starts with str.
[[nodiscard]] int32_t opStrmatch(EngineContext* ctx, int32_t nargin);
// deblank (bothEnds 0) and strtrim (1).
[[nodiscard]] int32_t opTrimBlanks(EngineContext* ctx, int32_t bothEnds);

// ---------------------------------------------------------------------------
// Element-wise mathematical functions of double values

// fix 't', floor 'f', ceil 'c', round 'r'.
[[nodiscard]] int32_t opRounding(EngineContext* ctx, int32_t selector);
// exp 'e', expm1 'E', log 'l', log10 '1', log1p 'L', log2 '2', sqrt 's'.
[[nodiscard]] int32_t opExpLog(EngineContext* ctx, int32_t selector);
// sin 's', cos 'c', tan 't', asin 'S', acos 'C', atan 'T', sinc 'n'; with
// reciprocal 1: sec, csc, cot, asec, acsc, acot.
[[nodiscard]] int32_t opCircular(EngineContext* ctx, int32_t selector, int32_t reciprocal);
// sinh 's', cosh 'c', tanh 't', asinh 'S', acosh 'C', atanh 'T'; with
// reciprocal 1: sech, csch, coth, asech, acsch, acoth.
[[nodiscard]] int32_t opHyperbolic(EngineContext* ctx, int32_t selector, int32_t reciprocal);
// atan2(y, x) of the real parts of two double values.
[[nodiscard]] int32_t opAtan2(EngineContext* ctx);

// Complex helpers shared with the tests.
// |x + yi| without overflow: 0 for 0, +Inf when either part is infinite,
// else the larger magnitude times sqrt(1 + ratio^2).
double complexModulus(double x, double y);
// The principal square root of a + bi.
void complexSqrt(double a, double b, double* re, double* im);
// (p + qi) / (c + di) by Smith's rule.
void smithDivide(double p, double q, double c, double d, double* re, double* im);
