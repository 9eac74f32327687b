// Loads the test plug-in as the host loads an extension library: the version
// check, the install call with its banner, the table registered at the front,
// then typed lines that call the plug-in's built-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/entry.h"
#include "compiler/library.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/vm.h"
#include "tests/engine/test_host.h"

namespace {

using VersionFn = int32_t (*)();
using InstallFn = int32_t (*)(EngineContext*, int32_t, const BuiltinEntry**);

constexpr int64_t kBlockBytes = 1 << 20;

struct LoadedPlugin {
  void* handle = dlopen(ORV_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ~LoadedPlugin() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F symbol(const char* name) {
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  }
};

class Plugin : public ::testing::Test {
 protected:
  LoadedPlugin lib;
  void* block = std::aligned_alloc(16, size_t(kBlockBytes));
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;
  const BuiltinEntry* table = nullptr;
  int32_t installStatus = -1;

  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_EQ(initEngineContext(block, kBlockBytes, &ctx), 0);
    // The host's output hooks come first, so that the banner reaches them.
    host = new TestHost(ctx);
    registerFunctionTable(ctx, librarySourceTable(), false);
    registerFunctionTable(ctx, engineBuiltinTable(), false);
    auto install = lib.symbol<InstallFn>("InstallORVExtensions");
    ASSERT_NE(install, nullptr);
    installStatus = install(ctx, 97, &table);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(registerFunctionTable(ctx, table, true), 0);
    setCompileOptions(ctx, 4, false);
    setEmitLineInfo(ctx, true);
    initBaseWorkspace(ctx);
  }
  void TearDown() override {
    delete host;
    std::free(block);
  }

  // One typed line as the host runs it; the output of descriptors 1 and 2.
  std::string type(const std::string& line, std::string* errors = nullptr) {
    host->clearOutput();
    int32_t st = executeCommandLine(ctx, line.data(), int32_t(line.size()), true);
    for (int i = 0; st == stSuspended && i < 100000; ++i) st = runCode(ctx, 1);
    if (st != stOk) unwindFrames(ctx, 0);
    if (errors) *errors = host->text(2);
    return host->text(1);
  }
};

TEST_F(Plugin, ReportsItsVersionAndInstallsItsTable) {
  auto version = lib.symbol<VersionFn>("GetORVExtensionsVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 45006);
  EXPECT_EQ(installStatus, 0);
  EXPECT_STREQ(table[0].name, "@testplug");
  EXPECT_EQ(host->text(1), "Testplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version\n");
  // Registered at the front: its rows are built-ins 0 and up.
  EXPECT_STREQ(builtinEntryAt(ctx, 1)->name, "tp_sumprod");
}

TEST_F(Plugin, BuiltInsReadArgumentsAndPushResultsThroughTheVector) {
  // Results show as the same values typed as literals.
  const std::string sumprod = type("[s, p] = tp_sumprod(3, 4)");
  EXPECT_EQ(sumprod, type("s = 7, p = 12"));
  EXPECT_NE(sumprod.find("12"), std::string::npos) << sumprod;
  // One output: the first, the sum.
  EXPECT_EQ(type("x = tp_sumprod(2.5, -1)"), type("x = 1.5"));
  EXPECT_EQ(type("r = tp_reverse('engine')"), type("r = 'enigne'"));
  EXPECT_EQ(type("r = tp_reverse('')"), type("r = ''"));
  EXPECT_EQ(type("v = tp_version()"), type("v = 'ORV 4.5.1'"));
}

TEST_F(Plugin, ErrorsRaisedByThePlugIn) {
  std::string errors;
  type("tp_fail()", &errors);
  EXPECT_NE(errors.find("The test plug-in failed on request"), std::string::npos) << errors;
  // Its identifier and message are the last error's, as for any error.
  EXPECT_EQ(type("try, tp_fail(); catch, [m, id] = lasterr; disp(id), disp(m), end"),
            "testplug:failed\nThe test plug-in failed on request\n");
  // Statuses handed back by the engine's accessors are reported by the engine,
  // naming the plug-in's built-in; so are the row's argument limits.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"tp_reverse(5)", "Wrong type 'tp_reverse'\n"},
      {"tp_sumprod(1, [1 2])", "Non-scalar argument 'tp_sumprod'\n"},
      {"tp_sumprod(1)", "Wrong number of input arguments (1) for function 'tp_sumprod'\n"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(type(k.line, &errors), "") << k.line;
    EXPECT_EQ(errors, k.error) << k.line;
  }
}

}  // namespace
