// Binary reading and writing: the byte layouts of every precision name in
// both byte orders, round trips through bwrite/swrite and sread, fread and
// fwrite on a device, and map2int at the limits of every class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/frame.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "ops/scan.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/ops/ops_fixture.h"

namespace {

using Values = std::vector<double>;
using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a fresh fixture for each test, so engine, device and stack state do not carry
// over between tests. Within one test the cases share them, and start() separates the cases.
class BinTest : public ::testing::Test {
 protected:
  // The declaration order matters: c is read from e, and host and dev are constructed from c, so e
  // has to be initialised first.
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  OpcodeDispatch table{};
  TestHost host{c};
  ByteDevice dev{c, 2};
  int32_t fd = dev.first;
  int32_t baseDesc = 0, baseTop = 0;

  // The base marks are taken after the workspace is set up, so rewinding to them keeps the
  // workspace and discards only what a case pushed.
  BinTest() {
    registerFormattedInputOpcodes(&table);
    initBaseWorkspace(c);
    baseDesc = c->descUsed;
    baseTop = c->dataTop;
  }

  // Rewinds the stack by resetting its two tops. Pointers into values pushed earlier must not be
  // used after this, since the next push reuses the space.
  void start() {
    c->descUsed = baseDesc;
    c->dataTop = baseTop;
  }
  // A stack value takes three descriptor words, so the distance from the base divided by 3 is the
  // number of values.
  int32_t stacked() const { return (c->descUsed - baseDesc) / 3; }

  // Runs one instruction through the handler table and returns its status. The operands are the
  // argument count and, for sread and fread, the output count after it; the arguments must already
  // be pushed in order.
  template <typename... Ints>
  int32_t exec(int32_t opcode, Ints... operands) {
    return opsfix::runInstruction(table, c, opcode, operands...);
  }

  // A failing ASSERT in these push helpers returns from the helper only. The test records the
  // failure but goes on with the value not pushed.
  void pushStr(const std::string& s) { ASSERT_EQ(opsfix::pushStr(c, s), 0); }
  void pushNum(double x) { ASSERT_EQ(pushRealScalar(c, x), 0); }
  // Pushes a 1-by-n array with element size 1 and the unsigned flag set, that is uint8. The copy
  // is skipped for an empty vector, whose data() may be null.
  void pushBytes(const Bytes& b) {
    const int32_t dims[2] = {1, int32_t(b.size())};
    void* data = nullptr;
    ASSERT_EQ(pushNewTypedArray(c, 2, dims, 1, 1, &data), 0);
    if (!b.empty()) std::memcpy(data, b.data(), b.size());
  }

  std::vector<int32_t> topDims() { return opsfix::topDims(c); }
  Values topRe() { return opsfix::topRe(c); }
  // The element bytes of an integer, char or logical top value, with its
  // element size and signedness.
  Bytes topElementBytes(int32_t* size = nullptr, uint8_t* uns = nullptr) {
    int32_t count = 0, esize = 0;
    uint8_t u = 0;
    void* data = nullptr;
    EXPECT_EQ(getIntegerArray(c, 0, nullptr, nullptr, &count, &esize, &u, &data), stOk);
    if (size) *size = esize;
    if (uns) *uns = u;
    const auto* p = static_cast<const uint8_t*>(data);
    // The length is in bytes, not elements: 4 int16 values give 8 bytes. The bytes are in host
    // order, as the engine stores them.
    return p ? Bytes(p, p + int64_t(count) * esize) : Bytes{};
  }
  std::string topText() { return opsfix::topText(c); }
};

// ===========================================================================
// The precision table

// Values of each class that survive the conversion unchanged, and their
// little-endian bytes.
struct ClassSample {
  const char* name;
  // Bytes per element; the tests also use it as the stride when they walk or reverse the expected
  // bytes.
  int32_t size;
  bool isUnsigned;
  bool isFloat;
  // Each sample holds four values, which the shape checks for "*" reads rely on (n of 4, a 1-by-4
  // character row).
  Values values;
};

// Builds the expected bytes by copying the host's own representation, so the result is
// little-endian only on a little-endian host.
Bytes littleEndian(const ClassSample& k) {
  Bytes b;
  for (double v : k.values) {
    uint8_t e[8] = {};
    if (k.isFloat && k.size == 8) {
      std::memcpy(e, &v, 8);
    } else if (k.isFloat) {
      const float f = float(v);
      std::memcpy(e, &f, 4);
    } else {
      // A negative double may not be converted straight to uint64_t, so signed values pass through
      // int64_t. The uint64 sample near 2^64 does not fit int64_t and has to take the direct path.
      const uint64_t bits = k.isUnsigned ? uint64_t(v) : uint64_t(int64_t(v));
      std::memcpy(e, &bits, 8);
    }
    // Keeps only the lowest k.size bytes, which is the wrap to the class: -2 has the 64-bit
    // pattern ff..fe, so int16 gets fe ff.
    b.insert(b.end(), e, e + k.size);
  }
  return b;
}

// The order of the entries must match the precision table, because the table test pairs row r with
// sample r % 12.
const std::vector<ClassSample>& samples() {
  // The large values are ones a double holds exactly: 9007199254740994 is 2^53 + 2, and
  // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64. The single samples are
  // float literals, so narrowing them back loses nothing.
  static const std::vector<ClassSample> k = {
      {"int8", 1, false, false, {1, -2, 127, -128}},
      {"int16", 2, false, false, {1, -2, 4660, -32768}},
      {"int32", 4, false, false, {1, -2, 305419896, -2147483648.0}},
      {"int64", 8, false, false, {1, -2, 9007199254740994.0, -9223372036854775808.0}},
      {"uint8", 1, true, false, {1, 254, 255, 0}},
      {"uint16", 2, true, false, {1, 65534, 4660, 0}},
      {"uint32", 4, true, false, {1, 4294967294.0, 305419896, 0}},
      {"uint64", 8, true, false, {1, 18446744073709549568.0, 9007199254740994.0, 0}},
      {"char", 1, false, false, {65, -2, 127, -128}},
      {"uchar", 1, true, false, {65, 254, 255, 0}},
      {"single", 4, false, true, {1.5, -0.1f, 3e38f, -0.0}},
      {"double", 8, false, true, {kPi, -0.1, 1e300, -0.0}},
  };
  return k;
}

TEST_F(BinTest, TheTableHoldsEveryNameInThreeByteOrders) {
  // An empty name ends the table after 3 orders of 12 names, at index 36.
  ASSERT_EQ(kPrecisionTable[36].name[0], '\0');
  for (int32_t r = 0; r < 36; ++r) {
    const PrecisionRow& row = kPrecisionTable[r];
    // Rows 0 to 11 have the bare names, 12 to 23 the ";l" names and 24 to 35 the ";b" names. Row
    // 25, for example, is sample 1 of the third block: "int16;b".
    const ClassSample& k = samples()[size_t(r % 12)];
    const std::string want = std::string(k.name) + (r < 12 ? "" : r < 24 ? ";l" : ";b");
    EXPECT_EQ(std::string(row.name), want);
    EXPECT_EQ(row.size, k.size) << want;
    EXPECT_EQ(row.isUnsigned, k.isUnsigned ? 1 : 0) << want;
    // Only the ";b" block swaps, and only for elements of more than one byte: "int8;b" keeps swap
    // at 0 while "int16;b" has 1.
    EXPECT_EQ(row.swap, r >= 24 && k.size > 1 ? 1 : 0) << want;
    EXPECT_EQ(row.isChar, std::string(k.name).find("char") != std::string::npos ? 1 : 0) << want;
    EXPECT_EQ(row.isFloat, k.isFloat ? 1 : 0) << want;
  }
}

TEST_F(BinTest, EveryPrecisionWritesItsLayoutAndReadsItBack) {
  for (const ClassSample& k : samples()) {
    for (const char* order : {"", ";l", ";b"}) {
      const std::string name = std::string(k.name) + order;
      SCOPED_TRACE(name);
      Bytes want = littleEndian(k);
      // Big-endian output reverses the bytes inside each element, not the whole buffer, so the
      // elements keep their order.
      if (std::string(order) == ";b")
        for (size_t at = 0; at < want.size(); at += size_t(k.size))
          std::reverse(want.begin() + int64_t(at), want.begin() + int64_t(at) + k.size);

      // bwrite: a uint8 row of the bytes.
      start();
      ASSERT_EQ(pushRow(c, k.values), stOk);
      pushStr(name);
      ASSERT_EQ(exec(RUX_op_bwrite, 2), stOk);
      ASSERT_EQ(stacked(), 1);
      int32_t size = 0;
      uint8_t uns = 0;
      EXPECT_EQ(topElementBytes(&size, &uns), want);
      EXPECT_EQ(size, 1);
      EXPECT_EQ(uns, 1);
      EXPECT_EQ(topDims(), (std::vector<int32_t>{1, int32_t(want.size())}));

      // swrite: the same bytes as characters.
      start();
      ASSERT_EQ(pushRow(c, k.values), stOk);
      pushStr(name);
      ASSERT_EQ(exec(RUX_op_swrite, 2), stOk);
      ASSERT_TRUE(isCharArray(c, 0));
      const Bytes chars = topElementBytes();
      Bytes low;
      // A character element is two bytes wide. The written byte sits in the low one, and the high
      // one must be 0 even for bytes above 127.
      for (size_t i = 0; i < chars.size(); i += 2) {
        low.push_back(chars[i]);
        EXPECT_EQ(chars[i + 1], 0);
      }
      EXPECT_EQ(low, want);

      // sread of those bytes: doubles, and the precision's own class with "*".
      // (The text that swrite made is the source here.)
      pushNum(double(k.values.size()));
      pushStr(name);
      ASSERT_EQ(exec(RUX_op_sread, 3, 2), stOk);
      ASSERT_EQ(stacked(), 2);
      EXPECT_EQ(topDims(), (std::vector<int32_t>{int32_t(k.values.size()), 1}));
      Values back = topRe();
      for (size_t i = 0; i < back.size(); ++i) {
        const double expect = k.isFloat && k.size == 4 ? double(float(k.values[i])) : k.values[i];
        // -0.0 compares equal to 0.0, so the sign bit is checked separately to prove that the
        // negative zero samples survive.
        EXPECT_EQ(std::signbit(back[i]), std::signbit(expect));
        EXPECT_EQ(back[i], expect) << i;
      }
      // The first output lies on top and the count below it, so dropping the top value exposes the
      // count.
      dropValues(c, 0, 1);
      EXPECT_EQ(topRe(), (Values{double(k.values.size())}));  // the count

      start();
      pushBytes(want);
      (void)pushEmpty(c);  // setup: the engine has room for it
      pushStr(std::string("*") + name);
      ASSERT_EQ(exec(RUX_op_sread, 3, 1), stOk);
      if (k.isFloat && k.size == 4) {
        int32_t n = 0;
        float* re = nullptr;
        ASSERT_EQ(getSingleArray(c, 0, nullptr, nullptr, &n, &re, nullptr), stOk);
        ASSERT_EQ(n, 4);
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(re[i], float(k.values[size_t(i)]));
      } else if (k.isFloat) {
        EXPECT_EQ(topRe(), k.values);
      } else if (std::string(k.name).find("char") != std::string::npos) {
        ASSERT_TRUE(isCharArray(c, 0));  // characters, as a row
        EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 4}));
      } else {
        int32_t esize = 0;
        uint8_t u = 0;
        // The result is compared with the little-endian bytes even for ";b" names, because reading
        // swaps the elements back to host order.
        EXPECT_EQ(topElementBytes(&esize, &u), littleEndian(k));
        EXPECT_EQ(esize, k.size);
        EXPECT_EQ(u, k.isUnsigned ? 1 : 0);
      }
    }
  }
}

TEST_F(BinTest, WritingConvertsTruncatesAndWraps) {
  struct Case {
    Values data;
    const char* precision;  // null: the default uint8
    Bytes bytes;
  };
  // Fractions are cut towards zero and the result then wraps modulo the class size. As uint8, 256
  // gives 0 and -1 gives 255; as int8, -2.9 becomes -2, which is byte 254, and 300 - 256 leaves
  // 44.
  const std::vector<Case> cases = {
      {{1, 256, -1}, nullptr, {1, 0, 255}},
      {{1, 256, -1}, "uint16", {1, 0, 0, 1, 255, 255}},
      {{1, 256, -1}, "uint16;b", {0, 1, 1, 0, 255, 255}},
      {{2.9, -2.9, 300}, "int8", {2, 254, 44}},
      {{65, 66}, "char;b", {65, 66}},
      {{}, "int32", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.precision ? k.precision : "(default)");
    start();
    ASSERT_EQ(pushRow(c, k.data), stOk);
    if (k.precision) pushStr(k.precision);
    ASSERT_EQ(exec(RUX_op_bwrite, k.precision ? 2 : 1), stOk);
    ASSERT_EQ(stacked(), 1);
    EXPECT_EQ(topElementBytes(), k.bytes);
    // Empty input gives a 0-by-0 result, not 1-by-0, so the shape needs its own check.
    if (k.bytes.empty()) {
      EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
    }
  }

  // swrite of pi as "double": the 8 little-endian bytes; sread gives pi.
  start();
  pushNum(kPi);
  pushStr("double");
  ASSERT_EQ(exec(RUX_op_swrite, 2), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 8}));
  pushNum(1);
  pushStr("double");
  ASSERT_EQ(exec(RUX_op_sread, 3, 1), stOk);
  EXPECT_EQ(topRe(), (Values{kPi}));

  // Text, logical and complex data: codes, bytes, real parts only.
  start();
  pushStr("ab");
  ASSERT_EQ(exec(RUX_op_bwrite, 1), stOk);
  EXPECT_EQ(topElementBytes(), (Bytes{97, 98}));
  start();
  // The value is 2 + 5i, and the single byte 2 shows that the imaginary part is dropped without an
  // error.
  ASSERT_EQ(pushComplexScalar(c, 2, 5), 0);
  pushStr("int8");
  ASSERT_EQ(exec(RUX_op_bwrite, 2), stOk);
  EXPECT_EQ(topElementBytes(), (Bytes{2}));
}

TEST_F(BinTest, SreadShapesAndSources) {
  // Calls sread with one to three arguments; a null size or precision is left out. Arguments are
  // positional, so a case that gives a precision must give a size too. An empty size vector pushes
  // [], which reads everything.
  auto sread = [&](const std::string& text, const Values* size, const char* precision, int32_t nargout) {
    start();
    pushStr(text);
    int32_t nargin = 1;
    if (size) {
      if (size->size() == 2) {
        double* re = nullptr;
        EXPECT_EQ(pushNewMatrix(c, 1, 2, &re, nullptr), 0);
        re[0] = (*size)[0];
        re[1] = (*size)[1];
      } else {
        EXPECT_EQ(pushRow(c, *size), stOk);
      }
      ++nargin;
    }
    if (precision) {
      pushStr(precision);
      ++nargin;
    }
    return exec(RUX_op_sread, nargin, nargout);
  };
  ASSERT_EQ(sread("ABCD", nullptr, nullptr, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(topRe(), (Values{65, 66, 67, 68}));
  const Values twoByTwo{2, 2};
  ASSERT_EQ(sread("ABCD", &twoByTwo, nullptr, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(topRe(), (Values{65, 66, 67, 68}));  // row by row
  const Values all{};
  ASSERT_EQ(sread("ABCD", &all, "*char", 1), stOk);
  EXPECT_EQ(topText(), "ABCD");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 4}));
  // Five bytes in 2 columns make two complete rows; the fifth byte is dropped.
  const Values infRows{kInf, 2};
  ASSERT_EQ(sread("ABCDE", &infRows, "*uchar", 1), stOk);  // a column count keeps the shape
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 2}));
  ASSERT_EQ(sread("ABCD", &all, "int16", 1), stOk);
  // The bytes are taken little-endian: 'A' and 'B' are 0x41 and 0x42, so the first element is
  // 0x4241 = 16961, and 0x4443 = 17475 follows.
  EXPECT_EQ(topRe(), (Values{16961, 17475}));
  // The odd byte is ignored; a size of 0 gives [] and the count 0.
  ASSERT_EQ(sread("ABCDE", &all, "int16", 2), stOk);
  EXPECT_EQ(topRe(), (Values{16961, 17475}));
  // The count is in elements of the precision, not bytes: 5 bytes hold 2 int16 values.
  EXPECT_EQ(scalarAt(c, 1), 2);
  const Values zero{0};
  ASSERT_EQ(sread("ABCD", &zero, nullptr, 2), stOk);
  EXPECT_EQ(stacked(), 2);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(scalarAt(c, 1), 0);
  const Values zeroCols{3, 0};
  ASSERT_EQ(sread("ABCD", &zeroCols, nullptr, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  // A requested row count below what is there; an empty source.
  const Values three{3};
  ASSERT_EQ(sread("ABCDE", &three, nullptr, 2), stOk);
  EXPECT_EQ(topRe(), (Values{65, 66, 67}));
  EXPECT_EQ(scalarAt(c, 1), 3);
  ASSERT_EQ(sread("", &all, "*char", 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  // The empty result still has the class asked for by "*char".
  EXPECT_TRUE(isCharArray(c, 0));

  // Byte sources: uint8, int8, logical; a 2-byte class is the wrong kind.
  start();
  pushBytes({1, 2, 255});
  ASSERT_EQ(exec(RUX_op_sread, 1, 1), stOk);
  EXPECT_EQ(topRe(), (Values{1, 2, 255}));
  start();
  const int32_t dims[2] = {1, 2};
  void* data = nullptr;
  ASSERT_EQ(pushNewTypedArray(c, 2, dims, 2, 1, &data), 0);
  EXPECT_EQ(exec(RUX_op_sread, 1, 1), stWrongType);
  start();
  // A plain double row is refused as a source too, even when its values would fit in bytes.
  ASSERT_EQ(pushRow(c, {65, 66}), stOk);
  EXPECT_EQ(exec(RUX_op_sread, 1, 1), stWrongType);
}

TEST_F(BinTest, PrecisionAndArgumentErrors) {
  struct Case {
    const char* precision;
    int32_t status;
  };
  // Names are case-sensitive, and an unknown order suffix is an unknown name. The 12-character
  // "uint16;bbbbb" gets a different status, since a name that is too long is rejected before any
  // lookup.
  for (const Case& k : {Case{"Int8", stUnknownOpt}, Case{"int8;x", stUnknownOpt}, Case{"", stUnknownOpt},
                        Case{"uint16;bbbbb", stObjTooLarge}, Case{"*int8", stUnknownOpt}}) {
    SCOPED_TRACE(k.precision);
    start();
    ASSERT_EQ(pushRow(c, {1}), stOk);
    pushStr(k.precision);
    EXPECT_EQ(exec(RUX_op_bwrite, 2), k.status);  // bwrite takes no "*"
  }
  start();
  pushStr("AB");
  (void)pushEmpty(c);  // setup: the engine has room for it
  pushStr("Int8");
  EXPECT_EQ(exec(RUX_op_sread, 3, 1), stUnknownOpt);
  start();
  pushStr("AB");
  (void)pushEmpty(c);  // setup: the engine has room for it
  pushNum(8);
  EXPECT_EQ(exec(RUX_op_sread, 3, 1), stWrongType);  // a precision that is not text

  // Sizes: more than two elements, NaN, an infinite column count, text.
  for (const Values& size : {Values{1, 2, 3}, Values{kNaN}, Values{2, kInf}, Values{kNaN, 2}}) {
    start();
    pushStr("ABCD");
    if (size.size() == 2) {
      double* re = nullptr;
      ASSERT_EQ(pushNewMatrix(c, 2, 1, &re, nullptr), 0);  // a column works as well as a row
      re[0] = size[0];
      re[1] = size[1];
    } else {
      ASSERT_EQ(pushRow(c, size), stOk);
    }
    EXPECT_EQ(exec(RUX_op_sread, 2, 1), stBadSize);
  }
  start();
  pushStr("ABCD");
  pushStr("x");
  EXPECT_EQ(exec(RUX_op_sread, 2, 1), stWrongType);

  // Counts: inputs and outputs of fread/sread; an extension value.
  start();
  for (int i = 0; i < 4; ++i) pushNum(1);
  EXPECT_EQ(exec(RUX_op_fread, 4, 1), stTooManyArgin);
  // The top value is a number, which sread would refuse as a source, so this status also shows
  // that the output count is checked before the argument's type.
  EXPECT_EQ(exec(RUX_op_sread, 1, 3), stTooManyArgout);
  start();
  void* block = nullptr;
  ASSERT_EQ(pushTypedBlock(c, bkFirstExtension, 8, &block), 0);
  // Clears the new block so that its contents are defined before the engine looks at it.
  std::memset(block, 0, 8);
  EXPECT_EQ(exec(RUX_op_sread, 1, 1), stWrongTypeArg);
  // The failed sread has left its argument on the stack, so swrite meets the same extension value.
  EXPECT_EQ(exec(RUX_op_swrite, 1), stWrongTypeArg);
  // A descriptor that is not a real scalar.
  start();
  ASSERT_EQ(pushRow(c, {double(fd), double(fd)}), stOk);
  EXPECT_EQ(exec(RUX_op_fread, 1, 1), stNonScalarArg);
  start();
  pushStr("x");
  ASSERT_EQ(pushRow(c, {1}), stOk);
  EXPECT_EQ(exec(RUX_op_fwrite, 2), stWrongType);
}

// ===========================================================================
// Devices

TEST_F(BinTest, FreadReadsCompleteRowsFromADevice) {
  ByteDevice::Stream& s = dev.at(fd);
  // Rewinds the engine stack and the stream together. A ready value of -1 sets no limit on what
  // the device delivers; a case that wants a short delivery sets it afterwards.
  auto fresh = [&](const std::string& input) {
    start();
    s.input = input;
    s.position = 0;
    s.ready = -1;
  };
  // Everything, as doubles, with the count; the device's read clock first.
  fresh("ABC");
  pushNum(fd);
  ASSERT_EQ(exec(RUX_op_fread, 1, 2), stOk);
  ASSERT_EQ(stacked(), 2);
  EXPECT_EQ(topRe(), (Values{65, 66, 67}));
  EXPECT_EQ(scalarAt(c, 1), 3);
  // Checked only after the first read, because fresh() does not reset this counter.
  EXPECT_EQ(s.prepares, 1);

  // [m n] with fewer bytes than asked for: only the complete rows.
  fresh("abcdefgh");
  pushNum(fd);
  double* re = nullptr;
  // Asks for 4 rows of 3, which is 12 elements, but there are 8 bytes. 8 / 3 gives 2 complete
  // rows, so the result is 2-by-3 and the count is 6; "gh" does not appear in it.
  ASSERT_EQ(pushNewMatrix(c, 1, 2, &re, nullptr), 0);
  re[0] = 4;
  re[1] = 3;
  ASSERT_EQ(exec(RUX_op_fread, 2, 2), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(topRe(), (Values{97, 98, 99, 100, 101, 102}));
  EXPECT_EQ(scalarAt(c, 1), 6);

  // Big-endian int16 kept as int16; characters as a row; a device that
  // delivers part of the data.
  fresh(std::string("\x01\x02\xff\xfe", 4));
  pushNum(fd);
  pushNum(kInf);
  pushStr("*int16;b");
  ASSERT_EQ(exec(RUX_op_fread, 3, 1), stOk);
  // The file bytes 01 02 and ff fe are 258 and -2. Kept as int16 in host order, they are stored as
  // 02 01 and fe ff.
  EXPECT_EQ(topElementBytes(), (Bytes{0x02, 0x01, 0xfe, 0xff}));
  fresh("hello");
  // Five bytes are waiting but only three are delivered, and fread returns those.
  s.ready = 3;
  pushNum(fd);
  pushNum(kInf);
  pushStr("*char");
  ASSERT_EQ(exec(RUX_op_fread, 3, 1), stOk);
  EXPECT_EQ(topText(), "hel");
  EXPECT_EQ(topDims(), (std::vector<int32_t>{1, 3}));
  fresh("xyz");
  pushNum(fd);
  pushNum(2);
  pushStr("single");
  ASSERT_EQ(exec(RUX_op_fread, 3, 2), stOk);  // 3 bytes: no complete element
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(scalarAt(c, 1), 0);

  // Statuses pass through and leave the arguments for a second attempt.
  fresh("");
  pushNum(fd);
  pushNum(2);
  EXPECT_EQ(exec(RUX_op_fread, 2, 1), stEof);
  EXPECT_EQ(stacked(), 2);
  start();
  pushNum(0);  // the console without a line
  EXPECT_EQ(exec(RUX_op_fread, 1, 1), stWaitInput);
  EXPECT_EQ(stacked(), 1);
  start();
  pushNum(fd + 50);
  EXPECT_EQ(exec(RUX_op_fread, 1, 1), stBadFileID);
  EXPECT_EQ(stacked(), 1);
  // Zero elements asked for: [] without touching the descriptor.
  start();
  // The same descriptor gives stBadFileID in the case above; here the zero size is answered before
  // the descriptor is looked at.
  pushNum(fd + 50);
  pushNum(0);
  ASSERT_EQ(exec(RUX_op_fread, 2, 1), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{0, 0}));
}

TEST_F(BinTest, FreadOfEverythingThatFillsTheStackOverflows) {
  // Uses its own small engine, so that a file as large as the data stack stays cheap to build. The
  // fixture's c and start() do not apply here.
  EngineBlock small(1 << 16);
  EngineContext* s = small.ctx;
  ByteDevice d(s, 1);
  // The capacity counts 8-byte words, so this input alone equals the whole data stack; with the
  // arguments already on it, even the raw bytes cannot fit.
  d.at(d.first).input = std::string(size_t(s->dataCapacity) * 8, 'x');
  OpcodeDispatch t{};
  registerFormattedInputOpcodes(&t);
  VmStep step{};
  const ORVInstr code[3] = {ORVInstr(RUX_op_fread), 1, 1};
  // The handler expects operands to point past the opcode word, at the argument count.
  step.operands = code + 1;
  for (const char* precision : {"uint8", "*uint8", "double"}) {
    SCOPED_TRACE(precision);
    s->descUsed = 0;
    s->dataTop = 0;
    d.at(d.first).position = 0;
    ASSERT_EQ(pushRealScalar(s, d.first), 0);
    ASSERT_EQ(pushRealScalar(s, kInf), 0);
    ASSERT_EQ(pushText(s, -1, precision), 0);
    const ORVInstr three[3] = {ORVInstr(RUX_op_fread), 3, 1};
    step.operands = three + 1;
    EXPECT_EQ(t.handler[RUX_op_fread](s, &step), stDataOverflow);
    // Three arguments of three descriptor words each are still there, so the overflow left the
    // stack as it was before the call.
    EXPECT_EQ(s->descUsed, 9);
  }
  // A file that fits is read whole, and converted to doubles in the space left.
  s->descUsed = 0;
  s->dataTop = 0;
  // Each byte becomes an 8-byte double. One twentieth of the capacity as raw bytes grows to 8/20
  // as doubles, so both fit together.
  d.at(d.first).input = std::string(size_t(s->dataCapacity) * 8 / 20, 'x');
  d.at(d.first).position = 0;
  ASSERT_EQ(pushRealScalar(s, d.first), 0);
  // Points step back to code, because the array used in the loop went out of scope with it.
  step.operands = code + 1;
  ASSERT_EQ(t.handler[RUX_op_fread](s, &step), stOk);
  int32_t n = 0;
  ASSERT_EQ(getDoubleArray(s, 0, nullptr, nullptr, &n, nullptr, nullptr), stOk);
  EXPECT_EQ(n, s->dataCapacity * 8 / 20);
}

TEST_F(BinTest, FwriteWritesTheBytesAndAnswersTheElementCount) {
  ByteDevice::Stream& s = dev.at(fd);
  start();
  s.written.clear();
  pushNum(fd);
  ASSERT_EQ(pushRow(c, {1, 2, 258}), stOk);
  pushStr("int16;b");
  ASSERT_EQ(exec(RUX_op_fwrite, 3), stOk);
  ASSERT_EQ(stacked(), 1);
  EXPECT_EQ(topRe(), (Values{3}));
  // The length is given explicitly, because the text begins with a zero byte and would otherwise
  // end there. 258 is 0x0102, written high byte first as 01 02.
  EXPECT_EQ(s.written, std::string("\x00\x01\x00\x02\x01\x02", 6));
  start();
  pushNum(fd);
  pushStr("hi");
  ASSERT_EQ(exec(RUX_op_fwrite, 2), stOk);
  EXPECT_EQ(topRe(), (Values{2}));
  // The stream keeps appending across start(), so the first 6 bytes still belong to the int16
  // write.
  EXPECT_EQ(s.written.substr(6), "hi");
  start();
  pushNum(fd);
  ASSERT_EQ(pushRow(c, {}), stOk);
  ASSERT_EQ(exec(RUX_op_fwrite, 2), stOk);
  EXPECT_EQ(topRe(), (Values{0}));

  // A failed write answers its status with the arguments in place.
  start();
  pushNum(fd + 50);
  ASSERT_EQ(pushRow(c, {1}), stOk);
  pushStr("double");
  EXPECT_EQ(exec(RUX_op_fwrite, 3), stBadFileID);
  EXPECT_EQ(stacked(), 3);
  // Standard output through the host.
  start();
  pushNum(1);
  pushStr("ok");
  ASSERT_EQ(exec(RUX_op_fwrite, 2), stOk);
  EXPECT_EQ(host.text(1), "ok");

  // Sandboxed code writes and reads only the standard descriptors.
  currentFrame(c)->sandbox = 1;
  start();
  pushNum(fd);
  ASSERT_EQ(pushRow(c, {1}), stOk);
  EXPECT_EQ(exec(RUX_op_fwrite, 2), stSecViolation);
  start();
  pushNum(fd);
  EXPECT_EQ(exec(RUX_op_fread, 1, 1), stSecViolation);
  currentFrame(c)->sandbox = 0;
  // 6 bytes from the int16 write and 2 from "hi": neither the failed write nor the sandboxed one
  // added anything.
  EXPECT_EQ(s.written.size(), 8u);
}

// ===========================================================================
// map2int

class Map2intTest : public BinTest {
 protected:
  // map2int(x [, lo, hi [, class]]) called as a built-in.
  int32_t map(const Values& x, const Values* range = nullptr, const char* cls = nullptr) {
    start();
    EXPECT_EQ(pushRow(c, x), stOk);
    int32_t nargin = 1;
    if (range) {
      pushNum((*range)[0]);
      pushNum((*range)[1]);
      nargin = 3;
    }
    // A class is the fourth argument, so it may be passed only together with a range; otherwise
    // nargin would count values that were not pushed.
    if (cls) {
      pushStr(cls);
      nargin = 4;
    }
    return builtinMap2int(c, nargin, 1, 0);
  }
  // The top integer array's elements as signed or unsigned 64-bit values.
  std::vector<int64_t> topInts() {
    int32_t size = 0;
    uint8_t uns = 0;
    Bytes b = topElementBytes(&size, &uns);
    std::vector<int64_t> v;
    for (size_t at = 0; at + size_t(size) <= b.size(); at += size_t(size)) {
      uint64_t bits = 0;
      std::memcpy(&bits, b.data() + at, size_t(size));
      // Extends the sign of a narrow signed element to 64 bits: the int8 byte 0x80 has bit 7 set
      // and becomes -128. Size 8 is excluded because shifting a 64-bit value by 64 is undefined.
      if (!uns && size < 8 && (bits >> (8 * size - 1)) & 1) bits |= ~uint64_t(0) << (8 * size);
      v.push_back(int64_t(bits));
    }
    return v;
  }
};

TEST_F(Map2intTest, MapsOntoTheRangeOfEachClass) {
  // The defaults are the range 0 to 1 and class uint8. 0.5 maps to 127.5 and gives 127, so the
  // fraction is cut, not rounded; 2 lies above the range and saturates.
  ASSERT_EQ(map({0, 0.5, 1, 2}), stOk);
  EXPECT_EQ(topInts(), (std::vector<int64_t>{0, 127, 255, 255}));
  const Values symmetric{-1, 1};
  // 0 is the middle of the range: -128 + 0.5 * 255 = -0.5, which cuts to 0.
  ASSERT_EQ(map({-1, 0, 1}, &symmetric, "int8"), stOk);
  EXPECT_EQ(topInts(), (std::vector<int64_t>{-128, 0, 127}));

  // At the limits (x at lo and at hi, below and above the range, NaN): the
  // class's minimum and maximum, saturated; NaN gives 0.
  struct Limits {
    const char* cls;
    int32_t size;
    bool isUnsigned;
    int64_t lo, hi;
  };
  // hi is compared as a signed 64-bit value, so the uint64 maximum appears as -1, the same bits
  // that topInts() returns.
  const std::vector<Limits> limits = {
      {"uint8", 1, true, 0, 255},
      {"uint16", 2, true, 0, 65535},
      {"uint32", 4, true, 0, 4294967295},
      {"uint64", 8, true, 0, -1},  // all bits set
      {"int8", 1, false, -128, 127},
      {"int16", 2, false, -32768, 32767},
      {"int32", 4, false, INT32_MIN, INT32_MAX},
      {"int64", 8, false, INT64_MIN, INT64_MAX},
  };
  const Values range{-3, 5};
  for (const Limits& k : limits) {
    SCOPED_TRACE(k.cls);
    ASSERT_EQ(map({-3, 5, -100, 1e300, kNaN, kInf, -kInf}, &range, k.cls), stOk);
    int32_t size = 0;
    uint8_t uns = 0;
    topElementBytes(&size, &uns);
    EXPECT_EQ(size, k.size);
    EXPECT_EQ(uns, k.isUnsigned ? 1 : 0);
    EXPECT_EQ(topInts(), (std::vector<int64_t>{k.lo, k.hi, k.lo, k.hi, 0, k.hi, k.lo}));
    EXPECT_EQ(stacked(), 1);
  }
  // The shape of x is kept; hi equal to lo gives 0 throughout.
  start();
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 2, 3, &re, nullptr), 0);
  for (int i = 0; i < 6; ++i) re[i] = i / 5.0;
  ASSERT_EQ(builtinMap2int(c, 1, 1, 0), stOk);
  EXPECT_EQ(topDims(), (std::vector<int32_t>{2, 3}));
  const Values flat{2, 2};
  // 1 lies below the range and 3 above it, yet both give 0: with an empty span the result does not
  // depend on x.
  ASSERT_EQ(map({1, 2, 3}, &flat, "uint16"), stOk);
  EXPECT_EQ(topInts(), (std::vector<int64_t>{0, 0, 0}));
}

TEST_F(Map2intTest, Errors) {
  start();
  ASSERT_EQ(pushRow(c, {1}), stOk);
  pushNum(0);
  // Two arguments mean a lower limit without an upper one, which is refused although 1 and 3
  // arguments are both accepted.
  EXPECT_EQ(builtinMap2int(c, 2, 1, 0), stTooFewArgin);
  const Values range{0, 1};
  EXPECT_EQ(map({1}, &range, "double"), stUnknownOpt);
  EXPECT_EQ(map({1}, &range, "Uint8"), stUnknownOpt);
  // An overlong class name is reported as unknown here, unlike an overlong precision in bwrite,
  // which gives stObjTooLarge.
  EXPECT_EQ(map({1}, &range, "uint8uint8uint8"), stUnknownOpt);
  start();
  ASSERT_EQ(pushComplexScalar(c, 1, 1), 0);
  EXPECT_EQ(builtinMap2int(c, 1, 1, 0), stWrongTypeArg);
  start();
  ASSERT_EQ(pushRow(c, {1}), stOk);
  // The lower limit is a two-element row; the limits have to be scalars.
  ASSERT_EQ(pushRow(c, {0, 1}), stOk);
  pushNum(1);
  EXPECT_EQ(builtinMap2int(c, 3, 1, 0), stWrongTypeArg);

  const BuiltinEntry row = map2intEntry();
  EXPECT_STREQ(row.name, "map2int");
  EXPECT_EQ(row.fn.builtin, &builtinMap2int);
  EXPECT_EQ(row.classWord, 0);
  EXPECT_EQ(row.data, 0);
  // The entry's limits of 1 to 4 inputs also admit two arguments, so the function itself has to
  // reject that count.
  EXPECT_EQ(row.minIn, 1);
  EXPECT_EQ(row.maxIn, 4);
  EXPECT_EQ(row.minOut, 1);
  EXPECT_EQ(row.maxOut, 1);
}

}  // namespace
