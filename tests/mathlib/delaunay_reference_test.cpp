// delaunay and delaunayn against an independent reference: 50 random point
// sets (40 in the plane, 10 in space) with the triangulations that
// scipy.spatial.Delaunay (Qhull) gave, compared as sets of simplices. The
// data are delaunay_reference.inc, written by delaunay_reference.py beside
// this test (run it with /usr/bin/python3 to write it again); the test runs
// no python. Every row of tri must already be increasing. The break key
// stops the insertion with 221.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

struct DelaunayCase {
  int m, d;
  std::vector<double> p;
  std::vector<int> tri;
};

const DelaunayCase kCases[] = {
#include "tests/mathlib/delaunay_reference.inc"
};

TEST(DelaunayReference, TrianglesAgreeWithQhullAsSets) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  for (const DelaunayCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.m << " points in " << c.d << " dimensions");
    double* re = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, c.m, c.d, &re, nullptr), stOk);
    std::copy(c.p.begin(), c.p.end(), re);
    ASSERT_EQ(mathlib::delaunaynBuiltin(ctx, 1, 1, 0), stOk);
    int32_t rows = 0, cols = 0;
    double* im = nullptr;
    ASSERT_EQ(getPlainMatrix(ctx, 0, &rows, &cols, &re, &im), stOk);
    ASSERT_EQ(cols, c.d + 1);
    std::vector<std::vector<int>> got, want;
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<int> row;
      for (int32_t k = 0; k < cols; ++k) row.push_back(int(re[r * cols + k]));
      EXPECT_TRUE(std::is_sorted(row.begin(), row.end()) && std::adjacent_find(row.begin(), row.end()) == row.end());
      got.push_back(row);
    }
    for (size_t k = 0; k < c.tri.size(); k += size_t(c.d) + 1)
      want.emplace_back(c.tri.begin() + long(k), c.tri.begin() + long(k) + c.d + 1);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    dropValues(ctx, 0, 1);
    EXPECT_EQ(ctx->descUsed, 0);
  }
}

TEST(DelaunayReference, BreakStopsTheInsertion) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  int polls = 0;
  setAbortPoll(
      ctx, [](void* arg) { return ++*static_cast<int*>(arg) >= 10; }, &polls);
  const DelaunayCase& c = kCases[0];
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, c.m, c.d, &re, nullptr), stOk);
  std::copy(c.p.begin(), c.p.end(), re);
  EXPECT_EQ(mathlib::delaunaynBuiltin(ctx, 1, 2, 0), stHalted);
  EXPECT_EQ(polls, 10);
}

}  // namespace
