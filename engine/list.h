// Lists, structures, cell arrays, objects and typed blocks.
//
// A list's data is its elements back to back, each an ElementRecord {flags,
// w1, w2, name} (two units) and the element's data units; the list's w1
// counts every head and every data unit. w2 is the ListKind: 0 plain list,
// 1 structure (named elements), 2 cell array, and a negative NamePool offset
// for an object of that class (its elements are its fields).
//
// A cell array's element 0 holds its dimensions: the record {0x02,
// (ndims + 1) / 2 + 2, 3, 0}, an int32 ArrayHeader {class 4, ndims 2, dims
// {1, ndims}}, the ndims dimensions as int32 and a zero pad word when ndims is
// odd; the cells follow in storage order. Element 0 is not a cell: the cell
// operations (getCellArray, pushListElement, spreadList) neither count nor
// return it, while getList and getFieldNameAt see every element.
//
// Element positions are 1-based. All errors leave the stack unchanged unless
// stated otherwise.
#pragma once
#include <cstdint>

#include "engine/context.h"

// Units of a cell array's element 0 for ndims dimensions (head included).
inline int32_t cellDimsElementUnits(int32_t ndims) { return (ndims + 1) / 2 + 4; }

// Writes a cell array's element 0 at `at`: the int32 row of its nd
// dimensions (zero-padded to a whole unit).
void writeCellDimsElement(uint64_t* at, int32_t nd, const uint32_t* dims);
inline void writeCellDimsElement(uint64_t* at, int32_t nd, const int32_t* dims) {
  writeCellDimsElement(at, nd, reinterpret_cast<const uint32_t*>(dims));
}

// EngineApi 76: the top n values (deepest first) become list elements.
// Without append a new list is pushed: a structure when name is not null,
// else a plain list. With append they go to the end of the list just below
// them (a cell row or column grows by n cells; another cell shape answers
// stBadSize); when that value is not a list, stBadArg and the n values are
// removed. A name with length > 0 is given to every new element (pooled:
// stNullName, stNameTooLong, stCodeOverflow, stSymbTableTooLarge, before
// anything changes). n = 0: with append nothing happens, else an empty list is
// pushed. 3 without 2n free data units.
[[nodiscard]] int32_t makeList(EngineContext* ctx, int32_t n, int32_t append, const char* name, int32_t nameLength);

// EngineApi 77: element count (a cell array's element 0 included) and first
// element of any list; stWrongType for other values.
[[nodiscard]] int32_t getList(EngineContext* ctx, int32_t depth, int32_t* count, ElementRecord** first);

// A plain list: 1, null dims, its element count and first element; a cell
// array: its dimensions (the int32 words of element 0), cell count and first
// cell. stWrongType for structures, objects and other values.
[[nodiscard]] int32_t getCellArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                   int32_t* count, ElementRecord** first);

// Pushes a cell array whose cells are all []: trailing dimensions of 1 beyond
// the second dropped; one dimension n gives n x n; no dimensions, or a zero or
// negative one, gives 0 x 0 without cells. stOutOfRangeArg for more than 16
// dimensions; 1, 3.
[[nodiscard]] int32_t pushNewCellArray(EngineContext* ctx, int32_t ndims, const int32_t* dims);

// The top value, a plain list or cell array, becomes a cell array of these
// dimensions (normalised as pushNewCellArray does; element 0 written or
// replaced), or with null dims a plain list (element 0 removed). stBadSize when
// the product of the dimensions is not the element count; stOutOfRangeArg for
// more than 16 dimensions; stDataOverflow when growing does not fit;
// stWrongType for other values.
[[nodiscard]] int32_t setCellArrayDims(EngineContext* ctx, int32_t ndims, const int32_t* dims);

// Cell arrays rearranged through int32 arrays of element offsets: the
// numeric algorithms (sort, unique, reshape, indexing ...) move the offsets,
// and each element is copied once, at the end.
//
// Pushes an int32 array shaped like the plain list (1 x n, 0 x 0 when empty)
// or the cell array at depth, whose elements are the positions of its element
// records in units from the start of the list's data or, with fromStackBase,
// from the start of the data stack. stWrongType for structures, objects and
// other values; stBadArg for a cell array whose cell count does not match its
// dimensions; 12 for a depth without a value; 1, 3.
[[nodiscard]] int32_t cellElementOffsets(EngineContext* ctx, int32_t depth, int32_t fromStackBase);

// Pushes a cell array shaped like the int32 array at offsetsDepth whose cells
// are copies (without names) of the element records its elements locate: in
// the list at depth (offsets from the start of its data) or, with depth -1,
// from the start of the data stack. stWrongType when the offsets value is not
// an int32 array or the value at depth is not a list, stBadArg for an offset
// that does not locate a whole element record inside its list (or the data
// stack), stIllegal for a depth without a value; stStackOverflow,
// stDataOverflow.
[[nodiscard]] int32_t gatherCellElements(EngineContext* ctx, int32_t depth, int32_t offsetsDepth);

// EngineApi 78: pushes a copy of element i (without its name) of a plain
// list, or of cell i of a cell array. stIndexOutOfRange for i < 1 or past the
// end; stWrongType for structures, objects and other values; stStackOverflow,
// stDataOverflow.
[[nodiscard]] int32_t pushListElement(EngineContext* ctx, int32_t depth, int32_t i);

// EngineApi 79: pushes a copy of the first element of a structure with that
// name. stUndefField when the name is not pooled or no element has it;
// stWrongType for other values (objects included); stStackOverflow,
// stDataOverflow.
[[nodiscard]] int32_t pushStructField(EngineContext* ctx, int32_t depth, const char* name, int32_t nameLength);

// EngineApi 80: replaces the top list (any kind) by its elements as separate
// values, the first deepest, names dropped; a cell array's element 0 is left
// out. count (optional) receives the number of values. stWrongType for other
// values; stStackOverflow when the descriptors do not fit.
[[nodiscard]] int32_t spreadList(EngineContext* ctx, int32_t* count);

// EngineApi 81: the name of element i of a structure, object or cell array
// (a pointer into the name pool, not NUL-terminated, and its length; null and
// 0 for an unnamed element). stIndexOutOfRange for i < 1 or past the last
// element; stWrongType for plain lists and other values.
[[nodiscard]] int32_t getFieldNameAt(EngineContext* ctx, int32_t depth, int32_t i, const char** name,
                                     int32_t* length);

// Pushes a typed block {0x02, ceil(nbytes / 8), kind} and answers its
// payload; the bytes from nbytes to the end of the last unit are zero. stBadArg
// for kind < 1 or nbytes < 0; 1, 3.
[[nodiscard]] int32_t pushTypedBlock(EngineContext* ctx, int32_t kind, int32_t nbytes, void** data);
// Kind, size in bytes (units x 8) and payload of a typed block; stWrongType
// otherwise.
[[nodiscard]] int32_t getTypedBlock(EngineContext* ctx, int32_t depth, int32_t* kind, int32_t* nbytes, void** data);

// EngineApi 97: pushTypedBlock of the value kind of the built-in being called
// (runningClassId). stIllegal when no extension kind is running.
[[nodiscard]] int32_t pushExtensionBlock(EngineContext* ctx, int32_t nbytes, void** data);
// EngineApi 98: getTypedBlock that answers stWrongType unless the block's kind
// is the value kind of the built-in being called.
[[nodiscard]] int32_t getExtensionBlock(EngineContext* ctx, int32_t depth, int32_t* nbytes, void** data);

// Pushes a copy of the element record at offset (in units) of a list's data,
// without its name. 1, 3.
[[nodiscard]] int32_t pushElementCopy(EngineContext* ctx, uint64_t* data, int64_t offset);
