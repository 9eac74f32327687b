// A small drawing surface for rasteriser, device and font tests.
//
// PixelCanvas owns pixel memory laid out as the host lays out the figure
// bitmap (BGR rows top-down, then the coverage mask) and a draw buffer whose
// free tail the polygon fill borrows. picture() renders a rectangle of the
// surface as text, '#' for a pixel that is not white and '.' for white, so
// that a test can compare a drawing with the expected picture row by row.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/fonts.h"
#include "graphics/raster.h"
#include "graphics/style.h"
#include "graphics/surface.h"

struct PixelCanvas {
  DrawingSurface s{};
  std::vector<uint8_t> memory;
  std::vector<double> buffer;
  int32_t used = 0;

  explicit PixelCanvas(int32_t width = 40, int32_t height = 30, int32_t capacity = 4096)
      : memory(size_t(width) * height * 4, 0xAA), buffer(capacity, 0.0) {
    initSurface(&s, buffer.data(), capacity, &used, width, height, kLayoutBgr, 1, memory.data());
  }

  struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
  };
  Rgb at(int32_t x, int32_t y) const {
    const size_t off = (size_t(y) * s.width + x) * 3;
    return {memory[off + 2], memory[off + 1], memory[off]};
  }
  bool ink(int32_t x, int32_t y) const { return !(at(x, y) == Rgb{255, 255, 255}); }

  int countInk() const {
    int n = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) n += ink(x, y);
    return n;
  }

  // Rows y0 .. y0 + h - 1, columns x0 .. x0 + w - 1, joined by '\n'.
  std::string picture(int32_t x0, int32_t y0, int32_t w, int32_t h) const {
    std::string out;
    for (int y = y0; y < y0 + h; ++y) {
      if (y != y0) out += '\n';
      for (int x = x0; x < x0 + w; ++x) out += ink(x, y) ? '#' : '.';
    }
    return out;
  }

  // Bounding box of the ink: {xmin, xmax, ymin, ymax}, all -1 when blank.
  struct Box {
    int xmin = -1, xmax = -1, ymin = -1, ymax = -1;
  };
  Box inkBox() const {
    Box b;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (ink(x, y)) {
          if (b.xmin < 0 || x < b.xmin) b.xmin = x;
          if (x > b.xmax) b.xmax = x;
          if (b.ymin < 0) b.ymin = y;
          b.ymax = y;
        }
    return b;
  }

  void clear() {
    rasterResetClip(&s);
    clearSurface(&s, nullptr);
  }
};

// Joins picture rows given one per argument.
inline std::string rows(std::initializer_list<const char*> lines) {
  std::string out;
  bool first = true;
  for (const char* l : lines) {
    if (!first) out += '\n';
    out += l;
    first = false;
  }
  return out;
}

inline DrawStyle makeStyle(int32_t word, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
  DrawStyle st{};
  st.styleWord = word;
  st.red = r;
  st.green = g;
  st.blue = b;
  return st;
}
