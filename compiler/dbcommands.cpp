// The built-ins of the "@debug" group: dbstack, dbhalt, dbstop, dbclear,
// dbstatus, dbcont, dbstep, dbquit, dbtype and echo. They read their
// arguments and drive the debugger's engine side (engine/debugger.h).
#include "compiler/dbcommands.h"

#include <algorithm>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/lexer.h"
#include "engine/argsig.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"

namespace {

constexpr int32_t kStackNameCapacity = 101;  // qualified names of dbstack/dbstatus (100 characters)

// ---------------------------------------------------------------------------
// Source lines

// Position of the next line after the line that starts at pos.
int32_t nextLine(const char* text, int32_t length, int32_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
  // A CR LF pair counts as one line end: in "a\r\nb" the scan from 0 stops at 1 and answers 3. A
  // lone CR or LF advances by one, and a last line without a line end answers length.
  if (pos < length) pos += (text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') ? 2 : 1;
  return pos;
}

// Whether the text from pos, after blanks, comments and empty lines, begins
// with the keyword "function" or "define".
bool headerFollows(EngineContext* ctx, const char* text, int32_t length, int32_t pos) {
  // skipBlanks is repeated until it no longer moves, so a run of several blank or comment lines is
  // crossed however little one call skips. pos is a copy, and the caller's position stays put.
  while (pos < length) {
    const int32_t before = pos;
    skipBlanks(ctx, text, length, &pos, false, nullptr);
    if (pos == before) break;
  }
  int32_t at = pos;
  if (matchKeyword(text, length, &at, "function")) return true;
  // The second keyword is tried from the same place, whatever the first attempt did to at.
  at = pos;
  return matchKeyword(text, length, &at, "define");
}

// ---------------------------------------------------------------------------
// Arguments

// The statement form of a built-in without results pushes Void.
int32_t finish(EngineContext* ctx, int32_t nargout) { return nargout < 0 ? pushVoid(ctx) : stOk; }

// The top value as a function name (copied into name, NUL-terminated, cut to
// capacity - 1 characters; *length is the full length); popped.
int32_t popName(EngineContext* ctx, char* name, int32_t capacity, int32_t* length) {
  char* text = nullptr;
  int32_t n = 0;
  const int32_t st = toCString(ctx, 0, &text, &n);
  if (st != stOk) return st;
  // One byte is reserved for the NUL. Since *length still reports the full length, a caller can
  // tell that the name was cut.
  const int32_t take = std::min(n, capacity - 1);
  std::memcpy(name, text, size_t(take));
  name[take] = 0;
  *length = n;
  // The value is dropped only after its text has been copied out; when the conversion fails it
  // stays on the stack.
  dropValues(ctx, 0, 1);
  return stOk;
}

// The line argument of dbstop and dbclear (popped): a text of decimal digits
// (an empty text is 0) or an integer.
int32_t popLine(EngineContext* ctx, int32_t* line) {
  char probe[4];
  int32_t n = 0;
  // The probe only finds out whether the value is a text. A text too long for four bytes gives a
  // status other than stWrongType and so still takes the digit path below.
  if (getText(ctx, 0, probe, sizeof probe, &n) == stWrongType) return popInteger(ctx, line);
  char* text = nullptr;
  const int32_t st = toCString(ctx, 0, &text, &n);
  if (st != stOk) return st;
  int64_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Signs and blanks are refused as well, so the text form cannot give a negative line.
    if (text[i] < '0' || text[i] > '9') return stBadArg;
    // The value saturates: "120" runs through 1, 12 and 120, while "99999999999" ends at INT32_MAX
    // instead of wrapping. The 64-bit product cannot overflow, because the previous value was
    // already capped.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  dropValues(ctx, 0, 1);
  *line = int32_t(value);
  return stOk;
}

// Reads the inputs of dbstop and dbclear: *line (0 without one), the name.
int32_t popNameAndLine(EngineContext* ctx, int32_t nargin, char* name, int32_t capacity, int32_t* length,
                       int32_t* line) {
  *line = 0;
  // The line is the last argument and therefore on top, so it has to be popped before the name.
  if (nargin >= 2) {
    const int32_t st = popLine(ctx, line);
    if (st != stOk) return st;
  }
  return popName(ctx, name, capacity, length);
}

// dbstop (set) and dbclear with inputs: the name and the line; the name
// "-interrupt" switches the interrupt setting instead (57 with a line).
int32_t breakpointCommand(EngineContext* ctx, int32_t nargin, int32_t nargout, bool set) {
  // One character more than kMaxDebugName fits besides the NUL, so a name that is too long is
  // still too long after the cut and does not turn into a valid shorter one.
  char name[kMaxDebugName + 2];
  int32_t length = 0, line = 0;
  int32_t st = popNameAndLine(ctx, nargin, name, sizeof name, &length, &line);
  if (st != stOk) return st;
  if (textEquals(name, length, "-interrupt", -1, 0)) {
    if (nargin >= 2) return stTooManyArgin;
    st = setInterruptDebug(ctx, set ? 1 : 0);
  } else {
    st = set ? addBreakpoint(ctx, name, 0, line) : removeBreakpoint(ctx, name, 0, line);
  }
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t writeText(EngineContext* ctx, int32_t fd, const char* text) {
  return streamWrite(ctx, fd, text, int32_t(std::strlen(text)));
}

// name ";" line and a line end on fd 1.
int32_t writeNameAndLine(EngineContext* ctx, const char* name, int32_t line) {
  int32_t st = writeText(ctx, 1, name);
  if (st == stOk) st = streamWrite(ctx, 1, ";", 1);
  if (st == stOk) st = streamWriteNumber(ctx, 1, double(line));
  if (st == stOk) st = streamNewline(ctx, 1);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Built-ins

int32_t dbstackBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  bool all = false;
  if (nargin >= 1) {
    char option[8];
    int32_t n = 0;
    // A text that does not fit the small buffer makes getText fail, which is answered like any
    // other unknown option.
    if (getText(ctx, 0, option, sizeof option, &n) != stOk || !textEquals(option, n, "all", -1, 0))
      return stUnknownOpt;
    dropValues(ctx, 0, 1);
    all = true;
  }
  int32_t count = 0;
  int32_t st = stOk;
  // The walk starts at the frame the debugger stopped in, not at the current one, and goes outward
  // through the callers.
  for (int32_t index = debugStopFrameIndex(ctx); index >= 0 && st == stOk;) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->previousDistance < 1) break;  // the base workspace
    // The fields are copied before anything is pushed, so the rest of the loop does not depend on
    // f.
    const int32_t function = f->functionId;
    const int32_t line = f->line;
    const int32_t returnKind = f->returnKind;
    // Frames of command-line or eval text (-1) give no entry, but the walk continues through them.
    if (function != -1) {
      char name[kStackNameCapacity];
      if (function == -2) {
        std::strcpy(name, "(inline)");
      } else {
        int32_t length = 0;
        qualifiedFunctionName(ctx, function, name, sizeof name, &length);
      }
      if (nargout >= 1) {
        st = pushText(ctx, int32_t(std::strlen(name)), name);
        if (st == stOk) st = makeList(ctx, 1, 0, "name", 4);
        if (st == stOk) st = pushRealScalar(ctx, double(line));
        if (st == stOk) st = makeList(ctx, 1, 1, "line", 4);
        // count rises only when an entry is complete. It tells the list at the end how many values
        // to collect and the error path how many to drop.
        if (st == stOk) ++count;
      } else {
        st = writeNameAndLine(ctx, name, line);
      }
    }
    // The test follows the output, so the frame with returnKind 0 is itself listed as the last one
    // unless "all" was given.
    if (!all && returnKind == 0) break;
    index = previousFrameIndex(ctx, index);
  }
  if (st != stOk) {
    if (count > 0) dropValues(ctx, 0, count);
    return st;
  }
  if (nargout >= 1) return makeList(ctx, count, 0, nullptr, 0);
  return finish(ctx, nargout);
}

int32_t dbhaltBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  // The result is pushed before the debugging state is set up, because the function leaves with
  // stDebugging and has no later chance to push it. If the push fails, the frame is left
  // unchanged.
  const int32_t st = finish(ctx, nargout);
  if (st != stOk) return st;
  if (FrameRecord* f = currentFrame(ctx)) f->debugMode = 2;
  return stDebugging;
}

int32_t dbstopBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return breakpointCommand(ctx, nargin, nargout, true);
}

int32_t dbclearBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin > 0) return breakpointCommand(ctx, nargin, nargout, false);
  // Without inputs there is no name to pass, and the line is -1, distinct from the 0 that
  // popNameAndLine gives for a missing line.
  const int32_t st = removeBreakpoint(ctx, nullptr, 0, -1);
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t dbstatusBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  // -1 means no filter. A name replaces it with that function's index, and the notice about the
  // interrupt key is then left out.
  int32_t only = -1;
  int32_t st = stOk;
  if (nargin >= 1) {
    char name[kMaxDebugName + 2];
    int32_t length = 0;
    st = popName(ctx, name, sizeof name, &length);
    if (st != stOk) return st;
    st = lookupDebugFunction(ctx, name, -1, 0, false, &only);
    if (st != stOk) return st;
  } else if (ctx->interruptEntersDebug) {
    st = writeText(ctx, 1, "Interrupt key enters debugging mode");
    if (st == stOk) st = streamNewline(ctx, 1);
  }
  int32_t function = 0, line = 0;
  // i numbers all breakpoint pairs, including those the filter skips, and the loop ends when
  // breakpointPair has no pair i. A failed write ends it as well, through st.
  for (int32_t i = 0; st == stOk && breakpointPair(ctx, i, &function, &line); ++i) {
    if (only >= 0 && function != only) continue;
    char text[kStackNameCapacity];
    int32_t length = 0;
    qualifiedFunctionName(ctx, function, text, sizeof text, &length);
    st = writeNameAndLine(ctx, text, line);
  }
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t dbcontBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return continueFromDebug(ctx); }

int32_t dbstepBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  int32_t mode = kStepLine;
  if (nargin >= 1) {
    char option[8];
    int32_t n = 0;
    if (getText(ctx, 0, option, sizeof option, &n) != stOk) return stUnknownOpt;
    if (textEquals(option, n, "in", -1, 0)) {
      mode = kStepIn;
    } else if (textEquals(option, n, "out", -1, 0)) {
      mode = kStepOut;
    } else {
      return stUnknownOpt;
    }
    // The option is popped once it has been recognised and before the step is requested; an
    // unknown one stays on the stack.
    dropValues(ctx, 0, 1);
  }
  return stepFromDebug(ctx, mode);
}

int32_t dbquitBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData) { return quitDebug(ctx); }

int32_t dbtypeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t function = -1;
  if (nargin >= 1) {
    char name[kMaxDebugName + 2];
    int32_t length = 0;
    int32_t st = popName(ctx, name, sizeof name, &length);
    if (st != stOk) return st;
    st = lookupDebugFunction(ctx, name, -1, 0, true, &function);
    if (st != stOk) return st;
  } else if (const FrameRecord* f = currentFrame(ctx)) {
    function = f->functionId;
    // A negative id is command-line, eval or inline text, which has no row to list. The frame just
    // outside is taken instead, as when the command is typed while a function is stopped. The
    // search goes one level and no further.
    if (function < 0) {
      const int32_t previous = previousFrameIndex(ctx, ctx->frameIndex);
      function = previous >= 0 ? frameAt(ctx, previous)->functionId : -1;
    }
  }
  // With no function to show, the command succeeds and prints nothing.
  if (function < 0) return finish(ctx, nargout);

  // The source, in the free data-stack space.
  char* source = reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
  // The room is computed in bytes, 8 per stack unit, in 64 bits and then capped to int32. The
  // source lies above the top without being pushed, so nothing may be pushed until the listing is
  // written; finish comes after the loop for that reason.
  const int64_t room = 8 * (int64_t(ctx->dataCapacity) - ctx->dataTop);
  const int32_t capacity = int32_t(std::min<int64_t>(room, INT32_MAX));
  int32_t length = 0, first = 1;
  int32_t st = getFunctionSource(ctx, function, source, capacity, &length, &first);
  if (st != stOk) return st;
  // The loops below index the buffer up to length, so it is forced into the range the buffer
  // really has.
  length = std::clamp(length, 0, capacity);

  // The line the function stands at, when it runs.
  bool hasCurrent = false;
  int32_t current = 0;
  if (const FrameRecord* f = currentFrame(ctx)) {
    if (f->functionId == function) {
      hasCurrent = true;
      // The current line comes from the same frame the default choice above would pick: the
      // current frame, or the one just outside it when the current frame is no function. A named
      // function that is in neither gets no '>' mark.
      current = f->line;
    } else if (f->functionId < 0) {
      const int32_t previous = previousFrameIndex(ctx, ctx->frameIndex);
      if (previous >= 0 && frameAt(ctx, previous)->functionId == function) {
        hasCurrent = true;
        current = frameAt(ctx, previous)->line;
      }
    }
  }

  (void)streamBuffering(ctx, 1, 1);  // buffering is only a hint
  int32_t pos = 0;
  for (int32_t line = first; pos < length && st == stOk; ++line) {
    if (line > first && headerFollows(ctx, source, length, pos)) break;
    // An interrupt ends the listing with st still stOk, so buffering is switched off and the
    // command finishes normally.
    if (pollInterrupt(ctx)) break;
    bool flagged = false;
    int32_t pairFunction = 0, pairLine = 0;
    for (int32_t i = 0; !flagged && breakpointPair(ctx, i, &pairFunction, &pairLine); ++i)
      flagged = pairFunction == function && (pairLine == line || (pairLine <= 0 && line == first));
    // Columns: '>' at the current line, '#' at a breakpoint, the number
    // right-aligned in four columns, a blank. Numbers of five digits and
    // more take the room they need.
    char prefix[24];
    int32_t n = 0;
    prefix[n++] = hasCurrent && line == current ? '>' : ' ';
    prefix[n++] = flagged ? '#' : ' ';
    char digits[12];
    const int32_t d = decimalText(line, digits);
    for (int32_t k = d; k < 4; ++k) prefix[n++] = ' ';
    std::memcpy(prefix + n, digits, size_t(d));
    n += d;
    prefix[n++] = ' ';
    int32_t end = pos;
    while (end < length && source[end] != '\r' && source[end] != '\n') ++end;
    st = streamWrite(ctx, 1, prefix, n);
    // The text goes out without its own line end and streamNewline adds one, so CR, LF and CR LF
    // sources all print alike.
    if (st == stOk) st = streamWrite(ctx, 1, source + pos, end - pos);
    if (st == stOk) st = streamNewline(ctx, 1);
    // A line end at the very end of the source brings pos to length, so no empty extra line is
    // listed.
    pos = nextLine(source, length, pos);
  }
  (void)streamBuffering(ctx, 1, 0);  // buffering is only a hint
  return st != stOk ? st : finish(ctx, nargout);
}

int32_t echoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  int32_t fd = 2;
  // count is the number of inputs still on the stack; it drops by one when the stream number has
  // been taken.
  int32_t count = nargin;
  if (count == 2 || count == 3) {
    int32_t given = 0;
    // The top value may be a stream number or already the state. With ("on", 1) fd becomes 1 and
    // count 1. With ("f", "on") the integer read fails, count stays 2 and "on" is read below,
    // which relies on a failed popInteger leaving the value in place. With three inputs the number
    // is required, so its error is returned.
    st = popInteger(ctx, &given);
    if (st == stOk) {
      fd = given;
      --count;
    } else if (count == 3) {
      return st;
    }
  }
  if (count < 1) return stTooFewArgin;
  bool on = false;
  char state[8];
  int32_t n = 0;
  const int32_t textStatus = getText(ctx, 0, state, sizeof state, &n);
  // stObjTooLarge still means the value is a text, just longer than the buffer, so it is refused
  // as an unknown option. Other failures mean it is no text, and it is then read as a boolean.
  if (textStatus == stOk || textStatus == stObjTooLarge) {
    if (textStatus == stOk && textEquals(state, n, "on", -1, 1)) {
      on = true;
    } else if (textStatus == stOk && textEquals(state, n, "off", -1, 1)) {
      on = false;
    } else {
      return stUnknownOpt;
    }
  } else {
    st = getBoolean(ctx, 0, &on);
    if (st != stOk) return st;
  }
  char name[kMaxDebugName + 2];
  bool named = false;
  if (count == 2) {
    char* text = nullptr;
    int32_t length = 0;
    // The name lies below the state, hence index 1; it is copied because both values are dropped
    // before setEcho uses it.
    st = toCString(ctx, 1, &text, &length);
    if (st != stOk) return st;
    // A name too long to be one is kept long enough to be refused.
    const int32_t take = std::min<int32_t>(length, sizeof name - 1);
    std::memcpy(name, text, size_t(take));
    name[take] = 0;
    named = true;
  }
  // A stream number has already been popped, so ("f", "on", 1) drops the two values that remain.
  dropValues(ctx, 0, count);
  st = setEcho(ctx, on, named ? name : nullptr, 0, fd);
  return st != stOk ? st : finish(ctx, nargout);
}
