/*
 * Checks that a value on the engine's stack can be written out as an array of doubles and rebuilt
 * from it unchanged, and that forms which do not fit or are inconsistent are refused. A form holds
 * the three descriptor words as ordinary numbers, then the data units as raw 64-bit patterns, one
 * per slot. The usual path is to push a value, snapshot it, serialise it, drop it, deserialise the
 * form and compare snapshots. The failure tests also compare the used counts of the descriptor and
 * data stacks before and after, since a refused form must leave both as they were.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/serialize.h"
#include "engine/text.h"
#include "engine_fixture.h"

namespace {

using Slots = std::vector<double>;

// GoogleTest builds a new fixture object for each test, so the stacks and the name pool start
// afresh. The absolute checks on descUsed and on name offsets rely on this.
class SerializeTest : public ::testing::Test {
 protected:
  // Must stay declared before c, because members are initialised in declaration order and c is
  // read from e.
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;

  // Descriptor words and data units of the value at depth.
  std::vector<uint64_t> snapshot(int32_t depth = 0) {
    ValueHeader* h;
    uint64_t* d;
    locateValue(c, depth, &h, &d);
    // Going through uint32_t stops sign extension: a word of -12345 is stored as 4294954951 rather
    // than with its upper 32 bits set.
    std::vector<uint64_t> v{uint64_t(uint32_t(h->flags)), uint64_t(uint32_t(h->w1)), uint64_t(uint32_t(h->w2))};
    v.insert(v.end(), d, d + valueUnits(*h));
    return v;
  }
  Slots serialize(int32_t depth = 0) {
    int32_t n = 0;
    // EXPECT is used here because ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(serializedSize(c, depth, &n), 0);
    // The -1.0 fill makes a slot that serializeValue leaves unwritten show up in the comparisons,
    // where a zero could pass for a real result.
    Slots s(size_t(n), -1.0);
    EXPECT_EQ(serializeValue(c, depth, s.data()), 0);
    return s;
  }
  // Compares slots by their bits. A data slot can hold any pattern, and one that happens to be a
  // NaN would compare unequal to itself as a double.
  uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  }
  void setBits(Slots& s, size_t slot, uint64_t bits) { std::memcpy(&s[slot], &bits, 8); }
  // The int32 word k of the data (slots 3 on) of a serialised form.
  void setWord(Slots& s, size_t k, int32_t v) { std::memcpy(reinterpret_cast<char*>(&s[3]) + 4 * k, &v, 4); }
  void pushDims(std::initializer_list<int32_t> dims, int32_t esize, int32_t isUnsigned) {
    void* p;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on without the value.
    ASSERT_EQ(pushNewTypedArray(c, int32_t(dims.size()), std::data(dims), esize, isUnsigned, &p), 0);
    auto* b = static_cast<uint8_t*>(p);
    // The count covers whole units after the array header, so padding is filled too: a 2 x 3 array
    // of one-byte elements gets 8 bytes, not 6. Snapshots compare those padding bytes as well. An
    // array with no elements gets none.
    const int64_t bytes = 8 * valueUnits(*valueHeaderAt(c, 0)) - 8 * arrayHeaderUnits(int32_t(dims.size()));
    for (int64_t i = 0; i < bytes; ++i) b[i] = uint8_t(37 * i + 11);
  }
  void pushListOf(std::initializer_list<double> xs, const char* name = nullptr) {
    for (double x : xs) ASSERT_EQ(pushRealScalar(c, x), 0);
    // makeList replaces the pushed numbers with one list, so a single dropValues removes the
    // result. Without a name the length passed is 0.
    ASSERT_EQ(makeList(c, int32_t(xs.size()), 0, name, name ? int32_t(std::strlen(name)) : 0), 0);
  }
};

TEST_F(SerializeTest, SlotLayout) {
  struct Case {
    std::function<void()> push;
    Slots slots;
  } cases[] = {
      {[&] { ASSERT_EQ(pushRealScalar(c, 2.5), 0); }, {0, 1, 1, 2.5}},
      {[&] { ASSERT_EQ(pushEmpty(c), 0); }, {0, 0, 0}},
      {[&] { ASSERT_EQ(pushToken(c, 7), 0); }, {32, 0, 7}},
      {[&] { ASSERT_EQ(pushVoid(c), 0); }, {16, 0, 0}},
      {[&] { ASSERT_EQ(pushComplexScalar(c, 1, -2), 0); }, {1, 1, 1, 1, -2}},
  };
  for (const Case& k : cases) {
    k.push();
    EXPECT_EQ(serialize(), k.slots);
    dropValues(c, 0, 1);
  }

  // A 1 x 3 char array: header {2, 3, 4}, a 2-unit ArrayHeader and one unit of characters.
  ASSERT_EQ(pushText(c, -1, "abc"), 0);
  const auto before = snapshot();
  // Three descriptor words and three data units give six slots. The first three are read as
  // numbers and the rest as bits, at the same indices as in the snapshot.
  Slots s = serialize();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 3);
  EXPECT_EQ(s[2], 4);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(s[3 + i]), before[3 + i]) << "bit for bit";
  ASSERT_EQ(deserializeValue(c, s.data()), 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshot(1), before) << "the original stays";

  // The text and its rebuilt copy occupy depths 0 and 1, so depth 2 is the first one with nothing
  // in it.
  EXPECT_EQ(serializedSize(c, 2, nullptr), 51) << "no value at that depth";
}

TEST_F(SerializeTest, EveryValueFormRoundTrips) {
  // The class name has to be in the pool before the "object" form is rebuilt, since a list whose
  // class offset matches no pooled name is refused.
  const int32_t pointClass = [&] {
    int32_t o;
    EXPECT_EQ(poolName(c, "point", 5, 32, &o), 0);
    return o;
  }();
  struct Form {
    const char* what;
    std::function<void()> push;
  } forms[] = {
      {"real matrix",
       [&] {
         double* re;
         ASSERT_EQ(pushNewMatrix(c, 2, 3, &re, nullptr), 0);
         for (int i = 0; i < 6; ++i) re[i] = 0.1 * i - 0.25;
       }},
      {"complex matrix",
       [&] {
         double *re, *im;
         ASSERT_EQ(pushNewMatrix(c, 2, 2, &re, &im), 0);
         for (int i = 0; i < 4; ++i) re[i] = i, im[i] = -i - 0.5;
       }},
      {"int8",
       [&] {
         pushDims({2, 3}, 1, 0);
       }},
      {"uint8",
       [&] {
         pushDims({3, 1}, 1, 1);
       }},
      {"int16",
       [&] {
         pushDims({1, 5}, 2, 0);
       }},
      {"uint16",
       [&] {
         pushDims({2, 2, 2}, 2, 1);
       }},
      {"int32",
       [&] {
         pushDims({3, 3}, 4, 0);
       }},
      {"uint32",
       [&] {
         pushDims({1, 1}, 4, 1);
       }},
      {"int64",
       [&] {
         pushDims({2, 1}, 8, 0);
       }},
      {"uint64",
       [&] {
         // A zero dimension leaves no elements, so this form carries only the array header as
         // data.
         pushDims({0, 4}, 8, 1);
       }},
      {"single",
       [&] {
         float* re;
         const int32_t d[2] = {1, 5};
         ASSERT_EQ(pushNewSingleArray(c, 2, d, &re, nullptr), 0);
         for (int i = 0; i < 5; ++i) re[i] = 1.5f * i;
       }},
      {"complex single",
       [&] {
         float *re, *im;
         const int32_t d[2] = {2, 2};
         ASSERT_EQ(pushNewSingleArray(c, 2, d, &re, &im), 0);
         for (int i = 0; i < 4; ++i) re[i] = float(i), im[i] = float(-i);
       }},
      {"N-d double",
       [&] {
         double* re;
         const int32_t d[3] = {2, 2, 2};
         ASSERT_EQ(pushNewDoubleArray(c, 3, d, &re, nullptr), 0);
         for (int i = 0; i < 8; ++i) re[i] = i * i;
       }},
      {"N-d complex double",
       [&] {
         double *re, *im;
         const int32_t d[3] = {1, 2, 3};
         ASSERT_EQ(pushNewDoubleArray(c, 3, d, &re, &im), 0);
         for (int i = 0; i < 6; ++i) re[i] = i, im[i] = 2 * i;
       }},
      {"char", [&] { ASSERT_EQ(pushText(c, -1, "hello"), 0); }},
      {"logical",
       [&] {
         uint8_t* p;
         const int32_t d[2] = {1, 3};
         ASSERT_EQ(pushNewLogicalArray(c, 2, d, &p), 0);
         p[0] = 1, p[1] = 0, p[2] = 1;
       }},
      {"plain list",
       [&] {
         pushListOf({1, 2, 3});
       }},
      {"empty list", [&] { ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0); }},
      {"structure",
       [&] {
         ASSERT_EQ(makeList(c, 0, 0, "", 0), 0);
         ASSERT_EQ(pushText(c, -1, "v"), 0);
         // With 1 as the third argument, makeList adds the top value to the list beneath it. The
         // whole sequence therefore still leaves one value, as the loop below expects.
         ASSERT_EQ(makeList(c, 1, 1, "name", 4), 0);
         ASSERT_EQ(pushRealScalar(c, 3), 0);
         ASSERT_EQ(makeList(c, 1, 1, "n", 1), 0);
       }},
      {"cell",
       [&] {
         pushListOf({1, 2, 3, 4, 5, 6});
         const int32_t d[3] = {1, 2, 3};
         ASSERT_EQ(setCellArrayDims(c, 3, d), 0);
       }},
      {"empty cell", [&] { ASSERT_EQ(pushNewCellArray(c, 0, nullptr), 0); }},
      {"nested",
       [&] {
         pushListOf({1});
         pushListOf({2});
         // Applies only to the list holding 2, which becomes a 1 x 1 cell. That cell, the plain
         // list and the text then go into a named list, which joins a token in the outer list.
         const int32_t d[2] = {1, 1};
         ASSERT_EQ(setCellArrayDims(c, 2, d), 0);
         ASSERT_EQ(pushText(c, -1, "x"), 0);
         ASSERT_EQ(makeList(c, 3, 0, "f", 1), 0);
         ASSERT_EQ(pushToken(c, 3), 0);
         ASSERT_EQ(makeList(c, 2, 0, nullptr, 0), 0);
       }},
      {"object",
       [&] {
         pushListOf({4, 5}, "x");
         // Turns a plain list into an object by hand: for a list, a negative w2 is the pool offset
         // of its class name.
         valueHeaderAt(c, 0)->w2 = pointClass;
       }},
      {"inline function",
       [&] {
         void* p;
         ASSERT_EQ(pushTypedBlock(c, bkInlineFunction, 13, &p), 0);
         // The first number counts the 16-bit words before the source length, here two, and the
         // last is that length. The 8 bytes of head and 5 characters make up the 13 bytes
         // requested.
         const uint16_t head[] = {2, 0x1111, 0x2222, 5};
         std::memcpy(p, head, sizeof head);
         std::memcpy(static_cast<char*>(p) + 8, "x + 1", 5);
       }},
      {"function reference",
       [&] {
         void* p;
         ASSERT_EQ(pushTypedBlock(c, bkFunctionRef, 8, &p), 0);
         // The leading 3 is the length of "sin", without the terminating zero that is copied after
         // it.
         const int16_t head[] = {3, 0};
         std::memcpy(p, head, sizeof head);
         std::memcpy(static_cast<char*>(p) + 4, "sin", 4);
       }},
      {"extension block",
       [&] {
         void* p;
         ASSERT_EQ(pushTypedBlock(c, 6 + 128 + 2, 20, &p), 0);
         std::memset(p, 0x5C, 20);
       }},
      {"token", [&] { ASSERT_EQ(pushToken(c, -12345), 0); }},
      {"void", [&] { ASSERT_EQ(pushVoid(c), 0); }},
      {"empty", [&] { ASSERT_EQ(pushEmpty(c), 0); }},
  };
  ASSERT_EQ(pushRealScalar(c, 99), 0);  // something below, to see nothing else moves
  for (const Form& f : forms) {
    f.push();
    const auto before = snapshot();
    const Slots s = serialize();
    // Has to hold before the form is used: each descriptor word and each data unit takes exactly
    // one slot.
    ASSERT_EQ(s.size(), before.size()) << f.what;
    dropValues(c, 0, 1);
    // Read after the drop, so the growth measured below belongs to the rebuilt value alone: 3
    // descriptor words, plus 6 data units for the 2 x 3 real matrix.
    const int32_t used = c->descUsed, t = c->dataTop;
    ASSERT_EQ(deserializeValue(c, s.data()), 0) << f.what;
    EXPECT_EQ(snapshot(), before) << f.what;
    EXPECT_EQ(c->descUsed, used + 3) << f.what;
    EXPECT_EQ(c->dataTop, t + int32_t(before.size()) - 3) << f.what;
    dropValues(c, 0, 1);
  }
  EXPECT_EQ(scalarAt(c, 0), 99);
  EXPECT_EQ(c->descUsed, 3);

  // What comes back is the value itself: its elements read as before.
  pushListOf({7, 8});
  const Slots s = serialize();
  dropValues(c, 0, 1);
  ASSERT_EQ(deserializeValue(c, s.data()), 0);
  // Elements count from 1, so element 2 of {7, 8} is 8. It is pushed on top of the list and read
  // at depth 0.
  ASSERT_EQ(pushListElement(c, 0, 2), 0);
  EXPECT_EQ(scalarAt(c, 0), 8);
}

TEST_F(SerializeTest, RoomOnTheStacks) {
  double* re;
  ASSERT_EQ(pushNewMatrix(c, 1, 10, &re, nullptr), 0);
  for (int i = 0; i < 10; ++i) re[i] = i;
  const Slots s = serialize();
  dropValues(c, 0, 1);
  // Fill the data stack so that one unit is missing.
  const int32_t fill = c->dataCapacity - c->dataTop - 9;
  // Leaves 9 free units where the form needs 10, so the data stack is what runs out, reported as
  // 3. Filling one unit less below leaves exactly 10.
  ASSERT_EQ(pushNewMatrix(c, 1, fill, &re, nullptr), 0);
  const int32_t used = c->descUsed, t = c->dataTop;
  EXPECT_EQ(deserializeValue(c, s.data()), 3);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, t);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushNewMatrix(c, 1, fill - 1, &re, nullptr), 0);
  EXPECT_EQ(deserializeValue(c, s.data()), 0) << "exactly enough";
  dropValues(c, 0, 2);

  // An empty value needs no data units, so only the descriptor stack can refuse it, reported as 1.
  const Slots empty{0, 0, 0};
  const int32_t saved = c->descUsed;
  c->descUsed = c->descCapacity - 2;  // used + 3 exceeds the capacity
  EXPECT_EQ(deserializeValue(c, empty.data()), 1);
  EXPECT_EQ(c->descUsed, c->descCapacity - 2);
  c->descUsed = c->descCapacity - 3;
  EXPECT_EQ(deserializeValue(c, empty.data()), 0);
  // The count was raised without pushing anything, so it must be put back before anything treats
  // those words as values.
  c->descUsed = saved;
}

TEST_F(SerializeTest, MalformedFormsAreRefused) {
  int32_t x;
  ASSERT_EQ(poolName(c, "x", 1, 32, &x), 0);
  // The name cases below depend on this offset: -1 then falls inside the entry for "x", and -3
  // matches no pooled name. Pooling another name first would shift the entry and change what they
  // test.
  ASSERT_EQ(x, -2);
  // Each case mutates a valid serialised form.
  struct Case {
    const char* what;
    std::function<void()> push;
    // Edits the header slots directly or the data through setWord. Rows and columns are made
    // negative together in one case because -1 times -1 gives a believable count of 1, which a
    // check on the product alone would accept.
    std::function<void(Slots&)> spoil;
  } cases[] = {
      {"typed and complex",
       [&] {
         pushDims({1, 2}, 1, 0);
       },
       [](Slots& s) { s[0] = 3; }},
      {"reference",
       [&] {
         pushDims({1, 2}, 1, 0);
       },
       [](Slots& s) { s[0] = 8; }},
      {"loop counter bits", [&] { ASSERT_EQ(pushRealScalar(c, 1), 0); }, [](Slots& s) { s[0] = 64; }},
      {"unknown flags", [&] { ASSERT_EQ(pushRealScalar(c, 1), 0); }, [](Slots& s) { s[0] = -1; }},
      {"negative rows", [&] { ASSERT_EQ(pushRealScalar(c, 1), 0); }, [](Slots& s) { s[1] = -1, s[2] = -1; }},
      {"negative columns", [&] { ASSERT_EQ(pushEmpty(c), 0); }, [](Slots& s) { s[2] = -3; }},
      {"rows past the stack", [&] { ASSERT_EQ(pushEmpty(c), 0); },
       [&](Slots& s) { s[1] = 1, s[2] = c->dataCapacity + 1.0; }},
      {"units past the stack",
       [&] {
         pushDims({1, 2}, 1, 0);
       },
       [&](Slots& s) { s[1] = c->dataCapacity + 1.0; }},
      {"negative units",
       [&] {
         pushDims({1, 2}, 1, 0);
       },
       [](Slots& s) { s[1] = -2; }},
      {"kind 0",
       [&] {
         pushDims({1, 2}, 1, 0);
       },
       [](Slots& s) { s[2] = 0; }},
      {"void with data", [&] { ASSERT_EQ(pushVoid(c), 0); }, [](Slots& s) { s[1] = 1; }},
      {"token with data", [&] { ASSERT_EQ(pushToken(c, 1), 0); }, [](Slots& s) { s[1] = 1; }},
      {"one dimension",
       [&] {
         // Array data begins with the class in word 0 and the number of dimensions in word 1,
         // followed by the dimensions themselves.
         pushDims({2, 3}, 1, 0);
       },
       [&](Slots& s) { setWord(s, 1, 1); }},
      {"17 dimensions",
       [&] {
         pushDims({2, 3}, 1, 0);
       },
       [&](Slots& s) { setWord(s, 1, 17); }},
      {"unknown class",
       [&] {
         pushDims({2, 3}, 1, 0);
       },
       [&](Slots& s) { setWord(s, 0, 3); }},
      {"elements past the block",
       [&] {
         // Word 3 is the second dimension, so 2 x 3 becomes 2 x 300: 600 one-byte elements claimed
         // in a block with 8 bytes for them.
         pushDims({2, 3}, 1, 0);
       },
       [&](Slots& s) { setWord(s, 3, 300); }},
      {"header past the block",
       [&] {
         // With 16 dimensions the header alone needs 18 words, or 9 units, but the block has only
         // 3.
         pushDims({1, 1}, 1, 0);
       },
       [&](Slots& s) { setWord(s, 1, 16); }},
      {"char of another class", [&] { ASSERT_EQ(pushText(c, -1, "ab"), 0); }, [&](Slots& s) { setWord(s, 0, 4); }},
      {"logical of another class", [&] { ASSERT_EQ(pushLogicalScalar(c, 1), 0); },
       [&](Slots& s) { setWord(s, 0, 130); }},
      {"inline source past the block",
       [&] {
         void* p;
         ASSERT_EQ(pushTypedBlock(c, bkInlineFunction, 8, &p), 0);
         // One word precedes the length, so the source starts at byte 6 and its 2 bytes end the
         // 8-byte block exactly. Raising the length to 9 would take it to byte 15.
         const uint16_t w[] = {1, 0, 2, 0};
         std::memcpy(p, w, 8);
       },
       [&](Slots& s) { setWord(s, 1, 9); }},
      {"function name length negative",
       [&] {
         void* p;
         ASSERT_EQ(pushTypedBlock(c, bkFunctionRef, 8, &p), 0);
         std::memcpy(p, "\x01\x00\x00\x00x", 6);
       },
       [&](Slots& s) { setWord(s, 0, -1); }},
      {"element past its list",
       [&] {
         // A list element is a header of four words (flags, w1, w2 and name offset) followed by
         // its data. The first scalar fills words 0 to 5, so word 6 + 2 is the second one's column
         // count, and 2 columns need a unit the list does not have.
         pushListOf({1, 2});
       },
       [&](Slots& s) { setWord(s, 6 + 2, 2); }},
      {"list longer than its elements", [&] { pushListOf({1}); }, [&](Slots& s) { s[1] = 4, s.push_back(0); }},
      {"element name inside an entry", [&] { pushListOf({1}, "x"); }, [&](Slots& s) { setWord(s, 3, -1); }},
      {"element name positive", [&] { pushListOf({1}, "x"); }, [&](Slots& s) { setWord(s, 3, 4); }},
      {"element name past the pool", [&] { pushListOf({1}, "x"); }, [&](Slots& s) { setWord(s, 3, -40); }},
      {"list kind 5", [&] { pushListOf({1}); }, [](Slots& s) { s[2] = 5; }},
      {"class name not pooled", [&] { pushListOf({1}, "x"); }, [](Slots& s) { s[2] = -3; }},
      {"cell without dimensions",
       [&] {
         pushListOf({1, 2});
       },
       [](Slots& s) { s[2] = 2; }},
      {"cell dimensions for other count",
       [&] {
         ASSERT_EQ(pushNewCellArray(c, 2, std::data({2, 2})), 0);
       },
       [&](Slots& s) { setWord(s, 8, 1), setWord(s, 9, 3); }},
      {"reference element", [&] { pushListOf({1}); }, [&](Slots& s) { setWord(s, 0, 8); }},
      {"bad element of a nested list",
       [&] {
         // Words 0 to 3 describe the inner list and word 4 starts its scalar's header, so 4 + 2 is
         // that scalar's column count. The error is found only if the check descends into nested
         // lists.
         pushListOf({1});
         ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
       },
       [&](Slots& s) { setWord(s, 4 + 2, -5); }},
  };
  ASSERT_EQ(pushRealScalar(c, 42), 0);
  for (const Case& k : cases) {
    k.push();
    Slots s = serialize();
    dropValues(c, 0, 1);
    ASSERT_EQ(deserializeValue(c, s.data()), 0) << k.what << ": the form is good before it is spoilt";
    dropValues(c, 0, 1);
    k.spoil(s);
    const int32_t used = c->descUsed, t = c->dataTop;
    // The call is given no slot count, so the form's length can come only from its own header. A
    // bad size has to be refused before the data it claims is read.
    EXPECT_EQ(deserializeValue(c, s.data()), 51) << k.what;
    EXPECT_EQ(c->descUsed, used) << k.what;
    EXPECT_EQ(c->dataTop, t) << k.what;
  }
  EXPECT_EQ(scalarAt(c, 0), 42);
  EXPECT_EQ(deserializeValue(c, nullptr), 51);
}

TEST_F(SerializeTest, DeeplyNestedLists) {
  ASSERT_EQ(makeList(c, 0, 0, nullptr, 0), 0);
  // The empty list is level 1 and each pass wraps it once more, so 1023 passes give 1024 levels.
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
  Slots s = serialize();
  dropValues(c, 0, 1);
  ASSERT_EQ(deserializeValue(c, s.data()), 0) << "1024 levels are checked";
  // Wraps the value just rebuilt to make 1025 levels. Serialising it still succeeds; the depth
  // limit applies when the form is read back.
  ASSERT_EQ(makeList(c, 1, 0, nullptr, 0), 0);
  s = serialize();
  dropValues(c, 0, 1);
  EXPECT_EQ(deserializeValue(c, s.data()), 51) << "deeper nesting is refused";
  EXPECT_EQ(c->descUsed, 0);
}

}  // namespace
