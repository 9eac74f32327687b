// The code-fragments reader (see io/fragments.h).
#include "io/fragments.h"

#include <cstring>

#include "engine/text.h"

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

// Compares 16-bit units with an 8-bit name; the length test comes first because the units need not
// end in 0.
bool unitsEqual(const uint16_t* a, int32_t length, const char* b) {
  const int32_t n = int32_t(std::strlen(b));
  if (length != n) return false;
  for (int32_t k = 0; k < n; ++k)
    if (a[k] != uint8_t(b[k])) return false;
  return true;
}

// Skips everything up to and including the last ':' (a namespace prefix).
const uint16_t* afterPrefix(const uint16_t* s, int32_t* length) {
  // Searching from the end finds the last colon: a:b:href becomes href with length 4. Without a
  // colon, both pointer and length stay unchanged.
  for (int32_t k = *length - 1; k >= 0; --k) {
    if (s[k] == ':') {
      *length -= k + 1;
      return s + k + 1;
    }
  }
  return s;
}

int32_t unitLength(const uint16_t* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Text of length 0 counts as blank.
bool isBlank(const uint16_t* text, int32_t length) {
  for (int32_t k = 0; k < length; ++k) {
    const uint16_t c = text[k];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

FragmentsReader* readerOf(void* user) { return static_cast<FragmentsReader*>(user); }

// Attributes of a subtree, set on the item that holds it; false refuses.
bool readSubtreeAttributes(FragmentsReader* r, const uint16_t* attributes, int32_t item) {
  // An item beyond the caller's capacity has no node; its attributes are still checked, so a bad
  // value is refused either way.
  FragmentNode* node = item < r->made ? &r->nodes[item] : nullptr;
  // The list is a run of 0-terminated names and values in turn, closed by an empty name.
  const uint16_t* p = attributes;
  while (*p != 0) {
    int32_t nameLength = unitLength(p);
    const uint16_t* value = p + nameLength + 1;
    int32_t valueLength = unitLength(value);
    const uint16_t* name = afterPrefix(p, &nameLength);
    const uint16_t* v = afterPrefix(value, &valueLength);
    if (unitsEqual(name, nameLength, "expanded")) {
      uint8_t expanded = 0;
      // Only true and false are accepted, after any prefix is removed; another value refuses the
      // whole subtree element.
      if (unitsEqual(v, valueLength, "true")) expanded = 1;
      else if (!unitsEqual(v, valueLength, "false")) return false;
      if (node) node->expanded = expanded;
    } else if (unitsEqual(name, nameLength, "href")) {
      if (node) node->href = 1;
    }
    // The length is measured again from value, since afterPrefix may have shortened valueLength
    // and the step would then land inside the value.
    p = value + unitLength(value) + 1;
  }
  return true;
}

// A text part of a label or data element while the tree is built.
void deliverLabel(FragmentsReader* r, const uint16_t* text, int32_t length) {
  // Data elements also arrive here through buildText and buildEnd, but only a label passes this
  // test. The entry below it on the stack is the item that holds it.
  if (r->depth < 2 || r->open[r->depth - 1].code != fragLabel) return;
  const int32_t item = r->open[r->depth - 2].item;
  if (item < r->made && r->labelFn) r->labelFn(item, text, length, r->labelValue);
}

// Checks an opening element against its holder, the top of the open stack, and pushes it. The
// holder's parts count tells how much of its content is already complete, which enforces the order
// of label first, then data or subtree.
bool buildStart(FragmentsReader* r, int32_t code, const uint16_t* attributes) {
  if (code == fragOther || r->depth >= kFragmentMaxDepth) return false;
  if (r->depth == 0) {
    if (code != fragTree) return false;
    r->open[r->depth++] = {code, 0, -1};
    return true;
  }
  FragmentsReader::Open& holder = r->open[r->depth - 1];
  int32_t item = -1;
  switch (code) {
    case fragTree:
      return false;
    case fragItem: {
      if (holder.code != fragTree && holder.code != fragSubtree) return false;
      // Numbers items in document order from 0, also those past the capacity. While there is room,
      // the number equals the index in nodes.
      item = ++r->running;
      if (r->made < r->capacity) {
        // An item inside a subtree belongs to the item one entry below that subtree on the stack;
        // an item directly in the tree gets -1.
        const int32_t parent = holder.code == fragTree ? -1 : r->open[r->depth - 2].item;
        r->nodes[r->made++] = FragmentNode{parent, 0, r->defaultExpanded, 0, nullptr};
      }
      break;
    }
    case fragLabel:
      // The label must be the very first part. Blank text before it has already raised parts to 1,
      // so it is refused too.
      if (holder.code != fragItem || holder.parts != 0) return false;
      break;
    case fragData:
    case fragSubtree:
      if (holder.code != fragItem || holder.parts != 1) return false;
      if (code == fragData) {
        // The -1 marks an item that holds data, as opposed to 0 for one with an empty subtree;
        // readFragmentTree relies on it when counting.
        if (holder.item < r->made) r->nodes[holder.item].children = -1;
      } else if (!readSubtreeAttributes(r, attributes, holder.item)) {
        return false;
      }
      break;
    default:
      return false;
  }
  r->open[r->depth++] = {code, 0, item};
  return true;
}

bool buildText(FragmentsReader* r, const uint16_t* text, int32_t length) {
  if (r->depth == 0) return isBlank(text, length);
  FragmentsReader::Open& top = r->open[r->depth - 1];
  if (top.code == fragLabel || top.code == fragData) {
    // A second piece of text raises parts to 2, which buildEnd refuses; only the first piece
    // reaches the label callback.
    ++top.parts;
    if (top.parts == 1) deliverLabel(r, text, length);
    return true;
  }
  if (!isBlank(text, length)) return false;
  // Blank text counts as a part. In a tree or subtree that has no effect, but in an item it upsets
  // the count of exactly two that buildEnd demands.
  ++top.parts;
  return true;
}

bool buildEnd(FragmentsReader* r, int32_t code) {
  if (r->depth == 0 || r->open[r->depth - 1].code != code) return false;
  FragmentsReader::Open& top = r->open[r->depth - 1];
  if (code == fragItem && top.parts != 2) return false;
  if (code == fragLabel || code == fragData) {
    if (top.parts > 1) return false;
    // An empty label produced no text event, so the callback gets its empty text here.
    if (top.parts == 0) {
      static const uint16_t kEmpty[1] = {0};
      top.parts = 1;
      deliverLabel(r, kEmpty, 0);
    }
  }
  --r->depth;
  // A closed element becomes one finished part of its holder.
  if (r->depth > 0) ++r->open[r->depth - 1].parts;
  return true;
}

bool onStart(const uint16_t* name, int32_t length, const uint16_t* attributes, void* user) {
  FragmentsReader* r = readerOf(user);
  const int32_t code = fragmentElementCode(name, length);
  if (r->mode == 1) return buildStart(r, code, attributes);
  if (code == fragItem) ++r->running;
  // An item's label and data come before the next item starts, so running still equals the target
  // there. If the target holds a subtree, its first child moves running on, and the child's data
  // is not mistaken for the target's.
  if (r->running == r->target && ((r->mode == 2 && code == fragLabel) || (r->mode == 3 && code == fragData)))
    r->fetch = true;
  return true;
}

bool onEnd(const uint16_t* name, int32_t length, void* user) {
  FragmentsReader* r = readerOf(user);
  if (r->mode == 1) return buildEnd(r, fragmentElementCode(name, length));
  // An empty label or data element clears the flag before any text arrives, so the search ends
  // without a result.
  r->fetch = false;
  return true;
}

bool onText(const uint16_t* text, int32_t length, void* user) {
  FragmentsReader* r = readerOf(user);
  if (r->mode == 1) return buildText(r, text, length);
  if (!r->fetch) return true;
  r->found.assign(text, text + length);
  // Mode 0 tells fetch that the text was found, as returning false also makes the parse stop
  // early.
  r->mode = 0;
  return false;  // found: stop the parse
}

bool onEndDocument(void* user) {
  FragmentsReader* r = readerOf(user);
  return r->mode != 1 || r->depth == 0;
}

// Parses the text afresh in a mode.
int32_t parseIn(FragmentsReader* r, int32_t mode, int32_t target) {
  saxReset(&r->parser);
  // The source is refilled in place because the parser was given its address once, in
  // initFragmentsReader.
  r->source = SaxTextSource{r->text.data(), int32_t(r->text.size()), 0};
  r->mode = mode;
  r->fetch = false;
  r->target = target;
  // Starting at -1 makes the first item number 0.
  r->running = -1;
  r->depth = 0;
  r->found.clear();
  return saxParse(&r->parser, nullptr);
}

int32_t fetch(FragmentsReader* r, int32_t mode, int32_t n, const uint16_t** text, int32_t* length) {
  const int32_t status = parseIn(r, mode, n);
  // When the text was found, the status of the stopped parse is ignored. Otherwise a parse error
  // is passed on, and a clean parse without a match answers saxEndOfFile. The text handed out lies
  // in r->found and lasts until the next parse clears it.
  if (r->mode != 0) return status != saxOk ? status : saxEndOfFile;
  *text = r->found.data();
  *length = int32_t(r->found.size());
  return saxOk;
}

}  // namespace

// The code is the position in kNames plus one, so the order of the names must match the fragment
// constants.
int32_t fragmentElementCode(const uint16_t* name, int32_t length) {
  static const char* const kNames[] = {"tree", "subtree", "item", "label", "data"};
  for (int32_t k = 0; k < 5; ++k)
    if (unitsEqual(name, length, kNames[k])) return k + 1;
  return fragOther;
}

// Decodes the text once into 16-bit units that later parses reuse. The parser then keeps pointers
// to r, its work buffer and its source, so the reader must stay at the same address after this
// call.
void initFragmentsReader(FragmentsReader* r, const char* text, int32_t length) {
  r->text.clear();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  for (int32_t pos = 0; text != nullptr && pos < length;) {
    uint16_t ch = 0;
    const int32_t start = pos;
    const int32_t ok = decodeUtf8Unit(bytes, length, &pos, &ch);
    // Forces progress when the decoder consumes nothing, or the loop would never end.
    if (pos <= start) pos = start + 1;
    r->text.push_back(ok ? ch : kReplacement);
  }
  saxInit(&r->parser);
  saxSetBuffer(&r->parser, r->work, kFragmentWorkUnits);
  saxSetReader(&r->parser, &saxReadFromArray);
  saxSetReaderData(&r->parser, &r->source);
  saxSetStartElement(&r->parser, &onStart);
  saxSetEndElement(&r->parser, &onEnd);
  saxSetCharacters(&r->parser, &onText);
  saxSetEndDocument(&r->parser, &onEndDocument);
  saxSetUserData(&r->parser, r);
  // Blank text right after a tag is a part of an item: it must be seen.
  r->parser.keepTagWhitespace = 1;
  r->mode = 0;
  r->fetch = false;
  r->defaultExpanded = 0;
  r->target = -1;
  r->running = -1;
  r->nodes = nullptr;
  r->capacity = 0;
  r->made = 0;
  r->labelFn = nullptr;
  r->labelValue = nullptr;
  r->depth = 0;
  r->found.clear();
}

// Set it after initFragmentsReader, which clears it, and before readFragmentTree, which makes the
// calls while parsing.
void setFragmentLabelCallback(FragmentsReader* r, FragmentLabelFn fn, void* value) {
  r->labelFn = fn;
  r->labelValue = value;
}

int32_t readFragmentTree(FragmentsReader* r, uint8_t defaultExpanded, FragmentNode* nodes, int32_t capacity,
                         int32_t* count) {
  r->defaultExpanded = defaultExpanded;
  r->nodes = nodes;
  // Without a node array the capacity is 0, so the document is checked but nothing is stored.
  r->capacity = nodes ? capacity : 0;
  r->made = 0;
  const int32_t status = parseIn(r, 1, -1);
  // Children are counted from the stored nodes after the parse, even one that failed. Parents -1,
  // 0, 0 give node 0 two children; with a capacity of 2 it would get one.
  for (int32_t k = 0; k < r->made; ++k) {
    const int32_t parent = nodes[k].parent;
    if (parent >= 0 && parent < r->made && nodes[parent].children >= 0) ++nodes[parent].children;
  }
  if (count) *count = r->made;
  return status;
}

// Gets the data text of item n, counted from 0 in document order.
int32_t readFragmentText(FragmentsReader* r, int32_t n, const uint16_t** text, int32_t* length) {
  return fetch(r, 3, n, text, length);
}

// Gets the label text of item n, numbered the same way.
int32_t findFragmentText(FragmentsReader* r, int32_t n, const uint16_t** text, int32_t* length) {
  return fetch(r, 2, n, text, length);
}

// k counts from 0 and goes down only at nodes with the given parent; a parent of -1 selects the
// top items. With parents -1, 0, 0, child 1 of node 0 is index 2, and child 2 gives -1.
int32_t nthFragmentChild(const FragmentNode* nodes, int32_t count, int32_t parent, int32_t k) {
  for (int32_t i = 0; i < count; ++i)
    if (nodes[i].parent == parent && k-- == 0) return i;
  return -1;
}

const char* fragmentsErrorText(const FragmentsReader* r, int32_t status, int32_t* line) {
  return saxErrorMessage(&r->parser, status, line);
}
