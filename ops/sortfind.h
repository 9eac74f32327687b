// find and transposition, sorting and unique.
//
// The handlers work on the values at the top of the value stack (the last
// argument on top), replace them with their results (the first output on
// top) and answer 0 or a status. stWrongTypeArg lets the virtual machine
// offer the operation to an object's overloaded method first.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerSortFindOpcodes(OpcodeDispatch* table);

// find(x), find(x, n), find(x, n, direction) with nargin inputs and nargout
// outputs (a negative count: one): the linear indices, or [rows, columns],
// or [rows, columns, values] of the nonzero elements in storage order (row
// by row). Rows for a 2-D x of one row, else columns; 0 x 0 when none. n
// limits the count (negative: all); a direction starting with 'l' scans
// from the last element. stWrongTypeArg for values that are not arrays,
// stWrongType for a direction that is not text or a limit of no numeric class,
// stUnknownOpt for another direction letter, 46 / stNonScalarArg for a limit
// that is not a scalar integer, stBadSize for several outputs of an array of
// more than two dimensions.
[[nodiscard]] int32_t opFind(EngineContext* ctx, int32_t nargin, int32_t nargout);

// x.' : swaps the first two dimensions of an array of any class or of a
// plain list or cell array (the result is a cell array). A 2-D array is
// transposed in place (transposeTyped); anything else goes to permute with
// the order [2 1], whose answers stand: each page of an N-d array is
// transposed, stWrongType for structures, stWrongTypeArg for function values
// and objects.
[[nodiscard]] int32_t opTranspose(EngineContext* ctx);
// x' : the transpose, with the imaginary parts of complex double and single
// values negated.
[[nodiscard]] int32_t opCtranspose(EngineContext* ctx);

// Order of one comparison function: the element positions i and j (0-based
// along the vector) and the context; -1 when i sorts first, 1 when j does,
// 0 when equal.
struct SortContext {
  const void* data;       // first element of the vector (real parts for singles)
  const void* imaginary;  // imaginary parts of a complex single vector, else null
  uint8_t nanLast;        // ascending order (single arrays only)
  int32_t stride;         // elements between consecutive elements of the vector
};

int32_t compareUint8(int32_t i, int32_t j, void* context);
int32_t compareUint16(int32_t i, int32_t j, void* context);
int32_t compareUint32(int32_t i, int32_t j, void* context);
int32_t compareInt8(int32_t i, int32_t j, void* context);
int32_t compareInt16(int32_t i, int32_t j, void* context);
int32_t compareInt32(int32_t i, int32_t j, void* context);
int32_t compareUint64(int32_t i, int32_t j, void* context);
int32_t compareInt64(int32_t i, int32_t j, void* context);
// Values of a real vector, squared magnitudes re*re + im*im (in single
// precision) of a complex one; NaN keys after every number with nanLast,
// before every number without it; two NaN keys are equal.
int32_t compareSingles(int32_t i, int32_t j, void* context);

// sort(x), sort(x, dim), sort(x, mode), sort(x, dim, mode) with nargin
// inputs and nargout outputs ([s, i]; 0 removes the arguments and leaves
// nothing). Every class of array along a dimension (default the first of
// size other than 1); NaN last in both directions; complex values by squared
// magnitude; equal numbers keep their order. A list of strings gives a plain
// list in code order; equal strings come in the reverse of their original
// order. 52 for a mode other than 'a...' or 'd...', and for three arguments
// whose last is not text (the stack stays as it is); stBadDim for dim below 1;
// stWrongType for values that are no array or list, lists of other elements and
// lists with a dimension; stTooManyArgin for a list with two further arguments.
[[nodiscard]] int32_t opSort(EngineContext* ctx, int32_t nargin, int32_t nargout);

// unique(x): the distinct elements in ascending order (every NaN kept, last).
// Doubles: a row stays a row, anything else becomes a column. Other classes:
// a row when x's first dimension is 1, else a column. A list of strings gives
// a plain list of the distinct strings. An empty x is returned as it is.
// stWrongTypeArg for values that are no array or list, stWrongType for lists of
// other elements.
[[nodiscard]] int32_t opUnique(EngineContext* ctx);
