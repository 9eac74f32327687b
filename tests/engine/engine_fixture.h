// A fresh engine in a block of its own, for the engine-level tests, and the
// shared pushers of test values (value_pushers.h).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/context.h"
#include "engine/stack.h"
#include "tests/engine/value_pushers.h"

struct EngineBlock {
  void* block = nullptr;
  EngineContext* ctx = nullptr;
  int32_t status = -1;

  // `areaBytes` is the size of the block behind the context record.
  explicit EngineBlock(int64_t areaBytes) {
    int64_t size = engineContextSize() + areaBytes;
    block = std::aligned_alloc(16, size_t((size + 15) & ~int64_t(15)));
    std::memset(block, 0xA5, size_t(size));  // no field may rely on a zeroed block
    status = initEngineContext(block, size, &ctx);
  }
  ~EngineBlock() { std::free(block); }
  EngineBlock(const EngineBlock&) = delete;
  EngineBlock& operator=(const EngineBlock&) = delete;
};

// The real scalar at a depth, for compact checks of stack order.
inline double scalarAt(EngineContext* ctx, int32_t depth) {
  double x = -1;
  EXPECT_EQ(getRealScalar(ctx, depth, &x), 0);
  return x;
}

// Top values as scalars, deepest first.
inline std::vector<double> topScalars(EngineContext* ctx, int32_t n) {
  std::vector<double> v;
  for (int32_t d = n - 1; d >= 0; --d) v.push_back(scalarAt(ctx, d));
  return v;
}
