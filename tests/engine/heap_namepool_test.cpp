#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine_fixture.h"

namespace {

// An engine whose heap has exactly `cells` cells.
struct HeapFixture {
  EngineBlock e{64 * 1024};
  EngineContext* c = e.ctx;
  explicit HeapFixture(int32_t cells) {
    c->heapCells = cells;
    clearVariableHeap(c);
  }
  int32_t header(int32_t cell) { return *heapHeaderAt(c, cell); }
  int32_t alloc(int32_t cells) {
    int32_t idx = -1;
    EXPECT_EQ(allocVariableBlock(c, cells, &idx), 0);
    return idx;
  }
};

TEST(VariableHeap, FirstFitSplitsTheFreeBlock) {
  HeapFixture h(1000);
  EXPECT_EQ(h.header(0), -999);
  EXPECT_EQ(h.alloc(10), 1);
  EXPECT_EQ(h.header(0), 10);
  EXPECT_EQ(h.header(11), -988);
  int32_t idx = 7;
  EXPECT_EQ(allocVariableBlock(h.c, 0, &idx), 0);
  EXPECT_EQ(idx, 0);
}

TEST(VariableHeap, ReuseAndMerging) {
  {
    HeapFixture h(1000);
    int32_t a = h.alloc(10), b = h.alloc(10), c = h.alloc(10);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 12);
    EXPECT_EQ(c, 23);
    freeVariableBlock(h.c, b);
    EXPECT_EQ(h.alloc(10), 12);
    freeVariableBlock(h.c, 12);
    EXPECT_EQ(h.alloc(11), 34);  // too big for the hole: after the third block
  }
  {
    // Two adjacent freed blocks of 10 merge into 21 payload cells.
    HeapFixture h(1000);
    int32_t a = h.alloc(10), b = h.alloc(10);
    h.alloc(10);
    freeVariableBlock(h.c, a);
    freeVariableBlock(h.c, b);
    EXPECT_EQ(h.alloc(21), 1);
    EXPECT_EQ(h.header(0), 21);
  }
  {
    // A free block of 11 asked for 10 leaves a header-only free block.
    HeapFixture h(1000);
    int32_t a = h.alloc(11);
    h.alloc(5);
    freeVariableBlock(h.c, a);
    EXPECT_EQ(h.alloc(10), 1);
    EXPECT_EQ(h.header(11), 0);
    EXPECT_EQ(h.header(12), 5);
  }
  {
    // A free block is never joined with the free block before it, and the
    // header-only block is merged when the scan passes it.
    HeapFixture h(40);
    int32_t a = h.alloc(5), b = h.alloc(5), c = h.alloc(5);
    h.alloc(21);  // fills the heap exactly: 4 headers + 36 payload cells
    EXPECT_EQ(h.header(18), 21);
    freeVariableBlock(h.c, c);
    freeVariableBlock(h.c, b);
    freeVariableBlock(h.c, a);
    EXPECT_EQ(h.alloc(17), 1);
  }
}

TEST(VariableHeap, OverflowWhenFragmented) {
  HeapFixture h(30);
  int32_t a = h.alloc(5);
  h.alloc(5);
  int32_t c = h.alloc(5);
  h.alloc(11);  // the rest, exactly
  freeVariableBlock(h.c, a);
  freeVariableBlock(h.c, c);
  int32_t idx = 99;
  EXPECT_EQ(allocVariableBlock(h.c, 6, &idx), 5);
  EXPECT_EQ(idx, 99);
  EXPECT_EQ(h.alloc(5), 1);
  EXPECT_EQ(allocVariableBlock(h.c, -1, &idx), 5);
}

TEST(VariableHeap, MoveCoversTheRestWithOneFreeBlock) {
  uint64_t cells[64] = {};
  *reinterpret_cast<int32_t*>(&cells[0]) = 3;
  cells[1] = 11;
  cells[2] = 12;
  cells[3] = 13;
  // Overlapping move one cell up.
  moveVariableHeap(cells, 4, cells + 1, 40);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(&cells[1]), 3);
  EXPECT_EQ(cells[4], 13u);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(&cells[5]), 4 - 40 + 1);
}

TEST(NamePool, OffsetsAndReuse) {
  EngineBlock e(6144);
  EngineContext* c = e.ctx;
  int32_t o = 0;
  ASSERT_EQ(poolName(c, "x", 1, 32, &o), 0);
  EXPECT_EQ(o, -2);
  ASSERT_EQ(poolName(c, "value", 5, 32, &o), 0);
  EXPECT_EQ(o, -8);
  ASSERT_EQ(poolName(c, "x", 1, 32, &o), 0);
  EXPECT_EQ(o, -2);
  EXPECT_EQ(c->namePoolFill, -8);
  ASSERT_EQ(poolName(c, "Abc", 3, 32, &o), 0);
  int32_t lower = 0;
  ASSERT_EQ(poolName(c, "abc", 3, 32, &lower), 0);
  EXPECT_NE(o, lower);
  EXPECT_EQ(findPooledName(c, "abc", 3), lower);
  EXPECT_EQ(findPooledName(c, "ab", 2), 0);
  int32_t len;
  const char* t = pooledNameText(c, -8, &len);
  EXPECT_EQ(std::string(t, size_t(len)), "value");
  EXPECT_EQ(pooledNameText(c, 0, &len), nullptr);
  EXPECT_EQ(pooledNameText(c, c->namePoolFill - 1, &len), nullptr);
}

TEST(NamePool, ErrorsLeaveThePoolUnchanged) {
  EngineBlock e(64 * 1024);
  EngineContext* c = e.ctx;
  int32_t o = 0;
  const std::string n33(33, 'n');
  EXPECT_EQ(poolName(c, n33.data(), 33, 32, &o), 117);
  EXPECT_EQ(poolName(c, "", 0, 32, &o), 116);
  EXPECT_EQ(c->namePoolFill, 0);
  EXPECT_EQ(poolName(c, n33.data(), 33, 127, &o), 0);

  // The compiled code ends two bytes below the lowest entry.
  c->codeEnd = (2 * c->codeWords + c->namePoolFill - 2) / 2;
  ASSERT_EQ((2 * c->codeWords + c->namePoolFill) - 2 * c->codeEnd, 2);
  EXPECT_EQ(poolName(c, "ab", 2, 32, &o), 6);
  EXPECT_EQ(poolName(c, "a", 1, 32, &o), 0);
  EXPECT_EQ(o, -34 - 2);
}

TEST(NamePool, SixteenBitLimit) {
  EngineBlock e(1 << 20);
  EngineContext* c = e.ctx;
  char name[40];
  int32_t o = 0, st = 0, count = 0;
  while (st == 0) {
    int n = std::snprintf(name, sizeof name, "name_%026d", count++);
    st = poolName(c, name, n, 32, &o);
  }
  EXPECT_EQ(st, 7);
  EXPECT_LE(-c->namePoolFill, 32767);
  EXPECT_GT(-c->namePoolFill + 33, 32767 - 2);
}

}  // namespace
