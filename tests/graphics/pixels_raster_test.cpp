// The rasteriser: exact pixels of lines, ellipses, polygons, rectangles and
// blits, colour preparation and the clip rectangle.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "tests/graphics/pixels_fixture.h"

namespace {

const SurfaceColor kBlack{3, 0, 0, 0, 255};
const SurfaceColor kRed{3, 255, 0, 0, 255};

TEST(PixelsRaster, BresenhamVisitsTheMajorAxisWithTheGivenErrorTerm) {
  // (0,0)-(5,2): err starts at -(5 div 2) = -2; the minor step is taken when
  // err becomes positive. Reversed, the same pixels are visited.
  for (bool reversed : {false, true}) {
    PixelCanvas c;
    if (reversed) rasterLine(&c.s, 7, 4, 2, 2, 1, '_', &kBlack);
    else rasterLine(&c.s, 2, 2, 7, 4, 1, '_', &kBlack);
    EXPECT_EQ(c.picture(2, 2, 6, 3), rows({"##....", "..##..", "....##"})) << reversed;
    EXPECT_EQ(c.countInk(), 6);
  }
}

TEST(PixelsRaster, WidthOffsetsFollowTheMajorAxis) {
  struct Case {
    int x0, y0, x1, y1, width;
    std::string expected;  // picture of 2..7 x 2..7
  };
  const Case cases[] = {
      // Horizontal: the second row lies below, the third above.
      {3, 4, 6, 4, 2, rows({"......", "......", ".####.", ".####.", "......", "......"})},
      {3, 4, 6, 4, 3, rows({"......", ".####.", ".####.", ".####.", "......", "......"})},
      // Vertical: the second column lies to the right.
      {4, 3, 4, 6, 2, rows({"......", "..##..", "..##..", "..##..", "..##..", "......"})},
      // 45 degrees counts as y-major: the neighbour is to the right.
      {2, 2, 6, 6, 2, rows({"##....", ".##...", "..##..", "...##.", "....##", "......"})},
      // Widths 0 and 1 draw alike; above 3 like 3.
      {3, 4, 6, 4, 0, rows({"......", "......", ".####.", "......", "......", "......"})},
      {3, 4, 6, 4, 9, rows({"......", ".####.", ".####.", ".####.", "......", "......"})},
  };
  for (const Case& k : cases) {
    PixelCanvas c;
    rasterLine(&c.s, k.x0, k.y0, k.x1, k.y1, k.width, '_', &kBlack);
    EXPECT_EQ(c.picture(2, 2, 6, 6), k.expected)
        << k.x0 << "," << k.y0 << "-" << k.x1 << "," << k.y1 << " w" << k.width;
  }
}

TEST(PixelsRaster, DashPatternsAreTiedToXPlusY) {
  struct Case {
    char dash;
    bool (*on)(int s);
  };
  const Case cases[] = {
      {'-', [](int s) { return s % 10 <= 4; }},
      {'.', [](int s) { return s % 5 <= 1; }},
      {'!', [](int s) { return s % 15 <= 4 || s % 15 == 10 || s % 15 == 11; }},
      {'_', [](int) { return true; }},
      {'?', [](int) { return true; }},  // unknown characters draw solid
  };
  for (const Case& k : cases) {
    PixelCanvas c;
    rasterLine(&c.s, 0, 3, 39, 3, 1, k.dash, &kBlack);    // horizontal
    rasterLine(&c.s, 30, 5, 30, 29, 1, k.dash, &kBlack);  // vertical
    for (int x = 0; x < 40; ++x) EXPECT_EQ(c.ink(x, 3), k.on(x + 3)) << k.dash << " x=" << x;
    for (int y = 5; y < 30; ++y) EXPECT_EQ(c.ink(30, y), k.on(30 + y)) << k.dash << " y=" << y;
  }
  // A dashed 45-degree line shows 3 on and 2 off (x + y grows by 2 a pixel).
  PixelCanvas d;
  rasterLine(&d.s, 0, 0, 24, 24, 1, '-', &kBlack);
  for (int i = 0; i <= 24; ++i) EXPECT_EQ(d.ink(i, i), i % 5 <= 2) << i;
  // Along an anti-diagonal x + y is constant: all or nothing.
  PixelCanvas e;
  rasterLine(&e.s, 0, 10, 10, 0, 1, '-', &kBlack);  // s = 10: on
  rasterLine(&e.s, 0, 19, 19, 0, 1, '-', &kBlack);  // s = 19: off
  EXPECT_EQ(e.countInk(), 11);
}

TEST(PixelsRaster, LinesFarOutsideTheClipDrawOnlyTheirVisiblePart) {
  PixelCanvas c;
  rasterLine(&c.s, INT32_MIN, 5, INT32_MAX, 5, 1, '_', &kBlack);
  rasterLine(&c.s, 7, INT32_MAX, 7, INT32_MIN, 2, '_', &kBlack);
  for (int x = 0; x < 40; ++x) EXPECT_TRUE(c.ink(x, 5)) << x;
  for (int y = 0; y < 30; ++y) EXPECT_TRUE(c.ink(7, y) && c.ink(8, y)) << y;
  EXPECT_EQ(c.countInk(), 40 + 2 * 30 - 2);
  // A long shallow line keeps the exact pixels of the recurrence where it
  // crosses the surface: (-1000, 0)-(1000, 20) runs 100 columns a row.
  PixelCanvas d;
  rasterLine(&d.s, -1000, 0, 1000, 20, 1, '_', &kBlack);
  // err = -1000 at the start; after i steps the row is ceil((i*20 - 1000)/2000).
  for (int x = 0; x < 40; ++x) {
    const long i = x + 1000;
    long num = -1000 + i * 20;
    const long row = num > 0 ? (num + 1999) / 2000 : 0;
    EXPECT_TRUE(d.ink(x, int(row))) << x;
  }
  EXPECT_EQ(d.countInk(), 40);
}

TEST(PixelsRaster, EllipseOutlineTipsLieOutsideTheBox) {
  // Box 10..16 x 10..16: the recurrences put the tips on rows 9 and 17.
  PixelCanvas c;
  rasterEllipse(&c.s, 10, 10, 16, 16, 1, '-', &kBlack);
  EXPECT_EQ(c.picture(10, 9, 7, 9), rows({"...#...", "..#.#..", ".#...#.", "#.....#", "#.....#", "#.....#",
                                          ".#...#.", "..#.#..", "...#..."}));
  EXPECT_EQ(c.countInk(), 16);
  // The filled ellipse of the same box covers the same rows, symmetric spans.
  PixelCanvas f;
  rasterFillEllipse(&f.s, 16, 16, 10, 10, &kBlack);  // corners in either order
  EXPECT_EQ(f.picture(10, 9, 7, 9), rows({"...#...", "..###..", ".#####.", "#######", "#######", "#######",
                                          ".#####.", "..###..", "...#..."}));
}

TEST(PixelsRaster, EllipseWidthGrowsInwards) {
  PixelCanvas one, two;
  rasterEllipse(&one.s, 5, 5, 25, 15, 1, '_', &kBlack);
  rasterEllipse(&two.s, 5, 5, 25, 15, 2, '_', &kBlack);
  int onlyTwo = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      if (one.ink(x, y)) {
        EXPECT_TRUE(two.ink(x, y)) << x << "," << y;
      }
      onlyTwo += two.ink(x, y) && !one.ink(x, y);
    }
  EXPECT_GT(onlyTwo, 10);
  const auto b1 = one.inkBox(), b2 = two.inkBox();
  EXPECT_EQ(b1.xmin, b2.xmin);
  EXPECT_EQ(b1.xmax, b2.xmax);
}

TEST(PixelsRaster, EllipsesOfHugeBoxesDoNothingInBoundedTime) {
  PixelCanvas c;
  rasterEllipse(&c.s, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 3, '_', &kBlack);
  rasterFillEllipse(&c.s, INT32_MIN, -5, INT32_MAX, 40, &kBlack);
  EXPECT_EQ(c.countInk(), 0);
  // A box wholly outside the clip is rejected.
  rasterEllipse(&c.s, 50, 0, 60, 10, 1, '_', &kBlack);
  EXPECT_EQ(c.countInk(), 0);
}

TEST(PixelsRaster, PolygonFillExcludesTheBottomAndRightEdges) {
  PixelCanvas c;
  const int32_t X[] = {2, 6, 6, 2}, Y[] = {2, 2, 6, 6};
  rasterFillPolygon(&c.s, X, Y, 4, &kBlack);
  EXPECT_EQ(c.picture(1, 1, 7, 7),
            rows({".......", ".####..", ".####..", ".####..", ".####..", ".......", "......."}));
}

TEST(PixelsRaster, SelfIntersectingStarLeavesItsCentreEmpty) {
  PixelCanvas c;
  // A pentagram drawn in one stroke: top, bottom right, left, right, bottom left.
  const int32_t X[] = {20, 27, 9, 31, 13}, Y[] = {3, 24, 10, 10, 24};
  rasterFillPolygon(&c.s, X, Y, 5, &kBlack);
  EXPECT_FALSE(c.ink(20, 15));  // the centre pentagon
  EXPECT_FALSE(c.ink(20, 12));
  EXPECT_TRUE(c.ink(20, 6));   // the top point
  EXPECT_TRUE(c.ink(12, 11));  // the left point
  EXPECT_TRUE(c.ink(28, 11));  // the right point
}

TEST(PixelsRaster, PolygonLeftOfTheClipIsFilledFromTheClipsLeftColumn) {
  PixelCanvas c;
  rasterSetClip(&c.s, 10, 39, 0, 29);
  const int32_t X[] = {-500, 15, 15, -500}, Y[] = {5, 5, 10, 10};
  rasterFillPolygon(&c.s, X, Y, 4, &kBlack);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(c.ink(x, y), x >= 10 && x <= 14 && y >= 5 && y <= 9) << x << "," << y;
  // Vertices far outside in y do not change the rows inside.
  PixelCanvas d;
  const int32_t X2[] = {0, 20, 20, 0}, Y2[] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  rasterFillPolygon(&d.s, X2, Y2, 4, &kBlack);
  EXPECT_EQ(d.countInk(), 20 * 29);  // columns 0..19; row 29 = the limited box's maxy
}

TEST(PixelsRaster, PolygonWithoutCoverageMaskDrawsNothing) {
  PixelCanvas c;
  c.s.coverageMask = nullptr;
  const int32_t X[] = {2, 9, 9, 2}, Y[] = {2, 2, 9, 9};
  rasterFillPolygon(&c.s, X, Y, 4, &kBlack);
  EXPECT_EQ(c.countInk(), 0);
}

TEST(PixelsRaster, FillRectAndRectCornersInEitherOrder) {
  PixelCanvas a, b;
  rasterFillRect(&a.s, 3, 2, 8, 6, &kBlack);
  rasterFillRect(&b.s, 8, 6, 3, 2, &kBlack);
  EXPECT_EQ(a.picture(0, 0, 40, 30), b.picture(0, 0, 40, 30));
  EXPECT_EQ(a.countInk(), 6 * 5);
  EXPECT_TRUE(a.ink(3, 2) && a.ink(8, 6));
  PixelCanvas r;
  rasterRect(&r.s, 2, 2, 6, 5, 1, '_', &kBlack);
  EXPECT_EQ(r.picture(2, 2, 5, 4), rows({"#####", "#...#", "#...#", "#####"}));
  PixelCanvas huge;
  rasterFillRect(&huge.s, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, &kBlack);
  EXPECT_EQ(huge.countInk(), 40 * 30);
}

TEST(PixelsRaster, SpanClipsAtBothEnds) {
  PixelCanvas c;
  rasterSetClip(&c.s, 5, 10, 0, 29);
  rasterSpan(&c.s, 2, 4, 6, &kBlack);    // 2..7 -> 5..7
  rasterSpan(&c.s, 9, 6, 100, &kBlack);  // 9..108 -> 9..10
  rasterSpan(&c.s, 0, 8, 5, &kBlack);    // ends left of xmin
  rasterSpan(&c.s, 6, 9, 0, &kBlack);    // no count
  EXPECT_EQ(c.picture(0, 4, 12, 6),
            rows({".....###....", "............", ".........##.", "............", "............", "............"}));
}

TEST(PixelsRaster, SetClipLimitsToTheSurfaceAndIsNeverEmpty) {
  PixelCanvas c;
  rasterSetClip(&c.s, -5, 100, -7, 100);
  EXPECT_EQ(c.s.clipXMin, 0);
  EXPECT_EQ(c.s.clipXMax, 39);
  EXPECT_EQ(c.s.clipYMin, 0);
  EXPECT_EQ(c.s.clipYMax, 29);
  rasterSetClip(&c.s, 30, 10, 20, 3);  // reversed pairs
  EXPECT_EQ(c.s.clipXMin, 30);
  EXPECT_EQ(c.s.clipXMax, 30);
  EXPECT_EQ(c.s.clipYMin, 20);
  EXPECT_EQ(c.s.clipYMax, 20);
  rasterSetClip(&c.s, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_EQ(c.s.clipXMin, 0);
  EXPECT_EQ(c.s.clipXMax, 0);
  EXPECT_EQ(c.s.clipYMin, 29);
  EXPECT_EQ(c.s.clipYMax, 29);
  rasterResetClip(&c.s);
  EXPECT_EQ(c.s.clipXMax, 39);
  EXPECT_EQ(c.s.clipYMax, 29);
}

TEST(PixelsRaster, ClearInvertAndPixelStayInsideTheClip) {
  PixelCanvas c;
  rasterSetClip(&c.s, 5, 9, 5, 6);
  clearSurface(&c.s, &kRed);
  rasterPixel(&c.s, 20, 20, &kBlack);  // outside the clip
  EXPECT_EQ(c.countInk(), 5 * 2);
  EXPECT_EQ(c.at(5, 5), (PixelCanvas::Rgb{255, 0, 0}));
  rasterResetClip(&c.s);
  rasterInvertRect(&c.s, 6, 5, 4, 4);  // 4..6 x 4..5
  EXPECT_EQ(c.at(4, 4), (PixelCanvas::Rgb{0xBF, 0xBF, 0xBF}));
  EXPECT_EQ(c.at(6, 5), (PixelCanvas::Rgb{0xBF, 0x40, 0x40}));
  EXPECT_EQ(c.at(7, 5), (PixelCanvas::Rgb{255, 0, 0}));
  // A null colour is black for drawing.
  rasterPixel(&c.s, 20, 20, nullptr);
  EXPECT_EQ(c.at(20, 20), (PixelCanvas::Rgb{0, 0, 0}));
}

TEST(PixelsRaster, QuantizeColorToTheCube) {
  struct Case {
    SurfaceColor in;
    int index;
  };
  const Case cases[] = {
      {{3, 255, 0, 0, 255}, 180},   {{1, 128, 0, 0, 255}, 129},     {{4, 10, 20, 30, 0}, 216},
      {{3, 0, 0, 255, 255}, 5},     {{3, 255, 255, 255, 255}, 215}, {{3, 25, 26, 77, 255}, 0 + 6 + 2},
      {{4, 255, 255, 0, 255}, 210}, {{1, 0, 0, 0, 255}, 0},
  };
  for (const Case& k : cases) {
    SurfaceColor c = k.in;
    quantizeColor(&c);
    EXPECT_EQ(c.channels, 1);
    EXPECT_EQ(c.red, k.index) << int(k.in.red) << "," << int(k.in.green) << "," << int(k.in.blue);
  }
}

TEST(PixelsRaster, PaletteAndFourChannelSurfaces) {
  uint8_t mem[8 * 4 * 4] = {};
  DrawingSurface s{};
  initSurface(&s, nullptr, 0, nullptr, 8, 4, kLayoutPalette, 0, mem);
  EXPECT_EQ(mem[0], 215);  // cleared to white's cube index
  rasterPixel(&s, 1, 0, &kRed);
  EXPECT_EQ(mem[1], 180);
  EXPECT_EQ(mem[2], 215);
  // RGBA: cleared to transparent white; drawing sets alpha 255.
  std::memset(mem, 7, sizeof mem);
  initSurface(&s, nullptr, 0, nullptr, 8, 4, kLayoutRgba, 0, mem);
  EXPECT_EQ(mem[0], 255);
  EXPECT_EQ(mem[3], 0);
  rasterPixel(&s, 1, 0, &kRed);
  EXPECT_EQ(mem[4], 255);
  EXPECT_EQ(mem[5], 0);
  EXPECT_EQ(mem[6], 0);
  EXPECT_EQ(mem[7], 255);
  // A fully transparent colour leaves the pixel as it was.
  const SurfaceColor clear{4, 0, 0, 0, 0};
  rasterPixel(&s, 2, 0, &clear);
  EXPECT_EQ(mem[8], 255);
  EXPECT_EQ(mem[11], 0);
}

TEST(PixelsRaster, BlitWritesCellsAndRepeatsMissingChannels) {
  PixelCanvas c;
  const uint8_t r[] = {10, 20, 30, 40}, b[] = {1, 2, 3, 4};
  // Two columns, two rows, cells 3 x 2; source row step 2.
  rasterBlit(&c.s, 5, 5, 3, 2, r, nullptr, nullptr, nullptr, 2, 2, 1, 2);
  EXPECT_EQ(c.at(5, 5), (PixelCanvas::Rgb{10, 10, 10}));
  EXPECT_EQ(c.at(7, 6), (PixelCanvas::Rgb{10, 10, 10}));
  EXPECT_EQ(c.at(8, 5), (PixelCanvas::Rgb{20, 20, 20}));
  EXPECT_EQ(c.at(5, 7), (PixelCanvas::Rgb{30, 30, 30}));
  EXPECT_EQ(c.at(10, 8), (PixelCanvas::Rgb{40, 40, 40}));
  EXPECT_FALSE(c.ink(11, 8));
  EXPECT_FALSE(c.ink(10, 9));
  EXPECT_EQ(c.countInk(), 4 * 6);
  // With a blue array but no green, green repeats red.
  rasterBlit(&c.s, 20, 20, 1, 1, r, nullptr, b, nullptr, 1, 1, 1, 0);
  EXPECT_EQ(c.at(20, 20), (PixelCanvas::Rgb{10, 10, 1}));
  // Blocks far outside are clipped without walking them.
  rasterBlit(&c.s, -2000000000, 0, 1, INT32_MAX, r, r, r, nullptr, 4, 1, 0, 0);
  EXPECT_EQ(c.countInk(), 4 * 6 + 1);
}

TEST(PixelsRaster, OriginIsSubtractedFromEveryCoordinate) {
  PixelCanvas c;
  setSurfaceOrigin(&c.s, 10, 5);
  rasterPixel(&c.s, 12, 6, &kBlack);
  rasterLine(&c.s, 10, 10, 14, 10, 1, '_', &kBlack);
  EXPECT_TRUE(c.ink(2, 1));
  for (int x = 0; x <= 4; ++x) EXPECT_TRUE(c.ink(x, 5));
  EXPECT_EQ(c.countInk(), 6);
}

}  // namespace
