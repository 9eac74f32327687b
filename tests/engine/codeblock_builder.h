// Compiled code blocks laid out by hand, for tests that need a function's
// header without a compiler: the CodeBlockHeader (flags, variable count,
// inputs, outputs, the input variable indices, one 32-byte name per variable
// unless stripped) followed by the instruction words.
//
//   CodeBlockBuilder b = CodeBlockBuilder::function({"a", "b"}, {"x", "y"}, {"t"});
//   b.code({RUX_op_ret});                       // or words from AsmBuilder
//   const CodeBlockHeader* h = placeInCodeArea(ctx, b.words());
//
// Variables are numbered as the compiler numbers them: the outputs first,
// then the inputs that are not outputs too, then the other locals; so
// function [a, b] = f(x, y) has inputs at variables 2 and 3, and
// function r = g(r) has one variable. A last input named "varargin" sets
// the varargin flag, a last output named "varargout" the varargout flag.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.h"
#include "engine/frames.h"
#include "engine/opcodes.h"
#include "engine/stack.h"

struct CodeBlockBuilder {
  int16_t flags = 0;
  std::vector<std::string> names;  // the variables, outputs first
  int16_t nout = 0;
  std::vector<int16_t> inputs;  // variable index of each input
  std::vector<ORVInstr> instructions = {RUX_op_ret};

  static CodeBlockBuilder function(const std::vector<std::string>& outputs,
                                   const std::vector<std::string>& inputNames,
                                   const std::vector<std::string>& locals = {}) {
    CodeBlockBuilder b;
    for (const std::string& o : outputs) b.names.push_back(o);
    b.nout = int16_t(outputs.size());
    for (const std::string& in : inputNames) b.inputs.push_back(int16_t(b.variable(in)));
    for (const std::string& l : locals) b.variable(l);
    if (!inputNames.empty() && inputNames.back() == "varargin") b.flags |= cbVarargin;
    if (!outputs.empty() && outputs.back() == "varargout") b.flags |= cbVarargout;
    return b;
  }

  // A constant definition: flag 4, no variables, then its code.
  static CodeBlockBuilder constant() {
    CodeBlockBuilder b;
    b.flags = cbConstant;
    return b;
  }

  // Index of a variable, added when new.
  int32_t variable(std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int32_t(i);
    names.emplace_back(name);
    return int32_t(names.size() - 1);
  }

  CodeBlockBuilder& withFlags(int16_t f) {
    flags |= f;
    return *this;
  }
  CodeBlockBuilder& stripNames() { return withFlags(cbNamesStripped); }
  CodeBlockBuilder& code(std::vector<ORVInstr> words) {
    instructions = std::move(words);
    return *this;
  }

  // Words before the first instruction.
  int32_t headerWords() const {
    return 4 + int32_t(inputs.size()) + ((flags & cbNamesStripped) ? 0 : 16 * int32_t(names.size()));
  }

  std::vector<ORVInstr> words() const {
    std::vector<ORVInstr> w;
    w.push_back(flags);
    w.push_back(int16_t(names.size()));
    w.push_back(int16_t(inputs.size()));
    w.push_back(nout);
    for (int16_t i : inputs) w.push_back(i);
    if (!(flags & cbNamesStripped)) {
      for (const std::string& n : names) {
        ORVInstr field[16] = {};
        std::memcpy(field, n.data(), n.size() < 32 ? n.size() : 32);
        w.insert(w.end(), field, field + 16);
      }
    }
    w.insert(w.end(), instructions.begin(), instructions.end());
    return w;
  }
};

// Copies a block into the code area behind the blocks already there, at a
// multiple of 4 words as compiled blocks lie, and advances the code end.
// offset (optional) receives its word offset.
inline const CodeBlockHeader* placeInCodeArea(EngineContext* ctx, const std::vector<ORVInstr>& words,
                                              int32_t* offset = nullptr) {
  int32_t at = (ctx->codeEnd + 3) & ~3;
  EXPECT_LE(int64_t(at) + int64_t(words.size()), int64_t(ctx->codeWords)) << "code area too small";
  std::memcpy(ctx->codeArea + at, words.data(), words.size() * sizeof(ORVInstr));
  ctx->codeEnd = at + int32_t(words.size());
  if (offset) *offset = at;
  return reinterpret_cast<const CodeBlockHeader*>(ctx->codeArea + at);
}

// Byte offset from the code area's start of a word of a placed block: the
// offset of a CodePosition of region "uft".
inline int32_t codeAreaByteOffset(EngineContext* ctx, const void* word) {
  return int32_t(reinterpret_cast<const uint8_t*>(word) - reinterpret_cast<const uint8_t*>(ctx->codeArea));
}

// Pushes an InlineFunction value holding the block and its source text:
// word count n, the n words, the text length, then (from the next unit) the
// text; (n + 5) / 4 + (length + 7) / 8 units.
inline int32_t pushInlineFunction(EngineContext* ctx, const std::vector<ORVInstr>& words,
                                  std::string_view source = {}) {
  const int32_t n = int32_t(words.size());
  const int32_t len = int32_t(source.size());
  const int32_t codeUnits = (n + 5) / 4;
  const int32_t units = codeUnits + (len + 7) / 8;
  uint64_t* data = nullptr;
  int32_t st = pushBlockValue(ctx, vfTyped, units, bkInlineFunction, &data);
  if (st != stOk) return st;
  std::memset(data, 0, sizeof(uint64_t) * size_t(units));
  auto* w = reinterpret_cast<uint16_t*>(data);
  w[0] = uint16_t(n);
  std::memcpy(w + 1, words.data(), words.size() * sizeof(ORVInstr));
  w[1 + n] = uint16_t(len);
  if (len > 0) std::memcpy(data + codeUnits, source.data(), source.size());
  return stOk;
}

// The header inside the InlineFunction value at a depth.
inline const CodeBlockHeader* inlineFunctionHeader(EngineContext* ctx, int32_t depth) {
  return reinterpret_cast<const CodeBlockHeader*>(reinterpret_cast<const uint16_t*>(valueDataAt(ctx, depth)) + 1);
}
