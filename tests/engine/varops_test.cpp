#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/heap.h"
#include "engine/list.h"
#include "engine/namepool.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/varops.h"
#include "tests/engine/codeblock_builder.h"
#include "tests/engine/test_host.h"
#include "tests/engine/vm_fixture.h"

namespace {

class VarOpsTest : public ::testing::Test, public VmFixture {
 protected:
  TestHost host{c};
  int32_t* slots() { return frameSlots(frameAt(c, variableFrameIndex(c))); }

  // A structure of scalar fields.
  void pushStruct(const std::vector<std::pair<const char*, double>>& fields) {
    ASSERT_EQ(makeList(c, 0, 0, "", 0), stOk);
    for (auto& [n, x] : fields) {
      (void)pushRealScalar(c, x);  // setup: the engine has room for it (here and below)
      ASSERT_EQ(makeList(c, 1, 1, n, int32_t(std::strlen(n))), stOk);
    }
  }
  int32_t pool(const char* n) {
    int32_t offset = 0;
    EXPECT_EQ(poolName(c, n, int32_t(std::strlen(n)), 32, &offset), stOk);
    return offset;
  }

  // The top value as doubles (plain matrices), with its shape.
  std::vector<double> topValues(int32_t* rows = nullptr, int32_t* cols = nullptr) {
    ValueHeader* h;
    uint64_t* d;
    locateValue(c, 0, &h, &d);
    EXPECT_TRUE(isPlainMatrix(h->flags));
    if (rows) *rows = h->w1;
    if (cols) *cols = h->w2;
    const double* re = reinterpret_cast<const double*>(d);
    return std::vector<double>(re, re + int64_t(h->w1) * h->w2);
  }
  ValueHeader top() { return *valueHeaderAt(c, 0); }
  std::string pendingText() {
    return c->pendingError > 0 ? std::string(errorBlockText(c, c->pendingError)) : std::string();
  }

  // Value stored in variable k's block (following a link).
  int32_t valueBlock(int32_t k) { return variableValueBlock(c, slots()[k]); }
  double blockScalar(int32_t b) {
    double x;
    std::memcpy(&x, heapBlock(c, b) + 2, 8);
    return x;
  }

  // Function-table row r, marked in use.
  int32_t* row(int32_t r) {
    if (c->functionCount <= r) c->functionCount = r + 1;
    return functionTableRow(c, r);
  }
  // A frame for a function whose variables are `vars`, with function id `id`.
  void enterFunction(const std::vector<std::string>& vars, int32_t id) {
    const CodeBlockHeader* h = placeInCodeArea(c, CodeBlockBuilder::function({}, {}, vars).words());
    CodePosition ret{};
    ret.kind = crFunctionTable;
    ret.offset = 2;
    ASSERT_EQ(callUserFunction(c, &ret, h, 0, 0, 0, 0, false, false, false), stOk);
    currentFrame(c)->functionId = id;
  }
};

// ---------------------------------------------------------------------------
// Local variables

TEST_F(VarOpsTest, SetGetAndBlockReuse) {
  name(1, "x");
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(values(), 0);
  const int32_t first = slots()[1];
  ASSERT_GT(first, 0);

  ASSERT_EQ(op("getvar", 1), stOk);
  ASSERT_EQ(op("getvar", 1), stOk);  // a copy each time
  EXPECT_EQ(values(), 2);
  EXPECT_EQ(topValues(), (std::vector<double>{1, 2, 3}));
  dropValues(c, 0, 2);

  // The same size: written in place.
  ASSERT_EQ(pushRow(c, {4, 5, 6}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(slots()[1], first);
  // Another size: a new block, the old one freed.
  ASSERT_EQ(pushRow(c, {7}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_NE(slots()[1], first);
  EXPECT_LE(*heapHeaderAt(c, first - 1), 0);
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_EQ(topValues(), (std::vector<double>{7}));
  dropValues(c, 0, 1);

  // x = f() where f returned nothing: x keeps its value.
  (void)pushVoid(c);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(values(), 0);
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_EQ(topValues(), (std::vector<double>{7}));

  // Lists and texts are stored whole.
  dropValues(c, 0, 1);
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  ASSERT_EQ(op("getvar", 1), stOk);
  EXPECT_EQ(top().flags, vfList);
  EXPECT_EQ(top().w1, 6);
}

// A plain real scalar over a block of its size is written in place; over
// any other value it takes a new block, as every other value does; either
// way the variable then reads back as that scalar, bit for bit.
TEST_F(VarOpsTest, AScalarOverAScalarKeepsItsBlock) {
  name(1, "x");
  struct Case {
    const char* before;
    std::function<int32_t()> push;
    bool sameBlock;
  };
  const Case cases[] = {
      {"a scalar", [&] { return pushRealScalar(c, 5); }, true},
      {"a row", [&] { return pushRow(c, {1, 2, 3}); }, false},
      {"a complex scalar", [&] { return pushComplexScalar(c, 1, 2); }, false},
      {"a logical scalar", [&] { return pushLogicalScalar(c, 1); }, false},
      {"an int8 scalar", [&] { return pushIntScalar(c, 1, false, 3); }, false},
      {"a text", [&] { return pushString(c, "ab"); }, false},
  };
  const double scalars[] = {9.0, -0.0, std::nan("")};
  for (const Case& k : cases) {
    for (double v : scalars) {
      ASSERT_EQ(k.push(), stOk) << k.before;
      ASSERT_EQ(op("setvar", 1), stOk) << k.before;
      const int32_t before = slots()[1];
      ASSERT_EQ(pushRealScalar(c, v), stOk);
      ASSERT_EQ(op("setvar", 1), stOk) << k.before;
      EXPECT_EQ(values(), 0) << k.before;
      EXPECT_EQ(slots()[1] == before, k.sameBlock) << k.before;
      const int32_t* w = reinterpret_cast<const int32_t*>(heapBlock(c, slots()[1]));
      EXPECT_EQ((std::vector<int32_t>(w, w + 4)), (std::vector<int32_t>{0, 1, 1, 0})) << k.before;
      ASSERT_EQ(op("getvar", 1), stOk);
      EXPECT_EQ(top().flags, 0);
      const double got = blockScalar(slots()[1]);
      EXPECT_EQ(std::memcmp(&got, &v, sizeof v), 0) << k.before;
      EXPECT_EQ(std::memcmp(valueDataAt(c, 0), &v, sizeof v), 0) << k.before;
      dropValues(c, 0, 1);
    }
  }
}

TEST_F(VarOpsTest, UndefinedVariablesAndStackRoom) {
  name(1, "x");
  EXPECT_EQ(op("getvar", 1), stUndefVar);
  EXPECT_EQ(pendingText(), "Undefined variable 'x'");
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(op("inc", 1), stUndefVar);
  EXPECT_EQ(pendingText(), "Undefined variable 'x'");

  // No data room for the copy: 4; no descriptor room: 2; both naming x.
  ASSERT_EQ(pushRow(c, {1, 2, 3, 4}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - c->dataTop - 3, &re, nullptr), stOk);
  EXPECT_EQ(op("getvar", 1), stDataOverflowVar);
  EXPECT_EQ(pendingText(), "Data stack overflow for variable 'x'");
  dropValues(c, 0, 1);
  const int32_t used = c->descUsed;
  c->descUsed = c->descCapacity - 3;
  EXPECT_EQ(op("getvar", 1), stStackOverflowVar);
  EXPECT_EQ(pendingText(), "Stack overflow for variable 'x'");
  c->descUsed = used;
}

TEST_F(VarOpsTest, IncrementAndDecrement) {
  name(1, "x");
  ASSERT_EQ(pushRow(c, {1, 2}), stOk);
  op("setvar", 1);
  ASSERT_EQ(op("inc", 1), stOk);
  ASSERT_EQ(op("inc", 1), stOk);
  ASSERT_EQ(op("dec", 1), stOk);
  op("getvar", 1);
  EXPECT_EQ(topValues(), (std::vector<double>{2, 3}));
  dropValues(c, 0, 1);

  // A complex matrix: the real parts only.
  ASSERT_EQ(pushComplexScalar(c, 5, 7), stOk);
  op("setvar", 1);
  ASSERT_EQ(op("inc", 1), stOk);
  op("getvar", 1);
  double re = 0, im = 0;
  ASSERT_EQ(popComplexScalar(c, &re, &im), stOk);
  EXPECT_EQ(re, 6);
  EXPECT_EQ(im, 7);

  // An int8 variable: 35, naming it.
  void* data = nullptr;
  const int32_t dims[2] = {1, 1};
  ASSERT_EQ(pushNewTypedArray(c, 2, dims, 1, 0, &data), stOk);
  op("setvar", 1);
  EXPECT_EQ(op("inc", 1), stWrongVarType);
  EXPECT_EQ(pendingText(), "Wrong type for variable 'x'");
}

TEST_F(VarOpsTest, ClearByIndexByNameAndAll) {
  name(1, "x");
  name(2, "xy");
  name(3, "abcdefghijklmnopqrstuvwxyz012345");  // 32 characters
  for (int32_t k = 1; k <= 3; ++k) {
    (void)pushRealScalar(c, k);
    op("setvar", k);
  }
  ASSERT_EQ(op("clearop", 2), stOk);
  EXPECT_EQ(slots()[2], -1);
  ASSERT_EQ(op("clearop", 2), stOk);  // clearing an undefined variable is harmless

  // clear('x', 'nothing'): x only ("x" is no prefix match of "xy").
  (void)pushRealScalar(c, 2);
  op("setvar", 2);
  ASSERT_EQ(pushString(c, "x"), stOk);
  ASSERT_EQ(pushString(c, "nothing"), stOk);
  ASSERT_EQ(op("clear", 2), stOk);
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(slots()[1], -1);
  EXPECT_GT(slots()[2], 0);
  // Texts are compared over at most 32 characters.
  ASSERT_EQ(pushString(c, "abcdefghijklmnopqrstuvwxyz0123456789"), stOk);
  ASSERT_EQ(op("clear", 1), stOk);
  EXPECT_EQ(slots()[3], -1);

  // A value that is not text: 42 and nothing cleared.
  ASSERT_EQ(pushString(c, "xy"), stOk);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("clear", 2), stWrongType);
  EXPECT_GT(slots()[2], 0);
  dropValues(c, 0, 2);

  // clear without arguments: every variable.
  (void)pushRealScalar(c, 5);
  op("setvar", 0);
  ASSERT_EQ(op("clear", 0), stOk);
  for (int32_t k = 0; k < kBaseWorkspaceSlots; ++k) EXPECT_EQ(slots()[k], -1) << k;
  int32_t d = 0;
  EXPECT_EQ(allocVariableBlock(c, c->heapCells - 1, &d), stOk) << "every block is free again";
}

// Frames without variables use the variables of the frame below them, but
// the walk never leaves sandboxed code: a sandboxed frame without variables
// (and the frames it calls) reaches nothing of the base workspace.
TEST_F(VarOpsTest, SandboxedFramesNeverReachTheVariablesBelow) {
  name(1, "x");
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("setvar", 1), stOk);
  enterFunction({}, -1);  // no variables: the base workspace's are used
  EXPECT_EQ(variableFrameIndex(c), 0);
  ASSERT_EQ(op("getvar", 1), stOk);
  dropValues(c, 0, 1);

  currentFrame(c)->sandbox = 1;
  const int32_t sandboxed = c->frameIndex;
  enterFunction({}, -1);  // called from the sandbox: inherits the word
  ASSERT_EQ(currentFrame(c)->sandbox, 1);
  EXPECT_EQ(variableFrameIndex(c), sandboxed);
  EXPECT_EQ(op("getvar", 1), stIllegal);
  ASSERT_EQ(op("clear", 0), stOk);
  const char* names = nullptr;
  int32_t count = -1;
  frameVariableTable(c, &names, &count);
  EXPECT_EQ(count, 0);

  unwindFrames(c, 0);
  EXPECT_GT(slots()[1], 0) << "x survives the sandbox's clear";
}

TEST_F(VarOpsTest, ClearDashFDiscardsCompiledCode) {
  // Refused inside a user function.
  enterFunction({"a"}, 1);
  ASSERT_EQ(pushString(c, "-f"), stOk);
  EXPECT_EQ(op("clear", 1), stBadContext);
  unwindFrames(c, 0);

  // Functions f (row 1) and g (row 3), a global in row 2 whose heap index
  // must not move, and library 0's use list behind the code.
  int32_t fAt = 0, gAt = 0, listAt = 0;
  placeInCodeArea(c, std::vector<ORVInstr>(6, 1), &fAt);
  placeInCodeArea(c, std::vector<ORVInstr>(5, 2), &gAt);
  placeInCodeArea(c, std::vector<ORVInstr>{3, -1, -1, -1}, &listAt);
  const int32_t end = c->codeEnd;
  row(0)[2] = listAt;
  int32_t* f = row(1);
  f[0] = pool("f"), f[1] = 0, f[2] = fAt, f[3] = 0;
  int32_t* g = row(2);
  g[0] = kGlobalRowKind, g[1] = pool("v"), g[2] = gAt + 100, g[3] = -1;
  int32_t* h = row(3);
  h[0] = pool("g"), h[1] = 0, h[2] = gAt, h[3] = 0;

  ASSERT_EQ(pushString(c, "-fun"), stOk);
  ASSERT_EQ(op("clear", 1), stOk);
  EXPECT_EQ(values(), 0);
  EXPECT_EQ(row(1)[2], 0);
  EXPECT_EQ(row(3)[2], 0);
  EXPECT_EQ(row(2)[2], gAt + 100);
  EXPECT_EQ(row(0)[2], fAt);  // the use list moved down over both blocks
  EXPECT_EQ(c->codeEnd, end - (listAt - fAt));
  EXPECT_EQ(c->codeArea[fAt], 3);
  EXPECT_EQ(int16_t(c->codeArea[fAt + 1]), -1);
}

// ---------------------------------------------------------------------------
// Assignments on a nearly full heap

// The chain of block headers of the heap, for before/after comparisons.
std::vector<int32_t> heapHeaders(EngineContext* c) {
  std::vector<int32_t> v;
  for (int32_t d = 0; d < c->heapCells;) {
    const int32_t h = *heapHeaderAt(c, d);
    v.push_back(h);
    d += (h > 0 ? h : -h) + 1;
  }
  return v;
}

TEST_F(VarOpsTest, FailedAssignmentKeepsTheOldValue) {
  name(1, "x");
  clearVariableHeap(c);
  ASSERT_EQ(pushRow(c, {1, 2, 3}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  ASSERT_EQ(slots()[1], 1);  // cells 0 .. 5
  // A filler behind x leaves a free block of 2 cells at the end.
  int32_t filler = 0;
  ASSERT_EQ(allocVariableBlock(c, c->heapCells - 10, &filler), stOk);
  const std::vector<int32_t> before = heapHeaders(c);

  // 12 cells fit nowhere, not even in x's own block: 5 and nothing changed.
  ASSERT_EQ(pushRow(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), stOk);
  EXPECT_EQ(op("setvar", 1), stVarOverflow);
  EXPECT_EQ(values(), 1);  // the value stays on the stack
  EXPECT_EQ(heapHeaders(c), before);
  EXPECT_EQ(slots()[1], 1);
  dropValues(c, 0, 1);
  op("getvar", 1);
  EXPECT_EQ(topValues(), (std::vector<double>{1, 2, 3}));
  dropValues(c, 0, 1);

  // An undefined variable stays undefined.
  name(2, "y");
  ASSERT_EQ(pushRow(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), stOk);
  EXPECT_EQ(op("setvar", 2), stVarOverflow);
  EXPECT_EQ(slots()[2], -1);
  dropValues(c, 0, 1);

  // With 8 free cells right behind x, x's block and the gap together hold
  // the new value: the old block is given up and the assignment succeeds.
  freeVariableBlock(c, filler);
  int32_t gap = 0;
  ASSERT_EQ(allocVariableBlock(c, 8, &gap), stOk);
  ASSERT_EQ(allocVariableBlock(c, c->heapCells - 19, &filler), stOk);
  freeVariableBlock(c, gap);
  ASSERT_EQ(pushRow(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(slots()[1], 1);
  op("getvar", 1);
  EXPECT_EQ(topValues(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  dropValues(c, 0, 1);

  // With room elsewhere the new block is taken before the old one is freed.
  freeVariableBlock(c, filler);
  ASSERT_EQ(pushRow(c, {4, 5}), stOk);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_GT(slots()[1], 13);
  EXPECT_LE(*heapHeaderAt(c, 0), 0);
}

// ---------------------------------------------------------------------------
// Globals and persistent variables

TEST_F(VarOpsTest, GlobalsAreSharedAndPersistentsPrivate) {
  int32_t* g = row(1);
  g[0] = kGlobalRowKind, g[1] = pool("g"), g[2] = -1, g[3] = kGlobalScope;
  int32_t* p = row(2);
  p[0] = kGlobalRowKind, p[1] = pool("p"), p[2] = -1, p[3] = 7;

  // Function 7: global g; persistent p. A first declaration gives [].
  enterFunction({"g", "p"}, 7);
  const int32_t first = c->frameIndex;
  ASSERT_EQ(op("global", 0, 0), stOk);
  ASSERT_EQ(op("global", 1, 1), stOk);
  ASSERT_GT(row(1)[2], 0);
  op("getvar", 0);
  EXPECT_EQ(top().flags, 0);
  EXPECT_EQ(top().w1, 0);
  EXPECT_EQ(top().w2, 0);
  dropValues(c, 0, 1);
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("setvar", 0), stOk);
  (void)pushRealScalar(c, 9);
  ASSERT_EQ(op("setvar", 1), stOk);
  EXPECT_EQ(blockScalar(row(1)[2]), 5);  // the global's own block holds it
  EXPECT_EQ(blockScalar(row(2)[2]), 9);
  ASSERT_EQ(op("inc", 0), stOk);

  // Function 8, called from 7: sees g, but 7's persistent p has no row of its
  // scope (12, the slot stays undefined).
  enterFunction({"q", "p", "g"}, 8);
  const int32_t second = c->frameIndex;
  ASSERT_EQ(op("global", 2, 0), stOk);
  op("getvar", 2);
  EXPECT_EQ(topValues(), (std::vector<double>{6}));
  dropValues(c, 0, 1);
  (void)pushRealScalar(c, 1);
  op("setvar", 1);
  EXPECT_EQ(op("global", 1, 1), stIllegal);
  EXPECT_EQ(slots()[1], -1);
  EXPECT_EQ(stackObjectClass(c, 0), 0);

  // A sandboxed frame may not declare globals.
  currentFrame(c)->sandbox = 1;
  EXPECT_EQ(op("global", 0, 0), stSecViolationGlobal);
  currentFrame(c)->sandbox = 0;

  // clear g in function 8 clears the global for every function.
  ASSERT_EQ(pushString(c, "g"), stOk);
  ASSERT_EQ(op("clear", 1), stOk);
  EXPECT_EQ(row(1)[2], -1);
  unwindFrames(c, second);
  ASSERT_EQ(c->frameIndex, first);
  EXPECT_EQ(op("getvar", 0), stUndefVar);
  EXPECT_EQ(pendingText(), "Undefined variable 'g'");
  // Assigning through the link creates the global's value again.
  (void)pushRealScalar(c, 3);
  ASSERT_EQ(op("setvar", 0), stOk);
  EXPECT_EQ(blockScalar(row(1)[2]), 3);
  // The persistent value survives the frame.
  unwindFrames(c, 0);
  EXPECT_EQ(blockScalar(row(2)[2]), 9);

  // The base workspace declares g too and sees the value; clearop through
  // the link clears the global itself.
  name(1, "g");
  ASSERT_EQ(op("global", 1, 0), stOk);
  op("getvar", 1);
  EXPECT_EQ(topValues(), (std::vector<double>{3}));
  dropValues(c, 0, 1);
  ASSERT_EQ(op("clearop", 1), stOk);
  EXPECT_EQ(slots()[1], -1);
  EXPECT_EQ(row(1)[2], -1);

  // No row of that name: 12, the slot left undefined (its old value gone).
  name(2, "h");
  (void)pushRealScalar(c, 1);
  op("setvar", 2);
  EXPECT_EQ(op("global", 2, 0), stIllegal);
  EXPECT_EQ(slots()[2], -1);
}

// ---------------------------------------------------------------------------
// Fields

TEST_F(VarOpsTest, FieldsOfStructuresAndObjects) {
  pushStruct({{"a", 1}, {"b", 2}});
  ASSERT_EQ(opExtractfield(c, pool("b"), 0), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topValues(), (std::vector<double>{2}));
  dropValues(c, 0, 1);

  pushStruct({{"a", 1}});
  EXPECT_EQ(opExtractfield(c, pool("c"), 0), stUndefField);
  EXPECT_EQ(pendingText(), "Undefined structure field 'c'");
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  ASSERT_EQ(pushList(c, {1, 2}), stOk);
  EXPECT_EQ(opExtractfield(c, pool("a"), 0), stUndefField);  // s.a on a plain list
  dropValues(c, 0, 1);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(opExtractfield(c, pool("a"), 0), stWrongTypeArg);
  dropValues(c, 0, 1);

  // An object of class child {base: <base object {y: 2}>, x: 1}.
  const int32_t child = pool("child"), base = pool("base"), other = pool("other");
  pushStruct({{"y", 2}});
  valueHeaderAt(c, 0)->w2 = base;
  ASSERT_EQ(makeList(c, 1, 0, "base", 4), stOk);
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(makeList(c, 1, 1, "x", 1), stOk);
  valueHeaderAt(c, 0)->w2 = child;
  EXPECT_EQ(stackObjectClass(c, 0), child);
  struct Case {
    const char* field;
    int32_t classId;
    int32_t status;
    double value;
  };
  for (Case k : {Case{"x", 0, stInvalidFieldAccess, 0}, Case{"x", child, stOk, 1}, Case{"y", base, stOk, 2},
                 Case{"x", base, stUndefField, 0}, Case{"y", other, stInvalidFieldAccess, 0}}) {
    ASSERT_EQ(pickValues(c, 0, 1), stOk);
    ASSERT_EQ(opExtractfield(c, pool(k.field), k.classId), k.status) << k.field << " " << k.classId;
    if (k.status == stOk) {
      EXPECT_EQ(scalarAt(c, 0), k.value);
    }
    dropValues(c, 0, 1);
  }
  // Through the opcode the class comes from the running frame.
  currentFrame(c)->classId = child;
  ASSERT_EQ(op("-extractfield", pool("x")), stOk);
  EXPECT_EQ(scalarAt(c, 0), 1);
  currentFrame(c)->classId = 0;
  dropValues(c, 0, 1);

  // The part search needs scratch space at the free end of the data stack.
  pushStruct({{"z", 3}});
  valueHeaderAt(c, 0)->w2 = child;
  ValueHeader* h;
  uint64_t* data;
  locateValue(c, 0, &h, &data);
  double* re = nullptr;
  ASSERT_EQ(pushNewMatrix(c, 1, c->dataCapacity - c->dataTop - 1, &re, nullptr), stOk);
  int32_t offset = 0, size = 0;
  EXPECT_EQ(findClassPart(c, data, h->w1, child, base, &offset, &size), stDataOverflow);
  EXPECT_EQ(findClassPart(c, data, h->w1, lkStruct, base, &offset, &size), stWrongType);
}

TEST_F(VarOpsTest, DynamicFieldNames) {
  pushStruct({{"a", 1}, {"b", 2}});
  ASSERT_EQ(pushString(c, "b"), stOk);
  ASSERT_EQ(op("extractindfield"), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(topValues(), (std::vector<double>{2}));
  dropValues(c, 0, 1);

  struct Case {
    const char* name;
    int32_t status;
  };
  for (Case k :
       {Case{"", stNullName}, Case{"abcdefghijklmnopqrstuvwxyz0123456", stNameTooLong}, Case{"zz", stUndefField}}) {
    pushStruct({{"a", 1}});
    ASSERT_EQ(pushString(c, k.name), stOk);
    EXPECT_EQ(op("extractindfield"), k.status) << k.name;
    // On failure the value and the name stay as they were.
    ASSERT_EQ(values(), 2);
    EXPECT_EQ(isCharArray(c, 0), 1);
    EXPECT_EQ(valueHeaderAt(c, 1)->w2, lkStruct);
    dropValues(c, 0, 2);
  }
  pushStruct({{"a", 1}});
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("extractindfield"), stWrongTypeArg);
}

// ---------------------------------------------------------------------------
// List elements

TEST_F(VarOpsTest, ListElements) {
  // L{2}; L{1, 3} and L{3, 1} are both the third element of a plain list.
  struct Sub {
    std::vector<double> subs;
    double element;
  };
  for (Sub k : {Sub{{2}, 20}, Sub{{1, 3}, 30}, Sub{{3, 1}, 30}, Sub{{}, 10}}) {
    ASSERT_EQ(pushList(c, {10, 20, 30}), stOk);
    for (double s : k.subs) (void)pushRealScalar(c, s);
    ASSERT_EQ(op("extractlistel", int32_t(k.subs.size())), stOk);
    EXPECT_EQ(values(), 1);
    EXPECT_EQ(scalarAt(c, 0), k.element);
    dropValues(c, 0, 1);
  }
  // A 2 x 3 cell array, cells 1..6 in storage order (row by row).
  for (Sub k : {Sub{{2, 3}, 6}, Sub{{1, 2}, 2}, Sub{{2, 1}, 4}, Sub{{4}, 4}, Sub{{1, 3, 1}, 3}}) {
    ASSERT_EQ(pushCell(c, {2, 3}, {1, 2, 3, 4, 5, 6}), stOk);
    for (double s : k.subs) (void)pushRealScalar(c, s);
    ASSERT_EQ(op("extractlistel", int32_t(k.subs.size())), stOk);
    EXPECT_EQ(scalarAt(c, 0), k.element);
    dropValues(c, 0, 1);
  }
}

TEST_F(VarOpsTest, ListElementErrors) {
  enum Kind { kScalar, kRow, kText, kInt8, kComplex };
  struct Case {
    const char* what;
    bool cell;
    Kind kind;
    std::vector<double> subs;  // the last one is of `kind`
    int32_t status;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"c{1,5} of 2x3", true, kScalar, {1, 5}, stIndexOutOfRange},
      {"c{3,1} of 2x3", true, kScalar, {3, 1}, stIndexOutOfRange},
      {"c{1,1,2} of 2x3", true, kScalar, {1, 1, 2}, stIndexOutOfRange},
      {"c{7} of 2x3", true, kScalar, {7}, stIndexOutOfRange},
      {"L{4}", false, kScalar, {4}, stIndexOutOfRange},
      {"L{0}", false, kScalar, {0}, stIndexOutOfRange},
      {"L{3e9}", false, kScalar, {3e9}, stIndexOutOfRange},
      {"L{Inf}", false, kScalar, {INFINITY}, stIndexOutOfRange},
      {"L{1.5}", false, kScalar, {1.5}, stNonIntegerIndex},
      {"L{NaN}", false, kScalar, {nan}, stNonIntegerIndex},
      {"L{[1 2]}", false, kRow, {1}, stNonScalarArg},
      {"L{'a'}", false, kText, {1}, stBadListIndex},
      {"L{int8(1)}", false, kInt8, {1}, stBadListIndex},
      {"L{1i}", false, kComplex, {1}, stBadListIndex},
  };
  for (const Case& k : cases) {
    if (k.cell) ASSERT_EQ(pushCell(c, {2, 3}, {1, 2, 3, 4, 5, 6}), stOk);
    else ASSERT_EQ(pushList(c, {10, 20, 30}), stOk);
    for (size_t i = 0; i + 1 < k.subs.size(); ++i) (void)pushRealScalar(c, k.subs[i]);
    const double last = k.subs.back();
    switch (k.kind) {
      case kScalar: (void)pushRealScalar(c, last); break;
      case kRow: ASSERT_EQ(pushRow(c, {1, 2}), stOk); break;
      case kText: ASSERT_EQ(pushString(c, "a"), stOk); break;
      case kInt8: {
        void* d = nullptr;
        const int32_t dims[2] = {1, 1};
        (void)pushNewTypedArray(c, 2, dims, 1, 0, &d);
        break;
      }
      case kComplex: (void)pushComplexScalar(c, 0, 1); break;
    }
    EXPECT_EQ(op("extractlistel", int32_t(k.subs.size())), k.status) << k.what;
    dropValues(c, 0, values());
  }
  // More than 16 subscripts; a value that is no plain list or cell array.
  EXPECT_EQ(op("extractlistel", 17), stBadDim);
  pushStruct({{"a", 1}});
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("extractlistel", 1), stWrongTypeArg);
}

// ---------------------------------------------------------------------------
// Selections without stack subscripts

TEST_F(VarOpsTest, WholeValueSelections) {
  // a(:) of [1 2; 3 4] lists the elements in storage order as a column.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  int32_t rows = 0, cols = 0;
  EXPECT_EQ(topValues(&rows, &cols), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(cols, 1);
  dropValues(c, 0, 1);
  // a(:, :) is the value itself.
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  ASSERT_EQ(op("extractmat", 2, 3), stOk);
  topValues(&rows, &cols);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 2);
  dropValues(c, 0, 1);

  // A 2 x 3 x 2 double array: a(:) is a plain 12 x 1 matrix.
  double* re = nullptr;
  const int32_t dims3[3] = {2, 3, 2};
  ASSERT_EQ(pushNewDoubleArray(c, 3, dims3, &re, nullptr), stOk);
  for (int i = 0; i < 12; ++i) re[i] = i;
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  std::vector<double> expect(12);
  for (int i = 0; i < 12; ++i) expect[size_t(i)] = i;
  EXPECT_EQ(topValues(&rows, &cols), expect);
  EXPECT_EQ(rows, 12);
  dropValues(c, 0, 1);

  // An int16 2 x 2 x 2 array and a char row keep their class.
  void* data = nullptr;
  const int32_t dims222[3] = {2, 2, 2};
  ASSERT_EQ(pushNewTypedArray(c, 3, dims222, 2, 0, &data), stOk);
  for (int i = 0; i < 8; ++i) static_cast<int16_t*>(data)[i] = int16_t(-i);
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  int32_t nd = 0, count = 0, size = 0;
  const int32_t* d = nullptr;
  uint8_t isUnsigned = 1;
  ASSERT_EQ(getIntegerArray(c, 0, &nd, &d, &count, &size, &isUnsigned, &data), stOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 8);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(isUnsigned, 0);
  EXPECT_EQ(static_cast<int16_t*>(data)[7], -7);
  EXPECT_EQ(top().w1, 2 + 2);  // the header shrank to two units
  dropValues(c, 0, 1);
  ASSERT_EQ(pushString(c, "abc"), stOk);
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  EXPECT_EQ(isCharArray(c, 0), 1);
  ASSERT_EQ(getDims(c, 0, &nd, &d, &count), stOk);
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], 1);
  char text[8];
  ASSERT_EQ(getText(c, 0, text, 8, nullptr), stOk);
  EXPECT_STREQ(text, "abc");
  dropValues(c, 0, 1);

  // An empty value with a ':' selects 0 x 0 without looking at the other
  // subscripts; an element selection needs the index engine.
  ASSERT_EQ(pushMatrix(c, 0, 0, {}), stOk);
  ASSERT_EQ(pushString(c, "not an index"), stOk);
  ASSERT_EQ(op("extractmat", 2, 1), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(top().w1, 0);
  dropValues(c, 0, 1);
  // A row subscript selects through the index engine: row 2 is [3 4].
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  (void)pushRealScalar(c, 2);
  ASSERT_EQ(op("extractmat", 2, 2), stOk);
  ASSERT_EQ(values(), 1);
  {
    int32_t r = 0, k = 0;
    double* re = nullptr;
    ASSERT_EQ(getPlainMatrix(c, 0, &r, &k, &re, nullptr), stOk);
    ASSERT_EQ(r * k, 2);
    EXPECT_EQ(re[0], 3);
    EXPECT_EQ(re[1], 4);
  }
  dropValues(c, 0, 1);

  EXPECT_EQ(op("extractmat", 17, 0), stBadDim);
  pushStruct({{"a", 1}});
  EXPECT_EQ(op("extractmat", 1, 1), stWrongTypeArg);
}

TEST_F(VarOpsTest, WholeListSelections) {
  // L(:) of a plain list is the list; L(:, :) a 1 x 3 cell array.
  ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  EXPECT_EQ(top().w2, lkPlainList);
  EXPECT_EQ(top().w1, 9);
  ASSERT_EQ(op("extractmat", 2, 3), stOk);
  int32_t nd = 0, count = 0;
  const int32_t* d = nullptr;
  ASSERT_EQ(getCellArray(c, 0, &nd, &d, &count, nullptr), stOk);
  EXPECT_EQ(top().w2, lkCellArray);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 3);
  // c(:) of a cell array is a plain list of its cells.
  ASSERT_EQ(op("extractmat", 1, 1), stOk);
  EXPECT_EQ(top().w2, lkPlainList);
  (void)pushRealScalar(c, 3);
  ASSERT_EQ(op("extractlistel", 1), stOk);
  EXPECT_EQ(scalarAt(c, 0), 3);
  dropValues(c, 0, 1);
  // An empty list with a ':' and another subscript: a 0 x 0 cell array.
  ASSERT_EQ(pushList(c, {}), stOk);
  (void)pushRealScalar(c, 5);
  ASSERT_EQ(op("extractmat", 2, 1), stOk);
  EXPECT_EQ(values(), 1);
  ASSERT_EQ(getCellArray(c, 0, &nd, &d, &count, nullptr), stOk);
  EXPECT_EQ(top().w2, lkCellArray);
  EXPECT_EQ(count, 0);
  dropValues(c, 0, 1);
  // c(1, :) of a 2 x 3 cell array is a 1 x 3 cell array.
  ASSERT_EQ(pushCell(c, {2, 3}, {1, 2, 3, 4, 5, 6}), stOk);
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("extractmat", 2, 2), stOk);
  ASSERT_EQ(values(), 1);
  ASSERT_EQ(getCellArray(c, 0, &nd, &d, &count, nullptr), stOk);
  EXPECT_EQ(count, 3);
}

// ---------------------------------------------------------------------------
// subsref and subsasgn

class SubsTest : public VarOpsTest {
 protected:
  // An index structure {type, subs}; subs is a plain list of the values that
  // `pushSubs` pushes (count of them), or a scalar when count is -1.
  template <typename F>
  void pushIndex(const char* type, int32_t count, F pushSubs, bool withSubs = true) {
    ASSERT_EQ(pushString(c, type), stOk);
    ASSERT_EQ(makeList(c, 1, 0, "type", 4), stOk);
    if (!withSubs) return;
    pushSubs();
    if (count >= 0) {
      ASSERT_EQ(makeList(c, count, 0, nullptr, 0), stOk);
    }
    ASSERT_EQ(makeList(c, 1, 1, "subs", 4), stOk);
  }
};

TEST_F(SubsTest, Subsref) {
  // a(':') and a(':', ':').
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  pushIndex("()", 1, [&] { ASSERT_EQ(pushString(c, ":"), stOk); });
  ASSERT_EQ(op("subsref"), stOk);
  int32_t rows = 0, cols = 0;
  EXPECT_EQ(topValues(&rows, &cols), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(values(), 1);
  pushIndex("()", 2, [&] {
    ASSERT_EQ(pushString(c, ":"), stOk);
    ASSERT_EQ(pushString(c, ":"), stOk);
  });
  ASSERT_EQ(op("subsref"), stOk);
  topValues(&rows, &cols);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(cols, 1);
  dropValues(c, 0, 1);

  // s.subs {2, ':'} reaches the selection (row 2 once the index engine exists).
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  pushIndex("()", 2, [&] {
    (void)pushRealScalar(c, 2);
    ASSERT_EQ(pushString(c, ":"), stOk);
  });
  EXPECT_EQ(op("subsref"), stOk);  // [3 4]
  dropValues(c, 0, values());

  // "{}": an element of a list.
  ASSERT_EQ(pushList(c, {10, 20, 30}), stOk);
  pushIndex("{}", 1, [&] { (void)pushRealScalar(c, 3); });
  ASSERT_EQ(op("subsref"), stOk);
  EXPECT_EQ(values(), 1);
  EXPECT_EQ(scalarAt(c, 0), 30);
  dropValues(c, 0, 1);

  struct Case {
    const char* what;
    const char* type;
    bool withSubs;
    const char* text;  // a text subscript, or null for the scalar 1
    int32_t count;     // elements of the subs list; -1: subs is the value itself
    int32_t status;
  };
  for (Case k : {Case{"unknown type", "[]", true, nullptr, 1, stUnknownOpt},
                 Case{"type without subs", "()", false, nullptr, 1, stUndefField},
                 Case{"text other than ':'", "()", true, "a", 1, stBadIndexType},
                 Case{"subs not a list", "{}", true, nullptr, -1, stWrongTypeArg},
                 Case{"a field of a matrix", ".", true, "a", -1, stWrongTypeArg}}) {
    ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
    pushIndex(
        k.type, k.count,
        [&] {
          if (k.text) {
            ASSERT_EQ(pushString(c, k.text), stOk);
          } else {
            (void)pushRealScalar(c, 1);
          }
        },
        k.withSubs);
    EXPECT_EQ(op("subsref"), k.status) << k.what;
    if (k.status != stNotSupported) {
      EXPECT_EQ(values(), 2) << k.what;
    }
    dropValues(c, 0, values());
  }
  // Values that subsref does not index, and an index that is no structure.
  (void)pushToken(c, 1);
  pushIndex("()", 0, [] {});
  EXPECT_EQ(op("subsref"), stWrongTypeArg);
  dropValues(c, 0, values());
  ASSERT_EQ(pushMatrix(c, 1, 1, {1}), stOk);
  (void)pushRealScalar(c, 1);
  EXPECT_EQ(op("subsref"), stWrongTypeArg);
}

TEST_F(SubsTest, SubsasgnChecks) {
  for (const char* type : {"x", "()", "{}"}) {
    ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
    pushIndex(type, 1, [&] { (void)pushRealScalar(c, 1); });
    (void)pushRealScalar(c, 9);
    // An unknown type: 52; () and {} start the reference assignment as a
    // code block of its own.
    if (type[0] == 'x') {
      EXPECT_EQ(op("subsasgn"), stUnknownOpt) << type;
      EXPECT_EQ(values(), 3) << type;
      dropValues(c, 0, 3);
    } else {
      EXPECT_EQ(op("subsasgn"), stOk) << type;
      unwindFrames(c, 0);
      dropValues(c, 0, values());
    }
  }
  ASSERT_EQ(pushMatrix(c, 2, 2, {1, 2, 3, 4}), stOk);
  pushIndex("()", 1, [&] { ASSERT_EQ(pushString(c, "b"), stOk); });
  (void)pushRealScalar(c, 9);
  EXPECT_EQ(op("subsasgn"), stBadIndexType);
  dropValues(c, 0, 3);
  (void)pushToken(c, 1);
  pushIndex("()", 1, [&] { (void)pushRealScalar(c, 1); });
  (void)pushRealScalar(c, 9);
  EXPECT_EQ(op("subsasgn"), stWrongTypeArg);
}

// ---------------------------------------------------------------------------
// end, beginning, matrixrow, matrixcol

TEST_F(VarOpsTest, EndAndBeginning) {
  double* re = nullptr;
  const int32_t dims[3] = {2, 3, 4};
  ASSERT_EQ(pushNewDoubleArray(c, 3, dims, &re, nullptr), stOk);
  struct Case {
    int32_t k, n;
    double extent;
  };
  // Alone: 24; last of two: dimensions 2 and 3, 12; first of two: 2; past
  // the dimensions: 1.
  for (Case x : {Case{1, 1, 24}, Case{2, 2, 12}, Case{1, 2, 2}, Case{3, 3, 4}, Case{4, 5, 1}, Case{5, 5, 1}}) {
    ASSERT_EQ(op("getexprend", 0, x.k, x.n), stOk);
    EXPECT_EQ(scalarAt(c, 0), x.extent) << x.k << " of " << x.n;
    dropValues(c, 0, 1);
  }
  // The value lies below subscripts already pushed.
  (void)pushRealScalar(c, 1);
  ASSERT_EQ(op("getexprend", 1, 2, 2), stOk);
  EXPECT_EQ(scalarAt(c, 0), 12);
  ASSERT_EQ(op("getexprbeg", 2, 2, 2), stOk);
  EXPECT_EQ(scalarAt(c, 0), 1);
  dropValues(c, 0, values());

  // Lists: a plain list is 1 x count, a cell array has its dimensions;
  // structures fail with 35, values without size with getDims's 42.
  ASSERT_EQ(pushList(c, {1, 2, 3}), stOk);
  ASSERT_EQ(op("getexprend", 0, 2, 2), stOk);
  EXPECT_EQ(scalarAt(c, 0), 3);
  dropValues(c, 0, 2);
  ASSERT_EQ(pushCell(c, {2, 3}, {1, 2, 3, 4, 5, 6}), stOk);
  ASSERT_EQ(op("getexprend", 0, 1, 2), stOk);
  EXPECT_EQ(scalarAt(c, 0), 2);
  dropValues(c, 0, 2);
  pushStruct({{"a", 1}});
  EXPECT_EQ(op("getexprend", 0, 1, 1), stWrongVarType);
  EXPECT_EQ(op("getexprbeg", 0, 1, 1), stWrongVarType);
  dropValues(c, 0, 1);
  (void)pushToken(c, 3);
  EXPECT_EQ(op("getexprend", 0, 1, 1), stWrongType);
}

TEST_F(VarOpsTest, MatrixRowAndColumn) {
  // x(matrixrow == 2) on a 3 x 2 matrix: matrixrow is [1 1; 2 2; 3 3].
  ASSERT_EQ(pushMatrix(c, 3, 2, {1, 2, 3, 4, 5, 6}), stOk);
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(op(RUX_op_getexprrow, 0, 1, 1), stOk);
  EXPECT_EQ(topValues(&rows, &cols), (std::vector<double>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 2);
  dropValues(c, 0, 1);
  ASSERT_EQ(op(RUX_op_getexprcol, 0, 1, 1), stOk);
  EXPECT_EQ(topValues(), (std::vector<double>{1, 2, 1, 2, 1, 2}));
  dropValues(c, 0, 1);
  // Several positions: the row 1 .. rows, or 1 .. columns.
  ASSERT_EQ(op(RUX_op_getexprrow, 0, 1, 2), stOk);
  EXPECT_EQ(topValues(&rows, &cols), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(rows, 1);
  dropValues(c, 0, 1);
  ASSERT_EQ(op(RUX_op_getexprcol, 0, 2, 2), stOk);
  EXPECT_EQ(topValues(), (std::vector<double>{1, 2}));
  dropValues(c, 0, 2);

  // Every page of an N-d array counts its rows from 1.
  double* re = nullptr;
  const int32_t dims[3] = {2, 1, 2};
  ASSERT_EQ(pushNewDoubleArray(c, 3, dims, &re, nullptr), stOk);
  ASSERT_EQ(op(RUX_op_getexprrow, 0, 1, 1), stOk);
  int32_t nd = 0, count = 0;
  const int32_t* d = nullptr;
  double* out = nullptr;
  ASSERT_EQ(getDoubleArray(c, 0, &nd, &d, &count, &out, nullptr), stOk);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1, 2, 1, 2}));
  dropValues(c, 0, 2);
  // An empty value gives [].
  ASSERT_EQ(pushList(c, {}), stOk);
  ASSERT_EQ(op(RUX_op_getexprcol, 0, 1, 1), stOk);
  EXPECT_EQ(top().w1, 0);
}

// ---------------------------------------------------------------------------
// Display

TEST_F(VarOpsTest, ShowOpcodes) {
  name(1, "x");
  ASSERT_EQ(pushRow(c, {1, 2.5}), stOk);
  ASSERT_EQ(op("setshowvar", 1), stOk);
  EXPECT_EQ(host.text(1), "x =\n         1       2.5\n");
  EXPECT_EQ(values(), 0);
  host.clearOutput();
  // setshowvar with Void: nothing shown, x unchanged.
  (void)pushVoid(c);
  ASSERT_EQ(op("setshowvar", 1), stOk);
  EXPECT_EQ(host.text(1), "");
  EXPECT_EQ(values(), 0);
  ASSERT_EQ(op("showvar", 1), stOk);
  EXPECT_EQ(host.text(1), "x =\n         1       2.5\n");
  host.clearOutput();

  // showwithvarname: the value on top under the variable's name; a slot
  // without a name shows "???"; loose spacing starts with an empty line.
  ASSERT_EQ(pushMatrix(c, 2, 1, {3, 4}), stOk);
  c->looseSpacing = 1;
  ASSERT_EQ(op("showwithvarname", 5), stOk);
  EXPECT_EQ(host.text(1), "\n??? =\n\n     3\n     4\n\n");
  c->looseSpacing = 0;
  EXPECT_EQ(values(), 0);
  host.clearOutput();
  // An object: the heading, then 43 so that its disp method runs.
  pushStruct({{"a", 1}});
  valueHeaderAt(c, 0)->w2 = pool("cls");
  EXPECT_EQ(op("showwithvarname", 1), stWrongTypeArg);
  EXPECT_EQ(host.text(1), "x =\n");
  EXPECT_EQ(values(), 1);
  dropValues(c, 0, 1);
  EXPECT_EQ(op("showvar", 2), stUndefVar);
}

// ---------------------------------------------------------------------------
// Queries and the machine

TEST_F(VarOpsTest, QueriesForOverloading) {
  name(1, "x");
  const int32_t cls = pool("cls");
  pushStruct({{"a", 1}});
  valueHeaderAt(c, 0)->w2 = cls;
  EXPECT_EQ(stackObjectClass(c, 0), cls);
  EXPECT_EQ(stackValueKind(c, 0), cls);
  op("setvar", 1);
  EXPECT_EQ(localObjectClass(c, 1), cls);
  EXPECT_EQ(localTypedKind(c, 1), 0);
  EXPECT_EQ(localObjectClass(c, 2), 0);  // undefined
  ASSERT_EQ(pushString(c, "ab"), stOk);
  EXPECT_EQ(stackObjectClass(c, 0), 0);
  EXPECT_EQ(stackValueKind(c, 0), bkCharArray);
  op("setvar", 1);
  EXPECT_EQ(localTypedKind(c, 1), bkCharArray);
  ASSERT_EQ(pushMatrix(c, 2, 3, {}), stOk);
  EXPECT_EQ(stackValueKind(c, 0), 3);  // the column count of a plain matrix
  dropValues(c, 0, 1);

  // A reference to variable 1: the referenced block's kinds.
  uint64_t* data = nullptr;
  ASSERT_EQ(pushBlockValue(c, vfLink, 4, 0, &data), stOk);
  const int32_t ref[8] = {0, 2, 0, slots()[1], 0, 0, 1, 0};
  std::memcpy(data, ref, sizeof ref);
  EXPECT_EQ(stackValueKind(c, 0), bkCharArray);
  EXPECT_EQ(stackObjectClass(c, 0), 0);
  // A reference whose slot position is no slot word is refused.
  EXPECT_EQ(op("getexprend", 0, 1, 1), stIllegal);
  EXPECT_EQ(op("-extractfield", pool("a")), stIllegal);
  EXPECT_EQ(op("setvar", 1), stIllegal);
  dropValues(c, 0, 1);

  // countElements on a variable block of a cell array (element 0 counted).
  ASSERT_EQ(pushCell(c, {1, 2}, {1, 2}), stOk);
  op("setvar", 1);
  EXPECT_EQ(countElements(reinterpret_cast<const ElementRecord*>(heapBlock(c, slots()[1]))), 3);

  // Variable names: the base workspace's named slots; a function's header.
  const char* names = nullptr;
  int32_t count = 0;
  frameVariableTable(c, &names, &count);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(names, "ans");
  EXPECT_STREQ(names + 32, "x");
  enterFunction({"first", "second"}, 3);
  frameVariableTable(c, &names, &count);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(names + 32, "second");
  // A command frame without variables uses the variables of the frame below.
  ASSERT_EQ(callUserFunction(c, nullptr, nullptr, 0, 0, 0, 0, false, false, false), stOk);
  frameVariableTable(c, &names, &count);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(names, "first");
}

TEST_F(VarOpsTest, RunsInTheMachine) {
  name(1, "x");
  name(2, "y");
  AsmBuilder a = assembler();
  a.op("pushrealint", 3).op("setvar", 1).op("inc", 1).op("getvar", 1).op("setvar", 2).op("dec", 2);
  a.op("getvar", 1).op("getvar", 2).op("abort");
  load(a);
  ASSERT_EQ(runToEnd(0), 0);
  EXPECT_EQ(topScalars(c, 2), (std::vector<double>{4, 3}));

  // An undefined variable ends the run with 54 and its message.
  reset();
  name(1, "x");
  AsmBuilder b = assembler();
  b.op("getvar", 1).op("abort");
  load(b);
  EXPECT_EQ(runToEnd(0), stUndefVar);
  ASSERT_GE(c->lastError, 0);
  EXPECT_EQ(std::string(errorBlockText(c, c->lastError)), "Undefined variable 'x'");
}

}  // namespace
