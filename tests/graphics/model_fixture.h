// Graphics states set up the way the host and the renderer set them up, for
// the tests of the graphics model (state, mapping, limits, camera).
#pragma once
#include <cstring>

#include "graphics/limits.h"
#include "graphics/state.h"

// A state as the host leaves it before the first render: the figure
// rectangle of a width x height bitmap, then the reset with the options.
inline GraphicsState freshState(double width = 240, double height = 232) {
  GraphicsState gs;
  std::memset(&gs, 0, sizeof gs);
  setFigureRect(&gs, 0, width, 0, height);
  resetGraphics(&gs, true);
  return gs;
}

// The same state after a render has set the monospace character (6 x 11)
// and the bitmap device's margins (5, 0.5, 1.5, 1.5): plot area x 30 ..
// width - 3, y 16.5 .. height - 16.5.
inline GraphicsState renderedState(double width = 240, double height = 232) {
  GraphicsState gs = freshState(width, height);
  setCharSize(&gs, 6, 11);
  setMargins(&gs, 5, 0.5, 1.5, 1.5);
  return gs;
}

// A state whose plot area is the whole figure (no character size, no
// margins): width x height pixels, rows growing downward.
inline GraphicsState bareState(double width, double height) { return freshState(width, height); }

// After clf, a 3-D plot with limits x [0, 1], y [0, 2], z [0, 4] on a
// 200 x 150 plot area (default orthographic camera).
inline GraphicsState boxFigure() {
  GraphicsState gs = bareState(200, 150);
  set3D(&gs, true);
  resetLimits(&gs);
  const double x[] = {0, 1}, y[] = {0, 2}, z[] = {0, 4};
  widenAutoScale(&gs, x, y, z, 2);
  return gs;
}
