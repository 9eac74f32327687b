// Text conversions between the window's 16-bit text and the engine's UTF-8.
//
// The window side holds text as UTF-16 units (the output buffer, the command
// line); the engine reads and writes UTF-8 (setTextEncoding 'u'). Characters
// beyond the 16-bit range travel as surrogate pairs, exactly as the engine's
// own codec carries them, so that no character is lost on the way:
//
//   decoding  a byte below 0x80 is one unit; C0-DF + one continuation byte
//             and E0-EF + two continuation bytes give one unit (overlong
//             forms are accepted); a 4-byte sequence F0-F4 (U+10000 to
//             U+10FFFF) gives a high and a low surrogate; every other byte
//             (a lone continuation byte, F5-FF, a sequence cut short by the
//             end of the data or by a byte that does not continue it) is
//             dropped and decoding goes on with the next byte.
//   encoding  a unit below 0x80 is one byte, below 0x800 two, else three; a
//             high surrogate followed by a low one is one 4-byte sequence; a
//             surrogate without its partner becomes U+FFFD (EF BF BD), so the
//             result is always valid UTF-8 for a UTF-8 toolkit or terminal.
//
// Every result is an owned string: nothing points into a shared buffer that a
// later call reuses.
#pragma once
#include <cstdint>
#include <string>

// Decodes length bytes (-1: up to a NUL) into *out (replacing its content).
void utf8ToWideString(const char* bytes, int32_t length, std::u16string* out);
std::u16string utf8ToWide(const std::string& bytes);

// Encodes count units (-1: up to a 0 unit).
std::string wideToUtf8(const char16_t* units, int32_t count);
inline std::string wideToUtf8(const std::u16string& s) { return wideToUtf8(s.data(), int32_t(s.size())); }

// Line ends for a text control that knows only LF: each CR LF of length
// bytes becomes LF, any other CR stays. A CR that ends the text is held back
// in *pendingCR (the next text may begin with its LF) and comes out in front
// of the next text unless that begins with LF.
std::string foldCrLf(const char* text, int32_t length, bool* pendingCR);

// The text as it reaches the engine after a trip through the window: decoded
// and encoded again (invalid bytes dropped).
inline std::string utf8Cleaned(const std::string& bytes) { return wideToUtf8(utf8ToWide(bytes)); }
