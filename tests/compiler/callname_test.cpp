// Calling functions by name: the resolution order (methods, parents,
// private functions, built-ins, opcode functions), the frames and stubs
// callByName prepares, function arguments of built-ins, argument counts,
// function references and name completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/introspect.h"
#include "compiler/library.h"
#include "engine/callname.h"
#include "engine/list.h"
#include "engine/text.h"
#include "tests/engine/call_fixture.h"
#include "tests/engine/codeblock_builder.h"

namespace {

int32_t biPush7(EngineContext* ctx, int32_t, int32_t, EntryData) { return pushRealScalar(ctx, 7); }
int32_t biNothing(EngineContext*, int32_t, int32_t, EntryData) { return stOk; }

BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                 int32_t classWord = 0) {
  return makeBuiltinEntry(name, entryFn(fn), 0, minIn, maxIn, minOut, maxOut, classWord);
}
BuiltinEntry header(const char* name) {
  BuiltinEntry r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

struct CallNameTest : ::testing::Test, CallEngine {
  std::vector<BuiltinEntry> table;
  CallNameTest() {
    table = {header("!test"),
             row("one1", &biPush7, 0, kAnyCount, 1, 1),      // exactly one result
             row("zero01", &biNothing, 0, kAnyCount, 0, 1),  // none or one
             row("unary", &biPush7, 1, 1, 0, 1),
             row("area", &biPush7, 1, 1, 0, 1, 2),   // a method of the table's class 2
             row("wrap", &biPush7, 1, 1, 0, 1, -2),  // its constructor
             BuiltinEntry{}};
    EXPECT_EQ(registerFunctionTable(c, table.data(), false), 0);
  }
  int32_t number(const char* name) {
    int32_t k = -1;
    findBuiltinEntry(c, name, nullptr, 0, &k);
    return k;
  }
  int32_t pooled(const char* name) {
    int32_t offset = 0;
    EXPECT_EQ(poolName(c, name, int32_t(std::strlen(name)), 32, &offset), 0);
    return offset;
  }
  // An object of class `cls` whose one element is the value on top, named `field`.
  void makeObject(const char* field, const char* cls) {
    ASSERT_EQ(makeList(c, 1, 0, field, int32_t(std::strlen(field))), 0);
    valueHeaderAt(c, 0)->w2 = pooled(cls);
  }
  // The stub of the frame callByName pushed (its first value) as words.
  std::vector<ORVInstr> stubWords(int32_t count) {
    const auto* w = reinterpret_cast<const ORVInstr*>(valueDataAt(c, frameValueCount(c) - 1));
    return std::vector<ORVInstr>(w, w + count);
  }
  std::string pendingText() { return c->pendingError >= 0 ? errorBlockText(c, c->pendingError) : ""; }
};

// ---------------------------------------------------------------------------
// Resolution

TEST_F(CallNameTest, UserFunctionsMethodsAndParentsComeFirst) {
  const int32_t plain = define("area", "function a = area(s)\n  a = 1;\n");
  const int32_t shapeArea = define("area", "function a = area(s)\n  a = 2;\n", 0, "Shape");
  const int32_t dup = define("one1", "function y = one1\n  y = 3;\n");
  int32_t f = -1, cls = 0, number = -1, opRow = -1;
  const BuiltinEntry* builtin = nullptr;

  // A user function named like a built-in is found first.
  EXPECT_EQ(resolveFunction(c, "one1", -1, 0, 0, -1, &f, &cls, &builtin, &number, &opRow), 0);
  EXPECT_EQ(f, dup);
  EXPECT_EQ(builtin, nullptr);
  // Without an object: the plain function.
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 1, -1, &f, &cls, &builtin, &number, &opRow), 0);
  EXPECT_EQ(f, plain);
  EXPECT_EQ(cls, 0);
  // An object of the class: its method.
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  makeObject("side", "Shape");
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 1, -1, &f, &cls, &builtin, &number, &opRow), 0);
  EXPECT_EQ(f, shapeArea);
  EXPECT_EQ(cls, pooled("Shape"));
  // A Square whose parent part is a Shape: the parent's method. The object
  // needs not be the first argument.
  makeObject("Shape", "Square");
  ASSERT_EQ(pushRealScalar(c, 4), 0);
  rollValues(c, 2, 1);  // [4, square]
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 2, -1, &f, &cls, &builtin, &number, &opRow), 0);
  EXPECT_EQ(f, shapeArea);
  EXPECT_EQ(cls, pooled("Shape"));
  // Its own method wins once it has one.
  const int32_t squareArea = define("area", "function a = area(s, t)\n  a = 4;\n", 0, "Square");
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 2, -1, &f, &cls, &builtin, &number, &opRow), 0);
  EXPECT_EQ(f, squareArea);
}

TEST_F(CallNameTest, PrivateFunctionsStayInTheirLibrary) {
  const int32_t lib = library("mylib");
  const int32_t user = library("user");
  ASSERT_EQ(addToUseList(c, user, lib), 0);
  int32_t row = -1;
  ASSERT_EQ(addFunctionEntry(c, "hidden", 6, nullptr, 0, lib, true, &row), 0);
  const std::string src = "function y = hidden\n  y = 1;\n";
  ASSERT_EQ(compileFunction(c, row, src.data(), int32_t(src.size()), false, 1, false), 0);
  const int32_t open = define("shown", "function y = shown\n  y = 2;\n", lib);
  int32_t f = -1, cls = 0;
  EXPECT_EQ(resolveFunction(c, "hidden", -1, lib, 0, -1, &f, &cls, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(f, row);
  EXPECT_EQ(resolveFunction(c, "shown", -1, user, 0, -1, &f, &cls, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(f, open);
  EXPECT_EQ(resolveFunction(c, "hidden", -1, user, 0, -1, &f, &cls, nullptr, nullptr, nullptr), stUndefFun);
  EXPECT_EQ(pendingText(), "Undefined function 'hidden'");
}

TEST_F(CallNameTest, BuiltinsAndOpcodeFunctionsByTheirCounts) {
  int32_t number = -1, opRow = -1;
  const BuiltinEntry* builtin = nullptr;
  // Plain rows and constructors without an extension argument.
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(resolveFunction(c, "unary", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), 0);
  EXPECT_EQ(builtin, &table[3]);
  EXPECT_EQ(number, this->number("unary"));
  EXPECT_EQ(resolveFunction(c, "wrap", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), 0);
  EXPECT_EQ(builtin, &table[5]);
  // A method is no candidate without a value of its class ...
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), stUndefFun);
  // ... and with one the only candidates are its class's methods.
  void* payload = nullptr;
  initBaseWorkspace(c);
  ASSERT_EQ(pushTypedBlock(c, extensionValueKind(1, 2), 8, &payload), 0);
  EXPECT_EQ(resolveFunction(c, "area", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), 0);
  EXPECT_EQ(builtin, &table[4]);
  EXPECT_EQ(resolveFunction(c, "unary", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), stUndefFun);

  // Counts outside a row's limits: remembered, raised when nothing else fits.
  initBaseWorkspace(c);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  EXPECT_EQ(resolveFunction(c, "unary", -1, 0, 2, 1, nullptr, nullptr, &builtin, &number, &opRow),
            stIncorrectNargin);
  EXPECT_EQ(pendingText(), "Wrong number of input arguments (2) for function 'unary'");
  EXPECT_EQ(resolveFunction(c, "one1", -1, 0, 2, 3, nullptr, nullptr, &builtin, &number, &opRow),
            stIncorrectNargout);
  EXPECT_EQ(pendingText(), "Wrong number of output arguments (3) for function 'one1'");

  // Opcode functions: their rules, 98 or 99 without a message.
  discardPendingError(c);
  EXPECT_EQ(resolveFunction(c, "sin", -1, 0, 1, 1, nullptr, nullptr, &builtin, &number, &opRow), 0);
  EXPECT_EQ(kOpcodeFunctionTable[opRow].opcode, uint32_t(RUX_op_sin));
  EXPECT_EQ(resolveFunction(c, "sin", -1, 0, 2, 1, nullptr, nullptr, &builtin, &number, &opRow), stIncorrectNargin);
  EXPECT_EQ(resolveFunction(c, "sin", -1, 0, 1, 2, nullptr, nullptr, &builtin, &number, &opRow),
            stIncorrectNargout);
  EXPECT_EQ(c->pendingError, -1);
  EXPECT_EQ(resolveFunction(c, "zork", -1, 0, 0, -1, nullptr, nullptr, &builtin, &number, &opRow), stUndefFun);
  EXPECT_EQ(pendingText(), "Undefined function 'zork'");
  // Hooks and headers are never called by name.
  EXPECT_EQ(resolveFunction(c, "+write", -1, 0, 0, -1, nullptr, nullptr, &builtin, &number, &opRow), stUndefFun);
  EXPECT_EQ(resolveFunction(c, "!test", -1, 0, 0, -1, nullptr, nullptr, &builtin, &number, &opRow), stUndefFun);
}

// ---------------------------------------------------------------------------
// callByName

TEST_F(CallNameTest, StubsKeepTheRightNumberOfResults) {
  struct Case {
    const char* name;
    int32_t nargin, nargout;
    std::vector<ORVInstr> stub;
    int32_t left;  // values the stub's frame returns
  };
  const int32_t one = kFirstBuiltinOpcode + number("one1");
  const int32_t zero = kFirstBuiltinOpcode + number("zero01");
  const Case cases[] = {
      // A statement call of a built-in that needs a result keeps one ...
      {"one1", 0, -1, {ORVInstr(one), 0, 1, RUX_op_retexpr}, 1},
      // ... of one that needs none gets a Void, so one value is left.
      {"zero01", 0, -1, {ORVInstr(zero), 0, 0, RUX_op_pushvoid, RUX_op_retexpr}, 1},
      // Fewer results than the minimum: the surplus is popped.
      {"one1", 0, 0, {ORVInstr(one), 0, 1, RUX_op_pop, RUX_op_retexpr}, 0},
      {"size", 1, 0, {RUX_op_size, 1, 1, RUX_op_pop, RUX_op_retexpr}, 0},
      // Fixed counts carry no operands.
      {"sin", 1, 1, {RUX_op_sin, RUX_op_retexpr}, 1},
      {"size", 1, 2, {RUX_op_size, 1, 2, RUX_op_retexpr}, 2},
  };
  for (const Case& k : cases) {
    initBaseWorkspace(c);
    for (int32_t i = 0; i < k.nargin; ++i) ASSERT_EQ(pushRealScalar(c, 0.5), 0);
    ASSERT_EQ(callByName(c, k.name, 0, k.nargin, k.nargout, false, false, false), 0) << k.name;
    ASSERT_GT(c->frameIndex, 0);
    EXPECT_EQ(c->pc.kind, crStack) << k.name;
    EXPECT_EQ(frameValueCount(c), k.nargin + 1) << k.name;
    EXPECT_EQ(stubWords(int32_t(k.stub.size())), k.stub) << k.name << " " << k.nargout;
    // Run it: the frame returns to native code, leaving its results.
    EXPECT_EQ(runCode(c, 0), 0) << k.name << ": " << errorBlockText(c, c->lastError);
    EXPECT_EQ(c->frameIndex, 0);
    EXPECT_EQ(frameValueCount(c), k.left) << k.name << " " << k.nargout;
  }

  // More results than a callee gives: 59, and pc cleared.
  initBaseWorkspace(c);
  EXPECT_EQ(callByName(c, "one1", 0, 0, 2, false, false, true), stTooManyArgout);
  EXPECT_EQ(c->pc.kind, crUndef);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(callByName(c, "sin", 0, 1, 2, false, false, true), stTooManyArgout);
  // User functions only: a built-in does not do.
  EXPECT_EQ(callByName(c, "one1", 0, 0, 1, true, false, true), stUndefFunOrVar);
  EXPECT_EQ(c->frameIndex, 0);
}

TEST_F(CallNameTest, UserFunctionFramesAndTheirCodePosition) {
  const int32_t f = define("area", "function a = area(s)\n  a = 2;\n", 0, "Shape");
  const int32_t t = define("trusty", "function y = trusty\n  y = 1;\n");
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  makeObject("side", "Shape");
  c->pc = CodePosition{};
  c->pc.kind = crFunctionTable;
  c->pc.offset = 40;
  ASSERT_EQ(callByName(c, "area", 0, 1, 1, true, false, true), 0);
  const FunctionTableEntry* e = functionEntry(c, f);
  const CodeBlockHeader* h = functionCodeBlock(c, f);
  EXPECT_EQ(c->pc.kind, crFunctionTable);
  EXPECT_EQ(c->pc.offset, 2 * (e->word2 + 4 + h->nin + 16 * h->nvars));
  const FrameRecord* frame = currentFrame(c);
  EXPECT_EQ(frame->classId, pooled("Shape"));
  EXPECT_EQ(frame->returnKind, crFunctionTable);
  EXPECT_EQ(frame->returnOffset, 40);
  EXPECT_EQ(c->errorFunction, -1);

  // A function marked trusted runs unsandboxed from sandboxed code.
  unwindFrames(c, 0);
  initBaseWorkspace(c);
  auto* tb = const_cast<CodeBlockHeader*>(functionCodeBlock(c, t));
  tb->flags |= cbTrusted;
  restrictCurrentFrame(c);
  c->running = 1;  // as when the machine calls
  ASSERT_EQ(callByName(c, "trusty", 0, 0, 1, false, false, true), 0);
  EXPECT_EQ(currentFrame(c)->sandbox, 0);
  unwindFrames(c, 0);
  tb->flags &= ~cbTrusted;
  ASSERT_EQ(callByName(c, "trusty", 0, 0, 1, false, false, true), 0);
  EXPECT_EQ(currentFrame(c)->sandbox, 1);
  c->running = 0;
  unwindFrames(c, 0);

  // A function without source cannot be compiled on demand.
  initBaseWorkspace(c);
  int32_t row = -1;
  ASSERT_EQ(addFunctionEntry(c, "nosource", 8, nullptr, 0, 0, false, &row), 0);
  EXPECT_EQ(callByName(c, "nosource", 0, 0, 1, false, false, true), stSrcNotFound);
  EXPECT_EQ(c->pc.kind, crUndef);
  EXPECT_EQ(c->frameIndex, 0);
}

// Methods of an extension class, called by name (feval, builtin, function
// arguments): the machine's built-in call path refuses method rows, so the
// stub's call is made when the call is prepared, with the sandbox rule and
// the running class id of any other call of a row.
int32_t biMake(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  double x = 0;
  int32_t st = popRealScalar(ctx, &x);
  if (st != stOk) return st;
  void* data = nullptr;
  st = pushExtensionBlock(ctx, 8, &data);
  if (st == stOk) std::memcpy(data, &x, 8);
  (void)nargin;
  return st;
}
int32_t biTwice(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin != 1) return stIllegal;
  int32_t n = 0;
  void* data = nullptr;
  int32_t st = getExtensionBlock(ctx, 0, &n, &data);  // only a value of the running class
  if (st != stOk) return st;
  double x = 0;
  std::memcpy(&x, data, 8);
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, 2 * x);
}
int32_t biFails(EngineContext*, int32_t, int32_t, EntryData) { return stBadArg; }
int32_t biWaits(EngineContext*, int32_t, int32_t, EntryData) { return stRetryLater; }

TEST_F(CallNameTest, MethodsOfExtensionClassesByName) {
  BuiltinEntry ext[] = {header("!ext"),
                        row("mk", &biMake, 1, 1, 1, 1, -1),
                        row("twice", &biTwice, 1, 1, 0, 1, 1),
                        row("fails", &biFails, 1, 1, 0, 1, 1),
                        row("waits", &biWaits, 1, 1, 0, 1, 1),
                        header("@ext"),
                        row("hidden", &biTwice, 1, 1, 0, 1, 1),
                        BuiltinEntry{}};
  ASSERT_EQ(registerFunctionTable(c, ext, false), 0);
  ASSERT_EQ(registerFunctionTable(c, libraryBuiltinTable(), false), 0);
  struct Case {
    const char* line;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"y = feval('twice', mk(3))", "y =\n     6\n", ""},
      {"feval('twice', mk(4));", "", ""},
      {"y = builtin('twice', mk(5))", "y =\n    10\n", ""},
      {"try, feval('fails', mk(1)), catch, disp(lasterr), end", "Bad argument 'feval'\n", ""},
      {"feval('waits', mk(1))", "", "Bad context 'feval'\n"},
      {"y = feval('hidden', mk(2))", "y =\n     4\n", ""},
      // The sandbox allows the methods of "!" groups only.
      {"sandbox('disp(feval(''twice'', mk(3)))')", "     6\n", ""},
      {"sandbox('feval(''hidden'', mk(3))')", "", "Security violation 'feval'\n"},
  };
  for (const Case& k : cases) {
    type(k.line);
    EXPECT_EQ(out(), k.out) << k.line;
    EXPECT_EQ(err(), k.err) << k.line;
  }
}

// ---------------------------------------------------------------------------
// Function arguments of built-ins

TEST_F(CallNameTest, FunctionArgumentsOfBuiltins) {
  define("f", "function y = f(x)\n  y = x;\n");
  // A name: the frame returns to the built-in.
  ASSERT_EQ(pushText(c, 1, "f"), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(prepareFunctionArgCall(c, 1, 1, 1, false), 0);
  EXPECT_EQ(currentFrame(c)->recallBuiltin, 1);
  unwindFrames(c, 0);
  // A reference: only when asked for.
  initBaseWorkspace(c);
  ASSERT_EQ(pushFunctionReference(c, "f", 1, 0), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(prepareFunctionArgCall(c, 1, 1, 1, false), 0);
  EXPECT_EQ(currentFrame(c)->recallBuiltin, 0);
  unwindFrames(c, 0);
  initBaseWorkspace(c);
  ASSERT_EQ(pushFunctionReference(c, "f", 1, 0), 0);
  ASSERT_EQ(pushRealScalar(c, 2), 0);
  ASSERT_EQ(prepareFunctionArgCall(c, 1, 1, 1, true), 0);
  EXPECT_EQ(currentFrame(c)->recallBuiltin, 1);
  unwindFrames(c, 0);

  // Refusals.
  initBaseWorkspace(c);
  const std::string name33(33, 'a');
  ASSERT_EQ(pushText(c, 33, name33.data()), 0);
  EXPECT_EQ(prepareFunctionArgCall(c, 0, 0, 1, true), stFunNotFound);
  EXPECT_EQ(c->frameIndex, 0);
  ASSERT_EQ(pushText(c, 0, ""), 0);
  EXPECT_EQ(prepareFunctionArgCall(c, 0, 0, 1, true), stNullName);
  ASSERT_EQ(pushRealScalar(c, 3), 0);
  EXPECT_EQ(prepareFunctionArgCall(c, 0, 0, 1, true), stWrongType);
  EXPECT_EQ(c->frameIndex, 0);
  // The break keys stop it first.
  setAbortPoll(
      c, [](void*) { return true; }, nullptr);
  EXPECT_EQ(prepareFunctionArgCall(c, 0, 0, 1, true), stHalted);
  setAbortPoll(c, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Argument counts

TEST_F(CallNameTest, ArgumentCountsOfNamedFunctions) {
  define("three", "function [a, b, c] = three(x, y)\n  a = x; b = y; c = 1;\n");
  define("area", "function a = area(s)\n  a = 2;\n", 0, "Shape");
  struct Case {
    const char* name;
    const char* cls;
    int32_t status, nargin, nargout;
  };
  const Case cases[] = {
      {"three", nullptr, 0, 2, 3},
      {"Shape::area", nullptr, 0, 1, 1},
      {"area", "Shape", 0, 1, 1},
      {"one1", nullptr, 0, kAnyCount, 1},  // the row's maxima as stored
      {"size", nullptr, 0, 2, 16},         // an opcode function's maxima
      {"builtin", nullptr, 0, 0x7fff, 0x7fff},
      {"sin", nullptr, 0, 1, 1},
      {"a:b", nullptr, stBadArg, -1, -1},
      {"zork", nullptr, stUndefFunOrVar, -1, -1},
  };
  for (const Case& k : cases) {
    int32_t in = -1, out = -1;
    EXPECT_EQ(functionArgCounts(c, k.name, k.cls, 0, true, &in, &out), k.status) << k.name;
    EXPECT_EQ(in, k.nargin) << k.name;
    EXPECT_EQ(out, k.nargout) << k.name;
  }
  EXPECT_EQ(pendingText(), "Undefined function or variable 'zork'");

  // As values: a text, a reference, an inline function; others 42.
  int32_t in = -1, out = -1;
  ASSERT_EQ(pushText(c, 5, "three"), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, 0, 0, &in, &out), 0);
  EXPECT_EQ(in * 10 + out, 23);
  ASSERT_EQ(pushText(c, 4, "area"), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, pooled("Shape"), 0, &in, &out), 0);
  EXPECT_EQ(in * 10 + out, 11);
  ASSERT_EQ(pushFunctionReference(c, "three", 5, 0), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, 0, 0, &in, &out), 0);
  EXPECT_EQ(in * 10 + out, 23);
  ASSERT_EQ(pushInlineFunction(c, CodeBlockBuilder::function({"y"}, {"a", "b", "c"}).words()), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, 0, 0, &in, &out), 0);
  EXPECT_EQ(in * 10 + out, 31);
  ASSERT_EQ(pushText(c, 33, std::string(33, 'q').data()), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, 0, 0, &in, &out), stUndefFun);
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(functionValueArgCounts(c, 0, 0, 0, &in, &out), stWrongType);
}

// ---------------------------------------------------------------------------
// References and completion

TEST_F(CallNameTest, FunctionReferenceLayout) {
  ASSERT_EQ(pushFunctionReference(c, "abc", 3, 7), 0);
  const ValueHeader* h = valueHeaderAt(c, 0);
  EXPECT_EQ(h->flags, vfTyped);
  EXPECT_EQ(h->w2, bkFunctionRef);
  EXPECT_EQ(h->w1, 1);  // 3 + 5 bytes
  const auto* bytes = reinterpret_cast<const uint8_t*>(valueDataAt(c, 0));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{3, 0, 7, 0, 'a', 'b', 'c', 0}));
  ASSERT_EQ(pushFunctionReference(c, "abcd", 4, 0), 0);
  EXPECT_EQ(valueHeaderAt(c, 0)->w1, 2);
  EXPECT_EQ(functionReferenceAt(c, 2), nullptr);  // past the values
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(functionReferenceAt(c, 0), nullptr);
  EXPECT_NE(functionReferenceAt(c, 1), nullptr);
}

TEST_F(CallNameTest, NameCompletion) {
  struct Case {
    const char* prefix;
    int32_t unique;
    std::string completed;
  };
  const Case cases[] = {
      {"whil", 1, "while"},    // a reserved word and nothing else
      {"zero0", 1, "zero01"},  // a registered row
      {"sq", 0, "sq"},         // sqrt, squeeze: their common part
      {"qqqq", 0, "qqqq"},     // nothing: unchanged
  };
  for (const Case& k : cases) {
    const char* prefix = k.prefix;
    int32_t length = int32_t(std::strlen(prefix));
    EXPECT_EQ(completeName(c, &prefix, &length), k.unique) << k.prefix;
    EXPECT_EQ(std::string(prefix, size_t(length)), k.completed) << k.prefix;
  }
}

}  // namespace
