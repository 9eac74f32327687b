// Frequency responses of linear systems at one complex point s, for the
// frequency-response plots and the stability margins: the value of a
// transfer function num(s)/den(s), the responses C*(sI - A)^-1*B + D of a
// single-input state-space model, and the singular values of the response
// matrix of a model with any number of inputs and outputs.
//
// A continuous-time caller passes s = i*w; a discrete-time caller passes the
// point e^(i*w*Ts) as its cosine and sine. The kernels know nothing of time
// domains, test nothing and report nothing: at a pole the results are the
// non-finite values that the division or the elimination produces. They work
// on caller-supplied row-major arrays (A n-by-n, B n-by-m, C p-by-n, D p-by-m
// or null for a zero D), allocate nothing and change none of their inputs.
// Complex matrices inside the work area are one block, the real parts and
// then the imaginary parts, as rightDivideComplex takes them. The work sizes
// below are exact: a caller reserves at least that many doubles.
#pragma once
#include <cstdint>

// outRe + i*outIm = num(s)/den(s), s = sRe + i*sIm. Polynomials are
// numDegree + 1 and denDegree + 1 coefficients, highest power first, each
// evaluated by Horner's rule in complex arithmetic; the quotient is Smith's
// scaled division. At a zero denominator a real numerator value v gives
// (v * (1/Re w), 0), i.e. an infinity signed by the zero (NaN for v = 0),
// and any other numerator value gives NaN in both parts.
void evalRationalAtComplex(const double* num, int32_t numDegree, const double* den, int32_t denDegree, double sRe,
                           double sIm, double* outRe, double* outIm);

// Doubles of work freqResponseSs needs: sI - A (2n^2), the complex copy of C
// (2pn), then n int32 pivot indices.
inline int64_t freqResponseSsWork(int32_t n, int32_t p) {
  return 2 * int64_t(n) * n + 2 * int64_t(p) * n + (int64_t(n) + 1) / 2;
}

// The p responses of a single-input model: B is the input column (n
// doubles), D p doubles or null. outRe[i], outIm[i] receive output i's
// response: D[i] + sum_k X[i][k]*B[k] with X = C*(sI - A)^-1 (by
// rightDivideComplex), summed in increasing k.
void freqResponseSs(const double* A, const double* B, const double* C, const double* D, int32_t n, int32_t p,
                    double sRe, double sIm, double* outRe, double* outIm, double* work);

// Doubles of work freqResponseSingularValues needs: the response matrix G
// (2pm) over the place of sI - A (2n^2) first, then the larger of the copy of
// C with the pivot indices (2pn doubles and n int32) and the work of
// svdComplex for a p-by-m matrix (4pm + 5m + 1).
inline int64_t freqResponseSingularValuesWork(int32_t n, int32_t m, int32_t p) {
  const int64_t N = n, M = m, P = p;
  const int64_t head = 2 * (P * M > N * N ? P * M : N * N);
  const int64_t solve = 2 * P * N + (N + 1) / 2, svd = 4 * P * M + 5 * M + 1;
  return head + (solve > svd ? solve : svd);
}

// The m singular values of the p-by-m response matrix C*(sI - A)^-1*B + D,
// descending as svdComplex writes them (zeros beyond min(p, m); all zeros
// when the model has no outputs).
void freqResponseSingularValues(const double* A, const double* B, const double* C, const double* D, int32_t n,
                                int32_t m, int32_t p, double sRe, double sIm, double* out, double* work);
