// Every built-in row of the tables the host registers, called as compiled
// code calls it with one output: whatever it is given, it either leaves
// exactly one well-formed value in place of its arguments or refuses with a
// status. A row that answers 0 without pushing its result hands the caller
// whatever lay below (the typed line's own code, in the worst case).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/valuecheck.h"
#include "engine/vm.h"
#include "tests/host/host_fixture.h"

namespace {

// The arguments a row is tried with: each call passes n copies of one.
struct Argument {
  const char* shown;
  int32_t (*push)(EngineContext* ctx);
};

const std::vector<Argument>& arguments() {
  static const std::vector<Argument> list = {
      {"1", [](EngineContext* c) { return pushRealScalar(c, 1); }},
      {"[0 0.5 1 2]",
       [](EngineContext* c) {
         double* re = nullptr;
         int32_t st = pushNewMatrix(c, 1, 4, &re, nullptr);
         if (st == stOk) re[0] = 0, re[1] = 0.5, re[2] = 1, re[3] = 2;
         return st;
       }},
      {"'on'", [](EngineContext* c) { return pushText(c, -1, "on"); }},
      {"'reset'", [](EngineContext* c) { return pushText(c, -1, "reset"); }},
      {"'x'", [](EngineContext* c) { return pushText(c, -1, "x"); }},
      {"'1'", [](EngineContext* c) { return pushText(c, -1, "1"); }},
  };
  return list;
}

bool allowsOneOutput(const BuiltinEntry* row) {
  return row->minOut <= 1 && (row->maxOut == kAnyCount || row->maxOut >= 1);
}

std::string callText(const BuiltinEntry* row, const Argument& a, int32_t n) {
  std::string s = std::string("x = ") + row->name + "(";
  for (int32_t i = 0; i < n; ++i) s += (i ? ", " : "") + std::string(a.shown);
  return s + ")";
}

TEST(BuiltinRows, EveryRowWithOneOutputPushesOneValueOrRefuses) {
  HostFixture f;
  f.start();
  EngineContext* ctx = f.host->engine;
  ASSERT_NE(ctx, nullptr);
  const int32_t baseFrame = ctx->frameIndex;
  int32_t rowsCalled = 0;
  for (int32_t t = 0; t < ctx->tableCount; ++t) {
    for (const BuiltinEntry* row = ctx->tables[t].entries; row->name[0] != 0; ++row) {
      if (isGroupHeader(row) || isHookEntry(row) || !entryHasFunction(row) || row->classWord > 0) continue;
      if (!allowsOneOutput(row)) continue;
      // From the fewest inputs to two more, within the row's limit.
      const int32_t most = row->maxIn == kAnyCount ? row->minIn + 2 : std::min<int32_t>(row->maxIn, row->minIn + 2);
      ++rowsCalled;
      for (int32_t n = row->minIn; n <= most; ++n) {
        for (const Argument& a : arguments()) {
          if (n == 0 && &a != &arguments().front()) break;  // no arguments: one call
          const std::string call = callText(row, a, n);
          SCOPED_TRACE(call);
          const int32_t descBefore = ctx->descUsed;
          const int32_t dataBefore = ctx->dataTop;
          bool pushed = true;
          for (int32_t i = 0; i < n && pushed; ++i) pushed = a.push(ctx) == stOk;
          ASSERT_TRUE(pushed);
          int32_t st = callBuiltinEntry(ctx, row, n, 1);
          // A row that has the machine run code (sandbox) pushes its frame
          // and leaves the result when the code returns.
          if (st == stOk && ctx->frameIndex != baseFrame) st = runCode(ctx, 0);
          if (st == stOk && ctx->descUsed != descBefore + 3) {
            ADD_FAILURE() << "answered 0 and left " << (ctx->descUsed - descBefore) / 3 << " values";
          } else if (st == stOk) {
            const ValueHeader* h = reinterpret_cast<const ValueHeader*>(ctx->descBase + ctx->descUsed - 3);
            EXPECT_TRUE(wellFormedHeader(h->flags, h->w1, h->w2));
            EXPECT_EQ(h->flags & vfVoid, 0) << "an output asked for, a void pushed";
            EXPECT_EQ(int64_t(ctx->dataTop) - dataBefore, valueUnits(*h));
            EXPECT_TRUE(wellFormedValue(ctx, h->flags, h->w1, h->w2,
                                        ctx->dataBase + ctx->dataTop - valueUnits(*h), valueUnits(*h)));
          }
          // Back to the base workspace as it was, whatever the row did.
          if (ctx->frameIndex != baseFrame) unwindFrames(ctx, 0);
          ctx->errorCode = 0;
          ASSERT_GE(ctx->descUsed, descBefore) << "status " << st << ": the row took values below its arguments";
          ctx->descUsed = descBefore;
          ctx->dataTop = dataBefore;
        }
      }
    }
  }
  EXPECT_GT(rowsCalled, 20);  // the host's, the engine's and the graphics rows
}

}  // namespace
