// erlocus: the command, the measure and the renderer (see erlocus.h).
#include "lsysplot/erlocus.h"

#include <cmath>

#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "numeric/roots.h"

namespace {

// A colour fraction as a byte: trunc(255 v), fractions outside 0 .. 1
// clamped to the ends, NaN as 0.
uint8_t colourByte(double v) {
  const int32_t b = clampToInt32(255.0 * v);
  return uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
}

// The bands without levels: Q above 4, 1, 0.25 and 0.01 (2, 1, 0.5 and 0.1
// squared), darker towards the roots; NaN black.
void defaultBand(double Q, uint8_t* r, uint8_t* g, uint8_t* b) {
  if (Q > 4) *r = 255, *g = 255, *b = 255;
  else if (Q > 1) *r = 204, *g = 204, *b = 204;
  else if (Q > 0.25) *r = 102, *g = 102, *b = 255;
  else if (Q > 0.01) *r = 0, *g = 0, *b = 255;
  else *r = 0, *g = 0, *b = 0;
}

// With levels: the first level (in stored order) that Q does not reach;
// white when Q reaches every one. A NaN reaches none.
void levelBand(double Q, int32_t k, const double* levels2, const uint8_t* rgb, uint8_t* r, uint8_t* g, uint8_t* b) {
  for (int32_t i = 0; i < k; ++i) {
    if (!(Q >= levels2[i])) {
      *r = rgb[3 * i];
      *g = rgb[3 * i + 1];
      *b = rgb[3 * i + 2];
      return;
    }
  }
  *r = 255, *g = 255, *b = 255;
}

// Whether the pixel row y lies strictly inside the plot area's rows.
bool rowInside(const GraphicsState* gs, double y) {
  const double a = gs->plotArea[2], b = gs->plotArea[3];
  return a < b ? (a < y && y < b) : (b < y && y < a);
}

}  // namespace

double rootPerturbationMeasure(const double* c, const double* A, int32_t n, double x, double y, double* work) {
  if (y == 0) {
    double cx = c[0];
    for (int32_t i = 1; i <= n; ++i) cx = cx * x + c[i];
    // v = (x^(n-1), ..., x, 1).
    double* v = work;
    if (n > 0) v[n - 1] = 1;
    for (int32_t i = n - 2; i >= 0; --i) v[i] = v[i + 1] * x;
    double vAv = 0;
    for (int32_t i = 0; i < n; ++i) {
      double s = 0;
      for (int32_t k = 0; k < n; ++k) s += A[int64_t(i) * n + k] * v[k];
      vAv += v[i] * s;
    }
    return cx * cx / vAv;
  }
  // c(z) = a + jb by complex Horner.
  double a = c[0], b = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const double ar = a * x - b * y + c[i];
    b = a * y + b * x;
    a = ar;
  }
  // v = p + jq, the powers z^(n-1), ..., z, 1.
  double* p = work;
  double* q = work + n;
  if (n > 0) p[n - 1] = 1, q[n - 1] = 0;
  for (int32_t i = n - 2; i >= 0; --i) {
    p[i] = p[i + 1] * x - q[i + 1] * y;
    q[i] = p[i + 1] * y + q[i + 1] * x;
  }
  double U = 0, V = 0, W = 0;
  for (int32_t i = 0; i < n; ++i) {
    double Ap = 0, Aq = 0;
    for (int32_t k = 0; k < n; ++k) {
      Ap += A[int64_t(i) * n + k] * p[k];
      Aq += A[int64_t(i) * n + k] * q[k];
    }
    U += p[i] * Ap;
    V += q[i] * Aq;
    W += q[i] * Ap;
  }
  return (b * b * U + a * a * V - 2 * a * b * W) / (U * V - W * W);
}

int32_t appendErLocus(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                      int32_t* used) {
  int32_t k = 0, colourRows = 0, colourCols = 0, levelRows = 0, levelCols = 0;
  double *colours = nullptr, *levels = nullptr, *im = nullptr;
  int32_t st = stOk;
  if (nargin == 4) {
    if ((st = popMatrix(ctx, &colourRows, &colourCols, &colours, &im)) != stOk) return st;
    if (colourCols != 3 || colourRows == 0) return stBadSize;
    k = colourRows;
    if ((st = popMatrix(ctx, &levelRows, &levelCols, &levels, &im)) != stOk) return st;
    if (levelRows != 1 && levelCols != 1) return stNonVector;
    if (int64_t(levelRows) * levelCols != k) return stIncompSize;
  } else if (nargin != 2) {
    return stTooManyArgin;
  }
  int32_t n = 0, aCols = 0, cRows = 0, cCols = 0;
  double *A = nullptr, *c = nullptr;
  if ((st = popMatrix(ctx, &n, &aCols, &A, &im)) != stOk) return st;
  if (n == 0) {
    if ((st = popMatrix(ctx, &cRows, &cCols, &c, &im)) != stOk) return st;
    return cCols > 1 ? int32_t(stIncompSize) : int32_t(stOk);
  }
  if (aCols != n) return stIncompSize;
  if ((st = popMatrix(ctx, &cRows, &cCols, &c, &im)) != stOk) return st;
  // c must be one row: a c without rows has no coefficients to read either.
  if (cRows != 1) return stNonRowVector;
  if (cCols != n + 1) return stIncompSize;

  const int64_t nn = int64_t(n) * n;
  if (!(int64_t(*used) + int64_t(n) * (n + 3) + 4 * int64_t(k) + 8 < capacity)) return stDrawBufferTooSmall;
  // The roots are found on a copy of c (the root finder overwrites its
  // polynomial), in the free data space; the element's c stays as given.
  int32_t freeBytes = 0;
  void* freeStart = nullptr;
  freeDataSpace(ctx, &freeBytes, &freeStart);
  if (freeStart == nullptr || freeBytes / 8 < n + 1) return stDataOverflow;

  const int32_t colourDoubles = packedDoubles(3 * k);
  const int32_t L = int32_t(nn + n + 3 + k + colourDoubles);
  double* q = buffer + *used + kElemHeaderDoubles;
  *q++ = n;
  for (int32_t i = 0; i <= n; ++i) *q++ = c[i];
  for (int64_t i = 0; i < nn; ++i) *q++ = A[i];
  *q++ = k;
  for (int32_t i = 0; i < k; ++i) *q++ = levels[i] * levels[i];
  uint8_t* bytes = reinterpret_cast<uint8_t*>(q);
  for (int32_t i = 0; i < colourDoubles; ++i) q[i] = 0;
  for (int64_t i = 0; i < 3 * int64_t(k); ++i) bytes[i] = colourByte(colours[i]);
  finishElement(buffer, used, kElemErLocus, -1, 1, 0, 0, L);

  // The roots of c with its leading zeros stripped (a vanishing c_0 leaves
  // fewer roots; a zero polynomial none).
  const double* stored = buffer + *used - L + 1;
  int32_t lead = 0;
  while (lead <= n && stored[lead] == 0) ++lead;
  const int32_t degree = n - lead;
  if (degree > 0) {
    double* copy = static_cast<double*>(freeStart);
    for (int32_t i = 0; i <= degree; ++i) copy[i] = stored[lead + i];
    double* re = buffer + *used;
    double* rim = re + n;
    (void)polyRootsLaguerre(copy, degree, re, rim);
    widenAutoScale(gs, re, rim, nullptr, degree);
  }
  return stOk;
}

void renderErLocus(const double* c, const double* A, int32_t n, int32_t k, const double* levels2,
                   const uint8_t* rgb, double* scratch, int64_t scratchCount, const GraphicsState* gs,
                   const DrawingDevice* device, DrawingSurface* surface) {
  if (device->drawImage == nullptr || n <= 0) return;
  double px = 1, py = 1;
  if (device->pixelSize) device->pixelSize(&px, &py, surface);
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, dx = 0, dy = 0;
  visibleRangeX(gs, &xmin, &xmax);
  visibleRangeY(gs, &ymin, &ymax);
  unmapLengths(gs, px, py, &dx, &dy);
  dy = std::fabs(dy);
  if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;

  // Columns x = xmin, xmin + dx, ... below xmax, as many as one row of three
  // byte planes after the 2n work doubles allows; a step that no longer
  // moves x, or a row too wide for the scratch, draws nothing.
  const int64_t maxColumns = (scratchCount - 2 * int64_t(n)) * 8 / 3;
  int64_t W = 0;
  for (double x = xmin; x < xmax; x += dx) {
    if (x + dx == x || W > maxColumns) return;
    ++W;
  }
  if (W == 0 || (3 * W + 8) / 8 + 2 * int64_t(n) > scratchCount) return;
  double* work = scratch;
  uint8_t* red = reinterpret_cast<uint8_t*>(scratch + 2 * int64_t(n));
  uint8_t* green = red + W;
  uint8_t* blue = green + W;

  const double R = std::fmax(std::fabs(ymin), std::fabs(ymax));
  const double y0 = ymin * ymax <= 0 ? 0.0 : std::fmin(std::fabs(ymin), std::fabs(ymax));
  if (!(y0 < R)) return;
  const double zero = 0;
  double axis = 0, ignored = 0, length = 0;
  mapPoints(gs, nullptr, &zero, nullptr, 1, &ignored, &axis);
  axis = std::floor(axis / py + 0.5) * py;
  if (!std::isfinite(axis)) return;  // a logarithmic y axis has no row for y = 0
  mapLengths(gs, nullptr, &y0, nullptr, 1, &ignored, &length);
  int64_t r = clampToInt64(std::fabs(length) / py);
  // Rows farther from the axis than both edges of the plot area can no
  // longer be drawn.
  const double reach = std::fmax(std::fabs(gs->plotArea[2] - axis), std::fabs(gs->plotArea[3] - axis));
  const double x0 = gs->plotArea[0];

  for (double J = y0; J < R; J += dy, ++r) {
    if (J + dy == J || double(r) * py > reach + py) break;
    const double yEval = (0 <= J && J < dy) ? 0.0 : J;
    double x = xmin;
    for (int64_t j = 0; j < W; ++j, x += dx) {
      const double Q = rootPerturbationMeasure(c, A, n, x, yEval, work);
      if (k > 0) levelBand(Q, k, levels2, rgb, &red[j], &green[j], &blue[j]);
      else defaultBand(Q, &red[j], &green[j], &blue[j]);
    }
    const double below = axis + double(r) * py;
    if (rowInside(gs, below)) device->drawImage(x0, below, int32_t(W), 1, red, green, blue, surface);
    if (r > 0) {
      const double above = axis - double(r) * py;
      if (rowInside(gs, above)) device->drawImage(x0, above, int32_t(W), 1, red, green, blue, surface);
    }
  }
}

void renderErLocusElement(const double* payload, int32_t L, double* scratch, int64_t scratchCount,
                          GraphicsState* gs, const DrawingDevice* device, DrawingSurface* surface) {
  if (L < 1) return;
  const int64_t n = clampToInt32(payload[0]);
  if (n < 0 || n * n + n + 3 > L) return;
  const int64_t k = clampToInt32(payload[n * n + n + 2]);
  if (k < 0 || n * n + n + 3 + k + packedDoubles(int32_t(3 * k)) > L) return;
  const double* c = payload + 1;
  const double* A = c + n + 1;
  const double* levels2 = A + n * n + 1;
  const uint8_t* rgb = reinterpret_cast<const uint8_t*>(levels2 + k);
  renderErLocus(c, A, int32_t(n), int32_t(k), levels2, rgb, scratch, scratchCount, gs, device, surface);
}

int32_t erlocusBackEnd(EngineContext* ctx, int32_t nargin, int32_t, GraphicsState* gs, double* buffer,
                       int32_t capacity, int32_t* used) {
  return appendErLocus(ctx, nargin, gs, buffer, capacity, used);
}
