// Registered built-in tables: the row format that the host, the graphics
// library and every extension library hand to the engine, the list of
// registered tables, the numbering of built-ins (opcode 300 + k), the value
// kinds of extension classes, the lookups, the sandbox rule and the hook
// protocol.
//
// A table is an array of BuiltinEntry rows ended by a row whose name is empty.
// The first character of a row's name tells its role:
//   "@" / "!"  group header (no function); "!" groups may be called from
//              sandboxed code, "@" groups may not
//   "+"        hook entry, found by its full name and offered in turn
//   "?"        literal-text-block converter (the suffix follows the NUL)
//   otherwise  an ordinary built-in function
//
// The engine keeps a pointer to each registered table's rows and never copies
// them: data words that the owner changes after registration take effect.
//
// Every row holds exactly one kind of function, chosen by its name; the `fn`
// field is a union with one member per signature. Rows are called only
// through the typed helpers below, each of which reads the member that
// belongs to the row's name, so nothing is ever called through a mismatched
// function type.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/errortable.h"
#include "extensions/common/orv_extension.h"

// The row format crosses the extension interface and is defined with it
// (extensions/common/orv_extension.h):
//   EntryData        the data word of a row: pointer-sized, since hosts and
//                    plug-ins keep pointers in it (the host's dialog, the
//                    library file reader); 0 means "use the context's
//                    defaultHookData"
//   BuiltinFunction  fn(ctx, nargin, nargout, data): the top nargin values are
//                    its arguments (the first deepest); its results replace
//                    them, the first output on top; nargout < 0 is a call as
//                    a statement; nargin <= -1 is a re-entry with -1 - nargin
//                    results on top
//   the hooks        WriteHook ("+write"), ReadHook ("+read": 0 with *count 0
//                    means no data yet, stEof at the end), CloseHook
//                    ("+fclose": fd -1 closes every descriptor of the device),
//                    IoControlHook ("+iocontrol": 0 end-of-file test, 1-3
//                    seek, 4 tell, 5 flush, 6 prepare a binary read),
//                    BufferingHook ("+iocbuffering"), SourceHook ("+readlib",
//                    "+readfn": 0 read, 200 not its file), AbortHook
//                    ("+onabort", answer not used), DumpHook / WideDumpHook
//                    ("+dump" / "+wdump": the source text of the value on
//                    top, which is popped), ClassHook (called by class word
//                    through callHookById). Stream hooks answer stBadFileID
//                    for a descriptor that is not their own.
//   BuiltinFn        the function word: one member per signature, chosen by
//                    the row's name; group headers leave it null
//   BuiltinEntry     the row: fn, data, classWord (-127..127: 0 plain, < 0
//                    constructor of class |classWord|, > 0 method of it),
//                    name[32], minIn, maxIn (0x40 any), minOut (in a hook
//                    row the hook's own flag byte), maxOut (0x40 any)
static_assert(sizeof(BuiltinFn) == sizeof(void*));

// Build the function word of a row (tables may also use designated
// initializers such as {.write = &myWrite}). A BufferingHook has the type of a
// BuiltinFunction, so entryFn of one fills the builtin member.
inline BuiltinFn entryFn(BuiltinFunction f) {
  BuiltinFn u{};
  u.builtin = f;
  return u;
}
inline BuiltinFn entryFn(const ErrorTableRow* t) {
  BuiltinFn u{};
  u.errorTable = t;
  return u;
}
inline BuiltinFn entryFn(WriteHook f) {
  BuiltinFn u{};
  u.write = f;
  return u;
}
inline BuiltinFn entryFn(ReadHook f) {
  BuiltinFn u{};
  u.read = f;
  return u;
}
inline BuiltinFn entryFn(CloseHook f) {
  BuiltinFn u{};
  u.close = f;
  return u;
}
inline BuiltinFn entryFn(IoControlHook f) {
  BuiltinFn u{};
  u.ioControl = f;
  return u;
}
inline BuiltinFn entryFn(SourceHook f) {
  BuiltinFn u{};
  u.source = f;
  return u;
}
inline BuiltinFn entryFn(AbortHook f) {
  BuiltinFn u{};
  u.onAbort = f;
  return u;
}
inline BuiltinFn entryFn(DumpHook f) {
  BuiltinFn u{};
  u.dump = f;
  return u;
}
inline BuiltinFn entryFn(WideDumpHook f) {
  BuiltinFn u{};
  u.wideDump = f;
  return u;
}
inline BuiltinFn entryFn(ClassHook f) {
  BuiltinFn u{};
  u.classHook = f;
  return u;
}

constexpr int32_t kEntryNameBytes = ORV_ENTRY_NAME_BYTES;
constexpr uint8_t kAnyCount = ORV_ANY_COUNT;  // a maxIn / maxOut without limit
constexpr int32_t kMaxClassWord = ORV_MAX_CLASS_WORD;

// On a 64-bit build the function and data words are 8 bytes each, so a row
// takes 56 bytes.
static_assert(offsetof(BuiltinEntry, fn) == 0);
static_assert(offsetof(BuiltinEntry, data) == sizeof(void*));
static_assert(offsetof(BuiltinEntry, classWord) == 2 * sizeof(void*));
static_assert(offsetof(BuiltinEntry, name) == 2 * sizeof(void*) + 4);
static_assert(offsetof(BuiltinEntry, minIn) == 2 * sizeof(void*) + 36);
static_assert(offsetof(BuiltinEntry, maxOut) == 2 * sizeof(void*) + 39);

// One table row: the name (cut to the row's 31 bytes), the function, its
// data word and the argument limits; class word 0 unless given.
BuiltinEntry makeBuiltinEntry(const char* name, BuiltinFn fn, EntryData data, uint8_t minIn, uint8_t maxIn,
                              uint8_t minOut, uint8_t maxOut, int32_t classWord = 0);
static_assert(sizeof(void*) != 8 || sizeof(BuiltinEntry) == 56, "64-bit row layout");

// One entry of the engine's list of registered tables.
struct RegisteredTable {
  const BuiltinEntry* entries;  // the owner's rows, never copied
  int32_t entryCount;           // rows before the empty-name row, headers and hooks included
  uint8_t groupFlag;            // 0 at registration; set by allowFunctionGroup only
};
static_assert(sizeof(void*) != 8 || sizeof(RegisteredTable) == 16, "64-bit list entry layout");

// One pair of the named-value registry, which lies right behind the table
// list. The name is kept as given; its owner keeps the text alive.
struct NamedValue {
  const char* name;
  int32_t value;
};
static_assert(sizeof(void*) != 8 || sizeof(NamedValue) == 16, "64-bit named-value layout");

// Layout of the area that the table list and the named-value registry take
// from the start of the DataStack (all in 8-byte units, from the list start):
//   [0, tableListUnits(tables))                  the table list
//   [tableListUnits(tables), + namedValueUnits)  the named-value registry
//   one spare unit, then the DataStack base.
int32_t tableListUnits(int32_t tableCount);
int32_t namedValueUnits(int32_t namedValueCount);
// Start of the list area: the list itself once a table is registered; before
// that the registry's start less the list's units, or the DataStack base.
uint64_t* tableListStart(EngineContext* ctx);
// The DataStack base that a list of tableCount entries and a registry of
// namedValueCount pairs leave.
uint64_t* dataBaseBehindRegistry(EngineContext* ctx, int32_t tableCount, int32_t namedValueCount);

// Register a table at the back of the list, or at the front (the new table
// becomes entry 0 and every row and extension kind behind it is renumbered).
// 0 and nothing registered for a null table or an empty first name; stInit for
// a table already registered, a class word outside -127..127, a name without
// NUL in its 32 bytes, a DataStack too small to give up room, or while a
// language thread is current; 3 when the values on the DataStack would not
// fit after the move. Errors change nothing. The DataStack base moves up and
// the values on it move with it (highest unit first), as does the registry.
[[nodiscard]] int32_t registerFunctionTable(EngineContext* ctx, const BuiltinEntry* table, bool atFront);

// Store data in every row of a table not yet registered whose function word
// equals fn.
void setEntryData(BuiltinEntry* table, BuiltinFn fn, EntryData data);

// EngineApi slot 3: the next row, in list order, whose name equals name
// exactly; with after non-null the rows up to and including after are
// skipped; with kind != 0 only rows whose value kind equals kind or -kind
// count. index (optional) receives the row's built-in number.
const BuiltinEntry* findBuiltinEntry(EngineContext* ctx, const char* name, const BuiltinEntry* after, int32_t kind,
                                     int32_t* index);

// EngineApi slot 4: the row of built-in number k; null for k < 0 or past the
// last table.
const BuiltinEntry* builtinEntryAt(EngineContext* ctx, int32_t k);

// EngineApi slot 99: call the first row of that name whose class word equals
// classWord and whose function is set, as fn(ctx, arg, data); its answer, or
// 113 when there is no such row. runningClassId is set to the row's kind.
[[nodiscard]] int32_t callHookById(EngineContext* ctx, const char* hookName, int32_t classWord, intptr_t arg);

// Calls every hook row of that name whose function is set, whatever its
// class word, in registration order, as fn(ctx, arg, data); their answers
// are not used. For notices every class may want, such as "+threadremove".
void runHookRows(EngineContext* ctx, const char* hookName, intptr_t arg);

// Where a registered row stands: its table's index, its row index in that
// table and its built-in number. False (outputs untouched) for a row that is
// not registered.
bool locateBuiltinEntry(EngineContext* ctx, const BuiltinEntry* row, int32_t* tableIndex, int32_t* rowIndex,
                        int32_t* number);
// The table and row of built-in number k; null past the last table.
const BuiltinEntry* locateBuiltinNumber(EngineContext* ctx, int32_t k, int32_t* tableIndex, int32_t* rowIndex);

// The value kind of a class of table tableIndex: 6 + 128 * tableIndex + |classWord|.
inline int32_t extensionValueKind(int32_t tableIndex, int32_t classWord) {
  return bkFirstExtension + 128 * tableIndex + (classWord < 0 ? -classWord : classWord);
}
// The value kind of a registered row; 0 for a row that is not registered.
int32_t entryValueKind(EngineContext* ctx, const BuiltinEntry* row);

// The row's data word, or defaultHookData when it is 0.
inline EntryData entryData(const EngineContext* ctx, const BuiltinEntry* row) {
  return row->data != 0 ? row->data : EntryData(ctx->defaultHookData);
}
// The row's function word as a function of type F (a bit copy, so it does
// not matter which member the table's initializer named). Callers choose F by
// the row's name, as the typed helpers below do.
template <typename F>
inline F entryFunction(const BuiltinEntry* row) {
  static_assert(sizeof(F) == sizeof(BuiltinFn));
  F f;
  std::memcpy(&f, &row->fn, sizeof f);
  return f;
}
// Whether the row's function word is set (compared bit for bit, whatever it holds).
inline bool entryHasFunction(const BuiltinEntry* row) {
  uintptr_t bits;
  std::memcpy(&bits, &row->fn, sizeof bits);
  return bits != 0;
}
// Bounded comparison of a row's name with a NUL-terminated text.
bool entryNameIs(const BuiltinEntry* row, const char* name);
inline bool isGroupHeader(const BuiltinEntry* row) { return row->name[0] == '@' || row->name[0] == '!'; }
inline bool isHookEntry(const BuiltinEntry* row) { return row->name[0] == '+'; }

// The sandbox rule for one row: 0 when the current frame is not sandboxed
// (its sandbox field) or when the nearest header above the row in its own table
// begins with "!"; stSecViolation otherwise (a row before its table's first
// header, a row of an "@" group, a row that is not registered). The virtual
// machine asks it for rows called by number and for method rows found by
// overload dispatch.
[[nodiscard]] int32_t checkSandboxedEntry(EngineContext* ctx, const BuiltinEntry* row);

// Checks of the built-in call path for built-in number k, before the call:
// stNotSupported past the last table (or a negative k), stSecViolation by the
// sandbox rule, stWrongTypeArg for a method row (positive class word, reached
// only through overloading), stNotSupported for a row that is not a callable
// built-in (a group header, a hook entry or a row without function). 0
// otherwise, with the row and its table's index.
[[nodiscard]] int32_t prepareBuiltinCall(EngineContext* ctx, int32_t k, const BuiltinEntry** row,
                                         int32_t* tableIndex);

// Call a built-in row: runningClassId := its kind, then fn(ctx, nargin,
// nargout, data word or defaultHookData). stNotSupported for a row that is not
// a callable built-in (header, hook, no function, or not registered).
[[nodiscard]] int32_t callBuiltinEntry(EngineContext* ctx, const BuiltinEntry* row, int32_t nargin,
                                       int32_t nargout);

// The first registered row, in list order, whose function is fn (the lookup
// of callBuiltinByPointer); null when none.
const BuiltinEntry* findEntryByFunction(EngineContext* ctx, BuiltinFunction fn, int32_t* tableIndex);

// Typed calls of hook rows, one per hook name. Each sets runningClassId to the
// row's kind (when the row is registered) and passes the row's data word or
// defaultHookData. A row whose name is not the hook's answers stIllegal
// and a row without function stBadFileID (declines), so a wrong row is never
// called.
[[nodiscard]] int32_t callWriteHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, const char* bytes,
                                    int32_t length);
[[nodiscard]] int32_t callReadHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, char* buffer,
                                   int32_t length, int32_t* count);
[[nodiscard]] int32_t callCloseHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd);
[[nodiscard]] int32_t callIoControlHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, int32_t code,
                                        int32_t* value);
[[nodiscard]] int32_t callBufferingHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, int32_t on);
// For "+readlib" and "+readfn" rows; a row without function answers 200 (not its file).
[[nodiscard]] int32_t callSourceHook(EngineContext* ctx, const BuiltinEntry* row, const char* name,
                                     const char* extension, char* destination, int32_t capacity, int32_t* length,
                                     int32_t* firstLine);
// For "+onabort" rows; 0 for a row without function.
[[nodiscard]] int32_t callAbortHook(EngineContext* ctx, const BuiltinEntry* row);
// For "+dump" and "+wdump" rows; a row without function answers 42.
[[nodiscard]] int32_t callDumpHook(EngineContext* ctx, const BuiltinEntry* row, char* destination, int32_t capacity,
                                   int32_t* count);
[[nodiscard]] int32_t callWideDumpHook(EngineContext* ctx, const BuiltinEntry* row, uint16_t* destination,
                                       int32_t capacity, int32_t* count);
// The error table of an "+errmsgtable" row; null for any other row.
const ErrorTableRow* entryErrorTable(const BuiltinEntry* row);

// The hook protocol: offer a request to the rows named hookName in
// registration order (rows without function are skipped) until one answers
// other than 201; that answer is returned. stBadFileID when every row declined
// or none exists; *offered (optional) counts the rows asked. call(row) makes
// the typed call, e.g.
//   offerHooks(ctx, "+write", [&](const BuiltinEntry* r) { return callWriteHook(ctx, r, fd, p, n); });
template <typename Call>
[[nodiscard]] int32_t offerHooks(EngineContext* ctx, const char* hookName, Call&& call,
                                 int32_t* offered = nullptr) {
  int32_t asked = 0;
  int32_t status = stBadFileID;
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, hookName, nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, hookName, row, 0, nullptr)) {
    if (!entryHasFunction(row)) continue;
    ++asked;
    status = call(row);
    if (status != stBadFileID) break;
  }
  if (offered) *offered = asked;
  return status;
}

// Group queries.
// The group name (after "@" or "!") of the last header before row in list
// order (the scan runs on across tables); null for a header or a row that is
// not registered, or when no header precedes it.
const char* groupOfEntry(EngineContext* ctx, const BuiltinEntry* row);
// The first header, in list order, whose name after "@" or "!" is group.
const BuiltinEntry* findGroupHeader(EngineContext* ctx, const char* group);
// The name after "@" or "!" of a header row; null when no table is registered
// or row is not a header.
const char* groupNameOfHeader(EngineContext* ctx, const BuiltinEntry* row);
// Walk all rows: an "@" header of that group ends the walk with stSecViolation;
// every "!" header of that group sets its table's groupFlag to flag. 0 at the
// end.
[[nodiscard]] int32_t allowFunctionGroup(EngineContext* ctx, const char* group, uint8_t flag);

// Total rows over all registered tables.
int32_t builtinEntryCount(EngineContext* ctx);
