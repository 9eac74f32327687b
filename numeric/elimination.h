// The pieces of Gaussian elimination that the solvers and the determinants
// share, written once for real and complex matrices.
//
// A matrix is one plane of doubles (real) or two planes of the same shape
// (real parts, then imaginary parts); Planes<1> and Planes<2> name them and
// the functions below are chosen by the plane count. Each function performs
// exactly the operations of the scalar form, in the order written here, so a
// real and a complex elimination built from them give the same bits as the
// loops written out by hand. A real multiplier applied to a two-plane matrix
// updates each plane as a real row (a real A with a complex right side).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "numeric/rowops.h"

namespace elim {

struct Complex {
  double re, im;
};

template <int P>
struct Planes {
  static_assert(P == 1 || P == 2, "a matrix has one or two planes");
  double* p[P];
};

// The element type of a matrix of P planes.
template <int P>
using Scalar = std::conditional_t<P == 1, double, Complex>;

// 1, or 1 + 0i.
template <int P>
Scalar<P> one() {
  if constexpr (P == 1) return 1.0;
  else return Complex{1.0, 0.0};
}

inline Planes<1> realPlanes(double* re) { return Planes<1>{{re}}; }
inline Planes<2> complexPlanes(double* re, double* im) { return Planes<2>{{re, im}}; }

template <int P>
Scalar<P> at(const Planes<P>& a, ptrdiff_t e) {
  if constexpr (P == 1) return a.p[0][e];
  else return Complex{a.p[0][e], a.p[1][e]};
}

inline void put(const Planes<1>& a, ptrdiff_t e, double v) { a.p[0][e] = v; }
inline void put(const Planes<2>& a, ptrdiff_t e, Complex v) {
  a.p[0][e] = v.re;
  a.p[1][e] = v.im;
}

// Zero is +0 or -0 (both parts for a complex value); a NaN is not zero.
inline bool isZero(double v) { return v == 0.0; }
inline bool isZero(Complex v) { return v.re == 0.0 && v.im == 0.0; }
inline bool nonZero(double v) { return v != 0.0; }
inline bool nonZero(Complex v) { return v.re != 0.0 || v.im != 0.0; }

// The pivot reciprocal of the forward elimination of a left division and
// of a determinant: 1/p, or (pr/h, (-1/h)*pi) with h = |p|^2.
inline double leftReciprocal(double p) { return 1.0 / p; }
inline Complex leftReciprocal(Complex p) {
  const double pr = p.re, pi = p.im;
  const double h = pr * pr + pi * pi;
  const double rr = pr / h;
  const double ri = (-1.0 / h) * pi;
  return Complex{rr, ri};
}

// The pivot reciprocal of a right division: 1/p, or (s*pr, -(s*pi)) with
// s = 1/|p|^2.
inline double rightReciprocal(double p) { return 1.0 / p; }
inline Complex rightReciprocal(Complex p) {
  const double pr = p.re, pi = p.im;
  const double h = pr * pr + pi * pi;
  const double s = 1.0 / h;
  const double rr = s * pr;
  const double ri = -(s * pi);
  return Complex{rr, ri};
}

// a*r of an element and a reciprocal: (ar*rr - ai*ri, ar*ri + ai*rr).
inline double timesReciprocal(double a, double r) { return a * r; }
inline Complex timesReciprocal(Complex a, Complex r) {
  const double ar = a.re, ai = a.im, rr = r.re, ri = r.im;
  const double yr = ar * rr - ai * ri;
  const double yi = ar * ri + ai * rr;
  return Complex{yr, yi};
}

// The running determinant d times a pivot p: (dr*pr - di*pi, di*pr + dr*pi).
inline double timesPivot(double d, double p) { return d * p; }
inline Complex timesPivot(Complex d, Complex p) {
  const double dr = d.re, di = d.im, pr = p.re, pi = p.im;
  const double nr = dr * pr - di * pi;
  const double ni = di * pr + dr * pi;
  return Complex{nr, ni};
}

inline double negated(double d) { return -d; }
inline Complex negated(Complex d) { return Complex{-d.re, -d.im}; }

// The pivot size: |v|, or re^2 + im^2 for a complex element.
inline double magnitude(const Planes<1>& a, ptrdiff_t e) { return std::fabs(a.p[0][e]); }
inline double magnitude(const Planes<2>& a, ptrdiff_t e) { return a.p[0][e] * a.p[0][e] + a.p[1][e] * a.p[1][e]; }

// The pivot of step `step` among the elements base + i*stride for i from
// step to n-1: the first of the largest size (a NaN never wins), exchanged
// into position `step` of perm. Answers the chosen i.
template <int P>
ptrdiff_t choosePivot(const Planes<P>& a, ptrdiff_t base, ptrdiff_t stride, ptrdiff_t step, ptrdiff_t n,
                      int32_t* perm) {
  ptrdiff_t chosen = step;
  double best = -1.0;
  for (ptrdiff_t i = step; i < n; ++i) {
    const double v = magnitude(a, base + i * stride);
    if (v > best) {
      best = v;
      chosen = i;
    }
  }
  const int32_t tmp = perm[chosen];
  perm[chosen] = perm[step];
  perm[step] = tmp;
  return chosen;
}

// Rows a and b (of len elements each) exchanged in every plane.
template <int P>
void swapRows(const Planes<P>& m, ptrdiff_t len, ptrdiff_t a, ptrdiff_t b) {
  for (int q = 0; q < P; ++q) {
    double* x = m.p[q] + a * len;
    double* y = m.p[q] + b * len;
    for (ptrdiff_t c = 0; c < len; ++c) {
      const double t = x[c];
      x[c] = y[c];
      y[c] = t;
    }
  }
}

// Columns a and b of `rows` rows (stride doubles apart) exchanged in every
// plane.
template <int P>
void swapColumns(const Planes<P>& m, ptrdiff_t rows, ptrdiff_t stride, ptrdiff_t a, ptrdiff_t b) {
  for (int q = 0; q < P; ++q) {
    for (ptrdiff_t i = 0; i < rows; ++i) {
      double* row = m.p[q] + i * stride;
      const double t = row[a];
      row[a] = row[b];
      row[b] = t;
    }
  }
}

// x[off + c] <- x[off + c]*r for c < len.
template <int P>
void scaleRow(const Planes<P>& x, ptrdiff_t off, double r, ptrdiff_t len) {
  for (int q = 0; q < P; ++q) rowops::scale(x.p[q] + off, r, len);
}
inline void scaleRow(const Planes<2>& x, ptrdiff_t off, Complex r, ptrdiff_t len) {
  rowops::scaleComplex(x.p[0] + off, x.p[1] + off, r.re, r.im, len);
}

// x[xo + c] <- x[xo + c] - y[yo + c]*w for c < len (x and y rows apart).
template <int P>
void subScaledRow(const Planes<P>& x, ptrdiff_t xo, const Planes<P>& y, ptrdiff_t yo, double w, ptrdiff_t len) {
  for (int q = 0; q < P; ++q) rowops::subScaled(x.p[q] + xo, y.p[q] + yo, w, len);
}
inline void subScaledRow(const Planes<2>& x, ptrdiff_t xo, const Planes<2>& y, ptrdiff_t yo, Complex w,
                         ptrdiff_t len) {
  rowops::subScaledComplex(x.p[0] + xo, x.p[1] + xo, y.p[0] + yo, y.p[1] + yo, w.re, w.im, len);
}

// x[xo + c] <- x[xo + c] - f*y[yo + c] wherever y[yo + c] is not zero.
inline void subScaledRowWhereNonzero(const Planes<1>& x, ptrdiff_t xo, double f, const Planes<1>& y, ptrdiff_t yo,
                                     ptrdiff_t len) {
  rowops::subScaledWhereNonzero(x.p[0] + xo, f, y.p[0] + yo, len);
}
inline void subScaledRowWhereNonzero(const Planes<2>& x, ptrdiff_t xo, Complex f, const Planes<2>& y, ptrdiff_t yo,
                                     ptrdiff_t len) {
  rowops::subScaledWhereNonzeroComplex(x.p[0] + xo, x.p[1] + xo, f.re, f.im, y.p[0] + yo, y.p[1] + yo, len);
}

// True when some element y[yo + c], c < len, is zero.
inline bool anyZeroInRow(const Planes<1>& y, ptrdiff_t yo, ptrdiff_t len) {
  return rowops::anyZero(y.p[0] + yo, len);
}
inline bool anyZeroInRow(const Planes<2>& y, ptrdiff_t yo, ptrdiff_t len) {
  return rowops::anyZeroComplex(y.p[0] + yo, y.p[1] + yo, len);
}

}  // namespace elim
