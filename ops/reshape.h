// Rearrangement (diff, kron, flips, triangles, rotation, diag, repmat),
// reshaping, permutation and index conversion.
//
// Every handler works on the values at the top of the value stack (the last
// argument on top), replaces them with its result and answers 0 or a status.
// An answer of stWrongTypeArg lets the virtual machine offer the
// operation to an object's overloaded method first, with the operands still
// in place. Elements move as raw units of 1, 2, 4 or 8 bytes, so every
// integer class, char and logical shares one code path per element size;
// the imaginary plane of a complex array moves like the real one. Cell
// arrays (and plain lists, seen as 1 x n rows) are rearranged through the
// int32 array of their element offsets and gathered once at the end.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerReshapeOpcodes(OpcodeDispatch* table);

// ---------------------------------------------------------------------------
// Rearrangement

// diff(x), diff(x, n), diff(x, n, dim) with nargin 1 to 3: the n-th
// differences of a double array along dim (default: the first dimension
// whose size is not 1). [] when the size along dim is at most n. stWrongTypeArg
// for a non-double x or order, stBadSize for an order of several elements,
// stOutOfRangeArg for a negative order, stBadDim for dim below 1; 46 / 48 /
// stWrongType for a bad dim.
[[nodiscard]] int32_t opDiff(EngineContext* ctx, int32_t nargin);

// kron(A, B) of two plain double matrices (real or complex); stWrongTypeArg
// otherwise.
[[nodiscard]] int32_t opKron(EngineContext* ctx);

// fliplr(x): a plain list is reversed into a new plain list; anything else
// goes to opFlip with mode 2.
[[nodiscard]] int32_t opFliplr(EngineContext* ctx);
// flipud(x) (mode 1), fliplr (mode 2), flipdim(x, dim) (mode 0): every
// vector along the dimension reversed. Lists (plain lists and cell arrays)
// are flipped in cell mode and come back as cell arrays. stWrongTypeArg for
// objects and extension values, stWrongType for values without elements to move
// (structures included), stBadDim for dim below 1.
[[nodiscard]] int32_t opFlip(EngineContext* ctx, int32_t mode);

// tril(x), tril(x, k) (selector 'l') and triu (selector 'u'), in place on a
// plain double matrix or a 2-D single, integer, char or logical array.
// stWrongTypeArg for other values (N-d doubles included), stBadDim for N-d
// arrays of the other classes.
[[nodiscard]] int32_t opTriangle(EngineContext* ctx, int32_t selector, int32_t nargin);

// rot90(x), rot90(x, k): every page rotated by k * 90 degrees
// counterclockwise; lists in cell mode. stWrongTypeArg for values without
// elements to move.
[[nodiscard]] int32_t opRot90(EngineContext* ctx, int32_t nargin);

// diag(x), diag(x, k): the square matrix of a vector on its k-th diagonal,
// or the column of a matrix's k-th diagonal. stWrongTypeArg for objects,
// stWrongType for values without elements to move, stBadDim for N-d arrays.
[[nodiscard]] int32_t opDiag(EngineContext* ctx, int32_t nargin);

// repmat(x, m, n), repmat(x, v) with nargin 2 or 3: x tiled; lists in cell
// mode. Sizes are computed in 64 bits: a result beyond the element limit or
// the data stack answers stDataOverflow. stWrongTypeArg for non-array x or
// counts that are not plain double matrices, stOutOfRangeArg for an empty count
// vector or one of more than 16.
[[nodiscard]] int32_t opRepmat(EngineContext* ctx, int32_t nargin);

// ---------------------------------------------------------------------------
// Reshaping, permutation and index conversion

// reshape with count = nargin (1 to 17) or squeeze with count = -1; the
// array x lies at depth count - 1 (0 for squeeze). reshape(x) gives a column
// of all elements (a list or cell becomes a plain list); reshape(x, v) takes
// the sizes from a plain double matrix; reshape(x, d1, ..., dm) takes one
// scalar per size, one of them [] for the size computed from the others.
// Elements keep their storage order. stWrongTypeArg for values of no array or
// list kind (structures and objects), stBadSize for negative sizes, a product
// different from the element count or more than one [], stWrongType for a
// non-double size vector, 47 for more than 16 sizes, 46 / 48 / 42 for bad size
// scalars, 3.
[[nodiscard]] int32_t opReshape(EngineContext* ctx, int32_t count);

// permute(x, order) (inverse 0) and ipermute (inverse 1), x at depth 1,
// order on top. Double, single, integer, char and logical arrays, lists in
// cell mode. stWrongTypeArg for other values, stWrongType for a non-double
// order (and structures), stOutOfRangeArg for more than 16 order elements,
// stNonPermutation when the order is not a permutation of 1 to m.
[[nodiscard]] int32_t opPermute(EngineContext* ctx, int32_t inverse);

// sub2ind(size, s1, ..., sn) with nargin values: the 1-based linear indices
// (row-major numbering) of the subscripts. 58 / 57 for fewer than 2 or more
// than 17 arguments, stTooFewArgin when size has more elements than there are
// subscripts, stWrongType for a non-double size or subscripts, stIncompSize for
// subscripts of different sizes, stWrongTypeArg for objects.
[[nodiscard]] int32_t opSub2ind(EngineContext* ctx, int32_t nargin);

// [s1, ..., sk] = ind2sub(size, ind) with k = nargout outputs (a count below
// 1 means one), the first output left on top. 60 for fewer outputs than
// sizes, stTooManyArgout for more than 16, stWrongType for a non-double size or
// index, stWrongTypeArg for objects.
[[nodiscard]] int32_t opInd2sub(EngineContext* ctx, int32_t nargout);
