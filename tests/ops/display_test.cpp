// The display of values and the format command, checked byte for byte
// (trailing blanks included) on the text that reaches descriptor 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "ops/display.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// It has 15 decimals, so the 'f' page with 15 digits prints this literal back in full, while 4
// digits round it to 3.1416.
const double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Pushing values of every kind

void pushDoubleArray(EngineContext* c, std::vector<int32_t> dims, const std::vector<double>& re) {
  // Elements lie row by row within a page and page after page, so with dims {2, 2, 2} the values 1
  // to 4 fill the first page and 5 to 8 the second. The vector must not hold more values than the
  // dims allow, since the loop runs over the vector and not over the array. A failed ASSERT here
  // leaves only this helper; the calling test goes on.
  double* r = nullptr;
  ASSERT_EQ(pushNewDoubleArray(c, int32_t(dims.size()), dims.data(), &r, nullptr), stOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
}

// The imaginary block is asked for only when im has values. A list of zeros therefore still makes
// a complex array, while an omitted list passes null and makes a real one.
void pushSingles(EngineContext* c, std::vector<int32_t> dims, const std::vector<double>& re,
                 const std::vector<double>& im = {}) {
  float* r = nullptr;
  float* i = nullptr;
  ASSERT_EQ(pushNewSingleArray(c, int32_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i), stOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = float(re[k]);
  for (size_t k = 0; k < im.size(); ++k) i[k] = float(im[k]);
}

// Each value is stored by copying its first size bytes, which on a little-endian machine are the
// low-order ones. The signedness is only a flag for the array: 200 in one byte becomes C8 and is
// read as uint8, and -1 in eight unsigned bytes becomes 18446744073709551615.
void pushIntegers(EngineContext* c, int32_t size, bool isUnsigned, std::vector<int32_t> dims,
                  const std::vector<int64_t>& values) {
  void* p = nullptr;
  ASSERT_EQ(pushNewTypedArray(c, int32_t(dims.size()), dims.data(), size, isUnsigned ? 1 : 0, &p), stOk);
  for (size_t k = 0; k < values.size(); ++k)
    std::memcpy(static_cast<char*>(p) + k * size, &values[k], size_t(size));
}

// The dims count UTF-16 units, not characters, so a character outside the basic plane takes two
// columns.
void pushChars(EngineContext* c, std::vector<int32_t> dims, const std::u16string& text) {
  uint16_t* p = nullptr;
  ASSERT_EQ(pushNewCharArray(c, int32_t(dims.size()), dims.data(), &p), stOk);
  for (size_t k = 0; k < text.size(); ++k) p[k] = text[k];
}


// Each element takes one byte. Here too the dims must cover at least as many elements as there are
// values.
void pushLogicals(EngineContext* c, std::vector<int32_t> dims, const std::vector<int>& values) {
  uint8_t* p = nullptr;
  ASSERT_EQ(pushNewLogicalArray(c, int32_t(dims.size()), dims.data(), &p), stOk);
  for (size_t k = 0; k < values.size(); ++k) p[k] = uint8_t(values[k]);
}

// Builds the block by hand: a 2-byte name length, a 2-byte library number of 0, then the name with
// its closing zero. That is 2 + 2 + length + 1 = length + 5 bytes, so "sin" needs 8. The fields go
// in with memcpy, which makes no demand on alignment.
void pushFunctionRef(EngineContext* c, const char* name) {
  const int16_t length = int16_t(std::strlen(name));
  void* p = nullptr;
  ASSERT_EQ(pushTypedBlock(c, bkFunctionRef, length + 5, &p), stOk);
  auto* b = static_cast<char*>(p);
  std::memcpy(b, &length, 2);
  const int16_t library = 0;
  std::memcpy(b + 2, &library, 2);
  std::memcpy(b + 4, name, size_t(length) + 1);
}

// The 16 bytes are left unwritten, because the tests expect the same fixed text for every inline
// function whatever it contains.
void pushInline(EngineContext* c) {
  void* p = nullptr;
  ASSERT_EQ(pushTypedBlock(c, bkInlineFunction, 16, &p), stOk);
}

// A structure of scalar fields pushed by the callers' pushes in order.
void pushStruct(EngineContext* c, const std::vector<std::pair<const char*, std::function<void()>>>& fields) {
  // Each field's value is pushed on top of the structure built so far. The first makeList call
  // starts a new structure (third argument 0) and the later ones add to the one lying below the
  // value (1). Every callback must therefore push exactly one value.
  bool first = true;
  for (const auto& f : fields) {
    f.second();
    ASSERT_EQ(makeList(c, 1, first ? 0 : 1, f.first, int32_t(std::strlen(f.first))), stOk);
    first = false;
  }
  // With no fields the loop never calls makeList, so an empty structure is made here. The name
  // pointer is what tells it from a list: "" gives the value shown as "(empty struct)", while
  // nullptr gives the one shown as "{}".
  if (fields.empty()) {
    ASSERT_EQ(makeList(c, 0, 0, "", 0), stOk);
  }
}

// Turns the structure on top of the stack into an object by storing the pool offset of its class
// name in w2 of its header. It must run directly after pushStruct, before anything else is pushed.
void makeObject(EngineContext* c, const char* className) {
  int32_t offset = 0;
  ASSERT_EQ(poolName(c, className, int32_t(std::strlen(className)), 32, &offset), stOk);
  valueHeaderAt(c, 0)->w2 = offset;
}

// ---------------------------------------------------------------------------
// The fixture

struct DisplayTest : ::testing::Test {
  // The order of these members matters: they are initialized from top to bottom, the context
  // pointer comes from the block, and the host is built on that context. GoogleTest makes a new
  // fixture for every test, so settings and stack contents never carry over from one test to the
  // next.
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  TestHost host{c};

  void SetUp() override { initBaseWorkspace(c); }

  // Writes the context fields directly instead of running the format command, so the page tests do
  // not depend on opFormat. Each call also resets spacing and unit to compact and 'j' unless they
  // are given.
  void settings(char mode, int32_t digits, bool loose = false, char unit = 'j') {
    c->displayMode = mode;
    c->displayDigits = digits;
    c->looseSpacing = loose ? 1 : 0;
    c->imaginaryUnit = unit;
  }

  // Shows the top value (popping it) and answers what descriptor 1 got.
  std::string show() {
    // Clearing the output first makes the result the text of this one value. A value takes 3 units
    // of descUsed, so a successful show with pop must lower it by exactly 3; after a failure the
    // value stays and that check is skipped. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    host.clearOutput();
    const int32_t used = c->descUsed;
    const int32_t st = showValue(c, 1, true);
    EXPECT_EQ(st, stOk);
    if (st == stOk) {
      EXPECT_EQ(c->descUsed, used - 3);
    }
    return host.text(1);
  }

  // The format command with its words.
  int32_t format(std::vector<const char*> words) {
    // The words are pushed from left to right, so the last one ends on top. The status is handed
    // back unchecked because the refusal tests expect errors; in those cases the words are still
    // on the stack and the caller has to drop them.
    for (const char* w : words) {
      EXPECT_EQ(pushString(c, w), stOk);
    }
    return opFormat(c, int32_t(words.size()));
  }
};

// ---------------------------------------------------------------------------
// Pages of numbers, one table per kind

struct PageCase {
  const char* what;
  char mode;
  int32_t digits;
  // Must leave exactly one value on top, since show() displays and pops just one.
  std::function<void(EngineContext*)> push;
  const char* text;
};

// The settings are applied anew for each case, always with compact spacing and unit 'j'. The label
// in what is printed only on a mismatch, and a mismatch does not stop the remaining cases.
void runCases(DisplayTest* t, const std::vector<PageCase>& cases) {
  for (const PageCase& k : cases) {
    t->settings(k.mode, k.digits);
    k.push(t->c);
    EXPECT_EQ(t->show(), k.text) << k.what;
  }
}

// Columns are 6 characters wide when all elements are small integers, otherwise digits + 6: 10 for
// 4 digits, 21 for 15 and 8 for bank with 2. Mode 'F' has no integer form, so 7 becomes "7.00".
TEST_F(DisplayTest, DoublePages) {
  runCases(this,
           {
               {"integer row", 'g', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
                },
                "     1     2     3\n"},
               {"g drops zeros", 'g', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1.5, 2}), stOk);
                },
                "       1.5         2\n"},
               {"pi", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {kPi}), stOk); }, "    3.1416\n"},
               {"matrix", 'g', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushMatrix(c, 2, 2, {1, -2, 30, 4}), stOk);
                },
                "     1    -2\n    30     4\n"},
               {"f keeps zeros", 'f', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {7.5}), stOk); },
                "    7.5000\n"},
               {"f integer page", 'f', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {7}), stOk); }, "     7\n"},
               {"long", 'f', 15, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {kPi}), stOk); },
                "    3.141592653589793\n"},
               {"bank", 'F', 2, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {7}), stOk); }, "    7.00\n"},
               {"bank rounds", 'F', 2,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {2.346, -1}), stOk);
                },
                "    2.35   -1.00\n"},
               {"e", 'e', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1.5, 2}), stOk);
                },
                "  1.5000e0  2.0000e0\n"},
               {"e integer page", 'e', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1, 20}), stOk);
                },
                "   1e0   2e1\n"},
               {"signs", '+', 4,
                [](EngineContext* c) {
                  // In this mode an element is one character, '+' for anything but zero and a
                  // blank for zero. The sign itself is not shown: -2 gives '+' as well.
                  ASSERT_EQ(pushRow(c, {1, 0, -2}), stOk);
                },
                "+ +\n"},
               {"signs of NaN", '+', 4,
                [](EngineContext* c) {
                  // NaN is not equal to zero and so counts as '+'.
                  ASSERT_EQ(pushMatrix(c, 2, 1, {kNaN, 0}), stOk);
                },
                "+\n \n"},
               {"1e7 is not small", 'g', 4,
                [](EngineContext* c) {
                  // From 1e7 on, whole numbers no longer get the narrow columns: both elements are
                  // set 10 wide, 10000000 after two blanks and 1 after nine.
                  ASSERT_EQ(pushRow(c, {1e7, 1}), stOk);
                },
                "  10000000         1\n"},
               {"below 1e7", 'g', 4,
                [](EngineContext* c) {
                  // The largest whole number that still gets the narrow columns. Its 7 digits do
                  // not fit 6 characters, so it is written after a single blank and pushes the
                  // rest of its row to the right, while the next element keeps its width of 6.
                  ASSERT_EQ(pushRow(c, {9999999, 1}), stOk);
                },
                " 9999999     1\n"},
               {"non-finite", 'g', 4,
                [](EngineContext* c) {
                  // Non-finite elements rule out the integer form, so the columns are 10 wide.
                  ASSERT_EQ(pushRow(c, {kNaN, kInf, -kInf}), stOk);
                },
                "       nan       inf      -inf\n"},
               {"wide numbers shift", 'g', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1000000, 1}), stOk);
                },
                " 1000000     1\n"},
               {"exponential g", 'g', 4,
                [](EngineContext* c) {
                  // This is not the notation of printf's %g, which would write 0.05 and 2.5e+09.
                  // The exponent has neither a plus sign nor leading zeros.
                  ASSERT_EQ(pushRow(c, {0.05, 2.5e9}), stOk);
                },
                "      5e-2     2.5e9\n"},
               {"empty", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushEmpty(c), stOk); }, " []\n"},
               {"0 x 3", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushMatrix(c, 0, 3, {}), stOk); }, " []\n"},
           });
}

// The sign of the imaginary part becomes the operator between the parts and its magnitude follows:
// 1.5 with -0.25 reads "1.5 -   0.25j". A NaN imaginary part is joined with '+'.
TEST_F(DisplayTest, ComplexPages) {
  runCases(this,
           {
               // p = 0, W = 8: the element 3 is its real part in 3 characters and
               // blanks up to 8.
               {"mixed", 'g', 4,
                [](EngineContext* c) {
                  ASSERT_EQ(pushRow(c, {1, 3}, {2, 0}), stOk);
                },
                "   1 +  2j   3     \n"},
               {"negative imaginary", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {1.5}, {-0.25}), stOk); },
                "     1.5 -   0.25j\n"},
               // Only an imaginary part of exactly zero is left out.
               {"tiny imaginary part", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {1e20}, {1}), stOk); },
                "    1e20 +      1j\n"},
               {"infinite parts", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {kInf}, {kInf}), stOk); },
                "     inf +    infj\n"},
               {"NaN imaginary", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushRow(c, {1}, {kNaN}), stOk); },
                "       1 +    nanj\n"},
               {"signs", '+', 4,
                [](EngineContext* c) {
                  // An element is blank only if both parts are zero: 0+1j and 1 give '+', 0+0j
                  // gives the blank between them.
                  ASSERT_EQ(pushRow(c, {0, 0, 1}, {1, 0, 0}), stOk);
                },
                "+ +\n"},
           });
  // The unit letter follows the setting.
  settings('f', 4, false, 'i');
  // The real part 0.5 rules out the integer form for the whole element, so the imaginary part 1 is
  // written with four decimals too.
  ASSERT_EQ(pushRow(c, {0.5}, {1}), stOk);
  EXPECT_EQ(show(), "  0.5000 + 1.0000i\n");
}

// A single scalar carries its class as a suffix, whereas an array gets a heading line with size
// and class. That heading appears even for an empty array, which as a double would print only "
// []".
TEST_F(DisplayTest, SinglePages) {
  runCases(this, {
                     {"tagged scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {1, 1}, {2.5});
                      },
                      "       2.5single\n"},
                     {"integer scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {1, 1}, {3});
                      },
                      "     3single\n"},
                     {"1e5 bound", 'g', 4,
                      [](EngineContext* c) {
                        // Singles leave the narrow columns much earlier than doubles: 100000
                        // already takes columns 10 wide, while a double of 1000000 still gets the
                        // narrow ones.
                        pushSingles(c, {1, 2}, {100000, 1});
                      },
                      "1x2 single array\n    100000         1\n"},
                     {"matrix", 'g', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {2, 2}, {1, 2, 3, 4});
                      },
                      "2x2 single array\n     1     2\n     3     4\n"},
                     {"complex compact", 'g', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {1, 2}, {1, 3}, {2, 0});
                      },
                      "1x2 single array\n 1+2j 3       \n"},
                     {"complex scalar", 'g', 4,
                      [](EngineContext* c) {
                        // A complex scalar has its class in parentheses after a blank, unlike the
                        // bare suffix of a real one, so that it cannot run into the unit letter.
                        pushSingles(c, {1, 1}, {1}, {-2});
                      },
                      " 1-2j (single)\n"},
                     {"signs", '+', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {1, 3}, {1, 0, -1});
                      },
                      "1x3 single array\n+ +\n"},
                     {"empty", 'g', 4,
                      [](EngineContext* c) {
                        pushSingles(c, {0, 0}, {});
                      },
                      "0x0 single array\n []\n"},
                 });
}

// The column width follows from the type and not from the values: one blank plus the longest text
// the type can have. For int8 that is 1 + 4 ("-128") = 5, for uint8 4, int16 7, uint16 6, int32
// 12, uint32 11 and uint64 21. Only int64 has one more blank, 22 for its 20 characters.
TEST_F(DisplayTest, IntegerPages) {
  runCases(this, {
                     {"int8 matrix", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, false, {2, 2}, {1, -2, 3, 4});
                      },
                      "2x2 int8 array\n    1   -2\n    3    4\n"},
                     {"uint8 scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, true, {1, 1}, {200});
                      },
                      " 200uint8\n"},
                     {"int8 scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, false, {1, 1}, {5});
                      },
                      "    5int8\n"},
                     {"int16 row", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 2, false, {1, 2}, {-7, 300});
                      },
                      "1x2 int16 array\n     -7    300\n"},
                     {"uint16 row", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 2, true, {1, 2}, {65535, 0});
                      },
                      "1x2 uint16 array\n 65535     0\n"},
                     {"int32 scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 4, false, {1, 1}, {-2147483648LL});
                      },
                      " -2147483648int32\n"},
                     {"uint32 scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 4, true, {1, 1}, {4294967295LL});
                      },
                      " 4294967295uint32\n"},
                     {"int64 scalar", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 8, false, {1, 1}, {INT64_MIN});
                      },
                      "  -9223372036854775808int64\n"},
                     {"uint64 scalar", 'g', 4,
                      [](EngineContext* c) {
                        // All 64 bits of -1 are set, which is the largest uint64. It is passed
                        // this way because the helper takes signed values.
                        pushIntegers(c, 8, true, {1, 1}, {-1});
                      },
                      " 18446744073709551615uint64\n"},
                     // Integer pages look the same in every mode but '+'.
                     {"bank", 'F', 2,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, false, {1, 2}, {1, 2});
                      },
                      "1x2 int8 array\n    1    2\n"},
                     {"signs", '+', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, false, {1, 2}, {0, 5});
                      },
                      "1x2 int8 array\n +\n"},
                     {"signs leave a scalar", '+', 4,
                      [](EngineContext* c) {
                        // The '+' mode applies to integer arrays only; a 1-by-1 integer keeps its
                        // number and class suffix.
                        pushIntegers(c, 1, false, {1, 1}, {5});
                      },
                      "    5int8\n"},
                     {"empty", 'g', 4,
                      [](EngineContext* c) {
                        pushIntegers(c, 1, false, {0, 0}, {});
                      },
                      "0x0 int8 array\n []\n"},
                 });
}

// Logical and text values show no size heading as long as they are not empty and have two
// dimensions. A logical scalar is spelled out as a word, and a logical array uses one letter per
// element in columns 2 wide.
TEST_F(DisplayTest, LogicalAndCharPages) {
  runCases(this, {
                     {"true", 'g', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {1, 1}, {1});
                      },
                      "true\n"},
                     {"false", 'g', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {1, 1}, {0});
                      },
                      "false\n"},
                     {"row", 'g', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {1, 2}, {1, 0});
                      },
                      " T F\n"},
                     {"matrix", 'g', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {2, 2}, {1, 0, 0, 1});
                      },
                      " T F\n F T\n"},
                     {"signs", '+', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {1, 3}, {1, 0, 1});
                      },
                      "+ +\n"},
                     {"empty", 'g', 4,
                      [](EngineContext* c) {
                        pushLogicals(c, {0, 0}, {});
                      },
                      "0x0 logical array\n []\n"},
                     {"text", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushString(c, "abc"), stOk); }, "abc\n"},
                     {"text matrix", 'g', 4,
                      [](EngineContext* c) {
                        // Text is stored row by row, so the first three characters make the first
                        // line.
                        pushChars(c, {2, 3}, u"abcdef");
                      },
                      "abc\ndef\n"},
                     {"line feed", 'g', 4,
                      [](EngineContext* c) {
                        // A line feed inside the text is passed on as it is and breaks the row in
                        // two.
                        pushChars(c, {1, 3}, u"a\nb");
                      },
                      "a\nb\n"},
                     {"empty text", 'g', 4, [](EngineContext* c) { ASSERT_EQ(pushString(c, ""), stOk); }, " ''\n"},
                 });
}

TEST_F(DisplayTest, CharactersGoThroughTheCodec) {
  // Without a codec the low byte is written.
  pushChars(c, {1, 2}, u"\u00e9x");
  // U+00E9 has the low byte E9, which comes out as a single byte and is not valid UTF-8 by itself.
  EXPECT_EQ(show(), "\xe9x\n");
  setTextEncoding(c, 'u');
  // A character whose low byte is 10 is no line feed through a codec.
  pushChars(c, {1, 4}, u"\u00e9\u4e0a\U0001F600");
  // The three characters take 2, 3 and 4 bytes. The last one is stored as a surrogate pair, hence
  // 4 columns for 3 characters, and comes out right only if both halves are converted together.
  EXPECT_EQ(show(), "\xc3\xa9\xe4\xb8\x8a\xf0\x9f\x98\x80\n");
}

TEST_F(DisplayTest, DescriptorLinesAndPagesOfNdArrays) {
  // Three-dimensional arrays are shown page by page under their heading. With four dimensions, as
  // in the second value, the heading is all that is printed.
  settings('g', 4);
  pushDoubleArray(c, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(show(), "2x2x2 array\n(:,:,1) =\n     1     2\n     3     4\n(:,:,2) =\n     5     6\n     7     8\n");
  pushDoubleArray(c, {2, 2, 2, 2}, std::vector<double>(16, 1));
  EXPECT_EQ(show(), "2x2x2x2 array\n");
  pushIntegers(c, 1, false, {1, 2, 2}, {1, 2, 3, 4});
  EXPECT_EQ(show(), "1x2x2 int8 array\n(:,:,1) =\n    1    2\n(:,:,2) =\n    3    4\n");
  // A 1-by-1 page of an N-d integer array has no class suffix.
  pushIntegers(c, 2, true, {1, 1, 2}, {7, 8});
  EXPECT_EQ(show(), "1x1x2 uint16 array\n(:,:,1) =\n     7\n(:,:,2) =\n     8\n");
  pushSingles(c, {1, 1, 2}, {2.5, 1});
  // Each page picks its own format: 2.5 needs columns 10 wide, while the page holding 1 is a page
  // of integers and uses 6.
  EXPECT_EQ(show(), "1x1x2 single array\n(:,:,1) =\n       2.5\n(:,:,2) =\n     1\n");
  pushChars(c, {1, 2, 2}, u"abcd");
  EXPECT_EQ(show(), "1x2x2 char array\n(:,:,1) =\nab\n(:,:,2) =\ncd\n");
  pushLogicals(c, {1, 2, 2}, {1, 0, 0, 1});
  EXPECT_EQ(show(), "1x2x2 logical array\n(:,:,1) =\n T F\n(:,:,2) =\n F T\n");
  // Complex pages take their imaginary parts from the imaginary block.
  double* re = nullptr;
  double* im = nullptr;
  const int32_t dims[3] = {1, 1, 2};
  ASSERT_EQ(pushNewDoubleArray(c, 3, dims, &re, &im), stOk);
  // The second page has a zero imaginary part but still keeps the complex layout, with blanks
  // where the imaginary part would stand, because the array as a whole is complex.
  re[0] = 1, re[1] = 2, im[0] = 3, im[1] = 0;
  EXPECT_EQ(show(), "1x1x2 array\n(:,:,1) =\n   1 +  3j\n(:,:,2) =\n   2     \n");
  // Loose spacing: a blank line around the value and between the pages.
  settings('g', 4, true);
  pushDoubleArray(c, {1, 1, 2}, {1, 2});
  EXPECT_EQ(show(), "\n1x1x2 array\n(:,:,1) =\n     1\n\n(:,:,2) =\n     2\n\n");
}

TEST_F(DisplayTest, SizeClassText) {
  struct Case {
    int32_t type;
    bool isUnsigned, logical, isChar;
    std::vector<uint32_t> dims;
    const char* text;
  } cases[] = {
      {1, false, false, false, {2, 3}, "2x3 int8 array"},  {8, true, false, false, {4, 1}, "4x1 uint64 array"},
      {0, false, false, false, {2, 2, 3}, "2x2x3 array"},  {-1, false, false, false, {3, 4}, "3x4 single array"},
      {-2, false, false, false, {1, 1}, "1x1 cell array"}, {1, true, true, false, {0, 0}, "0x0 logical array"},
      {1, true, true, false, {1, 1}, "logical value"},     {2, true, false, true, {1, 40}, "1x40 char array"},
      {0, false, false, false, {1, 1}, "number"},          {3, false, false, false, {1, 2}, "1x2 ??? array"},
  };
  for (const Case& k : cases) {
    char buffer[64];
    int32_t pos = 0;
    // pos is both input and output: writing starts there and it is moved past the text. The check
    // reads exactly pos bytes and so does not depend on a closing zero.
    sizeClassText(buffer, int32_t(sizeof buffer), &pos, k.type, k.isUnsigned, k.logical, k.isChar,
                  int32_t(k.dims.size()), k.dims.data());
    EXPECT_EQ(std::string(buffer, size_t(pos)), k.text);
  }
  // Fewer than 20 bytes left: nothing; fewer than 10 before a dimension: "x...".
  char buffer[40];
  // 40 - 21 leaves 19 bytes, one below the minimum of 20, so neither the buffer position nor the
  // text may change.
  int32_t pos = 21;
  const uint32_t two[2] = {2, 3};
  sizeClassText(buffer, 40, &pos, 1, false, false, false, 2, two);
  EXPECT_EQ(pos, 21);
  pos = 0;
  // Four dimensions take 4 * 7 + 3 = 31 characters, which leaves 9 and is too few for a fifth, so
  // "x..." follows and brings the length to 35. Of " array" only " arr" still goes in, ending at
  // 39 of the 40 bytes.
  const uint32_t many[6] = {1000000, 2000000, 3000000, 4000000, 5, 6};
  sizeClassText(buffer, 40, &pos, 0, false, false, false, 6, many);
  EXPECT_EQ(std::string(buffer, size_t(pos)), "1000000x2000000x3000000x4000000x... arr");
}

// ---------------------------------------------------------------------------
// Lists, structures, cells and function values

TEST_F(DisplayTest, PlainListSummaries) {
  settings('g', 4);
  ASSERT_EQ(pushRow(c, {1}), stOk);
  ASSERT_EQ(pushString(c, "ab"), stOk);
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  // Takes the top three values as elements in the order they were pushed. In the summary scalars
  // and short texts appear with their contents, larger numeric arrays only with their kind and
  // size.
  ASSERT_EQ(makeList(c, 3, 0, nullptr, 0), stOk);
  EXPECT_EQ(show(), " {1,'ab',real 1x2}\n");

  ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), stOk);
  EXPECT_EQ(show(), " {}\n");

  // One of each kind of element.
  int32_t n = 0;
  // Counts the elements while pushing them, because makeList below has to be told how many values
  // to take. Each callback must push exactly one value, or the list would be built from the wrong
  // part of the stack.
  auto add = [&](std::function<void()> f) {
    f();
    ++n;
  };
  add([&] { ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), stOk); });  // {}
  add([&] {
    ASSERT_EQ(pushRow(c, {1}), stOk);
    ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  });                                                                                        // list
  add([&] { pushStruct(c, {{"a", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }}}); });           // struct
  add([&] { ASSERT_EQ(pushNewCellArray(c, 2, std::vector<int32_t>{1, 2}.data()), stOk); });  // cell
  add([&] {
    pushStruct(c, {{"x", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }}});
    makeObject(c, "point");
  });
  add([&] { pushInline(c); });
  add([&] { pushFunctionRef(c, "sin"); });
  add([&] { pushLogicals(c, {1, 1}, {1}); });
  add([&] { pushIntegers(c, 1, false, {1, 1}, {3}); });
  add([&] { pushIntegers(c, 1, true, {1, 1}, {200}); });
  add([&] { pushSingles(c, {1, 1}, {2.5}); });
  add([&] { pushSingles(c, {1, 1}, {1}, {2}); });
  add([&] { pushIntegers(c, 2, false, {2, 3}, {1, 2, 3, 4, 5, 6}); });
  // Texts of 40 and of 21 characters are both too long to be quoted and are reduced to their size,
  // unlike 'ab' above.
  add([&] { ASSERT_EQ(pushString(c, "0123456789012345678901234567890123456789"), stOk); });
  add([&] { ASSERT_EQ(pushString(c, "012345678901234567890"), stOk); });
  add([&] { pushLogicals(c, {2, 2}, {1, 0, 1, 0}); });
  add([&] { pushDoubleArray(c, {2, 2, 2}, std::vector<double>(8, 0)); });
  add([&] { pushSingles(c, {2, 2}, {1, 2, 3, 4}); });
  // Inside a list a token is summarised as "bin", although showValue refuses one that stands
  // alone.
  add([&] { ASSERT_EQ(pushToken(c, 5), stOk); });
  add([&] { ASSERT_EQ(pushMatrix(c, 3, 4, std::vector<double>(12, 1)), stOk); });
  add([&] { ASSERT_EQ(pushRow(c, {1, 2}, {3, 4}), stOk); });
  add([&] { ASSERT_EQ(pushEmpty(c), stOk); });
  add([&] { ASSERT_EQ(pushRow(c, {2.5}), stOk); });
  add([&] { ASSERT_EQ(pushRow(c, {1}, {-2}), stOk); });
  add([&] { ASSERT_EQ(pushString(c, ""), stOk); });
  ASSERT_EQ(makeList(c, n, 0, nullptr, 0), stOk);
  EXPECT_EQ(show(),
            " {{},list,struct,cell,point object,inline,@sin,true,3int8,200uint8,2.5single,1+2j (single),"
            "2x3 int16 array,1x40 char array,1x21 char array,2x2 logical array,2x2x2 array,2x2 array,bin,"
            "real 3x4,complex 1x2,[],2.5,1-2j,''}\n");
}

// Inside a list there is no integer form and no padding: with mode 'f' the value 1 becomes
// "1.0000", where a page of its own would show a plain 7 as "7". Mode 'g' still drops the zeros.
TEST_F(DisplayTest, ScalarsInsideListsHaveDigitsDecimals) {
  struct Case {
    char mode;
    int32_t digits;
    const char* text;
  } cases[] = {
      {'g', 4, " {1,0.5,1+2j}\n"},
      {'f', 4, " {1.0000,0.5000,1.0000+2.0000j}\n"},
      {'F', 2, " {1.00,0.50,1.00+2.00j}\n"},
      {'e', 4, " {1.0000e0,5.0000e-1,1.0000e0+2.0000e0j}\n"},
      {'+', 4, " {+,+,+}\n"},
  };
  for (const Case& k : cases) {
    settings(k.mode, k.digits);
    ASSERT_EQ(pushRow(c, {1}), stOk);
    ASSERT_EQ(pushRow(c, {0.5}), stOk);
    ASSERT_EQ(pushRow(c, {1}, {2}), stOk);
    ASSERT_EQ(makeList(c, 3, 0, nullptr, 0), stOk);
    EXPECT_EQ(show(), k.text) << k.mode;
  }
  settings('+', 4);
  ASSERT_EQ(pushRow(c, {0}), stOk);
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
  // Zero is a blank in this mode, so the braces enclose one space; an empty list has none between
  // them.
  EXPECT_EQ(show(), " { }\n");
}

TEST_F(DisplayTest, StructuresCellsAndObjects) {
  // Each field is shown on a line of its own, using the same short forms as list elements, so the
  // text is quoted here although it would not be if shown alone.
  auto pushAB = [&] {
    pushStruct(c, {{"a", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }},
                   {"b", [&] { ASSERT_EQ(pushString(c, "xyz"), stOk); }}});
  };
  settings('g', 4);
  pushAB();
  EXPECT_EQ(show(), "a: 1\nb: 'xyz'\n");
  settings('f', 4);
  pushAB();
  EXPECT_EQ(show(), "a: 1.0000\nb: 'xyz'\n");
  pushStruct(c, {});
  EXPECT_EQ(show(), " (empty struct)\n");

  const int32_t one3[2] = {1, 3};
  ASSERT_EQ(pushNewCellArray(c, 2, one3), stOk);
  EXPECT_EQ(show(), "1x3 cell array\n");
  // A single dimension of 1 is completed to 1x1.
  const int32_t one[1] = {1};
  ASSERT_EQ(pushNewCellArray(c, 1, one), stOk);
  EXPECT_EQ(show(), "1x1 cell array\n");
  const int32_t nd[3] = {2, 1, 3};
  ASSERT_EQ(pushNewCellArray(c, 3, nd), stOk);
  EXPECT_EQ(show(), "2x1x3 cell array\n");
  // An empty cell array is 0 x 0.
  ASSERT_EQ(pushNewCellArray(c, 0, nullptr), stOk);
  EXPECT_EQ(show(), "0x0 cell array\n");

  // An object shown directly (the opcodes never do): its class, then its fields.
  pushStruct(c, {{"x", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }}});
  makeObject(c, "point");
  // The field reads 1.0000 because mode 'f' from the earlier settings call still holds in this
  // test.
  EXPECT_EQ(show(), "point object\nx: 1.0000\n");

  pushFunctionRef(c, "cos");
  EXPECT_EQ(show(), "@cos\n");
  pushInline(c);
  EXPECT_EQ(show(), "<inline function>\n");
}

TEST_F(DisplayTest, ListsInASmallBufferAreOnlyNamed) {
  // Leave fewer than 100 free bytes above the value shown.
  auto fillUpTo = [&](int32_t freeUnits) {
    // One unit is 8 bytes. The same arithmetic in the large-row test turns 75 units into 608 free
    // bytes, that is 76 units, so the 11 asked for here leave 12 units or 96 bytes, just under the
    // limit of 100.
    const int32_t units = c->dataCapacity - c->dataTop - freeUnits - 1;
    double* r = nullptr;
    ASSERT_EQ(pushNewMatrix(c, 1, units, &r, nullptr), stOk);
  };
  struct Case {
    std::function<void()> push;
    const char* text;
  } cases[] = {
      {[&] {
         pushStruct(c, {{"a", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }}});
       },
       " struct\n"},
      {[&] {
         ASSERT_EQ(pushRow(c, {1}), stOk);
         ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), stOk);
       },
       " list\n"},
      {[&] {
         ASSERT_EQ(pushNewCellArray(c, 2, std::vector<int32_t>{1, 2}.data()), stOk);
       },
       " cell\n"},
      {[&] { pushStruct(c, {}); }, " (empty struct)\n"},
  };
  for (const Case& k : cases) {
    // Both stack marks are taken before anything is pushed, so the end of the loop can tell that
    // show() and the final drop removed the value and the filler completely.
    const int32_t base = c->descUsed;
    const int32_t top = c->dataTop;
    // Build the value first, then move it above a filler that leaves 11 units.
    k.push();
    // The value has to be built before the filler, as there would be no room for it afterwards.
    // Rolling the top two values then puts it back on top, where show() expects it.
    fillUpTo(11);
    rollValues(c, 2, 1);
    int32_t bytes = 0;
    freeDataSpace(c, &bytes, nullptr);
    ASSERT_LT(bytes, 100);
    EXPECT_EQ(show(), k.text);
    // show() has already popped the value, so the one dropped here is the filler.
    dropValues(c, 0, 1);
    EXPECT_EQ(c->descUsed, base);
    EXPECT_EQ(c->dataTop, top);
  }
}

// ---------------------------------------------------------------------------
// The name line, loose spacing and what cannot be shown

TEST_F(DisplayTest, NamedValuesAndLooseSpacing) {
  c->looseSpacing = 0;
  ASSERT_EQ(pushRow(c, {7}), stOk);
  host.clearOutput();
  ASSERT_EQ(showNamedValue(c, 99, 0, 1), stOk);
  EXPECT_EQ(host.text(1), "??? =\n     7\n");
  // Every output block is closed again.
  EXPECT_EQ(host.bufferingDepth, 0);

  c->looseSpacing = 1;
  ASSERT_EQ(pushRow(c, {7}), stOk);
  host.clearOutput();
  ASSERT_EQ(showNamedValue(c, 99, 0, 1), stOk);
  // Loose spacing adds a blank line before the name, one between the name and the value, and one
  // after the value.
  EXPECT_EQ(host.text(1), "\n??? =\n\n     7\n\n");
  c->looseSpacing = 0;

  // An object: the heading, then 43 so that its disp method runs; it stays.
  pushStruct(c, {{"x", [&] { ASSERT_EQ(pushRow(c, {1}), stOk); }}});
  makeObject(c, "point");
  host.clearOutput();
  const int32_t used = c->descUsed;
  // With 0 as the third argument an object is refused, but only after its heading has been
  // written. The object is still on the stack, and the call with 1 further down shows that same
  // object without pushing it again.
  EXPECT_EQ(showNamedValue(c, 99, 0, 1), stWrongTypeArg);
  EXPECT_EQ(host.text(1), "??? =\n");
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(host.bufferingDepth, 0);
  host.clearOutput();
  EXPECT_EQ(showNamedValue(c, 99, 1, 1), stOk);
  // No settings call was made in this test, so the field is shown in the format the context starts
  // with and reads 1, not 1.0000.
  EXPECT_EQ(host.text(1), "??? =\npoint object\nx: 1\n");
}

TEST_F(DisplayTest, VoidTokensAndForeignValues) {
  // Void: nothing, removed with pop.
  ASSERT_EQ(pushVoid(c), stOk);
  // Measured with the void value on the stack. Every later value also takes 3 units after the void
  // is gone, so finding descUsed equal to this mark again means that one value is still there.
  const int32_t used = c->descUsed;
  host.clearOutput();
  EXPECT_EQ(showValue(c, 1, true), stOk);
  EXPECT_EQ(c->descUsed, used - 3);
  EXPECT_EQ(host.text(1), "");
  // Tokens and extension blocks have no display: 43, the value stays.
  ASSERT_EQ(pushToken(c, 3), stOk);
  // Pop is asked for, yet a refused value must not be removed, so that the caller can still handle
  // it.
  EXPECT_EQ(showValue(c, 1, true), stWrongTypeArg);
  EXPECT_EQ(c->descUsed, used);
  dropValues(c, 0, 1);
  void* p = nullptr;
  ASSERT_EQ(pushTypedBlock(c, bkFirstExtension + 3, 8, &p), stOk);
  EXPECT_EQ(showValue(c, 1, false), stWrongTypeArg);
  // The output was last cleared before the void value, so this covers all three: neither the void,
  // the token nor the extension block wrote a byte.
  EXPECT_EQ(host.text(1), "");
  EXPECT_EQ(host.bufferingDepth, 0);
  dropValues(c, 0, 1);
  // Without pop the value stays after it was shown.
  ASSERT_EQ(pushRow(c, {1}), stOk);
  EXPECT_EQ(showValue(c, 1, false), stOk);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(host.text(1), "     1\n");
  dropValues(c, 0, 1);
}

TEST_F(DisplayTest, OtherDescriptors) {
  ByteDevice dev(c, 1);
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  ASSERT_EQ(showValue(c, dev.first, true), stOk);
  EXPECT_EQ(dev.at(dev.first).written, "     1     2\n");  // the device's own line end
  ASSERT_EQ(pushRow(c, {1}), stOk);
  const int32_t used = c->descUsed;
  // The descriptor lies beyond the device that was set up, and the call must fail before the value
  // is popped.
  EXPECT_EQ(showValue(c, dev.first + 7, true), stBadFileID);
  EXPECT_EQ(c->descUsed, used);  // the value stays
  dropValues(c, 0, 1);
}

// ---------------------------------------------------------------------------
// Bounded space and the break keys

TEST_F(DisplayTest, LargeRowsAreFlushedWithinTheFreeSpace) {
  // 600 free bytes above a 3 x 1000 matrix: every row is 6000 characters.
  std::vector<double> values(3000);
  // Single digits keep every column at 6 characters, which makes the length of a row easy to
  // foresee: 1000 * 6 plus the line end.
  for (size_t k = 0; k < values.size(); ++k) values[k] = double(k % 10);
  double* r = nullptr;
  // Leaves room for the 3000 elements and 75 units more. With the extra unit, 76 units of 8 bytes
  // stay free, the 608 that are checked below.
  const int32_t filler = c->dataCapacity - c->dataTop - 3000 - 75 - 1;
  ASSERT_EQ(pushNewMatrix(c, 1, filler, &r, nullptr), stOk);
  ASSERT_EQ(pushMatrix(c, 3, 1000, values), stOk);
  int32_t bytes = 0;
  freeDataSpace(c, &bytes, nullptr);
  ASSERT_EQ(bytes, 608);
  std::string expected;
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t k = 0; k < 1000; ++k) expected += "     " + std::to_string((row * 1000 + k) % 10);
    expected += "\n";
  }
  EXPECT_EQ(show(), expected);
  // No single write may be larger than the free space, so a row of 6001 bytes has to go out in at
  // least 10 pieces. The comparison above shows that the joins lose and repeat nothing.
  for (const WriteRecord& w : host.writes) EXPECT_LE(w.bytes.size(), 608u);
}

TEST(DisplayLarge, AMillionElementsWithinTheEngineBlock) {
  // The matrix alone needs 8,000,000 bytes, far more than the 1 MiB of the fixture's block, so
  // this test sets up an engine and host of its own.
  EngineBlock e(80 << 20);
  TestHost host(e.ctx);
  EngineContext* c = e.ctx;
  double* r = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1000, 1000, &r, nullptr), stOk);
  for (int32_t k = 0; k < 1000000; ++k) r[k] = double(k % 7);
  const int32_t top = c->dataTop;
  const int32_t used = c->descUsed;
  // Read before the display starts, as this is the bound that every write is held to at the end.
  int32_t bytes = 0;
  freeDataSpace(c, &bytes, nullptr);
  ASSERT_EQ(showValue(c, 1, false), stOk);
  // Any working space the display takes above the matrix must be given back, and without pop the
  // matrix itself stays.
  EXPECT_EQ(c->dataTop, top);
  EXPECT_EQ(c->descUsed, used);
  const std::string text = host.text(1);
  ASSERT_EQ(text.size(), size_t(1000 * (6000 + 1)));
  EXPECT_EQ(text.substr(0, 12), "     0     1");
  // The second row starts after 6000 characters and a line end. Its first elements are 1000 % 7 =
  // 6 and 1001 % 7 = 0, which shows that elements are taken row by row.
  EXPECT_EQ(text.substr(6001, 12), "     6     0");  // element 1000 is 1000 % 7
  for (const WriteRecord& w : host.writes) EXPECT_LE(w.bytes.size(), size_t(bytes));
}

// Stands in for the break keys: it counts the polls and answers true from the answerAt-th one on.
// poll is static and gets the object through the void pointer, since the engine takes a plain
// function and an argument.
struct Breaker {
  int32_t polls = 0;
  int32_t answerAt = 0;
  static bool poll(void* self) {
    auto* b = static_cast<Breaker*>(self);
    return ++b->polls >= b->answerAt;
  }
};

TEST_F(DisplayTest, TheBreakKeysStopTheDisplay) {
  Breaker b;
  b.answerAt = 2;
  setAbortPoll(c, &Breaker::poll, &b);
  ASSERT_EQ(pushMatrix(c, 3, 1, {1, 2, 3}), stOk);
  const int32_t used = c->descUsed;
  host.clearOutput();
  EXPECT_EQ(showValue(c, 1, true), stHalted);
  EXPECT_EQ(c->descUsed, used);  // the value stays
  // Two rows come out when the second poll stops the display, and the third is missing. What was
  // already formatted still reaches the output, and the output block is closed despite the early
  // end.
  EXPECT_EQ(host.text(1), "     1\n     2\n");
  EXPECT_EQ(host.bufferingDepth, 0);
  // The engine holds a pointer to b, which goes out of scope before the fixture is torn down, so
  // the poll has to be removed first.
  setAbortPoll(c, nullptr, nullptr);
  dropValues(c, 0, 1);
}

// ---------------------------------------------------------------------------
// format

TEST_F(DisplayTest, FormatWords) {
  // The first word sets the digits (short 4, long 15, bank 2) and a default mode, and a second
  // word e or g replaces only the mode. After "+" the second word is accepted but has no effect.
  // No words at all mean the same as "short".
  struct Case {
    std::vector<const char*> words;
    char mode;
    int32_t digits;
  } cases[] = {
      {{}, 'f', 4},         {{"short"}, 'f', 4},      {{"long"}, 'f', 15},      {{"bank"}, 'F', 2},
      {{"+"}, '+', 4},      {{"short", "e"}, 'e', 4}, {{"long", "g"}, 'g', 15}, {{"bank", "e"}, 'e', 2},
      {{"+", "g"}, '+', 4},
  };
  for (const Case& k : cases) {
    // Mode 'x' and 9 digits are results no case expects, so a field that format failed to set
    // would be noticed. Loose spacing and unit 'i' likewise differ from the usual test settings,
    // to show that they are not reset.
    settings('x', 9, true, 'i');
    const int32_t used = c->descUsed;
    ASSERT_EQ(format(k.words), stOk);
    EXPECT_EQ(c->descUsed, used);
    EXPECT_EQ(c->displayMode, k.mode);
    EXPECT_EQ(c->displayDigits, k.digits);
    EXPECT_EQ(c->looseSpacing, 1);  // spacing and unit are left alone
    EXPECT_EQ(c->imaginaryUnit, 'i');
  }
  // These words work the other way round: each changes only the spacing or the unit, and mode and
  // digits must still be 'g' and 4 at the end.
  settings('g', 4);
  ASSERT_EQ(format({"loose"}), stOk);
  EXPECT_EQ(c->looseSpacing, 1);
  ASSERT_EQ(format({"compact"}), stOk);
  EXPECT_EQ(c->looseSpacing, 0);
  ASSERT_EQ(format({"i"}), stOk);
  EXPECT_EQ(c->imaginaryUnit, 'i');
  ASSERT_EQ(format({"j"}), stOk);
  EXPECT_EQ(c->imaginaryUnit, 'j');
  EXPECT_EQ(c->displayMode, 'g');
  EXPECT_EQ(c->displayDigits, 4);
}

TEST_F(DisplayTest, FormatRefusals) {
  struct Case {
    // Words are case-sensitive and must match in full. The spacing and unit words take no second
    // word, the second word can only be e or g, and neither of these may come first.
    std::vector<const char*> words;
  } cases[] = {
      {{"Long"}},
      {{"medium"}},
      {{""}},
      {{"compact", "e"}},
      {{"loose", "g"}},
      {{"i", "e"}},
      {{"long", "f"}},
      {{"long", "ee"}},
      {{"long", ""}},
      {{"e", "g"}},
      {{"averyveryverylongword"}},
  };
  for (const Case& k : cases) {
    settings('g', 4);
    const int32_t used = c->descUsed;
    EXPECT_EQ(format(k.words), stUnknownOpt) << k.words[0];
    // A refused command leaves its arguments in place, 3 units for each word, and must not have
    // changed a setting on the way. The drop at the end of the loop restores the stack for the
    // next case.
    EXPECT_EQ(c->descUsed, used + 3 * int32_t(k.words.size()));  // the words stay
    EXPECT_EQ(c->displayMode, 'g');
    EXPECT_EQ(c->displayDigits, 4);
    dropValues(c, 0, int32_t(k.words.size()));
  }
  ASSERT_EQ(pushRow(c, {1}), stOk);
  EXPECT_EQ(opFormat(c, 1), stWrongType);
  ASSERT_EQ(pushString(c, "long"), stOk);
  // The number refused just before is still on the stack and now serves as the first word, with
  // "long" as the second. A valid last word does not make up for it, and both values remain to be
  // dropped.
  EXPECT_EQ(opFormat(c, 2), stWrongType);
  dropValues(c, 0, 2);
}

}  // namespace
