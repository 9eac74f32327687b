// Linear-system conversions that need no matrix exponential: state space to
// transfer function and back, substitution of a Moebius map into a transfer
// function (the bilinear or Tustin map, both ways), and roots mapped through
// the exponential (matched poles and zeros).
//
// Polynomials are highest power first: a transfer function is a numerator of
// degree numDegree (numDegree + 1 coefficients) over a denominator of degree
// n (n + 1 coefficients, den[0] != 0). A state-space model has A n-by-n,
// B n-by-m, C p-by-n, D p-by-m, row-major. The kernels take every work array
// from the caller (the ...Work functions give its exact size in doubles),
// allocate nothing, test nothing and report no status: numeric trouble
// (den[0] = 0, an eigenvalue iteration that fails) shows as infinite or NaN
// coefficients. The linear-system plots and the stability margins call them
// as well as the conversion built-ins, so the signatures and layouts are
// fixed.
#pragma once
#include <cstdint>

// Doubles of work that ss2tfPoly needs: the matrix A - b*c, then the work of
// charPolyReal.
inline int64_t ss2tfPolyWork(int32_t n) { return int64_t(n) * n + 4 * int64_t(n) + 1; }

// Transfer function of input iu of (A, B, C, D) over den (n + 1
// coefficients, den[0] = 1), by det(sI - A + b*c) = det(sI - A) *
// (1 + c*(sI - A)^-1*b). num holds p rows of n + 1 coefficients when D is
// given (entry (j, iu) is output j's direct term), of n coefficients when D
// is null; a null num computes den alone. A is only read.
void ss2tfPoly(const double* A, const double* B, const double* C, const double* D, int32_t iu, int32_t n,
               int32_t m, int32_t p, double* work, double* num, double* den);

// Controllable companion form of the p transfer functions num(row j)/den
// (num: p rows of numDegree + 1 coefficients, numDegree <= n): A n-by-n with
// the normalised denominator negated in its first row and ones below the
// diagonal, B = e1 (n-by-1), C p-by-n, D p-by-1. B, C and D may be null to
// skip them; with n = 0 only D is written.
void tf2ssCompanion(const double* num, int32_t numDegree, int32_t p, const double* den, int32_t n, double* A,
                    double* B, double* C, double* D);

// Doubles of work that bilinearSubstitute needs.
inline int64_t bilinearSubstituteWork(int32_t n) { return int64_t(n) + 1; }

// numOut(z) = (gz + d)^n num(x) and denOut(z) = (gz + d)^n den(x) with
// x = (az + b)/(gz + d), n + 1 coefficients each (either may be null); a
// numerator of lower degree is padded on the left, one of higher degree
// loses its terms of degree n and above. With the low byte of normalize set
// (and denOut given) both are divided by denOut[0]. work may be den itself:
// den[k] is read before work[k] is written (den is then lost).
//   c2d Tustin  a = (1/Ts)*2, b = (1/Ts)*(-2), g = 1, d = 1
//   d2c Tustin  a = Ts, b = 2, g = -Ts, d = 2
//   x = (z - 1)/(z + 1)  a = 1, b = -1, g = 1, d = 1
void bilinearSubstitute(const double* num, int32_t numDegree, const double* den, int32_t n, double alpha,
                        double beta, double gamma, double delta, int32_t normalize, double* numOut, double* denOut,
                        double* work);

// Doubles of work that mapRootsExp needs: the real and imaginary parts of
// the degree + extra roots, a copy of poly, then the work of polyRootsReal.
inline int64_t mapRootsExpWork(int32_t degree, int32_t extra) {
  const int64_t a = int64_t(degree) + extra;
  return 3 * a + 1 + int64_t(degree) * degree + degree;
}

// out (degree + extra + 1 coefficients, out[0] = 1) = the monic polynomial
// whose roots are e^(r*Ts) for the roots r of poly (poly[0] != 0, companion
// eigenvalues) and -1 repeated extra times. poly is only read.
void mapRootsExp(const double* poly, int32_t degree, int32_t extra, double Ts, double* out, double* work);

// Doubles of work that c2dMatchedTf needs.
inline int64_t c2dMatchedTfWork(int32_t numDegree, int32_t n) {
  const int64_t d = numDegree < n ? n : numDegree;
  return d * (d + 4) + 1;
}

// Coefficients that c2dMatchedTf writes to numOut: n when numDegree < n,
// else numDegree + 1.
inline int32_t c2dMatchedTfNumLength(int32_t numDegree, int32_t n) { return numDegree < n ? n : numDegree + 1; }

// Matched poles and zeros: denOut (n + 1, monic) from the poles mapped by
// e^(s*Ts), numOut (c2dMatchedTfNumLength coefficients; may be null) from
// the zeros mapped alike and the zeros at infinity but one at z = -1, scaled
// so that the gain at z = 1 is the continuous gain at s = 0. Leading zero
// coefficients of num are skipped (the result keeps its length, with zeros
// in front), and poles or zeros at s = 0 are set aside when the gains are
// compared: the gain matched is that of the remaining factors, the limit of
// G(s)*s^k against Gd(z)*((z - 1)/Ts)^k. An all-zero num gives zeros.
void c2dMatchedTf(const double* num, int32_t numDegree, const double* den, int32_t n, double Ts, double* numOut,
                  double* denOut, double* work);
