// MD5 (md5.h), as RFC 1321 gives it: four rounds of sixteen steps with the
// table of sine constants and the shift amounts of each round.
#include "numeric/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The shifts in kShift lie between 4 and 23, so neither shift count here reaches 32, which would
// be undefined.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

}  // namespace

void md5Init(Md5Context* m) {
  std::memset(m, 0, sizeof *m);
  m->A = 0x67452301;
  m->B = 0xefcdab89;
  m->C = 0x98badcfe;
  m->D = 0x10325476;
}

void md5Transform(Md5Context* m, const uint8_t* block) {
  uint32_t x[16];
  // Words are assembled least significant byte first, so the result depends neither on the host's
  // byte order nor on the block's alignment.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = m->A, b = m->B, c = m->C, d = m->D;
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int g;
    // Each round visits all sixteen words in its own order: case 1 starts with words 1, 6, 11, 0
    // and case 2 with 5, 8, 11, 14.
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
    a = t;
  }
  // The result is added to the old chaining words, modulo 2^32, which chains each block to those
  // before it.
  m->A += a;
  m->B += b;
  m->C += c;
  m->D += d;
}

void md5Update(Md5Context* m, const uint8_t* bytes, int64_t n) {
  if (n <= 0) return;
  m->total += uint64_t(n);
  int64_t k = 0;
  // Tops up a block left partly filled by an earlier call. One that becomes exactly full is
  // compressed at once, so fill is below 64 on return, as md5Final needs for its marker byte.
  if (m->fill > 0) {
    while (k < n && m->fill < 64) m->block[m->fill++] = bytes[k++];
    if (m->fill < 64) return;
    md5Transform(m, m->block);
    m->fill = 0;
  }
  // Whole blocks are read straight from the input; the remainder, at most 63 bytes, waits in the
  // context.
  for (; n - k >= 64; k += 64) md5Transform(m, bytes + k);
  while (k < n) m->block[m->fill++] = bytes[k++];
}

void md5UpdateSkipBlanks(Md5Context* m, const uint8_t* bytes, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') continue;
    // A full block is compressed before the next byte is taken.
    if (m->fill == 64) {
      md5Transform(m, m->block);
      m->fill = 0;
    }
    m->block[m->fill++] = b;
    m->total += 1;
  }
  // The loop can end with a full block waiting; compressing it here brings fill back below 64 for
  // md5Update and md5Final.
  if (m->fill == 64) {
    md5Transform(m, m->block);
    m->fill = 0;
  }
}

void md5Final(Md5Context* m) {
  const uint64_t bits = m->total * 8;
  m->block[m->fill++] = 0x80;
  // The length takes the last 8 bytes. A tail of 55 bytes makes fill 56 with the marker and still
  // fits; one of 56 makes 57 and needs a second block.
  if (m->fill > 56) {
    while (m->fill < 64) m->block[m->fill++] = 0;
    md5Transform(m, m->block);
    m->fill = 0;
  }
  while (m->fill < 56) m->block[m->fill++] = 0;
  for (int i = 0; i < 8; ++i) m->block[56 + i] = uint8_t(bits >> (8 * i));
  md5Transform(m, m->block);
  // The chaining words now hold the digest, so md5Init must run before the context takes another
  // message.
  m->fill = 0;
}

namespace {

// The first `digits` hexadecimal digits of the digest.
void hexDigits(const Md5Context* m, char* out, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  const uint32_t words[4] = {m->A, m->B, m->C, m->D};
  for (int k = 0; k < digits; ++k) {
    // Digit k = 10 comes from word 10 / 8 = 1, byte 5 % 4 = 1 and, k being even, its high nibble.
    const uint32_t byte = (words[k / 8] >> (8 * (k / 2 % 4))) & 0xff;
    out[k] = kDigits[k % 2 == 0 ? byte >> 4 : byte & 15];
  }
}

}  // namespace

void md5Hex(const Md5Context* m, char* out) { hexDigits(m, out, 32); }
void md5Hex8(const Md5Context* m, char* out) { hexDigits(m, out, 8); }
void md5Hex12(const Md5Context* m, char* out) { hexDigits(m, out, 12); }
