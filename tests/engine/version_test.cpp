/*
 * Pins the engine's version text and its address across calls.
 */
#include <gtest/gtest.h>

#include "engine/context.h"

TEST(EngineVersion, SameTextEveryCall) {
  const char* a = engineVersionText();
  EXPECT_STREQ(a, "ORV 4.5.1");
  // Compares pointers, not characters.
  EXPECT_EQ(a, engineVersionText());
}
