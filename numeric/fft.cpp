// Fourier transforms: in-place radix 2 for powers of two, the direct sum with
// twiddles by repeated multiplication for every other length.
#include "numeric/fft.h"

#include <cmath>

#include "numeric/pair.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The caller's cancel test; none: never cancelled.
bool interruptRequested(FftCancel cancel, void* cancelData) { return cancel != nullptr && cancel(cancelData); }

using pairs::loadPair;
using pairs::Pair;
using pairs::storePair;

inline bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

inline int32_t log2Of(int32_t n) {
  int32_t b = 0;
  while ((int32_t{1} << b) < n) ++b;
  return b;
}

// Advances a bit-reversed counter over `top` = half the length.
inline int32_t nextReversed(int32_t r, int32_t top) {
  int32_t bit = top;
  while (r & bit) {
    r ^= bit;
    bit >>= 1;
  }
  return r | bit;
}

// One butterfly stage of block length m over the first L elements. Every
// block uses the same twiddle sequence w = 1, wm, wm*wm, ... built by
// repeated multiplication. It is formed a tile of kTile values at a time,
// and each tile is applied to the blocks one after the other, so the data
// are walked in storage order; every butterfly gets the same operands and
// the same twiddle as in the order "twiddle index outside, blocks inside".
constexpr int32_t kTile = 256;

template <bool Unit>
void butterflyStage(double* xr, double* xi, int64_t st, int32_t L, int32_t m, bool inverse) {
  double twr[kTile], twi[kTile];
  const double theta = kTwoPi / m;
  const double wmr = std::cos(theta);
  const double wmi = inverse ? std::sin(theta) : -std::sin(theta);
  const int32_t half = m / 2;
  double wr = 1.0, wi = 0.0;
  for (int32_t j0 = 0; j0 < half; j0 += kTile) {
    const int32_t count = half - j0 < kTile ? half - j0 : kTile;
    for (int32_t t = 0; t < count; ++t) {
      twr[t] = wr;
      twi[t] = wi;
      const double nr = wr * wmr - wi * wmi;
      const double ni = wr * wmi + wi * wmr;
      wr = nr;
      wi = ni;
    }
    for (int32_t base = 0; base < L; base += m) {
      double* ar = xr + (base + j0) * st;
      double* ai = xi + (base + j0) * st;
      double* br = ar + half * st;
      double* bi = ai + half * st;
      int32_t t = 0;
      if (Unit) {
        // Two butterflies at a time: the same operations in each lane.
        for (; t + 2 <= count; t += 2) {
          const Pair wr2 = loadPair(twr + t), wi2 = loadPair(twi + t);
          const Pair orr = loadPair(br + t), oi = loadPair(bi + t);
          const Pair tr = wr2 * orr - wi2 * oi;
          const Pair ti = wr2 * oi + wi2 * orr;
          const Pair pr = loadPair(ar + t), pi = loadPair(ai + t);
          storePair(br + t, pr - tr);
          storePair(bi + t, pi - ti);
          storePair(ar + t, pr + tr);
          storePair(ai + t, pi + ti);
        }
      }
      for (; t < count; ++t) {
        const int64_t o = Unit ? t : t * st;
        const double orr = br[o], oi = bi[o];
        const double tr = twr[t] * orr - twi[t] * oi;
        const double ti = twr[t] * oi + twi[t] * orr;
        const double pr = ar[o], pi = ai[o];
        br[o] = pr - tr;
        bi[o] = pi - ti;
        ar[o] = pr + tr;
        ai[o] = pi + ti;
      }
    }
  }
}

// The stages m = 2, 4, ..., L. A block of the stages up to kChunk lies in
// one chunk of kChunk elements, so those stages run chunk by chunk while the
// chunk is in cache; the longer stages follow over the whole range. Blocks
// of one stage are independent, so the order changes no result.
constexpr int32_t kChunk = 2048;

template <bool Unit>
void butterflyStages(double* xr, double* xi, int64_t stride, int32_t L, bool inverse) {
  const int64_t st = Unit ? 1 : stride;
  const int32_t chunk = L < kChunk ? L : kChunk;
  for (int32_t base = 0; base < L; base += chunk)
    for (int32_t m = 2; m <= chunk; m *= 2)
      butterflyStage<Unit>(xr + base * st, xi + base * st, st, chunk, m, inverse);
  for (int32_t m = 2 * chunk; m <= L; m *= 2) butterflyStage<Unit>(xr, xi, st, L, m, inverse);
}

// Bit-reversed placement: put(i, rev(i)) for every i = 0 .. 2^b - 1, with
// rev over b bits. Long vectors are walked in tiles of 16 by 16 elements, so
// that reads and writes both stay within a few cache lines.
template <class Put>
void bitReversedOrder(int32_t b, Put put) {
  const int32_t count = int32_t{1} << b;
  if (b < 8) {
    int32_t r = 0;
    for (int32_t i = 0; i < count; ++i) {
      put(i, r);
      r = nextReversed(r, count >> 1);
    }
    return;
  }
  constexpr uint8_t rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const int32_t midBits = b - 8, midCount = int32_t{1} << midBits;
  int32_t rmid = 0;
  for (int32_t mid = 0; mid < midCount; ++mid) {
    for (int32_t hi = 0; hi < 16; ++hi) {
      for (int32_t lo = 0; lo < 16; ++lo) {
        const int32_t i = (hi << (b - 4)) | (mid << 4) | lo;
        const int32_t r = (int32_t{rev4[lo]} << (b - 4)) | (rmid << 4) | rev4[hi];
        put(i, r);
      }
    }
    rmid = nextReversed(rmid, midCount >> 1);
  }
}

void stages(double* xr, double* xi, int64_t stride, int32_t L, bool inverse) {
  if (stride == 1) butterflyStages<true>(xr, xi, 1, L, inverse);
  else butterflyStages<false>(xr, xi, stride, L, inverse);
}

// G output elements of the direct sum at once (independent chains, same
// operations as one at a time). W holds the step power of each element.
template <int G, bool Real>
void directGroup(const double* re, const double* im, int32_t nIn, int64_t si, const double* Wr, const double* Wi,
                 double scale, double* Xr, double* Xi) {
  double ar[G], ai[G], zr[G], zi[G];
  for (int g = 0; g < G; ++g) {
    ar[g] = ai[g] = 0.0;
    zr[g] = 1.0;
    zi[g] = 0.0;
  }
  for (int32_t j = 0; j < nIn; ++j) {
    const double xr = re[j * si];
    const double xi = Real ? 0.0 : im[j * si];
    for (int g = 0; g < G; ++g) {
      if (Real) {
        ar[g] = ar[g] + xr * zr[g];
        ai[g] = ai[g] + xr * zi[g];
      } else {
        ar[g] = ar[g] + (xr * zr[g] - xi * zi[g]);
        ai[g] = ai[g] + (xr * zi[g] + xi * zr[g]);
      }
      const double nr = zr[g] * Wr[g] - zi[g] * Wi[g];
      const double ni = zr[g] * Wi[g] + zi[g] * Wr[g];
      zr[g] = nr;
      zi[g] = ni;
    }
  }
  for (int g = 0; g < G; ++g) {
    Xr[g] = ar[g] * scale;
    Xi[g] = ai[g] * scale;
  }
}

// The direct sum for k = 0 .. count-1, polling after each element.
template <bool Real>
bool directSum(const double* re, const double* im, int32_t nIn, int64_t si, double* reOut, double* imOut,
               int32_t count, int64_t so, double cs, double sn, double scale, FftCancel cancel, void* cancelData) {
  double Wr = 1.0, Wi = 0.0;
  int32_t k = 0;
  while (k < count) {
    constexpr int G = 8;
    const int take = count - k >= G ? G : 1;
    double pr[G], pi[G], Xr[G], Xi[G];
    for (int g = 0; g < take; ++g) {
      pr[g] = Wr;
      pi[g] = Wi;
      const double nr = Wr * cs - Wi * sn;
      const double ni = Wr * sn + Wi * cs;
      Wr = nr;
      Wi = ni;
    }
    if (take == G) directGroup<G, Real>(re, im, nIn, si, pr, pi, scale, Xr, Xi);
    else directGroup<1, Real>(re, im, nIn, si, pr, pi, scale, Xr, Xi);
    for (int g = 0; g < take; ++g, ++k) {
      reOut[k * so] = Xr[g];
      imOut[k * so] = Xi[g];
      if (interruptRequested(cancel, cancelData)) return false;
    }
  }
  return true;
}

}  // namespace

void fftRadix2(const double* re, const double* im, int32_t nIn, int32_t strideIn, double* reOut, double* imOut,
               int32_t N, int32_t strideOut, int32_t inverse) {
  if (!isPowerOfTwo(N)) return;  // other lengths belong to fftTransform
  if (nIn > N) nIn = N;
  if (nIn < 0) nIn = 0;
  const bool inv = (inverse & 0xff) != 0;
  const int64_t si = strideIn, so = strideOut;
  if (im || N == 1) {
    // A real input of length 1 has no half-length transform: it is taken
    // as complex with a zero imaginary part.
    const double scale = inv ? 1.0 / N : 1.0;
    bitReversedOrder(log2Of(N), [&](int32_t i, int32_t r) {
      if (r < nIn) {
        reOut[i * so] = re[r * si] * scale;
        imOut[i * so] = im ? im[r * si] * scale : 0.0 * scale;
      } else {
        reOut[i * so] = 0.0;
        imOut[i * so] = 0.0;
      }
    });
    stages(reOut, imOut, so, N, inv);
    return;
  }

  // Real input: pack z[r] = x[2r] + i*x[2r+1], transform at half length.
  const int32_t M = N / 2;
  const double s = inv ? 1.0 / M : 1.0;
  bitReversedOrder(log2Of(M), [&](int32_t i, int32_t r) {
    const int32_t e = 2 * r;
    reOut[i * so] = e < nIn ? re[e * si] * s : 0.0;
    imOut[i * so] = e + 1 < nIn ? re[(e + 1) * si] * s : 0.0;
  });
  stages(reOut, imOut, so, M, inv);

  // Separation into the N outputs. The inverse uses the conjugate twiddles
  // and one more factor 1/2, so that the outputs carry 1/N overall.
  const double h = inv ? 0.25 : 0.5;
  const double ends = inv ? 0.5 : 1.0;
  const double Wr = std::cos(inv ? kPi / M : -kPi / M);
  const double Wi = std::sin(inv ? kPi / M : -kPi / M);
  double wr = Wr, wi = Wi;
  for (int32_t k = 1; k < M; ++k) {
    const double a = reOut[k * so], b = imOut[k * so];
    const double c = reOut[(M - k) * so], d = imOut[(M - k) * so];
    reOut[(N - k) * so] = h * ((((a - c) * wi + (b + d) * wr) + a) + c);
    imOut[(N - k) * so] = -(h * (((d + b) * wi + (c - a) * wr) + (b - d)));
    const double nr = wr * Wr - wi * Wi;
    const double ni = wr * Wi + wi * Wr;
    wr = nr;
    wi = ni;
  }
  const double z0r = reOut[0], z0i = imOut[0];
  reOut[M * so] = (z0r - z0i) * ends;
  imOut[M * so] = 0.0;
  for (int32_t k = 1; k < M; ++k) {
    reOut[k * so] = reOut[(N - k) * so];
    imOut[k * so] = -imOut[(N - k) * so];
  }
  reOut[0] = (z0r + z0i) * ends;
  imOut[0] = 0.0;
}

bool fftTransform(const double* re, const double* im, int32_t nIn, int32_t strideIn, double* reOut, double* imOut,
                  int32_t N, int32_t strideOut, int32_t inverse, FftCancel cancel, void* cancelData) {
  if (N <= 0) return true;
  if (nIn > N) nIn = N;
  if (nIn < 0) nIn = 0;
  if (isPowerOfTwo(N)) {
    fftRadix2(re, im, nIn, strideIn, reOut, imOut, N, strideOut, inverse);
    return true;
  }
  const bool inv = (inverse & 0xff) != 0;
  const double invN = 1.0 / N;
  const double cs = std::cos(invN * kTwoPi);
  const double sn = inv ? std::sin(invN * kTwoPi) : std::sin(invN * -kTwoPi);
  const double scale = inv ? invN : 1.0;
  const int64_t si = strideIn, so = strideOut;
  if (im) return directSum<false>(re, im, nIn, si, reOut, imOut, N, so, cs, sn, scale, cancel, cancelData);

  const int32_t half = (N + 2) / 2;
  if (!directSum<true>(re, nullptr, nIn, si, reOut, imOut, half, so, cs, sn, scale, cancel, cancelData))
    return false;
  for (int32_t k = half; k < N; ++k) {
    reOut[k * so] = reOut[(N - k) * so];
    imOut[k * so] = -imOut[(N - k) * so];
  }
  return true;
}

bool fftTwoRealSignals(const double* x1, const double* x2, int32_t nIn, int32_t strideIn, double* re1, double* im1,
                       double* re2, double* im2, int32_t N, int32_t strideOut, int32_t inverse, FftCancel cancel,
                       void* cancelData) {
  if (N <= 0) return true;
  if (!fftTransform(x1, x2, nIn, strideIn, re1, im1, N, strideOut, inverse, cancel, cancelData)) return false;
  const int64_t so = strideOut;
  re2[0] = im1[0];
  im2[0] = 0.0;
  im1[0] = 0.0;
  for (int32_t k = 1; k <= N / 2; ++k) {
    const int64_t pk = k * so, pm = (N - k) * so;
    const double a = re1[pk], b = im1[pk], c = re1[pm], d = im1[pm];
    re1[pm] = re1[pk] = (a + c) * 0.5;
    im1[pk] = (b - d) * 0.5;
    im1[pm] = -((b - d) * 0.5);
    re2[pm] = re2[pk] = (d + b) * 0.5;
    im2[pk] = -((a - c) * 0.5);
    im2[pm] = (a - c) * 0.5;
  }
  return true;
}
