// ode45 and ode23: the two tableaux, the step control, the solutions of
// standard problems against independent references, and the hand-over of
// a call with events to the event-location integrator.
//
// The reference solutions are ode_reference.inc, written by
// ode_reference.py beside this test (run it with /usr/bin/python3 to write
// it again); the test runs no python. Each case holds the rows that a
// second implementation of the same rules in Python gives (same row count
// and times; values within 1e-12), scipy.integrate.solve_ivp at those
// times with tight tolerances, and the closed form where there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/maintable.h"
#include "engine/functable.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "mathlib/callback.h"
#include "mathlib/ode.h"
#include "mathlib/ode_events.h"
#include "tests/engine/call_fixture.h"

namespace {

using mathlib::TableauView;
using Vec = std::vector<double>;

// ---------------------------------------------------------------------------
// Tableaux

TEST(OdeTableau, LayoutAndOrderConditions) {
  const struct {
    const double* table;
    int32_t n, k, length;
    double exponent, refine;
  } cases[] = {
      {mathlib::dormandPrinceTableau(), 5, 4, 75, 1.0 / 5, 4},
      {mathlib::bogackiShampineTableau(), 2, 3, 29, 1.0 / 3, 1},
  };
  for (const auto& c : cases) {
    const TableauView v = mathlib::viewTableau(c.table);
    EXPECT_EQ(v.n, c.n);
    EXPECT_EQ(v.k, c.k);
    EXPECT_EQ(mathlib::tableauLength(v.n, v.k), c.length);
    EXPECT_EQ(v.d + (v.n + 2) * v.k, c.table + c.length);
    EXPECT_EQ(v.exponent, c.exponent);
    EXPECT_EQ(v.refine, c.refine);
    // Each stage's coefficients sum to its node, and nothing lies above
    // the diagonal.
    for (int32_t r = 0; r < v.n; ++r) {
      double sum = 0;
      for (int32_t l = 0; l < v.n; ++l) {
        sum += v.a[r * v.n + l];
        if (l > r) {
          EXPECT_EQ(v.a[r * v.n + l], 0) << r << "," << l;
        }
      }
      EXPECT_NEAR(sum, v.c[r], 1e-15) << r;
    }
    // The last node is 1 (first same as last), the weights sum to 1, and
    // the error weights to 0; b*c^(q-1) = 1/q up to the order of the
    // propagated solution (5 and 3).
    EXPECT_EQ(v.c[v.n - 1], c.n == 5 ? 1.0 : 0.75);
    double sb = 0, se = 0;
    for (int32_t l = 0; l <= v.n; ++l) sb += v.b[l];
    for (int32_t l = 0; l < v.n + 2; ++l) se += v.e[l];
    EXPECT_NEAR(sb, 1, 1e-15);
    EXPECT_NEAR(se, 0, 1e-15);
    const int32_t order = c.n == 5 ? 5 : 3;
    for (int32_t q = 1; q <= order; ++q) {
      double s = 0;
      for (int32_t l = 0; l <= v.n; ++l) s += v.b[l] * std::pow(l == 0 ? 0.0 : v.c[l - 1], q - 1);
      EXPECT_NEAR(s, 1.0 / q, 1e-14) << q;
    }
    // The continuous extension ends in the propagated solution: at s = 1
    // each stage's row sums to its weight (0 for the last stage), and its
    // derivative at s = 0 is the first stage alone.
    for (int32_t j = 0; j < v.n + 2; ++j) {
      double s = 0;
      for (int32_t q = 0; q < v.k; ++q) s += v.d[j * v.k + q];
      EXPECT_NEAR(s, j <= v.n ? v.b[j] : 0, 1e-14) << j;
      EXPECT_EQ(v.d[j * v.k], j == 0 ? 1 : 0) << j;
    }
  }
  // Dormand-Prince's first-same-as-last stage: the propagated weights are
  // the last row of the stages' coefficients.
  const TableauView dp = mathlib::viewTableau(mathlib::dormandPrinceTableau());
  EXPECT_EQ(dp.b[1], 0);
  EXPECT_EQ(dp.e[6], -1.0 / 40);
}

// ---------------------------------------------------------------------------
// Step control

TEST(OdeStepControl, FactorAndNextStep) {
  const struct {
    double err, relTol, exponent, factor;
  } factors[] = {
      {0, 1e-3, 0.2, 1.6},                               // no error: the largest growth
      {1e-3, 1e-3, 0.2, 0.8},                            // at the bound
      {1e-3 / 32, 1e-3, 0.2, 1.6},                       // 0.8 * 2 = 1.6 exactly
      {1e-3 / 8, 1e-3, 1.0 / 3, 1.6},                    // 0.8 * 2
      {1e-4, 1e-3, 0.2, 0.8 * std::pow(10.0, 0.2)},      // within the range
      {1, 1e-3, 0.2, 0.5},                               // large errors: at least halved
      {1e-3 * 1.25, 1e-3, 1.0, 0.64},                    // a rejected step shrinks
      {INFINITY, 1e-3, 0.2, 0.5},
  };
  for (const auto& f : factors)
    EXPECT_NEAR(mathlib::odeStepFactor(f.err, f.relTol, f.exponent), f.factor, 1e-15) << f.err;
  EXPECT_TRUE(std::isnan(mathlib::odeStepFactor(NAN, 1e-3, 0.2)));

  const struct {
    double h, q, maxStep, t, next;
  } steps[] = {
      {0.01, 1.6, 0.1, 0, 0.016},
      {0.08, 1.6, 0.1, 0, 0.1},                         // MaxStep
      {1e-16, 0.5, 0.1, 0, 0x1p-48},                    // the floor at t = 0
      {1e-16, 0.5, 0.1, 3, 4 * 0x1p-48},                // grows with t
      {1e-16, 0.5, 1e-20, 3, 1e-20},                    // MaxStep wins over the floor
  };
  for (const auto& s : steps) EXPECT_EQ(mathlib::odeNextStep(s.h, s.q, s.maxStep, s.t), s.next) << s.h;
}

TEST(OdeStepControl, ErrorEstimate) {
  // Component by component: the worst scaled component, each against the
  // larger of |ynew(i)| and the threshold.
  const double e[] = {1e-3, -4e-3, 0};
  const double y[] = {2, 0.5, 1e9};
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(3, e, nullptr, y, nullptr, 0.5, 1, false), 0.5 * 4e-3 / 1);
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(3, e, nullptr, y, nullptr, 0.5, 0.1, false), 0.5 * 4e-3 / 0.5);
  // In 2-norms.
  const double ne = std::sqrt(1e-6 + 16e-6), ny = std::sqrt(4 + 0.25 + 1e18);
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(3, e, nullptr, y, nullptr, 0.5, 1, true), 0.5 * ne / ny);
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(2, e, nullptr, y, nullptr, 0.5, 10, true), 0.5 * ne / 10);
  // Complex: moduli.
  const double er[] = {3e-3}, ei[] = {4e-3}, yr[] = {0}, yi[] = {2};
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(1, er, ei, yr, yi, 1, 1, false), 5e-3 / 2);
  EXPECT_DOUBLE_EQ(mathlib::odeErrorEstimate(1, er, ei, yr, yi, 1, 1, true), 5e-3 / 2);
  // A NaN in any component is kept, so that the step is rejected.
  const double en[] = {1, NAN, 1};
  EXPECT_TRUE(std::isnan(mathlib::odeErrorEstimate(3, en, nullptr, y, nullptr, 1, 1, false)));
  EXPECT_TRUE(std::isnan(mathlib::odeErrorEstimate(3, en, nullptr, y, nullptr, 1, 1, true)));
}

// ---------------------------------------------------------------------------
// Solutions

struct OdeCase {
  const char* function;
  const char* method;
  const char* span;
  const char* y0;
  const char* options;
  int32_t d;
  int32_t evaluations;
  double relTol;
  Vec rows;    // [t y] rows of the rules
  Vec scipy;   // solve_ivp at those times
  Vec closed;  // the closed form there (empty: none)
};

const OdeCase kCases[] = {
#include "tests/mathlib/ode_reference.inc"
};

struct OdeEngine : ::testing::Test, CallEngine {
  OdeEngine() { EXPECT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0); }

  // The numbers printed by a line, one per output line.
  Vec numbers(const std::string& line) {
    EXPECT_EQ(type(line), stOk) << line << ": " << err();
    Vec v;
    const std::string text = out();
    const char* p = text.c_str();
    for (;;) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end == p) break;
      v.push_back(x);
      p = end;
    }
    return v;
  }
};

TEST_F(OdeEngine, SolutionsMatchTheReferences) {
  define("decay", "function dy = decay(t, y)\n  dy = -y;\n");
  define("oscillator", "function dy = oscillator(t, y)\n  dy = [y(2); -y(1)];\n");
  define("linear", "function dy = linear(t, y)\n  dy = [-0.5 * y(1) + 2 * y(2); -2 * y(1) + -0.5 * y(2)];\n");
  define("vanderpol", "function dy = vanderpol(t, y)\n  dy = [y(2); (1 - y(1) * y(1)) * y(2) - y(1)];\n");
  for (const OdeCase& k : kCases) {
    const std::string call = std::string(k.method) + "('" + k.function + "', " + k.span + ", " + k.y0 + ", " +
                             k.options + ")";
    SCOPED_TRACE(call);
    const Vec got =
        numbers("[t, y] = " + call + "; for r = 1:size(t, 1), fprintf('%.16e\\n', [t(r), y(r, :)]); end");
    ASSERT_EQ(got.size(), k.rows.size());
    const size_t cols = size_t(k.d) + 1, rows = got.size() / cols;
    double worstScipy = 0, worstClosed = 0;
    for (size_t r = 0; r < rows; ++r) {
      // The output times are the rules' own.
      EXPECT_NEAR(got[r * cols], k.rows[r * cols], 1e-14 * (1 + std::fabs(k.rows[r * cols]))) << r;
      for (size_t i = 1; i < cols; ++i) {
        const double y = got[r * cols + i];
        EXPECT_NEAR(y, k.rows[r * cols + i], 1e-12 * (1 + std::fabs(y))) << r << "," << i;
        worstScipy = std::max(worstScipy, std::fabs(y - k.scipy[r * k.d + i - 1]));
        if (!k.closed.empty()) worstClosed = std::max(worstClosed, std::fabs(y - k.closed[r * k.d + i - 1]));
      }
    }
    // Against the independent solutions: within the requested tolerance
    // (the scale of these solutions is about 1 to 3), with room for the
    // growth of the global error over the span.
    EXPECT_LT(worstScipy, 10 * k.relTol);
    if (!k.closed.empty()) {
      EXPECT_LT(worstClosed, 10 * k.relTol);
    }
    // Stats: every step takes n + 1 evaluations after the first.
    const std::string options = k.options;
    const std::string stats = options == "[]" ? "odeset('Stats', true)" : "odeset(" + options + ", 'Stats', true)";
    ASSERT_EQ(type(std::string(k.method) + "('" + k.function + "', " + k.span + ", " + k.y0 + ", " + stats + ");"),
              stOk)
        << err();
    EXPECT_EQ(err().substr(0, err().find('\n')),
              "Number of function evaluations: " + std::to_string(k.evaluations));
  }
}

// ---------------------------------------------------------------------------
// The hand-over to the event-location integrator

// The code block the hand-over starts in the tests: a function of the 14
// inputs that describes what it received.
const CodeBlockHeader* gProbe = nullptr;
int32_t probeBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  return mathlib::odeBuiltinWithEventCode(ctx, nargin, nargout, mathlib::dormandPrinceTableau(), gProbe);
}
const BuiltinEntry kProbeRows[] = {
    makeBuiltinEntry("!ORV", BuiltinFn{}, 0, 0, 0, 0, 0),
    makeBuiltinEntry("probe45", entryFn(&probeBuiltin), 0, 3, kAnyCount, 0, 2),
    BuiltinEntry{},
};

TEST_F(OdeEngine, EventsHandTheCallOver) {
  const int32_t f = define("probe",
                           "function [a, b] = probe(n, k, p, r, c, bw, e, A, D, fun, tspan, y0, opts, varargin)\n"
                           "  a = sprintf('%g %g %g %g|%dx%d %dx%d %dx%d %dx%d %dx%d|%g %.5f %g|%s|%g %g|%g|%d',"
                           " n, k, p, r, size(c), size(bw), size(e), size(A), size(D), c(2), A(5, 1), D(7, 4),"
                           " fun, tspan, y0, length(varargin));\n"
                           "  b = varargin;\n");
  ASSERT_GE(f, 0);
  gProbe = functionCodeBlock(c, f);
  ASSERT_NE(gProbe, nullptr);
  ASSERT_EQ(registerFunctionTable(c, kProbeRows, false), 0);
  define("ev", "function [g, s, d] = ev(t, y)\n  g = y; s = 1; d = 0;\n");
  const std::string shape = "5 4 0.2 4|1x5 6x1 7x1 5x5 7x4|0.3 2.84628 2.5|";
  const struct {
    const char* line;
    std::string output;
  } cases[] = {
      {"disp(probe45('rhs', [0 2], 3, odeset('Events', 'ev')))", shape + "rhs|0 2|3|0\n"},
      {"disp(probe45('rhs', [0 2], 3, odeset('Events', @ev), 7, 8))", shape + "rhs|0 2|3|2\n"},
      {"disp(probe45('rhs', [1 5], 3, odeset('EventTime', [1 0])))", shape + "rhs|1 5|3|0\n"},
      // Neither a plain matrix: handed over all the same.
      {"disp(probe45('rhs', [0 2], 3, odeset('Events', {})))", shape + "rhs|0 2|3|0\n"},
      // The solver's second output is the code's second.
      {"[a, b] = probe45('rhs', [0 2], 3, odeset('EventTime', 2), 'x'); disp(b)", " {'x'}\n"},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(type(k.line), stOk) << k.line << ": " << err();
    EXPECT_EQ(out(), k.output) << k.line;
  }
  // Empty Events and EventTime stay native; an options argument that is no
  // structure is refused before anything is handed over.
  define("rhs", "function dy = rhs(t, y)\n  dy = -y;\n");
  ASSERT_EQ(type("disp(size(probe45('rhs', [0 1], 1, odeset('Events', [], 'EventTime', zeros(0, 2)))))"), stOk);
  EXPECT_EQ(out(), "   113     1\n");
  EXPECT_EQ(type("probe45('rhs', [0 1], 1, 5)"), stWrongType);
  // Without the compiled code a call with events is not supported.
  gProbe = nullptr;
  EXPECT_EQ(type("probe45('rhs', [0 1], 1, odeset('Events', 'ev'))"), stNotSupported);
  if (!mathlib::odeEventSolverCode()) {
    EXPECT_EQ(type("ode45('rhs', [0 1], 1, odeset('Events', 'ev'))"), stNotSupported);
  }
}

// ---------------------------------------------------------------------------
// The unbound word test

TEST(WordList, MatchesWholeWordsExactly) {
  const struct {
    const char* list;
    const char* text;
    bool found;
  } cases[] = {
      {"alpha\nbeta\ngamma", "beta", true},   {"alpha\nbeta\ngamma", "gamma", true},
      {"alpha\nbeta\ngamma", "Beta", false},  {"alpha\nbeta\ngamma", "bet", false},
      {"alpha\nbeta\ngamma", "betas", false}, {"alpha\n\n\nbeta", "beta", true},
      {"alpha\n\n\nbeta", "", false},         {"\nalpha", "", true},
      {"\nalpha", "alpha", true},             {"alpha\n", "", false},
      {"", "", false},                        {"a b\nc", "a b", true},
  };
  for (const auto& k : cases)
    EXPECT_EQ(mathlib::wordListHolds(k.list, k.text, int32_t(std::strlen(k.text))), k.found)
        << "[" << k.list << "] " << k.text;
}

struct WordEngine : ::testing::Test, CallEngine {};

TEST_F(WordEngine, TheBuiltinPopsTextAndPushesALogical) {
  static const char kWords[] = "if\nelse\nend";
  const auto data = reinterpret_cast<EntryData>(kWords);
  const int32_t depth = c->descUsed;
  for (const auto& [text, found] : {std::pair{"else", true}, std::pair{"ELSE", false}, std::pair{"", false}}) {
    ASSERT_EQ(pushText(c, int32_t(std::strlen(text)), text), stOk);
    ASSERT_EQ(mathlib::wordListBuiltin(c, 1, 1, data), stOk);
    bool b = !found;
    ASSERT_TRUE(isLogicalArray(c, 0));
    ASSERT_EQ(popBoolean(c, &b), stOk);
    EXPECT_EQ(b, found) << text;
    EXPECT_EQ(c->descUsed, depth);
  }
  ASSERT_EQ(pushRealScalar(c, 3), stOk);
  EXPECT_EQ(mathlib::wordListBuiltin(c, 1, 1, data), stWrongType);
}

}  // namespace
