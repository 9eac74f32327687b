// The host's graphics view: the bitmap made at start-up, the "@graphics"
// table behind the host's, the view after each line, drawnow, the layout of
// the controls and the bitmap resized with the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/builtin.h"
#include "graphics/builtins.h"
#include "graphics/render.h"
#include "graphics/surface.h"
#include "tests/host/graphics_fixture_host.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t kWhite = 0xFFFFFFu;
constexpr uint32_t kBlack = 0x000000u;

// The calls made since the mark.
Log callsSince(const FakeWindow& w, size_t mark) { return Log(w.calls.begin() + long(mark), w.calls.end()); }

TEST(GraphicsView, StartupMakesTheFigureAndRegistersTheGraphicsTableBehindTheHostTable) {
  FigureHost f;
  f.start();
  ASSERT_NE(f.host->engine, nullptr);
  EXPECT_NE(drawBuffer, nullptr);
  EXPECT_EQ(drawBufferCapacity, kDrawBufferCapacity);
  EXPECT_EQ(drawBufferUsed, 0);
  EXPECT_TRUE(f.host->ownsFigure);
  EXPECT_EQ(f.width(), 240);
  EXPECT_EQ(f.height(), 232);
  EXPECT_EQ(f.inked(0, 239, 0, 231), 0);  // all white
  // The host table first, then "@graphics", both not at the front.
  ASSERT_EQ(f.host->engine->tableCount, 2);
  EXPECT_EQ(f.host->engine->tables[0].entries, f.host->table.data());
  EXPECT_EQ(f.host->engine->tables[1].entries, graphicsTable());
  EXPECT_STREQ(f.host->engine->tables[1].entries[0].name, "@graphics");
  // The view starts as text and stays so: nothing was drawn.
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 0);
}

TEST(GraphicsView, WithoutAnEngineThereIsNoFigureAndPlottingIsImpossible) {
  FigureHost f;
  f.setting("mem", "0");
  f.start();
  EXPECT_EQ(f.host->engine, nullptr);
  EXPECT_EQ(drawBuffer, nullptr);
  EXPECT_FALSE(f.host->ownsFigure);
  EXPECT_EQ(f.width(), 0);
  // A size change without an engine only lays the controls out.
  const ControlLayout l = layoutControls(f.host, 240, 320, 96, 96);
  EXPECT_EQ(l.output.y, 37);
  EXPECT_EQ(f.width(), 0);
}

// An fplot whose user function failed left its busy mark with nothing
// waiting: the next typed line clears it before it runs.
TEST(GraphicsView, NewCommandLineForgetsAnUnwoundFplot) {
  FigureHost f;
  f.start();
  f.typeAll({"function y = broken(x), error('broken at %g', x);"});
  const std::string out = f.typeAll({"fplot(@broken, [0 1])"});
  EXPECT_NE(out.find("broken at 0"), std::string::npos) << out;
  EXPECT_EQ(fplotBusy, 1);
  EXPECT_FALSE(fplotStateAlive(f.host->engine));
  EXPECT_EQ(f.typeAll({"a = 1;"}), "");
  EXPECT_EQ(fplotBusy, 0);
  EXPECT_EQ(f.typeAll({"fplot(@sin, [0 1])"}), "");
  EXPECT_EQ(drawBuffer[7], 1);
}

void noBitmap(int32_t, int32_t) {}  // as when memory is short

TEST(GraphicsView, WithoutABitmapGraphicsCommandsFailAndTheViewShowsNothing) {
  FigureHost f;
  f.ops.createGraphicsBitmap = &noBitmap;
  f.start();
  ASSERT_NE(f.host->engine, nullptr);
  EXPECT_FALSE(f.host->ownsFigure);
  f.typeAll({"plot([1 2])"});
  EXPECT_NE(f.window.written[2].find("Draw buffer not initialized."), std::string::npos) << f.window.written[2];
  f.window.written[2].clear();
  f.typeAll({"clf"});
  EXPECT_NE(f.window.written[2].find("Draw buffer not initialized."), std::string::npos) << f.window.written[2];
  // drawnow needs no draw buffer but pixels: 210.
  f.typeAll({"drawnow"});
  EXPECT_NE(f.window.written[2].find("Bad context"), std::string::npos) << f.window.written[2];
  // The graphics view can still be chosen; it has nothing to paint.
  f.type("");
  EXPECT_TRUE(f.window.graphicsView);
  FigureImage image;
  EXPECT_FALSE(figureImage(f.host, &image));
  // Nor does a size change make a bitmap.
  layoutControls(f.host, 240, 320, 96, 96);
  EXPECT_EQ(f.width(), 0);
}

TEST(GraphicsView, APlottingLineShowsTheFigureAndAPrintingLineTheText) {
  FigureHost f;
  f.start();
  size_t mark = f.window.calls.size();
  EXPECT_EQ(f.typeAll({"plot([1 3 2])"}), "");
  EXPECT_TRUE(f.host->graphicsView);
  EXPECT_TRUE(f.window.graphicsView);
  EXPECT_EQ(viewUpdateRequest, viewNothing);  // the host has acted on it
  EXPECT_EQ(callsSince(f.window, mark),
            (Log{"command ", "focus", "view graphics", "invalidate", "caption Execute"}));
  // What the view painted is the bitmap: the frame and the curve are there.
  EXPECT_EQ(f.window.painted, f.bitmap());
  EXPECT_EQ(f.window.paintedWidth, 240);
  EXPECT_EQ(f.window.paintedHeight, 232);
  EXPECT_EQ(f.window.paintedPixel(30, 100), kBlack);   // left edge of the frame
  EXPECT_EQ(f.window.paintedPixel(237, 100), kBlack);  // right edge
  EXPECT_GT(f.inked(31, 236, 17, 215), 100);           // the curve (and the ticks)

  // A line that prints goes back to the text view without rendering.
  mark = f.window.calls.size();
  EXPECT_EQ(f.typeAll({"x = 1"}), "x =\n     1\n");
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 1);

  // The last writer wins: plotting and then printing in one line ends in the
  // text view and renders nothing; printing and then plotting renders.
  f.typeAll({"plot([2 2]), y = 2"});
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 1);
  const std::vector<uint8_t> before = f.bitmap();
  f.typeAll({"y = 3, plot([1 1])"});
  EXPECT_TRUE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 2);
  EXPECT_NE(f.bitmap(), before);  // the three curves now

  // A line that neither prints nor plots leaves the view; clc shows the text.
  f.typeAll({"z = 4;"});
  EXPECT_TRUE(f.window.graphicsView);
  f.typeAll({"clc"});
  EXPECT_FALSE(f.window.graphicsView);

  // An empty Execute toggles the views without rendering.
  f.type("");
  EXPECT_TRUE(f.window.graphicsView);
  f.type("");
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 2);

  // The View menu: Graphics shows the figure as last rendered, Text the text.
  onMenuCommand(f.host, cmdViewGraphics);
  EXPECT_TRUE(f.window.graphicsView);
  onMenuCommand(f.host, cmdViewText);
  EXPECT_FALSE(f.window.graphicsView);
}

TEST(GraphicsView, AFailingGraphicsCommandStillRedrawsTheFigure) {
  FigureHost f;
  f.start();
  f.typeAll({"plot([1 2 3])"});
  ASSERT_TRUE(f.window.graphicsView);
  f.type("x = 1");  // text view
  // Four numeric arguments without a style string: 51 on descriptor 2,
  // which asks for the text view and was written last.
  f.typeAll({"plot(1, 2, 3, 4)"});
  EXPECT_FALSE(f.window.written[2].empty());
  EXPECT_FALSE(f.window.graphicsView);
  // Without any text the failed command's request stands: rendered, shown.
  const int32_t before = f.window.invalidations;
  f.typeAll({"try, plot(1, 2, 3, 4), catch, end"});
  EXPECT_TRUE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, before + 1);
}

TEST(GraphicsView, DrawnowRepaintsAtOnceInsideAProgram) {
  FigureHost f;
  f.start();
  const size_t mark = f.window.calls.size();
  f.typeAll({"for k = 1:2, plot([k 1]); drawnow; end"});
  Log calls = callsSince(f.window, mark);
  // Two drawnow: each switches to the graphics view, invalidates and
  // repaints now, and clears the request, so the host renders nothing more
  // after the line.
  EXPECT_EQ(calls, (Log{"view graphics", "invalidate", "update", "view graphics", "invalidate", "update",
                        "command ", "focus", "caption Execute"}));
  EXPECT_EQ(f.window.painted, f.bitmap());
}

TEST(GraphicsView, AStartupScriptThatPlotsShowsItsFigure) {
  FigureHost f;
  f.writeFile("orvstartup.txt", "plot([3 1 2]);");
  f.start();
  EXPECT_TRUE(f.window.graphicsView);
  EXPECT_EQ(f.window.invalidations, 1);
  EXPECT_EQ(viewUpdateRequest, viewNothing);
  EXPECT_EQ(f.window.paintedPixel(30, 100), kBlack);
}

TEST(GraphicsView, LayoutOfTheControls) {
  struct Case {
    int32_t cx, cy, dpiX, dpiY;
    bool wide;
    ControlRect command, previous, next, execute, output;
    int32_t bitmapWidth, bitmapHeight;
  };
  const std::vector<Case> cases = {
      // 96 dpi, 240 wide: narrow; the command line spans 238 pixels, the
      // buttons sit on a second row at y 19, the output starts at y 37; an
      // output 238 wide gives a 236-pixel bitmap.
      {240,
       320,
       96,
       96,
       false,
       {1, 1, 238, 17},
       {1, 19, 13, 17},
       {15, 19, 13, 17},
       {169, 19, 70, 17},
       {1, 37, 238, 282},
       236,
       282},
      // 96 dpi, 320 wide: one row; Execute at 249, ">" at 235, "<" at 221,
      // the command line 219 wide.
      {320,
       240,
       96,
       96,
       true,
       {1, 1, 219, 17},
       {221, 1, 13, 17},
       {235, 1, 13, 17},
       {249, 1, 70, 17},
       {1, 19, 318, 220},
       316,
       220},
      // The boundary: 300 is wide, 299 narrow.
      {300,
       200,
       96,
       96,
       true,
       {1, 1, 199, 17},
       {201, 1, 13, 17},
       {215, 1, 13, 17},
       {229, 1, 70, 17},
       {1, 19, 298, 180},
       296,
       180},
      {299,
       200,
       96,
       96,
       false,
       {1, 1, 297, 17},
       {1, 19, 13, 17},
       {15, 19, 13, 17},
       {228, 19, 70, 17},
       {1, 37, 297, 162},
       296,
       162},
      // 192 dpi: rows 34 high, Execute 140 wide, history buttons 26.
      {480,
       640,
       192,
       192,
       true,
       {1, 1, 283, 34},
       {285, 1, 26, 34},
       {312, 1, 26, 34},
       {339, 1, 140, 34},
       {1, 36, 478, 603},
       476,
       603},
      // The row height follows the horizontal resolution, the widths the
      // vertical one (120 x 96: H 21; 96 x 144: W 19, E 105).
      {240,
       100,
       120,
       96,
       false,
       {1, 1, 238, 21},
       {1, 23, 13, 21},
       {15, 23, 13, 21},
       {169, 23, 70, 21},
       {1, 45, 238, 54},
       236,
       54},
      {400,
       100,
       96,
       144,
       true,
       {1, 1, 252, 17},
       {254, 1, 19, 17},
       {274, 1, 19, 17},
       {294, 1, 105, 17},
       {1, 19, 398, 80},
       396,
       80},
      // A window too small for its controls: sizes 0, never negative.
      {2,
       10,
       96,
       96,
       false,
       {1, 1, 0, 17},
       {1, 19, 13, 17},
       {15, 19, 13, 17},
       {-69, 19, 70, 17},
       {1, 37, 0, 0},
       0,
       0},
      // A resolution that is not positive counts as 96 dots per inch.
      {240,
       320,
       0,
       -5,
       false,
       {1, 1, 238, 17},
       {1, 19, 13, 17},
       {15, 19, 13, 17},
       {169, 19, 70, 17},
       {1, 37, 238, 282},
       236,
       282},
  };
  auto same = [](const ControlRect& a, const ControlRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  auto show = [](const ControlRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  };
  for (const Case& c : cases) {
    const ControlLayout l = computeControlLayout(c.cx, c.cy, c.dpiX, c.dpiY);
    const std::string where = std::to_string(c.cx) + "x" + std::to_string(c.cy) + " at " + std::to_string(c.dpiX) +
                              "/" + std::to_string(c.dpiY);
    EXPECT_EQ(l.wide, c.wide) << where;
    EXPECT_TRUE(same(l.commandLine, c.command)) << where << ": command line " << show(l.commandLine);
    EXPECT_TRUE(same(l.previous, c.previous)) << where << ": < " << show(l.previous);
    EXPECT_TRUE(same(l.next, c.next)) << where << ": > " << show(l.next);
    EXPECT_TRUE(same(l.execute, c.execute)) << where << ": Execute " << show(l.execute);
    EXPECT_TRUE(same(l.output, c.output)) << where << ": output " << show(l.output);
    EXPECT_EQ(l.bitmapX, c.output.x) << where;
    EXPECT_EQ(l.bitmapY, c.output.y) << where;
    EXPECT_EQ(l.bitmapWidth, c.bitmapWidth) << where;
    EXPECT_EQ(l.bitmapHeight, c.bitmapHeight) << where;
  }
  const ControlLayout hi = computeControlLayout(480, 640, 192, 192);
  EXPECT_EQ(hi.rowHeight, 34);
  EXPECT_EQ(hi.executeWidth, 140);
  EXPECT_EQ(hi.historyButtonWidth, 26);
}

TEST(GraphicsView, AResizeRendersTheSameElementsAtTheNewSize) {
  const std::vector<std::string> lines = {"plot([0 4 1 3])", "title('Resized')"};
  std::vector<uint8_t> resized;
  {
    FigureHost f;
    f.start();
    f.typeAll(lines);
    const int32_t used = drawBufferUsed;
    const std::vector<double> words(drawBuffer, drawBuffer + used);
    f.type("x = 1");  // the text view
    const int32_t invalidations = f.window.invalidations;
    const ControlLayout l = layoutControls(f.host, 320, 260, 96, 96);
    EXPECT_EQ(f.width(), 316);
    EXPECT_EQ(f.height(), 240);
    EXPECT_EQ(f.host->bitmapOriginX, 1);
    EXPECT_EQ(f.host->bitmapOriginY, 19);
    EXPECT_EQ(l.bitmapWidth, 316);
    // The elements stay; the view stays text; nothing was invalidated.
    EXPECT_EQ(drawBufferUsed, used);
    EXPECT_EQ(std::vector<double>(drawBuffer, drawBuffer + used), words);
    EXPECT_FALSE(f.window.graphicsView);
    EXPECT_EQ(f.window.invalidations, invalidations);
    // Rendered at the new size: the frame's right edge at 316 - 3.
    EXPECT_EQ(f.pixel(313, 120), kBlack);
    EXPECT_EQ(f.pixel(314, 120), kWhite);
    EXPECT_EQ(f.pixel(30, 120), kBlack);
    resized = f.bitmap();
    // In the graphics view a resize repaints the view.
    f.type("");
    ASSERT_TRUE(f.window.graphicsView);
    layoutControls(f.host, 240, 320, 96, 96);
    EXPECT_EQ(f.window.invalidations, invalidations + 1);
    EXPECT_EQ(f.window.paintedWidth, 236);
    EXPECT_EQ(f.window.paintedHeight, 282);
    EXPECT_EQ(f.window.paintedY, 37);
    EXPECT_EQ(f.window.painted, f.bitmap());
  }
  // The same lines drawn at that size from the start give the same pixels.
  FigureHost g;
  g.start();
  layoutControls(g.host, 320, 260, 96, 96);
  g.typeAll(lines);
  EXPECT_EQ(g.bitmap(), resized);
}

TEST(GraphicsView, AResizeWithoutRoomLeavesNoPixelsUntilTheNextResize) {
  FigureHost f;
  f.start();
  f.typeAll({"plot([1 2])"});
  f.type("x = 1");
  // An output of no width: no pixel memory; rendering answers 210 and the
  // view stays as it is.
  layoutControls(f.host, 2, 200, 96, 96);
  EXPECT_EQ(f.width(), 0);
  EXPECT_EQ(refreshFigure(f.host->engine, 1, 0), stBadContext);
  EXPECT_FALSE(f.window.graphicsView);
  f.typeAll({"plot([2 1])"});
  EXPECT_FALSE(f.window.graphicsView);
  EXPECT_EQ(viewUpdateRequest, viewNothing);
  // drawnow says so in the language.
  f.typeAll({"drawnow"});
  EXPECT_FALSE(f.window.written[2].empty());
  // Room again: both curves are drawn at the new size.
  layoutControls(f.host, 240, 320, 96, 96);
  EXPECT_EQ(f.width(), 236);
  EXPECT_EQ(f.pixel(30, 150), kBlack);
  EXPECT_EQ(drawBufferUsed, 7 + 2 * (6 + 5));  // the marker and two curves of two points
}

}  // namespace
