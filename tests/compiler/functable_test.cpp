// The function table and the code area: registering rows, use lists, growth
// and uncompiling (with the refusal while code of the range is in use),
// lookups and the names of error locations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "tests/compiler/library_fixture.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Exercises the engine's function table and the 16-bit word code area behind it, through one small
// engine block built afresh for each test. Rows come from fn and lib, which return the row index,
// and code comes from place, which writes marker words at codeEnd and stores their offset in the
// row's word2. Tests then grow, uncompile or look up, and read word2, codeEnd and the markers back
// to see what moved. Register rows before keeping an offset: adding a function row can grow the
// table, which shifts the code behind it. The later tests replace place with the real compiler,
// fed from sources in memory.
struct FunctionTableTest : ::testing::Test {
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;

  // A null cls registers a plain function with class length 0. The EXPECT only records a failure,
  // so a refused call still returns, normally with index at -1.
  int32_t fn(const char* name, int32_t library = 0, const char* cls = nullptr, bool priv = false) {
    int32_t index = -1;
    EXPECT_EQ(addFunctionEntry(c, name, int32_t(std::strlen(name)), cls, cls ? int32_t(std::strlen(cls)) : 0,
                               library, priv, &index),
              0);
    return index;
  }
  int32_t lib(const char* name) {
    int32_t index = -1;
    EXPECT_EQ(addLibraryEntry(c, name, -1, true, &index), 0);
    return index;
  }
  // A stand-in compiled block of `words` words for a function row, at the
  // code end, filled with a marker.
  int32_t place(int32_t row, int32_t words, uint16_t marker) {
    // Blocks start on a multiple of 4 words, but a use list can leave codeEnd anywhere, so the
    // start is rounded up first: 25 becomes 28.
    c->codeEnd = (c->codeEnd + 3) & ~3;
    const int32_t at = c->codeEnd;
    // Word i holds marker + i, so a test can tell which word of which block it finds after a move:
    // place(f, 6, 100) leaves 105 in word 5.
    for (int32_t i = 0; i < words; ++i) c->codeArea[at + i] = uint16_t(marker + i);
    functionEntry(c, row)->word2 = at;
    // The length is rounded up as well, so a block of 6 words takes up 8. The tests that compute
    // shifts count on this rounded size.
    c->codeEnd = at + ((words + 3) & ~3);
    return at;
  }
  std::string name(int32_t offset) {
    int32_t n = 0;
    // A null result is turned into an empty string, so a bad offset shows up as a failed
    // comparison and not as a crash.
    const char* t = pooledNameText(c, offset, &n);
    return t ? std::string(t, size_t(n)) : std::string();
  }
  std::vector<int16_t> useList(int32_t library) {
    int32_t cap = 0;
    const int16_t* l = libraryUseList(c, library, &cap);
    std::vector<int16_t> v;
    // Word 0 of the list is not an entry; the library rows start at word 1 and end at the first
    // negative word or at the capacity. A library without a list gives a null pointer and so an
    // empty vector.
    for (int32_t i = 0; l && i < cap && l[1 + i] >= 0; ++i) v.push_back(l[1 + i]);
    return v;
  }
};

TEST_F(FunctionTableTest, FreshTableHoldsLibraryZeroOnly) {
  EXPECT_EQ(c->functionCount, 1);
  // A row is four 32-bit fields, which is 8 code words, so code starts right behind the full
  // capacity of the table and not behind the rows in use.
  EXPECT_EQ(c->codeEnd, 8 * c->functionCapacity);
  const FunctionTableEntry* r0 = functionEntry(c, 0);
  ASSERT_NE(r0, nullptr);
  EXPECT_TRUE(isLibraryEntry(r0));
  EXPECT_EQ(r0->word1, 0);
  EXPECT_EQ(functionEntry(c, 1), nullptr);
  EXPECT_EQ(functionEntry(c, -1), nullptr);
  // One word is held back from the free count.
  EXPECT_EQ(functionTableFreeWords(c), c->codeWords - c->codeEnd - 1);
}

TEST_F(FunctionTableTest, FunctionRowsAreFoundByNameClassAndLibrary) {
  const int32_t a = lib("mylib");
  const int32_t f = fn("f", a);
  const FunctionTableEntry* row = functionEntry(c, f);
  EXPECT_EQ(name(row->kind), "f");
  EXPECT_EQ(entryLibrary(row), a);
  EXPECT_FALSE(entryIsPrivate(row));
  EXPECT_EQ(row->word2, kCompilePending);
  EXPECT_EQ(row->word3, 0);

  // The same triple is the same row; only the private bit follows the call.
  EXPECT_EQ(fn("f", a, nullptr, true), f);
  // Library and private mark are read from the same row, so setting the mark must leave
  // entryLibrary unchanged, as the next check shows.
  EXPECT_TRUE(entryIsPrivate(functionEntry(c, f)));
  EXPECT_EQ(entryLibrary(functionEntry(c, f)), a);
  EXPECT_EQ(fn("f", a), f);
  EXPECT_FALSE(entryIsPrivate(functionEntry(c, f)));

  // A method f of a class, and f of another library, are rows of their own.
  const int32_t m = fn("f", a, "poly");
  const int32_t g = fn("f", 0);
  EXPECT_NE(m, f);
  EXPECT_NE(g, f);
  // For a method, word3 holds the pooled class name; the plain function above has 0 there.
  EXPECT_EQ(name(functionEntry(c, m)->word3), "poly");
  // Row 0, mylib, f, the method and the f of library 0 make five; the repeated calls for f added
  // nothing.
  EXPECT_EQ(c->functionCount, 5);
}

TEST_F(FunctionTableTest, NamesAreCheckedWhenPooled) {
  int32_t index = -1;
  const std::string longName(33, 'x');
  // The limit is 32 characters: 33 are refused here and exactly 32 pass below. The class name is
  // held to the same limit.
  EXPECT_EQ(addFunctionEntry(c, longName.data(), 33, nullptr, 0, 0, false, &index), stNameTooLong);
  EXPECT_EQ(addFunctionEntry(c, "", 0, nullptr, 0, 0, false, &index), stNullName);
  EXPECT_EQ(addFunctionEntry(c, "f", 1, longName.data(), 33, 0, false, &index), stNameTooLong);
  const std::string exact(32, 'y');
  EXPECT_EQ(addFunctionEntry(c, exact.data(), 32, nullptr, 0, 0, false, &index), 0);
}

TEST_F(FunctionTableTest, LibraryNamesAreTheirLeadingIdentifier) {
  int32_t a = -1, b = -1, p = -1;
  // A length of -1 means the text runs to its terminator. The name stops at the dot, so
  // "signal.orl" and "signal" lead to one row.
  EXPECT_EQ(addLibraryEntry(c, "signal.orl", -1, true, &a), 0);
  EXPECT_EQ(name(functionEntry(c, a)->word1), "signal");
  EXPECT_EQ(functionEntry(c, a)->word2, 0);
  // The fourth argument decides whether a new row starts with word2 at 0 or at kLoadPending, as
  // the "pending" row below shows. Here the row already exists and is simply returned.
  EXPECT_EQ(addLibraryEntry(c, "signal", 6, false, &b), 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(addLibraryEntry(c, "pending lib", 11, false, &p), 0);
  EXPECT_EQ(name(functionEntry(c, p)->word1), "pending");
  EXPECT_EQ(functionEntry(c, p)->word2, kLoadPending);
  EXPECT_EQ(findLibraryEntry(c, functionEntry(c, p)->word1), p);
  // Row 0 has 0 as its name offset, so looking up offset 0 finds it.
  EXPECT_EQ(findLibraryEntry(c, 0), 0);
  // Nothing comes before the dot, so the leading identifier is empty and is refused like an empty
  // function name.
  EXPECT_EQ(addLibraryEntry(c, ".orl", -1, true, &p), stNullName);
}

TEST_F(FunctionTableTest, GlobalRowsPerNameAndOwner) {
  int32_t v = 0;
  ASSERT_EQ(poolName(c, "v", 1, 32, &v), 0);
  int32_t g = -1, g2 = -1, p = -1;
  // A global row is identified by its name together with its owner, which is kept in word3. Asking
  // for the same pair again returns the same row, while owner 7 gets a row of its own.
  ASSERT_EQ(addGlobalEntry(c, v, kGlobalScope, &g), 0);
  ASSERT_EQ(addGlobalEntry(c, v, kGlobalScope, &g2), 0);
  ASSERT_EQ(addGlobalEntry(c, v, 7, &p), 0);
  EXPECT_EQ(g, g2);
  EXPECT_NE(p, g);
  const FunctionTableEntry* row = functionEntry(c, p);
  EXPECT_TRUE(isGlobalEntry(row));
  EXPECT_EQ(row->word1, v);
  EXPECT_EQ(row->word2, -1);
  EXPECT_EQ(row->word3, 7);
  // The variable opcodes see the same rows.
  EXPECT_EQ(functionTableRow(c, g), reinterpret_cast<int32_t*>(functionEntry(c, g)));
}

TEST_F(FunctionTableTest, LibraryTableDoesNotGrowButFunctionsDo) {
  const int32_t capacity = c->functionCapacity;
  // Starting at functionCount fills exactly the rows still free, so the table is full without
  // having grown.
  for (int32_t i = c->functionCount; i < capacity; ++i) lib(("l" + std::to_string(i)).c_str());
  ASSERT_EQ(c->functionCount, capacity);
  int32_t index = -1;
  EXPECT_EQ(addLibraryEntry(c, "onemore", -1, true, &index), stTooManyUserFun);
  EXPECT_EQ(c->functionCapacity, capacity);
  EXPECT_EQ(addFunctionEntry(c, "f", 1, nullptr, 0, 0, false, &index), 0);
  EXPECT_GT(c->functionCapacity, capacity);
  // The new function gets the first row past the old capacity, which also shows that the refused
  // library left no row behind.
  EXPECT_EQ(index, capacity);
}

TEST_F(FunctionTableTest, GrowingMovesCodeAndItsOffsets) {
  const int32_t a = lib("a");
  const int32_t f = fn("f", a);
  const int32_t g = fn("g", a);
  // f takes 8 words and g, with 5 words, takes another 8. The use list added next lies behind
  // both, so the growth has to carry two blocks and a list.
  const int32_t at = place(f, 6, 100);
  place(g, 5, 200);
  ASSERT_EQ(addToUseList(c, a, 0), 0);
  int32_t v = 0;
  ASSERT_EQ(poolName(c, "v", 1, 32, &v), 0);
  int32_t gl = -1;
  ASSERT_EQ(addGlobalEntry(c, v, kGlobalScope, &gl), 0);
  functionEntry(c, gl)->word2 = 40;  // a heap index, never a code offset
  // A library row's word2 is the offset of its use list, so it must shift with the code just as a
  // function's word2 does.
  const int32_t useAt = functionEntry(c, a)->word2;

  const int32_t capacity = c->functionCapacity;
  const int32_t end = c->codeEnd;
  // The free space has to be read before growing, because the number of rows added is derived from
  // it.
  const int32_t freeWords = functionTableFreeWords(c);
  ASSERT_EQ(growFunctionTable(c), 0);
  // One row is added for every 256 free words, but at least two: 10000 free words give 39 rows,
  // and the code then moves up by 8 * 39 = 312 words.
  const int32_t added = std::max(freeWords / 256, 2);
  EXPECT_EQ(c->functionCapacity, capacity + added);
  EXPECT_EQ(c->codeEnd, end + 8 * added);
  EXPECT_EQ(functionEntry(c, f)->word2, at + 8 * added);
  EXPECT_EQ(functionEntry(c, a)->word2, useAt + 8 * added);
  EXPECT_EQ(functionEntry(c, gl)->word2, 40);
  EXPECT_EQ(c->codeArea[functionEntry(c, f)->word2 + 5], 105);
  EXPECT_EQ(c->codeArea[functionEntry(c, g)->word2], 200);
  EXPECT_EQ(useList(a), std::vector<int16_t>{0});
}

TEST_F(FunctionTableTest, GrowingIsRefusedWhileCodeRuns) {
  const int32_t f = fn("f");
  const int32_t at = place(f, 8, 1);
  const int32_t capacity = c->functionCapacity;

  // The command line's code runs (on the data stack): nothing moves.
  c->pc.kind = crStack;
  c->pc.offset = 0;
  EXPECT_EQ(growFunctionTable(c), stTooManyUserFun);
  EXPECT_EQ(c->functionCapacity, capacity);

  // A frame that returns into compiled code while no code position is active.
  c->pc = CodePosition{};
  initBaseWorkspace(c);
  // Code positions count bytes while word2 counts words, hence the factor 2: this return position
  // is the third word of f's block.
  const CodePosition back{crFunctionTable, 0, {}, 2 * (at + 2)};
  ASSERT_EQ(callUserFunction(c, &back, nullptr, 0, 0, 0, 0, false, false, false), 0);
  // The error code tells the cases apart: a running position gives stTooManyUserFun, a frame that
  // returns into the code area gives stBadContext.
  EXPECT_EQ(growFunctionTable(c), stBadContext);
  EXPECT_EQ(c->functionCapacity, capacity);
  EXPECT_EQ(functionEntry(c, f)->word2, at);

  // No room for two rows.
  unwindFrames(c, 0);
  // This leaves codeEnd 10 words below the limit formed with the name pool's fill, while the
  // smallest growth of two rows needs 16 words.
  c->codeEnd = c->codeWords + c->namePoolFill / 2 - 10;
  EXPECT_EQ(growFunctionTable(c), stTooManyUserFun);
}

TEST_F(FunctionTableTest, UncompilingTheOnlyBlockRestoresTheCodeEnd) {
  const int32_t f = fn("f");
  const int32_t end = c->codeEnd;
  const int32_t at = place(f, 7, 1);
  EXPECT_EQ(uncompileFunction(c, f), 0);
  EXPECT_EQ(functionEntry(c, f)->word2, 0);
  EXPECT_EQ(c->codeEnd, at);
  // No rounding gap arises, since the code starts at a multiple of 8 words. The 7 words of f took
  // up 8, and the whole rounded block is given back.
  EXPECT_EQ(at, end);
  // Not compiled, no function, out of range: nothing to do.
  EXPECT_EQ(uncompileFunction(c, f), 0);
  EXPECT_EQ(uncompileFunction(c, 0), 0);
  EXPECT_EQ(uncompileFunction(c, 99), 0);
  EXPECT_EQ(c->codeEnd, at);
}

TEST_F(FunctionTableTest, UncompilingMovesWhatFollows) {
  const int32_t a = lib("a");
  const int32_t f = fn("f", a);
  const int32_t g = fn("g", a);
  const int32_t at = place(f, 6, 100);
  ASSERT_EQ(addToUseList(c, a, 0), 0);  // the use list follows f's block
  const int32_t useAt = functionEntry(c, a)->word2;
  // The 6 words of f are rounded up to 8, and the list begins directly behind them. With its 17
  // words it ends at at + 25, so g's block starts at at + 28.
  EXPECT_EQ(useAt, at + 8);
  place(g, 4, 300);
  const int32_t gAt = functionEntry(c, g)->word2;
  const int32_t end = c->codeEnd;

  EXPECT_EQ(uncompileFunction(c, f), 0);
  EXPECT_EQ(functionEntry(c, a)->word2, at);
  // The list and g's block both move down by f's 8 rounded words. That is a multiple of 4, so g
  // stays aligned.
  EXPECT_EQ(functionEntry(c, g)->word2, gAt - 8);
  EXPECT_EQ(c->codeEnd, end - 8);
  EXPECT_EQ(useList(a), std::vector<int16_t>{0});
  EXPECT_EQ(c->codeArea[functionEntry(c, g)->word2 + 3], 303);
}

TEST_F(FunctionTableTest, UncompilingKeepsBlocksAlignedAfterAnAbandonedUseList) {
  // f, then the use lists of a and b (17 words each), then g. a's list then
  // fills up and is copied to the code end, its old place abandoned: the gap
  // between f and b's list is 21 words, and g must still move by a multiple
  // of 4 words so that its 8-byte operands stay aligned.
  const int32_t a = lib("a");
  const int32_t b = lib("b");
  std::vector<int32_t> used;
  for (int32_t i = 0; i < 17; ++i) used.push_back(lib(("u" + std::to_string(i)).c_str()));
  const int32_t f = fn("f", a);
  const int32_t g = fn("g", a);
  // Offsets are taken only now that the rows exist, because a growth of the table would shift
  // them.
  const int32_t fAt = place(f, 4, 1);
  ASSERT_EQ(addToUseList(c, a, used[0]), 0);
  ASSERT_EQ(addToUseList(c, b, used[0]), 0);
  // The 4 words of f and the 17 words of a's list come before it. Lists are not aligned, so b's
  // list starts at an odd offset.
  EXPECT_EQ(functionEntry(c, b)->word2, fAt + 21);
  place(g, 4, 50);
  // used[0] is already in the list, so these 16 bring it to 17 entries, one more than its capacity
  // of 16. The last call is the one that makes the copy.
  for (int32_t i = 1; i < 17; ++i) ASSERT_EQ(addToUseList(c, a, used[size_t(i)]), 0);
  // Confirms the set-up: a's list now lies behind g, so nothing refers to its old 17 words between
  // f and b's list.
  EXPECT_GT(functionEntry(c, a)->word2, functionEntry(c, g)->word2);

  EXPECT_EQ(uncompileFunction(c, f), 0);
  EXPECT_EQ(functionEntry(c, g)->word2 % 4, 0);
  EXPECT_EQ(c->codeArea[functionEntry(c, g)->word2 + 3], 53);
  EXPECT_EQ(useList(b), std::vector<int16_t>{int16_t(used[0])});
  EXPECT_EQ(useList(a).size(), 17u);
  EXPECT_EQ(useList(a).back(), used[16]);
}

TEST_F(FunctionTableTest, UncompilingIsRefusedForCodeInUse) {
  const int32_t f = fn("f");
  const int32_t g = fn("g");
  const int32_t fAt = place(f, 8, 1);
  const int32_t gAt = place(g, 8, 100);
  const int32_t end = c->codeEnd;
  initBaseWorkspace(c);

  // The running position inside g: g, and f before it, cannot go.
  c->pc = CodePosition{crFunctionTable, 0, {}, 2 * (gAt + 1)};
  EXPECT_EQ(uncompileFunction(c, g), stBadContext);
  // No position lies in f itself, but removing f would move g's block down under the running
  // position.
  EXPECT_EQ(uncompileFunction(c, f), stBadContext);
  EXPECT_EQ(functionEntry(c, f)->word2, fAt);
  EXPECT_EQ(c->codeEnd, end);

  // A debugger stop in f: f cannot go, g (behind it) can.
  c->pc = CodePosition{};
  // The frame is pushed without a return position, so the resume fields written next are the only
  // thing that ties it to the code area.
  ASSERT_EQ(callUserFunction(c, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  currentFrame(c)->resumeKind = crFunctionTable;
  currentFrame(c)->resumeOffset = 2 * (fAt + 3);
  EXPECT_EQ(uncompileFunction(c, f), stBadContext);
  // Nothing lies behind g and the stop is before it, so removing g moves no code in use.
  EXPECT_EQ(uncompileFunction(c, g), 0);
  EXPECT_EQ(c->codeEnd, gAt);

  // A catch position in f.
  currentFrame(c)->resumeKind = 0;
  currentFrame(c)->catchKind = crFunctionTable;
  // The catch position is the very first byte of f's block, so the start of the range counts as
  // being in use.
  currentFrame(c)->catchOffset = 2 * fAt;
  EXPECT_EQ(uncompileFunction(c, f), stBadContext);
  // With both the resume and the catch kind at 0 the frame no longer refers to the code area, and
  // the same call succeeds.
  currentFrame(c)->catchKind = 0;
  EXPECT_EQ(uncompileFunction(c, f), 0);
}

TEST_F(FunctionTableTest, UseListsKeepTheNewestLast) {
  const int32_t me = lib("me");
  const int32_t a = lib("a");
  const int32_t b = lib("b");
  // A library has no list until the first library is added to it.
  EXPECT_EQ(libraryUseList(c, me, nullptr), nullptr);
  ASSERT_EQ(addToUseList(c, me, a), 0);
  ASSERT_EQ(addToUseList(c, me, b), 0);
  EXPECT_EQ(useList(me), (std::vector<int16_t>{int16_t(a), int16_t(b)}));
  // Adding a library that is already listed moves it to the end and makes no second entry. The
  // order matters because lookups prefer the newest.
  ASSERT_EQ(addToUseList(c, me, a), 0);
  EXPECT_EQ(useList(me), (std::vector<int16_t>{int16_t(b), int16_t(a)}));
  int32_t cap = 0;
  libraryUseList(c, me, &cap);
  EXPECT_EQ(cap, 16);
  // Row 99 does not exist; a bad row is refused both as the library being added and as the owner
  // of the list.
  EXPECT_EQ(addToUseList(c, me, 99), stBadLibName);
  EXPECT_EQ(addToUseList(c, 99, a), stBadLibName);

  // Full: a list at the code end grows in place, to twice its count.
  std::vector<int16_t> expect{int16_t(b), int16_t(a)};
  // Two entries are there already, so 14 more fill the capacity of 16 exactly, and the next one
  // has to enlarge the list.
  for (int32_t i = 0; i < 14; ++i) {
    const int32_t l = lib(("x" + std::to_string(i)).c_str());
    ASSERT_EQ(addToUseList(c, me, l), 0);
    expect.push_back(int16_t(l));
  }
  const int32_t at = functionEntry(c, me)->word2;
  const int32_t extra = lib("extra");
  ASSERT_EQ(addToUseList(c, me, extra), 0);
  expect.push_back(int16_t(extra));
  // Nothing lies behind the list, so it can be extended where it is and keeps its offset.
  EXPECT_EQ(functionEntry(c, me)->word2, at);
  libraryUseList(c, me, &cap);
  EXPECT_EQ(cap, 32);
  EXPECT_EQ(useList(me), expect);
}

TEST_F(FunctionTableTest, FullUseListNotAtTheEndIsCopied) {
  const int32_t me = lib("me");
  std::vector<int16_t> expect;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t l = lib(("x" + std::to_string(i)).c_str());
    ASSERT_EQ(addToUseList(c, me, l), 0);
    expect.push_back(int16_t(l));
  }
  const int32_t f = fn("f");
  place(f, 4, 1);  // code behind the list
  // Read only after f's row exists, so that a growth of the table could not be mistaken for the
  // copy.
  const int32_t old = functionEntry(c, me)->word2;
  const int32_t extra = lib("extra");
  ASSERT_EQ(addToUseList(c, me, extra), 0);
  expect.push_back(int16_t(extra));
  EXPECT_GT(functionEntry(c, me)->word2, old);
  EXPECT_EQ(useList(me), expect);

  // Full again and no room left: codeOverflow, nothing changed.
  for (int32_t i = 17; i < 32; ++i) ASSERT_EQ(addToUseList(c, me, lib(("y" + std::to_string(i)).c_str())), 0);
  // Only 20 words are left below the limit. Doubling a list of 32 entries needs at least 32 more
  // words, so it cannot fit.
  c->codeEnd = c->codeWords + c->namePoolFill / 2 - 20;
  const std::vector<int16_t> before = useList(me);
  ASSERT_EQ(before.size(), 32u);
  // Library 0 is not in the list yet, so this call needs a new place and cannot be met by
  // reordering.
  EXPECT_EQ(addToUseList(c, me, 0), stCodeOverflow);
  EXPECT_EQ(useList(me), before);
}

TEST_F(FunctionTableTest, LookupsFollowUseListsAndPrivacy) {
  const int32_t app = lib("app");
  const int32_t util = lib("util");
  const int32_t more = lib("more");
  const int32_t helper = fn("helper", util);
  const int32_t hidden = fn("hidden", util, nullptr, true);
  const int32_t newer = fn("helper", more);
  ASSERT_EQ(addToUseList(c, app, util), 0);

  // The flag after the library row says whether its use list is searched too. With false, as in
  // the next line, only app itself is searched and helper is not found.
  EXPECT_EQ(findUserFunction(c, "helper", 6, nullptr, 0, app, true, nullptr), helper);
  EXPECT_EQ(findUserFunction(c, "helper", 6, nullptr, 0, app, false, nullptr), -1);
  // A private function is hidden from a library that merely uses util, but it is found when util
  // itself is the starting point.
  EXPECT_EQ(findUserFunction(c, "hidden", 6, nullptr, 0, app, true, nullptr), -1);
  EXPECT_EQ(findUserFunction(c, "hidden", 6, nullptr, 0, util, true, nullptr), hidden);
  // The newest library of the list wins; the lists are not transitive.
  ASSERT_EQ(addToUseList(c, app, more), 0);
  EXPECT_EQ(findUserFunction(c, "helper", 6, nullptr, 0, app, true, nullptr), newer);
  const int32_t deep = lib("deep");
  fn("deepfn", deep);
  ASSERT_EQ(addToUseList(c, util, deep), 0);
  // app uses util and util uses deep, yet the search from app stops at util.
  EXPECT_EQ(findUserFunction(c, "deepfn", 6, nullptr, 0, app, true, nullptr), -1);
  // The name is its leading identifier; names never pooled match nothing.
  EXPECT_EQ(findUserFunction(c, "helper(1)", 9, nullptr, 0, more, false, nullptr), newer);
  EXPECT_EQ(findUserFunction(c, "nosuchname", 10, nullptr, 0, app, true, nullptr), -1);
}

TEST_F(FunctionTableTest, LookupsOfMethodsAndConstructors) {
  const int32_t l = lib("shapes");
  const int32_t plain = fn("area", l);
  const int32_t method = fn("area", l, "circle");
  // A constructor is a row whose function name and class name are the same.
  const int32_t ctor = fn("circle", l, "circle");
  int32_t cls = -1;
  EXPECT_EQ(findUserFunction(c, "area", 4, nullptr, 0, l, false, &cls), plain);
  // The last argument receives the class name offset of the row found, and 0 means that it has no
  // class.
  EXPECT_EQ(cls, 0);
  EXPECT_EQ(findUserFunction(c, "area", 4, "circle", 6, l, false, &cls), method);
  EXPECT_EQ(name(cls), "circle");
  EXPECT_EQ(findUserFunction(c, "area", 4, "square", 6, l, false, nullptr), -1);
  // A constructor matches whatever class is asked, and no class at all.
  EXPECT_EQ(findUserFunction(c, "circle", 6, "circle", 6, l, false, nullptr), ctor);
  EXPECT_EQ(findUserFunction(c, "circle", 6, nullptr, 0, l, false, nullptr), ctor);
  // Any class.
  EXPECT_EQ(findUserFunction(c, "area", 4, nullptr, -1, l, false, nullptr), plain);
  EXPECT_EQ(findFunctionAnyClass(c, "area", 4), plain);
  EXPECT_EQ(findFunctionAnyClass(c, "volume", 6), -1);

  EXPECT_EQ(findQualifiedFunction(c, "circle::area", -1, l), method);
  EXPECT_EQ(findQualifiedFunction(c, "area", -1, l), plain);
  // A class and a name must be joined by exactly two colons. Malformed text has its own result, so
  // a caller can tell it from a well-formed name that is not found, which gives -1.
  EXPECT_EQ(findQualifiedFunction(c, "circle:area", -1, l), kMalformedFunctionName);
  EXPECT_EQ(findQualifiedFunction(c, "area:", -1, l), kMalformedFunctionName);
  EXPECT_EQ(findQualifiedFunction(c, "square::area", -1, l), -1);
}

TEST_F(FunctionTableTest, LibraryNamesCurrentLibraryAndPendingNames) {
  const int32_t l = lib("tools");
  const int32_t f = fn("f", l);
  const int32_t g = fn("g", 0);
  const char* text = nullptr;
  int32_t n = 0;
  EXPECT_EQ(functionLibraryName(c, f, &text, &n), 0);
  EXPECT_EQ(std::string(text, size_t(n)), "tools");
  // g belongs to library 0, which has no name to report, and l is a library row and not a
  // function. Both give the same error.
  EXPECT_EQ(functionLibraryName(c, g, &text, &n), stSrcNotFound);
  EXPECT_EQ(functionLibraryName(c, l, &text, &n), stSrcNotFound);

  // Without any frame the current library is 0. After the call below it is the library that was
  // passed for the new frame.
  EXPECT_EQ(currentLibrary(c), 0);
  initBaseWorkspace(c);
  EXPECT_EQ(currentLibrary(c), 0);  // the base workspace's word is -1
  ASSERT_EQ(callUserFunction(c, nullptr, nullptr, l, 0, 0, 0, false, false, false), 0);
  EXPECT_EQ(currentLibrary(c), l);

  char buffer[32];
  firstUnresolvedFunction(c, buffer);
  EXPECT_STREQ(buffer, "f");
  // Rows are reported in table order while their compile is pending. A word2 of 0 also means not
  // compiled, but such a row is passed over, so g comes next.
  functionEntry(c, f)->word2 = 0;
  firstUnresolvedFunction(c, buffer);
  EXPECT_STREQ(buffer, "g");
  functionEntry(c, g)->word2 = 0;
  firstUnresolvedFunction(c, buffer);
  EXPECT_STREQ(buffer, "");
}

TEST_F(FunctionTableTest, DroppingAndResetting) {
  const int32_t f = fn("f");
  const int32_t end = c->codeEnd;
  place(f, 9, 1);
  dropLastFunctionEntry(c);
  EXPECT_EQ(c->functionCount, 1);
  // Dropping the last row also gives back its code: the 9 words of f had taken up 12.
  EXPECT_EQ(c->codeEnd, end);
  dropLastFunctionEntry(c);  // row 0 stays
  EXPECT_EQ(c->functionCount, 1);
  fn("g");
  resetFunctionTable(c);
  EXPECT_EQ(c->functionCount, 1);
  // A reset empties the name pool too, so name offsets obtained earlier must not be used after it.
  EXPECT_EQ(c->namePoolFill, 0);
  EXPECT_EQ(c->codeEnd, 8 * c->functionCapacity);
}

TEST_F(FunctionTableTest, ErrorLocationsNameTheFunction) {
  const int32_t l = lib("geo");
  const int32_t plain = fn("f", l);
  const int32_t priv = fn("p", l, nullptr, true);
  const int32_t method = fn("area", l, "circle");
  const int32_t base = fn("solo", 0);
  // Each case pairs an errorFunction value with the text expected for it. A dot marks a private
  // function and library 0 adds no prefix. Negative values are not rows: -1 gives no text and -2
  // the inline mark, while a library row such as l gives no text either.
  struct Case {
    int32_t id;
    const char* text;
  } cases[] = {{plain, "geo/f"}, {priv, "geo/.p"}, {method, "geo/circle::area"}, {base, "solo"}, {-1, ""},
               {-2, "(inline)"}, {l, ""}};
  for (const Case& k : cases) {
    c->errorFunction = k.id;
    c->errorLine = 3;
    char buffer[80];
    // The return value is the line set in errorLine, whatever the text turns out to be, even when
    // it is empty.
    EXPECT_EQ(formatErrorLocation(c, buffer, sizeof buffer, nullptr, 0), 3);
    EXPECT_STREQ(buffer, k.text) << k.id;
  }
  FunctionNameParts parts{};
  // Row 0 is a library and row 99 does not exist, so neither can supply a function name; a
  // non-zero result reports that.
  EXPECT_NE(functionTableNameSource(c, 0, &parts), 0);
  EXPECT_NE(functionTableNameSource(c, 99, &parts), 0);
}

}  // namespace

namespace {

// Sources served from memory: the ".m" files of library-0 functions and the
// files of the libraries "mylib" and "other".
struct CompileFunctionTest : FunctionTableTest {
  // Members of the base class are constructed first, so c already points to a working context
  // here, and this object is destroyed before the engine block.
  MemoryLibraries sources{c, true, true};
  // The same text of f serves library 0 and both library files, so blocks compiled from them can
  // be compared. f calls g, which leads the compiler to a second source, and h calls a function
  // that has no source at all.
  CompileFunctionTest() {
    const std::string f = "function y = f(x)\n  y = x + g(x);\n";
    sources.files = {{"f.m", f},
                     {"mylib.orl", f},
                     {"other.orl", f},
                     {"g.m", "function r = g(x)\n  r = 2 * x;\nfunction unused\n  nothing\n"},
                     {"h.m", "function h\n  k = missing_one(1);\n"}};
  }
};

TEST_F(CompileFunctionTest, CompilesIntoTheCodeAreaAligned) {
  const int32_t l = lib("mylib");
  const int32_t f = fn("f", l);
  c->codeEnd += 1;  // an odd code end (after a use list) is rounded up
  // The same rounding as in place: the code end is one past a multiple of 8, so the block must
  // start three words further on.
  const int32_t start = (c->codeEnd + 3) & ~3;
  ASSERT_EQ(compileFunction(c, f, nullptr, 0, false, 1, false), 0) << errorBlockText(c, c->pendingError);
  EXPECT_EQ(functionEntry(c, f)->word2, start);
  EXPECT_EQ(c->codeEnd % 4, 0);
  const CodeBlockHeader* h = functionCodeBlock(c, f);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->nin, 1);
  EXPECT_EQ(h->nout, 1);
  // The two variables are x and y; g is called as a function and gets no variable.
  EXPECT_EQ(h->nvars, 2);
  // After a successful compile no function is left marked as the place of an error.
  EXPECT_EQ(c->errorFunction, -1);
  // The call of g made g's row (in library 0, compile pending).
  const int32_t g = findFunctionAnyClass(c, "g", 1);
  ASSERT_GT(g, f);
  EXPECT_EQ(functionEntry(c, g)->word2, kCompilePending);

  // Compiling it again is an error that names it.
  EXPECT_EQ(compileFunction(c, f, nullptr, 0, false, 1, false), stFunAlreadyDefined);
  EXPECT_STREQ(errorBlockText(c, c->pendingError), "Attempt to redefine function 'f'");
}

TEST_F(CompileFunctionTest, StrippedNamesMakeTheBlockShorter) {
  const int32_t f1 = fn("f");
  const int32_t f2 = fn("f", lib("other"));
  ASSERT_EQ(compileFunction(c, f1, nullptr, 0, false, 1, false), 0);
  // A block's size is measured as the distance to codeEnd, which holds only while that block is
  // the last one. It has to be taken before f2 is compiled.
  const int32_t full = c->codeEnd - functionEntry(c, f1)->word2;
  ASSERT_EQ(compileFunction(c, f2, nullptr, 0, false, 1, true), 0);
  const int32_t stripped = c->codeEnd - functionEntry(c, f2)->word2;
  EXPECT_EQ(full - stripped, 32);  // two variables of 16 words
  EXPECT_TRUE(functionCodeBlock(c, f2)->flags & cbNamesStripped);
}

TEST_F(CompileFunctionTest, PendingFunctionsAndWhatTheyCallAreCompiled) {
  const int32_t f = fn("f");
  ASSERT_EQ(functionEntry(c, f)->word2, kCompilePending);
  // Compiling f adds a pending row for g, and the same call has to compile that new row as well.
  ASSERT_EQ(compilePendingFunctions(c, false), 0) << errorBlockText(c, c->pendingError);
  const int32_t g = findFunctionAnyClass(c, "g", 1);
  ASSERT_GE(g, 0);
  EXPECT_GT(functionEntry(c, f)->word2, 0);
  EXPECT_GT(functionEntry(c, g)->word2, 0);
  // g's text ends at the next header.
  EXPECT_EQ(findFunctionAnyClass(c, "unused", 6), -1);
}

TEST_F(CompileFunctionTest, MissingSourcesAreReportedAndTheRestCompiled) {
  const int32_t h = fn("h");
  const int32_t f = fn("f");
  // h compiles, but its call of missing_one adds a row without a source. The error is kept and
  // returned at the end, while f, registered after h, is still compiled.
  EXPECT_EQ(compilePendingFunctions(c, false), stFunNotFound);
  EXPECT_GT(functionEntry(c, h)->word2, 0);
  EXPECT_GT(functionEntry(c, f)->word2, 0);
  const int32_t missing = findFunctionAnyClass(c, "missing_one", 11);
  ASSERT_GE(missing, 0);
  // The failed row goes from pending to 0. This is why a later pass that looks only at pending
  // rows finds nothing to do and returns 0.
  EXPECT_EQ(functionEntry(c, missing)->word2, 0);
  EXPECT_STREQ(errorBlockText(c, c->pendingError), "Can't find function definition 'missing_one'");

  // With alsoUncompiled the missing one is tried once more, and the scan ends.
  EXPECT_EQ(compilePendingFunctions(c, true), stFunNotFound);
  EXPECT_EQ(compilePendingFunctions(c, false), 0);
}

TEST_F(CompileFunctionTest, AFailedCompileLeavesTheRowNotCompiled) {
  // The expression "+*" is a syntax error in the first statement, so the compile fails after the
  // source has been found.
  sources.files["bad.m"] = "function bad\n  x = 1 +* 2;\n  y = 1;\n";
  const int32_t b = fn("bad");
  const int32_t end = c->codeEnd;
  EXPECT_NE(compileFunction(c, b, nullptr, 0, false, 1, false), 0);
  // The row was pending before, so a failure changes it to 0, and codeEnd returns to its old value
  // so that no partial block takes up room.
  EXPECT_EQ(functionEntry(c, b)->word2, 0);
  EXPECT_EQ(c->codeEnd, end);
  // Unlike after a success, errorFunction keeps the row, so the error location can name the
  // function.
  EXPECT_EQ(c->errorFunction, b);
}

}  // namespace
