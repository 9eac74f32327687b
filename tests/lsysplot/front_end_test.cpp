// The linear-system front end, seen through the probe rows (the command's
// parameter set with a recording generator): form recognition, the
// SystemElements, the systems the generators receive, the checks and their
// statuses, and what a failing call leaves in the draw buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lsysplot/lsys_fixture.h"

namespace {

using Words = std::vector<double>;

Words afterMarker(const GraphicsEngine& g) {
  EXPECT_GE(g.used(), 7);
  EXPECT_EQ(g.word(0), 63);
  return g.words(7, g.used() - 7);
}

TEST(LtiFrontEnd, TransferFunctionElementSkipsLeadingZeros) {
  LsysEngine g;
  ASSERT_EQ(g.run("probe_bodemag([0 0 1], [1 2 1])"), 0);
  // Kind 13, id -1, curve 1, style 0, black; numDegree 0, denDegree 2, [1], [1 2 1].
  EXPECT_EQ(afterMarker(g), (Words{13, -1, 1, 0, 0, 6, 0, 2, 1, 1, 2, 1}));
  ASSERT_EQ(probeCalls().size(), 1u);
  const ProbeCall& c = probeCalls()[0];
  EXPECT_EQ(c.kind, kTransferFunction);
  EXPECT_EQ(c.num, Words{1});
  EXPECT_EQ(c.den, (Words{1, 2, 1}));
  EXPECT_FALSE(c.discrete);
  EXPECT_EQ(c.Ts, 1.0);
  EXPECT_FALSE(c.valuesGiven);
  EXPECT_EQ(c.id, -1);
  EXPECT_EQ(c.curveIndex, 1);
  EXPECT_EQ(c.usedAtCall, g.used());
  // An all-zero numerator keeps its last coefficient.
  ASSERT_EQ(g.run("clf; probe_bodemag([0 0 0], [0 1 1])"), 0);
  EXPECT_EQ(afterMarker(g), (Words{13, -1, 1, 0, 0, 5, 0, 1, 0, 1, 1}));
  EXPECT_EQ(probeCalls()[1].num, Words{0});
  EXPECT_EQ(probeCalls()[1].den, (Words{1, 1}));
}

TEST(LtiFrontEnd, RowsAreSystemsWithTheirStyles) {
  LsysEngine g;
  ASSERT_EQ(g.run("probe_step([1; 2], [1 1; 1 3], 'r,g')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{28, -1, 1, 4, 0xFF0000, 5, 0, 1, 1, 1, 1,  //
                                   28, -1, 2, 2, 0x00FF00, 5, 0, 1, 2, 1, 3}));
  ASSERT_EQ(probeCalls().size(), 2u);
  EXPECT_EQ(probeCalls()[0].curveIndex, 1);
  EXPECT_EQ(probeCalls()[1].curveIndex, 2);
  EXPECT_EQ(probeCalls()[1].styles[0].styleWord, 2);
  EXPECT_EQ(probeCalls()[1].styles[0].green, 255);
  // The first generator call comes before the second row's element.
  EXPECT_EQ(probeCalls()[0].usedAtCall, 7 + 11);
  // Outputs of several rows are refused.
  EXPECT_EQ(g.run("[y, t] = probe_step([1; 2], [1 1; 1 3])"), stBadSize);
  // Row counts that differ.
  EXPECT_EQ(g.run("probe_step([1; 2], [1 1])"), stIncompSize);
}

TEST(LtiFrontEnd, ResultsAndTheStatementsVoid) {
  LsysEngine g;
  ASSERT_EQ(g.run("[a, b] = probe_step(1, [1 1]); keep([a b])"), 0);
  EXPECT_EQ(kept()[0].data, (Words{1, 2}));
  // With outputs nothing is drawn, not even the marker.
  EXPECT_EQ(g.used(), 0);
  EXPECT_EQ(probeCalls()[0].nargout, 2);
  // The state-space matrices are removed from below the results.
  ASSERT_EQ(g.run("[a, b] = probe_bodemag(-1, 1, [1; 2], [0; 0]); keep([a b])"), 0);
  EXPECT_EQ(kept()[1].data, (Words{1, 2}));
  ASSERT_EQ(g.run("a = probe_sigma(-1, [1 2], 1, [0 0]); keep(a)"), 0);
  EXPECT_EQ(kept()[2].data, Words{1});
  // A statement call leaves void: nothing is displayed.
  ASSERT_EQ(g.run("probe_step(1, [1 1])"), 0);
  EXPECT_EQ(g.out(), "");
}

TEST(LtiFrontEnd, StateSpaceElementsAndStyles) {
  LsysEngine g;
  // Three outputs of one input: kind 32, n, p, A, B, C, D (m not stored).
  ASSERT_EQ(g.run("probe_step([-1 0; 1 -2], [1; 0], [1 0; 0 1; 1 1], [0; 0; 1], 'b,r')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{32, -1, 1, 0, 0, 17, 2, 3, -1, 0, 1, -2, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1}));
  ASSERT_EQ(probeCalls().size(), 1u);
  const ProbeCall& c = probeCalls()[0];
  EXPECT_EQ(c.kind, kStateSpace);
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c.m, 1);
  EXPECT_EQ(c.p, 3);
  EXPECT_EQ(c.C, (Words{1, 0, 0, 1, 1, 1}));
  ASSERT_EQ(c.styles.size(), 3u);
  EXPECT_EQ(c.styles[0].styleWord, 1);
  EXPECT_EQ(c.styles[1].styleWord, 4);
  EXPECT_EQ(c.styles[2].styleWord, 1);  // entry 2 mod 2
  EXPECT_EQ(c.curveIndex, 1);
  // Several inputs: sigma stores m and takes one style an input.
  ASSERT_EQ(g.run("clf; probe_sigma(-2, [1 3], 5, [0 1], 'r,g,b')"), 0);
  EXPECT_EQ(afterMarker(g), (Words{25, -1, 1, 0, 0, 9, 1, 1, 2, -2, 1, 3, 5, 0, 1}));
  ASSERT_EQ(probeCalls()[1].styles.size(), 2u);
  EXPECT_EQ(probeCalls()[1].styles[1].styleWord, 2);
  // The sampling time leads the payload of a discrete model.
  ASSERT_EQ(g.run("clf; probe_dstep(0.5, 1, 1, 0, 0.1)"), 0);
  EXPECT_EQ(afterMarker(g), (Words{34, -1, 1, 0, 0, 7, 0.1, 1, 1, 0.5, 1, 1, 0}));
  EXPECT_TRUE(probeCalls()[2].discrete);
  EXPECT_EQ(probeCalls()[2].Ts, 0.1);
}

// The argument grammar: which arguments become the vector, the style and
// the sampling time, and the calls it refuses.
TEST(LtiFrontEnd, ArgumentGrammar) {
  struct Case {
    const char* line;
    int32_t status;
    int32_t calls;        // generator calls
    int32_t valueCount;   // -1: no vector
    int32_t styleWord;    // of the first curve
    double Ts;
  };
  const Case cases[] = {
      // A vector of any shape, a style, both.
      {"probe_bodemag(1, [1 1], [1 2; 3 4])", 0, 1, 4, 0, 1},
      {"probe_bodemag(1, [1 1], 'r')", 0, 1, -1, 4, 1},
      {"probe_bodemag(1, [1 1], 1:3, 'g')", 0, 1, 3, 2, 1},
      {"probe_bodemag(-1, 1, 1, 0, 1:5)", 0, 1, 5, 0, 1},
      {"probe_bodemag(-1, 1, 1, 0, 'm')", 0, 1, -1, 5, 1},
      {"probe_bodemag(-1, 1, 1, 0, 1:2, 'c')", 0, 1, 2, 3, 1},
      // A sampling time before the vector.
      {"probe_dbodemag(1, [1 1], 0.1, [1 2])", 0, 1, 2, 0, 0.1},
      {"probe_dsigma(-1, 1, 1, 0, 0.25, 'r')", 0, 1, -1, 4, 0.25},
      // The discrete Nyquist and Nichols run with Ts = 1.
      {"probe_dnyquist(1, [1 0.5])", 0, 1, -1, 0, 1},
      // One argument after the style (the id no command allows), two more.
      {"probe_bodemag(1, [1 1], 'r', 5)", stBadArg, 0, -1, 0, 0},
      {"probe_bodemag(1, [1 1], 1:3, 'r', 5)", stBadArg, 0, -1, 0, 0},
      {"probe_step(-1, 1, 1, 0, 'r', 5)", stBadArg, 0, -1, 0, 0},
      {"probe_bodemag(1, [1 1], 'r', 5, 6)", stTooManyArgin, 0, -1, 0, 0},
      {"probe_bodemag(-1, 1, 1, 0, 'r', 5, 6)", stTooManyArgin, 0, -1, 0, 0},
      // A number where only the style string can stand.
      {"probe_step(1, [1 1], 2)", stWrongType, 0, -1, 0, 0},
      {"probe_step(-1, 1, 1, 0, 2)", stWrongType, 0, -1, 0, 0},
      {"probe_bodemag(-1, 1, 1, 0, 1:2, 3)", stWrongType, 0, -1, 0, 0},
      // Forms the command refuses.
      {"probe_nyquist(-1, 1, 1, 0)", stWrongType, 0, -1, 0, 0},
      {"probe_sigma(1, [1 1], 1:3, 'r')", stWrongType, 0, -1, 0, 0},
      // Classes: a vector that is not double, text for a matrix, Ts not 1 x 1.
      {"probe_bodemag(1, [1 1], int8([1 2]))", stWrongType, 0, -1, 0, 0},
      {"probe_step(1, 'ab')", stWrongType, 0, -1, 0, 0},
      {"probe_dstep(1, [1 1], [0.1 0.2])", stNonScalarArg, 0, -1, 0, 0},
      // A bad style entry.
      {"probe_step(1, [1 1], ',r')", stUnknownOpt, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    LsysEngine g;
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
    ASSERT_EQ(int32_t(probeCalls().size()), c.calls) << c.line;
    if (c.calls == 0) continue;
    const ProbeCall& call = probeCalls()[0];
    EXPECT_EQ(call.valuesGiven ? int32_t(call.values.size()) : -1, c.valueCount) << c.line;
    EXPECT_EQ(call.styles[0].styleWord, c.styleWord) << c.line;
    EXPECT_EQ(call.Ts, c.Ts) << c.line;
  }
}

// Sizes and properness.
TEST(LtiFrontEnd, SizeAndPropernessChecks) {
  struct Case {
    const char* line;
    int32_t status;
  };
  const Case cases[] = {
      // Properness counts the row widths with their leading zeros.
      {"probe_step([0 0 1], [1 1])", stIncompSize},
      {"probe_step([1 2], [1 1])", 0},
      {"probe_impulse([1 2], [1 1])", stIncompSize},
      {"probe_impulse(1, [1 1])", 0},
      {"probe_dimpulse([1 2], [1 1], 0.1)", 0},
      {"probe_bodemag([1 2 3], [1 1])", 0},
      {"probe_rlocus([1 2 3], [1 1])", stIncompSize},
      // A single input only, except for sigma.
      {"probe_bodemag(-1, [1 1], 1, [0 0])", stIncompSize},
      {"probe_sigma(-1, [1 1], 1, [0 0])", 0},
      // Strictly proper: a nonzero D; dimpulse takes it.
      {"probe_impulse(-1, 1, 1, 2)", stBadArg},
      {"probe_dimpulse(0.5, 1, 1, 2, 0.1)", 0},
      // Inconsistent dimensions.
      {"probe_step(-1, 1, [1 2], 0)", stIncompSize},      // C of 2 columns, A of 1
      {"probe_step(-1, 1, [1; 2], 0)", stIncompSize},     // C of 2 rows, D of 1
      {"probe_step(-1, [1; 1], 1, 0)", stIncompSize},     // B of 2 rows
      {"probe_step(-eye(2), [1; 1], [1 1], 0)", 0},
      {"probe_step(-eye(2), zeros(2, 0), [1 1], 0)", stIncompSize},
      {"probe_sigma(-1, [1 2 3], 1, [0 0])", stIncompSize},
      {"probe_step(zeros(2, 3), [1; 1], [1 1], 0)", stIncompSize},
      // A model without states: a plain gain.
      {"probe_step(zeros(0, 0), zeros(0, 0), zeros(1, 0), 2)", 0},
  };
  for (const Case& c : cases) {
    LsysEngine g;
    EXPECT_EQ(g.run(c.line), c.status) << c.line;
    EXPECT_EQ(probeCalls().size(), c.status == 0 ? 1u : 0u) << c.line;
  }
}

TEST(LtiFrontEnd, AFailingCallLeavesTheMarkerAndTheResetLimits) {
  LsysEngine g;
  EXPECT_EQ(g.run("probe_step([0 0 1], [1 1])"), stIncompSize);
  EXPECT_EQ(g.used(), 7);
  EXPECT_EQ(g.word(0), 63);
  EXPECT_EQ(graphicsState.limitMode[0], kLimitAuto);
  // An empty pair draws nothing more and, as a statement, leaves void.
  ASSERT_EQ(g.run("clf; probe_step(zeros(0, 2), zeros(0, 2))"), 0);
  EXPECT_EQ(g.used(), 7);
  EXPECT_EQ(g.out(), "");
  EXPECT_EQ(probeCalls().size(), 0u);
  // Asked for results, it gives empty ones.
  ASSERT_EQ(g.run("a = 5; [y, t] = probe_step(zeros(0, 1), zeros(0, 1)); keep(y); keep(t); keep(a)"), 0);
  ASSERT_EQ(kept().size(), 3u);
  EXPECT_EQ(kept()[0].rows * kept()[0].cols, 0);
  EXPECT_EQ(kept()[1].rows * kept()[1].cols, 0);
  EXPECT_EQ(kept()[2].data, Words{5});
  // A later row's bad style keeps the earlier row's element.
  ASSERT_EQ(g.run("clf"), 0);
  EXPECT_EQ(g.run("probe_step([1; 2], [1 1; 1 2], 'r,q')"), stUnknownOpt);
  EXPECT_EQ(afterMarker(g), (Words{28, -1, 1, 4, 0xFF0000, 5, 0, 1, 1, 1, 1}));
}

TEST(LtiFrontEnd, NoRoomForTheElement) {
  LsysEngine g;
  drawBufferUsed = drawBufferCapacity - 10;
  EXPECT_EQ(g.run("probe_step(1, [1 2 1])"), stDrawBufferTooSmall);
  EXPECT_EQ(g.used(), drawBufferCapacity - 10);
  EXPECT_EQ(g.run("probe_step(1, 2)"), 0);
  EXPECT_EQ(g.used(), drawBufferCapacity);
}

// The table's own rows: 1000 while a command's generator is not built, the
// draw-buffer check first.
TEST(LtiFrontEnd, RowsWithoutGeneratorAnswerNotSupported) {
  LsysEngine g;
  for (int32_t k = 0; k < kLtiCommandCount; ++k) {
    if (kPlotGenerators[k] != nullptr) continue;
    const std::string name = kLtiParameterSets[k].name;
    const std::string line = name + (name[0] == 'd' && name != "dnyquist" && name != "dnichols"
                                         ? (name == "dsigma" ? "(-1, 1, 1, 0, 1)" : "(1, [1 1], 1)")
                                         : (name == "sigma" ? "(-1, 1, 1, 0)" : "(1, [1 1])"));
    EXPECT_EQ(g.run(line), stNotSupported) << line;
  }
  EXPECT_EQ(g.used(), 0);
}

}  // namespace
