// Lists, structures and cells: the list and structure built-ins and the field
// access of subsref and subsasgn.
//
// Every handler takes its arguments from the top of the value stack (the
// last on top), removes them and leaves its result in their place.
// stWrongTypeArg lets the virtual machine try an object's
// overloaded method with the arguments still in place; on any other failure the
// arguments stay as they were, unless stated otherwise. Field names are
// compared as exact byte strings; a structure may hold two fields of one name,
// and every lookup finds the first. opGetfield and opSetfield
// (engine/services.h) are the getfield and setfield handlers.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of this group into the dispatch table.
void registerListOpcodes(OpcodeDispatch* table);

// num2list(x) (nargin 1): a plain list of x's elements in storage order,
// each a 1 x 1 value of x's class (a double or single element is complex
// only when its imaginary part is not 0). num2list(x, dim) (nargin 2): the
// slices of x along dimension dim, each of x's class with dimension dim set
// to 1, or dropped when it is x's last (the columns of a matrix are columns,
// its pages matrices); a dim beyond x's dimensions gives one slice, x
// itself. An empty x gives an empty list. stWrongTypeArg when x is not a
// numeric, char or logical array; dim: 46 when not integral, stBadDim below 1,
// stWrongType or stNonScalarArg for a value that is no scalar; stDataOverflow
// when the list does not fit.
[[nodiscard]] int32_t opNum2list(EngineContext* ctx, int32_t nargin);

// list2num(L): the elements of a plain list, structure or cell array joined
// horizontally from the first on, as [L{1}, L{2}, ...] joins them; one
// element is itself, none gives []. stWrongType for a value that is no list,
// stWrongTypeArg for an object; the concatenation's failures (stIncompSize ...)
// as they are.
[[nodiscard]] int32_t opList2num(EngineContext* ctx);

// islist(x) (cells 0): true for a plain list; iscell(x) (cells 1): true for
// a plain list or a cell array. Any value is accepted.
[[nodiscard]] int32_t opIslist(EngineContext* ctx, int32_t cells);
// isstruct(x): true for a structure (not for an object).
[[nodiscard]] int32_t opIsstruct(EngineContext* ctx);

// replist(L, n): the plain list L's elements repeated n times, an empty list
// for n <= 0. stWrongTypeArg unless L is a plain list and n a real integral
// scalar; stDataOverflow.
[[nodiscard]] int32_t opReplist(EngineContext* ctx);

// struct() an empty structure; struct(x) a structure, cell array or object
// relabelled a structure, its elements as they are (43 for anything else);
// struct(name1, value1, ...) a structure of the values named in order
// (every name checked before anything moves: 42 not text, stNullName empty,
// stNameTooLong longer than 32 characters, stCodeOverflow and
// stSymbTableTooLarge from the name pool). stTooFewArgin for an odd number of
// arguments other than 1.
[[nodiscard]] int32_t opStruct(EngineContext* ctx, int32_t nargin);

// isfield(s, name): true when some field of the structure has that name.
// 43 unless s is a structure and name text.
[[nodiscard]] int32_t opIsfield(EngineContext* ctx);

// rmfield(s, names): the structure without the first field of each name;
// names is one text or a list of texts (names matching no field are
// ignored). stWrongTypeArg when s is not a structure, stWrongType when a name
// is not text (the stack as it was); 1 when the names do not fit on the
// descriptor stack.
[[nodiscard]] int32_t opRmfield(EngineContext* ctx);

// fieldnames(s): a plain list of char rows, the names of s's named fields in
// order. stWrongTypeArg when s is not a structure; stStackOverflow,
// stDataOverflow.
[[nodiscard]] int32_t opFieldname(EngineContext* ctx);

// join(L1, ..., Ln) (nargin n): one plain list holding the elements of every
// argument in order (cell arrays lose their shape); n = 0 an empty list.
// stWrongTypeArg unless every argument is a plain list or a cell array.
[[nodiscard]] int32_t opJoin(EngineContext* ctx, int32_t nargin);

// prependtolist c: the c - 1 values below the plain list or cell array on
// top, then its elements, as one plain list. stWrongTypeArg for any other value
// on top; 3 when the element heads do not fit.
[[nodiscard]] int32_t opPrependtolist(EngineContext* ctx, int32_t c);
