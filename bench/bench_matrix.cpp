// Matrix operators: the product A*B through its handler at n = 100, 250, 500
// and 1000 (and the kernels alone, at every vector width the processor
// has), and the left division A\b through its handler at n = 200 and 500.
// Operands are pushed afresh outside the timed region.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "engine/context.h"
#include "engine/stack.h"
#include "ops/matrix.h"

namespace {

using benchx::randomData;

// An engine whose data stack (an eighth of the block) holds three 1000 x
// 1000 real matrices, shared by the handler benchmarks.
struct Engine : benchx::BenchEngine {
  Engine() : BenchEngine(engineContextSize() + (int64_t(1) << 28)) {
    if (!ctx) std::abort();
  }
  void push(int32_t rows, int32_t cols, const std::vector<double>& v) {
    if (!benchx::pushMatrix(ctx, rows, cols, v)) std::abort();
  }
  void clear() { benchx::clearStacks(ctx); }
};

Engine& engine() {
  static Engine e;
  return e;
}

void BM_Mtimes(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const std::vector<double> A = randomData(size_t(n) * n, 1), B = randomData(size_t(n) * n, 2);
  Engine& e = engine();
  for (auto _ : state) {
    state.PauseTiming();
    e.clear();
    e.push(n, n, A);
    e.push(n, n, B);
    state.ResumeTiming();
    if (opMtimes(e.ctx) != 0) state.SkipWithError("mtimes failed");
  }
  e.clear();
  state.counters["GFlop/s"] = benchmark::Counter(2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Mtimes)->Name("mtimes")->ArgName("n")->Arg(100)->Arg(250)->Arg(500)->Arg(1000)->Unit(
    benchmark::kMillisecond);

// The kernels at a given vector width (lanes 2, 4 or 8; skipped when the
// processor lacks it).
template <bool Complex>
void BM_Kernel(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const int32_t lanes = int32_t(state.range(1));
  if (matMulVectorWidth(lanes) != lanes) {
    matMulVectorWidth(0);
    state.SkipWithError("vector width not available");
    return;
  }
  const size_t planes = Complex ? 2 : 1;
  const std::vector<double> A = randomData(planes * n * n, 3), B = randomData(planes * n * n, 4);
  std::vector<double> C(planes * n * n);
  for (auto _ : state) {
    if (Complex) matMulComplex(n, n, n, A.data(), B.data(), C.data());
    else matMulReal(n, n, n, A.data(), B.data(), C.data());
    benchmark::DoNotOptimize(C.data());
  }
  matMulVectorWidth(0);
  state.counters["GFlop/s"] = benchmark::Counter((Complex ? 8.0 : 2.0) * n * n * n,
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
}
void kernelSizes(benchmark::internal::Benchmark* b) {
  for (int n : {100, 500, 1000})
    for (int lanes : {2, 4, 8}) b->Args({n, lanes});
  b->ArgNames({"n", "lanes"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Kernel<false>)->Name("matMulReal")->Apply(kernelSizes);
BENCHMARK(BM_Kernel<true>)->Name("matMulComplex")->Apply(kernelSizes);

void BM_Mldivide(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  // A diagonally weighted system, so that the pivots stay modest.
  std::vector<double> A = randomData(size_t(n) * n, 5);
  for (int32_t i = 0; i < n; ++i) A[size_t(i) * n + i] += n;
  const std::vector<double> b = randomData(size_t(n), 6);
  Engine& e = engine();
  for (auto _ : state) {
    state.PauseTiming();
    e.clear();
    e.push(n, n, A);
    e.push(n, 1, b);
    state.ResumeTiming();
    if (opMldivide(e.ctx) != 0) state.SkipWithError("mldivide failed");
  }
  e.clear();
}
BENCHMARK(BM_Mldivide)->Name("mldivide A\\b")->ArgName("n")->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
