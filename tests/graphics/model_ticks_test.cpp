// Tick spacing: linear steps and label candidates, logarithmic patterns,
// the fallbacks, and the pattern walk.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/ticks.h"

namespace {

struct Linear {
  bool ok;
  double firstMinor, minorStep, firstMajor, majorStep, firstLabel, labelStep;
};

Linear lin(double lo, double hi, double labelLimit, double minSpacing, double labelSpacing) {
  Linear r{};
  r.ok = linearTicks(lo, hi, labelLimit, minSpacing, labelSpacing, &r.firstMinor, &r.minorStep, &r.firstMajor,
                     &r.majorStep, &r.firstLabel, &r.labelStep);
  return r;
}

struct Log {
  bool ok;
  double base;
  TickPattern tick, major, label;
};

Log lg(double lo, double hi, double labelLimit, double minRatio) {
  Log r{};
  r.ok = logTicks(lo, hi, labelLimit, minRatio, &r.base, &r.tick, &r.major, &r.label);
  return r;
}

std::vector<double> walk(TickPattern p, double base, double end) {
  std::vector<double> v;
  LogPatternWalk w;
  startLogWalk(&w, p, base);
  double x;
  while (nextLogValue(&w, end, &x) && v.size() < 1000) v.push_back(x);
  return v;
}

}  // namespace

TEST(ModelTicks, PatternTables) {
  const int32_t tickSizes[] = {1, 1, 1, 1, 1, 1, 3, 5, 9, 13, 27, 50};
  for (int32_t k = 1; k <= 12; ++k) {
    ASSERT_NE(logTickPattern(k), nullptr) << k;
    EXPECT_EQ(patternMantissas(logTickPattern(k)), tickSizes[k - 1]) << k;
    EXPECT_EQ(logTickPattern(k)[0], 1.0);
  }
  EXPECT_EQ(logTickPattern(13), nullptr);
  EXPECT_EQ(logTickPattern(0), nullptr);
  EXPECT_EQ(logTickPattern(1)[1], -1e6);
  EXPECT_EQ(logTickPattern(6)[1], -10.0);
  EXPECT_EQ(logTickPattern(11)[14], 3.8);
  EXPECT_EQ(logTickPattern(11)[15], 4.0);
  EXPECT_EQ(logTickPattern(12)[9], 1.9);
  EXPECT_EQ(logTickPattern(12)[49], 9.8);
  const int32_t labelSizes[] = {1, 1, 1, 1, 1, 1, 3, 5, 7, 9, 13, 21, 27, 50};
  for (int32_t k = 1; k <= 14; ++k) EXPECT_EQ(patternMantissas(logLabelPattern(k)), labelSizes[k - 1]) << k;
  EXPECT_EQ(logLabelPattern(15), nullptr);
  EXPECT_EQ(logLabelPattern(9)[6], 8.0);
  EXPECT_EQ(logLabelPattern(12)[9], 2.8);
  EXPECT_EQ(logLabelPattern(12)[10], 3.0);
  EXPECT_EQ(logLabelPattern(12)[19], 8.0);
  // Every pattern ascends and ends with a negative period.
  for (int32_t k = 1; k <= 12; ++k) {
    TickPattern p = logTickPattern(k);
    const int32_t n = patternMantissas(p);
    for (int32_t i = 1; i < n; ++i) EXPECT_LT(p[i - 1], p[i]) << k;
    EXPECT_LT(p[n], 0) << k;
  }
}

TEST(ModelTicks, LinearSteps) {
  // 0 .. 10 with a minimum spacing of 0.5.
  Linear r = lin(0, 10, 10, 0.5, 0.5);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.firstMajor, 0);
  EXPECT_EQ(r.majorStep, 10);
  EXPECT_EQ(r.minorStep, 1);
  EXPECT_EQ(r.firstMinor, 0);
  EXPECT_EQ(r.firstLabel, 0);  // candidate a: the minor step is wide enough
  EXPECT_EQ(r.labelStep, 1);
  // 0.03 .. 0.07: P = 0.01.
  r = lin(0.03, 0.07, 0.07, 0.001, 0.001);
  EXPECT_TRUE(r.ok);
  EXPECT_NEAR(r.majorStep, 0.01, 1e-17);
  EXPECT_NEAR(r.firstMajor, 0.03, 1e-17);
  // Minor step rules, by the ratio of the step to the minimum spacing.
  struct {
    double spacing, minor;
  } steps[] = {{0.1, 0.2}, {0.3, 0.5}, {0.6, 1}, {1.5, 2}, {3, 5}, {6, 10}};
  for (const auto& s : steps) EXPECT_DOUBLE_EQ(lin(0, 10, 100, s.spacing, 0).minorStep, s.minor) << s.spacing;
  // A first multiple of P at or beyond hi takes the tenth of P.
  r = lin(0.5, 1.5, 10, 0.01, 0.01);
  EXPECT_EQ(r.majorStep, 1.0);
  EXPECT_EQ(r.firstMajor, 1.0);
  r = lin(1.2, 1.9, 10, 0.01, 0.01);
  EXPECT_DOUBLE_EQ(r.majorStep, 0.1);
  EXPECT_DOUBLE_EQ(r.firstMajor, 1.2000000000000002);
  // Negative ranges.
  r = lin(-7, -2, -2, 0.1, 0.1);
  EXPECT_EQ(r.majorStep, 1);
  EXPECT_EQ(r.firstMajor, -7);
}

TEST(ModelTicks, LinearFallbacks) {
  Linear r = lin(NAN, 1, 1, 1, 1);
  EXPECT_FALSE(r.ok);
  for (double v : {r.firstMinor, r.minorStep, r.firstMajor, r.majorStep, r.firstLabel, r.labelStep})
    EXPECT_EQ(v, 1.0);
  r = lin(2, 2 + 1e-9, 3, 1, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.firstMinor, (2 + (2 + 1e-9)) * 0.5);
  EXPECT_EQ(r.firstMajor, r.firstMinor);
  EXPECT_EQ(r.firstLabel, r.firstMinor);
  EXPECT_EQ(r.majorStep, 1.0);
  r = lin(0, 1e19, 1e19, 1, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.firstMajor, 5e18);
  EXPECT_FALSE(lin(-INFINITY, 0, 0, 1, 1).ok);
  EXPECT_FALSE(lin(-INFINITY, INFINITY, 0, 1, 1).ok);
  EXPECT_FALSE(lin(0, 1e-300, 0, 1, 1).ok);
}

TEST(ModelTicks, ReversedEndsGiveTheSameTicks) {
  const double cases[][2] = {{0, 10}, {0.03, 0.07}, {-3.5, 12.25}, {1e5, 3e7}};
  for (const auto& c : cases) {
    Linear a = lin(c[0], c[1], c[1], (c[1] - c[0]) / 50, (c[1] - c[0]) / 8);
    Linear b = lin(c[1], c[0], c[1], (c[1] - c[0]) / 50, (c[1] - c[0]) / 8);
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.firstMinor, b.firstMinor);
    EXPECT_EQ(a.minorStep, b.minorStep);
    EXPECT_EQ(a.firstMajor, b.firstMajor);
    EXPECT_EQ(a.majorStep, b.majorStep);
    EXPECT_EQ(a.firstLabel, b.firstLabel);
    EXPECT_EQ(a.labelStep, b.labelStep);
  }
}

TEST(ModelTicks, LabelCandidates) {
  // lo 0, hi 10: P = 10, S = 10, T = 100; minor step 1 with spacing 0.5.
  struct {
    double limit, spacing, step;
  } cases[] = {
      {10, 0.5, 1},     // a: minor step
      {10, 1.5, 2},     // c: S/5 (b's S/10 = 1 is below the spacing)
      {10, 3, 5},       // d: S/2
      {15, 6, 10},      // e: S
      {25, 15, 20},     // f: 2 S
      {101, 1e6, 100},  // g: T
      {100, 1e6, 50},   // h: T/2
      {30, 1e6, 20},    // i: T/5
      {10.5, 1e6, 10},  // j: T/10
      {5, 1e6, 5},      // fallback T/20
      {4, 1e6, 5},      // the fallback is taken even when it does not fit
  };
  for (const auto& c : cases) {
    Linear r = lin(0, 10, c.limit, 0.5, c.spacing);
    EXPECT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.labelStep, c.step) << c.limit << " " << c.spacing;
    EXPECT_EQ(r.firstLabel, 0) << c.limit << " " << c.spacing;
  }
  // The first label is the first multiple at or above lo.
  Linear r = lin(0.35, 10, 10, 0.5, 1.5);
  EXPECT_DOUBLE_EQ(r.labelStep, 2);
  EXPECT_DOUBLE_EQ(r.firstLabel, 2);
}

TEST(ModelTicks, LogTickPatterns) {
  Log r = lg(1, 1000, 1000, 1.01);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.base, 1);
  EXPECT_EQ(r.tick, logTickPattern(12));
  EXPECT_EQ(r.major, logTickPattern(9));
  r = lg(1, 1000, 1000, 3);
  EXPECT_EQ(r.tick, logTickPattern(6));
  EXPECT_EQ(r.major, logTickPattern(6));
  r = lg(1, 1000, 1000, 2e5);
  EXPECT_EQ(r.tick, logTickPattern(1));
  EXPECT_EQ(r.major, logTickPattern(1));
  // Each pattern is taken while all of its steps reach the ratio.
  struct {
    double ratio;
    int32_t tick, major;
  } cases[] = {{1e5, 2, 6},  {1e4, 3, 6}, {100, 5, 6},   {10, 6, 6},   {2, 7, 6},     {1.5, 7, 6},
               {1.25, 8, 6}, {1.2, 8, 6}, {1.11, 10, 9}, {1.1, 10, 9}, {1.05, 11, 9}, {1.02, 12, 9}};
  // Patterns 9 and 10 share their smallest step 10/9, so the walk never
  // stops at 9.
  r = lg(1, 1000, 1000, 10.0 / 9);
  EXPECT_EQ(r.tick, logTickPattern(10));
  for (const auto& c : cases) {
    r = lg(1, 1000, 1000, c.ratio);
    EXPECT_EQ(r.tick, logTickPattern(c.tick)) << c.ratio;
    EXPECT_EQ(r.major, logTickPattern(c.major)) << c.ratio;
  }
  // The decade base is the power of ten at or below the start.
  EXPECT_EQ(lg(2, 50, 50, 3).base, 1);
  EXPECT_EQ(lg(20, 5000, 50, 3).base, 10);
  EXPECT_NEAR(lg(0.002, 5, 5, 3).base, 0.001, 1e-18);
}

TEST(ModelTicks, LogLabelPatterns) {
  // 2 .. 50: {1, period 10} counts 10 only, {1, 2, 5} counts 5, 10, 20.
  Log r = lg(2, 50, 50, 3);
  EXPECT_EQ(r.label, logLabelPattern(7));
  // A wide range takes a coarse pattern: 1 .. 1e12 with decades.
  r = lg(1, 1e12, 1e12, 3);
  EXPECT_EQ(r.label, logLabelPattern(2));
  // Nothing fits: the finest candidate remains.
  r = lg(2, 2.05, 2.05, 3);
  EXPECT_EQ(r.label, logLabelPattern(14));
  // lo > hi: the result is that of the smaller end alone.
  Log a = lg(1000, 1, 50, 1.5), b = lg(1, 1000, 50, 1.5);
  EXPECT_EQ(a.base, b.base);
  EXPECT_EQ(a.tick, b.tick);
  EXPECT_EQ(a.major, b.major);
  EXPECT_EQ(a.label, b.label);
}

TEST(ModelTicks, LogFallbacksNeverLoop) {
  TickPattern decade = logTickPattern(6);
  Log r = lg(NAN, 10, 10, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.base, 1.0);
  EXPECT_EQ(r.tick, decade);
  EXPECT_EQ(r.major, decade);
  EXPECT_EQ(r.label, decade);
  r = lg(7, 7 + 1e-9, 10, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.base, 7.0);
  EXPECT_EQ(r.label, decade);
  // Range starts at or below zero, or not finite (a negative scale factor,
  // an underflowed start): the fallback, at once.
  for (double lo : {-5.0, 0.0, -double(INFINITY)}) {
    r = lg(lo, 100, 100, 2);
    EXPECT_FALSE(r.ok) << lo;
    EXPECT_EQ(r.base, 1.0) << lo;
    EXPECT_EQ(r.tick, decade) << lo;
  }
  r = lg(100, -1, 100, 2);  // reversed ends: the smaller one is negative
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(lg(INFINITY, INFINITY, 1, 2).ok);
  // Extreme positive starts still end.
  EXPECT_TRUE(lg(1e300, 1e308, 1e308, 2).ok);
  // A start above the largest finite power of ten: the upward search would
  // step to infinity and never come down; the last finite power is the base.
  r = lg(1.5e308, 1.7e308, 1.7e308, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(std::isfinite(r.base));
  EXPECT_GT(r.base, 1e307);
  EXPECT_LE(r.base, 1.5e308);
  r = lg(1.7976931348623157e308, INFINITY, INFINITY, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.base, lg(1.5e308, 1.7e308, 1.7e308, 2).base);
  EXPECT_LE(walk(r.tick, r.base, INFINITY).size(), size_t(patternMantissas(r.tick)));  // one period
  // The smallest denormal start: the downward search underflows to 0 and
  // the fallback is taken.
  r = lg(4.9406564584124654e-324, 1, 1, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.base, 1.0);
  r = lg(1e-310, 1, 1, 2);
  EXPECT_GT(r.base, 0);
  EXPECT_LE(r.base, 1e-310);
}

TEST(ModelTicks, PatternWalk) {
  EXPECT_EQ(walk(logTickPattern(7), 1, 100), (std::vector<double>{1, 2, 5, 10, 20, 50}));
  EXPECT_EQ(walk(logTickPattern(6), 0.01, 1), (std::vector<double>{0.01, 0.1}));
  // Values past the end within the last period are handed out; the caller filters.
  EXPECT_EQ(walk(logTickPattern(7), 1, 30), (std::vector<double>{1, 2, 5, 10, 20, 50}));
  EXPECT_EQ(walk(logTickPattern(1), 1, 1e7), (std::vector<double>{1, 1e6}));
  // A multiplier that is not positive and finite ends the walk at once.
  EXPECT_TRUE(walk(logTickPattern(6), 0, 100).empty());
  EXPECT_TRUE(walk(logTickPattern(6), -1, 100).empty());
  EXPECT_TRUE(walk(logTickPattern(6), NAN, 100).empty());
  EXPECT_TRUE(walk(nullptr, 1, 100).empty());
  // An infinite end stops where the multiplier overflows.
  EXPECT_EQ(walk(logTickPattern(6), 1e300, INFINITY).size(), 9u);
}
