// An engine with the Arrpack library loaded as the host loads it (the
// loader's single-file entry), and typed lines run as the host runs them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/vm.h"
#include "host/extension_loader.h"
#include "io/files.h"
#include "tests/engine/test_host.h"

class ArrpackEngine : public ::testing::Test {
 protected:
  int64_t blockBytes = 4 << 20;
  void* block = nullptr;
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  int32_t loadStatus = -1;
  std::string banner;

  void SetUp() override {
    block = std::aligned_alloc(16, size_t(blockBytes));
    ASSERT_EQ(initEngineContext(block, blockBytes, &ctx), 0);
    host = new TestHost(ctx);
    (void)registerFunctionTable(ctx, librarySourceTable(), false);  // checked through what the lines do
    (void)registerFunctionTable(ctx, engineBuiltinTable(), false);
    resetFileTable(ctx);
    loadStatus = loadExtensions(ctx, ORV_INSTALL_RESERVED, ORV_ARRPACK_PATH, true);
    banner = host->text(1);
    setCompileOptions(ctx, 4, false);
    initBaseWorkspace(ctx);
  }
  void TearDown() override {
    closeAllFiles(ctx);
    delete host;
    std::free(block);
  }

  // One typed line; the output of descriptors 1 and 2.
  std::string type(const std::string& line, std::string* errors = nullptr) {
    host->typeLine(line);
    if (errors) *errors = host->text(2);
    return host->text(1);
  }
};
