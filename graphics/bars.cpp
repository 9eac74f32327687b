// bar and barh, quiver, plottri.
#include "graphics/bars.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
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

// A borrowed view of a matrix argument: re points into the engine's storage and owns nothing.
// Elements lie row after row, so row i, column j is re[i * cols + j]. A null re on X or Y tells
// the code to use the default positions 1, 2, 3 and so on.
struct Matrix {
  int32_t rows = 0, cols = 0;
  const double* re = nullptr;
};

}  // namespace

// Arguments are peeled from the top of the stack down: id, style and option string, then the
// widths, until Y is on top with X below it. Sizes, style and room are checked before the buffer
// is touched, then the axis limits are widened and one element is appended per series.
int32_t appendBars(uint8_t horizontal, EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer,
                   int32_t capacity, int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // 1. The option string: the first text, after one to three numbers.
  int32_t optionPos = -1;
  // Depth 0 is the last argument, so nargin - 1 - i visits them from the first one. The scan stops
  // at the first text, which guarantees that everything before optionPos is not text.
  for (int32_t i = 0; i < nargin && optionPos < 0; ++i)
    if (isCharArray(ctx, nargin - 1 - i)) optionPos = i;
  // One leading argument means Y, two mean X and Y, three mean X, Y and the widths.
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
    // A value on top that is not text can only be the id here, and it is popped so that the
    // strings become the top. With two trailing arguments the one now on top must be the style
    // string.
    if (after >= 1 && !isCharArray(ctx, 0)) {
      if ((st = popRealScalar(ctx, &id)) != stOk) return st;
      if (after == 2 && !isCharArray(ctx, 0)) return stBadArg;
    } else if (after == 2) {
      return stBadArg;  // the style string must follow the option string
    }
    // The option string is at depth 1 only when a style string lies over it. If only an id
    // followed the option, depth 1 is now the last numeric argument and the test is false.
    const bool hasStyle = after >= 1 && isCharArray(ctx, 1);
    char* text = nullptr;
    if (hasStyle) {
      if ((st = toCString(ctx, 0, &text, &styleLength)) != stOk) return st;
      style = text;
    }
    int32_t length = 0;
    if ((st = toCString(ctx, hasStyle ? 1 : 0, &text, &length)) != stOk) return st;
    // An empty option string keeps the default 'g'. Only the first character counts, so "stacked"
    // and "s" select the same mode.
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
    // The third argument holds at most two numbers, W and then G. An empty one keeps both at 0.8,
    // and a single number changes W alone.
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
    // An empty X counts as no X, so the bars stand at 1 .. n. Any other X needs one column per
    // column of Y, while its row count is free and is settled per series below.
    if (int64_t(X.rows) * X.cols == 0) X = Matrix{};
    else if (X.cols != Y.cols) return stIncompSize;
  }
  int32_t m = Y.rows;
  const int32_t n = Y.cols;
  const bool interval = option == 'i', stacked = option == 's';
  // 6.
  if (interval) {
    // An interval series takes a pair of rows, its lower ends and then its upper ends, so four
    // rows of Y make m = 2 series. From here on m counts series, not rows.
    if (m % 2 != 0) return stBadSize;
    m /= 2;
  }
  // 7. Geometry.
  const double d = X.re != nullptr && n > 1 ? X.re[1] - X.re[0] : 1.0;
  double w = 0, offset = 0, step = 0;
  if (stacked) {
    w = W;
  } else if (m > 1) {
    // The m bars of a group together fill d * G, centred on the position. With d = 1, m = 2 and W
    // = G = 0.8, step is 0.444, w is 0.356 and offset is -0.222; the second bar's centre is at
    // +0.222 and the group spans -0.4 .. 0.4.
    step = d * G / ((m - 1) + W);
    w = step * W;
    offset = w / 2 - d * G / 2;
  } else {
    w = d * W;
  }
  // The value of bar j of series k: stacked series are the sums of the rows
  // up to theirs (computed here, the matrix itself is left as it is).
  const auto value = [&](int32_t k, int32_t j) {
    // Row 2k + 1 is the upper end of interval series k. The lower end, row 2k, is stored
    // separately when the element is written.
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
    // The begin marker goes in only for an empty buffer, and the limits are reset with it so that
    // they start from this plot. Elements added to a buffer already in use widen the existing
    // limits.
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  // The marker has used up some of the room, so the bound is tested again. It allows 3n + 9
  // doubles per series, where the largest payload, that of an interval series, takes 3n + 3 and
  // leaves 6 for the header.
  if (int64_t(*used) + 3 * int64_t(m) * (int64_t(n) + 3) > capacity) return stDrawBufferTooSmall;
  // 9. Limits: the values (with 0) on the value axis, the bar ends on the other.
  if (m > 0 && n > 0) {
    // Starting from 0 keeps the base line of ordinary bars within the limits. Interval bars have
    // no such base, so their range comes from the data alone. A NaN fails both comparisons and is
    // passed over.
    double vmin = interval ? HUGE_VAL : 0.0, vmax = interval ? -HUGE_VAL : 0.0;
    // m was halved for intervals, so 2 * m restores the row count and both ends enter the limits.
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
    // The range runs from the left edge of the first series' bar to the right edge of the last
    // one's. In the two-series example with n = 3 and no X this gives 0.6 .. 3.4.
    lo = lo + offset - w / 2;
    hi = hi + (m - 1) * step + w / 2 + offset;
    // The test fails when no value was usable, for example intervals made only of NaN, and then
    // the limits stay untouched.
    if (vmin <= vmax) {
      const double p[2] = {lo, hi}, v[2] = {vmin, vmax};
      if (horizontal) widenAutoScale(gs, v, p, nullptr, 2);
      else widenAutoScale(gs, p, v, nullptr, 2);
    }
  }
  // 11. One element per series; stacked from the last (tallest) to the first.
  for (int32_t s = 0; s < m; ++s) {
    // Each stacked bar reaches from the base to its running sum, so rows 1, 2, 3 are appended with
    // heights 6, 3, 1. Colour and style follow k, not the order of appending, so a row keeps its
    // look; the eighth row repeats the first colour.
    const int32_t k = stacked ? m - 1 - s : s;
    const int32_t defaultWord = kBarColors[k % 7] | kStyleFill;
    DrawStyle ds{};
    if ((st = styleForCurve(style, styleLength, uint32_t(k), defaultWord, nullptr, &ds)) != stOk) return st;
    // The payload is written behind the space of the header, which finishElement completes
    // afterwards. p has to be worked out anew from *used for each series.
    double* p = buffer + *used + kElemHeaderDoubles;
    // Bit 0 marks horizontal bars and bit 1 intervals. The payload goes on with the width, n, the
    // n positions, the n values and, for intervals only, the n lower ends.
    p[0] = (horizontal ? 1 : 0) | (interval ? 2 : 0);
    p[1] = w;
    p[2] = n;
    // When X has fewer rows than there are series, its last row serves the rest: with two rows,
    // series 0, 1, 2 use rows 0, 1, 1.
    const int32_t xRow = X.rows > 1 ? (k < X.rows ? k : X.rows - 1) : 0;
    for (int32_t j = 0; j < n; ++j) {
      const double position = X.re != nullptr ? X.re[int64_t(xRow) * X.cols + j] : double(j + 1);
      p[3 + j] = position + offset;
      p[3 + n + j] = value(k, j);
      if (interval) p[3 + 2 * n + j] = Y.re[int64_t(2 * k) * n + j];
    }
    const int32_t L = (interval ? 3 : 2) * n + 3;
    // The number passed after the id is the 1-based row of Y where the series begins, so the
    // second interval series gets 3. L counts the payload without the header.
    finishElement(buffer, used, kElemBars, id, interval ? 2 * k + 1 : k + 1, ds.styleWord, styleColorWord(&ds), L);
    offset += step;
  }
  dropValues(ctx, 0, numeric);
  return stOk;
}

// Each vector becomes two polylines, a shaft and an open head. The arguments are read in place and
// dropped only on success, after the last read through their pointers.
int32_t appendQuiver(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                     int32_t* used) {
  if (nargin < 2) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The arguments by position (index 0 the first), read where they lie.
  const auto depth = [&](int32_t index) { return nargin - 1 - index; };
  // A text in fourth place means the form U, V, s, style. Any other fourth argument means that X
  // and Y come first, which moves U to index 2.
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
    // X may be a full r x c matrix or a vector with one entry per column; Y likewise, with one
    // entry per row.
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
  // An empty field succeeds without touching buffer or limits, though only after its sizes and
  // style have passed the checks.
  if (int64_t(r) * c == 0) {
    dropValues(ctx, 0, nargin);
    return stOk;
  }
  const int64_t count = int64_t(r) * c;
  // The payloads are 5 and 7 doubles, so 24 per arrow leaves 12 for the two headers. The extra 7
  // is set aside for the begin marker of an empty buffer.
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
  // One cell of margin on each side: four columns without X give 0 .. 5. With s of at most 1 in
  // size, and not 0, the scaled arrows fit inside it.
  const double corners[2][2] = {{xmin - dx, xmax + dx}, {ymin - dy, ymax + dy}};
  widenAutoScale(gs, corners[0], corners[1], nullptr, 2);
  const double m = dx < dy ? dx : dy;
  double scale = 1, h = 1.0 / 3;
  if (s != 0) {
    // The tiny start value keeps a field of zero vectors from dividing by zero.
    double L2 = 0x1p-52;
    for (int64_t k = 0; k < count; ++k) L2 = std::fmax(L2, U.re[k] * U.re[k] + V.re[k] * V.re[k]);
    // The longest arrow becomes 0.9 * s of the smaller spacing and its head a third of that. With
    // s = 1, spacing 1 and longest vector (3, 4), scale is 0.18 and the shaft is (0.54, 0.72).
    // With s = 0 the vectors are drawn at their own length.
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
      // The head goes back from the tip by (hu, hv) and sideways by half of that turned a right
      // angle, so it is as wide as it is long.
      p[1] = x1 - hu - hv / 2, p[2] = x1, p[3] = x1 - hu + hv / 2;
      p[4] = y1 - hv + hu / 2, p[5] = y1, p[6] = y1 - hv - hu / 2;
      finishElement(buffer, used, kElemPolyline, -1, -1, ds.styleWord, color, 7);
    }
  }
  dropValues(ctx, 0, nargin);
  return stOk;
}

// Everything is validated before the marker is written, vertex numbers included, so bad arguments
// leave buffer and limits as they were. Explicit triangles, strips and fans all end up as the same
// list of vertex triples.
int32_t appendTriangles(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                        int32_t* used, uint8_t idFlag) {
  if (nargin < 4) return nargin < 0 ? stIllegal : stTooFewArgin;
  int32_t st = checkArgs(ctx, nargin, "aaa*");
  if (st != stOk) return st;
  // The arguments by position (index 0 the first), read where they lie and
  // dropped together at the end.
  const auto depth = [&](int32_t index) { return nargin - 1 - index; };
  double* coords[3] = {nullptr, nullptr, nullptr};
  int32_t counts[3] = {0, 0, 0};
  for (int32_t a = 0; a < 3; ++a) {
    double* im = nullptr;
    if ((st = getDoubleArray(ctx, depth(a), nullptr, nullptr, &counts[a], &coords[a], &im)) != stOk) return st;
  }
  const int32_t n = counts[0];
  // The optional arguments: C, the option string, the style string, the id.
  int32_t next = 4;
  if (next < nargin && !isCharArray(ctx, depth(next))) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if ((st = getPlainMatrix(ctx, depth(next), &rows, &cols, &re, &im)) != stOk) return st;
    if (cols != 1 && cols != 3) return stBadSize;
    if (rows != n) return stIncompSize;
    ++next;
  }
  int32_t flags = 1;
  if (next < nargin && isCharArray(ctx, depth(next))) {
    char* text = nullptr;
    int32_t length = 0;
    if ((st = toCString(ctx, depth(next), &text, &length)) != stOk) return st;
    // A non-empty option string replaces the default 1 rather than adding to it: "b" gives 2 and
    // "fb" gives 3.
    if (length > 0) flags = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (text[i] == 'f') flags |= 1;
      else if (text[i] == 'b') flags |= 2;
      else return stUnknownOpt;
    }
    ++next;
  }
  const char* style = nullptr;
  int32_t styleLength = 0;
  // The first text after T is taken as the option string, so a style string is recognised only as
  // the second one.
  if (next < nargin && isCharArray(ctx, depth(next))) {
    char* text = nullptr;
    if ((st = toCString(ctx, depth(next), &text, &styleLength)) != stOk) return st;
    style = text;
    ++next;
  }
  double id = -1;
  if (idFlag && next < nargin) {
    if ((st = getRealScalar(ctx, depth(next), &id)) != stOk) return st;
    ++next;
  }
  // Anything left over is refused, including an id when idFlag is 0.
  if (next < nargin) return stBadArg;
  // T: "strip", "fan" or k rows of three vertex numbers.
  char kind = 'e';
  int32_t tRows = 0, tCols = 0;
  double* T = nullptr;
  if (isCharArray(ctx, depth(3))) {
    char* text = nullptr;
    int32_t length = 0;
    if ((st = toCString(ctx, depth(3), &text, &length)) != stOk) return st;
    if (length == 5 && std::memcmp(text, "strip", 5) == 0) kind = 's';
    else if (length == 3 && std::memcmp(text, "fan", 3) == 0) kind = 'f';
    else return stUnknownOpt;
  } else {
    double* im = nullptr;
    if ((st = getPlainMatrix(ctx, depth(3), &tRows, &tCols, &T, &im)) != stOk) return st;
    if (tCols != 0 && tCols != 3) return stBadSize;
  }
  if (counts[1] != n || counts[2] != n) return stIncompSize;
  // The triangle count; fewer than three vertices make no strip or fan.
  int64_t k = 0;
  if (kind == 'e') {
    k = tCols == 3 ? tRows : 0;
    for (int64_t i = 0; i < 3 * k; ++i) {
      const double v = T[i];
      // A NaN is not equal to itself and fails here; an infinity passes but is caught by the range
      // test. Later the numbers can therefore be converted and lowered by 1 without leaving 0 .. n
      // - 1.
      if (!(v == std::floor(v))) return stNonIntegerIndex;
      if (v < 1 || v > n) return stIndexOutOfRange;
    }
  } else {
    k = n > 2 ? n - 2 : 0;
  }
  // The element: header, flags, n, x, y, z, k, then 12 bytes a triangle
  // padded to whole doubles.
  const int64_t L = 3 * int64_t(n) + 4 + (12 * k) / 8;
  if (int64_t(*used) + 3 * int64_t(n) + 6 * k + 11 >= capacity) return stDrawBufferTooSmall;
  DrawStyle ds{};
  if ((st = styleForCurve(style, styleLength, 0, 0, nullptr, &ds)) != stOk) return st;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  // The estimate above leaves no room for the marker of a first element
  // with few triangles: the element's own size is checked as well.
  if (int64_t(*used) + kElemHeaderDoubles + L > capacity) return stDrawBufferTooSmall;
  double* p = buffer + *used + kElemHeaderDoubles;
  p[0] = flags;
  p[1] = n;
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t i = 0; i < n; ++i) p[2 + int64_t(a) * n + i] = coords[a][i];
  p[3 * int64_t(n) + 2] = double(k);
  // This must come before the vertex numbers are stored: for odd k the last number occupies the
  // first half of this same double.
  p[L - 1] = 0;  // the padding bytes after the last vertex number
  uint8_t* bytes = reinterpret_cast<uint8_t*>(p + 3 * int64_t(n) + 3);
  for (int64_t t = 0; t < k; ++t) {
    int32_t v[3];
    if (kind == 's') {
      const int32_t a = int32_t(t);
      // Every second triangle swaps its first two vertices, so the strip 0,1,2 then 2,1,3 keeps
      // one winding direction.
      v[0] = t % 2 == 0 ? a : a + 1;
      v[1] = t % 2 == 0 ? a + 1 : a;
      v[2] = a + 2;
    } else if (kind == 'f') {
      v[0] = 0, v[1] = int32_t(t) + 1, v[2] = int32_t(t) + 2;
    } else {
      for (int32_t c = 0; c < 3; ++c) v[c] = clampToInt32(T[t * 3 + c]) - 1;
    }
    for (int32_t c = 0; c < 3; ++c) {
      // Storing byte by byte, lowest first, fixes the layout whatever the machine's byte order.
      const uint32_t u = uint32_t(v[c]);
      uint8_t* b = bytes + (t * 3 + c) * 4;
      b[0] = uint8_t(u), b[1] = uint8_t(u >> 8), b[2] = uint8_t(u >> 16), b[3] = uint8_t(u >> 24);
    }
  }
  set3D(gs, true);
  // The limits are taken from the coordinates just copied into the payload, where x, y and z each
  // start n doubles after the one before.
  widenAutoScale(gs, p + 2, p + 2 + n, p + 2 + 2 * int64_t(n), n);
  finishElement(buffer, used, kElemTriangles, id, 1, ds.styleWord, styleColorWord(&ds), int32_t(L));
  dropValues(ctx, 0, nargin);
  return stOk;
}
