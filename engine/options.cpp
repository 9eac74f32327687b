/*
 * Builds and reads option structures against a table of rows, with arguments and results passed on
 * the data stack. Building starts from a structure given by the caller or from one filled with the
 * table's defaults, then stores each name/value pair into it while it sits on top. Reading looks
 * for a field by its pooled name and falls back on the table's row when the field is absent or
 * empty. The number and bool readers are layers over that same lookup, so they share its default
 * rules.
 */
#include "engine/options.h"

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/typed.h"

namespace {

// Longest name text read from a pair; longer names are never table names.
constexpr int32_t kNameBuffer = 64;

// A name may fill all its bytes without a NUL, so the count stops at kOptionNameBytes and strlen
// would not do here.
int32_t rowNameLength(const OptionDescriptor& row) {
  int32_t n = 0;
  while (n < kOptionNameBytes && row.name[n] != 0) ++n;
  return n;
}

bool isEmptyPlainMatrix(const ValueHeader* h) { return isPlainMatrix(h->flags) && (h->w1 == 0 || h->w2 == 0); }

// Pushes the default of a row. In a default structure a text option without
// a default is ''; for a single read it has none (38).
int32_t pushOptionDefault(EngineContext* ctx, const OptionDescriptor& row, bool forStructure) {
  switch (row.type) {
    case otReal: return pushRealScalar(ctx, row.value[0]);
    case otRow2:
    case otRow3:
    case otRow4: {
      // Relies on the row types being numbered consecutively from otReal: otRow3 lies two above
      // it, which gives n = 3.
      const int32_t n = row.type - otReal + 1;
      double* re = nullptr;
      const int32_t st = pushNewMatrix(ctx, 1, n, &re, nullptr);
      if (st != stOk) return st;
      for (int32_t i = 0; i < n; ++i) re[i] = row.value[i];
      return stOk;
    }
    case otLogical: return pushLogicalScalar(ctx, int32_t(doubleToLowBits(row.value[0], 1)));
    case otEmptyReal: return pushEmpty(ctx);
    case otEmptyList: return makeList(ctx, 0, 0, nullptr, 0);
    case otTextNoDefault: return forStructure ? pushText(ctx, 0, "") : stUndefField;
    case otText1:
    case otText1 + 1:
    case otText1 + 2:
    case otText4: {
      char text[4];
      // Types 8 to 11 encode the length: type 10 gives 10 - 8 + 1 = 3 characters, so text[4] holds
      // the longest case.
      const int32_t n = row.type - otText1 + 1;
      for (int32_t i = 0; i < n; ++i) text[i] = char(doubleToLowBits(row.value[i], 1));
      return pushText(ctx, n, text);
    }
    case otTextPointer: {
      const char* text = optionTextPointer(&row);
      return pushText(ctx, text ? int32_t(std::strlen(text)) : 0, text ? text : "");
    }
    default: return stUndefField;
  }
}

// An element is a head of two units (flags, w1, w2, name) followed by its data, so the next head
// is found only by computing the data size. Stepping past the last element gives a pointer that
// must not be read.
ElementRecord* nextElement(ElementRecord* e) {
  return reinterpret_cast<ElementRecord*>(reinterpret_cast<uint64_t*>(e) + 2 + valueUnits(e->flags, e->w1, e->w2));
}


// The value at depth becomes the value of field `field` of the structure on
// top (null: a new last field named nameOffset). The value lies below the
// structure, so moving the structure's data leaves it in place.
int32_t storeField(EngineContext* ctx, int32_t depth, ElementRecord* field, int32_t nameOffset) {
  ValueHeader* h;
  uint64_t* data;
  locateValue(ctx, depth, &h, &data);
  if (h->flags & vfLink) return stWrongType;
  const int64_t units = valueUnits(*h);
  ValueHeader* list = valueHeaderAt(ctx, 0);
  uint64_t* end = ctx->dataBase + ctx->dataTop;  // the structure's data end the stack
  uint64_t* at;
  int64_t grow;
  if (field) {
    const int64_t old = valueUnits(field->flags, field->w1, field->w2);
    grow = units - old;
    // Room is checked before any unit moves, so a refusal leaves the structure as it was.
    if (!dataRoom(ctx, grow, srMayFill)) return stDataOverflow;
    uint64_t* tail = reinterpret_cast<uint64_t*>(field) + 2 + old;
    at = reinterpret_cast<uint64_t*>(field);
    // Everything behind the old value shifts by the size difference. With 1 old unit and 3 new
    // ones grow is 2, and the tail must be moved before the new data are written, or they would
    // overwrite the next field.
    if (grow > 0) copyUnitsUp(tail + grow, tail, end - tail);
    else if (grow < 0) copyUnitsDown(tail + grow, tail, end - tail);
  } else {
    grow = units + 2;
    if (!dataRoom(ctx, grow, srMayFill)) return stDataOverflow;
    at = end;
  }
  auto* e = reinterpret_cast<ElementRecord*>(at);
  e->flags = h->flags;
  e->w1 = h->w1;
  e->w2 = h->w2;
  if (!field) e->name = nameOffset;
  copyUnitsDown(at + 2, data, units);
  // The structure's size and the stack top must change by the same amount, as its data end the
  // stack. A new field with one unit of data adds 3: two for the head and one for the value.
  list->w1 += int32_t(grow);
  ctx->dataTop += int32_t(grow);
  return stOk;
}

}  // namespace

// Names are compared as pool offsets, not as text. Offset 0 is refused at once because elements
// without a name carry 0 and would match.
ElementRecord* findListField(EngineContext* ctx, int32_t depth, int32_t nameOffset) {
  int32_t count = 0;
  ElementRecord* e = nullptr;
  if (nameOffset == 0 || getList(ctx, depth, &count, &e) != stOk) return nullptr;
  for (int32_t i = 0; i < count; ++i, e = nextElement(e))
    if (e->name == nameOffset) return e;
  return nullptr;
}

int32_t storeStructField(EngineContext* ctx, int32_t depth, int32_t nameOffset) {
  // Depth 0 would be the structure itself, which cannot be stored into itself.
  if (depth < 1 || !hasValues(ctx, depth + 1)) return stIllegal;
  return storeField(ctx, depth, findListField(ctx, 0, nameOffset), nameOffset);
}

int32_t findOption(const OptionDescriptor* table, const char* name, int32_t length) {
  if (table == nullptr || name == nullptr) return -1;
  if (length < 0) length = int32_t(std::strlen(name));
  // The otEnd row is the only bound of this loop, so a table without it would be read past its
  // end. Lengths must agree too, so a mere prefix of a row's name does not match.
  for (int32_t i = 0; table[i].type != otEnd; ++i)
    if (rowNameLength(table[i]) == length && std::memcmp(table[i].name, name, size_t(length)) == 0) return i;
  return -1;
}

int32_t setOptions(EngineContext* ctx, int32_t nargin, const OptionDescriptor* table) {
  if (table == nullptr || nargin < 0 || !hasValues(ctx, nargin)) return stIllegal;
  int32_t values = nargin;
  if (nargin % 2 == 1) {
    // Brings the first argument to the top: (set, name, value) becomes (name, value, set), the
    // same layout the even case reaches by pushing a new structure.
    rollValues(ctx, nargin, 1);
    const ValueHeader* h = valueHeaderAt(ctx, 0);
    if ((h->flags & vfKindMask) != vfList || h->w2 != lkStruct) return stWrongType;
    values = nargin - 1;
  } else {
    uint64_t* data = nullptr;
    int32_t st = pushBlockValue(ctx, vfList, 0, lkStruct, &data);
    for (int32_t i = 0; st == stOk && table[i].type != otEnd; ++i) {
      // Hidden rows are left out of the default structure only. findOption still accepts their
      // names, so a pair can add such an option as a field.
      if (table[i].hidden || table[i].type < otReal || table[i].type > otTextPointer) continue;
      st = pushOptionDefault(ctx, table[i], true);
      if (st == stOk) st = makeList(ctx, 1, 1, table[i].name, rowNameLength(table[i]));
    }
    if (st != stOk) return st;
  }
  // The pairs lie below the structure, the first deepest.
  for (int32_t k = 0; k + 1 < values; k += 2) {
    // The structure is at depth 0. With values = 4 the first pair has its name at depth 4 and
    // value at 3, the second at 2 and 1. Storing leaves the pairs in place, so these depths hold
    // throughout the loop.
    const int32_t nameDepth = values - k;
    char name[kNameBuffer];
    int32_t length = 0;
    int32_t st = getText(ctx, nameDepth, name, kNameBuffer, &length);
    if (st == stWrongType) return stWrongType;
    if (st != stOk || findOption(table, name, length) < 0) return stUnknownOpt;
    int32_t offset = 0;
    if ((st = poolName(ctx, name, length, 32, &offset)) != stOk) return st;
    // A name given twice finds the field stored by the earlier pair, so the later value wins.
    if ((st = storeStructField(ctx, nameDepth - 1, offset)) != stOk) return st;
  }
  dropValues(ctx, 1, values);
  return stOk;
}

int32_t getOptionValue(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table) {
  if (name == nullptr || depth < 0 || !hasValues(ctx, int64_t(depth) + 1)) return stIllegal;
  const ValueHeader* h = valueHeaderAt(ctx, depth);
  const int32_t length = int32_t(std::strlen(name));
  // A name that was never pooled cannot be a field of any structure, so offset 0 skips the search
  // and goes straight to the default.
  const int32_t offset = isEmptyPlainMatrix(h) ? 0 : findPooledName(ctx, name, length);
  if (offset != 0) {
    int32_t count = 0;
    ElementRecord* e = nullptr;
    const int32_t st = getList(ctx, depth, &count, &e);
    if (st != stOk) return st;
    uint64_t* data = valueDataAt(ctx, depth);
    for (int32_t i = 0; i < count; ++i, e = nextElement(e)) {
      if (e->name != offset) continue;
      // An empty matrix counts as not set and leads to the default. Other kinds of value, an empty
      // list among them, are returned as they are.
      if (isPlainMatrix(e->flags) && (e->w1 == 0 || e->w2 == 0)) break;
      return pushElementCopy(ctx, data, reinterpret_cast<uint64_t*>(e) - data);
    }
  }
  // The table is consulted only now, so a field present in the set is returned even when no row
  // names it.
  const int32_t row = findOption(table, name, length);
  if (row < 0) return stUndefField;
  return pushOptionDefault(ctx, table[row], false);
}

int32_t popScalarOrDefault(EngineContext* ctx, double fallback, double* out) {
  if (!hasValues(ctx, 1)) return stIllegal;
  if (!isPlainMatrix(valueHeaderAt(ctx, 0)->flags)) {
    uint8_t changed = 0;
    const int32_t st = convertToFloat(ctx, 0, 0, &changed);
    if (st != stOk) return st;
  }
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  const int32_t st = popMatrix(ctx, &rows, &cols, &re, &im);
  if (st != stOk) return st;
  // Any zero dimension selects the fallback, so 1 x 0 behaves like 0 x 0.
  if (rows == 0 || cols == 0) {
    if (out) *out = fallback;
    return stOk;
  }
  if (rows != 1 || cols != 1) return stBadSize;
  if (out) *out = re[0];
  return stOk;
}

int32_t getOptionNumber(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table,
                        double fallback, double* out) {
  const int32_t row = findOption(table, name, -1);
  if (row < 0) return stUndefField;
  const int32_t type = table[row].type;
  // The fallback matters for a row such as otEmptyReal: an unset option pushes [], which
  // popScalarOrDefault then turns into the caller's number. An unset row-vector option is pushed
  // with 2 to 4 elements and ends in stBadSize.
  const double deflt = (type == otReal || type == otLogical) ? table[row].value[0] : fallback;
  const int32_t st = getOptionValue(ctx, depth, name, table);
  if (st != stOk) return st;
  return popScalarOrDefault(ctx, deflt, out);
}

int32_t getOptionBool(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table,
                      bool fallback, bool* out) {
  double x = 0;
  const int32_t st = getOptionNumber(ctx, depth, name, table, fallback ? 1.0 : 0.0, &x);
  // Any non-zero number counts, so 0.5 is true.
  if (st == stOk && out) *out = x != 0.0;
  return st;
}
