/*
 * Keeps the list of registered built-in tables at the start of the DataStack and finds, checks and
 * calls their rows. Registration moves the stack values and the named-value registry up to make
 * room for one more list entry. A built-in number is a row's position counted through all tables
 * in list order, and a value kind comes from the table index and class word, so both depend on
 * that order. Calls by number go through prepareBuiltinCall, which applies the sandbox rule, and
 * then callBuiltinEntry; hooks go through helpers that check the row's name, because the name
 * decides the type of the function word. Calls record the row's kind in runningClassId first.
 */
#include "engine/builtin.h"

#include <cstring>

#include "engine/frames.h"
#include "engine/stack.h"

namespace {

constexpr int32_t kKeptDataUnits = 100;  // the DataStack never gives up these units to the list

bool nameTerminated(const BuiltinEntry* row) { return std::memchr(row->name, 0, kEntryNameBytes) != nullptr; }

// Rows of a table before its empty-name row, checking each row on the way.
// -1 for a row that a table may not hold.
int32_t countTableRows(const BuiltinEntry* table) {
  // Stops short of INT32_MAX so that the count fits the entryCount field; the empty-name row is
  // not counted.
  int32_t n = 0;
  for (const BuiltinEntry* row = table; row->name[0] != 0; ++row, ++n) {
    if (!nameTerminated(row)) return -1;
    if (row->classWord < -kMaxClassWord || row->classWord > kMaxClassWord) return -1;
    if (n == INT32_MAX - 1) return -1;
  }
  return n;
}

bool rowInTable(const RegisteredTable& t, const BuiltinEntry* row, int32_t* rowIndex) {
  // Addresses are compared as integers because row may belong to an unrelated array, where
  // ordering pointers has no defined result.
  const auto first = reinterpret_cast<uintptr_t>(t.entries);
  const auto p = reinterpret_cast<uintptr_t>(row);
  if (p < first) return false;
  const uintptr_t offset = p - first;
  // Refuses an address inside a row: with 56-byte rows, offset 112 is row 2 while offset 120 is no
  // row.
  if (offset % sizeof(BuiltinEntry) != 0) return false;
  const uintptr_t index = offset / sizeof(BuiltinEntry);
  if (index >= uintptr_t(t.entryCount)) return false;
  *rowIndex = int32_t(index);
  return true;
}

// The sandbox rule on a row of table t: the nearest header above it in its own
// table must begin with "!".
bool rowAllowedInSandbox(const RegisteredTable& t, int32_t rowIndex) {
  // For the rows "!a", "f", "@b", "g", row 1 is allowed and row 3 is not, since the search stops
  // at the first header it meets going up.
  for (int32_t j = rowIndex - 1; j >= 0; --j) {
    const BuiltinEntry& r = t.entries[j];
    if (isGroupHeader(&r)) return r.name[0] == '!';
  }
  return false;
}

// Method rows pass this test as well; prepareBuiltinCall turns them away separately by their class
// word.
bool isCallableBuiltin(const BuiltinEntry* row) {
  return entryHasFunction(row) && !isGroupHeader(row) && !isHookEntry(row);
}

// Mark the row's class as running, when the row is registered.
void setRunningClass(EngineContext* ctx, const BuiltinEntry* row) {
  int32_t table, index, number;
  // An unregistered row has no table index and therefore no kind, so runningClassId keeps its
  // former value.
  if (locateBuiltinEntry(ctx, row, &table, &index, &number))
    ctx->runningClassId = extensionValueKind(table, row->classWord);
}

// Hook names whose rows hold a signature of their own (never a ClassHook).
bool isTypedHookName(const BuiltinEntry* row) {
  // A hook name with a signature other than ClassHook has to be listed here, or callHookById and
  // runHookRows would call its function through the wrong type.
  static const char* const kNames[] = {"+errmsgtable", "+write",        "+read",    "+fclose",
                                       "+iocontrol",   "+iocbuffering", "+readlib", "+readfn",
                                       "+onabort",     "+dump",         "+wdump"};
  for (const char* name : kNames)
    if (entryNameIs(row, name)) return true;
  return false;
}

bool headerNameIs(const BuiltinEntry* row, const char* group) {
  return isGroupHeader(row) && std::strcmp(row->name + 1, group) == 0;
}

}  // namespace

// ---------------------------------------------------------------- layout

int32_t tableListUnits(int32_t tableCount) {
  // On a 64-bit build this is 2 units per table plus 1, so 3 tables take 7 units and an empty list
  // still takes 1.
  return int32_t(int64_t(sizeof(RegisteredTable)) * tableCount / 8 + 1);
}

int32_t namedValueUnits(int32_t namedValueCount) {
  return int32_t((int64_t(sizeof(NamedValue)) * namedValueCount + 7) / 8);
}

uint64_t* tableListStart(EngineContext* ctx) {
  if (ctx->tables) return reinterpret_cast<uint64_t*>(ctx->tables);
  // With no table yet, the registry lies behind the one unit of an empty list; stepping back over
  // it gives the place where the first entry will go.
  if (ctx->namedValues) return reinterpret_cast<uint64_t*>(ctx->namedValues) - tableListUnits(0);
  return ctx->dataBase;
}

uint64_t* dataBaseBehindRegistry(EngineContext* ctx, int32_t tableCount, int32_t namedValueCount) {
  // With 2 tables and 1 named value on a 64-bit build the base lands 5 + 2 + 1 = 8 units after the
  // list start.
  return tableListStart(ctx) + tableListUnits(tableCount) + namedValueUnits(namedValueCount) + 1;
}

// ---------------------------------------------------------------- registration

int32_t registerFunctionTable(EngineContext* ctx, const BuiltinEntry* table, bool atFront) {
  if (!table || table->name[0] == 0) return stOk;
  // A table is recognized by the address of its rows, not by their contents; listing it twice
  // would give each row two numbers.
  for (int32_t i = 0; i < ctx->tableCount; ++i)
    if (ctx->tables[i].entries == table) return stInit;
  const int32_t rows = countTableRows(table);
  if (rows < 0) return stInit;
  // The list lives in the base thread's DataStack area; a language thread's
  // stack is elsewhere.
  if (ctx->currentThread != 0) return stInit;

  if ((int64_t(ctx->dataCapacity) - kKeptDataUnits) * 8 < int64_t(sizeof(RegisteredTable))) return stInit;
  if (!dataRoom(ctx, 2)) return stDataOverflow;

  const int32_t n = ctx->tableCount;
  const int32_t nv = ctx->namedValueCount;
  uint64_t* listStart = tableListStart(ctx);
  uint64_t* oldBase = ctx->dataBase;
  // On a 64-bit build without named values, the first table puts the base 3 + 1 = 4 units after
  // the list start and the second puts it at 5 + 1 = 6, so the values then move by only 2.
  uint64_t* newBase = listStart + tableListUnits(n + 1) + namedValueUnits(nv) + 1;
  int64_t delta = newBase - oldBase;
  if (delta < 0) {  // never with a base where the list left it; keep the base
    delta = 0;
    newBase = oldBase;
  }
  // The last test that can fail; nothing has been written to the list, the registry or the base
  // before it.
  if (!dataRoom(ctx, delta, srMayFill)) return stDataOverflow;

  // Values on the stack first (they lie above everything else), then the
  // registry, then the list itself.
  if (delta > 0) copyUnitsUp(newBase, oldBase, ctx->dataTop);
  uint64_t* newRegistry = listStart + tableListUnits(n + 1);
  if (ctx->namedValues) {
    // The registry must leave before the new entry is written: with n tables on a 64-bit build it
    // starts at unit 2n + 1, and the entry at the back covers units 2n and 2n + 1. The old and new
    // ranges can overlap, hence memmove.
    std::memmove(newRegistry, ctx->namedValues, sizeof(NamedValue) * size_t(nv));
    ctx->namedValues = reinterpret_cast<NamedValue*>(newRegistry);
  }

  auto* list = reinterpret_cast<RegisteredTable*>(listStart);
  RegisteredTable entry{};
  entry.entries = table;
  // Counted once: lookups rely on this number and do not look for the empty-name row again.
  entry.entryCount = rows;
  entry.groupFlag = 0;
  if (atFront) {
    // Adding a table of 20 rows in front turns built-in 10 into 30 and raises its value kind by
    // 128, so numbers and kinds obtained earlier no longer fit.
    std::memmove(list + 1, list, sizeof(RegisteredTable) * size_t(n));
    list[0] = entry;
  } else {
    list[n] = entry;
  }
  ctx->tables = list;
  ctx->tableCount = n + 1;
  ctx->dataBase = newBase;
  // The capacity shrinks by as much as the base rises, so the end of the DataStack stays where it
  // was.
  ctx->dataCapacity -= int32_t(delta);
  return stOk;
}

void setEntryData(BuiltinEntry* table, BuiltinFn fn, EntryData data) {
  if (!table) return;
  // The walk needs the empty-name row as its end, since an unregistered table has no count.
  // Function words are compared as bytes, so it does not matter which union member was set.
  for (BuiltinEntry* row = table; row->name[0] != 0; ++row)
    if (std::memcmp(&row->fn, &fn, sizeof fn) == 0) row->data = data;
}

// ---------------------------------------------------------------- lookups

bool entryNameIs(const BuiltinEntry* row, const char* name) {
  const size_t n = strnlen(name, kEntryNameBytes);
  if (n >= size_t(kEntryNameBytes)) return false;
  // Comparing the NUL too makes the match exact: "+read" does not match "+readlib". A name of 32
  // bytes or more cannot stand in a row and fails above.
  return std::memcmp(row->name, name, n + 1) == 0;
}

const BuiltinEntry* findBuiltinEntry(EngineContext* ctx, const char* name, const BuiltinEntry* after, int32_t kind,
                                     int32_t* index) {
  if (!name) return nullptr;
  // Passing the last hit as after continues the search behind it. If after is not registered,
  // skipping never ends and the answer is null.
  bool skipping = after != nullptr;
  int32_t number = 0;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    // number also advances over skipped and non-matching rows, so it is the true built-in number
    // of the row found.
    for (int32_t j = 0; j < t.entryCount; ++j, ++number) {
      const BuiltinEntry* row = &t.entries[j];
      if (skipping) {
        if (row == after) skipping = false;
        continue;
      }
      if (!entryNameIs(row, name)) continue;
      if (kind != 0) {
        // The sign of the class word drops out, so a class's constructor and methods share one
        // kind: class word -5 or 5 in table 2 gives 6 + 256 + 5 = 267.
        const int32_t k = extensionValueKind(i, row->classWord);
        if (k != kind && k != -kind) continue;
      }
      if (index) *index = number;
      return row;
    }
  }
  return nullptr;
}

const BuiltinEntry* locateBuiltinNumber(EngineContext* ctx, int32_t k, int32_t* tableIndex, int32_t* rowIndex) {
  if (k < 0) return nullptr;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    // With tables of 40 and 25 rows, number 45 is row 5 of table 1. Headers and hooks use up
    // numbers as well.
    if (k < t.entryCount) {
      if (tableIndex) *tableIndex = i;
      if (rowIndex) *rowIndex = k;
      return &t.entries[k];
    }
    k -= t.entryCount;
  }
  return nullptr;
}

const BuiltinEntry* builtinEntryAt(EngineContext* ctx, int32_t k) {
  return locateBuiltinNumber(ctx, k, nullptr, nullptr);
}

bool locateBuiltinEntry(EngineContext* ctx, const BuiltinEntry* row, int32_t* tableIndex, int32_t* rowIndex,
                        int32_t* number) {
  if (!row) return false;
  int32_t base = 0;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    int32_t j;
    // The inverse of locateBuiltinNumber: row 5 behind a table of 40 rows gives 45. The match is
    // by address, so a copy of a row is not found.
    if (rowInTable(t, row, &j)) {
      if (tableIndex) *tableIndex = i;
      if (rowIndex) *rowIndex = j;
      if (number) *number = base + j;
      return true;
    }
    base += t.entryCount;
  }
  return false;
}

int32_t entryValueKind(EngineContext* ctx, const BuiltinEntry* row) {
  int32_t table;
  if (!locateBuiltinEntry(ctx, row, &table, nullptr, nullptr)) return 0;
  // A plain row with class word 0 still gets 6 + 128 * table, which leaves 0 free to mean not
  // registered.
  return extensionValueKind(table, row->classWord);
}

int32_t builtinEntryCount(EngineContext* ctx) {
  int32_t n = 0;
  for (int32_t i = 0; i < ctx->tableCount; ++i) n += ctx->tables[i].entryCount;
  return n;
}

const BuiltinEntry* findEntryByFunction(EngineContext* ctx, BuiltinFunction fn, int32_t* tableIndex) {
  if (!fn) return nullptr;
  const BuiltinFn wanted = entryFn(fn);
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* row = &t.entries[j];
      // A buffering hook has the same function type as a built-in, so hook rows are left out
      // before the function words are compared.
      if (!isCallableBuiltin(row)) continue;
      if (std::memcmp(&row->fn, &wanted, sizeof wanted) != 0) continue;
      if (tableIndex) *tableIndex = i;
      return row;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- calls

int32_t checkSandboxedEntry(EngineContext* ctx, const BuiltinEntry* row) {
  // Outside a sandbox even an unregistered row passes; inside one it is refused, having no table
  // in which to look for a header.
  if (!currentFrameSandboxed(ctx)) return stOk;
  int32_t table, index;
  if (!locateBuiltinEntry(ctx, row, &table, &index, nullptr)) return stSecViolation;
  return rowAllowedInSandbox(ctx->tables[table], index) ? stOk : stSecViolation;
}

int32_t prepareBuiltinCall(EngineContext* ctx, int32_t k, const BuiltinEntry** row, int32_t* tableIndex) {
  int32_t table, index;
  const BuiltinEntry* r = locateBuiltinNumber(ctx, k, &table, &index);
  if (!r) return stNotSupported;
  // Tested before the role of the row, so sandboxed code gets stSecViolation for a method or hook
  // row of a closed group rather than the later answers.
  if (currentFrameSandboxed(ctx) && !rowAllowedInSandbox(ctx->tables[table], index)) return stSecViolation;
  if (r->classWord > 0) return stWrongTypeArg;
  if (!isCallableBuiltin(r)) return stNotSupported;
  // The outputs are written only on success; after an error they hold what the caller put there.
  if (row) *row = r;
  if (tableIndex) *tableIndex = table;
  return stOk;
}

// Tests neither the sandbox rule nor the row's argument limits; the sandbox rule belongs to
// prepareBuiltinCall and checkSandboxedEntry, to be asked beforehand.
int32_t callBuiltinEntry(EngineContext* ctx, const BuiltinEntry* row, int32_t nargin, int32_t nargout) {
  int32_t table, index, number;
  if (!row || !isCallableBuiltin(row) || !locateBuiltinEntry(ctx, row, &table, &index, &number))
    return stNotSupported;
  // Set before the call so that the function can read its own class kind; it is not restored when
  // the function returns.
  ctx->runningClassId = extensionValueKind(table, row->classWord);
  return entryFunction<BuiltinFunction>(row)(ctx, nargin, nargout, entryData(ctx, row));
}

int32_t callHookById(EngineContext* ctx, const char* hookName, int32_t classWord, intptr_t arg) {
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, hookName, nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, hookName, row, 0, nullptr)) {
    // The signed class word is compared, so 3 and -3 are different here, unlike in a search by
    // kind. Tables may use the same class words, and the first fitting row in list order wins.
    if (row->classWord != classWord || !entryHasFunction(row)) continue;
    // Only hook rows of names without a signature of their own are called
    // this way: never a built-in, an error table or a stream, source, abort
    // or dump hook.
    if (!isHookEntry(row) || isTypedHookName(row)) return stUnknownFun;
    setRunningClass(ctx, row);
    return entryFunction<ClassHook>(row)(ctx, arg, entryData(ctx, row));
  }
  return stUnknownFun;
}

void runHookRows(EngineContext* ctx, const char* hookName, intptr_t arg) {
  for (const BuiltinEntry* row = findBuiltinEntry(ctx, hookName, nullptr, 0, nullptr); row;
       row = findBuiltinEntry(ctx, hookName, row, 0, nullptr)) {
    // Unsuitable rows are passed over and the walk goes on, whereas callHookById ends with
    // stUnknownFun at such a row.
    if (!entryHasFunction(row) || !isHookEntry(row) || isTypedHookName(row)) continue;
    setRunningClass(ctx, row);
    (void)entryFunction<ClassHook>(row)(ctx, arg, entryData(ctx, row));  // one hook never stops the others
  }
}

int32_t callWriteHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, const char* bytes, int32_t length) {
  // The name proves that the function word holds a WriteHook; calling it as any other type would
  // be undefined. The helpers below begin with the same test for their own names.
  if (!row || !entryNameIs(row, "+write")) return stIllegal;
  // stBadFileID reads as a refusal, so offerHooks would move on to the next row.
  if (!entryHasFunction(row)) return stBadFileID;
  setRunningClass(ctx, row);
  return entryFunction<WriteHook>(row)(ctx, fd, bytes, length, entryData(ctx, row));
}

int32_t callReadHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, char* buffer, int32_t length,
                     int32_t* count) {
  // *count is written by the hook alone, so a refused row leaves it unchanged.
  if (!row || !entryNameIs(row, "+read")) return stIllegal;
  if (!entryHasFunction(row)) return stBadFileID;
  setRunningClass(ctx, row);
  return entryFunction<ReadHook>(row)(ctx, fd, buffer, length, count, entryData(ctx, row));
}

int32_t callCloseHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd) {
  if (!row || !entryNameIs(row, "+fclose")) return stIllegal;
  if (!entryHasFunction(row)) return stBadFileID;
  setRunningClass(ctx, row);
  return entryFunction<CloseHook>(row)(ctx, fd, entryData(ctx, row));
}

int32_t callIoControlHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, int32_t code, int32_t* value) {
  if (!row || !entryNameIs(row, "+iocontrol")) return stIllegal;
  if (!entryHasFunction(row)) return stBadFileID;
  setRunningClass(ctx, row);
  return entryFunction<IoControlHook>(row)(ctx, fd, code, value, entryData(ctx, row));
}

int32_t callBufferingHook(EngineContext* ctx, const BuiltinEntry* row, int32_t fd, int32_t on) {
  if (!row || !entryNameIs(row, "+iocbuffering")) return stIllegal;
  if (!entryHasFunction(row)) return stBadFileID;
  setRunningClass(ctx, row);
  // fd and on travel in the places where a built-in receives nargin and nargout.
  return entryFunction<BufferingHook>(row)(ctx, fd, on, entryData(ctx, row));
}

int32_t callSourceHook(EngineContext* ctx, const BuiltinEntry* row, const char* name, const char* extension,
                       char* destination, int32_t capacity, int32_t* length, int32_t* firstLine) {
  // Both names share one signature, so a single helper serves them; which of the two was meant
  // does not reach the hook through its arguments.
  if (!row || !(entryNameIs(row, "+readlib") || entryNameIs(row, "+readfn"))) return stIllegal;
  if (!entryHasFunction(row)) return stFileNotFound;
  setRunningClass(ctx, row);
  return entryFunction<SourceHook>(row)(ctx, name, extension, destination, capacity, length, firstLine,
                                        entryData(ctx, row));
}

int32_t callAbortHook(EngineContext* ctx, const BuiltinEntry* row) {
  if (!row || !entryNameIs(row, "+onabort")) return stIllegal;
  // Having nothing to run counts as success here, unlike in the stream helpers.
  if (!entryHasFunction(row)) return stOk;
  setRunningClass(ctx, row);
  return entryFunction<AbortHook>(row)(ctx, entryData(ctx, row));
}

int32_t callDumpHook(EngineContext* ctx, const BuiltinEntry* row, char* destination, int32_t capacity,
                     int32_t* count) {
  if (!row || !entryNameIs(row, "+dump")) return stIllegal;
  if (!entryHasFunction(row)) return stWrongType;
  setRunningClass(ctx, row);
  return entryFunction<DumpHook>(row)(ctx, destination, capacity, count, entryData(ctx, row));
}

int32_t callWideDumpHook(EngineContext* ctx, const BuiltinEntry* row, uint16_t* destination, int32_t capacity,
                         int32_t* count) {
  if (!row || !entryNameIs(row, "+wdump")) return stIllegal;
  if (!entryHasFunction(row)) return stWrongType;
  setRunningClass(ctx, row);
  return entryFunction<WideDumpHook>(row)(ctx, destination, capacity, count, entryData(ctx, row));
}

const ErrorTableRow* entryErrorTable(const BuiltinEntry* row) {
  if (!row || !entryNameIs(row, "+errmsgtable")) return nullptr;
  // This word is a pointer to data and is never called; it comes back null when the row leaves it
  // unset.
  return entryFunction<const ErrorTableRow*>(row);
}

// ---------------------------------------------------------------- groups

const char* groupOfEntry(EngineContext* ctx, const BuiltinEntry* row) {
  if (!row || isGroupHeader(row)) return nullptr;
  // Declared outside the table loop, so a row ahead of its table's first header is given the last
  // group of an earlier table. The sandbox rule does not look across tables and refuses that same
  // row.
  const BuiltinEntry* header = nullptr;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* r = &t.entries[j];
      // The result points into the header row itself, behind its mark, and so lives only as long
      // as the owner's table.
      if (r == row) return header ? header->name + 1 : nullptr;
      if (isGroupHeader(r)) header = r;
    }
  }
  return nullptr;
}

const BuiltinEntry* findGroupHeader(EngineContext* ctx, const char* group) {
  if (!group) return nullptr;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    const RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j)
      if (headerNameIs(&t.entries[j], group)) return &t.entries[j];
  }
  return nullptr;
}

const char* groupNameOfHeader(EngineContext* ctx, const BuiltinEntry* row) {
  if (ctx->tableCount == 0 || !row || !isGroupHeader(row)) return nullptr;
  return row->name + 1;
}

int32_t allowFunctionGroup(EngineContext* ctx, const char* group, uint8_t flag) {
  if (!group) return stOk;
  for (int32_t i = 0; i < ctx->tableCount; ++i) {
    RegisteredTable& t = ctx->tables[i];
    for (int32_t j = 0; j < t.entryCount; ++j) {
      const BuiltinEntry* r = &t.entries[j];
      if (!headerNameIs(r, group)) continue;
      // Flags set in earlier tables stay set when the walk ends here.
      if (r->name[0] == '@') return stSecViolation;
      // The flag belongs to the whole table, so two groups in one table share it and the last call
      // decides its value.
      t.groupFlag = flag;
    }
  }
  return stOk;
}

BuiltinEntry makeBuiltinEntry(const char* name, BuiltinFn fn, EntryData data, uint8_t minIn, uint8_t maxIn,
                              uint8_t minOut, uint8_t maxOut, int32_t classWord) {
  BuiltinEntry e{};
  e.fn = fn;
  e.data = data;
  e.classWord = classWord;
  // strncpy adds no NUL when the name fills the 31 bytes; the last byte is already zero from the
  // initialization of e.
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.minIn = minIn;
  e.maxIn = maxIn;
  e.minOut = minOut;
  e.maxOut = maxOut;
  return e;
}
