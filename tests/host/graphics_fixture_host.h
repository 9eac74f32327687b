// A host over the fake window with the real engine and the real figure, for
// the graphics-view tests.
//
//   FigureHost f;
//   f.start();
//   f.type("plot([1 3 2])");
//   EXPECT_TRUE(f.window.graphicsView);
//   f.pixel(30, 100)              // the bitmap now, 0xRRGGBB
//   f.window.paintedPixel(...)    // as the graphics view last painted it
//
// The graphics state, the draw buffer and the bitmap are process-wide: the
// fixture starts from the state of a fresh process, and the host frees the
// bitmap it made when the fixture ends.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "graphics/draw_buffer.h"
#include "graphics/state.h"
#include "host/graphics_view.h"
#include "tests/host/host_fixture.h"

struct FigureHost : HostFixture {
  FigureHost() {
    std::memset(static_cast<void*>(&graphicsState), 0, sizeof graphicsState);
    window.host = host;
  }

  // The figure bitmap now: its size, and pixel (x, y) as 0xRRGGBB
  // (0xFFFFFFFF outside it or without pixels).
  int32_t width() const {
    FigureImage image;
    return figureImage(host, &image) ? image.width : 0;
  }
  int32_t height() const {
    FigureImage image;
    return figureImage(host, &image) ? image.height : 0;
  }
  uint32_t pixel(int32_t x, int32_t y) const {
    FigureImage image;
    if (!figureImage(host, &image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFFFFFFFFu;
    const uint8_t* p = image.bgr + (int64_t(y) * image.width + x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
  }
  // The bitmap's B, G, R bytes (empty without pixels).
  std::vector<uint8_t> bitmap() const {
    FigureImage image;
    if (!figureImage(host, &image)) return {};
    return std::vector<uint8_t>(image.bgr, image.bgr + int64_t(image.width) * image.height * 3);
  }
  // Pixels of the rectangle x0..x1 x y0..y1 (inclusive) that are not white.
  int32_t inked(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) n += pixel(x, y) != 0xFFFFFFu ? 1 : 0;
    return n;
  }
  // Types each line; the output they wrote.
  std::string typeAll(const std::vector<std::string>& lines) {
    takeOutput();
    for (const std::string& l : lines) type(l);
    return takeOutput();
  }
};
