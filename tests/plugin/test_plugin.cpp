// A test plug-in written against the extension interface alone: the engine is
// reached only through the function vector at the head of the context, and
// the library is linked against nothing of the engine (the engine headers
// give it the record types and no more). It installs like every extension
// library: it reports the interface version, hands back its table and writes
// its banner on descriptor 1.
#include <cstdint>
#include <cstring>

#include "engine/builtin.h"
#include "engine/context.h"

#define TESTPLUG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---------------------------------------------------------------------------
// Forwarders: one per slot used, each loading word N of the context record.

constexpr int kSlotVersionText = 0;
constexpr int kSlotRaiseErrorId = 12;
constexpr int kSlotPushRealScalar = 20;
constexpr int kSlotPopRealScalar = 36;
constexpr int kSlotPushText = 56;
constexpr int kSlotGetText = 66;
constexpr int kSlotDropValues = 71;
constexpr int kSlotStreamWrite = 90;
constexpr int kSlotStreamNewline = 92;

template <typename F>
F slot(EngineContext* ctx, int n) {
  return reinterpret_cast<F>(reinterpret_cast<ApiSlot*>(ctx)[n]);
}

const char* versionText(EngineContext* ctx) {
  return slot<const char* (*)()>(ctx, kSlotVersionText)();
}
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
  return slot<int32_t (*)(EngineContext*, int32_t, char*, int32_t, int32_t*)>(ctx, kSlotGetText)(
      ctx, depth, buffer, capacity, length);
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

const BuiltinEntry kTable[] = {
    entry("@testplug", nullptr, 0, 0, 0, 0),
    entry("tp_sumprod", &tpSumProd, 2, 2, 0, 2),
    entry("tp_reverse", &tpReverse, 1, 1, 0, 1),
    entry("tp_fail", &tpFail, 0, 0, 0, 0),
    entry("tp_version", &tpVersion, 0, 0, 0, 1),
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
