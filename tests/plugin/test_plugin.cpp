// A test plug-in written against the extension interface alone: the engine is
// reached only through the function vector at the head of the context (the
// interface's forwarders), and the library is linked against nothing of the
// engine. It installs like every extension library: it reports the interface
// version, hands back its table and writes its banner on descriptor 1.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "extensions/common/orv_extension.h"

namespace {

constexpr int32_t kWrongType = ORV_ST_WRONG_TYPE;         // an accessor's "not this class"
constexpr int32_t kWrongTypeArg = ORV_ST_WRONG_TYPE_ARG;  // the built-in gives up on the argument

// ---------------------------------------------------------------------------
// Built-ins

// [s, p] = tp_sumprod(a, b): the sum and the product; the first output ends on top.
int32_t tpSumProd(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData) {
  double a = 0, b = 0;
  int32_t st = orv_popRealScalar(ctx, &b);
  if (st == 0) st = orv_popRealScalar(ctx, &a);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  if (nargout >= 2 && (st = orv_pushRealScalar(ctx, a * b)) != 0) return st;
  return orv_pushRealScalar(ctx, a + b);
}

// tp_reverse(text): the characters in reverse order.
int32_t tpReverse(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char text[256];
  int32_t length = 0;
  int32_t st = orv_getText(ctx, 0, text, int32_t(sizeof text), &length);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
    const char t = text[i];
    text[i] = text[j];
    text[j] = t;
  }
  orv_dropValues(ctx, 0, 1);
  return orv_pushText(ctx, length, text);
}

// tp_fail(): an error with the library's own identifier.
int32_t tpFail(EngineContext* ctx, int32_t, int32_t, EntryData) {
  return orv_raiseErrorId(ctx, "testplug:failed", -1, "The test plug-in failed on request", -1);
}

// tp_version(): the engine's version text, asked through slot 0.
int32_t tpVersion(EngineContext* ctx, int32_t, int32_t, EntryData) { return orv_pushText(ctx, -1, orv_engineVersionText(ctx)); }

// ---------------------------------------------------------------------------
// A class of the plug-in's own: a box that holds one number. The constructor,
// the dump hook and the class hook all reach the box through
// getExtensionBlock, which serves only the value kind of the row being
// called.

constexpr int32_t kBoxClass = 1;

// b = tp_box(x)
int32_t tpBox(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double x = 0;
  int32_t st = orv_popRealScalar(ctx, &x);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  void* data = nullptr;
  if ((st = orv_pushExtensionBlock(ctx, int32_t(sizeof x), &data)) != 0) return st;
  std::memcpy(data, &x, sizeof x);
  return 0;
}

int32_t boxValue(EngineContext* ctx, double* x) {
  int32_t nbytes = 0;
  void* data = nullptr;
  const int32_t st = orv_getExtensionBlock(ctx, 0, &nbytes, &data);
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
  if (n < 0 || n > capacity) return ORV_ST_DATA_OVERFLOW;
  std::memcpy(destination, text, size_t(n));
  *count = n;
  orv_dropValues(ctx, 0, 1);
  return 0;
}

// "+tpunbox", called by class word: the box on top becomes its number.
int32_t tpUnboxHook(EngineContext* ctx, intptr_t, EntryData) {
  double x = 0;
  const int32_t st = boxValue(ctx, &x);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  return orv_pushRealScalar(ctx, x);
}

// x = tp_peek(b): a plain built-in (another value kind) that hands the box to
// the class's hook.
int32_t tpPeek(EngineContext* ctx, int32_t, int32_t, EntryData) {
  const int32_t st = orv_callHookById(ctx, "+tpunbox", kBoxClass, 0);
  return st == kWrongType ? kWrongTypeArg : st;
}

// ---------------------------------------------------------------------------
// Option sets of the plug-in's own table.

const char kHostName[] = "localhost";

OptionDescriptor gOptions[] = {
    ORV_OPTION_ROW("Queue", ORV_OPTION_REAL, 5, 0, 0, 0),
    ORV_OPTION_ROW("Proto", ORV_OPTION_TEXT3, 't', 'c', 'p', 0),
    ORV_OPTION_ROW("TextMode", ORV_OPTION_LOGICAL, 1, 0, 0, 0),
    ORV_OPTION_ROW("Window", ORV_OPTION_ROW4, 1, 2, 3, 4),
    ORV_OPTION_ROW("Limits", ORV_OPTION_ROW2, -1, 1, 0, 0),
    ORV_OPTION_ROW("Extra", ORV_OPTION_EMPTY_REAL, 0, 0, 0, 0),
    ORV_OPTION_ROW("Items", ORV_OPTION_EMPTY_LIST, 0, 0, 0, 0),
    ORV_OPTION_ROW("Font", ORV_OPTION_TEXT_NO_DEFAULT, 0, 0, 0, 0),
    ORV_OPTION_ROW("Host", ORV_OPTION_TEXT_POINTER, 0, 0, 0, 0),
    ORV_HIDDEN_OPTION_ROW("Running", ORV_OPTION_LOGICAL, 0, 0, 0, 0),
    ORV_OPTION_END_ROW,
};
constexpr int kHostOption = 8;

// The text pointer of "Host" cannot be a static initializer; it is set before
// every use.
const OptionDescriptor* optionTable() {
  orvSetOptionTextPointer(&gOptions[kHostOption], kHostName);
  return gOptions;
}

// o = tp_set(...): the family's "set" built-in.
int32_t tpSet(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return orv_setOptions(ctx, nargin, optionTable());
}

// Reads the option name (the top argument) and removes it.
int32_t popOptionName(EngineContext* ctx, char* name, int32_t capacity) {
  int32_t length = 0;
  const int32_t st = orv_getText(ctx, 0, name, capacity - 1, &length);
  if (st != 0) return st == kWrongType ? kWrongTypeArg : st;
  name[length] = 0;
  orv_dropValues(ctx, 0, 1);
  return 0;
}

// v = tp_optval(o, name): the setting or the default, as it is.
int32_t tpOptionValue(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = orv_getOptionValue(ctx, 0, name, optionTable());
  if (st == 0) orv_dropValues(ctx, 1, 1);
  return st;
}

// x = tp_optnum(o, name): the setting as a number; -7 is the caller's fallback.
int32_t tpOptionNumber(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  double x = 0;
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = orv_getOptionNumber(ctx, 0, name, optionTable(), -7, &x);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  return orv_pushRealScalar(ctx, x);
}

// b = tp_optbool(o, name): the setting as a truth value; true is the fallback.
int32_t tpOptionBool(EngineContext* ctx, int32_t, int32_t, EntryData) {
  char name[40];
  bool b = false;
  int32_t st = popOptionName(ctx, name, int32_t(sizeof name));
  if (st == 0) st = orv_getOptionBool(ctx, 0, name, optionTable(), true, &b);
  if (st != 0) return st;
  orv_dropValues(ctx, 0, 1);
  return orv_pushLogicalScalar(ctx, b ? 1 : 0);
}

// x = tp_scalar(v): the number of a scalar, or -1 for an empty value.
int32_t tpScalar(EngineContext* ctx, int32_t, int32_t, EntryData) {
  double x = 0;
  const int32_t st = orv_popScalarOrDefault(ctx, -1, &x);
  if (st != 0) return st;
  return orv_pushRealScalar(ctx, x);
}

const BuiltinEntry kTable[] = {
    ORV_GROUP_ROW("@testplug"),
    ORV_BUILTIN_ROW("tp_sumprod", &tpSumProd, 0, 0, 2, 2, 0, 2),
    ORV_BUILTIN_ROW("tp_reverse", &tpReverse, 0, 0, 1, 1, 0, 1),
    ORV_BUILTIN_ROW("tp_fail", &tpFail, 0, 0, 0, 0, 0, 0),
    ORV_BUILTIN_ROW("tp_version", &tpVersion, 0, 0, 0, 0, 0, 1),
    ORV_BUILTIN_ROW("tp_box", &tpBox, 0, -kBoxClass, 1, 1, 0, 1),
    ORV_HOOK_ROW("+dump", dump, &tpBoxDump, kBoxClass),
    ORV_HOOK_ROW("+tpunbox", classHook, &tpUnboxHook, kBoxClass),
    ORV_BUILTIN_ROW("tp_peek", &tpPeek, 0, 0, 1, 1, 0, 1),
    ORV_BUILTIN_ROW("tp_set", &tpSet, 0, 0, 0, ORV_ANY_COUNT, 0, 1),
    ORV_BUILTIN_ROW("tp_optval", &tpOptionValue, 0, 0, 2, 2, 0, 1),
    ORV_BUILTIN_ROW("tp_optnum", &tpOptionNumber, 0, 0, 2, 2, 0, 1),
    ORV_BUILTIN_ROW("tp_optbool", &tpOptionBool, 0, 0, 2, 2, 0, 1),
    ORV_BUILTIN_ROW("tp_scalar", &tpScalar, 0, 0, 1, 1, 0, 1),
    ORV_END_ROW,
};

const char kBanner[] = "Testplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version";

}  // namespace

int32_t GetORVExtensionsVersion() { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  *table = kTable;
  return orvPrintBannerLine(ctx, kBanner);
}
