// Shared pieces of the operator tests: one instruction run through a
// dispatch table as the machine runs it, bitwise comparison of doubles,
// the pushers and readers of the top value that several fixtures need, and
// HandlerTest, the engine-and-table fixture they grow from.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "ops/elementary.h"
#include "tests/engine/asm_builder.h"
#include "tests/engine/engine_fixture.h"

namespace opsfix {

// Assembles opcode with its operand words and runs the opcode's handler in
// table on them; answers the handler's status.
template <typename... Ints>
int32_t runInstruction(const OpcodeDispatch& table, EngineContext* c, int32_t opcode, Ints... operands) {
  AsmBuilder a;
  a.op(opcode, operands...);
  const std::vector<ORVInstr>& w = a.finish();
  EXPECT_TRUE(a.ok());
  if (table.handler[opcode] == nullptr) {
    ADD_FAILURE() << "opcode " << opcode << " has no handler";
    return stIllegal;
  }
  VmStep s{w.data(), w.data() + 1, w.data() + w.size(), opcode, false};
  return table.handler[opcode](c, &s);
}

// Bitwise equality of doubles (NaN equals NaN; -0 differs from 0).
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A char row of 8-bit text.
inline int32_t pushStr(EngineContext* c, const std::string& s) { return pushText(c, int32_t(s.size()), s.data()); }

// A logical row of the given truth values.
inline int32_t pushLogicalRow(EngineContext* c, const std::vector<int>& v) {
  const int32_t dims[2] = {1, int32_t(v.size())};
  uint8_t* d = nullptr;
  int32_t st = pushNewLogicalArray(c, 2, dims, &d);
  if (st != stOk) return st;
  for (size_t k = 0; k < v.size(); ++k) d[k] = uint8_t(v[k]);
  return stOk;
}

// The dimensions of the top value.
inline std::vector<int32_t> topDims(EngineContext* c) {
  int32_t nd = 0, count = 0;
  const int32_t* dims = nullptr;
  EXPECT_EQ(getDims(c, 0, &nd, &dims, &count), stOk);
  return dims ? std::vector<int32_t>(dims, dims + nd) : std::vector<int32_t>{};
}

// The class name of the top value, "(none)" when it has none.
inline std::string topClass(EngineContext* c) {
  const char* name = nullptr;
  int32_t len = 0;
  if (!classNameOfValue(c, &name, &len)) return "(none)";
  return std::string(name, size_t(len));
}

// The real parts of the double value at depth.
inline std::vector<double> topRe(EngineContext* c, int32_t depth = 0) {
  int32_t count = 0;
  double* re = nullptr;
  EXPECT_EQ(getDoubleArray(c, depth, nullptr, nullptr, &count, &re, nullptr), stOk);
  return re ? std::vector<double>(re, re + count) : std::vector<double>{};
}

// The 16-bit codes of the char array at depth.
inline std::u16string topCodes(EngineContext* c, int32_t depth = 0) {
  EXPECT_TRUE(isCharArray(c, depth)) << "depth " << depth << " (top is " << topClass(c) << ")";
  int32_t count = 0;
  void* data = nullptr;
  std::u16string s;
  if (getIntegerArray(c, depth, nullptr, nullptr, &count, nullptr, nullptr, &data) != stOk) return s;
  for (int32_t k = 0; k < count; ++k) s.push_back(char16_t(static_cast<uint16_t*>(data)[k]));
  return s;
}

// The same codes narrowed to 8-bit text (each code's low byte).
inline std::string topText(EngineContext* c, int32_t depth = 0) {
  const std::u16string w = topCodes(c, depth);
  return std::string(w.begin(), w.end());
}

// The fixture most operator tests grow from: a fresh engine with a 1 MB
// area, and instructions run through the given dispatch table (which must
// outlive the fixture; a member of the derived fixture will do).
class HandlerTest : public ::testing::Test {
 protected:
  explicit HandlerTest(const OpcodeDispatch& table) : table_(table) {}

  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;

  // Runs the handler of an opcode with the given operand words.
  template <typename... Ints>
  int32_t exec(int32_t opcode, Ints... operands) {
    return runInstruction(table_, c, opcode, operands...);
  }

  int32_t values() const { return c->descUsed / 3; }
  std::vector<int32_t> topDims() { return opsfix::topDims(c); }
  std::string topClass() { return opsfix::topClass(c); }

 private:
  const OpcodeDispatch& table_;
};

}  // namespace opsfix
