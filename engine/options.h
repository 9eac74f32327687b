// Option sets: structures whose fields are named settings of a family of
// built-ins. Each family declares its options in a static table of
// OptionDescriptor rows (name, kind, default), ended by a row of type
// otEnd; its "set" built-in builds or amends a structure with setOptions,
// and its consumers read one option at a time, falling back on the table's
// default. The five operations are also EngineApi slots 85 to 89, so
// extension libraries use them with tables of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "extensions/common/orv_extension.h"

// OptionDescriptor {name[16], type, hidden, value[4]} crosses the
// extension interface and is defined with it.
enum OptionType : int32_t {
  otReal = ORV_OPTION_REAL,                      // 1 x 1 double value[0]
  otRow2 = ORV_OPTION_ROW2,                      // 1 x 2 double value[0..1]
  otRow3 = ORV_OPTION_ROW3,                      // 1 x 3
  otRow4 = ORV_OPTION_ROW4,                      // 1 x 4
  otLogical = ORV_OPTION_LOGICAL,                // logical scalar: the low byte of value[0] as an unsigned integer
  otEmptyReal = ORV_OPTION_EMPTY_REAL,           // []
  otEmptyList = ORV_OPTION_EMPTY_LIST,           // an empty plain list
  otTextNoDefault = ORV_OPTION_TEXT_NO_DEFAULT,  // '' in a default structure; no default for getOptionValue
  otText1 = ORV_OPTION_TEXT1,                    // 8 .. 11: text of 1 .. 4 characters, the codes value[0 .. n-1]
  otText4 = ORV_OPTION_TEXT4,
  otTextPointer = ORV_OPTION_TEXT_POINTER,  // text from the NUL-terminated 8-bit text whose pointer value[0] holds
  otEnd = ORV_OPTION_END,                   // ends the table
};

constexpr int32_t kOptionNameBytes = ORV_OPTION_NAME_BYTES;
static_assert(offsetof(OptionDescriptor, type) == 16);
static_assert(offsetof(OptionDescriptor, value) == 24);

// The text pointer of an otTextPointer row is kept in the bits of value[0].
inline const char* optionTextPointer(const OptionDescriptor* row) { return orvOptionTextPointer(row); }
inline void setOptionTextPointer(OptionDescriptor* row, const char* text) { orvSetOptionTextPointer(row, text); }

// The element of the list at depth (a structure's field) whose name is the
// pooled name nameOffset; null when there is none or the value is no list.
ElementRecord* findListField(EngineContext* ctx, int32_t depth, int32_t nameOffset);

// The value at depth (1 or deeper) becomes the value of field nameOffset of
// the structure on top: replaced in place, its data resized, when the
// structure has that field, else appended as its last field. The value stays
// where it is. stWrongType for a link, 3 without room, stIllegal for a depth
// without a value.
[[nodiscard]] int32_t storeStructField(EngineContext* ctx, int32_t depth, int32_t nameOffset);

// Index of the first row before the end row whose name equals the text
// exactly (length -1: NUL-terminated); -1 when none. No abbreviations.
int32_t findOption(const OptionDescriptor* table, const char* name, int32_t length);

// EngineApi 85: the body of every "set" built-in, called with its own input
// count. An even count (none included): name/value pairs amend a structure
// of the defaults (the non-hidden rows, in table order); an odd count: the
// first argument is the option set to amend. A name already a field has its
// value replaced in place; any other table name is appended as a last field.
// The amended structure is left as the only value in place of the
// arguments. stWrongType when an odd call's first argument is not a structure
// or a name is not text; 52 for a name not in the table (case-sensitive); 3
// when the data stack has no room. Nothing is restored on failure: the
// machine's error unwinding discards the values.
[[nodiscard]] int32_t setOptions(EngineContext* ctx, int32_t nargin, const OptionDescriptor* table);

// EngineApi 86: pushes the setting of an option from the option set at
// depth (a structure, or an empty matrix for none), or its default when the
// set lacks it or holds []. stUndefField when the default is needed and the
// name is not in the table or the row has no default (type 7); stWrongType when
// the argument is neither empty nor a list; 3 without room.
[[nodiscard]] int32_t getOptionValue(EngineContext* ctx, int32_t depth, const char* name,
                                     const OptionDescriptor* table);

// EngineApi 87: pops the top value as a number: the fallback for an empty
// value, the (real part of the) element of a 1 x 1 value; stBadSize for other
// sizes (the value is then popped). stWrongType for a value that cannot be
// converted to a 2-D double matrix; it then stays on the stack.
[[nodiscard]] int32_t popScalarOrDefault(EngineContext* ctx, double fallback, double* out);

// EngineApi 88: getOptionValue, then popScalarOrDefault of the pushed value,
// whose default is the row's value[0] for types 0 and 4 and the caller's
// fallback for every other type. stUndefField for a name not in the table.
[[nodiscard]] int32_t getOptionNumber(EngineContext* ctx, int32_t depth, const char* name,
                                      const OptionDescriptor* table, double fallback, double* out);

// EngineApi 89: getOptionNumber with the fallback 0 or 1; true when the
// number is not 0 (NaN is true). out is unchanged on failure.
[[nodiscard]] int32_t getOptionBool(EngineContext* ctx, int32_t depth, const char* name,
                                    const OptionDescriptor* table, bool fallback, bool* out);
