// The "@graphics" built-ins and the command protocol.
//
// The graphics commands of the language are the rows of one built-in table,
// graphicsTable(): a group header "@graphics", 55 rows in a fixed order (the
// order is part of the numbering of built-ins, opcode 300 + k), then the
// empty end row. Every row but drawnow and fontset is a graphics wrapper:
// it checks that the draw buffer exists, hands the call to its back end and
// then sets viewUpdateRequest to 1 so that the host renders the figure.
//
// A back end of the drawing kind reads its arguments from the value stack,
// appends DrawElements to the draw buffer and widens the automatic limits;
// it never draws. Its signature is
//   (ctx, nargin, GraphicsState*, double* buffer, int32_t capacity, int32_t* used [, idFlag])
// and it follows one shape: check the classes, take the arguments from the
// top down, check sizes, check the room it will write (10001 when it does
// not fit), write the BeginMarker into an empty buffer with resetLimits,
// then write each element (payload, widen the limits, header, advance used).
//
// Host side (wired by the host at start-up):
//   registerFunctionTable(ctx, graphicsTable(), false)   after the host table
//   createGraphicsBitmap(240, 232)                        the figure and its draw buffer
//   resizeGraphicsBitmap(w, h)                            after a resize (w a multiple of 4)
//   refreshFigure (graphics/render.h)                     when viewUpdateRequest is 1
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// The rows of the table, header included (row 0 is "@graphics"); the end
// row follows the last.
constexpr int32_t kGraphicsTableRows = 56;

// The "@graphics" table: header, 55 rows, end row. Static, never changes.
const BuiltinEntry* graphicsTable();

// 1 while an fplot call waits for its user function; 0 at start-up.
extern uint8_t fplotBusy;

// Whether the fplot that set fplotBusy still waits for its user function:
// a frame of the running thread returns to it (for an fplot of another
// thread: that thread still exists). False without the mark.
bool fplotStateAlive(EngineContext* ctx);
// Clears fplotBusy when no fplot waits any more: its pending call was
// unwound (an error in the user function, a halt, a break). fplot does this
// before its busy test; the host when a new command line starts.
void clearStaleFplotBusy(EngineContext* ctx);

// The back end of a row whose command lives above the graphics engine (the
// linear-system plots, lsysplot/). The row's wrapper runs around it as
// around every other back end.
struct GraphicsState;
using GraphicsBackEnd = int32_t (*)(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                                    double* buffer, int32_t capacity, int32_t* used);
// The back end of row k (1-based, as the table counts), null while it is
// not built: the row then answers 1000 after the wrapper's draw-buffer
// check. Defined by the wiring (wiring/graphics_rows.cpp), one case a row.
GraphicsBackEnd wiredGraphicsBackEnd(int32_t row);

// The BeginMarker, 7 doubles {63, -1, -1, 0, 0, 1, value}: 0 (nothing
// written) when used + 7 > capacity, else written at used, used += 7, 1.
uint8_t appendBeginMarker(double* buffer, int32_t capacity, int32_t* used, int32_t value);

// The wrapper's first step: raises "drawBuffer:notInitialized" ("Draw buffer
// not initialized.") and answers its code when there is no draw buffer, else 0.
[[nodiscard]] int32_t checkDrawBuffer(EngineContext* ctx);

// title(t): the text converted to bytes (the engine's text encoding) and
// stored as the title, at most `capacity` bytes (the field is zero-padded).
[[nodiscard]] int32_t setTitle(EngineContext* ctx, char* titleField, int32_t capacity);

// scale: the scale flags and mapping flags by name ("loglog", "equal/loglog"
// ...) or by flag numbers, given limits [x0 x1] or [x0 x1 y0 y1], "lock";
// without arguments the given limits (and with two outputs the scale name).
struct GraphicsState;
[[nodiscard]] int32_t setScale(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs,
                               double* buffer, int32_t capacity, int32_t* used);

// The host's figure: the pixel memory (width x height x 4 bytes: B, G, R
// rows top-down, then the coverage mask) and the draw buffer of
// kDrawBufferCapacity doubles. createGraphicsBitmap sets the figure
// rectangle, resets the graphics state (options too), allocates both and
// initialises the surface; false (and no draw buffer) when memory is short.
// Called once; a second call answers true and changes nothing.
bool createGraphicsBitmap(int32_t width, int32_t height);
// New pixel memory of the new size; the draw buffer and its elements stay.
// False when memory is short: the surface is then left without pixels.
bool resizeGraphicsBitmap(int32_t width, int32_t height);
// Frees the pixel memory and the draw buffer and forgets both (the draw
// buffer pointer becomes null). For programs that start several engines
// (tests); the host itself keeps them until the process ends.
void releaseGraphicsBitmap();
