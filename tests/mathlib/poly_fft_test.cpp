// The break key stops a long direct transform: fft of a vector of prime
// length polls once per output element, answers halted (221) and leaves the
// stack with its argument only.
#include <gtest/gtest.h>

#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/matrix.h"
#include "tests/engine/engine_fixture.h"

namespace {

TEST(FftBuiltin, BreakStopsTheDirectTransform) {
  EngineBlock block(int64_t(4) << 20);
  EngineContext* ctx = block.ctx;
  ASSERT_NE(ctx, nullptr);
  int polls = 0;
  setAbortPoll(
      ctx, [](void* arg) { return ++*static_cast<int*>(arg) >= 100; }, &polls);
  for (const bool complex : {false, true}) {
    polls = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(pushNewMatrix(ctx, 2, 1009, &re, complex ? &im : nullptr), stOk);
    for (int k = 0; k < 2 * 1009; ++k) {
      re[k] = k % 7;
      if (im) im[k] = k % 3;
    }
    ASSERT_EQ(pushEmpty(ctx), stOk);
    ASSERT_EQ(pushRealScalar(ctx, 2), stOk);
    const int32_t before = ctx->descUsed;
    EXPECT_EQ(mathlib::fftBuiltin(ctx, 3, 1, 'f'), stHalted);
    EXPECT_EQ(polls, 100);
    EXPECT_EQ(ctx->descUsed, before - 6);  // n and dim popped, x left alone
    int32_t m = 0, n = 0;
    EXPECT_EQ(getPlainMatrix(ctx, 0, &m, &n, &re, &im), stOk);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(n, 1009);
    EXPECT_EQ(re[8], 1.0);
    dropValues(ctx, 0, 1);
  }
}

}  // namespace
