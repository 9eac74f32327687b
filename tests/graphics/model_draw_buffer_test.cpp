// Draw buffer elements: byte packing, the room test, writing headers and
// walking a buffer as the renderer does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/draw_buffer.h"

TEST(ModelDrawBuffer, PackBytesPadsToWholeDoubles) {
  // Counts round up to whole 8-byte doubles, so 8 bytes take one and 9 take two; zero or negative
  // counts take none.
  EXPECT_EQ(packedDoubles(0), 0);
  EXPECT_EQ(packedDoubles(-3), 0);
  EXPECT_EQ(packedDoubles(1), 1);
  EXPECT_EQ(packedDoubles(8), 1);
  EXPECT_EQ(packedDoubles(9), 2);
  double p[3];
  // The non-zero fill proves that packBytes writes the padding zeros itself, and shows how far it
  // writes.
  std::memset(p, 0xAB, sizeof p);
  EXPECT_EQ(packBytes(p, "hello", 5), 1);
  const char* b = payloadBytes(p);
  EXPECT_EQ(std::memcmp(b, "hello", 5), 0);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(b[i], 0) << i;
  // The cast matters where char is signed, since 0xAB would then read as a negative number.
  EXPECT_EQ(uint8_t(b[8]), 0xAB);  // the next double is untouched
  EXPECT_EQ(packBytes(p, "0123456789", 10), 2);
  EXPECT_EQ(std::memcmp(payloadBytes(p), "0123456789\0\0\0\0\0\0", 16), 0);
}

TEST(ModelDrawBuffer, RoomTest) {
  // The payload size excludes the six header doubles: 0 + 6 + 94 fills 100 exactly, and 95 would
  // need 101.
  EXPECT_TRUE(drawBufferHasRoom(100, 0, 94));
  EXPECT_FALSE(drawBufferHasRoom(100, 0, 95));
  // Even an empty payload needs room for its header, so 94 is the highest used count that passes.
  EXPECT_TRUE(drawBufferHasRoom(100, 94, 0));
  EXPECT_FALSE(drawBufferHasRoom(100, 95, 0));
  EXPECT_FALSE(drawBufferHasRoom(100, 0, -1));
  EXPECT_FALSE(drawBufferHasRoom(100, 101, 0));
  // Sizes beyond int32 do not wrap around.
  EXPECT_FALSE(drawBufferHasRoom(50000, 10, int64_t(1) << 33));
}

TEST(ModelDrawBuffer, WriteAndWalkElements) {
  std::vector<double> buf(64, -7.0);
  int32_t used = 0;
  // A BeginMarker, a two-point polyline, a text element, an unassigned kind.
  buf[used + 6] = 0;
  // The payload goes in first, six doubles past used; finishElement then adds the header and
  // advances used by 6 + L, here from 0 to 7.
  finishElement(buf.data(), &used, kElemBeginMarker, -1, -1, 0, 0, 1);
  double* p = buf.data() + used + 6;
  p[0] = 2, p[1] = 1, p[2] = 3, p[3] = 5, p[4] = -2;
  finishElement(buf.data(), &used, kElemPolyline, -1, 1, 4 | 32, elementColorWord(255, 0, 0), 5);
  p = buf.data() + used + 6;
  p[0] = 1, p[1] = 2, p[2] = 0, p[3] = kTextAlignLeft | kTextAlignTop, p[4] = 3;
  const int32_t n = packBytes(p + 5, "abc", 3);
  // Five fixed words plus one double of packed text give L = 6, so this element takes 12 doubles.
  finishElement(buf.data(), &used, kElemText, 7, -1, 0, elementColorWord(1, 2, 3), 5 + n);
  finishElement(buf.data(), &used, 57, -1, -1, 0, 0, 0);
  EXPECT_EQ(used, 7 + 11 + 12 + 6);

  const int32_t kinds[] = {63, 1, 50, 57};
  int32_t index = 0, k = 0, next = 0;
  DrawElement e;
  while (readElement(buf.data(), used, index, &e, &next)) {
    // Stops a walk that yields too many elements before it reads past the end of kinds.
    ASSERT_LT(k, 4);
    EXPECT_EQ(e.kind, kinds[k]);
    if (k == 1) {
      EXPECT_EQ(e.styleWord, 36);
      EXPECT_EQ(e.color, 0xFF0000u);
      EXPECT_EQ(e.length, 5);
      EXPECT_EQ(e.payload[0], 2.0);
      EXPECT_EQ(e.curve, 1.0);
    }
    if (k == 2) {
      EXPECT_EQ(e.id, 7.0);
      EXPECT_EQ(e.color, 0x010203u);
      EXPECT_EQ(std::memcmp(payloadBytes(e.payload + 5), "abc", 3), 0);
    }
    index = next;
    ++k;
  }
  EXPECT_EQ(k, 4);
  EXPECT_EQ(index, used);  // stepping by 6 + L lands exactly on used
}

TEST(ModelDrawBuffer, ReadElementRefusesBrokenHeaders) {
  double buf[20] = {};
  DrawElement e;
  int32_t next = -1;
  // Header beyond used.
  EXPECT_FALSE(readElement(buf, 5, 0, &e, &next));
  // Negative, NaN-free but huge, and NaN lengths.
  writeElementHeader(buf, kElemPolyline, -1, -1, 0, 0, -1);
  EXPECT_FALSE(readElement(buf, 20, 0, &e, &next));
  // With the header, 6 + 15 = 21 doubles would run one past the 20 in use.
  writeElementHeader(buf, kElemPolyline, -1, -1, 0, 0, 15);
  EXPECT_FALSE(readElement(buf, 20, 0, &e, &next));
  buf[kHeadLength] = 1e300;
  EXPECT_FALSE(readElement(buf, 20, 0, &e, &next));
  buf[kHeadLength] = NAN;  // reads as L = 0
  buf[kHeadKind] = NAN;
  // A stored colour of -1 comes back with all 32 bits set.
  buf[kHeadColor] = -1;
  ASSERT_TRUE(readElement(buf, 20, 0, &e, &next));
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.length, 0);
  EXPECT_EQ(e.color, 0xFFFFFFFFu);
  EXPECT_EQ(next, 6);
  EXPECT_FALSE(readElement(nullptr, 20, 0, &e, &next));
  EXPECT_FALSE(readElement(buf, 20, -1, &e, &next));
}
