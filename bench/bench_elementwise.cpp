// Element-wise arithmetic through its handler: plus and times on 10^6
// doubles and on 10^6 int32 elements, array with array and array with
// scalar. Each iteration times one call of the handler on fresh copies of
// the operands (the copies are made with the timer paused); the handler's
// own work includes pushing the result and removing the operands beneath it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_engine.h"
#include "engine/context.h"
#include "engine/stack.h"
#include "ops/arith.h"

namespace {

constexpr int32_t kElements = 1000000;

// The data stack is an eighth of the block: room for two operands of 10^6
// doubles, their copies and the result.
constexpr int64_t kBlockBytes = int64_t(512) << 20;

enum OperandKind { kDouble, kInt32 };

bool pushOperand(EngineContext* ctx, OperandKind kind, int32_t n, int32_t scale) {
  if (kind == kDouble) {
    double* p = benchx::pushDoubles(ctx, 1, n);
    if (!p) return false;
    for (int32_t i = 0; i < n; ++i) p[i] = scale * (i % 1000) + 0.5;
  } else {
    const int32_t dims[2] = {1, n};
    void* p;
    if (pushNewTypedArray(ctx, 2, dims, 4, 0, &p) != 0) return false;
    auto* q = static_cast<int32_t*>(p);
    for (int32_t i = 0; i < n; ++i) q[i] = scale * (i % 1000) - 17;
  }
  return true;
}

void runElementwise(benchmark::State& state, OperandKind kind, int32_t selector, bool scalarB) {
  benchx::BenchEngine e(kBlockBytes);
  EngineContext* ctx = e.ctx;
  if (!ctx || !pushOperand(ctx, kind, kElements, 3) || !pushOperand(ctx, kind, scalarB ? 1 : kElements, 7)) {
    state.SkipWithError("engine setup failed");
    return;
  }
  benchx::timeOnCopies(state, ctx, 2, 1, [selector](EngineContext* x) { return elementwiseBinaryOp(x, selector); });
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_PlusDouble(benchmark::State& s) { runElementwise(s, kDouble, '+', false); }
void BM_TimesDouble(benchmark::State& s) { runElementwise(s, kDouble, '*', false); }
void BM_PlusDoubleScalar(benchmark::State& s) { runElementwise(s, kDouble, '+', true); }
void BM_TimesDoubleScalar(benchmark::State& s) { runElementwise(s, kDouble, '*', true); }
void BM_PlusInt32(benchmark::State& s) { runElementwise(s, kInt32, '+', false); }
void BM_TimesInt32(benchmark::State& s) { runElementwise(s, kInt32, '*', false); }
void BM_PlusInt32Scalar(benchmark::State& s) { runElementwise(s, kInt32, '+', true); }
void BM_TimesInt32Scalar(benchmark::State& s) { runElementwise(s, kInt32, '*', true); }

}  // namespace

BENCHMARK(BM_PlusDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimesDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlusDoubleScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimesDoubleScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlusInt32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimesInt32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlusInt32Scalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimesInt32Scalar)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
