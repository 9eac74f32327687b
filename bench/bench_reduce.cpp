// Reductions through their handlers: sum and cumsum of 10^7 doubles, as a
// row (each line the whole array, summed in order) and as a 10^4 x 10^3
// matrix along dimension 1 (10^3 lines walked together). Each iteration
// times one call of the handler on a fresh copy of the operand (made with
// the timer paused); sum's own work includes pushing its result and
// removing the operand beneath it, cumsum works in place.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_engine.h"
#include "engine/context.h"
#include "engine/stack.h"
#include "ops/reduce.h"

namespace {

constexpr int32_t kElements = 10000000;

// The data stack is an eighth of the block: room for the operand of 10^7
// doubles (80 MB), its copy and the result.
constexpr int64_t kBlockBytes = int64_t(1536) << 20;

bool pushOperand(EngineContext* ctx, int32_t rows, int32_t cols) {
  double* p = benchx::pushDoubles(ctx, rows, cols);
  if (!p) return false;
  for (int64_t i = 0; i < int64_t(rows) * cols; ++i) p[i] = double(i % 1000) * 0.25 - 100.0;
  return true;
}

// selector 's' (sum) or 'c' (cumsum).
void runReduction(benchmark::State& state, int32_t selector, int32_t rows) {
  benchx::BenchEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  const int32_t cols = kElements / rows;
  if (!ctx || !pushOperand(ctx, rows, cols)) {
    state.SkipWithError("engine setup failed");
    return;
  }
  benchx::timeOnCopies(state, ctx, 1, 1, [selector](EngineContext* x) {
    return selector == 's' ? opSumProdMean(x, 's', 1) : opCumulative(x, 0, 1);
  });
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
