// The engine's invariant checks: in the checked builds a reader that is handed
// a depth, frame index or heap block its caller should have refused stops the
// process with the failed condition instead of reading past its area.
#include "engine/invariant.h"
#include "engine/frames.h"
#include "engine/heap.h"
#include "engine_fixture.h"

namespace {

#if defined(ORV_CHECKED)

TEST(InvariantDeathTest, ReadersStopAtAnIndexTheirCallerShouldHaveRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EngineBlock e{256 * 1024};
  ASSERT_EQ(e.status, 0);
  EngineContext* c = e.ctx;
  ASSERT_EQ(pushRealScalar(c, 1.0), 0);
  const int32_t values = c->descUsed / 3;
  EXPECT_DEATH(valueHeaderAt(c, values), "engine invariant failed");
  EXPECT_DEATH(valueDataAt(c, -1), "engine invariant failed");
  EXPECT_DEATH(topValuesUnits(c, values + 1), "engine invariant failed");
  EXPECT_DEATH(frameAt(c, c->descUsed), "engine invariant failed");
  EXPECT_DEATH(heapHeaderAt(c, c->heapCells), "engine invariant failed");
  EXPECT_DEATH(heapBlock(c, 0), "engine invariant failed");
}

TEST(InvariantDeathTest, ABlockFreedTwiceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EngineBlock e{256 * 1024};
  ASSERT_EQ(e.status, 0);
  int32_t block = 0;
  ASSERT_EQ(allocVariableBlock(e.ctx, 4, &block), 0);
  freeVariableBlock(e.ctx, block);
  EXPECT_DEATH(freeVariableBlock(e.ctx, block), "heap.cpp.*engine invariant failed: \\*h > 0");
}

#else

TEST(InvariantTest, ChecksAreCompiledOut) {
  // The condition is not evaluated outside the checked builds.
  int evaluated = 0;
  ORV_INVARIANT(++evaluated == 0);
  EXPECT_EQ(evaluated, 0);
}

#endif

}  // namespace
