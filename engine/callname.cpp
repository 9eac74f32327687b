#include "engine/callname.h"

#include <algorithm>
#include <cstring>

#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/opfunctions.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// Names handed to lookups and messages: at most this many bytes are kept,
// which is more than any name can have (32), so that a longer text matches
// nothing instead of matching a shorter name.
constexpr int32_t kNameBuffer = 64;

NameText nameText(const char* name, int32_t length) {
  NameText n;
  if (!name) return n;
  if (length < 0) length = int32_t(strnlen(name, kNameBuffer + 1));
  for (int32_t i = 0; i < length; ++i)
    if (name[i] == 0) length = i;
  if (length > kNameBuffer) {
    n.tooLong = true;
    length = kNameBuffer;
  }
  std::memcpy(n.text, name, size_t(length));
  n.text[length] = 0;
  n.length = length;
  return n;
}


// A value on the stack that is an object: a list whose kind names a class.
bool objectAt(EngineContext* ctx, int32_t depth, ValueHeader** h, uint64_t** data) {
  locateValue(ctx, depth, h, data);
  return ((*h)->flags & vfKindMask) == vfList && isObjectKind((*h)->w2);
}

// A row that a name can call: a built-in with a function, not a header, a
// hook or a text-block converter.
bool callableRow(const BuiltinEntry* row) {
  const char c = row->name[0];
  return entryHasFunction(row) && c != '@' && c != '!' && c != '+' && c != '?';
}

inline bool countWithin(int32_t n, uint8_t minimum, uint8_t maximum) {
  return n >= minimum && ((maximum & kAnyCount) || n <= maximum);
}

// An inline function value: its header inside the payload and the payload.
// Null for any other value or a damaged one.
const CodeBlockHeader* inlineHeaderAt(EngineContext* ctx, int32_t depth, const uint16_t** payload) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return nullptr;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if ((h->flags & vfKindMask) != vfTyped || h->w2 != bkInlineFunction || h->w1 < 1) return nullptr;
  const auto* words = reinterpret_cast<const uint16_t*>(data);
  const int64_t n = words[0];
  if (n < 4 || n + 1 > 4 * int64_t(h->w1)) return nullptr;
  const auto* header = reinterpret_cast<const CodeBlockHeader*>(words + 1);
  if (header->nin < 0 || header->nvars < 0 || codeBlockHeaderWords(header) >= n) return nullptr;
  if (payload) *payload = words;
  return header;
}

// The byte offset, from the data-stack base, of the first instruction of the
// inline function whose payload is given: payload + 2 x (1 + header words).
int32_t inlineCodeOffset(EngineContext* ctx, const uint16_t* payload) {
  const auto* header = reinterpret_cast<const CodeBlockHeader*>(payload + 1);
  const int64_t byte = reinterpret_cast<const uint8_t*>(payload) - reinterpret_cast<const uint8_t*>(ctx->dataBase);
  return int32_t(byte + 2 * (1 + int64_t(codeBlockHeaderWords(header))));
}

// The class of pool offset `offset` as text; null for none.
const char* classText(EngineContext* ctx, int32_t offset, int32_t* length) {
  *length = 0;
  if (offset >= 0) return nullptr;
  return pooledNameText(ctx, offset, length);
}

// The method `name` of class `classOffset` visible from library; -1 none.
int32_t findMethod(EngineContext* ctx, const NameText& name, int32_t classOffset, int32_t library,
                   int32_t* classOut) {
  int32_t n = 0;
  const char* cls = classText(ctx, classOffset, &n);
  if (!cls || n <= 0) return -1;
  return findUserFunction(ctx, name.text, name.length, cls, n, library, true, classOut);
}

// The parent parts of an object, depth first in element order, each before
// its own parents: the first whose class has the method. The walk keeps its
// ranges (unit positions within the object's data) in the free data-stack
// space.
int32_t findParentMethod(EngineContext* ctx, const NameText& name, const uint64_t* data, int32_t units,
                         int32_t library, int32_t* found, int32_t* classOut) {
  *found = -1;
  struct Range {
    int32_t position;
    int32_t end;
  };
  static_assert(sizeof(Range) == 8);
  const int64_t capacity = int64_t(ctx->dataCapacity) - ctx->dataTop;  // ranges that fit
  if (!dataRoom(ctx, 2, srMayFill)) return stDataOverflow;
  auto* stack = reinterpret_cast<Range*>(ctx->dataBase + ctx->dataTop);
  int64_t depth = 0;
  stack[depth++] = Range{0, units};
  while (depth > 0) {
    const Range r = stack[--depth];
    if (r.position + 2 > r.end) continue;
    const auto* e = reinterpret_cast<const ElementRecord*>(data + r.position);
    const int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (u < 0 || r.position + 2 + u > r.end) continue;
    const int32_t next = r.position + 2 + int32_t(u);
    // The rest of this level below, the part's own parents above it.
    if (depth >= capacity) return stDataOverflow;
    stack[depth++] = Range{next, r.end};
    const bool part = (e->flags & vfKindMask) == vfList && isObjectKind(e->w2) && e->name == e->w2;
    if (!part) continue;
    const int32_t f = findMethod(ctx, name, e->w2, library, classOut);
    if (f >= 0) {
      *found = f;
      return stOk;
    }
    if (depth >= capacity) return stDataOverflow;
    stack[depth++] = Range{r.position + 2, next};
  }
  return stOk;
}

// The user-function step of the resolution.
int32_t resolveUserFunction(EngineContext* ctx, const NameText& name, int32_t library, int32_t nargin,
                            int32_t* function, int32_t* classOut) {
  *function = -1;
  int32_t cls = 0;
  if (classOut) {
    for (int32_t d = nargin - 1; d >= 0; --d) {
      ValueHeader* h;
      uint64_t* data;
      if (!objectAt(ctx, d, &h, &data)) continue;
      int32_t f = findMethod(ctx, name, h->w2, library, &cls);
      if (f < 0) {
        int32_t st = findParentMethod(ctx, name, data, h->w1, library, &f, &cls);
        if (st != stOk) return st;
      }
      if (f >= 0) {
        *function = f;
        *classOut = cls;
        return stOk;
      }
      break;  // only the first object's classes are searched
    }
  }
  const int32_t f = findUserFunction(ctx, name.text, name.length, nullptr, 0, library, true, &cls);
  if (f >= 0) {
    *function = f;
    if (classOut) *classOut = cls;
  }
  return stOk;
}

// The kind of the first extension value among the arguments (first to
// last); 0 when there is none.
int32_t extensionArgumentKind(EngineContext* ctx, int32_t nargin) {
  for (int32_t d = nargin - 1; d >= 0; --d) {
    const ValueHeader* h = valueHeaderAt(ctx, d);
    if ((h->flags & vfKindMask) == vfTyped && h->w2 >= bkFirstExtension) return h->w2;
  }
  return 0;
}

// The compiled block of a user function, compiling it first when needed.
int32_t compiledFunction(EngineContext* ctx, int32_t function, const CodeBlockHeader** header) {
  *header = functionCodeBlock(ctx, function);
  if (*header) return stOk;
  int32_t st = compileFunction(ctx, function, nullptr, 0, false, 1, false);
  if (st != stOk) return st;
  *header = functionCodeBlock(ctx, function);
  return *header ? stOk : stUndefFun;
}

// Starts a user function whose arguments are the top nargin values.
int32_t startUserFunction(EngineContext* ctx, int32_t function, int32_t classFound, int32_t nargin, int32_t nargout,
                          bool savePosition) {
  const CodeBlockHeader* h = nullptr;
  int32_t st = compiledFunction(ctx, function, &h);
  if (st != stOk) {
    clearCodePosition(ctx);
    return st;
  }
  const FunctionTableEntry* e = functionEntry(ctx, function);
  const CodePosition saved = ctx->pc;
  // (callUserFunction leaves the frame of a trusted function unsandboxed.)
  st = callUserFunction(ctx, savePosition ? &saved : nullptr, h, entryLibrary(e), classFound, nargout, nargin,
                        false, false, false);
  if (st != stOk) {
    clearCodePosition(ctx);
    return st;
  }
  ctx->pc = CodePosition{};
  ctx->pc.kind = crFunctionTable;
  ctx->pc.offset = 2 * (e->word2 + codeBlockHeaderWords(h));
  ctx->errorFunction = -1;
  return stOk;
}

// Starts a built-in (opcode 300 and above) or an opcode function through a
// call stub in a frame of its own.
int32_t startStub(EngineContext* ctx, int32_t opcode, bool inputOperand, bool outputOperand, int32_t h,
                  int32_t surplus, int32_t library, int32_t nargin, int32_t nargout, bool savePosition) {
  const bool statement = nargout < 0;
  ORVInstr words[3];
  int32_t n = 0;
  words[n++] = ORVInstr(opcode);
  if (inputOperand) words[n++] = ORVInstr(nargin);
  if (outputOperand) words[n++] = ORVInstr(h);
  const bool voidAfter = statement && h == 0;
  const int32_t total = n + surplus + (voidAfter ? 1 : 0) + 1;
  const int32_t units = (2 * total + 7) / 8;
  // Room for the stub before anything is pushed, so that no frame is left
  // behind for a stub that does not fit.
  if (!dataRoom(ctx, int64_t(surplus) + 4, srMayFill)) {
    clearCodePosition(ctx);
    return stDataOverflow;
  }
  if (!descriptorWordRoom(ctx, kFrameWords + 3, srMayFill)) {
    clearCodePosition(ctx);
    return stStackOverflow;
  }
  const CodePosition saved = ctx->pc;
  int32_t st = callUserFunction(ctx, savePosition ? &saved : nullptr, nullptr, library, 0, statement ? 1 : nargout,
                                nargin, false, false, false);
  if (st != stOk) {
    clearCodePosition(ctx);
    return st;
  }
  auto* code = reinterpret_cast<ORVInstr*>(ctx->dataBase + ctx->dataTop);
  std::memcpy(code, words, sizeof(ORVInstr) * size_t(n));
  int32_t w = n;
  for (int32_t i = 0; i < surplus; ++i) code[w++] = ORVInstr(RUX_op_pop);
  if (voidAfter) code[w++] = ORVInstr(RUX_op_pushvoid);
  code[w++] = ORVInstr(RUX_op_retexpr);
  for (; w < 4 * units; ++w) code[w] = 0;
  writeDescriptor(ctx, 0, 1, units);  // the descriptor of the code block
  ctx->dataTop += units;
  rollValues(ctx, nargin + 1, nargin);
  currentFrame(ctx)->codeOnStack = 1;
  ctx->pc = CodePosition{};
  ctx->pc.kind = crStack;
  ctx->pc.offset = int32_t(reinterpret_cast<const uint8_t*>(valueDataAt(ctx, nargin)) -
                           reinterpret_cast<const uint8_t*>(ctx->dataBase));
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return stOk;
}

}  // namespace

int32_t readNameAt(EngineContext* ctx, int32_t depth, NameText* name, int32_t* fullLength) {
  *name = NameText{};
  *fullLength = 0;
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1) || !isCharArray(ctx, depth)) return stWrongType;
  int32_t ndims = 0, count = 0, size = 0;
  const int32_t* dims = nullptr;
  uint8_t isUnsigned = 0;
  void* data = nullptr;
  int32_t st = getIntegerArray(ctx, depth, &ndims, &dims, &count, &size, &isUnsigned, &data);
  if (st != stOk || size != 2) return stWrongType;
  const auto* chars = static_cast<const uint16_t*>(data);
  const int32_t n = std::min(count, kMaxFunctionName);
  for (int32_t i = 0; i < n; ++i) name->text[i] = char(chars[i] & 0xff);
  name->text[n] = 0;
  name->length = n;
  *fullLength = count;
  return stOk;
}

// ---------------------------------------------------------------------------
// Resolution

int32_t resolveFunction(EngineContext* ctx, const char* name, int32_t nameLength, int32_t library, int32_t nargin,
                        int32_t nargout, int32_t* function, int32_t* classOut, const BuiltinEntry** builtinRow,
                        int32_t* builtinNumber, int32_t* opcodeRow) {
  if (function) *function = -1;
  if (classOut) *classOut = 0;
  if (builtinRow) *builtinRow = nullptr;
  if (builtinNumber) *builtinNumber = -1;
  if (opcodeRow) *opcodeRow = -1;
  if (nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  const NameText n = nameText(name, nameLength);
  const bool usable = !n.tooLong && n.length > 0;

  // 1. User functions.
  if (function && usable) {
    int32_t st = resolveUserFunction(ctx, n, library, nargin, function, classOut);
    if (st != stOk) return st;
    if (*function >= 0) return stOk;
  }

  // 2. Registered built-ins, numbered over all tables from 300 on.
  int32_t remembered = 0;
  if (builtinRow && usable && n.length < kEntryNameBytes) {
    const int32_t kind = extensionArgumentKind(ctx, nargin);
    int32_t number = 0;
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
      const RegisteredTable& table = ctx->tables[t];
      for (int32_t i = 0; i < table.entryCount; ++i, ++number) {
        const BuiltinEntry* row = &table.entries[i];
        const bool candidate = kind == 0 ? row->classWord <= 0 : extensionValueKind(t, row->classWord) == kind;
        if (!candidate || !callableRow(row) || !entryNameIs(row, n.text)) continue;
        if (!countWithin(nargin, row->minIn, row->maxIn)) {
          if (!remembered) remembered = stIncorrectNargin;
          continue;
        }
        if (nargout >= 0 && !countWithin(nargout, row->minOut, row->maxOut)) {
          if (!remembered) remembered = stIncorrectNargout;
          continue;
        }
        *builtinRow = row;
        if (builtinNumber) *builtinNumber = number;
        return stOk;
      }
    }
  }

  // 3. Functions that compile to one opcode.
  if (opcodeRow && usable) {
    const int32_t r = findOpcodeFunctionRow(n.text, n.length);
    if (r >= 0) {
      const OpcodeFunctionRow& row = kOpcodeFunctionTable[r];
      if (!countRuleAllows(row.inputRule, nargin)) return stIncorrectNargin;
      if (nargout >= 0 && !countRuleAllows(row.outputRule, nargout)) return stIncorrectNargout;
      *opcodeRow = r;
      return stOk;
    }
  }

  // 4. Nothing: the remembered count error, or an unknown function.
  if (remembered == stIncorrectNargin) return raiseError(ctx, remembered, -1, 0, nargin, n.text);
  if (remembered == stIncorrectNargout) return raiseError(ctx, remembered, -1, 0, nargout, n.text);
  return raiseError(ctx, stUndefFun, -1, 0, -1, n.text);
}

// ---------------------------------------------------------------------------
// callByName

namespace {

// Statuses that steer the machine: a method called from a stub cannot ask
// for them, since the instruction that prepared the call is not run again.
bool steeringStatus(int32_t st) {
  return st == stSuspended || st == stRetryLater || st == stWaitInput || st == stYield || st == stDebugging;
}

// A method of an extension class (a row with a positive class word) is not
// called by the machine's built-in call path, which refuses method rows: the
// stub is written as for any built-in and the method is called here at once,
// as that path would call it, with pc past the stub's call instruction. Its
// results are then left to the rest of the stub, and a user function it
// prepares returns to that instruction, which calls the method again.
int32_t callMethodRow(EngineContext* ctx, const BuiltinEntry* row, int32_t nargin, int32_t h) {
  ctx->pc.offset += 2 * kBuiltinCallLength;
  const int32_t st = callBuiltinEntry(ctx, row, nargin, h);
  if (st == stOk) return st;
  clearCodePosition(ctx);
  return steeringStatus(st) ? stBadContext : st;
}

// callByNameN, also telling which frame the call prepared (the frame whose
// return may have to call a built-in again).
int32_t callByNameAt(EngineContext* ctx, const char* name, int32_t nameLength, int32_t library, int32_t nargin,
                     int32_t nargout, bool userOnly, bool skipUser, bool savePosition, int32_t* prepared) {
  int32_t function = -1, classFound = 0, number = -1, opRow = -1;
  const BuiltinEntry* row = nullptr;
  // Output counts are checked below, where a shortfall becomes a surplus.
  int32_t st = resolveFunction(ctx, name, nameLength, library, nargin, -1, skipUser ? nullptr : &function,
                               &classFound, &row, &number, &opRow);
  if (st != stOk) return st;

  if (function >= 0) {
    st = startUserFunction(ctx, function, classFound, nargin, nargout, savePosition);
    *prepared = ctx->frameIndex;
    return st;
  }
  if (userOnly) {
    clearCodePosition(ctx);
    return stUndefFunOrVar;
  }

  const bool statement = nargout < 0;
  if (row) {
    int32_t h = statement ? (row->minOut >= 1 ? 1 : 0) : nargout;
    if (!(row->maxOut & kAnyCount) && h > row->maxOut) {
      clearCodePosition(ctx);
      return stTooManyArgout;
    }
    int32_t surplus = 0;
    if (h < row->minOut) {
      surplus = row->minOut - h;
      h = row->minOut;
    }
    const int32_t opcode = kFirstBuiltinOpcode + number;
    if (opcode > INT16_MAX || nargin > INT16_MAX) {
      clearCodePosition(ctx);
      return stIllegal;
    }
    const bool method = row->classWord > 0;
    if (method) {
      // The sandbox rule holds for methods as for every other row.
      st = checkSandboxedEntry(ctx, row);
      if (st != stOk) {
        clearCodePosition(ctx);
        return st;
      }
    }
    st = startStub(ctx, opcode, true, true, h, surplus, library, nargin, nargout, savePosition);
    *prepared = ctx->frameIndex;
    if (st == stOk && method) st = callMethodRow(ctx, row, nargin, h);
    return st;
  }

  const OpcodeFunctionRow& op = kOpcodeFunctionTable[opRow];
  const int32_t minimum = countRuleMinimum(op.outputRule);
  int32_t h = statement ? (minimum > 0 ? 1 : 0) : nargout;
  int32_t surplus = 0;
  if (!countRuleAllows(op.outputRule, h)) {
    surplus = minimum - h;
    if (surplus < 0) {
      clearCodePosition(ctx);
      return stTooManyArgout;
    }
    h = minimum;
  }
  if (nargin > INT16_MAX) {
    clearCodePosition(ctx);
    return stIllegal;
  }
  st = startStub(ctx, int32_t(op.opcode), countRuleVariable(op.inputRule), countRuleVariable(op.outputRule), h,
                 surplus, library, nargin, nargout, savePosition);
  *prepared = ctx->frameIndex;
  return st;
}

}  // namespace

int32_t callByNameN(EngineContext* ctx, const char* name, int32_t nameLength, int32_t library, int32_t nargin,
                    int32_t nargout, bool userOnly, bool skipUser, bool savePosition) {
  int32_t prepared = -1;
  return callByNameAt(ctx, name, nameLength, library, nargin, nargout, userOnly, skipUser, savePosition, &prepared);
}

int32_t callByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin, int32_t nargout,
                   bool userOnly, bool skipUser, bool savePosition) {
  return callByNameN(ctx, name, -1, library, nargin, nargout, userOnly, skipUser, savePosition);
}

// ---------------------------------------------------------------------------
// Function arguments of built-ins

int32_t prepareFunctionArgCall(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                               bool returnToCaller) {
  if (pollInterrupt(ctx)) return stHalted;
  const int32_t library = currentLibrary(ctx);
  if (depth < 0 || nargin < 0 || !hasValues(ctx, int64_t(depth) + 1) || !hasValues(ctx, nargin)) return stIllegal;

  // A function reference: by its name, from its own library.
  if (const void* ref = functionReferenceAt(ctx, depth)) {
    const char* name = nullptr;
    int32_t length = 0, refLibrary = 0;
    readFunctionReference(ref, &name, &length, &refLibrary);
    const NameText n = nameText(name, std::min(length, kMaxFunctionName));  // a copy: the call moves values
    if (length > kMaxFunctionName) return stFunNotFound;
    if (length == 0) return stNullName;
    int32_t prepared = -1;
    int32_t st = callByNameAt(ctx, n.text, n.length, refLibrary, nargin, nargout, false, false, true, &prepared);
    if (st == stOk && returnToCaller) frameAt(ctx, prepared)->recallBuiltin = 1;
    return st;
  }

  // An inline function: a copy of it under the arguments runs in place.
  const uint16_t* payload = nullptr;
  if (inlineHeaderAt(ctx, depth, &payload)) {
    int32_t st = pickValues(ctx, depth, 1);
    if (st != stOk) return st;
    rollValues(ctx, nargin + 1, nargin);
    return startInlineFunction(ctx, library, nargin, nargout, true);
  }

  // A name.
  NameText n;
  int32_t fullLength = 0;
  int32_t st = readNameAt(ctx, depth, &n, &fullLength);
  if (st != stOk) return st;
  // (The message of 112 names pooled names only: a longer text is never one.)
  if (fullLength > kMaxFunctionName) return stFunNotFound;
  if (fullLength == 0) return stNullName;
  int32_t prepared = -1;
  st = callByNameAt(ctx, n.text, n.length, library, nargin, nargout, false, false, true, &prepared);
  if (st == stOk) frameAt(ctx, prepared)->recallBuiltin = 1;
  return st;
}

// ---------------------------------------------------------------------------
// Inline functions

const CodeBlockHeader* inlineFunctionHeaderAt(EngineContext* ctx, int32_t depth) {
  return inlineHeaderAt(ctx, depth, nullptr);
}

int32_t startInlineFunction(EngineContext* ctx, int32_t library, int32_t nargin, int32_t nargout,
                            bool returnToBuiltin) {
  const CodePosition saved = ctx->pc;
  int32_t st = callUserFunction(ctx, &saved, nullptr, library, 0, nargout, nargin, true, false, returnToBuiltin);
  if (st != stOk) {
    clearCodePosition(ctx);
    return st;
  }
  // The function value is the new frame's first value.
  const uint16_t* payload = nullptr;
  if (!inlineHeaderAt(ctx, frameValueCount(ctx) - 1, &payload)) {
    clearCodePosition(ctx);
    return stIllegal;
  }
  ctx->pc = CodePosition{};
  ctx->pc.kind = crStack;
  ctx->pc.offset = inlineCodeOffset(ctx, payload);
  return stOk;
}

// ---------------------------------------------------------------------------
// Argument counts

int32_t functionArgCounts(EngineContext* ctx, const char* name, const char* className, int32_t library,
                          bool withUseLists, int32_t* nargin, int32_t* nargout) {
  int32_t in = 0, out = 0;
  const NameText n = nameText(name, -1);
  int32_t f = -1;
  if (className) {
    const NameText c = nameText(className, -1);
    f = findUserFunction(ctx, n.text, n.length, c.text, c.length, library, withUseLists, nullptr);
  } else {
    f = findQualifiedFunction(ctx, n.text, n.length, library);
    if (f == kMalformedFunctionName) return stBadArg;
  }
  const bool usable = !n.tooLong && n.length > 0;
  const BuiltinEntry* row = nullptr;
  int32_t opRow = -1;
  if (f < 0 && usable && n.length < kEntryNameBytes) row = findBuiltinEntry(ctx, n.text, nullptr, 0, nullptr);
  if (f < 0 && !row && usable) opRow = findOpcodeFunctionRow(n.text, n.length);

  if (f >= 0) {
    const CodeBlockHeader* h = nullptr;
    int32_t st = compiledFunction(ctx, f, &h);
    if (st != stOk) return st;
    in = (h->flags & cbConstant) ? 0 : h->nin;
    out = (h->flags & cbConstant) ? 1 : h->nout;
  } else if (row) {
    in = row->maxIn;
    out = row->maxOut;
  } else if (opRow >= 0) {
    const int32_t mi = countRuleMaximum(kOpcodeFunctionTable[opRow].inputRule);
    const int32_t mo = countRuleMaximum(kOpcodeFunctionTable[opRow].outputRule);
    in = mi < 0 ? 0x7fff : mi;
    out = mo < 0 ? 0x7fff : mo;
  } else {
    return raiseError(ctx, stUndefFunOrVar, -1, 0, -1, n.text);
  }
  if (nargin) *nargin = in;
  if (nargout) *nargout = out;
  return stOk;
}

int32_t functionValueArgCounts(EngineContext* ctx, int32_t depth, int32_t classOffset, int32_t library,
                               int32_t* nargin, int32_t* nargout) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return stIllegal;
  if (const CodeBlockHeader* h = inlineHeaderAt(ctx, depth, nullptr)) {
    if (nargin) *nargin = h->nin;
    if (nargout) *nargout = h->nout;
    return stOk;
  }
  if (const void* ref = functionReferenceAt(ctx, depth)) {
    const char* name = nullptr;
    int32_t length = 0, refLibrary = 0;
    readFunctionReference(ref, &name, &length, &refLibrary);
    const NameText n = nameText(name, length);
    return functionArgCounts(ctx, n.text, nullptr, refLibrary, true, nargin, nargout);
  }
  NameText text;
  int32_t fullLength = 0;
  int32_t st = readNameAt(ctx, depth, &text, &fullLength);
  if (st != stOk) return st;
  if (fullLength > kMaxFunctionName) return raiseError(ctx, stUndefFun, -1, 0, -1, text.text);
  int32_t n = 0;
  const char* cls = classText(ctx, classOffset, &n);
  if (cls) {
    const NameText c = nameText(cls, n);
    return functionArgCounts(ctx, text.text, c.text, library, true, nargin, nargout);
  }
  return functionArgCounts(ctx, text.text, nullptr, library, true, nargin, nargout);
}

// ---------------------------------------------------------------------------
// Function references

int32_t pushFunctionReference(EngineContext* ctx, const char* name, int32_t length, int32_t library) {
  if (length < 0 || length > INT16_MAX) return stNameTooLong;
  void* payload = nullptr;
  int32_t st = pushTypedBlock(ctx, bkFunctionRef, length + 5, &payload);
  if (st != stOk) return st;
  auto* words = static_cast<int16_t*>(payload);
  words[0] = int16_t(length);
  words[1] = int16_t(library);
  auto* bytes = static_cast<char*>(payload) + 4;
  if (length > 0) std::memmove(bytes, name, size_t(length));
  bytes[length] = 0;
  return stOk;
}

void readFunctionReference(const void* payload, const char** name, int32_t* length, int32_t* library) {
  const auto* words = static_cast<const int16_t*>(payload);
  if (name) *name = static_cast<const char*>(payload) + 4;
  if (length) *length = words[0] > 0 ? words[0] : 0;
  if (library) *library = words[1];
}

const void* functionReferenceAt(EngineContext* ctx, int32_t depth) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return nullptr;
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if ((h->flags & vfKindMask) != vfTyped || h->w2 != bkFunctionRef || h->w1 < 1) return nullptr;
  const auto* words = reinterpret_cast<const int16_t*>(data);
  if (words[0] < 0 || int64_t(words[0]) + 5 > 8 * int64_t(h->w1)) return nullptr;
  return data;
}

int32_t textToFunction(EngineContext* ctx, int32_t depth, int32_t library) {
  if (depth < 0 || !hasValues(ctx, int64_t(depth) + 1) || !isCharArray(ctx, depth)) return stWrongType;
  // The text is rewritten as bytes in its own data, which stay in place
  // while the reference is pushed above them; then the text goes.
  char* text = nullptr;
  int32_t length = 0;
  int32_t st = toCString(ctx, depth, &text, &length);
  if (st != stOk) return st;
  st = pushFunctionReference(ctx, text, length, library);
  if (st != stOk) return st;
  rollValues(ctx, depth + 2, depth + 1);
  dropValues(ctx, depth, 1);
  return stOk;
}
