// OrvPad's window paints the figure: under a virtual X server a plotting line
// is typed, the window is photographed (ImageMagick's import), and the
// pixels where the graphics view sits are those of the bitmap that
// --figure wrote for the same render. A window resized to the narrow layout
// paints the figure again at its new size and place.
//
// Skipped, with the reason, when the build has no window or no PNG support,
// or when xvfb-run, xdotool or import is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/graphics_view.h"
#include "platform/png_image.h"
#include "tests/host/host_fixture.h"
#include "tests/host/process_runner.h"

namespace {

constexpr int kMissingTool = 6;

// The window's menu bar above the host's layout (fltk_window.cpp): one row
// and 6 pixels at 96 dots per inch.
constexpr int32_t kMenuHeight = 17 + 6;

struct Shot {
  std::vector<uint8_t> rgb;
  int32_t width = 0, height = 0;
};

bool readShot(const std::string& path, Shot* s, std::string* error) {
  return readPngRgb(path, &s->rgb, &s->width, &s->height, error);
}

// Pixels of the figure image that differ from the shot at (x, y) onwards.
int32_t differingPixels(const Shot& figure, const Shot& shot, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x + figure.width > shot.width || y + figure.height > shot.height)
    return figure.width * figure.height;
  int32_t n = 0;
  for (int32_t r = 0; r < figure.height; ++r)
    for (int32_t c = 0; c < figure.width; ++c) {
      const uint8_t* a = &figure.rgb[(size_t(r) * size_t(figure.width) + size_t(c)) * 3];
      const uint8_t* b = &shot.rgb[(size_t(y + r) * size_t(shot.width) + size_t(x + c)) * 3];
      n += a[0] != b[0] || a[1] != b[1] || a[2] != b[2] ? 1 : 0;
    }
  return n;
}

TEST(GraphicsWindow, PaintsTheBitmapAtTheOutputsPlace) {
  TempFolder home;
  const RunResult help = runConsole(home, "", false, {"--help"});
  if (help.out.find("has no window") != std::string::npos) GTEST_SKIP() << "orvpad was built without FLTK 1.3";
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";

  const std::string script = home.path + "/drive.sh";
  writeWholeFile(script,
                 "#!/bin/sh\n"
                 "command -v xdotool > /dev/null && command -v import > /dev/null || exit 6\n"
                 "for i in $(seq 200); do\n"
                 "  xdotool getdisplaygeometry > /dev/null 2>&1 && break\n"
                 "  sleep 0.05\n"
                 "done\n"
                 "xdotool getdisplaygeometry > /dev/null 2>&1 || exit 5\n"
                 "touch \"$HOME_DIR/x-started\"\n"
                 "\"$ORVPAD\" --figure \"$HOME_DIR/figure.png\" > \"$HOME_DIR/gui-output.txt\" 2>&1 &\n"
                 "pid=$!\n"
                 "wid=\n"
                 "for i in $(seq 200); do\n"
                 "  wid=$(xdotool search --name '^ORV$' 2>/dev/null | head -n 1)\n"
                 "  [ -n \"$wid\" ] && break\n"
                 "  sleep 0.05\n"
                 "done\n"
                 "if [ -z \"$wid\" ]; then kill $pid; wait $pid; exit 3; fi\n"
                 "sleep 0.3\n"
                 "xdotool windowfocus --sync $wid\n"
                 "xdotool type --delay 10 \"t = 0:0.2:6.3; plot(t, cos(t), 'r'); title('Cos')\"\n"
                 "xdotool key Return\n"
                 "sleep 0.8\n"
                 "import -window $wid \"$HOME_DIR/wide.png\"\n"
                 "cp \"$HOME_DIR/figure.png\" \"$HOME_DIR/wide-figure.png\"\n"
                 "xdotool windowsize --sync $wid 250 330\n"
                 "sleep 0.8\n"
                 "import -window $wid \"$HOME_DIR/narrow.png\"\n"
                 "xdotool windowclose $wid\n"
                 "for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
                 "if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid; exit 4; fi\n"
                 "wait $pid\n"
                 "exit $?\n");
  TempFolder scratch;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const std::string empty;
  RunningProgram p = startProgram({"/bin/sh", "-c",
                                   "exec xvfb-run -a -s '-screen 0 800x600x24 -dpi 96 -noreset' /bin/sh \"$0\"",
                                   script},
                                  &empty,
                                  {"ORVPAD=" + orvpadPath(), "HOME_DIR=" + home.path, "ORVPAD_HOME=" + home.path,
                                   "XDG_CONFIG_HOME=" + home.path + "/cfg", "ASAN_OPTIONS=" + asanOptions},
                                  true, scratch);
  const RunResult r = finishProgram(p, 120);
  if (r.exitCode == kMissingTool || r.exitCode == 127) GTEST_SKIP() << "xvfb-run, xdotool or import is missing";
  if (!fileExists(home.path + "/x-started")) GTEST_SKIP() << "no X server could be started by xvfb-run: " << r.out;
  ASSERT_FALSE(r.timedOut) << r.out;
  ASSERT_NE(r.exitCode, 3) << "the window did not appear: " << readWholeFile(home.path + "/gui-output.txt");
  ASSERT_EQ(r.exitCode, 0) << r.out << readWholeFile(home.path + "/gui-output.txt");

  // The window is 480 x 400 at first (one row of controls), then 250 x 330
  // (two rows); the bitmap has the output's size, the width a multiple of 4.
  struct Case {
    const char* shot;
    const char* figure;
    int32_t width, height;
  };
  for (const Case& c :
       {Case{"wide.png", "wide-figure.png", 480, 400}, Case{"narrow.png", "figure.png", 250, 330}}) {
    const ControlLayout l = computeControlLayout(c.width, c.height - kMenuHeight, 96, 96);
    std::string error;
    Shot shot, figure;
    ASSERT_TRUE(readShot(home.path + "/" + c.shot, &shot, &error)) << error;
    ASSERT_TRUE(readShot(home.path + "/" + c.figure, &figure, &error)) << error;
    EXPECT_EQ(shot.width, c.width) << c.shot;
    EXPECT_EQ(shot.height, c.height) << c.shot;
    EXPECT_EQ(figure.width, l.bitmapWidth) << c.figure;
    EXPECT_EQ(figure.height, l.bitmapHeight) << c.figure;
    EXPECT_EQ(differingPixels(figure, shot, l.bitmapX, kMenuHeight + l.bitmapY), 0)
        << c.shot << ": the graphics view does not show the figure at (" << l.bitmapX << ", "
        << kMenuHeight + l.bitmapY << ")";
  }
}

}  // namespace
