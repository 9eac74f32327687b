#include "engine/vm.h"

#include <array>
#include <cstring>
#include <utility>

#include "compiler/compile.h"
#include "engine/builtin.h"
#include "engine/calls.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/loops.h"
#include "engine/opfunctions.h"
#include "engine/refops.h"
#include "engine/scalarfast.h"
#include "engine/stack.h"
#include "engine/threads.h"
#include "engine/typed.h"
#include "engine/varops.h"
#include "engine/views.h"
#include "engine/wiring.h"

// ---------------------------------------------------------------------------
// Code positions

const ORVInstr* codePositionToPointer(EngineContext* ctx) {
  const uint8_t* base;
  switch (ctx->pc.kind) {
    case crFunctionTable: base = reinterpret_cast<const uint8_t*>(ctx->codeArea); break;
    case crStack: base = reinterpret_cast<const uint8_t*>(ctx->dataBase); break;
    case crVariable: base = reinterpret_cast<const uint8_t*>(ctx->heapBase); break;
    case crStatic: base = reinterpret_cast<const uint8_t*>(ctx->staticCode); break;
    default: return nullptr;
  }
  if (!base) return nullptr;
  return reinterpret_cast<const ORVInstr*>(base + ctx->pc.offset);
}

void pointerToCodePosition(EngineContext* ctx, const ORVInstr* p) {
  const uint8_t* base;
  switch (ctx->pc.kind) {
    case crFunctionTable: base = reinterpret_cast<const uint8_t*>(ctx->codeArea); break;
    case crStack: base = reinterpret_cast<const uint8_t*>(ctx->dataBase); break;
    case crVariable: base = reinterpret_cast<const uint8_t*>(ctx->heapBase); break;
    case crStatic: base = reinterpret_cast<const uint8_t*>(ctx->staticCode); break;
    default: return;
  }
  if (!base || !p) return;
  ctx->pc.offset = int32_t(reinterpret_cast<const uint8_t*>(p) - base);
}

// ---------------------------------------------------------------------------
// Dispatch table

namespace {

int32_t opNotSupported(EngineContext*, VmStep*) { return stNotSupported; }

// nargin and nargout: of the running frame, or with one input of the function
// value on top (its declared counts).
int32_t opNarginOpcode(EngineContext* ctx, VmStep* s) {
  const bool outputs = s->opcode == RUX_op_nargout;
  if (s->operands[0] == 0) return opNargin(ctx, outputs ? 1 : 0);
  const int32_t library = ctx->frameIndex >= 0 ? currentFrame(ctx)->library : -1;
  return namedFunctionArgCount(ctx, library, outputs);
}

OpcodeDispatch buildDispatch() {
  OpcodeDispatch t;
  for (OpcodeHandler& h : t.handler) h = &opNotSupported;
  for (bool& r : t.readsViews) r = false;
  for (uint8_t& a : t.scalarArithmetic) a = 0;
  for (uint8_t& c : t.scalarComparison) c = 0;
  // The light instructions of the loop: pop drops a view as any value, and
  // nop, stmtinfo and setcatch leave the values alone.
  t.readsViews[RUX_op_nop] = true;
  t.readsViews[RUX_op_pop] = true;
  wireOpcodeHandlers(&t);
  t.handler[RUX_op_nargin] = &opNarginOpcode;
  t.handler[RUX_op_nargout] = &opNarginOpcode;
  // -calllocal has no handler.
  t.handler[RUX_op_calllocal] = &opNotSupported;
  return t;
}

}  // namespace

const OpcodeDispatch& opcodeDispatch() {
  static const OpcodeDispatch table = buildDispatch();
  return table;
}

// ---------------------------------------------------------------------------
// Names

const char* opcodeFunctionName(int32_t opcode) { return opcodeFunctionNameFromTable(opcode); }

// ---------------------------------------------------------------------------
// The loop

namespace {

enum class Next { Restart, Fetch, Return };

struct Machine {
  EngineContext* ctx;
  bool yield;
  const ORVInstr* ip = nullptr;   // next instruction to fetch
  const ORVInstr* cur = nullptr;  // instruction being executed
  int32_t answer = 0;
  // The frame walk's answer (variableFrameIndex) for the machine's scalar
  // steps, -1 when not known. The scalar steps and the light instructions
  // push, pop, assign and jump and change no frame, so the answer is kept
  // while only they run; every other instruction forgets it before it runs
  // (any of them may call, return, switch threads, compile or clear), and so
  // does every restart of the loop.
  int32_t varFrame = -1;
};

// Every answer clears `running`, unless a nested run (flag byte set) answers
// to the run that called it.
int32_t leave(EngineContext* ctx, int32_t status) {
  if (ctx->pc.flag == 0) ctx->running = 0;
  // Nothing outside the loop sees a view (best effort: the loop always
  // leaves between instructions that have none).
  if (viewsAlive(ctx)) (void)materializeViews(ctx);
  return status;
}

bool inLanguageThread(EngineContext* ctx) { return ctx->currentThread != 0; }

// The profiler's clock (the host timer's second state), read and restarted.
double readProfileClock(EngineContext* ctx) {
  return ctx->hostTimer(static_cast<uint8_t*>(ctx->timerState) + ctx->timerStateSize, 1, 1);
}

// Whether the profiler counts and a line of the profiled function is running.
bool profiledLineRunning(EngineContext* ctx) {
  return ctx->profiling && ctx->profileCurrentLine >= 0 && ctx->profileCurrentLine < ctx->profileLineCount;
}

// Adds dt to the running line (profiler table in the heap).
void addToProfiledLine(EngineContext* ctx, double dt) {
  double* times = reinterpret_cast<double*>(heapBlock(ctx, ctx->profileTimes));
  times[ctx->profileCurrentLine] += dt;
}

// Charge the running line of the profiled function as its frame returns.
void chargeProfiledLine(EngineContext* ctx) {
  FrameRecord* f = currentFrame(ctx);
  if (!f || ctx->profileTimes <= 0 || ctx->profiledFunction != f->functionId) return;
  if (profiledLineRunning(ctx) && ctx->hostTimer && ctx->timerState) addToProfiledLine(ctx, readProfileClock(ctx));
  ctx->profileCurrentLine = -1;
}

// The name of the instruction that failed, as errors show it: the operator
// or function name of an opcode, the row name of a built-in.
void nameFailingInstruction(EngineContext* ctx, const ORVInstr* instr) {
  if (!instr || ctx->errorName[0] != 0) return;
  char name[32] = {};
  opcodeName(ctx, *instr, true, name);
  name[31] = 0;
  std::memcpy(ctx->errorName, name, sizeof name);
}

// The overload dispatch: an array class may be converted to double and the
// instruction run again; an extension class may implement the operation as
// a method row. Answers 0 when the instruction was handled (m.ip set), else
// the status that stands.
int32_t overloadDispatch(Machine& m, int32_t e) {
  EngineContext* ctx = m.ctx;
  const ORVInstr* instr = m.cur;
  if (!instr) return e;
  // Objects of user classes: the class's method, called by name.
  bool applies = false;
  const int32_t userStatus = dispatchUserClassMethod(ctx, instr, e, &applies);
  if (applies) {
    if (userStatus != stOk) return userStatus;
    m.ip = codePositionToPointer(ctx);
    return stOk;
  }
  // Values of extension kinds: the index methods of their rows.
  const int32_t extensionStatus = dispatchExtensionIndexMethod(ctx, instr, e, &applies);
  if (applies) {
    if (extensionStatus != stOk) return extensionStatus == stSuspended ? e : extensionStatus;
    ctx->errorName[0] = 0;
    m.ip = codePositionToPointer(ctx);
    return stOk;
  }
  // A registered built-in (opcode 300 + k) that refused an object may have
  // a method of the same name in the object's class; its own arguments are
  // never converted.
  const bool builtinRow = *instr >= kFirstBuiltinOpcode;
  if (*instr < 0 || (*instr >= kOpcodeCount && !builtinRow)) return e;
  int32_t n = 0, outs = 0;
  // The display instructions show the value on top: an extension object is
  // shown by its class's disp method, called with no output.
  const bool display = *instr == RUX_op_show || *instr == RUX_op_showvar || *instr == RUX_op_setshowvar ||
                       *instr == RUX_op_showwithvarname;
  if (display) n = 1;
  else if (opcodeArgCounts(instr, &n, &outs) != stOk) return e;
  if (n <= 0 || 3 * n > ctx->descUsed) return e;
  // The kind of the first typed block among the inputs, deepest first.
  int32_t kind = 0;
  for (int32_t d = n - 1; d >= 0 && kind == 0; --d) {
    const ValueHeader* h = valueHeaderAt(ctx, d);
    if (h->flags & vfList) {
      if (isObjectKind(h->w2)) {
        // Methods of user classes are called by name through the function
        // table; without a method the operation stands undefined.
        return e;
      }
    } else if (h->flags == vfTyped) {
      kind = h->w2;
    }
  }
  // Text before an extension object is its operand as it stands (decimal
  // text beside a long integer), not characters to convert to doubles.
  for (int32_t d = n - 1; d >= 0 && kind == bkCharArray; --d) {
    const ValueHeader* h = valueHeaderAt(ctx, d);
    if (h->flags == vfTyped && h->w2 >= bkFirstExtension) kind = h->w2;
  }
  // Only an extension object changes how a value is shown.
  if (display && kind < bkFirstExtension) return e;
  if (!builtinRow && (kind == bkNumericArray || kind == bkCharArray || kind == bkLogicalArray)) {
    uint8_t changed = 0;
    int32_t st = convertToFloat(ctx, -n, 0, &changed);
    if (st != stOk && st != stWrongType) return st;
    if (!changed) return e;
    m.ip = instr;  // run the instruction again on doubles
    return stOk;
  }
  if (kind < bkFirstExtension) return e;
  const BuiltinEntry* refused = builtinRow ? builtinEntryAt(ctx, *instr - kFirstBuiltinOpcode) : nullptr;
  const char* method = builtinRow ? (refused ? refused->name : nullptr) : opcodeFunctionName(*instr);
  if (!method) return e;
  if (const BuiltinEntry* row = findExtensionMethod(ctx, kind, method, n, outs)) {
    int32_t st = checkSandboxedEntry(ctx, row);
    if (st != stOk) return st;
    m.ip = instr + instructionLength(instr);
    pointerToCodePosition(ctx, m.ip);
    st = callBuiltinEntry(ctx, row, n, outs);
    if (st != stOk) return st == stSuspended ? e : st;
    ctx->errorName[0] = 0;
    m.ip = codePositionToPointer(ctx);
    return stOk;
  }
  return e;
}

// Error path: store and commit the error, continue at a catch, or answer it.
Next errorPath(Machine& m, int32_t e) {
  EngineContext* ctx = m.ctx;
  // The overloads and the catch see the operands as copies. When they do not
  // fit the views stay; the unwinding that follows removes them.
  if (viewsAlive(ctx)) (void)materializeViews(ctx);
  if (ctx->errorFunction < 0 && ctx->errorLine < 1) setErrorLocation(ctx, e, 0);
  if (e != stUser && e != stHalted) nameFailingInstruction(ctx, m.cur);
  if (isVariableTypeError(e) || e == stWrongTypeArg) {
    int32_t st = overloadDispatch(m, e);
    if (st == stOk) return Next::Restart;
    e = st;
  }
  if (ctx->pendingError < 0) {
    char text[124];
    int32_t len = 0;
    errorText(ctx, e, true, text, sizeof text, &len);
    (void)storeError(ctx, e, text, len, false);  // the code stands even when its message cannot be stored
  }
  commitError(ctx);
  if (e != stHalted) {
    CodePosition at{};
    if (unwindToCatch(ctx, e == stSecViolation || e == stSecViolationGlobal, &at)) {
      ctx->pc = at;
      m.ip = codePositionToPointer(ctx);
      return Next::Restart;
    }
  }
  chargeProfiledLine(ctx);
  ctx->pc.kind = crUndef;
  if (e != stInterrupted) printErrorTrace(ctx, e);
  if (e == stHalted) {
    // The break keys stop the whole program: every language thread and the
    // command line's code.
    removeAllThreads(ctx);
    ctx->pc.kind = crUndef;
  } else if (inLanguageThread(ctx)) {
    // Any other error ends its own thread only; the command line's code goes
    // on when it has some.
    removeThread(ctx, ctx->currentThread);
    if (ctx->pc.kind != crUndef) {
      m.ip = codePositionToPointer(ctx);
      return Next::Restart;
    }
  }
  m.answer = leave(ctx, e);
  return Next::Return;
}


// A stop in the base thread keeps this much of the descriptor stack (words)
// and of the data stack (units) free for the commands typed while it lasts,
// dbquit among them; with less, the stop fails with stackOverflow or
// dataOverflow instead, so that a stop can never leave an engine in which
// nothing can be typed.
constexpr int32_t kStopCommandWords = 256;
constexpr int32_t kStopCommandUnits = 64;

// A stop for the debugger: the frame keeps the position to resume at
// (resumeKind, resumeOffset) and the machine answers stDebugging until a
// debugger command releases it. A language thread that stops is held, not
// removed: its position is cleared so that the scheduler passes it over until
// dbcont, dbstep or dbquit releases it, and the base thread goes on with its
// own code when it has some (a command typed before the stop is not lost).
Next stopForDebugger(Machine& m, FrameRecord* f, const ORVInstr* resume) {
  EngineContext* ctx = m.ctx;
  if (!inLanguageThread(ctx)) {
    if (!descriptorWordRoom(ctx, kStopCommandWords, srMayFill)) return errorPath(m, stStackOverflow);
    if (!dataRoom(ctx, kStopCommandUnits, srMayFill)) return errorPath(m, stDataOverflow);
  }
  pointerToCodePosition(ctx, resume);
  f->resumeKind = ctx->pc.kind;
  f->resumeOffset = ctx->pc.offset;
  if (inLanguageThread(ctx)) {
    ctx->pc.kind = crUndef;
    switchThread(ctx, 0);
    if (ctx->pc.kind != crUndef) {
      m.ip = codePositionToPointer(ctx);
      return Next::Restart;
    }
  }
  ctx->errorCode = stDebugging;
  m.answer = leave(ctx, stDebugging);
  return Next::Return;
}

// The steering statuses and errors after an instruction.
Next handleStatus(Machine& m, int32_t s) {
  EngineContext* ctx = m.ctx;
  for (;;) {
    switch (s) {
      case stYield: {
        m.ip = m.cur + instructionLength(m.cur);
        if (suspendAndSwitch(ctx, &m.ip)) {
          m.answer = leave(ctx, 0);
          return Next::Return;
        }
        if (inLanguageThread(ctx)) return Next::Restart;
        s = handleHalt(ctx);
        if (s == stSuspended) {
          pointerToCodePosition(ctx, m.ip);
          m.answer = leave(ctx, stSuspended);
          return Next::Return;
        }
        continue;
      }
      case stWaitInput:
      case stRetryLater: {
        m.ip = m.cur;
        if (inLanguageThread(ctx)) {
          // A language thread waiting for input retries later like one that
          // waits for anything else: it is not removed.
          pointerToCodePosition(ctx, m.ip);
          switchThread(ctx, 0);
          m.answer = leave(ctx, stSuspended);
          return Next::Return;
        }
        if (s == stWaitInput) {
          pointerToCodePosition(ctx, m.ip);
          m.answer = leave(ctx, stWaitInput);
          return Next::Return;
        }
        // The break keys are asked before the turn passes to a language
        // thread: when every thread waits as well (a semaphore that nobody
        // will unlock), the turns go round without any other place that
        // would ask them.
        if (ctx->firstThread != 0) {
          const int32_t h = handleHalt(ctx);
          if (h != stSuspended) {
            s = h;
            continue;
          }
        }
        if (suspendAndSwitch(ctx, &m.ip)) {
          m.answer = leave(ctx, 0);
          return Next::Return;
        }
        if (inLanguageThread(ctx)) return Next::Restart;
        s = handleHalt(ctx);
        if (s == stSuspended) {
          pointerToCodePosition(ctx, m.ip);
          ctx->idleTurn = 1;
          m.answer = leave(ctx, stSuspended);
          return Next::Return;
        }
        continue;
      }
      case stSuspended: {
        s = handleHalt(ctx);
        if (s == stSuspended) {
          pointerToCodePosition(ctx, m.ip);
          if (inLanguageThread(ctx)) switchThread(ctx, 0);
          m.answer = leave(ctx, stSuspended);
          return Next::Return;
        }
        if (s == stOk) return Next::Restart;
        continue;
      }
      case stDebugging: {
        // A built-in (dbhalt) or the interrupt key stops a stepping frame
        // after the instruction, as a stop at a line does.
        FrameRecord* f = currentFrame(ctx);
        if (f && f->debugMode >= 2) return stopForDebugger(m, f, m.ip);
        if (inLanguageThread(ctx)) removeThread(ctx, ctx->currentThread);
        m.answer = leave(ctx, stDebugging);
        return Next::Return;
      }
      case stOk: return Next::Restart;
      default: return errorPath(m, s);
    }
  }
}

// The end of a turn while language threads exist. The break keys are asked
// first: a run of the threads alone (the host's timer) has no other place
// where they would be. A run that does not yield (the timer's) then gives
// the host its turn back, so that a thread that never sleeps cannot keep it
// from its window: the next run lets the scheduler choose. Otherwise the
// scheduler chooses now.
Next endOfTurn(Machine& m) {
  EngineContext* ctx = m.ctx;
  const int32_t h = handleHalt(ctx);
  if (h != stSuspended) return handleStatus(m, h);
  if (!m.yield && inLanguageThread(ctx)) {
    pointerToCodePosition(ctx, m.ip);
    switchThread(ctx, 0);
    m.answer = leave(ctx, stSuspended);
    return Next::Return;
  }
  if (suspendAndSwitch(ctx, &m.ip)) {
    m.answer = leave(ctx, 0);
    return Next::Return;
  }
  return Next::Restart;
}

// Whether a backward jump while yielding ends the slice: a round trip to the
// host for every jump of a light loop would cost more than the loop, so the
// jumps are counted and the clock decides (a clock restarted since the last
// turn ends the slice too). The scheduler sees every jump while language
// threads exist, as their quantum is its to keep; so does the profiler, which
// reads its clock at every turn and must see the same turns as ever.
bool backJumpSliceOver(EngineContext* ctx) {
  if (ctx->firstThread != 0 || ctx->profileTimes > 0) return true;
  if (--ctx->backJumpCountdown > 0) return false;
  ctx->backJumpCountdown = kBackJumpsPerClockRead;
  if (!ctx->hostTimer || !ctx->timerState) return true;
  const double now = ctx->hostTimer(ctx->timerState, 0, 0);
  if (now >= ctx->backJumpTurnTime && now - ctx->backJumpTurnTime < kBackJumpSliceSeconds) return false;
  ctx->backJumpTurnTime = now;
  return true;
}

// A backward jump while yielding asks the host whether to stop.
Next backwardJump(Machine& m) {
  pointerToCodePosition(m.ctx, m.ip);
  int32_t s = handleHalt(m.ctx);
  if (s == stSuspended) {
    if (inLanguageThread(m.ctx)) switchThread(m.ctx, 0);
    m.answer = leave(m.ctx, stSuspended);
    return Next::Return;
  }
  return handleStatus(m, s);
}

// End of the code of the running thread (a null instruction pointer).
Next endOfCode(Machine& m) {
  EngineContext* ctx = m.ctx;
  ctx->pc.kind = crUndef;
  if (inLanguageThread(ctx)) {
    int32_t finished = ctx->currentThread;
    switchThread(ctx, 0);
    removeThread(ctx, finished);
    if (ctx->pc.kind != crUndef) {
      m.ip = codePositionToPointer(ctx);
      return Next::Restart;
    }
  }
  m.answer = leave(ctx, 0);
  return Next::Return;
}

int32_t opSetcatch(EngineContext* ctx, VmStep* s) {
  FrameRecord* f = currentFrame(ctx);
  if (!f) return stOk;
  int32_t offset = s->operands[0];
  if (offset <= 0) {
    f->catchKind = 0;
  } else {
    const ORVInstr* target = s->next + offset;
    CodePosition saved = ctx->pc;
    pointerToCodePosition(ctx, target);
    f->catchKind = ctx->pc.kind;
    f->catchOffset = ctx->pc.offset;
    ctx->pc = saved;
  }
  f->catchKeep = s->operands[1];
  return stOk;
}

// stmtinfo: the statement's function id and line; the profiler's line
// change; a stop when the frame steps in the debugger.
Next opStmtinfo(Machine& m, VmStep& s) {
  EngineContext* ctx = m.ctx;
  FrameRecord* f = currentFrame(ctx);
  const int32_t fn = s.operands[0], line = s.operands[1];
  if (f) {
    f->functionId = fn;
    f->line = line;
    if (ctx->profileTimes > 0 && ctx->profiledFunction == fn) {
      // The clock restarts at every line, counted or not.
      if (ctx->hostTimer && ctx->timerState) {
        const double dt = readProfileClock(ctx);
        if (profiledLineRunning(ctx)) addToProfiledLine(ctx, dt);
      }
      ctx->profileCurrentLine = line - ctx->profileFirstLine;
    }
    // (Code without a function id has no source line to trace.)
    if (fn >= 0 && (ctx->echoFunction == -2 || ctx->echoFunction == fn)) traceSourceLine(ctx, fn, line);
    // A breakpoint on this line stops a running frame.
    if (f->debugMode == 0 && ctx->breakpointsUsed > 0 && breakpointAt(ctx, fn, line)) f->debugMode = 2;
    if (f->debugMode > 0) writeDebugLine(ctx, fn, line);
    if (f->debugMode > 1) return stopForDebugger(m, f, s.next);
  }
  if (!ctx->switchPoll) ctx->switchPollArg = 1;
  m.ip = s.next;
  return Next::Fetch;
}

// The call of registered built-in w - 300.
int32_t callBuiltinByOpcodeWord(Machine& m) {
  EngineContext* ctx = m.ctx;
  const ORVInstr* instr = m.cur;
  if (*instr < kFirstBuiltinOpcode || ctx->tableCount == 0) return stNotSupported;
  const BuiltinEntry* row = nullptr;
  int32_t table = 0;
  int32_t st = prepareBuiltinCall(ctx, *instr - kFirstBuiltinOpcode, &row, &table);
  m.ip = instr + kBuiltinCallLength;
  if (st != stOk) return st;
  pointerToCodePosition(ctx, m.ip);
  st = callBuiltinEntry(ctx, row, instr[1], instr[2]);
  if (st == stOk || st == stSuspended || st == stDebugging) m.ip = codePositionToPointer(ctx);
  return st;
}

// Where a conditional jump (jumpiftrue or jumpiffalse at `jump`, its next
// instruction at `next`) goes on the condition: m.ip past it or at its
// target. True when that is a backward jump of a loop that ends the slice
// while yielding (the caller then takes backwardJump).
bool conditionalJump(Machine& m, const ORVInstr* jump, const ORVInstr* next, bool cond) {
  const int32_t w = *jump, offset = jump[1];
  m.ip = (cond == (w == RUX_op_jumpiftrue)) ? next + offset : next;
  return m.ip != next && offset < 0 && m.yield && w == RUX_op_jumpiffalse && backJumpSliceOver(m.ctx);
}

// ---------------------------------------------------------------------------
// Scalar steps
//
// The commonest instructions of scalar loops run in a loop of their own
// when their operands are plain real double scalars: getvar and setvar of a
// local scalar, the pushes of small constants, the arithmetic operators and
// comparisons the dispatch table marks (scalarArithmetic, scalarComparison),
// getcount over a double range, the jumps, and stmtinfo while no profiler,
// echo, breakpoint or debugger asks for its line. Each does what its handler
// or the general loop does (the same tests of room, the same IEEE
// operation, the same value left, the same slice test at a backward jump);
// anything else, a global among them, is left to the general loop. They
// run only while no language thread, view or queued call exists: none of
// them makes one, and without them the thread check after an instruction
// and the restart before the next have nothing to do. A comparison followed
// by a conditional jump takes the jump at once on its truth, without
// building the logical that the jump would pop.

// Slot k of the variable-owning frame, with the walk's answer kept in the
// machine; null when k has none.
inline int32_t* scalarStepSlot(Machine& m, int32_t k) {
  EngineContext* ctx = m.ctx;
  if (m.varFrame < 0) {
    m.varFrame = variableFrameIndex(ctx);
    if (m.varFrame < 0) return nullptr;
  }
  FrameRecord* f = frameAt(ctx, m.varFrame);
  if (k < 0 || k >= frameSlotCount(f)) return nullptr;
  return frameSlots(f) + k;
}

// Whether stmtinfo of function fn does nothing but record its line: no
// profiled function fn, no echo of its lines, no breakpoint and no debugger
// mode of the frame.
inline bool plainStatement(const EngineContext* ctx, const FrameRecord* f, int32_t fn) {
  return f && f->debugMode == 0 && ctx->breakpointsUsed <= 0 && !(ctx->profileTimes > 0 && ctx->profiledFunction == fn) &&
         !(fn >= 0 && (ctx->echoFunction == -2 || ctx->echoFunction == fn));
}

template <int32_t Opcode>
constexpr int32_t kLength = kFixedInstructionLengths[Opcode];
static_assert(kLength<RUX_op_pushvarrefget> == kLength<RUX_op_pushvarrefset> &&
              kLength<RUX_op_getvarindfromref> == kLength<RUX_op_setvarindfromref>);

// Data units the general path of x(i) needs at most: the reference (4), the
// subscript (1) and the element read (1), with a unit kept free.
constexpr int32_t kIndexStepUnits = 8;

// An arithmetic operator (ip) on two real scalars whose handler makes
// realScalarArithmetic(Selector); ip moves past it (and past the setvar
// that it serves). False, nothing changed, when the handler must run.
template <int32_t Selector>
inline bool arithmeticStep(Machine& m, const OpcodeDispatch& dispatch, const ORVInstr*& ip) {
  EngineContext* ctx = m.ctx;
  if (dispatch.scalarArithmetic[*ip] != Selector || !topTwoRealScalars(ctx) || pushRoom(ctx, 1, srMayFill) != stOk)
    return false;
  const double r = realScalarArithmetic(Selector, topScalar(ctx, 1), topScalar(ctx, 0));
  // A result that setvar assigns next goes into its variable at once.
  if (ip[1] == RUX_op_setvar) {
    const int32_t* slot = scalarStepSlot(m, ip[2]);
    if (slot && blockTakesScalar(ctx, *slot)) {
      uint64_t unit;
      std::memcpy(&unit, &r, sizeof unit);
      writeScalarToBlock(ctx, *slot, unit);
      ctx->dataTop -= 2;
      ctx->descUsed -= 6;
      ip += 1 + kLength<RUX_op_setvar>;
      return true;
    }
  }
  replaceTopTwoScalars(ctx, r);
  ip += 1;
  return true;
}

// What a comparison step did: nothing (its handler must run), its work (the
// scalar steps go on at ip), or a jump that ends the slice (the machine goes
// on as *next says).
enum class Step { kHandler, kDone, kLeave };

// A comparison (ip) on two real scalars whose handler makes
// compareRealScalars(Selector): ip moves past it, leaving the logical on
// top, or past the conditional jump that follows, which is taken at once.
template <int32_t Selector>
inline Step comparisonStep(Machine& m, const OpcodeDispatch& dispatch, const ORVInstr*& ip, Next* next) {
  EngineContext* ctx = m.ctx;
  if (dispatch.scalarComparison[*ip] != Selector || !topTwoRealScalars(ctx) ||
      pushRoom(ctx, kLogicalScalarUnits) != stOk)
    return Step::kHandler;
  const bool cond = compareRealScalars(Selector, topScalar(ctx, 1), topScalar(ctx, 0));
  const ORVInstr* jump = ip + 1;
  if (*jump != RUX_op_jumpiftrue && *jump != RUX_op_jumpiffalse) {
    replaceTopTwoScalarsWithLogical(ctx, cond);
    ip = jump;
    return Step::kDone;
  }
  ctx->dataTop -= 2;
  ctx->descUsed -= 6;
  m.cur = jump;
  if (conditionalJump(m, jump, jump + kLength<RUX_op_jumpiffalse>, cond)) {
    *next = backwardJump(m);
    return Step::kLeave;
  }
  ip = m.ip;
  return Step::kDone;
}

// The scalar step of each opcode (a dense numbering, so that the loop's
// switch is one table jump).
enum class ScalarOp : uint8_t {
  kNone, kGetvar, kSetvar, kPush01, kPushrealint, kGetcount, kVarref, kStmtinfo, kJump, kJumpIf,
  kPlus, kMinus, kTimes, kDivide, kLeftDivide, kRem, kMod, kEq, kNe, kLt, kGt, kLe, kGe,
};
constexpr std::array<ScalarOp, kOpcodeCount> kScalarOps = [] {
  std::array<ScalarOp, kOpcodeCount> t{};
  const std::pair<int32_t, ScalarOp> rows[] = {
      {RUX_op_getvar, ScalarOp::kGetvar},       {RUX_op_setvar, ScalarOp::kSetvar},
      {RUX_op_push0, ScalarOp::kPush01},        {RUX_op_push1, ScalarOp::kPush01},
      {RUX_op_pushrealint, ScalarOp::kPushrealint}, {RUX_op_getcount, ScalarOp::kGetcount},
      {RUX_op_pushvarrefget, ScalarOp::kVarref}, {RUX_op_pushvarrefset, ScalarOp::kVarref},
      {RUX_op_stmtinfo, ScalarOp::kStmtinfo},   {RUX_op_jump, ScalarOp::kJump},
      {RUX_op_jumpiftrue, ScalarOp::kJumpIf},   {RUX_op_jumpiffalse, ScalarOp::kJumpIf},
      {RUX_op_plus, ScalarOp::kPlus},           {RUX_op_minus, ScalarOp::kMinus},
      {RUX_op_times, ScalarOp::kTimes},         {RUX_op_mtimes, ScalarOp::kTimes},
      {RUX_op_rdivide, ScalarOp::kDivide},      {RUX_op_mrdivide, ScalarOp::kDivide},
      {RUX_op_ldivide, ScalarOp::kLeftDivide},  {RUX_op_mldivide, ScalarOp::kLeftDivide},
      {RUX_op_rem, ScalarOp::kRem},             {RUX_op_mod, ScalarOp::kMod},
      {RUX_op_eq, ScalarOp::kEq},               {RUX_op_ne, ScalarOp::kNe},
      {RUX_op_lt, ScalarOp::kLt},               {RUX_op_gt, ScalarOp::kGt},
      {RUX_op_le, ScalarOp::kLe},               {RUX_op_ge, ScalarOp::kGe},
  };
  for (const auto& [op, step] : rows) t[size_t(op)] = step;
  return t;
}();

// Runs scalar steps from m.ip. False when the instruction at m.ip (m.ip
// updated, nothing of it done) is the general loop's; true when the loop
// goes on as *next says (a backward jump that ended the slice).
bool runScalarSteps(Machine& m, const OpcodeDispatch& dispatch, Next* next) {
  EngineContext* ctx = m.ctx;
  const ORVInstr* ip = m.ip;
  // Nothing here changes the frame or the switches that make a statement
  // more than its line.
  FrameRecord* const frame = currentFrame(ctx);
  const bool plainLines = frame && frame->debugMode == 0 && ctx->breakpointsUsed <= 0 && ctx->profileTimes <= 0 &&
                          ctx->echoFunction == -1;
  for (;;) {
    const int32_t w = *ip;
    Step compared = Step::kHandler;
    switch (uint32_t(w) < uint32_t(kOpcodeCount) ? kScalarOps[size_t(w)] : ScalarOp::kNone) {
      case ScalarOp::kGetvar: {
        const int32_t* slot = scalarStepSlot(m, ip[1]);
        if (!slot || !pushScalarOfBlock(ctx, *slot)) break;
        ip += kLength<RUX_op_getvar>;
        continue;
      }
      case ScalarOp::kSetvar: {
        const int32_t* slot = scalarStepSlot(m, ip[1]);
        if (!slot || !assignTopScalarToBlock(ctx, *slot)) break;
        ip += kLength<RUX_op_setvar>;
        continue;
      }
      case ScalarOp::kPush01:
        if (pushRealScalar(ctx, w == RUX_op_push1 ? 1.0 : 0.0) != stOk) break;
        ip += kLength<RUX_op_push0>;
        continue;
      case ScalarOp::kPushrealint:
        if (pushRealScalar(ctx, double(ip[1])) != stOk) break;
        ip += kLength<RUX_op_pushrealint>;
        continue;
      case ScalarOp::kGetcount: {
        if (!topIsDoubleRange(ctx)) break;
        bool finished = false;
        if (stepDoubleRange(ctx, ctx->dataBase + ctx->dataTop - 4, &finished) != stOk) break;
        ip += kLength<RUX_op_getcount> + (finished ? ip[1] : 0);
        continue;
      }
      case ScalarOp::kVarref: {
        // x(i) and x(i) = v, with x a local plain real double matrix and
        // the one subscript a local scalar or a small constant naming one
        // of its elements: the element read or written where it lies, as
        // the reference, the subscript and the index engine would. The
        // room is that of the general path's reference and subscript.
        const ORVInstr* sub = ip + kLength<RUX_op_pushvarrefget>;
        const ORVInstr* op = nullptr;
        double index = 0;
        if (*sub == RUX_op_getvar) {
          const int32_t* slot = scalarStepSlot(m, sub[1]);
          if (!slot || *slot <= 0 || *slot >= ctx->heapCells) break;
          const uint64_t* cells = heapBlock(ctx, *slot);
          if (!isRealScalarDescriptor(reinterpret_cast<const int32_t*>(cells))) break;
          std::memcpy(&index, cells + 2, sizeof index);
          op = sub + kLength<RUX_op_getvar>;
        } else if (*sub == RUX_op_pushrealint) {
          index = double(sub[1]);
          op = sub + kLength<RUX_op_pushrealint>;
        } else {
          break;
        }
        const bool get = w == RUX_op_pushvarrefget;
        if (op[0] != (get ? RUX_op_getvarindfromref : RUX_op_setvarindfromref) || op[1] != 1 || op[2] != 0) break;
        if (!dataRoom(ctx, kIndexStepUnits) || !descriptorRoom(ctx, 3)) break;
        if (!get && !topIsRealScalar(ctx)) break;
        const int32_t* slot = scalarStepSlot(m, ip[1]);
        uint64_t* element = slot ? realMatrixElement(ctx, *slot, index) : nullptr;
        if (!element) break;
        if (get) {
          ctx->dataBase[ctx->dataTop] = *element;
          ctx->dataTop += 1;
          writeDescriptor(ctx, 0, 1, 1);
        } else {
          *element = ctx->dataBase[ctx->dataTop - 1];
          ctx->dataTop -= 1;
          ctx->descUsed -= 3;
        }
        ip = op + kLength<RUX_op_getvarindfromref>;
        continue;
      }
      case ScalarOp::kStmtinfo: {
        if (!plainLines && !plainStatement(ctx, frame, ip[1])) break;
        frame->functionId = ip[1];
        frame->line = ip[2];
        if (!ctx->switchPoll) ctx->switchPollArg = 1;
        ip += kLength<RUX_op_stmtinfo>;
        continue;
      }
      case ScalarOp::kJump: {
        const int32_t offset = ip[1];
        const ORVInstr* target = ip + kLength<RUX_op_jump> + offset;
        if (offset < 0 && m.yield && backJumpSliceOver(ctx)) {
          m.cur = ip;
          m.ip = target;
          *next = backwardJump(m);
          return true;
        }
        ip = target;
        continue;
      }
      case ScalarOp::kJumpIf: {
        bool cond = false;
        int32_t units = 0;
        if (!topScalarCondition(ctx, &cond, &units)) break;
        popScalarCondition(ctx, units);
        m.cur = ip;
        if (conditionalJump(m, ip, ip + kLength<RUX_op_jumpiffalse>, cond)) {
          *next = backwardJump(m);
          return true;
        }
        ip = m.ip;
        continue;
      }
      // The operators, each with its selector spelt out so that the
      // operation is known where it is compiled.
      case ScalarOp::kPlus:
        if (arithmeticStep<'+'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kMinus:
        if (arithmeticStep<'-'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kTimes:
        if (arithmeticStep<'*'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kDivide:
        if (arithmeticStep<'/'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kLeftDivide:
        if (arithmeticStep<'\\'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kRem:
        if (arithmeticStep<'%'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kMod:
        if (arithmeticStep<'o'>(m, dispatch, ip)) continue;
        break;
      case ScalarOp::kEq: compared = comparisonStep<'='>(m, dispatch, ip, next); break;
      case ScalarOp::kNe: compared = comparisonStep<'~'>(m, dispatch, ip, next); break;
      case ScalarOp::kLt: compared = comparisonStep<'<'>(m, dispatch, ip, next); break;
      case ScalarOp::kGt: compared = comparisonStep<'>'>(m, dispatch, ip, next); break;
      case ScalarOp::kLe: compared = comparisonStep<'L'>(m, dispatch, ip, next); break;
      case ScalarOp::kGe: compared = comparisonStep<'G'>(m, dispatch, ip, next); break;
      case ScalarOp::kNone: break;
    }
    if (compared == Step::kDone) continue;
    if (compared == Step::kLeave) return true;
    m.ip = ip;
    return false;
  }
}

}  // namespace

int32_t runCode(EngineContext* ctx, int32_t yield) {
  if (ctx->running && ctx->pc.flag == 0) return 0;
  ctx->idleTurn = 0;
  if (ctx->errorCode == stDebugging) return stDebugging;
  runPendingCall(ctx, nullptr);
  if (ctx->pc.kind == crUndef) {
    if (ctx->firstThread == 0) return 0;
    // Only language threads have code (they may all be asleep): the break
    // keys stop every one of them.
    if (handleHalt(ctx) != stSuspended) {
      removeAllThreads(ctx);
      printError(ctx, stHalted, false);
      return stHalted;
    }
    switchThread(ctx, -1);
  }
  if (ctx->hostTimer && ctx->firstThread != 0) ctx->hostTimer(ctx->timerState, 0, 1);

  Machine m{ctx, yield != 0};
  m.ip = codePositionToPointer(ctx);
  ctx->running = 1;
  const OpcodeDispatch& dispatch = opcodeDispatch();

  Next next = Next::Restart;
  for (;;) {
    if (next == Next::Return) return m.answer;
    if (next == Next::Restart) {
      m.varFrame = -1;
      if (!m.ip) {
        next = endOfCode(m);
        continue;
      }
      if (ctx->pendingError >= 0) {
        freeVariableBlock(ctx, ctx->pendingError);
        ctx->pendingError = -1;
      }
      ctx->errorFunction = -1;
      ctx->errorLine = -1;
      if (ctx->pendingCount > 0 && !viewsAlive(ctx)) {
        pointerToCodePosition(ctx, m.ip);
        runPendingCall(ctx, &m.ip);
        if (!m.ip) {
          next = endOfCode(m);
          continue;
        }
      }
    }
    // Fetch.
    if (ctx->firstThread == 0 && ctx->pendingCount == 0 && !viewsAlive(ctx) && runScalarSteps(m, dispatch, &next))
      continue;
    m.cur = m.ip;
    const int32_t w = *m.ip;
    if (viewsAlive(ctx) && (w < 0 || w >= kOpcodeCount || !dispatch.readsViews[w])) {
      const int32_t st = materializeViews(ctx);
      if (st != stOk) {
        m.ip = m.cur;
        next = errorPath(m, st);
        continue;
      }
    }
    if (w < 0 || w >= kOpcodeCount) {
      m.varFrame = -1;
      int32_t st = callBuiltinByOpcodeWord(m);
      if (st == stOk && ctx->firstThread != 0 && threadTurnOver(ctx)) {
        next = endOfTurn(m);
        continue;
      }
      next = handleStatus(m, st);
      continue;
    }
    // An engine opcode here: its length is the table's unless a text gives it.
    const int32_t fixed = kFixedInstructionLengths[w];
    VmStep s{m.ip, m.ip + 1, m.ip + (fixed > 0 ? fixed : textInstructionLength(m.ip)), w, false};
    int32_t st = stOk;
    switch (w) {
      // Light instructions continue at once.
      case RUX_op_nop:
        m.ip = s.next;
        next = Next::Fetch;
        continue;
      case RUX_op_donotjump:
        m.ip = s.next;
        next = Next::Fetch;
        continue;
      case RUX_op_pop:
        if (ctx->descUsed >= 3) dropValues(ctx, 0, 1);
        m.ip = s.next;
        next = Next::Fetch;
        continue;
      case RUX_op_jump: {
        const int32_t offset = s.operands[0];
        m.ip = s.next + offset;
        if (offset < 0 && m.yield) {
          next = backJumpSliceOver(ctx) ? backwardJump(m) : Next::Fetch;
          continue;
        }
        // While language threads exist a backward jump passes the thread
        // check, so that a loop of light instructions alone cannot keep the
        // other threads, the host and the break keys out for ever.
        if (offset < 0 && ctx->firstThread != 0) break;
        next = Next::Fetch;
        continue;
      }
      case RUX_op_stmtinfo: next = opStmtinfo(m, s); continue;
      case RUX_op_jumpiftrue:
      case RUX_op_jumpiffalse: {
        bool cond = false;
        int32_t units = 0;
        if (topScalarCondition(ctx, &cond, &units)) popScalarCondition(ctx, units);
        else st = popCondition(ctx, &cond);
        if (st != stOk) break;
        if (conditionalJump(m, s.instruction, s.next, cond)) {
          next = backwardJump(m);
          continue;
        }
        break;  // not a light instruction: the thread check follows
      }
      case RUX_op_jumpor:
      case RUX_op_jumpand: {
        // The value stays on the stack when the jump is taken. A scalar is
        // read where it lies when its copy would fit (the general path tests
        // its condition on a copy).
        bool cond = false;
        int32_t units = 0;
        if (!(topScalarCondition(ctx, &cond, &units) && descriptorRoom(ctx, 1, srMayFill) &&
              dataRoom(ctx, units, srMayFill))) {
          st = pickValues(ctx, 0, 1);
          if (st != stOk) break;
          st = popCondition(ctx, &cond);
          if (st != stOk) break;
        }
        if (cond == (w == RUX_op_jumpor)) {
          m.ip = s.next + s.operands[0];
        } else {
          dropValues(ctx, 0, 1);
          m.ip = s.next;
        }
        break;
      }
      case RUX_op_setcatch:
        st = opSetcatch(ctx, &s);
        m.ip = s.next;
        break;
      case RUX_op_ret:
      case RUX_op_retexpr: {
        m.varFrame = -1;
        if (w == RUX_op_ret) chargeProfiledLine(ctx);
        st = (w == RUX_op_ret) ? returnFromFunction(ctx) : opRetexpr(ctx);
        if (st != stOk && st != stSuspended && st != stDebugging) break;
        m.ip = codePositionToPointer(ctx);
        if (st != stOk) {
          next = handleStatus(m, st);
          continue;
        }
        next = Next::Restart;
        continue;
      }
      case RUX_op_abort:
        if (!inLanguageThread(ctx)) {
          ctx->pc.kind = crUndef;
          return leave(ctx, 0);
        } else {
          int32_t finished = ctx->currentThread;
          switchThread(ctx, 0);
          removeThread(ctx, finished);
          m.ip = codePositionToPointer(ctx);
          if (!m.ip) return leave(ctx, 0);
          next = Next::Restart;
          continue;
        }
      default:
        m.varFrame = -1;
        st = dispatch.handler[w](ctx, &s);
        if (st == stOk || st == stSuspended || st == stDebugging)
          m.ip = s.reloadPc ? codePositionToPointer(ctx) : s.next;
        else m.ip = s.next;
        break;
    }
    if (st == stOk) {
      // Threads change between instructions that leave no view behind.
      if (ctx->firstThread != 0 && !viewsAlive(ctx) && threadTurnOver(ctx)) {
        next = endOfTurn(m);
        continue;
      }
      next = Next::Restart;
      continue;
    }
    next = handleStatus(m, st);
  }
}
