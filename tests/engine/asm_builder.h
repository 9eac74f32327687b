// A small bytecode assembler for tests, driven by the opcode tables: the
// virtual machine can be exercised with hand-written code before a compiler
// exists.
//
//   AsmBuilder a;                    // word 0 at an 8-aligned address
//   AsmLabel done = a.label();
//   a.op("getvar", 0);               // opcode + integer operands
//   a.jump("jumpiffalse", done);     // offset patched by the jump rule
//   a.dbl("-pushreal", 2.5);         // nops first, so the double is 8-aligned
//   a.text8("-pushstring", "abc");
//   a.call(3, 2, 1);                 // built-in 3: opcode 303, nargin, nargout
//   a.bind(done);
//   a.op("retexpr");
//   const std::vector<ORVInstr>& code = a.finish();
//
// Mistakes (unknown mnemonic, wrong operand count or kind, operand out of
// range, unbound label) are reported as test failures, and ok() turns false.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/opcodes.h"

struct AsmLabel {
  int32_t id = -1;
};

struct AsmBuilder {
  std::vector<ORVInstr> words;

  // baseAddress: the byte address (only its value modulo 8 matters) at which
  // word 0 will lie when the code runs; it decides the nop padding of double
  // operands.
  explicit AsmBuilder(uint64_t baseAddress = 0) : base_(baseAddress & 7) {}

  static uint64_t addressOf(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

  int32_t position() const { return int32_t(words.size()); }
  bool ok() const { return ok_; }

  // One raw word (a negative opcode, a damaged operand ...).
  AsmBuilder& word(int32_t w) {
    checkRange(w, INT16_MIN, INT16_MAX, "word");
    words.push_back(ORVInstr(w));
    return *this;
  }

  // An engine opcode with integer operands (kinds 0 to 4): exactly as many as
  // its row's operand count.
  template <typename... Ints>
  AsmBuilder& op(int32_t opcode, Ints... operands) {
    return emitIntegers(opcode, {int64_t(operands)...});
  }
  template <typename... Ints>
  AsmBuilder& op(const char* mnemonic, Ints... operands) {
    return emitIntegers(lookup(mnemonic), {int64_t(operands)...});
  }

  // An instruction with a double operand, preceded by the nop words that put
  // the operand at a multiple of 8 bytes.
  AsmBuilder& dbl(int32_t opcode, double x) {
    const OpcodePropertyRow* row = rowOf(opcode, opkDouble);
    if (row == nullptr) return *this;
    int32_t nops = doubleOperandPadding(base_ + 2 * uint64_t(words.size()));
    for (int32_t i = 0; i < nops; ++i) words.push_back(ORVInstr(RUX_op_nop));
    words.push_back(ORVInstr(opcode));
    size_t at = words.size();
    words.resize(at + 4);
    writeDoubleOperand(&words[at], x);
    return *this;
  }
  AsmBuilder& dbl(const char* mnemonic, double x) { return dbl(lookup(mnemonic), x); }

  // An 8-bit text operand: length word, then the bytes two to a word.
  AsmBuilder& text8(int32_t opcode, std::string_view bytes) {
    if (rowOf(opcode, opkText8) == nullptr) return *this;
    if (!checkRange(int64_t(bytes.size()), 0, INT16_MAX, "text length")) return *this;
    words.push_back(ORVInstr(opcode));
    words.push_back(ORVInstr(bytes.size()));
    size_t at = words.size();
    words.resize(at + size_t(text8Words(int32_t(bytes.size()))), 0);
    if (!bytes.empty()) std::memcpy(&words[at], bytes.data(), bytes.size());
    return *this;
  }
  AsmBuilder& text8(const char* mnemonic, std::string_view bytes) { return text8(lookup(mnemonic), bytes); }

  // A 16-bit text operand: length word, then one word per character.
  AsmBuilder& text16(int32_t opcode, std::u16string_view chars) {
    if (rowOf(opcode, opkText16) == nullptr) return *this;
    if (!checkRange(int64_t(chars.size()), 0, INT16_MAX, "text length")) return *this;
    words.push_back(ORVInstr(opcode));
    words.push_back(ORVInstr(chars.size()));
    for (char16_t c : chars) words.push_back(ORVInstr(c));
    return *this;
  }
  AsmBuilder& text16(const char* mnemonic, std::u16string_view chars) { return text16(lookup(mnemonic), chars); }

  // A call of registered built-in k (opcode 300 + k); a negative nargout is
  // a call as a statement.
  AsmBuilder& call(int32_t k, int32_t nargin, int32_t nargout) {
    if (!checkRange(k, 0, INT16_MAX - kFirstBuiltinOpcode, "built-in number")) return *this;
    checkRange(nargin, INT16_MIN, INT16_MAX, "nargin");
    checkRange(nargout, INT16_MIN, INT16_MAX, "nargout");
    words.push_back(ORVInstr(kFirstBuiltinOpcode + k));
    words.push_back(ORVInstr(nargin));
    words.push_back(ORVInstr(nargout));
    return *this;
  }

  AsmLabel label() {
    labels_.push_back(-1);
    return AsmLabel{int32_t(labels_.size()) - 1};
  }
  // The label designates the next word to be emitted.
  AsmBuilder& bind(AsmLabel l) {
    if (!validLabel(l)) return *this;
    if (labels_[size_t(l.id)] >= 0) fail("label bound twice");
    labels_[size_t(l.id)] = position();
    return *this;
  }
  // Word position of a bound label (-1 while unbound).
  int32_t positionOf(AsmLabel l) const {
    return l.id >= 0 && size_t(l.id) < labels_.size() ? labels_[size_t(l.id)] : -1;
  }

  // A one-operand jump (jump, jumpiftrue, jumpiffalse, donotjump, jumpifdiff,
  // getfor, getcount, jumpor, jumpand) to a label.
  AsmBuilder& jump(int32_t opcode, AsmLabel target) {
    if (jumpOffsetBase(opcode) != 2) {
      fail("not a one-operand jump");
      return *this;
    }
    if (!validLabel(target)) return *this;
    fixups_.push_back({position(), opcode, target.id});
    words.push_back(ORVInstr(opcode));
    words.push_back(0);
    return *this;
  }
  AsmBuilder& jump(const char* mnemonic, AsmLabel target) { return jump(lookup(mnemonic), target); }

  // setcatch with its handler at a label and the number of kept values.
  AsmBuilder& setcatch(AsmLabel handler, int32_t kept) {
    if (!validLabel(handler)) return *this;
    checkRange(kept, INT16_MIN, INT16_MAX, "kept");
    fixups_.push_back({position(), RUX_op_setcatch, handler.id});
    words.push_back(ORVInstr(RUX_op_setcatch));
    words.push_back(0);
    words.push_back(ORVInstr(kept));
    return *this;
  }

  // Writes every jump offset; fails for unbound labels and offsets beyond
  // int16. May be called again after more code is added.
  const std::vector<ORVInstr>& finish() {
    for (const Fixup& f : fixups_) {
      int32_t target = labels_[size_t(f.label)];
      if (target < 0) {
        fail("unbound label");
        continue;
      }
      int32_t offset = jumpOffsetFor(f.opcode, f.position, target);
      if (checkRange(offset, INT16_MIN, INT16_MAX, "jump offset")) words[size_t(f.position) + 1] = ORVInstr(offset);
    }
    return words;
  }

  // Copies the finished code to dest (room for position() words).
  void copyTo(ORVInstr* dest) {
    finish();
    if (!words.empty()) std::memcpy(dest, words.data(), words.size() * sizeof(ORVInstr));
  }

 private:
  struct Fixup {
    int32_t position;  // of the opcode word
    int32_t opcode;
    int32_t label;
  };

  uint64_t base_;
  bool ok_ = true;
  std::vector<int32_t> labels_;
  std::vector<Fixup> fixups_;

  void fail(const char* what) {
    ok_ = false;
    ADD_FAILURE() << "AsmBuilder: " << what << " at word " << words.size();
  }

  bool checkRange(int64_t v, int64_t lo, int64_t hi, const char* what) {
    if (v >= lo && v <= hi) return true;
    ok_ = false;
    ADD_FAILURE() << "AsmBuilder: " << what << " " << v << " out of range at word " << words.size();
    return false;
  }

  bool validLabel(AsmLabel l) {
    if (l.id >= 0 && size_t(l.id) < labels_.size()) return true;
    fail("unknown label");
    return false;
  }

  int32_t lookup(const char* mnemonic) {
    int32_t opcode = findOpcodeByMnemonic(mnemonic, -1);
    if (opcode < 0) {
      ok_ = false;
      ADD_FAILURE() << "AsmBuilder: unknown mnemonic \"" << mnemonic << "\"";
    }
    return opcode;
  }

  // The row of an engine opcode whose operands are of the kind asked for.
  const OpcodePropertyRow* rowOf(int32_t opcode, int32_t kind) {
    const OpcodePropertyRow* row = opcodeProperties(opcode);
    if (row == nullptr) {
      if (opcode >= 0) fail("not an engine opcode (use call or word)");
      return nullptr;
    }
    if (row->operandKind != kind) {
      ok_ = false;
      ADD_FAILURE() << "AsmBuilder: opcode " << opcode << " has operand kind " << row->operandKind << ", not "
                    << kind;
      return nullptr;
    }
    return row;
  }

  AsmBuilder& emitIntegers(int32_t opcode, std::initializer_list<int64_t> operands) {
    const OpcodePropertyRow* row = opcodeProperties(opcode);
    if (row == nullptr) {
      if (opcode >= 0) fail("not an engine opcode (use call or word)");
      return *this;
    }
    int32_t kind = row->operandKind;
    if (kind > opkInt64) {
      ok_ = false;
      ADD_FAILURE() << "AsmBuilder: opcode " << opcode << " takes a double or a text (use dbl, "
                    << "text8 or text16)";
      return *this;
    }
    if (int32_t(operands.size()) != row->operandCount) {
      ok_ = false;
      ADD_FAILURE() << "AsmBuilder: opcode " << opcode << " takes " << row->operandCount << " operands, given "
                    << operands.size();
      return *this;
    }
    words.push_back(ORVInstr(opcode));
    for (int64_t v : operands) {
      size_t at = words.size();
      switch (kind) {
        case opkInt16:
          checkRange(v, INT16_MIN, INT16_MAX, "int16 operand");
          words.push_back(ORVInstr(v));
          break;
        case opkInt32:
        case opkInt32Lit:  // signed, or an unsigned 32-bit literal
          checkRange(v, INT32_MIN, UINT32_MAX, "int32 operand");
          words.resize(at + 2);
          writeInt32Operand(&words[at], int32_t(uint32_t(v)));
          break;
        case opkInt64:
          words.resize(at + 4);
          writeInt64Operand(&words[at], v);
          break;
        default: break;
      }
    }
    return *this;
  }
};
