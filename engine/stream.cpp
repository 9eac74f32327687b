#include "engine/stream.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "engine/argsig.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/typed.h"

namespace {

// ---------------------------------------------------------------------------
// The string sink of descriptor 3

// The int that holds the sink's fill position: the caller's own when the
// context keeps a pointer to it, else the context's word. (Templates, so that
// only the branch of the context's field type is compiled.)
template <typename Ctx>
int32_t* sinkFillWordOf(Ctx* ctx) {
  if constexpr (std::is_pointer_v<decltype(ctx->sinkPosition)>) {
    return ctx->sinkPosition;
  } else {
    return &ctx->sinkPosition;
  }
}
int32_t* sinkFillWord(EngineContext* ctx) { return sinkFillWordOf(ctx); }

template <typename Ctx>
void setSinkFillWordOf(Ctx* ctx, int32_t* position) {
  if constexpr (std::is_pointer_v<decltype(ctx->sinkPosition)>) {
    ctx->sinkPosition = position;
  } else {
    ctx->sinkPosition = position ? *position : 0;  // the fill is kept in the context
  }
}

bool sinkInstalled(EngineContext* ctx) { return ctx->sinkBuffer != nullptr && sinkFillWord(ctx) != nullptr; }

// Appends to the sink; one byte of the capacity always stays free (it holds
// the NUL behind the text).
int32_t sinkAppend(EngineContext* ctx, const char* bytes, int32_t length) {
  if (!sinkInstalled(ctx)) return stOk;  // no sink: the output is swallowed
  int32_t* fill = sinkFillWord(ctx);
  const int64_t pos = *fill;
  const int64_t room = int64_t(ctx->sinkCapacity) - 1 - pos;
  if (pos < 0 || room < 0 || length > room) return stDataOverflow;
  if (length > 0) std::memcpy(ctx->sinkBuffer + pos, bytes, size_t(length));
  ctx->sinkBuffer[pos + length] = '\0';
  *fill = int32_t(pos + length);
  return stOk;
}

// ---------------------------------------------------------------------------
// Output delivery

const char* lineEndBytes(const BuiltinEntry* row, int32_t* length) {
  switch (row->minIn) {
    case leCR: *length = 1; return "\r";
    case leCRLF: *length = 2; return "\r\n";
    default: *length = 1; return "\n";
  }
}

// One delivery to one descriptor, without following any redirection: the
// sink for descriptor 3, else the "+write" rows in order. newline: each row
// receives its own line end instead of the bytes.
int32_t deliverWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, bool newline) {
  if (fd == 3) return newline ? sinkAppend(ctx, "\n", 1) : sinkAppend(ctx, bytes, length);
  int32_t offered = 0;
  int32_t st = offerHooks(
      ctx, "+write",
      [&](const BuiltinEntry* row) {
        if (!newline) return callWriteHook(ctx, row, fd, bytes, length);
        int32_t n;
        const char* end = lineEndBytes(row, &n);
        return callWriteHook(ctx, row, fd, end, n);
      },
      &offered);
  if (offered == 0) return (fd == 1 || fd == 2) ? stOk : stBadFileID;
  return st;
}

int32_t deliverBuffering(EngineContext* ctx, int32_t fd, int32_t on) {
  if (fd == 3) return stOk;
  return offerHooks(ctx, "+iocbuffering",
                    [&](const BuiltinEntry* row) { return callBufferingHook(ctx, row, fd, on); });
}

// The redirection rules shared by writes, line ends and buffering requests:
// descriptor 1 or 2 redirected without copy goes to its target only; with
// copy to itself and then once to its target (whose own redirection is not
// followed). The status is that of the last delivery, unless the first one
// fails with a real error.
template <typename Deliver>
int32_t routeOutput(EngineContext* ctx, int32_t fd, Deliver&& deliver) {
  if (fd == 1 || fd == 2) {
    const int32_t target = ctx->redirectTarget[fd - 1];
    if (target != fd) {
      if (!ctx->redirectCopy[fd - 1]) return deliver(target);
      int32_t st = deliver(fd);
      if (st != stOk && st != stBadFileID) return st;
      return deliver(target);
    }
  }
  return deliver(fd);
}

// ---------------------------------------------------------------------------
// Opcode helpers

// Pops an integer argument; a value of another class answers stWrongTypeArg so
// that an object's overloaded method may be tried.
int32_t popIntegerArg(EngineContext* ctx, int32_t* n) {
  int32_t st = popInteger(ctx, n);
  return st == stWrongType ? stWrongTypeArg : st;
}

// Reads an integer argument at a depth as popInteger would, leaving the
// stack as it was.
int32_t peekIntegerArg(EngineContext* ctx, int32_t depth, int32_t* n) {
  int32_t st = pickValues(ctx, depth, 1);
  if (st != stOk) return st == stIllegal ? stTooFewArgin : st;
  st = popIntegerArg(ctx, n);
  if (st != stOk) dropValues(ctx, 0, 1);
  return st;
}

// The characters of the char array on top (without popping it); false for
// any other value.
bool topChars(EngineContext* ctx, const uint16_t** chars, int32_t* count) {
  if (ctx->descUsed < 3 || !isCharArray(ctx, 0)) return false;
  int32_t ndims = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  if (getIntegerArray(ctx, 0, &ndims, &dims, count, &size, &isUnsigned, &data) != stOk || size != 2) return false;
  *chars = static_cast<const uint16_t*>(data);
  return true;
}

int32_t pushResultOrVoid(EngineContext* ctx, int32_t nargout, double x) {
  if (nargout >= 1) return pushRealScalar(ctx, x);
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}

// Writes "stdout (fd=1) -> fd=2 copy" and a line end to descriptor 1.
int32_t listRedirection(EngineContext* ctx, int32_t fd) {
  int32_t st = streamWrite(ctx, 1, fd == 1 ? "stdout" : "stderr", -1);
  if (st == stOk) st = streamWrite(ctx, 1, " (fd=", -1);
  if (st == stOk) st = streamWriteNumber(ctx, 1, fd);
  if (st == stOk) st = streamWrite(ctx, 1, ") -> fd=", -1);
  if (st == stOk) st = streamWriteNumber(ctx, 1, ctx->redirectTarget[fd - 1]);
  if (st == stOk && ctx->redirectCopy[fd - 1]) st = streamWrite(ctx, 1, " copy", -1);
  if (st == stOk) st = streamNewline(ctx, 1);
  return st;
}

// ---------------------------------------------------------------------------
// Handlers

int32_t fcloseHandler(EngineContext* ctx, VmStep* step) {
  (void)step;
  return opFclose(ctx);
}
int32_t redirectHandler(EngineContext* ctx, VmStep* step) {
  return opRedirect(ctx, operandWord(step, 0), operandWord(step, 1));
}
int32_t fflushHandler(EngineContext* ctx, VmStep* step) {
  (void)step;
  return opFflush(ctx);
}
int32_t fseekHandler(EngineContext* ctx, VmStep* step) {
  return opFseek(ctx, operandWord(step, 0), operandWord(step, 1));
}
int32_t ftellHandler(EngineContext* ctx, VmStep* step) {
  (void)step;
  return opFtell(ctx);
}
int32_t feofHandler(EngineContext* ctx, VmStep* step) {
  (void)step;
  return opFeof(ctx);
}

}  // namespace

// ---------------------------------------------------------------------------
// Output

int32_t streamWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length) {
  if (length < 0) length = bytes ? int32_t(std::strlen(bytes)) : 0;
  if (!bytes) length = 0;
  static const char kNothing[1] = {0};
  const char* p = bytes ? bytes : kNothing;
  return routeOutput(ctx, fd, [&](int32_t to) { return deliverWrite(ctx, to, p, length, false); });
}

int32_t streamWriteNumber(EngineContext* ctx, int32_t fd, double x) {
  char buffer[78];
  int32_t pos = 0;
  formatDouble(buffer, &pos, x, 4, 'g', 0, 1, 0, 0, 0, 0, 0, int32_t(sizeof buffer));
  return streamWrite(ctx, fd, buffer, pos);
}

int32_t streamNewline(EngineContext* ctx, int32_t fd) {
  return routeOutput(ctx, fd, [&](int32_t to) { return deliverWrite(ctx, to, nullptr, 0, true); });
}

int32_t streamBuffering(EngineContext* ctx, int32_t fd, int32_t on) {
  if (fd == 3) return stOk;
  return routeOutput(ctx, fd, [&](int32_t to) { return deliverBuffering(ctx, to, on); });
}

// ---------------------------------------------------------------------------
// Control, input, closing

int32_t streamIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t value, int32_t* outValue,
                        int32_t* outFlag) {
  int32_t io = value;
  int32_t st = offerHooks(ctx, "+iocontrol", [&](const BuiltinEntry* row) {
    io = value;  // every row starts from the caller's value
    return callIoControlHook(ctx, row, fd, code, &io);
  });
  if (st != stOk) return st;
  if (code == iocTell && outValue) *outValue = io;
  if (code == iocEndOfFile && outFlag) *outFlag = io != 0 ? 1 : 0;
  return stOk;
}

int32_t streamRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t lineMode, int32_t* count) {
  int32_t localCount = 0;
  if (!count) count = &localCount;
  *count = 0;
  if (length < 0 || (!buffer && length > 0)) return stBadArg;

  int32_t offered = 0;
  int32_t st = offerHooks(
      ctx, "+read",
      [&](const BuiltinEntry* row) -> int32_t {
        if (lineMode && row->minIn == 0) {
          // A byte device: one byte per call up to a line end.
          int32_t n = 0;
          while (n < length) {
            int32_t got = 0;
            int32_t r = callReadHook(ctx, row, fd, buffer + n, 1, &got);
            if (r == stBadFileID) {
              if (n == 0) return stBadFileID;  // not this device's descriptor
              *count = n;                      // the device let go mid-line
              return stOk;
            }
            if (r == stEof) {
              *count = n;
              return n == 0 ? stEof : stOk;
            }
            if (r != stOk) {
              *count = n;
              return r;
            }
            if (got <= 0) {
              *count = n;  // the caller keeps what was read so far
              return stRetryLater;
            }
            char c = buffer[n];
            // A line that ended with CR: the LF of a CR LF pair belongs to it.
            if (ctx->crPendingFd == fd) {
              ctx->crPendingFd = -1;
              if (c == '\n' && n == 0) continue;
            }
            ++n;
            if (c == '\r' || c == '\n') {
              if (c == '\r') ctx->crPendingFd = fd;
              buffer[n - 1] = '\n';
              break;
            }
          }
          *count = n;
          return stOk;
        }
        int32_t got = 0;
        int32_t r = callReadHook(ctx, row, fd, buffer, length, &got);
        if (r != stBadFileID) *count = got < 0 ? 0 : (got > length ? length : got);
        return r;
      },
      &offered);
  if (offered == 0) return fd == 0 ? stEof : stBadFileID;
  return st;
}

int32_t allocFileIds(EngineContext* ctx, int32_t n) {
  if (n < 0 || int64_t(ctx->nextFileId) + n > INT32_MAX) return -1;
  int32_t first = ctx->nextFileId;
  ctx->nextFileId += n;
  return first;
}

int32_t streamClose(EngineContext* ctx, int32_t fd) {
  return offerHooks(ctx, "+fclose", [&](const BuiltinEntry* row) { return callCloseHook(ctx, row, fd); });
}

int32_t setRedirect(EngineContext* ctx, int32_t fd, int32_t target, bool copy) {
  if (fd != 1 && fd != 2) return stBadFileID;
  ctx->redirectTarget[fd - 1] = target;
  ctx->redirectCopy[fd - 1] = copy ? 1 : 0;
  return stOk;
}

void setStringSink(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* position) {
  if (!buffer || !position) {
    ctx->sinkBuffer = nullptr;
    ctx->sinkCapacity = 0;
    setSinkFillWordOf(ctx, nullptr);
    return;
  }
  ctx->sinkBuffer = buffer;
  ctx->sinkCapacity = capacity < 0 ? 0 : capacity;
  setSinkFillWordOf(ctx, position);
}

int32_t stringSinkFill(EngineContext* ctx) { return sinkInstalled(ctx) ? *sinkFillWord(ctx) : 0; }

int32_t streamShowValue(EngineContext* ctx, int32_t fd) { return showValue(ctx, fd, true); }

// ---------------------------------------------------------------------------
// Sandbox

int32_t checkSandboxedDescriptor(EngineContext* ctx, int32_t fd) {
  if (fd >= 0 && fd <= 3) return stOk;
  return currentFrameSandboxed(ctx) ? stSecViolation : stOk;
}

// ---------------------------------------------------------------------------
// Opcodes

int32_t opFclose(EngineContext* ctx) {
  if (currentFrameSandboxed(ctx)) return stSecViolation;
  int32_t fd = 0;
  int32_t st = popInteger(ctx, &fd);
  if (st == stOk) return streamClose(ctx, fd);
  const uint16_t* chars = nullptr;
  int32_t count = 0;
  if (!topChars(ctx, &chars, &count)) return stWrongTypeArg;
  if (count != 3 || chars[0] != 'a' || chars[1] != 'l' || chars[2] != 'l') return stUnknownOpt;
  dropValues(ctx, 0, 1);
  return streamClose(ctx, -1);
}

int32_t opRedirect(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (currentFrameSandboxed(ctx)) return stSecViolation;
  if (nargin > 3) return stTooManyArgin;
  if (nargin < 0) nargin = 0;
  int32_t st = checkArgs(ctx, nargin, "[ii*");
  if (st != stOk) return st;
  bool copy = false;
  int32_t target = 0, fd = 0;
  if (nargin >= 3) {
    st = popBoolean(ctx, &copy);
    if (st != stOk) return st == stWrongType ? stWrongTypeArg : st;
  }
  if (nargin >= 2 && (st = popIntegerArg(ctx, &target)) != stOk) return st;
  if (nargin >= 1) {
    if ((st = popIntegerArg(ctx, &fd)) != stOk) return st;
    if (fd != 1 && fd != 2) return stBadFileID;
  }

  if (nargin >= 2) {
    if ((target == 1 || target == 2) && fd + target == 3 && ctx->redirectTarget[target - 1] == fd)
      return raiseErrorId(ctx, "ORV:redirectLoop", -1, "stdout <-> stderr redirection loop", -1);
    (void)setRedirect(ctx, fd, target, copy);  // fd is 1 or 2, checked above
  }

  if (nargout >= 1) {  // a real matrix [target copy], one row per descriptor
    double* re = nullptr;
    if (nargin >= 1) {
      if ((st = pushNewMatrix(ctx, 1, 2, &re, nullptr)) != stOk) return st;
      re[0] = ctx->redirectTarget[fd - 1];
      re[1] = ctx->redirectCopy[fd - 1];
    } else {
      if ((st = pushNewMatrix(ctx, 2, 2, &re, nullptr)) != stOk) return st;
      for (int32_t i = 0; i < 2; ++i) {  // row i: descriptor i + 1
        re[2 * i] = ctx->redirectTarget[i];
        re[2 * i + 1] = ctx->redirectCopy[i];
      }
    }
    return stOk;
  }
  if (nargin < 2) {
    if (nargin == 1) {
      st = listRedirection(ctx, fd);
    } else {
      st = listRedirection(ctx, 1);
      if (st == stOk) st = listRedirection(ctx, 2);
    }
    if (st != stOk) return st;
  }
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

int32_t opFflush(EngineContext* ctx) {
  int32_t fd = 0;
  int32_t st = popIntegerArg(ctx, &fd);
  if (st != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  return streamIoControl(ctx, fd, iocFlush, 0, nullptr, nullptr);
}

int32_t opFseek(EngineContext* ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 2) return stTooFewArgin;
  if (nargin > 3) return stTooManyArgin;
  // Every argument is read before any is removed, so that a failure leaves
  // them all in place.
  int32_t code = iocSeekBegin;
  if (nargin == 3) {
    const uint16_t* chars = nullptr;
    int32_t count = 0;
    if (!topChars(ctx, &chars, &count)) return stWrongTypeArg;
    if (count < 1) return stUnknownOpt;
    switch (chars[0]) {
      case 'b': code = iocSeekBegin; break;
      case 'c': code = iocSeekCurrent; break;
      case 'e': code = iocSeekEnd; break;
      default: return stUnknownOpt;
    }
  }
  int32_t offset = 0, fd = 0;
  int32_t st = peekIntegerArg(ctx, nargin - 2, &offset);
  if (st != stOk) return st;
  if ((st = peekIntegerArg(ctx, nargin - 1, &fd)) != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  dropValues(ctx, 0, nargin);
  st = streamIoControl(ctx, fd, code, offset, nullptr, nullptr);
  if (st != stOk && st != stIoErr) return st;
  return pushResultOrVoid(ctx, nargout, st == stOk ? 0.0 : -1.0);
}

int32_t opFtell(EngineContext* ctx) {
  int32_t fd = 0;
  int32_t st = popIntegerArg(ctx, &fd);
  if (st != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  int32_t position = -1;
  st = streamIoControl(ctx, fd, iocTell, 0, &position, nullptr);
  if (st == stIoErr) position = -1;
  else if (st != stOk) return st;
  return pushRealScalar(ctx, position);
}

int32_t opFeof(EngineContext* ctx) {
  int32_t fd = 0;
  int32_t st = popIntegerArg(ctx, &fd);
  if (st != stOk) return st;
  if ((st = checkSandboxedDescriptor(ctx, fd)) != stOk) return st;
  int32_t atEnd = 0;
  st = streamIoControl(ctx, fd, iocEndOfFile, 0, nullptr, &atEnd);
  if (st != stOk) return st;
  return pushLogicalScalar(ctx, atEnd ? 1 : 0);
}

void registerStreamOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_fclose] = &fcloseHandler;
  table->handler[RUX_op_redirect] = &redirectHandler;
  table->handler[RUX_op_fflush] = &fflushHandler;
  table->handler[RUX_op_fseek] = &fseekHandler;
  table->handler[RUX_op_ftell] = &ftellHandler;
  table->handler[RUX_op_feof] = &feofHandler;
}
