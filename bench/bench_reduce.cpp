// Reductions through their handlers: sum and cumsum of 10^7 doubles, as a
// row (each line the whole array, summed in order) and as a 10^4 x 10^3
// matrix along dimension 1 (10^3 lines walked together). Each iteration
// times one call of the handler on a fresh copy of the operand (made with
// the timer paused); sum's own work includes pushing its result and
// removing the operand beneath it, cumsum works in place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/context.h"
#include "engine/stack.h"
#include "ops/reduce.h"

namespace {

constexpr int32_t kElements = 10000000;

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
};

// The data stack is an eighth of the block: room for the operand of 10^7
// doubles (80 MB), its copy and the result.
constexpr int64_t kBlockBytes = int64_t(1536) << 20;

bool pushOperand(EngineContext* ctx, int32_t rows, int32_t cols) {
  const int32_t dims[2] = {rows, cols};
  double* p;
  if (pushNewDoubleArray(ctx, 2, dims, &p, nullptr) != 0) return false;
  for (int64_t i = 0; i < int64_t(rows) * cols; ++i) p[i] = double(i % 1000) * 0.25 - 100.0;
  return true;
}

// selector 's' (sum) or 'c' (cumsum).
void runReduction(benchmark::State& state, int32_t selector, int32_t rows) {
  BenchEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  const int32_t cols = kElements / rows;
  if (!ctx || !pushOperand(ctx, rows, cols)) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (pickValues(ctx, 0, 1) != 0) {
      state.SkipWithError("no room for the operand copy");
      break;
    }
    state.ResumeTiming();
    int32_t st = selector == 's' ? opSumProdMean(ctx, 's', 1) : opCumulative(ctx, 0, 1);
    state.PauseTiming();
    if (st != 0) {
      state.SkipWithError("handler failed");
      break;
    }
    dropValues(ctx, 0, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kElements));
}

void BM_SumRow(benchmark::State& s) { runReduction(s, 's', 1); }
void BM_SumColumns(benchmark::State& s) { runReduction(s, 's', 10000); }
void BM_CumsumRow(benchmark::State& s) { runReduction(s, 'c', 1); }
void BM_CumsumColumns(benchmark::State& s) { runReduction(s, 'c', 10000); }

}  // namespace

BENCHMARK(BM_SumRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumsumRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumsumColumns)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
