// sort through its handler on 10^6 doubles: one output and [s, i], random
// values and values already in order, and unique of the same random values.
// Each iteration sorts a fresh copy of the operand (copied with the timer
// paused); the handler's own work includes the index array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/context.h"
#include "engine/stack.h"
#include "ops/sortfind.h"

namespace {

constexpr int32_t kElements = 1000000;
constexpr int64_t kBlockBytes = int64_t(256) << 20;

struct BenchEngine {
  void* block = nullptr;
  EngineContext* ctx = nullptr;
  explicit BenchEngine(int64_t bytes) {
    block = std::aligned_alloc(64, size_t(bytes));
    std::memset(block, 0, size_t(bytes));
    if (initEngineContext(block, bytes, &ctx) != 0) ctx = nullptr;
  }
  ~BenchEngine() { std::free(block); }
};

enum Order { kRandom, kAscending };

// The source row (kept at the bottom of the stack) and, above it, the copy
// that one iteration sorts.
bool pushSource(EngineContext* ctx, Order order) {
  const int32_t dims[2] = {1, kElements};
  double* p;
  if (pushNewDoubleArray(ctx, 2, dims, &p, nullptr) != 0) return false;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t i = 0; i < kElements; ++i) p[i] = order == kRandom ? u(rng) : double(i);
  return true;
}

bool pushCopy(EngineContext* ctx) { return pickValues(ctx, 0, 1) == 0; }

void runSort(benchmark::State& state, Order order, int32_t outputs, bool unique) {
  BenchEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  if (!ctx || !pushSource(ctx, order)) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (!pushCopy(ctx)) {
      state.SkipWithError("copy failed");
      return;
    }
    state.ResumeTiming();
    const int32_t st = unique ? opUnique(ctx) : opSort(ctx, 1, outputs);
    state.PauseTiming();
    if (st != 0) {
      state.SkipWithError("handler failed");
      return;
    }
    dropValues(ctx, 0, unique ? 1 : outputs);
    state.ResumeTiming();
  }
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
