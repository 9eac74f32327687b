// Default frequency ranges and time spans of linear systems, from the poles:
// the roots of a transfer function's denominator (Laguerre's method on a
// copy) or the eigenvalues of a state matrix (eigenvaluesReal on a copy).
// The frequency-response plots take the range when the user gives no
// frequencies and the figure has no fixed x limits; the time responses take
// the span when no time vector is given. Frequencies are in radians per
// unit time, spans in the model's time unit. Discrete frequency ranges come
// from the sample time alone and are not computed here.
//
// The kernels allocate nothing, report nothing (numeric trouble shows as the
// fixed defaults) and do not change den or A; their work areas have the
// exact sizes of the two functions below:
// - polynomial kernels, polyRootRangeWork(degree) doubles: the real parts of
//   the roots at 0, their imaginary parts at degree, the copy of the
//   coefficients at 2*degree;
// - matrix kernels, eigenvalueRangeWork(n) doubles: n int32 pivot indices in
//   the first n doubles, the real parts of the eigenvalues at n, their
//   imaginary parts at 2n, the copy of A at 3n.
//
// The frequency range, with q the squared modulus of each pole: wmax is the
// largest q and wmin the smallest below 1e30; wmax = 0 becomes 10 (wmin
// keeps its value); above degree 6 a wmax beyond 1e12 gives [0, 1e6];
// otherwise the range is [0.1*sqrt(wmin), 10*sqrt(wmax)]. Then, on a
// logarithmic axis a ratio wmax/wmin above 1e4 sets wmin = 1e-4*wmax, and on
// a linear axis a ratio above 10 sets wmin = 0. No pole gives [1, 10].
//
// The time span is the sum of 10/|p| over the poles p with |p|^2 > 1e-6
// (a discrete pole z counts as the continuous pole ln(z)/Ts), capped at
// 1e6. When the poles add nothing (none passes the threshold, as for an
// integrator alone, or all discrete poles lie at 0) the span is the default
// 10, as for a system without poles; a span of 0 would leave the responses
// without a time axis.
#pragma once
#include <cstdint>

inline int64_t polyRootRangeWork(int32_t degree) { return degree > 0 ? 3 * int64_t(degree) + 1 : 1; }
inline int64_t eigenvalueRangeWork(int32_t n) { return n > 0 ? int64_t(n) * n + 3 * int64_t(n) : 0; }

// Frequency range of a transfer function from the roots of den (degree + 1
// coefficients, highest power first). Only the low byte of logAxis counts.
void freqRangeFromPolyRoots(const double* den, int32_t degree, int32_t logAxis, double* work, double* wmin,
                            double* wmax);

// The same from the eigenvalues of A (n-by-n); [1, 10] when the eigenvalue
// iteration fails.
void freqRangeFromEigenvalues(const double* A, int32_t n, int32_t logAxis, double* work, double* wmin,
                              double* wmax);

// Time spans of continuous and discrete (sample time Ts) transfer functions.
void timeSpanFromPolyRoots(const double* den, int32_t degree, double* work, double* T);
void timeSpanFromPolyRootsDiscrete(const double* den, int32_t degree, double Ts, double* work, double* T);

// Time spans of continuous and discrete state-space models; 10 when the
// eigenvalue iteration fails.
void timeSpanFromEigenvalues(const double* A, int32_t n, double* work, double* T);
void timeSpanFromEigenvaluesDiscrete(const double* A, int32_t n, double Ts, double* work, double* T);

// The sum of the moduli of the roots of poly (0 for a degree of 0 or less),
// with the work of the polynomial kernels.
void sumRootMagnitudes(const double* poly, int32_t degree, double* work, double* sum);
