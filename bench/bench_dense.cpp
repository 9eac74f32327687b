// Dense kernels: solvers and determinants at n = 100, 200, 400, inverses up
// to n = 1000; the Shell sorts at 10^5 and 10^6 elements. Inputs are copied afresh outside the
// timed region, since every kernel destroys or reorders them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_engine.h"
#include "numeric/det.h"
#include "numeric/solve.h"
#include "numeric/sort.h"

namespace {

using benchx::randomData;

// Left or right division, real or complex, with m right-hand sides
// (m = 0 stands for m = n, the inverse).
template <bool Complex, bool Left>
void BM_Divide(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t m = state.range(1) == 0 ? n : static_cast<int32_t>(state.range(1));
  // A complex operand takes two doubles an element: n = 200 with m = 1 gives A 80000 doubles and B
  // 400. As planes is a size_t, the products below are formed in size_t too.
  const size_t planes = Complex ? 2 : 1;
  const std::vector<double> A0 = randomData(planes * n * n, 1);
  const std::vector<double> B0 = randomData(planes * n * m, 2);
  // The working copies are allocated once, so the loop itself allocates nothing and the paused
  // part is only the two memcpy calls.
  std::vector<double> A(A0.size()), B(B0.size());
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), A0.data(), A0.size() * sizeof(double));
    std::memcpy(B.data(), B0.data(), B0.size() * sizeof(double));
    state.ResumeTiming();
    // Complex and Left are template constants, so the choice costs nothing inside the timed
    // region. It is a plain if, so all four calls must compile in each instantiation.
    if (Complex) {
      if (Left) leftDivideComplex(A.data(), B.data(), n, m, perm.data());
      else rightDivideComplex(A.data(), B.data(), n, m, perm.data());
    } else {
      if (Left) leftDivideReal(A.data(), B.data(), n, m, perm.data(), 0);
      else rightDivideReal(A.data(), B.data(), n, m, perm.data());
    }
    // The solution is left in B; passing its pointer on makes the compiler treat the buffer as
    // used.
    benchmark::DoNotOptimize(B.data());
  }
}

// With withInverse each n is registered twice, as {n, 1} and {n, 0}, which makes six runs; without
// it there are three.
void sizes(benchmark::internal::Benchmark* b, bool withInverse) {
  for (int n : {100, 200, 400}) {
    b->Args({n, 1});
    if (withInverse) b->Args({n, 0});
  }
  b->ArgNames({"n", "m"})->Unit(benchmark::kMicrosecond);
}
void solverSizes(benchmark::internal::Benchmark* b) { sizes(b, true); }
void oneRhs(benchmark::internal::Benchmark* b) { sizes(b, false); }

BENCHMARK(BM_Divide<false, true>)->Name("leftDivideReal")->Apply(solverSizes);
BENCHMARK(BM_Divide<false, false>)->Name("rightDivideReal")->Apply(solverSizes);
BENCHMARK(BM_Divide<true, true>)->Name("leftDivideComplex")->Apply(solverSizes);
BENCHMARK(BM_Divide<true, false>)->Name("rightDivideComplex")->Apply(oneRhs);

template <bool Complex>
void BM_Determinant(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  // This product is formed in int32_t. At n = 400 the complex case gives 320000, but it would
  // overflow from n = 32768 on, so much larger sizes need a cast first.
  const std::vector<double> A0 = randomData((Complex ? 2 : 1) * n * n, 3);
  std::vector<double> A(A0.size());
  std::vector<int32_t> perm(n);
  // The real kernel is not given di, which then stays 0.
  double dr = 0, di = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), A0.data(), A0.size() * sizeof(double));
    state.ResumeTiming();
    // The imaginary plane follows the real one in the same buffer: at n = 100 it starts at element
    // 10000.
    if (Complex) determinantComplex(A.data(), A.data() + size_t(n) * n, &dr, &di, n, perm.data());
    else determinantReal(A.data(), &dr, n, perm.data());
    benchmark::DoNotOptimize(dr);
    benchmark::DoNotOptimize(di);
  }
}
BENCHMARK(BM_Determinant<false>)
    ->Name("determinantReal")
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->ArgName("n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Determinant<true>)
    ->Name("determinantComplex")
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->ArgName("n")
    ->Unit(benchmark::kMicrosecond);

// The inverse, which works in scratch of A's size and leaves its result in A.
template <bool Complex>
void BM_Invert(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<double> A0 = randomData((Complex ? 2 : 1) * n * n, 4);
  // W has both planes in the complex case, as A has. It is not refilled between iterations, so
  // each inverse starts with what the last one left there.
  std::vector<double> A(A0.size()), W(A0.size());
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), A0.data(), A0.size() * sizeof(double));
    state.ResumeTiming();
    if (Complex) invertComplex(A.data(), W.data(), n, perm.data());
    else invertReal(A.data(), W.data(), n, perm.data());
    benchmark::DoNotOptimize(A.data());
  }
}
BENCHMARK(BM_Invert<false>)
    ->Name("invertReal")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->ArgName("n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invert<true>)->Name("invertComplex")->Arg(100)->Arg(400)->ArgName("n")->Unit(benchmark::kMicrosecond);

// Picks the sort kernel that BM_Sort runs; as a template argument it is settled at compile time.
enum SortKind { kDoubles, kWithIndex, kByKeys, kPermutation };

// Receives positions, not values, and looks both up in the array behind context. With v = {0.5,
// -0.2}, comparing 0 with 1 gives 1. A NaN would compare equal to everything, but randomData
// produces none.
int32_t compareDoubles(int32_t a, int32_t b, void* context) {
  const double* v = static_cast<const double*>(context);
  return v[a] < v[b] ? -1 : v[a] > v[b] ? 1 : 0;
}

template <SortKind Kind>
void BM_Sort(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<double> x0 = randomData(n, 4);
  // Only the kByKeys case hands re and im to its kernel; they start as zeros.
  std::vector<double> x(n), idx(n), re(n), im(n);
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(x.data(), x0.data(), n * sizeof(double));
    // The index must go back to 0..n-1 along with the values, or a run would start from the order
    // the previous one left.
    for (int32_t k = 0; k < n; ++k) idx[k] = k;
    state.ResumeTiming();
    switch (Kind) {
      case kDoubles: shellSortDoubles(x.data(), n, 1, 0); break;
      case kWithIndex: shellSortDoublesWithIndex(x.data(), idx.data(), n, 1, 0); break;
      case kByKeys: shellSortByKeys(x.data(), re.data(), im.data(), idx.data(), n, 1, 0); break;
      // x travels as the context pointer that compareDoubles casts back to doubles, so its
      // elements must stay double.
      case kPermutation: shellSortPermutation(n, compareDoubles, perm.data(), x.data(), 0); break;
    }
    benchmark::DoNotOptimize(x.data());
    // The permutation sort delivers its result in perm, the others in x, so both are kept alive
    // whatever the Kind.
    benchmark::DoNotOptimize(perm.data());
  }
}
BENCHMARK(BM_Sort<kDoubles>)
    ->Name("shellSortDoubles")
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("n")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort<kWithIndex>)
    ->Name("shellSortDoublesWithIndex")
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("n")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort<kByKeys>)
    ->Name("shellSortByKeys")
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("n")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort<kPermutation>)
    ->Name("shellSortPermutation")
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("n")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
