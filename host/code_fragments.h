// The Code Fragments command: the tree of ready-made code kept in
// "orvcodefragments.xml" beside the program, shown by the window layer's
// dialog; the code of the leaf double-clicked there runs as a typed line
// does, without entering the command history.
//
// Each use reads the file afresh: the tree is built by one parse and
// dropped when the dialog closes, and the chosen item's code is fetched by
// a second parse. The item chosen last is preselected the next time. A file
// that cannot be read greys the menu item for the rest of the run; a file
// that breaks the fragments rules shows "Cannot read XML file (error at line
// N)" and no dialog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HostState;

// One item of the fragments file, numbered from 0 in document order.
struct FragmentItem {
  int32_t parent = -1;     // the item whose subtree holds it; -1 at the top level
  int32_t children = 0;    // items in its subtree; -1 for an item with code (a leaf)
  bool expanded = false;   // its subtree is shown opened
  bool hasLabel = false;   // false: the dialog shows "?"
  std::u16string text;     // the label as the reader gives it
  std::string label;       // the label in UTF-8, as the dialog shows it
};

// The reader of the fragments file (io/fragments.h) for the host, defined by
// the wiring (wiring/fragments_bridge.cpp). The text is the file's bytes.
//   wiredReadFragmentItems  the items made (at most 1024; the parser's
//                           status, 0 on success, and on failure the line
//                           where the parse stopped);
//   wiredReadFragmentCode   the code of item n: 0, 23 when it has none (or
//                           an empty one), or the parser's status.
[[nodiscard]] int32_t wiredReadFragmentItems(const char* text, int32_t length, std::vector<FragmentItem>* items,
                                             int32_t* errorLine);
[[nodiscard]] int32_t wiredReadFragmentCode(const char* text, int32_t length, int32_t item, std::u16string* code);

// The message box of a file that breaks the rules.
std::string fragmentsErrorMessage(int32_t line);

// Tools > Code Fragments... (the menu command of the main window).
void onCodeFragments(HostState* host);
