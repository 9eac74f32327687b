// Formatted input, line reading, binary reading and writing, and map2int.
//
// sscanf scans a text with a format; fscanf reads one line from a descriptor
// and scans it; fgetl and fgets read one line. Devices that have no whole
// line ready answer stRetryLater (not ready): the line read so far then stays
// on the value stack as a char array with a Token above it holding the number
// of bytes read, and the instruction, when it runs again, continues that line.
// No input byte is ever lost between the attempts.
//
// fread and sread decode binary data of a precision (class, size, byte
// order) from a descriptor or from a byte string; fwrite, swrite and bwrite
// write the binary image of an array to a descriptor, as a char array of
// bytes or as a uint8 row.
//
// Every text-to-number conversion of the scanner rounds correctly: the
// characters a number conversion accepts are collected and converted as a
// whole (sscanf('0.3', '%f') is the double nearest to 0.3).
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/vm.h"

// Enters the handlers of sscanf, fscanf, fgetl, fgets, fread, sread, fwrite,
// swrite and bwrite into the dispatch table.
void registerFormattedInputOpcodes(OpcodeDispatch* table);

// ---------------------------------------------------------------------------
// Formatted input and line reading (ops/scan.cpp)

// Scans length characters of text with the format on top of the stack and
// pushes max(nargout, 1) results above it, the scanned values on top, the
// count of successful conversions below them, the number of characters
// consumed below that. stBadArg when the format is not a char array;
// stDataOverflow when no room is left for one more value.
[[nodiscard]] int32_t scanFormatted(EngineContext* ctx, const uint16_t* text, int32_t length, int32_t nargout);

// Reads the rest of one line from fd into buffer (capacity characters) after
// the `start` bytes an earlier attempt read, and turns the line's bytes into
// characters at the start of the buffer (through the host's decoder when one
// is set: the bytes then lie in the upper half of the buffer). *count gets
// the characters, without the final line feed when removeNewline is set.
// Answers stRetryLater (or another status) with *count = the bytes read so far,
// not decoded, so that a later call can continue with them as its start.
[[nodiscard]] int32_t readTextLine(EngineContext* ctx, int32_t fd, bool removeNewline, uint16_t* buffer,
                                   int32_t start, int32_t capacity, int32_t* count);

// sscanf(text, format) with 1 to 3 outputs.
[[nodiscard]] int32_t opSscanf(EngineContext* ctx, int32_t nargout);
// fscanf([fd,] format): one line of fd (0 without fd), scanned.
[[nodiscard]] int32_t opFscanf(EngineContext* ctx, int32_t nargin, int32_t nargout);
// fgetl(fd [, maximum length]) (removeNewline) and fgets (without).
[[nodiscard]] int32_t opFgetl(EngineContext* ctx, int32_t nargin, bool removeNewline);

// ---------------------------------------------------------------------------
// Binary reading and writing (ops/binio.cpp)

// One row of the precision table: 20 bytes.
struct PrecisionRow {
  char name[12];  // NUL-padded
  int32_t size;   // bytes per element: 1, 2, 4 or 8
  uint8_t isUnsigned;
  uint8_t swap;  // big-endian data (the bytes of each element reversed)
  uint8_t isChar;
  uint8_t isFloat;
};
static_assert(sizeof(PrecisionRow) == 20);

// 36 rows (the twelve plain names, then the same with ";l" and with ";b")
// and a row with an empty name.
extern const PrecisionRow kPrecisionTable[37];

// Reads the precision text on top of the stack (not removed): at most 11
// characters (53 beyond, stWrongType for a value that is not text); with
// keepClass given a leading "*" is stripped and reported there. 52 for an
// unknown name (names compare exactly, case included). isChar and keepClass may
// be null.
[[nodiscard]] int32_t parsePrecision(EngineContext* ctx, int32_t* size, uint8_t* isUnsigned, uint8_t* swap,
                                     uint8_t* isChar, uint8_t* isFloat, uint8_t* keepClass);

// fread(fd [, size [, precision]]) (fromString 0) and sread(bytes [, size
// [, precision]]) (fromString 1).
[[nodiscard]] int32_t opFread(EngineContext* ctx, int32_t fromString, int32_t nargin, int32_t nargout);
// fwrite(fd, data [, precision]) 'f', swrite(data [, precision]) 's',
// bwrite(data [, precision]) 'b'.
[[nodiscard]] int32_t opFwrite(EngineContext* ctx, char selector, int32_t nargin);

// The registered built-in map2int(x [, lo, hi [, class]]).
[[nodiscard]] int32_t builtinMap2int(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// Its row for the engine's main table: "map2int", no data word, class word
// 0, 1 to 4 inputs, exactly 1 output.
BuiltinEntry map2intEntry();
