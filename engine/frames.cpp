#include "engine/frames.h"

#include "engine/callname.h"
#include "engine/calls.h"

#include <algorithm>
#include <cstring>

#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/stack.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers

// Data units of the values whose descriptors lie in [from, to).
int64_t descriptorUnits(EngineContext* ctx, int32_t from, int32_t to) {
  int64_t units = 0;
  for (int32_t w = from; w + 3 <= to; w += 3) {
    const auto* h = reinterpret_cast<const ValueHeader*>(ctx->descBase + w);
    units += valueUnits(*h);
  }
  return units;
}

// Values of the frame at index whose values end at word end.
int32_t valueCountBetween(const FrameRecord* frame, int32_t index, int32_t end) {
  int32_t words = end - index - frameFixedWords(frame);
  return words > 0 ? words / 3 : 0;
}

// Number of values above the current frame, or on the whole stack without one.
int32_t valuesAvailable(EngineContext* ctx) {
  if (ctx->frameIndex < 0) return ctx->descUsed / 3;
  return valueCountBetween(currentFrame(ctx), ctx->frameIndex, ctx->descUsed);
}

// Frees every variable of a frame and marks its slots undefined, so that a
// frame that stays in place can be unwound later without a second free.
void freeFrameVariables(EngineContext* ctx, FrameRecord* frame) {
  const int32_t n = frameSlotCount(frame);
  int32_t* slots = frameSlots(frame);
  for (int32_t i = 0; i < n; ++i) {
    if (slots[i] > 0) freeVariableBlock(ctx, slots[i]);
    slots[i] = -1;
  }
}

// Pops the current frame with its values and variables.
void popCurrentFrame(EngineContext* ctx) {
  const int32_t index = ctx->frameIndex;
  FrameRecord* f = frameAt(ctx, index);
  const int32_t start = index + frameFixedWords(f);
  if (start < ctx->descUsed) ctx->dataTop -= int32_t(descriptorUnits(ctx, start, ctx->descUsed));
  freeFrameVariables(ctx, f);
  const int32_t previous = previousFrameIndex(ctx, index);
  ctx->descUsed = index;
  ctx->frameIndex = previous;
}

void setCodePosition(EngineContext* ctx, int32_t kind, int32_t offset) {
  ctx->pc = CodePosition{};
  ctx->pc.kind = kind;
  ctx->pc.offset = offset;
}

// Base address and size in bytes of a code region; null for regions without
// a base of their own (undef, workspace, and the program's fixed code, which
// the machine resolves itself).
const uint8_t* codeRegion(EngineContext* ctx, int32_t kind, int64_t* bytes) {
  switch (kind) {
    case crFunctionTable:
      *bytes = 2 * int64_t(ctx->codeWords);
      return reinterpret_cast<const uint8_t*>(ctx->codeArea);
    case crStack: *bytes = 8 * int64_t(ctx->dataCapacity); return reinterpret_cast<const uint8_t*>(ctx->dataBase);
    case crVariable: *bytes = 8 * int64_t(ctx->heapCells); return reinterpret_cast<const uint8_t*>(ctx->heapBase);
    default: *bytes = 0; return nullptr;
  }
}

// The call instruction of a built-in (opcode 300 + k, nargin, nargout): the
// 3 words that end at the code position {kind, offset}. False when the
// position has no such words.
bool builtinCallBefore(EngineContext* ctx, int32_t kind, int64_t offset, ORVInstr* words) {
  int64_t bytes = 0;
  const uint8_t* base = codeRegion(ctx, kind, &bytes);
  if (!base || offset < 2 * kBuiltinCallLength || offset > bytes) return false;
  std::memcpy(words, base + offset - 2 * kBuiltinCallLength, sizeof(ORVInstr) * kBuiltinCallLength);
  return true;
}

// A returning frame that a built-in prepared: call that built-in again. Its
// call instruction ends at the position returned to.
int32_t recallBuiltin(EngineContext* ctx, int32_t results) {
  ORVInstr words[kBuiltinCallLength];
  if (!builtinCallBefore(ctx, ctx->pc.kind, ctx->pc.offset, words)) return stIllegal;
  // Through the call path of built-ins, so that the sandbox rule holds for
  // the re-call as well.
  return callBuiltinByOpcode(ctx, words[0], -1 - results, words[2]);
}

// Raises an error that names local variable `variable` of the current frame
// (-1: none); the frame is still current, so the message can name it.
int32_t raiseVariableError(EngineContext* ctx, int32_t code, int32_t variable) {
  return raiseError(ctx, code, variable, 0, -1, nullptr);
}

// ---------------------------------------------------------------------------
// Lists held in variables

// Element i (1-based; a cell array's element 0 is not counted) of a list's
// data; null past the end. count (optional) receives the number of elements.
const ElementRecord* listElement(const uint64_t* data, int32_t units, int32_t kind, int32_t i, int32_t* count) {
  int64_t pos = 0;
  int32_t n = 0;
  bool skipDims = kind == lkCellArray;
  const ElementRecord* found = nullptr;
  while (pos + 2 <= units) {
    const auto* e = reinterpret_cast<const ElementRecord*>(data + pos);
    const int64_t u = valueUnits(e->flags, e->w1, e->w2);
    if (u < 0 || pos + 2 + u > units) break;
    if (skipDims) {
      skipDims = false;
    } else {
      ++n;
      if (n == i) found = e;
    }
    pos += 2 + u;
  }
  if (count) *count = n;
  return found;
}

// The value header of a variable block and its data.
inline const int32_t* blockHeader(EngineContext* ctx, int32_t block) {
  return reinterpret_cast<const int32_t*>(heapBlock(ctx, block));
}
inline const uint64_t* blockData(EngineContext* ctx, int32_t block) { return heapBlock(ctx, block) + 2; }

// Copies a value into a new variable block: 0 and the block, or 5.
int32_t storeVariable(EngineContext* ctx, const ValueHeader& h, const uint64_t* data, int32_t* block) {
  const int64_t units = valueUnits(h);
  if (units < 0 || units > int64_t(INT32_MAX) - 2) return stVarOverflow;
  int32_t index = 0;
  int32_t st = allocVariableBlock(ctx, int32_t(units + 2), &index);
  if (st != stOk) return st;
  uint64_t* cells = heapBlock(ctx, index);
  auto* words = reinterpret_cast<int32_t*>(cells);
  words[0] = h.flags;
  words[1] = h.w1;
  words[2] = h.w2;
  words[3] = 0;
  if (units > 0) copyUnitsDown(cells + 2, data, units);
  *block = index;
  return stOk;
}

// Puts a block into a slot, freeing what the slot held.
inline void setSlot(EngineContext* ctx, int32_t* slot, int32_t block) {
  if (*slot > 0) freeVariableBlock(ctx, *slot);
  *slot = block;
}

// ---------------------------------------------------------------------------
// Code blocks

struct BlockInfo {
  int32_t flags = 0;
  int32_t nvars = 0;
  int32_t nin = 0;
  int32_t nout = 0;
};

// Checks a header: counts consistent, input indices within the variables,
// the header inside the block when its length is known (availableWords >= 0).
bool readHeader(const CodeBlockHeader* h, int32_t availableWords, BlockInfo* info) {
  info->flags = h->flags;
  info->nvars = h->nvars;
  info->nin = h->nin;
  info->nout = h->nout;
  if (info->nvars < 0 || info->nin < 0 || info->nout < 0) return false;
  if (availableWords >= 0 && codeBlockHeaderWords(h) > availableWords) return false;
  if (info->flags & cbConstant) return true;
  if (info->nout > info->nvars || info->nin > info->nvars) return false;
  if ((info->flags & cbVarargin) && info->nin < 1) return false;
  if ((info->flags & cbVarargout) && info->nout < 1) return false;
  const int16_t* inputs = codeBlockInputs(h);
  for (int32_t i = 0; i < info->nin; ++i)
    if (inputs[i] < 0 || inputs[i] >= info->nvars) return false;
  return true;
}

// The function id of the stmtinfo that starts a block's code; -1 when it
// starts otherwise.
int32_t entryFunctionId(const CodeBlockHeader* h, int32_t availableWords) {
  const int32_t start = codeBlockHeaderWords(h);
  if (availableWords >= 0 && start + 3 > availableWords) return -1;
  const int16_t* code = codeBlockCode(h);
  return code[0] == RUX_op_stmtinfo ? code[1] : -1;
}

// The debugger's table holds an entry breakpoint (line 0 or below) of f.
bool entryBreakpointSet(EngineContext* ctx, int32_t f) {
  if (f < 0 || ctx->breakpoints <= 0 || ctx->breakpoints >= ctx->heapCells || ctx->breakpointsUsed <= 0)
    return false;
  const int32_t n = std::min(ctx->breakpointsUsed, variableBlockCells(ctx, ctx->breakpoints));
  const auto* bp = reinterpret_cast<const int32_t*>(heapBlock(ctx, ctx->breakpoints));
  for (int32_t i = 0; i < n; ++i)
    if (bp[2 * i] == f && bp[2 * i + 1] <= 0) return true;
  return false;
}

// The code block of function-table row `row` when it is compiled; else null.
const CodeBlockHeader* compiledCodeOf(EngineContext* ctx, int32_t row) {
  if (row < 0 || row >= ctx->functionCount || row >= ctx->functionCapacity) return nullptr;
  const auto* entry = reinterpret_cast<const int32_t*>(ctx->codeArea) + 4 * row;
  if (entry[0] >= 0 || entry[2] <= 0 || entry[2] >= ctx->codeWords) return nullptr;
  return reinterpret_cast<const CodeBlockHeader*>(ctx->codeArea + entry[2]);
}

// Where a frame finds the names of a header: a word offset in the code area,
// minus the byte offset on the data stack, or 0 when it cannot.
int32_t namesPosition(EngineContext* ctx, const CodeBlockHeader* h) {
  const char* names = codeBlockNames(h);
  if (!names || h->nvars <= 0) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(names);
  const auto* code = reinterpret_cast<const uint8_t*>(ctx->codeArea);
  const auto* data = reinterpret_cast<const uint8_t*>(ctx->dataBase);
  if (p > code && p < code + 2 * int64_t(ctx->codeWords)) return int32_t((p - code) / 2);
  if (p >= data + 2 && p < data + 8 * int64_t(ctx->dataCapacity)) return -int32_t(p - data);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame access

int32_t variableValueBlock(EngineContext* ctx, int32_t block) {
  if (block <= 0 || block >= ctx->heapCells) return 0;
  const int32_t* h = blockHeader(ctx, block);
  if (!(h[0] & vfLink)) return block;
  if (variableBlockCells(ctx, block) < 6) return 0;
  const auto* link = reinterpret_cast<const int32_t*>(blockData(ctx, block));
  const int32_t row = link[2];
  if (row < 0 || row >= ctx->functionCount || row >= ctx->functionCapacity) return 0;
  const auto* entry = reinterpret_cast<const int32_t*>(ctx->codeArea) + 4 * row;
  if (entry[0] != 1) return 0;
  const int32_t value = entry[2];
  return value > 0 && value < ctx->heapCells ? value : 0;
}

// ---------------------------------------------------------------------------
// callUserFunction

int32_t callUserFunction(EngineContext* ctx, const CodePosition* returnPosition, const CodeBlockHeader* code,
                         int32_t library, int32_t classId, int32_t nargout, int32_t nargin, bool codeOnStack,
                         bool fromList, bool returnToBuiltin) {
  if (fromList && (codeOnStack || nargin != 0)) return stIllegal;
  if (nargin < 0) return stIllegal;
  const int32_t extra = (codeOnStack || fromList) ? 1 : 0;
  if (int64_t(nargin) + extra > valuesAvailable(ctx)) return stIllegal;

  // The header: given, or inside the InlineFunction below the arguments.
  const CodeBlockHeader* h = code;
  int32_t availableWords = -1;
  if (codeOnStack) {
    ValueHeader* v;
    uint64_t* d;
    locateValue(ctx, nargin, &v, &d);
    if (v->flags != vfTyped || v->w2 != bkInlineFunction || v->w1 < 1) return stIllegal;
    const auto* payload = reinterpret_cast<const uint16_t*>(d);
    availableWords = payload[0];
    if (availableWords < 4 || availableWords + 1 > 4 * int64_t(v->w1)) return stIllegal;
    h = reinterpret_cast<const CodeBlockHeader*>(payload + 1);
  }
  BlockInfo info;
  if (h && !readHeader(h, availableWords, &info)) return stIllegal;
  const bool constant = h && (info.flags & cbConstant);

  // Argument counts.
  if (constant) {
    if (nargin > 0) return stTooManyArgin;
    if (nargout < 0) nargout = 1;
    if (codeOnStack ? nargout != 1 : nargout > 1) return stTooManyArgout;
    info = BlockInfo{};
    info.nout = 1;
  } else if (h) {
    if (nargin > info.nin && !(info.flags & cbVarargin)) return stTooManyArgin;
    if (nargout > info.nout && !(info.flags & cbVarargout)) return stTooManyArgout;
  }
  const bool varargin = h && !constant && (info.flags & cbVarargin);
  const bool packs = varargin && nargin >= info.nin - 1;
  const bool emptyVarargin = varargin && !packs;

  // A frame made from a list.
  ValueHeader list{};
  const uint64_t* listData = nullptr;
  int32_t listCount = 0;
  if (fromList) {
    ValueHeader* v;
    uint64_t* d;
    locateValue(ctx, 0, &v, &d);
    if ((v->flags & vfKindMask) != vfList || v->w1 < 0) return stWrongType;
    list = *v;
    listData = d;
    listElement(listData, list.w1, list.w2, 0, &listCount);
  }

  // Room: the record, the slots (with names from a list) and the values that
  // move above them.
  const int32_t frame = ctx->descUsed - 3 * (nargin + extra);
  const int32_t movedValues = (packs ? info.nin : nargin) + extra;
  const int32_t slotCount = fromList ? listCount : info.nvars;
  const int32_t fixedWords = kFrameWords + (fromList ? kNamedSlotWords * listCount : info.nvars);
  if (!stackRoom(frame, fixedWords + 3 * int64_t(movedValues), ctx->descCapacity, srMayFill))
    return stStackOverflow;

  // varargin: the arguments from the last input on become one plain list.
  if (packs) {
    int32_t st = makeList(ctx, nargin - (info.nin - 1), 0, nullptr, 0);
    if (st != stOk) return st;
  }

  const int32_t caller = ctx->frameIndex;
  const FrameRecord* callerFrame = caller >= 0 ? frameAt(ctx, caller) : nullptr;
  int32_t sandbox = 0;
  if (callerFrame && (returnPosition || ctx->running)) sandbox = callerFrame->sandbox;
  if (h && (h->flags & cbTrusted)) sandbox = 0;
  const int32_t entryId = h ? entryFunctionId(h, availableWords) : -1;
  int32_t debugMode = 0;
  // Stepping in reaches the functions the frame calls, not a command typed
  // while it is stopped (a frame started from outside the machine).
  const bool called = callerFrame && (returnPosition || ctx->running);
  if ((called && callerFrame->debugMode == 3) || entryBreakpointSet(ctx, entryId)) debugMode = 2;
  const int32_t names = (h && !constant) ? namesPosition(ctx, h) : 0;

  // Move the values' descriptors above the frame, then write the frame.
  int32_t* base = ctx->descBase;
  std::memmove(base + frame + fixedWords, base + frame, sizeof(int32_t) * 3 * size_t(movedValues));
  FrameRecord* f = asFrameRecord(base + frame);
  std::memset(f, 0, sizeof(int32_t) * size_t(fixedWords));
  f->returnKind = returnPosition ? returnPosition->kind : 0;
  f->returnOffset = returnPosition ? returnPosition->offset : 0;
  f->previousDistance = caller >= 0 ? frame - caller : -1;
  f->codeOnStack = codeOnStack ? 1 : 0;
  f->library = library;
  f->classId = classId;
  f->variableCount = slotCount;
  const bool declaresOutputs = h && info.nout > 0;
  f->nargout = nargout >= 0 ? nargout : (declaresOutputs ? -1 : -2);
  f->nargin = nargin;
  f->outputs = (h && (info.flags & cbVarargout)) ? info.nout - 1 : (nargout >= 0 ? nargout : 1);
  f->namedSlots = fromList ? listCount : 0;
  f->recallBuiltin = returnToBuiltin ? 1 : 0;
  f->sandbox = sandbox;
  f->line = -1;
  f->functionId = codeOnStack ? -2 : -1;
  f->debugMode = debugMode;
  f->namesPosition = names;
  int32_t* slots = frameSlots(f);
  for (int32_t i = 0; i < slotCount; ++i) slots[i] = -1;
  ctx->frameIndex = frame;
  ctx->descUsed = frame + fixedWords + 3 * movedValues;
  if (ctx->profiling && ctx->profiledFunction >= 0 && h &&
      (entryId == ctx->profiledFunction || compiledCodeOf(ctx, ctx->profiledFunction) == h))
    ctx->profileCurrentLine = -1;

  // The arguments, top first, into the variables of their inputs. From here
  // on the frame is current: on a failure it holds what was moved so far and
  // the caller unwinds it.
  if (h && !constant) {
    const int16_t* inputs = codeBlockInputs(h);
    for (int32_t a = movedValues - extra - 1; a >= 0; --a) {
      const ValueHeader top = *valueHeaderAt(ctx, 0);
      const int64_t units = valueUnits(top);
      int32_t block = 0;
      int32_t st = storeVariable(ctx, top, ctx->dataBase + ctx->dataTop - units, &block);
      if (st != stOk) return st;
      setSlot(ctx, &slots[inputs[a]], block);
      ctx->descUsed -= 3;
      ctx->dataTop -= int32_t(units);
    }
    if (emptyVarargin) {
      int32_t block = 0;
      int32_t st = storeVariable(ctx, ValueHeader{vfList, 0, lkPlainList}, nullptr, &block);
      if (st != stOk) return st;
      setSlot(ctx, &slots[inputs[info.nin - 1]], block);
    }
  }

  // The list's elements become named variables; the list goes.
  if (fromList) {
    char* nameFields = reinterpret_cast<char*>(slots + listCount);
    const ElementRecord* e = listElement(listData, list.w1, list.w2, 1, nullptr);
    for (int32_t j = 0; j < listCount; ++j) {
      const ValueHeader eh{e->flags, e->w1, e->w2};
      int32_t block = 0;
      int32_t st = storeVariable(ctx, eh, reinterpret_cast<const uint64_t*>(e) + 2, &block);
      if (st != stOk) return st;
      slots[j] = block;
      int32_t len = 0;
      const char* text = pooledNameText(ctx, e->name, &len);
      if (text && len > 0)
        std::memcpy(nameFields + kSlotNameBytes * j, text, size_t(std::min(len, kSlotNameBytes)));
      e = reinterpret_cast<const ElementRecord*>(reinterpret_cast<const uint64_t*>(e) + 2 + valueUnits(eh));
    }
    ctx->descUsed -= 3;
    ctx->dataTop -= list.w1;
  }
  return stOk;
}

// ---------------------------------------------------------------------------
// ret

namespace {

// What a return pushes: outputs 0 .. fixed - 1 from their slots, then
// varargout elements 1 .. fromList, or a Void when results exceeds both.
struct ReturnPlan {
  int32_t fixed = 0;
  int32_t fromList = 0;
  int32_t varSlot = -1;   // the varargout variable
  int32_t varBlock = 0;   // its list's block (0: undefined)
  int32_t results = 0;    // values pushed
  int64_t dataStart = 0;  // data top once the frame's values are dropped
};

// Output q of a plan: its descriptor and data. slotBlock is the variable
// block of output q when it is a fixed output.
void returnSource(EngineContext* ctx, const ReturnPlan& p, int32_t slotBlock, int32_t q, ValueHeader* h,
                  const uint64_t** data) {
  if (q < p.fixed) {
    const int32_t b = variableValueBlock(ctx, slotBlock);
    const int32_t* w = blockHeader(ctx, b);
    *h = ValueHeader{w[0], w[1], w[2]};
    *data = blockData(ctx, b);
  } else if (q < p.fixed + p.fromList) {
    const int32_t* w = blockHeader(ctx, p.varBlock);
    const ElementRecord* e = listElement(blockData(ctx, p.varBlock), w[1], w[2], q - p.fixed + 1, nullptr);
    *h = ValueHeader{e->flags, e->w1, e->w2};
    *data = reinterpret_cast<const uint64_t*>(e) + 2;
  } else {
    *h = ValueHeader{vfVoid, 0, 0};
    *data = nullptr;
  }
}

int32_t planReturn(EngineContext* ctx, ReturnPlan* p, int32_t* variable) {
  *variable = -1;
  const int32_t index = ctx->frameIndex;
  FrameRecord* f = frameAt(ctx, index);
  const int32_t* slots = frameSlots(f);
  const int32_t nslots = frameSlotCount(f);
  const int32_t r = f->nargout;
  const int32_t k = std::max(f->outputs, 0);
  auto valueOf = [&](int32_t j) { return j < nslots && slots[j] > 0 ? variableValueBlock(ctx, slots[j]) : 0; };

  int32_t elements = 0;
  const bool needVarargout = r >= 0 ? k < r : (r == -1 && k < 1);
  if (needVarargout) {
    p->varSlot = k;
    const int32_t b = valueOf(k);
    if (b) {
      const int32_t* w = blockHeader(ctx, b);
      if ((w[0] & vfKindMask) != vfList) {
        *variable = k;
        return stWrongVarType;
      }
      listElement(blockData(ctx, b), w[1], w[2], 0, &elements);
      p->varBlock = b;
    }
  }
  if (r >= 0) {
    const int32_t fixed = std::min(k, r);
    for (int32_t j = 0; j < fixed; ++j) {
      if (!valueOf(j)) {
        *variable = j;
        return stUndefVar;
      }
    }
    if (elements < r - fixed) {
      *variable = p->varSlot;
      return stNotEnoughVarargoutEl;
    }
    p->fixed = fixed;
    p->fromList = r - fixed;
    p->results = r;
  } else if (r == -1) {
    if (k >= 1) p->fixed = valueOf(0) ? 1 : 0;
    else p->fromList = elements >= 1 ? 1 : 0;
    p->results = 1;
  } else {
    p->results = 1;  // a Void
  }

  // Room, as the pushes will need it once the frame is gone.
  if (!stackRoom(index, 7 * int64_t(p->results), ctx->descCapacity, srKeepFree)) return stStackOverflow;
  p->dataStart = ctx->dataTop - descriptorUnits(ctx, index + frameFixedWords(f), ctx->descUsed);
  int64_t units = 0;
  for (int32_t q = p->results - 1; q >= 0; --q) {
    ValueHeader h;
    const uint64_t* data;
    returnSource(ctx, *p, q < p->fixed ? slots[q] : 0, q, &h, &data);
    units += valueUnits(h);
    if (!stackRoom(p->dataStart, units, ctx->dataCapacity, srMayFill)) {
      *variable = q < p->fixed ? q : p->varSlot;
      return stDataOverflowVar;
    }
  }
  return stOk;
}

// ret and retexpr where there is no frame to pop: without a frame pc is
// cleared, and the base workspace (never popped) continues at its own return
// position. True when that is the whole return.
bool returnWithoutPop(EngineContext* ctx) {
  const FrameRecord* f = currentFrame(ctx);
  if (!f) {
    setCodePosition(ctx, crUndef, 0);
    return true;
  }
  if (!isBaseWorkspaceFrame(f)) return false;
  setCodePosition(ctx, f->returnKind, f->returnOffset);
  return true;
}

}  // namespace

int32_t checkFunctionOutputs(EngineContext* ctx, int32_t* variable) {
  int32_t unused;
  if (!variable) variable = &unused;
  *variable = -1;
  if (ctx->frameIndex < 0) return stOk;
  ReturnPlan plan;
  return planReturn(ctx, &plan, variable);
}

int32_t returnFromFunction(EngineContext* ctx) {
  if (returnWithoutPop(ctx)) return stOk;
  const int32_t index = ctx->frameIndex;
  FrameRecord* f = frameAt(ctx, index);
  ReturnPlan plan;
  int32_t variable = -1;
  int32_t st = planReturn(ctx, &plan, &variable);
  if (st != stOk) return raiseVariableError(ctx, st, variable);

  // Everything the frame record still has to tell, before it is overwritten.
  const int32_t returnKind = f->returnKind;
  const int32_t returnOffset = f->returnOffset;
  const bool recall = f->recallBuiltin != 0;
  const int32_t previous = previousFrameIndex(ctx, index);
  int32_t* slots = frameSlots(f);
  const int32_t nslots = frameSlotCount(f);
  const int32_t varLocal = plan.fromList > 0 && plan.varSlot >= 0 ? slots[plan.varSlot] : 0;

  // Free what is not returned; keep the blocks of the fixed outputs in a
  // spare stretch of the descriptor stack above the results' descriptors.
  for (int32_t i = plan.fixed; i < nslots; ++i) {
    if (plan.fromList > 0 && i == plan.varSlot) continue;
    if (slots[i] > 0) freeVariableBlock(ctx, slots[i]);
    slots[i] = -1;
  }
  int32_t* saved = ctx->descBase + index + 3 * plan.results;
  std::memmove(saved, slots, sizeof(int32_t) * size_t(plan.fixed));

  // Pop the frame and its values, then push the results, the last first.
  ctx->dataTop = int32_t(plan.dataStart);
  ctx->descUsed = index;
  ctx->frameIndex = previous;
  setCodePosition(ctx, returnKind, returnOffset);
  for (int32_t q = plan.results - 1; q >= 0; --q) {
    ValueHeader h;
    const uint64_t* data;
    returnSource(ctx, plan, q < plan.fixed ? saved[q] : 0, q, &h, &data);
    const int64_t units = valueUnits(h);
    if (units > 0) copyUnitsDown(ctx->dataBase + ctx->dataTop, data, units);
    auto* d = reinterpret_cast<ValueHeader*>(ctx->descBase + ctx->descUsed);
    *d = h;
    ctx->descUsed += 3;
    ctx->dataTop += int32_t(units);
  }
  for (int32_t j = 0; j < plan.fixed; ++j)
    if (saved[j] > 0) freeVariableBlock(ctx, saved[j]);
  if (varLocal > 0) freeVariableBlock(ctx, varLocal);

  if (recall && ctx->pc.kind != crUndef) return recallBuiltin(ctx, plan.results);
  return stOk;
}

int32_t opRetexpr(EngineContext* ctx) {
  if (returnWithoutPop(ctx)) return stOk;
  const int32_t index = ctx->frameIndex;
  FrameRecord* f = frameAt(ctx, index);
  const int32_t r = f->nargout;
  const int32_t count = valueCountBetween(f, index, ctx->descUsed);
  // The values the code left; the code value itself is never a result.
  const int32_t available = std::max(count - (f->codeOnStack ? 1 : 0), 0);
  const int32_t keep = std::min(r >= 0 ? r : 1, available);
  const int32_t returnKind = f->returnKind;
  const int32_t returnOffset = f->returnOffset;
  const bool recall = f->recallBuiltin != 0;
  const int32_t previous = previousFrameIndex(ctx, index);
  const int32_t start = index + frameFixedWords(f);

  dropValues(ctx, keep, count - keep);
  freeFrameVariables(ctx, f);
  std::memmove(ctx->descBase + index, ctx->descBase + start, sizeof(int32_t) * 3 * size_t(keep));
  ctx->descUsed = index + 3 * keep;
  ctx->frameIndex = previous;
  setCodePosition(ctx, returnKind, returnOffset);
  int32_t results = keep;
  if (r < 0 && keep == 0) {
    // the popped frame left room for it
    (void)pushVoid(ctx);  // a statement leaves one value
    results = 1;
  }
  if (recall && ctx->pc.kind != crUndef) return recallBuiltin(ctx, results);
  return stOk;
}

// ---------------------------------------------------------------------------
// Unwinding

const BuiltinEntry* frameRecallEntry(EngineContext* ctx, int32_t index) {
  const FrameRecord* f = frameAt(ctx, index);
  ORVInstr words[kBuiltinCallLength];
  if (f->recallBuiltin == 0 || !builtinCallBefore(ctx, f->returnKind, f->returnOffset, words)) return nullptr;
  return builtinEntryAt(ctx, int32_t(words[0]) - kFirstBuiltinOpcode);
}

int32_t unwindFrames(EngineContext* ctx, int32_t target) {
  while (ctx->frameIndex >= 0) {
    const int32_t index = ctx->frameIndex;
    const FrameRecord* f = frameAt(ctx, index);
    if (isBaseWorkspaceFrame(f)) break;
    if (target == -1 ? f->resumeKind != 0 : index < target) break;
    popCurrentFrame(ctx);
  }
  if (target == 0) setCodePosition(ctx, crUndef, 0);
  return stOk;
}

int32_t unwindToCatch(EngineContext* ctx, bool skipSandboxCatches, CodePosition* catchPosition) {
  int32_t index = ctx->frameIndex;
  if (index < 0) return 0;
  int32_t end = ctx->descUsed;
  int64_t top = ctx->dataTop;
  for (;;) {
    FrameRecord* f = frameAt(ctx, index);
    const bool catches = f->catchKind != 0 && !(skipSandboxCatches && f->sandbox != 0);
    if (catches || isBaseWorkspaceFrame(f) || f->returnKind == crUndef) {
      if (!catches) return 0;
      if (!catchPosition) return 1;
      ctx->descUsed = end;
      ctx->dataTop = int32_t(top);
      ctx->frameIndex = index;
      const int32_t count = valueCountBetween(f, index, end);
      const int32_t keep = std::max(f->codeOnStack + f->catchKeep, 0);
      if (count > keep) dropValues(ctx, 0, count - keep);
      *catchPosition = CodePosition{};
      catchPosition->kind = f->catchKind;
      catchPosition->offset = f->catchOffset;
      return 1;
    }
    top -= descriptorUnits(ctx, index + frameFixedWords(f), end);
    if (catchPosition) freeFrameVariables(ctx, f);
    const int32_t previous = previousFrameIndex(ctx, index);
    if (previous < 0) return 0;
    end = index;
    index = previous;
  }
}

// ---------------------------------------------------------------------------
// Queries

int32_t frameValueCount(EngineContext* ctx) {
  if (ctx->frameIndex < 0) return 0;
  return valueCountBetween(currentFrame(ctx), ctx->frameIndex, ctx->descUsed);
}

bool inUserFunction(EngineContext* ctx) {
  int32_t index = ctx->frameIndex;
  if (index < 0) return false;
  int32_t bottom = index;
  while (index >= 0) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->variableCount >= 1 && !isBaseWorkspaceFrame(f)) return true;
    bottom = index;
    index = previousFrameIndex(ctx, index);
  }
  return !isBaseWorkspaceFrame(frameAt(ctx, bottom));
}

void saveCodePosition(EngineContext* ctx, int32_t* saved) {
  if (!saved) return;
  saved[0] = ctx->pc.kind;
  saved[1] = ctx->pc.offset;
}

void restoreCodePosition(EngineContext* ctx, const int32_t* saved) {
  if (!saved) return;
  setCodePosition(ctx, saved[0], saved[1]);
}

void restrictCurrentFrame(EngineContext* ctx) {
  if (FrameRecord* f = currentFrame(ctx)) f->sandbox = 1;
}

const char* localVariableName(EngineContext* ctx, int32_t i) {
  int32_t index = ctx->frameIndex;
  if (index < 0 || i < 0) return nullptr;
  // The innermost frame with variables, or the base workspace.
  for (;;) {
    const FrameRecord* f = frameAt(ctx, index);
    if (f->variableCount >= 1 || isBaseWorkspaceFrame(f)) break;
    const int32_t previous = previousFrameIndex(ctx, index);
    if (previous < 0) break;
    index = previous;
  }
  const char* name = frameVariableName(ctx, frameAt(ctx, index), i);
  return name && name[0] != 0 ? name : nullptr;
}

const char* frameVariableName(EngineContext* ctx, const FrameRecord* f, int32_t i) {
  if (i < 0) return nullptr;
  const int32_t where = f->namesPosition;
  if (where > 0) {
    if (i >= f->variableCount || int64_t(where) + 16 * (int64_t(i) + 1) > ctx->codeWords) return nullptr;
    return reinterpret_cast<const char*>(ctx->codeArea + where) + kSlotNameBytes * int64_t(i);
  }
  if (where <= -2) {
    const int64_t byte = -int64_t(where);
    if (i >= f->variableCount || byte + kSlotNameBytes * (int64_t(i) + 1) > 8 * int64_t(ctx->dataCapacity))
      return nullptr;
    return reinterpret_cast<const char*>(ctx->dataBase) + byte + kSlotNameBytes * int64_t(i);
  }
  if (where == 0 && f->namedSlots > 0) {
    if (i >= f->namedSlots) return nullptr;
    return frameSlotNames(f) + kSlotNameBytes * int64_t(i);
  }
  return nullptr;
}

int32_t copyLocalVariableName(EngineContext* ctx, int32_t i, char* buffer) {
  const char* name = localVariableName(ctx, i);
  if (!buffer) return 0;
  const int32_t len = name ? int32_t(strnlen(name, kSlotNameBytes)) : 0;
  if (len > 0) std::memcpy(buffer, name, size_t(len));
  buffer[len] = 0;
  return len;
}

int32_t opNargin(EngineContext* ctx, int32_t which) {
  int32_t n = 0;
  if (const FrameRecord* f = currentFrame(ctx)) n = which == 0 ? f->nargin : f->nargout;
  return pushRealScalar(ctx, n > 0 ? double(n) : 0.0);
}

int32_t namedFunctionArgCount(EngineContext* ctx, int32_t library, bool wantOutputs) {
  if (valuesAvailable(ctx) < 1) return stIllegal;
  int32_t in = 0, out = 0;
  int32_t st = functionValueArgCounts(ctx, 0, 0, library, &in, &out);
  if (st != stOk) return st;
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, double(wantOutputs ? out : in));
}

// ---------------------------------------------------------------------------
// Interrupts

void runOnAbortHooks(EngineContext* ctx) {
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, "+onabort", nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, "+onabort", row, 0, nullptr))
    (void)callAbortHook(ctx, row);  // a hook's answer does not keep the other hooks from running
}

bool pollInterrupt(EngineContext* ctx) {
  if (!ctx->abortPoll || !ctx->abortPoll(ctx->abortPollArg)) return false;
  runOnAbortHooks(ctx);
  if (!ctx->interruptEntersDebug) return true;
  const bool answer = ctx->interruptDeferred != 0;
  ctx->interruptDeferred = answer ? 0 : 1;
  return answer;
}

int32_t handleHalt(EngineContext* ctx) {
  ctx->interruptDeferred = 0;
  if (!ctx->abortPoll || !ctx->abortPoll(ctx->abortPollArg)) return stSuspended;
  runOnAbortHooks(ctx);
  if (!ctx->interruptEntersDebug) return stHalted;
  if (FrameRecord* f = currentFrame(ctx)) f->debugMode = 2;
  return stDebugging;
}
