// scale: scale names and flag numbers, given and locked limits, the query.
#include <gtest/gtest.h>

#include <string>

#include "graphics/limits.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

TEST(ScaleCommand, NamesSetTheFlagsOnceAfterClf) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale('loglog')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags, 3);
  EXPECT_EQ(graphicsState.mappingFlags, 3);
  EXPECT_EQ(g.used(), 7);  // a command with arguments starts the figure
  ASSERT_EQ(g.run("x = scale"), 0);
  EXPECT_EQ(g.out(), "x =\n []\n");  // no axis has given limits
  // Later calls keep the logarithmic and dB bits of the first one.
  ASSERT_EQ(g.run("scale('linlin')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags, 3);
  ASSERT_EQ(g.run("scale('equal/lindb')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags, 0x43);
  EXPECT_EQ(graphicsState.mappingFlags, 0x12);
  ASSERT_EQ(g.run("clf; scale('equal/loglog')"), 0);
  EXPECT_EQ(graphicsState.scaleFlags, 0x40);
  EXPECT_EQ(graphicsState.mappingFlags, 3);
  // Flag numbers: 0x1000 equal, 0x80 y dB, 0x40 y log, 1 x log.
  ASSERT_EQ(g.run("clf; scale(4161, 128)"), 0);
  EXPECT_EQ(graphicsState.scaleFlags, 0x43);
  EXPECT_EQ(graphicsState.mappingFlags, 0x10);
}

TEST(ScaleCommand, GivenLimitsAndTheQuery) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale([0 10 -1 1])"), 0);
  EXPECT_EQ(graphicsState.limitMode[0], kLimitGiven);
  EXPECT_EQ(graphicsState.limitMode[1], kLimitGiven);
  EXPECT_EQ(graphicsState.scaleFlags, 0);
  ASSERT_EQ(g.run("v = scale; disp([size(v), v(1) < 0, v(2) > 10, v(3) < -1, v(4) > 1])"), 0);
  EXPECT_EQ(g.out(), "     1     4     1     1     1     1\n");
  // Given limits filter the other axis while a plot widens it.
  ASSERT_EQ(g.run("clf; scale([0 1]); plot([0.5 2], [7 100])"), 0);
  EXPECT_EQ(graphicsState.limits[2], 7);
  EXPECT_EQ(graphicsState.limits[3], 7);
  ASSERT_EQ(g.run("v = scale; disp(size(v))"), 0);
  EXPECT_EQ(g.out(), "     1     2\n");
}

TEST(ScaleCommand, LockedLimits) {
  GraphicsEngine g;
  ASSERT_EQ(g.run("scale('lock', [0 1 0 1])"), 0);
  EXPECT_TRUE(areXYLocked(&graphicsState));
  const double xScale = graphicsState.xScale;
  ASSERT_EQ(g.run("scale('lock', [0 2 0 2])"), 0);  // already locked at other limits: nothing
  EXPECT_EQ(graphicsState.xScale, xScale);
  EXPECT_EQ(graphicsState.limits[1], 1);
  ASSERT_EQ(g.run("scale([0 2 0 2])"), 0);  // locked axes are not given new limits
  EXPECT_EQ(graphicsState.limits[1], 1);
  EXPECT_TRUE(areXYLocked(&graphicsState));
  // "lock" alone freezes what a computed mapping shows.
  ASSERT_EQ(g.run("clf; plot([0 5], [0 5]); scale('lock')"), 0);
  EXPECT_TRUE(areXYLocked(&graphicsState));
  ASSERT_EQ(g.run("clf; scale('lock')"), 0);  // no mapping yet: nothing locked
  EXPECT_FALSE(areXYLocked(&graphicsState));
}

TEST(ScaleCommand, Errors) {
  GraphicsEngine g;
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      {"x = scale('loglog')", stTooManyArgin},
      {"scale('logx')", stUnknownOpt},
      {"scale('loglog/equal')", stUnknownOpt},
      {"scale('Lock')", stUnknownOpt},
      {"scale(1, 2, 3)", stBadArg},
      {"scale([0 1], 2)", stBadArg},
      {"scale([0 1 2])", stBadArg},
      {"scale(1, 'loglog')", stBadArg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g.run(c.line), c.status);
  }
  EXPECT_EQ(graphicsState.scaleFlags, 0);
}

}  // namespace
