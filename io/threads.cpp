#include "io/threads.h"

const OptionDescriptor kThreadOptions[] = {
    {"Priority", otReal, 0, {0, 0, 0, 0}},
    {"Running", otLogical, 1, {1, 0, 0, 0}},
    {"Sandbox", otLogical, 0, {0, 0, 0, 0}},
    {"StackSize", otReal, 0, {8192, 0, 0, 0}},
    {"", otEnd, 0, {0, 0, 0, 0}},
};

int32_t threadsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  return setOptions(ctx, nargin, kThreadOptions);
}

const BuiltinEntry* threadRows() {
  static const BuiltinEntry rows[] = {
      makeBuiltinEntry("@thread", BuiltinFn{}, 0, 0, 0, 0, 0),
      makeBuiltinEntry("threadset", entryFn(&threadsetBuiltin), 0, 0, kAnyCount, 0, 1),
      BuiltinEntry{},
  };
  return rows;
}
