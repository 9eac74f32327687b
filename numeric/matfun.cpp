// Triangular matrix functions and the back-transformation (see matfun.h).
#include "numeric/matfun.h"

#include <cmath>

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// The modulus as the estimate and the complexity test take it: 0 for 0,
// otherwise the larger part times sqrt(1 + r^2).
double modulus(double re, double im) {
  const double a = std::fabs(re), b = std::fabs(im);
  if (a == 0 && b == 0) return 0;
  const double big = a > b ? a : b, small = a > b ? b : a;
  // The ratio is at most 1, so its square cannot overflow where re^2 + im^2 could; the zero test
  // above keeps 0/0 out.
  const double r = small / big;
  return big * std::sqrt(1 + r * r);
}

// (nr + i ni) / (dr + i di) by the scaled division.
void divide(double nr, double ni, double dr, double di, double* qr, double* qi) {
  // Scales by the larger part of the divisor, so that |u| <= 1 and dr^2 + di^2 is never formed. (1
  // + 2i) / (3 + 4i) takes the second branch: u = 0.75, v = 1 / 6.25 = 0.16, giving 0.44 + 0.08i.
  // A zero divisor would give NaN, so the caller tests for it first.
  if (std::fabs(dr) > std::fabs(di)) {
    const double u = di / dr, v = 1.0 / (u * di + dr);
    *qr = (u * ni + nr) * v;
    *qi = (ni - u * nr) * v;
  } else {
    const double u = dr / di, v = 1.0 / (u * dr + di);
    *qr = (u * nr + ni) * v;
    *qi = (u * ni - nr) * v;
  }
}

// The largest column sum of the moduli over the upper triangle.
double triangleNorm(const double* Tre, const double* Tim, int64_t n) {
  double best = 0;
  for (int64_t k = 0; k < n; ++k) {
    double s = 0;
    for (int64_t i = 0; i <= k; ++i) s += modulus(Tre[i * n + k], Tim[i * n + k]);
    if (s > best) best = s;
  }
  return best;
}

// The smallest of |T(0,0)|^2 and the squared eigenvalue distances.
double smallestSeparation2(const double* Tre, const double* Tim, int64_t n) {
  // T(0,0) is read unconditionally, so n must be at least 1, which the early return in
  // triangularFunction ensures. The root is left to accuracyEstimate.
  double m2 = Tim[0] * Tim[0] + Tre[0] * Tre[0];
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      const double dr = Tre[j * n + j] - Tre[i * n + i], di = Tim[j * n + j] - Tim[i * n + i];
      const double d2 = di * di + dr * dr;
      if (d2 < m2) m2 = d2;
    }
  return m2;
}

double accuracyEstimate(double normT, double m2) {
  const double s = std::sqrt(m2);
  // The guard also keeps a zero separation out of the division.
  double e = s > kEps ? (kEps / s) * normT : normT;
  if (e > 1) e = 1;
  else if (e < kEps) e = kEps;
  return e;
}

// F = U*F*U^H with T's storage as scratch; then the complexity test.
void backTransform(double* Tre, double* Tim, const double* Ure, const double* Uim, int64_t n, double* Fre,
                   double* Fim, uint8_t* complexResult) {
  // T is free to hold U*F because the recurrence and the estimate are done with it. F must be zero
  // below the diagonal, since k runs over the full range.
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c) {
      double sr = 0, si = 0;
      for (int64_t k = 0; k < n; ++k) {
        const double ur = Ure[r * n + k], ui = Uim[r * n + k], fr = Fre[k * n + c], fi = Fim[k * n + c];
        sr += ur * fr - ui * fi;
        si += ur * fi + ui * fr;
      }
      Tre[r * n + c] = sr;
      Tim[r * n + c] = si;
    }
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c) {
      double sr = 0, si = 0;
      for (int64_t k = 0; k < n; ++k) {
        // Row c of U, conjugated, is column c of U^H.
        const double wr = Tre[r * n + k], wi = Tim[r * n + k], ur = Ure[c * n + k], ui = -Uim[c * n + k];
        sr += wr * ur - wi * ui;
        si += wr * ui + wi * ur;
      }
      Fre[r * n + c] = sr;
      Fim[r * n + c] = si;
    }
  if (!complexResult) return;
  double a = 0, b = 0;
  for (int64_t k = 0; k < n; ++k) {
    double sa = 0, sb = 0;
    for (int64_t i = 0; i < n; ++i) {
      sa += modulus(Fre[i * n + k], Fim[i * n + k]);
      sb += std::fabs(Fim[i * n + k]);
    }
    if (sa > a) a = sa;
    if (sb > b) b = sb;
  }
  *complexResult = b > 10 * kEps * a ? 1 : 0;
}

// Both recurrences, one superdiagonal at a time.
bool triangularFunction(bool squareRoot, double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n,
                        double* Fre, double* Fim, uint8_t* complexResult, double* estimate) {
  if (n <= 0) {
    if (complexResult) *complexResult = 0;
    if (estimate) *estimate = 0.0;
    return true;
  }
  const int64_t N = n;
  const double normT = triangleNorm(Tre, Tim, N);
  const double tiny = std::sqrt(kEps) * normT;
  // F(i,j) needs F(i,k) and F(k,j) for i < k < j, which lie on superdiagonals nearer the main one,
  // so d must rise; within one d the order of i does not matter.
  for (int64_t d = 1; d < N; ++d)
    for (int64_t i = 0; i + d < N; ++i) {
      const int64_t j = i + d;
      const int64_t ij = i * N + j;
      double nr, ni, dr, di;
      bool coupled = Tre[ij] != 0 || Tim[ij] != 0;
      if (squareRoot) {
        nr = Tre[ij];
        ni = Tim[ij];
        for (int64_t k = i + 1; k < j; ++k) {
          const double ar = Fre[i * N + k], ai = Fim[i * N + k], br = Fre[k * N + j], bi = Fim[k * N + j];
          nr -= ar * br - ai * bi;
          ni -= ar * bi + ai * br;
        }
        dr = Fre[i * N + i] + Fre[j * N + j];
        di = Fim[i * N + i] + Fim[j * N + j];
        // A zero divisor leaves 0 * F(i,j) = numerator: unsolvable unless the numerator is zero
        // too, and then the element keeps the zero the caller put there.
        if (dr == 0 && di == 0) {
          if (nr != 0 || ni != 0) return false;
          continue;
        }
      } else {
        // The numerator comes from F*T = T*F solved for F(i,j): T(i,j) times the difference of the
        // f values, plus the sum of T(i,k) F(k,j) - F(i,k) T(k,j).
        const double fr = Fre[j * N + j] - Fre[i * N + i], fi = Fim[j * N + j] - Fim[i * N + i];
        nr = Tre[ij] * fr - Tim[ij] * fi;
        ni = Tre[ij] * fi + Tim[ij] * fr;
        for (int64_t k = i + 1; k < j; ++k) {
          const double tr = Tre[i * N + k], ti = Tim[i * N + k], gr = Fre[k * N + j], gi = Fim[k * N + j];
          const double hr = Fre[i * N + k], hi = Fim[i * N + k], ur = Tre[k * N + j], ui = Tim[k * N + j];
          const double er = (tr * gr - ti * gi) - (hr * ur - hi * ui);
          const double ei = (tr * gi + ti * gr) - (hr * ui + hi * ur);
          // One non-zero term is enough to couple the element, even if the terms cancel in the
          // sum.
          if (er != 0 || ei != 0) coupled = true;
          nr += er;
          ni += ei;
        }
        dr = Tre[j * N + j] - Tre[i * N + i];
        di = Tim[j * N + j] - Tim[i * N + i];
        // The negated > makes a NaN modulus fail as well. With finite values an uncoupled element
        // has a zero numerator, so close eigenvalues do it no harm and equal ones leave it at its
        // initial zero.
        if (coupled && !(modulus(dr, di) > tiny)) return false;
        if (dr == 0 && di == 0) continue;
      }
      divide(nr, ni, dr, di, &Fre[ij], &Fim[ij]);
    }
  // Has to precede backTransform, which overwrites T.
  if (estimate) *estimate = accuracyEstimate(normT, smallestSeparation2(Tre, Tim, N));
  backTransform(Tre, Tim, Ure, Uim, N, Fre, Fim, complexResult);
  return true;
}

}  // namespace

// For f(t) = t^2 and T = [1 2; 0 3], F starts with 1 and 9 on the diagonal and the corner becomes
// 2 * (9 - 1) / (3 - 1) = 8 before the back-transformation.
bool parlettFunction(double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n, double* Fre,
                     double* Fim, uint8_t* complexResult, double* estimate) {
  return triangularFunction(false, Tre, Tim, Ure, Uim, n, Fre, Fim, complexResult, estimate);
}

// T = [4 1; 0 4] with the roots 2 and 2 gives the corner 1 / (2 + 2) = 0.25, although the
// eigenvalues coincide.
bool schurSquareRoot(double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n, double* Fre,
                     double* Fim, uint8_t* complexResult, double* estimate) {
  return triangularFunction(true, Tre, Tim, Ure, Uim, n, Fre, Fim, complexResult, estimate);
}
