// Jacobi eigenvalues of symmetric matrices; Hessenberg reduction and the
// shifted double-step QR iteration for general real matrices.
#include "numeric/eigen.h"

#include <cmath>

#include "numeric/pair.h"

namespace {

inline double absd(double x) { return std::fabs(x); }

using pairs::loadPair;
using pairs::Pair;
using pairs::storePair;

// The rotation of the pairs (x[j], y[j]), j < count, two at a time where
// they are contiguous: g - s*(h + g*tau) and h + s*(g - h*tau) for each.
inline void rotateRuns(double* x, double* y, int32_t count, double s, double tau) {
  int32_t j = 0;
  const Pair sv = {s, s}, tv = {tau, tau};
  // Both old values are loaded before either store because each new value needs both. The scalar
  // tail does the same operations in the same order, so an element's result does not depend on
  // which loop takes it.
  for (; j + 2 <= count; j += 2) {
    const Pair g = loadPair(x + j), h = loadPair(y + j);
    storePair(x + j, g - sv * (h + g * tv));
    storePair(y + j, h + sv * (g - h * tv));
  }
  for (; j < count; ++j) {
    const double g = x[j], h = y[j];
    x[j] = g - s * (h + g * tau);
    y[j] = h + s * (g - h * tau);
  }
}

// Transposes the square matrix V (n*n) in place.
void transposeSquare(double* V, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    double* row = V + static_cast<int64_t>(i) * n;
    // Starting at i + 1 exchanges each mirrored pair once; a full pass would exchange it back.
    for (int32_t j = i + 1; j < n; ++j) {
      double* mirror = V + static_cast<int64_t>(j) * n + i;
      double t = row[j];
      row[j] = *mirror;
      *mirror = t;
    }
  }
}

// Sum of |a[p][q]| over p < q, row by row.
double offDiagonalSum(const double* A, int32_t n) {
  double s = 0.0;
  for (int32_t p = 0; p + 1 < n; ++p) {
    const double* row = A + static_cast<int64_t>(p) * n;
    for (int32_t q = p + 1; q < n; ++q) s = s + absd(row[q]);
  }
  return s;
}

}  // namespace

int32_t jacobiEigen(double* A, int32_t n, double* d, double* V, double* work) {
  const int64_t nn = n;
  // The eigenvectors are accumulated transposed (one eigenvector per row),
  // so that each rotation walks two contiguous rows; the values are the same
  // as when rotating the columns. The matrix is transposed before returning.
  if (V) {
    for (int64_t k = 0; k < nn * nn; ++k) V[k] = 0.0;
    for (int64_t k = 0; k < nn; ++k) V[k * nn + k] = 1.0;
  }
  // b holds the diagonal as it stood at the start of the sweep, z the sum of the changes made
  // during it, and d the running values that the rotations read. The diagonal of A is only read
  // here.
  double* b = work;
  double* z = work + n;
  for (int64_t k = 0; k < nn; ++k) {
    d[k] = b[k] = A[k * nn + k];
    z[k] = 0.0;
  }
  int32_t result = 50;
  for (int32_t sweep = 0; sweep < 50; ++sweep) {
    if (n <= 1) {
      result = 0;
      break;
    }
    double S = offDiagonalSum(A, n);
    if (S == 0.0) {
      result = 0;
      break;
    }
    // The first four sweeps rotate only the larger elements: with n = 3 and S = 0.9 the threshold
    // is 0.2 * 0.9 / 9 = 0.02. Later sweeps use 0 and so take every nonzero element.
    const double tauThreshold = sweep < 4 ? 0.2 * S / static_cast<double>(static_cast<int64_t>(n) * n) : 0.0;
    for (int32_t p = 0; p + 1 < n; ++p) {
      double* rowP = A + p * nn;
      for (int32_t q = p + 1; q < n; ++q) {
        double* rowQ = A + q * nn;
        const double apq = rowP[q];
        const double g = 100.0 * absd(apq);
        // After five sweeps, an element so small that even 100 times its size leaves both diagonal
        // values unchanged in rounding is dropped without a rotation. This lets S reach exactly 0,
        // which the convergence test demands.
        if (sweep > 4 && absd(d[p]) + g == absd(d[p]) && absd(d[q]) + g == absd(d[q])) {
          rowP[q] = 0.0;
          continue;
        }
        // The negated comparison also skips a NaN, and a zero apq never gets through, so the
        // division h / apq below has a nonzero divisor.
        if (!(absd(apq) > tauThreshold)) continue;
        double h = d[q] - d[p];
        double t;
        // When h dwarfs apq, the tangent is apq / h to working precision, and theta, whose square
        // could overflow, is not formed.
        if (absd(h) + g == absd(h)) {
          t = apq / h;
        } else {
          const double theta = (h / apq) * 0.5;
          // This is the smaller root of t*t + 2*theta*t - 1 = 0, so the angle is at most 45
          // degrees. For the matrix 2, 1, 1, 2, h = 0 gives theta = 0 and t = 1, and the diagonal
          // becomes 1 and 3.
          t = 1.0 / (std::sqrt(theta * theta + 1.0) + absd(theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        // Since 1 - c = s * tau, the new value c*g - s*h can be written g - s*(h + g*tau), a small
        // correction to the old one.
        const double tau = s / (c + 1.0);
        h = apq * t;
        z[p] = z[p] - h;
        z[q] = z[q] + h;
        d[p] = d[p] - h;
        d[q] = d[q] + h;
        // The rotation annihilates this element, so it is set rather than computed. The three
        // loops that follow split the rest by position because only the upper triangle is kept
        // current.
        rowP[q] = 0.0;
        // (a[j][p], a[j][q]) for j < p
        for (int32_t j = 0; j < p; ++j) {
          double* rj = A + j * nn;
          const double g1 = rj[p], h1 = rj[q];
          rj[p] = g1 - s * (h1 + g1 * tau);
          rj[q] = h1 + s * (g1 - h1 * tau);
        }
        // (a[p][j], a[j][q]) for p < j < q
        for (int32_t j = p + 1; j < q; ++j) {
          double* rj = A + j * nn;
          const double g1 = rowP[j], h1 = rj[q];
          rowP[j] = g1 - s * (h1 + g1 * tau);
          rj[q] = h1 + s * (g1 - h1 * tau);
        }
        // (a[p][j], a[q][j]) for j > q
        rotateRuns(rowP + q + 1, rowQ + q + 1, n - q - 1, s, tau);
        // Rows p and q of the transposed accumulator are columns p and q of V.
        if (V) rotateRuns(V + p * nn, V + q * nn, n, s, tau);
      }
    }
    // The diagonal is rebuilt from its value at the start of the sweep plus the summed changes,
    // which keeps the rounding errors of the many single updates of d from building up.
    for (int64_t k = 0; k < nn; ++k) {
      b[k] = b[k] + z[k];
      d[k] = b[k];
      z[k] = 0.0;
    }
  }
  // A last sweep that removed the remaining off-diagonal part has converged.
  if (result == 50 && offDiagonalSum(A, n) == 0.0) result = 0;
  if (V) transposeSquare(V, n);
  return result;
}

void hessenbergReduce(double* A, int32_t n, int32_t* perm) {
  if (n <= 2) return;
  const int64_t nn = n;
  for (int32_t m = 1; m <= n - 2; ++m) {
    double x = 0.0;
    int32_t p = m;
    for (int32_t j = m; j < n; ++j) {
      const double v = A[j * nn + (m - 1)];
      // x keeps the sign of the largest element because it later serves as the divisor. With 2 and
      // 4 below the diagonal, 4 becomes the pivot and the multiplier is 2 / 4 = 0.5.
      if (absd(v) > absd(x)) {
        x = v;
        p = j;
      }
    }
    perm[m] = p;
    if (p != m) {
      double* rp = A + p * nn;
      double* rm = A + m * nn;
      // Columns left of m - 1 hold only multipliers of earlier steps, so the exchange leaves them
      // out.
      for (int32_t j = m - 1; j < n; ++j) {
        const double t = rp[j];
        rp[j] = rm[j];
        rm[j] = t;
      }
      // Exchanging the same two columns completes the similarity; the row exchange alone would
      // change the eigenvalues.
      for (int32_t i = 0; i < n; ++i) {
        double* ri = A + i * nn;
        const double t = ri[p];
        ri[p] = ri[m];
        ri[m] = t;
      }
    }
    if (x != 0.0) {
      const double* rm = A + m * nn;
      for (int32_t i = m + 1; i < n; ++i) {
        double* ri = A + i * nn;
        double y = ri[m - 1];
        if (y != 0.0) {
          y = y / x;
          ri[m - 1] = y;
          {
            int32_t j = m;
            const Pair yv = {y, y};
            for (; j + 2 <= n; j += 2) storePair(ri + j, loadPair(ri + j) - yv * loadPair(rm + j));
            for (; j < n; ++j) ri[j] = ri[j] - y * rm[j];
          }
          // Subtracting y times row m from row i is matched by adding y times column i to column
          // m, over all rows, so that the eigenvalues stay the same.
          for (int32_t j = 0; j < n; ++j) {
            double* rj = A + j * nn;
            rj[m] = rj[m] + y * rj[i];
          }
        }
      }
    }
  }
}

bool hessenbergQR(double* H, int32_t n, double eps, double* re, double* im) {
  if (n <= 0) return true;
  const int64_t N = n;
  auto a = [H, N](int32_t i, int32_t j) -> double& { return H[i * N + j]; };

  double anorm = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i > 0 ? i - 1 : 0; j < n; ++j) anorm = anorm + absd(a(i, j));
  }
  if (anorm == 0.0) {
    for (int32_t k = 0; k < n; ++k) re[k] = im[k] = 0.0;
    return true;
  }

  // The budget is shared by the whole matrix, not granted per eigenvalue: n = 4 allows 120 steps
  // in total.
  int64_t budget = 30 * N;
  int32_t nn = n - 1;
  double t = 0.0;
  double p = 0.0, q = 0.0, r = 0.0, s = 0.0, w = 0.0, x = 0.0, y = 0.0, z = 0.0;
  // Eigenvalues are split off from the bottom up. nn is the last row still active, and t sums the
  // shifts subtracted from the diagonal, which each stored eigenvalue gets back.
  while (nn >= 0) {
    int32_t its = 0;
    for (;;) {
      int32_t l;
      // Looks upward for a negligible subdiagonal element; the active block then runs from l to
      // nn, with l = 0 when none is found.
      for (l = nn; l >= 1; --l) {
        s = absd(a(l - 1, l - 1)) + absd(a(l, l));
        // Two zero diagonal neighbours give no scale, so a share of the norm stands in: for 0, 1,
        // 1, 0 it is 2 / (0.5 * 4) = 1.
        if (s == 0.0) {
          const double k1 = static_cast<double>(static_cast<int64_t>(nn + 1) * (nn + 1));
          s = anorm / (0.5 * k1);
        }
        if (absd(a(l, l - 1)) <= eps * s) break;
      }
      if (l < 1) l = 0;
      x = a(nn, nn);
      if (l == nn) {
        re[nn] = x + t;
        im[nn] = 0.0;
        nn -= 1;
        break;
      }
      y = a(nn - 1, nn - 1);
      w = a(nn, nn - 1) * a(nn - 1, nn);
      if (l == nn - 1) {
        p = 0.5 * (y - x);
        q = p * p + w;
        z = std::sqrt(absd(q));
        x = x + t;
        if (q > 0.0) {
          // z takes the sign of p so that the sum does not cancel, and the second root comes from
          // the product of the roots. For 4, 2, 1, 3: p = 0.5, q = 2.25, z = 2, giving 5 and 3 - 2
          // / 2 = 2.
          z = p >= 0.0 ? p + z : p - z;
          re[nn - 1] = x + z;
          re[nn] = x - w / z;
          im[nn - 1] = 0.0;
          im[nn] = 0.0;
        } else {
          // q = 0 also comes here and gives a double root with zero imaginary parts.
          re[nn - 1] = re[nn] = x + p;
          im[nn - 1] = z;
          im[nn] = -z;
        }
        nn -= 2;
        break;
      }
      // Checked only after the deflation tests, so eigenvalues that the last permitted step
      // separated are still stored.
      if (budget <= 0) return false;
      budget -= 1;
      // After 10 and again after 20 steps without a deflation, the usual shifts are replaced by
      // ones built from the subdiagonal, to break a possible cycle. The block has at least three
      // rows here, so column nn - 2 exists.
      if (its == 10 || its == 20) {
        t = t + x;
        for (int32_t i = 0; i <= nn; ++i) a(i, i) = a(i, i) - x;
        s = absd(a(nn, nn - 1)) + absd(a(nn - 1, nn - 2));
        x = y = 0.75 * s;
        w = -0.4375 * (s * s);
      }
      its += 1;
      int32_t m;
      // Searches upward for the lowest row where the double step can start, which is where two
      // successive subdiagonal elements are jointly small. p, q and r are the scaled first column
      // of the shifted product; a(m + 1, m) is nonzero because the search for l passed over it.
      for (m = nn - 2; m >= l; --m) {
        z = a(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
        q = a(m + 1, m + 1) - z - r - s;
        r = a(m + 2, m + 1);
        s = (absd(r) + absd(q)) + absd(p);
        const double inv = 1.0 / s;
        p = p * inv;
        q = q * inv;
        r = r * inv;
        if (m == l) break;
        const double u = absd(a(m, m - 1)) * (absd(q) + absd(r));
        const double v = ((absd(a(m + 1, m + 1)) + absd(z)) + absd(a(m - 1, m - 1))) * absd(p);
        if (u <= v * eps) break;
      }
      // Clears what earlier steps or the multipliers of hessenbergReduce left below the
      // subdiagonal, since the sweep reads these places as part of its bulge.
      for (int32_t i = m + 2; i <= nn; ++i) {
        a(i, i - 2) = 0.0;
        if (i >= m + 3) a(i, i - 3) = 0.0;
      }
      // Each k applies a reflection to rows and then columns k to k + 2, pushing the bulge down
      // one place. The last k has only two rows left, hence r = 0 and three = false.
      for (int32_t k = m; k <= nn - 1; ++k) {
        if (k != m) {
          p = a(k, k - 1);
          q = a(k + 1, k - 1);
          r = k < nn - 1 ? a(k + 2, k - 1) : 0.0;
          x = (absd(r) + absd(q)) + absd(p);
          if (x == 0.0) continue;
          const double inv = 1.0 / x;
          p = p * inv;
          q = q * inv;
          r = r * inv;
        }
        s = std::sqrt((q * q + p * p) + r * r);
        // Giving s the sign of p keeps p + s from cancelling. A column 3, 4, 0 yields x = 1.6, y =
        // 0.8 and q = 0.5; the row update then has the multiplier 3 + 0.5 * 4 = 5 and leaves -5,
        // 0, 0.
        if (p < 0.0) s = -s;
        if (k != m) {
          // x still holds the scale divided out above, so the product restores the true size of
          // the new subdiagonal element.
          a(k, k - 1) = -(x * s);
        } else if (l != m) {
          a(k, k - 1) = -a(k, k - 1);
        }
        p = p + s;
        const double invS = 1.0 / s;
        x = p * invS;
        y = q * invS;
        z = r * invS;
        const double invP = 1.0 / p;
        q = q * invP;
        r = r * invP;
        const bool three = k < nn - 1;
        double* rk = H + k * N;
        double* rk1 = rk + N;
        double* rk2 = rk1 + N;
        {
          // Row transformation, two columns at a time (the same operations
          // in each lane).
          int32_t j = k;
          const Pair qv = {q, q}, rv = {r, r}, xv = {x, x}, yv = {y, y}, zv = {z, z};
          if (three) {
            for (; j + 1 <= nn; j += 2) {
              const Pair a0 = loadPair(rk + j), a1 = loadPair(rk1 + j), a2 = loadPair(rk2 + j);
              const Pair pv = (qv * a1 + a0) + rv * a2;
              storePair(rk2 + j, a2 - pv * zv);
              storePair(rk1 + j, a1 - pv * yv);
              storePair(rk + j, a0 - pv * xv);
            }
          } else {
            for (; j + 1 <= nn; j += 2) {
              const Pair a0 = loadPair(rk + j), a1 = loadPair(rk1 + j);
              const Pair pv = qv * a1 + a0;
              storePair(rk1 + j, a1 - pv * yv);
              storePair(rk + j, a0 - pv * xv);
            }
          }
          for (; j <= nn; ++j) {
            p = q * rk1[j] + rk[j];
            if (three) {
              p = p + r * rk2[j];
              rk2[j] = rk2[j] - p * z;
            }
            rk1[j] = rk1[j] - p * y;
            rk[j] = rk[j] - p * x;
          }
        }
        // The bulge reaches no lower than row k + 3, and rows below it are zero in these columns.
        // Rows above l are left alone, as the eigenvalues of the active block do not depend on
        // them.
        const int32_t last = nn < k + 3 ? nn : k + 3;
        for (int32_t i = l; i <= last; ++i) {
          double* ri = H + i * N;
          p = x * ri[k] + y * ri[k + 1];
          if (three) {
            p = p + z * ri[k + 2];
            ri[k + 2] = ri[k + 2] - p * r;
          }
          ri[k + 1] = ri[k + 1] - p * q;
          ri[k] = ri[k] - p;
        }
      }
    }
  }
  return true;
}

bool eigenvaluesReal(double* A, int32_t n, int32_t* perm, double* re, double* im) {
  // The multipliers left below the subdiagonal need no clearing, because hessenbergQR does not
  // take those entries as input.
  hessenbergReduce(A, n, perm);
  return hessenbergQR(A, n, 2.220446049250313e-16, re, im);
}
