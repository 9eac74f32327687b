// The built-ins that call a user function, seen from typed lines: the break
// key stops them between calls (or inside the called function), and an
// error inside the function discards the built-in's state with the failing
// statement, so the value stack is as it was before the line. The outputs
// themselves are in the transcript tests/transcripts/callbacks.orvt.
#include <gtest/gtest.h>

#include <string>

#include "compiler/maintable.h"
#include "engine/functable.h"
#include "engine/status.h"
#include "tests/engine/call_fixture.h"

namespace {

struct CallbackBuiltins : ::testing::Test, CallEngine {
  CallbackBuiltins() { EXPECT_EQ(registerFunctionTable(c, engineBuiltinTable(), false), 0); }
  // The break keys are reported held from the poll number `after` on.
  static int32_t polls;
  static int32_t after;
  static bool poll(void*) { return ++polls >= after; }
  void breakAfter(int32_t n) {
    polls = 0;
    after = n;
    setAbortPoll(c, &CallbackBuiltins::poll, nullptr);
  }
  ~CallbackBuiltins() override { setAbortPoll(c, nullptr, nullptr); }
};
int32_t CallbackBuiltins::polls = 0;
int32_t CallbackBuiltins::after = 0;

TEST_F(CallbackBuiltins, BreakStopsTheSearchAndLeavesTheStack) {
  define("spin", "function y = spin(x)\n  y = 0;\n  while true\n    y = y + 1;\n  end\n");
  define("flat", "function y = flat(x)\n  y = 1;\n");
  define("spin2", "function y = spin2(t, x)\n  y = 0;\n  while true\n    y = y + 1;\n  end\n");
  ASSERT_EQ(type("keep = 7;"), stOk);
  // The depth after an error of a line that calls nothing.
  EXPECT_NE(type("z = 1 + nosuchvariable;"), stOk);
  const int32_t before = c->descUsed;
  const struct {
    const char* line;
    int32_t polls;
  } cases[] = {
      // A function without a sign change and no evaluation limit: stopped
      // between two calls of the function.
      {"z = 1 + fzero('flat', 1, optimset('MaxFunEvals', Inf));", 50},
      // A function that never returns: stopped inside it.
      {"z = fzero('spin', 1);", 1000},
      {"z = fevalx('spin', [1 2]);", 1000},
      {"z = apply('spin', {1});", 1000},
      {"[z, fz, flag] = fminbnd('spin', [0 1]);", 1000},
      {"z = fminbnd('flat', 1, optimset('MaxFunEvals', Inf, 'MaxIter', Inf));", 50},
      {"z = fminsearch('spin', [1 2]);", 1000},
      {"z = fminsearch(inline('sum(x)'), [1 2], optimset('MaxFunEvals', Inf, 'MaxIter', Inf));", 100},
      {"z = quad('spin', 0, 1);", 1000},
      {"z = map('spin', {1, 2});", 1000},
      {"z = cellfun('spin', {1, 2});", 1000},
      {"z = cellfun('flat', cell(1, 2000));", 500},
      {"z = map('flat', cell(1, 5000));", 500},
      {"z = quad(inline('sin(1/x)'), 0.001, 1);", 300},
      // Nested: the inner search is stopped inside the outer one's function.
      {"z = fzero(inline('fzero(''flat'', x, optimset(''MaxFunEvals'', Inf))'), 1);", 200},
      // A long integration, stopped between two calls of the function, in
      // the function, and in the output function.
      {"[t, z] = ode45(inline('-y', 't', 'y'), [0 1e9], 1, odeset('MaxStep', 1e-3, 'MinStep', 1e-9));", 300},
      {"z = ode23('spin2', [0 1], 1);", 1000},
      {"z = ode45(inline('-y', 't', 'y'), [0 1], 1, odeset('OutputFcn', 'spin2'));", 1000},
  };
  for (const auto& k : cases) {
    breakAfter(k.polls);
    EXPECT_EQ(type(k.line), stHalted) << k.line;
    EXPECT_GE(polls, k.polls) << k.line;
    setAbortPoll(c, nullptr, nullptr);
    EXPECT_EQ(c->descUsed, before) << k.line;
    EXPECT_EQ(type("disp(keep)"), stOk);
    EXPECT_EQ(out(), "     7\n") << k.line;
  }
}

TEST_F(CallbackBuiltins, AnErrorInTheFunctionUnwindsTheState) {
  define("bad", "function y = bad(x)\n  if x > 1.01\n    error('too far');\n  end\n  y = x - 2;\n");
  define("wide", "function y = wide(x)\n  y = [x x];\n");
  define("bad2", "function y = bad2(t, x)\n  if t > 0.5\n    error('too far');\n  end\n  y = -x;\n");
  ASSERT_EQ(type("keep = 7;"), stOk);
  // The depth after an error of a line that calls nothing.
  EXPECT_NE(type("z = 1 + nosuchvariable;"), stOk);
  const int32_t before = c->descUsed;
  const struct {
    const char* line;
    int32_t status;  // 0: an error raised by the function, shown on descriptor 2
  } cases[] = {
      {"z = 1 + fzero('bad', 1);", 0},
      {"z = fzero('wide', 1);", stNonScalarArg},
      {"z = fzero(inline('fzero(''bad'', x)'), 1);", 0},
      {"z = apply('bad', {5});", 0},
      {"[z, fz, flag] = fminbnd('bad', [0 2]);", 0},
      {"z = fminbnd('wide', [0 1]);", stNonScalarArg},
      {"[z, fz, flag] = fminsearch('bad', [1 2]);", 0},
      {"z = fminsearch('wide', 1);", stNonScalarArg},
      {"z = quad('bad', 0, 2);", 0},
      {"z = map('bad', {1, 2, 3});", 0},
      {"z = cellfun('bad', {1, 2, 3});", 0},
      {"z = cellfun('wide', {1, 2, 3});", stBadSize},
      {"[y, z] = map(inline('x'), {1, 2});", stTooManyArgout},
      {"z = quad(inline('quad(''bad'', 0, x)'), 1, 2);", 0},
      {"z = fevalx('bad', 5);", 0},
      {"z = apply('fevalx', {'bad', 5}, 1);", 0},
      {"[t, z] = ode45('bad2', [0 1], [1; 2]);", 0},
      {"z = ode23(inline('[y y]', 't', 'y'), [0 1], 1);", stBadSize},
      {"z = ode45(inline('-y', 't', 'y'), [0 1], 1, odeset('OutputFcn', 'bad2'));", 0},
      {"z = fzero(inline('ode45(''bad2'', [0 1], x)(end) - 1'), 1);", 0},
      // The output table outgrows the data stack, real and complex.
      {"[t, z] = ode45(inline('-y', 't', 'y'), [0 1], 1, odeset('Refine', 2000));", stDataOverflow},
      {"[t, z] = ode45(inline('-y', 't', 'y'), [0 1], 1j, odeset('Refine', 500));", stDataOverflow},
  };
  for (const auto& k : cases) {
    const int32_t st = type(k.line);
    EXPECT_NE(st, stOk) << k.line;
    if (k.status != 0) {
      EXPECT_EQ(st, k.status) << k.line;
    }
    EXPECT_EQ(c->descUsed, before) << k.line;
    EXPECT_EQ(type("disp(keep)"), stOk);
    EXPECT_EQ(out(), "     7\n") << k.line;
  }
  // Caught inside a function: the state of the failed search goes, the
  // values of the statements around it stay.
  define("guarded",
         "function y = guarded(x)\n  y = -1;\n  try\n    y = fzero('bad', x);\n  catch\n    y = 99;\n  end\n");
  EXPECT_EQ(type("disp([guarded(1), keep])"), stOk);
  EXPECT_EQ(out(), "    99     7\n");
  EXPECT_EQ(c->descUsed, before);
}

}  // namespace
