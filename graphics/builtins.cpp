// The "@graphics" table, the graphics wrapper, clf, title and the host's
// figure bitmap.
#include "graphics/builtins.h"

#include <cstdlib>
#include <cstring>

#include "engine/argsig.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/threads.h"
#include "engine/typed.h"
#include "graphics/bars.h"
#include "graphics/camera_commands.h"
#include "graphics/contour.h"
#include "graphics/draw_buffer.h"
#include "graphics/function_plot.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/plot.h"
#include "graphics/render.h"
#include "graphics/settings.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/text_image.h"

// Connects the interpreter's graphics commands to the routines that record drawing elements in one
// shared draw buffer. A call typically enters through a table row, whose function checks that the
// buffer exists, hands the shared graphics state and buffer to a back end and then requests a
// redraw. createGraphicsBitmap has to succeed first, or those commands stop with an error; a
// resize swaps the pixels but keeps the recorded elements, and a release gives up both. fplot can
// wait for a user function and be entered again, so fplotBusy and a thread id mark its call in
// progress.
uint8_t fplotBusy = 0;

namespace {

// The host's figure bitmap: width x height x 4 bytes (B, G, R, then the mask).
uint8_t* gPixels = nullptr;

int32_t notBuilt() { return stNotSupported; }

// Pixel memory of the figure: width x height x 4 bytes (B, G, R, then the
// coverage mask); null when memory is short.
uint8_t* allocateFigurePixels(int32_t width, int32_t height) {
  // The casts widen before multiplying: 30000 x 30000 x 4 is 3.6e9, too much for int32_t. Callers
  // must reject sizes below 1 first, as a negative one would turn into a huge size_t. The memory
  // comes back uninitialised.
  return static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
}

// The graphics wrapper: the draw-buffer check, the back end, then the
// request to redraw whatever the back end answered.
template <typename BackEnd>
int32_t graphicsCommand(EngineContext* ctx, BackEnd&& backEnd) {
  // With no draw buffer the back end does not run, the arguments are left where they are and no
  // redraw is requested.
  const int32_t check = checkDrawBuffer(ctx);
  if (check != stOk) return check;
  const int32_t st = backEnd();
  // Set on failure too, because a back end may have changed the buffer before it failed: setScale
  // can append its begin marker and then reject an argument.
  viewUpdateRequest = kViewFigure;
  return st;
}

// Camera motion commands ask for a redraw only when they succeed.
template <typename BackEnd>
int32_t cameraMotionCommand(EngineContext* ctx, BackEnd&& backEnd) {
  const int32_t check = checkDrawBuffer(ctx);
  if (check != stOk) return check;
  const int32_t st = backEnd();
  // After a failure an earlier pending request stays as it was; it is not cancelled here.
  if (st == stOk) viewUpdateRequest = kViewFigure;
  return st;
}

// ---------------------------------------------------------------------------
// Rows

int32_t clfRow(EngineContext* ctx, int32_t, int32_t, EntryData) {
  const int32_t check = checkDrawBuffer(ctx);
  if (check != stOk) return check;
  // Emptying the buffer means setting the count to 0; the old doubles stay in memory and are
  // overwritten later. The zero count also makes the next scale command with arguments write a
  // begin marker.
  drawBufferUsed = 0;
  resetGraphics(&graphicsState, true);
  viewUpdateRequest = kViewFigure;
  return stOk;
}

int32_t plotRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendPlot(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed, 1);
  });
}

int32_t lineRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendLines(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t circleRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendCircles(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t titleRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    // The casts give both return statements the type int32_t, since a lambda without a declared
    // return type must deduce the same one from each.
    if (nargin != 1) return nargin < 1 ? int32_t(stTooFewArgin) : int32_t(stTooManyArgin);
    return setTitle(ctx, graphicsState.titleText, int32_t(sizeof graphicsState.titleText));
  });
}

int32_t scaleRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return graphicsCommand(ctx, [&] {
    return setScale(ctx, nargin, nargout, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t scalefactorRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return graphicsCommand(ctx, [&] { return setScaleFactor(ctx, nargin, nargout, &graphicsState); });
}

int32_t plotoptionRow(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] { return setPlotOption(ctx, &graphicsState); });
}

int32_t labelRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] { return setAxisLabels(ctx, nargin, &graphicsState); });
}

int32_t legendRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendLegend(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

// The chart grids: the element of the whole grid, then those of single
// damping ratios and natural frequencies.
template <int32_t DefaultKind, int32_t FirstKind, int32_t SecondKind>
int32_t gridRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    // hgrid and ngrid pass -1 for the two single-line kinds; their table rows accept at most one
    // argument, against three for sgrid and zgrid.
    return appendGrid(ctx, DefaultKind, FirstKind, SecondKind, nargin, &graphicsState, drawBuffer,
                      drawBufferCapacity, &drawBufferUsed);
  });
}

// campos, camtarget, camup.
template <char Selector>
int32_t cameraVectorRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  // The selector is 'p' for campos, 't' for camtarget and 'u' for camup, as instantiated in the
  // table.
  return graphicsCommand(ctx, [&] { return setCameraVector(ctx, Selector, nargin, nargout, &graphicsState); });
}

int32_t camvaRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return graphicsCommand(ctx, [&] { return setCameraViewAngle(ctx, nargin, nargout, &graphicsState); });
}

int32_t camprojRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return graphicsCommand(ctx, [&] { return setCameraProjection(ctx, nargin, nargout, &graphicsState); });
}

// camdolly, campan, camroll, camzoom: a redraw only when they succeed.
template <int32_t (*Move)(EngineContext*, GraphicsState*)>
int32_t cameraMoveRow(EngineContext* ctx, int32_t, int32_t, EntryData) {
  // Move gets no argument count, so it depends on the table row, where minimum and maximum are
  // equal: two for campan, one for the other moves.
  return cameraMotionCommand(ctx, [&] { return Move(ctx, &graphicsState); });
}

int32_t textRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendPlotText(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t imageRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendImage(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed, 1);
  });
}

// bar (0) and barh (1).
template <uint8_t Horizontal>
int32_t barRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendBars(Horizontal, ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t quiverRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendQuiver(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

int32_t plottriRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendTriangles(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed, 1);
  });
}

int32_t contourRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return graphicsCommand(ctx, [&] {
    return appendContour(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}

// The thread whose fplot set fplotBusy: its id (0 the base thread).
int32_t gFplotThreadId = 0;

int32_t currentThreadId(EngineContext* ctx) {
  const ThreadRecord* t = currentThreadRecord(ctx);
  // Falls back to 0, the base thread's id, when there is no thread record.
  return t ? t->id : 0;
}

// fplot: a second call while one waits for its user function answers 210.
// The mark is set by a first call and cleared when the command finishes;
// when the pending call was unwound instead (an error in the user function,
// a halt, a break) the stale mark is found and cleared here.
int32_t fplotRow(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  // A count of zero or more is a fresh call; a negative one is the re-entry after the user
  // function has run. The order matters for a fresh call: a stale mark is cleared before the busy
  // test, and the mark is set after the buffer check, so that a failed check leaves no mark
  // behind.
  if (nargin >= 0) {
    clearStaleFplotBusy(ctx);
    if (fplotBusy) return stBadContext;
    const int32_t check = checkDrawBuffer(ctx);
    if (check != stOk) return check;
    fplotBusy = 1;
    gFplotThreadId = currentThreadId(ctx);
  } else if (drawBuffer == nullptr) {
    // The buffer was released while fplot waited. There is nothing left to draw into, so the mark
    // is dropped and the usual "not initialized" error is raised.
    fplotBusy = 0;
    return checkDrawBuffer(ctx);
  }
  // Starts as finished, so the mark is cleared after a failure as well unless the back end sets
  // this to 0 to say that it is still waiting.
  uint8_t finished = 1;
  const int32_t st =
      appendFunctionPlot(ctx, nargin, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed, 1, &finished);
  // While the plot is waiting, the mark stays set and no redraw is requested; both are settled by
  // the entry that finishes.
  if (finished) {
    viewUpdateRequest = kViewFigure;
    fplotBusy = 0;
  }
  return st;
}

// The rows whose back ends live above the graphics engine: the wrapper's
// protocol around the back end the wiring hands over for the row, or "not
// supported" while there is none.
template <int32_t Row>
int32_t wiredRow(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return graphicsCommand(ctx, [&] {
    // Row is the command's index in graphicsTable and the key for the lookup. The lookup happens
    // at call time, so a back end wired after the table was built is still found.
    const GraphicsBackEnd backEnd = wiredGraphicsBackEnd(Row);
    if (backEnd == nullptr) return notBuilt();
    return backEnd(ctx, nargin, nargout, &graphicsState, drawBuffer, drawBufferCapacity, &drawBufferUsed);
  });
}


BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  // A null function gives an empty BuiltinFn, which the "@graphics" heading row uses.
  return makeBuiltinEntry(name, fn ? entryFn(fn) : BuiltinFn{}, 0, minIn, maxIn, minOut, maxOut);
}

constexpr uint8_t kAny = kAnyCount;

// The scale names: scale flags and mapping flags.
struct ScaleName {
  const char* name;
  // Bit 1 makes x logarithmic, bit 2 makes y logarithmic, 0x10 puts y in dB and 0x40 stands for
  // "equal".
  int32_t scaleFlags;
  // Same bits for the mapping, but a dB axis carries the log bit too: "lindb" has 0x10 as its
  // scale and 0x12 = 0x10 + 2 as its mapping.
  int32_t mappingFlags;
};
const ScaleName kScaleNames[] = {
    {"equal", 0x40, 0}, {"linlin", 0, 0},      {"linlog", 2, 2},      {"loglin", 1, 1},
    {"loglog", 3, 3},   {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13},
};

// Matches exact length and case. The text needs no terminating zero, so setScale can pass either
// half of "linlog/linlin" in place. Null when no name fits, which includes an empty text.
const ScaleName* findScaleName(const char* text, int32_t length) {
  for (const ScaleName& row : kScaleNames) {
    const int32_t n = int32_t(std::strlen(row.name));
    if (n == length && std::memcmp(row.name, text, size_t(n)) == 0) return &row;
  }
  return nullptr;
}

// The query: [x0 x1] of an axis with given or locked limits, then [y0 y1];
// with two outputs the scale name below it.
int32_t pushScaleQuery(EngineContext* ctx, int32_t nargout, const GraphicsState* gs) {
  int32_t st = stOk;
  if (nargout >= 2) {
    // The longest name, "loglog", takes 6 characters; no terminator is written because the length
    // is passed along.
    char name[8];
    int32_t n = 0;
    const int32_t f = gs->scaleFlags;
    // dB is tested before log, so an axis with both bits reads "db". Flags 0x11 give "log" for x
    // and "db" for y, hence "logdb"; "equal" (0x40) sets none of the tested bits and reads
    // "linlin".
    const char* xPart = (f & 8) ? "db" : (f & 1) ? "log" : "lin";
    const char* yPart = (f & 0x10) ? "db" : (f & 2) ? "log" : "lin";
    for (const char* c = xPart; *c; ++c) name[n++] = *c;
    for (const char* c = yPart; *c; ++c) name[n++] = *c;
    if ((st = pushText(ctx, n, name)) != stOk) return st;
  }
  double v[4];
  int32_t count = 0;
  if (gs->limitMode[0] >= kLimitGiven) {
    visibleRangeX(gs, &v[0], &v[1]);
    count = 2;
  }
  if (gs->limitMode[1] >= kLimitGiven) {
    // Written at count, so the y pair moves to the front when x has no limits of its own: the
    // result is then [y0 y1], with nothing to tell it from an x pair.
    visibleRangeY(gs, &v[count], &v[count + 1]);
    count += 2;
  }
  double* re = nullptr;
  // No given limits produce a 0 x 0 matrix; otherwise it is one row of 2 or 4 values.
  if ((st = pushNewMatrix(ctx, count > 0 ? 1 : 0, count, &re, nullptr)) != stOk) return st;
  for (int32_t i = 0; i < count; ++i) re[i] = v[i];
  return stOk;
}

}  // namespace

int32_t setScale(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs, double* buffer,
                 int32_t capacity, int32_t* used) {
  if (nargin < 0) return stIllegal;
  if (nargin > 3) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // The first scale command with arguments on an empty buffer opens the drawing and resets the
  // limits. It happens before the arguments are read, so it stays in effect even if one of them is
  // then rejected. Later calls find the count above 0 and skip it.
  if (nargin > 0 && *used == 0) {
    if (!appendBeginMarker(buffer, capacity, used, 0)) return stDrawBufferTooSmall;
    resetLimits(gs);
  }
  if (nargin == 0) return nargout == 0 ? stOk : pushScaleQuery(ctx, nargout, gs);
  if (nargout > 0) return stTooManyArgin;

  // Flags and limits are collected here and applied after the loop, so a bad argument leaves the
  // current scale flags untouched.
  int32_t s = 0, m = 0;
  bool lock = false;
  int32_t limitCount = 0;
  double lim[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < nargin; ++i) {
    // The last argument is on top of the stack at depth 0; with three arguments the first one is
    // at depth 2.
    const int32_t depth = nargin - 1 - i;
    if (isCharArray(ctx, depth)) {
      if (i != 0) return stBadArg;
      char text[40];
      int32_t length = 0;
      // Any failure to fetch the text, such as one too long for the array, is answered as an
      // unknown option.
      if (getText(ctx, depth, text, int32_t(sizeof text), &length) != stOk) return stUnknownOpt;
      const char* slash = static_cast<const char*>(std::memchr(text, '/', size_t(length)));
      if (length == 4 && std::memcmp(text, "lock", 4) == 0) {
        lock = true;
      } else if (const ScaleName* row = findScaleName(text, length)) {
        s = row->scaleFlags;
        m = row->mappingFlags;
      } else if (slash != nullptr) {
        // The name before the slash gives the scale flags, the one after it the mapping flags:
        // "linlog/linlin" has the slash at 6 and sets s = 2, m = 0. The 'l' test keeps "equal" out
        // of the second place, since it has no mapping of its own.
        const int32_t a = int32_t(slash - text);
        const ScaleName* first = findScaleName(text, a);
        const ScaleName* second = findScaleName(slash + 1, length - a - 1);
        if (first == nullptr || second == nullptr || second->name[0] != 'l') return stUnknownOpt;
        s = first->scaleFlags;
        m = second->mappingFlags;
      } else {
        return stUnknownOpt;
      }
      continue;
    }
    int32_t count = 0;
    double* re = nullptr;
    if ((st = getDoubleArray(ctx, depth, nullptr, nullptr, &count, &re, nullptr)) != stOk) return st;
    if (count == 1) {
      // A single number carries flags in another bit layout, translated here: 0x80 becomes 0x10,
      // 0x40 becomes 2, 1 stays 1 and, for the scale flags alone, 0x1000 becomes 0x40. So 193
      // (0xC1) gives 0x13. Other bits are ignored.
      const int32_t k = clampToInt32(re[0]);
      const int32_t common = ((k & 0x80) ? 0x10 : 0) + ((k & 0x40) ? 2 : 0) + ((k & 1) ? 1 : 0);
      if (i == 0) s = ((k & 0x1000) ? 0x40 : 0) + common;
      else if (i == 1) m = common;
      else return stBadArg;
    } else if ((count == 2 || count == 4) && i == nargin - 1) {
      // Two values are x limits, four are x and then y limits. They are accepted as the last
      // argument only; with two, the y pair stays 0, 0.
      limitCount = count;
      for (int32_t j = 0; j < count; ++j) lim[j] = re[j];
    } else {
      return stBadArg;
    }
  }

  if (limitCount > 0) {
    if (lock) {
      // With two limits the y axis is left out of both the locked test and the comparison.
      const bool yConcerned = limitCount == 4;
      const bool locked = gs->limitMode[0] == kLimitLocked && (!yConcerned || gs->limitMode[1] == kLimitLocked);
      const bool differ = lim[0] != gs->limits[0] || lim[1] != gs->limits[1] ||
                          (yConcerned && (lim[2] != gs->limits[2] || lim[3] != gs->limits[3]));
      // An existing lock wins: with x locked to [0 1], a request for [0 2] changes nothing and
      // still returns stOk. Equal limits, or a concerned axis that is not locked yet, go through
      // unlock and lock again. The scale flags are not touched on this path.
      if (!(locked && differ)) {
        unlockLimits(gs);
        lockLimits(gs, lim[0], lim[1], lim[2], lim[3]);
      }
    } else {
      // The mapping flags come before the scale flags in this call, the reverse of the order in
      // ScaleName and in the command's arguments.
      setScaleFlags(gs, m, s);
      setLimits(gs, lim[0], lim[1], lim[2], lim[3]);
    }
  } else {
    setScaleFlags(gs, m, s);
    if (lock && nargin == 1) lockAllLimits(gs);
  }
  if (nargout < 0) {
    // The void result is pushed on top first, so the arguments are then dropped from depth 1
    // beneath it.
    if ((st = pushVoid(ctx)) != stOk) return st;
    dropValues(ctx, 1, nargin);
  } else {
    dropValues(ctx, 0, nargin);
  }
  return stOk;
}

// The index of a row is its identity: the number given to wiredRow must equal the row's position,
// so inserting or moving a row means renumbering those after it. The counts are minimum and
// maximum inputs, then minimum and maximum outputs. The table is built once, on the first call,
// and closes with an empty entry.
const BuiltinEntry* graphicsTable() {
  static const BuiltinEntry table[kGraphicsTableRows + 1] = {
      row("@graphics", nullptr, 0, 0, 0, 0),
      row("clf", &clfRow, 0, 0, 0, 0),                   // 1
      row("drawnow", &drawnowBuiltin, 0, 0, 0, 0),       // 2
      row("plot", &plotRow, 1, 5, 0, 0),                 // 3
      row("fplot", &fplotRow, 1, kAny, 0, 0),            // 4
      row("line", &lineRow, 2, 4, 0, 0),                 // 5
      row("circle", &circleRow, 3, 5, 0, 0),             // 6
      row("contour", &contourRow, 1, 4, 0, 0),           // 7
      row("quiver", &quiverRow, 2, 6, 0, 0),       // 8
      row("bar", &barRow<0>, 1, 6, 0, 0),          // 9
      row("barh", &barRow<1>, 1, 6, 0, 0),         // 10
      row("text", &textRow, 3, 4, 0, 0),         // 11
      row("image", &imageRow, 1, 6, 0, 0),        // 12
      row("bodemag", &wiredRow<13>, 2, 7, 0, 2),      // 13
      row("bodephase", &wiredRow<14>, 2, 7, 0, 2),    // 14
      row("nyquist", &wiredRow<15>, 2, 5, 0, 3),      // 15
      row("nichols", &wiredRow<16>, 2, 5, 0, 3),      // 16
      row("sigma", &wiredRow<17>, 4, 7, 0, 2),        // 17
      row("dbodemag", &wiredRow<18>, 3, 8, 0, 0),     // 18
      row("dbodephase", &wiredRow<19>, 3, 8, 0, 0),   // 19
      row("dsigma", &wiredRow<20>, 5, 8, 0, 2),       // 20
      row("step", &wiredRow<21>, 2, 6, 0, 2),         // 21
      row("dstep", &wiredRow<22>, 3, 7, 0, 2),        // 22
      row("hstep", &wiredRow<23>, 5, 7, 0, 0),        // 23
      row("impulse", &wiredRow<24>, 2, 6, 0, 2),      // 24
      row("dimpulse", &wiredRow<25>, 3, 7, 0, 2),     // 25
      row("lsim", &wiredRow<26>, 4, 8, 0, 2),         // 26
      row("dlsim", &wiredRow<27>, 4, 8, 0, 2),        // 27
      row("initial", &wiredRow<28>, 3, 7, 0, 2),      // 28
      row("dinitial", &wiredRow<29>, 4, 8, 0, 2),     // 29
      row("dnyquist", &wiredRow<30>, 2, 4, 0, 3),     // 30
      row("dnichols", &wiredRow<31>, 2, 4, 0, 3),     // 31
      row("plotroots", &wiredRow<32>, 1, 3, 0, 0),    // 32
      row("rlocus", &wiredRow<33>, 2, 4, 0, 0),       // 33
      row("erlocus", &wiredRow<34>, 2, 4, 0, 0),      // 34
      row("sgrid", &gridRow<42, 48, 47>, 0, 3, 0, 0),        // 35
      row("zgrid", &gridRow<41, 46, 45>, 0, 3, 0, 0),        // 36
      row("hgrid", &gridRow<43, -1, -1>, 0, 1, 0, 0),        // 37
      row("ngrid", &gridRow<44, -1, -1>, 0, 1, 0, 0),        // 38
      row("scale", &scaleRow, 0, 3, 0, 1),               // 39
      row("scalefactor", &scalefactorRow, 0, 1, 0, 1),  // 40
      row("label", &labelRow, 1, 3, 0, 0),        // 41
      row("title", &titleRow, 1, 1, 0, 0),               // 42
      row("legend", &legendRow, 1, 2, 0, 0),       // 43
      row("plotoption", &plotoptionRow, 1, 1, 0, 0),   // 44
      row("fontset", &fontsetBuiltin, 0, kAny, 1, 1),        // 45
      row("plottri", &plottriRow, 4, 7, 0, 0),      // 46
      row("camdolly", &cameraMoveRow<&dollyCameraBy>, 1, 1, 0, 0),     // 47
      row("campan", &cameraMoveRow<&panCameraBy>, 2, 2, 0, 0),       // 48
      row("campos", &cameraVectorRow<'p'>, 0, 1, 0, 1),       // 49
      row("camproj", &camprojRow, 0, 1, 0, 1),      // 50
      row("camroll", &cameraMoveRow<&rollCameraBy>, 1, 1, 0, 0),      // 51
      row("camtarget", &cameraVectorRow<'t'>, 0, 1, 0, 1),    // 52
      row("camup", &cameraVectorRow<'u'>, 0, 1, 0, 1),        // 53
      row("camva", &camvaRow, 0, 1, 0, 1),        // 54
      row("camzoom", &cameraMoveRow<&zoomCameraBy>, 1, 1, 0, 0),      // 55
      BuiltinEntry{},
  };
  return table;
}

uint8_t appendBeginMarker(double* buffer, int32_t capacity, int32_t* used, int32_t value) {
  // The sum is formed in 64 bits so that it cannot overflow. Filling the buffer exactly is
  // allowed: with a capacity of 100, a count of 93 fits and 94 does not. On failure nothing is
  // written and the count is unchanged.
  if (int64_t(*used) + 7 > capacity) return 0;
  double* p = buffer + *used;
  p[0] = 63;
  p[1] = -1;
  p[2] = -1;
  p[3] = 0;
  p[4] = 0;
  p[5] = 1;
  p[6] = value;
  *used += 7;
  return 1;
}

// Tells whether the fplot call that set the mark can still come back to clear it.
bool fplotStateAlive(EngineContext* ctx) {
  if (!fplotBusy) return false;
  // Another thread's frames are not walked: its fplot counts as waiting for
  // as long as that thread lives.
  if (currentThreadId(ctx) != gFplotThreadId) return findThread(ctx, gFplotThreadId, nullptr);
  // Walks from the current frame outwards, looking for one that will re-enter fplotRow. If there
  // is none, the waiting call was unwound and its mark is stale.
  for (int32_t i = ctx->frameIndex; i >= 0; i = previousFrameIndex(ctx, i)) {
    const BuiltinEntry* row = frameRecallEntry(ctx, i);
    if (row && row->fn.builtin == &fplotRow) return true;
  }
  return false;
}

void clearStaleFplotBusy(EngineContext* ctx) {
  // After an error in the user function this lets the next fplot run, while an fplot called from
  // inside a waiting one still finds the mark set.
  if (fplotBusy && !fplotStateAlive(ctx)) fplotBusy = 0;
}

int32_t checkDrawBuffer(EngineContext* ctx) {
  if (drawBuffer != nullptr) return stOk;
  // The value returned is the status of the raised error, which callers pass on unchanged.
  return raiseErrorId(ctx, "drawBuffer:notInitialized", -1, "Draw buffer not initialized.", -1);
}

int32_t setTitle(EngineContext* ctx, char* titleField, int32_t capacity) {
  int32_t st = checkArgs(ctx, 1, "S");
  if (st != stOk) return st;
  // Encoding replaces the text on the stack before it is fetched; the copy below takes one byte
  // per element and relies on that form.
  st = encodeText(ctx, 0, 0);
  if (st != stOk) return st;
  int32_t count = 0, elementSize = 0;
  void* data = nullptr;
  st = getIntegerArray(ctx, 0, nullptr, nullptr, &count, &elementSize, nullptr, &data);
  if (st != stOk) return st;
  const int32_t n = count < capacity ? count : capacity;
  // The whole field is zeroed first, so a shorter title leaves no tail of the old one and an empty
  // title clears it. A text that fills the field is cut to the capacity and has no zero after it,
  // so the field must be read with its size as the bound. Errors above keep the old title.
  std::memset(titleField, 0, size_t(capacity));
  if (n > 0) std::memcpy(titleField, data, size_t(n));
  dropValues(ctx, 0, 1);
  return stOk;
}

bool createGraphicsBitmap(int32_t width, int32_t height) {
  // An existing buffer makes this a successful no-op, even if the requested size differs;
  // resizeGraphicsBitmap is the way to change the size.
  if (drawBuffer != nullptr) return true;
  if (width < 1 || height < 1) return false;
  setFigureRect(&graphicsState, 0.0, double(width), 0.0, double(height));
  resetGraphics(&graphicsState, true);
  uint8_t* pixels = allocateFigurePixels(width, height);
  if (pixels == nullptr) return false;
  double* buffer = static_cast<double*>(std::malloc(sizeof(double) * size_t(kDrawBufferCapacity)));
  if (buffer == nullptr) {
    // The shared pointers are assigned after both allocations have succeeded, so the pixels are
    // still owned here and must be freed on this path.
    std::free(pixels);
    return false;
  }
  gPixels = pixels;
  drawBuffer = buffer;
  drawBufferCapacity = kDrawBufferCapacity;
  // The surface gets the address of the used count, not its value, because commands keep appending
  // after this point.
  initSurface(&figureSurface, drawBuffer, kDrawBufferCapacity, &drawBufferUsed, width, height, kLayoutBgr, 1,
              pixels);
  return true;
}

bool resizeGraphicsBitmap(int32_t width, int32_t height) {
  setFigureRect(&graphicsState, 0.0, double(width), 0.0, double(height));
  // The old pixels go before the new ones are requested. A size below 1 or a failed allocation
  // therefore leaves a figure without pixels, while the draw buffer and its elements survive for a
  // later resize that succeeds.
  if (surfaceHasPixels(&figureSurface)) {
    std::free(gPixels);
    // Nulled so that releaseGraphicsBitmap does not free the same block again if no new one
    // follows.
    gPixels = nullptr;
    detachSurfacePixels(&figureSurface);
  }
  if (width < 1 || height < 1) return false;
  uint8_t* pixels = allocateFigurePixels(width, height);
  if (pixels == nullptr) return false;
  gPixels = pixels;
  setSurfaceLayout(&figureSurface, width, height, kLayoutBgr, 1, pixels);
  // The new block holds indeterminate bytes until it is cleared.
  clearSurface(&figureSurface, nullptr);
  return true;
}

void releaseGraphicsBitmap() {
  // The surface lets go of the pixels before they are freed.
  if (gPixels != nullptr) detachSurfacePixels(&figureSurface);
  std::free(gPixels);
  gPixels = nullptr;
  std::free(drawBuffer);
  // The null pointer is what checkDrawBuffer, a waiting fplot and createGraphicsBitmap test, so
  // commands now raise an error and the bitmap can be created anew.
  drawBuffer = nullptr;
  drawBufferCapacity = 0;
  drawBufferUsed = 0;
  // The surface holds its own copy of the buffer pointer, which would otherwise dangle after the
  // free.
  figureSurface.drawBuffer = nullptr;
  figureSurface.drawBufferCapacity = 0;
  fplotBusy = 0;
  viewUpdateRequest = kViewNothing;
}
