// The 3-D camera.
//
// A 3-D figure is seen through a camera: position, target and up vector,
// orthographic or perspective, and a view-angle scale. Each vector is either
// computed from the limits (its cameraAuto bit set) or given. autoCamera
// recomputes the automatic vectors, the projection matrix and the pixel
// mapping of the 3-D figure; every camera operation ends with it.
#pragma once
#include <cstdint>

struct GraphicsState;

// Defaults: cameraAuto 7, position (3, 2, 1), target 0, up (0, 0, 1),
// orthographic, viewScale 1 (no matrix).
void resetCamera(GraphicsState* gs);
// Automatic vectors, projection matrix and 3-D mapping.
void autoCamera(GraphicsState* gs);
// Store the vector, clear its automatic bit, autoCamera.
void setCameraPosition(GraphicsState* gs, const double v[3]);
void setCameraTarget(GraphicsState* gs, const double v[3]);
void setCameraUp(GraphicsState* gs, const double v[3]);
// Moves position and target by v.
void dollyCamera(GraphicsState* gs, const double v[3]);
// Turns the view direction about the up vector by a, about the right vector by b (radians).
void panCamera(GraphicsState* gs, double a, double b);
// Turns the up vector about the view direction by a (radians): target -
// position in perspective, minus the position in orthographic view.
void rollCamera(GraphicsState* gs, double a);
// viewScale *= f.
void zoomCamera(GraphicsState* gs, double f);
void switchProjection(GraphicsState* gs, bool orthographic);
// Degrees; 0 for an orthographic 3-D figure.
double getViewAngle(const GraphicsState* gs);
void setViewAngle(GraphicsState* gs, double degrees);

// Rotation by angle (radians, right-handed) about axis; R row after row. A
// zero axis rotates about (0, 0, 1).
void rotateAboutAxis(const double axis[3], double angle, double R[3][3]);
// out = R v (out may be v).
void rotateVector(const double R[3][3], const double v[3], double out[3]);
