// Pass 1: the statement records (kind, line, count and both texts, byte for
// byte after normalisation), function headers and default values, constant
// definitions, command syntax, the variable table, and the compile errors
// with their status codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/status.h"
#include "tests/engine/engine_fixture.h"

namespace {

// A statement record copied out of the record area, so that it can be compared and printed. For
// assignments t1 holds the targets and t2 the right side; global and persistent put their name
// list in t1; count is the number of targets or names.
struct Rec {
  int32_t kind;
  int32_t count;
  std::string t1;
  std::string t2;
  int32_t line;  // 0: not compared

  // A line of 0 on either side matches any line. Tables can thus leave lines out, but a test that
  // is about lines has to compare them separately.
  bool operator==(const Rec& o) const {
    return kind == o.kind && count == o.count && t1 == o.t1 && t2 == o.t2 &&
           (line == 0 || o.line == 0 || line == o.line);
  }
};

// Lets the test framework print both records when a comparison fails, instead of their raw bytes.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{" << r.kind << ", " << r.count << ", \"" << r.t1 << "\", \"" << r.t2 << "\", line " << r.line
            << "}";
}

// The argument order differs from the member order: text 2 comes right after the kind, as many
// statements have nothing else. R(1, "2", 1, "y") is kind 1 with right side "2" and the one target
// "y". The tables write 0 for skExpression (closed by ';') and 1 for skExpressionShown.
Rec R(int32_t kind, const char* t2 = "", int32_t count = 0, const char* t1 = "", int32_t line = 0) {
  return Rec{kind, count, t1, t2, line};
}

struct Options {
  // Lets the text end at a following function header or definition, where it would otherwise be an
  // error.
  bool allowNext = false;
  // Passes over functions and constant definitions inside header-less text.
  bool skipDefinitions = false;
  // Number given to the first line of the text; record lines and error lines count from it.
  int32_t firstLine = 1;
  // Rows in the caller's variable table, including those already taken by initial names.
  int32_t variableCapacity = 64;
  // Capacity of the record area in 32-bit words.
  int32_t recordWords = 4096;
};

// Holds the engine and the output buffers of one parse. A test calls parse or parseFunction, which
// resets the buffers and returns the status, and then reads the result through decode and the name
// helpers. Their contents are meaningful after a successful parse and until the next one.
class ParserTest : public ::testing::Test {
 protected:
  EngineBlock engine{1 << 20};
  // Initialised from engine, so it has to stay declared after it.
  EngineContext* ctx = engine.ctx;
  // Record area as 32-bit words, since the records are read in place through a cast.
  std::vector<int32_t> records;
  int32_t used = 0;
  // Variable table: rows of kVariableNameBytes each, padded with zeros.
  std::vector<char> names;
  int32_t nameCount = 0;
  // Header of a function or constant in 16-bit words. Just parseFunction fills it, so the head and
  // header helpers go with that call.
  std::vector<int16_t> header;
  int32_t codeLength = -1;

  void SetUp() override {
    ASSERT_EQ(engine.status, 0);
    // Persistent declarations are refused with stNotSupported without line information, so it is
    // switched on for the tests.
    ctx->emitLineInfo = 1;
  }

  // Walks the records from the start of the area to used. They vary in length, so the next one can
  // be found just from the text lengths of the current one, and a wrong length shows up as a walk
  // that does not end exactly at used.
  std::vector<Rec> decode() {
    std::vector<Rec> out;
    const int32_t* base = records.data();
    const StatementRecord* r = reinterpret_cast<const StatementRecord*>(base);
    while (reinterpret_cast<const int32_t*>(r) < base + used) {
      Rec x{r->kind, r->count, std::string(statementText1(r), size_t(r->length1)),
            std::string(statementText2(r), size_t(r->length2)), r->line};
      // The padding of both texts is zero.
      for (int32_t k = r->length1; k < 4 * statementTextWords(r->length1); ++k) EXPECT_EQ(statementText1(r)[k], 0);
      for (int32_t k = r->length2; k < 4 * statementTextWords(r->length2); ++k) EXPECT_EQ(statementText2(r)[k], 0);
      out.push_back(x);
      r = nextStatementRecord(r);
    }
    EXPECT_EQ(reinterpret_cast<const int32_t*>(r), base + used);
    return out;
  }

  // Header-less text (command line, eval): variables into the caller's table.
  int32_t parse(const std::string& text, const Options& o = Options{}, std::vector<std::string> initial = {}) {
    // Filled with -1 so that padding the parser failed to clear is not zero by chance. The 8 extra
    // words lie beyond the capacity passed on.
    records.assign(size_t(o.recordWords) + 8, -1);
    // At least one row is allocated even for capacity 0, so the parser still gets a valid pointer
    // while being told that there is no room.
    names.assign(size_t(kVariableNameBytes) * size_t(o.variableCapacity > 0 ? o.variableCapacity : 1), 0);
    nameCount = 0;
    // Initial names are copied without a terminator, which the zeroed rows make up for. There must
    // not be more of them than variableCapacity.
    for (const std::string& n : initial) {
      std::memcpy(names.data() + kVariableNameBytes * nameCount, n.data(), n.size());
      ++nameCount;
    }
    // A value no successful parse leaves behind, so a missing result is noticed.
    used = -1;
    // Null header arguments together with the false flag select header-less text. Names then go
    // into the caller's table, and nameCount serves both as input and as output.
    return parseStatements(ctx, records.data(), o.recordWords, &used, text.data(), int32_t(text.size()),
                           o.allowNext, nullptr, 0, nullptr, names.data(), &nameCount, o.variableCapacity, false,
                           o.skipDefinitions, o.firstLine);
  }

  // A function or constant text: the header into its own buffer.
  int32_t parseFunction(const std::string& text, const Options& o = Options{}, int32_t headerWords = 2048) {
    records.assign(size_t(o.recordWords) + 8, -1);
    // A non-zero pattern, so header fields or name bytes that were not written cannot pass for
    // zeros.
    header.assign(size_t(headerWords), int16_t(0x5a5a));
    used = -1;
    codeLength = -1;
    return parseStatements(ctx, records.data(), o.recordWords, &used, text.data(), int32_t(text.size()),
                           o.allowNext, header.data(), headerWords, &codeLength, nullptr, nullptr, 0, true,
                           o.skipDefinitions, o.firstLine);
  }

  std::vector<std::string> variables() const {
    std::vector<std::string> v;
    for (int32_t i = 0; i < nameCount; ++i) {
      const char* row = names.data() + kVariableNameBytes * i;
      // A name of the full 32 bytes fills its row without a terminating zero, so the length has to
      // be bounded.
      v.emplace_back(row, strnlen(row, kVariableNameBytes));
    }
    return v;
  }
  // Reads the names stored behind the fixed header and the inputs, in table order.
  std::vector<std::string> headerNames() const {
    std::vector<std::string> v;
    const CodeBlockHeader* h = reinterpret_cast<const CodeBlockHeader*>(header.data());
    const char* base = codeBlockNames(h);
    for (int32_t i = 0; i < h->nvars; ++i) {
      const char* row = base + kVariableNameBytes * i;
      v.emplace_back(row, strnlen(row, kVariableNameBytes));
    }
    return v;
  }
  // The inputs are row numbers in the header's name table, not names.
  std::vector<int32_t> headerInputs() const {
    const CodeBlockHeader* h = reinterpret_cast<const CodeBlockHeader*>(header.data());
    return std::vector<int32_t>(codeBlockInputs(h), codeBlockInputs(h) + h->nin);
  }
  const CodeBlockHeader* head() const { return reinterpret_cast<const CodeBlockHeader*>(header.data()); }

  // Text of the pending error, or a marker that equals no real message if there is none.
  std::string pendingText() {
    return ctx->pendingError > 0 ? std::string(errorBlockText(ctx, ctx->pendingError)) : std::string("<none>");
  }
};

// ---------------------------------------------------------------------------
// Records of every kind

TEST_F(ParserTest, EveryStatementKind) {
  const std::string text =
      "function f(a)\n"  // 1
      "x = 1;\n"         // 2
      "y = 2\n"          // 3
      "if a\n"           // 4
      "elseif a > 1\n"   // 5
      "else\n"           // 6
      "end\n"            // 7
      "switch a\n"       // 8
      "case {1, 2}\n"    // 9
      "otherwise\n"      // 10
      "end\n"            // 11
      "for i = 1:3\n"    // 12
      "end\n"            // 13
      "while a\n"        // 14
      "break\n"          // 15
      "continue\n"       // 16
      "end\n"            // 17
      "repeat\n"         // 18
      "until a > 1\n"    // 19
      "return\n"         // 20
      "try\n"            // 21
      "catch\n"          // 22
      "end\n"            // 23
      "global g h\n"     // 24
      "persistent p\n";  // 25
  ASSERT_EQ(parseFunction(text), stOk);
  const std::vector<Rec> expected = {
      R(skExpression, "1", 1, "x", 2), R(skExpressionShown, "2", 1, "y", 3),
      R(skIf, "a", 0, "", 4),          R(skElseif, "a>1", 0, "", 5),
      R(skElse, "", 0, "", 6),         R(skEnd, "", 0, "", 7),
      R(skSwitch, "a", 0, "", 8),      R(skCase, "{1,2}", 0, "", 9),
      R(skOtherwise, "", 0, "", 10),   R(skEnd, "", 0, "", 11),
      R(skFor, "1:3", 1, "i", 12),     R(skEnd, "", 0, "", 13),
      R(skWhile, "a", 0, "", 14),      R(skBreak, "", 0, "", 15),
      R(skContinue, "", 0, "", 16),    R(skEnd, "", 0, "", 17),
      R(skRepeat, "", 0, "", 18),      R(skUntil, "a>1", 0, "", 19),
      R(skReturn, "", 0, "", 20),      R(skTry, "", 0, "", 21),
      R(skCatch, "", 0, "", 22),       R(skEnd, "", 0, "", 23),
      R(skGlobal, "", 2, "g,h", 24),   R(skPersistent, "", 1, "p", 25),
  };
  const std::vector<Rec> got = decode();
  // Stops here on a wrong number of records, as the loop below indexes both vectors with the same
  // i.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], expected[i]) << i;
    // The comparison above would accept a line of 0, so the line is checked on its own.
    EXPECT_EQ(got[i].line, expected[i].line) << i;
  }
  // The input comes first, then the names in the order in which statements introduce them:
  // assignments, the loop variable, globals and persistents.
  EXPECT_EQ(headerNames(), (std::vector<std::string>{"a", "x", "y", "i", "g", "h", "p"}));
}

// ---------------------------------------------------------------------------
// Normalisation and the statement loop

struct TextCase {
  // Source text, also shown as the trace when a case fails.
  const char* text;
  // Expected records without lines, as R leaves them at 0.
  std::vector<Rec> records;
};

// Blanks disappear except where they separate elements inside '['. There an operator with blanks
// on both sides is binary, so [1 - 2] is one element, while [1 -2] becomes [1,-2]. A line end
// inside the brackets acts as ';'. Neighbouring separators merge into one, ';' winning over ',',
// and one before the closing bracket is dropped: "[1,\n2]" gives [1;2] and "[1,2;]" gives [1,2].
TEST_F(ParserTest, StatementTexts) {
  // Strings and their inner blanks are kept as written, and both '' and \' continue a string. A
  // parenthesis left open at a line end is no error in this pass: "f(1,\n" yields the text "f(1,".
  // In a global list blanks separate names, while a comma or line end closes the statement, so
  // "global a, b" declares a and then evaluates b. The use lines and the word public leave no
  // trace in the records.
  const TextCase cases[] = {
      {"x = 1, y = 2; z = 3", {R(1, "1", 1, "x"), R(0, "2", 1, "y"), R(1, "3", 1, "z")}},
      {"if a, b = 1, end", {R(skIf, "a"), R(1, "1", 1, "b"), R(skEnd)}},
      {"[a, b] = size(m)", {R(1, "size(m)", 2, "[a,b]")}},
      {"x(3) = 5", {R(1, "5", 1, "x(3)")}},
      {"a == b", {R(1, "a==b")}},
      {"a ~= b", {R(1, "a~=b")}},
      {"a <= b; a >= b", {R(0, "a<=b"), R(1, "a>=b")}},
      {"a = b == c", {R(1, "b==c", 1, "a")}},
      {"a = b = c", {R(1, "b=c", 1, "a")}},  // only the first '=' assigns
      {"[1 2; 3 4]", {R(1, "[1,2;3,4]")}},
      {"[1 2\n3 4]", {R(1, "[1,2;3,4]")}},
      {"[1 2\r\n 3 4\n]", {R(1, "[1,2;3,4]")}},
      {"[1 2;\n3 4]", {R(1, "[1,2;3,4]")}},
      {"[1 - 2]", {R(1, "[1-2]")}},
      {"[1 -2]", {R(1, "[1,-2]")}},
      {"[1 +2]", {R(1, "[1,+2]")}},
      {"[a == b]", {R(1, "[a==b]")}},
      {"[a' b']", {R(1, "[a',b']")}},
      {"[a b]", {R(1, "[a,b]")}},
      {"[ 1 ]", {R(1, "[1]")}},
      {"[1 , 2]", {R(1, "[1,2]")}},
      {"[1,,2]", {R(1, "[1,2]")}},
      {"[1;,2]", {R(1, "[1;2]")}},
      {"[1,;2]", {R(1, "[1;2]")}},
      {"[1,2,]", {R(1, "[1,2]")}},
      {"[1,2;]", {R(1, "[1,2]")}},
      {"[1,\n2]", {R(1, "[1;2]")}},
      {"[1 2 ...\n 3]", {R(1, "[1,2,3]")}},
      {"[1 2]'", {R(1, "[1,2]'")}},
      {"[f(1, 2) 3]", {R(1, "[f(1,2),3]")}},
      {"[(1 + 2) 3]", {R(1, "[(1+2),3]")}},
      {"{1, 2; 3}", {R(1, "{1,2;3}")}},
      {"[{1, 2} 3]", {R(1, "[{1,2},3]")}},
      {"a' + 1", {R(1, "a'+1")}},
      {"a.' * b", {R(1, "a.'*b")}},
      // After '}' the quote transposes, as the expression compiler reads it,
      // so the statement still ends at the ';'.
      {"c{1}' + 1'", {R(1, "c{1}'+1'")}},
      {"x = c{1}'; y", {R(0, "c{1}'", 1, "x"), R(1, "y")}},
      {"x = 'a;b' ; y", {R(0, "'a;b'", 1, "x"), R(1, "y")}},
      {"x = 'it''s'", {R(1, "'it''s'", 1, "x")}},
      {"x = 'a\\'b'", {R(1, "'a\\'b'", 1, "x")}},
      {"x = 'a % b'", {R(1, "'a % b'", 1, "x")}},
      {"s.a(2).b = 3", {R(1, "3", 1, "s.a(2).b")}},
      {"a./b .* c", {R(1, "a./b.*c")}},
      {"x = 1; % note", {R(0, "1", 1, "x")}},
      {"a // note\nb", {R(1, "a"), R(1, "b")}},
      {"/*/ y", {R(1, "y")}},
      {"x = 1 /* c */ + 2", {R(1, "1+2", 1, "x")}},
      {"a ... comment\n  + b", {R(1, "a+b")}},
      {"a ...x", {R(1, "a")}},  // a continuation is no command argument
      {"f(1,\n", {R(1, "f(1,")}},
      {",;\n\n  ;", {}},
      {"", {}},
      {"b+1 = 3", {R(1, "3", 1, "b+1")}},
      {"for i = 1:n", {R(skFor, "1:n", 1, "i")}},
      {"for k=[10 80], end", {R(skFor, "[10,80]", 1, "k"), R(skEnd)}},
      {"else y = 1", {R(skElse), R(1, "1", 1, "y")}},
      {"try x, catch y, end", {R(skTry), R(1, "x"), R(skCatch), R(1, "y"), R(skEnd)}},
      {"global a b c", {R(skGlobal, "", 3, "a,b,c")}},
      {"global a, b", {R(skGlobal, "", 1, "a"), R(1, "b")}},
      {"global a\nb", {R(skGlobal, "", 1, "a"), R(1, "b")}},
      {"global", {R(skGlobal, "", 0, "")}},
      {"use lib1, lib2\nx=1", {R(1, "1", 1, "x")}},
      {"useifexists lib1; x=1", {R(1, "1", 1, "x")}},
      {"iffy = 2", {R(1, "2", 1, "iffy")}},
      {"end;", {R(skEnd)}},
      {"end % done", {R(skEnd)}},
      {"public x = 1", {R(1, "1", 1, "x")}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), stOk);
    EXPECT_EQ(decode(), c.records);
  }
}

TEST_F(ParserTest, LinesOfStatements) {
  Options o;
  o.firstLine = 10;
  // Line by line: a is on 10, an empty line and a comment take 11 and 12, b starts on 13 and
  // continues on 14, where c follows the comma. The \r\n counts as one line end, so d is on 15.
  // The line end inside the block comment leads to 16, and the two bare \r count separately, which
  // puts e on 18.
  ASSERT_EQ(parse("a = 1\n\n% c\nb ...\n  + 2, c\r\nd /* x\n y */ + 1\r\re", o), stOk);
  const std::vector<Rec> got = decode();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].line, 10);
  EXPECT_EQ(got[1].line, 13);  // "b + 2" starts on line 13 and ends on 14
  EXPECT_EQ(got[1].t2, "b+2");
  EXPECT_EQ(got[2].line, 14);
  EXPECT_EQ(got[3].line, 15);
  EXPECT_EQ(got[3].t2, "d+1");
  EXPECT_EQ(got[4].line, 18);
}

// A name, a blank and then a word turn into a call with quoted arguments. The blanks decide in the
// case of operators: "a -b" is a command, "a - b" a subtraction. A leading '+' differs from '-',
// as "a +b" remains an addition. Quotes and backslashes in an argument are escaped so that the
// string literal yields the typed text: y'z becomes 'y\'z'. A comma, semicolon, comment or line
// end closes the argument list.
TEST_F(ParserTest, CommandSyntax) {
  const TextCase cases[] = {
      {"format long g", {R(1, "format('long','g')")}},
      {"format long", {R(1, "format('long')")}},
      {"hold -on;", {R(0, "hold('-on')")}},
      {"a -b", {R(1, "a('-b')")}},
      {"a b", {R(1, "a('b')")}},
      {"cd ../x", {R(1, "cd('../x')")}},
      {"cd /tmp", {R(1, "cd('/tmp')")}},
      {"x :y", {R(1, "x(':y')")}},
      {"x *y", {R(1, "x('*y')")}},
      {"x y'z", {R(1, "x('y\\'z')")}},
      {"load a\\b", {R(1, "load('a\\\\b')")}},
      {"format long % comment\nx", {R(1, "format('long')"), R(1, "x")}},
      {"format long, x", {R(1, "format('long')"), R(1, "x")}},
      {"format  long   g  ;", {R(0, "format('long','g')")}},
      {"foo \xc3\xa9", {R(1, "foo('\xc3\xa9')")}},
      {"a - b", {R(1, "a-b")}},
      {"a = b", {R(1, "b", 1, "a")}},
      {"x(2)", {R(1, "x(2)")}},
      {"disp 'a'", {R(1, "disp'a'")}},  // not command syntax: the quote is a transpose in pass 2
      {"a -", {R(1, "a-")}},
      {"a - 1", {R(1, "a-1")}},
      {"a %b", {R(1, "a")}},
      {"a\tb", {R(1, "a('b')")}},
      // A lone '+' that ends the statement is an argument; before an operand
      // it is the operator.
      {"format +", {R(1, "format('+')")}},
      {"format + ;", {R(0, "format('+')")}},
      {"format + % signs\nx", {R(1, "format('+')"), R(1, "x")}},
      {"a + b", {R(1, "a+b")}},
      {"a +b", {R(1, "a+b")}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), stOk);
    EXPECT_EQ(decode(), c.records);
  }
  // Command arguments are no assignment targets.
  ASSERT_EQ(parse("format long"), stOk);
  // The generated call has no target, so neither the command nor its words enter the variable
  // table.
  EXPECT_TRUE(variables().empty());
}

// Calls the helper without the statement loop to check what its caller relies on: the position
// behind the terminator, the terminator itself and the output length.
TEST_F(ParserTest, CommandSyntaxArgsDirectly) {
  char out[64];
  int32_t pos = 0, n = 0, line = 1;
  char ended = 'x';
  const char text[] = "format long g;rest";
  ASSERT_EQ(commandSyntaxArgs(ctx, text, 18, &pos, out, 64, &n, &line, &ended), stOk);
  EXPECT_EQ(std::string(out, size_t(n)), "format('long','g')");
  // "format long g" has 13 characters and the ';' is the fourteenth, so the position is just
  // behind it, at the r of rest.
  EXPECT_EQ(pos, 14);
  EXPECT_EQ(ended, ';');
  // Within 5 bytes of the end of the output.
  pos = 0;
  // The call needs 18 characters and would fit into 20, but a reserve of 5 is kept free, so this
  // capacity is refused; 18 + 5 = 23 is accepted below. The last argument may be null if the
  // caller does not want the terminator.
  EXPECT_EQ(commandSyntaxArgs(ctx, text, 18, &pos, out, 20, &n, &line, nullptr), stCompOutOfMemory);
  pos = 0;
  EXPECT_EQ(commandSyntaxArgs(ctx, text, 18, &pos, out, 23, &n, &line, nullptr), stOk);
  EXPECT_EQ(n, 18);
}

// Both texts share one output buffer. Passing count and n1 asks for the split at the assignment.
TEST_F(ParserTest, ExtractExpressionDirectly) {
  char out[64];
  int32_t pos = 0, n2 = 0, count = -1, n1 = -1, line = 1;
  char ended = 'x';
  const std::string text = "[a b] = f(1) , next";
  ASSERT_EQ(extractExpression(ctx, text.data(), int32_t(text.size()), &pos, out, 64, &n2, &count, &n1, &line,
                              &ended),
            stOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(out, size_t(n1)), "[a,b]");
  // Text 1 "[a,b]" has 5 characters, and 5 rounded up to a multiple of 4 is 8.
  EXPECT_EQ(std::string(out + 8, size_t(n2)), "f(1)");  // text 2 at the next multiple of 4
  EXPECT_EQ(ended, ',');
  // The separating comma is consumed, the blank behind it is not.
  EXPECT_EQ(text.substr(size_t(pos)), " next");
  // Without targets everything is text 2.
  pos = 0;
  // With null pointers for the target count and length, the '=' is not treated as an assignment
  // and stays in the text.
  ASSERT_EQ(extractExpression(ctx, text.data(), int32_t(text.size()), &pos, out, 64, &n2, nullptr, nullptr, &line),
            stOk);
  EXPECT_EQ(std::string(out, size_t(n2)), "[a,b]=f(1)");
  // The output capacity.
  pos = 0;
  // Six characters cannot hold the ten of "[a,b]=f(1)", so the output limit stops the copy.
  EXPECT_EQ(extractExpression(ctx, text.data(), int32_t(text.size()), &pos, out, 6, &n2, nullptr, nullptr, &line),
            stExprTooLarge);
}

// Blanks separate targets as they separate elements, and blanks around a comma add no empty
// target. Commas inside an index, as in a(1) or a call's arguments, do not add to the count.
TEST_F(ParserTest, TargetListBlankRules) {
  const TextCase cases[] = {
      {"[a b] = f(x)", {R(1, "f(x)", 2, "[a,b]")}},
      {"[a , b] = f(x)", {R(1, "f(x)", 2, "[a,b]")}},
      {"[a, b] = f(x)", {R(1, "f(x)", 2, "[a,b]")}},
      {"[a b c] = f(x);", {R(0, "f(x)", 3, "[a,b,c]")}},
      {"[a(1) b.c] = deal(1, 2)", {R(1, "deal(1,2)", 2, "[a(1),b.c]")}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), stOk);
    EXPECT_EQ(decode(), c.records);
  }
  // Unlike in a matrix, a line end is not accepted as a separator between targets.
  EXPECT_EQ(parse("[a ,\n b] = f"), stSyntaxErr);
}

TEST_F(ParserTest, VerbatimBlocksInStatements) {
  // The delimiters are set in the engine context. A '%' would otherwise begin a comment and the
  // block would be cut off.
  std::strcpy(ctx->textBlockStart, "%{");
  std::strcpy(ctx->textBlockEnd, "%}");
  ASSERT_EQ(parse("x = %{a b\n%} + 1\ny"), stOk);
  std::vector<Rec> got = decode();
  ASSERT_EQ(got.size(), 2u);
  // Inside the block blanks and line ends are kept as written, while the "+ 1" behind it is
  // normalised as usual.
  EXPECT_EQ(got[0], R(1, "%{a b\n%}+1", 1, "x"));
  EXPECT_EQ(got[1].line, 3);  // the line end inside the block is counted
  // With the display flag a block after something ends the expression.
  ctx->textBlockDisplay = 1;
  // No separator stands between the two parts: the block itself ends disp(1) and becomes a
  // statement of its own.
  ASSERT_EQ(parse("disp(1) %{t%}"), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "disp(1)"), R(1, "%{t%}")}));
  EXPECT_EQ(parse("%{never closed"), stUnterminatedString);
}

// ---------------------------------------------------------------------------
// Errors of statements

struct ErrorCase {
  // Text to parse, also used as the trace.
  const char* text;
  int32_t status;
  int32_t line;  // errorLine afterwards (0: not compared)
};

TEST_F(ParserTest, StatementErrors) {
  // One parenthesis more than is allowed: 31 levels fail, while the 30 of ok30 pass. The table
  // keeps a pointer into this string, so it has to outlive the table.
  std::string deep(31, '(');
  deep += "1" + std::string(31, ')');
  std::string ok30(30, '(');
  ok30 += "1" + std::string(30, ')');
  const ErrorCase cases[] = {
      {"end x", stUnexpectedExpr, 1},
      {"break 1", stUnexpectedExpr, 1},
      {"x\ncontinue y", stUnexpectedExpr, 2},
      {"return(1)", stUnexpectedExpr, 1},
      {"if", stMissingExpr, 1},
      {"if;", stMissingExpr, 1},
      {"\n\nwhile\nx", stMissingExpr, 3},
      {"switch , x", stMissingExpr, 1},
      {"until", stMissingExpr, 1},
      {"case", stMissingExpr, 1},
      {"elseif % c", stMissingExpr, 1},
      {"for i", stBadForAssignment, 1},
      {"for 1:3", stBadForAssignment, 1},
      {"for [a, b] = 1:3", stBadForAssignment, 1},
      {"x = a b", stSyntaxErr, 1},
      {"(a b)", stSyntaxErr, 1},
      {"{1 2}", stSyntaxErr, 1},  // blanks separate elements only inside '['
      {"[1 + \n 2]", stSyntaxErr, 1},
      {"a)", stUnexpectedRightPar, 1},
      {"f(1,\n2)", stUnexpectedRightPar, 2},
      {"a]", stUnexpectedRightBracket, 1},
      {"a}", stUnexpectedRightBrace, 1},
      {deep.c_str(), stTooManyNestedPar, 1},
      {"include x", stIncludeNotPermitted, 1},
      {"persistent n", stUnexpectedPersistent, 1},
      {"function f", stUnexpectedFunHeader, 1},
      {"x = 1\nfunction f", stUnexpectedFunHeader, 2},
      {"endfunction", stUnexpectedEndFunction, 1},
      {"define c = 1", stUnexpectedConstDef, 1},
      {"global a 1", stUnrecognizedToken, 1},
      {"global a(1)", stUnrecognizedToken, 1},
      {"1 = 2", stBadVarName, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A line number no text can produce, so an error that fails to set the line cannot pass with
    // the value of the case before.
    ctx->errorLine = -7;
    EXPECT_EQ(parse(c.text), c.status);
    if (c.line != 0) {
      EXPECT_EQ(ctx->errorLine, c.line);
    }
  }
  EXPECT_EQ(parse(ok30), stOk);
  // Parsed again because the message belongs to the latest error, and the parses in between have
  // replaced it.
  EXPECT_EQ(parse("global a 1"), stUnrecognizedToken);
  EXPECT_EQ(pendingText(), "Unrecognized token '1'");
}

// Texts that do not fit give stExprTooLarge, while keyword, global and command statements give
// stCompOutOfMemory.
TEST_F(ParserTest, RecordAreaTooSmall) {
  Options o;
  o.recordWords = 4;
  EXPECT_EQ(parse("x", o), stExprTooLarge);
  EXPECT_EQ(parse("end", o), stCompOutOfMemory);
  EXPECT_EQ(parse("global a", o), stCompOutOfMemory);
  o.recordWords = 6;
  // Six words leave one for the text, as the fixed part of a record takes five. Four characters
  // fill that word exactly and need no terminator, so "abcd" fits and uses all six words; the
  // fifth character would need another word.
  EXPECT_EQ(parse("abcde", o), stExprTooLarge);
  EXPECT_EQ(parse("abcd", o), stOk);
  EXPECT_EQ(used, 6);
  EXPECT_EQ(parse("format longer", o), stCompOutOfMemory);
  EXPECT_EQ(parse("", o), stOk);
  EXPECT_EQ(used, 0);
}

// ---------------------------------------------------------------------------
// Variables

TEST_F(ParserTest, VariablesInOrderOfFirstAssignment) {
  // ans is in the table beforehand and keeps row 0, and assigning it again adds no row. Indexed,
  // field and cell targets enter just their base name, so y(2), s.f and c{2} give y, s and c. The
  // second assignment to x adds nothing, and in f(x) = 1 the new name is f.
  ASSERT_EQ(parse("x = 1; ans = 2; y(2) = 3; [p, q] = size(y); s.f = 1; c{2} = 0; x = 4; for k = 1:2, end; "
                  "global g h; f(x) = 1",
                  Options{}, {"ans"}),
            stOk);
  EXPECT_EQ(variables(), (std::vector<std::string>{"ans", "x", "y", "p", "q", "s", "c", "k", "g", "h", "f"}));
  // Names inside indices and after fields are not targets; neither is a
  // name in a quoted index.
  ASSERT_EQ(parse("a(b, c).d{e} = 1; [m(n') o(')')] = f"), stOk);
  EXPECT_EQ(variables(), (std::vector<std::string>{"a", "m", "o"}));
  // A target such as b+1 enters b (the code generator refuses the target).
  ASSERT_EQ(parse("b+1 = 3"), stOk);
  EXPECT_EQ(variables(), (std::vector<std::string>{"b"}));
}

TEST_F(ParserTest, VariableTableErrors) {
  Options none;
  none.variableCapacity = 0;
  // A capacity of 0 means that no variable may be created, which is reported as an unknown
  // variable and not as a full table.
  EXPECT_EQ(parse("x = 1", none), stVarNotFound);
  EXPECT_EQ(pendingText(), "Variable not found 'x'");
  // Existing variables may still be assigned.
  names.assign(32, 0);
  EXPECT_EQ(parse("y = 2"), stOk);

  // One character above the limit. The 32 characters of name32 below are the longest name accepted
  // and fill a row completely.
  const std::string longName(33, 'v');
  EXPECT_EQ(parse(longName + " = 1"), stNameTooLong);
  EXPECT_EQ(pendingText(), "Name too long '" + longName + "'");
  const std::string name32(32, 'w');
  ASSERT_EQ(parse(name32 + " = 1"), stOk);
  EXPECT_EQ(variables(), (std::vector<std::string>{name32}));

  Options one;
  one.variableCapacity = 1;
  // The one row is taken by z, so a new name overflows the table. Assigning z itself needs no new
  // row and succeeds.
  EXPECT_EQ(parse("a = 1", one, {"z"}), stVarTableOverflow);
  EXPECT_EQ(parse("z = 1", one, {"z"}), stOk);
}

// ---------------------------------------------------------------------------
// Function headers

TEST_F(ParserTest, FunctionHeaders) {
  // Expected header of one text; inputs holds row numbers into names.
  struct Case {
    const char* text;
    int32_t flags;
    int32_t nout;
    std::vector<int32_t> inputs;
    std::vector<std::string> names;
  };
  // Outputs take the first rows, inputs follow, then the variables of the body. A name that is
  // both output and input has one row: "r = g(r)" has nout 1 and input row 0. The variable-length
  // names take ordinary rows, count towards nin and nout and also set a flag. In the case with a
  // body, x is added as row 2 while b keeps its row as an input.
  const Case cases[] = {
      {"function [a, b] = f(x, y)", 0, 2, {2, 3}, {"a", "b", "x", "y"}},
      {"function [a b] = f(x,y)", 0, 2, {2, 3}, {"a", "b", "x", "y"}},
      {"function (a, b) = f(x)", 0, 2, {2}, {"a", "b", "x"}},
      {"function r = g(r)", 0, 1, {0}, {"r"}},
      {"function y = f(y)", 0, 1, {0}, {"y"}},
      {"function h(varargin)", cbVarargin, 0, {0}, {"varargin"}},
      {"function [a, varargout] = f(x, varargin)",
       cbVarargin | cbVarargout,
       2,
       {2, 3},
       {"a", "varargout", "x", "varargin"}},
      {"function varargout = f", cbVarargout, 1, {}, {"varargout"}},
      {"function f", 0, 0, {}, {}},
      {"function f()", 0, 0, {}, {}},
      {"function f ( a )", 0, 0, {0}, {"a"}},
      {"function draw::point(p)", 0, 0, {0}, {"p"}},
      {"function y = draw::point(p)", 0, 1, {1}, {"y", "p"}},
      {"function f(a, b)\n x = a; b(2) = 1;", 0, 0, {0, 1}, {"a", "b", "x"}},
      {"function y = f(a, ...\n b)", 0, 1, {1, 2}, {"y", "a", "b"}},
      {"function y=f(a)%c\ny=a", 0, 1, {1}, {"y", "a"}},
      {"private function f(x)", 0, 0, {0}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parseFunction(c.text), stOk);
    EXPECT_EQ(head()->flags, c.flags);
    EXPECT_EQ(head()->nout, c.nout);
    EXPECT_EQ(head()->nin, int32_t(c.inputs.size()));
    EXPECT_EQ(head()->nvars, int32_t(c.names.size()));
    EXPECT_EQ(headerInputs(), c.inputs);
    EXPECT_EQ(headerNames(), c.names);
    // Sizes are in 16-bit words: 4 fixed, one per input and 16 for a name of 32 bytes. For [a, b]
    // = f(x, y) that is 4 + 2 + 16 * 4 = 70.
    EXPECT_EQ(codeLength, 4 + int32_t(c.inputs.size()) + 16 * int32_t(c.names.size()));
    // The helper derives the length from the finished header and has to agree with the value the
    // parser returned.
    EXPECT_EQ(codeLength, codeBlockHeaderWords(head()));
  }
}

TEST_F(ParserTest, FunctionHeaderErrors) {
  const ErrorCase cases[] = {
      {"function", stMissingFunName, 1},
      {"function  % name?\n", stMissingFunName, 1},
      {"function ;", stMissingFunName, 1},
      {"function f(varargin, x)", stMisplacedVarargin, 1},
      {"function varargin = f", stMisplacedVarargin, 1},
      {"function [a, varargin] = f", stMisplacedVarargin, 1},
      {"function [varargout, a] = f", stMisplacedVarargout, 1},
      {"function f(varargout)", stMisplacedVarargout, 1},
      {"function f(a, a)", stReusedVarName, 1},
      {"function [a, a] = f", stReusedVarName, 1},
      {"function [a, b = f", stBadFunHeader, 1},
      {"function [a, b]", stBadFunHeader, 1},
      {"function [a, b] f", stBadFunHeader, 1},
      {"function [a, ] = f", stBadFunHeader, 1},
      {"function y = 1f", stBadFunHeader, 1},
      {"function 1f", stBadFunHeader, 1},
      {"function f x", stBadFunHeader, 1},
      {"function f(1)", stBadFunHeader, 1},
      {"function f(a", stBadFunHeader, 1},
      {"function f(a b)", stBadFunHeader, 1},
      {"function f(a,)", stBadFunHeader, 1},
      {"function f(a;b)", stBadFunHeader, 1},
      {"function f(a\n)", stBadFunHeader, 1},
      {"function y = ", stBadFunHeader, 1},
      {"function c::", stBadFunHeader, 1},
      {"x = 1", stExpectedFunHeader, 1},
      {"\n\n", stExpectedFunHeader, 3},
      {"", stExpectedFunHeader, 1},
      {"use a\nfunction f", stExpectedFunHeader, 1},
      {"function f\nx=1\nfunction g", stUnexpectedFunHeader, 3},
      {"function f\nfunction g", stUnexpectedFunHeader, 2},
      {"function f\ndefine c = 1", stUnexpectedConstDef, 2},
      {"function f\ninclude g", stIncludeNotPermitted, 2},
      {"endfunction", stUnexpectedEndFunction, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    ctx->errorLine = -7;
    EXPECT_EQ(parseFunction(c.text), c.status);
    if (c.line != 0) {
      EXPECT_EQ(ctx->errorLine, c.line);
    }
  }
  const std::string longName(33, 'n');
  // The limit of 32 characters holds for the function's own name as well as for its inputs.
  EXPECT_EQ(parseFunction("function " + longName + "(x)"), stNameTooLong);
  EXPECT_EQ(parseFunction("function f(" + longName + ")"), stNameTooLong);
}

// A default value turns into three records in front of the body: an if on nargin, the assignment
// and an end, all on the header's line. The number compared is the input's position counted from
// 1, so b, the second input, is set when nargin<2. The records follow the order of the inputs,
// which lets the default of c use a.
TEST_F(ParserTest, DefaultInputValues) {
  ASSERT_EQ(parseFunction("function r = f(a, b=2, c = a + 1)\nr = a + b + c;"), stOk);
  EXPECT_EQ(head()->nin, 3);
  // r takes row 0 as the output, so the inputs start at row 1.
  EXPECT_EQ(headerInputs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(headerNames(), (std::vector<std::string>{"r", "a", "b", "c"}));
  const std::vector<Rec> expected = {
      R(skIf, "nargin<2", 0, "", 1),       R(skExpression, "2", 1, "b", 1),   R(skEnd, "", 0, "", 1),
      R(skIf, "nargin<3", 0, "", 1),       R(skExpression, "a+1", 1, "c", 1), R(skEnd, "", 0, "", 1),
      R(skExpression, "a+b+c", 1, "r", 2),
  };
  EXPECT_EQ(decode(), expected);
  // A default holding brackets and strings, and the tenth input.
  ASSERT_EQ(parseFunction("function f(a, b = max([1, 2], 3), c = 'x,)', d, e, f, g, h, i, j=10)"), stOk);
  const std::vector<Rec> got = decode();
  // Three defaults at three records each, and no body. The assignments are therefore at 1, 4 and
  // 7.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[1], R(skExpression, "max([1,2],3)", 1, "b"));
  EXPECT_EQ(got[4], R(skExpression, "'x,)'", 1, "c"));
  // The tenth input needs a two-digit number in the generated text.
  EXPECT_EQ(got[6], R(skIf, "nargin<10"));
  EXPECT_EQ(got[7], R(skExpression, "10", 1, "j"));
  // The one ')' closes the inner parenthesis, so the input list is still open at the end of the
  // text.
  EXPECT_EQ(parseFunction("function f(a = (1)"), stBadFunHeader);
  EXPECT_EQ(parseFunction("function f(a = 1; b)"), stBadFunHeader);
}

// Parsing covers one function at a time. With allowNext it succeeds at the second header, and
// nothing of g gets into the records or the names of f.
TEST_F(ParserTest, SeveralFunctionsInOneText) {
  const std::string text = "function f\nx=1\nfunction g\ny=2";
  Options next;
  next.allowNext = true;
  ASSERT_EQ(parseFunction(text, next), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "1", 1, "x", 2)}));
  EXPECT_EQ(headerNames(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(parseFunction(text), stUnexpectedFunHeader);
  // endfunction ends a function like a following header.
  ASSERT_EQ(parseFunction("function f\nx=1\nendfunction\ny=2"), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "1", 1, "x", 2)}));
  // Header-less text with allowNextFunction ends at a header.
  ASSERT_EQ(parse("x=1\nfunction g\ny=2", next), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "1", 1, "x")}));
}

TEST_F(ParserTest, SkipDefinitions) {
  Options skip;
  skip.skipDefinitions = true;
  // Without an endfunction the skipped function reaches to the end of the text, so y does not
  // become a variable.
  ASSERT_EQ(parse("x = 1; function y = g(x), y = 2*x;", skip), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(0, "1", 1, "x")}));
  EXPECT_EQ(variables(), (std::vector<std::string>{"x"}));
  ASSERT_EQ(parse("function g\n a = 1\n  endfunction, b = 2\nc", skip), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "2", 1, "b", 3), R(1, "c", 0, "", 4)}));
  EXPECT_EQ(variables(), (std::vector<std::string>{"b"}));
  // A definition has no end keyword; it is over at the line end.
  ASSERT_EQ(parse("define c = 3\nz = 1", skip), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(1, "1", 1, "z", 2)}));
  // Skipping needs a function to skip: an endfunction without one remains an error.
  EXPECT_EQ(parse("endfunction", skip), stUnexpectedEndFunction);
}

TEST_F(ParserTest, ConstantDefinitions) {
  ASSERT_EQ(parseFunction("define c = 2 * pi;"), stOk);
  EXPECT_EQ(head()->flags, cbConstant);
  EXPECT_EQ(head()->nvars, 0);
  EXPECT_EQ(head()->nin, 0);
  EXPECT_EQ(head()->nout, 0);
  // Without inputs and names just the four fixed words remain. The constant's own name is not
  // stored in the name table.
  EXPECT_EQ(codeLength, 4);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(skExpressionShown, "2*pi")}));  // kind 1 even after ';'
  Options next;
  next.allowNext = true;
  // With allowNext the definition ends at a following function or definition, and the single
  // record is the value of c. The same texts without the option are among the errors below.
  ASSERT_EQ(parseFunction("define c = 1\nfunction g", next), stOk);
  EXPECT_EQ(decode().size(), 1u);
  ASSERT_EQ(parseFunction("define c = 1\ndefine d = 2", next), stOk);
  EXPECT_EQ(decode().size(), 1u);

  const ErrorCase cases[] = {
      {"define c 2", stBadDefinition, 1},
      {"define 1 = 2", stBadDefinition, 1},
      {"define c == 2", stBadDefinition, 1},
      {"define", stBadDefinition, 1},
      {"define c = 1\nx = 2", stExpectedFunHeader, 2},  // a constant is one expression
      {"define c = 1\nfunction g", stUnexpectedFunHeader, 2},
      {"define c = 1\ndefine d = 2", stUnexpectedConstDef, 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseFunction(c.text), c.status);
    EXPECT_EQ(ctx->errorLine, c.line);
  }
}

// The status tells the two causes apart: stNotSupported inside a function when line information is
// off, stUnexpectedPersistent outside a function.
TEST_F(ParserTest, PersistentNeedsAFunctionAndLineInformation) {
  ASSERT_EQ(parseFunction("function f\npersistent n m"), stOk);
  EXPECT_EQ(decode(), (std::vector<Rec>{R(skPersistent, "", 2, "n,m", 2)}));
  EXPECT_EQ(headerNames(), (std::vector<std::string>{"n", "m"}));
  ctx->emitLineInfo = 0;
  EXPECT_EQ(parseFunction("function f\npersistent n"), stNotSupported);
  EXPECT_EQ(parse("persistent n"), stUnexpectedPersistent);
}

TEST_F(ParserTest, HeaderVariableCapacity) {
  // A header buffer of 17 x 7 words has room for 2 names.
  const int32_t words = 17 * 7;
  EXPECT_EQ(headerNameCapacity(words), 2);
  ASSERT_EQ(parseFunction("function y = f(a)", Options{}, words), stOk);
  EXPECT_EQ(headerNames(), (std::vector<std::string>{"y", "a"}));
  // The limit is the one given by headerNameCapacity and not the space left: by the length formula
  // three names and one input would take 4 + 1 + 48 = 53 of the 119 words.
  EXPECT_EQ(parseFunction("function y = f(a)\nb = 1", Options{}, words), stVarTableOverflow);
  // Three words are fewer than the four of the fixed header, so this fails before there are names
  // to store.
  EXPECT_EQ(parseFunction("function y = f(a)", Options{}, 3), stCompOutOfMemory);
}

TEST_F(ParserTest, ErrorLocationOfRaisedErrors) {
  // Preset values show which fields an error changes: the line is replaced, the function number
  // has to survive.
  ctx->errorFunction = 5;
  ctx->errorLine = 0;
  Options o;
  o.firstLine = 7;
  EXPECT_EQ(parse("a = 1\nglobal x ?", o), stUnrecognizedToken);
  EXPECT_EQ(ctx->errorLine, 8);
  EXPECT_EQ(ctx->errorFunction, 5);
}

}  // namespace
