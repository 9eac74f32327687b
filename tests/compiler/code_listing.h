// A compact listing of compiled code for the compiler tests: one entry per
// instruction, "position mnemonic operands", separated by " | ".
//   jumps (one-operand jumps and setcatch) show their target as "->T" (the
//   word the offset designates; "none" for a setcatch without handler),
//   setcatch's second operand as is;
//   double operands show their value (%.17g), texts in quotes;
//   built-in calls show "b<k> nargin nargout".
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "engine/opcodes.h"

inline std::string instructionName(int32_t op) {
  if (op >= kFirstBuiltinOpcode) return "b" + std::to_string(op - kFirstBuiltinOpcode);
  if (const char* m = opcodeMnemonic(op)) return *m == '-' ? std::string(m + 1) : std::string(m);
  switch (op) {
    case 24: return "pushint32lit";
    case 25: return "pushuint32lit";
    case 26: return "pushint64";
    case 27: return "pushuint64";
    case 28: return "pushint64lit";
    case 29: return "pushuint64lit";
    case 101: return "getexprrow";
    case 102: return "getexprcol";
    default: break;
  }
  if (const char* f = opcodeFunctionNameFromTable(op)) return f;
  return "#" + std::to_string(op);
}

inline std::string listCode(const ORVInstr* code, int32_t length) {
  std::string s;
  for (int32_t p = 0; p < length;) {
    const int32_t op = code[p];
    const int32_t n = instructionLength(code + p);
    if (!s.empty()) s += " | ";
    s += std::to_string(p) + " " + instructionName(op);
    const OpcodePropertyRow* row = opcodeProperties(op);
    if (op >= kFirstBuiltinOpcode) {
      s += " " + std::to_string(code[p + 1]) + " " + std::to_string(code[p + 2]);
    } else if (op == RUX_op_setcatch && p + 2 < length && code[p + 1] <= 0) {
      s += " none " + std::to_string(code[p + 2]);  // no handler
    } else if (jumpOffsetBase(op) != 0 && p + 1 < length) {
      s += " ->" + std::to_string(p + jumpOffsetBase(op) + code[p + 1]);
      if (op == RUX_op_setcatch) s += " " + std::to_string(code[p + 2]);
    } else if (row && row->operandKind == opkDouble) {
      char buf[40];
      std::snprintf(buf, sizeof buf, " %.17g", readDoubleOperand(code + p + 1));
      s += buf;
    } else if (row && row->operandKind == opkText8) {
      s += " '" + std::string(text8Bytes(code + p + 1), size_t(code[p + 1] > 0 ? code[p + 1] : 0)) + "'";
    } else {
      for (int32_t k = 1; k < n && p + k < length; ++k) s += " " + std::to_string(code[p + k]);
    }
    p += n > 0 ? n : 1;
  }
  return s;
}

inline std::string listCode(const std::vector<ORVInstr>& code) {
  return listCode(code.data(), int32_t(code.size()));
}
