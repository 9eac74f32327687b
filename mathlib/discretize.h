// Discretisation of continuous linear systems through the matrix
// exponential of an augmented matrix (expmReal of the operators: scaling by
// the infinity norm, (6,6) Pade, squaring): zero-order hold of transfer
// functions and state-space models, first-order (triangle) hold of both.
//
// Layouts as in numeric/sysconvert.h: polynomials highest power first, a
// transfer function num (numDegree <= n) over den (n + 1 coefficients,
// den[0] != 0), state-space matrices row-major. The kernels take no engine
// context, allocate nothing, test nothing and report no status; the
// ...Work functions give the exact work in doubles. The conversion
// built-ins and the time-response plots call them, so the signatures and
// the work layouts are fixed.
#pragma once
#include <cstdint>

namespace mathlib {

// The augmented matrix M, e^M and the exponential's own work, for order k.
inline int64_t expmAugmentedWork(int64_t k) { return 4 * k * k + k; }

inline int64_t c2dZohTfWork(int32_t n) { return expmAugmentedWork(int64_t(n) + 1); }
inline int64_t c2dZohSsWork(int32_t n, int32_t m) { return expmAugmentedWork(int64_t(n) + m); }
inline int64_t c2dFohSsWork(int32_t n, int32_t m) { return expmAugmentedWork(int64_t(n) + 2 * int64_t(m)); }
// The work of the conversions inside (ss2tfPoly, c2dFohSs with one input),
// then the companion model and its discrete twin: A, B, C, D, Ad, Bd, Dd.
inline int64_t c2dFohTfWork(int32_t n) {
  const int64_t N = n, inner = N * (N + 4) + 1, foh = c2dFohSsWork(n, 1);
  return (inner > foh ? inner : foh) + 2 * N * N + 3 * N + 2;
}

// Coefficients that c2dZohTf writes to numOut: n + 1 when numDegree = n,
// else n.
inline int32_t c2dZohTfNumLength(int32_t numDegree, int32_t n) { return numDegree == n ? n + 1 : n; }

// Zero-order hold of num/den with sample time Ts: denOut (n + 1, monic) and
// numOut (c2dZohTfNumLength coefficients; may be null), from the exponential
// of Ts*[[Ao, 0], [co, 0]] for the observer companion form (Ao, b, co) and
// the determinant identity of ss2tfPoly.
void c2dZohTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
              double* denOut, double* work);

// Zero-order hold of (A, B): Ad = e^(A*Ts) (n-by-n), Bd = int_0^Ts e^(A*t) dt
// * B (n-by-m), from the exponential of [[A*Ts, B*Ts], [0, 0]].
void c2dZohSs(const double* A, const double* B, int32_t n, int32_t m, double Ts, double* Ad, double* Bd,
              double* work);

// First-order hold of (A, B, C, D): from the exponential of
// [[A*Ts, B*Ts, 0], [0, 0, I], [0, 0, 0]] with blocks Phi, G1, G2 of its
// first rows: Ad = Phi, Bd = (G1 - G2) + Phi*G2, Dd = D + C*G2 (p-by-m); the
// discrete output matrix is C itself.
void c2dFohSs(const double* A, const double* B, const double* C, const double* D, int32_t n, int32_t m,
              int32_t p, double Ts, double* Ad, double* Bd, double* Dd, double* work);

// First-order hold of num/den through the companion realisation, c2dFohSs
// and back: numOut (may be null) and denOut (monic), n + 1 coefficients each.
void c2dFohTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
              double* denOut, double* work);

}  // namespace mathlib
