// The drawing surface and the bitmap device: layouts, polyline, markers,
// polygon and rectangle fills, ellipses, text anchoring, fonts, images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/graphics/pixels_fixture.h"

namespace {

// Checks surface setup and the function table of the bitmap device by drawing into small in-memory
// bitmaps and reading the pixels back. The device functions are called through `dev` with double
// coordinates, which they cut to whole pixels before the surface is written. Expected results come
// either as literal pictures and ink counts, or from a second canvas on which the raster functions
// are called directly with the integer values the device should have passed. Canvases start white,
// so any other colour counts as ink; where a test reuses one canvas, later checks include what
// earlier calls drew.
const DrawingDevice& dev = bitmapDevice;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row gives the byte offsets of the four channels from the start of memory. Interleaved
// layouts keep a pixel's channels next to each other, so the pixel step is 3 or 4. Planar ones put
// a whole plane of N = 8 bytes per channel, hence offsets 0, 8, 16 and 24 with a pixel step of 1.
// Unknown codes such as 42 give the same single channel as code 0, without a palette.
TEST(PixelsSurface, LayoutTableGivesChannelsStepsAndMask) {
  struct Case {
    int32_t layout;
    int off[4];  // -1: no channel
    int pixelStep, rowStepPerWidth, channels, palette;
  };
  // Width 4, height 2: N = 8.
  const Case cases[] = {
      {1, {0, -1, -1, -1}, 1, 1, 1, 1}, {2, {0, 1, 2, -1}, 3, 3, 3, 0},    {3, {2, 1, 0, -1}, 3, 3, 3, 0},
      {4, {0, 1, 2, 3}, 4, 4, 4, 0},    {5, {3, 2, 1, 0}, 4, 4, 4, 0},     {6, {0, 8, 16, -1}, 1, 1, 3, 0},
      {7, {16, 8, 0, -1}, 1, 1, 3, 0},  {8, {0, 8, 16, 24}, 1, 1, 4, 0},   {9, {24, 16, 8, 0}, 1, 1, 4, 0},
      {0, {0, -1, -1, -1}, 1, 1, 1, 0}, {42, {0, -1, -1, -1}, 1, 1, 1, 0},
  };
  // Eight pixels need at most four colour bytes and one mask byte each, so 40 bytes hold the
  // largest layout together with its mask.
  uint8_t mem[4 * 2 * 5] = {};
  for (const Case& k : cases) {
    DrawingSurface s{};
    s.channel[3] = mem;  // stale pointers are cleared
    setSurfaceLayout(&s, 4, 2, k.layout, 1, mem);
    for (int c = 0; c < 4; ++c) {
      if (k.off[c] < 0) EXPECT_EQ(s.channel[c], nullptr) << k.layout << " channel " << c;
      else EXPECT_EQ(s.channel[c], mem + k.off[c]) << k.layout << " channel " << c;
    }
    EXPECT_EQ(s.pixelStep, k.pixelStep) << k.layout;
    EXPECT_EQ(s.rowStep, 4 * k.rowStepPerWidth) << k.layout;
    EXPECT_EQ(s.channels, k.channels) << k.layout;
    EXPECT_EQ(s.palette, k.palette) << k.layout;
    // The mask starts right behind the colour bytes: at 8 * 3 = 24 for a three-channel layout, at
    // 8 for a single channel.
    EXPECT_EQ(s.coverageMask, mem + 8 * k.channels) << k.layout;
    // The start of memory must be found even where channel 0 is not the lowest address, as in
    // layout 3 (offset 2) or layout 9 (offset 24).
    EXPECT_EQ(getSurfacePixels(&s), mem) << k.layout;
    EXPECT_EQ(s.clipXMax, 3);
    EXPECT_EQ(s.clipYMax, 1);
    EXPECT_EQ(s.primitiveCounter, 1);
  }
  // With the mask argument 0 the mask pointer stays null, although pixel memory is supplied.
  DrawingSurface s{};
  setSurfaceLayout(&s, 4, 2, 3, 0, mem);
  EXPECT_EQ(s.coverageMask, nullptr);
}

TEST(PixelsSurface, InitSurfaceSetsFontsLinksAndWhite) {
  // Three colour bytes per pixel plus one mask byte. The white check below covers only the colour
  // part.
  std::vector<uint8_t> mem(240 * 232 * 4, 0);
  std::vector<double> buf(100);
  // A nonzero start value shows that initSurface itself resets the caller's counter; the surface
  // keeps only a pointer to it.
  int32_t used = 77;
  DrawingSurface s{};
  initSurface(&s, buf.data(), 100, &used, 240, 232, kLayoutBgr, 1, mem.data());
  EXPECT_EQ(used, 0);
  EXPECT_EQ(s.drawBuffer, buf.data());
  EXPECT_EQ(s.drawBufferCapacity, 100);
  EXPECT_EQ(s.drawBufferUsed, &used);
  EXPECT_EQ(s.defaultFont, &monospaceFont);
  EXPECT_EQ(s.currentFont, &monospaceFont);
  EXPECT_EQ(s.fontFlags, 0);
  EXPECT_EQ(s.textColor.red + s.textColor.green + s.textColor.blue, 0);
  EXPECT_EQ(s.coverageMask, mem.data() + 240 * 232 * 3);
  // ASSERT rather than EXPECT stops at the first wrong byte instead of reporting up to 167040 of
  // them.
  for (size_t i = 0; i < 240 * 232 * 3; ++i) ASSERT_EQ(mem[i], 255) << i;
  EXPECT_EQ(getSurfacePixels(&s), mem.data());
  EXPECT_TRUE(surfaceHasPixels(&s));
  detachSurfacePixels(&s);
  EXPECT_FALSE(surfaceHasPixels(&s));
  // Without pixel memory the surface has no pixels and nothing is written.
  DrawingSurface none{};
  initSurface(&none, nullptr, 0, nullptr, 240, 232, kLayoutBgr, 1, nullptr);
  EXPECT_FALSE(surfaceHasPixels(&none));
  EXPECT_EQ(none.coverageMask, nullptr);
}

// In the first eight entries the index is a bit set: 4 adds red, 2 green and 1 blue, so 5 is red
// plus blue. Entry 8 is white with four channels and alpha 0. Style words pick their colour by
// this index, so the order of the table matters.
TEST(PixelsSurface, FixedColoursAndDeviceConstants) {
  const int expected[9][5] = {{3, 0, 0, 0, 255},     {3, 0, 0, 255, 255},     {3, 0, 255, 0, 255},
                              {3, 0, 255, 255, 255}, {3, 255, 0, 0, 255},     {3, 255, 0, 255, 255},
                              {3, 255, 255, 0, 255}, {3, 255, 255, 255, 255}, {4, 255, 255, 255, 0}};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(fixedColors[i].channels, expected[i][0]) << i;
    EXPECT_EQ(fixedColors[i].red, expected[i][1]) << i;
    EXPECT_EQ(fixedColors[i].green, expected[i][2]) << i;
    EXPECT_EQ(fixedColors[i].blue, expected[i][3]) << i;
    EXPECT_EQ(fixedColors[i].alpha, expected[i][4]) << i;
  }
  EXPECT_EQ(dev.marginLeft, 5.0);
  EXPECT_EQ(dev.marginRight, 0.5);
  EXPECT_EQ(dev.marginTop, 1.5);
  EXPECT_EQ(dev.marginBottom, 1.5);
  EXPECT_EQ(dev.legendCharWidth, 8.0);
  EXPECT_EQ(dev.legendLineHeight, 8.0);
  EXPECT_EQ(dev.unused8, nullptr);
  // The casts to void* give function pointers of different types one common type, which the braced
  // list needs for the loop variable to be deduced.
  for (auto slot : {(void*)dev.setClip, (void*)dev.resetClip, (void*)dev.drawPolyline, (void*)dev.drawEllipse,
                    (void*)dev.drawText, (void*)dev.measureText, (void*)dev.selectFont, (void*)dev.invertRect,
                    (void*)dev.drawImage, (void*)dev.pixelSize, (void*)dev.eraseRect})
    EXPECT_NE(slot, nullptr);
  double px = 0, py = 0;
  // The surface argument is null here, so the pixel size must not depend on a surface.
  dev.pixelSize(&px, &py, nullptr);
  EXPECT_EQ(px, 1.0);
  EXPECT_EQ(py, 1.0);
}

TEST(PixelsSurface, SurfaceOfNoWidthDrawsNothing) {
  // A window narrower than the width step gives a surface 0 pixels wide.
  uint8_t mem[16] = {};
  DrawingSurface s{};
  // Zero columns leave nothing to whiten, so the zeroed bytes must survive the initialisation as
  // well as the calls below.
  initSurface(&s, nullptr, 0, nullptr, 0, 5, kLayoutBgr, 1, mem);
  // The clip asked for is far wider than the surface; the drawing calls must still find no column
  // to write to.
  dev.setClip(0, 100, 0, 100, &s);
  const DrawStyle fill = makeStyle(0x10);
  const double x[] = {0, 10, 5}, y[] = {0, 0, 8};
  dev.drawPolyline(x, y, 3, &fill, &s);
  dev.drawEllipse(0, 0, 3, 3, &fill, &s);
  dev.drawText(0, 4, "AB", 2, 0, nullptr, &s);
  dev.eraseRect(0, 10, 0, 10, 1, &s);
  rasterLine(&s, 0, 0, 0, 4, 3, '_', nullptr);
  for (uint8_t v : mem) EXPECT_EQ(v, 0);
}

TEST(PixelsDevice, SetClipTruncatesAndEraseRectPaintsOnlyInModeOne) {
  PixelCanvas c;
  dev.setClip(2.9, 10.9, 3.5, kNaN, &c.s);
  EXPECT_EQ(c.s.clipXMin, 2);
  EXPECT_EQ(c.s.clipXMax, 10);
  EXPECT_EQ(c.s.clipYMin, 3);
  EXPECT_EQ(c.s.clipYMax, 3);  // NaN truncates to 0; the clip stays one row
  dev.resetClip(&c.s);
  EXPECT_EQ(c.s.clipYMax, 29);
  // With one channel, the first value is used for red, green and blue alike, so this clears to
  // {100, 100, 100}, which the canvas counts as ink.
  SurfaceColor grey{1, 100, 0, 0, 255};
  clearSurface(&c.s, &grey);
  // Mode 2 must leave the grey as it is; the same rectangle is then erased in mode 1.
  dev.eraseRect(3.7, 6.2, 2.0, 4.9, 2, &c.s);
  EXPECT_EQ(c.at(4, 3), (PixelCanvas::Rgb{100, 100, 100}));
  dev.eraseRect(3.7, 6.2, 2.0, 4.9, 1, &c.s);
  // The edges truncate to columns 3..6 and rows 2..4, both ends included, so exactly 4 * 3 = 12
  // pixels turn white and the rest stay grey.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(c.ink(x, y), !(x >= 3 && x <= 6 && y >= 2 && y <= 4)) << x << "," << y;
}

// A fill whose points form an axis-parallel rectangle covers columns 2..9 and rows 2..8 with both
// ends, 8 * 7 = 56 pixels. The general polygon fill leaves out the right and bottom edges, so the
// count also tells which path was taken. With colour index 0 in the style word, the style's own
// RGB bytes are used.
TEST(PixelsDevice, FilledAxisParallelRectangleIncludesBothCorners) {
  const DrawStyle fill = makeStyle(0x10, 10, 20, 30);
  const double x4[] = {2, 2, 9, 9}, y4[] = {2, 8, 8, 2};        // x0 = x1 ...
  const double x4b[] = {2, 9, 9, 2}, y4b[] = {2, 2, 8, 8};      // y0 = y1 ...
  const double x5[] = {2, 2, 9, 9, 2}, y5[] = {2, 8, 8, 2, 2};  // closed
  for (auto [x, y, n] : {std::tuple{x4, y4, 4}, {x4b, y4b, 4}, {x5, y5, 5}}) {
    PixelCanvas c;
    dev.drawPolyline(x, y, n, &fill, &c.s);
    EXPECT_EQ(c.countInk(), 8 * 7) << n;
    EXPECT_EQ(c.at(9, 8), (PixelCanvas::Rgb{10, 20, 30}));
    EXPECT_EQ(c.at(2, 2), (PixelCanvas::Rgb{10, 20, 30}));
  }
  // The same corners in another order are a polygon: the far corner stays white.
  PixelCanvas p;
  // These points run along both diagonals and cross in the middle, so the shape is a bow tie and
  // only part of the 56 pixels is filled.
  const double xb[] = {2, 9, 2, 9}, yb[] = {2, 8, 8, 2};
  dev.drawPolyline(xb, yb, 4, &fill, &p.s);
  EXPECT_GT(p.countInk(), 0);
  EXPECT_LT(p.countInk(), 8 * 7);
  EXPECT_FALSE(p.ink(9, 8));
}

TEST(PixelsDevice, FilledPolygonUsesTheFreeTailOfTheDrawBuffer) {
  const DrawStyle fill = makeStyle(0x10 | 4);  // red, filled
  const double x[] = {2, 12, 2}, y[] = {2, 2, 12};
  PixelCanvas c(40, 30, 64);
  // Ten slots count as taken, so the fill may borrow from slot 10 on. Three points take two 32-bit
  // integers each, 24 bytes or three doubles: slots 10, 11 and 12. Slots 9 and 13 hold marker
  // values that show a write on either side.
  c.used = 10;
  c.buffer[9] = 123.0;
  c.buffer[13] = 456.0;
  dev.drawPolyline(x, y, 3, &fill, &c.s);
  EXPECT_EQ(c.at(3, 3), (PixelCanvas::Rgb{255, 0, 0}));
  EXPECT_FALSE(c.ink(12, 2));      // right and bottom edges excluded
  EXPECT_EQ(c.buffer[9], 123.0);   // elements below `used` untouched
  EXPECT_NE(c.buffer[12], 0.0);    // the three doubles after `used` held X and Y
  EXPECT_EQ(c.buffer[13], 456.0);  // nothing beyond them
  // Coordinates are limited to +-20000 before truncation.
  PixelCanvas big(40, 30, 64);
  // The fourth Y is 2e9, not 1e9, so the points are no rectangle as given and go through the
  // polygon fill. Once limited they form a square far larger than the canvas.
  const double bx[] = {-1e9, 1e9, 1e9, -1e9, -1e9}, by[] = {-1e9, -1e9, 1e9, 2e9, -1e9};
  dev.drawPolyline(bx, by, 5, &fill, &big.s);
  EXPECT_EQ(big.countInk(), 39 * 29);  // whole clip except the last row and column
}

TEST(PixelsDevice, PolygonTooLargeOrWithoutRoomIsDrawnAsOutline) {
  // Points around the rectangle 5..30 x 5..20, then back to the start.
  auto ring = [](int n, std::vector<double>& x, std::vector<double>& y) {
    // The last point keeps the start value (5, 5) because the loop below ends one short, which
    // closes the ring.
    x.assign(n, 5.0);
    y.assign(n, 5.0);
    const double px[] = {5, 30, 30, 5}, py[] = {5, 5, 20, 20};
    for (int i = 0; i < n - 1; ++i) {
      // The integer division splits the first n - 1 points into four runs, one per corner, so
      // corners repeat many times and the edges between repeats have no length.
      x[i] = px[(i * 4) / (n - 1)];
      y[i] = py[(i * 4) / (n - 1)];
    }
  };
  const DrawStyle fill = makeStyle(0x10);
  std::vector<double> x, y;
  struct Case {
    int n, used;
    bool filled;
  };
  // Two limits are tested on both sides. 1024 points are still filled and 1025 are not. A point
  // takes one double of the buffer: with 3073 of 4096 slots used, 1023 are free and the fill has
  // no room, while with 3072 used exactly 1024 are free and it runs.
  for (const Case k :
       {Case{1024, 0, true}, Case{1025, 0, false}, Case{1024, 4096 - 1023, false}, Case{1024, 4096 - 1024, true}}) {
    PixelCanvas c(40, 30, 4096);
    c.used = k.used;
    ring(k.n, x, y);
    dev.drawPolyline(x.data(), y.data(), k.n, &fill, &c.s);
    // Pixel (15, 12) lies well inside the ring, so it has ink only when the shape is filled; the
    // left edge at column 5 is drawn either way.
    EXPECT_EQ(c.ink(15, 12), k.filled) << k.n << " used " << k.used;
    EXPECT_TRUE(c.ink(5, 12)) << k.n;
    if (!k.filled) {
      // One-pixel lines.
      EXPECT_TRUE(c.ink(30, 12));
      EXPECT_FALSE(c.ink(6, 12));
      EXPECT_FALSE(c.ink(15, 6));
    }
  }
}

TEST(PixelsDevice, BoldFilledStylesAreNeverFilled) {
  // 0x18 combines the fill bit 0x10 with the bold bit 8. Together they give a plain outline: not
  // filled, and not widened to two pixels either.
  const DrawStyle boldFill = makeStyle(0x18);
  const double x[] = {2, 2, 9, 9}, y[] = {2, 8, 8, 2};
  PixelCanvas c;
  dev.drawPolyline(x, y, 4, &boldFill, &c.s);
  // Three one-pixel sides of the open polyline.
  EXPECT_EQ(c.picture(1, 1, 10, 9), rows({"..........", ".#......#.", ".#......#.", ".#......#.", ".#......#.",
                                          ".#......#.", ".#......#.", ".########.", ".........."}));
  PixelCanvas e1, e2;
  dev.drawEllipse(20, 15, 6, 4, &boldFill, &e1.s);
  // The box is the centre plus and minus the radii, 20 - 6 = 14 to 26 and 15 - 4 = 11 to 19, drawn
  // one pixel wide.
  rasterEllipse(&e2.s, 14, 11, 26, 19, 1, '_', nullptr);
  EXPECT_EQ(e1.picture(0, 0, 40, 30), e2.picture(0, 0, 40, 30));
}

TEST(PixelsDevice, LineCodesChooseThePattern) {
  struct Case {
    int32_t code;
    char dash;
  };
  for (const Case k : {Case{0x00, '_'}, Case{0x20, '-'}, Case{0x40, '.'}, Case{0x60, '!'}, Case{0x80, '_'}}) {
    PixelCanvas a, b;
    const DrawStyle st = makeStyle(k.code);
    // The points truncate to (0, 3), (39, 3) and (39, 29). The polyline must match one separate
    // rasterLine call per segment, dash pattern included.
    const double x[] = {0.5, 39.9, 39.9}, y[] = {3.7, 3.2, 29.0};
    dev.drawPolyline(x, y, 3, &st, &a.s);
    rasterLine(&b.s, 0, 3, 39, 3, 1, k.dash, nullptr);
    rasterLine(&b.s, 39, 3, 39, 29, 1, k.dash, nullptr);
    EXPECT_EQ(a.picture(0, 0, 40, 30), b.picture(0, 0, 40, 30)) << k.code;
  }
  // Marker codes 0x1C0 and 0x1E0 draw nothing; fewer than two points draw no line.
  PixelCanvas c;
  const double x[] = {10, 20}, y[] = {10, 20};
  for (int32_t code : {0x1C0, 0x1E0}) {
    const DrawStyle st = makeStyle(code);
    dev.drawPolyline(x, y, 2, &st, &c.s);
  }
  const DrawStyle solid = makeStyle(0);
  dev.drawPolyline(x, y, 1, &solid, &c.s);
  EXPECT_EQ(c.countInk(), 0);
}

TEST(PixelsDevice, MarkerShapesInASevenPixelBox) {
  struct Case {
    int32_t code;
    int top;  // first row of the picture relative to Y
    std::string expected;
  };
  const Case cases[] = {
      {0xA0, -1, rows({".......", "...#...", "......."})},
      {0xE0, -3, rows({"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"})},
      {0x100, -3, rows({"...#...", "...#...", "...#...", "#######", "...#...", "...#...", "...#..."})},
      {0x140, -3, rows({"...#...", "..#.#..", "..#.#..", ".#...#.", ".#...#.", "#######"})},
      {0x180, -3, rows({"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######"})},
      {0xC0, -4,
       rows({"...#...", "..#.#..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..#.#..", "...#..."})},
  };
  for (const Case& k : cases) {
    PixelCanvas c;
    // The low bits hold colour index 2, which overrides the RGB bytes 9, 9, 9.
    const DrawStyle st = makeStyle(k.code | 2, 9, 9, 9);  // green by index
    // The first point truncates to (10, 10), the middle column of the seven-pixel picture that
    // starts at column 7. The NaN and 1e300 points must be skipped without stopping the call.
    const double x[] = {10.8, kNaN, 1e300}, y[] = {10.3, 5.0, 5.0};
    dev.drawPolyline(x, y, 3, &st, &c.s);
    // The shapes differ in height, from 3 to 9 rows, so the number of rows is taken from the line
    // breaks of the expected text.
    const int h = int(std::count(k.expected.begin(), k.expected.end(), '\n')) + 1;
    EXPECT_EQ(c.picture(7, 10 + k.top, 7, h), k.expected) << std::hex << k.code;
    for (int py = 0; py < 30; ++py)
      for (int px = 0; px < 40; ++px)
        if (c.ink(px, py)) {
          EXPECT_EQ(c.at(px, py), (PixelCanvas::Rgb{0, 255, 0})) << std::hex << k.code;
        }
  }
  // Star: five lines from the centre.
  PixelCanvas s;
  const DrawStyle star = makeStyle(0x120);
  const double sx[] = {10}, sy[] = {10};
  dev.drawPolyline(sx, sy, 1, &star, &s.s);
  for (auto [px, py] : {std::pair{10, 7}, {12, 13}, {8, 13}, {7, 9}, {13, 11}, {10, 10}})
    EXPECT_TRUE(s.ink(px, py)) << px << "," << py;
  // A bold marker draws its lines two pixels wide.
  PixelCanvas b;
  const DrawStyle boldPlus = makeStyle(0x100 | 8);
  dev.drawPolyline(sx, sy, 1, &boldPlus, &b.s);
  // The second pixel of the width goes right and down: the vertical bar covers columns 10 and 11,
  // the horizontal one rows 10 and 11, while the lengths stay at seven.
  EXPECT_EQ(b.picture(7, 7, 8, 8),
            rows({"...##...", "...##...", "...##...", "#######.", "#######.", "...##...", "...##...", "........"}));
}

TEST(PixelsDevice, LinesWithNonFiniteOrFarEndPoints) {
  PixelCanvas c;
  const DrawStyle st = makeStyle(0);
  // The NaN point removes both segments that touch it, but the polyline goes on afterwards: only
  // 20..30 is drawn, which is 11 pixels.
  const double x[] = {2, kNaN, 20, 30}, y[] = {5, 5, 5, 5};
  dev.drawPolyline(x, y, 4, &st, &c.s);
  EXPECT_FALSE(c.ink(10, 5));
  EXPECT_TRUE(c.ink(25, 5));
  EXPECT_EQ(c.countInk(), 11);
  PixelCanvas d;
  // The arrays hold three separate lines, used in pairs through the offsets 0, 2 and 4: a
  // horizontal one past both sides, a vertical one leaving at the bottom, and the diagonal x = y.
  // Each must keep its position when cut to the surface.
  const double fx[] = {-1e12, 1e12, 5, 5, 1e9, -1e9}, fy[] = {8, 8, 10, 1e9, 1e9, -1e9};
  dev.drawPolyline(fx, fy, 2, &st, &d.s);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(d.ink(i, 8)) << i;
  dev.drawPolyline(fx + 2, fy + 2, 2, &st, &d.s);
  for (int i = 10; i < 30; ++i) EXPECT_TRUE(d.ink(5, i)) << i;
  dev.drawPolyline(fx + 4, fy + 4, 2, &st, &d.s);
  EXPECT_TRUE(d.ink(20, 20));
  EXPECT_TRUE(d.ink(3, 3));
  // Extreme coordinates lose the line's position to rounding, but the line
  // is still drawn in bounded time.
  const double ex[] = {1e300, -1e300, -1e300}, ey[] = {1e300, -1e300, 1e300};
  dev.drawPolyline(ex, ey, 3, &st, &d.s);
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite end drops the whole segment, although its other end lies on the surface; a far but
  // finite end, as above, is clipped instead.
  const double ix[] = {0, inf}, iy[] = {20, 20};
  PixelCanvas e;
  dev.drawPolyline(ix, iy, 2, &st, &e.s);
  EXPECT_EQ(e.countInk(), 0);
}

TEST(PixelsDevice, EllipseBoxTruncationAndFill) {
  PixelCanvas a, b;
  const DrawStyle plain = makeStyle(4);
  // Truncation comes after the radii are applied: 15.5 - 3.9 = 11.6 gives 11 and 15.5 + 3.9 = 19.4
  // gives 19. Truncating centre and radius first would give 12 and 18.
  dev.drawEllipse(20.5, 15.5, 5.2, 3.9, &plain, &a.s);
  rasterEllipse(&b.s, 15, 11, 25, 19, 1, '_', &fixedColors[4]);
  EXPECT_EQ(a.picture(0, 0, 40, 30), b.picture(0, 0, 40, 30));
  EXPECT_EQ(a.at(15, 15), (PixelCanvas::Rgb{255, 0, 0}));
  PixelCanvas f, g;
  const DrawStyle fill = makeStyle(0x10);
  dev.drawEllipse(20, 15, 5, 3, &fill, &f.s);
  rasterFillEllipse(&g.s, 15, 12, 25, 18, nullptr);
  EXPECT_EQ(f.picture(0, 0, 40, 30), g.picture(0, 0, 40, 30));
  PixelCanvas w, v;
  const DrawStyle bold = makeStyle(8);
  dev.drawEllipse(20, 15, 5, 3, &bold, &w.s);
  // Bold without the fill bit does widen the outline to two pixels.
  rasterEllipse(&v.s, 15, 12, 25, 18, 2, '_', nullptr);
  EXPECT_EQ(w.picture(0, 0, 40, 30), v.picture(0, 0, 40, 30));
  // Non-finite or far boxes draw nothing.
  PixelCanvas n;
  dev.drawEllipse(kNaN, 15, 5, 3, &plain, &n.s);
  dev.drawEllipse(20, 15, 1e12, 1e12, &plain, &n.s);
  dev.drawEllipse(20, 15, std::numeric_limits<double>::infinity(), 3, &fill, &n.s);
  EXPECT_EQ(n.countInk(), 0);
}

TEST(PixelsDevice, TextAnchoring) {
  // "AB" in the default monospace font: width 12, ascent 7.
  struct Case {
    int32_t alignment;
    int xmin, xmax, ymin, ymax;  // where the ink must lie
  };
  const Case cases[] = {
      {kAlignLeft | kAlignTop, 20, 31, 16, 22},    // top row one below y
      {kAlignRight | kAlignBottom, 8, 19, 8, 14},  // ascent rows end on y - 1
      {0, 14, 25, 11, 17},                         // centred: -(12 div 2), 7 div 2
      {kAlignLeft | kAlignRight | kAlignTop | kAlignBottom, 20, 31, 16, 22},
  };
  for (const Case& k : cases) {
    PixelCanvas c;
    // The anchor truncates to (20, 15). Right alignment starts the text at 20 - 12 = 8. Without
    // flags it starts at 20 - 6 = 14 and the baseline is 15 + 3 = 18, so the seven ascent rows are
    // 11..17. When opposite flags are both set, left and top win.
    dev.drawText(20.9, 15.9, "AB", 2, k.alignment, nullptr, &c.s);
    const auto b = c.inkBox();
    EXPECT_EQ(b.xmin, k.xmin) << k.alignment;  // 'A' has ink in its first column
    EXPECT_LE(b.xmax, k.xmax) << k.alignment;
    // One column of slack on the right, since the last glyph column may be blank.
    EXPECT_GE(b.xmax, k.xmax - 1) << k.alignment;
    EXPECT_EQ(b.ymin, k.ymin) << k.alignment;  // and in its top and bottom rows
    EXPECT_EQ(b.ymax, k.ymax) << k.alignment;
  }
  PixelCanvas c;
  const uint8_t rgb[3] = {0, 0, 200};
  dev.drawText(5, 5, "H", 1, kAlignLeft | kAlignTop, rgb, &c.s);
  EXPECT_EQ(c.at(5, 6), (PixelCanvas::Rgb{0, 0, 200}));
  dev.drawText(kNaN, 5, "H", 1, 0, nullptr, &c.s);
  dev.drawText(5, 1e300, "H", 1, 0, nullptr, &c.s);
  // A length of 0 draws nothing even though the string is not empty, so the ink count below still
  // belongs to the first 'H' alone.
  dev.drawText(5, 5, "H", 0, 0, nullptr, &c.s);
  EXPECT_EQ(c.countInk(), 17);  // one 'H'
}

TEST(PixelsDevice, SelectAndMeasureFonts) {
  PixelCanvas c;
  double w = -1, h = -1;
  dev.measureText("0", 1, &w, &h, &c.s);
  EXPECT_EQ(w, 6.0);
  EXPECT_EQ(h, 11.0);
  // Empty text has no width but keeps the full line height.
  dev.measureText("", 0, &w, &h, &c.s);
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(h, 11.0);
  // Either output pointer may be null; this call only has to return.
  dev.measureText("x", 1, nullptr, nullptr, &c.s);

  const uint8_t red[3] = {255, 0, 0};
  // The font name matches regardless of case, and of the three flag bits passed only bold is kept.
  // The size 30 does not scale the font, as the measured height of 12 shows.
  dev.selectFont("SERIF", 30.0, 1 | 2 | 4, red, &c.s);
  EXPECT_EQ(c.s.currentFont, &serifFont);
  EXPECT_EQ(c.s.fontFlags, kFontFlagBold);
  EXPECT_EQ(c.s.textColor.red, 255);
  EXPECT_EQ(c.s.textColor.channels, 3);
  dev.measureText("Ab", 2, &w, &h, &c.s);
  EXPECT_EQ(w, 8 + 6 + 2);  // bold adds one per character
  EXPECT_EQ(h, 8 + 2 + 2);
  // Text without an explicit colour takes the selected one, in bold.
  dev.drawText(2, 2, "l", 1, kAlignLeft | kAlignTop, nullptr, &c.s);
  // The stem of the 'l' covers columns 2 and 3, the extra column that bold adds.
  EXPECT_EQ(c.at(2, 4), (PixelCanvas::Rgb{255, 0, 0}));
  EXPECT_EQ(c.at(3, 4), (PixelCanvas::Rgb{255, 0, 0}));

  dev.selectFont("Fantasy", 0, 0, red, &c.s);
  EXPECT_EQ(c.s.currentFont, &sansSerifFont);
  EXPECT_EQ(c.s.fontFlags, 0);
  dev.selectFont("monospace", 0, 0x80, red, &c.s);
  EXPECT_EQ(c.s.currentFont, &monospaceFont);
  EXPECT_EQ(c.s.fontFlags, 0);
  // A null name goes back to the default font and ignores the other arguments: the bold request is
  // dropped and the text colour returns to black instead of red.
  dev.selectFont(nullptr, 12, 1, red, &c.s);
  EXPECT_EQ(c.s.currentFont, c.s.defaultFont);
  EXPECT_EQ(c.s.fontFlags, 0);
  EXPECT_EQ(c.s.textColor.red, 0);
}

TEST(PixelsDevice, DrawImageBlitsOnePixelWideColumnsOfRowsHeight) {
  PixelCanvas c;
  const uint8_t r[] = {10, 20, 30}, g[] = {1, 2, 3}, b[] = {7, 8, 9};
  // The arrays hold one colour per column, and each column is repeated over the given height: 3
  // columns of 4 rows make 12 pixels, starting at the truncated position (5, 6).
  dev.drawImage(5.7, 6.2, 3, 4, r, g, b, &c.s);
  EXPECT_EQ(c.countInk(), 12);
  EXPECT_EQ(c.at(5, 6), (PixelCanvas::Rgb{10, 1, 7}));
  EXPECT_EQ(c.at(7, 9), (PixelCanvas::Rgb{30, 3, 9}));
  // Without green and blue arrays the first array serves for the three colours, giving grey.
  dev.drawImage(20, 20, 2, 1, r, nullptr, nullptr, &c.s);
  EXPECT_EQ(c.at(21, 20), (PixelCanvas::Rgb{20, 20, 20}));
  dev.drawImage(25, 20, 0, 5, r, g, b, &c.s);
  dev.drawImage(kNaN, 20, 3, 5, r, g, b, &c.s);
  // The 12 pixels of the first image plus 2 of the grey one; the zero width and the NaN position
  // must add none.
  EXPECT_EQ(c.countInk(), 14);
}

}  // namespace
