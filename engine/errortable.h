// The error table: for each status code an identifier (shown as "ORV:" +
// identifier) and a message. A table is an array of rows that ends with the
// row {0, null, null}; readers stop at the first row whose message is null.
//
// A table holds two runs of rows: first one plain row per code in ascending
// code order, then the detailed rows, whose messages carry the placeholders
// %v %i %f %n %c %s %S that the error raiser fills in. For a code, the first
// row is its plain row; the first later row of the same code is its detailed
// row, and any further row of that code is never used. Identifiers are those
// of plain rows only.
//
// Lookups come in two layers: the *In functions read one given table (so that
// tables registered later, such as an extension's "+errmsgtable" row, can be
// searched one after another in registration order), and the context-level
// functions answer for the engine as a whole. The context-level functions
// read the engine's own table; the context pointer is not used yet and may be
// null.
#pragma once
#include <cstdint>

// ErrorTableRow {code, identifier without the "ORV:" prefix, message (null
// ends the table)}: extension libraries may register tables of their own.
#include "extensions/common/orv_extension.h"

constexpr int32_t kEngineErrorPlainRows = 138;
constexpr int32_t kEngineErrorDetailedRows = 33;
// Rows of the engine's table including the end row.
constexpr int32_t kEngineErrorTableRows = kEngineErrorPlainRows + kEngineErrorDetailedRows + 1;

// The engine's own table (the "+errmsgtable" row of the main built-in table
// points at it).
extern const ErrorTableRow kEngineErrorTable[kEngineErrorTableRows];

// The prefix of the engine's own error identifiers.
constexpr const char kEngineErrorPrefix[] = "ORV:";

// Number of rows before the first row with a null message (0 for null).
int32_t errorTableLength(const ErrorTableRow* table);

// The first row of the code in the table; with detailed, the first later row
// of the same code when there is one, else that first row. Null when the
// table has no row of the code (codes 0 and below never have one).
const ErrorTableRow* findErrorEntryIn(const ErrorTableRow* table, int32_t code, bool detailed);

// The code whose plain row in the table carries the identifier that follows
// the "ORV:" prefix of text (exactly, case included); 0 when the text is not
// longer than the prefix, does not begin with it, or names no plain row.
// A length below 0 means text is NUL-terminated.
int32_t errorCodeFromIdIn(const ErrorTableRow* table, const char* text, int32_t length);

// Over the engine's error tables: the row of the code (see findErrorEntryIn).
const ErrorTableRow* findErrorEntry(EngineContext* ctx, int32_t code, bool detailed);

// Over the engine's error tables: the code named by an "ORV:" identifier, 0
// when there is none. Identifiers of the steering codes ("ORV:suspended" 220,
// "ORV:debugging" 225) answer 0 as well: raised by a program they are
// ordinary errors of a user identifier, never a suspension or a debugger stop.
int32_t errorCodeFromId(EngineContext* ctx, const char* text, int32_t length);

// The text shown for a code that comes without a message of its own: the
// message of its plain row; "Error" for a non-zero code that has no row (such
// as stDrawBufferTooSmall, the draw buffer being too small), so no error is
// ever reported silently; an empty text for 0. Never null.
const char* errorMessageText(EngineContext* ctx, int32_t code);

// The two statuses as operations of their own.
int32_t notSupportedStatus();  // 1000
int32_t initFailureStatus();   // 300
