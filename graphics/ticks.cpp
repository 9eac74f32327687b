// Tick spacing of linear and logarithmic axes.
#include "graphics/ticks.h"

#include <cmath>

// Tick and label patterns, coarsest first: mantissas of one period, then
// minus the factor to the next period; each table ends with 0.
// clang-format off
const double logTickPatterns[] = {
    // 1
    1.0, -1e6,
    // 2
    1.0, -1e5,
    // 3
    1.0, -1e4,
    // 4
    1.0, -1000.0,
    // 5
    1.0, -100.0,
    // 6
    1.0, -10.0,
    // 7
    1.0, 2.0, 5.0, -10.0,
    // 8
    1.0, 2.0, 4.0, 6.0, 8.0, -10.0,
    // 9
    1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, -10.0,
    // 10
    1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0, 7.0, 8.0, 9.0, -10.0,
    // 11
    1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0, 8.5, 9.0, 9.5, -10.0,
    // 12
    1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 4.2, 4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6, 5.8, 6.0, 6.2, 6.4, 6.6, 6.8, 7.0, 7.2, 7.4, 7.6, 7.8, 8.0, 8.2, 8.4, 8.6, 8.8, 9.0, 9.2, 9.4, 9.6, 9.8, -10.0,
    0.0,
};

// Patterns 1 to 8 match the tick table, but from 9 on the same number means another density: tick
// pattern 9 has nine mantissas, label pattern 9 has seven.
const double logLabelPatterns[] = {
    // 1
    1.0, -1e6,
    // 2
    1.0, -1e5,
    // 3
    1.0, -1e4,
    // 4
    1.0, -1000.0,
    // 5
    1.0, -100.0,
    // 6
    1.0, -10.0,
    // 7
    1.0, 2.0, 5.0, -10.0,
    // 8
    1.0, 2.0, 4.0, 6.0, 8.0, -10.0,
    // 9
    1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, -10.0,
    // 10
    1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, -10.0,
    // 11
    1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0, 7.0, 8.0, 9.0, -10.0,
    // 12
    1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 8.0, 9.0, -10.0,
    // 13
    1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0, 8.5, 9.0, 9.5, -10.0,
    // 14
    1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 4.2, 4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6, 5.8, 6.0, 6.2, 6.4, 6.6, 6.8, 7.0, 7.2, 7.4, 7.6, 7.8, 8.0, 8.2, 8.4, 8.6, 8.8, 9.0, 9.2, 9.4, 9.6, 9.8, -10.0,
    0.0,
};
// clang-format on

namespace {

// Walks the table from its start, as patterns differ in length.
TickPattern patternNumber(const double* table, int32_t k) {
  if (k < 1) return nullptr;
  const double* p = table;
  for (int32_t i = 1; i < k; ++i) {
    while (*p > 0) ++p;
    // Here k lies more than one past the last pattern; exactly one past it is caught by the final
    // test.
    if (*p == 0) return nullptr;
    ++p;  // past the end entry
  }
  return *p == 0 ? nullptr : p;
}

// Negative whole numbers pass too, so an end entry such as -10 does not count as a fraction in
// logTicks.
bool isWhole(double e) { return std::floor(e) == e; }

}  // namespace

TickPattern logTickPattern(int32_t k) { return patternNumber(logTickPatterns, k); }
TickPattern logLabelPattern(int32_t k) { return patternNumber(logLabelPatterns, k); }

// A null pattern has 0 mantissas.
int32_t patternMantissas(TickPattern p) {
  int32_t n = 0;
  while (p && p[n] > 0) ++n;
  return n;
}

// Finds the decade P of the range, the major step S, the minor step m and last the label step. For
// 0 to 50 with minSpacing 1.5, labelSpacing 8 and labelLimit 50: P = 10, S = 10, m = 2, and labels
// go every 10 from 0.
bool linearTicks(double lo, double hi, double labelLimit, double minSpacing, double labelSpacing,
                 double* firstMinor, double* minorStep, double* firstMajor, double* majorStep, double* firstLabel,
                 double* labelStep) {
  const double d = hi - lo;
  // NaN needs its own test, since the comparisons below are false for it.
  if (std::isnan(d)) {
    *firstMinor = *minorStep = *firstMajor = *majorStep = *firstLabel = *labelStep = 1.0;
    return false;
  }
  // Infinite ranges leave here too, so the loops that look for P work on bounded values.
  if (std::fabs(d) < 1e-8 || std::fabs(d) > 1e18) {
    const double mid = (lo + hi) * 0.5;
    *firstMinor = *firstMajor = *firstLabel = mid;
    *minorStep = *majorStep = *labelStep = 1.0;
    return false;
  }
  if (lo > hi) {
    const double t = lo;
    lo = hi;
    hi = t;
  }
  const double range = hi - lo;
  // The power of ten P <= range < 10 P, by repeated multiplication.
  double P = 1.0;
  // P may overshoot and is then brought back: for 50 it goes 1, 10, 100, 10, and for 0.03 it goes
  // 1, 0.1, 0.01.
  if (1.0 < range) {
    do P = P * 10;
    while (!(P >= range));
  }
  if (P > range) {
    do P = P * 0.1;
    while (!(P <= range));
  }
  double S;
  // As P is at most the range, its first multiple from lo on falls before hi unless rounding moves
  // f outside; the major step then drops to a tenth.
  const double f = std::ceil(lo / P) * P;
  if (f >= lo && f < hi) {
    S = P;
    *firstMajor = f;
  } else {
    S = P * 0.1;
    *firstMajor = std::ceil(lo / S) * S;
  }
  *majorStep = S;
  const double D = minSpacing;
  double m;
  // Each divided step is taken only if it stays wider than minSpacing: S > D * 50 means S * 0.02 >
  // D. The undivided S is the last resort, even when narrower.
  if (S > D * 50) {
    m = S * 0.02;
  } else if (S > D * 20) {
    m = S * 0.05;
  } else if (S > D * 10) {
    m = S * 0.1;
  } else if (S > D * 5) {
    m = S * 0.2;
  } else if (S > D * 2) {
    m = S * 0.5;
  } else {
    m = S;
  }
  *minorStep = m;
  *firstMinor = m * std::ceil(lo / m);

  const double E = labelSpacing;
  const double T = P * 10;
  // A step is accepted only if its first label is not below lo and its second is below labelLimit.
  // The outputs stay untouched otherwise.
  auto take = [&](double first, double step) {
    if (first >= lo && first + step < labelLimit) {
      *firstLabel = first;
      *labelStep = step;
      return true;
    }
    return false;
  };
  if (m >= E && take(*firstMinor, m)) return true;
  // Label steps are tried from fine to coarse. The guard m <= S * 0.1 keeps these subdivided
  // labels on minor ticks.
  if (m <= S * 0.1 && S * 0.1 >= E && take((S * std::ceil((lo / S) * 10)) * 0.1, S * 0.1)) return true;
  if (m <= S * 0.1 && S * 0.2 >= E && take((S * std::ceil((lo / S) * 5)) * 0.2, S * 0.2)) return true;
  if (m <= S * 0.1 && S * 0.5 >= E && take((S * std::ceil((lo / S) * 2)) * 0.5, S * 0.5)) return true;
  if (S >= E && take(*firstMajor, S)) return true;
  if (S * 2 >= E && take((S * std::ceil((lo / S) * 0.5)) * 2, S * 2)) return true;
  // From here labelSpacing is given up and only room for two labels counts. With P = 10 the steps
  // tried are 100, 50, 20 and 10; 5 is then taken untested.
  if (take(std::ceil((1 / T) * lo) * T, T)) return true;
  if (take((std::ceil(((1 / T) * lo) * 2) * T) * 0.5, T * 0.5)) return true;
  if (take((std::ceil(((1 / T) * lo) * 5) * T) * 0.2, T * 0.2)) return true;
  if (take((std::ceil(((1 / T) * lo) * 10) * T) * 0.1, T * 0.1)) return true;
  *firstLabel = (std::ceil(((1 / T) * lo) * 20) * T) * 0.05;
  *labelStep = T * 0.05;
  return true;
}

bool logTicks(double lo, double hi, double labelLimit, double minRatio, double* decadeBase,
              TickPattern* tickPattern, TickPattern* majorPattern, TickPattern* labelPattern) {
  const TickPattern decade = logTickPattern(6);
  auto fallback = [&](double base) {
    *decadeBase = base;
    *tickPattern = *majorPattern = *labelPattern = decade;
    return false;
  };
  const double d = hi - lo;
  if (std::isnan(d)) return fallback(1.0);
  if (std::fabs(d) < 1e-8) return fallback(lo);
  // Only the lower end is needed from here on, because the label search is bounded by labelLimit.
  if (lo > hi) lo = hi;
  // A range that does not start at a positive finite value has no decades
  // (a negative scale factor, an underflowed start): draw with the fallback.
  if (!(lo > 0) || !std::isfinite(lo)) return fallback(1.0);
  double P = 1.0;
  if (1.0 < lo) {
    // A start beyond the largest finite power of ten keeps the last finite
    // one: the step to infinity would never come back down.
    double below = P;
    do {
      below = P;
      P = P * 10;
    } while (!(P >= lo));
    if (!std::isfinite(P)) P = below;
  }
  if (P > lo) {
    do P = P * 0.1;
    while (!(P <= lo));
  }
  // For a tiny lo the steps down can underflow to 0, and each multiple of P would then be 0 as
  // well.
  if (!(P > 0) || !std::isfinite(P)) return fallback(1.0);
  *decadeBase = P;

  // The finest tick pattern whose every step is at least minRatio.
  *tickPattern = *majorPattern = logTickPattern(1);
  // This is never set back, so once a pattern with fractions is reached, it and the finer ones get
  // the major pattern 1 to 9 instead of decades.
  bool allWhole = true;
  const TickPattern major9 = logTickPattern(9);
  const double* start = logTickPattern(2);
  const double* e = start + 1;
  while (true) {
    // Compares neighbouring entries, the end entry serving as the start of the next period. With
    // minRatio 1.9, pattern 7 passes with 2, 2.5 and 2, while pattern 8 fails at 6 / 4 = 1.5.
    const double q = e[-1];
    if (std::fabs(*e / q) < minRatio) break;
    if (!isWhole(*e)) allWhole = false;
    // A pattern is accepted only when its end entry passes, so breaking off midway keeps the
    // previous one.
    if (*e < 0) {
      *tickPattern = start;
      *majorPattern = allWhole ? decade : major9;
      if (e[1] == 0) break;
      start = e + 1;
      e = start + 1;
      continue;
    }
    ++e;
  }

  // The coarsest label pattern that puts two labels strictly between lo and
  // the label limit (the finest one when none does).
  const double* cand = logLabelPattern(2);
  *labelPattern = logLabelPattern(1);
  while (cand && *cand != 0) {
    const double* endEntry = cand;
    while (*endEntry > 0) ++endEntry;
    const double p = -*endEntry;
    const double s = std::fabs(cand[1]);
    int32_t count = 0;
    // The end entry is included because it gives the first value of the next period.
    for (const double* k = cand; k <= endEntry; ++k) {
      const double v = std::fabs(*k) * P;
      if (v > lo && v < labelLimit) ++count;
    }
    // This is the second value of the next period. For lo 2 and limit 500, P is 1 and pattern 6
    // yields 1, 10 and 100; two lie inside, so it is chosen.
    const double extra = s * p * P;
    if (extra > lo && extra < labelLimit) ++count;
    *labelPattern = cand;
    if (count >= 2) break;
    cand = endEntry + 1;
  }
  return true;
}

// Must run before nextLogValue. A null pattern is allowed and makes the walk end at once.
void startLogWalk(LogPatternWalk* walk, TickPattern pattern, double decadeBase) {
  walk->pattern = pattern;
  walk->entry = pattern;
  walk->multiplier = decadeBase;
}

// The end is compared with the multiplier, not the value, so results can lie beyond it: base 10
// with pattern 1, 2, 5 and end 30 gives 10, 20 and 50, then false.
bool nextLogValue(LogPatternWalk* walk, double end, double* value) {
  if (!walk->pattern) return false;
  while (true) {
    const double M = walk->multiplier;
    if (!(M > 0) || !std::isfinite(M) || !(M < end)) return false;
    const double e = *walk->entry;
    if (e > 0) {
      *value = e * M;
      ++walk->entry;
      return true;
    }
    // End of a period (or a 0 entry, which stops the walk at once).
    walk->multiplier = M * std::fabs(e);
    walk->entry = walk->pattern;
  }
}
