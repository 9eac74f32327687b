// The extension loader over a folder of real libraries: copies of the test
// plug-in and a library of another interface version, among files that are
// not libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "compiler/entry.h"
#include "compiler/maintable.h"
#include "engine/builtin.h"
#include "engine/context.h"
#include "engine/status.h"
#include "host/extension_loader.h"
#include "tests/engine/test_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBlockBytes = 1 << 20;

// The library file that holds a row's code.
std::string libraryOf(const BuiltinEntry* row) {
  Dl_info info{};
  if (row == nullptr || dladdr(reinterpret_cast<void*>(row->fn.builtin), &info) == 0 || !info.dli_fname) return "";
  return fs::path(info.dli_fname).filename().string();
}

bool stillLoaded(const fs::path& file) {
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class Loader : public ::testing::Test {
 protected:
  fs::path folder;
  void* block = std::aligned_alloc(16, size_t(kBlockBytes));
  EngineContext* ctx = nullptr;
  TestHost* host = nullptr;

  void SetUp() override {
    char pattern[] = "/tmp/orv-extXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = fs::path(pattern) / "ORVExt";
    fs::create_directory(folder);
    // Listed in any order by the file system, loaded in sorted order.
    fs::copy_file(ORV_TEST_PLUGIN_PATH, folder / "c_testplug.so");
    fs::copy_file(ORV_WRONG_VERSION_PLUGIN_PATH, folder / "b_wrongver.so");
    fs::copy_file(ORV_TEST_PLUGIN_PATH, folder / "a_testplug.so");
    fs::copy_file(ORV_TEST_PLUGIN_PATH, folder / "d_testplug.so.txt");
    std::FILE* f = std::fopen((folder / "e_broken.so").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a library", f);
    std::fclose(f);
    ASSERT_EQ(initEngineContext(block, kBlockBytes, &ctx), 0);
    host = new TestHost(ctx);
    ASSERT_EQ(registerFunctionTable(ctx, engineBuiltinTable(), false), 0);
  }
  void TearDown() override {
    delete host;
    std::free(block);
    fs::remove_all(folder.parent_path());
  }
};

TEST_F(Loader, ScanInstallsCurrentLibrariesAtTheFrontInSortedOrder) {
  ASSERT_EQ(loadExtensions(ctx, 97, folder.c_str(), false), stOk);
  // Two banners: the two copies of the plug-in, nothing from the others.
  const std::string banner = "Testplug extension: tp_sumprod, tp_reverse, tp_fail, tp_version\n";
  EXPECT_EQ(host->text(1), banner + banner);
  // The library loaded last is searched first.
  const BuiltinEntry* first = findBuiltinEntry(ctx, "tp_sumprod", nullptr, 0, nullptr);
  EXPECT_EQ(libraryOf(first), "c_testplug.so");
  EXPECT_EQ(libraryOf(findBuiltinEntry(ctx, "tp_sumprod", first, 0, nullptr)), "a_testplug.so");
  EXPECT_STREQ(builtinEntryAt(ctx, 0)->name, "@testplug");
  // The library of another version is unloaded and left no rows.
  EXPECT_EQ(findBuiltinEntry(ctx, "wv_marker", nullptr, 0, nullptr), nullptr);
  EXPECT_FALSE(stillLoaded(folder / "b_wrongver.so"));
  EXPECT_TRUE(stillLoaded(folder / "c_testplug.so"));
  EXPECT_FALSE(stillLoaded(folder / "d_testplug.so.txt"));
  EXPECT_EQ(findBuiltinEntry(ctx, "tp_sumprod", nullptr, 0, nullptr), first);
}

TEST_F(Loader, SingleFileAnswersItsOwnStatus) {
  EXPECT_EQ(loadExtensions(ctx, 97, (folder / "b_wrongver.so").c_str(), true), stInit);
  EXPECT_EQ(loadExtensions(ctx, 97, (folder / "e_broken.so").c_str(), true), stInit);
  EXPECT_EQ(loadExtensions(ctx, 97, (folder / "missing.so").c_str(), true), stInit);
  EXPECT_EQ(loadExtensions(ctx, 97, "", true), stInit);
  EXPECT_EQ(host->text(1), "");
  EXPECT_EQ(loadExtensions(ctx, 97, (folder / "a_testplug.so").c_str(), true), stOk);
  EXPECT_EQ(libraryOf(findBuiltinEntry(ctx, "tp_sumprod", nullptr, 0, nullptr)), "a_testplug.so");
  // A folder that cannot be read loads nothing and is no error.
  EXPECT_EQ(loadExtensions(ctx, 97, (folder / "none").c_str(), false), stOk);
}

}  // namespace
