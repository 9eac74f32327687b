// Inline value opcodes: constants and literals, stack moves, lists, the
// display opcodes' object test, conversions to integer classes, the version
// text and assertions.
#include <cstring>
#include <initializer_list>

#include "engine/list.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"

// setshowvar, listed with these opcodes, is served with the other variable
// opcodes (engine/varops.h).

namespace {

constexpr double kPi = 3.141592653589793;

// The length word of a text operand; a damaged negative length counts as 0.
inline int32_t textLength(const VmStep* s) { return s->operands[0] > 0 ? s->operands[0] : 0; }

// A handler that gives up on a value turns the accessor's stWrongType into 43,
// so that an object's overloaded method is tried.
inline int32_t givingUp(int32_t st) { return st == stWrongType ? stWrongTypeArg : st; }

// An object: a list whose ListKind names its class.
bool topIsObject(EngineContext* ctx) {
  if (ctx->descUsed < 3) return false;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  return (h->flags & vfKindMask) == vfList && isObjectKind(h->w2);
}

int32_t pushScalarOfClass(EngineContext* ctx, int32_t elementSize, bool isUnsigned, const void* bits) {
  static const int32_t one[2] = {1, 1};
  void* data = nullptr;
  int32_t st = pushNewTypedArray(ctx, 2, one, elementSize, isUnsigned ? 1 : 0, &data);
  if (st == stOk) std::memcpy(data, bits, size_t(elementSize));
  return st;
}

int32_t pushSingleScalar(EngineContext* ctx, double re, double im, bool complex) {
  static const int32_t one[2] = {1, 1};
  float* pr = nullptr;
  float* pi = nullptr;
  int32_t st = pushNewSingleArray(ctx, 2, one, &pr, complex ? &pi : nullptr);
  if (st != stOk) return st;
  *pr = static_cast<float>(re);
  if (complex) *pi = static_cast<float>(im);
  return stOk;
}

// ---------------------------------------------------------------------------
// Constants and literals

int32_t opNop(EngineContext*, VmStep*) { return stOk; }
int32_t opPush0(EngineContext* ctx, VmStep*) { return pushRealScalar(ctx, 0.0); }
int32_t opPush1(EngineContext* ctx, VmStep*) { return pushRealScalar(ctx, 1.0); }
int32_t opPushj(EngineContext* ctx, VmStep*) { return pushComplexScalar(ctx, 0.0, 1.0); }
int32_t opPushpi(EngineContext* ctx, VmStep*) { return pushRealScalar(ctx, kPi); }
int32_t opPushrealint(EngineContext* ctx, VmStep* s) { return pushRealScalar(ctx, double(s->operands[0])); }
// A zero operand gives a real 0.
int32_t opPushintimag(EngineContext* ctx, VmStep* s) { return pushComplexScalar(ctx, 0.0, double(s->operands[0])); }
int32_t opPushreal(EngineContext* ctx, VmStep* s) { return pushRealScalar(ctx, readDoubleOperand(s->operands)); }
int32_t opPushimag(EngineContext* ctx, VmStep* s) {
  return pushComplexScalar(ctx, 0.0, readDoubleOperand(s->operands));
}
int32_t opPushsinglereal(EngineContext* ctx, VmStep* s) {
  return pushSingleScalar(ctx, readDoubleOperand(s->operands), 0.0, false);
}
int32_t opPushsingleimag(EngineContext* ctx, VmStep* s) {
  return pushSingleScalar(ctx, 0.0, readDoubleOperand(s->operands), true);
}
int32_t opPushint32lit(EngineContext* ctx, VmStep* s) {
  const int32_t v = readInt32Operand(s->operands);
  return pushScalarOfClass(ctx, 4, s->opcode == RUX_op_pushuint32lit, &v);
}
int32_t opPushint64lit(EngineContext* ctx, VmStep* s) {
  const int64_t v = readInt64Operand(s->operands);
  return pushScalarOfClass(ctx, 8, s->opcode == RUX_op_pushuint64lit, &v);
}
int32_t opPushstring(EngineContext* ctx, VmStep* s) {
  return pushText(ctx, textLength(s), text8Bytes(s->operands));
}
// 1 x n, or 0 x 0 for n = 0.
int32_t opPushwstring(EngineContext* ctx, VmStep* s) {
  return pushWideText(ctx, textLength(s), reinterpret_cast<const uint16_t*>(s->operands + 1));
}
int32_t opPushvoid(EngineContext* ctx, VmStep*) { return pushVoid(ctx); }
int32_t opPushemptya(EngineContext* ctx, VmStep*) { return pushEmpty(ctx); }

// ---------------------------------------------------------------------------
// Text written to standard output

int32_t opDispstring(EngineContext* ctx, VmStep* s) {
  const int32_t n = textLength(s);
  return n > 0 ? streamWrite(ctx, 1, text8Bytes(s->operands), n) : stOk;
}

// The 16-bit characters as their raw bytes, low byte first.
int32_t opDispwstring(EngineContext* ctx, VmStep* s) {
  const int32_t n = textLength(s);
  const ORVInstr* chars = s->operands + 1;
  char bytes[256];
  int32_t st = stOk;
  for (int32_t i = 0; i < n && st == stOk;) {
    int32_t fill = 0;
    for (; i < n && fill < int32_t(sizeof bytes); ++i) {
      const uint16_t c = uint16_t(chars[i]);
      bytes[fill++] = char(c & 0xff);
      bytes[fill++] = char(c >> 8);
    }
    st = streamWrite(ctx, 1, bytes, fill);
  }
  return st;
}

// ---------------------------------------------------------------------------
// Stack moves and lists

int32_t opPop(EngineContext* ctx, VmStep*) {
  if (ctx->descUsed >= 3) dropValues(ctx, 0, 1);
  return stOk;
}
// pickn (d, n): copies of the n values below the top d - n.
int32_t opPickn(EngineContext* ctx, VmStep* s) {
  return pickValues(ctx, s->operands[0] - s->operands[1], s->operands[1]);
}
int32_t opRolln(EngineContext* ctx, VmStep* s) {
  rollValues(ctx, s->operands[0], s->operands[1]);
  return stOk;
}
int32_t opMakelist(EngineContext* ctx, VmStep* s) { return makeList(ctx, s->operands[0], 0, nullptr, 0); }
int32_t opAddtolist(EngineContext* ctx, VmStep*) { return makeList(ctx, 1, 1, nullptr, 0); }

// ---------------------------------------------------------------------------
// Display

// An object is shown by its class's "disp" method: 43 starts the overload
// dispatch. Anything else is shown on standard output and removed.
int32_t opShow(EngineContext* ctx, VmStep*) {
  if (ctx->descUsed < 3) return stIllegal;
  if (topIsObject(ctx)) return stWrongTypeArg;
  return streamShowValue(ctx, 1);
}

// ---------------------------------------------------------------------------
// Conversions, version and assertions

int32_t opReal(EngineContext* ctx, VmStep*) { return givingUp(realPart(ctx)); }

int32_t opToInteger(EngineContext* ctx, VmStep* s) {
  int32_t size = 1;
  bool isUnsigned = false;
  switch (s->opcode) {
    case RUX_op_int8: size = 1; break;
    case RUX_op_int16: size = 2; break;
    case RUX_op_int32: size = 4; break;
    case RUX_op_uint8:
      size = 1;
      isUnsigned = true;
      break;
    case RUX_op_uint16:
      size = 2;
      isUnsigned = true;
      break;
    case RUX_op_uint32:
      size = 4;
      isUnsigned = true;
      break;
    case RUX_op_int64: size = 8; break;
    case RUX_op_uint64:
      size = 8;
      isUnsigned = true;
      break;
    default: return stIllegal;
  }
  if (ctx->descUsed < 3) return stIllegal;
  return givingUp(convertToInteger(ctx, 0, size, isUnsigned ? 1 : 0));
}

int32_t opInfo(EngineContext* ctx, VmStep*) { return pushText(ctx, -1, engineVersionText()); }

// An empty condition is false.
int32_t opAssert(EngineContext* ctx, VmStep*) {
  bool condition = false;
  int32_t st = popCondition(ctx, &condition);
  if (st != stOk) return st;
  return condition ? stOk : stAssert;
}

}  // namespace

void registerLiteralOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;
  h[RUX_op_nop] = &opNop;
  h[RUX_op_push0] = &opPush0;
  h[RUX_op_push1] = &opPush1;
  h[RUX_op_pushj] = &opPushj;
  h[RUX_op_pushpi] = &opPushpi;
  h[RUX_op_pushrealint] = &opPushrealint;
  h[RUX_op_pushintimag] = &opPushintimag;
  h[RUX_op_pushreal] = &opPushreal;
  h[RUX_op_pushimag] = &opPushimag;
  h[RUX_op_pushsinglereal] = &opPushsinglereal;
  h[RUX_op_pushsingleimag] = &opPushsingleimag;
  h[RUX_op_pushint32lit] = &opPushint32lit;
  h[RUX_op_pushuint32lit] = &opPushint32lit;
  h[RUX_op_pushint64lit] = &opPushint64lit;
  h[RUX_op_pushuint64lit] = &opPushint64lit;
  h[RUX_op_pushstring] = &opPushstring;
  h[RUX_op_pushwstring] = &opPushwstring;
  h[RUX_op_pushvoid] = &opPushvoid;
  h[RUX_op_dispstring] = &opDispstring;
  h[RUX_op_dispwstring] = &opDispwstring;
  h[RUX_op_pop] = &opPop;
  h[RUX_op_pickn] = &opPickn;
  h[RUX_op_rolln] = &opRolln;
  h[RUX_op_show] = &opShow;
  h[RUX_op_pushemptya] = &opPushemptya;
  h[RUX_op_makelist] = &opMakelist;
  h[RUX_op_addtolist] = &opAddtolist;
  h[RUX_op_real] = &opReal;
  h[RUX_op_int8] = &opToInteger;
  h[RUX_op_int16] = &opToInteger;
  h[RUX_op_int32] = &opToInteger;
  h[RUX_op_uint8] = &opToInteger;
  h[RUX_op_uint16] = &opToInteger;
  h[RUX_op_uint32] = &opToInteger;
  h[RUX_op_int64] = &opToInteger;
  h[RUX_op_uint64] = &opToInteger;
  h[RUX_op_info] = &opInfo;
  h[RUX_op_assert] = &opAssert;
  // The pushes of literals only add above what is there.
  for (int32_t op : {RUX_op_push0, RUX_op_push1, RUX_op_pushj, RUX_op_pushpi, RUX_op_pushrealint, RUX_op_pushintimag,
                     RUX_op_pushreal, RUX_op_pushimag, RUX_op_pushsinglereal, RUX_op_pushsingleimag,
                     RUX_op_pushint32lit, RUX_op_pushuint32lit, RUX_op_pushint64lit, RUX_op_pushuint64lit,
                     RUX_op_pushstring, RUX_op_pushwstring, RUX_op_pushvoid})
    table->readsViews[op] = true;
}
