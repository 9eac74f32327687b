// The Code Fragments command (see host/code_fragments.h).
#include "host/code_fragments.h"

#include <cstdio>

#include "host/host.h"
#include "host/text_convert.h"

namespace {

// Lets the user pick a stored piece of code from a dialog and submits it to the engine. Each run
// reads the whole XML file anew, lists its items, and then fetches the chosen code from the same
// bytes. A file that cannot be read, or is too long, greys the menu item, while a parse error
// shows its line and leaves the item usable. Window functions are reached through a table in which
// the table itself or an entry may be null, so both are tested before a call.
const WindowOps* ops(const HostState* h) { return h->window.ops; }

// The whole file, or false when it cannot be opened or read.
bool readFragmentsFile(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
  // fread returns 0 at the end of the file and on an error alike, so only ferror, asked before the
  // close, tells them apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void greyCodeFragments(HostState* h) {
  h->codeFragmentsAvailable = false;
  if (ops(h) && ops(h)->setMenuEnabled) ops(h)->setMenuEnabled(h->window.self, cmdCodeFragments, false);
}

}  // namespace

std::string fragmentsErrorMessage(int32_t line) {
  char text[64];
  std::snprintf(text, sizeof text, "Cannot read XML file (error at line %d)", int(line));
  return text;
}

void onCodeFragments(HostState* h) {
  // A greyed item stays greyed until the program ends.
  if (!h->codeFragmentsAvailable) return;
  std::string file;
  if (!readFragmentsFile(exeRelativePath(h, "orvcodefragments.xml"), &file)) {
    greyCodeFragments(h);
    return;
  }
  const int32_t length = int32_t(file.size());
  if (size_t(length) != file.size()) {  // beyond what the reader takes
    greyCodeFragments(h);
    return;
  }
  std::vector<FragmentItem> items;
  int32_t line = 0;
  if (wiredReadFragmentItems(file.data(), length, &items, &line) != 0) {
    if (ops(h) && ops(h)->messageBox) ops(h)->messageBox(h->window.self, fragmentsErrorMessage(line).c_str());
    return;
  }
  if (!ops(h) || !ops(h)->runFragmentsDialog) return;
  for (FragmentItem& item : items) item.label = item.hasLabel ? wideToUtf8(item.text) : std::string("?");
  const int32_t count = int32_t(items.size());
  const int32_t chosen = ops(h)->runFragmentsDialog(h->window.self, items.data(), count, h->lastChosenFragment);
  // Only a leaf ends the dialog with a choice.
  if (chosen < 0 || chosen >= count || items[size_t(chosen)].children >= 0) return;
  h->lastChosenFragment = chosen;
  std::u16string code;
  // The index counts items as the first pass listed them, so both passes must read the same bytes.
  if (wiredReadFragmentCode(file.data(), length, chosen, &code) != 0 || code.empty()) return;
  if (h->engine == nullptr) {
    reportNoEngine(h);
    return;
  }
  const std::string text = wideToUtf8(code);
  submitCommandLine(h, text.data(), int32_t(text.size()));
}
