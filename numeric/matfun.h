// Functions of a matrix from its complex Schur form A = U*T*U^H: the
// diagonal of F = f(T) is given (f at the eigenvalues), the strict upper
// triangle is filled by a recurrence, and F is transformed back to
// U*F*U^H. Row-major n-by-n arrays, complex ones as a real and an imaginary
// block passed separately; nothing is allocated.
//
// Parlett's recurrence divides by the differences T(j,j) - T(i,i) of the
// eigenvalues; where two eigenvalues coincide or nearly do and the element
// is coupled to them (a non-zero T(i,j) or a non-zero term of its sum) it
// has no usable answer, and the routine says so instead of returning the
// function of a different matrix. The square root has a recurrence of its
// own that divides by F(i,i) + F(j,j), the sum of two principal roots,
// which vanishes only when both eigenvalues are 0; it needs no separation,
// so a repeated eigenvalue (a Jordan block) gets its proper square root.
#pragma once
#include <cstdint>

// Tre, Tim: the upper triangular factor (read on and above the diagonal,
// destroyed: it ends holding U*F). Ure, Uim: the Schur vectors (read only).
// Fre, Fim: zeros with f(T(k,k)) on the diagonal; on return U*f(T)*U^H.
// complexResult (or null): 1 when the largest column sum of |Im F| exceeds
// 10*2^-52 times the largest column sum of |F|, else 0. estimate (or null):
// (2^-52 / s)*||T|| clamped to [2^-52, 1], s the smallest of |T(0,0)| and
// the eigenvalue distances, ||T|| the largest column sum of the moduli of
// the upper triangle (||T|| itself when s <= 2^-52).
//
// False, with F and T in an unfinished state, when a coupled element meets
// a divisor whose modulus is at most sqrt(2^-52) * ||T||.
bool parlettFunction(double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n, double* Fre,
                     double* Fim, uint8_t* complexResult, double* estimate);

// The same for f = the principal square root, by the recurrence
// F(i,j) = (T(i,j) - sum F(i,k) F(k,j)) / (F(i,i) + F(j,j)), k = i+1 .. j-1.
// False when the divisor is 0 and the numerator is not (a singular matrix
// without a square root, such as [0 1; 0 0]).
bool schurSquareRoot(double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n, double* Fre,
                     double* Fim, uint8_t* complexResult, double* estimate);
