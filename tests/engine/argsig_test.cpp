/*
 * Checks how checkArgs matches the topmost stack values against a signature string, where 0 means
 * they fit and 43 means they are refused. Table rows name their arguments as text; push turns each
 * name into a real value on the engine's stack, and check runs checkArgs over them and then takes
 * them off again. The rows share one engine, so each must leave the stack as it found it. A last
 * test covers argument counts that the stack cannot satisfy.
 */
#include "engine/argsig.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The test framework builds a new fixture for each test, so every test starts with its own engine.
// Member order matters: c is read from e, so e must be declared first.
class ArgSigTest : public ::testing::Test {
 protected:
  EngineBlock e{64 * 1024};
  EngineContext* c = e.ctx;

  // Builds a list of one element in three words: a two-word ElementRecord, whose second field
  // gives the payload length of 1 word, then the double 1 itself. The kind alone makes it a plain
  // list, a structure or, with -10, the object sample.
  void pushList(int32_t kind) {
    uint64_t* d;
    ASSERT_EQ(pushBlockValue(c, vfList, 3, kind, &d), 0);
    ElementRecord r{0, 1, 1, kind == lkPlainList ? 0 : -2};
    std::memcpy(d, &r, sizeof r);
    const double one = 1;
    std::memcpy(d + 2, &one, 8);
  }
  // The one payload word is just zeroed: these samples differ in their kind, not in their content.
  void pushTyped(int32_t kind) {
    uint64_t* d;
    ASSERT_EQ(pushBlockValue(c, vfTyped, 1, kind, &d), 0);
    d[0] = 0;
  }
  void pushChars(const char* text) {
    const int32_t dims[2] = {1, int32_t(std::strlen(text))};
    uint16_t* p;
    ASSERT_EQ(pushNewCharArray(c, 2, dims, &p), 0);
    // Characters are stored as 16-bit units. Going through uint8_t keeps a byte above 127 from
    // being sign-extended, so 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (int32_t i = 0; i < dims[1]; ++i) p[i] = uint8_t(text[i]);
  }

  // Sample arguments by name.
  void push(const std::string& v) {
    // The two power samples straddle the int32 limits: -2147483648 still fits and is accepted by
    // 'i', while 2147483648 is one past the top and is refused by 'I'.
    const int32_t one[2] = {1, 1}, row[2] = {1, 2}, cube[3] = {2, 2, 2};
    if (v == "3") ASSERT_EQ(pushMatrix(c, 1, 1, {3}), stOk);
    else if (v == "2.5") ASSERT_EQ(pushMatrix(c, 1, 1, {2.5}), stOk);
    else if (v == "NaN") ASSERT_EQ(pushMatrix(c, 1, 1, {std::numeric_limits<double>::quiet_NaN()}), stOk);
    else if (v == "2^31") ASSERT_EQ(pushMatrix(c, 1, 1, {2147483648.0}), stOk);
    else if (v == "-2^31") ASSERT_EQ(pushMatrix(c, 1, 1, {-2147483648.0}), stOk);
    else if (v == "1+2i") ASSERT_EQ(pushMatrix(c, 1, 1, {1}, {2}), stOk);
    else if (v == "3+4i") ASSERT_EQ(pushMatrix(c, 1, 1, {3}, {4}), stOk);
    else if (v == "[1 2;3 4]") ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
    else if (v == "[1 2.5]") ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2.5}), stOk);
    else if (v == "[1 2]") ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}), stOk);
    else if (v == "cplx22") ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}, {1, 1, 1, 1}), stOk);
    else if (v == "[]") (void)pushEmpty(c);  // setup: the engine has room for it
    else if (v == "nd" || v == "ndc") {
      // im is set only for "ndc", so the second fill loop must stay under the same test. Both
      // loops cover the 2 * 2 * 2 = 8 elements of cube.
      double *re, *im;
      ASSERT_EQ(pushNewDoubleArray(c, 3, cube, &re, v == "ndc" ? &im : nullptr), 0);
      for (int i = 0; i < 8; ++i) re[i] = i;
      if (v == "ndc")
        for (int i = 0; i < 8; ++i) im[i] = 1;
    } else if (v == "single" || v == "singlec") {
      float *re, *im;
      ASSERT_EQ(pushNewSingleArray(c, 2, row, &re, v == "singlec" ? &im : nullptr), 0);
      re[0] = re[1] = 1;
      if (v == "singlec") im[0] = im[1] = 1;
    } else if (v == "int8" || v == "uint16") {
      void* p;
      ASSERT_EQ(pushNewTypedArray(c, 2, one, v == "int8" ? 1 : 2, v == "uint16", &p), 0);
      std::memset(p, 0, 2);
    } else if (v == "'a'") pushChars("a");
    else if (v == "'ab'") pushChars("ab");
    else if (v == "true") (void)pushLogicalScalar(c, 1);  // setup: the engine has room for it
    else if (v == "list") pushList(lkPlainList);
    else if (v == "struct") pushList(lkStruct);
    else if (v == "cell") {
      // Five words: two for the record and three for its payload, the six 32-bit numbers of head
      // (24 bytes). A cell shares vfList with plain lists, and only its kind lets 'l' refuse it.
      uint64_t* d;
      ASSERT_EQ(pushBlockValue(c, vfList, 5, lkCellArray, &d), 0);
      ElementRecord dimRow{vfTyped, 3, bkNumericArray, 0};
      std::memcpy(d, &dimRow, sizeof dimRow);
      const int32_t head[6] = {int32_t(ccInt32), 2, 1, 2, 0, 0};
      std::memcpy(d + 2, head, sizeof head);
    } else if (v == "object") pushList(-10);
    else if (v == "inline") pushTyped(bkInlineFunction);
    else if (v == "fref") pushTyped(bkFunctionRef);
    else if (v == "ext") pushTyped(bkFirstExtension + 128 + 3);
    else if (v == "void") (void)pushVoid(c);  // setup: the engine has room for it
    else if (v == "token") (void)pushToken(c, 5);
    else ADD_FAILURE() << "no sample " << v;
  }

  // Pushes the arguments above a value that is never ordinary (it must not be
  // looked at), checks, and removes them again.
  int32_t check(const char* signature, const std::vector<std::string>& args) {
    // The null signature refuses this object, so the row with a null signature and no arguments
    // gets 0 only if checkArgs stays within the count it was given.
    pushList(-10);
    for (const std::string& a : args) push(a);
    // Taken after the pushes, so the two comparisons below show that checkArgs itself neither adds
    // nor removes values, whether it accepts or refuses.
    const int32_t used = c->descUsed, top = c->dataTop;
    int32_t st = checkArgs(c, int32_t(args.size()), signature);
    EXPECT_EQ(c->descUsed, used);
    EXPECT_EQ(c->dataTop, top);
    // The extra one is the object pushed first. Leaving it would use up the small engine block row
    // by row.
    dropValues(c, 0, int32_t(args.size()) + 1);
    return st;
  }
};

// One table row: a signature, which may be null, the sample names in push order, and the expected
// status.
struct Case {
  const char* signature;
  std::vector<std::string> args;
  int32_t want;
};

std::string describe(const Case& k) {
  // Null is handled apart because a std::string cannot be built from a null pointer.
  std::string s = k.signature ? std::string("\"") + k.signature + "\"" : "null";
  s += " on";
  for (const std::string& a : k.args) s += " " + a;
  return s;
}

// The rows also fix the structure rules: '[' makes the rest optional but not unchecked, '+'
// repeats the letter before it and so fails when it comes first, and an unknown letter is refused.
// "r*" with no arguments gets 43, since '*' frees only what follows the r. Arguments beyond the
// signature's end are accepted, as "" on 3 and an object shows.
TEST_F(ArgSigTest, SignatureEdgeCases) {
  const Case cases[] = {
      // "[ii*": none, one or two integral scalars, anything after two.
      {"[ii*", {}, 0},
      {"[ii*", {"3"}, 0},
      {"[ii*", {"3", "-2^31"}, 0},
      {"[ii*", {"3", "3", "'ab'", "object"}, 0},
      {"[ii*", {"2.5"}, 43},
      {"[ii*", {"3", "2.5"}, 43},
      {"[ii*", {"1+2i"}, 43},
      {"[ii*", {"[1 2]"}, 43},
      // "S+": one or more char arrays.
      {"S+", {}, 43},
      {"S+", {"'ab'"}, 0},
      {"S+", {"'ab'", "'a'", "'ab'"}, 0},
      {"S+", {"'ab'", "3"}, 43},
      {"S+", {"3", "'ab'"}, 43},
      // "CC[r": two plain matrices and an optional real scalar.
      {"CC[r", {"[1 2;3 4]", "1+2i", "3"}, 0},
      {"CC[r", {"[1 2;3 4]", "1+2i", "1+2i"}, 43},
      {"CC[r", {"[1 2;3 4]", "cplx22"}, 0},
      {"CC[r", {"[1 2;3 4]"}, 43},
      {"CC[r", {"nd", "3"}, 43},
      // "tS?": a structure, a char array, anything; a fourth is not checked.
      {"tS?", {"struct", "'ab'", "list"}, 0},
      {"tS?", {"struct", "'ab'", "3", "object"}, 0},
      {"tS?", {"object", "'ab'", "3"}, 43},
      {"tS?", {"struct", "'ab'"}, 43},
      // 'c' against 'r' on 3 + 4i; 'I' on [1 2; 3 4] and [1 2.5].
      {"c", {"3+4i"}, 0},
      {"r", {"3+4i"}, 43},
      {"c", {"[1 2]"}, 43},
      {"I", {"[1 2;3 4]"}, 0},
      {"I", {"[1 2.5]"}, 43},
      {"I", {"[]"}, 0},
      {"I", {"cplx22"}, 43},
      {"I", {"NaN"}, 43},
      {"I", {"2^31"}, 43},
      {"i", {"-2^31"}, 0},
      {"i", {"[1 2]"}, 43},
      // The remaining letters.
      {"AAAA", {"3", "cplx22", "nd", "ndc"}, 0},
      {"A", {"single"}, 43},
      {"A", {"int8"}, 43},
      {"aa", {"nd", "[1 2]"}, 0},
      {"a", {"ndc"}, 43},
      {"a", {"1+2i"}, 43},
      {"BB", {"single", "singlec"}, 0},
      {"B", {"nd"}, 43},
      {"b", {"single"}, 0},
      {"b", {"singlec"}, 43},
      {"R", {"[1 2.5]"}, 0},
      {"R", {"cplx22"}, 43},
      {"R", {"nd"}, 43},
      {"r", {"3"}, 0},
      {"r", {"[]"}, 43},
      {"s", {"'a'"}, 0},
      {"s", {"'ab'"}, 43},
      {"S", {"uint16"}, 43},
      {"ff", {"inline", "fref"}, 0},
      {"f", {"'ab'"}, 43},
      {"l", {"list"}, 0},
      {"l", {"cell"}, 43},
      {"l", {"struct"}, 43},
      {"t", {"struct"}, 0},
      {"t", {"list"}, 43},
      {"???", {"void", "ext", "object"}, 0},
      // Structure of the signature itself.
      {"", {"3", "object"}, 0},
      {"*", {"object", "ext"}, 0},
      {"r*", {}, 43},
      {"r[", {"3"}, 0},
      {"[r", {}, 0},
      {"r+", {"3", "3", "3"}, 0},
      {"r+", {"3", "[1 2]"}, 43},
      {"x", {"3"}, 43},
      {"+", {"3"}, 43},
      // Null signature: only ordinary values.
      {nullptr, {}, 0},
      {nullptr, {"3", "list", "struct", "cell", "'ab'", "inline", "fref", "true", "single", "void", "token"}, 0},
      {nullptr, {"object"}, 43},
      {nullptr, {"ext"}, 43},
      {nullptr, {"3", "object", "3"}, 43},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
  for (const Case& k : cases) EXPECT_EQ(check(k.signature, k.args), k.want) << describe(k);
}

TEST_F(ArgSigTest, MoreArgumentsThanValues) {
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}), stOk);
  // One value satisfies "?" and extra arguments normally go unchecked, so this 43 has to come from
  // comparing the count with what the stack holds.
  EXPECT_EQ(checkArgs(c, 100000, "?"), 43);
  // A negative count leaves nothing to look at, and a null signature accepts an empty argument
  // list, so it must be refused for the count itself.
  EXPECT_EQ(checkArgs(c, -1, nullptr), 43);
}

}  // namespace
