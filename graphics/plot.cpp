// plot, line and circle: the back ends that write polylines, infinite lines,
// plane pairs and circles into the draw buffer.
#include "graphics/plot.h"

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/state.h"
#include "graphics/style.h"

namespace {

// Finishes the element at buffer[*used] (its payload already written) with
// the style's StyleWord and colour.
void finishStyled(double* buffer, int32_t* used, int32_t kind, double id, int32_t curve, const DrawStyle& s,
                  int32_t payload) {
  finishElement(buffer, used, kind, id, curve, s.styleWord, elementColorWord(s.red, s.green, s.blue), payload);
}

// Pops an id given as a plain matrix that must be 1 x 1 (line, circle).
int32_t popMatrixId(EngineContext* ctx, double* id) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  const int32_t st = popMatrix(ctx, &rows, &cols, &re, &im);
  if (st != stOk) return st;
  if (rows != 1 || cols != 1) return stBadArg;
  *id = re[0];
  return stOk;
}

// Views the style string on top (a char array, else stWrongType) and pops it;
// its bytes stay readable until the next push.
int32_t popStyle(EngineContext* ctx, const char** style, int32_t* length) {
  char* text = nullptr;
  int32_t len = 0;
  const int32_t st = toCString(ctx, 0, &text, &len);
  if (st != stOk) return st;
  *style = text;
  *length = len;
  dropValues(ctx, 0, 1);
  return stOk;
}

// The leading steps of line and circle, whose data take `data` arguments:
// the argument count (data to data + 2), checkArgs, then an id on top when
// all data + 2 are given (a plain 1 x 1 matrix, stBadArg otherwise) and the
// style string below it when there are data + 1 or more. Both are popped.
int32_t popIdAndStyle(EngineContext* ctx, int32_t nargin, int32_t data, double* id, const char** style,
                      int32_t* styleLength) {
  if (nargin < data) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > data + 2) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  if (nargin == data + 2 && (st = popMatrixId(ctx, id)) != stOk) return st;
  if (nargin >= data + 1 && (st = popStyle(ctx, style, styleLength)) != stOk) return st;
  return stOk;
}

struct Matrix {
  int32_t rows = 0, cols = 0;
  const double* re = nullptr;
};

int32_t popPlain(EngineContext* ctx, Matrix* m) {
  double* re = nullptr;
  double* im = nullptr;
  const int32_t st = popMatrix(ctx, &m->rows, &m->cols, &re, &im);
  m->re = re;
  return st;
}

}  // namespace

int32_t appendPlot(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                   int32_t* used, uint8_t idFlag) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;

  // The first char array, counted from the first argument.
  int32_t stylePos = -1;
  for (int32_t i = 0; i < nargin; ++i) {
    if (isCharArray(ctx, nargin - 1 - i)) {
      stylePos = i;
      break;
    }
  }
  int32_t numeric = nargin;
  if (stylePos >= 0) {
    if (stylePos < 1 || stylePos > 3) return stBadArg;
    numeric = stylePos;
    // At most the id may follow the style string.
    if (nargin - 1 - stylePos > (idFlag ? 1 : 0)) return stBadArg;
  } else if (nargin > 3) {
    // Four numeric arguments would leave the first one unread.
    return stBadArg;
  }

  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  if (stylePos >= 0) {
    if (nargin - 1 - stylePos == 1) {
      st = popRealScalar(ctx, &id);
      if (st != stOk) return st;
    }
    st = popStyle(ctx, &style, &styleLength);
    if (st != stOk) return st;
  }

  Matrix x, y, z;
  const bool hasX = numeric >= 2;
  const bool hasZ = numeric == 3;
  if (hasZ && (st = popPlain(ctx, &z)) != stOk) return st;
  if ((st = popPlain(ctx, &y)) != stOk) return st;
  if (hasX && (st = popPlain(ctx, &x)) != stOk) return st;
  if (!hasX) {
    x.rows = 1;
    x.cols = y.cols;
  }

  // Sizes.
  const bool zScalar = hasZ && z.rows == 1 && z.cols == 1;
  if (hasZ && !zScalar) {
    if (x.rows != y.rows || y.rows != z.rows || x.cols != y.cols || y.cols != z.cols) return stIncompSize;
  } else {
    if (x.cols != y.cols) return stIncompSize;
    if (x.rows != y.rows && x.rows != 1 && y.rows != 1) return stIncompSize;
  }
  // A matrix of no rows gives no curves (a single row of the other one
  // serves no curve then).
  const int64_t m = (x.rows == 0 || y.rows == 0) ? 0 : (x.rows > y.rows ? x.rows : y.rows);
  const int64_t n = y.cols;

  // Room: the estimate of the command, and the exact upper bound of what it
  // writes (a curve of no points still takes its header and count word, and
  // the marker takes 7 doubles).
  const int64_t estimate = 4 * n * m + 6 * m;
  const int64_t perCurve = hasZ ? 6 + 3 * n + 1 : 6 + (n >= 1 ? 4 * n - 1 : 1);
  const int64_t exact = (*used == 0 ? 7 : 0) + m * perCurve;
  if (int64_t(*used) + estimate >= capacity || int64_t(*used) + exact > capacity) return stDrawBufferTooSmall;

  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }

  const int32_t ni = int32_t(n);
  for (int64_t k = 0; k < m; ++k) {
    DrawStyle s{};
    st = styleForCurve(style, styleLength, uint32_t(k), 0, nullptr, &s);
    if (st != stOk) return st;
    const double* xr = hasX ? x.re + (x.rows > 1 ? k * n : 0) : nullptr;
    const double* yr = y.re + (y.rows > 1 ? k * n : 0);
    double* p = buffer + *used + kElemHeaderDoubles;
    int32_t kind = kElemPolyline;
    int32_t payload = 0;
    if (hasZ) {
      kind = kElemPolyline3D;
      p[0] = ni;
      for (int32_t i = 0; i < ni; ++i) {
        p[1 + i] = xr[i];
        p[1 + ni + i] = yr[i];
        p[1 + 2 * ni + i] = zScalar ? z.re[0] : z.re[k * n + i];
      }
      payload = 3 * ni + 1;
      set3D(gs, true);
      widenAutoScale(gs, p + 1, p + 1 + ni, p + 1 + 2 * ni, ni);
    } else if ((s.styleWord & 0xFC00) == 0x400) {
      // Stairs: each step runs horizontally first, then vertically.
      const int32_t c = ni >= 1 ? 2 * ni - 1 : 0;
      p[0] = c;
      double* px = p + 1;
      double* py = p + 1 + c;
      if (ni >= 1) {
        px[0] = xr ? xr[0] : 1.0;
        for (int32_t i = 1; i < ni; ++i) px[2 * i - 1] = px[2 * i] = xr ? xr[i] : double(i + 1);
        for (int32_t i = 0; i + 1 < ni; ++i) py[2 * i] = py[2 * i + 1] = yr[i];
        py[c - 1] = yr[ni - 1];
      }
      payload = 2 * c + 1;
      widenAutoScale(gs, px, py, nullptr, c);
    } else {
      p[0] = ni;
      for (int32_t i = 0; i < ni; ++i) {
        p[1 + i] = xr ? xr[i] : double(i + 1);
        p[1 + ni + i] = yr[i];
      }
      payload = 2 * ni + 1;
      widenAutoScale(gs, p + 1, p + 1 + ni, nullptr, ni);
    }
    finishStyled(buffer, used, kind, id, int32_t(k + 1), s, payload);
  }
  return stOk;
}

int32_t appendLines(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                    int32_t* used) {
  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  int32_t st = popIdAndStyle(ctx, nargin, 2, &id, &style, &styleLength);
  if (st != stOk) return st;

  Matrix c, M;
  if ((st = popPlain(ctx, &c)) != stOk) return st;
  if (c.rows > 0 && c.cols != 1) return stBadSize;
  if ((st = popPlain(ctx, &M)) != stOk) return st;
  if (M.rows > 0 && M.cols != 2 && M.cols != 3) return stBadSize;

  if ((M.rows == 0 && c.rows == 1) || (c.rows == 0 && M.rows == 1)) return stOk;
  if (M.rows != c.rows && M.rows != 1 && c.rows != 1) return stIncompSize;
  const int32_t R = M.rows > c.rows ? M.rows : c.rows;
  const bool planes = M.cols == 3;
  if (planes && (M.rows > 1 || c.rows > 1) && R % 2 == 1) return stBadSize;

  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  const int64_t need = planes ? 14 * ((int64_t(R) + 1) / 2) : 9 * int64_t(R);
  if (int64_t(*used) + need >= capacity) return stDrawBufferTooSmall;

  const auto mRow = [&](int32_t r) { return M.re + (M.rows > 1 ? int64_t(r) * M.cols : 0); };
  const auto cVal = [&](int32_t r) { return c.re[c.rows > 1 ? r : 0]; };
  if (!planes) {
    for (int32_t r = 0; r < R; ++r) {
      DrawStyle s{};
      if ((st = styleForCurve(style, styleLength, uint32_t(r), 0, nullptr, &s)) != stOk) return st;
      double* p = buffer + *used + kElemHeaderDoubles;
      const double* mr = mRow(r);
      p[0] = mr[0];
      p[1] = mr[1];
      p[2] = cVal(r);
      finishStyled(buffer, used, kElemInfiniteLine, id, r + 1, s, 3);
    }
    return stOk;
  }
  for (int32_t r = 0; r < R; r += 2) {
    DrawStyle s{};
    if ((st = styleForCurve(style, styleLength, uint32_t(r), 0, nullptr, &s)) != stOk) return st;
    double* p = buffer + *used + kElemHeaderDoubles;
    const double* m0 = mRow(r);
    p[0] = m0[0];
    p[1] = m0[1];
    p[2] = m0[2];
    p[3] = cVal(r);
    if (r + 1 < R) {
      const double* m1 = mRow(r + 1);
      p[4] = m1[0];
      p[5] = m1[1];
      p[6] = m1[2];
      p[7] = cVal(r + 1);
    } else {
      // Both of one row: the second plane is empty.
      p[4] = p[5] = p[6] = p[7] = 0.0;
    }
    finishStyled(buffer, used, kElemLine3D, id, r / 2 + 1, s, 8);
  }
  return stOk;
}

int32_t appendCircles(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                      int32_t* used) {
  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  int32_t st = popIdAndStyle(ctx, nargin, 3, &id, &style, &styleLength);
  if (st != stOk) return st;

  // x, y, r of equal sizes, scalars expanded (index = depth: r, y, x).
  int32_t ndims = 0, count = 0;
  const int32_t* dims = nullptr;
  double* re[3] = {nullptr, nullptr, nullptr};
  double* im[3] = {nullptr, nullptr, nullptr};
  uint8_t nonScalar[3] = {0, 0, 0};
  st = getConformingArgs(ctx, 3, &ndims, &dims, &count, re, im, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nonScalar);
  if (st != stOk) return st;
  dropValues(ctx, 0, 3);
  const int32_t n = count;
  if (n < 1) return stOk;
  const auto at3 = [&](int32_t which, int32_t i) { return re[which][nonScalar[which] ? i : 0]; };
  const auto xAt = [&](int32_t i) { return at3(2, i); };
  const auto yAt = [&](int32_t i) { return at3(1, i); };
  const auto rAt = [&](int32_t i) { return at3(0, i); };

  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  int32_t entries = 1;
  if ((st = countStyleEntries(style, styleLength, &entries)) != stOk) return st;

  const auto widenCircle = [&](int32_t i) {
    const double cx[2] = {xAt(i) - rAt(i), xAt(i) + rAt(i)};
    const double cy[2] = {yAt(i) - rAt(i), yAt(i) + rAt(i)};
    widenAutoScale(gs, cx, cy, nullptr, 2);
  };
  if (entries > 1) {
    if (!(int64_t(*used) + 10 * int64_t(n) < capacity)) return stDrawBufferTooSmall;
    for (int32_t i = 0; i < n; ++i) {
      DrawStyle s{};
      if ((st = styleForCurve(style, styleLength, uint32_t(i), 0, nullptr, &s)) != stOk) return st;
      double* p = buffer + *used + kElemHeaderDoubles;
      p[0] = 1;
      p[1] = xAt(i);
      p[2] = yAt(i);
      p[3] = rAt(i);
      widenCircle(i);
      finishStyled(buffer, used, kElemCircles, id, i + 1, s, 4);
    }
    return stOk;
  }
  if (!(int64_t(*used) + 3 * int64_t(n) + 7 < capacity)) return stDrawBufferTooSmall;
  DrawStyle s{};
  if ((st = styleForCurve(style, styleLength, 0, 0, nullptr, &s)) != stOk) return st;
  double* p = buffer + *used + kElemHeaderDoubles;
  p[0] = n;
  for (int32_t i = 0; i < n; ++i) {
    p[1 + i] = xAt(i);
    p[1 + n + i] = yAt(i);
    p[1 + 2 * n + i] = rAt(i);
  }
  for (int32_t i = 0; i < n; ++i) widenCircle(i);
  finishStyled(buffer, used, kElemCircles, id, -1, s, 3 * n + 1);
  return stOk;
}
