// Gain and phase margins of a loop transfer function L = num/den under unity
// negative feedback, by a sweep of the unit circle z = e^(i*theta), theta
// from 0 to pi in steps of pi/200 (a continuous loop is first mapped by
// s = (z - 1)/(z + 1), so that theta stands for the frequency tan(theta/2)),
// with 20 bisections at each crossing of the real axis and of the unit
// circle.
//
// Each gain margin is -1/x for a point x where L crosses the real axis: the
// factor k for which k*L passes through -1 there. The sweep keeps a lower
// and an upper one, in sweep order: the first crossing sets both; a later
// crossing at x replaces the upper one gHigh when x < -1/gHigh (unless
// x <= -1 while gHigh >= 1), else the lower one gLow when -1/gLow < x (and
// gLow > 1 or x < 1). A loop with a pole at z = 1 (s = 0) starts from
// [-Inf, +Inf] at the angles [0, pi]. A crossing found at pi or beyond is
// taken at z = -1, and the value at z = -1 is offered once more at the end
// (to the two replacing rules only). Margins of magnitude below 2^-52 are
// reported as 0.
// The phase margin is the smallest |atan2(-Im L, -Re L)| where |L| crosses
// 1; 10 (no margin) when |L| never does. The sweep runs on to 1.01*pi; a
// crossing of |L| = 1 found beyond pi is the mirror image of one below it
// and is reported at the image's angle 2*pi - theta.
//
// Polynomials are highest power first, numDegree <= n (the degree of den).
// The kernels allocate nothing and take their work (of the sizes below)
// from the caller; den and num are only read.
#pragma once
#include <cstdint>

// Schur-Cohn test: true when all roots of p (n + 1 coefficients, overwritten)
// lie strictly inside the unit circle. Leading zeros lower the degree; a
// polynomial that is zero altogether is not stable.
bool isStableDiscrete(double* p, int32_t n);

inline int64_t stabilityMarginsDiscreteWork(int32_t n) { return int64_t(n) + 1; }
inline int64_t stabilityMarginsContinuousWork(int32_t n) { return 3 * (int64_t(n) + 1); }

// The margins of a discrete loop: pm and wpm one double each (the phase
// margin and its angle), gm and wgm two each (the gain margins, lower one
// first, and their angles). work: the closed-loop polynomial den + num.
// False, with nothing written, when the closed loop is unstable.
bool stabilityMarginsDiscrete(const double* den, int32_t n, const double* num, int32_t numDegree, double* pm,
                              double* wpm, double* gm, double* wgm, double* work);

// The same for a continuous loop, with frequencies in place of the angles
// (+Inf for the angle pi). work: the work of the bilinear map, then the
// mapped den and num (n + 1 doubles each).
bool stabilityMarginsContinuous(const double* den, int32_t n, const double* num, int32_t numDegree, double* pm,
                                double* wpm, double* gm, double* wgm, double* work);
