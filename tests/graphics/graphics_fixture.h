// An engine set up as the host sets it up for the graphics tests: a 4 MB
// block, the test host's hook table (descriptors 0 to 2 and the error
// table), then the "@graphics" table, the compile and display settings of
// the host, the UTF-8 codec, and (unless asked not to) the 240 x 232 figure
// bitmap with its draw buffer of 50,000 doubles.
//
//   GraphicsEngine g;
//   EXPECT_EQ(g.run("plot([1 2 3])"), 0);
//   EXPECT_EQ(g.word(0), 63);          // the BeginMarker
//   g.render();                        // refreshFigure(1, 0)
//   EXPECT_EQ(g.pixel(30, 100), 0x000000u);
//
// The graphics state, the surface and the draw buffer are process-wide; the
// fixture starts each test from the state of a fresh process (the graphics
// state all zero) and frees the bitmap at the end.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/status.h"
#include "engine/vm.h"
#include "graphics/builtins.h"
#include "graphics/draw_buffer.h"
#include "graphics/render.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "tests/engine/test_host.h"

struct GraphicsEngine {
  static constexpr int64_t kBlockBytes = 4 << 20;
  static constexpr int32_t kWidth = 240;
  static constexpr int32_t kHeight = 232;

  void* block = nullptr;
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  int32_t status = -1;  // of the last line run

  explicit GraphicsEngine(bool withBitmap = true) {
    std::memset(static_cast<void*>(&graphicsState), 0, sizeof graphicsState);
    viewUpdateRequest = kViewNothing;
    block = std::aligned_alloc(16, size_t(kBlockBytes));
    if (!block || initEngineContext(block, kBlockBytes, &ctx) != stOk) {
      ctx = nullptr;
      return;
    }
    host = new TestHost(ctx);
    EXPECT_EQ(registerFunctionTable(ctx, graphicsTable(), false), stOk);
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    ctx->displayMode = 'g';
    ctx->displayDigits = 4;
    ctx->imaginaryUnit = 'j';
    ctx->looseSpacing = 0;
    setTextEncoding(ctx, 'u');
    initBaseWorkspace(ctx);
    if (withBitmap) {
      EXPECT_TRUE(createGraphicsBitmap(kWidth, kHeight));
    }
  }
  ~GraphicsEngine() {
    releaseGraphicsBitmap();
    delete host;
    std::free(block);
  }
  GraphicsEngine(const GraphicsEngine&) = delete;
  GraphicsEngine& operator=(const GraphicsEngine&) = delete;

  // Runs one typed line as the host does; answers the final status (0, or
  // the code of an uncaught error, after which the frames are unwound).
  int32_t run(const std::string& line) {
    const int32_t st = host->typeLine(line, 0, 1000000);
    status = st;
    return st;
  }
  // What the last line wrote on descriptor 1 / 2.
  std::string out() const { return host->text(1); }
  std::string err() const { return host->text(2); }

  // The draw buffer.
  int32_t used() const { return drawBufferUsed; }
  double word(int32_t i) const { return drawBuffer[i]; }
  std::vector<double> words(int32_t from, int32_t count) const {
    return std::vector<double>(drawBuffer + from, drawBuffer + from + count);
  }

  // Fills the draw buffer up to `left` doubles before its end: a curve, then
  // an element the renderer steps over (kind 10), so that the buffer walk
  // still lands on used.
  void fillBufferLeaving(int32_t left) {
    ASSERT_EQ(run("plot(1:3)"), 0);
    writeElementHeader(drawBuffer + drawBufferUsed, kElemLine3D, -1, -1, 0, 0,
                       kDrawBufferCapacity - left - drawBufferUsed - kElemHeaderDoubles);
    drawBufferUsed = kDrawBufferCapacity - left;
  }

  // Renders as the host does after a command that left request 1.
  int32_t render() { return refreshFigure(ctx, 1, 0); }

  // The pixel (x, y) of the figure as 0xRRGGBB (the bitmap holds B, G, R).
  uint32_t pixel(int32_t x, int32_t y) const {
    const uint8_t* p = getSurfacePixels(&figureSurface) + (int64_t(y) * kWidth + x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
  }
  // How many pixels of the rectangle x0..x1 x y0..y1 (inclusive) have the colour.
  int32_t countColour(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t rgb) const {
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) n += pixel(x, y) == rgb ? 1 : 0;
    return n;
  }
};
