// svd and the built-ins that stand on the singular values.
//
//   s = svd(A), [U, S, V] = svd(A [, full])  A = U*S*V' (real A only; a
//                                false full asks for economy size)
//   rank(A [, tol])              values above tol (max(m, n)*s1*1e-12)
//   cond(A)                      s1 / s_min(m, n); +Inf when that is 0
//   pinv(A [, tol])              tol max(m, n)*s1*5000*2^-52
//   orth(A), null(A)             the first r columns of U (a basis of the
//                                range) and the last n - r of V (of the null
//                                space), r counted with max(m, n)*s1*1e-12
//   norm(x [, p])                vector p-norms, the matrix 1, 2, Inf and
//                                Frobenius norms ("fro", "inf")
//
// A singular value that does not converge within the kernel's 30 sweeps
// answers noConvergence rather than a value that may be wrong.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/svd.h"

namespace mathlib {

namespace {

constexpr double kRankTolerance = 1e-12;
constexpr double kPinvTolerance = 1.1102230246251565e-12;  // 5000 * 2^-52

// The n singular values of a (destroyed), descending, at the start of the
// scratch space: values-only room (real: n values, n of work, room for the
// integer permutation; complex: n values and the embedding's work).
int32_t singularValues(EngineContext* ctx, const MatrixArg& a, double** s) {
  const int64_t m = a.m, n = a.n;
  double* scratch = nullptr;
  const int64_t units = a.complex() ? n * (4 * m + 5) + n + 1 : 2 * n + n / 2 + 1;
  int32_t st = reserveDoubles(ctx, units, &scratch);
  if (st != stOk) return st;
  *s = scratch;
  const bool ok = a.complex() ? svdComplex(a.re, a.m, a.n, scratch, nullptr, scratch + n)
                              : svdValues(a.re, a.m, a.n, scratch, scratch + n);
  return ok ? stOk : stNoConvergence;
}

// The svd body with three outputs on the matrix on top (economy or full).
int32_t threeFactors(EngineContext* ctx, bool economy) {
  MatrixArg a;
  int32_t st = readMatrix(ctx, 0, &a, false);
  if (st != stOk) return st;
  if (a.complex()) return stNotSupported;
  const int32_t m = a.m, n = a.n;
  const bool wide = m <= n;  // the kernel gets no more rows than columns
  if (!wide) {
    if ((st = transposeTyped(ctx)) != stOk) return st;
    if ((st = readMatrix(ctx, 0, &a, false)) != stOk) return st;
  }
  const int32_t r = economy && !wide ? n : m;
  MatrixArg V, S, U;
  if ((st = pushMatrixResult(ctx, n, n, false, &V)) != stOk) return st;
  if ((st = pushMatrixResult(ctx, r, n, false, &S)) != stOk) return st;
  if ((st = pushMatrixResult(ctx, m, r, false, &U)) != stOk) return st;
  if (a.empty()) {
    dropValues(ctx, 3, 1);
    return stOk;
  }
  const int64_t c = std::max(m, n);
  // The kernel's V (c-by-c), its work (c doubles and c integers), then the
  // c singular values.
  double* kv = nullptr;
  if ((st = reserveDoubles(ctx, c * (c + 1) + c / 2 + 1 + c, &kv)) != stOk) return st;
  double* work = kv + c * c;
  double* values = work + c + c / 2 + 1;
  const bool ok = wide ? svdReal(a.re, m, n, values, kv, work) : svdReal(a.re, n, m, values, kv, work);
  if (!ok) return stNoConvergence;
  for (int64_t i = S.m - 1; i >= 0; --i)
    for (int64_t j = S.n - 1; j >= 0; --j) S.re[i * S.n + j] = i == j ? values[i] : 0.0;
  if (wide) {
    for (int64_t j = 0; j < m; ++j)
      for (int64_t k = 0; k < m; ++k) U.re[j * m + k] = a.re[j * n + k];
    std::memcpy(V.re, kv, size_t(V.count()) * sizeof(double));
  } else {
    for (int64_t j = 0; j < m; ++j)
      for (int64_t k = 0; k < r; ++k) U.re[j * r + k] = kv[j * m + k];
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < n; ++k) V.re[i * n + k] = a.re[i * m + k];
  }
  dropValues(ctx, 3, 1);
  return stOk;  // U on top, then S, V deepest
}

// The svd body's three factors of the argument (43 for a value that is
// not a plain double matrix, 1000 for a complex one): U on top, S, V.
int32_t factorsOfArgument(EngineContext* ctx) {
  MatrixArg a;
  const int32_t st = readMatrix(ctx, 0, &a);
  return st != stOk ? st : threeFactors(ctx, false);
}

// Leading diagonal entries of S above max(rows, cols)*S(1,1)*1e-12.
int32_t leadingRank(const MatrixArg& S) {
  if (S.empty()) return 0;
  const double tol = double(std::max(S.m, S.n)) * S.re[0] * kRankTolerance;
  int32_t r = 0;
  while (r < std::min(S.m, S.n) && S.re[int64_t(r) * S.n + r] > tol) ++r;
  return r;
}

}  // namespace

int32_t svdBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (!((nargin == 1 && nargout == 1) || nargout == 3)) return stTooFewArgout;
  int32_t st = checkArgs(ctx, nargin, "C*");
  if (st != stOk) return st;
  bool economy = false;
  if ((st = popEconomyFlag(ctx, nargin, &economy)) != stOk) return st;
  if (nargout == 3) return threeFactors(ctx, economy);
  MatrixArg a;
  if ((st = readMatrix(ctx, 0, &a, false)) != stOk) return st;
  const int32_t k = std::min(a.m, a.n);
  MatrixArg out;
  if ((st = pushMatrixResult(ctx, k, 1, false, &out)) != stOk) return st;
  if (k > 0) {
    double* s = nullptr;
    if ((st = singularValues(ctx, a, &s)) != stOk) return st;
    std::memcpy(out.re, s, size_t(k) * sizeof(double));
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t rankBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargout;
  int32_t st = checkArgs(ctx, nargin, "C[r");
  if (st != stOk) return st;
  double tol = -1;
  if (nargin == 2 && (st = popRealScalar(ctx, &tol)) != stOk) return st;
  MatrixArg a;
  if ((st = readMatrix(ctx, 0, &a)) != stOk) return st;
  int32_t count = 0;
  if (!a.empty()) {
    double* s = nullptr;
    if ((st = singularValues(ctx, a, &s)) != stOk) return st;
    if (tol < 0) tol = double(std::max(a.m, a.n)) * s[0] * kRankTolerance;
    for (int32_t k = 0; k < a.n; ++k)
      if (s[k] > tol) ++count;
  }
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, count);
}

int32_t condBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  (void)nargout;
  MatrixArg a;
  int32_t st = readMatrix(ctx, 0, &a);
  if (st != stOk) return st;
  double c = 0;  // of an empty matrix
  if (!a.empty()) {
    double* s = nullptr;
    if ((st = singularValues(ctx, a, &s)) != stOk) return st;
    const double smallest = s[std::min(a.m, a.n) - 1];
    c = smallest == 0 ? INFINITY : s[0] / smallest;  // +Inf also for a value of -0
  }
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, c);
}

int32_t pinvBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargout;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  double tol = -1;
  if (nargin == 2 && (st = popRealScalar(ctx, &tol)) != stOk) return st;
  MatrixArg a;
  if ((st = readMatrix(ctx, 0, &a, false)) != stOk) return st;
  if (a.complex()) return stNotSupported;
  const int64_t m = a.m, n = a.n;
  MatrixArg X;
  if ((st = pushMatrixResult(ctx, a.n, a.m, false, &X)) != stOk) return st;
  if (!a.empty()) {
    double* s = nullptr;
    if ((st = reserveDoubles(ctx, n * (n + 2) + n / 2 + 1, &s)) != stOk) return st;
    double* V = s + n;
    if (!svdReal(a.re, a.m, a.n, s, V, V + n * n)) return stNoConvergence;
    if (tol < 0) tol = double(std::max(m, n)) * s[0] * kPinvTolerance;
    int64_t r = 0;
    while (r < n && s[r] > tol) {
      s[r] = 1 / s[r];
      ++r;
    }
    const double* U = a.re;  // m-by-n, row length n
    for (int64_t e = 0; e < n; ++e)
      for (int64_t f = 0; f < m; ++f) {
        double x = 0;
        for (int64_t k = 0; k < r; ++k) x = x + V[e * n + k] * s[k] * U[f * n + k];
        X.re[e * m + f] = x;
      }
  }
  dropValues(ctx, 1, 1);
  return stOk;
}

int32_t orthBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  (void)nargout;
  int32_t st = factorsOfArgument(ctx);
  if (st != stOk) return st;
  MatrixArg U, S, Q;
  if ((st = readMatrix(ctx, 0, &U)) != stOk || (st = readMatrix(ctx, 1, &S)) != stOk) return st;
  const int32_t r = leadingRank(S);
  if ((st = pushMatrixResult(ctx, U.m, r, false, &Q)) != stOk) return st;
  for (int64_t i = 0; i < Q.m; ++i)
    std::memcpy(Q.re + i * r, U.re + i * U.n, size_t(r) * sizeof(double));
  dropValues(ctx, 1, 3);
  return stOk;
}

int32_t nullBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargin;
  (void)nargout;
  int32_t st = factorsOfArgument(ctx);
  if (st != stOk) return st;
  MatrixArg S, V, Z;
  if ((st = readMatrix(ctx, 1, &S)) != stOk || (st = readMatrix(ctx, 2, &V)) != stOk) return st;
  const int32_t r = leadingRank(S), n = V.n;
  dropValues(ctx, 0, 2);  // V's data below stay in place
  if ((st = pushMatrixResult(ctx, n, n - r, false, &Z)) != stOk) return st;
  for (int64_t i = 0; i < Z.m; ++i)
    std::memcpy(Z.re + i * (n - r), V.re + i * n + r, size_t(n - r) * sizeof(double));
  dropValues(ctx, 1, 1);
  return stOk;
}

namespace {

enum class NormKind { one, two, inf, minusInf, fro, general };

double modulus(const MatrixArg& x, int64_t k) {
  if (!x.im) return std::fabs(x.re[k]);
  return std::sqrt(x.re[k] * x.re[k] + x.im[k] * x.im[k]);
}
double square(const MatrixArg& x, int64_t k) {
  return x.im ? x.re[k] * x.re[k] + x.im[k] * x.im[k] : x.re[k] * x.re[k];
}

double vectorNorm(const MatrixArg& x, NormKind kind, double p) {
  const int64_t count = x.count();
  double v = 0;
  switch (kind) {
    case NormKind::inf:
      for (int64_t k = 0; k < count; ++k) v = std::max(v, modulus(x, k));  // a NaN never wins
      return v;
    case NormKind::minusInf:
      v = INFINITY;
      for (int64_t k = 0; k < count; ++k) {
        const double a = modulus(x, k);
        if (a < v) v = a;
      }
      return v;
    case NormKind::one:
    case NormKind::general:
      if (kind == NormKind::one) p = 1;
      for (int64_t k = 0; k < count; ++k)
        v = v + (x.im ? std::pow(square(x, k), p / 2) : std::pow(std::fabs(x.re[k]), p));
      return std::pow(v, 1 / p);
    case NormKind::two:
    case NormKind::fro:
      for (int64_t k = 0; k < count; ++k) v = v + square(x, k);
      return std::sqrt(v);
  }
  return v;
}

}  // namespace

int32_t normBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  (void)nargout;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  NormKind kind = NormKind::two;
  double p = 2;
  if (nargin == 2) {
    if (isCharArray(ctx, 0)) {
      char* text = nullptr;
      int32_t len = 0;
      if ((st = toCString(ctx, 0, &text, &len)) != stOk) return st;
      if (len == 3 && std::memcmp(text, "fro", 3) == 0)
        kind = NormKind::fro;
      else if (len == 3 && std::memcmp(text, "inf", 3) == 0)
        kind = NormKind::inf;
      else
        return stUnknownOpt;
      dropValues(ctx, 0, 1);
    } else {
      if ((st = popRealScalar(ctx, &p)) != stOk) return st;
      kind = p == 1 ? NormKind::one
             : p == 2 ? NormKind::two
             : p > 1e30 ? NormKind::inf
             : p < -1e30 ? NormKind::minusInf
                          : NormKind::general;
    }
  }
  MatrixArg x;
  if ((st = readMatrix(ctx, 0, &x, false)) != stOk) return st;
  double v = 0;
  if (x.empty()) {
    v = NAN;
  } else if (x.m == 1 || x.n == 1) {
    v = vectorNorm(x, kind, p);
  } else {
    const int64_t m = x.m, n = x.n;
    switch (kind) {
      case NormKind::one:
        for (int64_t j = 0; j < n; ++j) {
          double s = 0;
          for (int64_t i = 0; i < m; ++i) s = s + modulus(x, i * n + j);
          v = std::max(v, s);
        }
        break;
      case NormKind::inf:
      case NormKind::minusInf:
        for (int64_t i = 0; i < m; ++i) {
          double s = 0;
          for (int64_t j = 0; j < n; ++j) s = s + modulus(x, i * n + j);
          v = std::max(v, s);
        }
        break;
      case NormKind::fro:
        for (int64_t k = m * n - 1; k >= 0; --k) v = v + square(x, k);
        v = std::sqrt(v);
        break;
      case NormKind::two: {
        double* s = nullptr;
        if ((st = singularValues(ctx, x, &s)) != stOk) return st;
        v = s[0];
        break;
      }
      case NormKind::general: return stUnknownOpt;
    }
  }
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, v);
}

}  // namespace mathlib
