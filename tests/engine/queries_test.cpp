// Engine queries for the host: function names and their qualified form, the
// listing of function rows, text-block markers, display settings and the
// named-value registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/queries.h"
#include "engine/stack.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

namespace {

// The string is built from the returned pointer and length together, so these tests check the
// reported length as well as the characters.
std::string nameText(EngineContext* c, int32_t index) {
  const char* chars = nullptr;
  int32_t length = -1;
  functionNameText(c, index, &chars, &length);
  return std::string(chars, size_t(length));
}

// Filling the buffer with 'X' first means a NUL at buffer[n] must have been written by the call.
// The buffer holds 64 bytes, so capacity may not exceed that. With capacity 0 not even a NUL fits,
// so the terminator checks are skipped.
std::string qualified(EngineContext* c, int32_t index, int32_t capacity, int32_t* length = nullptr) {
  char buffer[64];
  std::memset(buffer, 'X', sizeof buffer);
  int32_t n = -1;
  qualifiedFunctionName(c, index, buffer, capacity, &n);
  if (length) *length = n;
  if (capacity > 0) {
    EXPECT_EQ(buffer[n], 0) << "NUL right behind the text";
    EXPECT_LT(n, capacity);
  }
  return std::string(buffer, size_t(n));
}

// A function table with library 0, a library "lib", functions of both and
// a global.
struct NamedRows {
  // The block is declared before the context pointer because members are initialised in
  // declaration order and the pointer is read from the block.
  EngineBlock e{1 << 16};
  EngineContext* c = e.ctx;
  int32_t lib = -1, longLib = -1, plain = -1, inLib = -1, privateMethod = -1, baseMethod = -1, longLibFn = -1,
          global = -1;

  // Libraries go in first because the function rows below need their indices. The order of the
  // five function rows is also the order the listing test expects, so a new row here changes that
  // test's count and expected names.
  NamedRows() {
    EXPECT_EQ(addLibraryEntry(c, "lib", -1, true, &lib), 0);
    EXPECT_EQ(addLibraryEntry(c, "abcdefghij", -1, true, &longLib), 0);
    EXPECT_EQ(addFunctionEntry(c, "f", 1, nullptr, 0, 0, false, &plain), 0);
    EXPECT_EQ(addFunctionEntry(c, "g", 1, nullptr, 0, lib, false, &inLib), 0);
    // This is the one row added with the flag set to true. It shows up as the dot before the class
    // in "lib/.c::f".
    EXPECT_EQ(addFunctionEntry(c, "f", 1, "c", 1, lib, true, &privateMethod), 0);
    EXPECT_EQ(addFunctionEntry(c, "m", 1, "cls", 3, 0, false, &baseMethod), 0);
    EXPECT_EQ(addFunctionEntry(c, "f", 1, nullptr, 0, longLib, false, &longLibFn), 0);
    int32_t offset = 0;
    // The global row takes a pool offset instead of characters, so its name has to be pooled
    // first.
    EXPECT_EQ(poolName(c, "counter", 7, 32, &offset), 0);
    EXPECT_EQ(addGlobalEntry(c, offset, -1, &global), 0);
  }
};

TEST(FunctionNames, TextOfEveryKindOfRow) {
  NamedRows t;
  EXPECT_EQ(nameText(t.c, -1), "(none)");
  EXPECT_EQ(nameText(t.c, 0), "(base)");
  EXPECT_EQ(nameText(t.c, t.plain), "f");
  EXPECT_EQ(nameText(t.c, t.lib), "lib");
  EXPECT_EQ(nameText(t.c, t.global), "counter");
  // Rows are numbered from 0, so functionCount is the first index past the last row.
  EXPECT_EQ(nameText(t.c, t.c->functionCount), "(none)") << "a row that does not exist";
}

TEST(FunctionNames, QualifiedForms) {
  NamedRows t;
  struct Case {
    int32_t row;
    const char* text;
  } cases[] = {
      {t.privateMethod, "lib/.c::f"}, {t.plain, "f"}, {t.inLib, "lib/g"}, {t.baseMethod, "cls::m"}, {t.lib, "lib"},
      {t.global, "counter"},          {-1, "(none)"}, {0, "(base)"},
  };
  for (const Case& k : cases) {
    int32_t length = -1;
    EXPECT_EQ(qualified(t.c, k.row, 64, &length), k.text);
    EXPECT_EQ(length, int32_t(std::strlen(k.text)));
  }
}

TEST(FunctionNames, QualifiedNameCutToCapacity) {
  NamedRows t;
  // The library is cut so that "/" and the NUL still fit; nothing else does.
  EXPECT_EQ(qualified(t.c, t.longLibFn, 8), "abcdef/");
  // Library while pos + 2 < capacity, class while pos + 3 < capacity, "::"
  // as a pair, the name while pos + 1 < capacity.
  EXPECT_EQ(qualified(t.c, t.privateMethod, 10), "lib/.c::f");
  // With capacity 9, "lib/." takes 5 places, 'c' still fits because 5 + 3 < 9, and "::" brings the
  // position to 8. The name then fails 8 + 1 < 9, leaving 8 characters and the NUL.
  EXPECT_EQ(qualified(t.c, t.privateMethod, 9), "lib/.c::");
  EXPECT_EQ(qualified(t.c, t.privateMethod, 8), "lib/.::") << "the separator fits where the class does not";
  // 'c' and 'l' pass at positions 0 and 1, but 's' fails because 2 + 3 is not below 5. The
  // separator then fills positions 2 and 3, and the NUL takes the last byte.
  EXPECT_EQ(qualified(t.c, t.baseMethod, 5), "cl::");
  EXPECT_EQ(qualified(t.c, t.plain, 1), "");

  // Capacity 0 leaves no room even for the NUL, so the call must report length 0 and write nothing
  // to the buffer.
  char untouched[4] = {'X', 'X', 'X', 'X'};
  int32_t length = -1;
  qualifiedFunctionName(t.c, t.plain, untouched, 0, &length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(untouched[0], 'X');
}

TEST(FunctionNames, CountingAndListingFunctionRows) {
  NamedRows t;
  // Only the five function rows count; the base row, the two libraries and the global are left
  // out.
  EXPECT_EQ(countFunctionEntries(t.c), 5);
  char buffer[32];
  const char* expected[] = {"f", "lib/g", "lib/.c::f", "cls::m", "abcdefghij/f"};
  // The listing index starts at -1, so five rows span -1 to 3 and n + 1 selects the expected text.
  // Both neighbours of that range, -2 and 4, are refused below.
  for (int32_t n = -1; n < 4; ++n) {
    ASSERT_EQ(functionNameAt(t.c, n, buffer, sizeof buffer), 0) << n;
    EXPECT_STREQ(buffer, expected[n + 1]) << n;
  }
  EXPECT_EQ(functionNameAt(t.c, 4, buffer, sizeof buffer), stBadArg);
  EXPECT_EQ(functionNameAt(t.c, -2, buffer, sizeof buffer), stBadArg);
  // Index 0 is "lib/g". With capacity 4 the library part stops after "li", since 2 + 2 is not
  // below 4, and the slash takes the last place before the NUL.
  ASSERT_EQ(functionNameAt(t.c, 0, buffer, 4), 0);
  EXPECT_STREQ(buffer, "li/") << "capacity - 1 characters for the text";
}

TEST(EngineSettings, TextBlockMarkers) {
  EngineBlock e(1 << 16);
  EngineContext* c = e.ctx;
  setTextBlockMarkers(c, "<<<", "verylongmarker", true);
  EXPECT_STREQ(c->textBlockStart, "<<<");
  EXPECT_STREQ(c->textBlockEnd, "verylon");
  EXPECT_EQ(c->textBlockDisplay, 1);

  // One missing marker, whether null or empty, is enough to clear both.
  const char* offs[][2] = {{nullptr, ">>>"}, {"<<<", ""}, {"", ""}};
  for (auto& off : offs) {
    // Valid markers and a cleared flag are set before each case, so the empty markers and the set
    // flag checked below can only come from the second call.
    setTextBlockMarkers(c, "<<<", ">>>", false);
    setTextBlockMarkers(c, off[0], off[1], true);
    EXPECT_STREQ(c->textBlockStart, "");
    EXPECT_STREQ(c->textBlockEnd, "");
    EXPECT_EQ(c->textBlockDisplay, 1) << "the flag is set even when the markers go";
  }
}

TEST(EngineSettings, DisplaySettingsAndTheirFlag) {
  EngineBlock e(1 << 16);
  EngineContext* c = e.ctx;
  // The starting values differ from the expected defaults, so a getter that skipped an output
  // would be noticed.
  char mode = 0, unit = 0;
  int32_t digits = 0, extra = 0, flag = -5;
  bool loose = true;
  getDisplaySettings(c, &mode, &digits, &unit, &loose, &extra, &flag);
  EXPECT_EQ(mode, 'g');
  EXPECT_EQ(digits, 4);
  EXPECT_EQ(unit, 'j');
  EXPECT_FALSE(loose);
  EXPECT_EQ(extra, 24);
  EXPECT_EQ(flag, 0) << "the initial -1 reads as 0";

  // Any nonzero flag is meant to act as "on": 7 is stored as 0 and read back as 1. The return
  // value matches the stored field, so the -1 returned further down for flag 0 is not an error
  // code.
  EXPECT_EQ(setDisplaySettings(c, 'e', 10, 'i', true, 30, 7), 0);
  getDisplaySettings(c, &mode, &digits, &unit, &loose, &extra, &flag);
  EXPECT_EQ(mode, 'e');
  EXPECT_EQ(digits, 10);
  EXPECT_EQ(unit, 'i');
  EXPECT_TRUE(loose);
  EXPECT_EQ(extra, 30);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(c->displayExtraFlag, 0);

  EXPECT_EQ(setDisplaySettings(c, 'g', 4, 'j', false, 24, 0), -1);
  EXPECT_EQ(c->displayExtraFlag, -1);
  // Callers may pass null for outputs they do not need; here only the flag is requested.
  getDisplaySettings(c, nullptr, nullptr, nullptr, nullptr, nullptr, &flag);
  EXPECT_EQ(flag, 0);
}

// ---------------------------------------------------------------------------
// Named values

TEST(NamedValues, RegisterAndLookUp) {
  EngineBlock e(1 << 16);
  EngineContext* c = e.ctx;
  EXPECT_EQ(lookupNamedValue(c, "alpha"), 0) << "never registered";
  EXPECT_EQ(registerNamedValue(c, "alpha", 7), 0);
  EXPECT_EQ(registerNamedValue(c, "beta", -3), 0);
  EXPECT_EQ(lookupNamedValue(c, "alpha"), 7);
  EXPECT_EQ(lookupNamedValue(c, "beta"), -3);
  EXPECT_EQ(lookupNamedValue(c, "Alpha"), 0) << "case is kept";
  EXPECT_EQ(lookupNamedValue(c, "alph"), 0);
  EXPECT_EQ(lookupNamedValue(c, nullptr), 0);

  // Base and capacity are recorded after the two successful registrations. The refused and no-op
  // calls below must leave both unchanged, along with the count of 2.
  uint64_t* base = c->dataBase;
  const int32_t capacity = c->dataCapacity;
  EXPECT_EQ(registerNamedValue(c, "alpha", 9), stInit) << "a name already registered";
  // A lookup returns 0 for an unknown name, so a stored 0 would look the same as no entry. The
  // call therefore succeeds without adding a pair.
  EXPECT_EQ(registerNamedValue(c, "zero", 0), 0) << "0 registers nothing";
  EXPECT_EQ(registerNamedValue(c, "", 5), stInit);
  EXPECT_EQ(registerNamedValue(c, nullptr, 5), stInit);
  EXPECT_EQ(c->namedValueCount, 2);
  EXPECT_EQ(c->dataBase, base);
  EXPECT_EQ(c->dataCapacity, capacity);
  EXPECT_EQ(lookupNamedValue(c, "alpha"), 7);
}

// The registry lowers the DataStack base; values already on the stack move
// up with it, and table registrations later move the registry along.
TEST(NamedValues, StackedValuesAndTableListMoveWithTheRegistry) {
  EngineBlock e(1 << 16);
  EngineContext* c = e.ctx;
  ASSERT_EQ(pushRealScalar(c, 1.5), 0);
  ASSERT_EQ(pushRealScalar(c, -2.25), 0);
  ASSERT_EQ(pushRealScalar(c, 1e300), 0);
  // This is the base before any registration. Each registration raises the base and shrinks the
  // capacity by the same amount, so the end of the area stays at a fixed distance from here.
  uint64_t* const start = c->dataBase;
  const int64_t areaEnd = (c->dataBase + c->dataCapacity) - start;

  for (int i = 0; i < 5; ++i) {
    static const char* const names[] = {"a", "b", "c", "d", "e"};
    ASSERT_EQ(registerNamedValue(c, names[i], 10 + i), 0);
    EXPECT_EQ(topScalars(c, 3), (std::vector<double>{1.5, -2.25, 1e300})) << i;
    EXPECT_EQ(c->dataBase, dataBaseBehindRegistry(c, 0, i + 1));
    EXPECT_EQ((c->dataBase + c->dataCapacity) - start, areaEnd) << "the area's end stays";
  }
  // The pairs lie between the list's place and the base.
  EXPECT_GT(reinterpret_cast<uint64_t*>(c->namedValues), start);
  EXPECT_LT(reinterpret_cast<uint64_t*>(c->namedValues + c->namedValueCount), c->dataBase);

  // The host is created only now, so its table registration has to move five existing pairs and
  // three stacked values to make room at the start of the area.
  TestHost host(c);
  EXPECT_EQ(topScalars(c, 3), (std::vector<double>{1.5, -2.25, 1e300}));
  EXPECT_EQ(reinterpret_cast<uint64_t*>(c->tables), start) << "the list keeps the area's start";
  for (int i = 0; i < 5; ++i) {
    static const char* const names[] = {"a", "b", "c", "d", "e"};
    EXPECT_EQ(lookupNamedValue(c, names[i]), 10 + i);
  }
  ASSERT_EQ(registerNamedValue(c, "f", 99), 0);
  EXPECT_EQ(lookupNamedValue(c, "f"), 99);
  // One table and six pairs now lie below the base, compared with no table and i + 1 pairs in the
  // loop above.
  EXPECT_EQ(c->dataBase, dataBaseBehindRegistry(c, 1, 6));
  EXPECT_EQ(topScalars(c, 3), (std::vector<double>{1.5, -2.25, 1e300}));
}

TEST(NamedValues, RefusedWhenTheDataStackIsTooSmall) {
  EngineBlock e(kMinimumAreaBytes);  // 96 data units
  EngineContext* c = e.ctx;
  const int32_t capacity = c->dataCapacity;
  // A refusal must leave nothing half done: capacity, count and the registry pointer all keep
  // their earlier values.
  EXPECT_EQ(registerNamedValue(c, "a", 1), stInit);
  EXPECT_EQ(c->dataCapacity, capacity);
  EXPECT_EQ(c->namedValueCount, 0);
  EXPECT_EQ(c->namedValues, nullptr);
}

TEST(NamedValues, FramesAreUnwoundFirst) {
  EngineBlock e(1 << 16);
  EngineContext* c = e.ctx;
  initBaseWorkspace(c);
  ASSERT_EQ(callUserFunction(c, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  // Without an active call frame, the final check for index 0 would pass even if registration
  // unwound nothing.
  ASSERT_GT(c->frameIndex, 0);
  ASSERT_EQ(registerNamedValue(c, "a", 1), 0);
  EXPECT_EQ(c->frameIndex, 0) << "back in the base workspace";
}

}  // namespace
