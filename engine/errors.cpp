#include "engine/errors.h"

#include <cstring>

#include "engine/convert.h"
#include "engine/errortable.h"
#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/queries.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/vm.h"

namespace {

// Capacity of location texts, and of the buffer that printError reads into.
constexpr int32_t kLocationCapacity = 66;
constexpr int32_t kPrintCapacity = 124;
// Scratch for raiseError when half the free data stack is smaller than this.
constexpr int32_t kMinimumScratch = 128;
// Longest user identifier in the name pool, and longest identifier text
// that error/warning take as an identifier.
constexpr int32_t kIdentifierLimit = 127;
constexpr int32_t kIdentifierArgLimit = 66;

// A bounded text being built: bytes are written while pos + reserve <
// capacity, so `reserve` bytes always stay free behind them (1 for the NUL).
struct TextBuilder {
  char* buffer;
  int32_t capacity;
  int32_t pos;

  void put(char c, int32_t reserve = 1) {
    if (buffer != nullptr && pos + reserve < capacity) buffer[pos++] = c;
  }
  void put(const char* s, int32_t n, int32_t reserve = 1) {
    for (int32_t i = 0; i < n; ++i) put(s[i], reserve);
  }
  void put(const char* s) { put(s, int32_t(std::strlen(s))); }
  void quoted(const char* s, int32_t n) {
    put('\'');
    put(s, n);
    put('\'');
  }
  void decimal(int32_t value) { formatInt32(buffer, &pos, value, 0, 0, 0, 0, 0, 1, capacity); }
  void finish() {
    if (buffer != nullptr && capacity > 0) buffer[pos < capacity ? pos : capacity - 1] = 0;
  }
};

int32_t boundedLength(const char* s, int32_t limit) {
  int32_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

int32_t textLength32(const char* s) {
  const size_t n = std::strlen(s);
  return n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Statuses that steer the machine. Raised by identifier they would suspend
// it, halt it or fake a debugger stop, so they are raised as user
// identifiers instead.
bool isSteeringStatus(int32_t code) { return code >= stSuspended && code <= stDebugging; }

// The code of an identifier: its table code, or its pool offset when it is
// one of the user's (or names a steering status). 0 on success.
int32_t identifierCode(EngineContext* ctx, const char* id, int32_t length, int32_t* code) {
  int32_t c = errorCodeFromId(ctx, id, length);
  if (isSteeringStatus(c)) c = 0;
  if (c == 0) {
    int32_t offset = 0;
    const int32_t st = poolName(ctx, id, length, kIdentifierLimit, &offset);
    if (st != stOk) return st;
    c = offset;
  }
  *code = c;
  return stOk;
}

bool validBlock(EngineContext* ctx, int32_t block) { return block > 0 && block < ctx->heapCells; }

// [library "/" ["."]] [class "::"] name, with the class given (a trace line
// takes it from the frame), within the capacity rules of qualified names.
void putQualifiedName(TextBuilder* out, const FunctionNameParts& parts, const char* className,
                      int32_t classLength) {
  FunctionNameParts p = parts;
  p.className = className;
  p.classLength = classLength;
  appendQualifiedName(out->buffer, out->capacity, &out->pos, p);
}

bool functionParts(EngineContext* ctx, int32_t functionId, FunctionNameParts* parts) {
  *parts = FunctionNameParts{};
  if (functionId < 0) return false;
  return functionTableNameSource(ctx, functionId, parts) == stOk;
}

// Pushes a text, cut to what the data stack can still take.
int32_t pushTextCut(EngineContext* ctx, const char* text, int32_t length) {
  int32_t st = pushText(ctx, length, text);
  if (st != stDataOverflow || length <= 0) return st;
  const int64_t freeUnits = int64_t(ctx->dataCapacity) - ctx->dataTop;
  int64_t fit = 4 * (freeUnits - 3);
  if (fit >= length) fit = length - 1;
  if (fit < 0) fit = 0;
  return pushText(ctx, int32_t(fit), text);
}

// Pushes errorText (not using the pending error) as a char array. The text
// is built at the far end of the free data stack, out of the way of the
// array that the push makes from it.
int32_t pushErrorText(EngineContext* ctx, int32_t code) {
  int32_t bytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &bytes, &space);
  const int32_t capacity = bytes / 3;
  if (capacity < 1) return stDataOverflow;
  char* buffer = static_cast<char*>(space) + (bytes - capacity);
  int32_t length = 0;
  errorText(ctx, code, false, buffer, capacity, &length);
  return pushText(ctx, length, buffer);
}

// A text that error and warning take as an identifier: at most 66
// characters, only letters, digits, "_" and ":", at least one ":".
bool isIdentifierArgument(const char* text, int32_t length) {
  if (length < 1 || length > kIdentifierArgLimit) return false;
  bool colon = false;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == ':') colon = true;
    else if (!isIdentifierChar(text[i])) return false;
  }
  return colon;
}

// error (isWarning false) and warning on the n top values.
int32_t raiseFromArguments(EngineContext* ctx, int32_t n, bool isWarning) {
  if (n < 0 || 3 * int64_t(n) > ctx->descUsed) return stIllegal;
  int32_t code = stUser;
  if (n >= 1) {
    char id[kIdentifierArgLimit];
    int32_t length = 0;
    if (getText(ctx, n - 1, id, kIdentifierArgLimit, &length) == stOk && isIdentifierArgument(id, length)) {
      const int32_t st = identifierCode(ctx, id, length, &code);
      if (st != stOk) return st;
      dropValues(ctx, n - 1, 1);
      --n;
      if (n == 0) return isWarning ? stOk : code;
    }
  }
  const char* message = nullptr;
  int32_t length = 0;
  const int32_t st = formatPrintf(ctx, n, 1, &message, &length);
  if (st != stOk) return st;
  if (isWarning) {
    if (length > 0) {
      (void)streamWrite(ctx, 2, message, length);  // error report; a failed write has nowhere to go
      (void)streamNewline(ctx, 2);
    }
    dropValues(ctx, 0, n);
    return stOk;
  }
  if (length > 0) {
    (void)storeError(ctx, code, message, length, true);  // the code stands even when its message cannot be stored
    dropValues(ctx, 0, n);
    return code;
  }
  dropValues(ctx, 0, n);
  return stOk;
}

// An empty char array or an empty plain matrix.
bool isEmptyValue(EngineContext* ctx, int32_t depth) {
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, depth, &h, &data);
  if (isPlainMatrix(h->flags)) return int64_t(h->w1) * h->w2 == 0;
  if (h->flags != vfTyped || h->w2 != bkCharArray || h->w1 < 1) return false;
  return ArrayView{reinterpret_cast<const uint32_t*>(data)}.count() == 0;
}

// One line of the call trace for a frame that has a function id.
void printTraceLine(EngineContext* ctx, const FrameRecord* frame) {
  const int32_t id = frame->functionId;
  char line[160];
  TextBuilder out{line, int32_t(sizeof line), 0};
  out.put("-> ");
  if (id == -2) {
    out.put("(inline)");
  } else {
    FunctionNameParts parts;
    functionParts(ctx, id, &parts);
    int32_t classLength = 0;
    const char* className = frame->classId != 0 ? pooledNameText(ctx, frame->classId, &classLength) : nullptr;
    putQualifiedName(&out, parts, className, classLength);
  }
  out.put(';');
  out.finish();
  (void)streamWrite(ctx, 2, line, out.pos);  // error report; a failed write has nowhere to go
  (void)streamWriteNumber(ctx, 2, double(frame->line));
  (void)streamNewline(ctx, 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Error blocks

int32_t errorBlockCode(EngineContext* ctx, int32_t block) {
  if (!validBlock(ctx, block)) return 0;
  double code = 0;
  std::memcpy(&code, heapBlock(ctx, block), sizeof code);
  return clampToInt32(code);
}

const char* errorBlockText(EngineContext* ctx, int32_t block) {
  if (!validBlock(ctx, block)) return "";
  return reinterpret_cast<const char*>(heapBlock(ctx, block) + 1);
}

void discardPendingError(EngineContext* ctx) {
  if (validBlock(ctx, ctx->pendingError)) freeVariableBlock(ctx, ctx->pendingError);
  ctx->pendingError = -1;
}

// ---------------------------------------------------------------------------
// Location and storage

void setErrorLocation(EngineContext* ctx, int32_t code, int32_t line) {
  ctx->errorCode = code;
  const FrameRecord* frame = currentFrame(ctx);
  ctx->errorFunction = frame != nullptr ? frame->functionId : -1;
  ctx->errorLine = line > 0 ? line : (frame != nullptr ? frame->line : -1);
}

int32_t formatErrorLocation(EngineContext* ctx, char* buffer, int32_t capacity, char* nameBuffer,
                            int32_t nameCapacity) {
  if (buffer != nullptr && capacity > 0) {
    TextBuilder out{buffer, capacity, 0};
    if (ctx->errorFunction == -2) {
      out.put("(inline)");
    } else {
      FunctionNameParts parts;
      if (functionParts(ctx, ctx->errorFunction, &parts))
        putQualifiedName(&out, parts, parts.className, parts.classLength);
    }
    out.finish();
  }
  if (nameBuffer != nullptr && nameCapacity > 0) {
    int32_t n = 0;
    if (static_cast<unsigned char>(ctx->errorName[0]) > ' ') {
      const int32_t limit = nameCapacity - 1 < kMaxNameLength ? nameCapacity - 1 : kMaxNameLength;
      n = boundedLength(ctx->errorName, limit);
      std::memcpy(nameBuffer, ctx->errorName, size_t(n));
    }
    nameBuffer[n] = 0;
  }
  return ctx->errorLine;
}

int32_t storeError(EngineContext* ctx, int32_t code, const char* text, int32_t length, bool withLocation) {
  // The new block is made before the old pending one is freed, so that a
  // text taken from that block is still intact when it is copied.
  const int32_t old = validBlock(ctx, ctx->pendingError) ? ctx->pendingError : -1;
  ctx->pendingError = -1;
  if (text == nullptr) {
    if (code == stOk) {
      if (old > 0) freeVariableBlock(ctx, old);
      return stOk;
    }
    text = errorMessageText(ctx, code);
    length = -1;
  }
  if (length < 0) length = textLength32(text);
  setErrorLocation(ctx, code, 0);

  char location[kLocationCapacity];
  location[0] = 0;
  int32_t line = 0;
  bool appendLocation = false;
  if (withLocation) {
    line = formatErrorLocation(ctx, location, kLocationCapacity, nullptr, 0);
    appendLocation = line > 1;
  }
  const int64_t m = appendLocation ? textLength32(location) : 0;
  const int64_t cells = (int64_t(length) + m + 11) / 8 + 2;
  if (cells >= ctx->heapCells) {
    if (old > 0) freeVariableBlock(ctx, old);
    return stVarOverflow;
  }
  int32_t block = 0;
  int32_t st = allocVariableBlock(ctx, int32_t(cells), &block);
  if (st != stOk || block <= 0) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* from = reinterpret_cast<const uint8_t*>(old > 0 ? heapBlock(ctx, old) : nullptr);
    const bool inOld = from != nullptr && t >= from && t < from + 8 * int64_t(variableBlockCells(ctx, old));
    if (old > 0) freeVariableBlock(ctx, old);
    if (old <= 0 || inOld) return stVarOverflow;
    st = allocVariableBlock(ctx, int32_t(cells), &block);
    if (st != stOk || block <= 0) return stVarOverflow;
  }
  uint64_t* payload = heapBlock(ctx, block);
  char* out = reinterpret_cast<char*>(payload + 1);
  const int64_t limit = int64_t(length) + m + 9;  // characters, the NUL not counted
  int64_t pos = length < limit ? length : limit;
  std::memmove(out, text, size_t(pos));
  const double codeValue = double(code);
  std::memcpy(payload, &codeValue, sizeof codeValue);
  if (appendLocation) {
    char tail[kLocationCapacity + 16];
    TextBuilder t{tail, int32_t(sizeof tail), 0};
    t.put(" (");
    t.put(location);
    t.put(';');
    t.decimal(line);
    t.put(')');
    for (int32_t i = 0; i < t.pos && pos < limit; ++i) out[pos++] = tail[i];
  }
  out[pos] = 0;
  if (old > 0 && old != block) freeVariableBlock(ctx, old);
  ctx->pendingError = block;
  return stOk;
}

void commitError(EngineContext* ctx) {
  if (validBlock(ctx, ctx->lastError)) freeVariableBlock(ctx, ctx->lastError);
  ctx->lastError = validBlock(ctx, ctx->pendingError) ? ctx->pendingError : -1;
  ctx->pendingError = -1;
}

// ---------------------------------------------------------------------------
// Raising

int32_t raiseError(EngineContext* ctx, int32_t code, int32_t variable, int32_t field, int32_t integer,
                   const char* text) {
  if (code == stOk) return stOk;

  // Scratch: half the free data stack, the half that does not hold the text.
  int32_t freeBytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &freeBytes, &space);
  char* low = static_cast<char*>(space);
  const int32_t half = freeBytes / 2;
  char fallback[kMinimumScratch];
  TextBuilder out{low, half, 0};
  if (half < kMinimumScratch) {
    out = TextBuilder{fallback, kMinimumScratch, 0};
  } else if (text != nullptr && uintptr_t(text) >= uintptr_t(low) && uintptr_t(text) < uintptr_t(low + half)) {
    out.buffer = low + (freeBytes - half);
  }

  const ErrorTableRow* row = findErrorEntry(ctx, code, true);
  if (row == nullptr || row->message == nullptr) {
    out.put("Error ");
    out.decimal(code);
  } else {
    const char* t = row->message;
    int32_t i = 0;
    while (t[i] != 0) {
      if (t[i] != '%') {
        out.put(t[i++]);
        continue;
      }
      const char p = t[i + 1];
      if (p == 0) break;  // a lone "%" at the end goes
      const bool openParen = i > 0 && t[i - 1] == '(';
      i += 2;
      bool known = true;  // a placeholder whose missing value takes a blank along
      bool filled = false;
      switch (p) {
        case 'v': {
          const char* name = variable >= 0 ? localVariableName(ctx, variable) : nullptr;
          if (name != nullptr) {
            out.quoted(name, boundedLength(name, kMaxNameLength));
            filled = true;
          }
          break;
        }
        case 'f': {
          int32_t len = 0;
          const char* name = field != 0 ? pooledNameText(ctx, field, &len) : nullptr;
          if (name != nullptr) {
            out.quoted(name, len);
            filled = true;
          }
          break;
        }
        case 'i':
          if (integer >= 0) {
            out.decimal(integer);
            filled = true;
          } else if (openParen && t[i] == ')') {
            if (out.pos > 0 && out.buffer[out.pos - 1] == '(') --out.pos;
            ++i;
          }
          break;
        case 'n':
          if (text != nullptr) {
            int32_t n = 0;
            while (n < kMaxNameLength && isIdentifierChar(text[n])) ++n;
            out.quoted(text, n);
            filled = true;
          }
          break;
        case 's':
          if (text != nullptr) {
            out.quoted(text, textLength32(text));
            filled = true;
          }
          break;
        case 'S':
          if (text != nullptr && integer > 0) {
            out.quoted(text, boundedLength(text, integer));
            filled = true;
          }
          break;
        case 'c':
          known = false;
          if (integer >= 32 && integer <= 126) {
            const char c = char(integer);
            out.quoted(&c, 1);
          } else if (integer >= 0) {
            out.put("0x");
            formatHex32(out.buffer, &out.pos, uint32_t(integer), 0, 0, 0, 0, 2, out.capacity);
          }
          break;
        default:
          known = false;  // an unknown placeholder: both characters go
          break;
      }
      if (known && !filled && t[i] == ' ') ++i;
    }
  }
  out.finish();
  (void)storeError(ctx, code, out.buffer, out.pos, true);  // the code stands even when its message cannot be stored
  return code;
}

int32_t raiseErrorId(EngineContext* ctx, const char* identifier, int32_t identifierLength, const char* message,
                     int32_t messageLength) {
  if (identifier != nullptr && identifierLength < 0) identifierLength = textLength32(identifier);
  int32_t code = stUser;
  if (identifier != nullptr && identifierLength > 0) {
    const int32_t st = identifierCode(ctx, identifier, identifierLength, &code);
    if (st != stOk) return st;
  }
  if (message != nullptr) {
    if (messageLength < 0) messageLength = textLength32(message);
    // the code stands even when its message cannot be stored
    if (messageLength > 0) (void)storeError(ctx, code, message, messageLength, true);
  }
  return code;
}

// ---------------------------------------------------------------------------
// Texts and printing

int32_t errorIdentifierText(EngineContext* ctx, int32_t code) {
  if (code < 0) {
    int32_t length = 0;
    const char* name = pooledNameText(ctx, code, &length);
    return pushTextCut(ctx, name != nullptr ? name : "", name != nullptr ? length : 0);
  }
  if (code > 0) {
    const ErrorTableRow* row = findErrorEntry(ctx, code, false);
    if (row != nullptr && row->identifier != nullptr) {
      char text[4 + 2 * kMaxNameLength + 1];
      TextBuilder out{text, int32_t(sizeof text), 0};
      out.put(kEngineErrorPrefix);
      out.put(row->identifier);
      out.finish();
      return pushTextCut(ctx, text, out.pos);
    }
  }
  return pushText(ctx, 0, "");
}

int32_t errorText(EngineContext* ctx, int32_t code, bool useStored, char* buffer, int32_t capacity,
                  int32_t* length) {
  if (buffer == nullptr || capacity < 1) {
    if (length != nullptr) *length = 0;
    return 0;
  }
  TextBuilder out{buffer, capacity, 0};
  if (useStored && code > 0 && validBlock(ctx, ctx->pendingError)) {
    commitError(ctx);
    out.put(errorBlockText(ctx, ctx->lastError));
  } else if ((!useStored || code == stUser || code < 0) && validBlock(ctx, ctx->lastError)) {
    out.put(errorBlockText(ctx, ctx->lastError));
  } else if (code != stOk) {
    // A code without a row shows as "Error": no error is reported silently.
    const char* message = errorMessageText(ctx, code);
    out.put(message);
    if (textLength32(message) < capacity - 71) {
      char location[kLocationCapacity];
      char name[kMaxNameLength + 1];
      const int32_t line = formatErrorLocation(ctx, location, kLocationCapacity, name, int32_t(sizeof name));
      const bool hasLocation = location[0] != 0;
      if (hasLocation || line > 1) {
        out.put(" (");
        out.put(location);
        bool semicolon = false;
        if (hasLocation && line > 0) {
          out.put(';');
          semicolon = true;
        }
        if (line > 1 || semicolon) out.decimal(line);
        out.put(')');
      }
      if (name[0] != 0) {
        out.put(" '");
        out.put(name);
        out.put('\'');
      }
    }
  }
  out.finish();
  if (length != nullptr) *length = out.pos;
  return out.pos;
}

void printError(EngineContext* ctx, int32_t code, bool store) {
  char text[kPrintCapacity];
  const int32_t length = errorText(ctx, code, false, text, kPrintCapacity, nullptr);
  if (store) {
    (void)storeError(ctx, code, text, length, false);  // the code stands even when its message cannot be stored
    commitError(ctx);
  }
  if (length > 0) {
    (void)streamWrite(ctx, 2, text, length);  // error report; a failed write has nowhere to go
    (void)streamNewline(ctx, 2);
  }
}

void printErrorTrace(EngineContext* ctx, int32_t code) {
  printError(ctx, code, false);
  int32_t index = ctx->frameIndex;
  if (index < 0 || index + kFrameWords > ctx->descUsed) return;
  const FrameRecord* frame = frameAt(ctx, index);
  if (frame->previousDistance <= 0 || frame->returnKind == crUndef) return;
  index -= frame->previousDistance;
  for (int32_t visited = 0; visited < 10 && index >= 0; ++visited) {
    frame = frameAt(ctx, index);
    if (frame->returnKind == crUndef) break;
    const int32_t id = frame->functionId;
    if (id >= 0 || id == -2) printTraceLine(ctx, frame);
    // The bottom frame (distance -1, the base workspace) is the last one.
    const int32_t distance = frame->previousDistance;
    if (distance <= 0) break;
    index -= distance;
  }
}

// ---------------------------------------------------------------------------
// Opcode handlers

int32_t opError(EngineContext* ctx, VmStep* step) {
  return raiseFromArguments(ctx, operandWord(step, 0), step->opcode == RUX_op_warning);
}

int32_t opRethrow(EngineContext* ctx, VmStep* step) {
  (void)step;
  if (ctx->descUsed < 3) return stIllegal;
  int32_t pushed = 0;
  int32_t st = pushStructField(ctx, 0, "identifier", 10);
  if (st == stOk) {
    ++pushed;
    // An empty identifier is no identifier: the message alone is raised
    // (taken as a format, it would turn the message into the empty text and
    // the error would vanish).
    if (isEmptyValue(ctx, 0)) {
      dropValues(ctx, 0, 1);
      pushed = 0;
    }
  } else if (st != stUndefField) {
    return st;
  }
  st = pushStructField(ctx, pushed, "message", 7);
  if (st == stOk) {
    ++pushed;
  } else if (st != stUndefField) {
    dropValues(ctx, 0, pushed);
    return st;
  }
  if (pushed == 0) return stUndefField;
  dropValues(ctx, pushed, 1);
  return raiseFromArguments(ctx, pushed, false);
}

// The code whose identifier lasterr and lasterror report: the last error
// block's (the error state's code is cleared when a new line starts).
static int32_t lastErrorCode(EngineContext* ctx) {
  return validBlock(ctx, ctx->lastError) ? errorBlockCode(ctx, ctx->lastError) : ctx->errorCode;
}

int32_t opLasterr(EngineContext* ctx, VmStep* step) {
  if (step->opcode == RUX_op_lasterror) {
    int32_t st = pushErrorText(ctx, ctx->errorCode);
    if (st != stOk) return st;
    st = makeList(ctx, 1, 0, "message", 7);
    if (st != stOk) {
      dropValues(ctx, 0, 1);
      return st;
    }
    st = errorIdentifierText(ctx, lastErrorCode(ctx));
    if (st != stOk) {
      dropValues(ctx, 0, 1);
      return st;
    }
    st = makeList(ctx, 1, 1, "identifier", 10);
    if (st != stOk) {
      dropValues(ctx, 0, 2);
      return st;
    }
    return stOk;
  }
  const int32_t nargout = operandWord(step, 0);
  int32_t pushed = 0;
  if (nargout >= 2) {
    const int32_t st = errorIdentifierText(ctx, lastErrorCode(ctx));
    if (st != stOk) return st;
    pushed = 1;
  }
  const int32_t st = pushErrorText(ctx, ctx->errorCode);
  if (st != stOk) {
    dropValues(ctx, 0, pushed);
    return st;
  }
  return stOk;
}

void registerErrorOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_error] = opError;
  table->handler[RUX_op_warning] = opError;
  table->handler[RUX_op_rethrow] = opRethrow;
  table->handler[RUX_op_lasterr] = opLasterr;
  table->handler[RUX_op_lasterror] = opLasterr;
}
