// The Edit menu's enable rules, and the menu states the host sets through
// the window layer.
#include <gtest/gtest.h>

#include "host/host.h"
#include "platform/fake_window.h"

namespace {

TEST(EditMenu, EnableRulesFollowTheFocusAndTheSelection) {
  const struct {
    int32_t focus;
    bool selection;
    bool cut, copy, paste;
  } cases[] = {
      {editFocusCommandLine, true, true, true, true},
      {editFocusCommandLine, false, false, false, true},
      // The output is read-only: copy only.
      {editFocusOutput, true, false, true, false},
      {editFocusOutput, false, false, false, false},
      // The Execute button or any other window: nothing.
      {editFocusElsewhere, true, false, false, false},
  };
  for (const auto& k : cases) {
    FakeWindow w;
    HostState h;
    h.window = fakeWindow(&w);
    updateEditMenu(&h, k.focus, k.selection);
    EXPECT_EQ(w.menuEnabled.at(cmdCut), k.cut) << k.focus << k.selection;
    EXPECT_EQ(w.menuEnabled.at(cmdCopy), k.copy) << k.focus << k.selection;
    EXPECT_EQ(w.menuEnabled.at(cmdPaste), k.paste) << k.focus << k.selection;
    // Clear and Select All are never greyed.
    EXPECT_EQ(w.menuEnabled.count(cmdClear), 0u);
    EXPECT_TRUE(editCommandEnabled(cmdClear, k.focus, k.selection));
    EXPECT_TRUE(editCommandEnabled(cmdSelectAll, k.focus, k.selection));
  }
  EXPECT_FALSE(editCommandEnabled(cmdOptions, editFocusCommandLine, true));
}

}  // namespace
