// The 3-D camera: automatic vectors and the projection matrix, projection
// switches, view angle, camera motions and rotations.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/camera.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "tests/graphics/model_fixture.h"

namespace {

double norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

TEST(ModelCamera, OrthographicDefaultView) {
  GraphicsState gs = boxFigure();
  EXPECT_EQ(gs.cameraTarget[0], 0.5);
  EXPECT_EQ(gs.cameraTarget[1], 1.0);
  EXPECT_EQ(gs.cameraTarget[2], 2.0);
  EXPECT_EQ(gs.cameraPosition[0], 3.0);
  EXPECT_DOUBLE_EQ(gs.xScale, 26.25);
  EXPECT_DOUBLE_EQ(gs.yScale, -26.25);
  EXPECT_EQ(gs.xOffset, 100);
  EXPECT_EQ(gs.yOffset, 75);
  const double* P = gs.projection;
  // Right vector: up x d, d = (3, 2, 1)/sqrt 14, normalised: (-2, 3, 0)/sqrt 13.
  EXPECT_NEAR(P[0], -2 / std::sqrt(13.0), 1e-15);
  EXPECT_NEAR(P[1], 3 / std::sqrt(13.0), 1e-15);
  EXPECT_EQ(P[2], 0.0);
  EXPECT_NEAR(P[3], -(P[0] * 0.5 + P[1] * 1 + P[2] * 2), 1e-15);
  // True up: d x r, with a positive z component.
  EXPECT_NEAR(P[4] * P[0] + P[5] * P[1] + P[6] * P[2], 0, 1e-15);
  EXPECT_GT(P[6], 0);
  EXPECT_NEAR(norm(P + 4), 1, 1e-15);
  // Orthographic depth row and the last row.
  EXPECT_EQ(P[8], 0.0);
  EXPECT_EQ(P[10], 0.0);
  EXPECT_EQ(P[11], -1.0);
  EXPECT_EQ(P[15], 1.0);
  EXPECT_EQ(P[12], 0.0);
  // The largest range (4 units) spans 0.7 of the shorter side.
  const double x[] = {0.5, 0.5}, y[] = {1, 1}, z[] = {0, 4};
  double px[2], py[2];
  mapPoints(&gs, x, y, z, 2, px, py);
  EXPECT_NEAR(std::hypot(px[1] - px[0], py[1] - py[0]), 0.7 * 150 * P[6], 1e-9);
  EXPECT_NEAR(getViewAngle(&gs), 0.0, 0);
}

TEST(ModelCamera, SwitchToPerspectiveAndBack) {
  GraphicsState gs = boxFigure();
  switchProjection(&gs, false);
  EXPECT_EQ(gs.orthographicView, 0);
  const double D = 4 * std::sqrt(3.9 * 3.9 + 2.6 * 2.6 + 1.3 * 1.3);
  EXPECT_NEAR(D, 19.457, 1e-3);
  EXPECT_DOUBLE_EQ(gs.viewScale, 1 / (D * 0.267379679144385));
  EXPECT_NEAR(gs.viewScale, 0.19222, 1e-5);
  const double eye[3] = {3.9, 2.6, 1.3};
  for (int a = 0; a < 3; ++a)
    EXPECT_DOUBLE_EQ(gs.cameraPosition[a], gs.cameraTarget[a] + gs.viewScale * 4 * eye[a]);
  EXPECT_DOUBLE_EQ(gs.xScale, 3.0 * 150);
  // The depth row is d / viewScale with d pointing at the viewer.
  const double dn = std::sqrt(14.0);
  EXPECT_NEAR(gs.projection[8], 3 / dn / gs.viewScale, 1e-12);
  EXPECT_NEAR(getViewAngle(&gs), std::atan(0.1 / gs.viewScale) * 114.59165581759555, 0);
  // Switching again to the same projection changes nothing.
  const double vs = gs.viewScale;
  switchProjection(&gs, false);
  EXPECT_EQ(gs.viewScale, vs);
  // Back to orthographic: the scale is multiplied by the eye distance / 3.74.
  const double dist = std::sqrt(std::pow(gs.cameraTarget[0] - gs.cameraPosition[0], 2) +
                                std::pow(gs.cameraTarget[1] - gs.cameraPosition[1], 2) +
                                std::pow(gs.cameraTarget[2] - gs.cameraPosition[2], 2));
  switchProjection(&gs, true);
  EXPECT_EQ(gs.orthographicView, 1);
  // The distance is that of the perspective eye, so the round trip does not
  // come back to 1: the eye distance is about 3.74 at this scale.
  EXPECT_DOUBLE_EQ(gs.viewScale, vs * dist * 0.267379679144385);
  EXPECT_NEAR(dist, 3.74, 1e-9);
  EXPECT_EQ(gs.cameraPosition[0], 3.0);
}

TEST(ModelCamera, UpParallelToTheViewGivesAFrame) {
  GraphicsState gs = boxFigure();
  const double up[3] = {3, 2, 1};  // the view direction itself
  setCameraUp(&gs, up);
  EXPECT_EQ(gs.cameraAuto, 3);
  const double* P = gs.projection;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isfinite(P[i])) << i;
  EXPECT_NEAR(norm(P), 1, 1e-15);
  EXPECT_NEAR(norm(P + 4), 1, 1e-15);
  // |up_z| is not above |up_x| + |up_y|: r = (-d_y, d_x, 0), normalised.
  EXPECT_NEAR(P[0], -2 / std::sqrt(13.0), 1e-15);
  // A straight-up view direction with up (0, 0, 1) uses (d_z, 0, -d_x).
  GraphicsState top = boxFigure();
  const double pos[3] = {0, 0, 5};
  setCameraPosition(&top, pos);
  EXPECT_NEAR(top.projection[0], 1, 1e-15);
  EXPECT_EQ(top.projection[1], 0.0);
  EXPECT_NEAR(top.projection[2], 0, 1e-15);
}

TEST(ModelCamera, ViewAngle) {
  GraphicsState gs = boxFigure();
  setViewAngle(&gs, 0);
  EXPECT_EQ(gs.orthographicView, 1);
  EXPECT_EQ(gs.viewScale, 1.0);
  setViewAngle(&gs, 200);  // limited to 179
  EXPECT_EQ(gs.orthographicView, 0);
  EXPECT_DOUBLE_EQ(gs.viewScale, 0.1 / std::tan(179 * 0.008726638888888888));
  EXPECT_NEAR(getViewAngle(&gs), 179, 1e-9);
  setViewAngle(&gs, 30);
  EXPECT_NEAR(getViewAngle(&gs), 30, 1e-9);
  // In a 2-D figure the angle is reported even when the orthographic flag is set.
  GraphicsState flat = bareState(200, 150);
  EXPECT_EQ(flat.orthographicView, 1);
  EXPECT_NEAR(getViewAngle(&flat), 11.42, 0.01);
  // Just above the threshold the view becomes perspective.
  setViewAngle(&flat, 1.5e-8);
  EXPECT_EQ(flat.orthographicView, 0);
}

TEST(ModelCamera, ZoomDollyPanRoll) {
  GraphicsState gs = boxFigure();
  switchProjection(&gs, false);
  const double vs = gs.viewScale;
  const double pos[3] = {gs.cameraPosition[0], gs.cameraPosition[1], gs.cameraPosition[2]};
  zoomCamera(&gs, 2);
  EXPECT_EQ(gs.viewScale, 2 * vs);
  EXPECT_EQ(gs.cameraAuto & kCameraAutoPosition, 0);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(gs.cameraPosition[a], pos[a]);  // frozen where it was

  const double v[3] = {1, -1, 0.5};
  const double t[3] = {gs.cameraTarget[0], gs.cameraTarget[1], gs.cameraTarget[2]};
  dollyCamera(&gs, v);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(gs.cameraPosition[a], pos[a] + v[a]);
    EXPECT_EQ(gs.cameraTarget[a], t[a] + v[a]);
  }
  EXPECT_EQ(gs.cameraAuto, kCameraAutoUp);

  // Pan by a quarter turn about up (0, 0, 1): the view direction turns, its
  // length and height stay.
  const double before[3] = {gs.cameraTarget[0] - gs.cameraPosition[0], gs.cameraTarget[1] - gs.cameraPosition[1],
                            gs.cameraTarget[2] - gs.cameraPosition[2]};
  panCamera(&gs, M_PI / 2, 0);
  const double after[3] = {gs.cameraTarget[0] - gs.cameraPosition[0], gs.cameraTarget[1] - gs.cameraPosition[1],
                           gs.cameraTarget[2] - gs.cameraPosition[2]};
  EXPECT_NEAR(after[0], -before[1], 1e-12);
  EXPECT_NEAR(after[1], before[0], 1e-12);
  EXPECT_NEAR(after[2], before[2], 1e-12);
  // Pan with zero angles still clears the target bit.
  GraphicsState g2 = boxFigure();
  panCamera(&g2, 0, 0);
  EXPECT_EQ(g2.cameraAuto, kCameraAutoPosition | kCameraAutoUp);

  // Roll by pi in perspective turns the up vector upside down; the screen flips.
  GraphicsState r = boxFigure();
  switchProjection(&r, false);
  const double u6 = r.projection[6];
  rollCamera(&r, M_PI);
  EXPECT_EQ(r.cameraAuto & kCameraAutoUp, 0);
  EXPECT_NEAR(r.projection[6], -u6, 1e-12);
  EXPECT_NEAR(r.projection[4] * r.projection[0] + r.projection[5] * r.projection[1], 0, 1e-12);
  // A quarter turn rolls the screen by a quarter turn in either projection:
  // the new true up is the old right vector, the new right the old down. In
  // orthographic view the axis is the view direction, minus the position,
  // also when the target is not at the origin (here (0.5, 1, 2)).
  for (bool ortho : {true, false}) {
    GraphicsState q = boxFigure();
    if (!ortho) switchProjection(&q, false);
    double oldRight[3], oldUp[3];
    for (int a = 0; a < 3; ++a) oldRight[a] = q.projection[a], oldUp[a] = q.projection[4 + a];
    rollCamera(&q, M_PI / 2);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(q.projection[4 + a], oldRight[a], 1e-12) << ortho << a;
      EXPECT_NEAR(q.projection[a], -oldUp[a], 1e-12) << ortho << a;
    }
    // The point looked at stays at the centre.
    const double tx[] = {0.5}, ty[] = {1}, tz[] = {2};
    double px, py;
    mapPoints(&q, tx, ty, tz, 1, &px, &py);
    EXPECT_NEAR(px, 100, 1e-9);
    EXPECT_NEAR(py, 75, 1e-9);
  }
  GraphicsState r0 = boxFigure();
  rollCamera(&r0, 0);
  EXPECT_EQ(r0.cameraAuto & kCameraAutoUp, 0);
  EXPECT_EQ(r0.cameraUp[2], 1.0);
}

TEST(ModelCamera, RotateAboutAxis) {
  double R[3][3];
  const double zero[3] = {0, 0, 0};
  rotateAboutAxis(zero, M_PI / 2, R);  // about (0, 0, 1)
  double v[3] = {1, 0, 0};
  rotateVector(R, v, v);
  EXPECT_NEAR(v[0], 0, 1e-15);
  EXPECT_NEAR(v[1], 1, 1e-15);
  EXPECT_NEAR(v[2], 0, 1e-15);
  // Rodrigues' formula about an oblique axis.
  const double axis[3] = {1, 2, 2};
  const double th = 0.7;
  rotateAboutAxis(axis, th, R);
  const double w[3] = {1 / 3.0, 2 / 3.0, 2 / 3.0};
  const double p[3] = {0.3, -1.2, 2.5};
  double out[3];
  rotateVector(R, p, out);
  const double wxp[3] = {w[1] * p[2] - w[2] * p[1], w[2] * p[0] - w[0] * p[2], w[0] * p[1] - w[1] * p[0]};
  const double wp = w[0] * p[0] + w[1] * p[1] + w[2] * p[2];
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(out[i], p[i] * std::cos(th) + wxp[i] * std::sin(th) + w[i] * wp * (1 - std::cos(th)), 1e-14);
  // An axis along y takes the other perpendicular.
  const double ya[3] = {0, 5, 0};
  rotateAboutAxis(ya, M_PI / 2, R);
  double zv[3] = {0, 0, 1};
  rotateVector(R, zv, zv);
  EXPECT_NEAR(zv[0], 1, 1e-15);
  EXPECT_NEAR(zv[2], 0, 1e-15);
}

TEST(ModelCamera, DegenerateCameraGivesNaNPixels) {
  GraphicsState gs = boxFigure();
  switchProjection(&gs, false);
  const double at[3] = {gs.cameraTarget[0], gs.cameraTarget[1], gs.cameraTarget[2]};
  setCameraPosition(&gs, at);  // position equals target
  const double x[] = {0}, y[] = {0}, z[] = {0};
  double px = 0, py = 0;
  mapPoints(&gs, x, y, z, 1, &px, &py);
  EXPECT_TRUE(std::isnan(px));
  EXPECT_TRUE(std::isnan(py));
}
