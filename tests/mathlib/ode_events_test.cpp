// The event-location integrator carried in compiled form: its words are a
// compile of the tracked source, and it runs from the static region as the
// solvers start it. A test built-in "odeevt" does what ode45 does when the
// Events or EventTime option is set: it pushes the Dormand-Prince pair below
// its own arguments and starts the block for its own output count, so the
// cases below read like typed calls of ode45 with events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/listing.h"
#include "compiler/maintable.h"
#include "compiler/precompile.h"
#include "engine/builtin.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "mathlib/ode_events.h"
#include "tests/compiler/library_fixture.h"
#include "tests/mathlib/ode_events_reference.inc"
#include "tests/engine/call_fixture.h"

namespace {

std::string eventSolverSource() {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "mathlib" /
                    "ode_events.orv";
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words of a block from its header to its last instruction.
std::vector<int16_t> blockWords(const CodeBlockHeader* h, int32_t length) {
  const auto* w = reinterpret_cast<const int16_t*>(h);
  return std::vector<int16_t>(w, w + length);
}

TEST(OdeEventSolverCode, IsAFreshCompileOfItsSource) {
  CallEngine e;
  ASSERT_EQ(registerFunctionTable(e.c, engineBuiltinTable(), false), 0);
  const std::string text = eventSolverSource();
  ASSERT_FALSE(text.empty());
  alignas(8) static ORVInstr fresh[1 << 16];
  int32_t length = 0, bad = -2;
  ASSERT_EQ(compilePrecompiledFunction(e.c, text.data(), int32_t(text.size()), fresh, 1 << 16, &length, &bad), 0);
  EXPECT_EQ(bad, -1);
  const CodeBlockHeader* h = mathlib::odeEventSolverCode();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 8, 0u);
  EXPECT_EQ(blockWords(h, length), blockWords(reinterpret_cast<const CodeBlockHeader*>(fresh), length));
  // 14 inputs, the last collecting the rest, 5 outputs, no names.
  EXPECT_EQ(h->nin, 14);
  EXPECT_EQ(h->nout, 5);
  EXPECT_EQ(h->flags & (cbVarargin | cbNamesStripped), cbVarargin | cbNamesStripped);
  EXPECT_EQ(codeBlockNames(h), nullptr);
}

TEST(OdeEventSolverCode, RefusesCodeThatNamesSomethingOutsideTheBlock) {
  CallEngine e;
  ASSERT_EQ(registerFunctionTable(e.c, engineBuiltinTable(), false), 0);
  alignas(8) static ORVInstr code[4096];
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"function y = f(x)\ny = max(x, 2) + getfield(x, 'a');\n", false},
      {"function y = f(x)\ny = x.a;\n", true},               // a NamePool offset
      {"function y = f(x)\ny = info(x);\n", true},           // a registered built-in
      {"function y = f(x)\nglobal g\ny = g;\n", true},       // a global declaration
  };
  for (const auto& k : cases) {
    int32_t length = 0, bad = -2;
    const int32_t st = compilePrecompiledFunction(e.c, k.text, int32_t(std::strlen(k.text)), code, 4096, &length,
                                                  &bad);
    EXPECT_EQ(st, k.refused ? stNotSupported : stOk) << k.text;
    EXPECT_EQ(bad >= 0, k.refused) << k.text;
  }
}

// The Dormand-Prince 5(4) pair as ode45 hands it over.
const double kC[] = {1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1};
const double kB[] = {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84};
const double kE[] = {71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40};
const double kA[] = {1.0 / 5,         0,
                     0,               0,
                     0,               3.0 / 40,
                     9.0 / 40,        0,
                     0,               0,
                     44.0 / 45,       -56.0 / 15,
                     32.0 / 9,        0,
                     0,               19372.0 / 6561,
                     -25360.0 / 2187, 64448.0 / 6561,
                     -212.0 / 729,    0,
                     9017.0 / 3168,   -355.0 / 33,
                     46732.0 / 5247,  49.0 / 176,
                     -5103.0 / 18656};
const double kD[] = {1, -183.0 / 64,     37.0 / 12,    -145.0 / 128, 0, 0, 0, 0, 0, 1500.0 / 371, -1000.0 / 159,
                     1000.0 / 371,      0,            -125.0 / 32,  125.0 / 12, -375.0 / 64, 0, 9477.0 / 3392,
                     -729.0 / 106,      25515.0 / 6784, 0,          -11.0 / 7,  11.0 / 3,    -55.0 / 28,
                     0,                 3.0 / 2,      -4,           5.0 / 2};

int32_t pushMatrixOf(EngineContext* ctx, int32_t rows, int32_t cols, const double* values) {
  double* re = nullptr;
  const int32_t st = pushNewMatrix(ctx, rows, cols, &re, nullptr);
  if (st != stOk) return st;
  for (int32_t i = 0; i < rows * cols; ++i) re[i] = values[i];
  return stOk;
}

// The Bogacki-Shampine 3(2) pair of ode23.
const double kC23[] = {1.0 / 2, 3.0 / 4};
const double kB23[] = {2.0 / 9, 1.0 / 3, 4.0 / 9};
const double kE23[] = {-5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8};
const double kA23[] = {1.0 / 2, 0, 0, 3.0 / 4};
const double kD23[] = {1, -4.0 / 3, 5.0 / 9, 0, 1, -2.0 / 3, 0, 4.0 / 3, -8.0 / 9, 0, -1, 1};

// odeevt(fun, tspan, y0, options, extra...): the hand-over of ode45 (data
// word 0) or ode23 (1).
int32_t odeevtBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  const bool bs = data == 1;
  const int32_t n = bs ? 2 : 5, k = bs ? 3 : 4;
  const double head[] = {double(n), double(k), bs ? 1.0 / 3 : 1.0 / 5, bs ? 1.0 : 4.0};
  int32_t st = stOk;
  for (double v : head)
    if ((st = pushRealScalar(ctx, v)) != stOk) return st;
  if ((st = pushMatrixOf(ctx, 1, n, bs ? kC23 : kC)) != stOk ||
      (st = pushMatrixOf(ctx, n + 1, 1, bs ? kB23 : kB)) != stOk ||
      (st = pushMatrixOf(ctx, n + 2, 1, bs ? kE23 : kE)) != stOk ||
      (st = pushMatrixOf(ctx, n, n, bs ? kA23 : kA)) != stOk ||
      (st = pushMatrixOf(ctx, n + 2, k, bs ? kD23 : kD)) != stOk)
    return st;
  rollValues(ctx, nargin + 9, nargin);
  return runPrecompiledCode(ctx, nargin + 9, nargout, mathlib::odeEventSolverCode());
}

struct OdeEvents : ::testing::Test, CallEngine {
  BuiltinEntry table[4] = {
      makeBuiltinEntry("!evt", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("odeevt", entryFn(&odeevtBuiltin), 0, 4, 0x40, 0, 5),
      makeBuiltinEntry("odeevt23", entryFn(&odeevtBuiltin), 1, 4, 0x40, 0, 5),
      BuiltinEntry{},
  };
  OdeEvents() {
    EXPECT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0);
    EXPECT_EQ(registerFunctionTable(c, table, false), 0);
    define("fall", "function dy = fall(t, y)\n  dy = [y(2); -9.81];\n");
    define("ground", "function [g, term, dir] = ground(t, y)\n  g = y(1);\n  term = 1;\n  dir = -1;\n");
    define("bounce", "function [g, term, dir] = bounce(t, y)\n  g = y(1);\n  term = 0;\n  dir = -1;\n");
    define("reflect", "function r = reflect(t, y, i)\n  r = [0; -0.9 * y(2)];\n");
  }
  // The value of an expression typed after the lines before it.
  double num(const std::string& expr) {
    EXPECT_EQ(type("fprintf('%.17g\\n', " + expr + ");"), stOk) << expr << ": " << err();
    return std::stod(out());
  }
  std::string shown(const std::string& expr) {
    EXPECT_EQ(type("disp(" + expr + ")"), stOk) << expr << ": " << err();
    return out();
  }
};

TEST_F(OdeEvents, FreeFallEndsAtTheTerminalEvent) {
  ASSERT_EQ(type("o = struct('Events', 'ground', 'RelTol', 1e-8, 'AbsTol', 1e-10, 'MinStep', 1e-10);"), stOk);
  ASSERT_EQ(type("[t, y, te, ye, ie] = odeevt('fall', [0 5], [10; 0], o);"), stOk) << err();
  // The drop from 10 m lands at sqrt(2 h / g); the bisection runs down to
  // MinStep on the continuous extension, exact for a quadratic.
  const double land = std::sqrt(20 / 9.81);
  EXPECT_NEAR(num("te"), land, 1e-9);
  EXPECT_EQ(num("ie"), 1);
  EXPECT_NEAR(num("ye(1)"), 0, 1e-8);
  EXPECT_NEAR(num("ye(2)"), -9.81 * land, 1e-7);
  // The output starts with [t0, y0'] and ends at the event.
  EXPECT_EQ(shown("[t(1), y(1, :)]"), "     0    10     0\n");
  EXPECT_EQ(num("t(end) - te"), 0);
  EXPECT_EQ(num("max(abs(y(:, 1) - (10 - 9.81 / 2 * t .^ 2))) < 1e-8"), 1);
  EXPECT_EQ(num("size(y, 1) == length(t)"), 1);
}

TEST_F(OdeEvents, OnEventChangesTheStateAndTheEventIsListedTwice) {
  ASSERT_EQ(type("o = struct('Events', 'bounce', 'OnEvent', 'reflect', 'RelTol', 1e-8, 'AbsTol', 1e-10, "
                 "'MinStep', 1e-10);"),
            stOk);
  ASSERT_EQ(type("[t, y, te, ye, ie] = odeevt('fall', [0 5], [10; 0], o);"), stOk) << err();
  // Each bounce keeps 0.9 of the speed: the next flight lasts 2 v / g.
  const double t1 = std::sqrt(20 / 9.81), v1 = 9.81 * t1, t2 = t1 + 2 * 0.9 * v1 / 9.81;
  EXPECT_EQ(num("length(te)"), 2);
  EXPECT_NEAR(num("te(1)"), t1, 1e-9);
  EXPECT_NEAR(num("te(2)"), t2, 1e-7);
  EXPECT_EQ(shown("ie'"), "     1     1\n");
  // te(1) stands twice in t: with the falling and with the reflected state.
  ASSERT_EQ(type("k = find(t == te(1));"), stOk);
  EXPECT_EQ(num("length(k)"), 2);
  EXPECT_NEAR(num("y(k(1), 2)"), -v1, 1e-7);
  EXPECT_NEAR(num("y(k(2), 2)"), 0.9 * v1, 1e-7);
  EXPECT_EQ(num("y(k(2), 1)"), 0);
  EXPECT_EQ(num("t(end)"), 5);
}

TEST_F(OdeEvents, AnEventValueThatStaysZeroDoesNotFire) {
  define("level", "function [g, term, dir] = level(t, y)\n  g = [0; y(1) - 5];\n  term = [1; 0];\n  dir = 0;\n");
  ASSERT_EQ(type("[t, y, te, ye, ie] = odeevt('fall', [0 2], [10; 0], struct('Events', 'level'));"), stOk) << err();
  EXPECT_EQ(num("t(end)"), 2);
  EXPECT_EQ(shown("ie'"), "     2\n");
  EXPECT_NEAR(num("te"), std::sqrt(10 / 9.81), 1e-5);
}

TEST_F(OdeEvents, TimeEventsWithoutAnEquation) {
  // No derivative: every step runs to the next whole time, where OnEvent
  // adds 1 to the state.
  ASSERT_EQ(type("o = struct('EventTime', [1 0], 'OnEvent', inline('y + 1', 't', 'y', 'i'));"), stOk);
  ASSERT_EQ(type("[t, y, te, ye, ie] = odeevt([], [0 5], 0, o);"), stOk) << err();
  EXPECT_EQ(shown("[t'; y']"),
            "     0     1     1     2     2     3     3     4     4     5     5\n"
            "     0     0     1     1     2     2     3     3     4     4     5\n");
  EXPECT_EQ(shown("[te'; ye'; ie']"),
            "     1     2     3     4     5\n"
            "     0     1     2     3     4\n"
            "    -1    -1    -1    -1    -1\n");
  // Periods 2 and 3 as a column: at 6 both are due and the first row wins.
  ASSERT_EQ(type("[t, y, te, ye, ie] = odeevt([], [0 7], 0, struct('EventTime', [2; 3]));"), stOk) << err();
  EXPECT_EQ(shown("[te'; ie']"),
            "     2     3     4     6\n"
            "    -1    -2    -1    -1\n");
  // Times from a function of (t, y): every half unit.
  ASSERT_EQ(type("[t, y, te] = odeevt([], [0 2], 0, struct('EventTime', inline('floor(2 * t + 1) / 2', 't', "
                 "'y')));"),
            stOk)
      << err();
  EXPECT_EQ(shown("te'"), "       0.5         1       1.5         2\n");
}

TEST_F(OdeEvents, UndrivenComponentsChangeOnlyAtEvents) {
  // y(1)' = y(2); y(2) is a rate that the equation does not drive, set to
  // the event's number of the hour by OnEvent (one value: the undriven part).
  define("ramp", "function dy = ramp(t, y)\n  dy = y(2);\n");
  define("rate", "function r = rate(t, y, i)\n  r = y(2) + 1;\n");
  ASSERT_EQ(type("o = struct('EventTime', [1 0], 'OnEvent', 'rate', 'RelTol', 1e-8);"), stOk);
  ASSERT_EQ(type("[t, y, te, ye] = odeevt('ramp', [0 3], [0; 1], o);"), stOk) << err();
  // The rate is 1, 2, 3 on the three hours: y(1) = 1 + 2 + 3 at the end.
  EXPECT_NEAR(num("y(end, 1)"), 6, 1e-9);
  EXPECT_EQ(shown("ye(:, 2)'"), "     1     2     3\n");
  EXPECT_EQ(num("y(end, 2)"), 4);
  // Between events the undriven rate stays what it was.
  EXPECT_EQ(num("all(y(t > 1 & t < 2, 2) == 2)"), 1);
}

TEST_F(OdeEvents, SmoothSolutionsThroughEvents) {
  // A time event that changes nothing leaves the solution of y' = -y
  // alone: exp(-t) at every output time, the event time among them.
  define("decay", "function dy = decay(t, y)\n  dy = -y;\n");
  ASSERT_EQ(type("o = struct('EventTime', [0.25 0.125], 'RelTol', 1e-7, 'AbsTol', 1e-9);"), stOk);
  ASSERT_EQ(type("[t, y, te] = odeevt('decay', [0 1], 1, o);"), stOk) << err();
  EXPECT_LT(num("max(abs(y - exp(-t)))"), 1e-7);
  EXPECT_EQ(shown("te'"), "     0.125     0.375     0.625     0.875\n");
  EXPECT_EQ(num("t(end)"), 1);
  // PreArg values come first and the extra arguments last, in every call:
  // y' = -a b y with a from PreArg and b extra; the event function sees them
  // too (it fires where y falls to 1/2).
  define("scaled", "function dy = scaled(a, t, y, b)\n  dy = -a * b * y;\n");
  define("half", "function [g, term, dir] = half(a, t, y, b)\n  g = y - a / 4;\n  term = 1;\n  dir = -1;\n");
  ASSERT_EQ(type("o = odeset('Events', 'half', 'PreArg', {2}, 'RelTol', 1e-8, 'AbsTol', 1e-10, 'MinStep', 1e-12);"),
            stOk)
      << err();
  ASSERT_EQ(type("[t, y, te] = odeevt('scaled', [0 1], 1, o, 3);"), stOk) << err();
  EXPECT_LT(num("max(abs(y - exp(-6 * t)))"), 1e-7);
  EXPECT_NEAR(num("te"), std::log(2) / 6, 1e-9);
  // Refine 1: one output row per step, the first row the initial point.
  ASSERT_EQ(type("o = struct('EventTime', [0.5 0], 'Refine', 1);"), stOk);
  ASSERT_EQ(type("[t, y] = odeevt('decay', [0 1], 1, o);"), stOk) << err();
  EXPECT_EQ(num("t(1)"), 0);
  EXPECT_EQ(num("y(1)"), 1);
  EXPECT_EQ(num("any(t == 0.5)"), 1);
  EXPECT_EQ(num("all(diff(t) > 0)"), 1);
}

TEST_F(OdeEvents, OutputFunctionAndStats) {
  // The output function sees each accepted step (a row of Refine times,
  // one column per time) and stops the integration by answering true.
  define("stopper", "function stop = stopper(t, Y)\n  global seen\n  seen = [seen, size(t, 1), size(t, 2), "
                    "size(Y, 1), size(Y, 2)];\n  stop = true;\n");
  ASSERT_EQ(type("global seen"), stOk);
  ASSERT_EQ(type("o = struct('Events', 'ground', 'OutputFcn', 'stopper');"), stOk);
  ASSERT_EQ(type("[t, y] = odeevt('fall', [0 5], [10; 0], o);"), stOk) << err();
  EXPECT_EQ(num("length(t)"), 5);  // the first row and one step's Refine 4 rows
  EXPECT_EQ(shown("seen"), "     1     4     2     4\n");
  // Stats: the three counts on descriptor 2; every step evaluates the
  // function 6 times, the first stage being the last one of the step before.
  ASSERT_EQ(type("[t, y] = odeevt(inline('-y', 't', 'y'), [0 1], 1, struct('EventTime', [2 0], 'Stats', 1));"),
            stOk);
  const std::string stats = err();
  EXPECT_EQ(stats,
            "Number of function evaluations: " + std::to_string(int(num("6 * (length(t) - 1) / 4 + 1"))) +
                "\nSuccessful steps: " + std::to_string(int(num("(length(t) - 1) / 4"))) +
                "\nFailed steps (error too large): 0\n");
}

TEST_F(OdeEvents, NamesAreFoundFromTheCallersLibrary) {
  // A function of a library integrates one of its own functions by name.
  MemoryLibraries files(c);
  files.files["evtlib.orl"] =
      "function v = runner()\n[t, y] = odeevt('slope', [0 1], 0, struct('EventTime', 1));\nv = y(end);\n"
      "function dy = slope(t, y)\ndy = 2;\n";
  ASSERT_EQ(type("use evtlib"), stOk) << err();
  EXPECT_NEAR(num("runner()"), 2, 1e-12);
}

TEST_F(OdeEvents, EndsBeforeTheSpanAreReported) {
  // y' = y^2 from 1 blows up at t = 1: the step falls below MinStep there,
  // and the stop is written on descriptor 2 with the time reached.
  ASSERT_EQ(type("[t, y] = odeevt(inline('y^2', 't', 'y'), [0 2], 1, struct('EventTime', [5 0]));"), stOk);
  const std::string warning = err();
  const std::string head = "Integration stopped: step size below MinStep at t=";
  EXPECT_EQ(warning.substr(0, head.size()), head) << warning;
  EXPECT_LT(num("t(end)"), 1);
  EXPECT_GT(num("t(end)"), 0.99);
  // An empty span: the start alone.
  ASSERT_EQ(type("[t, y] = odeevt('fall', [1 1], [10; 0], struct('EventTime', 1));"), stOk);
  EXPECT_EQ(shown("[t, y]"), "     1    10     0\n");
  EXPECT_EQ(err(), "");
}

TEST_F(OdeEvents, StatementCallsAndComplexStates) {
  // As a statement the call leaves nothing to show.
  EXPECT_EQ(type("odeevt('fall', [0 1], [10; 0], struct('EventTime', 1))"), stOk) << err();
  EXPECT_EQ(out(), "");
  // y' = i y from 1 is exp(i t); the error measured with 2-norms.
  ASSERT_EQ(type("[t, y, te] = odeevt(inline('1i * y', 't', 'y'), [0 1], 1, struct('EventTime', 0.5, "
                 "'NormControl', 1, 'RelTol', 1e-8, 'AbsTol', 1e-10));"),
            stOk)
      << err();
  EXPECT_LT(num("max(abs(y - exp(1i * t)))"), 1e-7);
  EXPECT_EQ(num("abs(y(1) - 1)"), 0);
  EXPECT_EQ(shown("te'"), "       0.5         1\n");
}

// The break keys are reported held from the poll number `after` on.
int32_t gPolls = 0, gAfter = 0;
bool pollAfter(void*) { return ++gPolls >= gAfter; }

TEST_F(OdeEvents, BreakStopsTheIntegration) {
  define("spin", "function dy = spin(t, y)\n  dy = 0;\n  while true\n    dy = dy + 1;\n  end\n");
  ASSERT_EQ(type("keep = 7;"), stOk);
  EXPECT_NE(type("z = 1 + nosuchvariable;"), stOk);
  const int32_t before = c->descUsed;
  const char* lines[] = {
      // Millions of short steps: stopped between two of them.
      "[t, y] = odeevt(inline('-y', 't', 'y'), [0 1e4], 1, struct('EventTime', 1, 'MaxStep', 1e-3));",
      // A function that never returns: stopped inside it.
      "[t, y] = odeevt('spin', [0 1], 1, struct('EventTime', 1));",
  };
  for (const char* line : lines) {
    gPolls = 0;
    gAfter = 500;
    setAbortPoll(c, &pollAfter, nullptr);
    EXPECT_EQ(type(line), stHalted) << line;
    setAbortPoll(c, nullptr, nullptr);
    EXPECT_GE(gPolls, 500) << line;
    EXPECT_EQ(c->descUsed, before) << line;
    EXPECT_EQ(shown("keep"), "     7\n") << line;
  }
}

TEST_F(OdeEvents, ErrorsLeaveTheStackAsItWas) {
  define("wrongsize", "function r = wrongsize(t, y, i)\n  r = [1 2 3];\n");
  define("wide", "function dy = wide(t, y)\n  dy = [y y];\n");
  define("failing", "function [g, a, b] = failing(t, y)\n  if t > 0.5\n    error('too far');\n  end\n  g = -y;\n  "
                    "a = 0;\n  b = 0;\n");
  ASSERT_EQ(type("keep = 7;"), stOk);
  EXPECT_NE(type("z = 1 + nosuchvariable;"), stOk);
  const int32_t before = c->descUsed;
  const struct {
    const char* line;
    const char* message;  // on descriptor 2
  } cases[] = {
      {"[t, y] = odeevt('fall', [0 5], [10; 0], struct('Events', 'ground', 'OnEvent', 'wrongsize'));",
       "Bad size for result of onEvent function"},
      {"[t, y] = odeevt('wide', [0 1], 1, struct('EventTime', 1));", "Bad size"},
      {"[t, y] = odeevt('fall', [0 1 2], [10; 0], struct('EventTime', 1));", "Bad size"},
      {"[t, y] = odeevt('fall', [0 1], [10 0], struct('EventTime', 1));", "Not a column vector"},
      {"[t, y] = odeevt('failing', [0 1], 1, struct('EventTime', 1));", "too far"},
      {"[t, y] = odeevt('fall', [0 5], [10; 0], struct('Events', 'failing'));", "too far"},
  };
  for (const auto& k : cases) {
    EXPECT_NE(type(k.line), stOk) << k.line;
    EXPECT_NE(err().find(k.message), std::string::npos) << k.line << ": " << err();
    EXPECT_EQ(c->descUsed, before) << k.line;
    EXPECT_EQ(shown("keep"), "     7\n") << k.line;
  }
}

// Against scipy's solve_ivp (ode_events_reference.inc, written by
// ode_events_reference.py): a bouncing ball whose impacts OnEvent reflects,
// and the zeros of the Van der Pol oscillator (mu = 1) in both directions.
// Time events every half unit place those times in the output, where the
// states are compared; the event times agree within 1e-6.
template <size_t N, size_t W>
std::string rowsText(const double (&rows)[N][W]) {
  std::string s = "[";
  char buffer[40];
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < W; ++j) {
      std::snprintf(buffer, sizeof buffer, "%.17g%s", rows[i][j], j + 1 < W ? " " : (i + 1 < N ? "; " : "]"));
      s += buffer;
    }
  return s;
}

TEST_F(OdeEvents, EventProblemsMatchScipy) {
  define("reflectonly", "function r = reflectonly(t, y, i)\n  r = [];\n  if i > 0\n    r = [0; -0.9 * y(2)];\n  "
                        "end\n");
  define("vdp", "function dy = vdp(t, y)\n  dy = [y(2); (1 - y(1)^2) * y(2) - y(1)];\n");
  define("crossing", "function [g, term, dir] = crossing(t, y)\n  g = y(1);\n  term = 0;\n  dir = 0;\n");
  const struct {
    const char* solver;
    const char* tolerances;
    double stateTolerance;
  } solvers[] = {
      {"odeevt", "'RelTol', 1e-10, 'AbsTol', 1e-12", 1e-7},
      {"odeevt23", "'RelTol', 1e-8, 'AbsTol', 1e-10", 1e-5},
  };
  const struct {
    const char* call;
    std::string events, eventStates, halves;
  } problems[] = {
      {"('fall', [0 10], [10; 0], o)", rowsText(kBallEventTimes), rowsText(kBallEventStates),
       rowsText(kBallHalfStates)},
      {"('vdp', [0 10], [2; 0], o)", rowsText(kVdpEventTimes), rowsText(kVdpEventStates), rowsText(kVdpHalfStates)},
  };
  const char* events[] = {"'Events', 'bounce', 'OnEvent', 'reflectonly'", "'Events', 'crossing'"};
  for (const auto& s : solvers)
    for (int32_t p = 0; p < 2; ++p) {
      const auto& k = problems[p];
      const std::string what = std::string(s.solver) + k.call;
      ASSERT_EQ(type(std::string("o = struct(") + events[p] + ", 'EventTime', [0.5 0], 'MinStep', 1e-12, " +
                     s.tolerances + ");"),
                stOk)
          << err();
      ASSERT_EQ(type(std::string("[t, y, te, ye, ie] = ") + s.solver + k.call + ";"), stOk) << what << err();
      ASSERT_EQ(type("te0 = " + k.events + "; ye0 = " + k.eventStates + "; yh = " + k.halves + ";"), stOk);
      ASSERT_EQ(type("s = find(ie > 0); h = find(ie == -1);"), stOk);
      EXPECT_EQ(num("length(s) == length(te0)"), 1) << what;
      EXPECT_LT(num("max(abs(te(s) - te0))"), 1e-6) << what;
      EXPECT_LT(num("max(max(abs(ye(s, :) - ye0)))"), s.stateTolerance * 100) << what;
      // The time events at the half units: each stands once in t.
      ASSERT_EQ(type("at = []; for j = 1:20, at(j) = find(abs(t - j / 2) < 1e-12); end"), stOk) << what << err();
      EXPECT_LT(num("max(max(abs(y(at, :) - yh)))"), s.stateTolerance) << what;
      EXPECT_EQ(num("max(abs(te(h) - (1:20)' / 2)) < 1e-12"), 1) << what;
    }
}

}  // namespace
