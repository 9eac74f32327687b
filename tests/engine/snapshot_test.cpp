// Engines in several blocks, moving the engine block, growth of one area,
// zeroing the unused parts, and snapshots of the whole engine state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine/opcodes.h"
#include "engine/queries.h"
#include "engine/snapshot.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "tests/engine/codeblock_builder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"
#include "tests/engine/thread_fixture.h"

namespace {

// Bytes left for the areas behind the context in a default test engine. The capacity formulas
// checked below work on this amount, without the context itself: 1 << 20 bytes are 131072 cells of
// 8 bytes.
constexpr int64_t kAreaBytes = 1 << 20;
// Most tests start from this line because its result is easy to search for: magic(4) has 16 in its
// first cell, so g(x) must print a 17. A function and a variable together put something into the
// code, the name pool, the heap and the workspace.
constexpr const char kSetUp[] = "x = magic(4); function y = g(a), y = a+1;";

// An engine in a block of its own that the test may move: the test host,
// the host's compile options, the base workspace.
struct Engine {
  int64_t size = 0;
  void* block = nullptr;
  EngineContext* c = nullptr;
  TestHost* host = nullptr;

  explicit Engine(int64_t areaBytes = kAreaBytes) {
    size = engineContextSize() + areaBytes;
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up
    // to 16. The engine is still told the unrounded size.
    block = std::aligned_alloc(16, size_t((size + 15) & ~int64_t(15)));
    // The nonzero fill stands in for whatever an allocator may return, so an initialisation that
    // relies on zeroed memory shows up in the tests.
    std::memset(block, 0xA5, size_t(size));
    // A constructor cannot use the ASSERT macros, which return from the function. A failed start
    // is therefore only recorded here and the construction goes on.
    EXPECT_EQ(initEngineContext(block, size, &c), 0);
    host = new TestHost(c);
    setCompileOptions(c, 4, false);
    setEmitLineInfo(c, true);
    initBaseWorkspace(c);
  }
  // The host goes first, while the context it points to still exists.
  ~Engine() {
    delete host;
    std::free(block);
  }
  // The engine owns its block and its host through raw pointers, so a copy would release both a
  // second time.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A typed line run as the host runs it; its status.
  int32_t type(const std::string& line) { return host->typeLine(line); }
  std::string out() const { return host->text(1); }
  std::string err() const { return host->text(2); }

  // Moves the engine to a fresh block of newSize bytes (the old one is
  // poisoned and freed) and relocates it there with the mode given.
  int32_t moveTo(int64_t newSize, int32_t mode) {
    // This has to happen at the old address: the copy then carries offsets instead of pointers,
    // and relocateEngineMemory turns them back into pointers for the new address. A plain copy
    // would keep pointing into the freed block.
    pointersToOffsets(c);
    void* fresh = std::aligned_alloc(16, size_t((newSize + 15) & ~int64_t(15)));
    // A fill other than the 0xA5 of the old block, so a dump tells new, never written space from a
    // read through a stale pointer.
    std::memset(fresh, 0x5A, size_t(newSize));
    std::memcpy(fresh, block, size_t(std::min(size, newSize)));
    // Overwriting before the free makes a pointer that was left unconverted read rubbish at once,
    // not old data that still looks right.
    std::memset(block, 0xA5, size_t(size));
    std::free(block);
    block = fresh;
    size = newSize;
    // The context sits at the very start of the block, so the new block address is also the new
    // context address. Callers must not keep a context pointer from before the move.
    c = static_cast<EngineContext*>(block);
    host->ctx = c;  // the test host's rows keep their data words
    // 0 means success. When an area would shrink the result is that area's old capacity, as
    // AnAreaThatWouldShrinkStopsTheMove checks.
    return relocateEngineMemory(c, newSize, mode);
  }
};

bool appendBytes(const void* bytes, int32_t length, void* userData) {
  auto* v = static_cast<std::vector<uint8_t>*>(userData);
  // Appends piece after piece, so the vector ends up as the stream in write order whatever the
  // sizes of the single writes are.
  v->insert(v->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  return true;
}

// A stream to read from, cut after `limit` bytes.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
  // The default leaves the stream whole, because readBytes takes the smaller of this limit and the
  // real length.
  size_t limit = SIZE_MAX;
};

bool readBytes(void* buffer, int32_t length, void* userData) {
  auto* r = static_cast<Reader*>(userData);
  const size_t end = std::min(r->limit, r->bytes->size());
  // A request that crosses the end gets nothing: no partial copy, and the position stays where it
  // was. With 10 bytes left, a read of 12 fails and a following read of 10 would still succeed.
  if (r->position + size_t(length) > end) return false;
  std::memcpy(buffer, r->bytes->data() + r->position, size_t(length));
  r->position += size_t(length);
  return true;
}

std::vector<uint8_t> snapshotOf(EngineContext* c) {
  std::vector<uint8_t> v;
  // The function returns a value, so only the non-fatal EXPECT can be used. After a failed save
  // the caller gets the bytes written so far.
  EXPECT_EQ(saveEngineState(c, &appendBytes, &v), 0);
  return v;
}

int32_t loadFrom(EngineContext* c, const std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX) {
  // Each load gets a fresh reader at position 0, so the same vector can be loaded any number of
  // times.
  Reader r{&bytes, 0, limit};
  return loadEngineState(c, &readBytes, &r);
}

int32_t le32(const std::vector<uint8_t>& v, size_t at) {
  // Puts the value together byte by byte, lowest first, which works at unaligned offsets and on a
  // host of either byte order. The caller must make sure that four bytes exist at the offset,
  // since the vector access is unchecked.
  return int32_t(uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
                 uint32_t(v[at + 3]) << 24);
}
void putLe32(std::vector<uint8_t>& v, size_t at, int32_t x) {
  // The shift works on the unsigned value so that negative numbers are written in two's
  // complement: -1 becomes four bytes of 0xFF, and 5 becomes 05 00 00 00.
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(uint32_t(x) >> (8 * i));
}

std::string bytesOf(const void* p, int64_t n) { return std::string(static_cast<const char*>(p), size_t(n)); }

// The used parts of an engine, byte for byte.
struct UsedState {
  std::string desc, data, heap, rows, code, pool, pc, display;
};

// The caller passes the number of heap cells in use, which the tests take from the snapshot
// header. The other lengths come from counters in the context.
UsedState usedState(EngineContext* c, int32_t heapCells) {
  UsedState s;
  s.desc = bytesOf(c->descBase, 4 * int64_t(c->descUsed));
  s.data = bytesOf(c->dataBase, 8 * int64_t(c->dataTop));
  s.heap = bytesOf(c->heapBase, 8 * int64_t(heapCells));
  s.rows = bytesOf(c->codeArea, 16 * int64_t(c->functionCount));
  // The function table takes 8 words (16 bytes) per row of capacity at the start of the code area,
  // used or not. codeEnd counts from the start of the area, so the table is subtracted to get the
  // length of the code alone.
  s.code = bytesOf(c->codeArea + 8 * c->functionCapacity, 2 * (int64_t(c->codeEnd) - 8 * c->functionCapacity));
  // The name pool fills the code area from its end downwards. namePoolFill is zero or negative, so
  // adding it to the end gives the first used byte and negating it gives the length: a fill of -12
  // means the last 12 bytes.
  s.pool = bytesOf(reinterpret_cast<uint8_t*>(c->codeArea) + 2 * int64_t(c->codeWords) + c->namePoolFill,
                   -int64_t(c->namePoolFill));
  s.pc = bytesOf(&c->pc, sizeof c->pc);
  s.display = std::string(1, c->displayMode) + c->imaginaryUnit + char(c->looseSpacing) +
              std::to_string(c->displayDigits) + "/" + std::to_string(c->displayExtra) + "/" +
              std::to_string(c->displayExtraFlag);
  return s;
}

void expectSameState(const UsedState& a, const UsedState& b) {
  // The byte strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both binary
  // strings on a failure. The message names the part that differs instead.
  EXPECT_TRUE(a.desc == b.desc) << "descriptor words";
  EXPECT_TRUE(a.data == b.data) << "data units";
  EXPECT_TRUE(a.heap == b.heap) << "heap cells";
  EXPECT_TRUE(a.rows == b.rows) << "function table";
  EXPECT_TRUE(a.code == b.code) << "code";
  EXPECT_TRUE(a.pool == b.pool) << "name pool";
  EXPECT_TRUE(a.pc == b.pc) << "code position";
  EXPECT_EQ(a.display, b.display);
}

// ---------------------------------------------------------------------------
// Snapshots

TEST(Snapshot, HeaderAndPartsFollowTheLayout) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  (void)setDisplaySettings(a.c, 'e', 7, 'i', true, 31, 1);  // the test checks the effect, not the answer
  const std::vector<uint8_t> s = snapshotOf(a.c);
  ASSERT_GE(s.size(), size_t(kSnapshotHeaderBytes));

  EXPECT_EQ(le32(s, 0), a.c->descUsed);
  EXPECT_EQ(le32(s, 4), a.c->dataTop);
  // The header counts only the cells up to the end of the last used block, so it must be smaller
  // than the capacity, and the free tail never reaches the stream.
  const int32_t heapCells = le32(s, 8);
  EXPECT_GT(heapCells, 0);
  EXPECT_LT(heapCells, a.c->heapCells);
  EXPECT_EQ(le32(s, 12), a.c->functionCount);
  // The code is counted from the end of the function table, not from the start of the code area.
  // This ties the snapshot to the table's capacity, and RefusedBeforeAnythingChanges checks that a
  // different capacity is refused.
  EXPECT_EQ(le32(s, 16), a.c->codeEnd - 8 * a.c->functionCapacity);
  // Stored as a positive byte count, while the context keeps the same number negative.
  EXPECT_EQ(le32(s, 20), -a.c->namePoolFill);
  EXPECT_EQ(le32(s, 24), a.c->frameIndex);
  EXPECT_EQ(le32(s, 28), a.c->pc.kind);
  EXPECT_EQ(le32(s, 36), a.c->pc.offset);
  // The base thread's record is copied whole, 160 bytes from offset 40, so the next header field
  // starts at offset 200.
  EXPECT_EQ(std::memcmp(s.data() + 40, &a.c->baseThread, 160), 0);
  EXPECT_EQ(le32(s, 208), a.c->nextThreadId);
  EXPECT_EQ(le32(s, 212), a.c->semaphoreTable);
  // From here on the header holds the display settings made above. The numbers 7, 31 and 1 differ
  // from each other so that two swapped fields would be noticed.
  EXPECT_EQ(le32(s, 224), 7);
  EXPECT_EQ(s[228], 'e');
  EXPECT_EQ(s[229], 'i');
  EXPECT_EQ(s[230], 1);
  EXPECT_EQ(le32(s, 232), 31);
  EXPECT_EQ(s[236], 1);

  // Each count is multiplied by the width of its elements: 4 bytes per descriptor word, 8 per data
  // unit and heap cell, 16 per function row, 2 per code word and 1 per name byte. The equality
  // below shows that there is no padding between the parts.
  const size_t parts = 4 * size_t(le32(s, 0)) + 8 * size_t(le32(s, 4)) + 8 * size_t(heapCells) +
                       16 * size_t(le32(s, 12)) + 2 * size_t(le32(s, 16)) + size_t(le32(s, 20));
  EXPECT_EQ(s.size(), size_t(kSnapshotHeaderBytes) + parts);

  // The heap part ends where the last used block ends.
  const int32_t* h = reinterpret_cast<const int32_t*>(a.c->heapBase + heapCells);
  // A free block's header is minus the number of cells behind it. With 1000 cells of which 200 are
  // saved, the header at cell 200 must be 200 - 1000 + 1 = -799, for one header cell and 799 free
  // ones.
  EXPECT_EQ(*h, heapCells - a.c->heapCells + 1) << "one free block reaches the end";
}

TEST(Snapshot, RoundTripIntoAnEngineOfTheSameSize) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  ASSERT_EQ(a.type("s = 'text'; z = {1, 'two'};"), 0) << a.err();
  (void)setDisplaySettings(a.c, 'f', 6, 'i', true, 40, 0);  // the test checks the effect, not the answer
  const std::vector<uint8_t> s = snapshotOf(a.c);
  const int32_t heapCells = le32(s, 8);

  Engine b;
  ASSERT_EQ(b.type("other = 1:100;"), 0) << "some state of b's own that the load replaces";
  ASSERT_EQ(loadFrom(b.c, s), 0);
  expectSameState(usedState(a.c, heapCells), usedState(b.c, heapCells));
  EXPECT_EQ(b.c->functionCount, a.c->functionCount);
  EXPECT_EQ(b.c->codeEnd, a.c->codeEnd);
  EXPECT_EQ(b.c->namePoolFill, a.c->namePoolFill);
  EXPECT_EQ(b.c->frameIndex, a.c->frameIndex);
  // The loading engine builds this header itself, since the stream ends before the free tail.
  // Without it the heap's block chain would break off after the last loaded block.
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(b.c->heapBase + heapCells), heapCells - b.c->heapCells + 1)
      << "the rest of the heap is one free block";

  // Equal bytes alone do not show that the loaded code can run, so both engines execute the
  // function and their output is compared.
  ASSERT_EQ(a.type("g(x)"), 0) << a.err();
  ASSERT_EQ(b.type("g(x)"), 0) << b.err();
  EXPECT_EQ(b.out(), a.out());
  EXPECT_NE(b.out().find("17"), std::string::npos) << b.out();
  ASSERT_EQ(b.type("z{2}, s"), 0) << b.err();
  EXPECT_NE(b.out().find("two"), std::string::npos) << b.out();
  EXPECT_NE(b.type("other"), 0) << "b's own variable went with its old state";

  // The engine goes on working after the load: new functions, new variables.
  ASSERT_EQ(b.type("function r = h(q), r = 2*q;"), 0) << b.err();
  // g(x) starts with 17 and h doubles it, so the 34 needs a function from the snapshot and one
  // compiled after the load to work together.
  ASSERT_EQ(b.type("w = h(g(x)); w(1,1)"), 0) << b.err();
  EXPECT_NE(b.out().find("34"), std::string::npos) << b.out();
}

// Each area of the loading engine that is too small refuses the snapshot
// before anything changes; so does a function table of another capacity.
TEST(Snapshot, RefusedBeforeAnythingChanges) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  const std::vector<uint8_t> s = snapshotOf(a.c);
  EngineContext* c = a.c;
  // Words taken by the function table, subtracted in the code case below: table plus claimed code
  // then come to exactly codeWords, which leaves nothing for the name pool.
  const int32_t tableWords = 8 * c->functionCapacity;

  // Each case overwrites one header word of a good snapshot. The first three counts are one above
  // the capacity. The name pool count is exactly the space behind the code, so even that fit has
  // to be refused. Statuses name the area that overflows, and stInit stands for a header that
  // contradicts itself.
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
    int32_t status;
  } cases[] = {
      {"descriptor words", 0, c->descCapacity + 1, stStackOverflow},
      {"data units", 4, c->dataCapacity + 1, stDataOverflow},
      {"heap cells", 8, c->heapCells + 1, stVarOverflow},
      // Fits a check that counts one word per table row; the table takes 8.
      {"code words", 16, c->codeWords - tableWords, stCodeOverflow},
      {"name pool", 20, 2 * (c->codeWords - c->codeEnd), stCodeOverflow},
      {"no row 0", 12, 0, stInit},
      {"negative count", 4, -1, stInit},
      {"frame outside the words", 24, 1 << 30, stInit},
      {"a current language thread", 200, 5, stInit},
  };
  Engine b;
  ASSERT_EQ(b.type("y = 5;"), 0);
  // The whole block is compared, unused space included, so even a write into a free area counts as
  // a change. That also lets one engine serve all cases.
  const std::string before = bytesOf(b.block, b.size);
  for (const Case& k : cases) {
    std::vector<uint8_t> patched = s;
    putLe32(patched, k.offset, k.value);
    EXPECT_EQ(loadFrom(b.c, patched), k.status) << k.what;
    EXPECT_TRUE(bytesOf(b.block, b.size) == before) << k.what << ": the engine changed";
  }
  // A stream that ends within the header gives stEof and changes nothing. One that ends later
  // gives stInit and an emptied engine, as the next test shows.
  EXPECT_EQ(loadFrom(b.c, s, kSnapshotHeaderBytes - 1), stEof) << "a short header";
  EXPECT_TRUE(bytesOf(b.block, b.size) == before);

  // A real smaller engine: its heap cannot take a large variable.
  ASSERT_EQ(a.type("big = zeros(100, 100);"), 0) << a.err();
  const std::vector<uint8_t> large = snapshotOf(a.c);
  Engine small(1 << 16);
  const std::string smallBefore = bytesOf(small.block, small.size);
  EXPECT_EQ(loadFrom(small.c, large), stVarOverflow);
  EXPECT_TRUE(bytesOf(small.block, small.size) == smallBefore);

  // A larger engine with a function table of another capacity.
  Engine larger(kAreaBytes + (1 << 16));
  // Guards the premise of the check. If both tables had the same capacity, the refusal below would
  // have no reason and the failure would point to the wrong place.
  ASSERT_NE(larger.c->functionCapacity, a.c->functionCapacity);
  const std::string largerBefore = bytesOf(larger.block, larger.size);
  EXPECT_EQ(loadFrom(larger.c, s), stInit);
  EXPECT_TRUE(bytesOf(larger.block, larger.size) == largerBefore);
}

// A stream that ends inside a part leaves an empty engine that still works.
TEST(Snapshot, TruncatedStreamLeavesAnEmptyWorkingEngine) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  const std::vector<uint8_t> s = snapshotOf(a.c);
  const size_t header = kSnapshotHeaderBytes;
  // The heap part comes after the descriptor words and the data units, so its offset depends on
  // both counts.
  const size_t heapPart = header + 4 * size_t(le32(s, 0)) + 8 * size_t(le32(s, 4));
  // The cuts fall right behind the header, inside the first descriptor word, after the first heap
  // cell, and one byte before the end of the name pool, which is the last part.
  const size_t cuts[] = {header, header + 3, heapPart + 8, s.size() - 1};
  for (size_t cut : cuts) {
    Engine b;
    ASSERT_EQ(b.type("y = 5;"), 0);
    // By now the engine's old state has been given up, so the answer is stInit and the checks
    // below look for an empty engine: row 0 alone in the function table, the workspace frame, no
    // data, and a heap that is one free block.
    EXPECT_EQ(loadFrom(b.c, s, cut), stInit) << cut;
    EXPECT_EQ(b.c->functionCount, 1) << cut;
    EXPECT_EQ(b.c->frameIndex, 0) << cut;
    EXPECT_EQ(b.c->dataTop, 0) << cut;
    EXPECT_EQ(*heapHeaderAt(b.c, 0), 1 - b.c->heapCells) << cut;
    // Neither x from the snapshot nor the engine's own y may remain. A half loaded workspace would
    // still know one of them.
    EXPECT_NE(b.type("x"), 0) << cut;
    EXPECT_NE(b.type("y"), 0) << cut;
    ASSERT_EQ(b.type("q = 3 + 4"), 0) << cut << b.err();
    EXPECT_NE(b.out().find("7"), std::string::npos) << b.out();
  }
  // A heap part whose block chain does not end where the header says.
  std::vector<uint8_t> broken = s;
  // The header claims 1048576 cells for a block, while all the areas of this engine together would
  // hold only 131072, so a walk along the chain overshoots the end given in the snapshot header.
  putLe32(broken, heapPart, 1 << 20);  // the first block's header
  Engine b;
  EXPECT_EQ(loadFrom(b.c, broken), stInit);
  EXPECT_EQ(b.c->functionCount, 1);
  ASSERT_EQ(b.type("q = 1;"), 0) << b.err();
}

// Where the parts of a snapshot begin in its stream.
struct StreamLayout {
  size_t desc, data, heap, rows, code, pool;
};
// Each part starts where the previous one ends, in the fixed order of the stream. Tests that patch
// a field add its offset inside the part to these starts, and the result holds only while the
// counts in the header are unchanged.
StreamLayout layoutOf(const std::vector<uint8_t>& s) {
  StreamLayout l{};
  l.desc = kSnapshotHeaderBytes;
  l.data = l.desc + 4 * size_t(le32(s, 0));
  l.heap = l.data + 8 * size_t(le32(s, 4));
  l.rows = l.heap + 8 * size_t(le32(s, 8));
  l.code = l.rows + 16 * size_t(le32(s, 12));
  l.pool = l.code + 2 * size_t(le32(s, 16));
  return l;
}

// The base workspace slot of a variable.
int32_t workspaceSlot(EngineContext* c, const char* name) {
  // The workspace is the bottom frame, so it starts at the first descriptor word. The slot number
  // returned here is used as descBase[kFrameWords + slot], the word that holds the heap index of
  // the variable's block.
  const FrameRecord* f = asFrameRecord(c->descBase);
  const char* names = frameSlotNames(f);
  for (int32_t i = 0; i < f->namedSlots; ++i)
    if (std::strncmp(names + 32 * i, name, 32) == 0) return i;
  return -1;
}

int32_t functionRowNamed(EngineContext* c, const char* name) {
  for (int32_t r = 1; r < c->functionCount; ++r) {
    int32_t length = 0;
    const char* text = entryNameText(c, r, &length);
    // The stored name comes with a length, so the length is compared before the bytes, otherwise
    // "h" would match "h2". Rows whose kind is not negative are passed over even if the name fits.
    if (functionEntry(c, r)->kind < 0 && text && size_t(length) == std::strlen(name) &&
        std::memcmp(text, name, size_t(length)) == 0)
      return r;
  }
  return -1;
}

// A language thread that stands at the first instruction of compiled
// function `name` called with one argument; its heap index (0 on failure).
int32_t startThreadInFunction(EngineContext* c, const char* name, double argument) {
  const int32_t row = functionRowNamed(c, name);
  // An unknown name gives row -1, then a null header and thread 0, so the caller sees one failure
  // value for an unknown function and for a thread that could not be added.
  const CodeBlockHeader* h = row > 0 ? functionCodeBlock(c, row) : nullptr;
  const int32_t t = h ? addThreadBlock(c, 4096, 21, CodePosition{}) : 0;
  if (t == 0) return 0;
  // From here the pushes and the call work on the new thread's stacks. The argument must be pushed
  // before the call, which takes it from there.
  switchThread(c, t);
  int32_t st = pushRealScalar(c, argument);
  if (st == 0)
    st = callUserFunction(c, nullptr, h, entryLibrary(functionEntry(c, row)), 0, 1, 1, false, false, false);
  // Points at the first instruction behind the code block's header, as a byte offset into the code
  // area. It is set while the thread is current, so that switching back stores it with the thread
  // and the base thread keeps its own position.
  c->pc = CodePosition{crFunctionTable, 0, {}, codeAreaByteOffset(c, codeBlockCode(h))};
  switchThread(c, 0);
  return st == 0 ? t : 0;
}

// The checks of a load accept the code of every statement kind the compiler
// writes: jumps of loops, switches, handlers and short circuits, text and
// double operands, persistent variables, varargin and varargout.
TEST(Snapshot, ChecksAcceptCompiledCodeOfEveryKind) {
  Engine a;
  const char* const definitions[] = {
      "function r = loops(n), r = 0; for k = 1:n, if k == 4, continue; elseif k > 6, break; else, r = r + k; end, "
      "end, while r > 10, r = r / 2; end, repeat, r = r + 1; until r > 3",
      "function s = sw(x), switch x, case 1, s = 'one'; case {2, 3}, s = 'few'; otherwise, s = 'many'; end",
      "function r = tr(x), try, r = x(5); catch, r = -1; end",
      "function varargout = vo(varargin), for k = 1:nargin, varargout{k} = varargin{k} * 2.5; end",
      "function c = counter(), persistent n, if isempty(n), n = 0; end, n = n + 1; c = n;",
      "function r = sc(x), r = (x > 0 && x < 10) || x == -1; q = x > 2 ? 1e300 : -0.5;",
  };
  for (const char* d : definitions) ASSERT_EQ(a.type(d), 0) << d << a.err();
  const char kCalls[] =
      "v = {loops(9), sw(2), sw(7), tr(1:3), tr(1:6), sc(5), sc(-1), counter(), counter()}; "
      "[p, q] = vo(1, 2); v{end + 1} = p + q";
  // The run before the snapshot leaves the persistent n at 2. The run after the load must
  // therefore return 3 and 4, which shows that the persistent value travelled with the snapshot.
  ASSERT_EQ(a.type(kCalls), 0) << a.err();
  const std::vector<uint8_t> s = snapshotOf(a.c);
  Engine b;
  ASSERT_EQ(loadFrom(b.c, s), 0);
  ASSERT_EQ(a.type(kCalls), 0) << a.err();
  ASSERT_EQ(b.type(kCalls), 0) << b.err();
  EXPECT_EQ(b.out(), a.out());
  // loops(9) adds 1, 2, 3, 5 and 6 to 17, skips 4 and stops at 7; halving gives 8.5 and the repeat
  // loop 9.5. tr(1:3) has no fifth element and gives -1. vo returns 2.5 and 5, which add up to
  // 7.5.
  EXPECT_NE(b.out().find("{9.5,'few','many',-1,5,true,true,3,4,7.5}"), std::string::npos) << b.out();
}

// A language thread stopped inside a compiled function loads with the rest
// and runs on to its end in the loading engine.
TEST(Snapshot, ALanguageThreadInsideAFunctionLoadsAndRunsOn) {
  Engine a;
  ASSERT_EQ(a.type("function y = total(n), y = 0; for k = 1:n, y = y + k; end"), 0) << a.err();
  ASSERT_EQ(a.type("total(1);"), 0) << a.err();
  EngineContext* c = a.c;
  const int32_t t = startThreadInFunction(c, "total", 30);
  ASSERT_NE(t, 0);
  const std::vector<uint8_t> s = snapshotOf(c);

  Engine b;
  ASSERT_EQ(loadFrom(b.c, s), 0);
  // Threads are found by heap index, and the heap is loaded cell for cell, so the index from the
  // saving engine is valid here too.
  ASSERT_EQ(b.c->firstThread, t);
  // the test checks the effect, not the answer
  for (int i = 0; i < 1000 && b.c->firstThread != 0; ++i) (void)runCode(b.c, 0);
  EXPECT_EQ(b.c->firstThread, 0) << "the thread ran to its end";
  ASSERT_EQ(b.type("total(4)"), 0) << b.err();
  EXPECT_NE(b.out().find("10"), std::string::npos) << b.out();
}

// Forged snapshots, each with one structure that lies, are refused and leave
// an empty engine that works.
TEST(Snapshot, ForgedStructuresAreRefused) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  ASSERT_EQ(a.type("function y = h(q), if q > 0, y = 1; else, y = 2; end"), 0) << a.err();
  ASSERT_EQ(a.type("global G; G = 7; w = h(1) + h(-1); v = 'text';"), 0) << a.err();
  EngineContext* c = a.c;

  // A language thread without code.
  const int32_t t = addThreadBlock(c, 1024, 21, CodePosition{});
  ASSERT_NE(t, 0);
  // Byte distance from the context to the thread's block. One case below uses it to put the
  // thread's stack 4096 bytes in front of its own block.
  const int32_t self = int32_t(reinterpret_cast<uint8_t*>(heapBlock(c, t)) - reinterpret_cast<uint8_t*>(c));
  const std::vector<uint8_t> good = snapshotOf(c);
  const StreamLayout at = layoutOf(good);
  // The heap part mirrors the heap cell for cell, so cell t lies 8 * t bytes behind its start.
  const size_t record = at.heap + 8 * size_t(t);

  const int32_t x = workspaceSlot(c, "x"), v = workspaceSlot(c, "v");
  ASSERT_GE(x, 0);
  ASSERT_GE(v, 0);
  // The variable slots follow the fixed words of the workspace frame, one descriptor word of 4
  // bytes each. Writing x's block into v's slot makes two variables share one block.
  const size_t slotX = at.desc + 4 * size_t(kFrameWords + x), slotV = at.desc + 4 * size_t(kFrameWords + v);
  const int32_t blockX = c->descBase[kFrameWords + x];

  // h's first jump, and an instruction longer than one word.
  const int32_t hRow = functionRowNamed(c, "h");
  ASSERT_GT(hRow, 0);
  const CodeBlockHeader* hCode = functionCodeBlock(c, hRow);
  const int32_t first = functionEntry(c, hRow)->word2 + codeBlockHeaderWords(hCode);
  const auto* code = reinterpret_cast<const ORVInstr*>(c->codeArea);
  int32_t jump = -1, wide = -1;
  // Steps from instruction to instruction, since only the real starts give valid lengths. A
  // nonzero jumpOffsetBase marks a jump. The wide instruction is needed because its second word is
  // a place where no instruction begins.
  for (int32_t q = first; (jump < 0 || wide < 0) && q < c->codeEnd; q += instructionLength(code + q)) {
    if (jump < 0 && jumpOffsetBase(code[q]) != 0) jump = q;
    if (wide < 0 && instructionLength(code + q) >= 2) wide = q;
  }
  ASSERT_GE(jump, 0);
  ASSERT_GE(wide, 0);
  // Turns a word position in the code area into a stream offset: positions count from the start of
  // the area, but the code part of the stream begins behind the function table.
  auto codeWord = [&](int32_t q) { return at.code + 2 * size_t(q - 8 * c->functionCapacity); };
  const size_t rowH = at.rows + 16 * size_t(hRow);
  int32_t globalRow = -1;
  for (int32_t k = 1; k < c->functionCount; ++k)
    if (functionEntry(c, k)->kind == kGlobalRowKind) globalRow = k;
  ASSERT_GT(globalRow, 0);

  struct Patch {
    size_t at;
    // Cases with a single patch leave the second one zeroed. Its width of 0 makes the write loop
    // do nothing, so byte 0 of the stream is not touched.
    int width;  // bytes
    int32_t value;
  };
  // Each case breaks one rule between structures that look fine by themselves. For the jump into
  // an instruction the offset is counted from the jump plus its base: with a jump at word 100,
  // base 2 and a wide instruction at 110, the value 9 leads to word 111, the middle of that
  // instruction.
  const struct {
    const char* what;
    Patch patches[2];
  } cases[] = {
      {"a thread list that loops", {{record + 100, 4, t}}},
      {"the thread list names a variable's block", {{204, 4, blockX}}},
      {"the thread list names a cell inside a block", {{204, 4, t + 1}}},
      {"a thread's stack outside its block", {{record, 4, self - 4096}}},
      {"a thread's frame past its words", {{record + 12, 4, 5}}},
      {"a frame chain that does not end at the workspace",
       {{at.desc + offsetof(FrameRecord, previousDistance), 4, 5}}},
      {"the frame index inside the workspace frame", {{24, 4, kFrameWords}}},
      {"a bottom frame that is not the workspace",
       {{at.desc + offsetof(FrameRecord, returnKind), 4, crFunctionTable}}},
      {"pc past the code", {{28, 4, crFunctionTable}, {36, 4, 2 * c->codeEnd + 8}}},
      {"pc inside an instruction", {{28, 4, crFunctionTable}, {36, 4, 2 * (wide + 1)}}},
      {"pc of an unknown region", {{28, 4, 9}}},
      {"two variables in one block", {{slotV, 4, blockX}}},
      {"a variable inside a block", {{slotX, 4, blockX + 1}}},
      {"a value larger than its block", {{at.heap + 8 * size_t(blockX) + 4, 4, 1 << 20}}},
      {"a global's value in a variable's block", {{at.rows + 16 * size_t(globalRow) + 8, 4, blockX}}},
      {"code that starts inside the code", {{rowH + 8, 4, functionEntry(c, hRow)->word2 + 1}}},
      {"a function whose library is a function", {{rowH + 4, 4, hRow}}},
      {"a jump out of the function", {{codeWord(jump + 1), 2, 30000}}},
      {"a jump into an instruction", {{codeWord(jump + 1), 2, wide + 1 - jump - jumpOffsetBase(code[jump])}}},
      {"an opcode that does not exist", {{codeWord(first), 2, -5}}},
      {"a name pool that does not tile", {{at.pool, 1, 0}}},
      {"a semaphore capacity without a table", {{216, 4, 5}}},
  };
  // One engine goes through all cases, so each load also meets what the previous refusal left
  // behind. The y set before each load must be gone afterwards, which shows that the engine was
  // emptied and not just left alone.
  Engine b;
  for (const auto& k : cases) {
    std::vector<uint8_t> v = good;
    for (const Patch& p : k.patches)
      for (int i = 0; i < p.width; ++i) v[p.at + size_t(i)] = uint8_t(uint32_t(p.value) >> (8 * i));
    ASSERT_EQ(b.type("y = 5;"), 0);
    EXPECT_EQ(loadFrom(b.c, v), stInit) << k.what;
    EXPECT_EQ(b.c->functionCount, 1) << k.what;
    EXPECT_EQ(b.c->firstThread, 0) << k.what;
    EXPECT_EQ(b.c->frameIndex, 0) << k.what;
    EXPECT_NE(b.type("y"), 0) << k.what;
    ASSERT_EQ(b.type("q = 3 + 4"), 0) << k.what << b.err();
  }
  // The snapshot as written loads, thread and all.
  ASSERT_EQ(loadFrom(b.c, good), 0);
  EXPECT_EQ(b.c->firstThread, t);
  // w is h(1) + h(-1) = 1 + 2 = 3, so h(w) takes the positive branch and gives 1.
  ASSERT_EQ(b.type("h(w)"), 0) << b.err();
  EXPECT_NE(b.out().find("1"), std::string::npos) << b.out();
}

TEST(Snapshot, RefusedWriteAnswersIoErr) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0);
  for (int refuseAt = 0; refuseAt < 3; ++refuseAt) {
    struct Counter {
      int calls = 0;
      int refuseAt = 0;
    } counter{0, refuseAt};
    // The lambda captures nothing so that it can be passed as a plain callback, and the counter
    // travels through userData. Calls count from 0, so refuseAt 2 accepts two writes, refuses the
    // third and must leave the count at 3.
    auto write = [](const void*, int32_t, void* userData) {
      auto* k = static_cast<Counter*>(userData);
      return k->calls++ != k->refuseAt;
    };
    EXPECT_EQ(saveEngineState(a.c, write, &counter), stIoErr) << refuseAt;
    EXPECT_EQ(counter.calls, refuseAt + 1) << "no write after the refused one";
  }
}

// Snapshots come from outside the engine: a damaged or forged one is refused,
// or it loads into an engine that keeps working. Thousands of mutations of a
// real snapshot (bytes and words overwritten, counts changed, the stream cut),
// each followed by commands that use what the snapshot holds.
TEST(Snapshot, DamagedSnapshotsAreRefusedOrLeaveAWorkingEngine) {
  Engine a;
  ASSERT_EQ(a.type(kSetUp), 0) << a.err();
  ASSERT_EQ(a.type("s.f = 'text'; s.g = {1, int8([2 3])}; c = {1, 'two'; [], single(4)}; "
                   "global G; G = 1:5; t = true; g(1);"),
            0)
      << a.err();
  // The snapshot should hold as many kinds of structure as possible, so that random damage can
  // also hit a saved call frame and the list of threads.
  ASSERT_NE(startThreadInFunction(a.c, "g", 2), 0) << "a language thread inside g";
  ASSERT_NE(addThreadBlock(a.c, 1024, 21, CodePosition{}), 0) << "and one without code";
  const std::vector<uint8_t> good = snapshotOf(a.c);
  const size_t body = good.size() - kSnapshotHeaderBytes;
  const int32_t interesting[] = {0, 1, -1, 2, 3, 7, 8, 22, 166, -2, 1 << 16, -(1 << 16), INT32_MAX, INT32_MIN};
  const char* const commands[] = {"x(2, 3), s, c{2, 1}, G(end), g(5)", "y = x + 1; clear x; q = {s, c}; q{2}{1, 2}",
                                  "function r = k(a), r = g(a)*2;", "k(3), s.g{2}(end), c{2, 2} * 2",
                                  "global G; G(2) = 7; t = ~t"};

  Engine b;
  // A fixed seed makes a failing round come back in the next run, so the round number in the
  // message is enough to find it.
  std::mt19937 random(20261226);
  int loaded = 0;
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> v = good;
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      switch (random() % 5) {
        case 0:  // one byte anywhere
          v[random() % v.size()] = uint8_t(random());
          break;
        case 1:  // a word of the header
          putLe32(v, 4 * (random() % (kSnapshotHeaderBytes / 4)), interesting[random() % std::size(interesting)]);
          break;
        case 2:  // a word of the body
          putLe32(v, kSnapshotHeaderBytes + 4 * (random() % (body / 4)),
                  interesting[random() % std::size(interesting)]);
          break;
        case 3: {  // a count of the header a little off
          const uint32_t count = uint32_t(le32(v, 4 * (random() % 7)));
          // Moves by -4 to 4. The sum is unsigned because an earlier change may have left
          // INT32_MAX or INT32_MIN in the word, and unsigned arithmetic wraps where signed
          // addition would be undefined.
          putLe32(v, 4 * (random() % 7), int32_t(count + uint32_t(random() % 9) - 4u));
          break;
        }
        default:  // a run of random bytes in the body
          // Overwrites 1 to 24 bytes in a row and stops at the end of the stream when the run
          // starts close to it.
          for (size_t at = kSnapshotHeaderBytes + random() % body, n = 1 + random() % 24; n > 0 && at < v.size();
               --n, ++at)
            v[at] = uint8_t(random());
          break;
      }
    }
    // About one round in eight also cuts the stream, sometimes inside the header, which is how
    // stEof can come up among the accepted answers.
    const size_t limit = random() % 8 == 0 ? random() % v.size() : SIZE_MAX;
    const int32_t st = loadFrom(b.c, v, limit);
    ASSERT_TRUE(st == stOk || st == stEof || st == stInit || st == stStackOverflow || st == stDataOverflow ||
                st == stVarOverflow || st == stCodeOverflow)
        << round << ": " << st;
    if (st == stOk) ++loaded;
    // The statuses are ignored on purpose: after a refusal the variables may be missing, and after
    // damage they may have other types. What counts is that the engine survives the commands and
    // can still be saved. It is never replaced, so harm from one round would carry over to later
    // ones.
    for (const char* line : commands) b.type(line);
    std::vector<uint8_t> again;
    EXPECT_EQ(saveEngineState(b.c, &appendBytes, &again), 0) << round;
  }
  // Damage that the checks cannot see (a changed number, a renamed
  // variable) loads, and the commands then run on it.
  EXPECT_GT(loaded, 500) << "mutations that load";
  // The engine is still sound after all of that.
  ASSERT_EQ(loadFrom(b.c, good), 0);
  ASSERT_EQ(b.type("g(x(1, 1))"), 0) << b.err();
  EXPECT_NE(b.out().find("17"), std::string::npos) << b.out();
}

// ---------------------------------------------------------------------------
// Moving the block and growing an area

TEST(Relocation, MovedBlockKeepsItsVariablesAndFunctions) {
  Engine e;
  ASSERT_EQ(e.type(kSetUp), 0) << e.err();
  ASSERT_EQ(e.type("g(x)"), 0);
  const std::string expected = e.out();
  // Same size and mode 0: the areas keep their sizes and only the addresses change, so a failure
  // here points to an unconverted pointer.
  ASSERT_EQ(e.moveTo(e.size, 0), 0);
  ASSERT_EQ(e.type("g(x)"), 0) << e.err();
  EXPECT_EQ(e.out(), expected);
  // The registered table went along: output still reaches the host.
  ASSERT_EQ(e.type("function y = k(a), y = a*2;"), 0) << e.err();
  ASSERT_EQ(e.type("k(21)"), 0) << e.err();
  EXPECT_NE(e.out().find("42"), std::string::npos) << e.out();
}

TEST(Relocation, GrowthGivesTheSpareSpaceToTheNamedArea) {
  // 65536 bytes are 8192 data units or heap cells, 16384 descriptor words or 32768 code words,
  // hence the divisors 8, 4 and 2 in the table. Modes 1 and 2 both feed the descriptor stack, 3
  // and 4 both the data stack.
  constexpr int64_t kSpare = 1 << 16;
  struct Case {
    int32_t mode;
    int32_t data, heap, desc, code;  // growth in each area's units
  } cases[] = {
      {1, 0, 0, kSpare / 4, 0}, {2, 0, 0, kSpare / 4, 0}, {3, kSpare / 8, 0, 0, 0},
      {4, kSpare / 8, 0, 0, 0}, {5, 0, kSpare / 8, 0, 0}, {6, 0, 0, 0, kSpare / 2},
  };
  for (const Case& k : cases) {
    Engine e;
    ASSERT_EQ(e.type(kSetUp), 0) << e.err();
    ASSERT_EQ(e.type("g(x)"), 0);
    const std::string expected = e.out();
    // Copied before the move because the old context is overwritten and freed by it.
    const int32_t data = e.c->dataCapacity, heap = e.c->heapCells, desc = e.c->descCapacity, code = e.c->codeWords;
    ASSERT_EQ(e.moveTo(e.size + kSpare, k.mode), 0) << k.mode;
    EXPECT_EQ(e.c->dataCapacity - data, k.data) << k.mode;
    EXPECT_EQ(e.c->heapCells - heap, k.heap) << k.mode;
    EXPECT_EQ(e.c->descCapacity - desc, k.desc) << k.mode;
    EXPECT_EQ(e.c->codeWords - code, k.code) << k.mode;
    // The areas follow each other behind the context.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e.c->heapBase),
              reinterpret_cast<uint8_t*>(e.c->dataBase + e.c->dataCapacity));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e.c->descBase),
              reinterpret_cast<uint8_t*>(e.c->heapBase + e.c->heapCells));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e.c->codeArea),
              reinterpret_cast<uint8_t*>(e.c->descBase + e.c->descCapacity));
    // Not an equality, since rounding the capacities may leave a few bytes unused at the end of
    // the block.
    EXPECT_LE(reinterpret_cast<uint8_t*>(e.c->codeArea + e.c->codeWords), static_cast<uint8_t*>(e.block) + e.size);
    ASSERT_EQ(e.type("g(x)"), 0) << k.mode << e.err();
    EXPECT_EQ(e.out(), expected) << k.mode;
    ASSERT_EQ(e.type("big = zeros(60, 60); t = sum(big(:)) + g(1)"), 0) << k.mode << e.err();
  }
}

TEST(Relocation, DefaultProportionsGrowEveryAreaAndTheFunctionTable) {
  Engine e;
  ASSERT_EQ(e.type(kSetUp), 0) << e.err();
  const int32_t rows = e.c->functionCapacity;
  const int32_t count = e.c->functionCount;
  const int64_t newSize = engineContextSize() + 2 * kAreaBytes;
  ASSERT_EQ(e.moveTo(newSize, 0), 0);
  const int64_t s = 2 * kAreaBytes;
  // With s = 2097152 the heap gets three eighths of the bytes, 98304 cells of 8 bytes, and the
  // descriptor stack s / 32 = 65536 words of 4 bytes, an eighth. Both are rounded down to a
  // multiple of 8.
  EXPECT_EQ(e.c->heapCells, ((3 * s / 8) / 8) & ~7);
  EXPECT_EQ(e.c->descCapacity, (s / 32) & ~7);
  EXPECT_EQ(e.c->functionCapacity, e.c->codeWords / 256);
  // A larger table pushes the start of the code back, so this move has to shift the code inside
  // its area and adjust the positions that refer to it. The calls below run old code and newly
  // compiled code after that shift.
  EXPECT_GT(e.c->functionCapacity, rows);
  EXPECT_EQ(e.c->functionCount, count);
  ASSERT_EQ(e.type("g(x)"), 0) << e.err();
  EXPECT_NE(e.out().find("17"), std::string::npos) << e.out();
  ASSERT_EQ(e.type("function y = h2(a), y = g(a)*2;"), 0) << e.err();
  ASSERT_EQ(e.type("h2(1)"), 0) << e.err();
  EXPECT_NE(e.out().find("4"), std::string::npos) << e.out();
}

TEST(Relocation, AnAreaThatWouldShrinkStopsTheMove) {
  Engine e;
  ASSERT_EQ(e.type(kSetUp), 0) << e.err();
  // Taken while the context still holds real pointers. The comparison after the refusal therefore
  // also shows that relocateEngineMemory has turned the offsets back into pointers.
  const std::string before = bytesOf(e.block, e.size);
  const int32_t data = e.c->dataCapacity, code = e.c->codeWords;
  pointersToOffsets(e.c);
  // The block itself is not touched, only a size smaller by 4096 is claimed. The answer is the old
  // capacity of the first area that would not fit, which is not one of the usual status codes.
  EXPECT_EQ(relocateEngineMemory(e.c, e.size - 4096, 0), data) << "the data stack comes first";
  EXPECT_TRUE(bytesOf(e.block, e.size) == before) << "nothing moved";
  // Needed a second time because the refused call has restored the pointers.
  pointersToOffsets(e.c);
  EXPECT_EQ(relocateEngineMemory(e.c, e.size - 4096, 6), code) << "the named area would shrink";
  EXPECT_TRUE(bytesOf(e.block, e.size) == before);
  ASSERT_EQ(e.type("g(x)"), 0) << e.err();
}

// ---------------------------------------------------------------------------
// Several blocks

// Carves aligned blocks out of one allocation, so that they lie within
// reach of 32-bit offsets from each other.
struct Blocks {
  std::vector<uint8_t> storage;
  std::vector<void*> blocks;
  std::vector<int64_t> sizes;
  explicit Blocks(std::initializer_list<int64_t> list) {
    int64_t total = 0;
    // Each size is rounded up to 64, so a block of 100 bytes takes 128. The extra 64 bytes in the
    // allocation leave room to align the first block. The storage must not be resized afterwards,
    // as the block pointers refer into it.
    for (int64_t n : list) total += (n + 63) & ~int64_t(63);
    storage.assign(size_t(total + 64), 0xA5);
    auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    for (int64_t n : list) {
      blocks.push_back(p);
      sizes.push_back(n);
      p += (n + 63) & ~int64_t(63);
    }
  }
  bool inBlock(size_t i, const void* p, int64_t bytes) const {
    auto* b = static_cast<const uint8_t*>(blocks[i]);
    auto* q = static_cast<const uint8_t*>(p);
    // Uses the size that was asked for, not the rounded one, so an area that runs into the padding
    // between two blocks counts as outside.
    return q >= b && q + bytes <= b + sizes[i];
  }
};

TEST(SeveralBlocks, AreasTakeTheBlocksLargerThanTheirShares) {
  const int64_t first = engineContextSize() + (1 << 16);
  Blocks b({first, 1 << 16, 1 << 18, 1 << 18, 1 << 16});
  EngineContext* c = nullptr;
  int32_t used = 0;
  ASSERT_EQ(initEngineContextInBlocks(b.blocks.data(), b.sizes.data(), 5, &c, &used), 0);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(static_cast<void*>(c), b.blocks[0]);
  // The blocks behind the first are handed out in a fixed order: data, heap, code, descriptors.
  // Each area fills its block completely, so the capacity is the block size divided by the element
  // width.
  EXPECT_EQ(static_cast<void*>(c->dataBase), b.blocks[1]);
  EXPECT_EQ(c->dataCapacity, (1 << 16) / 8);
  EXPECT_EQ(static_cast<void*>(c->heapBase), b.blocks[2]);
  EXPECT_EQ(c->heapCells, (1 << 18) / 8);
  EXPECT_EQ(static_cast<void*>(c->codeArea), b.blocks[3]);
  EXPECT_EQ(c->codeWords, (1 << 18) / 2);
  EXPECT_EQ(c->functionCapacity, c->codeWords / 256);
  EXPECT_EQ(static_cast<void*>(c->descBase), b.blocks[4]);
  EXPECT_EQ(c->descCapacity, (1 << 16) / 4);

  TestHost host(c);
  setCompileOptions(c, 4, false);
  initBaseWorkspace(c);
  // There is no Engine here to type the line, so the test drives it itself: a suspended command is
  // resumed with runCode until it gives a final status.
  int32_t st = executeCommandLine(c, kSetUp, int32_t(std::strlen(kSetUp)), true);
  while (st == stSuspended) st = runCode(c, 1);
  ASSERT_EQ(st, 0) << host.text(2);
  host.clearOutput();
  const char line[] = "g(x)";
  st = executeCommandLine(c, line, int32_t(std::strlen(line)), true);
  while (st == stSuspended) st = runCode(c, 1);
  ASSERT_EQ(st, 0) << host.text(2);
  EXPECT_NE(host.text(1).find("17"), std::string::npos) << host.text(1);

  std::vector<void*> freed;
  // The release callback receives only the pointer, and a lambda without captures can still reach
  // a static variable. That is how the calls end up in the local vector.
  static std::vector<void*>* sink;
  sink = &freed;
  freeEngineAreas(c, [](void* p) { sink->push_back(p); });
  // Block 0 is not in the list because it holds the context, which has to outlive the call. The
  // callback only records the pointers and the storage belongs to Blocks, so reading the context
  // afterwards is valid.
  EXPECT_EQ(freed, (std::vector<void*>{b.blocks[4], b.blocks[1], b.blocks[2], b.blocks[3]}));
  EXPECT_EQ(c->dataBase, nullptr);
  EXPECT_EQ(c->heapBase, nullptr);
  EXPECT_EQ(c->descBase, nullptr);
}

TEST(SeveralBlocks, AreasLeftInTheFirstBlock) {
  const int64_t first = engineContextSize() + (1 << 16);
  const int64_t s = 1 << 16;
  // With s = 65536 the data share is 1024 units (8192 bytes) and the heap share 3072 cells (24576
  // bytes), both rounded down to a multiple of 8.
  const int32_t dataShare = int32_t((s / 64) & ~7), heapShare = int32_t(((3 * s / 8) / 8) & ~7);
  {
    // One block: the descriptor stack takes what the others leave.
    Blocks b({first});
    EngineContext* c = nullptr;
    int32_t used = 0;
    ASSERT_EQ(initEngineContextInBlocks(b.blocks.data(), b.sizes.data(), 1, &c, &used), 0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(c->dataCapacity, dataShare);
    EXPECT_EQ(c->heapCells, heapShare);
    const int32_t codeWords = c->codeWords;
    // 65536 - 8 * (1024 + 3072) leaves 32768 bytes. What the code does not take of them goes to
    // the descriptor stack in 4-byte words, again rounded down to a multiple of 8.
    EXPECT_EQ(c->descCapacity, ((s - 8 * (dataShare + heapShare) - 2 * int64_t(codeWords)) / 4) & ~7);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c->codeArea), reinterpret_cast<uint8_t*>(c->descBase + c->descCapacity));
    EXPECT_TRUE(b.inBlock(0, c->codeArea, 2 * int64_t(codeWords)));
    freeEngineAreas(c, [](void*) { ADD_FAILURE() << "nothing of block 0 is handed back"; });
  }
  {
    // A block not larger than the data share is refused; the heap takes the
    // next one, and the areas offered none stay behind the context.
    Blocks b({first, 8 * dataShare, 1 << 18});
    EngineContext* c = nullptr;
    int32_t used = 0;
    ASSERT_EQ(initEngineContextInBlocks(b.blocks.data(), b.sizes.data(), 3, &c, &used), 0);
    EXPECT_EQ(used, -2);
    EXPECT_TRUE(b.inBlock(0, c->dataBase, 8 * int64_t(c->dataCapacity)));
    EXPECT_EQ(static_cast<void*>(c->dataBase),
              static_cast<void*>(reinterpret_cast<uint8_t*>(c) + engineContextSize()));
    EXPECT_TRUE(b.inBlock(0, c->descBase, 4 * int64_t(c->descCapacity)));
    EXPECT_TRUE(b.inBlock(0, c->codeArea, 2 * int64_t(c->codeWords)));
    EXPECT_EQ(static_cast<void*>(c->heapBase), b.blocks[2]);
    EXPECT_EQ(c->heapCells, (1 << 18) / 8);
  }
  // One byte below the minimum, to test the limit itself. The call after it passes no blocks at
  // all, and both must leave the context pointer null.
  Blocks tiny({engineMinimumBlockSize() - 1});
  EngineContext* c = nullptr;
  int32_t used = 7;
  EXPECT_EQ(initEngineContextInBlocks(tiny.blocks.data(), tiny.sizes.data(), 1, &c, &used), stInit);
  EXPECT_EQ(initEngineContextInBlocks(tiny.blocks.data(), tiny.sizes.data(), 0, &c, &used), stInit);
  EXPECT_EQ(c, nullptr);
}

// ---------------------------------------------------------------------------
// Zeroing the unused parts

TEST(ClearUnused, ZeroesWhatIsFreeAndKeepsWhatIsUsed) {
  Engine e;
  ASSERT_EQ(e.type(kSetUp), 0) << e.err();
  // Clearing a, which was created before b and c, leaves a hole between used blocks. The heap then
  // has a free block besides its tail, and both must be zeroed.
  ASSERT_EQ(e.type("a = zeros(10, 10); b = ones(5, 5); c = 3; clear a"), 0) << e.err();
  clearUnusedMemory(e.c);
  EngineContext* c = e.c;

  auto allZero = [](const void* p, int64_t bytes) {
    const auto* q = static_cast<const uint8_t*>(p);
    for (int64_t i = 0; i < bytes; ++i)
      if (q[i] != 0) return false;
    return true;
  };
  // Each stack is used from its base up to its counter, so everything from the counter to the
  // capacity must be zero.
  EXPECT_TRUE(allZero(c->descBase + c->descUsed, 4 * (int64_t(c->descCapacity) - c->descUsed)));
  EXPECT_TRUE(allZero(c->dataBase + c->dataTop, 8 * (int64_t(c->dataCapacity) - c->dataTop)));
  int32_t freeBlocks = 0;
  // Walks the heap by its headers: a positive header is a used block with that many cells, zero or
  // less a free one. Adding the size plus one for the header cell leads to the next header, so a
  // free block at 10 with header -4 is followed by one at 15.
  for (int32_t d = 0; d < c->heapCells;) {
    const int32_t h = *heapHeaderAt(c, d);
    if (h <= 0) {
      ++freeBlocks;
      EXPECT_TRUE(allZero(c->heapBase + d + 1, 8 * int64_t(-h))) << "free block at " << d;
      if (d + 1 - h < c->heapCells) {
        // Two free blocks in a row would mean that the hole was not joined with its neighbour. The
        // bound above skips this check for the tail, which has no successor.
        EXPECT_GT(*heapHeaderAt(c, d + 1 - h), 0) << "free neighbours merged";
      }
    }
    d += (h < 0 ? -h : h) + 1;
  }
  EXPECT_GE(freeBlocks, 2) << "the cleared variable's block and the rest";
  auto* code = reinterpret_cast<uint8_t*>(c->codeArea);
  // The table has 16 bytes per row, so the zeros must run from the first unused row to the end of
  // the capacity, where the code begins.
  EXPECT_TRUE(allZero(code + 16 * c->functionCount, 16 * (int64_t(c->functionCapacity) - c->functionCount)));
  const int64_t poolStart = 2 * int64_t(c->codeWords) + c->namePoolFill;
  // The code grows upwards and the name pool downwards, so the free part of the code area is the
  // gap between codeEnd and the start of the pool. Both are turned into byte offsets first.
  EXPECT_TRUE(allZero(code + 2 * int64_t(c->codeEnd), poolStart - 2 * int64_t(c->codeEnd)));

  // Uses what must have survived the clearing: 16 + 1 from g(x), 3 from c and 1 from b give 21 in
  // the first cell.
  ASSERT_EQ(e.type("g(x) + c + b(1)"), 0) << e.err();
  EXPECT_NE(e.out().find("21"), std::string::npos) << e.out();
}

}  // namespace
