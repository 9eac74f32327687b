// Call frames on hand-built code blocks: entering functions (argument counts,
// varargin, constants, inline code on the stack, frames from a list, room,
// sandbox and debugger words), returning (outputs checked before anything
// moves, results last requested first, varargout, globals, re-entry of the
// calling built-in), retexpr, unwinding to a catch and to the base, the frame
// queries and the break-key poll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/stack.h"
#include "tests/engine/codeblock_builder.h"
#include "tests/engine/engine_fixture.h"

namespace {

// A built-in that records how it was called, and two "+onabort" hooks.
int32_t gRecallCalls = 0, gRecallNargin = 0, gRecallNargout = 0;
// Stores the counts it was called with and pushes nothing, so a test can read in gRecallNargin and
// gRecallNargout exactly what the returning frame handed to the built-in.
int32_t recorder(EngineContext*, int32_t nargin, int32_t nargout, EntryData) {
  ++gRecallCalls;
  gRecallNargin = nargin;
  gRecallNargout = nargout;
  return stOk;
}
// The hooks log their data word in call order. The second adds 1000, so an entry tells both which
// hook ran and with which data: 5 is logged as 1005.
std::vector<intptr_t> gAbortCalls;
int32_t firstAbortHook(EngineContext*, EntryData data) {
  gAbortCalls.push_back(data);
  return 0;
}
int32_t secondAbortHook(EngineContext*, EntryData data) {
  gAbortCalls.push_back(1000 + data);
  return 0;
}
// breakKeyPoll answers gBreakKey and counts its calls in gPolls, which lets a test press the key
// at a chosen moment and see how often the engine asked.
bool gBreakKey = false;
int32_t gPolls = 0;
bool breakKeyPoll(void*) {
  ++gPolls;
  return gBreakKey;
}

// The two hooks share one name and differ in their data word. The first has 0, which is replaced
// by the default hook data 77 set in SetUp, and the second has its own 5. The empty last row
// closes the table.
const BuiltinEntry kRows[] = {
    {entryFn(&recorder), 0, 0, "recorder", 0, kAnyCount, 0, kAnyCount},
    {entryFn(&firstAbortHook), 0, 0, "+onabort", 0, 0, 0, 0},
    {entryFn(&secondAbortHook), 5, 0, "+onabort", 0, 0, 0, 0},
    {BuiltinFn{}, 0, 0, "", 0, 0, 0, 0},
};

CodePosition position(int32_t kind, int32_t offset) {
  CodePosition p{};
  p.kind = kind;
  p.offset = offset;
  return p;
}
// A recognizable place to return to. Tests compare it with pc after a return and never run code
// there; ReturnReCallsTheBuiltin needs a real code position and builds its own.
const CodePosition kReturn = position(crFunctionTable, 40);

// A snapshot of both stack heights, the current frame and the code position. Equality compares
// these five words and not the stacks' contents or the heap, so tests that care about leaks also
// compare usedHeapBlocks().
struct StackState {
  int32_t descUsed, dataTop, frameIndex, pcKind, pcOffset;
  bool operator==(const StackState&) const = default;
};

// Gives each test its own engine block with the rows above registered and a base workspace as the
// current frame. The helpers read and write through ctx, so a test can point them at another
// engine by changing ctx.
struct FramesTest : ::testing::Test {
  EngineBlock engine{1 << 18};
  EngineContext* ctx = nullptr;

  // The recorder, hook and poll variables are globals that outlive a test, so they are reset here;
  // otherwise counts from an earlier test would leak into the next. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_EQ(engine.status, stOk);
    ctx = engine.ctx;
    ASSERT_EQ(registerFunctionTable(ctx, kRows, false), stOk);
    setDefaultHookData(ctx, 77);
    initBaseWorkspace(ctx);
    gRecallCalls = gRecallNargin = gRecallNargout = 0;
    gAbortCalls.clear();
    gBreakKey = false;
    gPolls = 0;
  }

  StackState state() const { return {ctx->descUsed, ctx->dataTop, ctx->frameIndex, ctx->pc.kind, ctx->pc.offset}; }
  const CodeBlockHeader* place(const CodeBlockBuilder& b, int32_t* offset = nullptr) {
    return placeInCodeArea(ctx, b.words(), offset);
  }
  // Calls code that is not on the stack and not a list frame. The fixed 3 and 5 have no effect on
  // the results; they are distinct numbers that FrameLayoutAndArgumentsInVariables finds again in
  // the frame record.
  int32_t call(const CodeBlockHeader* h, int32_t nargout, int32_t nargin, const CodePosition* ret = &kReturn,
               bool recall = false) {
    return callUserFunction(ctx, ret, h, 3, 5, nargout, nargin, false, false, recall);
  }
  const FrameRecord* record() { return currentFrame(ctx); }
  int32_t word(int32_t w) { return frameWords(record())[w]; }
  // A slot holds the heap block number of the variable's value, or -1 while the variable is
  // undefined. Slots are numbered outputs first, then inputs, then the other variables.
  int32_t slot(int32_t j) { return frameSlots(currentFrame(ctx))[j]; }

  // Variables of the current frame.
  int32_t newScalarBlock(double x) {
    int32_t b = 0;
    // Three 8-byte cells: two for the four header words (flags 0, 1 row, 1 column, 0) and one for
    // the double.
    EXPECT_EQ(allocVariableBlock(ctx, 3, &b), stOk);
    auto* w = reinterpret_cast<int32_t*>(heapBlock(ctx, b));
    w[0] = 0, w[1] = 1, w[2] = 1, w[3] = 0;
    std::memcpy(heapBlock(ctx, b) + 2, &x, 8);
    return b;
  }
  // The block that the slot held before is not freed, so use this on an undefined slot or free the
  // old block first, as NoRoomForTheResults does. A block left behind would show up in
  // usedHeapBlocks().
  void setScalar(int32_t j, double x) { frameSlots(currentFrame(ctx))[j] = newScalarBlock(x); }
  // Moves the top value into a new block; answers it.
  int32_t popIntoBlock() {
    // The header is copied by value because the stack entry is gone after dropValues, while its
    // words are still needed to size and fill the block.
    const ValueHeader h = *valueHeaderAt(ctx, 0);
    const int64_t units = valueUnits(h);
    int32_t b = 0;
    EXPECT_EQ(allocVariableBlock(ctx, int32_t(units + 2), &b), stOk);
    auto* w = reinterpret_cast<int32_t*>(heapBlock(ctx, b));
    w[0] = h.flags, w[1] = h.w1, w[2] = h.w2, w[3] = 0;
    // The top value's data are the last units cells below dataTop, so they have to be copied
    // before dropValues lowers dataTop.
    copyUnitsDown(heapBlock(ctx, b) + 2, ctx->dataBase + ctx->dataTop - units, units);
    dropValues(ctx, 0, 1);
    return b;
  }
  // A plain list of scalars as a new block.
  int32_t newListBlock(const std::vector<double>& xs) {
    // Pushes the scalars in order and lets makeList wrap them into one value. With an empty xs
    // nothing is pushed and the block holds an empty list, which the varargin and varargout tests
    // rely on.
    for (double x : xs) EXPECT_EQ(pushRealScalar(ctx, x), stOk);
    EXPECT_EQ(makeList(ctx, int32_t(xs.size()), 0, nullptr, 0), stOk);
    return popIntoBlock();
  }
  void setList(int32_t j, const std::vector<double>& xs) { frameSlots(currentFrame(ctx))[j] = newListBlock(xs); }

  double blockScalar(int32_t b) {
    const auto* w = reinterpret_cast<const int32_t*>(heapBlock(ctx, b));
    EXPECT_TRUE(w[0] == 0 && w[1] == 1 && w[2] == 1) << "not a scalar block";
    double x;
    std::memcpy(&x, heapBlock(ctx, b) + 2, 8);
    return x;
  }
  // The scalars of a plain-list block; the exact element records are checked.
  std::vector<double> listBlockScalars(int32_t b) {
    const auto* w = reinterpret_cast<const int32_t*>(heapBlock(ctx, b));
    EXPECT_EQ(w[0], vfList);
    EXPECT_EQ(w[2], lkPlainList);
    std::vector<double> xs;
    const uint64_t* d = heapBlock(ctx, b) + 2;
    // w[1] is the length of the list data in cells. A scalar element takes three: two for its
    // record and one for the double, so {7, 8, 9} is 9 cells with elements at 0, 3 and 6.
    for (int32_t pos = 0; pos < w[1]; pos += 3) {
      const auto* e = reinterpret_cast<const ElementRecord*>(d + pos);
      EXPECT_TRUE(e->flags == 0 && e->w1 == 1 && e->w2 == 1 && e->name == 0);
      double x;
      std::memcpy(&x, d + pos + 2, 8);
      xs.push_back(x);
    }
    // Catches a data length that is no multiple of three: with 7 cells the loop would still read
    // three elements, and 7 differs from 9.
    EXPECT_EQ(w[1], 3 * int32_t(xs.size()));
    return xs;
  }
  // Walks the heap from header to header. A positive header is a used block and a negative one a
  // free block, its magnitude being the size in cells without the header cell. A header of 3 at
  // cell 0 therefore leads to the next header at cell 4.
  int32_t usedHeapBlocks() {
    int32_t n = 0;
    for (int32_t d = 0; d < ctx->heapCells;) {
      const int32_t h = *heapHeaderAt(ctx, d);
      if (h > 0) ++n;
      d += (h > 0 ? h : -h) + 1;
    }
    return n;
  }
  bool topIsVoid(int32_t depth = 0) { return valueHeaderAt(ctx, depth)->flags == vfVoid; }
};

// ---------------------------------------------------------------------------
// Entering a function

struct CountCase {
  std::vector<std::string> outputs, inputs;
  // The counts passed to the call. A nargout of -1 stands for a call made as a statement.
  int32_t nargin, nargout;
  // The three words are compared with the frame record after an accepted call. In refused rows
  // they are zeros that nothing reads.
  int32_t status, nargoutWord, narginWord, outputsWord;
};

// Fewer arguments than declared are accepted, and more are refused unless the last input is
// varargin. Asking 5 outputs of a and varargout records 5 as nargout but 1 as outputs, since the
// other four have to come from the list. A statement call to a function without outputs is
// recorded as -2 instead of -1.
TEST_F(FramesTest, ArgumentAndOutputCounts) {
  const std::vector<CountCase> cases = {
      {{"a", "b"}, {"x", "y"}, 3, 1, stTooManyArgin, 0, 0, 0},
      {{"a", "b"}, {"x", "y"}, 2, 3, stTooManyArgout, 0, 0, 0},
      {{"a", "b"}, {"x", "y"}, 2, 2, stOk, 2, 2, 2},
      {{"a", "b"}, {"x", "y"}, 1, 0, stOk, 0, 1, 0},
      {{"a", "b"}, {"x", "y"}, 0, -1, stOk, -1, 0, 1},  // statement, outputs declared
      {{}, {"x"}, 1, 1, stTooManyArgout, 0, 0, 0},      // no outputs, one asked
      {{}, {"x"}, 1, -1, stOk, -2, 1, 1},               // statement, no outputs
      {{"a", "varargout"}, {}, 0, 5, stOk, 5, 0, 1},
      {{"a", "varargout"}, {}, 0, -1, stOk, -1, 0, 1},
      {{"varargout"}, {}, 0, -1, stOk, -1, 0, 0},
      {{"a"}, {"x", "varargin"}, 5, 1, stOk, 1, 5, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const CountCase& c = cases[i];
    SCOPED_TRACE(i);
    // A refused call leaves its arguments on the stack, so every case starts again from a fresh
    // base workspace.
    initBaseWorkspace(ctx);
    const CodeBlockHeader* h = place(CodeBlockBuilder::function(c.outputs, c.inputs).code({RUX_op_ret}));
    for (int32_t a = 0; a < c.nargin; ++a) ASSERT_EQ(pushRealScalar(ctx, a + 1), stOk);
    const StackState before = state();
    ASSERT_EQ(call(h, c.nargout, c.nargin), c.status);
    if (c.status != stOk) {
      EXPECT_EQ(state(), before);  // refused at the call: nothing moved
      continue;
    }
    EXPECT_EQ(record()->nargout, c.nargoutWord);
    EXPECT_EQ(record()->nargin, c.narginWord);
    EXPECT_EQ(record()->outputs, c.outputsWord);
  }
}

TEST_F(FramesTest, FrameLayoutAndArgumentsInVariables) {
  int32_t offset = 0;
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"a", "b"}, {"x", "y"}, {"t"}).code({RUX_op_ret}),
                                   &offset);
  ASSERT_EQ(pushRealScalar(ctx, 10), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 20), stOk);
  // Two arguments of three descriptor words each lie on top, so the frame begins 6 words down and
  // takes over their place. After the return the results land where the arguments were.
  const int32_t frame = ctx->descUsed - 6;  // where the deepest argument's descriptor was
  // A scalar's data is one cell, so the data stack falls by 2 once both arguments have moved into
  // heap blocks.
  const int32_t dataBefore = ctx->dataTop - 2;
  ASSERT_EQ(callUserFunction(ctx, &kReturn, h, 3, 5, 2, 2, false, false, true), stOk);

  EXPECT_EQ(ctx->frameIndex, frame);
  EXPECT_EQ(ctx->descUsed, frame + kFrameWords + 5);
  EXPECT_EQ(ctx->dataTop, dataBefore);
  EXPECT_EQ(frameValueCount(ctx), 0);
  // Words 0 and 1 are the return position. Words 9 and 10 are the 3 and 5 passed in, word 11 is
  // the number of variables (a, b, x, y, t), and words 12 to 14 are the argument and output
  // counts, all 2 here.
  const std::vector<int32_t> expected = {
      crFunctionTable, 40, frame, 0, 0, 0, 0, 0, 0, 3, 5, 5, 2, 2, 2, 0, 1, 0, -1, -1, 0, offset + 4 + 2};
  for (int32_t w = 0; w < kFrameWords; ++w) EXPECT_EQ(word(w), expected[size_t(w)]) << "word " << w;
  // Outputs a and b and the variable t start undefined; only inputs that were passed an argument
  // get a block.
  EXPECT_EQ(slot(0), -1);
  EXPECT_EQ(slot(1), -1);
  EXPECT_EQ(blockScalar(slot(2)), 10);  // x: argument 1
  EXPECT_EQ(blockScalar(slot(3)), 20);  // y: argument 2
  EXPECT_EQ(slot(4), -1);
  EXPECT_STREQ(localVariableName(ctx, 3), "y");
  EXPECT_TRUE(inUserFunction(ctx));
}

// Arguments beyond the fixed inputs are collected in order into one list, so f(1, 2, 3) gives x =
// 1 and varargin = {2, 3}. With no surplus varargin is still defined, as an empty list, whereas a
// missing x stays undefined.
TEST_F(FramesTest, VararginPacking) {
  const CodeBlockBuilder f = CodeBlockBuilder::function({}, {"x", "varargin"}).code({RUX_op_ret});
  const CodeBlockBuilder g = CodeBlockBuilder::function({}, {"varargin"}).code({RUX_op_ret});
  struct Case {
    const CodeBlockBuilder* fn;
    std::vector<double> args;
    double x;  // -1: undefined
    std::vector<double> varargin;
  };
  const std::vector<Case> cases = {
      {&f, {1, 2, 3}, 1, {2, 3}}, {&f, {1}, 1, {}},  // f(a): varargin = {}
      {&f, {}, -1, {}},                              // f(): x undefined, varargin = {}
      {&g, {}, -1, {}},           {&g, {4, 5}, -1, {4, 5}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    initBaseWorkspace(ctx);
    const CodeBlockHeader* h = place(*c.fn);
    for (double a : c.args) ASSERT_EQ(pushRealScalar(ctx, a), stOk);
    const int32_t frame = ctx->descUsed - 3 * int32_t(c.args.size());
    ASSERT_EQ(call(h, 0, int32_t(c.args.size())), stOk);
    EXPECT_EQ(ctx->frameIndex, frame);
    EXPECT_EQ(record()->nargin, int32_t(c.args.size()));  // as passed
    EXPECT_EQ(frameValueCount(ctx), 0);
    // The input table gives the variable number of each input: with no outputs declared, varargin
    // is variable 1 in f and variable 0 in g.
    const int32_t v = codeBlockInputs(h)[h->nin - 1];  // varargin is the last input
    if (c.fn == &f) {
      if (c.x < 0) EXPECT_EQ(slot(0), -1);
      else EXPECT_EQ(blockScalar(slot(0)), c.x);
    }
    // An undefined variable would be -1 here, so this tells an empty varargin apart from a missing
    // one before the block is read.
    ASSERT_GT(slot(v), 0);
    EXPECT_EQ(listBlockScalars(slot(v)), c.varargin);
  }
}

// A constant takes no arguments and yields at most one result. A statement call is recorded as
// nargout 1, not -1. The two places differ for nargout 0: code in the code area accepts it, while
// a value on the stack refuses it.
TEST_F(FramesTest, ConstantDefinitions) {
  struct Case {
    bool onStack;
    int32_t nargin, nargout, status, nargoutWord;
  };
  const std::vector<Case> cases = {
      {false, 1, 1, stTooManyArgin, 0},  {false, 0, 0, stOk, 0},
      {false, 0, -1, stOk, 1},           {false, 0, 1, stOk, 1},
      {false, 0, 2, stTooManyArgout, 0}, {true, 1, 1, stTooManyArgin, 0},
      {true, 0, 0, stTooManyArgout, 0},  {true, 0, -1, stOk, 1},
      {true, 0, 2, stTooManyArgout, 0},
  };
  // The body leaves its value on the stack and ends with retexpr, so there is no output variable
  // to return and the frame needs no slots.
  const CodeBlockBuilder k = CodeBlockBuilder::constant().code({RUX_op_push1, RUX_op_retexpr});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    initBaseWorkspace(ctx);
    const CodeBlockHeader* h = nullptr;
    if (c.onStack) ASSERT_EQ(pushInlineFunction(ctx, k.words()), stOk);
    else h = place(k);
    for (int32_t a = 0; a < c.nargin; ++a) ASSERT_EQ(pushRealScalar(ctx, a), stOk);
    const StackState before = state();
    ASSERT_EQ(callUserFunction(ctx, &kReturn, h, 0, 0, c.nargout, c.nargin, c.onStack, false, false), c.status);
    if (c.status != stOk) {
      EXPECT_EQ(state(), before);
      continue;
    }
    EXPECT_EQ(record()->nargout, c.nargoutWord);
    EXPECT_EQ(record()->variableCount, 0);  // no variables
    EXPECT_EQ(record()->namesPosition, 0);
  }
}

// The code value lies below its arguments. The frame starts at that value's descriptor instead of
// the first argument's, which keeps the running code inside the frame for as long as the frame
// lives.
TEST_F(FramesTest, InlineCodeOnTheStack) {
  const CodeBlockBuilder b = CodeBlockBuilder::function({"y"}, {"x"}).code({RUX_op_ret});
  const int32_t dataBefore = ctx->dataTop;
  ASSERT_EQ(pushInlineFunction(ctx, b.words(), "x + 1"), stOk);
  const int32_t frame = ctx->descUsed - 3;  // the code value's descriptor
  // Fetched while the code value is still on top, where depth 0 finds it. The call leaves the
  // code's data in place, so the pointer still serves for the comparison below.
  const auto* names = reinterpret_cast<const char*>(codeBlockNames(inlineFunctionHeader(ctx, 0)));
  ASSERT_EQ(pushRealScalar(ctx, 7), stOk);
  // The code argument is ignored when the code is on the stack.
  ASSERT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, 1, 1, true, false, false), stOk);

  EXPECT_EQ(ctx->frameIndex, frame);
  EXPECT_EQ(frameValueCount(ctx), 1);  // the code value stays, as the frame's first value
  EXPECT_EQ(record()->codeOnStack, 1);
  EXPECT_EQ(record()->functionId, -2);
  // A negative position marks names that lie on the data stack, as a byte distance from dataBase.
  EXPECT_EQ(record()->namesPosition, -int32_t(names - reinterpret_cast<const char*>(ctx->dataBase)));
  EXPECT_STREQ(localVariableName(ctx, 0), "y");
  EXPECT_STREQ(localVariableName(ctx, 1), "x");
  EXPECT_EQ(blockScalar(slot(1)), 7);

  // Returning removes the code value with the frame.
  setScalar(0, 8);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  EXPECT_EQ(ctx->frameIndex, 0);
  // One descriptor at the frame's old start is the result 8, and its single cell lies where the
  // code's data began.
  EXPECT_EQ(ctx->descUsed, frame + 3);
  EXPECT_EQ(ctx->dataTop, dataBefore + 1);
  EXPECT_EQ(scalarAt(ctx, 0), 8);
  EXPECT_EQ(usedHeapBlocks(), 0);
}

// Three kinds of refusal: a value below the argument that is no inline function, a negative
// argument count, and a count larger than the values the current frame owns. Each has to be
// detected before the stacks are touched, as the final comparison shows.
TEST_F(FramesTest, BadInlineFunctionOrTooFewValues) {
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"y"}, {"x"}));
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);  // not an InlineFunction
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  const StackState before = state();
  EXPECT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, 1, 1, true, false, false), stIllegal);
  EXPECT_EQ(callUserFunction(ctx, &kReturn, h, 0, 0, 1, -1, false, false, false), stIllegal);
  // More arguments than values above the frame.
  EXPECT_EQ(callUserFunction(ctx, &kReturn, h, 0, 0, 1, frameValueCount(ctx) + 1, false, false, false), stIllegal);
  EXPECT_EQ(state(), before);
}

// A list can serve as a frame without code: each element becomes a variable named after the
// element. Arguments or code on the stack make no sense with it and are refused while the list is
// still there; the accepted call consumes it.
TEST_F(FramesTest, FrameFromAList) {
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(makeList(ctx, 1, 0, "alpha", 5), stOk);
  uint16_t* chars = nullptr;
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(pushNewCharArray(ctx, 2, dims, &chars), stOk);
  chars[0] = 'x', chars[1] = 'y';
  // This call joins the new element to the list already below it, giving one list value with the
  // elements alpha = 1 and b = 'xy'.
  ASSERT_EQ(makeList(ctx, 1, 1, "b", 1), stOk);
  const int32_t frame = ctx->descUsed - 3;
  // For a list, w1 is the length of its data in cells, so this is the height of the data stack
  // below the list.
  const int32_t dataBefore = ctx->dataTop - valueHeaderAt(ctx, 0)->w1;

  EXPECT_EQ(callUserFunction(ctx, nullptr, nullptr, 0, 0, 0, 1, false, true, false), stIllegal);
  EXPECT_EQ(callUserFunction(ctx, nullptr, nullptr, 0, 0, 0, 0, true, true, false), stIllegal);
  ASSERT_EQ(callUserFunction(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, false), stOk);
  EXPECT_EQ(ctx->frameIndex, frame);
  // These slots carry their names with them, so each takes kNamedSlotWords instead of the single
  // word of a compiled function's slot. There is no code block to look the names up in, hence
  // namesPosition 0 below.
  EXPECT_EQ(ctx->descUsed, frame + kFrameWords + 2 * kNamedSlotWords);
  EXPECT_EQ(ctx->dataTop, dataBefore);  // the list is gone
  EXPECT_EQ(record()->variableCount, 2);
  EXPECT_EQ(record()->namedSlots, 2);
  EXPECT_EQ(record()->namesPosition, 0);
  EXPECT_EQ(record()->returnKind, 0);
  EXPECT_EQ(frameValueCount(ctx), 0);
  EXPECT_STREQ(localVariableName(ctx, 0), "alpha");
  EXPECT_STREQ(localVariableName(ctx, 1), "b");
  EXPECT_EQ(blockScalar(slot(0)), 1);
  const auto* w = reinterpret_cast<const int32_t*>(heapBlock(ctx, slot(1)));
  EXPECT_EQ(w[0], vfTyped);
  EXPECT_EQ(w[2], bkCharArray);
  EXPECT_TRUE(inUserFunction(ctx));  // a frame with variables above the base workspace
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);
  EXPECT_EQ(usedHeapBlocks(), 0);

  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  EXPECT_EQ(callUserFunction(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, false), stWrongType);
}

// The smallest engine's descriptor stack: 192 words, 166 of them the base
// workspace's.
TEST_F(FramesTest, SmallDescriptorStack) {
  EngineBlock small(kMinimumAreaBytes);
  ASSERT_EQ(small.status, stOk);
  // The helpers work through ctx, so it points at the small engine during this test and is set
  // back at the end, before the small engine goes out of scope.
  EngineContext* const big = ctx;
  ctx = small.ctx;
  initBaseWorkspace(ctx);
  // 192 - 166 leaves 26 words: 22 for a frame record and 4 for slots. A function with four
  // variables fills the stack exactly, and a fifth variable needs a 27th word.
  ASSERT_EQ(ctx->descCapacity - ctx->descUsed, kFrameWords + 4);
  const CodeBlockHeader* four = place(CodeBlockBuilder::function({"a", "b", "c", "d"}, {}));
  const CodeBlockHeader* five = place(CodeBlockBuilder::function({"a", "b", "c", "d"}, {}, {"e"}));
  const CodeBlockHeader* withArg = place(CodeBlockBuilder::function({"a"}, {"x"}, {"t", "u"}));
  const StackState base = state();
  EXPECT_EQ(call(five, 0, 0), stStackOverflow);
  EXPECT_EQ(state(), base);
  // The argument's descriptor must fit above the slots too.
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  const StackState withValue = state();
  // The frame would take over the argument's place at word 166 and reach 192 with its four slots.
  // The argument's three descriptor words must still go above the slots while it is moved into its
  // variable, which would need 195.
  EXPECT_EQ(call(withArg, 1, 1), stStackOverflow);
  EXPECT_EQ(state(), withValue);
  dropValues(ctx, 0, 1);

  // Results need 7 words each above the frame's place: 166 + 7 * 4 >= 192.
  ASSERT_EQ(call(four, 4, 0), stOk);
  for (int j = 0; j < 4; ++j) setScalar(j, j);
  int32_t variable = -2;
  // The shortage concerns the results as a whole, so no single variable is named and the answer is
  // -1. Starting from -2 shows that the check really wrote it.
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stStackOverflow);
  EXPECT_EQ(variable, -1);
  const StackState before = state();
  EXPECT_EQ(returnFromFunction(ctx), stStackOverflow);
  EXPECT_EQ(state(), before);
  // The return goes by the nargout in the record, so lowering it is enough: 166 + 7 * 3 = 187 lies
  // below 192 and the same frame can now return.
  currentFrame(ctx)->nargout = 3;
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  EXPECT_EQ(topScalars(ctx, 3), (std::vector<double>{2, 1, 0}));
  // The refused return left a pending error, which occupies a heap block of its own and would
  // spoil the count below.
  discardPendingError(ctx);
  EXPECT_EQ(usedHeapBlocks(), 0);
  ctx = big;
}

TEST_F(FramesTest, NoHeapRoomLeavesAFrameToUnwind) {
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"a"}, {"x", "y"}));
  const StackState base = state();
  int32_t all = 0;
  // Takes the whole heap: one cell is the block's header and the remaining heapCells - 1 are its
  // contents. No variable can be allocated until this block is freed.
  ASSERT_EQ(allocVariableBlock(ctx, ctx->heapCells - 1, &all), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  // Unlike the refusals at the call, this failure comes when the arguments are moved into
  // variables, after the frame has been pushed. The caller has to unwind that frame to get back to
  // the old state.
  EXPECT_EQ(call(h, 1, 2), stVarOverflow);
  EXPECT_GT(ctx->frameIndex, 0);       // the frame is current ...
  EXPECT_EQ(frameValueCount(ctx), 2);  // ... and still holds the arguments
  freeVariableBlock(ctx, all);
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);
  EXPECT_EQ(state(), base);
  EXPECT_EQ(usedHeapBlocks(), 0);
}

// The sandbox word passes to every frame pushed from a sandboxed frame, except
// into code that carries the trusted flag.
TEST_F(FramesTest, SandboxInheritanceAndTrust) {
  // The sandbox passes on when the caller is sandboxed and the call comes from running code, which
  // either a return position or ctx->running shows. The trusted flag overrides this wherever the
  // code lies.
  struct Case {
    bool sandboxed, returnPosition, running, trusted, onStack;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {true, true, false, false, false, 1},  {true, false, true, false, false, 1},
      {true, false, false, false, false, 0},  // the host pushes a frame: not inherited
      {true, true, true, true, false, 0},    {true, true, true, true, true, 0},
      {true, true, true, false, true, 1},    {false, true, true, false, false, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    initBaseWorkspace(ctx);
    // This frame plays the caller. Its sandbox word and ctx->running are set by hand, because no
    // code is actually executed here.
    ASSERT_EQ(call(place(CodeBlockBuilder::function({}, {})), 0, 0), stOk);
    if (c.sandboxed) restrictCurrentFrame(ctx);
    ctx->running = c.running ? 1 : 0;
    CodeBlockBuilder callee = CodeBlockBuilder::function({"y"}, {});
    if (c.trusted) callee.withFlags(cbTrusted);
    const CodeBlockHeader* h = nullptr;
    if (c.onStack) ASSERT_EQ(pushInlineFunction(ctx, callee.words()), stOk);
    else h = place(callee);
    ASSERT_EQ(callUserFunction(ctx, c.returnPosition ? &kReturn : nullptr, h, 0, 0, 1, 0, c.onStack, false, false),
              stOk);
    EXPECT_EQ(record()->sandbox, c.expected);
  }
  ctx->running = 0;
}

TEST_F(FramesTest, DebuggerAndProfilerOnEntry) {
  const std::vector<ORVInstr> entry = {RUX_op_stmtinfo, 7, 1, RUX_op_ret};
  int32_t breakpoints = 0;
  // Four cells hold eight 32-bit words, that is room for four pairs of function and line;
  // breakpointsUsed says how many pairs count.
  ASSERT_EQ(allocVariableBlock(ctx, 4, &breakpoints), stOk);
  auto* bp = reinterpret_cast<int32_t*>(heapBlock(ctx, breakpoints));
  struct Case {
    int32_t callerMode, bpFunction, bpLine, expected;
  };
  const std::vector<Case> cases = {
      {0, -1, 0, 0}, {3, -1, 0, 2},  // the caller steps in
      {1, -1, 0, 0}, {0, 7, 0, 2},   // a breakpoint on the entry of function 7
      {0, 7, -3, 2}, {0, 7, 5, 0},   // a breakpoint on line 5 is not the entry
      {0, 8, 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // Removes the frames of the previous case and leaves the breakpoints block allocated, since bp
    // points into it for the whole loop.
    ASSERT_EQ(unwindFrames(ctx, 0), stOk);
    ctx->breakpoints = c.bpFunction >= 0 ? breakpoints : -1;
    ctx->breakpointsUsed = c.bpFunction >= 0 ? 2 : 0;
    // The matching pair comes second, so the search has to go on past a pair that belongs to
    // another function.
    bp[0] = 99, bp[1] = 0;  // another function's entry
    bp[2] = c.bpFunction, bp[3] = c.bpLine;
    ASSERT_EQ(call(place(CodeBlockBuilder::function({}, {})), 0, 0), stOk);
    // Set after the caller's frame exists and before the next call, which reads it to decide
    // whether to step in.
    currentFrame(ctx)->debugMode = c.callerMode;
    ASSERT_EQ(call(place(CodeBlockBuilder::function({}, {}).code(entry)), 0, 0), stOk);
    EXPECT_EQ(record()->debugMode, c.expected);
  }

  // Profiling: entering the profiled function restarts its line timing,
  // found by the entry statement or by the function table row's code.
  ctx->breakpoints = -1;
  ctx->profiling = 1;
  ctx->profiledFunction = 7;
  ctx->profileCurrentLine = 3;
  ASSERT_EQ(call(place(CodeBlockBuilder::function({}, {}).code(entry)), 0, 0), stOk);
  EXPECT_EQ(ctx->profileCurrentLine, -1);
  int32_t offset = 0;
  place(CodeBlockBuilder::function({}, {}).code({RUX_op_ret}), &offset);
  const CodeBlockHeader* h = reinterpret_cast<const CodeBlockHeader*>(ctx->codeArea + offset);
  // The function table lies at the start of the code area with four words per row, so row 1 begins
  // at word 4. Its third word is the offset of the code. This code has no entry statement, so the
  // profiler can recognize function 1 only by that offset.
  auto* row1 = reinterpret_cast<int32_t*>(ctx->codeArea) + 4;
  row1[0] = -2, row1[1] = 0, row1[2] = offset, row1[3] = 0;
  ctx->functionCount = 2;
  ctx->profiledFunction = 1;
  ctx->profileCurrentLine = 4;
  ASSERT_EQ(call(h, 0, 0), stOk);
  EXPECT_EQ(ctx->profileCurrentLine, -1);
  ctx->profileCurrentLine = 4;
  ctx->profiling = 0;  // paused: left alone
  ASSERT_EQ(call(h, 0, 0), stOk);
  EXPECT_EQ(ctx->profileCurrentLine, 4);
}

// ---------------------------------------------------------------------------
// Returning

TEST_F(FramesTest, ResultsArePushedLastRequestedFirst) {
  // All variables are freed on return, including t and outputs that were not requested, and the
  // values 55 and 66 left by the body vanish. The results start at the frame's own index, so the
  // caller sees nothing of the frame.
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"a", "b", "c"}, {}, {"t"}));
  for (int32_t nargout : {3, 2, 0}) {
    SCOPED_TRACE(nargout);
    initBaseWorkspace(ctx);
    const StackState before = state();
    ASSERT_EQ(call(h, nargout, 0), stOk);
    const int32_t frame = ctx->frameIndex;
    setScalar(0, 1), setScalar(1, 2), setScalar(2, 3), setScalar(3, 9);
    ASSERT_EQ(pushRealScalar(ctx, 55), stOk);  // values of the frame, dropped
    ASSERT_EQ(pushRealScalar(ctx, 66), stOk);
    ASSERT_EQ(returnFromFunction(ctx), stOk);
    EXPECT_EQ(ctx->frameIndex, 0);
    EXPECT_EQ(ctx->pc.kind, kReturn.kind);
    EXPECT_EQ(ctx->pc.offset, kReturn.offset);
    EXPECT_EQ(ctx->descUsed, frame + 3 * nargout);
    EXPECT_EQ(ctx->dataTop, before.dataTop + nargout);
    std::vector<double> expected = {3, 2, 1};  // deepest first: output 1 on top
    // Drops the outputs that were not requested from the deep end: for nargout 2 the expected
    // values are {2, 1}.
    expected.erase(expected.begin(), expected.begin() + (3 - nargout));
    EXPECT_EQ(topScalars(ctx, nargout), expected);
    EXPECT_EQ(usedHeapBlocks(), 0);
  }
}

// Manyoutputs: the results' descriptors overwrite the frame's slot words while
// they are pushed.
TEST_F(FramesTest, ManyOutputs) {
  // Results take three words each from the frame's start, while the slots begin 22 words in.
  // Output 29 is pushed first, and the eighth result, o22, covers words 21 to 23, where the slots
  // of o0 and o1 are. A return that read each slot only when its turn came would find those two
  // overwritten.
  std::vector<std::string> outs;
  for (int i = 0; i < 30; ++i) outs.push_back("o" + std::to_string(i));
  const CodeBlockHeader* h = place(CodeBlockBuilder::function(outs, {}));
  ASSERT_EQ(call(h, 30, 0), stOk);
  for (int i = 0; i < 30; ++i) setScalar(i, 100 + i);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(scalarAt(ctx, i), 100 + i);
  EXPECT_EQ(usedHeapBlocks(), 0);
}

// Describes one return for the two tests below. variable is the number of the output that the
// check blames, or -1 for none. The statement cases leave message empty because they do not look
// at the error text.
struct ReturnCase {
  std::vector<std::string> outputs;
  int32_t nargout;
  std::vector<double> fixed;  // values of the fixed outputs; NaN: undefined
  int32_t varargout;          // 0 undefined, 1 list, 2 scalar
  std::vector<double> list;
  int32_t status, variable;
  std::vector<double> results;  // deepest first
  const char* message = "";     // of the raised error
};

// A failed return has to leave the frame as it was, so that the error can be reported with the
// variable's name while its frame still exists. Hence the order: check every requested output
// first, then push results and free variables. Outputs that were not requested may be undefined or
// of the wrong type.
TEST_F(FramesTest, OutputsAreCheckedBeforeAnythingMoves) {
  const double U = std::nan("");
  const std::vector<ReturnCase> cases = {
      {{"a", "b"}, 2, {1, U}, 0, {}, stUndefVar, 1, {}, "Undefined variable 'b'"},  // the second output
      {{"a", "b"}, 2, {U, 2}, 0, {}, stUndefVar, 0, {}, "Undefined variable 'a'"},
      {{"a", "b"}, 1, {1, U}, 0, {}, stOk, -1, {1}},
      {{"a", "b"}, 0, {U, U}, 0, {}, stOk, -1, {}},
      {{"varargout"}, 2, {}, 1, {7, 8, 9}, stOk, -1, {8, 7}},
      {{"varargout"}, 2, {}, 1, {7}, stNotEnoughVarargoutEl, 0, {}, "Not enough elements in varargout"},
      {{"varargout"}, 2, {}, 0, {}, stNotEnoughVarargoutEl, 0, {}, "Not enough elements in varargout"},
      {{"varargout"}, 2, {}, 2, {}, stWrongVarType, 0, {}, "Wrong type for variable 'varargout'"},
      {{"varargout"}, 0, {}, 2, {}, stOk, -1, {}},  // not asked for: not looked at
      {{"x", "varargout"}, 3, {1}, 1, {2, 3}, stOk, -1, {3, 2, 1}},
      {{"x", "varargout"}, 1, {1}, 2, {}, stOk, -1, {1}},
      {{"x", "varargout"}, 3, {U}, 1, {2, 3}, stUndefVar, 0, {}, "Undefined variable 'x'"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const ReturnCase& c = cases[i];
    SCOPED_TRACE(i);
    initBaseWorkspace(ctx);
    const StackState base = state();
    const CodeBlockHeader* h = place(CodeBlockBuilder::function(c.outputs, {}));
    ASSERT_EQ(call(h, c.nargout, 0), stOk);
    // NaN is the one value that differs from itself, so this skips the outputs marked undefined
    // and their slots stay -1.
    for (size_t j = 0; j < c.fixed.size(); ++j)
      if (c.fixed[j] == c.fixed[j]) setScalar(int32_t(j), c.fixed[j]);
    // varargout is declared after the fixed outputs, so its variable number equals their count. In
    // x, varargout it is variable 1.
    const int32_t v = int32_t(c.fixed.size());
    if (c.varargout == 1) setList(v, c.list);
    if (c.varargout == 2) setScalar(v, 4);
    // A value of the frame that must survive a refused return and disappear in an accepted one.
    ASSERT_EQ(pushRealScalar(ctx, 55), stOk);
    const StackState before = state();
    const int32_t blocks = usedHeapBlocks();

    int32_t variable = -2;
    EXPECT_EQ(checkFunctionOutputs(ctx, &variable), c.status);
    EXPECT_EQ(variable, c.variable);
    ASSERT_EQ(returnFromFunction(ctx), c.status);
    if (c.status != stOk) {
      EXPECT_EQ(state(), before);               // frame, values and pc untouched
      // The error is kept in a heap block until discardPendingError, so exactly one more block
      // than before is in use; the variables are all still there.
      EXPECT_EQ(usedHeapBlocks(), blocks + 1);  // + the pending error
      EXPECT_STREQ(errorBlockText(ctx, ctx->pendingError), c.message);
      char name[33];
      EXPECT_GT(copyLocalVariableName(ctx, c.variable, name), 0);
      EXPECT_EQ(std::string(name), c.outputs[size_t(c.variable)]);
      unwindFrames(ctx, 0);
      discardPendingError(ctx);
      EXPECT_EQ(usedHeapBlocks(), 0);
      continue;
    }
    EXPECT_EQ(ctx->descUsed, base.descUsed + 3 * int32_t(c.results.size()));
    EXPECT_EQ(topScalars(ctx, int32_t(c.results.size())), c.results);
    EXPECT_EQ(usedHeapBlocks(), 0);
  }
}

// A statement call leaves exactly one value whatever the function sets: the first output, else the
// first varargout element, else Void. Missing outputs are therefore no error here, but a varargout
// that is not a list still is.
TEST_F(FramesTest, StatementCalls) {
  const double U = std::nan("");
  const std::vector<ReturnCase> cases = {
      {{"a", "b"}, -1, {1, 2}, 0, {}, stOk, -1, {1}},
      {{"a", "b"}, -1, {U, 2}, 0, {}, stOk, -1, {}},  // Void
      {{}, -1, {}, 0, {}, stOk, -1, {}},              // declares none: Void
      {{"varargout"}, -1, {}, 1, {5, 6}, stOk, -1, {5}},
      {{"varargout"}, -1, {}, 1, {}, stOk, -1, {}},
      {{"varargout"}, -1, {}, 0, {}, stOk, -1, {}},
      {{"varargout"}, -1, {}, 2, {}, stWrongVarType, 0, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const ReturnCase& c = cases[i];
    SCOPED_TRACE(i);
    initBaseWorkspace(ctx);
    const StackState base = state();
    ASSERT_EQ(call(place(CodeBlockBuilder::function(c.outputs, {})), -1, 0), stOk);
    for (size_t j = 0; j < c.fixed.size(); ++j)
      if (c.fixed[j] == c.fixed[j]) setScalar(int32_t(j), c.fixed[j]);
    if (c.varargout == 1) setList(int32_t(c.fixed.size()), c.list);
    if (c.varargout == 2) setScalar(int32_t(c.fixed.size()), 4);
    ASSERT_EQ(returnFromFunction(ctx), c.status);
    if (c.status != stOk) {
      unwindFrames(ctx, 0);
      continue;
    }
    EXPECT_EQ(ctx->descUsed, base.descUsed + 3);  // always one value
    if (c.results.empty()) EXPECT_TRUE(topIsVoid());
    else EXPECT_EQ(scalarAt(ctx, 0), c.results[0]);
    EXPECT_EQ(usedHeapBlocks(), 0);
  }
}

TEST_F(FramesTest, CellArrayVarargout) {
  ASSERT_EQ(call(place(CodeBlockBuilder::function({"varargout"}, {})), 2, 0), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 7), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 8), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, nullptr, 0), stOk);
  const int32_t dims[2] = {1, 2};
  // Makes the list a 1 x 2 cell array, which stores its dimensions as an extra list element. The
  // return has to skip that element when it counts and takes outputs, or the dimensions would be
  // handed out as a result.
  ASSERT_EQ(setCellArrayDims(ctx, 2, dims), stOk);
  frameSlots(currentFrame(ctx))[0] = popIntoBlock();
  ASSERT_EQ(returnFromFunction(ctx), stOk);  // the dimension element is not an output
  EXPECT_EQ(topScalars(ctx, 2), (std::vector<double>{8, 7}));
  EXPECT_EQ(usedHeapBlocks(), 0);
}

TEST_F(FramesTest, GlobalOutputsAreFollowed) {
  // Function-table row 1: a global variable whose value lives in its own block.
  const int32_t global = newScalarBlock(42);
  // Row 1 starts four words into the code area, and its third word is the heap block number of the
  // global's value, -1 while it has none. The test switches the global between the two states by
  // rewriting that word.
  auto* row = reinterpret_cast<int32_t*>(ctx->codeArea) + 4;
  row[0] = 1, row[1] = 0, row[2] = global, row[3] = -1;
  ctx->functionCount = 2;
  // Builds a variable that refers to the global instead of holding a value: two header cells and
  // four data cells, twelve words in all. The number of the slot it is meant for is stored in it,
  // so it must be put into that same slot.
  auto linkTo = [&](int32_t slotIndex) {
    int32_t b = 0;
    EXPECT_EQ(allocVariableBlock(ctx, 6, &b), stOk);
    auto* w = reinterpret_cast<int32_t*>(heapBlock(ctx, b));
    const int32_t words[12] = {vfLink, 4, 0, 0, 0, 1, 1, 0, 0, 0, slotIndex, 0};
    std::memcpy(w, words, sizeof words);
    return b;
  };
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"g", "varargout"}, {}));
  ASSERT_EQ(call(h, 1, 0), stOk);
  frameSlots(currentFrame(ctx))[0] = linkTo(0);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  EXPECT_EQ(scalarAt(ctx, 0), 42);
  EXPECT_EQ(usedHeapBlocks(), 1);  // the global keeps its value; the link is freed
  EXPECT_EQ(blockScalar(global), 42);

  // A global without a value yet counts as undefined.
  row[2] = -1;
  // The link itself is present in the slot, so the check must look through it to find that the
  // global has no value.
  ASSERT_EQ(call(h, 1, 0), stOk);
  frameSlots(currentFrame(ctx))[0] = linkTo(0);
  int32_t variable = -2;
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stUndefVar);
  EXPECT_EQ(variable, 0);
  // As the varargout variable, too: nothing to take elements from.
  row[2] = global;
  // Unwinding frees the link with the frame but not the global's own block, which the next call
  // reads again.
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);
  ASSERT_EQ(call(h, 2, 0), stOk);
  setScalar(0, 1);
  frameSlots(currentFrame(ctx))[1] = linkTo(1);
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stWrongVarType);  // the global holds a scalar
  row[2] = -1;
  // The same empty global gives a different error as varargout: it counts as a list with too few
  // elements, not as an undefined variable.
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stNotEnoughVarargoutEl);
  unwindFrames(ctx, 0);
}

TEST_F(FramesTest, NoRoomForTheResults) {
  // The outputs' data must fit on the data stack once the frame's values are
  // gone; the check names the output and changes nothing.
  const CodeBlockHeader* h = place(CodeBlockBuilder::function({"a", "b"}, {}));
  // free is the room left above the frame. Output b gets free - 1 cells and a gets 1, which
  // together fit exactly. The 3 pushed later also occupies a cell, but it is dropped before the
  // results and must not count.
  ASSERT_EQ(call(h, 2, 0), stOk);
  const int32_t free = ctx->dataCapacity - ctx->dataTop;
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, 1, free - 1, &re, nullptr), stOk);
  frameSlots(currentFrame(ctx))[1] = popIntoBlock();
  setScalar(0, 1);
  ASSERT_EQ(pushRealScalar(ctx, 3), stOk);  // a value of the frame: dropped before the results
  int32_t variable = -2;
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stOk);  // fills the data stack exactly
  // The slot is about to get another block, so the old one is freed here; overwriting the number
  // alone would leave it allocated.
  freeVariableBlock(ctx, slot(0));
  // Two cells instead of one bring the total to free + 1, one too many.
  ASSERT_EQ(pushNewMatrix(ctx, 1, 2, &re, nullptr), stOk);
  frameSlots(currentFrame(ctx))[0] = popIntoBlock();
  const StackState before = state();
  EXPECT_EQ(checkFunctionOutputs(ctx, &variable), stDataOverflowVar);
  // The last output is pushed first, so b still fits and a is the one that finds no room.
  EXPECT_EQ(variable, 0);
  EXPECT_EQ(returnFromFunction(ctx), stDataOverflowVar);
  EXPECT_EQ(state(), before);
  EXPECT_STREQ(errorBlockText(ctx, ctx->pendingError), "Data stack overflow for variable 'a'");
  unwindFrames(ctx, 0);
  discardPendingError(ctx);
  EXPECT_EQ(usedHeapBlocks(), 0);
}

// A frame prepared by a built-in calls it again when it returns: the call
// instruction ends where the frame returns to.
TEST_F(FramesTest, ReturnReCallsTheBuiltin) {
  int32_t number = -1;
  ASSERT_TRUE(locateBuiltinEntry(ctx, &kRows[0], nullptr, nullptr, &number));
  int32_t offset = 0;
  // The call instruction takes three words: the built-in's number plus 300, then 1 for its nargin
  // and 4 for its nargout. The nop in front puts it away from the start of the code.
  place(CodeBlockBuilder::function({}, {}).code({RUX_op_nop, ORVInstr(300 + number), 1, 4, RUX_op_ret}), &offset);
  // A code block's instructions start 4 words after its offset, and the nop and the call take 4
  // more. The return position is thus directly behind the call, which is how the return finds the
  // built-in and its nargout again.
  const int32_t resume = codeAreaByteOffset(ctx, ctx->codeArea + offset + 4 + 4);  // after the call
  const CodePosition ret = position(crFunctionTable, resume);
  const CodeBlockHeader* f = place(CodeBlockBuilder::function({"a", "b"}, {}));

  struct Case {
    bool retexpr;
    int32_t nargout, nargin;
  };
  // A second call is told apart by a negative nargin of -1 - results: two results give -3, the one
  // value of a statement gives -2, and none gives -1. retexpr follows the same rule.
  for (const Case c : {Case{false, 2, -3}, Case{false, -1, -2}, Case{false, 0, -1}, Case{true, 2, -3}}) {
    SCOPED_TRACE(c.nargout);
    initBaseWorkspace(ctx);
    gRecallCalls = 0;
    ASSERT_EQ(call(f, c.nargout, 0, &ret, true), stOk);
    setScalar(0, 1), setScalar(1, 2);
    // retexpr returns the top values of the stack and not the output variables, so the two results
    // have to be pushed.
    if (c.retexpr) {
      ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
      ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
    }
    ASSERT_EQ(c.retexpr ? opRetexpr(ctx) : returnFromFunction(ctx), stOk);
    EXPECT_EQ(gRecallCalls, 1);
    EXPECT_EQ(gRecallNargin, c.nargin);  // -1 - the results on the stack
    EXPECT_EQ(gRecallNargout, 4);        // the nargout of the built-in's own call
    EXPECT_EQ(ctx->runningClassId, extensionValueKind(0, 0));
  }
  // Without the flag, or when the frame returns nowhere, no call.
  initBaseWorkspace(ctx);
  gRecallCalls = 0;
  ASSERT_EQ(call(f, 0, 0, &ret, false), stOk);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  ASSERT_EQ(call(f, 0, 0, nullptr, true), stOk);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  EXPECT_EQ(gRecallCalls, 0);
}

TEST_F(FramesTest, RetWithoutFrameOrInTheBase) {
  // A position that differs from the expected one, so that the change made by the return can be
  // seen. In the base workspace pc becomes crWorkspace; without a frame it becomes crUndef.
  ctx->pc = position(crFunctionTable, 12);
  ASSERT_EQ(returnFromFunction(ctx), stOk);  // base workspace: never popped
  EXPECT_EQ(ctx->frameIndex, 0);
  EXPECT_EQ(ctx->pc.kind, crWorkspace);
  ASSERT_EQ(opRetexpr(ctx), stOk);
  EXPECT_EQ(ctx->frameIndex, 0);
  clearEngineState(ctx);  // no frame at all
  ctx->pc = position(crFunctionTable, 12);
  ASSERT_EQ(returnFromFunction(ctx), stOk);
  EXPECT_EQ(ctx->pc.kind, crUndef);
  ctx->pc = position(crFunctionTable, 12);
  ASSERT_EQ(opRetexpr(ctx), stOk);
  EXPECT_EQ(ctx->pc.kind, crUndef);
}

// ---------------------------------------------------------------------------
// retexpr

TEST_F(FramesTest, RetexprKeepsTheTopValues) {
  struct Case {
    int32_t nargout;
    std::vector<double> kept;  // deepest first
    bool voidResult;
  };
  for (const Case& c : {Case{1, {7}, false}, Case{2, {6, 7}, false}, Case{0, {}, false}, Case{-1, {7}, false},
                        Case{5, {5, 6, 7}, false}}) {
    SCOPED_TRACE(c.nargout);
    initBaseWorkspace(ctx);
    const StackState base = state();
    // A frame without a header; its command code is a value on the stack.
    ASSERT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, c.nargout, 0, false, false, false), stOk);
    EXPECT_EQ(record()->variableCount, 0);
    uint64_t* code = nullptr;
    ASSERT_EQ(pushBlockValue(ctx, 0, 1, 1, &code), stOk);  // a 1 x 1 "matrix" of code words
    // Marks the frame's first value as its code, so it never counts as a result. With nargout 5
    // just the three scalars above it are kept.
    currentFrame(ctx)->codeOnStack = 1;
    for (double x : {5.0, 6.0, 7.0}) ASSERT_EQ(pushRealScalar(ctx, x), stOk);
    ASSERT_EQ(opRetexpr(ctx), stOk);
    EXPECT_EQ(ctx->frameIndex, 0);
    EXPECT_EQ(ctx->pc.kind, kReturn.kind);
    EXPECT_EQ(ctx->pc.offset, kReturn.offset);
    const int32_t n = int32_t(c.kept.size());
    EXPECT_EQ(ctx->descUsed, base.descUsed + 3 * n);
    // The kept scalars also move down on the data stack, over the cells of the code value, so
    // exactly n cells remain above the base.
    EXPECT_EQ(ctx->dataTop, base.dataTop + n);
    EXPECT_EQ(topScalars(ctx, n), c.kept);
  }
  // A statement whose code left nothing still leaves one value.
  initBaseWorkspace(ctx);
  const StackState base = state();
  ASSERT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, -1, 0, false, false, false), stOk);
  ASSERT_EQ(opRetexpr(ctx), stOk);
  EXPECT_EQ(ctx->descUsed, base.descUsed + 3);
  EXPECT_TRUE(topIsVoid());
}

TEST_F(FramesTest, RetexprFreesTheVariables) {
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, "v", 1), stOk);
  ASSERT_EQ(callUserFunction(ctx, nullptr, nullptr, 0, 0, 1, 0, false, true, false), stOk);
  // One block for each of the two list elements, which have become variables of the frame. retexpr
  // has to free them just as an ordinary return does.
  EXPECT_EQ(usedHeapBlocks(), 2);
  ASSERT_EQ(pushRealScalar(ctx, 9), stOk);
  ASSERT_EQ(opRetexpr(ctx), stOk);
  EXPECT_EQ(usedHeapBlocks(), 0);
  EXPECT_EQ(scalarAt(ctx, 0), 9);
}

// ---------------------------------------------------------------------------
// Unwinding

struct FramesUnwindTest : FramesTest {
  // build() notes where each frame starts and how high the data stack was when the try began, so
  // the tests can tell which frame an unwind stopped at and whether the data was cut back
  // correctly.
  int32_t frameA = 0, frameB = 0, frameC = 0, dataAtTry = 0;
  // base (one value) -> A (inline code on the stack, a try keeping 1 value; 4 values)
  //      -> B (a function with 2 variables; 1 value) -> C (current; 1 variable, 2 values)
  void build(bool bCatches, bool bSandboxed, bool bFromNative) {
    initBaseWorkspace(ctx);
    ASSERT_EQ(pushRealScalar(ctx, 5), stOk);  // a value at the base level
    ASSERT_EQ(pushInlineFunction(ctx, CodeBlockBuilder::function({"r"}, {}).words()), stOk);
    ASSERT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, 1, 0, true, false, false), stOk);
    frameA = ctx->frameIndex;
    setScalar(0, 1);
    FrameRecord* a = currentFrame(ctx);
    // Sets up the try by writing the record's catch words directly. One value beyond the code
    // value is to be kept: 11, pushed next, is there when the try begins, while 12 and 13 come
    // later and have to go.
    a->catchKind = crStack, a->catchOffset = 200, a->catchKeep = 1;
    ASSERT_EQ(pushRealScalar(ctx, 11), stOk);
    dataAtTry = ctx->dataTop;
    ASSERT_EQ(pushRealScalar(ctx, 12), stOk);
    ASSERT_EQ(pushRealScalar(ctx, 13), stOk);
    // A null return position makes B look like a frame that native code pushed, which ends the
    // search for a catch.
    ASSERT_EQ(call(place(CodeBlockBuilder::function({"p", "q"}, {})), 0, 0, bFromNative ? nullptr : &kReturn),
              stOk);
    frameB = ctx->frameIndex;
    setScalar(0, 2), setScalar(1, 3);
    if (bCatches) {
      currentFrame(ctx)->catchKind = crFunctionTable;
      currentFrame(ctx)->catchOffset = 300;
    }
    if (bSandboxed) restrictCurrentFrame(ctx);
    ASSERT_EQ(pushRealScalar(ctx, 21), stOk);
    ASSERT_EQ(call(place(CodeBlockBuilder::function({"z"}, {})), 0, 0), stOk);
    frameC = ctx->frameIndex;
    setScalar(0, 4);
    ASSERT_EQ(pushRealScalar(ctx, 31), stOk);
    ASSERT_EQ(pushRealScalar(ctx, 32), stOk);
  }
};

// Passing no position only asks whether a catch exists, without changing anything. Passing one
// performs the unwinding and reports where to continue. Four variable blocks exist before it: one
// of A, two of B and one of C.
TEST_F(FramesUnwindTest, CaughtByTheEnclosingTry) {
  build(false, false, false);
  const StackState before = state();
  const int32_t blocks = usedHeapBlocks();
  EXPECT_EQ(unwindToCatch(ctx, false, nullptr), 1);  // only the question
  EXPECT_EQ(state(), before);
  EXPECT_EQ(usedHeapBlocks(), blocks);

  CodePosition at{};
  ASSERT_EQ(unwindToCatch(ctx, false, &at), 1);
  EXPECT_EQ(at.kind, crStack);
  EXPECT_EQ(at.offset, 200);
  EXPECT_EQ(ctx->frameIndex, frameA);
  EXPECT_EQ(frameValueCount(ctx), 2);  // word 6 + word 5: the code value and 11
  EXPECT_EQ(scalarAt(ctx, 0), 11);
  EXPECT_EQ(valueHeaderAt(ctx, 1)->w2, bkInlineFunction);
  EXPECT_EQ(usedHeapBlocks(), 1);  // only A's variable is left
  EXPECT_EQ(blockScalar(slot(0)), 1);
  EXPECT_EQ(ctx->dataTop, dataAtTry);
}

// The nearest catch wins, here B's at 300. When skipping is requested, a sandboxed frame's catch
// is passed over and the search goes on to A's at 200. Stopping at B leaves 3 blocks (A's one and
// B's two), stopping at A leaves 1.
TEST_F(FramesUnwindTest, InnermostTryAndSandboxedCatches) {
  struct Case {
    bool sandboxed, skip;
    int32_t offset;
  };
  for (const Case c : {Case{false, false, 300}, Case{true, false, 300}, Case{true, true, 200}}) {
    SCOPED_TRACE(c.offset);
    build(true, c.sandboxed, false);
    CodePosition at{};
    ASSERT_EQ(unwindToCatch(ctx, c.skip, &at), 1);
    EXPECT_EQ(at.offset, c.offset);
    EXPECT_EQ(ctx->frameIndex, c.offset == 300 ? frameB : frameA);
    EXPECT_EQ(usedHeapBlocks(), c.offset == 300 ? 3 : 1);
    if (c.offset == 300) {
      EXPECT_EQ(frameValueCount(ctx), 0);  // B keeps 0 + 0 values
      EXPECT_EQ(blockScalar(slot(1)), 3);
    }
    unwindFrames(ctx, 0);
    EXPECT_EQ(usedHeapBlocks(), 0);
  }
}

// The search does not go beyond a frame without a return position, so A's try is not used although
// it is there. The native caller has to receive the error instead.
TEST_F(FramesUnwindTest, NativeFrameStopsTheWalk) {
  build(false, false, true);  // B was pushed from native code
  EXPECT_EQ(unwindToCatch(ctx, false, nullptr), 0);
  const StackState before = state();
  CodePosition at{};
  ASSERT_EQ(unwindToCatch(ctx, false, &at), 0);
  EXPECT_EQ(state(), before);  // the frames stay for the error trace
  EXPECT_EQ(slot(0), -1);      // C's variable is freed, its slot undefined
  EXPECT_EQ(usedHeapBlocks(), 3);
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);  // later unwinding frees nothing twice
  EXPECT_EQ(usedHeapBlocks(), 0);
}

TEST_F(FramesUnwindTest, UnwindFramesTargets) {
  build(false, false, false);
  // C starts above this index and B below it, so C is removed and B becomes current with its value
  // and variables intact.
  ASSERT_EQ(unwindFrames(ctx, frameB + 1), stOk);  // frames at or above that index
  EXPECT_EQ(ctx->frameIndex, frameB);
  EXPECT_EQ(frameValueCount(ctx), 1);
  EXPECT_EQ(usedHeapBlocks(), 3);

  build(false, false, false);
  // A target of -1 removes frames down to the nearest one that is stopped, as its resume position
  // shows. C goes and B stays.
  frameAt(ctx, frameB)->resumeKind = crFunctionTable;  // B is stopped in the debugger
  ctx->pc = position(crFunctionTable, 8);
  ASSERT_EQ(unwindFrames(ctx, -1), stOk);
  EXPECT_EQ(ctx->frameIndex, frameB);
  EXPECT_EQ(ctx->pc.kind, crFunctionTable);  // only target 0 clears pc

  ASSERT_EQ(pushRealScalar(ctx, 99), stOk);
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);
  EXPECT_EQ(ctx->frameIndex, 0);
  EXPECT_EQ(ctx->pc.kind, crUndef);
  EXPECT_EQ(usedHeapBlocks(), 0);
  // A began at its code value's descriptor, directly above that of the 5, so the descriptor stack
  // ends exactly there once A is gone.
  EXPECT_EQ(ctx->descUsed, frameA);  // the value at the base level stays
  EXPECT_EQ(ctx->dataTop, 1);
  EXPECT_EQ(scalarAt(ctx, 0), 5);
  ASSERT_EQ(unwindFrames(ctx, 0), stOk);  // the base workspace stays
  EXPECT_EQ(ctx->frameIndex, 0);
  clearEngineState(ctx);
  EXPECT_EQ(unwindFrames(ctx, 0), stOk);
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(FramesTest, InUserFunction) {
  const CodeBlockHeader* f = place(CodeBlockBuilder::function({"y"}, {}));
  // Pushes a frame with neither code header nor variables, as for command text. Such a frame does
  // not decide the answer by itself; what matters is the frame it was started over.
  auto headerless = [&] { return callUserFunction(ctx, &kReturn, nullptr, 0, 0, 0, 0, false, false, false); };
  EXPECT_FALSE(inUserFunction(ctx));  // the base workspace
  ASSERT_EQ(headerless(), stOk);
  EXPECT_FALSE(inUserFunction(ctx));  // command text over the base
  unwindFrames(ctx, 0);
  ASSERT_EQ(call(f, 1, 0), stOk);
  EXPECT_TRUE(inUserFunction(ctx));
  ASSERT_EQ(headerless(), stOk);
  EXPECT_TRUE(inUserFunction(ctx));  // eval text inside a function
  clearEngineState(ctx);
  EXPECT_FALSE(inUserFunction(ctx));  // no frame
  ASSERT_EQ(headerless(), stOk);
  EXPECT_TRUE(inUserFunction(ctx));  // a bottom frame that is not the base workspace
}

TEST_F(FramesTest, LocalVariableNames) {
  // The name fills its 32-byte field completely, so no terminating NUL is stored.
  // copyLocalVariableName therefore copies into a buffer of 33 bytes and ends the string itself.
  const std::string long32(32, 'n');
  const CodeBlockHeader* f = place(CodeBlockBuilder::function({"out"}, {long32}));
  EXPECT_STREQ(localVariableName(ctx, 0), "ans");  // the base workspace's named slots
  EXPECT_EQ(localVariableName(ctx, 1), nullptr);   // an empty name
  EXPECT_EQ(localVariableName(ctx, 16), nullptr);
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(call(f, 1, 1), stOk);
  EXPECT_STREQ(localVariableName(ctx, 0), "out");
  char name[33];
  EXPECT_EQ(copyLocalVariableName(ctx, 1, name), 32);  // no NUL in the header
  EXPECT_EQ(std::string(name), long32);
  EXPECT_EQ(localVariableName(ctx, 2), nullptr);
  EXPECT_EQ(localVariableName(ctx, -1), nullptr);
  // Command text without variables uses the names of the frame below it.
  ASSERT_EQ(callUserFunction(ctx, &kReturn, nullptr, 0, 0, 0, 0, false, false, false), stOk);
  EXPECT_STREQ(localVariableName(ctx, 0), "out");
  // Stripped names, and code outside the engine's regions, are unknown.
  const CodeBlockHeader* stripped = place(CodeBlockBuilder::function({"out"}, {}).stripNames());
  ASSERT_EQ(call(stripped, 1, 0), stOk);
  EXPECT_EQ(localVariableName(ctx, 0), nullptr);
  EXPECT_EQ(copyLocalVariableName(ctx, 0, name), 0);
  EXPECT_STREQ(name, "");
  // These words live in the test's own vector, so their names have no position within the code
  // area or the data stack. The vector is a named variable because the frame's code must outlive
  // the call.
  const std::vector<ORVInstr> outside = CodeBlockBuilder::function({"out"}, {}).words();
  ASSERT_EQ(call(reinterpret_cast<const CodeBlockHeader*>(outside.data()), 1, 0), stOk);
  EXPECT_EQ(localVariableName(ctx, 0), nullptr);
}

TEST_F(FramesTest, NarginAndNargoutOpcodes) {
  double x = -1;
  // The second argument selects the count: 0 for nargin, 1 for nargout. Outside a function, and
  // without any frame, the answer is 0 and no error.
  ASSERT_EQ(opNargin(ctx, 0), stOk);  // the base workspace: 0
  ASSERT_EQ(popRealScalar(ctx, &x), stOk);
  EXPECT_EQ(x, 0);
  const CodeBlockHeader* f = place(CodeBlockBuilder::function({"a", "b"}, {"x", "y", "z"}));
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  ASSERT_EQ(call(f, -1, 2), stOk);
  ASSERT_EQ(opNargin(ctx, 0), stOk);
  ASSERT_EQ(opNargin(ctx, 1), stOk);
  EXPECT_EQ(topScalars(ctx, 2), (std::vector<double>{2, 0}));  // nargout of a statement is 0
  clearEngineState(ctx);
  ASSERT_EQ(opNargin(ctx, 1), stOk);
  ASSERT_EQ(popRealScalar(ctx, &x), stOk);
  EXPECT_EQ(x, 0);

  // With a function value: the declared counts of an inline function.
  initBaseWorkspace(ctx);
  const std::vector<ORVInstr> inl = CodeBlockBuilder::function({"r"}, {"p", "q"}).words();
  for (bool outputs : {false, true}) {
    ASSERT_EQ(pushInlineFunction(ctx, inl, "p + q"), stOk);
    // The function value is replaced by its count, so the number of descriptors stays the same: 2
    // for the inputs p and q, 1 for the output r. A value that is no function is refused and left
    // where it is.
    const int32_t used = ctx->descUsed;
    ASSERT_EQ(namedFunctionArgCount(ctx, 0, outputs), stOk);
    EXPECT_EQ(ctx->descUsed, used);
    ASSERT_EQ(popRealScalar(ctx, &x), stOk);
    EXPECT_EQ(x, outputs ? 1 : 2);
  }
  ASSERT_EQ(pushRealScalar(ctx, 3), stOk);
  const StackState before = state();
  EXPECT_EQ(namedFunctionArgCount(ctx, 0, false), stWrongType);
  EXPECT_EQ(state(), before);
}

TEST_F(FramesTest, CodePositionCopies) {
  ctx->pc = position(crStack, 88);
  // Set so that the restore has something to clear. The saved form is two words, kind and offset,
  // and does not include this flag.
  ctx->pc.flag = 1;
  int32_t saved[2] = {0, 0};
  saveCodePosition(ctx, saved);
  EXPECT_EQ(saved[0], crStack);
  EXPECT_EQ(saved[1], 88);
  const int32_t other[2] = {crFunctionTable, 16};
  restoreCodePosition(ctx, other);
  EXPECT_EQ(ctx->pc.kind, crFunctionTable);
  EXPECT_EQ(ctx->pc.offset, 16);
  EXPECT_EQ(ctx->pc.flag, 0);  // restoring clears the nested-run flag
}

// ---------------------------------------------------------------------------
// Interrupts

TEST_F(FramesTest, BreakPollAndHooks) {
  // No poll installed, or the key not pressed: no stop, no hooks.
  EXPECT_FALSE(pollInterrupt(ctx));
  EXPECT_EQ(handleHalt(ctx), stSuspended);
  setAbortPoll(ctx, &breakKeyPoll, nullptr);
  EXPECT_FALSE(pollInterrupt(ctx));
  EXPECT_EQ(handleHalt(ctx), stSuspended);
  // pollInterrupt and handleHalt each asked once since the poll was installed; the two calls
  // before that had nothing to ask.
  EXPECT_EQ(gPolls, 2);
  EXPECT_TRUE(gAbortCalls.empty());

  // Pressed: the hooks run in registration order with their data words
  // (defaultHookData for 0), then the stop.
  gBreakKey = true;
  EXPECT_TRUE(pollInterrupt(ctx));
  EXPECT_EQ(gAbortCalls, (std::vector<intptr_t>{77, 1005}));
  gAbortCalls.clear();
  EXPECT_EQ(handleHalt(ctx), stHalted);
  EXPECT_EQ(gAbortCalls.size(), 2u);
}

TEST_F(FramesTest, BreakKeyEntersTheDebugger) {
  setAbortPoll(ctx, &breakKeyPoll, nullptr);
  gBreakKey = true;
  // With this set, a pressed key does not stop at every poll. The first poll defers the stop and
  // the next one reports it, so the answers alternate.
  ctx->interruptEntersDebug = 1;
  ctx->interruptDeferred = 0;
  ASSERT_EQ(call(place(CodeBlockBuilder::function({}, {})), 0, 0), stOk);
  EXPECT_FALSE(pollInterrupt(ctx));
  EXPECT_TRUE(pollInterrupt(ctx));
  EXPECT_FALSE(pollInterrupt(ctx));
  // The poll before this deferred a stop. handleHalt turns it into a debugger stop, puts the frame
  // in step mode and clears the deferral, so the following poll answers false again.
  EXPECT_EQ(handleHalt(ctx), stDebugging);
  EXPECT_EQ(record()->debugMode, 2);  // step mode
  EXPECT_EQ(ctx->interruptDeferred, 0);
  EXPECT_FALSE(pollInterrupt(ctx));  // the alternation starts over
  // Four polls and one handleHalt saw the pressed key, and each ran both hooks, also when the stop
  // itself was deferred: 5 * 2 = 10.
  EXPECT_EQ(gAbortCalls.size(), 10u);
}

}  // namespace
