// Running hand-assembled code through the virtual machine: an engine with a
// base workspace, code placed in the code area behind the function table,
// and a table of small built-ins for the tests.
#pragma once
#include <cstring>
#include <vector>

#include "engine/builtin.h"
#include "engine/frames.h"
#include "engine/vm.h"
#include "engine_fixture.h"
#include "tests/engine/asm_builder.h"

struct VmFixture {
  EngineBlock e{256 * 1024};
  EngineContext* c = e.ctx;

  VmFixture() { reset(); }

  // A fresh base workspace. Its 48 spare descriptor words read as 16 empty
  // values below everything the code pushes.
  int32_t spareValues = 0;
  void reset() {
    initBaseWorkspace(c);
    spareValues = frameValueCount(c);
  }

  ORVInstr* codeStart() { return reinterpret_cast<ORVInstr*>(c->codeArea) + c->codeEnd; }
  AsmBuilder assembler() { return AsmBuilder(AsmBuilder::addressOf(codeStart())); }

  // Place the code and point pc at its first word.
  void load(AsmBuilder& a) {
    const std::vector<ORVInstr>& words = a.finish();
    ASSERT_TRUE(a.ok());
    std::memcpy(codeStart(), words.data(), words.size() * sizeof(ORVInstr));
    c->pc = CodePosition{};
    c->pc.kind = crFunctionTable;
    c->pc.offset = 2 * c->codeEnd;
  }

  // The host's loop: call again as long as the machine answers 220.
  int32_t runToEnd(int32_t yield, int32_t* rounds = nullptr) {
    int32_t st, n = 0;
    do {
      st = runCode(c, yield);
      ++n;
    } while (st == stSuspended && n < 100000);
    if (rounds) *rounds = n;
    return st;
  }

  // Values the code left on the stack.
  int32_t values() { return frameValueCount(c) - spareValues; }

  // Runs one instruction through its handler in the dispatch table.
  std::vector<ORVInstr> code_;
  template <typename M, typename... Ints>
  int32_t op(M opcode, Ints... operands) {
    AsmBuilder a;
    a.op(opcode, operands...);
    code_ = a.finish();
    EXPECT_TRUE(a.ok());
    VmStep s{code_.data(), code_.data() + 1, code_.data() + code_.size(), code_[0], false};
    return opcodeDispatch().handler[code_[0]](c, &s);
  }

  // Names slot k of the base workspace.
  void name(int32_t k, const char* n) {
    FrameRecord* f = frameAt(c, 0);
    char* names = frameSlotNames(f);
    std::memset(names + 32 * k, 0, 32);
    std::memcpy(names + 32 * k, n, std::strlen(n));
    if (f->variableCount < k + 1) f->variableCount = k + 1;
  }
};
