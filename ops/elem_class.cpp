// Class names of values, objects made from structures, isobject, isa and
// the method listing of a class.
//
// An object is a list whose ListKind is neither 0 (plain list), 1
// (structure) nor 2 (cell array): the negative NamePool offset of its class
// name. Its elements are its parent objects, each named by the parent's
// class, followed by the fields of the structure it was made from.
#include <cstring>

#include "engine/builtin.h"
#include "engine/format.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/varops.h"
#include "ops/elementary.h"

namespace {


// Names of value kinds that have no ClassCode.
struct KindNameRow {
  int32_t code;
  char name[8];
};
static_assert(sizeof(KindNameRow) == 12);

enum KindNameCode : int32_t {
  knDouble = 10,
  knChar = 11,
  knList = 13,
  knStruct = 14,
  knCell = 15,
  knInline = 16,
  knFunref = 17,
  knBinary = 18,
};

const KindNameRow kKindNameTable[] = {
    {knDouble, "double"}, {knChar, "char"},     {knList, "list"},
    {knStruct, "struct"}, {knCell, "cell"},     {knInline, "inline"},
    {knFunref, "funref"}, {knBinary, "binary"}, {0, ""},
};

const char* kindName(int32_t code, int32_t* length) {
  for (const KindNameRow* r = kKindNameTable; r->code != 0; ++r)
    if (r->code == code) {
      *length = int32_t(strnlen(r->name, sizeof r->name));
      return r->name;
    }
  *length = 0;
  return nullptr;
}

// The class name of a numeric array's ClassCode; null for another code.
const char* classCodeName(uint32_t cls) {
  switch (cls) {
    case ccInt8: return "int8";
    case ccInt16: return "int16";
    case ccInt32: return "int32";
    case ccInt64: return "int64";
    case ccUint8: return "uint8";
    case ccUint16: return "uint16";
    case ccUint32: return "uint32";
    case ccUint64: return "uint64";
    case ccDouble:
    case ccComplexDouble: return "double";
    case ccSingle:
    case ccComplexSingle: return "single";
    default: return nullptr;
  }
}

inline bool isObjectHeader(const ValueHeader* h) {
  return (h->flags & vfKindMask) == vfList && isObjectKind(h->w2);
}

inline int32_t setName(const char* text, const char** name, int32_t* length) {
  *name = text;
  *length = int32_t(std::strlen(text));
  return 1;
}

// The built-in rows that are no functions of their own.
inline bool isHeaderOrHook(const BuiltinEntry* row) {
  return row->name[0] == '@' || row->name[0] == '!' || row->name[0] == '+' || row->name[0] == '?';
}

inline int32_t rowNameLength(const BuiltinEntry* row) { return int32_t(strnlen(row->name, kEntryNameBytes)); }

// The table and class word of the extension class whose constructor row has
// this name; false when no registered table has one.
bool findExtensionClass(EngineContext* ctx, const char* name, int32_t length, int32_t* table, int32_t* classWord) {
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* row = &t.entries[j];
      if (row->classWord >= 0 || isHeaderOrHook(row)) continue;
      if (textEquals(row->name, rowNameLength(row), name, length, 0)) {
        *table = i;
        *classWord = -row->classWord;
        return true;
      }
    }
  }
  return false;
}

// Copies a name out of the stacks (the pop that follows frees its place).
// Names longer than the buffer cannot be class names; they are cut, and
// `complete` tells so.
struct NameCopy {
  char text[256];
  int32_t length = 0;
  bool complete = true;
  void set(const char* s, int32_t n) {
    complete = n <= int32_t(sizeof text);
    length = complete ? n : int32_t(sizeof text);
    if (length > 0) std::memcpy(text, s, size_t(length));
  }
};

}  // namespace

const char* extensionTypeName(EngineContext* ctx, int32_t kind) {
  if (kind < bkFirstExtension) return nullptr;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* row = &t.entries[j];
      if (isHeaderOrHook(row)) continue;
      if (extensionValueKind(i, row->classWord) == kind) return row->name;
    }
  }
  return nullptr;
}

int32_t classNameOfValue(EngineContext* ctx, const char** name, int32_t* length) {
  *name = nullptr;
  *length = 0;
  if (!hasValues(ctx, 1)) return 0;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  const int32_t kind = h->flags & vfKindMask;
  if (kind == vfTyped) {
    if (h->w2 == bkLogicalArray) return setName("logical", name, length);
    if (h->w2 == bkCharArray) return setName("char", name, length);
    if (h->w2 >= bkFirstExtension) {
      const char* n = extensionTypeName(ctx, h->w2);
      if (n) {
        *name = n;
        *length = int32_t(strnlen(n, kEntryNameBytes));
        return 1;
      }
    }
  }
  if (kind == vfList) {
    if (h->w2 == lkPlainList) return (*name = kindName(knList, length)) != nullptr;
    if (h->w2 == lkStruct) return (*name = kindName(knStruct, length)) != nullptr;
    if (h->w2 == lkCellArray) return (*name = kindName(knCell, length)) != nullptr;
    if (h->w2 < 0) {
      const char* n = pooledNameText(ctx, h->w2, length);
      if (n) {
        *name = n;
        return 1;
      }
    }
  }
  if (kind == 0) return (*name = kindName(knDouble, length)) != nullptr;
  if (kind == vfTyped) {
    if (h->w2 == bkInlineFunction) return (*name = kindName(knInline, length)) != nullptr;
    if (h->w2 == bkFunctionRef) return (*name = kindName(knFunref, length)) != nullptr;
    if (h->w2 == bkNumericArray) {
      const char* n = h->w1 >= 1 ? classCodeName(reinterpret_cast<const uint32_t*>(data)[0]) : nullptr;
      if (!n) return 0;
      return setName(n, name, length);
    }
  }
  return (*name = kindName(knBinary, length)) != nullptr;
}

int32_t opClass(EngineContext* ctx, int32_t nargin) {
  if (nargin < 1 || !hasValues(ctx, nargin)) return stWrongTypeArg;
  if (nargin == 1) {
    const char* name = nullptr;
    int32_t len = 0;
    if (!classNameOfValue(ctx, &name, &len)) {
      name = "???";
      len = 3;
    }
    // The name lies outside the stacks: in the name pool, a table row or a
    // constant.
    dropValues(ctx, 0, 1);
    return pushText(ctx, len, name);
  }

  const int32_t sDepth = nargin - 1;
  if ((valueHeaderAt(ctx, sDepth)->flags & vfKindMask) != vfList) return stWrongTypeArg;
  char* text = nullptr;
  int32_t len = 0;
  int32_t st = toCString(ctx, nargin - 2, &text, &len);
  if (st != stOk) return st;
  if (len > 0) {
    int32_t offset = 0;
    st = poolName(ctx, text, len, kMaxNameLength, &offset);
    if (st != stOk) return st;
    valueHeaderAt(ctx, sDepth)->w2 = offset;
  }
  if (nargin == 2) {
    dropValues(ctx, 0, 1);
    return stOk;
  }
  // Parents in front of a cell array's dimension record would break the
  // cell; only structures, plain lists and objects take parents.
  if (valueHeaderAt(ctx, sDepth)->w2 == lkCellArray) return stWrongTypeArg;

  // s to the top; the parents then lie at depths 1 (the last) to nargin - 2.
  rollValues(ctx, nargin, 1);
  for (int32_t depth = 1; depth <= nargin - 2; ++depth) {
    ValueHeader* ph = nullptr;
    uint64_t* pd = nullptr;
    locateValue(ctx, depth, &ph, &pd);
    if (!isObjectHeader(ph)) return stNonObjectArg;
    ValueHeader* sh = nullptr;
    uint64_t* sd = nullptr;
    locateValue(ctx, 0, &sh, &sd);
    // No element of s may already carry the parent's class name.
    for (int64_t pos = 0; pos + 2 <= sh->w1;) {
      const auto* e = reinterpret_cast<const ElementRecord*>(sd + pos);
      if (e->name == ph->w2) return stUndefField;
      const int64_t u = valueUnits(e->flags, e->w1, e->w2);
      if (u < 0) break;
      pos += 2 + u;
    }
    const int64_t pu = valueUnits(*ph);
    if (!dataRoom(ctx, pu + 2, srMayFill) || int64_t(sh->w1) + pu + 2 > INT32_MAX) return stDataOverflow;
    // The parent's data lie below s's, so moving s up and copying the
    // parent in front never overlap.
    std::memmove(sd + pu + 2, sd, size_t(sh->w1) * 8);
    auto* rec = reinterpret_cast<ElementRecord*>(sd);
    rec->flags = ph->flags;
    rec->w1 = ph->w1;
    rec->w2 = ph->w2;
    rec->name = ph->w2;
    std::memcpy(sd + 2, pd, size_t(pu) * 8);
    sh->w1 += int32_t(pu + 2);
    ctx->dataTop += int32_t(pu + 2);
  }
  dropValues(ctx, 1, nargin - 1);
  return stOk;
}

int32_t opIsobject(EngineContext* ctx) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  const bool object = isObjectHeader(valueHeaderAt(ctx, 0));
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, object ? 1 : 0);
}

int32_t opIsa(EngineContext* ctx) {
  if (!hasValues(ctx, 2)) return stWrongTypeArg;
  char* text = nullptr;
  int32_t len = 0;
  int32_t st = toCString(ctx, 0, &text, &len);
  if (st != stOk) return st;
  if (len == 0) {
    dropValues(ctx, 0, 2);
    return pushLogicalScalar(ctx, 0);
  }
  NameCopy wanted;
  wanted.set(text, len);
  dropValues(ctx, 0, 1);

  bool result = false;
  ValueHeader* h = nullptr;
  uint64_t* data = nullptr;
  locateValue(ctx, 0, &h, &data);
  if (isObjectHeader(h)) {
    const int32_t offset = wanted.complete ? findPooledName(ctx, wanted.text, wanted.length) : 0;
    if (offset != 0) {
      int32_t partOffset = 0, partSize = 0;
      result = findClassPart(ctx, data, h->w1, h->w2, offset, &partOffset, &partSize) == stOk;
    }
  } else {
    const char* name = nullptr;
    int32_t nameLength = 0;
    if (wanted.complete && classNameOfValue(ctx, &name, &nameLength))
      result = textEquals(name, nameLength, wanted.text, wanted.length, 0) != 0;
  }
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, result ? 1 : 0);
}

namespace {

// One method name found: pushed (list) or written as a line on descriptor 1.
int32_t emitMethodName(EngineContext* ctx, bool asList, const char* name, int32_t length, int32_t* count) {
  ++*count;
  if (asList) return pushText(ctx, length, name);
  int32_t st = streamWrite(ctx, 1, name, length);
  if (st == stOk) st = streamNewline(ctx, 1);
  return st;
}

}  // namespace

int32_t opMethods(EngineContext* ctx, int32_t nargout) {
  if (!hasValues(ctx, 1)) return stWrongTypeArg;
  char* text = nullptr;
  int32_t len = 0;
  int32_t st = toCString(ctx, 0, &text, &len);
  if (st != stOk) return st;
  NameCopy cls;
  cls.set(text, len);
  dropValues(ctx, 0, 1);

  const bool asList = nargout >= 1;
  const int32_t offset = cls.complete ? findPooledName(ctx, cls.text, cls.length) : 0;
  int32_t extTable = -1, extClass = 0;
  const bool extension = cls.complete && findExtensionClass(ctx, cls.text, cls.length, &extTable, &extClass);
  int32_t count = 0;
  if (offset != 0) {
    // Methods of a user class: public function rows whose class word is the
    // class name's offset, in function-table order.
    for (int32_t r = 0; r < ctx->functionCount; ++r) {
      const int32_t* row = functionTableRow(ctx, r);
      if (!row || row[frKind] >= 0 || row[frName] < 0 || row[frScope] != offset) continue;
      int32_t nameLength = 0;
      const char* name = pooledNameText(ctx, row[frKind], &nameLength);
      if (!name) continue;
      st = emitMethodName(ctx, asList, name, nameLength, &count);
      if (st != stOk) return st;
    }
  }
  if (extension) {
    // Methods of a class of a registered table: its rows of that class word.
    const RegisteredTable& t = ctx->tables[extTable];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* row = &t.entries[j];
      if (row->classWord != extClass || isHeaderOrHook(row) || !entryHasFunction(row)) continue;
      st = emitMethodName(ctx, asList, row->name, rowNameLength(row), &count);
      if (st != stOk) return st;
    }
  }
  if (asList) return makeList(ctx, count, 0, nullptr, 0);
  if (offset == 0 && !extension) {
    static const char kNoMethod[] = "No method for class ";
    st = streamWrite(ctx, 1, kNoMethod, int32_t(sizeof kNoMethod - 1));
    if (st == stOk && cls.length > 0) st = streamWrite(ctx, 1, cls.text, cls.length);
    if (st == stOk) st = streamNewline(ctx, 1);
    if (st != stOk) return st;
  }
  return nargout < 0 ? pushVoid(ctx) : stOk;
}
