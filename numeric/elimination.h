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

#include "numeric/blockupdate.h"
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

// x[off + c] <- v for c < len.
inline void fillRow(const Planes<1>& x, ptrdiff_t off, double v, ptrdiff_t len) {
  double* __restrict r = x.p[0] + off;
  for (ptrdiff_t c = 0; c < len; ++c) r[c] = v;
}
inline void fillRow(const Planes<2>& x, ptrdiff_t off, Complex v, ptrdiff_t len) {
  fillRow(Planes<1>{{x.p[0]}}, off, v.re, len);
  fillRow(Planes<1>{{x.p[1]}}, off, v.im, len);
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
inline void takePivot(int32_t* perm, ptrdiff_t step, ptrdiff_t chosen) {
  const int32_t tmp = perm[chosen];
  perm[chosen] = perm[step];
  perm[step] = tmp;
}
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
  takePivot(perm, step, chosen);
  return chosen;
}

// Rows a and b (of len elements each) exchanged in every plane, from
// element `from` on.
template <int P>
void swapRows(const Planes<P>& m, ptrdiff_t len, ptrdiff_t a, ptrdiff_t b, ptrdiff_t from = 0) {
  for (int q = 0; q < P; ++q) {
    double* x = m.p[q] + a * len;
    double* y = m.p[q] + b * len;
    for (ptrdiff_t c = from; c < len; ++c) {
      const double t = x[c];
      x[c] = y[c];
      y[c] = t;
    }
  }
}

// Columns a and b of `rows` rows (stride doubles apart) exchanged in every
// plane, from row `from` on.
template <int P>
void swapColumns(const Planes<P>& m, ptrdiff_t rows, ptrdiff_t stride, ptrdiff_t a, ptrdiff_t b,
                 ptrdiff_t from = 0) {
  for (int q = 0; q < P; ++q) {
    for (ptrdiff_t i = from; i < rows; ++i) {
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

// x - y*w of single elements, as subScaledRow forms it.
inline double minusTimes(double x, double y, double w) { return x - y * w; }
inline Complex minusTimes(Complex x, Complex y, Complex w) {
  const double pr = y.re * w.re - y.im * w.im;
  const double pi = y.re * w.im + y.im * w.re;
  return Complex{x.re - pr, x.im - pi};
}

// ---------------------------------------------------------------------------
// Blocked elimination
//
// The row updates of a run of elimination steps are delayed and applied to a
// block of rows at once by the register-tiled kernels of blockupdate.h. Every
// element still takes its updates one step after the other in the order of
// the unblocked loops, each multiply and subtraction rounded on its own, so
// the blocked forms give the same bits as the loops written out by hand: an
// update of row l at step k only needs row k as it is once step k has scaled
// it and the multiplier of row l for step k, and both are the same values
// whenever the update is carried out.

// X rows starting at xo, ldx apart, minus the product of the multipliers
// (W(i, k) at wo + i*ldw + k*wstep) and the rows of Y (Y(k, c) at
// yo + k*ldy + c): see blockupdate::Update.
struct ProductShape {
  ptrdiff_t xo, ldx, wo, ldw, wstep, yo, ldy, rows, depth, cols;
  int32_t skip;  // a blockupdate::Skip
};

inline blockupdate::Update updateOf(const ProductShape& s) {
  blockupdate::Update u{};
  u.ldc = s.ldx;
  u.ldw = s.ldw;
  u.wstep = s.wstep;
  u.ldy = s.ldy;
  u.rows = s.rows;
  u.depth = s.depth;
  u.cols = s.cols;
  u.skip = s.skip;
  return u;
}

// A real W applied to every plane of X and Y (a real matrix with a complex
// right side), or a complex W to a complex X and Y.
template <int P>
void subProduct(const Planes<P>& X, const Planes<1>& W, const Planes<P>& Y, const ProductShape& s) {
  for (int q = 0; q < P; ++q) {
    blockupdate::Update u = updateOf(s);
    u.c[0] = X.p[q] + s.xo;
    u.w[0] = W.p[0] + s.wo;
    u.y[0] = Y.p[q] + s.yo;
    blockupdate::subProductReal(u);
  }
}
inline void subProduct(const Planes<2>& X, const Planes<2>& W, const Planes<2>& Y, const ProductShape& s) {
  blockupdate::Update u = updateOf(s);
  for (int q = 0; q < 2; ++q) {
    u.c[q] = X.p[q] + s.xo;
    u.w[q] = W.p[q] + s.wo;
    u.y[q] = Y.p[q] + s.yo;
  }
  blockupdate::subProductComplex(u);
}

// Steps of at most kBaseSteps columns run unblocked; the forward elimination
// works through panels of kPanelSteps columns.
constexpr ptrdiff_t kBaseSteps = 8;
constexpr ptrdiff_t kPanelSteps = 96;

// The state of a forward elimination of the n*n matrix A (row-major). The
// solvers skip the updates of a zero multiplier; the determinant updates
// every row and stops at the first zero pivot, keeping the running
// determinant.
// The columns left of the panel being eliminated hold multipliers that no
// later step reads (A is destroyed anyway), so row exchanges leave them.
template <int P>
struct Elimination {
  Planes<P> A;
  ptrdiff_t n;
  int32_t* perm;
  bool determinant;
  bool stopped;
  Scalar<P> det;
  ptrdiff_t panel;  // the first column of the panel
};

template <int P>
Elimination<P> elimination(const Planes<P>& A, ptrdiff_t n, int32_t* perm, bool determinant) {
  for (ptrdiff_t i = 0; i < n; ++i) perm[i] = int32_t(i);
  return Elimination<P>{A, n, perm, determinant, false, one<P>(), 0};
}

// The multiplier of row l for step k.
template <int P>
Scalar<P> multiplier(const Elimination<P>& e, ptrdiff_t l, ptrdiff_t k) {
  return at(e.A, l * e.n + k);
}
template <int P>
bool takesUpdate(const Elimination<P>& e, const Scalar<P>& w) {
  return e.determinant || nonZero(w);
}
template <int P>
int32_t skipOf(const Elimination<P>& e) {
  return e.determinant ? blockupdate::kSkipNone : blockupdate::kSkipZeroMultiplier;
}

// The rows a .. b-1 of X (row j at xo + j*ldx, cols elements), which take
// the updates of steps a .. b-1 among themselves and the scaling of their own
// step: once every earlier step has updated them, each row j takes the
// updates of steps a .. j-1 in turn and is then scaled by its reciprocal.
template <int P, int PX>
void solveRowsForward(const Elimination<P>& e, const Planes<PX>& X, ptrdiff_t xo, ptrdiff_t ldx, ptrdiff_t cols,
                      ptrdiff_t a, ptrdiff_t b) {
  if (cols <= 0) return;
  if (b - a <= kBaseSteps) {
    for (ptrdiff_t j = a; j < b; ++j) {
      for (ptrdiff_t k = a; k < j; ++k) {
        const Scalar<P> w = multiplier(e, j, k);
        if (takesUpdate(e, w)) subScaledRow(X, xo + j * ldx, X, xo + k * ldx, w, cols);
      }
      scaleRow(X, xo + j * ldx, leftReciprocal(at(e.A, j * e.n + j)), cols);
    }
    return;
  }
  const ptrdiff_t mid = a + (b - a) / 2;
  solveRowsForward(e, X, xo, ldx, cols, a, mid);
  subProduct(X, e.A, X,
             ProductShape{xo + mid * ldx, ldx, mid * e.n + a, e.n, 1, xo + a * ldx, ldx, b - mid, mid - a, cols,
                          skipOf(e)});
  solveRowsForward(e, X, xo, ldx, cols, mid, b);
}

// The rows b .. n-1 of X take the updates of steps a .. b-1.
template <int P, int PX>
void updateRowsBelow(const Elimination<P>& e, const Planes<PX>& X, ptrdiff_t xo, ptrdiff_t ldx, ptrdiff_t cols,
                     ptrdiff_t a, ptrdiff_t b) {
  subProduct(X, e.A, X,
             ProductShape{xo + b * ldx, ldx, b * e.n + a, e.n, 1, xo + a * ldx, ldx, e.n - b, b - a, cols,
                          skipOf(e)});
}

// Step j of the elimination on the columns j .. c1-1 of A: the pivot (its
// row exchanged with row j in A and, through swapOther, in the right side),
// the running determinant, the scaled pivot row and the updates of the rows
// below. The pivot row is `chosen` when a search is already done (-1: not).
// While the rows below are updated, the pivot of step j+1 (when within the
// columns) is found among their new elements in column j+1, as choosePivot
// would find it afterwards; answers it, or -1.
template <int P, class Swap>
ptrdiff_t eliminationStep(Elimination<P>& e, ptrdiff_t j, ptrdiff_t c1, Swap& swapOther, ptrdiff_t chosen) {
  const ptrdiff_t n = e.n;
  if (chosen < 0) chosen = choosePivot(e.A, j, n, j, n, e.perm);
  else takePivot(e.perm, j, chosen);
  if (chosen != j) {
    if (e.determinant) e.det = negated(e.det);
    swapRows(e.A, n, chosen, j, e.panel);
    swapOther(chosen, j);
  }
  const ptrdiff_t t = j * n;
  const Scalar<P> p = at(e.A, t + j);
  if (e.determinant) {
    e.det = timesPivot(e.det, p);
    if (isZero(p)) {
      e.stopped = true;
      return -1;
    }
  }
  const ptrdiff_t len = c1 - j - 1;
  scaleRow(e.A, t + j + 1, leftReciprocal(p), len);
  ptrdiff_t next = j + 1;
  double best = -1.0;
  for (ptrdiff_t l = j + 1; l < n; ++l) {
    const Scalar<P> w = at(e.A, l * n + j);
    if (takesUpdate(e, w)) subScaledRow(e.A, l * n + j + 1, e.A, t + j + 1, w, len);
    if (len > 0) {
      const double v = magnitude(e.A, l * n + j + 1);
      if (v > best) {
        best = v;
        next = l;
      }
    }
  }
  return len > 0 ? next : -1;
}

// Steps c0 .. c1-1 on the columns c0 .. c1-1 of A (every row from c0 down):
// the left half of the columns is eliminated, the right half takes its
// delayed updates, then the right half is eliminated.
template <int P, class Swap>
void eliminateColumns(Elimination<P>& e, ptrdiff_t c0, ptrdiff_t c1, Swap& swapOther) {
  if (c1 - c0 <= kBaseSteps) {
    ptrdiff_t chosen = -1;
    for (ptrdiff_t j = c0; j < c1 && !e.stopped; ++j) chosen = eliminationStep(e, j, c1, swapOther, chosen);
    return;
  }
  const ptrdiff_t mid = c0 + (c1 - c0) / 2;
  eliminateColumns(e, c0, mid, swapOther);
  if (e.stopped) return;
  solveRowsForward(e, e.A, mid, e.n, c1 - mid, c0, mid);
  updateRowsBelow(e, e.A, mid, e.n, c1 - mid, c0, mid);
  eliminateColumns(e, mid, c1, swapOther);
}

// The end of the panel that starts at column j0 (never leaving fewer than
// two columns for a last panel).
inline ptrdiff_t panelEnd(ptrdiff_t j0, ptrdiff_t n) {
  const ptrdiff_t j1 = j0 + kPanelSteps;
  return n - j1 < 2 ? n : j1;
}

// The forward elimination of A panel by panel: after the steps j0 .. j1-1
// of a panel, the rest of A takes their updates and afterPanel(j0, j1)
// applies them to the right side; swapOther(a, b) exchanges rows of the
// right side along with A's.
template <int P, class Swap, class After>
void eliminate(Elimination<P>& e, Swap& swapOther, After& afterPanel) {
  const ptrdiff_t n = e.n;
  for (ptrdiff_t j0 = 0; j0 < n;) {
    const ptrdiff_t j1 = panelEnd(j0, n);
    e.panel = j0;
    eliminateColumns(e, j0, j1, swapOther);
    if (e.stopped) return;
    solveRowsForward(e, e.A, j1, n, n - j1, j0, j1);
    updateRowsBelow(e, e.A, j1, n, n - j1, j0, j1);
    afterPanel(j0, j1);
    j0 = j1;
  }
}

// The back substitution of the rows a .. b-1 of B (m columns) through the
// unit upper triangle of the eliminated A: row l takes, for k from b-1 down
// to l+1, B(l, .) - B(k, .)*A(l, k) unless A(l, k) is zero.
template <int PA, int PB>
void solveRowsBackward(const Planes<PA>& A, ptrdiff_t n, const Planes<PB>& B, ptrdiff_t m, ptrdiff_t a,
                       ptrdiff_t b) {
  if (m <= 0) return;
  if (b - a <= kBaseSteps) {
    for (ptrdiff_t k = b - 1; k > a; --k)
      for (ptrdiff_t l = a; l < k; ++l) {
        const Scalar<PA> s = at(A, l * n + k);
        if (nonZero(s)) subScaledRow(B, l * m, B, k * m, s, m);
      }
    return;
  }
  const ptrdiff_t mid = a + (b - a) / 2;
  solveRowsBackward(A, n, B, m, mid, b);
  subProduct(B, A, B,
             ProductShape{a * m, m, a * n + (b - 1), n, -1, (b - 1) * m, -m, mid - a, b - mid, m,
                          blockupdate::kSkipZeroMultiplier});
  solveRowsBackward(A, n, B, m, a, mid);
}

}  // namespace elim
