// Raising, storing and reporting errors.
//
// An error is a status code plus a message. Code that detects an error either
// only returns the code (the virtual machine then shows the table message) or
// raises it: builds the message, stores it as the pending error and returns
// the code. When the machine handles the error the pending error becomes the
// last error, which lasterr, lasterror and catch read and which is printed
// with a call trace when nothing catches it.
//
// Error state in the context: errorCode, errorFunction (function-table row;
// -1 none, -2 inline code), errorLine, errorName (32 bytes), and the heap
// indexes pendingError and lastError (-1 none) of two ErrorBlocks.
//
// ErrorBlock: a variable-heap block whose payload is the code as a double
// (one cell) followed by the NUL-terminated 8-bit message.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct VmStep;

// ---------------------------------------------------------------------------
// Function names for locations and traces
//
// The location of an error names the function it happened in, and the trace
// names the callers; the names come from the function table
// (functionTableNameSource, engine/functable.h). A row that is no function
// has an empty location text. Ids -1 (no function) and -2 (inline code) are
// answered here and never reach the table.

struct FunctionNameParts {
  const char* library;  // name of the function's library; null or length 0 for library 0
  int32_t libraryLength;
  bool isPrivate;         // private to its library (shown as "lib/.name")
  const char* className;  // class of a method; null or length 0 otherwise
  int32_t classLength;
  const char* name;  // the function's own name
  int32_t nameLength;
};

// ---------------------------------------------------------------------------
// Error blocks

// Code and text of an ErrorBlock (index > 0); 0 and "" for index <= 0.
int32_t errorBlockCode(EngineContext* ctx, int32_t block);
const char* errorBlockText(EngineContext* ctx, int32_t block);

// Frees the pending ErrorBlock, if any (pendingError := -1). The machine does
// this at every instruction boundary: a stored error that was not raised does
// not outlive its instruction.
void discardPendingError(EngineContext* ctx);

// ---------------------------------------------------------------------------
// Location and storage

// errorCode := code; errorFunction := the current frame's function id (-1
// without a frame); errorLine := line when above 0, else the current frame's
// line (-1 without a frame).
void setErrorLocation(EngineContext* ctx, int32_t code, int32_t line);

// Writes the location text of errorFunction into buffer (when not null,
// NUL-terminated, never past capacity): "(inline)" for -2, an empty text for
// -1, otherwise [library "/" ["."]] [class "::"] name. Copies errorName into
// nameBuffer (when not null; at most 32 characters and nameCapacity - 1) when
// its first character is above the blank, else an empty text. Answers
// errorLine.
int32_t formatErrorLocation(EngineContext* ctx, char* buffer, int32_t capacity, char* nameBuffer,
                            int32_t nameCapacity);

// Replaces the pending error: the old pending block is freed; a null text
// takes the message of the code's table row ("Error" for a code without
// one), and with a null text code 0 stores nothing. length < 0: text is
// NUL-terminated. setErrorLocation(ctx, code, 0) is applied. withLocation
// appends " (" location ";" line ")" when the line is above 1. Answers 0, or
// 5 when the heap has no room (nothing is stored then, the pending error is
// none).
[[nodiscard]] int32_t storeError(EngineContext* ctx, int32_t code, const char* text, int32_t length,
                                 bool withLocation);

// The pending error becomes the last error (the old last block is freed);
// without a pending error the last error is none afterwards.
void commitError(EngineContext* ctx);

// ---------------------------------------------------------------------------
// Raising

// Builds the message of code from its detailed table row, fills the
// placeholders, stores it with location and answers code:
//   %v  'name' of local variable `variable` of the current function
//   %f  'name' of NamePool offset `field` (when not 0)
//   %i  `integer` in decimal (when >= 0); "(%i)" without a value loses its
//       parentheses
//   %n  'leading identifier characters of text' (at most 32)
//   %s  'text'
//   %S  'the first `integer` characters of text' (integer > 0)
//   %c  `integer` as 'c' for 32..126, else 0x and two or more hex digits
// A placeholder without a value is removed with one blank that follows it
// (%c without a value: only the two characters). A code without a table row
// gives "Error <code>". Code 0 raises nothing and answers 0.
int32_t raiseError(EngineContext* ctx, int32_t code, int32_t variable, int32_t field, int32_t integer,
                   const char* text);

// EngineApi 12. Lengths below 0 mean NUL-terminated texts. No identifier (null
// or empty): code 10. An "ORV:" identifier of the error table: its code. Any
// other identifier, and an "ORV:" identifier of a steering status (stSuspended
// to stDebugging), is interned in the NamePool (at most 127 characters;
// stNullName, stNameTooLong, stSymbTableTooLarge, stCodeOverflow answered as
// they are) and its negative pool offset is the code. A message of length above
// 0 is stored with location. Answers the code.
[[nodiscard]] int32_t raiseErrorId(EngineContext* ctx, const char* identifier, int32_t identifierLength,
                                   const char* message, int32_t messageLength);

// ---------------------------------------------------------------------------
// Texts and printing

// Pushes the identifier of a code as a char array: "" for 0; the interned
// identifier for a negative code; "ORV:" + identifier for a code with a table
// row (cut to the free space); "" for a code without a row. Answers 0, 1 or 3.
[[nodiscard]] int32_t errorIdentifierText(EngineContext* ctx, int32_t code);

// The text shown for an error, NUL-terminated in buffer (capacity >= 1);
// answers its length, also in *length when not null.
// 1. useStored, code > 0 and a pending error: commit it, then the last text.
// 2. Otherwise, when useStored is off or the code is 10 or negative, and a
//    last error exists: its text.
// 3. Otherwise the table message ("Error" for a non-zero code without a row,
//    "" for 0) followed, when it is short enough, by " (" location ";" line
//    ")" and " 'errorName'".
int32_t errorText(EngineContext* ctx, int32_t code, bool useStored, char* buffer, int32_t capacity,
                  int32_t* length);

// errorText (not using the pending error) into a 124-byte buffer; with store
// the text is stored without location and committed; a non-empty text is
// written to descriptor 2 with a line end.
void printError(EngineContext* ctx, int32_t code, bool store);

// printError without store, then the callers of the current frame, at most
// 10 frames visited, one line each on descriptor 2:
// "-> " [lib "/" | lib "/."] [class "::"] name ";" line, or "-> (inline);" line.
void printErrorTrace(EngineContext* ctx, int32_t code);

// ---------------------------------------------------------------------------
// Opcode handlers

// error (n arguments) and warning (n arguments): an optional identifier
// first, then a format and its arguments.
[[nodiscard]] int32_t opError(EngineContext* ctx, VmStep* step);
// rethrow: the structure on top with fields "identifier" and "message".
[[nodiscard]] int32_t opRethrow(EngineContext* ctx, VmStep* step);
// lasterr (nargout) and lasterror.
[[nodiscard]] int32_t opLasterr(EngineContext* ctx, VmStep* step);
