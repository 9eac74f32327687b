// Golub-Reinsch SVD in the arrangement of Numerical Recipes' svdcmp, on
// row-major storage. Where a step forms one sum per column (t_j = sum over k
// of A[k][i]*A[k][j]) the sums of all columns are formed together, row by
// row, in a part of the arrays that the step leaves unread (the free tail of
// e, row i of V, row i of A): every sum still runs over k in increasing
// order, and the updated columns are never read by the other columns' sums,
// so the numbers are those of the column-by-column loop. Divisions by one
// quantity go through one reciprocal.
#include "numeric/svd.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "numeric/reciprocal.h"
#include "numeric/sort.h"
#include "numeric/vectors.h"

namespace {

inline double signOf(double f) { return f >= 0 ? 1.0 : -1.0; }

// x[k] = x[k] + a*y[k] for k < len, two lanes at a time (each lane the
// scalar operation).
inline void addScaled(double* x, const double* y, double a, int64_t len) {
  int64_t k = 0;
  for (; k + 2 <= len; k += 2) {
    vecs::v2d xv, yv;
    vecs::loadV(xv, x + k);
    vecs::loadV(yv, y + k);
    xv = xv + a * yv;
    vecs::storeV(x + k, xv);
  }
  for (; k < len; ++k) x[k] = x[k] + a * y[k];
}

// (x[k], y[k]) becomes (x[k]*c + y[k]*s, y[k]*c - x[k]*s) for k < len.
inline void rotatePair(double* x, double* y, double c, double s, int64_t len) {
  int64_t k = 0;
  for (; k + 2 <= len; k += 2) {
    vecs::v2d p, q;
    vecs::loadV(p, x + k);
    vecs::loadV(q, y + k);
    vecs::storeV(x + k, p * c + q * s);
    vecs::storeV(y + k, q * c - p * s);
  }
  for (; k < len; ++k) {
    const double p = x[k], q = y[k];
    x[k] = p * c + q * s;
    y[k] = q * c - p * s;
  }
}

}  // namespace

double pythag(double a, double b) {
  const double at = std::fabs(a), bt = std::fabs(b);
  if (at > bt) {
    const double ct = bt / at;
    return at * std::sqrt(1 + ct * ct);
  }
  if (bt == 0) return 0;
  const double ct = at / bt;
  return bt * std::sqrt(1 + ct * ct);
}

namespace {

void transposeSquare(double* X, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) std::swap(X[i * n + j], X[j * n + i]);
}

// svdReal, or with wantU false the same singular values without forming U
// (no step of the left factor feeds back into w or e).
bool svdCore(double* A, int32_t m, int32_t n, double* w, double* V, double* work, bool wantU) {
  const int64_t M = m, N = n;
  auto a = [&](int64_t r, int64_t c) -> double& { return A[r * N + c]; };
  auto v = [&](int64_t r, int64_t c) -> double& { return V[r * N + c]; };
  double* e = work;
  double g = 0, scale = 0, anorm = 0;
  int64_t l = 0;
  // 1. Householder reduction to bidiagonal form.
  for (int64_t i = 0; i < N; ++i) {
    l = i + 1;
    e[i] = scale * g;
    g = 0;
    double s = 0;
    scale = 0;
    if (i < M) {
      for (int64_t k = i; k < M; ++k) scale = scale + std::fabs(a(k, i));
      if (scale != 0) {
        const Reciprocal rs(scale);
        for (int64_t k = i; k < M; ++k) {
          a(k, i) = rs.times(a(k, i));
          s = s + a(k, i) * a(k, i);
        }
        double f = a(i, i);
        g = -signOf(f) * std::sqrt(s);
        const double h = f * g - s;
        a(i, i) = f - g;
        if (l < N) {
          double* t = e + l;  // e[l ..] is written only by the row step below
          for (int64_t j = l; j < N; ++j) t[j - l] = 0;
          for (int64_t k = i; k < M; ++k) {
            const double aki = a(k, i);
            const double* row = A + k * N;
            addScaled(t, row + l, aki, N - l);
          }
          const Reciprocal rh(h);
          for (int64_t j = l; j < N; ++j) t[j - l] = rh.times(t[j - l]);
          for (int64_t k = i; k < M; ++k) {
            const double aki = a(k, i);
            double* row = A + k * N;
            addScaled(row + l, t, aki, N - l);
          }
        }
        for (int64_t k = i; k < M; ++k) a(k, i) = a(k, i) * scale;
      }
    }
    w[i] = scale * g;
    g = 0;
    s = 0;
    scale = 0;
    if (i < M && i != N - 1) {
      double* ri = A + i * N;
      for (int64_t k = l; k < N; ++k) scale = scale + std::fabs(ri[k]);
      if (scale != 0) {
        const Reciprocal rs(scale);
        for (int64_t k = l; k < N; ++k) {
          ri[k] = rs.times(ri[k]);
          s = s + ri[k] * ri[k];
        }
        const double f = ri[l];
        g = -signOf(f) * std::sqrt(s);
        const double h = f * g - s;
        ri[l] = f - g;
        const Reciprocal rh(h);
        for (int64_t k = l; k < N; ++k) e[k] = rh.times(ri[k]);
        int64_t j = l;
        for (; j + 2 <= M; j += 2) {  // two rows at a time, each summed in its own order
          double* r0 = A + j * N;
          double* r1 = r0 + N;
          double t0 = 0, t1 = 0;
          for (int64_t k = l; k < N; ++k) {
            t0 = t0 + r0[k] * ri[k];
            t1 = t1 + r1[k] * ri[k];
          }
          addScaled(r0 + l, e + l, t0, N - l);
          addScaled(r1 + l, e + l, t1, N - l);
        }
        for (; j < M; ++j) {
          double* rj = A + j * N;
          double t = 0;
          for (int64_t k = l; k < N; ++k) t = t + rj[k] * ri[k];
          addScaled(rj + l, e + l, t, N - l);
        }
        for (int64_t k = l; k < N; ++k) ri[k] = ri[k] * scale;
      }
    }
    const double size = std::fabs(w[i]) + std::fabs(e[i]);
    anorm = anorm > size ? anorm : size;  // a NaN makes N NaN
  }
  // 2. Accumulation of the right-hand transformations.
  if (V) {
    for (int64_t i = N - 1; i >= 0; --i) {
      if (i < N - 1) {
        if (g != 0) {
          const Reciprocal rg(g);
          const double* ri = A + i * N;
          for (int64_t j = l; j < N; ++j) v(j, i) = rg.times(ri[j] / ri[l]);
          double* t = V + i * N;  // row i of V is cleared below and read by no sum here
          for (int64_t j = l; j < N; ++j) t[j] = 0;
          for (int64_t k = l; k < N; ++k) {
            const double aik = ri[k];
            const double* vk = V + k * N;
            addScaled(t + l, vk + l, aik, N - l);
          }
          for (int64_t k = l; k < N; ++k) {
            double* vk = V + k * N;
            const double vki = vk[i];
            addScaled(vk + l, t + l, vki, N - l);
          }
        }
        for (int64_t j = l; j < N; ++j) v(i, j) = v(j, i) = 0;
      }
      v(i, i) = 1;
      g = e[i];
      l = i;
    }
  }
  // 3. Accumulation of the left-hand transformations, in A.
  for (int64_t i = wantU ? (M < N ? M : N) - 1 : -1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    double* ri = A + i * N;
    for (int64_t j = l; j < N; ++j) ri[j] = 0;
    if (g != 0) {
      const Reciprocal rg(g);
      if (l < N) {
        double* t = ri + l;  // row i right of the diagonal: read by no sum here
        for (int64_t k = l; k < M; ++k) {
          const double aki = a(k, i);
          const double* row = A + k * N;
          addScaled(t, row + l, aki, N - l);
        }
        const double aii = ri[i];
        for (int64_t j = l; j < N; ++j) t[j - l] = rg.times(t[j - l] / aii);
        for (int64_t k = l; k < M; ++k) {
          const double aki = a(k, i);
          double* row = A + k * N;
          addScaled(row + l, t, aki, N - l);
        }
        for (int64_t j = l; j < N; ++j) t[j - l] = 0 + t[j - l] * aii;
      }
      for (int64_t j = i; j < M; ++j) a(j, i) = rg.times(a(j, i));
    } else {
      for (int64_t j = i; j < M; ++j) a(j, i) = 0;
    }
    a(i, i) = a(i, i) + 1;
  }
  // 4. Diagonalisation of the bidiagonal form. V is kept transposed while
  // its columns are rotated, so that each rotation walks two rows.
  if (V) transposeSquare(V, N);
  bool converged = true;
  for (int64_t k = N - 1; k >= 0; --k) {
    bool done = false;
    for (int32_t its = 1; its <= 30; ++its) {
      bool cancel = true;
      int64_t nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (std::fabs(e[l]) + anorm == anorm || l == 0) {
          cancel = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (cancel) {
        double c = 0, s = 1;
        for (int64_t i = l; i <= k; ++i) {
          const double f = s * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) + anorm == anorm) break;
          g = w[i];
          double h = pythag(f, g);
          w[i] = h;
          const Reciprocal rh(h);
          c = rh.times(g);
          s = rh.times(-f);
          if (wantU)
            for (int64_t j = 0; j < M; ++j) {
              const double y = a(j, nm), z = a(j, i);
              a(j, nm) = y * c + z * s;
              a(j, i) = z * c - y * s;
            }
        }
      }
      double z = w[k];
      if (l == k) {
        if (z < 0) {
          w[k] = -z;
          if (V)
            for (int64_t j = 0; j < N; ++j) v(k, j) = -v(k, j);
        }
        done = true;
        break;
      }
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = e[nm];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
      g = pythag(f, 1);
      f = ((x - z) * (x + z) + h * ((y / (f + signOf(f) * std::fabs(g))) - h)) / x;
      double c = 1, s = 1;
      for (int64_t j = l; j <= nm; ++j) {
        const int64_t i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        e[j] = z;
        const Reciprocal rz(z);
        c = rz.times(f);
        s = rz.times(h);
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        if (V) rotatePair(V + j * N, V + i * N, c, s, N);
        z = pythag(f, h);
        w[j] = z;
        if (z != 0) {
          const Reciprocal rz2(z);
          c = rz2.times(f);
          s = rz2.times(h);
        }
        f = c * g + s * y;
        x = c * y - s * g;
        if (wantU)
          for (int64_t r = 0; r < M; ++r) {
            double* ar = A + r * N;
            const double p = ar[j], q = ar[i];
            ar[j] = p * c + q * s;
            ar[i] = q * c - p * s;
          }
      }
      e[l] = 0;
      e[k] = f;
      w[k] = x;
    }
    if (!done) converged = false;
  }
  if (V) transposeSquare(V, N);
  // 5. Descending order; with V the columns of U and V follow the values.
  if (!V) {
    shellSortDoubles(w, n, 1, 1);
    return converged;
  }
  int32_t* p = reinterpret_cast<int32_t*>(work + N);
  for (int32_t j = 0; j < n; ++j) p[j] = j;
  shellSortDoublesCarryInt(w + N - 1, p + N - 1, n, -1);
  double* row = work;
  auto permuteColumns = [&](double* X, int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) {
      double* xr = X + r * N;
      std::memcpy(row, xr, size_t(N) * sizeof(double));
      for (int64_t j = 0; j < N; ++j) xr[j] = row[p[j]];
    }
  };
  permuteColumns(A, M);
  permuteColumns(V, N);
  return converged;
}

}  // namespace

bool svdReal(double* A, int32_t m, int32_t n, double* w, double* V, double* work) {
  return svdCore(A, m, n, w, V, work, true);
}

bool svdValues(double* A, int32_t m, int32_t n, double* w, double* work) {
  return svdCore(A, m, n, w, nullptr, work, false);
}

bool svdComplex(const double* A, int32_t m, int32_t n, double* s, double* V, double* work) {
  (void)V;
  const int64_t M = m, N = n;
  double* inner = work;
  double* E = work + 3 * N + 1;
  double* values = E + 4 * M * N;
  const double* re = A;
  const double* im = A + M * N;
  const int64_t W = 2 * N;
  for (int64_t i = 0; i < M; ++i)
    for (int64_t j = 0; j < N; ++j) {
      const double x = re[i * N + j], y = im[i * N + j];
      E[i * W + j] = x;
      E[i * W + N + j] = -y;
      E[(M + i) * W + j] = y;
      E[(M + i) * W + N + j] = x;
    }
  const bool ok = svdValues(E, 2 * m, 2 * n, values, inner);
  for (int64_t j = 0; j < N; ++j) s[j] = values[2 * j];
  return ok;
}
