// Reads a Polyline of the draw buffer in the linear-system tests: its
// header fields, point count, times and values.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/graphics/graphics_fixture.h"

struct PolylineCurve {
  int32_t at = 0, n = 0;
  double id = 0, curve = 0, style = 0;
  std::vector<double> t, y;
  // The buffer index just past the element.
  int32_t end() const { return at + 7 + 2 * n; }
};

inline PolylineCurve curveAt(const GraphicsEngine& g, int32_t e) {
  PolylineCurve c;
  c.at = e;
  EXPECT_EQ(g.word(e), 1) << "a Polyline at " << e;
  c.id = g.word(e + 1);
  c.curve = g.word(e + 2);
  c.style = g.word(e + 3);
  c.n = int32_t(g.word(e + 6));
  EXPECT_EQ(g.word(e + 5), 2 * c.n + 1);
  c.t = g.words(e + 7, c.n);
  c.y = g.words(e + 7 + c.n, c.n);
  return c;
}
