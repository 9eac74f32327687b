// The workspace listing as source text (no language function reaches it),
// and the variables structure when the stacks run out.
#include <gtest/gtest.h>

#include <string>

#include "compiler/dumpvar.h"
#include "compiler/introspect.h"
#include "tests/compiler/library_fixture.h"

namespace {

struct IntrospectTest : ::testing::Test {
  LibraryEngine engine;
  EngineContext* c = engine.c;

  void run(const std::string& line) {
    EXPECT_EQ(engine.type(line), 0) << line << "\n" << engine.errors();
    EXPECT_EQ(engine.errors(), "") << line;
  }
  // The listing of the base workspace on descriptor 1.
  std::string listing(bool withKinds) {
    engine.host.clearOutput();
    EXPECT_EQ(printWorkspaceVariables(c, 1, withKinds), 0);
    return engine.output();
  }
};

// The text rebuilds every variable: typed into a fresh engine it lists the
// same text again. A global is announced by its declaration, which the
// rebuilt workspace runs too.
TEST_F(IntrospectTest, ListingRebuildsTheWorkspace) {
  run("global gg; gg = [1 2 3];");
  run("a = 2.5; b = 'it''s'; c = {1, 'x'}; d = struct('p', [1; 2], 'q', int16(-3)); e = 1 + 2j;");
  run("f = true(1, 2); g = zeros(0, 3); h = single(0.1);");
  const std::string text = listing(true);
  EXPECT_NE(text.find("global gg\n"), std::string::npos) << text;
  EXPECT_NE(text.find("gg = "), std::string::npos) << text;
  // Unset variables and ans are not listed.
  EXPECT_EQ(text.find("ans"), std::string::npos) << text;
  // The order is the order of the slots.
  EXPECT_LT(text.find("gg = "), text.find("a = "));
  EXPECT_LT(text.find("a = "), text.find("h = "));

  LibraryEngine fresh;
  EXPECT_EQ(fresh.type(text), 0) << text << "\n" << fresh.errors();
  fresh.host.clearOutput();
  EXPECT_EQ(printWorkspaceVariables(fresh.c, 1, true), 0);
  EXPECT_EQ(fresh.output(), text);

  // Without kinds the global is one more assignment.
  const std::string plain = listing(false);
  EXPECT_EQ(plain.find("global"), std::string::npos) << plain;
  EXPECT_NE(plain.find("gg = "), std::string::npos) << plain;
}

TEST_F(IntrospectTest, ListingRefusesANegativeDescriptor) {
  run("a = 1;");
  const int32_t used = c->descUsed;
  EXPECT_EQ(printWorkspaceVariables(c, -1, false), stBadFileID);
  EXPECT_EQ(c->descUsed, used);
}

// Copies of the variables that do not fit on the data stack answer 3; the
// engine goes on afterwards.
TEST_F(IntrospectTest, VariablesStructureAnswersWhenTheStackIsFull) {
  run("x = zeros(150, 150); y = x;");
  EXPECT_EQ(engine.type("s = variables;"), stDataOverflow);
  run("r = size(y, 1);");
  EXPECT_EQ(engine.number("r"), 150);
}

}  // namespace
