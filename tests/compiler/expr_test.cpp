// The expression compiler and name binding: the code words emitted for
// expressions (precedence, every operator, literals, strings, matrices and
// cells, ranges, ?:, && and ||, indexing and fields, the index words, calls of
// opcode functions, registered built-ins and user functions), the compile
// errors, and a few compiled expressions run by the virtual machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/binding.h"
#include "compiler/compile.h"
#include "compiler/expr.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/varops.h"
#include "tests/engine/vm_fixture.h"

namespace {

using Words = std::vector<int32_t>;

// Fills the function pointer of each row built by builtinRow. The tests that use those rows only
// compile, so this body is never entered and its return value does not matter.
int32_t dummyBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

// Builds a row whose counts are the limits the compiler checks a call against; kAnyCount leaves a
// maximum open. A classWord of 0 makes a plain function, another value makes a method of that
// class, and the two kinds are bound in a different order.
BuiltinEntry builtinRow(const char* name, int32_t classWord, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                        uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(&dummyBuiltin), 0, minIn, maxIn, minOut, maxOut, classWord);
}

// Builds a row that carries nothing but a name. Value initialisation zeroes the rest, and copying
// at most one byte less than the field keeps the name terminated even when it is too long.
BuiltinEntry headerRow(const char* name) {
  BuiltinEntry r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

// 8-bit text operand words: the characters two to a word, the first in the
// low byte.
Words text8(const std::string& t) {
  // The leading word counts characters, not words: "abc" becomes 3, 0x6261, 0x0063, so the reader
  // must round up to find the next instruction.
  Words w{int32_t(t.size())};
  for (size_t i = 0; i < t.size(); i += 2) {
    // The unsigned cast keeps a character above 127, such as 0xe9, from being sign-extended over
    // the other byte of the word.
    const int32_t lo = uint8_t(t[i]);
    const int32_t hi = i + 1 < t.size() ? uint8_t(t[i + 1]) : 0;
    // Code words are signed 16-bit numbers and widen with their sign when words() copies them. The
    // expected word must do the same: "A" followed by 0xe9 is 0xe941, which compares as -5823.
    w.push_back(int16_t(uint16_t(lo | (hi << 8))));
  }
  return w;
}

// Joins fragments into one expected sequence, so that a case can be written as operands followed
// by their operators, in the order in which the code runs.
Words cat(std::initializer_list<Words> parts) {
  Words w;
  for (const Words& p : parts) w.insert(w.end(), p.begin(), p.end());
  return w;
}

// The four operand words come from the engine's own writeDoubleOperand, so the tests do not fix a
// word order themselves. Alignment nops are not included; a caller that expects them must add or
// skip them.
Words doubleWords(int32_t opcode, double v) {
  ORVInstr d[4];
  writeDoubleOperand(d, v);
  return {opcode, d[0], d[1], d[2], d[3]};
}

// Variables of the compile-only tests.
enum : int32_t { va = 0, vb = 1, vc = 2, vx = 3, vs = 4, vv = 5, vy = 6 };
// The operand is the variable's index in the name table, so the enumerators above must keep the
// order of the list given to setVariables in SetUp.
Words GV(int32_t v) { return {RUX_op_getvar, v}; }
// Whole numbers that fit one signed code word. The number 1 has a shorter instruction without
// operand, which is why P1 exists beside this helper.
Words PRI(int32_t n) { return {RUX_op_pushrealint, n}; }
const Words P1{RUX_op_push1};

// Compiles one text at a time against a fixed table of variable names and keeps what
// compileExpression reports: the code, the number of values left, the end position and the last
// instruction. Nothing compiled here is executed, so the variables need names but no values.
class ExprTest : public ::testing::Test {
 protected:
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;
  std::vector<char> names;
  // The default limit in Options covers all but the last eight words, which are therefore never
  // offered to the compiler.
  int32_t stack[kOperatorEntryWords * 64 + 8];
  // With the buffer itself on an 8-byte boundary, a word index divisible by 4 is also an 8-byte
  // boundary in memory, so alignment can be tested on indexes alone.
  alignas(8) ORVInstr code[1024];
  int32_t length = 0;
  // -7 is neither a possible count nor the -1 that means "no instruction", so an output the
  // compiler forgot to set cannot pass for a result.
  int32_t values = -7;
  int32_t last = -7;
  int32_t endPosition = 0;

  void SetUp() override {
    ASSERT_EQ(e.status, 0);
    setVariables({"a", "b", "c", "x", "s", "v", "y"});
  }

  // Each name takes a 32-byte slot. The copy leaves out the terminator and relies on the zero fill
  // before it, so names must stay shorter than 32 characters to end properly and not run into the
  // next slot.
  void setVariables(std::initializer_list<const char*> list) {
    names.assign(32 * list.size(), 0);
    size_t i = 0;
    for (const char* n : list) std::memcpy(names.data() + 32 * i++, n, std::strlen(n));
  }

  struct Options {
    int32_t outputs = 0;
    bool statement = false;
    bool target = false;
    bool allowUnknown = false;
    // Index of the first word the expression may write. Raising it shows whether reported
    // positions count from the start of the buffer and how double operands get aligned.
    int32_t start = 0;
    int32_t library = 0;
    int32_t capacity = 1024;
    int32_t stackWords = kOperatorEntryWords * 64;
  };

  int32_t compile(const std::string& text, Options o) {
    // Overwrites the code of the preceding compile. Without this, a word that is counted in the
    // length but never written could still hold the right value from an earlier case.
    std::memset(code, 0x5A, sizeof code);
    length = o.start;
    // The words before the start become real one-word instructions, so that the buffer holds whole
    // instructions from its beginning.
    for (int32_t i = 0; i < o.start; ++i) code[i] = RUX_op_nop;
    endPosition = 0;
    values = -7;
    last = -7;
    return compileExpression(c, o.library, text.data(), &endPosition, int32_t(text.size()), stack, o.stackWords,
                             code, o.capacity, &length, o.outputs, o.statement, o.allowUnknown, names.data(),
                             int32_t(names.size() / 32), &values, &last, o.target);
  }
  int32_t compile(const std::string& text) { return compile(text, Options{}); }

  // length is an end index into the buffer, not the size of the expression, so words(start) gives
  // just the expression's own code when it began at a later word.
  Words words(int32_t from = 0) const { return Words(code + from, code + length); }

  // A user function without class in library 0; it starts not compiled.
  int32_t userFunction(const char* name) {
    int32_t f = -1;
    EXPECT_EQ(addFunctionEntry(c, name, int32_t(std::strlen(name)), nullptr, 0, 0, false, &f), 0);
    // Clearing this word gives the tests a known state: a later kCompilePending in it can only
    // have been put there by compiling a call.
    functionEntry(c, f)->word2 = 0;
    return f;
  }

  // Field names enter the pool while an expression is compiled, so look them up after compile(). A
  // name that is not there gives 0, while the offsets of pooled names are negative.
  int32_t pooled(const char* name) { return findPooledName(c, name, int32_t(std::strlen(name))); }

  // Compile errors wait in pendingError and become the last error only when committed. These tests
  // commit nothing, so the message has to be read from here.
  std::string pendingText() { return errorBlockText(c, c->pendingError); }
};

// ---------------------------------------------------------------------------
// The operator table

TEST_F(ExprTest, OperatorTableHasItsRowsInOrder) {
  // The binary operators come first, the prefix ones start at row 26 and the postfix ones at row
  // 29, which is why "-" and "+" appear twice. A token also stands ahead of its own beginnings, as
  // "===" before "==" and "||" before "|", so a scan that takes the first match finds the longest
  // one.
  const char* tokens[kOperatorRows] = {";",  ",",   ":",  "?",   "||", "&&", "|", "&", "<=", "<",  ">=",
                                       ">",  "===", "==", "~==", "~=", "+",  "-", "*", "/",  "\\", ".*",
                                       "./", ".\\", "^",  ".^",  "~",  "-",  "+", "'", ".'"};
  // A higher number binds tighter. "~" with 17 lies below the comparisons with 18, so ~a==b
  // negates the comparison; the prefix minus with 21 lies between "*" with 20 and "^" with 22, so
  // -2^2 is -(2^2) but -a*b is (-a)*b.
  const int32_t precedence[kOperatorRows] = {8,  10, 11, 11, 12, 13, 14, 16, 18, 18, 18, 18, 18, 18, 18, 18,
                                             19, 19, 20, 20, 20, 20, 20, 20, 22, 22, 17, 21, 21, 23, 23};
  for (int32_t r = 0; r < kOperatorRows; ++r) {
    EXPECT_STREQ(kOperatorTable[r].token, tokens[r]) << r;
    EXPECT_EQ(kOperatorTable[r].precedence, precedence[r]) << r;
  }
  // The table has one row more than kOperatorRows, a terminator that stops a scan running without
  // a count.
  EXPECT_EQ(kOperatorTable[kOperatorRows].kind, orkEnd);
  EXPECT_EQ(kOperatorTable[26].kind, orkPrefix);
  EXPECT_EQ(kOperatorTable[29].kind, orkPostfix);
  // "?" compiles to jumps and not to a function, so its name is a text that no function can have.
  EXPECT_STREQ(kOperatorTable[3].functionName, "***");
}

// Every operator compiles to the opcode of its function name.
TEST_F(ExprTest, EveryOperatorCompilesToItsFunction) {
  for (int32_t r = 0; r < kOperatorRows; ++r) {
    const OperatorRow& row = kOperatorTable[r];
    // Separators need brackets around them and special operators compile to jumps, so neither fits
    // the pattern of operands followed by one opcode. Other tests cover them.
    if (row.kind == orkSpecial || r <= kOperatorRowHorzcat) continue;
    // Going through the function name ties the two tables together: renaming a function in one of
    // them without the other fails here.
    const int32_t fr = findOpcodeFunctionRow(row.functionName, -1);
    ASSERT_GE(fr, 0) << row.functionName;
    const int32_t op = int32_t(kOpcodeFunctionTable[fr].opcode);
    std::string text;
    Words expected;
    if (row.kind == orkBinary) {
      text = std::string("a") + row.token + "b";
      expected = cat({GV(va), GV(vb), {op}});
      if (r == kOperatorRowColon) expected.push_back(2);  // colon takes its input count
    } else if (row.kind == orkPrefix) {
      text = std::string(row.token) + "a";
      expected = cat({GV(va), {op}});
    } else {
      text = std::string("a") + row.token;
      expected = cat({GV(va), {op}});
    }
    ASSERT_EQ(compile(text), 0) << text;
    EXPECT_EQ(words(), expected) << text;
    EXPECT_EQ(values, 1);
  }
}

// ---------------------------------------------------------------------------
// Precedence and associativity

TEST_F(ExprTest, PrecedenceAndAssociativity) {
  // The expected code is postfix. In 1+2*3 the "+" waits on the operator stack because "*" binds
  // tighter, which gives 1, 2, 3, mtimes, plus. Between equal precedences the earlier operator is
  // emitted first, so 2^3^2 is 64 and not 512.
  const int32_t plus = RUX_op_plus, minus = RUX_op_minus, mtimes = RUX_op_mtimes, mpower = RUX_op_mpower,
                uminus = RUX_op_uminus, eq = RUX_op_eq, lt = RUX_op_lt, nt = RUX_op_not, ct = RUX_op_ctranspose,
                colon = RUX_op_colon;
  // Two cases go beyond comparing numbers. In 2^-2 the minus is applied first although "^" binds
  // tighter, since "^" still lacks its right operand. A colon chain gathers at most three inputs
  // in one instruction; a fourth starts another colon that takes the first result as its input.
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"1+2*3", cat({P1, PRI(2), PRI(3), {mtimes, plus}})},
      {"2^3^2", cat({PRI(2), PRI(3), {mpower}, PRI(2), {mpower}})},  // (2^3)^2
      {"-2^2", cat({PRI(2), PRI(2), {mpower, uminus}})},             // -(2^2)
      {"2^-2", cat({PRI(2), PRI(2), {uminus, mpower}})},             // 2^(-2)
      {"~a==b", cat({GV(va), GV(vb), {eq, nt}})},                    // ~(a==b)
      {"-a'", cat({GV(va), {ct, uminus}})},                          // -(a')
      {"-a*b", cat({GV(va), {uminus}, GV(vb), {mtimes}})},           // (-a)*b
      {"a-b-c", cat({GV(va), GV(vb), {minus}, GV(vc), {minus}})},
      {"a|b&c", cat({GV(va), GV(vb), GV(vc), {RUX_op_and, RUX_op_or}})},
      {"a&b|c", cat({GV(va), GV(vb), {RUX_op_and}, GV(vc), {RUX_op_or}})},
      {"a<b+c", cat({GV(va), GV(vb), GV(vc), {plus, lt}})},
      {"a==b<c", cat({GV(va), GV(vb), {eq}, GV(vc), {lt}})},
      {"a*b+c*x", cat({GV(va), GV(vb), {mtimes}, GV(vc), GV(vx), {mtimes, plus}})},
      {"(a+b)*c", cat({GV(va), GV(vb), {plus}, GV(vc), {mtimes}})},
      {"a+b:c", cat({GV(va), GV(vb), {plus}, GV(vc), {colon, 2}})},
      {"a:b:c", cat({GV(va), GV(vb), GV(vc), {colon, 3}})},
      {"a:b:c:x", cat({GV(va), GV(vb), GV(vc), {colon, 3}, GV(vx), {colon, 2}})},  // (a:b:c):x
      {"~~a", cat({GV(va), {nt, nt}})},
      {"a.'*b", cat({GV(va), {RUX_op_transpose}, GV(vb), {mtimes}})},
      {"2^3'", cat({PRI(2), PRI(3), {ct, mpower}})},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
  }
}

// ---------------------------------------------------------------------------
// Literals

TEST_F(ExprTest, NumberLiterals) {
  // The shortest form that keeps value and class is expected. 0 and 1 need no operand, whole
  // numbers up to 32767 take one word, and a leading zero means octal, so 017 is 8 + 7 = 15.
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"0", {RUX_op_push0}},
      {"0.0", {RUX_op_push0}},
      {"0i", {RUX_op_push0}},
      {"1", {RUX_op_push1}},
      {"1i", {RUX_op_pushj}},
      {"1j", {RUX_op_pushj}},
      {"7", PRI(7)},
      {"5i", {RUX_op_pushintimag, 5}},
      {"1e3", PRI(1000)},
      {"32767", PRI(32767)},
      {"0x1F", PRI(31)},
      {"0b101", PRI(5)},
      {"017", PRI(15)},
      {"3int64", {RUX_op_pushint64, 3}},
      {"255uint8", {RUX_op_pushuint8, 255}},
      {"300int8", {RUX_op_pushint8, 300}},  // the low 16 bits; the run time wraps
      {"0x7fffint16", {RUX_op_pushint16, 32767}},
      {"0x8000uint16", {RUX_op_pushuint16, -32768}},
      {"32767int32", {RUX_op_pushint32, 32767}},
      {"65535int32", {RUX_op_pushint32lit, -1, 0}},
      {"65535uint32", {RUX_op_pushuint32lit, -1, 0}},
      {"70000uint32", {RUX_op_pushuint32lit, 70000 - 65536, 1}},
      {"0xffffffffuint32", {RUX_op_pushuint32, -1}},  // the sign extension of its low 16 bits
      {"4294967296int64", {RUX_op_pushint64lit, 0, 0, 1, 0}},
      {"0xffffffffffffffffuint64", {RUX_op_pushuint64, -1}},
      {"0xffffffff0000uint64", {RUX_op_pushuint64lit, 0, -1, -1, 0}},
      {"0xffffffffffffffffint64", {RUX_op_pushint64, -1}},  // -1 as a 64-bit value
  };
  // Typed integers use one operand word when sign-extending it gives the value back at the type's
  // width. 65535int32 fails that test, because the word -1 would mean -1, so it takes the long
  // form -1, 0. Long forms put the low word first: 70000 is 4464 + 1 * 65536, hence 4464, 1.
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
  }
}

// Double operands start at a multiple of 8 bytes of the code buffer: nop
// words go before the opcode.
TEST_F(ExprTest, DoubleOperandsAreAligned) {
  // Eight starts go through each remainder modulo 4 twice, so the padding is shown to depend on
  // the position alone.
  for (int32_t start = 0; start < 8; ++start) {
    Options o;
    o.start = start;
    ASSERT_EQ(compile("1.5", o), 0);
    // The operand follows the opcode, so the opcode itself must land on an index of the form 4n +
    // 3. Start 0 needs three nops, start 1 two, start 2 one and start 3 none.
    const int32_t pad = (3 - start % 4 + 4) % 4;
    Words expected(size_t(pad), RUX_op_nop);
    const Words d = doubleWords(RUX_op_pushreal, 1.5);
    expected.insert(expected.end(), d.begin(), d.end());
    EXPECT_EQ(words(start), expected) << start;
    EXPECT_EQ((start + pad + 1) % 4, 0);
  }
  // These values have no short form. 32768 is the first whole number too large for a signed word,
  // 1.0 is written with a decimal point and does not become push1, and a single zero needs its own
  // opcode because push0 would lose the class.
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"1.0", doubleWords(RUX_op_pushreal, 1.0)},
      {"32768", doubleWords(RUX_op_pushreal, 32768)},
      {"2.5e-3", doubleWords(RUX_op_pushreal, 2.5e-3)},
      {"0.3", doubleWords(RUX_op_pushreal, 0.3)},  // the double nearest to 0.3
      {"1.5i", doubleWords(RUX_op_pushimag, 1.5)},
      {"2single", doubleWords(RUX_op_pushsinglereal, 2)},
      {"2isingle", doubleWords(RUX_op_pushsingleimag, 2)},
      {"0single", doubleWords(RUX_op_pushsinglereal, 0)},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(3), k.code) << k.text;  // three nops before the opcode at word 3
  }
}

TEST_F(ExprTest, BadLiterals) {
  // "int" directly after a number commits the compiler to a type suffix, so a wrong or missing
  // size is reported as such and not as a stray name.
  EXPECT_EQ(compile("5int12"), stUnsupportedIntSize);
  EXPECT_EQ(compile("5intx"), stUnsupportedIntSize);
  EXPECT_EQ(compile("019"), stUnrecognizedToken);  // octal 01, then a stray 9
  EXPECT_EQ(pendingText(), "Unrecognized token '9'");
  EXPECT_EQ(compile("1#"), stUnrecognizedToken);
  EXPECT_EQ(pendingText(), "Unrecognized token '#'");
}

// Doubled quotes and escapes are resolved at compile time, and the count is taken afterwards:
// 'it''s' is stored with length 4.
TEST_F(ExprTest, StringLiterals) {
  ASSERT_EQ(compile("'abc'"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("abc")}));
  ASSERT_EQ(compile("'it''s'"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("it's")}));
  ASSERT_EQ(compile("''"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushstring, 0}));
  ASSERT_EQ(compile("'\\x41\\u00e9'"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("A\xe9")}));
  ASSERT_EQ(compile("'a\\u20acb'"), 0);  // a character above 255 widens the whole literal
  // The wide form spends one word on each character, so here the count equals the number of words
  // that follow.
  EXPECT_EQ(words(), (Words{RUX_op_pushwstring, 3, 'a', 0x20ac, 'b'}));
  EXPECT_EQ(compile("'abc"), stUnterminatedString);
  EXPECT_EQ(compile("'\\q'"), stUnknownEscape);
  // With this setting even plain text takes the wide form. It comes last because it would change
  // the code expected by the checks above.
  c->wideStringLiterals = 1;
  ASSERT_EQ(compile("'ab'"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushwstring, 2, 'a', 'b'}));
}

// ---------------------------------------------------------------------------
// Matrices, cells, ranges, ?:, && and ||

TEST_F(ExprTest, MatricesAndCells) {
  // The trailing underscore avoids hiding the enumerator vc, the variable "c", which the cases
  // below also use.
  const int32_t h = RUX_op_horzcat, vc_ = RUX_op_vertcat, ml = RUX_op_makelist;
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"[a,b;c,x]", cat({GV(va), GV(vb), {h}, GV(vc), GV(vx), {h, vc_}})},
      {"[a;b,c]", cat({GV(va), GV(vb), GV(vc), {h, vc_}})},
      {"[1,2,3]", cat({P1, PRI(2), {h}, PRI(3), {h}})},
      {"[a]", GV(va)},
      {"[]", {RUX_op_pushemptya}},
      {"[[],a]", cat({{RUX_op_pushemptya}, GV(va), {h}})},
      {"{}", {ml, 0}},
      {"{a,b}", cat({GV(va), GV(vb), {ml, 2}})},
      {"{a;b}", cat({GV(va), {ml, 1}, GV(vb), {ml, 1, vc_}})},
      {"{a,b;c}", cat({GV(va), GV(vb), {ml, 2}, GV(vc), {ml, 1, vc_}})},
      {"{[a,b]}", cat({GV(va), GV(vb), {h, ml, 1}})},
      {"[{a},b]", cat({GV(va), {ml, 1}, GV(vb), {h}})},
      {"1:x", cat({P1, GV(vx), {RUX_op_colon, 2}})},
  };
  // A row is joined as soon as its next element is complete, while ";" waits for the whole next
  // row: [a;b,c] joins b and c first and then stacks. A cell row is first made into a list with
  // its own count, and the lists are stacked. Brackets around a single value add no code.
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
  }
}

TEST_F(ExprTest, ConditionalAndShortCircuit) {
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      // c ? 1 : 2: a false c jumps over 1 and its jump; the jump skips 2
      {"c?1:2", cat({GV(vc), {RUX_op_jumpiffalse, 3}, P1, {RUX_op_jump, 2}, PRI(2)})},
      // a || (b && c): both pending jumps lead to the end
      {"a||b&&c", cat({GV(va), {RUX_op_jumpor, 6}, GV(vb), {RUX_op_jumpand, 2}, GV(vc)})},
      // a chain passes the value on to the next test
      {"a||b||c", cat({GV(va), {RUX_op_jumpor, 2}, GV(vb), {RUX_op_jumpor, 2}, GV(vc)})},
      {"a&&b||c", cat({GV(va), {RUX_op_jumpand, 2}, GV(vb), {RUX_op_jumpor, 2}, GV(vc)})},
      // ?: is looser than ||
      {"a||b?1:2",
       cat({GV(va), {RUX_op_jumpor, 2}, GV(vb), {RUX_op_jumpiffalse, 3}, P1, {RUX_op_jump, 2}, PRI(2)})},
  };
  // A jump's operand counts words from the end of the jump instruction. In c?1:2 the first jump
  // ends at word 4, and 4 + 3 = 7 is where the 2 begins; the second ends at word 7, and 7 + 2 = 9
  // is the end of the code.
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
    // Whichever way the jumps go, one value remains, so the count known at compile time holds for
    // both paths.
    EXPECT_EQ(values, 1);
  }
  EXPECT_EQ(compile("c?1"), stIncorrectNargin);
  // Finding the text at position 0 makes this a check of the beginning only, since the rest of the
  // message is left open.
  EXPECT_EQ(pendingText().rfind("Wrong number of input arguments", 0), 0u);
}

// ---------------------------------------------------------------------------
// Indexing, fields and the index words

TEST_F(ExprTest, IndexingFieldsAndIndexWords) {
  // An indexed variable goes on the stack as a reference, which the index words need to ask for
  // its size. The chain ends either with an indexed read, which turns the reference into a value,
  // or with getvarfromref.
  const int32_t ref = RUX_op_pushvarrefget, ind = RUX_op_getvarindfromref, end = RUX_op_getexprend;
  ASSERT_EQ(compile("s.a.b"), 0);
  // The lookup must follow the compile above, because compiling is what puts the field names into
  // the pool.
  const int32_t fa = pooled("a"), fb = pooled("b");
  ASSERT_LT(fa, 0);
  ASSERT_LT(fb, 0);
  EXPECT_EQ(words(), (Words{ref, vs, RUX_op_extractfield, fa, RUX_op_extractfield, fb, RUX_op_getvarfromref}));
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"a(end)", {ref, va, end, 0, 1, 1, ind, 1, 0}},
      {"a(1:end)", cat({{ref, va}, P1, {end, 1, 1, 1, RUX_op_colon, 2, ind, 1, 0}})},
      {"a(:,end)", {ref, va, end, 0, 2, 2, ind, 2, 1}},
      {"a(1,end)", cat({{ref, va}, P1, {end, 1, 2, 2, ind, 2, 0}})},
      {"a(end,:)", {ref, va, end, 0, 1, 2, ind, 2, 2}},
      {"a(beginning)", {ref, va, RUX_op_getexprbeg, 0, 1, 1, ind, 1, 0}},
      {"a(matrixrow,1)", cat({{ref, va, RUX_op_getexprrow, 0, 1, 2}, P1, {ind, 2, 0}})},
      {"a(1,matrixcol)", cat({{ref, va}, P1, {RUX_op_getexprcol, 1, 2, 2, ind, 2, 0}})},
      {"a(matrixcol)", {ref, va, RUX_op_getexprcol, 0, 1, 1, ind, 1, 0}},
      {"a(b(end))", {ref, va, ref, vb, end, 0, 1, 1, ind, 1, 0, ind, 1, 0}},
      {"a([1,end])", cat({{ref, va}, P1, {end, 1, 1, 1, RUX_op_horzcat, ind, 1, 0}})},
      {"a(:)", {ref, va, ind, 1, 1}},
      {"a(b,c)", cat({{ref, va}, GV(vb), GV(vc), {ind, 2, 0}})},
      {"a{2}", cat({{ref, va}, PRI(2), {RUX_op_extractlistel, 1, RUX_op_getvarfromref}})},
      {"a{end}", {ref, va, end, 0, 1, 1, RUX_op_extractlistel, 1, RUX_op_getvarfromref}},
      {"s.(b)", cat({{ref, vs}, GV(vb), {RUX_op_extractindfield, RUX_op_getvarfromref}})},
      {"a(2).b", cat({{ref, va}, PRI(2), {ind, 1, 0, RUX_op_extractfield, fb}})},
      {"(a+b)(2)", cat({GV(va), GV(vb), {RUX_op_plus}, PRI(2), {RUX_op_extractmat, 1, 0}})},
      {"a(2)'", cat({{ref, va}, PRI(2), {ind, 1, 0, RUX_op_ctranspose}})},
  };
  // An index word carries three numbers: the values lying above the reference, its own position,
  // and the number of indexes. a(1,end) gives 1, 2, 2, but a(:,end) gives 0, 2, 2, because a lone
  // colon pushes nothing. It is recorded in the mask of the indexed read instead, bit 0 for the
  // first index, so a(end,:) ends with mask 2.
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
  }
  EXPECT_EQ(compile("end"), stMisplacedEnd);
  EXPECT_EQ(compile("beginning+1"), stMisplacedBeginning);
  EXPECT_EQ(compile("matrixrow"), stMisplacedMatrixrow);
  EXPECT_EQ(compile("[matrixcol]"), stMisplacedMatrixcol);
  // matrixrow is valid as the first of two indexes. matrixcol is valid as the second of two or as
  // a lone index, but not as the first of two or as a third.
  EXPECT_EQ(compile("a(matrixcol,1)"), stWrongIndex);
  EXPECT_EQ(compile("a(1,matrixrow)"), stWrongIndex);
  EXPECT_EQ(compile("a(1,2,matrixcol)"), stWrongIndex);
  EXPECT_EQ(compile("a(:"), stUnexpectedColon);
  EXPECT_EQ(compile("a(:+1)"), stUnexpectedColon);
  EXPECT_EQ(compile(":"), stUnexpectedColon);
  // The mask is one 16-bit code word with a bit for each index, so a seventeenth lone colon has no
  // bit to go to.
  EXPECT_EQ(compile("a(:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:)"), stIndexOutOfRange);
  EXPECT_EQ(compile("a(:,:,:,:,:,:,:,:,:,:,:,:,:,:,:,:)"), 0);  // 16 lone colons fit the mask
}

// A user function or registered built-in named like an index word takes
// its place.
TEST_F(ExprTest, IndexWordsYieldToUserFunctions) {
  const int32_t f = userFunction("end");
  // The name is bound as an ordinary call with no inputs and one output, so the function is not
  // told which variable is being indexed.
  ASSERT_EQ(compile("a(end)"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushvarrefget, va, RUX_op_call, f, 0, 1, RUX_op_getvarindfromref, 1, 0}));
}

TEST_F(ExprTest, ListFlattening) {
  // The function only has to exist under this name. Its number does not occur in the expected
  // code, because a call with a flattened list is made by name.
  const int32_t f = userFunction("f");
  const int32_t ref = RUX_op_pushvarrefget, g = RUX_op_getvarfromref;
  struct Case {
    const char* text;
    Words code;
  } cases[] = {
      {"f(c{:})", cat({{ref, vc, g, RUX_op_pushstring}, text8("f"), {RUX_op_applyin, 0}})},
      {"f(a,c{:},b)", cat({GV(va),
                           {ref, vc, g, RUX_op_prependtolist, 2},
                           GV(vb),
                           {RUX_op_addtolist},
                           {RUX_op_pushstring},
                           text8("f"),
                           {RUX_op_applyin, 0}})},
      {"f(c{:},v{:})",
       cat({{ref, vc, g, ref, vv, g, RUX_op_join, 2, RUX_op_pushstring}, text8("f"), {RUX_op_applyin, 0}})},
      {"feval(a,c{:})", cat({GV(va), {ref, vc, g, RUX_op_prependtolist, 2, RUX_op_pushemptya, RUX_op_applyin, 0}})},
      {"zeros(c{:})", cat({{ref, vc, g, RUX_op_pushstring}, text8("zeros"), {RUX_op_applyin, 1}})},
  };
  (void)f;
  // The length of c{:} is unknown until run time, so the arguments are built into one list and
  // applyin makes the call from it. Values before the list are put in front with a count that
  // includes the list itself, 2 for a and c{:}; later ones are appended one by one. For feval the
  // name is left empty, since the function is the first item of the list.
  for (const Case& k : cases) {
    ASSERT_EQ(compile(k.text), 0) << k.text;
    EXPECT_EQ(words(), k.code) << k.text;
  }
  ASSERT_EQ(compile("f(s.c{:})"), 0);
  EXPECT_EQ(words(), cat({{ref, vs, RUX_op_extractfield, pooled("c"), g, RUX_op_pushstring},
                          text8("f"),
                          {RUX_op_applyin, 0}}));
  Options o;
  o.outputs = 2;
  ASSERT_EQ(compile("f(c{:})", o), 0);
  EXPECT_EQ(words().back(), 2);  // applyin carries the outputs wanted
  EXPECT_EQ(values, 2);
  // A flattened list may only stand as a whole argument of a call. Alone, inside a matrix or as an
  // operand it would need a number of values that the compiler does not know.
  EXPECT_EQ(compile("c{:}"), stMisplacedListFlattening);
  EXPECT_EQ(compile("[c{:}]"), stMisplacedListFlattening);
  EXPECT_EQ(compile("f(c{:x})"), stSyntaxErr);
  EXPECT_EQ(compile("f(c{:}+1)"), stMisplacedListFlattening);
}

TEST_F(ExprTest, FunctionReferences) {
  // The name is stored as text and turned into a reference by str2fun when the code runs. A name
  // has to follow "@"; an opening parenthesis or the end of the text is refused.
  ASSERT_EQ(compile("@sin"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("sin"), {RUX_op_str2fun}}));
  EXPECT_EQ(compile("@(x)x"), stBadFunRef);
  EXPECT_EQ(pendingText(), "Bad function reference '('");
  EXPECT_EQ(compile("@"), stBadFunRef);
}

// ---------------------------------------------------------------------------
// Calls

TEST_F(ExprTest, OpcodeFunctionCalls) {
  Options statement;
  statement.statement = true;
  Options two;
  two.outputs = 2;
  Options one;
  one.outputs = 1;
  // What follows the opcode depends on the function: nothing when its counts are fixed, as for pi,
  // the number of inputs when only that varies, as for zeros, and both counts when the outputs
  // vary too, as for size.
  ASSERT_EQ(compile("pi"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushpi}));
  ASSERT_EQ(compile("i"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushj}));
  ASSERT_EQ(compile("zeros(2,3)"), 0);
  EXPECT_EQ(words(), cat({PRI(2), PRI(3), {RUX_op_zeros, 2}}));
  // size always yields a value, so a statement that wants no outputs is still compiled with one.
  ASSERT_EQ(compile("size(x)", statement), 0);
  EXPECT_EQ(words(), cat({GV(vx), {RUX_op_size, 1, 1}}));
  ASSERT_EQ(compile("size(x)", two), 0);
  EXPECT_EQ(words(), cat({GV(vx), {RUX_op_size, 1, 2}}));
  EXPECT_EQ(values, 2);
  ASSERT_EQ(compile("rand"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_rand, 0}));
  ASSERT_EQ(compile("rand()"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_rand, 0}));
  ASSERT_EQ(compile("inf(2)"), 0);
  EXPECT_EQ(words(), cat({PRI(2), {RUX_op_pushinf, 1}}));
  ASSERT_EQ(compile("true"), 0);
  EXPECT_EQ(words(), (Words{RUX_op_pushtrue, 0}));
  ASSERT_EQ(compile("disp(3)", statement), 0);
  // disp leaves nothing on the stack, and a caller that reads the count of values must not try to
  // drop or show a result.
  EXPECT_EQ(words(), cat({PRI(3), {RUX_op_show}}));
  EXPECT_EQ(values, 0);
  ASSERT_EQ(compile("lasterr", statement), 0);  // the statement's outputs wanted as operand
  EXPECT_EQ(words(), (Words{RUX_op_lasterr, 0}));
  EXPECT_EQ(values, 1);
  ASSERT_EQ(compile("lasterr", two), 0);
  EXPECT_EQ(words(), (Words{RUX_op_lasterr, 2}));
  ASSERT_EQ(compile("max(a,b)+1"), 0);  // an inside call gives one output
  EXPECT_EQ(words(), cat({GV(va), GV(vb), {RUX_op_max, 2, 1}, P1, {RUX_op_plus}}));
  ASSERT_EQ(compile("fprintf(a)", statement), 0);  // 0..1 outputs as a statement: -1
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_fprintf, 1, -1}}));
  EXPECT_EQ(values, 1);

  // Counts are checked while compiling, so a wrong call fails before any of its code can run, and
  // the message names both the count and the function.
  EXPECT_EQ(compile("abs"), stIncorrectNargin);
  EXPECT_EQ(pendingText(), "Wrong number of input arguments (0) for function 'abs'");
  EXPECT_EQ(compile("disp(3)", one), stIncorrectNargout);
  EXPECT_EQ(pendingText(), "Wrong number of output arguments (1) for function 'disp'");
  EXPECT_EQ(compile("abs(a,b)"), stIncorrectNargin);
  EXPECT_EQ(pendingText(), "Wrong number of input arguments (2) for function 'abs'");
  EXPECT_EQ(compile("pi", two), stIncorrectNargout);
  // As an operand disp would also have to give an output, which it cannot. The missing input is
  // found first and decides the error.
  EXPECT_EQ(compile("disp+1"), stIncorrectNargin);
  EXPECT_EQ(compile("size(x)", Options{.outputs = 17}), stIncorrectNargout);
}

TEST_F(ExprTest, UserFunctionCalls) {
  const int32_t f = userFunction("f");
  Options statement;
  statement.statement = true;
  Options one;
  one.outputs = 1;
  // The operands of a call are the function's number, the inputs and the outputs. A statement
  // passes -1, meaning that a result is optional, and the compiler then counts on one value.
  ASSERT_EQ(compile("f", statement), 0);
  EXPECT_EQ(words(), (Words{RUX_op_call, f, 0, -1}));
  EXPECT_EQ(values, 1);
  EXPECT_EQ(functionEntry(c, f)->word2, kCompilePending);  // compiled before it runs
  ASSERT_EQ(compile("f", one), 0);
  EXPECT_EQ(words(), (Words{RUX_op_call, f, 0, 1}));
  // Inside an operation or a matrix exactly one output is asked for, whatever the whole expression
  // wants; f(a) on its own passes the caller's 0 on.
  ASSERT_EQ(compile("f+1"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_call, f, 0, 1}, P1, {RUX_op_plus}}));
  ASSERT_EQ(compile("f(a)"), 0);
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_call, f, 1, 0}}));
  EXPECT_EQ(values, 0);
  ASSERT_EQ(compile("f(a,b)", Options{.outputs = 2}), 0);
  EXPECT_EQ(words(), cat({GV(va), GV(vb), {RUX_op_call, f, 2, 2}}));
  ASSERT_EQ(compile("[f(a)]"), 0);
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_call, f, 1, 1}}));

  // A user function named like an operator's function replaces the operator.
  const int32_t plus = userFunction("plus");
  // The operator is looked up by its function name at each use, so defining plus changes how a+b
  // compiles from here on, with the usual counts of two inputs and one output.
  ASSERT_EQ(compile("a+b"), 0);
  EXPECT_EQ(words(), cat({GV(va), GV(vb), {RUX_op_call, plus, 2, 1}}));
  EXPECT_EQ(functionEntry(c, plus)->word2, 0);  // operators do not mark it pending
  // ... and the opcode function of that name.
  const int32_t sz = userFunction("size");
  ASSERT_EQ(compile("size(x)", one), 0);
  EXPECT_EQ(words(), cat({GV(vx), {RUX_op_call, sz, 1, 1}}));
}

TEST_F(ExprTest, UnknownNames) {
  Options allow;
  allow.allowUnknown = true;
  // New entries are appended, so the old count is also the number that the next added function
  // will get.
  const int32_t rows = c->functionCount;
  // A name that may be defined later gets an entry in the current library and a call to it. The
  // entry is marked pending, so that it is resolved before it runs.
  ASSERT_EQ(compile("undefined_thing(1)", allow), 0);
  ASSERT_EQ(c->functionCount, rows + 1);
  const int32_t f = rows;
  EXPECT_EQ(words(), cat({P1, {RUX_op_call, f, 1, 0}}));
  EXPECT_EQ(functionEntry(c, f)->word2, kCompilePending);
  EXPECT_EQ(entryLibrary(functionEntry(c, f)), 0);
  EXPECT_EQ(compile("nosuch(1)"), stUnknownFun);
  EXPECT_EQ(pendingText(), "Unknown variable or function 'nosuch'");
  EXPECT_EQ(compile("a+nosuch"), stUnknownFun);
  // Without allowUnknownNames a user function of any class is the last resort.
  int32_t m = -1;
  ASSERT_EQ(addFunctionEntry(c, "meth2", 5, "cls", 3, 0, false, &m), 0);
  ASSERT_EQ(compile("meth2(a)"), 0);
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_call, m, 1, 0}}));
  // A variable name slot holds 32 bytes, and 33 characters exceed it. The length is reported
  // before the name is looked for anywhere.
  EXPECT_EQ(compile(std::string(33, 'q')), stNameTooLong);
}

TEST_F(ExprTest, RegisteredBuiltins) {
  // Static because registration keeps using this array instead of copying it: the lookup below
  // returns the address of a row in it, so it must outlive the test body.
  static BuiltinEntry table[8];
  table[0] = headerRow("!TEST");
  table[1] = builtinRow("plus", 0, 2, 2, 1, 1);
  table[2] = builtinRow("narrow", 0, 1, 1, 1, 1);
  table[3] = builtinRow("meth", 1, 1, 1, 1, 1);  // a method of class 1 only
  table[4] = builtinRow("abs", 1, 1, 1, 1, 1);   // a method named like an opcode function
  table[5] = builtinRow("cmd", 0, 0, kAnyCount, 0, 0);
  table[6] = builtinRow("needs", 0, 1, 2, 0, kAnyCount);
  table[7] = BuiltinEntry{};
  ASSERT_EQ(registerFunctionTable(c, table, false), 0);
  int32_t k = -1;
  ASSERT_EQ(findBuiltinEntry(c, "plus", nullptr, 0, &k), &table[1]);
  // Opcodes are numbered by row and the header takes a number too. plus is the row after the
  // header, so going back by one makes base + i the opcode of table[i].
  const int32_t base = kFirstBuiltinOpcode + k - 1;  // number of the header row

  // A registered function with an operator's name replaces the operator, and its instruction
  // carries both counts even though the row admits just one combination.
  ASSERT_EQ(compile("a+b"), 0);
  EXPECT_EQ(words(), cat({GV(va), GV(vb), {base + 1, 2, 1}}));
  ASSERT_EQ(compile("narrow(a)"), 0);
  EXPECT_EQ(words(), cat({GV(va), {base + 2, 1, 1}}));
  ASSERT_EQ(compile("meth(a)"), 0);  // bound to the method row: dispatched at run time
  EXPECT_EQ(words(), cat({GV(va), {base + 3, 1, 1}}));
  ASSERT_EQ(compile("abs(a)"), 0);  // the opcode function comes before a method row
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_abs}}));
  // A statement passes 0 outputs when the row's maximum is 0, but -1 when results are possible, as
  // for needs further down.
  ASSERT_EQ(compile("cmd", Options{.statement = true}), 0);
  EXPECT_EQ(words(), (Words{base + 5, 0, 0}));
  EXPECT_EQ(values, 0);
  ASSERT_EQ(compile("needs(a)", Options{.statement = true}), 0);
  EXPECT_EQ(words(), cat({GV(va), {base + 6, 1, -1}}));

  EXPECT_EQ(compile("needs"), stIncorrectNargin);
  EXPECT_EQ(pendingText(), "Wrong number of input arguments for function 'needs'");
  EXPECT_EQ(compile("cmd", Options{.outputs = 1}), stIncorrectNargout);
  EXPECT_EQ(compile("narrow(a,b)"), stIncorrectNargin);
  EXPECT_EQ(pendingText(), "Wrong number of input arguments (2) for function 'narrow'");
  EXPECT_EQ(compile("narrow(a)", Options{.outputs = 2}), stIncorrectNargout);
  EXPECT_EQ(pendingText(), "Wrong number of output arguments (2) for function 'narrow'");

  // Counts the row does not admit go to a user function of that name.
  const int32_t f = userFunction("narrow2");
  (void)f;
  int32_t n = -1;
  ASSERT_EQ(addFunctionEntry(c, "narrow", 6, "cls", 3, 0, false, &n), 0);
  // One input too many for the built-in makes the compiler try the user function of class "cls".
  // Before that function was added, the same text was an error.
  ASSERT_EQ(compile("narrow(a,b)"), 0);
  EXPECT_EQ(words(), cat({GV(va), GV(vb), {RUX_op_call, n, 2, 0}}));
  EXPECT_EQ(functionEntry(c, n)->word2, kCompilePending);
  // A plain user function of the name comes first of all.
  const int32_t u = userFunction("narrow");
  // The built-in would accept this call as well, so the result shows that a user function without
  // class wins by order and not because the counts fail.
  ASSERT_EQ(compile("narrow(a)"), 0);
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_call, u, 1, 0}}));
}

// Method rows are bound only when no plain row of the name exists anywhere.
TEST_F(ExprTest, PlainRowBeatsEarlierMethodRow) {
  static BuiltinEntry table[4];
  // The plain row lies between two method rows, so neither taking the first match nor taking the
  // last would find it.
  table[0] = builtinRow("twice", 2, 1, 1, 1, 1);
  table[1] = builtinRow("twice", 0, 1, 1, 1, 1);
  table[2] = builtinRow("twice", 3, 1, 1, 1, 1);
  table[3] = BuiltinEntry{};
  ASSERT_EQ(registerFunctionTable(c, table, false), 0);
  int32_t k = -1;
  ASSERT_EQ(findBuiltinEntry(c, "twice", &table[0], 0, &k), &table[1]);
  ASSERT_EQ(compile("twice(a)"), 0);
  // This table has no header row, so the index found by the lookup gives the opcode directly.
  EXPECT_EQ(words(), cat({GV(va), {kFirstBuiltinOpcode + k, 1, 1}}));
}

TEST_F(ExprTest, AssertRemoval) {
  ASSERT_EQ(compile("assert(x)"), 0);
  EXPECT_EQ(words(), cat({GV(vx), {RUX_op_assert}}));
  EXPECT_EQ(values, 0);
  EXPECT_EQ(compile("assert(x)", Options{.outputs = 1}), stIncorrectNargout);
  // From here on an assert that stands as a statement is dropped together with the code of its
  // condition.
  c->skipAsserts = 1;
  // Starting at word 2 shows that removal goes back to where the expression began and leaves the
  // words before it in place.
  ASSERT_EQ(compile("assert(x>0)", Options{.statement = true, .start = 2}), 0);
  EXPECT_EQ(length, 2);  // nothing emitted
  EXPECT_EQ(values, 0);
  // The output count is still checked while asserts are skipped, so switching them off does not
  // make a wrong program compile.
  EXPECT_EQ(compile("assert(x)", Options{.outputs = 1}), stIncorrectNargout);
  // Not alone on the stack: kept, and as an inside call it must give a value.
  EXPECT_EQ(compile("[assert(x)]"), stIncorrectNargout);
}

// ---------------------------------------------------------------------------
// Assignment targets and the reported instructions

TEST_F(ExprTest, AssignmentTargets) {
  Options t;
  t.target = true;
  t.outputs = 1;
  // With one word in front, a last value of 1 proves that the position counts from the start of
  // the buffer and not from the start of the expression.
  t.start = 1;
  ASSERT_EQ(compile("x(3)", t), 0);
  // A target compiles like a read, except that the reference is pushed for writing and the closing
  // instruction stores. last points to the push of the reference, where the code of the target
  // begins.
  EXPECT_EQ(words(1), cat({{RUX_op_pushvarrefset, vx}, PRI(3), {RUX_op_setvarindfromref, 1, 0}}));
  EXPECT_EQ(last, 1);
  ASSERT_EQ(compile("c{2}", t), 0);
  EXPECT_EQ(words(1), cat({{RUX_op_pushvarrefset, vc}, PRI(2), {RUX_op_extractlistel, 1, RUX_op_setvarfromref}}));
  ASSERT_EQ(compile("s.a", t), 0);
  EXPECT_EQ(words(1), (Words{RUX_op_pushvarrefset, vs, RUX_op_extractfield, pooled("a"), RUX_op_setvarfromref}));
  // "end" inside a target still asks for the current size, so a(end+1) computes the position just
  // behind the last element before storing there.
  ASSERT_EQ(compile("a(end+1)", t), 0);
  EXPECT_EQ(words(1), cat({{RUX_op_pushvarrefset, va, RUX_op_getexprend, 0, 1, 1},
                           P1,
                           {RUX_op_plus, RUX_op_setvarindfromref, 1, 0}}));
  // A plain variable as target is compiled as an ordinary getvar; the reported position is what
  // lets the caller find that instruction.
  ASSERT_EQ(compile("x", t), 0);
  EXPECT_EQ(words(1), GV(vx));
  EXPECT_EQ(last, 1);
  // In a list of targets a target ends at ',' or ']'.
  t.outputs = 2;
  // In a list of targets this status is the normal way to stop and not a failure. The code is
  // complete, and endPosition is the index of the delimiter, 1 for the comma in "a,b]", from which
  // the caller can go on.
  EXPECT_EQ(compile("a,b]", t), stUnexpectedExprEnd);
  EXPECT_EQ(endPosition, 1);
  EXPECT_EQ(words(1), GV(va));
  EXPECT_EQ(last, 1);
  EXPECT_EQ(compile("s.b]", t), stUnexpectedExprEnd);
  EXPECT_EQ(endPosition, 3);
  EXPECT_EQ(words(1), (Words{RUX_op_pushvarrefset, vs, RUX_op_extractfield, pooled("b"), RUX_op_setvarfromref}));
  // A target that is no variable reports nothing.
  t.outputs = 1;
  ASSERT_EQ(compile("b+1", t), 0);
  EXPECT_EQ(last, -1);
  // Outside targets a plain variable alone is reported; in an operation not.
  ASSERT_EQ(compile("x"), 0);
  EXPECT_EQ(last, 0);
  ASSERT_EQ(compile("x+1"), 0);
  EXPECT_EQ(last, -1);
  ASSERT_EQ(compile("(x)"), 0);
  EXPECT_EQ(last, -1);
  ASSERT_EQ(compile("x(1)"), 0);
  EXPECT_EQ(last, -1);
}

// The last emitted instruction is told by walking whole instructions, so an
// operand equal to an opcode number is never taken for that opcode.
TEST_F(ExprTest, LastInstructionStart) {
  ASSERT_EQ(compile("1:3"), 0);
  // The code is push1 at word 0, pushrealint 3 at words 1 and 2, and colon 2 at words 3 and 4, so
  // the last instruction starts at 3.
  const int32_t p = lastInstructionStart(code, 0, length);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(code[p], RUX_op_colon);
  ASSERT_EQ(compile("[10,80]"), 0);
  // Confirms that the literal 80 has the same number as the colon opcode. If the opcodes were
  // renumbered, the check after this one would no longer test anything, and this line would say
  // so.
  ASSERT_EQ(code[length - 2], RUX_op_colon);  // the operand 80 two words before the end
  EXPECT_EQ(code[lastInstructionStart(code, 0, length)], RUX_op_horzcat);
  // The nops at words 1 and 2 count as instructions of their own and are walked over to reach the
  // opcode at word 3.
  ASSERT_EQ(compile("1.5", Options{.start = 1}), 0);
  EXPECT_EQ(lastInstructionStart(code, 1, length), 3);
  // An empty range has no last instruction.
  EXPECT_EQ(lastInstructionStart(code, 4, 4), -1);
}

TEST_F(ExprTest, CountListItems) {
  struct Case {
    const char* text;
    int32_t items;
  } cases[] = {
      {"a,b)", 2},     {"a)", 1},           {"f(a,b),c)", 2},
      {"'a,b',c}", 2}, {"'it''s,',x]", 2},  {"a,b", 1},  // no closing bracket: 1
      {"a',b)", 2},    {"[1,2],{3,4})", 2}, {"'\\'',1)", 2},
  };
  // The text starts just inside a bracket. Commas count at that level only, so those in nested
  // brackets or strings are passed over. A quote after a name is a transpose: in a',b) it must not
  // open a string, or the comma would be missed.
  for (const Case& k : cases) EXPECT_EQ(countListItems(k.text, int32_t(std::strlen(k.text))), k.items) << k.text;
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(ExprTest, SyntaxErrors) {
  struct Case {
    const char* text;
    int32_t status;
  } cases[] = {
      {"", stIncompleteExpr},
      {"1+", stIncompleteExpr},
      {"(a", stIncompleteExpr},
      {"[a", stIncompleteExpr},
      {"(1+)", stIncompleteExpr},
      {"()", stIncompleteExpr},
      {"a)", stUnexpectedExprEnd},
      {"a]", stUnexpectedExprEnd},
      {"a}", stUnexpectedExprEnd},
      {"a,b", stUnexpectedExprEnd},
      {"]", stUnexpectedRightBracket},
      {"[a)", stUnexpectedRightPar},
      {"{a]", stUnexpectedRightBracket},
      {"(a}", stUnexpectedRightBrace},
      {"(a,b)", stUnexpectedComma},
      {"(a;b)", stUnexpectedSemicolon},
      {"a;b", stUnexpectedSemicolon},
      {"a~b", stUnrecognizedToken},
      {"a.5", stUnrecognizedToken},
      {"}", stUnrecognizedToken},
      {"a b", stUnrecognizedToken},
  };
  // A closing bracket after a complete operand with nothing open ends the expression, as a caller
  // parsing a longer text needs. When another kind of bracket is open, the error names the wrong
  // closing one instead.
  for (const Case& k : cases) EXPECT_EQ(compile(k.text), k.status) << k.text;
  // f must exist, or the calls below might fail on the unknown name and not on the empty argument.
  userFunction("f");
  EXPECT_EQ(compile("f(1,)"), stIncompleteExpr);
  EXPECT_EQ(compile("f(1,)+2"), stIncompleteExpr);
  // A variable gives one value, so asking for two is an error even though the text itself is
  // valid.
  EXPECT_EQ(compile("a", Options{.outputs = 2}), stIncorrectNargout);
}

TEST_F(ExprTest, StackAndCodeLimits) {
  // The operator stack: room for one more entry at every token; nothing is
  // written past its end.
  for (int32_t i = 0; i < 8; ++i) stack[kOperatorEntryWords * 2 + i] = 12345;
  // Two nested parentheses need more than two stack entries, while the single pair further down
  // just fits. The marked words behind the limit show that the check comes before the write.
  EXPECT_EQ(compile("((a))", Options{.stackWords = kOperatorEntryWords * 2}), stTooManyNestedSubexpr);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(stack[kOperatorEntryWords * 2 + i], 12345);
  EXPECT_EQ(compile("{a}", Options{.stackWords = kOperatorEntryWords}), stTooManyNestedSubexpr);
  // Even a lone variable needs one entry, so an empty stack is refused at the first token.
  EXPECT_EQ(compile("a", Options{.stackWords = 0}), stTooManyNestedSubexpr);
  ASSERT_EQ(compile("(a)", Options{.stackWords = kOperatorEntryWords * 2}), 0);
  // The code buffer.
  code[3] = 777;
  // 1.5 takes three nops, the opcode and four operand words, 8 in all, so a capacity of 3 is used
  // up by the padding alone.
  EXPECT_EQ(compile("1.5", Options{.capacity = 3}), stCodeOverflow);
  // The code for a+b has five words, yet 6 are not enough and 8 are: the compiler asks for some
  // room beyond what it finally writes.
  EXPECT_EQ(compile("a+b", Options{.capacity = 6}), stCodeOverflow);
  ASSERT_EQ(compile("a+b", Options{.capacity = 8}), 0);
  EXPECT_EQ(compile("'abcdef'", Options{.capacity = 4}), stCodeOverflow);
  EXPECT_EQ(compile("a(1)", Options{.capacity = 5}), stCodeOverflow);
}

// Verbatim text blocks between the context's markers.
TEST_F(ExprTest, VerbatimTextBlocks) {
  std::strcpy(c->textBlockStart, "<<");
  std::strcpy(c->textBlockEnd, ">>");
  // Quotes have no meaning between the markers, so the one in a'b is copied as a character and
  // starts no string.
  ASSERT_EQ(compile("<<a'b>>"), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("a'b")}));
  EXPECT_EQ(values, 1);
  c->textBlockDisplay = 1;
  // With the display setting on, a block used as a statement is printed directly and leaves no
  // value behind.
  ASSERT_EQ(compile("<<hi>>", Options{.statement = true}), 0);
  EXPECT_EQ(words(), cat({{RUX_op_dispstring}, text8("hi")}));
  EXPECT_EQ(values, 0);
  // The word after the end marker selects a filter row named "?" + word.
  static BuiltinEntry table[2];
  table[0] = builtinRow("?", 0, 1, 1, 0, 0);
  // The name field holds "?", its terminator and then "up" from the third byte. An ordinary lookup
  // stops at the terminator and finds "?", while the filter word stays available behind it.
  std::strcpy(table[0].name + 2, "up");
  table[1] = BuiltinEntry{};
  ASSERT_EQ(registerFunctionTable(c, table, false), 0);
  int32_t k = -1;
  ASSERT_NE(findBuiltinEntry(c, "?", nullptr, 0, &k), nullptr);
  // The filter takes precedence over the display setting, which is still on: the text is pushed as
  // a string and handed to the row as its single input.
  ASSERT_EQ(compile("<<hi>>up", Options{.statement = true}), 0);
  EXPECT_EQ(words(), cat({{RUX_op_pushstring}, text8("hi"), {kFirstBuiltinOpcode + k, 1, 0}}));
  EXPECT_EQ(values, 0);
  EXPECT_EQ(compile("<<hi"), stUnterminatedString);
}

// Constant folding runs at the end of every expression from level 4 on.
TEST_F(ExprTest, FoldingAtLevelFour) {
  ASSERT_EQ(compile("-1"), 0);
  EXPECT_EQ(words(), cat({P1, {RUX_op_uminus}}));
  c->optimizeLevel = 4;
  ASSERT_EQ(compile("-1"), 0);
  // The literal and the minus merge into one instruction, because the operand of pushrealint is
  // signed.
  EXPECT_EQ(words(), PRI(-1));
  // Folding needs a literal right before the operator. Two minus signs on a variable are not
  // cancelled, since only the run time knows what a holds.
  ASSERT_EQ(compile("--a"), 0);  // not after a literal: kept
  EXPECT_EQ(words(), cat({GV(va), {RUX_op_uminus, RUX_op_uminus}}));
}

// ---------------------------------------------------------------------------
// Compiled expressions run by the virtual machine

class ExprRunTest : public ::testing::Test, public VmFixture {
 protected:
  int32_t stack[kOperatorEntryWords * 32];

  // Names slot k first and then stores the value with the engine's own push and setvar, so the
  // variable looks just as if compiled code had assigned it.
  void setScalar(int32_t k, const char* n, double v) {
    name(k, n);
    ASSERT_EQ(pushRealScalar(c, v), 0);
    ASSERT_EQ(opSetvar(c, k), 0);
  }

  // Compiles text into the code area, ends it with abort and runs it.
  int32_t run(const std::string& text) {
    const char* names = nullptr;
    int32_t count = 0;
    // The names come from the running frame itself, so the slot numbers the compiler writes are
    // the ones the virtual machine will use.
    frameVariableTable(c, &names, &count);
    int32_t pos = 0, len = 0, produced = 0, lastI = 0;
    ORVInstr* code = codeStart();
    int32_t st = compileExpression(c, 0, text.data(), &pos, int32_t(text.size()), stack, int32_t(std::size(stack)),
                                   code, 512, &len, 1, false, false, names, count, &produced, &lastI, false);
    // Compile and run errors come back through the same return value, and after a compile error
    // nothing is run.
    if (st != 0) return st;
    // An expression's code has no end of its own; without this word the machine would go on into
    // whatever lies behind it.
    code[len++] = RUX_op_abort;
    c->pc = CodePosition{};
    c->pc.kind = crFunctionTable;
    // The offset is twice codeEnd, which makes execution begin at the code just written at
    // codeStart().
    c->pc.offset = 2 * c->codeEnd;
    return runToEnd(0);
  }
};

TEST_F(ExprRunTest, LiteralsAndVariables) {
  ASSERT_EQ(run("1.5"), 0);
  EXPECT_EQ(scalarAt(c, 0), 1.5);
  // The exact comparison is intended: the four operand words carry the bits of the double, so
  // nothing may be rounded on the way.
  ASSERT_EQ(run("0.3"), 0);
  EXPECT_EQ(scalarAt(c, 0), 0.3);
  setScalar(0, "a", 42);
  ASSERT_EQ(run("a"), 0);
  EXPECT_EQ(scalarAt(c, 0), 42);
}

TEST_F(ExprRunTest, CellLiterals) {
  ASSERT_EQ(run("{1,2}"), 0);
  // The empty cell below must also be a list, although makelist then has no values to take from
  // the stack.
  EXPECT_EQ(valueHeaderAt(c, 0)->flags & vfList, vfList);
  ASSERT_EQ(run("{}"), 0);
  EXPECT_EQ(valueHeaderAt(c, 0)->flags & vfList, vfList);
}

TEST_F(ExprRunTest, ConditionalAndShortCircuitPassValues) {
  setScalar(0, "c", 0);
  setScalar(1, "a", 0);
  setScalar(2, "b", 7);
  ASSERT_EQ(run("c?1:2"), 0);
  EXPECT_EQ(scalarAt(c, 0), 2);
  ASSERT_EQ(run("b?1:2"), 0);
  EXPECT_EQ(scalarAt(c, 0), 1);
  // The operators hand on the deciding operand itself and not a true or false value.
  ASSERT_EQ(run("a||b"), 0);  // 0 || 7 is 7
  EXPECT_EQ(scalarAt(c, 0), 7);
  ASSERT_EQ(run("b||a"), 0);  // 7 || 0 is 7
  EXPECT_EQ(scalarAt(c, 0), 7);
  ASSERT_EQ(run("b&&a"), 0);  // 7 && 0 is 0
  EXPECT_EQ(scalarAt(c, 0), 0);
  ASSERT_EQ(run("a&&b"), 0);  // 0 && 7 is 0
  EXPECT_EQ(scalarAt(c, 0), 0);
  // The first test finds 0 and goes on, the second finds 0 again, and the result is the last
  // operand, 7.
  ASSERT_EQ(run("a||a||b"), 0);
  EXPECT_EQ(scalarAt(c, 0), 7);
  // Earlier runs leave their results on the stack, so only the difference tells what this one
  // adds.
  const int32_t before = values();
  ASSERT_EQ(run("c?a||b:5"), 0);
  EXPECT_EQ(scalarAt(c, 0), 5);
  // The branch not taken contains jumps of its own. Exactly one more value shows that it was
  // skipped as a whole and left nothing behind.
  EXPECT_EQ(values(), before + 1);
}

}  // namespace
