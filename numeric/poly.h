// Monic polynomials from their roots, coefficients highest power first.
#pragma once
#include <cstdint>

// c (n + 1 doubles) = the coefficients of (x - roots[0]) ... (x - roots[n-1]).
void polyFromRealRoots(const double* roots, int32_t n, double* c);

// The same for complex roots re[k] + i*im[k]; cre and cim receive n + 1
// doubles each. Answers true when every root with a non-zero imaginary part
// has an exact conjugate partner (the imaginary parts of the coefficients are
// then rounding residue). While it tests the pairing it uses the first n
// bytes of cre as flags, before it writes any coefficient.
bool polyFromComplexRoots(const double* re, const double* im, int32_t n, double* cre, double* cim);
