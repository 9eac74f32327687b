// The camera commands: given and automatic vectors, the relative moves, the
// view angle and the projection, their results and errors.
#include <gtest/gtest.h>

#include <string>

#include "tests/graphics/graphics_fixture.h"

namespace {

TEST(CameraCommands, VectorsGivenAndAutomatic) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 1], [0 2], [0 3])"), 0);
  ASSERT_EQ(g.run("campos"), 0);
  EXPECT_EQ(g.out(), "ans =\n     3\n     2\n     1\n");
  ASSERT_EQ(g.run("campos([10 0 0])"), 0);
  EXPECT_EQ(g.out(), "");
  EXPECT_EQ(graphicsState.cameraPosition[0], 10);
  EXPECT_EQ(graphicsState.cameraAuto, kCameraAutoTarget | kCameraAutoUp);
  ASSERT_EQ(g.run("p = campos('auto')"), 0);
  EXPECT_EQ(g.out(), "p =\n     3\n     2\n     1\n");
  EXPECT_EQ(graphicsState.cameraAuto, 7);
  // "manual" freezes the target at its automatic value.
  ASSERT_EQ(g.run("camtarget('manual'); t = camtarget; disp(t')"), 0);
  EXPECT_EQ(g.out(), "       0.5         1       1.5\n");
  EXPECT_EQ(graphicsState.cameraAuto, kCameraAutoPosition | kCameraAutoUp);
  ASSERT_EQ(g.run("camup([0 1 0]); disp(camup')"), 0);
  EXPECT_EQ(g.out(), "     0     1     0\n");
  // Errors leave the camera unchanged.
  EXPECT_EQ(g.run("campos([1 2; 3 4])"), 21);
  EXPECT_EQ(g.run("campos('Auto')"), 52);
  EXPECT_EQ(g.run("campos(int8([1 2 3]))"), 43);
  EXPECT_EQ(graphicsState.cameraPosition[0], 3);
  EXPECT_EQ(g.used(), 7 + 6 + 7);  // nothing is written into the draw buffer
}

TEST(CameraCommands, MovesAngleAndProjection) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("plot([0 1], [0 1], [0 1])"), 0);
  ASSERT_EQ(g.run("camdolly([1 0 0])"), 0);
  EXPECT_EQ(graphicsState.cameraPosition[0], 4);
  EXPECT_EQ(g.run("camdolly([1 0])"), 21);
  EXPECT_EQ(g.run("campan(1)"), 98);
  EXPECT_EQ(g.run("campan('a', 1)"), 43);
  EXPECT_EQ(g.run("camroll([1 2])"), 43);
  const double scale = graphicsState.viewScale;
  ASSERT_EQ(g.run("camzoom(2)"), 0);
  EXPECT_EQ(graphicsState.viewScale, 2 * scale);
  ASSERT_EQ(g.run("camproj"), 0);
  EXPECT_EQ(g.out(), "ans =\northographic\n");
  ASSERT_EQ(g.run("camproj('p'); x = camproj"), 0);
  EXPECT_EQ(g.out(), "x =\nperspective\n");
  EXPECT_EQ(g.run("camproj('Ortho')"), 52);
  EXPECT_EQ(g.run("camproj(1)"), 43);
  ASSERT_EQ(g.run("camproj('orthographic')"), 0);
  EXPECT_EQ(graphicsState.orthographicView, 1);
  ASSERT_EQ(g.run("camva(30); a = camva; disp(round(a * 1000))"), 0);
  EXPECT_EQ(g.out(), " 30000\n");
  EXPECT_EQ(graphicsState.orthographicView, 0);
  ASSERT_EQ(g.run("camva"), 0);
  EXPECT_EQ(g.out(), "ans =\n        30\n");  // 30 to rounding
  // NaN and infinite angles are refused; so are non-scalars and text.
  for (const char* bad : {"camva(NaN)", "camva(Inf)", "camva(-Inf)"}) EXPECT_EQ(g.run(bad), 51) << bad;
  EXPECT_EQ(g.run("camva([1 2])"), 48);
  EXPECT_EQ(g.run("camva('a')"), 43);
  ASSERT_EQ(g.run("disp(round(camva * 1000))"), 0);
  EXPECT_EQ(g.out(), " 30000\n");
}

}  // namespace
