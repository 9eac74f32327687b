// Image elements as the renderer draws them: nearest, bilinear and bicubic
// resampling, whole-number magnification, the left clip, and pictures that
// would divide by zero or read outside themselves.
#include <gtest/gtest.h>

#include <string>

#include "tests/graphics/graphics_fixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

uint32_t grey(uint32_t v) { return v << 16 | v << 8 | v; }

// Locked limits [0 207 0 199]: one data unit is one pixel, x = 30 + v and
// y = 215.5 - v (the y scale is 1 less an ulp, so heights are given half a
// unit more); image(A, [10 110 10 110.5]) covers columns 40 .. 139 and rows
// 105 .. 204.
constexpr const char* kLocked = "scale('lock', [0 207 0 199]); ";

TEST(ImageRender, NearestQuarters) {
  GraphicsEngine g;
  ASSERT_EQ(g.run(std::string(kLocked) + "image(uint8([10 200; 100 50]), [10 110 10 110.5])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(40, 89, 105, 154, grey(10)), 50 * 50);
  EXPECT_EQ(g.countColour(90, 139, 105, 154, grey(200)), 50 * 50);
  EXPECT_EQ(g.countColour(40, 89, 155, 204, grey(100)), 50 * 50);
  EXPECT_EQ(g.countColour(90, 139, 155, 204, grey(50)), 50 * 50);
  EXPECT_EQ(g.pixel(39, 120), kWhite);
  EXPECT_EQ(g.pixel(140, 120), kWhite);
  EXPECT_EQ(g.pixel(60, 104), kWhite);
  EXPECT_EQ(g.pixel(60, 205), kWhite);
}

TEST(ImageRender, InterpolatedCornersKeepTheSource) {
  GraphicsEngine g;
  for (const char* mode : {"'1'", "'3'"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8([10 200; 100 50]), [10 110 10 110.5], " + mode + ")"),
              0);
    ASSERT_EQ(g.render(), 0);
    EXPECT_EQ(g.pixel(40, 105), grey(10));
    EXPECT_EQ(g.pixel(139, 105), grey(200));
    EXPECT_EQ(g.pixel(40, 204), grey(100));
    EXPECT_EQ(g.pixel(139, 204), grey(50));
    // Between the corners the row ramps: no pixel of the first row is
    // outside 10 .. 200, and they grow from left to right.
    uint32_t last = 0;
    for (int32_t x = 40; x <= 139; ++x) {
      const uint32_t v = g.pixel(x, 105) & 0xFF;
      EXPECT_GE(v, last) << x;
      last = v;
    }
    EXPECT_EQ(g.pixel(140, 150), kWhite);
  }
  // Bilinear in the middle of the first row: half-way, truncated.
  ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8([0 99]), [10 110 10 11.5], '1')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.pixel(40, 204), grey(0));
  EXPECT_EQ(g.pixel(139, 204), grey(99));
  EXPECT_EQ(g.pixel(89, 204), grey(49));  // 49 * 99 / 99
}

TEST(ImageRender, WholeNumberMagnificationAndLeftClip) {
  GraphicsEngine g;
  // Three columns on 100 output columns: 33 each, 99 wide, shifted half a pixel.
  ASSERT_EQ(g.run(std::string(kLocked) + "image(uint8([10 20 30]), [10 110 10 20], 'e')"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(40, 72, 200, 200, grey(10)), 33);
  EXPECT_EQ(g.countColour(73, 105, 200, 200, grey(20)), 33);
  EXPECT_EQ(g.countColour(106, 138, 200, 200, grey(30)), 33);
  EXPECT_EQ(g.pixel(139, 200), kWhite);
  // Four columns from x = -40 (pixel -10): the first lies wholly left of the
  // plot area and is dropped; the second starts at pixel 15, cut at 30.
  ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8([10 20 30 40]), [-40 60 10 20])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(31, 39, 200, 200, grey(20)), 9);  // column 30 is the frame
  EXPECT_EQ(g.countColour(40, 64, 200, 200, grey(30)), 25);
  EXPECT_EQ(g.countColour(65, 89, 200, 200, grey(40)), 25);
  EXPECT_EQ(g.pixel(90, 200), kWhite);
  EXPECT_EQ(g.countColour(0, 29, 0, 231, grey(10)), 0);
}

TEST(ImageRender, ColourPlanes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run(std::string(kLocked) + "image([1 0], [0 1], [0 0], [10 110 10 20])"), 0);
  ASSERT_EQ(g.render(), 0);
  EXPECT_EQ(g.countColour(40, 89, 200, 200, 0xFF0000), 50);
  EXPECT_EQ(g.countColour(90, 139, 200, 200, 0x00FF00), 50);
}

// Pictures that would divide by zero or read outside themselves draw
// nothing or their clamped samples (run under the sanitizer build).
TEST(ImageRender, DegeneratePictures) {
  GraphicsEngine g;
  ASSERT_EQ(g.run(kLocked), 0);
  ASSERT_EQ(g.render(), 0);
  const int32_t blank = g.countColour(31, 236, 17, 214, kWhite);  // the ticks inside the frame
  const char* lines[] = {
      "image(zeros(0, 5), [10 20 10 20], 'e')",      // no rows: integer division by zero
      "image(zeros(3, 0), [10 20 10 20], '3')",      // no columns
      "image(uint8([1 2 3]), [10 10.5 10 20], 'e')",  // narrower than a pixel
      "image(uint8([1 2 3]), [10 20 10 10.2], '1')",  // lower than a pixel
      "image(uint8([5 6 7]), [-1e300 1e300 10 20])",  // far too wide
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ASSERT_EQ(g.run(std::string("clf; ") + kLocked + line), 0);
    ASSERT_EQ(g.render(), 0);
    EXPECT_EQ(g.countColour(31, 236, 17, 214, kWhite), blank);
  }
  // One pixel, one row, one column in the interpolating modes: the clamped samples.
  for (const char* mode : {"'1'", "'3'"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8(77), [10 110 10 110.5], " + mode + ")"), 0);
    ASSERT_EQ(g.render(), 0);
    EXPECT_EQ(g.countColour(40, 139, 105, 204, grey(77)), 100 * 100);
    ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8([7 9]), [10 11 10 110.5], " + mode + ")"), 0);
    ASSERT_EQ(g.render(), 0);
    EXPECT_EQ(g.countColour(40, 40, 105, 204, grey(7)), 100);
    ASSERT_EQ(g.run(std::string("clf; ") + kLocked + "image(uint8([7; 9]), [10 110 10 11.5], " + mode + ")"), 0);
    ASSERT_EQ(g.render(), 0);
    EXPECT_EQ(g.countColour(40, 139, 204, 204, grey(7)), 100);
  }
}

}  // namespace
