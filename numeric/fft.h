// Discrete Fourier transform of strided vectors of any length.
//
// Input element j is re[j*strideIn] + i*im[j*strideIn] (im null: real
// input). Only the first min(nIn, N) input elements are used; the rest up to
// N count as zeros. Output element k is reOut[k*strideOut] +
// i*imOut[k*strideOut]; both output planes are always written. Forward:
// X[k] = sum x[j] e^(-2 pi i jk/N); inverse: (1/N) sum x[j] e^(+2 pi i jk/N).
// Input and output must not overlap. Only the low 8 bits of `inverse` count.
#pragma once
#include <cstdint>

// The question a long transform asks between elements: true stops it. The
// caller passes its interrupt poll with the poll's own data (an engine
// built-in: the engine's pollInterrupt with its context).
using FftCancel = bool (*)(void* data);

// Any length: powers of two through fftRadix2, other lengths by the direct
// sum. The direct sum asks cancel(cancelData) after each output element
// (cancel null: never interrupted). Answers false when cancel stopped it:
// the elements finished so far are written, the others keep their contents.
bool fftTransform(const double* re, const double* im, int32_t nIn, int32_t strideIn, double* reOut, double* imOut,
                  int32_t N, int32_t strideOut, int32_t inverse, FftCancel cancel, void* cancelData);

// The in-place radix-2 path for N a power of two; a real input is transformed
// through a complex transform of half the length. Never polls. Any other N
// writes nothing.
void fftRadix2(const double* re, const double* im, int32_t nIn, int32_t strideIn, double* reOut, double* imOut,
               int32_t N, int32_t strideOut, int32_t inverse);

// Transforms the real inputs x1 and x2 (same nIn and strideIn) together
// through one complex transform into (re1, im1) and (re2, im2) (same
// strideOut). False when interrupted.
bool fftTwoRealSignals(const double* x1, const double* x2, int32_t nIn, int32_t strideIn, double* re1, double* im1,
                       double* re2, double* im2, int32_t N, int32_t strideOut, int32_t inverse, FftCancel cancel,
                       void* cancelData);
