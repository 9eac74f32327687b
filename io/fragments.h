// The code-fragments file ("orvcodefragments.xml"): a tree of labelled
// pieces of code, read with the SAX parser (io/sax.h).
//
//   <tree>
//     <item><label>Plot</label><subtree expanded="true">
//       <item><label>Sine</label><data>plot(sin(0:0.1:6))</data></item>
//     </subtree></item>
//   </tree>
//
// Elements (names exact): tree only outermost (several may follow one
// another); subtree and tree hold items and blank text; an item holds exactly
// a label, then a data or a subtree, with nothing between its tags (a blank
// run there counts as a part, so a line break after <item> is refused);
// label and data hold one text (empty counts as one empty text). A comment
// ends a text run, so a label split by a comment is refused; a CDATA section
// is part of the run around it. Attributes of subtree describe its item:
// expanded="true"/"false" (any other value refused), href (any value);
// names and values are compared after any namespace prefix. At most 16
// elements are open at once. A document that ends with elements still open
// is refused.
//
// The file is UTF-8: it is decoded into 16-bit units (characters beyond
// U+FFFF as surrogate pairs, invalid bytes as U+FFFD) before parsing, so
// labels and code keep their non-ASCII characters.
//
// Every item is numbered from 0 in document order, also those beyond the
// node table's capacity (they make no node); the number finds the item again
// in the file (readFragmentText parses it a second time). Every write to the
// node table is guarded by the number of nodes made.
#pragma once
#include <cstdint>
#include <vector>

#include "io/sax.h"

enum FragmentElement : int32_t {
  fragOther = 0,
  fragTree = 1,
  fragSubtree = 2,
  fragItem = 3,
  fragLabel = 4,
  fragData = 5,
};

constexpr int32_t kFragmentNodeCapacity = 1024;
constexpr int32_t kFragmentWorkUnits = 2048;
constexpr int32_t kFragmentMaxDepth = 16;

struct FragmentNode {
  int32_t parent;    // the item that holds this item's subtree; -1 at the top level
  int32_t children;  // items in its subtree; -1 for an item with data
  uint8_t expanded;
  uint8_t href;
  void* treeItem;    // the dialog's tree item, set when it is inserted
};

// Receives each label while the tree is built: its item's node, the text
// (16-bit units, valid for the call only) and the callback's value.
using FragmentLabelFn = void (*)(int32_t node, const uint16_t* text, int32_t length, void* value);

struct FragmentsReader {
  SaxParser parser;
  uint16_t work[kFragmentWorkUnits];
  std::vector<uint16_t> text;  // the file decoded
  SaxTextSource source;
  int32_t mode;  // 1 build, 2 fetch a label, 3 fetch data, 0 found
  bool fetch;
  uint8_t defaultExpanded;
  int32_t target;
  int32_t running;  // items started so far - 1
  FragmentNode* nodes;
  int32_t capacity;
  int32_t made;
  FragmentLabelFn labelFn;
  void* labelValue;
  std::vector<uint16_t> found;  // the text fetched
  struct Open {
    int32_t code;
    int32_t parts;
    int32_t item;  // for an item: its number
  } open[kFragmentMaxDepth];
  int32_t depth;
};


// Decodes the file text (UTF-8 bytes) into the reader and clears its state.
void initFragmentsReader(FragmentsReader* r, const char* text, int32_t length);
void setFragmentLabelCallback(FragmentsReader* r, FragmentLabelFn fn, void* value);
// Builds the node table: 0 or the parser's status. *count is the number of
// nodes made (at most capacity); afterwards each node's children is the
// number of nodes whose parent it is (a leaf keeps -1).
[[nodiscard]] int32_t readFragmentTree(FragmentsReader* r, uint8_t defaultExpanded, FragmentNode* nodes,
                                       int32_t capacity, int32_t* count);
// The data text of item n: 0 with the text (16-bit units, in the reader
// until its next use), 23 when item n has no data text (also an empty one),
// another parser status on a parse error.
[[nodiscard]] int32_t readFragmentText(FragmentsReader* r, int32_t n, const uint16_t** text, int32_t* length);
// The same for the label of item n.
[[nodiscard]] int32_t findFragmentText(FragmentsReader* r, int32_t n, const uint16_t** text, int32_t* length);
// The number of the k-th (from 0) node whose parent is parent; -1 if none.
int32_t nthFragmentChild(const FragmentNode* nodes, int32_t count, int32_t parent, int32_t k);
// The parser's message of a status and the line it stopped on.
const char* fragmentsErrorText(const FragmentsReader* r, int32_t status, int32_t* line);
// 1 to 5, 0 for any other name.
int32_t fragmentElementCode(const uint16_t* name, int32_t length);
