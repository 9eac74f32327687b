// Two-phase revised simplex method with an explicit basis inverse, Dantzig's
// entering rule, the first minimum ratio, free variables that may enter in
// either direction, and a perturbation of the right-hand side against
// cycling.
#include "numeric/simplex.h"

#include <cmath>
#include <limits>

namespace {

// An artificial variable still basic after phase 1 is driven out only
// through a column whose entry in its row is larger than this.
constexpr double kDriveOutTolerance = 1e-11;
// Above this size a zero cost times an entry could overflow or be undefined;
// below it such a product is a zero and may be skipped.
constexpr double kSkipBound = 1e150;

bool allBounded(const double* v, int64_t count) {
  for (int64_t k = 0; k < count; ++k)
    if (!(std::fabs(v[k]) <= kSkipBound)) return false;
  return true;
}

inline double costOf(const double* cp, int32_t mp, int32_t n, int32_t v) {
  if (cp) return v < n ? cp[v] : 0.0;
  return v >= mp + n ? -1.0 : 0.0;
}

// Entry r of B^-1 * a_v.
inline double columnEntry(const double* T, int32_t mp, int32_t n, const SimplexWork* s, int32_t r, int32_t v) {
  const double* bi = s->Binv + static_cast<int64_t>(r) * mp;
  if (v < n) {
    double sum = 0.0;
    for (int32_t k = 0; k < mp; ++k) sum = sum + bi[k] * T[static_cast<int64_t>(k) * n + v];
    return sum;
  }
  if (v < mp + n) {
    const int32_t rho = v - n;
    return s->columnMap[rho] < 0 ? -bi[rho] : bi[rho];
  }
  return bi[s->negatedRows[v - mp - n]];
}

// Entry r of B^-1 * b'.
inline double basicValue(const double* bp, int32_t mp, const SimplexWork* s, int32_t r) {
  const double* bi = s->Binv + static_cast<int64_t>(r) * mp;
  double sum = 0.0;
  for (int32_t k = 0; k < mp; ++k) sum = sum + bi[k] * bp[k];
  return sum;
}

SimplexWork layoutWork(double* area, int32_t mp, int32_t n) {
  SimplexWork s;
  s.Binv = area;
  s.w = area + static_cast<int64_t>(mp) * mp;
  int32_t* ints = reinterpret_cast<int32_t*>(s.w + mp);
  s.columnMap = ints;
  s.negatedRows = ints + mp;
  s.basis = ints + 2 * static_cast<int64_t>(mp);
  s.nonbasic = ints + 3 * static_cast<int64_t>(mp);
  s.nonbasicCount = 0;
  s.artificialCount = 0;
  return s;
}

void perturb(double* bp, int32_t mp, int32_t t) {
  for (int32_t r = 0; r < mp; ++r) {
    const uint32_t u = static_cast<uint32_t>(r + t) * 1664525u + 1013904223u;
    const int32_t v = static_cast<int32_t>(u);
    bp[r] = bp[r] + static_cast<double>(v) * 2.3283064365386962e-17;
  }
}

// After iteration t answered res 0 (progress) or 2 (a degenerate step): a
// step with progress ends the run of degenerate ones; a run longer than
// mp + n perturbs the right-hand side and starts counting again.
void countDegenerateStep(int32_t res, int32_t* degenerate, double* bp, int32_t mp, int32_t n, int64_t t) {
  if (res == 0) {
    *degenerate = 0;
  } else if (*degenerate <= mp + n) {
    ++*degenerate;
  } else {
    perturb(bp, mp, static_cast<int32_t>(t));
    *degenerate = 0;
  }
}

}  // namespace

void simplexPivot(const double* T, int32_t mp, int32_t n, int32_t position, int32_t row, SimplexWork* s) {
  const int32_t v = s->nonbasic[position];
  s->nonbasic[position] = s->basis[row];
  s->basis[row] = v;
  double* w = s->w;
  for (int32_t i = 0; i < mp; ++i) w[i] = columnEntry(T, mp, n, s, i, v);
  const double h = -1.0 / w[row];
  for (int32_t i = 0; i < mp; ++i) w[i] = w[i] * h;
  w[row] = -h;
  double* pivotRow = s->Binv + static_cast<int64_t>(row) * mp;
  // A zero multiplier leaves a row as it is when the pivot row is finite.
  const bool skipZeros = allBounded(pivotRow, mp);
  for (int32_t i = 0; i < mp; ++i) {
    if (i == row) continue;
    const double wi = w[i];
    if (skipZeros && wi == 0.0) continue;
    double* bi = s->Binv + static_cast<int64_t>(i) * mp;
    for (int32_t j = 0; j < mp; ++j) bi[j] = wi * pivotRow[j] + bi[j];
  }
  const double wr = w[row];
  for (int32_t j = 0; j < mp; ++j) pivotRow[j] = pivotRow[j] * wr;
}

int32_t simplexIterate(const double* T, const double* bp, const double* cp, const uint8_t* freeFlags, int32_t mp,
                       int32_t n, SimplexWork* s) {
  // Rows whose basic variable costs nothing add exactly nothing to a reduced
  // cost as long as every entry is of moderate size.
  const bool skipFree = allBounded(s->Binv, static_cast<int64_t>(mp) * mp) &&
                        allBounded(T, static_cast<int64_t>(mp) * n);
  double best = 0.0;
  int32_t q = -1;
  bool down = false;
  for (int32_t j = 0; j < s->nonbasicCount; ++j) {
    const int32_t v = s->nonbasic[j];
    double d = costOf(cp, mp, n, v);
    for (int32_t r = 0; r < mp; ++r) {
      const double cb = costOf(cp, mp, n, s->basis[r]);
      if (skipFree && cb == 0.0) continue;
      d = d - cb * columnEntry(T, mp, n, s, r, v);
    }
    if (d > best) {
      best = d;
      q = j;
      down = false;
    } else if (v < n && freeFlags[v] && -d > best) {
      best = -d;
      q = j;
      down = true;
    }
  }
  if (q < 0) return 1;

  const int32_t v = s->nonbasic[q];
  double* w = s->w;
  for (int32_t r = 0; r < mp; ++r) w[r] = columnEntry(T, mp, n, s, r, v);
  int32_t row = -1;
  double ratio = 0.0;
  for (int32_t r = 0; r < mp; ++r) {
    const int32_t bv = s->basis[r];
    if (bv < n && freeFlags[bv]) continue;
    // An artificial kept basic on a redundant row stays there in phase 2.
    if (cp && bv >= mp + n) continue;
    const double a = w[r];
    if (down ? !(a < 0.0) : !(a > 0.0)) continue;
    const double rt = basicValue(bp, mp, s, r) / a;
    if (row < 0 || (down ? rt > ratio : rt < ratio)) {
      row = r;
      ratio = rt;
    }
  }
  if (row < 0) return 3;
  simplexPivot(T, mp, n, q, row, s);
  return ratio > 0.0 ? 0 : 2;
}

bool simplexPhases(double* T, double* bp, const double* cp, const uint8_t* freeFlags, int32_t mp, int32_t n,
                   double* x, double* area) {
  SimplexWork s = layoutWork(area, mp, n);
  bool anyNegative = false;
  for (int32_t r = 0; r < mp; ++r) {
    s.columnMap[r] = r;
    if (!(bp[r] >= 0.0)) anyNegative = true;
  }
  for (int64_t k = 0; k < static_cast<int64_t>(mp) * mp; ++k) s.Binv[k] = 0.0;
  for (int64_t r = 0; r < mp; ++r) s.Binv[r * mp + r] = 1.0;
  for (int32_t j = 0; j < n; ++j) s.nonbasic[j] = j;
  s.nonbasicCount = n;
  for (int32_t r = 0; r < mp; ++r) s.basis[r] = n + r;

  const int64_t limit = 100 * static_cast<int64_t>(mp);
  if (anyNegative) {
    int32_t l = 0;
    for (int32_t r = 0; r < mp; ++r) {
      if (!(bp[r] < 0.0)) continue;
      double* tr = T + static_cast<int64_t>(r) * n;
      for (int32_t j = 0; j < n; ++j) tr[j] = -tr[j];
      bp[r] = -bp[r];
      s.columnMap[r] = ~r;
      s.negatedRows[l] = r;
      s.nonbasic[s.nonbasicCount++] = n + r;
      s.basis[r] = mp + n + l;
      ++l;
    }
    s.artificialCount = l;
    int32_t degenerate = 0;
    bool optimal = false;
    for (int64_t t = 0; t < limit; ++t) {
      const int32_t res = simplexIterate(T, bp, nullptr, freeFlags, mp, n, &s);
      if (res == 0 || res == 2) {
        countDegenerateStep(res, &degenerate, bp, mp, n, t);
      } else if (res == 3) {
        for (int32_t i = 0; i < n; ++i) x[i] = std::numeric_limits<double>::infinity();
        return true;
      } else {
        optimal = true;
        break;
      }
    }
    if (!optimal) return false;

    // Drive the artificials out of the basis. A row on which no other
    // column has a usable entry is redundant: its artificial stays basic
    // at zero and never re-enters.
    for (int32_t r = 0; r < mp; ++r) {
      if (s.basis[r] < mp + n) continue;
      const double beta = basicValue(bp, mp, &s, r);
      if (!(beta < 2.220446049250313e-15)) {
        for (int32_t i = 0; i < n; ++i) x[i] = std::numeric_limits<double>::quiet_NaN();
        return true;
      }
      for (int32_t j = 0; j < s.nonbasicCount; ++j) {
        const int32_t v = s.nonbasic[j];
        if (v >= mp + n) continue;
        if (std::fabs(columnEntry(T, mp, n, &s, r, v)) > kDriveOutTolerance) {
          simplexPivot(T, mp, n, j, r, &s);
          break;
        }
      }
    }
    int32_t kept = 0;
    for (int32_t j = 0; j < s.nonbasicCount; ++j)
      if (s.nonbasic[j] < mp + n) s.nonbasic[kept++] = s.nonbasic[j];
    s.nonbasicCount = kept;
    s.artificialCount = 0;
  }

  int32_t degenerate = 0;
  for (int64_t t = 0; t <= limit; ++t) {
    const int32_t res = simplexIterate(T, bp, cp, freeFlags, mp, n, &s);
    if (res == 1) {
      for (int32_t i = 0; i < n; ++i) x[i] = 0.0;
      for (int32_t r = 0; r < mp; ++r) {
        const int32_t v = s.basis[r];
        if (v < n) x[v] = basicValue(bp, mp, &s, r);
      }
      return true;
    }
    if (res == 0 || res == 2) {
      countDegenerateStep(res, &degenerate, bp, mp, n, t);
    } else {
      for (int32_t i = 0; i < n; ++i) x[i] = std::numeric_limits<double>::infinity();
      return true;
    }
  }
  return false;
}

bool simplexSolve(const double* A, const double* b, const double* c, int32_t m, int32_t n, const double* lb,
                  int32_t nlb, const double* ub, int32_t nub, double* x, double* work) {
  const int64_t M = m, N = n;
  double* T = work;
  double* bp = T + (M + N) * N;
  double* cp = bp + (M + N);
  double* shift = cp + N;
  double* area = shift + N;
  const int64_t areaSize = (M + N + 1) * (M + N) + (20 * M + 24 * N) / 8 + 1;
  uint8_t* mirrored = reinterpret_cast<uint8_t*>(area + areaSize);
  uint8_t* freeFlags = mirrored + N;

  for (int64_t k = 0; k < M * N; ++k) T[k] = A[k];
  for (int64_t j = 0; j < M; ++j) bp[j] = b[j];
  for (int64_t i = 0; i < N; ++i) {
    cp[i] = c[i];
    shift[i] = 0.0;
    mirrored[i] = 0;
  }
  const double inf = std::numeric_limits<double>::infinity();
  int32_t mp = m;
  for (int32_t i = 0; i < n; ++i) {
    freeFlags[i] = 0;
    const bool lowFinite = i < nlb && lb[i] != -inf;
    const bool highFinite = i < nub && ub[i] != inf;
    if (lowFinite) {
      shift[i] = lb[i];
      for (int64_t j = 0; j < M; ++j) bp[j] = bp[j] - A[j * N + i] * lb[i];
      if (highFinite) {
        double* row = T + static_cast<int64_t>(mp) * N;
        for (int64_t k = 0; k < N; ++k) row[k] = 0.0;
        row[i] = 1.0;
        bp[mp] = ub[i] - lb[i];
        ++mp;
      }
    } else if (highFinite) {
      shift[i] = ub[i];
      mirrored[i] = 1;
      for (int64_t j = 0; j < M; ++j) bp[j] = bp[j] - A[j * N + i] * ub[i];
      for (int64_t j = 0; j < M; ++j) T[j * N + i] = -T[j * N + i];
      cp[i] = -cp[i];
    } else {
      freeFlags[i] = 1;
    }
  }
  if (!simplexPhases(T, bp, cp, freeFlags, mp, n, x, area)) return false;
  for (int32_t i = 0; i < n; ++i) x[i] = (mirrored[i] ? -x[i] : x[i]) + shift[i];
  return true;
}
