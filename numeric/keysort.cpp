// The one radix sort behind the four key widths (see keysort.h).
#include "numeric/keysort.h"

#include <cstring>

namespace {

// Digits of 8 bits: histograms of 256 buckets stay in the first-level cache
// and the passes scatter into few enough places to stream; measured as fast
// as 11-bit digits (fewer passes) on large arrays and faster on small ones.
constexpr int kDigitBits = 8;

template <typename K>
void radixSort(K* keys, uint32_t* pos, K* keysWork, uint32_t* posWork, int32_t n) {
  if (n < 2) return;
  constexpr uint32_t kBuckets = uint32_t(1) << kDigitBits;
  constexpr uint32_t kDigitMask = kBuckets - 1;
  constexpr int kPasses = (int(sizeof(K)) * 8 + kDigitBits - 1) / kDigitBits;
  uint32_t count[kPasses][kBuckets];
  std::memset(count, 0, sizeof count);
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t k = keys[i];
    for (int p = 0; p < kPasses; ++p) ++count[p][(k >> (p * kDigitBits)) & kDigitMask];
  }
  K* src = keys;
  uint32_t* srcPos = pos;
  K* dst = keysWork;
  uint32_t* dstPos = posWork;
  for (int p = 0; p < kPasses; ++p) {
    const int shift = p * kDigitBits;
    uint32_t* c = count[p];
    if (c[(uint64_t(src[0]) >> shift) & kDigitMask] == uint32_t(n)) continue;  // one digit for all
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t t = c[b];
      c[b] = sum;
      sum += t;
    }
    for (int32_t i = 0; i < n; ++i) {
      const K k = src[i];
      const uint32_t to = c[(uint64_t(k) >> shift) & kDigitMask]++;
      dst[to] = k;
      dstPos[to] = srcPos[i];
    }
    K* t = src;
    src = dst;
    dst = t;
    uint32_t* tp = srcPos;
    srcPos = dstPos;
    dstPos = tp;
  }
  if (src != keys) {
    std::memcpy(keys, src, sizeof(K) * size_t(n));
    std::memcpy(pos, srcPos, sizeof(uint32_t) * size_t(n));
  }
}

}  // namespace

void radixSortKeys(uint8_t* keys, uint32_t* pos, uint8_t* keysWork, uint32_t* posWork, int32_t n) {
  radixSort(keys, pos, keysWork, posWork, n);
}
void radixSortKeys(uint16_t* keys, uint32_t* pos, uint16_t* keysWork, uint32_t* posWork, int32_t n) {
  radixSort(keys, pos, keysWork, posWork, n);
}
void radixSortKeys(uint32_t* keys, uint32_t* pos, uint32_t* keysWork, uint32_t* posWork, int32_t n) {
  radixSort(keys, pos, keysWork, posWork, n);
}
void radixSortKeys(uint64_t* keys, uint32_t* pos, uint64_t* keysWork, uint32_t* posWork, int32_t n) {
  radixSort(keys, pos, keysWork, posWork, n);
}
