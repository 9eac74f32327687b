// Concatenation in a loop, the way programs grow a row:
//
//   x = []; for k = 1:N, x = [x k]; end
//
// BM_ConcatLoopCommandLine types that line into a fresh engine's command
// line (compiled and run by the virtual machine, as the host runs a typed
// line: executeCommandLine, then runCode while it answers "suspended"), so
// each step includes fetching x (a copy onto the stack), the horzcat and the
// store back into the variable. BM_HorzcatHandlerLoop calls the horzcat
// handler alone N times on the growing row left on the stack, the join that
// only rewrites the descriptor of a real row. Items are loop steps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_engine.h"
#include "compiler/entry.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/vm.h"
#include "ops/arrays.h"

namespace {

// An engine set up as the host sets one up for typed lines.
struct LineEngine : benchx::BenchEngine {
  explicit LineEngine(int64_t bytes) : BenchEngine(bytes) {
    if (!ctx) return;
    setCompileOptions(ctx, 4, false);
    initBaseWorkspace(ctx);
  }
};

// 64 MB: an 8 MB data stack and a 24 MB variable heap, room for rows of
// 10^5 doubles and their copies.
constexpr int64_t kBlockBytes = int64_t(64) << 20;

// Runs one typed line to its end; 0 or the status it ended with.
int32_t typeLine(EngineContext* ctx, const std::string& line) {
  int32_t st = executeCommandLine(ctx, line.data(), int32_t(line.size()), true);
  while (st == stSuspended) st = runCode(ctx, 1);
  if (st != stOk) unwindFrames(ctx, 0);
  return st;
}

void BM_ConcatLoopCommandLine(benchmark::State& state) {
  const int64_t n = state.range(0);
  LineEngine e(kBlockBytes);
  if (!e.ctx) {
    state.SkipWithError("engine setup failed");
    return;
  }
  const std::string line = "x = []; for k = 1:" + std::to_string(n) + ", x = [x k]; end";
  // Once untimed: the loop builds the row 1:N.
  const std::string check = "if size(x, 2) ~= " + std::to_string(n) + " || x(end) ~= " + std::to_string(n) +
                            ", error('wrong row'), end";
  if (typeLine(e.ctx, line) != stOk || typeLine(e.ctx, check) != stOk) {
    state.SkipWithError("the loop did not build its row");
    return;
  }
  for (auto _ : state) {
    if (typeLine(e.ctx, line) != stOk) {
      state.SkipWithError("the loop failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_HorzcatHandlerLoop(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  LineEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  if (!ctx) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    if (pushEmpty(ctx) != stOk) {
      state.SkipWithError("no room");
      break;
    }
    for (int32_t k = 1; k <= n; ++k) {
      if (pushRealScalar(ctx, double(k)) != stOk || opHorzcat(ctx) != stOk) {
        state.SkipWithError("horzcat failed");
        break;
      }
    }
    state.PauseTiming();
    dropValues(ctx, 0, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_ConcatLoopCommandLine)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HorzcatHandlerLoop)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
