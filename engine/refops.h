// Indexed reference and assignment: references to variables and to parts of
// them, the path steps that move a reference into a variable's value, and
// reads and writes through it.
//
// Nested reads and writes (a(i), s.f{2}(3) = x, c{i}.name = v, a(i) = [])
// compile to a reference to the variable (pushvarrefget / pushvarrefset),
// path steps (-extractfield, extractindfield, extractlistel) that move the
// reference to a field or element, and a final read or write
// (getvarfromref, getvarindfromref, setvarfromref, setvarindfromref). The
// variable is indexed where it lies in the variable heap: reading copies only
// what is selected; writing changes the part in place, creating missing
// variables, fields and elements on the way and reallocating the variable's
// block when a part changes size.
//
// VariableRef: the value {0x08, 4, 0} whose four data units are eight int32
// words {create, 2, slotPosition, base, offset, replaceable, variableIndex,
// unused}:
//   create        1 for a reference made for writing, 0 for reading;
//   slotPosition  word offset from the descriptor-stack base of the int32
//                 holding the variable's heap index (the local slot, or the
//                 value word of a global's function-table row);
//   base          heap index of the variable's block when the reference was
//                 made or last moved;
//   offset        cells from the block's start to the referenced part (0:
//                 the whole variable);
//   replaceable   1 when the part may be replaced by a value of another kind:
//                 a variable or field just created, or an element reached
//                 with {};
//   variableIndex the local variable's index, for messages.
// The referenced part starts with four words {flags, w1, w2, name} and its
// data: the variable's block itself or an element record inside one of its
// lists. The part is always found from the slot's current heap index and the
// offset, which is checked to be an element boundary on the path from the
// block's head.
//
// Size propagation: when a part changes by d cells, every list that contains
// it (the variable and each element record on the path) has its w1 changed
// by d. A placeholder (a variable, field or element just created) is an
// empty plain list.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/vm.h"

// Enters pushvarrefget, pushvarrefset, getvarfromref, getvarindfromref,
// setvarfromref and setvarindfromref into the dispatch table. (The path
// opcodes and the end family are registered with the variable opcodes and
// switch to the reference modes below when they meet a reference.)
void registerReferenceOpcodes(OpcodeDispatch* table);

enum VariableRefWord : int32_t {
  vrCreate = 0,
  vrTag = 1,
  vrSlotPosition = 2,
  vrBase = 3,
  vrOffset = 4,
  vrReplaceable = 5,
  vrVariableIndex = 6,
  // What the statement did to the variable itself: vmExisting, or a
  // variable it makes (vmPending until a step needs the value, vmMade after).
  vrMade = 7,
  kVariableRefWords = 8,
};
constexpr int32_t kVariableRefTag = 2;
enum VariableMade : int32_t { vmExisting = 0, vmMade = 1, vmPending = 2 };

// Whether the value at depth is a reference.
bool isReferenceAt(EngineContext* ctx, int32_t depth);

// pushvarrefget / pushvarrefset k: pushes a reference to variable k. 2 / 4
// (no room, raised naming the variable); reading an undefined variable: 54
// (returned); writing one makes it: the reference stands for an empty plain
// list (replaceable), which the first step that needs it creates in the heap
// (5 when there is no room). A reference step that fails takes a variable its
// statement made away again, so a failed assignment leaves an undefined
// variable undefined.
[[nodiscard]] int32_t opPushvarref(EngineContext* ctx, int32_t k, bool create);

// getvarfromref: ref -> a copy of the part (no effect when the top is not a
// reference). 1, 3.
[[nodiscard]] int32_t opGetvarfromref(EngineContext* ctx);

// getvarindfromref n, colonMask: ref, stack subscripts -> the selection
// (extractmat when the value below the subscripts is not a reference).
// Arrays are indexed in the heap; plain lists and cell arrays give a plain
// list of the chosen elements (a cell array for a subscript of several rows,
// or for several subscripts as extractmat shapes it). stWrongVarType for other
// parts; errors of the index engine are raised naming the variable.
[[nodiscard]] int32_t opGetvarindfromref(EngineContext* ctx, int32_t n, int32_t colonMask);

// setvarfromref: value, ref -> (the part replaced by the value, its name
// kept; a Void leaves it unchanged). stIllegal when the top is not a reference;
// stVarOverflow.
[[nodiscard]] int32_t opSetvarfromref(EngineContext* ctx);

// setvarindfromref n, colonMask: rhs, ref, stack subscripts -> (nothing).
// Arrays: in-place assignment, rebuild on growth or a new complex part,
// deletion with an empty rhs; plain lists and cell arrays: element
// assignment from a list rhs (stWrongTypeArg otherwise) or deletion. stIllegal
// when the value below the subscripts is not a reference; stWrongVarType for
// parts that are neither arrays nor lists; stBadSize, stIncompAsgnSize,
// stVarOverflow and the index engine's errors (raised naming the variable where
// they concern the assignment).
[[nodiscard]] int32_t opSetvarindfromref(EngineContext* ctx, int32_t n, int32_t colonMask);

// Reference mode of -extractfield (ref on top): the reference moves to field
// `name` (a NamePool offset). A part that is not a structure, cell array or
// object becomes an empty structure when the reference is creating and
// replaceable, else stWrongVarTypeField (raised with the variable and the
// field). Cell arrays: 38 when reading, stWrongVarTypeField when writing. A
// missing field is appended as a placeholder when creating (fields keep the
// order of their first assignment), else stUndefField (raised with the field).
// stInvalidFieldAccess for an object outside its methods.
[[nodiscard]] int32_t refExtractfield(EngineContext* ctx, int32_t name, int32_t classId);

// Reference mode of extractlistel (ref at depth n, n subscripts above it):
// the reference moves to the element; creating references grow plain lists
// linearly and rebuild cell arrays with new dimensions (new elements are []).
// stBadDim, stBadListIndex, stNonScalarArg (returned); stNonIntegerIndex,
// stIndexOutOfRange, stWrongNumInd, stWrongVarTypeElement (raised with the
// variable).
[[nodiscard]] int32_t refExtractlistel(EngineContext* ctx, int32_t n);

// Dimensions of the part a reference at depth designates, as the end family
// reads them: a plain list 1 x count (0 x 0 when empty), a cell array its
// dimension element (12 when malformed), arrays their dimensions (35,
// raised with the variable, for other parts). dims has room for 16.
[[nodiscard]] int32_t referenceDims(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims);
