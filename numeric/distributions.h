// The probability distributions by name: the density, the cumulative
// distribution function and its inverse of fifteen distributions, as scalar
// kernels on the special functions of special.h, and the two damped Newton
// inverses betaInverse and gammaInverse.
//
// Invalid parameters raise nothing: the kernels give NaN, 0, 1 or the value
// of their formula. A kernel answers false only when an inner iteration does
// not converge, and for the uniform distribution with b < a (after storing
// its value).
#pragma once
#include <cstdint>

// One kernel: x (the probability for the inverse) and the two parameters
// (the second unused by one-parameter distributions).
using DistributionKernel = bool (*)(double x, double p1, double p2, double* out);

struct DistributionRow {
  const char* name;
  const char* synonym;  // null when the row has one name
  // The inputs the built-ins then accept, the name included: 3 or 4, or 0
  // for the distributions with defaults (2 to 4).
  int32_t arity;
  double defaults[2];
  DistributionKernel pdf, cdf, icdf;  // null: no kernel for that function
  // Random draws of the two parameters (gamma only; null elsewhere).
  bool (*draw)(double (*source)(void*), void* state, double p1, double p2, double* out);
};

// The row whose name or synonym equals name (length bytes, case-sensitive);
// null when none does.
const DistributionRow* findDistribution(const char* name, int32_t length);

// The x with I_x(a, b) = p; NaN (true) unless a >= 0, b >= 0 and p in
// [0, 1]; false when 100 iterations do not settle or I fails.
bool betaInverse(double p, double a, double b, double* out);
// The x with P(a, x / b) = p; NaN (true) unless a >= 0, b >= 0 and p in
// [0, 1]; 0 at p = 0, +Inf at p = 1; false as for betaInverse.
bool gammaInverse(double p, double a, double b, double* out);

// One draw of the gamma distribution of shape a and scale b from uniform
// deviates in [0, 1) that source(state) gives: Johnk's method for a < 1,
// -log(u) for a = 1, Best's rejection method for a > 1, each with at most
// 100 tries (false when all are rejected). NaN (true) unless a >= 0 and
// b >= 0.
using UniformSource = double (*)(void* state);
bool gammaRandomDraw(UniformSource source, void* state, double a, double b, double* out);
