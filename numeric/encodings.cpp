// Base64 and UTF-8 (encodings.h).
#include "numeric/encodings.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 character, -1 outside the alphabet.
int32_t base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int32_t base64Encode(const uint8_t* bytes, int64_t n, char* out, int64_t capacity, int64_t* length) {
  int64_t i = 0;
  *length = 0;
  for (int64_t k = 0; k < n; k += 3) {
    // The five are a possible line feed plus four characters, asked for even when no line feed is
    // due. Testing before any write keeps groups whole, and *length then covers the groups already
    // finished.
    if (capacity < i + 5) return encNoRoom;
    // i counts the line feeds too, so a full line takes 61 places: breaks fall at i = 60, 121,
    // 182. Testing ahead of a group is what keeps a line feed from ending the output.
    if (i % 61 == 60) out[i++] = '\n';
    const int64_t left = n - k;
    // Bytes past the end count as zero, which clears the unused low bits of the last character:
    // the single byte 0xFF gives indices 63 and 48, so "/w==".
    const uint32_t b0 = bytes[k], b1 = left > 1 ? bytes[k + 1] : 0, b2 = left > 2 ? bytes[k + 2] : 0;
    out[i++] = kAlphabet[b0 >> 2];
    out[i++] = kAlphabet[(b0 & 3) * 16 + (b1 >> 4)];
    out[i++] = left > 1 ? kAlphabet[(b1 & 15) * 4 + (b2 >> 6)] : '=';
    out[i++] = left > 2 ? kAlphabet[b2 & 63] : '=';
    *length = i;
  }
  return encOk;
}

int32_t base64Decode(const char* text, int64_t n, uint8_t* out, int64_t capacity, int64_t* length) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  int64_t pos = 0, len = 0;
  *length = 0;
  for (;;) {
    // The next group: up to four characters, blanks skipped.
    int32_t v[4] = {0, 0, 0, 0};
    int32_t got = 0, padAt = -1;
    while (got < 4) {
      while (pos < n && isBlank(t[pos])) ++pos;
      if (pos >= n) break;
      const uint8_t c = t[pos++];
      // With fewer than two characters gathered, "=" falls through to base64Value, gets -1 and is
      // refused.
      if (c == '=' && got >= 2) {
        padAt = got;
        break;
      }
      const int32_t value = base64Value(c);
      if (value < 0) return encBadInput;
      v[got++] = value;
    }
    if (got == 0) break;
    // Three bytes must be free even if the group yields fewer: "/w==" needs room for three to
    // deliver one.
    if (capacity < len + 3) return encNoRoom;
    // Places not filled stay zero. For "/w==" the values 63 and 48 give w = 0xFF0000, whose top
    // byte is the 0xFF.
    const uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    // The bytes the characters determine: 2 give 1, 3 give 2, 4 give 3.
    const int32_t bytes = got - 1;
    if (bytes >= 1) out[len++] = uint8_t(w >> 16);
    if (bytes >= 2) out[len++] = uint8_t(w >> 8);
    if (bytes >= 3) out[len++] = uint8_t(w);
    *length = len;
    // Text after the padding is not looked at, not even a second "=".
    if (padAt >= 0 || got < 4) break;
  }
  return encOk;
}

int32_t utf8Encode(const uint16_t* units, int64_t n, uint8_t* out, int64_t capacity, int64_t* length) {
  int64_t len = 0;
  *length = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t c = units[i];
    uint8_t seq[4];
    int32_t k = 0;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written as F0 9F 98 80.
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
      ++i;
      seq[k++] = uint8_t(0xF0 | (cp >> 18));
      seq[k++] = uint8_t(0x80 | ((cp >> 12) & 63));
      seq[k++] = uint8_t(0x80 | ((cp >> 6) & 63));
      seq[k++] = uint8_t(0x80 | (cp & 63));
    } else if (c <= 127) {
      seq[k++] = uint8_t(c);
    } else if (c <= 2047) {
      seq[k++] = uint8_t(0xC0 | (c >> 6));
      seq[k++] = uint8_t(0x80 | (c & 63));
    } else {
      seq[k++] = uint8_t(0xE0 | (c >> 12));
      seq[k++] = uint8_t(0x80 | ((c >> 6) & 63));
      seq[k++] = uint8_t(0x80 | (c & 63));
    }
    if (out) {
      // The sequence is complete in seq before this test, so none is written in part.
      if (len + k > capacity) return encNoRoom;
      for (int32_t j = 0; j < k; ++j) out[len + j] = seq[j];
    }
    len += k;
    *length = len;
  }
  return encOk;
}

void utf8Decode(const uint8_t* b, int64_t n, uint16_t* out, int64_t* length) {
  int64_t len = 0;
  // Counts even without a buffer, so a first call with null out can size the buffer for a second.
  auto put = [&](uint32_t unit) {
    if (out) out[len] = uint16_t(unit);
    ++len;
  };
  for (int64_t i = 0; i < n;) {
    const uint8_t lead = b[i];
    if (lead < 0x80) {
      put(lead);
      i += 1;
    } else if (lead >= 0xC0 && lead <= 0xDF && i + 1 < n && isContinuation(b[i + 1])) {
      put(((lead & 31u) << 6) | (b[i + 1] & 63u));
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && i + 2 < n && isContinuation(b[i + 1]) && isContinuation(b[i + 2])) {
      // The marker bits of the lead land above bit 15 and the cast in put removes them: E2 82 AC
      // forms 0xE20AC and stores 0x20AC.
      put((uint32_t(lead) << 12) | ((b[i + 1] & 63u) << 6) | (b[i + 2] & 63u));  // kept to 16 bits
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF7 && i + 3 < n && isContinuation(b[i + 1]) && isContinuation(b[i + 2]) &&
               isContinuation(b[i + 3])) {
      const uint32_t cp = (uint32_t(lead & 7) << 18) | (uint32_t(b[i + 1] & 63) << 12) |
                          (uint32_t(b[i + 2] & 63) << 6) | (b[i + 3] & 63u);
      // Must come before the range test, since its continue would otherwise meet the same lead
      // byte forever.
      i += 4;
      if (cp < 0x10000 || cp > 0x10FFFF) continue;  // not a character beyond U+FFFF: dropped
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 1023));
    } else {
      // Only one byte is passed over, so what follows a broken lead is still decoded: C3 41 gives
      // 0x41.
      i += 1;  // dropped
    }
  }
  *length = len;
}
