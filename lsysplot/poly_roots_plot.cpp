// plotroots: arguments, one SystemElement and one roots Polyline per row.
#include "lsysplot/poly_roots_plot.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "numeric/roots.h"

namespace {

// A row's record takes one of these kinds by whether popMatrix gave an imaginary array, not by the
// values in it.
constexpr int32_t kElemRealPolynomial = 37;
constexpr int32_t kElemComplexPolynomial = 38;

}  // namespace

// Solves in place: the finder writes the roots straight into the Polyline's value arrays, and
// finishElement closes the element only afterwards.
int32_t polynomialRootsPlot(double* buffer, int32_t capacity, int32_t* used, const double* re, const double* imOrNull,
                            int32_t d, const DrawStyle* style, double id, double curveIndex, GraphicsState* gs) {
  const bool complex = imOrNull != nullptr;
  const int64_t element = 2 * int64_t(d) + 7;
  const int64_t copy = (complex ? 2 : 1) * (int64_t(d) + 1);
  // Counted in 64 bits since it grows with the square of d: a real row of degree 50000 needs
  // 2500050000 doubles, beyond int32_t. For a real cubic the sum is 13 + 4 + 12 = 29 free doubles.
  const int64_t work = (complex ? 2 : 1) * int64_t(d) * (int64_t(d) + 1);
  if (int64_t(*used) + element + copy + work > capacity) return stDrawBufferTooSmall;
  double* p = buffer + *used + kElemHeaderDoubles;
  double* x = p + 1;
  double* y = x + d;
  double* a = buffer + *used + element;
  double* w = buffer + capacity - work;
  p[0] = d;
  // Degree 0 has no roots: the finder is skipped and an element with count 0 is still written.
  if (d > 0) {
    std::memcpy(a, re, sizeof(double) * size_t(d + 1));
    if (complex) {
      std::memcpy(a + d + 1, imOrNull, sizeof(double) * size_t(d + 1));
      polyRootsComplex(a, a + d + 1, d, x, y, w);
    } else {
      (void)polyRootsReal(a, d, x, y, w);
    }
  }
  widenAutoScale(gs, x, y, nullptr, d);
  // The payload is the count, d x values and d y values, so 7 doubles for a cubic.
  finishElement(buffer, used, kElemPolyline, id, curveIndex, style->styleWord, styleColorWord(style),
                int32_t(2 * int64_t(d) + 1));
  return stOk;
}

int32_t appendPolynomialRoots(EngineContext* ctx, int32_t nargin, int32_t, GraphicsState* gs, double* buffer,
                              int32_t capacity, int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  double id = -1;
  // Arguments come off the stack last first: id, then style, then P.
  if (nargin == 3) {
    int32_t rows = 0, cols = 0;
    double *idRe = nullptr, *idIm = nullptr;
    if ((st = popMatrix(ctx, &rows, &cols, &idRe, &idIm)) != stOk) return st;
    if (rows != 1 || cols != 1) return stBadArg;
    id = idRe[0];
  }
  // The style text stays readable below the stack top until the next push.
  char* style = nullptr;
  int32_t styleLength = 0;
  if (nargin >= 2) {
    if ((st = toCString(ctx, 0, &style, &styleLength)) != stOk) return st;
    dropValues(ctx, 0, 1);
  }
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if ((st = popMatrix(ctx, &rows, &cols, &re, &im)) != stOk) return st;
  // Returning before the begin marker leaves the buffer and the limits as they were.
  if (rows < 1 || cols < 2) return stOk;
  // Only an empty buffer gets the marker and fresh limits; otherwise the roots join what is
  // already drawn.
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  const int32_t kind = im != nullptr ? kElemComplexPolynomial : kElemRealPolynomial;
  for (int32_t i = 0; i < rows; ++i) {
    DrawStyle ds{};
    if ((st = styleForCurve(style, styleLength, uint32_t(i), kPolynomialRootsStyle, nullptr, &ds)) != stOk) return st;
    // Rows lie one after another, so row i starts at i * cols.
    const double* rowRe = re + int64_t(i) * cols;
    const double* rowIm = im != nullptr ? im + int64_t(i) * cols : nullptr;
    // Leading zero coefficients are skipped; the last one stays.
    int32_t first = 0;
    while (first + 1 < cols && rowRe[first] == 0 && (rowIm == nullptr || rowIm[first] == 0)) ++first;
    // The row 0 0 1 -3 2 gives first = 2, d = 2 and L = 4, or 7 if P is complex. An all-zero row
    // ends as degree 0.
    const int32_t d = cols - 1 - first;
    const int32_t L = (rowIm != nullptr ? 2 : 1) * (d + 1) + 1;
    // Covers the polynomial's record only; polynomialRootsPlot checks the room for its own
    // element.
    if (!drawBufferHasRoom(capacity, *used, L)) return stDrawBufferTooSmall;
    double* p = buffer + *used + kElemHeaderDoubles;
    p[0] = d;
    std::memcpy(p + 1, rowRe + first, sizeof(double) * size_t(d + 1));
    if (rowIm != nullptr) std::memcpy(p + d + 2, rowIm + first, sizeof(double) * size_t(d + 1));
    finishElement(buffer, used, kind, id, i + 1, ds.styleWord, styleColorWord(&ds), L);
    // Must follow finishElement, as the Polyline starts at the updated *used. Both elements carry
    // the same id and curve index i + 1.
    if ((st = polynomialRootsPlot(buffer, capacity, used, rowRe + first, rowIm != nullptr ? rowIm + first : nullptr, d,
                                  &ds, id, i + 1, gs)) != stOk)
      return st;
  }
  return stOk;
}
