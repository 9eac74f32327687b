// Row updates shared by the elimination kernels.
//
// Each element of a row gets exactly the operations written in the scalar
// form, separately rounded, in that order; no element depends on another of
// the same update, so the SSE2 versions (two lanes at a time, IEEE per lane)
// give the same bits as the scalar loops. A complex row is a real and an
// imaginary array.
#pragma once
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rowops {

// x[c] <- x[c] - y[c]*w
inline void subScaled(double* __restrict x, const double* __restrict y, double w, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d wv = _mm_set1_pd(w);
  for (; c + 4 <= len; c += 4) {
    const __m128d a0 = _mm_loadu_pd(x + c), a1 = _mm_loadu_pd(x + c + 2);
    const __m128d b0 = _mm_loadu_pd(y + c), b1 = _mm_loadu_pd(y + c + 2);
    _mm_storeu_pd(x + c, _mm_sub_pd(a0, _mm_mul_pd(b0, wv)));
    _mm_storeu_pd(x + c + 2, _mm_sub_pd(a1, _mm_mul_pd(b1, wv)));
  }
#endif
  for (; c < len; ++c) x[c] = x[c] - y[c] * w;
}

// x[c] <- x[c]*r
inline void scale(double* x, double r, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d rv = _mm_set1_pd(r);
  for (; c + 2 <= len; c += 2) _mm_storeu_pd(x + c, _mm_mul_pd(_mm_loadu_pd(x + c), rv));
#endif
  for (; c < len; ++c) x[c] = x[c] * r;
}

// Complex x[c] <- x[c] - y[c]*w: p = (yr*wr - yi*wi, yr*wi + yi*wr) first,
// then each part subtracted.
inline void subScaledComplex(double* __restrict xr, double* __restrict xi, const double* __restrict yr,
                             const double* __restrict yi, double wr, double wi, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d wrv = _mm_set1_pd(wr), wiv = _mm_set1_pd(wi);
  for (; c + 2 <= len; c += 2) {
    const __m128d a = _mm_loadu_pd(yr + c), b = _mm_loadu_pd(yi + c);
    const __m128d pr = _mm_sub_pd(_mm_mul_pd(a, wrv), _mm_mul_pd(b, wiv));
    const __m128d pi = _mm_add_pd(_mm_mul_pd(a, wiv), _mm_mul_pd(b, wrv));
    _mm_storeu_pd(xr + c, _mm_sub_pd(_mm_loadu_pd(xr + c), pr));
    _mm_storeu_pd(xi + c, _mm_sub_pd(_mm_loadu_pd(xi + c), pi));
  }
#endif
  for (; c < len; ++c) {
    const double pr = yr[c] * wr - yi[c] * wi;
    const double pi = yr[c] * wi + yi[c] * wr;
    xr[c] = xr[c] - pr;
    xi[c] = xi[c] - pi;
  }
}

// Complex x[c] <- p + x[c] with p = y[c]*w.
inline void addScaledComplex(double* __restrict xr, double* __restrict xi, const double* __restrict yr,
                             const double* __restrict yi, double wr, double wi, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d wrv = _mm_set1_pd(wr), wiv = _mm_set1_pd(wi);
  for (; c + 2 <= len; c += 2) {
    const __m128d a = _mm_loadu_pd(yr + c), b = _mm_loadu_pd(yi + c);
    const __m128d pr = _mm_sub_pd(_mm_mul_pd(a, wrv), _mm_mul_pd(b, wiv));
    const __m128d pi = _mm_add_pd(_mm_mul_pd(a, wiv), _mm_mul_pd(b, wrv));
    _mm_storeu_pd(xr + c, _mm_add_pd(pr, _mm_loadu_pd(xr + c)));
    _mm_storeu_pd(xi + c, _mm_add_pd(pi, _mm_loadu_pd(xi + c)));
  }
#endif
  for (; c < len; ++c) {
    const double pr = yr[c] * wr - yi[c] * wi;
    const double pi = yr[c] * wi + yi[c] * wr;
    xr[c] = pr + xr[c];
    xi[c] = pi + xi[c];
  }
}

// Complex x[c] <- x[c]*r = (xr*rr - xi*ri, xr*ri + xi*rr).
inline void scaleComplex(double* __restrict xr, double* __restrict xi, double rr, double ri, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d rrv = _mm_set1_pd(rr), riv = _mm_set1_pd(ri);
  for (; c + 2 <= len; c += 2) {
    const __m128d a = _mm_loadu_pd(xr + c), b = _mm_loadu_pd(xi + c);
    _mm_storeu_pd(xr + c, _mm_sub_pd(_mm_mul_pd(a, rrv), _mm_mul_pd(b, riv)));
    _mm_storeu_pd(xi + c, _mm_add_pd(_mm_mul_pd(a, riv), _mm_mul_pd(b, rrv)));
  }
#endif
  for (; c < len; ++c) {
    const double a = xr[c], b = xi[c];
    xr[c] = a * rr - b * ri;
    xi[c] = a * ri + b * rr;
  }
}

// x[c] <- x[c] - f*y[c] wherever y[c] is not zero (a NaN is not zero);
// elements whose y[c] is zero are left exactly as they are.
inline void subScaledWhereNonzero(double* __restrict x, double f, const double* __restrict y, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d fv = _mm_set1_pd(f), zero = _mm_setzero_pd();
  for (; c + 2 <= len; c += 2) {
    const __m128d a = _mm_loadu_pd(x + c), b = _mm_loadu_pd(y + c);
    const __m128d mask = _mm_cmpneq_pd(b, zero);  // true for NaN as well
    const __m128d updated = _mm_sub_pd(a, _mm_mul_pd(fv, b));
    _mm_storeu_pd(x + c, _mm_or_pd(_mm_and_pd(mask, updated), _mm_andnot_pd(mask, a)));
  }
#endif
  for (; c < len; ++c)
    if (y[c] != 0.0) x[c] = x[c] - f * y[c];
}

// Complex x[c] <- x[c] - f*y[c] wherever y[c] is not zero (either part
// non-zero or NaN), with p = (fr*yr - fi*yi, fr*yi + fi*yr).
inline void subScaledWhereNonzeroComplex(double* __restrict xr, double* __restrict xi, double fr, double fi,
                                         const double* __restrict yr, const double* __restrict yi, ptrdiff_t len) {
  ptrdiff_t c = 0;
#if defined(__SSE2__)
  const __m128d frv = _mm_set1_pd(fr), fiv = _mm_set1_pd(fi), zero = _mm_setzero_pd();
  for (; c + 2 <= len; c += 2) {
    const __m128d a = _mm_loadu_pd(yr + c), b = _mm_loadu_pd(yi + c);
    const __m128d mask = _mm_or_pd(_mm_cmpneq_pd(a, zero), _mm_cmpneq_pd(b, zero));
    const __m128d pr = _mm_sub_pd(_mm_mul_pd(frv, a), _mm_mul_pd(fiv, b));
    const __m128d pi = _mm_add_pd(_mm_mul_pd(frv, b), _mm_mul_pd(fiv, a));
    const __m128d xr0 = _mm_loadu_pd(xr + c), xi0 = _mm_loadu_pd(xi + c);
    _mm_storeu_pd(xr + c, _mm_or_pd(_mm_and_pd(mask, _mm_sub_pd(xr0, pr)), _mm_andnot_pd(mask, xr0)));
    _mm_storeu_pd(xi + c, _mm_or_pd(_mm_and_pd(mask, _mm_sub_pd(xi0, pi)), _mm_andnot_pd(mask, xi0)));
  }
#endif
  for (; c < len; ++c) {
    if (yr[c] != 0.0 || yi[c] != 0.0) {
      const double pr = fr * yr[c] - fi * yi[c];
      const double pi = fr * yi[c] + fi * yr[c];
      xr[c] = xr[c] - pr;
      xi[c] = xi[c] - pi;
    }
  }
}

// True when some y[c] is zero (a NaN is not), or, for the complex form, some
// element has both parts zero: then a guarded update has elements to skip.
inline bool anyZero(const double* y, ptrdiff_t len) {
  for (ptrdiff_t c = 0; c < len; ++c)
    if (y[c] == 0.0) return true;
  return false;
}
inline bool anyZeroComplex(const double* yr, const double* yi, ptrdiff_t len) {
  for (ptrdiff_t c = 0; c < len; ++c)
    if (yr[c] == 0.0 && yi[c] == 0.0) return true;
  return false;
}

}  // namespace rowops
