// Compiling functions shipped in compiled form (see precompile.h).
#include "compiler/precompile.h"

#include "compiler/compile.h"
#include "engine/frames.h"
#include "engine/status.h"

namespace {

// The first instruction at or after the header that names something
// outside the block; -1 when there is none.
int32_t firstOutsideReference(const ORVInstr* code, int32_t length) {
  const auto* header = reinterpret_cast<const CodeBlockHeader*>(code);
  // The scan starts behind the header, whose words are data and could match an opcode by chance.
  int32_t at = codeBlockHeaderWords(header);
  while (at < length) {
    const int32_t op = code[at];
    if (op >= kFirstBuiltinOpcode || op == RUX_op_call || op == RUX_op_calllocal || op == RUX_op_extractfield ||
        op == RUX_op_global)
      return at;
    // Stepping by whole instructions keeps operand words from being taken for opcodes.
    at += instructionLength(code + at);
  }
  return -1;
}

}  // namespace

int32_t compilePrecompiledFunction(EngineContext* ctx, const char* text, int32_t length, ORVInstr* code,
                                   int32_t capacity, int32_t* codeLength, int32_t* badPosition) {
  if (badPosition) *badPosition = -1;
  // Checked before any option changes, so this return has nothing to restore. An address such as
  // 0x1004 leaves 4 under the mask and is refused.
  if (!code || !codeLength || (reinterpret_cast<uintptr_t>(code) & 7) != 0) return stBadArg;
  const uint8_t lineInfo = ctx->emitLineInfo, wide = ctx->wideStringLiterals, skipAsserts = ctx->skipAsserts;
  const int32_t level = ctx->optimizeLevel;
  ctx->emitLineInfo = 0;
  ctx->wideStringLiterals = 0;
  ctx->optimizeLevel = 4;
  ctx->skipAsserts = 0;
  const int32_t st = compileSource(ctx, 0, text, length, false, code, capacity, codeLength, nullptr, nullptr, 0, 0, 1,
                                   0, nullptr, false, false, false, true);
  // Restored before the status is looked at, so that a failed compile also leaves the caller's
  // options as they were.
  ctx->emitLineInfo = lineInfo;
  ctx->wideStringLiterals = wide;
  ctx->optimizeLevel = level;
  ctx->skipAsserts = skipAsserts;
  if (st != stOk) return st;
  const int32_t bad = firstOutsideReference(code, *codeLength);
  if (bad >= 0) {
    // The position counts from the start of the block, header words included. The refusal does not
    // clear code or *codeLength.
    if (badPosition) *badPosition = bad;
    return stNotSupported;
  }
  return stOk;
}
