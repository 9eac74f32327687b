// Context-free text and number helpers.
//
// Display, formatted output, error messages, dumps, graphics labels, the
// stream layer and the extension libraries all build their text with these.
// They take no engine context, keep no state and never allocate, so a plug-in
// can link them or carry its own copy.
//
// The appenders write into a caller's buffer at *pos and advance *pos by what
// they wrote; `capacity` is the size of the buffer in elements, and nothing is
// ever written at or beyond it. No terminating NUL is written unless stated.
// A conversion that does not fit stops early; *pos then tells how much was
// written. A null buffer or position, or a position outside the buffer,
// writes nothing.
//
// Flags of the number formatters are bytes (nonzero = set): left-justify (pad
// on the right), upper case (digits A-F, the letters E, I, J, "Inf", "NaN"),
// plus sign, space sign, zero padding, alternate form ('#').
#pragma once
#include <cstdint>

// Copies min(capacity, len) bytes of src to dst (len -1: up to src's NUL),
// correctly also when the areas overlap; writes a NUL after them when fewer
// than capacity bytes were copied.
void copyText(char* dst, int32_t capacity, const char* src, int32_t len);

// 1 when the two 8-bit texts are equal, else 0. A length of -1 marks a
// NUL-terminated text; two given lengths that differ answer 0 at once.
// Ignoring case folds only A-Z to a-z.
int32_t textEquals(const char* a, int32_t lenA, const char* b, int32_t lenB, uint8_t ignoreCase);

// Bytes before the NUL.
int32_t textLength(const char* text);

// Append the bytes of a NUL-terminated text / n bytes while pos + 1 < capacity,
// so that one byte always stays free for a terminator.
void appendText(char* dst, int32_t* pos, const char* text, int32_t capacity);
void appendChars(char* dst, int32_t* pos, const char* bytes, int32_t n, int32_t capacity);

// Append n copies of a byte / a 16-bit character while pos < capacity.
void appendRepeat(char* dst, int32_t* pos, char byte, int32_t n, int32_t capacity);
void appendRepeatWide(uint16_t* dst, int32_t* pos, uint16_t ch, int32_t n, int32_t capacity);

// Appends the UTF-8 form of a 16-bit character: 1 byte below 0x80, 2 below
// 0x800, else 3. Writes nothing when fewer than 3 bytes are free
// (pos + 3 > capacity), whatever the character. Surrogate halves are written
// as 3-byte forms of their own code, so every 16-bit unit survives a round
// trip through decodeUtf8Char.
void appendUtf8(uint8_t* dst, int32_t* pos, uint16_t ch, int32_t capacity);

// Decodes one character at *pos (at 0 when pos is null, which is then not
// advanced): a byte below 0x80; C0-DF and one continuation byte (80-BF);
// E0-EF and two continuation bytes, all lying before len. Answers 1 and
// advances by 1, 2 or 3. Anything else (a lone continuation byte, F0-FF, a
// cut or broken sequence, a position at or past len) answers 0, advances by
// one byte and gives the character 0. Overlong forms and surrogate codes are
// accepted as they stand.
int32_t decodeUtf8Char(const uint8_t* bytes, int32_t len, int32_t* pos, uint16_t* ch);

// The text of a double. Conversions: 'e' exponential with `precision`
// fraction digits; 'f' fixed with `precision` fraction digits (exponential
// above 1e18); 'g' fixed for 0 and 0.1 <= |x| < 2e9, else exponential, with
// at most `precision` fraction digits and trailing zeros dropped; 'k'/'K' the
// shortest of the fixed, exponential and integer-mantissa forms. The exponent
// is written without '+' or leading zeros: 1.5e3, 2e-7. NaN and infinities
// are "nan", "inf", "-inf", "+inf", " inf" ("NaN", "Inf" in upper case),
// padded with spaces only.
void formatDouble(char* dst, int32_t* pos, double x, int32_t precision, char conversion, int32_t width,
                  uint8_t left, uint8_t upper, uint8_t plus, uint8_t space, uint8_t zeroPad, uint8_t alternate,
                  int32_t capacity);

// The text of a complex number: the real part, then (unless the imaginary
// part is exactly zero) its sign, magnitude and the unit letter ('j'/'J' when
// unit is 'j', else 'i'/'I'). Right-justified, each part takes (width - 2) / 2
// characters, with a space before the sign (and one after it for an odd
// width); left-justified, the parts are written without width or spaces.
void formatComplex(char* dst, int32_t* pos, double re, double im, int32_t precision, char conversion, int32_t width,
                   uint8_t left, uint8_t upper, char unit, uint8_t plus, uint8_t space, uint8_t alternate,
                   int32_t capacity);

// Integer formatters: at least `precision` digits (none for 0 at precision
// 0), padded with spaces to `width` (before the text, or after it when
// left-justified). Characters are written while pos + 1 < capacity.
// Decimal: '-' for a signed negative value, else '+' or ' ' by the flags;
// with the unsigned flag the value's bits are read as unsigned.
void formatInt32(char* dst, int32_t* pos, int32_t value, uint8_t isUnsigned, int32_t width, uint8_t left,
                 uint8_t plus, uint8_t space, int32_t precision, int32_t capacity);
void formatInt64(char* dst, int32_t* pos, int64_t value, uint8_t isUnsigned, int32_t width, uint8_t left,
                 uint8_t plus, uint8_t space, int32_t precision, int32_t capacity);
// Hexadecimal: a-f (A-F in upper case); the alternate form puts "0x" (lower
// case in both modes) before a nonzero value, counted in the width.
void formatHex32(char* dst, int32_t* pos, uint32_t value, int32_t width, uint8_t left, uint8_t upper,
                 uint8_t alternate, int32_t precision, int32_t capacity);
void formatHex64(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t upper,
                 uint8_t alternate, int32_t precision, int32_t capacity);
// Octal: the alternate form adds one leading '0' to a nonzero value when the
// precision is below 1.
void formatOct32(char* dst, int32_t* pos, uint32_t value, int32_t width, uint8_t left, uint8_t alternate,
                 int32_t precision, int32_t capacity);
void formatOct64(char* dst, int32_t* pos, uint64_t value, int32_t width, uint8_t left, uint8_t alternate,
                 int32_t precision, int32_t capacity);

// Reads a decimal number at *pos (at 0 when pos is null) of a text of len
// bytes (len -1: NUL-terminated): spaces and tabs, an optional sign, then a
// digit or '.' must follow (else the answer is 0 and nothing is consumed);
// integer digits, an optional '.' and fraction digits, an optional exponent
// ('e' or 'E', optional sign, at least one digit). Answers 1 with the
// correctly rounded value and *pos after the last character used.
int32_t parseDecimal(const char* text, int32_t len, int32_t* pos, double* out);
