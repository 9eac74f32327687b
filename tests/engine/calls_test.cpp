// Calls into built-ins and back into the language: the call opcodes, the
// re-entry of built-ins that call user functions, the pending-call queue,
// the overload dispatch for objects of user classes, the echo and the
// host's call by name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/callname.h"
#include "engine/list.h"
#include "engine/text.h"
#include "engine/varops.h"
#include "tests/compiler/library_fixture.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/call_fixture.h"
#include "tests/engine/codeblock_builder.h"

namespace {

// ---------------------------------------------------------------------------
// Built-ins of the test table

int32_t gFirstNargout = 99, gSeenNargin = 99, gSeenNargout = 99;

// apply2(f, x): calls f(x) for two results, then answers 1000 * r1 + r2.
int32_t biApply2(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin >= 0) {
    gFirstNargout = nargout;
    if (nargin != 2) return stIllegal;
    int32_t st = pickValues(ctx, 0, 1);  // [f, x, x]: x is the call's argument
    return st ? st : prepareFunctionArgCall(ctx, 2, 1, 2, true);
  }
  gSeenNargin = nargin;
  gSeenNargout = nargout;
  double r1 = 0, r2 = 0;
  int32_t st = popRealScalar(ctx, &r1);
  if (st == stOk) st = popRealScalar(ctx, &r2);
  if (st != stOk) return st;
  dropValues(ctx, 0, 2);
  return pushRealScalar(ctx, 1000 * r1 + r2);
}
// minone(): always one result (minimum 1 output).
int32_t biMinOne(EngineContext* ctx, int32_t, int32_t, EntryData) { return pushRealScalar(ctx, 7); }
// noout(): a result only when one is asked for.
int32_t biNoOut(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  return nargout >= 1 ? pushRealScalar(ctx, 5) : stOk;
}
int32_t gClassSeen = -1;
intptr_t gDataSeen = -1;
int32_t biClassId(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  gClassSeen = ctx->runningClassId;
  gDataSeen = data;
  return stOk;
}
int32_t biUnregistered(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  gClassSeen = ctx->runningClassId;
  gDataSeen = data;
  return stOk;
}

BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minOut = 0, uint8_t maxOut = kAnyCount,
                 int32_t classWord = 0, EntryData data = 0) {
  return makeBuiltinEntry(name, entryFn(fn), data, 0, kAnyCount, minOut, maxOut, classWord);
}
BuiltinEntry header(const char* name) {
  BuiltinEntry r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

struct CallsTest : ::testing::Test, CallEngine {
  std::vector<BuiltinEntry> table;
  CallsTest() {
    table = {header("!calls"),
             row("apply2", &biApply2),
             row("minone", &biMinOne, 1, 1),
             row("noout", &biNoOut, 0, 1),
             row("classid", &biClassId, 0, kAnyCount, -3, 1234),
             header("@guarded"),
             row("guarded", &biMinOne, 1, 1),
             BuiltinEntry{}};
    EXPECT_EQ(registerFunctionTable(c, table.data(), false), 0);
  }
  // The built-in number of a row of the test table.
  int32_t number(const char* name) {
    int32_t k = -1;
    EXPECT_NE(findBuiltinEntry(c, name, nullptr, 0, &k), nullptr) << name;
    return k;
  }
  // Code placed behind what is compiled, with pc at its first word.
  ORVInstr* load(AsmBuilder& a) {
    const std::vector<ORVInstr>& words = a.finish();
    EXPECT_TRUE(a.ok());
    ORVInstr* at = reinterpret_cast<ORVInstr*>(c->codeArea) + c->codeEnd;
    std::memcpy(at, words.data(), words.size() * sizeof(ORVInstr));
    c->codeEnd += int32_t(words.size());
    c->pc = CodePosition{};
    c->pc.kind = crFunctionTable;
    c->pc.offset = codeAreaByteOffset(c, at);
    return at;
  }
  AsmBuilder assembler() {
    return AsmBuilder(AsmBuilder::addressOf(reinterpret_cast<ORVInstr*>(c->codeArea) + c->codeEnd));
  }
  int32_t values() { return frameValueCount(c); }
  // Descriptor-1 output with the blanks that start each line removed (the
  // display's field widths are not what these tests are about).
  std::string shown() const {
    std::string r;
    bool start = true;
    for (char ch : out()) {
      if (start && ch == ' ') continue;
      start = ch == '\n';
      r += ch;
    }
    return r;
  }
};

// ---------------------------------------------------------------------------
// deal

TEST_F(CallsTest, DealSpreadsCopiesOrRefuses) {
  struct Case {
    int32_t n, m;
    int32_t status;
    std::vector<double> after;  // the stack afterwards, deepest first
  };
  const Case cases[] = {
      {3, 2, stOk, {2, 1}},             // the first two inputs, the first on top
      {1, 3, stOk, {1, 1, 1}},          // three copies
      {2, 3, stTooManyArgout, {1, 2}},  // more outputs than inputs
      {1, 0, stOk, {}},                 // no output: the input goes
      {2, -1, stOk, {1}},               // a statement: one output
      {3, 3, stOk, {3, 2, 1}},
  };
  for (const Case& k : cases) {
    initBaseWorkspace(c);
    for (int32_t i = 1; i <= k.n; ++i) ASSERT_EQ(pushRealScalar(c, i), 0);
    EXPECT_EQ(opDeal(c, k.n, k.m), k.status) << k.n << " in " << k.m << " out";
    ASSERT_EQ(values(), int32_t(k.after.size())) << k.n << " in " << k.m << " out";
    EXPECT_EQ(topScalars(c, values()), k.after) << k.n << " in " << k.m << " out";
  }
  // A statement without inputs leaves a Void.
  initBaseWorkspace(c);
  EXPECT_EQ(opDeal(c, 0, -1), 0);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfVoid);
  // At the command line.
  EXPECT_EQ(type("[a, b] = deal(4, 5); disp(a * 10 + b)"), 0) << err();
  EXPECT_EQ(shown(), "45\n");
  EXPECT_EQ(type("[a, b, d] = deal(6); disp([a b d])"), 0) << err();
  EXPECT_EQ(shown(), "6     6     6\n");
  EXPECT_EQ(type("[a, b, d] = deal(1, 2)"), stTooManyArgout);
}

// ---------------------------------------------------------------------------
// Pending calls

int32_t gPendingSum = 0;
void addToSum(EngineContext*, int32_t arg) { gPendingSum += arg; }

TEST_F(CallsTest, PendingQueueHoldsSixteenCalls) {
  gPendingSum = 0;
  for (int32_t i = 0; i < kPendingCallCapacity; ++i) EXPECT_EQ(queueCall(c, &addToSum, 1 << i), 1) << i;
  EXPECT_EQ(queueCall(c, &addToSum, 1 << 20), 0);  // the 17th
  EXPECT_EQ(c->pendingCount, kPendingCallCapacity);
  EXPECT_EQ(queueCall(c, nullptr, 0), 0);
  // One runs at a time, oldest first.
  EXPECT_TRUE(runPendingCall(c, nullptr));
  EXPECT_EQ(gPendingSum, 1);
  EXPECT_EQ(c->pendingCount, kPendingCallCapacity - 1);
  while (runPendingCall(c, nullptr)) {
  }
  EXPECT_EQ(gPendingSum, 0xffff);
  EXPECT_FALSE(runPendingCall(c, nullptr));
}

// ---------------------------------------------------------------------------
// Calling built-ins

TEST_F(CallsTest, BuiltinsByOpcodeAndByPointer) {
  const int32_t k = number("classid");
  gClassSeen = gDataSeen = -1;
  EXPECT_EQ(callBuiltinByOpcode(c, kFirstBuiltinOpcode + k, 0, 0), 0);
  EXPECT_EQ(gClassSeen, extensionValueKind(1, -3));  // the test table is table 1
  EXPECT_EQ(gDataSeen, 1234);
  // Past the last table, or no built-in number at all: 12.
  EXPECT_EQ(callBuiltinByOpcode(c, kFirstBuiltinOpcode + builtinEntryCount(c), 0, 0), stIllegal);
  EXPECT_EQ(callBuiltinByOpcode(c, 299, 0, 0), stIllegal);
  EXPECT_EQ(callBuiltinByOpcode(c, -7, 0, 0), stIllegal);
  // A header is no built-in.
  EXPECT_EQ(callBuiltinByOpcode(c, kFirstBuiltinOpcode + number("@guarded"), 0, 0), stNotSupported);
  // The sandbox rule holds for re-entries too.
  restrictCurrentFrame(c);
  EXPECT_EQ(callBuiltinByOpcode(c, kFirstBuiltinOpcode + number("guarded"), 0, 1), stSecViolation);
  EXPECT_EQ(values(), 0);
  frameAt(c, 0)->sandbox = 0;

  // By pointer: the first row with the function gives kind and data.
  gClassSeen = gDataSeen = -1;
  EXPECT_EQ(callBuiltinByPointer(c, &biClassId, 0, 0), 0);
  EXPECT_EQ(gClassSeen, extensionValueKind(1, -3));
  EXPECT_EQ(gDataSeen, 1234);
  // A function of no row: defaultHookData, the running class unchanged.
  setDefaultHookData(c, 77);
  c->runningClassId = 5;
  EXPECT_EQ(callBuiltinByPointer(c, &biUnregistered, 0, 0), 0);
  EXPECT_EQ(gClassSeen, 5);
  EXPECT_EQ(gDataSeen, 77);
  EXPECT_EQ(callBuiltinByPointer(c, nullptr, 0, 0), stIllegal);
}

// ---------------------------------------------------------------------------
// Re-entry

TEST_F(CallsTest, BuiltinIsCalledAgainWithTheResultCount) {
  define("two", "function [a, b] = two(x)\n  a = x + 1;\n  b = x * 10;\n");
  struct Case {
    const char* line;
    double result;
  };
  // A name and a function reference, from compiled code and from the stub
  // that feval runs the built-in in: each returns two results to it.
  for (Case k : {Case{"r = apply2('two', 5); disp(r)", 6050}, Case{"r = apply2(@two, 2); disp(r)", 3020},
                 Case{"r = feval('apply2', 'two', 1); disp(r)", 2010}}) {
    gFirstNargout = gSeenNargin = gSeenNargout = 99;
    EXPECT_EQ(type(k.line), 0) << k.line << ": " << err();
    EXPECT_EQ(shown(), std::to_string(int(k.result)) + "\n") << k.line;
    EXPECT_EQ(gSeenNargin, -3) << k.line;
    EXPECT_EQ(gSeenNargout, gFirstNargout) << k.line;
    EXPECT_EQ(gFirstNargout, 1) << k.line;
    EXPECT_EQ(c->frameIndex, 0);
  }
  // An inline function prepared from the stack.
  initBaseWorkspace(c);
  CodeBlockBuilder b = CodeBlockBuilder::function({"a", "b"}, {"x"});
  AsmBuilder body;
  body.op("getvar", 2).op("setvar", 0).op("getvar", 2).op("getvar", 2).op("mtimes").op("setvar", 1).op("ret");
  b.code(body.finish());
  AsmBuilder a = assembler();
  a.call(number("apply2"), 2, 1).op("abort");
  ASSERT_EQ(pushInlineFunction(c, b.words(), "inline"), 0);
  ASSERT_EQ(pushRealScalar(c, 3), 0);
  load(a);
  gSeenNargin = 99;
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  EXPECT_EQ(gSeenNargin, -3);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 3009);  // r1 = 3, r2 = 9
}

TEST_F(CallsTest, ReturnToABuiltinPastTheLastTableIsIllegal) {
  // A return position behind the three words of a call of built-in 999.
  AsmBuilder a = assembler();
  a.call(999, 0, 1).op("abort");
  ORVInstr* code = load(a);
  CodePosition back{};
  back.kind = crFunctionTable;
  back.offset = codeAreaByteOffset(c, code + kBuiltinCallLength);
  const CodeBlockHeader* h = placeInCodeArea(c, CodeBlockBuilder::function({}, {}).words());
  ASSERT_EQ(callUserFunction(c, &back, h, 0, 0, 0, 0, false, false, true), 0);
  EXPECT_EQ(returnFromFunction(c), stIllegal);
}

// ---------------------------------------------------------------------------
// feval and builtin

TEST_F(CallsTest, FevalOfNamesReferencesAndBuiltins) {
  define("f", "function y = f(x)\n  y = 2 * x;\n");
  define("minone", "function y = minone\n  y = -1;\n");  // a user function named like the built-in
  struct Case {
    const char* line;
    const char* output;
  };
  const Case cases[] = {
      {"disp(feval('f', 3))", "6\n"},
      {"g = @f; disp(feval(g, 4))", "8\n"},
      {"disp(feval(str2fun('f'), 5))", "10\n"},
      {"disp(feval('sin', 0))", "0\n"},
      {"disp(feval('minone'))", "-1\n"},   // the user function is found first
      {"disp(builtin('minone'))", "7\n"},  // builtin skips user functions
      {"feval('minone');", ""},
      {"feval('noout')", ""},  // a statement: a Void, nothing shown
      {"disp(feval('feval', 'f', 1))", "2\n"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(type(k.line), 0) << k.line << ": " << err();
    EXPECT_EQ(shown(), k.output) << k.line;
    EXPECT_EQ(c->frameIndex, 0) << k.line;
  }
  // A statement call of a built-in with one result at least keeps it as ans.
  EXPECT_EQ(type("builtin('minone'); disp(ans)"), 0) << err();
  EXPECT_EQ(shown(), "7\n");

  // A 40-character name calls the function named by its first 32.
  const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
  define(name32, "function y = " + name32 + "(x)\n  y = x + 1;\n");
  EXPECT_EQ(type("disp(feval('" + name32 + "ABCDEFGH', 1))"), 0) << err();
  EXPECT_EQ(shown(), "2\n");

  struct Failure {
    const char* line;
    int32_t status;
    const char* message;
  };
  const Failure failures[] = {
      {"feval()", stTooFewArgin, nullptr},
      {"feval(3)", stWrongTypeArg, nullptr},
      {"feval('')", stNullName, nullptr},
      {"feval('nosuch', 1)", stUndefFun, "Undefined function 'nosuch'\n"},
      {"feval('f', 1, 2)", stTooManyArgin, nullptr},
      {"[p, q] = feval('minone')", stTooManyArgout, nullptr},
  };
  for (const Failure& k : failures) {
    EXPECT_EQ(type(k.line), k.status) << k.line << ": " << err();
    if (k.message) {
      EXPECT_EQ(err(), k.message) << k.line;
    }
    EXPECT_EQ(c->frameIndex, 0) << k.line;
  }
}

TEST_F(CallsTest, FevalCallsAnInlineFunctionInPlace) {
  // y = g(x): y = 3 * x, as an inline function value below its argument.
  CodeBlockBuilder b = CodeBlockBuilder::function({"y"}, {"x"});
  AsmBuilder body;
  body.op("pushrealint", 3).op("getvar", 1).op("mtimes").op("setvar", 0).op("ret");
  b.code(body.finish());
  for (bool stripped : {false, true}) {
    initBaseWorkspace(c);
    if (stripped) b.stripNames();
    AsmBuilder a = assembler();
    a.op("feval", 2, 1).op("abort");
    ASSERT_EQ(pushInlineFunction(c, b.words(), "y = 3 * x"), 0);
    ASSERT_EQ(pushRealScalar(c, 4), 0);
    load(a);
    EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
    ASSERT_EQ(values(), 1) << stripped;
    EXPECT_EQ(scalarAt(c, 0), 12) << stripped;
  }
  // builtin refuses an inline function: it is no name.
  initBaseWorkspace(c);
  ASSERT_EQ(pushInlineFunction(c, b.words(), "y = 3 * x"), 0);
  ASSERT_EQ(pushRealScalar(c, 4), 0);
  EXPECT_EQ(opFeval(c, true, 0, 2, 1), stWrongTypeArg);
}

TEST_F(CallsTest, ApplyinSpreadsTheListIntoTheArguments) {
  define("add3", "function s = add3(a, b, c)\n  s = 100 * a + 10 * b + c;\n");
  // A name on top of the list: the name goes below, the list is spread.
  AsmBuilder a = assembler();
  a.op("pushrealint", 1).op("pushrealint", 2).op("pushrealint", 3).op("makelist", 3);
  a.text8("-pushstring", "add3").op("applyin", 1).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 123);
  // [] on top: the function is the list's first element.
  initBaseWorkspace(c);
  AsmBuilder b = assembler();
  b.text8("-pushstring", "add3").op("pushrealint", 4).op("pushrealint", 5).op("pushrealint", 6);
  b.op("makelist", 4).op("pushemptya").op("applyin", 1).op("abort");
  load(b);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 456);
  // No list: 43.
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushText(c, 4, "add3"), 0);
  EXPECT_EQ(opApplyin(c, 1), stWrongTypeArg);
}

// ---------------------------------------------------------------------------
// eval

TEST_F(CallsTest, EvalRunsTextInTheCallersVariables) {
  struct Case {
    const char* line;
    const char* output;
  };
  const Case cases[] = {
      {"x = 1; eval('x = x + 1;'); disp(x)", "2\n"},
      {"x = 1; eval('x = x + 1')", "x =\n2\n"},  // the text's own display
      {"v = eval('3 * 4'); disp(v)", "12\n"},
      {"[p, q] = eval('deal(5, 6)'); disp([p q])", "5     6\n"},
      {"eval('disp(7)')", "7\n"},
      {"eval('')", ""},
      // Errors of the text: a try around the eval catches them.
      {"try, eval('error(''bad'')'), catch, disp(lasterr), end", "bad\n"},
      {"try, eval('1 +* 2'), catch, disp(9), end", "9\n"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(type(k.line), 0) << k.line << ": " << err();
    EXPECT_EQ(shown(), k.output) << k.line;
    EXPECT_EQ(c->frameIndex, 0) << k.line;
  }
  // In a function: the function's own variables.
  define("twice", "function r = twice(x)\n  r = eval('x * 2');\n");
  EXPECT_EQ(type("disp(twice(21))"), 0) << err();
  EXPECT_EQ(shown(), "42\n");

  // Uncaught, an error of the text ends the command; eval takes only text.
  const int32_t capacity = c->dataCapacity;
  EXPECT_EQ(type("eval('1 +* 2')"), stUnrecognizedToken) << err();
  EXPECT_EQ(err(), "Unrecognized token '*'\n");
  EXPECT_EQ(c->frameIndex, 0);
  EXPECT_EQ(type("eval(5)"), stWrongTypeArg);
  EXPECT_EQ(c->dataCapacity, capacity);
  // Several expressions do not make several values.
  EXPECT_EQ(type("[p, q] = eval('5, 6')"), stIncorrectNargout);
}

TEST_F(CallsTest, EvalTextTooLargeForTheFreeSpace) {
  // A text whose bytes find no room answers 3 and leaves the stack's
  // capacity as it was.
  initBaseWorkspace(c);
  const int32_t freeUnits = c->dataCapacity - c->dataTop;
  std::string big(size_t(8 * freeUnits / 3), 'x');
  ASSERT_EQ(pushText(c, int32_t(big.size()), big.data()), 0);
  const int32_t capacity = c->dataCapacity;
  EXPECT_EQ(opEval(c, -1), stDataOverflow);
  EXPECT_EQ(c->dataCapacity, capacity);
}

// ---------------------------------------------------------------------------
// str2fun and fun2str

TEST_F(CallsTest, FunctionReferencesAndTheirTexts) {
  EXPECT_EQ(type("q = @f2; disp(fun2str(q)); disp(class(fun2str(q)))"), 0) << err();
  EXPECT_EQ(out(), "f2\nchar\n");
  // An inline function gives its source.
  initBaseWorkspace(c);
  CodeBlockBuilder b = CodeBlockBuilder::function({"y"}, {"x"});
  // A block of 38 words: with its count and length words that is 40 words,
  // so the text right after the length word starts on a unit boundary.
  ASSERT_EQ(pushInlineFunction(c, b.words(), "y = x"), 0);
  EXPECT_EQ(opFun2str(c), 0);
  char text[16];
  ASSERT_EQ(getText(c, 0, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "y = x");
  // str2fun takes the frame's library; other values are refused.
  initBaseWorkspace(c);
  ASSERT_EQ(pushText(c, 3, "sin"), 0);
  EXPECT_EQ(opStr2fun(c, 5), 0);
  const void* ref = functionReferenceAt(c, 0);
  ASSERT_NE(ref, nullptr);
  const char* name = nullptr;
  int32_t length = 0, library = 0;
  readFunctionReference(ref, &name, &length, &library);
  EXPECT_EQ(std::string(name, size_t(length)), "sin");
  EXPECT_EQ(library, 5);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(opStr2fun(c, 0), stWrongTypeArg);
  EXPECT_EQ(opFun2str(c), stWrongTypeArg);
  // textToFunction works at any depth; the reference takes the text's place.
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushText(c, 3, "cos"), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(pushRealScalar(c, 3), 0);
  EXPECT_EQ(textToFunction(c, 2, 0), 0);
  ASSERT_EQ(values(), 4);
  EXPECT_NE(functionReferenceAt(c, 2), nullptr);
  EXPECT_EQ(scalarAt(c, 3), 1);
  EXPECT_EQ(scalarAt(c, 1), 2);
  EXPECT_EQ(scalarAt(c, 0), 3);
}

// ---------------------------------------------------------------------------
// -call

TEST_F(CallsTest, CompiledCallsOfUserFunctions) {
  define("sq", "function y = sq(x)\n  y = x * x;\n");
  define("sumsq", "function s = sumsq(a, b)\n  s = sq(a) + sq(b);\n");
  define("both", "function [lo, hi] = both(a, b)\n  lo = a - b;\n  hi = a + b;\n");
  EXPECT_EQ(type("disp(sumsq(3, 4))"), 0) << err();
  EXPECT_EQ(shown(), "25\n");
  EXPECT_EQ(type("[l, h] = both(9, 2); disp([l h])"), 0) << err();
  EXPECT_EQ(shown(), "7    11\n");
  EXPECT_EQ(type("sq(1, 2)"), stTooManyArgin);
  EXPECT_EQ(c->frameIndex, 0);
  // A row that is no function is refused.
  EXPECT_EQ(opCallFunction(c, 0, 0, 1), stIllegal);
}

// ---------------------------------------------------------------------------
// The overload dispatch for user classes

struct UserClassTest : CallsTest {
  int32_t pointClass = 0;
  UserClassTest() { EXPECT_EQ(poolName(c, "Point", 5, 32, &pointClass), 0); }
  // A Point object with field x.
  void pushPoint(double x) {
    ASSERT_EQ(pushRealScalar(c, x), 0);
    ASSERT_EQ(makeList(c, 1, 0, "x", 1), 0);
    valueHeaderAt(c, 0)->w2 = pointClass;
  }
  // Runs the dispatch for the instruction at `code` (placed in the code area).
  int32_t dispatch(ORVInstr* code, int32_t e, bool* applies) {
    c->pc.offset = codeAreaByteOffset(c, code);
    return dispatchUserClassMethod(c, code, e, applies);
  }
};

TEST_F(UserClassTest, OperatorsCallTheClassMethod) {
  define("plus", "function r = plus(a, b)\n  r = 100 + b;\n", 0, "Point");
  AsmBuilder a = assembler();
  a.op("plus").op("abort");
  ORVInstr* code = load(a);
  pushPoint(1);
  ASSERT_EQ(pushRealScalar(c, 5), 0);
  bool applies = false;
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), 0);
  EXPECT_TRUE(applies);
  EXPECT_EQ(c->pc.kind, crFunctionTable);
  EXPECT_EQ(c->errorName[0], 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 105);

  // Without a method: 55, named after class and method.
  initBaseWorkspace(c);
  AsmBuilder b = assembler();
  b.op("minus").op("abort");
  code = load(b);
  pushPoint(1);
  ASSERT_EQ(pushRealScalar(c, 5), 0);
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), stUndefFun);
  EXPECT_TRUE(applies);
  EXPECT_STREQ(c->errorName, "Point::minus");
  EXPECT_EQ(c->pendingError, -1);

  // A built-in that gives up on an object: the class's method of its name.
  define("classid", "function r = classid(p)\n  r = 33;\n", 0, "Point");
  initBaseWorkspace(c);
  AsmBuilder d = assembler();
  d.call(number("classid"), 1, 1).op("abort");
  code = load(d);
  pushPoint(1);
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 33);

  // No object among the inputs: nothing happens.
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushRealScalar(c, 5), 0);
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), stWrongTypeArg);
  EXPECT_FALSE(applies);
  EXPECT_EQ(values(), 2);
}

TEST_F(UserClassTest, DisplayWithoutDispShowsTheValue) {
  AsmBuilder a = assembler();
  a.op("show").op("abort");
  ORVInstr* code = load(a);
  pushPoint(3);
  bool applies = false;
  host.clearOutput();
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), 0);
  EXPECT_TRUE(applies);
  EXPECT_NE(out(), "");
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(c->pc.offset, codeAreaByteOffset(c, code + 1));

  // With a disp method, that method runs.
  define("disp", "function disp(p)\n  fprintf('point\\n');\n", 0, "Point");
  initBaseWorkspace(c);
  pushPoint(3);
  host.clearOutput();
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  EXPECT_EQ(out(), "point\n");
}

TEST_F(UserClassTest, IndexingBuildsTheIndexStructure) {
  // subsref returns its index structure.
  define("subsref", "function r = subsref(p, s)\n  r = s;\n", 0, "Point");
  // p(5, :): one subscript on the stack, position 2 a colon.
  AsmBuilder a = assembler();
  a.op("extractmat", 2, 2).op("abort");
  ORVInstr* code = load(a);
  pushPoint(1);
  ASSERT_EQ(pushRealScalar(c, 5), 0);
  bool applies = false;
  EXPECT_EQ(dispatch(code, stWrongTypeArg, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  // {"subs": {5, ':'}, "type": "()"}
  const char* name = nullptr;
  int32_t length = 0;
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &length), 0);
  EXPECT_EQ(std::string(name, size_t(length)), "subs");
  ASSERT_EQ(getFieldNameAt(c, 0, 2, &name, &length), 0);
  EXPECT_EQ(std::string(name, size_t(length)), "type");
  ASSERT_EQ(pushStructField(c, 0, "type", 4), 0);
  char text[8];
  ASSERT_EQ(popText(c, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "()");
  ASSERT_EQ(pushStructField(c, 0, "subs", 4), 0);
  int32_t count = 0;
  ASSERT_EQ(spreadList(c, &count), 0);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(popText(c, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, ":");
  EXPECT_EQ(scalarAt(c, 0), 5);

  // p.name: {"type": ".", "subs": "name"} (the field name from the pool).
  initBaseWorkspace(c);
  int32_t field = 0;
  ASSERT_EQ(poolName(c, "name", 4, 32, &field), 0);
  AsmBuilder b = assembler();
  b.op("-extractfield", field).op("abort");
  code = load(b);
  pushPoint(1);
  EXPECT_EQ(dispatch(code, stInvalidFieldAccess, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 1);
  ASSERT_EQ(getFieldNameAt(c, 0, 1, &name, &length), 0);
  EXPECT_EQ(std::string(name, size_t(length)), "type");
  ASSERT_EQ(pushStructField(c, 0, "subs", 4), 0);
  ASSERT_EQ(popText(c, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "name");

  // p{2, 3}: {"type": "{}", "subs": {2, 3}}.
  initBaseWorkspace(c);
  AsmBuilder d = assembler();
  d.op("extractlistel", 2).op("abort");
  code = load(d);
  pushPoint(1);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(pushRealScalar(c, 3), 0);
  EXPECT_EQ(dispatch(code, stWrongVarTypeElement, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(pushStructField(c, 0, "type", 4), 0);
  ASSERT_EQ(popText(c, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "{}");
  ASSERT_EQ(pushStructField(c, 0, "subs", 4), 0);
  ASSERT_EQ(spreadList(c, &count), 0);
  EXPECT_EQ(topScalars(c, 2), (std::vector<double>{2, 3}));
}

TEST_F(UserClassTest, IndexWordsGetTheirThreeArguments) {
  define("end", "function n = end(p, k, n)\n  n = 10 * k + n;\n", 0, "Point");
  // end in position 2 of 3 of an index into the value at depth 1.
  AsmBuilder a = assembler();
  a.op("getexprend", 1, 2, 3).op("abort");
  ORVInstr* code = load(a);
  pushPoint(1);
  ASSERT_EQ(pushRealScalar(c, 7), 0);  // a subscript already pushed
  bool applies = false;
  EXPECT_EQ(dispatch(code, stWrongVarType, &applies), 0);
  EXPECT_EQ(runCode(c, 0), 0) << errorBlockText(c, c->lastError);
  ASSERT_EQ(values(), 3);
  EXPECT_EQ(scalarAt(c, 0), 23);
  EXPECT_EQ(scalarAt(c, 1), 7);
}

TEST_F(UserClassTest, AssignmentRunsTheGeneratedBlock) {
  define("subsasgn", "function p = subsasgn(p, s, v)\n  p = v;\n", 0, "Point");
  // The variable p (slot 0) and a reference to it; p.f = 9 stacks [9, ref].
  pushPoint(1);
  ASSERT_EQ(opSetvar(c, 0), 0);
  const int32_t slotWord = kFrameWords;  // slot 0 of the base workspace
  const int32_t block = frameSlots(frameAt(c, 0))[0];
  ASSERT_EQ(pushRealScalar(c, 9), 0);
  uint64_t* data = nullptr;
  ASSERT_EQ(pushBlockValue(c, vfLink, 4, 0, &data), 0);
  const int32_t words[8] = {1, 2, slotWord, block, 0, 0, 0, 0};
  std::memcpy(data, words, sizeof words);
  int32_t field = 0;
  ASSERT_EQ(poolName(c, "f", 1, 32, &field), 0);
  AsmBuilder a = assembler();
  a.op("-extractfield", field).op("setvarfromref").op("abort");
  ORVInstr* code = load(a);
  bool applies = false;
  EXPECT_EQ(dispatch(code, stInvalidFieldAccess, &applies), 0);
  EXPECT_TRUE(applies);
  // A new frame runs the block on [ref, p, index structure, 9].
  EXPECT_EQ(c->pc.kind, crStack);
  ASSERT_EQ(frameValueCount(c), 5);
  EXPECT_EQ(valueHeaderAt(c, 3)->flags, vfLink);
  EXPECT_EQ(valueHeaderAt(c, 2)->w2, pointClass);
  EXPECT_EQ(scalarAt(c, 0), 9);
  const auto* stub = reinterpret_cast<const ORVInstr*>(valueDataAt(c, 4));
  const int32_t sub = findUserFunction(c, "subsasgn", 8, "Point", 5, 0, false, nullptr);
  EXPECT_EQ(std::vector<ORVInstr>(stub, stub + 8),
            (std::vector<ORVInstr>{RUX_op_call, ORVInstr(sub), 3, 1, RUX_op_rolln, 2, 1, RUX_op_retexpr}));
  // The block returns [new value, ref] to the compiled setvarfromref.
  EXPECT_EQ(currentFrame(c)->nargout, 2);
  EXPECT_EQ(currentFrame(c)->returnOffset, codeAreaByteOffset(c, code + 2));

  // The index structure sits between the value and the right-hand side.
  unwindFrames(c, 0);
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  EXPECT_EQ(buildSubsasgnIndex(c, code), stIllegal);  // no reference below
  EXPECT_EQ(buildSubsasgnIndex(c, code + 2), stInvalidFieldAccess);
}

// ---------------------------------------------------------------------------
// Index arguments

TEST(CallIndexArguments, NonColonCount) {
  EXPECT_EQ(countNonColonIndices(3, 0), 3);
  EXPECT_EQ(countNonColonIndices(3, 0b101), 1);
  EXPECT_EQ(countNonColonIndices(2, 0b1100), 2);  // bits past the count do not count
  EXPECT_EQ(countNonColonIndices(0, -1), 0);
  EXPECT_EQ(countNonColonIndices(40, -1), 8);
}

// ---------------------------------------------------------------------------
// Echo

TEST_F(CallsTest, EchoWritesTheSourceLine) {
  const std::string longName = "averyveryverylongname";
  const int32_t f = define(longName, "function y = " + longName + "(x)\n  y = x;\n");
  // The source is read as the compiler reads it (here the function's ".m"
  // file, served from memory, whose text starts at line 10).
  MemoryLibraries sources(c, false, true);
  sources.files[longName + ".m"] = "function y = f(x)\r\n  y = 2 * x;\r  z = 1;\n" + std::string(100, 'a') + "\n";
  sources.firstLine = 10;
  c->echoFd = 1;
  struct Case {
    int32_t line;
    std::string text;
  };
  const Case cases[] = {
      {11, "averyveryverylon   11   y = 2 * x;\n"},
      {12, "averyveryverylon   12   z = 1;\n"},
      {13, "averyveryverylon   13 " + std::string(58, 'a') + "\n"},
      {14, ""},  // past the end
      {9, ""},   // before the first line
  };
  for (const Case& k : cases) {
    host.clearOutput();
    traceSourceLine(c, f, k.line);
    EXPECT_EQ(out(), k.text) << k.line;
  }
  sources.files.clear();
  host.clearOutput();
  traceSourceLine(c, f, 11);  // no source: nothing
  EXPECT_EQ(out(), "");
}

// ---------------------------------------------------------------------------
// The host's call by name

TEST_F(CallsTest, HostRunsAFunctionByName) {
  define("f", "function y = f(x)\n  y = 3 * x;\n");
  define("g", "function y = g\n  y = guarded();\n");
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  EXPECT_EQ(callFunctionByName(c, "f", 0, 1, 1, false, 0), 0);
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 6);
  // Sandboxed on request: the guarded built-in is refused.
  EXPECT_EQ(callFunctionByName(c, "g", 0, 0, 1, true, 0), stSecViolation);
  unwindFrames(c, 0);
  EXPECT_EQ(callFunctionByName(c, "g", 0, 0, 1, false, 0), 0);
  // Unknown: 55 printed with the name.
  host.clearOutput();
  EXPECT_EQ(callFunctionByName(c, "nosuch", 0, 0, 1, false, 0), stUndefFun);
  EXPECT_EQ(err(), "Undefined function 'nosuch'\n");
  EXPECT_EQ(c->pc.kind, crUndef);
}

}  // namespace
