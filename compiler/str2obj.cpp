#include "compiler/str2obj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/entry.h"
#include "compiler/lexer.h"
#include "engine/argsig.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/varops.h"

namespace {

// The opcodes of data-building code.
bool buildsData(int32_t opcode) {
  switch (opcode) {
    // Without operand.
    case RUX_op_nop:
    case RUX_op_push0:
    case RUX_op_push1:
    case RUX_op_pushj:
    case RUX_op_pushpi:
    case RUX_op_pushemptya:
    case RUX_op_horzcat:
    case RUX_op_vertcat:
    case RUX_op_uminus:
    case RUX_op_ctranspose:
    case RUX_op_transpose:
    case RUX_op_single:
    case RUX_op_int8:
    case RUX_op_int16:
    case RUX_op_int32:
    case RUX_op_uint8:
    case RUX_op_uint16:
    case RUX_op_uint32:
    case RUX_op_int64:
    case RUX_op_uint64:
    case RUX_op_plus:
    case RUX_op_minus:
    case RUX_op_mtimes:
    case RUX_op_times:
    case RUX_op_logical:
    case RUX_op_str2fun:
    // With one operand word.
    case RUX_op_pushinf:
    case RUX_op_pushnan:
    case RUX_op_eps:
    case RUX_op_pushtrue:
    case RUX_op_pushfalse:
    case RUX_op_pushrealint:
    case RUX_op_pushintimag:
    case RUX_op_pushint8:
    case RUX_op_pushint16:
    case RUX_op_pushint32:
    case RUX_op_pushuint8:
    case RUX_op_pushuint16:
    case RUX_op_pushuint32:
    case RUX_op_pushint64:
    case RUX_op_pushuint64:
    case RUX_op_colon:
    case RUX_op_cat:
    case RUX_op_makelist:
    case RUX_op_reshape:
    case RUX_op_zeros:
    case RUX_op_ones:
    case RUX_op_eye:
    case RUX_op_diag:
    case RUX_op_struct:
    case RUX_op_class:
    case RUX_op_inline:
    // With their literal operands.
    case RUX_op_pushreal:
    case RUX_op_pushimag:
    case RUX_op_pushsinglereal:
    case RUX_op_pushsingleimag:
    case RUX_op_pushstring:
    case RUX_op_pushwstring:
    case RUX_op_stmtinfo: return true;
    default: return false;
  }
}

// A call of built-in k is data-building when its row is a class constructor
// (negative class word) of a "!" group.
bool constructorOfOpenGroup(EngineContext* ctx, int32_t k) {
  int32_t table = 0, rowIndex = 0;
  const BuiltinEntry* row = locateBuiltinNumber(ctx, k, &table, &rowIndex);
  if (!row || row->classWord >= 0 || table < 0 || table >= ctx->tableCount) return false;
  const BuiltinEntry* rows = ctx->tables[table].entries;
  for (int32_t i = rowIndex - 1; i >= 0; --i)
    if (isGroupHeader(&rows[i])) return rows[i].name[0] == '!';
  return false;
}

// The end of the region pc addresses, for the walk; null for a region the
// walk does not read.
const ORVInstr* regionEnd(EngineContext* ctx) {
  switch (ctx->pc.kind) {
    case crStack: return reinterpret_cast<const ORVInstr*>(ctx->dataBase + ctx->dataTop);
    case crFunctionTable: return reinterpret_cast<const ORVInstr*>(ctx->codeArea + ctx->codeEnd);
    default: return nullptr;
  }
}

// Walks the code from pc: the retexpr that ends data-building code, or null
// at the first instruction that is not.
const ORVInstr* dataBuildingEnd(EngineContext* ctx) {
  const ORVInstr* ip = codePositionToPointer(ctx);
  const ORVInstr* end = regionEnd(ctx);
  if (!ip || !end) return nullptr;
  while (ip < end) {
    const int32_t w = *ip;
    if (w == RUX_op_retexpr) return ip;
    int32_t length = 0;
    if (w >= kFirstBuiltinOpcode) {
      if (!constructorOfOpenGroup(ctx, w - kFirstBuiltinOpcode)) return nullptr;
      length = kBuiltinCallLength;
    } else {
      if (w < 0 || !buildsData(w)) return nullptr;
      length = instructionLength(ip);
    }
    if (length < 1 || end - ip < length) return nullptr;
    ip += length;
  }
  return nullptr;
}

// Runs the code at pc as the one nested run of the machine. The caller's
// run goes on afterwards with everything as it was: its running state, its
// language thread (the end of the nested code must not end it, and no
// thread switch may happen inside a built-in) and the calls queued for it
// (which run between its instructions, not inside this one).
int32_t runNested(EngineContext* ctx) {
  const uint8_t running = ctx->running;
  const int32_t currentThread = ctx->currentThread;
  const int32_t firstThread = ctx->firstThread;
  PendingCall waiting[kPendingCallCapacity];
  const int32_t waitingCount = std::clamp(ctx->pendingCount, 0, kPendingCallCapacity);
  std::copy(ctx->pendingCalls, ctx->pendingCalls + waitingCount, waiting);
  ctx->currentThread = 0;
  ctx->firstThread = 0;
  ctx->pendingCount = 0;

  const int32_t st = runCode(ctx, 0);

  // Calls queued by the nested code go behind those that were waiting.
  PendingCall added[kPendingCallCapacity];
  const int32_t addedCount = std::clamp(ctx->pendingCount, 0, kPendingCallCapacity);
  std::copy(ctx->pendingCalls, ctx->pendingCalls + addedCount, added);
  std::copy(waiting, waiting + waitingCount, ctx->pendingCalls);
  const int32_t room = kPendingCallCapacity - waitingCount;
  const int32_t kept = std::min(addedCount, room);
  std::copy(added, added + kept, ctx->pendingCalls + waitingCount);
  ctx->pendingCount = waitingCount + kept;
  ctx->currentThread = currentThread;
  ctx->firstThread = firstThread;
  ctx->running = running;
  return st;
}

inline bool isSteeringStatus(int32_t st) { return st >= stSuspended && st <= stDebugging && st != stHalted; }

}  // namespace

// ---------------------------------------------------------------------------
// str2obj

int32_t compileForStr2obj(EngineContext* ctx, const char* text, int32_t length, int32_t* nresults) {
  int32_t values = 0;
  if (nresults) *nresults = 0;
  if (!text || length < 0) length = 0;
  if (!text) text = "";
  int32_t count = 0;
  const char* names = nullptr;
  frameVariableTable(ctx, &names, &count);

  if (!descriptorWordRoom(ctx, int64_t(length) + kFrameWords, srMayFill)) return stStackOverflow;
  int32_t st = callUserFunction(ctx, nullptr, nullptr, 0, 0, 1, 0, false, false, false);
  if (st != stOk) {
    ctx->pc = CodePosition{};
    return st;
  }
  // The code goes to the DataStack top, in half of the free space.
  const int32_t codeTop = ctx->dataTop;
  const int32_t reserved = (ctx->dataCapacity - ctx->dataTop) / 2;
  ctx->pc = CodePosition{};
  ctx->pc.kind = crStack;
  ctx->pc.offset = 8 * codeTop;
  ctx->dataTop += reserved;
  ctx->errorFunction = -1;
  int32_t codeLength = 0;
  int32_t variableCount = count;
  st = compileSource(ctx, 0, text, length, false, reinterpret_cast<ORVInstr*>(ctx->dataBase + codeTop),
                     4 * reserved, &codeLength, const_cast<char*>(names), &variableCount, 0, -1, 1, 1, &values,
                     false, readfnHookRegistered(ctx), false, false);
  ctx->dataTop -= reserved;
  if (st == stOk && !descriptorRoom(ctx, 1, srMayFill)) st = stStackOverflow;
  if (st != stOk) {
    ctx->errorLine = 0;
    ctx->errorFunction = -1;
    (void)discardCallFrame(ctx);  // the error above is the one answered
    ctx->pc = CodePosition{};
    return st;
  }
  const int32_t units = (2 * codeLength + 7) / 8;
  writeDescriptor(ctx, 0, 1, units);  // the descriptor of the code block
  ctx->dataTop = codeTop + units;
  FrameRecord* f = currentFrame(ctx);
  f->codeOnStack = 1;
  f->nargout = values;
  f->debugMode = 0;  // the nested run never stops in the debugger
  if (nresults) *nresults = values;
  return stOk;
}

int32_t checkStr2objCode(EngineContext* ctx) {
  if (!dataBuildingEnd(ctx)) return 0;
  ctx->pc.flag = 1;
  return 1;
}

int32_t discardCallFrame(EngineContext* ctx) {
  FrameRecord* f = currentFrame(ctx);
  if (!f) return stOk;
  f->nargout = 0;
  return opRetexpr(ctx);
}

int32_t str2objBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 1) return stTooManyArgin;
  char* text = nullptr;
  int32_t length = 0;
  int32_t st = toCString(ctx, 0, &text, &length);
  if (st != stOk) return st;
  int32_t saved[2];
  saveCodePosition(ctx, saved);
  const int32_t base = ctx->descUsed;  // the text is the top value

  int32_t nresults = 0;
  st = compileForStr2obj(ctx, text, length, &nresults);
  if (st != stOk) {
    restoreCodePosition(ctx, saved);
    return st;
  }
  const int32_t wanted = nargout < 0 ? 1 : nargout;
  if (nresults != wanted) {
    (void)discardCallFrame(ctx);  // the error above is the one answered
    restoreCodePosition(ctx, saved);
    return wanted < nresults ? stTooFewArgout : stTooManyArgout;
  }
  const ORVInstr* last = dataBuildingEnd(ctx);
  if (!last) {
    // The frame goes now, so that a try around the call catches the refusal.
    (void)discardCallFrame(ctx);  // the error above is the one answered
    restoreCodePosition(ctx, saved);
    return stBadArg;
  }
  ctx->pc.flag = 1;
  // An error of the nested code is caught in its own frame, at the block's
  // retexpr: the frame then returns nothing and the error is answered here,
  // for the caller's run to handle (try/catch, message, trace).
  FrameRecord* f = currentFrame(ctx);
  f->catchKind = crStack;
  f->catchOffset = int32_t(reinterpret_cast<const uint8_t*>(last) -
                           reinterpret_cast<const uint8_t*>(ctx->dataBase));
  f->catchKeep = 0;

  clearErrorState(ctx);
  st = runNested(ctx);
  const int32_t produced = (ctx->descUsed - base) / 3;
  if (st != stOk || produced != nresults || ctx->frameIndex >= base) {
    int32_t code = st != stOk ? st : ctx->errorCode;
    if (code == stOk || isSteeringStatus(code)) code = stIllegal;
    unwindFrames(ctx, base);
    if (ctx->descUsed > base) dropValues(ctx, 0, (ctx->descUsed - base) / 3);
    // The message of the nested error stays the one the caller reports.
    if (ctx->lastError > 0 && errorBlockCode(ctx, ctx->lastError) == code)
      // the code stands even when its message cannot be stored
      (void)storeError(ctx, code, errorBlockText(ctx, ctx->lastError), -1, false);
    restoreCodePosition(ctx, saved);
    return code;
  }
  restoreCodePosition(ctx, saved);
  // The results follow the text, the first deepest: the first goes on top
  // and the text below them goes.
  reverseValues(ctx, nresults);
  dropValues(ctx, nresults, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// inline

char inlineArgumentLetter(const char* expression, int32_t length) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  char letter = 'x';
  int32_t best = 1000;
  for (int32_t i = 0; i < length; ++i) {
    const char c = expression[i];
    if (!lower(c) || c == 'i' || c == 'j') continue;
    if (i > 0 && lower(expression[i - 1])) continue;
    if (i + 1 < length && lower(expression[i + 1])) continue;
    const int32_t distance = std::abs(c - 'x');
    if (distance < best) {
      best = distance;
      letter = c;
    }
  }
  return letter;
}

int32_t opInline(EngineContext* ctx, int32_t library, int32_t nargin) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > kAnyCount + 1) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, "S+");
  if (st != stOk) return st;
  char* first = nullptr;
  int32_t firstLength = 0;
  if ((st = toCString(ctx, nargin - 1, &first, &firstLength)) != stOk) return st;
  int32_t p = 0;
  skipBlanks(ctx, first, firstLength, &p, false, nullptr);
  if (p >= firstLength) return stBadArg;
  int32_t q = p;
  const bool definition = matchKeyword(first, firstLength, &q, "function") ||
                          matchKeyword(first, firstLength, &q, "define");
  if (definition && nargin > 1) return stTooManyArgin;

  if (!definition) {
    // "function y=f(" arguments ");y=" expression ";"
    const char* arguments[kAnyCount];
    int32_t argumentLengths[kAnyCount];
    const int32_t extra = std::min<int32_t>(nargin - 1, kAnyCount);
    for (int32_t i = 0; i < extra; ++i) {
      char* a = nullptr;
      if ((st = toCString(ctx, nargin - 2 - i, &a, &argumentLengths[i])) != stOk) return st;
      arguments[i] = a;
    }
    const char letter = inlineArgumentLetter(first, firstLength);
    int32_t capacity = -1;
    char* out = nullptr;
    if ((st = reserveCharArray(ctx, &capacity, &out)) != stOk) return st;
    int32_t n = 0;
    auto put = [&](const char* s, int32_t m) {
      for (int32_t i = 0; i < m && n < capacity; ++i) out[n++] = s[i];
    };
    put("function y=f(", 13);
    if (extra == 0) {
      put(&letter, 1);
    } else {
      for (int32_t i = 0; i < extra; ++i) {
        if (i > 0) put(",", 1);
        put(arguments[i], argumentLengths[i]);
      }
    }
    put(");y=", 4);
    put(first, firstLength);
    put(";", 1);
    if (n >= capacity) return stDataOverflow;
    if ((st = finishCharArray(ctx, n)) != stOk) return st;
    dropValues(ctx, 1, nargin);
  }
  // The definition is now the top value, as 8-bit text.
  char* text = first;
  int32_t length = firstLength;
  if (!definition && (st = toCString(ctx, 0, &text, &length)) != stOk) return st;

  if (!descriptorRoom(ctx, 1, srMayFill)) return stStackOverflow;
  const int32_t half = (ctx->dataCapacity - ctx->dataTop) / 2;
  void* payload = nullptr;
  if ((st = pushTypedBlock(ctx, bkInlineFunction, 8 * half, &payload)) != stOk) return st;
  auto* words = static_cast<uint16_t*>(payload);
  ctx->errorFunction = -2;
  int32_t n = 0;
  st = compileSource(ctx, library, text, length, false, reinterpret_cast<ORVInstr*>(words + 1),
                     std::max(4 * half - 1, 0), &n, nullptr, nullptr, 0, -2, 1, 0, nullptr, false,
                     readfnHookRegistered(ctx), false, false);
  if (st != stOk) {
    dropValues(ctx, 0, 1);
    return st;
  }
  const int64_t units = (int64_t(n) + 5) / 4 + (int64_t(length) + 7) / 8;
  if (n < 1 || n > 0xffff || length > 0xffff || units > half) {
    dropValues(ctx, 0, 1);
    return stDataOverflow;
  }
  words[0] = uint16_t(n);
  words[n + 1] = uint16_t(length);
  std::memcpy(words + n + 2, text, size_t(length));
  // Shrink the block to its size; the bytes after the text are zero.
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
  const int64_t used = 2 * (int64_t(n) + 2) + length;
  std::memset(bytes + used, 0, size_t(8 * units - used));
  ctx->dataTop -= int32_t(h->w1 - units);
  h->w1 = int32_t(units);
  dropValues(ctx, 1, 1);
  return stOk;
}

// ---------------------------------------------------------------------------
// exist

int32_t opExist(EngineContext* ctx, int32_t library, int32_t nargin) {
  if (nargin < 1) return nargin < 0 ? stIllegal : stTooFewArgin;
  if (nargin > 2) return stTooManyArgin;
  char kind = 0;
  int32_t st = stOk;
  if (nargin == 2) {
    char* k = nullptr;
    int32_t kl = 0;
    if ((st = toCString(ctx, 0, &k, &kl)) != stOk) return st;
    kind = kl > 0 ? k[0] : 0;
  }
  char* name = nullptr;
  int32_t length = 0;
  if ((st = toCString(ctx, nargin - 1, &name, &length)) != stOk) return st;
  const bool all = kind != 'v' && kind != 'f' && kind != 'b';
  bool found = false;

  if (all || kind == 'v') {
    int32_t count = 0;
    const char* names = nullptr;
    frameVariableTable(ctx, &names, &count);
    for (int32_t i = 0; names && i < count && !found; ++i) {
      const char* v = names + kSlotNameBytes * i;
      found = length > 0 && length <= kSlotNameBytes && std::memcmp(v, name, size_t(length)) == 0 &&
              (length == kSlotNameBytes || v[length] == 0);
    }
  }
  if (!found && (all || kind == 'f')) {
    const int32_t index = findUserFunction(ctx, name, length, nullptr, 0, library, true, nullptr);
    found = functionCodeBlock(ctx, index) != nullptr;
  }
  if (!found && (all || kind == 'b')) {
    found = length > 0 && (findBuiltinEntry(ctx, name, nullptr, 0, nullptr) != nullptr ||
                           findOpcodeFunctionRow(name, length) >= 0);
  }
  dropValues(ctx, 0, nargin);
  return pushLogicalScalar(ctx, found ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

int32_t handleInline(EngineContext* ctx, VmStep* step) {
  return opInline(ctx, currentLibrary(ctx), operandWord(step, 0));
}

int32_t handleExist(EngineContext* ctx, VmStep* step) {
  return opExist(ctx, currentLibrary(ctx), operandWord(step, 0));
}

}  // namespace

void registerLibraryOpcodes(OpcodeDispatch* table) {
  table->handler[RUX_op_inline] = &handleInline;
  table->handler[RUX_op_exist] = &handleExist;
}
