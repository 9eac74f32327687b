// Display of values, the format command and the printf engine.
//
// The display writes every line through the stream layer. Its text is put
// together in the free part of the data stack (nothing is pushed while a
// value is shown) and flushed to the stream row by row, and within a row
// whenever the buffer comes within 30 bytes of its end, so a value of any
// size is shown in bounded space. The engine-facing entries (showValue,
// showNamedValue, formatPrintf) are declared in engine/services.h.
//
// Display settings are context fields: displayDigits (decimals of non-integer
// data), displayMode ('g' general, 'f' fixed, 'e' exponential, 'F' bank,
// '+' signs only), imaginaryUnit ('i' or 'j'), looseSpacing (blank lines
// around values). displayExtra and displayExtraFlag belong to the host and
// change nothing here.
#pragma once
#include <cstdint>

#include "engine/context.h"

// ---------------------------------------------------------------------------
// Pages
//
// Each page function writes one 2-D page of rows x cols elements stored row
// by row, starting at position 0 of the caller's buffer of `capacity` bytes.
// With `full` (page mode) every element has its leading blank and field width
// and every row ends with a line end; without it the page is written inline:
// no blank, no width, no line end. Answers 0, stHalted when the break keys
// asked to stop, or a status of the stream layer.

[[nodiscard]] int32_t showDoubleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols, const double* re,
                                       const double* im, int32_t capacity, char* buffer);
[[nodiscard]] int32_t showSingleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols, const float* re,
                                       const float* im, bool tag, bool full, int32_t capacity, char* buffer);
[[nodiscard]] int32_t showIntegerArray(EngineContext* ctx, int32_t fd, int32_t elementSize, bool isUnsigned,
                                       int32_t rows, int32_t cols, const void* data, bool classSuffix, bool full,
                                       bool plusMode, int32_t capacity, char* buffer);
[[nodiscard]] int32_t showCharArray(EngineContext* ctx, int32_t fd, int32_t rows, int32_t cols,
                                    const uint16_t* data, int32_t capacity, char* buffer);
[[nodiscard]] int32_t showLogicalArray(EngineContext* ctx, int32_t fd, bool plusMode, int32_t rows, int32_t cols,
                                       const uint8_t* data, int32_t capacity, char* buffer);

// Appends a size and class description at *position ("2x3 int8 array",
// "1x1 cell array", "true value" ...). type: the element size of an integer
// class (1, 2, 4, 8), 0 for double, -1 for single, -2 for a cell array.
// Nothing is appended when fewer than 20 bytes remain.
void sizeClassText(char* buffer, int32_t capacity, int32_t* position, int32_t type, bool isUnsigned, bool logical,
                   bool isChar, int32_t ndims, const uint32_t* dims);

// The format opcode: the nargin top values are its words. 52 for an unknown
// word, stWrongType for an argument that is not text; the arguments stay on
// failure.
[[nodiscard]] int32_t opFormat(EngineContext* ctx, int32_t nargin);

// ---------------------------------------------------------------------------
// Formatted output

// The position of the printf engine in its argument list.
struct PrintfCursor {
  int32_t unopened;    // arguments not yet opened
  int32_t nextDepth;   // stack depth of the next argument to open
  bool isOpen;         // an argument is open
  bool finished;       // no argument is left: nothing is ever opened again
  const void* data;    // elements of the open argument
  uint32_t classCode;  // its ClassCode (64 for a plain double matrix)
  int64_t count;       // its element count
  int64_t index;       // its next element
};

// The next element of the argument list as a double (asInteger 0) or as a
// 32-bit integer (asInteger 1, stored in *value as a double), opening the
// next non-empty argument when the open one is used up. raw64 (optional)
// receives the exact bits of an int64 or uint64 element. stIndexOutOfRange when
// no element is left; stWrongType when the next argument cannot be opened.
[[nodiscard]] int32_t printfArgElement(EngineContext* ctx, int32_t asInteger, PrintfCursor* cursor, double* value,
                                       uint64_t* raw64);
// Opens the next argument (which may be empty). stIndexOutOfRange when none is
// left; stWrongType for a value that is not a numeric, char or logical array.
[[nodiscard]] int32_t nextPrintfArg(EngineContext* ctx, PrintfCursor* cursor);
// Elements left in the open argument, opening the next one (once, even when
// it is empty) when the open one is used up.
int32_t remainingPrintfElements(EngineContext* ctx, PrintfCursor* cursor, int64_t* count);
// The console's line end for stream output: the first "+write" row that
// takes descriptor 1 decides (0 CR, 1 LF, 2 CR LF); LF without one. pair
// receives one or two characters, *length their number.
void lineEndOfWriteHook(EngineContext* ctx, char pair[2], int32_t* length);

// sprintf(format, ...): the text as a char row in place of the nargin
// arguments.
[[nodiscard]] int32_t opSprintf(EngineContext* ctx, int32_t nargin);
// fprintf([fd,] format, ...): writes to descriptor 1 or fd; with one output
// leaves the number of bytes written, as a statement the void value.
[[nodiscard]] int32_t opFprintf(EngineContext* ctx, int32_t nargin, int32_t nargout);
