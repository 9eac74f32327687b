// The value-to-source writer: any value back as source text that rebuilds
// it, to a descriptor or into a buffer of 16-bit characters; dumpvar.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// Writes the top value of the value stack as source text and pops it.
// fd >= 0: descriptor mode (buffer may be null: the free data space is the
// scratch area); fd < 0: string mode, the text is appended to buffer at
// *position (set to 0 first), capacity in characters. A name (nameLength > 0)
// gives "name = " before and ";" plus a line end after. precision is the
// number of significant digits for doubles. The value is consumed also on
// failure (with anything the walk had pushed), so the stack is then as it
// was below the value; stIllegal when there is no value.
[[nodiscard]] int32_t writeValueAsSource(EngineContext* ctx, uint16_t* buffer, int32_t capacity, int32_t* position,
                                         int32_t fd, const char* name, int32_t nameLength, int32_t precision);

// Writes one numeric, logical or char array of rows x cols elements (stored
// row by row; a complex array's imaginary parts at im, else null) as source
// text: descriptor mode (fd >= 0, a null buffer takes the free data space as
// scratch) or string mode (appended at *position). A name gives "name = "
// before and ";" after. elementSize and isUnsigned describe integer classes;
// precision is for doubles (singles use 7).
[[nodiscard]] int32_t writeArrayAsSource(EngineContext* ctx, uint16_t* buffer, int32_t capacity, int32_t* position,
                                         int32_t fd, const char* name, int32_t nameLength, const void* re,
                                         const void* im, int32_t rows, int32_t cols, uint8_t isDouble,
                                         uint8_t isSingle, uint8_t isChar, uint8_t isLogical, int32_t elementSize,
                                         uint8_t isUnsigned, int32_t precision);

// Appends a NUL-terminated 8-bit text while *position < capacity.
void appendAsciiToWide(uint16_t* buffer, int32_t* position, const char* text, int32_t capacity);

// The n bytes written at byte offset 2 * *position of the buffer become n
// characters at *position (nothing when they would pass the capacity).
void widenInPlace(uint16_t* buffer, int32_t* position, int32_t n, int32_t capacity);

// Writes n characters to fd, encoded through the context's codec (else their
// low bytes), using the buffer's free tail behind the text as byte scratch.
[[nodiscard]] int32_t flushWideBuffer(EngineContext* ctx, int32_t fd, const uint16_t* text, int32_t n,
                                      int32_t capacity);

// dumpvar(v), dumpvar(name, v), dumpvar(fd, name, v), s = dumpvar(...):
// "!ORV", 1 to 3 inputs, 0 or 1 output.
[[nodiscard]] int32_t dumpvarBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
