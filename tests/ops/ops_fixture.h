// Shared pieces of the operator tests: one instruction run through a
// dispatch table as the machine runs it, bitwise comparison of doubles, and
// the pushers and readers of the top value that several fixtures need.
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

namespace opsfix {

// Assembles opcode with its operand words and runs the opcode's handler in
// table on them; answers the handler's status.
template <typename... Ints>
int32_t runInstruction(const OpcodeDispatch& table, EngineContext* c, int32_t opcode, Ints... operands) {
  AsmBuilder a;
  a.op(opcode, operands...);
  const std::vector<ORVInstr>& w = a.finish();
  EXPECT_TRUE(a.ok());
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

// An integer-class array of the given element size (1, 2, 4, 8 bytes),
// signedness and dimensions; each value keeps its low size bytes.
inline int32_t pushIntArray(EngineContext* c, int32_t size, bool uns, const std::vector<int32_t>& dims,
                            const std::vector<int64_t>& v) {
  void* data = nullptr;
  int32_t st = pushNewTypedArray(c, int32_t(dims.size()), dims.data(), size, uns ? 1 : 0, &data);
  if (st != stOk) return st;
  for (size_t k = 0; k < v.size(); ++k) {
    const uint64_t bits = uint64_t(v[k]);
    std::memcpy(static_cast<uint8_t*>(data) + k * size_t(size), &bits, size_t(size));
  }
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

}  // namespace opsfix
