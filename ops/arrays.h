// Arrays: concatenation, ranges, constructors and random numbers, size
// queries, isempty and magic.
//
// Every handler works on the values at the top of the value stack (the last
// argument on top), replaces them with its result and answers 0 or a status.
// An answer of stWrongTypeArg lets the virtual machine offer the
// operation to an object's overloaded method first, with the operands still
// in place. Results are built in the free data-stack space above the
// operands, which are then removed below them.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerArrayOpcodes(OpcodeDispatch* table);

// ---------------------------------------------------------------------------
// Concatenation

// horzcat / vertcat of the two top values (the first below, the second on
// top). Two plain double matrices are joined directly; a numeric, char or
// logical array on either side, or a list as the second operand, goes
// through cat along dimension 2 (horzcat) or 1 (vertcat). 20 when the sizes
// do not fit, stWrongTypeArg for any other pair.
[[nodiscard]] int32_t opHorzcat(EngineContext* ctx);
[[nodiscard]] int32_t opVertcat(EngineContext* ctx);

// cat(dim, a1, ..., an) with nargin = n + 1 values on the stack, dim deepest.
// The class of the result is a1's (doubles and singles convert every
// operand, otherwise every operand converts to a1's integer width and
// signedness; a char or logical a1 gives a char or logical result). Lists
// (plain lists, cell arrays) join into a cell array. stBadDim for dim outside 1
// to 16, stIncompSize for sizes that do not fit, stWrongTypeArg for operands of
// other kinds, stWrongType for structures among lists, stNonScalarArg for a dim
// that is not 1 x 1.
[[nodiscard]] int32_t opCat(EngineContext* ctx, int32_t nargin);

// Copies count blocks of n 8-byte units from src + i * srcStride to
// dst + i * dstStride (strides in units).
void copyBlocks(const uint64_t* src, int64_t srcStride, uint64_t* dst, int64_t dstStride, int64_t count, int64_t n);

// ---------------------------------------------------------------------------
// Ranges, isempty and magic

// The real range start:step:stop as a 1 x n plain row: n as the loops count
// it (doubleRangeCount in engine/loops.h), the elements by repeated addition
// of the step. [] when n < 1; 53 for more than 2^31 - 1 elements (a zero step
// towards the stop, an infinite bound), 1, 3.
[[nodiscard]] int32_t pushDoubleRange(EngineContext* ctx, double start, double stop, double step);

// The complex range a:s:b as a complex 1 x n row (complex even when every
// imaginary part is 0), or the scalar a when a equals b; [] when the step does
// not advance along b - a. 53, 1, 3.
[[nodiscard]] int32_t pushComplexRange(EngineContext* ctx, double aRe, double aIm, double bRe, double bIm,
                                       double sRe, double sIm);

// colon(a, b) and colon(a, s, b), nargin 2 or 3, b on top. Double scalars
// give real or complex ranges; integer, char and logical operands (after
// class unification) give a range of the integer class. stWrongTypeArg for
// operands that cannot be unified, stWrongType for non-scalar doubles and
// singles, stNonScalarArg for an integer operand of more than one element,
// stDataOverflow for a zero integer step.
[[nodiscard]] int32_t opColon(EngineContext* ctx, int32_t nargin);

// isempty(x): a logical scalar; stWrongTypeArg for function values, objects and
// other values without elements to count.
[[nodiscard]] int32_t opIsempty(EngineContext* ctx);

// magic(n): the n x n magic square of a real (or complex, real part used)
// 1 x 1 double; [] for n <= 0; 53 above 1000; stWrongTypeArg for other values.
[[nodiscard]] int32_t opMagic(EngineContext* ctx);

// ---------------------------------------------------------------------------
// Constructors, constants and random numbers

// One step of a generator state {congruential word, shift word}: a value in
// [0, 1 - 2^-32].
double uniformDraw(uint32_t* state);

// One draw of the running thread: 'n' a standard normal draw from the randn
// state, any other character a uniform draw from the rand state.
double randomDraw(EngineContext* ctx, int32_t which);

// Sets the rand state ('r') to {seed, 1} or, for any other character, the
// randn state to {seed, 2}; answers the shift word it set.
int32_t seedRandomState(EngineContext* ctx, int32_t which, uint32_t seed);

// zeros 'z', ones 'o', eye 'e', rand 'r', randn 'n', cell 'c' with nargin
// size arguments (and for zeros, ones and eye an optional class name last;
// for rand and randn the state forms). stWrongTypeArg for arguments that are
// not plain double matrices, 42 / 48 for size scalars that are complex / not
// 1 x 1, stUnknownOpt for an unknown class name, stObjTooLarge when too large,
// stBadSize for eye with more than two dimensions or a state vector of 0 or
// more than 2 elements, stTooManyArgin for a state form with three or more
// arguments.
[[nodiscard]] int32_t opMakeArray(EngineContext* ctx, int32_t selector, int32_t nargin);

// true 't', false 'f': a logical array of the given size.
[[nodiscard]] int32_t opTrueFalse(EngineContext* ctx, int32_t selector, int32_t nargin);

// Inf 'i', NaN 'n', realmin 'm', realmax 'M': an array of the given size,
// with an optional class name "double" or "single" last (52 otherwise).
[[nodiscard]] int32_t opSpecialConstant(EngineContext* ctx, int32_t selector, int32_t nargin);

// eps, eps('double'), eps('single'), eps(x) for double or single arrays
// (the spacing of the floating-point numbers at each element); 52 for another
// text, stWrongType for other classes.
[[nodiscard]] int32_t opEps(EngineContext* ctx, int32_t nargin);

// complex(re, im): a complex double array (complex even when every
// imaginary part is 0); stIncompSize for different non-scalar sizes,
// stWrongTypeArg for classes other than double.
[[nodiscard]] int32_t opComplex(EngineContext* ctx);
// imag(x) of a double value; stWrongTypeArg for other classes.
[[nodiscard]] int32_t opImag(EngineContext* ctx);

// Pushes a 1 x 1 integer array of element size 1, 2, 4 or 8 holding value
// truncated to that size; for 8 bytes the upper half copies value's sign.
[[nodiscard]] int32_t opPushIntConstant(EngineContext* ctx, int32_t elementSize, int32_t isUnsigned, int32_t value);

// ---------------------------------------------------------------------------
// Size queries

// ndims(x) as a double (1 for a plain list); stWrongTypeArg for
// values without a shape.
[[nodiscard]] int32_t opNdims(EngineContext* ctx);
// size(x) with nargout outputs (a negative count: one output), size(x, dim)
// with nargin 2. The outputs are left with the first on top. stTooManyArgout
// for size(x, dim) with more than one output, stBadDim for dim below 1,
// stNonIntArg for a non-integer dim, stWrongTypeArg for values without a shape.
[[nodiscard]] int32_t opSize(EngineContext* ctx, int32_t nargin, int32_t nargout);
// length(x): the largest dimension; the element count of a plain list, the
// field count of a structure; stWrongTypeArg for other values.
[[nodiscard]] int32_t opLength(EngineContext* ctx);
