// help and lookfor on a small library, its help file, a group's help file
// and the engine's, all served from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/help.h"
#include "tests/compiler/library_fixture.h"

namespace {

const char* kLibrary =
    "function r = twice(x)\n"
    "% Doubles a Matrix.\n"
    "  % r = twice(x) is 2 * x.\n"
    "  r = 2 * x;\n"
    "function r = block(x, ...\n"
    "                   y)\n"
    "  /*   Block help.\n"
    "     Second line.\n"
    "\n"
    "\n"
    "     After two empty lines.\n"
    "  */\n"
    "  r = x;\n"
    "function r = nohelp(x)\n"
    "  r = x;\n"
    "private\n"
    "function r = hidden(x)\n"
    "% A matrix helper kept private.\n"
    "  r = x;\n"
    "public\n"
    "function r = dots(x) % see dots(x, ...)\n"
    "% Help after dots in a header comment.\n"
    "  r = x;\n"
    "function r = gap(x, ...\n"
    "\n"
    "    y)\n"
    "% Help after a continuation over an empty line.\n"
    "  r = x;\n"
    "function r = oneline(x)\n"
    "  /* Help in a one-line block. */\n"
    "  r = x;\n";

const char* kLibraryHelp =
    "// The help file of the library.\n"
    "nohelp   % Identity from the help file.\n"
    "         % Second line of the entry.\n"
    "other    % Another matrix entry.\n";

const char* kGroupHelp =
    "/* entries of the group\n"
    "notanentry % inside a block comment\n"
    "*/\n"
    "grpfn    // Grouped function.\n"
    "tenletters % Ten MATRIX letters.\n";

const char* kEngineHelp =
    "sin      % Sine of the argument.\n"
    "inv      % Inverse of a square Matrix.\n"
    "lonely   % Only in the engine's file.\n"
    "list::length % colrule Length of a list.\n"
    "ninechars % colrule nine\n"
    "thirteenchars % colrule thirteen\n"
    "fourteenchars1 % colrule fourteen\n";

int32_t noop(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

struct HelpEngine : LibraryEngine {
  MemoryLibraries files{c};
  BuiltinEntry group[4];
  HelpEngine() {
    files.files["hlp.orl"] = kLibrary;
    files.files["hlp.hlp"] = kLibraryHelp;
    files.files["grp.hlp"] = kGroupHelp;
    files.files["ORV.hlp"] = kEngineHelp;
    group[0] = makeBuiltinEntry("@grp", BuiltinFn{}, 0, 0, 0, 0, 0);
    group[1] = makeBuiltinEntry("grpfn", entryFn(&noop), 0, 0, 1, 0, 1);
    group[2] = makeBuiltinEntry("lonely", entryFn(&noop), 0, 0, 1, 0, 1);
    group[3] = BuiltinEntry{};
    EXPECT_EQ(registerFunctionTable(c, group, false), 0);
    EXPECT_EQ(type("use hlp"), 0) << errors();
  }
  // help(name) or help() as a statement with fresh output capture: the
  // status; the value left (Void) is checked and removed.
  int32_t help(const char* name) {
    host.clearOutput();
    const int32_t depth = c->descUsed;
    int32_t nargin = 0;
    if (name) {
      EXPECT_EQ(pushText(c, int32_t(std::strlen(name)), name), 0);
      nargin = 1;
    }
    const int32_t st = helpBuiltin(c, nargin, -1, 0);
    if (st == stOk) {
      EXPECT_EQ(c->descUsed, depth + 3);
      EXPECT_EQ(valueHeaderAt(c, 0)->flags, vfVoid);
      dropValues(c, 0, 1);
    }
    return st;
  }
  // help(name) with an output: whether help was found (-1 on failure).
  int32_t found(const char* name) {
    host.clearOutput();
    int32_t nargin = 0;
    if (name) {
      EXPECT_EQ(pushText(c, int32_t(std::strlen(name)), name), 0);
      nargin = 1;
    }
    if (helpBuiltin(c, nargin, 1, 0) != stOk) return -1;
    bool b = false;
    EXPECT_EQ(popBoolean(c, &b), 0);
    return b ? 1 : 0;
  }
  int32_t lookfor(const char* word) {
    host.clearOutput();
    EXPECT_EQ(pushText(c, int32_t(std::strlen(word)), word), 0);
    return lookforBuiltin(c, 1, 0, 0);
  }
};

TEST(Help, PrintsTheLineCommentsAfterAFunctionHeader) {
  HelpEngine e;
  ASSERT_EQ(e.help("twice"), 0);
  // Without the comment signs, blanks after them kept, then an empty line.
  EXPECT_EQ(e.output(), " Doubles a Matrix.\n r = twice(x) is 2 * x.\n\n");
  EXPECT_EQ(e.host.bufferingDepth, 0);
  EXPECT_EQ(e.found("twice"), 1);
}

TEST(Help, PrintsABlockCommentAfterAContinuedHeader) {
  HelpEngine e;
  ASSERT_EQ(e.help("block"), 0);
  // Each line from its first non-blank character; the two empty lines as one.
  EXPECT_EQ(e.output(), "Block help.\nSecond line.\n\nAfter two empty lines.\n\n");
}

// help(name) or lookfor(word) as a statement and what it prints.
struct HelpCase {
  const char* name;
  const char* output;
};

template <size_t N>
void expectOutputs(HelpEngine& e, int32_t (HelpEngine::*command)(const char*), const HelpCase (&cases)[N]) {
  for (const HelpCase& c : cases) {
    ASSERT_EQ((e.*command)(c.name), 0) << c.name;
    EXPECT_EQ(e.output(), c.output) << c.name;
    EXPECT_EQ(e.host.bufferingDepth, 0) << c.name;
  }
}

TEST(Help, FindsTheCommentBlockAfterTheWholeHeader) {
  HelpEngine e;
  const HelpCase kCases[] = {
      // Three dots inside the header line's comment continue nothing.
      {"dots", " Help after dots in a header comment.\n\n"},
      // A continuation joins the next line that is not empty.
      {"gap", " Help after a continuation over an empty line.\n\n"},
      // A block closed on its own first line.
      {"oneline", "Help in a one-line block.\n\n"},
  };
  expectOutputs(e, &HelpEngine::help, kCases);
}

TEST(Help, FallsBackToTheHelpFiles) {
  HelpEngine e;
  const HelpCase kCases[] = {
      // No comment block: the entry of the library's help file.
      {"nohelp", " Identity from the help file.\n Second line of the entry.\n\n"},
      // An opcode function: the engine's help file.
      {"sin", " Sine of the argument.\n\n"},
      // An entry written class::name answers for its name.
      {"length", " colrule Length of a list.\n\n"},
      // A registered row: its group's file ("//" comments too).
      {"grpfn", " Grouped function.\n\n"},
      // Missing from the group's file: the engine's file next.
      {"lonely", " Only in the engine's file.\n\n"},
      // Lines inside a block comment start no entry.
      {"notanentry", "Sorry, no help about notanentry\n"},
  };
  expectOutputs(e, &HelpEngine::help, kCases);
  // A missing group file ends the search.
  e.files.files.erase("grp.hlp");
  EXPECT_EQ(e.found("lonely"), 0);
  EXPECT_EQ(e.output(), "");
}

TEST(Help, UnknownNamesAndNoArgument) {
  HelpEngine e;
  ASSERT_EQ(e.help("zork"), 0);
  EXPECT_EQ(e.output(), "Sorry, no help about zork\n");
  EXPECT_EQ(e.errors(), "");
  EXPECT_EQ(e.found("zork"), 0);
  EXPECT_EQ(e.output(), "");
  // A missing file leaves no error behind.
  EXPECT_EQ(e.c->pendingError, -1);

  ASSERT_EQ(e.help(nullptr), 0);
  EXPECT_EQ(e.output(),
            "Type \"help fn\" to get help on function fn or \"help('op')\" to get help on operator op.\n"
            "Type \"lookfor str\" to get a list of functions whose short description contains \"str\".\n");
  EXPECT_EQ(e.found(nullptr), 1);
  EXPECT_EQ(e.output(), "");

  ASSERT_EQ(pushRealScalar(e.c, 1), 0);
  EXPECT_EQ(helpBuiltin(e.c, 1, 0, 0), stWrongType);
  dropValues(e.c, 0, 1);
}

TEST(Lookfor, MatchesNamesAndFirstCommentLinesIgnoringCase) {
  HelpEngine e;
  const HelpCase kCases[] = {
      // Public functions of the library, its help file, the group's file,
      // the engine's file. The private function is not shown.
      {"matrix",
       "twice     Doubles a Matrix.\n"
       "other     Another matrix entry.\n"
       "tenletters    Ten MATRIX letters.\n"
       "inv       Inverse of a square Matrix.\n"},
      {"NOHELP", "nohelp    \nnohelp    Identity from the help file.\n"},
      // Comment lines and blocks in the first column of a help file are no
      // entries.
      {"help file", "nohelp    Identity from the help file.\n"},
      {"entries", ""},
      // Names below 10 characters are padded to column 10, longer ones to
      // the next column 14 + 4k; a class name counts.
      {"colrule",
       "list::length  colrule Length of a list.\n"
       "ninechars colrule nine\n"
       "thirteenchars colrule thirteen\n"
       "fourteenchars1    colrule fourteen\n"},
  };
  expectOutputs(e, &HelpEngine::lookfor, kCases);
}

TEST(Lookfor, SearchesEachGroupsFileOnceAndTheEnginesLast) {
  HelpEngine e;
  // A second table of the same group and one of the engine's own group.
  BuiltinEntry more[3] = {makeBuiltinEntry("@grp", BuiltinFn{}, 0, 0, 0, 0, 0),
                          makeBuiltinEntry("grpfn2", entryFn(&noop), 0, 0, 1, 0, 1), BuiltinEntry{}};
  BuiltinEntry engine[3] = {makeBuiltinEntry("@ORV", BuiltinFn{}, 0, 0, 0, 0, 0),
                            makeBuiltinEntry("orvfn", entryFn(&noop), 0, 0, 1, 0, 1), BuiltinEntry{}};
  ASSERT_EQ(registerFunctionTable(e.c, more, false), 0);
  ASSERT_EQ(registerFunctionTable(e.c, engine, true), 0);
  ASSERT_EQ(e.lookfor("matrix"), 0);
  EXPECT_EQ(e.output(),
            "twice     Doubles a Matrix.\n"
            "other     Another matrix entry.\n"
            "tenletters    Ten MATRIX letters.\n"
            "inv       Inverse of a square Matrix.\n");
}

TEST(Lookfor, StopsWhenTheBreakKeysAsk) {
  HelpEngine e;
  setAbortPoll(
      e.c, [](void*) { return true; }, nullptr);
  ASSERT_EQ(e.lookfor("matrix"), 0);
  EXPECT_EQ(e.output(), "");
  EXPECT_EQ(e.host.bufferingDepth, 0);
  // Asked again at every entry: a poll that answers true from its fifth call
  // on cuts the list short.
  static int32_t polls = 0;
  polls = 0;
  setAbortPoll(
      e.c, [](void*) { return ++polls >= 5; }, nullptr);
  ASSERT_EQ(e.lookfor("a"), 0);
  const std::string some = e.output();
  setAbortPoll(e.c, nullptr, nullptr);
  ASSERT_EQ(e.lookfor("a"), 0);
  EXPECT_LT(some.size(), e.output().size());
  EXPECT_EQ(e.output().compare(0, some.size(), some), 0);
}
}  // namespace
