// The matrix built-ins' shared steps and their table rows.
//
// The rows stand in the "!ORV" group of the engine's main table in a fixed
// order, polyval to dlyap as one run and c2dm to voronoin as a second, each
// with its limits (minimum and maximum inputs, minimum and maximum outputs;
// none takes any number). The limits are checked when a call is bound, not
// by the bodies. Rows that share a body tell it apart by the data word. A
// row whose built-in is not in this build answers stNotSupported, so that
// the numbering of the rows after it never changes.
#include "mathlib/frame.h"

#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "mathlib/matrix.h"

namespace mathlib {

int32_t readMatrix(EngineContext* ctx, int32_t depth, MatrixArg* a, bool asArgument) {
  const int32_t st = getPlainMatrix(ctx, depth, &a->m, &a->n, &a->re, &a->im);
  if (st == stWrongType && asArgument) return stWrongTypeArg;
  return st;
}

int32_t readSquareMatrix(EngineContext* ctx, int32_t depth, MatrixArg* a, bool asArgument) {
  const int32_t st = readMatrix(ctx, depth, a, asArgument);
  if (st != stOk) return st;
  return a->m == a->n ? stOk : stNonSquareSize;
}

int32_t popLetterOption(EngineContext* ctx, const char* letters, int32_t* which) {
  char* text = nullptr;
  int32_t len = 0;
  int32_t st = toCString(ctx, 0, &text, &len);
  if (st != stOk) return st;
  *which = 0;
  if (len > 0) {
    for (int32_t k = 0; letters[k] != 0 && *which == 0; ++k)
      if (text[0] == letters[k]) *which = k + 1;
    if (*which == 0) return stUnknownOpt;
  }
  dropValues(ctx, 0, 1);
  return stOk;
}

int32_t popEconomyFlag(EngineContext* ctx, int32_t nargin, bool* economy) {
  *economy = false;
  if (nargin != 2) return stOk;
  bool full = true;
  const int32_t st = popBoolean(ctx, &full);
  *economy = !full;
  return st;
}

int32_t pushMatrixResult(EngineContext* ctx, int32_t m, int32_t n, bool complex, MatrixArg* out) {
  if (m <= 0 || n <= 0) m = n = 0;
  out->m = m;
  out->n = n;
  out->im = nullptr;
  return pushNewMatrix(ctx, m, n, &out->re, complex ? &out->im : nullptr);
}

int32_t reserveDoubles(EngineContext* ctx, int64_t count, double** p) {
  if (count > INT32_MAX) return stDataOverflow;
  void* v = nullptr;
  const int32_t st = reserveScratch(ctx, int32_t(count), &v);
  *p = static_cast<double*>(v);
  return st;
}

int32_t notBuiltBody(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }

namespace {

BuiltinEntry row(const char* name, BuiltinFunction body, char data, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(body ? body : &notBuiltBody), EntryData(data), minIn, maxIn, minOut,
                          maxOut);
}

}  // namespace

const BuiltinEntry* matrixBuiltinRows() {
  static const BuiltinEntry rows[] = {
      row("polyval", &polyvalBuiltin, 0, 2, 2, 1, 1),
      row("roots", &rootsBuiltin, 0, 1, 2, 1, 1),
      row("poly", &polyBuiltin, 0, 1, 1, 1, 1),
      row("polyder", &polyderBuiltin, 'd', 1, 1, 1, 1),
      row("polyint", &polyderBuiltin, 'i', 1, 2, 1, 1),
      row("fft", &fftBuiltin, 'f', 1, 3, 1, 1),
      row("ifft", &fftBuiltin, 'i', 1, 3, 1, 1),
      row("expm", &expmBuiltin, 0, 1, 1, 1, 1),
      row("eig", &eigBuiltin, 0, 1, 1, 1, 2),
      row("balance", &balanceBuiltin, 0, 1, 1, 1, 2),
      row("svd", &svdBuiltin, 0, 1, 2, 1, 3),
      row("rank", &rankBuiltin, 0, 1, 2, 1, 1),
      row("cond", &condBuiltin, 0, 1, 1, 1, 1),
      row("pinv", &pinvBuiltin, 0, 1, 2, 1, 1),
      row("orth", &orthBuiltin, 0, 1, 1, 1, 1),
      row("null", &nullBuiltin, 0, 1, 1, 1, 1),
      row("norm", &normBuiltin, 0, 1, 2, 1, 1),
      row("chol", &cholBuiltin, 0, 1, 1, 1, 1),
      row("lu", &luBuiltin, 0, 1, 1, 1, 3),
      row("hess", &hessBuiltin, 0, 1, 1, 1, 2),
      row("qr", &qrBuiltin, 0, 1, 2, 1, 3),
      row("schur", &schurBuiltin, 0, 1, 2, 1, 2),
      row("sqrtm", &matrixFunctionBuiltin, 's', 1, 1, 1, 2),
      row("logm", &matrixFunctionBuiltin, 'l', 1, 1, 1, 2),
      row("funm", &matrixFunctionBuiltin, 'f', 2, 2, 1, 2),
      row("householder", &householderBuiltin, 0, 1, 1, 1, 2),
      row("householderapply", &householderapplyBuiltin, 0, 3, 4, 1, 1),
      row("linprog", &linprogBuiltin, 0, 3, 5, 1, 1),
      row("care", &riccatiBuiltin, 'c', 3, 5, 1, 3),
      row("dare", &riccatiBuiltin, 'd', 3, 4, 1, 3),
      row("lyap", &lyapBuiltin, 0, 2, 3, 1, 1),
      row("dlyap", &dlyapBuiltin, 0, 2, 2, 1, 1),
      // The second run.
      row("c2dm", &c2dmBuiltin, 0, 3, 6, 1, 4),
      row("d2cm", &d2cmBuiltin, 0, 3, 6, 1, 4),
      row("ss2tf", &ss2tfBuiltin, 0, 4, 5, 1, 2),
      row("tf2ss", &tf2ssBuiltin, 0, 2, 2, 1, 4),
      row("delaunay", &delaunayBuiltin, 0, 2, 2, 1, 2),
      row("delaunayn", &delaunaynBuiltin, 0, 1, 1, 1, 2),
      row("voronoi", &voronoiBuiltin, 0, 2, 2, 1, 2),
      row("voronoin", &voronoinBuiltin, 0, 1, 1, 1, 2),
      BuiltinEntry{},
  };
  return rows;
}

}  // namespace mathlib
