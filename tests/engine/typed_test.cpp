/*
 * Tests the reading, unifying and converting of typed arrays on the engine's value stack. The
 * fixture's push helpers build values on top of the stack, a call under test reads or changes them
 * by depth (0 is the top), and the reader helpers copy the elements back for comparison. Since all
 * of this goes through one context, a push shifts the depth of what lies below it, and the tests
 * drop values between steps to keep depths and unit counts known. Expected results are mostly
 * tables with worked wrap-around, saturation and size figures. Statuses such as 0, 3, 20, 42 and
 * 43 are compared as plain numbers.
 */
#include "engine/typed.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The classes of the unification rule; chars and logicals have their own
// block kinds.
enum TestClass { tcDouble, tcSingle, tcI8, tcI16, tcI32, tcI64, tcU8, tcU16, tcU32, tcU64, tcChar, tcLogical };
// Indexed by TestClass. The enum order is also the row and column order of kPairResult and the
// index into kSample and the size table in wrapped, so a class added or moved must change in all
// of them.
const char* const kClassNames[] = {"double", "single", "int8",   "int16",  "int32", "int64",
                                   "uint8",  "uint16", "uint32", "uint64", "char",  "logical"};

// Fixture with a fresh engine for each test. The push helpers return void because they use ASSERT
// macros. A failed ASSERT leaves only the helper, so the calling test runs on unless it wraps the
// call in ASSERT_NO_FATAL_FAILURE.
class TypedTest : public ::testing::Test {
 protected:
  EngineBlock e{64 * 1024};
  // Must stay below e: members are initialized in the order of declaration, and this one reads
  // e.ctx.
  EngineContext* c = e.ctx;

  // The header is returned as a copy, so it keeps its values while the stack changes. The pointer
  // from words refers to the live data and has to be fetched again after a value moves.
  ValueHeader top(int32_t depth = 0) { return *valueHeaderAt(c, depth); }
  uint32_t* words(int32_t depth = 0) { return reinterpret_cast<uint32_t*>(valueDataAt(c, depth)); }

  // A non-empty im is what makes the array complex. The vectors may be shorter than the dims ask
  // for: {2, 3, 2} with an empty re pushes 12 elements and writes none of them, which is enough
  // for tests that look at the shape alone.
  void pushDoubleNd(std::vector<int32_t> dims, std::vector<double> re, std::vector<double> im = {}) {
    double *pr, *pi = nullptr;
    ASSERT_EQ(pushNewDoubleArray(c, int32_t(dims.size()), dims.data(), &pr, im.empty() ? nullptr : &pi), 0);
    for (size_t i = 0; i < re.size(); ++i) pr[i] = re[i];
    for (size_t i = 0; i < im.size(); ++i) pi[i] = im[i];
  }
  void pushSingles(std::vector<int32_t> dims, std::vector<float> re, std::vector<float> im = {}) {
    float *pr, *pi = nullptr;
    ASSERT_EQ(pushNewSingleArray(c, int32_t(dims.size()), dims.data(), &pr, im.empty() ? nullptr : &pi), 0);
    for (size_t i = 0; i < re.size(); ++i) pr[i] = re[i];
    for (size_t i = 0; i < im.size(); ++i) pi[i] = im[i];
  }
  // Integer-class array; values are stored by their low bytes.
  void pushInts(int32_t size, bool uns, std::vector<int32_t> dims, std::vector<int64_t> v) {
    void* p;
    ASSERT_EQ(pushNewTypedArray(c, int32_t(dims.size()), dims.data(), size, uns, &p), 0);
    // Copies the first size bytes of each int64_t, which are its low bytes on a little-endian
    // host. With size 2 the value -1 is stored as FF FF, whether the class is signed or not.
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(static_cast<uint8_t*>(p) + size * i, &v[i], size_t(size));
  }
  void pushChars(const char* text, int32_t rows = 1) {
    int32_t n = int32_t(std::strlen(text));
    // rows must divide the text length, or the last characters would fall outside the array.
    // "abcdef" with 2 rows becomes 2 x 3.
    int32_t dims[2] = {rows, n / rows};
    uint16_t* p;
    ASSERT_EQ(pushNewCharArray(c, 2, dims, &p), 0);
    // The cast to uint8_t keeps a character above 127 from being sign-extended into the 16-bit
    // element.
    for (int32_t i = 0; i < n; ++i) p[i] = uint8_t(text[i]);
  }
  void pushLogicals(std::vector<int32_t> dims, std::vector<uint8_t> v) {
    uint8_t* p;
    ASSERT_EQ(pushNewLogicalArray(c, int32_t(dims.size()), dims.data(), &p), 0);
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
  }
  // A list of real scalars (kind 0 plain list, 1 structure, other: object).
  void pushScalarList(int32_t kind, std::vector<double> v) {
    uint64_t* d;
    // Each element takes three 8-byte units: two for its ElementRecord and one for the double. A
    // list of 4 scalars is therefore 12 units long, although getDims counts it as 4.
    ASSERT_EQ(pushBlockValue(c, vfList, int32_t(3 * v.size()), kind, &d), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      ElementRecord r{0, 1, 1, kind == lkPlainList ? 0 : -2};
      std::memcpy(d + 3 * i, &r, sizeof r);
      std::memcpy(d + 3 * i + 2, &v[i], 8);
    }
  }
  // A cell array of rows x cols real scalars.
  void pushCell(int32_t rows, int32_t cols, std::vector<double> v) {
    uint64_t* d;
    // Five units come before the elements: a two-unit record and a three-unit int32 array of shape
    // 1 x 2 whose two elements are rows and cols. A 2 x 3 cell array takes 5 + 3 * 6 = 23 units.
    ASSERT_EQ(pushBlockValue(c, vfList, int32_t(5 + 3 * v.size()), lkCellArray, &d), 0);
    ElementRecord dimRow{vfTyped, 3, bkNumericArray, 0};
    std::memcpy(d, &dimRow, sizeof dimRow);
    // Class, number of dimensions, the row's own shape 1 x 2, then its two elements. These six
    // words fill the 3 units that dimRow announces.
    const int32_t head[6] = {int32_t(ccInt32), 2, 1, 2, rows, cols};
    std::memcpy(d + 2, head, sizeof head);
    for (size_t i = 0; i < v.size(); ++i) {
      ElementRecord r{0, 1, 1, 0};
      std::memcpy(d + 5 + 3 * i, &r, sizeof r);
      std::memcpy(d + 5 + 3 * i + 2, &v[i], 8);
    }
  }
  void pushTypedBlock(int32_t kind) {
    uint64_t* d;
    // One zeroed unit is enough of a body here, because the tests use these blocks where the kind
    // in the header alone should decide the answer.
    ASSERT_EQ(pushBlockValue(c, vfTyped, 1, kind, &d), 0);
    d[0] = 0;
  }
  // One value of each kind the array readers tell apart, from depth 7 to 0:
  // complex plain matrix, double N-d, complex single, int32, char, logical,
  // plain list, inline function.
  void pushOneOfEachKind() {
    ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}, {3, 4}), stOk);  // depth 7: complex plain
    pushDoubleNd({1, 2, 2}, {1, 2, 3, 4});                 // depth 6: double N-d
    pushSingles({1, 3}, {1, 2, 3}, {4, 5, 6});             // depth 5: complex single
    pushInts(4, false, {2, 1}, {-7, 70000});               // depth 4: int32
    pushChars("AB");                                       // depth 3
    pushLogicals({1, 2}, {1, 0});                          // depth 2
    pushScalarList(lkPlainList, {1});                      // depth 1
    pushTypedBlock(bkInlineFunction);                      // depth 0
  }
  // A 1 x 1 value of a test class holding v.
  void pushOne(int cls, double v) {
    const std::vector<int32_t> one = {1, 1};
    switch (cls) {
      case tcDouble: ASSERT_EQ(pushMatrix(c, 1, 1, {v}), stOk); break;
      case tcSingle: pushSingles(one, {float(v)}); break;
      case tcI8: pushInts(1, false, one, {int64_t(v)}); break;
      case tcI16: pushInts(2, false, one, {int64_t(v)}); break;
      case tcI32: pushInts(4, false, one, {int64_t(v)}); break;
      case tcI64: pushInts(8, false, one, {int64_t(v)}); break;
      case tcU8: pushInts(1, true, one, {int64_t(v)}); break;
      case tcU16: pushInts(2, true, one, {int64_t(v)}); break;
      case tcU32: pushInts(4, true, one, {int64_t(v)}); break;
      case tcU64: {
        // Goes through uint64_t because the sample 1e19 is above the int64_t maximum, and
        // converting such a double straight to int64_t is undefined. The second cast just carries
        // the bit pattern to pushInts.
        uint64_t u = uint64_t(v);
        pushInts(8, true, one, {int64_t(u)});
        break;
      }
      case tcChar: {
        uint16_t* p;
        ASSERT_EQ(pushNewCharArray(c, 2, one.data(), &p), 0);
        *p = uint16_t(v);
        break;
      }
      case tcLogical: pushLogicals(one, {uint8_t(v)}); break;
    }
  }
  // The test class of the value at depth, or -1.
  int classAt(int32_t depth) {
    ValueHeader h = top(depth);
    // Plain matrices have to be recognized first: they carry no class word, so words(depth)[0]
    // would be half of their first double.
    if ((h.flags & vfKindMask) == 0) return tcDouble;
    if (h.flags != vfTyped) return -1;
    uint32_t cls = words(depth)[0];
    // Block kind and class code must agree. A conversion that changed the class word of a char
    // array but left its kind alone would show up as -1 here.
    if (h.w2 == bkCharArray) return cls == ccChar ? tcChar : -1;
    if (h.w2 == bkLogicalArray) return cls == ccLogical ? tcLogical : -1;
    if (h.w2 != bkNumericArray) return -1;
    switch (cls) {
      case ccDouble:
      case ccComplexDouble: return tcDouble;
      case ccSingle:
      case ccComplexSingle: return tcSingle;
      case ccInt8: return tcI8;
      case ccInt16: return tcI16;
      case ccInt32: return tcI32;
      case ccInt64: return tcI64;
      case ccUint8: return tcU8;
      case ccUint16: return tcU16;
      case ccUint32: return tcU32;
      case ccUint64: return tcU64;
      default: return -1;
    }
  }
  // Integer elements at depth as raw 64-bit patterns, sign- or zero-extended.
  std::vector<int64_t> intsAt(int32_t depth) {
    int32_t count, size;
    uint8_t uns;
    void* data;
    // EXPECT rather than ASSERT, since ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(getIntegerArray(c, depth, nullptr, nullptr, &count, &size, &uns, &data), 0);
    std::vector<int64_t> v;
    for (int32_t i = 0; i < count; ++i) {
      uint64_t bits = 0;
      std::memcpy(&bits, static_cast<uint8_t*>(data) + size * i, size_t(size));
      // Sign extension by hand: the int8 byte FB has bit 7 set, so the upper 56 bits are filled
      // with ones and the result is -5. Size 8 is left out because it needs no extension and a
      // shift by 64 is undefined.
      if (!uns && size < 8 && (bits >> (8 * size - 1)) & 1) bits |= ~uint64_t(0) << (8 * size);
      v.push_back(int64_t(bits));
    }
    return v;
  }
  std::vector<double> doublesAt(int32_t depth, bool imag = false) {
    int32_t count;
    double *re, *im;
    EXPECT_EQ(getDoubleArray(c, depth, nullptr, nullptr, &count, &re, &im), 0);
    std::vector<double> v;
    // A real array reads as zeros when the imaginary plane is asked for, so a caller that has to
    // tell real from complex must check the flags or the class word as well.
    for (int32_t i = 0; i < count; ++i) v.push_back(imag ? (im ? im[i] : 0.0) : re[i]);
    return v;
  }
  std::vector<float> singlesAt(int32_t depth, bool imag = false) {
    int32_t count;
    float *re, *im;
    EXPECT_EQ(getSingleArray(c, depth, nullptr, nullptr, &count, &re, &im), 0);
    std::vector<float> v;
    for (int32_t i = 0; i < count; ++i) v.push_back(imag ? (im ? im[i] : 0.0f) : re[i]);
    return v;
  }
  // Fill the data stack so that exactly `units` units stay free.
  void leaveFree(int32_t units) {
    // A real plain matrix takes one unit per element and no header units, so a 1 x n matrix uses
    // exactly n units. The filler is a value of its own: whatever was at depth 0 is at depth 1
    // afterwards.
    int32_t n = c->dataCapacity - c->dataTop - units;
    ASSERT_GE(n, 0);
    double* p;
    ASSERT_EQ(pushNewMatrix(c, 1, n, &p, nullptr), 0);
    ASSERT_EQ(c->dataCapacity - c->dataTop, units);
  }
  // The bytes between the elements' end and the end of the last unit are zero.
  void expectZeroTail(int32_t depth, int64_t elementBytes) {
    // Meant for typed blocks, whose second word is the number of dimensions; a plain matrix has no
    // such word. Eleven int8 elements after a 2-unit header end at byte 27, so bytes 27 to 31 are
    // checked.
    ValueHeader h = top(depth);
    const int32_t nd = int32_t(words(depth)[1]);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(valueDataAt(c, depth));
    for (int64_t i = 8 * arrayHeaderUnits(nd) + elementBytes; i < 8 * int64_t(h.w1); ++i)
      EXPECT_EQ(b[i], 0) << "padding byte " << i;
  }
  // Records how much of both stacks is in use, not what they hold. Tests of a failing call compare
  // the elements separately.
  struct Snapshot {
    int32_t used, top;
  };
  Snapshot snap() { return {c->descUsed, c->dataTop}; }
  void expectUnchanged(Snapshot s) {
    EXPECT_EQ(c->descUsed, s.used);
    EXPECT_EQ(c->dataTop, s.top);
  }
};

// ---------------------------------------------------------------------------
// Views

TEST_F(TypedTest, GetDimsOfEveryForm) {
  int32_t nd = -1, n = -1;
  const int32_t* d = nullptr;

  ASSERT_EQ(pushMatrix(c, 2, 3, {1, 2, 3, 4, 5, 6}), stOk);
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d, &valueHeaderAt(c, 0)->w1);  // the header's own words
  EXPECT_EQ(n, 6);

  pushScalarList(lkPlainList, {1, 2, 3, 4});
  // Points d at something that is not null, so that the null expected below proves getDims wrote
  // it. A list has a length but no dimension words to point to.
  d = reinterpret_cast<const int32_t*>(&nd);
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(n, 4);
  pushScalarList(lkPlainList, {});
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(n, 0);

  pushDoubleNd({2, 3, 2}, {});
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(d[2], 2);
  EXPECT_EQ(n, 12);

  pushChars("abcdef", 2);
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 3);
  pushLogicals({1, 4}, {1, 0, 1, 1});
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(n, 4);

  // The dims come from the int32 row at the front of the block and the count is their product, 2 *
  // 3, not the 23 units the block occupies.
  pushCell(2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(getDims(c, 0, &nd, &d, &n), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(n, 6);

  // Structures, objects, functions, extension blocks, void and tokens.
  const auto s = snap();
  pushScalarList(lkStruct, {1});
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  pushScalarList(-6, {1});
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  pushTypedBlock(bkFunctionRef);
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  pushTypedBlock(bkFirstExtension + 128);
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  (void)pushVoid(c);  // setup: the engine has room for it (here and below)
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  (void)pushToken(c, 3);
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  // Six values lie above the snapshot: the structure, the object, two typed blocks, the void and
  // the token. Returning to the snapshot shows that the refused calls left nothing behind.
  dropValues(c, 0, 6);
  expectUnchanged(s);
  EXPECT_EQ(getDims(c, 99, &nd, &d, &n), 42);  // no such depth
}

TEST_F(TypedTest, NumericViewsAnswerTheirClassesOnly) {
  // The tables below address values by depth, so the test has to stop here if one push failed.
  ASSERT_NO_FATAL_FAILURE(pushOneOfEachKind());

  // dbl, sgl and integer hold the expected status, 0 or 42, while chr and lgl hold the 1 or 0 of
  // the two predicates. Chars and logicals also answer the integer view, which is why depths 3 and
  // 2 expect 0 there.
  struct Case {
    int32_t depth;
    int32_t dbl, sgl, integer, chr, lgl;
  } cases[] = {
      {7, 0, 42, 42, 0, 0}, {6, 0, 42, 42, 0, 0}, {5, 42, 0, 42, 0, 0},  {4, 42, 42, 0, 0, 0},
      {3, 42, 42, 0, 1, 0}, {2, 42, 42, 0, 0, 1}, {1, 42, 42, 42, 0, 0}, {0, 42, 42, 42, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.depth);
    // Every output pointer may be null; these calls ask for the status alone.
    EXPECT_EQ(getDoubleArray(c, k.depth, nullptr, nullptr, nullptr, nullptr, nullptr), k.dbl);
    EXPECT_EQ(getSingleArray(c, k.depth, nullptr, nullptr, nullptr, nullptr, nullptr), k.sgl);
    EXPECT_EQ(getIntegerArray(c, k.depth, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), k.integer);
    EXPECT_EQ(isCharArray(c, k.depth), k.chr);
    EXPECT_EQ(isLogicalArray(c, k.depth), k.lgl);
  }

  // Pointers: the imaginary plane follows the real one.
  int32_t nd, n;
  const int32_t* d;
  double *re, *im;
  ASSERT_EQ(getDoubleArray(c, 7, &nd, &d, &n, &re, &im), 0);
  EXPECT_EQ(n, 2);
  // Two elements per plane, so the imaginary plane starts 2 doubles after the real one and im[1]
  // is the last of the four.
  EXPECT_EQ(im, re + 2);
  EXPECT_EQ(im[1], 4);
  ASSERT_EQ(getDoubleArray(c, 6, &nd, &d, &n, &re, &im), 0);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(im, nullptr);
  EXPECT_EQ(re[3], 4);
  float *fr, *fi;
  ASSERT_EQ(getSingleArray(c, 5, &nd, &d, &n, &fr, &fi), 0);
  EXPECT_EQ(fi, fr + 3);
  EXPECT_EQ(fi[2], 6.0f);

  // The text AB reads as two unsigned 16-bit elements 65 and 66.
  int32_t size = 0;
  uint8_t uns = 0;
  void* data;
  ASSERT_EQ(getIntegerArray(c, 3, &nd, &d, &n, &size, &uns, &data), 0);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(uns, 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(static_cast<uint16_t*>(data)[0], 65);
  EXPECT_EQ(static_cast<uint16_t*>(data)[1], 66);
  ASSERT_EQ(getIntegerArray(c, 2, &nd, &d, &n, &size, &uns, &data), 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(uns, 1);
  ASSERT_EQ(getIntegerArray(c, 4, &nd, &d, &n, &size, &uns, &data), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(uns, 0);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(intsAt(4), (std::vector<int64_t>{-7, 70000}));

  // A failing view leaves its outputs alone.
  n = 1234;
  // The int32 array has no double view, so n must keep the marker value set just before.
  EXPECT_EQ(getDoubleArray(c, 4, &nd, &d, &n, &re, &im), 42);
  EXPECT_EQ(n, 1234);

  // A block whose header claims more elements than it holds has no view.
  uint64_t* p;
  // Three units hold a 2-unit header and a single double, while the header announces a million.
  // The size has to be checked against the block before a pointer is given out, and by the
  // conversions as well as the views.
  ASSERT_EQ(pushBlockValue(c, vfTyped, 3, bkNumericArray, &p), 0);
  const uint32_t head[4] = {ccDouble, 2, 1000, 1000};
  std::memcpy(p, head, sizeof head);
  EXPECT_EQ(getDoubleArray(c, 0, &nd, &d, &n, &re, &im), 42);
  EXPECT_EQ(getDims(c, 0, &nd, &d, &n), 42);
  EXPECT_EQ(convertToInteger(c, 0, 1, 0), 42);
  EXPECT_EQ(convertToFloat(c, 0, 1, nullptr), 42);
  // 65536 to the fourth power is 2^64, which wraps to 0 in 64 bits. Six header words fill the 3
  // units exactly, so a wrapped count of 0 would seem to fit; the multiplication itself must be
  // guarded against overflow.
  const uint32_t huge[6] = {ccInt8, 4, 65536, 65536, 65536, 65536};
  std::memcpy(p, huge, sizeof huge);
  EXPECT_EQ(getIntegerArray(c, 0, &nd, &d, &n, nullptr, nullptr, nullptr), 42);
}

// readArray answers in one ArrayPlanes what the class-specific getters answer separately, and
// reports chars and logicals as integers with an extra flag.
TEST_F(TypedTest, OneArrayViewOfEveryClass) {
  ASSERT_NO_FATAL_FAILURE(pushOneOfEachKind());

  struct Case {
    int32_t depth, kind, size;
    bool complex, isUnsigned, isChar, isLogical;
    uint32_t cls;
    int32_t ndims;
    int64_t count;
  } cases[] = {
      {7, akDouble, 8, true, false, false, false, ccComplexDouble, 2, 2},
      {6, akDouble, 8, false, false, false, false, ccDouble, 3, 4},
      {5, akSingle, 4, true, false, false, false, ccComplexSingle, 2, 3},
      {4, akInteger, 4, false, false, false, false, ccInt32, 2, 2},
      {3, akInteger, 2, false, true, true, false, ccChar, 2, 2},
      {2, akInteger, 1, false, true, false, true, ccLogical, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.depth);
    ArrayPlanes a;
    ASSERT_EQ(readArray(c, k.depth, &a), 0);
    EXPECT_EQ(a.kind, k.kind);
    EXPECT_EQ(a.elementSize, k.size);
    EXPECT_EQ(a.complex, k.complex);
    EXPECT_EQ(a.isUnsigned, k.isUnsigned);
    EXPECT_EQ(a.isChar, k.isChar);
    EXPECT_EQ(a.isLogical, k.isLogical);
    EXPECT_EQ(a.classCode, k.cls);
    EXPECT_EQ(a.ndims, k.ndims);
    EXPECT_EQ(a.count, k.count);
    // The planes are the value's elements; the imaginary plane follows.
    const int32_t head = k.depth == 7 ? 0 : arrayHeaderUnits(k.ndims);
    // The plain matrix at depth 7 has its elements from the first unit on, while the other values
    // have a header in front. The imaginary plane is offset in bytes: 3 singles at depth 5 put it
    // 12 bytes after re.
    EXPECT_EQ(static_cast<void*>(a.re), static_cast<void*>(valueDataAt(c, k.depth) + head));
    EXPECT_EQ(a.im, k.complex ? a.re + k.count * k.size : nullptr);
    // A record reader of the same words sees the same view.
    ValueHeader* h;
    uint64_t* data;
    locateValue(c, k.depth, &h, &data);
    ArrayPlanes r;
    ASSERT_TRUE(readArrayRecord(h, data, &r));
    EXPECT_EQ(r.re, a.re);
    EXPECT_EQ(r.kind, a.kind);
    EXPECT_EQ(r.dims[k.ndims - 1], a.dims[k.ndims - 1]);
  }
  ArrayPlanes a;
  ASSERT_EQ(readArray(c, 6, &a), 0);
  EXPECT_EQ(a.dims[2], 2);
  EXPECT_EQ(a.doubleRe()[3], 4);
  // An accessor of another kind answers null: the double array has no singles, and the single
  // array has neither doubles nor integers.
  EXPECT_EQ(a.singleRe(), nullptr);
  ASSERT_EQ(readArray(c, 5, &a), 0);
  EXPECT_EQ(a.singleIm()[2], 6.0f);
  EXPECT_EQ(a.doubleRe(), nullptr);
  EXPECT_EQ(a.ints(), nullptr);

  // Values of no array class, and depths that hold none.
  EXPECT_EQ(readArray(c, 1, &a), 42);
  EXPECT_EQ(readArray(c, 0, &a), 42);
  // Eight values occupy depths 0 to 7, so 8 is the first depth past the bottom and -1 lies above
  // the top.
  EXPECT_EQ(readArray(c, 8, &a), 42);
  EXPECT_EQ(readArray(c, -1, &a), 42);

  // A block whose header claims more elements than it holds is no array.
  uint64_t* p;
  ASSERT_EQ(pushBlockValue(c, vfTyped, 3, bkNumericArray, &p), 0);
  const uint32_t head[4] = {ccDouble, 2, 1000, 1000};
  std::memcpy(p, head, sizeof head);
  EXPECT_EQ(readArray(c, 0, &a), 42);
  // The record reader applies the same size check but answers false instead of a status.
  EXPECT_FALSE(readArrayRecord(valueHeaderAt(c, 0), p, &a));
}

TEST_F(TypedTest, ConformPairUnifiesAndCopiesTheShape) {
  // conformPair first brings the top two values to one class and then matches their shapes.
  // operand and nonScalar are indexed by depth, so entry 0 is the int8 scalar on top and entry 1
  // the 2 x 1 x 3 array with its 6 elements.
  pushDoubleNd({2, 1, 3}, {1, 2, 3, 4, 5, 6});
  pushInts(1, false, {1, 1}, {-4});
  ConformingPair pair;
  ASSERT_EQ(conformPair(c, &pair), 0);
  EXPECT_TRUE(pair.oneClass());
  EXPECT_EQ(pair.operand[0].kind, akDouble);  // the int8 scalar became a double
  EXPECT_EQ(pair.operand[0].doubleRe()[0], -4);
  EXPECT_FALSE(pair.nonScalar[0]);
  EXPECT_TRUE(pair.nonScalar[1]);
  EXPECT_EQ(pair.ndims, 3);
  EXPECT_EQ(pair.dims[2], 3);
  EXPECT_EQ(pair.count, 6);
  // The shape is a copy: it survives a change of the operand's words.
  words(1)[4] = 7;
  // The block's words are the class, the number of dimensions and then the dimensions, so word 4
  // is the third dimension. It now reads 7 in the block, and the pair still has to say 3.
  EXPECT_EQ(pair.dims[2], 3);

  // Two scalars: 1 x 1. Shapes that differ: 20. No array class: 43.
  dropValues(c, 0, 2);
  pushOne(tcI16, 2);
  pushOne(tcU8, 3);
  ASSERT_EQ(conformPair(c, &pair), 0);
  // int16 with uint8 unifies to int16. The deeper value already has that class, and the uint8 on
  // top is widened to match it.
  EXPECT_EQ(pair.operand[1].elementSize, 2);
  EXPECT_TRUE(pair.oneClass());
  EXPECT_EQ(pair.count, 1);
  EXPECT_EQ(pair.ndims, 2);
  EXPECT_EQ(pair.dims[0], 1);
  dropValues(c, 0, 2);
  ASSERT_EQ(pushMatrix(c, 2, 3, {1, 2, 3, 4, 5, 6}), stOk);
  ASSERT_EQ(pushMatrix(c, 3, 2, {1, 2, 3, 4, 5, 6}), stOk);
  // Both matrices hold six elements, so equal counts are not enough to conform.
  EXPECT_EQ(conformPair(c, &pair), 20);
  dropValues(c, 0, 1);
  pushScalarList(lkPlainList, {1});
  // The same kind of value makes unifyClasses answer 42; conformPair has its own status for it.
  EXPECT_EQ(conformPair(c, &pair), 43);
}

// ---------------------------------------------------------------------------
// Conforming sizes

TEST_F(TypedTest, ConformingArgsShapes) {
  int32_t nd, n;
  const int32_t* d;
  // One slot per argument, indexed by depth: re[0] and ns[0] belong to the top value, re[1] and
  // ns[1] to the one below.
  double* re[3];
  double* im[3];
  uint8_t ns[3];

  // 1 x 3 with 3 x 1: the shapes differ.
  ASSERT_EQ(pushMatrix(c, 1, 3, {1, 2, 3}), stOk);
  ASSERT_EQ(pushMatrix(c, 3, 1, {1, 2, 3}), stOk);
  EXPECT_EQ(getConformingArgs(c, 2, &nd, &d, &n, re, im, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 20);
  dropValues(c, 0, 2);

  // 2 x 2 on top of a scalar: count 4, nonScalar {1, 0} by depth.
  ASSERT_EQ(pushMatrix(c, 1, 1, {7}), stOk);
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}), stOk);
  ASSERT_EQ(getConformingArgs(c, 2, &nd, &d, &n, re, im, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(nd, 2);
  // The common shape is taken from an argument that is not scalar, and d points into that value's
  // header. It is valid only while that value stays where it is, unlike the copy a ConformingPair
  // keeps.
  EXPECT_EQ(d, &valueHeaderAt(c, 0)->w1);
  EXPECT_EQ(ns[0], 1);
  EXPECT_EQ(ns[1], 0);
  EXPECT_EQ(re[1][0], 7);
  EXPECT_EQ(im[1], nullptr);
  EXPECT_EQ(im[0][3], 8);
  dropValues(c, 0, 2);

  // A scalar and a 0 x 0: count 0 (the empty value is not a scalar).
  ASSERT_EQ(pushMatrix(c, 1, 1, {7}), stOk);
  (void)pushEmpty(c);
  ASSERT_EQ(getConformingArgs(c, 2, &nd, &d, &n, re, im, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ns[0], 1);
  EXPECT_EQ(ns[1], 0);
  dropValues(c, 0, 2);

  // All scalars: count 1, ndims 2, 1 x 1.
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 1, {2}), stOk);
  ASSERT_EQ(getConformingArgs(c, 2, &nd, &d, &n, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(ns[0] + ns[1], 0);
  // With no arguments the answer is that of all scalars, one 1 x 1 result, whatever lies on the
  // stack.
  ASSERT_EQ(getConformingArgs(c, 0, &nd, &d, &n, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d[0] * d[1], 1);
  dropValues(c, 0, 2);

  // N-d shapes must agree in every dimension, not only in count.
  pushDoubleNd({2, 3, 2}, {});
  pushDoubleNd({3, 2, 2}, {});
  EXPECT_EQ(getConformingArgs(c, 2, &nd, &d, &n, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 20);
  dropValues(c, 0, 1);
  pushDoubleNd({2, 3, 2}, {});
  ASSERT_EQ(pushMatrix(c, 1, 1, {3}), stOk);
  // The stack now holds two arrays of 2 x 3 x 2 and a scalar on top. The scalar is passed over,
  // and both arrays have to agree.
  ASSERT_EQ(getConformingArgs(c, 3, &nd, &d, &n, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ns), 0);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ns[0], 0);
  EXPECT_EQ(ns[1], 1);
  EXPECT_EQ(ns[2], 1);
}

TEST_F(TypedTest, ConformingArgsPicksTheRequestedViews) {
  ASSERT_EQ(pushMatrix(c, 1, 2, {1, 2}), stOk);  // depth 3
  pushSingles({1, 2}, {3, 4}, {5, 6});           // depth 2
  pushInts(2, false, {1, 2}, {-1, 9});           // depth 1
  pushChars("x");                                // depth 0: a scalar char
  double* re[4];
  double* im[4];
  float* sr[4];
  float* si[4];
  void* id[4];
  int32_t is[4];
  uint8_t iu[4], ns[4];
  int32_t nd, n;
  const int32_t* d;
  ASSERT_EQ(getConformingArgs(c, 4, &nd, &d, &n, re, im, sr, si, id, is, iu, ns), 0);
  EXPECT_EQ(n, 2);
  // An argument fills the slots of its own class and gets null in the others, which is how a
  // caller finds out which view to use for each depth.
  EXPECT_NE(re[3], nullptr);
  EXPECT_EQ(sr[3], nullptr);
  EXPECT_EQ(re[2], nullptr);
  EXPECT_EQ(sr[2][1], 4.0f);
  EXPECT_EQ(si[2][0], 5.0f);
  EXPECT_EQ(is[1], 2);
  EXPECT_EQ(iu[1], 0);
  EXPECT_EQ(is[0], 2);
  EXPECT_EQ(iu[0], 1);
  EXPECT_EQ(static_cast<uint16_t*>(id[0])[0], 'x');
  EXPECT_EQ(ns[0], 0);
  EXPECT_EQ(ns[1] + ns[2] + ns[3], 3);

  // Without the integer arrays the int16 argument fits no view.
  EXPECT_EQ(getConformingArgs(c, 4, &nd, &d, &n, re, im, sr, si, nullptr, nullptr, nullptr, ns), 42);
  // Without the single arrays the single argument fits none.
  EXPECT_EQ(getConformingArgs(c, 4, &nd, &d, &n, re, im, nullptr, nullptr, id, is, iu, ns), 42);
  // A caller asking for integers only gets no double argument without pointers.
  EXPECT_EQ(getConformingArgs(c, 2, &nd, &d, &n, nullptr, nullptr, nullptr, nullptr, id, is, iu, ns), 0);
  EXPECT_EQ(getConformingArgs(c, 4, &nd, &d, &n, nullptr, nullptr, sr, si, id, is, iu, ns), 42);
  // A list fits none.
  pushScalarList(lkPlainList, {1});
  EXPECT_EQ(getConformingArgs(c, 1, &nd, &d, &n, re, im, sr, si, id, is, iu, ns), 42);
}

// ---------------------------------------------------------------------------
// Unification

// Result class of unifying every pair (row: deeper value, column: top value).
const int kPairResult[12][12] = {
    //          d         s         i8     i16    i32    i64    u8     u16    u32    u64    c      l
    /* d   */ {tcDouble, tcDouble, tcDouble, tcDouble, tcDouble, tcDouble, tcDouble, tcDouble, tcDouble, tcDouble,
               tcDouble, tcDouble},
    /* s   */
    {tcDouble, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle, tcSingle,
     tcSingle},
    /* i8  */ {tcDouble, tcSingle, tcI8, tcI16, tcI32, tcI64, tcU8, tcU16, tcU32, tcU64, tcU16, tcU8},
    /* i16 */ {tcDouble, tcSingle, tcI16, tcI16, tcI32, tcI64, tcI16, tcU16, tcU32, tcU64, tcU16, tcI16},
    /* i32 */ {tcDouble, tcSingle, tcI32, tcI32, tcI32, tcI64, tcI32, tcI32, tcU32, tcU64, tcI32, tcI32},
    /* i64 */ {tcDouble, tcSingle, tcI64, tcI64, tcI64, tcI64, tcI64, tcI64, tcI64, tcU64, tcI64, tcI64},
    /* u8  */ {tcDouble, tcSingle, tcU8, tcI16, tcI32, tcI64, tcU8, tcU16, tcU32, tcU64, tcU16, tcU8},
    /* u16 */ {tcDouble, tcSingle, tcU16, tcU16, tcI32, tcI64, tcU16, tcU16, tcU32, tcU64, tcU16, tcU16},
    /* u32 */ {tcDouble, tcSingle, tcU32, tcU32, tcU32, tcI64, tcU32, tcU32, tcU32, tcU64, tcU32, tcU32},
    /* u64 */ {tcDouble, tcSingle, tcU64, tcU64, tcU64, tcU64, tcU64, tcU64, tcU64, tcU64, tcU64, tcU64},
    /* c   */ {tcDouble, tcSingle, tcU16, tcU16, tcI32, tcI64, tcU16, tcU16, tcU32, tcU64, tcU16, tcU16},
    /* l   */ {tcDouble, tcSingle, tcU8, tcI16, tcI32, tcI64, tcU8, tcU16, tcU32, tcU64, tcU16, tcU8},
};
// One value per class, chosen so that conversions wrap or round visibly.
const double kSample[12] = {2.5, -3.5, -1, -300, -70000, -5e9, 200, 60000, 4e9, 1e19, 'A', 1};

// The integer a value of class `from` holding v becomes in an integer class:
// the value modulo 2^bits, read with the class's signedness.
int64_t wrapped(int from, double v, int to) {
  // Called only for pairs that unify to an integer class, so neither source is a double or single
  // and v is whole. A uint64 is cast directly since 1e19 does not fit int64_t; the other classes
  // go through int64_t so that negative values wrap.
  uint64_t bits = from == tcU64 ? uint64_t(v) : uint64_t(int64_t(v));
  // Element sizes in TestClass order. The zeros for double and single are not used, because to is
  // an integer class.
  const int size[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 8, 2, 1};
  // Also true for tcChar and tcLogical, which come after the unsigned classes in the enum.
  const bool uns = to >= tcU8;
  const int b = 8 * size[to];
  // For 64 bits the pattern is already complete, and shifting by 64 would be undefined. Example:
  // -300 as uint16 is masked to 65236 and stays so, while -1 as int16 is masked to 65535 and then
  // extended back to -1.
  if (b < 64) {
    bits &= (uint64_t{1} << b) - 1;
    if (!uns && (bits >> (b - 1))) bits |= ~uint64_t(0) << b;
  }
  return int64_t(bits);
}

TEST_F(TypedTest, UnifyEveryClassPair) {
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      SCOPED_TRACE(std::string(kClassNames[a]) + " with " + kClassNames[b]);
      const auto s = snap();
      pushOne(a, kSample[a]);
      pushOne(b, kSample[b]);
      ASSERT_EQ(unifyClasses(c, 2), 0);
      // The table follows one rule: double wins, then single. Between integers the larger size
      // wins, and at equal size the unsigned class. Chars count as uint16 and logicals as uint8,
      // so int16 with logical is int16, while int8 with logical is uint8.
      const int want = kPairResult[a][b];
      EXPECT_EQ(classAt(1), want);
      EXPECT_EQ(classAt(0), want);
      if (want == tcDouble) {
        EXPECT_EQ(top(1).flags, 0);  // 2-D doubles are plain matrices
        EXPECT_EQ(doublesAt(1)[0], a == tcSingle ? double(float(kSample[a])) : kSample[a]);
        EXPECT_EQ(doublesAt(0)[0], b == tcSingle ? double(float(kSample[b])) : kSample[b]);
      } else if (want == tcSingle) {
        // Among the samples that can end up as singles, 1e19 alone is not exact in that class; the
        // cast rounds the expected value the same way.
        EXPECT_EQ(singlesAt(1)[0], float(kSample[a]));
        EXPECT_EQ(singlesAt(0)[0], float(kSample[b]));
      } else {
        // The block kind becomes numeric even when the element size does not change: two chars
        // unify to uint16 arrays and are no longer text.
        EXPECT_EQ(top(1).w2, bkNumericArray);
        EXPECT_EQ(top(0).w2, bkNumericArray);
        EXPECT_EQ(intsAt(1)[0], wrapped(a, kSample[a], want));
        EXPECT_EQ(intsAt(0)[0], wrapped(b, kSample[b], want));
      }
      dropValues(c, 0, 2);
      expectUnchanged(s);
    }
  }
}

TEST_F(TypedTest, UnifyNamedCasesAndFailures) {
  // uint8 200 with int16 5 gives int16 200 and 5.
  pushOne(tcU8, 200);
  pushOne(tcI16, 5);
  ASSERT_EQ(unifyClasses(c, 2), 0);
  EXPECT_EQ(classAt(1), tcI16);
  EXPECT_EQ(intsAt(1)[0], 200);
  EXPECT_EQ(intsAt(0)[0], 5);
  dropValues(c, 0, 2);

  // Three values: uint8, int16, uint16 -> uint16; int8, uint16, int32 -> int32.
  pushOne(tcU8, 1);
  pushOne(tcI16, -2);
  pushOne(tcU16, 3);
  ASSERT_EQ(unifyClasses(c, 3), 0);
  for (int d = 0; d < 3; ++d) EXPECT_EQ(classAt(d), tcU16);
  // -2 modulo 65536.
  EXPECT_EQ(intsAt(1)[0], 65534);
  dropValues(c, 0, 3);
  pushOne(tcI8, -1);
  pushOne(tcU16, 65535);
  pushOne(tcI32, 7);
  ASSERT_EQ(unifyClasses(c, 3), 0);
  for (int d = 0; d < 3; ++d) EXPECT_EQ(classAt(d), tcI32);
  // The final class is found over all the values before one is converted. Converting pair by pair
  // would turn the int8 -1 into the uint16 65535 first, and it would reach int32 as 65535.
  EXPECT_EQ(intsAt(2)[0], -1);
  EXPECT_EQ(intsAt(1)[0], 65535);
  dropValues(c, 0, 3);

  // Arrays keep their shapes; a double N-d stays N-d.
  pushInts(1, false, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, -8});
  ASSERT_EQ(pushMatrix(c, 1, 1, {0.5}), stOk);
  ASSERT_EQ(unifyClasses(c, 2), 0);
  EXPECT_EQ(top(1).flags, vfTyped);
  EXPECT_EQ(words(1)[0], ccDouble);
  // The scalar 0.5 makes the result double, and with three dimensions the array stays a typed
  // block instead of becoming a plain matrix.
  EXPECT_EQ(doublesAt(1)[7], -8);
  dropValues(c, 0, 2);

  // A value without a numeric view answers 42 before anything is converted.
  pushOne(tcI8, 3);
  pushScalarList(lkPlainList, {1});
  pushOne(tcDouble, 1);
  const auto s = snap();
  // The list lies between two numeric values. The int8 below it would have become a double, so its
  // class shows whether anything was converted before the refusal.
  EXPECT_EQ(unifyClasses(c, 3), 42);
  expectUnchanged(s);
  EXPECT_EQ(classAt(2), tcI8);
  dropValues(c, 0, 3);
  EXPECT_EQ(unifyClasses(c, 0), 0);
  EXPECT_EQ(unifyClasses(c, 5), 42);  // fewer values than asked for

  // A conversion without room answers 3; the values before it stay converted.
  pushInts(1, false, {1, 40}, {});
  pushInts(1, false, {1, 40}, {});
  pushOne(tcSingle, 1);
  // The filler is a plain double matrix, so the target class is double. Conversion starts at the
  // deepest value: the first int8 array needs 40 free units, has 41, and grows from 7 units to 40.
  // That leaves 8, too few for the second array, so depths 2 and 1 keep their classes.
  leaveFree(41);
  EXPECT_EQ(unifyClasses(c, 4), 3);
  EXPECT_EQ(classAt(3), tcDouble);
  EXPECT_EQ(classAt(2), tcI8);
  EXPECT_EQ(classAt(1), tcSingle);
}

// ---------------------------------------------------------------------------
// Conversion to integer classes

TEST_F(TypedTest, DoublesToIntegerClasses) {
  // Each column of want below belongs to one of these eleven inputs: ordinary fractions, NaN, both
  // infinities, values far outside every range, and 3e9, which fits uint32 but not int32.
  // Fractions are cut towards zero, and NaN becomes 0.
  const double x[] = {300.9, -1.7, kNaN, kInf, -kInf, 1e30, -1e30, 3e9, -0.5, 2.5, -2.5};
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Row {
    int32_t size;
    bool uns;
    // Elements as intsAt returns them. 300.9 in int8 is 300 - 256 = 44. 3e9 in int16 saturates to
    // 2147483647, whose low 16 bits are all ones, giving -1; in uint16 it does not saturate and
    // leaves 3000000000 modulo 65536 = 24064.
    int64_t want[11];
  } rows[] = {
      // Classes of 1 to 4 bytes saturate to 32 bits before the low bits are
      // kept (unsigned ones up to the uint32 maximum).
      {1, false, {44, -1, 0, -1, 0, -1, 0, -1, 0, 2, -2}},
      {1, true, {44, 255, 0, 255, 0, 255, 0, 0, 0, 2, 254}},
      {2, false, {300, -1, 0, -1, 0, -1, 0, -1, 0, 2, -2}},
      {2, true, {300, 65535, 0, 65535, 0, 65535, 0, 24064, 0, 2, 65534}},
      {4, false, {300, -1, 0, 2147483647, -2147483648LL, 2147483647, -2147483648LL, 2147483647, 0, 2, -2}},
      {4, true, {300, 4294967295, 0, 4294967295, 2147483648, 4294967295, 2147483648, 3000000000, 0, 2, 4294967294}},
      {8, false, {300, -1, 0, kMax, kMin, kMax, kMin, 3000000000, 0, 2, -2}},
      // Raw 64-bit patterns: -1 is 2^64 - 1, kMin is 2^63.
      {8, true, {300, -1, 0, -1, kMin, -1, kMin, 3000000000, 0, 2, -2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.size) + (r.uns ? " unsigned" : " signed"));
    std::vector<double> v(std::begin(x), std::end(x));
    ASSERT_EQ(pushMatrix(c, 1, int32_t(v.size()), v, std::vector<double>(v.size(), 99.0)),
              stOk);  // imaginary parts ignored
    ASSERT_EQ(convertToInteger(c, 0, r.size, r.uns), 0);
    // The class word of an integer array is its element size, plus 128 for the unsigned classes:
    // int16 is 2 and uint16 is 130.
    EXPECT_EQ(words()[0], uint32_t(r.size + (r.uns ? 128 : 0)));
    EXPECT_EQ(top().w2, bkNumericArray);
    EXPECT_EQ(intsAt(0), std::vector<int64_t>(std::begin(r.want), std::end(r.want)));
    // With 11 elements the 1, 2 and 4 byte rows end inside a unit, leaving 5, 2 and 4 bytes of
    // padding. The 8 byte rows have none.
    expectZeroTail(0, r.size * 11);
    dropValues(c, 0, 1);
  }
  // Non-negative values for uint64 convert as unsigned.
  ASSERT_EQ(pushMatrix(c, 1, 2, {1e19, 18446744073709549568.0}), stOk);
  ASSERT_EQ(convertToInteger(c, 0, 8, 1), 0);
  auto u = intsAt(0);
  EXPECT_EQ(uint64_t(u[0]), 10000000000000000000ull);
  EXPECT_EQ(uint64_t(u[1]), 18446744073709549568ull);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushMatrix(c, 1, 1, {1e19}), stOk);
  ASSERT_EQ(convertToInteger(c, 0, 8, 0), 0);
  EXPECT_EQ(intsAt(0)[0], kMax);
  dropValues(c, 0, 1);

  // Singles truncate the same way; N-d double arrays keep their shape.
  pushSingles({1, 3}, {300.9f, -1.7f, 65.5f});
  ASSERT_EQ(convertToInteger(c, 0, 1, 0), 0);
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{44, -1, 65}));
  dropValues(c, 0, 1);
  pushDoubleNd({2, 1, 2}, {1.9, -1.9, 255.5, 256.5});
  ASSERT_EQ(convertToInteger(c, 0, 1, 1), 0);
  EXPECT_EQ(words()[1], 3u);
  EXPECT_EQ(words()[4], 2u);
  // In uint8, -1.9 is cut to -1 and wraps to 255, 255.5 is cut to 255, and 256.5 is cut to 256 and
  // wraps to 0.
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{1, 255, 255, 0}));
  dropValues(c, 0, 1);
  (void)pushEmpty(c);
  ASSERT_EQ(convertToInteger(c, 0, 2, 0), 0);
  EXPECT_EQ(top().w2, bkNumericArray);
  // An empty matrix becomes a real int16 block with dimensions 0 x 0, not the plain empty value.
  EXPECT_EQ(words()[2] + words()[3], 0u);
}

TEST_F(TypedTest, IntegerSourcesToIntegerClasses) {
  // Narrowing keeps the low bytes; widening extends by the sign rule of the source, not of the
  // target. 70000 - 65536 is 4464, and -5000000000 + 2^32 is -705032704. A uint64 result is
  // written as its raw pattern, so 2^64 - 2 appears as -2.
  struct Case {
    const char* what;
    int32_t fromSize;
    bool fromUns;
    int64_t value;
    int32_t toSize;
    bool toUns;
    int64_t want;
  } cases[] = {
      {"int8 -1 to int32", 1, false, -1, 4, false, -1},
      {"int8 -1 to uint32", 1, false, -1, 4, true, 4294967295},
      {"uint8 200 to int16", 1, true, 200, 2, false, 200},
      {"int32 70000 to int16", 4, false, 70000, 2, false, 4464},
      {"uint16 65535 to int8", 2, true, 65535, 1, false, -1},
      {"int16 -2 to uint64", 2, false, -2, 8, true, -2},
      {"uint32 4000000000 to int64", 4, true, 4000000000, 8, false, 4000000000},
      {"int64 -5e9 to int32", 8, false, -5000000000, 4, false, -705032704},
      {"uint64 2^63+5 to uint8", 8, true, int64_t(0x8000000000000005ull), 1, true, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    pushInts(k.fromSize, k.fromUns, {1, 1}, {k.value});
    ASSERT_EQ(convertToInteger(c, 0, k.toSize, k.toUns), 0);
    EXPECT_EQ(words()[0], uint32_t(k.toSize + (k.toUns ? 128 : 0)));
    EXPECT_EQ(intsAt(0)[0], k.want);
    dropValues(c, 0, 1);
  }

  // Same element size: relabelled in place, the bytes unchanged.
  pushInts(1, false, {1, 2}, {-1, 5});
  const auto s = snap();
  const uint64_t* before = valueDataAt(c, 0);
  ASSERT_EQ(convertToInteger(c, 0, 1, 1), 0);
  expectUnchanged(s);
  EXPECT_EQ(valueDataAt(c, 0), before);
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{255, 5}));
  dropValues(c, 0, 1);
  pushChars("AB");
  ASSERT_EQ(convertToInteger(c, 0, 2, 0), 0);
  // Equal size is not enough to leave a char array as it is: the kind has to change along with the
  // class word, or the value would still count as text.
  EXPECT_EQ(top().w2, bkNumericArray);
  EXPECT_EQ(words()[0], ccInt16);
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{65, 66}));
  dropValues(c, 0, 1);
  pushLogicals({1, 2}, {1, 0});
  ASSERT_EQ(convertToInteger(c, 0, 1, 1), 0);
  EXPECT_EQ(top().w2, bkNumericArray);
  EXPECT_EQ(classAt(0), tcU8);
  dropValues(c, 0, 1);
  // Chars widen unsigned.
  {
    // This character has its top bit set. Extended as a signed value it would read -2, and as an
    // unsigned one 65534.
    uint16_t* p;
    const int32_t one[2] = {1, 1};
    ASSERT_EQ(pushNewCharArray(c, 2, one, &p), 0);
    *p = 0xFFFE;
  }
  ASSERT_EQ(convertToInteger(c, 0, 4, 0), 0);
  EXPECT_EQ(intsAt(0)[0], 65534);
  dropValues(c, 0, 1);
}

TEST_F(TypedTest, ConvertToIntegerAtDepthAndFailures) {
  // From depth 3 up to 0: the scalar 1, the row to convert, the scalar 3 and a char. The
  // neighbours are checked afterwards, because replacing a value in the middle of the stack must
  // neither change nor reorder them.
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 3, {-1.7, 300.9, 2}), stOk);
  ASSERT_EQ(pushMatrix(c, 1, 1, {3}), stOk);
  pushChars("z");
  ASSERT_EQ(convertToInteger(c, 2, 1, 1), 0);
  EXPECT_EQ(classAt(2), tcU8);
  EXPECT_EQ(intsAt(2), (std::vector<int64_t>{255, 44, 2}));
  EXPECT_EQ(scalarAt(c, 3), 1);
  EXPECT_EQ(scalarAt(c, 1), 3);
  EXPECT_TRUE(isCharArray(c, 0));

  auto s = snap();
  // 3 and 16 are not element sizes of an integer class. The value at depth 1 is a convertible
  // double, so the size argument alone causes the refusal.
  EXPECT_EQ(convertToInteger(c, 1, 3, 0), 42);  // another element size
  EXPECT_EQ(convertToInteger(c, 1, 16, 0), 42);
  pushScalarList(lkStruct, {1});
  EXPECT_EQ(convertToInteger(c, 0, 1, 0), 42);
  pushTypedBlock(bkFunctionRef);
  EXPECT_EQ(convertToInteger(c, 0, 1, 0), 42);
  (void)pushToken(c, 1);
  EXPECT_EQ(convertToInteger(c, 0, 1, 0), 42);
  dropValues(c, 0, 3);
  expectUnchanged(s);

  // No room for the new array: 3, the value as it was.
  ASSERT_EQ(pushMatrix(c, 1, 16, std::vector<double>(16, 1.5)), stOk);
  // The int64 array needs 2 header units and 16 elements, 18 in all. The 16 units of the old value
  // do not count as room, since it has to survive a failure, and 3 free units are too few.
  leaveFree(3);
  s = snap();
  EXPECT_EQ(convertToInteger(c, 1, 8, 0), 3);
  expectUnchanged(s);
  EXPECT_EQ(doublesAt(1)[15], 1.5);
}

// Values made by the conversions read back through popInteger.
TEST_F(TypedTest, ConvertedScalarsPopAsIntegers) {
  int32_t n;
  ASSERT_EQ(pushMatrix(c, 1, 1, {200}), stOk);
  // 200 and the -56 below have the same byte in their one-byte classes, so popInteger has to take
  // the sign rule from the class word.
  ASSERT_EQ(convertToInteger(c, 0, 1, 1), 0);
  ASSERT_EQ(popInteger(c, &n), 0);
  EXPECT_EQ(n, 200);
  ASSERT_EQ(pushMatrix(c, 1, 1, {-56}), stOk);
  ASSERT_EQ(convertToInteger(c, 0, 1, 0), 0);
  ASSERT_EQ(popInteger(c, &n), 0);
  EXPECT_EQ(n, -56);
  uint8_t changed;
  ASSERT_EQ(pushMatrix(c, 1, 1, {4}), stOk);
  ASSERT_EQ(convertToFloat(c, 0, 1, &changed), 0);
  ASSERT_EQ(popInteger(c, &n), 0);
  EXPECT_EQ(n, 4);
  ASSERT_EQ(pushMatrix(c, 1, 1, {-5}), stOk);
  ASSERT_EQ(popInteger(c, &n), 0);
  EXPECT_EQ(n, -5);
  ASSERT_EQ(pushMatrix(c, 1, 1, {2.5}), stOk);
  // Integer-valued doubles and singles pop as integers, but 2.5 is not a whole number and is
  // refused with a status of its own.
  EXPECT_EQ(popInteger(c, &n), 46);
}

// ---------------------------------------------------------------------------
// Conversion to double and single

TEST_F(TypedTest, DoubleAndSingleRoundTrip) {
  // Starts at 9, which is neither of the two answers, so the first check proves that the flag was
  // written.
  uint8_t changed = 9;
  ASSERT_EQ(pushMatrix(c, 2, 2, {1.1, 2, 3, 1e300}), stOk);
  ASSERT_EQ(convertToFloat(c, 0, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(top().flags, vfTyped);
  EXPECT_EQ(top().w2, bkNumericArray);
  EXPECT_EQ(words()[0], ccSingle);
  EXPECT_EQ(words()[1], 2u);
  // 1e300 is beyond the range of a single and becomes infinity, and 1.1 is rounded. Going back to
  // double restores neither, as the later check with double(1.1f) and kInf shows.
  EXPECT_EQ(singlesAt(0), (std::vector<float>{1.1f, 2, 3, std::numeric_limits<float>::infinity()}));
  ASSERT_EQ(convertToFloat(c, 0, 1, &changed), 0);  // already single
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(convertToFloat(c, 0, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  // Two-dimensional doubles return to the plain form, where the shape is in the header's w1 and w2
  // and there is no class word.
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(top().w1, 2);
  EXPECT_EQ(top().w2, 2);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{double(1.1f), 2, 3, kInf}));
  dropValues(c, 0, 1);
  // The value was the only one on the stack, so a single unit left over from either conversion
  // would show here.
  EXPECT_EQ(c->dataTop, 0);

  // Complex values keep both planes, plain and N-d.
  ASSERT_EQ(pushMatrix(c, 1, 3, {1, 2, 3}, {4, 5, 6}), stOk);
  ASSERT_EQ(convertToFloat(c, 0, 1, nullptr), 0);
  EXPECT_EQ(words()[0], ccComplexSingle);
  EXPECT_EQ(singlesAt(0, true), (std::vector<float>{4, 5, 6}));
  ASSERT_EQ(convertToFloat(c, 0, 0, nullptr), 0);
  EXPECT_EQ(top().flags, vfComplex);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(doublesAt(0, true), (std::vector<double>{4, 5, 6}));
  // Three real and three imaginary doubles with no header units.
  EXPECT_EQ(c->dataTop, 6);
  dropValues(c, 0, 1);
  pushSingles({1, 3, 2}, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6});
  ASSERT_EQ(convertToFloat(c, 0, 0, nullptr), 0);
  EXPECT_EQ(top().flags, vfTyped);
  EXPECT_EQ(words()[0], ccComplexDouble);
  EXPECT_EQ(words()[1], 3u);
  EXPECT_EQ(doublesAt(0, true)[5], -6);
  // Class, number of dimensions and three dimensions are five 4-byte words, rounded up to 3 units;
  // two planes of 6 doubles follow.
  EXPECT_EQ(top().w1, 3 + 12);
  dropValues(c, 0, 1);
  (void)pushEmpty(c);
  ASSERT_EQ(convertToFloat(c, 0, 1, &changed), 0);
  EXPECT_EQ(words()[0], ccSingle);
  ASSERT_EQ(convertToFloat(c, 0, 0, &changed), 0);
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(top().w1 + top().w2, 0);
  dropValues(c, 0, 1);
  EXPECT_EQ(c->dataTop, 0);
}

TEST_F(TypedTest, IntegerClassesToFloat) {
  struct Case {
    const char* what;
    int32_t size;
    bool uns;
    // Raw element patterns: for uint64, -1 stands for 2^64 - 1. That has no exact double and
    // rounds to 2^64, which is the value expected for it.
    std::vector<int64_t> v;
    std::vector<double> want;
  } cases[] = {
      // Small counts: the header is overwritten by the widened elements.
      {"int8", 1, false, {-1, 2, -128}, {-1, 2, -128}},
      {"uint8", 1, true, {255, 0, 7, 1, 2, 3, 4, 5, 6}, {255, 0, 7, 1, 2, 3, 4, 5, 6}},
      {"int16", 2, false, {-32768, 32767, 1, -1, 9}, {-32768, 32767, 1, -1, 9}},
      {"uint16", 2, true, {65535}, {65535}},
      {"int32", 4, false, {-2147483647 - 1, 2147483647}, {-2147483648.0, 2147483647}},
      {"uint32", 4, true, {4294967295}, {4294967295.0}},
      {"int64", 8, false, {-5000000000, std::numeric_limits<int64_t>::min()}, {-5e9, -9223372036854775808.0}},
      {"uint64", 8, true, {-1, int64_t(10000000000000000000ull)}, {18446744073709551616.0, 1e19}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t n = int32_t(k.v.size());
    for (int toSingle = 0; toSingle < 2; ++toSingle) {
      pushInts(k.size, k.uns, {1, n}, k.v);
      uint8_t changed = 0;
      ASSERT_EQ(convertToFloat(c, 0, toSingle, &changed), 0);
      EXPECT_EQ(changed, 1);
      if (toSingle) {
        std::vector<float> want;
        // Rounds the expected value as the conversion must: 4294967295 has no exact single and
        // becomes 4294967296.
        for (double x : k.want) want.push_back(float(x));
        EXPECT_EQ(singlesAt(0), want);
        // Two singles share a unit, rounded up: 3 elements take 2 units after the 2-unit header.
        // With an odd count the last four bytes are padding and must be zero.
        EXPECT_EQ(top().w1, 2 + (n + 1) / 2);
        expectZeroTail(0, 4 * n);
      } else {
        EXPECT_EQ(top().flags, 0);
        EXPECT_EQ(top().w1, 1);
        EXPECT_EQ(top().w2, n);
        EXPECT_EQ(doublesAt(0), k.want);
      }
      // The converted array is the only value, so the top of the stack must sit exactly at its
      // end, whether it grew or kept its size.
      EXPECT_EQ(c->dataTop, int32_t(valueUnits(top())));
      dropValues(c, 0, 1);
    }
  }
  // Chars and logicals by their unsigned value; N-d stays a double array.
  pushChars("Az");
  ASSERT_EQ(convertToFloat(c, 0, 0, nullptr), 0);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{65, 122}));
  dropValues(c, 0, 1);
  pushLogicals({2, 1, 2}, {1, 0, 0, 1});
  ASSERT_EQ(convertToFloat(c, 0, 0, nullptr), 0);
  EXPECT_EQ(top().flags, vfTyped);
  EXPECT_EQ(words()[0], ccDouble);
  EXPECT_EQ(words()[1], 3u);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{1, 0, 0, 1}));
  dropValues(c, 0, 1);
}

TEST_F(TypedTest, ConvertToFloatSeveralValuesAndFailures) {
  ASSERT_EQ(pushMatrix(c, 1, 1, {9}), stOk);
  pushInts(1, false, {1, 2}, {-3, 4});
  ASSERT_EQ(pushMatrix(c, 1, 1, {5}), stOk);
  pushChars("ab");
  uint8_t changed = 0;
  // A negative argument -n means the top n values instead of one depth. changed is 1 as soon as
  // one of them was converted, here the int8 row and the text; the scalar 5 was a double before.
  ASSERT_EQ(convertToFloat(c, -3, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(doublesAt(2), (std::vector<double>{-3, 4}));
  EXPECT_EQ(scalarAt(c, 1), 5);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{97, 98}));
  EXPECT_EQ(scalarAt(c, 3), 9);  // below the n values: untouched
  ASSERT_EQ(convertToFloat(c, -4, 0, &changed), 0);
  EXPECT_EQ(changed, 0);
  // A value at depth is rolled back into place.
  pushInts(2, true, {1, 1}, {7});
  ASSERT_EQ(pushMatrix(c, 1, 1, {8}), stOk);
  ASSERT_EQ(convertToFloat(c, 1, 1, &changed), 0);
  EXPECT_EQ(singlesAt(1)[0], 7.0f);
  EXPECT_EQ(scalarAt(c, 0), 8);
  dropValues(c, 0, 6);

  // Lists, functions, extension blocks: 42.
  for (int kind : {-1, 1, 2, 6}) {
    SCOPED_TRACE(kind);
    if (kind < 0) pushCell(1, 1, {3});
    else pushTypedBlock(kind);
    const auto s = snap();
    EXPECT_EQ(convertToFloat(c, 0, 0, &changed), 42);
    // The call before this loop converted a value, so a refused conversion has to write 0 to the
    // flag rather than leave it alone.
    EXPECT_EQ(changed, 0);
    expectUnchanged(s);
    dropValues(c, 0, 1);
  }

  // Room test first: count free units above the top.
  pushInts(1, false, {1, 8}, {1, 2, 3, 4, 5, 6, 7, 8});
  // Eight int8 elements take 3 units and eight doubles take 8, a growth of 5. The conversion still
  // asks for as many free units as there are elements, so 7 are refused and the 8 further down are
  // accepted.
  leaveFree(7);
  auto s = snap();
  EXPECT_EQ(convertToFloat(c, 1, 0, &changed), 3);
  expectUnchanged(s);
  EXPECT_EQ(intsAt(1)[7], 8);
  dropValues(c, 0, 1);
  leaveFree(8);
  ASSERT_EQ(convertToFloat(c, 1, 0, &changed), 0);
  EXPECT_EQ(doublesAt(1)[7], 8);
  dropValues(c, 0, 2);
  // Double to single answers the push's status.
  ASSERT_EQ(pushMatrix(c, 1, 4, {1, 2, 3, 4}), stOk);
  // The single array would also take 4 units, 2 of header and 2 of elements. It is built beside
  // the old value, not over it, so 3 free units are not enough.
  leaveFree(3);
  s = snap();
  EXPECT_EQ(convertToFloat(c, 1, 1, &changed), 3);
  expectUnchanged(s);
  EXPECT_EQ(doublesAt(1)[3], 4);
}

// ---------------------------------------------------------------------------
// Real part, complex, logical

TEST_F(TypedTest, RealPartAndMakeComplex) {
  // A 1 x 3 complex single shrinks by 1 unit: 6 singles in 3 units become 3 in 2.
  pushSingles({1, 3}, {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(top().w1, 5);
  ASSERT_EQ(realPart(c), 0);
  EXPECT_EQ(top().w1, 4);
  EXPECT_EQ(words()[0], ccSingle);
  // The unit that is no longer needed goes back to the stack, so dataTop has to fall together with
  // the size in the header.
  EXPECT_EQ(c->dataTop, 4);
  EXPECT_EQ(singlesAt(0), (std::vector<float>{1, 2, 3}));
  // The last four bytes of the second unit held 4, the first imaginary element. They are padding
  // now and must have been cleared.
  expectZeroTail(0, 12);
  ASSERT_EQ(realPart(c), 0);  // real: unchanged
  EXPECT_EQ(top().w1, 4);
  // makeComplex on a single: count zero singles appended.
  void* im = nullptr;
  ASSERT_EQ(makeComplex(c, &im), 0);
  EXPECT_EQ(words()[0], ccComplexSingle);
  // Six singles take 3 units. The first new zero goes into the former padding and the other two
  // fill one more unit, so 4 units become 5.
  EXPECT_EQ(top().w1, 5);
  EXPECT_EQ(c->dataTop, 5);
  EXPECT_EQ(singlesAt(0, true), (std::vector<float>{0, 0, 0}));
  float* fi;
  (void)getSingleArray(c, 0, nullptr, nullptr, nullptr, nullptr,
                       &fi);  // the test checks the effect, not the answer
  EXPECT_EQ(im, fi);
  void* again;
  ASSERT_EQ(makeComplex(c, &again), 0);  // already complex
  // A second call must find the existing plane and not add another.
  EXPECT_EQ(again, im);
  dropValues(c, 0, 1);

  // The real scalar 5 becomes 5 + 0i.
  ASSERT_EQ(pushMatrix(c, 1, 1, {5}), stOk);
  ASSERT_EQ(makeComplex(c, &im), 0);
  EXPECT_EQ(top().flags, vfComplex);
  EXPECT_EQ(c->dataTop, 2);
  EXPECT_EQ(*static_cast<double*>(im), 0.0);
  // The returned pointer is one double past the start of the data, right behind the real part.
  EXPECT_EQ(static_cast<double*>(im) - 1, reinterpret_cast<double*>(valueDataAt(c, 0)));
  ASSERT_EQ(realPart(c), 0);
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(c->dataTop, 1);
  EXPECT_EQ(scalarAt(c, 0), 5);
  dropValues(c, 0, 1);

  // Double N-d: class 64 <-> 65.
  pushDoubleNd({1, 2, 2}, {1, 2, 3, 4});
  ASSERT_EQ(makeComplex(c, &im), 0);
  EXPECT_EQ(words()[0], ccComplexDouble);
  EXPECT_EQ(top().w1, 3 + 8);
  ASSERT_EQ(realPart(c), 0);
  EXPECT_EQ(words()[0], ccDouble);
  EXPECT_EQ(top().w1, 3 + 4);
  EXPECT_EQ(doublesAt(0), (std::vector<double>{1, 2, 3, 4}));
  dropValues(c, 0, 1);
  (void)pushEmpty(c);
  ASSERT_EQ(makeComplex(c, &im), 0);
  EXPECT_EQ(top().flags, 0);  // [] stays the canonical empty value
  dropValues(c, 0, 1);

  // Other classes: 42; no room: 1.
  for (int cls : {tcI8, tcChar, tcLogical}) {
    pushOne(cls, 1);
    EXPECT_EQ(realPart(c), 42);
    EXPECT_EQ(makeComplex(c, &im), 42);
    dropValues(c, 0, 1);
  }
  pushScalarList(lkPlainList, {});
  EXPECT_EQ(realPart(c), 42);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushMatrix(c, 1, 4, {1, 2, 3, 4}), stOk);
  // makeComplex works on the top value only, but the filler from leaveFree ends up above the
  // matrix, so the two are rolled around. Four zeros are needed and 3 units are free.
  leaveFree(3);
  rollValues(c, 2, 1);  // the matrix back on top, 3 units free
  const auto s = snap();
  EXPECT_EQ(makeComplex(c, &im), 1);
  expectUnchanged(s);
  EXPECT_EQ(top().flags, 0);
}

TEST_F(TypedTest, ConvertToLogical) {
  ASSERT_EQ(pushMatrix(c, 1, 4, {0, 2, kNaN, -0.0}), stOk);
  ASSERT_EQ(convertToLogical(c, 0), 0);
  EXPECT_TRUE(isLogicalArray(c, 0));
  // Everything that does not compare equal to zero is true: NaN counts as true, and -0.0 as false.
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{0, 1, 1, 0}));
  dropValues(c, 0, 1);
  ASSERT_EQ(pushMatrix(c, 1, 3, {0, 0, 1}, {0, 1, 0}), stOk);
  ASSERT_EQ(convertToLogical(c, 0), 0);
  // A complex element is true if either part is nonzero: 0 + 0i, 0 + 1i and 1 + 0i give 0, 1 and
  // 1.
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{0, 1, 1}));
  dropValues(c, 0, 1);
  // One-byte sources are relabelled in place, nonzero bytes set to 1.
  pushInts(1, false, {2, 1, 2}, {0, -3, 1, 0});
  const uint64_t* before = valueDataAt(c, 0);
  ASSERT_EQ(convertToLogical(c, 0), 0);
  EXPECT_EQ(valueDataAt(c, 0), before);
  EXPECT_EQ(words()[0], ccLogical);
  EXPECT_EQ(words()[1], 3u);
  EXPECT_EQ(intsAt(0), (std::vector<int64_t>{0, 1, 1, 0}));
  dropValues(c, 0, 1);
  // The low two bytes of 65536 are zero, so the whole element has to be tested, not its low byte.
  pushInts(4, false, {1, 3}, {0, 65536, -1});
  // A scalar on top puts the array at depth 1. The logical array is smaller than the int32 one
  // only by its element bytes, and the scalar above has to stay in place and keep its value.
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}), stOk);
  ASSERT_EQ(convertToLogical(c, 1), 0);
  EXPECT_EQ(intsAt(1), (std::vector<int64_t>{0, 1, 1}));
  EXPECT_EQ(scalarAt(c, 0), 1);
  dropValues(c, 0, 2);
  pushChars("a");
  ASSERT_EQ(convertToLogical(c, 0), 0);
  EXPECT_TRUE(isLogicalArray(c, 0));
  dropValues(c, 0, 1);
  pushSingles({1, 1}, {1});
  // Singles are refused although doubles and the integer classes are accepted. The value is a
  // valid 1 x 1 array, so its class alone causes the 42.
  EXPECT_EQ(convertToLogical(c, 0), 42);
  pushScalarList(lkStruct, {1});
  EXPECT_EQ(convertToLogical(c, 0), 42);
}

}  // namespace
