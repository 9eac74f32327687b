// The value-to-source writer at the engine level: extension values through
// their dump hooks, escapes with and without a text encoder, the limits of
// string mode, interrupts and the 16-bit buffer helpers. The language-level
// round trips are in tests/transcripts/dumpvar.orvt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/dumpvar.h"
#include "compiler/entry.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/vm.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

namespace {

std::string narrow(const uint16_t* chars, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += chars[i] < 128 ? char(chars[i]) : '?';
  return s;
}

// A stand-in for an extension class of long integers: the value's payload
// holds its decimal digits as a NUL-terminated text.
int32_t pushLongValue(EngineContext* ctx, int32_t kind, const char* digits) {
  void* data = nullptr;
  const int32_t n = int32_t(std::strlen(digits)) + 1;
  int32_t st = pushTypedBlock(ctx, kind, n, &data);
  if (st == stOk) std::memcpy(data, digits, size_t(n));
  return st;
}

// "+dump" as the long-integer class has it: the value becomes its decimal
// text; with too little room that text stays and 3 is answered; otherwise
// longint('digits') is written and the text popped.
int32_t longDump(EngineContext* ctx, char* destination, int32_t capacity, int32_t* count, EntryData) {
  int32_t nbytes = 0;
  void* data = nullptr;
  int32_t st = getExtensionBlock(ctx, 0, &nbytes, &data);  // the writer set the running class
  if (st != stOk) return st;
  std::string digits(static_cast<const char*>(data));
  dropValues(ctx, 0, 1);
  st = pushText(ctx, int32_t(digits.size()), digits.c_str());
  if (st != stOk) return st;
  if (capacity < int32_t(digits.size()) + 20) return stDataOverflow;
  const std::string text = "longint('" + digits + "')";
  std::memcpy(destination, text.data(), text.size());
  *count = int32_t(text.size());
  dropValues(ctx, 0, 1);
  return stOk;
}

// "+wdump" of the same class: 16-bit characters, here with a character
// above 255 to show that the writer passes them on as they are.
int32_t longWideDump(EngineContext* ctx, uint16_t* destination, int32_t capacity, int32_t* count, EntryData) {
  int32_t nbytes = 0;
  void* data = nullptr;
  int32_t st = getExtensionBlock(ctx, 0, &nbytes, &data);
  if (st != stOk) return st;
  const std::string text = std::string("wide('") + static_cast<const char*>(data) + "')";
  if (capacity < int32_t(text.size())) return stDataOverflow;
  for (size_t i = 0; i < text.size(); ++i) destination[i] = uint8_t(text[i]);
  *count = int32_t(text.size());
  dropValues(ctx, 0, 1);
  return stOk;
}

// A "+dump" that writes its text but leaves the value on the stack.
int32_t keepingDump(EngineContext*, char* destination, int32_t capacity, int32_t* count, EntryData) {
  if (capacity < 4) return stDataOverflow;
  std::memcpy(destination, "kept", 4);
  *count = 4;
  return stOk;
}

struct Writer : ::testing::Test {
  EngineBlock e{1 << 20};
  TestHost host{e.ctx};
  EngineContext* ctx = e.ctx;
  uint16_t buffer[4096] = {};
  int32_t n = 0;

  // String mode with a name: the text, or "status N".
  std::string toText(const char* name = "x", int32_t capacity = 4096) {
    const int32_t before = ctx->descUsed;
    int32_t st = writeValueAsSource(ctx, buffer, capacity, &n, -1, name, name ? int32_t(std::strlen(name)) : 0, 15);
    EXPECT_EQ(ctx->descUsed, before - 3) << "the value is consumed, with whatever the walk pushed";
    if (st != stOk) return "status " + std::to_string(st);
    return narrow(buffer, n);
  }
};

struct DumpHooks : Writer {
  BuiltinEntry table[5] = {};
  int32_t kind = 0;
  int32_t wideKind = 0;
  int32_t bareKind = 0;
  int32_t keepingKind = 0;  // its hook leaves the value on the stack

  void SetUp() override {
    table[0] = makeBuiltinEntry("+dump", entryFn(DumpHook(&longDump)), 0, 0, 0, 0, 0, 1);
    table[1] = makeBuiltinEntry("+wdump", entryFn(WideDumpHook(&longWideDump)), 0, 0, 0, 0, 0, 2);
    table[2] = makeBuiltinEntry("+dump", entryFn(DumpHook(&longDump)), 0, 0, 0, 0, 0, 2);
    table[3] = makeBuiltinEntry("+dump", entryFn(DumpHook(&keepingDump)), 0, 0, 0, 0, 0, 4);
    ASSERT_EQ(registerFunctionTable(ctx, table, false), stOk);
    kind = entryValueKind(ctx, &table[0]);
    wideKind = entryValueKind(ctx, &table[1]);
    bareKind = kind + 2;  // a class of the same table without any dump row
    keepingKind = entryValueKind(ctx, &table[3]);
  }
};

TEST_F(DumpHooks, StringModeWidensTheHookTextInsideLists) {
  ASSERT_EQ(pushLongValue(ctx, kind, "-123456789012345678901234567890"), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, nullptr, 0), stOk);
  EXPECT_EQ(toText(), "x = {longint('-123456789012345678901234567890'), ...\n2};\n");
}

TEST_F(DumpHooks, DescriptorModeWritesThroughAScratchBlock) {
  ASSERT_EQ(pushLongValue(ctx, kind, "42"), stOk);
  ASSERT_EQ(makeList(ctx, 1, 0, "n", 1), stOk);
  const int32_t before = ctx->descUsed;
  EXPECT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, "x", 1, 15), stOk);
  EXPECT_EQ(ctx->descUsed, before - 3);
  EXPECT_EQ(host.raw[1], "x = struct('n',longint('42'));\r\n");
}

TEST_F(DumpHooks, WideHookIsPreferredInBothModes) {
  ASSERT_EQ(pushLongValue(ctx, wideKind, "7"), stOk);
  EXPECT_EQ(toText(nullptr), "wide('7')");
  ASSERT_EQ(pushLongValue(ctx, wideKind, "8"), stOk);
  EXPECT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stOk);
  EXPECT_EQ(host.raw[1], "wide('8')");
}

TEST_F(DumpHooks, FailuresConsumeTheValue) {
  // No dump row for the class: wrong type.
  ASSERT_EQ(pushRealScalar(ctx, 5), stOk);
  ASSERT_EQ(pushLongValue(ctx, bareKind, "1"), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, nullptr, 0), stOk);
  EXPECT_EQ(toText(), "status 42");
  // The hook's own status: too little room for the digits (the hook leaves
  // its text on the stack, which goes too).
  ASSERT_EQ(pushLongValue(ctx, kind, "12345678901234567890123456789012345678901234567890"), stOk);
  EXPECT_EQ(toText("x", 60), "status 3");
  // A void value has no source text.
  ASSERT_EQ(pushVoid(ctx), stOk);
  EXPECT_EQ(toText(), "status 42");
  // A hook that leaves the value where it was would make the walk take it
  // for the next element: refused in both modes, nothing of it written.
  ASSERT_EQ(pushRealScalar(ctx, 5), stOk);
  ASSERT_EQ(pushLongValue(ctx, keepingKind, "1"), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, nullptr, 0), stOk);
  EXPECT_EQ(toText(), "status 12");
  ASSERT_EQ(pushLongValue(ctx, keepingKind, "2"), stOk);
  const int32_t before = ctx->descUsed;
  EXPECT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stIllegal);
  EXPECT_EQ(ctx->descUsed, before - 3);
  EXPECT_EQ(host.raw[1], "");
}

// Characters of a text as finally written must read back as the same text:
// without an encoder only low bytes reach a descriptor, so characters above
// 255 are escaped; with the UTF-8 encoder they are encoded.
struct Escapes : Writer {
  const std::vector<uint16_t> chars = {'a', 0x0127, 0x015C, 0xE9, 9, 27, '\'', '\\', 127, 0};
  void pushChars() {
    const int32_t dims[2] = {1, int32_t(chars.size())};
    uint16_t* p = nullptr;
    ASSERT_EQ(pushNewCharArray(ctx, 2, dims, &p), stOk);
    std::memcpy(p, chars.data(), chars.size() * 2);
  }
};

TEST_F(Escapes, WithoutEncoderHighCharactersAreEscaped) {
  ASSERT_EQ(ctx->textCodec.encode, nullptr);
  pushChars();
  ASSERT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stOk);
  EXPECT_EQ(host.raw[1], "'a\\u0127\\u015c\xE9\\t\\x1b\\'\\\\\\x7f\\x00'");
  pushChars();
  EXPECT_EQ(toText(nullptr), "'a\\u0127\\u015c?\\t\\x1b\\'\\\\\\x7f\\x00'");
  EXPECT_EQ(buffer[14], 0xE9);  // written unchanged in string mode
}

TEST_F(Escapes, WithEncoderHighCharactersAreEncoded) {
  setTextEncoding(ctx, 'u');
  pushChars();
  ASSERT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stOk);
  EXPECT_EQ(host.raw[1], "'a\xC4\xA7\xC5\x9C\xC3\xA9\\t\\x1b\\'\\\\\\x7f\\x00'");
  pushChars();
  ASSERT_EQ(toText(nullptr).size(), 24u);
  EXPECT_EQ(buffer[2], 0x0127);
  EXPECT_EQ(buffer[3], 0x015C);
}

TEST_F(Writer, StringModeLimits) {
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  EXPECT_EQ(toText("x", 49), "status 3");
  // A long row fails once it comes near half the capacity.
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, 1, 100, &re, nullptr), stOk);
  for (int32_t i = 0; i < 100; ++i) re[i] = i * 0.37;
  EXPECT_EQ(toText("x", 300), "status 3");
  // A structure whose text passes the capacity fails in the walk.
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(pushRealScalar(ctx, i), stOk);
  ASSERT_EQ(makeList(ctx, 40, 0, "field", 5), stOk);
  EXPECT_EQ(toText("x", 200), "status 3");
  // Nothing written without a buffer in string mode.
  n = 7;
  EXPECT_EQ(writeArrayAsSource(ctx, nullptr, 0, &n, -1, nullptr, 0, re, nullptr, 1, 1, 1, 0, 0, 0, 8, 0, 15), stOk);
  EXPECT_EQ(n, 7);
}

bool alwaysInterrupt(void*) { return true; }

TEST_F(Writer, InterruptStopsAtALineBreak) {
  setAbortPoll(ctx, &alwaysInterrupt, nullptr);
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, 2, 2, &re, nullptr), stOk);
  re[0] = 1, re[1] = 2, re[2] = 3, re[3] = 4;
  const int32_t before = ctx->descUsed;
  EXPECT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stHalted);
  EXPECT_EQ(ctx->descUsed, before - 3);
  EXPECT_EQ(host.raw[1], "[1,2\r\n");
  // Between list elements too.
  host.clearOutput();
  ASSERT_EQ(pushRealScalar(ctx, 1), stOk);
  ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
  ASSERT_EQ(makeList(ctx, 2, 0, nullptr, 0), stOk);
  EXPECT_EQ(writeValueAsSource(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), stHalted);
  EXPECT_EQ(host.raw[1], "{1, ...\r\n");
}

TEST_F(Writer, DescriptorModeWithACallersBufferAsScratch) {
  // A scratch of 60 characters is flushed often; the text is the same.
  uint16_t scratch[60];
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, 1, 30, &re, nullptr), stOk);
  for (int32_t i = 0; i < 30; ++i) re[i] = (i % 2) ? 0.5 : -1.25;
  EXPECT_EQ(writeValueAsSource(ctx, scratch, 60, nullptr, 1, "y", 1, 15), stOk);
  EXPECT_EQ(host.text(1),
            "y = [-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,...\n"
            "-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,-1.25,0.5,...\n"
            "-1.25,0.5,-1.25,0.5,-1.25,0.5];\n");
}

TEST(WideBuffer, AppendAndWidenStopAtTheCapacity) {
  uint16_t b[8] = {};
  int32_t pos = 5;
  appendAsciiToWide(b, &pos, "abcdef", 8);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(narrow(b + 5, 3), "abc");

  // Bytes at byte offset 2 x position become characters there.
  uint16_t w[8] = {};
  pos = 2;
  std::memcpy(reinterpret_cast<char*>(w) + 4, "wxyz", 4);
  widenInPlace(w, &pos, 4, 8);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(narrow(w + 2, 4), "wxyz");
  widenInPlace(w, &pos, 3, 8);  // 6 + 3 > 8: nothing happens
  EXPECT_EQ(pos, 6);
}

// The walk reverses every list it opens, so reversing many values must keep
// each one whole: values of many sizes (an empty one, scalars, rows, texts,
// a list) come back mirrored, each with its own units, and what lies below
// them is untouched. The order is the one rolling (m, m - 1) for m = n down
// to 2 gives.
TEST(ReverseValues, ManyValuesOfMixedSizesComeBackMirroredAndWhole) {
  EngineBlock e{1 << 20};
  EngineContext* ctx = e.ctx;
  struct Shape {
    ValueHeader header;
    std::vector<uint64_t> units;
  };
  auto shapeAt = [&](int32_t depth) {
    const ValueHeader h = *valueHeaderAt(ctx, depth);
    const uint64_t* data = valueDataAt(ctx, depth);
    return Shape{h, std::vector<uint64_t>(data, data + valueUnits(h))};
  };
  auto same = [](const Shape& a, const Shape& b) {
    return a.header.flags == b.header.flags && a.header.w1 == b.header.w1 && a.header.w2 == b.header.w2 &&
           a.units == b.units;
  };
  ASSERT_EQ(pushRealScalar(ctx, -1), stOk);  // below the reversed values
  const int32_t n = 3001;
  for (int32_t i = 0; i < n; ++i) {
    int32_t st = stOk;
    switch (i % 5) {
      case 0: st = pushRealScalar(ctx, i); break;
      case 1: {
        double* re = nullptr;
        st = pushNewMatrix(ctx, 1, 1 + i % 7, &re, nullptr);
        for (int32_t k = 0; st == stOk && k < 1 + i % 7; ++k) re[k] = i + 0.25 * k;
        break;
      }
      case 2: st = pushText(ctx, i % 11, "abcdefghijk"); break;
      case 3: st = pushNewMatrix(ctx, 0, 0, nullptr, nullptr); break;
      default:
        st = pushRealScalar(ctx, i);
        if (st == stOk) st = pushText(ctx, 3, "xyz");
        if (st == stOk) st = makeList(ctx, 2, 0, nullptr, 0);
        break;
    }
    ASSERT_EQ(st, stOk) << i;
  }
  std::vector<Shape> before;
  for (int32_t d = 0; d <= n; ++d) before.push_back(shapeAt(d));
  const int32_t dataTop = ctx->dataTop;
  const int32_t descUsed = ctx->descUsed;

  reverseValues(ctx, n);
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(ctx->descUsed, descUsed);
  for (int32_t d = 0; d < n; ++d) ASSERT_TRUE(same(shapeAt(d), before[size_t(n - 1 - d)])) << d;
  EXPECT_TRUE(same(shapeAt(n), before[size_t(n)]));

  // Twice is the identity; the rolls that define the order give the same
  // result on the top values, which one more reversal undoes.
  reverseValues(ctx, n);
  for (int32_t d = 0; d <= n; ++d) ASSERT_TRUE(same(shapeAt(d), before[size_t(d)])) << d;
  for (int32_t m = 7; m >= 2; --m) rollValues(ctx, m, m - 1);
  for (int32_t d = 0; d < 7; ++d) EXPECT_TRUE(same(shapeAt(d), before[size_t(6 - d)])) << d;
  reverseValues(ctx, 7);
  for (int32_t d = 0; d < 7; ++d) EXPECT_TRUE(same(shapeAt(d), before[size_t(d)])) << d;

  // Counts that reverse nothing, and more values than there are.
  reverseValues(ctx, 1);
  reverseValues(ctx, 0);
  reverseValues(ctx, -4);
  reverseValues(ctx, n + 5);
  EXPECT_EQ(ctx->descUsed, descUsed);
  EXPECT_TRUE(same(shapeAt(n), before[size_t(n)]));
}

// The command line of an engine without a text encoder: typed bytes are
// characters, and output reaches descriptor 1 as low bytes.
struct CommandLine : ::testing::Test {
  EngineBlock e{4 << 20};
  TestHost host{e.ctx};
  EngineContext* ctx = e.ctx;

  void SetUp() override {
    ASSERT_EQ(registerFunctionTable(ctx, engineBuiltinTable(), false), stOk);
    setCompileOptions(ctx, 4, false);
    initBaseWorkspace(ctx);
  }
  // What the line writes on descriptor 1 (errors shown after "!! ").
  std::string type(const std::string& line) {
    host.typeLine(line, -1);
    return host.text(1) + (host.text(2).empty() ? "" : "!! " + host.text(2));
  }
};

// Each value is dumped to descriptor 1, the bytes written are typed back as
// an assignment, and the result must be the same value bit for bit.
TEST_F(CommandLine, DescriptorModeTextRebuildsTheValue) {
  const char* values[] = {
      "[0.1 1/3 pi 1e-300 -0 Inf -Inf 2000000001 5.9999999 1.0000001]",
      "[1+2j, complex(1, 0), complex(-0, -0), complex(Inf, NaN) * 0 + 1j]",
      "{single([pi 0.1 1e-30 3e38]), single(2.5), single(-7), single(1:6)}",
      "{int8([-128 127]), -128int8, -32768int16, -2147483648int32, int64(-9223372036854775808)}",
      "{uint8(255), 65535uint16, 4294967295uint32, 18446744073709551615uint64, 9223372036854775807int64}",
      "{zeros(1,7,'uint64'), ones(2,6,'int64'), [true true false], logical([]), int32([])}",
      "struct('a', {{1, 'two'}}, 'b', struct('c', reshape(1:12, [2 3 2])))",
      "{reshape({1, 'x', {}, []}, [2 2]), @sin, inline('x.^2')}",
      "char([39 92 295 0x0127 0x015C 0x2027 10 0 127 200 'abc'])",
      "['it''s'; 'ab\\\\c']",
      "[1:70; 71:140] / 7",
      // Names that could close their quotes or run as code.
      "struct(['a''); disp(666); b=(''' 10 200], 1)",
      "class(struct('p', 1), 'q''r')",
      "{str2fun('sin; disp(666)'), str2fun(['x' 200])}",
  };
  for (const char* v : values) {
    SCOPED_TRACE(v);
    ASSERT_EQ(type(std::string("v = ") + v + ";"), "");
    const std::string text = type("dumpvar(v)");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.find("!!"), std::string::npos) << text;
    // No character above 255 reaches the output as a byte of its own.
    EXPECT_EQ(type("w = " + text + "; disp(w === v)"), "true\n") << text;
  }
  // The string result rebuilds the value through eval as well.
  ASSERT_EQ(type("v = char([39 92 0x0127 0x015C 'x']); s = dumpvar('w', v);"), "");
  EXPECT_EQ(type("disp(s)"), "w = '\\'\\\\\\u0127\\u015cx';\n\n");  // the text's own LF, then disp's
  EXPECT_EQ(type("eval(s); disp(w === v)"), "true\n");
}

}  // namespace
