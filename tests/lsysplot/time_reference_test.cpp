// The data forms of step, impulse, dstep and dimpulse against scipy.signal:
// a few hundred random stable systems, continuous and discrete, transfer
// functions and state-space models. The reference values are the stored
// data that tests/lsysplot/time_reference.py wrote (time_reference.inc; the
// test does not run python). The zero-order hold is exact for a step input,
// and the impulse response is reached through a step response, so the
// values agree within 1e-8 of the response's largest magnitude. The times
// are the products k*dt of a step that the span of the poles decides; the
// span kernel's Laguerre roots and numpy's agree on it to some 1e-8 only
// (the values at the two sets of times still agree within 1e-8), hence
// 1e-7 for the times.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/lsysplot/lsys_fixture.h"

namespace {

struct TimeCase {
  const char* call;
  int32_t rows, curves;
  std::vector<int32_t> kept;
  std::vector<double> t;
  std::vector<double> y;  // kept rows, row by row
  double scale;
};

#include "tests/lsysplot/time_reference.inc"

TEST(TimeResponseReference, DataFormsAgreeWithScipy) {
  int32_t checked = 0;
  LsysEngine g;
  for (const TimeCase& c : kTimeCases) {
    kept().clear();
    const std::string line = std::string("clf; [y, t] = ") + c.call + "; keep(y); keep(t)";
    ASSERT_EQ(g.run(line), 0) << c.call << "\n" << g.err();
    ASSERT_EQ(kept().size(), 2u) << c.call;
    const KeptMatrix& y = kept()[0];
    const KeptMatrix& t = kept()[1];
    ASSERT_EQ(y.rows, c.rows) << c.call;
    ASSERT_EQ(y.cols, c.curves) << c.call;
    ASSERT_EQ(t.rows, c.rows) << c.call;
    ASSERT_EQ(t.cols, 1) << c.call;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const int32_t r = c.kept[i];
      EXPECT_NEAR(t.at(r, 0), c.t[i], 1e-7 * std::fabs(c.t[i])) << c.call << " row " << r;
      for (int32_t j = 0; j < c.curves; ++j) {
        EXPECT_NEAR(y.at(r, j), c.y[i * size_t(c.curves) + size_t(j)], 1e-8 * c.scale)
            << c.call << " row " << r << " curve " << j;
      }
    }
    // A data form draws nothing.
    EXPECT_EQ(g.used(), 0) << c.call;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

}  // namespace
