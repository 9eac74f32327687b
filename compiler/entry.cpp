#include "compiler/entry.h"

#include <algorithm>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/lexer.h"
#include "compiler/library.h"
#include "compiler/parser.h"
#include "engine/builtin.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/stack.h"
#include "engine/varops.h"

namespace {

// Grows by this many slots the first time, then by 16 more at each retry.
constexpr int32_t kSlotGrowthStep = 16;
// The growth of a variable table leaves this many descriptor words free.
constexpr int32_t kDescriptorReserve = 1024;

inline bool validBlock(EngineContext* ctx, int32_t b) { return b > 0 && b < ctx->heapCells; }

// Reports an error of the command line on descriptor 2: a pending error is
// committed as the last error and printed; otherwise the code's text is
// printed and stored (the stale last error is given up first, so that the
// text printed is this code's).
void reportError(EngineContext* ctx, int32_t code) {
  const bool pending = validBlock(ctx, ctx->pendingError);
  commitError(ctx);
  printError(ctx, code, !pending);
}

// A global link keeps its slot number (word 10 of the block); slots that
// move keep it true.
void renumberLink(EngineContext* ctx, int32_t block, int32_t slot) {
  if (!validBlock(ctx, block) || variableBlockCells(ctx, block) < 6) return;
  auto* w = reinterpret_cast<int32_t*>(heapBlock(ctx, block));
  if (w[0] & vfLink) w[10] = slot;
}

// The base workspace's table keeps the names that hold a value, and "ans"
// when it is the first name.
void compactWorkspace(EngineContext* ctx, FrameRecord* f) {
  const int32_t count = std::min(f->variableCount, f->namedSlots);
  int32_t* slots = frameSlots(f);
  char* names = frameSlotNames(f);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const bool keep = validBlock(ctx, slots[i]) || (i == 0 && std::strncmp(names, "ans", kSlotNameBytes) == 0);
    if (!keep) continue;
    if (kept != i) {
      slots[kept] = slots[i];
      std::memcpy(names + kSlotNameBytes * kept, names + kSlotNameBytes * i, kSlotNameBytes);
      renumberLink(ctx, slots[kept], kept);
    }
    ++kept;
  }
  for (int32_t i = kept; i < count; ++i) {
    slots[i] = -1;
    std::memset(names + kSlotNameBytes * i, 0, kSlotNameBytes);
  }
  f->variableCount = kept;
}

// Gives the frame at index `step` free named slots (fewer when the
// descriptor stack cannot hold them). The values above the frame are
// dropped. False when no slot could be added although some were needed.
bool growSlots(EngineContext* ctx, int32_t index, int32_t step) {
  FrameRecord* f = frameAt(ctx, index);
  const int32_t capacity = f->namedSlots;
  const int32_t count = f->variableCount;
  if (capacity - count >= step) return true;
  int32_t wanted = count + step;
  const int64_t limit = (int64_t(ctx->descCapacity) - kDescriptorReserve - index - kFrameWords) / kNamedSlotWords;
  if (wanted > limit) wanted = int32_t(std::max<int64_t>(limit, 0));
  if (wanted <= capacity) return false;
  if (ctx->frameIndex == index) {
    const int32_t values = frameValueCount(ctx);
    if (values > 0) dropValues(ctx, 0, values);
  }
  int32_t* slots = frameSlots(f);
  char* oldNames = reinterpret_cast<char*>(slots + capacity);
  char* newNames = reinterpret_cast<char*>(slots + wanted);
  std::memmove(newNames, oldNames, size_t(kSlotNameBytes) * size_t(capacity));
  for (int32_t i = capacity; i < wanted; ++i) slots[i] = -1;
  std::memset(newNames + size_t(kSlotNameBytes) * size_t(capacity), 0,
              size_t(kSlotNameBytes) * size_t(wanted - capacity));
  f->namedSlots = wanted;
  ctx->descUsed = index + kFrameWords + kNamedSlotWords * wanted;
  return true;
}

// Inserts "ans" as variable 0 (unset) when there is room and it is absent.
void insertAns(FrameRecord* f) {
  const int32_t capacity = f->namedSlots;
  const int32_t count = f->variableCount;
  char* names = frameSlotNames(f);
  if (count >= capacity || findVariableName(names, count, "ans", 3) >= 0) return;
  int32_t* slots = frameSlots(f);
  std::memmove(slots + 1, slots, sizeof(int32_t) * size_t(count));
  std::memmove(names + kSlotNameBytes, names, size_t(kSlotNameBytes) * size_t(count));
  slots[0] = -1;
  std::memset(names, 0, kSlotNameBytes);
  std::memcpy(names, "ans", 3);
  f->variableCount = count + 1;
}

bool isBottomWorkspace(EngineContext* ctx) {
  const FrameRecord* f = currentFrame(ctx);
  return f && f->previousDistance < 0 && isBaseWorkspaceFrame(f);
}

// Skips blanks, comments and line ends from the start of the text.
int32_t skipToContent(EngineContext* ctx, const char* text, int32_t length) {
  int32_t pos = 0;
  while (pos < length) {
    const int32_t before = pos;
    skipBlanks(ctx, text, length, &pos, false, nullptr);
    if (pos == before) break;
  }
  return pos;
}

}  // namespace

bool readfnHookRegistered(EngineContext* ctx) {
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, "+readfn", nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, "+readfn", row, 0, nullptr))
    if (entryHasFunction(row)) return true;
  return false;
}


namespace {

// The current frame is stopped in the debugger: typed lines run above it.
bool stoppedHere(EngineContext* ctx) {
  const FrameRecord* f = currentFrame(ctx);
  return f && f->resumeKind != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// executeCommandLine

int32_t executeCommandLine(EngineContext* ctx, const char* text, int32_t length, bool keepAns) {
  // A name left by an earlier error must not be shown with this command's.
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  if (!text || length < 0) length = 0;
  if (!text) text = "";

  int32_t library = 0;
  if (stoppedHere(ctx)) {
    if (skipToContent(ctx, text, length) >= length) {
      text = "dbstep";
      length = 6;
    }
    library = currentFrame(ctx)->library;
  } else {
    // A blank line steps a held language thread; other lines run as usual.
    if (debuggerHoldsThread(ctx) && skipToContent(ctx, text, length) >= length) {
      text = "dbstep";
      length = 6;
    }
    int32_t cli = -1;
    int32_t st = addLibraryEntry(ctx, kCommandLineLibrary, 4, true, &cli);
    if (st == stOk) {
      st = loadSourceLibrary(ctx, cli, text, length, 1, false, false);
      if (st == stOk || st == stExpectedFunHeader) st = processUseLines(ctx, 0, text, length, 1, false, true);
    }
    if (st != stOk && st != stExpectedFunHeader) {
      reportError(ctx, st);
      return st;
    }
    st = defineFunctionsInText(ctx, cli, text, length, 1, true, true);
    if (st != stOk && st != stFunNotFound) {
      reportError(ctx, st);
      return st;
    }
    // "_cli" becomes the newest library of library 0's use list.
    static const char kUseCli[] = "use _cli";
    st = loadSourceLibrary(ctx, 0, kUseCli, 8, 1, false, false);
    if (st != stOk) {
      if (!validBlock(ctx, ctx->pendingError)) {
        char message[124];
        int32_t n = 0;
        errorText(ctx, st, false, message, sizeof message, &n);
        (void)storeError(ctx, st, message, n, false);  // the code stands even when its message cannot be stored
      }
      reportError(ctx, st);
      return st;
    }
    library = 0;
  }

  int32_t st = evaluateText(ctx, text, length, 0, false, false, library, false, true, keepAns, true, false);
  if (st == stOk) {
    ctx->errorCode = 0;
    return stSuspended;
  }
  if (ctx->errorFunction < 0 && ctx->errorLine <= 0) setErrorLocation(ctx, st, 0);
  unwindFrames(ctx, -1);
  if (st == stDebugging) return st;
  if (st == stSuspended) {
    ctx->errorCode = 0;
    return st;
  }
  reportError(ctx, st);
  unwindFrames(ctx, -1);
  return st;
}

// ---------------------------------------------------------------------------
// evaluateText

int32_t evaluateText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout, bool listInput,
                     bool sandboxOutput, int32_t library, bool newFrame, bool compilePending, bool keepAns,
                     bool skipDefinitions, bool savePosition) {
  if (!text || length < 0) length = 0;
  if (!text) text = "";
  const CodePosition saved = ctx->pc;
  const int32_t frameOutputs = sandboxOutput ? 1 : nargout;

  if (newFrame) {
    int32_t st = callUserFunction(ctx, savePosition ? &saved : nullptr, nullptr, library, 0, frameOutputs, 0, false,
                                  listInput, false);
    if (st != stOk) {
      clearCodePosition(ctx);
      return st;
    }
  }
  const int32_t ownFrame = newFrame ? ctx->frameIndex : -1;
  const bool allowUnknownNames = !compilePending || readfnHookRegistered(ctx);

  int32_t codeLength = 0;
  int32_t codeTop = 0;  // data-stack unit where the code lies
  int32_t reserved = 0;
  for (int32_t step = kSlotGrowthStep;; step += kSlotGrowthStep) {
    // The table to compile against.
    const bool base = !newFrame && isBottomWorkspace(ctx);
    const int32_t owner = base ? ctx->frameIndex : ownFrame;
    bool exhausted = false;
    int32_t lender = -1;  // another frame whose free slots take new variables
    char* names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    if (owner >= 0) {
      if (base) compactWorkspace(ctx, frameAt(ctx, owner));
      exhausted = !growSlots(ctx, owner, step);
      FrameRecord* f = frameAt(ctx, owner);
      if (newFrame && keepAns) insertAns(f);
      names = frameSlotNames(f);
      count = f->variableCount;
      capacity = f->namedSlots;
    } else {
      for (int32_t index = ctx->frameIndex; index >= 0; index = previousFrameIndex(ctx, index)) {
        FrameRecord* f = frameAt(ctx, index);
        const bool namedSlots = f->namedSlots > 0 && f->namesPosition == 0;
        if (f->variableCount > 0 || f->functionId >= 0 || namedSlots) {
          names = frameNames(ctx, f);
          count = names ? f->variableCount : 0;
          // A frame that keeps its names beside its slots (the base
          // workspace, a sandbox) takes new variables into its free slots;
          // it cannot grow while frames lie above it.
          if (names && namedSlots) {
            capacity = f->namedSlots;
            lender = index;
          }
          break;
        }
      }
    }

    if (!descriptorWordRoom(ctx, int64_t(length) + kFrameWords, srMayFill)) {
      clearCodePosition(ctx);
      return stStackOverflow;
    }
    if (!newFrame) {
      int32_t st = callUserFunction(ctx, savePosition ? &saved : nullptr, nullptr, library, 0, frameOutputs, 0,
                                    false, false, false);
      if (st != stOk) {
        clearCodePosition(ctx);
        return st;
      }
    }

    // The code goes to the data-stack top, in half of the free space.
    codeTop = ctx->dataTop;
    reserved = (ctx->dataCapacity - ctx->dataTop) / 2;
    ctx->pc = CodePosition{};
    ctx->pc.kind = crStack;
    ctx->pc.offset = 8 * codeTop;
    ctx->dataTop += reserved;
    ctx->errorFunction = -1;
    const int32_t codeCapacity = std::max(4 * reserved - 1, 0);
    int32_t varCount = count;
    int32_t st = compileSource(ctx, library, text, length, false,
                               reinterpret_cast<ORVInstr*>(ctx->dataBase + codeTop), codeCapacity, &codeLength,
                               names, &varCount, capacity, -1, 1, sandboxOutput ? 0 : nargout, nullptr, keepAns,
                               allowUnknownNames, skipDefinitions, false);
    ctx->dataTop -= reserved;
    if (st == stOk) {
      if (owner >= 0) frameAt(ctx, owner)->variableCount = varCount;
      if (lender >= 0) frameAt(ctx, lender)->variableCount = varCount;
      if (sandboxOutput) {
        auto* code = reinterpret_cast<ORVInstr*>(ctx->dataBase + codeTop);
        if (codeLength < 1 || code[codeLength - 1] != RUX_op_retexpr) {
          clearCodePosition(ctx);
          return stIllegal;
        }
        if (codeLength + 1 > codeCapacity) {
          clearCodePosition(ctx);
          return stCodeOverflow;
        }
        code[codeLength - 1] = ORVInstr(RUX_op_var2struct);
        code[codeLength++] = ORVInstr(RUX_op_retexpr);
      }
      break;
    }
    if (base) unwindFrames(ctx, 0);
    if (st == stVarTableOverflow && owner >= 0 && !exhausted) continue;
    clearCodePosition(ctx);
    return st;
  }

  // The block becomes the frame's first value.
  const int32_t units = (2 * codeLength + 7) / 8;
  if (!descriptorRoom(ctx, 1, srMayFill)) {
    clearCodePosition(ctx);
    return stStackOverflow;
  }
  writeDescriptor(ctx, 0, 1, units);  // the descriptor of the code block
  ctx->dataTop = codeTop + units;
  currentFrame(ctx)->codeOnStack = 1;

  if (compilePending) {
    int32_t st = compilePendingFunctions(ctx, false);
    if (st != stOk && st != stFunNotFound) {
      ctx->descUsed -= 3;
      ctx->dataTop = codeTop;
      currentFrame(ctx)->codeOnStack = 0;
      clearCodePosition(ctx);
      return st;
    }
  }
  return stOk;
}
