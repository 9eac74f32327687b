// Roots of polynomials: Laguerre's method with deflation, and the roots as
// the eigenvalues of the companion matrix with Laguerre as the fallback.
//
// A polynomial of degree n is n + 1 doubles a[0..n], highest power first
// (complex coefficients as a real and an imaginary array); roots come back
// in two arrays of n doubles, real and imaginary parts, and every slot is
// written: no routine reports failure. The kernels allocate nothing and keep
// no state. The root finders cannot poll the break key, so every iteration
// and every list of restarts is bounded.
#pragma once
#include <cstdint>

// One root of the real polynomial a (degree n, not changed) from the start
// z[0] + i*z[1]. A negative z[1] on entry asks for a search along the real
// axis, which turns complex when the discriminant goes negative. On return
// z[1] = -1.0 means z[0] is a real root; z[1] >= 0 the pair z[0] +- i*z[1].
// The tolerance is max(e^-n * tol, 1e-9). False after 200 iterations without
// convergence (z holds the last iterate).
bool laguerreRootReal(const double* a, int32_t n, double* z, double tol);

// All roots of a real polynomial (a[0] != 0). a is normalised and deflated in
// place. Slots fill from the top: zero roots of trailing zero coefficients,
// then each root found (a pair takes two slots, the member with the negative
// imaginary part lower), then the closed forms of the last one or two roots
// in slots 0 and 1. Each root gets up to 29 starts (1, 2, ... 29); when all
// fail, the real part of the last iterate (0 when it is not finite) is taken
// as a real root. Answers 1 when a conjugate pair was met, else 0.
int32_t polyRootsLaguerre(double* a, int32_t n, double* re, double* im);

// The complex twin of laguerreRootReal, always in complex arithmetic.
bool laguerreRootComplex(const double* ar, const double* ai, int32_t n, double* z, double tol);

// All roots of a complex polynomial (ar, ai deflated in place). Coefficients
// whose imaginary parts are negligible against the real parts go to
// polyRootsLaguerre (its answer is returned; otherwise 0). Each root starts
// from 1 - 1i, 2 - 1i, ... up to 29 - 1i; a start that does not converge is
// followed by the next, a NaN result is accepted from 10 - 1i on, and after
// the last start its iterate is taken.
int32_t polyRootsLaguerreComplex(double* ar, double* ai, int32_t n, double* re, double* im);

// Roots of a real polynomial (a[0] != 0) as the eigenvalues of its companion
// matrix, in eigenvaluesReal's order after the zero roots of trailing zero
// coefficients (top slots). work: m*m doubles and then m int32 (m the degree
// less the zero roots). When the eigenvalue iteration fails, Laguerre
// recomputes every root (a is then normalised and deflated). Answers 1 when
// some root has a non-zero or NaN imaginary part (after a fallback, the
// Laguerre answer), else 0.
int32_t polyRootsReal(double* a, int32_t n, double* re, double* im, double* work);

// The same for complex coefficients through schurComplex: the roots in the
// diagonal order of the triangular form. work: 2*m*m + 2*m doubles.
void polyRootsComplex(double* ar, double* ai, int32_t n, double* re, double* im, double* work);

// Doubles of work that polyRootsReal and polyRootsComplex need at most for
// degree n.
inline int64_t polyRootsRealWork(int32_t n) { return int64_t(n) * n + (int64_t(n) + 1) / 2; }
inline int64_t polyRootsComplexWork(int32_t n) { return 2 * int64_t(n) * n + 2 * int64_t(n); }
