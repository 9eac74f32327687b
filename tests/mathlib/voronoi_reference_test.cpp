// voronoin and voronoi against an independent reference: 11 random point
// sets (8 in the plane, 3 in space) with the Voronoi diagrams that
// scipy.spatial.Voronoi (Qhull) gave. The vertices are compared as sets
// (within 1e-10), each cell as the set of its vertices, the point at
// infinity included. The data are voronoi_reference.inc, written by
// voronoi_reference.py beside this test (run it with /usr/bin/python3 to
// write it again); the test runs no python. voronoi's cells must also come
// in increasing angle around their point, the point at infinity between
// the two vertices either side of the gap it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

struct VoronoiCase {
  int m, d;
  std::vector<double> p, v;
  std::vector<int> lengths, cells;
};

const VoronoiCase kCases[] = {
#include "tests/mathlib/voronoi_reference.inc"
};

// The reference vertex within 1e-10 of every coordinate of row r of V, or
// -1 for the point at infinity; -2 when none is.
int referenceVertex(const VoronoiCase& c, const double* V, int r) {
  if (std::isinf(V[r * c.d])) return -1;
  const int nv = int(c.v.size()) / c.d;
  for (int k = 0; k < nv; ++k) {
    bool near = true;
    for (int j = 0; j < c.d; ++j) near = near && std::fabs(V[r * c.d + j] - c.v[k * c.d + j]) <= 1e-10;
    if (near) return k;
  }
  return -2;
}

void checkDiagram(EngineContext* ctx, const VoronoiCase& c, bool plane) {
  int32_t rows = 0, cols = 0;
  double *V = nullptr, *im = nullptr;
  ASSERT_EQ(getPlainMatrix(ctx, 0, &rows, &cols, &V, &im), stOk);
  ASSERT_EQ(cols, c.d);
  ASSERT_EQ(rows, int(c.v.size()) / c.d + 1);
  std::vector<int> match(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) match[size_t(r)] = referenceVertex(c, V, r);
  std::vector<int> sorted = match;
  std::sort(sorted.begin(), sorted.end());
  for (int r = 0; r < rows; ++r) ASSERT_EQ(sorted[size_t(r)], r - 1) << "every vertex once, row 1 infinite";
  int32_t count = 0;
  ElementRecord* first = nullptr;
  ASSERT_EQ(getList(ctx, 1, &count, &first), stOk);
  ASSERT_EQ(count, c.m);
  for (int i = 0, at = 0; i < c.m; at += c.lengths[size_t(i)], ++i) {
    SCOPED_TRACE(testing::Message() << "cell " << i + 1);
    ASSERT_EQ(pushListElement(ctx, 1, i + 1), stOk);
    int32_t one = 0, n = 0;
    double* cell = nullptr;
    ASSERT_EQ(getPlainMatrix(ctx, 0, &one, &n, &cell, &im), stOk);
    std::vector<int> got;
    for (int k = 0; k < n; ++k) got.push_back(match[size_t(cell[k]) - 1]);
    if (plane) {
      // Increasing angle around the point, starting anywhere after a turn.
      std::vector<double> angle;
      for (int k = 0; k < n; ++k) {
        const int r = int(cell[k]) - 1;
        if (r == 0) continue;
        double a = std::atan2(V[2 * r + 1] - c.p[size_t(2 * i + 1)], V[2 * r] - c.p[size_t(2 * i)]);
        angle.push_back(a < 0 ? a + 2 * M_PI : a);
      }
      EXPECT_TRUE(std::is_sorted(angle.begin(), angle.end()));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<int>(c.cells.begin() + at, c.cells.begin() + at + c.lengths[size_t(i)]));
    dropValues(ctx, 0, 1);
  }
}

TEST(VoronoiReference, VerticesAndCellsAgreeWithQhull) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  for (const VoronoiCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.m << " points in " << c.d << " dimensions");
    double* re = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, c.m, c.d, &re, nullptr), stOk);
    std::copy(c.p.begin(), c.p.end(), re);
    ASSERT_EQ(mathlib::voronoinBuiltin(ctx, 1, 2, 0), stOk);
    checkDiagram(ctx, c, false);
    dropValues(ctx, 0, 2);
    EXPECT_EQ(ctx->descUsed, 0);
    if (c.d != 2) continue;
    double *x = nullptr, *y = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, 1, c.m, &x, nullptr), stOk);
    ASSERT_EQ(pushNewMatrix(ctx, c.m, 1, &y, nullptr), stOk);
    for (int k = 0; k < c.m; ++k) {
      x[k] = c.p[size_t(2 * k)];
      y[k] = c.p[size_t(2 * k + 1)];
    }
    ASSERT_EQ(mathlib::voronoiBuiltin(ctx, 2, 2, 0), stOk);
    checkDiagram(ctx, c, true);
    dropValues(ctx, 0, 2);
    EXPECT_EQ(ctx->descUsed, 0);
  }
}

// The cells are pushed while the incidence lists are still being read; on
// a data stack too small for them the answer is 3, never a corrupted cell.
TEST(VoronoiReference, ShortDataStackAnswersDataOverflow) {
  const VoronoiCase& c = kCases[0];
  bool sawOverflow = false, sawOk = false;
  for (int64_t size = int64_t(16) << 10; size <= int64_t(256) << 10 && !sawOk; size += 512) {
    EngineBlock block(size);
    EngineContext* ctx = block.ctx;
    double* re = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, c.m, c.d, &re, nullptr), stOk);
    std::copy(c.p.begin(), c.p.end(), re);
    const int32_t st = mathlib::voronoinBuiltin(ctx, 1, 2, 0);
    if (st == stDataOverflow) {
      sawOverflow = true;
      continue;
    }
    ASSERT_EQ(st, stOk);
    sawOk = true;
    checkDiagram(ctx, c, false);
  }
  EXPECT_TRUE(sawOverflow);
  EXPECT_TRUE(sawOk);
}

TEST(VoronoiReference, BreakStopsTheCells) {
  EngineBlock block(int64_t(8) << 20);
  EngineContext* ctx = block.ctx;
  int polls = 0;
  setAbortPoll(
      ctx, [](void* arg) { return ++*static_cast<int*>(arg) >= 2 + kCases[0].m; }, &polls);
  const VoronoiCase& c = kCases[0];
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(ctx, c.m, c.d, &re, nullptr), stOk);
  std::copy(c.p.begin(), c.p.end(), re);
  EXPECT_EQ(mathlib::voronoinBuiltin(ctx, 1, 2, 0), stHalted);
}

}  // namespace
