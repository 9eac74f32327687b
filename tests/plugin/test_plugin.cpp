// A test plug-in written against the extension interface alone: the engine is
// reached only through the function vector at the head of the context, and
// the library is linked against nothing of the engine (the engine headers
// give it the record types and no more). It installs like every extension
// library: it reports the interface version, hands back its table and writes
// its banner on descriptor 1.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/options.h"

#define TESTPLUG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---------------------------------------------------------------------------
// Forwarders: one per slot used, each loading word N of the context record.

constexpr int kSlotVersionText = 0;
constexpr int kSlotRaiseErrorId = 12;
constexpr int kSlotPushRealScalar = 20;
constexpr int kSlotPushLogicalScalar = 23;
constexpr int kSlotPopRealScalar = 36;
constexpr int kSlotPushText = 56;
constexpr int kSlotGetText = 66;
constexpr int kSlotDropValues = 71;
constexpr int kSlotSetOptions = 85;
constexpr int kSlotGetOptionValue = 86;
constexpr int kSlotPopScalarOrDefault = 87;
constexpr int kSlotGetOptionNumber = 88;
constexpr int kSlotGetOptionBool = 89;
constexpr int kSlotStreamWrite = 90;
constexpr int kSlotStreamNewline = 92;
constexpr int kSlotPushExtensionBlock = 97;
constexpr int kSlotGetExtensionBlock = 98;
constexpr int kSlotCallHookById = 99;

template <typename F>
F slot(EngineContext* ctx, int n) {
  return reinterpret_cast<F>(reinterpret_cast<ApiSlot*>(ctx)[n]);
}

const char* versionText(EngineContext* ctx) { return slot<const char* (*)()>(ctx, kSlotVersionText)(); }
int32_t raiseErrorId(EngineContext* ctx, const char* id, int32_t idLength, const char* message, int32_t length) {
  return slot<int32_t (*)(EngineContext*, const char*, int32_t, const char*, int32_t)>(ctx, kSlotRaiseErrorId)(
      ctx, id, idLength, message, length);
}
int32_t pushRealScalar(EngineContext* ctx, double x) {
  return slot<int32_t (*)(EngineContext*, double)>(ctx, kSlotPushRealScalar)(ctx, x);
}
int32_t popRealScalar(EngineContext* ctx, double* x) {
  return slot<int32_t (*)(EngineContext*, double*)>(ctx, kSlotPopRealScalar)(ctx, x);
}
int32_t pushText(EngineContext* ctx, int32_t length, const char* bytes) {
  return slot<int32_t (*)(EngineContext*, int32_t, const char*)>(ctx, kSlotPushText)(ctx, length, bytes);
}
int32_t getText(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* length) {
  return slot<int32_t (*)(EngineContext*, int32_t, char*, int32_t, int32_t*)>(ctx, kSlotGetText)(ctx, depth, buffer,
                                                                                                 capacity, length);
}
void dropValues(EngineContext* ctx, int32_t keep, int32_t n) {
  slot<void (*)(EngineContext*, int32_t, int32_t)>(ctx, kSlotDropValues)(ctx, keep, n);
}
int32_t streamWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length) {
  return slot<int32_t (*)(EngineContext*, int32_t, const char*, int32_t)>(ctx, kSlotStreamWrite)(ctx, fd, bytes,
                                                                                                 length);
}
int32_t streamNewline(EngineContext* ctx, int32_t fd) {
  return slot<int32_t (*)(EngineContext*, int32_t)>(ctx, kSlotStreamNewline)(ctx, fd);
}
int32_t pushLogicalScalar(EngineContext* ctx, int32_t v) {
  return slot<int32_t (*)(EngineContext*, int32_t)>(ctx, kSlotPushLogicalScalar)(ctx, v);
}
int32_t makeOptions(EngineContext* ctx, int32_t nargin, const OptionDescriptor* table) {
  return slot<int32_t (*)(EngineContext*, int32_t, const OptionDescriptor*)>(ctx, kSlotSetOptions)(ctx, nargin,
                                                                                                   table);
}
int32_t optionValue(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table) {
  return slot<int32_t (*)(EngineContext*, int32_t, const char*, const OptionDescriptor*)>(ctx, kSlotGetOptionValue)(
      ctx, depth, name, table);
}
int32_t popNumberOr(EngineContext* ctx, double fallback, double* out) {
  return slot<int32_t (*)(EngineContext*, double, double*)>(ctx, kSlotPopScalarOrDefault)(ctx, fallback, out);
}
int32_t optionNumber(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table,
                     double fallback, double* out) {
  return slot<int32_t (*)(EngineContext*, int32_t, const char*, const OptionDescriptor*, double, double*)>(
      ctx, kSlotGetOptionNumber)(ctx, depth, name, table, fallback, out);
}
int32_t optionBool(EngineContext* ctx, int32_t depth, const char* name, const OptionDescriptor* table,
                   bool fallback, bool* out) {
  return slot<int32_t (*)(EngineContext*, int32_t, const char*, const OptionDescriptor*, bool, bool*)>(
      ctx, kSlotGetOptionBool)(ctx, depth, name, table, fallback, out);
}
int32_t pushExtensionBlock(EngineContext* ctx, int32_t nbytes, void** data) {
  return slot<int32_t (*)(EngineContext*, int32_t, void**)>(ctx, kSlotPushExtensionBlock)(ctx, nbytes, data);
}
int32_t getExtensionBlock(EngineContext* ctx, int32_t depth, int32_t* nbytes, void** data) {
  return slot<int32_t (*)(EngineContext*, int32_t, int32_t*, void**)>(ctx, kSlotGetExtensionBlock)(ctx, depth,
                                                                                                   nbytes, data);
}
int32_t callClassHook(EngineContext* ctx, const char* hookName, int32_t classWord, intptr_t arg) {
  return slot<int32_t (*)(EngineContext*, const char*, int32_t, intptr_t)>(ctx, kSlotCallHookById)(ctx, hookName,
                                                                                                   classWord, arg);
}

constexpr int32_t kWrongType = 42;     // an accessor's "not this class"
constexpr int32_t kWrongTypeArg = 43;  // the built-in gives up on the argument

// ---------------------------------------------------------------------------
// Built-ins

// [s, p] = tp_sumprod(a, b): the sum and the product; the first output ends on top.
int32_t tpSumProd(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  double a = 0, b = 0;
  int32_t st = popRealScalar(ctx, &b);
  if (st == 0) st = popRealScalar(ctx, &a);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  if (nargout >= 2 && (st = pushRealScalar(ctx, a * b)) != 0) return st;
  return pushRealScalar(ctx, a + b);
}

// tp_reverse(text): the characters in reverse order.
int32_t tpReverse(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char text[256];
  int32_t length = 0;
  int32_t st = getText(ctx, 0, text, int32_t(sizeof text), &length);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
    const char t = text[i];
    text[i] = text[j];
    text[j] = t;
  }
  dropValues(ctx, 0, 1);
  return pushText(ctx, length, text);
}

// tp_fail(): an error with the library's own identifier.
int32_t tpFail(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return raiseErrorId(ctx, "testplug:failed", -1, "The test plug-in failed on request", -1);
}

// tp_version(): the engine's version text, asked through slot 0.
int32_t tpVersion(EngineContext* ctx, int32_t, int32_t, EntryData) { return pushText(ctx, -1, versionText(ctx)); }

// ---------------------------------------------------------------------------
// A class of the plug-in's own: a box that holds one number. The constructor,
// the dump hook and the class hook all reach the box through
// getExtensionBlock, which serves only the value kind of the row being
// called.

constexpr int32_t kBoxClass = 1;

// b = tp_box(x)
int32_t tpBox(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double x = 0;
  int32_t st = popRealScalar(ctx, &x);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  void* data = nullptr;
  if ((st = pushExtensionBlock(ctx, int32_t(sizeof x), &data)) != 0) return st;
  std::memcpy(data, &x, sizeof x);
  return 0;
}

int32_t boxValue(EngineContext* ctx, double* x) {
  int32_t nbytes = 0;
  void* data = nullptr;
  const int32_t st = getExtensionBlock(ctx, 0, &nbytes, &data);
  if (st != 0) return st;
  if (nbytes < int32_t(sizeof *x)) return kWrongType;
  std::memcpy(x, data, sizeof *x);
  return 0;
}

// "+dump": the box's source text, "tp_box(x)"; pops the box.
int32_t tpBoxDump(EngineContext* ctx, char* destination, int32_t capacity, int32_t* count, EntryData) {
  double x = 0;
  const int32_t st = boxValue(ctx, &x);
  if (st != 0) return st;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "tp_box(%.17g)", x);
  if (n < 0 || n > capacity) return 3;
  std::memcpy(destination, text, size_t(n));
  *count = n;
  dropValues(ctx, 0, 1);
  return 0;
}

// "+tpunbox", called by class word: the box on top becomes its number.
int32_t tpUnboxHook(EngineContext* ctx, intptr_t, EntryData) {
  double x = 0;
  const int32_t st = boxValue(ctx, &x);
  if (st != 0) return st;
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, x);
}

// x = tp_peek(b): a plain built-in (another value kind) that hands the box to
// the class's hook.
int32_t tpPeek(EngineContext* ctx, int32_t, int32_t, EntryData) {
  const int32_t st = callClassHook(ctx, "+tpunbox", kBoxClass, 0);
  return st == kWrongType ? kWrongTypeArg : st;
}

// ---------------------------------------------------------------------------
// Option sets of the plug-in's own table.

OptionDescriptor option(const char* name, int32_t type, double v0 = 0, double v1 = 0, double v2 = 0, double v3 = 0,
                        bool hidden = false) {
  OptionDescriptor o{};
  std::strncpy(o.name, name, kOptionNameBytes - 1);
  o.type = type;
  o.hidden = hidden ? 1 : 0;
  o.value[0] = v0;
  o.value[1] = v1;
  o.value[2] = v2;
  o.value[3] = v3;
  return o;
}

const char kHostName[] = "localhost";

const OptionDescriptor* optionTable() {
  static OptionDescriptor table[12];
  static bool built = false;
  if (!built) {
    int i = 0;
    table[i++] = option("Queue", otReal, 5);
    table[i++] = option("Proto", otText1 + 2, 't', 'c', 'p');
    table[i++] = option("TextMode", otLogical, 1);
    table[i++] = option("Window", otRow4, 1, 2, 3, 4);
    table[i++] = option("Limits", otRow2, -1, 1);
    table[i++] = option("Extra", otEmptyReal);
    table[i++] = option("Items", otEmptyList);
    table[i++] = option("Font", otTextNoDefault);
    table[i++] = option("Host", otTextPointer);
    setOptionTextPointer(&table[i - 1], kHostName);
    table[i++] = option("Running", otLogical, 0, 0, 0, 0, true);
    table[i++] = option("", otEnd);
    built = true;
  }
  return table;
}

// o = tp_set(...): the family's "set" built-in.
int32_t tpSet(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return makeOptions(ctx, nargin, optionTable());
}

// Reads the option name (the top argument) and removes it.
int32_t popOptionName(EngineContext* ctx, char* name, int32_t capacity) {
  int32_t length = 0;
  const int32_t st = getText(ctx, 0, name, capacity - 1, &length);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  name[length] = 0;
  dropValues(ctx, 0, 1);
  return 0;
}

// v = tp_optval(o, name): the setting or the default, as it is.
int32_t tpOptionValue(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = optionValue(ctx, 0, name, optionTable());
  if (st == 0) dropValues(ctx, 1, 1);
  return st;
}

// x = tp_optnum(o, name): the setting as a number; -7 is the caller's fallback.
int32_t tpOptionNumber(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  double x = 0;
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = optionNumber(ctx, 0, name, optionTable(), -7, &x);
  if (st != 0) return st;
  dropValues(ctx, 0, 1);
  return pushRealScalar(ctx, x);
}

// b = tp_optbool(o, name): the setting as a truth value; true is the fallback.
int32_t tpOptionBool(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  bool b = false;
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = optionBool(ctx, 0, name, optionTable(), true, &b);
  if (st != 0) return st;
  dropValues(ctx, 0, 1);
  return pushLogicalScalar(ctx, b ? 1 : 0);
}

// x = tp_scalar(v): the number of a scalar, or -1 for an empty value.
int32_t tpScalar(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double x = 0;
  const int32_t st = popNumberOr(ctx, -1, &x);
  if (st != 0) return st;
  return pushRealScalar(ctx, x);
}

constexpr BuiltinEntry entry(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                             uint8_t maxOut) {
  BuiltinEntry e{};
  e.fn.builtin = fn;
  for (int i = 0; name[i] != 0 && i < kEntryNameBytes - 1; ++i) e.name[i] = name[i];
  e.minIn = minIn;
  e.maxIn = maxIn;
  e.minOut = minOut;
  e.maxOut = maxOut;
  return e;
}

BuiltinEntry classEntry(BuiltinEntry e, int32_t classWord) {
  e.classWord = classWord;
  return e;
}
BuiltinEntry hookEntry(const char* name, BuiltinFn fn, int32_t classWord) {
  BuiltinEntry e = entry(name, nullptr, 0, 0, 0, 0);
  e.fn = fn;
  e.classWord = classWord;
  return e;
}
BuiltinFn dumpFn(DumpHook f) {
  BuiltinFn u{};
  u.dump = f;
  return u;
}
BuiltinFn classHookFn(ClassHook f) {
  BuiltinFn u{};
  u.classHook = f;
  return u;
}

const BuiltinEntry kTable[] = {
    entry("@testplug", nullptr, 0, 0, 0, 0),
    entry("tp_sumprod", &tpSumProd, 2, 2, 0, 2),
    entry("tp_reverse", &tpReverse, 1, 1, 0, 1),
    entry("tp_fail", &tpFail, 0, 0, 0, 0),
    entry("tp_version", &tpVersion, 0, 0, 0, 1),
    classEntry(entry("tp_box", &tpBox, 1, 1, 0, 1), -kBoxClass),
    hookEntry("+dump", dumpFn(&tpBoxDump), kBoxClass),
    hookEntry("+tpunbox", classHookFn(&tpUnboxHook), kBoxClass),
    entry("tp_peek", &tpPeek, 1, 1, 0, 1),
    entry("tp_set", &tpSet, 0, kAnyCount, 0, 1),
    entry("tp_optval", &tpOptionValue, 2, 2, 0, 1),
    entry("tp_optnum", &tpOptionNumber, 2, 2, 0, 1),
    entry("tp_optbool", &tpOptionBool, 2, 2, 0, 1),
    entry("tp_scalar", &tpScalar, 1, 1, 0, 1),
    BuiltinEntry{},
};

const char kBanner[] = "Testplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version";

}  // namespace

TESTPLUG_EXPORT int32_t GetORVExtensionsVersion() { return 45006; }

TESTPLUG_EXPORT int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  streamWrite(ctx, 1, kBanner, -1);
  return streamNewline(ctx, 1);
}
