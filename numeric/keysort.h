// Stable sorts of unsigned integer keys that carry the 32-bit positions of
// their elements: a least-significant-digit radix sort, 8 bits a pass.
//
// A caller that maps its elements to keys whose unsigned order is the order
// it wants (equal keys for elements of one rank) and numbers them by
// position gets the elements in that order with ties in position order:
// the result of any sort whose ties are broken by position, in time linear
// in n. The histograms of every pass are counted in one read of the keys
// and a pass whose digit is the same for every key is skipped.
//
// keys and pos hold the n keys and their positions on entry and the sorted
// keys and positions on return; keysWork and posWork are work arrays of n
// elements each. Nothing is allocated.
#pragma once
#include <cstdint>

void radixSortKeys(uint8_t* keys, uint32_t* pos, uint8_t* keysWork, uint32_t* posWork, int32_t n);
void radixSortKeys(uint16_t* keys, uint32_t* pos, uint16_t* keysWork, uint32_t* posWork, int32_t n);
void radixSortKeys(uint32_t* keys, uint32_t* pos, uint32_t* keysWork, uint32_t* posWork, int32_t n);
void radixSortKeys(uint64_t* keys, uint32_t* pos, uint64_t* keysWork, uint32_t* posWork, int32_t n);
