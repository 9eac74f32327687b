/*
 * Reports on the interpreter's own state: the tables of functions and names, the current
 * function's variables and the threads. The builtins with a text argument read it in place on the
 * data stack and drop it once they have taken what they need, so that the answer ends up on top.
 * Each listing of info has one body for two outputs: a collect flag chooses between lines on
 * descriptor 1 and elements appended to a list that must already lie on the stack. Variables come
 * from a walk back through the frames, which pairs names with slots by index; a slot holding a
 * link leads through a function-table row to the block with the value. Listings stop at the first
 * status that is not stOk and hand it up.
 */
#include "compiler/introspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/dumpvar.h"
#include "compiler/expr.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/threads.h"
#include "engine/varops.h"

// Name tables are stepped through kSlotNameBytes at a time and also handed to findVariableName; if
// the two sizes parted, every name after the first would be read from the wrong place.
static_assert(kSlotNameBytes == kVariableNameBytes, "frames and variable tables share one name size");

namespace {

// ---------------------------------------------------------------------------
// Names of function-table rows

// The name of a row as listings show it: its own name, "(base)" for library
// 0 (not NUL-terminated).
const char* rowNameText(EngineContext* ctx, int32_t index, int32_t* length) {
  // The length is the only bound on the text, so callers must pass it on; the default length of
  // writeText would run strlen past the name.
  const char* name = nullptr;
  functionNameText(ctx, index, &name, length);
  return name;
}

// ---------------------------------------------------------------------------
// The current function's variables

struct Variables {
  FrameRecord* frame = nullptr;  // null: no such frame
  const char* names = nullptr;   // 32-byte NUL-padded names; null when the frame keeps none
  int32_t count = 0;             // variables with names
};

// Stops at the first frame that has variables, a function id of 0 or more, or the id -2, then
// picks the place where that frame keeps its names. A frame can be returned with count 0, so
// callers test the count, not the frame, before they read names.
Variables currentVariables(EngineContext* ctx) {
  Variables v;
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    FrameRecord* f = frameAt(ctx, index);
    if (f->variableCount > 0 || f->functionId >= 0 || f->functionId == -2) break;
    // When the sandbox test below stops the walk, index still stands on a frame without variables,
    // so the answer is a frame with count 0 and not a null one.
    const int32_t previous = previousFrameIndex(ctx, index);
    // Code run in the sandbox never sees the variables of the frames below it.
    if (f->sandbox != 0 && (previous < 0 || frameAt(ctx, previous)->sandbox == 0)) break;
    index = previous;
  }
  // The walk passed the bottom frame without a match; the defaults (null frame, no names, count 0)
  // say so.
  if (index < 0) return v;
  FrameRecord* f = frameAt(ctx, index);
  v.frame = f;
  const int32_t count = std::max(f->variableCount, 0);
  if ((index == 0 && isBaseWorkspaceFrame(f)) || f->namesPosition == 0) {
    // Names beside the slots (the base workspace keeps them there whatever
    // its names word says).
    if (f->namedSlots > 0) {
      v.names = frameSlotNames(f);
      // Only the first namedSlots slots have a name beside them: with 10 variables and 8 named
      // slots, 8 are reported.
      v.count = std::min(count, f->namedSlots);
    }
  } else {
    v.names = frameNames(ctx, f);
    v.count = v.names ? count : 0;
  }
  // Keeps the rule that a positive count implies readable names, also when the lookup gave null.
  if (!v.names) v.count = 0;
  return v;
}

// A name that fills the whole field has no NUL behind it, so strlen would run on into the next
// name; the field size ends the count instead.
int32_t nameLength(const char* field) {
  int32_t n = 0;
  while (n < kSlotNameBytes && field[n] != 0) ++n;
  return n;
}

// A range check only: 0 and negative numbers stand for no value, and the upper bound keeps reads
// inside the heap. It does not prove that a block starts at b.
bool validBlock(EngineContext* ctx, int32_t b) { return b > 0 && b < ctx->heapCells; }
// Shows a block as 32-bit words, two to a heap cell: words 0 to 2 hold the flags, w1 and w2, and
// the data starts at word 4, behind two head cells. Callers test validBlock first.
const int32_t* blockWords(EngineContext* ctx, int32_t b) {
  return reinterpret_cast<const int32_t*>(heapBlock(ctx, b));
}

// A slot that holds a global link: the global's function-table row (null for
// a slot without a link or a damaged one).
const FunctionTableEntry* linkedGlobal(EngineContext* ctx, int32_t slot) {
  if (!validBlock(ctx, slot)) return nullptr;
  const int32_t* w = blockWords(ctx, slot);
  if ((w[0] & vfLink) == 0) return nullptr;
  // Word 6 lies in the block's fourth cell, so the size must be known to suffice before the row
  // number is read.
  if (variableBlockCells(ctx, slot) < 6) return nullptr;
  const FunctionTableEntry* e = functionEntry(ctx, w[6]);  // {0, 1, row, ...} behind the head
  return isGlobalEntry(e) ? e : nullptr;
}
// Looks at the flag alone, so a link whose row cannot be resolved still counts as a link: isglobal
// answers true for it, while valueBlock finds no value.
bool isLinkSlot(EngineContext* ctx, int32_t slot) {
  return validBlock(ctx, slot) && (blockWords(ctx, slot)[0] & vfLink) != 0;
}

// The heap block holding the value of a slot (following a link); 0 when the
// variable has no value.
int32_t valueBlock(EngineContext* ctx, int32_t slot) {
  if (!validBlock(ctx, slot)) return 0;
  if (isLinkSlot(ctx, slot)) {
    const FunctionTableEntry* e = linkedGlobal(ctx, slot);
    // word2 of a global's row is the block with its value. It gets the same range check as a slot,
    // and a row without a usable block gives 0, which workspaceVariables skips.
    return e && validBlock(ctx, e->word2) ? e->word2 : 0;
  }
  return slot;
}

// Pushes a copy of the value in heap block b.
int32_t pushBlockCopy(EngineContext* ctx, int32_t b) {
  const int32_t* w = blockWords(ctx, b);
  const int64_t units = valueUnits(w[0], w[1], w[2]);
  // The size worked out from the head is held against the cells the block really has, less the two
  // of the head. A block of 10 cells can give at most 8 units; without this test a damaged head
  // would make the copy below read past the block.
  if (units < 0 || units > int64_t(variableBlockCells(ctx, b)) - 2) return stIllegal;
  uint64_t* data = nullptr;
  const int32_t st = pushBlockValue(ctx, w[0], int32_t(units), w[2], &data);
  if (st != stOk) return st;
  // pushBlockValue receives a unit count in place of w1, so w1 has to be carried over separately
  // to keep the value's shape.
  valueHeaderAt(ctx, 0)->w1 = w[1];
  if (units > 0) std::memcpy(data, heapBlock(ctx, b) + 2, size_t(units) * 8);
  return stOk;
}

// ---------------------------------------------------------------------------
// Output: lines on descriptor 1, or elements of a plain list

int32_t writeText(EngineContext* ctx, const char* text, int32_t length = -1) {
  // A negative length asks for strlen and therefore needs a NUL-terminated text. An empty text
  // succeeds without a call to the stream.
  if (length < 0) length = int32_t(std::strlen(text));
  return length > 0 ? streamWrite(ctx, 1, text, length) : stOk;
}

int32_t writeLine(EngineContext* ctx, const char* text, int32_t length = -1) {
  const int32_t st = writeText(ctx, text, length);
  return st != stOk ? st : streamNewline(ctx, 1);
}

// One field of a structure element of an output list.
struct Field {
  // The kind decides which members count: text and length for Text, number for the other two,
  // where Logical uses 0 or 1. The text is borrowed and must stay valid until pushField has run.
  enum Kind { Text, Logical, Number } kind;
  const char* name;
  const char* text = nullptr;
  int32_t length = 0;
  double number = 0;
};

Field textField(const char* name, const char* text, int32_t length) {
  Field f{Field::Text, name};
  f.text = text;
  f.length = length;
  return f;
}
Field logicalField(const char* name, bool value) {
  Field f{Field::Logical, name};
  f.number = value ? 1 : 0;
  return f;
}
Field numberField(const char* name, double value) {
  Field f{Field::Number, name};
  f.number = value;
  return f;
}

int32_t pushField(EngineContext* ctx, const Field& f) {
  switch (f.kind) {
    case Field::Text: return pushText(ctx, f.length, f.length > 0 ? f.text : "");
    case Field::Logical: return pushLogicalScalar(ctx, f.number != 0 ? 1 : 0);
    case Field::Number: return pushRealScalar(ctx, f.number);
  }
  return stIllegal;
}

// Appends a structure of the fields to the list below it.
int32_t appendStruct(EngineContext* ctx, const Field* fields, int32_t n) {
  // The first field's value is wrapped into a new one-field list, and each later value is appended
  // to it. For name and module that means: push, wrap, push, append. On a failure whatever was
  // pushed stays on the stack, and the caller only passes the status up.
  for (int32_t i = 0; i < n; ++i) {
    int32_t st = pushField(ctx, fields[i]);
    if (st == stOk) st = makeList(ctx, 1, i > 0 ? 1 : 0, fields[i].name, int32_t(std::strlen(fields[i].name)));
    if (st != stOk) return st;
  }
  // The finished structure lies directly above the outer list and goes into it as one element
  // without a name, so the stack is as deep as before the call.
  return makeList(ctx, 1, 1, nullptr, 0);
}

// Appends a char row to the list below it.
int32_t appendName(EngineContext* ctx, const char* text, int32_t length) {
  const int32_t st = pushText(ctx, length, length > 0 ? text : "");
  return st != stOk ? st : makeList(ctx, 1, 1, nullptr, 0);
}

// ---------------------------------------------------------------------------
// The listings of info

int32_t listBuiltins(EngineContext* ctx, bool collect) {
  for (int32_t n = 0;; ++n) {
    const char* group = nullptr;
    // Rows are fetched by running number until the name comes back null, which is the normal end
    // of the listing.
    const char* name = nthBuiltinName(ctx, n, &group, false);
    if (!name) return stOk;
    // A row without a group is shown under ORV, so a printed line has a group before the slash in
    // either case.
    if (!group) group = "ORV";
    int32_t st;
    if (collect) {
      const Field fields[] = {textField("name", name, int32_t(std::strlen(name))),
                              textField("module", group, int32_t(std::strlen(group)))};
      st = appendStruct(ctx, fields, 2);
    } else {
      st = writeText(ctx, group);
      if (st == stOk) st = writeText(ctx, "/", 1);
      if (st == stOk) st = writeLine(ctx, name);
    }
    if (st != stOk) return st;
  }
}

int32_t listOperators(EngineContext* ctx, bool collect) {
  for (int32_t n = 0;; ++n) {
    // The last argument switches the same numbering from function names to operator tokens.
    const char* token = nthBuiltinName(ctx, n, nullptr, true);
    if (!token) return stOk;
    const int32_t length = int32_t(std::strlen(token));
    int32_t st;
    if (collect) {
      const Field fields[] = {textField("name", token, length), textField("module", "ORV", 3)};
      st = appendStruct(ctx, fields, 2);
    } else {
      st = writeLine(ctx, token, length);
    }
    if (st != stOk) return st;
  }
}

// 'f' (functions without class) and 'm' (methods).
int32_t listFunctions(EngineContext* ctx, bool collect, bool methods) {
  for (int32_t index = 0; index < ctx->functionCount; ++index) {
    const FunctionTableEntry* e = functionEntry(ctx, index);
    if (!isFunctionEntry(e)) continue;
    int32_t classLength = 0;
    const char* cls = entryClassText(ctx, index, &classLength);
    const bool hasClass = cls && classLength > 0;
    // Splits the function rows between the two selectors: a row with a class name appears under m
    // only, one without under f only.
    if (hasClass != methods) continue;
    const bool loaded = e->word2 > 0;
    const int32_t library = entryLibrary(e);
    int32_t libLength = 0;
    // Library 0 is given as an empty text here, since rowNameText would answer "(base)" for it.
    const char* lib = library != 0 ? rowNameText(ctx, library, &libLength) : "";
    int32_t length = 0;
    const char* name = rowNameText(ctx, index, &length);
    int32_t st = stOk;
    if (collect) {
      // A method fills all four places (library, class, name, loaded), a plain function three;
      // another field needs a larger array.
      Field fields[4] = {textField("library", lib, libLength)};
      int32_t n = 1;
      if (methods) fields[n++] = textField("class", cls, classLength);
      fields[n++] = textField("name", name, length);
      fields[n++] = logicalField("loaded", loaded);
      st = appendStruct(ctx, fields, n);
    } else {
      // Parentheses mark a function that is not loaded, and a dot after the slash a private one. A
      // private method f of class c in library lib, not loaded, prints as (lib/.c::f), a loaded
      // public function as lib/f. The private mark needs a library, so it is not shown for library
      // 0.
      if (!loaded) st = writeText(ctx, "(", 1);
      if (st == stOk && library != 0) {
        st = writeText(ctx, lib, libLength);
        if (st == stOk) st = entryIsPrivate(e) ? writeText(ctx, "/.", 2) : writeText(ctx, "/", 1);
      }
      if (st == stOk && hasClass) {
        st = writeText(ctx, cls, classLength);
        if (st == stOk) st = writeText(ctx, "::", 2);
      }
      if (st == stOk) st = writeText(ctx, name, length);
      if (st == stOk && !loaded) st = writeText(ctx, ")", 1);
      if (st == stOk) st = streamNewline(ctx, 1);
    }
    if (st != stOk) return st;
  }
  return stOk;
}

// One line (or list element) with the name of function-table row index.
int32_t listRowName(EngineContext* ctx, bool collect, int32_t index) {
  int32_t length = 0;
  const char* name = rowNameText(ctx, index, &length);
  return collect ? appendName(ctx, name, length) : writeLine(ctx, name, length);
}

// 'l' libraries, 'g' globals, 'p' persistents.
int32_t listRows(EngineContext* ctx, bool collect, char selector) {
  for (int32_t index = 0; index < ctx->functionCount; ++index) {
    const FunctionTableEntry* e = functionEntry(ctx, index);
    bool take;
    // Globals and persistents are the same kind of row and differ in word3 alone: kGlobalScope for
    // a global, another value for a persistent.
    if (selector == 'l') take = isLibraryEntry(e);
    else if (selector == 'g') take = isGlobalEntry(e) && e->word3 == kGlobalScope;
    else take = isGlobalEntry(e) && e->word3 != kGlobalScope;
    if (!take) continue;
    const int32_t st = listRowName(ctx, collect, index);
    if (st != stOk) return st;
  }
  return stOk;
}

// 'u': the running frame's library's use list, oldest first.
int32_t listUsed(EngineContext* ctx, bool collect) {
  int32_t capacity = 0;
  const int16_t* list = libraryUseList(ctx, currentLibrary(ctx), &capacity);
  for (int32_t i = 0; list && i < capacity; ++i) {
    // The entries start behind the list's first element, which is no library. A negative entry is
    // passed over without ending the loop, as used ones may follow it.
    const int32_t used = list[1 + i];
    if (used < 0) continue;
    const int32_t st = listRowName(ctx, collect, used);
    if (st != stOk) return st;
  }
  return stOk;
}

// The description of a variable's value for info('v').
int32_t writeDescription(EngineContext* ctx, int32_t slot) {
  // The order of these tests matters: a slot without a block has no head to read, and the head of
  // a link describes the link, so a linked variable is reported as global (persistents too)
  // without a look at its value.
  if (!validBlock(ctx, slot)) return writeText(ctx, "not defined");
  if (isLinkSlot(ctx, slot)) return writeText(ctx, "global");
  const int32_t* w = blockWords(ctx, slot);
  const int32_t flags = w[0], w1 = w[1], w2 = w[2];
  const int32_t* data = w + 4;  // the value's data behind the two head cells
  // Counts the 32-bit words behind the head, never below 0; reads of data further down are checked
  // against it first.
  const int32_t dataWords = 2 * std::max(variableBlockCells(ctx, slot) - 2, 0);
  char buffer[64];
  int32_t st;
  // A real matrix with w1 = 3 and w2 = 4 gives "3x4", a complex one "3x4 complex".
  if (isPlainMatrix(flags)) {
    const int n = std::snprintf(buffer, sizeof buffer, "%dx%d%s", w1, w2, (flags & vfComplex) ? " complex" : "");
    return writeText(ctx, buffer, n);
  }
  if ((flags & vfKindMask) == vfList) {
    if (w2 == lkStruct) {
      st = writeText(ctx, "struct size=");
    } else if (w2 == lkCellArray) {
      // The number of dimensions is the eighth data word. A block too short to hold it is
      // described with 2 dimensions.
      const int32_t ndims = dataWords >= 8 ? data[7] : 2;
      st = writeText(ctx, "cell array ndim=");
      if (st == stOk) st = streamWriteNumber(ctx, 1, double(ndims));
      return st;
    } else if (w2 == lkPlainList) {
      st = writeText(ctx, "list length=");
      if (st == stOk)
        st = streamWriteNumber(ctx, 1, double(countElements(reinterpret_cast<const ElementRecord*>(w))));
      if (st == stOk) st = writeText(ctx, " size=");
    } else {
      // Any other w2 is taken as the place of a class name in the name pool; when no name is found
      // there, the class is left blank and the size still follows.
      int32_t length = 0;
      const char* cls = pooledNameText(ctx, w2, &length);
      st = writeText(ctx, "object class=");
      if (st == stOk && cls) st = writeText(ctx, cls, length);
      if (st == stOk) st = writeText(ctx, " size=");
    }
    if (st == stOk) st = streamWriteNumber(ctx, 1, double(w1));
    return st;
  }
  if ((flags & vfKindMask) == vfTyped) {
    const char* what = nullptr;
    switch (w2) {
      case bkInlineFunction:
        st = writeText(ctx, "inline function size=");
        if (st == stOk) st = streamWriteNumber(ctx, 1, double(w1));
        return st;
      case bkNumericArray: what = "array ndim="; break;
      case bkCharArray: what = "char array ndim="; break;
      case bkLogicalArray: what = "logical array ndim="; break;
      default: break;
    }
    // An unknown w2 leaves what null. That case, and a block too short for the two words read
    // here, falls through to the binary description below.
    if (what && dataWords >= 2) {
      st = writeText(ctx, what);
      if (st == stOk) st = streamWriteNumber(ctx, 1, double(data[1]));
      if (st == stOk && w2 == bkNumericArray && uint32_t(data[0]) == ccComplexDouble)
        st = writeText(ctx, " complex");
      return st;
    }
  }
  st = writeText(ctx, "binary data size=");
  if (st == stOk) st = streamWriteNumber(ctx, 1, double(w1));
  return st;
}

int32_t listVariables(EngineContext* ctx, bool collect) {
  const Variables v = currentVariables(ctx);
  // Without variables the collected form succeeds with the caller's list left empty; only the
  // printed form says so in words.
  if (v.count <= 0) return collect ? stOk : writeLine(ctx, "No variable");
  const int32_t* slots = frameSlots(v.frame);
  for (int32_t k = 0; k < v.count; ++k) {
    const char* name = v.names + size_t(k) * kSlotNameBytes;
    const int32_t length = nameLength(name);
    int32_t st;
    if (collect) {
      // The test is on the slot itself, not on valueBlock, so a link counts as defined even while
      // its global has no value.
      const Field fields[] = {textField("name", name, length), logicalField("defined", validBlock(ctx, slots[k]))};
      st = appendStruct(ctx, fields, 2);
    } else {
      // A line reads like "x (3x4)" or "y (not defined)".
      st = writeText(ctx, name, length);
      if (st == stOk) st = writeText(ctx, " (", 2);
      if (st == stOk) st = writeDescription(ctx, slots[k]);
      if (st == stOk) st = writeLine(ctx, ")", 1);
    }
    if (st != stOk) return st;
  }
  return stOk;
}

// Follows the next links from firstThread until one is 0. The total time appears only in the
// collected form; a printed line holds the id alone.
int32_t listThreads(EngineContext* ctx, bool collect) {
  int32_t guard = ctx->heapCells;  // a damaged chain cannot loop for ever
  for (int32_t i = ctx->firstThread; i != 0 && guard-- > 0;) {
    const ThreadRecord* t = threadRecordAt(ctx, i);
    if (!t) break;
    int32_t st;
    if (collect) {
      const Field fields[] = {numberField("id", double(t->id)), numberField("totaltime", t->totalTime)};
      st = appendStruct(ctx, fields, 2);
    } else {
      st = streamWriteNumber(ctx, 1, double(t->id));
      if (st == stOk) st = streamNewline(ctx, 1);
    }
    if (st != stOk) return st;
    i = t->next;
  }
  return stOk;
}

int32_t runListing(EngineContext* ctx, char selector, bool collect) {
  switch (selector) {
    case 'b': return listBuiltins(ctx, collect);
    case 'o': return listOperators(ctx, collect);
    case 'f': return listFunctions(ctx, collect, false);
    case 'm': return listFunctions(ctx, collect, true);
    case 'l':
    case 'g':
    case 'p': return listRows(ctx, collect, selector);
    case 'u': return listUsed(ctx, collect);
    case 'v': return listVariables(ctx, collect);
    case 't': return listThreads(ctx, collect);
    default: return stUnknownOpt;
  }
}

// strchr also finds the closing NUL of its text, so 0, which stands for an empty argument, has to
// be excluded first. The letters must match the cases of runListing: infoBuiltin asks here before
// it pushes a list or writes anything, so a new listing needs its letter in both places.
bool knownSelector(char c) { return c != 0 && std::strchr("bofmlgpuvt", c) != nullptr; }

// The argument on top as 8-bit text (rewritten in place); it stays on the
// stack until the caller drops it.
int32_t argumentText(EngineContext* ctx, char** text, int32_t* length) { return toCString(ctx, 0, text, length); }

// The one text argument of which and isglobal. A text holding a NUL byte
// names nothing (names are compared up to their NUL padding): its length
// is answered as 0.
int32_t singleTextArgument(EngineContext* ctx, int32_t nargin, char** text, int32_t* length) {
  // On stOk the argument is still on the stack, and text points to it; the caller drops it when
  // done.
  if (nargin < 0) return stIllegal;
  if (nargin < 1) return stTooFewArgin;
  if (nargin > 1) return stTooManyArgin;
  const int32_t st = argumentText(ctx, text, length);
  if (st == stOk && *length > 0 && std::memchr(*text, 0, size_t(*length)) != nullptr) *length = 0;
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// info

int32_t infoBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  if (nargin == 0) {
    if (nargout >= 1) return pushText(ctx, -1, engineVersionText());
    const int32_t st = writeLine(ctx, engineVersionText());
    if (st != stOk) return st;
    // A negative nargout marks a call as a statement, which has to leave Void; with 0 nothing is
    // pushed.
    return nargout < 0 ? pushVoid(ctx) : stOk;
  }
  char* text = nullptr;
  int32_t length = 0;
  int32_t st = argumentText(ctx, &text, &length);
  if (st != stOk) return st;
  // The first letter alone counts, so "variables" selects the same listing as "v". It is copied
  // out because the text goes away with the argument in the next step.
  const char selector = length > 0 ? text[0] : 0;
  dropValues(ctx, 0, 1);
  if (!knownSelector(selector)) return stUnknownOpt;
  if (nargout >= 1) {
    // The empty list must lie on top before the listing runs, since the append functions extend
    // the list below their value. A listing without entries leaves it as the answer.
    st = makeList(ctx, 0, 0, nullptr, 0);
    if (st == stOk) st = runListing(ctx, selector, true);
    return st;
  }
  // buffering is only a hint
  (void)streamBuffering(ctx, 1, 1);  // a host without buffering writes straight through
  // The status is tested only after buffering has been switched off again, so a failed listing
  // does not leave descriptor 1 buffered.
  st = runListing(ctx, selector, false);
  (void)streamBuffering(ctx, 1, 0);
  if (st != stOk) return st;
  return nargout < 0 ? pushVoid(ctx) : stOk;
}

// ---------------------------------------------------------------------------
// which

int32_t whichBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  char* text = nullptr;
  int32_t length = 0;
  int32_t st = singleTextArgument(ctx, nargin, &text, &length);
  if (st != stOk) return st;
  // The answer is built after the text, in a buffer of its own.
  char answer[128];
  int32_t n = 0;
  const char* names = nullptr;
  int32_t count = 0;
  frameVariableTable(ctx, &names, &count);
  // Variables are tried first, then user functions, then built-ins, so a variable hides a function
  // of the same name. When none of them matches, n stays 0 and the answer is an empty text.
  if (findVariableName(names, count, text, length) >= 0) {
    n = std::snprintf(answer, sizeof answer, "(var)/%.*s", int(length), text);
  } else {
    // An empty name, also one emptied because it held a NUL byte, skips the lookup and counts as
    // not found.
    const int32_t row = length > 0 ? findQualifiedFunction(ctx, text, length, currentLibrary(ctx)) : -1;
    if (row == kMalformedFunctionName) return stBadArg;
    if (row >= 0) {
      qualifiedFunctionName(ctx, row, answer, 101, &n);
    } else if (length > 0 && length < kEntryNameBytes &&
               (findBuiltinEntry(ctx, text, nullptr, 0, nullptr) != nullptr ||
                findOpcodeFunctionRow(text, length) >= 0)) {
      n = std::snprintf(answer, sizeof answer, "(builtin)/%.*s", int(length), text);
    }
  }
  // snprintf returns the length the full text would have had, which can exceed the buffer: 206
  // wanted characters become 127, the most that answer holds before its NUL.
  n = std::clamp(n, 0, int32_t(sizeof answer) - 1);
  dropValues(ctx, 0, 1);
  return pushText(ctx, n, answer);
}

// ---------------------------------------------------------------------------
// isglobal, iskeyword

int32_t isglobalBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  char* text = nullptr;
  int32_t length = 0;
  const int32_t st = singleTextArgument(ctx, nargin, &text, &length);
  if (st != stOk) return st;
  const Variables v = currentVariables(ctx);
  const int32_t k = findVariableName(v.names, v.count, text, length);
  // The index found in the names is also the index of the slot. An index of 0 or more implies at
  // least one name and therefore a frame, so frameSlots is not reached with the null frame of an
  // empty result.
  const bool linked = k >= 0 && isLinkSlot(ctx, frameSlots(v.frame)[k]);
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, linked ? 1 : 0);
}

int32_t iskeywordBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  if (nargin == 0) {
    int32_t n = 0;
    // keywordAt(nullptr) gives the first word and keywordAt(word) the one after it, until null.
    // Each word stays on the stack, and n counts them for makeList and for the clean-up after a
    // failure.
    for (const char* word = keywordAt(nullptr); word; word = keywordAt(word)) {
      const int32_t st = pushText(ctx, -1, word);
      if (st != stOk) {
        dropValues(ctx, 0, n);
        return st;
      }
      ++n;
    }
    const int32_t st = makeList(ctx, n, 0, nullptr, 0);
    if (st != stOk) dropValues(ctx, 0, n);
    return st;
  }
  char* text = nullptr;
  int32_t length = 0;
  const int32_t st = argumentText(ctx, &text, &length);
  if (st != stOk) return st;
  // Lengths are compared before bytes, so memcmp stays inside both texts, and a 3-byte text that
  // ends in a NUL cannot pass for a 2-letter word.
  bool found = false;
  for (const char* word = keywordAt(nullptr); word && !found; word = keywordAt(word))
    found = int32_t(std::strlen(word)) == length && std::memcmp(word, text, size_t(length)) == 0;
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, found ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The variables as a structure or as source text

int32_t workspaceVariables(EngineContext* ctx, int32_t fd, bool withKinds) {
  const bool collect = fd < 0;
  if (collect) {
    // Pushed before the variables are looked up, so that a function without any still answers with
    // an empty structure.
    const int32_t st = makeList(ctx, 0, 0, "", 0);
    if (st != stOk) return st;
  }
  const Variables v = currentVariables(ctx);
  if (v.count <= 0) return stOk;
  // Names kept on the data stack (an inline function's code there) end the
  // listing before anything is written.
  if (v.frame->namesPosition < 0 && !isBaseWorkspaceFrame(v.frame)) return stOk;
  // The frame's record may move when the stacks do: keep its index.
  const int32_t frameIndex = int32_t(frameWords(v.frame) - ctx->descBase);
  // Each round pushes a value, which can move the stacks, so the slot is reached through the
  // frame's index again and not through a kept pointer.
  for (int32_t k = 0; k < v.count; ++k) {
    const int32_t slot = frameSlots(frameAt(ctx, frameIndex))[k];
    const int32_t b = valueBlock(ctx, slot);
    // Skips variables without a value, including a link whose global has none; neither output
    // mentions them.
    if (b == 0) continue;
    // The copy has no closing NUL, and a name may fill it completely, so length goes along
    // wherever it is used.
    char name[kSlotNameBytes];
    const int32_t length = nameLength(v.names + size_t(k) * kSlotNameBytes);
    std::memcpy(name, v.names + size_t(k) * kSlotNameBytes, size_t(length));
    int32_t st = stOk;
    // The declaration must come before the assignment so that, when the text is run, the
    // assignment reaches the global or persistent: "global x" first, then the line that sets x.
    // Since b is not 0, the link has already been resolved once by valueBlock.
    if (!collect && withKinds && isLinkSlot(ctx, slot)) {
      const FunctionTableEntry* e = linkedGlobal(ctx, slot);
      const char* kind = e && e->word3 == kGlobalScope ? "global " : "persistent ";
      st = streamWrite(ctx, fd, kind, int32_t(std::strlen(kind)));
      if (st == stOk) st = streamWrite(ctx, fd, name, length);
      if (st == stOk) st = streamNewline(ctx, fd);
      if (st != stOk) return st;
    }
    st = pushBlockCopy(ctx, b);
    if (st != stOk) return st;
    if (collect) {
      // Takes the pushed copy into the structure below it as the field of that name, so the
      // structure is on top again for the next variable.
      st = makeList(ctx, 1, 1, name, length);
    } else {
      int32_t position = 0;
      st = writeValueAsSource(ctx, nullptr, 0, &position, fd, name, length, 15);
    }
    if (st != stOk) return st;
  }
  return stOk;
}

int32_t printWorkspaceVariables(EngineContext* ctx, int32_t fd, bool withKinds) {
  // A negative descriptor would make workspaceVariables push a structure in place of writing, so
  // it is refused here.
  if (fd < 0) return stBadFileID;
  (void)streamBuffering(ctx, fd, 1);  // buffering is only a hint
  // The status is kept until buffering is off again, so a failed write leaves by the same way.
  const int32_t st = workspaceVariables(ctx, fd, withKinds);
  (void)streamBuffering(ctx, fd, 0);
  return st;
}

int32_t opVar2struct(EngineContext* ctx) { return workspaceVariables(ctx, -1, false); }

namespace {
int32_t handleVar2struct(EngineContext* ctx, VmStep*) { return opVar2struct(ctx); }
}  // namespace

void registerIntrospectOpcodes(OpcodeDispatch* table) { table->handler[RUX_op_var2struct] = &handleVar2struct; }

// ---------------------------------------------------------------------------
// Name completion

namespace {

// State folded over all name sources. first points into the table where the first match was met
// and is not copied; common can only shrink, but not below prefixLength, because each match starts
// with the prefix. candidates counts matches, not distinct names: a name met in two tables counts
// twice.
struct Completion {
  const char* prefix;
  int32_t prefixLength;
  const char* first = nullptr;
  int32_t common = 0;
  int32_t candidates = 0;
};

// Folds one candidate into the longest common prefix.
void mergeCompletion(Completion& c, const char* text, int32_t length) {
  // Callers may pass a field's full size: the length is cut to kMaxFunctionName and then to the
  // first NUL, which also ends the loop.
  length = std::min(length, kMaxFunctionName);
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == 0) length = i;
  // Empty names are dropped here, so with an empty prefix every other name is a candidate.
  if (length == 0 || length < c.prefixLength || std::memcmp(text, c.prefix, size_t(c.prefixLength)) != 0) return;
  if (c.candidates++ == 0) {
    c.first = text;
    c.common = length;
    return;
  }
  // Compares only within the part still shared. With "plot" first, common is 4; "plotter" leaves
  // it at 4, and "plus" brings it down to 2.
  int32_t k = 0;
  while (k < c.common && k < length && c.first[k] == text[k]) ++k;
  c.common = k;
}

}  // namespace

int32_t completeName(EngineContext* ctx, const char** prefix, int32_t* length) {
  if (!prefix || !*prefix || !length) return 0;
  // The prefix gets the same limit as the candidates; a longer one could otherwise not match any
  // of them.
  Completion c{*prefix, std::clamp(*length, 0, kMaxFunctionName)};
  for (const char* k = keywordAt(nullptr); k; k = keywordAt(k)) mergeCompletion(c, k, int32_t(std::strlen(k)));
  // Frame 0 may be read only when at least one frame exists, hence the index test first.
  if (ctx->frameIndex >= 0 && isBaseWorkspaceFrame(frameAt(ctx, 0))) {
    FrameRecord* f = frameAt(ctx, 0);
    const char* names = frameSlotNames(f);
    // Both bounds are needed: slots past variableCount are not in use, and those past namedSlots
    // have no name.
    for (int32_t i = 0; i < f->variableCount && i < f->namedSlots; ++i)
      mergeCompletion(c, names + kSlotNameBytes * i, kSlotNameBytes);
  }
  // Pool records are a length byte followed by the characters, addressed by negative offsets from
  // the pool's end up to 0. A 5-letter name at offset -20 takes 6 bytes, so the next record starts
  // at -14.
  const uint8_t* end = namePoolEnd(ctx);
  for (int32_t o = ctx->namePoolFill; o < 0; o += 1 + end[o])
    mergeCompletion(c, reinterpret_cast<const char*>(end + o + 1), end[o]);
  for (int32_t t = 0; t < ctx->tableCount; ++t)
    for (int32_t i = 0; i < ctx->tables[t].entryCount; ++i)
      mergeCompletion(c, ctx->tables[t].entries[i].name, kEntryNameBytes - 1);
  // As with the registered rows, the field size less one is passed as the limit, and
  // mergeCompletion finds the real end at the NUL.
  for (int32_t r = 0; r < kOpcodeFunctionRows; ++r)
    mergeCompletion(c, kOpcodeFunctionTable[r].name, int32_t(sizeof kOpcodeFunctionTable[r].name) - 1);
  // Leaves before the two outputs are written, so the caller keeps its own prefix and length.
  // After a match *prefix points into an engine table, and *length, not a NUL, ends the completed
  // text.
  if (c.candidates == 0) return 0;
  *prefix = c.first;
  *length = c.common;
  return c.candidates == 1 ? 1 : 0;
}
