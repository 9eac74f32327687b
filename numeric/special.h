// Scalar kernels of the special functions: the error function and its
// inverse, gamma and log-gamma, the regularized incomplete gamma and beta
// functions, the beta function, the elliptic integrals and Jacobi elliptic
// functions, and the dilogarithm.
//
// Each kernel is one fixed approximation, not "the best value": the error
// function is a power series or a continued fraction with a term count that
// grows with the distance from the region's edge (about 1.4e-9 absolute for
// erf, 4.5e-8 relative for erfc at the worst point, u just above 1.5), gamma
// is W. J. Cody's rational approximation, log-gamma the six-term Lanczos
// series (about 1e-10), and the incomplete functions the series and
// continued fractions of the classic numerical-recipes formulation with
// their iteration caps, which answer false instead of a value when they are
// spent. The C library's erf, tgamma and lgamma give other results and other
// failures, so none of them is used.
//
// Kernels that can fail return bool and leave their value through a pointer;
// the others return the value. Nothing allocates: the Jacobi functions take
// their work arrays from the caller.
#pragma once
#include <cstdint>

// erf(x), or erfc(x) = 1 - erf(x) when complement is set.
double erfKernel(double x, bool complement);
// The x with erf(x) = y: a rational first guess and two Newton steps on
// erfKernel; +-Inf at +-1, NaN outside [-1, 1].
double erfinvKernel(double y);

// The real n-th root: -(-x)^(1/n) for x < 0 and an odd whole n, otherwise
// x^(1/n) (NaN for a negative x with any other n).
double nthRootKernel(double x, double n);

// Gamma(x) (Cody); with factorial set, x! for a non-negative whole x rounded
// to an integer, NaN for other x. Below machine epsilon Gamma(x) is 1/x.
double gammaKernel(double x, bool factorial);
// log Gamma(x) for x >= 0 (Lanczos); +Inf at 0.
double logGamma(double x);
// P(a, x), the regularized lower incomplete gamma function: series below
// a + 1 (at most 100 terms), a continued fraction above (at most 99
// iterations); false when the cap is reached.
bool gammaincKernel(double a, double x, double* out);
// B(a, b) = exp(logGamma(a) + logGamma(b) - logGamma(a + b)); NaN unless
// a >= 0 and b >= 0.
double betaFunction(double a, double b);
// I_x(a, b), the regularized incomplete beta function (continued fraction,
// at most 99 iterations, false when spent); NaN for x outside [0, 1].
bool betaincKernel(double x, double a, double b, double* out);

// The Jacobi amplitude and elliptic functions of u with parameter m = k^2 by
// the descending Gauss sequence, kept whole in the work arrays (four arrays
// of capacity doubles each, in work[0 .. 4 * capacity)). False for m outside
// [0, 1] or a sequence longer than capacity. Any output may be null.
bool jacobiElliptic(double u, double m, double tol, double* am, double* sn, double* cn, double* dn, double* work,
                    int64_t capacity);
// The incomplete elliptic integrals F(phi|m) and E(phi|m) by the descending
// Landen transformation (m > 1 by the reciprocal parameter, m < 0 by the
// imaginary-modulus transformation); false when the sequence runs past its
// round limit.
bool ellipticF(double phi, double m, double* F);
bool ellipticE(double phi, double m, double* E);
// The complete integrals K(m) and E(m) by the arithmetic-geometric mean,
// stopping once p c^2 <= tol; a tol below eps counts as eps and the mean
// stops after 100 rounds (false). False for m outside [0, 1].
bool completeEllipticKE(double m, double tol, double* K, double* E);
// The integral of ln(t)/(t - 1) from 1 to x, that is -Li2(1 - x) (series);
// NaN for x <= 0 and for NaN.
double dilogarithm(double x);
