/*
 * Stores each distinct name once, new entries going below the lowest one. poolName searches
 * through findPooledName first and writes only when nothing matches. pooledNameText turns the
 * resulting negative offset back into text.
 */
#include "engine/namepool.h"

#include <cstring>

int32_t findPooledName(EngineContext* ctx, const char* text, int32_t len) {
  if (len <= 0) return 0;
  uint8_t* end = namePoolEnd(ctx);
  int32_t o = ctx->namePoolFill;
  while (o < 0) {
    int32_t n = end[o];
    if (n == len && std::memcmp(end + o + 1, text, size_t(len)) == 0) return o;
    // Moves up to the next length byte: from -9, a 3-byte name leads to -5.
    o += 1 + n;
  }
  return 0;
}

int32_t poolName(EngineContext* ctx, const char* text, int32_t len, int32_t maxLength, int32_t* offset) {
  if (len <= 0) return stNullName;
  if (len > maxLength || len > 255) return stNameTooLong;
  int32_t found = findPooledName(ctx, text, len);
  if (found) {
    if (offset) *offset = found;
    return stOk;
  }
  // Keeps every offset at -32766 or above.
  if (int64_t(-ctx->namePoolFill) + len + 2 > kNamePoolLimit) return stSymbTableTooLarge;
  int64_t lowest = 2 * int64_t(ctx->codeWords) + ctx->namePoolFill;
  int64_t freeBytes = lowest - 2 * int64_t(ctx->codeEnd);
  if (freeBytes < len + 1) return stCodeOverflow;
  ctx->namePoolFill -= len + 1;
  uint8_t* p = namePoolEnd(ctx) + ctx->namePoolFill;
  p[0] = uint8_t(len);
  std::memcpy(p + 1, text, size_t(len));
  if (offset) *offset = ctx->namePoolFill;
  return stOk;
}

const char* pooledNameText(EngineContext* ctx, int32_t offset, int32_t* len) {
  if (offset >= 0 || offset < ctx->namePoolFill) {
    if (len) *len = 0;
    return nullptr;
  }
  // The offset must be an entry's start, or a text byte is read as the length. The text has no
  // terminator.
  uint8_t* p = namePoolEnd(ctx) + offset;
  if (len) *len = p[0];
  return reinterpret_cast<const char*>(p + 1);
}
