// contour: levels, chain starts and the cell-walking tracer.
#include "graphics/contour.h"

#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/style.h"

namespace {

// The grid and the level a chain is traced at.
struct ContourGrid {
  const double* Z;
  int32_t r, c;
  double x0, y0, dx, dy;
  double v;
  double at(int32_t i, int32_t j) const { return Z[int64_t(i) * c + j]; }
  bool high(int32_t i, int32_t j) const { return at(i, j) > v; }
};

// Where the level crosses the edge of (i, j) that the direction names:
// along the row (directions 1, 3) or along the column (0, 2).
void crossing(const ContourGrid& g, int32_t i, int32_t j, int32_t direction, double* x, double* y) {
  const double z = g.at(i, j);
  const bool horizontal = direction == 1 || direction == 3;
  const double other = horizontal ? g.at(i, j + 1) : g.at(i + 1, j);
  const double f = z == g.v ? 0.0 : (g.v - z) / (other - z);
  if (horizontal) {
    *x = g.x0 + (j + f) * g.dx;
    *y = g.y0 + i * g.dy;
  } else {
    *x = g.x0 + j * g.dx;
    *y = g.y0 + (i + f) * g.dy;
  }
}

// The crossing after the one at (i, j, direction): the exit edge of the cell
// entered, by the corners of that cell (the higher values stay on the right).
void nextCrossing(const ContourGrid& g, int32_t* i, int32_t* j, int32_t* direction) {
  switch (*direction) {
    case 0:
      if (!g.high(*i, *j + 1)) {
        *direction = 3;
      } else if (g.high(*i + 1, *j + 1)) {
        *direction = 1;
        *i += 1;
      } else {
        *j += 1;
      }
      break;
    case 1:
      if (!g.high(*i + 1, *j + 1)) {
        *direction = 0;
        *j += 1;
      } else if (g.high(*i + 1, *j)) {
        *direction = 2;
      } else {
        *i += 1;
      }
      break;
    case 2:
      if (!g.high(*i + 1, *j - 1)) {
        *direction = 1;
        *i += 1;
        *j -= 1;
      } else if (g.high(*i, *j - 1)) {
        *direction = 3;
        *j -= 1;
      } else {
        *j -= 1;
      }
      break;
    default:
      if (!g.high(*i - 1, *j)) {
        *direction = 2;
        *i -= 1;
      } else if (g.high(*i - 1, *j + 1)) {
        *direction = 0;
        *i -= 1;
        *j += 1;
      } else {
        *i -= 1;
      }
      break;
  }
}

// The default StyleWords of the levels in turn: no colour, blue, red,
// magenta, green, cyan, yellow.
constexpr int32_t kLevelStyleWords[7] = {0, 1, 4, 5, 2, 3, 6};

constexpr int32_t kDefaultLevels = 7;
constexpr int32_t kMaxAutomaticLevels = 100;

}  // namespace

void traceContour(const double* Z, int32_t r, int32_t c, double x0, double x1, double y0, double y1, double v,
                  int32_t i, int32_t j, int32_t direction, uint8_t* visited, double* xs, double* ys, int32_t room,
                  int32_t* n) {
  if (!(*n + 2 < room)) return;
  const ContourGrid g{Z, r, c, x0, y0, (x1 - x0) / (c - 1), (y1 - y0) / (r - 1), v};
  crossing(g, i, j, direction, &xs[*n], &ys[*n]);
  ++*n;
  while (2 * *n + 1 < room) {
    nextCrossing(g, &i, &j, &direction);
    crossing(g, i, j, direction, &xs[*n], &ys[*n]);
    ++*n;
    bool stop = false;
    switch (direction) {
      case 0: {
        uint8_t& mark = visited[int64_t(i) * c + j];
        stop = mark != 0;  // the chain has closed
        mark = 1;
        stop = stop || j >= c - 1;
        break;
      }
      case 1: stop = i >= r - 1; break;
      case 2: stop = j <= 0; break;
      default: stop = i <= 0; break;
    }
    if (stop) return;
  }
}

int32_t appendContour(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                      int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 4) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The visited map lies above every argument, so that the popped
  // arguments stay readable.
  int32_t freeBytes = 0;
  void* freeSpace = nullptr;
  freeDataSpace(ctx, &freeBytes, &freeSpace);

  const char* style = nullptr;
  int32_t styleLength = 0;
  if (nargin == 4) {
    char* text = nullptr;
    if ((st = toCString(ctx, 0, &text, &styleLength)) != stOk) return st;
    style = text;
    dropValues(ctx, 0, 1);
  }
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  const double* levels = nullptr;
  int64_t levelCount = -1;  // -1: no levels argument
  if (nargin >= 3) {
    if ((st = popMatrix(ctx, &rows, &cols, &re, &im)) != stOk) return st;
    levels = re;
    levelCount = int64_t(rows) * cols;
  }
  bool hasPos = false;
  double pos[4] = {0, 0, 0, 0};
  if (nargin >= 2) {
    if ((st = popMatrix(ctx, &rows, &cols, &re, &im)) != stOk) return st;
    const int64_t count = int64_t(rows) * cols;
    if (count != 0 && count != 4) return stBadSize;
    if (count == 4) {
      hasPos = true;
      std::memcpy(pos, re, sizeof pos);
    }
  }
  int32_t r = 0, c = 0;
  if ((st = popMatrix(ctx, &r, &c, &re, &im)) != stOk) return st;
  const double* Z = re;
  const int64_t points = int64_t(r) * c;
  if (freeBytes < points) return stDataOverflow;
  auto* visited = static_cast<uint8_t*>(freeSpace);

  if (!hasPos || pos[0] == pos[1] || pos[2] == pos[3]) {
    pos[0] = 1;
    pos[1] = c;
    pos[2] = 1;
    pos[3] = r;
  }
  const double x0 = pos[0], x1 = pos[1], y0 = pos[2], y1 = pos[3];
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  const double cornersX[2] = {x0, x1}, cornersY[2] = {y0, y1};
  widenAutoScale(gs, cornersX, cornersY, nullptr, 2);

  // The levels: given, or n automatic ones between the extremes of Z.
  int32_t n = kDefaultLevels;
  bool automatic = true;
  if (levelCount > 1) {
    automatic = false;
    n = (levelCount == 2 && levels[0] == levels[1]) ? 1 : int32_t(levelCount);
  } else if (levelCount == 1) {
    n = clampToInt32(levels[0]);
    if (n > kMaxAutomaticLevels) n = kMaxAutomaticLevels;
  }
  double zmin = 0, zmax = 0;
  if (automatic && points > 0) {
    zmin = zmax = Z[0];
    for (int64_t k = 1; k < points; ++k) {
      if (Z[k] < zmin) zmin = Z[k];
      if (Z[k] > zmax) zmax = Z[k];
    }
  }

  // A grid of fewer than two rows or columns has no cell edges to trace.
  const bool traceable = r >= 2 && c >= 2;
  for (int32_t k = 0; k < n; ++k) {
    const double v = automatic ? zmin + (zmax - zmin) * (k + 1) / (n + 1) : levels[k];
    DrawStyle s{};
    if ((st = styleForCurve(style, styleLength, uint32_t(k), kLevelStyleWords[k % 7], nullptr, &s)) != stOk)
      return st;
    // The header and the terminator of the element.
    if (int64_t(*used) + kElemHeaderDoubles + 1 > capacity) return stDrawBufferTooSmall;
    if (traceable) std::memset(visited, 0, size_t(points));
    const int32_t start = *used + kElemHeaderDoubles;
    int32_t m = start;
    // One chain at m: its count word, the x values behind it and the y
    // values traced into the upper half of the room left; then the y values
    // moved down behind the x values. The room for its count word and the
    // terminator is kept first: without it the element ends.
    auto chain = [&](int32_t i, int32_t j, int32_t direction) {
      if (int64_t(m) + 2 > capacity) return false;
      const int32_t room = (capacity - m - 5) / 2;
      int32_t count = 0;
      double* xs = buffer + m + 1;
      double* ys = xs + (room > 0 ? room : 0);
      traceContour(Z, r, c, x0, x1, y0, y1, v, i, j, direction, visited, xs, ys, room, &count);
      std::memmove(xs + count, ys, sizeof(double) * size_t(count));
      buffer[m] = count;
      m += 2 * count + 1;
      return true;
    };
    bool open = traceable;
    for (int32_t j = 0; open && j + 1 < c; ++j)
      if (Z[j + 1] > v && v >= Z[j]) open = chain(0, j, 1);
    const double* top = Z + int64_t(r - 1) * c;
    for (int32_t j = 0; open && j + 1 < c; ++j)
      if (top[j + 1] < v && v <= top[j]) open = chain(r - 1, j, 3);
    for (int32_t i = 0; open && i + 1 < r; ++i)
      if (Z[int64_t(i + 1) * c] < v && v <= Z[int64_t(i) * c]) open = chain(i, 0, 0);
    for (int32_t i = 0; open && i + 1 < r; ++i)
      if (Z[int64_t(i + 1) * c + c - 1] > v && v >= Z[int64_t(i) * c + c - 1]) open = chain(i, c - 1, 2);
    for (int32_t i = 0; open && i + 1 < r; ++i)
      for (int32_t j = 1; open && j + 1 < c; ++j)
        if (visited[int64_t(i) * c + j] == 0 && Z[int64_t(i + 1) * c + j] < v && v <= Z[int64_t(i) * c + j])
          open = chain(i, j, 0);
    buffer[m] = -1;
    finishElement(buffer, used, kElemContourLevel, -1, -1, s.styleWord, styleColorWord(&s), m + 1 - start);
  }
  return stOk;
}
