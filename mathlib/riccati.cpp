// care and dare: the continuous and discrete algebraic Riccati equations
// through the Schur vectors of the Hamiltonian or symplectic matrix.
//
//   [X, L, G] = care(A, B, Q [, R [, S]])
//       A'X + XA - (XB + S) R^-1 (B'X + S') + Q = 0,
//       L the closed-loop eigenvalues, G = R^-1 (B'X + S')
//   [X, L, G] = dare(A, B, Q [, R])
//       A'XA - X - A'XB (R + B'XB)^-1 B'XA + Q = 0,
//       L the eigenvalues inside the unit circle, G = (R + B'XB)^-1 B'XA
//
// The 2n-by-2n matrix H is built, brought to real Schur form (complexified
// when 2-by-2 blocks remain), its stable eigenvalues moved to the top by
// exchanges of neighbouring diagonal entries, and X = Z21 / Z11 from the
// first n Schur vectors. Where there is no stabilising solution the body
// answers 9 "Algorithm does not converge" instead of returning NaN or a
// non-stabilising X: an eigenvalue on the imaginary axis (the unit circle
// for dare) within a tolerance, fewer than n stable eigenvalues, a matrix
// that cannot be formed (dare inverts A', so a singular A is reported the
// same way) or a singular Z11 (non-finite elements of X).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/schur.h"
#include "numeric/solve.h"

namespace mathlib {

namespace {

bool allFinite(const double* a, int64_t count) {
  for (int64_t k = 0; k < count; ++k)
    if (!std::isfinite(a[k])) return false;
  return true;
}

// r = sa * a * b (+ r when accumulate), a p-by-q, b q-by-s (bt: b' with b s-by-q),
// r with row stride rs.
void multiplyInto(double sa, const double* a, const double* b, int64_t p, int64_t q, int64_t s, bool bt, double* r,
                  int64_t rs, bool accumulate) {
  for (int64_t i = 0; i < p; ++i)
    for (int64_t j = 0; j < s; ++j) {
      double t = 0;
      for (int64_t k = 0; k < q; ++k) t += a[i * q + k] * (bt ? b[j * q + k] : b[k * s + j]);
      r[i * rs + j] = (accumulate ? r[i * rs + j] : 0.0) + sa * t;
    }
}

// Exchanges the diagonal entries i and i+1 of the complex upper triangular
// T (order N) by a rotation, applied to Z's columns too; T(i, i+1) = 0
// gives the quarter turn that swaps them.
void swapDiagonal(double* Tr, double* Ti, double* Zr, double* Zi, int64_t N, int64_t i) {
  const int64_t a = i * N + i, b = (i + 1) * N + i + 1, e = i * N + i + 1;
  double c = 0, sr = 1, si = 0;
  if (Tr[e] != 0 || Ti[e] != 0) {
    const double nr = Tr[b] - Tr[a], ni = Ti[b] - Ti[a], dr = Tr[e], di = Ti[e];
    double xr, xi;
    if (std::fabs(dr) >= std::fabs(di)) {
      const double u = di / dr, v = 1.0 / (dr + u * di);
      xr = (nr + u * ni) * v;
      xi = (ni - u * nr) * v;
    } else {
      const double u = dr / di, v = 1.0 / (di + u * dr);
      xr = (u * nr + ni) * v;
      xi = (u * ni - nr) * v;
    }
    c = 1.0 / std::sqrt(1.0 + (xr * xr + xi * xi));
    sr = c * xr;
    si = c * xi;
  }
  // Columns: (p, q) -> (c p + s q, c q - conj(s) p).
  const auto columns = [&](double* R, double* I, int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t u = r * N + i, w = u + 1;
      const double pr = R[u], pi = I[u], qr = R[w], qi = I[w];
      R[u] = c * pr + (sr * qr - si * qi);
      I[u] = c * pi + (sr * qi + si * qr);
      R[w] = c * qr - (sr * pr + si * pi);
      I[w] = c * qi - (sr * pi - si * pr);
    }
  };
  columns(Zr, Zi, N);
  columns(Tr, Ti, i + 2);
  // Rows: (p, q) -> (c p + conj(s) q, c q - s p).
  for (int64_t col = i; col < N; ++col) {
    const int64_t u = i * N + col, w = u + N;
    const double pr = Tr[u], pi = Ti[u], qr = Tr[w], qi = Ti[w];
    Tr[u] = c * pr + (sr * qr + si * qi);
    Ti[u] = c * pi + (sr * qi - si * qr);
    Tr[w] = c * qr - (sr * pr - si * pi);
    Ti[w] = c * qi - (sr * pi + si * pr);
  }
}

}  // namespace

int32_t riccatiBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  const bool discrete = data == EntryData('d');
  int32_t st = checkArgs(ctx, nargin, "R+");
  if (st != stOk) return st;
  MatrixArg A, B, Q, R, S;
  if ((st = readMatrix(ctx, nargin - 2, &B)) != stOk || (st = readMatrix(ctx, nargin - 1, &A)) != stOk ||
      (st = readMatrix(ctx, nargin - 3, &Q)) != stOk)
    return st;
  const int32_t n = B.m, m = B.n;
  if (A.m != n || A.n != n || Q.m != n || Q.n != n) return stIncompSize;
  const bool hasR = nargin >= 4, hasS = nargin >= 5;
  if (hasR && ((st = readMatrix(ctx, nargin - 4, &R)) != stOk)) return st;
  if (hasR && (R.m != m || R.n != m)) return stIncompSize;
  if (hasS && ((st = readMatrix(ctx, nargin - 5, &S)) != stOk)) return st;
  if (hasS && (S.m != n || S.n != m)) return stIncompSize;
  if (n == 0 || m == 0) return stIncompSize;
  const int64_t N = n, M = m, N2 = 2 * N;
  MatrixArg X, H, W1, W2, Z;
  if ((st = pushMatrixResult(ctx, n, n, true, &X)) != stOk || (st = pushMatrixResult(ctx, 2 * n, 2 * n, true, &H)) != stOk ||
      (st = pushMatrixResult(ctx, n, m, false, &W1)) != stOk || (st = pushMatrixResult(ctx, m, m, false, &W2)) != stOk ||
      (st = pushMatrixResult(ctx, 2 * n, 2 * n, true, &Z)) != stOk)
    return st;
  double* scratch = nullptr;
  const int64_t ints = (std::max<int64_t>(N2, M) + 1) / 2;
  if ((st = reserveDoubles(ctx, ints + N2, &scratch)) != stOk) return st;
  int32_t* perm = reinterpret_cast<int32_t*>(scratch);
  double* work = scratch + ints;
  std::memset(H.re, 0, size_t(2 * N2 * N2) * sizeof(double));
  double* h11 = H.re;
  double* h12 = H.re + N;
  double* h21 = H.re + N * N2;
  double* h22 = H.re + N * N2 + N;
  const auto withR = [&](double* w) {  // w (n-by-m) := w / R
    std::memcpy(W2.re, R.re, size_t(M * M) * sizeof(double));
    rightDivideReal(W2.re, w, m, n, perm);
  };
  if (!discrete) {
    for (int64_t k = 0; k < N * M; ++k) W1.re[k] = -B.re[k];
    if (hasR) withR(W1.re);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) h11[i * N2 + j] = A.re[i * N + j];
    if (hasS) multiplyInto(1.0, W1.re, S.re, N, M, N, true, h11, N2, true);
    multiplyInto(1.0, W1.re, B.re, N, M, N, true, h12, N2, false);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) h21[i * N2 + j] = -Q.re[i * N + j];
    if (hasS) {
      std::memcpy(W1.re, S.re, size_t(N * M) * sizeof(double));
      if (hasR) withR(W1.re);
      multiplyInto(1.0, W1.re, S.re, N, M, N, true, h21, N2, true);
    }
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) h22[i * N2 + j] = -h11[j * N2 + i];
  } else {
    // Gd = B R^-1 B' in Z's first n*n, (-A')\Q in the next n*n, A' after.
    double* gd = Z.re;
    double* t = Z.re + N * N;
    double* at = Z.re + 2 * N * N;
    std::memcpy(W1.re, B.re, size_t(N * M) * sizeof(double));
    if (hasR) withR(W1.re);
    multiplyInto(1.0, W1.re, B.re, N, M, N, true, gd, N, false);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) {
        at[i * N + j] = -A.re[j * N + i];
        t[i * N + j] = Q.re[i * N + j];
      }
    leftDivideReal(at, t, n, n, perm, 0);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) {
        h21[i * N2 + j] = t[i * N + j];
        h11[i * N2 + j] = A.re[i * N + j];
      }
    multiplyInto(-1.0, gd, t, N, N, N, false, h11, N2, true);
    // (A')^-1 = I / A' into h22, then -Gd / A' into h12.
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) {
        at[i * N + j] = A.re[j * N + i];
        t[i * N + j] = i == j ? 1.0 : 0.0;
      }
    rightDivideReal(at, t, n, n, perm);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) h22[i * N2 + j] = t[i * N + j];
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) {
        at[i * N + j] = A.re[j * N + i];
        t[i * N + j] = -gd[i * N + j];
      }
    rightDivideReal(at, t, n, n, perm);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t j = 0; j < N; ++j) h12[i * N2 + j] = t[i * N + j];
  }
  if (!allFinite(H.re, N2 * N2)) return stNoConvergence;
  uint8_t pairs = 0;
  if (!schurReal(H.re, 2 * n, Z.re, &pairs, work)) return stNoConvergence;
  std::memset(Z.im, 0, size_t(N2 * N2) * sizeof(double));
  if (pairs) realSchurToComplex(H.re, H.im, Z.re, Z.im, 2 * n);
  // Keys in X's storage: stable when not above 0.
  double* key = X.re;
  double scale = 0;
  for (int64_t k = 0; k < N2; ++k) scale = std::fmax(scale, std::hypot(H.re[k * N2 + k], H.im[k * N2 + k]));
  const double tol = 1e-8 * (1 + scale);
  for (int64_t k = 0; k < N2; ++k) {
    const double lr = H.re[k * N2 + k], li = H.im[k * N2 + k];
    key[k] = discrete ? (lr * lr + li * li) - 1 : lr;
    if (std::fabs(key[k]) <= (discrete ? 2 * tol : tol)) return stNoConvergence;
  }
  for (int64_t i = 0; i + 1 < N2;) {
    if (key[i] > 0 && !(key[i + 1] > 0)) {
      swapDiagonal(H.re, H.im, Z.re, Z.im, N2, i);
      const double t = key[i];
      key[i] = key[i + 1];
      key[i + 1] = t;
      i = 0;
    } else {
      ++i;
    }
  }
  for (int64_t k = 0; k < N2; ++k)
    if ((key[k] > 0) != (k >= N)) return stNoConvergence;
  // X = Z21 / Z11.
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < N; ++j) {
      X.re[i * N + j] = Z.re[(N + i) * N2 + j];
      X.im[i * N + j] = Z.im[(N + i) * N2 + j];
    }
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < N; ++j) Z.re[i * N + j] = Z.re[i * N2 + j];
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < N; ++j) Z.re[N * N + i * N + j] = Z.im[i * N2 + j];
  rightDivideComplex(Z.re, X.re, n, n, perm);
  if (!allFinite(X.re, 2 * N * N)) return stNoConvergence;
  const int32_t outs = nargout < 1 ? 1 : nargout;
  MatrixArg L, G;
  if (outs >= 2) {
    if ((st = pushMatrixResult(ctx, n, 1, true, &L)) != stOk) return st;
    for (int64_t k = 0; k < N; ++k) {
      L.re[k] = H.re[k * N2 + k];
      L.im[k] = H.im[k * N2 + k];
    }
    if (!pairs && (st = realPart(ctx)) != stOk) return st;
  }
  if (outs >= 3) {
    if ((st = pushMatrixResult(ctx, m, n, false, &G)) != stOk) return st;
    if ((st = reserveDoubles(ctx, ints, &scratch)) != stOk) return st;  // the pushes may cover the old one
    perm = reinterpret_cast<int32_t*>(scratch);
    multiplyInto(1.0, X.re, B.re, N, N, M, false, W1.re, M, false);
    if (!discrete) {
      if (hasS)
        for (int64_t k = 0; k < N * M; ++k) W1.re[k] += S.re[k];
      if (hasR) rightDivideReal(R.re, W1.re, m, n, perm);
      for (int64_t i = 0; i < M; ++i)
        for (int64_t j = 0; j < N; ++j) G.re[i * N + j] = W1.re[j * M + i];
    } else {
      // W2 = R + B'*W1; G = W2 \ (B'*(X*A)), X*A formed in Z's storage.
      for (int64_t i = 0; i < M; ++i)
        for (int64_t j = 0; j < M; ++j) {
          double t = hasR ? R.re[i * M + j] : (i == j ? 1.0 : 0.0);
          for (int64_t k = 0; k < N; ++k) t += B.re[k * M + i] * W1.re[k * M + j];
          W2.re[i * M + j] = t;
        }
      multiplyInto(1.0, X.re, A.re, N, N, N, false, Z.re, N, false);
      for (int64_t i = 0; i < M; ++i)
        for (int64_t j = 0; j < N; ++j) {
          double t = 0;
          for (int64_t k = 0; k < N; ++k) t += B.re[k * M + i] * Z.re[k * N + j];
          G.re[i * N + j] = t;
        }
      leftDivideReal(W2.re, G.re, m, n, perm, 0);
    }
  }
  dropValues(ctx, outs - 1, 4);
  dropValues(ctx, outs, nargin);
  if (outs > 1) reverseValues(ctx, outs);
  return realPart(ctx);
}

}  // namespace mathlib
