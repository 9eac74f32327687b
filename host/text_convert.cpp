/*
 * Converts text between UTF-8 bytes and UTF-16 units, and folds CR LF line ends to LF. Both
 * conversions walk their input once and keep no state; bytes that fit no sequence, and surrogates
 * without a partner when encoding, become U+FFFD instead of stopping the work. Line folding
 * carries its only state, a CR held at the end of a text, in the caller's flag, so the pieces of
 * one stream must be folded in order with the same flag.
 */
#include "host/text_convert.h"

#include <cstring>

namespace {

inline bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// A valid 4-byte sequence at b[i]: lead F0-F4, three continuation bytes, code
// point U+10000 to U+10FFFF (the engine's codec accepts the same).
bool fourByteSequenceAt(const uint8_t* b, int64_t i, int64_t length) {
  if (i + 3 >= length) return false;
  const uint8_t b0 = b[i], b1 = b[i + 1];
  if (b0 < 0xF0 || b0 > 0xF4) return false;
  if (!isContinuation(b1) || !isContinuation(b[i + 2]) || !isContinuation(b[i + 3])) return false;
  // After F0, a second byte below 90 would encode a value under U+10000. After F4, one above 8F
  // would pass U+10FFFF: F4 90 80 80 would be 0x110000.
  if (b0 == 0xF0 && b1 < 0x90) return false;
  if (b0 == 0xF4 && b1 > 0x8F) return false;
  return true;
}

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void utf8ToWideString(const char* text, int32_t length, std::u16string* out) {
  out->clear();
  if (text == nullptr) return;
  const int64_t n = length < 0 ? int64_t(std::strlen(text)) : length;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  // No byte yields more than one unit (four bytes give two), so this reserve is enough for any
  // input.
  out->reserve(size_t(n));
  int64_t i = 0;
  while (i < n) {
    const uint8_t b0 = b[i];
    if (b0 < 0x80) {
      out->push_back(char16_t(b0));
      i += 1;
    } else if (b0 >= 0xC0 && b0 <= 0xDF && i + 1 < n && isContinuation(b[i + 1])) {
      out->push_back(char16_t(((b0 & 0x1F) << 6) | (b[i + 1] & 0x3F)));
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < n && isContinuation(b[i + 1]) && isContinuation(b[i + 2])) {
      out->push_back(char16_t(((b0 & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F)));
      i += 3;
    } else if (fourByteSequenceAt(b, i, n)) {
      const uint32_t v = ((uint32_t(b0) & 0x07) << 18) | ((uint32_t(b[i + 1]) & 0x3F) << 12) |
                         ((uint32_t(b[i + 2]) & 0x3F) << 6) | (uint32_t(b[i + 3]) & 0x3F);
      // For F0 9F 98 80, v is 1F600 and w is F600: its upper ten bits, 3D, give D83D and its lower
      // ten, 200, give DE00.
      const uint32_t w = v - 0x10000;
      out->push_back(char16_t(0xD800 + (w >> 10)));
      out->push_back(char16_t(0xDC00 + (w & 0x3FF)));
      i += 4;
    } else {
      out->push_back(char16_t(0xFFFD));  // an invalid byte shows as the replacement character
      // Skipping a single byte lets decoding pick up again at the next valid one: E2 82 41 gives
      // FFFD, FFFD and then A.
      i += 1;
    }
  }
}

std::u16string utf8ToWide(const std::string& bytes) {
  std::u16string s;
  utf8ToWideString(bytes.data(), int32_t(bytes.size()), &s);
  return s;
}

std::string wideToUtf8(const char16_t* units, int32_t count) {
  std::string out;
  if (units == nullptr) return out;
  int64_t n = count;
  if (count < 0) {
    n = 0;
    while (units[n] != 0) ++n;
  }
  // Three bytes per unit is the upper bound, since a surrogate pair spends four bytes on two
  // units.
  out.reserve(size_t(n) * 3);
  for (int64_t i = 0; i < n; ++i) {
    uint32_t u = units[i];
    if (isHighSurrogate(char16_t(u)) && i + 1 < n && isLowSurrogate(units[i + 1])) {
      const uint32_t v = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
      out.push_back(char(0xF0 | (v >> 18)));
      out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(char(0x80 | (v & 0x3F)));
      ++i;
      continue;
    }
    // Pairs were handled above, so a surrogate that arrives here has no partner; U+FFFD then takes
    // the three-byte branch.
    if (isHighSurrogate(char16_t(u)) || isLowSurrogate(char16_t(u))) u = 0xFFFD;
    if (u < 0x80) {
      out.push_back(char(u));
    } else if (u < 0x800) {
      out.push_back(char(0xC0 | (u >> 6)));
      out.push_back(char(0x80 | (u & 0x3F)));
    } else {
      out.push_back(char(0xE0 | (u >> 12)));
      out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(char(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

std::string foldCrLf(const char* text, int32_t length, bool* pendingCR) {
  std::string out;
  out.reserve(size_t(length > 0 ? length : 0) + 1);
  // An empty text leaves the flag set, so the held CR waits for the next text with content. If
  // that starts with LF, the CR is dropped and the loop copies the LF.
  if (*pendingCR && length > 0) {
    *pendingCR = false;
    if (text[0] != '\n') out += '\r';
  }
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == length) {
      *pendingCR = true;
    } else if (text[i + 1] != '\n') {
      out += '\r';
    }
  }
  return out;
}
