/*
 * Checks how tables of built-in functions and hooks are registered with an engine context,
 * numbered, searched and called. A test builds its rows with row() and table(), hands the vector's
 * data() to registerFunctionTable, and then looks rows up by name, number, function or kind and
 * runs them through the call helpers. The list keeps pointers to the caller's rows instead of
 * copies, so a vector has to stay alive and unresized for as long as its context is used.
 * Functions that record what they saw reach a Recorder through the row's data word, which lets a
 * test tell which row ran, with which arguments and under which class kind. The remaining tests
 * cover the memory the list takes from the bottom of the data stack, and the sandbox and group
 * rules that follow from header rows.
 */
#include "engine/builtin.h"

#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine_fixture.h"

namespace {

// What the test functions and hooks saw; a pointer to it is their data word.
struct Recorder {
  // One entry per call, in call order, so both the number of calls and their sequence can be
  // compared.
  std::vector<std::string> calls;
  // Status that the recording functions hand back, except recordingAbort, which returns 0 whatever
  // is set here.
  int32_t answer = 0;
  // lastKind is the context's runningClassId as read during the call. It shows that the engine set
  // the kind of the called row before entering the function.
  int32_t lastNargin = 0, lastNargout = 0, lastKind = 0;
  intptr_t lastArg = 0;
};

// The data word must be the address of a live Recorder, because the recording functions use the
// result without a check. Rows that carry such a function with data 0 appear just where the test
// expects that it is not called.
Recorder* recorderOf(EntryData data) { return reinterpret_cast<Recorder*>(data); }

// Leaves the data stack alone: it takes no arguments off and pushes no result, so a test may pass
// any nargin and nargout without preparing values.
int32_t recordingBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data) {
  Recorder* r = recorderOf(data);
  r->calls.push_back("builtin");
  r->lastNargin = nargin;
  r->lastNargout = nargout;
  r->lastKind = ctx->runningClassId;
  return r->answer;
}

// Filler for rows that need a function but whose call is not under test. Its address also serves
// as the key for searches by function.
int32_t otherBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return 0; }

// Pushes the data word it was given as a real scalar, so scalarAt(c, 0) after the call shows which
// word the engine handed over.
int32_t dataEchoBuiltin(EngineContext* ctx, int32_t, int32_t, EntryData data) {
  return pushRealScalar(ctx, double(data));
}

// Each "+write" row answers what its recorder says and logs its fd.
int32_t recordingWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData data) {
  Recorder* r = recorderOf(data);
  // The text is built from the pointer and the length, so the bytes need no terminating NUL. For
  // fd 1024 and "ab" with length 2 the entry is "write 1024 ab".
  r->calls.push_back("write " + std::to_string(fd) + " " + std::string(bytes, size_t(length)));
  r->lastKind = ctx->runningClassId;
  return r->answer;
}

int32_t recordingClassHook(EngineContext* ctx, intptr_t arg, EntryData data) {
  Recorder* r = recorderOf(data);
  r->calls.push_back("class hook");
  r->lastArg = arg;
  r->lastKind = ctx->runningClassId;
  return r->answer;
}

int32_t recordingAbort(EngineContext*, EntryData data) {
  recorderOf(data)->calls.push_back("abort");
  return 0;
}

// The parameter order differs from makeBuiltinEntry: class word and data come before the count
// limits, since tests set them more often than the limits. Without a function the row is a header
// ("!..." or "@...") or a hook that has nothing to call.
BuiltinEntry row(const char* name, BuiltinFn fn = BuiltinFn{}, int32_t classWord = 0, EntryData data = 0,
                 uint8_t minIn = 0, uint8_t maxIn = kAnyCount, uint8_t minOut = 0, uint8_t maxOut = 1) {
  return makeBuiltinEntry(name, fn, data, minIn, maxIn, minOut, maxOut, classWord);
}

// A table: the rows given, then the empty-name end row.
std::vector<BuiltinEntry> table(std::initializer_list<BuiltinEntry> rows) {
  // Neither registerFunctionTable nor setEntryData is given a length, so the end row is what
  // bounds their walk over the rows. Growing the vector after registration could move the rows
  // away from the address kept in the list.
  std::vector<BuiltinEntry> t(rows);
  t.push_back(BuiltinEntry{});
  return t;
}

class BuiltinTest : public ::testing::Test {
 protected:
  // Must be declared before c: members are initialised in declaration order, and c is read from
  // e.ctx.
  EngineBlock e{64 * 1024};
  EngineContext* c = e.ctx;

  // A row that is not found fails the expectation but does not end the test; the number then stays
  // at -1 unless the call has written to it.
  int32_t numberOf(const BuiltinEntry* r) {
    int32_t table = -1, index = -1, number = -1;
    EXPECT_TRUE(locateBuiltinEntry(c, r, &table, &index, &number));
    return number;
  }
  // The flag belongs to the frame, so it is set after initBaseWorkspace, on the frame that is
  // current from then on.
  void sandbox(bool on) {
    initBaseWorkspace(c);
    currentFrame(c)->sandbox = on ? 1 : 0;
  }
};

// ---------------------------------------------------------------- row layout

TEST(BuiltinEntryLayout, SixtyFourBitRowAndDesignatedTables) {
  // The members fill the row without padding: 8 bytes of function pointer, 8 of data, 4 of class
  // word, 32 of name and four one-byte count limits make 56. The name therefore starts at 20 and
  // minIn at 20 + 32 = 52. Tables are written as plain aggregates, so a change of order or size
  // breaks each of them.
  EXPECT_EQ(sizeof(BuiltinEntry), 56u);
  EXPECT_EQ(offsetof(BuiltinEntry, data), 8u);
  EXPECT_EQ(offsetof(BuiltinEntry, classWord), 16u);
  EXPECT_EQ(offsetof(BuiltinEntry, name), 20u);
  EXPECT_EQ(offsetof(BuiltinEntry, minIn), 52u);
  EXPECT_EQ(sizeof(RegisteredTable), 16u);

  // A static table as a host or plug-in writes it: each row names the member
  // of its own signature.
  static const BuiltinEntry kTable[] = {
      {{.errorTable = kEngineErrorTable}, 0, 0, "+errmsgtable", 0, 0, 0, 0},
      {{.write = &recordingWrite}, 0, 0, "+write", 1, 0, 0, 0},
      {{}, 0, 0, "!ORV", 0, 0, 0, 0},
      {{.builtin = &otherBuiltin}, 0, 0, "sin", 1, 1, 0, 1},
      {},
  };
  EngineBlock e{64 * 1024};
  ASSERT_EQ(registerFunctionTable(e.ctx, kTable, false), 0);
  // Hook and header rows count like functions; the end row does not.
  EXPECT_EQ(e.ctx->tables[0].entryCount, 4);
  const BuiltinEntry* t = findBuiltinEntry(e.ctx, "+errmsgtable", nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(entryErrorTable(t), kEngineErrorTable);
  EXPECT_EQ(entryErrorTable(&kTable[1]), nullptr);  // a write hook is no table
  EXPECT_EQ(findEntryByFunction(e.ctx, &otherBuiltin, nullptr), &kTable[3]);
}

// ---------------------------------------------------------------- registration

TEST_F(BuiltinTest, FrontRegistrationRenumbersRowsAndKinds) {
  auto a = table({row("alpha", entryFn(&otherBuiltin)), row("longint", entryFn(&otherBuiltin), -1),
                  row("plus", entryFn(&otherBuiltin), 1)});
  auto b = table({row("@graphics"), row("plot", entryFn(&otherBuiltin)), row("axis", entryFn(&otherBuiltin)),
                  row("obj", entryFn(&otherBuiltin), -2)});
  ASSERT_EQ(registerFunctionTable(c, a.data(), false), 0);
  EXPECT_EQ(builtinEntryAt(c, 0), &a[0]);
  EXPECT_EQ(entryValueKind(c, &a[1]), 7);  // 6 + 128 * 0 + |-1|
  EXPECT_EQ(entryValueKind(c, &a[2]), 7);  // the methods of class 1 share the kind

  // Going to the front makes B table 0 and pushes A to table 1. A's rows move from numbers 0, 1, 2
  // to 4, 5, 6, and the kind of its class 1 rises from 6 + 0 + 1 = 7 to 6 + 128 + 1 = 135. A
  // number or kind noted before a front registration is therefore stale after it.
  ASSERT_EQ(registerFunctionTable(c, b.data(), true), 0);
  EXPECT_EQ(c->tableCount, 2);
  EXPECT_EQ(builtinEntryAt(c, 0), &b[0]);
  for (int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(builtinEntryAt(c, 4 + j), &a[j]);  // renumbered by B's 4 rows
    EXPECT_EQ(numberOf(&a[j]), 4 + j);
  }
  // Four rows of B and three of A use the numbers 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(builtinEntryAt(c, 7), nullptr);
  EXPECT_EQ(builtinEntryAt(c, -1), nullptr);
  EXPECT_EQ(builtinEntryCount(c), 7);
  EXPECT_EQ(entryValueKind(c, &a[1]), 6 + 128 + 1);
  EXPECT_EQ(entryValueKind(c, &b[3]), 6 + 2);

  // Same table twice, at either end.
  EXPECT_EQ(registerFunctionTable(c, a.data(), false), stInit);
  // A duplicate is refused even when the other end of the list is asked for, and the count stays
  // at 2.
  EXPECT_EQ(registerFunctionTable(c, b.data(), true), stInit);
  EXPECT_EQ(c->tableCount, 2);

  // A third at the back keeps the numbers in front of it.
  auto d = table({row("tail", entryFn(&otherBuiltin))});
  ASSERT_EQ(registerFunctionTable(c, d.data(), false), 0);
  EXPECT_EQ(builtinEntryAt(c, 7), &d[0]);
  EXPECT_EQ(builtinEntryAt(c, 0), &b[0]);
  EXPECT_EQ(c->tables[2].groupFlag, 0);
}

TEST_F(BuiltinTest, ClassWordLimitsAndEmptyTables) {
  struct Case {
    int32_t classWord;
    int32_t status;
  };
  // Kinds of neighbouring tables are 128 apart, which leaves room for class numbers up to 127. A
  // class 128 in table 0 would get 6 + 128 = 134, the same kind as class 0 of table 1. INT32_MIN
  // is tried because its absolute value does not fit in an int32_t.
  for (Case k : {Case{127, 0}, Case{-127, 0}, Case{128, stInit}, Case{-128, stInit}, Case{INT32_MIN, stInit}}) {
    EngineBlock e{64 * 1024};
    auto t = table({row("first", entryFn(&otherBuiltin)), row("cls", entryFn(&otherBuiltin), k.classWord)});
    uint64_t* base = e.ctx->dataBase;
    EXPECT_EQ(registerFunctionTable(e.ctx, t.data(), false), k.status) << k.classWord;
    if (k.status != 0) {
      // A refusal leaves no trace, although the first row was valid: there is no list yet and the
      // stack base has not moved.
      EXPECT_EQ(e.ctx->tableCount, 0);
      EXPECT_EQ(e.ctx->tables, nullptr);
      EXPECT_EQ(e.ctx->dataBase, base);
    } else {
      // Both signs give the same kind, 6 + 127 = 133, because the absolute value of the class word
      // counts.
      EXPECT_EQ(entryValueKind(e.ctx, &t[1]), 6 + 127);
    }
  }

  // Null, and an empty first name: 0 and nothing registered.
  const int32_t capacity = c->dataCapacity;
  auto empty = table({});
  EXPECT_EQ(registerFunctionTable(c, nullptr, false), 0);
  EXPECT_EQ(registerFunctionTable(c, empty.data(), true), 0);
  // Status 0 alone does not prove that a table was added, so the count and the capacity are
  // checked as well.
  EXPECT_EQ(c->tableCount, 0);
  EXPECT_EQ(c->dataCapacity, capacity);

  // A name that fills its 32 bytes without a NUL is refused.
  auto bad = table({row("ok", entryFn(&otherBuiltin)), row("x")});
  std::memset(bad[1].name, 'x', sizeof bad[1].name);
  EXPECT_EQ(registerFunctionTable(c, bad.data(), false), stInit);
  // One bad row refuses the whole table; the valid row "ok" in front of it is not kept.
  EXPECT_EQ(c->tableCount, 0);
}

TEST_F(BuiltinTest, ValuesOnTheDataStackSurviveBothRegistrations) {
  // A scalar, a 2 x 3 matrix and a char row, bottom to top.
  ASSERT_EQ(pushRealScalar(c, 2.5), 0);
  double *re, *im;
  ASSERT_EQ(pushNewMatrix(c, 2, 3, &re, nullptr), 0);
  for (int i = 0; i < 6; ++i) re[i] = 10 + i;
  int32_t dims[2] = {1, 5};
  uint16_t* ch;
  ASSERT_EQ(pushNewCharArray(c, 2, dims, &ch), 0);
  for (int i = 0; i < 5; ++i) ch[i] = uint16_t("hello"[i]);

  // Reads the values back through the context, because a registration moves the stack and leaves
  // the earlier re and ch pointing at old places. Positions count from the top: 0 is the char row,
  // 1 the matrix, 2 the scalar.
  auto check = [&] {
    EXPECT_EQ(scalarAt(c, 2), 2.5);
    int32_t rows = 0, cols = 0;
    ASSERT_EQ(getPlainMatrix(c, 1, &rows, &cols, &re, &im), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(re[i], 10 + i);
    ValueHeader* h;
    uint64_t* data;
    locateValue(c, 0, &h, &data);
    ASSERT_EQ(h->flags, vfTyped);
    EXPECT_EQ(h->w2, bkCharArray);
    const uint16_t* text = reinterpret_cast<const uint16_t*>(data + 2);  // behind the array header
    for (int i = 0; i < 5; ++i) EXPECT_EQ(text[i], uint16_t("hello"[i]));
  };

  uint64_t* start = c->dataBase;
  const int32_t capacity = c->dataCapacity, top = c->dataTop;
  auto a = table({row("a1", entryFn(&otherBuiltin))});
  auto b = table({row("b1", entryFn(&otherBuiltin)), row("b2", entryFn(&otherBuiltin))});
  ASSERT_EQ(registerFunctionTable(c, a.data(), false), 0);
  EXPECT_EQ(reinterpret_cast<uint64_t*>(c->tables), start);  // the list takes the old base
  EXPECT_EQ(c->dataBase, dataBaseBehindRegistry(c, 1, 0));
  // The stack moves up by the list's units plus one spare unit, and the capacity shrinks by the
  // same amount, so the end of the data area stays where it was. dataTop does not change because
  // it counts from the base.
  EXPECT_EQ(c->dataBase - start, tableListUnits(1) + 1);
  EXPECT_EQ(c->dataCapacity, capacity - (c->dataBase - start));
  EXPECT_EQ(c->dataTop, top);
  check();

  ASSERT_EQ(registerFunctionTable(c, b.data(), true), 0);
  EXPECT_EQ(reinterpret_cast<uint64_t*>(c->tables), start);
  // The distance is measured from the original start, not added to the previous move: the list
  // grows in place and there is still a single spare unit behind it.
  EXPECT_EQ(c->dataBase - start, tableListUnits(2) + 1);
  EXPECT_EQ(c->dataCapacity, capacity - (c->dataBase - start));
  EXPECT_EQ(c->tables[0].entries, b.data());
  EXPECT_EQ(c->tables[1].entries, a.data());
  check();

  // The list entries lie below the moved base: nothing of the stack overlaps them.
  auto* listEnd = reinterpret_cast<uint64_t*>(c->tables + c->tableCount);
  EXPECT_LE(listEnd, c->dataBase);
}

TEST_F(BuiltinTest, NamedValueRegistryMovesBehindTheList) {
  // A registry of two pairs laid out as its registration leaves it, before
  // any table: one list unit, the pairs, one spare unit, then the stack.
  uint64_t* start = c->dataBase;
  // The pairs begin directly behind the list units, so their address depends on the number of
  // tables and they have to move whenever the list grows.
  auto* pairs = reinterpret_cast<NamedValue*>(start + tableListUnits(0));
  pairs[0] = NamedValue{"first", 11};
  pairs[1] = NamedValue{"second", 22};
  c->namedValues = pairs;
  c->namedValueCount = 2;
  const int32_t used = tableListUnits(0) + namedValueUnits(2) + 1;
  c->dataBase = start + used;
  // Base and capacity change together; otherwise the stack could run past the end of its area.
  c->dataCapacity -= used;
  ASSERT_EQ(c->dataBase, dataBaseBehindRegistry(c, 0, 2));
  ASSERT_EQ(pushRealScalar(c, -7), 0);

  auto a = table({row("a1", entryFn(&otherBuiltin))});
  auto b = table({row("b1", entryFn(&otherBuiltin))});
  for (auto* t : {&a, &b}) {
    // The first pass adds a at the back, the second adds b at the front. In both passes the pairs
    // and the stack value must move up without damage, so their contents are read again each time.
    ASSERT_EQ(registerFunctionTable(c, t->data(), t == &b), 0);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(c->tables), start);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(c->namedValues), start + tableListUnits(c->tableCount));
    EXPECT_EQ(c->dataBase, dataBaseBehindRegistry(c, c->tableCount, 2));
    EXPECT_STREQ(c->namedValues[0].name, "first");
    EXPECT_EQ(c->namedValues[0].value, 11);
    EXPECT_STREQ(c->namedValues[1].name, "second");
    EXPECT_EQ(c->namedValues[1].value, 22);
    EXPECT_EQ(scalarAt(c, 0), -7);
  }
  EXPECT_EQ(c->tables[0].entries, b.data());
}

TEST(BuiltinRegistration, RoomTestsChangeNothing) {
  // 104 data units: above the 102 that the list needs.
  const int64_t area = 104 * 64;
  {
    EngineBlock e{area};
    ASSERT_EQ(e.ctx->dataCapacity, 104);
    auto t = table({row("f", entryFn(&otherBuiltin))});
    // Fill the stack until used + 2 reaches the capacity.
    double* re;
    // The matrix uses 102 units, so used + 2 = 104 is no longer below the capacity of 104. The
    // status is stDataOverflow, while a bad or repeated table gives stInit.
    ASSERT_EQ(pushNewMatrix(e.ctx, 1, 102, &re, nullptr), 0);
    uint64_t* base = e.ctx->dataBase;
    EXPECT_EQ(registerFunctionTable(e.ctx, t.data(), false), stDataOverflow);
    EXPECT_EQ(e.ctx->tableCount, 0);
    EXPECT_EQ(e.ctx->dataBase, base);
    EXPECT_EQ(e.ctx->dataCapacity, 104);
  }
  {
    // used + 2 is below the capacity, but the first registration takes more
    // units than are free: still 3, nothing moved.
    EngineBlock e{area};
    auto t = table({row("f", entryFn(&otherBuiltin))});
    double* re;
    ASSERT_EQ(pushNewMatrix(e.ctx, 1, 101, &re, nullptr), 0);
    // Marks the last of the 101 values, the one nearest to the end of the area, where a stack
    // moved too far would be damaged first.
    re[100] = 42;
    EXPECT_EQ(registerFunctionTable(e.ctx, t.data(), false), stDataOverflow);
    EXPECT_EQ(e.ctx->tableCount, 0);
    EXPECT_EQ(e.ctx->dataCapacity, 104);
    EXPECT_EQ(re[100], 42);
  }
  {
    // Registering until the stack is too small to give up more: 300.
    EngineBlock e{area};
    // The inner vectors must keep their buffers, since the list points into them. When the outer
    // vector grows it moves its elements, and a moved vector keeps its buffer, so the rows stay at
    // the same address.
    std::vector<std::vector<BuiltinEntry>> tables;
    int32_t status = 0;
    // The limit of 10 just keeps the loop finite; the loop is expected to end earlier with stInit.
    for (int i = 0; i < 10 && status == 0; ++i) {
      tables.push_back(table({row("f", entryFn(&otherBuiltin))}));
      status = registerFunctionTable(e.ctx, tables.back().data(), false);
    }
    EXPECT_EQ(status, stInit);
    EXPECT_GE(e.ctx->dataCapacity, 100);
    // A list entry takes 16 bytes, or two units, and 100 units must remain for the stack. The loop
    // therefore ends with a capacity of 100 or 101: at 102 the left side would be 2 * 8 = 16 and
    // there would be room for one more.
    EXPECT_LT(int64_t(e.ctx->dataCapacity - 100) * 8, int64_t(sizeof(RegisteredTable)));
    const int32_t n = e.ctx->tableCount;
    // The last vector is the table that was just refused, so it is not in the list and this second
    // stInit comes from the lack of room, not from the rule against duplicates.
    EXPECT_EQ(registerFunctionTable(e.ctx, tables.back().data(), false), stInit);
    EXPECT_EQ(e.ctx->tableCount, n);
  }
}

TEST_F(BuiltinTest, NoRegistrationWhileALanguageThreadRuns) {
  auto t = table({row("f", entryFn(&otherBuiltin))});
  c->currentThread = 5;
  EXPECT_EQ(registerFunctionTable(c, t.data(), false), stInit);
  EXPECT_EQ(c->tableCount, 0);
  c->currentThread = 0;
  // The same table is accepted once the thread number is 0 again, so the refused attempt did not
  // enter it in the list.
  EXPECT_EQ(registerFunctionTable(c, t.data(), false), 0);
}

// ---------------------------------------------------------------- lookups

TEST_F(BuiltinTest, FindBuiltinEntryWithAfterAndKind) {
  auto a = table({row("disp", entryFn(&otherBuiltin)), row("@cls"), row("disp", entryFn(&otherBuiltin), 1),
                  row("disp", entryFn(&otherBuiltin), 2)});
  auto b = table({row("disp", entryFn(&otherBuiltin), 1), row("dispx", entryFn(&otherBuiltin))});
  ASSERT_EQ(registerFunctionTable(c, a.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, b.data(), false), 0);

  int32_t index = -1;
  // Kind 0 accepts rows of any class. The number that comes back counts over all tables: a has
  // four rows, so b[0] is number 4. The search begins behind the `after` row, which is itself not
  // a candidate, and that lets a caller step through all rows of one name.
  EXPECT_EQ(findBuiltinEntry(c, "disp", nullptr, 0, &index), &a[0]);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(findBuiltinEntry(c, "disp", &a[0], 0, &index), &a[2]);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(findBuiltinEntry(c, "disp", &a[3], 0, &index), &b[0]);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(findBuiltinEntry(c, "disp", &b[0], 0, nullptr), nullptr);  // after the last of the name

  struct Case {
    int32_t kind;
    const BuiltinEntry* after;
    const BuiltinEntry* expected;
  };
  // Table a is table 0, so its "disp" rows have the kinds 6, 7 and 8, while b[0] has 6 + 128 + 1 =
  // 135. The sign of the kind is ignored. Searching on for 7 behind a[2] finds nothing, because
  // b[0] has class word 1 too but belongs to another table.
  for (Case k :
       {Case{7, nullptr, &a[2]}, Case{-7, nullptr, &a[2]}, Case{8, nullptr, &a[3]}, Case{6, nullptr, &a[0]},
        Case{6 + 128 + 1, nullptr, &b[0]}, Case{7, &a[2], nullptr}, Case{9, nullptr, nullptr}})
    EXPECT_EQ(findBuiltinEntry(c, "disp", k.after, k.kind, nullptr), k.expected) << k.kind;

  // Exact names only; long or null names find nothing.
  EXPECT_EQ(findBuiltinEntry(c, "dis", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(findBuiltinEntry(c, "DISP", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(findBuiltinEntry(c, nullptr, nullptr, 0, nullptr), nullptr);
  // Forty characters cannot match: a name field of 32 bytes holds 31 characters and the NUL.
  EXPECT_EQ(findBuiltinEntry(c, std::string(40, 'd').c_str(), nullptr, 0, nullptr), nullptr);
  // A row that is not registered as `after` skips everything.
  BuiltinEntry stray = row("disp");
  EXPECT_EQ(findBuiltinEntry(c, "disp", &stray, 0, nullptr), nullptr);
}

TEST_F(BuiltinTest, LookupsOnAnEmptyList) {
  EXPECT_EQ(builtinEntryAt(c, 0), nullptr);
  EXPECT_EQ(findBuiltinEntry(c, "+write", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(callHookById(c, "+hook", 0, 0), stUnknownFun);
  // With no row to offer, the callback does not run, so its 0 is not returned and the result is
  // stBadFileID.
  EXPECT_EQ(offerHooks(c, "+write", [](const BuiltinEntry*) { return 0; }), stBadFileID);
  const BuiltinEntry* r = nullptr;
  EXPECT_EQ(prepareBuiltinCall(c, 0, &r, nullptr), stNotSupported);
  BuiltinEntry header = row("!ORV");
  // The name looks like a header, but the row is not in the list, so it has no group name.
  EXPECT_EQ(groupNameOfHeader(c, &header), nullptr);
  EXPECT_EQ(allowFunctionGroup(c, "ORV", 1), 0);
}

// ---------------------------------------------------------------- data words

TEST_F(BuiltinTest, DataWordsDefaultsAndLateChanges) {
  auto t = table({row("+write", entryFn(&recordingWrite)), row("clc", entryFn(&dataEchoBuiltin)),
                  row("other", entryFn(&dataEchoBuiltin)), row("more", entryFn(&otherBuiltin))});
  // Rows are matched by function, not by name: both rows with dataEchoBuiltin get 77, and the two
  // with other functions keep 0.
  setEntryData(t.data(), entryFn(&dataEchoBuiltin), 77);
  EXPECT_EQ(t[1].data, 77);
  EXPECT_EQ(t[2].data, 77);
  EXPECT_EQ(t[0].data, 0);
  EXPECT_EQ(t[3].data, 0);
  Recorder rec;
  setEntryData(t.data(), entryFn(&recordingWrite), reinterpret_cast<EntryData>(&rec));
  EXPECT_EQ(recorderOf(t[0].data), &rec);

  ASSERT_EQ(registerFunctionTable(c, t.data(), false), 0);
  ASSERT_EQ(callBuiltinEntry(c, &t[1], 0, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 77);
  // The engine reads the owner's rows: a data word set now takes effect,
  // and a data word of 0 hands over defaultHookData.
  t[1].data = 0;
  setDefaultHookData(c, 5);
  ASSERT_EQ(callBuiltinEntry(c, &t[1], 0, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 5);
  t[1].data = 9;
  ASSERT_EQ(callBuiltinEntry(c, &t[1], 0, 1), 0);
  EXPECT_EQ(scalarAt(c, 0), 9);
  EXPECT_EQ(callWriteHook(c, &t[0], 1, "x", 1), 0);
  ASSERT_EQ(rec.calls.size(), 1u);
}

// ---------------------------------------------------------------- hooks

TEST_F(BuiltinTest, HooksAreOfferedInRegistrationOrderUntilOneAnswers) {
  Recorder host, file, ext;
  auto hostTable = table({row("+write", entryFn(&recordingWrite), 0, reinterpret_cast<EntryData>(&host))});
  auto fileTable = table({row("@file"), row("+write"),
                          row("+write", entryFn(&recordingWrite), 0, reinterpret_cast<EntryData>(&file))});
  auto extTable = table({row("+write", entryFn(&recordingWrite), 0, reinterpret_cast<EntryData>(&ext))});
  ASSERT_EQ(registerFunctionTable(c, hostTable.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, fileTable.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, extTable.data(), true), 0);  // extensions go first

  auto write = [&](int32_t fd, int32_t* offered) {
    return offerHooks(
        c, "+write", [&](const BuiltinEntry* r) { return callWriteHook(c, r, fd, "ab", 2); }, offered);
  };
  // The list now reads ext, host, file.
  struct Case {
    int32_t ext, host, file;  // answers
    int32_t status, offered;
  };
  // An answer of 201 passes the write on to the next hook, while 0 and 202 end the search and
  // become its result. If all three hooks answer 201, that is also the final status, after three
  // offers. In the last case host's 202 stops the search at two, so file is not asked.
  for (Case k : {Case{0, 0, 0, 0, 1}, Case{201, 0, 0, 0, 2}, Case{201, 201, 0, 0, 3}, Case{201, 201, 201, 201, 3},
                 Case{201, 202, 0, 202, 2}}) {
    ext.calls.clear();
    file.calls.clear();
    host.calls.clear();
    ext.answer = k.ext;
    file.answer = k.file;
    host.answer = k.host;
    int32_t offered = -1;
    EXPECT_EQ(write(1024, &offered), k.status);
    EXPECT_EQ(offered, k.offered);  // the row without a function is skipped
    EXPECT_EQ(ext.calls.size(), 1u);
    EXPECT_EQ(host.calls.size(), k.offered >= 2 ? 1u : 0u);
    EXPECT_EQ(file.calls.size(), k.offered >= 3 ? 1u : 0u);
  }
  EXPECT_EQ(ext.calls[0], "write 1024 ab");
  // Each hook runs with its own table's kind.
  EXPECT_EQ(ext.lastKind, 6);
  // This value dates from the fourth case, since the fifth ends at host; between the cases the
  // call lists are cleared but lastKind is not.
  EXPECT_EQ(file.lastKind, 6 + 256);
  EXPECT_EQ(host.lastKind, 6 + 128);
}

TEST_F(BuiltinTest, CallHookByIdMatchesNameAndClassWord) {
  Recorder r0, r1, r2;
  auto t = table({row("+hook", entryFn(&recordingClassHook), 0, reinterpret_cast<EntryData>(&r0)),
                  row("+hook", BuiltinFn{}, 1),
                  row("+hook", entryFn(&recordingClassHook), 1, reinterpret_cast<EntryData>(&r1)),
                  row("+hook", entryFn(&recordingClassHook), 1, reinterpret_cast<EntryData>(&r2)),
                  row("sin", entryFn(&otherBuiltin)), row("+write", entryFn(&recordingWrite))});
  auto front = table({row("f", entryFn(&otherBuiltin))});
  ASSERT_EQ(registerFunctionTable(c, front.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, t.data(), false), 0);

  r1.answer = 17;
  // The row without a function is passed over and the first matching row that has one is called.
  // Its answer 17 is returned as it is and r2 is not asked, unlike with offerHooks, where some
  // answers pass the call on. The kind is 6 + 128 + 1 because t is the second table.
  EXPECT_EQ(callHookById(c, "+hook", 1, 1234), 17);
  EXPECT_EQ(r1.calls.size(), 1u);
  EXPECT_EQ(r1.lastArg, 1234);
  EXPECT_EQ(r1.lastKind, 6 + 128 + 1);
  EXPECT_TRUE(r2.calls.empty());
  EXPECT_TRUE(r0.calls.empty());
  EXPECT_EQ(callHookById(c, "+hook", 0, 5), 0);
  EXPECT_EQ(r0.calls.size(), 1u);
  EXPECT_EQ(callHookById(c, "+hook", 2, 0), stUnknownFun);
  EXPECT_EQ(callHookById(c, "+nohook", 0, 0), stUnknownFun);
  // Rows of another signature are never called as class hooks.
  EXPECT_EQ(callHookById(c, "sin", 0, 0), stUnknownFun);
  EXPECT_EQ(callHookById(c, "+write", 0, 0), stUnknownFun);
}

TEST_F(BuiltinTest, TypedHookCallsRefuseRowsOfAnotherName) {
  Recorder rec;
  const EntryData d = reinterpret_cast<EntryData>(&rec);
  auto t = table({row("+onabort", entryFn(&recordingAbort), 0, d), row("+write", entryFn(&recordingWrite), 0, d),
                  row("+onabort"), row("+onabort", entryFn(&recordingAbort), 0, d)});
  ASSERT_EQ(registerFunctionTable(c, t.data(), false), 0);
  char buffer[4];
  int32_t count = 0, value = 0, line = 0;
  uint16_t wide[4];
  // The refusal has to come before the call: a hook entered through a pointer of another signature
  // would be undefined behaviour. The empty call list further down confirms that no function ran.
  EXPECT_EQ(callWriteHook(c, &t[0], 1, "x", 1), stIllegal);
  EXPECT_EQ(callReadHook(c, &t[1], 0, buffer, 4, &count), stIllegal);
  EXPECT_EQ(callCloseHook(c, &t[1], 5), stIllegal);
  EXPECT_EQ(callIoControlHook(c, &t[1], 5, 0, &value), stIllegal);
  EXPECT_EQ(callBufferingHook(c, &t[1], 1, 1), stIllegal);
  EXPECT_EQ(callSourceHook(c, &t[1], "lib", ".orl", buffer, 4, &count, &line), stIllegal);
  EXPECT_EQ(callDumpHook(c, &t[1], buffer, 4, &count), stIllegal);
  EXPECT_EQ(callWideDumpHook(c, &t[1], wide, 4, &count), stIllegal);
  EXPECT_EQ(callAbortHook(c, &t[1]), stIllegal);
  EXPECT_EQ(callBuiltinEntry(c, &t[1], 0, 0), stNotSupported);  // a hook is no built-in
  EXPECT_TRUE(rec.calls.empty());

  // Every "+onabort" row in registration order, as the interrupt path runs them.
  for (const BuiltinEntry* r = findBuiltinEntry(c, "+onabort", nullptr, 0, nullptr); r;
       r = findBuiltinEntry(c, "+onabort", r, 0, nullptr))
    EXPECT_EQ(callAbortHook(c, r), 0);
  // Three rows bear the name and each call returns 0, but t[2] has no function, so two aborts are
  // logged.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"abort", "abort"}));
}

// ---------------------------------------------------------------- sandbox

TEST_F(BuiltinTest, SandboxRuleByNearestHeaderOfTheOwnTable) {
  Recorder rec;
  const EntryData d = reinterpret_cast<EntryData>(&rec);
  // Shaped like the main table: host rows without a header, then groups.
  auto mainTable = table(
      {row("+errmsgtable", entryFn(kEngineErrorTable)), row("+write", entryFn(&recordingWrite)),
       row("path", entryFn(&recordingBuiltin), 0, d), row("!ORV"), row("sin", entryFn(&recordingBuiltin), 0, d),
       row("@thread"), row("threadnew", entryFn(&recordingBuiltin), 0, d), row("!longint"),
       row("longint", entryFn(&recordingBuiltin), -1, d), row("plus", entryFn(&recordingBuiltin), 1, d)});
  // A second table whose first row comes before its own header: the "!"
  // group at the end of the first table does not cover it.
  auto second = table(
      {row("early", entryFn(&recordingBuiltin), 0, d), row("!ok"), row("late", entryFn(&recordingBuiltin), 0, d)});
  ASSERT_EQ(registerFunctionTable(c, mainTable.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, second.data(), false), 0);

  // Statuses expected from prepareBuiltinCall with the sandbox on and with it off.
  struct Case {
    const char* name;
    int32_t sandboxed, plain;
  };
  // In the sandbox the nearest header above a row in its own table decides: "!" permits it, "@" or
  // no header gives stSecViolation. So "sin" below "!ORV" runs, "threadnew" below "@thread" does
  // not, and "early" has no header above it. "plus" lies below "!longint" and passes this rule,
  // but its positive class word makes it a method that cannot be called by number, with or without
  // the sandbox.
  const Case cases[] = {
      {"threadnew", stSecViolation, 0},
      {"sin", 0, 0},
      {"path", stSecViolation, 0},
      {"longint", 0, 0},
      {"plus", stWrongTypeArg, stWrongTypeArg},
      {"early", stSecViolation, 0},
      {"late", 0, 0},
      // Headers and hooks are no callable rows; the sandbox rule comes first.
      {"!ORV", stSecViolation, stNotSupported},     // no header above it in its table
      {"@thread", stNotSupported, stNotSupported},  // below "!ORV"
      {"+write", stSecViolation, stNotSupported},
  };
  for (bool on : {true, false}) {
    sandbox(on);
    for (const Case& k : cases) {
      int32_t number = -1;
      const BuiltinEntry* r = findBuiltinEntry(c, k.name, nullptr, 0, &number);
      ASSERT_NE(r, nullptr) << k.name;
      const BuiltinEntry* got = nullptr;
      int32_t tableIndex = -1;
      const int32_t expected = on ? k.sandboxed : k.plain;
      const int32_t status = prepareBuiltinCall(c, number, &got, &tableIndex);
      EXPECT_EQ(status, expected) << k.name << " sandboxed " << on;
      if (status == 0) {
        EXPECT_EQ(got, r);
        rec.calls.clear();
        // No arguments are pushed for nargin 2; recordingBuiltin does not look at the stack.
        EXPECT_EQ(callBuiltinEntry(c, got, 2, 1), 0);
        EXPECT_EQ(rec.calls.size(), 1u);  // it runs
        EXPECT_EQ(rec.lastNargin, 2);
        // For "longint" in table 0 this is 6 + 1 = 7, for "late" in table 1 it is 6 + 128 = 134.
        EXPECT_EQ(rec.lastKind, extensionValueKind(tableIndex, r->classWord));
      }
    }
  }

  // Method rows found by overload dispatch meet the same rule.
  sandbox(true);
  EXPECT_EQ(checkSandboxedEntry(c, &mainTable[9]), 0);  // a "!longint" method
  EXPECT_EQ(checkSandboxedEntry(c, &mainTable[6]), stSecViolation);
  BuiltinEntry stray = row("stray", entryFn(&otherBuiltin));
  // A row outside the list has no table in which a header could permit it, so the sandbox treats
  // it as forbidden.
  EXPECT_EQ(checkSandboxedEntry(c, &stray), stSecViolation);
  sandbox(false);
  EXPECT_EQ(checkSandboxedEntry(c, &mainTable[6]), 0);
  EXPECT_EQ(callBuiltinEntry(c, &stray, 0, 0), stNotSupported);  // not registered
  // The row count is one past the highest number, so no row answers to it.
  EXPECT_EQ(prepareBuiltinCall(c, builtinEntryCount(c), nullptr, nullptr), stNotSupported);
}

// ---------------------------------------------------------------- groups

TEST_F(BuiltinTest, GroupQueriesAndAllowFunctionGroup) {
  auto a = table({row("hostfn", entryFn(&otherBuiltin)), row("!ORV"), row("sin", entryFn(&otherBuiltin)),
                  row("@debug"), row("@debug"), row("dbstop", entryFn(&otherBuiltin)), row("!calendar")});
  auto b = table({row("before", entryFn(&otherBuiltin)), row("!ORV"), row("cos", entryFn(&otherBuiltin))});
  ASSERT_EQ(registerFunctionTable(c, a.data(), false), 0);
  ASSERT_EQ(registerFunctionTable(c, b.data(), false), 0);

  EXPECT_EQ(groupOfEntry(c, &a[0]), nullptr);  // no header before it anywhere
  EXPECT_STREQ(groupOfEntry(c, &a[2]), "ORV");
  EXPECT_STREQ(groupOfEntry(c, &a[5]), "debug");
  // This differs from the sandbox rule, which stops at the start of the row's own table: a row
  // placed like this one counts as having no header there, yet its group name is taken from the
  // table before.
  EXPECT_STREQ(groupOfEntry(c, &b[0]), "calendar");  // the scan runs on across tables
  EXPECT_STREQ(groupOfEntry(c, &b[2]), "ORV");
  EXPECT_EQ(groupOfEntry(c, &a[1]), nullptr);  // a header
  BuiltinEntry stray = row("x");
  EXPECT_EQ(groupOfEntry(c, &stray), nullptr);

  EXPECT_EQ(findGroupHeader(c, "ORV"), &a[1]);
  // Of two headers with the same name the first is returned.
  EXPECT_EQ(findGroupHeader(c, "debug"), &a[3]);
  EXPECT_EQ(findGroupHeader(c, "none"), nullptr);
  EXPECT_STREQ(groupNameOfHeader(c, &b[1]), "ORV");
  EXPECT_EQ(groupNameOfHeader(c, &b[0]), nullptr);

  // Both tables have an "!ORV" header, so both flags are set.
  EXPECT_EQ(allowFunctionGroup(c, "ORV", 3), 0);
  EXPECT_EQ(c->tables[0].groupFlag, 3);
  EXPECT_EQ(c->tables[1].groupFlag, 3);
  EXPECT_EQ(allowFunctionGroup(c, "calendar", 1), 0);
  // There is one flag per table, not one per group: allowing "calendar" replaces the 3 that "ORV"
  // had set in table 0.
  EXPECT_EQ(c->tables[0].groupFlag, 1);
  EXPECT_EQ(allowFunctionGroup(c, "unknown", 9), 0);
  // A group whose header starts with "@" cannot be allowed, and the flag keeps its value. An
  // unknown name, by contrast, is accepted with status 0.
  EXPECT_EQ(allowFunctionGroup(c, "debug", 5), stSecViolation);
  EXPECT_EQ(c->tables[0].groupFlag, 1);
}

}  // namespace
