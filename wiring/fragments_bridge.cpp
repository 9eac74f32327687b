// The code-fragments reader (io/) as the host sees it (host/code_fragments.h):
// the host names no device subsystem, so the items and the fetched code
// cross here as plain records.
#include <memory>

#include "host/code_fragments.h"
#include "io/fragments.h"

namespace {

struct Labels {
  std::vector<FragmentItem>* items;
};

void keepLabel(int32_t node, const uint16_t* text, int32_t length, void* value) {
  std::vector<FragmentItem>& items = *static_cast<Labels*>(value)->items;
  if (node < 0 || node >= int32_t(items.size())) return;
  items[size_t(node)].hasLabel = true;
  items[size_t(node)].text.assign(reinterpret_cast<const char16_t*>(text), size_t(length));
}

}  // namespace

int32_t wiredReadFragmentItems(const char* text, int32_t length, std::vector<FragmentItem>* items,
                               int32_t* errorLine) {
  items->clear();
  if (errorLine) *errorLine = 0;
  // The reader holds the parser's work buffer: too large for the stack.
  auto reader = std::make_unique<FragmentsReader>();
  initFragmentsReader(reader.get(), text, length);
  std::vector<FragmentNode> nodes(kFragmentNodeCapacity);
  // Labels arrive while the nodes are made: every node gets its item first.
  items->resize(kFragmentNodeCapacity);
  Labels labels{items};
  setFragmentLabelCallback(reader.get(), &keepLabel, &labels);
  int32_t count = 0;
  const int32_t status = readFragmentTree(reader.get(), 0, nodes.data(), kFragmentNodeCapacity, &count);
  if (status != 0) {
    items->clear();
    int32_t line = 0;
    (void)fragmentsErrorText(reader.get(), status, &line);
    if (errorLine) *errorLine = line;
    return status;
  }
  items->resize(size_t(count));
  for (int32_t k = 0; k < count; ++k) {
    FragmentItem& item = (*items)[size_t(k)];
    item.parent = nodes[size_t(k)].parent;
    item.children = nodes[size_t(k)].children;
    item.expanded = nodes[size_t(k)].expanded != 0;
  }
  return 0;
}

int32_t wiredReadFragmentCode(const char* text, int32_t length, int32_t item, std::u16string* code) {
  code->clear();
  auto reader = std::make_unique<FragmentsReader>();
  initFragmentsReader(reader.get(), text, length);
  const uint16_t* found = nullptr;
  int32_t n = 0;
  const int32_t status = readFragmentText(reader.get(), item, &found, &n);
  if (status != 0) return status;
  code->assign(reinterpret_cast<const char16_t*>(found), size_t(n));
  return 0;
}
