// Speed of the eigenvalue, balancing and Fourier kernels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "numeric/balance.h"
#include "numeric/eigen.h"
#include "numeric/fft.h"

namespace {

// An n x n matrix of values in [-1, 1) seeded by n, symmetric when asked.
std::vector<double> randomMatrix(int n, bool symmetric) {
  std::vector<double> a = benchx::randomData(static_cast<size_t>(n) * n, static_cast<unsigned>(n));
  // Copies one triangle over the other and leaves the diagonal alone. For n = 3 this sets a[3] =
  // a[1], a[6] = a[2] and a[7] = a[5].
  if (symmetric)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
  return a;
}

void BM_JacobiEigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const std::vector<double> a0 = randomMatrix(n, true);
  // v is allocated even when no vectors are asked for, so the two variants differ only in the
  // pointer passed to the kernel.
  std::vector<double> a(a0.size()), d(n), v(a0.size()), work(2 * n);
  for (auto _ : state) {
    // The copy is part of the measured time here: 40000 doubles at n = 200, small beside a kernel
    // of cubic cost. The sizes match, so the assignment does not reallocate.
    a = a0;
    benchmark::DoNotOptimize(jacobiEigen(a.data(), n, d.data(), vectors ? v.data() : nullptr, work.data()));
    // Makes the compiler assume that memory is read here, so the writes to the output arrays
    // cannot be dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_JacobiEigen)
    ->ArgsProduct({{100, 200, 400}, {0, 1}})
    ->ArgNames({"n", "vectors"})
    ->Unit(benchmark::kMillisecond);

void BM_EigenvaluesReal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Without symmetry the eigenvalues can be complex, hence the separate re and im arrays.
  const std::vector<double> a0 = randomMatrix(n, false);
  std::vector<double> a(a0.size()), re(n), im(n);
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    a = a0;
    benchmark::DoNotOptimize(eigenvaluesReal(a.data(), n, perm.data(), re.data(), im.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EigenvaluesReal)->Arg(100)->Arg(200)->Arg(400)->ArgName("n")->Unit(benchmark::kMillisecond);

void BM_HessenbergReduce(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = randomMatrix(n, false);
  std::vector<double> a(a0.size());
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    a = a0;
    hessenbergReduce(a.data(), n, perm.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HessenbergReduce)->Arg(100)->Arg(200)->Arg(400)->ArgName("n")->Unit(benchmark::kMillisecond);

void BM_BalanceMatrix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The scaling below multiplies element (i, j) by (1 + i) / (1 + (j * j) % 97). For i = 99 and j
  // = 10 that is 100 / (1 + 3) = 25. The divisor stays within 1 to 97, so it is never zero, and
  // the cast keeps the division in floating point.
  std::vector<double> a0 = randomMatrix(n, false);
  // Rows and columns of very different sizes.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a0[i * n + j] *= static_cast<double>(1 + i) / (1 + j * j % 97);
  std::vector<double> a(a0.size()), scale(n);
  for (auto _ : state) {
    // Starting again from a0 matters: a matrix that is already balanced would give the kernel less
    // to do.
    a = a0;
    balanceMatrix(a.data(), nullptr, n, scale.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BalanceMatrix)->Arg(100)->Arg(200)->Arg(400)->ArgName("n")->Unit(benchmark::kMillisecond);

void fftArgs(benchmark::internal::Benchmark* b) {
  // Six powers of two, each four times the last: 1024, 4096 and so on up to 1048576.
  for (int e = 10; e <= 20; e += 2) b->Arg(1 << e);
  b->Arg(1000);  // not a power of two: the direct sum
  b->ArgName("N");
}

void runFft(benchmark::State& state, bool complexInput) {
  const int N = static_cast<int>(state.range(0));
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> re(N), im(N), reOut(N), imOut(N);
  // Both parts are drawn even for real input, so the real and complex runs transform the same real
  // parts.
  for (int k = 0; k < N; ++k) {
    re[k] = dist(gen);
    im[k] = dist(gen);
  }
  // The results go to arrays of their own, so no input copy is needed and none is timed.
  for (auto _ : state) {
    benchmark::DoNotOptimize(fftTransform(re.data(), complexInput ? im.data() : nullptr, N, 1, reOut.data(),
                                          imOut.data(), N, 1, 0, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_FftComplex(benchmark::State& state) { runFft(state, true); }
void BM_FftReal(benchmark::State& state) { runFft(state, false); }
BENCHMARK(BM_FftComplex)->Apply(fftArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftReal)->Apply(fftArgs)->Unit(benchmark::kMicrosecond);

void BM_FftTwoRealSignals(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  std::mt19937 gen(6);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x1(N), x2(N), re1(N), im1(N), re2(N), im2(N);
  for (int k = 0; k < N; ++k) {
    x1[k] = dist(gen);
    x2[k] = dist(gen);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fftTwoRealSignals(x1.data(), x2.data(), N, 1, re1.data(), im1.data(), re2.data(),
                                               im2.data(), N, 1, 0, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  // One call transforms two signals, so it counts 2N points and its rate can be set beside that of
  // BM_FftReal.
  state.SetItemsProcessed(state.iterations() * 2 * N);
}
// One power of two, 65536, and one length that is not.
BENCHMARK(BM_FftTwoRealSignals)->Arg(1 << 16)->Arg(1000)->ArgName("N")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
