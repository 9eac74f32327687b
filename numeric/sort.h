// In-place Shell sorts with the gap sequence 1, 4, 13, 40, ... (h = 3h + 1).
//
// Element k of a strided array lies at base + k*stride; a negative stride
// walks towards lower addresses, so an ascending sort with stride -1 leaves
// the storage in descending order. Carried arrays move with their keys.
// Flags are tested on their low byte. Nothing is allocated.
//
// The double sorts with a direction flag put NaN keys after every number in
// both directions. With an index tie-break, equal keys (and NaN keys among
// themselves) end in increasing order of their index values in both
// directions; without one the order of equal keys is whatever the passes
// leave (-0.0 and 0.0 are equal).
#pragma once
#include <cstdint>

// Negative when element a sorts before element b in ascending order, zero
// when they are equal, positive when a sorts after b. context is passed
// through unchanged.
typedef int32_t (*ElementComparator)(int32_t a, int32_t b, void* context);

void shellSortDoubles(double* x, int32_t n, int32_t stride, int32_t descending);

// idx (same stride as x) carries the positions; it breaks ties between equal keys.
void shellSortDoublesWithIndex(double* x, double* idx, int32_t n, int32_t stride, int32_t descending);

// keys are contiguous; re, im and idx (null: no tie-break) use the stride.
void shellSortByKeys(double* keys, double* re, double* im, double* idx, int32_t n, int32_t stride,
                     int32_t descending);

// Ascending; perm (32-bit integers, same stride as x) moves with the keys.
void shellSortDoublesCarryInt(double* x, int32_t* perm, int32_t n, int32_t stride);

// Ascending, contiguous.
void shellSortInts(int32_t* x, int32_t n);
void shellSortIntPairs(int32_t* keys, int32_t* values, int32_t n);

// Fills idx with 0..n-1 and sorts it by the comparator; equal elements keep
// their input order. The descending flag negates the comparator's answer.
void shellSortPermutation(int32_t n, ElementComparator comparator, int32_t* idx, void* context, int32_t descending);
