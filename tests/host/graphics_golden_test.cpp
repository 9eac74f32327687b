// Golden images: figures typed into the host, rendered by the engine into the
// 240 x 232 bitmap, compared pixel for pixel with the PNG files kept in
// tests/golden/.
//
// After a deliberate change of the rendering, regenerate the files with
//   ORV_GOLDEN_UPDATE=1 host_tests --gtest_filter='*GraphicsGolden*'
// and look at every new image before keeping it (frame, ticks, labels,
// curve). A mismatch leaves the actual image in the test's temporary folder
// (named in the failure) for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "tests/host/graphics_fixture_host.h"

namespace {

// tests/golden, beside tests/transcripts (the folder the build names).
std::string goldenFolder() {
#ifdef ORV_TRANSCRIPT_DIR
  std::string dir = ORV_TRANSCRIPT_DIR;
  const std::string last = "/transcripts";
  if (dir.size() >= last.size() && dir.compare(dir.size() - last.size(), last.size(), last) == 0)
    return dir.substr(0, dir.size() - last.size()) + "/golden";
  return dir + "/../golden";
#else
  return "tests/golden";
#endif
}

bool updating() {
  const char* v = std::getenv("ORV_GOLDEN_UPDATE");
  return v != nullptr && std::string(v) == "1";
}

struct GoldenCase {
  const char* name;
  std::vector<std::string> lines;
};

const std::vector<GoldenCase>& goldenCases() {
  static const std::vector<GoldenCase> cases = {
      // A 2-D curve with a title: frame, ticks and labels on both axes.
      {"curve_title", {"t = 0:0.1:6.3;", "plot(t, sin(t))", "title('Sine')"}},
      // A logarithmic y axis: decades and their subdivisions, a red line.
      {"log_axis", {"scale('linlog');", "w = 0:0.25:4;", "plot(w, 10.^w, 'r')"}},
      // A 3-D line (a helix), seen from the default camera direction.
      {"line_3d", {"t = 0:0.2:12.6;", "plot(cos(t), sin(t), t/4)"}},
      // The same helix from the camera at (-3, 2, 1): the x back face moves
      // to the x maximum.
      {"line_3d_campos", {"t = 0:0.2:12.6;", "plot(cos(t), sin(t), t/4)", "campos([-3 2 1])"}},
      // Text in the three fonts, bold and coloured, with its alignments about
      // the marked points.
      {"text_fonts",
       {"plot([0 10], [0 7], '.'); plot([3 3 3 7 7 7], [1.5 3.5 5.5 1.5 3.5 5.5], 'r+');",
        "text(3, 5.5, 'Sans serif', fontset('Font', 'sans-serif'));",
        "text(3, 3.5, 'Serif blue', fontset('Font', 'serif', 'Color', [0 0 1]));",
        "text(3, 1.5, 'Mono bold', fontset('Font', 'monospace', 'Bold', 1));",
        "text(7, 5.5, 'right top', 'rt');", "text(7, 3.5, 'left', 'l');", "text(7, 1.5, 'left up', 'lb');"}},
      // A 4 x 4 colour picture in each resampling mode: nearest (top left),
      // bilinear (top right), bicubic (bottom left), whole-number
      // magnification (bottom right).
      {"image_modes",
       {"R = [1 0.8 0.2 0; 1 0.5 0.5 0; 0 0.2 0.8 1; 0 0 1 1]; G = R'; B = 1 - R;",
        "image(R, G, B, [0 4.8 5.2 10]); image(R, G, B, [5.2 10 5.2 10], '1');",
        "image(R, G, B, [0 4.8 0 4.8], '3'); image(R, G, B, [5.2 10 0 4.8], 'e');"}},
      // Grouped bars of three series, and stacked bars beside them.
      {"bars_grouped_stacked", {"bar(1:4, [1 2 3 2; 2 1 2 3; 3 3 1 1]);", "bar(6:9, [1 2 3 2; 2 1 2 3; 1 1 1 1], 's')"}},
      // A rotational arrow field on an 8 x 8 grid.
      {"quiver_field", {"v = -1:0.25:0.75; x = ones(8, 1) * v; y = v' * ones(1, 8);", "quiver(x, y, -y, x, 1, 'b')"}},
      // A triangle mesh in 3-D: a square pyramid of four red triangles over a
      // fan of two blue ones in the base square (option strings before the
      // styles).
      {"triangle_mesh",
       {"plottri([0 1 1 0 0.5], [0 0 1 1 0.5], [0 0 0 0 1], [1 2 5; 2 3 5; 3 4 5; 4 1 5], 'b', 'r');",
        "plottri([0 1 1 0], [0 0 1 1], [0 0 0 0], 'fan', '', 'b')"}},
      // Three styled curves and their legend in the upper right corner.
      {"legend_curves",
       {"t = 0:0.1:6.3;", "plot(t, [sin(t); cos(t); sin(t).*cos(t)], 'R,b-,g:')",
        "legend(sprintf('sin\\ncos\\nproduct'), 'R,b-,g:')"}},
      // The background grid on a logarithmic x axis and a linear y axis.
      {"grid_log", {"scale('loglin');", "w = 10.^(-1:0.05:2);", "plot(w, 1 ./ (1 + w))", "plotoption('xygrid')"}},
      // The full s-plane grid: damping rays and natural-frequency circles.
      {"sgrid_full", {"scale('equal');", "plot([-2 0.5], [-1.5 1.5], '.')", "sgrid", "plotoption('fullgrid')"}},
      // The full Nichols chart: the M contours over two periods of phase.
      {"nichols_chart", {"scale('lindb');", "ngrid", "plotoption('fullgrid')", "plot([-9 -1], [0.05 20], '.')"}},
      // The level lines of the saddle x^2 - y^2 over a 21 x 21 grid: seven
      // levels in the default colours, the hyperbolas opening left and right
      // for the positive levels, up and down for the negative ones, and the
      // two diagonals for the level 0.
      // sin(1/x) sampled by fplot on 0.02 .. 0.4: the steps shrink towards
      // the left end, where the oscillation grows fast, so the curve stays
      // smooth down to the last swings.
      {"fplot_sin_inverse", {"scale([0.02 0.4 -1.1 1.1]);", "fplot(inline('sin(1/x)'), [0.02 0.4])"}},
      {"contour_saddle",
       {"v = -1:0.1:1; x = ones(21, 1) * v; y = v' * ones(1, 21);", "contour(x.^2 - y.^2, [-1 1 -1 1])"}},
      // The Nyquist curve of 2/((s + 1)(s^2 + s + 1)) over the full Hall
      // chart, in a window round -1: from 2 on the real axis through the
      // lower half plane into the origin, crossing the negative real axis
      // at -2/3.
      {"nyquist_hall", {"scale([-2 2.5 -2.5 1.5]);", "nyquist(2, [1 2 2 1], 'b')", "hgrid", "plotoption('fullgrid')"}},
      // The Nichols curve of the same loop in decibels over the full
      // Nichols chart: from 0 rad at 6 dB falling through -pi.
      {"nichols_chart_curve",
       {"scale('lindb');", "scale([-4.7 0 0.01 4]);", "nichols(2, [1 2 2 1], 'b')", "ngrid", "plotoption('fullgrid')"}},
      // The step response of the second-order system 1/(s^2 + 0.6 s + 1)
      // (damping 0.3): overshoot to about 1.37 near t = 3.3, settling
      // towards 1 over the span of 20 that the poles give.
      {"step_second_order", {"step(1, [1 0.6 1])"}},
      // The root locus of 1/(s(s+1)(s+2)) with its poles marked: two
      // branches meet between 0 and -1, break away at -0.42 and bend toward
      // the asymptotes at +-60 degrees, crossing the imaginary axis at
      // +-1.41; the third runs from -2 to the left edge.
      {"root_locus", {"scale([-4 2 -3 3]);", "rlocus(1, [1 3 2 0])", "plotroots([1 3 2 0])", "title('Root locus')"}},
      // A Bode pair of the lightly damped 1/(s^2 + 0.4 s + 1) over its
      // default range 0.1 .. 10 rad/s: the magnitude in decibels with its
      // resonance peak of 8 dB at 1 rad/s, and the phase falling from 0
      // through -pi/2 at the resonance towards -pi.
      {"bode_magnitude", {"scale('logdb');", "bodemag(1, [1 0.4 1])"}},
      {"bode_phase", {"scale('loglin');", "bodephase(1, [1 0.4 1])"}},
      // erlocus of c(z) = z^2 + z + 1.25 (roots -0.5 +- j) with unit
      // weights over x -2 .. 1, y -2 .. 2: the default bands darken towards
      // the roots and mirror about the real axis.
      {"erlocus_bands", {"scale([-2 1 -2 2]);", "erlocus([1 1 1.25], eye(2))"}},
  };
  return cases;
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GraphicsGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GraphicsGolden, MatchesTheKeptImage) {
  const GoldenCase& c = GetParam();
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  FigureHost f;
  f.start();
  EXPECT_EQ(f.typeAll(c.lines), "") << c.name;
  ASSERT_TRUE(f.window.graphicsView) << c.name;
  FigureImage image;
  ASSERT_TRUE(figureImage(f.host, &image));
  ASSERT_EQ(image.width, 240);
  ASSERT_EQ(image.height, 232);
  const std::string path = goldenFolder() + "/" + c.name + ".png";
  std::string error;
  if (updating()) {
    ASSERT_TRUE(writePngFromBgr(path, image.bgr, image.width, image.height, &error)) << error;
    std::printf("regenerated %s\n", path.c_str());
    return;
  }
  std::vector<uint8_t> kept;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(readPngRgb(path, &kept, &w, &h, &error)) << error;
  ASSERT_EQ(w, image.width) << path;
  ASSERT_EQ(h, image.height) << path;
  std::vector<uint8_t> actual(size_t(w) * size_t(h) * 3);
  bgrToRgb(image.bgr, w, h, actual.data());
  int32_t differing = 0, firstX = -1, firstY = -1;
  for (int32_t i = 0; i < w * h; ++i) {
    if (actual[3 * size_t(i)] == kept[3 * size_t(i)] && actual[3 * size_t(i) + 1] == kept[3 * size_t(i) + 1] &&
        actual[3 * size_t(i) + 2] == kept[3 * size_t(i) + 2])
      continue;
    if (differing++ == 0) {
      firstX = i % w;
      firstY = i / w;
    }
  }
  if (differing > 0) {
    const std::string actualPath = ::testing::TempDir() + c.name + ".actual.png";
    writePngFromBgr(actualPath, image.bgr, image.width, image.height, &error);
    ADD_FAILURE() << c.name << ": " << differing << " pixels differ from " << path << ", the first at (" << firstX
                  << ", " << firstY << "); the actual image is in " << actualPath;
  }
}

INSTANTIATE_TEST_SUITE_P(Figures, GraphicsGolden, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

// The PNG layer itself: what it writes it reads back unchanged, and it says
// why it cannot read or write.
TEST(GraphicsPng, WritesAndReadsBackEveryPixel) {
  if (!pngAvailable()) GTEST_SKIP() << "this build has no PNG support (libpng-dev)";
  TempFolder t;
  const int32_t w = 5, h = 3;
  std::vector<uint8_t> bgr(size_t(w * h * 3));
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 17 + 3);
  std::string error;
  ASSERT_TRUE(writePngFromBgr(t.path + "/a.png", bgr.data(), w, h, &error)) << error;
  EXPECT_FALSE(fileExists(t.path + "/a.png.part"));
  std::vector<uint8_t> rgb;
  int32_t rw = 0, rh = 0;
  ASSERT_TRUE(readPngRgb(t.path + "/a.png", &rgb, &rw, &rh, &error)) << error;
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  std::vector<uint8_t> back(bgr.size());
  bgrToRgb(bgr.data(), w, h, back.data());
  EXPECT_EQ(rgb, back);

  EXPECT_FALSE(writePngFromBgr(t.path + "/missing/a.png", bgr.data(), w, h, &error));
  EXPECT_NE(error.find("missing/a.png"), std::string::npos) << error;
  EXPECT_FALSE(writePngFromBgr(t.path + "/b.png", nullptr, w, h, &error));
  EXPECT_FALSE(writePngFromBgr(t.path + "/b.png", bgr.data(), 0, h, &error));
  EXPECT_FALSE(fileExists(t.path + "/b.png"));
  writeWholeFile(t.path + "/not.png", "not a PNG file");
  EXPECT_FALSE(readPngRgb(t.path + "/not.png", &rgb, &rw, &rh, &error));
  EXPECT_FALSE(readPngRgb(t.path + "/none.png", &rgb, &rw, &rh, &error));
}

}  // namespace
