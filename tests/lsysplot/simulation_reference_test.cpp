// The data forms of lsim, dlsim, initial and dinitial against scipy.signal:
// a few hundred random stable systems, continuous and discrete, transfer
// functions and state-space models, at the times the commands use. The data
// are simulation_reference.inc, written by simulation_reference.py beside
// this test (run it with /usr/bin/python3 to write it again); the test runs
// no python. Every case is exact for its sampling (first-order hold of an
// input that is linear between grid times, samples of a free response, a
// discrete recurrence), so the outputs agree within 1e-8 of the case's
// largest output and the times within 1e-12 of the largest time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Vec = std::vector<double>;

struct SimulationCase {
  const char* command;
  int rows, curves;
  std::vector<int> picked;
  Vec times, outputs;
};

#include "tests/lsysplot/simulation_reference.inc"

double largest(const Vec& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(SimulationReference, DataFormsAgreeWithScipy) {
  LsysEngine g;
  int checked = 0;
  for (const SimulationCase& c : kSimulationCases) {
    SCOPED_TRACE(c.command);
    kept().clear();
    ASSERT_EQ(g.run(std::string("clf; [y, t] = ") + c.command + "; keep(y); keep(t)"), 0) << g.err();
    ASSERT_EQ(kept().size(), 2u);
    const KeptMatrix& y = kept()[0];
    const KeptMatrix& t = kept()[1];
    ASSERT_EQ(y.rows, c.rows);
    ASSERT_EQ(y.cols, c.curves);
    ASSERT_EQ(t.rows, c.rows);
    ASSERT_EQ(t.cols, 1);
    const double ys = std::max(1.0, largest(c.outputs)), ts = std::max(1.0, largest(c.times));
    for (size_t i = 0; i < c.picked.size(); ++i) {
      const int r = c.picked[i];
      EXPECT_NEAR(t.at(r, 0), c.times[i], 1e-12 * ts) << "row " << r;
      for (int j = 0; j < c.curves; ++j)
        EXPECT_NEAR(y.at(r, j), c.outputs[i * size_t(c.curves) + size_t(j)], 1e-8 * ys) << "row " << r << " curve " << j;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
  // Nothing was drawn.
  EXPECT_EQ(g.used(), 0);
}

}  // namespace
