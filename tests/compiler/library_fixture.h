// Test fixture of the library loader, the sandbox and str2obj: an engine set
// up as the host sets it up (test host table, the engine's "+readlib" and
// "path" rows, the library built-ins, the loader installed), a "+readlib"
// hook serving texts from memory, and helpers that type lines and read the
// base workspace's variables.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/sandbox.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/heap.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/text.h"
#include "engine/vm.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

// The library fixture folder (tests/libraries).
inline std::string libraryFixtureFolder() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "libraries").string();
}

// A "+readlib" hook serving files from memory: files["name.ext"] is the
// text; every request is logged as "name.ext" (a probe as "?name.ext").
// With functionFiles the same files also serve a "+readfn" row (the ".m"
// files of library-0 functions).
struct MemoryLibraries {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  int32_t firstLine = 1;
  BuiltinEntry table[3];

  explicit MemoryLibraries(EngineContext* ctx, bool atFront = true, bool functionFiles = false) {
    const EntryData self = EntryData(reinterpret_cast<intptr_t>(this));
    table[0] = testHookRow("+readlib", entryFn(SourceHook(&hook)), self);
    table[1] = functionFiles ? testHookRow("+readfn", entryFn(SourceHook(&hook)), self) : BuiltinEntry{};
    table[2] = BuiltinEntry{};
    EXPECT_EQ(registerFunctionTable(ctx, table, atFront), 0);
  }
  MemoryLibraries(const MemoryLibraries&) = delete;
  MemoryLibraries& operator=(const MemoryLibraries&) = delete;

  static int32_t hook(EngineContext*, const char* name, const char* extension, char* destination, int32_t capacity,
                      int32_t* length, int32_t* firstLine, EntryData data) {
    auto* self = reinterpret_cast<MemoryLibraries*>(data);
    const std::string key = std::string(name) + (extension ? extension : "");
    self->asked.push_back(destination ? key : "?" + key);
    auto it = self->files.find(key);
    if (it == self->files.end()) return stFileNotFound;
    if (!destination) return stOk;
    const int32_t n = std::min<int32_t>(int32_t(it->second.size()), capacity);
    std::memcpy(destination, it->second.data(), size_t(n));
    *length = n;
    *firstLine = self->firstLine;
    return stOk;
  }
};

struct LibraryEngine {
  EngineBlock block;
  EngineContext* c;
  TestHost host;

  explicit LibraryEngine(int64_t area = 1 << 21) : block(area), c(block.ctx), host(c) {
    EXPECT_EQ(registerFunctionTable(c, librarySourceTable(), false), 0);
    EXPECT_EQ(registerFunctionTable(c, libraryBuiltinTable(), false), 0);
    setCompileOptions(c, 4, false);
    setEmitLineInfo(c, true);
    setTextEncoding(c, 'u');
    initBaseWorkspace(c);
  }

  // One typed line, run as the host runs it.
  int32_t type(const std::string& line) { return host.typeLine(line); }
  // What the last typed line wrote on descriptor 2 (line ends as LF).
  std::string errors() const { return host.text(2); }
  std::string output() const { return host.text(1); }

  // Rows of the function table.
  int32_t library(const char* name) {
    const int32_t offset = findPooledName(c, name, int32_t(std::strlen(name)));
    return offset ? findLibraryEntry(c, offset) : -1;
  }
  int32_t function(const char* name, const char* className = nullptr) {
    const int32_t offset = findPooledName(c, name, int32_t(std::strlen(name)));
    const int32_t classOffset = className ? findPooledName(c, className, int32_t(std::strlen(className))) : 0;
    if (offset == 0 || (className && classOffset == 0)) return -1;
    for (int32_t r = 0; r < c->functionCount; ++r) {
      const FunctionTableEntry* e = functionEntry(c, r);
      if (e->kind == offset && e->word3 == classOffset) return r;
    }
    return -1;
  }
  // The libraries of a library's use list, oldest first.
  std::vector<std::string> useList(int32_t lib) {
    std::vector<std::string> names;
    int32_t capacity = 0;
    const int16_t* list = libraryUseList(c, lib, &capacity);
    for (int32_t i = 0; list && i < capacity && list[1 + i] >= 0; ++i) {
      int32_t n = 0;
      const char* t = entryNameText(c, list[1 + i], &n);
      names.push_back(t ? std::string(t, size_t(n)) : std::string());
    }
    return names;
  }

  // The value block of a base-workspace variable; null when it has none.
  const int32_t* variable(const char* name) {
    FrameRecord* f = frameAt(c, 0);
    const char* names = frameSlotNames(f);
    for (int32_t i = 0; i < f->variableCount; ++i) {
      if (strncmp(names + 32 * i, name, 32) != 0) continue;
      const int32_t block = frameSlots(f)[i];
      if (block <= 0) return nullptr;
      return reinterpret_cast<const int32_t*>(heapBlock(c, variableValueBlock(c, block)));
    }
    return nullptr;
  }
  // A real plain matrix variable's elements in storage order; empty with a
  // failure when it is none.
  std::vector<double> numbers(const char* name) {
    const int32_t* w = variable(name);
    std::vector<double> v;
    if (!w || (w[0] & vfKindMask) != 0 || (w[0] & vfComplex)) {
      ADD_FAILURE() << name << " is no real plain matrix";
      return v;
    }
    const double* d = reinterpret_cast<const double*>(w + 4);
    for (int32_t i = 0; i < w[1] * w[2]; ++i) v.push_back(d[i]);
    return v;
  }
  double number(const char* name) {
    const std::vector<double> v = numbers(name);
    if (v.size() != 1) {
      ADD_FAILURE() << name << " is no scalar";
      return -12345;
    }
    return v[0];
  }
  // A char row variable as 8-bit text.
  std::string text(const char* name) {
    const int32_t* w = variable(name);
    if (!w || w[0] != vfTyped || w[2] != bkCharArray) {
      ADD_FAILURE() << name << " is no char array";
      return std::string();
    }
    const auto* a = reinterpret_cast<const uint32_t*>(w + 4);
    int64_t count = 1;
    for (uint32_t i = 0; i < a[1]; ++i) count *= a[2 + i];
    const auto* chars = reinterpret_cast<const uint16_t*>(a + 2 + a[1] + (a[1] % 2));
    std::string s;
    for (int64_t i = 0; i < count; ++i) s += char(chars[i]);
    return s;
  }
};
