// text, fontset and image: the elements they write, the font option set,
// colour conversion with its clamping, and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/draw_buffer.h"
#include "graphics/text_image.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

std::string bytesAt(const GraphicsEngine& g, int32_t index, int32_t n) {
  return std::string(reinterpret_cast<const char*>(drawBuffer + index), size_t(n));
}

TEST(TextCommand, TextElementAndAlignment) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("text(1, 2, 'abc')"), 0);
  ASSERT_EQ(g.used(), 7 + 6 + 6);
  EXPECT_EQ(g.words(7, 11), (std::vector<double>{50, -1, -1, 0, 0, 6, 1, 2, 0, 0, 3}));
  EXPECT_EQ(bytesAt(g, 18, 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(graphicsState.limits[0], 1);
  EXPECT_EQ(graphicsState.limits[2], 2);
  struct Case {
    const char* align;
    double flags;
  };
  for (const Case& c : {Case{"lt", 5}, Case{"RB", 10}, Case{"c", 0}, Case{"", 0}, Case{"bc", 8}}) {
    ASSERT_EQ(g.run(std::string("clf; text(1, 2, 'abc', '") + c.align + "')"), 0) << c.align;
    EXPECT_EQ(g.word(16), c.flags) << c.align;
  }
  for (const char* bad : {"text(1, 2, 'abc', 'x')", "text(1, 2, 'abc', 'ltr')", "text(1, 2, 3)"})
    EXPECT_EQ(g.run(bad), 42) << bad;
  EXPECT_EQ(g.run("text('a', 2, 'abc')"), 42);
  // A 3-D text: the third argument is not text, the fourth is.
  ASSERT_EQ(g.run("clf; text(1, 2, 3, 'xy')"), 0);
  EXPECT_EQ(g.words(7, 11), (std::vector<double>{51, -1, -1, 0, 0, 6, 1, 2, 3, 0, 2}));
  // UTF-8 bytes of a non-ASCII text.
  ASSERT_EQ(g.run("clf; text(0, 0, char([97 233]))"), 0);
  EXPECT_EQ(g.word(17), 3);
  EXPECT_EQ(bytesAt(g, 18, 3), "a\xC3\xA9");
}

TEST(TextCommand, FontOptions) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("f = fontset"), 0);
  EXPECT_NE(g.out().find("Font"), std::string::npos) << g.out();
  EXPECT_EQ(g.out().find("Outline"), std::string::npos) << g.out();  // hidden
  EXPECT_EQ(g.run("fontset('Weight', 1)"), 52);
  ASSERT_EQ(g.run("text(1, 2, 'abc', fontset('Font', 'serif', 'Bold', 1, 'Color', [1 0 0]))"), 0);
  // SetFont {10, 1, "serif\0"} red, Text, ResetFont.
  EXPECT_EQ(g.words(7, 8), (std::vector<double>{61, -1, -1, 0, 0xFF0000, 3, 10, 1}));
  EXPECT_EQ(bytesAt(g, 15, 8), std::string("serif\0\0\0", 8));
  EXPECT_EQ(g.word(16), 50);
  EXPECT_EQ(g.words(28, 6), (std::vector<double>{62, -1, -1, 0, 0, 0}));
  EXPECT_EQ(g.used(), 34);
  // Size, flags, a grey colour of 0.5 (trunc(0.5 * 255.9) = 127), an alignment
  // before the option set.
  ASSERT_EQ(g.run("clf; text(1, 2, 'a', fontset('Font', 'monospace', 'Size', 14, 'Italic', 1, "
                  "'Underline', 1, 'Outline', 1, 'Color', 0.5))"),
            0);
  EXPECT_EQ(g.words(7, 8), (std::vector<double>{61, -1, -1, 0, 0x7F7F7F, 4, 14, 2 + 4 + 128}));
  EXPECT_EQ(bytesAt(g, 15, 16), std::string("monospace\0\0\0\0\0\0\0", 16));
  // An option set without a Font is no font option: it stands where the
  // alignment goes.
  EXPECT_EQ(g.run("clf; text(1, 2, 'a', fontset('Size', 3))"), 42);
  EXPECT_EQ(g.run("text(1, 2, 'a', fontset('Font', 'serif', 'Color', [1 2]))"), 21);
  EXPECT_EQ(g.run("text(1, 2, 'a', fontset('Font', 'serif', 'Color', int16([1 2 3])))"), 42);
}

TEST(TextCommand, RenderedInTheThreeFonts) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 10], [0 10], '.'); text(5, 5, 'Mm', fontset('Font', 'serif', 'Color', [0 0 1]))"),
            0);
  ASSERT_EQ(g.render(), 0);
  // Blue ink centred on (133.5, 115.0); after the ResetFont the labels are black again.
  EXPECT_GT(g.countColour(120, 147, 105, 125, 0x0000FF), 10);
  EXPECT_EQ(g.countColour(0, 119, 0, 231, 0x0000FF), 0);
  EXPECT_EQ(g.countColour(148, 239, 0, 231, 0x0000FF), 0);
  EXPECT_EQ(g.countColour(0, 239, 217, 231, 0x0000FF), 0);
}

TEST(ColorBytes, ClampedConversion) {
  struct Case {
    double v;
    uint8_t byte;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{0, 0}, Case{0.5, 127}, Case{1, 255}, Case{1.5, 255}, Case{-0.2, 0}, Case{nan, 0},
                        Case{1e300, 255}, Case{-1e300, 0}, Case{0.999, 255}, Case{0.004, 1}})
    EXPECT_EQ(colorByte(c.v), c.byte) << c.v;
}

TEST(ImageCommand, GreyAndColourPlanes) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("image([0 0.5 1 2; 0.25 -1 NaN 0.75; 1 1 1 1])"), 0);
  // {8, -1, 0, 0, 0, L}: flags, rows, cols, x0, y0, width, height, 12 bytes in row order.
  EXPECT_EQ(g.words(7, 13), (std::vector<double>{8, -1, 0, 0, 0, 9, 0, 3, 4, 0, 0, 4, 3}));
  const uint8_t expected[12] = {0, 127, 255, 255, 63, 0, 0, 191, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(drawBuffer + 20, expected, 12), 0);
  EXPECT_EQ(graphicsState.limits[1], 4);
  EXPECT_EQ(graphicsState.limits[3], 3);
  // A colour array of three pages, a position, the exact flag and an id.
  ASSERT_EQ(g.run("clf; A = zeros(1, 2, 3); A(1, 1, 1) = 1; A(1, 2, 3) = 1; image(A, [1 3 5 6], 'e', 7)"), 0);
  EXPECT_EQ(g.words(7, 13), (std::vector<double>{8, 7, 0, 0, 0, 8, 3, 1, 2, 1, 5, 2, 1}));
  const uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  EXPECT_EQ(std::memcmp(drawBuffer + 20, rgb, 6), 0);
  // Modes, uint8, logical and R, G, B planes.
  ASSERT_EQ(g.run("clf; image(uint8([1 2; 3 4]), '1')"), 0);
  EXPECT_EQ(g.word(13), 4);
  const uint8_t u8[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(drawBuffer + 20, u8, 4), 0);
  ASSERT_EQ(g.run("clf; image([true false], '3')"), 0);
  EXPECT_EQ(g.word(13), 12);
  const uint8_t logical[2] = {255, 0};
  EXPECT_EQ(std::memcmp(drawBuffer + 20, logical, 2), 0);
  ASSERT_EQ(g.run("clf; image(single([1 0]), single([0 1]), single([0 0]))"), 0);
  EXPECT_EQ(g.word(13), 1);
  const uint8_t planes[6] = {255, 0, 0, 255, 0, 0};
  EXPECT_EQ(std::memcmp(drawBuffer + 20, planes, 6), 0);
  ASSERT_EQ(g.run("clf; image(zeros(0, 5), [0 1 0 1], 'e')"), 0);  // no pixels: an element of none
  EXPECT_EQ(g.words(13, 2), (std::vector<double>{2, 0}));
  EXPECT_EQ(g.used(), 7 + 6 + 7);
}

TEST(ImageCommand, Errors) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"image(rand(3, 4), 5)", 21},
      {"image(zeros(2, 2, 2))", 21},
      {"image(int16([1 2]))", 42},
      {"image('ab')", 57},  // the text is the option string: no picture is left
      {"image([1 2], [1 2], [1 2 3])", 20},
      {"image(uint8([1 2]), [true false], uint8([1 2]))", 42},
      {"image(single([1 2]), [1 2], [1 2])", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run(c.line), c.status) << c.line;
  EXPECT_EQ(g.used(), 0);
  ASSERT_EQ(g.run("plot(1)"), 0);
  drawBufferUsed = drawBufferCapacity - 20;
  EXPECT_EQ(g.run("image(zeros(8, 7))"), 10001);
  EXPECT_EQ(g.used(), drawBufferCapacity - 20);
  drawBufferUsed = 0;
}

}  // namespace
