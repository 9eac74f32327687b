/*
 * Checks the FFT kernels in two ways: by tolerance against a defining sum in long double, and bit
 * for bit against plain reference loops that repeat the same arithmetic in a fixed order. Most
 * cases go through one wrapper, which hands fftTransform output buffers one element longer than
 * the transform and prefilled with a sentinel, so that overruns and unwritten elements show up.
 * Powers of two exercise the radix-2 path and other lengths the direct sum. The cancellation test
 * uses a counter with static state, so a new counter must be built just before each call that is
 * to be counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numeric/fft.h"
#include "tests/numeric/numeric_fixture.h"

namespace {

using namespace numfix;

using cd = std::complex<double>;
// Exactly representable in binary, so an untouched element can be tested with plain equality.
const double kSentinel = -777.25;


// A fixed seed gives the same vector on each call, so a failure can be repeated; values lie in
// [-1, 1), which the absolute tolerances below rely on.
std::vector<double> randomVector(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = dist(gen);
  return v;
}

// The defining sum in long double with directly computed twiddles.
std::vector<cd> naiveDft(const std::vector<double>& re, const std::vector<double>* im, int nIn, int N,
                         bool inverse) {
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> c(N), s(N);
  for (int m = 0; m < N; ++m) {
    const long double ang = (inverse ? 2 : -2) * pi * m / N;
    c[m] = cosl(ang);
    s[m] = sinl(ang);
  }
  std::vector<cd> out(N);
  for (int k = 0; k < N; ++k) {
    long double sr = 0, si = 0;
    // Input beyond N is dropped and input shorter than N counts as zero-padded, because the
    // missing terms add nothing.
    for (int j = 0; j < nIn && j < N; ++j) {
      // Twiddles repeat with period N, so j*k is reduced to a table index: N = 8, j = 3, k = 5
      // gives 15 % 8 = 7. The product is formed in 64 bits because it would overflow an int for
      // large N.
      const int m = static_cast<int>((static_cast<int64_t>(j) * k) % N);
      const long double xr = re[j], xi = im ? (*im)[j] : 0.0L;
      sr += xr * c[m] - xi * s[m];
      si += xr * s[m] + xi * c[m];
    }
    // Only the inverse carries the 1/N factor, so a forward transform followed by an inverse gives
    // the input back.
    if (inverse) {
      sr /= N;
      si /= N;
    }
    out[k] = cd(static_cast<double>(sr), static_cast<double>(si));
  }
  return out;
}

struct FftOut {
  std::vector<double> re, im;
  bool ok = false;
};

// Runs one transform with stride 1 on both sides; a null im selects real input. The buffers hold N
// + 1 elements, so element N must still be the sentinel afterwards, and even N = 0 leaves one
// element to look at.
FftOut transform(const std::vector<double>& re, const std::vector<double>* im, int nIn, int N, bool inverse,
                 FftCancel cancel = nullptr, void* cancelData = nullptr) {
  FftOut o;
  o.re.assign(N + 1, kSentinel);
  o.im.assign(N + 1, kSentinel);
  o.ok = fftTransform(re.data(), im ? im->data() : nullptr, nIn, 1, o.re.data(), o.im.data(), N, 1, inverse, cancel,
                      cancelData);
  return o;
}

// Compares want.size() elements only, so the extra sentinel element is left to the caller.
void expectNear(const FftOut& o, const std::vector<cd>& want, double tol, const char* what) {
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(o.re[k], want[k].real(), tol) << what << " k=" << k;
    EXPECT_NEAR(o.im[k], want[k].imag(), tol) << what << " k=" << k;
  }
}

TEST(FftTransform, LengthZeroAndOne) {
  const std::vector<double> x = {3.5, 9.0}, y = {-1.25, 4.0};
  // Length zero counts as success but writes nothing, not even element 0.
  FftOut z = transform(x, &y, 2, 0, false);
  EXPECT_TRUE(z.ok);
  EXPECT_EQ(z.re[0], kSentinel);
  EXPECT_EQ(z.im[0], kSentinel);
  // At N = 1 the output is the first sample in both directions, since 1/N is 1. The second sample
  // is truncated away, and with no input at all the result is zero.
  for (int inv : {0, 1}) {
    FftOut c = transform(x, &y, 2, 1, inv);
    EXPECT_EQ(c.re[0], 3.5);
    EXPECT_EQ(c.im[0], -1.25);
    EXPECT_EQ(c.re[1], kSentinel);
    FftOut r = transform(x, nullptr, 2, 1, inv);
    EXPECT_EQ(r.re[0], 3.5);
    EXPECT_EQ(r.im[0], 0.0);
    FftOut e = transform(x, nullptr, 0, 1, inv);
    EXPECT_EQ(e.re[0], 0.0);
    EXPECT_EQ(e.im[0], 0.0);
  }
}

TEST(FftTransform, OneTwoThreeFour) {
  const std::vector<double> x = {1, 2, 3, 4}, zero(4, 0.0);
  // For k = 1 the forward sum is 1 - 2i - 3 + 4i = -2 + 2i; the inverse conjugates the twiddles
  // and divides by 4, giving -0.5 - 0.5i.
  const std::vector<cd> fwd = {{10, 0}, {-2, 2}, {-2, 0}, {-2, -2}};
  const std::vector<cd> inv = {{2.5, 0}, {-0.5, -0.5}, {-0.5, 0}, {-0.5, 0.5}};
  expectNear(transform(x, nullptr, 4, 4, false), fwd, 1e-15, "real forward");
  expectNear(transform(x, &zero, 4, 4, false), fwd, 1e-15, "complex forward");
  expectNear(transform(x, nullptr, 4, 4, true), inv, 1e-15, "real inverse");
  expectNear(transform(x, &zero, 4, 4, true), inv, 1e-15, "complex inverse");
  // Exact where no rounding is involved.
  FftOut r = transform(x, nullptr, 4, 4, false);
  EXPECT_EQ(r.re[0], 10.0);
  EXPECT_EQ(r.re[2], -2.0);
  EXPECT_EQ(r.im[0], 0.0);
  EXPECT_EQ(r.im[2], 0.0);
}

TEST(FftTransform, PaddingAndTruncation) {
  const std::vector<double> x = {1, -2, 0.5, 7, 3, 3, 3, 3};
  const std::vector<double> padded = {1, -2, 0.5, 0}, cut = {1, -2, 0.5, 7};
  for (int inv : {0, 1}) {
    // N = 4 takes the radix-2 path and N = 6 the direct sum, so both have to pad and truncate
    // alike.
    for (int N : {4, 6}) {
      std::vector<double> p = padded, c = cut;
      p.resize(N, 0.0);
      c.resize(N, 0.0);
      // At N = 6 truncation keeps six samples of x, so the zero-extended four-sample vector would
      // be the wrong reference.
      if (N == 6) c = {1, -2, 0.5, 7, 3, 3};
      FftOut a = transform(x, nullptr, 3, N, inv), b = transform(p, nullptr, N, N, inv);
      FftOut t = transform(x, nullptr, 8, N, inv), u = transform(c, nullptr, N, N, inv);
      for (int k = 0; k < N; ++k) {
        // Bits are compared rather than values, which also tells 0.0 from -0.0.
        EXPECT_EQ(bits(a.re[k]), bits(b.re[k])) << N << " " << k;
        EXPECT_EQ(bits(a.im[k]), bits(b.im[k])) << N << " " << k;
        EXPECT_EQ(bits(t.re[k]), bits(u.re[k])) << N << " " << k;
        EXPECT_EQ(bits(t.im[k]), bits(u.im[k])) << N << " " << k;
      }
      EXPECT_EQ(a.re[N], kSentinel);
    }
  }
}

// The direct sum as the algorithm states it, one element at a time.
std::vector<cd> directReference(const std::vector<double>& re, const std::vector<double>* im, int nIn, int N,
                                bool inverse) {
  const double invN = 1.0 / N;
  // The kernel must form its step angle in the same way, as 1/N times the constant; dividing the
  // constant by N could round differently and break the bit comparison.
  const double cs = std::cos(invN * 6.283185307179586);
  const double sn = inverse ? std::sin(invN * 6.283185307179586) : std::sin(invN * -6.283185307179586);
  const double scale = inverse ? invN : 1.0;
  std::vector<cd> out(N);
  double Wr = 1, Wi = 0;
  // Real input needs only the elements 0 to N/2: N = 6 computes 4 of them and N = 7 also 4.
  const int count = im ? N : (N + 2) / 2;
  for (int k = 0; k < count; ++k) {
    // z runs through the powers of W by repeated multiplication, starting again at 1 for each k.
    // Its rounding error grows along j, and the kernel has to accumulate the same error to match.
    double xr = 0, xi = 0, zr = 1, zi = 0;
    for (int j = 0; j < nIn; ++j) {
      const double a = re[j], b = im ? (*im)[j] : 0.0;
      if (im) {
        xr = xr + (a * zr - b * zi);
        xi = xi + (a * zi + b * zr);
      } else {
        xr = xr + a * zr;
        xi = xi + a * zi;
      }
      const double nr = zr * Wr - zi * Wi, ni = zr * Wi + zi * Wr;
      zr = nr;
      zi = ni;
    }
    out[k] = cd(xr * scale, xi * scale);
    // W moves on to the next k by one multiplication with the base step, after its last use for
    // this element.
    const double nr = Wr * cs - Wi * sn, ni = Wr * sn + Wi * cs;
    Wr = nr;
    Wi = ni;
  }
  // The remaining elements are conjugates of computed ones: for N = 6, out[4] comes from out[2]
  // and out[5] from out[1].
  for (int k = count; k < N; ++k) out[k] = std::conj(out[N - k]);
  return out;
}

TEST(FftTransform, DirectSumTwiddlesByRepeatedMultiplication) {
  for (int N : {3, 5, 6, 7, 12, 13, 100}) {
    const std::vector<double> re = randomVector(N, N), im = randomVector(N, 1000 + N);
    for (int inv : {0, 1}) {
      for (bool complexInput : {false, true}) {
        const std::vector<double>* pim = complexInput ? &im : nullptr;
        // One sample fewer than N, so the direct sum is also checked on short input.
        const int nIn = N - 1;
        FftOut o = transform(re, pim, nIn, N, inv);
        EXPECT_TRUE(o.ok);
        const std::vector<cd> want = directReference(re, pim, nIn, N, inv);
        for (int k = 0; k < N; ++k) {
          EXPECT_EQ(bits(o.re[k]), bits(want[k].real())) << N << " " << k;
          EXPECT_EQ(bits(o.im[k]), bits(want[k].imag())) << N << " " << k;
        }
        EXPECT_EQ(o.re[N], kSentinel);
      }
    }
  }
}

TEST(FftTransform, SixPointRealInputMirrorsTheUpperHalf) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  FftOut o = transform(x, nullptr, 6, 6, false);
  EXPECT_EQ(bits(o.re[4]), bits(o.re[2]));
  EXPECT_EQ(bits(o.im[4]), bits(-o.im[2]));
  EXPECT_EQ(bits(o.re[5]), bits(o.re[1]));
  EXPECT_EQ(bits(o.im[5]), bits(-o.im[1]));
  expectNear(o, naiveDft(x, nullptr, 6, 6, false), 1e-13, "N=6");
}

// The butterfly stages in their plain order: twiddle index outside, blocks
// inside, on a complex input.
std::vector<cd> radix2Reference(const std::vector<double>& re, const std::vector<double>& im, int N, bool inverse) {
  std::vector<double> xr(N), xi(N);
  int bitsN = 0;
  while ((1 << bitsN) < N) ++bitsN;
  // The inverse scale goes onto the input while it is loaded, not onto the result; for a power of
  // two 1/N is exact.
  const double scale = inverse ? 1.0 / N : 1.0;
  for (int i = 0; i < N; ++i) {
    int r = 0;
    // Reverses the low bitsN bits of i: for N = 8, i = 3 (011) gives r = 1, 2 + 1 = 3, then 6
    // (110).
    for (int b = 0; b < bitsN; ++b) r = 2 * r + ((i >> b) & 1);
    xr[i] = re[r] * scale;
    xi[i] = im[r] * scale;
  }
  for (int m = 2; m <= N; m *= 2) {
    const double th = 6.283185307179586 / m;
    const double wmr = std::cos(th), wmi = inverse ? std::sin(th) : -std::sin(th);
    double wr = 1, wi = 0;
    // w is the j-th power of the stage's root, built by repeated multiplication. Every block of
    // the stage uses the same w, so the order in which blocks are visited cannot alter a result.
    for (int j = 0; j < m / 2; ++j) {
      for (int k = j; k < N; k += m) {
        const int h = k + m / 2;
        // Both parts of t are needed before any store, and the lower half is written first because
        // both halves use the old x[k].
        const double tr = wr * xr[h] - wi * xi[h], ti = wr * xi[h] + wi * xr[h];
        xr[h] = xr[k] - tr;
        xi[h] = xi[k] - ti;
        xr[k] = xr[k] + tr;
        xi[k] = xi[k] + ti;
      }
      const double nr = wr * wmr - wi * wmi, ni = wr * wmi + wi * wmr;
      wr = nr;
      wi = ni;
    }
  }
  std::vector<cd> out(N);
  for (int i = 0; i < N; ++i) out[i] = cd(xr[i], xi[i]);
  return out;
}

TEST(FftRadix2, BlockOrderDoesNotChangeBits) {
  // Lengths below and above the chunk size of the butterfly stages.
  for (int N : {2, 8, 1024, 8192, 16384}) {
    const std::vector<double> re = randomVector(N, 3 * N), im = randomVector(N, 5 * N);
    for (int inv : {0, 1}) {
      FftOut o = transform(re, &im, N, N, inv);
      const std::vector<cd> want = radix2Reference(re, im, N, inv);
      // Counted rather than asserted per element, so a failure at N = 16384 prints one line
      // instead of thousands.
      int mismatches = 0;
      for (int k = 0; k < N; ++k)
        mismatches += bits(o.re[k]) != bits(want[k].real()) || bits(o.im[k]) != bits(want[k].imag());
      EXPECT_EQ(mismatches, 0) << "N=" << N << " inverse=" << inv;
    }
  }
}

TEST(FftTransform, AgreesWithTheDefiningSum) {
  for (int N : {2, 3, 8, 16, 31, 64, 100, 128, 1024}) {
    const std::vector<double> re = randomVector(N, 11 * N), im = randomVector(N, 13 * N);
    // The absolute tolerance grows with the number of summed terms: about 1e-11 at N = 1024.
    const double tol = 1e-14 * N;
    for (int inv : {0, 1}) {
      expectNear(transform(re, &im, N, N, inv), naiveDft(re, &im, N, N, inv), tol, "complex");
      expectNear(transform(re, nullptr, N, N, inv), naiveDft(re, nullptr, N, N, inv), tol, "real");
    }
  }
}

TEST(FftRadix2, RealPathMatchesComplexPathBothWays) {
  for (int N : {2, 4, 16, 256, 4096}) {
    const std::vector<double> x = randomVector(N, 17 * N), zero(N, 0.0);
    for (int inv : {0, 1}) {
      FftOut r = transform(x, nullptr, N, N, inv), c = transform(x, &zero, N, N, inv);
      for (int k = 0; k < N; ++k) {
        const double tol = 1e-15 * N * (1.0 + std::abs(cd(c.re[k], c.im[k])));
        EXPECT_NEAR(r.re[k], c.re[k], tol) << N << " " << k;
        EXPECT_NEAR(r.im[k], c.im[k], tol) << N << " " << k;
      }
      // Elements 0 and N/2 of a real signal's transform have no imaginary part, so these are exact
      // and not within a tolerance.
      EXPECT_EQ(r.im[0], 0.0);
      EXPECT_EQ(r.im[N / 2], 0.0);
      EXPECT_EQ(r.re[N], kSentinel);
    }
  }
}

TEST(FftTransform, StridedInputAndOutput) {
  // Short and long (tiled) radix-2 lengths, and a direct-sum length.
  for (int len : {16, 4096, 12}) {
    const std::vector<double> re = randomVector(len, 21), im = randomVector(len, 22);
    // The gaps stay zero, so a kernel that ignored the input stride would read zeros and miss the
    // plain result.
    std::vector<double> sre(3 * len), sim(3 * len);
    for (int j = 0; j < len; ++j) {
      sre[3 * j] = re[j];
      sim[3 * j] = im[j];
    }
    for (int inv : {0, 1}) {
      for (bool complexInput : {false, true}) {
        FftOut plain = transform(re, complexInput ? &im : nullptr, len, len, inv);
        // Input with stride 3; output with stride -2 from the far end.
        std::vector<double> ore(2 * len, kSentinel), oim(2 * len, kSentinel);
        // Element k lands at index 2 * (len - 1 - k), so the last one reaches index 0 and the
        // negative stride never leaves the buffer.
        double* baseRe = ore.data() + 2 * (len - 1);
        double* baseIm = oim.data() + 2 * (len - 1);
        EXPECT_TRUE(fftTransform(sre.data(), complexInput ? sim.data() : nullptr, len, 3, baseRe, baseIm, len, -2,
                                 inv, nullptr, nullptr));
        for (int k = 0; k < len; ++k) {
          EXPECT_EQ(bits(baseRe[-2 * k]), bits(plain.re[k])) << len << " " << k;
          EXPECT_EQ(bits(baseIm[-2 * k]), bits(plain.im[k])) << len << " " << k;
          // The odd slots lie between output elements and must stay untouched.
          EXPECT_EQ(ore[2 * k + 1], kSentinel);
        }
      }
    }
  }
}

TEST(FftTwoRealSignals, SeparatesBothTransforms) {
  for (int N : {1, 2, 7, 8, 12, 64}) {
    const std::vector<double> x1 = randomVector(N, 31 * N), x2 = randomVector(N, 37 * N);
    for (int inv : {0, 1}) {
      std::vector<double> re1(N), im1(N), re2(N), im2(N);
      ASSERT_TRUE(fftTwoRealSignals(x1.data(), x2.data(), N, 1, re1.data(), im1.data(), re2.data(), im2.data(), N,
                                    1, inv, nullptr, nullptr));
      const std::vector<cd> w1 = naiveDft(x1, nullptr, N, N, inv), w2 = naiveDft(x2, nullptr, N, N, inv);
      for (int k = 0; k < N; ++k) {
        EXPECT_NEAR(re1[k], w1[k].real(), 1e-14 * (N + 1)) << N << " " << k;
        EXPECT_NEAR(im1[k], w1[k].imag(), 1e-14 * (N + 1)) << N << " " << k;
        EXPECT_NEAR(re2[k], w2[k].real(), 1e-14 * (N + 1)) << N << " " << k;
        EXPECT_NEAR(im2[k], w2[k].imag(), 1e-14 * (N + 1)) << N << " " << k;
      }
      // Pins the sign of the zeros, which a plain comparison would not see: +0.0 at element 0 for
      // both signals, and at N/2 -0.0 for the first but +0.0 for the second. Odd N has no middle
      // element.
      EXPECT_EQ(bits(im1[0]), bits(0.0));
      EXPECT_EQ(bits(im2[0]), bits(0.0));
      if (N % 2 == 0 && N > 1) {
        EXPECT_EQ(bits(im1[N / 2]), bits(-0.0)) << N;
        EXPECT_EQ(bits(im2[N / 2]), bits(0.0)) << N;
      }
    }
  }
}

TEST(FftRadix2, OtherLengthsWriteNothing) {
  const double x[6] = {1, 2, 3, 4, 5, 6};
  double re[8], im[8];
  std::fill(re, re + 8, kSentinel);
  std::fill(im, im + 8, kSentinel);
  // Length 6 is not a power of two and length 0 is empty; in both cases the kernel must leave all
  // of the output alone.
  fftRadix2(x, x, 6, 1, re, im, 6, 1, 0);
  fftRadix2(x, nullptr, 6, 1, re, im, 0, 1, 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(re[k], kSentinel);
    EXPECT_EQ(im[k], kSentinel);
  }
}

TEST(FftTwoRealSignals, LengthZeroWritesNothing) {
  const double x = 1.0;
  double o[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_TRUE(fftTwoRealSignals(&x, &x, 1, 1, o, o + 1, o + 2, o + 3, 0, 1, 0, nullptr, nullptr));
  for (double v : o) EXPECT_EQ(v, kSentinel);
}

// An engine context whose interrupt poll answers true on its n-th call.
// A cancel test that answers true at its stopAt-th question; the data the
// transform passes back must be the counter itself.
struct PollCounter {
  // Static, because the transform takes a plain function pointer. The constructor resets the
  // state, so building a second counter ends the use of the first.
  static int calls;
  static int stopAt;
  static bool poll(void* data) {
    EXPECT_EQ(data, current);
    // True on exactly one call, the stopAt-th; with -1 the count never matches and the answer
    // stays false.
    return ++calls == stopAt;
  }
  static const PollCounter* current;
  explicit PollCounter(int at) {
    calls = 0;
    stopAt = at;
    current = this;
  }
  void* data() { return this; }
};
int PollCounter::calls = 0;
int PollCounter::stopAt = 0;
const PollCounter* PollCounter::current = nullptr;

TEST(FftTransform, InterruptStopsTheDirectSum) {
  const int N = 1000;
  const std::vector<double> re = randomVector(N, 41), im = randomVector(N, 42);
  for (bool complexInput : {false, true}) {
    const std::vector<double>* pim = complexInput ? &im : nullptr;
    FftOut full = transform(re, pim, N, N, false);
    PollCounter counter(10);
    FftOut cut = transform(re, pim, N, N, false, &PollCounter::poll, counter.data());
    EXPECT_FALSE(cut.ok);
    // Ten questions go with ten finished elements, so the test is asked after an element is stored
    // and the element at which it stops is still valid.
    EXPECT_EQ(PollCounter::calls, 10);
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(bits(cut.re[k]), bits(full.re[k])) << k;
      EXPECT_EQ(bits(cut.im[k]), bits(full.im[k])) << k;
    }
    // For real input this also shows that the mirrored upper half is not written before the sum
    // has finished: element 999 would be the conjugate of element 1.
    for (int k = 10; k <= N; ++k) {
      EXPECT_EQ(cut.re[k], kSentinel) << k;
      EXPECT_EQ(cut.im[k], kSentinel) << k;
    }
  }
  // A poll that never answers true is asked once per computed element.
  PollCounter never(-1);
  FftOut real = transform(re, nullptr, N, N, false, &PollCounter::poll, never.data());
  EXPECT_TRUE(real.ok);
  // Mirrored elements are not asked about: N = 1000 gives 501 questions, for elements 0 to 500.
  EXPECT_EQ(PollCounter::calls, (N + 2) / 2);
  // The power-of-two path never polls; no cancel test never interrupts.
  PollCounter first(1);
  EXPECT_TRUE(transform(re, &im, 512, 512, false, &PollCounter::poll, first.data()).ok);
  EXPECT_EQ(PollCounter::calls, 0);
  EXPECT_TRUE(transform(re, &im, N, N, false, nullptr).ok);
  // The two-signal kernel passes the interrupt on.
  PollCounter two(3);
  // One buffer holds the four outputs in blocks of N: real and imaginary parts of the first
  // signal, then of the second.
  std::vector<double> o(4 * N, kSentinel);
  EXPECT_FALSE(fftTwoRealSignals(re.data(), im.data(), N, 1, o.data(), o.data() + N, o.data() + 2 * N,
                                 o.data() + 3 * N, N, 1, 0, &PollCounter::poll, two.data()));
  // Stopping at the third question leaves the second signal's output unstarted and the first one's
  // real part untouched from element 3 on.
  EXPECT_EQ(o[2 * N], kSentinel);
  EXPECT_EQ(o[3], kSentinel);
}

}  // namespace
