// Small services through which the host, the error reporter, the debugger,
// the dumps and the extensions ask the engine for names and settings: the
// text of a function-table row's name and its qualified form, counting and
// listing the function rows, the compiler's markers of verbatim text blocks,
// the display settings, and a registry of named integer values.
//
// The named-value registry (NamedValue, engine/builtin.h) lies right behind
// the list of registered tables at the front of the DataStack area:
//   [list start, + tableListUnits(tables))    the table list
//   [.., + namedValueUnits(pairs))            the registry
//   one spare unit, then the DataStack base.
// Each registration moves the DataStack base up behind the grown registry and
// the values on the stack with it, as a table registration does.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/errors.h"

// ---------------------------------------------------------------------------
// Function names

// The name of function-table row `index`, not NUL-terminated: "(none)" for an
// index < 0 or a row that does not exist, the name of a function row, the
// name word of any other row that has one (a library, a global), "(base)"
// for a row without a name (library 0).
void functionNameText(EngineContext* ctx, int32_t index, const char** chars, int32_t* length);

// Appends [library "/" ["."]] [class "::"] name at *position of buffer:
// library characters while position + 2 < capacity, class characters while
// position + 3 < capacity, name characters while position + 1 < capacity;
// each separator only while it leaves room for the NUL ("::" both or none).
// Writes no NUL. A null buffer writes nothing.
void appendQualifiedName(char* buffer, int32_t capacity, int32_t* position, const FunctionNameParts& parts);

// The qualified name of row `index`, NUL-terminated within capacity (a
// capacity of 0 writes nothing): for a function row of a library other than 0
// its library's name, "/" and for a private function "."; for a method its
// class and "::"; then functionNameText of the row. Rows that are no
// functions give functionNameText alone. length (optional) excludes the NUL.
void qualifiedFunctionName(EngineContext* ctx, int32_t index, char* buffer, int32_t capacity, int32_t* length);

// Function rows (kind < 0) of the table.
int32_t countFunctionEntries(EngineContext* ctx);

// The qualified name of the function row reached after skipping n + 1
// function rows (n = -1: the first), NUL-terminated within capacity. 0, or
// stBadArg when there are not that many function rows or n < -1.
[[nodiscard]] int32_t functionNameAt(EngineContext* ctx, int32_t n, char* buffer, int32_t capacity);

// ---------------------------------------------------------------------------
// Settings

// The markers of verbatim text blocks: both become empty (verbatim text off)
// when either is null or empty, else each is copied up to 7 characters and
// NUL-terminated; textBlockDisplay is set to display in both cases.
void setTextBlockMarkers(EngineContext* ctx, const char* start, const char* end, bool display);

// Stores the display settings; displayExtraFlag becomes 0 when extraFlag is
// non-zero and -1 when it is zero. Answers the stored displayExtraFlag.
[[nodiscard]] int32_t setDisplaySettings(EngineContext* ctx, char mode, int32_t digits, char imaginaryUnit,
                                         bool loose, int32_t extra, int32_t extraFlag);

// Each non-null output receives its field; *extraFlag is 1 when
// displayExtraFlag >= 0, else 0.
void getDisplaySettings(EngineContext* ctx, char* mode, int32_t* digits, char* imaginaryUnit, bool* loose,
                        int32_t* extra, int32_t* extraFlag);

// ---------------------------------------------------------------------------
// Named values

// Registers name = value. All frames above the base workspace are unwound
// first (that status is answered when not 0). A value of 0 registers nothing
// (0 is the lookup's answer for an unknown name). stInit for a null or empty
// name, a name already registered, while a language thread is current, or
// when the DataStack would keep 100 units or fewer; 3 when the values on the
// stack would not fit behind the new base. The name pointer is kept as given:
// the caller keeps the text alive. Errors change nothing.
[[nodiscard]] int32_t registerNamedValue(EngineContext* ctx, const char* name, int32_t value);

// EngineApi slot 100: the value of the first pair whose name equals name
// exactly (case kept), 0 when none.
int32_t lookupNamedValue(EngineContext* ctx, const char* name);
