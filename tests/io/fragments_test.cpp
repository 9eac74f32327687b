// The code-fragments reader: the tree built from a file, the rules that
// refuse a file (with the line the parser stopped on), and the second parse
// that fetches an item's label or code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/fragments.h"

namespace {

std::u16string units(const uint16_t* text, int32_t length) { return std::u16string(text, text + length); }

struct Tree {
  FragmentsReader reader;
  std::vector<FragmentNode> nodes;
  std::vector<std::u16string> labels;
  int32_t count = -1;
  int32_t status = -1;

  explicit Tree(const std::string& file, int32_t capacity = kFragmentNodeCapacity)
      : nodes(size_t(capacity)), labels(size_t(capacity), u"?") {
    initFragmentsReader(&reader, file.data(), int32_t(file.size()));
    setFragmentLabelCallback(&reader, &keepLabel, this);
    status = readFragmentTree(&reader, 0, nodes.data(), capacity, &count);
  }
  static void keepLabel(int32_t node, const uint16_t* text, int32_t length, void* value) {
    static_cast<Tree*>(value)->labels.at(size_t(node)) = units(text, length);
  }
  std::u16string data(int32_t n, int32_t* status_ = nullptr) {
    const uint16_t* text = nullptr;
    int32_t length = 0;
    const int32_t s = readFragmentText(&reader, n, &text, &length);
    if (status_) *status_ = s;
    return s == 0 ? units(text, length) : u"";
  }
  std::u16string label(int32_t n) {
    const uint16_t* text = nullptr;
    int32_t length = 0;
    return findFragmentText(&reader, n, &text, &length) == 0 ? units(text, length) : u"<none>";
  }
  int32_t errorLine() {
    int32_t line = 0;
    (void)fragmentsErrorText(&reader, status, &line);
    return line;
  }
};

const char kFile[] =
    "<?xml version=\"1.0\"?>\n"
    "<tree>\n"
    "  <item><label>Plots</label><subtree expanded=\"true\">\n"
    "    <item><label>Sine</label><data>plot(sin(0:0.1:6))</data></item>\n"
    "    <item><label></label><data>x = 1</data></item>\n"
    "  </subtree></item>\n"
    "  <item><label>Empty</label><subtree x:href=\"a\" foo=\"bar\"/></item>\n"
    "  <item><label>Code &amp; CDATA</label><data>if a <![CDATA[< b && c >]]> d, end</data></item>\n"
    "  <!-- a comment between items -->\n"
    "  <item><label>None</label><data/></item>\n"
    "</tree>\n"
    "<tree><item><label>Second</label><subtree expanded=\"false\"/></item></tree>\n";

TEST(Fragments, BuildsTheTreeAndFetchesLabelsAndCode) {
  Tree t(kFile);
  ASSERT_EQ(t.status, 0) << fragmentsErrorText(&t.reader, t.status, nullptr) << " line " << t.errorLine();
  ASSERT_EQ(t.count, 7);
  const struct {
    int32_t parent, children;
    uint8_t expanded, href;
    const char16_t* label;
  } want[] = {
      {-1, 2, 1, 0, u"Plots"}, {0, -1, 0, 0, u"Sine"},  {0, -1, 0, 0, u""},
      {-1, 0, 0, 1, u"Empty"}, {-1, -1, 0, 0, u"Code & CDATA"}, {-1, -1, 0, 0, u"None"},
      {-1, 0, 0, 0, u"Second"},
  };
  for (int32_t k = 0; k < 7; ++k) {
    EXPECT_EQ(t.nodes[k].parent, want[k].parent) << k;
    EXPECT_EQ(t.nodes[k].children, want[k].children) << k;
    EXPECT_EQ(t.nodes[k].expanded, want[k].expanded) << k;
    EXPECT_EQ(t.nodes[k].href, want[k].href) << k;
    EXPECT_EQ(t.labels[k], want[k].label) << k;
    EXPECT_EQ(t.label(k), want[k].label[0] ? want[k].label : u"<none>") << k;
  }
  EXPECT_EQ(nthFragmentChild(t.nodes.data(), t.count, 0, 1), 2);
  EXPECT_EQ(nthFragmentChild(t.nodes.data(), t.count, 0, 2), -1);
  EXPECT_EQ(nthFragmentChild(t.nodes.data(), t.count, -1, 2), 4);

  EXPECT_EQ(t.data(1), u"plot(sin(0:0.1:6))");
  // A CDATA section is part of the text around it.
  EXPECT_EQ(t.data(4), u"if a < b && c > d, end");
  int32_t status = -1;
  // An empty data element, an inner item and an item past the end have no code.
  for (int32_t n : {5, 0, 7, -1}) {
    EXPECT_EQ(t.data(n, &status), u"") << n;
    EXPECT_EQ(status, saxEndOfFile) << n;
  }
}

// Files refused, each with the line of the construct that broke a rule.
TEST(Fragments, RefusesFilesThatBreakTheRules) {
  const struct {
    const char* file;
    int32_t line;
  } cases[] = {
      // A line break between an item's tags counts as its first part.
      {"<tree>\n<item>\n<label>a</label><data>1</data></item></tree>", 3},
      {"<tree><item><label>a</label>\n<data>1</data></item></tree>", 2},
      {"<tree><item><data>1</data></item></tree>", 1},                       // no label
      {"<tree><item><label>a</label></item></tree>", 1},                     // one part
      {"<tree><item><label>a</label><data>1</data><data>2</data></item></tree>", 1},
      {"<tree>\n<item><label>a</label><subtree expanded=\"yes\"/></item></tree>", 2},
      {"<subtree/>", 1},                                                     // not a tree outermost
      {"<tree><tree/></tree>", 1},
      {"<tree><item><label>a</label><data>1</data></item><other/></tree>", 1},
      {"<tree>text</tree>", 1},
      {"<tree><item><label>a</label><data>1</data></label></item></tree>", 1},  // mismatched end
      // A comment splits a text into two pieces.
      {"<tree><item><label>a<!-- c -->b</label><data>1</data></item></tree>", 1},
      // A document that ends with elements open.
      {"<tree>\n<item><label>a</label><data>1</data></item>\n", 3},
  };
  for (const auto& k : cases) {
    Tree t(k.file);
    EXPECT_NE(t.status, 0) << k.file;
    EXPECT_EQ(t.errorLine(), k.line) << k.file;
  }
  // At most sixteen elements are open at once: a leaf item under six
  // levels of subtrees opens fifteen, under seven it would open seventeen.
  auto nested = [](int levels) {
    std::string s = "<tree>";
    for (int d = 0; d < levels; ++d) s += "<item><label>x</label><subtree>";
    s += "<item><label>x</label><data>1</data></item>";
    for (int d = 0; d < levels; ++d) s += "</subtree></item>";
    return s + "</tree>";
  };
  EXPECT_EQ(Tree(nested(6)).status, 0);
  EXPECT_NE(Tree(nested(7)).status, 0);
}

// Beyond the table's capacity items are counted but make no node; their
// labels do not reach other nodes, and their code is still found by number.
TEST(Fragments, MoreItemsThanTheTableHolds) {
  std::string file = "<tree><item><label>group</label><subtree>";
  for (int k = 1; k < 1100; ++k)
    file += "<item><label>n" + std::to_string(k) + "</label><data>disp(" + std::to_string(k) + ")</data></item>";
  file += "</subtree></item></tree>";
  Tree t(file);
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.count, kFragmentNodeCapacity);
  EXPECT_EQ(t.nodes[0].children, kFragmentNodeCapacity - 1);
  EXPECT_EQ(t.labels[1023], u"n1023");
  EXPECT_EQ(t.data(1099), u"disp(1099)");
  EXPECT_EQ(t.label(1050), u"n1050");
  // A small table: the same guard.
  Tree small(file, 3);
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.count, 3);
  EXPECT_EQ(small.labels[2], u"n2");
}

// The file is UTF-8: labels and code keep their characters, also beyond
// U+FFFF; invalid bytes become U+FFFD.
TEST(Fragments, NonAsciiTextIsDecoded) {
  Tree t("<tree><item><label>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80</label>"
         "<data>disp('\xC3\xA9\xFF')</data></item></tree>");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.labels[0], u"Grüße € \U0001F600");
  EXPECT_EQ(t.data(0), u"disp('é\uFFFD')");
}

}  // namespace
