// Shared set-up of the benchmarks: an engine in a block of its own, random
// inputs from a fixed seed, double operands pushed onto its stack, and the
// timed loop that runs a handler on fresh copies of the operands.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/context.h"
#include "engine/stack.h"
#include "engine/status.h"

namespace benchx {

// A fresh engine in a zeroed block of the given size (64-byte aligned);
// ctx stays null when the block cannot be had or the engine does not start.
struct BenchEngine {
  void* block = nullptr;
  EngineContext* ctx = nullptr;
  explicit BenchEngine(int64_t bytes) {
    block = std::aligned_alloc(64, size_t(bytes));
    if (!block) return;
    std::memset(block, 0, size_t(bytes));
    if (initEngineContext(block, bytes, &ctx) != 0) ctx = nullptr;
  }
  ~BenchEngine() { std::free(block); }
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;
};

// count values uniform in [-1, 1), the same for the same seed.
inline std::vector<double> randomData(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = u(gen);
  return v;
}

// Pushes a real rows x cols double array and answers its elements for the
// caller to fill; nullptr when there is no room.
inline double* pushDoubles(EngineContext* ctx, int32_t rows, int32_t cols) {
  const int32_t dims[2] = {rows, cols};
  double* p = nullptr;
  if (pushNewDoubleArray(ctx, 2, dims, &p, nullptr) != stOk) return nullptr;
  return p;
}

// Pushes a real rows x cols matrix holding v (column-major); false when
// there is no room.
inline bool pushMatrix(EngineContext* ctx, int32_t rows, int32_t cols, const std::vector<double>& v) {
  double* p = pushDoubles(ctx, rows, cols);
  if (!p) return false;
  std::memcpy(p, v.data(), v.size() * sizeof(double));
  return true;
}

// Empties both stacks.
inline void clearStacks(EngineContext* ctx) {
  ctx->descUsed = 0;
  ctx->dataTop = 0;
}

// The timed loop of a handler that consumes its operands: each iteration
// copies the top `operands` values (timer paused), times handler(ctx), then
// drops the `results` values it left (timer paused). The originals stay
// beneath for the next iteration. Skips with an error when a copy finds no
// room or the handler answers a status other than stOk.
template <typename Handler>
void timeOnCopies(benchmark::State& state, EngineContext* ctx, int32_t operands, int32_t results, Handler handler) {
  for (auto _ : state) {
    state.PauseTiming();
    if (pickValues(ctx, 0, operands) != stOk) {
      state.SkipWithError("no room for the operand copies");
      break;
    }
    state.ResumeTiming();
    const int32_t st = handler(ctx);
    state.PauseTiming();
    if (st != stOk) {
      state.SkipWithError("handler failed");
      break;
    }
    dropValues(ctx, 0, results);
    state.ResumeTiming();
  }
}

}  // namespace benchx
