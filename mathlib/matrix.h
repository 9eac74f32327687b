// The bodies of the matrix built-ins (mathlib/frame.h has the frame they
// share and their rows). Each has the built-in signature: the top nargin
// values are its arguments, the first deepest; it leaves its results in their
// place with the first output on top and answers a status.
#pragma once
#include "engine/builtin.h"

namespace mathlib {

// lu, chol
int32_t luBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t cholBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// householder, householderapply, hess, qr
int32_t householderBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t householderapplyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t hessBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t qrBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// schur, eig, balance, expm
int32_t schurBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t eigBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t balanceBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t expmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// svd, rank, cond, pinv, orth, null, norm
int32_t svdBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t rankBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t condBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t pinvBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t orthBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t nullBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t normBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// polyval, polyder and polyint (one body), roots, poly; fft and ifft (one body)
int32_t polyvalBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t polyderBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t rootsBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t polyBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t fftBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// sqrtm, logm and funm (one body); linprog
int32_t matrixFunctionBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t linprogBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// lyap, dlyap
int32_t lyapBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t dlyapBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// care and dare (one body)
int32_t riccatiBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// delaunay, delaunayn
int32_t delaunayBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t voronoiBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t voronoinBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t delaunaynBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// c2dm, d2cm, ss2tf, tf2ss
int32_t c2dmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t d2cmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t ss2tfBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t tf2ssBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

}  // namespace mathlib
