// Variables and extraction: the opcodes that read, write, declare, clear and
// display variables, that pick fields, list elements and selections out of
// values, and the opcodes behind `end`, `beginning`, `matrixrow` and
// `matrixcol`.
//
// Variables are the slots of the variable-owning frame: the innermost frame
// whose variableCount is at least 1, found from the current frame
// by following the distance words back; without one, the base workspace at
// index 0. A slot holds -1 (undefined) or the heap index of the variable's
// block: its ValueHeader padded to two cells, then its data units. Values are
// copied into and out of blocks; nothing is shared.
//
// A global or persistent variable is a slot whose block is a link
// {0x08, 4, 0, 0} followed by the words {0, 1, row, 0, 0, 0, slot, unused}:
// row is a function-table row of kind 1, whose value word names the block
// that really holds the value. Every opcode here that reads or writes a
// variable follows the link.
//
// A reference value (VariableRef, flags 0x08 on the value stack, see
// engine/refops.h) in place of the value makes the path opcodes (fields,
// list elements, the end family) work on the referenced part in the
// variable heap; selections of array elements go through the index engine
// (engine/index.h).
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/frame.h"
#include "engine/functable.h"  // function-table rows (global variables)
#include "engine/vm.h"

// ---------------------------------------------------------------------------
// Frames and slots

// Index of the variable-owning frame; -1 when there is no frame at all. The
// walk never leaves sandboxed code: a sandboxed frame whose caller is not
// sandboxed ends it (answered even without variables), so that code run in
// the sandbox never reaches the variables of the frames below it.
int32_t variableFrameIndex(EngineContext* ctx);

// The 32-byte, NUL-padded names of the variable-owning frame's variables and
// their count (null and 0 when the frame keeps no names or there is none).
void frameVariableTable(EngineContext* ctx, const char** names, int32_t* count);

// The names of a frame's variables where its namesPosition places them: 0
// after its named slots, > 0 a word offset into the code area, <= -2 minus a
// byte offset from the DataStack base; null for -1, for a frame without
// named slots, and for names that would lie outside their region.
char* frameNames(EngineContext* ctx, FrameRecord* frame);

// The word that holds variable k's heap index: its slot of the
// variable-owning frame, or for a global or persistent variable the value
// word of its function-table row. stIllegal when k has no slot or a link is
// damaged.
[[nodiscard]] int32_t variableValueWord(EngineContext* ctx, int32_t k, int32_t** where);

// The value word of the variable that the instruction at `next` assigns
// when it is setvar k (its slot, or a global's row word); null for any other
// instruction, a variable without a slot, and outside runCode.
int32_t* assignedValueWord(EngineContext* ctx, const ORVInstr* next);

// Reads the n list subscripts on top (the last on top; they stay) into
// subs[0 .. n - 1] as 0-based values. Each must be a real double scalar
// (31 for another class, 48 for a non-scalar), integral (28), >= 1 and
// <= 2^31 - 1 (29).
[[nodiscard]] int32_t readListSubscripts(EngineContext* ctx, int32_t n, int64_t* subs);

// ---------------------------------------------------------------------------
// Opcode bodies (the handlers registered by registerVariableOpcodes call
// these with their operands)

// getvar k: pushes a copy of variable k. stUndefVar (undefined),
// stStackOverflowVar (no descriptor room), stDataOverflowVar (no data room),
// raised naming the variable.
[[nodiscard]] int32_t opGetvar(EngineContext* ctx, int32_t k);

// setvar k: moves the top value into variable k (a global's own block when k
// is linked). A Void on top is popped and the variable keeps its value. A
// block of exactly the right size is reused in place; otherwise the new
// block is allocated before the old one is given up, so that a failed
// assignment (5, varOverflow) leaves the variable and the value on the stack
// as they were. Freeing the old block first is tried only when the old block
// together with its free neighbours can hold the value.
[[nodiscard]] int32_t opSetvar(EngineContext* ctx, int32_t k);

// clearop k: frees variable k; a link clears the global itself (its row's
// value word becomes -1) and then the link.
[[nodiscard]] int32_t opClearop(EngineContext* ctx, int32_t k);

// clear n: the n top values are texts (42 otherwise, nothing changed). n = 0
// clears every variable of the variable-owning frame; a single "-f..."
// discards the compiled code of every function (210 while a user function
// runs); other texts name variables (first 32 characters compared), names
// that match nothing are ignored. The texts are dropped.
[[nodiscard]] int32_t opClear(EngineContext* ctx, int32_t n);

// global k with scope -1 (global) or a function id (persistent): 214 in a
// sandboxed frame; else slot k becomes a link to the first kind-1 row of the
// variable's name and that scope (12 when there is none or the variable has
// no name); a row without a value gets []. On failure the slot is undefined.
[[nodiscard]] int32_t opGlobal(EngineContext* ctx, int32_t k, int32_t scope);

// inc / dec k: adds delta to the real parts of variable k, a plain double
// matrix (stWrongVarType otherwise; stUndefVar undefined; both raised naming
// the variable).
[[nodiscard]] int32_t opIncDec(EngineContext* ctx, int32_t k, double delta);

// -extractfield name: the top list (structure, object, ...) is replaced by a
// copy of its field `name` (a NamePool offset). classId is the running
// method's class (the frame's classId; 0 outside methods). stWrongTypeArg for a
// value that is not a list, stInvalidFieldAccess for an object outside its
// methods or without a part of the running class, stUndefField (raised with the
// field name) when the field is missing, 1 or 3 without room. A reference on
// top is moved to the field instead (refExtractfield, engine/refops.h).
[[nodiscard]] int32_t opExtractfield(EngineContext* ctx, int32_t name, int32_t classId);

// extractindfield: value, name text -> field value (the name pooled: 116
// empty, stNameTooLong longer than 32 characters; stWrongTypeArg when it is not
// text). A reference below the text is moved to the field.
[[nodiscard]] int32_t opExtractindfield(EngineContext* ctx, int32_t classId);

// extractlistel n: list, n subscripts -> element. stBadDim for n > 16;
// stWrongTypeArg unless the value is a plain list or a cell array; subscripts:
// stBadListIndex (not a double), stNonScalarArg (not scalar), stNonIntegerIndex
// (not integral), stIndexOutOfRange (below 1, above 2^31 - 1, outside a cell
// array's dimension or past the end). A reference below the subscripts is moved
// to the element instead (refExtractlistel).
[[nodiscard]] int32_t opExtractlistel(EngineContext* ctx, int32_t n);

// extractmat n, colonMask: value, stack subscripts -> selection (bit p of
// colonMask set: position p is ':'). stBadDim for n > 16; stWrongTypeArg for a
// value that is neither an array nor a plain list or cell array. Arrays are
// indexed by the index engine (extractIndexed); plain lists and cell arrays
// through their element offsets, giving a cell array shaped by the same rules,
// or a plain list for one ':', one logical subscript or one plain row of
// indices. No stack subscript: a(:) a column or, for lists, a plain list; a(:,
// :) the value itself, a plain list then as a 1 x n cell array. An empty value
// with a ':' somewhere gives 0 x 0 without examining the other subscripts.
[[nodiscard]] int32_t opExtractmat(EngineContext* ctx, int32_t n, int32_t colonMask);

// subsref: value, index structure {type, subs} -> result; subsasgn: value,
// index structure, right-hand side -> new value. stWrongTypeArg for a value of
// another kind, stUndefField without a "type" or "subs" field, stUnknownOpt for
// a type other than "()", "{}" and ".", stBadIndexType for a text subscript
// other than ":". subsasgn with "()" or "{}" starts a stub (startCodeBlock)
// with one local variable that runs the ordinary assignment opcodes on a copy
// of the value and returns it: pc then points at the stub, whose frame returns
// to the position pc held before the call (the handler sets it to the next
// instruction). The variable the value came from is not changed.
[[nodiscard]] int32_t opSubsref(EngineContext* ctx);
[[nodiscard]] int32_t opSubsasgn(EngineContext* ctx);

// getexprbeg / getexprend depth, k, n: pushes 1 (beginning) or the extent of
// position k (1-based) of n of the value at depth (end): dimension k for
// k < n, the product of dimensions k.. for k = n (1 past ndims). stWrongVarType
// for a structure or object, getDims's status for other values without size.
[[nodiscard]] int32_t opGetexpr(EngineContext* ctx, int32_t depth, int32_t k, int32_t n, bool isBeginning);

// getexprrow / getexprcol depth, k, n: with n = 1 a double array of the
// value's dimensions holding each element's row (column) number; with more
// positions the row 1 .. rows (1 .. columns).
[[nodiscard]] int32_t opGetexprRowCol(EngineContext* ctx, int32_t depth, int32_t k, int32_t n, bool isRow);

// ---------------------------------------------------------------------------
// Field lookup (shared with the indexed reference code)

// The element of a list's data (`units` units, ListKind `listKind`) that is
// field `name` as seen from class `classId`: for a plain list, structure or
// cell array, or an object of that very class, its own elements are
// searched; for an object of another class the part that belongs to classId
// (findClassPart). *offset receives the element's position in units from the
// start of the data. stUndefField when not found (or name is 0),
// stInvalidFieldAccess when the object has no part of class classId,
// stDataOverflow when the scratch space is too small.
[[nodiscard]] int32_t findFieldRecord(EngineContext* ctx, const uint64_t* data, int32_t units, int32_t listKind,
                                      int32_t name, int32_t classId, int32_t* offset);

// The part of an object (its data `payload` of `size` units, class
// objectClass) that belongs to wantedClass: the whole payload for equal
// classes, else the payload of the first element met in a depth-first walk
// through the parent parts (elements that are objects named by their own
// class) whose class is wantedClass. stWrongType for a payload that is no
// object, stUndefField when there is no such part, stDataOverflow when the
// walk's scratch space (the free end of the data stack) holds fewer than two
// pairs or too few for the nesting.
[[nodiscard]] int32_t findClassPart(EngineContext* ctx, const uint64_t* payload, int32_t size, int32_t objectClass,
                                    int32_t wantedClass, int32_t* partOffset, int32_t* partSize);

// ---------------------------------------------------------------------------
// Queries of the virtual machine's overload dispatch

// The ListKind word of local variable k (following a link) when it holds a
// list, else 0 (also when undefined).
int32_t localObjectClass(EngineContext* ctx, int32_t k);
// For the value at depth: its class word when it is an object (a list whose
// ListKind is not 0, 1 or 2), else 0; for a reference the referenced part's
// w2 when it is a list, else 0.
int32_t stackObjectClass(EngineContext* ctx, int32_t depth);
// The w2 word of the value at depth whatever its form; for a reference the
// referenced part's BlockKind when it is a typed block, else 0.
int32_t stackValueKind(EngineContext* ctx, int32_t depth);
// The BlockKind of local variable k when it is a typed block, else 0.
int32_t localTypedKind(EngineContext* ctx, int32_t k);
// The number of element records in the data of a list whose record (or
// VariableBlock head) is `list`, its data following the four words.
int32_t countElements(const ElementRecord* list);
