/*
 * Converts text between the 16-bit char arrays on the engine's value stack and byte text in UTF-8,
 * a double-byte encoding or plain low bytes. The active codec is a set of callbacks in the
 * context, chosen by setTextEncoding and consulted by the codec readers and encoders; without
 * callbacks, characters and bytes map one to one through the low byte. Decoding starts from bytes
 * held in a uint8 row or a reserved buffer on top of the stack, writes characters above them and
 * then drops the source. Encoding likewise builds its result above the source before replacing it.
 * Much of this works in the free space above the stack top or inside the source's own memory, so
 * the order of reads, moves and header writes matters throughout.
 */
#include "engine/text.h"

#include <cstring>

#include "engine/format.h"
#include "engine/stack.h"

namespace {

constexpr uint16_t kReplacementCharacter = 0xFFFD;

// The descriptor stack is counted in ints, three per value, with depth 0 on top: depth 2 needs
// descUsed of at least 9. The 64-bit arithmetic keeps a huge depth from wrapping past the test.
inline bool hasValue(EngineContext* ctx, int32_t depth) {
  return depth >= 0 && 3 * (int64_t(depth) + 1) <= ctx->descUsed;
}

inline bool isHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool isSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A valid 4-byte UTF-8 sequence (U+10000 to U+10FFFF) starting at i.
bool fourByteSequenceAt(const uint8_t* b, int64_t i, int64_t len) {
  // All four bytes must lie inside the text, so a sequence cut off by the end does not count.
  if (b == nullptr || i < 0 || i + 3 >= len) return false;
  const uint8_t b0 = b[i], b1 = b[i + 1];
  if (b0 < 0xF0 || b0 > 0xF4) return false;
  if ((b1 & 0xC0) != 0x80 || (b[i + 2] & 0xC0) != 0x80 || (b[i + 3] & 0xC0) != 0x80) return false;
  if (b0 == 0xF0 && b1 < 0x90) return false;  // overlong
  if (b0 == 0xF4 && b1 > 0x8F) return false;  // beyond U+10FFFF
  return true;
}

// Precondition: fourByteSequenceAt has accepted position i; nothing is validated here. F0 9F 98 80
// gives 0x1F600.
inline uint32_t fourByteCode(const uint8_t* b, int64_t i) {
  return (uint32_t(b[i] & 0x07) << 18) | (uint32_t(b[i + 1] & 0x3F) << 12) | (uint32_t(b[i + 2] & 0x3F) << 6) |
         uint32_t(b[i + 3] & 0x3F);
}

// Value at depth if it is a char array: its descriptor and array view.
bool charArrayAt(EngineContext* ctx, int32_t depth, ValueHeader** header, uint64_t** data) {
  if (!hasValue(ctx, depth)) return false;
  ValueHeader* h;
  uint64_t* d;
  locateValue(ctx, depth, &h, &d);
  // At least two units are demanded because the header of a two-dimensional array fills two before
  // any element, so the dimensions can be read afterwards.
  if (h->flags != vfTyped || h->w2 != bkCharArray || h->w1 < 2) return false;
  if (header) *header = h;
  if (data) *data = d;
  return true;
}

// The elements follow a header whose size depends on the number of dimensions, so readers must not
// assume the two-unit header that the pushes in this file write.
inline uint16_t* charElements(uint64_t* data) {
  ArrayView a{reinterpret_cast<const uint32_t*>(data)};
  return reinterpret_cast<uint16_t*>(data + arrayHeaderUnits(a.ndims()));
}

// Writes the two-unit ArrayHeader of a 1 x n row (0 x 0 for n = 0) and zeroes
// the bytes from the end of the elements to the end of the last unit.
void writeRowHeader(uint64_t* block, uint32_t cls, int64_t n, int64_t elementBytes, int64_t units) {
  auto* words = reinterpret_cast<uint32_t*>(block);
  words[0] = cls;
  words[1] = 2;
  words[2] = n > 0 ? 1u : 0u;
  words[3] = uint32_t(n);
  uint8_t* tail = reinterpret_cast<uint8_t*>(block + 2) + elementBytes;
  uint8_t* end = reinterpret_cast<uint8_t*>(block + units);
  if (end > tail) std::memset(tail, 0, size_t(end - tail));
}

// Room for a 1 x n row of the element size: raises the top and writes the
// descriptor, but writes nothing into the data, so a source lying in the
// free space above the old top is still intact when this returns.
int32_t openRow(EngineContext* ctx, int32_t kind, int64_t n, int32_t elementSize, uint64_t** block,
                int64_t* units) {
  // Tested before the multiplication and the narrowing to int32 below, so both work on a bounded
  // count. The 2 is the row header.
  if (n > kMaxArrayElements) return stDataOverflow;
  int64_t u = 2 + unitsForBytes(n * elementSize);
  if (int32_t st = pushRoom(ctx, u)) return st;
  int32_t st = pushBlockValue(ctx, vfTyped, int32_t(u), kind, block);
  if (st == stOk) *units = u;
  return st;
}

int64_t wideLength(const uint16_t* s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

using DecodeStep = int32_t (*)(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length);

// The top value is a 1 x nbytes uint8 array. Decodes its bytes into a wide
// buffer reserved above it, then leaves only the resulting char array.
int32_t decodeBytesOnTop(EngineContext* ctx, int32_t nbytes, DecodeStep decode) {
  int32_t capacity = -1;
  uint16_t* out = nullptr;
  int32_t st = reserveWideCharArray(ctx, &capacity, &out);
  if (st != stOk) return st;
  // The reservation pushed a value, so the source bytes now lie at depth 1, behind their two-unit
  // header.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(valueDataAt(ctx, 1) + 2);
  int32_t count = 0;
  int32_t pos = 0;
  while (pos < nbytes) {
    // This exit leaves the source and the reserved array on the stack. pushUtf8Text restores the
    // old tops itself; the other callers pass the error on with the stack as it stands.
    if (count >= capacity) return stDataOverflow;
    const int32_t before = pos;
    uint16_t ch = 0;
    decode(bytes, &ch, &pos, nbytes);
    // The decoder's answer is ignored; only its progress counts. Without this step a decoder that
    // stood still would loop forever, so one byte is skipped and a 0 character stored for it.
    if (pos <= before) {  // a decoder must always consume
      pos = before + 1;
      ch = 0;
    }
    out[count++] = ch;
  }
  // A text that fills the reserved room exactly is also answered as overflow; finishing needs
  // count to be below capacity.
  if (count >= capacity) return stDataOverflow;
  (void)finishWideCharArray(ctx, count);  // the array reserved above is on top
  dropValues(ctx, 1, 1);
  return stOk;
}

// Turns the reserved char array on top into a 1 x nbytes uint8 array over
// the same bytes (same two-unit header, so the bytes stay in place).
int32_t reservedToBytes(EngineContext* ctx, int32_t* nbytes) {
  ValueHeader* h;
  uint64_t* data;
  if (!charArrayAt(ctx, 0, &h, &data)) return stWrongType;
  ArrayView a{reinterpret_cast<const uint32_t*>(data)};
  if (a.ndims() != 2) return stWrongType;
  // Each reserved character offers two bytes. The byte count is clamped to that range, and the
  // clamped value goes back to the caller, which must decode with it.
  const int64_t maxBytes = 2 * a.count();
  int64_t n = *nbytes;
  if (n < 0) n = 0;
  if (n > maxBytes) n = maxBytes;
  const int64_t units = 2 + unitsForBytes(n);
  writeRowHeader(data, ccUint8, n, n, units);
  // Gives the unused units back, which is only valid because the value is on top. Ten reserved
  // characters take 2 + 3 units; 9 bytes need 2 + 2, so the top falls by one.
  ctx->dataTop -= int32_t(h->w1 - units);
  h->w1 = int32_t(units);
  h->w2 = bkNumericArray;
  *nbytes = int32_t(n);
  return stOk;
}

// Writes the line end of mode for an LF; answers the bytes written.
int32_t writeLineEnd(int32_t mode, uint8_t* out) {
  if (mode == leCR) {
    out[0] = '\r';
    return 1;
  }
  if (mode == leCRLF) {
    out[0] = '\r';
    out[1] = '\n';
    return 2;
  }
  out[0] = '\n';
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Codec callbacks

int32_t utf8BomLength(const uint8_t* bytes, int32_t length) {
  // Three bytes are needed for a mark, so shorter texts are answered before any byte is read.
  if (bytes == nullptr || length <= 2) return 0;
  return (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
}

// Decodes one 16-bit unit per call without keeping state between calls. A 4-byte sequence is
// consumed in two steps of 2 bytes, and the position alone tells which half is due. F0 9F 98 80 at
// 0 gives D83D and position 2; the next call finds the sequence at 2 - 2 and gives DE00 and
// position 4. Callers must therefore hand back the same bytes and the position unchanged,
// including the bytes before it.
int32_t decodeUtf8Unit(const uint8_t* bytes, int32_t len, int32_t* pos, uint16_t* ch) {
  const int64_t p = pos ? *pos : 0;
  if (p >= 2 && fourByteSequenceAt(bytes, p - 2, len)) {
    // Second half of a 4-byte sequence whose first half gave the high surrogate.
    const uint32_t v = fourByteCode(bytes, p - 2) - 0x10000;
    if (ch) *ch = uint16_t(0xDC00 + (v & 0x3FF));
    if (pos) *pos = int32_t(p + 2);
    return 1;
  }
  if (fourByteSequenceAt(bytes, p, len)) {
    const uint32_t v = fourByteCode(bytes, p) - 0x10000;
    if (ch) *ch = uint16_t(0xD800 + (v >> 10));
    if (pos) *pos = int32_t(p + 2);
    return 1;
  }
  return decodeUtf8Char(bytes, len, pos, ch);
}

int32_t utf8DecodeCallback(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length) {
  return decodeUtf8Unit(bytes, length, position, ch);
}

// Demands 3 free bytes even for an ASCII character, the most one unit can need. A surrogate
// arriving here is stored as U+FFFD, because a single unit cannot express a pair;
// encodeCodecCharacter joins pairs before it gets this far.
int32_t utf8EncodeCallback(uint16_t ch, uint8_t* buffer, int32_t* position, int32_t capacity) {
  if (buffer == nullptr || position == nullptr || *position < 0) return 0;
  if (int64_t(*position) + 3 > capacity) return 0;
  appendUtf8(buffer, position, isSurrogate(ch) ? kReplacementCharacter : ch, capacity);
  return 1;
}

namespace {

// Bytes below 0x80 stand for themselves; any other byte leads a pair that is packed, not mapped to
// Unicode: 82 A0 becomes 0x82A0. The position moves on even when the answer is 0, so a decoding
// loop keeps advancing.
int32_t decodeDoubleByte(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length) {
  int64_t p = position ? *position : 0;
  uint16_t c = 0;
  int32_t used = 1;
  int32_t ok = 0;
  if (bytes != nullptr && p >= 0 && p < length) {
    const uint8_t b = bytes[p];
    if (b < 0x80) {
      c = b;
      ok = 1;
    } else if (p + 1 < length) {
      c = uint16_t((b << 8) | bytes[p + 1]);
      used = 2;
      ok = 1;
    }
    // A lead byte that ends the text is consumed and gives 0.
  }
  if (position && p + used <= INT32_MAX) *position = int32_t(p + used);
  if (ch) *ch = c;
  return ok;
}

}  // namespace

int32_t doubleByteDecodeCallback(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length) {
  return decodeDoubleByte(bytes, ch, position, length);
}

// Decodes exactly as doubleByteDecodeCallback but must stay a function of its own:
// textEncodingCode tells 'G' from 's' by comparing the stored address.
int32_t doubleByteDecodeCallbackG(const uint8_t* bytes, uint16_t* ch, int32_t* position, int32_t length) {
  return decodeDoubleByte(bytes, ch, position, length);
}

// Splits the packed value again, high byte first: 0x82A0 becomes 82 A0. When the room is short it
// answers 0 with buffer and position untouched.
int32_t doubleByteEncodeCallback(uint16_t ch, uint8_t* buffer, int32_t* position, int32_t capacity) {
  if (buffer == nullptr || position == nullptr || *position < 0) return 0;
  const int64_t p = *position;
  if (ch < 0x80) {
    if (p + 1 > capacity) return 0;
    buffer[p] = uint8_t(ch);
    *position = int32_t(p + 1);
    return 1;
  }
  if (p + 2 > capacity) return 0;
  buffer[p] = uint8_t(ch >> 8);
  buffer[p + 1] = uint8_t(ch & 0xFF);
  *position = int32_t(p + 2);
  return 1;
}

// An unknown code is not an error: it resets the codec to its default. Only 'u' supplies a byte
// order mark test, and 's' and 'G' share one encoder, so the decoder is what identifies the
// encoding.
void setTextEncoding(EngineContext* ctx, char code) {
  switch (code) {
    case 'u': ctx->textCodec = TextCodec{&utf8BomLength, &utf8DecodeCallback, &utf8EncodeCallback}; break;
    case 's': ctx->textCodec = TextCodec{nullptr, &doubleByteDecodeCallback, &doubleByteEncodeCallback}; break;
    case 'G': ctx->textCodec = TextCodec{nullptr, &doubleByteDecodeCallbackG, &doubleByteEncodeCallback}; break;
    default: ctx->textCodec = TextCodec{}; break;
  }
}

char textEncodingCode(EngineContext* ctx) {
  const auto decode = ctx->textCodec.decode;
  if (decode == &utf8DecodeCallback) return 'u';
  if (decode == &doubleByteDecodeCallback) return 's';
  if (decode == &doubleByteDecodeCallbackG) return 'G';
  return '8';
}

// Encodes the character at *index and advances both *index and *position. On 0 neither has moved,
// so a caller that loops must stop or make room instead of simply calling again.
int32_t encodeCodecCharacter(EngineContext* ctx, const uint16_t* chars, int32_t count, int32_t* index,
                             uint8_t* buffer, int32_t* position, int32_t capacity) {
  if (chars == nullptr || index == nullptr || *index < 0 || *index >= count) return 0;
  if (buffer == nullptr || position == nullptr || *position < 0) return 0;
  const int32_t i = *index;
  const uint16_t c = chars[i];
  const auto encode = ctx->textCodec.encode;
  if (encode == nullptr) {
    if (int64_t(*position) + 1 > capacity) return 0;
    buffer[(*position)++] = uint8_t(c & 0xFF);
    *index = i + 1;
    return 1;
  }
  // Only the UTF-8 encoder gets pairs joined; any other encoder receives the two halves one at a
  // time. A high surrogate at the end of the text or without a low one falls through to the
  // callback.
  if (encode == &utf8EncodeCallback && isHighSurrogate(c) && i + 1 < count && isLowSurrogate(chars[i + 1])) {
    const int64_t p = *position;
    if (p + 4 > capacity) return 0;
    // D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. This is the
    // inverse of the two steps in decodeUtf8Unit.
    const uint32_t v = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(chars[i + 1]) - 0xDC00);
    buffer[p] = uint8_t(0xF0 | (v >> 18));
    buffer[p + 1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
    buffer[p + 2] = uint8_t(0x80 | ((v >> 6) & 0x3F));
    buffer[p + 3] = uint8_t(0x80 | (v & 0x3F));
    *position = int32_t(p + 4);
    *index = i + 2;
    return 1;
  }
  if (encode(c, buffer, position, capacity) == 0) return 0;
  *index = i + 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Pushes

int32_t pushText(EngineContext* ctx, int32_t len, const char* bytes) {
  int64_t n = len;
  if (len < 0) n = bytes ? int64_t(std::strlen(bytes)) : 0;
  if (n > 0 && bytes == nullptr) return stBadArg;
  uint64_t* block;
  int64_t units;
  int32_t st = openRow(ctx, bkCharArray, n, 2, &block, &units);
  if (st != stOk) return st;
  // Bytes first to where the characters start, then widened from the last
  // one backwards: correct whatever the source (also free stack space).
  uint16_t* chars = reinterpret_cast<uint16_t*>(block + 2);
  if (n > 0) std::memmove(chars, bytes, size_t(n));
  const uint8_t* narrow = reinterpret_cast<const uint8_t*>(chars);
  // Character i covers bytes 2i and 2i + 1, while the bytes still to be read lie below i, so going
  // downwards overwrites none of them. Going upwards would destroy byte 1 while storing character
  // 0.
  for (int64_t i = n - 1; i >= 0; --i) chars[i] = narrow[i];
  // The header comes last: a source in the free space may have lain where the header goes, and it
  // has been moved away by now.
  writeRowHeader(block, ccChar, n, 2 * n, units);
  return stOk;
}

int32_t pushWideText(EngineContext* ctx, int32_t len, const uint16_t* chars) {
  int64_t n = len;
  // Only -1 asks for the length to be measured; other negative lengths push an empty text, unlike
  // pushText, which measures for any negative length.
  if (len == -1) n = chars ? wideLength(chars) : 0;
  if (n < 0) n = 0;
  if (n > 0 && chars == nullptr) return stBadArg;
  uint64_t* block;
  int64_t units;
  int32_t st = openRow(ctx, bkCharArray, n, 2, &block, &units);
  if (st != stOk) return st;
  if (n > 0) std::memmove(block + 2, chars, size_t(2 * n));
  writeRowHeader(block, ccChar, n, 2 * n, units);
  return stOk;
}

int32_t pushUtf8Text(EngineContext* ctx, int32_t len, const char* bytes) {
  int64_t n = len;
  if (len < 0) n = bytes ? int64_t(std::strlen(bytes)) : 0;
  if (n > 0 && bytes == nullptr) return stBadArg;
  const int32_t usedBefore = ctx->descUsed;
  const int32_t topBefore = ctx->dataTop;
  uint64_t* block;
  int64_t units;
  // The raw bytes are first stored as a uint8 value, so that the wide buffer reserved next lies
  // above them and cannot overwrite a source in free stack space.
  int32_t st = openRow(ctx, bkNumericArray, n, 1, &block, &units);
  if (st != stOk) return st;
  if (n > 0) std::memmove(block + 2, bytes, size_t(n));
  writeRowHeader(block, ccUint8, n, n, units);
  st = decodeBytesOnTop(ctx, int32_t(n), &utf8DecodeCallback);
  if (st != stOk) {  // a text push leaves nothing behind when it fails
    ctx->descUsed = usedBefore;
    ctx->dataTop = topBefore;
  }
  return st;
}

// Expects the reserved char array on top, its element memory already filled with nbytes of UTF-8.
// The array is relabelled as bytes in place and then decoded.
int32_t decodeUtf8Value(EngineContext* ctx, int32_t nbytes) {
  int32_t st = reservedToBytes(ctx, &nbytes);
  if (st != stOk) return st;
  return decodeBytesOnTop(ctx, nbytes, &utf8DecodeCallback);
}

int32_t reserveCodecBuffer(EngineContext* ctx, int32_t* n, char** buffer) {
  return reserveUtf8Buffer(ctx, n, buffer);
}

// Completes a buffer from reserveCodecBuffer using whichever codec is active now. Without a
// decoder each byte becomes one character, so nbytes may not exceed the reserved characters: with
// 10 reserved, 11 bytes are an overflow. With a decoder the memory is taken as bytes, up to 20
// here, and a larger count is clamped.
int32_t decodeCodecValue(EngineContext* ctx, int32_t nbytes) {
  const auto decode = ctx->textCodec.decode;
  if (decode == nullptr) {
    ValueHeader* h;
    uint64_t* data;
    if (!charArrayAt(ctx, 0, &h, &data)) return stWrongType;
    const int64_t reserved = ArrayView{reinterpret_cast<const uint32_t*>(data)}.count();
    if (nbytes > reserved) return stDataOverflow;
    return finishCharArray(ctx, nbytes);
  }
  int32_t st = reservedToBytes(ctx, &nbytes);
  if (st != stOk) return st;
  return decodeBytesOnTop(ctx, nbytes, decode);
}

// ---------------------------------------------------------------------------
// Readers

int32_t getText(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* len) {
  // With len the whole capacity may be used and no NUL is written; without len one byte is kept
  // for the NUL. Nothing is copied unless the complete text fits.
  ValueHeader* h;
  uint64_t* data;
  if (!charArrayAt(ctx, depth, &h, &data)) return stWrongType;
  const int64_t n = ArrayView{reinterpret_cast<const uint32_t*>(data)}.count();
  const int64_t room = len ? int64_t(capacity) : int64_t(capacity) - 1;
  if (n > room) return stObjTooLarge;
  // A null buffer passes only for an empty text with len, the one case in which nothing is
  // written.
  if (buffer == nullptr && (n > 0 || len == nullptr)) return stBadArg;
  const uint16_t* chars = charElements(data);
  for (int64_t i = 0; i < n; ++i) buffer[i] = char(chars[i] & 0xFF);
  if (len) *len = int32_t(n);
  else buffer[n] = 0;
  return stOk;
}

int32_t popText(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* len) {
  int32_t st = getText(ctx, 0, buffer, capacity, len);
  // The value is popped only after a successful copy, so a caller can try again with a larger
  // buffer.
  if (st == stOk) dropValues(ctx, 0, 1);
  return st;
}

// Narrows the text inside the value's own memory instead of copying it. Afterwards the array still
// claims n wide characters but holds bytes, so it must not be read as text again, and the pointer
// is good only while the value stays in place.
int32_t toCString(EngineContext* ctx, int32_t depth, char** text, int32_t* len) {
  static char emptyText[1] = {0};
  ValueHeader* h;
  uint64_t* data;
  if (!charArrayAt(ctx, depth, &h, &data)) return stWrongType;
  const int64_t n = ArrayView{reinterpret_cast<const uint32_t*>(data)}.count();
  if (n == 0) {
    // An empty array has no element bytes to hold the NUL.
    emptyText[0] = 0;
    if (text) *text = emptyText;
    if (len) *len = 0;
    return stOk;
  }
  uint16_t* chars = charElements(data);
  char* bytes = reinterpret_cast<char*>(chars);
  // Byte i belongs to character i / 2, which has already been read. On a little-endian machine
  // "AB" goes from 41 00 42 00 to 41 42 00 00, the NUL included.
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t c = chars[i];  // read before byte i is written
    bytes[i] = char(c & 0xFF);
  }
  bytes[n] = 0;  // 2n bytes always hold n + 1
  if (text) *text = bytes;
  if (len) *len = int32_t(n);
  return stOk;
}

int32_t getInlineFunctionText(EngineContext* ctx, int32_t depth, const char** text, int32_t* len) {
  if (!hasValue(ctx, depth)) return stWrongType;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (h->flags != vfTyped || h->w2 != bkInlineFunction || h->w1 < 1) return stWrongType;
  // The data starts with a word n, followed by n words that are skipped, a word with the text's
  // length in bytes, and the text itself. The answer points into the value and adds no NUL, so
  // callers must use the length.
  const auto* words = reinterpret_cast<const uint16_t*>(data);
  const int64_t totalWords = 4 * int64_t(h->w1);
  const int64_t n = words[0];
  // Ensures that word n + 1 lies within the value before it is read as the length.
  if (n + 2 > totalWords) return stWrongType;
  const int64_t length = words[n + 1];
  // Checks the same bound in bytes for the text: with 2 units and n = 1 the words take 6 of 16
  // bytes, leaving at most 10 for the text.
  if (2 * (n + 2) + length > 8 * int64_t(h->w1)) return stWrongType;
  if (text) *text = reinterpret_cast<const char*>(words + n + 2);
  if (len) *len = int32_t(length);
  return stOk;
}

// ---------------------------------------------------------------------------
// Encoding

int32_t encodeText(EngineContext* ctx, int32_t depth, int32_t addNul) {
  ValueHeader* h;
  uint64_t* data;
  if (!charArrayAt(ctx, depth, &h, &data)) return stWrongType;
  const int64_t count = ArrayView{reinterpret_cast<const uint32_t*>(data)}.count();
  const uint16_t* chars = charElements(data);
  const int32_t flag = addNul ? 1 : 0;

  if (ctx->textCodec.encode == nullptr) {
    const int32_t dims[2] = {1, int32_t(count + flag)};
    void* p;
    int32_t st = pushNewTypedArray(ctx, 2, dims, 1, 1, &p);
    if (st != stOk) return st;
    auto* out = static_cast<uint8_t*>(p);
    for (int64_t i = 0; i < count; ++i) out[i] = uint8_t(chars[i] & 0xFF);
    if (flag) out[count] = 0;
  } else {
    // A 1 x 1 placeholder tells where the result's bytes will lie.
    const int32_t one[2] = {1, 1};
    void* p;
    int32_t st = pushNewTypedArray(ctx, 2, one, 1, 1, &p);
    if (st != stOk) return st;
    auto* out = static_cast<uint8_t*>(p);
    // Free bytes are counted from the top after the placeholder, while out points into the
    // placeholder below that top. The bytes not counted are what leaves room for the optional NUL
    // after the loop.
    const int64_t f = 8 * (int64_t(ctx->dataCapacity) - ctx->dataTop);
    int32_t pos = 0;
    int32_t i = 0;
    const int32_t n = int32_t(count);
    const int32_t limit = f > INT32_MAX ? INT32_MAX : int32_t(f);
    while (i < n) {
      // The encoder's answer is not looked at below, so the largest need of one call is checked
      // first: 3 bytes, or 4 when a surrogate pair may follow. A refused character would leave i
      // where it is.
      if (int64_t(pos) + 3 > f || (isHighSurrogate(chars[i]) && int64_t(pos) + 4 > f)) {
        dropValues(ctx, 0, 1);
        return stDataOverflow;
      }
      encodeCodecCharacter(ctx, chars, n, &i, out, &pos, limit);
    }
    dropValues(ctx, 0, 1);
    if (flag) out[pos++] = 0;
    const int64_t units = 2 + unitsForBytes(pos);
    uint64_t* block;
    // Takes the place the placeholder just left, so the encoded bytes already lie behind the new
    // header and only the header and the tail padding remain to be written.
    st = pushBlockValue(ctx, vfTyped, int32_t(units), bkNumericArray, &block);
    if (st != stOk) return st;
    writeRowHeader(block, ccUint8, pos, pos, units);
  }
  // The result on top pushed the source one deeper, hence depth + 1. The roll then covers the
  // result and the depth values that lay above the source.
  dropValues(ctx, depth + 1, 1);
  rollValues(ctx, depth + 1, depth);
  return stOk;
}

// Answers 1 when the whole text was converted and 0 when it was cut. The output ends with a NUL
// whenever the buffer has room for anything, and *length does not count it.
int32_t wideToNarrowText(EngineContext* ctx, int32_t lineEndMode, const uint16_t* text, int32_t count, char* buffer,
                         int32_t capacity, int32_t* length) {
  if (length) *length = 0;
  if (buffer == nullptr || capacity <= 0) return count <= 0 ? 1 : 0;
  if (count < 0 || text == nullptr) count = 0;
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  int32_t pos = 0;
  int32_t complete = 1;

  const auto* srcBytes = reinterpret_cast<const uint8_t*>(text);
  // Tests whether the byte ranges of source and output intersect. Output may grow faster than
  // input is read, so overlapping memory needs the separate treatment below.
  const bool overlaps = count > 0 && srcBytes < out + capacity && out < srcBytes + 2 * int64_t(count);
  const bool encoder = ctx->textCodec.encode != nullptr;

  if (!encoder && (!overlaps || srcBytes == out)) {
    // Each character is read before its own bytes can be overwritten.
    int32_t n = count;
    if (n > capacity - 1) {
      n = capacity - 1;
      complete = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
      // Every character must leave room for a CR LF and the NUL, whatever it is. With capacity 5,
      // "abcd" is cut to "abc" and the answer is 0.
      if (capacity - pos < 3) {
        complete = 0;
        break;
      }
      const uint16_t c = text[i];
      if (c == '\n') pos += writeLineEnd(lineEndMode, out + pos);
      else out[pos++] = uint8_t(c & 0xFF);
    }
    out[pos] = 0;
    if (length) *length = pos;
    return complete;
  }

  // Through the encoder (or overlapping memory): a text in the buffer is
  // first moved to its end, and the output must stay more than 4 bytes
  // below the part not yet read.
  const uint16_t* src = text;
  int64_t srcOffset = -1;  // byte offset of src in the buffer when in place
  if (overlaps) {
    int32_t n = count;
    // Cuts a text that would leave too little space in front of it once it is moved to the end of
    // the buffer.
    if (2 * int64_t(n) + 5 >= capacity) {
      n = capacity / 2 - 5;
      if (n < 0) n = 0;
      complete = 0;
    }
    srcOffset = (capacity & ~1) - 2 * int64_t(n);  // even, so the units stay aligned
    std::memmove(out + srcOffset, text, size_t(2 * n));
    src = reinterpret_cast<const uint16_t*>(out + srcOffset);
    count = n;
  }
  int32_t i = 0;
  while (i < count) {
    // Room for the longest single output, a 4-byte sequence, plus the NUL.
    if (capacity - pos < 5) break;
    // Stops before output reaches unread input. With capacity 100 and 45 characters the source
    // moves to offset 10; if each encodes to 3 bytes, the loop ends after 6, when 18 + 4 is no
    // longer below 10 + 12.
    if (srcOffset >= 0 && !(pos + 4 < srcOffset + 2 * int64_t(i))) break;
    const uint16_t c = src[i];
    if (c == '\n') {
      pos += writeLineEnd(lineEndMode, out + pos);
      ++i;
    } else if (encoder) {
      // One byte is held back from the encoder for the final NUL. A refusal ends the loop, and the
      // unread rest makes the answer 0.
      if (encodeCodecCharacter(ctx, src, count, &i, out, &pos, capacity - 1) == 0) break;
    } else {
      out[pos++] = uint8_t(c & 0xFF);
      ++i;
    }
  }
  if (i < count) complete = 0;
  out[pos] = 0;
  if (length) *length = pos;
  return complete;
}
