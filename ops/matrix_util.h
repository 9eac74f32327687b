// Helpers shared by the matrix handlers.
#pragma once
#include <cstdint>

#include "engine/context.h"

// Scratch for a pivot vector of n integers in the free words above the used
// part of the descriptor stack; false when n or fewer words are free.
bool matrixPivotScratch(EngineContext* ctx, int32_t n, int32_t** pivots);

// Removes the top n values and pushes a 1 x 1 double in their place, complex
// (even with a zero imaginary part) when asked for.
[[nodiscard]] int32_t matrixReplaceWithScalar(EngineContext* ctx, int32_t n, double re, double im, bool complex);
