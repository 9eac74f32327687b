// Text encodings of the encoding built-ins: Base64 (RFC 4648, standard
// alphabet, "=" padding) with a line feed after every 60 encoded
// characters, and UTF-8 of the engine's 16-bit characters, where a valid
// surrogate pair stands for one character beyond U+FFFF (one 4-byte
// sequence) and a lone surrogate is encoded as the 3-byte sequence of its
// unit.
//
// Each routine writes into a caller's buffer of a given capacity and
// answers one of the EncodingStatus values; it never reads past its input
// nor writes past the capacity.
#pragma once
#include <cstdint>

enum EncodingStatus : int32_t {
  encOk = 0,
  encNoRoom = 1,      // the next group or sequence does not fit
  encBadInput = 2,    // a character outside the Base64 alphabet
};

// Base64 of n bytes. A line feed (10) stands after every 60 characters,
// never at the end; an empty input gives no characters. Answers encNoRoom
// when fewer than 5 bytes remain for the next group.
int32_t base64Encode(const uint8_t* bytes, int64_t n, char* out, int64_t capacity, int64_t* length);

// The bytes of Base64 text. Blanks, tabs, line and page ends are skipped
// anywhere; any other character outside the alphabet (a "=" included that
// stands elsewhere than as the third or fourth character of a group)
// answers encBadInput. A third character "=" ends the group after one
// byte, a fourth after two, and decoding stops there. A last group that
// the end of the text cuts short gives the bytes its characters determine
// (two characters one byte, three two; a single character none). Answers
// encNoRoom when fewer than 3 bytes remain for the next group.
int32_t base64Decode(const char* text, int64_t n, uint8_t* out, int64_t capacity, int64_t* length);

// The UTF-8 bytes of n 16-bit units. Answers encNoRoom when the next
// sequence does not fit; out may be null to count the bytes only.
int32_t utf8Encode(const uint16_t* units, int64_t n, uint8_t* out, int64_t capacity, int64_t* length);

// The 16-bit units of n UTF-8 bytes (out holds at least n units): 1- to
// 3-byte sequences give one unit (overlong forms accepted as they come),
// 4-byte sequences of U+10000..U+10FFFF a surrogate pair; every other byte
// (a continuation byte out of place, a sequence cut short, a lead byte
// 0xF8 and above) is dropped. out may be null to count the units only.
void utf8Decode(const uint8_t* bytes, int64_t n, uint16_t* out, int64_t* length);
