// fplot: the first call, the re-entries with each value of the user
// function, and the finished curve.
#include "graphics/function_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/callname.h"
#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"

namespace {

enum FplotSlot : int32_t {
  fpRoom = 0,    // N: samples the draw buffer has room for
  fpCount = 1,   // k: samples accepted
  fpEnd = 2,     // b
  fpX = 3,       // the x being evaluated
  fpHmin = 4,
  fpHmax = 5,
  fpStep = 6,    // h
  fpNargin = 7,  // arguments of the first call
  fpUsed = 8,    // the draw buffer's used count at the first call
  fpSlots = 9,
};

// The x range, its samples and the extra arguments.
constexpr int32_t kFirstExtraArgument = 4;
// Samples stand behind the header and the count word of the element.
constexpr int32_t kSampleOffset = kElemHeaderDoubles + 1;

// Pushes x and copies of the extra arguments and prepares the call of f
// with them. On the stack: [f, arguments 2 .. nargin, S]; f lies nargin
// values below S.
int32_t callAt(EngineContext* ctx, int32_t nargin, double x, uint8_t* finished) {
  int32_t st = pushRealScalar(ctx, x);
  if (st != stOk) return st;
  const int32_t extra = nargin > kFirstExtraArgument ? nargin - kFirstExtraArgument : 0;
  // The last extra argument lies below S and x.
  if (extra > 0 && (st = pickValues(ctx, 2, extra)) != stOk) return st;
  const int32_t depth = (nargin - 1) + 2 + extra;
  st = prepareFunctionArgCall(ctx, depth, 1 + extra, 1, true);
  if (st == stOk) *finished = 0;
  return st;
}

// The range [a, b] of the first call: given x limits, intersected with a
// range argument; -5 .. 5 when neither gives one. false (with *st) when
// the command ends here.
bool findRange(EngineContext* ctx, int32_t nargin, const GraphicsState* gs, double* a, double* b, int32_t* st) {
  bool visible = false;
  if (gs->limitMode[0] >= kLimitGiven) {
    visibleRangeX(gs, a, b);
    visible = std::isfinite(*a) && std::isfinite(*b) && *a < *b;
  }
  bool given = false;
  if (nargin >= 2) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if ((*st = getPlainMatrix(ctx, nargin - 2, &rows, &cols, &re, &im)) != stOk) return false;
    const int64_t count = int64_t(rows) * cols;
    if (count != 0 && count != 2) {
      *st = stBadSize;
      return false;
    }
    if (count == 2) {
      given = true;
      if (visible) {
        *a = std::max(*a, re[0]);
        *b = std::min(*b, re[1]);
      } else {
        *a = re[0];
        *b = re[1];
      }
      if (*a > *b) {
        // Nothing of the range is visible: nothing is drawn.
        dropValues(ctx, 0, nargin);
        *st = stOk;
        return false;
      }
    }
  }
  if (!given && !visible) {
    *a = -5;
    *b = 5;
  }
  // A range that is not finite would never be walked to its end.
  if (!(std::isfinite(*a) && std::isfinite(*b))) {
    *st = stBadArg;
    return false;
  }
  return true;
}

int32_t startFunctionPlot(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                          int32_t* used, uint8_t* finished) {
  int32_t st = checkArgs(ctx, nargin, "f[RSr");
  if (st != stOk) return st;
  double a = 0, b = 0;
  if (!findRange(ctx, nargin, gs, &a, &b, &st)) return st;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  if (int64_t(*used) + 16 >= capacity) return stDrawBufferTooSmall;
  double* s = nullptr;
  if ((st = pushNewMatrix(ctx, 1, fpSlots, &s, nullptr)) != stOk) return st;
  const double hmax = 0.01 * (b - a);
  s[fpRoom] = (capacity - *used - kSampleOffset) / 2;
  s[fpCount] = 0;
  s[fpEnd] = b;
  s[fpX] = a;
  s[fpHmin] = 0.001 * (b - a);
  s[fpHmax] = hmax;
  s[fpStep] = hmax;
  s[fpNargin] = nargin;
  s[fpUsed] = *used;
  return callAt(ctx, nargin, a, finished);
}

// The k samples as one Polyline at *used: the y values moved down behind
// the x values, the style of the third argument and the id of the fourth.
int32_t finishCurve(EngineContext* ctx, GraphicsState* gs, double* buffer, int32_t* used, uint8_t idFlag,
                    int32_t nargin, int32_t k, int32_t room) {
  // The arguments lie below S: argument i at depth nargin - i.
  const char* style = nullptr;
  int32_t styleLength = 0;
  int32_t st = stOk;
  if (nargin >= 3) {
    char* text = nullptr;
    if ((st = toCString(ctx, nargin - 2, &text, &styleLength)) != stOk) return st;
    style = text;
  }
  DrawStyle s{};
  if ((st = styleForCurve(style, styleLength, 0, 0, nullptr, &s)) != stOk) return st;
  double id = -1;
  if (idFlag && nargin >= 4 && (st = getRealScalar(ctx, nargin - 3, &id)) != stOk) return st;
  double* p = buffer + *used + kElemHeaderDoubles;
  std::memmove(p + 1 + k, p + 1 + room, sizeof(double) * size_t(k));
  p[0] = k;
  widenAutoScale(gs, p + 1, p + 1 + k, nullptr, k);
  finishElement(buffer, used, kElemPolyline, id, 1, s.styleWord, styleColorWord(&s), 2 * k + 1);
  dropValues(ctx, 0, nargin + 1);
  return stOk;
}

int32_t continueFunctionPlot(EngineContext* ctx, int32_t results, GraphicsState* gs, double* buffer,
                             int32_t* used, uint8_t idFlag, uint8_t* finished) {
  if (results != 1) return stWrongType;
  double y = 0;
  int32_t st = popRealScalar(ctx, &y);
  if (st != stOk) return st;
  int32_t rows = 0, cols = 0;
  double* s = nullptr;
  double* im = nullptr;
  if ((st = getPlainMatrix(ctx, 0, &rows, &cols, &s, &im)) != stOk) return st;
  if (rows != 1 || cols != fpSlots) return stIllegal;
  // A graphics command of the user function has moved the buffer under the
  // samples.
  if (clampToInt32(s[fpUsed]) != *used) return stBadContext;
  const int32_t room = clampToInt32(s[fpRoom]);
  const int32_t nargin = clampToInt32(s[fpNargin]);
  int32_t k = clampToInt32(s[fpCount]);
  const double b = s[fpEnd], x = s[fpX], hmin = s[fpHmin], hmax = s[fpHmax];
  double h = s[fpStep];
  double* xs = buffer + *used + kSampleOffset;
  double* ys = xs + room;

  // The deviation from the line through the last two samples, in pixels.
  bool predicted = false;
  double deviation = 0;
  if (k >= 2) {
    const double p = ys[k - 1] + (ys[k - 1] - ys[k - 2]) / (xs[k - 1] - xs[k - 2]) * h;
    const double d = std::fabs(p - y);
    double pixels = 0;
    mapLengths(gs, nullptr, &d, nullptr, 1, nullptr, &pixels);
    deviation = std::fabs(pixels);
    predicted = true;
    if (h > hmin && deviation >= 0.5) {
      h = std::max(h / 2, hmin);
      s[fpStep] = h;
      s[fpX] = std::min(xs[k - 1] + h, b);
      return callAt(ctx, nargin, s[fpX], finished);
    }
  }
  xs[k] = x;
  ys[k] = y;
  ++k;
  s[fpCount] = k;
  if (x >= b || k >= room) return finishCurve(ctx, gs, buffer, used, idFlag, nargin, k, room);
  if (predicted && h < hmax && deviation < 0.2) h = std::min(2 * h, hmax);
  s[fpStep] = h;
  s[fpX] = std::min(xs[k - 1] + h, b);
  return callAt(ctx, nargin, s[fpX], finished);
}

}  // namespace

int32_t appendFunctionPlot(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                           int32_t* used, uint8_t idFlag, uint8_t* finished) {
  *finished = 1;
  if (nargin >= 0) return startFunctionPlot(ctx, nargin, gs, buffer, capacity, used, finished);
  return continueFunctionPlot(ctx, -1 - nargin, gs, buffer, used, idFlag, finished);
}
