// The MD5 message digest of RFC 1321: a context that takes the message in
// pieces of any size, and the 32 lower-case hexadecimal digits of the
// digest. The byte count is 64-bit, so messages of any length (a file past
// 512 MiB included) get the RFC's digest. The context is a plain record
// that may be copied byte for byte (the md5 built-in keeps it on the value
// stack between the reads of a device that is not ready).
#pragma once
#include <cstdint>

struct Md5Context {
  uint32_t D;          // chaining words, started by md5Init
  uint8_t block[64];   // the block being filled
  uint32_t C;
  uint64_t total;      // message bytes added so far
  uint32_t A;
  int32_t fill;        // bytes in block (0-63)
  uint32_t B;
};

void md5Init(Md5Context* m);
void md5Update(Md5Context* m, const uint8_t* bytes, int64_t n);
// md5Update of the bytes other than blank, tab, line feed and carriage
// return (the digest of a text with its white space removed).
void md5UpdateSkipBlanks(Md5Context* m, const uint8_t* bytes, int64_t n);
// Compresses one 64-byte block into the chaining words.
void md5Transform(Md5Context* m, const uint8_t* block);
// Pads the message and compresses the last block(s).
void md5Final(Md5Context* m);
// The digest after md5Final: A, B, C, D, each from its least significant
// byte, two digits a byte, high nibble first; 32 characters, no NUL.
void md5Hex(const Md5Context* m, char* out);
// The first 8 or 12 of those digits.
void md5Hex8(const Md5Context* m, char* out);
void md5Hex12(const Md5Context* m, char* out);
