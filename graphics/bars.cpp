// bar and barh.
#include "graphics/bars.h"

#include <cmath>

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

// The default colours of the series: blue, red, green, yellow, none, cyan,
// magenta, each with the fill bit.
constexpr int32_t kBarColors[7] = {1, 4, 2, 6, 0, 3, 5};

struct Matrix {
  int32_t rows = 0, cols = 0;
  const double* re = nullptr;
};

}  // namespace

int32_t appendBars(uint8_t horizontal, EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                   int32_t capacity, int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // 1. The option string: the first text, after one to three numbers.
  int32_t optionPos = -1;
  for (int32_t i = 0; i < nargin && optionPos < 0; ++i)
    if (isCharArray(ctx, nargin - 1 - i)) optionPos = i;
  const int32_t numeric = optionPos >= 0 ? optionPos : nargin;
  if (numeric < 1 || numeric > 3) return stBadArg;
  // 2. A style string right after it, then an id; an id right after the
  // option string leaves the bars without a style string.
  double id = -1;
  const char* style = nullptr;
  int32_t styleLength = 0;
  char option = 'g';
  if (optionPos >= 0) {
    const int32_t after = nargin - 1 - optionPos;
    if (after > 2) return stBadArg;
    if (after >= 1 && !isCharArray(ctx, 0)) {
      if ((st = popRealScalar(ctx, &id)) != stOk) return st;
      if (after == 2 && !isCharArray(ctx, 0)) return stBadArg;
    } else if (after == 2) {
      return stBadArg;  // the style string must follow the option string
    }
    const bool hasStyle = after >= 1 && isCharArray(ctx, 1);
    char* text = nullptr;
    if (hasStyle) {
      if ((st = toCString(ctx, 0, &text, &styleLength)) != stOk) return st;
      style = text;
    }
    int32_t length = 0;
    if ((st = toCString(ctx, hasStyle ? 1 : 0, &text, &length)) != stOk) return st;
    if (length > 0) option = text[0];
    // 3.
    if (option == 'G') option = 'g';
    if (option == 'I') option = 'i';
    if (option == 'S') option = 's';
    if (option != 'g' && option != 'i' && option != 's') return stUnknownOpt;
    // The style text stays readable below the stack top until the next push.
    dropValues(ctx, 0, hasStyle ? 2 : 1);
  }
  // 4. Width and group width.
  double W = 0.8, G = 0.8;
  if (numeric == 3) {
    int32_t count = 0;
    double* re = nullptr;
    if ((st = getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr)) != stOk) return st;
    if (count > 2) return stBadSize;
    if (count >= 1) W = re[0];
    if (count == 2) G = re[1];
    dropValues(ctx, 0, 1);
  }
  // 5. Y, then X.
  Matrix Y, X;
  double* re = nullptr;
  double* im = nullptr;
  if ((st = getPlainMatrix(ctx, 0, &Y.rows, &Y.cols, &re, &im)) != stOk) return st;
  Y.re = re;
  if (numeric >= 2) {
    if ((st = getPlainMatrix(ctx, 1, &X.rows, &X.cols, &re, &im)) != stOk) return st;
    X.re = re;
    if (int64_t(X.rows) * X.cols == 0) X = Matrix{};
    else if (X.cols != Y.cols) return stIncompSize;
  }
  int32_t m = Y.rows;
  const int32_t n = Y.cols;
  const bool interval = option == 'i', stacked = option == 's';
  // 6.
  if (interval) {
    if (m % 2 != 0) return stBadSize;
    m /= 2;
  }
  // 7. Geometry.
  const double d = X.re != nullptr && n > 1 ? X.re[1] - X.re[0] : 1.0;
  double w = 0, offset = 0, step = 0;
  if (stacked) {
    w = W;
  } else if (m > 1) {
    step = d * G / ((m - 1) + W);
    w = step * W;
    offset = w / 2 - d * G / 2;
  } else {
    w = d * W;
  }
  // The value of bar j of series k: stacked series are the sums of the rows
  // up to theirs (computed here, the matrix itself is left as it is).
  const auto value = [&](int32_t k, int32_t j) {
    if (interval) return Y.re[int64_t(2 * k + 1) * n + j];
    if (!stacked) return Y.re[int64_t(k) * n + j];
    double sum = 0;
    for (int32_t r = 0; r <= k; ++r) sum += Y.re[int64_t(r) * n + j];
    return sum;
  };
  // A malformed style string is refused before anything is written.
  int32_t entries = 0;
  if (style != nullptr && (st = countStyleEntries(style, styleLength, &entries)) != stOk) return st;
  // 10 (checked before anything is written).
  if (int64_t(*used) + 3 * int64_t(m) * (int64_t(n) + 3) >= capacity) return stDrawBufferTooSmall;
  // 8.
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  if (int64_t(*used) + 3 * int64_t(m) * (int64_t(n) + 3) > capacity) return stDrawBufferTooSmall;
  // 9. Limits: the values (with 0) on the value axis, the bar ends on the other.
  if (m > 0 && n > 0) {
    double vmin = interval ? HUGE_VAL : 0.0, vmax = interval ? -HUGE_VAL : 0.0;
    const int64_t values = int64_t(interval ? 2 * m : m) * n;
    for (int64_t i = 0; i < values; ++i) {
      const double v = stacked ? value(int32_t(i / n), int32_t(i % n)) : Y.re[i];
      if (v < vmin) vmin = v;
      if (v > vmax) vmax = v;
    }
    double lo = 1.0, hi = double(n);
    if (X.re != nullptr) {
      lo = HUGE_VAL;
      hi = -HUGE_VAL;
      for (int64_t i = 0; i < int64_t(X.rows) * X.cols; ++i) {
        if (X.re[i] < lo) lo = X.re[i];
        if (X.re[i] > hi) hi = X.re[i];
      }
    }
    lo = lo + offset - w / 2;
    hi = hi + (m - 1) * step + w / 2 + offset;
    if (vmin <= vmax) {
      const double p[2] = {lo, hi}, v[2] = {vmin, vmax};
      if (horizontal) widenAutoScale(gs, v, p, nullptr, 2);
      else widenAutoScale(gs, p, v, nullptr, 2);
    }
  }
  // 11. One element per series; stacked from the last (tallest) to the first.
  for (int32_t s = 0; s < m; ++s) {
    const int32_t k = stacked ? m - 1 - s : s;
    const int32_t defaultWord = kBarColors[k % 7] | kStyleFill;
    DrawStyle ds{};
    if ((st = styleForCurve(style, styleLength, uint32_t(k), defaultWord, nullptr, &ds)) != stOk) return st;
    double* p = buffer + *used + kElemHeaderDoubles;
    p[0] = (horizontal ? 1 : 0) | (interval ? 2 : 0);
    p[1] = w;
    p[2] = n;
    const int32_t xRow = X.rows > 1 ? (k < X.rows ? k : X.rows - 1) : 0;
    for (int32_t j = 0; j < n; ++j) {
      const double position = X.re != nullptr ? X.re[int64_t(xRow) * X.cols + j] : double(j + 1);
      p[3 + j] = position + offset;
      p[3 + n + j] = value(k, j);
      if (interval) p[3 + 2 * n + j] = Y.re[int64_t(2 * k) * n + j];
    }
    const int32_t L = (interval ? 3 : 2) * n + 3;
    finishElement(buffer, used, kElemBars, id, interval ? 2 * k + 1 : k + 1, ds.styleWord, styleColorWord(&ds), L);
    offset += step;
  }
  dropValues(ctx, 0, numeric);
  return stOk;
}

int32_t appendQuiver(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                     int32_t* used) {
  if (nargin < 2) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The arguments by position (index 0 the first), read where they lie.
  const auto depth = [&](int32_t index) { return nargin - 1 - index; };
  const bool short4 = nargin >= 4 && isCharArray(ctx, depth(3));
  const bool withXY = nargin >= 4 && !short4;
  const int32_t u0 = withXY ? 2 : 0;
  Matrix U, V, X, Y;
  double* re = nullptr;
  double* im = nullptr;
  if ((st = getPlainMatrix(ctx, depth(u0), &U.rows, &U.cols, &re, &im)) != stOk) return st;
  U.re = re;
  if ((st = getPlainMatrix(ctx, depth(u0 + 1), &V.rows, &V.cols, &re, &im)) != stOk) return st;
  V.re = re;
  const int32_t r = U.rows, c = U.cols;
  if (V.rows != r || V.cols != c) return stIncompSize;
  if (withXY) {
    if ((st = getPlainMatrix(ctx, depth(0), &X.rows, &X.cols, &re, &im)) != stOk) return st;
    X.re = re;
    if ((st = getPlainMatrix(ctx, depth(1), &Y.rows, &Y.cols, &re, &im)) != stOk) return st;
    Y.re = re;
    const bool xFull = X.rows == r && X.cols == c, yFull = Y.rows == r && Y.cols == c;
    if (!xFull && !((X.rows == 1 || X.cols == 1) && int64_t(X.rows) * X.cols == c)) return stIncompSize;
    if (!yFull && !((Y.rows == 1 || Y.cols == 1) && int64_t(Y.rows) * Y.cols == r)) return stIncompSize;
  }
  double s = 1;
  if (nargin > u0 + 2 && (st = getRealScalar(ctx, depth(u0 + 2), &s)) != stOk) return st;
  const char* style = nullptr;
  int32_t styleLength = 0;
  if (nargin > u0 + 3) {
    char* text = nullptr;
    if ((st = toCString(ctx, depth(u0 + 3), &text, &styleLength)) != stOk) return st;
    style = text;
  }
  DrawStyle ds{};
  if ((st = styleForCurve(style, styleLength, 0, 0, nullptr, &ds)) != stOk) return st;
  if (int64_t(r) * c == 0) {
    dropValues(ctx, 0, nargin);
    return stOk;
  }
  const int64_t count = int64_t(r) * c;
  if (int64_t(*used) + (*used == 0 ? 7 : 0) + 24 * count >= capacity) return stDrawBufferTooSmall;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  const bool xFull = X.re != nullptr && X.rows == r && X.cols == c;
  const bool yFull = Y.re != nullptr && Y.rows == r && Y.cols == c;
  const auto x0At = [&](int32_t i, int32_t j) {
    return X.re == nullptr ? double(j + 1) : xFull ? X.re[int64_t(i) * c + j] : X.re[j];
  };
  const auto y0At = [&](int32_t i, int32_t j) {
    return Y.re == nullptr ? double(i + 1) : yFull ? Y.re[int64_t(i) * c + j] : Y.re[i];
  };
  double xmin = 1, xmax = c, ymin = 1, ymax = r;
  if (X.re != nullptr) {
    xmin = HUGE_VAL, xmax = -HUGE_VAL;
    for (int64_t k = 0; k < int64_t(X.rows) * X.cols; ++k) xmin = std::fmin(xmin, X.re[k]), xmax = std::fmax(xmax, X.re[k]);
  }
  if (Y.re != nullptr) {
    ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (int64_t k = 0; k < int64_t(Y.rows) * Y.cols; ++k) ymin = std::fmin(ymin, Y.re[k]), ymax = std::fmax(ymax, Y.re[k]);
  }
  // Spacings; a single row or column takes the other one.
  double dx = c > 1 ? (xmax - xmin) / (c - 1) : 0, dy = r > 1 ? (ymax - ymin) / (r - 1) : 0;
  if (c <= 1) dx = r > 1 ? dy : 1;
  if (r <= 1) dy = c > 1 ? dx : 1;
  const double corners[2][2] = {{xmin - dx, xmax + dx}, {ymin - dy, ymax + dy}};
  widenAutoScale(gs, corners[0], corners[1], nullptr, 2);
  const double m = dx < dy ? dx : dy;
  double scale = 1, h = 1.0 / 3;
  if (s != 0) {
    double L2 = 0x1p-52;
    for (int64_t k = 0; k < count; ++k) L2 = std::fmax(L2, U.re[k] * U.re[k] + V.re[k] * V.re[k]);
    scale = s * m * 0.9 / std::sqrt(L2);
    h = s * m * 0.3 / std::sqrt(L2);
  }
  const double color = styleColorWord(&ds);
  for (int32_t i = 0; i < r; ++i) {
    for (int32_t j = 0; j < c; ++j) {
      const double u = U.re[int64_t(i) * c + j], v = V.re[int64_t(i) * c + j];
      const double x0 = x0At(i, j), y0 = y0At(i, j);
      const double x1 = x0 + scale * u, y1 = y0 + scale * v;
      double* p = buffer + *used + kElemHeaderDoubles;
      p[0] = 2, p[1] = x0, p[2] = x1, p[3] = y0, p[4] = y1;
      finishElement(buffer, used, kElemPolyline, -1, -1, ds.styleWord, color, 5);
      const double hu = h * u, hv = h * v;
      p = buffer + *used + kElemHeaderDoubles;
      p[0] = 3;
      p[1] = x1 - hu - hv / 2, p[2] = x1, p[3] = x1 - hu + hv / 2;
      p[4] = y1 - hv + hu / 2, p[5] = y1, p[6] = y1 - hv - hu / 2;
      finishElement(buffer, used, kElemPolyline, -1, -1, ds.styleWord, color, 7);
    }
  }
  dropValues(ctx, 0, nargin);
  return stOk;
}
