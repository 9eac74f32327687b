#include <cstring>
#include <string>
#include <vector>

#include "engine/text.h"
#include "engine_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

class TextTest : public ::testing::Test {
 protected:
  EngineBlock e{64 * 1024};
  EngineContext* c = e.ctx;

  ValueHeader top(int32_t depth = 0) { return *valueHeaderAt(c, depth); }
  const uint32_t* words(int32_t depth = 0) { return reinterpret_cast<const uint32_t*>(valueDataAt(c, depth)); }

  // Characters of the char array at depth (storage order).
  Units chars(int32_t depth = 0) {
    ValueHeader h = top(depth);
    EXPECT_EQ(h.flags, vfTyped);
    EXPECT_EQ(h.w2, bkCharArray);
    const uint32_t* w = words(depth);
    EXPECT_EQ(w[0], ccChar);
    ArrayView a{w};
    const auto* p = static_cast<const uint16_t*>(a.elements());
    return Units(p, p + a.count());
  }
  // Elements of the uint8 row at depth.
  Bytes bytes(int32_t depth = 0) {
    ValueHeader h = top(depth);
    EXPECT_EQ(h.flags, vfTyped);
    EXPECT_EQ(h.w2, bkNumericArray);
    const uint32_t* w = words(depth);
    EXPECT_EQ(w[0], ccUint8);
    ArrayView a{w};
    const auto* p = static_cast<const uint8_t*>(a.elements());
    return Bytes(p, p + a.count());
  }
  Bytes decodeEncode(const Bytes& in) {
    EXPECT_EQ(pushUtf8Text(c, int32_t(in.size()), reinterpret_cast<const char*>(in.data())), 0);
    EXPECT_EQ(encodeText(c, 0, 0), 0);
    Bytes out = bytes();
    dropValues(c, 0, 1);
    return out;
  }
  void pushUnits(const Units& u) { ASSERT_EQ(pushWideText(c, int32_t(u.size()), u.data()), 0); }
  void state(int32_t* used, int32_t* topIndex) {
    *used = c->descUsed;
    *topIndex = c->dataTop;
  }
};

TEST_F(TextTest, PushTextWidensBytesAndShapes) {
  ASSERT_EQ(pushText(c, -1, "caf\xE9s"), 0);
  EXPECT_EQ(chars(), (Units{'c', 'a', 'f', 233, 's'}));  // a byte, not a decoded character
  EXPECT_EQ(words()[2], 1u);
  EXPECT_EQ(words()[3], 5u);
  EXPECT_EQ(top().w1, 2 + 2);  // header and 10 bytes of characters in 2 units

  ASSERT_EQ(pushText(c, 0, "x"), 0);  // no characters: 0 x 0
  EXPECT_EQ(words()[2], 0u);
  EXPECT_EQ(words()[3], 0u);
  EXPECT_EQ(top().w1, 2);

  ASSERT_EQ(pushText(c, 2, "abc"), 0);  // an explicit length
  EXPECT_EQ(chars(), (Units{'a', 'b'}));
  // The tail of the last unit is zero (the same opcode compares bytes).
  const auto* tail = reinterpret_cast<const uint8_t*>(valueDataAt(c, 0) + 2);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(tail[i], 0) << i;

  const Units wide{0x3B1, 0x20AC, 'z'};
  pushUnits(wide);
  EXPECT_EQ(chars(), wide);
  const uint16_t terminated[] = {'h', 'i', 0, 'x'};
  ASSERT_EQ(pushWideText(c, -1, terminated), 0);
  EXPECT_EQ(chars(), (Units{'h', 'i'}));
}

TEST_F(TextTest, PushTextFromFreeStackSpace) {
  // Native code may build its bytes in the free data space and push them from there.
  ASSERT_EQ(pushRealScalar(c, 1), 0);
  int32_t freeBytes;
  void* p;
  freeDataSpace(c, &freeBytes, &p);
  const char* text = "overlapping source text";
  std::memcpy(p, text, std::strlen(text));
  ASSERT_EQ(pushText(c, int32_t(std::strlen(text)), static_cast<const char*>(p)), 0);
  std::string back;
  for (uint16_t ch : chars()) back += char(ch);
  EXPECT_EQ(back, text);

  freeDataSpace(c, &freeBytes, &p);
  const uint8_t utf8[] = {0xC3, 0xA9, 'x', 0xE2, 0x82, 0xAC};
  std::memcpy(p, utf8, sizeof utf8);
  ASSERT_EQ(pushUtf8Text(c, int32_t(sizeof utf8), static_cast<const char*>(p)), 0);
  EXPECT_EQ(chars(), (Units{233, 'x', 8364}));
}

TEST_F(TextTest, Utf8DecodingTable) {
  struct Case {
    Bytes in;
    Units out;
  } cases[] = {
      {{0xC3, 0xA9, 0x41}, {233, 65}},
      {{0xE2, 0x82, 0xAC}, {8364}},
      {{0xFF}, {0}},  // an invalid byte is consumed as the character 0
      {{}, {}},
      {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},  // beyond 16 bits: a surrogate pair
      {{'A', 0xF0, 0x9F, 0x98, 0x80, 'B'}, {'A', 0xD83D, 0xDE00, 'B'}},
      {{0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},  // U+10FFFF
      {{0xF0, 0x9F, 0x98}, {0, 0, 0}},               // cut: each byte consumed on its own
      {{0xF4, 0x90, 0x80, 0x80}, {0, 0, 0, 0}},      // beyond U+10FFFF
      {{0xF0, 0x8F, 0xBF, 0xBF}, {0, 0, 0, 0}},      // overlong
      {{0x9F, 0x98, 'a'}, {0, 0, 'a'}},              // lone continuation bytes
      {{0xC3}, {0}},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(pushUtf8Text(c, int32_t(k.in.size()), reinterpret_cast<const char*>(k.in.data())), 0);
    EXPECT_EQ(chars(), k.out) << "input of " << k.in.size() << " bytes";
    dropValues(c, 0, 1);
  }
  ASSERT_EQ(pushUtf8Text(c, -1, "\xC3\xA9t\xC3\xA9"), 0);
  EXPECT_EQ(chars(), (Units{233, 't', 233}));
  EXPECT_EQ(c->descUsed, 3) << "only the text is left";
}

TEST_F(TextTest, Utf8EncodingAndSurrogatePairsRoundTrip) {
  setTextEncoding(c, 'u');
  struct Case {
    Units in;
    Bytes out;
  } cases[] = {
      {{65, 8364}, {65, 226, 130, 172}},
      {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},  // a pair gives the 4-byte sequence back
      {{0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
      {{0xD83D, 'A'}, {0xEF, 0xBF, 0xBD, 'A'}},                  // a lone high surrogate becomes U+FFFD
      {{0xDE00}, {0xEF, 0xBF, 0xBD}},                            // so does a lone low one
      {{0xDE00, 0xD83D}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},  // reversed halves are no pair
      {{0xD83D}, {0xEF, 0xBF, 0xBD}},
      {{0x7F, 0x80, 0x7FF, 0x800}, {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
  };
  for (const Case& k : cases) {
    pushUnits(k.in);
    ASSERT_EQ(encodeText(c, 0, 0), 0);
    EXPECT_EQ(bytes(), k.out);
    dropValues(c, 0, 1);
  }
  // With the NUL flag the 0 byte is appended and counted.
  pushUnits({65, 8364});
  ASSERT_EQ(encodeText(c, 0, 1), 0);
  EXPECT_EQ(bytes(), (Bytes{65, 226, 130, 172, 0}));
  dropValues(c, 0, 1);

  // Valid UTF-8 of every length survives decoding and encoding unchanged.
  const Bytes mixed{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xF0, 0x90, 0x80, 0x80, 'z'};
  EXPECT_EQ(decodeEncode(mixed), mixed);
}

TEST_F(TextTest, Utf8DecodeCallbackGivesPairsInTwoCalls) {
  const uint8_t text[] = {'x', 0xF0, 0x9F, 0x98, 0x80, 'y'};
  Units got;
  std::vector<int32_t> positions;
  int32_t pos = 0;
  while (pos < int32_t(sizeof text)) {
    uint16_t ch = 1;
    EXPECT_EQ(utf8DecodeCallback(text, &ch, &pos, int32_t(sizeof text)), 1);
    got.push_back(ch);
    positions.push_back(pos);
  }
  EXPECT_EQ(got, (Units{'x', 0xD83D, 0xDE00, 'y'}));
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 3, 5, 6}));

  uint16_t ch = 1;
  pos = 0;
  const uint8_t bad[] = {0xFF};
  EXPECT_EQ(utf8DecodeCallback(bad, &ch, &pos, 1), 0);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(pos, 1);
}

TEST_F(TextTest, CodecCallbacksAtTheirLimits) {
  uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  int32_t pos = 0;
  // UTF-8 needs 3 free bytes whatever the character; it reports when nothing fitted.
  EXPECT_EQ(utf8EncodeCallback('A', buf, &pos, 2), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(utf8EncodeCallback('A', buf, &pos, 3), 1);
  EXPECT_EQ(pos, 1);

  pos = 0;
  EXPECT_EQ(doubleByteEncodeCallback(0x82A0, buf, &pos, 1), 0);  // one byte free
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(doubleByteEncodeCallback('A', buf, &pos, 1), 1);
  EXPECT_EQ(doubleByteEncodeCallback('B', buf, &pos, 1), 0);  // none free
  EXPECT_EQ(doubleByteEncodeCallback(0x82A0, buf, &pos, 3), 1);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(buf[1], 0x82);
  EXPECT_EQ(buf[2], 0xA0);

  struct Bom {
    Bytes in;
    int32_t skip;
  } boms[] = {{{0xEF, 0xBB, 0xBF, 0x41}, 3}, {{0xEF, 0xBB, 0xBF}, 3}, {{0xEF, 0xBB}, 0}, {{0x41, 0xBB, 0xBF}, 0}};
  for (const Bom& b : boms) EXPECT_EQ(utf8BomLength(b.in.data(), int32_t(b.in.size())), b.skip);
}

TEST_F(TextTest, EncodingSelectionAndTwoByteCodecs) {
  struct Sel {
    char code;
    char told;
    bool hasPrefix;
  } sels[] = {{'u', 'u', true}, {'s', 's', false}, {'G', 'G', false}, {'8', '8', false}, {'x', '8', false}};
  for (const Sel& s : sels) {
    setTextEncoding(c, s.code);
    EXPECT_EQ(textEncodingCode(c), s.told) << s.code;
    EXPECT_EQ(c->textCodec.skipPrefix != nullptr, s.hasPrefix) << s.code;
    EXPECT_EQ(c->textCodec.encode != nullptr, s.told != '8') << s.code;
  }

  for (char code : {'s', 'G'}) {
    setTextEncoding(c, code);
    const uint8_t in[] = {0x41, 0x82, 0xA0, 0x42, 0x90};  // a lead byte ends the text
    int32_t n = 8;
    char* buf;
    ASSERT_EQ(reserveCodecBuffer(c, &n, &buf), 0);
    ASSERT_GE(n, int32_t(sizeof in));
    std::memcpy(buf, in, sizeof in);
    ASSERT_EQ(decodeCodecValue(c, int32_t(sizeof in)), 0);
    EXPECT_EQ(chars(), (Units{65, 0x82A0, 0x42, 0})) << code;
    // The byte pair is the character code: encoding gives the bytes back.
    ASSERT_EQ(encodeText(c, 0, 0), 0);
    EXPECT_EQ(bytes(), (Bytes{0x41, 0x82, 0xA0, 0x42, 0x00})) << code;
    dropValues(c, 0, 1);
  }

  // Plain 8-bit text: bytes are widened, characters keep their low byte.
  setTextEncoding(c, '8');
  int32_t n = 4;
  char* buf;
  ASSERT_EQ(reserveCodecBuffer(c, &n, &buf), 0);
  std::memcpy(buf, "\xE9\x41", 2);
  ASSERT_EQ(decodeCodecValue(c, 2), 0);
  EXPECT_EQ(chars(), (Units{0xE9, 0x41}));
  dropValues(c, 0, 1);
  n = 2;
  ASSERT_EQ(reserveCodecBuffer(c, &n, &buf), 0);
  EXPECT_EQ(decodeCodecValue(c, 3), 3) << "more bytes than reserved characters";
  dropValues(c, 0, 1);
  pushUnits({0x20AC, 'a'});
  ASSERT_EQ(encodeText(c, 0, 1), 0);
  EXPECT_EQ(bytes(), (Bytes{0xAC, 'a', 0}));
}

TEST_F(TextTest, Utf8BufferProtocol) {
  int32_t n = 5;
  char* buf;
  ASSERT_EQ(reserveUtf8Buffer(c, &n, &buf), 0);
  EXPECT_EQ(n, 10);
  const char in[] = "\xE2\x82\xAC=\xF0\x9F\x98\x80";
  std::memcpy(buf, in, 8);
  ASSERT_EQ(decodeUtf8Value(c, 8), 0);
  EXPECT_EQ(chars(), (Units{8364, '=', 0xD83D, 0xDE00}));
  EXPECT_EQ(c->descUsed, 3);

  ASSERT_EQ(pushRealScalar(c, 1), 0);
  EXPECT_EQ(decodeUtf8Value(c, 1), 42) << "the top value is no reserved buffer";
}

TEST_F(TextTest, DecodedTextThatDoesNotFit) {
  // A buffer that takes all the free space leaves no room for the characters.
  int32_t n = -1;
  char* buf;
  ASSERT_EQ(reserveUtf8Buffer(c, &n, &buf), 0);
  ASSERT_GT(n, 0);
  std::memset(buf, 'a', size_t(n));
  EXPECT_EQ(decodeUtf8Value(c, n), 3);
  EXPECT_EQ(c->descUsed, 6) << "the byte array and the reserved buffer stay";
  EXPECT_EQ(top(1).w2, bkNumericArray);
  EXPECT_EQ(top(0).w2, bkCharArray);
  dropValues(c, 0, 2);

  // pushUtf8Text of text too long for the stack pushes nothing.
  std::vector<char> big(size_t(8 * c->dataCapacity), 'b');
  int32_t used, t;
  state(&used, &t);
  EXPECT_EQ(pushUtf8Text(c, int32_t(big.size()), big.data()), 3);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, t);
  std::vector<char> half(size_t(4 * c->dataCapacity), 'b');  // the bytes fit, the characters do not
  EXPECT_EQ(pushUtf8Text(c, int32_t(half.size()), half.data()), 3);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, t);
}

TEST_F(TextTest, ReadingTextBack) {
  char buf[8];
  int32_t len = -1;
  ASSERT_EQ(pushText(c, -1, "abc"), 0);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(getText(c, 0, buf, 4, nullptr), 0);  // 3 characters and the NUL fit in 4
  EXPECT_STREQ(buf, "abc");
  ASSERT_EQ(pushText(c, -1, "abcd"), 0);
  EXPECT_EQ(getText(c, 0, buf, 4, nullptr), 53);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(getText(c, 0, buf, 4, &len), 0);  // with a length: no NUL, all 4 fit
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::string(buf, 5), "abcdx");
  EXPECT_EQ(getText(c, 1, buf, 8, &len), 0);
  EXPECT_EQ(len, 3);

  EXPECT_EQ(popText(c, buf, 4, nullptr), 53);  // not popped on failure
  EXPECT_EQ(c->descUsed, 6);
  EXPECT_EQ(popText(c, buf, 5, nullptr), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(c->descUsed, 3);

  ASSERT_EQ(pushRealScalar(c, 7), 0);
  EXPECT_EQ(getText(c, 0, buf, 8, &len), 42);
  char* text;
  EXPECT_EQ(toCString(c, 0, &text, &len), 42);
  dropValues(c, 0, 1);

  pushUnits({0x141, 'b', 'c'});  // characters keep their low byte
  ASSERT_EQ(toCString(c, 0, &text, &len), 0);
  EXPECT_EQ(len, 3);
  EXPECT_STREQ(text, "Abc");
  ASSERT_EQ(pushText(c, 0, ""), 0);
  ASSERT_EQ(toCString(c, 0, &text, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(text, "");
}

TEST_F(TextTest, EncodeTextAtDepthAndOnAFullStack) {
  setTextEncoding(c, 'u');
  ASSERT_EQ(pushText(c, -1, "ab"), 0);
  ASSERT_EQ(pushRealScalar(c, 5), 0);
  ASSERT_EQ(encodeText(c, 1, 1), 0);  // the result takes the text's place
  EXPECT_EQ(scalarAt(c, 0), 5);
  EXPECT_EQ(bytes(1), (Bytes{'a', 'b', 0}));
  EXPECT_EQ(encodeText(c, 0, 0), 42);
  dropValues(c, 0, 2);

  // A text that needs nearly all the free space to encode answers 3 and stays.
  setTextEncoding(c, 'u');
  const int32_t count = 4 * (c->dataCapacity - 4);
  std::vector<uint16_t> euros(size_t(count / 2), 0x20AC);
  ASSERT_EQ(pushWideText(c, int32_t(euros.size()), euros.data()), 0);
  int32_t used, t;
  state(&used, &t);
  EXPECT_EQ(encodeText(c, 0, 0), 3);
  EXPECT_EQ(c->descUsed, used);
  EXPECT_EQ(c->dataTop, t);
  EXPECT_EQ(chars().size(), euros.size());
}

TEST_F(TextTest, WideToNarrowLineEndsAndLimits) {
  const uint16_t aLFb[] = {'a', '\n', 'b'};
  struct Case {
    int32_t mode;
    std::string out;
  } cases[] = {{leCR, "a\rb"}, {leLF, "a\nb"}, {leCRLF, "a\r\nb"}};
  char buf[32];
  int32_t len = -1;
  for (bool codec : {false, true}) {
    setTextEncoding(c, codec ? 'u' : '8');
    for (const Case& k : cases) {
      std::memset(buf, 'x', sizeof buf);
      EXPECT_EQ(wideToNarrowText(c, k.mode, aLFb, 3, buf, sizeof buf, &len), 1);
      EXPECT_EQ(std::string(buf, size_t(len) + 1), k.out + '\0') << k.mode << codec;
    }
  }

  // Without an encoder a character needs 3 bytes left: "abcd" in 4 bytes keeps "ab".
  setTextEncoding(c, '8');
  const uint16_t abcd[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(wideToNarrowText(c, leLF, abcd, 4, buf, 4, &len), 0);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(len, 2);
  // With one it needs 5: the same text keeps "abc" in 7 bytes and is complete in 8.
  setTextEncoding(c, 'u');
  EXPECT_EQ(wideToNarrowText(c, leLF, abcd, 4, buf, 7, &len), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(wideToNarrowText(c, leLF, abcd, 4, buf, 8, &len), 1);
  EXPECT_STREQ(buf, "abcd");

  const uint16_t pair[] = {'<', 0xD83D, 0xDE00, '>'};
  EXPECT_EQ(wideToNarrowText(c, leLF, pair, 4, buf, sizeof buf, &len), 1);
  EXPECT_EQ(std::string(buf, size_t(len)), "<\xF0\x9F\x98\x80>");
}

TEST_F(TextTest, WideToNarrowInPlace) {
  setTextEncoding(c, 'u');
  // Room enough: in place gives what a separate buffer gives.
  const uint16_t text[] = {'x', 0x20AC, '\n', 0xD83D, 0xDE00, 'y'};
  alignas(2) char separate[64];
  int32_t lenSeparate;
  ASSERT_EQ(wideToNarrowText(c, leCRLF, text, 6, separate, sizeof separate, &lenSeparate), 1);
  alignas(2) char same[64];
  std::memcpy(same, text, sizeof text);
  int32_t lenSame;
  EXPECT_EQ(wideToNarrowText(c, leCRLF, reinterpret_cast<uint16_t*>(same), 6, same, sizeof same, &lenSame), 1);
  EXPECT_EQ(std::string(same, size_t(lenSame)), std::string(separate, size_t(lenSeparate)));
  EXPECT_EQ(std::string(same, size_t(lenSame)), "x\xE2\x82\xAC\r\n\xF0\x9F\x98\x80y");

  // A text that fills its buffer is cut (count to capacity / 2 - 5) and says so.
  alignas(2) char tight[20];
  for (int i = 0; i < 10; ++i) reinterpret_cast<uint16_t*>(tight)[i] = uint16_t('a' + i);
  int32_t len;
  EXPECT_EQ(wideToNarrowText(c, leLF, reinterpret_cast<uint16_t*>(tight), 10, tight, sizeof tight, &len), 0);
  EXPECT_EQ(std::string(tight, size_t(len)), "abcde");
  EXPECT_EQ(tight[len], 0);

  // In place without an encoder every character fits where it stood.
  setTextEncoding(c, '8');
  for (int i = 0; i < 10; ++i) reinterpret_cast<uint16_t*>(tight)[i] = uint16_t('a' + i);
  EXPECT_EQ(wideToNarrowText(c, leLF, reinterpret_cast<uint16_t*>(tight), 9, tight, sizeof tight, &len), 1);
  EXPECT_STREQ(tight, "abcdefghi");
}

TEST_F(TextTest, InlineFunctionText) {
  // Payload: n = 2 code words, then the source length and the source bytes.
  const uint16_t head[] = {2, 0x1111, 0x2222, 5};
  ValueHeader* h;
  uint64_t* d;
  ASSERT_EQ(pushBlockValue(c, vfTyped, 2, bkInlineFunction, &d), 0);
  std::memcpy(d, head, sizeof head);
  std::memcpy(reinterpret_cast<char*>(d) + sizeof head, "x + 1", 5);
  const char* text;
  int32_t len;
  ASSERT_EQ(getInlineFunctionText(c, 0, &text, &len), 0);
  EXPECT_EQ(std::string(text, size_t(len)), "x + 1");
  locateValue(c, 0, &h, &d);
  reinterpret_cast<uint16_t*>(d)[3] = 200;  // a length past the block is refused
  EXPECT_EQ(getInlineFunctionText(c, 0, &text, &len), 42);
  ASSERT_EQ(pushText(c, -1, "f"), 0);
  EXPECT_EQ(getInlineFunctionText(c, 0, &text, &len), 42);
}

}  // namespace
