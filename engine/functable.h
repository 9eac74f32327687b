// The function table and the code area.
//
// One region of the engine block (ctx->codeArea, ctx->codeWords 16-bit words)
// holds, from its start:
//   the FunctionTableEntry rows     words 0 .. 8 * functionCapacity
//   the code area                   8 * functionCapacity .. codeEnd
//     (compiled CodeBlocks at multiples of 4 words, and the libraries' use lists)
//   free space                      codeEnd .. the name pool
//   the NamePool                    growing down from the region's end
//
// A row is four int32 words; its index is the identity of a library,
// function or global everywhere else (error locations, stmtinfo, breakpoints,
// global links, call instructions), so rows are never reordered.
//
//   word  library row            function row                    global/persistent row
//   0     0                      pooled name offset (< 0)        1
//   1     pooled name (0: lib 0) library | bit 31 = private      pooled variable name
//   2     use-list offset (> 0)  CodeBlock offset (> 0)          heap block of the value
//         0 loaded, -1 pending   0 not compiled, -1 pending      -1 not created yet
//   3     0                      pooled class name or 0          -1 global, else the owner
//
// Row 0 is library 0, the base workspace's library. A use list is one int16
// capacity word and that many int16 library indices, used slots first in
// the order the libraries were used (newest last), -1 for a free slot.
//
// Moving code (table growth) and removing code (uncompiling) are refused
// with stBadContext while any language thread runs, returns to, resumes
// at or catches in code of the affected range, so that no code is pulled
// from under a suspended thread.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/errors.h"
#include "engine/frames.h"

struct FunctionTableEntry {
  int32_t kind;   // 0 library, 1 global or persistent, < 0 function (its pooled name)
  int32_t word1;  // library name / library index and private bit / variable name
  int32_t word2;  // use-list offset / code offset / heap block of the value
  int32_t word3;  // 0 / class name / -1 global or owner
};
static_assert(sizeof(FunctionTableEntry) == 16);

// The function table heads the code area: 16-byte rows of four int32 words.
// Rows of kind 1 register global and persistent variables:
//   word 0  1
//   word 1  NamePool offset of the variable's name
//   word 2  heap index of the value's block (-1 not created yet)
//   word 3  -1 for a global variable, else the function id that owns the
//           persistent variable
// (Library rows have kind 0 and function rows the negative NamePool offset
// of the function's name; word 2 is then a code offset.)

enum FunctionRowWord : int32_t {
  frKind = 0,
  frName = 1,
  frValue = 2,
  frScope = 3,
  kFunctionRowWords = 4,
};
constexpr int32_t kGlobalRowKind = 1;
constexpr int32_t kGlobalScope = -1;

// The four words of function-table row `row`; null for a row that is not in
// use (row < 0 or past the rows used or the capacity).
int32_t* functionTableRow(EngineContext* ctx, int32_t row);

constexpr int32_t kLibraryRowKind = 0;
constexpr int32_t kFunctionRowWordsInCode = 8;  // 16-bit words per row
constexpr uint32_t kPrivateFunctionBit = 0x80000000u;
constexpr int32_t kCompilePending = -1;  // word 2 of a function row
constexpr int32_t kLoadPending = -1;     // word 2 of a library row
constexpr int32_t kMaxFunctionName = 32;

// Answer of findQualifiedFunction for a name with a single colon ("a:b").
constexpr int32_t kMalformedFunctionName = -2;

// ---------------------------------------------------------------------------
// Rows

// The row at index; null for an index outside the rows in use.
FunctionTableEntry* functionEntry(EngineContext* ctx, int32_t index);

inline bool isFunctionEntry(const FunctionTableEntry* e) { return e && e->kind < 0; }
inline bool isLibraryEntry(const FunctionTableEntry* e) { return e && e->kind == kLibraryRowKind; }
inline bool isGlobalEntry(const FunctionTableEntry* e) { return e && e->kind == kGlobalRowKind; }
// Library index of a function row (the private bit cleared).
inline int32_t entryLibrary(const FunctionTableEntry* e) {
  return int32_t(uint32_t(e->word1) & ~kPrivateFunctionBit);
}
inline bool entryIsPrivate(const FunctionTableEntry* e) { return (uint32_t(e->word1) & kPrivateFunctionBit) != 0; }

// The compiled block of a function row; null when it is not compiled.
const CodeBlockHeader* functionCodeBlock(EngineContext* ctx, int32_t index);

// Free words between the code end and the name pool:
// NamePool fill / 2 + size - code end - 1.
int32_t functionTableFreeWords(EngineContext* ctx);

// The name (pooled text) of a row: a function's own name, a library's or a
// global's name; null and 0 for library 0 and for rows without a name.
const char* entryNameText(EngineContext* ctx, int32_t index, int32_t* length);
// The class name of a method row; null and 0 otherwise.
const char* entryClassText(EngineContext* ctx, int32_t index, int32_t* length);

// ---------------------------------------------------------------------------
// Registering

// Finds function (name, class) in library (use lists not searched); when
// absent appends {pooled name, library | private bit, -1 (compile pending),
// pooled class or 0} (a library load then marks its new rows not compiled,
// 0); when present only sets or clears its private bit.
// Names are pooled with at most 32 characters (117 longer, stNullName empty). A
// full table is grown once; still full: stTooManyUserFun, or stBadContext when
// the growth was refused for code in use.
[[nodiscard]] int32_t addFunctionEntry(EngineContext* ctx, const char* name, int32_t nameLength,
                                       const char* className, int32_t classLength, int32_t library, bool isPrivate,
                                       int32_t* index);

// The name is cut at the first character that is not a letter, digit or '_'
// (length -1: NUL-terminated) and pooled. An existing library row of that
// name is answered; else {0, name, loaded ? 0 : -1, 0} is appended. A full
// table answers stTooManyUserFun (no growth).
[[nodiscard]] int32_t addLibraryEntry(EngineContext* ctx, const char* name, int32_t length, bool loaded,
                                      int32_t* index);

// The first library row whose name offset is nameOffset; -1 when none.
int32_t findLibraryEntry(EngineContext* ctx, int32_t nameOffset);

// The kind-1 row of a global (owner -1) or persistent variable (owner: the
// function id); created as {1, name, -1, owner} when absent. stTooManyUserFun
// when full.
[[nodiscard]] int32_t addGlobalEntry(EngineContext* ctx, int32_t nameOffset, int32_t owner, int32_t* index);

// Makes room for more rows by moving the code area up: 0 when rows were
// added; stTooManyUserFun when nothing was done because the current code
// position is active or the free space holds fewer than 2 rows; stBadContext
// when code of the area is in use by a thread.
[[nodiscard]] int32_t growFunctionTable(EngineContext* ctx);

// Removes the last row; the code end becomes that row's code offset when it
// has one.
void dropLastFunctionEntry(EngineContext* ctx);
// One empty library row, code end = capacity * 8, the name pool cleared.
void resetFunctionTable(EngineContext* ctx);

// ---------------------------------------------------------------------------
// Use lists

// The use list of a library (null when it has none) and its capacity.
int16_t* libraryUseList(EngineContext* ctx, int32_t library, int32_t* capacity);
// Enters used in library's use list as its newest entry: an entry already
// present moves to the newest position, else the first free slot is taken,
// else the list grows (in place when it ends at the code end, else copied
// to the code end; capacity count + 16 while below 16, else twice the
// count). stCodeOverflow without room, stBadLibName for a library that is not a
// library row.
[[nodiscard]] int32_t addToUseList(EngineContext* ctx, int32_t library, int32_t used);

// ---------------------------------------------------------------------------
// Compiling and uncompiling

// Compiles function row index into the code area at the code end (rounded
// up to 4 words), the error function set to the row. A row compiled already
// raises stFunAlreadyDefined (naming it). source null: the source is read
// with getFunctionSource into the free descriptor-stack space, held for the
// compile, and a following function header ends it. On success word 2 is
// the block's offset and the code end advances by its length rounded up to
// 4 words; on failure word 2 is 0 and the status is answered.
[[nodiscard]] int32_t compileFunction(EngineContext* ctx, int32_t index, const char* source, int32_t length,
                                      bool allowNextFunction, int32_t firstLine, bool stripNames);

// addFunctionEntry (public) then compileFunction.
[[nodiscard]] int32_t defineAndCompileFunction(EngineContext* ctx, const char* name, int32_t nameLength,
                                               const char* className, int32_t classLength, int32_t library,
                                               const char* source, int32_t length, int32_t firstLine);

// Compiles every compile-pending function row (with alsoUncompiled also the
// not compiled ones), restarting the scan after each compile so that what
// they call is compiled too. stFunNotFound when a source was missing
// (the other rows are still compiled), a compile failure at once, else 0.
[[nodiscard]] int32_t compilePendingFunctions(EngineContext* ctx, bool alsoUncompiled);

// Removes the block of a function row from the code area; the code behind it
// moves down and every offset behind it follows. 0 (also for a row that is
// not compiled), or stBadContext (nothing changed) when a thread runs, returns
// to, resumes at or catches in code at or after the block.
[[nodiscard]] int32_t uncompileFunction(EngineContext* ctx, int32_t index);

// Whether any thread's code position, or a frame's return, resume or catch
// position, lies in code words [from, to) of the region (byte offsets of
// "uft" positions), or a frame takes its variable names from there.
bool codeRangeInUse(EngineContext* ctx, int32_t from, int32_t to);


// ---------------------------------------------------------------------------
// Lookups

// The row of a user function visible from library: name and class are their
// leading identifiers, looked up in the pool without adding them (a name
// never pooled matches nothing). Candidates: library, then with withUseLists
// its use list from the newest. A row matches with its name, and its class
// the requested one (className null or classLength 0: rows without class;
// classLength < 0: any class), or its class named like the function (a
// constructor); private rows match only from their own library. classOut
// receives the row's class offset. -1 when none.
int32_t findUserFunction(EngineContext* ctx, const char* name, int32_t nameLength, const char* className,
                         int32_t classLength, int32_t library, bool withUseLists, int32_t* classOut);

// "name" or "class::name" (length -1: NUL-terminated), searched with use
// lists; kMalformedFunctionName for a single colon, -1 when not found.
int32_t findQualifiedFunction(EngineContext* ctx, const char* name, int32_t length, int32_t library);

// The first NamePool-named function row of any class and library with that
// name (used for the compiler's last binding step); -1 when none.
int32_t findFunctionAnyClass(EngineContext* ctx, const char* name, int32_t nameLength);

// The library word (9) of the current frame; 0 without a frame (and for a
// frame whose library word is negative).
int32_t currentLibrary(EngineContext* ctx);

// The name of a function's library; stSrcNotFound for library 0 and for
// rows that are no functions.
[[nodiscard]] int32_t functionLibraryName(EngineContext* ctx, int32_t index, const char** name, int32_t* length);

// The name of the first compile-pending function row (at most 31 characters
// and a NUL; empty when none) into buffer (at least 32 bytes).
void firstUnresolvedFunction(EngineContext* ctx, char* buffer);

// ---------------------------------------------------------------------------
// Names for error locations and traces

// The parts of a function row's name for error locations and traces: its
// library ("" for library 0), private flag, class and name. Non-zero for
// rows that are no functions.
[[nodiscard]] int32_t functionTableNameSource(EngineContext* ctx, int32_t functionId, FunctionNameParts* parts);

// ---------------------------------------------------------------------------
// The command-line library

// The name of the command-line library.
constexpr const char kCommandLineLibrary[] = "_cli";

// Whether a library name is the command line's ("_cli" and the names made
// from it): functions typed there keep no source to compile again from.
bool isCommandLineLibraryName(const char* name, int32_t length);

// Whether function row index belongs to a command-line library. Such a
// library is never a file: it is created loaded and never read, so a row of
// it that is not compiled (its definition failed) has nothing to compile.
bool isCommandLineFunction(EngineContext* ctx, int32_t index);
