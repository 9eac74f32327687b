// Tick spacing.
//
// Where the ticks, grid lines and labels of a 2-D axis go, in display units
// (data times the axis scale factor, or decibels). Powers of ten are found by
// repeated multiplication by 10 and 0.1, so results are reproducible bit for
// bit only with the order of operations kept.
//
// A logarithmic axis is a decade base (a power of ten) and patterns. A
// pattern is a run of doubles: ascending positive mantissas from 1 for one
// period, then -p, p the factor to the next period. Walk one with
// startLogWalk / nextLogValue.
#pragma once
#include <cstdint>

using TickPattern = const double*;

// The two pattern tables, coarsest first, each pattern ended by its
// negative entry and each table by an entry 0.
extern const double logTickPatterns[];
extern const double logLabelPatterns[];
// Pattern number k (1-based) of a table; null beyond its end.
TickPattern logTickPattern(int32_t k);
TickPattern logLabelPattern(int32_t k);
// Number of mantissas of a pattern (entries before its end entry).
int32_t patternMantissas(TickPattern p);

// False: the axis is not drawn (NaN, too small or too large a range); the
// outputs then hold the fallback values.
bool linearTicks(double lo, double hi, double labelLimit, double minSpacing, double labelSpacing,
                 double* firstMinor, double* minorStep, double* firstMajor, double* majorStep, double* firstLabel,
                 double* labelStep);

// False with the fallback outputs (decade base 1 or lo, every pattern {1,
// period 10}) for a NaN or too small range, and for a range start that is
// not a positive finite number (nothing loops). A start above the largest
// finite power of ten takes that power as its decade base.
bool logTicks(double lo, double hi, double labelLimit, double minRatio, double* decadeBase,
              TickPattern* tickPattern, TickPattern* majorPattern, TickPattern* labelPattern);

// Walks a pattern from the decade base: each value e * M for the entries e >
// 0, M multiplied by p at each end entry, while M is below the end. The walk
// stops at once for a multiplier that is not a positive finite number.
struct LogPatternWalk {
  TickPattern pattern;
  TickPattern entry;
  double multiplier;
};
void startLogWalk(LogPatternWalk* walk, TickPattern pattern, double decadeBase);
// True with the next value; false when the multiplier has reached end.
bool nextLogValue(LogPatternWalk* walk, double end, double* value);
