// Fixtures for the tests of calls by name, function arguments and the call
// opcodes: an engine with the test host, the compiler options the host
// sets, user functions defined from source text, and typed command lines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/entry.h"
#include "engine/calls.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/namepool.h"
#include "engine/stack.h"
#include "engine/vm.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/test_host.h"

struct CallEngine {
  EngineBlock e{1 << 20};
  EngineContext* c = e.ctx;
  TestHost host{c};

  CallEngine() {
    setCompileOptions(c, 4, false);
    setEmitLineInfo(c, true);
    initBaseWorkspace(c);
  }

  // Defines and compiles a function of library `library` from its source
  // (the text from its header on); its row, or -1 with a test failure.
  int32_t define(const std::string& name, const std::string& source, int32_t library = 0,
                 const std::string& className = "") {
    int32_t st = defineAndCompileFunction(c, name.data(), int32_t(name.size()),
                                          className.empty() ? nullptr : className.data(), int32_t(className.size()),
                                          library, source.data(), int32_t(source.size()), 1);
    EXPECT_EQ(st, 0) << name << ": " << errorBlockText(c, c->pendingError);
    if (st != stOk) return -1;
    return findUserFunction(c, name.data(), int32_t(name.size()), className.empty() ? nullptr : className.data(),
                            className.empty() ? 0 : int32_t(className.size()), library, false, nullptr);
  }

  // A typed line, run as the host runs it; the output of descriptors 1 and 2
  // is what this line printed.
  int32_t type(const std::string& line) { return host.typeLine(line); }
  std::string out() const { return host.text(1); }
  std::string err() const { return host.text(2); }

  // A library row of that name.
  int32_t library(const char* name) {
    int32_t index = -1;
    EXPECT_EQ(addLibraryEntry(c, name, -1, true, &index), 0);
    return index;
  }
};
