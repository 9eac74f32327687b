// Call frames on the descriptor stack: a 22-word FrameRecord followed by one
// variable-heap index per local variable (and, for frames with named slots,
// a 32-byte name per slot).
//
// The record is read and written in place on the descriptor stack (and saved
// word for word in snapshots), so its layout is fixed: 22 int32 words in the
// order below. A code position is held as two words, kind and offset.
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameRecord {
  int32_t returnKind;        // region of the return position (crWorkspace for the base workspace)
  int32_t returnOffset;      // offset of the return position
  int32_t previousDistance;  // words back to the previous frame's record; -1 for the bottom frame
  int32_t catchKind;         // region of the catch position; 0: no enclosing try in this frame
  int32_t catchOffset;       // offset of the catch position
  int32_t catchKeep;         // values of this frame that survive a caught error
  int32_t codeOnStack;       // 1 when the frame's code is its first value on the stack
  int32_t resumeKind;        // where the debugger resumes; not 0: the frame is stopped in the debugger
  int32_t resumeOffset;
  int32_t library;        // library id of the running code (-1 none)
  int32_t classId;        // class of the running method (0 none)
  int32_t variableCount;  // local variables (slots in use)
  // Outputs requested: >= 0, or -1 for a call as a statement of a function
  // that declares outputs, -2 for one that declares none.
  int32_t nargout;
  int32_t nargin;         // inputs given
  int32_t outputs;        // outputs to return from the fixed output variables
  int32_t namedSlots;     // 0, or the capacity of named slots (each with a 32-byte name)
  int32_t recallBuiltin;  // 1 when returning must re-call the built-in that called the function
  int32_t sandbox;        // 1: calls are restricted to the "!" groups
  int32_t line;           // current source line (-1 unknown)
  int32_t functionId;     // function-table row (-1 none, -2 inline code on the stack)
  int32_t debugMode;      // 0 run, 1 trace, 2 step, 3 step in
  // Where the variable names are: 0 after the named slots, > 0 a word offset
  // in the code area, <= -2 minus the byte offset from the data stack's
  // base, -1 none.
  int32_t namesPosition;
};

constexpr int32_t kFrameWords = 22;
static_assert(sizeof(FrameRecord) == 4 * kFrameWords);
static_assert(offsetof(FrameRecord, catchKind) == 4 * 3 && offsetof(FrameRecord, resumeKind) == 4 * 7 &&
              offsetof(FrameRecord, variableCount) == 4 * 11 && offsetof(FrameRecord, namedSlots) == 4 * 15 &&
              offsetof(FrameRecord, line) == 4 * 18 && offsetof(FrameRecord, namesPosition) == 4 * 21);

// The record at the start of a run of descriptor-stack words, and back.
inline FrameRecord* asFrameRecord(int32_t* words) { return reinterpret_cast<FrameRecord*>(words); }
inline const FrameRecord* asFrameRecord(const int32_t* words) {
  return reinterpret_cast<const FrameRecord*>(words);
}
inline int32_t* frameWords(FrameRecord* frame) { return reinterpret_cast<int32_t*>(frame); }
inline const int32_t* frameWords(const FrameRecord* frame) { return reinterpret_cast<const int32_t*>(frame); }

// The slot words behind the record: one variable-heap index per local (-1
// undefined); for frames with named slots the names follow the slots.
inline int32_t* frameSlots(FrameRecord* frame) { return frameWords(frame) + kFrameWords; }
inline const int32_t* frameSlots(const FrameRecord* frame) { return frameWords(frame) + kFrameWords; }

constexpr int32_t kSlotNameBytes = 32;
constexpr int32_t kNamedSlotWords = 1 + kSlotNameBytes / 4;  // slot word + name
constexpr int32_t kBaseWorkspaceSlots = 16;
// The base frame's record and its named slots.
constexpr int32_t kBaseWorkspaceWords = kFrameWords + kNamedSlotWords * kBaseWorkspaceSlots;
static_assert(kBaseWorkspaceWords == 166);

// The 32-byte names of a frame with named slots, behind its slot words.
inline char* frameSlotNames(FrameRecord* frame) {
  return reinterpret_cast<char*>(frameSlots(frame) + frame->namedSlots);
}
inline const char* frameSlotNames(const FrameRecord* frame) {
  return reinterpret_cast<const char*>(frameSlots(frame) + frame->namedSlots);
}
