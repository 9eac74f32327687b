// The special-function built-ins: erf, erfc, erfinv, gamma, gammaln,
// gammainc, beta, betaln, betainc, the elliptic functions (ellipam, ellipj,
// ellipf, ellipe, ellipke), the dilogarithm diln, the distributions cdf,
// icdf and pdf, and nchoosek, gcd and lcm. The kernels are numeric/'s
// (special.h, distributions.h); these bodies read the arguments, broadcast
// scalars and place the results.
//
// They read double arrays only: a complex argument contributes its real
// parts and gives a real result; every other class is refused with
// stWrongTypeArg (never converted), so that an object's method can be tried.
// The distributions alone convert integer, char and logical arguments.
#pragma once
#include <cstdint>

#include "engine/builtin.h"

// The rows of the "!ORV" group for these built-ins, ended by an empty row.
const BuiltinEntry* specialFunctionRows();

// A driver body whose data word is a scalar kernel of two or three doubles
// (kernel(a, b, &out) or kernel(a, b, c, &out), true on success): the
// arguments conform (scalars expand), the kernel runs for every element in
// argument order and its results overwrite the first non-scalar argument;
// the others are removed. A kernel answering false ends it with 9.
using ScalarKernel2 = bool (*)(double, double, double*);
using ScalarKernel3 = bool (*)(double, double, double, double*);
int32_t applyKernel2(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t applyKernel3(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The distributions' body: cdf (data 'c'), icdf ('i'), pdf ('p'), and
// random draws of the gamma distribution ('r', which no row carries).
int32_t distributionBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// nthRootReal(x, n), which no row carries: the real n-th root of
// conforming real double arrays, into the first non-scalar argument.
int32_t nthRootReal(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
