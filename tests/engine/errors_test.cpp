// Raising, storing and reporting errors: messages built from the detailed
// table rows and their placeholders, the pending and last error blocks, the
// location suffix, the three sources of the displayed text, printing with the
// call trace, raising by identifier (steering identifiers included) and the
// handlers of error, warning, rethrow, lasterr and lasterror.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/errortable.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/vm.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/codeblock_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/vm_fixture.h"

namespace {

// Registers a function row (in library `library`, created when not empty)
// and answers its id: error locations and traces name it through the
// function table.
int32_t functionRow(EngineContext* ctx, const char* library, bool isPrivate, const char* className,
                    const std::string& name) {
  int32_t lib = 0;
  if (library[0] != 0) {
    EXPECT_EQ(addLibraryEntry(ctx, library, -1, true, &lib), 0);
  }
  int32_t id = -1;
  EXPECT_EQ(addFunctionEntry(ctx, name.data(), int32_t(name.size()), className, int32_t(std::strlen(className)),
                             lib, isPrivate, &id),
            0);
  return id;
}

const CodePosition kReturn{crFunctionTable, 0, {0, 0, 0}, 0};

class ErrorsTest : public ::testing::Test {
 protected:
  EngineBlock engine{1 << 20};
  EngineContext* ctx = engine.ctx;
  TestHost host{ctx};

  void SetUp() override { ASSERT_EQ(engine.status, stOk); }
  int32_t function(const char* library, bool isPrivate, const char* className, const std::string& name) {
    return functionRow(ctx, library, isPrivate, className, name);
  }

  // Enters a function whose locals have these names; its frame gets the
  // function id and line given.
  void enter(const std::vector<std::string>& locals, int32_t functionId, int32_t line) {
    CodeBlockBuilder b = CodeBlockBuilder::function({}, {}, locals);
    b.code({ORVInstr(RUX_op_ret)});
    const CodeBlockHeader* h = placeInCodeArea(ctx, b.words());
    ASSERT_EQ(callUserFunction(ctx, &kReturn, h, 0, 0, 0, 0, false, false, false), stOk);
    currentFrame(ctx)->functionId = functionId;
    currentFrame(ctx)->line = line;
  }

  std::string pending() { return ctx->pendingError > 0 ? errorBlockText(ctx, ctx->pendingError) : "<none>"; }
  std::string last() { return ctx->lastError > 0 ? errorBlockText(ctx, ctx->lastError) : "<none>"; }

  std::string textAt(int32_t depth) {
    char buffer[512];
    int32_t len = 0;
    EXPECT_EQ(getText(ctx, depth, buffer, sizeof buffer, &len), stOk);
    return std::string(buffer, size_t(len));
  }
  // A structure {message, identifier}, each field only when given.
  void pushErrorStruct(const char* message, const char* identifier) {
    bool made = false;
    if (message) {
      ASSERT_EQ(pushString(ctx, message), stOk);
      ASSERT_EQ(makeList(ctx, 1, 0, "message", 7), stOk);
      made = true;
    }
    if (identifier) {
      ASSERT_EQ(pushString(ctx, identifier), stOk);
      ASSERT_EQ(makeList(ctx, 1, made ? 1 : 0, "identifier", 10), stOk);
      made = true;
    }
    if (!made) {
      ASSERT_EQ(makeList(ctx, 0, 0, "x", 1), stOk);  // an empty structure
    }
  }
  std::string fieldText(int32_t depth, const char* name) {
    EXPECT_EQ(pushStructField(ctx, depth, name, int32_t(std::strlen(name))), stOk);
    std::string s = textAt(0);
    dropValues(ctx, 0, 1);
    return s;
  }
  int32_t values() { return ctx->descUsed / 3; }

  // Runs one handler over an assembled instruction.
  int32_t run(const char* mnemonic, std::vector<int32_t> operands = {}) {
    AsmBuilder a;
    if (operands.empty()) a.op(mnemonic);
    else a.op(mnemonic, operands[0]);
    const std::vector<ORVInstr>& w = a.finish();
    VmStep step{};
    step.instruction = w.data();
    step.operands = w.data() + 1;
    step.next = w.data() + w.size();
    step.opcode = w[0];
    OpcodeDispatch table{};
    registerErrorOpcodes(&table);
    EXPECT_NE(table.handler[step.opcode], nullptr) << mnemonic;
    return table.handler[step.opcode] ? table.handler[step.opcode](ctx, &step) : -1;
  }

  int32_t pooled(const char* name) {
    int32_t offset = 0;
    EXPECT_EQ(poolName(ctx, name, int32_t(std::strlen(name)), 127, &offset), stOk);
    return offset;
  }
};

// ---------------------------------------------------------------------------
// raiseError

TEST_F(ErrorsTest, RaiseErrorFillsPlaceholders) {
  enter({"x", "a"}, -1, -1);
  const int32_t x = 0, a = 1;
  const int32_t field = pooled("fld");
  struct Case {
    int32_t code, variable, field, integer;
    const char* text;
    const char* expected;
  } cases[] = {
      {54, x, 0, -1, nullptr, "Undefined variable 'x'"},
      {54, -1, 0, -1, nullptr, "Undefined variable "},
      {29, a, 0, 5, nullptr, "Index out of range (5) for variable 'a'"},
      {29, a, 0, -1, nullptr, "Index out of range for variable 'a'"},
      {86, -1, 0, 9, nullptr, "Unrecognized token 0x09"},
      {86, -1, 0, 65, nullptr, "Unrecognized token 'A'"},
      {999, -1, 0, -1, nullptr, "Error 999"},
      // the other placeholders, with and without their values
      {29, 7, 0, 0, nullptr, "Index out of range (0) for variable "},  // no such variable
      {32, a, 0, 3, nullptr, "Wrong number of indices (3) for variable 'a'"},
      {34, -1, 0, -1, nullptr, "Bad dimension "},
      {38, -1, field, -1, nullptr, "Undefined structure field 'fld'"},
      {38, -1, 0, -1, nullptr, "Undefined structure field "},
      {36, a, field, -1, nullptr, "Attempt to access field 'fld' of non-struct variable 'a'"},
      {36, -1, 0, -1, nullptr, "Attempt to access field of non-struct variable "},
      {55, -1, 0, -1, "foo_1(bar)", "Undefined function 'foo_1'"},
      {55, -1, 0, -1, nullptr, "Undefined function "},
      {102, -1, 0, -1, "while x", "Unbounded language construct 'while x'"},
      {101, -1, 0, 3, "abcdef", "Variable not found 'abc'"},
      {101, -1, 0, 0, "abcdef", "Variable not found "},
      {127, -1, 0, -1, nullptr, "\"include\" not followed by a file name in "},
      {118, -1, 0, 0, nullptr, "Bad function reference 0x00"},
      {118, -1, 0, 200, nullptr, "Bad function reference 0xc8"},
      {118, -1, 0, 0x1f600, nullptr, "Bad function reference 0x1f600"},
      {118, -1, 0, -1, nullptr, "Bad function reference "},
      {98, -1, 0, 2, "f", "Wrong number of input arguments (2) for function 'f'"},
      {20, 0, 0, 4, "t", "Incompatible size"},  // no detailed row: the plain message
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raiseError(ctx, c.code, c.variable, c.field, c.integer, c.text), c.code);
    EXPECT_EQ(pending(), c.expected) << "code " << c.code;
    EXPECT_EQ(ctx->errorCode, c.code);
    EXPECT_EQ(errorBlockCode(ctx, ctx->pendingError), c.code);
  }
  // Code 0 raises nothing.
  discardPendingError(ctx);
  EXPECT_EQ(raiseError(ctx, 0, -1, 0, -1, nullptr), 0);
  EXPECT_EQ(ctx->pendingError, -1);
}

TEST_F(ErrorsTest, RaiseErrorTakesTextFromTheFreeDataStack) {
  // A caller's text in the free part of the data stack survives the scratch.
  int32_t bytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &bytes, &space);
  char* text = static_cast<char*>(space);
  std::strcpy(text, "longname");
  EXPECT_EQ(raiseError(ctx, 102, -1, 0, -1, text), 102);
  EXPECT_EQ(pending(), "Unbounded language construct 'longname'");
}

TEST_F(ErrorsTest, RaiseErrorWithAFullDataStack) {
  // No free data stack: the message is still built, within a small buffer.
  enter({"x"}, -1, -1);
  ctx->dataTop = ctx->dataCapacity;
  EXPECT_EQ(raiseError(ctx, 54, 0, 0, -1, nullptr), 54);
  EXPECT_EQ(pending(), "Undefined variable 'x'");
}

// ---------------------------------------------------------------------------
// Location, storing and committing

TEST_F(ErrorsTest, StoredErrorCarriesTheLocationFromLineTwo) {
  const int32_t f = function("lib", true, "c", "f");
  enter({}, f, 1);
  ASSERT_EQ(storeError(ctx, 10, "boom", -1, true), stOk);
  EXPECT_EQ(pending(), "boom");
  EXPECT_EQ(ctx->errorFunction, f);
  EXPECT_EQ(ctx->errorLine, 1);
  EXPECT_EQ(ctx->errorCode, 10);

  currentFrame(ctx)->line = 2;
  ASSERT_EQ(storeError(ctx, 10, "boom", -1, true), stOk);
  EXPECT_EQ(pending(), "boom (lib/.c::f;2)");
  // Without location, and for a raised error with a detailed row.
  ASSERT_EQ(storeError(ctx, 10, "boom", 3, false), stOk);
  EXPECT_EQ(pending(), "boo");
  EXPECT_EQ(raiseError(ctx, 29, -1, 0, 12, nullptr), 29);
  EXPECT_EQ(pending(), "Index out of range (12) for variable  (lib/.c::f;2)");

  // Inline code, a public function of library 0, and a row the table does not know.
  currentFrame(ctx)->functionId = -2;
  (void)storeError(ctx, 10, "m", -1, true);  // the test checks the effect, not the answer (here and below)
  EXPECT_EQ(pending(), "m ((inline);2)");
  currentFrame(ctx)->functionId = function("", false, "", "g");
  currentFrame(ctx)->line = 40000;
  (void)storeError(ctx, 10, "m", -1, true);
  EXPECT_EQ(pending(), "m (g;40000)");
  currentFrame(ctx)->functionId = 999;
  (void)storeError(ctx, 10, "m", -1, true);
  EXPECT_EQ(pending(), "m (;40000)");
}

TEST_F(ErrorsTest, StoredTextIsLimitedToTheBlockSize) {
  // n + m + 9 characters: a ten-digit line number is cut.
  enter({}, function("", false, "", "f"), 1234567890);
  ASSERT_EQ(storeError(ctx, 10, "ab", -1, true), stOk);
  EXPECT_EQ(pending(), "ab (f;123456");
  EXPECT_EQ(variableBlockCells(ctx, ctx->pendingError), (2 + 1 + 11) / 8 + 2);
  // Without location: ((n + 11) / 8) + 2 cells.
  ASSERT_EQ(storeError(ctx, 10, "0123456789", -1, false), stOk);
  EXPECT_EQ(variableBlockCells(ctx, ctx->pendingError), (10 + 11) / 8 + 2);
}

TEST_F(ErrorsTest, StoreErrorWithoutText) {
  (void)storeError(ctx, 54, nullptr, -1, false);
  EXPECT_EQ(pending(), "Undefined variable");
  (void)storeError(ctx, 10001, nullptr, -1, false);
  EXPECT_EQ(pending(), "Error");
  EXPECT_EQ(errorBlockCode(ctx, ctx->pendingError), 10001);
  // Code 0 without text stores nothing (and the old pending block is gone).
  (void)storeError(ctx, 0, nullptr, -1, false);
  EXPECT_EQ(ctx->pendingError, -1);
}

TEST_F(ErrorsTest, StoringReplacesAndFreesThePendingBlock) {
  ASSERT_EQ(storeError(ctx, 10, "first", -1, false), stOk);
  const int32_t first = ctx->pendingError;
  ASSERT_EQ(storeError(ctx, 10, "second", -1, false), stOk);
  EXPECT_NE(ctx->pendingError, first);
  EXPECT_LE(*heapHeaderAt(ctx, first - 1), 0) << "the old pending block is free";
  // A text taken from the pending block itself is copied intact.
  const std::string before = pending();
  ASSERT_EQ(storeError(ctx, 10, errorBlockText(ctx, ctx->pendingError), -1, false), stOk);
  EXPECT_EQ(pending(), before);
}

TEST_F(ErrorsTest, NoHeapRoomStoresNothing) {
  (void)storeError(ctx, 10, "old", -1, false);
  int32_t block = 0;
  for (int32_t n = ctx->heapCells; n >= 1;) {
    if (allocVariableBlock(ctx, n, &block) != stOk) n /= 2;
  }
  EXPECT_EQ(storeError(ctx, 10, "a message that needs a block", -1, false), stVarOverflow);
  EXPECT_EQ(ctx->pendingError, -1);
  EXPECT_EQ(ctx->errorCode, 10);
  // The code still travels: its text comes from the table.
  char text[124];
  EXPECT_EQ(errorText(ctx, 54, true, text, sizeof text, nullptr), 18);
  EXPECT_STREQ(text, "Undefined variable");
}

TEST_F(ErrorsTest, CommitMovesPendingToLast) {
  commitError(ctx);
  EXPECT_EQ(ctx->lastError, -1);
  (void)storeError(ctx, 10, "one", -1, false);
  commitError(ctx);
  EXPECT_EQ(last(), "one");
  EXPECT_EQ(ctx->pendingError, -1);
  const int32_t one = ctx->lastError;
  // Without a pending error the last error is none afterwards.
  commitError(ctx);
  EXPECT_EQ(ctx->lastError, -1);
  EXPECT_LE(*heapHeaderAt(ctx, one - 1), 0);
}

TEST_F(ErrorsTest, FormatErrorLocationHonoursCapacities) {
  enter({}, function("abcdefghij", true, "klass", "fun"), 5);
  setErrorLocation(ctx, 54, 0);
  EXPECT_EQ(ctx->errorLine, 5);
  struct Case {
    int32_t capacity;
    const char* expected;
  } cases[] = {
      {66, "abcdefghij/.klass::fun"}, {8, "abcdef/"},
      {14, "abcdefghij/.f"},  // no room for a class part: left out
      {18, "abcdefghij/.kla::"},      {20, "abcdefghij/.klass::"},
      {21, "abcdefghij/.klass::f"},   {1, ""},
  };
  for (const Case& c : cases) {
    char buffer[80];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(formatErrorLocation(ctx, buffer, c.capacity, nullptr, 0), 5);
    EXPECT_STREQ(buffer, c.expected) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], 'Z') << "nothing past the capacity";
  }
  // The name: at most 32 characters and capacity - 1; blank or control first
  // character gives an empty text.
  std::memcpy(ctx->errorName, "0123456789012345678901234567890123", 32);
  char name[40];
  formatErrorLocation(ctx, nullptr, 0, name, sizeof name);
  EXPECT_EQ(std::string(name), "01234567890123456789012345678901");
  formatErrorLocation(ctx, nullptr, 0, name, 5);
  EXPECT_STREQ(name, "0123");
  std::strcpy(ctx->errorName, " x");
  formatErrorLocation(ctx, nullptr, 0, name, sizeof name);
  EXPECT_STREQ(name, "");
  // Without a frame: function -1, line -1, and line given explicitly.
  unwindFrames(ctx, 0);
  ctx->frameIndex = -1;
  setErrorLocation(ctx, 7, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, -1);
  setErrorLocation(ctx, 7, 9);
  EXPECT_EQ(ctx->errorLine, 9);
}

// ---------------------------------------------------------------------------
// errorText

TEST_F(ErrorsTest, ErrorTextFromPendingLastOrTable) {
  char text[124];
  int32_t len = -1;
  // Path 1: use stored, code > 0 and a pending error: committed and copied.
  (void)storeError(ctx, 54, "pending one", -1, false);
  EXPECT_EQ(errorText(ctx, 54, true, text, sizeof text, &len), 11);
  EXPECT_STREQ(text, "pending one");
  EXPECT_EQ(len, 11);
  EXPECT_EQ(ctx->pendingError, -1);
  EXPECT_EQ(last(), "pending one");

  // Path 2: not using the stored error, or code 10 or negative: the last text.
  errorText(ctx, 29, false, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "pending one");
  errorText(ctx, 10, true, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "pending one");
  errorText(ctx, -8, true, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "pending one");
  // ... cut to the capacity.
  EXPECT_EQ(errorText(ctx, 10, false, text, 5, nullptr), 4);
  EXPECT_STREQ(text, "pend");

  // Path 3: the table, with location and name.
  errorText(ctx, 29, true, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "Index out of range");
  commitError(ctx);  // no last error any more
  const int32_t f = function("lib", false, "", "f");
  ctx->errorFunction = f;
  struct Case {
    int32_t code, function, line;
    const char* name;
    const char* expected;
  } cases[] = {
      {54, f, 7, "", "Undefined variable (lib/f;7)"},
      {54, f, 1, "", "Undefined variable (lib/f;1)"},
      {54, f, -1, "", "Undefined variable (lib/f)"},
      {54, -1, 5, "", "Undefined variable (5)"},
      {54, -1, 1, "", "Undefined variable"},
      {55, -1, -1, "foo", "Undefined function 'foo'"},
      {55, -2, 3, "Cls::plus", "Undefined function ((inline);3) 'Cls::plus'"},
      {10001, -1, -1, "", "Error"},  // no row: "Error", never silent
      {-5, -1, -1, "", "Error"},
      {0, f, 7, "x", ""},
  };
  for (const Case& c : cases) {
    ctx->errorFunction = c.function;
    ctx->errorLine = c.line;
    std::memset(ctx->errorName, 0, sizeof ctx->errorName);
    std::strcpy(ctx->errorName, c.name);
    errorText(ctx, c.code, true, text, sizeof text, &len);
    EXPECT_STREQ(text, c.expected) << c.code << " " << c.line;
    EXPECT_EQ(len, int32_t(std::strlen(c.expected)));
  }
  // A message not shorter than capacity - 71 gets no location.
  ctx->errorFunction = f;
  ctx->errorLine = 7;
  std::strcpy(ctx->errorName, "n");
  errorText(ctx, 54, true, text, 89, nullptr);
  EXPECT_STREQ(text, "Undefined variable");
  errorText(ctx, 54, true, text, 90, nullptr);
  EXPECT_STREQ(text, "Undefined variable (lib/f;7) 'n'");
  EXPECT_EQ(errorText(ctx, 54, true, text, 10, nullptr), 9);
  EXPECT_STREQ(text, "Undefined");
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(ErrorsTest, PrintErrorWritesToDescriptorTwo) {
  (void)storeError(ctx, 54, "Undefined variable 'q'", -1, false);
  commitError(ctx);
  printError(ctx, 54, false);
  EXPECT_EQ(host.text(2), "Undefined variable 'q'\n");
  EXPECT_EQ(host.text(1), "");

  // With store, the printed text becomes the last error.
  host.clearOutput();
  commitError(ctx);
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  std::strcpy(ctx->errorName, "frob");
  printError(ctx, 55, true);
  EXPECT_EQ(host.text(2), "Undefined function 'frob'\n");
  EXPECT_EQ(last(), "Undefined function 'frob'");
  EXPECT_EQ(ctx->pendingError, -1);

  // An empty text prints nothing.
  host.clearOutput();
  commitError(ctx);
  printError(ctx, 0, false);
  EXPECT_EQ(host.text(2), "");
}

TEST_F(ErrorsTest, TraceListsAtMostTenCallers) {
  // Base workspace, then 13 functions f1 .. f13 calling each other; the
  // current one is f13.
  for (int32_t i = 1; i <= 13; ++i) enter({}, function("", false, "", "f" + std::to_string(i)), 10 * i);
  (void)storeError(ctx, 10, "failed", -1, true);
  commitError(ctx);
  printErrorTrace(ctx, 10);
  std::string expected = "failed (f13;130)\n";
  for (int32_t i = 12; i >= 3; --i) expected += "-> f" + std::to_string(i) + ";" + std::to_string(10 * i) + "\n";
  EXPECT_EQ(host.text(2), expected);
}

TEST_F(ErrorsTest, TraceNamesAndEnds) {
  const int32_t priv = function("lib", true, "", "priv");
  const int32_t method = function("", false, "", "method");
  const int32_t top = function("", false, "", "top");
  enter({}, priv, 4);    // lib/.priv
  enter({}, -1, 6);      // no function id: nothing printed
  enter({}, -2, 8);      // inline code
  enter({}, method, 9);  // a method of class "Poly"
  currentFrame(ctx)->classId = pooled("Poly");
  enter({}, top, 2);  // where the error is
  printErrorTrace(ctx, 54);
  EXPECT_EQ(host.text(2), "Undefined variable\n-> Poly::method;9\n-> (inline);8\n-> lib/.priv;4\n");

  // A frame pushed from native code ends the list unprinted.
  host.clearOutput();
  unwindFrames(ctx, 0);
  enter({}, priv, 4);
  enter({}, method, 5);
  currentFrame(ctx)->returnKind = crUndef;
  enter({}, top, 6);
  enter({}, top, 7);
  printErrorTrace(ctx, 54);
  EXPECT_EQ(host.text(2), "Undefined variable\n-> top;6\n");

  // A current frame called from native code lists nothing.
  host.clearOutput();
  currentFrame(ctx)->returnKind = crUndef;
  printErrorTrace(ctx, 54);
  EXPECT_EQ(host.text(2), "Undefined variable\n");
}

// ---------------------------------------------------------------------------
// Raising by identifier

TEST_F(ErrorsTest, RaiseErrorIdCodes) {
  enter({}, function("", false, "", "f"), 3);
  EXPECT_EQ(raiseErrorId(ctx, nullptr, -1, "plain", -1), stUser);
  EXPECT_EQ(pending(), "plain (f;3)");
  EXPECT_EQ(raiseErrorId(ctx, "", 0, "plain", 2), stUser);
  EXPECT_EQ(pending(), "pl (f;3)");
  EXPECT_EQ(raiseErrorId(ctx, "ORV:undefVarXX", 12, "m", -1), stUndefVar);

  const int32_t code = raiseErrorId(ctx, "zlib:compress", -1, "bad data", -1);
  EXPECT_LT(code, 0);
  EXPECT_EQ(code, findPooledName(ctx, "zlib:compress", 13));
  EXPECT_EQ(ctx->errorCode, code);
  EXPECT_EQ(raiseErrorId(ctx, "zlib:compress", 13, nullptr, -1), code) << "the same identifier, the same code";

  // No message: nothing stored.
  discardPendingError(ctx);
  EXPECT_EQ(raiseErrorId(ctx, "ORV:badArg", -1, "", -1), stBadArg);
  EXPECT_EQ(ctx->pendingError, -1);

  // Pool failures are answered as they are.
  const std::string id127 = "a:" + std::string(125, 'b');
  const std::string id128 = id127 + "c";
  EXPECT_LT(raiseErrorId(ctx, id127.c_str(), -1, "m", -1), 0);
  EXPECT_EQ(raiseErrorId(ctx, id128.c_str(), -1, "m", -1), stNameTooLong);
}

TEST_F(ErrorsTest, SteeringIdentifiersAreOrdinaryErrors) {
  // Every identifier that names a steering status (220 to 225) is raised as
  // a user identifier: a negative code, stored, with its identifier kept.
  int32_t seen = 0;
  for (const ErrorTableRow* row = kEngineErrorTable; row->message != nullptr; ++row) {
    if (row->code < stSuspended || row->code > stDebugging) continue;
    if (findErrorEntry(ctx, row->code, false) != row) continue;
    ++seen;
    const std::string id = std::string("ORV:") + row->identifier;
    const int32_t code = raiseErrorId(ctx, id.c_str(), -1, "steer", -1);
    EXPECT_LT(code, 0) << id;
    EXPECT_EQ(pending(), "steer");
    ASSERT_EQ(errorIdentifierText(ctx, code), stOk);
    EXPECT_EQ(textAt(0), id);
    dropValues(ctx, 0, 1);

    // The same through the error opcode, and catchable like any error.
    ASSERT_EQ(pushString(ctx, id), stOk);
    ASSERT_EQ(pushString(ctx, "opcode steer"), stOk);
    const int32_t viaOpcode = run("error", {2});
    EXPECT_EQ(viaOpcode, code) << id;
    EXPECT_EQ(pending(), "opcode steer");
    EXPECT_EQ(values(), 0);
  }
  EXPECT_EQ(seen, 3) << "suspended, halted, debugging";
}

TEST_F(ErrorsTest, ErrorIdentifierTexts) {
  const int32_t user = pooled("my:id");
  struct Case {
    int32_t code;
    const char* expected;
  } cases[] = {{0, ""},   {54, "ORV:undefVar"}, {43, "ORV:wrongType"}, {10, "ORV:user"},
               {999, ""}, {10001, ""},          {user, "my:id"}};
  for (const Case& c : cases) {
    ASSERT_EQ(errorIdentifierText(ctx, c.code), stOk);
    EXPECT_EQ(textAt(0), c.expected) << c.code;
    dropValues(ctx, 0, 1);
  }
  // Cut to the free space.
  ctx->dataTop = ctx->dataCapacity - 4;
  ASSERT_EQ(errorIdentifierText(ctx, 54), stOk);
  EXPECT_EQ(textAt(0), "ORV:");
}

// ---------------------------------------------------------------------------
// Opcode handlers

TEST_F(ErrorsTest, ErrorOpcode) {
  enter({}, function("", false, "", "f"), 2);
  const int32_t base = values();

  // Identifier and message.
  ASSERT_EQ(pushString(ctx, "my:id"), stOk);
  ASSERT_EQ(pushString(ctx, "boom"), stOk);
  const int32_t code = run("error", {2});
  EXPECT_EQ(code, findPooledName(ctx, "my:id", 5));
  EXPECT_LT(code, 0);
  EXPECT_EQ(pending(), "boom (f;2)");
  EXPECT_EQ(values(), base);

  // Message only: code 10. An "ORV:" identifier: its table code.
  ASSERT_EQ(pushString(ctx, "plain"), stOk);
  EXPECT_EQ(run("error", {1}), stUser);
  EXPECT_EQ(pending(), "plain (f;2)");
  ASSERT_EQ(pushString(ctx, "ORV:undefVar"), stOk);
  ASSERT_EQ(pushString(ctx, "no x"), stOk);
  EXPECT_EQ(run("error", {2}), stUndefVar);
  EXPECT_EQ(pending(), "no x (f;2)");

  // An identifier alone answers its code and stores nothing.
  discardPendingError(ctx);
  ASSERT_EQ(pushString(ctx, "ORV:badArg"), stOk);
  EXPECT_EQ(run("error", {1}), stBadArg);
  EXPECT_EQ(ctx->pendingError, -1);
  EXPECT_EQ(values(), base);

  // An empty message answers 0.
  ASSERT_EQ(pushString(ctx, ""), stOk);
  EXPECT_EQ(run("error", {1}), stOk);
  ASSERT_EQ(pushString(ctx, "my:id"), stOk);
  ASSERT_EQ(pushString(ctx, ""), stOk);
  EXPECT_EQ(run("error", {2}), stOk);
  EXPECT_EQ(ctx->pendingError, -1);
  EXPECT_EQ(values(), base);

  // Not identifiers: a blank, no colon, more than 66 characters. Taken as
  // the format (without conversions: written once), with an argument behind it.
  for (const std::string& notId : {std::string("my id:x"), std::string("noColon"), "a:" + std::string(65, 'b')}) {
    ASSERT_EQ(pushString(ctx, notId), stOk);
    ASSERT_EQ(pushString(ctx, "arg"), stOk);
    EXPECT_EQ(run("error", {2}), stUser) << notId;
    EXPECT_EQ(pending(), notId + " (f;2)") << notId;
    EXPECT_EQ(values(), base);
  }
  // 66 characters is still an identifier.
  ASSERT_EQ(pushString(ctx, "a:" + std::string(64, 'b')), stOk);
  ASSERT_EQ(pushString(ctx, "long id"), stOk);
  EXPECT_LT(run("error", {2}), 0);
  EXPECT_EQ(values(), base);

  // A format that is not text; no arguments at all.
  ASSERT_EQ(pushRealScalar(ctx, 5), stOk);
  EXPECT_EQ(run("error", {1}), stBadArg);
  dropValues(ctx, 0, 1);
  EXPECT_EQ(run("error", {0}), stTooFewArgin);
}

TEST_F(ErrorsTest, WarningOpcode) {
  const int32_t base = values();
  ASSERT_EQ(pushString(ctx, "my:id"), stOk);
  ASSERT_EQ(pushString(ctx, "careful"), stOk);
  EXPECT_EQ(run("warning", {2}), stOk);
  EXPECT_EQ(host.text(2), "careful\n");
  EXPECT_EQ(ctx->pendingError, -1);
  ASSERT_EQ(pushString(ctx, "plain warning"), stOk);
  EXPECT_EQ(run("warning", {1}), stOk);
  ASSERT_EQ(pushString(ctx, "my:id"), stOk);
  EXPECT_EQ(run("warning", {1}), stOk);
  ASSERT_EQ(pushString(ctx, ""), stOk);
  EXPECT_EQ(run("warning", {1}), stOk);
  EXPECT_EQ(host.text(2), "careful\nplain warning\n");
  EXPECT_EQ(values(), base);
}

TEST_F(ErrorsTest, RethrowOpcode) {
  const int32_t base = values();
  pushErrorStruct("again", "my:id");
  const int32_t code = run("rethrow");
  EXPECT_EQ(code, findPooledName(ctx, "my:id", 5));
  EXPECT_EQ(pending(), "again");
  EXPECT_EQ(values(), base);

  pushErrorStruct("only a message", nullptr);
  EXPECT_EQ(run("rethrow"), stUser);
  EXPECT_EQ(pending(), "only a message");

  pushErrorStruct("table", "ORV:wrongType");
  EXPECT_EQ(run("rethrow"), stWrongType);  // "ORV:wrongType" names 42, not 43
  EXPECT_EQ(pending(), "table");

  // An empty identifier is no identifier: the message is still raised.
  pushErrorStruct("empty id", "");
  EXPECT_EQ(run("rethrow"), stUser);
  EXPECT_EQ(pending(), "empty id");

  // An identifier alone answers its code.
  discardPendingError(ctx);
  pushErrorStruct(nullptr, "ORV:undefVar");
  EXPECT_EQ(run("rethrow"), stUndefVar);
  EXPECT_EQ(ctx->pendingError, -1);
  EXPECT_EQ(values(), base);

  // Neither field: 38, the structure stays; not a structure: its error.
  pushErrorStruct(nullptr, nullptr);
  EXPECT_EQ(run("rethrow"), stUndefField);
  EXPECT_EQ(values(), base + 1);
  dropValues(ctx, 0, 1);
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  EXPECT_EQ(run("rethrow"), stWrongType);
  EXPECT_EQ(values(), base + 1);
}

TEST_F(ErrorsTest, LasterrAndLasterror) {
  const int32_t base = values();
  // No error yet.
  EXPECT_EQ(run("lasterr", {1}), stOk);
  EXPECT_EQ(textAt(0), "");
  dropValues(ctx, 0, 1);

  // An error raised by the error opcode and committed by the machine.
  ASSERT_EQ(pushString(ctx, "my:id"), stOk);
  ASSERT_EQ(pushString(ctx, "it broke"), stOk);
  const int32_t code = run("error", {2});
  commitError(ctx);
  ctx->errorFunction = -1;
  ctx->errorLine = -1;

  EXPECT_EQ(run("lasterr", {1}), stOk);
  EXPECT_EQ(textAt(0), "it broke");
  dropValues(ctx, 0, 1);
  EXPECT_EQ(run("lasterr", {2}), stOk);
  EXPECT_EQ(values(), base + 2);
  EXPECT_EQ(textAt(0), "it broke") << "the first output on top";
  EXPECT_EQ(textAt(1), "my:id");
  dropValues(ctx, 0, 2);

  EXPECT_EQ(run("lasterror"), stOk);
  EXPECT_EQ(values(), base + 1);
  EXPECT_EQ(fieldText(0, "message"), "it broke");
  EXPECT_EQ(fieldText(0, "identifier"), "my:id");
  const char* name = nullptr;
  int32_t len = 0;
  ASSERT_EQ(getFieldNameAt(ctx, 0, 1, &name, &len), stOk);
  EXPECT_EQ(std::string(name, size_t(len)), "message");
  dropValues(ctx, 0, 1);
  (void)code;

  // lasterror names the last block's code even when errorCode moved on; a
  // table error without a stored text shows its table message.
  ctx->errorCode = 29;
  EXPECT_EQ(run("lasterror"), stOk);
  EXPECT_EQ(fieldText(0, "identifier"), "my:id");
  dropValues(ctx, 0, 1);
  commitError(ctx);  // no last block
  EXPECT_EQ(run("lasterror"), stOk);
  EXPECT_EQ(fieldText(0, "message"), "Index out of range");
  EXPECT_EQ(fieldText(0, "identifier"), "ORV:indexOutOfRange");
  dropValues(ctx, 0, 1);
  EXPECT_EQ(values(), base);

  // No room for the text.
  ctx->dataTop = ctx->dataCapacity;
  EXPECT_NE(run("lasterr", {1}), stOk);
  EXPECT_EQ(values(), base);
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the virtual machine

namespace {

struct ErrorsVmTest : ::testing::Test, VmFixture {
  TestHost host{c};
  void SetUp() override { g = functionRow(c, "lib", false, "", "g"); }
  int32_t g = -1;
};

TEST_F(ErrorsVmTest, UncaughtErrorIsStoredAndPrinted) {
  AsmBuilder a = assembler();
  a.op("stmtinfo", g, 3);
  a.text8("-pushstring", "my:id").text8("-pushstring", "boom").op("error", 2);
  a.op("abort");
  load(a);
  const int32_t code = runCode(c, 0);
  EXPECT_LT(code, 0);
  EXPECT_EQ(code, findPooledName(c, "my:id", 5));
  ASSERT_GT(c->lastError, 0);
  EXPECT_STREQ(errorBlockText(c, c->lastError), "boom (lib/g;3)");
  EXPECT_EQ(host.text(2), "boom (lib/g;3)\n");
}

TEST_F(ErrorsVmTest, WarningGoesOn) {
  AsmBuilder a = assembler();
  a.text8("-pushstring", "ORV:halted").text8("-pushstring", "careful").op("warning", 2);
  a.op("pushrealint", 7).op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  EXPECT_EQ(host.text(2), "careful\n");
  ASSERT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 7);
}

}  // namespace

namespace {

TEST_F(ErrorsVmTest, CaughtErrorIsTheLastError) {
  AsmBuilder a = assembler();
  AsmLabel handler = a.label(), end = a.label();
  a.setcatch(handler, 0);
  a.text8("-pushstring", "ORV:suspended").text8("-pushstring", "not a suspension").op("error", 2);
  a.jump("jump", end);
  a.bind(handler);
  a.op("lasterr", 2);
  a.bind(end);
  a.op("abort");
  load(a);
  EXPECT_EQ(runCode(c, 0), 0);
  ASSERT_EQ(values(), 2);
  EXPECT_EQ(host.text(2), "");
  char text[64];
  int32_t len = 0;
  ASSERT_EQ(getText(c, 0, text, sizeof text, &len), stOk);
  EXPECT_EQ(std::string(text, size_t(len)), "not a suspension");
  ASSERT_EQ(getText(c, 1, text, sizeof text, &len), stOk);
  EXPECT_EQ(std::string(text, size_t(len)), "ORV:suspended");
}

}  // namespace
