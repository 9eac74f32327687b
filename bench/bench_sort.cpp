// sort through its handler on 10^6 doubles: one output and [s, i], random
// values and values already in order, and unique of the same random values.
// Each iteration sorts a fresh copy of the operand (copied with the timer
// paused); the handler's own work includes the index array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/bench_engine.h"
#include "engine/context.h"
#include "engine/stack.h"
#include "ops/sortfind.h"

namespace {

constexpr int32_t kElements = 1000000;
constexpr int64_t kBlockBytes = int64_t(256) << 20;

enum Order { kRandom, kAscending };

// The source row, kept at the bottom of the stack; each iteration sorts a
// copy of it.
bool pushSource(EngineContext* ctx, Order order) {
  double* p = benchx::pushDoubles(ctx, 1, kElements);
  if (!p) return false;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t i = 0; i < kElements; ++i) p[i] = order == kRandom ? u(rng) : double(i);
  return true;
}

void runSort(benchmark::State& state, Order order, int32_t outputs, bool unique) {
  benchx::BenchEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  if (!ctx || !pushSource(ctx, order)) {
    state.SkipWithError("engine setup failed");
    return;
  }
  benchx::timeOnCopies(state, ctx, 1, unique ? 1 : outputs, [unique, outputs](EngineContext* x) {
    return unique ? opUnique(x) : opSort(x, 1, outputs);
  });
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_SortRandom(benchmark::State& s) { runSort(s, kRandom, 1, false); }
void BM_SortRandomWithIndex(benchmark::State& s) { runSort(s, kRandom, 2, false); }
void BM_SortAscending(benchmark::State& s) { runSort(s, kAscending, 1, false); }
void BM_UniqueRandom(benchmark::State& s) { runSort(s, kRandom, 1, true); }

BENCHMARK(BM_SortRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRandomWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAscending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueRandom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
