// scalefactor, plotoption, label, legend and the chart-grid commands.
#include "graphics/settings.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/style.h"

namespace {

// The bytes of the uint8 array that encodeText left at depth.
int32_t encodedBytes(EngineContext* ctx, int32_t depth, const char** bytes, int32_t* count) {
  // On failure the status goes back before *bytes is written, so a caller must test it first. The
  // callers here copy the bytes out before they drop the values from the stack.
  int32_t elementSize = 0;
  void* data = nullptr;
  const int32_t st = getIntegerArray(ctx, depth, nullptr, nullptr, count, &elementSize, nullptr, &data);
  if (st != stOk) return st;
  *bytes = static_cast<const char*>(data);
  return stOk;
}

// One row of the plotoption table: the option bits it sets (cleared with the
// prefix "no"), or a special action.
enum OptionAction : int32_t { kOptionBits, kOptionMargin, kOptionGrid, kOptionFullGrid };
// bits counts only for kOptionBits rows; the special actions carry 0 and choose their masks in
// setPlotOption.
struct PlotOptionName {
  const char* name;
  OptionAction action;
  int32_t bits;
};
// No name begins with "no", so stripping that prefix can't damage a plain name. "xygrid" sets 0x4
// | 0x40 = 0x44, both line grids at once.
const PlotOptionName kPlotOptions[] = {
    {"frame", kOptionBits, kOptFrame},  {"margin", kOptionMargin, 0},     {"label", kOptionBits, kOptTitle},
    {"legend", kOptionBits, kOptLegend}, {"xgrid", kOptionBits, kOptXGrid}, {"ygrid", kOptionBits, kOptYGrid},
    {"xygrid", kOptionBits, kOptXGrid | kOptYGrid}, {"grid", kOptionGrid, 0}, {"fullgrid", kOptionFullGrid, 0},
};

// Writes the element {kind, -1, -1, style, colour, count > 0 ? 1 : 0} with
// the value as its payload, or no payload for the whole grid.
void writeGridElement(double* buffer, int32_t* used, int32_t kind, const DrawStyle& style, const double* value) {
  // The value is written where the payload will stand, behind the header that finishElement then
  // fills in at the same *used.
  if (value != nullptr) buffer[*used + kElemHeaderDoubles] = *value;
  finishElement(buffer, used, kind, -1, -1, style.styleWord, styleColorWord(&style), value != nullptr ? 1 : 0);
}

// Pops a plain double matrix and writes one value element of the kind per
// element, in storage order; 10001 when they do not all fit.
int32_t popGridValues(EngineContext* ctx, int32_t kind, const DrawStyle& style, double* buffer, int32_t capacity,
                      int32_t* used) {
  // The elements behind re are still read after the pop, so nothing may be pushed onto the stack
  // before the loop ends.
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  const int32_t st = popMatrix(ctx, &rows, &cols, &re, &im);
  if (st != stOk) return st;
  const int64_t count = int64_t(rows) * cols;
  // Each element takes 7 doubles, 6 of header and 1 value. With 100 used and 3 values the sum is
  // 121, so the capacity must be at least 122. The test covers the whole matrix before the first
  // write, so either all its values are appended or none.
  if (int64_t(*used) + 7 * count >= capacity) return stDrawBufferTooSmall;
  for (int64_t i = 0; i < count; ++i) writeGridElement(buffer, used, kind, style, re + i);
  return stOk;
}

}  // namespace

int32_t setScaleFactor(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  int32_t st = stOk;
  if (nargin == 1) {
    int32_t count = 0;
    double* re = nullptr;
    if (getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) != stOk) return stWrongTypeArg;
    if (count != 1 && count != 2) return stBadSize;
    // Both factors are read before dropValues gives up the array they lie in. A single number
    // serves both axes: 2 becomes 2, 2.
    const double fx = re[0], fy = count == 2 ? re[1] : re[0];
    dropValues(ctx, 0, 1);
    setScaleFactors(gs, fx, fy);
  }
  // A negative nargout returns the row only for a call without arguments; with an argument it gets
  // a void value. The row is read back after the change, so scalefactor([2 3]) with one result
  // gives 2, 3.
  if (nargout > 0 || (nargin == 0 && nargout < 0)) {
    double* re = nullptr;
    if ((st = pushNewMatrix(ctx, 1, 2, &re, nullptr)) != stOk) return st;
    getScaleFactors(gs, &re[0], &re[1]);
  } else if (nargout < 0) {
    return pushVoid(ctx);
  }
  return stOk;
}

int32_t setPlotOption(EngineContext* ctx, GraphicsState* gs) {
  int32_t st = checkArgs(ctx, 1, "S");
  if (st != stOk) return st;
  char* text = nullptr;
  int32_t length = 0;
  if ((st = toCString(ctx, 0, &text, &length)) != stOk) return st;
  bool clear = false;
  // "noxgrid" of length 7 becomes "xgrid" of length 5. A bare "no" becomes an empty name, which
  // matches no row and ends as stUnknownOpt.
  if (length > 1 && text[0] == 'n' && text[1] == 'o') {
    clear = true;
    text += 2;
    length -= 2;
  }
  const PlotOptionName* option = nullptr;
  for (const PlotOptionName& row : kPlotOptions) {
    // Comparing lengths first keeps memcmp inside the text and stops "grid" from matching a longer
    // name that starts the same way.
    if (int32_t(std::strlen(row.name)) == length && std::memcmp(row.name, text, size_t(length)) == 0) option = &row;
  }
  // "fullgrid" has no cleared form. An unknown name returns with the argument still on the stack.
  // The option points into the static table, so it stays valid after the drop, while text is not
  // used again.
  if (option == nullptr || (clear && option->action == kOptionFullGrid)) return stUnknownOpt;
  dropValues(ctx, 0, 1);
  switch (option->action) {
    case kOptionBits: setOptionBits(gs, clear ? 0 : option->bits, option->bits); break;
    case kOptionMargin:
      // The flag means the opposite of the name: "nomargin" sets kScaleNoMargin and "margin"
      // clears it. setFigureRect reads the same bit when it derives the plot area.
      setScaleFlagBits(gs, clear ? kScaleNoMargin : 0, kScaleNoMargin);
      updateMapping(gs, true, kAutoMappingMargin);
      break;
    case kOptionGrid:
      // The grid level is a field of several bits, so "nogrid" writes 0x1000 into it instead of
      // zeroing it. fixGridLevel then makes setGridLevelOnce leave the level alone, so a later
      // appendGrid doesn't switch the chart grid back on.
      setOptionBits(gs, clear ? 0x1000 : kOptChartGrid, kOptGridLevelMask);
      fixGridLevel(gs);
      break;
    case kOptionFullGrid:
      setOptionBits(gs, kOptFullChartGrid, kOptGridLevelMask);
      fixGridLevel(gs);
      break;
  }
  return stOk;
}

int32_t setAxisLabels(EngineContext* ctx, int32_t nargin, GraphicsState* gs) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, "S[SS");
  if (st != stOk) return st;
  // Every text is converted before any is stored: a failure changes nothing.
  for (int32_t depth = 0; depth < nargin; ++depth)
    if ((st = encodeText(ctx, depth, 0)) != stOk) return st;
  // Labels that were not given stay null, which storeLabel takes as "keep": label(x) leaves the y
  // and z labels as they were.
  const char* bytes[3] = {nullptr, nullptr, nullptr};
  int32_t lengths[3] = {0, 0, 0};
  // The last argument is on top at depth 0. With three arguments x is at depth 2, y at 1 and z at
  // 0.
  for (int32_t i = 0; i < nargin; ++i)
    if ((st = encodedBytes(ctx, nargin - 1 - i, &bytes[i], &lengths[i])) != stOk) return st;
  storeAxisLabels(gs, bytes[0], lengths[0], bytes[1], lengths[1], bytes[2], lengths[2]);
  dropValues(ctx, 0, nargin);
  return stOk;
}

int32_t appendLegend(EngineContext* ctx, int32_t nargin, GraphicsState* gs, double* buffer, int32_t capacity,
                     int32_t* used) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The text is the first argument and so the deepest: depth 1 when a style lies above it,
  // otherwise 0.
  if ((st = encodeText(ctx, nargin - 1, 0)) != stOk) return st;
  char* style = nullptr;
  int32_t styleLength = 0;
  if (nargin == 2 && (st = toCString(ctx, 0, &style, &styleLength)) != stOk) return st;
  const char* text = nullptr;
  int32_t length = 0;
  if ((st = encodedBytes(ctx, nargin - 1, &text, &length)) != stOk) return st;

  // A newline at the very end starts no further line: "a\nb" and "a\nb\n" both give 2. An empty
  // text still counts as 1 line.
  int32_t lines = 1;
  for (int32_t i = 0; i < length; ++i) lines += text[i] == '\n' ? 1 : 0;
  if (length > 0 && text[length - 1] == '\n') --lines;

  // This early estimate counts a full double for each text byte, plus 9 for the header and the
  // three counts. Two lines and 3 bytes ask for 4 + 3 + 9 = 16 doubles. It runs before the begin
  // marker and the limit reset, so a text that is too long changes neither.
  if (int64_t(*used) + 2 * int64_t(lines) + length + 9 >= capacity) return stDrawBufferTooSmall;
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  // The payload is three counts, two words per line, then the packed text. With 2 lines the styles
  // fill p[3] to p[6] and the text starts at p + 7. Room is tested again because the begin marker
  // may have moved *used.
  const int32_t payload = 3 + 2 * lines + packedDoubles(length);
  if (!drawBufferHasRoom(capacity, *used, payload)) return stDrawBufferTooSmall;
  double* p = buffer + *used + kElemHeaderDoubles;
  p[0] = 0;
  p[1] = lines;
  p[2] = length;
  for (int32_t i = 0; i < lines; ++i) {
    DrawStyle s{};
    // A bad style returns before finishElement, so the half-written payload lies beyond *used and
    // never becomes an element.
    if ((st = styleForCurve(style, styleLength, uint32_t(i), 0, nullptr, &s)) != stOk) return st;
    p[3 + 2 * i] = s.styleWord;
    p[4 + 2 * i] = styleColorWord(&s);
  }
  packBytes(p + 3 + 2 * lines, text, length);
  finishElement(buffer, used, kElemLegend, -1, -1, 0, 0, payload);
  setImpliedOptions(gs, impliedOptionsNow(gs) | kOptLegend);
  dropValues(ctx, 0, nargin);
  return stOk;
}

int32_t appendGrid(EngineContext* ctx, int32_t defaultKind, int32_t firstKind, int32_t secondKind, int32_t nargin,
                   GraphicsState* gs, double* buffer, int32_t capacity, int32_t* used) {
  if (nargin < 0) return stIllegal;
  // A command without value kinds takes at most a style; the others take a style, two value
  // matrices, or both.
  const int32_t maxIn = firstKind < 0 ? 1 : 3;
  if (nargin > maxIn) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  static const uint8_t kBlack[3] = {0, 0, 0};
  DrawStyle style{131, 0, 0, 0};
  // An odd argument count means a style string on top. It is parsed before it is dropped, and the
  // drop leaves the value matrices on top for popGridValues.
  if (nargin == 1 || nargin == 3) {
    char* text = nullptr;
    int32_t length = 0;
    if ((st = toCString(ctx, 0, &text, &length)) != stOk) return st;
    if ((st = styleForCurve(text, length, 0, 131, kBlack, &style)) != stOk) return st;
    dropValues(ctx, 0, 1);
  }
  if (*used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
    // Only a grid that starts an empty figure sets a range: -1.1 to 1.1 by default, a tiny square
    // around 0 for kElemSGrid, and x from -2 pi to 0 with y from 0.1 to 2 for kElemNGrid. On an
    // existing figure the limits stay.
    double x[2] = {-1.1, 1.1}, y[2] = {-1.1, 1.1};
    if (defaultKind == kElemSGrid) x[0] = y[0] = -0.001, x[1] = y[1] = 0.001;
    if (defaultKind == kElemNGrid) x[0] = -2 * M_PI, x[1] = 0, y[0] = 0.1, y[1] = 2;
    widenAutoScale(gs, x, y, nullptr, 2);
  }
  if (nargin <= 1) {
    if (int64_t(*used) + 6 >= capacity) return stDrawBufferTooSmall;
    writeGridElement(buffer, used, defaultKind, style, nullptr);
  } else {
    // The second matrix is on top and must be popped first, so its elements precede those of the
    // first in the buffer.
    if ((st = popGridValues(ctx, secondKind, style, buffer, capacity, used)) != stOk) return st;
    if ((st = popGridValues(ctx, firstKind, style, buffer, capacity, used)) != stOk) return st;
  }
  setGridLevelOnce(gs, kOptGridLevelMask, kOptChartGrid);
  return stOk;
}
