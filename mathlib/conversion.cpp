// c2dm, d2cm, ss2tf and tf2ss: conversions of linear systems between
// continuous and discrete time and between the state-space and the
// transfer-function forms.
//
//   [numd, dend] = c2dm(num, den, Ts [, method])    one output: dend
//   [Ad, Bd, Cd, Dd] = c2dm(A, B, C, D, Ts [, method])
//   d2cm: the same forms, method "t" only
//   [num, den] = ss2tf(A, B, C, D [, iu])           one output: den
//   [A, B, C, D] = tf2ss(num, den)
//
// The method is the first character of a text: "z" zero-order hold (the
// default), "t" Tustin, "f" first-order hold, "m" matched poles and zeros
// (transfer functions only). The transfer-function forms convert every row
// of num over the same row of den. Matrices are read through their real
// parts; a value that is not a plain double matrix is stWrongType (42),
// passed on as it is. Numeric trouble (a zero leading denominator
// coefficient, a singular I - A*Ts/2 or I + A, Ts = 0) is not detected: it
// shows as infinite or NaN results.
#include <cmath>

#include "engine/convert.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/discretize.h"
#include "mathlib/frame.h"
#include "mathlib/matrix.h"
#include "numeric/solve.h"
#include "numeric/sysconvert.h"

namespace mathlib {

namespace {

// a has the size rows-by-cols; an empty matrix stands for every size with a
// zero dimension.
bool hasSize(const MatrixArg& a, int32_t rows, int32_t cols) {
  return (a.m == rows && a.n == cols) || (a.empty() && (rows == 0 || cols == 0));
}

// Leaves the first nout of the top `values` results and removes the rest
// from below them.
void keepOutputs(EngineContext* ctx, int32_t nout, int32_t values) {
  if (nout < values) dropValues(ctx, nout, values - nout);
}

// The row length of each discrete numerator and the work of one row's
// conversion for a method.
struct TfPlan {
  int32_t numLength;
  int64_t work;
};

TfPlan planTf(char method, int32_t numDegree, int32_t n) {
  switch (method) {
    case 'z': return {c2dZohTfNumLength(numDegree, n), c2dZohTfWork(n)};
    case 'f': return {n + 1, c2dFohTfWork(n)};
    case 'm': return {c2dMatchedTfNumLength(numDegree, n), c2dMatchedTfWork(numDegree, n)};
    default: return {n + 1, 0};  // 't': the den row itself is the work
  }
}

// The transfer-function form: num (depth 1) and den (depth 0) to nout
// results.
int32_t convertTf(EngineContext* ctx, int32_t nout, char method, double Ts, bool toDiscrete) {
  if (nout > 2) return stTooManyArgout;
  MatrixArg num, den;
  int32_t st;
  if ((st = readMatrix(ctx, 0, &den, false)) != stOk || (st = readMatrix(ctx, 1, &num, false)) != stOk) return st;
  if (num.m != den.m) return stIncompSize;
  const int32_t R = den.m;
  if (R == 0) {
    for (int32_t k = 0; k < nout; ++k)
      if ((st = pushEmpty(ctx)) != stOk) return st;
    dropValues(ctx, nout, 2);
    return stOk;
  }
  const int32_t n = den.n - 1;
  // Leading columns of zeros only pad the numerators; past them a numerator
  // may not be of higher degree than its denominator.
  int32_t lead = 0;
  for (bool zero = true; zero && num.n - lead - 1 > n; lead += zero ? 1 : 0)
    for (int32_t r = 0; r < R && zero; ++r) zero = num.re[int64_t(r) * num.n + lead] == 0;
  const int32_t numDegree = num.n - lead - 1;
  if (numDegree > n) return stIncompSize;

  const TfPlan plan = planTf(method, numDegree, n);
  MatrixArg dend, numd;
  if ((st = pushMatrixResult(ctx, R, n + 1, false, &dend)) != stOk) return st;
  if (nout == 2 && (st = pushMatrixResult(ctx, R, plan.numLength, false, &numd)) != stOk) return st;
  double* work = nullptr;
  if (plan.work > 0 && (st = reserveDoubles(ctx, plan.work, &work)) != stOk) return st;
  for (int64_t r = 0; r < R; ++r) {
    const double* q = num.re + r * num.n + lead;
    double* d = den.re + r * den.n;
    double* dOut = dend.re + r * (n + 1);
    double* qOut = nout == 2 ? numd.re + r * plan.numLength : nullptr;
    switch (method) {
      case 'z': c2dZohTf(q, numDegree, d, n, Ts, qOut, dOut, work); break;
      case 'f': c2dFohTf(q, numDegree, d, n, Ts, qOut, dOut, work); break;
      case 'm': c2dMatchedTf(q, numDegree, d, n, Ts, qOut, dOut, work); break;
      default:
        if (toDiscrete)
          bilinearSubstitute(q, numDegree, d, n, (1 / Ts) * 2, (1 / Ts) * (-2), 1, 1, 1, qOut, dOut, d);
        else
          bilinearSubstitute(q, numDegree, d, n, Ts, 2, -Ts, 2, 1, qOut, dOut, d);
        break;
    }
  }
  dropValues(ctx, nout, 2);
  return stOk;
}

// Two n-by-n blocks and n pivot indices.
inline int64_t tustinSsWork(int32_t n) { return int64_t(n) * (2 * int64_t(n) + 1); }

// The Tustin map of a state-space model, either way, with
// W = (I - A*Ts/2)^-1 (to discrete) or W = (I + A)^-1 (to continuous):
//   Ad = (I + A*Ts/2)*W, Bd = W*B, Cd = (C*W)*Ts, Dd = D + 0.5*(Cd*B)
//   Ac = ((A - I)*W/Ts)*2, Bc = (W*B)*2, Cc = ((C*W)/Ts)*2, Dc = D - 0.5*(C*Bc)
void tustinSs(const MatrixArg& A, const MatrixArg& B, const MatrixArg& C, const MatrixArg& D, double Ts,
              bool toDiscrete, double* Ao, double* Bo, double* Co, double* Do, double* work) {
  const int64_t n = A.m, m = D.n, p = D.m;
  double* F = work;
  double* W = work + n * n;
  int32_t* perm = reinterpret_cast<int32_t*>(work + 2 * n * n);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const double a = A.re[i * n + j], e = i == j ? 1 : 0;
      F[i * n + j] = toDiscrete ? e - (a * Ts) * 0.5 : a + e;
      W[i * n + j] = e;
    }
  leftDivideReal(F, W, int32_t(n), int32_t(n), perm, 0);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t k = 0; k < n; ++k) {
      double s = 0;
      for (int64_t j = 0; j < n; ++j) {
        const double a = A.re[i * n + j], e = i == j ? 1 : 0;
        s = s + (toDiscrete ? (a * Ts) * 0.5 + e : a - e) * W[j * n + k];
      }
      Ao[i * n + k] = toDiscrete ? s : (s / Ts) * 2;
    }
  for (int64_t i = 0; i < n; ++i)
    for (int64_t k = 0; k < m; ++k) {
      double s = 0;
      for (int64_t j = 0; j < n; ++j) s = s + W[i * n + j] * B.re[j * m + k];
      Bo[i * m + k] = toDiscrete ? s : s * 2;
    }
  for (int64_t i = 0; i < p; ++i)
    for (int64_t k = 0; k < n; ++k) {
      double s = 0;
      for (int64_t j = 0; j < n; ++j) s = s + C.re[i * n + j] * W[j * n + k];
      Co[i * n + k] = toDiscrete ? s * Ts : (s / Ts) * 2;
    }
  // Dd = D + 0.5*(Cd*B); Dc = D - 0.5*(C*Bc).
  const double* left = toDiscrete ? Co : C.re;
  const double* right = toDiscrete ? B.re : Bo;
  for (int64_t i = 0; i < p; ++i)
    for (int64_t k = 0; k < m; ++k) {
      double s = 0;
      for (int64_t j = 0; j < n; ++j) s = s + left[i * n + j] * right[j * m + k];
      Do[i * m + k] = toDiscrete ? D.re[i * m + k] + 0.5 * s : D.re[i * m + k] - 0.5 * s;
    }
}

// The state-space form: A, B, C, D (C on top) to nout results.
int32_t convertSs(EngineContext* ctx, int32_t nout, char method, double Ts, bool toDiscrete) {
  rollValues(ctx, 2, 1);  // A, B, D, C from the bottom
  MatrixArg A, B, C, D;
  int32_t st;
  if ((st = readMatrix(ctx, 3, &A, false)) != stOk || (st = readMatrix(ctx, 2, &B, false)) != stOk ||
      (st = readMatrix(ctx, 1, &D, false)) != stOk || (st = readMatrix(ctx, 0, &C, false)) != stOk)
    return st;
  if (A.m != A.n) return stIncompSize;
  const int32_t n = A.m, p = D.m, m = D.n;
  if (!hasSize(B, n, m) || !hasSize(C, p, n)) return stIncompSize;
  MatrixArg Ad, Bd, Cd, Dd;
  double* work = nullptr;
  switch (method) {
    case 'z':
      if ((st = pushMatrixResult(ctx, n, m, false, &Bd)) != stOk ||
          (st = pushMatrixResult(ctx, n, n, false, &Ad)) != stOk ||
          (st = reserveDoubles(ctx, c2dZohSsWork(n, m), &work)) != stOk)
        return st;
      c2dZohSs(A.re, B.re, n, m, Ts, Ad.re, Bd.re, work);
      dropValues(ctx, 4, 2);  // Ad, Bd, C, D
      break;
    case 'f':
      if ((st = pushMatrixResult(ctx, p, m, false, &Dd)) != stOk || (st = pickValues(ctx, 1, 1)) != stOk ||
          (st = pushMatrixResult(ctx, n, m, false, &Bd)) != stOk ||
          (st = pushMatrixResult(ctx, n, n, false, &Ad)) != stOk ||
          (st = reserveDoubles(ctx, c2dFohSsWork(n, m), &work)) != stOk)
        return st;
      c2dFohSs(A.re, B.re, C.re, D.re, n, m, p, Ts, Ad.re, Bd.re, Dd.re, work);
      dropValues(ctx, 4, 4);  // Ad, Bd, C, Dd
      break;
    case 't':
      if ((st = pushMatrixResult(ctx, p, m, false, &Dd)) != stOk ||
          (st = pushMatrixResult(ctx, p, n, false, &Cd)) != stOk ||
          (st = pushMatrixResult(ctx, n, m, false, &Bd)) != stOk ||
          (st = pushMatrixResult(ctx, n, n, false, &Ad)) != stOk ||
          (st = reserveDoubles(ctx, tustinSsWork(n), &work)) != stOk)
        return st;
      tustinSs(A, B, C, D, Ts, toDiscrete, Ad.re, Bd.re, Cd.re, Dd.re, work);
      dropValues(ctx, 4, 4);
      break;
    default: return stNotSupported;  // matched: transfer functions only
  }
  keepOutputs(ctx, nout, 4);
  return stOk;
}

int32_t convertTime(EngineContext* ctx, int32_t nargin, int32_t nargout, bool toDiscrete) {
  const char* letters = toDiscrete ? "ztfm" : "t";
  char method = letters[0];
  int32_t st;
  if (nargin == 4 || nargin == 6) {
    int32_t which = 0;
    if ((st = popLetterOption(ctx, letters, &which)) != stOk) return st;
    if (which > 0) method = letters[which - 1];
    --nargin;
  }
  double Ts = 0;
  if ((st = popRealScalar(ctx, &Ts)) != stOk) return st;
  const int32_t nout = nargout < 1 ? 1 : nargout;
  return nargin == 3 ? convertTf(ctx, nout, method, Ts, toDiscrete) : convertSs(ctx, nout, method, Ts, toDiscrete);
}

}  // namespace

int32_t c2dmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return convertTime(ctx, nargin, nargout, true);
}

int32_t d2cmBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return convertTime(ctx, nargin, nargout, false);
}

int32_t ss2tfBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  int32_t st;
  int32_t iu = -1;  // absent
  if (nargin == 5) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if ((st = popMatrix(ctx, &rows, &cols, &re, nullptr)) != stOk) return st;
    if (rows != 1 || cols != 1) return stNonScalarArg;
    const int64_t k = clampToInt64(re[0]);
    iu = k < 1 ? -1 : k > INT32_MAX ? INT32_MAX : int32_t(k - 1);
  }
  MatrixArg A, B, C, D;
  if ((st = readMatrix(ctx, 3, &A, false)) != stOk || (st = readMatrix(ctx, 2, &B, false)) != stOk ||
      (st = readMatrix(ctx, 1, &C, false)) != stOk || (st = readMatrix(ctx, 0, &D, false)) != stOk)
    return st;
  if (A.m != A.n) return stIncompSize;
  const int32_t n = A.m;
  bool hasD = !D.empty();
  // Sizes are compared where both sides are known (not zero).
  if ((B.m != 0 && n != 0 && B.m != n) || (hasD && B.n != 0 && B.n != D.n) || (C.n != 0 && n != 0 && C.n != n) ||
      (hasD && C.m != 0 && C.m != D.m))
    return stIncompSize;
  const int32_t m = hasD ? D.n : B.n, p = hasD ? D.m : C.m;
  // The conversion reads all of B and C: an empty one cannot stand for a
  // model with states, inputs and outputs.
  if (n > 0 && ((m > 0 && B.empty()) || (p > 0 && C.empty()))) return stIncompSize;
  if (hasD) {
    bool zero = true;
    for (int64_t k = 0; k < D.count() && zero; ++k) zero = D.re[k] == 0;
    hasD = !zero;
  }
  if (iu < 0) {
    if (m > 1) return stTooFewArgin;
    iu = 0;
  }
  if (iu >= m) return stIndexOutOfRange;

  const int32_t nout = nargout < 2 ? 1 : 2, L = hasD ? n + 1 : n;
  MatrixArg den, num;
  double* work = nullptr;
  if ((st = pushMatrixResult(ctx, 1, n + 1, false, &den)) != stOk) return st;
  if (nout == 2 && (st = pushMatrixResult(ctx, p, L, false, &num)) != stOk) return st;
  if ((st = reserveDoubles(ctx, ss2tfPolyWork(n), &work)) != stOk) return st;
  ss2tfPoly(A.re, B.re, C.re, hasD ? D.re : nullptr, iu, n, m, p, work, nout == 2 ? num.re : nullptr, den.re);
  if (nout == 2 && !num.empty()) {
    // Leading columns that vanish against the largest coefficient are
    // dropped; one column always stays.
    double big = 0;
    for (int64_t k = 0; k < num.count(); ++k) big = std::fabs(num.re[k]) > big ? std::fabs(num.re[k]) : big;
    const double tol = ((10.0 * L) * big) * 0x1p-52;
    int32_t drop = 0;
    for (bool small = true; small && drop < L - 1; drop += small ? 1 : 0)
      for (int64_t r = 0; r < p && small; ++r) small = std::fabs(num.re[r * L + drop]) <= tol;
    if (drop > 0) {
      const int32_t L2 = L - drop;
      for (int64_t r = 0; r < p; ++r)
        for (int64_t c = 0; c < L2; ++c) num.re[r * L2 + c] = num.re[r * L + drop + c];
      dropValues(ctx, 0, 1);
      if ((st = pushNewMatrix(ctx, p, L2, nullptr, nullptr)) != stOk) return st;
    }
  }
  dropValues(ctx, nout, 4);
  return stOk;
}

int32_t tf2ssBuiltin(EngineContext* ctx, int32_t, int32_t nargout, EntryData) {
  MatrixArg num, den;
  int32_t st;
  if ((st = readMatrix(ctx, 0, &den, false)) != stOk || (st = readMatrix(ctx, 1, &num, false)) != stOk) return st;
  if (den.m != 1) return stNonRowVector;
  const int32_t n = den.n - 1, R = num.m, nout = nargout < 1 ? 1 : nargout;
  if (R == 0) {
    dropValues(ctx, 0, 2);
    for (int32_t k = 0; k < nout; ++k)
      if ((st = pushEmpty(ctx)) != stOk) return st;
    return stOk;
  }
  const int32_t numDegree = num.n - 1;
  if (numDegree > n) return stIncompSize;
  MatrixArg A, B, C, D;
  if ((nout >= 4 && (st = pushMatrixResult(ctx, R, 1, false, &D)) != stOk) ||
      (nout >= 3 && (st = pushMatrixResult(ctx, R, n, false, &C)) != stOk) ||
      (nout >= 2 && (st = pushMatrixResult(ctx, n, 1, false, &B)) != stOk) ||
      (st = pushMatrixResult(ctx, n, n, false, &A)) != stOk)
    return st;
  tf2ssCompanion(num.re, numDegree, R, den.re, n, A.re, nout >= 2 ? B.re : nullptr, nout >= 3 ? C.re : nullptr,
                 nout >= 4 ? D.re : nullptr);
  dropValues(ctx, nout, 2);
  return stOk;
}

}  // namespace mathlib
