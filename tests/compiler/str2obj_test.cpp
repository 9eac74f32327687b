// str2obj (the data-building check, the nested run, the counts of results
// and every refusal), inline, exist, and the sandbox with sandboxtrust.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/str2obj.h"
#include "engine/stack.h"
#include "engine/typed.h"
#include "tests/compiler/library_fixture.h"

namespace {

// A built-in that returns its argument + 1.
int32_t plusOne(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  // The added one makes a call visible in its result: mkopen(1) gives 2 and lift(5), which passes
  // its argument on to testsecret, gives 6. A wrong argument count is answered before the stack is
  // touched.
  if (nargin != 1) return stIllegal;
  double x = 0;
  int32_t st = popRealScalar(ctx, &x);
  return st != stOk ? st : pushRealScalar(ctx, x + 1);
}

// With `function` false the row is a group header: no entry point and all argument counts zero.
// Otherwise the row calls plusOne with exactly one input and one output. The class word is stored
// as given, and a negative one marks a constructor.
BuiltinEntry testRow(const char* name, int32_t classWord, bool function = true) {
  BuiltinEntry e{};
  if (function) e.fn = entryFn(&plusOne);
  e.classWord = classWord;
  // strncpy writes no terminator when the name fills the space it is given. Copying one byte less
  // into the zeroed row keeps the last byte 0, so a longer name is cut but still ends.
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.minIn = function ? 1 : 0;
  e.maxIn = function ? 1 : 0;
  e.minOut = function ? 1 : 0;
  e.maxOut = function ? 1 : 0;
  return e;
}

// Rows of groups that sandboxed code may call ("!") and may not ("@"),
// with constructors (negative class words) and plain rows.
const BuiltinEntry* testGroups() {
  // Order matters: a header governs the rows after it up to the next header, so testsecret and
  // mkclosed belong to "@secret", mkopen and plainopen to "!objs". The zeroed row ends the table.
  // The array is static because a pointer to it leaves the function.
  static const BuiltinEntry rows[] = {
      testRow("@secret", 0, false), testRow("testsecret", 0), testRow("mkclosed", -2), testRow("!objs", 0, false),
      testRow("mkopen", -1),        testRow("plainopen", 0),  BuiltinEntry{},
  };
  return rows;
}

// Members are built in the order written, so `engine` must stay ahead of `c` and `files`, which
// take their values from it. The test rows are registered in the constructor, before a test body
// types its first line.
struct Str2objTest : ::testing::Test {
  LibraryEngine engine;
  EngineContext* c = engine.c;
  MemoryLibraries files{c};
  Str2objTest() { EXPECT_EQ(registerFunctionTable(c, testGroups(), false), 0); }

  // For lines that must succeed: the status has to be 0 and the error output empty. Lines expected
  // to fail go through engine.type directly, so that their status and message can be compared.
  void run(const std::string& line) {
    EXPECT_EQ(engine.type(line), 0) << line << "\n" << engine.errors();
    EXPECT_EQ(engine.errors(), "") << line;
  }
  // Assigns the class name to the workspace variable k, so a test loses a k of its own when it
  // calls this.
  std::string classOf(const char* expression) {
    run(std::string("k = class(") + expression + ");");
    return engine.text("k");
  }
};

// ---------------------------------------------------------------------------
// str2obj

TEST_F(Str2objTest, EveryAcceptedForm) {
  // Values are compared in storage order. A traced row: 2 * [1 2] .* [3 4] - 1 goes from [2 4] to
  // [6 16] to [5 15], which shows that operators run from left to right on the nested stack.
  struct Case {
    const char* text;  // the str2obj argument as typed (quotes doubled)
    const char* className;
    std::vector<double> values;  // real plain results only; empty: not checked
  } cases[] = {
      {"[1,2;3,4]", "double", {1, 2, 3, 4}},  // storage order is row by row
      {"-3", "double", {-3}},
      {"1:3", "double", {1, 2, 3}},
      {"2.5e300", "double", {2.5e300}},
      {"pi", "double", {M_PI}},
      {"zeros(2,3)", "double", {0, 0, 0, 0, 0, 0}},
      {"ones(1,2) + eye(1,2)", "double", {2, 1}},
      {"cat(1, [1 2], [3 4])", "double", {1, 2, 3, 4}},
      {"2 * [1 2] .* [3 4] - 1", "double", {5, 15}},
      {"[Inf, NaN, eps]", "double", {}},
      {"2+3i", "double", {}},
      {"''abc''", "char", {}},
      {"int8([1 2])", "int8", {}},
      {"uint16(7)", "uint16", {}},
      {"int64(5) + 10int64", "int64", {}},
      {"single(2.5)", "single", {}},
      {"true", "logical", {}},
      {"logical([1 0])", "logical", {}},
      {"{1, ''a''}", "list", {}},
      {"mkopen(1)", "double", {2}},  // a constructor of a "!" group
  };
  for (const Case& k : cases) {
    const std::string line = std::string("v = str2obj('") + k.text + "');";
    run(line);
    EXPECT_EQ(classOf("v"), k.className) << line;
    if (!k.values.empty()) {
      EXPECT_EQ(engine.numbers("v"), k.values) << line;
    }
  }
  // The table compares only the class of a complex or char result, so the imaginary part and the
  // characters are read back here in separate steps.
  run("v = str2obj('2+3i'); r = imag(v);");
  EXPECT_EQ(engine.number("r"), 3);
  run("v = str2obj('''abc'''); ");
  EXPECT_EQ(engine.text("v"), "abc");
  // One value per output, the first output first.
  run("[a, b, s] = str2obj('1, [2 3], ''x''');");
  // Three expressions separated by commas leave three values, and the number of outputs on the
  // left must match: a takes 1, b takes [2 3] and s takes the text.
  EXPECT_EQ(engine.number("a"), 1);
  EXPECT_EQ(engine.numbers("b"), (std::vector<double>{2, 3}));
  EXPECT_EQ(engine.text("s"), "x");
  // Typed alone, the result is ans.
  run("str2obj('[4 5]');");
  EXPECT_EQ(engine.numbers("ans"), (std::vector<double>{4, 5}));
}

// The forms whose handlers belong to the array and structure opcodes.
TEST_F(Str2objTest, AcceptedFormsOfTheArrayAndStructureHandlers) {
  // Of the three quotes, the first two are one doubled quote, the transpose operator inside the
  // text, and the third closes the string. The 1 by 2 row therefore becomes 2 by 1.
  run("v = str2obj('[1 2]'''); r = size(v);");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{2, 1}));
  run("v = str2obj('diag([1 2])');");
  EXPECT_EQ(engine.numbers("v"), (std::vector<double>{1, 0, 0, 2}));
  run("v = str2obj('reshape(1:4, 2, 2)'); r = size(v);");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{2, 2}));
  run("v = str2obj('struct(''a'', 7)'); r = v.a;");
  EXPECT_EQ(engine.number("r"), 7);
  // The inner class call with two arguments makes an object of class pt from the struct; the outer
  // one, added by classOf, asks for the name of that class.
  EXPECT_EQ(classOf("str2obj('class(struct(''x'', 1), ''pt'')')"), "pt");
}

// x has to exist before the table runs: it makes the first case a refused variable read and not an
// unknown name like 'nosuch', and the line typed after each failure reads it again.
TEST_F(Str2objTest, RefusalsAndErrors) {
  run("x = 1;");
  struct Case {
    const char* line;
    int32_t status;
    const char* message;
  } cases[] = {
      {"v = str2obj('x');", stBadArg, "Bad argument"},  // a variable
      {"v = str2obj('rand(2)');", stBadArg, "Bad argument"},
      {"v = str2obj('sin(1)');", stBadArg, "Bad argument"},
      {"v = str2obj('[1 2](1)');", stBadArg, "Bad argument"},
      {"v = str2obj('testsecret(1)');", stBadArg, "Bad argument"},  // a plain row
      {"v = str2obj('plainopen(1)');", stBadArg, "Bad argument"},   // not a constructor
      {"v = str2obj('mkclosed(1)');", stBadArg, "Bad argument"},    // a constructor of an "@" group
      {"v = str2obj('1, 2');", stTooFewArgout, "Too few output arguments"},
      {"[a, b] = str2obj('1');", stTooManyArgout, "Too many output arguments"},
      {"v = str2obj('nosuch');", stUnknownFun, "Unknown variable or function 'nosuch'"},
      {"v = str2obj(3);", stWrongType, "Wrong type"},
      {"v = str2obj('[1 2; 3]');", stIncompSize, "Incompatible size"},  // an error of the nested run
  };
  for (const Case& k : cases) {
    EXPECT_EQ(engine.type(k.line), k.status) << k.line;
    // rfind with start position 0 finds the message only at the very beginning, so this is a
    // prefix test and the engine may add more text after it.
    EXPECT_EQ(engine.errors().rfind(k.message, 0), 0u) << k.line << ": " << engine.errors();
    // Nothing is left behind: the next line runs in a clean workspace.
    EXPECT_EQ(c->frameIndex, 0) << k.line;
    run("y = x + 1;");
  }
}

// parse hands the nested result straight to its caller, while safe turns a failure inside str2obj
// into -1. Together they show that the nested run returns into a function frame and that its
// errors reach the caller's try block.
TEST_F(Str2objTest, TheNestedRunInsideFunctionsAndTry) {
  run("function y = parse(s), y = str2obj(s);");
  run("function y = safe(s), try, y = str2obj(s); catch, y = -1; end");
  run("r = parse('[5 6]');");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{5, 6}));
  // Refused code and errors of the nested run are caught where str2obj is
  // called.
  for (const char* text : {"x", "[1 2; 3]", "nosuch", "1, 2"}) {
    // The text is pasted between single quotes without doubling, so the texts in this list must
    // not contain a quote. "1, 2" fails because it yields two values for the one output y.
    run(std::string("r = safe('") + text + "');");
    EXPECT_EQ(engine.number("r"), -1) << text;
  }
  run("try, v = str2obj('[1 2; 3]'); catch, m = lasterr; end");
  EXPECT_EQ(engine.text("m").rfind("Incompatible size", 0), 0u) << engine.text("m");
  // The run of the caller goes on after the nested run.
  run("s = 0; for k = 1:3, s = s + str2obj('[10 20]') * [k; 1]; end");
  // Each pass adds [10 20] * [k; 1] = 10k + 20, that is 30, 40 and 50, or 120 in all. A nested run
  // that disturbed the loop counter or s would change the sum.
  EXPECT_EQ(engine.number("s"), 10 * 6 + 60);
  EXPECT_EQ(c->running, 0);
}

// The check walks a block from opcode to opcode by instructionLength. A wrong length would make it
// read an operand as an opcode or step over an instruction, so one table serves both the length
// test and the acceptance test.
TEST_F(Str2objTest, TheCheckStepsAsTheInstructionsAreLaid) {
  // Accepted opcodes with the number of words their instructions take.
  struct Case {
    int32_t opcode;
    int32_t words;
  } accepted[] = {
      {RUX_op_nop, 1},         {RUX_op_push0, 1},      {RUX_op_pushj, 1},
      {RUX_op_pushemptya, 1},  {RUX_op_horzcat, 1},    {RUX_op_uminus, 1},
      {RUX_op_transpose, 1},   {RUX_op_single, 1},     {RUX_op_uint64, 1},
      {RUX_op_mtimes, 1},      {RUX_op_logical, 1},    {RUX_op_str2fun, 1},
      {RUX_op_pushinf, 2},     {RUX_op_eps, 2},        {RUX_op_pushrealint, 2},
      {RUX_op_pushintimag, 2}, {RUX_op_pushuint32, 2}, {RUX_op_pushint64, 2},
      {RUX_op_pushuint64, 2},  {RUX_op_colon, 2},      {RUX_op_cat, 2},
      {RUX_op_makelist, 2},    {RUX_op_reshape, 2},    {RUX_op_eye, 2},
      {RUX_op_diag, 2},        {RUX_op_struct, 2},     {RUX_op_class, 2},
      {RUX_op_inline, 2},      {RUX_op_pushreal, 5},   {RUX_op_pushsingleimag, 5},
      {RUX_op_stmtinfo, 3},
  };
  for (const Case& k : accepted) {
    const ORVInstr word = ORVInstr(k.opcode);
    EXPECT_EQ(instructionLength(&word), k.words) << k.opcode;
  }
  // The second word is the length in bytes and the characters are packed two to a word: 3 bytes
  // need 2 words, which with opcode and length makes 4. The wide form below spends a whole word on
  // each character, so 2 characters also give 4.
  const ORVInstr text[] = {RUX_op_pushstring, 3, 0x6261, 0x0063};
  EXPECT_EQ(instructionLength(text), 4);
  const ORVInstr wide[] = {RUX_op_pushwstring, 2, 'a', 'b'};
  EXPECT_EQ(instructionLength(wide), 4);

  // Blocks on the data stack: one instruction (operands zero), then retexpr.
  auto check = [&](std::vector<ORVInstr> code) {
    code.push_back(ORVInstr(RUX_op_retexpr));
    double* data = nullptr;
    // Rounds the code bytes up to whole 8-byte cells. A five-word instruction plus retexpr is 6
    // words or 12 bytes, and (12 + 7) / 8 gives 2 cells.
    const int32_t units = int32_t((2 * code.size() + 7) / 8);
    EXPECT_EQ(pushNewMatrix(c, 1, units, &data, nullptr), 0);
    std::memcpy(data, code.data(), 2 * code.size());
    c->pc = CodePosition{};
    c->pc.kind = crStack;
    // The code position holds a byte offset from the base of the data stack, not a pointer, hence
    // the casts to byte pointers before subtracting.
    c->pc.offset = int32_t(reinterpret_cast<uint8_t*>(data) - reinterpret_cast<uint8_t*>(c->dataBase));
    const int32_t answer = checkStr2objCode(c);
    // The check also leaves its answer in the position's flag. It must be read here, because the
    // position is reset below once the block has been dropped.
    const uint8_t flag = c->pc.flag;
    dropValues(c, 0, 1);
    c->pc = CodePosition{};
    EXPECT_EQ(flag, answer);
    return answer;
  };
  for (const Case& k : accepted) {
    std::vector<ORVInstr> code(size_t(k.words), 0);
    code[0] = ORVInstr(k.opcode);
    EXPECT_EQ(check(code), 1) << k.opcode;
  }
  EXPECT_EQ(check({RUX_op_pushstring, 3, 0x6261, 0x0063}), 1);
  // Mostly single instructions outside the accepted set, with -1 as a value that is no opcode. The
  // last block starts with a harmless push and stores to a variable afterwards, so it is refused
  // only if the walk goes on past the first instruction.
  for (const std::vector<ORVInstr>& refused : std::vector<std::vector<ORVInstr>>{{RUX_op_getvar, 0},
                                                                                 {RUX_op_rand, 1},
                                                                                 {RUX_op_pushint32lit, 0, 0},
                                                                                 {RUX_op_pushint64lit, 0, 0, 0, 0},
                                                                                 {RUX_op_call, 1, 0, 1},
                                                                                 {RUX_op_show},
                                                                                 {RUX_op_pushvoid},
                                                                                 {-1},
                                                                                 {RUX_op_push1, RUX_op_setvar, 0}})
    EXPECT_EQ(check(refused), 0) << refused[0];
  // A walk that runs off the block without retexpr is refused.
  double* data = nullptr;
  // One cell is 8 bytes, which the four 2-byte words fill completely. No spare word is left inside
  // the block that could end the walk, so the answer depends on the check stopping at the block's
  // end.
  ASSERT_EQ(pushNewMatrix(c, 1, 1, &data, nullptr), 0);
  const ORVInstr open[4] = {RUX_op_push1, RUX_op_push1, RUX_op_push1, RUX_op_push1};
  std::memcpy(data, open, sizeof open);
  c->pc = CodePosition{};
  c->pc.kind = crStack;
  c->pc.offset = int32_t(reinterpret_cast<uint8_t*>(data) - reinterpret_cast<uint8_t*>(c->dataBase));
  EXPECT_EQ(checkStr2objCode(c), 0);
  dropValues(c, 0, 1);
  c->pc = CodePosition{};
}

TEST_F(Str2objTest, CompileAndDiscardThroughTheEngineFunctions) {
  // These marks are taken before compiling so that both the discard and the failed compile can be
  // measured against them. Between them the order is fixed: compiling pushes a frame and points
  // the code position at the new block, the check reads that position, and discarding removes
  // both.
  const int32_t used = c->descUsed;
  const int32_t top = c->dataTop;
  int32_t n = -1;
  ASSERT_EQ(compileForStr2obj(c, "1, 2, 3", 7, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(currentFrame(c)->nargout, 3);
  EXPECT_EQ(c->pc.kind, crStack);
  EXPECT_EQ(checkStr2objCode(c), 1);
  EXPECT_EQ(discardCallFrame(c), 0);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(c->pc.kind, crUndef);
  // A compile failure leaves nothing.
  EXPECT_NE(compileForStr2obj(c, "[1,", 3, &n), 0);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->pc.kind, crUndef);
}

// ---------------------------------------------------------------------------
// inline

TEST(InlineLetter, TheLoneLetterNearestToX) {
  // A letter counts only when it is not part of a longer name, and i and j are passed over. In
  // "3*t^2+y" t is 4 letters from x and y is 1, so y wins. "x1+x2" and "i+j" have no candidate and
  // fall back to x.
  struct Case {
    const char* expression;
    char letter;
  } cases[] = {
      {"3*t^2+y", 'y'}, {"sin(2*pi*f)", 'f'}, {"x1+x2", 'x'}, {"ab+c", 'c'}, {"i+j", 'x'},
      {"", 'x'},        {"a+w", 'w'},         {"w+y", 'w'},  // a tie keeps the first
      {"Ab", 'b'},      {"2*z", 'z'},
  };
  for (const Case& k : cases)
    EXPECT_EQ(inlineArgumentLetter(k.expression, int32_t(std::strlen(k.expression))), k.letter) << k.expression;
}

// The source text and the number of inputs of an inline function variable.
struct InlineParts {
  // The counts start at -1, so after a failed lookup the caller's comparisons fail too and cannot
  // pass by accident.
  std::string source;
  int32_t inputs = -1;
  int32_t units = -1;
};

// Reads the stored form directly. After four header words come 16-bit words: the code length n, n
// words of code starting with the block header, the source length in bytes, then the source text
// itself.
InlineParts inlineParts(LibraryEngine& engine, const char* name) {
  InlineParts p;
  const int32_t* w = engine.variable(name);
  if (!w || w[0] != vfTyped || w[2] != bkInlineFunction) {
    ADD_FAILURE() << name << " is no inline function";
    return p;
  }
  const auto* words = reinterpret_cast<const uint16_t*>(w + 4);
  const int32_t n = words[0];
  const auto* header = reinterpret_cast<const CodeBlockHeader*>(words + 1);
  p.inputs = header->nin;
  p.source.assign(reinterpret_cast<const char*>(words + n + 2), words[n + 1]);
  p.units = w[1];
  // Code and source are each rounded up to 8-byte units. The code part has n + 2 words with its
  // two length words, so (n + 5) / 4 rounds up: n = 10 would give 3 units, and a source of 24
  // bytes adds 3 more.
  EXPECT_EQ(p.units, (n + 5) / 4 + (int32_t(p.source.size()) + 7) / 8);
  return p;
}

TEST_F(Str2objTest, InlineBuildsItsDefinition) {
  // A bare expression is wrapped in a function header that is named f whatever variable receives
  // it, as g shows below. Without argument names the input is the letter picked from the
  // expression; text that is already a function definition is kept unchanged.
  run("f = inline('2*x+1');");
  InlineParts p = inlineParts(engine, "f");
  EXPECT_EQ(p.source, "function y=f(x);y=2*x+1;");
  EXPECT_EQ(p.inputs, 1);
  run("g = inline('a*b', 'a', 'b');");
  p = inlineParts(engine, "g");
  EXPECT_EQ(p.source, "function y=f(a,b);y=a*b;");
  EXPECT_EQ(p.inputs, 2);
  run("h = inline('function r = sq(v), r = v^2;');");
  p = inlineParts(engine, "h");
  EXPECT_EQ(p.source, "function r = sq(v), r = v^2;");
  EXPECT_EQ(p.inputs, 1);
  run("r = [feval(f, 2), feval(g, 3, 4), feval(h, 5)];");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{5, 12, 25}));
  // inline is data: str2obj builds one.
  run("k = str2obj('inline(''z+1'')'); r = feval(k, 1);");
  EXPECT_EQ(engine.number("r"), 2);

  // Argument names are refused next to a full definition, which already names its inputs. An empty
  // text and one holding just a comment both lack an expression and give the same status.
  struct Case {
    const char* line;
    int32_t status;
  } errors[] = {
      {"f = inline('');", stBadArg},
      {"f = inline('  % only a comment');", stBadArg},
      {"f = inline('function y=f(x), y=1;', 'x');", stTooManyArgin},
      {"f = inline(3);", stWrongTypeArg},
      {"f = inline('x', 3);", stWrongTypeArg},
      {"f = inline('nosuch(x)');", stUnknownFun},
  };
  for (const auto& k : errors) EXPECT_EQ(engine.type(k.line), k.status) << k.line;
}

// ---------------------------------------------------------------------------
// exist

TEST_F(Str2objTest, ExistByKind) {
  // Using the library makes lf callable but does not compile it, so the table expects false for it
  // until the call further down.
  files.files["exlib.orl"] = "function y = lf(x)\n  y = x;\n";
  run("use exlib");
  run("x = 1;");
  // The second argument narrows the search: 'v' to variables, 'f' to functions, 'b' to built-ins.
  // An empty or unknown letter still finds x. 'xx' shows that a name must match whole, and
  // testsecret is not found under 'f' because it is a built-in.
  struct Case {
    const char* arguments;
    bool result;
  } cases[] = {
      {"'x'", true},
      {"'x', 'v'", true},
      {"'x', 'f'", false},
      {"'x', ''", true},
      {"'x', 'q'", true},
      {"'sin'", true},
      {"'sin', 'v'", false},
      {"'sin', 'b'", true},
      {"'str2obj', 'b'", true},
      {"'nosuch'", false},
      {"'lf'", false},
      {"'lf', 'f'", false},
      {"'xx'", false},
      {"'testsecret', 'f'", false},
  };
  for (const Case& k : cases) {
    run(std::string("e = exist(") + k.arguments + ");");
    EXPECT_EQ(classOf("e"), "logical") << k.arguments;
    // The answer is logical, so its class is checked first and it is then converted to double for
    // reading as a plain number.
    run("e = double(e);");
    EXPECT_EQ(engine.number("e"), k.result ? 1 : 0) << k.arguments;
  }
  // A library function exists once it is compiled.
  run("lf(1);");
  run("e = double(exist('lf', 'f'));");
  EXPECT_EQ(engine.number("e"), 1);
  // Inside a function its own variables count, not the workspace's.
  run("function r = inside(), v = 1; r = double([exist('v'), exist('x')]);");
  run("r = inside();");
  EXPECT_EQ(engine.numbers("r"), (std::vector<double>{1, 0}));
  EXPECT_EQ(engine.type("e = exist(3);"), stWrongType);
}

// ---------------------------------------------------------------------------
// Sandbox

TEST_F(Str2objTest, SandboxRefusesWhatItMust) {
  run("sandbox('x = 1;')");
  EXPECT_EQ(engine.variable("x"), nullptr);  // the sandbox has its own variables
  // The sandbox assigns 2 to an r of its own. The workspace's r must still be 5 afterwards.
  run("r = 5; sandbox('r = mkopen(1);');");  // "!" groups are open to it
  EXPECT_EQ(engine.number("r"), 5);

  // Two cases guard the way out: a violation is not caught by a try block inside the sandbox, and
  // one raised in a nested sandbox passes through the outer one. As messages are compared by
  // prefix, the status is what separates the global case from the plain one.
  struct Case {
    const char* line;
    int32_t status;
    const char* message;
  } refused[] = {
      {"sandbox('r = testsecret(1);')", stSecViolation, "Security violation"},
      {"sandbox('global g; g = 1;')", stSecViolationGlobal, "Security violation (global or persistent var)"},
      {"sandbox('path(''x'');')", stSecViolation, "Security violation"},  // a host row before any header
      {"sandbox('sandboxtrust(''lift'');')", stSecViolation, "Security violation"},
      {"sandbox('sandbox(''r = testsecret(1);'');')", stSecViolation, "Security violation"},
      {"sandbox('try, r = testsecret(1); catch, r = 0; end')", stSecViolation, "Security violation"},
      {"sandbox(3)", stWrongType, "Wrong type"},
  };
  // lift is defined outside the sandbox and calls a row of the "@" group. It must exist before the
  // table runs, so that the sandboxtrust case is refused for being in the sandbox and not for an
  // undefined name.
  run("function y = lift(x), y = testsecret(x);");
  for (const auto& k : refused) {
    EXPECT_EQ(engine.type(k.line), k.status) << k.line;
    EXPECT_EQ(engine.errors().rfind(k.message, 0), 0u) << k.line << ": " << engine.errors();
    EXPECT_EQ(c->frameIndex, 0);
  }
  // Compile errors are answered before anything runs.
  EXPECT_NE(engine.type("sandbox('r = [1,')"), 0);
  EXPECT_EQ(c->frameIndex, 0);
  // A function called from the sandbox is restricted too, unless trusted.
  EXPECT_EQ(engine.type("sandbox('lift(2);')"), stSecViolation);
  // Trust is given from outside the sandbox, and the same call that was refused just before now
  // has to succeed.
  run("sandboxtrust('lift')");
  run("sandbox('lift(2);')");
  run("r = lift(5);");  // and it still runs outside
  EXPECT_EQ(engine.number("r"), 6);
  // A redefinition drops the trust with the compiled block.
  run("function y = lift(x), y = testsecret(x) * 10;");
  EXPECT_EQ(engine.type("sandbox('lift(2);')"), stSecViolation);
  // A function handle names the function as well as its text name does, and trust can be given
  // again after the redefinition.
  run("sandboxtrust(@lift)");
  run("sandbox('lift(2);')");

  EXPECT_EQ(engine.type("sandboxtrust(3)"), stWrongTypeArg);
  EXPECT_EQ(engine.type("sandboxtrust('nosuch')"), stUndefFun);
  EXPECT_EQ(engine.errors(), "Undefined function 'nosuch'\n");
}

// The sandbox answers the variables its code left (the var2struct opcode).
TEST_F(Str2objTest, SandboxReturnsItsVariables) {
  // The variables come back as fields of one struct. A struct passed as second argument works the
  // other way and supplies starting variables: w = 4 gives v = 8.
  run("y = sandbox('x = 1; z = x + 1;'); a = y.x; b = y.z;");
  EXPECT_EQ(engine.number("a"), 1);
  EXPECT_EQ(engine.number("b"), 2);
  run("s = sandbox('v = w * 2;', struct('w', 4)); r = s.v;");
  EXPECT_EQ(engine.number("r"), 8);
  run("function y = lift(x), y = 3 * x;");
  run("sandboxtrust('lift')");
  // Calling a trusted function must not disturb the collection of variables: lift(2) gives 3 * 2 =
  // 6, and the sandbox's own r still comes back as a field.
  run("s = sandbox('r = lift(2);'); r = s.r;");
  EXPECT_EQ(engine.number("r"), 6);
}

}  // namespace
