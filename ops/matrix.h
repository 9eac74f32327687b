// Matrix operators: product, divisions, inverse and determinant, the matrix
// exponential and the matrix power, polynomial products and quotients,
// linear filtering and 2-D convolution.
//
// The handlers take the engine context (and, where the opcode carries them,
// the call's input and output counts), find their operands on the value
// stack, the last on top, replace them with their results and answer a
// status. stWrongTypeArg lets the virtual machine try an object's overloaded
// method.
//
// The kernels below take no context, allocate nothing and work on row-major
// arrays of doubles; a complex matrix is its real block followed by its
// imaginary block. Their signatures are fixed: the expm built-in and the
// discretisation of linear systems call them too.
#pragma once
#include <cstdint>

#include "engine/context.h"

// ---------------------------------------------------------------------------
// Kernels

// C (m x n) = A (m x p) * B (p x n). Every element of C is written: the sum
// starts at 0 and takes s = A(i,k)*B(k,j) + s for k = 0 .. p-1 in order. C
// must not overlap A or B.
void matMulReal(int32_t m, int32_t p, int32_t n, const double* A, const double* B, double* C);
// The same for complex blocks: sRe = (ar*br - ai*bi) + sRe and
// sIm = (ar*bi + ai*br) + sIm for each k in order. C's imaginary block starts
// m*n elements after C.
void matMulComplex(int32_t m, int32_t p, int32_t n, const double* A, const double* B, double* C);
// The product kernels run vectors of 2, 4 or 8 lanes, the widest this
// processor has unless a narrower one is asked for here (lanes 0: the widest
// again; below 0: only ask); answers the lanes in use. Every width gives the
// same bits.
int32_t matMulVectorWidth(int32_t lanes);

// E := exp(A) by scaling and squaring with the (6,6) Pade approximant.
// A (n*n, destroyed: left scaled), E (n*n) and W (n*(2n+1)) are the caller's
// and do not overlap. W holds a row buffer of n doubles (also the solver's
// pivot vector), then the power X and the denominator D.
void expmReal(double* A, int32_t n, double* E, double* W);
// The complex twin: A and E are 2n*n doubles, W is n*(4n+2) doubles (row
// buffer real and imaginary parts, X, D).
void expmComplex(double* A, int32_t n, double* E, double* W);

// E := x^A = exp(log(x)*A) for a real x and a real A (destroyed); buffers as
// for expmReal.
void scalarPowMatrix(double x, double* A, int32_t n, double* E, double* W);
// E := z^A = exp(L*A) for z = xRe + i*xIm and a complex A (destroyed), with
// L = (log |z|, atan2(xIm, xRe)); buffers as for expmComplex.
void complexScalarPowMatrix(double xRe, double xIm, double* A, int32_t n, double* E, double* W);
// E := exp(L*A) for a given logarithm L = lRe + i*lIm and a complex A
// (destroyed); buffers as for expmComplex. A negative real base x takes this
// path with L = (log(-x), pi).
void complexLogPowMatrix(double lRe, double lIm, double* A, int32_t n, double* E, double* W);

// ---------------------------------------------------------------------------
// Handlers

[[nodiscard]] int32_t opMtimes(EngineContext* ctx);    // A * B
[[nodiscard]] int32_t opMrdivide(EngineContext* ctx);  // A / B: X*B = A
[[nodiscard]] int32_t opMldivide(EngineContext* ctx);  // A \ B: A*X = B
[[nodiscard]] int32_t opInv(EngineContext* ctx);
[[nodiscard]] int32_t opDet(EngineContext* ctx);
[[nodiscard]] int32_t opMpower(EngineContext* ctx);  // X ^ Y

[[nodiscard]] int32_t opConv(EngineContext* ctx, int32_t nargin);     // conv(a, b [, dim])
[[nodiscard]] int32_t opDeconv(EngineContext* ctx, int32_t nargout);  // [q, r] = deconv(a, b)
[[nodiscard]] int32_t opAddpol(EngineContext* ctx);                   // addpol(p, s)

[[nodiscard]] int32_t opFilter(EngineContext* ctx, int32_t nargin,
                               int32_t nargout);                    // [y, zf] = filter(b, a, x, zi, dim)
[[nodiscard]] int32_t opConv2(EngineContext* ctx, int32_t nargin);  // conv2(A, B [, shape])
