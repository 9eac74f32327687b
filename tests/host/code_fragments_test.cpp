// The Code Fragments command through the fake window: the dialog is shown
// the file's items, the chosen leaf's code runs as a typed line without
// entering the history, the choice is preselected next time, a file that
// breaks the rules shows the message box with its line, and a file that
// cannot be read greys the menu item for good. The User Manual goes to the
// system's opener.
#include <gtest/gtest.h>

#include "host/code_fragments.h"
#include "host/history.h"
#include "tests/host/host_fixture.h"

namespace {

// Two top-level items: a subtree shown opened (a leaf with a non-ASCII
// label, one whose code is empty) and a leaf.
const char kFragments[] =
    "<tree>\n"
    "  <item><label>Gr\xc3\xb6\xc3\x9f" "e</label><subtree expanded=\"true\">\n"
    "    <item><label>Squares</label><data>s = (1:3).^2</data></item>\n"
    "    <item><label></label><data></data></item>\n"
    "  </subtree></item>\n"
    "  <item><label>Sum</label><data>t = 2 + 3</data></item>\n"
    "</tree>\n";

TEST(CodeFragments, TheChosenLeafRunsWithoutEnteringTheHistory) {
  HostFixture f;
  f.writeFile("orvcodefragments.xml", kFragments);
  f.start();
  f.type("a = 1;");
  f.takeOutput();
  f.window.fragmentsAnswer = 1;
  onMenuCommand(f.host, cmdCodeFragments);
  EXPECT_EQ(f.takeOutput(), "s =\n     1     4     9\n");
  EXPECT_EQ(f.window.commandText, "");

  ASSERT_EQ(f.window.fragmentsShown.size(), 1u);
  const std::vector<FragmentItem>& items = f.window.fragmentsShown[0];
  ASSERT_EQ(items.size(), 4u);
  const struct {
    int32_t parent, children;
    bool expanded;
    const char* label;
  } expected[] = {{-1, 2, true, "Gr\xc3\xb6\xc3\x9f" "e"}, {0, -1, false, "Squares"}, {0, -1, false, ""},
                  {-1, -1, false, "Sum"}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(items[k].parent, expected[k].parent) << k;
    EXPECT_EQ(items[k].children, expected[k].children) << k;
    EXPECT_EQ(items[k].expanded, expected[k].expanded) << k;
    EXPECT_EQ(items[k].label, expected[k].label) << k;
  }
  EXPECT_EQ(f.window.fragmentsPreselected[0], -1);

  // The second use preselects the first choice.
  f.window.fragmentsAnswer = 3;
  onMenuCommand(f.host, cmdCodeFragments);
  EXPECT_EQ(f.takeOutput(), "t =\n     5\n");
  EXPECT_EQ(f.window.fragmentsPreselected[1], 1);
  EXPECT_EQ(f.host->lastChosenFragment, 3);

  // Only the typed line is in the history.
  EXPECT_EQ(historyCount(f.host->history), 1);
  f.stop();
  EXPECT_EQ(readWholeFile(f.path("orvhistory.txt")), "a = 1;\n!!\n");
}

TEST(CodeFragments, NothingRunsWithoutALeafWithCode) {
  // Closed without a choice, an inner item, an empty code, a number past the
  // items.
  for (const int32_t answer : {-1, 0, 2, 4}) {
    HostFixture f;
    f.writeFile("orvcodefragments.xml", kFragments);
    f.start();
    f.takeOutput();
    f.window.fragmentsAnswer = answer;
    onMenuCommand(f.host, cmdCodeFragments);
    EXPECT_EQ(f.window.fragmentsShown.size(), 1u) << answer;
    EXPECT_EQ(f.takeOutput(), "") << answer;
    EXPECT_EQ(f.host->lastChosenFragment, answer == 2 ? 2 : -1) << answer;
  }
}

TEST(CodeFragments, AFileThatBreaksTheRulesShowsItsLineAndNoDialog) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      // A line break between an item's start tag and its label.
      {"<tree>\n<item><label>a</label><data>1</data></item>\n<item>\n<label>b</label><data>2</data></item>\n</tree>",
       "Cannot read XML file (error at line 4)"},
      {"<tree>\n\n<item><label>a</label><subtree expanded=\"yes\"></subtree></item></tree>",
       "Cannot read XML file (error at line 3)"},
      {"<fragments/>", "Cannot read XML file (error at line 1)"},
  };
  for (const auto& k : cases) {
    HostFixture f;
    f.writeFile("orvcodefragments.xml", k.file);
    f.start();
    onMenuCommand(f.host, cmdCodeFragments);
    EXPECT_EQ(f.window.messages, std::vector<std::string>{k.message}) << k.file;
    EXPECT_TRUE(f.window.fragmentsShown.empty()) << k.file;
    // The item stays usable: the file may be mended.
    EXPECT_EQ(f.window.menuEnabled.count(cmdCodeFragments), 0u) << k.file;
  }
}

TEST(CodeFragments, AFileThatCannotBeReadGreysTheItemForGood) {
  HostFixture missing;
  missing.start();
  EXPECT_EQ(missing.window.menuEnabled.at(cmdCodeFragments), false);
  missing.writeFile("orvcodefragments.xml", kFragments);
  onMenuCommand(missing.host, cmdCodeFragments);
  EXPECT_TRUE(missing.window.fragmentsShown.empty());

  // Present at start-up, gone at the command.
  HostFixture gone;
  gone.writeFile("orvcodefragments.xml", kFragments);
  gone.start();
  EXPECT_EQ(gone.window.menuEnabled.count(cmdCodeFragments), 0u);
  ::unlink(gone.path("orvcodefragments.xml").c_str());
  onMenuCommand(gone.host, cmdCodeFragments);
  EXPECT_EQ(gone.window.menuEnabled.at(cmdCodeFragments), false);
  gone.writeFile("orvcodefragments.xml", kFragments);
  onMenuCommand(gone.host, cmdCodeFragments);
  EXPECT_TRUE(gone.window.fragmentsShown.empty());
  EXPECT_TRUE(gone.window.messages.empty());
}

TEST(UserManual, GoesToTheOpenerEvenWhenMissing) {
  HostFixture f;
  f.start();
  f.window.openerStarts = false;  // not looked at
  onMenuCommand(f.host, cmdUserManual);
  EXPECT_EQ(f.window.opened, std::vector<std::string>{f.folder.path + "/Doc/index.htm"});
  EXPECT_EQ(f.takeOutput(), "");
  EXPECT_TRUE(f.window.messages.empty());
}

}  // namespace
