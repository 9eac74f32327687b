// Text values and encodings.
//
// Text is a CharArray of 16-bit character codes, usually a 1 x n row. The
// pushes below make such rows from 8-bit bytes, 16-bit characters and UTF-8;
// the readers give them back as 8-bit text (the low byte of each character);
// encodeText and wideToNarrowText turn them into encoded bytes through the
// host-selected codec (EngineContext::textCodec).
//
// Characters beyond the 16-bit range travel as surrogate pairs: a 4-byte
// UTF-8 sequence decodes to a high and a low surrogate unit, and a pair
// encodes back to the 4-byte sequence, so no character is lost. A surrogate
// unit without its partner encodes as U+FFFD.
//
// All text pushes make a 1 x n CharArray (0 x 0 for n = 0) and answer
// stStackOverflow or stDataOverflow without pushing anything. The source
// bytes of a push may lie anywhere, also in the free part of the data stack.
#pragma once
#include <cstdint>

#include "engine/context.h"

// ---------------------------------------------------------------------------
// Codec callbacks (the forms of TextCodec in engine/context.h)
//
// The decoders read the character that starts at *position of a text of
// length bytes and advance *position; they answer 1, or 0 for an invalid or
// cut sequence, which is consumed (at least one byte) and gives the
// character 0. A decoder must be handed the whole text and a position in it:
// a 4-byte UTF-8 sequence comes out in two calls, the high surrogate
// (advancing 2 bytes) and then the low surrogate (advancing the other 2),
// and the second call recognises its place by the lead byte 2 bytes back.
//
// The encoders append the bytes of one character at *position of a buffer of
// capacity bytes; they answer 1, or 0 when the character did not fit (then
// nothing is written).

// 3 when the text is longer than 2 bytes and starts with EF BB BF, else 0.
int32_t utf8BomLength(const uint8_t* bytes, int32_t length);
// UTF-8: 1 to 3 bytes for a 16-bit character, 4 bytes for a surrogate pair.
int32_t utf8DecodeCallback(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length);
// UTF-8 of one unit: 1 to 3 bytes; a surrogate unit (seen alone) as U+FFFD.
// Writes nothing and answers 0 when fewer than 3 bytes are free.
int32_t utf8EncodeCallback(uint16_t ch, uint8_t* buffer, int32_t* position, int32_t capacity);
// Two-byte encodings ('s' and 'G'): a byte below 0x80 is one character; a
// byte with the high bit set and the byte after it form one character (first
// byte high). The byte pair is the character code itself (no Unicode
// mapping). A lead byte that ends the text is consumed and gives 0.
int32_t doubleByteDecodeCallback(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length);
// The decoder installed for 'G': the same behaviour under its own address,
// by which textEncodingCode tells 'G' from 's'.
int32_t doubleByteDecodeCallbackG(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length);
// Below 0x80 one byte (0 when no byte is free); else the high byte, then the
// low byte (0 when fewer than 2 bytes are free).
int32_t doubleByteEncodeCallback(uint16_t ch, uint8_t* buffer, int32_t* position, int32_t capacity);

// Installs the codec of a code letter: 'u' UTF-8, 's' and 'G' two-byte; any
// other letter plain 8-bit text (no callbacks: bytes are widened, characters
// keep their low byte).
void setTextEncoding(EngineContext* ctx, char code);
// 'u', 's', 'G' or '8', told from the installed decoder.
char textEncodingCode(EngineContext* ctx);

// UTF-8 decoding with surrogate pairs, context-free: as utf8DecodeCallback,
// in the argument order of decodeUtf8Char (engine/format.h).
int32_t decodeUtf8Unit(const uint8_t* bytes, int32_t len, int32_t* pos, uint16_t* ch);

// Encodes the character at chars[*index] through the context's codec and
// advances *index past what it used: with the UTF-8 codec a high surrogate
// followed by a low one is one 4-byte character (two units); without a codec
// the low byte is written. Answers 1, or 0 when it did not fit (nothing
// written, *index unchanged). Code that writes text through the codec should
// use this rather than calling the encoder per unit, so that pairs survive.
int32_t encodeCodecCharacter(EngineContext* ctx, const uint16_t* chars, int32_t count, int32_t* index,
                             uint8_t* buffer, int32_t* position, int32_t capacity);

// ---------------------------------------------------------------------------
// Pushes

// EngineApi 56: one character per byte, zero-extended; len -1 for a
// NUL-terminated text.
[[nodiscard]] int32_t pushText(EngineContext* ctx, int32_t len, const char* bytes);
// EngineApi 57: the characters copied; len -1 for a text ended by a 0 unit.
[[nodiscard]] int32_t pushWideText(EngineContext* ctx, int32_t len, const uint16_t* chars);
// EngineApi 64: UTF-8 bytes (len -1: NUL-terminated) decoded into a char
// array; an invalid byte is consumed and gives the character 0.
[[nodiscard]] int32_t pushUtf8Text(EngineContext* ctx, int32_t len, const char* bytes);

// EngineApi 63: ends the UTF-8 buffer protocol (reserveUtf8Buffer, write the
// bytes, then this): replaces the reserved top value by the text that its
// first nbytes bytes encode. stWrongType when the top value is not a reserved
// char array; 3 when the text does not fit (the stack then holds the byte array
// and the wide buffer above it).
[[nodiscard]] int32_t decodeUtf8Value(EngineContext* ctx, int32_t nbytes);

// The same protocol through the context's codec: reserve as
// reserveUtf8Buffer, then decodeCodecValue decodes with the codec's decoder,
// or widens the bytes in place when there is none (3 when they exceed the
// reserved characters).
[[nodiscard]] int32_t reserveCodecBuffer(EngineContext* ctx, int32_t* n, char** buffer);
[[nodiscard]] int32_t decodeCodecValue(EngineContext* ctx, int32_t nbytes);

// ---------------------------------------------------------------------------
// Readers

// EngineApi 66: copies a char array at depth as 8-bit text (the low byte of
// each character, all elements in storage order). With a null len the text is
// NUL-terminated and capacity - 1 characters fit; with len the length is
// answered and no NUL written. 53 when it does not fit (nothing copied);
// stWrongType for a value that is not a char array.
[[nodiscard]] int32_t getText(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* len);
// EngineApi 65: getText on the top value, then pops it (not on failure).
[[nodiscard]] int32_t popText(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* len);
// EngineApi 67: rewrites the characters of a char array in place as 8-bit
// text with a NUL and answers it and its length; the value no longer holds
// valid characters (use the text, then remove the value). An empty array
// answers length 0 and an empty text. stWrongType for other values.
[[nodiscard]] int32_t toCString(EngineContext* ctx, int32_t depth, char** text, int32_t* len);
// The 8-bit source text of an inline function and its length; stWrongType for
// other values.
[[nodiscard]] int32_t getInlineFunctionText(EngineContext* ctx, int32_t depth, const char** text, int32_t* len);

// ---------------------------------------------------------------------------
// Encoding

// EngineApi 68: replaces the char array at depth by a 1 x n uint8 array of
// its encoded bytes (through the codec, else the low bytes); with addNul a 0
// byte is appended and counted. stWrongType for other values; stStackOverflow
// or stDataOverflow when the bytes do not fit (the value then stays).
[[nodiscard]] int32_t encodeText(EngineContext* ctx, int32_t depth, int32_t addNul);

// Line-end modes of wideToNarrowText for the character LF.
enum LineEndMode : int32_t { leCR = 0, leLF = 1, leCRLF = 2 };

// Converts count 16-bit characters to NUL-terminated bytes for output: LF as
// the line-end mode gives, every other character through the codec's encoder
// or, without one, its low byte. The text and the buffer may be the same
// memory. *length receives the bytes before the NUL. Answers 1 when every
// character was written, 0 when the text was cut.
int32_t wideToNarrowText(EngineContext* ctx, int32_t lineEndMode, const uint16_t* text, int32_t count, char* buffer,
                         int32_t capacity, int32_t* length);
