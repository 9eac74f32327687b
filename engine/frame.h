// Call frames on the descriptor stack: a 22-word record followed by one
// variable-heap index per local variable (and, for frames with named slots,
// a 32-byte name per slot).
#pragma once
#include <cstdint>

enum FrameWord : int32_t {
  fwReturnKind = 0,
  fwReturnOffset = 1,
  fwPreviousDistance = 2,
  fwCatchKind = 3,
  fwCatchOffset = 4,
  fwCatchKeep = 5,
  fwCodeOnStack = 6,
  fwResumeKind = 7,
  fwResumeOffset = 8,
  fwLibrary = 9,
  fwClass = 10,
  fwVariableCount = 11,
  fwNargout = 12,
  fwNargin = 13,
  fwOutputs = 14,
  fwNamedSlots = 15,
  fwRecallBuiltin = 16,
  fwSandbox = 17,
  fwLine = 18,
  fwFunctionId = 19,
  fwDebugMode = 20,
  fwNamesPosition = 21,
  kFrameWords = 22,
};

constexpr int32_t kSlotNameBytes = 32;
constexpr int32_t kNamedSlotWords = 1 + kSlotNameBytes / 4;  // slot word + name
constexpr int32_t kBaseWorkspaceSlots = 16;
// The base frame's record and its named slots.
constexpr int32_t kBaseWorkspaceWords = kFrameWords + kNamedSlotWords * kBaseWorkspaceSlots;
static_assert(kBaseWorkspaceWords == 166);
