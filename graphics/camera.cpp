// The 3-D camera: automatic vectors, projection matrix, and the camera
// motions (dolly, pan, roll, zoom, projection switch, view angle).
#include "graphics/camera.h"

#include <cmath>

#include "graphics/state.h"

namespace {

// Turns the position, target and up vector held in GraphicsState into the projection matrix and
// pixel mapping of a 3-D figure. The setters and motions change the vectors, viewScale or
// orthographicView, adjust the cameraAuto bits and then call autoCamera, which rebuilds the
// derived fields. A vector whose bit is still set is overwritten there, so an operation has to
// clear the bit of a vector it moved before that last call. In perspective cameraPosition is a
// point in space; in orthographic view it only gives a direction.
double norm3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double a[3], const double b[3], double out[3]) {
  // The components are complete before out is written, so out may be a or b.
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

// 1/|r| above this: r is too short to give a direction.
constexpr double kShortVectorInverse = 4.503599627370496e14;
// |axis| at or below this: rotate about (0, 0, 1).
constexpr double kZeroAxis = 2.220446049250313e-15;
// 360/3.14159 and 3.14159/360.
constexpr double kRadToViewDeg = 114.59165581759555;
constexpr double kViewDegToRad = 0.008726638888888888;
// 1/3.74.
constexpr double kOrthoPerspective = 0.267379679144385;

double targetDistance(const GraphicsState* gs) {
  const double v[3] = {gs->cameraTarget[0] - gs->cameraPosition[0], gs->cameraTarget[1] - gs->cameraPosition[1],
                       gs->cameraTarget[2] - gs->cameraPosition[2]};
  return norm3(v);
}

// Rotates target about the line through the position along axis.
void turnTarget(GraphicsState* gs, const double axis[3], double angle) {
  double R[3][3];
  rotateAboutAxis(axis, angle, R);
  // Only the offset from the eye is turned; the eye stays put and the distance to the target is
  // kept.
  double v[3] = {gs->cameraTarget[0] - gs->cameraPosition[0], gs->cameraTarget[1] - gs->cameraPosition[1],
                 gs->cameraTarget[2] - gs->cameraPosition[2]};
  rotateVector(R, v, v);
  for (int32_t i = 0; i < 3; ++i) gs->cameraTarget[i] = gs->cameraPosition[i] + v[i];
}

}  // namespace

void resetCamera(GraphicsState* gs) {
  gs->cameraAuto = kCameraAutoTarget | kCameraAutoPosition | kCameraAutoUp;
  gs->cameraPosition[0] = 3.0, gs->cameraPosition[1] = 2.0, gs->cameraPosition[2] = 1.0;
  gs->cameraTarget[0] = gs->cameraTarget[1] = gs->cameraTarget[2] = 0.0;
  gs->cameraUp[0] = gs->cameraUp[1] = 0.0, gs->cameraUp[2] = 1.0;
  gs->orthographicView = 1;
  gs->viewScale = 1.0;
}

void autoCamera(GraphicsState* gs) {
  // 1. The box size: the largest positive range of the axes that have limits.
  double size = 0.0;
  for (int32_t a = 0; a < 3; ++a) {
    // An axis without limits has no range to contribute. With x 0..10 and y -1..1 the size is 10;
    // with no positive range it becomes 1, which keeps 0.7 / size finite.
    if (gs->limitMode[a] < kLimitAuto) continue;
    const double r = gs->limits[2 * a + 1] - gs->limits[2 * a];
    if (r > size) size = r;
  }
  if (size <= 0) size = 1.0;
  // 2-4. Automatic vectors.
  if (gs->cameraAuto & kCameraAutoTarget) {
    for (int32_t a = 0; a < 3; ++a)
      gs->cameraTarget[a] = gs->limitMode[a] >= kLimitAuto ? (gs->limits[2 * a] + gs->limits[2 * a + 1]) / 2 : 0.0;
  }
  if (gs->cameraAuto & kCameraAutoPosition) {
    if (gs->orthographicView) {
      gs->cameraPosition[0] = 3.0, gs->cameraPosition[1] = 2.0, gs->cameraPosition[2] = 1.0;
    } else {
      // This is 1.3 times (3, 2, 1), so the automatic eye looks from the same side as in
      // orthographic view. With target 0, size 10 and viewScale 1 it stands at (39, 26, 13).
      static const double kEye[3] = {3.9, 2.6, 1.3};
      for (int32_t a = 0; a < 3; ++a) gs->cameraPosition[a] = gs->cameraTarget[a] + gs->viewScale * size * kEye[a];
    }
  }
  if (gs->cameraAuto & kCameraAutoUp) {
    gs->cameraUp[0] = gs->cameraUp[1] = 0.0, gs->cameraUp[2] = 1.0;
  }
  // 5. The unit depth direction, toward the viewer.
  double d[3];
  for (int32_t a = 0; a < 3; ++a)
    d[a] = gs->orthographicView ? gs->cameraPosition[a] : gs->cameraPosition[a] - gs->cameraTarget[a];
  const double dn = norm3(d);
  for (double& v : d) v = v / dn;
  // 6. The right vector, with a substitute when up is parallel to the view.
  const double* up = gs->cameraUp;
  double r[3];
  cross3(up, d, r);
  // A zero cross product gives an infinite inverse and is caught here too. Both substitutes are
  // perpendicular to d: looking down z with up along z, d = (0, 0, 1) gives r = (1, 0, 0).
  if (1 / norm3(r) > kShortVectorInverse) {
    if (std::fabs(up[2]) > std::fabs(up[0]) + std::fabs(up[1])) {
      r[0] = d[2], r[1] = 0.0, r[2] = -d[0];
    } else {
      r[0] = -d[1], r[1] = d[0], r[2] = 0.0;
    }
  }
  const double rn = norm3(r);
  for (double& v : r) v = v / rn;
  // 7. The true up.
  double u[3];
  // d and r are perpendicular unit vectors, so u already has length 1. It replaces an up vector
  // that leans along the view.
  cross3(d, r, u);
  // 8. The projection matrix.
  double* P = gs->projection;
  // E is the point that maps to 0 in the right and up rows.
  const double* E = gs->orthographicView ? gs->cameraTarget : gs->cameraPosition;
  P[0] = r[0], P[1] = r[1], P[2] = r[2], P[3] = -dot3(r, E);
  P[4] = u[0], P[5] = u[1], P[6] = u[2], P[7] = -dot3(u, E);
  if (gs->orthographicView) {
    // The third row does not depend on the point here. In perspective it is the depth along d over
    // viewScale, negative for points in front of the eye.
    P[8] = 0.0, P[9] = 0.0, P[10] = 0.0, P[11] = -1 / gs->viewScale;
  } else {
    P[8] = d[0] / gs->viewScale, P[9] = d[1] / gs->viewScale, P[10] = d[2] / gs->viewScale;
    P[11] = -dot3(d, E) / gs->viewScale;
  }
  P[12] = 0.0, P[13] = 0.0, P[14] = 0.0, P[15] = 1.0;
  // 9. The pixel mapping about the centre of the plot area.
  const double x0 = gs->plotArea[0], x1 = gs->plotArea[1], y0 = gs->plotArea[2], y1 = gs->plotArea[3];
  gs->xOffset = (x0 + x1) / 2;
  gs->yOffset = (y0 + y1) / 2;
  // In a 200 x 100 pixel area an orthographic box of size 10 gets 0.7 / 10 * 100 = 7 pixels a
  // unit. The perspective factor leaves size out, since the automatic eye distance already grows
  // with it.
  const double k = gs->orthographicView ? 0.7 / size : 3.0;
  const double w = x1 - x0, h = std::fabs(y0 - y1);
  const double s = k * (w < h ? w : h);
  gs->xScale = s;
  // The sign follows the order of the two y edges, so that up in the figure is up in the plot area
  // either way round.
  gs->yScale = y0 < y1 ? -s : s;
}

void setCameraPosition(GraphicsState* gs, const double v[3]) {
  for (int32_t a = 0; a < 3; ++a) gs->cameraPosition[a] = v[a];
  // Cleared before autoCamera, which would otherwise replace the vector just stored.
  gs->cameraAuto &= ~kCameraAutoPosition;
  autoCamera(gs);
}

void setCameraTarget(GraphicsState* gs, const double v[3]) {
  for (int32_t a = 0; a < 3; ++a) gs->cameraTarget[a] = v[a];
  gs->cameraAuto &= ~kCameraAutoTarget;
  autoCamera(gs);
}

void setCameraUp(GraphicsState* gs, const double v[3]) {
  for (int32_t a = 0; a < 3; ++a) gs->cameraUp[a] = v[a];
  gs->cameraAuto &= ~kCameraAutoUp;
  autoCamera(gs);
}

void dollyCamera(GraphicsState* gs, const double v[3]) {
  // Copied first, so v may be one of the camera's own vectors.
  const double dv[3] = {v[0], v[1], v[2]};
  for (int32_t a = 0; a < 3; ++a) {
    gs->cameraPosition[a] += dv[a];
    gs->cameraTarget[a] += dv[a];
  }
  gs->cameraAuto &= ~(kCameraAutoTarget | kCameraAutoPosition);
  autoCamera(gs);
}

void panCamera(GraphicsState* gs, double a, double b) {
  autoCamera(gs);
  // The right vector comes from the matrix autoCamera has just rebuilt. It is taken before the
  // turn by a, so the turn by b uses the old right vector.
  const double right[3] = {gs->projection[0], gs->projection[1], gs->projection[2]};
  if (a != 0) {
    const double up[3] = {gs->cameraUp[0], gs->cameraUp[1], gs->cameraUp[2]};
    turnTarget(gs, up, a);
  }
  if (b != 0) turnTarget(gs, right, b);
  gs->cameraAuto &= ~kCameraAutoTarget;
  autoCamera(gs);
}

void rollCamera(GraphicsState* gs, double a) {
  if (a != 0) {
    autoCamera(gs);
    // The view direction: from the eye to the target in perspective; in
    // orthographic view the position is the direction the scene is seen
    // from, so the view runs along minus the position.
    double axis[3];
    for (int32_t i = 0; i < 3; ++i)
      axis[i] = gs->orthographicView ? -gs->cameraPosition[i] : gs->cameraTarget[i] - gs->cameraPosition[i];
    double R[3][3];
    rotateAboutAxis(axis, a, R);
    rotateVector(R, gs->cameraUp, gs->cameraUp);
  }
  // Even a roll by 0 freezes the up vector at its present value.
  gs->cameraAuto &= ~kCameraAutoUp;
  autoCamera(gs);
}

void zoomCamera(GraphicsState* gs, double f) {
  autoCamera(gs);
  // An automatic perspective eye would move away in proportion to viewScale, and distance over
  // viewScale at the target would not change. Freezing the eye makes the zoom visible.
  gs->cameraAuto &= ~kCameraAutoPosition;
  gs->viewScale *= f;
  autoCamera(gs);
}

void switchProjection(GraphicsState* gs, bool orthographic) {
  if ((orthographic ? 1 : 0) == gs->orthographicView) return;
  if (orthographic) {
    // Run while the flag still says perspective, so that D is measured from the perspective eye
    // and not from the fixed orthographic direction.
    autoCamera(gs);
    gs->orthographicView = 1;
    const double D = targetDistance(gs);
    gs->viewScale = gs->viewScale * D * kOrthoPerspective;
    autoCamera(gs);
  } else {
    // Set first, so that autoCamera places an automatic eye relative to the target before D is
    // measured.
    gs->orthographicView = 0;
    autoCamera(gs);
    const double D = targetDistance(gs);
    gs->viewScale = gs->viewScale / (D * kOrthoPerspective);
    autoCamera(gs);
  }
}

double getViewAngle(const GraphicsState* gs) {
  if (gs->threeD && gs->orthographicView) return 0.0;
  // Twice the half angle, in degrees: viewScale 1 gives about 11.42.
  return std::atan(0.1 / gs->viewScale) * kRadToViewDeg;
}

void setViewAngle(GraphicsState* gs, double g) {
  // Zero, negative and tiny angles mean orthographic, since the tangent below would be zero or
  // nearly so.
  if (g <= std::sqrt(2.220446049250313e-16)) {
    switchProjection(gs, true);
    return;
  }
  gs->orthographicView = 0;
  if (g > 179) g = 179;
  // The inverse of getViewAngle: 90 degrees gives 0.1 / tan(45 degrees) = 0.1. The cap at 179
  // keeps the half angle below 90 degrees.
  gs->viewScale = 0.1 / std::tan(g * kViewDegToRad);
  autoCamera(gs);
}

void rotateAboutAxis(const double axis[3], double angle, double R[3][3]) {
  double w[3];
  const double n = norm3(axis);
  if (n > kZeroAxis) {
    for (int32_t i = 0; i < 3; ++i) w[i] = axis[i] / n;
  } else {
    w[0] = 0.0, w[1] = 0.0, w[2] = 1.0;
  }
  double e1[3];
  // Building e1 from the larger of w[0] and w[1] keeps its length above 0 for any unit w. For w =
  // (0, 0, 1) it gives e1 = (1, 0, 0) and e2 = (0, 1, 0).
  if (std::fabs(w[1]) > std::fabs(w[0])) {
    e1[0] = 0.0, e1[1] = -w[2], e1[2] = w[1];
  } else {
    e1[0] = w[2], e1[1] = 0.0, e1[2] = -w[0];
  }
  const double en = norm3(e1);
  for (double& v : e1) v = v / en;
  double e2[3];
  cross3(w, e1, e2);
  const double c = std::cos(angle), s = std::sin(angle);
  // The part in the e1, e2 plane turns from e1 toward e2; the part along w is unchanged.
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j)
      R[i][j] = c * (e1[i] * e1[j] + e2[i] * e2[j]) + s * (e2[i] * e1[j] - e1[i] * e2[j]) + w[i] * w[j];
}

void rotateVector(const double R[3][3], const double v[3], double out[3]) {
  const double x = R[0][0] * v[0] + R[0][1] * v[1] + R[0][2] * v[2];
  const double y = R[1][0] * v[0] + R[1][1] * v[1] + R[1][2] * v[2];
  const double z = R[2][0] * v[0] + R[2][1] * v[1] + R[2][2] * v[2];
  out[0] = x, out[1] = y, out[2] = z;
}
