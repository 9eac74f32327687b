// The name pool: interned names at the end of the code area, growing down.
// Each entry is a length byte and the bytes; a name is known by the negative
// byte offset of its length byte from the pool's end (0 = no name).
#pragma once
#include <cstdint>

#include "engine/context.h"

constexpr int32_t kNamePoolLimit = 32767;

inline uint8_t* namePoolEnd(EngineContext* ctx) {
  return reinterpret_cast<uint8_t*>(ctx->codeArea) + 2 * int64_t(ctx->codeWords);
}

int32_t findPooledName(EngineContext* ctx, const char* text, int32_t len);
[[nodiscard]] int32_t poolName(EngineContext* ctx, const char* text, int32_t len, int32_t maxLength,
                               int32_t* offset);

// Text and length of a pooled name; null and 0 for offset 0 or one outside the pool.
const char* pooledNameText(EngineContext* ctx, int32_t offset, int32_t* len);
