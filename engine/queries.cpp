/*
 * Answers questions about function names, display settings and named integers, working directly on
 * the engine context. Names are composed piece by piece into a caller's buffer, where each piece
 * holds back enough space for what must follow it, so a short buffer truncates the text but still
 * ends in a NUL. The settings functions only store and return context fields. Registering a named
 * value is the one operation that rearranges memory: it moves the base of the data stack, and the
 * values on it, to make room for one more pair.
 */
#include "engine/queries.h"

#include <cstring>

#include "engine/format.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/stack.h"

namespace {

constexpr char kNoFunction[] = "(none)";
constexpr char kBaseName[] = "(base)";
// Length of both fixed texts above; they have to stay equally long, as functionNameText uses this
// one count for either.
constexpr int32_t kFixedNameLength = 6;
// The marker fields need one byte more than this for the NUL, which copyMarker clears along with
// the rest.
constexpr int32_t kMarkerCharacters = 7;
constexpr int32_t kKeptDataUnits = 100;

// Puts c when pos + reserve < capacity.
void put(char* buffer, int32_t capacity, int32_t* pos, char c, int32_t reserve) {
  // The reserve is the space kept free from this position on. With capacity 8 and reserve 1 the
  // last character lands at index 6, leaving index 7 for the NUL.
  if (buffer != nullptr && *pos + reserve < capacity) buffer[(*pos)++] = c;
}

void putChars(char* buffer, int32_t capacity, int32_t* pos, const char* s, int32_t n, int32_t reserve) {
  if (s == nullptr) return;
  for (int32_t i = 0; i < n; ++i) put(buffer, capacity, pos, s[i], reserve);
}

void copyMarker(char* field, const char* text) {
  // Clearing the whole field first supplies the NUL and removes the rest of a longer earlier
  // marker.
  std::memset(field, 0, kMarkerCharacters + 1);
  for (int32_t i = 0; i < kMarkerCharacters && text[i] != 0; ++i) field[i] = text[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// Function names

void functionNameText(EngineContext* ctx, int32_t index, const char** chars, int32_t* length) {
  const char* text = kNoFunction;
  int32_t n = kFixedNameLength;
  // The range test comes first, so a negative index never reaches functionEntry.
  if (index >= 0 && functionEntry(ctx, index) != nullptr) {
    int32_t len = 0;
    const char* name = entryNameText(ctx, index, &len);
    if (name != nullptr && len > 0) {
      text = name;
      n = len;
    } else {
      text = kBaseName;
      n = kFixedNameLength;
    }
  }
  if (chars) *chars = text;
  if (length) *length = n;
}

void appendQualifiedName(char* buffer, int32_t capacity, int32_t* position, const FunctionNameParts& parts) {
  if (buffer == nullptr || position == nullptr) return;
  if (parts.library != nullptr && parts.libraryLength > 0) {
    // Reserve 2 keeps room for the slash and the NUL. With capacity 8, library "stats" and public
    // name "mean" the result is "stats/m".
    putChars(buffer, capacity, position, parts.library, parts.libraryLength, 2);
    put(buffer, capacity, position, '/', 1);
    if (parts.isPrivate) put(buffer, capacity, position, '.', 1);
  }
  if (parts.className != nullptr && parts.classLength > 0) {
    putChars(buffer, capacity, position, parts.className, parts.classLength, 3);
    // Both colons need to fit together with the NUL; a single colon would read as a different
    // name.
    if (*position + 2 < capacity) {
      buffer[(*position)++] = ':';
      buffer[(*position)++] = ':';
    }
  }
  putChars(buffer, capacity, position, parts.name, parts.nameLength, 1);
}

void qualifiedFunctionName(EngineContext* ctx, int32_t index, char* buffer, int32_t capacity, int32_t* length) {
  int32_t pos = 0;
  if (buffer != nullptr && capacity > 0) {
    FunctionNameParts parts{};
    if (functionTableNameSource(ctx, index, &parts) != stOk) {
      // A failed call may have filled some parts, so they are cleared before the plain name is
      // used alone.
      parts = FunctionNameParts{};
      functionNameText(ctx, index, &parts.name, &parts.nameLength);
    }
    appendQualifiedName(buffer, capacity, &pos, parts);
    // Each append leaves at least one position free, so pos is below capacity here; with capacity
    // 1 the result is the empty text.
    buffer[pos] = 0;
  }
  // This is the length actually written, so a truncated name reports its shortened length, and a
  // null buffer reports 0.
  if (length) *length = pos;
}

int32_t countFunctionEntries(EngineContext* ctx) {
  int32_t n = 0;
  for (int32_t r = 0; r < ctx->functionCount; ++r)
    if (isFunctionEntry(functionEntry(ctx, r))) ++n;
  return n;
}

int32_t functionNameAt(EngineContext* ctx, int32_t n, char* buffer, int32_t capacity) {
  if (n < -1) return stBadArg;
  // n = -1 skips nothing and gives the first function row, n = 1 skips two and gives the third.
  // The last valid n is therefore countFunctionEntries minus 2.
  int32_t skip = n + 1;
  for (int32_t r = 0; r < ctx->functionCount; ++r) {
    if (!isFunctionEntry(functionEntry(ctx, r))) continue;
    // Only function rows use up the skip count, as other rows were passed over above.
    if (skip-- > 0) continue;
    qualifiedFunctionName(ctx, r, buffer, capacity, nullptr);
    return stOk;
  }
  return stBadArg;
}

// ---------------------------------------------------------------------------
// Settings

void setTextBlockMarkers(EngineContext* ctx, const char* start, const char* end, bool display) {
  // One missing marker switches off both, so a start marker is never stored without an end marker.
  if (start == nullptr || end == nullptr || start[0] == 0 || end[0] == 0) {
    std::memset(ctx->textBlockStart, 0, sizeof ctx->textBlockStart);
    std::memset(ctx->textBlockEnd, 0, sizeof ctx->textBlockEnd);
  } else {
    copyMarker(ctx->textBlockStart, start);
    copyMarker(ctx->textBlockEnd, end);
  }
  ctx->textBlockDisplay = display ? 1 : 0;
}

int32_t setDisplaySettings(EngineContext* ctx, char mode, int32_t digits, char imaginaryUnit, bool loose,
                           int32_t extra, int32_t extraFlag) {
  ctx->displayMode = mode;
  ctx->displayDigits = digits;
  ctx->imaginaryUnit = imaginaryUnit;
  ctx->looseSpacing = loose ? 1 : 0;
  ctx->displayExtra = extra;
  // The stored form is 0 for on and -1 for off, not 1 and 0. getDisplaySettings turns it back, so
  // an extraFlag of 5 is stored as 0 and read as 1.
  ctx->displayExtraFlag = extraFlag != 0 ? 0 : -1;
  return ctx->displayExtraFlag;
}

void getDisplaySettings(EngineContext* ctx, char* mode, int32_t* digits, char* imaginaryUnit, bool* loose,
                        int32_t* extra, int32_t* extraFlag) {
  if (mode) *mode = ctx->displayMode;
  if (digits) *digits = ctx->displayDigits;
  if (imaginaryUnit) *imaginaryUnit = ctx->imaginaryUnit;
  if (loose) *loose = ctx->looseSpacing != 0;
  if (extra) *extra = ctx->displayExtra;
  if (extraFlag) *extraFlag = ctx->displayExtraFlag >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Named values

int32_t registerNamedValue(EngineContext* ctx, const char* name, int32_t value) {
  // Unwinding precedes the other checks, so it also happens for a value of 0 or a name that is
  // then refused.
  int32_t st = unwindFrames(ctx, 0);
  if (st != stOk) return st;
  if (value == 0) return stOk;
  if (name == nullptr || name[0] == 0) return stInit;
  // The registry lives in the base thread's DataStack area.
  if (ctx->currentThread != 0) return stInit;
  for (int32_t i = 0; i < ctx->namedValueCount; ++i)
    if (textEquals(ctx->namedValues[i].name, -1, name, -1, 0)) return stInit;

  const int32_t n = ctx->namedValueCount;
  uint64_t* registry = tableListStart(ctx) + tableListUnits(ctx->tableCount);
  uint64_t* oldBase = ctx->dataBase;
  // The new base is computed for n + 1 pairs, the existing ones and the one being added.
  uint64_t* newBase = dataBaseBehindRegistry(ctx, ctx->tableCount, n + 1);
  int64_t delta = newBase - oldBase;
  if (delta < 0) {  // never with a base where the registrations left it; keep the base
    delta = 0;
    newBase = oldBase;
  }
  // The end of the stack area stays where it is, so each unit the base moves up is one unit less
  // of capacity: 10000 units and a move of 2 leave 9998.
  const int64_t capacity = int64_t(ctx->dataCapacity) - delta;
  if (capacity <= kKeptDataUnits) return stInit;
  if (!dataRoom(ctx, delta, srMayFill)) return stDataOverflow;

  // The stacked values first (they lie above the registry), highest unit first.
  if (delta > 0) copyUnitsUp(newBase, oldBase, ctx->dataTop);
  auto* pairs = reinterpret_cast<NamedValue*>(registry);
  // The registry's place depends on the number of tables, so the old pairs may still lie where a
  // shorter table list put them. The two ranges can overlap, which is why memmove is used.
  if (ctx->namedValues != nullptr && ctx->namedValues != pairs)
    std::memmove(pairs, ctx->namedValues, sizeof(NamedValue) * size_t(n));
  pairs[n].name = name;
  pairs[n].value = value;
  ctx->namedValues = pairs;
  ctx->namedValueCount = n + 1;
  // dataTop counts units from the base, so it stays valid unchanged once the values have been
  // moved by the same distance.
  ctx->dataBase = newBase;
  ctx->dataCapacity = int32_t(capacity);
  return stOk;
}

int32_t lookupNamedValue(EngineContext* ctx, const char* name) {
  if (name == nullptr) return 0;
  // Texts are compared, not pointers, so the caller may pass its own copy of the name.
  for (int32_t i = 0; i < ctx->namedValueCount; ++i)
    if (textEquals(ctx->namedValues[i].name, -1, name, -1, 0)) return ctx->namedValues[i].value;
  return 0;
}
