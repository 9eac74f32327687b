// orvpad --console --figure FILE.png: the rendered figure written as a PNG
// image whose pixels are those of the bitmap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/png_image.h"
#include "tests/host/graphics_fixture_host.h"
#include "tests/host/process_runner.h"

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(GraphicsFigureOption, WritesTheBitmapAfterEachRender) {
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  TempFolder home, out;
  const std::string figure = out.path + "/figure.png";
  const std::vector<std::string> lines = {"t = 0:0.5:5;", "plot(t, t.^2, 'b')", "title('Squares')", "x = 1"};
  const RunResult r = runConsole(home, joinedLines(lines), false, {"--console", "--figure", figure});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "x =\n     1\n");

  // The same lines in the host core give the bitmap that the file holds.
  FigureHost f;
  f.start();
  f.typeAll(lines);
  const std::vector<uint8_t> bgr = f.bitmap();
  ASSERT_EQ(bgr.size(), size_t(240 * 232 * 3));
  std::vector<uint8_t> expected(bgr.size());
  bgrToRgb(bgr.data(), 240, 232, expected.data());
  std::vector<uint8_t> rgb;
  int32_t w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(readPngRgb(figure, &rgb, &w, &h, &error)) << error;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 232);
  EXPECT_TRUE(rgb == expected) << "the file's pixels differ from the bitmap";
  EXPECT_EQ(f.pixel(30, 100), 0x000000u);  // not a blank figure
  EXPECT_FALSE(fileExists(figure + ".part"));

  // "--figure=FILE" is the same option; a run that draws nothing writes no file.
  const std::string none = out.path + "/none.png";
  const RunResult quiet = runConsole(home, "y = 2\n", false, {"--console", "--figure=" + none});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_FALSE(fileExists(none));
}

TEST(GraphicsFigureOption, AFileThatCannotBeWrittenIsReportedOnce) {
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  TempFolder home;
  const std::string figure = home.path + "/no/such/folder/f.png";
  const RunResult r = runConsole(home, "plot([1 2])\nplot([2 1])\nz = 3\n", false,
                                 {"--console", "--figure", figure});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "z =\n     3\n");
  const std::string message = "orvpad: cannot write " + figure;
  const size_t at = r.err.find(message);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << r.err;
}

// The writer both window layers share: a failure is reported when it
// starts, not again while it lasts, and again after a write has succeeded.
TEST(GraphicsFigureOption, AFailureIsReportedAgainOnlyAfterASuccess) {
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  TempFolder out;
  FigureHost f;
  f.start();
  f.typeAll({"plot([1 3 2])"});
  std::string message;
  FigureFile nowhere;
  EXPECT_FALSE(writeFigureFile(&nowhere, &message));  // no path: nothing to do
  EXPECT_EQ(nowhere.written, 0);

  FigureFile file;
  file.path = out.path + "/later/f.png";
  ASSERT_TRUE(writeFigureFile(&file, &message));
  EXPECT_EQ(message.rfind("orvpad: cannot write " + file.path, 0), 0u) << message;
  message.clear();
  EXPECT_FALSE(writeFigureFile(&file, &message));  // still failing: quiet
  EXPECT_EQ(message, "");
  ASSERT_EQ(::mkdir((out.path + "/later").c_str(), 0700), 0);
  EXPECT_FALSE(writeFigureFile(&file, &message));
  EXPECT_EQ(file.written, 1);
  EXPECT_FALSE(file.failing);
  std::vector<uint8_t> rgb;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(readPngRgb(file.path, &rgb, &w, &h, &message)) << message;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 232);
  // A bitmap without pixels (a resize found no room) is a new failure.
  layoutControls(f.host, 2, 200, 96, 96);
  ASSERT_TRUE(writeFigureFile(&file, &message));
  EXPECT_NE(message.find("the figure has no pixels"), std::string::npos) << message;
  EXPECT_EQ(file.written, 1);
  // The file keeps the last image written.
  EXPECT_TRUE(readPngRgb(file.path, &rgb, &w, &h, &message)) << message;
}

TEST(GraphicsFigureOption, IsListedAndNeedsAFileName) {
  TempFolder home;
  const RunResult help = runConsole(home, "", false, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--figure FILE.png"), std::string::npos);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--console", "--figure"}, std::vector<std::string>{"--console", "--figure="}}) {
    const RunResult bad = runConsole(home, "", false, args);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--figure needs a file name"), std::string::npos) << bad.err;
  }
}

}  // namespace
