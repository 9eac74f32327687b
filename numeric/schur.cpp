// Real and complex Schur decompositions. Both run the same loop: a deflation
// scan over the whole subdiagonal before every sweep, the bottom of the
// window at the lowest pair of neighbouring non-zero subdiagonal elements (an
// isolated 2-by-2 block is never iterated on), its top at the next zero
// above, one sweep, and a budget of 100*n sweeps that is never reset. The
// sweeps build 3-element reflectors with the Householder kernels and apply
// them to whole rows and columns, so A and U always form a full
// decomposition. Deflation compares with 2^-52 times the neighbouring
// diagonal; the block tests after convergence with 2^-51 (real) and
// 1000*2^-51 (complex, with |Re| + |Im|).
#include "numeric/schur.h"

#include <cmath>

#include "numeric/householder.h"

namespace {

constexpr double kDeflate = 2.220446049250313e-16;         // 2^-52
constexpr double kBlockReal = 4.440892098500626e-16;       // 2^-51
constexpr double kBlockComplex = 4.440892098500626e-13;    // 1000 * 2^-51

// Complex helpers on (re, im) pairs; each product is (ar*br - ai*bi) +
// i*(ar*bi + ai*br).
struct Cx {
  double re, im;
};
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx conj(Cx a) { return {a.re, -a.im}; }
inline double norm1(Cx a) { return std::fabs(a.re) + std::fabs(a.im); }

struct CxMatrix {
  double* re;
  double* im;
  int64_t n;
  Cx at(int64_t i, int64_t j) const { return {re[i * n + j], im[i * n + j]}; }
  void set(int64_t i, int64_t j, Cx v) const {
    re[i * n + j] = v.re;
    im[i * n + j] = v.im;
  }
  bool nonZero(int64_t i, int64_t j) const { return re[i * n + j] != 0 || im[i * n + j] != 0; }
};

// Columns p, q of rows r0 .. r1-1 of M := M*G with G = [[g00, g01], [g10, g11]]:
// new(p) = g00*M(p) + g10*M(q), new(q) = g11*M(q) + g01*M(p), as the callers
// give the products.
void rotateColumns(const CxMatrix& M, int64_t r0, int64_t r1, int64_t p, int64_t q, Cx g00, Cx g10, Cx g11,
                   Cx g01) {
  for (int64_t r = r0; r < r1; ++r) {
    const Cx x = M.at(r, p), y = M.at(r, q);
    M.set(r, p, add(mul(g00, x), mul(g10, y)));
    M.set(r, q, add(mul(g11, y), mul(g01, x)));
  }
}
// The row twin: given the conjugated coefficients of the same G it forms G^H * M, which completes
// the similarity begun by rotateColumns.
void rotateRows(const CxMatrix& M, int64_t c0, int64_t c1, int64_t p, int64_t q, Cx g00, Cx g10, Cx g11,
                Cx g01) {
  for (int64_t k = c0; k < c1; ++k) {
    const Cx x = M.at(p, k), y = M.at(q, k);
    M.set(p, k, add(mul(g00, x), mul(g10, y)));
    M.set(q, k, add(mul(g11, y), mul(g01, x)));
  }
}

}  // namespace

// One implicit double-shift step on rows top to n - 1 - below. The window needs at least three
// rows, since h(l + 2, l + 1) is read; schurReal ensures that by asking for two neighbouring
// non-zero subdiagonal elements.
void francisSweepReal(double* A, int32_t n, int32_t top, int32_t below, double* U) {
  const int64_t N = n;
  const int32_t l = top, m = n - 1 - below;
  auto h = [&](int64_t i, int64_t j) -> double& { return A[i * N + j]; };
  // s and t are the sum and product of the two shifts, the eigenvalues of the window's bottom
  // 2-by-2 block, so a conjugate pair of shifts needs no complex arithmetic.
  const double s = h(m - 1, m - 1) + h(m, m);
  const double t = h(m - 1, m - 1) * h(m, m) - h(m - 1, m) * h(m, m - 1);
  double v[3];
  // First column of H^2 - s*H + t*I, which has at most three non-zero rows because H is
  // Hessenberg. The first reflector is built on it, and the later ones chase the bulge it makes
  // down the window.
  v[0] = (t + (h(l, l) - s) * h(l, l)) + h(l, l + 1) * h(l + 1, l);
  v[1] = h(l + 1, l) * (h(l, l) + h(l + 1, l + 1) - s);
  v[2] = h(l + 2, l + 1) * h(l + 1, l);
  double u[3];
  for (int32_t k = 0; k < m - l; ++k) {
    // The last reflector has just two rows left: with l = 0 and m = 3 the lengths are 3, 3, 2.
    const int32_t len = k + 3 <= m - l + 1 ? 3 : 2;
    double beta = 1;
    if (k == 0)
      householderVectorReal(v, len, 1, u, &beta);
    else
      householderVectorReal(&h(l + k, l + k - 1), len, n, u, &beta);
    householderApplyLeftReal(A, n, n, u, beta, l + k, l + k + len);
    // The reflector has just eliminated these elements; what is left is rounding residue, and an
    // exact zero keeps the Hessenberg form.
    if (k > 0)
      for (int32_t r = l + k + 1; r < l + k + len; ++r) h(r, l + k - 1) = 0;
    householderApplyRightReal(A, n, n, u, beta, l + k, l + k + len);
    if (U) householderApplyRightReal(U, n, n, u, beta, l + k, l + k + len);
  }
}

bool schurReal(double* A, int32_t n, double* U, uint8_t* hasPairs, double* work) {
  const int64_t N = n;
  auto h = [&](int64_t i, int64_t j) -> double& { return A[i * N + j]; };
  hessenbergHouseholderReal(A, n, U, work);
  const int64_t budget = 100 * N;
  // n = 0 leaves here with false; on a false return hasPairs has not been written.
  if (budget == 0) return false;
  for (int64_t sweeps = 0;;) {
    for (int64_t k = 1; k < N; ++k)
      if (std::fabs(h(k, k - 1)) < kDeflate * (std::fabs(h(k - 1, k - 1)) + std::fabs(h(k, k)))) h(k, k - 1) = 0;
    // Lone non-zero subdiagonal elements are passed over, so m < 2 means that just 1-by-1 and
    // 2-by-2 blocks remain.
    int64_t m = N - 1;
    while (m >= 2 && !(h(m, m - 1) != 0 && h(m - 1, m - 2) != 0)) --m;
    if (m < 2) break;
    int64_t l = m;
    while (l > 0 && h(l, l - 1) != 0) --l;
    francisSweepReal(A, n, int32_t(l), int32_t(N - 1 - m), U);
    if (++sweeps == budget) return false;
  }
  // Standardisation: split the blocks with real eigenvalues, clean the rest.
  if (hasPairs) *hasPairs = 0;
  for (int64_t i = 1; i < N;) {
    const double a = h(i - 1, i - 1), b = h(i - 1, i), c = h(i, i - 1), d = h(i, i);
    // Negated so that a zero block and a NaN c both count as split already.
    if (!(std::fabs(c) > kBlockReal * (std::fabs(a) + std::fabs(d)))) {
      h(i, i - 1) = 0;
      i += 1;
      continue;
    }
    const double p = a - d;
    // x is the discriminant of the block, (a - d)^2 + 4bc; below zero the eigenvalues are a
    // conjugate pair and the block stays.
    const double x = p * p + 4 * (b * c);
    if (x >= 0) {
      // sigma takes the sign of p so that the sum does not cancel. (mu, c) is then the eigenvector
      // for d + mu: {2, 1; 1, 2} has p = 0, x = 4, mu = 1, and puts 3 on top and 1 below.
      const double sigma = p >= 0 ? 1.0 : -1.0;
      const double mu = 0.5 * (p + sigma * std::sqrt(x));
      const double r = 1 / std::sqrt(c * c + mu * mu);
      const double cs = r * mu, sn = c * r;
      // In these two columns the rows below i count as zero, and in the two rows the columns
      // before i - 1 do, so the loops stop and start at the block.
      for (int64_t j = 0; j <= i; ++j) {
        const double y = h(j, i - 1), z = h(j, i);
        h(j, i - 1) = cs * y + sn * z;
        h(j, i) = cs * z - sn * y;
      }
      for (int64_t k = i - 1; k < N; ++k) {
        const double y = h(i - 1, k), z = h(i, k);
        h(i - 1, k) = cs * y + sn * z;
        h(i, k) = cs * z - sn * y;
      }
      h(i, i - 1) = 0;
      if (U)
        for (int64_t j = 0; j < N; ++j) {
          const double y = U[j * N + i - 1], z = U[j * N + i];
          U[j * N + i - 1] = cs * y + sn * z;
          U[j * N + i] = cs * z - sn * y;
        }
    } else if (hasPairs) {
      *hasPairs = 1;
    }
    // i += 2 passes over this element untested, so it is made zero here.
    if (i + 1 < N) h(i + 1, i) = 0;
    i += 2;
  }
  for (int64_t i = 2; i < N; ++i)
    for (int64_t k = 0; k <= i - 2; ++k) h(i, k) = 0;
  return true;
}

// Turns a real quasi-triangular T into a complex triangular one, overwriting Tre and filling Tim.
// Each 2-by-2 block gets one unitary rotation, applied to T from both sides and to U from the
// right; a non-null Ure needs Uim with it.
void realSchurToComplex(double* Tre, double* Tim, double* Ure, double* Uim, int32_t n) {
  const int64_t N = n;
  for (int64_t k = 0; k < N * N; ++k) Tim[k] = 0;
  if (Uim)
    for (int64_t k = 0; k < N * N; ++k) Uim[k] = 0;
  const CxMatrix T{Tre, Tim, N};
  for (int64_t j = 1; j < N;) {
    const double a = Tre[(j - 1) * N + j - 1], b = Tre[(j - 1) * N + j];
    const double c = Tre[j * N + j - 1], d = Tre[j * N + j];
    if (!(std::fabs(c) > kBlockReal * (std::fabs(a) + std::fabs(d)))) {
      Tre[j * N + j - 1] = 0;
      j += 1;
      continue;
    }
    const double p = a - d;
    const double x = 4 * (c * b) + p * p;
    Cx cs;
    double sn;
    if (x >= 0) {
      const double sigma = p >= 0 ? 1.0 : -1.0;
      const double mu = 0.5 * (sigma * std::sqrt(x) + p);
      const double t = 1 / std::sqrt(c * c + mu * mu);
      cs = {t * mu, 0};
      sn = c * t;
    } else {
      // mu = (p + i*sqrt(-x))/2, so d + mu, the member with the positive imaginary part, goes on
      // top: {0, -1; 1, 0} gives x = -4, mu = i and the diagonal i, -i.
      const double mur = 0.5 * p, mui = 0.5 * std::sqrt(-x);
      const double t = 1 / std::sqrt((c * c + mui * mui) + mur * mur);
      cs = {mur * t, mui * t};
      sn = c * t;
    }
    // G = [[cs, -sn], [sn, conj(cs)]].
    const Cx s{sn, 0}, ms{-sn, 0};
    rotateColumns(T, 0, j + 1, j - 1, j, cs, s, conj(cs), ms);
    rotateRows(T, j - 1, N, j - 1, j, conj(cs), s, cs, ms);
    Tre[j * N + j - 1] = Tim[j * N + j - 1] = 0;
    if (Ure) rotateColumns(CxMatrix{Ure, Uim, N}, 0, N, j - 1, j, cs, s, conj(cs), ms);
    if (j + 1 < N) Tre[(j + 1) * N + j] = 0;
    j += 2;
  }
}

// The complex form of francisSweepReal, with the same window of at least three rows and the same
// order: reflector, rows, zeros, columns, U. The two shifts again enter only through their sum s
// and product t.
void qrSweepComplex(double* Are, double* Aim, int32_t n, int32_t top, int32_t below, double* Ure, double* Uim) {
  const int64_t N = n;
  const CxMatrix H{Are, Aim, N};
  const int32_t l = top, m = n - 1 - below;
  const Cx s = add(H.at(m - 1, m - 1), H.at(m, m));
  const Cx t = sub(mul(H.at(m - 1, m - 1), H.at(m, m)), mul(H.at(m - 1, m), H.at(m, m - 1)));
  const Cx hll = H.at(l, l), h10 = H.at(l + 1, l);
  const Cx x = add(add(t, mul(sub(hll, s), hll)), mul(H.at(l, l + 1), h10));
  const Cx y = mul(sub(add(hll, H.at(l + 1, l + 1)), s), h10);
  const Cx z = mul(H.at(l + 2, l + 1), h10);
  const double vr[3] = {x.re, y.re, z.re}, vi[3] = {x.im, y.im, z.im};
  double ur[3], ui[3];
  for (int32_t k = 0; k < m - l; ++k) {
    const int32_t len = k + 3 <= m - l + 1 ? 3 : 2;
    double beta = 1;
    if (k == 0) {
      householderVectorComplex(vr, vi, len, 1, ur, ui, &beta);
    } else {
      const int64_t at = int64_t(l + k) * N + (l + k - 1);
      householderVectorComplex(Are + at, Aim + at, len, n, ur, ui, &beta);
    }
    householderApplyLeftComplex(Are, Aim, n, n, ur, ui, beta, l + k, l + k + len);
    if (k > 0)
      for (int32_t r = l + k + 1; r < l + k + len; ++r) H.set(r, l + k - 1, {0, 0});
    householderApplyRightComplex(Are, Aim, n, n, ur, ui, beta, l + k, l + k + len);
    if (Ure) householderApplyRightComplex(Ure, Uim, n, n, ur, ui, beta, l + k, l + k + len);
  }
}

namespace {

// The principal square root of x as the triangularisation computes it.
Cx principalRoot(Cx x) {
  if (x.re == 0 && x.im == 0) return {0, 0};
  double V;
  // Taking the larger part out of the root keeps its square from overflowing: 3 + 4i has q = 0.75
  // and V = 4 * 1.25 = 5.
  if (std::fabs(x.re) >= std::fabs(x.im)) {
    const double q = x.im / x.re;
    V = std::fabs(x.re) * std::sqrt(1 + q * q);
  } else {
    const double q = x.re / x.im;
    V = std::fabs(x.im) * std::sqrt(1 + q * q);
  }
  if (V == 0) return {0, 0};
  Cx w;
  if (x.re > 0) {
    w.re = std::sqrt(0.5 * (V + x.re));
    w.im = 0.5 * (x.im / w.re);
  } else {
    // w.im takes the sign of x.im, so w.re comes out non-negative: -3 - 4i gives 1 - 2i.
    w.im = std::sqrt(0.5 * (V - x.re));
    if (x.im < 0) w.im = -w.im;
    w.re = 0.5 * (x.im / w.im);
  }
  return w;
}

}  // namespace

bool schurComplex(double* Are, double* Aim, int32_t n, double* Ure, double* Uim, double* work) {
  const int64_t N = n;
  const CxMatrix H{Are, Aim, N};
  hessenbergHouseholderComplex(Are, Aim, n, Ure, Uim, work);
  const int64_t budget = 100 * N;
  if (budget == 0) return false;
  for (int64_t sweeps = 0;;) {
    for (int64_t k = 1; k < N; ++k)
      if (norm1(H.at(k, k - 1)) < kDeflate * (norm1(H.at(k, k)) + norm1(H.at(k - 1, k - 1))))
        H.set(k, k - 1, {0, 0});
    int64_t m = N - 1;
    while (m >= 2 && !(H.nonZero(m, m - 1) && H.nonZero(m - 1, m - 2))) --m;
    if (m < 2) break;
    int64_t l = m;
    while (l > 0 && H.nonZero(l, l - 1)) --l;
    qrSweepComplex(Are, Aim, n, int32_t(l), int32_t(N - 1 - m), Ure, Uim);
    if (++sweeps == budget) return false;
  }
  for (int64_t i = 1; i < N;) {
    const Cx a = H.at(i - 1, i - 1), b = H.at(i - 1, i), c = H.at(i, i - 1), d = H.at(i, i);
    // A c that counts as negligible keeps its value, and the rotation below stores no exact zero
    // at (i, i - 1) either; polyRootsComplex reads just the diagonal.
    if (!(norm1(c) > kBlockComplex * (norm1(d) + norm1(a)))) {
      i += 1;
      continue;
    }
    Cx phi;
    // phi = conj(c)/c, of modulus 1: c = 1 + 1i gives -1i. It turns the eigenvector (mu, c) of the
    // block into one whose lower entry is conj(c), to match the first column (cs, conj(sn)) of G.
    phi.re = (c.re * c.re - c.im * c.im) / (c.im * c.im + c.re * c.re);
    phi.im = (c.re != 0 && c.im != 0) ? -2 / (c.re / c.im + c.im / c.re) : 0;
    const Cx q = mul(sub(a, d), phi);
    const Cx cp = mul(conj(c), phi);
    const Cx cb = mul(cp, b);
    const Cx x{4 * cb.re + (q.re * q.re - q.im * q.im), 4 * cb.im + 2 * q.im * q.re};
    const Cx w = principalRoot(x);
    // w has a non-negative real part, so it is added or subtracted after the sign of q.re and the
    // real parts do not cancel.
    const Cx mu = q.re >= 0 ? Cx{0.5 * (q.re + w.re), 0.5 * (q.im + w.im)}
                            : Cx{0.5 * (q.re - w.re), 0.5 * (q.im - w.im)};
    const double r = std::sqrt((mu.im * mu.im + mu.re * mu.re) + (c.im * c.im + c.re * c.re));
    const double g = 1 / r;
    const Cx cs{mu.re * g, mu.im * g}, sn{c.re * g, c.im * g};
    const Cx msn{-sn.re, -sn.im}, mcsn{-sn.re, sn.im};  // -sn and -conj(sn)
    // G = [[cs, -sn], [conj(sn), conj(cs)]].
    rotateColumns(H, 0, N, i - 1, i, cs, conj(sn), conj(cs), msn);
    // The rows take G^H, the inverse of G, so the eigenvalues stay the same.
    rotateRows(H, 0, N, i - 1, i, conj(cs), sn, cs, mcsn);
    if (Ure) rotateColumns(CxMatrix{Ure, Uim, N}, 0, N, i - 1, i, cs, conj(sn), conj(cs), msn);
    if (i + 1 < N) H.set(i + 1, i, {0, 0});
    i += 2;
  }
  return true;
}
